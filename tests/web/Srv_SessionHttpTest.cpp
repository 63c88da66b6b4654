// Sessions and logins over real sockets of 127.0.0.0/8 with curl as the browser: a session bound to the
// address it was opened from (a second client address on the loopback), the session forms of the
// Authorization header, the login form's messages and its language following Accept-Language.

#include "kernel/K2Base64.h"
#include "kernel/K2Intl.h"
#include "web/WebSocketFixture.h"

namespace {

class SessionHttp : public TWebSocketTest {
protected:
    void SetUp() override
    {
        TWebSocketTest::SetUp();
        m_language = IntlLanguage();
    }
    void TearDown() override
    {
        EXPECT_EQ(IntlLanguage(), m_language) << "a page's language never stays the program's";
        TWebSocketTest::TearDown();
    }

    // The text when the page shows it (as the page writes it: blanks as "&nbsp;", "'" as "&#39;"),
    // else the page.
    static std::string Contains(const std::string& page, std::string_view text)
    {
        std::string written;
        for (char c : text)
            written += c == ' ' ? std::string("&nbsp;") : c == '\'' ? std::string("&#39;") : std::string(1, c);
        return page.find(written) != std::string::npos ? std::string(text) : page;
    }

    int m_language = 0;
};

TEST_F(SessionHttp, ASessionNumberServesOnlyTheAddressThatLoggedIn)
{
    (void)Curl({ Url("/Net?WLOG=Admin:Secret1") });
    ASSERT_EQ(sessions->SessionCount(), 1u);
    TSessionItem* session = sessions->Sessions().front();
    EXPECT_EQ(session->ClientAddress(), "127.0.0.1");
    const std::string path = WebSessionPath(session->Number()) + "/Secret";
    EXPECT_EQ(Curl({ Url(path) }), "PAGE Secret mode=0 query= level=4");
    // The same number from another client address is an unknown number: the login road, and the
    // owner's session lives on.
    const std::string other = Curl({ "--interface", "127.0.0.2", Url(path) });
    EXPECT_EQ(other.find("PAGE Secret"), std::string::npos) << other;
    ASSERT_NE(WebSessionFind(session->Number()), nullptr);
    EXPECT_EQ(Curl({ Url(path) }), "PAGE Secret mode=0 query= level=4");
    // A kept-alive link is the same client for each of its requests.
    const std::string keep = "Connection: keep-alive";
    EXPECT_EQ(Curl({ "-H", keep, Url(path), Url(path) }),
        "PAGE Secret mode=0 query= level=4PAGE Secret mode=0 query= level=4");
    EXPECT_EQ(
        Curl({ "--interface", "127.0.0.2", "-H", keep, Url(path), Url(path) }).find("PAGE Secret"), std::string::npos);
    // The "#<n>" form of the Authorization header is bound the same way.
    const std::string header = "Authorization: Basic " + StrToBase64("#" + std::to_string(session->Number()) + ":");
    EXPECT_EQ(Curl({ "-H", header, Url("/Secret") }), "PAGE Secret mode=0 query= level=4");
    EXPECT_EQ(
        Curl({ "--interface", "127.0.0.2", "-H", header, Url("/Secret") }).find("PAGE Secret"), std::string::npos);
    const std::string loose = "Authorization: Basic " + StrToBase64("# " + std::to_string(session->Number()));
    EXPECT_EQ(Curl({ "-H", loose, Url("/Secret") }).find("PAGE Secret"), std::string::npos)
        << "a blank before the number is no session form";
    // Switched off (users behind changing proxies), the number serves every address.
    sessions->SetBindAddress(false);
    EXPECT_EQ(Curl({ "--interface", "127.0.0.2", Url(path) }), "PAGE Secret mode=0 query= level=4");
}

TEST_F(SessionHttp, WlogAndTheLoginFormSayAFailureAndSlowDownTheAddress)
{
    const std::string form = "/System/Session-1";
    const std::string failed = Curl(
        { "-H", "Accept-Language: en-US,en;q=0.9", "-d", "C_00010001=Admin&C_00010002=wrong&BP_12=Enable", Url(form) });
    EXPECT_EQ(Contains(failed, "Wrong identity or password"), "Wrong identity or password");
    EXPECT_EQ(failed.find("wrong\""), std::string::npos) << "the password typed is not sent back";
    for (int i = 0; i < kGuardFreeFailures; ++i) (void)Curl({ Url("/Net?WLOG=Admin:guess" + std::to_string(i)) });
    EXPECT_EQ(sessions->Guard().Failures("127.0.0.1"), kGuardFreeFailures + 1);
    // A few more failures make the refusal last longer than this test takes on a loaded machine.
    for (int i = 0; i < 6; ++i) sessions->Guard().NoteFailedLogin("127.0.0.1", "Admin");
    EXPECT_TRUE(sessions->Guard().Refused("127.0.0.1"));
    // Refused: the right password is not even checked, and the form says why.
    const std::string refused
        = Curl({ "-H", "Accept-Language: en", "-d", "C_00010001=Admin&C_00010002=Secret1&BP_12=Enable", Url(form) });
    EXPECT_EQ(Contains(refused, "Too many failures: try again later"), "Too many failures: try again later");
    EXPECT_EQ(sessions->SessionCount(), 0u);
    // Another client address is not slowed down.
    EXPECT_EQ(Curl({ "--interface", "127.0.0.2", "-u", "Admin:Secret1", Url("/Secret") }),
        "PAGE Secret mode=0 query= level=4");
}

TEST_F(SessionHttp, ALevelTooLowIsSaidOnTheLoginForm)
{
    (void)Curl({ Url("/Net?WLOG=Visitor:guestpw") });
    ASSERT_EQ(sessions->SessionCount(), 1u);
    const std::string road = Curl({ Url(WebSessionPath(sessions->Sessions().front()->Number()) + "/Secret") });
    // The road sends the top window to the form with the asked path and the mark of the low level.
    const std::size_t open = road.find("window.open(\"");
    ASSERT_NE(open, std::string::npos) << road;
    std::string target;
    for (std::size_t at = open + 13; at < road.size() && road[at] != '"'; ++at)
        if (road[at] != '\\') target += road[at]; // the script escapes "/" as "\/"
    EXPECT_NE(target.find("LowLevel=1"), std::string::npos) << target;
    const std::string page = Curl({ "-H", "Accept-Language: en", Url(target) });
    EXPECT_EQ(Contains(page, "Your level is too low for this page"), "Your level is too low for this page");
    const std::string plain = Curl({ "-H", "Accept-Language: en", Url("/System/Session-1") });
    EXPECT_EQ(plain.find("Your level is too low"), std::string::npos) << "only after a refused page";
}

TEST_F(SessionHttp, TheLoginFormFollowsTheBrowsersLanguage)
{
    struct TCase {
        const char* acceptLanguage;
        const char* title;
        const char* password;
    };
    const TCase cases[] = {
        { "en-US,en;q=0.9", "Identification Request", "Password" },
        { "de-DE,de;q=0.9", "Identifizierungsanfrage", "Passwort" },
        { "fr-FR,fr;q=0.9", "Demande d'identification", "Mot de passe" },
        { "xx, it;q=0.5", "Richiesta di identificazione", "Password" },
        { "es", "Solicitud de identificaci\xF3n",
            "Contrase\xF1"
            "a" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.acceptLanguage);
        const std::string page
            = Curl({ "-H", std::string("Accept-Language: ") + c.acceptLanguage, Url("/System/Session-1") });
        EXPECT_EQ(Contains(page, "<title>" + std::string(c.title)), "<title>" + std::string(c.title));
        EXPECT_EQ(Contains(page, "<title>" + std::string(c.title) + "</title>"),
            "<title>" + std::string(c.title) + "</title>");
        EXPECT_EQ(Contains(page, c.password), c.password);
    }
    // Switched off, the pages keep the program's language.
    sessions->SetAutoLanguage(false);
    IntlSetLanguage(kLanguageEnglish);
    m_language = kLanguageEnglish;
    const std::string page = Curl({ "-H", "Accept-Language: de", Url("/System/Session-1") });
    EXPECT_EQ(Contains(page, "Identification Request"), "Identification Request");
}

} // namespace
