// ESPA 4.4.4 pagers: the codec, the agent, its action, the handler and its socket.

#include "telegestion/Mess_ESPA.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "telegestion/TeleAlarmMail.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "web/Srv_User.h"

#include <array>
#include <cstdio>

namespace {

// Delivers a user's next event to an ESPA 4.4.4 paging system over a connection named by the
// agent. The action opens that connection with its own number in the parameters, and the socket
// uses the number to find the action again. Tick by tick the socket asks the action for the
// message, selects the paging system, sends the record and waits for acknowledgements, while the
// handler frames what leaves and cuts what arrives into units. The outcome returns as the action's
// phase, and the user's last event moves on only after the record was acknowledged.
constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::size_t kShortStringMax = 255;

constexpr std::int32_t kTextCaption = 3527601; // "Media Type -> ESPA 4.4.4"
constexpr std::int32_t kTextBeep = 3527801; // "Beep Nr."
constexpr std::int32_t kTextCallType = 3528001; // "Call type"
constexpr std::int32_t kTextSendCount = 3528201; // "Transmission Nr."
constexpr std::int32_t kTextPriority = 3528401; // "Priority"
constexpr std::int32_t kTextAlarm = 3528601; // "Alarm"
constexpr std::int32_t kTextImportant = 3528801; // "Important"
constexpr std::int32_t kTextNormal = 3529001; // "Normal"
constexpr std::int32_t kTextFormat = 3110301; // "Format"
constexpr std::int32_t kTextCore = 3111301; // "Core of the message"
constexpr std::int32_t kTextMessageFormat = 3524401; // "Message Format"
constexpr std::int32_t kTextExample = 3524601; // "Example of result"

constexpr std::uint8_t kPartRunning = 2;
constexpr std::uint8_t kPartFailed = 4;

// Gives bytes as spaced hex for the trace: 0x01 0x41 becomes "01 41". The buffer of 4 holds two
// digits, the space and the closing zero; the last space is taken off at the end.
std::string HexBytes(std::string_view bytes)
{
    std::string text;
    char hex[4];
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        text += hex;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

} // namespace

// Makes text fit for a framed field or a trace. Tab and line feed become a space, the other
// control characters, DEL and the characters of `also` are dropped: "Pump\r\n2|on" with "|" gives
// "Pump 2on". The comparison is made on an unsigned byte, so accented characters from 0x80 up are
// kept and not mistaken for control characters.
std::string FramedText(std::string_view text, std::string_view also)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n')
            out += ' ';
        else if (byte < 0x20 || byte == 0x7F || also.find(c) != std::string_view::npos)
            continue;
        else
            out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// The codec

std::string EspaMessage(std::string_view address, std::string_view text, int beep, int call, int count, int priority)
{
    // Bars are removed from the address and the text because EspaCallRecord splits at them; one
    // left inside would shift the fields behind it. An example is "12|Fire|3|2|1|1": address,
    // text, beep, call type, count and priority.
    std::string message = FramedText(address, "|") + "|" + FramedText(text, "|") + "|" + std::to_string(beep) + "|"
        + std::to_string(call) + "|" + std::to_string(count) + "|" + std::to_string(priority);
    if (message.size() > kShortStringMax) message.resize(kShortStringMax);
    return message;
}

// Turns the barred message into the numbered fields of a call record: "1", STX, then "1" US field,
// RS, "2" US field and so on up to 6. Missing fields are written empty but keep their number, so
// "12|Fire" still yields six.
std::string EspaCallRecord(std::string_view message)
{
    std::string record = "1";
    record += EspaByte::STX;
    std::size_t start = 0;
    for (int k = 1; k <= 6; ++k) {
        const std::size_t bar = message.find('|', start);
        const std::string_view field
            = start <= message.size() ? message.substr(start, bar == std::string_view::npos ? bar : bar - start) : "";
        if (k > 1) record += EspaByte::RS;
        record += static_cast<char>('0' + k);
        record += EspaByte::US;
        record += field;
        // After the last bar the start goes one past the end, which the test above reads as no
        // field left. Without that test substr would throw for such a start.
        start = bar == std::string_view::npos ? message.size() + 1 : bar + 1;
    }
    // A message with its five bars grows by 14 bytes in the record, so one of more than 241
    // characters is cut at the end.
    if (record.size() > kShortStringMax) record.resize(kShortStringMax);
    return record;
}

// An exclusive or of the bytes: 0x31 and 0x02 give 0x33. Sender and receiver must run it over the
// same stretch, from after SOH through ETX.
std::uint8_t EspaBcc(std::string_view bytes)
{
    std::uint8_t bcc = 0;
    for (char c : bytes) bcc ^= static_cast<std::uint8_t>(c);
    return bcc;
}

std::string EspaFrame(std::string_view record)
{
    std::string frame;
    frame += EspaByte::SOH;
    frame += record;
    frame += EspaByte::ETX;
    // SOH is already in the frame and is left out of the sum; ETX is included. The check byte must
    // therefore be added last.
    frame += static_cast<char>(EspaBcc(frame.substr(1)));
    return frame;
}

// Takes the next unit out of the input, or nothing when none is complete. Records are looked for
// before control characters because a check byte can have any value, and one equal to ACK or NAK
// must not be read as an answer.
std::optional<TEspaUnit> EspaNextUnit(std::string& input)
{
    for (;;) {
        const std::size_t etx = input.find(EspaByte::ETX);
        // ETX alone does not complete a record: the check byte behind it must have arrived too.
        if (etx != std::string::npos && etx + 1 < input.size()) {
            const std::string part = input.substr(0, etx + 1);
            const auto bcc = static_cast<std::uint8_t>(input[etx + 1]);
            // Erased before the checks, so a part without SOH or with a wrong check byte is
            // dropped and the loop goes on with the bytes behind it.
            input.erase(0, etx + 2);
            const std::size_t soh = part.find(EspaByte::SOH);
            if (soh == std::string::npos) continue;
            const std::string_view body = std::string_view(part).substr(soh + 1);
            if (EspaBcc(body) != bcc) continue;
            return TEspaUnit { TEspaUnit::TKind::Record, std::string(body.substr(0, body.size() - 1)) };
        }
        // The terminators are tried in the order of this list, not in the order they arrived. The
        // unit keeps the bytes in front of its terminator, so "1" NAK comes out whole and
        // EspaNakReason can read the digit.
        for (char terminator : { EspaByte::ENQ, EspaByte::EOT, EspaByte::ACK, EspaByte::NAK }) {
            const std::size_t at = input.find(terminator);
            if (at == std::string::npos) continue;
            TEspaUnit unit { TEspaUnit::TKind::Control, input.substr(0, at + 1) };
            input.erase(0, at + 1);
            return unit;
        }
        return std::nullopt;
    }
}

// NAK may stand alone or behind one leading character, the reason digit. A bare NAK has no digit,
// and EspaNakReason then gives an empty text.
bool EspaIsNak(std::string_view unit)
{
    return (!unit.empty() && unit[0] == EspaByte::NAK) || (unit.size() >= 2 && unit[1] == EspaByte::NAK);
}

std::string_view EspaNakReason(std::string_view unit)
{
    if (unit.empty()) return {};
    switch (unit[0]) {
    case '1':
        return "Erreur de transmission";
    case '2':
        return "Busy";
    case '3':
        return "Message invalide";
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------------
// The agent

constinit const TNodPropDecl TNodAgentTAESPA::kProps[] = {
    NodProp(TAgentProp::EspaInfoBeep, "InfoBeep", TNodPropVirtualShort::StaticClass, kPropSaved)
        .Member<&TNodAgentTAESPA::m_infoBeep>()
        .Range(0, 10),
    NodProp(TAgentProp::EspaCall, "Call", TNodPropVirtualShort::StaticClass, kPropSaved)
        .Member<&TNodAgentTAESPA::m_call>()
        .Range(1, 9),
    NodProp(TAgentProp::EspaSendCount, "SendCount", TNodPropVirtualShort::StaticClass, kPropSaved)
        .Member<&TNodAgentTAESPA::m_sendCount>()
        .Range(1, 9),
    NodProp(TAgentProp::EspaPriority, "Priority", TNodPropVirtualShort::StaticClass, kPropSaved)
        .Member<&TNodAgentTAESPA::m_priority>()
        .Range(1, 3),
    NodProp(TAgentProp::EspaHyperText, "HyperText", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTAESPA::m_hyperText>(),
    NodProp(TAgentProp::EspaCnx, "Cnx", TNodAlias::StaticClass, kPropSaved),
};
DORVAN_NOD_CLASS_DEF(
    TNodAgentTAESPA, TNodAgentTeleAlarm, ClassInfo(1, TNodAgentTAESPA::kClassCode, kDefaultIcon, kTextCaption))

void TNodAgentTAESPA::StateChanged(TNodCommand kind)
{
    TNodAgentTeleAlarm::StateChanged(kind);
    // Only a newly created agent gets the default template; other commands leave the text as it
    // is.
    if (kind == TNodCommand::Create) m_hyperText = RtcDefaultTemplate(" ", " ");
}

// Nil when the alias child is absent, leads nowhere or leads to a node that is no connection. The
// action's Open treats these cases alike, as NoConnexion.
TNodConnexion* TNodAgentTAESPA::Connexion()
{
    TNod* alias = ChildById(TAgentProp::EspaCnx);
    TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
    return target != nullptr ? target->As<TNodConnexion>() : nullptr;
}

TATAction* TNodAgentTAESPA::CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& /*arg*/, TJrnlEvent& /*event*/)
{
    return TATAction::Create<TATActionTAESPA>(*this, user);
}

void TNodAgentTAESPA::WriteMenuLinks(THTMLPage& html)
{
    TNodAgentTeleAlarm::WriteMenuLinks(html);
    html.WriteNodTabIntl(kTextFormat, this, 0, "", kFormatPage);
}

void TNodAgentTAESPA::WritePageBody(THTMLPage& html)
{
    // The format tab is drawn here completely and returns before the base class writes its page
    // body.
    if (html.PageMode() == kFormatPage) {
        html.FormTableBeginDefault();
        html.WriteSectionRowIntl(kTextMessageFormat);
        html.WriteNodValueRow(IntlText(kTextCore), 70, {}, ChildById(TAgentProp::EspaHyperText), true, false);
        html.WriteInfoRow(IntlText(kTextExample), JrnlExpandSample(m_hyperText));
        MailWriteTagLegend(html);
        html.TableEnd();
        return;
    }
    TNodAgentTeleAlarm::WritePageBody(html);
    if (html.PageMode() != 0) return;
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TTeleText::Parameters);
    // Options are written as "value=text|" with "#" before the current one. With 3 beeps the list
    // holds "2=2 Beep|#3=3 Beep|4=4 Beep|". The property also accepts 6 to 9, which are not in the
    // list, and then no option is marked.
    std::string beeps;
    static constexpr std::array<int, 7> kBeeps { 0, 1, 2, 3, 4, 5, 10 };
    for (int beep : kBeeps) {
        if (beep == m_infoBeep) beeps += "#";
        beeps
            += std::to_string(beep) + "=" + (beep == 0 ? std::string("Sirène") : std::to_string(beep) + " Beep") + "|";
    }
    html.WriteNodOptionSelectRow(IntlText(kTextBeep), beeps, ChildById(TAgentProp::EspaInfoBeep), 0);
    html.WriteNodValueRow(IntlText(kTextCallType), 20, {}, ChildById(TAgentProp::EspaCall), true, false);
    html.WriteNodValueRow(IntlText(kTextSendCount), 20, {}, ChildById(TAgentProp::EspaSendCount), true, false);
    std::string priorities;
    const std::array<std::int32_t, 3> texts { kTextAlarm, kTextImportant, kTextNormal };
    for (int p = 1; p <= 3; ++p) {
        if (p == m_priority) priorities += "#";
        priorities += std::to_string(p) + "=" + IntlText(texts[static_cast<std::size_t>(p - 1)]) + "|";
    }
    html.WriteNodOptionSelectRow(IntlText(kTextPriority), priorities, ChildById(TAgentProp::EspaPriority), 0);
    if (TNod* cnx = ChildById(TAgentProp::EspaCnx))
        WriteConnexionSelect(html, TTeleText::Connection, *cnx, TProtocolSet { kProtocolESPA },
            TNodConnexion::StaticClass(), TCnxKindSet {});
    html.TableEnd();
}

// ---------------------------------------------------------------------------------------------------
// The action

TATActionTAESPA::~TATActionTAESPA() { ReleaseConnexion(); }

TNodAgentTAESPA* TATActionTAESPA::EspaAgent() const
{
    return Agent() != nullptr ? Agent()->As<TNodAgentTAESPA>() : nullptr;
}

void TATActionTAESPA::TCnxWatch::NodNotify(TNod& node, TNodReason reason)
{
    // Notices from a connection that the action no longer watches are ignored.
    if (&node != m_owner.m_connexion) return;
    if (reason == TNodReason::Unsubscribed) {
        // The subscription is already gone, so the pointer is cleared here and ReleaseConnexion
        // will not unsubscribe a second time.
        m_owner.m_connexion = nullptr;
        return;
    }
    // A connection that closed is looked at by the action's next step, outside the connection's own call.
    if (reason == TNodReason::Changed && m_owner.m_connexion->Status() == TRunState::Stop) m_owner.StepIn(0);
}

void TATActionTAESPA::ReleaseConnexion()
{
    TNodConnexion* connexion = m_connexion;
    if (connexion == nullptr) return;
    // Cleared before Unsubscribe, so that a notice sent during that call fails the first test in
    // NodNotify.
    m_connexion = nullptr;
    connexion->Unsubscribe(m_watch);
}

void TATActionTAESPA::Release()
{
    // The pointer is kept in a local because ReleaseConnexion clears the member. The watch ends
    // before the connection is stopped, so the stop does not schedule another step for an action
    // that is going. The number is compared because the connection may by now serve another
    // action.
    TNodConnexion* connexion = m_connexion;
    ReleaseConnexion();
    // An action that goes (aborted, expired) ends the exchange it opened.
    if (connexion != nullptr && connexion->Status() != TRunState::Stop && connexion->Params().TeleActionId == Number())
        connexion->SetStatus(TRunState::Stop);
    TATAction::Release();
}

// Called by the socket each time it is idle, and gives the page to send or an empty text, on which
// the socket closes. WaitCall is the first request; Init is accepted as well because a selection
// that failed returns the socket to Idle and asks again. After transmission or failure the answer
// is empty, so one opening carries one page.
std::string TATActionTAESPA::MessageText()
{
    if (Phase() != TActionPhase::WaitCall && Phase() != TActionPhase::Init) return {};
    StepIn(0);
    BeginInit();
    TNodUser* user = Target() != nullptr ? Target()->As<TNodUser>() : nullptr;
    if (user == nullptr) {
        Fail(TStatus::ErrorParam);
        return {};
    }
    TNodAgentTAESPA* agent = EspaAgent();
    if (agent == nullptr || JrnlContext().journal == nullptr) return {};
    TJrnlEvent* event = UserNextDiffEvent(*user);
    if (event == nullptr) return {};
    // Remembered for ActionStep, which takes an id of 0 as nothing to send and otherwise moves the
    // user's last event to this id.
    m_eventId = event->Id();
    return EspaMessage(Address(), JrnlEventExpandText(*event, agent->HyperText()), agent->InfoBeep(), agent->Call(),
        agent->SendCount(), agent->Priority());
}

void TATActionTAESPA::Open()
{
    TNodAgentTAESPA* agent = EspaAgent();
    TNodConnexion* connexion = agent != nullptr ? agent->Connexion() : nullptr;
    if (connexion == nullptr) {
        Fail(TStatus::NoConnexion);
        return;
    }
    // An open connection serves another exchange: it is left alone, and this action waits its turn.
    if (connexion->Status() != TRunState::Stop) {
        StepIn(1);
        return;
    }
    // Counted only once the connection is found free, so waiting for another exchange uses up no
    // attempt.
    CountAttempt();
    ConnParams record = connexion->GetParams();
    // The number travels in the parameters of the opening; TSocketESPA::Action looks the action up
    // by it, and without it the socket would find no message.
    record.TeleActionId = Number();
    ReleaseConnexion();
    connexion->OpenWithParams(0, record);
    if (connexion->Status() == TRunState::Stop) {
        Fail(TStatus::NoConnexion);
        return;
    }
    // Subscribed only after the opening has held, so status changes made while opening do not
    // reach NodNotify.
    if (connexion->Subscribe(m_watch)) m_connexion = connexion;
    SetPhase(TActionPhase::WaitCall);
    StepIn(1);
}

void TATActionTAESPA::StartPhase()
{
    // A page taken by the paging system is confirmed at the next pass, not at the end of the one-second wait
    // of the exchange: the user's next page follows as soon as the agent comes back to the user.
    if (Phase() == TActionPhase::Transmitted) StepIn(0);
    // Only a missing or lost connection and a time-out are tried again. A refusal by the paging
    // system arrives as ErrorParam and stays failed.
    if (Phase() == TActionPhase::Failed
        && (Result() == StatusCode(TStatus::NoConnexion) || Result() == StatusCode(TStatus::TimeOut)) && CanRetry()) {
        ReleaseConnexion();
        Retry();
        StepIn(DelayTenta());
    }
}

void TATActionTAESPA::ActionStep()
{
    if (Target() == nullptr) {
        Fail(TStatus::ErrorUnknown);
        return;
    }
    // Having no watched connection counts as closed.
    const bool closed = m_connexion == nullptr || m_connexion->Status() == TRunState::Stop;
    switch (Phase()) {
    case TActionPhase::WaitCall:
        if (m_connexion == nullptr) {
            Open();
        } else if (closed) {
            // The line went before the handler asked for the message.
            Fail(TStatus::NoConnexion);
        } else {
            StepIn(1);
        }
        return;
    case TActionPhase::WaitRetry:
        Open();
        return;
    // The socket has asked for the message. While the connection is open the action looks again
    // each second; once it has closed without an acknowledgement, m_eventId decides between
    // success and NoConnexion.
    case TActionPhase::Init:
        if (!closed) {
            StepIn(1);
        } else if (m_eventId == 0) {
            // The handler found nothing to send for the user: nothing is owed.
            ReleaseConnexion();
            Succeed();
        } else {
            Fail(TStatus::NoConnexion);
        }
        return;
    // The only place where the user's last event advances. With event 42 acknowledged, the user
    // moves on to 42; after a failure the id stays, and the same event is found again by a later
    // call.
    case TActionPhase::Transmitted: {
        ReleaseConnexion();
        Succeed();
        if (auto* user = Target()->As<TNodUser>()) user->AdvanceLastEventId(m_eventId);
        return;
    }
    case TActionPhase::Confirmed:
    case TActionPhase::Failed:
        ReleaseConnexion();
        return;
    }
}

std::string TATActionTAESPA::GetStatusText() const { return TATAction::GetStatusText() + PartsText(); }

// ---------------------------------------------------------------------------------------------------
// The socket

std::string_view EspaStateName(TEspaState state)
{
    switch (state) {
    case TEspaState::Started:
        return "Started";
    case TEspaState::Idle:
        return "Idle";
    case TEspaState::EndOfTransfer:
        return "EndOfTransfer";
    case TEspaState::SendData:
        return "SendData";
    case TEspaState::SelectionSent:
        return "SelectionSent";
    case TEspaState::DataSent:
        return "DataSent";
    }
    return "?";
}

// Looked up by number at each use instead of being kept, because the action can go while the
// connection is still open. Callers must handle nil, which also comes back when the number belongs
// to another kind of action.
TATActionTAESPA* TSocketESPA::Action() const
{
    TNodFolderTelegestion* folder = TelegestionFolder();
    if (folder == nullptr || Params().TeleActionId == 0) return nullptr;
    TATAction* action = folder->FindAction(Params().TeleActionId);
    return dynamic_cast<TATActionTAESPA*>(action);
}

void TSocketESPA::Wait(TEspaState state)
{
    m_state = state;
    m_deadline = Uptime() + kAnswerSeconds;
}

// Sends control bytes as they are, without SOH, ETX or check byte. The trace text is given
// separately because these bytes are not printable.
void TSocketESPA::SendBare(std::string_view bytes, std::string_view trace)
{
    Trace(TTraceKind::Sent, trace);
    TBuffer buffer;
    buffer.AddStr(bytes);
    (void)Handler()->Send(buffer);
}

void TSocketESPA::SendRecord()
{
    auto* handler = static_cast<TMessagerieESPA*>(Handler());
    // Built from m_message at each sending, so a repeat after a failure carries the same record.
    const std::string record = EspaCallRecord(m_message);
    Trace(TTraceKind::Sent, FramedText(record, {}));
    handler->SendFrame(record);
}

// Counts a refusal or a silence. Below the limit only the failed step is repeated: an unanswered
// record is sent again without a new selection, an unanswered selection starts again from Idle. At
// the limit the action fails, and `nak` chooses the status: ErrorParam for a refusal, TimeOut for
// silence, which StartPhase may retry. After silence an EOT is still sent before the socket
// returns to Idle.
void TSocketESPA::Failure(bool nak)
{
    const TEspaState from = m_state;
    ++m_failures;
    if (m_failures < kAttemptLimit) {
        if (from == TEspaState::DataSent)
            m_state = TEspaState::SendData;
        else
            m_state = TEspaState::Idle;
        return;
    }
    m_failures = 0;
    m_state = nak ? TEspaState::Idle : TEspaState::EndOfTransfer;
    if (TATActionTAESPA* action = Action()) {
        action->SetPart(0, kPartFailed);
        action->Fail(nak ? TStatus::ErrorParam : TStatus::TimeOut);
    }
}

void TSocketESPA::OnUnit(const TEspaUnit& unit)
{
    // Answers count only after something was sent; a late or unasked one is traced without effect.
    const bool waiting = m_state == TEspaState::SelectionSent || m_state == TEspaState::DataSent;
    if (unit.kind == TEspaUnit::TKind::Control && EspaIsNak(unit.bytes)) {
        const std::string_view reason = EspaNakReason(unit.bytes);
        Trace(TTraceKind::Received, reason.empty() ? std::string("<Nak>") : "<Nak> " + std::string(reason));
        if (waiting) Failure(true);
        return;
    }
    const bool ack
        = unit.kind == TEspaUnit::TKind::Control && !unit.bytes.empty() && unit.bytes.back() == EspaByte::ACK;
    if (ack) {
        Trace(TTraceKind::Received, "<Ack>");
        if (m_state == TEspaState::SelectionSent) {
            // The failure count is not reset here, so failed selections and failed records of one
            // page share the same limit.
            m_state = TEspaState::SendData;
        } else if (m_state == TEspaState::DataSent) {
            m_failures = 0;
            m_state = TEspaState::EndOfTransfer;
            // The action learns of the success here, while the EOT goes out at the next tick. By
            // the time the socket is idle again the action has left Init, and MessageText ends the
            // exchange.
            if (TATActionTAESPA* action = Action()) action->MarkTransmitted();
        }
        return;
    }
    // Another kind of unit, such as a record or an ENQ, clears the failure count but leaves the
    // state and the deadline alone.
    m_failures = 0;
}

void TSocketESPA::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        m_state = TEspaState::Started;
        m_failures = 0;
        m_deadline = Uptime();
        return;
    case TTeleEvent::Closing:
        m_message.clear();
        return;
    case TTeleEvent::Tick:
        break;
    }
    switch (m_state) {
    case TEspaState::Started:
        m_state = TEspaState::Idle;
        return;
    case TEspaState::Idle: {
        TATActionTAESPA* action = Action();
        // Asked anew on each pass through Idle. This is also the normal way out: after a page is
        // done or has failed the text is empty, and the connection is closed once the output has
        // drained.
        m_message = action != nullptr ? action->MessageText() : std::string();
        auto* handler = static_cast<TMessagerieESPA*>(Handler());
        if (m_message.empty() && handler->OutputEmpty()) {
            handler->Close(TStatus::End);
            return;
        }
        SendBare(kEspaSelection, "1<ENQ>2<ENQ>");
        if (action != nullptr) action->SetPart(0, kPartRunning);
        Wait(TEspaState::SelectionSent);
        return;
    }
    case TEspaState::SelectionSent:
    case TEspaState::DataSent:
        // Silence is judged on ticks only. Failure sets the state for a repeat, and the repeat
        // itself leaves at the following tick.
        if (Uptime() > m_deadline) {
            Trace(TTraceKind::Error, "Time-Out");
            Failure(false);
        }
        return;
    case TEspaState::SendData:
        SendRecord();
        Wait(TEspaState::DataSent);
        return;
    case TEspaState::EndOfTransfer:
        // Set before sending; the next tick then runs Idle, which finds no further message for
        // this action and closes.
        m_state = TEspaState::Idle;
        SendBare(std::string_view(&EspaByte::EOT, 1), "<Eot>");
        return;
    }
}

