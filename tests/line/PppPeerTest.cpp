// A whole PPP call on a real serial line: the modem network (its Hayes driver off, so PPP takes the line
// at once) on one end of a pseudo-terminal pair, the scripted peer tests/peers/ppp_peer.py on the other.
// The peer negotiates LCP, authentication both ways and IPCP, pings the program's own stack through the
// IP hub, fetches a page from the program's web server through the own TCP, ends the link; every frame goes
// to a pcap that tshark decodes.

#include "ipnet/TcpipFixtures.h"
#include "ipstack/Net_TCP.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "line/Net_AutoConf.h"
#include "line/Net_PPP.h"
#include "line/Net_U.h"
#include "platform/os/Files.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"
#include "web/WebTestPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

std::string PeerScript()
{
    const char* top = std::getenv("DORVAN_SOURCE_DIR");
    if (top != nullptr) return std::string(top) + "/tests/peers/ppp_peer.py";
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "peers" / "ppp_peer.py").string();
}

class PppPeer : public TTcpipTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TTcpipTest::SetUp();
        TCom::AttachLoop(&loop);
        modem = Add<TNodNetU>(*root, "WAN");
        ASSERT_NE(modem, nullptr);
        (void)modem->Hayes()->SetBool(false);
        ppp = dynamic_cast<TNodProtocolPPP*>(modem->SubProtocol(TNodNetU::kPropPpp));
        ASSERT_NE(ppp, nullptr);
        (void)ppp->SetBool(true);
        // PPP alone takes the line, unless a test enables the auto-configuration.
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        (void)modem->SetPropBool(6, true); // the network's monitor
        modem->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        TcpipContext().pppPapLogin = [](std::string_view identity, std::string_view password) -> std::uint8_t {
            return identity == "alice" && password == "Secr3t!" ? 2 : 0;
        };
        TcpipContext().pppChapLogin
            = [](std::string_view name, const std::function<bool(std::string_view)>& matches) -> std::uint8_t {
            return name == "alice" && matches("Secr3t!") ? 2 : 0;
        };
    }
    void TearDown() override
    {
        m_peer.reset();
        m_pair.reset();
        TcpipContext().pppPapLogin = nullptr;
        TcpipContext().pppChapLogin = nullptr;
        TTcpipTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    // Runs the call with the peer's options; true when the peer said "DONE ok".
    bool Call(const std::vector<std::string>& options)
    {
        m_pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        if (!m_pair->Ready()) return false;
        m_hard->WriteString("TELECOM", "COM2", m_pair->ProgramEnd());
        pcap = m_folder.File("call.pcap");
        // The program's clock runs about five times as fast as real time while the line is quiet (Step waits
        // up to 2 ms for 10 ms of the program's time): the peer's restart timer is made five times shorter
        // too (0.6 s for the usual 3 s), so that both ends keep the proportions of a real link and a request
        // the program let pass is not waited for during 15 s of the program's time.
        std::vector<std::string> argv { "/usr/bin/python3", PeerScript(), m_pair->PeerEnd(), pcap, "--restart", "0.6" };
        argv.insert(argv.end(), options.begin(), options.end());
        m_peer = std::make_unique<TPeerProcess>(argv);
        if (!modem->SetPropText(TNodNetU::kPropFormat, "COM2|115200|N|8|1")) return false;
        (void)modem->SetBool(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < until && !m_peer->Done()) Step(2);
        // A few more passes: the program answers the peer's last frames.
        for (int i = 0; i < 20; ++i) Step(1);
        return m_peer->Output().find("DONE ok") != std::string::npos;
    }
    std::string Decoded()
    {
        TPeerProcess tshark({ "tshark", "-r", pcap, "-V" });
        for (int i = 0; i < 3000 && !tshark.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return tshark.Output();
    }
    static int Count(const std::string& text, std::string_view what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    TTempFolder m_folder;
    TWebContext m_webContext;
    std::unique_ptr<THard_Win> m_hard;
    std::unique_ptr<TPtyPair> m_pair;
    std::unique_ptr<TPeerProcess> m_peer;
    TNodNetU* modem = nullptr;
    TNodProtocolPPP* ppp = nullptr;
    std::string pcap;
    std::vector<std::string> monitor;
};

struct TCallCase {
    const char* name;
    bool incoming;
    bool papCan;
    bool papWant;
    bool chapWant;
    std::vector<std::string> peer;
    const char* authProtocol; // what tshark must find
};

TEST_F(PppPeer, NegotiatesAuthenticatesAndAnswersPings)
{
    const std::vector<TCallCase> cases {
        { "outgoing: the peer asks PAP of the program", false, true, false, false,
            { "--auth", "pap", "--expect-login", "dorvan", "--expect-password", "pw-of-the-program", "--echo" },
            "Password Authentication Protocol" },
        { "incoming: CHAP both ways", true, false, false, true,
            { "--auth", "chap", "--expect-login", "dorvan", "--expect-password", "pw-of-the-program", "--login",
                "alice", "--password", "Secr3t!" },
            "Challenge Handshake Authentication Protocol" },
        { "incoming: the caller identifies with PAP", true, false, true, false,
            { "--login", "alice", "--password", "Secr3t!" }, "Password Authentication Protocol" },
    };
    const TCallCase* only = nullptr;
    if (const char* pick = std::getenv("PPP_CASE")) only = &cases.at(static_cast<std::size_t>(std::atoi(pick)));
    for (const auto& c : cases) {
        if (only != nullptr && only != &c) continue;
        SCOPED_TRACE(c.name);
        (void)modem->SetBool(false);
        Run(100);
        monitor.clear();
        (void)ppp->SetPropBool(TNodProtocolPPP::kPropPAPCanAuth, c.papCan);
        (void)ppp->SetPropBool(TNodProtocolPPP::kPropPAPWantAuth, c.papWant);
        (void)ppp->SetPropBool(TNodProtocolPPP::kPropCHAPWantAuth, c.chapWant);
        modem->SetIncomingCallMark(c.incoming);
        modem->SetPppLogin("dorvan", "pw-of-the-program");
        const bool done = Call(c.peer);
        EXPECT_TRUE(done) << m_peer->Output();
        EXPECT_NE(m_peer->Output().find("LCP nak ACCM 000A0000"), std::string::npos) << "the peer's map was Nak'ed";
        EXPECT_NE(m_peer->Output().find("IPCP local=10.64.0.2"), std::string::npos);
        for (const char* ping : { "PING 1 ok", "PING 2 ok", "PING 3 ok" })
            EXPECT_NE(m_peer->Output().find(ping), std::string::npos) << ping;
        EXPECT_EQ(m_peer->Output().find("FCS bad"), std::string::npos) << m_peer->Output();
        EXPECT_EQ(m_peer->Output().find("code-reject"), std::string::npos) << "echo and discard are valid codes";
        if (std::string_view(c.peer.back()) == "--echo") {
            EXPECT_NE(m_peer->Output().find("LCP echo reply magic=00000000"), std::string::npos) << m_peer->Output();
        }
        const auto logged = [&](std::string_view part) {
            return std::any_of(
                monitor.begin(), monitor.end(), [&](const std::string& l) { return l.starts_with(part); });
        };
        EXPECT_TRUE(logged("PPP/LCP  End!")) << ::testing::PrintToString(monitor);
        EXPECT_TRUE(logged("PPP/LCP  EndAck")) << "the peer's Terminate-Request is acknowledged";
        EXPECT_TRUE(logged("PPP/IPv4")) << "datagrams traced";
        EXPECT_EQ(hub->WanDns(), 0x0A400035u) << "10.64.0.53 from the peer's Nak";
        for (const std::string& line : monitor) {
            EXPECT_EQ(line.find("Secr3t!"), std::string::npos) << line;
            EXPECT_EQ(line.find("pw-of-the-program"), std::string::npos) << line;
        }

        // tshark decodes every frame of both directions as well-formed PPP.
        const std::string decoded = Decoded();
        EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
        EXPECT_NE(decoded.find("PPP Link Control Protocol"), std::string::npos) << decoded.substr(0, 2000);
        EXPECT_NE(decoded.find(c.authProtocol), std::string::npos);
        EXPECT_NE(decoded.find("PPP IP Control Protocol"), std::string::npos);
        EXPECT_NE(decoded.find("Primary DNS Server IP Address"), std::string::npos);
        EXPECT_GE(Count(decoded, "Echo (ping) reply"), 3) << decoded.substr(0, 3000);
        (void)modem->SetBool(false);
        Run(100);
        m_peer.reset();
        m_pair.reset();
    }
}

TEST_F(PppPeer, ThePeerFetchesAPageThroughTheOwnTcp)
{
    // The web server on the modem network: a Multi-Server HTTP connection on port 80 of the own stack.
    ASSERT_TRUE(RegisterWebProtocols(ProtocolRegistry()));
    auto* system = Add<TNodFolder>(*root, "System");
    auto* users = Add<TNodFolderUser>(*system, "User");
    (void)Add<TNodSessionFolder>(*system, "Session");
    users->AdminUser()->SetPassword("Adm1n-pw");
    (void)Add<TTestPage>(*root, "Net");
    auto* http = Add<TNodConnexionTCP>(*modem, "WEB");
    http->Setup(true, 4, ":", "", "", kProtocolHTTP, TCnxKind::MultiServer);
    http->SetHotePort(80);
    (void)http->SetBool(true);
    http->SetStatus(TRunState::Start);

    modem->SetIncomingCallMark(true);
    // Incoming calls authenticate (CHAP asked of every caller by default).
    const bool done = Call({ "--login", "alice", "--password", "Secr3t!", "--ping", "1", "--fetch", "80:/Net-2" });
    EXPECT_TRUE(done) << m_peer->Output();
    EXPECT_NE(m_peer->Output().find("HTTP HTTP/1.1 200 Ok"), std::string::npos) << m_peer->Output();
    EXPECT_NE(m_peer->Output().find("BODY PAGE Net mode=2 query= level=0"), std::string::npos) << m_peer->Output();
    const std::string decoded = Decoded();
    EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Hypertext Transfer Protocol"), std::string::npos) << decoded.substr(0, 3000);
    (void)modem->SetBool(false);
    Run(100);
}

TEST_F(PppPeer, AnIncomingPppCallerReachesPppThroughTheAutoConfiguration)
{
    // The auto-configuration answers first: the caller never answers its six queries (it speaks PPP), so
    // the line goes to PPP after the PPP frame start.
    TNodSubProtocol* ac = modem->SubProtocol(TNodNetU::kPropAutoConf);
    ASSERT_NE(dynamic_cast<TNodProtocolAutoConf*>(ac), nullptr);
    (void)ac->SetBool(true);
    modem->SetIncomingCallMark(true);
    const bool done = Call({ "--login", "alice", "--password", "Secr3t!", "--ping", "2" });
    EXPECT_TRUE(done) << m_peer->Output() << ::testing::PrintToString(monitor);
    EXPECT_NE(m_peer->Output().find("PING 2 ok"), std::string::npos) << m_peer->Output();
    const auto logged
        = [&](std::string_view line) { return std::find(monitor.begin(), monitor.end(), line) != monitor.end(); };
    EXPECT_TRUE(logged("AUTO-CF:Magic Frame1 PPP")) << ::testing::PrintToString(monitor);
    EXPECT_TRUE(logged("PPP Start")) << ::testing::PrintToString(monitor);
    (void)modem->SetBool(false);
    Run(100);
}

} // namespace
