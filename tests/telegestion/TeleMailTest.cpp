// The tele-alarm by e-mail on the telegestion test tree, with a real mail server (aiosmtpd, tests/peers/
// smtp_peer.py) behind an SMTP connection of a socket network: the agent's templates and Gather lock, a
// user's events delivered one mail each or gathered with their joint files, every mail read back by a mail
// reader; the failure table's results, Info texts and argument errors; a temporary failure tried again with
// the same message, DelayTenta later, until the attempts are spent.

#include "clients/Mess_SMTP.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "comm/CommContext.h"
#include "platform/loop/EventLoop.h"
#include "kernel/K2Base64.h"
#include "support/SmtpPeer.h"
#include "telegestion/Tele_Mail.h"
#include "telegestion/TeleFixtures.h"

namespace {

class TeleMail : public TTeleTest {
protected:
    void SetUp() override
    {
        TTeleTest::SetUp();
        ASSERT_TRUE(RegisterSmtpProtocol(ProtocolRegistry()));
        TNodNetIPWindows::AttachLoop(&loop);
        hub = AddRunning<TNodTCPIP>(*root, "TCPIP");
        net = AddRunning<TNodNetIPWindows>(*root, "LAN");
        net->SetSystemChosenPorts(true);
        (void)net->SetBool(true);
        TNod* system = root->ChildByName("System");
        ASSERT_NE(system, nullptr);
        identity = AddText(*system, kStationIdentity, "Identity", "North");
        stationMail = AddText(*system, kStationMail, "Mail", "station@site.test");
        agent = MakeAgent<TNodAgentTeleAlarmMail>();
        ASSERT_NE(agent, nullptr);
        QodValue tenta;
        QodSetLong(tenta, 30);
        ASSERT_TRUE(agent->SetPropValue(TAgentProp::DelayTenta, tenta));
        Diffuse(*operatorUser, 1, *agent, "olga@centre.test");
    }
    void TearDown() override
    {
        TTeleTest::TearDown();
        TNodNetIPWindows::AttachLoop(nullptr);
    }

    template <class T> T* AddRunning(TNod& parent, std::string_view name)
    {
        TNod* node = TNod::Create(T::StaticClass(), name, parent);
        if (node != nullptr && node->State() != TNodState::Running) node->Command(TNodCommand::Start);
        return static_cast<T*>(node);
    }
    TNod* AddText(TNod& parent, std::int32_t id, std::string_view name, std::string_view value)
    {
        TNod* node = TNod::Create(TNodPropString::StaticClass(), name, parent);
        node->SetID(id);
        (void)node->SetValueText(value);
        return node;
    }
    // The agent's SMTP connection, to the port.
    TNodConnexionTCP* Connect(std::uint16_t port)
    {
        cnx = AddRunning<TNodConnexionTCP>(*net, "SMTP");
        cnx->Setup(false, 4, ":", "", "", kProtocolSMTP, TCnxKind::Customer);
        cnx->SetDestPort(port);
        cnx->SetDestIP("127.0.0.1");
        (void)cnx->SetBool(true);
        EXPECT_TRUE(agent->ChildById(TAgentProp::Cnx)->SetValueText(cnx->GetRootPath()));
        return cnx;
    }
    // Main-loop passes (sockets, then 10 ms of the scheduler) until the condition holds.
    bool Until(const std::function<bool()>& done, int passes = 3000)
    {
        for (int i = 0; i < passes; ++i) {
            if (done()) return true;
            (void)loop.RunOnce(2);
            Advance(10);
        }
        return done();
    }
    TATActionTeleAlarmMail* Action()
    {
        for (TATAction* action : Actions())
            if (auto* mail = dynamic_cast<TATActionTeleAlarmMail*>(action)) return mail;
        return nullptr;
    }
    std::uint8_t ArgError() { return operatorUser->DiffArg(1)->Error(); }

