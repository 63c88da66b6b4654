/*
 * Runs a timed mail download as a state machine kept in m_step. Process opens the connection when
 * the timer has expired or Manual is set, and puts the step at Greeting. From there the work
 * alternates: GetTxBuffer writes the commands and makes the moves that need no reply, while
 * OnReceive passes reply lines to ReplyOf and message data to Collect. A complete message goes
 * through Accept, which checks the sender and replaces the raw text with the body. An accepted
 * message then holds the conversation in a NOOP and WaitAck loop until Ack is set, and DELE
 * follows. The free functions only parse text and touch no state.
 */
#include "clients/Ress_ScriptPOP3.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
// Made by the resource, readable, never saved: the message being shown.
constexpr std::uint8_t kFlagsShown = kAttrMarker | kAttrReadable | kAttrByParent;
constexpr std::size_t kTailKeep = 5; // CR LF "." CR LF
constexpr std::size_t kReplyLineMax = 4096;
// Longest sender and subject kept, in bytes.
constexpr std::size_t kTextMax = 255;

// The cast to unsigned char matters: tolower is undefined for negative values, which a byte above
// 127 may have as a plain char. The result has the length of the input, so HeaderText can use
// positions found in it on the original text.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Tabs, CR and LF go too. The comparison is unsigned so that accented bytes above 127 are kept
// where char is signed.
std::string WithoutControls(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
    return out;
}

// The text after a header name at the start of a line, up to the line's CR; empty when absent.
bool HeaderText(std::string_view message, std::string_view name, std::string& text)
{
    const std::string lower = Lower(message);
    const std::string key = Lower(name);
    for (std::size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
        // The name counts only at the start of the text or just after a line feed: "Subject:"
        // inside "X-Subject: a" is passed over and the search goes on one byte further.
        if (at != 0 && message[at - 1] != '\n') continue;
        // The value ends at the first line end, so a header folded over several lines yields its
        // first line only. A line without CR ends at its LF, and the last line at the end of the
        // text.
        std::size_t end = message.find('\r', at);
        if (end == std::string_view::npos) end = message.find('\n', at);
        if (end == std::string_view::npos) end = message.size();
        text = WithoutControls(message.substr(at + key.size(), end - at - key.size()));
        const std::size_t first = text.find_first_not_of(' ');
        text = first == std::string::npos ? std::string() : text.substr(first);
        return true;
    }
    return false;
}

std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) { return std::clamp(value, low, high); }

} // namespace

// ---- pieces --------------------------------------------------------------------------------------------

std::string_view Pop3StepName(TPop3Step step)
{
    // The step's value is the index, so the names must stay in the order of the enum. The
    // assertion below checks the number of entries, not their order: a new step needs its name at
    // the same place.
    static constexpr std::array<std::string_view, 24> kNames { "Greeting", "GreetingOk", "SendUser", "User", "UserOk",
        "SendPass", "Pass", "PassOk", "SendStat", "Stat", "NextMessage", "SendRetr", "Retr", "Accepted", "Refused",
        "SendDele", "Dele", "Advance", "SendNoop", "Noop", "WaitAck", "SendQuit", "Failed", "End" };
    static_assert(kNames.size() == static_cast<std::size_t>(TPop3Step::End) + 1);
    return kNames[static_cast<std::size_t>(step)];
}

