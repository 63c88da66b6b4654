// The object forms on a real link: the unit simulator tests/peers/unit_sim.py (with the objects of the forms)
// on one end of a socat pseudo-terminal pair, the link dialogue on the other, and the forms of the mirror's
// objects opened headless as the parametering window opens them. What the operator validates reaches the
// unit and is read back into the form; what the unit marks read-only is shown as a label and never written.

#include "comm/CommFixtures.h"
#include "comm/Net_Com.h"
#include "journal/JrnlContext.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "line/Mess_Loader.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"
#include "qop/Mess_QOP.h"
#include "resources/ResourcesContext.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Dorvan.h"
#include "unitforms/ParamDVDialogue.h"
#include "unitforms/Telecom.h"
#include "web/WebContext.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ShellContext.h"
#include "windows/WFormIO.h"
#include "windows/WFormModem.h"
#include "windows/WFormTrace.h"
#include "windows/WFormUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Both sides get this one value, the simulator on its command line and the link dialogue in
// OpenLink. The first test then searches for it in the unit's output and the memo.
constexpr const char* kUnitPassword = "unitpw";

// SetUp builds the network, the mirror and the headless application without any unit. Start brings
// up the simulator and waits until the mirror is filled; only then can Open find an object and
// show its form. Each test therefore calls Start first, and everything after it advances through
// Pump, since nothing here runs in the background except the simulator.
class UnitFormsRoad : public TCommTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TCommTest::SetUp();
        ASSERT_TRUE(RegisterQopProtocols(ProtocolRegistry()));
        ASSERT_TRUE(RegisterLoaderProtocol(ProtocolRegistry()));
        // TCom keeps using the fixture's own loop from here on, so TearDown detaches it before
        // m_loop is destroyed.
        TCom::AttachLoop(&m_loop);
        com = Add<TNodNetCom>(*root, "COM");
        (void)com->SetPropBool(6, true); // Monitor
        cnx = static_cast<TNodConnexionCOM*>(com->ChildById(TNodNetCom::kConnexionId));
        // This handler is the way from a form to the unit: a change to a mirror node raises an
        // event, and the fiche turns it into requests on the link.
        mirrorOwner = TNodRoot::Create(false, [this](TNodEvent& event) { fiche.OnMirrorEvent(event); });
        mirror = mirrorOwner.get();
        // The mirror makes the unit's objects of their marker classes, whose codes choose the forms.
        RegisterTreeClasses(registry);
        RegisterDorvanClasses(registry);
        // The registry must be in place before the structure is read, because the nodes are made
        // as the answers arrive.
        mirror->SetRegistry(&registry);
        mirror->Command(TNodCommand::MakePassive);
        fiche.SetMirror(mirror);
        vocabulary.mirrorRoot = mirror;
        app = std::make_unique<TApplication>(m_loop, std::make_unique<THeadlessBackend>());
        SetParamDialogue(&dialogue);
    }
    void TearDown() override
    {
        // The order matters: the dialogue is unhooked and the forms are freed while the mirror
        // nodes they show still exist, and the application goes only after its forms.
        SetParamDialogue(nullptr);
        while (!TWActiveForm::ActiveRegistry().empty()) TWForm::FreeForm(*TWActiveForm::ActiveRegistry().back());
        app.reset();
        // The connection is stopped first and given some scheduler passes, so that it closes while
        // the simulator and the pseudo-terminal are still there.
        if (cnx != nullptr) cnx->SetStatus(TRunState::Stop);
        Run(20);
        peer.reset();
        pair.reset();
        mirrorOwner.reset();
        TCommTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    void Start()
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        // The format below names the port COM2; this entry under the same name leads it to the
        // program's end of the pair, so it has to be written before the network is switched on.
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|19200|N|8|1"));
        (void)com->SetBool(true);
        Run(20);
        ASSERT_NE(com->Port(), nullptr);
        peer = std::make_unique<TPeerProcess>(
            std::vector<std::string> { "/usr/bin/python3", PeerScriptPath("unit_sim.py"), "pty", pair->PeerEnd(),
                "--password", kUnitPassword, "--forms", "--resources", "1" });
        // The simulator is a separate process, so this waits in real time, up to 1000 times 10 ms,
        // or ten seconds. The scheduler need not run yet.
        for (int i = 0; i < 1000 && !PeerSaid("READY"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(PeerSaid("READY")) << PeerOutput();
        // Ok means only that the link was accepted. The structure comes in during the Pump calls
        // that follow.
        ASSERT_EQ(
            fiche.OpenLink(TLinkKind::LocalCom, cnx, TLinkRequest::Parametering, kUnitPassword, "USER"), TStatus::Ok);
        ASSERT_TRUE(Pump([&] { return mirror->FindPath(":Diff.Call.CallRemain") != nullptr; })) << PeerOutput();
        // The mirror's nodes take their kinds' codes when the structure is read over nodes that exist.
        ASSERT_TRUE(fiche.QueueRequest(TTelecomKind::GetClassStructure, ":", false));
        // Both halves count: the class code shows that the answer was applied to an existing node,
        // and the empty queue lets the tests start with no request of the set-up still under way.
        ASSERT_TRUE(Pump([&] {
            return mirror->FindPath(":Ress.Meter")->GetClassCode() == 772 && !fiche.HasRequests();
        })) << PeerOutput();
        // The description is drawn from the mirror's nodes, so it can be made only once the
        // structure and the class codes are there.
        description = DescribeUnit(*mirror, vocabulary);
    }
    // Scheduler, event-loop and form passes until the condition holds or the real-time bound passes.
    bool Pump(const std::function<bool()>& done, int seconds = 30)
    {
        // The bound is measured on the real clock because the simulator answers in real time,
        // whatever the scheduler's clock says.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            fiche.Refresh();
            TWForm::StepAllForms(TFormStep::Refresh);
            Run(10);
            (void)m_loop.RunOnce(1);
            // The pause leaves the simulator time to work; without it the passes would race ahead
            // of its answers.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last check, so that a condition met during the final pass still counts.
        return done();
    }
    std::string PeerOutput()
    {
        (void)peer->Done();
        return peer->Output();
    }
    // The added newline makes the match run to the end of a line: "CoefA 5" is not found in "CoefA
    // 50". The output is cumulative, so a line said earlier in the test matches as well.
    bool PeerSaid(std::string_view line) { return PeerOutput().find(std::string(line) + "\n") != std::string::npos; }
    // Builds the container form for the node and pumps until the form of the node's kind exists
    // and is active. Failures are thrown, because the fatal assertions of GoogleTest can only be
    // used in functions returning void. The form stays open until TearDown frees it.
    TWActiveNodExplore& Open(std::string_view path)
    {
        TNod* node = mirror->FindPath(path);
        if (node == nullptr) throw std::runtime_error("no such object in the mirror");
        TWParamFormStd& container
            = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, node, false);
        container.SetBounds(0, 0, 800, 700);
        if (!Pump([&] { return container.KindForm() != nullptr && container.KindForm()->IsActive(); }))
            throw std::runtime_error(
                "no active form for " + std::string(path) + ", class code " + std::to_string(node->GetClassCode()));
        return *container.KindForm();
    }
    // The click only starts the work; the caller has to pump before the unit sees the change.
    static void Validate(TWActiveNodExplore& form) { form.ToolBar()->SpBValider.UserClick(); }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TWebContext webContext;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TWinFrameContext winFrameContext;
    TShellContext shellContext;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    std::unique_ptr<TApplication> app;
    TNodNetCom* com = nullptr;
    TNodConnexionCOM* cnx = nullptr;
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
    // Two hooks are filled, and through them the fiche asks the open forms which node to read next
    // and whether their read rotation is active. They are static calls, so no form has to exist
    // yet.
    TTelecomFiche fiche { TTelecomFiche::THooks { {}, {}, {}, [] { return TWActiveNodExplore::NextNodeToRead(); },
        [] { return TWActiveNodExplore::IsReadRotationActive(); }, {}, {} } };
    TNodClassRegistry registry;
    // Declared after the fiche and the registry it depends on, so it would also be destroyed
    // before them. The plain pointer below does not own the tree.
    TNodRootOwner mirrorOwner;
    TNodRoot* mirror = nullptr;
    TUnitVocabulary vocabulary;
    TUnitDescription description;
    TParamDVDialogue dialogue { fiche, vocabulary, description };
};

} // namespace

