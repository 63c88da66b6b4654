/*
 * Shows the event journal as an HTML table that can be filtered, sorted, paged and exported, with
 * the filter menu beside it and the small pages that give one event's details and attached files.
 * WriteJrnlListPage runs the posted commands against the journal first and builds the grid
 * afterwards, so the table reflects them. A grid gets its layout, then its filters, then its rows,
 * since choosing the rows depends on both. Rows are picked in two steps: cheap tests on the
 * journal's list entries, then tests on the event itself where a filter needs them. The menu and
 * the grid share their state through session variables: menu links carry a query parameter,
 * ApplyRequestFilters stores it, and both read it back.
 */
#include "resources/RessToolJrnl.h"

#include "html/GUI.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "resources/RessGridText.h"
#include "resources/Ress_Folder.h"
#include "store/StoreItems.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_Set.h"
#include "web/Srv_AttribEditors.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The enumerator's number serves as the grid's column key and as the index into kLooks, so a
// column's number has to fit in a byte.
constexpr std::uint8_t Key(TJrnlColumn column) { return static_cast<std::uint8_t>(column); }

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Gives 0 when equal, 1 when a is greater and 2 when a is smaller: (5, 3) gives 1 and (3, 5) gives
// 2. There is no negative result, so a caller must not test for less than zero.
int CompareNumbers(std::int64_t a, std::int64_t b) { return a == b ? 0 : a > b ? 1 : 2; }

// The pictures of the table's buttons.
constexpr std::int32_t kImageAck = TStoreItem::ButtonValidate;
constexpr std::int32_t kImageKill = TStoreItem::ButtonDelete;
constexpr std::int32_t kImageAttachment = 28788;
constexpr std::int32_t kImageNote = 32006;
constexpr std::int32_t kImageBroadcast = 29506;

// How one column looks in a full-size session. AddPrefColumn works on a copy, so what it changes
// for a small screen does not touch the table below.
struct TJrnlColumnLook {
    std::int32_t width;
    TGridAlign align;
    bool sortable;
    bool filterable;
    bool header; // a title above it
};

// Indexed by the TJrnlColumn number, so the order here must follow the enumeration: cID is entry 1
// and cCaption entry 6. The entries with TGridAlign::None hold the places of numbers that have no
// column. Removing one would shift the look of the columns after it.
const TJrnlColumnLook kLooks[kJrnlColumnEntries] = {
    { 0, TGridAlign::None, false, false, false }, { 20, TGridAlign::Left, true, false, true }, // cID
    { 100, TGridAlign::Left, true, false, true }, // cDateRec
    { 100, TGridAlign::Left, true, false, true }, // cDateOrg
    { 20, TGridAlign::Left, true, false, true }, // cURL
    { 100, TGridAlign::Left, true, false, true }, // cSite
    { 150, TGridAlign::Left, true, true, true }, // cCaption
    { 0, TGridAlign::Left, true, false, true }, // cState
    { 20, TGridAlign::Center, false, false, true }, // cKind
    { 0, TGridAlign::None, false, false, false }, { 20, TGridAlign::Left, true, true, true }, // cFamily
    { 20, TGridAlign::Left, true, true, true }, // cZone
    { 20, TGridAlign::Left, true, true, true }, // cClass
    { 20, TGridAlign::Center, false, false, false }, // cIconDiff
    { 20, TGridAlign::Left, true, false, true }, // cToDo
    { 0, TGridAlign::None, false, false, false }, { 20, TGridAlign::Left, false, false, true }, // cAckInfo
    { 20, TGridAlign::Left, true, false, true }, // cAction
    { 20, TGridAlign::Center, false, true, false }, // cIconAcq
    { 20, TGridAlign::Center, false, true, false }, // cIconPJ
    { 20, TGridAlign::Center, false, false, false }, // cIconNote
    { 20, TGridAlign::Center, false, false, false }, // cIconSyn
    { 20, TGridAlign::Center, false, false, false }, // cIconDel
};

// One of the user's attribute-group sets (GroupView, GroupCmd, GroupJrnl), empty without it.
TAttribSet UserGroupSet(TNodUser& user, std::int32_t propertyId)
{
    // Asking for the class along with the id is what makes the static_cast valid.
    auto* set = static_cast<TNodPropAttribSet*>(user.ChildByIdOfClass(propertyId, TNodPropAttribSet::StaticClass()));
    return set != nullptr ? set->Set() : TAttribSet {};
}

// The grid keeps its rows as void pointers, and AddRow is given TJrnlEvent pointers, so the cast
// must go back to exactly that type. The row must not be null; CellText tests it before calling
// here.
const JrnlEventRecord& Rec(void* row) { return static_cast<TJrnlEvent*>(row)->Record(); }

// A small-screen session: asked by the shell's layout, or a small browser.
bool SmallSession(const THTMLBuffer& html) { return html.SScreen() || html.SmallScreen(); }

// The station itself as the site choices name it: its configuration name, ":" while it has none.
std::string StationCaption()
{
    const std::string& identity = KernelIdentityText();
    return identity.empty() ? std::string(":") : identity;
}

bool IsSetNode(const TNod* node) { return node != nullptr && node->IsOfClass(TNodSet::StaticClass()); }

} // namespace

// ---------------------------------------------------------------------------------------------------
// Sites

std::vector<TNod*> RessSitesMeeting(const TAttribSet* groups)
{
    // With groups null, the registered sites are returned whatever their groups. Otherwise a site
    // stays only if it is a resource whose attribute set shares at least one group with the given
    // set.
    std::vector<TNod*> sites;
    TNodFolderRessource* folder = ResourceFolder();
    // The folder counts its sites as they register: most stations have none, among thousands of resources.
    if (folder == nullptr || !folder->HasSites()) return sites;
    for (TNod* node : folder->Registered()) {
        if (!RessIsSite(*node)) continue;
        if (groups != nullptr) {
            auto* ress = node->As<TNodRess>();
            if (ress == nullptr || !AttribSetIntersects(ress->GetAttribSet(), *groups)) continue;
        }
        sites.push_back(node);
    }
    return sites;
}

// The node whose path stands for the site of an event's source: the source itself if it is a site,
// else the nearest site above it if it is a resource, else the root. Only a null source gives
// null.
const TNod* JrnlEventSiteNode(const TNod* source)
{
    if (source == nullptr) return nullptr;
    if (RessIsSite(*source)) return source;
    if (source->IsOfClass(TNodRess::StaticClass()))
        for (const TNod* n = source->Parent(); n != nullptr; n = n->Parent())
            if (RessIsSite(*n)) return n;
    return source->Root();
}

// ---------------------------------------------------------------------------------------------------
// The grid with a site filter

THTMLGridSiteAttached::THTMLGridSiteAttached(TNod* owner, std::string_view siteFilter, bool showSelect,
    std::uint32_t filterColumnKey, std::int32_t defaultSort, std::int32_t rowsPerPage)
    : THTMLGrid(owner, filterColumnKey, defaultSort, TGridSortLinks::Yes, rowsPerPage)
    , m_siteFilter(siteFilter.substr(0, kSiteFilterMax))
    , m_fromRequest(siteFilter.empty())
    , m_showSelect(showSelect)
{
    // The owner's path, hashed: the same node keeps its parameter, and no address reaches the browser.
    const std::string path = owner != nullptr ? owner->GetRootPath() : std::string();
    // This is the 32-bit FNV-1a hash: each byte is xored in, then the value is multiplied by the
    // prime. The unsigned arithmetic wraps modulo 2^32, which the method relies on. Another start
    // value or prime would rename the parameter.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : path) hash = (hash ^ c) * 16777619u;
    // SiteFilter reads this query parameter and PagerExtra names its select with it, so both sides
    // must keep using the same member.
    m_paramName = "GS" + IntToHexS(hash, 8);
}

// The filter is settled at its first use. A filter given to the constructor or to SetSiteFilter is
// returned as it is; otherwise the query parameter is looked up once and the result kept.
const std::string& THTMLGridSiteAttached::SiteFilter()
{
    if (m_fromRequest) {
        // Lowered before the lookup, so a call without a builder also uses up the one attempt and
        // the filter then stays empty.
        m_fromRequest = false;
        if (THTMLBuffer* html = Builder()) {
            std::string value;
            if (html->FindQueryParam(m_paramName, value, kSiteFilterMax)) m_siteFilter = value;
        }
    }
    return m_siteFilter;
}

void THTMLGridSiteAttached::SetSiteFilter(std::string_view text)
{
    // An explicit filter, even an empty one, takes the place of the query parameter, which is not
    // read from then on.
    m_fromRequest = false;
    m_siteFilter = std::string(text.substr(0, kSiteFilterMax));
}

