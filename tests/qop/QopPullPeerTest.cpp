// The TRSII pull of a push publication: tests/peers/trsii_client.py, a python3 TRSII client with its own
// codec, asks the program's TRSII server over loopback TCP with "GET?" lines. The publication's connection is
// the server connection the client reaches; its answers are compared byte for byte with the records of the
// publication's ring.

#include "ipnet/Net_TCPWin.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "platform/loop/EventLoop.h"
#include "qop/QopFixtures.h"
#include "qop/Srv_QOPExport.h"
#include "support/PeerProcess.h"
#include "trsii/Mess_TRSII.h"

#include <chrono>
#include <functional>

namespace {

namespace P = TQOPExportProp;

class QopPullPeer : public TQopTest {
protected:
    void SetUp() override
    {
        TQopTest::SetUp();
        RegisterQOPExportClasses(registry);
        ASSERT_TRUE(RegisterTrsIIProtocols(ProtocolRegistry()));
        TNodNetIPWindows::AttachLoop(&m_loop);
        TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root)->Command(TNodCommand::Start);
        ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "IP", *root));
        ip->Command(TNodCommand::Start);
        ip->SetSystemChosenPorts(true);
        (void)ip->SetBool(true);
        (void)ip->SetPropBool(6, true); // Monitor
        ip->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        server = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "CENTRE", *ip));
        server->Command(TNodCommand::Start);
        server->Setup(true, 4, ":", "", "", kProtocolTrsII, TCnxKind::MultiServer);
        server->SetHotePort(0);
        server->SetDestIP("127.0.0.1");
        (void)server->SetBool(true);
        server->SetStatus(TRunState::Start);
        ASSERT_TRUE(Pump([&] { return ListenPort() != 0; }, 5));

        TNod* directory = TNod::Create(TNodQOPExport::StaticClass(), "QOPExport", *root);
        directory->Command(TNodCommand::Start);
        TNodRess* made = folder->CreateResourceAutoName(TNodRessQOPExport::StaticClass());
        ASSERT_NE(made, nullptr);
        pub = made->As<TNodRessQOPExport>();
        ASSERT_TRUE(pub->SetPropText(P::PushIdentity, "STATION-A"));
        ASSERT_TRUE(pub->SetPropLong(P::PushWatchDog, 0));
        ASSERT_TRUE(pub->ChildById(P::PushCnx)->SetValueText(server->GetRootPath()));
        ASSERT_TRUE(pub->SetBool(true));
        Run(200);
        ASSERT_EQ(pub->Connection(), server);
        // START, then three changes of the item: four records pending, the full build waiting behind them.
        pub->AddItem(level);
        for (const int value : { 1, 2, 3 }) ASSERT_TRUE(level->SetLong(value));
        ASSERT_EQ(pub->Pending(), 4);
    }
    void TearDown() override
    {
        peer.reset();
        ip->SetMonitorHook({});
        TQopTest::TearDown();
        TNodNetIPWindows::AttachLoop(nullptr);
    }
    std::uint16_t ListenPort() const
    {
        for (const auto& channel : ip->Channels()) {
            const auto* link = static_cast<const TCvTCPWin*>(channel.get());
            if (!channel->IsClosed() && link->Opener() == server && channel->Kind() == TCnxKind::MultiServer)
                return link->Local().port;
        }
        return 0;
    }
    bool Pump(const std::function<bool()>& done, int seconds = 40)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            (void)m_loop.RunOnce(1);
            Run(10);
        }
        return done();
    }
    std::string PeerOutput()
    {
        if (peer == nullptr) return {};
        (void)peer->Done();
        return peer->Output();
    }
    // The client's answers ("RX" lines, "|" for TAB) to the requests.
    std::vector<std::string> Ask(const std::vector<std::string>& requests)
    {
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("trsii_client.py"), "tcp",
            std::to_string(ListenPort()) };
        argv.insert(argv.end(), requests.begin(), requests.end());
        peer = std::make_unique<TPeerProcess>(argv);
        const auto said = [&] {
            const std::string out = PeerOutput();
            return out.find("DONE\n") != std::string::npos || out.find("TIMEOUT\n") != std::string::npos;
        };
        EXPECT_TRUE(Pump(said)) << PeerOutput();
        const std::string out = PeerOutput();
        EXPECT_EQ(out.find("BADSUM"), std::string::npos) << out;
        std::vector<std::string> answers;
        for (std::size_t at = 0; at < out.size();) {
            std::size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            if (out.compare(at, 3, "RX ") == 0) answers.push_back(out.substr(at + 3, end - at - 3));
            at = end + 1;
        }
        return answers;
    }
    // The "GET=" answer the ring gives for its records first .. last (indexes), as the client prints it.
    std::string Pulled(std::int32_t first, std::int32_t last) const
    {
        std::string line = "GET=";
        for (std::int32_t i = first; i <= last; ++i) line += "\t" + pub->RecordPullText(i);
        for (char& c : line)
            if (c == '\t') c = '|';
        return line;
    }

    TTcpipContext tcpipContext;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    TNodNetIPWindows* ip = nullptr;
    TNodConnexionTCP* server = nullptr;
    TNodRessQOPExport* pub = nullptr;
    std::unique_ptr<TPeerProcess> peer;
};

