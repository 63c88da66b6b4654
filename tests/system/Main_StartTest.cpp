// The program's start and quit as the operator meets them: a saved configuration that cannot be read is
// set aside and never overwritten, a save that fails keeps the program running, Param/ is the owner's
// only, the Admin password is said once and kept in the saved tree, and the start says whether the web
// server listens.

#include "clients/Ress_IESNMP.h"
#include "html/GUI_Menu.h"
#include "ipstack/Net_TCP.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "system/Main_Explore.h"
#include "system/Nod_Config.h"
#include "telegestion/Tele_Mail.h"
#include "telegestion/Tele_Releve.h"
#include "web/Srv_User.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The names in Param/ that start with the prefix.
std::vector<std::string> ParamFiles(const TTempFolder& folder, std::string_view prefix)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.File("Param").c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

unsigned ModeOf(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}

// The password said on stderr at a first start; empty when none was said.
std::string SaidPassword(const std::string& said)
{
    const std::string marker = "with the password ";
    const std::size_t at = said.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t start = at + marker.size();
    return said.substr(start, said.find(' ', start) - start);
}

class StartTest : public ShellTest {
protected:
    // Starts the program, its stderr captured into `said`.
    TMainFiche& Start()
    {
        testing::internal::CaptureStderr();
        TMainFiche& main = app->CreateForm<TMainFiche>();
        said += testing::internal::GetCapturedStderr();
        return main;
    }
    void RunCaptured(int ms)
    {
        testing::internal::CaptureStderr();
        Run(ms);
        said += testing::internal::GetCapturedStderr();
    }
    void QuitBySignal(TMainFiche& main, int ms = 40)
    {
        testing::internal::CaptureStderr();
        main.QuitFromSignal(SIGTERM);
        Run(ms);
        said += testing::internal::GetCapturedStderr();
    }
    void NewApplication()
    {
        FreeTopForms();
        app.reset();
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        app = std::make_unique<TApplication>(loop, std::move(backend));
        said.clear();
    }
    // A first run that adds a marker node and quits with the save: the saved file to damage.
    std::string SavedConfiguration()
    {
        TMainFiche& main = Start();
        RunCaptured(12);
        (void)TNod::Create(TNodFolder::StaticClass(), "Kept", *main.Root()->FindPath(":vexo.DVCache"));
        QuitBySignal(main);
        EXPECT_TRUE(app->Terminated());
        TWForm::FreeForm(main);
        NewApplication();
        return folder.Read("Param/Dorvan-Tool.QK2");
    }

    std::string said;
};

// ---- a saved configuration that cannot be read

struct TUnreadableCase {
    const char* name;
    // Puts the unreadable thing in the configuration file's place, from a good saved file.
    std::function<void(const TTempFolder&, const std::string& good)> make;
    const char* reason; // part of the message
};

class UnreadableConfigTest : public StartTest, public ::testing::WithParamInterface<TUnreadableCase> { };

