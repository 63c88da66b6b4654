/*
 * Runs a text console over a network line that speaks TELNET. Received bytes are queued in m_rx,
 * pass one at a time through the telnet filter and reach the console as data, while console text
 * is escaped, gathered in m_tx and sent in chunks. Both the arrival of data and the periodic tick
 * drive this path, and the tick also polls the console. The console exists only between the Opened
 * and Closing events, so code that uses it tests for null or for a closed socket first.
 */
#include "console/Mess_Monitor.h"

#include "comm/CommContext.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "tree/Nod.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint8_t kIAC = 255;
constexpr std::uint8_t kDONT = 254;
constexpr std::uint8_t kDO = 253;
constexpr std::uint8_t kWONT = 252;
constexpr std::uint8_t kWILL = 251;
constexpr std::uint8_t kSB = 250;
constexpr std::uint8_t kSE = 240;
constexpr std::uint8_t kOptionEcho = 1;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;

void Answer(std::string& replies, std::uint8_t verb, std::uint8_t option)
{
    replies.push_back(static_cast<char>(kIAC));
    replies.push_back(static_cast<char>(verb));
    replies.push_back(static_cast<char>(option));
}

} // namespace

// ---- TELNET ------------------------------------------------------------------------------------------

std::string TTelnetFilter::Opening()
{
    std::string text;
    Answer(text, kWILL, kOptionEcho);
    Answer(text, kWILL, kOptionSuppressGoAhead);
    return text;
}

std::string TTelnetFilter::Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        // The cast matters where char is signed: there the byte 255 reads as -1 and would not
        // equal kIAC.
        if (static_cast<std::uint8_t>(c) == kIAC) out.push_back(c);
    }
    return out;
}

// The state is kept between calls, so a command split over two receives is still decoded. The
// output data is written only when the answer is true. For 13 10 65 the calls answer 13, nothing,
// then 65.
bool TTelnetFilter::Feed(std::uint8_t byte, std::uint8_t& data, std::string& replies)
{
    switch (m_state) {
    case TState::AfterCR:
        m_state = TState::Data;
        // A client's Enter is CR LF or CR NUL: one Enter for the console.
        if (byte == 10 || byte == 0) return false;
        // The state is already back to Data, so this recursion goes one level deep at most, and a
        // 255 right after a CR still starts a command.
        return Feed(byte, data, replies);
    case TState::Data:
        if (byte == kIAC) {
            m_state = TState::Command;
            return false;
        }
        if (byte == 13) m_state = TState::AfterCR;
        data = byte;
        return true;
    case TState::Command:
        m_state = TState::Data;
        if (byte == kIAC) {
            data = byte;
            return true;
        }
        // The four verbs are consecutive, 251 to 254, so one range test covers them. The verb is
        // kept because its option arrives in the next byte.
        if (byte >= kWILL && byte <= kDONT) {
            m_verb = byte;
            m_state = TState::Option;
        } else if (byte == kSB) {
            m_state = TState::Sub;
        }
        return false; // any other command (NOP, AYT, GA, ...) is ignored
    case TState::Option:
        m_state = TState::Data;
        // What the server offered (echo, no go-ahead) stands; everything else is refused once. Nothing is
        // answered to a refusal, so that no negotiation loops.
        if (m_verb == kDO && byte != kOptionEcho && byte != kOptionSuppressGoAhead) Answer(replies, kWONT, byte);
        if (m_verb == kWILL) Answer(replies, byte == kOptionSuppressGoAhead ? kDO : kDONT, byte);
        return false;
    case TState::Sub:
        if (byte == kIAC) m_state = TState::SubCommand;
        return false;
    case TState::SubCommand:
        // Only 255 240 ends a subnegotiation. A doubled 255 inside it returns to Sub and is
        // skipped with the rest.
        m_state = byte == kSE ? TState::Data : TState::Sub;
        return false;
    }
    return false;
}

// ---- socket ------------------------------------------------------------------------------------------

TSocketMonitor::TSocketMonitor(const ConnParams& params)
    : TSocketMono(params)
{ }

TSocketMonitor::~TSocketMonitor() = default;

void TSocketMonitor::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened: {
        TNod* owner = Owner();
        TCommContext& context = CommContext();
        TConsoleLogin login;
        // Without a login check in the context, login stays empty. The lambda holds its own copy
        // of the check and passes this socket along.
        if (context.consoleLogin)
            login = [this, check = context.consoleLogin](std::string_view identity, std::string_view password) {
                return check(identity, password, this);
            };
        m_console = std::make_unique<TMonitor>([this](std::string_view text) { Output(text); },
            owner != nullptr ? owner->Root() : nullptr, &context.monitorDevices, std::move(login));
        // Assigned before the first Flush, so the offers 255 251 1 and 255 251 3 lead the stream.
        m_tx = TTelnetFilter::Opening();
        WatchTrace(true);
        Flush();
        return;
    }
    case TTeleEvent::Closing:
        // The trace hook is removed before the console it questions is destroyed.
        WatchTrace(false);
        m_console.reset();
        m_tx.clear();
        m_rx.clear();
        m_rxPos = 0;
        return;
    case TTeleEvent::Tick:
        if (m_console == nullptr) {
            Close(TStatus::ErrorMemory);
            return;
        }
        if (m_closeNext) {
            Close(TStatus::Refused);
            return;
        }
        Feed();
        // Feed and Flush may close the socket, and the Closing event destroys the console, hence a
        // test after each before the console is used again.
        if (IsClosed()) return;
        if (!m_console->Paused()) Flush();
        if (IsClosed()) return;
        if (m_tx.size() < 256) {
            m_console->Poll();
            Flush();
        }
        if (IsClosed()) return;
        if (m_console->ShouldClose()) m_closeNext = true;
        UpdateHold();
        return;
    }
}

