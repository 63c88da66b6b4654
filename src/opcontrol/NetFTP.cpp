/*
 * Drives an FTP session as a state machine on the network's event loop. Bytes from the control
 * link are cut into replies, and each final reply either moves the login on or asks the owner,
 * through onStep, for the next command. Transfers use active mode: the client listens, announces
 * its port and lets the server connect, with the content passing through one memory buffer. A
 * transfer is over when both the final reply and the end of the data link have been seen, in
 * either order. A periodic pump moves uploads and watches the deadline, and End is the common way
 * out that reports to the owner.
 */
#include "opcontrol/NetFTP.h"

#include "opcontrol/NetHTTP.h"

#include <algorithm>

namespace corvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasCode(std::string_view line)
{
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

// Needs a line that passed HasCode, since it reads three characters unchecked: "226" gives 2 * 100
// + 2 * 10 + 6 = 226.
int CodeOf(std::string_view line) { return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'); }

// The failure status of a reply: 1 (fatal) for a service that closes, 2 for any other failure.
std::uint8_t FailureOf(int code) { return code == 421 ? 1 : 2; }

constexpr std::size_t kTraceLines = 200;

} // namespace

std::uint16_t ClientPortOrDefault(std::uint16_t port, int protocolId)
{
    // A port that was set wins over the protocol's default; a protocol without a default here
    // leaves 0.
    if (port != 0) return port;
    if (protocolId == kProtocolHTTP) return 80;
    if (protocolId == kProtocolFTP) return 21;
    return 0;
}

// ---- Replies ----

bool TFtpReplyReader::Line(std::string_view line)
{
    // Feed splits at the line feed alone, so the carriage return of a CR LF pair is still
    // attached.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (m_inMulti) {
        // The extra 1 is the line feed put between joined lines, so the stored text stays within
        // the cap.
        if (m_open.text.size() + line.size() + 1 > kReplyCap) return false;
        m_open.text += '\n';
        m_open.text += line;
        // The reply ends with its code followed by a space (or by nothing).
        if (HasCode(line) && CodeOf(line) == m_open.code && (line.size() == 3 || line[3] == ' ')) {
            m_inMulti = false;
            m_replies.push_back(std::move(m_open));
            m_open = {};
        }
        return true;
    }
    if (!HasCode(line)) return false;
    TFtpReply reply { CodeOf(line), std::string(line) };
    // "230-Welcome" opens a multi-line reply that stays open through any text until a line such as
    // "230 Done" arrives.
    if (line.size() > 3 && line[3] == '-') {
        m_inMulti = true;
        m_open = std::move(reply);
        return true;
    }
    m_replies.push_back(std::move(reply));
    return true;
}

bool TFtpReplyReader::Feed(std::string_view bytes)
{
    // A failure sticks: the reader refuses further bytes until Start replaces it with a fresh one.
    if (m_failed) return false;
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        // The cap is checked before the piece is stored and also covers a line whose end has not
        // arrived, so a server sending no line feed cannot grow the buffer without limit.
        if (m_partial.size() + piece.size() > kLineCap) return !(m_failed = true);
        m_partial.append(piece);
        // The unfinished line waits in m_partial for the next call.
        if (newline == std::string_view::npos) break;
        bytes.remove_prefix(newline + 1);
        if (!Line(m_partial)) return !(m_failed = true);
        m_partial.clear();
    }
    return true;
}

TFtpReply TFtpReplyReader::Take()
{
    // The caller must have checked HasReply; front on an empty queue is undefined.
    TFtpReply reply = std::move(m_replies.front());
    m_replies.pop_front();
    return reply;
}

// ---- Client ----

TFtpClient::TFtpClient(TNetTCP& network)
    : m_network(network)
{ }

TFtpClient::~TFtpClient()
{
    if (m_hasPump) m_network.Loop().RemoveTimer(m_pump);
    m_hasPump = false;
    for (TCvTCP* channel : { m_data, m_listener, m_control }) {
        if (channel == nullptr) continue;
        // The handlers capture this client, so they are taken off before the close, which could
        // otherwise call into an object being destroyed.
        channel->SetHandlers({});
        channel->CloseSocket(kNetAbort);
    }
}

void TFtpClient::AddTrace(std::string line)
{
    if (m_trace.size() >= kTraceLines) m_trace.pop_front();
    m_trace.push_back(std::move(line));
}

void TFtpClient::Touch() { m_deadlineMs = m_network.Loop().Clock().NowMs() + kTimeOutMs; }