bool THTMLGridSiteAttached::SiteMatches(std::string_view rootPath)
{
    const std::string& filter = SiteFilter();
    // An empty filter matches any path, so callers need no separate case for "all sites".
    return filter.empty() || StrSameText(filter, rootPath);
}

void THTMLGridSiteAttached::PagerExtra()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr || !m_showSelect) return;
    // A copy, as the text is compared with each option while the select is being written.
    const std::string current = SiteFilter();
    html->Tag("<td nowrap>").Text(T(TRessGridText::Sites)).Tag("&nbsp;");
    // Opens the select that SelectEnd closes, so the options have to be written between the two.
    // The value of an option is what comes back in the parameter: empty for no filter, ":" for the
    // station, otherwise the site's root path.
    WriteParamSelect(m_paramName, 150, true);
    html->WriteOption("", T(TJrnlGridText::All), current.empty());
    html->WriteOption(":", StationCaption(), current == ":");
    // Without a session user no site is offered: the sites follow the user's journal groups.
    if (auto* user = html->UserNod() != nullptr ? html->UserNod()->As<TNodUser>() : nullptr) {
        const TAttribSet groups = UserGroupSet(*user, TUserProp::GroupJrnl);
        for (TNod* site : RessSitesMeeting(&groups)) {
            const std::string path = site->GetRootPath();
            html->WriteOption(path, site->GetCaption(), StrSameText(path, current));
        }
    }
    html->SelectEnd();
    html->Tag("</td>");
}

// ---------------------------------------------------------------------------------------------------
// Date choices

std::string JrnlDateChoiceText(std::int32_t choice)
{
    if (choice < 0 || choice > 7) return {};
    // The texts of the choices lie 400 numbers apart: choice 0 is Date0 and choice 3 is Date0 +
    // 1200. A choice outside 0 to 7 was answered above with an empty text.
    return T(TJrnlGridText::Date0 + 400 * choice);
}

// Turns a date choice into the bounds that EntryLists tests, where 0 means no bound on that side.
// The times are local, as both come from NowLocal.
void JrnlDateRange(std::int32_t choice, std::uint32_t& from, std::uint32_t& to)
{
    const TKernelTime now = NowLocal();
    const TKernelTime today = DayStart(now);
    // None of the choices has an upper bound. Yesterday (3), last week (5) and last month (7)
    // therefore run from their start up to now and take in the current day, week or month as well.
    to = 0;
    switch (choice) {
    case 0:
        from = 0;
        break;
    case 1:
        // A rolling day counted back from this moment, unlike choice 2, which starts at midnight.
        // The test before the subtraction keeps the result from dropping below zero, which the
        // unsigned bound could not hold; choices 3 and 5 do the same.
        from = now > kSecondsPerDay ? now - kSecondsPerDay : 0;
        break;
    case 2:
        from = today;
        break;
    case 3:
        from = today > kSecondsPerDay ? today - kSecondsPerDay : 0;
        break;
    case 4:
        from = WeekStart(now);
        break;
    case 5: {
        // Seven days before the start of this week is the start of the previous one, whatever
        // today's weekday is.
        const TKernelTime week = WeekStart(now);
        from = week > 7 * kSecondsPerDay ? week - 7 * kSecondsPerDay : 0;
        break;
    }
    case 6:
        from = MonthStart(now);
        break;
    case 7: {
        // The day before this month's first is in the previous month (December of last year in January).
        const TKernelTime month = MonthStart(now);
        from = month > 0 ? MonthStart(month - 1) : 0;
        break;
    }
    // For an unknown choice the lower bound stays as the caller had it, while the upper one has
    // already been set to 0.
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// The journal table

THTMLGridJrnl::THTMLGridJrnl(TNodJrnl& journal, TNod* owner, const TJrnlGridSetup& setup)
    : THTMLGridSiteAttached(owner, setup.siteFilter, setup.showSiteSelect, Key(TJrnlColumn::Caption),
        -static_cast<std::int32_t>(Key(TJrnlColumn::ID)), setup.rowsPerPage)
    , m_journal(journal)
    , m_setup(setup)
    , m_groups(setup.groups)
    , m_inRun(setup.inRun)
    , m_dateFrom(setup.dateFrom)
    , m_dateTo(setup.dateTo)
{
    // Pulses and appearances on their class colour; the system's and unknown kinds on the skin's.
    m_colours[0] = 0xC0C0C0;
    // RenderRow sends any kind above 4 to this entry as well, so it also serves as the colour of
    // unknown kinds.
    m_colours[4] = 0xE0E0E0;
}

void THTMLGridJrnl::ReadUser()
{
    // The level is read once per grid. Both StartWalk and RenderColumnHeader call this, as either
    // may be the first to need it.
    if (m_userRead) return;
    m_userRead = true;
    THTMLBuffer* html = Builder();
    m_userLevel = html != nullptr ? html->UserLevel() : 0;
}

// Decides whether the delete buttons are drawn, for single rows and for the whole list. It reads
// the level that ReadUser stores, so ReadUser must have run before. Small sessions get no delete
// buttons, whatever the level.
bool THTMLGridJrnl::MayDelete() const
{
    const THTMLBuffer* html = Builder();
    return m_userLevel >= 4 && html != nullptr && !SmallSession(*html);
}

void THTMLGridJrnl::ApplyLayout(const TNodPropGridPref* layout)
{
    // A stored layout replaces the default columns entirely; the two are not merged.
    if (layout != nullptr) {
        ApplyPref(layout);
        return;
    }
    // The default columns in their order from left to right. They pass through AddPrefColumn too,
    // so an optional one that the setup did not ask for is still left out.
    for (TJrnlColumn column :
        { TJrnlColumn::IconAcq, TJrnlColumn::IconDiff, TJrnlColumn::DateOrg, TJrnlColumn::Caption, TJrnlColumn::State,
            TJrnlColumn::IconPJ, TJrnlColumn::IconNote, TJrnlColumn::IconSyn, TJrnlColumn::IconDel })
        AddPrefColumn(Key(column));
}

void THTMLGridJrnl::AddPrefColumn(std::uint8_t choice)
{
    // The range test comes before the name lookup and before kLooks is indexed, so a stored choice
    // that is out of range is ignored instead of reading past the table. An empty key name marks a
    // number without a column.
    if (choice == 0 || choice >= kJrnlColumnEntries || JrnlColumnKeyName(choice)[0] == '\0') return;
    // Grid columns are numbered from 1. A choice already in the table is dropped, so a layout that
    // names a column twice shows it once, at its first place.
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (GetColumn(i, column) && column.key == choice) return;
    }
    // The optional columns show only where the creator asked for them.
    const auto column = static_cast<TJrnlColumn>(choice);
    if ((column == TJrnlColumn::IconDiff && !m_setup.diffusionColumn)
        || (column == TJrnlColumn::IconPJ && !m_setup.attachmentColumn)
        || (column == TJrnlColumn::IconNote && !m_setup.noteColumn)
        || (column == TJrnlColumn::IconSyn && !m_setup.synopticColumn))
        return;
    const THTMLBuffer* html = Builder();
    const bool small = html != nullptr && SmallSession(*html);
    // A copy, so that the changes below for a small session stay with this grid.
    TJrnlColumnLook look = kLooks[choice];
    std::int32_t caption = JrnlColumnCaptionId(choice);
    // On a small screen both date columns take the same short title and a width of 10 instead of
    // 100, and they lose their sort link.
    if (small && (column == TJrnlColumn::DateRec || column == TJrnlColumn::DateOrg)) {
        caption = TJrnlGridText::Date0;
        look.width = 10;
        look.sortable = false;
    }
    if (small && (column == TJrnlColumn::Caption || column == TJrnlColumn::State)) look.sortable = false;
    AddColumn(look.width, look.align, look.header ? T(caption) : std::string(), look.sortable, look.filterable, choice);
}

// Takes the filters from the request into the session, then from the session into the grid. A
// parameter that is absent leaves the session's earlier value in force, which is how a filter
// survives paging and refreshing. It must run before Prepare, since the rows are chosen with these
// filters.
void THTMLGridJrnl::ApplyRequestFilters(bool inRun)
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    m_inRun = inRun;
    (void)html->ClearSessionVar("VUVClass");
    static constexpr std::string_view kVars[] = { "JrnlItemSet", "JrnlLibelle", "JrnlGroup", "JrnlEquipment",
        "JrnlZone", "JrnlAck", "JrnlEnCoursAck", "JrnlPJ", "JrnlDiffusion", "JrnlDate" };
    // The presence of the parameter is enough; its value is not read. Returning here leaves the
    // grid with the filters and dates of its setup, as the setters further down are not reached.
    if (html->HasQueryParam("JrnlClear")) {
        for (std::string_view name : kVars) (void)html->ClearSessionVar(name);
        return;
    }
    TNod* root = m_journal.Root();
    for (std::string_view name : kVars) {
        std::string value;
        if (!html->FindQueryParam(name, value, kHTMLTextMax)) continue;
        const bool isPath = name == "JrnlItemSet" || name == "JrnlZone";
        const bool isText = isPath || name == "JrnlLibelle";
        // An empty value removes the filter, which is what the menu's "whole" links send. For the
        // numeric variables a negative number removes it too, while 0 is stored as a real choice.
        if (value.empty() || (!isText && StrToIntS(value) < 0)) {
            (void)html->ClearSessionVar(name);
            continue;
        }
        // A selection naming a node that is not there keeps the previous one.
        if (isPath && (root == nullptr || root->FindPath(value) == nullptr)) continue;
        (void)html->SetSessionVar(name, isText ? value : std::to_string(StrToIntS(value)));
    }
    // The selection: a set filters by its members, any other node by the site at its root path.
    const std::string selection = html->GetSessionVarText("JrnlItemSet", "");
    if (TNod* node = !selection.empty() && root != nullptr ? root->FindPath(selection) : nullptr) {
        // Both kinds of node arrive in the same variable, so the node's class decides which filter
        // it feeds. A path that no longer resolves sets neither.
        if (IsSetNode(node))
            SetSetPath(node->GetRootPath());
        else
            SetSiteFilter(node->GetRootPath());
    }
    SetLabelFilter(html->GetSessionVarText("JrnlLibelle", ""));
    const std::int32_t group = html->GetSessionVarInt("JrnlGroup", -1);
    if (group >= 0) {
        // Looked up before the set is cleared. The choice can narrow the grid's groups but not
        // widen them: with groups {1, 4}, choosing 4 leaves {4}, while choosing 7 leaves the set
        // empty, and StartWalk then lists nothing.
        const bool had = AttribSetHas(m_groups, group);
        AttribSetClear(m_groups);
        if (had) (void)AttribSetPut(m_groups, group, true);
    }
    SetEquipment(html->GetSessionVarInt("JrnlEquipment", -1));
    const std::string zone = html->GetSessionVarText("JrnlZone", "");
    if (TNod* node = !zone.empty() && root != nullptr ? root->FindPath(zone) : nullptr)
        SetZonePath(node->GetRootPath());
    // The two views keep their acknowledgement choice in separate session variables, because the
    // same number means different things in them.
    if (m_inRun) {
        switch (html->GetSessionVarInt("JrnlEnCoursAck", 0)) {
        case 1:
            SetInRunFilters(false, true, false);
            break;
        case 2:
            SetInRunFilters(true, false, false);
            break;
        case 3:
            SetInRunFilters(false, false, true);
            break;
        // With 0, no stored choice or an unknown number, the view shows the current appearances,
        // acknowledged or not, and no disappearances.
        default:
            SetInRunFilters(true, true, false);
            break;
        }
    } else {
        // Clamped before the cast to a byte; without it a stored 256 would turn into 0 and 300
        // into 44. Here 1 keeps the events still waiting and 2 those that are not, as EventLists
        // tests them.
        SetAckFilter(static_cast<std::uint8_t>(std::clamp(html->GetSessionVarInt("JrnlAck", 0), 0, 2)));
    }
    SetAttachmentFilter(static_cast<std::uint8_t>(std::clamp(html->GetSessionVarInt("JrnlPJ", 0), 0, 2)));
    SetDiffusionFilter(static_cast<std::uint8_t>(std::clamp(html->GetSessionVarInt("JrnlDiffusion", 0), 0, 2)));
    // Replaces the upper bound given in the setup, and the lower one too for choices 0 to 7.
    JrnlDateRange(html->GetSessionVarInt("JrnlDate", 0), m_dateFrom, m_dateTo);
}

