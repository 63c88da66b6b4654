/*
 * Keeps an ordered list of tree nodes and shows it as a table that users of sufficient level can
 * extend by dragging, reorder and shorten. Membership is a subscription: adding or removing a node
 * only subscribes or unsubscribes it, and the member vector follows in the notification that comes
 * back. The list is saved as text, one root path per line; loaded text is parked and turned into
 * members when the node starts. The frames page shows the list beside a menu holding the resource
 * tree, and drops and buttons come back as posts to the list page, which applies them before it
 * draws the table.
 */
#include "resources/Ress_ListTool.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "resources/Ress.h"
#include "resources/RessGridText.h"
#include "resources/Ress_Folder.h"
#include "store/StoreItems.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "web/Srv_Drop.h"

#include <algorithm>

namespace {

std::string T(std::int32_t number) { return HTMLIntlText(number); }

constexpr std::int32_t kListIcon = TStoreItem::IconDefault;
// A longer line of the saved text is cut to this length before its path is looked up.
constexpr std::size_t kLineMax = 255;
constexpr std::int32_t kRowsPerPage = 20;
constexpr std::int32_t kImageCheck = TStoreItem::ButtonValidate;

// These numbers are the column keys given to AddColumn and read back in RenderRow, so a cell is
// chosen by key and not by position.
enum class TListColumn : std::uint32_t {
    Move = 1,
    Icon = 2,
    Address = 3,
    Legend = 4,
    Status = 5,
    Saved = 6,
    Published = 7,
    Kill = 8,
};
constexpr std::uint32_t Key(TListColumn column) { return static_cast<std::uint32_t>(column); }

} // namespace

// Title is bound straight to a field, while ItemList has no stored text: reading builds it from
// the current members and writing parks it for ResolvePending.
constinit const TNodPropDecl TNodListRess::kProps[] = {
    NodProp(TListRessProp::Title, "Title", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodListRess::m_title>()
        .Cut(63),
    NodProp(TListRessProp::ItemList, "ItemList", TNodPropVirtualBLOB::StaticClass, kRessPropSaved)
        .Get<&TNodListRess::GetItemList>()
        .Set<&TNodListRess::SetItemList>(),
};
DORVAN_NOD_CLASS_DEF(TNodListRess, TNodMajor, ClassInfoFixed(0, 526, kListIcon, TRessGridText::ListCaption))

TNodListRess::~TNodListRess() { ReleaseAll(); }

// The order is mirrored: on Start the base class goes first and the parked paths are resolved
// after it, on Stop the members are released before the base class stops.
void TNodListRess::StateChanged(TNodCommand kind)
{
    switch (kind) {
    case TNodCommand::Start:
        TNodMajor::StateChanged(kind);
        ResolvePending();
        break;
    case TNodCommand::Stop:
        ReleaseAll();
        TNodMajor::StateChanged(kind);
        break;
    default:
        TNodMajor::StateChanged(kind);
        break;
    }
}

std::string TNodListRess::GetCaption() const { return m_title.empty() ? TNodMajor::GetCaption() : m_title; }

// Subscribing appends here, so the list order is the order of subscription until MoveMember
// changes it. The search before the append keeps a node from standing twice in the list, and other
// reasons are ignored.
void TNodListRess::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Subscribed) {
        if (std::find(m_members.begin(), m_members.end(), &node) == m_members.end()) m_members.push_back(&node);
        return;
    }
    if (reason == TNodReason::Unsubscribed) std::erase(m_members, &node);
}

// Null and the list itself are refused, so callers can pass the result of FindPath unchecked. The
// vector is not touched here; NodNotify does that.
bool TNodListRess::AddMember(TNod* node)
{
    if (node == nullptr || node == this) return false;
    // A node already subscribed answers false: it stays once in the list.
    return node->Subscribe(*this);
}

void TNodListRess::RemoveMember(TNod* node)
{
    if (node != nullptr) node->Unsubscribe(*this);
}

