/*
 * Serves the graphs folder's pages and puts its entries in the menus. A request enters at
 * WriteHTMLPage, which first applies what was posted (move, delete, duplicate or add a prepared
 * graph), then clears the page and writes one of four views by page mode. A trace row opens the
 * control page with the trace's path in the query, and that page turns it into the parameter text
 * of the embedded control. Buttons on prepared graph rows post back with the graph's path as ITEM.
 * Changes must come before a grid is prepared, since preparing it reads the tree.
 */
#include "graph/Graph_Folder.h"

#include "graph/Graph_Prep.h"
#include "html/GUI_Menu.h"
#include "html/HTMLActiveX.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolStr.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "trace/TraceContext.h"
#include "tree/NodPropTable.h"

namespace {

// The same value as the flags of the prepared graph's properties: saved, written by pages, shown.
constexpr std::uint8_t kPropFlags = 0xB7;
constexpr std::int32_t kImageDelete = 27062;
constexpr std::int32_t kImageDuplicate = 29343;
constexpr std::int32_t kImageGraph = 2561000;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Markup composed here from literals, escaped texts and numbers.
void WriteComposed(THTMLPage& html, const std::string& text)
{
    TBuffer listing(text.size() + 1);
    listing.AddStr(text);
    html.ComposedListing(listing);
}

constexpr std::int32_t kTextSeeOrigin = 8404201;
constexpr std::int32_t kTextLabel = 56500; // "Label"

// The nearest resource above the node, nil without one.
TNod* ResourceOf(const TNod& node)
{
    // The search starts at the parent, so a node that is itself a resource does not answer for
    // itself, and with nested resources the innermost one wins.
    for (TNod* up = node.Parent(); up != nullptr; up = up->Parent())
        if (up->IsOfClass(TNodRess::StaticClass())) return up;
    return nullptr;
}

// The caption of the nearest resource above the node, empty without one.
std::string ResourceCaptionOf(const TNod& node)
{
    const TNod* resource = ResourceOf(node);
    return resource != nullptr ? resource->GetCaption() : std::string();
}

} // namespace

// The prepared graph wins when the query names both. A pointer counts as given even when its text
// is empty, so an empty PREPA still yields "GRPP=|" and hides the trace. At level 3 with the trace
// path A\B the result is "GRPH=7|MOTRA=A/B|NOP=|"; at level 2 without either it is "GRPH=1|NOP=|".
std::string GraphAcxParams(std::uint8_t userLevel, const std::string* prepa, const std::string* motra)
{
    std::string text = std::string("GRPH=") + (userLevel > 2 ? "7" : "1") + "|";
    if (prepa != nullptr) {
        text += "GRPP=" + *prepa + "|";
    } else if (motra != nullptr) {
        // The slashes are turned in a copy, because the caller's text is passed as const and must
        // stay as the query gave it.
        std::string path = *motra;
        for (char& c : path)
            if (c == '\\') c = '/';
        text += "MOTRA=" + path + "|";
    }
    return text + "NOP=|";
}

// Plotwing decides which of the two embedded controls WriteControlPage asks for: the graph control
// when set, the operating control by default.
constinit const TNodPropDecl TNodGraphFolder::kProps[] = {
    NodProp(kPropPlotwing, "Plotwing", TNodPropVirtualBoolean::StaticClass, kPropFlags)
        .Member<&TNodGraphFolder::m_plotwing>(),
};
DORVAN_NOD_CLASS_DEF(TNodGraphFolder, TNodFolder, TNodFolder::StaticClass().Info())

void TNodGraphFolder::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        // The menu entries come at the first tick, once the menus of the station exist.
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        // The tick is switched off before the entries are added, so one Start leads to one call of
        // AddMenuEntries and the folder costs no ticks afterwards.
        TickEnable(false);
        AddMenuEntries();
        break;
    default:
        break;
    }
}

