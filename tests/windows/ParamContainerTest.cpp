// The parameter container and its node-to-form map, the caption rules, and the child grid with its
// in-place editing, node drag and drop and dropped files.

#include "kernel/K2Intl.h"
#include "windows/CNodBrowserChild.h"
#include "windows/DragDrop.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"
#include "windows/WFormUnit.h"
#include "windows/WParamKinds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using ::testing::ElementsAre;

namespace {

class ParamContainerTest : public ShellTest {
protected:
    // The expected captions, such as "Legend" and "No.", depend on the language, so it is set
    // before a test can build a form.
    ParamContainerTest() { IntlSetLanguage(1); }
    // The body of a destructor runs before the members are destroyed, so the forms go while the
    // nodes they show still exist in the unit. The drag state is global and would otherwise carry
    // over into the next test.
    ~ParamContainerTest() override
    {
        FreeTopForms();
        DragClear();
    }
    // Builds the container on a node, gives it a size and runs one refresh step, after which the
    // tests read its kind form, pages and grid. A caller that opens several containers frees each
    // with FreeForm; those left over go in the fixture's destructor.
    TWParamFormStd& Open(TNod& node, bool expert)
    {
        TWParamFormStd& form
            = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, &node, expert);
        form.SetBounds(0, 0, 700, 600);
        Tick();
        return form;
    }
    // Runs n refresh steps over all forms by hand; tests call it after a validation so that the
    // result can be read from the node.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    TParamUnit unit;
};

TEST_F(ParamContainerTest, TheNodeToFormMapChoosesByCodeThenByPath)
{
    struct TCase {
        const char* path;
        const char* form;
    };
    // These nodes are not part of the parameter unit and must exist before the paths in the table
    // are looked up.
    TNod& system = unit.At(":System");
    unit.Add<TNodVarBoolean>(system, "Crisis");
    unit.Add<TNodVarBoolean>(system, "Struc");
    TNod& net = unit.Folder(*unit.root, "Net");
    unit.Folder(net, "GSM");
    unit.Folder(*unit.root, "Energy");
    unit.Folder(*unit.root, "Appoint");
    // The card and the nodes under ":Net" are plain folders, so their form can only come from the
    // path. ":energy" finds the node named "Energy", which shows that case is ignored. The last
    // two rows are existing nodes that have no form.
    const TCase cases[] = {
        { ":Ress.Door", "TWFormRess_Sign" },
        { ":Ress.Meter", "TWFormRess_Cpt" },
        { ":Ress.Week", "TWFormRess_Plan" },
        { ":Diff.Brant1", "TWFormDiff_Brant" },
        { ":Diff.Qop1", "TWFormDiff_WExport" },
        { ":Diff.Qip", "TWFormDiff_QipSMS" },
        { ":Fnct.Table1", "TWFormFnct_Table" },
        { ":System", "TWFormSystem" },
        { ":IO.Card1", "TWFormIO" },
        { ":System.Crisis", "TWFormCrisis" },
        { ":Net.GSM", "TWFormModem" },
        { ":energy", "TWFormEnergy" },
        { ":System.Struc", "TWFormMaintenance" },
        { ":Appoint", "TWFormRendezVous" },
        { ":IO", "" },
        { ":Ress.Door.Delay", "" },
    };
    for (const TCase& c : cases) {
        TNod* node = unit.root->FindPath(c.path);
        // Stops on a path that finds no node, because a null node also maps to an empty form name
        // and would pass for a node without a form.
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(Nod2FormClass(node).name, c.form) << c.path;
    }
    // A counter opens the counter form wherever it is.
    TNod& elsewhere = unit.Add<TNodDV772Ress_Compteur>(unit.At(":IO"), "System");
    // The node bears the name "System" and sits under ":IO", yet its class still wins over name
    // and place.
    EXPECT_EQ(Nod2FormClass(&elsewhere).name, "TWFormRess_Cpt");
    unit.Add<TNodDVTrace_Digital>(unit.At(":Fnct"), "Log");
    EXPECT_EQ(Nod2FormClass(&unit.At(":Fnct.Log")).name, "TWFormTrace");
    EXPECT_EQ(Nod2FormClass(nullptr).name, "");
}

