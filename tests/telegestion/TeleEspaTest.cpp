// ESPA 4.4.4 pagers. The codec against the worked examples (BCC, the call record, the units the paging
// system sends); the agent's clamps; and the whole road against a real paging system: tests/peers/
// paging_system.py, a python3 peer with its own codec, on the far end of a socat pseudo-terminal pair, the COM
// network on the near end. The tree runs on the fake clock, the bytes through a real event loop between
// scheduler passes.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "telegestion/Mess_ESPA.h"
#include "telegestion/TeleFixtures.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::string_literals;

TEST(EspaCodec, TheBlockCheckIsTheXorOfTheRecordAndEtx)
{
    EXPECT_EQ(EspaBcc("\x31\x02\x31\x1F\x31\x32\x03"s), 0x1D);
    EXPECT_EQ(EspaFrame("\x31\x02\x31\x1F\x31\x32"s), "\x01\x31\x02\x31\x1F\x31\x32\x03\x1D"s);
}

TEST(EspaCodec, TheCallRecordCarriesTheSixDataIdentifiers)
{
    const std::string message = EspaMessage("123", "Boiler <<Site>> Status: On", 2, 3, 4, 1);
    EXPECT_EQ(message, "123|Boiler <<Site>> Status: On|2|3|4|1");
    EXPECT_EQ(EspaCallRecord(message),
        "1\x02"
        "1\x1F"
        "123\x1E"
        "2\x1F"
        "Boiler <<Site>> Status: On\x1E"
        "3\x1F"
        "2\x1E"
        "4\x1F"
        "3\x1E"
        "5\x1F"
        "4\x1E"
        "6\x1F"
        "1"s);
    // The separators never come from the texts: a "|" or a control byte in the text would shift the fields.
    struct Case {
        std::string address, text, wanted;
    };
    for (const Case& c : {
             Case { "12|3", "A|B", "123|AB|1|1|1|1" },
             Case { "9", "line1\r\nline2\x03\x02\x1E\x1F\x04\x1B", "9|line1 line2|1|1|1|1" },
             Case { "9", "tab\there", "9|tab here|1|1|1|1" },
         })
        EXPECT_EQ(EspaMessage(c.address, c.text, 1, 1, 1, 1), c.wanted) << c.text;
    const std::string longText(400, 'x');
    EXPECT_EQ(EspaMessage("1", longText, 1, 1, 1, 1).size(), 255u);
    EXPECT_LE(EspaCallRecord(EspaMessage("1", longText, 1, 1, 1, 1)).size(), 255u);
}

TEST(EspaCodec, TheUnitsOfThePagingSystem)
{
    struct Case {
        std::string input;
        std::vector<std::string> units; // "R:" record, "C:" control
        std::string left;
    };
    const std::string frame = EspaFrame("1\x02"
                                        "1\x1F"
                                        "12"s);
    std::string badFrame = frame;
    badFrame.back() = static_cast<char>(badFrame.back() ^ 1);
    for (const Case& c : {
             Case { "\x06"s, { "C:\x06"s }, "" },
             Case { "2\x15"s, { "C:2\x15"s }, "" },
             Case { "\x06\x15"s, { "C:\x06"s, "C:\x15"s }, "" },
             Case { frame + "\x06"s,
                 { "R:1\x02"
                   "1\x1F"
                   "12"s,
                     "C:\x06"s },
                 "" },
             Case { badFrame + "\x06"s, { "C:\x06"s }, "" },
             Case { "junk\x03\x00\x04"s, { "C:\x04"s }, "" },
             Case { "\x01"
                    "1\x02"
                    "12\x03"s,
                 {},
                 "\x01"
                 "1\x02"
                 "12\x03"s },
             Case { "xyz"s, {}, "xyz" },
         }) {
        std::string input = c.input;
        std::vector<std::string> units;
        while (auto unit = EspaNextUnit(input))
            units.push_back((unit->kind == TEspaUnit::TKind::Record ? "R:" : "C:") + unit->bytes);
        EXPECT_EQ(units, c.units) << ::testing::PrintToString(c.input);
        EXPECT_EQ(input, c.left) << ::testing::PrintToString(c.input);
    }
    EXPECT_TRUE(EspaIsNak("\x15"s));
    EXPECT_TRUE(EspaIsNak("3\x15"s));
    EXPECT_FALSE(EspaIsNak("\x06"s));
    EXPECT_EQ(EspaNakReason("2\x15"s), "Busy");
    EXPECT_EQ(EspaNakReason("3\x15"s), "Message invalide");
}

TEST(EspaCodec, ARandomStreamNeverHangsTheSplitter)
{
    std::uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string input;
        const int n = static_cast<int>((seed = seed * 1103515245 + 12345) >> 24) % 64;
        for (int i = 0; i < n; ++i) input += static_cast<char>(((seed = seed * 1103515245 + 12345) >> 16) % 24);
        std::size_t before = input.size() + 1;
        while (auto unit = EspaNextUnit(input)) {
            ASSERT_LT(input.size(), before);
            before = input.size();
        }
    }
}

