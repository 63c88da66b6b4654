// One-time login links: the first request with the token opens the user's session and goes on to the
// start page, and the token is spent; a second use, a late one, a wrong token or a user switched off
// meanwhile get the plain login form, and the token never stays in the page.

#include "web/WebFixtures.h"

#include <set>

namespace {

class LoginLinks : public TWebTest {
protected:
    // The token of a link path ".../Session-1?WOTL=<token>".
    static std::string TokenOf(const std::string& path)
    {
        const std::size_t at = path.find("WOTL=");
        return at == std::string::npos ? std::string() : path.substr(at + 5);
    }
    static bool IsLoginForm(const THttpAnswer& answer)
    {
        return answer.body.find("C_00010001") != std::string::npos && answer.body.find("BP_12") != std::string::npos;
    }
};

TEST_F(LoginLinks, TheFirstUseLogsInAndSpendsTheToken)
{
    const std::string link = WebLoginLinkPath(*admin);
    ASSERT_EQ(link.rfind("/System/Session-1?WOTL=", 0), 0u) << link;
    const std::string token = TokenOf(link);
    EXPECT_EQ(token.size(), kLoginLinkTokenDigits);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(link.find(std::string(kAdminPassword)), std::string::npos);

    const THttpAnswer first = Get(link);
    ASSERT_EQ(sessions->SessionCount(), 1u) << first.raw;
    TSessionItem* session = sessions->Sessions().front();
    EXPECT_EQ(session->User(), admin);
    // The answer sends the browser on to its session's start page, as a form login does.
    EXPECT_NE(first.body.find("window.location"), std::string::npos) << first.body;
    EXPECT_EQ(SessionInText(first.body), session->Number());
    EXPECT_FALSE(IsLoginForm(first));
    EXPECT_EQ(first.raw.find(token), std::string::npos) << "the token is not sent back";
    EXPECT_EQ(sessions->LoginLinks().PendingCount(), 0u);

    const THttpAnswer second = Get(link);
    EXPECT_TRUE(IsLoginForm(second)) << second.body;
    EXPECT_EQ(second.raw.find(token), std::string::npos) << "the form's action does not carry the token";
    EXPECT_EQ(sessions->SessionCount(), 1u) << "a spent token opens no session";
}

TEST_F(LoginLinks, LateWrongAndDisabledTokensGetTheLoginForm)
{
    // Late: a minute after it was made.
    const std::string late = WebLoginLinkPath(*admin);
    Seconds(kLoginLinkLifetime - 2);
    const std::string inTime = WebLoginLinkPath(*admin);
    Seconds(3);
    EXPECT_TRUE(IsLoginForm(Get(late)));
    EXPECT_EQ(sessions->SessionCount(), 0u);
    EXPECT_FALSE(IsLoginForm(Get(inTime))) << "the younger link still works";
    EXPECT_EQ(sessions->SessionCount(), 1u);

    // Wrong: right length but another token, too short, too long, empty; each counts as a failure.
    const std::string token = TokenOf(WebLoginLinkPath(*admin));
    std::string other = token;
    other[0] = other[0] == '0' ? '1' : '0';
    const std::string address = sessions->Sessions().front()->ClientAddress();
    const int failuresBefore = sessions->Guard().Failures(address);
    for (const std::string& wrong : { other, token.substr(0, 31), token + "0", std::string() })
        EXPECT_TRUE(IsLoginForm(Get("/System/Session-1?WOTL=" + wrong))) << wrong;
    EXPECT_EQ(sessions->Guard().Failures(address), failuresBefore + 4);
    EXPECT_EQ(sessions->SessionCount(), 1u);
    EXPECT_EQ(sessions->LoginLinks().PendingCount(), 1u) << "wrong tokens spend nothing";

    // A user switched off after the link was made.
    QodValue off;
    QodSetBool(off, false);
    ASSERT_TRUE(guest->SetValue(off));
    const std::string guestLink = [&] {
        sessions->LoginLinks().Clear();
        return "/System/Session-1?WOTL=" + sessions->LoginLinks().Create(*guest);
    }();
    EXPECT_TRUE(IsLoginForm(Get(guestLink)));
    EXPECT_EQ(WebLoginLinkPath(*guest), "") << "no link is made for a user switched off";
}

TEST_F(LoginLinks, PendingTokensAreFewUniqueAndGoWithTheirUser)
{
    std::set<std::string> tokens;
    for (std::size_t i = 0; i < kLoginLinkMaxPending + 2; ++i) tokens.insert(sessions->LoginLinks().Create(*admin));
    EXPECT_EQ(tokens.size(), kLoginLinkMaxPending + 2);
    EXPECT_EQ(sessions->LoginLinks().PendingCount(), kLoginLinkMaxPending) << "the oldest make room";
    EXPECT_EQ(sessions->LoginLinks().Redeem(std::string(kLoginLinkTokenDigits, 'x')), nullptr);

    const std::string guestToken = sessions->LoginLinks().Create(*guest);
    sessions->KillUserSessions(guest); // what a user's destruction does
    EXPECT_EQ(sessions->LoginLinks().Redeem(guestToken), nullptr);
    TNodUser* redeemed = nullptr;
    for (const std::string& token : tokens)
        if (TNodUser* user = sessions->LoginLinks().Redeem(token)) redeemed = user;
    EXPECT_EQ(redeemed, admin);
}

} // namespace
