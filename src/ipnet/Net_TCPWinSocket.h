#pragma once

// The socket port of a network: the network's own socket layer on the program's event loop. The name
// recalls the hidden window through which the Windows design received its socket messages; here each
// channel selects the events of its socket with a handler of its own and receives them typed (socket,
// event kind, error number), straight from the loop: no message numbers, no search for the channel.
// The channels talk to their sockets through it with plain handles; errors keep the Windows numbers
// that the status and text tables use.

#include "kernel/K2ToolNet.h"
#include "platform/loop/EventLoop.h"
#include "platform/net/SocketErrors.h"
#include "platform/net/SocketLayer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

constexpr int kInvalidSocket = -1;

class TSocketWindow {
public:
    using THandler = TSocketLayer::THandler;

    explicit TSocketWindow(TEventLoop& loop);
    ~TSocketWindow();
    TSocketWindow(const TSocketWindow&) = delete;
    TSocketWindow& operator=(const TSocketWindow&) = delete;

    [[nodiscard]] TEventLoop& Loop() const { return m_loop; }

    [[nodiscard]] TSocketError Open(bool udp, int& socket);
    // Arms the asynchronous select: the events of the mask reach the handler, one call per event.
    [[nodiscard]] TSocketError AsyncSelect(int socket, TSocketEventMask events, THandler handler);
    [[nodiscard]] TSocketError Bind(int socket, TSockAddr local);
    [[nodiscard]] TSocketError Listen(int socket, int backlog);
    [[nodiscard]] TSocketError Accept(int listener, int& accepted);
    [[nodiscard]] TSocketError Connect(int socket, TSockAddr remote);
    [[nodiscard]] TSocketError Send(int socket, const std::uint8_t* bytes, std::size_t count, std::size_t& sent);
    // Bytes in two places sent by one call (they leave together); sent counts across both.
    [[nodiscard]] TSocketError Send(
        int socket, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second, std::size_t& sent);
    [[nodiscard]] TSocketError Recv(int socket, std::uint8_t* bytes, std::size_t count, std::size_t& received);
    TSocketError Shutdown(int socket);
    TSocketError Close(int socket);
    // Shutdown and Close together (the usual end of a link).
    TSocketError ShutdownAndClose(int socket);
    [[nodiscard]] TSocketError LocalEndpoint(int socket, TSockAddr& local) const;
    [[nodiscard]] TSocketError PeerEndpoint(int socket, TSockAddr& peer) const;
    TSocketError SetKeepAlive(int socket, bool on);
    TSocketError SetNoDelay(int socket, bool on);
    [[nodiscard]] bool NoDelay(int socket) const;
    [[nodiscard]] int SendBufferSize(int socket) const; // 0 when unknown
    [[nodiscard]] int ReceiveBufferSize(int socket) const; // 0 when unknown
    TSocketError SetMulticastLoop(int socket, bool on);
    TSocketError SetMulticastTtl(int socket, int ttl);
    TSocketError JoinMulticastGroup(int socket, TIPAddr group, TIPAddr interfaceAddress);
    [[nodiscard]] std::size_t OpenCount() const;
    [[nodiscard]] bool IsListening(int socket) const;

    // The stderr line that says why a server could not bind and what to do about it.
    [[nodiscard]] static std::string BindFailureText(TSockAddr local, TSocketError error);

private:
    TEventLoop& m_loop;
    TSocketLayer m_layer;
};
