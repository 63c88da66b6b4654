// The SMTP client: its pieces against golden values (RFC 2104, RFC 2195 and values computed with
// python3's hmac and hashlib), then whole deliveries to a real mail server (aiosmtpd, tests/peers/
// smtp_peer.py) with and without each authentication mechanism, the mails read back from the server;
// then the dialogue's outcomes against scripted peers on 127.0.0.1 and the faked clock.

#include "ipnet/TcpipFixtures.h"
#include "kernel/K2Base64.h"
#include "smtp/Mess_SMTP.h"
#include "support/SmtpPeer.h"
#include "tree/Nod_Property.h"

#include <random>

namespace {

// The loop takes the bytes as unsigned char because a signed one above 0x7F would shift to a
// negative index. Byte 0xE9 gives indexes 14 and 9, so "e9".
std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

TEST(SmtpPieces, DotStuffingDoublesLeadingDotsAndMakesEveryLineEndCrLf)
{
    struct TCase {
        std::string_view text;
        std::string_view sent;
    };
    // A dot is doubled when it is the first character of a line, and a line starts after CR LF, a
    // bare CR or a bare LF alike. "..x" gains one dot, while " .y" stays as it is because a space
    // comes first.
    const TCase cases[] = {
        { "a\r\nb", "a\r\nb" },
        { ".", ".." },
        { "a\r\n.\r\nMAIL FROM:<x>", "a\r\n..\r\nMAIL FROM:<x>" },
        { "a\n.\nRCPT TO:<y>", "a\r\n..\r\nRCPT TO:<y>" }, // bare LF: a line end, never a smuggled end
        { "a\r.\rb", "a\r\n..\r\nb" },
        { "..x\r\n .y", "...x\r\n .y" },
        { "", "" },
    };
    for (const TCase& c : cases) EXPECT_EQ(SmtpDotStuff(c.text), c.sent) << c.text;
}

TEST(SmtpPieces, DotStuffingOfRandomTextNeverLetsALineEndTheMail)
{
    std::mt19937 random(7);
    // With just five characters to draw from, dots next to line ends turn up often, which random
    // bytes would rarely give.
    const char alphabet[] = { '.', '\r', '\n', 'a', ' ' };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text.push_back(alphabet[random() % sizeof alphabet]);
        // The leading CR LF puts the text at the start of a line, as it is after the DATA
        // exchange, so a dot in first place is tested too. The find below returns the first match;
        // an end inside the text would give a smaller position than size - 5.
        const std::string sent = "\r\n" + SmtpDotStuff(text) + "\r\n.\r\n";
        // The only "CR LF . CR LF" is the terminator, and no CR or LF stands alone.
        EXPECT_EQ(sent.find("\r\n.\r\n"), sent.size() - 5) << text;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] == '\r') {
                EXPECT_TRUE(i + 1 < sent.size() && sent[i + 1] == '\n') << text;
            }
            if (sent[i] == '\n') {
                EXPECT_TRUE(i > 0 && sent[i - 1] == '\r') << text;
            }
        }
    }
}

TEST(SmtpPieces, HeloNameKeepsLettersAndDigitsOnly)
{
    // Each byte that is not an ASCII letter or digit becomes one underscore, so the length is
    // kept: the space and the slash here, the two 0xE9 bytes below.
    EXPECT_EQ(SmtpHeloName("Site 12/North"), "Site_12_North");
    EXPECT_EQ(SmtpHeloName(""), "localhost"); // never a bare EHLO
    EXPECT_EQ(SmtpHeloName("\xE9t\xE9"), "_t_");
}

