/*
 * Tests the main window's life against a headless backend: the first start and the tree it makes,
 * the timer tick, exceptions, quitting, restarting, and loading trees saved under older class
 * codes. A test creates the form through the fixture, moves the loop forward with Run, queues
 * dialog answers before the step that asks, then inspects the tree, the boxes shown and the files
 * in the test folder. The form's constructor already starts the kernel and the tree, while
 * building the window and ticking wait for the timer. Tests that span two runs free the form,
 * replace the application and start again in the same folder, so what carries over is what was
 * saved. The last tests cover another kind of back form and the class registry.
 */
#include "windows/Main_Fiche.h"

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "html/GUI_Skin.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "line/Net_AutoConf.h"
#include "line/Net_U.h"
#include "system/Main_Explore.h"
#include "system/Nod_DorvanHTMLMenu.h"
#include "system/Nod_System.h"
#include "system/Srv_Process.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/K2QIL.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "webservice/Srv_WebService.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A node that runs a test's action in its tick.
class TTickProbe : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        // The function-local static gives one descriptor for the whole run, so the references
        // handed out stay valid. TNod::Create is given this descriptor, and its last member is the
        // function that makes a TTickProbe.
        static const TNodClass cls { "TTickProbe", &TNodFolder::StaticClass(), ClassInfoDefault(0, 2),
            &MakeNod<TTickProbe> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void StateChanged(TNodCommand kind) override
    {
        // The base class handles each command first. The tick is counted before the action runs,
        // so an action that reads ticks finds its own tick already included, and one that throws
        // has still been counted.
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Tick) {
            ++ticks;
            // The action may replace itself: it runs on a copy.
            if (action) {
                const std::function<void()> run = action;
                run();
            }
        }
    }
    std::function<void()> action;
    int ticks = 0;
};

// Counts the direct children of the users folder whose identity matches exactly; deeper nodes are
// not visited. The folder must exist, so a tree has to be started first. A result of 1 shows both
// that the default user was made and that it was not made twice.
int UsersWithIdentity(const std::string& identity)
{
    int count = 0;
    for (TNod* node = UsersFolder()->FirstChild(); node != nullptr; node = node->NextSibling())
        if (node->IsOfClass(TNodUser::StaticClass()) && node->GetPropText(TUserProp::Identity) == identity) ++count;
    return count;
}

class MainFicheTest : public ShellTest {
protected:
    // Construction alone starts the kernel and makes or loads the tree. Nothing driven by the
    // timer has happened when this returns; that takes a Run.
    TMainFiche& Start() { return app->CreateForm<TMainFiche>(); }

    // Ends the program as the operator would (quit, save) and frees the window.
    void QuitWithSave(TMainFiche& main)
    {
        // Two answers are queued because two questions come: the first Yes confirms the quit, the
        // second asks for the save. They must be in place before Close, which puts the questions.
        headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
        headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
        (void)main.Close();
        // Close does not finish a quit with save: the save and the end of the program happen in
        // later loop passes, so the loop has to run before Terminated can be true.
        Run(50);
        // A failed ASSERT returns from this helper alone: the form is then not freed, and the
        // calling test carries on.
        ASSERT_TRUE(app->Terminated());
        TWForm::FreeForm(main);
    }

    // A fresh application, as a new run of the program in the same folder.
    void NewApplication()
    {
        // The forms go before the application that created them. After this call, references to
        // the earlier window and its nodes are dead, so callers must call Start again and look the
        // nodes up afresh.
        FreeTopForms();
        app.reset();
        auto backend = std::make_unique<THeadlessBackend>();
        // The raw pointer is taken before ownership moves into the application. It is valid as
        // long as that application lives, which is why it is replaced here together with app.
        headless = backend.get();
        headless->SetTerminal([this](std::string_view text) { terminal += text; });
        app = std::make_unique<TApplication>(loop, std::move(backend));
    }

    // Hangs a probe directly under the root, starts it and turns its tick on, so that each
    // scheduler pass raises its counter. The cast holds because the class descriptor passed to
    // Create makes a TTickProbe. The reference is good until the tree goes.
    TTickProbe& AddProbe(TMainFiche& main)
    {
        auto* probe = static_cast<TTickProbe*>(TNod::Create(TTickProbe::StaticClass(), "Probe", *main.Root()));
        probe->SetTemporary();
        probe->Command(TNodCommand::Start);
        probe->TickEnable(true);
        return *probe;
    }
};

