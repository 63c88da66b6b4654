// The operating control's TCP network against real peers on loopback (python3 programs): connect, refusal,
// listening with a port chosen by the system, accepted links, the mono-server that stops listening, sends
// larger than the socket takes at once, a peer that ends after its data, and a stranger that floods.

#include "opcontrol/NetTCP.h"

#include "platform/loop/LoopClock.h"
#include "support/PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

// A port nothing listens on: one the system just gave and took back.
std::uint16_t FreePort()
{
    // sin_port stays 0, so bind picks the port. The socket is closed without ever listening, which
    // leaves a number where a connect finds no listener.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // sin_port is in network byte order, while the records hold ports in host order.
    return ntohs(address.sin_port);
}

// The fixture starts no thread of its own: sockets make progress while a test pumps the loop, so a
// test that merely waits would see nothing happen.
class NetTCPTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_net.OpenMedia(true), kNetOk); }

    // Runs the loop and the network's cycle until the condition holds (false after 20 s of real time).
    template <class F> bool PumpUntil(F&& done)
    {
        // The steady clock is used because a change of the system time cannot shorten or stretch
        // the limit.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the time limit, so one that already holds costs no loop
        // pass, and one that comes true during the last pass still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // The loop hands out the socket events, then Cycle does the network's own upkeep, such
            // as freeing channels that are closed and idle. Tests that wait for ChannelCount to
            // fall depend on the second call.
            m_loop.RunOnce(10);
            m_net.Cycle();
        }
        return true;
    }
    // The first line a peer prints (its port), pumping the loop meanwhile.
    std::string FirstLine(TPeerProcess& peer)
    {
        // Done is in the condition so that a peer that dies before printing ends the wait early
        // rather than after 20 s. Without a newline, find gives npos and substr returns the whole
        // output.
        EXPECT_TRUE(PumpUntil([&] { return peer.Done() || peer.Output().find('\n') != std::string::npos; }));
        return peer.Output().substr(0, peer.Output().find('\n'));
    }
    static TParamRecord Client(std::uint16_t port)
    {
        // The local port is 0, as a client needs no fixed one; the destination is filled in below.
        TParamRecord record = RecordBuild(kNetClassEthernet, 8, "", kModeClient, 0, "", "");
        record.address = kIpv4Loopback;
        record.remotePort = port;
        return record;
    }
    // Port 0 makes the system choose, so tests cannot collide on a fixed number. Open writes the
    // chosen port into the record passed to it, and the tests read localPort from there.
    static TParamRecord Server(int mode) { return RecordBuild(kNetClassEthernet, 8, "", mode, 0, "", ""); }

    // The order of these three matters: the loop is built on the clock and the network on the
    // loop, and destruction runs the other way round.
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TNetTCP m_net { m_loop };
};

