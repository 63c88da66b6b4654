// The TCP network as nodes of the control's tree: the address property, the record a connection opens with
// (through the network's proxy when it must), the default connections, a server that listens on a port the
// system chose, and a client connection whose session talks to a peer on loopback.

#include "opcontrol/NetTCPNodes.h"

#include "OpNetRig.h"
#include "platform/loop/LoopClock.h"
#include "tree/Nod_BDClass.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

class NetTCPNodesTest : public ::testing::Test, protected TOpNetRig {
protected:
    void SetUp() override { Build(); }

    // Protocol and mode come from the caller; address and ports are left for the test to set. The
    // cast holds because the class handed to Create is the one cast to.
    TNodConnexionTCP* AddConnection(std::string_view name, std::uint8_t protocol, std::uint8_t mode)
    {
        auto* made = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), name, *lan));
        made->Setup(false, 3, "", "", "", protocol, mode);
        return made;
    }
};

TEST_F(NetTCPNodesTest, AnAddressPropertyReadsDottedTextAndTellsOnlyChanges)
{
    struct TCase {
        const char* written;
        const char* read;
    };
    // An octet above 255 is held at 255, so 300 reads back as 255; octets that are absent or are
    // not numbers become 0. The order of the rows matters to the count below, since each write is
    // compared with the address the row before it left: rows 1, 2, 3 and 5 are changes.
    const TCase cases[] = { { "10.0.300.1", "10.0.255.1" }, { "1.2", "1.2.0.0" }, { "", "0.0.0.0" },
        { "a.b.c.d", "0.0.0.0" }, { "192.168.1.20", "192.168.1.20" } };
    TNodConnexionTCP* cnx = AddConnection("Cnx_1", 8, kModeClient);
    root->Run();
    TNod* ip = cnx->ChildById(TNodConnexionTCP::kDestIP);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->GetName(), "DestIP");
    EXPECT_EQ(ip->GetClassCode(), 27);
    int told = 0;
    // The comparison adds 1 for Changed and 0 for another reason, so other notices do not disturb
    // the count.
    TNodCallbackSubscriber counter([&](TNod&, TNodReason reason) { told += reason == TNodReason::Changed; });
    ASSERT_TRUE(ip->Subscribe(counter));
    for (const TCase& c : cases) {
        ASSERT_TRUE(ip->SetValueText(c.written));
        EXPECT_EQ(ip->GetValueText(), c.read) << c.written;
    }
    EXPECT_EQ(told, 4) << "\"a.b.c.d\" reads as the 0.0.0.0 already held";
    // Leading zeros do not make an octet octal: 020 is 20, not 16, so this is the address of the
    // last row again.
    ASSERT_TRUE(ip->SetValueText("192.168.001.020"));
    EXPECT_EQ(told, 4) << "the same address written again tells nothing";
    EXPECT_EQ(cnx->DestIP(), 0xC0A80114U);
}

TEST_F(NetTCPNodesTest, AnHttpClientToAnotherNetworkGoesThroughTheProxy)
{
    root->Run();
    (void)lan->SetPropBool(TNodNetTCP::kProxyUsed, true);
    (void)lan->SetPropLong(TNodNetTCP::kProxyHPort, 3128);
    ASSERT_TRUE(lan->SetPropText(TNodNetTCP::kProxyHIP, "10.0.0.1"));
    TNodConnexionTCP* cnx = AddConnection("Cnx_1", 8, kModeClient);
    cnx->SetDestIP(0xC6336405);
    cnx->SetDestPort(80);
    // The function passed to CreateAddress tells whether an address can be reached without the
    // proxy. Fixed answers keep the result independent of the networks of the machine that runs
    // the test.
    const auto offNet = [](TAddr) { return false; };
    const auto onNet = [](TAddr) { return true; };
    TParamRecord r = cnx->CreateAddress(offNet);
    EXPECT_EQ(r.mediaKind, 2);
    EXPECT_EQ(r.address, 0x0A000001U);
    EXPECT_EQ(r.remotePort, 3128);
    EXPECT_EQ(r.targetAddress, 0xC6336405U);
    EXPECT_EQ(r.targetPort, 80);
    r = cnx->CreateAddress(onNet);
    EXPECT_EQ(r.address, 0xC6336405U);
    // On a direct connection the destination is in address itself and the target stays 0.
    EXPECT_EQ(r.targetAddress, 0U);
    cnx->SetProtocol(10);
    EXPECT_EQ(cnx->CreateAddress(offNet).address, 0xC6336405U) << "FTP never goes through the HTTP proxy";
    // Back to protocol 8, so that the proxy switch alone decides the last check.
    cnx->SetProtocol(8);
    (void)lan->SetPropBool(TNodNetTCP::kProxyUsed, false);
    EXPECT_EQ(cnx->CreateAddress(offNet).address, 0xC6336405U);
}

