// The tele-alarm by e-mail on the telegestion test tree, with a real mail server (aiosmtpd, tests/peers/
// smtp_peer.py) behind an SMTP connection of a socket network: the agent's templates and Gather lock, a
// user's events delivered one mail each or gathered with their joint files, every mail read back by a mail
// reader; the failure table's results, Info texts and argument errors; a temporary failure tried again with
// the same message, DelayTenta later, until the attempts are spent.

#include "comm/CommContext.h"
#include "ipnet/Net_TCPWin.h"
#include "ipnet/TcpipFixtures.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Base64.h"
#include "platform/loop/EventLoop.h"
#include "smtp/Mess_SMTP.h"
#include "support/SmtpPeer.h"
#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_Mail.h"

#include <algorithm>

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
    // A listener that takes each connection and hangs up at once (the mail is left to try again); waits
    // for the next one.
    [[nodiscard]] bool HangUpNext(TRawPeer& peer, int passes = 6000)
    {
        ::fcntl(peer.Fd(), F_SETFL, ::fcntl(peer.Fd(), F_GETFL) | O_NONBLOCK);
        int fd = -1;
        if (!Until([&] { return (fd = peer.AcceptOne()) >= 0; }, passes)) return false;
        ::close(fd);
        return true;
    }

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

TEST_F(TeleMail, TheConnectionFreedByOneMailIsHandedToTheActionThatWaitsForIt)
{
    // Two users of the agent, one event: two actions for one connection. The second finds it in use and
    // would look again ten seconds later; the end of the first mail hands it over at once.
    TSmtpPeer server;
    ASSERT_NE(server.Port(), 0);
    Connect(server.Port());
    Diffuse(*installer, 1, *agent, "ivan@centre.test");
    ASSERT_NE(AddEvent(p1, "Pump 1 stopped"), nullptr);
    ASSERT_TRUE(Until([&] { return server.Received().size() == 1; })) << server.Output();
    const std::int64_t first = m_clock.UtcMs();
    ASSERT_TRUE(Until([&] { return server.Received().size() == 2; }, 1000)) << server.Output();
    EXPECT_LT(m_clock.UtcMs() - first, 1000) << "the second mail waited for its retry";
    std::vector<std::string> to;
    for (const TSmtpPeer::TReceived& mail : server.Received()) to.push_back(mail.to.at(0));
    std::sort(to.begin(), to.end());
    EXPECT_EQ(to, (std::vector<std::string> { "ivan@centre.test", "olga@centre.test" }));
    ASSERT_TRUE(Until([&] {
        const std::vector<TATAction*> all = Actions();
        return all.size() == 2
            && std::all_of(all.begin(), all.end(), [](TATAction* a) { return a->Phase() == TActionPhase::Confirmed; });
    }));
    for (TATAction* action : Actions()) EXPECT_EQ(action->Attempts(), 1u) << action->Address();
}

