// The preparation editor driven as the operator drives it, on the headless backend: names refused with the
// warning (case ignored), renames, moves that beep at the ends, the element box filled from the nodes and the
// numbers written back clamped, the header and label boxes, the element limit, the check marks, the reload and
// the save and load buttons that stay pressed while their request is pending, and GRPH hiding the editor.

#include "GraphWindowsFixture.h"
#include "graphcontrol/WGrphTraceDispo.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclDialogs.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"
#include "winframe/Win_DlgTools.h"

namespace {

using namespace plotwing;
using namespace plotwing::testing;

// Tests build preparations and elements directly in the folder, let the editor reread them with
// Refresh, then act through click handlers and the controls' User methods. Results are read from
// the nodes, the controls, the beep count and the list of dialogs shown. A click that opens a
// dialog runs it to its end, so the answer has to be queued on the headless backend before the
// click. Work the windows put off, such as rebuilding the graph, reacting to a reload or updating
// a pressed button, is done by Tick.
class PrepaEditor : public GraphWindowsTest {
protected:
    void SetUp() override
    {
        GraphWindowsTest::SetUp();
        Apply();
        Editor().Show();
    }
    // The input dialog answered with the text (OK) or cancelled.
    void Type(std::string text)
    {
        // The callback runs when the dialog opens, after this method has returned, so it holds its
        // own copy of the text. The cast to a reference throws if some other form takes the
        // answer.
        headless->Answer(TDialogAnswer::Form(TModalResult::Ok, [text](TCustomForm& form) {
            auto& dialog = dynamic_cast<TDlgFiche&>(form);
            dialog.DlgZoneEdite.UserType(text);
        }));
    }
    void CancelInput() { headless->Answer(TDialogAnswer::Form(TModalResult::Cancel)); }
    // Titles come in folder order, which the move tests rely on.
    std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        (void)Folder().FillTitleList(titles, nullptr);
        return titles;
    }
    // The message boxes shown since the last call: caption and text.
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> boxes;
        for (const TShownDialog& shown : headless->Shown())
            if (shown.kind == TDialogKind::MessageBox) boxes.push_back(shown.caption + ": " + shown.text);
        // Clears the other kinds of dialog too, so a test that wants to look at those has to read
        // them before calling this.
        headless->ClearShown();
        return boxes;
    }
    // EXPECT is used because ASSERT returns without a value and so needs a void function.
    TNodPrepaGrph& Prepa(std::string_view title)
    {
        TNodPrepaGrph* prepa = Folder().CreatePrepa(title);
        EXPECT_NE(prepa, nullptr);
        return *prepa;
    }
    // An edit is written to its node when it loses the focus, hence the move to the label. Do not
    // pass EdItemLibelle itself: the focus would stay where it is.
    void Leave(TEdit& edit, std::string text)
    {
        edit.SetFocus();
        edit.UserType(std::move(text));
        Editor().EdItemLibelle.SetFocus();
    }
};

TEST_F(PrepaEditor, WithAnEmptyFolderTheElementSideIsEmptyAndAddingBeeps)
{
    TPrepaForm& editor = Editor();
    editor.Refresh();
    EXPECT_EQ(editor.Current(), nullptr);
    EXPECT_EQ(editor.EdTraceList.Count(), 0);
    EXPECT_FALSE(editor.EdTraceList.Enabled());
    EXPECT_FALSE(editor.BoxEditeItem.Visible());
    EXPECT_EQ(editor.TxtTraceList.Caption(), "Elements du graphique");
    // The count runs on through the test, so checks compare with a starting value. Here each of
    // the four commands adds one beep.
    const int beeps = headless->Beeps();
    editor.BpSeuilAddClick();
    editor.BpGridAddClick();
    editor.BpTraceAddClick();
    editor.BpItemSubClick();
    EXPECT_EQ(headless->Beeps(), beeps + 4);
    EXPECT_EQ(headless->PendingAnswers(), 0u);
}

