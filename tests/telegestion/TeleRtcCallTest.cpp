// The switched-line alarm to a supervision PC over the scripted modem (tests/peers/fake_modem.py) on a
// pseudo-terminal pair: the call dials the number reduced to dial characters, says "Call the <number>..." and
// "Communication...", waits for the handler's mark and DelayWDExch of quiet on the fake clock; a busy main
// number is followed by the backup; a handler's refusal is final; an empty number fails at once with 8.

#include "comm/CommFixtures.h"
#include "comm/Net_Connexion.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/Net_U.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_RTC.h"

#include <gtest/gtest.h>

namespace {

// Runs whole alarm calls: an action made from the agent looks for the modem, dials through the
// scripted peer and ends on a mark, a silence or a count of attempts. The fixture puts folder,
// agent, target and modem network in the tree, and StartModem must come first in a test because it
// waits until the modem can dial. The test itself plays the protocol handler by writing part 0 of
// the action. What was dialled is read back from the peer's output, what was shown from the texts
// gathered during the run.
class TeleRtcCall : public TModemNetTest<TNodNetU> {
protected:
    void SetUp() override
    {
        TModemNetTest::SetUp();
        folder = Add<TNodFolderTelegestion>(*root, "Telegestion");
        folder->Command(TNodCommand::Start);
        agent = static_cast<TNodATARTCPC*>(folder->CreateChild(TNodATARTCPC::StaticClass(), "T001", true));
        ASSERT_NE(agent, nullptr);
        (void)agent->SetBool(true);
        (void)agent->SetPropLong(TAgentProp::PcProtocol, 2);
        target = Add<TNodVarBoolean>(*root, "Supervisor");
        modem = Add<TNodNetU>(*root, "PSTN");
        (void)modem->SetPropBool(6, true);
    }
    void StartModem(const std::vector<std::string>& options)
    {
        // The qualified name is needed: this method hides the base one, and a plain call would
        // call itself.
        ASSERT_TRUE(TModemNetTest::StartModem(options));
        (void)modem->SetPropText(TNodNetU::kPropKind, "0");
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        auto* line = Add<TNodConnexion>(*modem, "CALL");
        line->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
        (void)line->SetBool(true);
        (void)modem->SetBool(true);
        // Without this wait a test could make its call before the modem is ready, and the times it
        // measures would include the modem's start.
        ASSERT_TRUE(RunUntil([&] { return modem->CanDial(); })) << m_modem.Output();
    }
    // The lines come back without the prefix, so each entry is the bare number. Their order is the
    // order of dialling and their count the number of dials.
    std::vector<std::string> Dialled() { return m_modem.Lines("CMD ATD"); }
    void RunAfterAnswer(std::int64_t ms)
    {
        // The fake clock moves 10 ms at a time with one turn of the event loop after each step, so
        // that the modem's bytes are read while time passes. 9000 ms makes 900 turns; a length
        // that is not a multiple of 10 is rounded up.
        for (std::int64_t t = 0; t < ms; t += 10) {
            Run(10);
            (void)m_loop.RunOnce(1);
        }
    }
    TATActionTeleAlarmRTCPC* MakeCall() { return TATAction::Create<TATActionTeleAlarmRTCPC>(*agent, *target); }
    // The texts a call showed, one per pass while it was pending.
    bool RunWatching(TATAction& call, const std::function<bool()>& done, int seconds = 30)
    {
        return RunUntil(
            [&] {
                // The text is taken before done() is asked, so the pass that ends the wait is
                // recorded too. A text is added only when it differs from the last one, which
                // leaves the sequence of changes; the same text may come back later in the list.
                if (call.Pending()) {
                    const std::string text = call.GetStatusText();
                    if (texts.empty() || texts.back() != text) texts.push_back(text);
                }
                return done();
            },
            seconds);
    }

    TTeleContext teleContext;
    TNodFolderTelegestion* folder = nullptr;
    TNodATARTCPC* agent = nullptr;
    TNod* target = nullptr;
    std::vector<std::string> texts;
};

TEST_F(TeleRtcCall, TheHandlersDeliveryAndDelayWDExchOfQuietConfirmTheCall)
{
    StartModem({ "pstn" });
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayWDExch, 5));
    ASSERT_TRUE(agent->SetPropText(TAgentProp::PhoneNumber, "01 23-45"));
    TATActionTeleAlarmRTCPC* call = MakeCall();
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(RunWatching(*call, [&] { return call->CallState() == TCallState::Connected; })) << m_modem.Output();
    EXPECT_EQ(Dialled(), std::vector<std::string> { "012345" });
    EXPECT_EQ(call->Part(0), 1) << "the delivery is to do once the line is up";
    // What the protocol handler of the line does: it finds the action by the number in its record.
    TATAction* found = folder->FindAction(call->Params().TeleActionId);
    ASSERT_EQ(found, call);
    // Mark 2 means the delivery is running, mark 3 that it is done. The watchdog is armed at 0 ms
    // and again at 2000 ms. At 6000 ms the first 5 s would be over, so a call still in Init shows
    // that the second arming restarted the delay; at 7500 ms, 5.5 s after it, the call is
    // confirmed.
    found->SetPart(0, 2);
    found->ArmExchangeWatchdog();
    Run(2000);
    found->SetPart(0, 3);
    found->ArmExchangeWatchdog();
    Run(4000);
    EXPECT_EQ(call->Phase(), TActionPhase::Init) << "still within DelayWDExch of the last exchange";
    Run(1500);
    EXPECT_EQ(call->Phase(), TActionPhase::Confirmed);
    EXPECT_EQ(call->Attempts(), 1u);
    // Confirmation comes before the hang-up, so the line's drop and the release of the modem are
    // awaited apart.
    ASSERT_TRUE(RunUntil([&] { return !modem->IsConnected() && call->ModemNet() == nullptr; })) << m_modem.Output();
    EXPECT_EQ(texts.front(), "In search of one available modem...");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Call the 012345..."), texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Communication... (Log?)"), texts.end())
        << ::testing::PrintToString(texts);
}

