/*
 * Adapts the platform's socket layer to the plain handles, addresses and error numbers the
 * channels use. Calls go straight down to the layer with their types converted; events come back
 * up through the callback armed by AsyncSelect, which packs each one into a window message for the
 * network's procedure. A socket is opened first and then armed, since events are reported only for
 * what was selected. The layer and the procedure live together in a private structure, which keeps
 * the layer's types out of the header.
 */
#include "tcpip/Net_TCPWinSocket.h"

#include "platform/net/SocketLayer.h"

namespace {

// Both conversions copy address and port as they are, with no change of byte order.
TIpv4Endpoint Endpoint(TSockAddr address) { return TIpv4Endpoint { address.address, address.port }; }
TSockAddr SockAddr(TIpv4Endpoint endpoint) { return TSockAddr { endpoint.address, endpoint.port }; }

} // namespace

struct TSocketWindow::TImpl {
    TImpl(TEventLoop& loop, TWindowProc windowProc)
        : layer(loop)
        , proc(std::move(windowProc))
    { }
    TSocketLayer layer;
    TWindowProc proc;
};

TSocketWindow::TSocketWindow(TEventLoop& loop, TWindowProc proc)
    : m_loop(loop)
    , m_impl(std::make_unique<TImpl>(loop, std::move(proc)))
{ }

// Defined here and not in the header because the unique_ptr needs the complete TImpl to delete it.
TSocketWindow::~TSocketWindow() = default;

TSocketError TSocketWindow::Open(bool udp, int& socket)
{
    // The handle is made invalid beforehand, so a failed open does not leave the caller with an
    // old number. Accept does the same.
    socket = kInvalidSocket;
    return m_impl->layer.Open(udp ? TSocketType::Datagram : TSocketType::Stream, socket);
}

TSocketError TSocketWindow::AsyncSelect(int socket, std::uint16_t events)
{
    // The callback captures the structure and not the window. The pointer stays good as long as
    // the window lives, because m_impl is never replaced and the window cannot be copied.
    TImpl* impl = m_impl.get();
    return impl->layer.Select(
        socket, static_cast<TSocketEventMask>(events & kSocketEventsAll), [impl](const TSocketNotice& event) {
            // The event goes in the low half and the error in the high half: event 32 with error
            // 10054 (0x2746) arrives as 0x27460020.
            impl->proc(
                kSocketMessage, event.socket, SocketMessageParam(static_cast<std::uint16_t>(event.kind), event.error));
        });
}

TSocketError TSocketWindow::Bind(int socket, TSockAddr local) { return m_impl->layer.Bind(socket, Endpoint(local)); }

TSocketError TSocketWindow::Listen(int socket, int backlog) { return m_impl->layer.Listen(socket, backlog); }

TSocketError TSocketWindow::Accept(int listener, int& accepted)
{
    accepted = kInvalidSocket;
    return m_impl->layer.Accept(listener, accepted);
}

TSocketError TSocketWindow::Connect(int socket, TSockAddr remote)
{
    return m_impl->layer.Connect(socket, Endpoint(remote));
}

// The count is stored on failure too, so the caller must look at the returned error before relying
// on it. A stream socket may take fewer bytes than offered; the caller keeps the remainder. Recv
// reports in the same way.
TSocketError TSocketWindow::Send(int socket, const std::uint8_t* bytes, std::size_t count, std::size_t& sent)
{
    TSocketIo io = m_impl->layer.Send(socket, std::span<const std::uint8_t>(bytes, count));
    sent = io.count;
    return io.error;
}

TSocketError TSocketWindow::Recv(int socket, std::uint8_t* bytes, std::size_t count, std::size_t& received)
{
    TSocketIo io = m_impl->layer.Recv(socket, std::span<std::uint8_t>(bytes, count));
    received = io.count;
    return io.error;
}

TSocketError TSocketWindow::Shutdown(int socket) { return m_impl->layer.Shutdown(socket, TShutdownHow::Both); }

TSocketError TSocketWindow::Close(int socket) { return m_impl->layer.Close(socket); }

// On failure the caller's address is left as it was; PeerEndpoint keeps the same rule.
TSocketError TSocketWindow::LocalEndpoint(int socket, TSockAddr& local) const
{
    TIpv4Endpoint endpoint;
    TSocketError error = m_impl->layer.LocalEndpoint(socket, endpoint);
    if (error == kSocketOk) local = SockAddr(endpoint);
    return error;
}

TSocketError TSocketWindow::PeerEndpoint(int socket, TSockAddr& peer) const
{
    TIpv4Endpoint endpoint;
    TSocketError error = m_impl->layer.PeerEndpoint(socket, endpoint);
    if (error == kSocketOk) peer = SockAddr(endpoint);
    return error;
}

TSocketError TSocketWindow::SetKeepAlive(int socket, bool on) { return m_impl->layer.SetKeepAlive(socket, on); }

int TSocketWindow::SendBufferSize(int socket) const { return m_impl->layer.SendBufferSize(socket); }

int TSocketWindow::ReceiveBufferSize(int socket) const { return m_impl->layer.ReceiveBufferSize(socket); }

TSocketError TSocketWindow::SetMulticastLoop(int socket, bool on) { return m_impl->layer.SetMulticastLoop(socket, on); }

TSocketError TSocketWindow::SetMulticastTtl(int socket, int ttl) { return m_impl->layer.SetMulticastTtl(socket, ttl); }

TSocketError TSocketWindow::JoinMulticastGroup(int socket, TIPAddr group, TIPAddr interfaceAddress)
{
    return m_impl->layer.JoinMulticastGroup(socket, group, interfaceAddress);
}

std::size_t TSocketWindow::OpenCount() const { return m_impl->layer.OpenCount(); }

// Static, so a bind failure can be described without a window.
std::string TSocketWindow::BindFailureText(TSockAddr local, TSocketError error)
{
    return DescribeBindFailure(Endpoint(local), error);
}