TEST_F(PrepaEditor, ANewTitleEqualToAnotherIgnoringCaseWarnsAndCreatesNothing)
{
    TPrepaForm& editor = Editor();
    (void)Prepa("BOILER");
    struct TCase {
        std::string typed;
        std::vector<std::string> titles;
        std::vector<std::string> boxes;
    };
    const std::string warning = "v@xo-graph: Un graphique porte d\xE9j\xE0 ce nom";
    // The cases share one folder and run in order. "Boiler" collides with BOILER, an empty title
    // is dropped without a warning, and "Pumps" is created, which the checks after the loop build
    // on.
    for (const TCase& c : { TCase { "Boiler", { "BOILER" }, { warning } }, TCase { "", { "BOILER" }, {} },
             TCase { "Pumps", { "BOILER", "Pumps" }, {} } }) {
        // Queued before the click, which opens the input dialog and waits for its result.
        Type(c.typed);
        editor.BpPrepaNewClick();
        EXPECT_EQ(Titles(), c.titles) << c.typed;
        EXPECT_EQ(Boxes(), c.boxes) << c.typed;
    }
    EXPECT_EQ(editor.Current()->Title(), "Pumps") << "the new preparation is current";
    EXPECT_EQ(editor.BoxEditePrepa.Caption(), " Graphic \"Pumps\" ");
    CancelInput();
    editor.BpPrepaNewClick();
    EXPECT_EQ(Titles().size(), 2u);

    // Duplicating applies the same title check as creating. A copy goes to the end of the folder
    // and becomes current.
    Type("boiler");
    editor.BpPrepaDuplicClick();
    EXPECT_EQ(Boxes(), std::vector<std::string> { warning });
    Type("Pumps 2");
    editor.BpPrepaDuplicClick();
    EXPECT_EQ(Titles(), (std::vector<std::string> { "BOILER", "Pumps", "Pumps 2" }));
    EXPECT_EQ(editor.Current()->Title(), "Pumps 2");
}

TEST_F(PrepaEditor, RenameKeepsItsOwnTitleFreeAndRefusesAnothersWithTheWarning)
{
    TPrepaForm& editor = Editor();
    (void)Prepa("Boiler");
    TNodPrepaGrph& pumps = Prepa("Pumps");
    editor.SelectPrepa(&pumps);
    // The preparation being renamed must be left out of the duplicate check, or a change of case
    // alone would be refused.
    Type("PUMPS");
    editor.BpPrepaRenameClick();
    EXPECT_EQ(pumps.Title(), "PUMPS") << "renaming to its own title (another case) succeeds";
    Type("boiler");
    editor.BpPrepaRenameClick();
    EXPECT_EQ(pumps.Title(), "PUMPS");
    // One box for two renames: the first raised no warning.
    EXPECT_EQ(Boxes().size(), 1u);
    // The selector has taken the new title and still points at the renamed preparation.
    EXPECT_EQ(editor.PopUpPrepa.Items(), (std::vector<std::string> { "Boiler", "PUMPS" }));
    EXPECT_EQ(editor.PopUpPrepa.ItemIndex(), 1);
}

TEST_F(PrepaEditor, PreparationsAndElementsMoveOnePlaceAndBeepAtTheEnds)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& first = Prepa("A");
    (void)Prepa("B");
    editor.SelectPrepa(&first);
    const int beeps = headless->Beeps();
    editor.BpPrepaPrevClick();
    EXPECT_EQ(headless->Beeps(), beeps + 1) << "the first preparation cannot move up";
    editor.BpPrepaNextClick();
    EXPECT_EQ(Titles(), (std::vector<std::string> { "B", "A" }));
    // The selection follows the moved preparation, so a second click acts on A again and finds it
    // last.
    EXPECT_EQ(editor.PopUpPrepa.ItemIndex(), 1);
    editor.BpPrepaNextClick();
    EXPECT_EQ(headless->Beeps(), beeps + 2) << "the last cannot move down";

    (void)first.AddThreshold("T1");
    (void)first.AddGrid("G1");
    editor.Refresh();
    editor.EdTraceList.UserSelect(0);
    ASSERT_EQ(editor.CurrentElement(), 1);
    editor.BpHautClick();
    EXPECT_EQ(headless->Beeps(), beeps + 3) << "a fixed property precedes the first element";
    editor.BpBasClick();
    EXPECT_EQ(editor.CurrentElement(), 2) << "the index follows the element";
    // T1 and G1 changed places in the node itself, and the list below shows the same order.
    EXPECT_EQ(first.ElementAt(2)->Title(), "T1");
    EXPECT_EQ(editor.EdTraceList.Items(), (std::vector<std::string> { "Grid|G1", "Threshold|T1" }));
    editor.BpBasClick();
    EXPECT_EQ(headless->Beeps(), beeps + 4);
}