TEST(SmtpPieces, AuthenticationAnswersMatchThePublishedAndComputedValues)
{
    // RFC 2104 test vector 2.
    EXPECT_EQ(Hex(HmacMd5("Jefe", "what do ya want for nothing?")), "750c783e6ab0b503eaa86e310a5db738");
    // A key longer than the block is hashed first (RFC 2202 case 6).
    EXPECT_EQ(Hex(HmacMd5(std::string(80, '\xAA'), "Test Using Larger Than Block-Size Key - Hash Key First")),
        "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
    // RFC 2195's example exchange.
    EXPECT_EQ(StrFromBase64(SmtpCramMd5Answer(
                  "tim", "tanstaaftanstaaf", StrToBase64("<1896.697170952@postoffice.reston.mci.net>"))),
        "tim b913a602c7eda7a495b4e6e7334d3890");
    // The length is given because the text begins with a NUL, at which a plain C string would end:
    // 1 + 5 + 1 + 2 = 9 bytes. The first field, before that NUL, stays empty.
    EXPECT_EQ(StrFromBase64(SmtpPlainAnswer("alice", "pw")), std::string("\0alice\0pw", 9));
    // RFC 2831's example values, for the service smtp (response computed with python3's hashlib).
    const std::string answer = StrFromBase64(SmtpDigestMd5Answer("chris", "secret",
        StrToBase64("realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess,"
                    "charset=utf-8"),
        "OA6MHXh6VqTrRk", "127.0.0.1"));
    // The caller passes the client nonce, which makes the response reproducible. The digest-uri
    // takes its host from the server's realm; the address given as last argument does not appear
    // in the answer.
    EXPECT_EQ(answer,
        "username=\"chris\",realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",cnonce=\"OA6MHXh6VqTrRk\","
        "nc=00000001,qop=auth,digest-uri=\"smtp/"
        "elwood.innosoft.com\",response=52ff44907f72314481b5c098c708ebf3,charset=utf-8");
}

TEST(SmtpPieces, TheTextDeadlineGrowsOnSlowLinksOnly)
{
    // 120 is the floor. On a slow link the larger value gives 200, a thousandth of the first
    // argument; a thousandth of 60000 would be 60, so the floor holds there.
    EXPECT_EQ(SmtpTextTimeOut(60000, true), 120);
    EXPECT_EQ(SmtpTextTimeOut(200000, true), 200);
    EXPECT_EQ(SmtpTextTimeOut(200000, false), 120);
}

// ---- whole deliveries -------------------------------------------------------------------------------------

class SmtpClient : public TTcpipTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the folder below is added to its root.
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterSmtpProtocol(ProtocolRegistry()));
        system = Add<TNodFolder>(*root, "System");
        // The client greets the server with this name once SmtpHeloName has changed it, so the
        // dialogues below expect "EHLO Station_7_B". The password beside it starts empty, which
        // makes the client ignore an AUTH offer until a test sets one.
        identity = AddText(4, "Identity", "Station 7/B");
        password = AddText(7, "MailPSWD", "");
    }
    void TearDown() override
    {
        // A test may have installed a hook that captures its own local variables by reference.
        // Those are gone by now, so the hook is removed before the base fixture closes anything
        // that could still trace.
        net->SetMonitorHook({});
        TTcpipTest::TearDown();
    }
    // Creates the node under the System folder, so it can be called only after SetUp has added
    // that folder.
    TNod* AddText(std::int32_t id, std::string_view name, std::string_view value)
    {
        TNod* node = TNod::Create(TNodPropString::StaticClass(), name, *system);
        node->SetID(id);
        (void)node->SetValueText(value);
        return node;
    }

    // A mail from alice to bob with the given text, ready.
    void Prepare(std::string_view text)
    {
        // The same mail object serves every case of a loop, so its text and both states are set
        // anew; otherwise the last case's Delivered and Accepted would still stand. The text is
        // taken raw, so the caller writes the header lines too.
        mail.Clear();
        mail.AddStr(text);
        mail.SetFrom("alice@site.test");
        mail.SetTo("bob@centre.test");
        mail.MailSetRcpt(TMailRecipient::None);
        mail.SetSendState(TMailStatus::Ready);
    }

    // Opens an SMTP connection to the port; its owner hands it the mail.
    TNodConnexionTCP* Send(std::uint16_t port)
    {
        TNodConnexionTCP* cnx = AddConnexion("SMTP", kProtocolSMTP, TCnxKind::Customer, 0, port, "127.0.0.1");
        // The callback hands over a pointer to the message, which must therefore outlive the
        // connection's use of it. It is set before the start, so that no request for the mail can
        // come before it.
        cnx->SetCallback(
            [this](TNodConnexion&, TNetSocket&, TSocketReport& report, TSocketEvent kind) {
                if (kind == TSocketEvent::DataRequest) report.Object = outgoing != nullptr ? outgoing : &mail;
                // Finished() looks at this list, and Send does not empty it. A test that sends
                // more than once has to clear it first, or its next wait ends at once with the old
                // reason.
                if (kind == TSocketEvent::Closed) reasons.push_back(report.CloseReason);
            },
            1);
        cnx->SetStatus(TRunState::Start);
        return cnx;
    }

    // The mail server of tests/peers; its port once it says it.
    std::uint16_t StartServer(std::vector<std::string> arguments)
    {
        // A port of 0 means that the server did not start; the callers check for it before they
        // send.
        server = std::make_unique<TSmtpPeer>(std::move(arguments));
        return server->Port();
    }
    // The first mail the server received, once it has it.
    const TSmtpPeer::TReceived* FirstReceived()
    {
        (void)Until([&] { return !server->Received().empty(); });
        // The pointer leads into the peer's own list, so it must not be used after server.reset().
        // Null means that no mail came within the wait.
        return server->Received().empty() ? nullptr : &server->Received().front();
    }
    bool Finished() { return !reasons.empty(); }

    TNod* system = nullptr;
    TNod* identity = nullptr;
    TNod* password = nullptr;
    TMail mail;
    TMail* outgoing = nullptr; // a message of the test's own, sent instead of mail
    std::vector<TStatus> reasons;
    std::unique_ptr<TSmtpPeer> server;
};

