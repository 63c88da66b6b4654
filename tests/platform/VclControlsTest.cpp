/*
 * Drives forms and controls both as a program and as an operator would, and checks ownership,
 * layout, focus, selection, scrolling and painting by what can be read back. A test gets its form
 * from app and adds controls with Make, which leaves the maker as owner; SetParent is a separate
 * step that says where a control lies. The User calls stand for the operator and can be refused or
 * fire events where the matching Set calls do not. Events are logged in local vectors so that
 * their order can be compared whole. The scripted menu answers and text measures come from
 * headless.
 */
#include "platform/vcl/VclControls.h"

#include "platform/VclFixture.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A component that reports its destruction.
class TProbe : public TComponent {
public:
    TProbe(TComponent* owner, std::string name, std::vector<std::string>& log)
        : TComponent(owner)
        , m_log(log)
    {
        // The base constructor takes just the owner, so the name is set here, and the destructor
        // below reports it.
        SetName(std::move(name));
    }
    // This body runs before the TComponent destructor, which frees the owned components. An owner
    // therefore logs itself ahead of what it owns.
    ~TProbe() override { m_log.push_back(Name()); }

private:
    // A reference, so the vector must outlive the probe. The tests declare it before the owner,
    // which makes it go last.
    std::vector<std::string>& m_log;
};

// A label that reports its destruction, for the case where a parent frees its children: TProbe is
// no control and cannot have a parent.
class TProbeLabel : public TLabel {
public:
    TProbeLabel(TComponent* owner, std::vector<std::string>& log)
        : TLabel(owner)
        , m_log(log)
    { }
    // The TLabel part is still whole at this point, so the caption can be read.
    ~TProbeLabel() override { m_log.push_back("label:" + Caption()); }

private:
    // The vector is a local of the test while the owning form is not, so the label has to be freed
    // before the test body ends.
    std::vector<std::string>& m_log;
};

using VclControlsTest = VclFixture;

TEST_F(VclControlsTest, AnOwnerFreesWhatItOwnsLastMadeFirst)
{
    std::vector<std::string> freed;
    {
        auto owner = std::make_unique<TProbe>(nullptr, "owner", freed);
        TProbe& a = owner->Make<TProbe>("a", freed);
        a.Make<TProbe>("a1", freed);
        owner->Make<TProbe>("b", freed);
        owner->Make<TProbe>("c", freed);
        // a1 belongs to a, so the owner counts a, b and c.
        EXPECT_EQ(owner->ComponentCount(), 3u);
        EXPECT_EQ(owner->FindComponent("B"), &owner->Component(1)) << "names are found ignoring case";
        EXPECT_EQ(owner->FindComponent(""), nullptr);
    }
    // The owner logs first, then its list is freed from the back: c, b, a. Freeing a logs "a" and
    // then frees a1, which puts the grandchild at the end although it was made second.
    EXPECT_EQ(freed, (std::vector<std::string> { "owner", "c", "b", "a", "a1" }));
}

TEST_F(VclControlsTest, OwnershipMovesOnlyThroughUniquePointers)
{
    std::vector<std::string> freed;
    auto owner = std::make_unique<TProbe>(nullptr, "owner", freed);
    TProbe& child = owner->Make<TProbe>("child", freed);
    // The object itself stays where it is and just its ownership moves, so the reference child is
    // good for as long as taken or a later owner holds it.
    std::unique_ptr<TComponent> taken = owner->RemoveComponent(child);
    EXPECT_EQ(child.Owner(), nullptr);
    EXPECT_FALSE(child.Free()) << "nobody owns it: the holder of the pointer decides";
    owner.reset();
    // The child had left the owner's list, so the owner's end does not reach it.
    EXPECT_EQ(freed, (std::vector<std::string> { "owner" }));
    auto other = std::make_unique<TProbe>(nullptr, "other", freed);
    other->InsertComponent(std::move(taken));
    EXPECT_EQ(child.Owner(), other.get());
    // With an owner again, Free destroys the child through that owner. The reference is dead from
    // here on, and the log is what remains to be checked.
    EXPECT_TRUE(child.Free());
    EXPECT_EQ(freed, (std::vector<std::string> { "owner", "child" }));
}

TEST_F(VclControlsTest, AFreedParentFreesItsChildrenThroughTheirOwners)
{
    std::vector<std::string> freed;
    TForm& form = app->CreateForm<TForm>();
    TPanel& panel = form.Make<TPanel>();
    panel.SetParent(&form);
    // The form owns both the panel and this label, while the label's parent is the panel. Freeing
    // the panel must therefore take the label out of the form's list as well, or the form would
    // free it a second time.
    TProbeLabel& label = form.Make<TProbeLabel>(freed);
    label.SetCaption("owned by the form");
    label.SetParent(&panel);
    // This unique_ptr is the sole holder of the label. If the panel deleted it too, it would be
    // deleted twice at the end of the test.
    auto loose = std::make_unique<TLabel>(nullptr);
    loose->SetParent(&panel);
    EXPECT_EQ(panel.ControlCount(), 2u);

    form.FreeComponent(panel);
    EXPECT_EQ(freed, (std::vector<std::string> { "label:owned by the form" }));
    EXPECT_EQ(form.ComponentCount(), 0u) << "the label left its owner's list when the panel freed it";
    EXPECT_EQ(form.ControlCount(), 0u);
    EXPECT_EQ(loose->Parent(), nullptr) << "a control nobody owns is let go, not freed";
}