TEST_F(PrepaEditor, TheElementBoxShowsTheNodesAndWritesNumbersBackAsTheyAreStored)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    TNodGrphTrace* trace = prepa.AddTrace("Flow.Pump A", "/vexo/S1/T1");
    ASSERT_NE(trace, nullptr);
    editor.Refresh();
    editor.EdTraceList.UserSelect(0);
    EXPECT_TRUE(editor.BoxEditeItem.Visible());
    EXPECT_EQ(editor.BoxEditeItem.Caption(), " Historical \"Flow.Pump A\"");
    EXPECT_EQ(editor.EdItemDigit.Text(), "10");
    // The list position is not the stored kind: further down, position 3 is stored as 6.
    EXPECT_EQ(editor.PopUpItemVisualKind.ItemIndex(), 1) << "Line";
    EXPECT_EQ(editor.BpItemAddress.Caption(), "/vexo/S1/T1");
    EXPECT_TRUE(editor.BpStatistic.Visible());
    EXPECT_FALSE(editor.EdItemStepSeuil.Visible());

    struct TCase {
        TEdit& edit;
        std::string typed;
        std::string shown;
    };
    // Digits are kept within 1 to 15 and decimals stop at 8, while text that is no number reads as
    // 0. The edit then shows the stored value, so 40 turns into 15 on leaving. The order matters:
    // the digit case with 0 comes last and leaves the 1 checked below.
    for (const TCase& c : { TCase { editor.EdItemDigit, "40", "15" }, TCase { editor.EdItemDigit, "0", "1" },
             TCase { editor.EdItemDecimal, "9", "8" }, TCase { editor.EdItemMax, "abc", "0" } }) {
        Leave(c.edit, c.typed);
        EXPECT_EQ(c.edit.Text(), c.shown) << c.typed;
    }
    EXPECT_EQ(trace->GetPropText(TNodPrepaObj::kPropDigit), "1");
    EXPECT_EQ(trace->GetPropText(TNodPrepaObj::kPropDecimal), "8");

    // The focus is already on the label, so typing there causes no write.
    editor.EdItemLibelle.UserType("Debit");
    EXPECT_EQ(trace->Title(), "Flow.Pump A") << "the label waits for the next write";
    // Choosing a kind writes the whole element box, which carries the waiting label along with it.
    editor.PopUpItemVisualKind.UserSelect(3);
    EXPECT_EQ(trace->Title(), "Debit");
    EXPECT_EQ(trace->GetPropLong(TNodGrphTrace::kPropKind), 6);

    TNodPrepaObj* grid = prepa.AddGrid("Lines");
    editor.Refresh();
    editor.EdTraceList.UserSelect(1);
    ASSERT_EQ(editor.CurrentElement(), 2);
    EXPECT_FALSE(editor.BpStatistic.Visible());
    EXPECT_TRUE(editor.EdItemStepSeuil.Visible());
    EXPECT_EQ(editor.TxtItemStepSeuil.Caption(), "Pas de la grille");
    // A decimal comma is accepted: "2,5" is stored as 2.5.
    Leave(editor.EdItemStepSeuil, "2,5");
    EXPECT_DOUBLE_EQ(grid->GetPropDouble(TNodGrphGrid::kPropStep), 2.5);
}

TEST_F(PrepaEditor, UncheckingTheHeaderDisablesTheLabelsBoxAndKeepsTheirStoredFlag)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    // The label flag is set in the node first, so the test can tell a box that is merely shown
    // unchecked from a flag that was cleared.
    ASSERT_TRUE(prepa.SetPropSmall(TNodPrepaGrph::kPropTraceFlg, 1));
    editor.Refresh();
    EXPECT_TRUE(editor.CheckPrepaLibelle.Enabled());
    EXPECT_TRUE(editor.CheckPrepaLibelle.Checked());
    editor.CheckPrepaHeader.UserClick();
    EXPECT_EQ(prepa.GetPropSmall(TNodPrepaGrph::kPropHeader), 0);
    EXPECT_FALSE(editor.CheckPrepaLibelle.Enabled());
    // The box no longer mirrors the node here: it shows unchecked while the stored flag is still
    // 1.
    EXPECT_FALSE(editor.CheckPrepaLibelle.Checked());
    EXPECT_EQ(prepa.GetPropSmall(TNodPrepaGrph::kPropTraceFlg), 1);
}

