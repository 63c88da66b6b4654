// The call machine of the actions that call out through a modem network, against the scripted modem
// (tests/peers/fake_modem.py) on a pseudo-terminal pair: search, dial, connect, hang-up; a busy line and a
// call without answer fail and retry after DelayTenta; a record without number fails with 8.

#include "comm/CommFixtures.h"
#include "comm/Net_Connexion.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/Net_U.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Modem.h"

#include <gtest/gtest.h>

namespace {

class TCallAgent : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS(TCallAgent);
};

// A call that is done as soon as the line is up, and tries again after a busy line or no answer.
class TTestCall : public TATActionTeleAlarmData {
public:
    explicit TTestCall(std::string number)
        : m_number(std::move(number))
    { }
    void FillParams(ConnParams& params) override
    {
        params = ConnParams {};
        params.ProtocolId = 2;
        params.Kind = TCnxKind::Customer;
        params.IPMarker = 0;
        params.SetDialNumber(m_number);
    }
    void OnLinkEvent(TLinkEvent kind) override
    {
        events.push_back(kind);
        if (kind == TLinkEvent::Connected) Succeed();
        if (kind == TLinkEvent::Lost) Fail(TStatus::NoConnexion);
    }
    void StartPhase() override
    {
        TATActionTeleAlarmData::StartPhase();
        statusTexts.push_back(GetStatusText());
        // As a switched-line alarm does: a busy line, no answer or a lost line is tried again.
        const bool lineFault = Result() == StatusCode(TStatus::Busy) || Result() == StatusCode(TStatus::NoConnexion)
            || Result() == StatusCode(TStatus::TimeOut) || Result() == StatusCode(TStatus::ErrorUnknown);
        if (Phase() == TActionPhase::Failed && lineFault && CanRetry()) Retry();
    }
    std::vector<TLinkEvent> events;
    std::vector<std::string> statusTexts;

private:
    std::string m_number;
};

DORVAN_NOD_CLASS_DEF(TCallAgent, TNodAgentTelegestion, ClassInfo(1, 9903, kDefaultIcon, 0))

class TeleModem : public TModemNetTest<TNodNetU> {
protected:
    void SetUp() override
    {
        TModemNetTest::SetUp();
        folder = Add<TNodFolderTelegestion>(*root, "Telegestion");
        folder->Command(TNodCommand::Start);
        agent = static_cast<TCallAgent*>(folder->CreateChild(TCallAgent::StaticClass(), "T001", true));
        (void)agent->SetBool(true);
        target = Add<TNodVarBoolean>(*root, "Site");
        modem = Add<TNodNetU>(*root, "PSTN");
        (void)modem->SetPropBool(6, true);
    }
    // The modem with its connection for the calls, up and idle.
    void StartModem(const std::vector<std::string>& options)
    {
        ASSERT_TRUE(TModemNetTest::StartModem(options));
        (void)modem->SetPropText(TNodNetU::kPropKind, "0");
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        auto* line = Add<TNodConnexion>(*modem, "CALL");
        line->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
        (void)line->SetBool(true);
        (void)modem->SetBool(true);
        ASSERT_TRUE(RunUntil([&] { return modem->CanDial(); })) << m_modem.Output();
    }
    std::vector<std::string> Dialled() { return m_modem.Lines("CMD ATD"); }
    // Once the modem has answered the dial, the driver's pause after a failed call is only fake time: the
    // port is read without waiting for bytes none will send.
    void RunAfterAnswer(std::int64_t ms)
    {
        for (std::int64_t t = 0; t < ms; t += 10) {
            Run(10);
            (void)m_loop.RunOnce(1);
        }
    }

    TTeleContext teleContext;
    TNodFolderTelegestion* folder = nullptr;
    TCallAgent* agent = nullptr;
    TNod* target = nullptr;
};

