/*
 * Holds the state and behaviour of a string grid, a tree view, tabbed pages, a gauge and popup
 * menus. Many changes made by the program are reported through Changed with the kind of change,
 * while the User methods are the way in for the operator: they check that the control can be used,
 * then go through the same selection and editing methods as the program. Event handlers are copied
 * to a local before the call, because a handler may replace the event or end the object that holds
 * it. Tree and menu items are owned by their parents, whereas a page control only points to its
 * sheets.
 */
#include "platform/vcl/VclComCtrls.h"

#include "platform/os/Check.h"
#include "platform/vcl/VclApplication.h"

#include <algorithm>

// ---- TStringGrid ----

TStringGrid::TStringGrid(TComponent* owner)
    : TWinControl(owner)
    , m_canvas(*this)
{
    SetBounds(0, 0, 320, 120);
    Resize(5, 5);
}

// Cells lie row by row in one vector, so a new column count moves them: with 5 columns the cell at
// column 1, row 2 has index 2 * 5 + 1 = 11, with 3 columns 2 * 3 + 1 = 7. Texts inside both the
// old and the new size are carried over, the others are lost, and a negative count is taken as 0.
void TStringGrid::Resize(int colCount, int rowCount)
{
    colCount = std::max(0, colCount);
    rowCount = std::max(0, rowCount);
    std::vector<std::string> cells(static_cast<std::size_t>(colCount) * static_cast<std::size_t>(rowCount));
    for (int row = 0; row < std::min(rowCount, m_rowCount); ++row)
        for (int col = 0; col < std::min(colCount, m_colCount); ++col)
            cells[static_cast<std::size_t>(row * colCount + col)]
                = std::move(m_cells[static_cast<std::size_t>(row * m_colCount + col)]);
    // The loop above finds the old cells by the old counts, so the members are replaced only after
    // it.
    m_cells = std::move(cells);
    m_colCount = colCount;
    m_rowCount = rowCount;
    // Columns and rows that remain keep their own sizes; only added ones take the default.
    m_colWidths.resize(static_cast<std::size_t>(colCount), m_defaultColWidth);
    m_rowHeights.resize(static_cast<std::size_t>(rowCount), m_defaultRowHeight);
    // The selection is pulled back into the grid. In an empty grid it becomes 0, 0, a cell that
    // does not exist, which is why EditorShown also tests the upper bounds.
    m_col = std::min(m_col, std::max(0, colCount - 1));
    m_row = std::min(m_row, std::max(0, rowCount - 1));
    Changed(TControlChange::Items);
}

const std::string& TStringGrid::Cell(int col, int row) const
{
    // The result is a reference, so a cell outside the grid needs an empty string that outlives
    // the call.
    static const std::string kEmpty;
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount) return kEmpty;
    return m_cells[static_cast<std::size_t>(row * m_colCount + col)];
}

void TStringGrid::SetCell(int col, int row, std::string text)
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount) return;
    m_cells[static_cast<std::size_t>(row * m_colCount + col)] = std::move(text);
    Changed(TControlChange::Items);
}

// Sets the width of all present columns, those set one by one too, and of columns added later.
void TStringGrid::SetDefaultColWidth(int width)
{
    m_defaultColWidth = width;
    std::fill(m_colWidths.begin(), m_colWidths.end(), width);
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    m_defaultRowHeight = height;
    std::fill(m_rowHeights.begin(), m_rowHeights.end(), height);
}

int TStringGrid::ColWidth(int col) const
{
    return col >= 0 && col < m_colCount ? m_colWidths[static_cast<std::size_t>(col)] : 0;
}

void TStringGrid::SetColWidth(int col, int width)
{
    if (col >= 0 && col < m_colCount) m_colWidths[static_cast<std::size_t>(col)] = width;
}

int TStringGrid::RowHeight(int row) const
{
    return row >= 0 && row < m_rowCount ? m_rowHeights[static_cast<std::size_t>(row)] : 0;
}

void TStringGrid::SetRowHeight(int row, int height)
{
    if (row >= 0 && row < m_rowCount) m_rowHeights[static_cast<std::size_t>(row)] = height;
}

