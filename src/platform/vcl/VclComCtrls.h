#pragma once

#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclGraphics.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The composite controls: grid, tree, page control with tabs, gauge, menus.

// A grid of texts. Cells outside the grid read as empty and ignore writes; shrinking the grid
// drops the cells outside.
struct TGridDrawState {
    bool selected = false;
    bool fixed = false;
};

class TStringGrid : public TWinControl {
public:
    using TSelectCellEvent = std::function<void(int col, int row, bool& canSelect)>;
    using TDrawCellEvent
        = std::function<void(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state)>;

    explicit TStringGrid(TComponent* owner);
    [[nodiscard]] int ColCount() const { return m_colCount; }
    [[nodiscard]] int RowCount() const { return m_rowCount; }
    void SetColCount(int count) { Resize(count, m_rowCount); }
    void SetRowCount(int count) { Resize(m_colCount, count); }
    [[nodiscard]] int FixedCols() const { return m_fixedCols; }
    [[nodiscard]] int FixedRows() const { return m_fixedRows; }
    void SetFixedCols(int count) { m_fixedCols = count; }
    void SetFixedRows(int count) { m_fixedRows = count; }
    [[nodiscard]] const std::string& Cell(int col, int row) const;
    void SetCell(int col, int row, std::string text);
    [[nodiscard]] int DefaultColWidth() const { return m_defaultColWidth; }
    void SetDefaultColWidth(int width);
    [[nodiscard]] int DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetDefaultRowHeight(int height);
    [[nodiscard]] int ColWidth(int col) const;
    void SetColWidth(int col, int width);
    [[nodiscard]] int RowHeight(int row) const;
    void SetRowHeight(int row, int height);
    [[nodiscard]] int Col() const { return m_col; }
    [[nodiscard]] int Row() const { return m_row; }
    // Selects a cell when it is inside the grid and OnSelectCell allows it; answers whether it did.
    [[nodiscard]] bool SelectCell(int col, int row);
    // The rectangle of a cell, columns and rows laid end to end from the top left.
    [[nodiscard]] TRect CellRect(int col, int row) const;
    // The cell under a point of the grid; false (col and row -1) outside every cell.
    [[nodiscard]] bool MouseToCell(int x, int y, int& col, int& row) const;
    [[nodiscard]] TCanvas& Canvas() { return m_canvas; }
    // Paints every cell: OnDrawCell when set, else fill and text.
    void Paint();

    TSelectCellEvent OnSelectCell;
    TDrawCellEvent OnDrawCell;

    // Editing. With the always-shown editor the selected cell, when it is not a fixed one, holds an edit box
    // (the backend draws it over the cell); what the operator types replaces the cell's text and is told to
    // OnSetEditText. Without it, or on a fixed cell, or while the grid is disabled or hidden, typing changes
    // nothing.
    using TSetEditTextEvent = std::function<void(int col, int row, const std::string& text)>;
    [[nodiscard]] bool AlwaysShowEditor() const { return m_alwaysShowEditor; }
    void SetAlwaysShowEditor(bool show);
    // Whether the editor stands on the selected cell now.
    [[nodiscard]] bool EditorShown() const;
    // What the operator does, as a backend (or a test standing in for the operator) reports it: a press on a
    // cell selects it (when OnSelectCell allows); typing gives the editor's whole new text.
    void UserSelectCell(int col, int row);
    // A double click on a cell: the press selects it, then OnDblClick.
    void UserDblClickCell(int col, int row);
    void UserEditCell(std::string text);
    TNotify OnDblClick;
    TSetEditTextEvent OnSetEditText;

private:
    void Resize(int colCount, int rowCount);
    bool m_alwaysShowEditor = false;
    TCanvas m_canvas;
    int m_colCount = 0;
    int m_rowCount = 0;
    int m_fixedCols = 1;
    int m_fixedRows = 1;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 24;
    std::vector<std::string> m_cells; // row-major
    std::vector<int> m_colWidths;
    std::vector<int> m_rowHeights;
    int m_col = 1;
    int m_row = 1;
};