TEST_F(SmtpClient, DeliversToARealServerWithEachMechanismAndTheServerHasTheTextAsWritten)
{
    // Holds what could break the transfer: a line with a single dot, a bare LF, a line that
    // already starts with two dots and no line end at the close. "..two dots" travels with three
    // dots, and the server takes one off again.
    const std::string text = "From: alice@site.test\r\nSubject: Alarm\r\n\r\nPump 3 stopped.\r\n.\r\nMAIL FROM:<evil>\n"
                             "..two dots\nend";
    // What the server stores once it has undone the dot-stuffing: the same lines, every end CR LF.
    const std::string stored = "From: alice@site.test\r\nSubject: Alarm\r\n\r\nPump 3 stopped.\r\n.\r\n"
                               "MAIL FROM:<evil>\r\n..two dots\r\nend\r\n";
    struct TCase {
        std::string_view mechanism; // empty: a server without authentication
        std::string_view mailPassword;
        std::string_view user; // the login the server saw
    };
    const TCase cases[] = {
        { "", "", "<null>" },
        { "", "pw-unused", "<null>" }, // no AUTH offered: none tried
        { "LOGIN", "Secr3t!pw", "alice@site.test" },
        { "PLAIN", "Secr3t!pw", "alice@site.test" },
        { "CRAM-MD5", "Secr3t!pw", "alice@site.test" },
        { "DIGEST-MD5", "Secr3t!pw", "alice@site.test" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.mechanism));
        reasons.clear();
        (void)password->SetValueText(c.mailPassword);
        std::vector<std::string> arguments;
        // The peer gets one mechanism and the login it accepts. Offering one at a time forces the
        // client through each of them, whichever it would prefer.
        if (!c.mechanism.empty()) arguments = { std::string(c.mechanism), "alice@site.test", "Secr3t!pw" };
        const std::uint16_t port = StartServer(arguments);
        ASSERT_NE(port, 0) << server->Output();
        Prepare(text);
        TNodConnexionTCP* cnx = Send(port);
        ASSERT_TRUE(Until([&] { return Finished(); }, 3000)) << server->Output();
        EXPECT_EQ(reasons.front(), TStatus::Ok);
        EXPECT_EQ(mail.SendState(), TMailStatus::Delivered);
        EXPECT_EQ(mail.RcptState(), TMailRecipient::Accepted);
        // The client being done does not mean that the peer has reported the mail yet, so this
        // waits a second time.
        const TSmtpPeer::TReceived* received = FirstReceived();
        ASSERT_NE(received, nullptr) << server->Output();
        EXPECT_EQ(received->from, "alice@site.test");
        EXPECT_EQ(received->data, stored);
        // Delivery alone would not prove the login, because the client goes on without one when
        // the server refuses it. The user name the server saw does.
        EXPECT_EQ(received->auth, c.user);
        EXPECT_EQ(received->to, std::vector<std::string> { "bob@centre.test" });
        // Frees this case's connection and lets the kernel run before the server goes and the next
        // case reuses the same mail.
        EXPECT_TRUE(cnx->FreeLater());
        Run(20);
        server.reset();
    }
}