// Each entry is looked up by its target, this node and the sub-page number, before it is added.
// Running this again after another Start therefore leaves existing entries alone instead of
// doubling them. A failed add is ignored: the pages stay reachable by their address, only the menu
// lacks the entry.
void TNodGraphFolder::AddMenuEntries()
{
    // The menu number sits in the high byte: 256 for the operator's menu, 512 for the installer's.
    // Only the Edit sub-page goes to the installer's, with 3 as the level argument where the
    // others pass 1.
    constexpr std::uint16_t kOperatorMenu = 1 * 256;
    constexpr std::uint16_t kInstallerMenu = 2 * 256;
    if (GUIMenuFindEntryByTarget(this, TGraphFolderPage::Traces) == nullptr)
        (void)GUIMenuAddEntry(
            kOperatorMenu, 1, 0, nullptr, false, TGraphFolderPage::Traces, this, TGraphText::Histories);
    if (GUIMenuFindEntryByTarget(this, TGraphFolderPage::View) == nullptr)
        (void)GUIMenuAddEntry(kOperatorMenu, 1, 0, nullptr, false, TGraphFolderPage::View, this, TGraphText::Graphic);
    if (GUIMenuFindEntryByTarget(this, TGraphFolderPage::Control) == nullptr)
        (void)GUIMenuAddEntry(
            kOperatorMenu, 1, 0, nullptr, false, TGraphFolderPage::Control, this, TGraphText::GraphGenerator);
    if (GUIMenuFindEntryByTarget(this, TGraphFolderPage::Edit) == nullptr)
        (void)GUIMenuAddEntry(kInstallerMenu, 3, 0, nullptr, false, TGraphFolderPage::Edit, this, TGraphText::Graphic);
}

// Makes an enabled prepared graph under a free name starting with PREP. Returns nil when no name
// is free or the child could not be made. An empty legend is allowed: the caption then falls back
// to the node's name, which is how a graph added from the page first appears.
TNodGrphPrep* TNodGraphFolder::AddPrep(std::string_view legend)
{
    const std::string name = UniqueChildName("PREP");
    if (name.empty()) return nullptr;
    TNod* made = CreateChild(TNodGrphPrep::StaticClass(), name, true);
    auto* prep = made != nullptr ? made->As<TNodGrphPrep>() : nullptr;
    if (prep == nullptr) return nullptr;
    (void)prep->SetEnabled(true);
    prep->SetLibelle(legend);
    return prep;
}

// Returns whether the page mode was one of the four operations, not whether anything was changed.
// A refused request also gives true, so that WriteHTMLPage goes on to the edit list instead of
// treating modes 4 to 7 as a view.
bool TNodGraphFolder::ApplyPrepOperation(THTMLPage& html)
{
    const std::int32_t mode = html.PageMode();
    // This range test relies on MoveUp to Duplicate being consecutive numbers, 4 to 7. A new
    // operation has to keep them together, and also needs its own case below, because the default
    // branch duplicates.
    if (mode < TGraphFolderPage::MoveUp || mode > TGraphFolderPage::Duplicate) return false;
    TNod* item = html.ItemNod(&TNodGrphPrep::StaticClass());
    // The item must be a direct child of this folder. Without the parent test a path in ITEM could
    // name a prepared graph held elsewhere in the tree, and DeleteChild and the sibling moves
    // below would work on another folder's child.
    auto* prep = item != nullptr && item->Parent() == this ? item->As<TNodGrphPrep>() : nullptr;
    if (prep == nullptr || !html.IsPostRequest() || html.UserLevel() < 3 || !(html.UserLevel() >= prep->WriteLevel()))
        return true;
    switch (mode) {
    case TGraphFolderPage::MoveUp:
        (void)prep->MoveInSiblings(1);
        break;
    case TGraphFolderPage::MoveDown:
        (void)prep->MoveInSiblings(2);
        break;
    case TGraphFolderPage::Delete:
        (void)DeleteChild(prep);
        break;
    // Duplicate is what remains of the checked range. The name is reserved first, and without a
    // free one nothing is copied.
    default: {
        const std::string name = UniqueChildName("PREP");
        if (name.empty()) break;
        TNod* copy = prep->Duplicate(name);
        if (auto* made = copy != nullptr ? copy->As<TNodGrphPrep>() : nullptr) {
            // The plus sign tells the copy from its source in the list. SetLibelle cuts at 63
            // characters, so a caption already that long shows no plus.
            made->SetLibelle(prep->GetCaption() + "+");
            // Moves the copy up until its source is right before it. With A, B, C and a copy of A
            // at the end, it passes C, then B, and stops after A. Reaching the first place or a
            // refused move also ends the loop, so it cannot run forever.
            while (made->PrevSibling() != nullptr && made->PrevSibling() != prep)
                if (!made->MoveInSiblings(1)) break;
        }
        break;
    }
    }
    return true;
}

