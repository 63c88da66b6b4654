#include "platform/net/SocketLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. TChild hands it to posix_spawn so that the child
// runs in the test's own environment.
extern char** environ;

namespace {

// Time stands still at 0 for the loop, so nothing in these tests can depend on loop time passing;
// progress comes from socket readiness and the number of passes.
class TManualClock final : public TLoopClock {
public:
    std::int64_t NowMs() const override { return 0; }
};

// The three fields of a notice, copied so that they outlast the handler call. The defaulted
// comparison lets a test check a whole sequence of events with one EXPECT_EQ.
struct TLogged {
    TSocketHandle socket;
    TSocketEventKind kind;
    TSocketError error;
    friend bool operator==(const TLogged&, const TLogged&) = default;
};

// GoogleTest finds this by argument lookup and prints readable entries when a comparison fails.
// The kind appears as its number.
std::ostream& operator<<(std::ostream& out, const TLogged& logged)
{
    return out << "{socket " << logged.socket << ", kind " << static_cast<int>(logged.kind) << ", error "
               << logged.error << "}";
}

// What a connecting or datagram socket can hear. Accept is left out, as the sockets selected with
// this mask do not listen.
constexpr TSocketEventMask kClientEvents = TSocketEventKind::Read | TSocketEventKind::Write | TSocketEventKind::Oob
    | TSocketEventKind::Connect | TSocketEventKind::Close;

// Gives reproducible test bytes: 3, 10, 17 and so on, with index 35 giving 248 and index 36 giving
// 255 % 251 = 4. The sequence repeats after 251 bytes, which does not line up with buffer sizes
// that are powers of two, so a lost or swapped block shows up in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
    return bytes;
}

