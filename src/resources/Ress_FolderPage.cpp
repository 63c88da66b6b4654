// The resource grids, the folder pages, the status list and its export, the resource folder's menu and
// statistics (see Ress_FolderPage.h).

#include "resources/Ress_FolderPage.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/Hard.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"
#include "platform/os/Memory.h"
#include "resources/Ress.h"
#include "resources/RessGridText.h"
#include "resources/RessToolStatus.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Model.h"
#include "resources/Ress_Page.h"
#include "tree/NodText.h"
#include "tree/Nod_AttribZone.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t kFolderIcon = 1588600;
constexpr std::int32_t kTextSite = 2481100; // "Site"
constexpr std::int32_t kImagePopup = 1616006;
constexpr std::int32_t kImageCatalogFamily = 1588600;
constexpr std::int32_t kImageExport = 2107986;
constexpr std::int32_t kFolderClassCode = 651;
// Bound given to the reads of posted and query fields in this file: class codes, model values,
// tree values and the path of the resource to acknowledge.
constexpr std::size_t kFieldMax = 255;
// The control names of the menu's posts: "C_0000000N", N the sub-code.
constexpr int kMenuCreate = 1;
constexpr int kMenuModel = 2;
constexpr int kMenuSelect = 3;
constexpr int kMenuModelDelete = 4;
// These three names tie the trees the menu writes to the fields RessWriteFolderMenu reads back
// from the post: a name changed on one side alone would make the chosen entry arrive empty.
constexpr std::string_view kCatalogField = "WRessCatalog";
constexpr std::string_view kTreeField = "WRessTree";
constexpr std::string_view kModelField = "WRessModel";
constexpr int kSiblingUp = 1;
constexpr int kSiblingDown = 2;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Whether the request may change the node's children: level 3 and the write levels of both.
bool MayChange(const THTMLPage& html, const TNod& parent, const TNod& item)
{
    // A GET never passes, so following or reloading a link changes nothing. A creation has no item
    // yet and gives the node twice, which leaves level 3 and the node's own write level as the
    // test.
    return html.IsPostRequest() && html.UserLevel() >= 3 && html.UserLevel() >= parent.WriteLevel()
        && html.UserLevel() >= item.WriteLevel();
}

// The full sets, for the users who see and command everything (level 3 and more).
TAttribSet AllGroups()
{
    TAttribSet set;
    set.fill(0xFFFFFFFFu);
    return set;
}

TAttribSet UserSetOrAll(const THTMLPage& html, std::int32_t setId)
{
    // Below level 3 the set is read from the user's own property setId, so the same call serves
    // the view groups and the command groups.
    return html.UserLevel() >= 3 ? AllGroups() : RessUserSet(html.UserNod(), setId);
}

// A field of the text export: control characters are blanks (a TAB, CR or LF would shift the fields), and
// a text with a double quote is quoted with its quotes doubled, as readers of such exports expect.
void ExportField(std::string& out, std::string_view text)
{
    std::string clean(text);
    // The cast matters: where char is signed, a byte from 0x80 up, as in UTF-8 accented letters,
    // would be negative, pass for less than 0x20 and be blanked.
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    // Without a quote the text goes out bare. With one, the five characters 5" in (5, quote,
    // blank, i, n) become 5, two quotes, blank, i, n, with one more quote at each end.
    if (clean.find('"') == std::string::npos) {
        out += clean;
        return;
    }
    out += '"';
    for (const char c : clean) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Looks at the direct children and stops at the first resource or resource folder found. The flat
// list uses it to decide whether a row's icon leads to a list of its own.
bool HasResourceChildren(const TNod& node)
{
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->As<TNodRess>() != nullptr || child->As<TNodRessFolder>() != nullptr) return true;
    return false;
}

// Walks the whole subtree, going through children of any class, and counts resources but not the
// folders that hold them: a folder with one resource that itself holds another gives 2. A doomed
// child is skipped together with everything under it.
std::int32_t CountResources(const TNod& node)
{
    std::int32_t n = 0;
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->IsDoomed()) continue;
        if (child->As<TNodRess>() != nullptr) ++n;
        n += CountResources(*child);
    }
    return n;
}

std::string ZoneCaption(TNodRess& ress)
{
    TNodAttribZone* zone = ress.GetZone();
    return zone != nullptr ? zone->GetCaption() : std::string();
}

} // namespace

// ---- the grid ------------------------------------------------------------------------------------------

THTMLGridRessource::THTMLGridRessource(TNod* node, const TRessGridSettings& settings)
    : THTMLGridSiteAttached(node, settings.siteFilter, false, 0, kKeyLegend, settings.rowsPerPage)
    , m_settings(settings)
{ }

// The row is added without passing through Lists, so no filter or view group applies to it.
// m_single then makes LoadRows add nothing and sends Prepare down the plain path, away from the
// folder's kept rows.
void THTMLGridRessource::AddResource(TNodRess& ress)
{
    m_single = true;
    AddRow(&ress);
}

void THTMLGridRessource::AddColumns()
{
    // The columns are made once per grid. RenderHeader calls this at each rendering, and a second
    // set would double every cell, since RenderRow walks the columns by count.
    if (ColumnCount() != 0) return;
    AddColumn(30, TGridAlign::Center, "", false, false, kKeyStatus);
    AddColumn(30, TGridAlign::Center, "", true, false, kKeyIcon);
    if (m_settings.siteColumn) AddColumn(0, TGridAlign::Left, HTMLIntlText(kTextSite), true, false, kKeySite);
    if (ShowsRessNumber()) AddColumn(30, TGridAlign::Left, "Ress", true, false, kKeyRessNum);
    AddColumn(0, TGridAlign::Left, T(TRessPageText::Legend), true, false, kKeyLegend);
    AddColumn(0, TGridAlign::Left, T(TRessPageText::TabStatus), false, false, kKeyValue);
    if (m_settings.updateColumn)
        AddColumn(120, TGridAlign::Left, T(TRessGridText::Refresh), false, false, kKeyUpdating);
    if (m_settings.zone != nullptr) AddColumn(-50, TGridAlign::Left, T(TRessPageText::Area), true, false, kKeyZone);
    if (m_settings.popupColumn) AddColumn(30, TGridAlign::Center, "", false, false, kKeyPopup);
}

