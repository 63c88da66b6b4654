/*
 * Runs TCvIP channels on the sockets of the program's own TCP/IP hub. Connect asks the hub for a
 * socket, whose events come back through a callback: received bytes pass from its Rx buffer to the
 * handlers, and PushSend moves queued bytes into its Tx buffer. The channel borrows the socket, so
 * pointer and callback are cleared together whenever the two part. A listener gives its socket to
 * a new agent when a peer arrives and opens another for itself. Handlers and closing steps can end
 * the channel in mid-call, hence the repeated IsClosed tests.
 */
#include "ipstack/Net_TCPQor.h"

#include "comm/Net_Monitor.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TCPIP_TCP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"

#include <algorithm>

namespace {

// Limit given to the monitor for one trace line; the "(L:n)" in front still tells the full length.
constexpr std::size_t kTraceMax = 255;
constexpr std::size_t kRoomMin = 256; // a socket with less room in its Tx buffer takes nothing

} // namespace

// ---- network -----------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodNetIPQor, TNodNetIP, ClassInfo(1, 0, 98, 0))

void TNodNetIPQor::OpenMedia(bool on, TRunState& status, TStatus& error)
{
    TNodNetIP::OpenMedia(on, status, error);
    if (!on) {
        status = TRunState::Stop;
        return;
    }
    if (TcpipContext().hub == nullptr)
        error = TStatus::ErrorMemory;
    else
        status = TRunState::Run;
}

std::unique_ptr<TCv> TNodNetIPQor::CreateChannel(const ConnParams& params)
{
    return std::make_unique<TCvTCPQor>(params);
}

std::string TNodNetIPQor::InfoText() const
{
    const TNodTCPIP* hub = TcpipContext().hub;
    return hub != nullptr ? hub->StatsText() : std::string {};
}

// ---- channel -----------------------------------------------------------------------------------------

TCvTCPQor::TCvTCPQor(const ConnParams& params)
    : TCvIP(params)
{ }

// The callback holds a bare this, so a socket that outlives the channel must lose it here.
TCvTCPQor::~TCvTCPQor() { Detach(); }

TTCPIPSocket::TCallback TCvTCPQor::Callback()
{
    return [this](TTCPIPSocket& socket, TTCPIPSocketEvent code) { OnSocketEvent(socket, code); };
}

// Separates the two without closing the socket. A caller that also wants it closed copies the
// pointer first.
void TCvTCPQor::Detach()
{
    if (m_socket == nullptr) return;
    m_socket->SetCallback({});
    m_socket = nullptr;
}

void TCvTCPQor::Adopt(TTCPIPSocket& socket)
{
    // Set before the callback, so that the first event already finds the socket to be this
    // channel's own.
    m_socket = &socket;
    socket.SetCallback(Callback());
    (void)CheckConnected();
}

// Without a socket the addresses stay as they were, unlike in the base, which clears them.
bool TCvTCPQor::CheckConnected()
{
    if (m_socket == nullptr) return false;
    SetAddresses(m_socket->Local(), m_socket->Remote());
    return true;
}

TStatus TCvTCPQor::Connect(TCnxKind kind, TIPAddr address, bool udp, std::uint16_t localPort, std::uint16_t remotePort)
{
    SetUDP(udp);
    // A further connection on a shared channel finds the socket in place and needs no second one.
    if (m_socket != nullptr) return TStatus::Ok;
    TStatus status = TStatus::ErrorMedia;
    TNodTCPIP* hub = TcpipContext().hub;
    auto* network = Network() != nullptr ? Network()->As<TNodNetIP>() : nullptr;
    if (hub != nullptr && network != nullptr) {
        const int index = network->InterfaceIndex();
        const TSockAddr local { hub->InterfaceAddress(index), localPort };
        const TSockAddr remote { address, remotePort };
        // The socket's Created event stores it here (before OpenSocket answers).
        const auto opened = hub->OpenSocket(index, local, remote, Callback(), kind != TCnxKind::Customer,
            udp ? TSocketProtocol::UDP : TSocketProtocol::TCP);
        status = opened.status;
    }
    if (status == TStatus::Ok || status == TStatus::Wait)
        (void)CheckConnected();
    else
        Trace(TTraceKind::Error, "## Error OpenConnexion, " + ::StatusText(status), nullptr);
    return status;
}

