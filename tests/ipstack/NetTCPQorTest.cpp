// The own-stack network: channels bound to hub sockets. A connection opens its channel's socket
// (client or server), hears the socket's events, a Multi-Server hands each connection to an agent and
// listens anew, bytes move into a socket only when it has room, and a close waits for the send buffer
// to drain before the FIN.

#include "ipstack/Net_TCPQor.h"
#include "ipstack/TcpFixture.h"

#include <gtest/gtest.h>

namespace {

class NetTcpQor : public TTcpTest {
protected:
    const TNodClass& WanClass() const override { return TNodNetIPQor::StaticClass(); }
    void SetUp() override
    {
        TTcpTest::SetUp();
        QodValue on;
        QodSetBool(on, true);
        (void)wan->SetPropValue(6, on); // the network's monitor
    }

    TNodConnexionTCP* Connexion(std::string_view name, std::uint8_t protocol, TCnxKind kind, std::uint16_t hotePort,
        std::uint16_t destPort = 0, std::string_view destIP = "")
    {
        auto* cnx = Add<TNodConnexionTCP>(*wan, name);
        cnx->Setup(kind != TCnxKind::Customer, 4, ":", "", "", protocol, kind);
        cnx->SetHotePort(hotePort);
        cnx->SetDestPort(destPort);
        cnx->SetDestIP(destIP);
        (void)cnx->SetBool(true);
        cnx->SetStatus(TRunState::Start);
        Run(20);
        return cnx;
    }
    std::vector<TCvTCPQor*> Links(TCnxKind kind) const
    {
        std::vector<TCvTCPQor*> out;
        for (const auto& channel : wan->Channels())
            if (!channel->IsClosed() && channel->Kind() == kind) out.push_back(static_cast<TCvTCPQor*>(channel.get()));
        return out;
    }
    // A peer's handshake with port 80 from a port of its own; the answer's ISS is kept per port.
    void Connect(std::uint16_t peerPort)
    {
        Receive(MakeTcp({ .sourcePort = peerPort, .sequence = 1000, .syn = true }));
        auto synAck = RunUntilSent(100);
        ASSERT_EQ(synAck.size(), 1u);
        ASSERT_TRUE(synAck[0].syn);
        peerIss[peerPort] = synAck[0].sequence;
        Receive(MakeTcp(
            { .sourcePort = peerPort, .sequence = 1001, .acknowledgement = synAck[0].sequence + 1, .ack = true }));
    }
    // Everything the stack sends to a peer port for a while, acknowledged as it comes.
    std::string Collect(std::uint16_t peerPort, int ticks, std::uint32_t peerSequence, bool* fin = nullptr)
    {
        std::string bytes;
        for (int i = 0; i < ticks; ++i) {
            Run(10);
            for (const auto& s : Sent()) {
                if (s.destinationPort != peerPort) continue;
                bytes += s.data;
                const std::uint32_t end = s.sequence + static_cast<std::uint32_t>(s.data.size()) + (s.fin ? 1 : 0);
                if (s.fin && fin != nullptr) *fin = true;
                if (!s.data.empty() || s.fin)
                    Receive(MakeTcp(
                        { .sourcePort = peerPort, .sequence = peerSequence, .acknowledgement = end, .ack = true }));
            }
        }
        return bytes;
    }

