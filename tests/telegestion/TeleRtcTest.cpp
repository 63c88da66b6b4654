// The switched-line tele-alarm without a line: what a call's record holds (numbers reduced to dial
// characters, the PC agent's backups in turn, the protocol kept among those allowed), and how the call ends
// from the handler's mark on part 0 when the line connects, steps and drops.

#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_RTC.h"

namespace {

// Works on the call's action directly, with no modem: FillParams writes the record a dial would
// use, NextNumber moves on to another number, and OnLinkEvent plays the line's events. The fixture
// adds a PC agent to the common tele fixture, and the actions are made from that agent for the
// guest. A table of marks and events then checks which phase and result each pair leaves.
class TeleRtc : public TTeleTest {
protected:
    void SetUp() override
    {
        TTeleTest::SetUp();
        pc = MakeAgent<TNodATARTCPC>();
        ASSERT_NE(pc, nullptr);
    }
    TATActionTeleAlarmRTCPC* MakeAction() { return TATAction::Create<TATActionTeleAlarmRTCPC>(*pc, *guest); }
    void SetNumber(std::int32_t id, std::string_view number) { ASSERT_TRUE(pc->SetPropText(id, number)); }

    TNodATARTCPC* pc = nullptr;
};

TEST(DialCharacters, KeepOnlyWhatAModemDials)
{
    // Characters that cannot be dialled are dropped one by one and the rest is kept, so text after
    // a bad character still counts. In "12\r\nATZ" the line end and the Z go, while A and T are
    // dial characters and stay, giving "12AT". A small w becomes W, but a small a, b or c is
    // dropped rather than raised.
    const std::pair<const char*, const char*> cases[] = {
        { "01 23-45.67", "01234567" },
        { "+33 (0)1 23", "+330123" },
        { "0,w123", "0,W123" },
        { "123;H0", "1230" }, // no ";" or line end: nothing after the number is read as a command
        { "12\r\nATZ", "12AT" },
        { "*31#ABCD!@", "*31#ABCD!@" },
        { "abc", "" },
    };
    for (const auto& [text, dial] : cases) EXPECT_EQ(DialCharacters(text), dial) << text;
}

TEST_F(TeleRtc, TheRecordNamesTheActionTheProtocolAndTheNumberReducedToDialCharacters)
{
    ASSERT_TRUE(pc->SetPropLong(TAgentProp::PcProtocol, 29));
    SetNumber(TAgentProp::PhoneNumber, "01-23 45;X");
    TATActionTeleAlarmRTCPC* action = MakeAction();
    ASSERT_NE(action, nullptr);
    ConnParams params;
    action->FillParams(params);
    EXPECT_EQ(params.DialNumber, "012345");
    EXPECT_EQ(params.ProtocolId, 29);
    EXPECT_EQ(params.NetworkClassCode, 514);
    EXPECT_EQ(params.Kind, TCnxKind::MonoServer) << "the station serves the PC it called";
    EXPECT_EQ(params.Option, 2);
    EXPECT_EQ(params.IPMarker, 0) << "a data conversation on the modem line";
    // This number is the way back from the line to the action: a protocol handler hands it to the
    // folder's FindAction.
    EXPECT_EQ(params.TeleActionId, action->Number());
}

TEST_F(TeleRtc, ThePcProtocolKeepsOnlyTheFourItKnows)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = { { 2, 2 }, { 14, 14 }, { 29, 29 }, { 3, 0 }, { 255, 0 } };
    for (const auto& [written, stored] : cases) {
        // Each case starts again from 2, so a stored 0 comes from the write under test. Writing 3
        // must give 0, neither 3 nor the 2 that was there before.
        ASSERT_TRUE(pc->SetPropLong(TAgentProp::PcProtocol, 2));
        (void)pc->SetPropLong(TAgentProp::PcProtocol, written);
        EXPECT_EQ(pc->GetPropLong(TAgentProp::PcProtocol), stored) << written;
        EXPECT_TRUE(pc->GetActionKinds().Contains(stored));
    }
}

TEST_F(TeleRtc, EachRetryDialsTheNextNumberThatIsSetAndAllEmptyLeavesNone)
{
    SetNumber(TAgentProp::PhoneNumber, "0111");
    SetNumber(TAgentProp::PhoneNumberAlt2, "0333");
    TATActionTeleAlarmRTCPC* action = MakeAction();
    std::vector<std::string> dialled;
    // FillParams reads the current number and NextNumber moves on afterwards, as between two
    // attempts. The empty first backup is passed over, so four rounds alternate between the main
    // number and the second backup.
    for (int call = 0; call < 4; ++call) {
        ConnParams params;
        action->FillParams(params);
        dialled.push_back(params.DialNumber);
        action->NextNumber();
    }
    EXPECT_EQ(dialled, (std::vector<std::string> { "0111", "0333", "0111", "0333" }));

    // The numbers are changed under an action that already exists: FillParams reads them from the
    // agent each time. "x-" counts as empty because nothing of it can be dialled.
    SetNumber(TAgentProp::PhoneNumber, "");
    SetNumber(TAgentProp::PhoneNumberAlt2, "x-");
    ConnParams params;
    action->FillParams(params);
    EXPECT_EQ(params.DialNumber, "");
    EXPECT_EQ(action->NumberIndex(), 0);
}