TEST_F(SmtpClient, AStationWithoutIdentityStillDelivers)
{
    (void)identity->SetValueText("");
    const std::uint16_t port = StartServer({});
    ASSERT_NE(port, 0);
    Prepare("Subject: x\r\n\r\nbody\r\n");
    Send(port);
    ASSERT_TRUE(Until([&] { return Finished(); }, 3000)) << server->Output();
    EXPECT_EQ(mail.SendState(), TMailStatus::Delivered) << server->Output();
    EXPECT_NE(FirstReceived(), nullptr);
}

// The peer refuses this recipient, and the refusal has to reach both states and the close reason.
// It also has to stop the dialogue before the text, so the server must hold no mail at the end.
TEST_F(SmtpClient, ARecipientTheServerDoesNotKnowLeavesTheMailRefused)
{
    const std::uint16_t port = StartServer({});
    ASSERT_NE(port, 0);
    Prepare("Subject: x\r\n\r\nbody\r\n");
    // Must follow Prepare, which sets the recipient to bob.
    mail.SetTo("refused-bob@centre.test");
    Send(port);
    ASSERT_TRUE(Until([&] { return Finished(); }, 3000)) << server->Output();
    EXPECT_EQ(mail.RcptState(), TMailRecipient::Refused);
    EXPECT_EQ(mail.SendState(), TMailStatus::Refused);
    EXPECT_EQ(reasons.front(), TStatus::ErrorParam);
    EXPECT_TRUE(server->Received().empty());
}