// The order matters. The row operation runs first and resets the mode to Edit, the posted form is
// taken next, and only then is a graph added and the view written, so the list shows the result of
// the same request.
void TNodGraphFolder::WriteHTMLPage(THTMLPage& html)
{
    html.SetEditMode(true);
    if (ApplyPrepOperation(html)) html.SetPageMode(TGraphFolderPage::Edit);
    const int button = html.ProcessPostedForm();
    // Adding asks for a POST, level 3 and the node's write level again here, although the Add
    // button is shown under the same levels: the button code comes from the request, whatever page
    // was displayed.
    if (button == ButtonCodeOf(THTMLButton::Add) && html.IsPostRequest() && html.UserLevel() >= 3
        && (html.UserLevel() >= WriteLevel()))
        (void)AddPrep("");
    html.Clear();
    switch (html.PageMode()) {
    case TGraphFolderPage::Control:
        WriteControlPage(html);
        break;
    case TGraphFolderPage::View:
        WritePreps(html, false);
        break;
    case TGraphFolderPage::Edit:
        // A reader below level 3 who asks for the edit page gets the read-only grid, the same as
        // on the View page.
        WritePreps(html, html.UserLevel() >= 3);
        break;
    // Traces is mode 0 and also the answer to a mode that no case knows.
    default:
        WriteTraces(html);
        break;
    }
}

void TNodGraphFolder::WriteTraces(THTMLPage& html)
{
    html.SetCompact();
    const bool origin = html.UserLevel() >= 4;
    // The process's QorNet switch, beside the resource folder, numbers the blocks.
    TNod* resources = ResourcesContext().folder;
    auto* folder = resources != nullptr ? resources->As<TNodFolderRessource>() : nullptr;
    const bool number = folder != nullptr && RessQorNetOn(*folder);
    auto& grid = html.MakeControl<THTMLGridGraphFolder>(*this, origin, number);
    // Prepared before the header is written, because the title shows the number of listed blocks
    // and LoadRows sets it. Calling Listed() earlier would give 0.
    grid.Prepare();
    html.FormBeginHeader(T(TGraphText::Histories) + " (" + std::to_string(grid.Listed()) + ")", kImageGraph,
        HeaderButtons({ THTMLButton::Refresh }), TGraphFolderPage::Traces, this);
    grid.Render();
    // The builder made the grid and takes it back here; the reference must not be used after this
    // call.
    html.FreeControl(grid);
}

