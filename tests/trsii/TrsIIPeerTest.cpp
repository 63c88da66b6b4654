// The TRSII client against a real remote unit: tests/peers/trsii_unit.py, a python3 unit with its own
// codec, which checks every check character and parity bit it receives and answers from its table. Over a
// socat pseudo-terminal pair at 9600 baud (the COM network) and over loopback TCP (the IP network). The
// tree runs on the fake clock, the bytes through a real event loop between scheduler passes, as in the
// program; while the unit answers, the fake clock runs at most 20 times faster than the real one, and once
// it has said that it answers nothing more, faster still, so that 15 s, 120 s and 300 s pass quickly.

#include "blocks/Fnct_Registry.h"
#include "comm/Net_Com.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "kernel/K2ToolNumber.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "resources/Ress_Basic.h"
#include "schedule/Planning.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"
#include "trsii/Ress_QNPA.h"
#include "trsii/Ress_QNR.h"
#include "trsii/TrsIIFixtures.h"
#include "web/Srv_User.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Fixture shared by the client and server tests. A client test calls StartSerial or StartTcp,
// which launches the unit, waits until it is ready and hands the link to Connect; Pump then
// alternates scheduler and event loop until a condition holds. The unit's printed lines and the
// collected monitor lines are the evidence the tests check.
class TrsIIPeer : public TTrsIITest {
protected:
    void SetUp() override
    {
        // The program folder, the kernel and the hardware layer are put in place before the base
        // set-up runs, so they already exist when the base class prepares its tree.
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TTrsIITest::SetUp();
        // These attachments are static, shared by the whole network class and not held per node,
        // so TearDown has to undo them before m_loop is destroyed.
        TCom::AttachLoop(&m_loop);
        TNodNetIPWindows::AttachLoop(&m_loop);
        // Connect copies this flag into the connection's ParityEven, and PeerArguments passes
        // --parity to the unit. Both ends must agree, otherwise the unit would report BADPARITY.
        parity = true;
    }
    void TearDown() override
    {
        // The session is stopped while its node and its line still exist. cnx is still null when a
        // test failed before Connect or uses only the server side.
        if (cnx != nullptr) cnx->SetStatus(TRunState::Stop);
        // The unit goes before the pseudo-terminal pair because it holds the far end open.
        peer.reset();
        pair.reset();
        // The base tear-down comes while the event loop and the hardware layer are still there,
        // since the networks in the tree work through both.
        TTrsIITest::TearDown();
        TCom::AttachLoop(nullptr);
        TNodNetIPWindows::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }

