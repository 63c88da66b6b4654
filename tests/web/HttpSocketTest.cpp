// The web server over real sockets of 127.0.0.1: curl as the browser (HTTP/1.0, 1.1, keep-alive, HEAD,
// Basic credentials, posted forms, refused methods), and a randomised run of broken requests that the
// server must answer or close without stopping to serve the others.

#include "kernel/K2Time.h"
#include "tree/Nod_Variable.h"
#include "web/WebSocketFixture.h"

#include <random>

namespace {

class THttpSocketTest : public TWebSocketTest {
protected:
    void SetUp() override
    {
        TWebSocketTest::SetUp();
        label = static_cast<TNodVarString*>(TNod::Create(TNodVarString::StaticClass(), "Label", *page));
    }

    // Sends a kept-alive request of /Net on the peer's link and waits for its whole answer.
    bool AskNet(TRawPeer& peer) { return peer.Send(kKeptAliveNet) && NetAnswered(peer); }
    // Waits for the answer of /Net on the peer's link.
    bool NetAnswered(TRawPeer& peer)
    {
        std::string answer;
        return Until([&] {
            answer += peer.Drain();
            return answer.find("PAGE Net mode=0") != std::string::npos;
        });
    }

    static constexpr std::string_view kKeptAliveNet
        = "GET /Net HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n";
    TNodVarString* label = nullptr;
};

TEST_F(THttpSocketTest, CurlGetsPagesInHttp10And11)
{
    const std::string one = Curl({ "-i", "--http1.0", Url("/Net-2") });
    EXPECT_EQ(one.substr(0, 17), "HTTP/1.1 200 Ok\r\n") << one;
    EXPECT_NE(one.find("Content-Type: text/html; charset=windows-1252\r\n"), std::string::npos);
    EXPECT_EQ(one.substr(one.find("\r\n\r\n") + 4), "PAGE Net mode=2 query= level=0");
    const std::string two = Curl({ "--http1.1", Url("/Net?A=%41") });
    EXPECT_EQ(two, "PAGE Net mode=0 query=A=A& level=0");
    EXPECT_EQ(page->parameterA, "A");
}

TEST_F(THttpSocketTest, CurlKeepsTheConnectionOnlyWhenAskedForKeepAlive)
{
    // Two transfers in one curl run: the second reuses the first's connection (no new connect).
    const std::string kept = Curl({ "-w", "%{num_connects} ", "-H", "Connection: keep-alive", "-o", "/dev/null",
        Url("/Net"), "-o", "/dev/null", Url("/Net-1") });
    EXPECT_EQ(kept, "1 0 ");
    const std::string closed
        = Curl({ "-w", "%{num_connects} ", "-o", "/dev/null", Url("/Net"), "-o", "/dev/null", Url("/Net-1") });
    EXPECT_EQ(closed, "1 1 ") << "without Keep-Alive every answer ends its connection";
}

TEST_F(THttpSocketTest, AnIdleKeptAliveLinkSleepsUntilItsDeadlinesAndWakesForItsNextRequest)
{
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(AskNet(peer));
    ASSERT_EQ(Links(TCnxKind::Accepted).size(), 1u);
    TCvTCPWin* link = Links(TCnxKind::Accepted)[0];
    const auto* socket = static_cast<const TSocketHTTP*>(link->FirstHandler()->FirstSocket());
    Step();
    // Between requests it needs nothing before its first deadline: the idle time-out.
    EXPECT_TRUE(link->Sleeping());
    EXPECT_GT(link->QuietUntil(), Uptime());
    EXPECT_LE(link->QuietUntil(), Uptime() + kHttpReceiveTimeOut);
    EXPECT_EQ(socket->Request(), nullptr);
    Run(3000);
    EXPECT_TRUE(link->Sleeping()) << "still asleep, until the idle time-out";

    // Its next request wakes it and is answered on the same link.
    ASSERT_TRUE(AskNet(peer));
    ASSERT_EQ(Links(TCnxKind::Accepted).size(), 1u);
    EXPECT_EQ(Links(TCnxKind::Accepted)[0], link);
    // A partial request keeps it awake (its head deadline and the bytes to come).
    ASSERT_TRUE(peer.Send("GET /Net HT"));
    ASSERT_TRUE(Until([&] { return socket->Unread() > 0; }));
    Step();
    EXPECT_EQ(link->QuietUntil(), 0);
    EXPECT_FALSE(link->Sleeping());
    ASSERT_TRUE(peer.Send("TP/1.1\r\nConnection: Keep-Alive\r\n\r\n"));
    ASSERT_TRUE(NetAnswered(peer));

    // The idle time-out still ends it, asleep as it is.
    Run((kHttpReceiveTimeOut + 1) * 1000);
    ASSERT_TRUE(Until([&] {
        (void)peer.Drain();
        return peer.PeerClosed();
    }));
    EXPECT_TRUE(Links(TCnxKind::Accepted).empty());
}

TEST_F(THttpSocketTest, ALinkWaitingForItsNextRequestHoldsNoRoom)
{
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    // A page larger than every room's first block, and a request larger than the receive room's.
    page->tail = std::string(20000, 'x') + "<end>";
    const std::string request
        = "GET /Net?A=" + std::string(3000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(peer.Send(request));
        std::string answer;
        ASSERT_TRUE(Until([&] {
            answer += peer.Drain();
            return answer.ends_with("<end>");
        }));
        ASSERT_EQ(Links(TCnxKind::Accepted).size(), 1u);
        TCvTCPWin* link = Links(TCnxKind::Accepted)[0];
        const auto* socket = static_cast<const TSocketHTTP*>(link->FirstHandler()->FirstSocket());
        // Answered, it holds no send, receive or request room, at once and not only after a while.
        ASSERT_NE(link->SendBuffer(), nullptr);
        ASSERT_NE(link->ReceiveBuffer(), nullptr);
        EXPECT_EQ(link->Unsent(), 0u);
        EXPECT_EQ(link->SendBuffer()->Capacity(), 0u);
        EXPECT_EQ(link->ReceiveBuffer()->Capacity(), 0u);
        EXPECT_EQ(socket->Request(), nullptr);
        Step();
        EXPECT_TRUE(link->Sleeping()) << "asleep, until the idle time-out";
    }
}

TEST_F(THttpSocketTest, EmptiedRoomsServeTheNextAnswersAndOnlyModestOnesAreKept)
{
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    const auto ask = [&](std::size_t pageBytes) {
        page->tail = std::string(pageBytes, 'x') + "<end>";
        std::string answer;
        return peer.Send(kKeptAliveNet) && Until([&] {
            answer += peer.Drain();
            return answer.ends_with("<end>");
        });
    };
    ASSERT_TRUE(ask(5000));
    ASSERT_EQ(Links(TCnxKind::Accepted).size(), 1u);
    auto* network = static_cast<TNodNetIPWindows*>(Links(TCnxKind::Accepted)[0]->Network());
    // The request was read where the network reads (its handler took it all): no receive room; the send
    // room is kept.
    EXPECT_EQ(network->SpareRoomCount(), 1u);
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(ask(5000));
    EXPECT_EQ(network->SpareRoomCount(), 1u) << "taken again and given back by every answer";
    // A page of 20 KB or so (the transfer law's graph page) keeps its room as well: the next answers go
    // out of it without growing it again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ask(24 * 1024));
        EXPECT_EQ(network->SpareRoomCount(), 1u);
    }
    // An answer beyond what a spare holds takes the largest and grows it: that room goes to the heap.
    ASSERT_TRUE(ask(3 * TNodNetIPWindows::kSpareRoomMax));
    EXPECT_EQ(network->SpareRoomCount(), 0u);
}