TEST_F(MainFicheTest, FirstStartMakesTheSettingsFileAndTheBaseTreeBeforeTheLoopRuns)
{
    TMainFiche& main = Start();
    EXPECT_TRUE(folder.Exists("Param/Dorvan-Tool.INI"));
    // Saved at once: it holds the Admin password the first start says.
    EXPECT_TRUE(folder.Exists("Param/Dorvan-Tool.QK2"));
    ASSERT_NE(main.Root(), nullptr);
    EXPECT_EQ(main.Node(), main.Root());
    EXPECT_TRUE(main.KernelIsRunning());
    EXPECT_TRUE(main.TreeStarted());
    EXPECT_TRUE(KernelRunning());
    EXPECT_EQ(main.Caption(), "Dorvan-Tool v4.3.0 (03/08/2011)");
    EXPECT_EQ(app->Title(), "Dorvan-Tool");
    EXPECT_EQ(app->HintHidePause(), 25000);
    // No loop pass has run yet, so the window is still unbuilt and the timer keeps its short
    // starting interval; it becomes 10 once the first event has built the window.
    EXPECT_FALSE(main.Built());
    EXPECT_EQ(main.TickTimer()->Interval(), 2);

    // The skeleton, row by row: ID under the parent (-2: any), exact class, attribute byte (0: any).
    struct TExpected {
        const char* path;
        std::int32_t id;
        // A reference is enough here because each StaticClass descriptor outlives the table.
        const TNodClass& cls;
        std::uint8_t attrib;
    };
    // Each row is checked by path. For ":Net.LAN" the node must have ID 3, exactly the class
    // TNodNetTCPEthernet, attribute 183 and the running state. For ":Net.LAN.HTTP" the values -2
    // and 0 switch off the ID and attribute checks, leaving class and state.
    const TExpected nodes[] = {
        { ":Net", 1, TNodHardExplore::StaticClass(), 135 },
        { ":Net.TCPIP", 2, TNodTCPIP::StaticClass(), 183 },
        { ":Net.LAN", 3, TNodNetTCPEthernet::StaticClass(), 183 },
        { ":Net.LAN.QOPEx", -2, TNodConnexionTCP::StaticClass(), 0 },
        { ":Net.LAN.HTTP", -2, TNodConnexionTCP::StaticClass(), 0 },
        { ":Net.COM", 1, TNodNetCom::StaticClass(), 183 },
        { ":Net.WAN", 4, TNodNetU::StaticClass(), 183 },
        { ":Net.WAN.QOP", -2, TNodConnexionTCP::StaticClass(), 0 },
        { ":Net.WANG", 5, TNodNetModemGSM::StaticClass(), 183 },
        { ":Net.WANG.QOP", -2, TNodConnexionTCP::StaticClass(), 0 },
        { ":System", 2, TNodSystem::StaticClass(), 183 },
        { ":System.User", 17, TNodFolderUser::StaticClass(), 135 },
        { ":System.Session", 19, TNodSessionFolder::StaticClass(), 135 },
        { ":WEB", 3, TNodFolderWEB::StaticClass(), 135 },
        { ":WEB.ActiveX", -2, TNodFolder::StaticClass(), 0 },
        { ":WEB.ActiveX.Param", -2, TNodFolder::StaticClass(), 0 },
        { ":vexo", 4, TNodProcess::StaticClass(), 135 },
        { ":vexo.DVCache", -2, TNodFolder::StaticClass(), 0 },
        { ":vexo.DVMenu", -2, TNod_DorvanHTMLMenu::StaticClass(), 0 },
    };
    for (const TExpected& expected : nodes) {
        TNod* node = main.Root()->FindPath(expected.path);
        ASSERT_NE(node, nullptr) << expected.path;
        // Comparing names demands the exact class. IsOfClass would also accept a derived class and
        // hide a wrong node.
        EXPECT_EQ(node->Class().Name(), expected.cls.Name()) << expected.path;
        if (expected.id != -2) {
            EXPECT_EQ(node->ID(), expected.id) << expected.path;
        }
        if (expected.attrib != 0) {
            EXPECT_EQ(node->GetAttrib(), expected.attrib) << expected.path;
        }
        EXPECT_EQ(node->State(), TNodState::Running) << expected.path;
    }
    // The hardware folder holds exactly these networks, each with its monitor on.
    std::vector<std::string> networks;
    // Walks the hardware folder's direct children and keeps the networks and the TCPIP node. The
    // monitor check applies to TNodNet nodes, so a TCPIP node that is not one is listed without
    // it.
    for (TNod* node = main.Root()->FindPath(":Net")->FirstChild(); node != nullptr; node = node->NextSibling())
        if (node->IsOfClass(TNodNet::StaticClass()) || node->IsOfClass(TNodTCPIP::StaticClass())) {
            networks.push_back(node->GetName());
            if (node->IsOfClass(TNodNet::StaticClass())) {
                EXPECT_TRUE(node->GetPropBool(6)) << node->GetName() << ": the network monitor is on";
            }
        }
    // Sorting first makes the comparison independent of the order of the children, while a surplus
    // or absent network still fails it.
    std::sort(networks.begin(), networks.end());
    EXPECT_EQ(networks, (std::vector<std::string> { "COM", "LAN", "TCPIP", "WAN", "WANG" }));
    // The modem networks at 9600 bauds, each with a switched-off QOP server on port 81; new trees let no
    // unknown caller create a site.
    for (const char* path : { ":Net.WAN", ":Net.WANG" }) {
        auto* modem = main.Root()->FindPath(path)->As<TNodNetU>();
        EXPECT_EQ(modem->GetPropText(TNodNetU::kPropFormat), "-|9600 Bauds|None|8 Data Bits|1 Stop Bit") << path;
        // This is the listening side: HotePort is 81 and DestPort is 0. The QOPEx connection on
        // the LAN, checked below, is the reverse, with DestPort 81 and HotePort 0, and it has
        // other Protocol and Kind values.
        auto* qop = modem->ChildByName("QOP")->As<TNodConnexionTCP>();
        ASSERT_NE(qop, nullptr) << path;
        EXPECT_FALSE(qop->IsEnabled()) << path;
        EXPECT_EQ(qop->HotePort(), 81) << path;
        EXPECT_EQ(qop->DestPort(), 0) << path;
        EXPECT_TRUE(qop->AutoStart()) << path;
        EXPECT_EQ(qop->TentaTempo(), 4) << path;
        EXPECT_EQ(qop->GetPropLong(TCnxProp::Protocol), 3) << path;
        EXPECT_EQ(qop->GetPropLong(TCnxProp::Kind), 2) << path;
        auto* autoConf = modem->SubProtocol(TNodNetU::kPropAutoConf);
        ASSERT_NE(autoConf, nullptr) << path;
        EXPECT_EQ(autoConf->GetPropLong(TNodProtocolAutoConf::kPropAutoCreateSite), 0) << path;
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
    // The first test found this node's exact class to be TNodHardExplore; here the same node must
    // also convert to TNodHard_Win, which supplies the platform name.
    auto* hard = net->As<TNodHard_Win>();
    ASSERT_NE(hard, nullptr);
    EXPECT_EQ(hard->GetPlatformName(), "PC Linux");
    EXPECT_TRUE(main.Root()->FindPath(":Net.LAN")->IsOfClass(TNodNetTCPEthernet::StaticClass()));
    auto* com = main.Root()->FindPath(":Net.COM")->As<TNodNetCom>();
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->ID(), 1);
    EXPECT_EQ(com->GetAttrib(), 183);
    EXPECT_EQ(com->GetPropText(TNodNetCom::kPropFormat), "COM1|19200 Bauds|None|8 Data Bits|1 Stop Bit");
    EXPECT_FALSE(com->IsOn()) << "a COM port is opened only when the user switches its network on";
    EXPECT_TRUE(com->GetPropBool(6)) << "the network monitor is on";
    // The connection is found by class, so its name may change without breaking the test.
    auto* cnx = com->FirstChildOfClass(TNodConnexionCOM::StaticClass())->As<TNodConnexionCOM>();
    ASSERT_NE(cnx, nullptr);
    EXPECT_FALSE(cnx->AutoStart());
    EXPECT_EQ(cnx->GetPropLong(TCnxProp::Protocol), 4);
    EXPECT_EQ(cnx->GetPropLong(TCnxProp::Kind), 1);
}