TEST_F(QopPullPeer, AClientPullsTheRecordsInOrderAndIsToldWhenItLostItsPlace)
{
    const auto answers = Ask({ "GET?|#1|5", "ACCES|Admin:" + std::string(kAdminPassword), "GET?||2", "GET?|#2|1",
        "GET?|#2|1", "GET?|20261215000000|9", "GET?|#3|5" });
    ASSERT_EQ(answers.size(), 7u) << PeerOutput();
    // Records leave the ring as they are pulled: a session without a user pulls nothing.
    EXPECT_EQ(answers[0], "STATUT|132|Err.Acces");
    EXPECT_EQ(answers[1], "STATUT|000|Ok");
    EXPECT_EQ(answers[2], Pulled(0, 1));
    EXPECT_EQ(answers[2].substr(0, 27), "GET=|#1|SITE.STATION-A|STAR") << "the START marker first";
    // "#2" names the last record received: the pull goes on with the third.
    EXPECT_EQ(answers[3], Pulled(2, 2));
    EXPECT_EQ(answers[4], "STATUT|146|Token Incorrect") << "#2 is older than the last record handed out";
    // By date the pull starts again with the last record handed out.
    EXPECT_EQ(answers[5], Pulled(2, 2));
    EXPECT_EQ(answers[6], Pulled(3, 3));
    EXPECT_NE(pub->PartState(7), 0) << "the first GET? asks for a full build";
}

TEST_F(QopPullPeer, NothingPendingAnswersFinAndADisabledPublicationNothing)
{
    std::string reply;
    pub->PullLines(0, 0, reply, 100);
    ASSERT_TRUE(Pump([&] { return pub->PartState(7) == 3 && pub->Pending() > 0; }, 10));
    // The build's records, pulled as a client does: naming the last record it received.
    for (int n = 0; n < 10 && pub->Pending() > 0; ++n) pub->PullLines(pub->LastSent() + 1, 0, reply, 100);
    ASSERT_EQ(pub->Pending(), 0);
    const auto held = Ask({ "ACCES|Admin:" + std::string(kAdminPassword), "GET?|#9|3" });
    ASSERT_EQ(held.size(), 2u) << PeerOutput();
    EXPECT_EQ(held[1], "STATUT|001|FIN");
    ASSERT_TRUE(pub->SetBool(false));
    Run(200);
    const auto off = Ask({ "ACCES|Admin:" + std::string(kAdminPassword), "GET?||3" });
    ASSERT_EQ(off.size(), 2u) << PeerOutput();
    EXPECT_EQ(off[1], "STATUT|133|Err.Parameter");
}

} // namespace