// The filters that depend on the event alone and not on the viewer: equipment, zone, attachments,
// diffusion and set. Each is off at its neutral value, which is -1 for the equipment, 0 for the
// two choices and an empty text for the paths.
bool THTMLGridJrnl::EventPasses(const TJrnlEvent& event) const
{
    const JrnlEventRecord& record = event.Record();
    if (m_equipment >= 0 && record.Family != m_equipment) return false;
    if (!m_zonePath.empty() && !StrSameText(m_zonePath, record.Zones)) return false;
    // 1 asks for events with attached files and 2 for events without. The diffusion filter below
    // uses the same numbering.
    if (m_attachmentFilter != 0) {
        const bool attached = !event.JointFiles().empty();
        if ((m_attachmentFilter == 1 && !attached) || (m_attachmentFilter == 2 && attached)) return false;
    }
    if ((m_diffusionFilter == 1 && !record.Diff) || (m_diffusionFilter == 2 && record.Diff)) return false;
    if (!m_setPath.empty()) {
        TNod* root = m_journal.Root();
        TNod* node = root != nullptr ? root->FindPath(m_setPath) : nullptr;
        // If the path no longer leads to a set, the filter lets the event through, so a deleted
        // set does not empty the table.
        auto* set = node != nullptr ? node->As<TNodSet>() : nullptr;
        if (set != nullptr && !set->Contains(event.Source())) return false;
    }
    return true;
}

// What one pass over the journal needs, worked out once by StartWalk instead of again for each of
// the entries.
struct THTMLGridJrnl::TWalk {
    TAttribSet groups {};
    // A summary of which words of the group set hold a bit; EntryMeets gets it along with the set.
    // Zero means no group at all.
    std::uint32_t groupWords = 0;
    std::string siteFilter;
    bool needsEvent = false; // a filter set that the journal's list entries cannot answer
    std::unordered_set<const TNod*> seen; // the in-run view's sources already met
};

// Prepares a pass and tells whether it can list anything. Both LoadRows and WalkToPage begin here,
// so the user's rights over groups are applied the same way in both.
bool THTMLGridJrnl::StartWalk(TWalk& walk)
{
    ReadUser();
    THTMLBuffer* html = Builder();
    walk.groups = m_groups;
    auto* user = html != nullptr && html->UserNod() != nullptr ? html->UserNod()->As<TNodUser>() : nullptr;
    const TAttribSet userGroups = user != nullptr ? UserGroupSet(*user, TUserProp::GroupJrnl) : TAttribSet {};
    // The grid's groups are cut down to those the session user may see. Without a session user
    // that set is empty, so the result is empty too and no event is listed.
    for (std::size_t i = 0; i < walk.groups.size(); ++i) walk.groups[i] &= userGroups[i];
    walk.groupWords = JrnlGroupWords(walk.groups);
    walk.siteFilter = SiteFilter();
    // EventLists is skipped while this is false, so it must name every filter that EventLists or
    // EventPasses tests. A new filter missing from this line would have no effect unless another
    // one happened to be set.
    walk.needsEvent = m_setup.resource != nullptr || m_inRun || m_ackFilter != 0 || !m_labelFilter.empty()
        || m_equipment >= 0 || !m_zonePath.empty() || m_attachmentFilter != 0 || m_diffusionFilter != 0
        || !m_setPath.empty() || !walk.siteFilter.empty();
    return walk.groupWords != 0;
}

// The first and cheap test: it reads the list entry alone and leaves the event untouched, which
// counts when a long journal is walked for one page.
bool THTMLGridJrnl::EntryLists(const TNodJrnl::TListEntry& entry, const TWalk& walk) const
{
    if (!TNodJrnl::EntryMeets(entry, walk.groups, walk.groupWords)) return false;
    // Both bounds are inclusive and compare the origin date, not the date of receipt. 0 switches a
    // bound off.
    if (m_dateFrom != 0 && entry.dateOrg < m_dateFrom) return false;
    if (m_dateTo != 0 && entry.dateOrg > m_dateTo) return false;
    // With a minimum id, only events strictly above it that are also marked for diffusion pass:
    // for a minimum of 100, event 100 is refused and 101 may go on.
    if (m_setup.minEventId != 0 && (entry.id <= m_setup.minEventId || !entry.diff)) return false;
    // In the in-run view the m_kinds choices are not consulted. Pulses are refused here, before
    // EventLists runs, so a later pulse cannot take the place of its source's appearance.
    if (m_inRun) return entry.kind == JrnlEventKind::Appearance || entry.kind == JrnlEventKind::Disappearance;
    // Kinds 1 to 4 map to m_kinds[0] to m_kinds[3]. The range test comes first in the expression,
    // so kind 0 does not wrap round to a huge index.
    const auto kind = static_cast<std::size_t>(entry.kind);
    return kind >= 1 && kind <= 4 && m_kinds[kind - 1];
}