TEST_P(UnreadableConfigTest, IsSetAsideSaidAndNeverOverwrittenAndTheProgramRunsOnTheDefaults)
{
    const std::string good = SavedConfiguration();
    ASSERT_GT(good.size(), 100u);
    GetParam().make(folder, good);
    const bool regular = OsFileKind(folder.File("Param/Dorvan-Tool.QK2")) == TFileKind::Regular;
    const std::string placed = regular ? folder.Read("Param/Dorvan-Tool.QK2") : "";

    TMainFiche& main = Start(); // a FIFO in the file's place must not block here
    EXPECT_THAT(said, HasSubstr("Dorvan-Tool: the saved configuration "));
    EXPECT_THAT(said, HasSubstr(GetParam().reason));
    EXPECT_THAT(said, HasSubstr("the program starts with the default tree"));
    EXPECT_EQ(main.Root()->FindPath(":vexo.DVCache.Kept"), nullptr) << "nothing of the bad file stays";
    ASSERT_NE(main.Root()->FindPath(":Net.LAN.HTTP"), nullptr);
    const std::vector<std::string> aside = ParamFiles(folder, "Dorvan-Tool.QK2.damaged-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].size(), std::string("Dorvan-Tool.QK2.damaged-20261213-223000").size()) << aside[0];
    EXPECT_THAT(said, HasSubstr(aside[0]));
    if (regular) {
        EXPECT_EQ(folder.Read("Param/" + aside[0]), placed) << "kept byte for byte";
    } else {
        EXPECT_NE(OsFileKind(folder.File("Param/" + aside[0])), TFileKind::Regular) << "moved, never opened";
    }

    RunCaptured(12);
    QuitBySignal(main);
    EXPECT_TRUE(app->Terminated());
    TWForm::FreeForm(main);
    EXPECT_EQ(OsFileKind(folder.File("Param/Dorvan-Tool.QK2")), TFileKind::Regular) << "a new file";
    EXPECT_NE(folder.Read("Param/Dorvan-Tool.QK2"), placed);
    if (regular) {
        EXPECT_EQ(folder.Read("Param/" + aside[0]), placed) << "the old file is kept beside the new";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableConfigTest,
    ::testing::Values(TUnreadableCase { "Damaged",
                          [](const TTempFolder& f, const std::string& good) {
                              std::string bad = good;
                              bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x5A);
                              f.Write("Param/Dorvan-Tool.QK2", bad);
                          },
                          "damaged, truncated or written with another key" },
        TUnreadableCase { "Truncated",
            [](const TTempFolder& f, const std::string& good) {
                f.Write("Param/Dorvan-Tool.QK2", good.substr(0, good.size() - 7));
            },
            "damaged, truncated or written with another key" },
        TUnreadableCase { "Garbage",
            [](const TTempFolder& f, const std::string&) { f.Write("Param/Dorvan-Tool.QK2", "not a container"); },
            "cannot be read" },
        TUnreadableCase { "OtherKey",
            [](const TTempFolder& f, const std::string& good) {
                f.Write("Param/Dorvan-Tool.QK2", good);
                // The key of the settings changed since the save (another site's settings file).
                f.Write("Param/Dorvan-Tool.INI", "[SYSTEM]\nConfigKey=AnotherSitesKey\n");
            },
            "damaged, truncated or written with another key" },
        TUnreadableCase { "Fifo",
            [](const TTempFolder& f, const std::string&) {
                ::unlink(f.File("Param/Dorvan-Tool.QK2").c_str());
                ASSERT_EQ(::mkfifo(f.File("Param/Dorvan-Tool.QK2").c_str(), 0600), 0);
            },
            "not a regular file" },
        TUnreadableCase { "Folder",
            [](const TTempFolder& f, const std::string&) {
                ::unlink(f.File("Param/Dorvan-Tool.QK2").c_str());
                ASSERT_EQ(::mkdir(f.File("Param/Dorvan-Tool.QK2").c_str(), 0700), 0);
            },
            "cannot be read" }),
    [](const ::testing::TestParamInfo<TUnreadableCase>& info) { return std::string(info.param.name); });

// ---- a save that fails at quit

class SaveFailureTest : public StartTest {
protected:
    void TearDown() override
    {
        if (m_limited) ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    // Files can grow to `bytes` at most: a full disk as a write sees it ("File too large").
    void LimitFileSize(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &m_oldLimit), 0);
        rlimit limit = m_oldLimit;
        limit.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        m_limited = true;
    }
    void Unlimit()
    {
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &m_oldLimit), 0);
        m_limited = false;
    }
    rlimit m_oldLimit {};
    bool m_limited = false;
};

