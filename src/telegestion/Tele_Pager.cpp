// The SMS tele-alarm and the DTMF pager: their agents, messages, records and the actions' endings.

#include "telegestion/Tele_Pager.h"

#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "line/Net_U.h"
#include "resources/Ress.h"
#include "telegestion/TeleAlarmMail.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"

namespace {

// Sends alarms to users as an SMS through a modem or as digits keyed to a DTMF pager. An agent
// turns a journal event into a message and creates an action that carries it. The SMS action steps
// itself: it finds a modem, hands over the record, then polls for a verdict until a deadline. The
// pager action packs its message into the dial string, so the call itself delivers it. On success
// both move the user's last event number forward. The SMS action watches its modem and its user
// argument, since either may disappear while it waits.
constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::int32_t kTextFormat = 3110301; // "Format"
constexpr std::int32_t kTextCore = 3111301; // "Core of the message"
constexpr std::int32_t kTextExample = 3524601; // "Example of result"
constexpr std::int32_t kTextSmsCaption = 3525201; // "Media Type -> GSM-SMS"
constexpr std::int32_t kTextSmsFormat = 3525401; // "SMS Format"
constexpr std::int32_t kTextSendSmsTo = 3525601; // "send SMS to"
constexpr std::int32_t kTextDtmfCaption = 3525801; // "Media Type -> DTMF Pager"
constexpr std::int32_t kTextTelephone = 47305; // "Telephone number"
constexpr std::int32_t kTextPagerIdentity = 63073; // "Identity"
constexpr std::int32_t kTextMode = 3526001; // "Mode"
constexpr std::int32_t kTextWaitTone = 3526201; // "Attente Tonalité d'invitation"
constexpr std::int32_t kTextWaitFixed = 3526401; // "Attente fixe (S8)"
constexpr std::int32_t kTextCode = 3526601; // "Code"
constexpr std::int32_t kTextPagerMail = 3526801; // "Mail"

// Results put on the user's argument by Prepare: this one while the message waits to be sent, the
// next one when there is no number to send to.
constexpr std::uint8_t kArgWait = 2;
constexpr std::uint8_t kArgParam = 8;
constexpr std::size_t kPagerNumberMax = 20;
constexpr std::size_t kPagerIdentityMax = 10;
constexpr std::size_t kPagerCodeMax = 15;
constexpr std::size_t kPagerMessageMax = 16;
// The longest dial string is "T", 20 characters of number, "&,", 16 of message and "#;", 41 in
// all. Raising a limit above must keep the sum within 47, or the cut would take off the closing
// ";".
constexpr std::size_t kDialMax = 47;
// The pager's call: no data conversation, the dial string returns to command state (a voice call).
constexpr std::uint8_t kPagerOption = 13;
constexpr std::uint8_t kVoiceCall = 3;

// The sixteen DTMF keys: ten digits, star, hash and the letters A to D in upper case.
bool KeypadCharacter(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D'); }

// Drops the characters that the test refuses and stops once max have been kept. The limit counts
// kept characters, so refused ones don't use up room.
std::string Keep(std::string_view text, std::size_t max, bool (*keep)(char))
{
    std::string kept;
    for (char c : text) {
        if (kept.size() >= max) break;
        if (keep(c)) kept += c;
    }
    return kept;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// SMS

int SmsVerdictResult(TSendState state)
{
    // Turns a modem's send state into an action result: -1 while still under way, 0 for sent,
    // otherwise a status code. The top bit is masked off first, so 0x83 is read as 3 and counts as
    // sent.
    switch (static_cast<std::uint8_t>(static_cast<std::uint8_t>(state) & 0x7F)) {
    case 1:
    case 2:
        return -1;
    case 3:
        return 0;
    case 4:
        return StatusCode(TStatus::TimeOut);
    case 6:
        return StatusCode(TStatus::ErrorParam);
    case 7:
        return StatusCode(TStatus::Full);
    // Unlisted states, 0 and 5 among them, end the action as an unknown error instead of leaving
    // it waiting.
    default:
        return StatusCode(TStatus::ErrorUnknown);
    }
}

constinit const TNodPropDecl TNodAgentTeleAlarmSMS::kProps[] = {
    NodProp(TAgentProp::SmsHyperText, "HyperText", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleAlarmSMS::m_hyperText>(),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTeleAlarmSMS, TNodAgentTeleAlarm,
    ClassInfo(1, TNodAgentTeleAlarmSMS::kClassCode, kDefaultIcon, kTextSmsCaption))

void TNodAgentTeleAlarmSMS::StateChanged(TNodCommand kind)
{
    TNodAgentTeleAlarm::StateChanged(kind);
    // The default text is set at creation alone, so other state changes leave a text edited by the
    // user as it is.
    if (kind == TNodCommand::Create) m_hyperText = RtcDefaultTemplate("^R", "^R");
}

// Returns null only when the action can't be created. An alarm that can't be prepared still
// returns its action, already failed with ErrorParam.
TATAction* TNodAgentTeleAlarmSMS::CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event)
{
    auto* action = TATAction::Create<TATActionTeleAlarmSMS>(*this, user);
    if (action == nullptr) return nullptr;
    // The journal test comes first and short-circuits, so without a journal the event's text is
    // not expanded and Prepare is not called.
    if (JrnlContext().journal == nullptr
        || !action->Prepare(&arg, arg.Param(), JrnlEventExpandText(event, m_hyperText), event.Id()))
        action->Fail(TStatus::ErrorParam);
    else
        action->BeginInit();
    return action;
}

void TNodAgentTeleAlarmSMS::WriteMenuLinks(THTMLPage& html)
{
    TNodAgentTeleAlarm::WriteMenuLinks(html);
    html.WriteNodTabIntl(kTextFormat, this, 0, "", kFormatPage);
}

void TNodAgentTeleAlarmSMS::WritePageBody(THTMLPage& html)
{
    // This class draws its format page alone; the other modes go to the base class.
    if (html.PageMode() != kFormatPage) {
        TNodAgentTeleAlarm::WritePageBody(html);
        return;
    }
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(kTextSmsFormat);
    html.WriteNodValueRow(IntlText(kTextCore), 70, {}, ChildById(TAgentProp::SmsHyperText), true, false);
    // Expands the current template with sample data and cuts it to the length an SMS record's text
    // may have, so a template that is too long shows here.
    html.WriteInfoRow(IntlText(kTextExample), JrnlExpandSample(m_hyperText).substr(0, SmsRecord::kTextMax));
    MailWriteTagLegend(html);
    html.TableEnd();
}

TATActionTeleAlarmSMS::TATActionTeleAlarmSMS()
    : m_argWatch([this](TNod& node, TNodReason reason) {
        // The argument can go away before the action does. Dropping the pointer lets the sending
        // go on, and the later result is simply not written anywhere.
        if (reason == TNodReason::Unsubscribed && &node == m_arg) m_arg = nullptr;
    })
    , m_modemWatch([this](TNod& node, TNodReason reason) {
        // The handle was given by this modem and means nothing without it, so it is zeroed rather
        // than released. The next step in the Transmitted phase then finds no modem and ends the
        // action.
        if (reason == TNodReason::Unsubscribed && &node == m_modem) {
            m_modem = nullptr;
            m_handle = 0;
        }
    })
{ }

// The handle goes first, because releasing it needs the modem that TakeModem(nullptr) lets go of.
TATActionTeleAlarmSMS::~TATActionTeleAlarmSMS()
{
    ReleaseHandle();
    TakeModem(nullptr);
    if (m_arg != nullptr) m_arg->Unsubscribe(m_argWatch);
}

bool TATActionTeleAlarmSMS::Prepare(
    TNodPropUserDiffArg* arg, std::string_view number, std::string_view text, std::int32_t eventId)
{
    // The pointer is kept only if the subscription succeeded; an unwatched one could be left
    // dangling. An argument that is already held is not subscribed to again.
    if (arg != nullptr && m_arg == nullptr && arg->Subscribe(m_argWatch)) m_arg = arg;
    m_record = SmsRecord {};
    // Without a number there is nothing to send: the argument is told so, and false makes the
    // caller fail the action.
    if (number.empty()) {
        if (m_arg != nullptr) m_arg->SetResult(kArgParam, {});
        return false;
    }
    m_record.SetNumber(number);
    m_record.SetText(text);
    m_record.time = NowLocal();
    m_record.sendState = TSendState::ToSend;
    m_eventId = eventId;
    if (m_arg != nullptr) m_arg->SetResult(kArgWait, {});
    return true;
}

// The modem must be able to send SMS and, when a filter is given, belong to it; a null filter
// admits any modem.
bool TATActionTeleAlarmSMS::IsModemUsable(TNodNetU& net, TNodSet* filter)
{
    if (!net.CanSendSMS()) return false;
    return filter == nullptr || filter->Contains(&net);
}

// Swaps the watched modem, leaving the old one before subscribing to the new. If the new one
// refuses the subscription m_modem stays null, so a caller must test it afterwards.
void TATActionTeleAlarmSMS::TakeModem(TNodNetU* net)
{
    if (m_modem == net) return;
    if (m_modem != nullptr) m_modem->Unsubscribe(m_modemWatch);
    m_modem = nullptr;
    if (net != nullptr && net->Subscribe(m_modemWatch)) m_modem = net;
}

// May be called repeatedly: handle 0 means none, and the handle is zeroed once it has been given
// back.
void TATActionTeleAlarmSMS::ReleaseHandle()
{
    if (m_handle == 0) return;
    if (m_modem != nullptr) m_modem->ReleaseSMS(m_handle);
    m_handle = 0;
}

void TATActionTeleAlarmSMS::Release()
{
    TATActionTeleModem::Release();
    ReleaseHandle();
}

// Common ending of a send: reports the result to the argument, then fails or succeeds the action,
// and last gives the handle back.
void TATActionTeleAlarmSMS::End(std::uint8_t result)
{
    if (m_arg != nullptr) m_arg->SetResult(result, {});
    if (result != 0) {
        Fail(result);
    } else {
        Succeed();
        // Moved forward on success alone, so a failed SMS doesn't mark its event as received by
        // the user.
        if (auto* user = Target() != nullptr ? Target()->As<TNodUser>() : nullptr) user->AdvanceLastEventId(m_eventId);
    }
    ReleaseHandle();
}

// One pass of the sending, driven by the phase. Init looks for a modem and hands the message over,
// Transmitted polls for the verdict, and an ended action just gives its handle back.
void TATActionTeleAlarmSMS::ActionStep()
{
    switch (Phase()) {
    case TActionPhase::Confirmed:
    case TActionPhase::Failed:
        ReleaseHandle();
        return;
    case TActionPhase::Init: {
        // A retry comes through Init again. The handle of the earlier attempt must go back to its
        // own modem before another one may be taken.
        ReleaseHandle();
        TNodNetU* net = FindModem(TNodNetU::StaticClass());
        if (net == nullptr) {
            // No modem free: looked for again a second later, never at every pass.
            StepIn(1);
            return;
        }
        TakeModem(net);
        // Null here means that the modem refused the subscription; it is not used unwatched.
        if (m_modem == nullptr) {
            End(StatusCode(TStatus::ErrorMemory));
            return;
        }
        m_handle = m_modem->SendSMS(m_record);
        // Handle 0 means that the modem did not accept the message, so there is no verdict to wait
        // for.
        if (m_handle == 0) {
            End(StatusCode(TStatus::ErrorUnknown));
            return;
        }
        MarkTransmitted();
        // Counted in uptime, so a change of the clock neither shortens nor lengthens the wait.
        m_deadline = Uptime() + kSmsVerdictSeconds;
        return;
    }
    case TActionPhase::Transmitted: {
        if (m_modem == nullptr) {
            End(StatusCode(TStatus::ErrorMemory));
            return;
        }
        const int verdict = SmsVerdictResult(m_modem->GetSMSState(m_handle));
        // The verdict is looked at before the deadline, so one that arrives on the last pass still
        // counts. With -1 the action looks again a second later until the deadline is reached.
        if (verdict >= 0)
            End(static_cast<std::uint8_t>(verdict));
        else if (Uptime() >= m_deadline)
            End(StatusCode(TStatus::TimeOut));
        else
            StepIn(1);
        return;
    }
    case TActionPhase::WaitCall:
    case TActionPhase::WaitRetry:
        return;
    }
}

std::string TATActionTeleAlarmSMS::GetStatusText() const
{
    return TATActionTeleModem::GetStatusText() + " " + IntlText(kTextSendSmsTo) + " " + m_record.number + "\r"
        + m_record.text;
}

// ---------------------------------------------------------------------------------------------------
// DTMF pager

std::string PagerNumberFilter(std::string_view text)
{
    // Besides the keys it keeps "," "@" "P" "T" and "W", which are dial modifiers. "0 12-3;W9"
    // becomes "0123W9": the ";" has to go because it would end the dial string before the message.
    return Keep(text, kPagerNumberMax,
        [](char c) { return KeypadCharacter(c) || c == ',' || c == '@' || c == 'P' || c == 'T' || c == 'W'; });
}

std::string PagerIdentityFilter(std::string_view text) { return Keep(text, kPagerIdentityMax, KeypadCharacter); }

std::string PagerTitleCode(std::string_view title)
{
    std::string_view field;
    // Takes what stands between the first two "#", or after the first when there is no second.
    // "Pump #12*3# north" gives "12*3".
    if (const std::size_t first = title.find('#'); first != std::string_view::npos) {
        field = title.substr(first + 1);
        if (const std::size_t second = field.find('#'); second != std::string_view::npos)
            field = field.substr(0, second);
    }
    // Only what a keypad sends reaches the dial string: a "," or ";" of a title would be a dial command.
    std::string code = Keep(field, kPagerCodeMax, [](char c) { return (c >= '0' && c <= '9') || c == '*'; });
    // A title without "#", or with nothing usable after it, gets "000", so the message always has
    // a code field.
    return code.empty() ? std::string("000") : code;
}

std::string PagerMessage(std::string_view identity, std::string_view code, char kindDigit, std::uint8_t format)
{
    // Identity 42, code 000 and kind 3 give "42*000*3", or "420003" in format 2. A full identity
    // of 10 characters with a three-digit code makes exactly 16 with the stars.
    const std::string separator = format == 2 ? "" : "*";
    std::string message = std::string(identity) + separator + std::string(code) + separator + kindDigit;
    return message.substr(0, kPagerMessageMax);
}

std::string PagerDialString(std::string_view number, std::uint8_t format, std::string_view message)
{
    // Number 0123 and message 42*000*3 give "T0123&,42*000*3#;" in format 0 and "T0123,42*000*3#;"
    // in the others. Only format 0 waits for the pager's tone; the others rely on the fixed pause
    // of the comma.
    std::string dial = "T" + std::string(number) + (format == 0 ? "&," : ",") + std::string(message) + "#;";
    return dial.substr(0, kDialMax);
}

constinit const TNodPropDecl TNodAgentRTCPagerDTMF::kProps[] = {
    NodProp(TAgentProp::PagerNumber, "PhoneNumber", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodAgentRTCPagerDTMF::m_number>()
        .Set<&TNodAgentRTCPagerDTMF::WriteNumber>(),
    NodProp(TAgentProp::PagerIdentity, "Identity", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodAgentRTCPagerDTMF::m_identity>()
        .Set<&TNodAgentRTCPagerDTMF::WriteIdentity>(),
    NodProp(TAgentProp::PagerFormat, "Format", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Member<&TNodAgentRTCPagerDTMF::m_format>()
        .Range(0, 2),
};
DORVAN_NOD_CLASS_DEF(TNodAgentRTCPagerDTMF, TNodAgentTeleAlarm,
    ClassInfo(1, TNodAgentRTCPagerDTMF::kClassCode, kDefaultIcon, kTextDtmfCaption))

void TNodAgentRTCPagerDTMF::WriteNumber(const QodValue& value)
{
    // Filtered before the comparison, so an entry that differs only in dropped characters, such as
    // spaces, is not reported as a change.
    const std::string number = PagerNumberFilter(QodValueToText(value));
    if (number == m_number) return;
    m_number = number;
    ChangedById(TAgentProp::PagerNumber);
}

void TNodAgentRTCPagerDTMF::WriteIdentity(const QodValue& value)
{
    const std::string identity = PagerIdentityFilter(QodValueToText(value));
    if (identity == m_identity) return;
    m_identity = identity;
    ChangedById(TAgentProp::PagerIdentity);
}

TATAction* TNodAgentRTCPagerDTMF::CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& /*arg*/, TJrnlEvent& event)
{
    std::string code = "000";
    char kind = '0';
    // Only an event whose source is a resource gives a code and a kind; any other is sent with
    // "000" and "0".
    if (const auto* ress = event.Source() != nullptr ? event.Source()->As<TNodRess>() : nullptr) {
        code = PagerTitleCode(ress->Title());
        // Keeps the last decimal digit so that the kind stays one character: kind 13 is sent as 3.
        kind = static_cast<char>('0' + static_cast<std::uint8_t>(event.Record().Kind) % 10);
    }
    auto* action = TATAction::Create<TATActionRTCPagerDTMF>(*this, user);
    if (action != nullptr) action->SetMessage(PagerMessage(m_identity, code, kind, Format()), event.Id());
    return action;
}

void TNodAgentRTCPagerDTMF::WritePageBody(THTMLPage& html)
{
    TNodAgentTeleAlarm::WritePageBody(html);
    if (html.PageMode() != 0) return;
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TTeleText::Parameters);
    html.WriteNodValueRow(IntlText(kTextTelephone), 20, {}, ChildById(TAgentProp::PagerNumber), true, false);
    html.WriteNodValueRow(IntlText(kTextPagerIdentity), 10, {}, ChildById(TAgentProp::PagerIdentity), true, false);
    const std::string fields = IntlText(kTextFormat) + "=" + IntlText(kTextPagerIdentity);
    const std::string starred = fields + "*" + IntlText(kTextCode) + "*" + IntlText(TTeleText::Status);
    const std::string plain = fields + IntlText(kTextCode) + IntlText(TTeleText::Status);
    // One text per format, in the order of the format numbers. They must agree with PagerMessage,
    // which leaves out the stars for 2, and with PagerDialString, which waits for the tone for 0.
    const std::string texts[] = { IntlText(kTextWaitTone) + ", " + starred, IntlText(kTextWaitFixed) + ", " + starred,
        IntlText(kTextWaitFixed) + ", " + plain };
    std::string list;
    // Builds the option list as number=text entries closed by "|", with "#" in front of the
    // current one. With format 1 it reads 0=...|#1=...|2=...|.
    for (std::uint8_t n = 0; n < 3; ++n)
        list += std::string(n == Format() ? "#" : "") + std::to_string(n) + "=" + texts[n] + "|";
    html.WriteNodOptionSelectRow(IntlText(kTextMode), list, ChildById(TAgentProp::PagerFormat), 0);
    html.TableEnd();
}

void TATActionRTCPagerDTMF::SetMessage(std::string_view message, std::int32_t eventId)
{
    // Cut here as well, so the dial string's length holds whoever supplies the message.
    m_message = std::string(message.substr(0, kPagerMessageMax));
    m_eventId = eventId;
}

void TATActionRTCPagerDTMF::FillParams(ConnParams& params)
{
    // Cleared first, so that without a pager agent or a phone number the caller gets empty
    // parameters and not those of an earlier call.
    params = ConnParams {};
    const auto* agent = Agent() != nullptr ? Agent()->As<TNodAgentRTCPagerDTMF>() : nullptr;
    if (agent == nullptr || agent->PhoneNumber().empty()) return;
    params = ConnParamsInit(
        kModemNetClassCode, 0, StationText(*Agent(), kStationIdentity), TCnxKind::None, kPagerOption, {}, {}, {});
    params.SetDialNumber(PagerDialString(agent->PhoneNumber(), agent->Format(), m_message));
    params.IPMarker = kVoiceCall;
    // Ties the call to this action by its number.
    params.TeleActionId = Number();
}

void TATActionRTCPagerDTMF::StartPhase()
{
    TATActionTeleAlarmData::StartPhase();
    // The message travels in a modem's dial string, so the call is limited to modem lines before
    // one is chosen.
    if (Phase() == TActionPhase::WaitCall) SetNetClass(TNodNetModemEmbedded::StaticClass());
    // Retried only if the failure is of a kind worth repeating and the action still has attempts
    // left; otherwise it stays failed.
    if (Phase() == TActionPhase::Failed && RtcFailureRetried(Result()) && CanRetry()) Retry();
}

void TATActionRTCPagerDTMF::OnLinkEvent(TLinkEvent kind)
{
    switch (kind) {
    case TLinkEvent::Connected:
        // Nothing is sent on connection, since the digits are already part of the dial string;
        // only the progress is noted.
        SetPart(0, 1);
        return;
    case TLinkEvent::Lost:
    case TLinkEvent::Step:
        // The modem answered the dial string that ends with ";": the digits were keyed and it is back in
        // command state. The pager confirms nothing: the action lets the line go and counts it delivered.
        SetPart(0, 3);
        if (auto* user = Target() != nullptr ? Target()->As<TNodUser>() : nullptr) user->AdvanceLastEventId(m_eventId);
        Succeed();
        return;
    }
}

std::string TATActionRTCPagerDTMF::GetStatusText() const
{
    std::string text = TATActionTeleAlarmData::GetStatusText() + PartsText();
    // The message is shown once a call has begun; while the call is idle the base text stands
    // alone.
    if (CallState() != TCallState::Idle) text += " " + IntlText(kTextPagerMail) + ":" + m_message;
    return text;
}

// Must run before the registry is asked for these classes: the folder page takes both its list of
// agent classes and the class for a posted code from there.
void RegisterTelePagerClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodAgentTeleAlarmSMS::StaticClass());
    registry.Register(TNodAgentRTCPagerDTMF::StaticClass());
}