void TCvTCPQor::OnSocketError(TStatus reason)
{
    // The base closes the handlers first and that may already have released the socket, so the
    // pointer is read afterwards.
    TCvIP::OnSocketError(reason);
    if (m_socket == nullptr) return;
    TTCPIPSocket* socket = m_socket;
    // Detached before Abort, so that the events of the abort do not come back into this channel.
    Detach();
    socket->Abort();
}

// An orderly end, Ok or End, delivers what is queued first; any other reason closes at once. With
// 5000 bytes queued and room for 2000, 3000 remain, so the close is put off and a later Tick or
// FinishIfDone completes it.
void TCvTCPQor::Close(TStatus reason)
{
    if (IsClosed()) return;
    if ((reason == TStatus::Ok || reason == TStatus::End) && m_socket != nullptr) {
        PushSend();
        if (Unsent() > 0) {
            // The channel lives on until what its handlers queued has moved into the socket.
            m_closePending = true;
            m_closeReason = reason;
            return;
        }
        // The socket sends what it holds, then its FIN, on its own.
        TTCPIPSocket* socket = m_socket;
        Detach();
        socket->Close();
    }
    TCvIP::Close(reason);
}

void TCvTCPQor::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        TCvIP::Event(kind);
        // A channel object can be opened again, so nothing of the previous link may remain.
        m_socket = nullptr;
        m_hold = false;
        m_closePending = false;
        m_peerFinished = false;
        return;
    case TTeleEvent::Closing:
        if (m_socket != nullptr) {
            TTCPIPSocket* socket = m_socket;
            Detach();
            socket->Close();
        }
        TCvIP::Event(kind);
        return;
    case TTeleEvent::Tick:
        // The handler gets its tick first: what it queues now is pushed just below and counts in
        // the tests for closing.
        TCvIP::Event(kind);
        if (IsClosed()) return;
        PushSend();
        if (IsClosed()) return;
        // Bytes left behind by a handler that held its receive, or that could not take them all.
        if (!m_hold && m_socket != nullptr && m_socket->RxBuffer() != nullptr && !m_socket->RxBuffer()->IsEmpty()
            && State() == TRunState::Run)
            Receive();
        if (IsClosed()) return;
        if (m_closePending) {
            if (Unsent() == 0) Close(m_closeReason);
            return;
        }
        if (m_socket == nullptr || Unsent() != 0) return;
        // A link whose conversation has ended, all of it sent, closes; so does one whose peer has
        // finished once it has nothing more to say (the handler had its tick above).
        if (Kind() == TCnxKind::Accepted && ConversationOver()) {
            Close(TStatus::Ok);
            return;
        }
        // Bytes that arrived before the peer finished may still wait in Rx, and our last ones in
        // Tx; closing before both are empty would cut them off.
        if (m_peerFinished && (m_socket->TxBuffer() == nullptr || m_socket->TxBuffer()->IsEmpty())
            && (m_socket->RxBuffer() == nullptr || m_socket->RxBuffer()->IsEmpty()))
            Close(TStatus::End);
        return;
    }
}

// Over when each handler is closed or has no socket left. A link without handlers has not begun
// yet, and answering true would close it too early.
bool TCvTCPQor::ConversationOver() const
{
    if (Handlers().empty()) return false;
    for (const auto& handler : Handlers())
        if (!handler->IsClosed() && !handler->Sockets().empty()) return false;
    return true;
}

bool TCvTCPQor::IsBusy() const
{
    TNodTCPIP* hub = TcpipContext().hub;
    if (m_socket == nullptr || hub == nullptr) return false;
    return m_socket->CheckTimeout(*hub, Uptime());
}

std::string TCvTCPQor::StatusText() const
{
    std::string text = TCv::StatusText();
    if (m_socket != nullptr) text += "\t" + m_socket->GetStatusText();
    return text;
}

int TCvTCPQor::MaxFrame() const { return m_socket != nullptr ? m_socket->Mss() : 0; }