TEST_F(SaveFailureTest, AFullDiskAtQuitSaysWhyKeepsTheProgramRunningAndTheOldFileWhole)
{
    const std::string good = SavedConfiguration();
    TMainFiche& main = Start();
    RunCaptured(12);
    (void)TNod::Create(TNodFolder::StaticClass(), "Change", *main.Root()->FindPath(":vexo.DVCache"));

    ASSERT_GT(good.size(), 2048u);
    LimitFileSize(2048); // below the tree, above what the test itself writes meanwhile (its captured stderr)
    QuitBySignal(main);
    Unlimit();
    EXPECT_FALSE(app->Terminated()) << "quitting would lose the change";
    EXPECT_THAT(said, HasSubstr("Dorvan-Tool: the configuration could not be saved to "));
    EXPECT_THAT(said, HasSubstr("File too large"));
    EXPECT_THAT(said, HasSubstr("keeps running"));
    EXPECT_EQ(folder.Read("Param/Dorvan-Tool.QK2"), good) << "the old file is whole";
    EXPECT_TRUE(ParamFiles(folder, "Dorvan-Tool.QK2.new").empty()) << "no temporary file left";

    // The cause removed, the next quit saves and ends the program.
    QuitBySignal(main);
    EXPECT_TRUE(app->Terminated());
    TWForm::FreeForm(main);
    NewApplication();
    TMainFiche& again = Start();
    EXPECT_NE(again.Root()->FindPath(":vexo.DVCache.Change"), nullptr);
}

TEST_F(SaveFailureTest, AReadOnlyFolderAtQuitKeepsTheProgramRunning)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder; the full-disk case covers the path";
    TMainFiche& main = Start();
    RunCaptured(12);
    ASSERT_EQ(::chmod(folder.File("Param").c_str(), 0500), 0);
    QuitBySignal(main);
    ASSERT_EQ(::chmod(folder.File("Param").c_str(), 0700), 0);
    EXPECT_FALSE(app->Terminated());
    EXPECT_THAT(said, HasSubstr("Permission denied"));
    QuitBySignal(main);
    EXPECT_TRUE(app->Terminated());
    TWForm::FreeForm(main);
}

// ---- Param/ belongs to its owner

TEST_F(StartTest, ParamIsTheOwnersOnlyAlsoWhenAnOlderStartMadeItReadableByOthers)
{
    ASSERT_EQ(::mkdir(folder.File("Param").c_str(), 0755), 0);
    folder.Write("Param/Dorvan-Tool.INI", "[MAIN]\nA=1\n");
    ASSERT_EQ(::chmod(folder.File("Param/Dorvan-Tool.INI").c_str(), 0644), 0);
    TMainFiche& main = Start();
    EXPECT_EQ(ModeOf(folder.File("Param")), 0700u);
    EXPECT_EQ(ModeOf(folder.File("Param/Dorvan-Tool.INI")), 0600u);
    RunCaptured(12);
    QuitBySignal(main);
    TWForm::FreeForm(main);
    EXPECT_EQ(ModeOf(folder.File("Param/Dorvan-Tool.QK2")), 0600u);
    EXPECT_EQ(ModeOf(folder.File("Param/Dorvan-Tool.INI")), 0600u);
}

// ---- the Admin password

TEST_F(StartTest, TheAdminPasswordIsSaidOnceAtTheFirstStartAndKeptInTheSavedTree)
{
    std::string password;
    {
        TMainFiche& main = Start();
        password = SaidPassword(said);
        ASSERT_GE(password.size(), 12u) << said;
        EXPECT_THAT(said, HasSubstr("--reset-admin-password"));
        EXPECT_THAT(said, Not(HasSubstr("[USERS]"))) << "never points to a settings value";
        EXPECT_EQ(UsersFolder()->FindLogin("Admin", password), UsersFolder()->AdminUser());
        RunCaptured(12);
        QuitBySignal(main);
        TWForm::FreeForm(main);
    }
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), Not(HasSubstr(password))) << "not in the settings file";
    NewApplication();
    TMainFiche& main = Start();
    EXPECT_EQ(SaidPassword(said), "") << "said once only: " << said;
    EXPECT_EQ(UsersFolder()->FindLogin("Admin", password), UsersFolder()->AdminUser());

    // Changed on the page, the new password is the one kept; nothing stale is said anywhere.
    UsersFolder()->AdminUser()->SetPassword("Changed-1");
    RunCaptured(12);
    QuitBySignal(main);
    TWForm::FreeForm(main);
    NewApplication();
    (void)Start();
    EXPECT_EQ(SaidPassword(said), "");
    EXPECT_EQ(UsersFolder()->FindLogin("Admin", "Changed-1"), UsersFolder()->AdminUser());
    EXPECT_EQ(UsersFolder()->FindLogin("Admin", password), nullptr);
}

