/*
 * Takes the main window through its life on a headless backend and a clock that the tests move
 * forward: first start, ticks, exceptions, quitting, reloading and kernel restart. Creating the
 * form already makes and starts the node tree, while the window itself is built later by a timer
 * event, so many tests run the loop for a few milliseconds first. Dialog answers are queued before
 * the action that asks, in the order of the questions. A probe node counts scheduler passes and
 * can run test code inside one. The last tests use a minimal back form to check the start delay,
 * and rebuild one folder of a running tree.
 */
#include "shell/Main_Fiche.h"

#include "ShellFixtures.h"
#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "shell/Main_Explore.h"
#include "tcpip/Net_Hard.h"
#include "tcpip/Net_TCP.h"
#include "web/Srv_User.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A node that runs a test's action in its tick.
class TTickProbe : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTickProbe", &TNodFolder::StaticClass(), ClassInfoDefault(0, 2),
            &MakeNod<TTickProbe> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // The count goes up before the action runs, so an action that reads ticks sees its own pass
    // already included.
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Tick) {
            ++ticks;
            // The action may replace itself: it runs on a copy.
            if (action) {
                // An action that sets the member to nullptr would otherwise destroy the lambda,
                // with its captures, while it is still running.
                const std::function<void()> run = action;
                run();
            }
        }
    }
    std::function<void()> action;
    int ticks = 0;
};

// Looks at the direct children of the users folder only, and asks for the identity only on user
// nodes. The folder must exist, so call this after a start.
int UsersWithIdentity(const std::string& identity)
{
    int count = 0;
    for (TNod* node = UsersFolder()->FirstChild(); node != nullptr; node = node->NextSibling())
        if (node->IsOfClass(TNodUser::StaticClass()) && node->GetPropText(TUserProp::Identity) == identity) ++count;
    return count;
}

class MainFicheTest : public ShellTest {
protected:
    TMainFiche& Start() { return app->CreateForm<TMainFiche>(); }

    // Ends the program as the operator would (quit, save) and frees the window.
    void QuitWithSave(TMainFiche& main)
    {
        // The first Yes answers the quit question and the second the save question.
        headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
        headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
        (void)main.Close();
        // Close only begins a quit with save; the save and the end of the program happen while the
        // loop runs, so its result is ignored and the outcome is checked afterwards.
        Run(50);
        // A failed ASSERT returns from this helper only: the window is then not freed and the
        // calling test goes on.
        ASSERT_TRUE(app->Terminated());
        TWForm::FreeForm(main);
    }

    // A fresh application, as a new run of the program in the same folder.
    void NewApplication()
    {
        FreeTopForms();
        // Without this reset, the assignment below would construct the new application while the
        // old one still existed.
        app.reset();
        auto backend = std::make_unique<THeadlessBackend>();
        // The raw pointer is taken before the move, because backend is empty afterwards. The
        // fixture needs it to queue answers and to read the boxes of the new application.
        headless = backend.get();
        headless->SetTerminal([this](std::string_view text) { terminal += text; });
        app = std::make_unique<TApplication>(loop, std::move(backend));
    }

    TTickProbe& AddProbe(TMainFiche& main)
    {
        auto* probe = static_cast<TTickProbe*>(TNod::Create(TTickProbe::StaticClass(), "Probe", *main.Root()));
        probe->SetTemporary();
        // The tree was started before the probe existed, so the probe gets its own Start command
        // and then its own tick.
        probe->Command(TNodCommand::Start);
        probe->TickEnable(true);
        return *probe;
    }
};

