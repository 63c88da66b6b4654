// TAP and EMI-UCP pagers. The codecs against the worked examples (the TAP block and its checksum, the even
// parity, the UCP operation 30 frame and its checksum, results); then whole calls: the switched-line action
// dials through the scripted modem (tests/peers/fake_modem.py) on a pseudo-terminal pair, and once the line
// is up a centre of tests/peers/pager_centres.py, with its own codec, holds the conversation. The tree runs
// on the fake clock, so that the 5 s and 12 s waits pass quickly.

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/Net_U.h"
#include "telegestion/Mess_EMI_UCP.h"
#include "telegestion/Mess_TAP.h"
#include "telegestion/TeleFixtures.h"

namespace {

using namespace std::string_literals;

// Checks the TAP and UCP codecs on fixed examples, then whole pager calls over a dialled line. The
// codec tests call the block, frame, checksum and parity functions directly and need no fixture.
// For the calls, StartCall sets up agent, user, modem and connection in that order; a journal
// event added afterwards makes the action, and RunUntil moves the fake clock and the real loop
// together until it ends. The results are read from three places: the action's phase, the lines
// the scripted centre recorded, and the last event committed for the user.
TEST(TapCodec, TheBlockItsChecksumAndTheParity)
{
    EXPECT_EQ(TapChecksum("\x02\x31\x0D\x48\x45\x4C\x4C\x4F\x0D\x03"s), "\x31\x3C\x34"s);
    EXPECT_EQ(TapBlock("1", "HELLO"),
        "\x02"
        "1\rHELLO\r\x03"
        "1<4\r"s);
    // The texts lose what would end the block early or disconnect.
    EXPECT_EQ(TapBlock("1\x03", "HE\x02LL\x1B\x04O\r"), TapBlock("1", "HELLO"));
    const std::string longBlock = TapBlock("1", std::string(300, 'x'));
    EXPECT_EQ(longBlock.size(), 255u + 1 + 3 + 1) << "cut to 255, then ETX, checksum, CR";
    struct Case {
        std::uint8_t in, out;
    };
    // ESC, "P", "G" keep bit 7 clear; "1" (three ones) gets it.
    for (const Case& c : { Case { 0x1B, 0x1B }, Case { 0x50, 0x50 }, Case { 0x47, 0x47 }, Case { 0x31, 0xB1 },
             Case { 0x0D, 0x8D }, Case { 0x00, 0x00 } })
        EXPECT_EQ(TapEvenParity(c.in), c.out) << int(c.in);
}

TEST(UcpCodec, TheOperationThirtyFrameAndTheResults)
{
    // The text goes out as hexadecimal, so "A" becomes 41, and nine slashes part it from the
    // recipient.
    EXPECT_EQ(UcpDataText("0612", "A"), "0612/////////41");
    // The length 00032 is the 15 characters of data plus 17 for the other fields, the separators
    // and the checksum, without STX and ETX. The characters from "01/" to the last slash add up to
    // 1480, whose low byte is C8.
    EXPECT_EQ(UcpFrame("0612/////////41"),
        "\x02"
        "01/00032/O/30/0612/////////41/C8\x03"s);
    // 127 characters at most are converted; a long recipient never leaves half a character.
    EXPECT_EQ(UcpDataText("1", std::string(200, 'a')).size(), 254u);
    // The recipient and nine slashes leave 246 - n places for hexadecimal digits. With n = 1 that
    // is 245, an odd number, so 244 are used and the data ends at 254; with n = 2 all 244 fit and
    // it reaches 255.
    for (std::size_t n = 1; n < 120; ++n) {
        const std::string data = UcpDataText(std::string(n, '9'), std::string(127, 'z'));
        ASSERT_LE(data.size(), 255u);
        EXPECT_EQ((data.size() - n - 9) % 2, 0u) << n;
    }
    // The slash and the ETX are dropped from the recipient, as they would end its field or the
    // whole frame.
    EXPECT_EQ(UcpDataText("06/12\x03", "x"), "0612/////////78");

    // Builds a centre's reply up to the slash before the checksum, which the callers add. The
    // length is counted as in the operation: the 20 characters of the A reply give 37, written
    // 00037.
    auto result = [](std::string data) {
        std::string head = "01/" + std::string(5 - std::to_string(data.size() + 17).size(), '0')
            + std::to_string(data.size() + 17) + "/R/30/" + data + "/";
        return head;
    };
    const std::string ack = result("A//0612:151226120000");
    struct Case {
        std::string input;
        bool operation;
        bool bad;
        char verdict;
    };
    // The cases are a positive and a negative result, noise ahead of the frame, a wrong checksum,
    // and a frame too short to be an operation, which counts as neither an operation nor a
    // checksum error.
    for (const Case& c : {
             Case { "\x02" + ack + UcpChecksum(ack) + "\x03", true, false, 'A' },
             Case { "\x02" + result("N/02/x") + UcpChecksum(result("N/02/x")) + "\x03", true, false, 'N' },
             Case { "junk\x02" + ack + UcpChecksum(ack) + "\x03", true, false, 'A' },
             Case { "\x02" + ack + "00\x03", false, true, '\0' },
             Case { "\x02"
                    "ab\x03"s,
                 false, false, '\0' },
         }) {
        // A copy, because the call takes what it has read out of the string it is given.
        std::string input = c.input;
        const TUcpTake take = UcpNextOperation(input);
        EXPECT_TRUE(take.whole);
        EXPECT_EQ(take.operation.has_value(), c.operation) << c.input;
        EXPECT_EQ(take.badChecksum, c.bad) << c.input;
        if (take.operation) {
            EXPECT_EQ(UcpResult(*take.operation), c.verdict);
        }
        // Rejected frames and leading noise are removed too; left in place, they would be met
        // again at the next call.
        EXPECT_TRUE(input.empty());
    }
    // A checksum in lower-case letters fails the check.
    std::string sum = UcpChecksum(ack);
    for (char& ch : sum) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Lower case changes a sum only if it holds a letter. The characters of this reply add up to
    // 1777, low byte F1, so the check does run.
    if (sum != UcpChecksum(ack)) {
        std::string input = "\x02" + ack + sum + "\x03";
        EXPECT_TRUE(UcpNextOperation(input).badChecksum);
    }
    std::string partial = "\x02"
                          "01/000";
    // Without an ETX nothing is taken, so that bytes arriving later can complete the frame.
    EXPECT_FALSE(UcpNextOperation(partial).whole);
    EXPECT_EQ(partial,
        "\x02"
        "01/000");
}

// ---------------------------------------------------------------------------------------------------

class TelePagerLine : public TTeleTest {
protected:
    // The program folder, kernel and hardware object are in place before the base fixture's own
    // SetUp runs. The two protocols go into commContext, a member, so it already exists here.
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TTeleTest::SetUp();
        TCom::AttachLoop(&m_loop);
        (void)RegisterTapProtocol(commContext.protocols);
        (void)RegisterUcpProtocol(commContext.protocols);
    }
    // Runs roughly backwards: the modem peer stops first, the base fixture goes down while the
    // loop is still attached, and the loop is detached before it dies with the test object.
    void TearDown() override
    {
        m_modem.Stop();
        TTeleTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    // Prepares all that a call needs but starts none, since the action comes with the first event.
    // "555" is the user's pager number, which the centre reports with each message; "0123" is the
    // number of the centre, set on the agent. The EXPECTs let a failed step go on to the return.
    template <class TAgent> TAgent* StartCall(const std::vector<std::string>& options)
    {
        auto* agent = MakeAgent<TAgent>();
        EXPECT_NE(agent, nullptr);
        Diffuse(*operatorUser, 1, *agent, "555");
        EXPECT_TRUE(agent->SetPropText(TAgentProp::PhoneNumber, "0123"));
        EXPECT_TRUE(agent->SetPropText(TAgentProp::RtcHyperText, "^5"));
        EXPECT_TRUE(m_modem.Start(m_folder.Path(), options));
        // Gives the name COM2 to the modem's end of the pseudo-terminal. The peer must already be
        // running to have that end, and the entry must be there before the format below names the
        // port.
        m_hard->WriteString("TELECOM", "COM2", m_modem.ProgramEnd());
        modem = static_cast<TNodNetU*>(TNod::Create(TNodNetU::StaticClass(), "PSTN", *root));
        // A node added to the running tree starts as the program's own additions do.
        if (modem->State() != TNodState::Running) modem->Command(TNodCommand::Start);
        (void)modem->SetPropBool(6, true);
        // The text is only a view, so a copy is stored. The hook writes into this fixture, which
        // outlives the modem because TearDown takes the tree down first.
        modem->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        EXPECT_TRUE(modem->SetPropText(TNodNetU::kPropFormat, "COM2|115200|N|8|1"));
        (void)modem->SetPropText(TNodNetU::kPropKind, "0");
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        auto* line = static_cast<TNodConnexion*>(TNod::Create(TNodConnexion::StaticClass(), "CALL", *modem));
        line->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
        (void)line->SetBool(true);
        (void)modem->SetBool(true);
        EXPECT_TRUE(RunUntil([&] { return modem->CanDial(); }, 20)) << m_modem.Output();
        return agent;
    }
    // The limit counts real seconds, while the waits of the protocol pass on the clock that
    // Advance moves. The modem is fetched by a lambda at each use, as the pointer is null until
    // StartCall.
    bool RunUntil(const std::function<bool()>& done, int realSeconds = 60)
    {
        return RunHayesUntil(
            m_loop, [this](std::int64_t ms) { Advance(ms); }, [this] { return modem->Hayes(); }, done, realSeconds);
    }
    // Null while there is no action and also when there are several, so a caller never picks one
    // of many by chance.
    TATAction* OnlyAction()
    {
        std::vector<TATAction*> all = Actions();
        return all.size() == 1 ? all.front() : nullptr;
    }
    bool Ended(TATAction* action) const { return action != nullptr && !action->Pending(); }
    std::string Monitor() const
    {
        std::string all;
        for (const std::string& line : monitor) all += line + "\n";
        return all;
    }
    std::vector<std::string> Said(std::string_view prefix) { return m_modem.Lines(prefix); }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TCommContext commContext;
    // Declared before m_loop, whose initializer takes a reference to it; members are built in the
    // order they are declared.
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    TModemPeer m_modem;
    TNodNetU* modem = nullptr;
    std::vector<std::string> monitor;
};

TEST_F(TelePagerLine, TapLogsInSendsOneBlockPerEventWithSoftwareParityAndEndsWithEot)
{
    auto* agent = StartCall<TNodATARTCMessTAP>({ "pstn", "seconds=120", "centre=tap", "password=Secr3t" });
    ASSERT_TRUE(agent->SetPropText(TAgentProp::TapPSW, "Secr3t"));
    // The ETX inside this text would end the block early; it is removed on sending, so the centre
    // must report "OnOff".
    TJrnlEvent* first = AddEvent(p1, "On\x03Off");
    TJrnlEvent* second = AddEvent(p2, "Two");
    TJrnlEvent* third = AddEvent(p3, "Three");
    ASSERT_NE(third, nullptr);
    TATAction* action = nullptr;
    // Keeps the first single action it finds. Asking OnlyAction again each time would give null as
    // soon as a second action appeared.
    ASSERT_TRUE(RunUntil([&] { return Ended(action != nullptr ? action : (action = OnlyAction())); }, 90))
        << m_modem.Output();
    EXPECT_EQ(action->Phase(), TActionPhase::Confirmed) << int(action->Result()) << m_modem.Output() << Monitor();
    EXPECT_EQ(Said("TAP LOGIN "), std::vector<std::string> { "Secr3t" });
    EXPECT_EQ(Said("TAP PAGE "), (std::vector<std::string> { "555|OnOff", "555|Two", "555|Three" }));
    EXPECT_EQ(Said("TAP EOT").size(), 1u);
    EXPECT_TRUE(Said("TAP BADSUM").empty()) << m_modem.Output();
    EXPECT_TRUE(Said("TAP BADPARITY").empty()) << m_modem.Output();
    // One login carried all three events, so the commit has to reach the last of them.
    EXPECT_EQ(operatorUser->LastEventId(), third->Id());
    (void)first;
    (void)second;
    // The password did reach the centre, as the login line shows, but no trace of the modem may
    // contain it.
    for (const std::string& line : monitor) EXPECT_EQ(line.find("Secr3t"), std::string::npos) << line;
}

TEST_F(TelePagerLine, TapRefusedThreeTimesEndsTheCallRefusedWithoutCommitting)
{
    // The centre is set to refuse five times, more than the three sends the action makes, so the
    // call ends by its own limit.
    auto* agent = StartCall<TNodATARTCMessTAP>({ "pstn", "seconds=120", "centre=tap", "nak=5", "parity=none" });
    ASSERT_TRUE(agent->SetPropBool(TAgentProp::TapParity, true));
    ASSERT_NE(AddEvent(p1, "On"), nullptr);
    TATAction* action = nullptr;
    ASSERT_TRUE(RunUntil([&] { return Ended(action != nullptr ? action : (action = OnlyAction())); }, 90))
        << m_modem.Output();
    EXPECT_EQ(action->Phase(), TActionPhase::Failed);
    EXPECT_EQ(action->Result(), StatusCode(TStatus::Refused));
    EXPECT_EQ(Said("TAP PAGE ").size(), 3u) << m_modem.Output();
    EXPECT_TRUE(Said("TAP BADPARITY").empty()) << "the line carries the parity: bit 7 stays clear";
    EXPECT_EQ(operatorUser->LastEventId(), 0);
}

TEST_F(TelePagerLine, UcpSendsOneMessagePerCallAndCommitsItOnA)
{
    StartCall<TNodATARTCMessEMI_UCP>({ "pstn", "seconds=120", "centre=ucp" });
    TJrnlEvent* first = AddEvent(p1, "Fire");
    ASSERT_NE(AddEvent(p2, "Flood"), nullptr);
    TATAction* action = nullptr;
    ASSERT_TRUE(RunUntil([&] { return Ended(action != nullptr ? action : (action = OnlyAction())); }, 90))
        << m_modem.Output();
    EXPECT_EQ(action->Phase(), TActionPhase::Confirmed) << int(action->Result()) << m_modem.Output();
    EXPECT_EQ(Said("UCP MSG "), std::vector<std::string> { "555|Fire" }) << "one message per call";
    EXPECT_TRUE(Said("UCP BAD").empty()) << m_modem.Output();
    // Only the event that was sent is committed; the second stays after the mark, still to be
    // sent.
    EXPECT_EQ(operatorUser->LastEventId(), first->Id());
}

TEST_F(TelePagerLine, UcpNegativeResultFailsAndABadChecksumIsResentAfterTwelveSeconds)
{
    StartCall<TNodATARTCMessEMI_UCP>({ "pstn", "seconds=120", "centre=ucp", "lower=1" });
    ASSERT_NE(AddEvent(p1, "Fire"), nullptr);
    TATAction* action = nullptr;
    ASSERT_TRUE(RunUntil([&] { return Ended(action != nullptr ? action : (action = OnlyAction())); }, 90))
        << m_modem.Output();
    // Every result had a lower-case checksum: ignored, the operation went three times, the fourth try failed the call.
    EXPECT_EQ(action->Phase(), TActionPhase::Failed);
    EXPECT_EQ(action->Result(), StatusCode(TStatus::Refused));
    EXPECT_EQ(Said("UCP MSG ").size(), 3u) << m_modem.Output();
    EXPECT_EQ(operatorUser->LastEventId(), 0);
    // One matching trace is enough, as other lines of the call are recorded in the same list.
    bool traced = false;
    for (const std::string& line : monitor) traced = traced || line.find("## Error CheckSum") != std::string::npos;
    EXPECT_TRUE(traced) << ::testing::PrintToString(monitor);
}

} // namespace