// A plain blocking socket of the test itself, to play a peer the layer does not know.
int RawConnect(std::uint16_t port)
{
    // SOCK_CLOEXEC keeps the descriptor out of a spawned child; a copy held there would keep the
    // connection open after the test closes its own.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // TIpv4Endpoint holds address and port in host byte order, while sockaddr_in wants network
    // order, hence htons and htonl.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(kIpv4Loopback);
    // Blocking here does not deadlock with the loop on the same thread: the kernel completes the
    // handshake into the listener's backlog before anyone calls Accept. The caller owns the
    // returned descriptor and must close it.
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// A child process started by the test; waited for (and killed if still running) when it goes.
class TChild {
public:
    // The strings are taken by value because argv needs writable char pointers. They have to live
    // only until posix_spawn returns. The list must end in a null pointer, and argv[0] must be a
    // path, since posix_spawn does not search PATH.
    explicit TChild(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    }
    // An m_pid of 0 means Wait has already collected the child. WNOHANG makes waitpid return 0 for
    // a child still running; that one is killed and then waited for again, so no zombie stays
    // behind.
    ~TChild()
    {
        if (m_pid <= 0) return;
        if (::waitpid(m_pid, &m_status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
        }
    }
    int Wait()
    {
        ::waitpid(m_pid, &m_status, 0);
        // Once collected, the process number may be given to another process, so it is forgotten
        // here and the destructor cannot signal a stranger.
        m_pid = 0;
        // A child ended by a signal has no exit code and gives -1, which no real exit code equals.
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = 0;
    int m_status = 0;
};

class NetSocketLayerTest : public ::testing::Test {
protected:
    // Only logs; it neither receives nor accepts. A socket using it therefore gets no second Read
    // until the test itself calls Recv. The handler captures the fixture and must not outlive it.
    TSocketLayer::THandler Recorder()
    {
        return [this](const TSocketNotice& event) { m_log.push_back({ event.socket, event.kind, event.error }); };
    }

    // Runs passes until done; each pass waits for real readiness, never for a fixed time.
    bool PumpUntil(const std::function<bool()>& done, int passes = 300)
    {
        // The condition is tested before each pass, so one that already holds runs no pass at all.
        // It is called once more for the result, so a condition with side effects must still
        // answer true when asked again.
        for (int i = 0; i < passes && !done(); ++i) m_loop.RunOnce(100);
        return done();
    }

    // Counts since m_log was last cleared. Handles are descriptor numbers that the kernel reuses,
    // so entries of an earlier socket with the same number are counted too.
    std::size_t Count(TSocketHandle socket, TSocketEventKind kind) const
    {
        std::size_t count = 0;
        for (const TLogged& logged : m_log)
            if (logged.socket == socket && logged.kind == kind) ++count;
        return count;
    }

    // Keeps the order of arrival, so a comparison with a list checks order, number and error codes
    // together.
    std::vector<TLogged> EventsOf(TSocketHandle socket) const
    {
        std::vector<TLogged> events;
        for (const TLogged& logged : m_log)
            if (logged.socket == socket) events.push_back(logged);
        return events;
    }

    // A listener on 127.0.0.1 and a free port, reporting to the given handler.
    TSocketHandle Listen(TSocketLayer::THandler handler, std::uint16_t& port)
    {
        TSocketHandle listener = kNoSocket;
        EXPECT_EQ(m_net.Open(TSocketType::Stream, listener), kSocketOk);
        // Links accepted from this listener report to the same handler, so a handler passed in
        // must expect events for sockets other than the listener.
        EXPECT_EQ(m_net.Select(listener, kSocketEventsAll, std::move(handler)), kSocketOk);
        EXPECT_EQ(m_net.Bind(listener, { kIpv4Loopback, 0 }), kSocketOk);
        EXPECT_EQ(m_net.Listen(listener, 5), kSocketOk);
        // Port 0 in the Bind above lets the kernel choose, so the number is known only by asking
        // for it afterwards. Parallel test runs thus do not fight over a fixed port.
        TIpv4Endpoint local;
        EXPECT_EQ(m_net.LocalEndpoint(listener, local), kSocketOk);
        EXPECT_EQ(local.address, kIpv4Loopback);
        port = local.port;
        return listener;
    }

    // A listener that accepts every connection into m_accepted and records every event.
    TSocketHandle AcceptingListener(std::uint16_t& port)
    {
        // The handler reads m_listener, which is assigned only when Listen returns. That is early
        // enough because no loop pass runs in between.
        m_listener = Listen(
            [this](const TSocketNotice& event) {
                m_log.push_back({ event.socket, event.kind, event.error });
                if (event.socket == m_listener && event.kind == TSocketEventKind::Accept) {
                    TSocketHandle accepted = kNoSocket;
                    TIpv4Endpoint peer;
                    // A failed accept is passed over without failing the test: the test that runs
                    // out of descriptors counts on this and checks the effect itself.
                    if (m_net.Accept(m_listener, accepted, &peer) == kSocketOk) {
                        m_accepted.push_back(accepted);
                        m_acceptedPeers.push_back(peer);
                    }
                }
            },
            port);
        return m_listener;
    }

    // Declaration order matters: the loop is built on the clock and the layer on the loop. Members
    // are destroyed in reverse, so the layer can still reach the loop when it goes.
    TManualClock m_clock;
    TEventLoop m_loop { m_clock };
    TSocketLayer m_net { m_loop };
    std::vector<TLogged> m_log;
    TSocketHandle m_listener = kNoSocket;
    // Filled in the order of acceptance. Entries are not removed when a link is closed, so the
    // size counts the accepts since the last clear and not the open links.
    std::vector<TSocketHandle> m_accepted;
    std::vector<TIpv4Endpoint> m_acceptedPeers;
};

// Server and client share one layer and one loop, so a single pass may serve both ends. The test
// follows one connection from Connect through an echo to the Close heard by the other end.
TEST_F(NetSocketLayerTest, EchoRoundTripThroughTheLoop)
{
    std::uint16_t port = 0;
    TSocketHandle listener = kNoSocket;
    std::vector<TSocketHandle> accepted;
    listener = Listen(
        [&](const TSocketNotice& event) {
            m_log.push_back({ event.socket, event.kind, event.error });
            if (event.kind == TSocketEventKind::Accept) {
                TSocketHandle link = kNoSocket;
                // A failing ASSERT inside a handler returns from the handler alone. The failure is
                // recorded, but the test body goes on and usually stops at its next PumpUntil.
                ASSERT_EQ(m_net.Accept(listener, link), kSocketOk);
                accepted.push_back(link);
            } else if (event.kind == TSocketEventKind::Read) {
                std::uint8_t buffer[256];
                const TSocketIo got = m_net.Recv(event.socket, buffer);
                ASSERT_EQ(got.error, kSocketOk);
                // Sends back exactly what was received. The request is 22 bytes long, so it fits
                // the buffer and can be sent whole; no Write event has to finish the job.
                const TSocketIo sent = m_net.Send(event.socket, std::span(buffer, got.count));
                EXPECT_EQ(sent.count, got.count);
            }
        },
        port);
    ASSERT_NE(port, 0);

    TSocketHandle client = kNoSocket;
    ASSERT_EQ(m_net.Open(TSocketType::Stream, client), kSocketOk);
    ASSERT_EQ(m_net.Select(client, kClientEvents, Recorder()), kSocketOk);
    ASSERT_EQ(m_net.SetKeepAlive(client, true), kSocketOk);
    // The connect does not block, so the expected answer is "would block" even on loopback. The
    // outcome arrives later as a Connect event.
    ASSERT_EQ(m_net.Connect(client, { kIpv4Loopback, port }), kWsaEWouldBlock);
    TIpv4Endpoint peer;
    ASSERT_EQ(m_net.PeerEndpoint(client, peer), kSocketOk); // the destination while under way
    EXPECT_EQ(peer, (TIpv4Endpoint { kIpv4Loopback, port }));

    // The client's Write and the server's accept may fall in different passes, so both are awaited
    // before anything uses accepted[0].
    ASSERT_TRUE(PumpUntil([&] { return Count(client, TSocketEventKind::Write) == 1 && accepted.size() == 1; }));
    // Compares the client's whole history: Connect must come before Write, each once, and nothing
    // else may have been reported.
    EXPECT_EQ(EventsOf(client),
        (std::vector<TLogged> { { client, TSocketEventKind::Connect, 0 }, { client, TSocketEventKind::Write, 0 } }));
    ASSERT_TRUE(PumpUntil([&] { return Count(accepted[0], TSocketEventKind::Write) == 1; }));
    TIpv4Endpoint clientLocal, acceptedPeer;
    ASSERT_EQ(m_net.LocalEndpoint(client, clientLocal), kSocketOk);
    ASSERT_EQ(m_net.PeerEndpoint(accepted[0], acceptedPeer), kSocketOk);
    // Both describe the same end of one connection: the client's own address is the accepted
    // link's peer.
    EXPECT_EQ(clientLocal, acceptedPeer);
    EXPECT_GT(m_net.SendBufferSize(client), 0);
    EXPECT_GT(m_net.ReceiveBufferSize(client), 0);

    const std::string text = "GET /WSID HTTP/1.1\r\n\r\n";
    const TSocketIo sent
        = m_net.Send(client, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_EQ(sent.error, kSocketOk);
    ASSERT_EQ(sent.count, text.size());
    std::string echoed;
    // This condition also does the receiving, and it adds up pieces in case the echo arrives in
    // several. Clearing the log marks the Read as handled, so the extra call PumpUntil makes at
    // the end does not receive again. It also drops the link's earlier entries, so the Close count
    // below starts from nothing.
    ASSERT_TRUE(PumpUntil([&] {
        if (Count(client, TSocketEventKind::Read) > 0) {
            std::uint8_t buffer[256];
            const TSocketIo got = m_net.Recv(client, buffer);
            echoed.append(reinterpret_cast<const char*>(buffer), got.count);
            m_log.clear();
        }
        return echoed.size() >= text.size();
    }));
    EXPECT_EQ(echoed, text);

    // The client leaves: the server's link hears Close with 0, and nothing after it.
    EXPECT_EQ(m_net.Close(client), kSocketOk);
    ASSERT_TRUE(PumpUntil([&] { return Count(accepted[0], TSocketEventKind::Close) == 1; }));
    // Passes that do not wait give a repeated or late event the chance to appear before the log is
    // checked.
    for (int i = 0; i < 3; ++i) m_loop.RunOnce(0);
    EXPECT_EQ(EventsOf(accepted[0]).back(), (TLogged { accepted[0], TSocketEventKind::Close, 0 }));
    EXPECT_EQ(Count(accepted[0], TSocketEventKind::Close), 1u);
}

// The raw peer sends nothing until the Write has been checked, so that Write cannot owe anything
// to incoming data.
TEST_F(NetSocketLayerTest, AnAcceptedLinkHearsItsFirstWriteInTheAcceptPassAndKnowsBothEnds)
{
    // On a listener of one address and on one of every address: the accepted link's ends are those the
    // kernel gives, and its first Write comes in the pass of the accept, once, before any data.
    struct TCase {
        std::uint32_t listenAddress;
    };
    for (const TCase& row : { TCase { kIpv4Loopback }, TCase { 0 } }) {
        SCOPED_TRACE(row.listenAddress);
        m_log.clear();
        TSocketHandle listener = kNoSocket;
        TSocketHandle link = kNoSocket;
        std::uint64_t acceptPass = 0;
        ASSERT_EQ(m_net.Open(TSocketType::Stream, listener), kSocketOk);
        // The handler holds this round's variables by reference, so listener and link must both be
        // closed before the round ends.
        ASSERT_EQ(m_net.Select(listener, kSocketEventsAll,
                      [&](const TSocketNotice& event) {
                          m_log.push_back({ event.socket, event.kind, event.error });
                          if (event.kind == TSocketEventKind::Accept && m_net.Accept(listener, link) == kSocketOk)
                              acceptPass = m_loop.PassCount();
                      }),
            kSocketOk);
        ASSERT_EQ(m_net.Bind(listener, { row.listenAddress, 0 }), kSocketOk);
        ASSERT_EQ(m_net.Listen(listener, 5), kSocketOk);
        TIpv4Endpoint listening;
        ASSERT_EQ(m_net.LocalEndpoint(listener, listening), kSocketOk);
        EXPECT_EQ(listening.address, row.listenAddress);

        const int peer = RawConnect(listening.port);
        ASSERT_TRUE(PumpUntil([&] { return link != kNoSocket; }));
        EXPECT_EQ(EventsOf(link), (std::vector<TLogged> { { link, TSocketEventKind::Write, 0 } }));
        // The handler noted the pass number during the accept. If the number is unchanged after
        // the Write was logged, both happened in one pass.
        EXPECT_EQ(m_loop.PassCount(), acceptPass) << "no further pass was needed for the Write";
        for (int i = 0; i < 3; ++i) m_loop.RunOnce(0);
        EXPECT_EQ(Count(link, TSocketEventKind::Write), 1u);

        sockaddr_in peerLocal {};
        socklen_t length = sizeof peerLocal;
        // The kernel's view from the peer's side is an independent witness for the link's remote
        // end; it is in network order and is converted before comparing.
        ASSERT_EQ(::getsockname(peer, reinterpret_cast<sockaddr*>(&peerLocal), &length), 0);
        TIpv4Endpoint local, remote;
        ASSERT_EQ(m_net.LocalEndpoint(link, local), kSocketOk);
        ASSERT_EQ(m_net.PeerEndpoint(link, remote), kSocketOk);
        EXPECT_EQ(local, (TIpv4Endpoint { kIpv4Loopback, listening.port }));
        EXPECT_EQ(remote, (TIpv4Endpoint { ntohl(peerLocal.sin_addr.s_addr), ntohs(peerLocal.sin_port) }));

        // Data and the peer's end still come in order after the posted Write.
        ASSERT_EQ(::send(peer, "hi", 2, 0), 2);
        ::close(peer);
        ASSERT_TRUE(PumpUntil([&] { return Count(link, TSocketEventKind::Read) == 1; }));
        std::uint8_t buffer[8];
        // The bytes must be taken before Close can be expected: the layer reports the end of a
        // link after its data has been read.
        EXPECT_EQ(m_net.Recv(link, buffer).count, 2u);
        ASSERT_TRUE(PumpUntil([&] { return Count(link, TSocketEventKind::Close) == 1; }));
        EXPECT_EQ(m_net.ShutdownAndClose(link), kSocketOk);
        EXPECT_EQ(m_net.Close(listener), kSocketOk);
        EXPECT_EQ(m_net.OpenCount(), 0u);
    }
}

TEST_F(NetSocketLayerTest, ALinkClosedBeforeItsPostedWriteHearsNothing)
{
    // The accept's owner may close the link in the same handler: the Write posted for it is dropped,
    // and a socket opened meanwhile on the same number hears nothing of it.
    std::uint16_t port = 0;
    TSocketHandle listener = kNoSocket;
    TSocketHandle reused = kNoSocket;
    listener = Listen(
        [&](const TSocketNotice& event) {
            m_log.push_back({ event.socket, event.kind, event.error });
            if (event.kind != TSocketEventKind::Accept) return;
            TSocketHandle link = kNoSocket;
            ASSERT_EQ(m_net.Accept(listener, link), kSocketOk);
            EXPECT_EQ(m_net.ShutdownAndClose(link), kSocketOk);
            // The link was given the lowest free descriptor when it was accepted, so once closed
            // its number is the lowest again and the new socket gets it. This sets up the
            // confusion the test looks for.
            ASSERT_EQ(m_net.Open(TSocketType::Stream, reused), kSocketOk);
            EXPECT_EQ(reused, link) << "the lowest free number comes back";
            ASSERT_EQ(m_net.Select(reused, kClientEvents, Recorder()), kSocketOk);
        },
        port);
    const int peer = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { return reused != kNoSocket; }));
    for (int i = 0; i < 3; ++i) m_loop.RunOnce(0);
    // The new socket is not connected and has no event of its own due. Anything logged here would
    // be the old link's Write delivered by number alone.
    EXPECT_TRUE(EventsOf(reused).empty());
    char byte = 0;
    // A blocking recv returns 0 for an orderly end and -1 after a reset, so this also shows how
    // the link was ended.
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0) << "the peer hears the end";
    ::close(peer);
}

TEST_F(NetSocketLayerTest, AnAnswerStillQueuedWhenTheLinkEndsReachesThePeerWholeThenTheEnd)
{
    // The server's usual last act: send the answer and end the link in the same pass, long before the
    // peer has read it. Everything the kernel took must still arrive, followed by an orderly end (not a
    // reset). Table: an answer that fits the kernel's buffers at once, and one far larger than them.
    for (const std::size_t size : { std::size_t { 1000 }, std::size_t { 600 * 1024 } }) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> answer = Pattern(size);
        std::size_t taken = 0;
        bool ended = false;
        std::uint16_t port = 0;
        TSocketHandle listener = kNoSocket;
        listener = Listen(
            [&](const TSocketNotice& event) {
                if (event.kind != TSocketEventKind::Accept) return;
                TSocketHandle link = kNoSocket;
                ASSERT_EQ(m_net.Accept(listener, link), kSocketOk);
                // The kernel may take less than the whole answer. What it took is the measure for
                // the check below, not the size asked for.
                taken = m_net.Send(link, answer).count;
                EXPECT_EQ(m_net.ShutdownAndClose(link), kSocketOk);
                ended = true;
            },
            port);
        const int peer = RawConnect(port);
        const timeval patience { 10, 0 }; // a lost end fails the test instead of hanging it
        ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
        // The peer reads nothing before this point, so the link is already closed while its bytes
        // still wait in the kernel.
        ASSERT_TRUE(PumpUntil([&] { return ended; }));
        ASSERT_GT(taken, 0u);
        std::vector<std::uint8_t> received;
        std::uint8_t buffer[64 * 1024];
        // No loop pass runs while the peer reads: delivering the remaining bytes and then the end
        // must not need the layer any more.
        for (;;) {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            // Both a reset and the ten second timeout return -1; the printed errno tells them
            // apart.
            ASSERT_GE(got, 0) << "an orderly end, not a reset: errno " << errno;
            if (got == 0) break;
            received.insert(received.end(), buffer, buffer + got);
        }
        EXPECT_EQ(received.size(), taken);
        EXPECT_TRUE(std::equal(received.begin(), received.end(), answer.begin()));
        ::close(peer);
        EXPECT_EQ(m_net.Close(listener), kSocketOk);
        EXPECT_EQ(m_net.OpenCount(), 0u);
    }
}

