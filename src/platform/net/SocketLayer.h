#pragma once

#include "platform/loop/EventLoop.h"
#include "platform/net/SocketErrors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// A socket is known by its handle, as the transport knows a Windows socket: the same number comes
// back in every event of that socket.
using TSocketHandle = int;
constexpr TSocketHandle kNoSocket = -1;

enum class TSocketType : std::uint8_t {
    Stream,
    Datagram,
};

// The event kinds carry the bit values of the Windows asynchronous-select events.
enum class TSocketEventKind : std::uint16_t {
    Read = 1,
    Write = 2,
    Oob = 4,
    Accept = 8,
    Connect = 16,
    Close = 32,
};

using TSocketEventMask = std::uint16_t;
constexpr TSocketEventMask SocketEventBit(TSocketEventKind kind) { return static_cast<TSocketEventMask>(kind); }
constexpr TSocketEventMask operator|(TSocketEventKind left, TSocketEventKind right)
{
    return static_cast<TSocketEventMask>(SocketEventBit(left) | SocketEventBit(right));
}
constexpr TSocketEventMask operator|(TSocketEventMask left, TSocketEventKind right)
{
    return static_cast<TSocketEventMask>(left | SocketEventBit(right));
}
constexpr TSocketEventMask kSocketEventsAll = 63;

// An IPv4 address and port, both in host order (127.0.0.1 is 0x7F000001).
struct TIpv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    friend bool operator==(const TIpv4Endpoint&, const TIpv4Endpoint&) = default;
};
constexpr std::uint32_t kIpv4Loopback = 0x7F000001;

struct TSocketNotice {
    TSocketHandle socket = kNoSocket;
    TSocketEventKind kind = TSocketEventKind::Read;
    TSocketError error = kSocketOk;
};

// What a send or a receive did: the error (0 when none) and the bytes moved.
struct [[nodiscard]] TSocketIo {
    TSocketError error = kSocketOk;
    std::size_t count = 0;
};

enum class TShutdownHow : std::uint8_t {
    Receive,
    Send,
    Both,
};

// The listen backlog a server asks for: the most the kernel grants (it caps it at net.core.somaxconn),
// so that a burst of clients waits in the kernel's queue instead of being refused.
constexpr int kListenBacklogMax = 4096;

// How long a listener stops accepting when the process or the system has run out of descriptors
// (or memory) for a new connection; it resumes at once when one of the layer's sockets closes.
constexpr int kAcceptPauseMs = 100;

// Whether a connection to this destination must be refused before it is tried: 0.0.0.0 and port 0
// answer kWsaEAddrNotAvail, as on Windows (Linux would connect 0.0.0.0 to this machine).
[[nodiscard]] TSocketError CheckDestination(TIpv4Endpoint remote);

// The line that says why a listener could not bind and what to do about it, for stderr.
[[nodiscard]] std::string DescribeBindFailure(TIpv4Endpoint local, TSocketError error);

[[nodiscard]] std::string Ipv4Text(std::uint32_t address);

// Non-blocking IPv4 sockets whose readiness reaches their owner as events through the event loop,
// the way Windows sockets under asynchronous select post window messages. One layer serves one
// network. It owns the sockets it opened (closing them all when it goes) and nothing else: a
// handle it did not open answers kWsaENotSock.
//
// Events follow the Windows rules, so that the transport above sees what it was written for:
// - Read: data (or the peer's end) is waiting; not repeated until the owner calls Recv.
// - Accept: a connection is waiting; not repeated until the owner calls Accept. An accepted socket
//   gets the listener's events and handler (the owner usually selects its own at once), and a first
//   Write. An Accept that finds no descriptor left (kWsaEMFile, kWsaENoBufs) pauses the listener:
//   no Accept is reported until one of the layer's sockets closes or kAcceptPauseMs have passed,
//   so that running out of descriptors never turns into a busy loop.
// - Connect: a stream connect is over, with 0 or the reason (10061 refused, 10060 time-out, ...);
//   a Write follows a successful one.
// - Write: the socket can send; reported once when it becomes connected, then only after a Send
//   that could not take all of its bytes.
// - Close: the peer has ended the connection (0) or reset it (10054). Every byte the peer sent
//   before its end is readable before the Close is reported: while any remains, a Read comes
//   first. No event follows a Close.
// Out-of-band data is never reported. Events are delivered from the loop's descriptor step, never
// inside a call of the owner; a handler may close any socket, its own included.
class TSocketLayer {
public:
    using THandler = std::function<void(const TSocketNotice&)>;

    explicit TSocketLayer(TEventLoop& loop);
    ~TSocketLayer();
    TSocketLayer(const TSocketLayer&) = delete;
    TSocketLayer& operator=(const TSocketLayer&) = delete;

