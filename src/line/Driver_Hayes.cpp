/*
 * Drives a modem with AT commands through one state machine: reset, initialisation, idle polling,
 * calls, and sending and reading SMS. Bytes come in through ReceiveBytes, which cuts them into
 * lines and runs Step for each; Step lets HandleAnswer move the state, then TimedStep sends the
 * next command or acts on a deadline. As a rule S_ states send and W_ states wait for an answer.
 * The machine's methods share m_state, m_step, the deadline and m_previous, the line before the
 * current one, which carries the data that a final "OK" confirms. Outside callers leave a number
 * or an SMS record, and WatchDogStep takes it up once the modem is idle.
 */
#include "line/Driver_Hayes.h"

#include "comm/Net.h"
#include "comm/NodSecret.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "line/Driver_SmsPdu.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::size_t kNoteMax = 63;
// SecretForReader shows this text and KeepsSecret recognises it when it comes back, so both must
// use the same one.
constexpr std::string_view kSecretMask = "********";
constexpr std::size_t kAnswerMax = 255;
constexpr int kSmsIndexMax = 1000; // a SIM or a modem store holds far fewer; a larger capacity is not believed

constexpr TStatus kPhaseNoConnexion = TStatus::NoConnexion;
constexpr TStatus kPhaseTimeOut = TStatus::TimeOut;
constexpr TStatus kPhasePinError = TStatus::PinError;

// SMS transmit states.
constexpr TSendState kSmsNone = TSendState::None;
constexpr TSendState kSmsWaiting = TSendState::ToSend;
constexpr TSendState kSmsSending = TSendState::Sending;
constexpr TSendState kSmsSent = TSendState::Sent;
// Also what GetSMSState returns for a handle it does not know.
constexpr TSendState kSmsFailed = TSendState::TimeOut;
// Set when a message has no number, or when the modem has refused it once more than the retries
// allow.
constexpr TSendState kSmsGivenUp = TSendState::Parameters;

// The escape of the TETRA terminals: a carriage return, an LCP frame of code 5 (terminate) with its
// FCS, a carriage return, then "+++".
constexpr std::array<std::uint8_t, 14> kTetraEscape { 0x0D, 0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x05, 0x3C, 0x78, 0x7E, 0x0D,
    0x2B, 0x2B, 0x2B };

// Indexed by the numeric value of THayesState, so the names must stay in the order of the
// enumeration. PhaseText relies on the same numbers.
constexpr std::array<std::string_view, 33> kStateNames { "Nil", "Raz", "RazH0", "RazH1", "RazS0", "RazS1", "RazS2",
    "RazS3", "RazS4", "RazEnd", "Init", "S_Init", "W_Init", "S_InitGSM", "W_InitGSM", "S_WatchDog", "W_WatchDog",
    "W_Dial", "W_CallIn", "Connected", "Cnx_DTMF", "S_CMGF", "W_CMGF", "S_TxHSMS", "W_TxHSMS", "S_TxSMS", "W_TxSMS",
    "S_RxSMS", "W_RxHSMS", "W_RxSMS", "W_RxAckSMS", "S_KSMS", "W_KSMS" };

// Texts of the phase groups.
constexpr int kTextModemReset = 80091;
constexpr int kTextModemInit = 80171;
constexpr int kTextGsmInit = 80281;
constexpr int kTextSleep = 80411;
constexpr int kTextCall = 80451;
constexpr int kTextAnswers = 80501;
constexpr int kTextConnected = 80561;
constexpr int kTextConnectedDtmf = 80621;
constexpr int kTextSmsTx = 80711;
constexpr int kTextSmsRx = 80781;
constexpr int kTextSmsPurge = 80861;

// The kind table: which steps of the initialisation each kind sends.
bool IsGsm(std::uint8_t kind) { return kind == 1 || kind == 3 || kind == 5; }

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Field n (0 first) of a text split at a separator; empty when absent.
std::string Field(std::string_view text, char separator, int n)
{
    // Drops one field and its separator per turn. With "S0=1|S2=043", field 0 is "S0=1", field 1
    // is "S2=043" and field 2 is empty.
    for (int i = 0; i < n; ++i) {
        std::size_t at = text.find(separator);
        if (at == std::string_view::npos) return {};
        text.remove_prefix(at + 1);
    }
    return std::string(text.substr(0, text.find(separator)));
}

int Number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '"')) text.remove_prefix(1);
    int value = 0;
    // from_chars does not skip blanks, hence the trimming above. It stops at the first character
    // that is no digit, so "20,3" gives 20; a text without a number or a value too large for an
    // int gives 0.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

// What follows the ":" of an information answer.
std::string_view AfterColon(std::string_view line)
{
    std::size_t at = line.find(':');
    return at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
}

// One row of the classification table. A row without the prefix flag must match the whole line,
// apart from the two exceptions that HayesClassify makes for CONNECT and DELAYED.
struct TKeyword {
    THayesAnswer code;
    std::string_view text;
    bool prefix; // an information answer: the line begins with it
};

// In the order of the classification: the first that fits gives the code.
constexpr std::array<TKeyword, 25> kKeywords { {
    { THayesAnswer::Ok, "OK", false },
    { THayesAnswer::Ring, "RING", false },
    { THayesAnswer::Connect, "CONNECT", false },
    { THayesAnswer::Cme, "+CME", true },
    { THayesAnswer::Cms, "+CMS", true },
    { THayesAnswer::Error, "ERROR", false },
    { THayesAnswer::NoCarrier, "NO CARRIER", false },
    { THayesAnswer::NoDialtone, "NO DIALTONE", false },
    { THayesAnswer::Busy, "BUSY", false },
    { THayesAnswer::NoAnswer, "NO ANSWER", false },
    { THayesAnswer::Delayed, "DELAYED", false },
    { THayesAnswer::Blacklisted, "BLACKLISTED", false },
    { THayesAnswer::BlacklistFull, "BLACKLIST FULL", false },
    { THayesAnswer::PinReady, "+CPIN: READY", false },
    { THayesAnswer::PinSim, "+CPIN: SIM", true },
    { THayesAnswer::Cpms, "+CPMS:", true },
    { THayesAnswer::Cmti, "+CMTI:", true },
    { THayesAnswer::Cmgr, "+CMGR:", true },
    { THayesAnswer::Creg, "+CREG:", true },
    { THayesAnswer::Cgreg, "+CGREG:", true },
    { THayesAnswer::Io, "+IO=", true },
    { THayesAnswer::Cgclass, "+CGCLASS", true },
    { THayesAnswer::Csq, "+CSQ:", true },
    { THayesAnswer::Prompt, ">", false },
    { THayesAnswer::Cmgf, "+CMGF:", true },
} };

} // namespace

std::string SecretForReader(const TNod& node, const std::string& secret)
{
    // The mask is for pages only. While the configuration is being saved the real value must go
    // out, or the stars would be stored in its place. An empty secret stays empty, so a page shows
    // that none is set.
    const TNodRoot* root = node.Root();
    const bool saving = root != nullptr && root->SavingConfig();
    if (HTMLCurrent() != nullptr && !saving && !secret.empty()) return std::string(kSecretMask);
    return secret;
}