// ---------------------------------------------------------------------------------------------------
// The handler

void TMessagerieESPA::SendFrame(std::string_view record)
{
    // The record gets its framing here, and only when no earlier output is waiting; otherwise the
    // call just continues sending that output.
    if (m_output.empty()) m_output = EspaFrame(record);
    FlushOutput();
}

TStatus TMessagerieESPA::Receive(TBuffer& buffer)
{
    const std::string_view bytes = buffer.View();
    auto* socket = dynamic_cast<TSocketESPA*>(FirstSocket());
    // At most 80 bytes are traced, which makes 239 characters of hex. This must come before
    // buffer.Clear, since `bytes` is a view into the buffer.
    if (socket != nullptr) socket->Trace(TTraceKind::Received, "Mess:" + HexBytes(bytes.substr(0, 80)));
    m_input.append(bytes);
    buffer.Clear();
    // A paging system that never ends a unit keeps only the newest bytes.
    if (m_input.size() > kInputMax) m_input.erase(0, m_input.size() - kInputMax);
    // Without a socket the bytes stay in m_input, bounded by the cut above, and are split once a
    // socket exists.
    if (socket == nullptr) return TStatus::Ok;
    socket->DelayAnswer(2);
    while (auto unit = EspaNextUnit(m_input)) {
        socket->OnUnit(*unit);
        // A unit may end the conversation; the units behind it are then left in the input and not
        // passed to a closed socket.
        if (socket->IsClosed()) break;
    }
    return TStatus::Ok;
}

// Ties the protocol number to this handler and socket; the socket's casts of its handler to
// TMessagerieESPA depend on that pairing.
bool RegisterEspaProtocol(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolESPA, TMessagerieESPA, TSocketESPA>::Instance());
}

void RegisterTeleEspaClasses(TNodClassRegistry& registry) { registry.Register(TNodAgentTAESPA::StaticClass()); }