bool TStringGrid::SelectCell(int col, int row)
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount) return false;
    // The handler can refuse by clearing the flag. It runs while the old cell is still selected,
    // and also when the cell asked for is the selected one.
    bool canSelect = true;
    if (OnSelectCell) {
        const TSelectCellEvent handler = OnSelectCell;
        handler(col, row, canSelect);
    }
    if (!canSelect) return false;
    m_col = col;
    m_row = row;
    Changed(TControlChange::State);
    return true;
}

void TStringGrid::SetAlwaysShowEditor(bool show)
{
    if (show == m_alwaysShowEditor) return;
    m_alwaysShowEditor = show;
    Changed(TControlChange::State);
}

bool TStringGrid::EditorShown() const
{
    return m_alwaysShowEditor && m_col >= m_fixedCols && m_row >= m_fixedRows && m_col < m_colCount
        && m_row < m_rowCount;
}

void TStringGrid::UserSelectCell(int col, int row)
{
    if (!Enabled() || !Showing()) return;
    (void)SelectCell(col, row);
}

// The double-click is reported even when the selection was refused, so the handler cannot take the
// clicked cell to be the selected one.
void TStringGrid::UserDblClickCell(int col, int row)
{
    if (!Enabled() || !Showing()) return;
    (void)SelectCell(col, row);
    if (OnDblClick) {
        const TNotify handler = OnDblClick; // the handler may end the form that holds the grid
        handler();
    }
}

void TStringGrid::UserEditCell(std::string text)
{
    if (!Enabled() || !Showing() || !EditorShown()) return;
    // The position is kept because the selection may move before the event is sent. Text equal to
    // the cell's own changes nothing and sends no event.
    const int col = m_col;
    const int row = m_row;
    if (Cell(col, row) == text) return;
    SetCell(col, row, text);
    if (OnSetEditText) {
        const TSetEditTextEvent handler = OnSetEditText;
        handler(col, row, text);
    }
}

// Adds up the sizes before the cell: with columns 10, 20 and 30 wide, column 2 runs from 30 to 60.
// The right and bottom edges already belong to the next cell, as in MouseToCell.
TRect TStringGrid::CellRect(int col, int row) const
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount) return {};
    int left = 0;
    for (int c = 0; c < col; ++c) left += ColWidth(c);
    int top = 0;
    for (int r = 0; r < row; ++r) top += RowHeight(r);
    return { left, top, left + ColWidth(col), top + RowHeight(row) };
}

// Finds the first column and row whose far edge lies beyond the point. With columns 10 and 20
// wide, x = 10 is not below 10 but is below 30, so it falls in column 1. A column of width 0 is
// never hit. A miss in one direction sets both results to -1.
bool TStringGrid::MouseToCell(int x, int y, int& col, int& row) const
{
    col = -1;
    row = -1;
    if (x < 0 || y < 0) return false;
    int left = 0;
    for (int c = 0; c < m_colCount; ++c) {
        left += ColWidth(c);
        if (x < left) {
            col = c;
            break;
        }
    }
    int top = 0;
    for (int r = 0; r < m_rowCount; ++r) {
        top += RowHeight(r);
        if (y < top) {
            row = r;
            break;
        }
    }
    if (col < 0 || row < 0) {
        col = -1;
        row = -1;
        return false;
    }
    return true;
}

void TStringGrid::Paint()
{
    m_canvas.BeginPaint();
    m_canvas.font = Font();
    for (int row = 0; row < m_rowCount; ++row) {
        for (int col = 0; col < m_colCount; ++col) {
            const TRect rect = CellRect(col, row);
            const TGridDrawState state { col == m_col && row == m_row, col < m_fixedCols || row < m_fixedRows };
            // A handler replaces the whole default drawing of the cell, background and text.
            if (OnDrawCell) {
                const TDrawCellEvent handler = OnDrawCell;
                handler(m_canvas, col, row, rect, state);
            } else {
                m_canvas.brushColor = state.fixed ? kClButtonFace : kClWhite;
                m_canvas.FillRect(rect);
                m_canvas.TextRect(rect, rect.left + 2, rect.top + 2, Cell(col, row));
            }
        }
    }
}

// ---- TTreeNode, TTreeView ----

TTreeNode::TTreeNode(TTreeView& tree, TTreeNode* parent, std::string text)
    : m_tree(tree)
    , m_parent(parent)
    , m_text(std::move(text))
{ }

void TTreeNode::SetText(std::string text)
{
    m_text = std::move(text);
    m_tree.Changed(TControlChange::Items);
}

