// The socket transport with real peers on 127.0.0.1: servers that accept one or many connections, clients
// that connect, fail or wait for a name, bytes that arrive before a close, UDP, and a server that cannot
// bind. Peers are raw sockets of the test and python3 scripts.

#include "ipnet/TcpipFixtures.h"

#include <gtest/gtest.h>

namespace {

using Transport = TTcpipTest;

// Builds a runnable Python program: the body can use socket, sys and PORT without declaring them.
// With port 5000 the text starts "import socket, sys", then "PORT = 5000", then the body. Bodies
// are raw strings written at column 0, because Python rejects stray indentation. A script that
// picks its own port passes 0 and leaves PORT unused.
std::string Script(std::string body, std::uint16_t port)
{
    std::string text = "import socket, sys\nPORT = " + std::to_string(port) + "\n" + body;
    return text;
}

// The script opens all three connections before it sends on any of them, so three accepted links
// must exist side by side. Each socket then reads its own line; an echo sent over the wrong link
// would change the joined output.
TEST_F(Transport, MultiServerAcceptsManyConnectionsAndEchoesEachThroughItsOwnLink)
{
    TNodConnexionTCP* server = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    EXPECT_EQ(server->Status(), TRunState::Start) << "listening, nothing accepted yet";
    const std::uint16_t port = ListenPort(server);
    ASSERT_NE(port, 0);

    TPythonPeer peer(Script(R"(
socks = [socket.create_connection(('127.0.0.1', PORT), timeout=5) for i in range(3)]
for i, s in enumerate(socks):
    s.sendall(b'hello %d\n' % i)
out = []
for s in socks:
    data = b''
    while not data.endswith(b'\n'):
        data += s.recv(100)
    out.append(data.decode().strip())
print('|'.join(out))
for s in socks:
    s.close()
)",
        port));
    ASSERT_TRUE(Until([&] { return peer.Done(); }));
    // The timeout of 5 given to create_connection stays on the socket, so an echo that never comes
    // raises in recv. An uncaught Python exception ends the script with a nonzero code, which this
    // line sees.
    EXPECT_EQ(peer.ExitCode(), 0);
    EXPECT_EQ(peer.Output(), "hello 0|hello 1|hello 2\n");
    EXPECT_EQ(server->Status(), TRunState::Run);

    // One agent per connection, each with its own echo socket; every one ends with End when its peer goes.
    ASSERT_TRUE(Until([&] { return TEchoSocket::s_logs.size() == 3 && TEchoSocket::s_logs[2]->closed; }));
    for (const auto& log : TEchoSocket::s_logs) {
        EXPECT_TRUE(log->closed);
        EXPECT_EQ(log->reason, TStatus::End);
    }
    // Losing the accepted links is a separate wait: a handler's log being closed does not yet
    // prove that its link has left the network's list.
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::Accepted).empty(); }));
    ASSERT_EQ(Links(TCnxKind::MultiServer).size(), 1u) << "the listener stays";
    EXPECT_EQ(Links(TCnxKind::MultiServer)[0]->SubChannels().size(), 0u);
}

