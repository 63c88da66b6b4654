// The Virel exchange against a real device: tests/peers/virel_device.py, a python3 device with its own codec,
// on a socat pseudo-terminal pair (the COM network's connection of protocol Virel on the near end).
// Server role: the device polls and acknowledges every event record; without a call, the system user's events
// are served only where the connection's "Rights of user SYSTEM" is set; a call routed for one site carries
// that site's events only. Client role: the station polls the device, whose events land once in the journal
// under the connection's QorNet site, from the site's variable of their number.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "exchange/Ress_IE.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "resources/Ress_Folder.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "telegestion/Mess_Virel.h"
#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_RTC.h"
#include "tree/Nod_Attrib.h"
#include "trsii/Ress_IEQorNet.h"

#include <chrono>
#include <thread>

namespace {

// These tests run the station's Virel exchange against a separate python process over a
// pseudo-terminal pair. Start maps the near end to COM2, sets up the connection and launches the
// device; Pump then drives the station until the device's output, read through Said, shows the
// awaited text. MakeSite adds a QorNet site and must come before Start, which ties the site to the
// connection only if it exists. The results are read from the device's output, the journal and the
// users' last event marks.
class TeleVirel : public TTeleTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TTeleTest::SetUp();
        // The loop is attached before Start opens a port, and detached in TearDown after the tree
        // is gone, because the static link must not outlive the loop member.
        TCom::AttachLoop(&m_loop);
        (void)RegisterVirelProtocol(commContext.protocols);
        system = static_cast<TNodUser*>(users->ChildByName("System"));
        ASSERT_NE(system, nullptr);
        // The system user is switched on and put in group 1, so that when its events are not
        // served, the connection's right is what decides.
        ASSERT_TRUE(system->SetBool(true));
        SetUserGroups(*system, TUserProp::GroupDiff, { 1 });
    }
    void TearDown() override
    {
        // The device process ends before the terminal pair it talks through, and both go before
        // the tree and the loop.
        peer.reset();
        pair.reset();
        TTeleTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    void Start(bool systemRight, int noEvents)
    {
        Start(TCnxKind::MonoServer, systemRight, { std::to_string(noEvents) });
    }
    void Start(TCnxKind kind, bool systemRight, const std::vector<std::string>& peerArgs)
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready());
        // The port name is mapped to the pseudo-terminal before the format text below names COM2.
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
        if (com->State() != TNodState::Running) com->Command(TNodCommand::Start);
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|9600|N|8|1"));
        (void)com->SetBool(true);
        Advance(20);
        cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        cnx->SetProtocol(kProtocolVirel);
        cnx->SetKind(kind);
        // site stays null unless MakeSite has run; the tests without a site skip this tie.
        if (site != nullptr) {
            ASSERT_TRUE(site->ChildById(TIESiteProp::Connexion)->SetValueText(cnx->GetRootPath()));
        }
        ASSERT_TRUE(cnx->SetPropBool(TCnxProp::SYSAcces, systemRight));
        (void)cnx->SetBool(true);
        cnx->SetStatus(TRunState::Start);
        Advance(20);
        // The device is launched last, when the connection has been started and given 20 ms, so
        // that its first bytes meet a station already set up.
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("virel_device.py"), pair->PeerEnd() };
        argv.insert(argv.end(), peerArgs.begin(), peerArgs.end());
        peer = std::make_unique<TPeerProcess>(argv);
    }
    std::string Said()
    {
        (void)peer->Done();
        // Done's answer is dropped because the output is wanted while the device is still running
        // as well as after its end.
        return peer->Output();
    }
    bool Pump(const std::function<bool()>& done, int seconds = 30)
    {
        // The limit is real time, since the device is a real process. Each pass moves the test
        // clock by 10 ms but sleeps about 1 ms, so the station's delays can pass faster than the
        // wall clock.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            Advance(10);
            (void)m_loop.RunOnce(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The condition is tried once more, as the last pass may have fulfilled it just when the
        // time ran out.
        return done();
    }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TCommContext commContext;
    TPlatformLoopClock m_loopClock;
    // The loop is built from m_loopClock, so the clock must stay declared before it: members are
    // initialised in order of declaration.
    TEventLoop m_loop { m_loopClock };
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
    // A QorNet site "SITE" (identity "VIREL1") in a resource folder, with the variable PUMP of QorNet number 12.
    void MakeSite()
    {
        // The classes are registered before the nodes and resources below are created from them.
        RegisterRessClasses(registry);
        RegisterAttribClasses(registry);
        RegisterIEClasses(registry);
        RegisterQorNetClasses(registry);
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
        ress = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        ress->Command(TNodCommand::Start);
        TNodRess* made = ress->CreateResourceNamed(TNodRessIESiteQN::StaticClass(), nullptr, "SITE");
        ASSERT_NE(made, nullptr);
        site = made->As<TNodRessIESiteTele>();
        site->SetIdentity("VIREL1");
        // The site is passed as the variable's parent, which is how number 12 is later looked up
        // under this site and not elsewhere.
        TNodRess* variable = ress->CreateResourceNamed(TNodRessIEQorNet::StaticClass(), site, "PUMP");
        ASSERT_NE(variable, nullptr);
        ASSERT_TRUE(variable->ChildById(TRessProp::QNVarLabel)->SetValueText("12"));
        pump = variable;
        Advance(20);
    }
    std::vector<const TJrnlEvent*> EventsOf(std::string_view state) const
    {
        std::vector<const TJrnlEvent*> found;
        // The walk goes from the newest event to older ones, so the result is newest first.
        for (const TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older())
            if (e->Record().State == state) found.push_back(e);
        return found;
    }
    // Counts the places where the text occurs; a leading line feed in the searched text limits the
    // count to line starts.
    static int Count(const std::string& text, std::string_view line)
    {
        int n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    TNodConnexion* cnx = nullptr;
    TNodUser* system = nullptr;
    TNodFolderRessource* ress = nullptr;
    TNodRessIESiteTele* site = nullptr;
    TNodRess* pump = nullptr;
};

TEST_F(TeleVirel, ThePolledStationSendsOneEventPerPollTheNextAfterTheAcknowledgement)
{
    TJrnlEvent* first = AddEvent(p1, "On");
    TJrnlEvent* second = AddEvent(p2, "Off");
    ASSERT_NE(second, nullptr);
    // A fatal assertion inside Start only leaves Start; this wrapper also stops the test, so it
    // does not go on with a null peer.
    ASSERT_NO_FATAL_FAILURE(Start(true, 1));
    ASSERT_TRUE(Pump([&] { return Said().find("DONE") != std::string::npos; })) << Said();
    const std::string said = Said();
    char one[64];
    char two[64];
    // Event numbers are padded to four digits, so number 7 is expected as 0007.
    std::snprintf(one, sizeof one, "EVENT %04d|A|On|", first->Id());
    std::snprintf(two, sizeof two, "EVENT %04d|A|Off|", second->Id());
    ASSERT_NE(said.find(one), std::string::npos) << said;
    ASSERT_NE(said.find(two), std::string::npos) << said;
    // The journal's order must be kept on the line: the older event is sent first.
    EXPECT_LT(said.find(one), said.find(two));
    EXPECT_EQ(said.find("BADPARITY"), std::string::npos) << said;
    EXPECT_EQ(said.find("BADCHECK"), std::string::npos) << said;
    // The mark reaches the second event, so both acknowledgements were taken into account.
    EXPECT_EQ(system->LastEventId(), second->Id());
}

TEST_F(TeleVirel, WithoutTheSystemRightNothingOfTheJournalIsServed)
{
    ASSERT_NE(AddEvent(p1, "On"), nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(false, 2));
    ASSERT_TRUE(Pump([&] { return Said().find("DONE") != std::string::npos; })) << Said();
    // The line feed and the space matter: a plain search for EVENT would also hit NOEVENT, which
    // is expected here.
    EXPECT_EQ(Said().find("\nEVENT "), std::string::npos) << Said();
    EXPECT_NE(Said().find("NOEVENT"), std::string::npos) << Said();
    // Nothing was delivered, so the system user's mark must not move.
    EXPECT_EQ(system->LastEventId(), 0);
}

TEST_F(TeleVirel, APolledDevicesEventsLandOnceInTheJournalUnderItsQorNetSite)
{
    ASSERT_NO_FATAL_FAILURE(MakeSite());
    const std::size_t before = EventsOf("Alarm").size() + EventsOf("Normal").size();
    // Each event twice, as a device that missed the acknowledgement sends it again.
    ASSERT_NO_FATAL_FAILURE(Start(TCnxKind::Customer, false,
        { "answer", "repeat", "0007|150326101500|A|012|Alarm|Door open", "0008|150326101600|D|099|Normal|Fan" }));
    ASSERT_TRUE(Pump([&] { return Said().find("DONE") != std::string::npos; })) << Said();
    const std::string said = Said();
    // Two records sent twice make four acknowledgements: a repeat is acknowledged again, though it
    // is journalled only once, or the device would keep sending it.
    EXPECT_EQ(Count(said, "\nACK"), 4) << said;
    EXPECT_EQ(Count(said, "NOEVENT"), 1) << said;
    EXPECT_NE(said.find("END"), std::string::npos) << "four blanks and ESC 9 g end the exchange\n" << said;
    EXPECT_EQ(said.find("BADCHECK"), std::string::npos) << said;
    ASSERT_EQ(before, 0u);

    const std::vector<const TJrnlEvent*> alarm = EventsOf("Alarm");
    ASSERT_EQ(alarm.size(), 1u) << "the repeated record is journalled once";
    const JrnlEventRecord& first = alarm[0]->Record();
    EXPECT_EQ(alarm[0]->Source(), pump) << "the site's variable of the record's number";
    EXPECT_EQ(first.Kind, JrnlEventKind::Appearance);
    EXPECT_EQ(first.Caption, "Door open");
    EXPECT_EQ(first.Site, "VIREL1");
    // The device's own time is kept: 150326101500 reads day first, as 15/03/26 10:15:00.
    EXPECT_EQ(first.DateOrg, static_cast<std::uint32_t>(TextToSeconds("150326101500", kDateCompactDayFirst)));
    // The record carries 012, but the URL holds the number without its leading zero.
    EXPECT_NE(first.URL.find("?12&Door open"), std::string::npos) << first.URL;

    const std::vector<const TJrnlEvent*> normal = EventsOf("Normal");
    ASSERT_EQ(normal.size(), 1u);
    EXPECT_EQ(normal[0]->Source(), site) << "no variable of number 99: the site itself";
    EXPECT_EQ(normal[0]->Record().Kind, JrnlEventKind::Disappearance);
}

TEST_F(TeleVirel, ACallRoutedForASiteCarriesOnlyThatSitesEventsWithTheirSourceNumber)
{
    ASSERT_NO_FATAL_FAILURE(MakeSite());
    auto* agent = MakeAgent<TNodATARTCPC>();
    ASSERT_NE(agent, nullptr);
    // The action is created but not started; the test opens the line itself further down and names
    // this action in the connection's parameters.
    auto* call = TATAction::Create<TATActionTeleAlarmRTCRouting>(*agent, *operatorUser, site->GetRootPath());
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->Site(), site);
    EXPECT_EQ(call->GetTargetText(), "VIREL1");
    // The user is in group 1, so the event from elsewhere is meant to be held back by the site and
    // not by the groups.
    SetUserGroups(*operatorUser, TUserProp::GroupDiff, { 1 });
    ASSERT_NE(AddEvent(p1, "Elsewhere"), nullptr);
    TJrnlEvent* mine = AddEvent(pump, "Here");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(VirelEventOf(*mine).source.rfind("012 ", 0), 0u) << "the source's number from the event's URL";
    // The system right is off, so an event can reach the device only through the call.
    ASSERT_NO_FATAL_FAILURE(Start(false, 1));
    // The device's line carries the call: the record names the action.
    ConnParams record = cnx->GetParams();
    // The parameters are copied and only the action's number is changed; this number links the
    // opened connection to the call.
    record.TeleActionId = call->Number();
    cnx->OpenWithParams(0, record);
    ASSERT_TRUE(Pump([&] { return Said().find("DONE") != std::string::npos; })) << Said();
    const std::string said = Said();
    char here[64];
    std::snprintf(here, sizeof here, "EVENT %04d|A|Here|", mine->Id());
    EXPECT_NE(said.find(here), std::string::npos) << said;
    EXPECT_EQ(said.find("Elsewhere"), std::string::npos) << "an event of another source\n" << said;
    EXPECT_EQ(call->Phase(), TActionPhase::Confirmed) << "the record without event ends the delivery";
    // The user's mark stands at the site's event, the newer of the two, once the delivery is
    // confirmed.
    EXPECT_EQ(operatorUser->LastEventId(), mine->Id());
}

} // namespace
