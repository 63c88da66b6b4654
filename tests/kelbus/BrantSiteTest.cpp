// The Brant LAN/WAN site of a Brant station (software kind 1): what it wires when it is made (its TRSII line
// on COM1, its bridge from COM2 to the LAN's "Cnx_BRANT" on port 2001, only where the settings file allows
// it), its page, a saved tree bringing it back, and two real peers: the remote unit tests/peers/trsii_unit.py
// at the far end of COM1 (a pseudo-terminal pair; the test carries the channel's blocks to and from it as
// the module's serial port does) and a TCP client of the bridge on 127.0.0.1 in a network namespace of the
// test's own, so that port 2001 is nobody else's.

#include "comm/CommContext.h"
#include "comm/Mess_Terminal.h"
#include "comm/Net_Com.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLContext.h"
#include "html/HTMLStore.h"
#include "ipnet/Net_Hard.h"
#include "ipnet/Net_TCPWin.h"
#include "ipnet/TcpipFixtures.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kelbus/Ress_IEBrantLWan.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

class BrantSite : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterComClasses(registry);
        RegisterTcpipClasses(registry);
        RegisterHardClasses(registry);
        RegisterIEClasses(registry);
        RegisterQorNetClasses(registry);
        RegisterKelbusClasses(registry);
        ASSERT_TRUE(RegisterTrsIIProtocols(ProtocolRegistry()));
        ASSERT_TRUE(RegisterRelayProtocols(ProtocolRegistry()));
        QodBlobBufferReset();
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        hard = static_cast<TNodHard_Win*>(TNod::Create(TNodHard_Win::StaticClass(), "Net", *root));
        hard->SetSoftKind(kSoftKindBrant);
        hard->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        root->Run();
    }
    void TearDown() override
    {
        root.reset();
        m_hard.reset();
        SetProgramFolder("");
    }

    void AllowBridge(bool on) { m_hard->WriteString("TELECOM", "BrantBridge", on ? "1" : "0"); }
    // The site as the KelBUS slave network of a Brant station asks for it.
    TNodRessIEBRANTLWan* PeerSite()
    {
        TNodRessIESiteQN* made = CreateQNPeerSite("???", "x", TQNPeer::Brant, true);
        return made != nullptr ? made->As<TNodRessIEBRANTLWan>() : nullptr;
    }
    TNodNet* Lan() const { return hard->LocalNetwork()->As<TNodNet>(); }
    TNodConnexionTCP* CnxBrant() const
    {
        TNod* found = Lan()->ChildByName("Cnx_BRANT");
        return found != nullptr ? found->As<TNodConnexionTCP>() : nullptr;
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }

    // Built first, freed last.
    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TTcpipContext tcpipContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodHard_Win* hard = nullptr;
    TNodFolderRessource* folder = nullptr;
};

TEST_F(BrantSite, APeerOnABrantStationGetsTheOneBuiltInSiteWithItsTrsIILineOnCom1)
{
    TNodRessIEBRANTLWan* site = PeerSite();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->GetName(), "BRANT");
    EXPECT_EQ(site->GetClassCode(), 667);
    EXPECT_TRUE(site->IsBuiltIn());
    EXPECT_EQ(HTMLIntlText(site->Class().Info().caption), "BRANT");
    EXPECT_EQ(site->PeerKind(), TQNPeer::Brant);
    EXPECT_TRUE(site->Build());
    // Asked again (the slave network restarts), the same site.
    EXPECT_EQ(PeerSite(), site);

    // Its channels: the Brant unit's own, rows 37, COM numbers by their tags, each with a BRANT network on.
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        TNodKelBUS_COM* com = site->Com(n);
        ASSERT_NE(com, nullptr);
        EXPECT_EQ(com->CreationTag(), n);
        EXPECT_EQ(com->Row(), kKelbusRowSlave);
        EXPECT_EQ(com->ComNumber(), n);
        ASSERT_NE(com->Network(), nullptr);
        EXPECT_EQ(com->Network()->GetClassCode(), TNodNetBRANTLWan::StaticClass().Code());
        EXPECT_TRUE(com->Network()->GetBool());
        EXPECT_TRUE(com->Enabled()) << "the channel follows its network";
        TNodConnexion* cnx = site->ComConnexion(n);
        ASSERT_NE(cnx, nullptr);
        EXPECT_TRUE(cnx->IsEnabled());
        EXPECT_TRUE(cnx->AutoStart());
        EXPECT_EQ(cnx->TentaTempo(), 2);
        EXPECT_EQ(cnx->Params().Kind, TCnxKind::Customer);
    }
    EXPECT_EQ(site->ComConnexion(1)->Params().ProtocolId, kProtocolTrsII);
    EXPECT_EQ(site->ConnexionTarget(), site->ComConnexion(1)) << "the site's sessions run on COM1";
    EXPECT_EQ(site->ComConnexion(2)->Params().ProtocolId, kProtocolCnxToCnx);
    // The unit is never called: no Call input on its page.
    auto* call = dynamic_cast<TNodPropIO*>(site->ChildById(TIETeleProp::Call));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->Shown(), 0);
}

