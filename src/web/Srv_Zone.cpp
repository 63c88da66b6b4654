/*
 * Writes the zone pages (the editable list, the read-only summary and a single zone), a zone
 * selector for other forms and a paged zone grid. A page first reads what was posted and changes
 * the tree, and only then clears the buffer and writes, so that it shows the new state. Row
 * buttons name a zone by its place in folder.Zones(), while a drop names two nodes by path and is
 * checked in ZoneDropMove before anything moves. Editing needs the node's own write level, but at
 * least kEditLevel.
 */
#include "web/Srv_Zone.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "store/StoreItems.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_Set.h"

#include <algorithm>

namespace {

// A floor under the write level of the node: with a write level of 1 an editor still needs 3, with
// a write level of 5 he needs 5.
constexpr std::uint8_t kEditLevel = 3;
constexpr std::uint16_t kListRows = 15;
constexpr std::uint16_t kSummaryRows = 20;
constexpr std::int32_t kImageKill = 27062;
constexpr std::int32_t kResourceListPage = 33;
constexpr std::int32_t kTextParameters = 46537;
constexpr std::int32_t kTextLegend = 48969;
constexpr std::int32_t kTextCancel = 40065;
// The command field of a drag-and-drop text ("source path^destination path").
constexpr std::int32_t kDropCommandA = 2;
constexpr std::int32_t kDropCommandB = 1;
// Navigation codes of a zone's page.
constexpr int kShowFirst = 1;
constexpr int kShowPrevious = 2;
constexpr int kShowNext = 3;
constexpr int kShowLast = 4;
constexpr int kShowFolder = 19;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// A node's icon when the store has it, the default icon otherwise.
std::int32_t ShownIcon(std::int32_t icon)
{
    // Number 0 is sorted out before the store is asked; an icon whose store item has an empty head
    // is replaced too, so the page gets no broken image.
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

void WriteStateIcon(THTMLBuffer& html, const TNodAttribZone& zone)
{
    html.WriteLibImageAlt(ShownIcon(zone.GetIcon()), T(zone.GetCaptionId()));
}

// An editor's state icon: dragged onto another row, it moves its zone there.
void WriteDraggableStateIcon(THTMLBuffer& html, const TNodAttribZone& zone)
{
    // Opens the image tag and leaves it open: everything up to the closing ">" below is still an
    // attribute of the same image.
    html.WriteLibImageBegin(ShownIcon(zone.GetIcon()));
    html.Attr("alt", T(zone.GetCaptionId()));
    html.Attr("title", T(zone.GetCaptionId()));
    // The base library's drag start hands the value on as the dragged text.
    html.Tag(" class=\"WDD\" draggable=\"true\" style=\"cursor:move;\"");
    // This path becomes the part before the caret in the posted drop text, and ZoneDropMove looks
    // it up from the root.
    html.Attr("value", zone.GetRootPath());
    html.Tag(">");
}

// A row on which a dragged zone is dropped: the zone moves under the row's node (a zone, or the folder).
void WriteDropTargetAttrs(THTMLBuffer& html, const TNod& destination)
{
    // A browser lets something be dropped only where the dragover event was cancelled, so a row
    // needs both handlers.
    html.Tag(" ondragover=\"WDD2()\"");
    // The path stands inside a quoted script string; unescaped, a quote in it would end the
    // argument early.
    html.Attr("ondrop", "WZoneDrop('" + JSStrEscape(destination.GetRootPath()) + "');");
}

// The drop handler of the rows: posts "dragged zone^row's node" in the tree's drop field of the form.
void WriteZoneDropScript(THTMLBuffer& html)
{
    // Cancelling the event keeps the browser from handling the dropped text in its own way, such
    // as opening it.
    html.AddScriptLine("function WZoneDrop(d){var e=window.event;if(!e)return;e.preventDefault();");
    html.AddScriptLine("var v=e.dataTransfer?e.dataTransfer.getData(\"text/plain\"):\"\";");
    // When the event carries no text, the value remembered in gWDragValue is used. A zone dropped
    // on its own row posts nothing.
    html.AddScriptLine("if(!v&&typeof gWDragValue!==\"undefined\")v=gWDragValue;if(!v||v==d)return;");
    // The hidden field goes into the first form of the document, so the page's own form must be
    // that one. Dragging ":x" onto ":y" posts ":x^:y". A form sent by submit() carries no button
    // name, so this field alone tells the server what was done.
    html.AddScriptLine("var f=document.forms[0];if(!f)return;var i=document.createElement(\"input\");");
    html.AddScriptLine("i.type=\"hidden\";i.name=\"" + std::string(kTreeDropField)
        + "\";i.value=v+\"^\"+d;f.appendChild(i);f.submit();}");
}

// The zone an alias (or a holder of a link) names, nil when none.
TNodAttribZone* TargetZone(TNod* alias)
{
    if (alias == nullptr) return nullptr;
    // Accepts either an alias itself or a node that holds a link, and follows it to its final
    // target. The answer is also nil when that target is something other than a zone.
    auto* link = alias->As<TNodAlias>();
    if (link == nullptr) link = NodLinkOf(*alias);
    TNod* target = link != nullptr ? AliasFinalTarget(link) : nullptr;
    return target != nullptr ? target->As<TNodAttribZone>() : nullptr;
}

void WriteRowButton(THTMLBuffer& html, std::int32_t op, std::int32_t place, std::string_view caption,
    std::int32_t image, std::string_view question)
{
    html.Tag("<button type=\"submit\" class=\"WZoneButton\"");
    // The operation and the place travel in the button's name and come back as CommandA and
    // CommandB. The value "1" has no caret, which is how the list page tells a row button from a
    // drop; the "^" of the up button is only a caption.
    html.Attr("name", HTMLCtrlName(op, place));
    html.Attr("value", "1");
    html.Attr("title", caption);
    // When the question is declined, the handler returns false and the form is not sent.
    if (!question.empty()) html.Attr("onclick", "return confirm('" + JSStrEscape(question) + "');");
    html.Tag(" style=\"padding:0px 2px;\">");
    html.WriteLibImageAlt(image, caption);
    html.Tag("</button>");
}

void WriteSummary(THTMLBuffer& html, TNodFolderAttribZone& folder)
{
    // The resource list opened from here starts from the zone alone.
    for (const char* name :
        { "ItemSet", "QODClass", "GRSEquipment", "ItemZone", "GRSOption", "GRSFilterEtat", "GRSFilterWitness",
            "GRSFilterFault", "GRSFilterAManu", "GRSFilterAlarm", "GRSFilterActive", "GRSFilterAck" })
        (void)html.ClearSessionVar(name);
    (void)html.SetSessionVarInt("ZoneEtat", 1);
    // Each step of this chain can end in nil. Without a resource folder the rows show a plain
    // state icon instead of a link to the resource list.
    TNodAttribFolderSet* node = AttribNode(&folder);
    const TSetResourceView* view = node != nullptr ? node->ResourceView() : nullptr;
    TNod* resources = view != nullptr ? view->ResourceFolder() : nullptr;
    html.Clear();
    html.FormBeginHeader(T(TZoneText::Zones), ShownIcon(folder.GetIcon()), HeaderButtons({ THTMLButton::Refresh }),
        TZonePage::Summary, &folder);
    const std::vector<TNodAttribZone*> zones = folder.Zones();
    // The pager counts in 16 bits: without the limit, 70000 zones would wrap round to 4464 rows
    // instead of stopping at 65535.
    html.PagerSetup(static_cast<std::uint16_t>(std::min<std::size_t>(zones.size(), 0xFFFF)), kSummaryRows);
    html.ListTableBeginText(3, "30c,,30c", "," + T(kTextLegend) + ",");
    for (TNodAttribZone* zone : zones) {
        if (!html.PagerRowVisible()) continue;
        html.Tag("<tr class=\"WZoneRow\"><td>");
        // The link sets the zone and empties the set and class filters in the same request.
        if (resources != nullptr)
            html.WriteNodImageLink("", ShownIcon(zone->GetIcon()), "", "",
                UrlParam("ItemZone", zone->GetRootPath()) + "ItemSet=&QODClass=0&", kResourceListPage, resources, 0);
        else
            WriteStateIcon(html, *zone);
        html.Tag("</td>");
        html.WriteTextCell(zone->GetCaption());
        html.Tag("<td>");
        WriteStateIcon(html, *zone);
        html.Tag("</td></tr>");
    }
    html.WritePagerRow();
    html.TableEnd();
}

} // namespace

TDropStatus ZoneDropMove(THTMLBuffer& html, TNodFolderAttribZone& folder, std::string_view text, TNodAttribZone** moved)
{
    // Cleared before any test, so that on every refusal the caller finds nil and not a zone left
    // from earlier.
    if (moved != nullptr) *moved = nullptr;
    if (!html.IsPostRequest()) return TDropStatus::NotPosted;
    // The right is tested before the text is looked at: a user below the level learns nothing
    // about which paths exist.
    if (html.UserLevel() < std::max(folder.WriteLevel(), kEditLevel)) return TDropStatus::NotAllowed;
    const std::size_t caret = text.find('^');
    if (caret == std::string_view::npos) return TDropStatus::NotFound;
    // The posted paths are counted from the root of the tree, so the search starts there; a folder
    // without a root searches from itself.
    TNod* root = folder.Root() != nullptr ? static_cast<TNod*>(folder.Root()) : &folder;
    const std::string_view sourcePath = text.substr(0, caret);
    const std::string_view targetPath = text.substr(caret + 1);
    // The empty test has to come first, because front() of an empty view is undefined. Paths that
    // do not begin with ":" are refused before any search.
    if (sourcePath.empty() || targetPath.empty() || sourcePath.front() != ':' || targetPath.front() != ':')
        return TDropStatus::NotFound;
    TNod* source = root->FindPath(sourcePath);
    TNod* target = root->FindPath(targetPath);
    if (source == nullptr || target == nullptr) return TDropStatus::NotFound;
    // Zones only, and only into a zone or the folder: nothing else of the attribute node moves from here.
    auto* zone = source->As<TNodAttribZone>();
    if (zone == nullptr || (target != &folder && target->As<TNodAttribZone>() == nullptr))
        return TDropStatus::WrongKind;
    TNod* node = nullptr;
    // The tree's own move gets the whole text and the user's level and can still refuse; its
    // result is translated for the page. The moved zone is reported only when a node came back.
    const TTreeDropResult result = TreeDropMoveChecked(folder, text, html.UserLevel(), &node);
    if (moved != nullptr && node != nullptr) *moved = node->As<TNodAttribZone>();
    return DropStatusOf(result);
}

TDropStatus ZonePostedDrop(THTMLBuffer& html, TNodFolderAttribZone& folder, TNodAttribZone** moved)
{
    if (moved != nullptr) *moved = nullptr;
    // Room for two paths of the greatest length and the caret between them.
    constexpr std::size_t kDropMax = 2 * kNodPathMax + 1;
    std::string drop;
    if (!html.IsPostRequest()) {
        // A drop is the page's form coming back: a link that carries one only gets the page and the reason.
        const bool asked = (html.FindQueryParam(HTMLCtrlName(kDropCommandA, kDropCommandB), drop, kDropMax)
                               && drop.find('^') != std::string::npos)
            || html.FindQueryParam(kTreeDropField, drop, kDropMax);
        return asked ? TDropStatus::NotPosted : TDropStatus::None;
    }
    // The drop field is tried when the command field holds no caret text. A POST with neither is
    // an ordinary form and gives None.
    if ((html.FindPostedCommand(kDropCommandA, kDropCommandB, kDropMax, drop) && drop.find('^') != std::string::npos)
        || (html.FindPostedField(kTreeDropField, drop, kDropMax) && drop.find('^') != std::string::npos))
        return ZoneDropMove(html, folder, drop, moved);
    return TDropStatus::None;
}

void WriteZoneFolderPage(THTMLPage& html, TNodFolderAttribZone& folder)
{
    // The summary returns before any posted data is read, so nothing can be changed from that
    // sub-page.
    if (html.PageMode() == TZonePage::Summary) {
        WriteSummary(html, folder);
        return;
    }
    const bool editor = html.UserLevel() >= std::max(folder.WriteLevel(), kEditLevel);
    html.SetEditMode(editor);
    TNodAttribZone* focus = nullptr;
    if (html.PostedData()) {
        std::string value;
        int code = 0;
        int last = 0;
        std::int32_t op = 0;
        std::int32_t place = 0;
        // The whole form is read before anything is done. The loop only remembers the last action
        // code and the numbers of the last row button.
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                last = code;
                // A drag-and-drop text in a command field is a drop, not a row's button.
                if (code == ButtonCodeOf(THTMLButton::Command) && value.find('^') == std::string::npos) {
                    op = html.CommandA();
                    place = html.CommandB();
                }
            }
        if (editor && html.IsPostRequest()) {
            // Places count from 1 over the full list, not within the shown page: place 17 is
            // zones[16], also when it stands on the second page. Place 0, which means no row
            // button, and places past the end give nil, and the operations below then do nothing.
            const std::vector<TNodAttribZone*> zones = folder.Zones();
            TNodAttribZone* zone = place >= 1 && static_cast<std::size_t>(place) <= zones.size()
                ? zones[static_cast<std::size_t>(place - 1)]
                : nullptr;
            if (zone != nullptr && op == TZoneOp::Up) (void)zone->MoveInSiblings(1);
            if (zone != nullptr && op == TZoneOp::Down) (void)zone->MoveInSiblings(2);
            // A zone shown elsewhere may be in use: it goes at the next safe point.
            if (zone != nullptr && op == TZoneOp::Free) (void)zone->FreeLater();
            // A zone that is going away is not marked; one that was moved up or down is. A new
            // zone takes the mark over from either.
            if (zone != nullptr && op != TZoneOp::Free) focus = zone;
            if (last == kZoneCodeNew) focus = folder.CreateZone(folder);
        }
    }
    // A zone dropped on another's row (or on the folder's): moved there and marked.
    TNodAttribZone* moved = nullptr;
    // Asked outside the block above, so that a link carrying a drop is noticed as well and gets
    // its reason on the page.
    const TDropStatus drop = ZonePostedDrop(html, folder, &moved);
    if (moved != nullptr) focus = moved;
    html.Clear();
    html.FormBeginHeader(T(TZoneText::Zones), ShownIcon(folder.GetIcon()),
        editor ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Add }) : HeaderButtons({ THTMLButton::Refresh }),
        TZonePage::List, &folder);
    WriteDropNote(html, drop, TDropText::OnlyZones);
    if (editor) WriteZoneDropScript(html);
    // Read again, because a move, a new zone or a drop may have changed the order since the form
    // was handled.
    const std::vector<TNodAttribZone*> zones = folder.Zones();
    // In edit mode the folder's own row on top counts as well: 20 zones make 21 rows.
    html.PagerSetup(
        static_cast<std::uint16_t>(std::min<std::size_t>(zones.size() + (editor ? 1 : 0), 0xFFFF)), kListRows);
    if (editor)
        html.ListTableBeginText(5, "50c,,,30c,30c", "," + T(kTextLegend) + ",,,");
    else
        html.ListTableBeginText(4, "30c,,,30c", "," + T(kTextLegend) + ",,");
    // This takes up the extra row counted above. Dropping a zone on it moves the zone directly
    // under the folder.
    if (editor && html.PagerRowVisible()) {
        html.Tag("<tr class=\"WZoneTop\"");
        WriteDropTargetAttrs(html, folder);
        html.Tag("><td></td><td colspan=4><b>");
        html.Text(T(TZoneText::AreasDirectory));
        html.Tag("</b></td></tr>");
    }
    std::int32_t place = 0;
    for (TNodAttribZone* zone : zones) {
        // Counted before the pager's test, so that hidden rows use up their numbers too and a
        // button's place fits the full list.
        ++place;
        if (!html.PagerRowVisible()) continue;
        // The zone just made or moved is marked.
        html.Tag("<tr class=\"WZoneRow\"");
        if (zone == focus) html.Tag(" bgcolor=\"#FFFFC0\"");
        if (editor) WriteDropTargetAttrs(html, *zone);
        html.Tag(">");
        // An editor's row writes five cells and a reader's four, as many as the table was opened
        // with in each case.
        if (editor) {
            html.Tag("<td nowrap>");
            WriteRowButton(html, TZoneOp::Up, place, "^", TStoreItem::MoveUp, {});
            WriteRowButton(html, TZoneOp::Down, place, "v", TStoreItem::MoveDown, {});
            html.Tag("</td>");
            // The title can be typed into only when this request may write the zone; the editor
            // level alone is not enough.
            html.WriteNodValueCell(zone->ChildById(TNodAttribZone::kPropTitle), html.MayWrite(*zone), 31);
            html.WriteTextCell(zone->GetCaption());
            html.Tag("<td>");
            WriteDraggableStateIcon(html, *zone);
            html.Tag("</td><td>");
            // Deleting is the one row button that asks first, naming the zone in the question.
            WriteRowButton(html, TZoneOp::Free, place, T(kTextCancel) + ": " + zone->GetCaption(), kImageKill,
                T(TAttribText::Delete) + " \"" + zone->GetCaption() + "\" ?");
            html.Tag("</td>");
        } else {
            html.WriteToolCellImageLink(zone, 0, zone->GetCaption(), ShownIcon(zone->GetIcon()), "");
            html.WriteTextCell(zone->Title());
            html.WriteTextCell(zone->GetCaption());
            html.Tag("<td>");
            WriteStateIcon(html, *zone);
            html.Tag("</td>");
        }
        html.Tag("</tr>");
    }
    html.WritePagerRow();
    html.TableEnd();
}