    std::map<std::uint16_t, std::uint32_t> peerIss;
    std::vector<std::string> lines; // the monitor lines of the network (its hook lives as long as the tree)
};

TEST_F(NetTcpQor, AMultiServerHandsEachConnectionToAnAgentAndKeepsListening)
{
    TNodConnexionTCP* server = Connexion("ECHO", kEchoProtocol, TCnxKind::MultiServer, 80);
    auto listeners = Links(TCnxKind::MultiServer);
    ASSERT_EQ(listeners.size(), 1u);
    ASSERT_NE(listeners[0]->Socket(), nullptr);
    EXPECT_EQ(listeners[0]->Socket()->State(), TTcpState::Listen);
    EXPECT_EQ(listeners[0]->Local(), (TSockAddr { kWanAddress, 80 }));

    Connect(40000);
    Connect(40001);
    auto agents = Links(TCnxKind::Accepted);
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_NE(agents[0]->Socket(), agents[1]->Socket());
    EXPECT_EQ(agents[0]->Remote(), (TSockAddr { kPeerAddress, 40000 }));
    EXPECT_EQ(agents[1]->Remote(), (TSockAddr { kPeerAddress, 40001 }));
    EXPECT_EQ(agents[0]->State(), TRunState::Run);
    EXPECT_TRUE(agents[0]->Socket()->ServerChild());
    EXPECT_EQ(agents[0]->Socket()->State(), TTcpState::Established);
    EXPECT_NE(agents[0]->StatusText().find("ETABLISHED"), std::string::npos);
    EXPECT_EQ(agents[0]->MaxFrame(), 1460);
    // The listening channel still listens on 80, on a socket of its own.
    ASSERT_EQ(Links(TCnxKind::MultiServer).size(), 1u);
    TTCPIPSocket* listening = Links(TCnxKind::MultiServer)[0]->Socket();
    ASSERT_NE(listening, nullptr);
    EXPECT_EQ(listening->State(), TTcpState::Listen);
    EXPECT_EQ(listening->Local().port, 80);

    // Each agent echoes its own peer.
    Receive(MakeTcp({ .sourcePort = 40001,
        .sequence = 1001,
        .acknowledgement = peerIss[40001] + 1,
        .ack = true,
        .data = "second" }));
    Receive(MakeTcp({ .sourcePort = 40000,
        .sequence = 1001,
        .acknowledgement = peerIss[40000] + 1,
        .ack = true,
        .data = "first" }));
    std::map<std::uint16_t, std::string> echoed;
    for (int i = 0; i < 20; ++i) {
        Run(10);
        for (const auto& s : Sent()) echoed[s.destinationPort] += s.data;
    }
    EXPECT_EQ(echoed[40000], "first");
    EXPECT_EQ(echoed[40001], "second");
    EXPECT_NE(server, nullptr);
}

TEST_F(NetTcpQor, AClientConnectsAndReportsTheSocketStatesOnTheMonitor)
{
    wan->SetMonitorHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { lines.emplace_back(text); });
    TNodConnexionTCP* client = Connexion("CLIENT", kClientProtocol, TCnxKind::Customer, 0, 7000, "10.0.0.2");
    auto links = Links(TCnxKind::Customer);
    ASSERT_EQ(links.size(), 1u);
    TCvTCPQor* link = links[0];
    ASSERT_NE(link->Socket(), nullptr);
    EXPECT_EQ(link->Socket()->State(), TTcpState::SynSent);
    EXPECT_EQ(link->State(), TRunState::Start);
    EXPECT_EQ(link->Remote(), (TSockAddr { kPeerAddress, 7000 }));
    auto syn = RunUntilSent(100);
    ASSERT_EQ(syn.size(), 1u);
    ASSERT_TRUE(syn[0].syn);
    Receive(MakeTcp({ .sourcePort = 7000,
        .destinationPort = link->Local().port,
        .sequence = 300,
        .acknowledgement = syn[0].sequence + 1,
        .syn = true,
        .ack = true }));
    EXPECT_EQ(link->State(), TRunState::Run);
    auto has = [&](std::string_view text) {
        return std::any_of(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Socket TCP/IP = SYN_SENT"));
    EXPECT_TRUE(has("Socket TCP/IP = ETABLISHED"));
    // The peer's bytes reach the handler (echoed back) and are traced with their length.
    Receive(MakeTcp({ .sourcePort = 7000,
        .destinationPort = link->Local().port,
        .sequence = 301,
        .acknowledgement = syn[0].sequence + 1,
        .ack = true,
        .data = "ab\r\n" }));
    EXPECT_TRUE(has("(L:4)\tab__"));
    ASSERT_FALSE(TEchoSocket::s_logs.empty());
    EXPECT_EQ(TEchoSocket::s_logs.back()->received, "ab\r\n");
    EXPECT_NE(client, nullptr);
}

TEST_F(NetTcpQor, APeersResetEndsTheChannelAndItsHandlers)
{
    (void)Connexion("ECHO", kEchoProtocol, TCnxKind::MultiServer, 80);
    Connect(40000);
    ASSERT_EQ(Links(TCnxKind::Accepted).size(), 1u);
    Receive(MakeTcp({ .sourcePort = 40000, .sequence = 1001, .rst = true, .window = 0 }));
    Run(30);
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty());
    ASSERT_FALSE(TEchoSocket::s_logs.empty());
    EXPECT_TRUE(TEchoSocket::s_logs.back()->closed);
    EXPECT_EQ(TEchoSocket::s_logs.back()->reason, TStatus::End);
}

TEST_F(NetTcpQor, ASocketWithLessThan256BytesOfRoomTakesNothingFromTheChannel)
{
    (void)Connexion("ECHO", kEchoProtocol, TCnxKind::MultiServer, 80);
    Connect(40000);
    TCvTCPQor* agent = Links(TCnxKind::Accepted).at(0);
    TTCPIPSocket* socket = agent->Socket();
    const std::size_t capacity = socket->TxBuffer()->MinCapacity();
    ASSERT_EQ(capacity, 8192u);
    socket->TxBuffer()->Append(std::string(capacity - 200, 'x').data(), capacity - 200);
    TBuffer out;
    out.AddStr(std::string(1000, 'y'));
    ASSERT_EQ(agent->Send(out, *agent->FirstHandler()), TStatus::Ok);
    EXPECT_EQ(agent->Unsent(), 1000u) << "200 bytes of room: nothing moves";
    EXPECT_EQ(socket->TxBuffer()->Size(), capacity - 200);
    // Once the socket has sent some, the channel's bytes follow.
    std::string got = Collect(40000, 40, 1001);
    EXPECT_EQ(agent->Unsent(), 0u);
    EXPECT_EQ(got, std::string(capacity - 200, 'x') + std::string(1000, 'y'));
}

TEST_F(NetTcpQor, AClosedChannelLivesUntilItsBytesHaveMovedThenTheFinFollowsThem)
{
    (void)Connexion("ECHO", kEchoProtocol, TCnxKind::MultiServer, 80);
    Connect(40000);
    TCvTCPQor* agent = Links(TCnxKind::Accepted).at(0);
    TBuffer out;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
    out.AddStr(text);
    ASSERT_EQ(agent->Send(out, *agent->FirstHandler()), TStatus::Ok);
    EXPECT_GT(agent->Unsent(), 0u);
    agent->Close(TStatus::Ok);
    EXPECT_FALSE(agent->IsClosed()) << "bytes still to move";
    bool fin = false;
    std::string got = Collect(40000, 200, 1001, &fin);
    EXPECT_EQ(got, text);
    EXPECT_TRUE(fin);
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty());
}