std::string Pop3Sender(std::string_view message)
{
    std::string from;
    if (!HeaderText(message, "From:", from)) return {};
    // With "Desk <x>" the result is "x". When ">" is missing, everything after "<" is taken, and
    // without "<" the whole header text is used.
    if (const std::size_t open = from.find('<'); open != std::string::npos) {
        const std::size_t close = from.find('>', open + 1);
        from = from.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    const std::size_t first = from.find_first_not_of(' ');
    const std::size_t last = from.find_last_not_of(' ');
    // Blanks are trimmed before the cut, so they do not use up the 255 bytes. A text of blanks
    // alone gives an empty sender, which the filter refuses.
    return first == std::string::npos ? std::string() : from.substr(first, last - first + 1).substr(0, kTextMax);
}

bool Pop3FilterAccepts(std::string_view filter, std::string_view sender)
{
    if (sender.empty()) return false;
    const std::string wanted = Lower(sender);
    std::size_t i = 0;
    while (i < filter.size()) {
        while (i < filter.size() && (filter[i] == ' ' || filter[i] == ',' || filter[i] == ';')) ++i;
        const std::size_t start = i;
        while (i < filter.size() && filter[i] != ' ' && filter[i] != ',' && filter[i] != ';') ++i;
        // Whole words are compared, never parts of them. With the filter "a, b;c" the words are
        // "a", "b" and "c", so the sender "B" matches the second, while "bc" matches none.
        // Separators in a row give no empty word.
        if (i > start && Lower(filter.substr(start, i - start)) == wanted) return true;
    }
    return false;
}

// The headers are cut off before the final dot line. For a message with an empty body, what
// remains after the empty line is just the dot line, and the result is empty.
std::string Pop3Body(std::string_view message)
{
    std::string_view text = message;
    if (const std::size_t blank = text.find("\r\n\r\n"); blank != std::string_view::npos) text = text.substr(blank + 4);
    // The terminating line "." and its line end are not part of the body.
    if (text.size() >= 3 && text.substr(text.size() - 3) == ".\r\n") text.remove_suffix(3);
    std::string out;
    out.reserve(text.size());
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lineStart && text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') continue;
        out.push_back(text[i]);
        lineStart = text[i] == '\n';
    }
    return out;
}

// ---- POP3 ----------------------------------------------------------------------------------------------