TEST_F(VclControlsTest, AlignedChildrenFillTheirParentAndFollowItsSize)
{
    TForm& form = app->CreateForm<TForm>();
    form.SetBounds(0, 0, 400, 300);
    TPanel& top = form.Make<TPanel>();
    // A top aligned control keeps its own height and takes its width from the parent; for the
    // right aligned one below it is the width that is kept.
    top.SetHeight(20);
    top.SetAlign(TAlign::Top);
    top.SetParent(&form);
    TPanel& main = form.Make<TPanel>();
    main.SetAlign(TAlign::Client);
    main.SetParent(&form);
    TPanel& side = form.Make<TPanel>();
    side.SetWidth(50);
    side.SetAlign(TAlign::Right);
    side.SetParent(&form);

    EXPECT_EQ(top.BoundsRect(), (TRect { 0, 0, 400, 20 }));
    EXPECT_EQ(side.BoundsRect(), (TRect { 350, 20, 400, 300 }));
    // main was parented before side and still gets what side leaves: 400 - 50 = 350 wide, starting
    // below the 20 of top. The client area is given out after the edges, whatever the order of the
    // calls.
    EXPECT_EQ(main.BoundsRect(), (TRect { 0, 20, 350, 300 }));

    form.SetBounds(0, 0, 557, 230);
    // The edges keep their 50 and 20, so the client area takes the whole change: 557 - 50 = 507.
    EXPECT_EQ(main.BoundsRect(), (TRect { 0, 20, 507, 230 }));
    top.Hide();
    EXPECT_EQ(main.BoundsRect(), (TRect { 0, 0, 507, 230 })) << "a hidden aligned child takes no room";
}

TEST_F(VclControlsTest, ConstraintsLimitTheSize)
{
    TForm& form = app->CreateForm<TForm>();
    // Equal lower and upper limits pin the size, and they take hold at once, without a call to
    // SetBounds.
    form.SetConstraints({ 557, 230, 557, 230 });
    EXPECT_EQ(form.Width(), 557);
    EXPECT_EQ(form.Height(), 230);
    form.SetBounds(10, 10, 100, 900);
    // The position is taken as asked and the size is forced: 100 goes up to 557 and 900 down to
    // 230, which gives a right edge of 10 + 557 and a bottom of 10 + 230.
    EXPECT_EQ(form.BoundsRect(), (TRect { 10, 10, 567, 240 }));
    form.SetConstraints({});
    form.SetWidth(form.Constraints().minWidth); // no minimum: the smallest size there is
    EXPECT_EQ(form.Width(), 0);
}

TEST_F(VclControlsTest, ClicksReachOnlyEnabledShownControls)
{
    TForm& form = app->CreateForm<TForm>();
    form.Show();
    TButton& button = form.Make<TButton>();
    button.SetParent(&form);
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    button.UserClick();
    button.SetEnabled(false);
    button.UserClick();
    button.SetEnabled(true);
    // The button itself is enabled and was not hidden, but a hidden parent is enough to stop the
    // click. Of the three clicks the first one counts.
    form.Hide();
    button.UserClick();
    EXPECT_EQ(clicks, 1);
}

TEST_F(VclControlsTest, AClickHandlerMayFreeItsOwnButton)
{
    TForm& form = app->CreateForm<TForm>();
    form.Show();
    TButton& button = form.Make<TButton>();
    button.SetParent(&form);
    button.SetModalResult(TModalResult::Ok);
    // The handler destroys the button, and its own OnClick with it, while UserClick is still
    // running. UserClick may not touch the button after the handler returns, yet the modal result
    // still has to reach the form.
    button.OnClick = [&] { form.FreeComponent(button); };
    button.UserClick();
    EXPECT_EQ(form.ControlCount(), 0u);
    EXPECT_EQ(form.ModalResult(), TModalResult::Ok);
}