THTMLGridGraphFolder::THTMLGridGraphFolder(TNodGraphFolder& folder, bool origin, bool number)
    : THTMLGrid(&folder, 0, 0, TGridSortLinks::No, 0)
    , m_folder(folder)
{
    // The keys, not the positions, tie a column to its cell in RenderRow and CellText. That is why
    // the origin and number columns can be left out without touching either method.
    AddColumn(25, TGridAlign::Center, "", false, false, kKeyGraph);
    AddColumn(25, TGridAlign::Center, "", false, false, kKeyTable);
    if (origin) AddColumn(25, TGridAlign::Center, "", false, false, kKeyOrigin);
    AddColumn(150, TGridAlign::Left, T(TGraphText::Resource), false, false, kKeyResource);
    AddColumn(200, TGridAlign::Left, T(TGraphText::Legend), false, false, kKeyLegend);
    if (number) AddColumn(40, TGridAlign::Right, T(TGraphText::Number), false, false, kKeyNumber);
    AddColumn(120, TGridAlign::Left, T(TGraphText::Kind), false, false, kKeyKind);
    AddColumn(80, TGridAlign::Right, T(TGraphText::CountValue), false, false, kKeyCount);
    AddColumn(140, TGridAlign::Left, T(TGraphText::LastRecord), false, false, kKeyLast);
}

// Counts all blocks that pass the filter but keeps only those of the shown page. A second pass is
// needed only when the page asked for lies beyond the list, since the right page is not known
// until the count is.
void THTMLGridGraphFolder::LoadRows()
{
    THTMLBuffer* html = Builder();
    // Without a builder the level is 0, so blocks that ask for a higher reading level are left
    // out.
    const std::uint8_t level = html != nullptr ? html->UserLevel() : 0;
    const std::string& filter = FilterText();
    FitRowsPerPage();
    const std::int64_t perPage = RowsPerPage();
    // The page's place in the list: rows are kept only between first and end.
    const std::int64_t first = perPage > 0 ? perPage * Page() : 0;
    // Pages count from 0: with 20 rows a page, page 2 covers the positions 40 up to but not
    // including 60. When the grid is not paged, the range is open and every listed block is kept.
    const std::int64_t end = perPage > 0 ? first + perPage : INT64_MAX;
    std::vector<TNod*> shown;
    std::int64_t listed = 0;
    // The trace blocks come from their registry, in the tree's order: the view costs the blocks, never the
    // resources around them.
    TNod* top = ResourcesContext().folder;
    // A named empty vector, so that the reference below has something to refer to when there is no
    // resource folder; it has to live as long as the loops that use it.
    const std::vector<TNodFnctTrace*> none;
    const std::vector<TNodFnctTrace*>& blocks = top != nullptr ? TraceContext().blocks.InTreeOrder(*top) : none;
    const auto listedBlock = [&](const TNodFnctTrace& block) {
        // Only the blocks the user may read.
        if (block.IsDoomed() || level < block.ReadLevel()) return false;
        return filter.empty() || StrContainsText(filter, block.GetCaption());
    };
    for (TNodFnctTrace* block : blocks) {
        if (!listedBlock(*block)) continue;
        if (listed >= first && listed < end) shown.push_back(block);
        // Counted even outside the page, since the title and the paging need the total.
        ++listed;
    }
    m_listed = static_cast<std::int32_t>(std::min<std::int64_t>(listed, INT32_MAX));
    // The total is handed over before ClampPage, which needs it to tell which page is the last.
    SetPageRows(m_listed, {});
    // A filter that shrank the list below the page: the last page, taken again (it is rare).
    const std::int32_t asked = Page();
    ClampPage();
    // With 45 blocks left, 20 a page and page 5 asked for, the first pass kept nothing. The page
    // becomes 2, and this pass takes positions 40 to 44. An empty list is skipped, as there is
    // nothing to collect.
    if (Page() != asked && m_listed > 0) {
        shown.clear();
        const std::int64_t from = perPage * Page();
        std::int64_t n = 0;
        for (TNodFnctTrace* block : blocks) {
            if (n >= from + perPage) break;
            if (!listedBlock(*block)) continue;
            if (n >= from) shown.push_back(block);
            ++n;
        }
    }
    // Rows enter the grid only now, when the page is final, so nothing from the first pass has to
    // be taken out again.
    for (TNod* node : shown) AddRow(node);
}

