// The tele-reading agent: the sites' call requests, the reading actions, their turns on the modem and
// their reports into the sites.

#include "telegestion/Tele_Releve.h"

#include "comm/Net_Protocol.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::int32_t kTextCaption = 3527001; // "PSTN TeleSupervision"
constexpr std::int32_t kTextProtocol = 49225; // "Protocol"
constexpr std::int32_t kTextCallAll = 3527201; // "Calling link of all sites"
constexpr std::int32_t kTextStatement = 3527401; // "Statement"
// The order is also the order of the choices on the page. 0 is a member, so choosing "---" passes
// ProtocolAllowed like a real protocol.
constexpr std::uint8_t kReleveProtocols[] = { 0, 2, 3, 29 };
constexpr std::uint8_t kProtocolQop = 3;
// Poll looks at one subscriber a tick, so a full round grows with the list: 50 subscribers take 51
// ticks, about 5.1 s, before the same site is looked at again.
constexpr std::uint16_t kPollMs = 100;

// Marks of a reading job; 0 means the job was not asked for. OnLinkEvent treats a mark outside 0
// to 3 as settled but not done: it no longer holds the call, yet a lost line still fails the
// action.
constexpr std::uint8_t kPartToDo = 1;
constexpr std::uint8_t kPartRunning = 2;
constexpr std::uint8_t kPartDone = 3;

} // namespace

// ---------------------------------------------------------------------------------------------------
// The agent

