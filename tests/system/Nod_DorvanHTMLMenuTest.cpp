// The tool's menu pages ":vexo.DVMenu" of a started program, through the web server's own dispatch:
// each sub-page, the save that only a POST does, and the user page that never shows a password.

#include "system/Nod_DorvanHTMLMenu.h"

#include "html/GUI_Menu.h"
#include "journal/SQLDataBase.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "platform/os/Files.h"
#include "system/Main_Explore.h"
#include "system/ShellPages.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Releve.h"
#include "telegestion/Tele_Text.h"
#include "web/Srv_User.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class MenuPageTest : public ShellTest {
protected:
    void SetUp() override
    {
        main = &StartMainForm();
        root = main->Root();
        ASSERT_NE(root, nullptr);
    }
    std::string Page(std::string_view path, std::uint8_t level, std::string_view body = {}, std::string_view query = {})
    {
        return ShellPage(*root, path, level, body, query).bytes;
    }
    // The page's texts as a reader sees them: blanks and quotes unescaped.
    static std::string Plain(std::string text)
    {
        for (const auto& [from, to] : { std::pair<std::string, std::string> { "&nbsp;", " " }, { "&quot;", "\"" } })
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        return text;
    }
    bool Saved() const { return OsFileSize(folder.Path() + "/Param/Dorvan-Tool.QK2").has_value(); }

    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
};

