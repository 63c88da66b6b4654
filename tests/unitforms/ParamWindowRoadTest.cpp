// The operator's road through the parametering window, headless: the COM medium whose far end (a socat
// pseudo-terminal pair) is the unit simulator tests/peers/unit_sim.py, the unit's password typed into the
// window's prompt; the unit's structure fills the mirror and the explorer, the status bar says the link runs,
// a new name of the unit is written and read back, and the link closes from the window.

#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Serial.h"
#include "line/Mess_Loader.h"
#include "line/Mess_LoaderFrames.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "qop/Mess_QOP.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "system/Main_Explore.h"
#include "unitforms/WFormPreference.h"
#include "unitforms/WParamDVMainFiche.h"
#include "windows/ShellFixtures.h"
#include "winframe/Win_DlgTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// Given to the simulator on its command line and typed at the prompt, then searched for in what
// the window shows.
constexpr const char* kUnitPassword = "unitpw";

// Holds a simulator process, the serial link to it and the window under test. Nodes, forms and
// loop move only while Pump runs, so a test acts on the window and then pumps until the effect
// shows.
class ParamWindowRoad : public ShellTest {
protected:
    void SetUp() override
    {
        // Needed before StartUnit, which writes the port mapping through it.
        m_hard = THard::Create<THard_Win>();
        (void)RegisterQopProtocols(ProtocolRegistry());
        (void)RegisterLoaderProtocol(ProtocolRegistry());
        TCom::AttachLoop(&loop);
        IntlSetLanguage(kLanguageEnglish);
        // The COM node does not exist yet, so this first call skips the reopening at the end of
        // StartUnit. Resources are waited for by the number just below the count: M19 with 20, M1
        // with 2.
        StartUnit({ "--resources", "20" });
        // A failed ASSERT inside StartUnit returns from StartUnit only, so it has to be tested
        // here.
        if (HasFatalFailure()) return;

        m_root = TNodRoot::Create(false);
        TNod* hard = TNod::Create(TNodHardExplore::StaticClass(), "Net", *m_root);
        com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *hard));
        // COM2 is resolved through the TELECOM entry that StartUnit has pointed at the
        // pseudo-terminal.
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|19200|N|8|1"));
        // The connection is found as a child of the COM node, not created here; it belongs to the
        // tree.
        cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        cnx->SetProtocol(4);
        cnx->SetKind(TCnxKind(1));
        (void)com->SetBool(true);
        window = &CreateActiveForm<TParamDVMainFiche>(nullptr, nullptr, TFormBuild::Now, m_root.get());
        window->ShowForm();
        // With a condition that is never true and a bound of 0 seconds, the loop makes exactly one
        // pass. The same call serves below wherever a single turn is wanted.
        Pump([] { return false; }, 0);
    }
    // The order matters: the forms go first because the window works on m_root, the connection is
    // stopped while its node still exists, and the tree is freed before the loop is detached.
    void TearDown() override
    {
        FreeTopForms();
        // The pointer is still null if SetUp stopped early.
        if (cnx != nullptr) cnx->SetStatus(TRunState::Stop);
        peer.reset();
        pair.reset();
        m_root.reset();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
    }
    // Window refreshes, scheduler passes and event-loop passes until the condition holds or the real-time
    // bound passes.
    bool Pump(const std::function<bool()>& done, int seconds = 30)
    {
        // The bound is in real time because the peer is a real process, whereas the clock advanced
        // below moves by a fixed step per pass.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            // Tested before any work, so a condition that already holds costs no pass.
            if (done()) return true;
            TWForm::StepAllForms(TFormStep::Refresh);
            clock.Advance(10, [this] { m_root->Run(); });
            (void)loop.RunOnce(1);
            // Leaves the peer process time to run and answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < until);
        // A last look, so that a condition met during the final pass still counts.
        return done();
    }
    // A unit simulator on a pair of its own; the COM network opens its port anew on the new pair.
    void StartUnit(const std::vector<std::string>& options, const std::string& script = "unit_sim.py")
    {
        // The old peer is ended before the pair it talks through is replaced.
        peer.reset();
        // The counter gives each pair a path of its own, starting at tty1.
        pair = std::make_unique<TPtyPair>(folder.Path() + "tty" + std::to_string(++m_pairs));
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath(script) };
        // Only the unit simulator takes the mode word and the password; another script gets the
        // terminal path and then its options.
        if (script == "unit_sim.py")
            argv.insert(argv.end(), { "pty", pair->PeerEnd(), "--password", kUnitPassword });
        else
            argv.push_back(pair->PeerEnd());
        argv.insert(argv.end(), options.begin(), options.end());
        peer = std::make_unique<TPeerProcess>(argv);
        // Waits at most 1000 * 10 ms, about 10 seconds, for the script to report.
        for (int i = 0; i < 1000 && !PeerSaid("READY"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(PeerSaid("READY")) << PeerOutput();
        // Entered on later calls only. The COM node is turned off, given one pass, then set and
        // turned on again, so that it opens the path just written to TELECOM.
        if (com != nullptr) {
            (void)com->SetBool(false);
            Pump([] { return false; }, 0);
            ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|19200|N|8|1"));
            (void)com->SetBool(true);
            Pump([] { return false; }, 0);
            ASSERT_NE(com->Port(), nullptr);
        }
    }
    void Connect()
    {
        // Queued before the click, because the prompt takes its answer while the click is being
        // handled.
        TypePassword(kUnitPassword);
        // The same handler opens and closes the link, so the button's state is set first, as a
        // press would do.
        window->BpCom.SetDown(true);
        window->BpComClick();
        // Callers must test HasFatalFailure after Connect, since this ASSERT does not end their
        // test.
        ASSERT_EQ(window->Mode(), TParamMode::Parametering);
    }
    std::string PeerOutput()
    {
        (void)peer->Done();
        return peer->Output();
    }
    // The added line end prevents a match on a longer line that merely begins with the same text.
    bool PeerSaid(std::string_view line) { return PeerOutput().find(std::string(line) + "\n") != std::string::npos; }
    void TypePassword(std::string typed)
    {
        // The text is captured by value because the callback runs after this function has
        // returned. The result is None since the callback closes the dialog itself with its Ok
        // button.
        headless->Answer(TDialogAnswer::Form(TModalResult::None, [typed](TCustomForm& form) {
            auto& dialog = static_cast<TDlgFiche&>(form);
            dialog.DlgZoneEdite.UserType(typed);
            dialog.DlgBpOk.UserClick();
        }));
    }

    std::unique_ptr<THard_Win> m_hard;
    std::unique_ptr<TPtyPair> pair;
    int m_pairs = 0;
    std::unique_ptr<TPeerProcess> peer;
    // Owns the tree that com and cnx point into; both are invalid once it is reset.
    TNodRootOwner m_root;
    TNodNetCom* com = nullptr;
    TNodConnexion* cnx = nullptr;
    TParamDVMainFiche* window = nullptr;
};

} // namespace