TEST_F(ParamContainerTest, CaptionsFollowThePathThenTheLabelChildThenTheName)
{
    // The system node has no "Lib" child, so this caption can come neither from a label nor from
    // its name; the path supplies it.
    EXPECT_EQ(NodCaption(&unit.At(":System")), "G\xE9n\xE9ral");
    EXPECT_EQ(NodCaption(unit.door), "Front door");
    EXPECT_TRUE(unit.door->ChildByName("Lib")->SetValueText(""));
    EXPECT_EQ(NodCaption(unit.door), "Door") << "an empty label falls back to the name";
    EXPECT_EQ(NodCaption(&unit.At(":Diff.Brant1")), "Brant1") << "notifications have no label child";
    EXPECT_EQ(NodCaption(nullptr), "");
    // Answers for a class without needing a node; an empty name means that the class has no label
    // child.
    EXPECT_EQ(LabelChildName(TNodDV850Fnct_Table::StaticClass()), "Lib");
    EXPECT_EQ(LabelChildName(TNodDVDiff_Brant::StaticClass()), "");
    EXPECT_EQ(LabelChild(unit.meter), unit.meter->ChildByName("Lib"));
}

TEST_F(ParamContainerTest, AUnitNodeOpensItsKindFormAndInExpertModeBothPages)
{
    TWParamFormStd& plain = Open(*unit.meter, false);
    ASSERT_NE(plain.KindForm(), nullptr);
    EXPECT_EQ(plain.KindFormName(), "TWFormRess_Cpt");
    EXPECT_EQ(plain.Pages(), nullptr) << "one view: no page control";
    EXPECT_EQ(plain.Grid(), nullptr);
    EXPECT_EQ(plain.KindForm()->Parent(), &plain);
    // Frees the first container before the second one is opened on the same node; the plain
    // reference must not be used after this.
    TWForm::FreeForm(plain);

    TWParamFormStd& expert = Open(*unit.meter, true);
    ASSERT_NE(expert.Pages(), nullptr);
    ASSERT_EQ(expert.Pages()->PageCount(), 2);
    EXPECT_EQ(expert.Pages()->Page(0).Caption(), "Parameters");
    EXPECT_EQ(expert.Pages()->Page(1).Caption(), "Expert");
    EXPECT_EQ(expert.Pages()->ActivePageIndex(), 0);
    ASSERT_NE(expert.Grid(), nullptr);
    EXPECT_EQ(expert.Grid()->ShownNode(), unit.meter);
    // The header row and the row of the node itself, plus the six children that the unit gives the
    // counter: "Lib", "Out", "Delta", "Shot", "SDelta" and "SShot".
    EXPECT_EQ(expert.Grid()->RowCount(), 2 + 6);

    // The counter's table is a row of its "Parameters" group: an edit for its value "Out".
    TWActiveNodExplore& kind = *expert.KindForm();
    ParamRow* value = kind.FindRowByPath("Out");
    ASSERT_NE(value, nullptr);
    // The pointer form of the cast yields null for another kind of control, which the next check
    // turns into a clean stop.
    auto* edit = dynamic_cast<TEdit*>(value->control);
    ASSERT_NE(edit, nullptr);
    edit->UserType("1234");
    // Typing changes the control; the validation button sends the text on, and the refresh step
    // runs before the node is read.
    kind.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_EQ(unit.meter->GetLongByName("Out"), 1234);
}

TEST_F(ParamContainerTest, ANodeWithoutKindFormShowsAnEmptyContainerOrOnlyTheGrid)
{
    TWParamFormStd& plain = Open(unit.At(":IO"), false);
    EXPECT_EQ(plain.KindForm(), nullptr);
    EXPECT_EQ(plain.Grid(), nullptr);
    TWForm::FreeForm(plain);
    TWParamFormStd& expert = Open(unit.At(":IO"), true);
    EXPECT_EQ(expert.KindForm(), nullptr);
    EXPECT_EQ(expert.Pages(), nullptr);
    ASSERT_NE(expert.Grid(), nullptr);
    // With a single view there are no pages, so the grid is a direct child of the container.
    EXPECT_EQ(expert.Grid()->Parent(), &expert);
}

// The captions of the group boxes of a kind form, in layout order.
std::vector<std::string> GroupCaptions(TWActiveNodExplore& form)
{
    // The rows form one flat list in which a GroupBegin row opens a group and its control is the
    // group box. Groups without a control are skipped.
    std::vector<std::string> captions;
    for (const ParamRow& row : form.Rows())
        if (row.kind == TRowKind::GroupBegin && row.control != nullptr) captions.push_back(row.control->Caption());
    return captions;
}

