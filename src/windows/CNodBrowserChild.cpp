/*
 * Shows a node and its children in a three-column grid of number, name and value, with one
 * property editor per row that displays and changes the value. ShowNode empties the grid,
 * subscribes to the nodes and fills two parallel vectors, nodes and editors, where grid row r uses
 * index r - 1 because row 0 is the header. Painting, edits, clicks, drags and file drops look up
 * the row's editor and leave the decision to it. Node notifications come back through NodNotify,
 * which drops nodes that have gone and reports changes to the control.
 */
#include "windows/CNodBrowserChild.h"

#include "kernel/K2Intl.h"
#include "windows/DragDrop.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::int32_t kTextNumber = 56400; // "No."
constexpr std::int32_t kTextLabel = 56500; // "Label"
constexpr std::int32_t kTextValue = 56600; // "Value"
constexpr std::size_t kFileNameMax = 256;

// Compares without regard to case, byte by byte; the cast to unsigned char is needed because
// tolower is undefined for negative char values. An empty prefix matches every text.
bool StartsWithText(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithText(a, b); }

} // namespace

// Picks special editors by value type, name and parent name before falling back to the general
// one. For instance, a type 3 node "Value" under a parent "ai4" gets the short unsigned editor,
// while the same name under "Energy" does not. Without a parent, the parent name is empty and
// matches neither rule.
std::unique_ptr<TNodEditeProp> ParamEditorFor(TNodBrowserChild& grid, TNod* node)
{
    if (node == nullptr) return nullptr;
    const std::uint8_t type = NodValueType(*node);
    const std::string name = node->GetName();
    const std::string parent = node->Parent() != nullptr ? node->Parent()->GetName() : std::string();
    if (type == 5 && StartsWithText(name, "AI")) return std::make_unique<TNodEditePropSingleNbDigit>(&grid, node, 2);
    if (type == 3
        && ((SameText(name, "PowerCount") && SameText(parent, "Energy"))
            || (SameText(name, "Value") && StartsWithText(parent, "AI"))))
        return std::make_unique<TNodEditePropShortUnsigned>(&grid, node);
    return NodCreateEditor(nullptr, &grid, node);
}

TNodBrowserChild::TNodBrowserChild(TComponent* owner, TEditorFactory factory)
    : TStringGrid(owner)
    , m_factory(std::move(factory))
{
    // Guarantees a callable factory, since ShowNode calls it for each row unchecked.
    if (!m_factory)
        m_factory = [](TNodBrowserChild& grid, TNod* node) { return NodCreateEditor(nullptr, &grid, node); };
    OnDrawCell = [this](TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState) {
        DrawCell(canvas, col, row, rect);
    };
    // Only the value column can be selected; UserEditCell relies on this when it selects column 2.
    OnSelectCell = [](int col, int, bool& canSelect) { canSelect = col == 2; };
    // The operator's drags and drops, at points of the grid.
    OnStartDrag = [this](int x, int y) {
        int col = 0;
        int row = 0;
        return MouseToCell(x, y, col, row) && row >= 1 && UserStartDrag(col, row);
    };
    OnDragOver = [this](int x, int y) {
        int col = 0;
        int row = 0;
        return MouseToCell(x, y, col, row) && UserDragOver(col, row);
    };
    OnDragDrop = [this](int x, int y) {
        int col = 0;
        int row = 0;
        if (MouseToCell(x, y, col, row)) (void)UserDrop(col, row);
    };
    OnFilesDropped = [this](int x, int y, const std::vector<std::string>& names) {
        int col = 0;
        int row = 0;
        return MouseToCell(x, y, col, row) && UserDropFiles(col, row, names);
    };
    SetColCount(3);
    SetRowCount(2);
}

TNodBrowserChild::~TNodBrowserChild()
{
    // Must come before Clear, which then leaves the row count alone, and NodNotify no longer
    // reports changes.
    MarkDestroying();
    Clear();
}