// The folder is tested for nil before its QorNet switch is read, and a grid in an actor leaves the
// number out whatever the switch says.
bool THTMLGridRessource::ShowsRessNumber() const
{
    const TNodFolderRessource* folder = ResourceFolder();
    return !m_settings.inActor && folder != nullptr && RessQorNetOn(*folder);
}

void THTMLGridRessource::RenderHeader()
{
    AddColumns();
    THTMLGrid::RenderHeader();
}

// The one choice of rows for LoadRows, in both its modes. Prepare keeps rows between pages on the
// strength of what this reads, so a new condition here needs either a field in the key or a place
// among the cases Prepare refuses to keep.
bool THTMLGridRessource::Lists(TNod& node)
{
    if (node.IsDoomed()) return false;
    auto* ress = node.As<TNodRess>();
    // A folder is accepted here, before the filters, so in a flat list it stays visible whatever
    // the site, zone, state or view groups asked for.
    if (ress == nullptr) return m_settings.flat && node.As<TNodRessFolder>() != nullptr;
    if (!SiteFilter().empty()) {
        // The site of a resource: the nearest import/export site at or above it, else the station (":").
        const TNod* site = JrnlEventSiteNode(&node);
        if (!SiteMatches(site != nullptr && site != node.Root() ? site->GetRootPath() : std::string(":"))) return false;
    }
    if (m_settings.zone != nullptr) {
        TNodAttribZone* zone = ress->GetZone();
        // A zone takes in the zones nested in it: with a building as the filter, a resource
        // attached to one of its rooms is listed, and a resource without a zone is not.
        if (zone == nullptr || (zone != m_settings.zone && !zone->IsInside(m_settings.zone))) return false;
    }
    // Disabled resources appear under state filter 3 alone, which in turn refuses the enabled ones
    // in the switch below. With filter 0, 1 or 2 they drop out here.
    if (!ress->Enabled() && m_settings.statusFilter != 3) return false;
    if (ress->Fault() && !m_settings.showFaulty) return false;
    switch (m_settings.statusFilter) {
    case 1:
        if (!ress->Witness()) return false;
        break;
    case 2:
        // Filter 2 is filter 1 narrowed to the resources not yet acknowledged.
        if (!ress->Witness() || ress->WAck()) return false;
        break;
    case 3:
        if (ress->Enabled()) return false;
        break;
    default:
        break;
    }
    // Last comes the viewer's right: the resource must share at least one group with the view set.
    // Callers serving level 3 and above pass a set with every bit on.
    return AttribSetIntersects(ress->GetAttribSet(), m_settings.viewSet);
}

void TRessKeptRows::AddPageTo(THTMLGrid& grid) const
{
    // The order counts: the rows per page must be settled and the total given before the page
    // number can be clamped to the last page that exists, and the cut below uses both results.
    grid.FitRowsPerPage();
    const auto listed = static_cast<std::int32_t>(rows.size());
    grid.SetPageRows(listed, {});
    grid.ClampPage();
    // Pages count from 0. With 25 rows a page, page 2 and 60 rows kept, first is 50 and end is
    // min(75, 60) = 60, so rows 50 to 59 are added. The product is made in 64 bits so that large
    // values cannot overflow.
    const std::int64_t first = static_cast<std::int64_t>(grid.RowsPerPage()) * grid.Page();
    const std::int64_t end = std::min<std::int64_t>(first + grid.RowsPerPage(), listed);
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i < end; ++i)
        grid.AddRow(rows[static_cast<std::size_t>(i)]);
}

// Fills the grid for rendering by one of two ways: the base class's own preparation, or one page
// cut from the list kept on the resource folder, remade first when its key no longer matches. The
// second way is taken only when everything that chooses or orders the rows can be held in the key.
void THTMLGridRessource::Prepare()
{
    (void)Page(); // the session's state: sort, page
    TNodFolderRessource* folder = ResourceFolder();
    TNod* node = Nod();
    const TNodRoot* root = node != nullptr ? node->Root() : nullptr;
    // Lists reads, besides the key, the resources' enabled state (which moves the folder's listing generation);
    // a state filter or hidden faults read states that move with every cycle, a zone the resources' zone links,
    // a site filter the sites.
    if (m_single || folder == nullptr || root == nullptr || !PagerOn() || RowActionMode() || HasDropRow()
        || FilterApplies() || m_settings.statusFilter != 0 || !m_settings.showFaulty || m_settings.zone != nullptr
        || !SiteFilter().empty()) {
        // Here the list is built afresh and the kept rows are left untouched, so the next ordinary
        // page can still use them.
        THTMLGrid::Prepare();
        return;
    }
    // Each field is something whose change would alter the rows or their order. The view set
    // stands for the viewer: two users with equal sets, looking at the same node with the same
    // sort, share the kept list.
    TRessRowsKey key;
    key.list = 2;
    key.scope = node;
    key.childrenOnly = m_settings.flat;
    key.viewSet = m_settings.viewSet;
    // A sort key that matches no column counts as unsorted. The sign carries the direction, so
    // column key 4 is stored as 4 ascending and -4 descending, and 0 means no sort.
    const bool sorted = FindSortColumn(SortKey()) != 0;
    key.sort = !sorted ? 0
        : Descending() ? -static_cast<std::int32_t>(SortKey())
                       : static_cast<std::int32_t>(SortKey());
    key.pathGeneration = root->PathGeneration();
    key.listingGeneration = folder->ListingGeneration();
    // Captions are read by the sort but not by the choice of rows. Unsorted, a renamed resource
    // keeps its place and its new caption is read when the row is drawn, so the kept list need not
    // be remade.
    if (sorted) key.shownGeneration = root->ShownGeneration();
    TRessKeptRows& kept = folder->KeptGridRows();
    if (!kept.valid || !(kept.key == key)) {
        // The mark is cleared first and set again only once rows and key belong together, so an
        // exception in between cannot leave a half-made list that passes for good.
        kept.valid = false;
        THTMLGrid::Prepare();
        kept.rows.clear();
        if (TPtrList* rows = Rows()) {
            kept.rows.reserve(rows->Count());
            // The grid's list counts from 1. The pointers are copied but not owned: they may be
            // followed only while the key holds, which is why a registration or an unregistration
            // moves the listing generation in it.
            for (std::size_t i = 1; i <= rows->Count(); ++i) kept.rows.push_back(static_cast<TNod*>(rows->GetItem(i)));
        }
        kept.key = key;
        kept.valid = true;
    }
    // A list just made has left its rows in the grid. They are dropped so that a fresh list and a
    // reused one end the same way, with the rows of the current page alone.
    if (TPtrList* rows = Rows()) rows->Clear();
    kept.AddPageTo(*this);
}