// Gives the plain text cells. The three icon columns return nothing here, because RenderRow draws
// them itself. The count and the last record are asked of the trace, which is why only rows of the
// shown page should reach this method.
std::string THTMLGridGraphFolder::CellText(void* row, std::uint32_t key)
{
    auto* block = static_cast<TNodFnctTrace*>(row);
    if (block == nullptr) return {};
    switch (key) {
    case kKeyResource:
        return ResourceCaptionOf(*block);
    case kKeyLegend:
        return block->GetCaption();
    case kKeyNumber:
        return std::to_string(block->Id());
    case kKeyKind:
        return T(block->Class().Info().caption);
    case kKeyCount:
        return std::to_string(block->Trace() != nullptr ? block->Trace()->RecordCount() : 0);
    case kKeyLast: {
        const TKernelTime last = block->LastSampleTime();
        // Sample times are UTC and are shown in local time. A time of 0 means there is no sample,
        // and the cell stays empty rather than showing the start of the epoch.
        return last != 0 ? SecondsToText(UtcToLocal(last), kDateLong) : std::string();
    }
    default:
        return {};
    }
}

// Columns are numbered from 1. The cell tags of the icon columns are written even when there is
// nothing to link to, otherwise the later cells of the row would slide under the wrong headings.
void THTMLGridGraphFolder::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* block = static_cast<TNodFnctTrace*>(row);
    if (html == nullptr || block == nullptr) return;
    RowBegin("WGraphTrace");
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (column.key) {
        case kKeyGraph: {
            std::string path = block->GetPath();
            // The path travels without its leading slash, "A/B" for "/A/B". WriteControlPage reads
            // it back from the MoTRA parameter and passes it on as it stands.
            if (!path.empty() && path.front() == '/') path.erase(0, 1);
            const std::string control = html->NodPageUrl(&m_folder, TGraphFolderPage::Control, UrlParam("MoTRA", path));
            html->Tag("<td>");
            html->WriteImageOnClick(kImageGraph,
                "window.open(\"" + JSStrEscape(control)
                    + "\",\"Graph\",\"width=700,height=600,resizable=yes,top=150,left=300\").focus();",
                T(TGraphText::SeeHistorical), "");
            html->Tag("</td>");
            break;
        }
        case kKeyTable:
            html->Tag("<td>");
            // The table is the page of the block's export property, and a block without that
            // property gets an empty cell.
            if (TNod* exportProp = block->ChildById(TNodFnctTrace::kPropExport))
                html->WriteImageOnClick(block->GetIcon(),
                    "window.open(\"" + JSStrEscape(html->NodPageUrl(exportProp, 0, ""))
                        + "\",\"TGrid\",\"width=420,height=670,resizable=yes,top=150,left=100\").focus();",
                    T(TGraphText::SeeHistoricalTable), "");
            html->Tag("</td>");
            break;
        case kKeyOrigin:
            html->Tag("<td>");
            if (TNod* resource = ResourceOf(*block))
                GUIMenuNodLink(*html, ResourcesContext().folder, resource, "", resource->GetIcon(), kTextSeeOrigin);
            html->Tag("</td>");
            break;
        case kKeyLegend:
            html->Tag("<td nowrap>");
            html->WriteNodLink(block, 0, 0, 0, "", block->GetCaption(), "");
            html->Tag("</td>");
            break;
        default:
            html->Tag("<td nowrap>").Text(CellText(block, column.key)).Tag("</td>");
            break;
        }
    }
    html->Tag("</tr>");
}

