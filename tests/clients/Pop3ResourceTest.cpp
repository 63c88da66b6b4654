// The POP3 resource against a POP3 server of tests/peers on 127.0.0.1: the reception cycle opens the
// resource's Script Driver connection, logs in, fetches each message; the accepted one is shown until
// the application acknowledges it, then deleted; refused ones stay on the server.

#include "clients/Ress_ScriptPOP3.h"
#include "comm/Mess_Terminal.h"
#include "ipnet/TcpipFixtures.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Drives the resource through whole POP3 sessions and judges them by what the server process
// prints: its port, the commands it heard and a final UPDATE line. SetUp fills the mailbox, starts
// the server, waits for its port, then links connection and resource and enters the login. A test
// sets the filter if it needs one, starts a session by the Manual switch or by letting the
// reception cycle elapse, and waits for a result before it reads the commands or the mailbox.
class Pop3Resource : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterRelayProtocols(ProtocolRegistry()));
        mailbox.Write("1.eml",
            "From: Boss <boss@plant.test>\r\nSubject: Start pump 2\r\nDate: Mon, 14 Dec 2026 08:30:00 +0000\r\n\r\n"
            "Please start it.\r\n.hidden line\r\n");
        mailbox.Write("2.eml", "From: stranger@else.test\r\nSubject: spam\r\n\r\nbuy\r\n");
        mailbox.Write("3.eml", "From: s@plant.test\r\nSubject: near miss\r\n\r\nnot for us\r\n");
        server = std::make_unique<TPeerProcess>(std::vector<std::string> {
            "/usr/bin/python3", PeerScriptPath("pop3_peer.py"), "alice", "Pa55word", mailbox.Path() });
        // Waits at most 2000 x 5 ms, about 10 s. The newline is required so that a port number
        // that has only partly arrived is not taken for the whole.
        for (int i = 0; i < 2000 && port == 0; ++i) {
            (void)server->Done();
            const std::string& out = server->Output();
            if (out.rfind("PORT ", 0) == 0 && out.find('\n') != std::string::npos)
                port = static_cast<std::uint16_t>(std::atoi(out.c_str() + 5));
            else
                ::usleep(5000);
        }
        ASSERT_NE(port, 0);
        cnx = AddConnexion("POP3", kProtocolScriptDriver, TCnxKind::Customer, 0, port, "127.0.0.1");
        pop = Add<TNodRessScriptPOP3>(*root, "POP");
        ASSERT_TRUE(pop->ChildById(TScriptProp::Connexion)->SetValueText(cnx->GetRootPath()));
        ASSERT_EQ(pop->Connexion(), cnx);
        Input(TPop3Prop::Login, "alice");
        Input(TPop3Prop::PSW, "Pa55word");
    }
    // A void function, as ASSERT_TRUE requires; a failure leaves this helper only, and the caller
    // goes on.
    void Input(std::int32_t id, std::string_view text) { ASSERT_TRUE(pop->ChildById(id)->SetValueText(text)); }
    void Switch(std::int32_t id, bool on)
    {
        QodValue value;
        QodSetBool(value, on);
        ASSERT_TRUE(pop->ChildById(id)->SetValue(value));
    }
    // The commands the server heard, in order.
    std::vector<std::string> Heard()
    {
        (void)server->Done();
        std::vector<std::string> out;
        const std::string& text = server->Output();
        // In "PORT 5\n> USER alice\n> STAT\n" the first hit is the '>' at 7, so the command starts
        // at 9. Stepping back to start - 1 makes the next search begin at 9 and find the newline
        // at 19, which both ends USER alice and leads in STAT.
        for (std::size_t at = text.find("> "); at != std::string::npos; at = text.find("\n> ", at + 1)) {
            const std::size_t start = text[at] == '\n' ? at + 3 : at + 2;
            out.push_back(text.substr(start, text.find('\n', start) - start));
            at = start - 1;
        }
        return out;
    }
    // Marks the end of a session, not a deletion: it also comes after a refused login.
    bool Updated()
    {
        (void)server->Done();
        return server->Output().find("UPDATE") != std::string::npos;
    }

    // Declared before the server, so it is destroyed after it and the folder outlives the process
    // that serves it.
    TTempFolder mailbox;
    std::unique_ptr<TPeerProcess> server;
    std::uint16_t port = 0;
    TNodConnexionTCP* cnx = nullptr;
    TNodRessScriptPOP3* pop = nullptr;
};

