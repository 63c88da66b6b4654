// A module's serial channel carries a TRSII link, and a QOP session cut to the channel's blocks: the KelBUS master
// network on one socat pseudo-terminal pair, the module simulator (tests/peers/kelbus_modules.py) at its far end, the
// simulator's module wiring its serial port to a second pair, where the remote unit (tests/peers/trsii_unit.py)
// listens. The station's TRSII client runs on the plain COM network of the module's channel "COM1": its lines travel in
// the blocks of the polls, acknowledged by the toggle bit, and the unit's answers come back in the poll answers. The
// unit checks every check character and parity bit, so a byte lost or given twice on the way shows. The
// tree runs on the fake clock, a few times faster than the real one while the peers answer. The QOP peer
// (tests/peers/qop_peer.py) takes the unit's place on the module's port for the QOP session.
// The operator terminal model (tests/peers/visual_terminal.py) is the far end of a visual module's port.

#include "access/Srv_EKey.h"
#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kelbus/Mess_Visual.h"
#include "kelbus/Net_KelBUS.h"
#include "kelbus/Ress_Visual.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "platform/os/Files.h"
#include "qop/Mess_QOP.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

constexpr std::uint32_t kModule = 0x3100; // catalogue row 31: two serial channels
constexpr const char* kPassword = "Pw1234";

class KelbusComPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        KernelConfig().ID = 0x00420042;
        m_hard = THard::Create<THard_Win>();
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterIEClasses(registry);
        RegisterQorNetClasses(registry);
        RegisterKelbusClasses(registry);
        RegisterKelbusNetClasses(registry);
        RegisterEKeyClasses(registry);
        RegisterVisualClasses(registry);
        RegisterVisualStdClasses(registry);
        (void)RegisterTrsIIProtocols(ProtocolRegistry());
        (void)RegisterVisualProtocol(ProtocolRegistry());
        (void)RegisterQopProtocols(ProtocolRegistry());
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
        auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        users->CreateUser("Admin", TUserLevel::Administrator)->SetPassword(kAdminPassword);
        level = TNod::Create(
            TNodVarLong::StaticClass(), "Level", *TNod::Create(TNodFolder::StaticClass(), "Plant", *root));
        (void)level->SetLong(42);
        TNodRess* made = folder->CreateResourceNamed(TNodRessIESiteTele::StaticClass(), nullptr, "SITE");
        ASSERT_NE(made, nullptr);
        site = made->As<TNodRessIESiteTele>();
        site->SetIdentity("UNIT1");
        site->SetPassword(kPassword);
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::DateSyncro, false));
        root->Run();
        Run(3000);
    }
    void TearDown() override
    {
        if (cnx != nullptr) cnx->SetStatus(TRunState::Stop);
        if (net != nullptr) (void)net->SetBool(false);
        Run(20);
        unit.reset();
        modules.reset();
        bus.reset();
        line.reset();
        root.reset();
        m_hard.reset();
        SetProgramFolder("");
    }
    // The bus and the unit's line, the simulator's module 0x3100 with its COM1 wired to the unit.
    // The unit (or, with QOP steps, the QOP peer) is the far end of the module's port.
    void StartPeers(const std::vector<std::string>& moduleOptions, const std::vector<std::string>& qopSteps = {})
    {
        bus = std::make_unique<TPtyPair>(m_folder.Path() + "bus");
        line = std::make_unique<TPtyPair>(m_folder.Path() + "line");
        ASSERT_TRUE(bus->Ready() && line->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM4", bus->ProgramEnd());
        std::vector<std::string> far { "/usr/bin/python3", PeerScriptPath("trsii_unit.py"), "pty", line->PeerEnd(),
            "--parity", "--date=" + SecondsToText(NowLocal(), kDateDayShort),
            "--time=" + SecondsToText(NowLocal(), kDateTimeOfDay) };
        if (!qopSteps.empty()) {
            // Its own frames cut to a block too.
            far = { "/usr/bin/python3", PeerScriptPath("qop_peer.py"), "--frame", "120", "pty", line->PeerEnd() };
            far.insert(far.end(), qopSteps.begin(), qopSteps.end());
        }
        // The QOP peer starts its steps at once: it waits until the channel runs.
        if (qopSteps.empty()) {
            ASSERT_NO_FATAL_FAILURE(StartFar(far));
        }
        farArgv = far;
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("kelbus_modules.py"), bus->PeerEnd(),
            "--module", "0x3100:141:0:0:0:0:2", "--com-bridge", "0x3100:1:" + line->ProgramEnd() };
        argv.insert(argv.end(), moduleOptions.begin(), moduleOptions.end());
        modules = std::make_unique<TPeerProcess>(argv);
        ASSERT_TRUE(Pump([&] { return Said(modules, "READY"); }, 10, 0)) << Output(modules);
    }
    void StartFar(const std::vector<std::string>& argv)
    {
        unit = std::make_unique<TPeerProcess>(argv);
        ASSERT_TRUE(Pump([&] { return Said(unit, "READY"); }, 10, 0)) << Output(unit);
    }
    void AddMaster()
    {
        net = static_cast<TNodNetKeBMaster*>(TNod::Create(TNodNetKeBMaster::StaticClass(), "KELBUS", *root));
        net->Command(TNodCommand::Start);
        ASSERT_TRUE(net->SetPropText(TKelbusNetProp::Format, "COM4|19200"));
        (void)net->SetBool(true);
        Run(20);
        ASSERT_NE(net->Port(), nullptr);
    }
    // The unit's TRSII client connection (or a QOP connection) on the network of the module's channel COM1.
    void ConnectThroughCom1(std::uint8_t protocol = kProtocolTrsII)
    {
        ASSERT_TRUE(Pump([&] { return Module() != nullptr && Module()->Connected(); })) << Output(modules);
        com = dynamic_cast<TNodKelBUS_COM*>(Module()->ChildByName("COM1"));
        ASSERT_NE(com, nullptr);
        comNet = dynamic_cast<TNodNetCom*>(com->Network());
        ASSERT_NE(comNet, nullptr);
        (void)comNet->SetPropBool(6, true); // Monitor
        comNet->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        ASSERT_TRUE(com->SetBool(true));
        Run(20);
        ASSERT_NE(comNet->Port(), nullptr);
        cnx = static_cast<TNodConnexion*>(comNet->ChildById(TNodNetCom::kConnexionId));
        ASSERT_NE(cnx, nullptr);
        cnx->SetProtocol(protocol);
        cnx->SetKind(TCnxKind::Customer);
        if (protocol == kProtocolTrsII) {
            (void)cnx->SetPropBool(TCnxProp::ParityEven, true);
            ASSERT_TRUE(site->ChildById(TIESiteProp::Connexion)->SetValueText(cnx->GetRootPath()));
        }
        (void)cnx->SetBool(true);
        cnx->SetStatus(TRunState::Start);
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    bool Pump(const std::function<bool()>& done, int seconds = 40, int fakeMs = 10)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            if (fakeMs > 0) Run(fakeMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    static std::string Output(const std::unique_ptr<TPeerProcess>& peer)
    {
        if (peer == nullptr) return {};
        (void)peer->Done();
        return peer->Output();
    }
    static bool Said(const std::unique_ptr<TPeerProcess>& peer, std::string_view text)
    {
        return Output(peer).find(text) != std::string::npos;
    }
    TNodRessKelBusSite* Module() const
    {
        return net != nullptr && net->ModuleFolder() != nullptr ? net->ModuleFolder()->SiteById(kModule) : nullptr;
    }
    bool LoggedIn() const
    {
        const auto* session = cnx != nullptr ? dynamic_cast<const TSocketTrsII*>(cnx->Socket()) : nullptr;
        return session != nullptr && session->Started();
    }
    // What the unit must never see: a bad check character, a bad parity bit (a byte lost or doubled).
    void ExpectCleanLine()
    {
        const std::string said = Output(unit);
        EXPECT_EQ(said.find("BADSUM"), std::string::npos) << said;
        EXPECT_EQ(said.find("BADPARITY"), std::string::npos) << said;
    }

    static constexpr const char* kAdminPassword = "Secr3t!";

    TTempFolder m_folder;
    TKernelContext kernelContext;
    TWebContext webContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    std::unique_ptr<THard_Win> m_hard;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TNodRessIESiteTele* site = nullptr;
    TNod* level = nullptr;
    TNodNetKeBMaster* net = nullptr;
    TNodKelBUS_COM* com = nullptr;
    TNodNetCom* comNet = nullptr;
    TNodConnexion* cnx = nullptr;
    std::unique_ptr<TPtyPair> bus;
    std::unique_ptr<TPtyPair> line;
    std::unique_ptr<TPeerProcess> unit;
    std::unique_ptr<TPeerProcess> modules;
    std::vector<std::string> monitor;
    std::vector<std::string> farArgv;
};

TEST_F(KelbusComPeer, AModulesComChannelCarriesATrsIILink)
{
    ASSERT_NO_FATAL_FAILURE(StartPeers({}));
    ASSERT_NO_FATAL_FAILURE(AddMaster());
    ASSERT_NO_FATAL_FAILURE(ConnectThroughCom1());
    // The channel switched on sends the module its line: 9600 bauds, 8 data bits, no parity, 1 stop bit.
    ASSERT_TRUE(Pump([&] { return Said(modules, "SETTINGS 12544 20 BB 04 00 00 00 00 00"); })) << Output(modules);
    // The client wakes the unit, identifies it and logs in, over the bus.
    ASSERT_TRUE(Pump([&] { return LoggedIn(); }, 60))
        << Output(unit) << Output(modules) << ::testing::PrintToString(monitor);
    const std::string said = Output(unit);
    for (const char* line : { "RX IDENT?", "RX ACCES|Pw1234" }) EXPECT_NE(said.find(line), std::string::npos) << line;
    EXPECT_TRUE(site->Connected());
    ExpectCleanLine();
    // Every block was taken once: none repeated, nothing lost.
    EXPECT_FALSE(Said(modules, "REPEAT"));
    EXPECT_FALSE(Said(modules, "BADCRC"));
    EXPECT_TRUE(Said(modules, "COMDATA 12544 "));
}

TEST_F(KelbusComPeer, LostAcknowledgementsRepeatTheBlockWhichTheModuleTakesOnce)
{
    // Answers of the module lost on the way (a wrong CRC): the station sends the same block again with the
    // same toggle bit; the module, which had taken it, acknowledges it again without taking it twice.
    ASSERT_NO_FATAL_FAILURE(StartPeers({ "--drop-com-ack", "3" }));
    ASSERT_NO_FATAL_FAILURE(AddMaster());
    ASSERT_NO_FATAL_FAILURE(ConnectThroughCom1());
    ASSERT_TRUE(Pump([&] { return LoggedIn(); }, 90))
        << Output(unit) << Output(modules) << ::testing::PrintToString(monitor);
    EXPECT_TRUE(Said(modules, "DROPACK 12544")) << Output(modules);
    EXPECT_TRUE(Said(modules, "REPEAT 12544 1 ")) << Output(modules);
    ExpectCleanLine();
    EXPECT_GT(net->Port()->LineStats().crc, 0u);
}

TEST_F(KelbusComPeer, AQopSessionRunsOverTheModulesComChannelInFramesOfOneBlock)
{
    // The peer logs in, reads and writes a value; the station's frames are cut to the channel's block.
    ASSERT_NO_FATAL_FAILURE(StartPeers({},
        { "ping:Admin:" + std::string(kAdminPassword), "read::Plant.Level", "write::Plant.Level=long:77", "wait:2" }));
    ASSERT_NO_FATAL_FAILURE(AddMaster());
    ASSERT_NO_FATAL_FAILURE(ConnectThroughCom1(kProtocolQOP));
    ASSERT_NO_FATAL_FAILURE(StartFar(farArgv));
    ASSERT_TRUE(Pump([&] { return Said(unit, "STATUS 0"); }, 60))
        << Output(unit) << Output(modules) << ::testing::PrintToString(monitor);
    EXPECT_TRUE(Said(unit, "PONG * 0")) << Output(unit);
    EXPECT_TRUE(Said(unit, "VALUE :Plant.Level 4 42")) << Output(unit);
    EXPECT_EQ(level->GetLong(), 77);
    EXPECT_FALSE(Said(unit, "BADFRAME")) << Output(unit);
    ASSERT_NE(comNet->ChannelAt(1), nullptr);
    EXPECT_EQ(comNet->ChannelAt(1)->MaxFrame(), 120);
}

TEST_F(KelbusComPeer, AnOperatorTerminalRunsThroughTheVisualModulesSerialChannel)
{
    // The visual module (catalogue row 28) found on the bus gets its standard terminal and, on its serial
    // channel, the COM Visual network; the simulator wires the module's port to the terminal model, which
    // the terminal's screens reach in the channel's blocks and whose keys come back in the poll answers.
    constexpr std::uint32_t kVisual = 0x2801;
    bus = std::make_unique<TPtyPair>(m_folder.Path() + "bus");
    line = std::make_unique<TPtyPair>(m_folder.Path() + "line");
    ASSERT_TRUE(bus->Ready() && line->Ready()) << "socat did not start";
    m_hard->WriteString("TELECOM", "COM4", bus->ProgramEnd());
    unit = std::make_unique<TPeerProcess>(
        std::vector<std::string> { "/usr/bin/python3", PeerScriptPath("visual_terminal.py"), line->PeerEnd(),
            "wait:Hall terminal", "wait:>Log", "key:1", "wait:>Zones", "dump" });
    modules = std::make_unique<TPeerProcess>(
        std::vector<std::string> { "/usr/bin/python3", PeerScriptPath("kelbus_modules.py"), bus->PeerEnd(), "--module",
            "0x2801:127:0:0:1:0:1", "--com-bridge", "0x2801:1:" + line->ProgramEnd() });
    ASSERT_TRUE(Pump([&] { return Said(modules, "READY"); }, 10, 0)) << Output(modules);
    ASSERT_NO_FATAL_FAILURE(AddMaster());
    TNodRessKelBusVisual* visual = nullptr;
    ASSERT_TRUE(Pump([&] {
        TNodRessKelBusFolder* found = net->ModuleFolder();
        visual = found != nullptr ? dynamic_cast<TNodRessKelBusVisual*>(found->SiteById(kVisual)) : nullptr;
        return visual != nullptr && visual->Connected();
    })) << Output(modules);
    (void)visual->SetPropText(TRessProp::Title, "Hall terminal");
    com = dynamic_cast<TNodKelBUS_COM*>(visual->ChildByName("COM1"));
    ASSERT_NE(com, nullptr);
    ASSERT_NE(dynamic_cast<TNodNetComVisual*>(com->Network()), nullptr);
    ASSERT_TRUE(com->SetBool(true));
    ASSERT_TRUE(Pump([&] { return unit->Done(); }, 90)) << Output(unit) << Output(modules);
    EXPECT_EQ(unit->ExitCode(), 0) << Output(unit) << Output(modules);
    EXPECT_NE(Output(unit).find("SCREEN Hall terminal       |>Zones"), std::string::npos) << Output(unit);
    EXPECT_FALSE(Said(modules, "BADCRC")) << Output(modules);
}

} // namespace