// Gives the position in the flat row list, which stands for the layout order, or -1 when no row
// has the path.
int RowIndexOf(TWActiveNodExplore& form, std::string_view path)
{
    for (std::size_t i = 0; i < form.Rows().size(); ++i)
        if (form.Rows()[i].path == path) return static_cast<int>(i);
    return -1;
}

TEST_F(ParamContainerTest, AResourceFormFramesItsOwnRowsWithTheResourceAndBroadcastGroups)
{
    // The unit's "Door" lacks these children; they are added before the form opens so that it
    // finds them when it builds its rows.
    for (const char* name : { "Class", "LCrisis", "Event" }) unit.Add<TNodVarLong>(*unit.door, name);
    for (const char* name : { "Dir1", "Sec" }) unit.Add<TNodVarString>(*unit.door, name);
    EXPECT_TRUE(unit.door->ChildByName("Dir1")->SetValueText(":Diff.Qop1"));
    EXPECT_TRUE(unit.door->ChildByName("Event")->SetLong(4));
    TWParamFormStd& container = Open(*unit.door, false);
    TWActiveNodExplore& form = *container.KindForm();
    EXPECT_THAT(GroupCaptions(form), ElementsAre(" Ressource ", " Parameters ", " Broadcast "));
    // Legend and class first, the resource's own rows, then crisis level and the broadcast rows.
    const int lib = RowIndexOf(form, "Lib");
    const int delay = RowIndexOf(form, "Delay");
    const int crisis = RowIndexOf(form, "LCrisis");
    const int event = RowIndexOf(form, "Event");
    // The chain also catches missing rows: the first index must be at least 0 and each later one
    // greater, so a -1 anywhere fails.
    ASSERT_TRUE(lib >= 0 && delay > lib && crisis > delay && event > crisis);
    EXPECT_EQ(
        std::count_if(form.Rows().begin(), form.Rows().end(), [](const ParamRow& row) { return row.path == "Lib"; }), 1)
        << "the common rows do not repeat among the own rows";
    ParamRow* legend = form.FindRowByPath("Lib");
    ASSERT_TRUE(legend != nullptr && legend->captionLabel != nullptr);
    EXPECT_EQ(legend->captionLabel->Caption(), "Legend");
    EXPECT_EQ(legend->control->Width(), 220);
    EXPECT_EQ(legend->control->Text(), "Front door");
    // This row is found by its tag, and its choice list must point at the number stored in
    // "Event".
    auto* eventChoice = dynamic_cast<TComboBox*>(form.FindRowByTag(100)->control);
    ASSERT_NE(eventChoice, nullptr);
    EXPECT_EQ(eventChoice->Items().size(), 6u);
    EXPECT_EQ(eventChoice->ItemIndex(), 4);
    auto* direction = dynamic_cast<TComboBox*>(form.FindRowByPath("Dir1")->control);
    ASSERT_NE(direction, nullptr);
    // An index of -1, meaning no selection, would become a huge position when converted to
    // std::size_t below.
    ASSERT_GE(direction->ItemIndex(), 0);
    // The node stores the path ":Diff.Qop1", while the list shows the target's name followed by
    // its kind.
    EXPECT_EQ(direction->Items()[static_cast<std::size_t>(direction->ItemIndex())], "Qop1 (QOP)");
    // The row itself is still found, so the missing child is recognised by the null control and
    // not by a null row.
    EXPECT_EQ(form.FindRowByPath("Dir2")->control, nullptr) << "a missing direction takes no line";
}