class TTreeView;

// One item of a tree view. The tree view owns its items; an item owns its children.
class TTreeNode {
public:
    TTreeNode(TTreeView& tree, TTreeNode* parent, std::string text);
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    [[nodiscard]] TTreeView& Tree() const { return m_tree; }
    [[nodiscard]] TTreeNode* Parent() const { return m_parent; }
    [[nodiscard]] const std::string& Text() const { return m_text; }
    void SetText(std::string text);
    [[nodiscard]] std::size_t Count() const { return m_children.size(); }
    [[nodiscard]] TTreeNode& Item(std::size_t index) const { return *m_children.at(index); }
    [[nodiscard]] int Index() const; // among its siblings
    [[nodiscard]] int Level() const;
    [[nodiscard]] bool Expanded() const { return m_expanded; }
    void SetExpanded(bool expanded);
    [[nodiscard]] int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index) { m_imageIndex = index; }
    // A link to what the item shows; never owned.
    [[nodiscard]] void* Data() const { return m_data; }
    void SetData(void* data) { m_data = data; }

private:
    friend class TTreeView;
    TTreeView& m_tree;
    TTreeNode* m_parent;
    std::string m_text;
    std::vector<std::unique_ptr<TTreeNode>> m_children;
    bool m_expanded = false;
    int m_imageIndex = -1;
    void* m_data = nullptr;
};

class TTreeView : public TWinControl {
public:
    using TNodeEvent = std::function<void(TTreeNode& node)>;
    using TChangingEvent = std::function<void(TTreeNode* node, bool& allowChange)>;
    using TExpandingEvent = std::function<void(TTreeNode& node, bool& allowExpansion)>;

    explicit TTreeView(TComponent* owner);
    ~TTreeView() override;

    // Adds an item at the end of the parent's children (of the top level for none).
    TTreeNode& AddChild(TTreeNode* parent, std::string text);
    // Inserts an item before the child at index of the parent (of the top level for none); at the end when
    // index is past the last child.
    TTreeNode& InsertChild(TTreeNode* parent, std::size_t index, std::string text);
    // Frees the item and its subtree; OnDeletion runs for each, children first.
    void Delete(TTreeNode& node);
    void Clear();
    [[nodiscard]] std::size_t TopCount() const { return m_top.size(); }
    [[nodiscard]] TTreeNode& TopItem(std::size_t index) const { return *m_top.at(index); }
    // Every item in pre-order.
    void ForEach(const std::function<void(TTreeNode&)>& visit) const;

    [[nodiscard]] TTreeNode* Selected() const { return m_selected; }

    // How the tree shows: one line per item whose parents are all expanded, indented by level, with the
    // item's image from the list (not owned; none: no images).
    static constexpr int kLineHeight = 20;
    static constexpr int kIndent = 19;
    [[nodiscard]] const TImageList* Images() const { return m_images; }
    void SetImages(const TImageList* images);
    // The items that show, top to bottom.
    [[nodiscard]] std::vector<TTreeNode*> ShownItems() const;
    // The item on the line under a point of the view (scrolled); none below the last line.
    [[nodiscard]] TTreeNode* ItemAt(int x, int y) const;