    // Builds the command line without the transport. StartSerial and StartTcp insert "pty" with
    // its device, or "tcp", at index 2, just after the interpreter and the script path, so those
    // two must remain the first entries.
    std::vector<std::string> PeerArguments(const std::vector<std::string>& options)
    {
        // The unit's clock is the station's (the fake clock's) unless an option says otherwise.
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("trsii_unit.py"), "--parity",
            "--date=" + SecondsToText(NowLocal(), kDateDayShort),
            "--time=" + SecondsToText(NowLocal(), kDateTimeOfDay) };
        // Options come after the defaults, so a test can repeat one with another value: the first
        // test passes "--time=00:00:01" behind the station's own time to give the unit a wrong
        // clock.
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
    // Common end of both start methods: it configures the connection, ties the site to it and
    // starts it last. It returns void because the fatal assertions need that, so tests wrap the
    // start methods in ASSERT_NO_FATAL_FAILURE to stop when one fails.
    void Connect(TNodConnexion* connection, std::uint8_t protocol)
    {
        cnx = connection;
        cnx->SetProtocol(protocol);
        cnx->SetKind(TCnxKind::Customer);
        (void)cnx->SetPropBool(TCnxProp::ParityEven, parity);
        // The site is given its connection as a path text, so the connection must already have its
        // place in the tree at this point.
        ASSERT_TRUE(site->ChildById(TIESiteProp::Connexion)->SetValueText(cnx->GetRootPath()));
        (void)cnx->SetBool(true);
        // Protocol, kind, parity and the site's link are set by now, so the first exchange already
        // uses them. Nothing is sent from here directly: the tests' Pump calls bring the passes
        // that carry it.
        cnx->SetStatus(TRunState::Start);
    }
    // The unit on the far end of a pseudo-terminal pair, the COM network on the near end at 9600 baud.
    void StartSerial(std::uint8_t protocol, const std::vector<std::string>& options = {})
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        // Gives the port name COM2 the near end of the pair. It is written before the network gets
        // its format text below, which names COM2.
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        com = Started<TNodNetCom>("COM");
        (void)com->SetPropBool(6, true); // Monitor
        // Each monitor text is copied into the fixture, because the view is only lent for the
        // call. The tests search these lines for errors and for leaked passwords.
        com->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        // The port itself runs with 8 bits and no parity. The even parity is set on the connection
        // instead, so it travels inside the 8 bits that the port carries.
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|9600|N|8|1"));
        (void)com->SetBool(true);
        // Gives the network its passes to open the port. The check below then fails here, close to
        // the cause, and not later as a login that never comes.
        Run(20);
        ASSERT_NE(com->Port(), nullptr);
        std::vector<std::string> argv = PeerArguments(options);
        // The arguments become python3, script, "pty", device, "--parity" and the rest.
        argv.insert(argv.begin() + 2, { "pty", pair->PeerEnd() });
        peer = std::make_unique<TPeerProcess>(argv);
        // The session starts only after the unit says READY, so that its first wake-up does not go
        // to a line on which nobody listens yet.
        ASSERT_TRUE(WaitPeer("READY")) << PeerOutput();
        Connect(static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId)), protocol);
    }
    // The unit listening on 127.0.0.1, the program's IP network connecting to it.
    void StartTcp(std::uint8_t protocol, const std::vector<std::string>& options = {})
    {
        (void)Started<TNodTCPIP>("TCPIP");
        ip = Started<TNodNetIPWindows>("IP");
        (void)ip->SetBool(true);
        (void)ip->SetPropBool(6, true); // Monitor
        ip->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        Run(20);
        std::vector<std::string> argv = PeerArguments(options);
        argv.insert(argv.begin() + 2, "tcp");
        peer = std::make_unique<TPeerProcess>(argv);
        // The unit picks its own port and prints it, which avoids a clash with a fixed number. It
        // must be known before the connection gets its destination.
        ASSERT_TRUE(WaitPeer("PORT ")) << PeerOutput();
        const std::string said = PeerOutput();
        const std::size_t at = said.find("PORT ");
        // The 5 skips the text "PORT ", and stoi stops at the first character that is not a digit,
        // so lines that follow do no harm.
        const auto port = static_cast<std::uint16_t>(std::stoi(said.substr(at + 5)));
        auto* tcp = Started<TNodConnexionTCP>("UNIT", ip);
        // The first argument is false for the calling side; StartServer passes true for the
        // listening side.
        tcp->Setup(false, 4, ":", "", "", protocol, TCnxKind::Customer);
        tcp->SetDestPort(port);
        tcp->SetDestIP("127.0.0.1");
        Connect(tcp, protocol);
    }
    // A node added to the running tree starts as the program's own additions do.
    template <class T> T* Started(std::string_view name, TNod* parent = nullptr)
    {
        TNod* node = TNod::Create(T::StaticClass(), name, parent != nullptr ? *parent : *root);
        // A node that creation has already set running is not started a second time. A failed
        // creation gives null, which passes through the cast to the caller.
        if (node != nullptr && node->State() != TNodState::Running) node->Command(TNodCommand::Start);
        return static_cast<T*>(node);
    }
    // Waits at most about 10 s of real time (1000 rounds of 10 ms) without running the scheduler,
    // so the fake clock stands still while python starts. It looks for a part of the text, unlike
    // PeerSaid, because the port number after "PORT " is not known.
    bool WaitPeer(std::string_view text)
    {
        for (int i = 0; i < 1000 && PeerOutput().find(text) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return PeerOutput().find(text) != std::string::npos;
    }
    // Scheduler and event-loop passes until the condition holds or the real-time bound passes.
    bool Pump(const std::function<bool()>& done, int seconds = 40)
    {
        // The bound is taken from the real clock. The fake clock advances through Run in this very
        // loop, so it could not show that the test hangs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            // One pass takes at least the 1 ms of real time slept below, so 20 ms per pass gives
            // the factor of 20 and leaves the unit time to answer before a delay expires. After
            // SILENT no answer can be missed: at 500 ms per pass a delay of 120 s takes about 240
            // passes.
            Run(PeerSaid("SILENT") ? 500 : 20);
            (void)m_loop.RunOnce(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The condition is tested once more, since the last pass before the bound may have
        // fulfilled it.
        return done();
    }
    // Gives the whole output since the launch, not just what is new. Searches and counts therefore
    // cover the full session, and a count can only grow. Before a unit is launched it is empty.
    std::string PeerOutput()
    {
        if (peer == nullptr) return {};
        (void)peer->Done();
        return peer->Output();
    }
    // Matches a whole finished line. The newline put in front lets the first line match too, and
    // "RX IDENT?" does not match "RX #00000|IDENT?".
    bool PeerSaid(std::string_view line)
    {
        return ("\n" + PeerOutput()).find("\n" + std::string(line) + "\n") != std::string::npos;
    }
    std::size_t PeerCount(std::string_view line)
    {
        const std::string said = "\n" + PeerOutput();
        std::size_t n = 0;
        const std::string wanted = "\n" + std::string(line) + "\n";
        // The search resumes one character further, not behind the match, because the newline that
        // ends one line also opens the next. Two equal lines in a row, "\nA\nA\n", thus count as
        // 2.
        for (std::size_t at = said.find(wanted); at != std::string::npos; at = said.find(wanted, at + 1)) ++n;
        return n;
    }
    // The error is required as well as the stop, so a connection that merely rests without an
    // error does not count as closed.
    bool Closed() const { return cnx != nullptr && cnx->Status() == TRunState::Stop && cnx->Error() != TStatus::Ok; }
    // Gives null before Connect, while the connection has no socket, and when its socket is of
    // another type. Callers test for it before they use the session.
    TSocketTrsII* TrsSession() const { return cnx != nullptr ? dynamic_cast<TSocketTrsII*>(cnx->Socket()) : nullptr; }
    bool LoggedIn() const
    {
        const TSocketTrsII* session = TrsSession();
        return session != nullptr && session->Started();
    }
    // What the unit must never have seen: a bad check character, a bad parity bit.
    void ExpectCleanLine()
    {
        const std::string said = PeerOutput();
        EXPECT_EQ(said.find("BADSUM"), std::string::npos) << said;
        EXPECT_EQ(said.find("BADPARITY"), std::string::npos) << said;
    }

    // Declared first and so destroyed last: the program folder and the terminal links lie in it.
    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TTcpipContext tcpipContext;
    // Must stay above m_loop, which is constructed with a reference to it.
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
    // The network nodes belong to the tree. These pointers are only for access and must not be
    // used after the base tear-down.
    TNodNetCom* com = nullptr;
    TNodNetIPWindows* ip = nullptr;
};

} // namespace