TEST_F(THttpSocketTest, CurlHeadBasicCredentialsFormsAndRefusedMethods)
{
    const std::string head = Curl({ "-I", Url("/Net") });
    EXPECT_NE(head.find("Content-Length:0\r\n"), std::string::npos) << head;

    EXPECT_EQ(Curl({ "-u", "admin:Secret1", Url("/Secret") }), "PAGE Secret mode=0 query= level=4");
    EXPECT_EQ(sessions->SessionCount(), 0u) << "Basic credentials leave no session behind";
    EXPECT_EQ(Curl({ "-u", "admin:wrong", Url("/Secret") }).find("PAGE"), std::string::npos);

    EXPECT_EQ(Curl({ "-d", ":Net.Label=from curl&BP_12=Enable", Url("/Net") }), "PAGE Net mode=0 query= level=0");
    EXPECT_EQ(label->GetValueText(), "from curl");

    const std::string refused = Curl({ "-i", "-X", "PUT", Url("/Net") });
    EXPECT_EQ(refused, "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n");
}

TEST_F(THttpSocketTest, AGuestCannotWriteAPasswordThroughTheQuery)
{
    TNodUser* admin = users->AdminUser();
    (void)Curl({ Url("/Net?WLOG=Visitor:guestpw&:System.User.Admin.PSW=hacked") });
    (void)Curl({ Url("/Net?:System.User.Admin.PSW=hacked") });
    EXPECT_TRUE(admin->PasswordEquals("Secret1"));
    EXPECT_EQ(users->FindLogin("Admin", "hacked"), nullptr);
}

