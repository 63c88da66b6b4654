/*
 * Forwards the socket calls of a network to its TSocketLayer member and returns the layer's error
 * numbers unchanged. On the way it turns the callers' TSockAddr into the layer's TIpv4Endpoint and
 * back, and splits each TSocketIo result into an error and a byte count. The socket handles are
 * the layer's own, so a handle from Open or Accept serves directly in the later calls.
 */
#include "ipnet/Net_TCPWinSocket.h"

#include "platform/net/SocketLayer.h"

namespace {

// The two conversions copy address and port as they are, with no change of byte order.
TIpv4Endpoint Endpoint(TSockAddr address) { return TIpv4Endpoint { address.address, address.port }; }
TSockAddr SockAddr(TIpv4Endpoint endpoint) { return TSockAddr { endpoint.address, endpoint.port }; }

} // namespace

// The window keeps a reference to the loop and its layer is built on the same one, so the loop
// must outlive the window.
TSocketWindow::TSocketWindow(TEventLoop& loop)
    : m_loop(loop)
    , m_layer(loop)
{ }

TSocketWindow::~TSocketWindow() = default;

TSocketError TSocketWindow::Open(bool udp, int& socket)
{
    // The caller's old value is overwritten before the call, so that a failed open does not leave
    // an earlier handle in it.
    socket = kInvalidSocket;
    return m_layer.Open(udp ? TSocketType::Datagram : TSocketType::Stream, socket);
}

TSocketError TSocketWindow::AsyncSelect(int socket, TSocketEventMask events, THandler handler)
{
    // Bits outside kSocketEventsAll are dropped here; the cast brings the masked value back to the
    // mask's type.
    return m_layer.Select(socket, static_cast<TSocketEventMask>(events & kSocketEventsAll), std::move(handler));
}

TSocketError TSocketWindow::Bind(int socket, TSockAddr local) { return m_layer.Bind(socket, Endpoint(local)); }

TSocketError TSocketWindow::Listen(int socket, int backlog) { return m_layer.Listen(socket, backlog); }

TSocketError TSocketWindow::Accept(int listener, int& accepted)
{
    accepted = kInvalidSocket;
    return m_layer.Accept(listener, accepted);
}

TSocketError TSocketWindow::Connect(int socket, TSockAddr remote) { return m_layer.Connect(socket, Endpoint(remote)); }

TSocketError TSocketWindow::Send(int socket, const std::uint8_t* bytes, std::size_t count, std::size_t& sent)
{
    TSocketIo io = m_layer.Send(socket, std::span<const std::uint8_t>(bytes, count));
    // The count is handed out even when an error is returned. It can be less than asked: with 600
    // of 1000 bytes sent, the caller still has to send the last 400.
    sent = io.count;
    return io.error;
}

TSocketError TSocketWindow::Send(
    int socket, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second, std::size_t& sent)
{
    // With spans of 100 and 50 bytes, a sent of 120 means the whole first span and 20 bytes of the
    // second.
    TSocketIo io = m_layer.Send(socket, first, second);
    sent = io.count;
    return io.error;
}

TSocketError TSocketWindow::Recv(int socket, std::uint8_t* bytes, std::size_t count, std::size_t& received)
{
    TSocketIo io = m_layer.Recv(socket, std::span<std::uint8_t>(bytes, count));
    received = io.count;
    return io.error;
}

TSocketError TSocketWindow::Shutdown(int socket) { return m_layer.Shutdown(socket, TShutdownHow::Both); }

TSocketError TSocketWindow::Close(int socket) { return m_layer.Close(socket); }

TSocketError TSocketWindow::ShutdownAndClose(int socket) { return m_layer.ShutdownAndClose(socket); }

TSocketError TSocketWindow::LocalEndpoint(int socket, TSockAddr& local) const
{
    TIpv4Endpoint endpoint;
    TSocketError error = m_layer.LocalEndpoint(socket, endpoint);
    // The caller's address is written on success only; after an error it keeps its former value.
    if (error == kSocketOk) local = SockAddr(endpoint);
    return error;
}

TSocketError TSocketWindow::PeerEndpoint(int socket, TSockAddr& peer) const
{
    TIpv4Endpoint endpoint;
    TSocketError error = m_layer.PeerEndpoint(socket, endpoint);
    if (error == kSocketOk) peer = SockAddr(endpoint);
    return error;
}

TSocketError TSocketWindow::SetKeepAlive(int socket, bool on) { return m_layer.SetKeepAlive(socket, on); }

TSocketError TSocketWindow::SetNoDelay(int socket, bool on) { return m_layer.SetNoDelay(socket, on); }

bool TSocketWindow::NoDelay(int socket) const { return m_layer.NoDelay(socket); }

int TSocketWindow::SendBufferSize(int socket) const { return m_layer.SendBufferSize(socket); }

int TSocketWindow::ReceiveBufferSize(int socket) const { return m_layer.ReceiveBufferSize(socket); }

TSocketError TSocketWindow::SetMulticastLoop(int socket, bool on) { return m_layer.SetMulticastLoop(socket, on); }

TSocketError TSocketWindow::SetMulticastTtl(int socket, int ttl) { return m_layer.SetMulticastTtl(socket, ttl); }

TSocketError TSocketWindow::JoinMulticastGroup(int socket, TIPAddr group, TIPAddr interfaceAddress)
{
    return m_layer.JoinMulticastGroup(socket, group, interfaceAddress);
}

std::size_t TSocketWindow::OpenCount() const { return m_layer.OpenCount(); }

bool TSocketWindow::IsListening(int socket) const { return m_layer.IsListening(socket); }

std::string TSocketWindow::BindFailureText(TSockAddr local, TSocketError error)
{
    // Works from the address and the error alone, so it can be called without a window.
    return DescribeBindFailure(Endpoint(local), error);
}