// ---------------------------------------------------------------------------------------------------

class TeleEspa : public TTeleTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TTeleTest::SetUp();
        TCom::AttachLoop(&m_loop);
        (void)RegisterEspaProtocol(commContext.protocols);
        agent = MakeAgent<TNodAgentTAESPA>();
        ASSERT_NE(agent, nullptr);
        Diffuse(*operatorUser, 1, *agent, "0612");
    }
    void TearDown() override
    {
        peer.reset();
        pair.reset();
        TTeleTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    // The paging system on the far end of a pseudo-terminal pair, the COM network and its connection on
    // the near end, the agent's Cnx naming it.
    void StartPeer(const std::vector<std::string>& options = {})
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
        if (com->State() != TNodState::Running) com->Command(TNodCommand::Start);
        (void)com->SetPropBool(6, true); // Monitor
        com->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|9600|N|8|1"));
        (void)com->SetBool(true);
        Advance(20);
        ASSERT_NE(com->Port(), nullptr);
        cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        ASSERT_NE(cnx, nullptr);
        cnx->SetProtocol(kProtocolESPA);
        cnx->SetKind(TCnxKind::Customer);
        (void)cnx->SetBool(true);
        ASSERT_TRUE(agent->ChildById(TAgentProp::EspaCnx)->SetValueText(cnx->GetRootPath()));
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("paging_system.py"), pair->PeerEnd() };
        argv.insert(argv.end(), options.begin(), options.end());
        peer = std::make_unique<TPeerProcess>(argv);
        for (int i = 0; i < 1000 && PeerOutput().find("READY") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(PeerOutput().find("READY"), std::string::npos) << PeerOutput();
    }
    std::string PeerOutput()
    {
        if (peer == nullptr) return {};
        (void)peer->Done();
        return peer->Output();
    }
    std::vector<std::string> PeerLines(std::string_view prefix)
    {
        std::vector<std::string> lines;
        const std::string said = PeerOutput();
        std::size_t start = 0;
        for (std::size_t end = said.find('\n'); end != std::string::npos; start = end + 1, end = said.find('\n', start))
            if (said.compare(start, prefix.size(), prefix) == 0) lines.push_back(said.substr(start, end - start));
        return lines;
    }
    // Scheduler and event-loop passes until the condition holds or the real-time bound passes; the fake
    // clock runs `stepMs` a pass, and a pass waits up to `waitMs` of real time for the line.
    bool Pump(const std::function<bool()>& done, int seconds = 30, std::int64_t stepMs = 10, int waitMs = 1)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            Advance(stepMs);
            (void)m_loop.RunOnce(waitMs);
        }
        return done();
    }
    TATActionTAESPA* OnlyAction()
    {
        std::vector<TATAction*> all = Actions();
        return all.size() == 1 ? dynamic_cast<TATActionTAESPA*>(all.front()) : nullptr;
    }
    bool Ended(TATAction* action) const { return action != nullptr && !action->Pending(); }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TCommContext commContext;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
    TNodNetCom* com = nullptr;
    TNodConnexion* cnx = nullptr;
    TNodAgentTAESPA* agent = nullptr;
    std::vector<std::string> monitor;
};

TEST_F(TeleEspa, CallTypeAndTransmissionsAreClampedToOneToNine)
{
    struct Case {
        std::int32_t property;
        std::int32_t written;
        std::int16_t read;
    };
    for (const Case& c : { Case { TAgentProp::EspaCall, 0, 1 }, Case { TAgentProp::EspaCall, 12, 9 },
             Case { TAgentProp::EspaCall, 5, 5 }, Case { TAgentProp::EspaSendCount, 0, 1 },
             Case { TAgentProp::EspaSendCount, 12, 9 }, Case { TAgentProp::EspaPriority, 7, 3 } }) {
        ASSERT_TRUE(agent->SetPropLong(c.property, c.written));
        QodValue v;
        ASSERT_TRUE(agent->GetPropValue(c.property, v));
        EXPECT_EQ(QodGetLong(v), c.read) << c.property << " " << c.written;
    }
}

TEST_F(TeleEspa, EachEventIsSelectedSentAcknowledgedAndEndedWithEot)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    ASSERT_TRUE(agent->SetPropText(TAgentProp::EspaHyperText, "^4|^5"));
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::EspaInfoBeep, 3));
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::EspaPriority, 2));
    TJrnlEvent* first = AddEvent(p1, "On");
    TJrnlEvent* second = AddEvent(p2, "Off");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Pump([&] { return PeerLines("EOT").size() == 2 && operatorUser->LastEventId() == second->Id(); }))
        << PeerOutput();
    const std::vector<std::string> pages = PeerLines("PAGE ");
    ASSERT_EQ(pages.size(), 2u) << PeerOutput();
    // The "|" of the template never reaches the record: the beep coding stays in its field.
    EXPECT_EQ(pages[0], "PAGE 0612|" + first->Record().Caption + "On|3|1|1|2");
    EXPECT_EQ(pages[1], "PAGE 0612|" + second->Record().Caption + "Off|3|1|1|2");
    EXPECT_EQ(PeerLines("SELECT").size(), 2u);
    EXPECT_TRUE(PeerLines("BADBCC").empty()) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return cnx->Status() == TRunState::Stop; }));
    for (TATAction* action : Actions()) EXPECT_EQ(action->Phase(), TActionPhase::Confirmed);
    bool traced = false;
    for (const std::string& line : monitor) traced = traced || line.find("1<ENQ>2<ENQ>") != std::string::npos;
    EXPECT_TRUE(traced) << ::testing::PrintToString(monitor);
}