// The first start saves its tree before it says the password: a program that never quits (killed, a power
// cut) leaves the saved file that holds the password said, and the next start says none.
TEST_F(StartTest, TheFirstPasswordIsSavedBeforeItIsSaid)
{
    std::string password;
    std::string atKill;
    {
        (void)Start();
        password = SaidPassword(said);
        ASSERT_GE(password.size(), 12u) << said;
        EXPECT_THAT(said, HasSubstr("it is saved with the configuration;"));
        ASSERT_EQ(OsFileKind(folder.File("Param/Dorvan-Tool.QK2")), TFileKind::Regular) << "saved at once";
        EXPECT_EQ(ModeOf(folder.File("Param/Dorvan-Tool.QK2")), 0600u);
        atKill = folder.Read("Param/Dorvan-Tool.QK2");
        EXPECT_THAT(atKill, Not(HasSubstr(password))) << "enciphered";
        RunCaptured(12);
    }
    // A kill: no quit, no save; the next start finds the file as the first start left it.
    FreeTopForms();
    folder.Write("Param/Dorvan-Tool.QK2", atKill);
    NewApplication();
    (void)Start();
    EXPECT_EQ(SaidPassword(said), "") << said;
    EXPECT_EQ(UsersFolder()->FindLogin("Admin", password), UsersFolder()->AdminUser());
}

// A first start whose save fails still says the password (nobody could log in otherwise), with the reason.
TEST_F(SaveFailureTest, AFirstStartThatCannotSaveSaysThePasswordAndWhy)
{
    LimitFileSize(2048); // below the tree, above the settings file and what the test writes meanwhile
    TMainFiche& main = Start();
    Unlimit();
    const std::string password = SaidPassword(said);
    ASSERT_GE(password.size(), 12u) << said;
    EXPECT_THAT(said, HasSubstr("it could not be saved to "));
    EXPECT_THAT(said, HasSubstr("it is saved with the configuration when the program quits"));
    EXPECT_EQ(UsersFolder()->FindLogin("Admin", password), UsersFolder()->AdminUser());
    RunCaptured(12);
    QuitBySignal(main);
    EXPECT_TRUE(app->Terminated());
    TWForm::FreeForm(main);
    NewApplication();
    (void)Start();
    EXPECT_EQ(SaidPassword(said), "") << said;
    EXPECT_EQ(UsersFolder()->FindLogin("Admin", password), UsersFolder()->AdminUser());
}

TEST_F(StartTest, AnOldSettingsPasswordMovesIntoTheTreeAndTheKeyGoesWithTheFirstSave)
{
    folder.Write("Param/Dorvan-Tool.INI", "[USERS]\nAdmin=OldSecret9\n");
    {
        TMainFiche& main = Start();
        EXPECT_EQ(SaidPassword(said), "") << "the operator knows this one";
        EXPECT_EQ(UsersFolder()->FindLogin("Admin", "OldSecret9"), UsersFolder()->AdminUser());
        RunCaptured(12);
        QuitBySignal(main);
        TWForm::FreeForm(main);
    }
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), Not(HasSubstr("OldSecret9")));
    NewApplication();
    (void)Start();
    EXPECT_EQ(UsersFolder()->FindLogin("Admin", "OldSecret9"), UsersFolder()->AdminUser());
}