// Returns kNetWait once a session is under way; any other value means none was begun, and the
// events are then not called. One client holds one session at a time.
int TFtpClient::Start(const TParamRecord& record, TEvents events)
{
    if (m_control != nullptr) return kNetBusy;
    if (!m_network.IsOpen()) return kNetErrorMedia;
    m_record = record;
    m_record.mode = kModeClient;
    m_record.protocolId = kProtocolFTP;
    m_record.remotePort = ClientPortOrDefault(record.remotePort, kProtocolFTP);
    TCvTCP& channel = m_network.CreateChannel(m_record);
    const int status = channel.Open(m_record);
    // m_control is still null here, so a failed open leaves the client ready for another Start.
    if (status != kNetWait) return status;

    m_control = &channel;
    m_server = m_record.address;
    m_events = std::move(events);
    m_reader = TFtpReplyReader {};
    m_step = TFtpStep {};
    m_phase = TPhase::Greeting;
    m_pending = TFtpCommand::Nothing;
    m_ending = false;
    m_trace.clear();
    channel.SetHandlers({
        .onReceive =
            [this, &channel](TCvTCP&, std::vector<std::uint8_t>& bytes) {
                // A channel that is no longer the session's control link may still deliver; its
                // bytes are dropped.
                if (m_control == &channel)
                    OnControl(bytes);
                else
                    bytes.clear();
            },
        .onClose =
            [this, &channel](TCvTCP&, int reason) {
                if (m_control != &channel) return;
                // Cleared before End, which would otherwise close a channel that is already
                // closing.
                m_control = nullptr;
                // The server ends the link after its answer to QUIT; any other end cuts the session short.
                End(m_phase == TPhase::Quit ? kNetEnd : reason == kNetEnd ? kNetErrorMedia : reason);
            },
        .onAccept = {},
        .onRun =
            [this, &channel](TCvTCP&) {
                if (m_control == &channel && m_events.onOpened) m_events.onOpened();
            },
    });
    Touch();
    m_hasPump = true;
    m_pump = m_network.Loop().AddTimer(10, [this] { Pump(); });
    return kNetWait;
}

void TFtpClient::SendCommand(std::string_view line, std::string_view shown)
{
    // The trace takes the masked form when one is given, while the wire gets the real line.
    AddTrace("> " + std::string(shown.empty() ? line : shown));
    std::string bytes(line);
    bytes += "\r\n";
    (void)m_control->Send(bytes);
    m_control->Tick();
    Touch();
}

void TFtpClient::OnControl(std::vector<std::uint8_t>& bytes)
{
    const bool sound = m_reader.Feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Feed has copied what it needs by now; the view it was given pointed into this buffer.
    bytes.clear();
    Touch();
    if (!sound) {
        AddTrace("< (reply out of bounds)");
        // Replies already completed in the same batch are dropped along with the session.
        End(kNetErrorMedia);
        return;
    }
    while (m_control != nullptr && m_reader.HasReply()) OnReply(m_reader.Take());
}

void TFtpClient::OnReply(const TFtpReply& reply)
{
    // A server that repeats the login or the password in its reply does not put them in the trace either.
    std::string shown = reply.text.substr(0, 200);
    for (const std::string& secret : { m_record.login, m_record.password }) {
        if (secret.size() < 3) continue;
        // The search resumes 8 characters on, just past the mask, so a secret made of asterisks
        // cannot match its own replacement forever: a hit at 10 continues from 18.
        for (std::size_t at = shown.find(secret); at != std::string::npos; at = shown.find(secret, at + 8))
            shown.replace(at, secret.size(), "********");
    }
    AddTrace("< " + shown);
    const int code = reply.code;
    // A 150 before a transfer leaves phase and pending command as they are.
    if (code / 100 == 1) return; // preliminary: the final reply follows
    switch (m_phase) {
    case TPhase::Greeting:
        if (code != 220) return End(kNetRefused);
        m_phase = TPhase::User;
        return SendCommand("USER " + m_record.login, "USER ********");
    case TPhase::User:
        // The server wants no password, so the Pass phase is skipped.
        if (code == 230) break;
        if (code != 331) return End(kNetRefused);
        m_phase = TPhase::Pass;
        return SendCommand("PASS " + m_record.password, "PASS ********");
    case TPhase::Pass:
        if (code != 230 && code != 202) return End(kNetRefused);
        break;
    case TPhase::Ready:
        // A 3xx counts as success because REST is answered with 350.
        if (code / 100 == 2 || code / 100 == 3) {
            if (m_pending == TFtpCommand::SIZE) {
                // Skips the code and its separator, then keeps digits: "213 1048576" yields
                // "1048576".
                std::string size = reply.text.size() > 4 ? reply.text.substr(4) : std::string {};
                std::erase_if(size, [](char c) { return !IsDigit(c); });
                m_step.sizeArgument = size.substr(0, 20);
            }
            return NextStep(0);
        }
        // Without the listener, a transfer asked for next is turned down in NextStep instead of
        // waiting for a link.
        if (m_pending == TFtpCommand::PORT) CloseData();
        return NextStep(FailureOf(code));
    case TPhase::Transfer:
        if (code / 100 == 2) {
            m_replyDone = true;
            return TransferDone();
        }
        CloseData();
        // Ready must be set before the owner is asked, as its next command may start another
        // transfer and set the phase itself.
        m_phase = TPhase::Ready;
        return NextStep(FailureOf(code));
    case TPhase::Quit:
        return End(kNetEnd);
    }
    // Logged in: the owner's first step.
    m_phase = TPhase::Ready;
    NextStep(0);
}