TEST_F(NetSocketLayerTest, BytesInTwoPlacesLeaveTogetherAndAPartialSendCountsAcrossBoth)
{
    // An answer's head lies in one buffer and its body in another: sent as one call they reach the peer
    // in one piece (two sends would let the second wait for the peer's acknowledgement of the first).
    // A body far larger than the kernel's buffers is taken in parts whose counts run across both pieces.
    for (const std::size_t size : { std::size_t { 2000 }, std::size_t { 600 * 1024 } }) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> head = Pattern(300);
        const std::vector<std::uint8_t> body = Pattern(size);
        std::uint16_t port = 0;
        AcceptingListener(port);
        const int peer = RawConnect(port);
        const timeval patience { 10, 0 };
        ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
        ASSERT_TRUE(PumpUntil([&] { return !m_accepted.empty(); }));
        const TSocketHandle link = m_accepted.back();
        std::size_t offset = 0;
        std::vector<std::uint8_t> received;
        std::vector<std::uint8_t> buffer(1024 * 1024);
        bool first = true;
        while (received.size() < head.size() + body.size()) {
            if (offset < head.size() + body.size()) {
                // One offset runs across both pieces. At 100 the first span is the last 200 bytes
                // of the head and the second the whole body; at 500 the first is empty and the
                // second starts at body byte 200. The min keeps subspan inside the head, since an
                // offset beyond the end is undefined behaviour.
                const std::span<const std::uint8_t> a = std::span(head).subspan(std::min(offset, head.size()));
                const std::span<const std::uint8_t> b
                    = std::span(body).subspan(offset > head.size() ? offset - head.size() : 0);
                const TSocketIo sent = m_net.Send(link, a, b);
                // With the kernel's buffers full the send may take nothing and say "would block".
                // That is no failure here, as the recv below makes room for the next round.
                ASSERT_TRUE(sent.error == kSocketOk || sent.error == kWsaEWouldBlock) << sent.error;
                offset += sent.count;
            }
            const ssize_t got = ::recv(peer, buffer.data(), buffer.size(), 0);
            ASSERT_GT(got, 0) << errno;
            // Only the small case can promise one piece: 300 + 2000 = 2300 bytes must come out of
            // the first recv. The large case is expected in parts.
            if (first && size < 4096) {
                EXPECT_EQ(static_cast<std::size_t>(got), head.size() + body.size());
            }
            first = false;
            received.insert(received.end(), buffer.begin(), buffer.begin() + got);
        }
        std::vector<std::uint8_t> expected = head;
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(received, expected);
        ::close(peer);
        EXPECT_EQ(m_net.Close(link), kSocketOk);
        EXPECT_EQ(m_net.Close(m_listener), kSocketOk);
        // The next round waits for a non-empty list and would otherwise pick up this round's
        // closed link.
        m_accepted.clear();
    }
}