TEST_F(StartTest, ResetGivesTheSavedAdminANewPasswordAndARefusedToolMovesNothing)
{
    {
        TMainFiche& main = Start();
        RunCaptured(12);
        QuitBySignal(main);
        TWForm::FreeForm(main);
    }
    NewApplication();
    KernelInit();
    TNodClassRegistry registry;
    RegisterProgramClasses(registry);
    {
        std::unique_ptr<THard_Win> hard = THard::Create<THard_Win>();
        TNodRootOwner root = CreateExploreRoot(registry, TExploreMode::Tool);
        ASSERT_NE(root, nullptr);
        const std::string password = ResetAdminPassword(*root);
        ASSERT_GE(password.size(), 12u);
        ASSERT_TRUE(SaveRootConfig(root.get()));
        root.reset();
        root = CreateExploreRoot(registry, TExploreMode::Tool);
        EXPECT_EQ(UsersFolder()->FindLogin("Admin", password), UsersFolder()->AdminUser());
        root.reset();

        folder.Write("Param/Dorvan-Tool.QK2", "damaged");
        EXPECT_EQ(CreateExploreRoot(registry, TExploreMode::Tool), nullptr);
        EXPECT_FALSE(UnreadableConfigReason().empty());
        EXPECT_EQ(folder.Read("Param/Dorvan-Tool.QK2"), "damaged") << "a tool moves nothing";
        EXPECT_TRUE(ParamFiles(folder, "Dorvan-Tool.QK2.damaged-").empty());
    }
}

// ---- what a second start finds

// The top menus made by the tree's folders as they start (1 by the zones, 2 by the attributes and sets,
// 3 and 5 by the system node): all four again after a quit and a start on the saved tree.
TEST_F(StartTest, TheMenusComeBackWithTheSavedTree)
{
    auto menus = [] {
        std::vector<int> shown;
        for (int number = 1; number <= kGUIMenuCount; ++number)
            if (GUIMenuFolder() != nullptr && GUIMenuFolder()->Menu(number) != nullptr) shown.push_back(number);
        return shown;
    };
    for (int start = 1; start <= 3; ++start) {
        TMainFiche& main = Start();
        RunCaptured(12);
        EXPECT_EQ(menus(), (std::vector<int> { 1, 2, 3, 5 })) << "start " << start;
        QuitBySignal(main);
        TWForm::FreeForm(main);
        NewApplication();
    }
}