TEST_F(THttpSocketTest, ABodyAnnouncedWithExpectIsAskedForAtOnceInHttp11Only)
{
    const struct {
        std::string_view version;
        bool asked;
    } cases[] = { { "HTTP/1.1", true }, { "HTTP/1.0", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version));
        TRawPeer peer;
        ASSERT_TRUE(peer.Connect(port));
        ASSERT_TRUE(peer.Send("POST /Net " + std::string(c.version)
            + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\nExpect: "
              "100-continue\r\n\r\n"));
        std::string said;
        const bool asked = Until([&] {
            said += peer.Drain();
            return !said.empty();
        });
        EXPECT_EQ(asked, c.asked);
        if (c.asked) {
            EXPECT_EQ(said, "HTTP/1.1 100 Continue\r\n\r\n") << "asked once, before any answer";
        }
        // The body, then the page's one answer.
        ASSERT_TRUE(peer.Send("A=abc"));
        ASSERT_TRUE(Until([&] {
            said += peer.Drain();
            return said.find("PAGE Net mode=0") != std::string::npos;
        })) << said;
        const std::string answer = c.asked ? said.substr(said.find("\r\n\r\n") + 4) : said;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << said;
        EXPECT_EQ(said.find("100 Continue", 20), std::string::npos) << said;
    }
}