TEST_F(MainFicheTest, TheFirstTimerEventBuildsTheWindowAndSwitchesToTheTenMillisecondTick)
{
    TMainFiche& main = Start();
    // Two milliseconds match the starting interval, so this lets exactly the first timer event
    // through: it builds the window and sets the interval to 10, but no tick has followed yet,
    // hence SkipFirstPass is still set.
    Run(2);
    EXPECT_TRUE(main.Built());
    EXPECT_TRUE(main.Visible());
    EXPECT_EQ(main.TickTimer()->Interval(), 10);
    EXPECT_TRUE(main.SkipFirstPass());

    TTickProbe& probe = AddProbe(main);
    Run(10);
    EXPECT_FALSE(main.SkipFirstPass()) << "the first tick gives the forms no refresh";
    // The starting count is taken after the first pass, so the difference covers just the next 100
    // ms: 100 / 10 = 10 ticks.
    const int before = probe.ticks;
    Run(100);
    EXPECT_EQ(probe.ticks - before, 10) << "one scheduler pass every 10 ms";
}

TEST_F(MainFicheTest, ATimerEventDuringATickReturnsAtOnce)
{
    TMainFiche& main = Start();
    // 12 ms is the first event at 2 ms, which builds the window, plus one full tick 10 ms later.
    // Many tests here begin this way to reach a window in its normal running state.
    Run(12);
    TTickProbe& probe = AddProbe(main);
    // Starting at -1 tells an action that never ran apart from one that ran and saw no nested
    // tick, which gives 0.
    int nestedTicks = -1;
    probe.action = [&] {
        // Clearing the action first makes it run once. Later ticks then merely count, and a nested
        // tick could not start the loop below again.
        probe.action = nullptr;
        // The running tick is already in this number. Five steps of 10 ms each make a tick due, so
        // without the guard the difference would rise above 0.
        const int before = probe.ticks;
        // A modal box inside a tick lets further timer events arrive.
        for (int i = 0; i < 5; ++i) {
            TPlatformClock::Advance(10);
            app->ProcessMessages();
        }
        nestedTicks = probe.ticks - before;
        EXPECT_TRUE(main.InTick());
    };
    Run(10);
    EXPECT_EQ(nestedTicks, 0);
    EXPECT_FALSE(main.InTick());
    const int before = probe.ticks;
    Run(10);
    EXPECT_EQ(probe.ticks, before + 1) << "the tick runs again afterwards";
}