TEST_F(ParamContainerTest, TheLinkMediumOfANotificationDecidesWhichCallRowsShow)
{
    TNod& brant = unit.At(":Diff.Brant1");
    // The medium starts at 3, the last choice, so the 2 expected at the end can only come from the
    // validated selection.
    EXPECT_TRUE(unit.Add<TNodVarSmall>(brant, "TypeCnx").SetSmall(3));
    EXPECT_TRUE(unit.Add<TNodVarString>(brant, "CallNumber").SetValueText("0612345678"));
    unit.Add<TNodVarString>(brant, "DestIP");
    unit.Add<TNodVarLong>(brant, "DestPort");
    TWParamFormStd& container = Open(brant, false);
    TWActiveNodExplore& form = *container.KindForm();
    ParamRow* medium = form.FindRowByPath("TypeCnx");
    ParamRow* number = form.FindRowByPath("CallNumber");
    ParamRow* destination = form.FindRowByPath("DestIP");
    ASSERT_TRUE(medium && number && destination && medium->control && number->control && destination->control);
    // The reference form of the cast throws on another control type instead of yielding null.
    auto& choice = dynamic_cast<TComboBox&>(*medium->control);
    // The position in the list is the stored value: 0 is "GSM-DATA" and 3 is "COM LOCAL".
    EXPECT_THAT(choice.Items(), ElementsAre("GSM-DATA", "GSM-IP", "GPRS-IP", "COM LOCAL"));
    EXPECT_EQ(choice.ItemIndex(), 3);
    EXPECT_FALSE(number->control->Visible()) << "a local line dials no number";
    EXPECT_FALSE(destination->control->Visible());

    // Choice 1 swaps the call rows at once, before any validation: the number stays hidden, the
    // destination appears and its caption changes.
    choice.UserSelect(1);
    EXPECT_FALSE(number->control->Visible());
    EXPECT_TRUE(destination->control->Visible());
    EXPECT_EQ(destination->captionLabel->Caption(), "Adresse IP du destinataire");
    // Going back to 0 reverses both the visibility and the caption, so the rows follow the current
    // choice and not the one made first.
    choice.UserSelect(0);
    EXPECT_TRUE(number->control->Visible());
    EXPECT_FALSE(destination->control->Visible());
    EXPECT_EQ(destination->captionLabel->Caption(), "IP ou URL du destinataire");
    choice.UserSelect(2);
    form.ToolBar()->SpBValider.UserClick();
    Tick(2);
    EXPECT_EQ(brant.GetSmallByName("TypeCnx"), 2) << "the medium is written as a Small";
}

TEST_F(ParamContainerTest, KindFormsTakeTheirGeometryToolBarAndTitle)
{
    struct TCase {
        const char* path;
        int groupWidth;
        int columnOffset;
        int top;
        std::uint8_t buttons;
        const char* title;
    };
    // The titles cover several sources: "Water" and "Curve" come from label children, "Qip" is the
    // node's own name, and the card's title puts a fixed text before its name. The button masks 30
    // and 22 differ in a single bit, 8.
    const TCase cases[] = {
        { ":Ress.Meter", 480, 170, 0, 30, "Water" },
        { ":Diff.Qip", 580, 170, 0, 30, "Qip" },
        { ":Fnct.Table1", 480, 170, 0, 30, "Curve" },
        { ":System", 460, 180, 0, 22, "G\xE9n\xE9ral" },
        { ":IO.Card1", 560, 75, 0, 22,
            "Carte d'entr\xE9"
            "es/sorties Card1" },
    };
    for (const TCase& c : cases) {
        TWParamFormStd& container = Open(unit.At(c.path), false);
        auto* form = dynamic_cast<TWFormKind*>(container.KindForm());
        ASSERT_NE(form, nullptr) << c.path;
        EXPECT_EQ(form->Layout().groupWidth, c.groupWidth) << c.path;
        EXPECT_EQ(form->Layout().columnOffset, c.columnOffset) << c.path;
        EXPECT_EQ(form->Layout().top, c.top) << c.path;
        EXPECT_EQ(form->ToolButtons(), c.buttons) << c.path;
        std::string title;
        form->GetFormTitle(title);
        EXPECT_EQ(title, c.title) << c.path;
        // Each container is freed before the next row opens its own; form points into it and is
        // not used again.
        TWForm::FreeForm(container);
    }
    TWParamFormStd& table = Open(unit.At(":Fnct.Table1"), false);
    EXPECT_THAT(GroupCaptions(*table.KindForm()), ElementsAre(" Function ", " Parameters "));
    // The function's own value shows in the state box of its form, beside its own rows.
    auto* tableForm = dynamic_cast<TWFormFnct*>(table.KindForm());
    // The cast yields null if the form is of another class, and the state box may be absent, so
    // both are checked before the caption is read.
    ASSERT_TRUE(tableForm != nullptr && tableForm->StateBox() != nullptr);
    EXPECT_EQ(tableForm->StateBox()->Caption(2).Caption(), "F(x) :");
}