// Releasing the hold delivers nothing by itself: waiting bytes are passed on at the next Tick or
// Data event.
void TCvTCPQor::HoldReceive(bool hold) { m_hold = hold; }

void TCvTCPQor::OnSocketEvent(TTCPIPSocket& socket, TTCPIPSocketEvent code)
{
    // False for a socket not stored yet or already given away. Created is therefore handled
    // without this test, while most other events are dropped when it fails.
    const bool ours = &socket == m_socket;
    // A socket that goes is let go of whatever else holds (the hub may be going too).
    if ((code == TTCPIPSocketEvent::Closed || code == TTCPIPSocketEvent::Destroyed) && ours
        && (IsClosed() || TcpipContext().hub == nullptr)) {
        Detach();
        return;
    }
    if (TcpipContext().hub == nullptr || IsClosed()) return;
    switch (code) {
    case TTCPIPSocketEvent::Created:
        m_socket = &socket;
        return;
    case TTCPIPSocketEvent::StateChanged: {
        if (Monitored())
            Trace(TTraceKind::Event, "Socket TCP/IP = " + std::string(TcpStateName(socket.State())), nullptr);
        if (!ours) return;
        const TTcpState state = socket.State();
        if (state == TTcpState::Established) {
            SetState(TRunState::Run);
        } else if (state == TTcpState::CloseWait) {
            // Just noted: the peer has finished sending but may still read, so Tick closes once
            // there is nothing left to say.
            m_peerFinished = true;
        } else if (state >= TTcpState::Closing && socket.Protocol() == TSocketProtocol::TCP) {
            // The socket gave up while still joined (its dead time ran out): the conversation is over.
            SetState(TRunState::Stop);
            CloseHandlers(TStatus::End);
            Detach();
        }
        return;
    }
    case TTCPIPSocketEvent::PeerKnown:
        if (ours) Accept();
        return;
    case TTCPIPSocketEvent::Data:
        if (ours) Receive();
        return;
    case TTCPIPSocketEvent::RoomToSend:
        if (!ours) return;
        PushSend();
        FinishIfDone();
        return;
    case TTCPIPSocketEvent::Closed:
    case TTCPIPSocketEvent::Destroyed:
        if (!ours) return;
        // Released first, so that handlers closing below cannot reach a socket that is going.
        Detach();
        SetState(TRunState::Stop);
        CloseHandlers(TStatus::End);
        return;
    }
}

// A MultiServer hands the connected socket to a new agent and goes on listening with another;
// other kinds serve the peer on their own socket. The replacement is opened before the agent
// adopts the old one, so that a failure can still be undone.
void TCvTCPQor::Accept()
{
    TCvTCPQor* link = this;
    if (Kind() == TCnxKind::MultiServer) {
        TNodTCPIP* hub = TcpipContext().hub;
        (void)CheckConnected();
        auto agent = std::make_unique<TCvTCPQorAgent>(Params());
        // Remains usable after the move, as the network owns the agent from then on.
        TCvTCPQorAgent* raw = agent.get();
        TCvIP::CreateAgent(*this, std::move(agent));
        TTCPIPSocket* given = m_socket;
        m_socket = nullptr;
        // The listener must not receive events of a socket that is about to belong to the agent.
        given->SetCallback({});
        // A fresh listener on the same port; its Created event makes it this channel's socket.
        TStatus status = TStatus::ErrorMemory;
        if (hub != nullptr)
            status = hub->OpenSocket(given->InterfaceIndex(), TSockAddr { given->Local().address, given->Local().port },
                            TSockAddr {}, Callback(), true, given->Protocol())
                         .status;
        // Here Wait counts as failure too. The socket goes back to the listener so that
        // OnSocketError finds and aborts it.
        if (status != TStatus::Ok) {
            raw->Close(TStatus::ErrorMemory);
            m_socket = given;
            given->SetCallback(Callback());
            OnSocketError(TStatus::ErrorMemory);
            return;
        }
        (void)CheckConnected();
        given->SetServerChild(true);
        raw->Adopt(*given);
        link = raw;
    }
    TStatus status = TStatus::Ok;
    if (Kind() != TCnxKind::MonoServer) {
        // For a listener this is the server connection, kept known by its handler's plain socket;
        // the agent is opened on its behalf.
        TMessagerie* first = FirstHandler();
        TNod* connection = first != nullptr ? first->FirstConnexion() : nullptr;
        if (connection != nullptr) {
            ConnParams record;
            status = link->Open(connection, record);
        } else {
            status = TStatus::ErrorParam;
        }
    }
    // Open may have ended the link with a reason of its own, which must not be overwritten.
    if (link->IsClosed()) return;
    if (status == TStatus::Ok || status == TStatus::Wait)
        link->SetState(TRunState::Run);
    else
        link->Close(status);
}