TEST_F(MainFicheTest, FirstStartMakesTheSettingsFileAndTheBaseTreeBeforeTheLoopRuns)
{
    TMainFiche& main = Start();
    // The loop has not run yet, so all the state checked in this test comes from creating the
    // form.
    EXPECT_TRUE(folder.Exists("Param/Dorvan-Tool.INI"));
    EXPECT_FALSE(folder.Exists("Param/Dorvan-Tool.QK2"));
    ASSERT_NE(main.Root(), nullptr);
    EXPECT_EQ(main.Node(), main.Root());
    EXPECT_TRUE(main.KernelIsRunning());
    EXPECT_TRUE(main.TreeStarted());
    EXPECT_TRUE(KernelRunning());
    EXPECT_EQ(main.Caption(), "Dorvan-Tool v4.3.0 (03/08/2011)");
    EXPECT_EQ(app->Title(), "Dorvan-Tool");
    EXPECT_EQ(app->HintHidePause(), 25000);
    EXPECT_FALSE(main.Built());
    // The short interval holds until the window is built; then the timer goes to 10.
    EXPECT_EQ(main.TickTimer()->Interval(), 2);

    // An id of -2 or an attrib of 0 means that the value is not checked. For ":Net.LAN.QOPEx" only
    // the node's presence and its running state count, while ":Net" must also have id 1 and attrib
    // 135.
    struct TExpected {
        const char* path;
        std::int32_t id;
        std::uint8_t attrib;
    };
    const TExpected nodes[] = {
        { ":Net", 1, 135 },
        { ":Net.TCPIP", 2, 183 },
        { ":Net.LAN", 3, 183 },
        { ":Net.LAN.QOPEx", -2, 0 },
        { ":Net.LAN.HTTP", -2, 0 },
        { ":System", 2, 183 },
        { ":System.User", 17, 135 },
        { ":System.Session", 19, 135 },
        { ":WEB", 3, 135 },
        { ":WEB.ActiveX.Param", -2, 0 },
        { ":vexo", 4, 135 },
        { ":vexo.DVCache", -2, 0 },
    };
    for (const TExpected& expected : nodes) {
        TNod* node = main.Root()->FindPath(expected.path);
        // The test stops here if the path is missing, since the checks below use the node.
        ASSERT_NE(node, nullptr) << expected.path;
        if (expected.id != -2) {
            EXPECT_EQ(node->ID(), expected.id) << expected.path;
        }
        if (expected.attrib != 0) {
            EXPECT_EQ(node->GetAttrib(), expected.attrib) << expected.path;
        }
        EXPECT_EQ(node->State(), TNodState::Running) << expected.path;
    }
    auto* qopex = main.Root()->FindPath(":Net.LAN.QOPEx")->As<TNodConnexionTCP>();
    ASSERT_NE(qopex, nullptr);
    EXPECT_EQ(qopex->DestPort(), 81);
    EXPECT_EQ(qopex->HotePort(), 0);
    EXPECT_EQ(qopex->GetPropLong(TCnxProp::Protocol), 4);
    EXPECT_EQ(qopex->GetPropLong(TCnxProp::Kind), 1);
    EXPECT_TRUE(main.Root()->FindPath(":Net.LAN")->GetPropBool(6)) << "the network monitor is on";
    EXPECT_EQ(WebServerPort(*main.Root()), 80);
    ASSERT_NE(UsersFolder(), nullptr);
    EXPECT_EQ(UsersWithIdentity("User"), 1) << "the default user";
}

TEST_F(MainFicheTest, TheBaseTreeHasTheRealHardwareEthernetAndComNodes)
{
    TMainFiche& main = Start();
    TNod* net = main.Root()->FindPath(":Net");
    ASSERT_NE(net, nullptr);
    auto* hard = net->As<TNodHard_Win>();
    ASSERT_NE(hard, nullptr);
    // The expected name is fixed, so this check holds only where the platform layer reports Linux.
    EXPECT_EQ(hard->GetPlatformName(), "PC Linux");
    EXPECT_TRUE(main.Root()->FindPath(":Net.LAN")->IsOfClass(TNodNetTCPEthernet::StaticClass()));
    auto* com = main.Root()->FindPath(":Net.COM")->As<TNodNetCom>();
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->ID(), 1);
    EXPECT_EQ(com->GetAttrib(), 183);
    EXPECT_EQ(com->GetPropText(TNodNetCom::kPropFormat), "COM1|19200 Bauds|None|8 Data Bits|1 Stop Bit");
    EXPECT_FALSE(com->IsOn()) << "a COM port is opened only when the user switches its network on";
    EXPECT_TRUE(com->GetPropBool(6)) << "the network monitor is on";
    auto* cnx = com->FirstChildOfClass(TNodConnexionCOM::StaticClass())->As<TNodConnexionCOM>();
    ASSERT_NE(cnx, nullptr);
    EXPECT_FALSE(cnx->AutoStart());
    EXPECT_EQ(cnx->GetPropLong(TCnxProp::Protocol), 4);
    EXPECT_EQ(cnx->GetPropLong(TCnxProp::Kind), 1);
}