TEST_F(BrantSite, TheBridgeIsOffUnlessTheSettingsFileAllowsIt)
{
    // By default: COM2 waits for a partner it does not name, and the LAN has no server on 2001.
    TNodRessIEBRANTLWan* site = PeerSite();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(CnxBrant(), nullptr);
    EXPECT_EQ(site->ComConnexion(2)->DomainPath(), "");
    EXPECT_EQ(site->Bridge(), nullptr);

    // Allowed: the two sides name each other, the server on 2001 takes one client at a time.
    AllowBridge(true);
    folder->FreeChild(*site);
    site = PeerSite();
    ASSERT_NE(site, nullptr);
    TNodConnexionTCP* bridge = CnxBrant();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(site->Bridge(), bridge);
    TNodConnexion* com2 = site->ComConnexion(2);
    EXPECT_EQ(com2->DomainPath(), bridge->GetRootPath());
    EXPECT_EQ(bridge->DomainPath(), com2->GetRootPath());
    EXPECT_EQ(bridge->Params().ProtocolId, kProtocolCnxToCnx);
    EXPECT_EQ(bridge->Params().Kind, TCnxKind::MonoServer);
    EXPECT_EQ(bridge->HotePort(), 2001);
    EXPECT_TRUE(bridge->IsEnabled());

    // The setting withdrawn: the site made again (or started from a saved tree) switches the server off.
    AllowBridge(false);
    folder->FreeChild(*site);
    EXPECT_TRUE(bridge->IsEnabled()) << "the connection is the LAN's: it outlives the site";
    site = PeerSite();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->Bridge(), bridge);
    EXPECT_FALSE(bridge->IsEnabled());
    // A site that starts (as after a load) finds the bridge switched on and switches it off.
    TNod* later = TNod::Create(TNodFolder::StaticClass(), "Later", *root);
    auto* loaded = static_cast<TNodRessIEBRANTLWan*>(TNod::Create(TNodRessIEBRANTLWan::StaticClass(), "BRANT", *later));
    bridge->Setup(true, 2, loaded->ComConnexion(2)->GetRootPath(), "", "", kProtocolCnxToCnx, TCnxKind::MonoServer);
    ASSERT_TRUE(bridge->SetBool(true));
    ASSERT_EQ(loaded->Bridge(), bridge);
    later->Command(TNodCommand::Start);
    EXPECT_FALSE(bridge->IsEnabled());
}