// The second test, for what the list entry cannot answer. In the in-run view it changes the walk,
// as it records the sources it meets, so it must be called once per entry and from the newest
// event to the oldest.
bool THTMLGridJrnl::EventLists(TJrnlEvent& event, TWalk& walk)
{
    const JrnlEventRecord& record = event.Record();
    if (m_setup.resource != nullptr && event.Source() != m_setup.resource) return false;
    if (m_inRun) {
        // Each source counts once, with its newest appearance or disappearance.
        if (!walk.seen.insert(event.Source()).second) return false;
        // ViewAck returns a state kept on the event, and UpdateViewAck works it out for the groups
        // of the current viewer. The update has to come first, or the answer could be the one left
        // by another session.
        event.UpdateViewAck(walk.groups);
        const bool waiting = event.ViewAck();
        // A disappearance shows only while it waits and its filter is on. Once acknowledged it is
        // hidden, and since its source is already in the seen set, the older appearance does not
        // come back in its place.
        const bool shown = record.Kind == JrnlEventKind::Appearance
            ? (waiting && m_appearedNotAcked) || (!waiting && m_appearedAcked)
            : waiting && m_endedNotAcked;
        if (!shown) return false;
    } else if (m_ackFilter != 0) {
        // Whether it waits for this user is worked out for the listed rows, and here only where it filters.
        event.UpdateViewAck(walk.groups);
        const bool waiting = event.ViewAck();
        if ((m_ackFilter == 1 && !waiting) || (m_ackFilter == 2 && waiting)) return false;
    }
    // The label must be the whole caption, as StrSameText compares the two texts; a part of it
    // does not match.
    if (!m_labelFilter.empty() && !StrSameText(record.Caption, m_labelFilter)) return false;
    if (!EventPasses(event)) return false;
    // The site's path is made only when a site is chosen: most lists have none, over many events.
    if (!walk.siteFilter.empty()) {
        // An event without a source has no site, and the site filter lets it through.
        const TNod* site = JrnlEventSiteNode(event.Source());
        if (site != nullptr && !SiteMatches(site->GetRootPath())) return false;
    }
    return true;
}

// Loads the complete list for the cases where WalkToPage does not apply, such as the in-run view,
// a sort on another column, or an export. The grid then sorts and pages these rows itself.
void THTMLGridJrnl::LoadRows()
{
    TWalk walk;
    if (!StartWalk(walk)) return;
    const TNodJrnl::TListIndex& list = m_journal.ListIndex();
    // The journal's size is an upper bound for the rows, so adding them needs no further growth.
    ReserveRows(static_cast<int>(list.size()));
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // The order of the tests matters: EventLists runs only for an entry that EntryLists has
        // passed, so a date or kind that does not fit cannot mark a source as seen.
        if (!EntryLists(*it, walk) || (walk.needsEvent && !EventLists(*it->event, walk))) continue;
        // RenderRow draws the acknowledge button from this state, so each listed row is brought up
        // to date even where no filter asked for it.
        it->event->UpdateViewAck(walk.groups);
        AddRow(it->event);
    }
}

// Tells whether the table's order is the journal's own, forwards or backwards. Then one page can
// be picked by counting along the list, without loading and sorting all the rows.
bool THTMLGridJrnl::WalksJournalOrder(bool& newestFirst)
{
    (void)Page(); // the session's state: sort, page, filter
    // The in-run view is excluded because it must walk newest first for its seen set to keep the
    // latest event of each source. The other cases need the complete set of rows, or have no page
    // to count.
    if (m_inRun || !PagerOn() || RowActionMode() || HasDropRow() || RowsPerPage() < 1) return false;
    // Without the sorted column in the table the rows stay in the order they were loaded: newest first.
    const bool sorted = FindSortColumn(SortKey()) != 0;
    // Only the event id follows the order of the list index; a sort on another column needs the
    // rows loaded first.
    if (sorted && SortKey() != Key(TJrnlColumn::ID)) return false;
    newestFirst = !sorted || Descending();
    return true;
}

void THTMLGridJrnl::Prepare()
{
    bool newestFirst = true;
    if (WalksJournalOrder(newestFirst))
        WalkToPage(newestFirst);
    else
        THTMLGrid::Prepare();
}

// Finds the rows of the current page in a walk over the list index, and adds those rows alone to
// the grid. The walk still goes to the end of the list, because the pager needs the total and the
// caption filter needs the captions met on the way.
void THTMLGridJrnl::WalkToPage(bool newestFirst)
{
    TWalk walk;
    if (!StartWalk(walk)) {
        // Nothing to list: the grid's own road, which writes no caption filter for an empty list.
        THTMLGrid::Prepare();
        return;
    }
    const bool filtering = FilterApplies();
    const bool noFilterText = FilterText().empty();
    // Per caption slot: 0 not met yet, 1 met and through the caption filter, 2 met and stopped by it.
    std::vector<std::uint8_t> captions(filtering ? m_journal.CaptionSlots() : 0, 0);
    const TNodJrnl::TListIndex& list = m_journal.ListIndex();
    std::int32_t listed = 0;
    // A page past the list's end shows its last page, found once the walk has counted the list.
    for (int pass = 0; pass < 2; ++pass) {
        // The half-open range of rows on the page, pages counting from 0: with 20 rows a page,
        // page 2 covers 40 up to but not including 60. The 64-bit type keeps the product from
        // overflowing for a large page number.
        const std::int64_t first = static_cast<std::int64_t>(RowsPerPage()) * Page();
        const std::int64_t end = first + RowsPerPage();
        listed = 0;
        walk.seen.clear();
        auto visit = [&](const TNodJrnl::TListEntry& entry) {
            if (!EntryLists(entry, walk) || (walk.needsEvent && !EventLists(*entry.event, walk))) return;
            if (filtering) {
                // The filter is worked out once per distinct caption and remembered in its slot,
                // so a caption shared by thousands of events costs a single comparison.
                std::uint8_t& caption = captions[entry.captionSlot];
                if (caption == 0)
                    caption = noFilterText || FilterPasses(m_journal.CaptionText(entry.captionSlot)) ? 1 : 2;
                if (caption == 2) return;
            }
            // Rows before and after the page are counted but not added. Counting happens after the
            // caption filter, so the total and the page positions refer to filtered rows.
            if (listed >= first && listed < end) {
                entry.event->UpdateViewAck(walk.groups);
                AddRow(entry.event);
            }
            ++listed;
        };
        if (newestFirst)
            for (auto it = list.rbegin(); it != list.rend(); ++it) visit(*it);
        else
            for (const TNodJrnl::TListEntry& entry : list) visit(entry);
        // No row added although some were listed means the page lies past the end. With 45 events,
        // 20 a page and page 5, the range 100 to 120 finds nothing; the clamp then gives page 2,
        // and the second pass adds rows 40 to 44.
        if (RowCount() != 0 || listed == 0) break;
        // The total has to be given to the grid before the clamp, since the last page follows from
        // it.
        SetPageRows(listed, {});
        ClampPage();
    }
    // Views, not copies, so the caption texts they refer to must outlive their use by the grid.
    std::vector<std::string_view> texts;
    if (filtering) {
        // Walking the journal's caption order gives the choices in that order without sorting them
        // here. Captions stopped by the filter (2) are offered as well, or choosing one caption
        // would remove the others from the list.
        const TNodJrnl::TCaptionOrder& order = m_journal.CaptionOrder();
        for (std::size_t i = 0; i < order.slots.size(); ++i)
            if (captions[order.slots[i]] != 0) texts.push_back(order.texts[i]);
    }
    SetPageRows(listed, std::move(texts));
}

// The plain text of a cell, used for drawing and, through CompareCellText, for sorting the columns
// that CompareRows does not treat as numbers. A null row gives an empty text.
std::string THTMLGridJrnl::CellText(void* row, std::uint32_t key)
{
    if (row == nullptr) return {};
    const JrnlEventRecord& record = Rec(row);
    switch (static_cast<TJrnlColumn>(key)) {
    case TJrnlColumn::ID:
        return std::to_string(record.Id);
    case TJrnlColumn::DateRec:
        return SecondsToText(record.DateRec, kDateLong);
    case TJrnlColumn::DateOrg:
        return SecondsToText(record.DateOrg, kDateLong);
    case TJrnlColumn::URL:
        return record.URL;
    case TJrnlColumn::Site:
        return record.Site;
    case TJrnlColumn::Caption:
        return record.Caption;
    case TJrnlColumn::State:
        return record.State;
    case TJrnlColumn::Kind:
        return std::string(1, JrnlKindChar(record.Kind));
    case TJrnlColumn::Family:
        // A negative family means that the event has no equipment, so no caption is looked up.
        return record.Family >= 0 ? AttribCaption(AttribEquipmentFolder(&m_journal), record.Family) : std::string();
    case TJrnlColumn::Zone: {
        // The record holds the zone's path, while the cell shows the node's caption. A path that
        // no longer resolves gives an empty cell.
        TNod* root = m_journal.Root();
        TNod* zone = !record.Zones.empty() && root != nullptr ? root->FindPath(record.Zones) : nullptr;
        return zone != nullptr ? zone->GetCaption() : std::string();
    }
    case TJrnlColumn::Class:
        return AttribCaption(AttribClassFolder(&m_journal), record.Class);
    case TJrnlColumn::ToDo:
        return record.ToDo;
    case TJrnlColumn::AckInfo:
        return record.AckInfo;
    case TJrnlColumn::Action:
        return record.Action;
    case TJrnlColumn::None:
    case TJrnlColumn::IconDiff:
    case TJrnlColumn::IconAcq:
    case TJrnlColumn::IconPJ:
    case TJrnlColumn::IconNote:
    case TJrnlColumn::IconSyn:
    case TJrnlColumn::IconDel:
        return {};
    }
    return {};
}