TEST_F(MainFicheTest, TheFirstTimerEventBuildsTheWindowAndSwitchesToTheTenMillisecondTick)
{
    TMainFiche& main = Start();
    // Two milliseconds match the first timer interval, so exactly the building event is due and no
    // 10 ms tick has come yet.
    Run(2);
    EXPECT_TRUE(main.Built());
    EXPECT_TRUE(main.Visible());
    EXPECT_EQ(main.TickTimer()->Interval(), 10);
    EXPECT_TRUE(main.SkipFirstPass());

    TTickProbe& probe = AddProbe(main);
    Run(10);
    EXPECT_FALSE(main.SkipFirstPass()) << "the first tick gives the forms no refresh";
    // The probe may already have ticked in the run above, so the count is taken as a difference:
    // 100 ms at one tick every 10 ms gives 10.
    const int before = probe.ticks;
    Run(100);
    EXPECT_EQ(probe.ticks - before, 10) << "one scheduler pass every 10 ms";
}

TEST_F(MainFicheTest, ATimerEventDuringATickReturnsAtOnce)
{
    TMainFiche& main = Start();
    // The 12 ms are 2 ms for the event that builds the window and 10 ms for the first tick, so the
    // probe joins a tree that is already ticking.
    Run(12);
    TTickProbe& probe = AddProbe(main);
    // A start value of -1 tells an action that never ran from one that saw no nested tick.
    int nestedTicks = -1;
    probe.action = [&] {
        // Cleared first so that the action runs in one tick only; the later Run(10) must be an
        // ordinary pass.
        probe.action = nullptr;
        const int before = probe.ticks;
        // A modal box inside a tick lets further timer events arrive.
        for (int i = 0; i < 5; ++i) {
            // Five steps of 10 ms make a timer event due in each round. Without the tick guard
            // each of them could start another scheduler pass inside this one.
            TPlatformClock::Advance(10);
            app->ProcessMessages();
        }
        // The current pass was counted before the action began, so only passes nested inside it
        // would make this more than 0.
        nestedTicks = probe.ticks - before;
        EXPECT_TRUE(main.InTick());
    };
    Run(10);
    EXPECT_EQ(nestedTicks, 0);
    EXPECT_FALSE(main.InTick());
    const int before = probe.ticks;
    Run(10);
    // Exactly one more pass shows that the guard was released and that the events refused earlier
    // are not made up for.
    EXPECT_EQ(probe.ticks, before + 1) << "the tick runs again afterwards";
}

TEST_F(MainFicheTest, AnExceptionInATickShowsTheFatalErrorBoxNamingTheNodeAndTheProgramGoesOn)
{
    (void)IntlSetLanguage(kLanguageEnglish);
    TMainFiche& main = Start();
    Run(12);
    TTickProbe& probe = AddProbe(main);
    probe.action = [&] {
        // Cleared before the throw, or each following tick would throw again and show another box.
        probe.action = nullptr;
        throw std::runtime_error("boom");
    };
    Run(10);
    const std::vector<std::string> boxes = BoxTexts();
    // No answer was queued, so the box takes its default, No, and the program stays alive.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
        "Fatal Error\r\nObject:" + probe.GetRootPath() + "\r\nboom\r\nWould you like to quit ? Dorvan-Tool ?");
    // The terminal gets the same text with plain line feeds where the box has carriage return and
    // line feed.
    EXPECT_THAT(terminal, HasSubstr("Fatal Error\nObject:"));
    EXPECT_FALSE(app->Terminated()) << "the default answer is No";
    EXPECT_FALSE(main.InTick());
    EXPECT_FALSE(main.inExceptionBox);
    const int before = probe.ticks;
    Run(10);
    (void)IntlSetLanguage(kLanguageFrench);
    EXPECT_EQ(probe.ticks, before + 1) << "the scheduler runs again after a tick that threw";
}