TEST_F(SmtpClient, PasswordsAndTheirEncodingsNeverReachTheMonitor)
{
    std::vector<std::string> lines;
    net->SetMonitorHook(
        [&](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { lines.emplace_back(text); });
    (void)password->SetValueText("Secr3t!pw");
    const std::uint16_t port = StartServer({ "LOGIN", "alice@site.test", "Secr3t!pw" });
    ASSERT_NE(port, 0);
    Prepare("Subject: x\r\n\r\nbody\r\n");
    Send(port);
    ASSERT_TRUE(Until([&] { return Finished(); }, 3000));
    EXPECT_EQ(mail.SendState(), TMailStatus::Delivered);
    std::string all;
    // The line end between the entries keeps two neighbouring traces from forming a match that
    // neither of them contains.
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_EQ(all.find("Secr3t"), std::string::npos) << all;
    // LOGIN sends the password in Base64, so a trace of the raw line would give it away in that
    // form. Both forms are searched for.
    EXPECT_EQ(all.find(StrToBase64("Secr3t!pw")), std::string::npos) << all;
    // Shows that the hook did record the dialogue. Without this and the next check, an empty trace
    // would pass the two searches above.
    EXPECT_NE(all.find("AUTH LOGIN"), std::string::npos) << all;
    EXPECT_NE(all.find("MAIL FROM:<alice@site.test>"), std::string::npos) << all;
}

TEST_F(SmtpClient, ABuiltMessageReachesAMailReaderWithEveryPartAsWritten)
{
    std::mt19937 random(5);
    std::string binary;
    for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>(random()));
    binary += "\r\n.\r\n"; // what would end the mail early, were it not encoded
    // The text part is sent unencoded, so its dot lines depend on the client's dot-stuffing, while
    // the attachments are covered by their Base64.
    const std::string text = "Pump 3 stopped\r\n.\r\n..dots\tand tabs\r\n";
    struct TCase {
        std::string_view mechanism; // empty: a server without authentication
        std::string_view user;
    };
    const TCase cases[] = { { "", "<null>" }, { "LOGIN", "alice@site.test" } };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.mechanism));
        reasons.clear();
        (void)password->SetValueText(c.mechanism.empty() ? "" : "Secr3t!pw");
        std::vector<std::string> arguments;
        if (!c.mechanism.empty()) arguments = { std::string(c.mechanism), "alice@site.test", "Secr3t!pw" };
        const std::uint16_t port = StartServer(arguments);
        ASSERT_NE(port, 0) << server->Output();

        // The subject carries a line break and a would-be Bcc field. The builder turns CR LF into
        // two spaces, so the reader must find one Subject header and no Bcc.
        TMail built("alice@site.test", TMailForm::Multipart, "Pump 3\r\nBcc: eve@x.test", "bob@centre.test",
            PartsToSeconds(2026, 12, 12, 22, 55, 22, 0));
        built.MailBeginPart(TMailPartKind::Text, {});
        built.AddStr(text);
        built.AddCRLF();
        built.MailAddAttachment("pump \"3\".bin", binary);
        built.MailAddAttachment("f.txt", "f");
        built.MailEnd();
        // A new message has the state None, and the client answers such a message with QUIT
        // instead of sending it.
        built.SetSendState(TMailStatus::Ready);
        outgoing = &built;
        TNodConnexionTCP* cnx = Send(port);
        ASSERT_TRUE(Until([&] { return Finished(); }, 3000)) << server->Output();
        EXPECT_EQ(built.SendState(), TMailStatus::Delivered);
        const TSmtpPeer::TReceived* received = FirstReceived();
        ASSERT_NE(received, nullptr) << server->Output();
        EXPECT_EQ(received->auth, c.user);
        EXPECT_EQ(received->to, std::vector<std::string> { "bob@centre.test" });

        // The text part comes back with two more line ends than were put in: one from AddCRLF, one
        // from the builder, which writes two before a boundary. The second of those belongs to the
        // boundary itself by the MIME rules. Base64 parts show no such surplus, as line breaks are
        // not data there.
        const std::vector<std::string> expected = {
            "HEADER Date: Sat, 12 Dec 2026 22:55:22 +0000",
            "HEADER From: alice@site.test",
            "HEADER Subject: Pump 3  Bcc: eve@x.test",
            "HEADER To: bob@centre.test",
            "HEADER MIME-Version: 1.0",
            "HEADER Content-Type: multipart/mixed;Boundary=\"" + built.Boundary() + "\"",
            "DATE 2026-12-12T22:55:22+00:00",
            "PART\ttext/plain\tinline\t-\t" + StrToBase64(text + "\r\n\r\n"),
            "PART\tapplication/octet-stream\tattachment\tpump \"3\".bin\t" + StrToBase64(binary),
            "PART\tapplication/octet-stream\tattachment\tf.txt\t" + StrToBase64("f"),
        };
        EXPECT_EQ(ReadAsAMailReader(received->data), expected);
        // The message lives inside this loop body, so the fixture must not keep its address. The
        // connection is freed below, before the message goes out of scope.
        outgoing = nullptr;
        EXPECT_TRUE(cnx->FreeLater());
        Run(20);
        server.reset();
    }
}

// ---- scripted servers ------------------------------------------------------------------------------------