// Searches the list that owns the item, the parent's children or the tree's top items, so the cost
// grows with the number of siblings.
int TTreeNode::Index() const
{
    const auto& siblings = m_parent ? m_parent->m_children : m_tree.m_top;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return -1;
}

int TTreeNode::Level() const
{
    int level = 0;
    for (const TTreeNode* walk = m_parent; walk != nullptr; walk = walk->m_parent) ++level;
    return level;
}

void TTreeNode::SetExpanded(bool expanded)
{
    if (expanded == m_expanded) return;
    // Only opening asks the handler; closing cannot be refused. The handler runs while the item is
    // still closed.
    if (expanded && m_tree.OnExpanding) {
        bool allow = true;
        const TTreeView::TExpandingEvent handler = m_tree.OnExpanding;
        handler(*this, allow);
        if (!allow) return;
    }
    m_expanded = expanded;
    m_tree.Changed(TControlChange::State);
}

TTreeView::TTreeView(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 121, 97);
}

TTreeView::~TTreeView()
{
    // OnDeletion belongs to the form that is going too: items go quietly.
    OnDeletion = nullptr;
    m_selected = nullptr;
    // The list is emptied directly, not through Clear, which would report each item with Deleting
    // and Changed while the tree is going.
    m_top.clear();
}

TTreeNode& TTreeView::AddChild(TTreeNode* parent, std::string text)
{
    Check(parent == nullptr || &parent->m_tree == this, "tree item of another tree");
    auto& siblings = parent ? parent->m_children : m_top;
    // Each item has its own allocation, so references to items stay valid when the list of
    // siblings grows.
    siblings.push_back(std::make_unique<TTreeNode>(*this, parent, std::move(text)));
    Changed(TControlChange::Items);
    return *siblings.back();
}

TTreeNode& TTreeView::InsertChild(TTreeNode* parent, std::size_t index, std::string text)
{
    Check(parent == nullptr || &parent->m_tree == this, "tree item of another tree");
    auto& siblings = parent ? parent->m_children : m_top;
    // An index past the end appends: 9 among 3 siblings becomes 3.
    index = std::min(index, siblings.size());
    auto at = siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index),
        std::make_unique<TTreeNode>(*this, parent, std::move(text)));
    Changed(TControlChange::Items);
    return **at;
}

// Reports a branch before it is taken away, children before their parent, so that each handler
// still finds its item alive. A selection inside the branch is dropped without OnChanging or
// OnChange.
void TTreeView::Deleting(TTreeNode& node)
{
    for (auto& child : node.m_children) Deleting(*child);
    if (m_selected == &node) m_selected = nullptr;
    if (OnDeletion) {
        const TNodeEvent handler = OnDeletion;
        handler(node);
    }
}

void TTreeView::Delete(TTreeNode& node)
{
    Check(&node.m_tree == this, "tree item of another tree");
    Deleting(node);
    auto& siblings = node.m_parent ? node.m_parent->m_children : m_top;
    // Erasing the owning pointer destroys the item with all its children; the reference passed in
    // is dead from here on.
    std::erase_if(siblings, [&](const std::unique_ptr<TTreeNode>& item) { return item.get() == &node; });
    Changed(TControlChange::Items);
}

void TTreeView::Clear()
{
    while (!m_top.empty()) Delete(*m_top.back());
}

// Visits an item before its children. The count of children is read again at each step, so a visit
// may add children to its own item, but it must not add or remove top items, nor delete the item
// it is given.
void TTreeView::ForEach(const std::function<void(TTreeNode&)>& visit) const
{
    std::function<void(TTreeNode&)> walk = [&](TTreeNode& node) {
        visit(node);
        for (std::size_t i = 0; i < node.Count(); ++i) walk(node.Item(i));
    };
    for (const auto& top : m_top) walk(*top);
}

void TTreeView::SetImages(const TImageList* images)
{
    m_images = images;
    Changed(TControlChange::Style);
}

// Lists the items as lines from top to bottom, passing over the children of closed items. The
// index in the result is the line number that TopIndex, ItemAt and the keys work with.
std::vector<TTreeNode*> TTreeView::ShownItems() const
{
    std::vector<TTreeNode*> shown;
    std::function<void(TTreeNode&)> walk = [&](TTreeNode& node) {
        shown.push_back(&node);
        if (node.Expanded())
            for (std::size_t i = 0; i < node.Count(); ++i) walk(node.Item(i));
    };
    for (const auto& top : m_top) walk(*top);
    return shown;
}

