// The socket transport under load and faults, with real peers on 127.0.0.1: a handler that holds its
// reads back, a server that runs out of descriptors, a conversation the server ends, and what a server
// tells about its listener.

#include "ipnet/TcpipFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

namespace {

using TransportLoad = TTcpipTest;

// The echo server's accepted links, or the first one once it exists.
TCvTCPWin* FirstAccepted(const std::vector<TCvTCPWin*>& links) { return links.empty() ? nullptr : links.front(); }

TEST_F(TransportLoad, AHeldChannelReadsNothingAndThePeerSlowsDownUntilTheReleaseDeliversWhatWaited)
{
    TEchoSocket::s_echo = false;
    TNodConnexionTCP* server = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    const std::uint16_t port = ListenPort(server);
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(peer.Send("one"));
    ASSERT_TRUE(Until([&] { return TEchoSocket::s_logs.size() == 1 && TEchoSocket::s_logs[0]->received == "one"; }));
    TCvTCPWin* link = FirstAccepted(Links(TCnxKind::Accepted));
    ASSERT_NE(link, nullptr);

    link->HoldReceive(true);
    // The peer writes until the kernel's buffers on both sides are full: it is made to wait.
    const std::string chunk(65536, 'x');
    std::size_t sent = 0;
    bool blocked = false;
    for (int i = 0; i < 1024 && !blocked; ++i) {
        for (int pass = 0; pass < 2; ++pass) Step(0);
        const ssize_t n = ::send(peer.Fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n < 0) {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
            blocked = true;
        } else {
            sent += static_cast<std::size_t>(n);
        }
    }
    EXPECT_TRUE(blocked) << "the peer could write " << sent << " bytes while the server held its reads";
    for (int i = 0; i < 20; ++i) Step(1);
    EXPECT_EQ(TEchoSocket::s_logs[0]->received, "one") << "nothing was read while held";

    link->HoldReceive(false);
    EXPECT_EQ(TEchoSocket::s_logs[0]->received, "one") << "the release reads from the loop, not inside the call";
    ASSERT_TRUE(Until([&] { return TEchoSocket::s_logs[0]->received.size() == 3 + sent; }, 4000));
    EXPECT_EQ(TEchoSocket::s_logs[0]->received.substr(0, 3), "one");

    // Held again, the end of the peer waits too; the release brings the bytes before the end.
    link->HoldReceive(true);
    ASSERT_TRUE(peer.Send("last"));
    peer.ShutdownSend();
    for (int i = 0; i < 20; ++i) Step(1);
    EXPECT_FALSE(TEchoSocket::s_logs[0]->closed);
    link->HoldReceive(false);
    ASSERT_TRUE(Until([&] { return TEchoSocket::s_logs[0]->closed; }));
    EXPECT_EQ(TEchoSocket::s_logs[0]->received.substr(3 + sent), "last");
    EXPECT_EQ(TEchoSocket::s_logs[0]->reason, TStatus::End);
}

TEST_F(TransportLoad, ALinkWhoseConversationEndedClosesWithinTheLoopWithoutASchedulerTick)
{
    TEchoSocket::s_closeAfterEcho = true;
    TNodConnexionTCP* server = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    const std::uint16_t port = ListenPort(server);
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(peer.Send("bye"));

    // Only the loop runs: no scheduler tick could close the link.
    std::string echoed;
    int answeredInPass = -1;
    int closedInPass = -1;
    for (int pass = 0; pass < 400 && !peer.PeerClosed(); ++pass) {
        (void)loop.RunOnce(5);
        echoed += peer.Drain();
        if (answeredInPass < 0 && !echoed.empty()) answeredInPass = pass;
        if (peer.PeerClosed()) closedInPass = pass;
    }
    EXPECT_EQ(echoed, "bye");
    EXPECT_TRUE(peer.PeerClosed()) << "the server closed the link as soon as its answer was sent";
    // In the very pass that sent the answer: a pass later, a client that closes on the answer would
    // have its own end read first (a wake-up, a read and a change of the poll per connection).
    EXPECT_EQ(closedInPass, answeredInPass);
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty());
}

// Lowers the soft descriptor limit of this process for the test's span and puts it back after.
class TDescriptorLimit {
public:
    explicit TDescriptorLimit(rlim_t soft)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~TDescriptorLimit() { (void)::setrlimit(RLIMIT_NOFILE, &m_saved); }
    TDescriptorLimit(const TDescriptorLimit&) = delete;
    TDescriptorLimit& operator=(const TDescriptorLimit&) = delete;

private:
    rlimit m_saved {};
};

// The lowest descriptor number free now.
int LowestFreeDescriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

TEST_F(TransportLoad, RunningOutOfDescriptorsPausesTheListenerAndItServesAgainWhenClientsLeave)
{
    constexpr int kClients = 8;
    TNodConnexionTCP* server = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    const std::uint16_t port = ListenPort(server);
    // The clients connect first (the kernel completes them in the listen queue), then the process may
    // open only three more descriptors.
    std::vector<std::unique_ptr<TRawPeer>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TRawPeer>());
        ASSERT_TRUE(clients.back()->Connect(port));
    }
    TDescriptorLimit limit(static_cast<rlim_t>(LowestFreeDescriptor() + 3));

    // The loop alone, on a clock that does not move: a listener that kept failing its accepts would run
    // its handler on every pass.
    int busyPasses = 0;
    for (int pass = 0; pass < 200; ++pass) {
        const int ran = loop.RunOnce(0);
        if (pass >= 100 && ran > 0) ++busyPasses;
    }
    EXPECT_EQ(busyPasses, 0) << "the loop keeps running handlers with no descriptor left";
    const std::size_t acceptedWhileShort = TEchoSocket::s_logs.size();
    EXPECT_GE(acceptedWhileShort, 1u);
    EXPECT_LT(acceptedWhileShort, static_cast<std::size_t>(kClients));

    // Clients leave one by one; each freed descriptor lets the next waiting client in, and every one of
    // them is answered.
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(clients[i]->Send("ping " + std::to_string(i)));
        std::string echoed;
        ASSERT_TRUE(Until([&] { return (echoed += clients[i]->Drain()) == "ping " + std::to_string(i); })) << i;
        clients[i]->Close();
    }
    ASSERT_TRUE(Until([&] { return TEchoSocket::s_logs.size() == kClients && Links(TCnxKind::Accepted).empty(); }));
}

TEST_F(TransportLoad, TheNetworkTellsWhichPortsAServerReallyListensOn)
{
    TRawPeer squatter;
    ASSERT_TRUE(squatter.Listen());
    const std::uint16_t taken = squatter.Port();
    testing::internal::CaptureStderr();
    TNodConnexionTCP* server = EchoServer();
    TNodConnexionTCP* blocked = AddConnexion("HTTP", kEchoProtocol, TCnxKind::MultiServer, taken, 0, "127.0.0.1", true);
    blocked->SetStatus(TRunState::Start);
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::uint16_t port = ListenPort(server);

    EXPECT_TRUE(Links(TCnxKind::MultiServer)[0]->IsListening());
    EXPECT_TRUE(net->IsListeningOn(port));
    EXPECT_FALSE(net->IsListeningOn(taken)) << said;
    EXPECT_NE(said.find("Dorvan-Tool: "), std::string::npos) << said;
    EXPECT_NE(said.find("Address already in use (socket error 10048)"), std::string::npos) << said;
}

} // namespace