// A listener of the test that plays the server by hand.
class SmtpDialogue : public SmtpClient {
protected:
    // Leaves the connection accepted but silent: the server speaks first in SMTP, so each test
    // says its own greeting. The status is set after Prepare, which would put it back to Ready.
    void Open(TMailStatus status = TMailStatus::Ready)
    {
        ASSERT_TRUE(far.Listen());
        Prepare("Subject: s\r\n\r\nb\r\n");
        mail.SetSendState(status);
        cnx = Send(far.Port());
        // The accepted descriptor is stored from within the wait; it stays negative until the
        // client has connected.
        ASSERT_TRUE(Until([&] { return (fd = far.AcceptOne()) >= 0; }));
    }
    void Say(std::string_view line)
    {
        // Without MSG_NOSIGNAL, writing to a line the client has closed could end the whole test
        // program with SIGPIPE; this way the check fails instead. The line end is left to the
        // caller, so a test can send half a reply.
        ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    }
    // Waits for the client's next line (without its CR LF).
    std::string Hear()
    {
        std::string line;
        (void)Until([&] {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // A return of -1 or 0 adds nothing and the wait goes on. Bytes beyond the first line
            // end stay in heard for the next call, since one reception can carry several lines, as
            // the mail text may.
            if (n > 0) heard.append(chunk, static_cast<std::size_t>(n));
            return heard.find("\r\n") != std::string::npos;
        });
        const std::size_t end = heard.find("\r\n");
        // An empty line is a valid answer, so a wait that ran out needs a text of its own.
        if (end == std::string::npos) return "<nothing>";
        line = heard.substr(0, end);
        heard.erase(0, end + 2);
        return line;
    }
    void TearDown() override
    {
        // A test that closes the line itself sets fd to -1, so that it is not closed twice.
        if (fd >= 0) ::close(fd);
        SmtpClient::TearDown();
    }

    TRawPeer far;
    int fd = -1;
    TNodConnexionTCP* cnx = nullptr;
    std::string heard;
};

TEST_F(SmtpDialogue, AMultiLineEhloAnswerIsReadLineByLineAndItsAuthLineChoosesLogin)
{
    (void)password->SetValueText("pw");
    Open();
    Say("220 hello\r\n");
    EXPECT_EQ(Hear(), "EHLO Station_7_B");
    // The hyphen after 250 marks a line with more to follow and the space marks the last one,
    // after which the client answers. LOGIN is chosen although PLAIN stands first and "login" is
    // in lower case.
    Say("250-mx.test\r\n250-AUTH PLAIN login\r\n250 HELP\r\n");
    EXPECT_EQ(Hear(), "AUTH LOGIN");
    Say("334 VXNlcm5hbWU6\r\n");
    // The login name is the mail's From address; the fixture sets no other. It goes out in Base64,
    // and the password follows on the next 334.
    EXPECT_EQ(StrFromBase64(Hear()), "alice@site.test");
    Say("334 UGFzc3dvcmQ6\r\n");
    EXPECT_EQ(StrFromBase64(Hear()), "pw");
    Say("535 no\r\n"); // a refused login does not stop the mail
    EXPECT_EQ(Hear(), "MAIL FROM:<alice@site.test>");
}

TEST_F(SmtpDialogue, WithoutMailPasswordTheAuthOfferIsIgnored)
{
    Open();
    Say("220 hello\r\n");
    EXPECT_EQ(Hear(), "EHLO Station_7_B");
    // Same kind of offer as in the test before, but the password is still empty, so the client
    // goes straight to the sender.
    Say("250-mx.test\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n");
    EXPECT_EQ(Hear(), "MAIL FROM:<alice@site.test>");
}

TEST_F(SmtpDialogue, AReplySplitOverTwoReceptionsIsReadOnceComplete)
{
    (void)identity->SetValueText("");
    Open();
    Say("22");
    // Gives the client time to act on the "22" alone. It must keep the piece until the line end
    // arrives and then read "220 hello"; judged separately, neither piece is a known reply.
    Run(200);
    Say("0 hello\r\n");
    EXPECT_EQ(Hear(), "EHLO localhost");
}