// On a fast link a request is answered and a conversation the server ends is closed within the event
// that brought the request: the echo and the FIN leave together, with no tick (the clock stands still).
// A channel closed while its bytes wait closes when the last of them moves into the socket.
TEST_F(NetTcpQor, OnAFastLinkTheAnswerAndTheFinLeaveWithTheRequestsEvent)
{
    TEchoSocket::s_closeAfterEcho = true;
    (void)Connexion("ECHO", kEchoProtocol, TCnxKind::MultiServer, 80);
    MakeWanFast();
    Receive(MakeTcp({ .sourcePort = 40000, .sequence = 1000, .syn = true }));
    auto synAck = Sent();
    ASSERT_EQ(synAck.size(), 1u);
    const std::uint32_t iss = synAck[0].sequence;
    Receive(MakeTcp({ .sourcePort = 40000, .sequence = 1001, .acknowledgement = iss + 1, .ack = true }));
    Receive(MakeTcp({ .sourcePort = 40000,
        .sequence = 1001,
        .acknowledgement = iss + 1,
        .ack = true,
        .psh = true,
        .data = "question" }));
    auto answer = Sent();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].data, "question");
    EXPECT_TRUE(answer[0].fin) << "the FIN rides on the answer";
    EXPECT_EQ(answer[0].acknowledgement, 1009u);
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty());

    // Bytes beyond the peer's window and the socket's room: the closed channel waits for them, and the
    // acknowledgements that make room move them and then close it, still without a tick.
    TEchoSocket::s_closeAfterEcho = false;
    Receive(MakeTcp({ .sourcePort = 40001, .sequence = 1000, .syn = true, .window = 2920 }));
    const std::uint32_t iss2 = Sent().at(0).sequence;
    Receive(
        MakeTcp({ .sourcePort = 40001, .sequence = 1001, .acknowledgement = iss2 + 1, .ack = true, .window = 2920 }));
    TCvTCPQor* agent = Links(TCnxKind::Accepted).at(0);
    std::string text;
    for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
    TBuffer out;
    out.AddStr(text);
    ASSERT_EQ(agent->Send(out, *agent->FirstHandler()), TStatus::Ok);
    agent->Close(TStatus::Ok);
    EXPECT_FALSE(agent->IsClosed()) << "bytes still to move";
    std::string got;
    bool fin = false;
    for (int round = 0; round < 100 && !fin; ++round) {
        auto sent = Sent();
        if (sent.empty()) break;
        for (const auto& s : sent) {
            got += s.data;
            fin = fin || s.fin;
            const std::uint32_t end = s.sequence + static_cast<std::uint32_t>(s.data.size()) + (s.fin ? 1 : 0);
            Receive(MakeTcp(
                { .sourcePort = 40001, .sequence = 1001, .acknowledgement = end, .ack = true, .window = 2920 }));
        }
    }
    EXPECT_EQ(got, text);
    EXPECT_TRUE(fin);
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty());
}

