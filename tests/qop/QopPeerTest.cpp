// The QOP server against a real peer: tests/peers/qop_peer.py, a python3 session with its own stuffing,
// CRC-16/MODBUS and fragment codec, connecting over loopback TCP to the LAN's "QOP" connection (made as the
// IP network makes its services, on a port the system chooses). The tree runs on the fake clock, the bytes
// through a real event loop between scheduler passes, as in the program.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_TeleLink.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "qop/QopFixtures.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPImport.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

class QopPeer : public TQopTest {
protected:
    void SetUp() override
    {
        TQopTest::SetUp();
        TNodNetIPWindows::AttachLoop(&m_loop);
        auto* hub = TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root);
        hub->Command(TNodCommand::Start);
        ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "IP", *root));
        ip->Command(TNodCommand::Start);
        ip->SetSystemChosenPorts(true);
        ip->CreateServices(TProtocolSet { kProtocolQOP }, TProtocolSet { kProtocolQOP });
        (void)ip->SetBool(true);
        QodValue on;
        QodSetBool(on, true);
        (void)ip->SetPropValue(6, on); // Monitor
        ip->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        server = ip->ChildByNameOfClass("QOP", TNodConnexionTCP::StaticClass())->As<TNodConnexionTCP>();
        ASSERT_NE(server, nullptr);
        server->SetStatus(TRunState::Start);
        ASSERT_TRUE(Pump([&] { return ListenPort() != 0; }, 5));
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
    TMessagerieQOP* AcceptedHandler() const
    {
        for (const auto& channel : ip->Channels())
            if (channel->Kind() == TCnxKind::Accepted && !channel->IsClosed())
                if (auto* handler = dynamic_cast<TMessagerieQOP*>(channel->FirstHandler())) return handler;
        return nullptr;
    }
    void StartPeer(const std::vector<std::string>& steps, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("qop_peer.py"), "tcp",
            std::to_string(ListenPort()) };
        argv.insert(argv.end(), steps.begin(), steps.end());
        argv.insert(argv.end(), options.begin(), options.end());
        peer = std::make_unique<TPeerProcess>(argv);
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
    bool PeerDone()
    {
        return PeerOutput().find("DONE\n") != std::string::npos || PeerOutput().find("CLOSED\n") != std::string::npos;
    }
    bool PeerSaid(std::string_view line)
    {
        return ("\n" + PeerOutput()).find("\n" + std::string(line) + "\n") != std::string::npos;
    }

    TTcpipContext tcpipContext;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    TNodNetIPWindows* ip = nullptr;
    TNodConnexionTCP* server = nullptr;
    std::unique_ptr<TPeerProcess> peer;
};

TEST_F(QopPeer, LogsInReadsWritesRenamesAndReadsASubtree)
{
    StartPeer({ "read::Plant.Level", "ping:Admin:" + std::string(kAdminPassword), "read::Plant.Level",
        "write::Plant.Level=long:1234", "read::Plant.Level", "edit:3:0::Plant.Level|Height", "read::Plant.Height",
        "qod:40::Plant", "qod:80::Plant", "read::Plant.Hidden", "wait:1.5" });
    // The accepted link cuts its fragments to a fixed 8192-byte frame, whatever the socket's send buffer.
    ASSERT_TRUE(Pump([&] { return AcceptedHandler() != nullptr; })) << PeerOutput();
    EXPECT_EQ(AcceptedHandler()->MaxFrame(), 8192);
    ASSERT_TRUE(Pump([&] { return PeerDone(); })) << PeerOutput() << ::testing::PrintToString(monitor);
    const std::string said = PeerOutput();
    EXPECT_TRUE(PeerSaid("STATUS 3")) << "a read before the login is refused\n" << said;
    EXPECT_TRUE(PeerSaid("PONG * 0")) << said;
    EXPECT_TRUE(PeerSaid("VALUE :Plant.Level 4 42")) << said;
    EXPECT_TRUE(PeerSaid("STATUS 0")) << said;
    EXPECT_TRUE(PeerSaid("VALUE :Plant.Level 4 1234")) << said;
    EXPECT_TRUE(PeerSaid("VALUE :Plant.Height 4 1234")) << said;
    EXPECT_NE(said.find("\nQOD 40 3 "), std::string::npos) << said; // the node and its two children
    EXPECT_TRUE(PeerSaid("REC 4 Height 1234")) << said;
    EXPECT_TRUE(PeerSaid("STATUS 2")) << "an unpublished value\n" << said;
    EXPECT_EQ(said.find("BADFRAME"), std::string::npos) << said;
    EXPECT_EQ(said.find("BADSEQ"), std::string::npos) << said;
    EXPECT_EQ(said.find("TIMEOUT"), std::string::npos) << said;
    EXPECT_EQ(level->GetLong(), 1234);
    EXPECT_EQ(level->GetName(), "Height");

    for (const std::string& line : monitor) EXPECT_EQ(line.find(kAdminPassword), std::string::npos) << line;
}

