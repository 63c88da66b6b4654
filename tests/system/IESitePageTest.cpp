// A tele-site in the running program, through the web server's own dispatch: its page shows its identity
// and its call request, and its password is never shown, neither on its page nor in the explorer, nor in
// the explorer's value export; a post that leaves the password field empty keeps it.

#include "exchange/Ress_IESiteTele.h"
#include "kernel/K2Intl.h"
#include "resources/Ress_Folder.h"
#include "system/ShellPages.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint8_t kAdmin = 4;
constexpr std::string_view kPassword = "Tele-Pw-0815";

class IESitePageTest : public ShellTest {
protected:
    void SetUp() override
    {
        main = &StartMainForm();
        root = main->Root();
        ASSERT_NE(root, nullptr);
        TNodFolderRessource* folder = ResourceFolder();
        ASSERT_NE(folder, nullptr);
        TNodRess* made = folder->CreateResourceNamed(TNodRessIESiteTele::StaticClass(), nullptr, "Nord");
        ASSERT_NE(made, nullptr);
        site = made->As<TNodRessIESiteTele>();
        site->SetIdentity("STATION-NORD");
        site->SetPassword(kPassword);
        ASSERT_TRUE(site->SetPropText(TIETeleProp::PhoneNumber, "0102030405"));
        site->RequestCall();
        path = "/" + site->GetRootPath().substr(1);
        for (char& c : path)
            if (c == '.') c = '/';
        Run(3200);
    }

    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
    TNodRessIESiteTele* site = nullptr;
    std::string path;
};

TEST_F(IESitePageTest, ThePageShowsIdentityAndCallButNeverThePassword)
{
    // The identity and the password field on the Parameters tab, the call request on the status tab.
    const std::string page = ShellPage(*root, path + "-13", kAdmin).bytes;
    EXPECT_THAT(page, HasSubstr("STATION-NORD"));
    EXPECT_THAT(page, Not(HasSubstr(std::string(kPassword))));
    const std::string status = ShellPage(*root, path + "-10", kAdmin).bytes;
    EXPECT_THAT(status, HasSubstr(IntlText(TIETeleText::CallRequested)));
    EXPECT_THAT(status, Not(HasSubstr(std::string(kPassword))));
    for (const std::string& where : { path, path + "/PSW" })
        EXPECT_THAT(ShellPage(*root, where, kAdmin, {}, "Explore").bytes, Not(HasSubstr(std::string(kPassword))))
            << where;
    EXPECT_EQ(ShellPage(*root, path + "/PSW", kAdmin, "BP_2=", "Explore").bytes, "********");
}

TEST_F(IESitePageTest, AnExplorerPostWithThePasswordLeftEmptyKeepsIt)
{
    const std::string field = site->GetRootPath() + ".PSW";
    EXPECT_THAT(
        ShellPage(*root, path, kAdmin, {}, "Explore").bytes, HasSubstr("type=\"password\" name=\"" + field + "\""));
    (void)ShellPage(*root, path, kAdmin, field + "=&BP_12=", "Explore");
    EXPECT_EQ(site->Password(), kPassword);
    (void)ShellPage(*root, path, kAdmin, field + "=New-Tele-Pw-4711&BP_12=", "Explore");
    EXPECT_EQ(site->Password(), "New-Tele-Pw-471") << "a typed password replaces it, cut to 15";
}

} // namespace