TEST_F(NetSocketLayerTest, RefusedConnectIsAConnectEventWith10061)
{
    // A port bound without a listener answers every connection with a reset.
    TSocketHandle holder = kNoSocket;
    ASSERT_EQ(m_net.Open(TSocketType::Stream, holder), kSocketOk);
    ASSERT_EQ(m_net.Bind(holder, { kIpv4Loopback, 0 }), kSocketOk);
    TIpv4Endpoint closedPort;
    ASSERT_EQ(m_net.LocalEndpoint(holder, closedPort), kSocketOk);

    // The holder stays open to the end, so no other program can take the port and start answering
    // on it.
    TSocketHandle client = kNoSocket;
    ASSERT_EQ(m_net.Open(TSocketType::Stream, client), kSocketOk);
    ASSERT_EQ(m_net.Select(client, kClientEvents, Recorder()), kSocketOk);
    ASSERT_EQ(m_net.Connect(client, closedPort), kWsaEWouldBlock);
    ASSERT_TRUE(PumpUntil([&] { return !m_log.empty(); }));
    for (int i = 0; i < 3; ++i) m_loop.RunOnce(0);
    // Compares the complete log: a refused connect gives one Connect event with the error, and no
    // Write or Close follows.
    EXPECT_EQ(m_log, (std::vector<TLogged> { { client, TSocketEventKind::Connect, kWsaEConnRefused } }));
}

