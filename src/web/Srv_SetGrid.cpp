/*
 * Builds the two tables of the set pages, the members of a set and the sets of a folder. Both
 * grids follow one path: the constructor declares columns under enum keys, LoadRows walks the tree
 * and hands node pointers to AddRow, and the same keys come back in CellText, CompareRows and
 * RenderRow. Rows travel as void*, so the type given to AddRow must be the type the other methods
 * cast to. Changes are not made here: the row buttons only post a command field, named by
 * WriteRowButton, for the page to act on.
 */
#include "web/Srv_SetGrid.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_Set.h"
#include "web/Srv_Set.h"

#include <algorithm>

namespace {

// Numbers of texts and images in the store; T turns the text numbers into captions.
constexpr std::int32_t kTextLegend = 48969;
constexpr std::int32_t kTextValue = 99776;
constexpr std::int32_t kTextCancel = 40065; // the alternative text of the kill image
constexpr std::int32_t kTextAddress = 52501;
constexpr std::int32_t kImageKill = 27062;
constexpr std::int32_t kImageDuplicate = 29343;

constexpr std::uint32_t Key(TSetColumn column) { return static_cast<std::uint32_t>(column); }
constexpr std::uint32_t Key(TFolderSetColumn column) { return static_cast<std::uint32_t>(column); }

// Gives the grid's three-way answer, where 2 stands for "less": (3, 3) gives 0, (5, 3) gives 1 and
// (3, 5) gives 2. A usual -1, 0, 1 comparison cannot be put in its place.
int CompareNumbers(std::int64_t a, std::int64_t b) { return a == b ? 0 : a > b ? 1 : 2; }

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// A node's icon when the store has it, the default icon otherwise.
std::int32_t ShownIcon(std::int32_t icon)
{
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

// Removes bytes below 0x20, such as tabs and line ends, so a value stays on one line of its cell.
// Without the cast to unsigned char, accented letters could count as negative where char is signed
// and would be removed too.
std::string WithoutControls(std::string text)
{
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    return text;
}

// A submit button of the page's form posting the command field "C_<op><place>"; with a question, the
// browser asks it first.
void WriteRowButton(THTMLBuffer& html, std::int32_t op, std::int32_t place, std::string_view caption,
    std::int32_t image, std::string_view question, std::string_view value = "1")
{
    // The tag stays open over the next calls: the attributes are appended to it and the style tag
    // further down writes the closing ">".
    html.Tag("<button type=\"submit\" class=\"WSetButton\"");
    html.Attr("name", HTMLCtrlName(op, place));
    html.Attr("value", value);
    html.Attr("title", caption);
    // Returning false from onclick keeps the form from being posted. The question may hold a
    // caption, so it is escaped; a quotation mark in it would otherwise end the script's string.
    if (!question.empty()) html.Attr("onclick", "return confirm('" + JSStrEscape(question) + "');");
    html.Tag(" style=\"padding:0px 2px;\">");
    if (image != 0)
        html.WriteLibImageAlt(image, caption);
    else
        html.Text(caption);
    html.Tag("</button>");
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The member grid

THTMLGridSet::THTMLGridSet(TNodSet& set, bool editable)
    : THTMLGrid(&set, Key(TSetColumn::Kind), 0, TGridSortLinks::Yes, 0)
    , m_set(set)
    , m_editable(editable)
{
    // The move and kill columns exist only in an editable grid. RenderRow goes through the
    // declared columns, so a grid built without them writes no such buttons.
    AddColumn(10, TGridAlign::Center, T(TAttribText::Id), true, false, Key(TSetColumn::Number));
    if (m_editable) AddColumn(40, TGridAlign::Center, "", false, false, Key(TSetColumn::Move));
    AddColumn(10, TGridAlign::Center, "", false, false, Key(TSetColumn::Icon));
    AddColumn(350, TGridAlign::Left, T(TSetGridText::Kind), true, true, Key(TSetColumn::Kind));
    AddColumn(350, TGridAlign::Left, T(kTextLegend), true, true, Key(TSetColumn::Legend));
    AddColumn(100, TGridAlign::Left, T(kTextValue), true, false, Key(TSetColumn::Value));
    if (m_editable) AddColumn(10, TGridAlign::Center, "", false, false, Key(TSetColumn::Kill));
    SetSearchableColumns(T(TSetGridText::Kind) + ", " + T(kTextLegend));
}

// Keeps the members whose caption or class caption contains the search text, the same two texts
// that the constructor announces as searchable. An empty search keeps them all.
void THTMLGridSet::LoadRows()
{
    const std::string search = SearchText();
    // The width comes from the whole set and not from the rows found: a set of 120 members gives 3
    // digits even when a search leaves two rows.
    m_digits = static_cast<int>(std::to_string(m_set.Count()).size());
    for (TNod* member : m_set.Members()) {
        if (member == nullptr) continue;
        if (!search.empty() && !StrContainsText(search, member->GetCaption())
            && !StrContainsText(search, TNod::ClassCaption(member->Class())))
            continue;
        AddRow(member);
    }
}

std::string THTMLGridSet::CellText(void* row, std::uint32_t key)
{
    // LoadRows added a TNod*, so casting back to TNod* is exact.
    auto* member = static_cast<TNod*>(row);
    if (member == nullptr) return {};
    switch (static_cast<TSetColumn>(key)) {
    case TSetColumn::Kind:
        return TNod::ClassCaption(member->Class());
    case TSetColumn::Legend:
        return member->GetCaption();
    case TSetColumn::Value:
        return WithoutControls(member->GetValueText());
    case TSetColumn::None:
    case TSetColumn::Number:
    case TSetColumn::Move:
    case TSetColumn::Icon:
    case TSetColumn::Kill:
        return {};
    }
    // Reached by a key outside the enum; the switch has no default, which lets a compiler point
    // out an enumerator added later without a case.
    return {};
}

int THTMLGridSet::CompareRows(void* first, void* second, std::uint32_t key)
{
    if (static_cast<TSetColumn>(key) == TSetColumn::Number) {
        // The place in the set's own order.
        const auto& members = m_set.Members();
        // Both searches are linear, so sorting a large set by number costs a walk of its members
        // for each comparison. A node that is not found gets the end position and sorts after the
        // others.
        const auto a = std::find(members.begin(), members.end(), static_cast<TNod*>(first));
        const auto b = std::find(members.begin(), members.end(), static_cast<TNod*>(second));
        return CompareNumbers(a - members.begin(), b - members.begin());
    }
    return CompareCellText(first, second, key);
}

void THTMLGridSet::RenderRow(void* row, std::size_t index)
{
    THTMLBuffer* html = Builder();
    auto* member = static_cast<TNod*>(row);
    if (html == nullptr || member == nullptr) return;
    RowBegin("WSetMember");
    // Members of the class that the folder's resource view names get a linked icon in an editable
    // grid. With no folder or no view, the icons stay plain pictures.
    const TSetResourceView* view = SetFolderOf(&m_set) != nullptr ? SetFolderOf(&m_set)->ResourceView() : nullptr;
    const bool resource = view != nullptr && member->IsOfClass(view->ResourceClass());
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TSetColumn>(column.key)) {
        case TSetColumn::Number: {
            // Padded with zeros to the width LoadRows measured: index 7 in a set of 120 members
            // shows as "007".
            std::string number = std::to_string(index);
            if (static_cast<int>(number.size()) < m_digits)
                number.insert(0, static_cast<std::size_t>(m_digits) - number.size(), '0');
            html->WriteTextCell(number);
            break;
        }
        case TSetColumn::Move:
            // Changes of the set are posted: the row's buttons name the member by its place.
            html->Tag("<td nowrap>");
            // The place is 0 for every row, so the Up buttons of all rows share one field name.
            // The member's root path, sent as the button's value, tells the page which row was
            // pressed.
            WriteRowButton(*html, TSetMemberOp::Up, 0, "^", TStoreItem::MoveUp, {}, member->GetRootPath());
            WriteRowButton(*html, TSetMemberOp::Down, 0, "v", TStoreItem::MoveDown, {}, member->GetRootPath());
            html->Tag("</td>");
            break;
        case TSetColumn::Icon:
            if (resource && m_editable) {
                html->WriteToolCellImageLink(member, 0, member->GetCaption(), ShownIcon(member->GetIcon()), "");
            } else {
                html->Tag("<td>");
                html->WriteLibImage(ShownIcon(member->GetIcon()));
                html->Tag("</td>");
            }
            break;
        case TSetColumn::Kill:
            html->Tag("<td>");
            // The empty question means that no confirmation is asked before a member is taken out,
            // unlike the free button of the folder's grid.
            WriteRowButton(*html, TSetMemberOp::Kill, 0, T(kTextCancel) + ": " + member->GetCaption(), kImageKill, {},
                member->GetRootPath());
            html->Tag("</td>");
            break;
        default:
            html->Tag("<td nowrap>");
            html->Text(CellText(member, column.key));
            html->Tag("</td>");
            break;
        }
    }
    html->Tag("</tr>");
}

// ---------------------------------------------------------------------------------------------------
// The grid of the folder of sets

std::int32_t FolderSetPlace(const TNodFolderSet& folder, const TNodSet& set)
{
    // Counts sets that are being removed too, although LoadRows leaves them out of the list. With
    // sets A, B and C where B is doomed, C keeps place 3, so whoever reads the place back must
    // count in the same way.
    std::int32_t place = 0;
    for (TNod* node = folder.FirstChildOfClass(TNodSet::StaticClass()); node != nullptr;
         node = node->NextSiblingOfClass(TNodSet::StaticClass())) {
        ++place;
        if (node == &set) return place;
    }
    return 0;
}

THTMLGridFolderSet::THTMLGridFolderSet(TNodFolderSet& folder, bool editor)
    : THTMLGrid(&folder, 0, 0, TGridSortLinks::Yes, 0)
    , m_folder(folder)
    , m_editor(editor)
{
    // Users who are not editors get the icon and the legend alone, with no button column.
    if (m_editor) {
        AddColumn(25, TGridAlign::Center, "", false, false, Key(TFolderSetColumn::Move));
        AddColumn(20, TGridAlign::Center, "", false, false, Key(TFolderSetColumn::Icon));
        AddColumn(25, TGridAlign::Center, "", false, false, Key(TFolderSetColumn::Duplicate));
        AddColumn(0, TGridAlign::Left, T(kTextLegend), true, false, Key(TFolderSetColumn::Legend));
        AddColumn(0, TGridAlign::Left, T(kTextAddress), true, false, Key(TFolderSetColumn::Address));
        AddColumn(100, TGridAlign::Left, T(TSetGridText::Label), true, false, Key(TFolderSetColumn::Label));
        AddColumn(0, TGridAlign::Right, T(TAttribText::Items), true, false, Key(TFolderSetColumn::Items));
        AddColumn(25, TGridAlign::Center, "", false, false, Key(TFolderSetColumn::Free));
    } else {
        AddColumn(1, TGridAlign::Center, "", false, false, Key(TFolderSetColumn::Icon));
        AddColumn(0, TGridAlign::Left, T(kTextLegend), true, false, Key(TFolderSetColumn::Legend));
    }
    SetSearchableColumns(T(kTextLegend) + ", " + T(TSetGridText::Label));
}

void THTMLGridFolderSet::LoadRows()
{
    // The search looks at the caption and at the node's name, which CellText shows as the label.
    const std::string search = SearchText();
    for (TNod* node = m_folder.FirstChildOfClass(TNodSet::StaticClass()); node != nullptr;
         node = node->NextSiblingOfClass(TNodSet::StaticClass())) {
        auto* set = node->As<TNodSet>();
        if (set == nullptr || set->IsDoomed()) continue;
        if (!search.empty() && !StrContainsText(search, set->GetCaption()) && !StrContainsText(search, set->GetName()))
            continue;
        // The pointer added is a TNodSet*, the type the other methods cast the row to. Adding
        // `node` instead would hand them a TNod* behind the void*.
        AddRow(set);
    }
}

std::string THTMLGridFolderSet::CellText(void* row, std::uint32_t key)
{
    auto* set = static_cast<TNodSet*>(row);
    if (set == nullptr) return {};
    switch (static_cast<TFolderSetColumn>(key)) {
    case TFolderSetColumn::Legend:
        return set->GetCaption();
    case TFolderSetColumn::Address:
        return set->GetRootPath();
    case TFolderSetColumn::Label:
        return set->GetName();
    case TFolderSetColumn::Items:
        return std::to_string(set->Count());
    case TFolderSetColumn::None:
    case TFolderSetColumn::Move:
    case TFolderSetColumn::Icon:
    case TFolderSetColumn::Duplicate:
    case TFolderSetColumn::Free:
        return {};
    }
    return {};
}

int THTMLGridFolderSet::CompareRows(void* first, void* second, std::uint32_t key)
{
    // Counts are compared as numbers, since as text "10" would come before "9".
    if (static_cast<TFolderSetColumn>(key) == TFolderSetColumn::Items)
        return CompareNumbers(static_cast<TNodSet*>(first)->Count(), static_cast<TNodSet*>(second)->Count());
    return CompareCellText(first, second, key);
}

void THTMLGridFolderSet::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* set = static_cast<TNodSet*>(row);
    if (html == nullptr || set == nullptr) return;
    RowBegin("WSetRow");
    // Taken from the folder's own order, so the buttons name the right set however the grid is
    // sorted or searched.
    const std::int32_t place = FolderSetPlace(m_folder, *set);
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TFolderSetColumn>(column.key)) {
        case TFolderSetColumn::Move:
            html->Tag("<td nowrap>");
            // Here the place is part of the field name and the value stays the default "1", the
            // reverse of the member grid.
            WriteRowButton(*html, TFolderSetOp::Up, place, "^", TStoreItem::MoveUp, {});
            WriteRowButton(*html, TFolderSetOp::Down, place, "v", TStoreItem::MoveDown, {});
            html->Tag("</td>");
            break;
        case TFolderSetColumn::Icon:
            html->WriteToolCellImageLink(set, 0, set->GetCaption(), ShownIcon(set->GetIcon()), "");
            break;
        case TFolderSetColumn::Duplicate:
            html->Tag("<td>");
            WriteRowButton(*html, TFolderSetOp::Duplicate, place, T(TSetGridText::Duplicate), kImageDuplicate, {});
            html->Tag("</td>");
            break;
        case TFolderSetColumn::Legend:
            html->Tag("<td nowrap>");
            html->WriteNodLink(set, 0, 0, 0, "", set->GetCaption(), "");
            html->Tag("</td>");
            break;
        case TFolderSetColumn::Free:
            html->Tag("<td>");
            // Freeing is the one command of this row that asks first; the question names the set
            // by its caption.
            WriteRowButton(*html, TFolderSetOp::Free, place, T(kTextCancel) + ": " + set->GetCaption(), kImageKill,
                T(TAttribText::Delete) + " \"" + set->GetCaption() + "\" ?");
            html->Tag("</td>");
            break;
        // Address, label and member count come here and show the text that CellText gives.
        default:
            html->WriteTextCell(CellText(set, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}
