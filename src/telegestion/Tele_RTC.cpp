// The switched-line tele-alarm: the calling agents, their actions' records, retries and endings, and pages.

#include "telegestion/Tele_RTC.h"

#include "comm/Net_Protocol.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLBuffer.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "telegestion/TeleAlarmMail.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "web/Srv_User.h"

namespace {

// Delivers alarms by calling out on a switched line. An agent node holds the number, protocol and
// message template, and makes one action per alarm event; FillParams turns the agent's settings
// into the connection record for the dial. From then on the mark in part 0 links this action with
// the protocol handler: it is set to "to do" on connection, and OnLinkEvent decides the ending
// from it. StartPhase turns a retryable failure into another call, and for the PC action the index
// of the current number is carried from one attempt to the next.
constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::int32_t kTextTelephone = 47305; // "Telephone number"
constexpr std::int32_t kTextProtocol = 49225; // "Protocol"
constexpr std::int32_t kTextFormat = 3110301; // "Format"
constexpr std::int32_t kTextCore = 3111301; // "Core of the message"
constexpr std::int32_t kTextQuiet = 3523001; // "Waiting time without exchanges"
constexpr std::int32_t kTextBackup[] = { 3523201, 3523401, 3523601 }; // "1rst backup number" ...
constexpr std::int32_t kTextPcCaption = 3523801; // "Media Type -> To Computer"
constexpr std::int32_t kTextTorvelCaption = 3524001; // "Media Type -> To Torvel"
constexpr std::int32_t kTextMessageFormat = 3524401; // "Message Format"
constexpr std::int32_t kTextExample = 3524601; // "Example of result"

// The connection mode and option byte of a switched-line alarm call.
constexpr std::uint8_t kRtcOption = 2;
// The marks of part 0.
constexpr std::uint8_t kPartToDo = 1;
// The action itself sets only the mark above; this one and the next two are read in OnLinkEvent to
// learn how far the exchange has come.
constexpr std::uint8_t kPartRunning = 2;
constexpr std::uint8_t kPartDone = 3;
constexpr std::uint8_t kPartFailed = 4;

// Serves both as the list of values WriteProtocol accepts and as the choices on the page, in this
// order, so the two cannot drift apart.
constexpr std::uint8_t kPcProtocols[] = { 0, 2, 14, 29 };

} // namespace

// Works one character at a time and drops what it does not know, so separators vanish: "01 45-w12"
// gives "0145W12". A text with nothing dialable gives an empty string, which the PC action treats
// as no number.
std::string DialCharacters(std::string_view text)
{
    std::string dial;
    for (char c : text) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        const bool digit = c >= '0' && c <= '9';
        // Tests the character as typed, not its upper-case form: "12A" stays whole while "12a"
        // becomes "12". Only the modifiers below accept lower case.
        const bool tone = c == '*' || c == '#' || c == '+' || (c >= 'A' && c <= 'D');
        const bool modifier
            = upper == ',' || upper == 'W' || upper == 'P' || upper == 'T' || upper == '!' || upper == '@';
        if (digit || tone)
            dial += c;
        else if (modifier)
            dial += upper;
    }
    return dial;
}

// Refused is left out on purpose of the list: the far side was reached and turned the delivery
// down, so StartPhase does not dial again.
bool RtcFailureRetried(std::uint8_t result)
{
    return result == StatusCode(TStatus::Busy) || result == StatusCode(TStatus::NoConnexion)
        || result == StatusCode(TStatus::TimeOut) || result == StatusCode(TStatus::NoDialTone);
}

std::string RtcDefaultTemplate(std::string_view separator, std::string_view lead)
{
    // With a space for both arguments the result is "^2 <<^8>> Ress: ^4 Status: ^5", where
    // "Status" is the word in the language current at the time of the call. An agent that stores
    // the result keeps that word after a language change.
    return "^2" + std::string(lead) + "<<^8>>" + std::string(separator) + "Ress: ^4" + std::string(separator)
        + IntlText(TTeleText::Status) + ": ^5";
}

// ---------------------------------------------------------------------------------------------------
// The calling agent