TEST_F(TrsIIPeer, LogsInOverASerialLineWithEvenParityAndKeepsTheUnitsClock)
{
    // With this property on, the client compares the unit's clock and corrects it. It is set
    // before the start so that the first login already does so.
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::DateSyncro, true));
    ASSERT_NO_FATAL_FAILURE(StartSerial(kProtocolTrsII, { "--time=00:00:01" }));
    // The expected text is rebuilt on each pass, because the fake clock moves on while the test
    // waits. At 20 ms per pass a given second lasts about 50 passes, enough to see the matching
    // line.
    ASSERT_TRUE(Pump([&] { return PeerSaid("RX TIME!|" + SecondsToText(NowLocal(), kDateTimeOfDay)); }))
        << PeerOutput() << ::testing::PrintToString(monitor);
    EXPECT_TRUE(LoggedIn());
    EXPECT_TRUE(site->Connected());
    const std::string said = PeerOutput();
    for (const char* line : { "WAKE 06", "RX IDENT?", "RX ACCES|Pw1234", "RX DATE?", "RX TIME?" })
        EXPECT_TRUE(PeerSaid(line)) << line << said;
    EXPECT_LT(said.find("RX IDENT?"), said.find("RX ACCES"));
    ExpectCleanLine();
    // The unit received the password in clear, as checked above, yet no monitor line may contain
    // it.
    for (const std::string& line : monitor) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(TrsIIPeer, BadSumsStaleNumbersAndSwitchesFromTheUnitAreOvercome)
{
    // The first answer has a bad check character, the second a sequence number nobody asked for, the third
    // comes after foreign bytes and the ESC "W06" switch.
    ASSERT_NO_FATAL_FAILURE(StartSerial(kProtocolTrsIIPlus, { "--badsum=1", "--stale=2", "--escw=3" }));
    ASSERT_TRUE(Pump([&] { return LoggedIn(); })) << PeerOutput() << ::testing::PrintToString(monitor);
    // The two log lines show that the faults really occurred and were noticed. Without them the
    // login alone would also pass if the unit had ignored its options.
    EXPECT_TRUE(Logged("Rx CRC Error")) << ::testing::PrintToString(monitor);
    EXPECT_TRUE(Logged("Rx ID #")) << ::testing::PrintToString(monitor);
    // Once only, although the answer to it was spoiled: a repeated question must not go out again
    // under number 00000.
    EXPECT_EQ(PeerCount("RX #00000|IDENT?"), 1u) << PeerOutput();
    EXPECT_GE(PeerCount("WAKE 06"), 3u) << "a wake-up before each repeat";
    EXPECT_TRUE(PeerSaid("RX #00000|IDENT?")) << PeerOutput();
    ExpectCleanLine();
}

TEST_F(TrsIIPeer, RefusedPasswordClosesRefusedOverTcp)
{
    // The unit refuses three times, which matches the three ACCES requests expected below, after
    // which the client gives up with Refused and not with a time-out.
    ASSERT_NO_FATAL_FAILURE(StartTcp(kProtocolTrsII, { "--refuse=3" }));
    ASSERT_TRUE(Pump([&] { return Closed(); })) << PeerOutput() << ::testing::PrintToString(monitor);
    EXPECT_EQ(cnx->Error(), TStatus::Refused);
    EXPECT_EQ(PeerCount("RX ACCES|Pw1234"), 3u) << PeerOutput();
    ExpectCleanLine();
    // The channel's own trace of the bytes it sent shows the command, never the password.
    EXPECT_TRUE(Logged("ACCES\t****")) << ::testing::PrintToString(monitor);
    for (const std::string& line : monitor) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(TrsIIPeer, SilentUnitEndsTheSessionAfterFourTimeOutsOverTcp)
{
    ASSERT_NO_FATAL_FAILURE(StartTcp(kProtocolTrsII, { "--silent-after=0" }));
    ASSERT_TRUE(Pump([&] { return Closed(); })) << PeerOutput() << ::testing::PrintToString(monitor);
    EXPECT_EQ(cnx->Error(), TStatus::EndTenta);
    // The four time-outs are three unanswered IDENT? and then one ACCES, 3 + 1 = 4. The client
    // thus tries the password even if the unit never said who it is.
    EXPECT_EQ(PeerCount("RX IDENT?"), 3u) << PeerOutput();
    EXPECT_EQ(PeerCount("RX ACCES|Pw1234"), 1u) << PeerOutput();
}

TEST_F(TrsIIPeer, SilentUnitWaitsTheConnectionsWaitDelay)
{
    ASSERT_NO_FATAL_FAILURE(StartTcp(kProtocolTrsII, { "--silent-after=0" }));
    // Can be set only now because Connect gives cnx its value. No scheduler pass has run since the
    // start, so the first wait already uses the 120 s.
    ASSERT_TRUE(cnx->SetPropLong(TCnxProp::WaitDelay, 120));
    ASSERT_TRUE(Pump([&] { return PeerSaid("SILENT"); }));
    // SILENT marks the moment the request reached the unit, which is when the wait is measured
    // from.
    const TKernelTime asked = Uptime();
    ASSERT_TRUE(Pump([&] { return TrsSession() != nullptr && TrsSession()->Failures() == 1; }));
    // The margins around 120 allow for whole seconds in the clock, for the request leaving
    // slightly before SILENT is seen, and for passes of 500 ms.
    EXPECT_GE(Uptime() - asked, 119);
    EXPECT_LE(Uptime() - asked, 122);
}

TEST_F(TrsIIPeer, LogsInOverTcpWithNumbers)
{
    ASSERT_NO_FATAL_FAILURE(StartTcp(kProtocolTrsIIPlus));
    ASSERT_TRUE(Pump([&] { return LoggedIn(); })) << PeerOutput() << ::testing::PrintToString(monitor);
    // Numbering starts at 0 and rises by one with the next request.
    EXPECT_TRUE(PeerSaid("RX #00000|IDENT?")) << PeerOutput();
    EXPECT_TRUE(PeerSaid("RX #00001|ACCES|Pw1234")) << PeerOutput();
    ExpectCleanLine();
}

// ---- states and journal of a QOR-NET unit ------------------------------------------------------------------

namespace {

class TrsIIPeerQN : public TrsIIPeer {
protected:
    // The base set-up creates the site from this class, so the tests get a QOR-NET site without
    // making one themselves.
    const TNodClass& SiteClass() const override { return TNodRessIESiteQN::StaticClass(); }
    void SetUp() override
    {
        TrsIIPeer::SetUp();
        // The tests mostly create their own resources. With Build on, the site would create them
        // from the unit's lists; the test of that build switches it on again.
        ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, false));
    }
    // QOR-NET resources addressed 0..count-1.
    std::vector<TNodRessIEQorNet*> Resources(int count)
    {
        // Stops at the first resource that cannot be made and returns those before it, so a
        // failure shows as a list shorter than count.
        std::vector<TNodRessIEQorNet*> made;
        for (int n = 0; n < count; ++n) {
            TNodRess* r = folder->CreateResourceNamed(TNodRessIEQorNet::StaticClass(), site, "R" + std::to_string(n));
            auto* qn = r != nullptr ? r->As<TNodRessIEQorNet>() : nullptr;
            if (qn == nullptr) return made;
            EXPECT_TRUE(qn->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, n));
            made.push_back(qn);
        }
        return made;
    }
};

} // namespace