// Swaps the member with the one standing direction places away. An unknown node, or a target
// beyond either end, answers false and leaves the order as it was.
bool TNodListRess::MoveMember(TNod* node, int direction)
{
    const auto it = std::find(m_members.begin(), m_members.end(), node);
    if (it == m_members.end()) return false;
    const auto place = it - m_members.begin();
    // The sum is signed, so moving the first member up gives 0 - 1 = -1 and is caught by the test
    // below; an unsigned index would wrap to a huge value.
    const auto target = place + direction;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(m_members.size())) return false;
    std::swap(m_members[static_cast<std::size_t>(place)], m_members[static_cast<std::size_t>(target)]);
    return true;
}

void TNodListRess::ReleaseAll()
{
    // Each release calls back and removes the member: walk a copy.
    const std::vector<TNod*> members = m_members;
    for (TNod* member : members) member->Unsubscribe(*this);
    // Leaves the list empty whatever the callbacks above removed.
    m_members.clear();
}

// Each path is followed by a carriage return, the last one too: members A and B give "A\rB\r", and
// an empty list gives an empty text. ResolvePending reads the same form back.
std::string TNodListRess::ItemListText() const
{
    std::string text;
    for (const TNod* member : m_members) text += member->GetRootPath() + "\r";
    return text;
}

// Answers false and sets no BLOB when there is no shared buffer to write to.
bool TNodListRess::GetItemList(QodValue& value)
{
    // The value's shared BLOB buffer, made empty (and made at all, the first time).
    QodBlobBufferReset();
    TBuffer* shared = QodBlobBuffer();
    if (shared == nullptr) return false;
    shared->AddStr(ItemListText());
    QodSetBlob(value, shared);
    return true;
}

// Drops the present members at once but only stores the new text, from the BLOB when there is one
// and otherwise from the text field. Paths are not checked here, so the answer is always true, and
// a second call before the text is resolved replaces the first.
bool TNodListRess::SetItemList(const QodValue& value)
{
    ReleaseAll();
    m_pending = std::make_unique<TBuffer>();
    if (value.blob != nullptr)
        m_pending->AddStr(value.blob->View());
    else
        m_pending->AddStr(value.text);
    return true;
}

void TNodListRess::ResolvePending()
{
    if (m_pending == nullptr) return;
    const std::string text = m_pending->ToString();
    // The parked text is used up before any path is looked up, so another call without new text
    // does nothing.
    m_pending.reset();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\r', start);
        // The last line may lack its carriage return. "A\r\rB" has four characters: A ends at 1,
        // the empty line at 2 is skipped, and B, with no separator after it, ends at 4.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, std::min(end - start, kLineMax));
        // Counts from the end of the whole line, not of the cut one, so the rest of an overlong
        // line is dropped instead of being read as another path.
        start = end + 1;
        // A path that no longer resolves is skipped; the others stay.
        if (!line.empty()) (void)AddMember(FindPath(line));
    }
}

// ---- the pages ------------------------------------------------------------------------------------------

void TNodListRess::WriteHTMLPage(THTMLPage& html)
{
    switch (html.PageMode()) {
    case TListRessPage::Frames:
        WriteFramesPage(html);
        return;
    case TListRessPage::Menu:
        WriteMenuPage(html);
        return;
    default:
        // Any other mode is turned into the list mode before the page is written.
        html.SetPageMode(TListRessPage::List);
        WriteListPage(html);
        return;
    }
}