void WriteZonePage(THTMLPage& html, TNodAttribZone& zone)
{
    const bool editor = html.UserLevel() >= std::max(zone.WriteLevel(), kEditLevel);
    html.SetEditMode(editor);
    if (html.PostedData()) {
        std::string value;
        int code = 0;
        TNod* show = nullptr;
        TNod* parent = zone.Parent();
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                // Without a parent there is nowhere to go, but the form is still read to its end.
                if (parent == nullptr) continue;
                const TNodClass& cls = TNodAttribZone::StaticClass();
                if (code == kShowFirst) show = parent->FirstChildOfClass(cls);
                if (code == kShowLast) show = parent->LastChildOfClass(cls);
                // At the first zone there is no previous one and at the last no next one: show
                // becomes nil and the page is simply written again.
                if (code == kShowPrevious) show = zone.PrevSiblingOfClass(cls);
                if (code == kShowNext) show = zone.NextSiblingOfClass(cls);
                if (code == kShowFolder) show = AttribZoneFolder(&zone);
            }
        // A redirect replaces the whole page, hence the return. Asking for the first zone while
        // already on it does not redirect, which would lead back to the same page.
        if (show != nullptr && show != &zone) {
            html.WriteRedirectPage(show, 0, {});
            return;
        }
    }
    html.Clear();
    html.FormBeginHeader(T(TZoneText::Area) + " \"" + zone.GetCaption() + "\"", ShownIcon(zone.GetIcon()),
        HeaderButtons({ THTMLButton::Validate }), 0, &zone);
    html.FormTableBeginDefault();
    html.FieldRowBegin(T(zone.GetCaptionId()));
    WriteStateIcon(html, zone);
    html.FieldRowEnd();
    html.TableEnd();
    // A reader sees the state row alone; the title and the startup link below are for editors.
    if (!editor) return;
    html.TitleBoxBegin(T(kTextParameters), 0);
    html.FormTableBeginDefault();
    html.WriteNodValueRow(T(kTextLegend), 31, "", zone.ChildById(TNodAttribZone::kPropTitle), true, false);
    html.TableEnd();
    html.TitleBoxEnd();
    html.TitleBoxBegin(T(TZoneText::Links), 0);
    html.FormTableBeginDefault();
    html.WriteNodValueRow(T(TZoneText::Startup), 50, "", NodLinkOf(zone), true, false);
    html.TableEnd();
    html.TitleBoxEnd();
}