TEST_F(MainFicheTest, AnExceptionOutsideAnyNodeNamesNoObjectAndYesEndsTheProgram)
{
    (void)IntlSetLanguage(kLanguageEnglish);
    (void)Start();
    Run(12);
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    // The posted call runs from the loop and not from a node's tick, so there is no node to name
    // and the box shows "?" as the object.
    loop.Post([] { throw std::runtime_error("stray"); });
    loop.RunOnce(0);
    ASSERT_GE(headless->Shown().size(), 2u);
    // The order of the boxes matters: the program's own fatal error box comes first and takes the
    // queued Yes, then the plain box with only the exception's message.
    EXPECT_THAT(headless->Shown()[0].text, HasSubstr("\r\nObject:?\r\nstray\r\n"));
    EXPECT_EQ(headless->Shown()[1].text, "stray") << "the standard error box";
    EXPECT_TRUE(app->Terminated());
    (void)IntlSetLanguage(kLanguageFrench);
}

TEST_F(MainFicheTest, QuitAnsweredNoDoesNothing)
{
    TMainFiche& main = Start();
    Run(12);
    EXPECT_FALSE(main.Close());
    // With no answer queued the quit question falls to No, and the single box shows that the save
    // question is not reached.
    EXPECT_THAT(BoxTexts(), ElementsAre("Voulez-vous vraiment quitter Dorvan-Tool ?"));
    // Gives a close that was wrongly left pending the time to show itself.
    Run(50);
    EXPECT_FALSE(app->Terminated());
    EXPECT_TRUE(main.Visible());
}

TEST_F(MainFicheTest, QuitWithoutSaveClosesAtOnceAndWritesOnlyTheWindowPosition)
{
    TMainFiche& main = Start();
    Run(12);
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    // With no save to wait for, Close succeeds at once; the quit with save returns false first and
    // ends later from the loop.
    EXPECT_TRUE(main.Close());
    EXPECT_TRUE(app->Terminated());
    // The window must be gone before the checks below, which expect the platform layer to be freed
    // and the registry of active forms to be empty.
    TWForm::FreeForm(main);
    EXPECT_FALSE(folder.Exists("Param/Dorvan-Tool.QK2"));
    const std::string settings = folder.Read("Param/Dorvan-Tool.INI");
    EXPECT_THAT(settings, HasSubstr("[WINDOW_POS]\nMain=0|0|0|0|0\n"));
    EXPECT_THAT(settings, HasSubstr("[QUITTER]\nPSW=\n"));
    EXPECT_EQ(HardPlatform(), nullptr) << "the platform layer is freed with the window";
    EXPECT_TRUE(TWActiveForm::ActiveRegistry().empty());
}

TEST_F(MainFicheTest, QuitWithSaveClosesTheChildFormsThenSavesThenEndsWithoutAnotherQuestion)
{
    TMainFiche& main = Start();
    Run(12);
    // An open child gives the quit something to close before it saves.
    TWActiveForm& child = CreateActiveForm<TWActiveForm>(&main.PanelMain, &main, TFormBuild::Now);
    (void)child;
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    EXPECT_FALSE(main.Close()) << "the close waits for the save";
    // Close has only noted the request: the file is not there yet, and the loop run below closes
    // the child, saves and ends the program.
    EXPECT_TRUE(main.savePending);
    EXPECT_FALSE(folder.Exists("Param/Dorvan-Tool.QK2"));
    Run(30);
    EXPECT_EQ(main.FirstChildForm(), nullptr);
    EXPECT_TRUE(folder.Exists("Param/Dorvan-Tool.QK2"));
    EXPECT_TRUE(app->Terminated());
    // Two boxes are the quit and save questions. A third would mean that the close made after the
    // save had asked again.
    EXPECT_EQ(BoxTexts().size(), 2u) << ::testing::PrintToString(BoxTexts());
}