TEST_F(Transport, MonoServerAcceptsExactlyOneConnectionUntilOpenedAgain)
{
    TNodConnexionTCP* server = EchoServer(TCnxKind::MonoServer);
    // Start alone does not prove that a socket is open, since a client waiting for a host name is
    // also in Start, with no channel. The open count of 1 adds that proof before the port is asked
    // for.
    ASSERT_TRUE(Until([&] { return server->Status() == TRunState::Start && net->Window()->OpenCount() == 1; }));
    const std::uint16_t port = ListenPort(server);
    ASSERT_NE(port, 0);

    TRawPeer first;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(first.Send("one"));
    std::string echoed;
    // TCP may return the echo in pieces, so every poll appends what has come and compares the
    // whole: "o" and then "ne" still ends the wait. A byte too many would never match and would
    // fail the test.
    ASSERT_TRUE(Until([&] { return (echoed += first.Drain()) == "one"; }));
    EXPECT_EQ(server->Status(), TRunState::Run);
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty()) << "the listener itself became the connection";

    TRawPeer second;
    // With its one connection served, nothing listens on the port any more, so the kernel refuses
    // the second peer at once instead of queueing it.
    EXPECT_FALSE(second.Connect(port));
    EXPECT_EQ(second.Error(), ECONNREFUSED);

    first.Close();
    ASSERT_TRUE(Until([&] { return server->Status() == TRunState::Stop; }));
    EXPECT_EQ(server->Error(), TStatus::End);

    // AutoStart opens it again after TentaTempo (4 s): a new connection is served.
    Run(4500);
    // Run(4500) goes half a second past the 4 s delay, so the new attempt is already due here; the
    // wait only covers what the opening itself still needs.
    ASSERT_TRUE(Until([&] { return server->Status() == TRunState::Start; }));
    TRawPeer third;
    ASSERT_TRUE(third.Connect(ListenPort(server))) << "listening again (on a port the system chose anew)";
    ASSERT_TRUE(third.Send("three"));
    // The text still holds "one" from the first peer. Without the clear it would grow to
    // "onethree" and never equal "three".
    echoed.clear();
    ASSERT_TRUE(Until([&] { return (echoed += third.Drain()) == "three"; }));
}

TEST_F(Transport, EveryByteSentBeforeTheCloseReachesTheHandlerBeforeEnd)
{
    // The script never reads. Echoed bytes would lie unread at its socket, and Linux resets a
    // connection that is closed with unread data, so the handler could see another reason than
    // End.
    TEchoSocket::s_echo = false;
    TNodConnexionTCP* server = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    const std::uint16_t port = ListenPort(server);

    TPythonPeer peer(Script(R"(
s = socket.create_connection(('127.0.0.1', PORT), timeout=5)
s.sendall(bytes(i % 251 for i in range(300000)))
s.close()
print('sent')
)",
        port));
    // The script being done only means that its bytes were handed to the kernel. The handler may
    // still be reading, so the wait also asks for the closed log, after checking that there is one
    // to index.
    ASSERT_TRUE(Until([&] { return peer.Done() && !TEchoSocket::s_logs.empty() && TEchoSocket::s_logs[0]->closed; }));
    ASSERT_EQ(TEchoSocket::s_logs.size(), 1u);
    const TSocketLog& log = *TEchoSocket::s_logs[0];
    EXPECT_EQ(log.reason, TStatus::End);
    // This count was taken when the close was reported and the size below is read now. Both being
    // 300000 means that no byte came after End.
    EXPECT_EQ(log.receivedAtClose, 300000u);
    ASSERT_EQ(log.received.size(), 300000u);
    // The pattern repeats every 251 bytes, which divides no power of two, so a lost or swapped
    // block shows: skipping 1024 bytes shifts the expected value by 1024 % 251 = 20. The cast to
    // unsigned char is needed because a byte such as 200 is negative where char is signed.
    bool same = true;
    for (std::size_t i = 0; i < log.received.size() && same; ++i)
        same = static_cast<unsigned char>(log.received[i]) == i % 251;
    EXPECT_TRUE(same) << "bytes arrived in order and unchanged";
}