TEST_F(PrepaEditor, TheTimeScaleIsShownClampedAndWrittenAsChosen)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    // The node accepts 9 although the intervals end at 7. The limit is applied when the value is
    // shown, so the selector stands on Year.
    ASSERT_TRUE(prepa.SetPropSmall(TNodPrepaGrph::kPropTimeScale, 9));
    editor.Refresh();
    EXPECT_EQ(editor.PopUpPrepaEchelle.ItemIndex(), 7);
    EXPECT_EQ(editor.PopUpPrepaEchelle.Items()[7], "Year");
    // A choice stores its list position unchanged as the time scale.
    editor.PopUpPrepaEchelle.UserSelect(1);
    EXPECT_EQ(prepa.GetPropSmall(TNodPrepaGrph::kPropTimeScale), 1);
    EXPECT_EQ(editor.PopUpPrepaEchelle.Items()[1], "1/4 Hour");
}

TEST_F(PrepaEditor, ATwentyFirstElementIsRefusedWithABeep)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    // Adding twenty elements under one title also exercises the renaming of duplicates: the first
    // keeps T and the twentieth becomes T_19.
    for (int i = 0; i < 20; ++i) ASSERT_NE(prepa.AddThreshold("T"), nullptr);
    editor.Refresh();
    const int beeps = headless->Beeps();
    // The answer is queued so that a title is there if the command asks for one; the element must
    // still be refused.
    Type("One more");
    editor.BpSeuilAddClick();
    EXPECT_EQ(prepa.ElementCount(), 20);
    EXPECT_EQ(headless->Beeps(), beeps + 1);
    EXPECT_EQ(editor.EdTraceList.Count(), 20);
    EXPECT_EQ(editor.EdTraceList.Items()[19], "Threshold|T_19");
}

TEST_F(PrepaEditor, ATraceIsAddedFromTheListWithItsLabelAndPath)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    editor.Refresh();
    // A list line holds tab-separated fields and ends with a carriage return. The first field
    // becomes the trace's path. The label "[Pump A] Flow" is turned round into "Flow.Pump A", with
    // the bracketed part last.
    dynamic_cast<TTraceDispoForm&>(*Main().TraceListForm()).Fill("/vexo/S1/T1\t12\t[Pump A] Flow\r");
    // The result is None because the callback presses the form's own button, so the choice goes
    // through the same code as the operator's.
    headless->Answer(TDialogAnswer::Form(TModalResult::None, [](TCustomForm& form) {
        auto& list = dynamic_cast<TTraceDispoForm&>(form);
        list.GridTrace.UserSelectCell(0, 1);
        list.BpValider.UserClick();
    }));
    editor.BpTraceAddClick();
    auto* trace = dynamic_cast<TNodGrphTrace*>(prepa.ElementAt(1));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->Title(), "Flow.Pump A");
    EXPECT_EQ(trace->GetServerPath(), "/vexo/S1/T1");
    EXPECT_EQ(editor.EdTraceList.Items(), std::vector<std::string> { "Historical|Flow.Pump A" });

    const int beeps = headless->Beeps();
    // Leaving the list without a choice beeps and adds no element.
    headless->Answer(TDialogAnswer::Form(TModalResult::Cancel));
    editor.BpTraceAddClick();
    EXPECT_EQ(headless->Beeps(), beeps + 1);
    EXPECT_EQ(prepa.ElementCount(), 1);
}