TEST_F(TrsIIPeerQN, SummaryPassesReadEveryStateThroughBadSumsAndStaleNumbers)
{
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordStatus, true));
    // With 30 resources read 8 at a time, one pass needs four requests: 8 + 8 + 8 + 6. The lines
    // checked below follow from this.
    ASSERT_TRUE(site->SetPropLong(TQNSiteProp::MaxReadRess, 8));
    const std::vector<TNodRessIEQorNet*> resources = Resources(30);
    ASSERT_EQ(resources.size(), 30u);
    // The fourth answer (a summary) has a bad check character, the sixth a stale number.
    ASSERT_NO_FATAL_FAILURE(StartSerial(kProtocolTrsIIPlus, { "--states=30", "--badsum=4", "--stale=6" }));
    const auto allRead = [&] {
        // The unit gives state n the text "n:OFF", for instance "17:OFF". As each number differs,
        // a state that landed in the wrong resource is noticed, even after a repeated answer.
        for (std::size_t n = 0; n < resources.size(); ++n)
            if (resources[n]->QNStatus() != std::to_string(n) + ":OFF") return false;
        return true;
    };
    // allRead() stands first so that the session is not asked for its counts before states have
    // come through it.
    ASSERT_TRUE(Pump([&] { return allRead() && TrsSession()->ExchangeKinds()[4] == 3; }, 60))
        << PeerOutput() << ::testing::PrintToString(monitor);
    EXPECT_EQ(resources[17]->Output(), "OFF");
    EXPECT_EQ(resources[17]->QNCode(), '.');
    EXPECT_TRUE(Logged("Rx CRC Error")) << ::testing::PrintToString(monitor);
    EXPECT_TRUE(Logged("Rx ID #")) << ::testing::PrintToString(monitor);
    for (const char* line : { "|ETAT?|0|8", "|ETAT?|8|8", "|ETAT?|16|8", "|ETAT?|24|6" })
        EXPECT_NE(PeerOutput().find(line), std::string::npos) << line << PeerOutput();

    // An export goes, and the state is read back from the unit.
    ASSERT_TRUE(resources[7]->ChildById(TQNRessProp::InLink)->SetValueText("START"));
    ASSERT_TRUE(Pump([&] { return resources[7]->QNStatus() == "START" && resources[7]->QNCode() == 'A'; }))
        << PeerOutput();
    EXPECT_TRUE(PeerSaid("STORE 7 START")) << PeerOutput();
    EXPECT_FALSE(resources[7]->ExportPending());
    EXPECT_TRUE(site->Connected());
    ExpectCleanLine();
}

TEST_F(TrsIIPeerQN, RecordReadAndWrittenOverTcp)
{
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordStatus, true));
    TNodRess* made = folder->CreateResourceNamed(TNodRessQNR24CC::StaticClass(), site, "REC");
    auto* record = made != nullptr ? made->As<TNodRessQNR>() : nullptr;
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, 3));
    // Requested before a connection exists: the request has to stay pending until the login and be
    // served then.
    record->RequestImport();
    ASSERT_NO_FATAL_FAILURE(StartTcp(kProtocolTrsII, { "--states=5" }));
    ASSERT_TRUE(Pump([&] { return record->RecordKind() == 3; })) << PeerOutput();
    EXPECT_EQ(record->RecordData(1), "AB");
    EXPECT_EQ(record->RecordText(), "REC3");
    ASSERT_TRUE(record->ChildById(TQNRessProp::InLink)->SetValueText("1|2|3"));
    ASSERT_TRUE(Pump([&] { return PeerSaid("STORE R3 1|2|3"); })) << PeerOutput();
    ExpectCleanLine();
}