void THTMLGridRessource::LoadRows()
{
    if (m_single) return;
    TNod* node = Nod();
    if (node == nullptr) return;
    // Counts the nodes visited, not the rows accepted, and is reported to the folder at the end of
    // either walk. A page served from kept rows adds nothing to it.
    std::uint64_t tested = 0;
    if (m_settings.flat) {
        // Flat mode stays on one level, and this is the mode in which Lists lets folders through.
        for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling(), ++tested)
            if (Lists(*child)) AddRow(child);
        if (TNodFolderRessource* folder = ResourceFolder()) folder->CountListedNodesTested(tested);
        return;
    }
    // The subtree in pre-order, by an explicit walk (a deep tree costs no stack).
    TNod* at = node->FirstChild();
    while (at != nullptr) {
        ++tested;
        if (at->As<TNodMajor>() != nullptr && at->As<TNodRess>() != nullptr && Lists(*at)) AddRow(at);
        // The walk goes down even when Lists refused the node, because a disabled or filtered
        // resource can still hold resources to be shown. A node that is not a TNodMajor is looked
        // at but not entered.
        if (TNod* down = at->FirstChild(); down != nullptr && at->As<TNodMajor>() != nullptr) {
            at = down;
            continue;
        }
        while (at != nullptr && at != node && at->NextSibling() == nullptr) at = at->Parent();
        // The climb above stops at the first ancestor with a next sibling, or at the scope itself,
        // which ends the walk. For a scope holding A (with child A1) and B the order is A, A1, B;
        // from B the climb reaches the scope and at becomes nil. Without the test against node the
        // walk would run on into the scope's own siblings.
        at = at != nullptr && at != node ? at->NextSibling() : nullptr;
    }
    if (TNodFolderRessource* folder = ResourceFolder()) folder->CountListedNodesTested(tested);
}

// One source for the text cells and for the sort, so a column is ordered by the text it shows. A
// folder's row gives empty text for the value, zone and number, and an unknown key gives empty
// text too.
std::string THTMLGridRessource::CellText(void* row, std::uint32_t key)
{
    auto* node = static_cast<TNod*>(row);
    if (node == nullptr) return {};
    auto* ress = node->As<TNodRess>();
    switch (key) {
    case kKeySite:
        return TNodFolderRessource::GetSiteLabel(*node);
    case kKeyLegend:
        return node->GetCaption();
    case kKeyValue:
        return ress != nullptr ? ress->GetDisplayValue() : std::string();
    case kKeyZone:
        return ress != nullptr ? ZoneCaption(*ress) : std::string();
    case kKeyRessNum:
        return ress != nullptr ? ress->GetPropText(TRessProp::QNVarLabel) : std::string();
    case kKeyUpdating:
        return RessSiteExchangeText(*node);
    case kKeyIcon:
        return HTMLIntlText(node->GetCaptionId());
    default:
        return {};
    }
}

int THTMLGridRessource::CompareRows(void* first, void* second, std::uint32_t key)
{
    if (key == kKeySite || key == kKeyLegend) {
        const std::string a = CellText(first, key);
        const std::string b = CellText(second, key);
        return StrCompareText(a, b);
    }
    if (key == kKeyRessNum) {
        // A resource without number sorts after the numbered ones.
        auto number = [](void* row) -> std::int32_t {
            auto* ress = static_cast<TNod*>(row)->As<TNodRess>();
            // 10000 takes the place of a missing number, for a folder as for an unnumbered
            // resource: 7 against none compares 7 with 10000 and comes first, and two rows without
            // a number are equal.
            return ress != nullptr && ress->QNVarNumber() >= 0 ? ress->QNVarNumber() : 10000;
        };
        const std::int32_t a = number(first);
        const std::int32_t b = number(second);
        // The result is 0 for equal, 1 when the first row comes after the second and 2 when it
        // comes before, not the usual negative, zero and positive.
        return a == b ? 0 : a > b ? 1 : 2;
    }
    return CompareCellText(first, second, key);
}

