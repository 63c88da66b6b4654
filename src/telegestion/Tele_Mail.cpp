// The tele-alarm by e-mail: its agent's templates and pages, its action's message and phases.

#include "telegestion/Tele_Mail.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "smtp/Mess_SMTP.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"

#include <algorithm>
#include <limits>

namespace {

// Sends alarm events to users by SMTP mail. The agent holds the subject and text templates and the
// gathering flag, and makes the actions. An action settles sender, recipient and subject in Start,
// opens the connection from its steps, and writes the body only when the SMTP client calls back
// into MailProvider. ReadOutcome then turns the state the client left in the message into a
// transmitted, retried or failed action. Actions share the agent's connection: one that finds it
// busy registers through WaitForConnection, and HandOverConnection later steps the waiting action
// with the lowest number.
constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::int32_t kTextCaption = 3110101; // "Notification via e-mail"
constexpr std::int32_t kTextFormat = 3110301; // "Format"
constexpr std::int32_t kTextMailFormat = 3110501; // "E-Mail Format"
constexpr std::int32_t kTextGather = 3110701; // "Multiple events by mail"
constexpr std::int32_t kTextGatherLocked = 3110901; // "The subject is not compatible"
constexpr std::int32_t kTextSubject = 3111101; // "E-Mail Subject"
constexpr std::int32_t kTextCore = 3111301; // "Core of the message"
constexpr std::int32_t kTextTags = 3111501; // "Available Tags"
constexpr const char* kDefaultLine = "^1^T^2^T^3^T^4^T^5^T^6^R";
// How long a gathering action waits before its first step, and the pace of a waiting one (s).
constexpr std::int32_t kGatherWait = 10;
constexpr std::int32_t kOpenPace = 10;

// The codes of the argument's Error and of the results.
constexpr std::uint8_t kReportOk = 0;
constexpr std::uint8_t kReportSending = 2;
// Also passed to Fail, so that the action's result and the argument's Error carry the same code.
constexpr std::uint8_t kReportError = 8;

} // namespace

// ---------------------------------------------------------------------------------------------------
// The agent