TEST_F(MenuPageTest, TheBaseTreeMakesTheMenuNodeWithItsClassAndNeverSavesIt)
{
    TNod* menu = root->FindPath(":vexo.DVMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->As<TNod_DorvanHTMLMenu>(), nullptr);
    EXPECT_FALSE(menu->HasAttrib(kAttrPersistent));
    EXPECT_EQ(Page("/vexo/DVMenu", 2), "") << "an ordinary user is sent to the login";
}

TEST_F(MenuPageTest, TheSystemMenuEntriesNameTheFourPages)
{
    std::vector<std::string> captions;
    for (const auto& entry : TNod_DorvanHTMLMenu::MenuEntries()) {
        captions.push_back(entry.caption);
        EXPECT_EQ(entry.level, 3);
        EXPECT_EQ(entry.topMenu, 5);
    }
    EXPECT_EQ(captions, (std::vector<std::string> { "G\xE9n\xE9ral", "Communication", "User", "SQL" }));
}

// The browser's "System" menu opens the four pages; a second start makes no second set, and a user below
// the pages' level neither sees the menu nor reaches a page through it.
TEST_F(MenuPageTest, TheSystemMenuOpensTheFourPages)
{
    TNod* pages = root->FindPath(":vexo.DVMenu");
    ASSERT_NE(pages, nullptr);
    const struct {
        std::uint16_t id;
        std::int32_t pageMode;
    } entries[] = { { 0x0501, 0 }, { 0x0502, 1 }, { 0x0503, 3 }, { 0x0504, 4 } };
    for (const auto& e : entries) {
        TNodGUIMenuAbstract* entry = GUIMenuFindEntry(e.id);
        ASSERT_NE(entry, nullptr) << e.id;
        EXPECT_EQ(entry->Target(), pages) << e.id;
        EXPECT_EQ(entry->TargetPageMode(), e.pageMode) << e.id;
        EXPECT_EQ(entry->Level(), 3) << e.id;
    }
    pages->As<TNod_DorvanHTMLMenu>()->AddMenuEntries();
    EXPECT_EQ(GUIMenuFindEntry(0x0505), nullptr) << "made once";
    EXPECT_THAT(Page("/vexo/GUI/Menu-1280", 4), HasSubstr("<TD id=1281 "));
    EXPECT_THAT(Page("/vexo/GUI/Menu-1280", 2), Not(HasSubstr("<TD id=1281 ")));
}

TEST_F(MenuPageTest, EverySubPageHasItsBoxes)
{
    struct TCase {
        const char* path;
        std::vector<const char*> texts;
    };
    for (const TCase& c : { TCase { "/vexo/DVMenu", { "Maintenance", "System save", "Release", "Localization" } },
             TCase { "/vexo/DVMenu-1", { "Communication", "Monitor", "Connexion locale" } },
             TCase { "/vexo/DVMenu-3", { "Identity", "value=\"Admin\"" } }, TCase { "/vexo/DVMenu-4", { "SQL" } } }) {
        const std::string page = Page(c.path, 4);
        for (const char* text : c.texts) EXPECT_THAT(page, HasSubstr(text)) << c.path;
    }
}

// The communication page shows the base tree's tele-reading agent: its action rows and limits, fields named
// after the agent's own children, and the frame of the agent's actions.
TEST_F(MenuPageTest, TheCommunicationPageShowsTheTeleReadingAgentsRowsAndLimits)
{
    TNodAgentTeleReleve* agent = TeleReadingAgent(*root);
    ASSERT_NE(agent, nullptr);
    const std::string page = Page("/vexo/DVMenu-1", 3);
    const std::string agentPath = agent->GetRootPath();
    for (const std::string& text : { std::string("Actions"), std::string("Appeler tous les sites"),
             std::string("Annuler les actions en cours"), std::string("Supprimer les actions en cours"),
             // the limits' labels in the page's language, and fields that post the agent's children
             IntlText(TTeleText::Limits), IntlText(TTeleText::DelayTenta),
             "name=\"" + agentPath + ".DelayOk\" value=\"60\"", "name=\"" + agentPath + ".DelayError\"",
             "name=\"" + agentPath + ".DelayTenta\"", "name=\"" + agentPath + ".MaxTenta\" value=\"3\"",
             "name=\"" + agentPath + ".DelayDisabled\"", std::string("<IFRAME"), std::string("/vexo/DVMenu-2"),
             std::string("Monitor") })
        EXPECT_NE(page.find(text), std::string::npos) << text;
    // The page's own object again after the agent's rows: its form posts to the menu node.
    EXPECT_THAT(page, HasSubstr("/vexo/DVMenu-1"));

    // Without a tele-reading agent the page keeps its monitor buttons only.
    TNod* folder = agent->Parent();
    folder->FreeChild(*agent);
    const std::string bare = Page("/vexo/DVMenu-1", 3);
    EXPECT_THAT(bare, Not(HasSubstr(IntlText(TTeleText::Limits))));
    EXPECT_THAT(bare, Not(HasSubstr("<IFRAME")));
    EXPECT_THAT(bare, HasSubstr("Connexion locale"));
    EXPECT_THAT(Page("/vexo/DVMenu-2", 3), Not(HasSubstr("TeleAction")));
}

// The limits are saved by a POST of the communication page and read back; a GET changes nothing.
TEST_F(MenuPageTest, TheCommunicationPagePostsTheAgentsLimits)
{
    TNodAgentTeleReleve* agent = TeleReadingAgent(*root);
    ASSERT_NE(agent, nullptr);
    const std::string path = agent->GetRootPath();
    (void)Page("/vexo/DVMenu-1", 3, {}, path + ".DelayTenta=300&" + path + ".MaxTenta=9");
    EXPECT_EQ(agent->DelayTenta(), 60) << "a GET writes nothing";
    EXPECT_EQ(agent->MaxTenta(), 3);
    const std::string page = Page("/vexo/DVMenu-1", 3, path + ".DelayTenta=300&" + path + ".MaxTenta=9&BP_1=1");
    EXPECT_EQ(agent->DelayTenta(), 300);
    EXPECT_EQ(agent->MaxTenta(), 9);
    EXPECT_THAT(page, HasSubstr("name=\"" + path + ".MaxTenta\" value=\"9\""));
    EXPECT_THAT(page, HasSubstr("name=\"" + path + ".DelayTenta\" value=\"300\""));
}

// The frame of the communication page lists the tele-reading agent's actions.
TEST_F(MenuPageTest, TheActionsFrameListsTheAgentsActions)
{
    TNodAgentTeleReleve* agent = TeleReadingAgent(*root);
    ASSERT_NE(agent, nullptr);
    EXPECT_THAT(Page("/vexo/DVMenu-2", 3), Not(HasSubstr("TeleAction ")));
    TNod* site = TNod::Create(TNodFolder::StaticClass(), "SiteNorth", *root->FindPath(":vexo.DVCache"));
    auto* action = TATAction::Create<TATActionTeleReleve>(*agent, *site);
    ASSERT_NE(action, nullptr);
    const std::string frame = Page("/vexo/DVMenu-2", 3);
    EXPECT_THAT(frame, HasSubstr("TeleAction TelePending"));
    EXPECT_THAT(frame, HasSubstr("SiteNorth"));
    EXPECT_THAT(frame, HasSubstr(IntToStrZero(action->Number(), 10)));
    EXPECT_THAT(frame, Not(HasSubstr(IntlText(TTeleText::Limits)))) << "the frame holds the grid alone";

    // The "Annuler les actions en cours" row, ticked and posted, ends the pending action as a manual abort.
    (void)Page("/vexo/DVMenu-1", 3, agent->GetRootPath() + ".Abort=1");
    EXPECT_EQ(action->Phase(), TActionPhase::Failed);
    EXPECT_EQ(action->Result(), StatusCode(TStatus::Abort));
    EXPECT_THAT(Page("/vexo/DVMenu-2", 3), HasSubstr("TeleAction TeleEnded"));
}

TEST_F(MenuPageTest, OnlyAPostedSaveSavesTheTree)
{
    // The first start saved its tree (with the password it said); gone, only a save makes the file again.
    ASSERT_TRUE(Saved());
    ASSERT_EQ(::unlink((folder.Path() + "/Param/Dorvan-Tool.QK2").c_str()), 0);
    ASSERT_FALSE(Saved());
    (void)Page("/vexo/DVMenu", 3, {}, "BP_25=1");
    EXPECT_FALSE(Saved()) << "a GET saves nothing";
    (void)Page("/vexo/DVMenu-1", 3, "BP_25=1");
    EXPECT_FALSE(Saved()) << "the save belongs to the general page";
    const std::string page = Page("/vexo/DVMenu", 3, "BP_25=1");
    EXPECT_TRUE(Saved());
    EXPECT_THAT(page, HasSubstr("Save (Ok)"));
}

TEST_F(MenuPageTest, TheUserPageNeverShowsAPasswordAndKeepsOneLeftEmpty)
{
    TNodFolderUser* users = UsersFolder();
    TNodUser* admin = users->AdminUser();
    admin->SetPassword("Admin-Secret-1");
    TNodUser* installer = users->CreateUser("Fitter", TUserLevel::Installer);
    installer->SetPassword("Fit-Secret-2");
    const std::string page = Page("/vexo/DVMenu-3", 4);
    EXPECT_THAT(page, Not(HasSubstr("Admin-Secret-1")));
    EXPECT_THAT(page, Not(HasSubstr("Fit-Secret-2")));
    EXPECT_THAT(page, HasSubstr("type=\"password\""));

    const std::string adminPassword = "UserPassword_" + admin->GetName();
    const std::string fitterPassword = "UserPassword_" + installer->GetName();
    // An installer may not change the administrator's password; empty inputs keep the passwords.
    (void)Page("/vexo/DVMenu-3", 3, adminPassword + "=Taken&" + fitterPassword + "=");
    EXPECT_TRUE(admin->PasswordEquals("Admin-Secret-1"));
    EXPECT_TRUE(installer->PasswordEquals("Fit-Secret-2"));
    (void)Page("/vexo/DVMenu-3", 3, {}, fitterPassword + "=FromGet");
    EXPECT_TRUE(installer->PasswordEquals("Fit-Secret-2")) << "a GET changes nothing";
    (void)Page("/vexo/DVMenu-3", 3, fitterPassword + "=New-Pass-3");
    EXPECT_TRUE(installer->PasswordEquals("New-Pass-3"));
}

// System > SQL is the station's database node's own page, not a note that there is none.
TEST_F(MenuPageTest, TheSqlPageShowsTheStationsDatabaseAndOnlyAnAdministratorChangesIt)
{
    TSQLDataBase* database = SQLDataBase();
    ASSERT_NE(database, nullptr);
    TNod* name = database->ChildById(TSQLDataBaseProp::DataBaseName);
    ASSERT_NE(name, nullptr);
    const std::string page = Plain(Page("/vexo/DVMenu-4", 4));
    for (const char* text : { "SQL Database", "DataBaseName", "value=\"DBVexo\"", "HostName" })
        EXPECT_THAT(page, HasSubstr(text));
    EXPECT_THAT(page, Not(HasSubstr("No SQL database")));

    const std::string field = name->GetRootPath() + "=Other_Base&BP_12=Enable";
    (void)Page("/vexo/DVMenu-4", 3, field);
    EXPECT_EQ(name->GetValueText(), "DBVexo") << "an installer leaves the database as it is";
    (void)Page("/vexo/DVMenu-4", 4, {}, field);
    EXPECT_EQ(name->GetValueText(), "DBVexo") << "a GET changes nothing";
    (void)Page("/vexo/DVMenu-4", 4, field);
    EXPECT_EQ(name->GetValueText(), "Other_Base");
}

// The administrator's identity is his login: the page asks before renaming it (the script stops the form's
// post until the change is confirmed), and once renamed says which login to type from now on.
TEST_F(MenuPageTest, RenamingTheAdministratorAsksFirstAndSaysTheNewLogin)
{
    IntlSetLanguage(kLanguageEnglish);
    TNodFolderUser* users = UsersFolder();
    TNodUser* admin = users->AdminUser();
    ASSERT_NE(admin, nullptr);
    admin->SetPassword("Admin-Secret-1");
    TNodUser* installer = users->CreateUser("Fitter", TUserLevel::Installer);
    const std::string adminField = "UserIdentity_" + admin->GetName();
    const std::string page = Page("/vexo/DVMenu-3", 4);
    EXPECT_THAT(page, HasSubstr("confirm("));
    EXPECT_THAT(page, HasSubstr("getElementsByName(\"" + adminField + "\")"));
    EXPECT_THAT(page, Not(HasSubstr("getElementsByName(\"UserIdentity_" + installer->GetName() + "\")")));

    const std::string renamed = Plain(Page("/vexo/DVMenu-3", 4, adminField + "=Chief&BP_12=Enable"));
    EXPECT_EQ(admin->Identity(), "Chief");
    EXPECT_THAT(renamed, HasSubstr("\"Admin\" now logs in as \"Chief\"."));
    EXPECT_EQ(users->FindLogin("Chief", "Admin-Secret-1"), admin);
    EXPECT_EQ(users->FindLogin("Admin", "Admin-Secret-1"), nullptr);
    EXPECT_THAT(Plain(Page("/vexo/DVMenu-3", 4)), Not(HasSubstr("now logs in as"))) << "said once, after the change";
}

} // namespace