TEST_F(NetTcpQor, APeerThatHalfClosesStillGetsTheAnswer)
{
    TEchoSocket::s_echo = true;
    (void)Connexion("ECHO", kEchoProtocol, TCnxKind::MultiServer, 80);
    Connect(40000);
    // The request and the FIN together: the echo goes back, then the FIN.
    Receive(MakeTcp({ .sourcePort = 40000,
        .sequence = 1001,
        .acknowledgement = peerIss[40000] + 1,
        .ack = true,
        .fin = true,
        .data = "last words" }));
    bool fin = false;
    std::string got = Collect(40000, 50, 1012, &fin);
    EXPECT_EQ(got, "last words");
    EXPECT_TRUE(fin);
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty());
}

TEST_F(NetTcpQor, AMonoServerServesOnItsOwnSocketAndListensNoFurther)
{
    (void)Connexion("ECHO", kEchoProtocol, TCnxKind::MonoServer, 80);
    auto servers = Links(TCnxKind::MonoServer);
    ASSERT_EQ(servers.size(), 1u);
    TTCPIPSocket* socket = servers[0]->Socket();
    Connect(40000);
    EXPECT_EQ(servers[0]->Socket(), socket);
    EXPECT_EQ(socket->State(), TTcpState::Established);
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty());
    // A second peer finds nobody listening: a reset.
    Receive(MakeTcp({ .sourcePort = 40001, .sequence = 5, .syn = true }));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].rst);
}

TEST_F(NetTcpQor, TheInformationTextIsTheHubsStatistics)
{
    EXPECT_NE(wan->InfoText().find("Mixed TCP/IP\tIPLifeTime=60\tMaxTrame=1500"), std::string::npos) << wan->InfoText();
}

} // namespace