void TNodListRess::WriteFramesPage(THTMLPage& html)
{
    html.Clear();
    html.Tag("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
             "\"http://www.w3.org/TR/html4/frameset.dtd\">\r<html><head><title>")
        .Text(T(TRessGridText::ListStatus))
        .Tag("</title></head>\r");
    html.Tag("<frameset id=FrStdAff cols=\"*,180\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
    // This frame name is repeated in WriteMenuPage, which hands it to the tree; change both
    // together.
    html.Tag("<frame name=\"FrAffStdMain\" scrolling=\"auto\" src=\"")
        .Text(html.NodPageUrl(this, TListRessPage::List, ""))
        .Tag("\">\r");
    html.Tag("<frame name=\"FrAffStdMenu\" scrolling=\"no\" src=\"")
        .Text(html.NodPageUrl(this, TListRessPage::Menu, ""))
        .Tag("\">\r");
    html.Tag("</frameset></html>\r");
}

void TNodListRess::WriteMenuPage(THTMLPage& html)
{
    html.Clear();
    html.PageBegin(T(TRessGridText::Variables), 0);
    html.Tag("<div id=\"WListMenu\"><p><b>").Text(T(TRessGridText::Variables)).Tag("</b></p>");
    // The resources are dragged from this tree onto the list.
    auto& tree = html.MakeControl<THTMLTree>(this, "FrAffStdMain", true, false, "WS_1");
    // Without a resource folder the tree is still rendered, but with no items.
    if (TNodFolderRessource* folder = ResourceFolder()) {
        THTMLTreeItem* top
            = tree.AddItem(nullptr, T(56900), folder->GetRootPath(), "", folder->GetIcon(), 0, false, true);
        tree.AddNodTree(
            top, folder, {},
            [](TNod& node) {
                // Folders pass the filter beside the resources themselves; nodes of other classes
                // are left out.
                return node.IsOfClass(TNodRess::StaticClass()) || node.IsOfClass(TNodRessFolder::StaticClass());
            },
            nullptr, true, &TNodRess::StaticClass(), &TNodRessFolder::StaticClass());
    }
    tree.Render();
    html.Tag("</div>");
}

// Applies the request in a fixed order, first a drop, then a removal by path, then the posted
// buttons, and only then builds the table, so the answer already shows the changed list.
void TNodListRess::WriteListPage(THTMLPage& html)
{
    const bool editable = html.UserLevel() >= WriteLevel();
    // A change needs both the write level and a POST; the level alone only brings up the editing
    // controls.
    const bool change = editable && html.IsPostRequest();
    // A drop posts the dragged node in "WDDV" with "NOD=" in the query; a link that carries "NOD" or
    // "KILL" changes nothing.
    std::string dropped;
    if (html.FindQueryParam("NOD", dropped, kNodPathMax)) {
        // The query is used again below for the drop target, which gets "NOD" as its own argument,
        // so the old parameter must not stay in it.
        html.RemoveQueryParam("NOD");
        if (dropped.empty()) dropped = PostedDropPath(html);
        TNod* node = change && !dropped.empty() ? FindPath(dropped) : nullptr;
        // The user also needs the read level of the dropped node, besides the write level of the
        // list.
        if (node != nullptr && html.UserLevel() >= node->ReadLevel()) (void)AddMember(node);
    }
    const std::string kill = html.TakeKillPath();
    if (change && !kill.empty()) RemoveMember(FindPath(kill));
    if (html.PostedData() && html.BeginFormRead()) {
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, kHTMLTextMax, code)) {
            // The test stands inside the loop, so posted actions are still read through to the end
            // when no change is allowed, and simply have no effect.
            if (!change || code != ButtonCodeOf(THTMLButton::Command)) continue;
            TNod* member = FindPath(value);
            if (member == nullptr) continue;
            // The value is the root path that RenderRow put on the button, and the command number
            // tells which of the three buttons was pressed.
            if (html.CommandA() == TListRessOp::Up) (void)MoveMember(member, -1);
            if (html.CommandA() == TListRessOp::Down) (void)MoveMember(member, 1);
            if (html.CommandA() == TListRessOp::Kill) RemoveMember(member);
        }
    }
    auto& grid = html.MakeControl<THMLGridListRess>(*this, editable);
    grid.Prepare();
    html.Clear();
    html.FormBeginHeader(GetCaption(), GetIcon(), HeaderButtons({ THTMLButton::Refresh }), TListRessPage::List, this);
    if (editable) {
        std::string query = html.Query();
        // Leaves the query ready for another parameter: "a=1" becomes "a=1&", while an empty query
        // stays empty.
        if (!query.empty() && query.back() != '&') query += '&';
        html.UseScriptLibs(THTMLLib::Drag);
        html.Tag("<div id=\"WListDrop\" style=\"min-height:300px;\"");
        HTMLDropSubmitAttr(html, this, TListRessPage::List, query, "NOD");
        html.Tag(">");
        grid.Render();
        html.Tag("</div>");
    } else {
        grid.Render();
    }
}

// ---- the table ------------------------------------------------------------------------------------------