TEST_F(MainFicheTest, AnExceptionInATickShowsTheFatalErrorBoxNamingTheNodeAndTheProgramGoesOn)
{
    // The expected box text is English, so the language is switched for the test and set back to
    // French at the end, the language in which the quit question is compared elsewhere.
    IntlSetLanguage(kLanguageEnglish);
    TMainFiche& main = Start();
    Run(12);
    TTickProbe& probe = AddProbe(main);
    probe.action = [&] {
        // The action is removed before the throw, so a single tick fails and the next one can show
        // that the scheduler still works.
        probe.action = nullptr;
        throw std::runtime_error("boom");
    };
    Run(10);
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    // The box names the node whose tick threw by its full path. No answer was queued, so the
    // question takes its default. The terminal gets the message too, with plain line feeds in
    // place of the box's carriage return pairs.
    EXPECT_EQ(boxes[0],
        "Fatal Error\r\nObject:" + probe.GetRootPath() + "\r\nboom\r\nWould you like to quit ? Dorvan-Tool ?");
    EXPECT_THAT(terminal, HasSubstr("Fatal Error\nObject:"));
    EXPECT_FALSE(app->Terminated()) << "the default answer is No";
    EXPECT_FALSE(main.InTick());
    EXPECT_FALSE(main.inExceptionBox);
    const int before = probe.ticks;
    Run(10);
    IntlSetLanguage(kLanguageFrench);
    EXPECT_EQ(probe.ticks, before + 1) << "the scheduler runs again after a tick that threw";
}

TEST_F(MainFicheTest, AnExceptionOutsideAnyNodeNamesNoObjectAndYesEndsTheProgram)
{
    IntlSetLanguage(kLanguageEnglish);
    (void)Start();
    Run(12);
    // The queued Yes goes to the first box, the fatal error question, and ends the program. The
    // standard error box still follows it.
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    // A posted task runs from the loop and not from a node's tick, so there is no current node to
    // name and the box shows "?" as the object.
    loop.Post([] { throw std::runtime_error("stray"); });
    loop.RunOnce(0);
    // An ASSERT is needed because the next lines index the first two boxes.
    ASSERT_GE(headless->Shown().size(), 2u);
    EXPECT_THAT(headless->Shown()[0].text, HasSubstr("\r\nObject:?\r\nstray\r\n"));
    EXPECT_EQ(headless->Shown()[1].text, "stray") << "the standard error box";
    EXPECT_TRUE(app->Terminated());
    IntlSetLanguage(kLanguageFrench);
}

TEST_F(MainFicheTest, QuitAnsweredNoDoesNothing)
{
    TMainFiche& main = Start();
    Run(12);
    // With nothing queued the quit question is answered No by default. Close returns false and the
    // save question never comes. The later Run(50) shows that no close was left pending either.
    EXPECT_FALSE(main.Close());
    EXPECT_THAT(BoxTexts(), ElementsAre("Voulez-vous vraiment quitter Dorvan-Tool ?"));
    Run(50);
    EXPECT_FALSE(app->Terminated());
    EXPECT_TRUE(main.Visible());
}

TEST_F(MainFicheTest, QuitWithoutSaveClosesAtOnceAndWritesOnlyTheWindowPosition)
{
    TMainFiche& main = Start();
    // The file's bytes are kept now, since the start has already written it. Comparing them after
    // the quit shows that it was not rewritten, which a mere check for existence could not.
    const std::string firstSave = folder.Read("Param/Dorvan-Tool.QK2"); // the first start's own
    Run(12);
    EXPECT_NE(TcpipContext().autoConfSites, nullptr) << "a caller on a modem line reaches the tree's sites";
    // Yes confirms the quit, No declines the save. With nothing to write, Close can end the
    // program at once and return true, unlike the quit with save, where it returns false and the
    // loop finishes the work.
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    EXPECT_TRUE(main.Close());
    EXPECT_TRUE(app->Terminated());
    // Freeing the form takes the tree and the platform layer with it. The checks that follow make
    // sure that the global pointers to them are cleared, so nothing reaches into a dead tree.
    TWForm::FreeForm(main);
    EXPECT_EQ(TcpipContext().autoConfSites, nullptr) << "and none once the program's tree has gone";
    EXPECT_EQ(folder.Read("Param/Dorvan-Tool.QK2"), firstSave) << "no tree saved";
    const std::string settings = folder.Read("Param/Dorvan-Tool.INI");
    EXPECT_THAT(settings, HasSubstr("[WINDOW_POS]\nMain=0|0|0|0|0\n"));
    EXPECT_THAT(settings, HasSubstr("[QUITTER]\nPSW=\n"));
    EXPECT_EQ(HardPlatform(), nullptr) << "the platform layer is freed with the window";
    EXPECT_TRUE(TWActiveForm::ActiveRegistry().empty());
}

TEST_F(MainFicheTest, QuitWithSaveClosesTheChildFormsThenSavesThenEndsWithoutAnotherQuestion)
{
    TMainFiche& main = Start();
    // The first start's own save goes, so that the quit's shows.
    ASSERT_EQ(::unlink(folder.File("Param/Dorvan-Tool.QK2").c_str()), 0);
    Run(12);
    // An open child form is needed to show that the quit closes it before the program ends.
    TWActiveForm& child = CreateActiveForm<TWActiveForm>(&main.PanelMain, &main, TFormBuild::Now);
    (void)child;
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    // False has two meanings: the quit was refused, or it was put off until the save is done.
    // savePending tells them apart, and the file not yet being there shows that the save has not
    // run inside Close.
    EXPECT_FALSE(main.Close()) << "the close waits for the save";
    EXPECT_TRUE(main.savePending);
    EXPECT_FALSE(folder.Exists("Param/Dorvan-Tool.QK2"));
    Run(30);
    EXPECT_EQ(main.FirstChildForm(), nullptr);
    EXPECT_TRUE(folder.Exists("Param/Dorvan-Tool.QK2"));
    EXPECT_TRUE(app->Terminated());
    // Two boxes are the quit and save questions; a third would mean that the deferred close had
    // asked again.
    EXPECT_EQ(BoxTexts().size(), 2u) << ::testing::PrintToString(BoxTexts());
}