// A new tree's clock takes the machine's zone; a saved tree keeps its own under another zone. The save
// button says the status of the first start's own save (never an "Error Media" of the missing file), and of
// the load once there was one.
TEST_F(StartTest, ANewTreeTakesTheMachinesZoneAndASavedOneKeepsItsOwn)
{
    const char* before = std::getenv("TZ");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("TZ", "America/New_York", 1);
    {
        TMainFiche& main = Start();
        RunCaptured(12);
        EXPECT_EQ(TimeZone(), -5);
        EXPECT_TRUE(SummerHour());
        EXPECT_EQ(SaveButtonCaption(), "Save (Ok)");
        QuitBySignal(main);
        TWForm::FreeForm(main);
    }
    NewApplication();
    ::setenv("TZ", "Asia/Tokyo", 1);
    (void)Start();
    RunCaptured(12);
    EXPECT_EQ(TimeZone(), -5);
    EXPECT_TRUE(SummerHour());
    EXPECT_EQ(SaveButtonCaption(), "Save (Ok)");
    if (before != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// ---- the tele-reading agent of the base tree

// The telegestion folder always holds one tele-reading agent, on and reading by QOP at every start: made
// at the first start, never a second one over a saved tree that holds one under any name, and a saved agent
// of another kind that bears the name the new one would take is kept as it was.
TEST_F(StartTest, TheTeleReadingAgentIsMadeOnceAndOnWithQopAtEveryStart)
{
    struct TStart {
        const char* name;
        const char* agentPath; // where the one reading agent is after the start
        std::function<void(TNod& folder)> beforeQuit;
        const char* mailPath; // a mail agent the saved tree holds, nullptr when none
    };
    const TStart starts[] = {
        { "first start", ":vexo.Telegestion.T001",
            [](TNod& folder) {
                // Saved off and on another protocol, beside an agent of another kind.
                auto* agent = folder.ChildByName("T001")->As<TNodAgentTeleReleve>();
                (void)agent->SetBool(false);
                (void)agent->SetPropLong(TAgentProp::ReleveProtocol, 2);
                ASSERT_NE(folder.CreateChild(TNodAgentTeleAlarmMail::StaticClass(), "T002", true), nullptr);
            },
            nullptr },
        { "saved off with TRSII", ":vexo.Telegestion.T001",
            [](TNod& folder) {
                // The reading agent goes, and the mail agent takes the name a new one would take.
                folder.FreeChild(*folder.ChildByName("T001"));
                folder.ChildByName("T002")->SetName("T001");
            },
            ":vexo.Telegestion.T002" },
        { "saved without a reading agent", ":vexo.Telegestion.T002",
            [](TNod& folder) { folder.ChildByName("T002")->SetName("T007"); }, ":vexo.Telegestion.T001" },
        { "saved with one under another name", ":vexo.Telegestion.T007", nullptr, ":vexo.Telegestion.T001" },
    };
    for (const TStart& start : starts) {
        SCOPED_TRACE(start.name);
        TMainFiche& main = Start();
        RunCaptured(12);
        TNod* folder = main.Root()->FindPath(":vexo.Telegestion");
        ASSERT_NE(folder, nullptr);
        int readers = 0;
        for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling())
            if (child->As<TNodAgentTeleReleve>() != nullptr) ++readers;
        EXPECT_EQ(readers, 1);
        TNod* found = main.Root()->FindPath(start.agentPath);
        auto* agent = found != nullptr ? found->As<TNodAgentTeleReleve>() : nullptr;
        ASSERT_NE(agent, nullptr) << start.agentPath;
        EXPECT_EQ(TeleReadingAgent(*main.Root()), agent);
        EXPECT_TRUE(agent->IsOn());
        EXPECT_EQ(agent->Protocol(), 3);
        EXPECT_EQ(agent->State(), TNodState::Running);
        if (start.mailPath != nullptr) {
            TNod* mail = main.Root()->FindPath(start.mailPath);
            EXPECT_TRUE(mail != nullptr && mail->As<TNodAgentTeleAlarmMail>() != nullptr) << "the saved agent is kept";
        }
        if (start.beforeQuit) start.beforeQuit(*folder);
        QuitBySignal(main);
        ASSERT_TRUE(app->Terminated());
        TWForm::FreeForm(main);
        NewApplication();
    }
}

// The rebuild of a running tree's process folder gives its new telegestion folder a running reading agent.
TEST_F(StartTest, ARebuiltProcessFolderGetsItsTeleReadingAgentAtOnce)
{
    TMainFiche& main = Start();
    RunCaptured(12);
    ASSERT_NE(TeleReadingAgent(*main.Root()), nullptr);
    BuildProcessFolder(*main.Root());
    RunCaptured(12);
    TNodAgentTeleReleve* agent = TeleReadingAgent(*main.Root());
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetRootPath(), ":vexo.Telegestion.T001");
    EXPECT_EQ(agent->State(), TNodState::Running);
}

// ---- the configuration node and the web server message

TEST_F(StartTest, ASwitchedOffWebServerIsSaidWithTheSettingsLineThatSwitchesItOnAgain)
{
    {
        TMainFiche& main = Start();
        RunCaptured(12);
        ASSERT_TRUE(main.Root()->FindPath(":Net.LAN.HTTP")->SetBool(false));
        QuitBySignal(main);
        TWForm::FreeForm(main);
    }
    NewApplication();
    {
        TMainFiche& main = Start();
        RunCaptured(100);
        EXPECT_FALSE(main.Root()->FindPath(":Net.LAN.HTTP")->GetBool());
        EXPECT_THAT(said, HasSubstr("Dorvan-Tool: no web server listens: :Net.LAN.HTTP is switched off"));
        EXPECT_THAT(said, HasSubstr("  [USER]\n  :Net.LAN.HTTP=1\n"));
        EXPECT_THAT(said, Not(HasSubstr("answers on")));
        TWForm::FreeForm(main);
    }

    // The settings line, applied by the configuration node at the first tick.
    folder.Write("Param/Dorvan-Tool.INI", folder.Read("Param/Dorvan-Tool.INI") + "\n[USER]\n:Net.LAN.HTTP=1\n");
    NewApplication();
    TMainFiche& main = Start();
    EXPECT_FALSE(main.Root()->FindPath(":Net.LAN.HTTP")->GetBool()) << "before the first tick";
    RunCaptured(100);
    EXPECT_TRUE(main.Root()->FindPath(":Net.LAN.HTTP")->GetBool());
    EXPECT_THAT(said, Not(HasSubstr("is switched off")));
}