TEST_F(VclControlsTest, EditTextMaxLengthAndChangeEvents)
{
    TForm& form = app->CreateForm<TForm>();
    form.Show();
    TEdit& edit = form.Make<TEdit>();
    edit.SetParent(&form);
    std::vector<std::string> changes;
    edit.OnChange = [&] { changes.push_back(edit.Text()); };
    edit.SetMaxLength(5);
    // The limit holds for text set by the program too: eight letters are cut to "abcde", and
    // OnChange sees the text already cut.
    edit.SetText("abcdefgh");
    edit.SetText("abcde"); // the same text: no change
    // Typing here replaces the whole text instead of adding to it, so the result is "xy" and not
    // "abcde" with something behind it.
    edit.UserType("xy");
    edit.SetReadOnly(true);
    edit.UserType("ignored");
    EXPECT_EQ(changes, (std::vector<std::string> { "abcde", "xy" }));
    edit.SelectAll();
    EXPECT_EQ(edit.SelStart(), 0);
    EXPECT_EQ(edit.SelLength(), 2);
}

TEST_F(VclControlsTest, CheckBoxAndSpinEdit)
{
    TForm& form = app->CreateForm<TForm>();
    form.Show();
    TCheckBox& box = form.Make<TCheckBox>();
    box.SetParent(&form);
    int clicks = 0;
    box.OnClick = [&] { ++clicks; };
    // A change made by the program fires OnClick as well. The first call turns the box on and
    // counts, the second changes nothing and is silent, and the operator's click turns it off for
    // a total of 2.
    box.SetChecked(true);
    box.SetChecked(true);
    box.UserClick();
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(clicks, 2);

    TSpinEdit& spin = form.Make<TSpinEdit>();
    spin.SetParent(&form);
    // Setting the range pulls the value into it, which is why it reads 1 without having been set.
    spin.SetRange(1, 32000);
    EXPECT_EQ(spin.Value(), 1);
    // A value over the maximum is brought down to it rather than refused, and the text follows the
    // value that was kept.
    spin.UserSetValue(40000);
    EXPECT_EQ(spin.Value(), 32000);
    EXPECT_EQ(spin.Text(), "32000");
}

TEST_F(VclControlsTest, ComboSelectionByProgramIsQuietByOperatorFiresOnChange)
{
    TForm& form = app->CreateForm<TForm>();
    form.Show();
    TComboBox& combo = form.Make<TComboBox>();
    combo.SetParent(&form);
    combo.SetItems({ "0", "1", "2" });
    int changes = 0;
    combo.OnChange = [&] { ++changes; };
    combo.SetItemIndex(2);
    EXPECT_EQ(combo.Text(), "2");
    EXPECT_EQ(changes, 0);
    combo.UserSelect(1);
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_EQ(combo.Text(), "1");
    EXPECT_EQ(changes, 1);
    combo.SetItemIndex(7);
    EXPECT_EQ(combo.ItemIndex(), -1) << "an index outside the list selects nothing";
    combo.SetItemIndex(2);
    // The selected item "2" moves from index 2 to 1 when the item before it goes.
    combo.DeleteItem(0);
    EXPECT_EQ(combo.ItemIndex(), 1) << "the selection follows its item";
    // A new list drops the selection, even though index 0 would exist in it.
    combo.SetItems({ "a" });
    EXPECT_EQ(combo.ItemIndex(), -1);
}

// Focus moves between an outer form and a form embedded in its panel: OnExit from the inside out,
// OnEnter from the outside in, only for the controls that really lose or gain the focus.
TEST_F(VclControlsTest, FocusFiresExitAndEnterOnTheWayBetweenControls)
{
    TForm& outer = app->CreateForm<TForm>();
    outer.Show();
    TPanel& panel = outer.Make<TPanel>();
    panel.SetParent(&outer);
    TForm& inner = outer.Make<TForm>();
    inner.SetParent(&panel);
    inner.Show();
    TEdit& innerEdit = inner.Make<TEdit>();
    innerEdit.SetParent(&inner);
    TEdit& outerEdit = outer.Make<TEdit>();
    outerEdit.SetParent(&outer);

    std::vector<std::string> log;
    auto track = [&](TWinControl& control, const std::string& name) {
        // The name is captured by copy because the parameter ends with the call to track, while
        // the handler runs later. The log is captured by reference so that the handlers share one
        // list.
        control.OnEnter = [&log, name] { log.push_back("enter " + name); };
        control.OnExit = [&log, name] { log.push_back("exit " + name); };
    };
    track(panel, "panel");
    track(inner, "inner");
    track(innerEdit, "innerEdit");
    track(outerEdit, "outerEdit");

    outerEdit.SetFocus();
    innerEdit.SetFocus();
    outerEdit.SetFocus();
    // The first move logs one entry. Going in leaves outerEdit and enters panel, inner and
    // innerEdit; going back leaves those three in reverse and enters outerEdit, so 1 + 4 + 4 = 9
    // entries. The outer form has no handlers here and does not show up.
    EXPECT_EQ(log,
        (std::vector<std::string> { "enter outerEdit", "exit outerEdit", "enter panel", "enter inner",
            "enter innerEdit", "exit innerEdit", "exit inner", "exit panel", "enter outerEdit" }));
    EXPECT_TRUE(outerEdit.Focused());
    outer.FreeComponent(outerEdit);
    EXPECT_EQ(outer.ActiveControl(), nullptr) << "a freed control does not stay the focused one";
}

