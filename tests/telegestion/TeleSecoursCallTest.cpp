// The tele-backup agent on its road: the watched link is a connection of the fake LAN (bytes pushed in by
// the test, silence measured on the fake clock), the backup call goes out through the scripted modem
// (tests/peers/fake_modem.py) on a pseudo-terminal pair. The first silent close never calls; the second does
// with the record of the watched connection's protocol to the backup peer.

#include "comm/CommFixtures.h"
#include "comm/Net_Connexion.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/Net_U.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Secours.h"

#include <gtest/gtest.h>

namespace {

class TeleSecoursCall : public TModemNetTest<TNodNetU> {
protected:
    void SetUp() override
    {
        TModemNetTest::SetUp();
        folder = Add<TNodFolderTelegestion>(*root, "Telegestion");
        folder->Command(TNodCommand::Start);
        agent = static_cast<TNodAgentTeleSecours*>(
            folder->CreateChild(TNodAgentTeleSecours::StaticClass(), "T001", true));
        ASSERT_NE(agent, nullptr);
        (void)agent->SetPropLong(TAgentProp::LineOffDelay, 10);
        (void)agent->SetPropLong(TAgentProp::MaxTenta, 2);
        (void)agent->SetPropLong(TAgentProp::DelayTenta, 10);
        (void)agent->SetPropText(TAgentProp::SecoursPhone, "01 23-45");
        (void)agent->SetPropText(TAgentProp::SecoursPSW, "Pa55word!");
        (void)agent->SetPropText(TAgentProp::SecoursDestIP, "10.1.2.3");
        (void)agent->SetPropLong(TAgentProp::SecoursDestPort, 5001);
        watched = AddConnexion("WATCH", true);
        modem = Add<TNodNetU>(*root, "PSTN");
        (void)modem->SetPropBool(6, true);
    }
    void StartModem(const std::vector<std::string>& options)
    {
        ASSERT_TRUE(TModemNetTest::StartModem(options));
        (void)modem->SetPropText(TNodNetU::kPropKind, "0");
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        call = Add<TNodConnexion>(*modem, "CALL");
        call->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
        (void)call->SetBool(true);
        (void)modem->SetBool(true);
        ASSERT_TRUE(RunUntil([&] { return modem->CanDial(); })) << m_modem.Output();
        // The agent takes the watched link once the modem is ready.
        ASSERT_TRUE(agent->ChildById(TAgentProp::SecoursCnx)->SetValueText(watched->GetRootPath()));
        (void)agent->SetBool(true);
    }
    // Bytes from the peer on the watched link.
    void Traffic()
    {
        ASSERT_NE(watched->Socket(), nullptr);
        auto* channel = static_cast<TTestCv*>(watched->Socket()->Channel());
        ASSERT_NE(channel, nullptr);
        (void)channel->Arrive("PING");
    }
    // Scheduler passes on the fake clock while the modem's bytes are read.
    void RunWithModem(std::int64_t ms)
    {
        for (std::int64_t t = 0; t < ms; t += 100) {
            Run(100);
            (void)m_loop.RunOnce(0);
        }
    }
    std::vector<std::string> Dialled() { return m_modem.Lines("CMD ATD"); }

    TTeleContext teleContext;
    TNodFolderTelegestion* folder = nullptr;
    TNodAgentTeleSecours* agent = nullptr;
    TTestConnexion* watched = nullptr;
    TNodConnexion* call = nullptr;
};

TEST_F(TeleSecoursCall, TheSecondSilentCloseCallsAndTrafficOnTheWatchedLinkEndsTheBackup)
{
    StartModem({ "pstn", "seconds=120" });
    Run(100);
    ASSERT_EQ(watched->Status(), TRunState::Run) << int(watched->Error());
    EXPECT_FALSE(watched->AutoStart()) << "the agent opens the watched link itself";
    EXPECT_EQ(agent->CnxOnUseTarget(), watched);
    ASSERT_TRUE(agent->ChannelOpen());

    // Traffic moves the silence deadline.
    Seconds(6);
    Traffic();
    Seconds(6);
    EXPECT_EQ(watched->Status(), TRunState::Run) << "6 s after the last bytes";
    // The first silent close: no call.
    Seconds(5);
    EXPECT_EQ(watched->Status(), TRunState::Stop);
    EXPECT_EQ(agent->CloseCount(), 1);
    EXPECT_EQ(agent->BackupAction(), nullptr);
    Seconds(20);
    EXPECT_EQ(watched->Status(), TRunState::Stop) << "the 30 s guard";
    Seconds(11);
    ASSERT_EQ(watched->Status(), TRunState::Run) << "reopened after the guard";
    EXPECT_EQ(agent->BackupAction(), nullptr);
    // The second silent close calls.
    Seconds(11);
    TATActionTeleSecours* backup = agent->BackupAction();
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(agent->CloseCount(), 0);
    EXPECT_EQ(backup->Target(), watched);
    // The call's record: the watched connection's protocol over IP on the dialled line, to the backup peer.
    ASSERT_TRUE(RunUntil([&] { return !backup->Params().DialNumber.empty() || !backup->Pending(); }))
        << m_modem.Output();
    const ConnParams& record = backup->Params();
    EXPECT_EQ(record.DialNumber, "012345");
    EXPECT_EQ(record.ProtocolId, 2) << "the watched connection's protocol";
    EXPECT_EQ(record.IPMarker, 1);
    EXPECT_EQ(record.PSW, "Pa55word!");
    EXPECT_EQ(record.RemoteAddress, IPAddrFromText("10.1.2.3"));
    EXPECT_EQ(record.RemotePort, 5001);
    EXPECT_EQ(record.TeleActionId, backup->Number());
    EXPECT_EQ(m_modem.Output().find("Pa55word!"), std::string::npos) << "the password never reaches a trace";
}

} // namespace