TEST_F(TeleMail, WithGatherTheEventsOfTheFirstTenSecondsGoInOneMailWithAllTheirFiles)
{
    TSmtpPeer server;
    ASSERT_NE(server.Port(), 0);
    Connect(server.Port());
    ASSERT_TRUE(agent->ChildById(TAgentProp::Gather)->SetValueText("1"));
    ASSERT_TRUE(agent->ChildById(TAgentProp::HyperText)->SetValueText("^5^R^L"));
    auto addWithFile = [&](TNod* source, std::string_view state, std::string_view file) {
        TJrnlEvent* event = AddEvent(source, state);
        TBuffer data;
        data.AddStr(std::string(file) + std::string("\r\n\0\xFF.", 5));
        EXPECT_TRUE(event != nullptr && journal->AddJointFile(event->Id(), file, data));
        return event;
    };
    addWithFile(p1, "Pump 1 stopped", "p1.txt");
    ASSERT_TRUE(Until([&] { return Action() != nullptr; }));
    addWithFile(p2, "Pump 2 stopped", "p2 \"log\".txt");
    TJrnlEvent* last = addWithFile(p3, "Pump 3 stopped", "p3.bin");
    // The first step waits ten seconds: nothing is opened before.
    Advance(9000);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(Action()->Phase(), TActionPhase::WaitCall);
    ASSERT_TRUE(Until([&] { return server.Received().size() == 1; })) << server.Output();
    ASSERT_TRUE(Until([&] { return Action()->Phase() == TActionPhase::Confirmed; }));
    EXPECT_EQ(Action()->LastEventSent(), last->Id());
    EXPECT_EQ(operatorUser->LastEventId(), last->Id());
    const std::vector<std::string> read = ReadAsAMailReader(server.Received().front().data);
    const std::vector<std::string> parts(read.end() - 4, read.end());
    EXPECT_EQ(parts,
        (std::vector<std::string> {
            "PART\ttext/plain\tinline\t-\t"
                + StrToBase64("Pump 1 stopped\r\nPump 2 stopped\r\nPump 3 stopped\r\n\r\n\r\n"),
            "PART\tapplication/octet-stream\tattachment\tp1.txt\t" + StrToBase64(std::string("p1.txt\r\n\0\xFF.", 11)),
            "PART\tapplication/octet-stream\tattachment\tp2 \"log\".txt\t"
                + StrToBase64(std::string("p2 \"log\".txt\r\n\0\xFF.", 17)),
            "PART\tapplication/octet-stream\tattachment\tp3.bin\t" + StrToBase64(std::string("p3.bin\r\n\0\xFF.", 11)),
        }))
        << ::testing::PrintToString(read);
    for (const std::string& r : read) EXPECT_FALSE(r.starts_with("DEFECT") || r.starts_with("ERROR")) << r;
}

TEST_F(TeleMail, TheFailureTableResultsInfoTextsAndArgumentErrors)
{
    TSmtpPeer server;
    ASSERT_NE(server.Port(), 0);
    struct TCase {
        std::string_view what;
        std::string_view stationMail;
        std::string_view param;
        bool connectionOn;
        std::uint8_t result;
        std::string_view info;
        std::uint8_t argError; // while the action is listed
    };
    const TCase cases[] = {
        { "station without Mail", "", "olga@centre.test", true, 8, "MAIL FROM:\"???\"", 8 },
        { "no recipient", "station@site.test", "", true, 8, "MAIL TO:\"???\"", 8 },
        { "recipient refused", "station@site.test", "refused-olga@centre.test", true, 8,
            "MAIL TO:\"refused-olga@centre.test\"", 8 },
        { "connection off", "station@site.test", "olga@centre.test", false, 9, "", 2 },
    };
    Connect(server.Port());
    TJrnlEvent* event = AddEvent(p1, "Pump 1 stopped");
    ASSERT_NE(event, nullptr);
    const std::int32_t marks = operatorUser->LastEventId();
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        ASSERT_TRUE(stationMail->SetValueText(c.stationMail));
        ASSERT_TRUE(operatorUser->DiffArg(1)->ChildById(TDiffArgProp::Param)->SetValueText(c.param));
        (void)cnx->SetBool(c.connectionOn);
        operatorUser->DiffArg(1)->SetResult(2, {}); // served again whatever the case before left
        ASSERT_TRUE(Until([&] { return Action() != nullptr && Action()->Phase() == TActionPhase::Failed; }));
        TATActionTeleAlarmMail* action = Action();
        EXPECT_EQ(action->Result(), c.result);
        EXPECT_EQ(action->Info(), c.info);
        EXPECT_EQ(ArgError(), c.argError);
        if (!c.info.empty()) {
            EXPECT_TRUE(action->GetStatusText().ends_with(" (" + std::string(c.info) + ")"));
        }
        // Nothing lost: the event waits for the next action.
        EXPECT_EQ(operatorUser->LastEventId(), marks);
        // Freed once listed DelayError: a failure the user may clear (no refusal) leaves the argument at 0.
        Advance(3601'000, 1000);
        EXPECT_EQ(Action(), nullptr);
        EXPECT_EQ(ArgError(), c.argError == 8 ? 8 : 0);
    }
    EXPECT_TRUE(server.Received().empty());
}