// Draws the row in the order of the columns AddColumns made, choosing each cell by its column's
// key rather than its position, so an optional column can be missing without shifting the others.
void THTMLGridRessource::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* node = static_cast<TNod*>(row);
    if (html == nullptr || node == nullptr) return;
    auto* ress = node->As<TNodRess>();
    RowBegin("WRessRow");
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (column.key) {
        case kKeyStatus: {
            html->Tag("<td>");
            // A folder has no status, yet its empty cell must be written or the rest of the row
            // would move one column to the left.
            if (ress == nullptr) {
                html->Tag("</td>");
                break;
            }
            const std::int32_t image = ress->GetStatusImage();
            // The button is offered when the list allows it, the resource is not yet acknowledged
            // and the user's command groups meet its groups. On the status list this decides the
            // display only: RessWriteStatusList asks CanCommand again when the post arrives.
            const bool ackable = m_settings.acknowledge && !ress->WAck()
                && AttribSetIntersects(ress->GetAttribSet(), m_settings.commandSet);
            if (ackable && Options() != nullptr) {
                // In an actor: a POST of the synoptic page's form to the actor's element 3 names the resource.
                WriteItemPostButton(
                    3, ress->GetRootPath(), image, " " + HTMLIntlText(ress->GetStatusCaption()), "WRessAck");
            } else if (ackable && Nod() != nullptr) {
                // A POST of the page's form names the resource: a followed link acknowledges nothing.
                std::string query = UrlParam("ItemAck", ress->GetRootPath());
                // The zone travels with the post so that the list written in answer is still
                // limited to the zone the user was looking at.
                if (m_settings.zone != nullptr) query += UrlParam("ZONE", m_settings.zone->GetRootPath());
                html->Tag("<button type=\"submit\" class=\"WRessAck\"");
                html->Attr("formaction", html->NodPageUrl(Nod(), TRessPage::StatusList, query));
                html->Tag(">");
                if (image != 0) html->WriteLibImage(image);
                html->Text(" " + HTMLIntlText(ress->GetStatusCaption())).Tag("</button>");
            } else if (image != 0) {
                html->WriteLibImage(image);
                html->Text(" " + HTMLIntlText(ress->GetStatusCaption()));
            }
            html->Tag("</td>");
            break;
        }
        case kKeyIcon:
            html->Tag("<td>");
            // In a flat list the icon of a node that holds resources opens that node's own status
            // list, so the user goes down the tree one level per page.
            if (m_settings.flat && HasResourceChildren(*node))
                html->WriteNodLink(
                    node, TRessPage::StatusList, TRessPageText::SeeChildren, node->GetIcon(), "", "", "");
            else
                html->WriteLibImage(node->GetIcon());
            html->Tag("</td>");
            break;
        case kKeyValue:
            html->Tag("<td>");
            if (ress != nullptr) ress->WriteSpriteOrValue(*html);
            html->Tag("</td>");
            break;
        case kKeyPopup:
            html->Tag("<td>");
            // The resource's information page, in a window of the resource's popup size.
            if (TNod* info = ress != nullptr ? ress->ChildById(TRessProp::Info) : nullptr) {
                int width = 0;
                int height = 0;
                ress->GetPopupSize(width, height);
                // The height is passed before the width, the reverse of the order in which
                // GetPopupSize fills them.
                html->WriteNodWindowLink(info, TRessPage::Status, TResizable::Yes, TScrollbars::Yes, height, width,
                    TRessPageText::Information, kImagePopup, "", "WRessPopup", "");
            }
            html->Tag("</td>");
            break;
        default:
            html->WriteTextCell(CellText(node, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}

// Builds the export as one line per row with TAB between fields. The heading and the rows test the
// same two settings, for site and zone, and must go on doing so or the fields would no longer
// stand under their titles.
void THTMLGridRessource::WriteText(std::string& out)
{
    THTMLGrid::Prepare(); // every row, not a page's
    const std::string tab = "\t";
    if (m_settings.siteColumn) out += HTMLIntlText(kTextSite) + tab;
    out += T(TRessPageText::Legend) + tab + T(TRessPageText::TabStatus) + tab + T(TRessPageText::Information);
    if (m_settings.zone != nullptr) out += tab + T(TRessPageText::Zones);
    out += "\r\n";
    for (std::size_t i = 1; i <= RowCount(); ++i) {
        auto* node = static_cast<TNod*>(RowAt(i));
        auto* ress = node != nullptr ? node->As<TNodRess>() : nullptr;
        if (node == nullptr) continue;
        if (m_settings.siteColumn) {
            ExportField(out, TNodFolderRessource::GetSiteLabel(*node));
            out += tab;
        }
        ExportField(out, ress != nullptr ? ress->Title() : node->GetCaption());
        out += tab;
        ExportField(out, ress != nullptr ? ress->GetDisplayValue() : std::string());
        out += tab;
        // One word at most gives the state, by priority: a resource both faulty and disabled is
        // exported as a fault, and a disabled one never as an alarm. A folder, or a resource in
        // none of these states, leaves the field empty, but the TAB before it is already written.
        if (ress != nullptr) {
            if (ress->Fault())
                out += T(TRessPageText::Fault);
            else if (!ress->Enabled())
                out += T(TRessPageText::OutOfOrder);
            else if (ress->Witness())
                out += T(TRessPageText::Alarm);
        }
        if (m_settings.zone != nullptr) {
            out += tab;
            if (ress != nullptr) ExportField(out, ZoneCaption(*ress));
        }
        out += "\r\n";
    }
}

// ---- the tree ------------------------------------------------------------------------------------------

void THTMLTreeRess::AddResources(THTMLTree& tree, THTMLTreeItem* parent, TNod& folder, const TNod* selected)
{
    for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->IsDoomed()) continue;
        auto* ress = child->As<TNodRess>();
        const bool isFolder = child->As<TNodRessFolder>() != nullptr;
        // A child that is neither a resource nor a resource folder is left out with its whole
        // subtree, unlike in CountResources, which looks below such nodes.
        if (ress == nullptr && !isFolder) continue;
        const std::uint8_t style = ress != nullptr && !ress->Active() ? THTMLTreeStyle::Grey : 0;
        THTMLTreeItem* item = tree.AddItem(parent, child->GetCaption(), child->GetRootPath(), WebNodUrl(child, 0),
            THTMLTree::ItemIcon(child), style, child == selected, selected != nullptr && selected->IsInside(child));
        // When no item could be added this level ends, rather than go on with a nil parent, which
        // would hang the children at the top of the tree.
        if (item == nullptr) return;
        AddResources(tree, item, *child, selected);
    }
}

void THTMLTreeRess::AddNodesOfClass(
    THTMLTree& tree, THTMLTreeItem* parent, TNod* node, const TNodClass& cls, const TNod* selected)
{
    if (node == nullptr) node = ResourceFolder();
    if (node == nullptr) return;
    for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->IsDoomed()) continue;
        if (child->IsOfClass(cls))
            (void)tree.AddItem(parent, child->GetCaption(), child->GetRootPath(), "", THTMLTree::ItemIcon(child), 0,
                child == selected, false);
        // The recursion passes the same parent item, not the one just added, so matches from any
        // depth form a flat list under it. It also enters children that do not match, since a
        // match may lie deeper.
        AddNodesOfClass(tree, parent, child, cls, selected);
    }
}

// ---- folder actions ------------------------------------------------------------------------------------