TEST_F(TrsIIPeerQN, YearlyPlanningIsReadThenWrittenMonthByMonthOverASerialLine)
{
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordStatus, true));
    TNodRess* made = folder->CreateResourceNamed(TNodRessQNPA::StaticClass(), site, "PLAN");
    auto* variable = made != nullptr ? made->As<TNodRessQNPA>() : nullptr;
    ASSERT_NE(variable, nullptr);
    ASSERT_TRUE(variable->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, 2));
    TNodPlanningYear* planning = variable->Planning();
    ASSERT_NE(planning, nullptr);
    Seconds(4); // past the start, when the resources run their cycles
    // An operator names the first day type before the unit ever told its planning: the year is read first.
    ASSERT_TRUE(planning->DayTypeNode(0)->SetValueText("Normal"));
    // Gives the edit one second to take effect. With the unit's year still unknown, an export
    // would overwrite it, so the edit must lead to an import and to no export.
    Seconds(1);
    std::uint16_t seq = 0;
    EXPECT_TRUE(variable->ImportPending(seq));
    EXPECT_FALSE(variable->ExportPending());

    ASSERT_NO_FATAL_FAILURE(StartSerial(kProtocolTrsII, { "--plannings=3" }));
    ASSERT_TRUE(Pump([&] { return variable->Received(); })) << PeerOutput() << ::testing::PrintToString(monitor);
    EXPECT_TRUE(PeerSaid("RX PA?|2|#0")) << PeerOutput();
    // The planning counts years from 2000, so 2026 is 26, and days from 1 for the first of
    // January.
    const int year = variable->CurrentYear() - 2000;
    // Weekdays (unit value 1, code 0) took the first free day type after TD0, the sixth and seventh days
    // (value 2, code 1) a day type added for them.
    EXPECT_EQ(planning->DayType(year, 1), 1);
    EXPECT_EQ(planning->DayType(year, 6), 2);
    EXPECT_EQ(planning->DayType(year, 7), 2);
    EXPECT_EQ(planning->DayType(year, 8), 1);
    // A day type's text is its name, "=" and the unit's code. "Planning2" kept the name it had,
    // while "TD2" is the one that was added.
    EXPECT_EQ(planning->DayTypeNode(1)->GetValueText(), "Planning2=0");
    EXPECT_EQ(planning->DayTypeNode(2)->GetValueText(), "TD2=1");
    // An export wrongly caused by the import would need some passes to appear, so they are run
    // before the check.
    Run(300);
    EXPECT_FALSE(variable->ExportPending()) << "what the unit said is no edit";

    // The weekdays' day type gets the unit's code 4: the year goes back month by month, then is read again.
    ASSERT_TRUE(planning->DayTypeNode(1)->SetValueText("Weekday=4"));
    // The first PA? was the import and the second is the reading back. The export must also be
    // finished, otherwise the months could still be under way.
    ASSERT_TRUE(Pump([&] { return PeerCount("RX PA?|2|#0") >= 2 && !variable->ExportPending(); }, 60))
        << PeerOutput() << ::testing::PrintToString(monitor);
    const std::string said = PeerOutput();
    int offset = 0;
    // Each month is sent with the zero-based day where it begins: January "#0 31", February "#31
    // 28", March "#59 31", up to December at #334 in a year of 365 days.
    for (int month = 1; month <= 12; ++month) {
        const int days = DaysInMonth(2000 + year, month);
        const std::string store = "STORE PA2 #" + std::to_string(offset) + " " + std::to_string(days);
        EXPECT_TRUE(PeerSaid(store)) << store << said;
        offset += days;
    }
    std::size_t stores = 0;
    for (std::size_t at = said.find("STORE PA2 #"); at != std::string::npos; at = said.find("STORE PA2 #", at + 1))
        ++stores;
    // The loop above finds each month at least once; this count shows that none was sent twice.
    EXPECT_EQ(stores, 12u) << said;
    // The unit's values are one above the codes, as in value 1 for code 0, so code 4 goes out as
    // 005. The first five days are the ones with the weekdays' type.
    EXPECT_NE(said.find("RX PA!|2|#0|005|005|005|005|005|"), std::string::npos) << said;
    // find gives the twelfth month and rfind the last reading. If the month were missing, find
    // would return npos, the largest value, and the comparison would fail as well.
    EXPECT_LT(said.find("STORE PA2 #334"), said.rfind("RX PA?|2|#0")) << "read back after the twelfth month";
    EXPECT_EQ(variable->ExportErrorCode(), 0);
    EXPECT_EQ(planning->DayType(year, 1), 1) << "the unit's code 4 is the weekdays' day type";
    ExpectCleanLine();
}

TEST_F(TrsIIPeerQN, UnitsJournalComesIntoTheLocalOneOnceOverTcp)
{
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordJrnl, true));
    // The journal is created and running before the link starts, so there is a place for the first
    // events that arrive.
    auto* journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root));
    journal->Command(TNodCommand::Start);
    const std::vector<TNodRessIEQorNet*> resources = Resources(4);
    ASSERT_NO_FATAL_FAILURE(StartTcp(kProtocolTrsII, { "--states=4", "--events=12" }));
    ASSERT_TRUE(Pump([&] { return TrsSession() != nullptr && TrsSession()->ExchangeKinds()[0] == 3; }))
        << PeerOutput() << ::testing::PrintToString(monitor);
    EXPECT_EQ(journal->EventCount(), 12);
    EXPECT_TRUE(PeerSaid("RX J?||")) << PeerOutput();
    // The events come in groups of five. The requests start at the newest events, then at 5 and at
    // 10, and the last one brings the remaining two.
    EXPECT_TRUE(PeerSaid("RX J?|#5||5")) << PeerOutput();
    EXPECT_TRUE(PeerSaid("RX J?|#10||5")) << PeerOutput();
    // The next reading starts from the newest local event: the unit sends it again, it is not added twice.
    ASSERT_TRUE(Pump([&] { return PeerSaid("RX J?|20261215081100|"); }, 40)) << PeerOutput();
    // The date request alone only shows that the second reading began. The second End shows that
    // it was answered, so the count below is taken after the repeated event could have been added.
    ASSERT_TRUE(Pump([&] { return PeerCount("TX STATUT|001|End") >= 2; }, 40)) << PeerOutput();
    EXPECT_EQ(journal->EventCount(), 12);
    EXPECT_EQ(site->As<TNodRessIESiteQN>()->LastEventDate(), TextToSeconds("20261215081100", kDateCompactLong));
    ExpectCleanLine();
}

// ---- traces and the build of a QOR-NET unit ----------------------------------------------------------------

namespace {

class TrsIIPeerTraces : public TrsIIPeerQN {
protected:
    void SetUp() override
    {
        // The trace classes are registered before the base set-up, so they are known by the time
        // the tree exists and blocks are created in it.
        RegisterFnctClasses(registry);
        RegisterFnctTraceClasses(registry);
        TrsIIPeerQN::SetUp();
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::RecordLine, true));
        fnct = site->ChildById(TRessProp::FNCT);
        ASSERT_NE(fnct, nullptr);
        Seconds(11); // samples are recorded once the program has run 10 s
    }
    // The block's name carries the unit's trace number: "T_020" leads to the request TRACE?|020.
    template <class T> TNodFnctTrace* Block(std::string_view name)
    {
        TNod* made = fnct->CreateChild(T::StaticClass(), name, true);
        return made != nullptr ? made->As<TNodFnctTrace>() : nullptr;
    }
    // Reads the block's file itself, so the tests see what was stored and not what is held in
    // memory. A file that cannot be opened yet gives an empty list, which lets Pump poll this
    // before the first sample comes.
    static std::vector<std::string> Records(TNodFnctTrace& block)
    {
        std::vector<std::string> records;
        TraceFileHandle file;
        if (!TraceFileOpen(block.Trace()->GetPath(), file)) return records;
        TraceRecord record;
        // The end is found by the first record that cannot be read, so no record count is needed.
        for (std::int64_t i = 0; TraceFileReadRecordKernel(file, i, record); ++i)
            records.push_back(SecondsToText(static_cast<TKernelTime>(record.date), kDateCompactLong) + "="
                + TraceRecordValueText(file.header.Kind(), record));
        return records;
    }
    TNod* fnct = nullptr;
};

} // namespace

