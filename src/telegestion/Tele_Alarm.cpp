// The tele-alarm agent base: one diffusion argument a tick, the user's next event, one action.

#include "telegestion/Tele_Alarm.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Property.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"

namespace {

constexpr std::uint8_t kPropSaved = 0xB7;
// The protocol of the connections a sending agent offers (SMTP).
constexpr int kProtocolSmtp = 9;
constexpr std::int32_t kConnectionSelectText = TTeleText::Connection;

} // namespace

TAttribSet UserDiffGroups(TNodUser& user)
{
    TNod* property = user.ChildById(TUserProp::GroupDiff);
    auto* set = property != nullptr ? property->As<TNodPropAttribSet>() : nullptr;
    return set != nullptr ? set->Set() : TAttribSet {};
}

TJrnlEvent* UserNextDiffEvent(TNodUser& user)
{
    const TNodJrnl* journal = JrnlContext().journal;
    if (journal == nullptr) return nullptr;
    std::int32_t id = user.WorkingEventId();
    TJrnlEvent* event = journal->NextEventToDiffuse(UserDiffGroups(user), id);
    // The search may answer a lower id (a journal emptied meanwhile): the user's mark never goes back.
    user.SetWorkingEventId(id);
    return event;
}

// ---------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodAgentTeleAlarm::kProps[] = {
    NodProp(TAgentProp::HoldOnError, "HoldOnError", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleAlarm::m_holdOnError>(),
    NodProp(TAgentProp::OldOfEvent, "OldOfEvent", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleAlarm::m_oldOfEvent>()
        .Range(0, kOldOfEventMax),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTeleAlarm, TNodAgentTelegestion, ClassInfoDefault(1, 0))

void TNodAgentTeleAlarm::StateChanged(TNodCommand kind)
{
    TNodAgentTelegestion::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        SetTargetClass(TNodUser::StaticClass(), TTeleText::User);
        m_holdOnError = true;
        m_oldOfEvent = 0;
        m_scanCursor = 0;
    }
}

TNod* TNodAgentTeleAlarm::NextTargetAlias()
{
    // Other subscribers (a page's watch, a resource's link) are passed over. The end of the list sends the
    // scan on from the head in the same tick, once: with n aliases each is met every n ticks (an idle tick at
    // the end would make it n + 1, twice the wait of a single user's argument).
    bool wrapped = m_scanCursor == 0;
    for (;;) {
        TNodSubscriber* subscriber = GetSubscriber(++m_scanCursor);
        if (subscriber == nullptr) {
            m_scanCursor = 0;
            if (wrapped) return nullptr;
            wrapped = true;
            continue;
        }
        TNod* node = subscriber->SubscriberNod();
        if (node != nullptr && node->IsOfClass(TNodAliasTeleAgent::StaticClass())) return node;
    }
}

void TNodAgentTeleAlarm::Poll()
{
    // One argument a tick: a tick that slips behind its deadline would slow the round down.
    TickEvery(kAlarmPollMs, m_pollDue);
    if (JrnlContext().journal == nullptr) return;
    // 1. One alias a tick; at the end of the list the scan goes on from the head.
    TNod* alias = NextTargetAlias();
    if (alias == nullptr) return;
    // 2. An argument of a user that names this agent.
    TNod* holder = alias->ParentOfClass(TNodPropUserDiffArg::StaticClass());
    auto* arg = holder != nullptr ? holder->As<TNodPropUserDiffArg>() : nullptr;
    if (arg == nullptr) return;
    // 3. Ready: the user's active argument, its user enabled, not held by a parameter error.
    if (!arg->IsActive(m_holdOnError)) return;
    TNodUser* user = arg->User();
    // 4. No action pending or blocking for this user, and an event to send.
    if (user == nullptr || !CanCreateAction(user)) return;
    TJrnlEvent* event = UserNextDiffEvent(*user);
    if (event == nullptr) return;
    // 5. Too old: taken as received, and the next tick looks at the following one.
    const JrnlEventRecord& record = event->Record();
    if (m_oldOfEvent != 0) {
        const std::int64_t date = record.DateOrg != 0 ? record.DateOrg : record.DateRec;
        if (date < std::int64_t { NowLocal() } - m_oldOfEvent) {
            user->AdvanceLastEventId(record.Id);
            return;
        }
    }
    // 6. The concrete agent's action, with the argument's destination.
    if (TATAction* action = CreateAlarmAction(*user, *arg, *event)) action->SetAddress(arg->Param());
}

void TNodAgentTeleAlarm::WriteExtraRows(THTMLPage& html)
{
    html.WriteNodValueRow(IntlText(TTeleText::OldOfEvent), 10, {}, ChildById(TAgentProp::OldOfEvent), true, false);
    html.WriteNodValueRow(IntlText(TTeleText::HoldOnError), 0, {}, ChildById(TAgentProp::HoldOnError), true, false);
}

// ---------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodAgentTeleAlarmWEB::kProps[] = {
    NodProp(TAgentProp::Cnx, "Cnx", TNodAlias::StaticClass, kPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTeleAlarmWEB, TNodAgentTeleAlarm, ClassInfoDefault(1, 0))

TNod* TNodAgentTeleAlarmWEB::Connection()
{
    TNod* alias = ChildById(TAgentProp::Cnx);
    return alias != nullptr ? AliasFinalTarget(alias) : nullptr;
}

void TNodAgentTeleAlarmWEB::WritePageBody(THTMLPage& html)
{
    TNodAgentTeleAlarm::WritePageBody(html);
    if (html.PageMode() != 0) return;
    TNod* cnx = ChildById(TAgentProp::Cnx);
    if (cnx == nullptr) return;
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TTeleText::Connection);
    WriteConnexionSelect(html, kConnectionSelectText, *cnx, TProtocolSet { kProtocolSmtp },
        TNodConnexion::StaticClass(), TCnxKindSet {});
    html.TableEnd();
}