TEST_F(NetTCPTest, AClientSendsAndGetsEveryByteBeforeThePeerEnds)
{
    // The server answers PING with 300,000 bytes then ends: all reach the channel before its close with 3.
    TPythonPeer peer(R"(
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
got = b""
while not got.endswith(b"PING\n"):
    got += c.recv(100)
c.sendall(bytes(i % 251 for i in range(300000)))
c.close()
)");
    // The peer prints its port after listen, so once the line is here a connect finds a listener.
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(FirstLine(peer)));
    TParamRecord record = Client(port);
    TCvTCP& channel = m_net.CreateChannel(record);
    std::string received;
    int closed = -1;
    TCvState stateAtClose = TCvState::Run;
    channel.SetHandlers({ .onReceive =
                              [&](TCvTCP&, std::vector<std::uint8_t>& bytes) {
                                  received.append(bytes.begin(), bytes.end());
                                  // Clearing the vector takes the bytes; what an owner leaves in
                                  // it stays pending in the channel and counts toward the receive
                                  // cap.
                                  bytes.clear();
                              },
        .onClose =
            [&](TCvTCP& self, int reason) {
                closed = reason;
                // The state is noted inside the handler because the channel is freed later in this
                // test, after which the reference must not be used.
                stateAtClose = self.State();
            } });
    ASSERT_EQ(channel.Open(record), kNetWait);
    EXPECT_EQ(channel.State(), TCvState::Start);
    // The link is still in Start, so both parts are queued. The peer answers when it has received
    // PING and the newline, which proves that they went out complete and in order.
    ASSERT_EQ(channel.Send("PI"), kNetOk);
    ASSERT_EQ(channel.Send("NG\n"), kNetOk);
    ASSERT_TRUE(PumpUntil([&] { return closed >= 0; }));
    EXPECT_EQ(closed, kNetEnd);
    ASSERT_EQ(received.size(), 300000U);
    // Byte i of the answer is i modulo 251, so that a lost, doubled or moved block shows up: byte
    // 256 must be 5, where a period of 256 would give 0 again. The result is gathered in one flag
    // to avoid 300,000 separate reports.
    bool same = true;
    for (std::size_t i = 0; i < received.size(); ++i) same = same && static_cast<std::uint8_t>(received[i]) == i % 251;
    EXPECT_TRUE(same);
    // The channel has already left Run when onClose is called.
    EXPECT_EQ(stateAtClose, TCvState::Stop);
    EXPECT_TRUE(peer.WaitDone(10));
    ASSERT_TRUE(PumpUntil([&] { return m_net.ChannelCount() == 0; })) << "the closed channel is freed as idle";
}

TEST_F(NetTCPTest, ARefusedConnectClosesWith12)
{
    TParamRecord record = Client(FreePort());
    TCvTCP& channel = m_net.CreateChannel(record);
    int closed = -1;
    channel.SetHandlers({ .onClose = [&](TCvTCP&, int reason) { closed = reason; } });
    // Open reports waiting even though nothing listens on the port: the result of the connect
    // arrives later, through onClose.
    ASSERT_EQ(channel.Open(record), kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return closed >= 0; }));
    EXPECT_EQ(closed, kNetRefused);
}

TEST_F(NetTCPTest, ClosingTheMediumEndsItsLinksAndAClosedMediumOpensNothing)
{
    TParamRecord record = Server(kModeMultiServer);
    TCvTCP& listener = m_net.CreateChannel(record);
    int closed = -1;
    listener.SetHandlers({ .onClose = [&](TCvTCP&, int reason) { closed = reason; } });
    ASSERT_EQ(listener.Open(record), kNetWait);
    const std::size_t socketsOpen = m_net.Layer()->OpenCount();
    EXPECT_EQ(socketsOpen, 1U);
    // Closing the medium calls onClose before it returns: closed is checked next, with no loop
    // pass in between.
    ASSERT_EQ(m_net.OpenMedia(false), kNetOk);
    EXPECT_EQ(closed, kNetEnd);
    EXPECT_FALSE(m_net.IsOpen());
    // Each Open here gets a record of its own, because a successful one writes the chosen port
    // into its record and would turn a request for any port into one for that port.
    TParamRecord again = Server(kModeMultiServer);
    // A channel can be created while the medium is closed; the error comes from Open.
    TCvTCP& late = m_net.CreateChannel(again);
    EXPECT_EQ(late.Open(again), kNetErrorMedia) << "no socket layer: Error Media";
    ASSERT_EQ(m_net.OpenMedia(true), kNetOk) << "reopened, sockets start again";
    TParamRecord third = Server(kModeMultiServer);
    EXPECT_EQ(m_net.CreateChannel(third).Open(third), kNetWait);
    // The medium is open again here, so the error comes from the mode. RecordBuild and
    // CreateChannel let the 7 through, and Open turns it down.
    TParamRecord bad = Server(7);
    EXPECT_EQ(m_net.CreateChannel(bad).Open(bad), kNetErrorMedia) << "no such mode";
}