namespace {

// A resource made under the node from the model named by "M:" and its name; nil when none was made.
TNod* InstantiateModel(std::string_view value, TNod& node)
{
    TNodFolderRessModel* models = ResourceModelFolder();
    const std::size_t colon = value.find(':');
    // The missing colon is tested before front(), so an empty value returns here and its first
    // character is never read.
    if (models == nullptr || colon == std::string_view::npos || value.front() != 'M') return nullptr;
    // For M:Pump the colon is at 1 and the name looked up is Pump. Cutting at the first colon
    // leaves any later one in the name.
    TNod* child = models->ChildByName(value.substr(colon + 1));
    auto* model = child != nullptr ? child->As<TNodRessModel>() : nullptr;
    return model != nullptr ? RessModelInstantiate(models, model, &node) : nullptr;
}

// The models of the model folder, each valued "M:" + its name, and the button that adds a resource made from
// the chosen one.
void WriteModelsBox(THTMLPage& html, TNodFolderRessource& folder)
{
    TNodFolderRessModel* models = ResourceModelFolder();
    html.Tag("<div><b>").Text(T(TRessPageText::Models)).Tag("</b></div>");
    // Without a model folder the heading stands alone, as the controls below all need its address
    // or its children.
    if (models == nullptr) return;
    auto& tree = html.MakeControl<THTMLTree>(&folder, "", false, false, kModelField);
    for (TNod* child = models->FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* model = child->As<TNodRessModel>())
            (void)tree.AddItem(
                nullptr, model->GetCaption(), "M:" + model->GetName(), "", TNodRessModel::kIcon, 0, false, false);
    tree.Render();
    html.FreeControl(tree);
    html.Tag("<input type=\"submit\" id=\"WRessAddModel\"");
    // HTMLCtrlName takes the pair that RessWriteFolderMenu reads back as CommandA and CommandB: 0,
    // then the sub-code its switch chooses by.
    html.Attr("name", HTMLCtrlName(0, kMenuModel));
    html.Attr("value", T(TRessPageText::Add));
    html.Tag(">");
    // The chosen model is removed from a post (a template only: no resource made from it changes) and renamed in
    // its legend form; every model is exported to a file and models are imported from one. The list's own frame
    // is too narrow for the forms: they open in a small window of their own.
    html.Tag("<input type=\"submit\" id=\"WRessModelCancel\"");
    html.Attr("name", HTMLCtrlName(0, kMenuModelDelete));
    html.Attr("value", T(TRessPageText::Cancel));
    html.Tag(">");
    // The tail of a window.open call, from the comma after the address to the closing bracket. The
    // rename and import buttons both end their script with it, so they share one small window
    // named WModel.
    const std::string size = ",'WModel','width=550,height=90,resizable=yes');";
    html.Tag("<input type=\"button\" id=\"WRessModelRename\"");
    html.Attr("value", T(TRessPageText::Rename));
    // The script reads the tree's field when the button is pressed and does nothing unless a model
    // is chosen. For M:Pump it drops the first two characters and opens the model folder's address
    // followed by /Pump, encoded so that a name with blanks or slashes stays one path element.
    html.Attr("onclick",
        "var v=document.getElementsByName('" + std::string(kModelField) + "')[0].value;if(v.substr(0,2)==='M:'){"
            + "window.open('" + JSStrEscape(WebNodUrl(models, 0)) + "/'+encodeURIComponent(v.substr(2))" + size + "}");
    html.Tag(">");
    html.Tag("<a id=\"WRessModelExport\"");
    html.Attr("href", WebNodUrl(models, TModelPage::ExportAll));
    html.Tag(">").Text(T(TRessPageText::Export)).Tag("</a> ");
    html.Tag("<input type=\"button\" id=\"WRessModelImport\"");
    html.Attr("value", T(TRessPageText::Import));
    html.Attr("onclick", "window.open('" + JSStrEscape(WebNodUrl(models, TModelPage::Upload)) + "'" + size);
    html.Tag(">");
}

} // namespace

// Carries out the action a page number stands for and returns the page to show. Any action number
// gives Children, even when the action was refused; other numbers come back unchanged. The caller
// must display the returned number, or the page's form would be posted to the action again.
std::int32_t RessDoFolderActions(THTMLPage& html, TNod& node, std::int32_t subPage)
{
    // The range test relies on the action numbers from MoveUp to Delete being consecutive. A
    // number added between them would be taken as an action on an item and end in the default
    // case.
    if (subPage >= TRessPage::MoveUp && subPage <= TRessPage::Delete) {
        TNod* item = html.ItemNod();
        html.RemoveQueryParam("ITEM");
        // A step count of 0 or less moves by 1 and one of 5000 by 1000, so a request cannot ask
        // for an endless move.
        const std::int32_t steps = std::clamp<std::int32_t>(html.TakeQueryParamInt("UpDown"), 1, 1000);
        // The item is named by the request, so it is accepted only as a direct child of this node.
        // Built-in children can be neither moved, copied nor deleted from here.
        if (item != nullptr && item->Parent() == &node && !item->IsDoomed() && !item->IsBuiltIn()
            && MayChange(html, node, *item)) {
            switch (subPage) {
            case TRessPage::MoveUp:
            case TRessPage::MoveDown:
                (void)item->MoveInSiblingsBy(subPage == TRessPage::MoveUp ? kSiblingUp : kSiblingDown, steps);
                break;
            case TRessPage::Duplicate:
                if (TNodFolderRessource* folder = ResourceFolder()) {
                    // The free name is asked for before the copy is made, and an empty answer
                    // means that nothing is copied.
                    const std::string name = folder->NextFreeName();
                    TNod* copy = name.empty() ? nullptr : item->Duplicate(name);
                    // A resource's copy takes its title with "+" itself; any other node its value text.
                    if (copy != nullptr && copy->As<TNodRess>() == nullptr) {
                        (void)copy->SetValueText(NodText::Cut(item->GetValueText() + "+", kNodCaptionMax));
                        (void)copy->MoveAfter(item);
                    }
                }
                break;
            case TRessPage::Delete:
                (void)item->FreeLater();
                break;
            default:
                break;
            }
        }
        return TRessPage::Children;
    }
    if (subPage == TRessPage::Create) {
        std::string value;
        (void)html.FindQueryParam("VUVClass", value, kFieldMax);
        html.RemoveQueryParam("VUVClass");
        // The query is read first and the posted field fills in when it is empty. Both bear the
        // same name, so a drop and a form reach the same code.
        if (value.empty()) {
            std::string posted;
            if (html.IsPostRequest() && html.FindPostedField("VUVClass", posted, kFieldMax)) value = posted;
        }
        TNodFolderRessource* folder = ResourceFolder();
        if (!value.empty() && folder != nullptr && MayChange(html, node, node)) {
            // The first character tells the three kinds apart: a colon begins the path of an
            // existing node to move here, M a model, and anything else is read as a class code,
            // such as 651 for a folder.
            if (value.front() == ':') {
                // The move takes source and target in one text: :x dropped on the node at :y is
                // sent as :x^:y. The user's level goes with it for the move's own check.
                if (TNod* root = node.Root())
                    (void)TreeDropMoveChecked(*root, value + "^" + node.GetRootPath(), html.UserLevel());
            } else if (value.front() == 'M') {
                // "M:" and a model's name: a resource made from the model under this node.
                (void)InstantiateModel(value, node);
            } else {
                (void)folder->CreateByCode(StrToIntS(value), &node);
            }
        }
        return TRessPage::Children;
    }
    return subPage;
}