TEST_F(NetSocketLayerTest, BindingAPortInUseAnswers10048)
{
    for (const TSocketType type : { TSocketType::Stream, TSocketType::Datagram }) {
        TSocketHandle first = kNoSocket, second = kNoSocket;
        ASSERT_EQ(m_net.Open(type, first), kSocketOk);
        ASSERT_EQ(m_net.Bind(first, { kIpv4Loopback, 0 }), kSocketOk);
        // On Linux, stream sockets with address reuse set may share a port until one of them
        // listens, so the first has to listen for the port to count as taken. For datagrams the
        // Bind alone must be enough.
        if (type == TSocketType::Stream) {
            ASSERT_EQ(m_net.Listen(first, 5), kSocketOk);
        }
        TIpv4Endpoint taken;
        ASSERT_EQ(m_net.LocalEndpoint(first, taken), kSocketOk);
        ASSERT_EQ(m_net.Open(type, second), kSocketOk);
        EXPECT_EQ(m_net.Bind(second, taken), kWsaEAddrInUse);
        const std::string advice = DescribeBindFailure(taken, kWsaEAddrInUse);
        EXPECT_NE(advice.find("127.0.0.1:" + std::to_string(taken.port)), std::string::npos) << advice;
        EXPECT_NE(advice.find("another program"), std::string::npos) << advice;
        EXPECT_EQ(m_net.Close(second), kSocketOk);
        EXPECT_EQ(m_net.Close(first), kSocketOk);
    }
    EXPECT_EQ(m_net.OpenCount(), 0u);
}

// Each row lists fragments that must appear somewhere in the text, so the wording between them may
// change freely.
TEST(NetBindFailure, NamesThePortTheLinuxReasonTheWindowsNumberAndTheRemedy)
{
    struct TCase {
        TIpv4Endpoint local;
        TSocketError error;
        std::vector<std::string> says;
    };
    const TCase cases[] = {
        { { 0, 80 }, kWsaEAcces,
            { "0.0.0.0:80", "Permission denied", "(socket error 10013)", "run DorvanTool as root",
                "setcap cap_net_bind_service=+ep DorvanTool" } },
        { { kIpv4Loopback, 8080 }, kWsaEAddrInUse,
            { "127.0.0.1:8080", "Address already in use", "(socket error 10048)",
                "another program already uses this port (8080)", "stop that program, or change the port" } },
        { { 0x0A000001, 8080 }, kWsaEAddrNotAvail, { "10.0.0.1:8080", "Cannot assign requested address", "10049" } },
        { { 0, 0 }, kWsaEInval, { ":0", "(socket error 10022)", "no port" } },
    };
    for (const TCase& c : cases) {
        const std::string text = DescribeBindFailure(c.local, c.error);
        for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
}

TEST_F(NetSocketLayerTest, AListenerOutOfDescriptorsPausesAndResumesWhenASocketCloses)
{
    std::uint16_t port = 0;
    const TSocketHandle listener = AcceptingListener(port);
    const int first = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { return m_accepted.size() == 1; }));
    // These two connects succeed without an accept because the kernel queues them in the backlog.
    // They are the connections the paused listener has waiting.
    const int second = RawConnect(port);
    const int third = RawConnect(port);

    // No descriptor left: the accept fails and the listener pauses; the loop then runs nothing.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Opening a file shows the lowest free descriptor number. With the limit set to that number no
    // new descriptor fits: if the probe gives 12, the limit 12 allows 0 to 11, and those are all
    // in use.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The first eleven passes may do work while the listener fails and pauses. After that any pass
    // that runs something counts as busy; a listener still being watched would be ready each time,
    // because its queue is not empty.
    int busy = 0;
    for (int pass = 0; pass < 100; ++pass)
        if (m_loop.RunOnce(0) > 0 && pass > 10) ++busy;
    // The limit belongs to the whole process, so it is restored before the checks. The accepts
    // that follow need the room as well.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(busy, 0);
    EXPECT_TRUE(m_net.IsAcceptPaused(listener));
    EXPECT_EQ(m_accepted.size(), 1u);

    // A socket of the layer closes: the listener takes the waiting connections.
    EXPECT_EQ(m_net.Close(m_accepted[0]), kSocketOk);
    // No pass has run since the Close, so the pause must be lifted within that call.
    EXPECT_FALSE(m_net.IsAcceptPaused(listener));
    // The closed link keeps its entry in m_accepted, so 3 means that one plus the two that were
    // waiting.
    ASSERT_TRUE(PumpUntil([&] { return m_accepted.size() == 3; }));
    ::close(first);
    ::close(second);
    ::close(third);
}

TEST_F(NetSocketLayerTest, ARestartedServerTakesItsPortBackAtOnce)
{
    // A link closed by the server leaves the port in TIME_WAIT; the listener must bind it again.
    std::uint16_t port = 0;
    const TSocketHandle listener = AcceptingListener(port);
    const int peer = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { return m_accepted.size() == 1; }));
    // The end that closes first is the one left in TIME_WAIT, so the link must be closed before
    // the raw peer is. The other way round, the port would not be put to the test.
    EXPECT_EQ(m_net.Close(m_accepted[0]), kSocketOk);
    EXPECT_EQ(m_net.Close(listener), kSocketOk);
    ::close(peer);
    TSocketHandle again = kNoSocket;
    ASSERT_EQ(m_net.Open(TSocketType::Stream, again), kSocketOk);
    EXPECT_EQ(m_net.Bind(again, { kIpv4Loopback, port }), kSocketOk);
    EXPECT_EQ(m_net.Listen(again, 5), kSocketOk);
}