TEST_F(NetTCPTest, AnIdleLinkCostsNoLoopPasses)
{
    // A peer that connects and then says nothing: once the link runs, the loop waits instead of spinning.
    TPythonPeer peer(R"(
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
c.recv(1)
)");
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(FirstLine(peer)));
    TParamRecord record = Client(port);
    TCvTCP& channel = m_net.CreateChannel(record);
    ASSERT_EQ(channel.Open(record), kNetWait);
    ASSERT_TRUE(PumpUntil([&] { return channel.State() == TCvState::Run; }));
    // Takes up an event that may be left from the connect, so that it is not counted below.
    m_loop.RunOnce(0);
    int handlers = 0;
    for (int i = 0; i < 5; ++i) {
        // The results of RunOnce are summed as the number of handlers run. A socket still watched
        // for writing with nothing to send would be ready on each pass and make the sum rise above
        // 0.
        handlers += m_loop.RunOnce(20);
        m_net.Cycle();
    }
    EXPECT_EQ(handlers, 0) << "nothing to do: no event, no handler";
    // The peer is blocked in recv; closing the link lets it return, and the Python program ends.
    channel.CloseSocket(kNetEnd);
}

TEST(NetTCPErrors, ConnectAndCloseTables)
{
    // Several socket errors share one status: the first three, all about the address, give 8, and
    // the next two give 5. A caller can therefore tell the kind of failure but not the exact
    // error.
    const std::pair<TSocketError, int> connect[] = { { kWsaEFault, 8 }, { kWsaEDestAddrReq, 8 },
        { kWsaEAddrNotAvail, 8 }, { kWsaEAddrInUse, 5 }, { kWsaEIsConn, 5 }, { kWsaENoBufs, 6 }, { kWsaETimedOut, 13 },
        { kWsaEConnRefused, 12 }, { kWsaENetUnreach, 10 }, { 12001, 10 } };
    for (const auto& [error, status] : connect) EXPECT_EQ(ConnectErrorStatus(error), status) << error;
    // No error and a reset by the peer both count as the normal end, 3, while an aborted link and
    // one that timed out give 13. A network that is down gives 10, the status an unreachable
    // network has for a connect.
    const std::pair<TSocketError, int> close[]
        = { { 0, 3 }, { kWsaEConnReset, 3 }, { kWsaEConnAborted, 13 }, { kWsaETimedOut, 13 }, { kWsaENetDown, 10 } };
    for (const auto& [error, status] : close) EXPECT_EQ(CloseErrorStatus(error), status) << error;
}

TEST_F(NetTCPTest, AMultiServerOnPortZeroListensOnLoopbackAndServesEachLink)
{
    TParamRecord record = Server(kModeMultiServer);
    TCvTCP& listener = m_net.CreateChannel(record);
    int accepted = 0;
    // Each link arrives as a channel of its own while the listener goes on listening. Its handlers
    // are set here, so that its first bytes find them, and returning true keeps the link.
    listener.SetHandlers({ .onAccept = [&](TCvTCP& self, TCvTCP& link) {
        ++accepted;
        EXPECT_EQ(link.Parent(), &self);
        EXPECT_EQ(link.Record().mode, kModeAccepted);
        EXPECT_EQ(link.Peer().address, kIpv4Loopback);
        link.SetHandlers({ .onReceive = [](TCvTCP& self, std::vector<std::uint8_t>& bytes) {
            // The leading '>' shows that the bytes went through this handler. The reply is a copy,
            // so the received bytes can be cleared before it is sent.
            std::vector<std::uint8_t> echo = { '>' };
            echo.insert(echo.end(), bytes.begin(), bytes.end());
            bytes.clear();
            (void)self.Send(echo);
        } });
        return true;
    } });
    ASSERT_EQ(listener.Open(record), kNetWait);
    ASSERT_NE(record.localPort, 0) << "the port the system chose is written back";
    TIpv4Endpoint local;
    ASSERT_EQ(m_net.Layer()->LocalEndpoint(listener.Socket(), local), kSocketOk);
    EXPECT_EQ(local, (TIpv4Endpoint { kIpv4Loopback, record.localPort })) << "any address means this machine only";

    // Both connections are made before either one sends, so two links are open together, and the
    // two answers show that their bytes are not mixed up.
    TPythonPeer peer("import socket,sys\n"
                     "port = int(sys.argv[1]) if len(sys.argv) > 1 else "
        + std::to_string(record.localPort)
        + "\n"
          "a = socket.create_connection(('127.0.0.1', port)); b = socket.create_connection(('127.0.0.1', port))\n"
          "a.sendall(b'one'); b.sendall(b'two')\n"
          "print(a.recv(10).decode(), b.recv(10).decode(), flush=True)\n");
    ASSERT_TRUE(PumpUntil([&] { return peer.Done(); }));
    EXPECT_EQ(peer.Output(), ">one >two\n");
    EXPECT_EQ(accepted, 2);
    ASSERT_TRUE(PumpUntil([&] { return m_net.ChannelCount() == 1; })) << "the links the peer ended are freed";
    EXPECT_EQ(m_net.Channels()[0].get(), &listener);
}

