/*
 * Writes the HTML controls for editing attribute sets and reads one of them, the pair editor, back
 * from its form. Sets are handled as ids of a folder: the loops run from 0 to the folder's
 * Count(), and an id is shown when the folder defines an attribute for it. The pair editor works
 * on two set properties together and keeps one rule between them: an id ticked in B is also put in
 * A. Its writer and AttribSetPairApplyForm depend on each other through the field names, the order
 * of the boxes and the button codes. The remaining functions render a single choice, a list box,
 * tree items and a grid whose rows are the group attributes themselves.
 */
#include "web/Srv_AttribEditors.h"

#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "store/StoreItems.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_Set.h"
#include "web/Srv_Attrib.h"

#include <algorithm>

namespace {

// Must agree with the number of attributes WriteSetCheckTable puts in a row, since the pager of
// the set editor is sized with it.
constexpr int kPerRow = 5;
constexpr int kPairsPerRow = 4;
constexpr std::int32_t kImageKill = 27062;
constexpr std::int32_t kImageSets = 2143600; // the folder of sets' picture in the store
constexpr std::int32_t kTextGroup = TAttribText::Group;
constexpr std::int32_t kTextCancel = 40065;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Gives null both for a null node and for a node of another class, so callers need just one test
// for "no set here".
TNodPropAttribSet* AsSet(TNod* node) { return node != nullptr ? dynamic_cast<TNodPropAttribSet*>(node) : nullptr; }

// A node's icon when the store has it, the default icon otherwise.
std::int32_t ShownIcon(std::int32_t icon)
{
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

// Rounds up, so a partly filled last row counts: 11 items at 5 per row give 15 / 5 = 3, 10 items
// give 14 / 5 = 2, and 0 items give 0. perRow must be greater than zero.
int RowsOf(int count, int perRow) { return (count + perRow - 1) / perRow; }

} // namespace

// ---- the set editor block ----------------------------------------------------------------------------

void AttribWriteHTMLSetEditor(THTMLBuffer& html, TNodAttribFolder& folder, TNod* setProperty, std::string_view title,
    int pageSize, bool editable, bool classGroupsEditable)
{
    // The pager is set up before the table is written and counts table rows, not attributes: 23
    // attributes make 5 rows. The page size is clamped so that the narrowing cast cannot wrap; 0
    // becomes 1 and 70000 becomes 65535.
    html.SetCompact();
    html.PagerSetup(static_cast<std::uint16_t>(RowsOf(folder.Count(), kPerRow)),
        static_cast<std::uint16_t>(std::clamp(pageSize, 1, 0xFFFF)));
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td width=1>");
    html.WriteLibImage(ShownIcon(folder.GetIcon()));
    html.Tag("</td><td>&nbsp;&nbsp;<b>");
    html.Text(title.empty() ? folder.GetCaption() : std::string(title));
    html.Tag("</b></td></tr><tr><td colspan=2 valign=top>");
    WriteSetCheckTable(html, folder, setProperty, editable, classGroupsEditable);
    html.Tag("</td></tr>");
    html.FillHeightTableEnd();
}

// ---- the pair editor ---------------------------------------------------------------------------------

void AttribWriteHTMLSetPairEditor(THTMLBuffer& html, TNodAttribFolder& folder, TNod* setA, TNod* setB,
    std::int32_t imageA, std::int32_t imageB, std::string_view textA, std::string_view textB)
{
    TNodPropAttribSet* a = AsSet(setA);
    TNodPropAttribSet* b = AsSet(setB);
    // A missing property counts as not editable; its column is still drawn below, with empty
    // boxes.
    const bool editableA = a != nullptr && html.MayWrite(*a);
    const bool editableB = b != nullptr && html.MayWrite(*b);
    html.SetCompact();
    // Here the pager counts ids, one per pair of boxes, unlike the set editor, which counts table
    // rows.
    html.PagerSetup(static_cast<std::uint16_t>(folder.Count()), kAttribPairPageSize);

    // The header: per column its picture, its text and the two buttons.
    html.Tag("<table id=\"WAttribPairHead\" cellpadding=2 cellspacing=0><tr>");
    const auto head = [&](std::int32_t image, std::string_view text, int selectCode, int unselectCode, bool editable) {
        html.Tag("<td>");
        html.WriteLibImageAlt(ShownIcon(image), text);
        html.Tag("</td><td nowrap><b>");
        html.Text(text);
        html.Tag("</b></td><td nowrap>");
        if (editable) {
            html.WritePostButton(selectCode, T(TAttribText::SelectAll));
            html.WritePostButton(unselectCode, T(TAttribText::UnselectAll));
        }
        html.Tag("</td><td width=20></td>");
    };
    head(imageA, textA, TAttribPairCode::SelectAllA, TAttribPairCode::UnselectAllA, editableA);
    head(imageB, textB, TAttribPairCode::SelectAllB, TAttribPairCode::UnselectAllB, editableB);
    html.Tag("</tr></table>");

    const int count = folder.Count();
    if (count > 0) {
        const TAttribSet maskedA = a != nullptr ? a->Masked() : TAttribSet {};
        const TAttribSet maskedB = b != nullptr ? b->Masked() : TAttribSet {};
        html.Tag("<table id=\"WAttribPair\" width=100% cellpadding=1 cellspacing=0><tr>");
        // One icon heading per pair column, but no more columns than there are ids: a folder of 2
        // gets two headings, a folder of 9 gets four.
        for (int i = 0; i < std::min(count, kPairsPerRow); ++i) {
            html.Tag("<td width=10 align=center>");
            html.WriteLibImageAlt(ShownIcon(imageA), textA);
            html.Tag("</td><td width=10 align=center>");
            html.WriteLibImageAlt(ShownIcon(imageB), textB);
            html.Tag("</td><td></td>");
        }
        html.Tag("</tr>");
        int inRow = 0;
        for (int id = 0; id < count; ++id) {
            const TNodAttrib* attrib = folder.AttribById(id);
            // PagerRowVisible() is asked first, and so for every id, including those without an
            // attribute. That matches the total given to PagerSetup, which is the full id count.
            // Swapping the two tests would leave undefined ids out of the paging.
            if (!html.PagerRowVisible() || attrib == nullptr) continue;
            if (inRow == 0) html.Tag("<tr class=\"WAttribPairRow\">");
            // Both boxes carry the id's name: the form posts A, then B, for each id.
            const std::string name = HTMLCtrlName(id, 0);
            html.Tag("<td align=center>");
            // Both boxes are enabled only when both properties are writable, because
            // AttribSetPairApplyForm ignores the whole post unless it may write both.
            html.WriteCheckBox(name, "", editableA && editableB, AttribSetHas(maskedA, id));
            html.Tag("</td><td align=center>");
            html.WriteCheckBox(name, "", editableA && editableB, AttribSetHas(maskedB, id));
            html.Tag("</td><td nowrap>");
            html.Text(AttribCaption(&folder, id) + " ");
            html.Tag("</td>");
            // Counts the pairs written, not the ids passed, so skipped ids leave no gaps in the
            // table.
            if (++inRow == kPairsPerRow) {
                html.Tag("</tr>");
                inRow = 0;
            }
        }
        // Closes a last row that was not filled: with 6 pairs shown, the first row ends at 4 and
        // this ends the one holding 2.
        if (inRow != 0) html.Tag("</tr>");
        html.Tag("</table>");
    }
    html.WritePagerBar();
}

// Reads the posted pair editor into working copies and assigns both at the end, when the store
// button was among the fields. The select and unselect buttons act on the properties at once and
// return, dropping any box changes read so far. Starting from the complete current sets also keeps
// ids that were on another page and so were not posted.
void AttribSetPairApplyForm(THTMLBuffer& html, TNodAttribFolder& /*folder*/, TNod* setA, TNod* setB)
{
    TNodPropAttribSet* a = AsSet(setA);
    TNodPropAttribSet* b = AsSet(setB);
    // Both properties must exist and be writable, since a change to one can force a change to the
    // other.
    if (a == nullptr || b == nullptr || !html.IsPostRequest() || !html.MayWrite(*a) || !html.MayWrite(*b)) return;
    if (!html.BeginFormRead()) return;
    // The boxes cover the defined ids only: ids the folder does not define (yet) stay as they are.
    TAttribSet workA = a->Set();
    TAttribSet workB = b->Set();
    // The fields of one id come in pairs, A first: a field for the id just seen as A is its B.
    int pendingId = -1;
    bool store = false;
    std::string value;
    int code = 0;
    while (html.NextPostedAction(value, kHTMLTextMax, code)) {
        switch (code) {
        case TAttribPairCode::SelectAllA:
            (void)a->SetAll();
            return;
        // A cannot simply be emptied, as each id in B must stay in A. Copying B leaves the
        // smallest A that keeps the rule: with A = {1, 2, 3} and B = {2}, A becomes {2}.
        case TAttribPairCode::UnselectAllA:
            (void)a->Assign(b->Set());
            return;
        // Filling B requires A to be full as well. Clearing B, below, needs no such step, because
        // A may hold ids that B lacks.
        case TAttribPairCode::SelectAllB:
            (void)b->SetAll();
            (void)a->SetAll();
            return;
        case TAttribPairCode::UnselectAllB:
            (void)b->ClearAll();
            return;
        case TAttribPairCode::Store:
            // The store button sits in the page's header: the browser posts it before the boxes.
            store = true;
            // Goes on reading instead of returning: the boxes that are to be stored are still to
            // come.
            break;
        default:
            // Accepts just the fields named by HTMLCtrlName(id, 0), whose second number is 0; the
            // first number is the attribute id.
            if (code == ButtonCodeOf(THTMLButton::Command) && html.CommandB() == 0) {
                const int id = html.CommandA();
                const bool on = StrToBool(value);
                if (id == pendingId) {
                    (void)AttribSetPut(workB, id, on);
                    // B wins over A: if id 4 arrives as A off and then B on, workA first loses 4
                    // and gets it back here. B off leaves A as its own box set it.
                    if (on) (void)AttribSetPut(workA, id, true);
                    // The pair is complete, so the next field is taken as the A box of its id.
                    pendingId = -1;
                } else {
                    (void)AttribSetPut(workA, id, on);
                    pendingId = id;
                }
            }
            break;
        }
    }
    // Without the store button the working copies are discarded and both properties stay
    // untouched.
    if (!store) return;
    (void)a->Assign(workA);
    (void)b->Assign(workB);
}

// ---- the single choice, the list box and the tree items ----------------------------------------------

void AttribWriteHTMLSelect(THTMLBuffer& html, TNodAttribFolder* folder, TNod* valueProperty, const TAttribSet* allowed,
    bool editable, bool allowNone, std::string_view label)
{
    if (folder == nullptr || valueProperty == nullptr) return;
    // The property holds a single attribute id; a negative value means that nothing is chosen,
    // which the "-1" option stands for.
    const std::int32_t chosen = valueProperty->GetLong();
    html.FieldRowBegin(label.empty() ? folder->GetCaption() : std::string(label));
    html.Tag("<table cellpadding=0 cellspacing=0><tr><td>");
    if (editable && html.MayWrite(*valueProperty)) {
        html.SelectBegin(1, 0, false, valueProperty->GetRootPath());
        if (allowNone) html.WriteOption("-1", "...", chosen < 0);
        for (int id = 0; id < folder->Count(); ++id) {
            // A null allowed set means no restriction, whereas an empty one filters out every
            // attribute.
            if (allowed != nullptr && !AttribSetHas(*allowed, id)) continue;
            if (folder->AttribById(id) == nullptr) continue;
            html.WriteOption(std::to_string(id), AttribCaption(folder, id), id == chosen);
        }
        html.SelectEnd();
    } else {
        html.Text(AttribCaption(folder, chosen));
    }
    html.Tag("</td><td>&nbsp;");
    TNodAttrib* attrib = AttribById(folder, chosen);
    TNodAttribFolderSet* node = AttribNode(folder);
    // The picture links to the chosen attribute's page when there is a chosen attribute, a folder
    // node and a URL; otherwise the folder's plain icon is shown.
    const std::string url = attrib != nullptr && node != nullptr ? GUIMenuNodUrl(node, attrib) : std::string();
    if (!url.empty())
        html.WriteImageLink(url, TNod::ClassCaption(attrib->Class()), ShownIcon(attrib->GetIcon()), "WChoice");
    else
        html.WriteLibImage(ShownIcon(folder->GetIcon()));
    html.Tag("</td></tr></table>");
    html.FieldRowEnd();
}

void AttribWriteHTMLSetList(THTMLBuffer& html, TNodAttribFolder* folder, const TAttribSet& set, std::int32_t width)
{
    if (folder == nullptr || AttribSetIsEmpty(set)) return;
    // The tag is left open here so that Attr can add the width before the closing bracket is
    // written.
    html.Tag("<select class=\"WAttribSetList\" size=4");
    html.Attr("style", "width:" + std::to_string(std::max(width, 1)) + "px");
    html.Tag(">");
    for (int id = 0; id < folder->Count(); ++id)
        if (AttribSetHas(set, id) && folder->AttribById(id) != nullptr)
            html.WriteOption(std::to_string(id), AttribCaption(folder, id), false);
    html.Tag("</select>");
}

void AttribTreeAddGroups(THTMLTree& tree, THTMLTreeItem* parent, TNodAttribFolderGroup* groups, const TAttribSet& set)
{
    if (groups == nullptr) return;
    for (int id = 0; id < groups->Count(); ++id)
        if (AttribSetHas(set, id) && groups->AttribById(id) != nullptr)
            (void)tree.AddItem(parent, AttribCaption(groups, id), std::to_string(id), "",
                ShownIcon(TAttribImage::Group), 0, false, false);
}

// ---- the grid of groups ------------------------------------------------------------------------------

namespace {

// Keys identify a column whatever its position, which matters because the icon and kill columns
// can be absent.
enum class TGroupColumn : std::uint8_t {
    Icon = 1,
    Group = 2,
    Kill = 3,
};

constexpr std::uint32_t Key(TGroupColumn column) { return static_cast<std::uint32_t>(column); }

} // namespace

// The columns added here must match, in order and condition, the cells RenderRow writes; a change
// to one without the other shifts the cells under the wrong headings. A null killTarget leaves out
// the kill column. At most 255 characters of killQuery are kept.
THTMLGridGroup::THTMLGridGroup(TNod* owner, const TAttribSet& set, bool withIcon, std::string_view killQuery,
    std::int32_t killPage, TNod* killTarget, std::int32_t pageSize)
    : THTMLGrid(owner, 0, 0, TGridSortLinks::No, pageSize)
    , m_killTarget(killTarget)
    , m_killPage(killPage)
    , m_killQuery(killQuery.substr(0, 255))
    , m_withIcon(withIcon)
    , m_set(set)
{
    if (m_withIcon) AddColumn(20, TGridAlign::Center, "", false, false, Key(TGroupColumn::Icon));
    AddColumn(200, TGridAlign::Left, T(kTextGroup), false, false, Key(TGroupColumn::Group));
    if (m_killTarget != nullptr) AddColumn(20, TGridAlign::Center, "", false, false, Key(TGroupColumn::Kill));
    SetFilterOn(false);
}

// Rows are the TNodAttrib pointers of the groups in the set, in id order. CellText and RenderRow
// cast the void pointer back to that type, so nothing else may be added as a row.
void THTMLGridGroup::LoadRows()
{
    TNodAttribFolderGroup* groups = AttribGroupFolder(Nod());
    if (groups == nullptr) return;
    for (int id = 0; id < groups->Count(); ++id)
        if (AttribSetHas(m_set, id))
            if (TNodAttrib* group = groups->AttribById(id)) AddRow(group);
}

std::string THTMLGridGroup::CellText(void* row, std::uint32_t key)
{
    auto* group = static_cast<TNodAttrib*>(row);
    // Just the group column has text; the picture columns yield an empty string.
    return group != nullptr && key == Key(TGroupColumn::Group) ? group->GetCaption() : std::string();
}

void THTMLGridGroup::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* group = static_cast<TNodAttrib*>(row);
    if (html == nullptr || group == nullptr) return;
    RowBegin("WGroupRow");
    if (m_withIcon) {
        html->Tag("<td>");
        html->WriteLibImage(ShownIcon(group->GetIcon()));
        html->Tag("</td>");
    }
    html->Tag("<td nowrap>");
    html->Text(group->GetCaption());
    html->Tag("</td>");
    // The id is appended directly to the query, so a non-empty m_killQuery has to end with its own
    // separator: "A=1&" and group 7 give "A=1&GROUPID=7&".
    if (m_killTarget != nullptr)
        html->WriteToolCellImageLink(m_killTarget, m_killPage, T(kTextCancel) + ": " + group->GetCaption(), kImageKill,
            m_killQuery + "GROUPID=" + std::to_string(group->AttribId()) + "&");
    html->Tag("</tr>");
}