// Ids and dates are compared as numbers: as text, "10" would sort before "9", and formatted dates
// would follow their layout instead of time. The return values are those of CompareNumbers.
int THTMLGridJrnl::CompareRows(void* first, void* second, std::uint32_t key)
{
    switch (static_cast<TJrnlColumn>(key)) {
    case TJrnlColumn::ID:
        return CompareNumbers(Rec(first).Id, Rec(second).Id);
    case TJrnlColumn::DateRec:
        return CompareNumbers(Rec(first).DateRec, Rec(second).DateRec);
    case TJrnlColumn::DateOrg:
        return CompareNumbers(Rec(first).DateOrg, Rec(second).DateOrg);
    default:
        return CompareCellText(first, second, key);
    }
}

// Writes a submit button whose name carries the operation and whose value is what it acts on. In
// the journal's rows the value is the event id, which ReadJrnlPost turns back into an (op, id)
// pair for JrnlGridCommand.
void RessWriteCommandButton(THTMLBuffer& html, std::int32_t op, std::string_view value, std::int32_t image,
    std::string_view title, std::string_view cssClass, std::int32_t b)
{
    // The tag is left open so that the attributes can be added; the ">" comes with the style
    // further down.
    html.Tag("<button type=\"submit\"");
    html.Attr("class", cssClass);
    html.Attr("name", HTMLCtrlName(op, b));
    html.Attr("value", value);
    html.Attr("title", title);
    html.Tag(" style=\"padding:0px 1px;border:0px;background:none;cursor:pointer;\">");
    if (image != 0)
        html.WriteLibImageAlt(image, title);
    else
        html.Text(title);
    html.Tag("</button>");
}

// Draws one event as a table row, going through the columns in layout order. It relies on the
// loading step having refreshed ViewAck and read the user's level, and does neither itself.
void THTMLGridJrnl::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* event = static_cast<TJrnlEvent*>(row);
    if (html == nullptr || event == nullptr) return;
    const JrnlEventRecord& record = event->Record();
    // Kinds above 4 share the last entry, which keeps the index within the table.
    std::int32_t colour = m_colours[std::min<std::size_t>(static_cast<std::size_t>(record.Kind), 4)];
    // -1 stands for "take the colour of the event's class", and the class has separate colours for
    // a beginning, an end and a one-shot event. If the result is still negative, the row gets no
    // bgcolor.
    if (colour == -1) {
        const TEventColorKind kind = record.Kind == JrnlEventKind::Disappearance ? TEventColorKind::End
            : record.Kind == JrnlEventKind::Pulse                                ? TEventColorKind::OneShot
                                                                                 : TEventColorKind::Begin;
        colour = AttribClassColor(AttribClassFolder(&m_journal), record.Class, kind);
    }
    html->Tag("\r<tr border=\"1\" class=\"WJrnlRow\"");
    html->Attr("data-event", std::to_string(record.Id));
    if (colour >= 0) html->Attr("bgcolor", AttribColorText(colour));
    // The layout's text style: small rows fit the dates in their columns.
    html->Tag(" height=\"15\" style=\"font-size:");
    html->Int(SmallText() ? 10 : 12);
    if (BoldText())
        html->Tag("px;font-weight:bold;\">");
    else
        html->Tag("px;\">");
    const std::string eventTitle = T(TJrnlGridText::Event) + " #" + std::to_string(record.Id);
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TJrnlColumn>(column.key)) {
        case TJrnlColumn::DateRec:
        case TJrnlColumn::DateOrg:
            html->Tag("<td nowrap");
            html->Attr("title", eventTitle);
            html->Tag(">").Text(CellText(row, column.key)).Tag("</td>");
            break;
        case TJrnlColumn::IconDiff:
            html->Tag("<td align=\"center\">");
            if (record.Diff) html->WriteLibImageAlt(kImageBroadcast, T(73666));
            html->Tag("</td>");
            break;
        case TJrnlColumn::IconAcq:
            html->Tag("<td align=\"center\">");
            // Only an event waiting for this viewer shows the picture: as a button where the
            // viewer may acknowledge, as a plain picture otherwise. A non-zero actor number
            // changes the operation and is passed along in the button's name.
            if (event->ViewAck()) {
                if (MayAcknowledge())
                    RessWriteCommandButton(*html, m_actorNumber != 0 ? TJrnlActorKind::Ack : TJrnlGridOp::Ack,
                        std::to_string(record.Id), kImageAck, T(TJrnlGridText::AckOne), "WJrnlButton", m_actorNumber);
                else
                    html->WriteLibImage(kImageAck);
            }
            html->Tag("</td>");
            break;
        case TJrnlColumn::IconPJ:
            html->Tag("<td align=\"center\">");
            if (!event->JointFiles().empty())
                html->WriteNodWindowLink(&m_journal, 4, TResizable::Yes, TScrollbars::Yes, 150, 300,
                    TJrnlGridText::Attached, kImageAttachment, "", "FrEvent" + std::to_string(record.Id),
                    "EvID=" + std::to_string(record.Id) + "&");
            html->Tag("</td>");
            break;
        case TJrnlColumn::IconNote:
            html->Tag("<td align=\"center\">");
            // The information link belongs to the source, so the cell stays empty for an event
            // without one or whose source is not a resource.
            if (auto* ress = event->Source() != nullptr ? event->Source()->As<TNodRess>() : nullptr)
                html->WriteNodWindowLink(ress, 10, TResizable::Yes, TScrollbars::Yes, 400, 600,
                    TJrnlGridText::Information, kImageNote, "", "FrRessInfo", "");
            html->Tag("</td>");
            break;
        case TJrnlColumn::IconSyn:
            // The synoptic pages come later: a resource has none yet.
            html->WriteEmptyCell();
            break;
        case TJrnlColumn::IconDel:
            html->Tag("<td align=\"center\">");
            if (MayDelete())
                RessWriteCommandButton(*html, m_actorNumber != 0 ? TJrnlActorKind::Kill : TJrnlGridOp::Kill,
                    std::to_string(record.Id), kImageKill, T(TJrnlGridText::KillOne), "WJrnlButton", m_actorNumber);
            html->Tag("</td>");
            break;
        default:
            html->Tag("<td nowrap>").Text(CellText(row, column.key)).Tag("</td>");
            break;
        }
    }
    html->Tag("</tr>");
}

// The acknowledge and delete columns carry a button for the whole list in place of a title; the
// other columns are left to the base grid.
void THTMLGridJrnl::RenderColumnHeader(std::size_t index)
{
    THTMLBuffer* html = Builder();
    THTMLGridColumn column;
    if (html == nullptr || !GetColumn(index, column)) return;
    ReadUser();
    const auto key = static_cast<TJrnlColumn>(column.key);
    // The buttons post the page's form once the user has said yes.
    auto confirmButton = [&](int code, std::int32_t image, std::int32_t title, std::int32_t question, const char* id) {
        html->Tag("<button type=\"submit\"");
        html->Attr("id", id);
        // Without an actor the button has a page-wide code, which ReadJrnlPost recognises. With an
        // actor its name carries the actor's number and operation instead.
        if (m_actorNumber == 0)
            html->Attr("name", THTMLBuffer::ButtonName(code));
        else
            html->Attr("name",
                HTMLCtrlName(
                    code == TJrnlPageCode::AckAll ? TJrnlActorKind::AckAll : TJrnlActorKind::KillAll, m_actorNumber));
        html->Attr("value", "1");
        html->Attr("title", T(title));
        // A false result from confirm stops the browser from submitting the form. The question is
        // escaped for JavaScript because an apostrophe in a translated text would otherwise end
        // the string.
        html->Attr("onclick", "return confirm('" + JSStrEscape(T(question)) + "');");
        html->Tag(" style=\"padding:0px;border:0px;background:none;cursor:pointer;\">");
        html->WriteLibImageAlt(image, T(title));
        html->Tag("</button>");
    };
    if (key == TJrnlColumn::IconAcq) {
        // When the button is not allowed the heading stays blank, as the function returns either
        // way.
        if (m_setup.ackAllAllowed && MayAcknowledge() && !SmallSession(*html))
            confirmButton(
                TJrnlPageCode::AckAll, kImageAck, TJrnlGridText::AckAll, TJrnlGridText::AckAllAsk, "WJrnlAckAll");
        return;
    }
    if (key == TJrnlColumn::IconDel) {
        if (MayDelete())
            confirmButton(
                TJrnlPageCode::KillAll, kImageKill, TJrnlGridText::KillAll, TJrnlGridText::KillAllAsk, "WJrnlKillAll");
        return;
    }
    THTMLGrid::RenderColumnHeader(index);
}