constinit const TNodPropDecl TNodAgentTARTC::kProps[] = {
    NodProp(TAgentProp::PhoneNumber, "PhoneNumber", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTARTC::m_phoneNumber>()
        .Cut(TNodAgentTARTC::kPhoneNumberMax),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTARTC, TNodAgentTeleAlarm, ClassInfoDefault(1, 0))

TATAction* TNodAgentTARTC::CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& /*arg*/, TJrnlEvent& /*event*/)
{
    return TATAction::Create<TATActionTeleAlarmRTC>(*this, user);
}

// The set holds just the protocol selected now, so it changes as soon as SetProtocol does.
TProtocolSet TNodAgentTARTC::GetActionKinds() const { return TProtocolSet { m_protocol }; }

void TNodAgentTARTC::WritePageBody(THTMLPage& html)
{
    TNodAgentTeleAlarm::WritePageBody(html);
    if (html.PageMode() != 0) return;
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TTeleText::Parameters);
    // Virtual call inside the open table: a derived agent's extra rows land in the same section.
    WriteParameterRows(html);
    html.TableEnd();
}

void TNodAgentTARTC::WriteParameterRows(THTMLPage& html)
{
    html.WriteNodValueRow(IntlText(kTextQuiet), 10, {}, ChildById(TAgentProp::DelayWDExch), true, false);
    html.WriteNodValueRow(IntlText(kTextTelephone), 20, {}, ChildById(TAgentProp::PhoneNumber), true, false);
}

// ---------------------------------------------------------------------------------------------------
// The calling action

TNodAgentTARTC* TATActionTeleAlarmRTC::RtcAgent() const
{
    return Agent() != nullptr ? Agent()->As<TNodAgentTARTC>() : nullptr;
}

void TATActionTeleAlarmRTC::FillBaseParams(ConnParams& params)
{
    TNodAgentTARTC* agent = RtcAgent();
    // Cleared before the agent is tested, so without an agent the caller gets a default record and
    // not leftovers of an earlier call.
    params = ConnParams {};
    if (agent == nullptr) return;
    // The station serves on the line it dialled: the PC (or the centre) asks, the station answers.
    params = ConnParamsInit(kModemNetClassCode, agent->Protocol(), StationText(*agent, kStationIdentity),
        TCnxKind::MonoServer, kRtcOption, {}, {}, {});
    // A direct data conversation on the modem line.
    params.IPMarker = 0;
}

void TATActionTeleAlarmRTC::FillParams(ConnParams& params)
{
    // Must come first: it replaces the whole record and would wipe a number or action id set
    // before it.
    FillBaseParams(params);
    if (TNodAgentTARTC* agent = RtcAgent()) params.SetDialNumber(DialCharacters(agent->PhoneNumber()));
    // The action's own number, not a telephone number; the handler uses it to find the action
    // whose part 0 it marks.
    params.TeleActionId = Number();
}

void TATActionTeleAlarmRTC::StartPhase()
{
    // The base runs the phase first, since the phase and result tested below are its outcome.
    TATActionTeleAlarmData::StartPhase();
    if (Phase() == TActionPhase::Failed && RtcFailureRetried(Result()) && CanRetry()) {
        // Advances before the retry so that the next FillParams starts from the following number.
        // An action with a single number does nothing here and dials the same one again.
        NextNumber();
        Retry();
    }
}

void TATActionTeleAlarmRTC::OnLinkEvent(TLinkEvent kind)
{
    const std::uint8_t part = Part(0);
    switch (kind) {
    case TLinkEvent::Connected:
        // Each connection starts from a fresh mark, whatever an earlier attempt left in part 0.
        SetPart(0, kPartToDo);
        return;
    case TLinkEvent::Step:
        if (part == kPartDone) {
            // A finished delivery does not end the call at once: the line is kept until the
            // exchange has been quiet long enough, which leaves room for further traffic.
            if (ExchangeWatchdogExpired()) Succeed();
        } else if (part == kPartFailed) {
            Fail(TStatus::Refused);
        } else if (part != kPartToDo && part != kPartRunning) {
            // A mark outside 1 to 4, such as 0, is an error. "To do" and "running" fall through
            // with no effect, so the call simply goes on.
            Fail(TStatus::ErrorUnknown);
        }
        return;
    case TLinkEvent::Lost:
        // Once the delivery is done, a dropped line is a normal ending and the quiet time no
        // longer matters. Before that, the loss gives NoConnexion, one of the results that
        // RtcFailureRetried accepts.
        if (part == kPartDone)
            Succeed();
        else if (part == kPartFailed)
            Fail(TStatus::Refused);
        else if (part == kPartToDo || part == kPartRunning)
            Fail(TStatus::NoConnexion);
        else
            Fail(TStatus::ErrorUnknown);
        return;
    }
}

