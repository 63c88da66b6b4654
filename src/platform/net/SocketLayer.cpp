#include "platform/net/SocketLayer.h"

#include "platform/os/Check.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

struct TSocketLayer::TRecord {
    int fd = -1;
    TSocketType type = TSocketType::Stream;
    TSocketEventMask mask = 0;
    THandler handler;
    TWatchId watch = 0;
    bool listening = false;
    bool connecting = false;
    bool connected = false; // a stream that can carry data (connect completed, or accepted)
    bool readArmed = true; // a Read may be reported (set again by Recv)
    bool acceptArmed = true; // an Accept may be reported (set again by Accept)
    bool acceptPaused = false; // out of descriptors: no Accept until a socket closes or the pause ends
    TTimerId pauseTimer = 0;
    bool writeArmed = false; // a Write is owed
    bool writeOnAccept = false; // the first Write of an accepted socket: posted, not polled for
    bool peerClosed = false; // the peer's end has been seen; Close waits until its bytes are read
    bool finished = false; // Close or a failed Connect reported: nothing more to report
    bool closed = false; // the descriptor is gone
    TSocketError immediateConnectError = kSocketOk;
    TIpv4Endpoint requestedPeer;
    // Known without asking the kernel: an accepted socket's peer (from accept) and local end (the
    // listener's, when it listens on one address).
    bool peerKnown = false;
    TIpv4Endpoint peer;
    bool localKnown = false;
    TIpv4Endpoint local;

    bool Wants(TSocketEventKind kind) const { return (mask & SocketEventBit(kind)) != 0; }
};

namespace {

sockaddr_in MakeSockAddr(TIpv4Endpoint endpoint)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

TIpv4Endpoint FromSockAddr(const sockaddr_in& address)
{
    return TIpv4Endpoint { ntohl(address.sin_addr.s_addr), ntohs(address.sin_port) };
}

TSocketError LastError() { return SocketErrorFromErrno(errno); }

TSocketError PendingSocketError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return LastError();
    return SocketErrorFromErrno(error);
}

int IntOption(int fd, int level, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, level, option, &value, &length) != 0) return 0;
    return value;
}

TSocketError SetIntOption(int fd, int level, int option, int value)
{
    return ::setsockopt(fd, level, option, &value, sizeof value) == 0 ? kSocketOk : LastError();
}

// Failures of a stream connect that the peer or the path gave, not the call: Windows reports them
// through the connect event, and so do we.
bool IsConnectOutcome(int errnoValue)
{
    return errnoValue == ECONNREFUSED || errnoValue == ETIMEDOUT || errnoValue == ENETUNREACH
        || errnoValue == EHOSTUNREACH || errnoValue == ECONNRESET;
}

} // namespace

TSocketError CheckDestination(TIpv4Endpoint remote)
{
    if (remote.address == 0 || remote.port == 0) return kWsaEAddrNotAvail;
    return kSocketOk;
}

