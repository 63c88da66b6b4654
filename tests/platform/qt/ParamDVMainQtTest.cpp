// The parametering window of a remote unit through the Qt backend on Qt's offscreen platform: its menu row,
// its tabs and status bar, the preferences page with the three media, and a mirror holding a small unit.
// The images go to build/test/screenshots/ for a person to look at.

#include "QtAppFixture.h"
#include "comm/Net_Com.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Intl.h"
#include "line/Net_U.h"
#include "system/Main_Explore.h"
#include "tree/Nod_Variable.h"
#include "unitforms/WParamDVMainFiche.h"

// Each test gets its own hardware settings and a node tree with the three media under Net,
// configured and switched on; the window under test works on that tree through a plain pointer.
class ParamDVMainQt : public OffscreenQtTest {
protected:
    void SetUp() override
    {
        m_hard = THard::Create<THard_Win>();
        // The nine ports are mapped to names in the test's folder that nothing here creates, so
        // switching a medium on does not reach a serial line of the machine.
        for (int port = 1; port <= 9; ++port)
            m_hard->WriteString(
                "TELECOM", "COM" + std::to_string(port), folder.Path() + "no-tty-" + std::to_string(port));
        IntlSetLanguage(kLanguageEnglish);
        m_root = TNodRoot::Create(false);
        TNod* hard = TNod::Create(TNodHardExplore::StaticClass(), "Net", *m_root);
        auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *hard));
        auto* pstn = static_cast<TNodNetU*>(TNod::Create(TNodNetU::StaticClass(), "PSTN", *hard));
        auto* gsm = static_cast<TNodNetModemGSM*>(TNod::Create(TNodNetModemGSM::StaticClass(), "GSM", *hard));
        // Each medium has its own port, COM2, COM3 and COM4, so that no two compete for one.
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|19200|N|8|1"));
        ASSERT_TRUE(pstn->SetPropText(TNodNetU::kPropFormat, "COM3|9600|N|8|1"));
        ASSERT_TRUE(gsm->SetPropText(TNodNetU::kPropFormat, "COM4|9600|N|8|1"));
        ASSERT_TRUE(gsm->SetPropText(TNodNetU::kPropGsmPin, "4711"));
        auto* cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        cnx->SetProtocol(4);
        cnx->SetKind(TCnxKind(1));
        // Switched on last, when formats, PIN and protocol are in place. The list's type is
        // spelled out because the three pointers differ in type and none could be deduced.
        for (TNodNet* network : std::initializer_list<TNodNet*> { com, pstn, gsm }) (void)network->SetBool(true);
    }
    void TearDown() override
    {
        // The forms go before the tree they point into.
        FreeTopForms();
        m_root.reset();
        m_hard.reset();
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
        Run(5);
    }

    std::unique_ptr<THard_Win> m_hard;
    TNodRootOwner m_root;
};

TEST_F(ParamDVMainQt, TheWindowItsPreferencesAndItsMonitorAreShown)
{
    TForm& frame = app->Make<TForm>();
    // The model's texts take one byte per character, E9 for the accented e; the widgets' texts
    // come back in UTF-8, where the same letter is C3 A9.
    frame.SetCaption("Param\xE9trage Dorvan");
    frame.SetBounds(0, 0, 1032, 720);
    TParamDVMainFiche& window = CreateActiveForm<TParamDVMainFiche>(&frame, nullptr, TFormBuild::Now, m_root.get());
    window.ShowForm();
    frame.Show();
    window.LinkMediaCombo.UserSelect(0);
    // A small unit in the mirror, as a structure answer leaves it.
    TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", window.Mirror());
    TNod* identity = TNod::Create(TNodVarString::StaticClass(), "Identity", *system);
    (void)identity->SetValueText("Pumping station");
    TNod* ress = TNod::Create(TNodFolder::StaticClass(), "Ress", window.Mirror());
    (void)TNod::Create(TNodVarLong::StaticClass(), "M1", *ress);
    // The lines are handed straight to the dialogue, so the monitor page has content without any
    // exchange with a unit.
    window.Dialogue().MonitorLine(TMonitorKind::Sent, ":System.Identity ReadValue");
    window.Dialogue().MonitorLine(TMonitorKind::Received, ":System.Identity Pumping station");
    Tick(5);

    const std::vector<std::string> texts = QtWidgetTexts(*qt, frame);
    for (const char* text : { "Connection", "Stop", "Recharger" }) EXPECT_TRUE(Shows(texts, text)) << text;
    ASSERT_TRUE(QtGrabControl(*qt, frame, ShotPath("param_window_structure.png")));

    window.Onglet.SetActivePage(&window.TabSheetPreference);
    Tick(3);
    const std::vector<std::string> prefs = QtWidgetTexts(*qt, frame);
    // The last literal is split because a hex escape takes every hex digit that follows: unsplit,
    // the f and a of "faut" would join A9.
    for (const char* text : { "Num\xC3\xA9ro du COM", "Code Pin",
             "Par d\xC3\xA9"
             "faut" })
        EXPECT_TRUE(Shows(prefs, text)) << text;
    // This is the PIN that SetUp stored in the GSM node.
    EXPECT_FALSE(Shows(prefs, "4711")) << "the PIN shows masked";
    ASSERT_TRUE(QtGrabControl(*qt, frame, ShotPath("param_window_preferences.png")));

    // No texts are compared on this page; only a failed grab fails the test here.
    window.Onglet.SetActivePage(&window.TabTelecom);
    Tick(3);
    ASSERT_TRUE(QtGrabControl(*qt, frame, ShotPath("param_window_monitor.png")));
    frame.Hide();
}