TEST_F(SmtpDialogue, OutcomesOfTheReplyTable)
{
    struct TCase {
        std::string_view rcptReply;
        std::string_view dataReply;
        std::string_view textReply;
        TMailStatus status;
        TMailRecipient recipient;
        TStatus reason;
    };
    // An empty dataReply means that the dialogue stops after RCPT. A 452 there does not stop it:
    // the recipient counts as accepted and DATA follows, and the 552 after the text then makes the
    // mail Full. A 451 leaves the recipient undecided and the mail to Retry.
    const TCase cases[] = {
        { "250 ok", "354 go", "250 queued", TMailStatus::Delivered, TMailRecipient::Accepted, TStatus::Ok },
        { "550 unknown", "", "", TMailStatus::Refused, TMailRecipient::Refused, TStatus::ErrorParam },
        { "451 later", "", "", TMailStatus::Retry, TMailRecipient::None, TStatus::ErrorMedia },
        { "452 full", "354 go", "552 full", TMailStatus::Full, TMailRecipient::Accepted, TStatus::Full },
        { "250 ok", "354 go", "554 failed", TMailStatus::Retry, TMailRecipient::Accepted, TStatus::ErrorMedia },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.rcptReply) + " / " + std::string(c.textReply));
        reasons.clear();
        heard.clear();
        // Open listens and accepts anew for each case, so the previous listener and its accepted
        // line are closed first.
        far.Close();
        if (fd >= 0) ::close(fd);
        Open();
        Say("220 hello\r\n");
        (void)Hear();
        Say("250 mx\r\n");
        EXPECT_EQ(Hear(), "MAIL FROM:<alice@site.test>");
        Say("250 ok\r\n");
        EXPECT_EQ(Hear(), "RCPT TO:<bob@centre.test>");
        Say(std::string(c.rcptReply) + "\r\n");
        if (!c.dataReply.empty()) {
            EXPECT_EQ(Hear(), "DATA");
            Say(std::string(c.dataReply) + "\r\n");
            // The text "Subject: s", blank, "b" ends in CR LF, and the client adds CR LF, dot, CR
            // LF after it. That is where the empty line between "b" and the dot comes from.
            EXPECT_EQ(Hear(), "Subject: s");
            EXPECT_EQ(Hear(), "");
            EXPECT_EQ(Hear(), "b");
            EXPECT_EQ(Hear(), "");
            EXPECT_EQ(Hear(), ".");
            Say(std::string(c.textReply) + "\r\n");
        }
        // QUIT follows good and bad replies alike; the outcome is checked once the peer has said
        // 221 and the connection has closed.
        EXPECT_EQ(Hear(), "QUIT");
        Say("221 bye\r\n");
        ASSERT_TRUE(Until([&] { return Finished(); }));
        EXPECT_EQ(reasons.front(), c.reason);
        EXPECT_EQ(mail.SendState(), c.status);
        EXPECT_EQ(mail.RcptState(), c.recipient);
        EXPECT_TRUE(cnx->FreeLater());
        Run(20);
    }
}

TEST_F(SmtpDialogue, SilenceAfterRcptToSendsQuitAndASilentServerEndsItFiveSecondsLater)
{
    Open();
    Say("220 hello\r\n");
    (void)Hear();
    Say("250 mx\r\n");
    (void)Hear();
    Say("250 ok\r\n");
    EXPECT_EQ(Hear(), "RCPT TO:<bob@centre.test>");
    // 119000 stays just short of the 120 second deadline and the next 2000 pass it. The mail is
    // already at Retry when QUIT goes out.
    Run(119000);
    EXPECT_FALSE(Finished());
    Run(2000);
    EXPECT_EQ(Hear(), "QUIT");
    EXPECT_EQ(mail.SendState(), TMailStatus::Retry);
    // The wait for the answer to QUIT is shorter: 4000 is not enough to end it, 6000 in all is.
    // The close reason remains TimeOut.
    Run(4000);
    EXPECT_FALSE(Finished());
    Run(2000);
    ASSERT_TRUE(Until([&] { return Finished(); }));
    EXPECT_EQ(reasons.front(), TStatus::TimeOut);
}