TEST_F(Pop3Resource, ShowsTheAcceptedMessageDeletesItOnAckAndLeavesTheRefusedOnes)
{
    Input(TPop3Prop::Filter, "ops@plant.test boss@plant.test");
    Run(30000);
    EXPECT_EQ(cnx->Status(), TRunState::Stop) << "not before Tempo (60 s)";
    Switch(TPop3Prop::Manual, true);
    ASSERT_TRUE(Until([&] { return pop->RxReady(); }, 3000)) << server->Output();
    EXPECT_EQ(pop->RxAdd(), "boss@plant.test");
    EXPECT_EQ(pop->Subject(), "Start pump 2");
    EXPECT_EQ(pop->RxInfo().ToString(), "Please start it.\r\n.hidden line\r\n");
    EXPECT_FALSE(pop->RxDate().empty());
    EXPECT_EQ(pop->GetPropText(TPop3Prop::RxAdd), "boss@plant.test");
    EXPECT_TRUE(pop->GetPropBool(TPop3Prop::RxReady));
    EXPECT_FALSE(pop->GetPropBool(TPop3Prop::Manual)) << "Manual is taken";

    // Kept alive while it waits: NOOP, at a moderate pace.
    // The scheduler's time runs on without waiting for the peer: NOOPs whose answers come late in real time
    // (a loaded machine) are heard within the bounded wait, which runs the clock on 10 ms a pass.
    Run(25000);
    // Seven commands are USER, PASS, STAT, RETR 1 and three NOOPs.
    EXPECT_TRUE(Until([&] { return Heard().size() >= 7; }, 4000)) << server->Output();
    EXPECT_EQ(cnx->Status(), TRunState::Run);
    Switch(TPop3Prop::Ack, true);
    // POP3 carries out deletions only after QUIT, so the files are checked once UPDATE has been
    // printed.
    ASSERT_TRUE(Until([&] { return Updated(); }, 3000)) << server->Output();
    EXPECT_NE(server->Output().find("UPDATE 1.eml\n"), std::string::npos) << server->Output();
    EXPECT_FALSE(mailbox.Exists("1.eml"));
    EXPECT_TRUE(mailbox.Exists("2.eml"));
    EXPECT_TRUE(mailbox.Exists("3.eml"));
    EXPECT_FALSE(pop->RxReady());

    const std::vector<std::string> heard = Heard();
    // Four opening commands, at least one NOOP and four closing ones; this also guards the
    // indexing below.
    ASSERT_GE(heard.size(), 9u);
    EXPECT_EQ(heard[0], "USER alice");
    EXPECT_EQ(heard[1], "PASS Pa55word");
    EXPECT_EQ(heard[2], "STAT");
    EXPECT_EQ(heard[3], "RETR 1");
    std::size_t noops = 0;
    std::size_t i = 4;
    for (; i < heard.size() && heard[i] == "NOOP"; ++i) ++noops;
    EXPECT_GE(noops, 1u);
    EXPECT_LE(noops, 4u) << "no NOOP flood while the message waits";
    // With three NOOPs i is 7 and the size must be 11: DELE 1 at 7, QUIT at 10, and nothing after
    // it.
    ASSERT_EQ(heard.size(), i + 4);
    EXPECT_EQ(heard[i], "DELE 1");
    EXPECT_EQ(heard[i + 1], "RETR 2");
    EXPECT_EQ(heard[i + 2], "RETR 3");
    EXPECT_EQ(heard[i + 3], "QUIT");
    ASSERT_TRUE(Until([&] { return cnx->Status() == TRunState::Stop; }));
}