TEST_F(BrantSite, ThePageShowsTheWiringInsteadOfTheLineRows)
{
    TNodRessIEBRANTLWan* site = PeerSite();
    ASSERT_NE(site, nullptr);
    Run(100);
    TWebTestRequest request(*root);
    const std::string page = NbspAsBlanks(request.Path(site->GetPath()).UserLevel(4).Run());
    ASSERT_EQ(request.Outcome(), TWebOutcome::Page);
    EXPECT_NE(page.find("Serial lines and TCP bridge"), std::string::npos) << page;
    EXPECT_NE(page.find("BRANT_COM1 : "), std::string::npos);
    EXPECT_NE(page.find("BRANT_COM2 : "), std::string::npos);
    EXPECT_NE(page.find("Off (setting [TELECOM] BrantBridge=1)"), std::string::npos);
    for (const char* row : { "Maximum number of resources by status summary", "Multiplexed Site",
             "Event log Transmission", "Call the Site" })
        EXPECT_EQ(page.find(row), std::string::npos) << row;
    // A QOR-NET site keeps them.
    TNodRess* plain = folder->CreateResourceNamed(TNodRessIESiteQN::StaticClass(), nullptr, "QN");
    ASSERT_NE(plain, nullptr);
    TWebTestRequest other(*root);
    const std::string qn = NbspAsBlanks(other.Path(plain->GetPath()).UserLevel(4).Run());
    EXPECT_NE(qn.find("Maximum number of resources by status summary"), std::string::npos);
    EXPECT_EQ(qn.find("Serial lines and TCP bridge"), std::string::npos);
    // The Kind select (on the Parameters tab) offers the units that speak TRSII, and the Brant site the Brant
    // unit alone.
    const auto kinds = [&](TNod& node) {
        TWebTestRequest kindPage(*root);
        const std::string html = kindPage.Path(node.GetPath() + "-13").UserLevel(4).Run();
        const std::size_t at = html.find(node.ChildById(TIETeleProp::Kind)->GetRootPath());
        const std::size_t end = html.find("</select>", at);
        if (at == std::string::npos || end == std::string::npos) return std::string("no select");
        std::string names;
        for (const char* name : { "Divers", "PC", "VIREL", "e-VIREL", "DORVAN", "MARDO", "BRANT", "BRANT-LAN", "VEXO" })
            if (html.substr(at, end - at).find(">" + std::string(name) + "<") != std::string::npos)
                names += std::string(name) + " ";
        return names;
    };
    ASSERT_TRUE(plain->SetPropLong(TIETeleProp::Kind, 5));
    ASSERT_TRUE(site->SetPropLong(TIETeleProp::Kind, 7));
    EXPECT_EQ(kinds(*plain), "e-VIREL DORVAN MARDO BRANT VEXO ");
    EXPECT_EQ(kinds(*site), "BRANT ");
    // A kind the class does not offer (set by a caller or a load) is offered as the current one, so that a post
    // of the page keeps it.
    ASSERT_TRUE(site->SetPropLong(TIETeleProp::Kind, 8));
    EXPECT_EQ(kinds(*site), "BRANT BRANT-LAN ");
}

TEST_F(BrantSite, ASavedTreeBringsTheSiteBackWithItsClassAndWiring)
{
    TNodRessIEBRANTLWan* site = PeerSite();
    ASSERT_NE(site, nullptr);
    site->SetIdentity("UNIT7");
    site->SetReference("96");
    ASSERT_TRUE(site->SetPropBool(TQNSiteProp::Correlation, true));
    ASSERT_TRUE(site->SetPropText(TRessProp::Title, "Pumping station"));
    TBuffer buffer(0, 0);
    ASSERT_TRUE(folder->WriteQOD(buffer, true));

    // A second tree reads the folder: the record of class 667 makes a Brant site again.
    TNodRootOwner other = TNodRoot::Create(false);
    other->SetRegistry(&registry);
    auto* copy = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *other));
    other->SetLoading(true);
    ASSERT_TRUE(copy->LoadFromBuffer(buffer));
    other->SetLoading(false);
    copy->Command(TNodCommand::Start);
    TNod* found = copy->ChildByName("BRANT");
    ASSERT_NE(found, nullptr);
    auto* loaded = found->As<TNodRessIEBRANTLWan>();
    ASSERT_NE(loaded, nullptr) << found->Class().Name();
    EXPECT_EQ(loaded->Identity(), "UNIT7");
    EXPECT_EQ(loaded->Reference(), "96");
    EXPECT_TRUE(loaded->Correlation());
    ASSERT_NE(loaded->Com(1), nullptr);
    ASSERT_NE(loaded->Com(2), nullptr);
    EXPECT_EQ(loaded->Com(1)->NextSibling() == nullptr ? 0 : 1, 1) << "one COM1, one COM2, no copies";
    int channels = 0;
    for (TNod* child = loaded->FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->As<TNodKelBUS_COM>() != nullptr) ++channels;
    EXPECT_EQ(channels, 2);
    ASSERT_NE(loaded->ComConnexion(1), nullptr);
    EXPECT_EQ(loaded->ComConnexion(1)->Params().ProtocolId, kProtocolTrsII);
    EXPECT_EQ(loaded->ConnexionTarget(), loaded->ComConnexion(1));
    other.reset();
}