TEST_F(ParamWindowRoad, TheOperatorConnectsReadsTheUnitRenamesItAndDisconnects)
{
    if (HasFatalFailure()) return;
    ASSERT_EQ(window->LinkMediaCombo.Items().front(), "Connexion locale (COM2)");
    window->LinkMediaCombo.UserSelect(0);
    ASSERT_EQ(window->LinkKind(), 1);
    Connect();
    if (HasFatalFailure()) return;

    TNodRoot& mirror = window->Mirror();
    // "Delay" is the long name, so this also shows that the unit was read in long names.
    ASSERT_TRUE(Pump([&] { return mirror.FindPath(":Ress.M19.Delay") != nullptr; })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("PONG 0"));
    EXPECT_EQ(window->Unit().remoteKind, 4);
    EXPECT_FALSE(window->DisconnectRequested()) << "the right password and a unit of kind 4";
    EXPECT_EQ(window->CacheName(), "UNIT");
    EXPECT_TRUE(window->BpSaveStructure.Enabled());
    ASSERT_TRUE(Pump([&] { return window->StatusStateText.Caption() == "Run"; }));
    EXPECT_TRUE(window->BpCom.Down());
    EXPECT_TRUE(window->BpStructNew.Enabled());
    EXPECT_FALSE(window->BpUpDateDNLc.Enabled());

    TNod* identity = mirror.FindPath(":System.Identity");
    ASSERT_NE(identity, nullptr);
    // This changes the mirror only; the passes made by Pump carry the value to the unit.
    ASSERT_TRUE(identity->SetValueText("Pumping station"));
    // The wait is for the reading back, which follows the write, so the write can then be checked
    // without waiting.
    ASSERT_TRUE(Pump([&] { return PeerSaid("UNITREAD :System.Identity"); })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("UNITWRITE :System.Identity Pumping station"));
    ASSERT_TRUE(Pump([&] { return window->Dialogue().WrittenCount() == 0; }));

    // Nothing the operator typed reaches the monitor, the memo or the status bar.
    for (const std::string& line : window->Memo.Lines()) EXPECT_EQ(line.find(kUnitPassword), std::string::npos) << line;
    // Without a line in the memo, the loop above would pass without checking anything.
    EXPECT_FALSE(window->Memo.Lines().empty());
    EXPECT_EQ(window->StatusLineText.Caption().find(kUnitPassword), std::string::npos);
    EXPECT_EQ(terminal.find(kUnitPassword), std::string::npos);

    window->BpCom.SetDown(false);
    window->BpComClick();
    ASSERT_TRUE(Pump([&] { return !window->Dialogue().IsConnected(); }));
    // One more pass after the link has closed, before the window's mode is checked.
    Pump([] { return false; }, 0);
    EXPECT_EQ(window->Mode(), TParamMode::Idle);
    EXPECT_FALSE(window->BpCom.Down());
}

