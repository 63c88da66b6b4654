#pragma once

// The hidden window of a socket network: the network's own socket layer on the program's event loop,
// whose every socket event reaches the network as one window message, number 0x7F01, with the socket
// as first parameter and the event bit in the low 16 bits of the second, the error code in the high 16
// bits. The channels talk to their sockets through it with plain handles and the Windows error numbers.
//
// It lives in a unit of its own so that the channels see only plain handles and numbers, never the socket
// layer's types.

#include "kernel/K2ToolNet.h"
#include "platform/loop/EventLoop.h"
#include "platform/net/SocketErrors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

constexpr std::uint32_t kSocketMessage = 0x7F01;
constexpr int kInvalidSocket = -1;

// Event bits of the socket message (those of the asynchronous select).
namespace TFdEvent {
inline constexpr std::uint16_t Read = 1;
inline constexpr std::uint16_t Write = 2;
inline constexpr std::uint16_t Oob = 4;
inline constexpr std::uint16_t Accept = 8;
inline constexpr std::uint16_t Connect = 16;
inline constexpr std::uint16_t Close = 32;
} // namespace TFdEvent

// The second parameter of a socket message.
constexpr std::uint32_t SocketMessageParam(std::uint16_t event, TSocketError error)
{
    return static_cast<std::uint32_t>(event) | (static_cast<std::uint32_t>(error & 0xFFFF) << 16);
}

class TSocketWindow {
public:
    using TWindowProc = std::function<void(std::uint32_t message, std::intptr_t wParam, std::uint32_t lParam)>;

    TSocketWindow(TEventLoop& loop, TWindowProc proc);
    ~TSocketWindow();
    TSocketWindow(const TSocketWindow&) = delete;
    TSocketWindow& operator=(const TSocketWindow&) = delete;

    [[nodiscard]] TEventLoop& Loop() const { return m_loop; }

    [[nodiscard]] TSocketError Open(bool udp, int& socket);
    // Arms the asynchronous select: the events of the mask reach the window procedure as messages.
    [[nodiscard]] TSocketError AsyncSelect(int socket, std::uint16_t events);
    [[nodiscard]] TSocketError Bind(int socket, TSockAddr local);
    [[nodiscard]] TSocketError Listen(int socket, int backlog);
    [[nodiscard]] TSocketError Accept(int listener, int& accepted);
    [[nodiscard]] TSocketError Connect(int socket, TSockAddr remote);
    [[nodiscard]] TSocketError Send(int socket, const std::uint8_t* bytes, std::size_t count, std::size_t& sent);
    [[nodiscard]] TSocketError Recv(int socket, std::uint8_t* bytes, std::size_t count, std::size_t& received);
    TSocketError Shutdown(int socket);
    TSocketError Close(int socket);
    [[nodiscard]] TSocketError LocalEndpoint(int socket, TSockAddr& local) const;
    [[nodiscard]] TSocketError PeerEndpoint(int socket, TSockAddr& peer) const;
    TSocketError SetKeepAlive(int socket, bool on);
    [[nodiscard]] int SendBufferSize(int socket) const; // 0 when unknown
    [[nodiscard]] int ReceiveBufferSize(int socket) const; // 0 when unknown
    TSocketError SetMulticastLoop(int socket, bool on);
    TSocketError SetMulticastTtl(int socket, int ttl);
    TSocketError JoinMulticastGroup(int socket, TIPAddr group, TIPAddr interfaceAddress);
    [[nodiscard]] std::size_t OpenCount() const;

    // The stderr line that says why a server could not bind and what to do about it.
    [[nodiscard]] static std::string BindFailureText(TSockAddr local, TSocketError error);

private:
    struct TImpl;
    TEventLoop& m_loop;
    std::unique_ptr<TImpl> m_impl;
};