std::string TATActionTeleAlarmRTC::GetStatusText() const
{
    return TATActionTeleAlarmData::GetStatusText() + PartsText();
}

// ---------------------------------------------------------------------------------------------------
// The message agents' template

constinit const TNodPropDecl TNodATARTCMess::kProps[] = {
    NodProp(TAgentProp::RtcHyperText, "HyperText", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodATARTCMess::m_hyperText>(),
};
DORVAN_NOD_CLASS_DEF(TNodATARTCMess, TNodAgentTARTC, ClassInfoDefault(1, 0))

void TNodATARTCMess::StateChanged(TNodCommand kind)
{
    TNodAgentTARTC::StateChanged(kind);
    // Only on creation; for the other commands the template is left as it stands, so a text edited
    // by the user is not overwritten.
    if (kind == TNodCommand::Create) m_hyperText = RtcDefaultTemplate(" ", " ");
}

void TNodATARTCMess::WriteMenuLinks(THTMLPage& html)
{
    TNodAgentTARTC::WriteMenuLinks(html);
    html.WriteNodTabIntl(kTextFormat, this, 0, "", kFormatPage);
}

void TNodATARTCMess::WritePageBody(THTMLPage& html)
{
    if (html.PageMode() != kFormatPage) {
        TNodAgentTARTC::WritePageBody(html);
        return;
    }
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(kTextMessageFormat);
    html.WriteNodValueRow(IntlText(kTextCore), 70, {}, ChildById(TAgentProp::RtcHyperText), true, false);
    html.WriteInfoRow(IntlText(kTextExample), JrnlExpandSample(m_hyperText));
    MailWriteTagLegend(html);
    html.TableEnd();
}

// ---------------------------------------------------------------------------------------------------
// The supervision PC

constinit const TNodPropDecl TNodATARTCPC::kProps[] = {
    NodProp(TAgentProp::PhoneNumberAlt1, "PhoneNumberAlt1", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodATARTCPC::m_alt1>()
        .Cut(TNodAgentTARTC::kPhoneNumberMax),
    NodProp(TAgentProp::PhoneNumberAlt2, "PhoneNumberAlt2", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodATARTCPC::m_alt2>()
        .Cut(TNodAgentTARTC::kPhoneNumberMax),
    NodProp(TAgentProp::PhoneNumberAlt3, "PhoneNumberAlt3", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodATARTCPC::m_alt3>()
        .Cut(TNodAgentTARTC::kPhoneNumberMax),
    NodProp(TAgentProp::PcProtocol, "Protocol", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Get<&TNodATARTCPC::ProtocolValue>()
        .Set<&TNodATARTCPC::WriteProtocol>(),
};
DORVAN_NOD_CLASS_DEF(TNodATARTCPC, TNodAgentTARTC, ClassInfo(1, TNodATARTCPC::kClassCode, kDefaultIcon, kTextPcCaption))
DORVAN_NOD_CLASS_DEF(
    TNodATARTCTorvel, TNodATARTCPC, ClassInfo(1, TNodATARTCTorvel::kClassCode, kDefaultIcon, kTextTorvelCaption))

const std::string& TNodATARTCPC::Number(int index) const
{
    // Any index outside 1 to 3, not just 0, yields the main number.
    switch (index) {
    case 1:
        return m_alt1;
    case 2:
        return m_alt2;
    case 3:
        return m_alt3;
    default:
        return PhoneNumber();
    }
}

bool TNodATARTCPC::ProtocolAllowed(std::int32_t protocol)
{
    for (std::uint8_t allowed : kPcProtocols)
        if (protocol == allowed) return true;
    return false;
}

void TNodATARTCPC::WriteProtocol(const QodValue& value)
{
    const std::int32_t asked = QodGetLong(value);
    // The check is made on the full 32-bit value before narrowing: 258 would become 2 as a byte
    // and pass for an allowed protocol, whereas here it is stored as 0.
    const auto protocol = static_cast<std::uint8_t>(ProtocolAllowed(asked) ? asked : 0);
    // Writing the value already held raises no change notice.
    if (protocol == Protocol()) return;
    SetProtocol(protocol);
    ChangedById(TAgentProp::PcProtocol);
}

TATAction* TNodATARTCPC::CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& /*arg*/, TJrnlEvent& /*event*/)
{
    return TATAction::Create<TATActionTeleAlarmRTCPC>(*this, user);
}

TATAction* TNodATARTCTorvel::CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& /*arg*/, TJrnlEvent& /*event*/)
{
    return TATAction::Create<TATActionTeleAlarmRTCTorvel>(*this, user);
}

void TNodATARTCPC::WriteParameterRows(THTMLPage& html)
{
    TNodAgentTARTC::WriteParameterRows(html);
    // Relies on the three backup properties having consecutive ids (14, 15, 16) and on the
    // captions being in the same order.
    for (int i = 0; i < 3; ++i)
        html.WriteNodValueRow(
            IntlText(kTextBackup[i]), 20, {}, ChildById(TAgentProp::PhoneNumberAlt1 + i), true, false);
    std::string list;
    for (std::uint8_t protocol : kPcProtocols) {
        // "#" marks the current choice. With protocol 14 stored, the list reads
        // "0=---|2=...|#14=...|29=...|", each entry closed by its own bar.
        if (protocol == Protocol()) list += "#";
        list += std::to_string(protocol) + "=" + (protocol == 0 ? std::string("---") : NetProtocolName(protocol)) + "|";
    }
    html.WriteNodOptionSelectRow(IntlText(kTextProtocol), list, ChildById(TAgentProp::PcProtocol), 0);
}

void TATActionTeleAlarmRTCPC::FillParams(ConnParams& params)
{
    // Starts from the base record, not from the parent's FillParams, because the number depends on
    // the index and not always on the main one.
    FillBaseParams(params);
    params.TeleActionId = Number();
    const auto* agent = Agent() != nullptr ? Agent()->As<TNodATARTCPC>() : nullptr;
    if (agent == nullptr) return;
    // Tries each of the four numbers once, wrapping after 3. From index 1 with the first two
    // backups empty, it reaches 3 and dials the third backup.
    for (int n = 0; n < 4; ++n) {
        const int index = (m_numberIndex + n) % 4;
        const std::string number = DialCharacters(agent->Number(index));
        if (number.empty()) continue;
        // Keeps the index really dialled, so NextNumber steps past it. If 1 were kept in the case
        // above, the next attempt would start at 2 and dial the third backup again instead of
        // returning to the main number.
        m_numberIndex = static_cast<std::uint8_t>(index);
        params.SetDialNumber(number);
        return;
    }
    m_numberIndex = 0;
}

TATActionTeleAlarmRTCRouting::TATActionTeleAlarmRTCRouting(std::string_view sitePath)
    : m_sitePath(NodText::Cut(sitePath, kSitePathMax))
{ }

TNodRessIESiteTele* TATActionTeleAlarmRTCRouting::Site() const
{
    TNod* agent = Agent();
    // Looked up anew on each call instead of keeping a pointer, so a site that is removed or
    // renamed is simply not found. A path leading to another kind of node also gives nil.
    TNod* found = agent != nullptr && !m_sitePath.empty() ? agent->FindPath(m_sitePath) : nullptr;
    return found != nullptr ? found->As<TNodRessIESiteTele>() : nullptr;
}

bool TATActionTeleAlarmRTCRouting::Carries(const TNod* node) const
{
    const TNod* site = Site();
    if (site == nullptr) return false;
    // Climbs from the node itself to the root, so the site counts as its own content; a null node
    // gives false.
    for (; node != nullptr; node = node->Parent())
        if (node == site) return true;
    return false;
}

std::string TATActionTeleAlarmRTCRouting::GetTargetText() const
{
    const TNodRessIESiteTele* site = Site();
    return site != nullptr ? site->Identity() : TATActionTeleAlarmRTCPC::GetTargetText();
}

void RegisterTeleRtcClasses(TNodClassRegistry& registry)
{
    // Only the two concrete agents are registered; their base classes are not offered as kinds of
    // their own here.
    registry.Register(TNodATARTCPC::StaticClass());
    registry.Register(TNodATARTCTorvel::StaticClass());
}