TEST_F(Transport, ClientConnectsSpeaksHearsAndEndsWithThePeer)
{
    // With the echo on, the handler would send "pong" back to a peer that has already closed, and
    // the connection could end in a reset instead of a plain End.
    TEchoSocket::s_echo = false;
    TRawPeer listener;
    ASSERT_TRUE(listener.Listen());
    const std::uint16_t port = listener.Port();
    TNodConnexionTCP* client = AddConnexion("PLC", kClientProtocol, TCnxKind::Customer, 0, port, "127.0.0.1");
    client->SetStatus(TRunState::Start);
    // Checked before the network gets a turn: starting a client only begins the connect. Its
    // outcome arrives later as an event, so the state is Start with Wait, and Run follows in the
    // wait below.
    EXPECT_EQ(client->Status(), TRunState::Start);
    EXPECT_EQ(client->Error(), TStatus::Wait);
    ASSERT_TRUE(Until([&] { return client->Status() == TRunState::Run; }));

    // Neither static_cast checks anything at run time; kClientProtocol has to go on making
    // TEchoSocket handlers on TCvTCPWin channels. The null check only covers a socket that was not
    // made.
    auto* socket = static_cast<TEchoSocket*>(client->Socket());
    ASSERT_NE(socket, nullptr);
    auto* channel = static_cast<TCvTCPWin*>(socket->Channel());
    EXPECT_EQ(channel->Remote(), (TSockAddr { 0x7F000001, port }));
    EXPECT_EQ(channel->Local().address, 0x7F000001u);
    // Remembered so that the second Connect can be shown to keep the same socket: a new one would
    // drop the connection that is running.
    const int handle = channel->Socket();
    EXPECT_EQ(channel->Connect(TCnxKind::Customer, 0x7F000001, false, 0, port), TStatus::Ok)
        << "a channel with a socket only refreshes its addresses";
    EXPECT_EQ(channel->Socket(), handle);
    EXPECT_EQ(channel->Remote(), (TSockAddr { 0x7F000001, port }));
    EXPECT_EQ(socket->Say("ping"), TStatus::Ok);
    int fd = -1;
    // The kernel completes the handshake for a listening socket by itself, so the client is
    // already in Run and has sent "ping" before the test accepts. AcceptOne gives a negative value
    // until a connection is there, hence the polling.
    ASSERT_TRUE(Until([&] { return (fd = listener.AcceptOne()) >= 0; }));
    std::string heard;
    // A result of 0 or less adds nothing and the next poll tries again, so "pi" followed by "ng"
    // also satisfies the wait.
    auto drain = [&] {
        char chunk[256];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) heard.append(chunk, static_cast<std::size_t>(n));
        return heard == "ping";
    };
    ASSERT_TRUE(Until(drain));
    ASSERT_EQ(::send(fd, "pong", 4, 0), 4);
    ::close(fd);
    ASSERT_TRUE(Until([&] { return client->Status() == TRunState::Stop; }));
    EXPECT_EQ(client->Error(), TStatus::End);
    ASSERT_EQ(TEchoSocket::s_logs.size(), 1u);
    EXPECT_EQ(TEchoSocket::s_logs[0]->received, "pong");
    EXPECT_EQ(TEchoSocket::s_logs[0]->reason, TStatus::End);
}

TEST_F(Transport, ARefusedConnectReachesTheHandlerAsRefused)
{
    TRawPeer bound; // holds a port where nothing listens
    // Binding without listening reserves the number: no other program can be given it during the
    // test, and a connect to it is refused by the kernel.
    ASSERT_TRUE(bound.Bind());
    TNodConnexionTCP* client = AddConnexion("PLC", kClientProtocol, TCnxKind::Customer, 0, bound.Port(), "127.0.0.1");
    client->SetStatus(TRunState::Start);
    ASSERT_TRUE(Until([&] { return client->Status() == TRunState::Stop; }));
    EXPECT_EQ(client->Error(), TStatus::Refused);
    ASSERT_EQ(TEchoSocket::s_logs.size(), 1u);
    EXPECT_EQ(TEchoSocket::s_logs[0]->reason, TStatus::Refused);
}