// A remote unit (the peer with --unit) pushes its description with the kind "2E" and the unit's built-in
// login: the station makes its remote-unit site; once an appointment waits, the station's session writes it
// to the unit's ":Appoint.Cmd" during the call and reads back the unit's status and five appointments.
TEST_F(QopPeer, ARemoteUnitPushesItsDescriptionThenGetsItsAppointmentDuringItsCall)
{
    RegisterQOPImportClasses(registry);
    RegisterRemoteUnitClasses(registry);
    TNod* directory = TNod::Create(TNodQOPImport::StaticClass(), "QOPImport", *root);
    directory->Command(TNodCommand::Start);
    ASSERT_TRUE(directory->SetPropBool(TQOPImportProp::AutoCreate, true));
    const std::string block = "UNIT-9\tSYSTEM:0\t2E\t3600\tFalse\t\r"
                              "20260101000000\t:DN.R1.Status\tPump\tV7.R.\t768|1|A|On|Pump\r";
    std::string hex;
    for (const char c : block) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    StartPeer({ "block:" + hex, "wait:8" }, { "--name", "UNIT-9", "--unit" });
    TNodRessIESiteDorvan* site = nullptr;
    ASSERT_TRUE(Pump([&] {
        TNodRessIESiteTeleQOPImport* found = TNodQOPImport::FindSite("UNIT-9");
        site = found != nullptr ? found->As<TNodRessIESiteDorvan>() : nullptr;
        return site != nullptr;
    })) << PeerOutput();
    TNodRessIEDorvanAppointment* appointment = site->Appointment();
    ASSERT_NE(appointment, nullptr);
    const auto date = static_cast<std::uint32_t>(Now() + 3600);
    ASSERT_TRUE(appointment->ProposeAppointment(date, 1, false, "0140000001", "APRDV", 0));
    const std::string text = appointment->Pending().ShortText();
    ASSERT_TRUE(Pump([&] { return appointment->Unit(0).date != 0 || PeerDone(); })) << PeerOutput();
    const std::string said = PeerOutput();
    EXPECT_TRUE(PeerSaid("STATUS 0")) << said;
    EXPECT_TRUE(PeerSaid("UNITWRITE :Appoint.Cmd " + text)) << said;
    EXPECT_TRUE(PeerSaid("UNITREAD :Appoint.Cmd")) << said;
    EXPECT_TRUE(PeerSaid("UNITREAD :Appoint.APT0")) << said;
    EXPECT_EQ(appointment->Current().date, date);
    EXPECT_EQ(appointment->Current().status, 1);
    EXPECT_EQ(appointment->Unit(0).date, date);
    EXPECT_EQ(said.find("TIMEOUT"), std::string::npos) << said;
    std::vector<TNodRessImportExport*> variables;
    site->ForEachVariable([&](TNodRessImportExport& v) { variables.push_back(&v); });
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_NE(variables[1]->As<TNodRessIEDorvan>(), nullptr);
}