// ---- the remote unit behind COM1 ---------------------------------------------------------------------------

// The test plays the module's serial port: each turn it takes the channel's block as the site's poll would,
// writes it to the line, and hands back what the line brought with the acknowledgement.
class BrantSiteLine : public BrantSite {
protected:
    void TearDown() override
    {
        if (m_fd >= 0) ::close(m_fd);
        unit.reset();
        pair.reset();
        BrantSite::TearDown();
    }
    void ModuleTurn(TNodKelBUS_COM& com)
    {
        std::string request;
        com.ComRequest(request);
        if (request.size() > 1) {
            const std::string block = request.substr(1);
            ASSERT_EQ(::write(m_fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
            m_toggle = !m_toggle; // taken
        }
        std::string answer(1, static_cast<char>((m_toggle ? 0x40 : 0x00) | (com.ComNumber() == 2 ? 0x80 : 0)));
        char chunk[256];
        for (ssize_t n; (n = ::read(m_fd, chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
        com.ComAnswer(answer, 0);
    }
    bool PeerSaid(std::string_view text) const
    {
        (void)unit->Done();
        return unit->Output().find(text) != std::string::npos;
    }

    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> unit;
    int m_fd = -1;
    bool m_toggle = false;
};

TEST_F(BrantSiteLine, TheSiteLogsInToTheUnitOnCom1AndLearnsItsRelease)
{
    pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
    ASSERT_TRUE(pair->Ready()) << "socat did not start";
    unit = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/bin/python3",
        PeerScriptPath("trsii_unit.py"), "pty", pair->PeerEnd(), "--ident=UNIT7", "--ref=96", "--kind=29",
        "--password=Pw1234", "--date=" + SecondsToText(NowLocal(), kDateDayShort),
        "--time=" + SecondsToText(NowLocal(), kDateTimeOfDay) });
    for (int i = 0; i < 1000 && !PeerSaid("READY"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(PeerSaid("READY")) << unit->Output();
    m_fd = ::open(pair->ProgramEnd().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(m_fd, 0);

    TNodRessIEBRANTLWan* site = PeerSite();
    ASSERT_NE(site, nullptr);
    site->SetIdentity("UNIT7");
    site->SetPassword("Pw1234");
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::DateSyncro, false));
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, false));
    TNodKelBUS_COM* com1 = site->Com(1);
    ASSERT_NE(com1, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < until && !(site->Connected() && PeerSaid("STATUT|000"))) {
        ModuleTurn(*com1);
        Run(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(site->Reference(), "96") << unit->Output();
    EXPECT_TRUE(site->Connected());
    EXPECT_TRUE(PeerSaid("|ACCES|Pw1234")) << unit->Output();
    EXPECT_EQ(unit->Output().find("BADSUM"), std::string::npos) << unit->Output();
}

// ---- the TCP bridge -------------------------------------------------------------------------------------------

// The station's sockets in a network namespace of the test's own: port 2001 on its loopback is free.
class BrantBridge : public BrantSiteLine {
protected:
    void SetUp() override
    {
        m_original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0) {
            if (m_original >= 0) ::close(m_original);
            m_original = -1;
            GTEST_SKIP() << "cannot make a network namespace (run as root): " << std::strerror(errno);
        }
        TPeerProcess up({ "ip", "link", "set", "lo", "up" });
        for (int i = 0; i < 500 && !up.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(up.Done() && up.ExitCode() == 0);
        TNodNetIPWindows::AttachLoop(&loop);
        BrantSiteLine::SetUp();
    }
    void TearDown() override
    {
        if (m_original < 0) return;
        BrantSiteLine::TearDown();
        TNodNetIPWindows::AttachLoop(nullptr);
        (void)::setns(m_original, CLONE_NEWNET);
        ::close(m_original);
    }
    // One pass of the program's loop: socket events, then 10 ms of the scheduler.
    void Step()
    {
        (void)loop.RunOnce(2);
        Run(10);
        (void)loop.RunOnce(0);
    }
    bool Until(const std::function<bool()>& done, int passes = 1000)
    {
        for (int i = 0; i < passes; ++i) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    // The module's side of COM2: the channel's block taken (what the bridge sent towards the unit), and
    // the unit's bytes handed in with the acknowledgement.
    std::string ModuleExchange(TNodKelBUS_COM& com, std::string_view fromUnit)
    {
        std::string request;
        com.ComRequest(request);
        std::string block = request.size() > 1 ? request.substr(1) : std::string();
        if (!block.empty()) m_toggle = !m_toggle;
        std::string answer(1, static_cast<char>((m_toggle ? 0x40 : 0x00) | 0x80));
        answer += fromUnit;
        com.ComAnswer(answer, 0);
        return block;
    }

    TPlatformLoopClock loopClock;
    TEventLoop loop { loopClock };
    int m_original = -1;
};

TEST_F(BrantBridge, NothingListensOn2001UntilAllowedThenBytesCrossBothWays)
{
    TNodRessIEBRANTLWan* site = PeerSite();
    ASSERT_NE(site, nullptr);
    for (int i = 0; i < 100; ++i) Step();
    TRawPeer refused;
    EXPECT_FALSE(refused.Connect(TNodRessIEBRANTLWan::kBridgePort));
    EXPECT_EQ(refused.Error(), ECONNREFUSED);

    AllowBridge(true);
    folder->FreeChild(*site);
    site = PeerSite();
    ASSERT_NE(site, nullptr);
    TNodConnexionTCP* bridge = site->Bridge();
    ASSERT_NE(bridge, nullptr);
    TNodConnexion* com2 = site->ComConnexion(2);
    TNodKelBUS_COM* channel = site->Com(2);
    ASSERT_TRUE(Until([&] {
        (void)ModuleExchange(*channel, "");
        return com2->Socket() != nullptr && bridge->Status() != TRunState::Stop;
    })) << StatusText(bridge->Error());
    TRawPeer pc;
    ASSERT_TRUE(Until([&] { return pc.Connect(TNodRessIEBRANTLWan::kBridgePort); }));
    ASSERT_TRUE(Until([&] { return bridge->Socket() != nullptr; }));

    // The PC's bytes reach COM2's line; the unit's come back to the PC.
    ASSERT_TRUE(pc.Send("REF?\t\r"));
    std::string toUnit;
    ASSERT_TRUE(Until([&] {
        toUnit += ModuleExchange(*channel, "");
        return toUnit == "REF?\t\r";
    })) << toUnit;
    (void)ModuleExchange(*channel, "REF=\t96\t\r");
    std::string toPc;
    ASSERT_TRUE(Until([&] {
        (void)ModuleExchange(*channel, "");
        toPc += pc.Drain();
        return toPc == "REF=\t96\t\r";
    })) << toPc;
    // One client at a time: a second one is turned away while the first is served.
    TRawPeer second;
    EXPECT_FALSE(second.Connect(TNodRessIEBRANTLWan::kBridgePort));
    EXPECT_EQ(second.Error(), ECONNREFUSED);
}

} // namespace