TEST_F(TeleModem, TheCallSearchesAModemDialsConnectsAndHangsUp)
{
    StartModem({ "pstn" });
    TTestCall* call = TATAction::Create<TTestCall>(*agent, *target, "0123456789");
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(RunUntil([&] { return call->Phase() == TActionPhase::Confirmed; })) << m_modem.Output();
    EXPECT_EQ(call->Attempts(), 1u);
    EXPECT_EQ(Dialled(), std::vector<std::string> { "0123456789" });
    ASSERT_FALSE(call->events.empty());
    EXPECT_EQ(call->events.front(), TLinkEvent::Connected);
    EXPECT_EQ(folder->LastModemPath(), modem->GetRootPath());
    EXPECT_EQ(call->Params().TeleActionId, call->Number()) << "the record names the action";
    // The confirmed call lets the line go at its next step.
    ASSERT_TRUE(RunUntil([&] { return !modem->IsConnected() && call->ModemNet() == nullptr; })) << m_modem.Output();
    EXPECT_EQ(call->CallState(), TCallState::Finished);
    EXPECT_EQ(call->GetStatusText(), "Ok");
    const auto texts = call->statusTexts;
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Communication..."), texts.end())
        << ::testing::PrintToString(texts);
}

struct TFailedCall {
    const char* dial;
};

class TeleModemFailure : public TeleModem, public ::testing::WithParamInterface<TFailedCall> { };

TEST_P(TeleModemFailure, ACallThatFailsIsTriedAgainAfterDelayTentaUpToMaxTenta)
{
    StartModem({ "pstn", std::string("dial=") + GetParam().dial, "seconds=120" });
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::MaxTenta, 2));
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayTenta, 10));
    TTestCall* call = TATAction::Create<TTestCall>(*agent, *target, "0555");
    ASSERT_TRUE(RunUntil([&] { return Dialled().size() == 1u; })) << m_modem.Output();
    RunAfterAnswer(9000);
    ASSERT_TRUE(RunUntil([&] { return call->Phase() == TActionPhase::WaitRetry; }, 60)) << m_modem.Output();
    const std::int32_t failedAt = Uptime();
    EXPECT_EQ(call->Attempts(), 1u);
    EXPECT_EQ(call->Result(), 2);
    // The line is let go, and the second dial waits DelayTenta.
    ASSERT_TRUE(RunUntil([&] { return call->ModemNet() == nullptr; })) << m_modem.Output();
    // The wait on the fake clock alone (the modem has nothing to say meanwhile).
    Run(9000);
    EXPECT_EQ(call->Attempts(), 1u) << "DelayTenta not over";
    Run(2000);
    ASSERT_TRUE(RunUntil([&] { return call->Attempts() == 2u; }, 60)) << m_modem.Output();
    EXPECT_GE(Uptime() - failedAt, 10) << "DelayTenta";
    ASSERT_TRUE(RunUntil([&] { return Dialled().size() == 2u; })) << m_modem.Output();
    RunAfterAnswer(9000);
    ASSERT_TRUE(RunUntil([&] { return call->Phase() == TActionPhase::Failed; }, 60)) << m_modem.Output();
    EXPECT_EQ(call->Attempts(), 2u) << "MaxTenta 2: the second failure ends it";
    EXPECT_EQ(call->Result(), StatusCode(TStatus::NoConnexion));
    EXPECT_EQ(Dialled().size(), 2u) << m_modem.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TeleModemFailure, ::testing::Values(TFailedCall { "busy" }, TFailedCall { "noanswer" }));

TEST_F(TeleModem, ACallWithoutNumberFailsWithParameterErrorAndABusyModemIsNotTaken)
{
    StartModem({ "pstn" });
    TTestCall* none = TATAction::Create<TTestCall>(*agent, *target, "");
    Run(100);
    EXPECT_EQ(none->Phase(), TActionPhase::Failed);
    EXPECT_EQ(none->Result(), StatusCode(TStatus::ErrorParam));
    EXPECT_EQ(none->Attempts(), 0u);

    // A second call waits while the first one holds the only modem.
    TNod* other = Add<TNodVarBoolean>(*root, "Other");
    TTestCall* first = TATAction::Create<TTestCall>(*agent, *target, "0111");
    TTestCall* second = TATAction::Create<TTestCall>(*agent, *other, "0222");
    ASSERT_TRUE(RunUntil([&] { return first->ModemNet() != nullptr || second->ModemNet() != nullptr; }));
    TTestCall* holder = first->ModemNet() != nullptr ? first : second;
    TTestCall* waiting = holder == first ? second : first;
    EXPECT_EQ(waiting->ModemNet(), nullptr);
    EXPECT_EQ(waiting->GetStatusText(), "In search of one available modem...");
    ASSERT_TRUE(RunUntil(
        [&] { return first->Phase() == TActionPhase::Confirmed && second->Phase() == TActionPhase::Confirmed; }, 60))
        << m_modem.Output();
}

} // namespace