std::string Ipv4Text(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
        (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

std::string DescribeBindFailure(TIpv4Endpoint local, TSocketError error)
{
    const std::string port = std::to_string(local.port);
    std::string text = "cannot listen on " + Ipv4Text(local.address) + ":" + port + ": ";
    if (const int errnoValue = ErrnoFromSocketError(error); errnoValue != 0)
        text += std::string(std::strerror(errnoValue)) + " ";
    text += "(socket error " + std::to_string(error) + "); ";
    if (error == kWsaEAddrInUse)
        text += "another program already uses this port (" + port
            + "): stop that program, or change the port of this server";
    else if (error == kWsaEAcces && local.port < 1024)
        text += "port " + port
            + " is below 1024, which only privileged programs may take: run DorvanTool as root, or give it "
              "that right once with: setcap cap_net_bind_service=+ep DorvanTool (or change the port of this "
              "server to 1024 or more)";
    else if (error == kWsaEAddrNotAvail)
        text += "this address does not belong to this machine; leave it empty to listen on every interface";
    else if (error == kWsaEInval && local.port == 0)
        text += "the server has no port; give it one";
    else
        text += "the server stays closed; the rest of the program runs on";
    return text;
}

TSocketLayer::TSocketLayer(TEventLoop& loop)
    : m_loop(loop)
{ }

TSocketLayer::~TSocketLayer()
{
    while (!m_sockets.empty()) Close(m_sockets.begin()->first);
}

bool TSocketLayer::IsListening(TSocketHandle socket) const
{
    const TRecord* record = Find(socket);
    return record != nullptr && record->listening;
}

bool TSocketLayer::IsAcceptPaused(TSocketHandle socket) const
{
    const TRecord* record = Find(socket);
    return record != nullptr && record->acceptPaused;
}

void TSocketLayer::PauseAccept(const std::shared_ptr<TRecord>& listener)
{
    if (listener->acceptPaused) return;
    listener->acceptPaused = true;
    UpdateInterest(*listener);
    m_pausedListeners.push_back(listener);
    std::weak_ptr<TRecord> weak = listener;
    listener->pauseTimer = m_loop.AddTimer(
        kAcceptPauseMs,
        [this, weak] {
            const std::shared_ptr<TRecord> record = weak.lock();
            if (record == nullptr || record->closed) return;
            record->pauseTimer = 0;
            record->acceptPaused = false;
            UpdateInterest(*record);
        },
        TTimerMode::Once);
}

void TSocketLayer::ResumeAccepts()
{
    std::vector<std::weak_ptr<TRecord>> paused;
    paused.swap(m_pausedListeners);
    for (const std::weak_ptr<TRecord>& weak : paused) {
        const std::shared_ptr<TRecord> record = weak.lock();
        if (record == nullptr || record->closed || !record->acceptPaused) continue;
        record->acceptPaused = false;
        if (record->pauseTimer != 0) m_loop.RemoveTimer(record->pauseTimer);
        record->pauseTimer = 0;
        UpdateInterest(*record);
    }
}

TSocketLayer::TRecord* TSocketLayer::Find(TSocketHandle socket) const
{
    const auto found = m_sockets.find(socket);
    return found == m_sockets.end() ? nullptr : found->second.get();
}

std::shared_ptr<TSocketLayer::TRecord> TSocketLayer::Adopt(int fd, TSocketType type)
{
    auto record = std::make_shared<TRecord>();
    record->fd = fd;
    record->type = type;
    record->watch = m_loop.AddWatch(fd, 0, [this, record](TPollEvents revents) { OnReady(record, revents); });
    Check(!m_sockets.contains(fd), "socket descriptor already known");
    m_sockets.emplace(fd, record);
    return record;
}

TSocketError TSocketLayer::Open(TSocketType type, TSocketHandle& socket)
{
    socket = kNoSocket;
    const int kind = type == TSocketType::Stream ? SOCK_STREAM : SOCK_DGRAM;
    const int fd = ::socket(AF_INET, kind | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return LastError();
    Adopt(fd, type);
    socket = fd;
    return kSocketOk;
}

TSocketError TSocketLayer::Select(TSocketHandle socket, TSocketEventMask events, THandler handler)
{
    TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    if (events != 0 && !handler) return kWsaEInval;
    record->mask = events;
    record->handler = std::move(handler);
    record->readArmed = true;
    record->acceptArmed = true;
    record->writeArmed
        = (record->type == TSocketType::Datagram || record->connected) && record->Wants(TSocketEventKind::Write);
    UpdateInterest(*record);
    return kSocketOk;
}

TSocketError TSocketLayer::Bind(TSocketHandle socket, TIpv4Endpoint local)
{
    TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    if (record->type == TSocketType::Stream) {
        const TSocketError error = SetIntOption(record->fd, SOL_SOCKET, SO_REUSEADDR, 1);
        if (error != kSocketOk) return error;
    }
    const sockaddr_in address = MakeSockAddr(local);
    if (::bind(record->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return LastError();
    return kSocketOk;
}

TSocketError TSocketLayer::Listen(TSocketHandle socket, int backlog)
{
    TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    if (record->type != TSocketType::Stream) return kWsaEOpNotSupp;
    if (::listen(record->fd, backlog) != 0) return LastError();
    record->listening = true;
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getsockname(record->fd, reinterpret_cast<sockaddr*>(&address), &length) == 0
        && address.sin_family == AF_INET) {
        record->local = FromSockAddr(address);
        record->localKnown = true;
    }
    record->acceptArmed = true;
    UpdateInterest(*record);
    return kSocketOk;
}

TSocketError TSocketLayer::Accept(TSocketHandle listener, TSocketHandle& accepted, TIpv4Endpoint* peer)
{
    accepted = kNoSocket;
    TRecord* record = Find(listener);
    if (record == nullptr) return kWsaENotSock;
    if (!record->listening) return kWsaEInval;
    record->acceptArmed = true;
    UpdateInterest(*record);

    sockaddr_in address {};
    socklen_t length = sizeof address;
    const int fd = ::accept4(record->fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // No descriptor (or memory) for the connection: it stays in the kernel's queue, and the
        // listener, still readable, would wake the loop at once on every pass. Pause it instead.
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
            PauseAccept(m_sockets.at(listener));
        return SocketErrorFromErrno(error);
    }
    if (peer != nullptr) *peer = FromSockAddr(address);

    // The accepted socket reports to the listener's handler, with the listener's events.
    const std::shared_ptr<TRecord> child = Adopt(fd, TSocketType::Stream);
    child->connected = true;
    if (length >= sizeof address && address.sin_family == AF_INET) {
        child->peer = FromSockAddr(address);
        child->peerKnown = true;
    }
    if (record->localKnown && record->local.address != 0) {
        child->local = record->local;
        child->localKnown = true;
    }
    child->mask = record->mask;
    child->handler = record->handler;
    child->writeArmed = child->Wants(TSocketEventKind::Write);
    // A socket just accepted can send: its first Write comes from a message of this loop pass instead
    // of a poll for it (which would cost a change of the poll set, and another to take it back).
    child->writeOnAccept = child->writeArmed;
    UpdateInterest(*child);
    if (child->writeOnAccept) {
        std::weak_ptr<TRecord> weak = child;
        m_loop.Post([this, weak] {
            const std::shared_ptr<TRecord> record = weak.lock();
            // A closed socket (the layer's end closes them all) needs nothing from the layer.
            if (record == nullptr || record->closed || !record->writeOnAccept) return;
            record->writeOnAccept = false;
            if (record->writeArmed && !record->finished && record->Wants(TSocketEventKind::Write) && record->handler) {
                record->writeArmed = false;
                const THandler handler = record->handler;
                handler(TSocketNotice { record->fd, TSocketEventKind::Write, kSocketOk });
            }
            UpdateInterest(*record);
        });
    }
    accepted = fd;
    return kSocketOk;
}

TSocketError TSocketLayer::Connect(TSocketHandle socket, TIpv4Endpoint remote)
{
    TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    if (const TSocketError refused = CheckDestination(remote); refused != kSocketOk) return refused;
    if (record->listening) return kWsaEInval;
    if (record->connecting) return kWsaEAlready;
    if (record->connected) return kWsaEIsConn;

    const sockaddr_in address = MakeSockAddr(remote);
    const int result = ::connect(record->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = result == 0 ? 0 : errno;
    if (record->type == TSocketType::Datagram) {
        if (error != 0) return SocketErrorFromErrno(error);
        record->requestedPeer = remote;
        return kSocketOk;
    }
    if (error != 0 && error != EINPROGRESS && !IsConnectOutcome(error)) return SocketErrorFromErrno(error);

    // Under way (or already decided): the outcome is reported by the Connect event.
    record->requestedPeer = remote;
    record->connecting = true;
    record->immediateConnectError = SocketErrorFromErrno(error == EINPROGRESS ? 0 : error);
    UpdateInterest(*record);
    return kWsaEWouldBlock;
}

TSocketIo TSocketLayer::Send(TSocketHandle socket, std::span<const std::uint8_t> bytes)
{
    return Send(socket, bytes, {});
}

TSocketIo TSocketLayer::Send(
    TSocketHandle socket, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second)
{
    TRecord* record = Find(socket);
    if (record == nullptr) return { kWsaENotSock, 0 };
    if (record->type == TSocketType::Stream && !record->connected) return { kWsaENotConn, 0 };
    const std::size_t total = first.size() + second.size();
    if (total == 0) return { kSocketOk, 0 };
    iovec parts[2];
    std::size_t count = 0;
    for (std::span<const std::uint8_t> part : { first, second }) {
        if (part.empty()) continue;
        parts[count].iov_base = const_cast<std::uint8_t*>(part.data());
        parts[count].iov_len = part.size();
        ++count;
    }
    msghdr message {};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    const ssize_t sent = ::sendmsg(record->fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            record->writeArmed = record->Wants(TSocketEventKind::Write);
            UpdateInterest(*record);
        }
        return { SocketErrorFromErrno(error), 0 };
    }
    if (static_cast<std::size_t>(sent) < total) {
        // The rest waits for room: the owner hears of it by a Write.
        record->writeArmed = record->Wants(TSocketEventKind::Write);
        UpdateInterest(*record);
    }
    return { kSocketOk, static_cast<std::size_t>(sent) };
}

TSocketIo TSocketLayer::SendTo(TSocketHandle socket, std::span<const std::uint8_t> bytes, TIpv4Endpoint remote)
{
    TRecord* record = Find(socket);
    if (record == nullptr) return { kWsaENotSock, 0 };
    if (record->type != TSocketType::Datagram) return Send(socket, bytes);
    if (const TSocketError refused = CheckDestination(remote); refused != kSocketOk) return { refused, 0 };
    const sockaddr_in address = MakeSockAddr(remote);
    const ssize_t sent = ::sendto(record->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent < 0) return { LastError(), 0 };
    return { kSocketOk, static_cast<std::size_t>(sent) };
}

TSocketIo TSocketLayer::Recv(TSocketHandle socket, std::span<std::uint8_t> bytes)
{
    TIpv4Endpoint ignored;
    return RecvFrom(socket, bytes, ignored);
}

TSocketIo TSocketLayer::RecvFrom(TSocketHandle socket, std::span<std::uint8_t> bytes, TIpv4Endpoint& from)
{
    TRecord* record = Find(socket);
    if (record == nullptr) return { kWsaENotSock, 0 };
    // As on Windows, any receive call lets the next Read be reported.
    record->readArmed = true;
    sockaddr_in address {};
    socklen_t length = sizeof address;
    const ssize_t count
        = ::recvfrom(record->fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), &length);
    const int error = count < 0 ? errno : 0;
    if (count == 0 && !bytes.empty() && record->type == TSocketType::Stream) record->peerClosed = true;
    UpdateInterest(*record);
    if (count < 0) return { SocketErrorFromErrno(error), 0 };
    from = record->type == TSocketType::Datagram && length >= sizeof address ? FromSockAddr(address) : TIpv4Endpoint {};
    return { kSocketOk, static_cast<std::size_t>(count) };
}

TSocketError TSocketLayer::Shutdown(TSocketHandle socket, TShutdownHow how)
{
    TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    int mode = SHUT_RDWR;
    switch (how) {
    case TShutdownHow::Receive:
        mode = SHUT_RD;
        break;
    case TShutdownHow::Send:
        mode = SHUT_WR;
        break;
    case TShutdownHow::Both:
        mode = SHUT_RDWR;
        break;
    }
    if (::shutdown(record->fd, mode) != 0) return LastError();
    if (how != TShutdownHow::Send) {
        // Our own end of reading is no news from the peer: nothing more to report.
        record->finished = true;
        UpdateInterest(*record);
    }
    return kSocketOk;
}

TSocketError TSocketLayer::ShutdownAndClose(TSocketHandle socket)
{
    // Our descriptors are never shared (close-on-exec, no dup), so closing the only one ends the
    // connection as a shutdown of both ways would: what is queued to send still goes, then the FIN (or a
    // reset when unread data remains, with or without the shutdown). One system call instead of two.
    return Close(socket);
}

TSocketError TSocketLayer::Close(TSocketHandle socket)
{
    const auto found = m_sockets.find(socket);
    if (found == m_sockets.end()) return kWsaENotSock;
    const std::shared_ptr<TRecord> record = found->second;
    m_sockets.erase(found);
    record->closed = true;
    record->handler = nullptr;
    if (record->pauseTimer != 0) m_loop.RemoveTimer(record->pauseTimer);
    // Our descriptors are never shared (close-on-exec, no dup): the close takes it out of the poll.
    m_loop.RemoveWatchBeforeClose(record->watch);
    const TSocketError result = ::close(record->fd) == 0 ? kSocketOk : LastError();
    // A descriptor came free: a listener that ran out of them may accept again.
    if (!m_pausedListeners.empty()) ResumeAccepts();
    return result;
}

TSocketError TSocketLayer::LocalEndpoint(TSocketHandle socket, TIpv4Endpoint& local) const
{
    local = {};
    const TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    if (record->localKnown && !record->listening) {
        local = record->local;
        return kSocketOk;
    }
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getsockname(record->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return LastError();
    local = FromSockAddr(address);
    return kSocketOk;
}

TSocketError TSocketLayer::PeerEndpoint(TSocketHandle socket, TIpv4Endpoint& peer) const
{
    peer = {};
    const TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    if (record->connecting) {
        peer = record->requestedPeer;
        return kSocketOk;
    }
    if (record->peerKnown) {
        peer = record->peer;
        return kSocketOk;
    }
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getpeername(record->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return LastError();
    peer = FromSockAddr(address);
    return kSocketOk;
}

TSocketError TSocketLayer::SetKeepAlive(TSocketHandle socket, bool on)
{
    const TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    return SetIntOption(record->fd, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0);
}

TSocketError TSocketLayer::SetNoDelay(TSocketHandle socket, bool on)
{
    const TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    return SetIntOption(record->fd, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

bool TSocketLayer::NoDelay(TSocketHandle socket) const
{
    const TRecord* record = Find(socket);
    return record != nullptr && IntOption(record->fd, IPPROTO_TCP, TCP_NODELAY) != 0;
}

int TSocketLayer::SendBufferSize(TSocketHandle socket) const
{
    const TRecord* record = Find(socket);
    return record == nullptr ? 0 : IntOption(record->fd, SOL_SOCKET, SO_SNDBUF);
}

int TSocketLayer::ReceiveBufferSize(TSocketHandle socket) const
{
    const TRecord* record = Find(socket);
    return record == nullptr ? 0 : IntOption(record->fd, SOL_SOCKET, SO_RCVBUF);
}

TSocketError TSocketLayer::SetSendBufferSize(TSocketHandle socket, int bytes)
{
    const TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    return SetIntOption(record->fd, SOL_SOCKET, SO_SNDBUF, bytes);
}

TSocketError TSocketLayer::SetMulticastLoop(TSocketHandle socket, bool on)
{
    const TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    return SetIntOption(record->fd, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

TSocketError TSocketLayer::SetMulticastTtl(TSocketHandle socket, int ttl)
{
    const TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    return SetIntOption(record->fd, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
}

TSocketError TSocketLayer::JoinMulticastGroup(TSocketHandle socket, std::uint32_t group, std::uint32_t interfaceAddress)
{
    const TRecord* record = Find(socket);
    if (record == nullptr) return kWsaENotSock;
    ip_mreq membership {};
    membership.imr_multiaddr.s_addr = htonl(group);
    membership.imr_interface.s_addr = htonl(interfaceAddress);
    if (::setsockopt(record->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return LastError();
    return kSocketOk;
}

void TSocketLayer::UpdateInterest(TRecord& record)
{
    if (record.closed) return;
    TPollEvents events = 0;
    if (record.finished || record.mask == 0) {
        events = 0;
    } else if (record.listening) {
        if (record.acceptArmed && !record.acceptPaused && record.Wants(TSocketEventKind::Accept)) events = POLLIN;
    } else if (record.connecting) {
        events = POLLOUT;
    } else if (record.type == TSocketType::Datagram) {
        if (record.readArmed && record.Wants(TSocketEventKind::Read)) events |= POLLIN;
        if (record.writeArmed) events |= POLLOUT;
    } else if (record.connected) {
        const bool wantsRead = record.Wants(TSocketEventKind::Read);
        if (record.readArmed && wantsRead) events |= POLLIN;
        // Until the peer's end is seen, ask to hear of it even while reads are held back. Once it
        // is seen, a socket without reads reports Close at once; one with reads waits for Recv.
        if (!record.peerClosed && record.Wants(TSocketEventKind::Close)) events |= POLLRDHUP;
        if (record.peerClosed && !wantsRead && record.Wants(TSocketEventKind::Close)) events |= POLLIN;
        if (record.writeArmed && !record.writeOnAccept) events |= POLLOUT;
    }
    m_loop.SetWatchEvents(record.watch, events);
}

void TSocketLayer::OnReady(const std::shared_ptr<TRecord>& record, TPollEvents revents)
{
    if (record->closed) return;
    const TSocketHandle socket = record->fd;
    // At most two events come of one readiness (a Write with a Read, a Connect or a Close): they are
    // noted in place, not in a list taken from the heap on every wake-up.
    std::array<TSocketNotice, 3> events;
    std::size_t eventCount = 0;
    const auto report = [&](TSocketEventKind kind, TSocketError error) {
        if (!record->Wants(kind)) return;
        Check(eventCount < events.size(), "more socket events from one readiness than noted");
        events[eventCount++] = TSocketNotice { socket, kind, error };
    };

    if (record->finished || record->mask == 0) {
        // Nothing to report; keep the descriptor out of the poll.
    } else if (record->listening) {
        if ((revents & POLLERR) != 0) (void)PendingSocketError(record->fd); // read to clear it
        if ((revents & POLLIN) != 0 && record->acceptArmed && !record->acceptPaused) {
            record->acceptArmed = false;
            report(TSocketEventKind::Accept, kSocketOk);
        }
    } else if (record->connecting) {
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            TSocketError error = record->immediateConnectError;
            if (error == kSocketOk) error = PendingSocketError(record->fd);
            record->connecting = false;
            report(TSocketEventKind::Connect, error);
            if (error == kSocketOk) {
                record->connected = true;
                record->writeArmed = false;
                report(TSocketEventKind::Write, kSocketOk);
            } else {
                record->finished = true;
            }
        }
    } else if (record->type == TSocketType::Datagram) {
        if ((revents & POLLERR) != 0) (void)PendingSocketError(record->fd); // an ICMP error: clear it
        if ((revents & POLLIN) != 0 && record->readArmed) {
            record->readArmed = false;
            report(TSocketEventKind::Read, kSocketOk);
        }
        if ((revents & POLLOUT) != 0 && record->writeArmed) {
            record->writeArmed = false;
            report(TSocketEventKind::Write, kSocketOk);
        }
    } else if (record->connected) {
        const TSocketError pending = (revents & POLLERR) != 0 ? PendingSocketError(record->fd) : kSocketOk;
        if (pending != kSocketOk) {
            record->finished = true;
            report(TSocketEventKind::Close, pending);
        } else {
            // Write first: an accepted link hears that it may send before it hears its first data,
            // as the Windows layer posts it at the accept.
            if (((revents & POLLOUT) != 0 || record->writeOnAccept) && record->writeArmed) {
                record->writeArmed = false;
                record->writeOnAccept = false;
                report(TSocketEventKind::Write, kSocketOk);
            }
            if ((revents & (POLLRDHUP | POLLHUP)) != 0) record->peerClosed = true;
            if (!record->peerClosed) {
                if ((revents & POLLIN) != 0 && record->readArmed) {
                    record->readArmed = false;
                    report(TSocketEventKind::Read, kSocketOk);
                }
            } else {
                // The peer has ended: its bytes first, then the Close.
                int waiting = 0;
                if (::ioctl(record->fd, FIONREAD, &waiting) != 0) waiting = 0;
                if (waiting > 0 && record->Wants(TSocketEventKind::Read)) {
                    if (record->readArmed) {
                        record->readArmed = false;
                        report(TSocketEventKind::Read, kSocketOk);
                    }
                } else {
                    record->finished = true;
                    report(TSocketEventKind::Close, kSocketOk);
                }
            }
        }
    }
    // The interest is brought up to date after the handlers: a handler that receives at once (the
    // usual case) leaves it as it was, and the kernel's watch list is not touched twice per event.
    for (const TSocketNotice& event : std::span(events).first(eventCount)) {
        if (record->closed || !record->handler) break;
        const THandler handler = record->handler; // the handler may replace itself through Select
        handler(event);
    }
    UpdateInterest(*record);
}
