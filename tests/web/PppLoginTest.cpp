// The user checks of PPP callers as the program installs them: PAP through the login check, CHAP by the
// caller's digest against every enabled user of the identity; disabled users and users of level 0 are
// refused by both.

#include "ipstack/TcpipContext.h"
#include "kernel/K2Cipher.h"
#include "web/Srv_PppLogin.h"
#include "web/WebFixtures.h"

namespace {

using PppLogin = TWebTest;

TEST_F(PppLogin, PapAndChapCheckTheUsers)
{
    TTcpipContext context;
    InstallPppLogin(context);
    ASSERT_TRUE(context.pppPapLogin);
    ASSERT_TRUE(context.pppChapLogin);
    TNodUser* caller = users->CreateUser("caller", TUserLevel::User);
    ASSERT_NE(caller, nullptr);
    caller->SetPassword("Dial-In9");
    TNodUser* nobody = users->CreateUser("nobody", TUserLevel::User);
    nobody->SetPassword("zero");
    ASSERT_TRUE(nobody->SetPropText(TUserProp::Kind, "0"));

    // The CHAP test as PPP makes it: the digest of the identifier, the password and the challenge.
    const std::string challenge = "0123456789abcdef";
    auto chap = [&](std::string_view name, std::string_view password) {
        const std::string mine = StrMD5(std::string("\x07") + std::string(password) + challenge);
        return context.pppChapLogin(name, [&](std::string_view stored) {
            return StrMD5(std::string("\x07") + std::string(stored) + challenge) == mine;
        });
    };
    EXPECT_EQ(context.pppPapLogin("caller", "Dial-In9"), 2);
    EXPECT_EQ(context.pppPapLogin("CALLER", "Dial-In9"), 2) << "the identity ignores case";
    EXPECT_EQ(context.pppPapLogin("caller", "dial-in9"), 0);
    EXPECT_EQ(context.pppPapLogin("nobody", "zero"), 0) << "level 0";
    EXPECT_EQ(chap("caller", "Dial-In9"), 2);
    EXPECT_EQ(chap("Caller", "Dial-In9"), 2);
    EXPECT_EQ(chap("caller", "dial-in9"), 0) << "digests compared exactly";
    EXPECT_EQ(chap("nobody", "zero"), 0);
    EXPECT_EQ(chap("", ""), 0);
    (void)caller->SetBool(false);
    EXPECT_EQ(context.pppPapLogin("caller", "Dial-In9"), 0) << "disabled";
    EXPECT_EQ(chap("caller", "Dial-In9"), 0) << "disabled";
}

} // namespace