TEST_F(UnitFormsRoad, EachValidatedChangeReachesTheUnitAndIsReadBack)
{
    Start();
    // A fatal assertion inside Start leaves only Start, so the test has to stop itself.
    if (HasFatalFailure()) return;

    // The counter: its value typed with two decimals, its unit read-only.
    auto& meter = dynamic_cast<TWFormRess_Cpt&>(Open(":Ress.Meter"));
    // The cast is to a reference: a control of another type throws and fails the test instead of
    // giving a null pointer.
    auto& value = dynamic_cast<TEdit&>(*meter.FindRowByTag(2)->control);
    EXPECT_EQ(value.Text(), "123,45");
    ParamRow* unit = meter.FindRowByPath("Unit");
    ASSERT_TRUE(unit != nullptr && unit->control != nullptr);
    EXPECT_NE(dynamic_cast<TLabel*>(unit->control), nullptr) << "a read-only property is a label";
    EXPECT_EQ(unit->control->Caption(), "m3");
    value.UserType("200,5");
    Validate(meter);
    // The value travels as a whole number of hundredths: 200,5 with two decimals is 200,50, sent
    // as 20050.
    ASSERT_TRUE(Pump([&] { return PeerSaid("UNITWRITE :Ress.Meter.Out 20050"); })) << PeerOutput();
    // Checked without another pass in between, since the next ones could already bring the
    // read-back and make the form active again.
    EXPECT_FALSE(meter.IsActive()) << "busy while its requests are queued";
    ASSERT_TRUE(Pump([&] { return meter.IsActive() && fiche.WrittenCount() == 0; })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("UNITREAD :Ress.Meter.Out")) << "read back";
    EXPECT_EQ(value.Text(), "200,5");

    // The measure's scaling window writes both coefficients.
    auto& level = dynamic_cast<TWFormRess_Mes&>(Open(":Ress.Level"));
    level.ScaleButton()->UserClick();
    ASSERT_NE(level.Interpreter(), nullptr);
    // The values are typed only after the window's first refresh, so that this refresh cannot
    // replace them.
    ASSERT_TRUE(Pump([&] { return level.Interpreter()->RefreshedOnce(); }));
    level.Interpreter()->EdXMax.UserType("20");
    level.Interpreter()->EdY2.UserType("100");
    level.Interpreter()->EdY1.UserType("0");
    level.Interpreter()->BpValider.UserClick();
    // With the low end of X at 0, the slope is (100 - 0) / (20 - 0) = 5 and the offset is 0. The
    // two writes may come in either order.
    ASSERT_TRUE(Pump([&] {
        return PeerSaid("UNITWRITE :Ress.Level.CoefA 5") && PeerSaid("UNITWRITE :Ress.Level.CoefB 0");
    })) << PeerOutput();

    // The notification switched to GSM-IP with an address.
    TWActiveNodExplore& call = Open(":Diff.Call");
    auto& medium = dynamic_cast<TComboBox&>(*call.FindRowByTag(2)->control);
    // The index chosen in the list is the value written: entry 1 becomes TypeCnx 1.
    medium.UserSelect(1);
    dynamic_cast<TEdit&>(*call.FindRowByTag(4)->control).UserType("10.1.2.3");
    Validate(call);
    ASSERT_TRUE(Pump([&] {
        return PeerSaid("UNITWRITE :Diff.Call.TypeCnx 1") && PeerSaid("UNITWRITE :Diff.Call.DestIP 10.1.2.3");
    })) << PeerOutput();

    // The signalling input's labels; its read-only state is never written.
    TWActiveNodExplore& door = Open(":Ress.Door");
    dynamic_cast<TEdit&>(*door.FindRowByPath("Actif")->control).UserType("Opened");
    Validate(door);
    ASSERT_TRUE(Pump([&] { return PeerSaid("UNITWRITE :Ress.Door.Actif Opened"); })) << PeerOutput();
    // The link must be idle before the output is searched for forbidden writes, or a late one
    // would go unnoticed.
    ASSERT_TRUE(Pump([&] { return fiche.WrittenCount() == 0 && !fiche.HasRequests(); }));
    const std::string said = PeerOutput();
    // The texts have no value at the end, so a write of any value is caught. The space after Coef
    // closes the name, so that a longer name beginning the same way does not match.
    for (const char* never :
        { "UNITWRITE :Ress.Meter.Unit", "UNITWRITE :Ress.Door.State", "UNITWRITE :Ress.Meter.Coef " })
        EXPECT_EQ(said.find(never), std::string::npos) << never;
    EXPECT_EQ(said.find(kUnitPassword), std::string::npos);
    for (const std::string& line : fiche.Memo()) EXPECT_EQ(line.find(kUnitPassword), std::string::npos) << line;
}