void HTMLAttribZoneSelect(
    THTMLBuffer& html, TNodFolderAttribZone* folder, TNod* alias, bool editable, std::string_view caption)
{
    if (folder == nullptr || alias == nullptr) return;
    TNodAttribZone* chosen = TargetZone(alias);
    // An empty caption falls back to the one of the alias.
    html.FieldRowBegin(caption.empty() ? alias->GetCaption() : std::string(caption));
    html.Tag("<table cellpadding=0 cellspacing=0><tr><td>");
    if (editable && html.MayWrite(*alias)) {
        // The list is named after the alias's path and each option carries a zone's path, so the
        // posted pair says which link is to name which zone. The empty first option stands for no
        // zone and is preselected when the alias leads to none.
        html.SelectBegin(1, 0, false, alias->GetRootPath());
        html.WriteOption("", "...", chosen == nullptr);
        for (TNodAttribZone* zone : folder->Zones())
            html.WriteOption(zone->GetRootPath(), zone->GetCaption(), zone == chosen);
        html.SelectEnd();
    } else {
        html.Text(chosen != nullptr ? chosen->GetCaption() : std::string());
    }
    html.Tag("</td><td>&nbsp;");
    // With a zone chosen, its icon links to that zone's page; otherwise the folder's icon stands
    // there without a link.
    if (chosen != nullptr)
        html.WriteNodImageLink("", ShownIcon(chosen->GetIcon()), "", "", "", 0, chosen, chosen->GetCaptionId());
    else
        html.WriteLibImage(ShownIcon(folder->GetIcon()));
    html.Tag("</td></tr></table>");
    html.FieldRowEnd();
}