TEST_F(Transport, EveryConnectFailureReachesTheHandlerAsItsCloseReason)
{
    TRawPeer listener;
    ASSERT_TRUE(listener.Listen());
    const std::uint16_t port = listener.Port();
    // The real connect would succeed, as a peer listens on the port, so each failure is handed to
    // the channel by hand. Each pair gives the socket layer's code and the status that both the
    // connexion and its handler must end with.
    const std::pair<TSocketError, TStatus> cases[] = {
        { kWsaEConnRefused, TStatus::Refused },
        { kWsaETimedOut, TStatus::TimeOut },
        { kWsaEAddrInUse, TStatus::Busy },
        { kWsaENoBufs, TStatus::Full },
        { kWsaEAddrNotAvail, TStatus::ErrorParam },
        { kWsaENetUnreach, TStatus::ErrorMedia },
    };
    int n = 0;
    for (const auto& [code, status] : cases) {
        // Cleared for each case, so that a size of 1 below means one handler made by this client
        // and index 0 is its log.
        TEchoSocket::s_logs.clear();
        TNodConnexionTCP* client
            = AddConnexion("C" + std::to_string(n++), kClientProtocol, TCnxKind::Customer, 0, port, "127.0.0.1");
        client->SetStatus(TRunState::Start);
        ASSERT_NE(client->Socket(), nullptr);
        TCvTCPWin* channel = static_cast<TCvTCPWin*>(client->Socket()->Channel());
        // The notice built below carries this handle, so the channel must still own an open
        // socket. No turn of the network runs between the start and the notice, so the real
        // outcome cannot arrive first.
        ASSERT_NE(channel->Socket(), kInvalidSocket);
        // The connect's outcome as the socket layer would report it.
        channel->HandleSocketEvent(TSocketNotice { channel->Socket(), TSocketEventKind::Connect, code });
        // There is no wait here: the stop, the error, the handler's close and the release of the
        // socket must all be done when HandleSocketEvent returns.
        EXPECT_EQ(client->Status(), TRunState::Stop) << code;
        EXPECT_EQ(client->Error(), status) << code;
        ASSERT_EQ(TEchoSocket::s_logs.size(), 1u) << code;
        EXPECT_EQ(TEchoSocket::s_logs[0]->reason, status) << code;
        EXPECT_EQ(channel->Socket(), kInvalidSocket) << "the socket is closed with the channel";
        Step();
    }
}

TEST_F(Transport, DestinationZeroIsRefusedNotSentToThisMachine)
{
    TNodConnexionTCP* client = AddConnexion("PLC", kClientProtocol, TCnxKind::Customer, 0, 5000, "0.0.0.0");
    client->SetStatus(TRunState::Start);
    EXPECT_EQ(client->Status(), TRunState::Stop);
    EXPECT_EQ(client->Error(), TStatus::ErrorParam);
    EXPECT_EQ(net->Window()->OpenCount(), 0u) << "the failed socket was closed";
}

TEST_F(Transport, AHostNameWaitsForTheHubThenConnects)
{
    TRawPeer listener;
    ASSERT_TRUE(listener.Listen());
    const std::uint16_t port = listener.Port();
    TNodConnexionTCP* client = AddConnexion("PLC", kClientProtocol, TCnxKind::Customer, 0, port, "plc.test");
    client->SetStatus(TRunState::Start);
    EXPECT_EQ(client->Status(), TRunState::Start);
    EXPECT_EQ(client->Error(), TStatus::Wait);
    // Nobody answers the name during this time. The top-level name "test" is reserved for testing,
    // and the only answer comes from the DnsAnswer call below.
    Run(2000);
    EXPECT_EQ(client->Socket(), nullptr) << "nothing opened while the name is unknown";
    EXPECT_TRUE(net->Channels().empty());

    hub->DnsAnswer("plc.test", 0x7F000001, TStatus::Ok);
    ASSERT_TRUE(Until([&] { return client->Status() == TRunState::Run; }));
}

TEST_F(Transport, UdpClientRunsAtOnceAndExchangesDatagrams)
{
    TEchoSocket::s_echo = false;
    // The script binds to port 0 so that the system picks a free port, and reports it on its first
    // line. The flush is needed because Python buffers output that goes to a pipe; without it the
    // line would only appear when the script ends.
    TPythonPeer peer(Script(R"(
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
s.settimeout(5)
print('ready', s.getsockname()[1], flush=True)
data, where = s.recvfrom(100)
s.sendto(b'answer to ' + data, where)
print(data.decode())
)",
        0));
    // Either event ends the wait: the ready line, or a script that stopped early. In the second
    // case the next line fails and shows what was printed, before stoi could throw on text without
    // a number.
    ASSERT_TRUE(Until([&] { return peer.Done() || peer.Output().find('\n') != std::string::npos; }));
    ASSERT_TRUE(peer.Output().starts_with("ready ")) << peer.Output();
    const std::string ready = peer.Output().substr(0, peer.Output().find('\n') + 1);
    // "ready " is 6 characters long, so "ready 40123" gives "40123"; stoi stops at the line end
    // that was kept for the comparison below.
    const auto port = static_cast<std::uint16_t>(std::stoi(ready.substr(6)));
    TNodConnexionTCP* client = AddConnexion("DNS", kUdpProtocol, TCnxKind::Customer, 0, port, "127.0.0.1");
    client->SetStatus(TRunState::Start);
    EXPECT_EQ(client->Status(), TRunState::Run) << "a datagram endpoint runs at once";
    auto* socket = static_cast<TEchoSocket*>(client->Socket());
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Say("query"), TStatus::Ok);
    ASSERT_TRUE(Until(
        [&] { return peer.Done() && !TEchoSocket::s_logs.empty() && !TEchoSocket::s_logs[0]->received.empty(); }));
    EXPECT_EQ(peer.Output(), ready + "query\n");
    EXPECT_EQ(TEchoSocket::s_logs[0]->received, "answer to query");
}

