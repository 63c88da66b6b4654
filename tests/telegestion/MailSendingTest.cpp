// The road of an e-mail action's message: the agent's SMTP connection opened with the action's number, the
// SMTP client served through the connection's callback, and a retry that hands the server the message that
// failed, byte for byte, against a real mail server (aiosmtpd, tests/peers/smtp_peer.py).

#include "ipnet/TcpipFixtures.h"
#include "smtp/Mess_SMTP.h"
#include "support/SmtpPeer.h"
#include "telegestion/TeleAlarmMail.h"
#include "tree/Nod_Property.h"

namespace {

class MailSending : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterSmtpProtocol(ProtocolRegistry()));
        TNod* system = Add<TNodFolder>(*root, "System");
        TNod* identity = TNod::Create(TNodPropString::StaticClass(), "Identity", *system);
        identity->SetID(4);
        (void)identity->SetValueText("North");
    }
};

TEST_F(MailSending, ARetryHandsTheServerTheMessageThatFailedByteForByte)
{
    // The first server hangs up at once: the message is left to try again.
    TRawPeer gone;
    ASSERT_TRUE(gone.Listen());
    TNodConnexionTCP* cnx = AddConnexion("SMTP", kProtocolSMTP, TCnxKind::Customer, 0, gone.Port(), "127.0.0.1");

    std::unique_ptr<TMail> mail;
    int made = 0;
    TMailSending sending(42, [&]() -> TMail* {
        if (mail == nullptr) {
            ++made;
            mail = std::make_unique<TMail>("station@site.test", TMailForm::Multipart, "Pump", "bob@centre.test");
            mail->MailBeginPart(TMailPartKind::Text, {});
            mail->AddStr("Pump 3 stopped\r\n");
            mail->MailAddAttachment("a.bin", std::string("\0\1\2\r\n.", 6));
            mail->MailEnd();
            mail->SetSendState(TMailStatus::Ready);
        }
        return mail.get();
    });
    ASSERT_EQ(sending.Open(cnx), TMailSending::TOpen::Opened);
    EXPECT_EQ(cnx->Params().TeleActionId, 42u);
    EXPECT_EQ(sending.Open(cnx), TMailSending::TOpen::Busy) << "in use";
    int fd = -1;
    ASSERT_TRUE(Until([&] { return (fd = gone.AcceptOne()) >= 0; }));
    ASSERT_TRUE(Until([&] { return mail != nullptr; }));
    ::close(fd);
    ASSERT_TRUE(Until([&] { return cnx->Status() == TRunState::Stop; }));
    EXPECT_EQ(MailProgress(*mail), TMailProgress::Temporary);
    EXPECT_EQ(MailFailureInfo(*mail), "TimeOut");
    const std::string first = mail->ToString();

    // The retry: the same message, again "To Send", to a server that takes it.
    TMailSending::Rearm(*mail);
    EXPECT_EQ(mail->SendState(), TMailStatus::Ready);
    TSmtpPeer server;
    ASSERT_NE(server.Port(), 0);
    cnx->SetDestPort(server.Port());
    ASSERT_EQ(sending.Open(cnx), TMailSending::TOpen::Opened);
    ASSERT_TRUE(Until([&] { return mail->SendState() == TMailStatus::Delivered; }, 3000)) << server.Output();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(Until([&] { return !server.Received().empty(); }));
    // The client ends the text with CR LF "." CR LF after the message's own last CR LF.
    EXPECT_EQ(server.Received().front().data, first + "\r\n");
}

TEST_F(MailSending, NoConnectionOrOneInUseWaitsAndADisabledOneFails)
{
    TMail mail("station@site.test", TMailForm::Plain, "", "bob@centre.test");
    TMailSending sending(7, [&] { return &mail; });
    EXPECT_EQ(sending.Open(nullptr), TMailSending::TOpen::Busy);
    EXPECT_EQ(sending.Open(net), TMailSending::TOpen::Busy) << "a network is no connection";
    TNodConnexionTCP* cnx = AddConnexion("SMTP", kProtocolSMTP, TCnxKind::Customer, 0, 25, "127.0.0.1");
    (void)cnx->SetBool(false);
    EXPECT_EQ(sending.Open(cnx), TMailSending::TOpen::Failed);
}

TEST_F(MailSending, TheConnectionIsLeftWithoutCallbackAndMayGoFirst)
{
    TRawPeer far;
    ASSERT_TRUE(far.Listen());
    TNodConnexionTCP* cnx = AddConnexion("SMTP", kProtocolSMTP, TCnxKind::Customer, 0, far.Port(), "127.0.0.1");
    TMail mail("station@site.test", TMailForm::Plain, "", "bob@centre.test");
    {
        TMailSending sending(7, [&] { return &mail; });
        ASSERT_EQ(sending.Open(cnx), TMailSending::TOpen::Opened);
        EXPECT_TRUE(cnx->HasCallback());
        ASSERT_TRUE(Until([&] { return cnx->Socket() != nullptr; }));
    }
    // The dialogue that held the message ended with the action.
    EXPECT_FALSE(cnx->HasCallback());
    EXPECT_EQ(cnx->Status(), TRunState::Stop);
    EXPECT_EQ(cnx->Socket(), nullptr);

    auto sending = std::make_unique<TMailSending>(8, [&] { return &mail; });
    ASSERT_EQ(sending->Open(cnx), TMailSending::TOpen::Opened);
    ASSERT_TRUE(net->DeleteChild(cnx));
    Run(20);
    EXPECT_EQ(sending->Connexion(), nullptr);
    sending.reset();
}

} // namespace