bool KeepsSecret(std::string_view posted)
{
    // A page posts the mask back when the field was left alone; an empty field posted from a page
    // also means no change. Outside a page, an empty text is a real value and replaces the secret.
    return posted == kSecretMask || (HTMLCurrent() != nullptr && posted.empty());
}

THayesAnswer HayesClassify(std::string_view line)
{
    // Compared in upper case and without outer blanks, so "ok " fits "OK". The leading blank
    // matters: ReceiveBytes ends a line at the ">" of a prompt, and the blank after it opens the
    // next line.
    std::string upper = Upper(line);
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    while (!upper.empty() && upper.front() == ' ') upper.erase(0, 1);
    for (const TKeyword& keyword : kKeywords) {
        if (keyword.prefix) {
            if (upper.starts_with(keyword.text)) return keyword.code;
        } else if (upper == keyword.text) {
            return keyword.code;
        } else if (keyword.code == THayesAnswer::Connect && upper.starts_with("CONNECT ")) {
            return keyword.code; // "CONNECT 9600", "CONNECT 115200/V42"
        } else if (keyword.code == THayesAnswer::Delayed && upper.starts_with("DELAYED ")) {
            return keyword.code;
        }
    }
    // Not an error: the model, the release and the PDU of a message arrive as lines of no known
    // kind. Step keeps them in m_previous until their "OK" comes.
    return THayesAnswer::None;
}

std::string_view HayesStateName(THayesState state)
{
    const auto n = static_cast<std::size_t>(state);
    return n < kStateNames.size() ? kStateNames[n] : std::string_view("?");
}