TEST_F(MainFicheTest, ASignalIsAConfirmedQuitWithSave)
{
    TMainFiche& main = Start();
    ASSERT_EQ(::unlink(folder.File("Param/Dorvan-Tool.QK2").c_str()), 0); // the first start's own save
    Run(12);
    main.QuitFromSignal(15);
    // The second call stands for a signal repeated while the first quit is still under way. It
    // must neither ask anything nor disturb the save.
    main.QuitFromSignal(15);
    Run(30);
    EXPECT_TRUE(app->Terminated());
    EXPECT_TRUE(BoxTexts().empty()) << "nobody is asked";
    EXPECT_TRUE(folder.Exists("Param/Dorvan-Tool.QK2"));
    TWForm::FreeForm(main);
    EXPECT_THAT(folder.Read("Param/Dorvan-Tool.INI"), HasSubstr("[QUITTER]\nPSW=\n"));
}

TEST_F(MainFicheTest, TheNextStartLoadsTheSavedTreeImposesTheMonitorsAndKeepsTheModemSettings)
{
    {
        // The inner scope ends the use of this window: QuitWithSave frees it, and the second start
        // gets its own reference.
        TMainFiche& main = Start();
        Run(12);
        TNod* cache = main.Root()->FindPath(":vexo.DVCache");
        // The extra folder is a marker. The base tree does not make it, so finding it after the
        // next start proves that the saved tree was read.
        ASSERT_NE(TNod::Create(TNodFolder::StaticClass(), "Kept", *cache), nullptr);
        // The monitors are saved as off so that finding them on later shows the start imposing
        // them rather than the file restoring them.
        for (const char* path : { ":Net.LAN", ":Net.COM", ":Net.WAN", ":Net.WANG" })
            ASSERT_TRUE(main.Root()->FindPath(path)->SetPropBool(6, false)) << path;
        // The installer's choices on the modem networks: auto-creation of sites on the WAN only, its QOP
        // server switched on at another port.
        ASSERT_TRUE(main.Root()->FindPath(":Net.WAN.AutoConf.AutoCreateSite")->SetLong(1));
        ASSERT_TRUE(main.Root()->FindPath(":Net.WANG.AutoConf.AutoCreateSite")->SetLong(0));
        auto* qop = main.Root()->FindPath(":Net.WAN.QOP")->As<TNodConnexionTCP>();
        // Port 8181 and the enabled state both differ from the new tree's 81 and switched off, so
        // a start that put its defaults back over the saved values would be noticed.
        qop->SetHotePort(8181);
        ASSERT_TRUE(qop->SetBool(true));
        QuitWithSave(main);
    }
    NewApplication();
    TMainFiche& main = Start();
    EXPECT_NE(main.Root()->FindPath(":vexo.DVCache.Kept"), nullptr) << "the saved tree is loaded";
    for (const char* path : { ":Net.LAN", ":Net.COM", ":Net.WAN", ":Net.WANG" })
        EXPECT_TRUE(main.Root()->FindPath(path)->GetPropBool(6)) << path << ": the monitor is on again";
    EXPECT_EQ(main.Root()->FindPath(":Net.WAN.AutoConf.AutoCreateSite")->GetLong(), 1) << "as saved";
    EXPECT_EQ(main.Root()->FindPath(":Net.WANG.AutoConf.AutoCreateSite")->GetLong(), 0) << "as saved, not forced";
    auto* qop = main.Root()->FindPath(":Net.WAN.QOP")->As<TNodConnexionTCP>();
    EXPECT_TRUE(qop->IsEnabled()) << "the saved QOP server is not switched off again";
    EXPECT_EQ(qop->HotePort(), 8181);
    EXPECT_FALSE(main.Root()->FindPath(":Net.WANG.QOP")->GetBool());
    EXPECT_EQ(UsersWithIdentity("User"), 1) << "no second default user";
}