    // Scrolling. The view shows the shown items from the line TopIndex down, moved left by ScrollLeft
    // pixels. Its size is the control's, unless a backend that draws scroll bars gives the part left to
    // the items (SetViewSize). Both offsets stay in their range as items come and go.
    [[nodiscard]] int TopIndex() const;
    void SetTopIndex(int index);
    [[nodiscard]] int ScrollLeft() const;
    void SetScrollLeft(int left);
    void SetViewSize(int width, int height);
    [[nodiscard]] int ViewWidth() const { return m_viewWidth >= 0 ? m_viewWidth : Width(); }
    [[nodiscard]] int ViewHeight() const { return m_viewHeight >= 0 ? m_viewHeight : Height(); }
    // Whole lines that fit in the view (at least one).
    [[nodiscard]] int VisibleLineCount() const;
    [[nodiscard]] int MaxTopIndex() const;
    [[nodiscard]] int MaxScrollLeft() const;
    // Where an item's text begins, and the right edge of its text, in the tree's unscrolled lines.
    [[nodiscard]] int ItemTextLeft(TTreeNode& node) const;
    [[nodiscard]] int ItemRight(TTreeNode& node) const;
    // The right edge of the widest shown item.
    [[nodiscard]] int ContentWidth() const;
    // Expands the item's parents, then scrolls as little as needed for its line (and, when it fits, its
    // text) to be in the view.
    void MakeVisible(TTreeNode& node);

    // The operator pressed a key on the tree: OnKeyDown first (it may take the key), then the keys that
    // move the selection (up, down, page up and down, home, end; left collapses or goes to the parent,
    // right expands or goes to the first child), keeping the selected item in view. Answers whether the
    // key was taken.
    using TKeyEvent = std::function<void(TKeyCode key, TShiftState shift, bool& handled)>;
    TKeyEvent OnKeyDown;
    [[nodiscard]] bool UserKeyDown(TKeyCode key, TShiftState shift = {});
    // The image an item shows: OnGetImageIndex's answer when set (asked at every paint), else its own.
    using TImageIndexEvent = std::function<int(TTreeNode& node)>;
    TImageIndexEvent OnGetImageIndex;
    [[nodiscard]] int ImageOf(TTreeNode& node) const
    {
        return OnGetImageIndex ? OnGetImageIndex(node) : node.ImageIndex();
    }
    // Selects the item (none for nullptr) when OnChanging allows it, scrolls it into view when it shows, then
    // fires OnChange.
    [[nodiscard]] bool Select(TTreeNode* node);

    TChangingEvent OnChanging;
    TNodeEvent OnChange;
    TExpandingEvent OnExpanding;
    TNodeEvent OnDeletion;

private:
    friend class TTreeNode;
    void Deleting(TTreeNode& node);
    [[nodiscard]] int TextWidth(std::string_view text) const;
    void ScrollIntoView(TTreeNode& node);
    std::vector<std::unique_ptr<TTreeNode>> m_top;
    TTreeNode* m_selected = nullptr;
    const TImageList* m_images = nullptr;
    int m_topIndex = 0;
    int m_scrollLeft = 0;
    int m_viewWidth = -1; // -1: the control's size
    int m_viewHeight = -1;
};

class TPageControl;

// A page of a page control: its parent is the page control; its caption is the tab's text.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);
    ~TTabSheet() override;
    [[nodiscard]] TPageControl* PageControl() const { return m_pageControl; }
    void SetPageControl(TPageControl* pageControl);
    [[nodiscard]] bool TabVisible() const { return m_tabVisible; }
    void SetTabVisible(bool visible);
    [[nodiscard]] int PageIndex() const;

protected:
    // The caption is the tab's text: the page control's tab row follows it.
    void TextChanged() override;

private:
    friend class TPageControl;
    TPageControl* m_pageControl = nullptr;
    bool m_tabVisible = true;
};

// A page control shows a row of tabs, one per page whose tab is visible, above its pages; the pages
// fill the rest. Without such a page there is no tab row.
class TPageControl : public TWinControl {
public:
    using TChangingEvent = std::function<void(bool& allowChange)>;
    static constexpr int kTabHeight = 24;

    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;
    [[nodiscard]] int PageCount() const { return static_cast<int>(m_pages.size()); }
    [[nodiscard]] TTabSheet& Page(int index) const { return *m_pages.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] TTabSheet* ActivePage() const { return m_active; }
    [[nodiscard]] int ActivePageIndex() const { return m_active ? m_active->PageIndex() : -1; }
    // Programmatic: no events. The active page shows, the others hide.
    void SetActivePage(TTabSheet* page);
    void SetActivePageIndex(int index);
    // The operator clicked a tab: OnChanging may refuse, then the page changes and OnChange fires.
    [[nodiscard]] bool UserSelectPage(int index);