TEST_F(NetSocketLayerTest, UnroutableDestinationsAreRefusedBeforeAnyTry)
{
    struct TCase {
        TIpv4Endpoint remote;
        TSocketError expected;
    };
    // A missing address and a missing port are each enough for a refusal; the last row shows that
    // an ordinary loopback destination passes.
    const TCase cases[] = {
        { { 0, 80 }, kWsaEAddrNotAvail },
        { { 0, 0 }, kWsaEAddrNotAvail },
        { { kIpv4Loopback, 0 }, kWsaEAddrNotAvail },
        { { kIpv4Loopback, 80 }, kSocketOk },
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CheckDestination(c.remote), c.expected) << Ipv4Text(c.remote.address);
    }

    // 0.0.0.0 would reach this machine on Linux: the layer refuses it at once, with no event.
    std::uint16_t port = 0;
    // A listener really waits on this port, so a connect that was let through would turn up in
    // m_accepted.
    AcceptingListener(port);
    for (const TSocketType type : { TSocketType::Stream, TSocketType::Datagram }) {
        TSocketHandle client = kNoSocket;
        ASSERT_EQ(m_net.Open(type, client), kSocketOk);
        ASSERT_EQ(m_net.Select(client, kClientEvents, Recorder()), kSocketOk);
        EXPECT_EQ(m_net.Connect(client, { 0, port }), kWsaEAddrNotAvail);
        const std::uint8_t byte = 1;
        // An unconnected stream socket is refused for having no connection, before its destination
        // matters. A datagram socket may send to any address, so there the destination is what
        // gets refused.
        EXPECT_EQ(m_net.SendTo(client, std::span(&byte, 1), { 0, port }).error,
            type == TSocketType::Stream ? kWsaENotConn : kWsaEAddrNotAvail);
    }
    for (int i = 0; i < 3; ++i) m_loop.RunOnce(0);
    EXPECT_TRUE(m_accepted.empty());
}

TEST_F(NetSocketLayerTest, HandlesItDidNotOpenAreNotSockets)
{
    // Descriptor 0 and any other foreign number: refused, never touched.
    for (const TSocketHandle foreign : { 0, 1, 2, 4711 }) {
        TSocketHandle accepted = kNoSocket;
        TIpv4Endpoint endpoint;
        std::uint8_t buffer[4] = {};
        EXPECT_EQ(m_net.Select(foreign, kClientEvents, Recorder()), kWsaENotSock);
        EXPECT_EQ(m_net.Bind(foreign, { kIpv4Loopback, 0 }), kWsaENotSock);
        EXPECT_EQ(m_net.Listen(foreign, 5), kWsaENotSock);
        EXPECT_EQ(m_net.Accept(foreign, accepted), kWsaENotSock);
        EXPECT_EQ(m_net.Connect(foreign, { kIpv4Loopback, 80 }), kWsaENotSock);
        EXPECT_EQ(m_net.Send(foreign, buffer).error, kWsaENotSock);
        EXPECT_EQ(m_net.Recv(foreign, buffer).error, kWsaENotSock);
        EXPECT_EQ(m_net.Shutdown(foreign, TShutdownHow::Both), kWsaENotSock);
        EXPECT_EQ(m_net.Close(foreign), kWsaENotSock);
        EXPECT_EQ(m_net.PeerEndpoint(foreign, endpoint), kWsaENotSock);
        // The size query has no room for an error code; a foreign handle gives 0.
        EXPECT_EQ(m_net.SendBufferSize(foreign), 0);
    }
    // Descriptor 0 must still be open, which shows that the Close above did not reach the kernel.
    EXPECT_NE(::fcntl(0, F_GETFD), -1);
}

TEST_F(NetSocketLayerTest, ReadIsNotRepeatedUntilTheOwnerReceives)
{
    std::uint16_t port = 0;
    AcceptingListener(port);
    const int peer = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { return m_accepted.size() == 1; }));
    const TSocketHandle link = m_accepted[0];
    ASSERT_EQ(::send(peer, "0123456789", 10, 0), 10);
    ASSERT_TRUE(PumpUntil([&] { return Count(link, TSocketEventKind::Read) == 1; }));
    // The ten bytes stay unread, so poll would report the socket ready in each of these passes;
    // the layer must still hold back a second Read.
    for (int i = 0; i < 5; ++i) m_loop.RunOnce(0);
    EXPECT_EQ(Count(link, TSocketEventKind::Read), 1u);

    std::uint8_t buffer[4];
    // Takes 4 of the 10 bytes. The Recv re-arms the event, and the 6 bytes left must bring a
    // second Read although the peer sends nothing more.
    const TSocketIo got = m_net.Recv(link, buffer);
    EXPECT_EQ(got.count, 4u);
    ASSERT_TRUE(PumpUntil([&] { return Count(link, TSocketEventKind::Read) == 2; }));
    ::close(peer);
}

TEST_F(NetSocketLayerTest, EveryByteSentBeforeThePeerClosedIsReadBeforeClose)
{
    // A python3 peer sends 300000 bytes and closes at once; this side reads 1000 bytes per Read.
    std::uint16_t port = 0;
    TSocketHandle listener = kNoSocket;
    TSocketHandle link = kNoSocket;
    std::vector<std::uint8_t> received;
    std::size_t receivedAtClose = 0;
    int eventsAfterClose = 0;
    bool closed = false;
    listener = Listen(
        [&](const TSocketNotice& event) {
            // The flag is set inside the Close case, so Close itself is not counted but any event
            // after it is.
            if (closed) ++eventsAfterClose;
            switch (event.kind) {
            case TSocketEventKind::Accept:
                ASSERT_EQ(m_net.Accept(listener, link), kSocketOk);
                return;
            case TSocketEventKind::Read: {
                // One Recv of at most 1000 bytes per Read means at least 300 Reads for the 300000
                // bytes. The peer's end therefore arrives while much is still unread, and Close
                // has to wait for the rest.
                std::uint8_t buffer[1000];
                const TSocketIo got = m_net.Recv(event.socket, buffer);
                received.insert(received.end(), buffer, buffer + got.count);
                return;
            }
            case TSocketEventKind::Close:
                EXPECT_EQ(event.error, kSocketOk);
                receivedAtClose = received.size();
                closed = true;
                return;
            case TSocketEventKind::Write:
            case TSocketEventKind::Oob:
            case TSocketEventKind::Connect:
                return;
            }
        },
        port);
    // Produces the same bytes as Pattern, so the two formulas must change together. With -c,
    // Python puts "-c" in sys.argv[0], which makes the port sys.argv[1].
    const std::string script = "import socket, sys\n"
                               "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                               "s.sendall(bytes((i * 7 + 3) % 251 for i in range(300000)))\n"
                               "s.close()\n";
    TChild peer({ "/usr/bin/python3", "-c", script, std::to_string(port) });
    // The small reads need many more passes than the default of 300 allows.
    ASSERT_TRUE(PumpUntil([&] { return closed; }, 5000));
    EXPECT_EQ(peer.Wait(), 0);
    for (int i = 0; i < 3; ++i) m_loop.RunOnce(0);
    EXPECT_EQ(receivedAtClose, 300000u);
    // EXPECT_TRUE on the comparison keeps a failure from printing both buffers.
    EXPECT_TRUE(received == Pattern(300000));
    EXPECT_EQ(eventsAfterClose, 0);
    TIpv4Endpoint local;
    EXPECT_EQ(m_net.LocalEndpoint(link, local), kSocketOk); // closing stays the owner's decision
}