TEST_F(UnitFormsRoad, TheModemCardAndTraceFormsWriteTheirChangesAndThePinStaysHidden)
{
    Start();
    if (HasFatalFailure()) return;

    // The modem: its history and level from the unit, a new PIN typed masked.
    auto& modem = dynamic_cast<TWFormModem&>(Open(":Net.GSM"));
    ASSERT_NE(modem.History(), nullptr);
    // The expected lines come from GsmStatusText itself, so the test fixes the two status codes
    // and their order, not the wording.
    EXPECT_EQ(modem.History()->Items(), (std::vector<std::string> { GsmStatusText(9), GsmStatusText(13) }));
    EXPECT_EQ(dynamic_cast<TGauge&>(*modem.FindRowByTag(TWFormModem::kLevel)->control).Progress(), 18);
    EXPECT_NE(dynamic_cast<TLabel*>(modem.FindRowByPath("TxSMSCount")->control), nullptr);
    auto& pin = dynamic_cast<TEdit&>(*modem.FindRowByPath("CPin")->control);
    // The mask concerns the display only; Text still gives the typed digits, as the check after
    // the read-back shows.
    EXPECT_EQ(pin.PasswordChar(), '*');
    pin.UserType("9876");
    Validate(modem);
    // The simulator reports a PIN by its length, here four characters for 9876, which is why the
    // whole output can be searched for the digits at the end.
    ASSERT_TRUE(Pump([&] { return PeerSaid("UNITWRITE :Net.GSM.CPin (4 characters)"); })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return modem.IsActive() && fiche.WrittenCount() == 0; })) << PeerOutput();
    EXPECT_EQ(mirror->FindPath(":Net.GSM.CPin")->GetValueText(), "9876") << "read back";
    EXPECT_EQ(pin.Text(), "9876");

    // The I/O card: the analogue input's mode.
    auto& card = dynamic_cast<TWFormIO&>(Open(":IO.Card1"));
    // IoRowId makes the row's tag from the kind, the index and the part. The index counts from 0,
    // so index 0 is the input the unit calls AI1.
    auto& mode = dynamic_cast<TComboBox&>(*card.FindRowByTag(IoRowId(TIoKind::AnalogIn, 0, TIoPart::Mode))->control);
    EXPECT_EQ(mode.ItemIndex(), 0);
    EXPECT_NE(
        dynamic_cast<TLabel*>(card.FindRowByTag(IoRowId(TIoKind::AnalogIn, 0, TIoPart::Channel))->control), nullptr)
        << "a measured value the unit keeps read-only";
    mode.UserSelect(2);
    Validate(card);
    ASSERT_TRUE(Pump([&] { return PeerSaid("UNITWRITE :IO.Card1.AI1.Mode 2"); })) << PeerOutput();

    // The trace's capacity.
    auto& trace = dynamic_cast<TWFormTrace&>(Open(":Trace.T1"));
    auto& capacity = dynamic_cast<TSpinEdit&>(*trace.FindRowByPath("Step")->control);
    EXPECT_EQ(capacity.Value(), 512);
    capacity.UserSetValue(1024);
    Validate(trace);
    ASSERT_TRUE(Pump([&] { return PeerSaid("UNITWRITE :Trace.T1.Step 1024"); })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return fiche.WrittenCount() == 0 && !fiche.HasRequests(); }));

    const std::string said = PeerOutput();
    // The space after AI1 matters: AI1.Mode is rightly written in this test, and only a write to
    // the input's own value may not appear.
    for (const char* never :
        { "UNITWRITE :Net.GSM.TxSMSCount", "UNITWRITE :Net.GSM.Level", "UNITWRITE :IO.Card1.AI1 " })
        EXPECT_EQ(said.find(never), std::string::npos) << never;
    EXPECT_EQ(said.find("9876"), std::string::npos) << "the unit's own output keeps the PIN too";
    // Finding no PIN would also be true of a memo that never recorded the exchange, so at least
    // one masked line is required too.
    bool maskedRead = false;
    for (const std::string& line : fiche.Memo()) {
        EXPECT_EQ(line.find("9876"), std::string::npos) << line;
        maskedRead = maskedRead || line.find("<- ****") != std::string::npos;
    }
    EXPECT_TRUE(maskedRead) << "the monitor shows the PIN's read-back, masked";
}