TEST_F(NetTCPNodesTest, DefaultConnexionsAndTheServicesTheControlLacks)
{
    root->Run();
    // A child of another class keeps its name and its row is skipped.
    (void)TNod::Create(TNodFolder::StaticClass(), "DNS", *lan);
    // A bit's position is a protocol number: bit 1 asks for TELNET and bit 10 for FTP, as the
    // table below confirms. Bit 12 asks for DNS, the name the folder already holds, which is why
    // two connections are counted and not three.
    const std::uint32_t create = (1U << 1) | (1U << 10) | (1U << 12);
    NetTCPCreateDefaultConnexions(*lan, create, 0);
    NetTCPCreateDefaultConnexions(*lan, create, 0); // set up again, not doubled
    ASSERT_EQ(lan->CountChildrenOfClass(TNodConnexionTCP::StaticClass()), 2);
    struct TCase {
        const char* name;
        std::uint8_t protocol;
        std::uint16_t hotePort;
    };
    for (const TCase& c : { TCase { "FTP", 10, 21 }, TCase { "TELNET", 1, 23 } }) {
        auto* cnx = lan->ChildByName(c.name)->As<TNodConnexionTCP>();
        ASSERT_NE(cnx, nullptr) << c.name;
        EXPECT_FALSE(cnx->GetBool()) << c.name;
        EXPECT_TRUE(cnx->AutoStart());
        EXPECT_EQ(cnx->RetryDelay(), 4);
        EXPECT_EQ(cnx->Domain(), ":");
        EXPECT_EQ(cnx->NetworkPath(), lan->GetRootPath());
        EXPECT_EQ(cnx->Protocol(), c.protocol);
        EXPECT_EQ(cnx->OwnRecord().mode, kModeMultiServer);
        EXPECT_EQ(cnx->HotePort(), c.hotePort);
        EXPECT_EQ(cnx->DestPort(), 0);
    }
    // Switched on, the FTP server and the console end with 16: the control carries neither.
    NetTCPCreateDefaultConnexions(*lan, create, (1U << 10) | (1U << 1));
    EXPECT_EQ(lan->ChildByName("FTP")->As<TNodConnexionTCP>()->Status(), 16);
    EXPECT_EQ(lan->ChildByName("TELNET")->As<TNodConnexionTCP>()->Status(), 16);
    EXPECT_EQ(lan->Net()->ChannelCount(), 0U) << "nothing listens for them";
}