TEST_F(NetTCPTest, ARefusedLinkIsClosedAtOnceAndTheListenerEveryAddressOnlyWhenAllowed)
{
    // Set before Open, since that is where the listening address is bound.
    m_net.SetAllowEveryAddress(true);
    TParamRecord record = Server(kModeMultiServer);
    TCvTCP& listener = m_net.CreateChannel(record);
    listener.SetHandlers({ .onAccept = [](TCvTCP&, TCvTCP&) { return false; } });
    ASSERT_EQ(listener.Open(record), kNetWait);
    TIpv4Endpoint local;
    ASSERT_EQ(m_net.Layer()->LocalEndpoint(listener.Socket(), local), kSocketOk);
    EXPECT_EQ(local.address, 0U);
    TPythonPeer peer("import socket\n"
                     "a = socket.create_connection(('127.0.0.1', "
        + std::to_string(record.localPort)
        + "))\n"
          "print(repr(a.recv(10)), flush=True)\n");
    ASSERT_TRUE(PumpUntil([&] { return peer.Done(); }));
    // An empty result from recv is an orderly end of the link; a reset would raise an exception in
    // the script and print nothing.
    EXPECT_EQ(peer.Output(), "b''\n") << "the refused link ends at once";
    ASSERT_TRUE(PumpUntil([&] { return m_net.ChannelCount() == 1; })) << "the agent without a socket is freed";
}

TEST_F(NetTCPTest, AMonoServerBecomesItsFirstLinkAndListensNoMore)
{
    TParamRecord record = Server(kModeMonoServer);
    TCvTCP& channel = m_net.CreateChannel(record);
    std::string received;
    // No onAccept is set: the first link takes over the listener's own channel, so its bytes
    // arrive at the handler set here.
    channel.SetHandlers({ .onReceive = [&](TCvTCP&, std::vector<std::uint8_t>& bytes) {
        received.append(bytes.begin(), bytes.end());
        bytes.clear();
    } });
    ASSERT_EQ(channel.Open(record), kNetWait);
    const std::string port = std::to_string(record.localPort);
    // After sending, the peer waits in recv, which keeps the first link open while the second peer
    // tries to connect.
    TPythonPeer first("import socket\n"
                      "a = socket.create_connection(('127.0.0.1', "
        + port
        + "))\n"
          "a.sendall(b'first'); print('sent', flush=True); a.recv(1)\n");
    ASSERT_TRUE(PumpUntil([&] { return received == "first"; }));
    // The channel now holds the socket of the link instead of the listening one.
    EXPECT_FALSE(m_net.Layer()->IsListening(channel.Socket()));
    TPythonPeer second("import socket\n"
                       "try:\n"
                       "    socket.create_connection(('127.0.0.1', "
        + port
        + ")); print('connected')\n"
          "except ConnectionRefusedError:\n"
          "    print('refused')\n");
    ASSERT_TRUE(PumpUntil([&] { return second.Done(); }));
    EXPECT_EQ(second.Output(), "refused\n");
    // One channel is left for both roles: no separate listener remains, and the refused peer added
    // none.
    EXPECT_EQ(m_net.ChannelCount(), 1U);
    channel.CloseSocket(kNetEnd);
    EXPECT_TRUE(first.WaitDone(10));
}

