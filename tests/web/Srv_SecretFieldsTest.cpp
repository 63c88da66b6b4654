// The secrets a request carries in its form fields and its query, named by node paths: judged from the
// tree's own declaration (the provider password of the IP hub, the PIN of a GSM modem, a user's password),
// and masked in the traffic monitor of the link that carried them, over real sockets.

#include "web/Srv_SecretFields.h"

#include "comm/NodSecret.h"
#include "line/Net_U.h"
#include "web/WebSocketFixture.h"

namespace {

class SecretFields : public TWebSocketTest {
protected:
    void SetUp() override
    {
        TWebSocketTest::SetUp();
        modem = static_cast<TNodNetU*>(TNod::Create(TNodNetModemGSM::StaticClass(), "GSM", *root));
        ASSERT_NE(modem, nullptr);
        net->SetMonitorHook([this](TNodNet&, TTraceKind kind, TNodConnexion*, int, std::string_view text) {
            if (kind == TTraceKind::Received) received.emplace_back(text);
        });
    }
    void TearDown() override
    {
        net->SetMonitorHook({});
        TWebSocketTest::TearDown();
    }
    // The received lines so far, one a line.
    std::string Received() const
    {
        std::string all;
        for (const std::string& line : received) all += line + "\n";
        return all;
    }

    TNodNetU* modem = nullptr;
    std::vector<std::string> received;
};

struct TJudgeCase {
    const char* target;
    const char* name;
    bool secret;
};

TEST_F(SecretFields, AFieldIsSecretByWhatItNamesFromTheBaseOrThePage)
{
    const std::string adminPassword = users->AdminUser()->GetRootPath() + ".PSW";
    const TJudgeCase cases[] = {
        { "/TCPIP", ":TCPIP.ISPPSW", true },
        { "", ":TCPIP.ISPPSW", true },
        { "/Net", ".TCPIP.ISPPSW", true }, // read from the base, as the posted forms are
        { "/TCPIP", "ISPPSW", true }, // a plain name: a property of the page's node
        { "/WSID0123456789/TCPIP-2", "isppsw", true },
        { "/TCPIP", ".ISPPSW", true },
        { "/TCPIP", "TCPIP.ISPPSW", true },
        { "/%54CPIP", "ISPPSW", true },
        { "/Net", "ISPPSW", false },
        { "/TCPIP", "ISPLOGON", false },
        { "/TCPIP", ":TCPIP.ISPLOGON", false },
        { "/GSM", "GSMPin", true },
        { "/Net", ":GSM.GSMPin", true },
        { "/GSM", "GSMServer", false },
        { "/", adminPassword.c_str(), true },
        { "/Nowhere", "ISPPSW", false },
        { "/TCPIP", "", false },
        { "/TCPIP", ":", false },
    };
    for (const TJudgeCase& c : cases)
        EXPECT_EQ(WebFieldIsSecret(*root, c.target, c.name), c.secret) << c.target << " " << c.name;
}

// The provider password and the PIN posted by their pages (the path names the pages write, and plain
// names on the owner's page), in the body's own block and in a block after the head, and a query that
// names one: the monitor shows each value as "****" and the fields beside in clear.
TEST_F(SecretFields, ThePostedAndQueriedSecretsOfTheTreeNeverReachTheMonitor)
{
    const std::string body = "%3ATCPIP.ISPLOGON=shownLogon&%3ATCPIP.ISPPSW=Pr0vSecret&%3AGSM.GSMPin=4711&BP_12=1";
    EXPECT_FALSE(Curl({ "-d", body, Url("/TCPIP") }).empty());
    EXPECT_FALSE(Curl({ Url("/Net?B=shownQuery&%3AGSM.GSMPin=9876") }).empty());

    // The head first, the body in a later block: the page the head named still decides.
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    const std::string plain = "ISPPSW=RawPlain9&ISPLOGON=shownPlain";
    ASSERT_TRUE(peer.Send("POST /TCPIP HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(plain.size())
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n"));
    ASSERT_TRUE(Until([&] { return Received().find("Host: x") != std::string::npos; }));
    ASSERT_TRUE(peer.Send(plain));
    ASSERT_TRUE(Until([&] { return Received().find("shownPlain") != std::string::npos; }));

    const std::string all = Received();
    for (const char* secretValue : { "Pr0vSecret", "4711", "9876", "RawPlain9" })
        EXPECT_EQ(all.find(secretValue), std::string::npos) << secretValue << " in\n" << all;
    for (const char* shown : { "%3ATCPIP.ISPPSW=****&", "%3AGSM.GSMPin=****&", "%3AGSM.GSMPin=**** HTTP/1.1",
             "ISPPSW=****&ISPLOGON=shownPlain", "shownLogon", "B=shownQuery" })
        EXPECT_NE(all.find(shown), std::string::npos) << shown << " not in\n" << all;
    ASSERT_NE(net->NetMonitor(), nullptr);
    const std::string exported = net->NetMonitor()->ExportText();
    EXPECT_EQ(exported.find("RawPlain9"), std::string::npos) << exported;
    EXPECT_NE(exported.find("ISPPSW=****&ISPLOGON=shownPlain"), std::string::npos) << exported;
}

} // namespace