TEST_F(TeleRtcCall, ABusyMainNumberIsFollowedByTheBackupThenTheMainNumberAgain)
{
    StartModem({ "pstn", "dial=busy", "seconds=120" });
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::MaxTenta, 3));
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayTenta, 10));
    ASSERT_TRUE(agent->SetPropText(TAgentProp::PhoneNumber, "0111"));
    // The first backup is left empty on purpose: the second call must skip it and dial 0333, and
    // the third must come round to 0111.
    ASSERT_TRUE(agent->SetPropText(TAgentProp::PhoneNumberAlt2, "0333"));
    TATActionTeleAlarmRTCPC* call = MakeCall();
    for (std::size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(RunUntil([&] { return Dialled().size() == n; }, 60)) << m_modem.Output();
        RunAfterAnswer(9000);
        ASSERT_TRUE(RunUntil([&] { return call->Phase() != TActionPhase::WaitCall; }, 60)) << m_modem.Output();
        if (n < 3) {
            EXPECT_EQ(call->Phase(), TActionPhase::WaitRetry) << n;
            // The action lets go of the modem before its next attempt; the 11 s that follow then
            // outlast the DelayTenta of 10 s. After the third call there is no next attempt to
            // wait for.
            ASSERT_TRUE(RunUntil([&] { return call->ModemNet() == nullptr; })) << m_modem.Output();
            Run(11000);
        }
    }
    ASSERT_TRUE(RunUntil([&] { return call->Phase() == TActionPhase::Failed; }, 60)) << m_modem.Output();
    EXPECT_EQ(Dialled(), (std::vector<std::string> { "0111", "0333", "0111" }));
    EXPECT_EQ(call->Attempts(), 3u);
    // The last result is of the kind that is retried, so it was the limit of three attempts that
    // ended the action and not a final refusal.
    EXPECT_TRUE(RtcFailureRetried(call->Result())) << int(call->Result());
}

TEST_F(TeleRtcCall, AHandlersRefusalIsFinalAndAnEmptyNumberFailsAtOnce)
{
    StartModem({ "pstn", "seconds=60" });
    // The text is not empty, but none of its characters can be dialled, so the number reduces to
    // nothing. The action fails before any dial, which is why no attempt is counted.
    ASSERT_TRUE(agent->SetPropText(TAgentProp::PhoneNumber, "-x-"));
    TATActionTeleAlarmRTCPC* none = MakeCall();
    Run(100);
    EXPECT_EQ(none->Phase(), TActionPhase::Failed);
    EXPECT_EQ(none->Result(), 8);
    EXPECT_EQ(none->Attempts(), 0u);
    EXPECT_TRUE(Dialled().empty());

    // Three attempts are allowed so that ending after one proves the refusal final. The main
    // number is still "-x-", which leaves the first backup as the first number that can be
    // dialled.
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::MaxTenta, 3));
    ASSERT_TRUE(agent->SetPropText(TAgentProp::PhoneNumberAlt1, "0222"));
    TNod* other = Add<TNodVarBoolean>(*root, "Other");
    auto* call = TATAction::Create<TATActionTeleAlarmRTCPC>(*agent, *other);
    ASSERT_TRUE(RunUntil([&] { return call->CallState() == TCallState::Connected; })) << m_modem.Output();
    EXPECT_EQ(Dialled(), std::vector<std::string> { "0222" }) << "the first number set";
    // Mark 4 is the handler's refusal, written while the line is up; the action turns it into
    // result 12.
    call->SetPart(0, 4);
    ASSERT_TRUE(RunUntil([&] { return call->Phase() == TActionPhase::Failed; })) << m_modem.Output();
    EXPECT_EQ(call->Result(), 12);
    EXPECT_EQ(call->Attempts(), 1u) << "a refusal is not called again";
    ASSERT_TRUE(RunUntil([&] { return !modem->IsConnected(); })) << m_modem.Output();
}

} // namespace