TEST_F(NetSocketLayerTest, AResetIsACloseWith10054)
{
    std::uint16_t port = 0;
    AcceptingListener(port);
    const int peer = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { return m_accepted.size() == 1; }));
    // Lingering switched on with a time of 0 makes close drop the connection with a reset instead
    // of an orderly end.
    const linger abort { 1, 0 };
    ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    ::close(peer);
    const TSocketHandle link = m_accepted[0];
    ASSERT_TRUE(PumpUntil([&] { return Count(link, TSocketEventKind::Close) == 1; }));
    EXPECT_EQ(EventsOf(link).back(), (TLogged { link, TSocketEventKind::Close, kWsaEConnReset }));
}

TEST_F(NetSocketLayerTest, LargeSendsGoOutInPartsAndWriteEventsResumeThem)
{
    // 4 MiB is far more than the buffers between the two sockets hold, so the sender has to stop
    // and be resumed.
    constexpr std::size_t kTotal = 4 * 1024 * 1024;
    const std::vector<std::uint8_t> data = Pattern(kTotal);
    std::uint16_t port = 0;
    TSocketHandle listener = kNoSocket;
    std::vector<std::uint8_t> received;
    listener = Listen(
        [&](const TSocketNotice& event) {
            if (event.kind == TSocketEventKind::Accept) {
                TSocketHandle link = kNoSocket;
                ASSERT_EQ(m_net.Accept(listener, link), kSocketOk);
            } else if (event.kind == TSocketEventKind::Read) {
                // Takes up to 64 KiB per Read, so the whole needs at least 64 Reads; this side
                // empties the connection and so brings about the sender's next Write.
                std::vector<std::uint8_t> buffer(64 * 1024);
                const TSocketIo got = m_net.Recv(event.socket, buffer);
                received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<long>(got.count));
            }
        },
        port);

    TSocketHandle client = kNoSocket;
    std::size_t offset = 0;
    int writeEvents = 0;
    int shortSends = 0;
    ASSERT_EQ(m_net.Open(TSocketType::Stream, client), kSocketOk);
    // A small send buffer against chunks of 256 KiB makes short sends certain to occur early
    // instead of leaving it to the system's default size.
    ASSERT_EQ(m_net.SetSendBufferSize(client, 64 * 1024), kSocketOk);
    ASSERT_EQ(m_net.Select(client, kClientEvents,
                  [&](const TSocketNotice& event) {
                      if (event.kind != TSocketEventKind::Write) return;
                      ++writeEvents;
                      // Send until the socket takes no more; the next Write says when to go on.
                      while (offset < kTotal) {
                          const std::size_t chunk = std::min<std::size_t>(256 * 1024, kTotal - offset);
                          const TSocketIo sent = m_net.Send(client, std::span(data).subspan(offset, chunk));
                          // Counted before the error is looked at, because the bytes of a partial
                          // send are already on their way and must not be sent twice.
                          offset += sent.count;
                          // Stopping is right in both cases: after a short or refused send the
                          // layer owes a Write, and trying on would only spin. With everything
                          // sent, the loop ends by its own condition.
                          if (sent.error == kWsaEWouldBlock || sent.count < chunk) {
                              ++shortSends;
                              break;
                          }
                          ASSERT_EQ(sent.error, kSocketOk);
                      }
                  }),
        kSocketOk);
    ASSERT_EQ(m_net.Connect(client, { kIpv4Loopback, port }), kWsaEWouldBlock);
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= kTotal; }, 20000));
    EXPECT_TRUE(received == data);
    // These two show that the transfer really was interrupted and resumed; without them the test
    // would pass even if the kernel had taken all the data at once.
    EXPECT_GT(shortSends, 0);
    EXPECT_GT(writeEvents, 1);
}

TEST_F(NetSocketLayerTest, AHandlerMayCloseSocketsWhoseEventsAreAlreadyNoted)
{
    std::uint16_t port = 0;
    AcceptingListener(port);
    const int first = RawConnect(port);
    const int second = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { return m_accepted.size() == 2; }));
    // Replaces the handler the links took over from the listener. Write is not selected, so the
    // log can hold nothing but Read and Close.
    for (const TSocketHandle link : m_accepted)
        ASSERT_EQ(m_net.Select(link, TSocketEventKind::Read | TSocketEventKind::Close,
                      [&](const TSocketNotice& event) {
                          m_log.push_back({ event.socket, event.kind, event.error });
                          if (event.kind != TSocketEventKind::Read) return;
                          // The handler closes the very socket it is being called for and goes on
                          // using its captures afterwards, so the layer must keep the running
                          // handler alive until it returns.
                          for (const TSocketHandle each : m_accepted) (void)m_net.Close(each); // its own and the other
                          (void)m_net.Close(m_listener);
                      }),
            kSocketOk);
    m_log.clear();
    ASSERT_EQ(::send(first, "a", 1, 0), 1);
    ASSERT_EQ(::send(second, "b", 1, 0), 1);
    // Both links readable before the pass, so both are noted ready in the same poll.
    pollfd fds[2] = { { m_accepted[0], POLLIN, 0 }, { m_accepted[1], POLLIN, 0 } };
    // poll returns how many descriptors are ready, so the loop repeats until both are. A handle
    // can be given to poll directly because it is the descriptor number.
    for (int tries = 0; tries < 50 && ::poll(fds, 2, 100) < 2; ++tries) { }
    ASSERT_TRUE(fds[0].revents != 0 && fds[1].revents != 0);
    m_loop.RunOnce(0);
    for (int i = 0; i < 3; ++i) m_loop.RunOnce(0);
    // Whichever link is served first closes the other, whose Read was already noted and must be
    // dropped. Either order leaves one entry.
    EXPECT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_net.OpenCount(), 0u);
    ::close(first);
    ::close(second);
}