TEST_F(MainFicheTest, ASignalIsAConfirmedQuitWithSave)
{
    TMainFiche& main = Start();
    Run(12);
    main.QuitFromSignal(15);
    // The second signal comes before the loop has handled the first, and must neither ask anything
    // nor disturb the quit under way.
    main.QuitFromSignal(15);
    Run(30);
    EXPECT_TRUE(app->Terminated());
    EXPECT_TRUE(BoxTexts().empty()) << "nobody is asked";
    EXPECT_TRUE(folder.Exists("Param/Dorvan-Tool.QK2"));
    TWForm::FreeForm(main);
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), HasSubstr("[QUITTER]\nPSW=\n"));
}

TEST_F(MainFicheTest, TheNextStartLoadsTheSavedTreeAndImposesTheMonitors)
{
    {
        TMainFiche& main = Start();
        Run(12);
        TNod* cache = main.Root()->FindPath(":vexo.DVCache");
        ASSERT_NE(TNod::Create(TNodFolder::StaticClass(), "Kept", *cache), nullptr);
        // The monitor is saved as off, so finding it on after the next start shows that the start
        // sets it again over the loaded value.
        ASSERT_TRUE(main.Root()->FindPath(":Net.LAN")->SetPropBool(6, false));
        QuitWithSave(main);
    }
    NewApplication();
    TMainFiche& main = Start();
    EXPECT_NE(main.Root()->FindPath(":vexo.DVCache.Kept"), nullptr) << "the saved tree is loaded";
    EXPECT_TRUE(main.Root()->FindPath(":Net.LAN")->GetPropBool(6)) << "the monitor is on again";
    // The first run made one default user and saved it with the tree; a start that added it
    // without looking would give 2.
    EXPECT_EQ(UsersWithIdentity("User"), 1) << "no second default user";
}

TEST_F(MainFicheTest, AKernelRestartMakesTheTreeAgainFromTheSavedFileAndKeepsRunning)
{
    TMainFiche& main = Start();
    Run(12);
    TNod* cache = main.Root()->FindPath(":vexo.DVCache");
    ASSERT_NE(TNod::Create(TNodFolder::StaticClass(), "Saved", *cache), nullptr);
    ASSERT_TRUE(SaveRootConfig(main.Root()));
    // Added after the save, so this node is in the old tree but not in the file. After the restart
    // it must be gone while "Saved" is back.
    ASSERT_NE(TNod::Create(TNodFolder::StaticClass(), "Unsaved", *cache), nullptr);
    TWActiveForm& child = CreateActiveForm<TWActiveForm>(&main.PanelMain, &main, TFormBuild::Now);
    (void)child;

    HardPlatform()->Restart();
    // The restart takes two steps: the first 10 ms stop the kernel and leave the request set, the
    // next 10 ms make the tree again and start it.
    Run(10);
    EXPECT_TRUE(main.RestartRequested());
    EXPECT_FALSE(main.KernelIsRunning());
    EXPECT_FALSE(main.InTick()) << "a kernel stop never leaves the tick guard set";
    Run(10);
    // Creating the form was the first start and the restart is the second.
    EXPECT_EQ(main.KernelStarts(), 2);
    EXPECT_TRUE(main.KernelIsRunning());
    EXPECT_EQ(main.Node(), main.Root());
    // Nodes are looked up again from the new root, because the cache pointer taken above belongs
    // to the tree before the restart.
    EXPECT_NE(main.Root()->FindPath(":vexo.DVCache.Saved"), nullptr);
    EXPECT_EQ(main.Root()->FindPath(":vexo.DVCache.Unsaved"), nullptr);
    Run(30);
    EXPECT_EQ(main.FirstChildForm(), nullptr) << "the child forms were closed";
    EXPECT_FALSE(app->Terminated()) << "the program keeps running";
    // A restart closes the child forms as a quit does, but must not leave a save pending, ask a
    // question or end the program.
    EXPECT_FALSE(main.savePending);
    EXPECT_TRUE(BoxTexts().empty());

    // And it still quits with save as usual.
    QuitWithSave(main);
}

} // namespace