// ---- the status list -----------------------------------------------------------------------------------

void RessWriteStatusList(THTMLPage& html, TNod& node)
{
    // The acknowledgement comes before the grid is made, so the rows written below already show
    // its effect.
    std::string named;
    if (html.FindQueryParam("ItemAck", named, kFieldMax)) {
        // Removed whether or not it is obeyed, so that addresses built later from this query do
        // not carry the acknowledgement along.
        html.RemoveQueryParam("ItemAck");
        // Without a post the target stays nil and nothing is acknowledged. The path comes from the
        // browser, so the resource found must also be this node or lie under it.
        TNod* target = html.IsPostRequest() && node.Root() != nullptr ? node.Root()->FindPath(named) : nullptr;
        auto* ress = target != nullptr ? target->As<TNodRess>() : nullptr;
        // The command right is the resource's own: the user's command groups must meet its groups.
        if (ress != nullptr && (ress == &node || ress->IsInside(&node)) && ress->CanCommand(html.Request()))
            ress->Acknowledge();
    }
    TRessGridSettings settings;
    settings.flat = true;
    settings.popupColumn = true;
    settings.showFaulty = true;
    settings.acknowledge = true;
    settings.viewSet = UserSetOrAll(html, TUserProp::GroupView);
    // Below level 2 the command set is empty, so the rows show their status without an acknowledge
    // button.
    settings.commandSet = html.UserLevel() >= 2 ? UserSetOrAll(html, TUserProp::GroupCmd) : TAttribSet {};
    if (TNod* zone = html.QueryParamNod("ZONE"); zone != nullptr && zone->As<TNodAttribZone>() != nullptr)
        settings.zone = zone;
    // Made before the form is read because the export action needs the grid with these same
    // settings.
    auto& grid = html.MakeControl<THTMLGridRessource>(&node, settings);
    if (html.BeginFormRead()) {
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, kFieldMax, code)) {
            switch (code) {
            case TRessFolderPage::kBack: {
                TNod* up = node.Parent();
                bool inResource = false;
                // Looks for a resource anywhere above the node. If there is one, the parent's own
                // status list is the page to go back to; otherwise the way back is the resource
                // folder's status page.
                for (TNod* at = up; at != nullptr && !inResource; at = at->Parent())
                    inResource = at->As<TNodRess>() != nullptr;
                if (inResource)
                    html.WriteRedirectPage(up, TRessPage::StatusList, {});
                else
                    html.WriteRedirectPage(ResourceFolder(), TRessFolderPage::Status, {});
                return;
            }
            case TRessFolderPage::kExport: {
                std::string text;
                // The text is collected first, then the page is emptied and turned into an
                // attachment. The return keeps the HTML below out of the downloaded file.
                grid.WriteText(text);
                html.Clear();
                html.SetAttachment(2, "ETAT", false, "Txt");
                html.AppendRequestBytes(text); // plain text, not markup
                return;
            }
            case TRessFolderPage::kRefresh:
                (void)html.SetSessionVarByte("StatRefresh", !html.GetSessionVarByte("StatRefresh", false));
                break;
            default:
                break;
            }
        }
    }
    html.Clear();
    html.ToolbarAddPost(kImageExport, T(TRessPageText::Export), TRessFolderPage::kExport);
    html.ToolbarAddAutoRefresh("StatRefresh", 30, TRessFolderPage::kRefresh);
    html.FormBeginHeader(T(TRessPageText::StatusOf) + " \"" + node.GetCaption() + "\"", node.GetIcon(),
        HeaderButtons({ THTMLButton::Refresh }), TRessPage::StatusList, &node);
    grid.SetFilterOn(false);
    grid.Prepare();
    grid.Render();
}

// ---- the folder page -----------------------------------------------------------------------------------

void RessWriteFolderPage(THTMLPage& html, TNod& folder)
{
    // Actions run before anything is drawn, so the children listed are those left after the move,
    // copy, deletion or creation. The mode is then set to the page returned, and the header's form
    // posts to that page.
    std::int32_t subPage = RessDoFolderActions(html, folder, html.PageMode());
    html.SetPageMode(subPage);
    auto& grid = html.MakeControl<THMLGridRessChild>(folder);
    (void)grid.ApplyPost();
    (void)html.ProcessPostedForm();
    html.Clear();
    std::string title = T(TRessText::FolderCaption);
    if (const std::string caption = folder.GetCaption(); !caption.empty()) title += " \"" + caption + "\"";
    html.FormBeginHeader(
        title, kFolderIcon, HeaderButtons({ THTMLButton::Validate, THTMLButton::Refresh }), subPage, &folder);
    // Only a user folder has a name to edit here; the root resource folder goes straight to its
    // children.
    if (folder.As<TNodRessFolder>() != nullptr) {
        html.FormTableBegin(300, 23);
        html.WriteNodValueRowIntl(TRessPageText::FolderName, 60, &folder, html.EditMode(), false);
        html.WriteTextRow(T(TRessPageText::RessNumber), std::to_string(CountResources(folder)));
        html.TableEnd();
    }
    // The block around the grid takes drops: an entry dropped on it is submitted to the Create
    // page as VUVClass, the field RessDoFolderActions reads.
    html.Tag("<div id=\"WRessChildren\"");
    HTMLDropSubmitAttr(html, &folder, TRessPage::Create, html.Query(), "VUVClass");
    html.Tag(">");
    grid.Render();
    html.Tag("</div>");
}