TEST_F(PrepaEditor, DeletingAsksFirstAndTheFirstPreparationBecomesCurrent)
{
    TPrepaForm& editor = Editor();
    (void)Prepa("A");
    TNodPrepaGrph& second = Prepa("B");
    editor.SelectPrepa(&second);
    // The first answer refuses, which must leave both preparations in place; the box is checked
    // before the second attempt.
    headless->Answer(TDialogAnswer::Button(TModalResult::Cancel));
    editor.BpPrepaKillClick();
    EXPECT_EQ(Titles().size(), 2u);
    EXPECT_EQ(Boxes(), std::vector<std::string> { "v@xo-graph: Voulez-vous vraiment supprimer ce graphique" });
    headless->Answer(TDialogAnswer::Button(TModalResult::Ok));
    editor.BpPrepaKillClick();
    EXPECT_EQ(Titles(), std::vector<std::string> { "A" });
    // ASSERT stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(editor.Current(), nullptr);
    EXPECT_EQ(editor.Current()->Title(), "A");
}

TEST_F(PrepaEditor, ACheckMarkShowsOrHidesItsElementAndRebuildsTheShownGraph)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    TNodPrepaGrph& other = Prepa("Other");
    TNodPrepaObj* grid = prepa.AddGrid("Lines");
    (void)prepa.AddThreshold("Limit");
    editor.Refresh();
    // The graph must show this preparation and have no rebuild waiting, or the request checked
    // after the click could come from something else.
    Graphic().ShowPrepa(&prepa, true);
    Tick();
    ASSERT_EQ(Graphic().CurrentPrepa(), &prepa);
    ASSERT_FALSE(Graphic().RebuildRequested());
    // A click at x = 4 falls on the check box. It toggles the element and also selects the line,
    // so element 1 becomes current.
    editor.EdTraceList.UserClickItem(0, 4);
    EXPECT_FALSE(grid->GetBool());
    EXPECT_EQ(editor.CurrentElement(), 1);
    EXPECT_TRUE(Graphic().RebuildRequested());
    EXPECT_FALSE(editor.EdTraceList.Checked(0));
    EXPECT_TRUE(editor.EdTraceList.Checked(1));
    // The tick carries out the rebuild and clears the request, leaving a clean start for the
    // colour change.
    Tick();
    EXPECT_FALSE(Graphic().RebuildRequested());

    // The colour goes to the current element, which is the grid selected by the click above.
    headless->Answer(TDialogAnswer::Colour(0x123456));
    editor.EdItemColorClick();
    EXPECT_EQ(grid->GetPropLong(TNodPrepaObj::kPropColor), 0x123456);
    EXPECT_TRUE(Graphic().RebuildRequested());
    // From here the graph shows another preparation while the editor stays on Boiler. The new
    // background is stored, but the graph has nothing to redraw.
    Graphic().ShowPrepa(&other, false);
    Tick();
    ASSERT_FALSE(Graphic().RebuildRequested());
    headless->Answer(TDialogAnswer::Colour(0x654321));
    editor.EdPrepaBackColorClick();
    EXPECT_EQ(prepa.GetPropLong(TNodPrepaGrph::kPropBackColor), 0x654321);
    EXPECT_FALSE(Graphic().RebuildRequested()) << "another preparation is shown";
}

TEST_F(PrepaEditor, TheListLinesDrawTheKindInBoldASwatchAndTheTitle)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    (void)prepa.AddThreshold("Limit");
    editor.Refresh();
    // Painting records its operations on the canvas, so the drawing can be checked without a
    // screen.
    editor.EdTraceList.Paint();
    std::vector<std::string> texts;
    bool swatch = false;
    for (const TCanvasOp& op : editor.EdTraceList.Canvas().Ops()) {
        // The width of the check box is subtracted, so the positions are relative to the line's
        // own content: the kind at 5 and the title at 100.
        if (op.kind == TCanvasOpKind::TextOut)
            texts.push_back(op.text + (op.font.bold ? " bold" : "") + " at "
                + std::to_string(op.at.x - TCheckListBox::kCheckWidth));
        // The swatch is picked out by its colour. It runs from 75 to 95 after the check box, 20
        // wide, and is 15 high.
        if (op.kind == TCanvasOpKind::FillRect && op.brushColor == 0x40F040)
            swatch = op.rect.left == TCheckListBox::kCheckWidth + 75 && op.rect.right == TCheckListBox::kCheckWidth + 95
                && op.rect.Height() == 15;
    }
    EXPECT_EQ(texts, (std::vector<std::string> { "Threshold bold at 5", "Limit at 100" }));
    EXPECT_TRUE(swatch);
}