// ---- the zones actor's grid ----------------------------------------------------------------------------

namespace {
constexpr std::int32_t kZoneListTexts[kZoneListKinds] = { 9380000, 9380200, 9380400, 9380700 };
} // namespace

// A kind outside the table takes the first text instead of reading past the end.
std::int32_t ZoneListKindText(std::uint8_t kind) { return kZoneListTexts[kind < kZoneListKinds ? kind : 0]; }

bool ZoneListed(const TNodAttribZone& zone, TZoneListKind kind)
{
    switch (kind) {
    case TZoneListKind::All:
        return true;
    case TZoneListKind::AlarmInService:
        return zone.AlarmIS();
    case TZoneListKind::StoredAlarmInService:
        return zone.Alarm();
    case TZoneListKind::FaultyOutOfService:
        return zone.AlarmOS();
    }
    // A value outside the enumeration lists no zone.
    return false;
}

THTMLGridZone::THTMLGridZone(TNodFolderAttribZone& folder, TZoneListKind kind, std::int32_t rowsPerPage)
    : THTMLGrid(&folder, 0, 0, TGridSortLinks::No, rowsPerPage)
    , m_folder(folder)
    , m_kind(kind)
{
    // With no filter and no sortable column, the rows keep the order in which the folder hands out
    // its zones.
    SetFilterOn(false);
    AddColumn(30, TGridAlign::Center, "", false, false, kKeyIcon);
    AddColumn(0, TGridAlign::Left, T(TZoneText::Area), false, false, kKeyLabel);
}