TEST_F(SmtpDialogue, NoGreetingIn120SecondsEndsWithTimeOutAndLeavesTheMailAsItWas)
{
    Open();
    Run(119000);
    EXPECT_FALSE(Finished());
    Run(2000);
    ASSERT_TRUE(Until([&] { return Finished(); }));
    EXPECT_EQ(reasons.front(), TStatus::TimeOut);
    // Unlike silence after RCPT, silence before the greeting leaves the mail Ready, since no part
    // of the dialogue had begun.
    EXPECT_EQ(mail.SendState(), TMailStatus::Ready);
    char c = 0;
    ssize_t n = -1;
    // While nothing has arrived recv returns -1 and the wait goes on. A result of 0 means that the
    // client closed the line with no byte before it; a sent QUIT would give 1.
    EXPECT_TRUE(Until([&] { return (n = ::recv(fd, &c, 1, 0)) >= 0; }));
    EXPECT_EQ(n, 0) << "the line ends with nothing sent, not even QUIT";
}

TEST_F(SmtpDialogue, AGreeting421EndsWithoutQuit)
{
    Open();
    Say("421 busy\r\n");
    ASSERT_TRUE(Until([&] { return Finished(); }));
    EXPECT_EQ(reasons.front(), TStatus::ErrorParam);
    // The greeting itself was refused, so the mail keeps its state, though the close reason is
    // ErrorParam rather than TimeOut.
    EXPECT_EQ(mail.SendState(), TMailStatus::Ready);
}

TEST_F(SmtpDialogue, AServerThatHangsUpMidwayLeavesTheMailToRetry)
{
    Open();
    Say("220 hello\r\n");
    EXPECT_EQ(Hear(), "EHLO Station_7_B");
    ::close(fd);
    // Keeps TearDown from closing the same number again, which might belong to another descriptor
    // by then.
    fd = -1;
    ASSERT_TRUE(Until([&] { return Finished(); }));
    // Once the greeting has been answered, a broken line counts as an attempt and the mail goes to
    // Retry.
    EXPECT_EQ(mail.SendState(), TMailStatus::Retry);
}

TEST_F(SmtpDialogue, AnAddressThatWouldAddACommandIsRefused)
{
    Open();
    // Set after Open, because Open calls Prepare, which writes the normal address. Put between the
    // angle brackets of RCPT TO, this text would give two well-formed commands, the second one for
    // eve.
    mail.SetTo("bob@centre.test>\r\nRCPT TO:<eve@x.test");
    Say("220 hello\r\n");
    (void)Hear();
    Say("250 mx\r\n");
    // QUIT comes where MAIL FROM would stand, so the address is checked before the server hears of
    // the mail at all.
    EXPECT_EQ(Hear(), "QUIT");
    Say("221 bye\r\n");
    ASSERT_TRUE(Until([&] { return Finished(); }));
    EXPECT_EQ(mail.SendState(), TMailStatus::Refused);
    EXPECT_EQ(reasons.front(), TStatus::ErrorParam);
}

TEST_F(SmtpDialogue, AMailNotReadyIsNotSent)
{
    Open(TMailStatus::None);
    // No greeting was said here: the client finds the mail not ready and sends QUIT without
    // waiting for the 220. The reason is End, and the mail's state is not touched.
    EXPECT_EQ(Hear(), "QUIT");
    Say("221 bye\r\n");
    ASSERT_TRUE(Until([&] { return Finished(); }));
    EXPECT_EQ(reasons.front(), TStatus::End);
    EXPECT_EQ(mail.SendState(), TMailStatus::None);
}

} // namespace