TEST_F(NetTCPTest, ASendLargerThanTheSocketTakesLeavesTheRestForTheNextTicks)
{
    TPythonPeer peer(R"(
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
time.sleep(0.3)
n = 0
while True:
    b = c.recv(65536)
    if not b: break
    n += len(b)
print(n, flush=True)
)");
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(FirstLine(peer)));
    TParamRecord record = Client(port);
    TCvTCP& channel = m_net.CreateChannel(record);
    ASSERT_EQ(channel.Open(record), kNetWait);
    constexpr std::size_t kSize = 32 * 1024 * 1024; // more than any socket buffers hold
    std::vector<std::uint8_t> bytes(kSize, 'x');
    // The whole 33,554,432 bytes are queued right after Open, before the link is seen to run.
    ASSERT_EQ(channel.Send(bytes), kNetOk);
    EXPECT_TRUE(bytes.empty()) << "the bytes move into the send buffer";
    ASSERT_TRUE(PumpUntil([&] { return channel.State() == TCvState::Run; }));
    // The peer sleeps for 0.3 s before it reads, so the socket fills up. The pending count must
    // then lie between 0 and the full size: a part has gone out and the rest waits for later
    // passes.
    EXPECT_GT(channel.SendPending(), 0U) << "one try sends at most the socket's send buffer";
    EXPECT_LT(channel.SendPending(), kSize);
    ASSERT_TRUE(PumpUntil([&] { return channel.SendPending() == 0; }));
    // Pending at 0 means that the socket has taken the bytes, not that the peer has read them.
    // Closing now must still let the remainder arrive, which the peer's count confirms.
    channel.CloseSocket(kNetEnd);
    ASSERT_TRUE(PumpUntil([&] { return peer.Done(); }));
    // The first line of the output is the port, so the count is read from after the first newline.
    EXPECT_EQ(peer.Output().substr(peer.Output().find('\n') + 1), std::to_string(kSize) + "\n");
}

TEST_F(NetTCPTest, AStrangerThatFloodsEndsTheLinkInsteadOfGrowingItsBuffer)
{
    TParamRecord record = Server(kModeMonoServer);
    TCvTCP& channel = m_net.CreateChannel(record);
    std::size_t most = 0;
    std::size_t heldAtClose = 0;
    int closed = -1;
    // This owner takes nothing: bytes is not cleared, so it grows from call to call, and most ends
    // as the largest amount held.
    channel.SetHandlers(
        { .onReceive = [&](TCvTCP&, std::vector<std::uint8_t>& bytes) { most = std::max(most, bytes.size()); },
            .onClose =
                [&](TCvTCP& self, int reason) {
                    closed = reason;
                    heldAtClose = self.ReceivePending();
                } });
    ASSERT_EQ(channel.Open(record), kNetWait);
    // The peer offers 64 times 65,536, or 4,194,304 bytes. That has to stay above kReceiveCap:
    // with a larger cap the buffer would not overflow and the link would end normally. The script
    // expects its send to fail when the link is closed.
    TPythonPeer flood("import socket\n"
                      "a = socket.create_connection(('127.0.0.1', "
        + std::to_string(record.localPort)
        + "))\n"
          "try:\n"
          "    for i in range(64): a.sendall(b'z' * 65536)\n"
          "except OSError: pass\n");
    ASSERT_TRUE(PumpUntil([&] { return closed >= 0; }));
    EXPECT_EQ(closed, kNetErrorMemory);
    EXPECT_LE(most, TCvTCP::kReceiveCap);
    EXPECT_EQ(heldAtClose, most) << "what the owner left unread, never more than the cap";
    EXPECT_TRUE(flood.WaitDone(10));
}