TEST_F(VclControlsTest, PageControlAsksBeforeChangingPage)
{
    TForm& form = app->CreateForm<TForm>();
    form.Show();
    TPageControl& pages = form.Make<TPageControl>();
    pages.SetParent(&form);
    TTabSheet& first = form.Make<TTabSheet>();
    // The form owns the page and the page control becomes its parent. The first page added turns
    // active by itself, and later ones start hidden.
    first.SetPageControl(&pages);
    TTabSheet& second = form.Make<TTabSheet>();
    second.SetPageControl(&pages);
    EXPECT_EQ(pages.ActivePage(), &first);
    EXPECT_FALSE(second.Visible());
    // In the page control's own coordinates. The hidden second page is given the same rectangle,
    // so it needs no layout when it is turned to.
    const TRect below { 0, TPageControl::kTabHeight, pages.Width(), pages.Height() };
    EXPECT_EQ(first.BoundsRect(), below) << "a page fills its control below the tab row";
    EXPECT_EQ(second.BoundsRect(), below);
    EXPECT_EQ(pages.TabPages(), (std::vector<TTabSheet*> { &first, &second }));
    // Hiding a tab takes the page off the tab row but leaves it in the control; the row itself
    // goes when no page has a tab left.
    first.SetTabVisible(false);
    EXPECT_EQ(pages.TabPages(), (std::vector<TTabSheet*> { &second }));
    second.SetTabVisible(false);
    EXPECT_EQ(pages.TabRowHeight(), 0);
    EXPECT_EQ(first.BoundsRect(), (TRect { 0, 0, pages.Width(), pages.Height() })) << "no tab shows: no tab row";
    first.SetTabVisible(true);
    second.SetTabVisible(true);
    EXPECT_EQ(first.BoundsRect(), below);

    bool allow = false;
    int changes = 0;
    // The answer is read from the outer variable at each call, so one handler refuses the first
    // attempt and lets the second pass.
    pages.OnChanging = [&](bool& allowChange) { allowChange = allow; };
    pages.OnChange = [&] { ++changes; };
    // A refused change returns false and must not fire OnChange, as the count of 1 after both
    // attempts shows.
    EXPECT_FALSE(pages.UserSelectPage(1));
    allow = true;
    EXPECT_TRUE(pages.UserSelectPage(1));
    EXPECT_EQ(pages.ActivePageIndex(), 1);
    EXPECT_TRUE(second.Visible());
    EXPECT_FALSE(first.Visible());
    EXPECT_EQ(changes, 1);

    form.FreeComponent(second);
    EXPECT_EQ(pages.PageCount(), 1);
    EXPECT_EQ(pages.ActivePage(), &first) << "the freed active page hands over to the first";
    form.FreeComponent(pages);
    EXPECT_EQ(form.ComponentCount(), 0u) << "the page control freed its last page with it";
}

TEST_F(VclControlsTest, TreeSelectionAndDeletion)
{
    TForm& form = app->CreateForm<TForm>();
    TTreeView& tree = form.Make<TTreeView>();
    // A null parent makes a top item, at level 0; LAN under Net is therefore at level 1.
    TTreeNode& net = tree.AddChild(nullptr, "Net");
    TTreeNode& lan = tree.AddChild(&net, "LAN");
    tree.AddChild(&lan, "QOPEx");
    tree.AddChild(nullptr, "System");
    std::vector<std::string> order;
    // The walk goes depth first, each item before its children, and top items in the order they
    // were added.
    tree.ForEach([&](TTreeNode& node) { order.push_back(node.Text()); });
    EXPECT_EQ(order, (std::vector<std::string> { "Net", "LAN", "QOPEx", "System" }));
    EXPECT_EQ(lan.Level(), 1);

    std::vector<std::string> log;
    // The node comes as a pointer and is tested for null before its text is read; the other two
    // events pass a reference.
    tree.OnChanging = [&](TTreeNode* node, bool& allow) { allow = node == nullptr || node->Text() != "System"; };
    tree.OnChange = [&](TTreeNode& node) { log.push_back("change " + node.Text()); };
    tree.OnDeletion = [&](TTreeNode& node) { log.push_back("delete " + node.Text()); };
    EXPECT_TRUE(tree.Select(&lan));
    // TopItem(1) is System, which the handler refuses, so the selection stays on LAN and no change
    // is logged.
    EXPECT_FALSE(tree.Select(&tree.TopItem(1)));
    EXPECT_EQ(tree.Selected(), &lan);
    tree.Delete(net);
    EXPECT_EQ(tree.Selected(), nullptr);
    EXPECT_EQ(tree.TopCount(), 1u);
    // Deleting goes from the leaves up: QOPEx, LAN, Net. Each item must still be alive when
    // OnDeletion runs, since the handler reads its text. The lost selection clears without an
    // OnChange.
    EXPECT_EQ(log, (std::vector<std::string> { "change LAN", "delete QOPEx", "delete LAN", "delete Net" }));
}