TEST_F(Transport, AServerThatCannotBindSaysSoOnceAndTheRestRunsOn)
{
    TRawPeer squatter;
    ASSERT_TRUE(squatter.Listen());
    const std::uint16_t taken = squatter.Port();

    // The capture starts before the first attempt, since that is the one that writes the message.
    testing::internal::CaptureStderr();
    TNodConnexionTCP* blocked = AddConnexion("HTTP", kEchoProtocol, TCnxKind::MultiServer, taken, 0, "127.0.0.1", true);
    blocked->SetStatus(TRunState::Start);
    EXPECT_EQ(blocked->Status(), TRunState::Stop);
    EXPECT_EQ(blocked->Error(), TStatus::ErrorMedia);
    Run(13000); // three more attempts at TentaTempo 4 s
    std::string said = testing::internal::GetCapturedStderr();

    // The first attempt and the three retries, due at about 4, 8 and 12 s, make four failures, yet
    // a single line end may be found: the same failure is not reported again.
    std::size_t lines = 0;
    for (char c : said) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_NE(said.find("HTTP"), std::string::npos) << said;
    EXPECT_NE(said.find("127.0.0.1:" + std::to_string(taken)), std::string::npos) << said;
    EXPECT_NE(said.find("another program already uses this port"), std::string::npos) << said;
    EXPECT_EQ(blocked->Error(), TStatus::ErrorMedia);

    // The network and its other servers run on.
    EXPECT_EQ(net->Status(), TRunState::Run);
    TNodConnexionTCP* other = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(ListenPort(other)));
    ASSERT_TRUE(peer.Send("still here"));
    std::string echoed;
    ASSERT_TRUE(Until([&] { return (echoed += peer.Drain()) == "still here"; }));

    // Once the port is free, the next attempt listens.
    squatter.Close();
    // The time is longer than one retry delay, so an attempt falls within it wherever the retries
    // stand when the port is freed.
    Run(4500);
    ASSERT_TRUE(Until([&] { return blocked->Status() == TRunState::Start && blocked->Error() == TStatus::Wait; }));
}

TEST_F(Transport, MonitorTracesTheMediumTheSocketEventsAndTheBytes)
{
    std::vector<std::string> lines;
    // The hook gets a view, so emplace_back copies the text into a string of its own before the
    // call returns.
    net->SetMonitorHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { lines.emplace_back(text); });
    (void)net->SetBool(false);
    // Each switch gets a little running time, so that the network acts on it before the next one
    // and both the Close and the Open line are traced.
    Run(30);
    (void)net->SetBool(true);
    Run(30);
    TNodConnexionTCP* server = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    const std::uint16_t port = ListenPort(server);
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(peer.Send("AB\r\n"));
    std::string echoed;
    ASSERT_TRUE(Until([&] { return (echoed += peer.Drain()) == "AB\r\n"; }));
    // Compares whole lines and ignores their order, so a line with one character more, such as
    // "AB__" for "AB", does not count.
    auto has = [&](std::string_view text) {
        for (const auto& line : lines)
            if (line == text) return true;
        return false;
    };
    // \xE9 is the accented e of Latin-1 as a single byte; the escape ends before "seau" because s
    // is no hex digit.
    EXPECT_TRUE(has("=> Close R\xE9seau TCP/IP Disabled"));
    EXPECT_TRUE(has("=> Open  R\xE9seau TCP/IP"));
    EXPECT_TRUE(has("FD_ACCEPT (Ok)"));
    EXPECT_TRUE(has("FD_WRITE (Ok)"));
    EXPECT_TRUE(has("(L:4)\tAB")) << "received: control characters left out";
    EXPECT_TRUE(has("(L:4)\tAB__")) << "sent: control characters shown as _";
    net->SetMonitorHook({}); // the lines go before the tree
}