TEST_F(MainFicheTest, AKernelRestartMakesTheTreeAgainFromTheSavedFileAndKeepsRunning)
{
    TMainFiche& main = Start();
    Run(12);
    TNod* cache = main.Root()->FindPath(":vexo.DVCache");
    // One marker is created before the save and one after it. After the restart "Saved" must exist
    // and "Unsaved" must not, which shows that the tree came from the file and was not carried
    // over from memory. The cache pointer belongs to the old tree and is not used past the
    // restart.
    ASSERT_NE(TNod::Create(TNodFolder::StaticClass(), "Saved", *cache), nullptr);
    ASSERT_TRUE(SaveRootConfig(main.Root()));
    ASSERT_NE(TNod::Create(TNodFolder::StaticClass(), "Unsaved", *cache), nullptr);
    TWActiveForm& child = CreateActiveForm<TWActiveForm>(&main.PanelMain, &main, TFormBuild::Now);
    (void)child;

    // Restart only leaves a request. The first Run(10) stops the kernel, the second starts it
    // again, which brings KernelStarts to 2; the checks between them see the stopped state.
    HardPlatform()->Restart();
    Run(10);
    EXPECT_TRUE(main.RestartRequested());
    EXPECT_FALSE(main.KernelIsRunning());
    EXPECT_FALSE(main.InTick()) << "a kernel stop never leaves the tick guard set";
    Run(10);
    EXPECT_EQ(main.KernelStarts(), 2);
    EXPECT_TRUE(main.KernelIsRunning());
    EXPECT_EQ(main.Node(), main.Root());
    EXPECT_NE(main.Root()->FindPath(":vexo.DVCache.Saved"), nullptr);
    EXPECT_EQ(main.Root()->FindPath(":vexo.DVCache.Unsaved"), nullptr);
    // The child forms close in later loop passes, so more time is given before looking for them.
    // savePending staying false shows that this closing is not taken for the one that belongs to a
    // quit.
    Run(30);
    EXPECT_EQ(main.FirstChildForm(), nullptr) << "the child forms were closed";
    EXPECT_FALSE(app->Terminated()) << "the program keeps running";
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
    // StartBackForm is called from this constructor's body, when the base part is complete and
    // delayed already holds false. A virtual call made from there therefore reaches the override
    // below, and the first tree starts without waiting.
    explicit TPlainBackForm(TComponent* owner)
        : TWActiveBackForm(owner, nullptr, nullptr)
    {
        StartBackForm();
    }
    bool IsStartDelayed() override { return delayed; }
    bool delayed = false;
};

TEST_F(MainFicheTest, AnotherBackFormWaitsASecondBeforeItsFirstBuild)
{
    TPlainBackForm& form = app->CreateForm<TPlainBackForm>();
    // 900 ms is below the one-second wait and the 200 ms after it bring the total to 1100, just
    // past it. The main window, by contrast, is built at its first event after 2 ms.
    Run(900);
    EXPECT_FALSE(form.Built());
    EXPECT_EQ(form.TickTimer()->Interval(), 2);
    Run(200);
    EXPECT_TRUE(form.Built());
}

TEST_F(MainFicheTest, ADelayedStartIsTriedAgainAtEveryTick)
{
    TPlainBackForm& form = app->CreateForm<TPlainBackForm>();
    EXPECT_TRUE(form.TreeStarted()) << "no delay at construction";
    // The delay is set after the first tree has started, so it affects the next one: the old tree
    // is stopped, a restart is requested, and StartKernel makes a new tree that must stay
    // unstarted.
    form.delayed = true;
    form.Root()->Command(TNodCommand::Stop);
    form.SetRestartRequest(true);
    EXPECT_FALSE(form.TreeStarted());
    form.StartKernel();
    EXPECT_FALSE(form.TreeStarted()) << "the new tree waits";
    // 1100 ms also covers the one-second wait of such a form, so from here on the delayed flag is
    // what holds the tree back. Once it is cleared, 20 ms are enough for a tick to try again.
    Run(1100);
    EXPECT_FALSE(form.TreeStarted());
    form.delayed = false;
    Run(20);
    EXPECT_TRUE(form.TreeStarted());
    EXPECT_EQ(form.Root()->FindPath(":vexo")->State(), TNodState::Running);
}

TEST_F(MainFicheTest, RebuildingTheProcessFolderOfARunningTreeReplacesAndStartsIt)
{
    TMainFiche& main = Start();
    TNod* old = main.Root()->FindPath(":vexo");
    // The marker child shows the replacement. Comparing the old and new pointers would prove
    // little, since a new folder may be given the freed address.
    ASSERT_NE(TNod::Create(TNodFolder::StaticClass(), "Extra", *old), nullptr);
    BuildProcessFolder(*main.Root());
    TNod* rebuilt = main.Root()->FindPath(":vexo");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->ChildByName("Extra"), nullptr) << "a new folder";
    EXPECT_EQ(rebuilt->ID(), 4);
    // The loop has not run since the rebuild, so the call itself must have started the new folder.
    EXPECT_EQ(rebuilt->State(), TNodState::Running);
    EXPECT_NE(rebuilt->ChildByName("DVCache"), nullptr);
}

// ---- a saved tree of older versions: records of class codes that the program reads but never writes (0,
// the plain node; 67 and 68, picture files; 69, a file) and of a code no class holds. The program starts on
// such a file, shows its nodes as the registry says, and saves them again under its own codes.
//
// The committed file tests/windows/data/old-class-codes.QK2 is made by OldCodesConfiguration below, with the
// program's own writer; DORVAN_WRITE_TEST_FILES=1 writes it again (run this suite once with it set).

// The smallest GIF: one transparent pixel.
constexpr unsigned char kPixelGif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
    0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B };
constexpr std::string_view kText = "saved by an older version";
// The registry answers this code with the plain node class, as the last test checks, so a record
// that carries it has to get its class from the type of its value.
constexpr std::int32_t kUnknownCode = 896;