THMLGridListRess::THMLGridListRess(TNodListRess& list, bool editable)
    : THTMLGridSiteAttached(&list, "", false, 0, 0, kRowsPerPage)
    , m_list(list)
    , m_editable(editable)
{
    // The move and delete columns exist only for an editor, so the icon is column 2 for an editor
    // and column 1 for a reader.
    if (m_editable) AddColumn(1, TGridAlign::Center, "", false, false, Key(TListColumn::Move));
    AddColumn(1, TGridAlign::Center, "", false, false, Key(TListColumn::Icon));
    AddColumn(0, TGridAlign::Left, T(52501), false, false, Key(TListColumn::Address));
    AddColumn(200, TGridAlign::Left, T(48969), false, false, Key(TListColumn::Legend));
    AddColumn(200, TGridAlign::Left, T(48841), false, false, Key(TListColumn::Status));
    AddColumn(15, TGridAlign::Center, T(TRessGridText::W), false, false, Key(TListColumn::Saved));
    AddColumn(15, TGridAlign::Center, T(TRessGridText::R), false, false, Key(TListColumn::Published));
    if (m_editable) AddColumn(1, TGridAlign::Center, "", false, false, Key(TListColumn::Kill));
    SetFilterOn(false);
}

void THMLGridListRess::LoadRows()
{
    // The row handle is the bare TNod pointer. RenderRow casts it back from void to exactly that
    // type, so both places must keep the same type.
    for (TNod* member : m_list.Members()) AddRow(member);
}

void THMLGridListRess::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* node = static_cast<TNod*>(row);
    auto* ress = node != nullptr ? node->As<TNodRess>() : nullptr;
    // Members that are no resources stay in the list but show no row.
    if (html == nullptr || ress == nullptr || !SiteMatches(ress->GetRootPath())) return;
    // The row is opened only after the checks above, so a skipped member leaves no unclosed row
    // behind.
    RowBegin("WListRow");
    // Columns are numbered from 1, hence the inclusive upper bound.
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TListColumn>(column.key)) {
        case TListColumn::Move:
            html->Tag("<td nowrap>");
            RessWriteCommandButton(*html, TListRessOp::Up, ress->GetRootPath(), TStoreItem::MoveUp,
                T(TRessGridText::MoveUp), "WListButton");
            RessWriteCommandButton(*html, TListRessOp::Down, ress->GetRootPath(), TStoreItem::MoveDown,
                T(TRessGridText::MoveDown), "WListButton");
            html->Tag("</td>");
            break;
        case TListColumn::Icon: {
            std::int32_t icon = ress->GetIcon();
            // Falls back to the default icon when the resource has none or when the store gives an
            // empty head for its number.
            if (icon == 0 || HTMLStoreItemHead(icon).empty()) icon = TStoreItem::IconDefault;
            html->Tag("<td>");
            html->WriteLibImageAlt(icon, ress->GetCaption());
            html->Tag("</td>");
            break;
        }
        case TListColumn::Address:
            html->WriteTextCell(ress->GetRootPath());
            break;
        case TListColumn::Legend:
            html->WriteTextCell(ress->GetCaption());
            break;
        case TListColumn::Status:
            html->WriteTextCell(ress->GetDisplayValue());
            break;
        case TListColumn::Saved:
        case TListColumn::Published: {
            // Both columns share this cell and differ only in the attribute tested: Saved looks at
            // the writable bit, Published at the readable one. The check image appears when the
            // bit is set, otherwise the cell stays empty.
            const std::uint8_t bit
                = static_cast<TListColumn>(column.key) == TListColumn::Saved ? kAttrWritable : kAttrReadable;
            html->Tag("<td align=\"center\">");
            if (ress->HasAttrib(bit)) html->WriteLibImage(kImageCheck);
            html->Tag("</td>");
            break;
        }
        case TListColumn::Kill:
            html->Tag("<td bgcolor=\"#C0C0C0\">");
            RessWriteCommandButton(
                *html, TListRessOp::Kill, ress->GetRootPath(), TStoreItem::ButtonDelete, T(40065), "WListButton");
            html->Tag("</td>");
            break;
        }
    }
    html->Tag("</tr>");
}

void RegisterRessListClasses(TNodClassRegistry& registry) { registry.Register(TNodListRess::StaticClass()); }