// Ties the stored settings to their accessors. The setters that can refuse a value do so before
// they change a field, and a setter that stores one reports it with ChangedById.
constinit const TNodPropDecl TNodProtocolHayes::kProps[] = {
    NodProp(kPropInit, "Init", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolHayes::InitValue>()
        .Set<&TNodProtocolHayes::WriteInit>(),
    NodProp(kPropPrefixes, "Prefixes", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolHayes::m_prefixes>()
        .Set<&TNodProtocolHayes::WritePrefixes>(),
    NodProp(kPropGprsEnabled, "GPRSEnabled", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolHayes::GprsEnabledNumber>()
        .Set<&TNodProtocolHayes::WriteGprsEnabled>(),
    NodProp(kPropGprsApn, "GPRSAPN", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolHayes::m_apn>()
        .Set<&TNodProtocolHayes::WriteApn>(),
    NodProp(kPropLogOn, "LogOn", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolHayes::m_logOn>()
        .Set<&TNodProtocolHayes::WriteLogOn>(),
    // The GPRS password: masked while a page is written.
    NodProp(kPropPsw, "PSW", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolHayes::PasswordForReader>()
        .Set<&TNodProtocolHayes::WritePassword>()
        .Secret(),
};
DORVAN_NOD_CLASS_DEF(TNodProtocolHayes, TNodSubProtocol, ClassInfo(1, 515, 98, kTextHayesProtocol))

// ---- the network side ------------------------------------------------------------------------------------

TModemHost* TNodProtocolHayes::Host() const { return dynamic_cast<TModemHost*>(Parent()); }

std::uint8_t TNodProtocolHayes::Kind() const
{
    const TModemHost* host = Host();
    // Without a modem host the kind is 0, which the rest of the code treats as a plain modem, not
    // a GSM one.
    return host != nullptr ? host->ModemKind() : 0;
}

bool TNodProtocolHayes::GsmKind() const { return IsGsm(Kind()); }

// The long form names context 1, the one GsmStep defines with AT+CGDCONT=1. WatchDogStep compares
// the dial number with this text to tell a packet-data call from a telephone call.
std::string TNodProtocolHayes::GprsDialString() const { return Kind() == 6 || Kind() == 7 ? "*99#" : "*99***1#"; }

std::string TNodProtocolHayes::DefaultInit() const
{
    // Commands without their "AT", parted by "|"; InitStep sends them one at a time from step 9
    // on. S0 is the number of rings before the modem answers by itself, and S2=043 sets "+" as the
    // escape character.
    switch (Kind()) {
    case 2:
        return "S0=1|S2=043";
    case 4:
        return "S0=1|&K3";
    case 1:
    case 3:
    case 5:
        return "S0=2";
    default:
        return "S0=1|&K0";
    }
}

// ---- operations ------------------------------------------------------------------------------------------

bool TNodProtocolHayes::CanDial() const
{
    const TModemHost* host = Host();
    // A number is taken only while the modem is idle and no other number waits. It is not dialled
    // here: WatchDogStep finds it in m_dialNumber on its next turn.
    return host != nullptr && host->DialEnabled()
        && (m_state == THayesState::S_WatchDog || m_state == THayesState::W_WatchDog) && m_dialNumber.empty();
}

bool TNodProtocolHayes::SetDialNumber(std::string_view number)
{
    if (!CanDial() || number.empty()) return false;
    std::string dial;
    // The number is cut to kDialMax before the check, and what is kept is the text HayesDialText
    // produced, not the caller's.
    if (!HayesDialText(number.substr(0, kDialMax), dial)) return false;
    m_dialNumber = dial;
    return true;
}

bool TNodProtocolHayes::IsCalling() const
{
    // Connected counts as calling as well as connected, while Cnx_DTMF counts only for
    // IsConnected.
    return m_state == THayesState::W_Dial || m_state == THayesState::W_CallIn || m_state == THayesState::Connected;
}

bool TNodProtocolHayes::IsConnected() const
{
    return m_state == THayesState::Connected || m_state == THayesState::Cnx_DTMF;
}

void TNodProtocolHayes::GetLineState(char& kind, char& result) const
{
    static constexpr std::string_view kResults = ".X..O...XXX!!TX.....";
    switch (m_state) {
    case THayesState::W_Dial:
        kind = 'A';
        break;
    case THayesState::W_CallIn:
        kind = 'R';
        break;
    case THayesState::Connected:
    case THayesState::Cnx_DTMF:
        kind = 'C';
        break;
    default:
        kind = 'V';
        break;
    }
    // Field (line result + 1) of the list, counted from 1.
    const std::size_t at = m_lineResult;
    // A result beyond the list shows as a dot instead of reading past its end.
    result = at < kResults.size() ? kResults[at] : '.';
}

bool TNodProtocolHayes::CanSendSMS() const
{
    // One record serves all sending. It stays taken after the message has gone, until ReleaseSMS
    // or StartInit frees it, so that the caller can still read the outcome.
    return GsmKind() && (m_state == THayesState::S_WatchDog || m_state == THayesState::W_WatchDog)
        && m_txRecord.sendState == kSmsNone && m_txHandle == 0;
}

std::uint32_t TNodProtocolHayes::SendSMS(const SmsRecord& record)
{
    TModemHost* host = Host();
    if (host == nullptr || !CanSendSMS()) return 0;
    // The whole record is copied first and its state set afterwards, so a state left in the
    // caller's record has no effect.
    m_txRecord = record;
    m_txRecord.sendState = kSmsWaiting;
    m_txHandle = host->SmsTxCount() + 1;
    // Handle 0 means "no message", so a count that wraps round to 0 is moved on to 1.
    if (m_txHandle == 0) m_txHandle = 1;
    return m_txHandle;
}

void TNodProtocolHayes::ReleaseSMS(std::uint32_t& handle)
{
    // A stale handle frees nothing, since the record may belong to a later message by now. The
    // caller's handle is zeroed in either case.
    if (handle != 0 && handle == m_txHandle) {
        SmsRecordClear(m_txRecord);
        m_txHandle = 0;
    }
    handle = 0;
}

TSendState TNodProtocolHayes::GetSMSState(std::uint32_t& handle) const
{
    if (handle != 0 && handle == m_txHandle) return m_txRecord.sendState;
    // The record was released, or dropped by StartInit. Zeroing the handle tells the caller to
    // stop asking, and the failed state lets it treat the message as lost.
    handle = 0;
    return kSmsFailed;
}

// ---- line ------------------------------------------------------------------------------------------------

void TNodProtocolHayes::SendRaw(std::string_view bytes)
{
    SendBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void TNodProtocolHayes::Send(std::string_view command)
{
    // HandleOk takes the line before "OK" as the answer's data, so a line left from an earlier
    // command must not survive into this one.
    m_previous.clear();
    // The command is masked for the trace only; SendRaw gets the real text, which can hold the
    // PIN.
    Log(TTraceKind::Sent, NetMaskSecrets("HAYES:" + std::string(command)));
    SendRaw(std::string(command) + "\r");
}

void TNodProtocolHayes::OnReceive(TSerial& port)
{
    std::uint8_t byte = 0;
    std::string bytes;
    while (port.ReadByte(byte) == TStatus::Ok) bytes += static_cast<char>(byte);
    // The port is emptied first and the bytes handled as one block. A line may still be split
    // between two calls, because m_line keeps its beginning.
    ReceiveBytes(bytes);
}

void TNodProtocolHayes::ReceiveBytes(std::string_view bytes)
{
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        bool end = b == '\r';
        // Control characters, the line feed among them, are dropped. From "\r\nOK\r\n" the first
        // return closes an empty line, which is skipped, and the second closes "OK". Characters
        // beyond kLineMax are lost, but the return still ends the line.
        if (b >= 32 && m_line.size() < kLineMax) m_line += c;
        // The SMS prompt "> " has no line end: a ">" that opens a line ends it.
        if (c == '>' && m_line == ">") end = true;
        if (!end) continue;
        std::string text = m_line.substr(0, kAnswerMax);
        m_line.clear();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty()) continue;
        m_answer = text;
        Log(TTraceKind::Received, NetMaskSecrets("HAYES:" + m_answer));
        // While the protocol is not started, lines are traced and then discarded.
        if (Started()) Step();
        m_answer.clear();
    }
}

// ---- the machine -----------------------------------------------------------------------------------------

void TNodProtocolHayes::SetDeadline(std::int32_t seconds) { TimerSet(m_deadline, seconds); }

void TNodProtocolHayes::Enter(THayesState state, std::int32_t seconds)
{
    // The deadline always starts anew with the state. Code that sets m_state directly keeps the
    // running deadline, which several transitions rely on.
    m_state = state;
    SetDeadline(seconds);
}

void TNodProtocolHayes::SetQuality(int strength)
{
    int quality = 0;
    // Strength 1 to 31 becomes a percentage: 10 gives 32, 15 gives 48 and 31 gives 100. Anything
    // else, such as the 99 a modem reports for an unknown level, counts as 0.
    if (strength >= 1 && strength <= 31) quality = std::clamp(static_cast<int>(strength * 3.23), 0, 100);
    m_quality = quality;
    if (TModemHost* host = Host()) host->SetRadioLevel(quality);
}

void TNodProtocolHayes::PinError(std::string_view note)
{
    m_note = std::string(note);
    m_pinUnconfirmed.clear(); // the next switch-on by the operator may try once more
    // TimedStep does nothing in Nil but reset the shown texts, so no further PIN goes out until
    // OnStart runs the machine again.
    m_state = THayesState::Nil;
    m_model = m_release = m_gprsClass = "---";
    SetPhase(kPhasePinError);
}

void TNodProtocolHayes::OnStart()
{
    SetQuality(0);
    m_line.clear();
    m_previous.clear();
    m_answer.clear();
    m_note.clear();
    // The reset begins when the deadline set below has passed: TimedStep then calls ReopenLine and
    // walks through the Raz states.
    m_state = THayesState::Raz;
    SetPhase(kPhaseIdle);
    m_lineResult = 0;
    SetLineConnected(false);
    TimerSet(m_deadline, 1);
    TimerSet(m_pause, 1);
    Log(TTraceKind::Event, "HAYES:Start");
    if (TModemHost* host = Host()) host->RestartServers();
}

void TNodProtocolHayes::OnStop()
{
    SetQuality(0);
    m_line.clear();
    m_previous.clear();
    m_answer.clear();
    m_note.clear();
    SetPhase(kPhaseStopped);
    // PinError may already have put the machine in Nil; the stop is then not traced.
    if (m_state != THayesState::Nil) {
        m_state = THayesState::Nil;
        Log(TTraceKind::Event, "HAYES:Stop");
    }
}

void TNodProtocolHayes::Step()
{
    if (!m_answer.empty()) {
        // HandleAnswer must run before m_previous is replaced: on an "OK" it still needs the line
        // that came before.
        HandleAnswer();
        // The identity queries take the line before their "OK": a report the modem sends unasked
        // (registration, a new message, a ring) that comes between is not that line.
        const THayesAnswer code = HayesClassify(m_answer);
        const bool report = code == THayesAnswer::Creg || code == THayesAnswer::Cgreg || code == THayesAnswer::Cmti
            || code == THayesAnswer::Ring;
        if (!report || m_state != THayesState::W_Init || (m_step != 7 && m_step != 8)) m_previous = m_answer;
        m_answer.clear();
    }
    // The pause holds back sending only. Answers are still handled while it runs, which gives a
    // busy modem its three seconds after a Retry.
    if (TimerExpired(m_pause)) TimedStep();
}

void TNodProtocolHayes::HandleAnswer()
{
    THayesAnswer code = HayesClassify(m_answer);
    // An unknown line changes neither the state nor the deadline; a modem that talks without
    // answering still times out.
    if (code == THayesAnswer::None) return;
    if (code == THayesAnswer::Cme || code == THayesAnswer::Cms) {
        if (Upper(m_answer).find("ERROR:") != std::string::npos) {
            // "+CME ERROR: 515" has " 515" after its colon, so the code is 515. The first five in
            // a row become a Retry and the sixth an Error; an "OK" resets the count.
            m_errorCode = Number(Field(m_answer, ':', 1));
            code = m_errorCode == 515 && ++m_retry < 6 ? THayesAnswer::Retry : THayesAnswer::Error;
        } else {
            m_errorCode = 0;
        }
    }
    if ((code == THayesAnswer::Creg || code == THayesAnswer::Cgreg) && m_state == THayesState::W_InitGSM) {
        std::string_view rest = AfterColon(m_answer);
        std::size_t last = rest.rfind(',');
        // The status is the last field, whether the line is "+CGREG: 0,5" or just "+CGREG: 5".
        // WatchDogStep accepts 1 (home network) and 5 (roaming).
        m_registration = Number(last == std::string_view::npos ? rest : rest.substr(last + 1));
    }
    // The line is masked before it is cut, because the note is shown by PhaseText. A plain "OK"
    // leaves the earlier note in place.
    if (code != THayesAnswer::Ok) m_note = NetMaskSecrets(m_answer).substr(0, kNoteMax);
    // A sign of life gives the current step five seconds more, or fewer if it had longer. A call
    // keeps the 60 seconds it was given, unless a result code below shortens them.
    if (m_state != THayesState::W_Dial && m_state != THayesState::W_CallIn) SetDeadline(5);

    switch (code) {
    case THayesAnswer::None:
        return;
    case THayesAnswer::Retry:
        TimerSet(m_pause, 3);
        if (m_state == THayesState::W_Init) {
            // A busy modem did not take the PIN: the query comes again, the PIN only when still asked.
            if (m_step == 5) m_pinUnconfirmed.clear();
            // InitStep and GsmStep raise m_step before they send, so one less repeats the command.
            // From step 5 the machine goes back to 3, and step 4 asks for the PIN state again.
            m_step = m_step == 5 ? 3 : static_cast<std::uint8_t>(m_step - 1);
            m_state = THayesState::S_Init;
        } else if (m_state == THayesState::W_InitGSM) {
            --m_step;
            m_state = THayesState::S_InitGSM;
        } else if (m_state == THayesState::W_WatchDog) {
            m_state = THayesState::S_WatchDog;
        }
        return;
    case THayesAnswer::Ok:
        HandleOk();
        return;
    case THayesAnswer::Ring:
        // Relies on the order of the states: a ring is ignored until the basic initialisation is
        // over. Each further ring starts the 60 seconds again.
        if (m_state >= THayesState::S_InitGSM) {
            if (TModemHost* host = Host()) host->SetLinkError(TStatus::Ok);
            SetLineConnected(true);
            m_note.clear();
            SetPhase(kPhaseCalling);
            Enter(THayesState::W_CallIn, 60);
        }
        return;
    case THayesAnswer::Connect:
        // Only the state changes here; TimedStep reports the connected phase on its next pass.
        if (m_state == THayesState::W_Dial || m_state == THayesState::W_CallIn) m_state = THayesState::Connected;
        return;
    case THayesAnswer::Cme:
    case THayesAnswer::Cms:
        // Reached by a +CME or +CMS line without "ERROR:". The class then stays unknown and
        // GsmStep skips the packet-data commands.
        if (m_state == THayesState::W_InitGSM && m_step == 3) {
            m_gprsClass = "?";
            m_state = THayesState::S_InitGSM;
        }
        return;
    case THayesAnswer::Error:
        HandleError();
        SetDeadline(5);
        return;
    case THayesAnswer::NoCarrier:
        // During the reset this answers the ATH and counts as success, so the reset goes on.
        if (m_state == THayesState::RazS2) {
            m_state = THayesState::RazS3;
            return;
        }
        m_lineResult = 9;
        // The state is left alone. A call in W_Dial ends in kPhaseNoConnexion once these eight
        // seconds are over, and m_lineResult keeps the cause for GetLineState.
        SetDeadline(8);
        return;
    case THayesAnswer::NoDialtone:
        m_lineResult = 14;
        SetDeadline(8);
        return;
    case THayesAnswer::Busy:
        m_lineResult = 5;
        SetDeadline(8);
        return;
    case THayesAnswer::NoAnswer:
        m_lineResult = 9;
        SetDeadline(8);
        return;
    case THayesAnswer::Delayed:
        m_lineResult = 12;
        SetDeadline(8);
        return;
    case THayesAnswer::Blacklisted:
    case THayesAnswer::BlacklistFull:
        m_lineResult = 10;
        SetDeadline(8);
        return;
    case THayesAnswer::PinReady:
        // Only noted here: the "OK" that follows the line moves the machine on, in HandleOk.
        if (m_state == THayesState::W_Init && m_step == 4) m_pinReady = true;
        return;
    case THayesAnswer::PinSim:
        if (m_state == THayesState::W_Init && m_step == 4) {
            // Only "SIM PIN" asks for the PIN; "SIM PUK" and the others cannot be answered with it.
            if (Upper(m_answer).starts_with("+CPIN: SIM PIN") && Upper(m_answer).find("PIN2") == std::string::npos)
                m_pinAsked = true;
            else
                PinError("Erreur Code PIN");
        }
        return;
    case THayesAnswer::Cpms: {
        // With +CPMS: "SM",3,20 the used count is 3 and the capacity 20. Messages may sit at any
        // index, so all of 1 to 20 are tried; with none used, m_nextIndex stays 0 and no reading
        // starts.
        const int used = Number(Field(m_answer, ',', 1));
        m_lastIndex = std::clamp(Number(Field(m_answer, ',', 2)), 0, kSmsIndexMax);
        m_nextIndex = used > 0 ? 1 : 0;
        return;
    }
    case THayesAnswer::Cmti:
        // The index in the announcement is not used: the message is found when WatchDogStep next
        // asks for the store with AT+CPMS?.
        SetDeadline(2);
        return;
    case THayesAnswer::Cmgr:
        m_smsReceived = true;
        // The header line has come; the PDU follows on the next line and is picked up from
        // m_previous at the final "OK".
        Enter(THayesState::W_RxSMS, 10);
        return;
    case THayesAnswer::Io:
        m_state = THayesState::S_WatchDog;
        return;
    case THayesAnswer::Csq:
        // "+CSQ: 15,99" gives 15, which SetQuality turns into 48.
        SetQuality(Number(Field(std::string(AfterColon(m_answer)), ',', 0)));
        return;
    case THayesAnswer::Prompt:
        if (m_state == THayesState::RazS2) return;
        // The modem now waits for the message text, so the body may be sent. In states other than
        // this one and RazS2 a prompt is unexpected, and the machine starts again from the reset.
        if (m_state == THayesState::W_TxHSMS) {
            m_state = THayesState::S_TxSMS;
            return;
        }
        Enter(THayesState::Raz, 0);
        return;
    case THayesAnswer::Cmgf:
        m_state = m_state == THayesState::W_CMGF ? THayesState::S_TxHSMS : THayesState::S_WatchDog;
        return;
    case THayesAnswer::Creg:
    case THayesAnswer::Cgreg:
    case THayesAnswer::Cgclass:
        if (m_state != THayesState::W_InitGSM) SetDeadline(8);
        return;
    }
}

void TNodProtocolHayes::HandleOk()
{
    TModemHost* host = Host();
    // The retry count is for failures in a row, so any "OK" clears it.
    m_retry = 0;
    // Up to here the next step is wanted soon. From W_WatchDog on, the five seconds set by
    // HandleAnswer remain and space out the idle polls.
    if (m_state < THayesState::W_WatchDog) SetDeadline(1);
    switch (m_state) {
    case THayesState::RazS2:
        m_state = THayesState::RazS3;
        return;
    case THayesState::RazS4:
        Enter(THayesState::RazEnd, 2);
        return;
    case THayesState::W_Init:
        if (m_step == 4) {
            // The query's final answer: its information line said what the SIM wants.
            if (m_pinReady) {
                m_step = 5; // nothing to enter
            } else if (m_pinAsked) {
                const std::string pin = host != nullptr ? host->GsmPin() : std::string();
                // The PIN is checked before step 5 can send it. A refused one stops the machine,
                // since the SIM stays locked without it.
                if (!HayesPinAllowed(pin)) {
                    PinError("Erreur Code PIN");
                    return;
                }
                // A first try finds m_pinUnconfirmed empty and goes on to step 5, which sends the
                // PIN and notes it there. If the answer is lost and the initialisation runs again,
                // the same PIN is not sent twice; a SIM blocks itself after a few wrong ones.
                if (pin == m_pinUnconfirmed) {
                    // Sent before and never accepted, and the SIM still asks: it was wrong.
                    PinError("Erreur Code PIN");
                    return;
                }
            } else {
                --m_step; // no answer line: the query is repeated
            }
        } else if (m_step == 5) {
            // Accepted: a later restart may send the same PIN again.
            m_pinUnconfirmed.clear();
        } else if (m_step == 7) {
            // The line before this "OK" is the answer to AT+GMM. Step keeps unasked reports out of
            // m_previous during steps 7 and 8.
            m_model = m_previous.substr(0, 31);
        } else if (m_step == 8) {
            m_release = m_previous.substr(0, 31);
        }
        m_state = THayesState::S_Init;
        return;
    case THayesState::W_InitGSM:
        // Split at the quotes, +CGCLASS: "B" gives "B" as field 1. GsmStep goes on to packet data
        // only for that class.
        if (m_step == 3) m_gprsClass = Field(m_previous, '"', 1).substr(0, 15);
        m_state = THayesState::S_InitGSM;
        return;
    case THayesState::W_WatchDog:
        if (host != nullptr) host->SetLinkError(TStatus::Ok);
        m_state = THayesState::S_WatchDog;
        return;
    case THayesState::W_Dial:
        // In call mode 3 no CONNECT is awaited: the "OK" after dialling is enough, and five
        // seconds later TimedStep reports the connection. In other modes an "OK" here is ignored.
        if (host != nullptr && host->CallMode() == 3) Enter(THayesState::Cnx_DTMF, 5);
        return;
    case THayesState::W_CMGF:
        m_state = THayesState::S_TxHSMS;
        return;
    case THayesState::W_TxSMS:
        if (host != nullptr) host->CountSmsTx();
        m_txRecord.sendState = kSmsSent;
        m_state = THayesState::S_WatchDog;
        return;
    case THayesState::W_RxHSMS:
        Enter(THayesState::W_RxSMS, 0);
        return;
    case THayesState::W_RxSMS: {
        // No header came, or a header without a PDU: this index holds nothing to read, so the next
        // one is tried.
        if (!m_smsReceived || m_previous.empty() || HayesClassify(m_previous) == THayesAnswer::Cmgr) {
            ++m_nextIndex;
            m_state = THayesState::S_RxSMS;
            return;
        }
        m_smsReceived = false;
        const TSmsDecode decoded = SmsDeliverDecode(m_previous, m_rxRecord);
        if (decoded != TSmsDecode::Ok) {
            // Not read whole: it stays on the SIM, where a phone can still read it.
            m_note = decoded == TSmsDecode::Unsupported ? "SMS kept: coding not supported" : "SMS kept: unreadable PDU";
            ++m_nextIndex;
            m_state = THayesState::S_RxSMS;
            return;
        }
        // The message carries the time it was read here, set after decoding so that it overrides
        // whatever the decoder stored.
        m_rxRecord.time = Now();
        if (host != nullptr) {
            host->DeliverSms(m_rxRecord);
            host->CountSmsRx();
        }
        // Deletion comes after delivery, so a message that could not be decoded is never removed.
        // m_nextIndex still names this message until the deletion is confirmed.
        m_state = THayesState::S_KSMS;
        return;
    }
    case THayesState::W_RxAckSMS:
        m_state = THayesState::S_KSMS;
        return;
    case THayesState::W_KSMS:
        ++m_nextIndex;
        m_state = THayesState::S_RxSMS;
        return;
    default:
        return;
    }
}

void TNodProtocolHayes::HandleError()
{
    switch (m_state) {
    case THayesState::W_Init:
        switch (m_step) {
        case 4:
            m_note = "Request Error:AT+CPIN?";
            // InitStep raises the step to 6, which passes over the PIN command.
            m_step = 5; // what the SIM wants is not known: no PIN is sent on a guess
            m_state = THayesState::S_Init;
            return;
        case 5:
            // With this code the initialisation goes on at step 6; with any other that gets here
            // the PIN counts as refused.
            if (m_errorCode == 3) {
                m_state = THayesState::S_Init;
                return;
            }
            PinError("Erreur Code PIN");
            return;
        // A modem that does not know this command can do without it.
        case 6:
            m_state = THayesState::S_Init;
            return;
        case 7:
            m_model = "???";
            m_state = THayesState::S_Init;
            return;
        case 8:
            m_release = "???";
            m_state = THayesState::S_Init;
            return;
        // For the other steps the machine stays in W_Init. The five seconds HandleAnswer sets then
        // run out, and InitAnswerLate starts the initialisation again.
        default:
            return;
        }
    case THayesState::W_InitGSM:
        if (m_step == 3) {
            m_gprsClass = "???";
            m_state = THayesState::S_InitGSM;
        } else {
            // Apart from the class query, a refused GSM command sends the modem back through the
            // whole reset, five seconds later.
            m_state = THayesState::Raz;
        }
        return;
    case THayesState::W_TxSMS:
        // Three repeats follow the first refusal, each beginning again with the head; the fourth
        // refusal gives the message up. WatchDogStep clears the count for a new message.
        if (++m_txErrors <= 3) {
            m_txRecord.sendState = kSmsWaiting;
            m_state = THayesState::S_TxHSMS;
        } else {
            m_txRecord.sendState = kSmsGivenUp;
            m_state = THayesState::S_WatchDog;
        }
        return;
    case THayesState::W_RxHSMS:
        ++m_nextIndex;
        m_state = THayesState::S_RxSMS;
        return;
    default:
        return;
    }
}

void TNodProtocolHayes::TimedStep()
{
    // Read once for the whole switch. States that only send ignore it and act at once; waiting
    // states do nothing until it is true, since answers move them on through HandleAnswer.
    const bool expired = TimerExpired(m_deadline);
    switch (m_state) {
    case THayesState::Nil:
        m_model = m_release = m_gprsClass = "---";
        return;
    case THayesState::Raz:
        if (expired) ReopenLine();
        return;
    case THayesState::RazH0:
        if (expired) SendEscape();
        return;
    case THayesState::RazH1:
        if (!expired) return;
        Enter(THayesState::RazEnd, 2);
        Log(TTraceKind::Event, "HAYES:Stop Reset Hardware Modem");
        return;
    case THayesState::RazS0:
        if (!expired) return;
        // This return follows three seconds of silence after the escape, which the modem needs to
        // take "+++" as a command and not as data.
        SendRaw("\r");
        Enter(THayesState::RazS1, 1);
        return;
    case THayesState::RazS1:
        if (!expired) return;
        Send("ATH");
        Enter(THayesState::RazS2, 20);
        return;
    case THayesState::RazS2:
    case THayesState::RazS4:
        if (!expired) return;
        // No answer to ATH or ATZ. The modem may still be waiting for the text of an SMS; 0x1A
        // ends such a text, and the reset then starts over after three seconds.
        SendRaw("\r\x1A\r");
        Enter(THayesState::Raz, 3);
        return;
    case THayesState::RazS3:
        if (!expired) return;
        Send(Kind() == 6 ? "ATZ0" : "ATZ");
        Enter(THayesState::RazS4, 10);
        return;
    case THayesState::RazEnd:
        if (!expired) return;
        if (TModemHost* host = Host()) host->PurgeLine();
        m_state = THayesState::Init;
        StartInit();
        return;
    // Reached when an initialisation answer stays out or the packet network refuses too long; the
    // line itself is not reset then.
    case THayesState::Init:
        StartInit();
        return;
    case THayesState::S_Init:
        InitStep();
        return;
    case THayesState::W_Init:
        if (expired) InitAnswerLate();
        return;
    case THayesState::S_InitGSM:
        GsmStep();
        return;
    case THayesState::W_InitGSM:
        if (expired) GsmAnswerLate();
        return;
    case THayesState::S_WatchDog:
        if (expired) WatchDogStep();
        return;
    case THayesState::W_WatchDog:
    case THayesState::W_CMGF:
    case THayesState::W_RxHSMS:
    case THayesState::W_RxAckSMS:
    case THayesState::W_KSMS:
        if (expired) SetPhase(kPhaseTimeOut);
        return;
    case THayesState::W_Dial:
    case THayesState::W_CallIn:
        if (expired) SetPhase(kPhaseNoConnexion);
        return;
    case THayesState::Connected:
        SetPhase(kPhaseConnected);
        return;
    case THayesState::Cnx_DTMF:
        // After the digits are sent the call still counts as being set up until the five seconds
        // have passed.
        SetPhase(expired ? kPhaseConnected : kPhaseCalling);
        return;
    case THayesState::S_CMGF:
        Send("AT+CMGF=0");
        Enter(THayesState::W_CMGF, 10);
        return;
    case THayesState::S_TxHSMS:
        SendSmsHead();
        return;
    case THayesState::W_TxHSMS:
    case THayesState::W_TxSMS:
        if (!expired) return;
        // The state tells the sender, through GetSMSState, that no answer came. The machine
        // returns to idle without repeating the message, which might have gone out.
        m_txRecord.sendState = kSmsFailed;
        m_state = THayesState::S_WatchDog;
        return;
    case THayesState::S_TxSMS:
        SendSmsBody();
        return;
    case THayesState::S_RxSMS:
        ReadNextSms();
        return;
    case THayesState::W_RxSMS:
        if (!expired) return;
        // The message is passed over, not deleted, and can be read on a later round.
        ++m_nextIndex;
        m_state = THayesState::S_RxSMS;
        return;
    case THayesState::S_KSMS:
        Send("AT+CMGD=" + std::to_string(m_nextIndex));
        Enter(THayesState::W_KSMS, 10);
        return;
    }
}

void TNodProtocolHayes::ReopenLine()
{
    SetLineConnected(false);
    // The PC has no reset line to the modem: the port is reopened instead.
    Enter(THayesState::RazH0, 2);
    if (TModemHost* host = Host()) host->RequestLineReopen();
}

void TNodProtocolHayes::SendEscape()
{
    const std::uint8_t kind = Kind();
    Log(TTraceKind::Sent, "HAYES:+++");
    // Kinds 6 and 7 need their link frame ended before the escape is understood. Neither form ends
    // with a return, since anything sent right after "+++" would spoil the silence that must
    // follow it.
    if (kind == 6 || kind == 7)
        SendBytes(kTetraEscape.data(), kTetraEscape.size());
    else
        SendRaw("+++");
    Enter(THayesState::RazS0, 3);
}

void TNodProtocolHayes::StartInit()
{
    // A restart drops a waiting call and a message in progress. With m_txHandle at 0, an old
    // handle is answered as failed by GetSMSState.
    m_dialNumber.clear();
    m_step = 0;
    m_nextIndex = m_lastIndex = 0;
    SmsRecordClear(m_txRecord);
    SmsRecordClear(m_rxRecord);
    m_txHandle = m_queueHandle = 0;
    m_txErrors = 0;
    m_smsReceived = false;
    m_registrationTries = 0;
    m_registration = 0;
    m_errorCode = 0;
    // m_pinUnconfirmed and m_retry are deliberately left out of this clearing: both must outlive a
    // restart, the one to recognise a PIN already sent, the other to count failed rounds.
    m_pinAsked = m_pinReady = false;
    m_state = THayesState::S_Init;
    InitStep();
}

void TNodProtocolHayes::InitAnswerLate()
{
    if (m_step == 7 || m_step == 8) {
        // The model and the release are only shown: a modem that does not say them goes on without.
        (m_step == 7 ? m_model : m_release) = "???";
        m_state = THayesState::S_Init;
        return;
    }
    m_state = THayesState::Init;
    // Five rounds in a row without an "OK" restart just the initialisation; the sixth restarts the
    // network as well.
    if (++m_retry >= 6) {
        m_retry = 0;
        if (TModemHost* host = Host()) host->RestartNetwork();
    }
}

void TNodProtocolHayes::GsmAnswerLate()
{
    if (++m_retry < 6) {
        // The same command is sent again, five times at most, before the time-out is reported.
        --m_step;
        m_state = THayesState::S_InitGSM;
    } else {
        SetPhase(kPhaseTimeOut);
    }
}

void TNodProtocolHayes::SendSmsHead()
{
    int length = 0;
    (void)SmsSubmitPdu(m_txRecord, length); // the length only: the PDU itself goes with the body
    if (length <= 0) {
        m_state = THayesState::S_WatchDog;
        return;
    }
    // PDU mode is set on the same command line, so the message does not depend on a mode chosen
    // earlier. In this mode AT+CMGS takes the length of the PDU and answers with the ">" prompt.
    Send("AT+CMGF=0;+CMGS=" + std::to_string(length));
    Enter(THayesState::W_TxHSMS, 30);
}

void TNodProtocolHayes::SendSmsBody()
{
    int length = 0;
    const std::string pdu = SmsSubmitPdu(m_txRecord, length);
    if (length <= 0) {
        m_state = THayesState::S_WatchDog;
        return;
    }
    // Done by hand because this goes out through SendRaw: the text must end with 0x1A, not with
    // the return that Send adds.
    m_previous.clear();
    Log(TTraceKind::Sent, "HAYES:" + pdu);
    SendRaw(pdu + "\x1A");
    Enter(THayesState::W_TxSMS, 30);
}

void TNodProtocolHayes::ReadNextSms()
{
    TModemHost* host = Host();
    // Messages stay in the modem while the host cannot take them. The scan then ends, and a later
    // AT+CPMS? poll starts it afresh from index 1.
    if (m_nextIndex > 0 && m_nextIndex <= m_lastIndex && host != nullptr && host->SmsReceiverReady()) {
        m_smsReceived = false;
        Send("AT+CMGF=0;+CMGR=" + std::to_string(m_nextIndex));
        Enter(THayesState::W_RxHSMS, 10);
    } else {
        m_nextIndex = 0;
        m_state = THayesState::S_WatchDog;
    }
}

void TNodProtocolHayes::InitStep()
{
    const std::uint8_t kind = Kind();
    const bool gsm = IsGsm(kind);
    // An initialisation string that was set replaces the default even when it is empty; no command
    // of this kind is sent then.
    const std::string init = m_initSet ? m_init : DefaultInit();
    for (;;) {
        // m_step names the last step tried, so setting it to n elsewhere means going on with n +
        // 1. A step that yields no text for this kind is passed over in the same call.
        ++m_step;
        std::string text;
        switch (m_step) {
        case 1:
            text = "E0";
            break;
        case 2:
            text = "V1";
            break;
        case 3:
            // Asks for numeric error codes, which HandleAnswer needs to tell a busy modem from a
            // refusal.
            if (kind != 0 && kind != 2 && kind != 4) text = "+CMEE=1";
            break;
        case 4:
            if (gsm) text = "+CPIN?";
            break;
        case 5:
            if (gsm && m_pinAsked) {
                const TModemHost* host = Host();
                const std::string pin = host != nullptr ? host->GsmPin() : std::string();
                if (HayesPinAllowed(pin)) {
                    text = "+CPIN=" + pin;
                    // Noted as it is sent: only an "OK" or a busy answer clears it, so a lost
                    // answer leaves a trace for HandleOk.
                    m_pinUnconfirmed = pin;
                }
            }
            break;
        case 6:
            if (kind != 2 && kind != 7) text = "&D0";
            break;
        case 7:
            if (kind != 2 && kind != 7) text = "+GMM";
            break;
        case 8:
            if (kind != 2 && kind != 6 && kind != 7) text = "I3";
            break;
        default:
            // Step 9 sends field 0, step 10 field 1 and so on. The first empty field ends the
            // list, so a doubled "|" cuts off whatever comes after it.
            text = Field(init, '|', m_step - 9);
            if (text.empty()) {
                if (gsm) {
                    // GsmStep counts its own steps from 1 in the same variable.
                    m_step = 0;
                    m_state = THayesState::S_InitGSM;
                } else {
                    m_state = THayesState::S_WatchDog;
                }
                return;
            }
            break;
        }
        if (text.empty()) continue;
        Send("AT" + text);
        Enter(THayesState::W_Init, 10);
        return;
    }
}

void TNodProtocolHayes::GsmStep()
{
    TModemHost* host = Host();
    ++m_step;
    SetDeadline(10);
    std::string command;
    switch (m_step) {
    case 1:
        command = "AT+CMGF=0";
        break;
    case 2: {
        const std::string server = host != nullptr ? host->GsmServer() : std::string();
        // Returning without a command leaves the state at S_InitGSM, so the next pass goes
        // straight on to step 3. The modem then keeps the service centre it already has.
        if (server.empty()) return;
        if (!HayesCentreAllowed(server)) {
            m_note = "Server Center Nr. refused";
            return;
        }
        command = "AT+CSCA=\"" + server + "\"";
        break;
    }
    case 3:
        command = "AT+CGCLASS?";
        break;
    case 4:
        if (m_gprsClass != "B") {
            // The next pass makes this 9, which takes the default branch and ends the GSM
            // initialisation.
            m_step = 8;
            return;
        }
        command = "AT+CGATT=0";
        break;
    case 5:
        if (m_gprsClass != "B" || m_gprsEnabled == 0) {
            m_step = 8;
            return;
        }
        if (!HayesApnAllowed(m_apn)) {
            m_note = "Access Point Name refused";
            m_step = 8;
            return;
        }
        // The name is put between quotes in the command, which is why it is checked again just
        // before use.
        command = "AT+CGDCONT=1,\"IP\",\"" + m_apn + "\"";
        break;
    case 6:
        command = "AT+CGATT=1";
        break;
    case 7:
        // Turns off unasked registration reports, so that step 8 gets its status by asking.
        command = "AT+CGREG=0";
        break;
    case 8:
        command = "AT+CGREG?";
        // Counted across the repeats that WatchDogStep asks for, and cleared by StartInit.
        ++m_registrationTries;
        break;
    default:
        m_state = THayesState::S_WatchDog;
        return;
    }
    Send(command);
    m_state = THayesState::W_InitGSM;
}

void TNodProtocolHayes::SmsQueueService()
{
    TModemHost* host = Host();
    if (host == nullptr) return;
    if (m_queueHandle != 0) {
        // GetSMSState zeroes the handle when the record is no longer ours; the release below then
        // does nothing. Otherwise a message that is finished, well or badly, frees the record for
        // the next in the queue.
        const TSendState state = GetSMSState(m_queueHandle);
        if (m_queueHandle == 0 || (state != kSmsWaiting && state != kSmsSending)) ReleaseSMS(m_queueHandle);
    }
    if (!CanSendSMS()) return;
    SmsRecord record;
    // Taken from the queue only once the record is free, because a message taken out could not be
    // put back from here.
    if (host->TakeQueuedSms(record)) m_queueHandle = SendSMS(record);
}

void TNodProtocolHayes::WatchDogStep()
{
    TModemHost* host = Host();
    const std::uint8_t kind = Kind();
    const std::string gprs = GprsDialString();
    // A permanent link dials by itself whenever the machine is idle. A quality above 30 needs a
    // signal strength of at least 10; kind 7 is excused from this test.
    if (m_dialNumber.empty() && m_gprsEnabled == 2 && host != nullptr && host->HasPpp()
        && (m_quality > 30 || kind == 7)) {
        m_dialNumber = gprs;
        if (m_registration == 1 || m_registration == 5) {
            host->SetCallMode(1);
            host->SetPppLogin(m_logOn, m_password);
        }
    }
    if (!m_dialNumber.empty()) {
        const bool gprsCall = m_dialNumber == gprs;
        if (gprsCall && kind != 6 && kind != 7 && m_registration != 1 && m_registration != 5) {
            // Not registered on the packet network yet: attach and ask again, a bounded number of times.
            if (m_registrationTries <= 10) {
                // Goes on at step 6: attach, then ask for the registration. m_dialNumber is kept,
                // so the call is tried again on return; the restart through Init below drops it.
                m_step = 5;
                m_state = THayesState::S_InitGSM;
            } else {
                m_state = THayesState::Init;
            }
            return;
        }
        std::string prefixes;
        // Checked again at the moment of use. The text HayesDialText returns is what gets dialled,
        // and it stays empty for a packet-data call.
        if (!gprsCall && !m_prefixes.empty()
            && (!HayesDialText(m_prefixes, prefixes) || prefixes.find(';') != std::string::npos)) {
            m_note = "Call prefixes refused";
            m_dialNumber.clear();
            return;
        }
        if (host != nullptr) host->SetLinkError(TStatus::Ok);
        SetLineConnected(false);
        m_note.clear();
        // The result of the last call is cleared before dialling, so that GetLineState does not
        // show it for this one.
        m_lineResult = 0;
        SetPhase(kPhaseCalling);
        // A packet-data call goes to the network's own service number: no telephone prefix in front.
        Send("ATD" + prefixes + m_dialNumber);
        Enter(THayesState::W_Dial, 60);
        return;
    }
    // Runs before the test below, so a message just taken from the queue is sent in the same pass.
    SmsQueueService();
    if (IsGsm(kind) && m_txRecord.sendState == kSmsWaiting) {
        if (!m_txRecord.number.empty()) {
            m_txRecord.sendState = kSmsSending;
            SetPhase(kPhaseCalling);
            m_txErrors = 0;
            Enter(THayesState::S_TxHSMS, 60);
        } else {
            // Without a number nothing can be sent. The next pass of SmsQueueService releases a
            // queued message in this state.
            m_txRecord.sendState = kSmsGivenUp;
        }
        return;
    }
    // Set by the last AT+CPMS? answer when the store held messages. Reading comes after calls and
    // sending, and before the next poll.
    if (m_nextIndex > 0) {
        m_state = THayesState::S_RxSMS;
        return;
    }
    switch (kind) {
    case 0:
    case 4:
        Send("ATE0");
        break;
    case 2:
        Send("AT+IO?");
        break;
    case 6:
        Send("AT+CSQ");
        break;
    case 7:
        break;
    default:
        // GSM kinds take turns: m_step 1 asks for the message store, 0 for the signal. The step is
        // free for this use because the initialisation sets it anew.
        m_step = m_step == 1 ? 0 : 1;
        Send(m_step == 1 ? "AT+CPMS?" : "AT+CSQ");
        break;
    }
    Enter(THayesState::W_WatchDog, 10);
}

// ---- display ---------------------------------------------------------------------------------------------

std::string TNodProtocolHayes::PhaseText() const
{
    int text = kTextModemReset;
    // The ranges below follow the numeric order of THayesState; a state inserted in the middle
    // shifts them all. Values under 10 keep the reset text.
    const auto n = static_cast<int>(m_state);
    if (n >= 10 && n <= 12)
        text = kTextModemInit;
    else if (n == 13 || n == 14)
        text = kTextGsmInit;
    else if (n == 15 || n == 16)
        text = kTextSleep;
    else if (n == 17)
        text = kTextCall;
    else if (n == 18)
        text = kTextAnswers;
    else if (n == 19)
        text = kTextConnected;
    else if (n == 20)
        text = kTextConnectedDtmf;
    else if (n >= 21 && n <= 26)
        text = kTextSmsTx;
    else if (n >= 27 && n <= 30)
        text = kTextSmsRx;
    else if (n >= 31)
        text = kTextSmsPurge;
    std::string phase = IntlText(text);
    if (m_state == THayesState::W_Dial) phase += " " + m_dialNumber;
    if (!m_note.empty()) phase += " (" + m_note + ")";
    return phase;
}

void TNodProtocolHayes::WriteStatusRow(THTMLPage& html, bool statusView)
{
    const std::uint8_t kind = Kind();
    const bool gsm = IsGsm(kind);
    if (statusView) {
        html.WriteTextRow("Phase", HayesStateName(m_state));
        TNodSubProtocol::WriteStatusRow(html, statusView);
        return;
    }
    if (kind != 7) {
        html.WriteSectionRow("Modem");
        html.WriteTextRow("Kind", m_model);
        html.WriteTextRow("Release", m_release);
    }
    html.WriteSectionRow("Parameters");
    html.WriteNodValueRow("String of the modem initiation", 60, "", ChildById(kPropInit), true, false);
    html.WriteNodValueRow("Call prefixes", 10, "", ChildById(kPropPrefixes), true, false);
    if (gsm || kind == 6 || kind == 7) {
        static constexpr std::array<std::string_view, 2> kTetra { "TETRA/IP TELTRONIC MDT400 Modem",
            "TETRA/IP MOTOROLA MTM700 Modem" };
        // The enclosing test leaves only 6 and 7 for a kind that is not GSM, so the index is 0 or
        // 1.
        html.WriteSectionRow(gsm ? std::string_view("GPRS") : kTetra[kind - 6]);
        static constexpr std::array<std::string_view, 3> kLinks { "No", "If client connexion", "Permanent" };
        std::string list;
        // The "#" marks the current choice: with a setting of 1 the list reads "0=No|#1=If client
        // connexion|2=Permanent|".
        for (std::size_t n = 0; n < kLinks.size(); ++n)
            list += (n == m_gprsEnabled ? "#" : "") + std::to_string(n) + "=" + std::string(kLinks[n]) + "|";
        html.WriteNodOptionSelectRow("Link", list, ChildById(kPropGprsEnabled), 200);
    }
    if (gsm) {
        html.WriteTextRow("Class", m_gprsClass);
        html.WriteNodValueRow("Access Point Name (APN)", 31, "", ChildById(kPropGprsApn), true, false);
        html.WriteNodValueRow("Log Identity", 31, "", ChildById(kPropLogOn), true, false);
        html.WriteNodValueRow("Log PSW ", 15, "", ChildById(kPropPsw), true, true);
    }
}

// ---- TNod ------------------------------------------------------------------------------------------------

bool TNodProtocolHayes::WriteInit(const QodValue& value)
{
    m_init = QodValueToText(value).substr(0, 127);
    // Remembers that a value was given, so that an empty string is not mistaken for "use the
    // default".
    m_initSet = true;
    ChangedById(kPropInit);
    return true;
}

bool TNodProtocolHayes::WritePrefixes(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    std::string dial;
    // Prefixes go in front of the number: a ";" there would end the dial string.
    if (!text.empty() && (!HayesDialText(text, dial) || text.find(';') != std::string::npos)) return false;
    // Checked whole and then cut to 31 characters. The text is kept as typed and converted only
    // when a call is dialled.
    m_prefixes = text.substr(0, 31);
    ChangedById(kPropPrefixes);
    return true;
}

bool TNodProtocolHayes::WriteGprsEnabled(const QodValue& value)
{
    const std::int32_t n = QodGetLong(value);
    // The three values are those of the "Link" list: 1 leaves dialling to others, 2 lets
    // WatchDogStep dial by itself.
    if (n < 0 || n > 2) return false;
    m_gprsEnabled = static_cast<std::uint8_t>(n);
    ChangedById(kPropGprsEnabled);
    return true;
}

bool TNodProtocolHayes::WriteApn(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    // Refused rather than cut: a shortened access point name would be a different one.
    if (!HayesApnAllowed(text)) return false;
    m_apn = text;
    ChangedById(kPropGprsApn);
    return true;
}

bool TNodProtocolHayes::WriteLogOn(const QodValue& value)
{
    m_logOn = QodValueToText(value).substr(0, 31);
    ChangedById(kPropLogOn);
    return true;
}

bool TNodProtocolHayes::WritePassword(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    // Reported as accepted, so that saving a page with an untouched password field is no error;
    // nothing is stored or marked as changed.
    if (KeepsSecret(text)) return true;
    m_password = text.substr(0, 15);
    ChangedById(kPropPsw);
    return true;
}

void RegisterHayesClasses(TNodClassRegistry& registry) { registry.Register(TNodProtocolHayes::StaticClass()); }