// Falls back to the current directory when the variable is not set, which works when the tests are
// run from the top of the source tree.
std::string CommittedFile()
{
    const char* top = std::getenv("DORVAN_SOURCE_DIR");
    return std::string(top != nullptr ? top : ".") + "/tests/windows/data/old-class-codes.QK2";
}

// A node that the writer saves under the given code (the code its record carries).
template <class T> T* Made(TNod& parent, std::string_view name, std::int32_t code)
{
    TNod* node = TNod::Create(T::StaticClass(), name, parent);
    if (node == nullptr) return nullptr;
    // The code is overwritten after creation, so a node of today's class can be written with the
    // code of an old record. A failed creation gives a null pointer, which the callers check.
    node->As<TNodMajor>()->SetCode(code);
    return static_cast<T*>(node);
}

// The saved tree: the web folder (8) with the three files, and the process folder (12) with its cache
// folder (2) holding a Long of code 0 and a text of a code no class holds. Only the names and codes of the
// folders matter: they are matched with the base tree's own.
std::string OldCodesConfiguration()
{
    KernelInit(); // the identity words of the container
    // The registry is declared before the root because the root keeps a pointer to it: locals are
    // destroyed in reverse order, so the tree goes first.
    TNodClassRegistry registry;
    RegisterProgramClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    TNod* web = Made<TNodFolder>(*root, "WEB", 8);
    TNod* vexo = Made<TNodFolder>(*root, "vexo", 12);
    // If the process folder could not be made, cache is null as well, so the next line needs to
    // test only web and cache. An empty result tells the caller that the file could not be made.
    TNod* cache = vexo != nullptr ? Made<TNodFolder>(*vexo, "DVCache", 2) : nullptr;
    if (web == nullptr || cache == nullptr) return {};
    for (const auto& [name, code] : { std::pair { "Old67", 67 }, std::pair { "Old68", 68 } }) {
        auto* picture = Made<TNodWEBFileImg>(*web, name, code);
        if (picture == nullptr || !picture->SetBytes(kPixelGif)) return {};
    }
    auto* file = Made<TNodWEBFile>(*web, "Old69", 69);
    if (file == nullptr || !file->SetBytes({ reinterpret_cast<const std::uint8_t*>(kText.data()), kText.size() }))
        return {};
    auto* counter = Made<TNodVarLong>(*cache, "Counter", 0);
    auto* foreign = Made<TNodVarString>(*cache, "Foreign", kUnknownCode);
    if (counter == nullptr || !counter->SetLong(1234) || foreign == nullptr || !foreign->SetValueText("kept"))
        return {};
    // The test that reads the bytes back opens its container with the same body, key and cipher
    // constants; the two places must change together.
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 1'000'000, 0);
    if (!root->SaveToQK2(container, true)) return {};
    // Copied by size, since the container's bytes may include zeros, and copied out because the
    // container ends with this function.
    return std::string(reinterpret_cast<const char*>(container.Data()), container.Size());
}

class SavedClassCodesTest : public MainFicheTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Each saved node with the class it reads as and the code it is saved under.
    void ExpectNodes(TNod& root, bool firstLoad)
    {
        const struct {
            const char* path;
            const TNodClass& cls;
            std::int32_t code;
        } expected[] = {
            { ":WEB.Old67", TNodWEBFileImg::StaticClass(), 71 },
            { ":WEB.Old68", TNodWEBFileImg::StaticClass(), 71 },
            { ":WEB.Old69", TNodWEBFile::StaticClass(), 355 },
            { ":vexo.DVCache.Counter", TNodVarLong::StaticClass(), 36 },
            // A code no class holds is read as its value type's variable and keeps its code.
            { ":vexo.DVCache.Foreign", TNodVarString::StaticClass(), kUnknownCode },
            // The interface skin holds code 81; the web service, made by the base tree, is saved under 0 and
            // stays the node the program made.
            { ":vexo.GUI.Skins.Default", TNodGUISkin::StaticClass(), 81 },
            { ":WEB.WebService", TNodWebService::StaticClass(), 0 },
        };
        for (const auto& e : expected) {
            TNod* node = root.FindPath(e.path);
            ASSERT_NE(node, nullptr) << e.path << (firstLoad ? "" : " after a save");
            EXPECT_EQ(node->Class().Name(), e.cls.Name()) << e.path;
            EXPECT_EQ(node->GetClassCode(), e.code) << e.path << ": the code it is saved under";
        }
        // Both sides are made into strings with explicit ends, so the zeros inside the picture
        // count in the comparison instead of cutting it short.
        const auto bytes = root.FindPath(":WEB.Old67")->As<TNodWEBFile>()->Bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(std::begin(kPixelGif), std::end(kPixelGif)));
        EXPECT_EQ(root.FindPath(":WEB.Old68")->As<TNodWEBFileImg>()->ImageKind(), TWebImageKind::Gif);
        const auto text = root.FindPath(":WEB.Old69")->As<TNodWEBFile>()->Bytes();
        EXPECT_EQ(std::string(text.begin(), text.end()), kText);
        EXPECT_EQ(root.FindPath(":vexo.DVCache.Counter")->GetLong(), 1234);
        EXPECT_EQ(root.FindPath(":vexo.DVCache.Foreign")->GetValueText(), "kept");
        EXPECT_NE(root.FindPath(":System.Config"), nullptr) << "the configuration node stays the base tree's own";
    }
};

