// The SMS tele-alarm through a GSM modem and the DTMF pager through the embedded modem, against the scripted
// modem (tests/peers/fake_modem.py) on a pseudo-terminal pair: the short message leaves as a PDU with its text
// cut to 160 characters, a second one waits for the modem's send slot; the pager's whole message travels in the dial
// string and the line's release confirms.

#include "comm/CommFixtures.h"
#include "comm/Net_Connexion.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/Net_U.h"
#include "line/SmsPduReader.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Pager.h"

#include <gtest/gtest.h>

namespace {

// Runs pager and short-message actions against a scripted modem and checks what the modem
// received. The template builds the shared part, a started telegestion folder, two targets and a
// modem node of the class under test; each derived fixture then configures that modem and waits
// until it can send or dial. Only then do the tests create actions, drive the loop until a phase
// is reached, and compare the modem's recorded PDU or dial lines. The folder has to exist before
// MakeAgent, which creates the agent as its child.
template <class TNet> class TPagerCallTest : public TModemNetTest<TNet> {
protected:
    using Base = TModemNetTest<TNet>;
    void SetUp() override
    {
        Base::SetUp();
        // The base class depends on TNet, so its members are found only through this->, and a
        // member template called with explicit arguments needs the word template as well. The
        // derived fixtures are no templates and can do without both.
        folder = this->template Add<TNodFolderTelegestion>(*this->root, "Telegestion");
        folder->Command(TNodCommand::Start);
        first = this->template Add<TNodVarBoolean>(*this->root, "Olga");
        second = this->template Add<TNodVarBoolean>(*this->root, "Gus");
        this->modem = this->template Add<TNet>(*this->root, "MODEM");
        (void)this->modem->SetPropBool(6, true);
    }
    // The name is fixed at T001, so a test calls this once. It gives null when the folder makes no
    // child, and otherwise an agent already switched on.
    template <class T> T* MakeAgent()
    {
        auto* agent = static_cast<T*>(folder->CreateChild(T::StaticClass(), "T001", true));
        if (agent != nullptr) (void)agent->SetBool(true);
        return agent;
    }

    TTeleContext teleContext;
    TNodFolderTelegestion* folder = nullptr;
    TNod* first = nullptr;
    TNod* second = nullptr;
};

class TeleSmsCall : public TPagerCallTest<TNodNetModemGSM> {
protected:
    // An ASSERT that fails in here leaves only this helper; the test that called it goes on.
    void StartGsm(const std::vector<std::string>& options)
    {
        ASSERT_TRUE(StartModem(options));
        ASSERT_TRUE(modem->SetPropBool(TNodNetU::kPropSmsTxEnabled, true));
        (void)modem->SetBool(true);
        ASSERT_TRUE(RunUntil([&] { return modem->CanSendSMS(); })) << m_modem.Output();
    }
    // Prepare gives the action its number and text before BeginInit sets it going. Its result is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    TATActionTeleAlarmSMS* Send(
        TNodAgentTeleAlarmSMS& agent, TNod& target, std::string_view number, std::string_view text)
    {
        auto* action = TATAction::Create<TATActionTeleAlarmSMS>(agent, target);
        EXPECT_TRUE(action->Prepare(nullptr, number, text, 0));
        action->BeginInit();
        return action;
    }
};