TEST_F(ParamWindowRoad, AStructureSavedFromOneUnitIsRestoredIntoAUnitOfShortNamesAfterTheTwoQuestions)
{
    if (HasFatalFailure()) return;
    window->LinkMediaCombo.UserSelect(0);
    Connect();
    if (HasFatalFailure()) return;
    TNodRoot& mirror = window->Mirror();
    ASSERT_TRUE(Pump([&] { return mirror.FindPath(":Ress.M19.Delay") != nullptr; })) << PeerOutput();
    // The save says first that the file keeps the unit's secrets.
    const std::string file = folder.File("Unit.QK2");
    // Answers are used in the order they are queued: the warning first, then the file name.
    headless->Answer(TDialogAnswer::Button(TModalResult::Ok));
    headless->Answer(TDialogAnswer::File(file));
    window->BpSaveStructureClick();
    ASSERT_TRUE(std::filesystem::exists(file));
    // Only the warning is counted; neither the password prompt nor the file dialog adds a box
    // text.
    EXPECT_EQ(BoxTexts().size(), 1u);
    window->BpCom.SetDown(false);
    window->BpComClick();
    // Both ends of the link must be at rest, since StartUnit is about to replace the terminal pair
    // under it.
    ASSERT_TRUE(Pump([&] { return !window->Dialogue().IsConnected() && cnx->Status() == TRunState::Stop; }));

    // Version 1.02.01 gives 10201, a unit of short names, while the saved file holds long ones, so
    // the restore has to convert.
    StartUnit({ "--resources", "2", "--version", "1.02.01", "--identity", "Target" });
    if (HasFatalFailure()) return;
    Connect();
    if (HasFatalFailure()) return;
    // "TpInt" cannot be left over from the first unit, whose names were long, so the wait ends
    // only on the new unit's structure.
    ASSERT_TRUE(Pump([&] { return mirror.FindPath(":Ress.M1.TpInt") != nullptr; })) << PeerOutput();
    EXPECT_TRUE(window->Vocabulary().shortNames);
    headless->Answer(TDialogAnswer::File(file));
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes)); // replace the parametering
    headless->Answer(TDialogAnswer::Button(TModalResult::No)); // keep the unit's PIN and phone number
    window->BpLoadStructureClick();
    // No answer left over means that the file dialog and both questions really appeared.
    EXPECT_EQ(headless->PendingAnswers(), 0u);
    ASSERT_TRUE(window->Dialogue().InTransfer());
    // Waits for any verdict, so a failed transfer ends the wait at once and is reported by the
    // next check instead of running out the 90 seconds.
    ASSERT_TRUE(Pump([&] { return PeerOutput().find("TRANSFER ") != std::string::npos; }, 90)) << PeerOutput();
    EXPECT_NE(PeerOutput().find("TRANSFER OK"), std::string::npos) << PeerOutput();
    // After the last frame the unit's structure is read again.
    ASSERT_TRUE(Pump(
        [&] { return mirror.FindPath(":System.Identity") != nullptr && !window->Dialogue().StructureReloading(); }));
}