    TChangingEvent OnChanging;
    TNotify OnChange;
    // The height of the tab row: kTabHeight when a page shows its tab, 0 otherwise.
    [[nodiscard]] int TabRowHeight() const;
    // The pages whose tab shows, in order (the tab row's tabs).
    [[nodiscard]] std::vector<TTabSheet*> TabPages() const;

protected:
    [[nodiscard]] TRect AlignArea() const override;

private:
    friend class TTabSheet;
    void AddPage(TTabSheet& page);
    void RemovePage(TTabSheet& page);
    std::vector<TTabSheet*> m_pages;
    TTabSheet* m_active = nullptr;
};

enum class TGaugeKind : std::uint8_t {
    HorizontalBar,
    Pie,
};

// A progress gauge; the progress is kept between MinValue and MaxValue.
class TGauge : public TControl {
public:
    explicit TGauge(TComponent* owner);
    [[nodiscard]] int Progress() const { return m_progress; }
    void SetProgress(int progress);
    [[nodiscard]] int MinValue() const { return m_min; }
    [[nodiscard]] int MaxValue() const { return m_max; }
    void SetRange(int minValue, int maxValue);
    [[nodiscard]] TGaugeKind Kind() const { return m_kind; }
    void SetKind(TGaugeKind kind) { m_kind = kind; }
    [[nodiscard]] bool ShowText() const { return m_showText; }
    void SetShowText(bool show) { m_showText = show; }
    [[nodiscard]] TColor ForeColor() const { return m_foreColor; }
    void SetForeColor(TColor color) { m_foreColor = color; }
    [[nodiscard]] TColor BackColor() const { return m_backColor; }
    void SetBackColor(TColor color) { m_backColor = color; }
    // Percentage done, 0 to 100.
    [[nodiscard]] int PercentDone() const;

private:
    int m_progress = 0;
    int m_min = 0;
    int m_max = 100;
    TGaugeKind m_kind = TGaugeKind::HorizontalBar;
    bool m_showText = true;
    TColor m_foreColor = kClBlack;
    TColor m_backColor = kClWhite;
};

// A menu entry; it owns its sub-entries. A click on an enabled entry fires OnClick; with
// AutoCheck it toggles Checked first.
class TMenuItem {
public:
    explicit TMenuItem(std::string caption = {}, std::function<void()> onClick = {});
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;

    [[nodiscard]] const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption) { m_caption = std::move(caption); }
    [[nodiscard]] TMenuItem* Parent() const { return m_parent; }
    TMenuItem& Add(std::string caption, std::function<void()> onClick = {});
    void Delete(TMenuItem& item);
    void Clear() { m_items.clear(); }
    [[nodiscard]] std::size_t Count() const { return m_items.size(); }
    [[nodiscard]] TMenuItem& Item(std::size_t index) const { return *m_items.at(index); }
    // A direct sub-entry by caption.
    [[nodiscard]] TMenuItem* Find(std::string_view caption) const;

    bool enabled = true;
    bool visible = true;
    bool checked = false;
    bool autoCheck = false;
    int tag = 0;
    std::function<void()> OnClick;
    // Answers whether the click ran (enabled, visible).
    [[nodiscard]] bool Click();

private:
    TMenuItem* m_parent = nullptr;
    std::string m_caption;
    std::vector<std::unique_ptr<TMenuItem>> m_items;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    [[nodiscard]] TMenuItem& Items() { return m_items; }
    // OnPopup, then the backend shows the menu; the entry chosen is clicked.
    void Popup(int x, int y);
    std::function<void()> OnPopup;

private:
    TMenuItem m_items;
};