TEST_F(PrepaEditor, AfterAReloadTheFirstPreparationIsCurrentAndTheGraphRebuilds)
{
    TPrepaForm& editor = Editor();
    (void)Prepa("A");
    TNodPrepaGrph& second = Prepa("B");
    editor.SelectPrepa(&second);
    // The image holds both preparations and is loaded twice below.
    const std::unique_ptr<TBuffer> image = Folder().SaveToQOD();
    // Loading replaces the nodes, so the reference to B taken above must not be used after this
    // line.
    ASSERT_TRUE(Folder().LoadFromQOD(image.get()));
    EXPECT_EQ(editor.Current(), nullptr) << "the load freed the current preparation";
    // The editor chooses its new current preparation on the tick, not during the load. Between the
    // two, Current is null and callers have to allow for it.
    Tick();
    ASSERT_NE(editor.Current(), nullptr);
    EXPECT_EQ(editor.Current()->Title(), "A");
    // B is looked up by title because pointers from before the load are no longer valid.
    Graphic().ShowPrepa(Folder().FindByTitle("B"), false);
    ASSERT_TRUE(Folder().LoadFromQOD(image.get()));
    Tick();
    Tick();
    ASSERT_NE(Graphic().CurrentPrepa(), nullptr);
    // B was shown before the load and still exists after it, yet the graph falls back to the first
    // preparation: the shown title is not carried over.
    EXPECT_EQ(Graphic().CurrentPrepa()->Title(), "A") << "the graph window rebuilt its graph on the first";
}

TEST_F(PrepaEditor, SaveAndLoadStayPressedWhileTheirRequestIsPending)
{
    TPrepaForm& editor = Editor();
    EXPECT_FALSE(editor.BpPrepaLoad.Down());
    editor.BpPrepaLoad.UserClick();
    // The button's state follows the pending request and is refreshed by the tick.
    Tick();
    EXPECT_TRUE(editor.BpPrepaLoad.Down());
    // A load without an image still succeeds and ends the request, so the button is released on
    // the next tick.
    ASSERT_TRUE(Folder().LoadFromQOD(nullptr));
    Tick();
    EXPECT_FALSE(editor.BpPrepaLoad.Down());

    editor.BpPrepaSave.UserClick();
    // The stamp identifies the pending save and is not 0 while one waits. SaveDone clears the
    // request when given this same stamp; with stamp + 1 it leaves the button down.
    const std::uint32_t stamp = Folder().SaveStamp();
    ASSERT_NE(stamp, 0u);
    Tick();
    EXPECT_TRUE(editor.BpPrepaSave.Down());
    // The server refused the upload (a user below the file's write level): nothing clears the request.
    Folder().SaveDone(stamp + 1);
    Tick();
    EXPECT_TRUE(editor.BpPrepaSave.Down()) << "a refused save is never shown as done";
    Folder().SaveDone(stamp);
    Tick();
    EXPECT_FALSE(editor.BpPrepaSave.Down());
}

TEST_F(PrepaEditor, TheBackgroundPictureShowsItsNameCutAndItsClearButton)
{
    struct TCase {
        std::string backImg;
        std::string caption;
    };
    // The caption is the part after the last backslash, shown whole up to 18 characters. A name of
    // 19 is cut to its first 15 plus three dots, which makes 18 again.
    for (const TCase& c : { TCase { "c:\\Images\\boiler.jpg", "boiler.jpg" }, TCase { "plain.jpg", "plain.jpg" },
             TCase { "c:\\i\\eighteen_chars.jpg", "eighteen_chars.jpg" },
             TCase { "c:\\i\\nineteen_chars_.jpg", "nineteen_chars_..." }, TCase { "", "" } })
        EXPECT_EQ(BackImgCaption(c.backImg), c.caption) << c.backImg;

    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    editor.Refresh();
    EXPECT_FALSE(editor.BpPrepaBackImgKill.Visible());
    // The node keeps the full path of the chosen file; the shortening applies to the caption
    // alone.
    headless->Answer(TDialogAnswer::File("/home/op/boiler.jpg"));
    editor.BpPrepaBackImgClick();
    EXPECT_EQ(prepa.GetPropText(TNodPrepaGrph::kPropBackImg), "/home/op/boiler.jpg");
    // The clear button is visible while a picture is set and disappears with it.
    EXPECT_TRUE(editor.BpPrepaBackImgKill.Visible());
    editor.BpPrepaBackImgKillClick();
    EXPECT_EQ(prepa.GetPropText(TNodPrepaGrph::kPropBackImg), "");
    EXPECT_FALSE(editor.BpPrepaBackImgKill.Visible());
}

