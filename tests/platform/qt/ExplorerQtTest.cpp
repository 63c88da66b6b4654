// The structure explorer through the Qt backend on Qt's offscreen platform: its technical tree, taller and
// wider than its panel, scrolled by the wheel, the bars and the keys; a node dragged out of that tree onto
// a value cell of the parameter grid (or refused by another node of the tree); and the kind form's tool
// bar kept clear of the rows at the explorer's sizes, its buttons drawn with their pictures. The events are
// Qt's own, sent to the widgets; images go to build/test/screenshots/ for a person to look at.

#include "platform/qt/QtShellFixture.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/WParamKinds.h"

#include <algorithm>

namespace {

class ExplorerQtTest : public QtShellTest {
protected:
    // The explorer showing its technical tree with every folder open.
    TNodBrowseFiche& OpenTechnicalTree(int width, int height, std::uint8_t viewMode = 0)
    {
        TNodBrowseFiche& explorer = Explorer(width, height);
        if (viewMode != 0) explorer.SetViewMode(viewMode);
        explorer.PageControlBrowserChange(true);
        Tick(3);
        explorer.BrowserNod.ForEach([](TTreeNode& entry) { entry.SetExpanded(true); });
        Tick(2);
        return explorer;
    }
    // The middle of a line of the view.
    static int LineY(TTreeView& tree, int line)
    {
        return (line - tree.TopIndex()) * TTreeView::kLineHeight + TTreeView::kLineHeight / 2;
    }
    // Pixels of the selection's colour (RGB 0, 120, 215) on a line of the view.
    int SelectionPixels(TTreeView& tree, int viewLine)
    {
        TBitmap picture;
        if (!QtGrabBitmap(*qt, tree, picture)) return -1;
        int count = 0;
        const int top = viewLine * TTreeView::kLineHeight;
        for (int y = top; y < top + TTreeView::kLineHeight && y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (picture.Pixel(x, y) == 0xD77800) ++count;
        return count;
    }
};

TEST_F(ExplorerQtTest, TheTreeScrollsWithTheWheelTheBarsAndTheKeys)
{
    TNodBrowseFiche& explorer = OpenTechnicalTree(760, 460);
    // A name as long as names go, three levels down: wider than the tree's panel.
    TNod::Create(TNodFolder::StaticClass(), "Long_name_of_19_ch", *unit.door);
    Tick(2);
    TTreeView& tree = explorer.BrowserNod;
    const std::vector<TTreeNode*> shown = tree.ShownItems();
    ASSERT_GT(static_cast<int>(shown.size()), tree.VisibleLineCount() + 10);

    ASSERT_TRUE(QtPressKey(*qt, tree, kVkHome));
    EXPECT_EQ(tree.Selected(), shown.front());
    TQtScrollBarState bar = QtScrollBar(*qt, tree, TScrollBarKind::Vertical);
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.position, 0);
    EXPECT_EQ(bar.maximum, tree.MaxTopIndex());
    EXPECT_NE(tree.ItemAt(10, tree.ViewHeight() - 5), shown.back()) << "the last line is below the view";

    // The wheel, one notch toward the operator: three lines down.
    ASSERT_TRUE(QtWheel(*qt, tree, 60, 60, -1));
    bar = QtScrollBar(*qt, tree, TScrollBarKind::Vertical);
    EXPECT_EQ(bar.position, 3);
    EXPECT_EQ(tree.TopIndex(), 3);
    EXPECT_EQ(tree.ItemAt(10, 5), shown[3]);
    // A click on a line of the scrolled view selects the item shown there.
    ASSERT_TRUE(QtClickControl(*qt, tree, 60, LineY(tree, 5)));
    EXPECT_EQ(tree.Selected(), shown[5]);
    // The bar clicked near its end: further down.
    ASSERT_TRUE(QtClickScrollBar(*qt, tree, TScrollBarKind::Vertical, bar.length - 24));
    bar = QtScrollBar(*qt, tree, TScrollBarKind::Vertical);
    EXPECT_GT(bar.position, 3);
    EXPECT_EQ(tree.TopIndex(), bar.position);