namespace {

// A back form of another window: it keeps the start delay, and may hold its tree back.
class TPlainBackForm : public TWActiveBackForm {
public:
    explicit TPlainBackForm(TComponent* owner)
        : TWActiveBackForm(owner, nullptr, nullptr)
    {
        // Called from the constructor's body, where the delayed member is already false and
        // IsStartDelayed reaches this class's version. A start made from the base constructor
        // would not call this override.
        StartBackForm();
    }
    bool IsStartDelayed() override { return delayed; }
    bool delayed = false;
};

TEST_F(MainFicheTest, AnotherBackFormWaitsASecondBeforeItsFirstBuild)
{
    TPlainBackForm& form = app->CreateForm<TPlainBackForm>();
    Run(900);
    EXPECT_FALSE(form.Built());
    // The timer keeps its short interval while the form waits, so the end of the delay is noticed
    // soon after the second is over.
    EXPECT_EQ(form.TickTimer()->Interval(), 2);
    // Brings the total to 1100 ms, past the one second delay.
    Run(200);
    EXPECT_TRUE(form.Built());
}

TEST_F(MainFicheTest, ADelayedStartIsTriedAgainAtEveryTick)
{
    TPlainBackForm& form = app->CreateForm<TPlainBackForm>();
    EXPECT_TRUE(form.TreeStarted()) << "no delay at construction";
    form.delayed = true;
    // The hold is set before the stop, so the tree made by StartKernel below meets it at its first
    // attempt to start.
    form.Root()->Command(TNodCommand::Stop);
    form.SetRestartRequest(true);
    EXPECT_FALSE(form.TreeStarted());
    form.StartKernel();
    EXPECT_FALSE(form.TreeStarted()) << "the new tree waits";
    // This is longer than the one second build delay, so from here on only IsStartDelayed can be
    // holding the tree back.
    Run(1100);
    EXPECT_FALSE(form.TreeStarted());
    form.delayed = false;
    // Nothing calls StartKernel again: once the hold is lifted, the form's own timer starts the
    // waiting tree.
    Run(20);
    EXPECT_TRUE(form.TreeStarted());
    EXPECT_EQ(form.Root()->FindPath(":vexo")->State(), TNodState::Running);
}

TEST_F(MainFicheTest, RebuildingTheProcessFolderOfARunningTreeReplacesAndStartsIt)
{
    TMainFiche& main = Start();
    TNod* old = main.Root()->FindPath(":vexo");
    // Marks the old folder, so that a rebuild which kept it could be told from one that replaced
    // it.
    ASSERT_NE(TNod::Create(TNodFolder::StaticClass(), "Extra", *old), nullptr);
    BuildProcessFolder(*main.Root());
    // Looked up again by path, since the old pointer refers to the folder that was replaced.
    TNod* rebuilt = main.Root()->FindPath(":vexo");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->ChildByName("Extra"), nullptr) << "a new folder";
    EXPECT_EQ(rebuilt->ID(), 4);
    // The loop has not run since the rebuild, so the call itself must have started the new folder.
    EXPECT_EQ(rebuilt->State(), TNodState::Running);
    EXPECT_NE(rebuilt->ChildByName("DVCache"), nullptr);
}

} // namespace