TEST_F(NetSocketLayerTest, AnAcceptedLinkOutlivesTheListenerClosedInItsAcceptEvent)
{
    // A server of one connection closes its listener as it accepts and carries on with the link,
    // whose events reach the same handler.
    std::uint16_t port = 0;
    TSocketHandle listener = kNoSocket;
    TSocketHandle link = kNoSocket;
    std::string received;
    listener = Listen(
        [&](const TSocketNotice& event) {
            m_log.push_back({ event.socket, event.kind, event.error });
            if (event.kind == TSocketEventKind::Accept) {
                ASSERT_EQ(m_net.Accept(listener, link), kSocketOk);
                (void)m_net.Shutdown(listener, TShutdownHow::Both);
                // The listener goes while its own Accept event is being handled. The link shares
                // that handler, so closing the listener must not take the handler away from it.
                EXPECT_EQ(m_net.Close(listener), kSocketOk);
            } else if (event.kind == TSocketEventKind::Read) {
                char buffer[16];
                const TSocketIo got = m_net.Recv(event.socket, std::span(reinterpret_cast<std::uint8_t*>(buffer), 16));
                received.append(buffer, got.count);
            }
        },
        port);
    const int peer = RawConnect(port);
    ASSERT_TRUE(PumpUntil([&] { return link != kNoSocket; }));
    ASSERT_EQ(::send(peer, "QOP", 3, 0), 3);
    ASSERT_TRUE(PumpUntil([&] { return received == "QOP"; }));
    // Only the link is left; the listener closed in the handler no longer counts.
    EXPECT_EQ(m_net.OpenCount(), 1u);
    // The link's first Write must survive the closing of the listener that accepted it.
    EXPECT_EQ(EventsOf(link).front(), (TLogged { link, TSocketEventKind::Write, 0 }));

    // A second caller finds no listener.
    TSocketHandle late = kNoSocket;
    ASSERT_EQ(m_net.Open(TSocketType::Stream, late), kSocketOk);
    ASSERT_EQ(m_net.Select(late, kClientEvents, Recorder()), kSocketOk);
    ASSERT_EQ(m_net.Connect(late, { kIpv4Loopback, port }), kWsaEWouldBlock);
    ASSERT_TRUE(PumpUntil([&] { return Count(late, TSocketEventKind::Connect) == 1; }));
    EXPECT_EQ(EventsOf(late).back(), (TLogged { late, TSocketEventKind::Connect, kWsaEConnRefused }));
    ::close(peer);
}

TEST_F(NetSocketLayerTest, DatagramsCarryTheirSender)
{
    TSocketHandle a = kNoSocket, b = kNoSocket;
    TIpv4Endpoint aLocal, bLocal;
    for (TSocketHandle* socket : { &a, &b }) {
        ASSERT_EQ(m_net.Open(TSocketType::Datagram, *socket), kSocketOk);
        ASSERT_EQ(m_net.Bind(*socket, { kIpv4Loopback, 0 }), kSocketOk);
        ASSERT_EQ(m_net.Select(*socket, kClientEvents, Recorder()), kSocketOk);
    }
    ASSERT_EQ(m_net.LocalEndpoint(a, aLocal), kSocketOk);
    ASSERT_EQ(m_net.LocalEndpoint(b, bLocal), kSocketOk);
    // A datagram socket needs no connection and reports that it can send once it is selected.
    ASSERT_TRUE(
        PumpUntil([&] { return Count(a, TSocketEventKind::Write) == 1 && Count(b, TSocketEventKind::Write) == 1; }));

    const std::uint8_t query[] = { 0x12, 0x34, 0x01, 0x00 };
    ASSERT_EQ(m_net.SendTo(a, query, bLocal).count, sizeof query);
    ASSERT_TRUE(PumpUntil([&] { return Count(b, TSocketEventKind::Read) == 1; }));
    std::uint8_t buffer[64];
    TIpv4Endpoint from;
    const TSocketIo got = m_net.RecvFrom(b, buffer, from);
    ASSERT_EQ(got.count, sizeof query);
    EXPECT_EQ(
        std::vector<std::uint8_t>(buffer, buffer + got.count), std::vector<std::uint8_t>(query, query + sizeof query));
    // The sender's address comes from the datagram itself and must match the port the kernel gave
    // the first socket.
    EXPECT_EQ(from, aLocal);

    // A connected datagram socket sends with Send and knows its peer.
    ASSERT_EQ(m_net.Connect(b, aLocal), kSocketOk);
    TIpv4Endpoint peer;
    ASSERT_EQ(m_net.PeerEndpoint(b, peer), kSocketOk);
    EXPECT_EQ(peer, aLocal);
    // The Connect above answered at once, since for datagrams it merely fixes the peer and
    // exchanges nothing. Send can then do without an address.
    ASSERT_EQ(m_net.Send(b, query).count, sizeof query);
    // The first socket has had no Read so far, so the log needs no clearing for this count.
    ASSERT_TRUE(PumpUntil([&] { return Count(a, TSocketEventKind::Read) == 1; }));
    EXPECT_EQ(m_net.SetMulticastLoop(a, false), kSocketOk);
    EXPECT_EQ(m_net.SetMulticastTtl(a, 64), kSocketOk);
}

// Builds its own clock, loop and layer instead of using the fixture, because the layer has to be
// destroyed while the loop lives on.
TEST(NetSocketLayerLifetime, TheLayerClosesWhatItStillOwns)
{
    TManualClock clock;
    TEventLoop loop { clock };
    // Declared outside the block so that the number is still known once the layer is gone.
    TSocketHandle socket = kNoSocket;
    {
        TSocketLayer net { loop };
        ASSERT_EQ(net.Open(TSocketType::Stream, socket), kSocketOk);
        ASSERT_EQ(net.Select(socket, kClientEvents, [](const TSocketNotice&) {}), kSocketOk);
    }
    errno = 0;
    // fcntl fails with EBADF on a number that is not open. Nothing may open a descriptor between
    // the end of the block and this line, or the number could be in use again.
    EXPECT_EQ(::fcntl(socket, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    loop.RunOnce(0); // its watch went with it
}

} // namespace