    [[nodiscard]] TSocketError Open(TSocketType type, TSocketHandle& socket);
    // Chooses the events reported and the handler (replacing earlier ones).
    [[nodiscard]] TSocketError Select(TSocketHandle socket, TSocketEventMask events, THandler handler);
    // Stream sockets get SO_REUSEADDR first, so that a restarted server takes its port back at once.
    [[nodiscard]] TSocketError Bind(TSocketHandle socket, TIpv4Endpoint local);
    [[nodiscard]] TSocketError Listen(TSocketHandle socket, int backlog);
    [[nodiscard]] TSocketError Accept(TSocketHandle listener, TSocketHandle& accepted, TIpv4Endpoint* peer = nullptr);
    // A stream connect answers kWsaEWouldBlock and reports its outcome as a Connect event; errors
    // that concern the call itself (a refused destination, a bad handle) come back at once. A
    // datagram connect only sets the peer and answers 0.
    [[nodiscard]] TSocketError Connect(TSocketHandle socket, TIpv4Endpoint remote);
    // Partial sends are normal: the caller keeps what did not go. kWsaEWouldBlock when nothing went.
    TSocketIo Send(TSocketHandle socket, std::span<const std::uint8_t> bytes);
    // The same for bytes that lie in two places (a head and the body after it), gathered into one call
    // so that they leave together: two sends in a row would hold the second back until the peer
    // acknowledges the first (Nagle), which a peer that delays its acknowledgements makes 40 ms.
    TSocketIo Send(TSocketHandle socket, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
    TSocketIo SendTo(TSocketHandle socket, std::span<const std::uint8_t> bytes, TIpv4Endpoint remote);
    // A count of 0 without error on a stream: the peer has ended and everything has been read.
    TSocketIo Recv(TSocketHandle socket, std::span<std::uint8_t> bytes);
    TSocketIo RecvFrom(TSocketHandle socket, std::span<std::uint8_t> bytes, TIpv4Endpoint& from);
    [[nodiscard]] TSocketError Shutdown(TSocketHandle socket, TShutdownHow how);
    // Closes the descriptor at once; events already noted for it are dropped.
    TSocketError Close(TSocketHandle socket);
    // The end of a connection: as a shutdown of both ways then Close, with the close alone (the
    // descriptor is ours only), and without touching the poll.
    TSocketError ShutdownAndClose(TSocketHandle socket);

    // getsockname; getpeername, which for a stream connect still under way answers the destination
    // asked for (Linux reports no peer before the connection completes, Windows does).
    [[nodiscard]] TSocketError LocalEndpoint(TSocketHandle socket, TIpv4Endpoint& local) const;
    [[nodiscard]] TSocketError PeerEndpoint(TSocketHandle socket, TIpv4Endpoint& peer) const;

    [[nodiscard]] TSocketError SetKeepAlive(TSocketHandle socket, bool on);
    // TCP_NODELAY: a small send leaves at once instead of waiting until the peer has acknowledged what is
    // in flight; and whether it is set.
    [[nodiscard]] TSocketError SetNoDelay(TSocketHandle socket, bool on);
    [[nodiscard]] bool NoDelay(TSocketHandle socket) const;
    [[nodiscard]] int SendBufferSize(TSocketHandle socket) const; // SO_SNDBUF, 0 when unknown
    [[nodiscard]] int ReceiveBufferSize(TSocketHandle socket) const; // SO_RCVBUF, 0 when unknown
    [[nodiscard]] TSocketError SetSendBufferSize(TSocketHandle socket, int bytes);
    [[nodiscard]] TSocketError SetMulticastLoop(TSocketHandle socket, bool on);
    [[nodiscard]] TSocketError SetMulticastTtl(TSocketHandle socket, int ttl);
    [[nodiscard]] TSocketError JoinMulticastGroup(
        TSocketHandle socket, std::uint32_t group, std::uint32_t interfaceAddress);

    [[nodiscard]] bool IsOpen(TSocketHandle socket) const { return m_sockets.contains(socket); }
    [[nodiscard]] std::size_t OpenCount() const { return m_sockets.size(); }
    // Whether the socket is a listener (Listen succeeded on it), and whether it is paused for want of
    // descriptors.
    [[nodiscard]] bool IsListening(TSocketHandle socket) const;
    [[nodiscard]] bool IsAcceptPaused(TSocketHandle socket) const;

private:
    struct TRecord;
    [[nodiscard]] TRecord* Find(TSocketHandle socket) const;
    std::shared_ptr<TRecord> Adopt(int fd, TSocketType type);
    void UpdateInterest(TRecord& record);
    void OnReady(const std::shared_ptr<TRecord>& record, TPollEvents revents);
    void PauseAccept(const std::shared_ptr<TRecord>& listener);
    void ResumeAccepts();

    TEventLoop& m_loop;
    std::unordered_map<TSocketHandle, std::shared_ptr<TRecord>> m_sockets;
    std::vector<std::weak_ptr<TRecord>> m_pausedListeners;
};