// A tree of 30 items under one folder in a view of five lines: what the view shows as the keys move the
// selection, the offsets kept in range as items go, and a point found on the scrolled lines.
TEST_F(VclControlsTest, TheTreeKeepsTheSelectedItemInViewAndFindsItemsOnScrolledLines)
{
    TForm& form = app->CreateForm<TForm>();
    TTreeView& tree = form.Make<TTreeView>();
    tree.SetParent(&form);
    // The 7 extra pixels are part of a sixth line, which does not count as visible.
    tree.SetBounds(0, 0, 200, 5 * TTreeView::kLineHeight + 7);
    TTreeNode& folder = tree.AddChild(nullptr, "Ress");
    std::vector<TTreeNode*> items;
    for (int i = 0; i < 30; ++i) items.push_back(&tree.AddChild(&folder, "Item" + std::to_string(i)));
    EXPECT_EQ(tree.VisibleLineCount(), 5);
    EXPECT_EQ(tree.MaxTopIndex(), 0) << "collapsed: one line";
    // With nothing selected yet, Home picks the first line.
    EXPECT_TRUE(tree.UserKeyDown(kVkHome));
    EXPECT_EQ(tree.Selected(), &folder);
    EXPECT_TRUE(tree.UserKeyDown(kVkRight));
    EXPECT_TRUE(folder.Expanded()) << "right expands";
    // The open folder and its 30 items make 31 lines, and 31 - 5 = 26 is the last offset that
    // still fills the view. Item i lies on line i + 1.
    EXPECT_EQ(tree.MaxTopIndex(), 26);

    struct TStep {
        TKeyCode key;
        TTreeNode* selected;
        int top;
    };
    const TStep steps[] = {
        { kVkRight, items[0], 0 }, // into the first child
        { kVkDown, items[1], 0 },
        { kVkNext, items[5], 2 }, // a page is the lines that fit less one; the new line is the last shown
        { kVkEnd, items[29], 26 }, { kVkUp, items[28], 26 }, { kVkPrior, items[24], 25 }, { kVkHome, &folder, 0 },
        { kVkUp, &folder, 0 }, // stays at the first line
    };
    for (const TStep& step : steps) {
        // True means that the tree took the key, even when the selection could not move, as with
        // Up on the first line.
        EXPECT_TRUE(tree.UserKeyDown(step.key)) << step.key;
        EXPECT_EQ(tree.Selected(), step.selected) << step.key;
        EXPECT_EQ(tree.TopIndex(), step.top) << step.key;
    }
    EXPECT_FALSE(tree.UserKeyDown(kVkReturn)) << "not a key of the tree";

    // A point on a line of the view is an item of the scrolled lines.
    tree.SetTopIndex(10);
    EXPECT_EQ(tree.ItemAt(5, 2 * TTreeView::kLineHeight + 3), items[11]);
    EXPECT_EQ(tree.TopIndex(), 10);
    tree.SetTopIndex(1000);
    EXPECT_EQ(tree.TopIndex(), 26) << "kept in range";
    // Items that go take the view back with them; a selection by the program scrolls to its line.
    for (int i = 29; i >= 10; --i) tree.Delete(*items[static_cast<std::size_t>(i)]);
    // Twenty items went, leaving 11 lines, so the offset falls from 26 to 11 - 5 = 6. The last
    // full line of the view is then 6 + 4 = 10, item 9.
    EXPECT_EQ(tree.TopIndex(), 6);
    EXPECT_EQ(tree.ItemAt(5, 4 * TTreeView::kLineHeight + 1), items[9]);
    EXPECT_TRUE(tree.Select(items[0]));
    EXPECT_EQ(tree.TopIndex(), 1);

    // Left goes up to the parent, then collapses it; an OnKeyDown that takes the key leaves the tree alone.
    EXPECT_TRUE(tree.UserKeyDown(kVkLeft));
    EXPECT_EQ(tree.Selected(), &folder);
    EXPECT_TRUE(tree.UserKeyDown(kVkLeft));
    EXPECT_FALSE(folder.Expanded());
    std::vector<TKeyCode> keys;
    tree.OnKeyDown = [&keys](TKeyCode key, TShiftState, bool& handled) {
        keys.push_back(key);
        // The handler runs before the tree's own keys. With handled set, UserKeyDown returns true
        // and the tree does nothing itself, so Right leaves the folder collapsed.
        handled = key == kVkDelete || key == kVkRight;
    };
    EXPECT_TRUE(tree.UserKeyDown(kVkRight));
    EXPECT_FALSE(folder.Expanded()) << "taken by the handler";
    EXPECT_TRUE(tree.UserKeyDown(kVkDelete));
    EXPECT_EQ(keys, (std::vector<TKeyCode> { kVkRight, kVkDelete }));
}

