// The supervision PC and the Torvel receiver called through the scripted modem (tests/peers/fake_modem.py) on
// a pseudo-terminal pair: after CONNECT the modem's far end is a TRSII client playing the PC
// (tests/peers/trsii_client.py) that asks the station's TRSII server for the user's events and acknowledges
// them. The server finds the call's action by the number in the connection record: the events it serves are
// those of the action's user, its end of the list marks the delivery done, and DelayWDExch of quiet then
// confirms the call; the user's last event moves to what was acknowledged. A Torvel receiver also gets the
// keep-alive byte ENQ every 2 s while it is served.

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "kernel/K2ToolNumber.h"
#include "line/HayesModemPeer.h"
#include "line/Net_U.h"
#include "platform/os/Files.h"
#include "support/ModemPeer.h"
#include "support/TempFolder.h"
#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_RTC.h"
#include "trsii/TrsII_Start.h"

#include <gtest/gtest.h>

namespace {

class TelePcCall : public TTeleTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TTeleTest::SetUp();
        ASSERT_TRUE(RegisterTrsIIProtocols(ProtocolRegistry()));
        TCom::AttachLoop(&m_loop);
        modem = Add<TNodNetU>(*root, "PSTN");
        modem->Command(TNodCommand::Start);
        (void)modem->SetPropBool(6, true);
    }
    void TearDown() override
    {
        m_modem.Stop(); // before the port is freed
        TTeleTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    // The modem with those options on COM2; the network's call connection speaks TRSII.
    void StartModem(const std::vector<std::string>& options)
    {
        ASSERT_TRUE(m_modem.Start(m_folder.Path(), options));
        m_hard->WriteString("TELECOM", "COM2", m_modem.ProgramEnd());
        ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropFormat, "COM2|115200|N|8|1"));
        (void)modem->SetPropText(TNodNetU::kPropKind, "0");
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        auto* line = Add<TNodConnexion>(*modem, "DIAL");
        line->Command(TNodCommand::Start);
        line->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
        (void)line->SetBool(true);
        (void)modem->SetBool(true);
        ASSERT_TRUE(Until([&] { return modem->CanDial(); })) << m_modem.Output();
    }
    bool Until(const std::function<bool()>& done, int realSeconds = 30)
    {
        return RunHayesUntil(
            m_loop, [this](std::int64_t ms) { Advance(ms); }, [this] { return modem->Hayes(); }, done, realSeconds);
    }
    template <class TAgent> TAgent* MakePcAgent()
    {
        auto* agent = MakeAgent<TAgent>();
        EXPECT_NE(agent, nullptr);
        if (agent == nullptr) return nullptr;
        EXPECT_TRUE(agent->SetPropLong(TAgentProp::PcProtocol, 2));
        EXPECT_TRUE(agent->SetPropText(TAgentProp::PhoneNumber, "01 23"));
        EXPECT_TRUE(agent->SetPropLong(TAgentProp::MaxTenta, 1));
        return agent;
    }
    TATActionTeleAlarmRTCPC* Call()
    {
        for (TATAction* action : Actions())
            if (auto* call = dynamic_cast<TATActionTeleAlarmRTCPC*>(action)) return call;
        return nullptr;
    }
    // Two events of the user's group, the older first.
    std::vector<std::int32_t> TwoEvents()
    {
        std::vector<std::int32_t> ids;
        for (const char* state : { "ON", "OFF" }) {
            TJrnlEvent* event = AddEvent(p1, state, { 1 });
            EXPECT_NE(event, nullptr);
            ids.push_back(event != nullptr ? event->Id() : 0);
        }
        return ids;
    }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TCommContext commContext;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    TModemPeer m_modem;
    TNodNetU* modem = nullptr;
};

TEST_F(TelePcCall, ThePcAcknowledgesTheUsersEventsOverTheModemAndTheQuietConfirmsTheCall)
{
    auto* agent = MakePcAgent<TNodATARTCPC>();
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayWDExch, 3));
    StartModem({ "pstn", "seconds=120", "pc=EVEN?;EVEN!;EVEN?;EVEN!;EVEN?", "pchold=30" });
    const std::vector<std::int32_t> ids = TwoEvents();
    Diffuse(*operatorUser, 1, *agent, "");
    ASSERT_TRUE(Until([&] { return Call() != nullptr; }));
    TATActionTeleAlarmRTCPC* call = Call();
    ASSERT_TRUE(Until([&] { return !call->Pending(); }, 60)) << m_modem.Output();
    EXPECT_EQ(call->Phase(), TActionPhase::Confirmed) << call->GetStatusText() << "\n" << m_modem.Output();
    EXPECT_EQ(call->Part(0), 3) << "the server's end of the list marks the delivery done";
    EXPECT_EQ(m_modem.Lines("CMD ATD"), std::vector<std::string> { "0123" });
    const std::vector<std::string> answers = m_modem.Lines("RX ");
    ASSERT_EQ(answers.size(), 5u) << m_modem.Output();
    EXPECT_EQ(answers[0].rfind("EVEN=|" + IntToStrZero(ids[0], 4) + "|", 0), 0u) << answers[0];
    EXPECT_EQ(answers[1], "STATUT|000|Ok");
    EXPECT_EQ(answers[2].rfind("EVEN=|" + IntToStrZero(ids[1], 4) + "|", 0), 0u) << answers[2];
    EXPECT_EQ(answers[3], "STATUT|000|Ok");
    EXPECT_EQ(answers[4], "STATUT|001|End");
    EXPECT_TRUE(m_modem.Lines("BADSUM").empty());
    EXPECT_EQ(operatorUser->LastEventId(), ids[1]) << "the user's marks follow what the PC acknowledged";
    ASSERT_TRUE(Until([&] { return !m_modem.Lines("ENQ ").empty(); })) << "the hang-up ends the PC's wait";
    EXPECT_EQ(m_modem.Lines("ENQ "), std::vector<std::string> { "0" }) << "no keep-alive byte for a PC";
}

TEST_F(TelePcCall, ATorvelReceiverGetsTheKeepAliveByteWhileItIsServed)
{
    auto* agent = MakePcAgent<TNodATARTCTorvel>();
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayWDExch, 9));
    StartModem({ "pstn", "seconds=120", "pc=EVEN?;EVEN!;EVEN?", "pchold=60" });
    TJrnlEvent* event = AddEvent(p1, "ON", { 1 });
    ASSERT_NE(event, nullptr);
    Diffuse(*operatorUser, 1, *agent, "");
    ASSERT_TRUE(Until([&] { return Call() != nullptr; }));
    TATActionTeleAlarmRTCPC* call = Call();
    EXPECT_NE(dynamic_cast<TATActionTeleAlarmRTCTorvel*>(call), nullptr);
    ASSERT_TRUE(Until([&] { return !call->Pending(); }, 60)) << m_modem.Output();
    EXPECT_EQ(call->Phase(), TActionPhase::Confirmed) << call->GetStatusText() << "\n" << m_modem.Output();
    ASSERT_TRUE(Until([&] { return !m_modem.Lines("ENQ ").empty(); })) << m_modem.Output();
    // About one byte per 2 s of the 9 s of quiet after the last answer.
    const int enq = std::stoi(m_modem.Lines("ENQ ").front());
    EXPECT_GE(enq, 3) << m_modem.Output();
    EXPECT_LE(enq, 6) << m_modem.Output();
    EXPECT_EQ(m_modem.Lines("RX ").back(), "STATUT|001|End");
    EXPECT_EQ(operatorUser->LastEventId(), event->Id());
}

} // namespace