TTreeNode* TTreeView::ItemAt(int x, int y) const
{
    (void)x;
    if (y < 0) return nullptr;
    const std::vector<TTreeNode*> shown = ShownItems();
    const auto line = static_cast<std::size_t>(TopIndex() + y / kLineHeight);
    return line < shown.size() ? shown[line] : nullptr;
}

// At least one line counts as visible, so a view lower than a line can still scroll and page.
int TTreeView::VisibleLineCount() const { return std::max(1, ViewHeight() / kLineHeight); }

// With 10 lines shown and room for 4, the last top line is 6; when all of them fit it is 0.
int TTreeView::MaxTopIndex() const { return std::max(0, static_cast<int>(ShownItems().size()) - VisibleLineCount()); }

// Closing or deleting items can shorten the list below the stored offset, so each read brings it
// back into range.
int TTreeView::TopIndex() const { return std::clamp(m_topIndex, 0, MaxTopIndex()); }

void TTreeView::SetTopIndex(int index)
{
    index = std::clamp(index, 0, MaxTopIndex());
    if (index == m_topIndex) return;
    m_topIndex = index;
    Changed(TControlChange::State);
}

int TTreeView::TextWidth(std::string_view text) const
{
    TApplication* application = Application();
    // Only a backend can measure text; without an application the width is 0.
    return application != nullptr ? application->Backend().TextExtent(Font(), text).width : 0;
}

int TTreeView::ItemTextLeft(TTreeNode& node) const
{
    // The expander box, then the image when the item has one of the list.
    int x = 2 + node.Level() * kIndent + 12;
    const int image = m_images != nullptr ? ImageOf(node) : -1;
    // With an image 16 wide, a top item's text starts at 2 + 12 + 16 + 3 = 33, without one at 14.
    // An image number outside the list takes no room.
    if (image >= 0 && image < m_images->Count()) x += m_images->Width() + 3;
    return x;
}

int TTreeView::ItemRight(TTreeNode& node) const { return ItemTextLeft(node) + TextWidth(node.Text()) + 4; }

// Only items on shown lines count, so opening or closing an item can change how far the view
// scrolls sideways. Each call measures all those texts anew.
int TTreeView::ContentWidth() const
{
    int widest = 0;
    for (TTreeNode* item : ShownItems()) widest = std::max(widest, ItemRight(*item));
    return widest;
}

int TTreeView::MaxScrollLeft() const { return std::max(0, ContentWidth() - ViewWidth()); }

int TTreeView::ScrollLeft() const { return std::clamp(m_scrollLeft, 0, MaxScrollLeft()); }

void TTreeView::SetScrollLeft(int left)
{
    left = std::clamp(left, 0, MaxScrollLeft());
    if (left == m_scrollLeft) return;
    m_scrollLeft = left;
    Changed(TControlChange::State);
}

void TTreeView::SetViewSize(int width, int height)
{
    if (width == m_viewWidth && height == m_viewHeight) return;
    m_viewWidth = width;
    m_viewHeight = height;
    // The offsets are read through their range; what they were set to is kept for a view that grows back.
}

void TTreeView::MakeVisible(TTreeNode& node)
{
    Check(&node.m_tree == this, "tree item of another tree");
    // OnExpanding may refuse to open a parent; the item then has no line and ScrollIntoView leaves
    // the view where it is.
    for (TTreeNode* parent = node.Parent(); parent != nullptr; parent = parent->Parent()) parent->SetExpanded(true);
    ScrollIntoView(node);
}

void TTreeView::ScrollIntoView(TTreeNode& node)
{
    const std::vector<TTreeNode*> shown = ShownItems();
    const auto found = std::find(shown.begin(), shown.end(), &node);
    if (found == shown.end()) return; // inside a collapsed item
    const int line = static_cast<int>(found - shown.begin());
    const int top = TopIndex();
    if (line < top)
        SetTopIndex(line);
    else if (line >= top + VisibleLineCount())
        SetTopIndex(line - VisibleLineCount() + 1);
    // Sideways: the text's start first, then as much of its end as fits.
    const int left = ItemTextLeft(node);
    const int right = ItemRight(node);
    int scroll = ScrollLeft();
    // The order of the two tests decides what shows when the text is too wide. In a view 100 wide
    // at scroll 0, a text from 30 to 180 first gives 80, then 30, so its start wins over its end.
    if (right > scroll + ViewWidth()) scroll = right - ViewWidth();
    if (left < scroll) scroll = left;
    SetScrollLeft(scroll);
}