    // End selects the last item and brings its line into the view, at the bottom.
    ASSERT_TRUE(QtPressKey(*qt, tree, kVkEnd));
    EXPECT_EQ(tree.Selected(), shown.back());
    bar = QtScrollBar(*qt, tree, TScrollBarKind::Vertical);
    EXPECT_EQ(bar.position, bar.maximum);
    EXPECT_EQ(tree.ItemAt(10, (tree.VisibleLineCount() - 1) * TTreeView::kLineHeight + 5), shown.back());
    EXPECT_GT(SelectionPixels(tree, tree.VisibleLineCount() - 1), 40) << "the selected last line is drawn";
    ASSERT_TRUE(QtGrabControl(*qt, *window, ShotPath("explorer_scrolled_offscreen.png")));
    // Up, then Page Up: the selection moves and stays in view.
    ASSERT_TRUE(QtPressKey(*qt, tree, kVkUp));
    ASSERT_TRUE(QtPressKey(*qt, tree, kVkPrior));
    const int line = LineOf(tree, tree.Selected()->Text());
    EXPECT_GE(line, tree.TopIndex());
    EXPECT_LT(line, tree.TopIndex() + tree.VisibleLineCount());

    // Sideways: the long name's line made visible scrolls the view to its text; the bar follows, and
    // moves it back.
    TQtScrollBarState sideways = QtScrollBar(*qt, tree, TScrollBarKind::Horizontal);
    EXPECT_TRUE(sideways.shown);
    EXPECT_EQ(sideways.maximum, tree.MaxScrollLeft());
    ASSERT_TRUE(QtClickScrollBar(*qt, tree, TScrollBarKind::Horizontal, sideways.length - 24));
    sideways = QtScrollBar(*qt, tree, TScrollBarKind::Horizontal);
    EXPECT_GT(sideways.position, 0);
    EXPECT_EQ(tree.ScrollLeft(), sideways.position);
    ASSERT_TRUE(QtGrabControl(*qt, *window, ShotPath("explorer_scrolled_sideways_offscreen.png")));
}

TEST_F(ExplorerQtTest, ANodeDraggedOutOfTheTreeIsTakenByAValueCellAndRefusedByAnotherNode)
{
    // Expert mode: the container of the selected node shows its child grid.
    TNodBrowseFiche& explorer = OpenTechnicalTree(914, 826, 2);
    explorer.UserSelect(*unit.door);
    Tick(3);
    ASSERT_NE(explorer.Container(), nullptr);
    TNodBrowserChild* grid = explorer.Container()->Grid();
    ASSERT_NE(grid, nullptr);
    TTreeView& tree = explorer.BrowserNod;
    TNod* out = unit.door->ChildByName("Out");
    const int outLine = LineOf(tree, "Out");
    ASSERT_GE(outLine, 0);
    ASSERT_EQ(static_cast<TNodBrowseItem*>(tree.ShownItems()[static_cast<std::size_t>(outLine)]->Data())->Node(), out);

    // The operator's gesture on the tree starts the platform's drag with the node of the pressed line.
    DragClear();
    ASSERT_TRUE(QtMouseDrag(*qt, tree, { 80, LineY(tree, outLine) }, { 80, LineY(tree, outLine) + 30 }));
    EXPECT_EQ(DragNode(), out);
    DragClear();
    ASSERT_TRUE(QtMouseDrag(*qt, tree, { 80, 2000 }, { 80, 2030 }));
    EXPECT_FALSE(DragHasNode()) << "nothing is dragged from below the last line";

    // Dropped on the link's value cell, the node becomes the link's path.
    ASSERT_TRUE(QtStartDrag(*qt, tree, 80, LineY(tree, outLine)));
    EXPECT_EQ(DragNode(), out);
    const int link = RowOf(*grid, "Link");
    ASSERT_GE(link, 1);
    EXPECT_FALSE(QtDropKeptDrag(*qt, *grid, In(*grid, 1, link).x, In(*grid, 1, link).y)) << "a name is no value";
    ASSERT_TRUE(QtDropKeptDrag(*qt, *grid, In(*grid, 2, link).x, In(*grid, 2, link).y));
    TNod* linkNode = unit.door->ChildByName("Link");
    EXPECT_EQ(linkNode->GetValueText(), linkNode->GetRelativePath(out));

    // Onto another node of the tree: the tree takes classes of the palette, not nodes.
    const std::size_t fnctChildren = unit.root->FindPath(":Fnct")->ChildCount();
    tree.MakeVisible(*explorer.EntryOf(*unit.root->FindPath(":Fnct")));
    Tick();
    EXPECT_FALSE(QtDropKeptDrag(*qt, tree, 80, LineY(tree, LineOf(tree, "Fnct"))));
    EXPECT_EQ(unit.root->FindPath(":Fnct")->ChildCount(), fnctChildren);
    EXPECT_EQ(DragNode(), out) << "the drag is still the node's";
}

// The tool bar of the kind form sits at the top right of the explorer's right-hand panel: at the explorer's
// sizes, and as its window is made narrower and wider again, it covers none of the rows.
TEST_F(ExplorerQtTest, TheKindFormsToolBarCoversNoRowAtTheExplorersSizes)
{
    TNodBrowseFiche& explorer = Explorer(914, 826);
    explorer.SetViewMode(1);
    Tick(3);
    struct TCase {
        const char* path;
        int width;
        int height;
        bool moved; // the rows moved below the tool bar
        const char* shot;
    };
    // The first three show one form as its window is made narrower, then wider again.
    const TCase cases[] = {
        { ":Ress.Door", 914, 826, false, "explorer_kind_form_914.png" },
        { ":Ress.Door", 760, 460, true, "explorer_kind_form_760.png" },
        { ":Ress.Door", 1100, 700, false, "explorer_kind_form_1100.png" },
        { ":Diff.Qip", 914, 826, true, "explorer_kind_form_wide_914.png" },
        { ":System", 700, 460, true, "explorer_kind_form_system_700.png" },
    };
    for (const TCase& size : cases) {
        window->SetBounds(20, 20, size.width, size.height);
        explorer.UserSelect(unit.At(size.path));
        Tick(4);
        ASSERT_NE(explorer.Container(), nullptr) << size.shot;
        auto* form = dynamic_cast<TWFormKind*>(explorer.Container()->KindForm());
        ASSERT_NE(form, nullptr) << size.shot;
        ASSERT_NE(form->ToolBar(), nullptr);
        TControl& bar = *form->ToolBar()->Parent();
        EXPECT_TRUE(QtWidgetVisible(*qt, bar)) << size.shot;
        EXPECT_EQ(bar.Left() + bar.Width(), form->Width()) << "top right: " << size.shot;
        const TRect covered = bar.BoundsRect();
        int rows = 0;
        for (std::size_t i = 0; i < form->ControlCount(); ++i) {
            TControl& row = form->Control(i);
            if (&row == &bar || !row.Visible()) continue;
            ++rows;
            const TRect at = row.BoundsRect();
            const bool overlaps = at.left < covered.right && at.right > covered.left && at.top < covered.bottom
                && at.bottom > covered.top;
            EXPECT_FALSE(overlaps) << size.shot << ": a row at " << at.left << "," << at.top;
        }
        EXPECT_GT(rows, 0) << size.shot;
        ASSERT_TRUE(QtGrabControl(*qt, *window, ShotPath(size.shot)));
        // With room enough the rows stay where the layout put them.
        EXPECT_EQ(form->RowsShift() > 0, size.moved) << size.shot;
    }
}

// The kind form's tool bar buttons are drawn with their pictures, not their captions: every shown pixel of
// a button's image sits, in its own colour, somewhere in the button as Qt renders it.
TEST_F(ExplorerQtTest, TheKindFormsToolBarButtonsShowTheirPictures)
{
    TNodBrowseFiche& explorer = Explorer(914, 826);
    explorer.SetViewMode(1);
    Tick(3);
    explorer.UserSelect(unit.At(":Ress.Door"));
    Tick(4);
    ASSERT_NE(explorer.Container(), nullptr);
    auto* form = dynamic_cast<TWFormKind*>(explorer.Container()->KindForm());
    ASSERT_NE(form, nullptr);
    TParamToolBarForm& bar = *form->ToolBar();
    const TImageList& images = bar.ImageListToolBar;
    ASSERT_TRUE(QtGrabControl(*qt, bar, ShotPath("explorer_kind_form_toolbar.png")));
    for (TSpeedButton* button : { &bar.SpBValider, &bar.SpBRefresh, &bar.SpBDelete }) {
        ASSERT_TRUE(button->Enabled()) << button->Hint();
        ASSERT_TRUE(button->ShowsListImage()) << button->Hint();
        TBitmap shown;
        ASSERT_TRUE(QtGrabBitmap(*qt, *button, shown)) << button->Hint();
        const int index = button->ImageIndex();
        // The best place of the picture in the button: the offset where most of its pixels match.
        int opaque = 0;
        int best = 0;
        for (int dy = 0; dy + images.Height() <= shown.Height(); ++dy)
            for (int dx = 0; dx + images.Width() <= shown.Width(); ++dx) {
                int matching = 0;
                opaque = 0;
                for (int y = 0; y < images.Height(); ++y)
                    for (int x = 0; x < images.Width(); ++x) {
                        if (!images.Opaque(index, x, y)) continue;
                        ++opaque;
                        if (shown.Pixel(dx + x, dy + y) == images.Image(index).Pixel(x, y)) ++matching;
                    }
                best = std::max(best, matching);
            }
        EXPECT_GT(opaque, 20) << button->Hint();
        EXPECT_EQ(best, opaque) << button->Hint() << ": the picture is drawn whole, in its own colours";
    }
}

} // namespace