void THTMLGridZone::Prepare()
{
    // The zones in pre-order, counted; only the shown page's are kept.
    (void)Page();
    // The fitting has to come before RowsPerPage is read, because everything below reckons with
    // its result.
    FitRowsPerPage();
    const std::int32_t perPage = RowsPerPage();
    std::vector<TNodAttribZone*> listed;
    std::int32_t count = 0;
    // Pages count from 0: with 10 rows a page, page 2 starts at 20 and keeps the zones 20 to 29.
    // With the pager off the start is 0, and with no limit on rows every listed zone is kept.
    const std::int32_t first = perPage > 0 && PagerOn() ? perPage * Page() : 0;
    for (TNodAttribZone* zone : m_folder.Zones()) {
        if (!ZoneListed(*zone, m_kind)) continue;
        if (count >= first && (perPage <= 0 || count < first + perPage)) listed.push_back(zone);
        // Counting goes on past the shown page, since the pager needs the total.
        ++count;
    }
    // The total must be known to the grid before ClampPage can tell whether the asked page still
    // exists.
    SetPageRows(count, {});
    const std::int32_t page = Page();
    ClampPage();
    if (Page() != page) {
        // The list shrank below the asked page: the last page's rows, walked again.
        listed.clear();
        // For example, page 4 was asked at 10 rows a page but 23 zones are left: the first walk
        // kept nothing, the page becomes 2, and this one keeps the zones 20 to 22.
        const std::int32_t from = perPage * Page();
        std::int32_t n = 0;
        for (TNodAttribZone* zone : m_folder.Zones()) {
            if (!ZoneListed(*zone, m_kind)) continue;
            if (n >= from && n < from + perPage) listed.push_back(zone);
            ++n;
        }
    }
    m_page = std::move(listed);
    // The row is the zone pointer itself, which RenderRow casts back; the zones stay in the tree.
    for (TNodAttribZone* zone : m_page) AddRow(zone);
}

void THTMLGridZone::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* zone = static_cast<TNodAttribZone*>(row);
    if (html == nullptr || zone == nullptr) return;
    // Counted after the null tests, so m_written holds the rows really written.
    ++m_written;
    RowBegin("WZoneRow");
    html->Tag("<td align=\"center\">");
    WriteStateIcon(*html, *zone);
    html->Tag("</td>");
    html->WriteTextCell(zone->GetCaption());
    html->Tag("</tr>");
}