void RessWriteOneRowGrid(THTMLPage& html, TNodRess& ress)
{
    TRessGridSettings settings;
    settings.viewSet = AllGroups();
    auto& grid = html.MakeControl<THTMLGridRessource>(&ress, settings);
    // Added by hand, the row is not tested against the view set, so the resource shows whatever
    // its groups; with one row there is nothing to filter or page.
    grid.AddResource(ress);
    grid.SetFilterOn(false);
    grid.SetPagerOn(false);
    grid.Render();
}

// ---- the menu ------------------------------------------------------------------------------------------

void RessWriteMenuEntry(THTMLPage& html, TNod& node)
{
    if (TNodFolderRessource* folder = ResourceFolder()) {
        // RessWriteFolderMenu finds its selection through ItemNod, so the node is handed over as
        // the ITEM parameter and not as an argument.
        html.SetQueryParamNod("ITEM", &node);
        (void)RessWriteFolderMenu(html, *folder, true);
    }
}

// Handles the panel's posts, then writes the tree of resources and, from level 3, the catalogue
// and the models. The answer is empty when nothing is selected and # when a resource is, which
// tells the caller to leave the main frame where it is.
std::string RessWriteFolderMenu(THTMLPage& html, TNodFolderRessource& folder, bool ownPage)
{
    std::string answer;
    TNod* selected = html.ItemNod();
    if (selected != nullptr && !selected->IsInside(&folder)) selected = nullptr;
    // A resource's page that shows the tree beside itself names itself as the item: the main frame stays where it
    // is. Only a resource the panel's post made or picked is opened there.
    if (selected != nullptr) answer = "#";
    // Kept apart from selected, because an item named by the address is merely highlighted while
    // one made or picked by this post is also opened in the main frame.
    bool opened = false;
    if (html.BeginFormRead()) {
        std::string value;
        int code = 0;
        std::string catalog;
        std::string treeValue;
        bool modelMade = false; // once per request
        (void)html.FindPostedField(kCatalogField, catalog, kFieldMax);
        // Every field is read before the actions: a field's search starts the posted form again.
        (void)html.FindPostedField(kTreeField, treeValue, kFieldMax);
        std::string model;
        (void)html.FindPostedField(kModelField, model, kFieldMax);
        (void)html.BeginFormRead();
        while (html.NextPostedAction(value, kFieldMax, code)) {
            // Lets through only this menu's own buttons, the command buttons whose first number is
            // 0; the second number is the sub-code for the switch.
            if (code != ButtonCodeOf(THTMLButton::Command) || html.CommandA() != 0) continue;
            switch (html.CommandB()) {
            case kMenuCreate:
                // The levels are tested again although the panel is written from level 3 only,
                // since a post can be sent without the panel.
                if (html.IsPostRequest() && html.UserLevel() >= 3 && html.UserLevel() >= folder.WriteLevel())
                    if (TNod* made = folder.CreateByCode(StrToIntS(catalog), &folder)) {
                        selected = made;
                        answer = "#";
                        opened = true;
                    }
                break;
            case kMenuModel:
                if (!modelMade && html.IsPostRequest() && html.UserLevel() >= 3
                    && html.UserLevel() >= folder.WriteLevel())
                    if (TNod* made = InstantiateModel(model, folder)) {
                        modelMade = true;
                        selected = made;
                        answer = "#";
                        opened = true;
                    }
                break;
            case kMenuModelDelete: {
                TNodFolderRessModel* models = ResourceModelFolder();
                // Deleting needs the write right on the model folder and on the model itself. The
                // prefix test also makes the cut of two characters below valid on an empty or
                // short value.
                if (html.IsPostRequest() && models != nullptr && html.MayWrite(*models) && model.starts_with("M:"))
                    if (TNod* child = models->ChildByName(std::string_view(model).substr(2));
                        child != nullptr && child->As<TNodRessModel>() != nullptr && html.MayWrite(*child))
                        (void)child->FreeLater();
                break;
            }
            case kMenuSelect: {
                const std::string path = StrExtractField(treeValue, 1, '^');
                TNod* node = path.empty() ? nullptr : folder.FindPath(path);
                // The path was sent by the browser, so a node found outside the resource folder is
                // ignored and the selection stays as it was.
                if (node != nullptr && node->IsInside(&folder)) {
                    selected = node;
                    answer = "#";
                    opened = true;
                }
                break;
            }
            default:
                break;
            }
        }
    }
    html.Clear();
    // A resource made (or picked) by the panel's post opens in the main frame, where its settings are.
    if (opened && selected != nullptr && !ownPage)
        html.AddOnLoadScriptLine("if(window!=top&&WAbsMainFrame().WMain)WAbsMainFrame().WMain.location=\""
            + JSStrEscape(WebNodUrl(selected, 0)) + "\";");
    if (ownPage) html.FormBeginPlain(T(TRessPageText::ResourcesList), &folder, 0, html.PageMode());
    html.SlideBoxBegin(-100, 0, 0);
    html.SlideGroupBeginIntl(TRessPageText::ResourcesList, kFolderIcon, 0, true);
    auto& tree = html.MakeControl<THTMLTreeRess>(&folder, "WMain", false, false, kTreeField);
    // The top item is the selected one when no resource is, so the tree has a current entry either
    // way.
    THTMLTreeItem* top
        = tree.AddItem(nullptr, T(TRessPageText::Resources) + " (" + std::to_string(folder.RessCount()) + ")",
            folder.GetRootPath(), WebNodUrl(&folder, 0), kFolderIcon, 0, selected == nullptr, true);
    THTMLTreeRess::AddResources(tree, top, folder, selected);
    tree.Render();
    html.SlideGroupEnd();
    if (html.UserLevel() >= 3) {
        html.SlideGroupBeginIntl(TRessPageText::AddResource, kFolderIcon, 0, false);
        auto& catalogue = html.MakeControl<THTMLTree>(&folder, "", false, false, kCatalogField);
        std::int32_t family = -1;
        THTMLTreeItem* familyItem = nullptr;
        for (const TRessCatalogEntry& entry : folder.Catalogue()) {
            // A heading is written each time the family changes, so the catalogue must keep the
            // entries of a family together: families 10, 10, 12 give two headings, but 10, 12, 10
            // would give three. The nil test covers the first entry whatever its family number.
            if (entry.family != family || familyItem == nullptr) {
                family = entry.family;
                familyItem = catalogue.AddItem(nullptr, T(entry.family), "", "", kImageCatalogFamily, 0, false, false);
            }
            (void)catalogue.AddItem(
                familyItem, T(entry.caption), std::to_string(entry.code), "", entry.icon, 0, false, false);
        }
        (void)catalogue.AddItem(
            nullptr, T(TRessText::FolderCaption), std::to_string(kFolderClassCode), "", kFolderIcon, 0, false, false);
        catalogue.Render();
        html.Tag("<input type=\"submit\" id=\"WRessAdd\"");
        html.Attr("name", HTMLCtrlName(0, kMenuCreate));
        html.Attr("value", T(TRessPageText::Add));
        html.Tag(">");
        WriteModelsBox(html, folder);
        html.SlideGroupEnd();
    }
    html.SlideBoxEnd();
    return answer;
}