// Acknowledges what the filters list on all pages, not just the page on view. The result is true
// if the journal accepted at least one event.
bool THTMLGridJrnl::AckAllListed(TNod* user)
{
    // Prepare may have loaded a single page through WalkToPage, so the complete list has to be
    // built before the rows are gone through.
    PrepareAllRows();
    if (user == nullptr || RowCount() == 0) return false;
    bool any = false;
    for (std::size_t i = 1; i <= RowCount(); ++i) {
        auto* event = static_cast<TJrnlEvent*>(RowAt(i));
        // The journal checks the user (enabled, level) and acknowledges its journal groups alone.
        if (event != nullptr && m_journal.Acknowledge(event->Id(), user)) any = true;
    }
    return any;
}

// Deletes the listed events on all pages and returns how many the journal agreed to delete. The
// grid has no rows left afterwards, so a caller that wants to draw it must build a new one.
std::int32_t THTMLGridJrnl::KillAllListed(TNod* user)
{
    PrepareAllRows();
    // The ids are collected first because deleting frees the events that the rows point to, and
    // reading a row after that would touch freed memory.
    std::vector<std::int32_t> ids;
    for (std::size_t i = 1; i <= RowCount(); ++i)
        if (auto* event = static_cast<TJrnlEvent*>(RowAt(i))) ids.push_back(event->Id());
    // The rows name freed events from here on.
    if (Rows() != nullptr) Rows()->Clear();
    std::int32_t killed = 0;
    for (std::int32_t id : ids)
        if (m_journal.KillEventBy(id, user)) ++killed;
    return killed;
}

// Appends a heading line and one line per listed event, over all pages, with CRLF line ends.
// Existing content of the text is kept.
void THTMLGridJrnl::ExportText(std::string& out, char separator)
{
    PrepareAllRows();
    // Read once so that the heading and the lines agree on whether there is a site column.
    const bool sites = m_journal.MultiSite();
    out += T(2481000);
    if (sites) out += separator + T(2481100);
    out += separator + T(48969) + separator + T(48841) + "\r\n";
    for (std::size_t i = 1; i <= RowCount(); ++i) {
        const JrnlEventRecord& record = Rec(RowAt(i));
        out += JrnlExportField(SecondsToText(record.DateOrg, kDateLong).substr(0, 63));
        if (sites) out += separator + JrnlExportField(record.Site);
        out += separator + JrnlExportField(record.Caption) + separator + JrnlExportField(record.State) + "\r\n";
    }
}

// ---------------------------------------------------------------------------------------------------
// The journal's pages

namespace {

constexpr std::int32_t kRowsDefault = 20;
constexpr std::int32_t kImageExport = TStoreItem::ButtonExport;
constexpr std::int32_t kImageSetup = kGridPrefIcon;
constexpr std::int32_t kImageInRun = 2085719;

// What the journal page's form posted: the last button, and the rows' commands in their order.
struct TJrnlPosted {
    int last = 0;
    bool ackAll = false;
    bool killAll = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> commands; // (op, event id)
};

// Returns an empty result unless the request is a POST whose form can be read, so opening a link
// with the same names triggers nothing.
TJrnlPosted ReadJrnlPost(THTMLBuffer& html)
{
    TJrnlPosted posted;
    if (!html.IsPostRequest() || !html.BeginFormRead()) return posted;
    std::string value;
    int code = 0;
    while (html.NextPostedAction(value, kHTMLTextMax, code)) {
        // Row buttons share a single code; which operation was pressed comes from CommandA. They
        // skip the lines below, so they do not change the last page button.
        if (code == ButtonCodeOf(THTMLButton::Command)) {
            const std::int32_t id = StrToIntS(value);
            // An id that is not positive cannot name an event and is dropped.
            if (id > 0) posted.commands.emplace_back(html.CommandA(), id);
            continue;
        }
        if (code == TJrnlPageCode::AckAll) posted.ackAll = true;
        if (code == TJrnlPageCode::KillAll) posted.killAll = true;
        posted.last = code;
    }
    return posted;
}

// A journal table with the journal's layout, the request's filters when asked, its rows loaded and sorted.
THTMLGridJrnl& MakeGrid(
    TNodJrnl& journal, THTMLBuffer& html, TNod* owner, const TJrnlGridSetup& setup, bool requestFilters)
{
    // The control belongs to the HTML buffer and not to the caller, which must not delete it but
    // may hand it back with FreeControl.
    auto& grid = html.MakeControl<THTMLGridJrnl>(journal, owner, setup);
    TNod* layout = journal.ChildById(TJrnlProp::PrefJrnl);
    // The layout comes before Prepare because the way the rows are gathered depends on whether the
    // sorted column is in the table. Without a stored layout the null pointer brings in the
    // default columns.
    grid.ApplyLayout(layout != nullptr ? layout->As<TNodPropGridPref>() : nullptr);
    if (requestFilters) grid.ApplyRequestFilters(setup.inRun);
    (void)grid.ApplyPost();
    // Comes last, since the rows are chosen here from the columns and filters set above.
    grid.Prepare();
    return grid;
}

// The setup for the journal's own page: all groups, the optional columns and the request's
// filters. StartWalk later cuts the groups down to the user's.
THTMLGridJrnl& MakeJournalGrid(TNodJrnl& journal, THTMLBuffer& html, bool inRun, std::int32_t rows)
{
    TJrnlGridSetup setup;
    AttribSetFill(setup.groups);
    setup.ackAllAllowed = html.UserLevel() >= 3;
    setup.synopticColumn = setup.noteColumn = setup.attachmentColumn = setup.diffusionColumn = true;
    setup.inRun = inRun;
    setup.dateTo = THTMLGridJrnl::kDateToJournalPage;
    // These two bounds matter mainly on a JrnlClear request, where ApplyRequestFilters returns
    // early; otherwise JrnlDateRange sets the upper one anew, and the lower one too for choices 0
    // to 7.
    setup.dateFrom = 1;
    setup.showSiteSelect = true;
    setup.rowsPerPage = rows;
    return MakeGrid(journal, html, &journal, setup, true);
}

} // namespace

// Carries out one row command and returns whether the journal did it. An id below 1 or an unknown
// operation changes nothing and gives false.
bool JrnlGridCommand(TNodJrnl& journal, std::int32_t op, std::int32_t id, TNod* user)
{
    if (id <= 0) return false;
    if (op == TJrnlGridOp::Ack) return journal.Acknowledge(id, user);
    if (op == TJrnlGridOp::Kill) return journal.KillEventBy(id, user);
    return false;
}

// A journal table limited to the events of one resource. The session's journal filters are not
// applied, so a choice made on the journal page does not narrow this table.
THTMLGridJrnl& MakeResourceJournalGrid(TNodJrnl& journal, THTMLBuffer& html, TNod& resource, TNod* owner)
{
    TJrnlGridSetup setup;
    AttribSetFill(setup.groups);
    setup.synopticColumn = setup.attachmentColumn = setup.diffusionColumn = true;
    setup.rowsPerPage = kResourceLogRows;
    // The grid keeps this pointer and compares it with each event's source, so the resource must
    // live as long as the grid.
    setup.resource = &resource;
    return MakeGrid(journal, html, owner, setup, false);
}