TEST_F(Pop3Resource, AnEmptyMailboxEndsAtOnceAndThePasswordNeverReachesTheMonitor)
{
    std::vector<std::string> lines;
    net->SetMonitorHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { lines.emplace_back(text); });
    // The server is already running here; the session still has to find the mailbox empty, hence
    // QUIT right after STAT.
    for (const char* name : { "1.eml", "2.eml", "3.eml" }) ASSERT_EQ(std::remove(mailbox.File(name).c_str()), 0);
    Switch(TPop3Prop::Manual, true);
    ASSERT_TRUE(Until([&] { return Updated(); }, 3000)) << server->Output();
    EXPECT_EQ(Heard(), (std::vector<std::string> { "USER alice", "PASS Pa55word", "STAT", "QUIT" }));
    ASSERT_TRUE(Until([&] { return cnx->Status() == TRunState::Stop; }));
    // The hook holds a reference to the local lines, so it is taken off before they go out of
    // scope.
    net->SetMonitorHook({});
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    // Shows that the hook did record the login; without this, an empty trace would pass the
    // password check below.
    EXPECT_NE(all.find("USER alice"), std::string::npos) << all;
    EXPECT_EQ(all.find("Pa55word"), std::string::npos) << all;
}

TEST_F(Pop3Resource, AMessageOverTheSizeCapIsSkippedAndStaysOnTheServer)
{
    // The filter accepts the sender of the big message, so only its size can keep it from being
    // shown.
    Input(TPop3Prop::Filter, "boss@plant.test");
    // Headers count towards the size; each added line is 101 bytes, so the message ends at most
    // 101 bytes over the cap.
    std::string big = "From: boss@plant.test\r\nSubject: huge\r\n\r\n";
    while (big.size() <= TNodRessScriptPOP3::kMessageMax) big += std::string(99, 'x') + "\r\n";
    mailbox.Write("1.eml", big);
    Switch(TPop3Prop::Manual, true);
    ASSERT_TRUE(Until([&] { return Updated(); }, 3000)) << server->Output();
    EXPECT_FALSE(pop->RxReady());
    // RETR 2 and RETR 3 show that the session goes on after the oversized message, and no DELE is
    // sent.
    EXPECT_EQ(Heard(),
        (std::vector<std::string> { "USER alice", "PASS Pa55word", "STAT", "RETR 1", "RETR 2", "RETR 3", "QUIT" }));
    EXPECT_TRUE(mailbox.Exists("1.eml"));
}

// The filter is left as the resource was created. The messages are still fetched, since the sender
// is read from their text.
TEST_F(Pop3Resource, AnEmptyFilterShowsNothingAndDeletesNothing)
{
    Switch(TPop3Prop::Manual, true);
    ASSERT_TRUE(Until([&] { return Updated(); }, 3000)) << server->Output();
    EXPECT_FALSE(pop->RxReady());
    EXPECT_EQ(Heard(),
        (std::vector<std::string> { "USER alice", "PASS Pa55word", "STAT", "RETR 1", "RETR 2", "RETR 3", "QUIT" }));
    EXPECT_TRUE(mailbox.Exists("1.eml"));
}

TEST_F(Pop3Resource, AWrongPasswordEndsWithQuitAndAnEmptyMailboxToo)
{
    Input(TPop3Prop::PSW, "wrong");
    // No Manual switch here: 61 s is just past the 60 s of Tempo, so the session starts by itself.
    Run(61000); // the reception cycle of Tempo
    ASSERT_TRUE(Until([&] { return Updated(); }, 3000)) << server->Output();
    // After the refused PASS neither STAT nor RETR is sent.
    EXPECT_EQ(Heard(), (std::vector<std::string> { "USER alice", "PASS wrong", "QUIT" }));
}

} // namespace