// ---- statistics ----------------------------------------------------------------------------------------

TRessHistoryFigures RessCountHistories(TNodFolderRessource& folder)
{
    TRessHistoryFigures figures;
    std::vector<TNod*> folders;
    // Goes through the registered nodes instead of the tree, so a resource nested in another is
    // met once, by its own registration, and one that has stopped is not counted.
    for (TNod* node : folder.Registered()) {
        ++figures.nodesLooked;
        TNod* fnct = node != nullptr && node->As<TNodRess>() != nullptr ? node->ChildById(TRessProp::FNCT) : nullptr;
        if (fnct == nullptr || fnct->FirstChild() == nullptr) continue;
        // The blocks of the resource's FNCT folder and of the folders below it (not of resources below it:
        // those are registered themselves).
        folders.assign(1, fnct);
        // The vector serves as a stack in place of recursion, and the same one is used for each
        // resource so that its memory is reused.
        while (!folders.empty()) {
            TNod* at = folders.back();
            folders.pop_back();
            for (TNod* child = at->FirstChild(); child != nullptr; child = child->NextSibling()) {
                ++figures.nodesLooked;
                if (auto* block = child->As<TNodRessBlock>()) {
                    std::uint64_t bytes = 0;
                    // A block that reports no file size is left out of both figures, so the number
                    // shown beside the histories counts files found and not blocks.
                    if (block->HistoryFileSize(bytes)) {
                        ++figures.blocks;
                        figures.bytes += bytes;
                    }
                } else if (child->As<TNodRess>() == nullptr && child->FirstChild() != nullptr
                    && child->IsOfClass(TNodFolder::StaticClass())) {
                    folders.push_back(child);
                }
            }
        }
    }
    return figures;
}

namespace {

std::string KbAndPercent(std::uint64_t bytes, std::uint64_t of)
{
    // The percentage is rounded down and held at 100: 1999 of 3000 gives 66. A total of 0, as when
    // the size of the file system is unknown, gives 0 instead of a division by zero.
    const std::uint64_t percent = of == 0 ? 0 : std::min<std::uint64_t>(100, bytes * 100 / of);
    return IntToKbText(static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX))) + " ("
        + std::to_string(percent) + "%)";
}

} // namespace

void RessWriteStatistics(THTMLPage& html, TNodFolderRessource& folder)
{
    html.Clear();
    html.SetRefreshInterval(60);
    html.FormBeginHeader(T(TRessPageText::Statistics), kFolderIcon, HeaderButtons({ THTMLButton::Refresh }),
        TRessFolderPage::Statistics, &folder);
    html.FormTableBegin(300, 23);
    const TOsMemoryFigures memory = OsMemoryFigures();
    html.WriteSectionRowIntl(TRessPageText::Ram);
    html.WriteTextRow(T(TRessPageText::Total), KbAndPercent(memory.totalBytes, memory.totalBytes));
    html.WriteTextRow(T(TRessPageText::Free), KbAndPercent(memory.availableBytes, memory.totalBytes));
    // The traces' share of the file system that holds the program's "Trace" folder.
    const TRessHistoryFigures histories = RessCountHistories(folder);
    const THard* hard = HardPlatform();
    // Falls to 0 when the platform object is missing or the size cannot be read; the histories'
    // size is still shown then, with 0%.
    const std::uint64_t capacity
        = hard != nullptr ? OsFileSystemSize(hard->ProgramFolder()).value_or(0) : std::uint64_t { 0 };
    html.WriteSectionRowIntl(TRessPageText::Usage);
    html.WriteTextRow(T(TRessPageText::Histories) + " (" + std::to_string(histories.blocks) + ")",
        KbAndPercent(histories.bytes, capacity));
    html.TableEnd();
}

// ---- the folders' pages --------------------------------------------------------------------------------

void TNodFolderRessource::WriteHTMLPage(THTMLPage& html)
{
    if (html.PageMode() == kRessStatusPage) {
        WriteRessStatusPage(*this, html);
        return;
    }
    switch (html.PageMode()) {
    case TRessFolderPage::Statistics:
        RessWriteStatistics(html, *this);
        return;
    case TRessPage::StatusList:
        RessWriteStatusList(html, *this);
        return;
    case TRessPage::MenuEntry:
        // The resource list written as a page of its own (the resources' menu links) posts its form here.
        (void)RessWriteFolderMenu(html, *this, true);
        return;
    default:
        // The action pages (move, duplicate, delete, create) come this way too, since
        // RessWriteFolderPage is where they are carried out.
        RessWriteFolderPage(html, *this);
        return;
    }
}

std::string TNodFolderRessource::WriteHTMLMenu(THTMLPage& html)
{
    if (html.PageMode() == kRessStatusPage) {
        WriteRessStatusMenu(*this, html);
        return {};
    }
    // As a menu beside the main frame it is not its own page, so a resource made or picked there
    // is opened by script in the main frame.
    return RessWriteFolderMenu(html, *this, false);
}

void TNodRessFolder::WriteHTMLPage(THTMLPage& html)
{
    // A user folder has the status list and the folder page; the statistics and the menu belong to
    // the root folder, and any other number, actions included, goes to the folder page.
    if (html.PageMode() == TRessPage::StatusList) {
        RessWriteStatusList(html, *this);
        return;
    }
    RessWriteFolderPage(html, *this);
}
