// The main window's menu in the headless model: the three entries, the home page that fixes the window's
// size, leaving a page (closed at the menu's next refresh), the highlight under the mouse and the browser
// entry, which opens a one-time login link of the administrator on the program's own address, with no
// password in it.

#include "windows/WTopMenu.h"

#include "platform/os/Spawn.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "windows/ShellFixtures.h"
#include "windows/WServer.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>

using ::testing::HasSubstr;

namespace {

// Each test calls StartMain first, then Menu, then Entry, because each step searches what the one
// before it built. The application object, the scratch folder, Run and BoxTexts are not declared
// here and come with ShellTest.
class TopMenuTest : public ShellTest {
protected:
    // The body runs before ShellTest's own destructor, so openers started by a test have ended
    // before the base fixture is torn down. The opener is set through a free function, not through
    // the fixture, so the script path is replaced here rather than left for the next test.
    ~TopMenuTest() override
    {
        OsWaitAllChildren();
        SetDocumentOpener("");
    }
    TMainFiche& StartMain()
    {
        // The run after creation matters: the tests rely on the menu form, the entries' panels and
        // the sized home page being there as soon as this returns.
        TMainFiche& main = app->CreateForm<TMainFiche>();
        Run(50);
        return main;
    }
    static TTopMenuForm& Menu(TMainFiche& main)
    {
        TTopMenuForm* menu = main.FindChildFormOf<TTopMenuForm>();
        EXPECT_NE(menu, nullptr);
        return *menu;
    }
    // Searches the first top menu for an exact caption match. An unknown caption records a failure
    // and yields the first entry, since a reference must be returned; that needs at least one top
    // menu with one entry.
    static TSubMenu& Entry(TTopMenuForm& menu, std::string_view caption)
    {
        for (const auto& sub : menu.TopMenus().front()->SubMenus())
            if (sub->Caption() == caption) return *sub;
        ADD_FAILURE() << "no entry " << caption;
        return *menu.TopMenus().front()->SubMenus().front();
    }
};

TEST_F(TopMenuTest, TheMainWindowShowsTheSubMenuRowAndTheHomePage)
{
    TMainFiche& main = StartMain();
    TTopMenuForm& menu = Menu(main);
    // Fatal on purpose, because front() is used on this list right below.
    ASSERT_EQ(menu.TopMenus().size(), 1u);
    EXPECT_EQ(menu.TopMenus().front()->Caption(), "Dorvan-Tool Server");
    std::vector<std::string> captions;
    for (const auto& sub : menu.TopMenus().front()->SubMenus()) {
        captions.push_back(sub->Caption());
        ASSERT_NE(sub->Panel(), nullptr);
        EXPECT_TRUE(sub->Panel()->Visible());
        EXPECT_EQ(sub->Panel()->label.Caption(), sub->Caption());
        EXPECT_EQ(sub->Panel()->Top(), 0) << "the top row is hidden: the sub menu row is the first";
    }
    // The vector comparison checks the order of the entries as well as their captions.
    EXPECT_EQ(captions, (std::vector<std::string> { "Home", "View & Control", "Parametering" }));
    EXPECT_TRUE(menu.TopRowHidden());
    EXPECT_FALSE(menu.ImgTopMenuBack.Visible());
    EXPECT_FALSE(menu.TopMenus().front()->Panel()->Visible());

    TSubMenu& home = Entry(menu, "Home");
    EXPECT_TRUE(menu.IsCurrentSubMenu(home));
    EXPECT_EQ(home.Panel()->label.Font().color, kClWhite);
    EXPECT_EQ(Entry(menu, "Parametering").Panel()->label.Font().color, kClBlack);
    auto* page = dynamic_cast<TWFormServer*>(home.Page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Visible());
    EXPECT_EQ(page->Parent(), &main.PanelMain);
    EXPECT_EQ(page->ApplicVers.Caption(), "03/08/2011  v.4.3.0");
    EXPECT_EQ(page->Phase(), 0) << "the second refresh has fixed the window's size";
    EXPECT_EQ(main.Width(), 557);
    EXPECT_EQ(main.Height(), 230);
    // The same 557 by 230 pair is expected twice, equal to the current width and height, so the
    // bounds leave no room for resizing.
    EXPECT_EQ(main.Constraints(), (TSizeConstraints { 557, 230, 557, 230 }));
}

TEST_F(TopMenuTest, ClickingAnotherEntryHidesThePageAndClosesItAtTheNextRefresh)
{
    TMainFiche& main = StartMain();
    TTopMenuForm& menu = Menu(main);
    TSubMenu& home = Entry(menu, "Home");
    TSubMenu& parametering = Entry(menu, "Parametering");
    TWActiveForm* page = home.Page();
    ASSERT_NE(page, nullptr);

    home.Panel()->label.UserClick();
    EXPECT_EQ(home.Page(), page) << "clicking the current entry changes nothing";
    EXPECT_TRUE(page->Visible());

    parametering.Panel()->label.UserClick();
    EXPECT_TRUE(menu.IsCurrentSubMenu(parametering));
    // The raw page pointer may still be used here: the click only hides the page and queues its
    // entry in WaitingSubMenus.
    EXPECT_FALSE(page->Visible());
    EXPECT_EQ(menu.WaitingSubMenus(), (std::vector<TSubMenu*> { &home }));
    EXPECT_EQ(home.Panel()->label.Font().color, kClBlack);
    EXPECT_EQ(parametering.Panel()->label.Font().color, kClWhite);
    // This run frees the page, so from here on the saved pointer must not be dereferenced; only
    // home.Page() is asked.
    Run(30);
    EXPECT_EQ(home.Page(), nullptr) << "freed at the menu form's refresh";
    EXPECT_TRUE(menu.WaitingSubMenus().empty());

    // Clicks the panel itself, where the earlier clicks went to its label; both must select the
    // entry.
    home.Panel()->UserClick();
    ASSERT_NE(home.Page(), nullptr) << "a new home page";
    EXPECT_TRUE(home.Page()->Visible());
}

TEST_F(TopMenuTest, TheEntryUnderTheMouseTurnsWhiteAndBackASecondAfterItLeft)
{
    TMainFiche& main = StartMain();
    TTopMenuForm& menu = Menu(main);
    TSubMenu& parametering = Entry(menu, "Parametering");
    // Home is still the current entry, so white on this label can only come from the mouse.
    parametering.Panel()->label.UserMouseMove(3, 3);
    Run(20);
    EXPECT_EQ(parametering.Panel()->label.Font().color, kClWhite);
    // Moving over the menu background counts as leaving the entry. The checks follow at about 500
    // and then 500 + 700 = 1200, on either side of the one second delay.
    menu.ImgSubMenuBack.UserMouseMove(1, 1);
    Run(500);
    EXPECT_EQ(parametering.Panel()->label.Font().color, kClWhite) << "within the second";
    Run(700);
    EXPECT_EQ(parametering.Panel()->label.Font().color, kClBlack);
}

TEST_F(TopMenuTest, ViewAndControlOpensAOneTimeLoginLinkOfTheAdministratorWithoutAPassword)
{
    // The fake opener appends its arguments one per line, so the two launches below leave two
    // lines in the args file.
    folder.Write("opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + folder.File("args") + "'\n");
    ASSERT_EQ(::chmod(folder.File("opener").c_str(), 0755), 0);
    SetDocumentOpener(folder.File("opener"));
    TMainFiche& main = StartMain();
    TTopMenuForm& menu = Menu(main);
    // The cast is unchecked and relies on this caption belonging to a TSubMenuOpenIE entry.
    auto& browser = static_cast<TSubMenuOpenIE&>(Entry(menu, "View & Control"));
    EXPECT_EQ(browser.BrowserAddress(), "http://127.0.0.1:80/");
    TSubMenu* before = menu.CurrentSubMenu();
    browser.Panel()->label.UserClick();
    EXPECT_TRUE(menu.OpenBrowserEntry()) << "as SIGUSR1 does";
    // The openers are separate processes, so the args file is complete only after they have ended.
    OsWaitAllChildren();
    const std::string args = folder.Read("args");
    const std::string prefix = "http://127.0.0.1:80/System/Session-1?WOTL=";
    // Start of the second line. The prefix has 42 characters, so with a token of N characters the
    // newline is at 42 + N, second is 43 + N, and the length taken for the first token is second -
    // 1 - 42 = N.
    const std::size_t second = args.find('\n') + 1;
    ASSERT_EQ(args.rfind(prefix, 0), 0u) << args;
    ASSERT_EQ(args.compare(second, prefix.size(), prefix), 0) << args;
    const std::string first = args.substr(prefix.size(), second - 1 - prefix.size());
    EXPECT_EQ(first.size(), kLoginLinkTokenDigits) << args;
    EXPECT_NE(args.substr(second + prefix.size(), kLoginLinkTokenDigits), first) << "a new token each time";
    EXPECT_EQ(menu.CurrentSubMenu(), before) << "the page shown stays";
    EXPECT_EQ(args.find("WLOG"), std::string::npos);
    // The token stands for the administrator account, once.
    TNodSessionFolder* sessions = SessionFolder();
    ASSERT_NE(sessions, nullptr);
    ASSERT_NE(UsersFolder(), nullptr);
    // The first call uses the token up, so the same call repeated must give null. Both folders are
    // checked for null beforehand.
    EXPECT_EQ(sessions->LoginLinks().Redeem(first), UsersFolder()->AdminUser());
    EXPECT_EQ(sessions->LoginLinks().Redeem(first), nullptr);
}

// A browser that refuses to run (Chromium as root without --no-sandbox): its opener ends with a failure, and
// the entry says so in a box with the opener's messages, the login token masked; the ended opener is
// reaped, not left defunct. An opener that ends well says nothing.
TEST_F(TopMenuTest, ViewAndControlSaysWhyNoBrowserStartedAndReapsTheOpener)
{
    // The script echoes its argument, the login link, to the error stream, so the token really
    // reaches the messages that the box shows.
    folder.Write("opener",
        "#!/bin/sh\necho \"[1:2:FATAL:zygote_host_impl_linux.cc(127)] Running as root without --no-sandbox is not "
        "supported. ($1)\" >&2\nexit 1\n");
    ASSERT_EQ(::chmod(folder.File("opener").c_str(), 0755), 0);
    SetDocumentOpener(folder.File("opener"));
    TMainFiche& main = StartMain();
    TTopMenuForm& menu = Menu(main);
    auto& browser = static_cast<TSubMenuOpenIE&>(Entry(menu, "View & Control"));
    // Keeps the application running in short steps until the entry notices that its opener has
    // ended. The 10 second limit turns a hanging opener into a failed check instead of an endless
    // test.
    auto waitForOpener = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (browser.OpenerRunning() && std::chrono::steady_clock::now() < end) Run(10);
        EXPECT_FALSE(browser.OpenerRunning()) << "the opener did not end within 10 s";
    };
    browser.Panel()->label.UserClick();
    waitForOpener();
    std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(
        boxes[0], HasSubstr("View & Control: the browser could not be started (its opener ended with status 1)"));
    EXPECT_THAT(boxes[0], HasSubstr("Running as root without --no-sandbox is not supported."));
    // The closing parenthesis comes from the script's ($1), so the match shows that no token
    // characters follow the mask.
    EXPECT_THAT(boxes[0], HasSubstr("WOTL=****)"));
    int status = 0;
    // With WNOHANG, waitpid gives 0 for a child still running and a process id for one just
    // reaped. Only -1 with ECHILD means that no child is left.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child is left to reap";
    EXPECT_EQ(errno, ECHILD);

    // The opener setting still names this path, so replacing the script is enough. It prints a
    // message too, which shows that output alone raises no box.
    folder.Write("opener", "#!/bin/sh\necho 'opening in the running browser'\nexit 0\n");
    EXPECT_TRUE(menu.OpenBrowserEntry());
    waitForOpener();
    // The one box is still that of the failed launch; a second would mean that the successful one
    // had complained.
    EXPECT_EQ(BoxTexts().size(), 1u) << "a browser that opened is no failure";
}

} // namespace