void THTMLGridGraphFolder::RenderTrailer()
{
    // The filter: a text the captions must hold, kept in the session by the grid's query parameter.
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    std::string url = PageUrl();
    // Leaves the address ready for one more parameter: "page" becomes "page?", "page?A=1" becomes
    // "page?A=1&", and one already ending in either sign is kept.
    if (url.empty() || (url.back() != '?' && url.back() != '&')) url += url.find('?') == std::string::npos ? "?" : "&";
    html->Tag("<tr><td colspan=").Int(static_cast<std::int64_t>(ColumnCount())).Tag(">");
    html->Text(T(TGraphText::Legend)).Tag("&nbsp;&nbsp;<input type=\"text\" class=\"WGraphFilter\" size=\"24\"");
    html->Attr("name", FilterKey());
    // Blanks stay blanks in the field (the text writer would make them non-breaking spaces).
    WriteComposed(*html, " value=\"" + HTMLAttrValueText(FilterText()) + "\"");
    html->Attr(
        "onchange", "WGridGo('" + JSStrEscape(HTMLSafeUrl(url)) + "','" + JSStrEscape(FilterKey()) + "',this.value);");
    // Enter applies the filter (the change of the field), not the page's form.
    html->Tag(" onkeydown=\"if(event.keyCode==13){this.blur();return false;}\"></td></tr>");
}

// Writes the embedded control as an OBJECT element with its parameters inside. It takes three
// query parameters: Update for the download choice, PREPA for a prepared graph and MoTRA for a
// trace.
void TNodGraphFolder::WriteControlPage(THTMLPage& html)
{
    html.SetCompact();
    html.PageBegin(T(TGraphText::Graphic), 0);
    const std::uint8_t kind
        = m_plotwing ? static_cast<std::uint8_t>(TAcxKind::Graph) : static_cast<std::uint8_t>(TAcxKind::Operating);
    std::string update;
    // Present is not enough: Update=1 asks for a fresh download, while an empty value or 0 keeps
    // the installed control.
    const bool fresh = html.FindQueryParam("Update", update) && !update.empty() && update != "0";
    AcxObjectTag(html, kind, -100, -100, TAcxTagEnd::Closed, "", fresh ? TAcxDownload::Fresh : TAcxDownload::Installed);
    std::string host;
    AcxHostAddText(html, kind, host);
    std::string prepa;
    std::string motra;
    const bool hasPrepa = html.FindQueryParam("PREPA", prepa);
    const bool hasMotra = html.FindQueryParam("MoTRA", motra);
    // Absence is passed as nil, which differs from an empty text: a nil leaves the parameter out.
    const std::string params
        = GraphAcxParams(html.UserLevel(), hasPrepa ? &prepa : nullptr, hasMotra ? &motra : nullptr);
    // Values from the query and the tree are attribute texts: quoted and escaped, blanks kept as blanks.
    for (const auto& [name, value] : { std::pair<std::string, std::string> { "HostAdd", host },
             { "language", std::to_string(IntlLanguage()) }, { "AcxParams", params } }) {
        WriteComposed(html, "<param name=" + name + " value=\"" + HTMLAttrValueText(value) + "\">");
    }
    // The link stands inside the element, since a browser shows the content of an OBJECT only when
    // it cannot run the object itself.
    AcxFallbackLink(html);
    html.Tag("</OBJECT>");
}

// Serves both the viewing and the editing list; editable decides the columns, the search and the
// Add button.
void TNodGraphFolder::WritePreps(THTMLPage& html, bool editable)
{
    html.SetCompact();
    auto& grid = html.MakeControl<THTMLGridGrphPrep>(*this, editable);
    (void)grid.ApplyPost();
    grid.Prepare();
    html.Clear();
    // Add is offered under the levels that WriteHTMLPage demands when the button comes back.
    html.FormBeginHeader(T(TGraphText::CustomGraphs), kImageGraph,
        editable && (html.UserLevel() >= WriteLevel()) ? HeaderButtons({ THTMLButton::Refresh, THTMLButton::Add })
                                                       : HeaderButtons({ THTMLButton::Refresh }),
        html.PageMode(), this);
    grid.Render();
    html.FreeControl(grid);
}