// The mark, the event and the state of the watchdog go in; phase and result are what must come
// out. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct TLinkCase {
    const char* name;
    std::uint8_t part; // the handler's mark on part 0
    TLinkEvent kind;
    bool watchdogArmed; // a DelayWDExch of silence not over yet
    TActionPhase phase;
    std::uint8_t result;
};

class TeleRtcLink : public TeleRtc, public ::testing::WithParamInterface<TLinkCase> { };

TEST_P(TeleRtcLink, TheHandlersMarkEndsTheCall)
{
    const TLinkCase& c = GetParam();
    ASSERT_TRUE(pc->SetPropLong(TAgentProp::DelayWDExch, 5));
    ASSERT_TRUE(pc->SetPropLong(TAgentProp::MaxTenta, 3));
    TATActionTeleAlarmRTCPC* action = MakeAction();
    // Connecting sets part 0 to 1, so it has to come before the case's own mark, which it would
    // otherwise overwrite.
    action->OnLinkEvent(TLinkEvent::Connected);
    EXPECT_EQ(action->Part(0), 1) << "to do once connected";
    // This is attempt 1 of 3, which leaves room for the retry that a line lost while running must
    // lead to.
    action->CountAttempt();
    action->SetPart(0, c.part);
    // The watchdog is armed when the action is made: the quiet cases let DelayWDExch pass.
    if (c.watchdogArmed)
        action->ArmExchangeWatchdog();
    else
        m_clock.Advance(6000, {}, 1000);
    action->OnLinkEvent(c.kind);
    EXPECT_EQ(action->Phase(), c.phase);
    EXPECT_EQ(action->Result(), c.result);
}

// The watchdog matters for mark 3 on a step: quiet confirms, an armed one keeps waiting. A lost
// line confirms mark 3 even while armed, since no more exchange can come. Mark 2 waits on a step
// and is retried on a loss. Marks 4 and 0 fail on either event, with 12 and 7.
INSTANTIATE_TEST_SUITE_P(Marks, TeleRtcLink,
    ::testing::Values(TLinkCase { "DoneQuiet", 3, TLinkEvent::Step, false, TActionPhase::Confirmed, 0 },
        TLinkCase { "DoneStillTalking", 3, TLinkEvent::Step, true, TActionPhase::WaitCall, 2 },
        TLinkCase { "Running", 2, TLinkEvent::Step, false, TActionPhase::WaitCall, 2 },
        TLinkCase { "HandlerFailed", 4, TLinkEvent::Step, false, TActionPhase::Failed, 12 },
        TLinkCase { "NoMark", 0, TLinkEvent::Step, false, TActionPhase::Failed, 7 },
        TLinkCase { "LostAfterDelivery", 3, TLinkEvent::Lost, true, TActionPhase::Confirmed, 0 },
        TLinkCase { "LostWhileRunningIsRetried", 2, TLinkEvent::Lost, false, TActionPhase::WaitRetry, 2 },
        TLinkCase { "LostAfterRefusal", 4, TLinkEvent::Lost, false, TActionPhase::Failed, 12 },
        TLinkCase { "LostWithoutMark", 0, TLinkEvent::Lost, false, TActionPhase::Failed, 7 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TeleRtc, TheMessageAgentsTemplateAndTheAgentsPages)
{
    // The template a message agent starts with, in the language of its creation.
    EXPECT_EQ(RtcDefaultTemplate(" ", " "), "^2 <<^8>> Ress: ^4 Status: ^5");
    EXPECT_EQ(pc->Class().Code(), 114);
    EXPECT_EQ(pc->GetCaption().empty(), false);
    auto* torvel = MakeAgent<TNodATARTCTorvel>();
    ASSERT_NE(torvel, nullptr);
    EXPECT_EQ(torvel->Class().Code(), 124);
    SetNumber(TAgentProp::PhoneNumber, "0111");
    TATAction* made = TATAction::Create<TATActionTeleAlarmRTCTorvel>(*torvel, *guest);
    // The cast gives null unless the action derives from the PC action, whose numbers and marks
    // the tests above cover.
    EXPECT_NE(dynamic_cast<TATActionTeleAlarmRTCPC*>(made), nullptr);
}

} // namespace
