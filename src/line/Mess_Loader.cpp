/*
 * Runs the three loader sessions of a connection as state machines: a text file sent line by line,
 * updates for the modem behind the unit, and a unit's program built from a HEX file. A tick runs
 * one state of the chosen mode, which mostly sends something and arms a deadline; OnReceive
 * gathers bytes in m_rx and lets the waiting state judge them. The modes share the receive buffer,
 * the unsent bytes, the file, the deadline and the retry counters, so a state that starts a new
 * wait clears or sets what it relies on. Step, result and progress go into the socket report for
 * the connection page.
 */
#include "line/Mess_Loader.h"

#include "comm/Net_Com.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Status.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

using namespace LoaderFrames;

// One known modem model. The code is what m_modemModel keeps after identification, where 0 stands
// for no known model. An empty entry in oldVersions is a filler and is skipped when versions are
// compared.
struct TModemRow {
    std::string_view model; // what the answer to AT+CGMR holds
    std::uint8_t code;
    std::array<std::string_view, 3> oldVersions; // versions that get the update
    std::string_view ipStack; // what AT+WIPCFG=3 shows when the IP stack is current
};
// Q24PL001 is looked for first: its name does not hold "Q2406B", but a version text could.
constexpr std::array<TModemRow, 2> kModems { {
    { "Q24PL001", 2, { "657_09gg.Q24PL001 1954500 102706 18:44", "657g00gg.Q24PL001 1972992 102208 17:08", "" },
        "WIP Soft v322" },
    { "Q2406B", 1,
        { "655_09gg.Q2406B 2015268 111705 17:01", "652a09gg.Q2406B 1489876 060706 17:19",
            "657g00gg.Q2406B 1972992 102208 17:08" },
        "WIP Soft v321" },
} };

// The printable form of received bytes for the monitor.
std::string Printable(std::string_view bytes)
{
    // The byte is tested unsigned, so values from 128 up pass as they are even where char is
    // signed. CR comes out as "<0D>". The 200-character limit applies to the finished text, so an
    // escape at the end can be cut in two.
    std::string text;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 32 && b != 127) {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            text += hex;
        }
    }
    return text.substr(0, 200);
}

// A line of the file from the position up to CR (or the end), its control characters removed; the
// position moves past the CR.
std::string ReadLine(const std::string& file, std::size_t& position)
{
    // The LF of a CR LF pair stays in front of the next line and is dropped there as a control
    // character. With "AB\r\nCD\r" the first call gives "AB" and leaves the position at 3, on the
    // LF; the second gives "CD". At the end of the file the result is empty, the same as for a
    // blank line, so callers that must tell them apart look at the position.
    std::string line;
    while (position < file.size()) {
        const char c = file[position++];
        if (c == '\r') break;
        if (static_cast<std::uint8_t>(c) >= 32) line += c;
    }
    return line;
}