TEST_F(ParamWindowRoad, TheApplicationIsUpdatedOverTheLocalLinkAfterTheQuestion)
{
    if (HasFatalFailure()) return;
    const std::string hex = ":10004000000102030405060708090A0B0C0D0E0FB0\r\n:00000001FF\r\n";
    // Written to the loader's own folder, which is why the bare name "app.hex" is enough in the
    // preferences.
    ASSERT_TRUE(OsWriteFile(
        TSocketLoader::Folder() + "app.hex", hex.data(), hex.size(), TWriteMode::Replace, TMakeFolders::Yes));
    // The loader script takes the place of the unit simulator, and the COM node, which exists by
    // now, is reopened on the new pair.
    StartUnit({ "text" }, "loader_unit.py");
    if (HasFatalFailure()) return;
    window->LinkMediaCombo.UserSelect(0);
    // The preferences page names the file; its validation gives it to the window.
    ASSERT_TRUE(window->Onglet.UserSelectPage(window->TabSheetPreference.PageIndex()));
    window->Preferences()->EdUpDateFile.UserType("app.hex");
    EXPECT_EQ(window->Preferences()->EdUpDateFile.Text(), "app.hex");
    Pump([] { return false; }, 0);
    EXPECT_EQ(window->Preferences()->EdUpDateFile.Text(), "app.hex") << "a refresh keeps what the operator typed";
    window->Preferences()->BpValideClick();
    Pump([] { return false; }, 0);
    // The typed name reaches the window only after the validation and one pass.
    ASSERT_EQ(window->UpdateFile(), "app.hex");
    // The click handler is called directly below, so whether an operator could press the button
    // has to be checked separately.
    ASSERT_TRUE(window->BpUpDateDNLc.Enabled());
    // The confirmation is queued before the password, in the order the window asks for them.
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    TypePassword("Secr3tPw");
    window->BpUpDateDNLc.SetDown(true);
    window->BpUpDateDNLcClick();
    ASSERT_EQ(window->Mode(), TParamMode::UpdateApplication);
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts().front().find("app.hex"), std::string::npos) << "the question names the file";
    // Idle says only that the update has ended; the loader status and the line received by the
    // peer show how it went.
    ASSERT_TRUE(Pump([&] { return window->Mode() == TParamMode::Idle; }, 60)) << PeerOutput();
    EXPECT_EQ(window->Dialogue().LoaderPhaseStatus(), 3)
        << PeerOutput() << testing::PrintToString(window->Memo.Lines());
    // The peer reports the record without its line ending, exactly as it stands in the file.
    EXPECT_TRUE(PeerSaid("LINE :10004000000102030405060708090A0B0C0D0E0FB0")) << PeerOutput();
    EXPECT_FALSE(window->BpUpDateDNLc.Down());
    for (const std::string& line : window->Memo.Lines()) EXPECT_EQ(line.find("Secr3tPw"), std::string::npos) << line;
    EXPECT_EQ(window->LbQOPAction.Caption().find("Secr3tPw"), std::string::npos);
}