namespace {

// The event the query parameter names, when the session user's journal groups meet its groups: the table
// lists no other, and a number typed in the address shows no more.
TJrnlEvent* RequestedEvent(TNodJrnl& journal, THTMLBuffer& html, std::string_view name)
{
    std::string value;
    if (!html.FindQueryParam(name, value)) return nullptr;
    TJrnlEvent* event = journal.FindEvent(StrToIntS(value));
    auto* user = html.UserNod() != nullptr ? html.UserNod()->As<TNodUser>() : nullptr;
    // An unknown event and a missing session user give the same null as an event outside the
    // user's groups, so a caller cannot tell these cases apart.
    if (event == nullptr || user == nullptr) return nullptr;
    return AttribSetIntersects(event->Record().GroupSet, UserGroupSet(*user, TUserProp::GroupJrnl)) ? event : nullptr;
}

// The titles of the event's details.
constexpr std::int32_t kTextGroup = 71133;
constexpr std::int32_t kTextEquipment = 71038;
constexpr std::int32_t kTextArea = 69071;
constexpr std::int32_t kTextClass = 71166;

// Page 2: the event's groups, equipment, area and class, each in a fieldset where the station defines them.
void WriteJrnlEventDetails(TNodJrnl& journal, THTMLBuffer& html, const TJrnlEvent& event)
{
    const JrnlEventRecord& record = event.Record();
    auto italic = [&](std::string_view text) { html.Tag("<i>").Text(text).Tag("</i>"); };
    if (TNodAttribFolderGroup* groups = AttribGroupFolder(&journal); groups != nullptr && groups->Count() > 0) {
        html.FieldsetBegin(T(kTextGroup), groups->GetIcon());
        AttribWriteHTMLSetList(html, groups, record.GroupSet, 150);
        html.FieldsetEnd();
    }
    if (TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(&journal);
        equipment != nullptr && equipment->Count() > 0) {
        html.FieldsetBegin(T(kTextEquipment), equipment->GetIcon());
        italic(AttribCaption(equipment, record.Family));
        html.FieldsetEnd();
    }
    TNodAttribFolderSet* attributes = AttribNode(&journal);
    // The block appears as soon as the event has a zone path. If the path no longer leads to a
    // zone, the frame is still written but stays empty.
    if (TNod* zones = attributes != nullptr ? attributes->ZoneFolder() : nullptr;
        zones != nullptr && !record.Zones.empty()) {
        TNod* root = journal.Root();
        TNod* zone = root != nullptr ? root->FindPath(record.Zones) : nullptr;
        html.FieldsetBegin(T(kTextArea), zones->GetIcon());
        if (zone != nullptr && zone->IsOfClass(TNodAttribZone::StaticClass())) italic(zone->GetCaption());
        html.FieldsetEnd();
    }
    if (TNodAttribFolderClass* classes = AttribClassFolder(&journal); classes != nullptr && classes->Count() > 0) {
        html.FieldsetBegin(T(kTextClass), classes->GetIcon());
        italic(AttribCaption(classes, record.Class));
        html.FieldsetEnd();
    }
}

// Page 4: the event's origin date, caption and state, then its attached files, each a link to page 5.
void WriteJrnlAttachmentsPage(TNodJrnl& journal, THTMLBuffer& html, const TJrnlEvent& event)
{
    const JrnlEventRecord& record = event.Record();
    html.Clear();
    html.SetCompact();
    html.FormBeginHeader(
        T(TJrnlGridText::Event) + " #" + std::to_string(record.Id), journal.GetIcon(), THeaderButtons {}, 4, &journal);
    html.FormTableBegin(100, 23);
    html.WriteInfoRowIntl(JrnlColumnCaptionId(Key(TJrnlColumn::DateOrg)), SecondsToText(record.DateOrg, kDateLong));
    html.WriteInfoRowIntl(JrnlColumnCaptionId(Key(TJrnlColumn::Caption)), record.Caption);
    html.WriteInfoRowIntl(JrnlColumnCaptionId(Key(TJrnlColumn::State)), record.State);
    html.WriteSectionRowIntl(TJrnlGridText::Attached);
    // The files are numbered from 1, and the number travels in the link as EvJFileID.
    // WriteJrnlAttachment relies on the same numbering and order.
    std::int32_t number = 0;
    for (const auto& file : event.JointFiles()) {
        ++number;
        html.FieldRowBegin(std::to_string(number));
        const std::string url
            = WebNodUrl(&journal, 5) + "?" + UrlParamInt("EvID", record.Id) + "&" + UrlParamInt("EvJFileID", number);
        html.WriteLink(url, file->Name(), 0, TLinkUnderline::Yes, 0, 0, "FrJFile");
        html.FieldRowEnd();
    }
    html.TableEnd();
}

// Page 5: the attached file numbered "EvJFileID" (from 1) as the answer, under its own name.
bool WriteJrnlAttachment(THTMLBuffer& html, const TJrnlEvent& event)
{
    // Returning false happens before anything is written, so the caller can still answer with
    // another page. The number is checked against both ends before 1 is taken off: file 3 is
    // files[2].
    const std::int32_t number = html.GetQueryParamInt("EvJFileID");
    const auto& files = event.JointFiles();
    if (number < 1 || static_cast<std::size_t>(number) > files.size()) return false;
    const TJrnlEventJointFile& file = *files[static_cast<std::size_t>(number) - 1];
    const std::string& name = file.Name();
    // The last dot splits the name: "report.final.pdf" is sent as "report.final" with the
    // extension "pdf". A name without a dot goes out whole, with an empty extension.
    const std::size_t dot = name.rfind('.');
    html.Clear();
    html.SetAttachment(file.ContentKind(),
        dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(0, dot), false,
        dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1));
    html.AppendRequestBytes(file.Data().View());
    return true;
}

} // namespace

// Answers the journal's pages by mode: 0 is the journal, 1 the in-run view, 2 an event's details,
// 3 an empty page, 4 the list of attached files and 5 one such file. Other modes get the page that
// closes its window.
void WriteJrnlListPage(TNodJrnl& journal, THTMLBuffer& html)
{
    const std::int32_t mode = html.PageMode();
    if (mode == 4 || mode == 5) {
        const TJrnlEvent* event = RequestedEvent(journal, html, "EvID");
        if (event != nullptr && !event->JointFiles().empty()) {
            if (mode == 4) {
                WriteJrnlAttachmentsPage(journal, html, *event);
                return;
            }
            // Falls through to the closing page when the file number is out of range, just as for
            // an event that is unknown, not visible to the user or without files.
            if (WriteJrnlAttachment(html, *event)) return;
        }
        html.WriteCloseWindowPage();
        return;
    }
    if (mode == 2 || mode == 3) {
        // A page of its own, empty but for the details of the event "ITEM" names on page 2.
        html.Clear();
        html.SetCompact();
        if (mode == 2)
            if (const TJrnlEvent* event = RequestedEvent(journal, html, "ITEM"))
                WriteJrnlEventDetails(journal, html, *event);
        return;
    }
    if (mode != 0 && mode != 1) {
        html.WriteCloseWindowPage();
        return;
    }
    const bool inRun = mode == 1;
    TNod* user = html.UserNod();
    std::int32_t rows = kRowsDefault;
    std::string item;
    // On the two table pages ITEM is the number of rows per page, while on page 2 it names an
    // event. The clamp turns 0 or 1 into 2 and holds the upper end at 10000.
    if (html.FindQueryParam("ITEM", item)) rows = std::clamp(StrToIntS(item), 2, 10000);

    // Acknowledging and deleting come only from a POST of this page's form; the journal checks the user's
    // level and journal groups for each event.
    const TJrnlPosted posted = ReadJrnlPost(html);
    // Runs before the grid is made, so an event deleted here is no longer in the list when its
    // rows are chosen.
    for (const auto& [op, id] : posted.commands) (void)JrnlGridCommand(journal, op, id, user);
    if (posted.last == TJrnlPageCode::Clear) (void)journal.ClearAllBy(user);

    THTMLGridJrnl* grid = &MakeJournalGrid(journal, html, inRun, rows);
    if (posted.ackAll) (void)grid->AckAllListed(user);
    if (posted.killAll) {
        (void)grid->KillAllListed(user);
        // The old grid has lost its rows, so it is given back and a new one is built from what
        // remains. The pointer is replaced at once, as the old control must not be used after
        // this.
        html.FreeControl(*grid);
        grid = &MakeJournalGrid(journal, html, inRun, rows);
    }
    // The export answers the request by itself: the page is dropped and the tab-separated text is
    // sent instead. It is placed after the grid is built because it exports the list with the
    // current filters.
    if (posted.last == TJrnlPageCode::Export) {
        std::string text;
        grid->ExportText(text, '\t');
        html.Clear();
        html.SetAttachment(2, "JRNL", true, "Txt");
        html.AppendRequestBytes(text);
        return;
    }
    // Switched before the toolbar is written, so that the toolbar shows the new state.
    if (posted.last == TJrnlPageCode::Refresh)
        (void)html.SetSessionVarByte("JrnlRefresh", !html.GetSessionVarByte("JrnlRefresh", false));

    html.Clear();
    if (html.UserLevel() >= 3)
        if (TNod* layout = journal.ChildById(TJrnlProp::PrefJrnl))
            html.ToolbarAddWindow(
                kImageSetup, TGridPrefText::Caption, TResizable::Yes, 300, 500, "WGridPref", "", 0, layout);
    html.ToolbarAddPost(kImageExport, T(66401), TJrnlPageCode::Export);
    html.ToolbarAddAutoRefresh("JrnlRefresh", 30, TJrnlPageCode::Refresh);
    const std::string title = T(inRun ? TJrnlGridText::InRun : TJrnlGridText::EventsLog) + " ("
        + std::to_string(grid->ListedRowCount()) + ")";
    html.FormBeginHeader(
        title, inRun ? kImageInRun : journal.GetIcon(), HeaderButtons({ THTMLButton::Refresh }), mode, &journal);
    grid->Render();
}