TEST_F(TeleMail, AnArgumentInErrorIsLeftAloneWhileTheAgentHoldsOnError)
{
    ASSERT_TRUE(operatorUser->DiffArg(1)->ChildById(TDiffArgProp::Param)->SetValueText(""));
    ASSERT_NE(AddEvent(p1, "Pump 1 stopped"), nullptr);
    Advance(1000);
    ASSERT_NE(Action(), nullptr);
    EXPECT_EQ(Action()->Info(), "MAIL TO:\"???\"");
    EXPECT_EQ(ArgError(), 8);
    // Past DelayDisabled and DelayError: no new action while the argument says 8.
    Advance(3700'000, 1000);
    EXPECT_EQ(Action(), nullptr);
}

TEST_F(TeleMail, ATemporaryFailureIsTriedAgainWithTheSameMessageUntilTheAttemptsAreSpent)
{
    // The first server takes the connection and hangs up: the mail is left to try again.
    TRawPeer gone;
    ASSERT_TRUE(gone.Listen());
    Connect(gone.Port());
    ASSERT_TRUE(agent->ChildById(TAgentProp::Gather)->SetValueText("1"));
    ASSERT_NE(AddEvent(p1, "Pump 1 stopped"), nullptr);
    ASSERT_TRUE(HangUpNext(gone));
    ASSERT_TRUE(Until([&] { return Action() != nullptr && Action()->Phase() == TActionPhase::WaitRetry; }));
    TATActionTeleAlarmMail* action = Action();
    const TMail* message = action->Mail();
    ASSERT_NE(message, nullptr);
    const std::string first = message->ToString();
    EXPECT_EQ(action->Info(), "TimeOut");
    EXPECT_EQ(action->Attempts(), 1u);
    EXPECT_EQ(action->Part(0), 4);
    EXPECT_EQ(ArgError(), 2);

    // An event that comes meanwhile is not added: the retry sends what failed, DelayTenta (30 s) later.
    ASSERT_NE(AddEvent(p2, "Pump 2 stopped"), nullptr);
    TSmtpPeer server;
    ASSERT_NE(server.Port(), 0);
    cnx->SetDestPort(server.Port());
    Advance(29'000, 1000);
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(action->Phase(), TActionPhase::WaitRetry);
    ASSERT_TRUE(Until([&] { return server.Received().size() == 1; })) << server.Output();
    ASSERT_TRUE(Until([&] { return action->Phase() == TActionPhase::Confirmed; }));
    EXPECT_EQ(action->Mail(), message);
    EXPECT_EQ(server.Received().front().data, SmtpDotStuff(first) + "\r\n"); // as the client sends it
    EXPECT_EQ(action->Attempts(), 2u);
    // The second event goes with the next action.
    ASSERT_TRUE(Until([&] { return server.Received().size() == 2; }, 6000)) << server.Output();
    EXPECT_NE(server.Received().back().data.find("Pump 2 stopped"), std::string::npos);
}

TEST_F(TeleMail, TheLastAttemptThatFailsEndsTheActionAndTheEventWaits)
{
    TRawPeer gone;
    ASSERT_TRUE(gone.Listen());
    Connect(gone.Port());
    QodValue two;
    QodSetLong(two, 2);
    ASSERT_TRUE(agent->SetPropValue(TAgentProp::MaxTenta, two));
    ASSERT_NE(AddEvent(p1, "Pump 1 stopped"), nullptr);
    const std::int32_t marks = operatorUser->LastEventId();
    for (int attempt = 1; attempt <= 2; ++attempt) ASSERT_TRUE(HangUpNext(gone)) << attempt;
    ASSERT_TRUE(Until([&] { return Action() != nullptr && Action()->Phase() == TActionPhase::Failed; }));
    EXPECT_EQ(Action()->Result(), 3);
    EXPECT_EQ(Action()->Attempts(), 2u);
    EXPECT_EQ(Action()->Info(), "TimeOut");
    EXPECT_EQ(operatorUser->LastEventId(), marks);
}

} // namespace