// Sideways: the widest shown item sets how far the view scrolls, and an item made visible shows its text.
TEST_F(VclControlsTest, TheTreeScrollsSidewaysToAnItemWiderThanTheView)
{
    TForm& form = app->CreateForm<TForm>();
    TTreeView& tree = form.Make<TTreeView>();
    tree.SetParent(&form);
    tree.SetBounds(0, 0, 120, 200);
    TTreeNode& top = tree.AddChild(nullptr, "Net");
    TTreeNode& lan = tree.AddChild(&top, "LAN");
    TTreeNode& wide = tree.AddChild(&lan, std::string(40, 'W'));
    EXPECT_EQ(tree.MaxScrollLeft(), 0) << "the wide item does not show yet";
    // The parents must be expanded first, since the content width counts shown items; after that
    // the view can scroll to the text.
    tree.MakeVisible(wide);
    EXPECT_TRUE(top.Expanded() && lan.Expanded());
    EXPECT_EQ(tree.ContentWidth(), tree.ItemRight(wide));
    EXPECT_GT(tree.MaxScrollLeft(), 0);
    EXPECT_EQ(tree.ScrollLeft(), tree.ItemTextLeft(wide)) << "wider than the view: its text's start shows";
    tree.MakeVisible(top);
    EXPECT_LE(tree.ScrollLeft(), tree.ItemTextLeft(top)) << "the start of a short item's text";
    tree.SetViewSize(1000, 200);
    // The wider view now holds all of the content, so the range shrinks to 0 and the offset has to
    // come back with it.
    EXPECT_EQ(tree.MaxScrollLeft(), 0);
    EXPECT_EQ(tree.ScrollLeft(), 0);
}

TEST_F(VclControlsTest, GridKeepsItsCellsWhenResized)
{
    TForm& form = app->CreateForm<TForm>();
    TStringGrid& grid = form.Make<TStringGrid>();
    grid.SetColCount(3);
    grid.SetRowCount(2);
    grid.SetCell(2, 1, "c21");
    grid.SetCell(0, 0, "c00");
    // A write outside the 3 by 2 cells is dropped without growing the grid, and reading there
    // gives an empty string.
    grid.SetCell(5, 5, "outside");
    // The cells must keep their column and row when the width changes. In a store laid out row by
    // row, cell (2, 1) would move from place 1 * 3 + 2 = 5 to 1 * 4 + 2 = 6.
    grid.SetColCount(4);
    EXPECT_EQ(grid.Cell(2, 1), "c21");
    EXPECT_EQ(grid.Cell(0, 0), "c00");
    EXPECT_EQ(grid.Cell(5, 5), "");
    grid.SetRowCount(1);
    EXPECT_EQ(grid.Cell(2, 1), "");
    grid.SetRowCount(2);
    EXPECT_EQ(grid.Cell(2, 1), "") << "cells dropped by a shrink stay dropped";

    grid.OnSelectCell = [](int col, int, bool& canSelect) { canSelect = col != 0; };
    EXPECT_FALSE(grid.SelectCell(0, 1));
    EXPECT_TRUE(grid.SelectCell(3, 1));
    EXPECT_EQ(grid.Col(), 3);
}

TEST_F(VclControlsTest, TheGridsEditorWritesTheSelectedCellOnlyWhereItShows)
{
    TForm& form = app->CreateForm<TForm>();
    form.Show();
    TStringGrid& grid = form.Make<TStringGrid>();
    grid.SetParent(&form);
    grid.SetColCount(3);
    grid.SetRowCount(3);
    std::vector<std::string> told;
    grid.OnSetEditText = [&told](int col, int row, const std::string& text) {
        told.push_back(std::to_string(col) + "," + std::to_string(row) + "=" + text);
    };
    // The selection starts at (1, 1), past the fixed first column and row, so this is the cell an
    // editor would write.
    grid.UserEditCell("1");
    EXPECT_EQ(grid.Cell(1, 1), "") << "no editor without the always-shown option";
    EXPECT_FALSE(grid.EditorShown());

    grid.SetAlwaysShowEditor(true);
    EXPECT_TRUE(grid.EditorShown());
    grid.UserEditCell("2,5");
    // The editor follows the selection: the text typed before stays in (1, 1), and the next goes
    // to (2, 2).
    grid.UserSelectCell(2, 2);
    grid.UserEditCell("7");
    EXPECT_EQ(grid.Cell(1, 1), "2,5");
    EXPECT_EQ(grid.Cell(2, 2), "7");
    EXPECT_EQ(told, (std::vector<std::string> { "1,1=2,5", "2,2=7" }));

    struct TCase {
        const char* what;
        std::function<void()> arrange;
    };
    // The cases run in order on one grid, and the third enables it again before hiding it.
    const TCase refused[] = {
        { "a fixed cell", [&] { grid.UserSelectCell(0, 2); } },
        { "a disabled grid", [&] { grid.SetEnabled(false); } },
        { "a hidden grid",
            [&] {
                grid.SetEnabled(true);
                grid.SetVisible(false);
            } },
    };
    for (const TCase& c : refused) {
        c.arrange();
        grid.UserEditCell("x");
        // The check reads the cell at whatever position the selection has after the case was
        // arranged.
        EXPECT_NE(grid.Cell(grid.Col(), grid.Row()), "x") << c.what;
    }
    // Refused typing must not reach OnSetEditText either, so the count stays at the two edits made
    // before.
    EXPECT_EQ(told.size(), 2u);
    grid.SetVisible(true);
    grid.OnSelectCell = [](int, int row, bool& canSelect) { canSelect = row != 1; };
    grid.UserSelectCell(1, 1);
    EXPECT_EQ(grid.Row(), 2) << "a press follows OnSelectCell";
}