// Answers whether the key was used. OnKeyDown gets it first and can keep it; otherwise the key
// becomes a target line, which is selected through Select and scrolled into view.
bool TTreeView::UserKeyDown(TKeyCode key, TShiftState shift)
{
    if (!Enabled() || !Visible()) return false;
    if (OnKeyDown) {
        bool handled = false;
        const TKeyEvent handler = OnKeyDown;
        handler(key, shift, handled);
        if (handled) return true;
    }
    // The lines are collected after OnKeyDown, which may have changed the tree.
    const std::vector<TTreeNode*> shown = ShownItems();
    if (shown.empty()) return false;
    const auto found = m_selected != nullptr ? std::find(shown.begin(), shown.end(), m_selected) : shown.end();
    const int last = static_cast<int>(shown.size()) - 1;
    // -1 stands for no selection, or for one hidden inside a closed item. Left and Right are then
    // not used, and the other movement keys except End go to the first line.
    const int at = found != shown.end() ? static_cast<int>(found - shown.begin()) : -1;
    // A page is one line less than the view, so one line stays in sight: with 10 visible lines the
    // step is 9.
    const int page = std::max(1, VisibleLineCount() - 1);
    int target = at;
    switch (key) {
    case kVkUp:
        target = at < 0 ? 0 : at - 1;
        break;
    case kVkDown:
        // Without a selection this is -1 + 1 = 0, the first line, so no separate case is needed.
        target = at + 1;
        break;
    case kVkPrior:
        target = at < 0 ? 0 : at - page;
        break;
    case kVkNext:
        target = at < 0 ? 0 : at + page;
        break;
    case kVkHome:
        target = 0;
        break;
    case kVkEnd:
        target = last;
        break;
    case kVkLeft:
        if (at < 0) return false;
        // Left closes an open item that has children; otherwise it goes to the parent, which has a
        // line because its child is shown. On a top item the key is used up without effect.
        if (m_selected->Expanded() && m_selected->Count() > 0) {
            m_selected->SetExpanded(false);
            return true;
        }
        if (m_selected->Parent() == nullptr) return true;
        target = static_cast<int>(std::find(shown.begin(), shown.end(), m_selected->Parent()) - shown.begin());
        break;
    case kVkRight:
        if (at < 0) return false;
        // Right has no effect on an item without children, opens a closed one, and on an open one
        // goes to the next line, which is its first child.
        if (m_selected->Count() == 0) return true;
        if (!m_selected->Expanded()) {
            m_selected->SetExpanded(true);
            // The expanding handler may have cleared or moved the selection, so it is read again.
            if (m_selected != nullptr) MakeVisible(*m_selected);
            return true;
        }
        target = at + 1;
        break;
    default:
        return false;
    }
    target = std::clamp(target, 0, last);
    TTreeNode* item = shown[static_cast<std::size_t>(target)];
    // A change refused by OnChanging still counts as a used key.
    if (item != m_selected && !Select(item)) return true;
    // The handlers of the change may have changed the tree and the selection: what is selected now shows.
    if (m_selected != nullptr) MakeVisible(*m_selected);
    return true;
}

bool TTreeView::Select(TTreeNode* node)
{
    Check(node == nullptr || &node->m_tree == this, "tree item of another tree");
    if (node == m_selected) return true;
    // The handler gets the new item, or null, while the old one is still selected. Selecting the
    // same item again asks nothing and succeeds.
    if (OnChanging) {
        bool allow = true;
        const TChangingEvent handler = OnChanging;
        handler(node, allow);
        if (!allow) return false;
    }
    m_selected = node;
    // As the system's tree views do, the view scrolls to a selected item that shows.
    if (node != nullptr) ScrollIntoView(*node);
    Changed(TControlChange::State);
    // Clearing the selection sends no OnChange. The handler comes last, and the item is not
    // touched after it, since the handler may delete it.
    if (node != nullptr && OnChange) {
        const TNodeEvent handler = OnChange;
        handler(*node);
    }
    return true;
}