// An empty whole counts as complete, which avoids a division by zero. The cap is needed because a
// part may pass the whole, as a position moved on by full blocks can: 150 of 120 gives 100.
double Percent(std::size_t part, std::size_t whole)
{
    if (whole == 0) return 100;
    return std::min(100.0, static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

// Writes four bytes, so the image must reach at least to at + 3; nothing is checked here.
// 0x00012345 is stored as 45 23 01 00.
void PutLittleEndian(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The byte order of the numbers in the unit's frames, the reverse of the one used inside the
// image: 0x00012345 gives 00 01 23 45.
std::string BigEndian(std::uint32_t value)
{
    std::string bytes;
    for (int i = 3; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

} // namespace

// ---- texts --------------------------------------------------------------------------------------------------

std::string LoaderStepText(std::uint8_t step)
{
    // A number past the last step is shown as step 0, so no text outside the block is asked for.
    // The texts stand 50 apart: step 2 is read at kTextLoaderStepFirst + 100.
    if (step > static_cast<std::uint8_t>(TLoaderStep::RemoteDownload)) step = 0;
    return IntlText(kTextLoaderStepFirst + 50 * step);
}

std::string LoaderResultText(std::uint8_t result)
{
    // Same rule as for the steps, but these texts stand 20 apart.
    if (result > static_cast<std::uint8_t>(TLoaderResult::Error)) result = 0;
    return IntlText(kTextLoaderResultFirst + 20 * result);
}

namespace {

// These three tables are indexed with the value of the state, so a name must stand at the place
// its state has in the enum. The assertions compare the size with the last state and so catch a
// missing name, but not two names in the wrong order.
constexpr std::array<std::string_view, 12> kTextStateNames { "Start", "UpDate", "WaitPong", "Reset", "SwitchSpeed",
    "WaitPrompt", "LoadFile", "SendLine", "WaitAck", "Error", "Done", "Close" };
static_assert(kTextStateNames.size() == static_cast<std::size_t>(TLoaderTextState::Close) + 1);
constexpr std::array<std::string_view, 26> kModemStateNames { "Start", "UpDate", "WaitPong", "Reset", "WaitLoader",
    "NoLoader", "PassThrough", "WaitOk", "AskVersion", "WaitVersion", "OpenAt", "AskIpStack", "WaitIpStack",
    "LoadLoader", "ResetAfterLoader", "LoadFirmware", "ResetAfterFirmware", "LoadIpStack", "ResetAfterIpStack",
    "WaitXModemStart", "SendBlock", "WaitBlockAck", "SendEnd", "WaitEndAck", "Stop", "End" };
static_assert(kModemStateNames.size() == static_cast<std::size_t>(TLoaderModemState::End) + 1);
constexpr std::array<std::string_view, 16> kImageStateNames { "Start", "UpDate", "WaitPong", "Driver", "WaitLoader",
    "Ap0", "WaitOk", "LoadFile", "ReadHex", "Seal", "SendFrame", "SendClosing", "WaitAck", "Error", "Done", "End" };
static_assert(kImageStateNames.size() == static_cast<std::size_t>(TLoaderImageState::End) + 1);

} // namespace

std::string_view LoaderStateName(TLoaderTextState state) { return kTextStateNames[static_cast<std::size_t>(state)]; }

std::string_view LoaderStateName(TLoaderModemState state) { return kModemStateNames[static_cast<std::size_t>(state)]; }

std::string_view LoaderStateName(TLoaderImageState state) { return kImageStateNames[static_cast<std::size_t>(state)]; }

// ---- socket -------------------------------------------------------------------------------------------------

TSocketLoader::TSocketLoader(const ConnParams& params)
    : TSocketMono(params)
{ }

TSocketLoader::~TSocketLoader() = default;

std::string TSocketLoader::Folder() { return ProgramFolder() + "Param/Loader/"; }

// Turns a name from the LogOn into a path under the loader folder, or gives an empty string for a
// name it refuses; LoadFile takes the empty path as a file not found. Backslashes become slashes
// first, so the checks below see one kind of separator.
std::string TSocketLoader::FilePath(std::string_view name)
{
    std::string relative(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    // An absolute path or a drive letter would not be relative to the loader folder.
    if (relative.empty() || relative.front() == '/' || relative.find(':') != std::string::npos) return {};
    // No part of the name may leave the folder.
    std::size_t start = 0;
    // Compares whole parts between slashes: "a/../b" is refused at its second part, while "a..b"
    // passes because the dots are within a longer part. The last part ends at the size, which puts
    // start one past it and ends the loop.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0) return {};
        start = end + 1;
    }
    if (relative.size() > 255) return {};
    return Folder() + relative;
}

// Null when the connection has no network or one that is not a serial port network; callers treat
// that as a failed speed change.
TNodNetCom* TSocketLoader::ComNetwork() const
{
    TNodNet* network = Network();
    return network != nullptr ? network->As<TNodNetCom>() : nullptr;
}

// Opened sets the session up from the LogOn, Tick drives it, and Closing gives the line and the
// memory back. A session ends itself by setting m_closeReason to something other than Ok; the tick
// then closes it.
void TSocketLoader::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened: {
        (void)OsMakeDirs(Folder()); // where the files to send are put; without it a file is not found
        m_rx.clear();
        m_pending.clear();
        m_file.clear();
        const TNodConnexion* connection = Owner() != nullptr ? Owner()->As<TNodConnexion>() : nullptr;
        m_mode = '0';
        m_name.clear();
        if (connection != nullptr) {
            const std::string& logOn = Params().LogOn;
            // "2|v5" gives mode 2 and the name "v5". Without a bar the whole text is the mode and
            // the name stays empty, which mode 2 reads as the loader folder itself and mode 3 as
            // the default HEX file. Only the first character of the mode part counts.
            const std::size_t bar = logOn.find('|');
            const std::string mode = logOn.substr(0, bar);
            if (!mode.empty() && mode[0] >= '1' && mode[0] <= '3') m_mode = mode[0];
            if (bar != std::string::npos) m_name = logOn.substr(bar + 1, 255);
            Trace(TTraceKind::Event, "Start Loader");
        } else {
            Trace(TTraceKind::Error, "Error Loader");
        }
        m_state1 = TLoaderTextState::Start;
        m_state2 = TLoaderModemState::Start;
        m_state3 = TLoaderImageState::Start;
        m_step = TLoaderStep::Waiting;
        m_result = TLoaderResult::None;
        m_progress = 0;
        m_retries = 0;
        m_errors = 0;
        m_closeReason = TStatus::Ok;
        m_failure = TStatus::Ok;
        m_ended = false;
        m_modemModel = 0;
        if (m_mode == '0') {
            // Without a connection, or with a LogOn that names no mode, the session ends at once.
            if (connection != nullptr)
                Trace(TTraceKind::Error, "Loader: no mode in LogOn (\"1|file\", \"2|folder\", \"3|file\")");
            // A reason set here makes the next tick skip the modes and go straight to the report
            // and the close.
            m_failure = connection != nullptr ? TStatus::ErrorParam : TStatus::End;
            m_closeReason = m_failure;
            m_ended = true;
        }
        return;
    }
    case TTeleEvent::Tick: {
        // The session may be closed during this call or the flush below, so IsClosed is asked
        // after both; no state may run on a closed session.
        NotifyConnexion(TSocketEvent::DataRequest);
        if (IsClosed()) return;
        FlushPending();
        if (IsClosed()) return;
        // Bytes left over from an earlier tick have been offered to the line before the state
        // runs, so what the state sends comes after them.
        if (m_closeReason == TStatus::Ok) {
            switch (m_mode) {
            case '1':
                TickMode1();
                break;
            case '2':
                TickMode2();
                break;
            case '3':
                TickMode3();
                break;
            default:
                break;
            }
        }
        if (IsClosed()) return;
        // The report is written before the close, so that the last step and result are the ones
        // left to read.
        UpdateReport();
        if (m_closeReason != TStatus::Ok) {
            m_ended = true;
            Trace(TTraceKind::Event, "Stop Loader (" + StatusText(m_closeReason) + ")");
            Close(m_closeReason);
        }
        return;
    }
    case TTeleEvent::Closing:
        // A session broken off at the higher speed would otherwise leave the port there, while the
        // modes that set a speed at their start begin at 19200.
        if (m_speedSwitched) (void)SwitchSpeed(kBaud19200); // a refusal is traced; the session ends anyway
        if (!m_ended) Trace(TTraceKind::Event, "Abort Loader");
        m_rx.clear();
        m_pending.clear();
        m_file.clear();
        m_file.shrink_to_fit();
        m_image.reset();
        return;
    }
}

// The progress loses its fraction, so 99.9 is reported as 99. It stays between 0 and 100 and fits
// the byte.
void TSocketLoader::UpdateReport()
{
    TSocketReport& report = Report();
    report.Result = static_cast<std::uint8_t>(m_progress);
    report.Byte1 = static_cast<std::uint8_t>(m_step);
    report.Byte2 = static_cast<std::uint8_t>(m_result);
}

// Takes the whole buffer, then lets the current state look at everything gathered so far. An
// answer may arrive in pieces: a state that needs more returns without clearing m_rx and is called
// again with the longer text.
TStatus TSocketLoader::OnReceive(TBuffer& buffer)
{
    if (buffer.IsEmpty()) return TStatus::Ok;
    m_rx.append(buffer.View());
    buffer.Clear();
    switch (m_mode) {
    case '1':
        ReceiveMode1();
        break;
    case '2':
        ReceiveMode2();
        break;
    case '3':
        ReceiveMode3();
        break;
    default:
        m_rx.clear();
        break;
    }
    // Bytes nobody waits for (garbage, an answer that never completes) do not pile up.
    if (m_rx.size() > kReceiveMax) m_rx.erase(0, m_rx.size() - kReceiveMax / 2);
    return TStatus::Ok;
}

// ---- shared steps -------------------------------------------------------------------------------------------

void TSocketLoader::Arm(std::int32_t seconds) { TimerSet(m_deadline, seconds); }

bool TSocketLoader::Expired() const { return TimerExpired(m_deadline); }

// True once the deadline armed last has passed. The trace is written at that moment, so the caller
// has to leave its state on true or the same line would be traced at the next tick too.
bool TSocketLoader::TimedOut(TTraceKind kind, std::string_view trace)
{
    if (!Expired()) return false;
    Trace(kind, trace);
    return true;
}

void TSocketLoader::SendCommand(std::string_view command)
{
    Trace(TTraceKind::Sent, Printable(command));
    Send(command);
}

// New bytes go behind those still unsent, which keeps the order on the line even when the port
// takes a frame in several parts.
void TSocketLoader::Send(std::string_view bytes)
{
    m_pending.append(bytes);
    FlushPending();
}

void TSocketLoader::FlushPending()
{
    if (m_pending.empty() || Handler() == nullptr) return;
    TBuffer out(m_pending.size(), 256);
    out.AddStr(m_pending);
    // The size of out after the call is the unsent rest: with 100 bytes pending and 40 left in
    // out, the first 60 are erased. Wait means a busy line and keeps the rest; another failure
    // drops it, so the waiting state runs into its deadline.
    const TStatus status = Handler()->Send(out);
    // What the line did not take stays for the next tick.
    m_pending.erase(0, m_pending.size() - out.Size());
    if (status != TStatus::Ok && status != TStatus::Wait) {
        m_pending.clear();
        Trace(TTraceKind::Error, "Send Error (" + StatusText(status) + ")");
    }
}

void TSocketLoader::SendUpDate()
{
    // The unit is told who asks; the connection's password is never put on the line.
    Send(UpDateFrame(Params().Login + ":"));
    Arm(3);
}

// An incomplete pong stays in m_rx so that the next bytes can finish it. A good or bad one is
// cleared, after the trace that shows it, so a second attempt starts with an empty buffer.
TPong TSocketLoader::TakePong()
{
    const TPong pong = CheckPong(m_rx);
    if (pong == TPong::Bad) Trace(TTraceKind::Error, "Bad Pong: " + Printable(m_rx));
    if (pong != TPong::Incomplete) m_rx.clear();
    return pong;
}

// Reopens the port at the new rate and forgets what came in at the old one. m_speedSwitched is
// left to the caller, who knows whether the change has to be undone later.
bool TSocketLoader::SwitchSpeed(std::uint8_t baudIndex)
{
    TNodNetCom* network = ComNetwork();
    if (network == nullptr || network->ReopenPort(baudIndex) != TStatus::Ok) {
        Trace(TTraceKind::Error, "Change Speed Error");
        return false;
    }
    Trace(TTraceKind::Event, baudIndex == kBaud57600 ? "Speed 57600" : "Speed 19200");
    m_rx.clear();
    return true;
}

// The old contents go first, so after a failure m_file is empty and not the file of an earlier
// step. A path that is empty, not a regular file, not readable within kFileMax or without any
// bytes gives false.
bool TSocketLoader::LoadFile(const std::string& path)
{
    m_file.clear();
    if (path.empty() || OsFileKind(path) != TFileKind::Regular) return false;
    std::string bytes;
    if (!OsReadFile(path, bytes, kFileMax)) return false;
    if (bytes.empty()) return false;
    m_file = std::move(bytes);
    return true;
}

void TSocketLoader::TraceReceived() { Trace(TTraceKind::Received, Printable(m_rx)); }

// The first reason is kept. A missing prompt sets TimeOut, and the ErrorUnknown that TextError
// adds afterwards changes nothing.
void TSocketLoader::Fail(TStatus reason)
{
    if (m_failure == TStatus::Ok) m_failure = reason;
}

// ---- mode 1: a text file line by line ----------------------------------------------------------------------

void TSocketLoader::TickMode1()
{
    switch (m_state1) {
    case TLoaderTextState::Start:
        TextStart();
        return;
    case TLoaderTextState::UpDate:
        SendUpDate();
        m_state1 = TLoaderTextState::WaitPong;
        return;
    case TLoaderTextState::WaitPong:
        // No pong counts as a bad one.
        if (TimedOut(TTraceKind::Error, "No Pong")) TextPong(TPong::Bad);
        return;
    case TLoaderTextState::Reset:
        Send(ResetFrame());
        m_state1 = TLoaderTextState::SwitchSpeed;
        return;
    case TLoaderTextState::SwitchSpeed:
        TextSwitchSpeed();
        return;
    case TLoaderTextState::WaitPrompt:
        TextPromptLate();
        return;
    case TLoaderTextState::LoadFile:
        TextLoadFile();
        return;
    case TLoaderTextState::SendLine:
        TextSendLine();
        return;
    case TLoaderTextState::WaitAck:
        TextAckLate();
        return;
    case TLoaderTextState::Error:
        TextError();
        return;
    case TLoaderTextState::Done:
        TextDone();
        return;
    case TLoaderTextState::Close:
        TextClose();
        return;
    }
}

void TSocketLoader::ReceiveMode1()
{
    switch (m_state1) {
    case TLoaderTextState::WaitPong:
        TextPong(TakePong());
        return;
    case TLoaderTextState::WaitPrompt:
        TraceReceived();
        // Without the prompt the bytes stay, so the next trace shows them again together with the
        // new ones.
        if (Holds(">")) {
            m_rx.clear();
            m_state1 = TLoaderTextState::LoadFile;
        }
        return;
    case TLoaderTextState::WaitAck:
        TextAck();
        return;
    case TLoaderTextState::Start:
    case TLoaderTextState::UpDate:
    case TLoaderTextState::Reset:
    case TLoaderTextState::SwitchSpeed:
    case TLoaderTextState::LoadFile:
    case TLoaderTextState::SendLine:
    case TLoaderTextState::Error:
    case TLoaderTextState::Done:
    case TLoaderTextState::Close:
        m_rx.clear();
        return;
    }
}

void TSocketLoader::TextStart()
{
    m_step = TLoaderStep::Dialogue;
    m_result = TLoaderResult::Started;
    if (SwitchSpeed(kBaud19200)) {
        m_state1 = TLoaderTextState::UpDate;
    } else {
        Fail(TStatus::ErrorMedia);
        m_state1 = TLoaderTextState::Error;
    }
}

// Reached from a received pong and from the time-out. The first bad one asks again; the second
// goes on to the speed change without sending Reset. A good one clears the count before the later
// states use it.
void TSocketLoader::TextPong(TPong pong)
{
    switch (pong) {
    case TPong::Incomplete:
        return;
    case TPong::Good:
        m_retries = 0;
        m_state1 = TLoaderTextState::Reset;
        return;
    case TPong::Bad:
        ++m_retries;
        m_state1 = m_retries < 2 ? TLoaderTextState::UpDate : TLoaderTextState::SwitchSpeed;
        return;
    }
}

// Takes several ticks: it waits until m_pending and the port's transmit queue are empty, then for
// the settle time, and only then changes the rate.
void TSocketLoader::TextSwitchSpeed()
{
    TNodNetCom* network = ComNetwork();
    if (network == nullptr) {
        Trace(TTraceKind::Error, "Change Speed Error");
        Fail(TStatus::ErrorMedia);
        m_state1 = TLoaderTextState::Error;
        return;
    }
    if (!m_pending.empty() || (network->Port() != nullptr && network->Port()->TxCount() != 0)) return;
    // The driver has the Reset frame: it is given time to leave the line before the line's speed changes
    // under it (a close or a new rate would cut its last bytes).
    if (m_settle == kMsTimerStopped) {
        MsTimerSet(m_settle, kSettleMs);
        return;
    }
    if (!MsTimerExpired(m_settle)) return;
    m_settle = kMsTimerStopped;
    if (SwitchSpeed(kBaud57600)) {
        // Set only after the port really runs at 57600; from here on TextClose or the Closing
        // event has to bring it back.
        m_speedSwitched = true;
        Arm(30);
        m_state1 = TLoaderTextState::WaitPrompt;
    } else {
        Fail(TStatus::ErrorMedia);
        m_state1 = TLoaderTextState::Error;
    }
}

void TSocketLoader::TextPromptLate()
{
    if (!Expired()) return;
    // The unit never showed its prompt at the new speed: nothing more can be sent to it.
    Trace(TTraceKind::Error, "No Reset");
    Fail(TStatus::TimeOut);
    m_state1 = TLoaderTextState::Error;
}

void TSocketLoader::TextLoadFile()
{
    m_step = TLoaderStep::LocalDownload;
    Trace(TTraceKind::Event, "Load: " + m_name);
    if (!LoadFile(FilePath(m_name))) {
        Trace(TTraceKind::Error, "File Not Found !");
        Fail(TStatus::ErrorParam);
        m_state1 = TLoaderTextState::Error;
        return;
    }
    m_position = 0;
    m_rx.clear();
    m_result = TLoaderResult::Running;
    m_state1 = TLoaderTextState::SendLine;
}

void TSocketLoader::TextSendLine()
{
    // Remembers where this line begins, since ReadLine moves m_position past it. A NAK or a
    // missing answer puts the position back here and the same line is read and sent again.
    m_lineStart = m_position;
    const std::string line = ReadLine(m_file, m_position);
    // The end of the file gives an empty line, and that ends the transfer.
    if (line.empty()) {
        m_state1 = TLoaderTextState::Done;
        return;
    }
    Trace(TTraceKind::Sent, line);
    Send(line + "\r");
    // Counts the line as soon as it is sent: with a 200-byte file and the position at 50 after the
    // line, 25 percent is shown while its ACK is still awaited.
    m_progress = Percent(m_position, m_file.size());
    Arm(10);
    m_state1 = TLoaderTextState::WaitAck;
}

void TSocketLoader::TextAckLate()
{
    if (!Expired()) return;
    Trace(TTraceKind::Error, "No Ack");
    ++m_retries;
    if (m_retries < 3) {
        m_position = m_lineStart;
        m_state1 = TLoaderTextState::SendLine;
    } else {
        Fail(TStatus::TimeOut);
        m_state1 = TLoaderTextState::Error;
    }
}

void TSocketLoader::TextAck()
{
    // The first ACK or NAK in the buffer decides; anything around it, such as an echo of the line,
    // is dropped. On ACK the position already stands behind the line, so SendLine simply reads the
    // next one.
    const std::size_t at = m_rx.find_first_of(std::string { static_cast<char>(kAck), static_cast<char>(kNak) });
    if (at == std::string::npos) {
        m_rx.clear();
        return;
    }
    const bool ack = m_rx[at] == static_cast<char>(kAck);
    m_rx.clear();
    if (!ack) m_position = m_lineStart;
    m_state1 = TLoaderTextState::SendLine;
}

void TSocketLoader::TextError()
{
    Trace(TTraceKind::Error, "End Error");
    m_result = TLoaderResult::Error;
    // Counts only when the state that failed gave no reason of its own.
    Fail(TStatus::ErrorUnknown);
    m_state1 = TLoaderTextState::Close;
}

void TSocketLoader::TextDone()
{
    Trace(TTraceKind::Event, "End Ok");
    m_progress = 100;
    m_result = TLoaderResult::Correct;
    m_state1 = TLoaderTextState::Close;
}

// If the port cannot go back to 19200 here, m_speedSwitched stays set and the Closing event tries
// once more. The reason set below ends the session in the same tick, after the report.
void TSocketLoader::TextClose()
{
    if (m_speedSwitched && SwitchSpeed(kBaud19200)) m_speedSwitched = false;
    m_closeReason = m_failure == TStatus::Ok ? TStatus::End : m_failure;
}

// ---- mode 2: the modem behind the unit ---------------------------------------------------------------------

void TSocketLoader::ModemCommand(std::string_view trace, std::string_view command, std::int32_t seconds,
    TLoaderModemState next, TLoaderModemState retry)
{
    if (!trace.empty()) Trace(TTraceKind::Event, trace);
    m_rx.clear();
    SendCommand(command);
    Arm(seconds);
    m_nextState = next;
    m_retryState = retry;
    m_state2 = TLoaderModemState::WaitOk;
}

// For questions whose answer is a text to examine. There is no retry state here: the wait state
// itself decides what silence means.
void TSocketLoader::AskModem(std::string_view trace, std::string_view command, TLoaderModemState wait)
{
    Trace(TTraceKind::Event, trace);
    m_rx.clear();
    SendCommand(command);
    Arm(kModemAnswerSeconds);
    m_state2 = wait;
}

// Prepares an XMODEM transfer of m_file from its beginning; numbering starts at 1. An XOFF left
// from an earlier transfer must not hold this one, so sending is allowed again. m_errors is
// cleared so that the modem reset after the download has its own count of failures.
void TSocketLoader::StartDownload(TLoaderModemState next)
{
    m_position = 0;
    m_rx.clear();
    m_retries = kXModemRetries;
    m_blockNumber = 1;
    m_lastBlock = false;
    m_maySend = true;
    SendCommand("AT+WDWL\r");
    m_errors = 0;
    m_downloadNext = next;
    Arm(kXModemStartSeconds);
    m_state2 = TLoaderModemState::WaitXModemStart;
}

void TSocketLoader::SendBlock()
{
    // The block is built from the position and number of the last unacknowledged data. Both move
    // only on an ACK, so running this again after a NAK sends the same block. m_lastBlock comes
    // back set when the file ends with this block.
    Send(XModemBlock(m_file, m_position, m_blockNumber, m_lastBlock));
    if (m_lastBlock) m_result = TLoaderResult::Finished;
    m_progress = Percent(m_position, m_file.size());
    Arm(kXModemAnswerSeconds);
    m_state2 = TLoaderModemState::WaitBlockAck;
}

// The path runs from the pong and the loader prompt to the pass-through command, then the firmware
// check, the Open AT start and the IP stack check. An old firmware inserts the loader and firmware
// downloads before Open AT. End leaves m_closeReason as it is, so the session stays open and its
// result can still be read.
void TSocketLoader::TickMode2()
{
    switch (m_state2) {
    case TLoaderModemState::Start:
        ModemStart();
        return;
    case TLoaderModemState::UpDate:
        SendUpDate();
        m_state2 = TLoaderModemState::WaitPong;
        return;
    case TLoaderModemState::WaitPong:
        // No pong counts as a bad one.
        if (TimedOut(TTraceKind::Error, "No Pong")) ModemPong(TPong::Bad);
        return;
    case TLoaderModemState::Reset:
        ModemReset();
        return;
    case TLoaderModemState::WaitLoader:
        if (TimedOut(TTraceKind::Error, "No Loader")) m_state2 = TLoaderModemState::NoLoader;
        return;
    case TLoaderModemState::NoLoader:
        m_result = TLoaderResult::Error;
        m_state2 = TLoaderModemState::End;
        return;
    case TLoaderModemState::PassThrough:
        // Each command gets its own wait, also when it is sent again after a time-out.
        ModemCommand(
            "Cmd Modem", "MOD\r", kModemAnswerSeconds, TLoaderModemState::AskVersion, TLoaderModemState::PassThrough);
        return;
    case TLoaderModemState::WaitOk:
        ModemOkLate();
        return;
    case TLoaderModemState::AskVersion:
        AskModem("Controle version Modem", "AT+CGMR\r", TLoaderModemState::WaitVersion);
        return;
    case TLoaderModemState::WaitVersion:
        // This is also the usual way on for a modem that needs no update: IdentifyModem finds the
        // model but no old version, leaves the state alone, and the deadline leads to OpenAt.
        if (TimedOut(TTraceKind::Event, "Version Ok: It is not necessary !")) m_state2 = TLoaderModemState::OpenAt;
        return;
    case TLoaderModemState::OpenAt:
        ModemCommand("Start Application OPEN AT", "ATE0;+WOPEN=1\r", 30, TLoaderModemState::AskIpStack,
            TLoaderModemState::OpenAt);
        return;
    case TLoaderModemState::AskIpStack:
        AskModem("Control version Pile IP", "AT+WIPCFG=3\r", TLoaderModemState::WaitIpStack);
        return;
    case TLoaderModemState::WaitIpStack:
        if (TimedOut(TTraceKind::Error, "Version unknow !")) m_state2 = TLoaderModemState::LoadIpStack;
        return;
    case TLoaderModemState::LoadLoader:
        LoadModemFile(TLoaderStep::ModemLoader, m_loaderFile, "Loader", TLoaderModemState::ResetAfterLoader);
        return;
    case TLoaderModemState::ResetAfterLoader:
        ResetModem(TLoaderModemState::ResetAfterLoader, TLoaderModemState::LoadFirmware);
        return;
    case TLoaderModemState::LoadFirmware:
        LoadModemFile(TLoaderStep::ModemFirmware, m_firmwareFile, "Firmware", TLoaderModemState::ResetAfterFirmware);
        return;
    case TLoaderModemState::ResetAfterFirmware:
        ResetModem(TLoaderModemState::ResetAfterFirmware, TLoaderModemState::OpenAt);
        return;
    case TLoaderModemState::LoadIpStack:
        LoadModemFile(TLoaderStep::ModemIpStack, m_ipStackFile, "Pile IP", TLoaderModemState::ResetAfterIpStack);
        return;
    case TLoaderModemState::ResetAfterIpStack:
        ResetModem(TLoaderModemState::ResetAfterIpStack, TLoaderModemState::End);
        return;
    case TLoaderModemState::WaitXModemStart:
        // The modem never asked for the first block.
        if (TimedOut(TTraceKind::Error, "XModem No Start")) m_state2 = TLoaderModemState::Stop;
        return;
    case TLoaderModemState::SendBlock:
        // While an XOFF holds, the state stays here and tries again at the next tick;
        // XModemReceive sets m_maySend when XON arrives.
        if (m_maySend) SendBlock();
        return;
    case TLoaderModemState::WaitBlockAck:
        ModemBlockLate();
        return;
    case TLoaderModemState::SendEnd:
        SendXModemEnd();
        return;
    case TLoaderModemState::WaitEndAck:
        // m_retries was filled up by the ACK of the last block, so the closing EOT has a full
        // count of its own.
        if (TimedOut(TTraceKind::Error, "XModem No Ack"))
            m_state2 = --m_retries <= 0 ? TLoaderModemState::Stop : TLoaderModemState::SendEnd;
        return;
    case TLoaderModemState::Stop:
        StopXModem();
        return;
    case TLoaderModemState::End:
        return;
    }
}

void TSocketLoader::ModemStart()
{
    m_step = TLoaderStep::Dialogue;
    m_result = TLoaderResult::Started;
    if (SwitchSpeed(kBaud19200)) {
        m_state2 = TLoaderModemState::UpDate;
    } else {
        m_result = TLoaderResult::Error;
        m_state2 = TLoaderModemState::End;
    }
}

void TSocketLoader::ModemReset()
{
    Send(ResetFrame());
    Arm(40);
    m_state2 = TLoaderModemState::WaitLoader;
}

// Time-outs here and ERROR answers in ModemOk count in the same m_errors, and the third of either
// kind ends the mode. The count runs on across commands until the loader prompt or a new download
// clears it.
void TSocketLoader::ModemOkLate()
{
    if (!Expired()) return;
    ++m_errors;
    if (m_errors < 3) {
        m_state2 = m_retryState;
    } else {
        Trace(TTraceKind::Error, "No Ok");
        m_result = TLoaderResult::Error;
        m_state2 = TLoaderModemState::End;
    }
}

// With the name "v5" and the file "Q2406B_Loader.dwl" the path is "v5/Q2406B_Loader.dwl" under the
// loader folder; the trace shows the same with a backslash. An empty file name means that no model
// was identified and is treated as a missing file.
void TSocketLoader::LoadModemFile(
    TLoaderStep step, const std::string& file, std::string_view kindText, TLoaderModemState after)
{
    m_step = step;
    const std::string path = FilePath(m_name.empty() ? file : m_name + "/" + file);
    Trace(TTraceKind::Event, "Load " + std::string(kindText) + ": " + (m_name.empty() ? file : m_name + "\\" + file));
    if (file.empty() || !LoadFile(path)) {
        Trace(TTraceKind::Error, std::string(kindText) + " Not Found !");
        m_result = TLoaderResult::Error;
        m_state2 = TLoaderModemState::End;
        return;
    }
    // Replaces the Finished of a download before this one. The loader is the first download of a
    // session, so the result from ModemStart still stands there.
    if (step != TLoaderStep::ModemLoader) m_result = TLoaderResult::Started;
    StartDownload(after);
}

// Waits first for the deadline in force: after a download these are the 10 seconds that
// ModemEndAck armed, which leave the modem time before its reset. After an ERROR the same wait
// covers what is left of the command's 30 seconds; after a time-out the command goes out at once.
void TSocketLoader::ResetModem(TLoaderModemState self, TLoaderModemState next)
{
    if (!Expired()) return;
    Trace(TTraceKind::Event, "Reset Modem");
    ModemCommand({}, "AT+CFUN=1\r", 30, next, self);
}

void TSocketLoader::ModemBlockLate()
{
    if (!Expired()) return;
    // No answer to a block counts as a NAK: the same block again, within the same limit.
    Trace(TTraceKind::Error, "XModem No Ack");
    m_rx.clear();
    m_state2 = --m_retries <= 0 ? TLoaderModemState::Stop : TLoaderModemState::SendBlock;
}

void TSocketLoader::SendXModemEnd()
{
    Trace(TTraceKind::Event, "XModem END");
    Send(std::string(1, static_cast<char>(kEot)));
    Arm(kXModemAnswerSeconds);
    m_state2 = TLoaderModemState::WaitEndAck;
}

// CAN tells the modem that the sender gives up the transfer, so it does not wait for more blocks.
void TSocketLoader::StopXModem()
{
    Trace(TTraceKind::Error, "XModem STOP");
    Send(std::string(1, static_cast<char>(kCan)));
    m_result = TLoaderResult::Error;
    m_state2 = TLoaderModemState::End;
}

// Finds the model in the answer and derives the three file names from it, such as
// "Q2406B_Firmware.dwl". A listed old version starts the update; otherwise the state remains
// WaitVersion and the deadline moves the session on.
void TSocketLoader::IdentifyModem()
{
    for (const TModemRow& row : kModems) {
        if (!Holds(row.model)) continue;
        const std::string model(row.model);
        m_loaderFile = model + "_Loader.dwl";
        m_firmwareFile = model + "_Firmware.dwl";
        m_ipStackFile = model + "_PileIP.dwl";
        m_modemModel = row.code;
        Trace(TTraceKind::Event, "Modem " + model);
        for (std::string_view version : row.oldVersions)
            if (!version.empty() && Holds(version)) {
                Trace(TTraceKind::Event, "Update Modem");
                m_state2 = TLoaderModemState::LoadLoader;
                // Leaves only the loop over versions; the buffer is still cleared and the model
                // kept by the lines after it.
                break;
            }
        m_rx.clear();
        return;
    }
    // An answer without a known model: the wait ends with the deadline.
    if (Holds("OK") || Holds("ERROR")) m_rx.clear();
}

void TSocketLoader::CheckIpStack()
{
    // No model was recognised in the version answer, so neither the expected stack text nor the
    // name of its file is known.
    if (m_modemModel == 0) {
        m_rx.clear();
        m_result = TLoaderResult::Error;
        Trace(TTraceKind::Error, "Modem Error !");
        m_state2 = TLoaderModemState::End;
        return;
    }
    // Ties the codes to the order of the table: code 2 is the first row and code 1 the second. A
    // new model or another order in kModems needs a change here as well.
    const TModemRow& row = kModems[m_modemModel == 2 ? 0 : 1];
    if (Holds(row.ipStack)) {
        m_rx.clear();
        m_result = TLoaderResult::Correct;
        Trace(TTraceKind::Event, "Version Ok: It is not necessary !");
        m_state2 = TLoaderModemState::End;
        return;
    }
    // Only a whole answer says that the stack is another one.
    if (!Holds("OK") && !Holds("ERROR")) return;
    m_rx.clear();
    Trace(TTraceKind::Event, "Version Bad");
    m_state2 = TLoaderModemState::LoadIpStack;
}

// Serves both SendBlock and WaitBlockAck, because XON and XOFF can arrive in either. In SendBlock
// everything else is dropped, so a late ACK for a block that has timed out is not taken for the
// one about to be sent again.
void TSocketLoader::XModemReceive()
{
    // Flow control first: XON and XOFF are taken out wherever they stand.
    std::string kept;
    for (char c : m_rx) {
        if (c == static_cast<char>(kXon)) {
            m_maySend = true;
        } else if (c == static_cast<char>(kXoff)) {
            m_maySend = false;
        } else {
            kept += c;
        }
    }
    m_rx = std::move(kept);
    if (m_state2 != TLoaderModemState::WaitBlockAck) {
        m_rx.clear();
        return;
    }
    const std::size_t at = m_rx.find_first_of(std::string { static_cast<char>(kAck), static_cast<char>(kNak) });
    if (at == std::string::npos) {
        // CAN is looked for only when there is neither ACK nor NAK. It ends the mode at once,
        // without sending a CAN back.
        if (Holds(std::string(1, static_cast<char>(kCan)))) {
            Trace(TTraceKind::Error, "XModem CAN");
            m_rx.clear();
            m_result = TLoaderResult::Error;
            m_state2 = TLoaderModemState::End;
        }
        return;
    }
    const bool ack = m_rx[at] == static_cast<char>(kAck);
    m_rx.clear();
    if (ack) {
        // A new block gets the full number of attempts. The position moves by a whole block even
        // after a short last one and may then pass the end of the file; it is set to 0 again
        // before the next download.
        m_retries = kXModemRetries;
        m_position += kBlockData;
        ++m_blockNumber; // after 255 comes 0
        m_state2 = m_lastBlock ? TLoaderModemState::SendEnd : TLoaderModemState::SendBlock;
        return;
    }
    m_state2 = --m_retries <= 0 ? TLoaderModemState::Stop : TLoaderModemState::SendBlock;
}

void TSocketLoader::ReceiveMode2()
{
    switch (m_state2) {
    case TLoaderModemState::WaitPong:
        ModemPong(TakePong());
        return;
    case TLoaderModemState::WaitLoader:
        ModemLoaderPrompt();
        return;
    case TLoaderModemState::WaitOk:
        ModemOk();
        return;
    case TLoaderModemState::WaitVersion:
        // An answer is examined only once it holds a line end; shorter pieces stay in m_rx until
        // more arrives or the deadline passes.
        if (Holds("\r\n")) {
            TraceReceived();
            IdentifyModem();
        }
        return;
    case TLoaderModemState::WaitIpStack:
        if (Holds("\r\n")) {
            TraceReceived();
            CheckIpStack();
        }
        return;
    case TLoaderModemState::WaitXModemStart:
        ModemXModemStart();
        return;
    case TLoaderModemState::SendBlock:
    case TLoaderModemState::WaitBlockAck:
        XModemReceive();
        return;
    case TLoaderModemState::WaitEndAck:
        ModemEndAck();
        return;
    case TLoaderModemState::Start:
    case TLoaderModemState::UpDate:
    case TLoaderModemState::Reset:
    case TLoaderModemState::NoLoader:
    case TLoaderModemState::PassThrough:
    case TLoaderModemState::AskVersion:
    case TLoaderModemState::OpenAt:
    case TLoaderModemState::AskIpStack:
    case TLoaderModemState::LoadLoader:
    case TLoaderModemState::ResetAfterLoader:
    case TLoaderModemState::LoadFirmware:
    case TLoaderModemState::ResetAfterFirmware:
    case TLoaderModemState::LoadIpStack:
    case TLoaderModemState::ResetAfterIpStack:
    case TLoaderModemState::SendEnd:
    case TLoaderModemState::Stop:
    case TLoaderModemState::End:
        m_rx.clear();
        return;
    }
}

void TSocketLoader::ModemPong(TPong pong)
{
    switch (pong) {
    case TPong::Incomplete:
        return;
    case TPong::Good:
        m_retries = 0;
        m_state2 = TLoaderModemState::Reset;
        return;
    case TPong::Bad:
        // The first bad or missing pong asks again. After the second no Reset is sent, and the
        // session just waits up to 40 seconds for the loader prompt.
        ++m_retries;
        if (m_retries < 2) {
            m_state2 = TLoaderModemState::UpDate;
        } else {
            Arm(40);
            m_state2 = TLoaderModemState::WaitLoader;
        }
        return;
    }
}

void TSocketLoader::ModemLoaderPrompt()
{
    TraceReceived();
    // The prompt is a single character, so it cannot be split between two receptions and other
    // bytes can be cleared each time. The error count for the modem commands starts here.
    if (Holds(":")) {
        m_state2 = TLoaderModemState::PassThrough;
        m_errors = 0;
    }
    m_rx.clear();
}

void TSocketLoader::ModemOk()
{
    if (Holds("ERROR")) {
        TraceReceived();
        m_rx.clear();
        ++m_errors;
        if (m_errors > 2) {
            Trace(TTraceKind::Error, "ERROR");
            m_result = TLoaderResult::Error;
            m_state2 = TLoaderModemState::End;
        } else {
            m_state2 = m_retryState;
        }
    } else if (Holds("OK")) {
        TraceReceived();
        m_rx.clear();
        m_state2 = m_nextState;
        // The End state does nothing itself, so the success of the last command, the reset after
        // the IP stack, has to be recorded here.
        if (m_nextState == TLoaderModemState::End) m_result = TLoaderResult::Correct;
    }
}

void TSocketLoader::ModemXModemStart()
{
    TraceReceived();
    // In XMODEM the receiver opens the transfer with a NAK. Whatever comes before it, such as an
    // echo of the command, is dropped while the deadline goes on running.
    if (Holds(std::string(1, static_cast<char>(kNak)))) {
        Trace(TTraceKind::Event, "XModem START");
        m_result = TLoaderResult::Running;
        m_state2 = TLoaderModemState::SendBlock;
    }
    m_rx.clear();
}

void TSocketLoader::ModemEndAck()
{
    TraceReceived();
    const bool ack = Holds(std::string(1, static_cast<char>(kAck)));
    const bool nak = Holds(std::string(1, static_cast<char>(kNak)));
    m_rx.clear();
    if (ack) {
        m_progress = 100;
        // These 10 seconds are not for an answer: the reset state that follows lets them pass
        // before it sends its command.
        Arm(10);
        m_state2 = m_downloadNext;
    } else if (nak) {
        m_state2 = --m_retries <= 0 ? TLoaderModemState::Stop : TLoaderModemState::SendEnd;
    }
}

// ---- mode 3: a unit's program from a HEX file --------------------------------------------------------------

void TSocketLoader::TickMode3()
{
    switch (m_state3) {
    case TLoaderImageState::Start:
        m_result = TLoaderResult::Started;
        m_state3 = TLoaderImageState::UpDate;
        return;
    case TLoaderImageState::UpDate:
        m_step = TLoaderStep::Dialogue;
        SendUpDate();
        m_state3 = TLoaderImageState::WaitPong;
        return;
    case TLoaderImageState::WaitPong:
        // No pong counts as a bad one.
        if (TimedOut(TTraceKind::Error, "No Pong")) ImagePong(TPong::Bad);
        return;
    case TLoaderImageState::Driver:
        m_rx.clear();
        Send(DriverFrame());
        Arm(40);
        m_state3 = TLoaderImageState::WaitLoader;
        return;
    case TLoaderImageState::WaitLoader:
        if (TimedOut(TTraceKind::Error, "No Loader")) m_state3 = TLoaderImageState::Error;
        return;
    case TLoaderImageState::Ap0:
        Trace(TTraceKind::Event, "Cmd Ap0");
        m_rx.clear();
        SendCommand("AP0\r");
        Arm(10);
        m_state3 = TLoaderImageState::WaitOk;
        return;
    case TLoaderImageState::WaitOk:
        if (TimedOut(TTraceKind::Error, "No Ok")) m_state3 = TLoaderImageState::Error;
        return;
    case TLoaderImageState::LoadFile:
        ImageLoadFile();
        return;
    case TLoaderImageState::ReadHex:
        ReadHexLines();
        return;
    case TLoaderImageState::Seal:
        ImageSeal();
        return;
    case TLoaderImageState::SendFrame:
        ImageSendFrame();
        return;
    case TLoaderImageState::SendClosing:
        ImageSendClosing();
        return;
    case TLoaderImageState::WaitAck:
        ImageAckLate();
        return;
    case TLoaderImageState::Error:
        ImageError();
        return;
    case TLoaderImageState::Done:
        ImageDone();
        return;
    case TLoaderImageState::End:
        return;
    }
}

void TSocketLoader::ReceiveMode3()
{
    switch (m_state3) {
    case TLoaderImageState::WaitPong:
        ImagePong(TakePong());
        return;
    case TLoaderImageState::WaitLoader:
        TraceReceived();
        if (Holds(":")) {
            m_rx.clear();
            m_state3 = TLoaderImageState::Ap0;
        }
        return;
    case TLoaderImageState::WaitOk:
        ImageOk();
        return;
    case TLoaderImageState::WaitAck:
        ImageAck();
        return;
    case TLoaderImageState::Start:
    case TLoaderImageState::UpDate:
    case TLoaderImageState::Driver:
    case TLoaderImageState::Ap0:
    case TLoaderImageState::LoadFile:
    case TLoaderImageState::ReadHex:
    case TLoaderImageState::Seal:
    case TLoaderImageState::SendFrame:
    case TLoaderImageState::SendClosing:
    case TLoaderImageState::Error:
    case TLoaderImageState::Done:
    case TLoaderImageState::End:
        m_rx.clear();
        return;
    }
}

void TSocketLoader::ImagePong(TPong pong)
{
    switch (pong) {
    case TPong::Incomplete:
        return;
    case TPong::Good:
        m_retries = 0;
        m_state3 = TLoaderImageState::Driver;
        return;
    case TPong::Bad:
        ++m_retries;
        // Two bad or missing pongs end this mode, unlike the other two, which go on without a
        // pong.
        m_state3 = m_retries < 2 ? TLoaderImageState::UpDate : TLoaderImageState::Error;
        return;
    }
}

void TSocketLoader::ImageOk()
{
    TraceReceived();
    if (Holds("OK")) {
        m_rx.clear();
        m_state3 = TLoaderImageState::LoadFile;
    } else if (Holds("ERROR")) {
        m_rx.clear();
        m_state3 = TLoaderImageState::Error;
    }
}

void TSocketLoader::ImageLoadFile()
{
    m_step = TLoaderStep::RemoteDownload;
    const std::string name = m_name.empty() ? std::string(kDefaultHexFile) : m_name;
    Trace(TTraceKind::Event, "Load: " + name);
    if (!LoadFile(FilePath(name))) {
        Trace(TTraceKind::Error, "File Not Found !");
        m_state3 = TLoaderImageState::Error;
        return;
    }
    m_position = 0;
    m_hexLine = 0;
    m_rx.clear();
    m_result = TLoaderResult::Running;
    // The image is made when first needed and released by ImageError, ImageDone or the Closing
    // event. Reset clears it in case an earlier one is still there.
    if (m_image == nullptr) m_image = std::make_unique<THexImage>();
    m_image->Reset();
    Trace(TTraceKind::Event, "Make-File");
    m_state3 = TLoaderImageState::ReadHex;
}

// Handles at most kLinesPerTick lines in a tick, so a large file does not hold up the other work;
// position and line number carry over to the next tick. The only good way out is the end record:
// running out of text before it is an error, so a file cut short is never sent.
void TSocketLoader::ReadHexLines()
{
    for (int n = 0; n < kLinesPerTick; ++n) {
        if (m_position >= m_file.size()) {
            Trace(TTraceKind::Error, "HEX file without end record");
            m_state3 = TLoaderImageState::Error;
            return;
        }
        const std::string line = ReadLine(m_file, m_position);
        ++m_hexLine;
        // A blank line at the very end (the file's last CR LF) is no line.
        if (line.empty() && m_position >= m_file.size()) continue;
        switch (m_image->Feed(line)) {
        case THexImage::TLine::Taken:
            break;
        case THexImage::TLine::End:
            // The end record came, but no data lies above the start address, so there would be
            // nothing to send.
            if (m_image->End() <= kImageStart) {
                Trace(TTraceKind::Error, "HEX file without program");
                m_state3 = TLoaderImageState::Error;
                return;
            }
            m_address = kImageStart;
            m_state3 = TLoaderImageState::Seal;
            return;
        case THexImage::TLine::Bad:
            Trace(TTraceKind::Error, "HEX error at line " + std::to_string(m_hexLine) + ": " + m_image->Reason());
            m_state3 = TLoaderImageState::Error;
            return;
        }
        m_progress = Percent(m_position, m_file.size());
    }
}

// Writes the local time and the end address into the image. This has to come before the first
// frame, because the frames and the checksum of the closing frame must be taken from the same
// bytes. The file text is no longer needed and its memory is given back.
void TSocketLoader::ImageSeal()
{
    std::vector<std::uint8_t>& image = m_image->Image();
    PutLittleEndian(image, kImageTimeOffset, static_cast<std::uint32_t>(NowLocal()));
    PutLittleEndian(image, kImageEndOffset, m_image->End());
    m_file.clear();
    m_file.shrink_to_fit();
    m_retries = 0;
    m_state3 = TLoaderImageState::SendFrame;
}

void TSocketLoader::ImageSendFrame()
{
    const std::uint32_t end = m_image->End();
    // The last data frame has been acknowledged, since m_address moves only on an ACK.
    if (m_address >= end) {
        m_state3 = TLoaderImageState::SendClosing;
        return;
    }
    std::string payload = BigEndian(m_address);
    const std::vector<std::uint8_t>& image = m_image->Image();
    // The frame has the same length at the end of the program too. Bytes past the image are filled
    // with FF, and the address in front tells the unit where the data belongs.
    for (std::uint32_t i = 0; i < kFrameBytes; ++i) {
        const std::size_t at = m_address + i;
        payload += static_cast<char>(at < image.size() ? image[at] : 0xFF);
    }
    Send(UnitFrame(payload));
    m_progress = Percent(m_address, end);
    Arm(3);
    // Names the state after an ACK, and also tells ImageAck and ImageAckLate which kind of frame
    // to send again.
    m_afterAck = TLoaderImageState::SendFrame;
    m_state3 = TLoaderImageState::WaitAck;
}

void TSocketLoader::ImageSendClosing()
{
    const std::uint32_t end = m_image->End();
    // Covers the bytes from kImageStart up to the end address, not the FF filling of the last
    // frame that lies beyond it.
    const std::uint16_t crc = HexImageCrc(m_image->Image(), kImageStart, end);
    // Four FF bytes stand where a data frame has its address. The length and the checksum follow,
    // high byte first: a program of 0x1234 bytes with checksum 0xABCD gives 00 00 12 34 AB CD.
    std::string payload(4, static_cast<char>(0xFF));
    payload += BigEndian(end - kImageStart);
    payload += static_cast<char>(crc >> 8);
    payload += static_cast<char>(crc & 0xFF);
    Send(UnitFrame(payload));
    Arm(3);
    m_afterAck = TLoaderImageState::Done;
    m_state3 = TLoaderImageState::WaitAck;
}

void TSocketLoader::ImageAckLate()
{
    if (!Expired()) return;
    Trace(TTraceKind::Error, "No Ack");
    // An ACK sets the count back to 0, so a long transfer may lose an answer now and then; with no
    // ACK in between, the third one missing ends it. The address has not moved, so the same frame
    // is built again.
    ++m_retries;
    if (m_retries < 3) {
        m_rx.clear();
        m_state3
            = m_afterAck == TLoaderImageState::Done ? TLoaderImageState::SendClosing : TLoaderImageState::SendFrame;
    } else {
        m_state3 = TLoaderImageState::Error;
    }
}

void TSocketLoader::ImageAck()
{
    const std::size_t at = m_rx.find_first_of(std::string { static_cast<char>(kAck), static_cast<char>(kNak) });
    if (at == std::string::npos) {
        m_rx.clear();
        return;
    }
    const bool ack = m_rx[at] == static_cast<char>(kAck);
    m_rx.clear();
    if (ack) {
        m_retries = 0;
        // Only a data frame moves the address; after the closing frame m_afterAck is Done and the
        // address no longer matters.
        if (m_afterAck == TLoaderImageState::SendFrame) m_address += kFrameBytes;
        m_state3 = m_afterAck;
    } else {
        m_state3
            = m_afterAck == TLoaderImageState::Done ? TLoaderImageState::SendClosing : TLoaderImageState::SendFrame;
    }
}

// Releases the image and records the failure. Unlike in mode 1 the session is not closed, so the
// page can go on showing the result.
void TSocketLoader::ImageError()
{
    m_image.reset();
    m_file.clear();
    Trace(TTraceKind::Error, "Download end Error");
    m_result = TLoaderResult::Error;
    m_state3 = TLoaderImageState::End;
}

void TSocketLoader::ImageDone()
{
    m_image.reset();
    m_progress = 100;
    Trace(TTraceKind::Event, "Download end Ok");
    m_result = TLoaderResult::Correct;
    m_state3 = TLoaderImageState::End;
}

// ---- handler ------------------------------------------------------------------------------------------------

void TMessagerieLoader::WriteConnexionSection(THTMLPage& html, TNodConnexion& connection)
{
    // Null when the connection has no socket or one of another kind; the rows then show waiting,
    // no result and 0 percent.
    const auto* socket = dynamic_cast<const TSocketLoader*>(connection.Socket());
    const TLoaderStep step = socket != nullptr ? socket->Step() : TLoaderStep::Waiting;
    const TLoaderResult result = socket != nullptr ? socket->Result() : TLoaderResult::None;
    const double progress = socket != nullptr ? socket->Progress() : 0;
    html.WriteInfoRow(IntlText(kTextLoaderAction), LoaderStepText(static_cast<std::uint8_t>(step)));
    html.WriteInfoRow(IntlText(kTextLoaderResult), LoaderResultText(static_cast<std::uint8_t>(result)));
    char percent[16];
    // Rounds to a whole number, so 49.6 is shown as "50%", while the socket report cuts the
    // fraction off.
    std::snprintf(percent, sizeof percent, "%.0f%%", progress);
    html.WriteInfoRow(IntlText(kTextLoaderProgress), percent);
    // The page reloads itself every 5 seconds once a session has begun, and goes on after its end
    // because the result is then still set.
    if (result != TLoaderResult::None) html.SetRefreshInterval(5);
}

// Binds the protocol number to the handler that writes the page and the socket that runs the
// session. The result is that of the registry's Register.
bool RegisterLoaderProtocol(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolLoader, TMessagerieLoader, TSocketLoader>::Instance());
}
