// Drag and drop and the clipboard through the Qt backend on Qt's offscreen platform: a node dragged from
// a row of the child grid onto another row's value, files dropped from outside onto a value cell, a class
// of the palette dragged onto a node of the explorer's tree, and the "QOD" clipboard format on the system
// clipboard. The drags are the widgets' own drag-enter, drag-move and drop events with their MIME data;
// only the platform's drag loop is left out. Images of the explorer with its class icons go to
// build/test/screenshots/ for a person to look at.

#include "platform/qt/QtShellFixture.h"
#include "platform/vcl/VclClipboard.h"
#include "windows/BDClassPalette.h"
#include "windows/CNodBrowserChild.h"

namespace {

class DragDropQtTest : public QtShellTest {
protected:
    TNodBrowserChild& Grid(TNod& node)
    {
        TForm& frame = app->Make<TForm>();
        frame.SetBounds(40, 40, 520, 520);
        TNodBrowserChild& grid = frame.Make<TNodBrowserChild>(&ParamEditorFor);
        grid.SetParent(&frame);
        grid.SetAlign(TAlign::Client);
        grid.ShowNode(&node);
        frame.Show();
        Run(10);
        return grid;
    }
};

TEST_F(DragDropQtTest, ANodeDraggedFromAGridRowSetsTheValueOfTheRowItIsDroppedOn)
{
    unit.Fill();
    TNodBrowserChild& grid = Grid(*unit.door);
    EXPECT_TRUE(unit.door->ChildByName("Name")->SetValueText("copied"));
    const int name = RowOf(grid, "Name");
    EXPECT_FALSE(QtStartDrag(*qt, grid, In(grid, 2, name).x, In(grid, 2, name).y)) << "values are not dragged";
    ASSERT_TRUE(QtStartDrag(*qt, grid, In(grid, 1, name).x, In(grid, 1, name).y));
    EXPECT_EQ(DragNode(), unit.door->ChildByName("Name"));

    const int serial = RowOf(grid, "Serial");
    EXPECT_FALSE(QtDropKeptDrag(*qt, grid, In(grid, 2, serial).x, In(grid, 2, serial).y)) << "read-only";
    EXPECT_EQ(unit.door->GetTextByName("Serial"), "SN-42");
    const int diffusion = RowOf(grid, "Diffusion");
    EXPECT_FALSE(QtDropKeptDrag(*qt, grid, In(grid, 1, diffusion).x, In(grid, 1, diffusion).y)) << "not a value";
    EXPECT_EQ(unit.door->GetTextByName("Diffusion"), "");
    ASSERT_TRUE(QtDropKeptDrag(*qt, grid, In(grid, 2, diffusion).x, In(grid, 2, diffusion).y));
    EXPECT_EQ(unit.door->GetTextByName("Diffusion"), "copied");

    // Onto a link: the dragged node becomes the link's path.
    const int out = RowOf(grid, "Out");
    ASSERT_TRUE(QtStartDrag(*qt, grid, In(grid, 0, out).x, In(grid, 0, out).y)) << "the number starts a drag too";
    const int link = RowOf(grid, "Link");
    ASSERT_TRUE(QtDropKeptDrag(*qt, grid, In(grid, 2, link).x, In(grid, 2, link).y));
    EXPECT_EQ(unit.door->ChildByName("Link")->GetValueText(),
        unit.door->ChildByName("Link")->GetRelativePath(unit.door->ChildByName("Out")));
}

TEST_F(DragDropQtTest, FilesDroppedFromOutsideGoToTheValueCellUnderThePoint)
{
    unit.Fill();
    TNodBrowserChild& grid = Grid(*unit.door);
    const int name = RowOf(grid, "Name");
    ASSERT_TRUE(
        QtDropFiles(*qt, grid, In(grid, 2, name).x, In(grid, 2, name).y, { "/tmp/first unit.qod", "/tmp/second.qod" }));
    EXPECT_EQ(unit.door->GetTextByName("Name"), "/tmp/first unit.qod") << "the first name, as it was dropped";
    EXPECT_FALSE(QtDropFiles(*qt, grid, 2, 2, { "/tmp/header.qod" })) << "the header row has no editor";
    EXPECT_EQ(unit.door->GetTextByName("Name"), "/tmp/first unit.qod");
    // A name longer than a file name may be is left out rather than cut into another name.
    EXPECT_FALSE(QtDropFiles(*qt, grid, In(grid, 2, name).x, In(grid, 2, name).y, { "/tmp/" + std::string(300, 'n') }));
    EXPECT_EQ(unit.door->GetTextByName("Name"), "/tmp/first unit.qod");
}

TEST_F(DragDropQtTest, AClassDraggedFromThePaletteCreatesAnObjectUnderTheNodeItIsDroppedOn)
{
    TNodBrowseFiche& explorer = Explorer(760, 460);
    explorer.PageControlBrowserChange(true); // the technical tree: palette buttons are dragged
    Tick(3);
    // Open the folders so that the unit's objects show with their class icons.
    explorer.BrowserNod.ForEach([](TTreeNode& entry) { entry.SetExpanded(true); });
    explorer.BrowserNod.SetTopIndex(0);
    Tick(2);
    const std::string shot = ShotPath("explorer_icons_offscreen.png");
    ASSERT_TRUE(QtGrabControl(*qt, *window, shot));

    // The signalling input's own icon (a green lamp) is drawn on its line of the tree.
    const int doorLine = LineOf(explorer.BrowserNod, "Door");
    ASSERT_GE(doorLine, 0);
    TBitmap tree;
    ASSERT_TRUE(QtGrabBitmap(*qt, explorer.BrowserNod, tree));
    int green = 0;
    const int top = doorLine * TTreeView::kLineHeight;
    for (int y = top; y < top + TTreeView::kLineHeight && y < tree.Height(); ++y)
        for (int x = 0; x < 120 && x < tree.Width(); ++x)
            if (tree.Pixel(x, y) == 0x289600) ++green; // RGB 0, 150, 40
    EXPECT_GT(green, 20) << "the class icon of the signalling input shows";

    ASSERT_NE(explorer.Palette(), nullptr);
    TSpeedButton* trace = explorer.Palette()->ButtonOfCode(892);
    ASSERT_NE(trace, nullptr);
    EXPECT_FALSE(trace->Glyph().Empty()) << "the button shows the class icon";
    EXPECT_FALSE(QtStartDrag(*qt, *trace, 5, 5)) << "a button of a hidden tab";
    ASSERT_TRUE(QtClickTab(*qt, explorer.Palette()->Onglets, 1)); // "Dorvan"
    const std::string paletteShot = ShotPath("palette_icons_offscreen.png");
    ASSERT_TRUE(QtGrabControl(*qt, *explorer.Palette(), paletteShot));
    ASSERT_TRUE(QtStartDrag(*qt, *trace, 5, 5));
    EXPECT_EQ(DragCode(), 892);
    // The folder's line lies below the view until the tree scrolls to it: the drop goes to the line the
    // view shows at the point.
    TTreeView& nodes = explorer.BrowserNod;
    const int fnctLine = LineOf(nodes, "Fnct");
    ASSERT_GE(fnctLine, nodes.VisibleLineCount());
    nodes.SetTopIndex(nodes.MaxTopIndex());
    Tick();
    const int shownLines = static_cast<int>(nodes.ShownItems().size()) - nodes.TopIndex();
    EXPECT_FALSE(QtDropKeptDrag(*qt, nodes, 40, shownLines * TTreeView::kLineHeight + 5)) << "below the last line";
    ASSERT_TRUE(QtDropKeptDrag(*qt, nodes, 40, (fnctLine - nodes.TopIndex()) * TTreeView::kLineHeight + 10));
    TNod* created = unit.root->FindPath(":Fnct.Log");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetClassCode(), 892);
}

TEST_F(DragDropQtTest, TheQodFormatGoesOnTheSystemClipboardUnderItsOwnType)
{
    const std::uint32_t qod = QODClipboardFormat();
    ASSERT_NE(qod, 0u) << "registered at the start";
    EXPECT_EQ(Clipboard().MimeType(qod), "application/x-dorvan-qod");
    const std::string record("\x17\x04"
                             "Door\x00\x01",
        8);
    ASSERT_TRUE(Clipboard().SetData(qod, record));
    EXPECT_TRUE(QtClipboardHolds(*qt, "application/x-dorvan-qod"));
    std::string read;
    ASSERT_TRUE(Clipboard().GetData(qod, read));
    EXPECT_EQ(read, record);
    Clipboard().Clear();
    EXPECT_FALSE(QtClipboardHolds(*qt, "application/x-dorvan-qod"));
    EXPECT_FALSE(Clipboard().HasFormat(qod));
}

} // namespace