TEST_F(PrepaEditor, TheAddressIsEditedInAWideDialogAndDeletingAnElementAsksFirst)
{
    TPrepaForm& editor = Editor();
    TNodPrepaGrph& prepa = Prepa("Boiler");
    TNodGrphTrace* trace = prepa.AddTrace("Flow", "/vexo/S1/T1");
    (void)prepa.AddThreshold("Limit");
    editor.Refresh();
    editor.EdTraceList.UserSelect(0);
    int width = 0;
    // Capturing width by reference works because the dialog runs inside the click below, while the
    // variable still exists.
    headless->Answer(TDialogAnswer::Form(TModalResult::Ok, [&width](TCustomForm& form) {
        auto& dialog = dynamic_cast<TDlgFiche&>(form);
        width = dialog.ClientWidth();
        // The dialog opens with the present address, so the operator edits it rather than typing
        // it anew.
        EXPECT_EQ(dialog.DlgZoneEdite.Text(), "/vexo/S1/T1");
        EXPECT_EQ(dialog.DlgBpCancel.Caption(), "Cancel");
        dialog.DlgZoneEdite.UserType("/vexo/S1/T9");
    }));
    editor.BpItemAddress.UserClick();
    // The minimum width leaves room for a long path.
    EXPECT_GE(width, 500);
    EXPECT_EQ(trace->GetServerPath(), "/vexo/S1/T9");
    EXPECT_EQ(editor.BpItemAddress.Caption(), "/vexo/S1/T9");

    const int beeps = headless->Beeps();
    // The threshold becomes current and is the target of the two deletions that follow.
    editor.EdTraceList.UserSelect(1);
    editor.BpStatistic.Click(); // hidden for a threshold; the command itself beeps
    EXPECT_EQ(headless->Beeps(), beeps + 1);
    headless->Answer(TDialogAnswer::Button(TModalResult::Cancel));
    editor.BpItemSubClick();
    EXPECT_EQ(prepa.ElementCount(), 2);
    EXPECT_EQ(headless->Beeps(), beeps + 2) << "a cancelled delete beeps";
    headless->Answer(TDialogAnswer::Button(TModalResult::Ok));
    editor.BpItemSubClick();
    EXPECT_EQ(prepa.ElementCount(), 1);
    // The threshold was the last element, so place 2 is empty after the deletion. The index drops
    // to 0, which stands for no element, and does not move to the trace before it.
    EXPECT_EQ(editor.CurrentElement(), 0) << "no element at that place any more";
    EXPECT_FALSE(editor.BoxEditeItem.Visible());
    EXPECT_EQ(Boxes().back(), "v@xo-graph: Voulez-vous vraiment supprimer cet \xE9l\xE9ment");
}

// Derives from the base fixture directly, so no parameters are applied and no editor is shown
// before a case does it.
class PrepaEditorAccess : public GraphWindowsTest { };

TEST_F(PrepaEditorAccess, GrphOneOrLessHidesTheEditor)
{
    struct TCase {
        std::string acxParams;
        bool shown;
    };
    // The cases run one after another on the same windows, so the third also proves that access
    // returns after it was withdrawn. The second puts GRPH behind another key.
    for (const TCase& c : { TCase { "GRPH=1", false }, TCase { "NOP=|GRPH=0", false }, TCase { "GRPH=7|NOP=", true },
             TCase { "", true } }) {
        Apply(c.acxParams);
        EXPECT_EQ(Graphic().BpParam.Visible(), c.shown) << c.acxParams;
        // The editor is asked for through the main window, which must leave it hidden when editing
        // is not allowed. Calling Show on the form, as the other fixture does, would not test
        // that.
        Main().ShowPrepaEditor();
        EXPECT_EQ(Editor().Visible(), c.shown) << c.acxParams;
    }
}

} // namespace