TEST_F(THttpSocketTest, BrokenRequestsAreAnsweredOrClosedAndOthersStillServed)
{
    std::mt19937 random(20261213);
    auto bytes = [&](std::size_t n) {
        std::string text(n, '\0');
        for (char& c : text) c = static_cast<char>(random() & 0xFF);
        return text;
    };
    const std::string good = "GET /Net HTTP/1.0\r\n\r\n";
    const std::vector<std::string> seeds = {
        good,
        "POST /Net HTTP/1.1\r\nContent-Length: 20\r\nConnection: Keep-Alive\r\n\r\nabc",
        "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n",
        "GET /Net?" + std::string(3000, '%') + " HTTP/1.0\r\nAuthorization: Basic ###\r\n\r\n",
        "GET /Net HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "GET /Net HTTP/1.0\r\nIf-Modified-Since: garbage\r\nHost: a:b:c:d\r\nAccept-Language: ,,;-\r\n\r\n",
    };
    int answered = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::unique_ptr<TRawPeer>> peers;
        for (int k = 0; k < 5; ++k) {
            std::string request;
            switch (random() % 4) {
            case 0:
                request = bytes(1 + random() % 400);
                break;
            case 1:
                request = seeds[random() % seeds.size()].substr(0, random() % 60);
                break; // truncated
            case 2: {
                request = seeds[random() % seeds.size()];
                for (int flips = 0; flips < 4; ++flips)
                    request[random() % request.size()] = static_cast<char>(random());
                break;
            }
            default:
                request = "GET /Net HTTP/1.1\r\nX-Long: " + std::string(random() % 40000, 'x') + "\r\n\r\n";
            }
            auto peer = std::make_unique<TRawPeer>();
            ASSERT_TRUE(peer->Connect(port));
            (void)peer->Send(request);
            if (random() % 3 == 0) peer->ShutdownSend();
            peers.push_back(std::move(peer));
        }
        // Meanwhile a well-formed request on its own connection is answered.
        TRawPeer probe;
        ASSERT_TRUE(probe.Connect(port));
        ASSERT_TRUE(probe.Send(good));
        std::string answer;
        ASSERT_TRUE(Until([&] {
            answer += probe.Drain();
            return probe.PeerClosed();
        })) << "round "
            << round;
        ASSERT_EQ(answer.substr(0, 17), "HTTP/1.1 200 Ok\r\n") << "round " << round;
        for (auto& peer : peers) (void)peer->Drain();
        ++answered;
    }
    EXPECT_EQ(answered, 40);
    // Whatever still waits for bytes gives up 30 s after its last one; nothing is left hanging.
    Run(31000);
    ASSERT_TRUE(Until([&] { return Links(TCnxKind::Accepted).empty(); }));
    EXPECT_EQ(Links(TCnxKind::MultiServer).size(), 1u) << "the listener still serves";
}

} // namespace

namespace {

// Deleting a node through each page road, over real sockets and under the sanitizers, including the
// connection (and the network) that carries the very request asking for it. A GET of the same road
// never deletes. Each road starts from a fresh tree.
class THttpDeleteTest : public THttpSocketTest {
protected:
    void DeleteThrough(const std::vector<std::string>& postArgs, const std::function<bool()>& gone)
    {
        (void)Curl({ "-u", "admin:Secret1", postArgs.back() });
        Run(50);
        EXPECT_FALSE(gone()) << "a GET deleted";
        std::vector<std::string> post = { "-u", "admin:Secret1" };
        post.insert(post.end(), postArgs.begin(), postArgs.end());
        EXPECT_NE(Curl(post), "");
        EXPECT_TRUE(Until(gone));
        Run(100);
    }
};

TEST_F(THttpDeleteTest, APageNodeByPageMode32767)
{
    (void)Add<TTestPage>(*page, "Other");
    DeleteThrough({ "-d", "x=1", Url("/Net/Other-32767") }, [&] { return page->ChildByName("Other") == nullptr; });
}

TEST_F(THttpDeleteTest, TheServingConnectionByPageMode32767)
{
    DeleteThrough({ "-d", "x=1", Url("/LAN/HTTP-32767") }, [&] { return net->ChildByName("HTTP") == nullptr; });
    EXPECT_TRUE(Links(TCnxKind::MultiServer).empty()) << "its listener is closed with it";
}

TEST_F(THttpDeleteTest, TheServingConnectionByTheNetPagesCommand)
{
    DeleteThrough({ "-d", "BP_15=1", Url("/LAN-8") }, [&] { return net->ChildByName("HTTP") == nullptr; });
}

TEST_F(THttpDeleteTest, TheServingNetworkByPageMode32767)
{
    DeleteThrough({ "-d", "x=1", Url("/LAN-32767") }, [&] { return root->ChildByName("LAN") == nullptr; });
    net = nullptr;
}

} // namespace