// Puts the child grid on a bare form of its own, without the parameter container around it, while
// keeping the unit, the language and the cleanup of the base fixture.
class ChildGridTest : public ParamContainerTest {
protected:
    TNodBrowserChild& Grid(TNod& node)
    {
        TForm& form = app->Make<TForm>();
        form.SetBounds(0, 0, 600, 400);
        form.Show();
        // The grid takes ParamEditorFor to choose its cell editors, so it edits by the container's
        // rules, such as two decimals for a card's analogue input.
        TNodBrowserChild& grid = form.Make<TNodBrowserChild>(&ParamEditorFor);
        grid.SetParent(&form);
        grid.SetBounds(0, 0, 600, 400);
        // The node is shown last, once the grid has its parent and its size.
        grid.ShowNode(&node);
        return grid;
    }
    // Searches the name column from row 1, since row 0 holds the headings. Row 1 is the shown node
    // itself, so a child with the same name as its parent would not be reached. Returns -1 when
    // nothing matches.
    int RowOf(TNodBrowserChild& grid, std::string_view name)
    {
        for (int row = 1; row < grid.RowCount(); ++row)
            if (grid.CellText(1, row) == name) return row;
        return -1;
    }
};

TEST_F(ChildGridTest, RowsNumberTheNodeAndItsChildren)
{
    TNodBrowserChild& grid = Grid(*unit.door);
    EXPECT_EQ(grid.CellText(0, 0), "No.");
    EXPECT_EQ(grid.CellText(1, 0), "Label");
    EXPECT_EQ(grid.CellText(2, 0), "Value");
    EXPECT_EQ(grid.CellText(0, 1), "00");
    EXPECT_EQ(grid.CellText(1, 1), "Door");
    EXPECT_EQ(grid.CellText(1, 2), "Lib");
    EXPECT_EQ(grid.CellText(2, 2), "Front door");
    // Room for two digits of 8 pixels each plus 10 pixels of margin, 26 in all.
    EXPECT_EQ(grid.ColWidth(0), 2 * 8 + 10);

    TNod& many = unit.Folder(*unit.root, "Many");
    // With 120 children the numbers run from 0 for the node itself to 120, which needs three
    // digits. A row shows its index minus one, so row 121 reads "120".
    for (int i = 0; i < 120; ++i) unit.Add<TNodVarLong>(many, "V" + std::to_string(i));
    TNodBrowserChild& big = Grid(many);
    EXPECT_EQ(big.NumberWidth(), 3);
    EXPECT_EQ(big.CellText(0, 1), "000");
    EXPECT_EQ(big.CellText(0, 121), "120");
    TNodBrowserChild& empty = Grid(unit.At(":Diff.Qip"));
    // A node without children still has the heading row and its own row.
    EXPECT_EQ(empty.RowCount(), 2);
}

TEST_F(ChildGridTest, CellsEditInPlaceAndRefuseBadTextsWithAMessage)
{
    TNodBrowserChild& grid = Grid(*unit.door);
    const int delay = RowOf(grid, "Delay");
    EXPECT_TRUE(grid.UserEditCell(delay, "99"));
    EXPECT_EQ(unit.door->GetLongByName("Delay"), 99);
    EXPECT_FALSE(grid.UserEditCell(delay, "9x9"));
    EXPECT_EQ(unit.door->GetLongByName("Delay"), 99);
    EXPECT_EQ(grid.LastRefusal(), "\"9x9\" is not a whole number from 0 to 4294967295");
    // Exactly one message box is expected, so the accepted edit before it must not have shown any.
    EXPECT_THAT(BoxTexts(), ElementsAre(grid.LastRefusal()));
    EXPECT_FALSE(grid.UserEditCell(RowOf(grid, "Serial"), "x")) << "read-only";
    const int enabled = RowOf(grid, "Enabled");
    const TRect cell = grid.CellRect(2, enabled);
    // The point lies 8 pixels into the cell both ways, which is inside the check box drawn near
    // the left edge; a click elsewhere in the cell would not toggle the value.
    EXPECT_TRUE(grid.UserClickCell(2, enabled, { cell.left + 8, cell.top + 8 }));
    EXPECT_TRUE(unit.door->GetBoolByName("Enabled"));
    // The container's editors: two decimals for a card's analogue input.
    TNodBrowserChild& card = Grid(unit.At(":IO.Card1"));
    EXPECT_EQ(card.Editor(RowOf(card, "AI1"))->Kind(), TNodEditorKind::SingleNbDigit);
    EXPECT_EQ(card.CellText(2, RowOf(card, "AI1")), "0,00");
}