TEST_F(StartTest, TheConfigurationNodeAppliesTheStationIdentityAndSkipsUnknownPaths)
{
    folder.Write("Param/Dorvan-Tool.INI",
        "[SYSTEM]\nIDENTITY=Station 12\nIP_ADD=_HS_\n[USER]\n:No.Such.Node=1\n:vexo.DVCache=\n");
    TMainFiche& main = Start();
    ASSERT_NE(ConfigNode(), nullptr);
    EXPECT_EQ(main.Root()->FindPath(":System.Config"), ConfigNode());
    RunCaptured(100);
    EXPECT_EQ(KernelIdentityText(), "Station 12");
    EXPECT_EQ(ConfigNode()->Apply(), 1) << "the line of a missing node is skipped";
}

// A trap site that restarts with the program does not take the journal's old events again: the events its
// resource raised before the quit are read back with the journal, and only a new one is taken.
TEST_F(StartTest, ATrapSiteTakesNoOldEventAfterARestart)
{
    {
        TMainFiche& main = Start();
        TNod* cache = main.Root()->FindPath(":vexo.DVCache");
        ASSERT_NE(cache, nullptr);
        TNod* sw = TNod::Create(TNodVarBoolean::StaticClass(), "Sw", *cache);
        sw->Command(TNodCommand::Start);
        TNodFolderRessource* folder = ResourceFolder();
        ASSERT_NE(folder, nullptr);
        TNodRess* pump = folder->CreateResourceNamed(TNodRessDigital::StaticClass(), nullptr, "Pump");
        ASSERT_NE(pump, nullptr);
        ASSERT_TRUE(pump->ChildById(TRessDigitalProp::InLink)->ChildById(kLinkId)->SetValueText(sw->GetRootPath()));
        ASSERT_TRUE(pump->SetPropSmall(TRessProp::Jrnl, 3));
        auto* traps = folder->CreateResourceNamed(TNodRessIESiteTrapSnmp::StaticClass(), nullptr, "Traps")
                          ->As<TNodRessIESiteTrapSnmp>();
        ASSERT_NE(traps, nullptr);
        ASSERT_TRUE(traps->SetPropText(TSnmpTrapProp::AddNode, pump->GetRootPath()));
        RunCaptured(3500);
        ASSERT_TRUE(sw->SetBool(true));
        RunCaptured(300);
        ASSERT_EQ(traps->CountIndex(), 1) << "the appearance is taken";
        QuitBySignal(main);
        TWForm::FreeForm(main);
    }
    NewApplication();
    TMainFiche& main = Start();
    RunCaptured(3500);
    auto* traps = main.Root()->FindPath(":vexo.RESS.Traps")->As<TNodRessIESiteTrapSnmp>();
    TNod* pump = main.Root()->FindPath(":vexo.RESS.Pump");
    ASSERT_TRUE(traps != nullptr && pump != nullptr);
    bool held = false;
    for (TJrnlEvent* event = Journal()->OldestEvent(); event != nullptr; event = event->Newer())
        held = held || event->Source() == pump;
    ASSERT_TRUE(held) << "the journal read its events back";
    EXPECT_EQ(traps->CountIndex(), 0);
    EXPECT_FALSE(traps->TrapPending()) << "no old event is taken again";
    ASSERT_TRUE(main.Root()->FindPath(":vexo.DVCache.Sw")->SetBool(false));
    RunCaptured(300);
    EXPECT_EQ(traps->CountIndex(), 1) << "a new event is";
}

} // namespace