TEST_F(TrsIIPeerTraces, TracesOfAUnitComeIntoTheirBlocksOverASerialLine)
{
    TNodFnctTrace* pump = Block<TNodFnctTraceIEDigital>("T_001");
    TNodFnctTrace* flow = Block<TNodFnctTraceIEAnalog>("T_020");
    ASSERT_NE(pump, nullptr);
    ASSERT_NE(flow, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartSerial(kProtocolTrsII, { "--traces=20", "--samples=10" }));
    ASSERT_TRUE(Pump([&] { return Records(*pump).size() == 10 && Records(*flow).size() == 10; }))
        << PeerOutput() << ::testing::PrintToString(monitor);
    // Ten samples one minute apart and ending at 10:00 begin at 09:51. The digital trace
    // alternates from True, and analog sample i has the value i + 0.5, so the tenth is 9,5.
    EXPECT_EQ(Records(*pump).front(), "20261215095100=True");
    EXPECT_EQ(Records(*pump)[1], "20261215095200=False");
    EXPECT_EQ(Records(*flow).back(), "20261215100000=9,5");
    EXPECT_TRUE(PeerSaid("RX TRACE?|001")) << PeerOutput();
    EXPECT_TRUE(PeerSaid("RX TRACE?|020")) << PeerOutput();
    // The next pass brings the same samples again: none is stored twice.
    ASSERT_TRUE(Pump([&] { return PeerCount("RX TRACE?|020") >= 2; })) << PeerOutput();
    // The second TRACE? shows only that the request arrived. These passes let its answer be taken
    // in before the records are counted again.
    Run(100);
    EXPECT_EQ(Records(*pump).size(), 10u);
    EXPECT_EQ(Records(*flow).size(), 10u);
    ExpectCleanLine();
}

TEST_F(TrsIIPeerTraces, DatedTracesOfAVexoUnitComeByTwoHundredOverTcp)
{
    TNodFnctTrace* level = Block<TNodFnctTraceIEAnalog>("T_017");
    ASSERT_NE(level, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartTcp(kProtocolTrsII, { "--kind=2C", "--ref=1", "--traces=17", "--samples=250" }));
    ASSERT_TRUE(Pump([&] { return Records(*level).size() == 250; }, 60))
        << PeerOutput() << ::testing::PrintToString(monitor);
    const std::vector<std::string> records = Records(*level);
    // 250 samples one minute apart and ending at 10:00 begin 249 minutes earlier, at 05:51.
    EXPECT_EQ(records.front(), "20261215055100=0,5");
    EXPECT_EQ(records.back(), "20261215100000=249,5");
    // With an empty file there is no newest sample to continue from, so the request uses the first
    // of January 2000.
    EXPECT_TRUE(PeerSaid("RX T?|017|200|20000101000000")) << PeerOutput();
    // The first answer was full: the rest is asked from its newest sample at once.
    EXPECT_TRUE(PeerSaid("RX T?|017|200|20261215091000")) << PeerOutput();
    ExpectCleanLine();
}

TEST_F(TrsIIPeerTraces, BrantUnitBuildsItsVariablesAndTraceBlocksOverTcp)
{
    // Switched back on after the fixture turned it off. No variables or trace blocks are created
    // here, so those found below come from the build.
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, true));
    ASSERT_NO_FATAL_FAILURE(
        StartTcp(kProtocolTrsII, { "--kind=29", "--ref=1", "--states=25", "--traces=17", "--samples=3" }));
    // The site clears Build itself when it is done, which serves as the end signal.
    ASSERT_TRUE(Pump([&] { return !site->Build(); }, 60)) << PeerOutput() << ::testing::PrintToString(monitor);
    // The 25 variables are listed by tens. The request at 20 can bring only five and the one at 30
    // none. Each number from 000 to 024 is then asked singly, and the traces are tried one by one
    // until 18 is refused.
    for (const char* line : { "RX RESS?|0|10", "RX RESS?|10|10", "RX RESS?|20|10", "RX RESS?|30|10", "RX R?|000",
             "RX R?|024", "RX TP?|1", "RX TP?|17", "RX TP?|18" })
        EXPECT_TRUE(PeerSaid(line)) << line << PeerOutput();
    EXPECT_FALSE(PeerSaid("RX R?|025")) << PeerOutput();
    EXPECT_FALSE(PeerSaid("RX TP?|19")) << "a parameter error ends the traces";
    auto* qorNet = site->As<TNodRessIESiteQN>();
    // The first, one from the middle and the last of the 25, which lie in different groups of ten.
    for (int n : { 0, 13, 24 }) {
        SCOPED_TRACE(n);
        auto* variable = qorNet->FindByResourceNumber(n);
        ASSERT_NE(variable, nullptr);
        EXPECT_NE(variable->As<TNodRessIEQorNet>(), nullptr);
        EXPECT_EQ(variable->Title(), "REC" + IntToStrZero(n, 3)); // the unit names it by the number asked
        EXPECT_EQ(variable->As<TNodRessIEQorNet>()->QNKind(), 3);
        EXPECT_EQ(variable->Kind(), 0) << "type 3 is exchanged both ways";
    }
    EXPECT_EQ(qorNet->FindByResourceNumber(25), nullptr);
    auto* first = fnct->ChildByName("T_001");
    auto* last = fnct->ChildByName("T_017");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    // The kind of block follows what the unit says of each trace: trace 1 becomes a digital block
    // and trace 17 an analog one.
    EXPECT_NE(first->As<TNodFnctTraceIEDigital>(), nullptr);
    EXPECT_NE(last->As<TNodFnctTraceIEAnalog>(), nullptr);
    EXPECT_EQ(last->As<TNodFnctTrace>()->Title(), "Historical Trace17");
    EXPECT_EQ(fnct->ChildByName("T_018"), nullptr);
    // Built, the traces are read: dated requests from the blocks' (empty) files.
    ASSERT_TRUE(Pump([&] { return Records(*last->As<TNodFnctTrace>()).size() == 3; })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("RX T?|017|200|20000101000000")) << PeerOutput();
    ExpectCleanLine();
}