TStatus TSocketMonitor::OnReceive(TBuffer& buffer)
{
    if (m_console == nullptr) {
        buffer.Clear();
        Close(TStatus::ErrorMemory);
        return TStatus::ErrorMemory;
    }
    // Only bytes not yet consumed count. With 65000 queued, 536 more are accepted and 537 close
    // the connection, with nothing of the buffer appended.
    if (Queued() + buffer.Size() > kRxMax) {
        buffer.Clear();
        Close(TStatus::TooBig);
        return TStatus::TooBig;
    }
    m_rx.append(buffer.View());
    buffer.Clear();
    Feed();
    if (IsClosed()) return TStatus::Ok;
    Flush();
    if (IsClosed()) return TStatus::Ok;
    if (m_console->ShouldClose()) m_closeNext = true;
    UpdateHold();
    return TStatus::Ok;
}

void TSocketMonitor::WatchTrace(bool on)
{
    TCv* channel = Channel();
    if (channel == nullptr) return;
    auto& shownInput = channel->SecretScan(TTraceKind::Received).shownInput;
    if (!on) {
        shownInput = nullptr;
        return;
    }
    // The link may outlive this socket: a stale hook shows nothing rather than reaching a freed console.
    std::weak_ptr<bool> alive = m_alive;
    shownInput = [this, alive](std::string_view bytes) -> std::size_t {
        if (alive.expired() || m_console == nullptr) return 0;
        // Bytes still queued are not yet seen by the console: its state says nothing of the new ones.
        if (Queued() > 0) return 0;
        // The console judges the data bytes it will be given: the TELNET commands and the LF or NUL of a
        // client's Enter are read here with a copy of the line's filter, and its answer is brought back
        // to the place in the received bytes.
        TTelnetFilter filter = m_telnet;
        std::string data;
        std::vector<std::size_t> places;
        std::string replies;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::uint8_t byte = 0;
            if (filter.Feed(static_cast<std::uint8_t>(bytes[i]), byte, replies)) {
                data.push_back(static_cast<char>(byte));
                places.push_back(i);
            }
            replies.clear();
        }
        const std::size_t shown = m_console->ShownInput(data);
        // Turns a count of data bytes into a count of raw bytes. For "a" CR LF "b" the places are
        // 0, 1 and 3: if the console shows two data bytes, the answer is 3, which includes the LF.
        // If it shows all of them, trailing commands are shown too.
        return shown < places.size() ? places[shown] : bytes.size();
    };
}

void TSocketMonitor::Output(std::string_view text)
{
    if (text.empty()) return;
    m_tx += TTelnetFilter::Escape(text);
}

void TSocketMonitor::Feed()
{
    if (m_console == nullptr || !m_console->BannerShown()) return; // typed ahead of the login: kept
    std::string replies;
    // Input can write to m_tx through Output and can make the console ask to end, so the
    // conditions are tested again before each byte.
    while (m_rxPos < m_rx.size() && m_tx.size() < kTxHold && m_console != nullptr && !m_console->ShouldClose()) {
        std::uint8_t data = 0;
        if (m_telnet.Feed(static_cast<std::uint8_t>(m_rx[m_rxPos++]), data, replies)) m_console->Input(data);
        if (!replies.empty()) {
            m_tx += replies;
            replies.clear();
        }
    }
    // Once the console wants to end, input still queued is dropped, so it no longer holds the
    // line.
    if (m_rxPos == m_rx.size() || (m_console != nullptr && m_console->ShouldClose())) {
        m_rx.clear();
        m_rxPos = 0;
    } else if (m_rxPos > 4096 && m_rxPos >= m_rx.size() / 2) {
        // Erasing moves the unread rest, so it waits until the consumed part is at least half: at
        // 10000 bytes, position 4500 leaves the queue alone and 5000 moves 5000 bytes.
        m_rx.erase(0, m_rxPos);
        m_rxPos = 0;
    }
    // The loop stops at kTxHold, but a single input byte may produce much output, so the cap is
    // tested afterwards.
    if (m_tx.size() > kTxMax) Close(TStatus::TooBig);
}

void TSocketMonitor::Flush()
{
    TMessagerie* handler = Handler();
    while (!m_tx.empty() && handler != nullptr && !IsClosed()) {
        const std::size_t n = std::min(m_tx.size(), kSendChunk);
        TBuffer out(n, 256);
        out.Append(m_tx.data(), n);
        const TStatus status = handler->Send(out);
        if (status == TStatus::Wait) return; // the line is full: the rest waits for a later tick
        if (status != TStatus::Ok) {
            Close(status);
            return;
        }
        // What remains in out was not taken by the line and stays in m_tx. With n at 4096 and 1000
        // left over, 3096 bytes are erased and sending stops until a later call.
        m_tx.erase(0, n - out.Size());
        if (!out.IsEmpty()) return;
    }
}

void TSocketMonitor::UpdateHold()
{
    const bool hold = Queued() > 0 || m_tx.size() >= kTxHold;
    // The channel is told only of changes, with m_held as the last state sent.
    if (hold == m_held) return;
    m_held = hold;
    if (TCv* channel = Channel()) channel->HoldReceive(hold);
}

bool RegisterMonitorProtocols(TProtocolRegistry& registry)
{
    TCommContext& context = CommContext();
    // A repeated call skips the device but still registers the protocol, whose result is the
    // answer.
    if (!context.platformDevice.IsRegistered())
        context.platformDevice = context.monitorDevices.Add(&THard_Win::MonitorDevice);
    return registry.Register(TProtocolClassOf<kProtocolTelnet, TMessagerieMonitor, TSocketMonitor>::Instance());
}
