// The tele-backup agent on its road: the watched link is a connection of the fake LAN (bytes pushed in by
// the test, silence measured on the fake clock), the backup call goes out through the scripted modem
// (tests/peers/fake_modem.py) on a pseudo-terminal pair. The first silent close never calls; the second does
// with the record of the watched connection's protocol to the backup peer. The dialled link carries IP: its
// channel is a socket of the program's own TCP/IP stack, so the tree has the IP hub, as the program's has.

#include "comm/CommFixtures.h"
#include "comm/Net_Connexion.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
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
        if (WithHub()) hub = Add<TNodTCPIP>(*root, "TCPIP");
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
    virtual bool WithHub() const { return true; }
    // The connection of the modem network that the calls go through.
    virtual TNodConnexion* MakeCallConnexion() { return Add<TNodConnexion>(*modem, "DIAL"); }
    void StartModem(const std::vector<std::string>& options)
    {
        ASSERT_TRUE(TModemNetTest::StartModem(options));
        (void)modem->SetPropText(TNodNetU::kPropKind, "0");
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        call = MakeCallConnexion();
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
    // Runs until the backup action is there (the second silent close, CloseCount 2).
    TATActionTeleSecours* TwoSilentCloses()
    {
        Run(100);
        if (watched->Status() != TRunState::Run) return nullptr;
        Seconds(11); // the first close
        Seconds(31); // the guard, reopened
        Seconds(11); // the second close
        return agent->BackupAction();
    }
    bool LineUp() { return modem->IsConnected(); }

    TTeleContext teleContext;
    TNodTCPIP* hub = nullptr;
    TNodFolderTelegestion* folder = nullptr;
    TNodAgentTeleSecours* agent = nullptr;
    TTestConnexion* watched = nullptr;
    TNodConnexion* call = nullptr; // the connection of the modem network the calls go through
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

    // The call comes up: the users are switched to the dialled connection, the watched one is closed.
    ASSERT_TRUE(RunUntil([&] { return backup->CallState() == TCallState::Connected || !backup->Pending(); }))
        << m_modem.Output();
    ASSERT_TRUE(backup->Pending()) << backup->GetStatusText();
    EXPECT_EQ(Dialled(), std::vector<std::string> { "012345" });
    EXPECT_TRUE(backup->LineUp());
    EXPECT_EQ(backup->Phase(), TActionPhase::Init);
    EXPECT_EQ(backup->GetStatusText(), "Communication...");
    EXPECT_EQ(agent->CnxOnUseTarget(), call) << agent->ChildById(TAgentProp::CnxOnUse)->GetValueText();
    EXPECT_EQ(call->Params().TeleActionId, backup->Number()) << "the dialled connection carries the record";
    EXPECT_EQ(watched->Status(), TRunState::Stop);
    EXPECT_TRUE(agent->InBackup());

    // During the backup the agent keeps trying the watched link after each guard; bytes on it end the backup.
    ASSERT_TRUE(RunUntil([&] { return watched->Status() == TRunState::Run; }, 60)) << "reopened during the backup";
    EXPECT_TRUE(backup->Pending()) << "an open link alone proves nothing";
    Traffic();
    RunWithModem(200);
    EXPECT_EQ(backup->Phase(), TActionPhase::Confirmed);
    EXPECT_EQ(backup->Result(), 0);
    EXPECT_EQ(agent->CnxOnUseTarget(), watched);
    EXPECT_FALSE(agent->InBackup());
    EXPECT_FALSE(agent->BackupWanted());
    ASSERT_TRUE(RunUntil([&] { return !LineUp(); })) << "the line is let go";
}

TEST_F(TeleSecoursCall, DisablingTheAgentDuringACallHangsUpAtOnceWithEnd)
{
    StartModem({ "pstn", "seconds=120" });
    TATActionTeleSecours* backup = TwoSilentCloses();
    ASSERT_NE(backup, nullptr);
    ASSERT_TRUE(RunUntil([&] { return backup->CallState() == TCallState::Connected || !backup->Pending(); }))
        << m_modem.Output();
    ASSERT_TRUE(LineUp()) << backup->GetStatusText();
    const std::size_t hangUpsBefore = m_modem.Lines("CMD ATH").size();
    // The call may be on its first or its last attempt (a dial refused during the modem's start is tried
    // again): either way it ends now.

    (void)agent->SetBool(false);
    EXPECT_EQ(backup->Phase(), TActionPhase::Failed);
    EXPECT_EQ(backup->Result(), 3) << backup->GetStatusText();
    EXPECT_EQ(agent->BackupAction(), nullptr) << "the action leaves the agent";
    EXPECT_EQ(agent->CnxOnUseTarget(), watched) << "the users go back to the watched link";
    // No further step of the folder is needed (a disabled agent's actions take none): the line drops now,
    // and the driver's reset sequence hangs the modem up.
    EXPECT_FALSE(LineUp());
    EXPECT_TRUE(RunUntil([&] { return m_modem.Lines("CMD ATH").size() > hangUpsBefore; })) << m_modem.Output();
}

// Without the program's own TCP/IP stack the dialled link has no IP channel: the call cannot open. The
// action ends with "End Tenta" as every final failure does, and its text keeps the cause.
class TeleSecoursCallWithoutHub : public TeleSecoursCall {
protected:
    bool WithHub() const override { return false; }
};

TEST_F(TeleSecoursCallWithoutHub, TheFinalFailureKeepsItsCauseInTheActionsText)
{
    StartModem({ "pstn", "seconds=120" });
    TATActionTeleSecours* backup = TwoSilentCloses();
    ASSERT_NE(backup, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !backup->Pending(); })) << m_modem.Output();
    EXPECT_EQ(backup->Result(), 15);
    EXPECT_EQ(backup->Cause(), StatusCode(TStatus::ErrorMedia));
    EXPECT_EQ(backup->GetStatusText(), "Error (Error Media)");
    EXPECT_TRUE(Dialled().empty()) << "nothing dialled without a channel";
}

} // namespace

// A modem network made on a page gets connections of the IP kind, whose peer is their own DestIP and
// DestPort. One that names no peer of its own carries the call's record as it is: the backup's peer.
class TeleSecoursCallOnIpConnexion : public TeleSecoursCall {
protected:
    TNodConnexion* MakeCallConnexion() override { return Add<TNodConnexionTCP>(*modem, "DIAL"); }
};

TEST_F(TeleSecoursCallOnIpConnexion, TheDialledConnectionKeepsTheBackupPeerWhenItNamesNone)
{
    StartModem({ "pstn", "seconds=120" });
    TATActionTeleSecours* backup = TwoSilentCloses();
    ASSERT_NE(backup, nullptr);
    ASSERT_TRUE(RunUntil([&] { return backup->CallState() == TCallState::Connected || !backup->Pending(); }))
        << m_modem.Output();
    ASSERT_TRUE(backup->Pending()) << backup->GetStatusText();
    EXPECT_EQ(Dialled(), std::vector<std::string> { "012345" });
    const ConnParams record = call->GetParams();
    EXPECT_EQ(record.RemoteAddress, IPAddrFromText("10.1.2.3"));
    EXPECT_EQ(record.RemotePort, 5001);
}