// Writes the filter menu. Its links open the journal page with one query parameter, which
// ApplyRequestFilters stores in the session; the menu reads the same session variables to mark the
// current choice and to open its group.
void WriteJrnlMenu(TNodJrnl& journal, THTMLBuffer& html)
{
    html.Clear();
    // Any mode other than 1 gives the journal's own menu, so the links lead to page 0 or page 1
    // and to no other.
    const std::int32_t mode = html.PageMode() == 1 ? 1 : 0;
    const std::string page = WebNodUrl(&journal, mode) + "?";
    auto link = [&](std::string_view name, std::string_view value) { return page + UrlParam(name, value); };
    // An accordion: the open group "Selection", then one group per filter, open while its filter is set.
    html.Tag("<div id=\"WJrnlMenu\" style=\"background:#FFFFFF;color:#000000;\">");
    html.SlideBoxBegin(-100, 0, 0);
    // The whole journal, the sets, then the station and the sites.
    html.SlideGroupBeginIntl(TRessGridText::Selection, 0, 0, true);
    {
        const std::string current = html.GetSessionVarText("JrnlItemSet", "");
        TNod* root = journal.Root();
        // An empty selection skips the lookup, and a path that no longer resolves leaves no node
        // marked among the sets.
        TNod* currentNode = !current.empty() && root != nullptr ? root->FindPath(current) : nullptr;
        auto& tree = html.MakeControl<THTMLTree>(&journal, "WMain", false, false, "WJrnlSelection");
        // Its caption is the same in every language.
        (void)tree.AddItem(nullptr, "Tout le journal", "", link("JrnlItemSet", ""), 0, 0, current.empty(), true);
        HTMLTreeAddSets(html, tree, nullptr, currentNode, "JrnlItemSet", mode, &journal, false, true);
        THTMLTreeItem* sites
            = tree.AddItem(nullptr, T(TRessGridText::Sites), "", link("JrnlItemSet", ""), 0, 0, false, true);
        tree.AddItem(sites, StationCaption(), ":", link("JrnlItemSet", ":"), 0, 0, current == ":", false);
        // With null, the sites are listed whatever their groups, unlike the select in the table's
        // pager, which follows the user's journal groups. The events shown are still limited by
        // the groups in StartWalk.
        for (TNod* site : RessSitesMeeting(nullptr)) {
            const std::string path = site->GetRootPath();
            tree.AddItem(
                sites, site->GetCaption(), path, link("JrnlItemSet", path), 0, 0, StrSameText(path, current), false);
        }
        html.Tag("<div style=\"background:#E1E1E1;\">");
        tree.Render();
        html.Tag("</div>");
    }
    html.SlideGroupEnd();
    // The label: a caption the events must have (a selection, kept in the session like the others).
    {
        // The text comes back through the session, so the field shows the label that is in force,
        // and submitting it empty removes the filter.
        const std::string label = html.GetSessionVarText("JrnlLibelle", "");
        html.SlideGroupBeginIntl(TJrnlGridText::LabelFilter, 0, 0, !label.empty());
        html.Tag("<form id=\"WJrnlLabel\" method=\"get\" target=\"WMain\" style=\"margin:2px;\"");
        html.Attr("action", WebNodUrl(&journal, mode));
        html.Tag("><input type=\"text\" name=\"JrnlLibelle\" size=\"16\" maxlength=\"63\"");
        html.Attr("value", label);
        html.Tag("></form>");
        html.SlideGroupEnd();
    }
    // The groups the user's journal groups meet, and the equipment.
    {
        TNodAttribFolderGroup* groups = AttribGroupFolder(&journal);
        TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(&journal);
        if (groups != nullptr || equipment != nullptr) {
            const std::int32_t group = html.GetSessionVarInt("JrnlGroup", -1);
            const std::int32_t family = html.GetSessionVarInt("JrnlEquipment", -1);
            html.SlideGroupBeginIntl(TRessGridText::AttribFilter, 0, 0, group >= 0 || family >= 0);
            auto& tree = html.MakeControl<THTMLTree>(&journal, "WMain", false, false, "WJrnlAttributes");
            auto* user = html.UserNod() != nullptr ? html.UserNod()->As<TNodUser>() : nullptr;
            // Without a session user the set is empty and no group is offered below, which matches
            // the empty table that such a session gets.
            const TAttribSet mine = user != nullptr ? UserGroupSet(*user, TUserProp::GroupJrnl) : TAttribSet {};
            if (groups != nullptr) {
                THTMLTreeItem* branch = tree.AddItem(
                    nullptr, groups->GetCaption(), "", link("JrnlGroup", ""), 0, 0, group < 0, group >= 0);
                // The group ids run from 0 and may have gaps, so each is checked before its item
                // is added. A group outside the user's set is left out, since choosing it would
                // list nothing.
                for (int id = 0; id < groups->Count(); ++id)
                    if (AttribSetHas(mine, id) && groups->AttribById(id) != nullptr)
                        tree.AddItem(branch, AttribCaption(groups, id), std::to_string(id),
                            link("JrnlGroup", std::to_string(id)), 0, 0, group == id, false);
            }
            if (equipment != nullptr && equipment->Count() > 0) {
                THTMLTreeItem* branch = tree.AddItem(
                    nullptr, equipment->GetCaption(), "", link("JrnlEquipment", ""), 0, 0, family < 0, family >= 0);
                for (int id = 0; id < equipment->Count(); ++id)
                    if (equipment->AttribById(id) != nullptr)
                        tree.AddItem(branch, AttribCaption(equipment, id), std::to_string(id),
                            link("JrnlEquipment", std::to_string(id)), 0, 0, family == id, false);
            }
            tree.Render();
            html.SlideGroupEnd();
        }
    }
    // The event filters: in-run states or acknowledgement.
    {
        // The two menus use separate variables because their numbers differ in meaning: 1 is an
        // acknowledged appearance in the in-run view, but an event not yet acknowledged in the
        // journal.
        const char* name = mode == 1 ? "JrnlEnCoursAck" : "JrnlAck";
        const std::int32_t current = html.GetSessionVarInt(name, 0);
        html.SlideGroupBeginIntl(TJrnlGridText::EventFilter, 0, 0, current != 0);
        auto& tree = html.MakeControl<THTMLTree>(&journal, "WMain", false, false, "WJrnlKinds");
        THTMLTreeItem* root = tree.AddItem(nullptr, T(69000), "", link(name, "0"), 0, 0, current == 0, true);
        if (mode == 1) {
            tree.AddItem(root, T(TJrnlGridText::AppAck), "1", link(name, "1"), 0, 0, current == 1, false);
            tree.AddItem(root, T(TJrnlGridText::AppNoAck), "2", link(name, "2"), 0, 0, current == 2, false);
            tree.AddItem(root, T(TJrnlGridText::EndNoAck), "3", link(name, "3"), 0, 0, current == 3, false);
        } else {
            tree.AddItem(root, T(TJrnlGridText::Acked), "2", link(name, "2"), 0, 0, current == 2, false);
            tree.AddItem(root, T(TJrnlGridText::NotAcked), "1", link(name, "1"), 0, 0, current == 1, false);
        }
        tree.Render();
        html.SlideGroupEnd();
    }
    // The dates.
    {
        const std::int32_t current = html.GetSessionVarInt("JrnlDate", 0);
        html.SlideGroupBeginIntl(TJrnlGridText::DateFilter, 0, 0, current != 0);
        auto& tree = html.MakeControl<THTMLTree>(&journal, "WMain", false, false, "WJrnlDates");
        THTMLTreeItem* root
            = tree.AddItem(nullptr, JrnlDateChoiceText(0), "0", link("JrnlDate", "0"), 0, 0, current == 0, true);
        // Choices 1 to 7 hang below choice 0, which sets no date limit. The range has to agree
        // with the cases of JrnlDateRange and the check in JrnlDateChoiceText.
        for (std::int32_t choice = 1; choice <= 7; ++choice)
            tree.AddItem(root, JrnlDateChoiceText(choice), std::to_string(choice),
                link("JrnlDate", std::to_string(choice)), 0, 0, current == choice, false);
        tree.Render();
        html.SlideGroupEnd();
    }
    // Clearing every filter, always in view.
    html.Tag("<tr><td colspan=2>");
    {
        auto& tree = html.MakeControl<THTMLTree>(&journal, "WMain", false, false, "WJrnlClear");
        // The value 1 is a mere filler: ApplyRequestFilters looks for the parameter's presence and
        // then clears the session's filters together.
        tree.AddItem(nullptr, T(TRessGridText::CancelFilters), "", link("JrnlClear", "1"), 0, 0, false, false);
        tree.Render();
    }
    html.Tag("</td></tr>");
    html.SlideBoxEnd();
    html.Tag("</div>");
}