// Opens a listener for the server to connect to and announces it with PORT. False means nothing
// was sent, so no reply will come and the caller must report the failure itself.
bool TFtpClient::OpenDataPort()
{
    CloseData();
    TIpv4Endpoint local;
    if (m_network.Layer() == nullptr || m_network.Layer()->LocalEndpoint(m_control->Socket(), local) != kSocketOk)
        return false;
    TParamRecord record = m_record;
    record.mode = kModeMultiServer;
    record.address = local.address; // the address the server already reaches us on
    // Port 0 asks the system for a free one; the number announced below is read back from the
    // record after Open.
    record.localPort = 0;
    TCvTCP& listener = m_network.CreateChannel(record);
    if (listener.Open(record) != kNetWait) return false;
    m_listener = &listener;
    listener.SetHandlers({
        .onReceive = [](TCvTCP&, std::vector<std::uint8_t>& bytes) { bytes.clear(); },
        .onClose = {},
        .onAccept =
            [this, &listener](TCvTCP&, TCvTCP& link) {
                // Only the server the control link reached, and only once.
                if (m_listener != &listener || m_data != nullptr || link.Peer().address != m_server) {
                    AddTrace("data link refused from " + AddrToText(link.Peer().address));
                    return false;
                }
                m_data = &link;
                link.SetHandlers({
                    .onReceive =
                        [this, &link](TCvTCP&, std::vector<std::uint8_t>& bytes) {
                            // Nothing is to be received during an upload, and storing it would
                            // alter the content being sent.
                            if (m_data != &link || m_pending == TFtpCommand::STOR) {
                                bytes.clear();
                                return;
                            }
                            Touch();
                            // Checked before appending, so the buffer stays within kDataCap; a
                            // larger download ends the whole session, not just the transfer.
                            if (m_tmpData.size() + bytes.size() > kDataCap) {
                                bytes.clear();
                                return End(kNetTooBig);
                            }
                            m_tmpData.append(bytes.begin(), bytes.end());
                            bytes.clear();
                        },
                    .onClose =
                        [this, &link](TCvTCP&, int) {
                            if (m_data != &link) return;
                            m_data = nullptr;
                            // The server's close marks the end of the file, but its final reply
                            // may still be on the way.
                            m_dataEnded = true;
                            TransferDone();
                        },
                    .onAccept = {},
                    .onRun = {},
                });
                if (m_pending == TFtpCommand::STOR) {
                    (void)link.Send(m_tmpData);
                    m_storSent = true;
                }
                return true;
            },
        .onRun = {},
    });
    const std::uint32_t a = local.address;
    const std::uint16_t port = record.localPort;
    // PORT takes the four address bytes and then the port as high and low byte: 50000 goes out as
    // 195,80, since 195 * 256 + 80 = 50000.
    SendCommand("PORT " + std::to_string(a >> 24) + "," + std::to_string((a >> 16) & 0xFF) + ","
        + std::to_string((a >> 8) & 0xFF) + "," + std::to_string(a & 0xFF) + "," + std::to_string(port >> 8) + ","
        + std::to_string(port & 0xFF));
    return true;
}

void TFtpClient::CloseData()
{
    // Each slot is emptied before its channel is closed, so the data link's close handler finds
    // itself replaced and does not count this as the end of a transfer.
    for (TCvTCP** slot : { &m_data, &m_listener }) {
        TCvTCP* channel = *slot;
        *slot = nullptr;
        if (channel != nullptr) channel->CloseSocket(kNetEnd);
    }
}

void TFtpClient::TransferDone()
{
    // Called from the reply side and the data side; whichever comes first returns here, and the
    // second one goes on.
    if (m_phase != TPhase::Transfer || !m_replyDone || !m_dataEnded) return;
    CloseData();
    m_phase = TPhase::Ready;
    NextStep(0);
}