// ---- TTabSheet, TPageControl ----

TTabSheet::TTabSheet(TComponent* owner)
    : TWinControl(owner)
{
    SetAlign(TAlign::Client);
}

TTabSheet::~TTabSheet()
{
    // The mark comes first, because SetPageControl reads it to leave the parent alone in a sheet
    // that is going.
    MarkDestroying();
    // Leaving the page control realigns its pages, this one too: a handler of a derived sheet, whose part
    // is already gone, must not hear that resize.
    OnResize = nullptr;
    SetPageControl(nullptr);
}

void TTabSheet::SetPageControl(TPageControl* pageControl)
{
    if (pageControl == m_pageControl) return;
    if (m_pageControl != nullptr) m_pageControl->RemovePage(*this);
    // The link is set before AddPage, because SetActivePage ignores a page whose page control is
    // another one. The old control is left before that, so no sheet is listed in two.
    m_pageControl = pageControl;
    if (m_pageControl != nullptr) {
        SetParent(m_pageControl);
        m_pageControl->AddPage(*this);
    } else if (!Destroying()) {
        SetParent(nullptr);
    }
}

void TTabSheet::SetTabVisible(bool visible)
{
    if (visible == m_tabVisible) return;
    m_tabVisible = visible;
    Changed(TControlChange::State);
    if (m_pageControl != nullptr) {
        // The tab row comes or goes with the last visible tab, and the pages take the room.
        m_pageControl->Realign();
        m_pageControl->Changed(TControlChange::Items);
    }
}

void TTabSheet::TextChanged()
{
    if (m_pageControl != nullptr) m_pageControl->Changed(TControlChange::Items);
}

// Counts sheets with a hidden tab too, so the result is not a position in TabPages.
int TTabSheet::PageIndex() const
{
    if (m_pageControl == nullptr) return -1;
    for (int i = 0; i < m_pageControl->PageCount(); ++i)
        if (&m_pageControl->Page(i) == this) return i;
    return -1;
}