constinit const TNodPropDecl TNodAgentTeleReleve::kProps[] = {
    NodProp(TAgentProp::ReleveProtocol, "Protocol", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Get<&TNodAgentTeleReleve::m_protocol>()
        .Set<&TNodAgentTeleReleve::WriteProtocol>(),
    NodProp(TAgentProp::ReleveCall, "Call", TNodAliasBoolean::StaticClass, kPropSaved),
    NodProp(TAgentProp::ReleveJrnl, "Jrnl", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleReleve::m_jrnl>(),
    NodProp(TAgentProp::ReleveStatus, "Status", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleReleve::m_status>(),
    NodProp(TAgentProp::ReleveLine, "Line", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleReleve::m_line>(),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTeleReleve, TNodAgentTelegestion,
    ClassInfo(1, TNodAgentTeleReleve::kClassCode, kDefaultIcon, kTextCaption))

bool TNodAgentTeleReleve::ProtocolAllowed(std::int32_t protocol)
{
    return std::find(std::begin(kReleveProtocols), std::end(kReleveProtocols), protocol) != std::end(kReleveProtocols);
}

void TNodAgentTeleReleve::WriteProtocol(const QodValue& value)
{
    // The test is made on the full 32-bit value, before the narrowing: 259 would become 3 in eight
    // bits, but is refused here and stored as 0.
    const std::int32_t asked = QodGetLong(value);
    const auto protocol = static_cast<std::int8_t>(ProtocolAllowed(asked) ? asked : 0);
    // The comparison is with the value to be stored, so writing 7 while 0 is held raises no
    // change.
    if (protocol == m_protocol) return;
    m_protocol = protocol;
    ChangedById(TAgentProp::ReleveProtocol);
}

void TNodAgentTeleReleve::StateChanged(TNodCommand kind)
{
    TNodAgentTelegestion::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // Sites become the class this agent's targets must have. The defaults set below ask for
        // the three kinds of reading, with no protocol chosen yet.
        SetTargetClass(TNodRessIESiteTele::StaticClass(), TTeleText::Sites);
        m_protocol = 0;
        m_jrnl = m_status = m_line = true;
    }
}

// Calls the sites on the rising edge of Call, found by comparing the new value with m_callWas.
void TNodAgentTeleReleve::PropChanged(TNod& node)
{
    TNodAgentTelegestion::PropChanged(node);
    if (node.Parent() != this || node.ID() != TAgentProp::ReleveCall) return;
    // A change to true calls every site, while the agent is on.
    const bool call = node.GetBool();
    if (call && !m_callWas && IsOn()) CallAllSites();
    // Remembered even while the agent is off. A Call set to true then is not made up for when the
    // agent comes on: it has to go back to false and to true again.
    m_callWas = call;
}

// Goes from the subscribing alias up to the tele-site that contains it. Callers must expect nil,
// since other kinds of nodes can subscribe to the agent too.
TNodRessIESiteTele* TNodAgentTeleReleve::SiteOf(TNod* alias)
{
    if (alias == nullptr || !alias->IsOfClass(TNodAliasTeleAgent::StaticClass())) return nullptr;
    TNod* site = alias->ParentOfClass(TNodRessIESiteTele::StaticClass());
    return site != nullptr ? site->As<TNodRessIESiteTele>() : nullptr;
}

// Serves the sites' own requests. Positions start at 1, hence the increment before the lookup:
// with three subscribers the ticks look at 1, 2 and 3, then 4 finds nothing and puts the cursor
// back to 0.
void TNodAgentTeleReleve::Poll()
{
    TickIn(kPollMs);
    // One subscriber a tick; at the end of the list the next tick starts again.
    TNodSubscriber* subscriber = GetSubscriber(++m_scanCursor);
    if (subscriber == nullptr) {
        m_scanCursor = 0;
        return;
    }
    TNodRessIESiteTele* site = SiteOf(subscriber->SubscriberNod());
    // TakeCallRequest comes last because it uses the request up. A site that cannot have an action
    // yet keeps its request for a later round.
    if (site == nullptr || !CanCreateAction(site) || !site->TakeCallRequest()) return;
    if (auto* action = TATAction::Create<TATActionTeleReleve>(*this, *site)) action->Start(*this);
}

// Makes the actions in one pass without looking at the sites' requests, which stay for Poll to
// take.
void TNodAgentTeleReleve::CallAllSites()
{
    TNodFolderTelegestion* folder = TelegestionFolder();
    if (folder == nullptr) return;
    for (int n = 1;; ++n) {
        TNodSubscriber* subscriber = GetSubscriber(n);
        if (subscriber == nullptr) break;
        TNodRessIESiteTele* site = SiteOf(subscriber->SubscriberNod());
        // A site that already has a pending action of this agent is skipped, so switching Call off
        // and on does not queue a second reading for it.
        if (site == nullptr || !site->IsCallable() || folder->FindActionOf(this, site, kPhasesPending) != nullptr)
            continue;
        if (auto* action = TATAction::Create<TATActionTeleReleve>(*this, *site)) action->Start(*this);
    }
}

void TNodAgentTeleReleve::WritePageBody(THTMLPage& html)
{
    TNodAgentTelegestion::WritePageBody(html);
    // The other page modes hold what the base class wrote and nothing more.
    if (html.PageMode() != 0) return;
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TTeleText::Parameters);
    std::string list;
    // Builds the choices as "value=text|", with "#" before the current one: for protocol 3 the
    // third entry starts with "#3=".
    for (std::uint8_t protocol : kReleveProtocols)
        list += std::string(protocol == Protocol() ? "#" : "") + std::to_string(protocol) + "="
            + (protocol == 0 ? std::string("---") : NetProtocolName(protocol)) + "|";
    html.WriteNodOptionSelectRow(IntlText(kTextProtocol), list, ChildById(TAgentProp::ReleveProtocol), 0);
    html.WriteNodValueRow(IntlText(kTextCallAll), 40, {}, ChildById(TAgentProp::ReleveCall), true, false);
    html.WriteSectionRowIntl(kTextStatement);
    html.WriteNodValueRow(IntlText(TTeleText::PartLog), 0, {}, ChildById(TAgentProp::ReleveJrnl), true, false);
    html.WriteNodValueRow(IntlText(TTeleText::PartStatus), 0, {}, ChildById(TAgentProp::ReleveStatus), true, false);
    html.WriteNodValueRow(IntlText(TTeleText::PartHistorical), 0, {}, ChildById(TAgentProp::ReleveLine), true, false);
    html.TableEnd();
}

// ---------------------------------------------------------------------------------------------------
// The reading

TNodRessIESiteTele* TATActionTeleReleve::Site() const
{
    return Target() != nullptr ? Target()->As<TNodRessIESiteTele>() : nullptr;
}

// Must follow Create: it turns the agent's choices into marks once, so a later change of Jrnl,
// Status or Line on the agent does not alter this reading. With the defaults and QOP, parts 0, 2,
// 4, 5 and 7 are marked; with TRSII, part 5 stays 0.
void TATActionTeleReleve::Start(TNodAgentTeleReleve& agent)
{
    SetExpiry(kReleveLifeSeconds);
    if (agent.ReadJrnl()) SetPart(0, kPartToDo);
    if (agent.ReadLine()) SetPart(2, kPartToDo);
    if (agent.ReadStatus()) {
        SetPart(4, kPartToDo);
        SetPart(7, kPartToDo);
    }
    if (agent.Protocol() == kProtocolQop) SetPart(5, kPartToDo);
    ReportProgress();
}

// The record is blanked first, so an action without its site or agent leaves empty parameters
// rather than those of an earlier call.
void TATActionTeleReleve::FillParams(ConnParams& params)
{
    params = ConnParams {};
    TNodRessIESiteTele* site = Site();
    const auto* agent = Agent() != nullptr ? Agent()->As<TNodAgentTeleReleve>() : nullptr;
    if (site == nullptr || agent == nullptr) return;
    params = ConnParamsInit(kModemNetClassCode, agent->Protocol(), site->Identity(), TCnxKind::Customer, 0, {},
        site->Password(), site->GetLogin());
    params.SetDialNumber(DialCharacters(site->PhoneNumber()));
    params.IPMarker = 0;
    params.TeleActionId = Number();
}

// Compares this action with the others of the same agent and gives way if one of them should go
// first.
bool TATActionTeleReleve::CanCall()
{
    // The fewest attempts first, then the one waiting longest.
    bool mine = true;
    if (const TNodFolderTelegestion* folder = TelegestionFolder())
        folder->ForEachAction([&](const TATAction& other) {
            if (&other == this || other.Agent() != Agent()) return;
            if (other.Phase() != TActionPhase::WaitCall && other.Phase() != TActionPhase::WaitRetry) return;
            // An action still waiting out its retry delay does not hold back the others.
            if (other.NextStepAt() > Uptime()) return;
            // An action with 1 attempt gives way to a due one with 0. At equal attempts it gives
            // way to another that is due no later and has the lower number.
            if (other.Attempts() < Attempts()
                || (other.Attempts() == Attempts() && other.NextStepAt() <= NextStepAt() && other.Number() < Number()))
                mine = false;
        });
    return mine;
}

void TATActionTeleReleve::StartPhase()
{
    TATActionTeleAlarmData::StartPhase();
    // Failures that RtcFailureRetried does not accept stay final, even with attempts left. The
    // report comes after this decision, so the site is told the phase the action has by then.
    if (Phase() == TActionPhase::Failed && RtcFailureRetried(Result()) && CanRetry()) Retry();
    ReportProgress();
}

void TATActionTeleReleve::ActionStep()
{
    TATActionTeleAlarmData::ActionStep();
    // An action that the base step has ended is not reported from here; its change of phase goes
    // through StartPhase.
    if (Pending()) ReportProgress();
}

// Settles the call from the marks of the eight parts. With part 0 done and part 4 running, a step
// waits, while a lost line fails the action.
void TATActionTeleReleve::OnLinkEvent(TLinkEvent kind)
{
    bool unsettled = false; // a job to do or running
    bool open = false; // a job marked and not done
    for (int part = 0; part < 8; ++part) {
        const std::uint8_t mark = Part(part);
        if (mark == kPartToDo || mark == kPartRunning) unsettled = true;
        if (mark != 0 && mark != kPartDone) open = true;
    }
    switch (kind) {
    case TLinkEvent::Lost:
        // With the marked jobs done, a lost line is no failure and the result is left alone here.
        if (open) Fail(TStatus::EndTenta);
        return;
    case TLinkEvent::Step:
        // A call request the site raised during the call is taken and remembered; the check waits a step.
        if (TNodRessIESiteTele* site = Site(); site != nullptr && site->TakeCallRequest()) {
            m_callAgain = true;
            return;
        }
        // An action with no part marked succeeds at its first step, unless a call request is taken
        // in that step.
        if (!unsettled) Succeed();
        return;
    case TLinkEvent::Connected:
        return;
    }
}

std::string TATActionTeleReleve::GetStatusText() const { return TATActionTeleAlarmData::GetStatusText() + PartsText(); }

void TATActionTeleReleve::ReportProgress()
{
    TNodRessIESiteTele* site = Site();
    if (site == nullptr) return;
    // Held to the largest signed 16-bit value, so a large unsigned count cannot turn negative in
    // the conversion.
    const auto attempts = static_cast<std::int32_t>(std::min<std::uint32_t>(Attempts(), 32'767));
    // The text is cut to 63 characters. The list of parts stands at its end, so that is what a
    // long status loses first.
    site->SetAgentStatus(GetStatusText().substr(0, 63), attempts, PhaseNumber(Phase()), PhaseAt(), CreatedAt());
}

void RegisterTeleReleveClasses(TNodClassRegistry& registry) { registry.Register(TNodAgentTeleReleve::StaticClass()); }