TEST_P(SavedClassCodesTest, LoadAsTheRegistrySaysAndAreSavedAgainUnderTheProgramsCodes)
{
    std::string saved;
    // The parameter picks the source of the bytes: made now by the current writer, or read from
    // the committed file. The committed one guards against a reader and a writer that change
    // together and still agree with each other.
    if (std::string_view(GetParam()) == "written now") {
        saved = OldCodesConfiguration();
        ASSERT_FALSE(saved.empty()) << "the writer could not make the file";
        // The committed file is overwritten just when the variable is exactly "1". An ordinary run
        // leaves it alone.
        if (const char* write = std::getenv("DORVAN_WRITE_TEST_FILES");
            write != nullptr && std::string_view(write) == "1") {
            std::ofstream out(CommittedFile(), std::ios::binary);
            out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
            ASSERT_TRUE(out.good()) << CommittedFile();
        }
    } else {
        std::ifstream in(CommittedFile(), std::ios::binary);
        ASSERT_TRUE(in.good()) << CommittedFile();
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The file carries the older codes: a registry of the tree's core classes alone (the two folders read
    // as plain folders) keeps each of them as the code of a record it does not know.
    {
        // As in the writer, the registry comes before the root that points to it. The block ends
        // before the program starts, so this trial tree is gone by then.
        TNodClassRegistry core;
        RegisterTreeClasses(core);
        core.RegisterAlias(8, TNodFolder::StaticClass());
        core.RegisterAlias(12, TNodFolder::StaticClass());
        TNodRootOwner bare = TNodRoot::Create(false);
        bare->SetRegistry(&core);
        TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 0, 0);
        container.AddStr(saved);
        ASSERT_TRUE(bare->LoadFromQK2(container));
        // If these codes were already the current ones, such as 71 in place of 67, the rest of the
        // test would pass without exercising the older records at all.
        for (const auto& [path, code] : { std::pair { ":WEB.Old67", 67 }, std::pair { ":WEB.Old68", 68 },
                 std::pair { ":WEB.Old69", 69 }, std::pair { ":vexo.DVCache.Foreign", kUnknownCode } }) {
            TNod* node = bare->FindPath(path);
            ASSERT_NE(node, nullptr) << path;
            EXPECT_EQ(node->GetClassCode(), code) << path;
        }
        ASSERT_NE(bare->FindPath(":vexo.DVCache.Counter"), nullptr);
        EXPECT_EQ(bare->FindPath(":vexo.DVCache.Counter")->GetLong(), 1234) << "code 0: the Long of its value type";
    }
    // Must be written before Start, because the window's constructor reads the configuration.
    folder.Write("Param/Dorvan-Tool.QK2", saved);
    {
        TMainFiche& main = Start();
        ASSERT_NE(main.Root(), nullptr);
        EXPECT_EQ(main.Root()->ConfigStatus(), TStatus::Ok) << "the file is read";
        Run(12);
        ExpectNodes(*main.Root(), true);
        QuitWithSave(main);
    }
    NewApplication();
    TMainFiche& main = Start();
    // Checked straight after construction, without a Run, so the nodes are seen as the load left
    // them.
    ExpectNodes(*main.Root(), false);
}

// The names are mapped because a test name may hold only letters, digits and underscores, and
// "written now" contains a space.
INSTANTIATE_TEST_SUITE_P(Files, SavedClassCodesTest, ::testing::Values("committed", "written now"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return std::string(info.param) == "committed" ? std::string("Committed") : std::string("WrittenNow");
    });

TEST(ProgramRegistry, ReadsTheOlderCodesAsTheirClassesAndZeroAsThePlainNode)
{
    TNodClassRegistry registry;
    RegisterProgramClasses(registry);
    // Codes 67, 68 and 71 lead to one class, and so do 69 and 355. Code 0, 32 and the unknown code
    // all give the plain node. A saved Long of code 0 still becomes a TNodVarLong in the tests
    // above, because loading goes by its value type where the registry offers just the plain node.
    const struct {
        std::int32_t code;
        const TNodClass& cls;
    } cases[] = {
        { 0, TNod::StaticClass() },
        { 67, TNodWEBFileImg::StaticClass() },
        { 68, TNodWEBFileImg::StaticClass() },
        { 71, TNodWEBFileImg::StaticClass() },
        { 69, TNodWEBFile::StaticClass() },
        { 355, TNodWEBFile::StaticClass() },
        { 32, TNod::StaticClass() },
        { kUnknownCode, TNod::StaticClass() },
        { 36, TNodVarLong::StaticClass() },
        { 81, TNodGUISkin::StaticClass() },
    };
    for (const auto& c : cases) EXPECT_EQ(registry.NodClassFromCode(c.code).Name(), c.cls.Name()) << c.code;
    EXPECT_EQ(registry.NodKindFromCode(0), 0);
    EXPECT_EQ(registry.NodKindFromCode(68), 8);
}

} // namespace