TEST_F(ChildGridTest, ANodeDraggedFromOneRowDropsOnAnother)
{
    TNodBrowserChild& grid = Grid(*unit.door);
    // Gives the dragged node a text of its own, so that the copy can be told from the empty
    // "Diffusion".
    EXPECT_TRUE(unit.door->ChildByName("Name")->SetValueText("copied"));
    ASSERT_TRUE(grid.UserStartDrag(1, RowOf(grid, "Name")));
    EXPECT_EQ(DragNode(), unit.door->ChildByName("Name"));
    EXPECT_FALSE(grid.UserDragOver(2, RowOf(grid, "Serial"))) << "a read-only cell takes no drop";
    // The refused start leaves the drag of "Name" in place; the drop below still copies its text.
    EXPECT_FALSE(grid.UserStartDrag(2, RowOf(grid, "Name"))) << "drags start on the number or the name";
    const int diffusion = RowOf(grid, "Diffusion");
    ASSERT_TRUE(grid.UserDragOver(2, diffusion));
    EXPECT_TRUE(grid.UserDrop(2, diffusion));
    EXPECT_EQ(unit.door->GetTextByName("Diffusion"), "copied");

    // On an alias the dragged node becomes the link's path.
    TNodBrowserChild& meterGrid = Grid(*unit.meter);
    // The drag starts in one grid and ends in the other, which works because the dragged node is
    // held in the global drag state and not in a grid.
    ASSERT_TRUE(meterGrid.UserStartDrag(1, RowOf(meterGrid, "Out")));
    const int link = RowOf(grid, "Link");
    EXPECT_TRUE(grid.UserDrop(2, link));
    EXPECT_EQ(unit.door->ChildByName("Link")->GetValueText(),
        unit.door->ChildByName("Link")->GetRelativePath(unit.meter->ChildByName("Out")));
}

TEST_F(ChildGridTest, DroppedFilesGoToTheEditorUnderThePointInOrder)
{
    TNodBrowserChild& grid = Grid(*unit.door);
    const int name = RowOf(grid, "Name");
    EXPECT_TRUE(grid.UserDropFiles(2, name, { "/tmp/first.qod", "/tmp/second.qod" }));
    // Two files were dropped on the one cell, and the first path is the text it holds afterwards.
    EXPECT_EQ(unit.door->GetTextByName("Name"), "/tmp/first.qod");
    EXPECT_FALSE(grid.UserDropFiles(2, RowOf(grid, "Delay"), { "/tmp/a.txt" }));
    EXPECT_EQ(unit.door->GetLongByName("Delay"), 30) << "a file name is no number: refused";
}

TEST_F(ChildGridTest, TheRightButtonOnARowTogglesItsNodesPublicFlag)
{
    // A local tree is used because in the unit's passive mirror the switch would be a request to
    // the unit and not a change of the flag.
    TNodRootOwner local = TNodRoot::Create(false);
    local->SetRegistry(&unit.registry);
    TNod& folder = *TNod::Create(TNodFolder::StaticClass(), "Local", *local);
    TNod& delay = *TNod::Create(TNodVarLong::StaticClass(), "Delay", folder);
    TNodBrowserChild& grid = Grid(folder);
    // The starting value depends on the defaults of the class, so the test compares before and
    // after instead of expecting a fixed state.
    const bool before = delay.HasAttrib(kAttrEnabled);
    headless->Answer(TDialogAnswer::Menu("Public"));
    EXPECT_TRUE(grid.UserAttribMenu(RowOf(grid, "Delay")));
    EXPECT_NE(delay.HasAttrib(kAttrEnabled), before);
    // A row past the end has no node, and the call reports false.
    EXPECT_FALSE(grid.UserAttribMenu(99));
}

TEST_F(ChildGridTest, DestroyingTheShownNodeEmptiesTheGrid)
{
    TNodBrowserChild& grid = Grid(*unit.meter);
    // The meter pointer of the unit is dangling after this call, so the test looks at the grid
    // alone.
    EXPECT_TRUE(unit.At(":Ress").DeleteChild(unit.meter));
    EXPECT_EQ(grid.ShownNode(), nullptr);
    EXPECT_EQ(grid.Editor(1), nullptr);
}

} // namespace