TEST_F(VclControlsTest, SpeedButtonsOfOneGroupExcludeEachOther)
{
    TForm& form = app->CreateForm<TForm>();
    form.Show();
    TSpeedButton& a = form.Make<TSpeedButton>();
    TSpeedButton& b = form.Make<TSpeedButton>();
    TSpeedButton& plain = form.Make<TSpeedButton>();
    for (TSpeedButton* button : { &a, &b, &plain }) button->SetParent(&form);
    a.SetGroupIndex(1);
    b.SetGroupIndex(1);
    a.UserClick();
    EXPECT_TRUE(a.Down());
    // Pressing b releases a because both have group index 1.
    b.UserClick();
    EXPECT_FALSE(a.Down());
    EXPECT_TRUE(b.Down());
    b.UserClick();
    EXPECT_TRUE(b.Down()) << "a group without AllowAllUp keeps one button down";
    // This button was given no group, and without one it cannot be held down.
    plain.SetDown(true);
    EXPECT_FALSE(plain.Down());
}

// A speed button shows an image of its list only when it has a list and its index names one of the list's
// images; anything else leaves it with its glyph and caption.
TEST_F(VclControlsTest, SpeedButtonShowsAListImageOnlyWhenItsIndexNamesOne)
{
    TForm& form = app->CreateForm<TForm>();
    TImageList& list = form.Make<TImageList>(4, 4);
    TBitmap strip;
    ASSERT_TRUE(strip.SetSize(8, 4, 0x0000FF));
    ASSERT_EQ(list.Add(strip), 0); // two images
    TImageList& empty = form.Make<TImageList>(4, 4);
    struct TCase {
        const TImageList* images;
        int index;
        bool shows;
    };
    // The strip is 8 wide and an image 4, so indexes 0 and 1 exist. The cases test both ends and
    // one step past each, and an empty list, where even 0 names nothing.
    const TCase cases[] = {
        { nullptr, 0, false },
        { &list, -1, false },
        { &list, 0, true },
        { &list, 1, true },
        { &list, 2, false },
        { &empty, 0, false },
    };
    for (const TCase& c : cases) {
        // A new button for each case, so no list or index is carried over.
        TSpeedButton& button = form.Make<TSpeedButton>();
        button.SetImages(c.images);
        button.SetImageIndex(c.index);
        EXPECT_EQ(button.ShowsListImage(), c.shows) << "index " << c.index;
    }
}

TEST_F(VclControlsTest, PopupMenuClicksTheScriptedEntry)
{
    TForm& form = app->CreateForm<TForm>();
    TPopupMenu& menu = form.Make<TPopupMenu>();
    std::vector<std::string> log;
    menu.OnPopup = [&] { log.push_back("popup"); };
    menu.Items().Add("Copy", [&] { log.push_back("copy"); });
    TMenuItem& paste = menu.Items().Add("Paste", [&] { log.push_back("paste"); });
    paste.enabled = false;
    // An answer is queued before the menu opens, and each Popup uses up one; the third call finds
    // none.
    headless->Answer(TDialogAnswer::Menu("Copy"));
    menu.Popup(10, 10);
    headless->Answer(TDialogAnswer::Menu("Paste"));
    menu.Popup(10, 10);
    menu.Popup(10, 10); // nobody there: nothing is chosen
    // OnPopup fires at all three openings. The answer "Paste" names a disabled entry, so its
    // handler does not run.
    EXPECT_EQ(log, (std::vector<std::string> { "popup", "copy", "popup", "popup" }));
}

