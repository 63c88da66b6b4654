// A tele-site in the running program, through the web server's own dispatch: its page shows its identity
// and its call request, and its password is never shown, neither on its page nor in the explorer, nor in
// the explorer's value export; a post that leaves the password field empty keeps it. With the process's QorNet
// switch on, the identity tab shows and takes the resource's QOR-NET number. The compact pages offer an exchanged
// variable's manual choices and thresholds.

#include "exchange/Ress_IESiteTele.h"
#include "exchange/Ress_IETyped.h"
#include "html/GUI.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"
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

namespace {

// A station that numbers its resources for QOR-NET shows the number on every resource's identity tab, and
// then the state line the TRSII server gives for it.
TEST_F(IESitePageTest, IdentityShowsTheQorNetNumberWhenTheStationNumbersItsResources)
{
    // The rows' captions in the program's language, as the page writes them (its blanks plain or "&nbsp;").
    const auto has = [](const std::string& page, const std::string& text) {
        std::string plain;
        std::string spaced;
        for (char c : text) {
            plain += c == '\'' ? std::string("&#39;") : std::string(1, c);
            spaced += c == '\'' ? std::string("&#39;") : c == ' ' ? std::string("&nbsp;") : std::string(1, c);
        }
        return page.find(plain) != std::string::npos || page.find(spaced) != std::string::npos;
    };
    const std::string number = StrTrim(IntlText(3316001)); // "QOR-NET resource number "
    const std::string stateLine = IntlText(3300001) + " QOR-NET"; // "Status Format" QOR-NET
    EXPECT_FALSE(has(ShellPage(*root, path + "-1", kAdmin).bytes, number));
    TNod* process = root->FindPath(":vexo");
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(process->SetPropBool(1, true));
    std::string page = ShellPage(*root, path + "-1", kAdmin).bytes;
    EXPECT_TRUE(has(page, number));
    EXPECT_THAT(page, HasSubstr("name=\"" + site->GetRootPath() + ".QNVarLabel\""));
    EXPECT_FALSE(has(page, stateLine)) << "no state line without a number";
    // The number posted on the tab comes back, with the resource's state line.
    (void)ShellPage(*root, path + "-1", kAdmin, UrlSpaceCode(site->GetRootPath() + ".QNVarLabel") + "=7");
    EXPECT_EQ(site->QNVarNumber(), 7);
    page = ShellPage(*root, path + "-1", kAdmin).bytes;
    EXPECT_THAT(page, HasSubstr("value=\"R007\""));
    EXPECT_TRUE(has(page, stateLine));
}

// The compact pages' resource tab offers each side's manual choice of a variable, and an analog variable's
// thresholds, to a user who may command it.
TEST_F(IESitePageTest, CompactPageOffersTheManualChoicesAndThresholds)
{
    TNod* ppc = GUINode() != nullptr ? GUINode()->ChildById(kGUICompactId) : nullptr;
    ASSERT_NE(ppc, nullptr);
    TNodFolderRessource* folder = ResourceFolder();
    TNodRess* digital = folder->CreateResourceNamed(TNodRessIEDigital::StaticClass(), site, "DIG");
    TNodRess* real = folder->CreateResourceNamed(TNodRessIEReal::StaticClass(), site, "REAL");
    ASSERT_NE(digital, nullptr);
    ASSERT_NE(real, nullptr);
    ASSERT_TRUE(real->SetPropSmall(TIEProp::Kind, 1));
    Run(200);
    std::string url;
    for (char c : ppc->GetPath()) url += c == '.' || c == ':' ? '/' : c;
    const auto tab
        = [&](TNod& ress) { return ShellPage(*root, url + "-2", kAdmin, {}, "ITEM=" + ress.GetRootPath()).bytes; };
    std::string page = tab(*digital);
    EXPECT_THAT(page, HasSubstr("name=\"" + digital->GetRootPath() + ".InManual\""));
    EXPECT_THAT(page, HasSubstr("name=\"" + digital->GetRootPath() + ".OutManual\""));
    page = tab(*real);
    EXPECT_THAT(page, Not(HasSubstr(real->GetRootPath() + ".InManual"))) << "an import has no export side";
    for (const char* name : { ".OutManual", ".OutMVal", ".WMax", ".WMin", ".WHysteresis" })
        EXPECT_THAT(page, HasSubstr("name=\"" + real->GetRootPath() + name + "\"")) << name;
    // The choice posted from the compact page reaches the variable.
    (void)ShellPage(
        *root, url + "-2", kAdmin, UrlSpaceCode(real->GetRootPath() + ".WMax") + "=77", "ITEM=" + real->GetRootPath());
    EXPECT_EQ(real->GetPropText(TIEAnalogProp::WMax), "77");
}

} // namespace