THTMLGridGrphPrep::THTMLGridGrphPrep(TNodGraphFolder& folder, bool editable)
    : THTMLGrid(&folder, 0, 0, TGridSortLinks::No, 0)
    , m_folder(folder)
    , m_editable(editable)
{
    if (m_editable) {
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyMove);
        AddColumn(20, TGridAlign::Center, "", false, false, kKeyView);
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyEdit);
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyDuplicate);
        AddColumn(200, TGridAlign::Left, T(TGraphText::Legend), false, false, kKeyLegend);
        AddColumn(100, TGridAlign::Left, T(kTextLabel), false, false, kKeyLabel);
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyDelete);
        // This text tells the user what the search looks in, so it has to agree with the test in
        // LoadRows: the name is searched only in the editable grid.
        SetSearchableColumns(T(TGraphText::Legend) + ", " + T(kTextLabel));
    } else {
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyView);
        AddColumn(200, TGridAlign::Left, T(TGraphText::Legend), false, false, kKeyLegend);
        SetSearchableColumns(T(TGraphText::Legend));
    }
}

// Follows the order of the children, which the move buttons change. A graph without a legend can
// still be found by name in the read-only grid, because its caption is then the name.
void THTMLGridGrphPrep::LoadRows()
{
    const std::string search = SearchText();
    for (TNod* node = m_folder.FirstChildOfClass(TNodGrphPrep::StaticClass()); node != nullptr;
         node = node->NextSiblingOfClass(TNodGrphPrep::StaticClass())) {
        if (node->IsDoomed()) continue;
        if (!search.empty() && !StrContainsText(search, node->GetCaption())
            && !(m_editable && StrContainsText(search, node->GetName())))
            continue;
        AddRow(node);
    }
}

std::string THTMLGridGrphPrep::CellText(void* row, std::uint32_t key)
{
    auto* prep = static_cast<TNodGrphPrep*>(row);
    if (prep == nullptr) return {};
    if (key == kKeyLegend) return prep->GetCaption();
    if (key == kKeyLabel) return prep->GetName();
    return {};
}

void THTMLGridGrphPrep::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* prep = static_cast<TNodGrphPrep*>(row);
    if (html == nullptr || prep == nullptr) return;
    RowBegin("WGrphPrep");
    // One parameter text per row, shared by Duplicate and Delete. ApplyPrepOperation finds the
    // graph again from this path when the button is posted.
    const std::string item = UrlParam("ITEM", prep->GetPath());
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (column.key) {
        case kKeyMove:
            HTMLMoveUpDownCell(*html, prep, &m_folder, TGraphFolderPage::MoveUp, TGraphFolderPage::MoveDown);
            break;
        case kKeyView:
            html->Tag("<td style=\"height:30px\">");
            // Opens the prepared graph's own drawing page in a separate window named after the
            // node, so different graphs get different windows.
            html->WriteWindowLink(html->NodPageUrl(prep, TGraphSubPage::Graph, ""), "", TResizable::Yes,
                TScrollbars::Yes, 768, 1040, 0, TGraphText::View, kImageGraph, prep->GetName());
            html->Tag("</td>");
            break;
        case kKeyEdit:
            html->WriteToolCellNodLink(prep, 0, 0, prep->GetIcon(), "");
            break;
        case kKeyDuplicate:
            html->Tag("<td>");
            HTMLItemPostButton(*html, html->NodPageUrl(&m_folder, TGraphFolderPage::Duplicate, item), kImageDuplicate,
                "Duplicate", "", "");
            html->Tag("</td>");
            break;
        case kKeyLegend:
            html->Tag("<td nowrap>");
            html->WriteNodLink(prep, 0, 0, 0, "", prep->GetCaption(), "");
            html->Tag("</td>");
            break;
        case kKeyDelete:
            html->Tag("<td>");
            // The last text is the question put before deleting; Duplicate passes an empty one.
            HTMLItemPostButton(*html, html->NodPageUrl(&m_folder, TGraphFolderPage::Delete, item), kImageDelete,
                "Delete", "", "Delete \"" + prep->GetCaption() + "\" ?");
            html->Tag("</td>");
            break;
        default:
            html->Tag("<td nowrap>").Text(CellText(prep, column.key)).Tag("</td>");
            break;
        }
    }
    html->Tag("</tr>");
}