// Releases editors first, then the row subscriptions, then the one on the shown node, which the
// loop skips so that it is released once.
void TNodBrowserChild::Clear()
{
    // Unsubscribing can call NodNotify back; this flag keeps such a call from starting a nested
    // Clear.
    m_busy = true;
    m_editors.clear();
    for (auto it = m_rowNodes.rbegin(); it != m_rowNodes.rend(); ++it)
        if (*it != nullptr && *it != m_node) (*it)->Unsubscribe(*this);
    m_rowNodes.clear();
    if (m_node != nullptr) {
        TNod* node = m_node;
        // Forgotten before unsubscribing, so a notification during the call no longer matches the
        // shown node.
        m_node = nullptr;
        node->Unsubscribe(*this);
    }
    SetDefaultRowHeight(18);
    m_busy = false;
    if (!Destroying()) SetRowCount(2);
}

void TNodBrowserChild::ShowNode(TNod* node)
{
    Clear();
    if (node == nullptr) return;
    m_node = node;
    (void)node->Subscribe(*this);
    const int count = static_cast<int>(node->ChildCount());
    // Digits in the number column, at least two: 12 children give 2 and a width of 26, 100
    // children give 3 and a width of 34.
    m_numberWidth = std::max(2, static_cast<int>(std::to_string(count).size()));
    SetColCount(3);
    // One header row plus count + 1 node rows, matching the loop below, which includes both
    // position 0 and position count.
    SetRowCount(count + 2);
    SetFixedRows(1);
    SetFixedCols(1);
    SetColWidth(0, m_numberWidth * 8 + 10);
    SetColWidth(1, 110);
    SetColWidth(2, 300);
    for (int position = 0; position <= count; ++position) {
        TNod* shown = node->ChildAt(position);
        if (shown == nullptr) break;
        // The node itself may be among the positions and is already subscribed above.
        if (shown != node) (void)shown->Subscribe(*this);
        m_rowNodes.push_back(shown);
        // One entry is pushed for each node, even if the factory returns null, so both vectors
        // keep the same indexes.
        m_editors.push_back(m_factory(*this, shown));
    }
    FitColumns();
}

// Returns null for the header, for rows past the last node and for rows without an editor, so
// callers must check.
TNodEditeProp* TNodBrowserChild::Editor(int row) const
{
    if (row < 1 || static_cast<std::size_t>(row) > m_editors.size()) return nullptr;
    return m_editors[static_cast<std::size_t>(row - 1)].get();
}

void TNodBrowserChild::FitColumns()
{
    // The value column takes what is left: a client width of 500 with columns of 26 and 110 leaves
    // 363. If nothing is left, the width stays as it was.
    const int rest = ClientWidth() - ColWidth(0) - ColWidth(1) - 1;
    if (rest > 0) SetColWidth(2, rest);
}

std::string TNodBrowserChild::CellText(int col, int row)
{
    if (row == 0) {
        const std::int32_t texts[] = { kTextNumber, kTextLabel, kTextValue };
        return col >= 0 && col < 3 ? IntlText(texts[col]) : std::string();
    }
    if (row < 1 || static_cast<std::size_t>(row) > m_rowNodes.size()) return {};
    TNod* node = m_rowNodes[static_cast<std::size_t>(row - 1)];
    switch (col) {
    case 0: {
        // Numbering starts at zero on the first row under the header, padded to the column's
        // digits: row 1 shows "00", row 13 shows "12".
        std::string number = std::to_string(row - 1);
        while (static_cast<int>(number.size()) < m_numberWidth) number.insert(number.begin(), '0');
        if (static_cast<int>(number.size()) > m_numberWidth)
            number = number.substr(number.size() - static_cast<std::size_t>(m_numberWidth));
        return number;
    }
    case 1:
        return node != nullptr ? node->GetName() : std::string();
    case 2:
        // The editor's text takes precedence over the node's raw value text.
        if (TNodEditeProp* editor = Editor(row)) return editor->GetDisplayText();
        return node != nullptr ? node->GetValueText() : std::string();
    default:
        return {};
    }
}