// On loopback the socket's receive buffer grows past the cap as a fast transfer goes on: an owner that takes
// every byte gets them all, however much one read could take.
TEST_F(NetTCPTest, AnOwnerThatTakesEveryByteGetsAFastTransferWholeWhateverTheSocketBufferGrowsTo)
{
    TParamRecord record = Server(kModeMonoServer);
    TCvTCP& channel = m_net.CreateChannel(record);
    std::size_t received = 0;
    std::size_t most = 0;
    int closed = -1;
    channel.SetHandlers({ .onReceive =
                              [&](TCvTCP&, std::vector<std::uint8_t>& bytes) {
                                  received += bytes.size();
                                  most = std::max(most, bytes.size());
                                  // Taking the bytes on each call keeps the amount held below the
                                  // cap, although the total is 50,331,648 bytes; the cap limits
                                  // what is left unread, not the length of a transfer.
                                  bytes.clear();
                                  usleep(3000); // a busy owner: the socket's buffer fills meanwhile
                              },
        .onClose = [&](TCvTCP&, int reason) { closed = reason; } });
    ASSERT_EQ(channel.Open(record), kNetWait);
    constexpr std::size_t kSize = 48 * 1024 * 1024;
    TPythonPeer fast("import socket\n"
                     "a = socket.create_connection(('127.0.0.1', "
        + std::to_string(record.localPort)
        + "))\n"
          "block = b'y' * (1024 * 1024)\n"
          "for i in range("
        + std::to_string(kSize / (1024 * 1024))
        + "): a.sendall(block)\n"
          "a.close()\n");
    ASSERT_TRUE(PumpUntil([&] { return closed >= 0; }));
    EXPECT_EQ(closed, kNetEnd);
    // Compared as soon as the close is known, so bytes still in the socket when the peer ended
    // must have been delivered before onClose.
    EXPECT_EQ(received, kSize);
    EXPECT_LE(most, TCvTCP::kReceiveCap);
    EXPECT_TRUE(fast.WaitDone(10));
}

TEST(NetTCPIdle, AClosedChannelWithBytesLeftGoesOnlyWhenItsSendDeadlinePasses)
{
    // Time moves when the test changes now, so the 60 s limit is checked without waiting. The
    // clock is declared before the loop and the network and outlives both.
    struct TManualClock final : TLoopClock {
        std::int64_t now = 1'000'000;
        [[nodiscard]] std::int64_t NowMs() const override { return now; }
    } clock;
    TEventLoop loop(clock);
    TNetTCP net(loop);
    ASSERT_EQ(net.OpenMedia(true), kNetOk);
    TCvTCP& channel = net.CreateChannel(RecordBuild(kNetClassEthernet, 8, "", kModeClient, 0, "", ""));
    // The channel was not opened, so the bytes have no socket to go to and stay pending.
    ASSERT_EQ(channel.Send("unsent"), kNetOk);
    // 59 s after the send the channel must still be there; 2 s more make 61 s, past the limit, and
    // the next Cycle frees it. From then on the reference channel must not be used.
    clock.now += 59'000;
    net.Cycle();
    EXPECT_EQ(net.ChannelCount(), 1U) << "within 60 s of the last send";
    clock.now += 2'000;
    net.Cycle();
    EXPECT_EQ(net.ChannelCount(), 0U);
    TCvTCP& empty = net.CreateChannel(RecordBuild(kNetClassEthernet, 8, "", kModeClient, 0, "", ""));
    EXPECT_TRUE(empty.IsIdle()) << "nothing to send and no socket";
}