TEST_F(QopPeer, LargeSubtreeComesInFragmentsAndGarbageIsSurvived)
{
    for (int i = 0; i < 400; ++i) {
        TNod* node = TNod::Create(TNodVarStr63::StaticClass(), "Value" + std::to_string(i), *plant);
        (void)node->SetValueText(std::string(40, static_cast<char>('a' + i % 26)) + "\x02\x03\x10");
    }
    StartPeer({ "ping:Admin:" + std::string(kAdminPassword), "raw:41424302ffff03", "raw:0210", "qod:80::Plant",
        "frames:3f05", "read::Plant.Level" });
    ASSERT_TRUE(Pump([&] { return PeerDone(); })) << PeerOutput();
    const std::string said = PeerOutput();
    EXPECT_TRUE(PeerSaid("PONG * 0")) << said;
    // 403 records of about 70 bytes: far more than one frame of 8192.
    const std::size_t at = said.find("QOD 80 403 ");
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_GT(std::stoul(said.substr(at + 11)), 20000u);
    EXPECT_TRUE(PeerSaid("ANSWER ff 08")) << "a ReadValue whose path runs past the end is answered 8\n" << said;
    EXPECT_TRUE(PeerSaid("VALUE :Plant.Level 4 42")) << said;
    EXPECT_EQ(said.find("TIMEOUT"), std::string::npos) << said;
}

// The same peer on a serial line: a socat pseudo-terminal pair, the COM network's connection running QOP.
// A line closes itself 17 s after the last frame.
class QopSerialPeer : public QopPeer {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        QopPeer::SetUp();
        TCom::AttachLoop(&m_loop);
    }
    void TearDown() override
    {
        if (cnx != nullptr) cnx->SetStatus(TRunState::Stop);
        peer.reset();
        pair.reset();
        QopPeer::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    // The peer runs the steps with the options; the connection opens for the tele action with that number
    // (0: none).
    void StartSerial(const std::vector<std::string>& steps, const std::vector<std::string>& options = {},
        std::uint32_t teleAction = 0)
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
        com->Command(TNodCommand::Start);
        com->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|9600|N|8|1"));
        (void)com->SetBool(true);
        Run(20);
        ASSERT_NE(com->Port(), nullptr);
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("qop_peer.py"), "pty", pair->PeerEnd() };
        argv.insert(argv.end(), steps.begin(), steps.end());
        argv.insert(argv.end(), options.begin(), options.end());
        peer = std::make_unique<TPeerProcess>(argv);
        for (int i = 0; i < 500 && PeerOutput().find("READY") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        ASSERT_NE(cnx, nullptr);
        cnx->SetProtocol(kProtocolQOP);
        cnx->SetKind(TCnxKind::Customer);
        (void)cnx->SetBool(true);
        if (teleAction == 0) {
            cnx->SetStatus(TRunState::Start);
            return;
        }
        ConnParams record = cnx->GetParams();
        record.TeleActionId = teleAction;
        cnx->OpenWithParams(4, record);
    }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    std::unique_ptr<TPtyPair> pair;
    TNodNetCom* com = nullptr;
};

TEST_F(QopSerialPeer, ServesAPeerOnALineThenClosesAfter17SecondsOfSilence)
{
    ASSERT_NO_FATAL_FAILURE(StartSerial(
        { "ping:Admin:" + std::string(kAdminPassword), "read::Plant.Level", "write::Plant.Level=long:77", "wait:60" }));
    ASSERT_TRUE(Pump([&] { return PeerSaid("STATUS 0"); })) << PeerOutput() << ::testing::PrintToString(monitor);
    EXPECT_TRUE(PeerSaid("PONG * 0")) << PeerOutput();
    EXPECT_TRUE(PeerSaid("VALUE :Plant.Level 4 42")) << PeerOutput();
    EXPECT_EQ(level->GetLong(), 77);
    EXPECT_EQ(PeerOutput().find("BADFRAME"), std::string::npos) << PeerOutput();
    // The peer says nothing more (it answers the program's Ping, then waits): the line closes with End.
    const std::int32_t quietFrom = Uptime();
    ASSERT_TRUE(Pump([&] { return cnx->Socket() == nullptr; }, 60)) << ::testing::PrintToString(monitor);
    EXPECT_EQ(cnx->Error(), TStatus::End);
    EXPECT_LE(Uptime() - quietFrom, 20);
}

