// Drag and drop in the window model: the cell of a grid and the line of a tree under a point, and the
// rule that a drop is taken only where the control says a drag over that point would be.

#include "VclFixture.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"

#include <vector>

namespace {

class VclDragDropTest : public VclFixture { };

// Columns 50, 100 and 50 wide put the edges at x = 50, 150 and 200, and four rows of 20 end at y =
// 80.
TEST_F(VclDragDropTest, APointOfAGridNamesTheCellUnderIt)
{
    TForm& form = app->Make<TForm>();
    TStringGrid& grid = form.Make<TStringGrid>();
    grid.SetColCount(3);
    grid.SetRowCount(4);
    grid.SetDefaultColWidth(50);
    grid.SetDefaultRowHeight(20);
    grid.SetColWidth(1, 100);
    struct TCase {
        int x, y, col, row;
    };
    // The points sit on both sides of the edges: 49 is the last pixel of column 0 and 50 the first
    // of column 1. For 150,45 the column is 2 and the row is 45 / 20 = 2.
    for (const TCase& c : { TCase { 0, 0, 0, 0 }, TCase { 49, 19, 0, 0 }, TCase { 50, 20, 1, 1 },
             TCase { 149, 79, 1, 3 }, TCase { 150, 45, 2, 2 }, TCase { 199, 0, 2, 0 } }) {
        int col = 0;
        int row = 0;
        EXPECT_TRUE(grid.MouseToCell(c.x, c.y, col, row)) << c.x << "," << c.y;
        EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    }
    // One bad coordinate spoils both results: 5,80 lies in column 0 but below the last row, and
    // still gives -1 for the column. Starting from 0 shows that a miss writes the outputs.
    for (const TCase& outside : { TCase { 200, 5, -1, -1 }, TCase { 5, 80, -1, -1 }, TCase { -1, 5, -1, -1 } }) {
        int col = 0;
        int row = 0;
        EXPECT_FALSE(grid.MouseToCell(outside.x, outside.y, col, row));
        EXPECT_EQ(col, -1);
        EXPECT_EQ(row, -1);
    }
}

TEST_F(VclDragDropTest, ALineOfATreeIsItsNextShownItem)
{
    TForm& form = app->Make<TForm>();
    TTreeView& tree = form.Make<TTreeView>();
    TTreeNode& root = tree.AddChild(nullptr, "root");
    TTreeNode& a = tree.AddChild(&root, "a");
    TTreeNode& a1 = tree.AddChild(&a, "a1");
    TTreeNode& b = tree.AddChild(&root, "b");
    constexpr int kLine = TTreeView::kLineHeight;
    EXPECT_EQ(tree.ItemAt(0, 0), &root);
    EXPECT_EQ(tree.ItemAt(0, kLine), nullptr) << "children of a folded item do not show";
    // Items start folded, so before this call the root is the one line shown.
    root.SetExpanded(true);
    EXPECT_EQ(tree.ItemAt(0, kLine), &a);
    EXPECT_EQ(tree.ItemAt(0, 2 * kLine), &b);
    a.SetExpanded(true);
    EXPECT_EQ(tree.ItemAt(0, 2 * kLine + kLine - 1), &a1);
    EXPECT_EQ(tree.ItemAt(0, 3 * kLine), &b);
    EXPECT_EQ(tree.ItemAt(0, 4 * kLine), nullptr);
    // Integer division would round -1 / kLine to 0 and name the root, so a negative y needs its
    // own refusal.
    EXPECT_EQ(tree.ItemAt(0, -1), nullptr);
}

TEST_F(VclDragDropTest, ADropIsTakenOnlyWhereTheDragOverSaysSoAndNotByADisabledControl)
{
    TForm& form = app->Make<TForm>();
    form.Show();
    TPanel& panel = form.Make<TPanel>();
    panel.SetParent(&form);
    std::vector<std::string> log;
    // Accepts x below 10 alone, which makes 3,4 a valid target and 30,4 a refused one.
    panel.OnDragOver = [](int x, int) { return x < 10; };
    panel.OnDragDrop = [&log](int x, int y) { log.push_back("drop " + std::to_string(x) + "," + std::to_string(y)); };
    panel.OnFilesDropped = [&log](int, int, const std::vector<std::string>& names) {
        for (const std::string& name : names) log.push_back("file " + name);
        return true;
    };
    EXPECT_TRUE(panel.UserDragOver(3, 4));
    EXPECT_TRUE(panel.UserDragDrop(3, 4));
    EXPECT_FALSE(panel.UserDragDrop(30, 4)) << "the drag over that point is refused";
    EXPECT_TRUE(panel.UserDropFiles(1, 1, { "/tmp/a.txt", "/tmp/b.txt" }));
    // An empty list of files is refused even though the point is accepted.
    EXPECT_FALSE(panel.UserDropFiles(1, 1, {}));
    EXPECT_FALSE(panel.UserStartDrag(1, 1)) << "no handler: no drag";
    // The handlers stay in place, so the refusals that follow come from the disabled state.
    panel.SetEnabled(false);
    EXPECT_FALSE(panel.UserDragOver(3, 4));
    EXPECT_FALSE(panel.UserDropFiles(1, 1, { "/tmp/c.txt" }));
    // The refused drops left no entry, so they were stopped before reaching the handlers and not
    // merely reported as false.
    EXPECT_EQ(log, (std::vector<std::string> { "drop 3,4", "file /tmp/a.txt", "file /tmp/b.txt" }));
}

} // namespace