TEST(NetTCPConnexions, TheProxyCarriesOnlyHttpClientsToOtherNetworks)
{
    TPlatformLoopClock clock;
    TEventLoop loop(clock);
    TNetTCP net(loop);
    net.proxyUsed = true;
    net.proxyHIP = 0x0A000001;
    net.proxyHPort = 3128;
    TConnexionTCP connection;
    connection.record = RecordBuild(kNetClassEthernet, 8, "", kModeClient, 0, "", "");
    connection.hotePort = 0;
    connection.destIP = 0xC6336405;
    connection.destPort = 80;
    // The same rules as for the nodes, tried here on the plain structures without a tree. The
    // answer false sends an HTTP client through the proxy, and true makes it connect directly.
    const auto offNet = [](TAddr) { return false; };
    const auto onNet = [](TAddr) { return true; };
    TParamRecord r = CreateAddress(&net, connection, offNet);
    EXPECT_EQ(r.mediaKind, 2);
    EXPECT_EQ(r.address, 0x0A000001U);
    EXPECT_EQ(r.remotePort, 3128);
    EXPECT_EQ(r.targetAddress, 0xC6336405U);
    EXPECT_EQ(r.targetPort, 80);
    r = CreateAddress(&net, connection, onNet);
    EXPECT_EQ(r.address, 0xC6336405U);
    EXPECT_EQ(r.remotePort, 80);
    EXPECT_EQ(r.targetAddress, 0U);
    connection.record.protocolId = 10; // FTP never goes through the HTTP proxy
    r = CreateAddress(&net, connection, offNet);
    EXPECT_EQ(r.address, 0xC6336405U);
    connection.record.protocolId = 8;
    // A server of protocol 8 is not sent through the proxy either. Its own port, 8080, goes into
    // localPort.
    connection.record.mode = kModeMultiServer;
    connection.hotePort = 8080;
    r = CreateAddress(&net, connection, offNet);
    EXPECT_EQ(r.address, 0xC6336405U);
    EXPECT_EQ(r.localPort, 8080);
    // With the mode set back to client, the other conditions for the proxy hold again, so the
    // switch alone accounts for the direct address.
    net.proxyUsed = false;
    connection.record.mode = kModeClient;
    EXPECT_EQ(CreateAddress(&net, connection, offNet).address, 0xC6336405U);
}

TEST(NetTCPConnexions, DefaultConnexionsAreMadeOnceAndThoseTheControlLacksEndWith16)
{
    TPlatformLoopClock clock;
    TEventLoop loop(clock);
    TNetTCP net(loop);
    // The bits choose the rows but do not order them: FTP with bit 10 comes before TELNET with bit
    // 1, so the checks by index below rely on the order of the default table.
    const std::uint32_t create = (1U << 1) | (1U << 10) | (1U << 12);
    NetTCPCreateDefaultConnexions(net, create, 0);
    ASSERT_EQ(net.connections.size(), 3U);
    EXPECT_EQ(net.connections[0].name, "FTP");
    EXPECT_EQ(net.connections[1].name, "TELNET");
    EXPECT_EQ(net.connections[2].name, "DNS");
    for (const TConnexionTCP& c : net.connections) {
        EXPECT_FALSE(c.enabled) << c.name;
        EXPECT_TRUE(c.autoStart);
        EXPECT_EQ(c.retryDelay, 4);
        EXPECT_EQ(c.domain, ":");
        EXPECT_EQ(c.status, 0);
    }
    EXPECT_EQ(net.connections[0].hotePort, 21);
    EXPECT_EQ(net.connections[2].record.mode, kModeClient);
    EXPECT_EQ(net.connections[2].destPort, 53);
    // The second call asks for one more row, bit 8, and passes the first mask as the set to switch
    // on. The three older connections are therefore enabled in place, while the new one, on port
    // 80, is added and stays off.
    NetTCPCreateDefaultConnexions(net, create | (1U << 8), create);
    ASSERT_EQ(net.connections.size(), 4U) << "found again, not doubled";
    EXPECT_EQ(net.connections[0].status, kNetNotCarried);
    EXPECT_EQ(net.connections[1].status, kNetNotCarried);
    EXPECT_TRUE(net.connections[2].enabled);
    EXPECT_EQ(net.connections[2].status, 0);
    EXPECT_FALSE(net.connections[3].enabled);
    EXPECT_EQ(net.connections[3].hotePort, 80);
}

} // namespace
} // namespace corvane