constinit const TNodPropDecl TNodAgentTeleAlarmMail::kProps[] = {
    NodProp(TAgentProp::Gather, "Gather", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Get<&TNodAgentTeleAlarmMail::m_gather>()
        .Set<&TNodAgentTeleAlarmMail::WriteGather>(),
    NodProp(TAgentProp::HyperObject, "HyperObject", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleAlarmMail::m_hyperObject>(),
    NodProp(TAgentProp::HyperText, "HyperText", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleAlarmMail::m_hyperText>(),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTeleAlarmMail, TNodAgentTeleAlarmWEB,
    ClassInfo(1, TNodAgentTeleAlarmMail::kClassCode, kDefaultIcon, kTextCaption))

void TNodAgentTeleAlarmMail::StateChanged(TNodCommand kind)
{
    TNodAgentTeleAlarmWEB::StateChanged(kind);
    // The defaults are set on Create alone; at any other command the templates and the flag keep
    // their configured values.
    if (kind == TNodCommand::Create) {
        m_gather = false;
        m_hyperObject = MailDefaultSubjectTemplate();
        m_hyperText = kDefaultLine;
    }
}

void TNodAgentTeleAlarmMail::PropChanged(TNod& node)
{
    TNodAgentTeleAlarmWEB::PropChanged(node);
    // The lock depends on the subject template alone, so it is worked out again only when that
    // property's node changes.
    if (&node == ChildById(TAgentProp::HyperObject)) ApplyGatherLock();
}

void TNodAgentTeleAlarmMail::ApplyGatherLock()
{
    TNod* gather = ChildById(TAgentProp::Gather);
    if (gather == nullptr) return;
    if (!GatherLocked()) {
        // Unlocking makes the property writable again but does not turn gathering back on:
        // m_gather stays as it is until somebody writes it.
        gather->SetAttrib(kGatherAttrib);
        return;
    }
    gather->SetAttrib(kGatherLockedAttrib);
    // Switching off goes through WriteGather, which updates the member and announces the change
    // only if gathering was on.
    QodValue off;
    QodSetBool(off, false);
    (void)WriteGather(off);
}

bool TNodAgentTeleAlarmMail::WriteGather(const QodValue& value)
{
    // While the subject names one event's field, several events cannot share a message.
    const bool on = QodGetBool(value) && !GatherLocked();
    // An unchanged value is accepted without a notification. Writing true while the subject locks
    // the flag gives on = false; with m_gather already false, the write returns true and nothing
    // changes.
    if (on == m_gather) return true;
    m_gather = on;
    ChangedById(TAgentProp::Gather);
    return true;
}

TProtocolSet TNodAgentTeleAlarmMail::GetActionKinds() const { return TProtocolSet { kProtocolSMTP }; }

void TNodAgentTeleAlarmMail::Poll()
{
    TNodAgentTeleAlarmWEB::Poll();
    HandOverConnection();
}

void TNodAgentTeleAlarmMail::WaitForConnection()
{
    // Set before the early return below, so that the agent's poll still hands the connection over
    // when there is no status node to watch.
    m_connectionWanted = true;
    TNod* target = Connection();
    auto* connexion = target != nullptr ? target->As<TNodConnexion>() : nullptr;
    TNod* status = connexion != nullptr ? connexion->ChildById(TCnxProp::Status) : nullptr;
    const auto& watched = m_statusWatch.Targets();
    // A status already watched is not subscribed a second time; several waiting actions share the
    // one watch.
    if (status == nullptr || std::find(watched.begin(), watched.end(), status) != watched.end()) return;
    // The agent's connection changed: the old one's status is no longer watched.
    while (!m_statusWatch.Targets().empty()) m_statusWatch.Targets().front()->Unsubscribe(m_statusWatch);
    (void)status->Subscribe(m_statusWatch);
}

void TNodAgentTeleAlarmMail::HandOverConnection()
{
    // The connection carries one message at a time. An action that found it in use looks again ten seconds
    // later; when it frees before (its status tells at once, the agent's poll checks as well), the action
    // that waits longest (the oldest) is stepped at the next pass, so that the mails follow each other at
    // the connection's pace and not at the rhythm of the retries.
    if (!m_connectionWanted) return;
    TNod* target = Connection();
    auto* connexion = target != nullptr ? target->As<TNodConnexion>() : nullptr;
    // Only a connection that exists and is still running keeps the request open here. A missing
    // one goes on, and the request is dropped below.
    if (connexion != nullptr && connexion->Status() != TRunState::Stop) return;
    TNodFolderTelegestion* folder = TelegestionFolder();
    if (folder == nullptr) return;
    // Zero means that no waiting action was found yet; after that the lowest number wins: 12, 7
    // and 9 give 7.
    std::uint32_t oldest = 0;
    folder->ForEachAction([&](const TATAction& action) {
        const auto* mail = dynamic_cast<const TATActionTeleAlarmMail*>(&action);
        // Pending is checked as well because an action that fails for lack of attempts leaves
        // OpenConnection before its waiting flag is written again.
        if (action.Agent() != this || mail == nullptr || !mail->WaitsForConnection() || !action.Pending()) return;
        if (oldest == 0 || action.Number() < oldest) oldest = action.Number();
    });
    // Nobody waits any more (or no connection to hand): the next busy step asks again.
    m_connectionWanted = false;
    if (oldest == 0 || connexion == nullptr) return;
    // The action is only scheduled here; it opens the connection in its own step, where it may
    // find it busy again and register anew.
    if (TATAction* action = folder->FindAction(oldest)) action->StepIn(0);
    // Others may still wait behind this one, so the request stays open until a later pass finds no
    // waiting action.
    m_connectionWanted = true;
}

TATAction* TNodAgentTeleAlarmMail::CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& /*event*/)
{
    // A null from Create is handed back as it is. Otherwise Start runs at once, so the action
    // returned may already have failed for want of an address.
    auto* action = TATAction::Create<TATActionTeleAlarmMail>(*this, user);
    if (action != nullptr) action->Start(*this, arg, user);
    return action;
}

// ---------------------------------------------------------------------------------------------------
// The action

TATActionTeleAlarmMail::TATActionTeleAlarmMail()
    : m_argWatch([this](TNod& node, TNodReason reason) {
        // When the argument's node ends the subscription the pointer is dropped, and Report then
        // writes nothing instead of using a node that went.
        if (reason == TNodReason::Unsubscribed && &node == m_diffArg) m_diffArg = nullptr;
    })
{ }

TATActionTeleAlarmMail::~TATActionTeleAlarmMail() = default;

TNodAgentTeleAlarmMail* TATActionTeleAlarmMail::MailAgent() const
{
    return Agent() != nullptr ? Agent()->As<TNodAgentTeleAlarmMail>() : nullptr;
}

void TATActionTeleAlarmMail::Report(std::uint8_t status, std::string_view text)
{
    if (m_diffArg != nullptr) m_diffArg->SetResult(status, text);
}

void TATActionTeleAlarmMail::Start(TNodAgentTeleAlarmMail& agent, TNodPropUserDiffArg& arg, TNodUser& user)
{
    // The pointer is kept only if the subscription was taken, since without it nobody would tell
    // the action that the argument is gone.
    if (arg.Subscribe(m_argWatch)) m_diffArg = &arg;
    const std::string from = StationText(agent, kStationMail);
    // The argument's own parameter goes before the user's address. The sender is tested first
    // below, so when both are missing Info is about the sender. In either case m_mail stays null,
    // which is what marks the failure.
    const std::string to = !arg.Param().empty() ? arg.Param() : user.Mail();
    if (from.empty())
        m_info = MailInfoFrom({});
    else if (to.empty())
        m_info = MailInfoTo({});
    else
        m_mail = std::make_unique<TMail>(from, TMailForm::Multipart,
            MailSubject(agent.HyperObject(), UserNextDiffEvent(user), StationText(agent, kStationIdentity)), to);
    if (m_mail != nullptr)
        Report(kReportSending, {});
    else {
        Report(kReportError, m_info);
        Fail(kReportError);
    }
    // The body is written later, in MailProvider, so events that arrive during this wait can still
    // enter the message. The subject is already fixed from the event that was next at Start.
    if (agent.Gather() == TMailGather::AllEvents) StepIn(kGatherWait);
}

TMail* TATActionTeleAlarmMail::MailProvider()
{
    SetPart(0, 2);
    // Replaces the wait of kOpenPace set by OpenConnection, so that the action looks at the
    // outcome soon after the client took the message.
    StepIn(0);
    BeginInit();
    // On a retry the client gets the message already written; m_lastEventSent therefore still
    // matches its text.
    if (m_built) return m_mail.get();
    TNodUser* user = Target() != nullptr ? Target()->As<TNodUser>() : nullptr;
    const TNodJrnl* journal = JrnlContext().journal;
    TNodAgentTeleAlarmMail* agent = MailAgent();
    if (m_mail == nullptr || user == nullptr || journal == nullptr || agent == nullptr) {
        Fail(kReportError);
        return nullptr;
    }
    m_built = true;
    // The size before any event is written, compared below to tell whether a body was added.
    const std::size_t header = m_mail->Size();
    if (TJrnlEvent* first = UserNextDiffEvent(*user))
        m_lastEventSent
            = MailWriteEvents(*m_mail, *journal, *first, UserDiffGroups(*user), agent->Gather(), agent->HyperText());
    else
        m_mail->MailEnd();
    // Ready needs either text beyond the size noted above or a subject; with neither, the send
    // state is left as it was.
    if (m_mail->Size() > header || !m_mail->Subject().empty()) m_mail->SetSendState(TMailStatus::Ready);
    return m_mail.get();
}

void TATActionTeleAlarmMail::OpenConnection()
{
    // Scheduled before anything else, so that a busy connection, or one that opens but never asks
    // for the message, is looked at again ten seconds later.
    StepIn(kOpenPace);
    TNodAgentTeleAlarmMail* agent = MailAgent();
    if (agent == nullptr || m_mail == nullptr) return;
    // Made once and kept for the later tries. The callback holds a plain pointer to this action,
    // which owns the sending object and resets it in Release.
    if (m_sending == nullptr) m_sending = std::make_unique<TMailSending>(Number(), [this] { return MailProvider(); });
    // A connection opened before that ended without asking for the message counts as an attempt too.
    if (!CanRetry()) {
        Fail(TStatus::NoConnexion);
        return;
    }
    // Done before the opening, so that the outcome of an earlier try is not taken for the outcome
    // of this one.
    TMailSending::Rearm(*m_mail);
    const TMailSending::TOpen opened = m_sending->Open(agent->Connection());
    // Written at each try: an action that got the connection, or failed to open it, no longer
    // counts as waiting in HandOverConnection.
    m_waitsForConnection = opened == TMailSending::TOpen::Busy;
    switch (opened) {
    case TMailSending::TOpen::Busy:
        agent->WaitForConnection();
        return;
    case TMailSending::TOpen::Failed:
        Fail(TStatus::NoConnexion);
        return;
    case TMailSending::TOpen::Opened:
        // Only a real opening uses up an attempt; rounds that found the connection busy cost
        // nothing.
        CountAttempt();
        return;
    }
}

void TATActionTeleAlarmMail::TemporaryFailure(std::string_view info)
{
    // Kept, cut to kMailInfoMax characters, so that GetStatusText can show the reason while the
    // action waits for its retry.
    m_info = std::string(info.substr(0, kMailInfoMax));
    SetPart(0, 4);
    if (!CanRetry()) {
        Fail(TStatus::End);
        return;
    }
    Retry();
    // After this delay ActionStep finds WaitRetry and goes through OpenConnection again.
    StepIn(DelayTenta());
}

// Uses m_mail without a test; ActionStep calls it only when there is a message.
void TATActionTeleAlarmMail::ReadOutcome()
{
    switch (MailProgress(*m_mail)) {
    case TMailProgress::Sent:
        // Removes the reason of an earlier temporary failure, which would otherwise still stand
        // behind the status text of a mail that went out.
        m_info.clear();
        Report(kReportOk, {});
        MarkTransmitted();
        return;
    case TMailProgress::Temporary:
        TemporaryFailure(MailFailureInfo(*m_mail));
        return;
    case TMailProgress::Refused:
        m_info = MailFailureInfo(*m_mail);
        Report(kReportError, m_info);
        SetPart(0, 4);
        Fail(kReportError);
        return;
    case TMailProgress::Waiting: {
        // A dialogue that ended without an outcome (the server never greeted) is a time-out.
        const TNodConnexion* connexion = m_sending != nullptr ? m_sending->Connexion() : nullptr;
        // While the connection still runs nothing is decided and a later step looks again. A
        // connection that is gone is treated like one that stopped.
        if (connexion == nullptr || connexion->Status() == TRunState::Stop)
            TemporaryFailure(SendStateText(TSendState::TimeOut));
        return;
    }
    }
}

void TATActionTeleAlarmMail::StartPhase()
{
    // The largest wait parks an ended action. A pending one keeps the step time given by the code
    // that changed its phase, such as the retry delay.
    if (!Pending()) StepIn(std::numeric_limits<std::int32_t>::max());
}

void TATActionTeleAlarmMail::ActionStep()
{
    // Without its user the action has nobody to write to and no event ids to advance, so it fails
    // in whatever phase it is.
    if (Target() == nullptr) {
        Fail(TStatus::ErrorUnknown);
        return;
    }
    switch (Phase()) {
    case TActionPhase::WaitCall:
    case TActionPhase::WaitRetry:
        OpenConnection();
        return;
    case TActionPhase::Init:
        if (m_mail != nullptr) ReadOutcome();
        return;
    case TActionPhase::Transmitted:
        SetPart(0, 3);
        Succeed();
        // The user's ids move only here, after the server took the message; a failed mail leaves
        // them where they were.
        if (auto* user = Target()->As<TNodUser>()) user->AdvanceLastEventId(m_lastEventSent);
        return;
    case TActionPhase::Confirmed:
    case TActionPhase::Failed:
        return;
    }
}

std::string TATActionTeleAlarmMail::GetStatusText() const
{
    std::string text = TATAction::GetStatusText();
    if (!m_info.empty()) text += " (" + m_info + ")";
    return text;
}

void TATActionTeleAlarmMail::Release()
{
    TATAction::Release();
    // Ends any dialogue before the message's final state is read below.
    m_sending.reset();
    // An action that failed in Start has no message, and the error it reported there stays on the
    // argument.
    if (m_mail != nullptr) {
        const TMailStatus state = m_mail->SendState();
        Report(state == TMailStatus::Unknown || state == TMailStatus::Refused ? kReportError : kReportOk, {});
    }
    // Comes after the last Report, which needs m_diffArg.
    if (m_diffArg != nullptr) m_diffArg->Unsubscribe(m_argWatch);
    m_diffArg = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The agent's page: the "Format" tab

void TNodAgentTeleAlarmMail::WriteMenuLinks(THTMLPage& html)
{
    TNodAgentTeleAlarmWEB::WriteMenuLinks(html);
    html.WriteNodTabIntl(kTextFormat, this, 0, "", kFormatPage);
}

void TNodAgentTeleAlarmMail::WritePageBody(THTMLPage& html)
{
    // Every other page mode belongs to the base class.
    if (html.PageMode() != kFormatPage) {
        TNodAgentTeleAlarmWEB::WritePageBody(html);
        return;
    }
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(kTextMailFormat);
    std::string gather = IntlText(kTextGather);
    // The label gives the reason for the lock, and the row below is shown as not editable for as
    // long as it lasts.
    if (GatherLocked()) gather += " (" + IntlText(kTextGatherLocked) + ")";
    html.WriteNodValueRow(gather, 0, {}, ChildById(TAgentProp::Gather), !GatherLocked(), false);
    html.WriteNodValueRow(IntlText(kTextSubject), 60, {}, ChildById(TAgentProp::HyperObject), true, false);
    html.WriteInfoRow({}, JrnlExpandSample(m_hyperObject));
    html.WriteNodValueRow(IntlText(kTextCore), 60, {}, ChildById(TAgentProp::HyperText), true, false);
    html.WriteInfoRow({}, JrnlExpandSample(m_hyperText));
    MailWriteTagLegend(html);
    html.TableEnd();
}

void RegisterTeleMailClasses(TNodClassRegistry& registry) { registry.Register(TNodAgentTeleAlarmMail::StaticClass()); }