// The tele action of a call as the telegestion folder shows it to the line protocols: one tele-reading with
// its eight part marks and its target.
class TFakeReading final : public TTeleActionLink {
public:
    static constexpr std::uint32_t kNumber = 7;
    TNodUser* TargetUser(std::uint32_t) override { return nullptr; }
    void KeepAlive(std::uint32_t) override { }
    bool IsTorvel(std::uint32_t) override { return false; }
    void SetPart(std::uint32_t action, int part, std::uint8_t mark) override
    {
        if (action == kNumber && part >= 0 && part < 8) parts[static_cast<std::size_t>(part)] = mark;
    }
    bool ReadingParts(std::uint32_t action, std::array<std::uint8_t, 8>& out) override
    {
        if (action != kNumber) return false;
        out = parts;
        return true;
    }
    TNod* ActionTarget(std::uint32_t action) override { return action == kNumber ? target : nullptr; }
    TNod* FirstAgentOfCode(std::int32_t) override { return nullptr; }
    void WriteAgentSelectOfCode(THTMLPage&, TNodAlias&, std::int32_t, const TProtocolSet&) override { }

    std::array<std::uint8_t, 8> parts {};
    TNod* target = nullptr;
};

// A call on a line serves the site the call is for, whatever name the unit gives: the reading that made the
// call says what the Ping asks for (journal, status, build), the unit's appointment is written and read
// back, and once nothing waits the reading's description and status parts are done, its others left alone.
TEST_F(QopSerialPeer, ALineServesTheSiteOfItsCallAndSettlesItsReading)
{
    RegisterQOPImportClasses(registry);
    RegisterRemoteUnitClasses(registry);
    TNod* directory = TNod::Create(TNodQOPImport::StaticClass(), "QOPImport", *root);
    directory->Command(TNodCommand::Start);
    TNodRessIESiteDorvan* site = CreateDorvanSite("UNIT-7", nullptr);
    ASSERT_NE(site, nullptr);
    (void)site->SetBool(true);
    TNodRessIEDorvanAppointment* appointment = site->Appointment();
    ASSERT_NE(appointment, nullptr);
    (void)appointment->SetBool(true);
    Run(4000); // resources cycle once the kernel has run 3 s
    const auto date = static_cast<std::uint32_t>(Now() + 3600);
    ASSERT_TRUE(appointment->ProposeAppointment(date, 1, false, "0140000001", "APRDV", 0));
    const std::string text = appointment->Pending().ShortText();
    Run(200);
    ASSERT_TRUE(site->Synchro());

    TFakeReading reading;
    reading.target = site;
    reading.parts = { 1, 0, 0, 0, 1, 2, 0, 1 };
    TTeleActionLink* before = CommContext().teleActions;
    CommContext().teleActions = &reading;
    ASSERT_NO_FATAL_FAILURE(StartSerial({ "wait:30" }, { "--unit", "--name", "SOMEONE-ELSE" }, TFakeReading::kNumber));
    const bool settled = Pump([&] { return reading.parts[5] == 3 && reading.parts[4] == 3; });
    CommContext().teleActions = before;
    const std::string said = PeerOutput();
    ASSERT_TRUE(settled) << said << ::testing::PrintToString(monitor);
    EXPECT_TRUE(PeerSaid("STATIONPING *|EVB")) << said;
    EXPECT_TRUE(PeerSaid("UNITWRITE :Appoint.Cmd " + text)) << said;
    EXPECT_TRUE(PeerSaid("UNITREAD :Appoint.APT4")) << said;
    EXPECT_EQ(appointment->Current().date, date);
    EXPECT_EQ(appointment->Unit(0).date, date);
    EXPECT_EQ(reading.parts[0], 1) << "the journal is not this step's";
    EXPECT_EQ(reading.parts[7], 1);
    EXPECT_EQ(said.find("BADFRAME"), std::string::npos) << said;
}

} // namespace