// ---- the station's server asked by a python3 client over loopback ---------------------------------------

namespace {

// Turns the roles round: the program is the server, and the python process is the client that logs
// in and sends requests. Its "RX" lines are therefore the program's answers.
class TrsIIPeerServer : public TrsIIPeer {
protected:
    void SetUp() override
    {
        TrsIIPeer::SetUp();
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
        auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        TNodUser* olga = users->CreateUser("Olga", TUserLevel::User);
        ASSERT_NE(olga, nullptr);
        olga->SetPassword("olga2");
        TAttribSet groups {};
        (void)AttribSetPut(groups, 1, true);
        for (std::int32_t id : { TUserProp::GroupView, TUserProp::GroupCmd })
            ASSERT_TRUE(olga->ChildById(id)->As<TNodPropAttribSet>()->Assign(groups));
        TNodRess* made = folder->CreateResourceNamed(TNodRessDigital::StaticClass(), nullptr, "PUMP");
        ASSERT_NE(made, nullptr);
        pump = made->As<TNodRessDigital>();
        // This is the number by which the client addresses the pump, as in RESS?|5 and ACTIF!|5|1.
        ASSERT_TRUE(pump->ChildById(TRessProp::QNVarLabel)->SetValueText("5"));
        ASSERT_TRUE(pump->ChildById(TRessProp::Group)->As<TNodPropAttribSet>()->Assign(groups));
        m_hard->WriteString("SYSTEM", "IDENTITY", "STATION9");
    }
    // The server connection of the program's IP network on 127.0.0.1, its port chosen by the system.
    std::uint16_t StartServer(std::uint8_t protocol)
    {
        (void)Started<TNodTCPIP>("TCPIP");
        ip = Started<TNodNetIPWindows>("IP");
        // Set before the network is switched on, and used with the port 0 given to the server
        // below. Port 0 leaves the choice to the system, so tests running side by side do not
        // collide.
        ip->SetSystemChosenPorts(true);
        (void)ip->SetBool(true);
        (void)ip->SetPropBool(6, true); // Monitor
        ip->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        Run(20);
        auto* server = Started<TNodConnexionTCP>("CENTRE", ip);
        server->Setup(true, 4, ":", "", "", protocol, TCnxKind::MultiServer);
        server->SetHotePort(0);
        server->SetDestIP("127.0.0.1");
        (void)server->SetPropBool(TCnxProp::ParityEven, true);
        (void)server->SetBool(true);
        server->SetStatus(TRunState::Start);
        std::uint16_t port = 0;
        (void)Pump([&] {
            for (const auto& channel : ip->Channels()) {
                const auto* link = static_cast<const TCvTCPWin*>(channel.get());
                if (!channel->IsClosed() && link->Opener() == server && channel->Kind() == TCnxKind::MultiServer)
                    port = link->Local().port;
            }
            return port != 0;
        });
        return port;
    }
    // The client's answers ("RX ..." lines, in order) to the requests, once it said DONE.
    std::vector<std::string> Ask(std::uint16_t port, const std::vector<std::string>& requests, bool plus = false)
    {
        // The options come first and the requests last. The client sends the requests in the given
        // order, so answer n belongs to request n.
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("trsii_client.py"), "tcp",
            std::to_string(port), "--parity" };
        if (plus) argv.emplace_back("--plus");
        argv.insert(argv.end(), requests.begin(), requests.end());
        peer = std::make_unique<TPeerProcess>(argv);
        // TIMEOUT also ends the wait, so a client that got no answer fails at once with its output
        // shown; the next check accepts only DONE.
        EXPECT_TRUE(Pump([&] { return PeerSaid("DONE") || PeerSaid("TIMEOUT"); })) << PeerOutput();
        EXPECT_TRUE(PeerSaid("DONE")) << PeerOutput();
        std::vector<std::string> answers;
        std::string said = PeerOutput();
        for (std::size_t at = 0; at < said.size();) {
            std::size_t end = said.find('\n', at);
            // Takes the end of the text as the end of a last line that has no newline.
            if (end == std::string::npos) end = said.size();
            const std::string line = said.substr(at, end - at);
            // Only lines that begin with "RX " are answers. The first 3 characters are cut so that
            // the tests compare the bare text.
            if (line.rfind("RX ", 0) == 0) answers.push_back(line.substr(3));
            at = end + 1;
        }
        ExpectCleanLine();
        return answers;
    }

    TNodRessDigital* pump = nullptr;
};

} // namespace