TEST_F(TeleSmsCall, TwoMessagesLeaveInTurnThroughTheOneModemCutTo160Characters)
{
    StartGsm({ "gsm", "seconds=60" });
    auto* agent = MakeAgent<TNodAgentTeleAlarmSMS>();
    ASSERT_NE(agent, nullptr);
    // 16 characters plus 14 rounds of 14 make 212, so the cut to 160 has to drop 52 of them.
    std::string longText = "Pump 2 stopped: ";
    while (longText.size() < 200) longText += "pressure low, ";
    TATActionTeleAlarmSMS* one = Send(*agent, *first, "0612345678", longText);
    TATActionTeleAlarmSMS* two = Send(*agent, *second, "+33698765432", "Door open");
    // A non-zero handle marks the action that holds the send slot. Either may get it first, so the
    // test finds out which one is waiting instead of assuming an order.
    ASSERT_TRUE(RunUntil([&] { return one->Handle() != 0 || two->Handle() != 0; })) << m_modem.Output();
    TATActionTeleAlarmSMS* waiting = one->Handle() != 0 ? two : one;
    EXPECT_EQ(waiting->Phase(), TActionPhase::Init) << "one record at a time in the send slot";
    ASSERT_TRUE(RunUntil(
        [&] { return one->Phase() == TActionPhase::Confirmed && two->Phase() == TActionPhase::Confirmed; }, 60))
        << m_modem.Output();
    const auto pdus = m_modem.Lines("PDU ");
    ASSERT_EQ(pdus.size(), 2u) << m_modem.Output();
    std::vector<std::string> texts;
    for (const std::string& pdu : pdus) {
        TSubmitFields fields;
        ASSERT_TRUE(ReadSubmit(pdu, fields)) << pdu;
        texts.push_back(fields.text);
    }
    // Searched in the whole list, as the order of sending is not fixed. The comparison is for the
    // full text, so one character more or less than 160 would fail.
    EXPECT_NE(std::find(texts.begin(), texts.end(), longText.substr(0, 160)), texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Door open"), texts.end());
    EXPECT_EQ(one->Handle(), 0u) << "the slot is let go";
}

class TeleDtmfCall : public TPagerCallTest<TNodNetModemEmbedded> {
protected:
    // Waits for CanDial, so that an action made afterwards finds a modem that can take its call at
    // once.
    void StartPstn(const std::vector<std::string>& options)
    {
        ASSERT_TRUE(StartModem(options));
        (void)modem->SetPropText(TNodNetU::kPropKind, "0");
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        auto* line = Add<TNodConnexion>(*modem, "CALL");
        line->Setup(false, 4, ":", "", "", 0, TCnxKind::None);
        (void)line->SetBool(true);
        (void)modem->SetBool(true);
        ASSERT_TRUE(RunUntil([&] { return modem->CanDial(); })) << m_modem.Output();
    }
};

TEST_F(TeleDtmfCall, TheMessageTravelsInTheDialStringAndTheReleaseConfirms)
{
    StartPstn({ "pstn", "seconds=60" });
    auto* agent = MakeAgent<TNodAgentRTCPagerDTMF>();
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->SetPropText(TAgentProp::PagerNumber, "123"));
    auto* action = TATAction::Create<TATActionRTCPagerDTMF>(*agent, *first);
    // The title code of "Pump#56" is 56, the digits after the #, so the message is 1234*56*2. The
    // dial string checked below sets the agent's number 123 before it and closes it with "#;",
    // where the semicolon brings a Hayes modem back to command mode after dialling.
    action->SetMessage(PagerMessage("1234", PagerTitleCode("Pump#56"), '2', 0), 0);
    // Waits for any end and not for Confirmed, so a failed call stops the wait early and the next
    // check prints its result.
    ASSERT_TRUE(RunUntil([&] { return !action->Pending(); }, 40)) << m_modem.Output();
    EXPECT_EQ(action->Phase(), TActionPhase::Confirmed) << int(action->Result()) << m_modem.Output();
    EXPECT_EQ(m_modem.Lines("CMD ATD"), std::vector<std::string> { "T123&,1234*56*2#;" });
    EXPECT_EQ(action->Part(0), 3);
    ASSERT_TRUE(RunUntil([&] { return !modem->IsConnected() && action->ModemNet() == nullptr; })) << m_modem.Output();
}

TEST_F(TeleDtmfCall, ABusyServiceIsCalledAgainAndANumberlessAgentFailsWith8)
{
    StartPstn({ "pstn", "dial=busy", "seconds=90" });
    auto* agent = MakeAgent<TNodAgentRTCPagerDTMF>();
    // Made while the agent still has no PagerNumber; the number is set only after this action has
    // failed.
    auto* none = TATAction::Create<TATActionRTCPagerDTMF>(*agent, *second);
    none->SetMessage("1*000*0", 0);
    Run(100);
    EXPECT_EQ(none->Phase(), TActionPhase::Failed);
    EXPECT_EQ(none->Result(), 8);

    ASSERT_TRUE(agent->SetPropText(TAgentProp::PagerNumber, "123"));
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::MaxTenta, 2));
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayTenta, 10));
    auto* action = TATAction::Create<TATActionRTCPagerDTMF>(*agent, *first);
    action->SetMessage("1*000*0", 0);
    for (std::size_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(RunUntil([&] { return m_modem.Lines("CMD ATD").size() == n; }, 60)) << m_modem.Output();
        // 900 steps of 10 ms let 9 s of fake time pass after each dial, with a turn of the loop at
        // every step so that the modem's answer is read.
        for (int t = 0; t < 900; ++t) {
            Run(10);
            (void)m_loop.RunOnce(1);
        }
        if (n == 1) {
            ASSERT_TRUE(RunUntil([&] { return action->Phase() == TActionPhase::WaitRetry; }, 60)) << m_modem.Output();
            // 11 s is more than the DelayTenta of 10 s, so the second dial falls due. After the
            // second failure no retry is left, and the action goes to Failed.
            Run(11000);
        }
    }
    ASSERT_TRUE(RunUntil([&] { return action->Phase() == TActionPhase::Failed; }, 60)) << m_modem.Output();
    EXPECT_EQ(action->Attempts(), 2u);
}

} // namespace