// A link whose sender queues whole messages: a send that takes all that was queued ends a message, and the
// next send's line starts afresh; otherwise the secret that a sent block leaves open goes on in the next.
TEST_F(Transport, ASendThatEmptiesTheQueueOfWholeMessagesCarriesNoSecretToTheNext)
{
    std::vector<std::string> sent;
    net->SetMonitorHook([&](TNodNet&, TTraceKind kind, TNodConnexion*, int, std::string_view text) {
        if (kind == TTraceKind::Sent) sent.emplace_back(text);
    });
    TNodConnexionTCP* server = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    const std::uint16_t port = ListenPort(server);
    for (const bool wholeMessages : { false, true }) {
        sent.clear();
        TRawPeer peer;
        ASSERT_TRUE(peer.Connect(port));
        // Exactly one accepted link makes index 0 this peer's link. The wait at the end of the
        // loop keeps that true for the second pass.
        ASSERT_TRUE(Until([&] { return Links(TCnxKind::Accepted).size() == 1; }));
        Links(TCnxKind::Accepted)[0]->SecretScan(TTraceKind::Sent).wholeMessages = wholeMessages;
        std::string echoed;
        ASSERT_TRUE(peer.Send("say PASSWORD "));
        // The second block is sent only after the echo of the first has come back. Sent together,
        // TCP could merge them into one block and a single trace line, and nothing would be
        // carried from one send to the next.
        ASSERT_TRUE(Until([&] { return (echoed += peer.Drain()) == "say PASSWORD "; }));
        ASSERT_TRUE(peer.Send("shown\r\n"));
        ASSERT_TRUE(Until([&] { return (echoed += peer.Drain()) == "say PASSWORD shown\r\n"; }));
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], "(L:13)\tsay PASSWORD ");
        // "shown" with its two control characters is 7 bytes in both passes. With the flag off,
        // the secret left open after PASSWORD hides the word; with it on, the first send ended a
        // message and the word is shown.
        EXPECT_EQ(sent[1], wholeMessages ? "(L:7)\tshown__" : "(L:7)\t****__") << wholeMessages;
        peer.Close();
        ASSERT_TRUE(Until([&] { return Links(TCnxKind::Accepted).empty(); }));
    }
    net->SetMonitorHook({});
}

TEST_F(Transport, AnExceptionInAHandlerGoesToTheApplicationAndTheNetworkServesOn)
{
    int reported = 0;
    TNodNetIPWindows::SetExceptionHook([&](std::exception_ptr) { ++reported; });
    TNodConnexionTCP* server = EchoServer();
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::MultiServer).size() == 1; }));
    const std::uint16_t port = ListenPort(server);
    // The test never clears this flag and still expects an echo for the second peer, so it has to
    // take effect for one throw only.
    TEchoSocket::s_throw = true;
    TRawPeer first;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(first.Send("boom"));
    ASSERT_TRUE(Until([&] { return reported == 1; }));

    TRawPeer second;
    ASSERT_TRUE(second.Connect(port));
    ASSERT_TRUE(second.Send("fine"));
    std::string echoed;
    ASSERT_TRUE(Until([&] { return (echoed += second.Drain()) == "fine"; }));
    // The hook is set on the class, not on an object, and refers to the local count; it must be
    // gone before that count is.
    TNodNetIPWindows::SetExceptionHook({});
}

} // namespace