TEST_F(VclControlsTest, LabelSizesItselfToItsCaption)
{
    TForm& form = app->CreateForm<TForm>();
    TLabel& label = form.Make<TLabel>();
    TFont font;
    font.name = "Arial";
    font.size = 10;
    label.SetFont(font);
    label.SetCaption("Home");
    EXPECT_EQ(label.Width(), headless->TextExtent(font, "Home").width);
    // Without this the equality above would also hold if both widths were zero.
    EXPECT_GT(label.Width(), 0);
    label.SetCaption("Parametering");
    EXPECT_GT(label.Width(), headless->TextExtent(font, "Home").width);
}

// An owner-drawn list paints only the items that fit, each in its own item rectangle.
TEST_F(VclControlsTest, AnOwnerDrawnListPaintsTheItemsThatFit)
{
    TForm& form = app->CreateForm<TForm>();
    TListBox& list = form.Make<TListBox>();
    list.SetBounds(0, 0, 200, 130);
    list.SetOwnerDraw(true);
    for (int i = 0; i < 12; ++i) list.AddItem(std::to_string(i % 3) + "|line " + std::to_string(i));
    list.SetTopIndex(2);
    list.SetItemIndex(3);
    // The rectangles checked below are 13 high, and 130 / 13 = 10. From top index 2 that shows
    // items 2 to 11, the end of the list.
    EXPECT_EQ(list.VisibleItems(), 10);
    list.OnDrawItem = [](TCanvas& canvas, int index, const TRect& rect, bool selected) {
        // The colour is recorded with the fill, so it has to be set before FillRect.
        canvas.brushColor = selected ? kClGray : kClSilver;
        canvas.FillRect(rect);
        canvas.TextOut(rect.left + 2, rect.top + 1, "item " + std::to_string(index));
    };
    list.Paint();
    const std::vector<TCanvasOp>& ops = list.Canvas().Ops();
    // Each of the 10 items gives a fill and a text, so item i has its fill at 2 * (i - 2) and its
    // text right after. Item 11 is at 18 and 19, its top at 9 * 13 = 117.
    ASSERT_EQ(ops.size(), 20u);
    EXPECT_EQ(ops[0].rect, (TRect { 0, 0, 200, 13 }));
    EXPECT_EQ(ops[1].text, "item 2");
    EXPECT_EQ(ops[1].at, (TPoint { 2, 1 }));
    EXPECT_EQ(ops[2].brushColor, kClGray) << "item 3 is selected";
    EXPECT_EQ(ops[19].text, "item 11");
    EXPECT_EQ(ops[18].rect, (TRect { 0, 117, 200, 130 }));
    list.Paint();
    EXPECT_EQ(list.Canvas().Ops().size(), 20u) << "a paint starts a new list";
}

TEST_F(VclControlsTest, GridCellsLieEndToEnd)
{
    TForm& form = app->CreateForm<TForm>();
    TStringGrid& grid = form.Make<TStringGrid>();
    grid.SetColCount(3);
    grid.SetRowCount(2);
    grid.SetDefaultRowHeight(18);
    grid.SetColWidth(0, 100);
    grid.SetCell(1, 1, "value");
    // Column 0 is 100 wide and the others 64, so column 2 runs from 164 to 228 with no gap for
    // grid lines. Row 1 runs from 18 to 36.
    EXPECT_EQ(grid.CellRect(2, 1), (TRect { 164, 18, 228, 36 }));
    // Column 3 is one past the last, and a cell outside the grid has an empty rectangle.
    EXPECT_EQ(grid.CellRect(3, 0), (TRect {}));
    std::vector<std::string> drawn;
    grid.OnDrawCell = [&](TCanvas&, int col, int row, const TRect&, TGridDrawState state) {
        drawn.push_back(
            std::to_string(col) + std::to_string(row) + (state.fixed ? "f" : "") + (state.selected ? "s" : ""));
    };
    grid.Paint();
    // Cells are drawn row by row, and each entry is column, row and state. Row 0 and column 0 are
    // fixed, and (1, 1) is the cell selected from the start.
    EXPECT_EQ(drawn, (std::vector<std::string> { "00f", "10f", "20f", "01f", "11s", "21" }));
}

TEST_F(VclControlsTest, ACanvasNeverPaintedStaysBounded)
{
    TForm& form = app->CreateForm<TForm>();
    // No BeginPaint comes between these calls, so nothing empties the list and the canvas itself
    // has to hold it to the limit.
    for (std::size_t i = 0; i < TCanvas::kMaxOps + 10; ++i) form.Canvas().FillRect({ 0, 0, 1, 1 });
    EXPECT_LE(form.Canvas().Ops().size(), TCanvas::kMaxOps);
    form.Canvas().brushClear = true;
    // Starting a paint empties the list, so an operation found afterwards could come just from the
    // fill below. The clear brush set before it stays in force.
    form.Canvas().BeginPaint();
    form.Canvas().FillRect({ 0, 0, 5, 5 });
    EXPECT_TRUE(form.Canvas().Ops().empty()) << "a clear brush fills nothing";
}

} // namespace