TEST_F(TrsIIPeerServer, AClientLogsInReadsAndCommandsOverLoopback)
{
    const std::uint16_t port = StartServer(kProtocolTrsIIPlus);
    ASSERT_NE(port, 0);
    const std::string pumpClass = TNod::ClassCaption(pump->Class());
    // The order matters. RESS? is refused before the login, a wrong password changes nothing, and
    // the same resource is readable after the right one. The command switches the pump on, the
    // next request reads that back, and "nope?" stands for an unknown request.
    const std::vector<std::string> answers = Ask(port,
        { "IDENT?", "RESS?|5|1", "ACCES|Olga:bad", "ACCES|Olga:olga2", "RESS?|5|2", "ACTIF!|5|1", "ACTIF?|5", "nope?",
            "SERIE?" },
        true);
    // The identity is filled with blanks to 15 characters: STATION9 has 8, so 7 follow. RESS?|5|2
    // asks for two resources and gets one, as no other follows the pump.
    const std::vector<std::string> expected { "IDENT=|STATION9       |4.3.0|15", "STATUT|132|Err.Acces",
        "STATUT|132|Err.Acces", "STATUT|000|Ok", "RESS=|005|" + pumpClass + "|A|0|PUMP|Ressource Non Utilisee...|||",
        "STATUT|000|Ok", "ACTIF=|005|" + pump->GetStateLine(1), "STATUT|133|Err.Parameter",
        "SERIE=|" + IdToStr(KernelConfig().ID) };
    EXPECT_EQ(answers, expected) << PeerOutput();
    // The password travels in a request here, so this checks the server's trace of received bytes,
    // where the client tests check the sent ones.
    for (const std::string& line : monitor) EXPECT_EQ(line.find("olga2"), std::string::npos) << line;
    EXPECT_TRUE(Logged("ACCES\t****")) << ::testing::PrintToString(monitor);
}

namespace {

// Two trace blocks below the resource folder: the pump's state (digital, id 3) and a flow (analog, id 7) with
// three samples each.
class TrsIIPeerServerTraces : public TrsIIPeerServer {
protected:
    void SetUp() override
    {
        // As in the other trace fixture, the classes must be registered before the base set-up
        // creates the tree.
        RegisterFnctClasses(registry);
        RegisterFnctTraceClasses(registry);
        TrsIIPeerServer::SetUp();
        Seconds(11); // samples are recorded once the program has run 10 s
        TNod* fnct = pump->ChildById(TRessProp::FNCT);
        ASSERT_NE(fnct, nullptr);
        state = Block<TNodFnctTraceIEDigital>(*fnct, "T_003", 3, "Pump");
        flow = Block<TNodFnctTraceIEAnalog>(*fnct, "T_007", 7, "Flow");
        ASSERT_NE(state, nullptr);
        ASSERT_NE(flow, nullptr);
        const char* values[][2] = { { "1", "1.5" }, { "0", "2.25" }, { "1", "3" } };
        // Both blocks get a sample at 09:00, 09:01 and 09:02 of the same day, in rising order. The
        // server has to turn this round to answer newest first.
        for (int i = 0; i < 3; ++i) {
            const TKernelTime at = TextToSeconds("2026121509" + IntToStrZero(i, 2) + "00", kDateCompactLong);
            state->ReceiveRemoteSamples(values[i][0], {}, at);
            flow->ReceiveRemoteSamples(values[i][1], {}, at);
        }
    }
    template <class T> TNodFnctTraceIE* Block(TNod& fnct, std::string_view name, int id, std::string_view title)
    {
        TNod* made = fnct.CreateChild(T::StaticClass(), name, true);
        if (made == nullptr) return nullptr;
        // The id is set explicitly because the server is asked by it: T?|7 means the block with id
        // 7. The title is what the TP= answer shows.
        EXPECT_TRUE(made->ChildById(TNodFnctTrace::kPropId)->SetValueText(std::to_string(id)));
        EXPECT_TRUE(made->ChildById(TNodFnctTrace::kPropTitle)->SetValueText(title));
        return made->As<TNodFnctTraceIE>();
    }

    TNodFnctTraceIE* state = nullptr;
    TNodFnctTraceIE* flow = nullptr;
};

} // namespace

TEST_F(TrsIIPeerServerTraces, TracesAreListedAndReadNewestFirst)
{
    const std::uint16_t port = StartServer(kProtocolTrsIIPlus);
    ASSERT_NE(port, 0);
    // The steps are read from the blocks, and the numbers below are formatted by the program's own
    // function, so the expected text does not depend on a default step or on the decimal sign.
    const std::string step = std::to_string(flow->Trace()->Step());
    const std::string stateStep = std::to_string(state->Trace()->Step());
    // TP?|0 lists both traces, while another number gives that one alone, or End for 4, which has
    // no block. T?|9 is a parameter error. The date 09:01 is included, leaving two samples; a date
    // in 2030 leaves none and gives End. A count of 999999 simply brings the three there are.
    const std::vector<std::string> answers = Ask(port,
        { "T?|7", "ACCES|Olga:olga2", "TP?|0", "TP?|7", "T?|7", "T?|7|2|20261215090100", "T?|3|5",
            "T?|7|0|20300101000000", "T?|9", "TP?|4", "T?|7|999999" },
        true);
    const std::string f = FloatToStrS(2.25);
    const std::vector<std::string> expected { "STATUT|132|Err.Acces", "STATUT|000|Ok",
        "TP=|03|M|Pump|0|5|0||1|Pump|07|M|Flow|0|5|0||2|Flow", "TP=|07|M|Flow|0|5|0||2|Flow",
        "T=|07|2|M|" + step + "|15|12|2026|09|02|00|20261215090200=" + FloatToStrS(3) + "|20261215090100=" + f
            + "|20261215090000=" + FloatToStrS(1.5),
        "T=|07|2|M|" + step + "|15|12|2026|09|02|00|20261215090200=" + FloatToStrS(3) + "|20261215090100=" + f,
        "T=|03|1|M|" + stateStep + "|15|12|2026|09|02|00|20261215090200=1|20261215090100=0|20261215090000=1",
        "STATUT|001|End", "STATUT|133|Err.Parameter", "STATUT|001|End",
        "T=|07|2|M|" + step + "|15|12|2026|09|02|00|20261215090200=" + FloatToStrS(3) + "|20261215090100=" + f
            + "|20261215090000=" + FloatToStrS(1.5) };
    EXPECT_EQ(answers, expected) << PeerOutput();
}