// ---- the sets as tree items --------------------------------------------------------------------------

void HTMLTreeAddSets(const THTMLPage& html, THTMLTree& tree, THTMLTreeItem* parent, const TNod* current,
    std::string_view parameter, std::int32_t subPage, TNod* pageNode, bool pocketSets, bool browserSets)
{
    TNodFolderSet* folder = SetFolderOf(pageNode);
    if (folder == nullptr || pageNode == nullptr) return;
    THTMLTreeItem* branch = nullptr;
    for (TNod* node = folder->FirstChildOfClass(TNodSet::StaticClass()); node != nullptr;
         node = node->NextSiblingOfClass(TNodSet::StaticClass())) {
        auto* set = node->As<TNodSet>();
        if (set == nullptr || set->IsDoomed()) continue;
        // A set qualifies when it matches at least one requested kind; with both flags false, no
        // set is added.
        if (!((pocketSets && set->UsePPC()) || (browserSets && set->UseIE()))) continue;
        // The branch is created at the first set that passes the filters, so a tree without
        // matching sets gets no empty branch.
        if (branch == nullptr) {
            branch = tree.AddItem(parent, T(TAttribText::Sets), "",
                html.NodPageUrl(pageNode, subPage, UrlParam(parameter, "") + UrlParamInt("QODClass", 0)),
                ShownIcon(kImageSets), 0, false, false);
            if (branch == nullptr) return;
        }
        (void)tree.AddItem(branch, set->GetCaption(), set->GetRootPath(),
            html.NodPageUrl(pageNode, subPage, UrlParam(parameter, set->GetRootPath())), ShownIcon(set->GetIcon()), 0,
            set == current, false);
    }
}