void TCvTCPQor::Receive()
{
    // m_receiving stops re-entry: a handler that answers from inside OnReceive can cause another
    // event, and a nested call would read the same buffer.
    if (m_socket == nullptr || m_hold || m_receiving) return;
    TBuffer* rx = m_socket->RxBuffer();
    if (rx == nullptr || rx->IsEmpty()) return;
    if (Monitored())
        Trace(TTraceKind::Received,
            "(L:" + std::to_string(rx->Size()) + ")\t"
                + NetMonitorBytes(
                    SecretScan(TTraceKind::Received), rx->View(), TNetControlBytes::Underscore, kTraceMax),
            nullptr, TLineSecrets::Masked);
    // The handler takes what it can; the rest stays in the socket's Rx buffer (and its window).
    m_receiving = true;
    (void)OnReceive(*rx);
    m_receiving = false;
    // After the flag is cleared, since this may close the channel.
    FinishIfDone();
}

// On a fast link a finished conversation or a pending close ends now instead of at the next tick.
// Slower links, and the case of a peer that finished first, are left to Tick.
void TCvTCPQor::FinishIfDone()
{
    if (IsClosed() || m_socket == nullptr || Unsent() != 0) return;
    TNodTCPIP* hub = TcpipContext().hub;
    if (hub == nullptr || !hub->IsFastLink(m_socket->InterfaceIndex())) return;
    if (m_closePending) {
        Close(m_closeReason);
        return;
    }
    if (Kind() == TCnxKind::Accepted && ConversationOver()) Close(TStatus::Ok);
}

// Moves as much of the queue as fits, the copied bytes first and then the static span. What does
// not fit stays queued until RoomToSend or the next Tick.
void TCvTCPQor::PushSend()
{
    if (IsClosed()) return;
    if (SendBuffer() == nullptr) {
        OnSocketError(TStatus::ErrorMemory);
        return;
    }
    if (m_socket == nullptr || m_socket->TxBuffer() == nullptr) return;
    TBuffer& tx = *m_socket->TxBuffer();
    for (std::span<const std::uint8_t> next = NextUnsent(); !next.empty(); next = NextUnsent()) {
        // The sizes are unsigned, so a buffer filled beyond its capacity must give 0 and not wrap.
        // A capacity of 8192 holding 8000 leaves 192, under kRoomMin, and the loop stops.
        const std::size_t room = tx.MinCapacity() > tx.Size() ? tx.MinCapacity() - tx.Size() : 0;
        if (room < kRoomMin) break;
        const std::size_t n = std::min(room, next.size());
        tx.Append(next.first(n));
        if (Monitored())
            Trace(TTraceKind::Sent,
                "(L:" + std::to_string(n) + ")\t"
                    + NetMonitorBytes(SecretScan(TTraceKind::Sent),
                        std::string_view(reinterpret_cast<const char*>(next.data()), n), TNetControlBytes::Underscore,
                        kTraceMax),
                nullptr, TLineSecrets::Masked);
        // Must follow the copy and the trace: it may release the owner of the bytes that next
        // points to.
        MarkSent(n);
        StampActivity();
    }
    // The copied bytes have all gone; the buffer gives its room back, so an idle link holds little
    // memory.
    if (Unsent() == 0 && SendBuffer()->Size() > 0) SendBuffer()->ClearShrink();
    // On a fast link the bytes leave now; on a serial line the socket's tick sends them.
    if (m_socket != nullptr) m_socket->SendReady();
}