TEST_F(NetTCPNodesTest, AServerOnPortZeroListensOnLoopbackAndWritesItsPortBack)
{
    root->Run();
    TNodConnexionTCP* server = AddConnection("QOP", 3, kModeMultiServer);
    server->Command(TNodCommand::Start);
    (void)server->SetBool(true);
    EXPECT_EQ(server->Status(), kNetWait);
    // The connection was given no port of its own, so the value read here is the one found when
    // the server opened.
    const std::uint16_t port = server->HotePort();
    ASSERT_NE(port, 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This blocking connect needs no loop pass: the kernel completes the handshake for a listening
    // socket before the program accepts the link.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    (void)server->SetBool(false);
    // The channel is gone as soon as the node is switched off; no loop pass runs in between.
    EXPECT_EQ(server->Channel(), nullptr);
}

// A session that sends one line when the link runs and keeps what comes back.
class TLineSession final : public TCnxSession {
public:
    explicit TLineSession(std::string& received, int& closedWith)
        : m_received(received)
        , m_closedWith(closedWith)
    { }
    void Run(TCvTCP& channel) override { (void)channel.Send("ping\n"); }
    void Receive(TCvTCP&, std::vector<std::uint8_t>& bytes) override
    {
        // TCP keeps no message borders, so the answer may come in several calls and is appended.
        // Clearing the vector marks the bytes as taken.
        m_received.append(bytes.begin(), bytes.end());
        bytes.clear();
    }
    void Closed(int reason) override { m_closedWith = reason; }

private:
    // References to the test's own variables, so the results can still be read after the session
    // has ended; the variables must outlive the session.
    std::string& m_received;
    int& m_closedWith;
};

TEST_F(NetTCPNodesTest, AClientConnectionRunsItsProtocolsSessionToThePeerAndBack)
{
    root->Run();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then reads it back for SetPort below.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t size = sizeof address;
    (void)::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

    std::string received;
    int closedWith = -1;
    // Sessions are found by protocol number, so this 8 must match the protocol of the connection
    // made next.
    lan->SetSessionFactory(8, [&](TNodConnexionTCP&) { return std::make_unique<TLineSession>(received, closedWith); });
    TNodConnexionTCP* cnx = AddConnection("Cnx_1", 8, kModeClient);
    cnx->Command(TNodCommand::Start);
    // From here on the connection is driven through its TSynchroLink interface, with the target
    // given as text instead of a packed address.
    TSynchroLink& link = *cnx;
    link.SetTarget("127.0.0.1");
    link.SetPort(ntohs(address.sin_port));
    link.SetEnabled(true);
    link.Open();
    EXPECT_EQ(link.Status(), kNetWait);

    // Blocking here is fine although the loop stands still: Open has begun the connect and the
    // kernel finishes it.
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char line[5] = {};
    // MSG_DONTWAIT keeps recv from blocking the one thread that also has to pump the loop, without
    // which the line would not be sent.
    ASSERT_TRUE(PumpUntil([&] { return ::recv(peer, line, sizeof line, MSG_DONTWAIT) == 5; }));
    EXPECT_EQ(std::string(line, 5), "ping\n");
    ASSERT_EQ(::send(peer, "pong", 4, 0), 4);
    ::close(peer);
    // closedWith starts at -1, so another value shows that Closed was called.
    ASSERT_TRUE(PumpUntil([&] { return closedWith != -1; }));
    EXPECT_EQ(received, "pong");
    EXPECT_EQ(closedWith, kNetEnd);
    EXPECT_EQ(cnx->Channel(), nullptr);
    ::close(listener);

    // A protocol without a session of the control's is not carried.
    cnx->SetProtocol(9);
    link.Open();
    EXPECT_EQ(link.Status(), 16);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// A site of one page: every path names the root, whose page says hello.
class THelloSite final : public THttpSite {
public:
    std::string DefaultPath() override { return "/"; }
    int UserLevel(std::string_view, std::string_view) override { return 0; }
    std::string LevelName(int) override { return "Public"; }
    // Returns true for whatever path it is given, so the /page requested below is found as well.
    bool FindNode(std::string_view, THttpNode& node) override
    {
        node.name = "root";
        return true;
    }
    void WritePage(const THttpRequest&, const THttpNode&, bool, THttpPage& page) override { page.body = "hello"; }
};

TEST_F(NetTCPNodesTest, AnHttpServerConnectionServesTheNetworksSiteAndNothingWithoutOne)
{
    root->Run();
    TNodConnexionTCP* server = AddConnection("HTTP", 8, kModeMultiServer);
    server->Command(TNodCommand::Start);
    (void)server->SetBool(true);
    EXPECT_EQ(server->Status(), 16) << "no site: the control serves nothing";
    (void)server->SetBool(false);

    THelloSite site;
    // The site is set while the connection is off, and switching on then finds it; the first
    // attempt ended with 16 at that same step.
    lan->SetHttpSite(&site);
    (void)server->SetBool(true);
    ASSERT_EQ(server->Status(), kNetWait);
    const std::uint16_t port = server->HotePort();
    ASSERT_NE(port, 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /page HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    // recv returns 0 when the server has closed the link, and that marks the end of the answer. A
    // result of -1 means no bytes yet, so the loop is pumped again.
    ASSERT_TRUE(PumpUntil([&] {
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) answer.append(chunk, static_cast<std::size_t>(n));
        return n == 0;
    }));
    ::close(fd);
    // With start position 0, rfind can match at the front and nowhere else, so this is a test for
    // a prefix.
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 Ok\r\n", 0), 0U) << answer;
    EXPECT_NE(answer.find("Server:Ondrell 4.0.2 19/07/2011\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.size() - 5), "hello");
    (void)server->SetBool(false);
    // The network was given a pointer to a local variable, and lan outlives this function, so the
    // pointer is withdrawn before site is destroyed.
    lan->SetHttpSite(nullptr);
}

} // namespace
} // namespace corvane