// The inputs and outputs, then the parameters; the mailbox password is a secret.
constinit const TNodPropDecl TNodRessScriptPOP3::kProps[] = {
    NodProp(TPop3Prop::Login, "Login", TNodPropIOInString::StaticClass, kFlagsSaved).Io(0),
    NodProp(TPop3Prop::PSW, "PSW", TNodPropIOInString::StaticClass, kFlagsSaved).Io(1).Secret(),
    NodProp(TPop3Prop::Filter, "Filter", TNodPropIOInString::StaticClass, kFlagsSaved).Io(2),
    NodProp(TPop3Prop::Ack, "Ack", TNodPropIOInBoolean::StaticClass, kFlagsSaved).Io(3),
    NodProp(TPop3Prop::Manual, "Manual", TNodPropIOInBoolean::StaticClass, kFlagsSaved).Io(4),
    NodProp(TPop3Prop::RxReady, "RxReady", TNodPropIOOutVirtualDigital::StaticClass, kFlagsSaved)
        .Io(5)
        .Get<&TNodRessScriptPOP3::m_rxReady>(),
    NodProp(TPop3Prop::RxAdd, "RxAdd", TNodPropIOOutVirtualString::StaticClass, kFlagsSaved)
        .Io(6)
        .Get<&TNodRessScriptPOP3::m_rxAdd>(),
    NodProp(TPop3Prop::Subject, "Subject", TNodPropIOOutVirtualString::StaticClass, kFlagsSaved)
        .Io(7)
        .Get<&TNodRessScriptPOP3::m_subject>(),
    NodProp(TPop3Prop::RxDate, "RxDate", TNodPropIOOutVirtualString::StaticClass, kFlagsSaved)
        .Io(8)
        .Get<&TNodRessScriptPOP3::m_rxDate>(),
    NodProp(TPop3Prop::RxCount, "RxCount", TNodPropIOOutVirtualInteger::StaticClass, kFlagsSaved)
        .Io(9)
        .Get<&TNodRessScriptPOP3::m_rxCount>()
        .Set<&TNodRessScriptPOP3::WriteRxCount>(),
    NodProp(TPop3Prop::Tempo, "Tempo", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Get<&TNodRessScriptPOP3::m_tempo>()
        .Set<&TNodRessScriptPOP3::WriteTempo>(),
    NodProp(TPop3Prop::RxInfo, "RxInfo", TNodPropVirtualBLOB::StaticClass, kFlagsShown)
        .Get<&TNodRessScriptPOP3::ReadRxInfo>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessScriptPOP3, TNodRessScriptDriver, ClassInfo(0, 334, kDefaultIcon, kTextScriptPOP3Caption))

void TNodRessScriptPOP3::StateChanged(TNodCommand kind)
{
    TNodRessScriptDriver::StateChanged(kind);
    switch (kind) {
    // A start forgets the message still shown and an Ack left set, so that an old acknowledgement
    // cannot release a message received later.
    case TNodCommand::Start:
        ClearShown();
        m_current = 0;
        m_count = 0;
        SetInputBool(TPop3Prop::Ack, false);
        m_step = TPop3Step::Greeting; // a line that opens by itself (AutoStart) is served at once
        // The first timed reception comes one full Tempo after the start; Manual does not wait for
        // it.
        TimerSet(m_deadline, m_tempo);
        break;
    default:
        break;
    }
}

// Kept between one second and one day: 0 or a negative value becomes 1. The deadline already set
// is not moved; the new value serves from the next time the timer is set.
void TNodRessScriptPOP3::WriteTempo(std::int32_t id, const QodValue& value)
{
    m_tempo = Clamp(QodGetLong(value), 1, 86400);
    ChangedById(id);
}

// The upper bound stays below the largest 32-bit signed value, and a negative count becomes 0.
void TNodRessScriptPOP3::WriteRxCount(std::int32_t id, const QodValue& value)
{
    m_rxCount = Clamp(QodGetLong(value), 0, kCountMax);
    ChangedById(id);
}

bool TNodRessScriptPOP3::ReadRxInfo(QodValue& value)
{
    QodSetBlob(value, &m_rxInfo);
    return true;
}

// A missing child, or one of another type, reads as empty text. For the Filter this means that
// nothing is accepted.
std::string TNodRessScriptPOP3::InputText(std::int32_t id)
{
    auto* input = dynamic_cast<TNodPropIOInString*>(ChildById(id));
    return input != nullptr ? input->Read() : std::string();
}

bool TNodRessScriptPOP3::InputBool(std::int32_t id)
{
    auto* input = dynamic_cast<TNodPropIOInBoolean*>(ChildById(id));
    return input != nullptr && input->Read();
}

void TNodRessScriptPOP3::SetInputBool(std::int32_t id, bool on)
{
    if (TNod* input = ChildById(id)) {
        QodValue value;
        QodSetBool(value, on);
        (void)input->SetValue(value);
    }
}

// The fields are all reset before the first change is announced. The body in m_rxInfo is left
// alone here; it is cleared when the next RETR is sent.
void TNodRessScriptPOP3::ClearShown()
{
    m_rxReady = false;
    m_rxAdd.clear();
    m_subject.clear();
    m_rxDate.clear();
    for (std::int32_t id : { TPop3Prop::RxReady, TPop3Prop::RxAdd, TPop3Prop::Subject, TPop3Prop::RxDate })
        ChangedById(id);
}

void TNodRessScriptPOP3::Process()
{
    TNodRessScriptDriver::Process();
    if (!TimerExpired(m_deadline) && !InputBool(TPop3Prop::Manual)) return;
    TNodConnexion* connection = Connexion();
    if (connection == nullptr) return;
    // A reception starts only on a line this resource opens now: a conversation under way is never
    // restarted in its middle.
    if (connection->Status() != TRunState::Stop) return;
    // The status is read again after the request, because the connection may still be stopped; in
    // that case the deadline and Manual stay as they are, and the next call tries again.
    connection->SetStatus(TRunState::Start);
    if (connection->Status() == TRunState::Stop) return;
    if (connection->Error() != TStatus::Ok && connection->Error() != TStatus::Wait) return;
    if (m_rxReady) return;
    // The timer is set again and Manual reset only once the line has opened. The earlier returns
    // leave both untouched, so the request for a reception is not lost.
    TimerSet(m_deadline, m_tempo);
    m_step = TPop3Step::Greeting;
    m_current = 1;
    // Drops a partial reply left by the previous conversation, which would otherwise be joined to
    // the new greeting.
    m_line.clear();
    SetInputBool(TPop3Prop::Manual, false);
}

void TNodRessScriptPOP3::Command(std::string_view text)
{
    TBuffer* tx = TxBuffer();
    if (tx == nullptr) return;
    tx->AddStr(text);
    tx->AddCRLF();
}

// Makes at most one move per call and returns true even when nothing was written; false comes only
// at End. After a good greeting, for instance, one call goes from GreetingOk to SendUser and the
// next writes USER.
bool TNodRessScriptPOP3::GetTxBuffer(TBuffer*& out)
{
    StampActivity();
    out = TxBuffer();
    switch (m_step) {
    case TPop3Step::GreetingOk:
        m_step = TPop3Step::SendUser;
        break;
    case TPop3Step::SendUser:
        Command("USER " + InputText(TPop3Prop::Login));
        m_step = TPop3Step::User;
        break;
    case TPop3Step::UserOk:
        m_step = TPop3Step::SendPass;
        break;
    case TPop3Step::SendPass:
        Command("PASS " + InputText(TPop3Prop::PSW));
        m_step = TPop3Step::Pass;
        break;
    case TPop3Step::PassOk:
        m_step = TPop3Step::SendStat;
        break;
    case TPop3Step::SendStat:
        Command("STAT");
        m_step = TPop3Step::Stat;
        break;
    case TPop3Step::NextMessage:
        m_step = TPop3Step::SendRetr;
        break;
    case TPop3Step::SendRetr:
        // The collecting state starts afresh for each message. Collect relies on m_collected being
        // 0 to recognise the status line, and an m_tooBig left set would refuse the next message
        // as well.
        m_rxInfo.Clear();
        m_collected = 0;
        m_tooBig = false;
        m_tail.clear();
        Command("RETR " + std::to_string(m_current));
        m_step = TPop3Step::Retr;
        break;
    // The first NOOP goes out at the next call, without waiting for the interval. Ack is first
    // looked at once that NOOP has been answered.
    case TPop3Step::Accepted:
        m_noopAt = Uptime();
        m_step = TPop3Step::SendNoop;
        break;
    case TPop3Step::Refused:
        // A message this resource did not take stays on the server for its rightful reader.
        m_step = TPop3Step::Advance;
        break;
    case TPop3Step::SendDele:
        Command("DELE " + std::to_string(m_current));
        m_step = TPop3Step::Dele;
        break;
    case TPop3Step::Advance:
        ++m_current;
        // The test for 0 covers the byte counter's overflow: with 255 messages, 255 + 1 gives 0,
        // which is not above m_count, and the loop would start over without it. With m_count at 3,
        // the move to 4 ends the loop.
        m_step = m_current == 0 || m_current > m_count ? TPop3Step::Failed : TPop3Step::NextMessage;
        break;
    case TPop3Step::SendNoop:
        m_noopAt = Uptime();
        Command("NOOP");
        m_step = TPop3Step::Noop;
        break;
    case TPop3Step::WaitAck:
        // Ack is reset as it is used, so one acknowledgement deletes one message. Without Ack, a
        // NOOP is due once kNoopInterval has passed since the last one was sent.
        if (InputBool(TPop3Prop::Ack)) {
            SetInputBool(TPop3Prop::Ack, false);
            ClearShown();
            m_step = TPop3Step::SendDele;
        } else if (Uptime() - m_noopAt >= kNoopInterval)
            m_step = TPop3Step::SendNoop;
        break;
    // The reply to QUIT is not awaited; if it comes, ReplyOf ignores it at End.
    case TPop3Step::SendQuit:
        Command("QUIT");
        m_step = TPop3Step::End;
        break;
    // Also the normal way out after the last message or for an empty mailbox, not just after an
    // error. QUIT has to be sent in both cases, since a POP3 server carries out the deletions
    // marked by DELE only then.
    case TPop3Step::Failed:
        m_step = TPop3Step::SendQuit;
        break;
    case TPop3Step::End:
        return false;
    case TPop3Step::Greeting:
    case TPop3Step::User:
    case TPop3Step::Pass:
    case TPop3Step::Stat:
    case TPop3Step::Retr:
    case TPop3Step::Dele:
    case TPop3Step::Noop:
        // A reply is awaited.
        break;
    }
    return true;
}

TStatus TNodRessScriptPOP3::OnReceive(TBuffer& buffer)
{
    StampActivity();
    const std::string block = buffer.ToString();
    buffer.Clear();
    // Message data bypasses the line assembly below, which would keep its first line and drop the
    // rest.
    if (m_step == TPop3Step::Retr) {
        Collect(block);
        return TStatus::Ok;
    }
    // One reply line; a line cut between two receptions is read once complete.
    m_line += block;
    const std::size_t end = m_line.find('\n');
    if (end == std::string::npos) {
        // Bounds the memory taken by a server that never ends its line; the conversation then goes
        // on to QUIT.
        if (m_line.size() > kReplyLineMax) {
            m_line.clear();
            m_step = TPop3Step::Failed;
        }
        return TStatus::Ok;
    }
    const std::string line = m_line.substr(0, end);
    // Anything received after the line end is dropped with the line: a command is sent only after
    // the previous reply, so one line is expected at a time. "+O" followed by "K" and a line end
    // reads as "+OK".
    m_line.clear();
    ReplyOf(line);
    return TStatus::Ok;
}

void TNodRessScriptPOP3::ReplyOf(const std::string& line)
{
    const std::string text = WithoutControls(line);
    const std::size_t blank = text.find(' ');
    // Only the first word decides, in any case. Without a blank the whole line is that word, so a
    // bare "+OK" is good.
    const bool ok = Lower(text.substr(0, blank)) == "+ok";
    switch (m_step) {
    case TPop3Step::Greeting:
        m_step = ok ? TPop3Step::GreetingOk : TPop3Step::Failed;
        return;
    case TPop3Step::User:
        m_step = ok ? TPop3Step::UserOk : TPop3Step::Failed;
        return;
    case TPop3Step::Pass:
        m_step = ok ? TPop3Step::PassOk : TPop3Step::Failed;
        return;
    case TPop3Step::Stat: {
        // The count is the second word: "+OK 3 1200" leaves "3 1200", then "3". A missing or
        // unreadable number converts to 0 and is handled below like an empty mailbox.
        std::string second = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        second = second.substr(0, second.find(' '));
        const long count = std::strtol(second.c_str(), nullptr, 10);
        if (!ok || count <= 0) {
            m_step = TPop3Step::Failed;
            return;
        }
        // The counters are bytes: a larger mailbox is read 255 messages at a time (the next reception
        // finds the rest).
        m_count = static_cast<std::uint8_t>(std::min<long>(count, 255));
        m_current = 1;
        m_step = TPop3Step::NextMessage;
        return;
    }
    case TPop3Step::Dele:
        m_step = ok ? TPop3Step::Advance : TPop3Step::Failed;
        return;
    case TPop3Step::Noop:
        m_step = ok ? TPop3Step::WaitAck : TPop3Step::Failed;
        return;
    case TPop3Step::GreetingOk:
    case TPop3Step::SendUser:
    case TPop3Step::UserOk:
    case TPop3Step::SendPass:
    case TPop3Step::PassOk:
    case TPop3Step::SendStat:
    case TPop3Step::NextMessage:
    case TPop3Step::SendRetr:
    case TPop3Step::Retr:
    case TPop3Step::Accepted:
    case TPop3Step::Refused:
    case TPop3Step::SendDele:
    case TPop3Step::Advance:
    case TPop3Step::SendNoop:
    case TPop3Step::WaitAck:
    case TPop3Step::SendQuit:
    case TPop3Step::Failed:
    case TPop3Step::End:
        // No reply is awaited: the line is not one.
        return;
    }
}

// Gathers one RETR reply over as many receptions as it takes. It leaves the Retr step by Failed
// when the server refuses the command, by Refused when the message is too large or not accepted,
// or by Accepted.
void TNodRessScriptPOP3::Collect(std::string_view block)
{
    if (m_collected == 0) {
        // The first reception starts with the status line.
        const std::size_t blank = block.find_first_of(" \r\n");
        if (Lower(WithoutControls(block.substr(0, blank))) != "+ok") {
            m_step = TPop3Step::Failed;
            return;
        }
    }
    m_collected += block.size();
    // Checked before adding, so the buffer never exceeds kMessageMax. With 1,048,000 bytes held, a
    // block of 1,000 would pass the limit of 1,048,576: the text is dropped, and m_tooBig keeps
    // later blocks from being stored.
    if (!m_tooBig && m_rxInfo.Size() + block.size() > kMessageMax) {
        m_tooBig = true;
        m_rxInfo.Clear();
    }
    if (!m_tooBig) m_rxInfo.AddStr(block);
    // The tail is kept even for a message that is too large, whose end must still be seen before
    // the next command. It also joins an end cut between two blocks: CR LF "." in one and CR LF in
    // the next.
    m_tail += block;
    if (m_tail.size() > kTailKeep) m_tail.erase(0, m_tail.size() - kTailKeep);
    const bool complete = m_tail == "\r\n.\r\n" || (m_collected == 3 && m_tail == ".\r\n");
    if (!complete) return;
    if (m_tooBig) {
        m_rxInfo.Clear();
        m_step = TPop3Step::Refused;
        return;
    }
    if (Accept()) {
        m_step = TPop3Step::Accepted;
        m_rxReady = true;
        SetInputBool(TPop3Prop::Ack, false);
        // RxReady is announced last, after the values that go with it.
        for (std::int32_t id :
            { TPop3Prop::RxDate, TPop3Prop::RxAdd, TPop3Prop::Subject, TPop3Prop::RxInfo, TPop3Prop::RxReady })
            ChangedById(id);
    } else
        m_step = TPop3Step::Refused;
}

bool TNodRessScriptPOP3::Accept()
{
    // The status line is not part of the message.
    std::string_view all = m_rxInfo.View();
    const std::size_t firstEnd = all.find("\r\n");
    // A copy, not a view: m_rxInfo is cleared and refilled below while the headers and body are
    // still read from here. Without a line end the message is empty, has no sender and is refused.
    const std::string message(firstEnd == std::string_view::npos ? std::string_view() : all.substr(firstEnd + 2));
    const std::string sender = Pop3Sender(message);
    if (!Pop3FilterAccepts(InputText(TPop3Prop::Filter), sender)) {
        m_rxAdd.clear();
        m_rxInfo.Clear();
        return false;
    }
    m_rxAdd = sender;
    std::string subject;
    (void)HeaderText(message, "Subject:", subject);
    m_subject = subject.substr(0, kTextMax);
    std::string date;
    m_rxDate.clear();
    if (HeaderText(message, "Date:", date)) {
        const TKernelTime t = TextToSeconds(date, 10);
        // A date that converts to 0 leaves RxDate empty, as does a missing header; the message is
        // accepted all the same.
        if (t != 0) m_rxDate = SecondsToText(t, 8);
    }
    const std::string body = Pop3Body(message);
    m_rxInfo.Clear();
    m_rxInfo.AddStr(body);
    return true;
}

std::string TNodRessScriptPOP3::StatusText()
{
    // Tested first, because the step is not End either while a message waits, and the next line
    // would then answer "Reception".
    if (m_rxReady) return "Message waiting for acknowledgement";
    if (m_step != TPop3Step::End) return "Reception";
    return TNodRessScriptDriver::StatusText();
}

void TNodRessScriptPOP3::ApplyPost(THTMLPage& html)
{
    // Read before the base class applies the form, which may overwrite it with the empty box.
    const std::string password = InputText(TPop3Prop::PSW);
    TNodRessScriptDriver::ApplyPost(html);
    if (InputText(TPop3Prop::PSW).empty() && !password.empty()) {
        if (TNod* input = ChildById(TPop3Prop::PSW)) (void)input->SetValueText(password);
    }
}

void TNodRessScriptPOP3::WriteStatusRows(THTMLPage& html)
{
    html.WriteSectionRow("Message");
    html.WriteTextRow("Sender", m_rxAdd);
    html.WriteTextRow("Subject", m_subject);
    html.WriteTextRow("Date", m_rxDate);
    html.WriteTextRow("Received messages", std::to_string(m_rxCount));
}

void TNodRessScriptPOP3::WriteParameterRows(THTMLPage& html)
{
    html.WriteSectionRow("POP3");
    html.WriteNodValueRow("Login", 30, "", ChildById(TPop3Prop::Login), true, false);
    html.WriteNodValueRow("Password", 16, "", ChildById(TPop3Prop::PSW), true, true);
    html.WriteNodValueRow("Accepted senders", 60, "", ChildById(TPop3Prop::Filter), true, false);
    // The literal is split after the E9 byte because a hexadecimal escape runs on over every hex
    // digit that follows, here the "c" and "e" of "ceptions".
    html.WriteNodValueRow("Intervalle entre r\xE9"
                          "ceptions (s)",
        10, "", ChildById(TPop3Prop::Tempo), true, false);
}

void RegisterPop3Classes(TNodClassRegistry& registry) { registry.Register(TNodRessScriptPOP3::StaticClass()); }