TEST_F(TeleEspa, ATakenPageIsConfirmedAtTheNextPassSoTheNextPageFollowsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    TJrnlEvent* first = AddEvent(p1, "On");
    TJrnlEvent* second = AddEvent(p2, "Off");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Pump([&] { return PeerLines("EOT").size() == 1; })) << PeerOutput();
    // Counted in scheduler passes of fake time (10 ms each): the exchange's own one-second wait would be a
    // hundred before the first page is confirmed. A pass waits for the paging system up to 50 ms of real
    // time, so that a loaded machine's slow peer does not run the fake clock on.
    constexpr int kPeerWaitMs = 50;
    int passes = 0;
    ASSERT_TRUE(
        Pump([&] { return operatorUser->LastEventId() == first->Id() || ++passes > 1000; }, 60, 10, kPeerWaitMs));
    EXPECT_LE(passes, 5);
    // The second page goes within the agent's round of its users (100 ms), the line's closing and opening.
    passes = 0;
    ASSERT_TRUE(Pump([&] { return PeerLines("EOT").size() == 2 || ++passes > 1000; }, 60, 10, kPeerWaitMs))
        << PeerOutput();
    EXPECT_LE(passes, 30) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return operatorUser->LastEventId() == second->Id(); })) << PeerOutput();
}

TEST_F(TeleEspa, ThreeRefusedRecordsEndTheActionWithErrorParamAndKeepTheEvent)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer({ "nak-data=5" }));
    TJrnlEvent* event = AddEvent(p1, "On");
    ASSERT_NE(event, nullptr);
    TATActionTAESPA* action = nullptr;
    ASSERT_TRUE(Pump([&] { return Ended(action = OnlyAction()); })) << PeerOutput();
    EXPECT_EQ(action->Phase(), TActionPhase::Failed);
    EXPECT_EQ(action->Result(), StatusCode(TStatus::ErrorParam));
    EXPECT_EQ(action->Part(0), 4);
    EXPECT_EQ(PeerLines("SELECT").size(), 1u) << "a refused record is sent again without a new selection";
    EXPECT_EQ(PeerLines("PAGE ").size(), 3u) << PeerOutput();
    EXPECT_EQ(operatorUser->LastEventId(), 0) << "nothing was delivered";
    ASSERT_TRUE(Pump([&] { return cnx->Status() == TRunState::Stop; }));
}

TEST_F(TeleEspa, SilenceAfterTheSelectionEndsWithEotAndTimeOutThenTheConnectionIsOpenedAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer({ "silent" }));
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayTenta, 30));
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::MaxTenta, 2));
    ASSERT_NE(AddEvent(p1, "On"), nullptr);
    TATActionTAESPA* action = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            action = OnlyAction();
            return action != nullptr && action->Phase() == TActionPhase::WaitRetry;
        },
        60, 100))
        << PeerOutput();
    EXPECT_EQ(action->Result(), 2) << "waiting for its next attempt";
    EXPECT_EQ(PeerLines("SELECT").size(), 3u) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return PeerLines("EOT").size() == 1; }, 30, 100)) << PeerOutput();
    EXPECT_TRUE(PeerLines("PAGE ").empty());
    ASSERT_TRUE(Pump([&] { return cnx->Status() == TRunState::Stop; }));
    // DelayTenta later the connection opens again: three more selections, then the attempts are spent.
    ASSERT_TRUE(Pump([&] { return Ended(action); }, 60, 100)) << PeerOutput();
    EXPECT_EQ(PeerLines("SELECT").size(), 6u) << PeerOutput();
    EXPECT_EQ(action->Result(), StatusCode(TStatus::TimeOut));
    EXPECT_EQ(action->Attempts(), 2u);
}

TEST_F(TeleEspa, AUserWithoutPendingEventsGetsNoSelection)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    // An action made by hand for a user with nothing to receive: the connection opens and closes at once.
    auto* action = TATAction::Create<TATActionTAESPA>(*agent, *operatorUser);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(Pump([&] { return Ended(action); })) << PeerOutput();
    EXPECT_EQ(action->Phase(), TActionPhase::Confirmed);
    EXPECT_TRUE(PeerLines("SELECT").empty()) << PeerOutput();
    EXPECT_GE(action->Attempts(), 1u) << "the connection was opened";
}

} // namespace