void TNodBrowserChild::DrawCell(TCanvas& canvas, int col, int row, const TRect& rect)
{
    canvas.brushColor = kClButtonFace;
    canvas.FillRect(rect);
    if (row == 0 || col == 0) {
        DrawHeaderCell(canvas, rect, CellText(col, row));
        return;
    }
    if (col == 1) {
        TNod* node = static_cast<std::size_t>(row - 1) < m_rowNodes.size()
            ? m_rowNodes[static_cast<std::size_t>(row - 1)]
            : nullptr;
        // The model's font has no underline: an enabled node's name is drawn bold instead.
        const TFont saved = canvas.font;
        canvas.font.bold = node != nullptr && node->HasAttrib(kAttrEnabled);
        canvas.TextRect(rect, rect.left + 26, rect.top + 2, CellText(col, row));
        canvas.font = saved;
        return;
    }
    canvas.brushColor = kClWhite;
    canvas.FillRect(rect);
    if (TNodEditeProp* editor = Editor(row))
        editor->Paint(canvas, rect);
    else
        canvas.TextRect(rect, rect.left + 4, rect.top + 2, CellText(col, row));
}

// Returns true only if the editor accepted the text. A refusal is kept in m_lastRefusal and shown
// as a warning; the other failures return false silently.
bool TNodBrowserChild::UserEditCell(int row, std::string_view text)
{
    m_lastRefusal.clear();
    TNodEditeProp* editor = Editor(row);
    if (editor == nullptr || editor->Node() == nullptr) return false;
    if (!SelectCell(2, row)) return false;
    std::string error;
    if (!editor->SetEditText(text, error)) {
        m_lastRefusal = error;
        DlgWarning(error);
        return false;
    }
    Paint();
    return true;
}

bool TNodBrowserChild::UserClickCell(int col, int row, TPoint at)
{
    TNodEditeProp* editor = Editor(row);
    if (editor == nullptr || col != 2) return false;
    if (editor->ReadOnly()) return false;
    // The editor gets the cell rectangle along with the point, and its answer is returned after
    // the repaint.
    const bool dropSelection = editor->Click(CellRect(2, row), at);
    Paint();
    return dropSelection;
}

bool TNodBrowserChild::UserStartDrag(int col, int row)
{
    TNodEditeProp* editor = Editor(row);
    // Drags start from the number or name column, leaving the value column to clicks and edits.
    if (col > 1 || editor == nullptr || editor->Node() == nullptr) return false;
    DragSetNode(editor->Node());
    return true;
}

bool TNodBrowserChild::UserDragOver(int col, int row)
{
    TNodEditeProp* editor = Editor(row);
    return col == 2 && DragHasNode() && editor != nullptr && editor->CanDrop(DragNode());
}

bool TNodBrowserChild::UserDrop(int col, int row)
{
    if (!UserDragOver(col, row)) {
        if (TNodEditeProp* editor = Editor(row); editor != nullptr && col == 2 && DragHasNode())
            editor->Drop(DragNode()); // a refusing editor says so (an alias beeps)
        return false;
    }
    Editor(row)->Drop(DragNode());
    Paint();
    return true;
}

bool TNodBrowserChild::UserDropFiles(int col, int row, const std::vector<std::string>& names)
{
    m_lastRefusal.clear();
    TNodEditeProp* editor = Editor(row);
    if (editor == nullptr || col != 2) return false;
    std::vector<std::string> cut;
    // Names over 256 bytes are cut, so a 300-byte name keeps its first 256.
    for (const std::string& name : names) cut.push_back(name.substr(0, std::min(name.size(), kFileNameMax)));
    std::string error;
    if (!editor->SetFromStrings(cut, error)) {
        m_lastRefusal = error;
        DlgWarning(error);
        return false;
    }
    Paint();
    return true;
}

bool TNodBrowserChild::UserAttribMenu(int row)
{
    TNodEditeProp* editor = Editor(row);
    if (editor == nullptr || editor->Node() == nullptr) return false;
    const TRect cell = CellRect(1, row);
    // The menu opens at the bottom left corner of the name cell.
    const bool toggled = NodAttribPopup(*editor, *this, { cell.left, cell.bottom });
    Paint();
    return toggled;
}

void TNodBrowserChild::NodNotify(TNod& node, TNodReason reason)
{
    // Losing the shown node empties the whole grid, unless Clear itself is unsubscribing.
    if (reason == TNodReason::Unsubscribed && &node == m_node && !m_busy) {
        m_node = nullptr;
        Clear();
        return;
    }
    if (reason == TNodReason::Unsubscribed)
        for (TNod*& shown : m_rowNodes)
            if (shown == &node) shown = nullptr;
    if (reason == TNodReason::Changed && !Destroying()) Changed(TControlChange::State);
}