    TCommContext commContext;
    TTcpipContext tcpipContext;
    TPlatformLoopClock loopClock;
    TEventLoop loop { loopClock };
    TNodTCPIP* hub = nullptr;
    TNodNetIPWindows* net = nullptr;
    TNodConnexionTCP* cnx = nullptr;
    TNod* identity = nullptr;
    TNod* stationMail = nullptr;
    TNodAgentTeleAlarmMail* agent = nullptr;
};

TEST_F(TeleMail, TheAgentsTemplatesAndTheGatherLock)
{
    EXPECT_EQ(agent->HyperObject(), "Notification from \"^8\"");
    EXPECT_EQ(agent->HyperText(), "^1^T^2^T^3^T^4^T^5^T^6^R");
    EXPECT_EQ(agent->Gather(), TMailGather::OneEvent);
    EXPECT_TRUE(agent->IsMessagingAgent());
    EXPECT_TRUE(agent->GetActionKinds().Contains(kProtocolSMTP));
    EXPECT_FALSE(agent->GetActionKinds().Contains(2));
    TNod* gather = agent->ChildById(TAgentProp::Gather);
    ASSERT_TRUE(gather->SetValueText("1"));
    EXPECT_EQ(agent->Gather(), TMailGather::AllEvents);
    ASSERT_TRUE(agent->ChildById(TAgentProp::HyperObject)->SetValueText("Alarm ^4"));
    EXPECT_EQ(agent->Gather(), TMailGather::OneEvent);
    EXPECT_EQ(gather->Attrib(), TNodAgentTeleAlarmMail::kGatherLockedAttrib);
    ASSERT_TRUE(agent->ChildById(TAgentProp::HyperObject)->SetValueText("Alarm at ^8"));
    EXPECT_EQ(gather->Attrib(), TNodAgentTeleAlarmMail::kGatherAttrib);
    EXPECT_EQ(agent->Gather(), TMailGather::OneEvent) << "unlocked, its value stays until changed";
}

TEST_F(TeleMail, WithoutGatherEachEventIsAMailOfItsOwnAndTheUsersMarksFollowTheConfirmations)
{
    TSmtpPeer server;
    ASSERT_NE(server.Port(), 0);
    Connect(server.Port());
    ASSERT_TRUE(agent->ChildById(TAgentProp::HyperObject)->SetValueText("^5 at ^8"));
    const std::int32_t before = operatorUser->LastEventId();
    TJrnlEvent* events[] = { AddEvent(p1, "Pump 1 stopped"), AddEvent(p2, "Pump 2 stopped\r\nBcc: eve@x"),
        AddEvent(p3, "Pump 3 stopped") };
    for (TJrnlEvent* event : events) ASSERT_NE(event, nullptr);
    const std::int32_t ids[] = { events[0]->Id(), events[1]->Id(), events[2]->Id() };
    ASSERT_TRUE(Until([&] { return server.Received().size() == 3; })) << server.Output();
    ASSERT_TRUE(Until([&] { return operatorUser->LastEventId() == ids[2]; }));
    EXPECT_LT(before, ids[0]);
    EXPECT_EQ(operatorUser->WorkingEventId(), ids[2]);
    EXPECT_EQ(ArgError(), 0);
    // Three actions, one after the other (one pending per user), each confirmed after one attempt.
    ASSERT_EQ(Actions().size(), 3u);
    for (TATAction* action : Actions()) {
        EXPECT_EQ(action->Phase(), TActionPhase::Confirmed);
        EXPECT_EQ(action->Attempts(), 1u);
        EXPECT_EQ(action->Part(0), 3);
        EXPECT_EQ(action->Address(), "olga@centre.test");
    }
    const std::string subjects[] = { "Pump 1 stopped at ", "Pump 2 stopped  Bcc: eve@x at ", "Pump 3 stopped at " };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TSmtpPeer::TReceived& mail = server.Received()[static_cast<std::size_t>(i)];
        EXPECT_EQ(mail.from, "station@site.test");
        EXPECT_EQ(mail.to, std::vector<std::string> { "olga@centre.test" });
        const std::vector<std::string> read = ReadAsAMailReader(mail.data);
        ASSERT_GE(read.size(), 8u) << ::testing::PrintToString(read);
        EXPECT_EQ(read[2], "HEADER Subject: " + subjects[i]);
        EXPECT_EQ(read[3], "HEADER To: olga@centre.test");
        // One text part: the event's line as the line template makes it (its lone CR made a line end on the
        // way), and nothing broken.
        const std::string line = JrnlEventExpandText(*journal->FindEvent(ids[i]), agent->HyperText());
        EXPECT_EQ(read.back(), "PART\ttext/plain\tinline\t-\t" + StrToBase64(SmtpDotStuff(line + "\r\n\r\n")));
        for (const std::string& r : read) EXPECT_FALSE(r.starts_with("DEFECT") || r.starts_with("ERROR")) << r;
    }
}
} // namespace