// Hands the last result to the owner and sends the command it picks. Steps that send nothing go
// round again with the owner asked anew, at most kMaxIdleSteps times, because no reply would
// arrive to continue the session.
void TFtpClient::NextStep(std::uint8_t result)
{
    m_step.result = result;
    for (int idle = 0; idle < kMaxIdleSteps; ++idle) {
        // Reset so that an owner that sets no command is not taken to repeat the previous one.
        m_step.command = TFtpCommand::Nothing;
        if (m_events.onStep) m_events.onStep(m_step);
        if (m_control == nullptr || m_ending) return; // the owner ended the session
        // OnReply and the data link's handlers read this later to know which command they are
        // serving.
        m_pending = m_step.command;
        const std::string& arg = m_step.argument;
        // An argument never adds a command line of its own.
        if (arg.find_first_of("\r\n") != std::string::npos) {
            AddTrace("argument refused: it holds a line end");
            m_step.result = 2;
            continue;
        }
        switch (m_step.command) {
        case TFtpCommand::Nothing:
            continue;
        case TFtpCommand::CWD:
            return SendCommand("CWD " + arg);
        case TFtpCommand::TYPE:
            return SendCommand("TYPE " + arg);
        case TFtpCommand::SIZE:
            // A refused SIZE then leaves an empty size rather than that of an earlier file.
            m_step.sizeArgument.clear();
            return SendCommand("SIZE " + arg);
        case TFtpCommand::REST:
            return SendCommand("REST " + arg);
        case TFtpCommand::PORT:
            if (OpenDataPort()) return;
            m_step.result = 2;
            continue;
        case TFtpCommand::RETR:
        case TFtpCommand::LIST:
        case TFtpCommand::STOR: {
            // A transfer needs its data port and works on "TmpData" only.
            if (m_listener == nullptr || m_step.dataNode != "TmpData") {
                m_step.result = 2;
                continue;
            }
            // For STOR the buffer already holds the content to upload and must be kept.
            if (m_step.command != TFtpCommand::STOR) m_tmpData.clear();
            m_phase = TPhase::Transfer;
            // Both halves of the end condition are cleared before the command goes out, so
            // leftovers of an earlier transfer cannot finish this one.
            m_replyDone = false;
            m_dataEnded = false;
            m_storSent = false;
            if (m_step.command == TFtpCommand::LIST) return SendCommand(arg.empty() ? "LIST" : "LIST " + arg);
            return SendCommand((m_step.command == TFtpCommand::RETR ? "RETR " : "STOR ") + arg);
        }
        case TFtpCommand::QUIT:
            m_phase = TPhase::Quit;
            return SendCommand("QUIT");
        }
        m_step.result = 2; // a command code this client does not know
    }
    AddTrace("session stuck in steps without a command");
    End(kNetErrorParam);
}

void TFtpClient::Pump()
{
    if (m_control == nullptr) return;
    m_control->Tick();
    if (m_data != nullptr && m_storSent) {
        m_data->Tick();
        Touch(); // the upload moves
        if (m_data->SendPending() == 0) {
            // Everything handed to the system: the end of the data link marks the end of the file.
            TCvTCP* data = m_data;
            // Let go before the close, so the link's own close handler ignores it and the end is
            // recorded once, here.
            m_data = nullptr;
            m_storSent = false;
            m_dataEnded = true;
            data->CloseSocket(kNetEnd);
            TransferDone();
            // TransferDone asks the owner for a step, and the owner may have ended the session.
            if (m_control == nullptr) return;
        }
    }
    if (m_network.Loop().Clock().NowMs() > m_deadlineMs) {
        AddTrace("time-out at " + std::to_string(m_network.Loop().Clock().NowMs()) + " deadline "
            + std::to_string(m_deadlineMs));
        End(kNetTimeOut);
    }
}

void TFtpClient::End(int reason)
{
    // Closing channels can call back into this client; the flag makes such a nested call return.
    // It stays set until the next Start.
    if (m_ending) return;
    m_ending = true;
    if (m_hasPump) m_network.Loop().RemoveTimer(m_pump);
    m_hasPump = false;
    CloseData();
    if (m_control != nullptr) {
        TCvTCP* control = m_control;
        m_control = nullptr;
        control->CloseSocket(reason);
    }
    // Moved out first so that onClosed may call Start, which assigns m_events, without replacing
    // the function being run.
    TEvents events = std::move(m_events);
    m_events = {};
    if (events.onClosed) events.onClosed(reason);
}

void TFtpClient::Abort(int reason)
{
    // Without a session this does nothing, so onClosed is not called a second time.
    if (m_control != nullptr) End(reason);
}

} // namespace corvane