TPageControl::TPageControl(TComponent* owner)
    : TWinControl(owner)
{
    SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl()
{
    MarkDestroying();
    // Sheets may outlive the control. Without its link cut, a sheet's destructor would call
    // RemovePage on an object that is gone.
    for (TTabSheet* page : m_pages) page->m_pageControl = nullptr;
    m_pages.clear();
    m_active = nullptr;
}

void TPageControl::AddPage(TTabSheet& page)
{
    m_pages.push_back(&page);
    // A page added while none is active becomes the active one; otherwise it starts hidden, so
    // that at most one page shows.
    if (m_active == nullptr)
        SetActivePage(&page);
    else
        page.Hide();
    Realign();
    Changed(TControlChange::Items);
}

void TPageControl::RemovePage(TTabSheet& page)
{
    // The page leaves the list before a successor is chosen, so the front is one that remains. The
    // successor is the first page, whether or not its tab is visible, and no OnChange is sent.
    std::erase(m_pages, &page);
    if (m_active == &page) {
        m_active = nullptr;
        if (!Destroying() && !m_pages.empty()) SetActivePage(m_pages.front());
    }
    if (!Destroying()) Realign();
    Changed(TControlChange::Items);
}

int TPageControl::TabRowHeight() const
{
    // One visible tab is enough for the row; with none the pages get the whole area.
    for (const TTabSheet* page : m_pages)
        if (page->TabVisible()) return kTabHeight;
    return 0;
}

std::vector<TTabSheet*> TPageControl::TabPages() const
{
    std::vector<TTabSheet*> pages;
    for (TTabSheet* page : m_pages)
        if (page->TabVisible()) pages.push_back(page);
    return pages;
}

TRect TPageControl::AlignArea() const
{
    TRect area = TWinControl::AlignArea();
    // In an area lower than the tab row the top stops at the bottom, so the height becomes 0 and
    // not negative.
    area.top = std::min(area.bottom, area.top + TabRowHeight());
    return area;
}

// The program's way to change pages: it sends neither OnChanging nor OnChange and accepts a page
// with a hidden tab. Null hides all pages, and a page of another control is ignored.
void TPageControl::SetActivePage(TTabSheet* page)
{
    if (page != nullptr && page->PageControl() != this) return;
    m_active = page;
    for (TTabSheet* each : m_pages) each->SetVisible(each == page);
    Changed(TControlChange::State);
}

void TPageControl::SetActivePageIndex(int index)
{
    SetActivePage(index >= 0 && index < PageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr);
}

// The operator's way to change pages: it refuses hidden tabs and the page already active. The
// index counts all pages, not only those with a tab. OnChanging runs while the old page is still
// active, OnChange once the new one shows.
bool TPageControl::UserSelectPage(int index)
{
    if (!Enabled() || !Showing() || index < 0 || index >= PageCount()) return false;
    TTabSheet* page = m_pages[static_cast<std::size_t>(index)];
    if (page == m_active || !page->TabVisible()) return false;
    if (OnChanging) {
        bool allow = true;
        const TChangingEvent handler = OnChanging;
        handler(allow);
        if (!allow) return false;
    }
    SetActivePage(page);
    if (OnChange) {
        const TNotify handler = OnChange;
        handler();
    }
    return true;
}

// ---- TGauge ----

TGauge::TGauge(TComponent* owner)
    : TControl(owner)
{
    SetBounds(0, 0, 100, 100);
}

void TGauge::SetProgress(int progress)
{
    // In a range of 0 to 50, a progress of 80 becomes 50. The upper bound is kept at or above the
    // lower one, as std::clamp requires.
    progress = std::clamp(progress, m_min, std::max(m_min, m_max));
    if (progress == m_progress) return;
    m_progress = progress;
    Changed(TControlChange::State);
}

void TGauge::SetRange(int minValue, int maxValue)
{
    m_min = minValue;
    // A maximum below the minimum is raised to it: 10 and 5 give the range 10 to 10.
    m_max = std::max(minValue, maxValue);
    m_progress = std::clamp(m_progress, m_min, m_max);
    Changed(TControlChange::State);
}

int TGauge::PercentDone() const
{
    // An empty range would divide by zero.
    if (m_max == m_min) return 0;
    // The product is formed in long long because a large progress times 100 can exceed an int. The
    // fraction is cut off: 2 in a range of 0 to 3 gives 66.
    return static_cast<int>((static_cast<long long>(m_progress - m_min) * 100) / (m_max - m_min));
}

// ---- TMenuItem, TPopupMenu ----

TMenuItem::TMenuItem(std::string caption, std::function<void()> onClick)
    : OnClick(std::move(onClick))
    , m_caption(std::move(caption))
{ }

// The new item has its own allocation, so the returned reference stays valid when more items are
// added; it ends with Delete or with the parent.
TMenuItem& TMenuItem::Add(std::string caption, std::function<void()> onClick)
{
    m_items.push_back(std::make_unique<TMenuItem>(std::move(caption), std::move(onClick)));
    m_items.back()->m_parent = this;
    return *m_items.back();
}

void TMenuItem::Delete(TMenuItem& item)
{
    // Only direct children are searched. The item goes with its submenu; one that is not found
    // here is left alone.
    std::erase_if(m_items, [&](const std::unique_ptr<TMenuItem>& each) { return each.get() == &item; });
}

TMenuItem* TMenuItem::Find(std::string_view caption) const
{
    // The caption must match exactly, letter case included. Submenus are not searched, and of
    // equal captions the first is returned.
    for (const auto& item : m_items)
        if (item->m_caption == caption) return item.get();
    return nullptr;
}

bool TMenuItem::Click()
{
    if (!enabled || !visible) return false;
    // The mark flips before the handler runs, so the handler sees the new state.
    if (autoCheck) checked = !checked;
    if (OnClick) {
        // The handler may delete this item, so the copy is what runs and no member is read
        // afterwards.
        const std::function<void()> handler = OnClick;
        handler();
    }
    return true;
}

TPopupMenu::TPopupMenu(TComponent* owner)
    : TComponent(owner)
{ }

void TPopupMenu::Popup(int x, int y)
{
    // The handler runs before the menu is shown, so it can still change the items. It runs even
    // when there is no application to show the menu.
    if (OnPopup) {
        const std::function<void()> handler = OnPopup;
        handler();
    }
    TApplication* application = Application();
    if (application == nullptr) return;
    if (TMenuItem* chosen = application->Backend().PopupMenu(*this, TPoint { x, y }))
        (void)chosen->Click(); // a disabled item does nothing
}
