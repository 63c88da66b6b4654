// The compact pages of small screens (see Ress_PPC.h).

#include "resources/Ress_PPC.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_Set.h"
#include "web/Srv_Attrib.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <array>
#include <set>

namespace {

// Texts of the store.
constexpr std::int32_t kTextLog = 73630; // "Log"
constexpr std::int32_t kTextStatus = 48841; // "Status"
constexpr std::int32_t kTextAutomatic = 45001; // "Automatic"
constexpr std::int32_t kTextForced = 99655; // "Forced in Manual Mode"
constexpr std::int32_t kTextValue = 99776; // "Value"
constexpr std::int32_t kTextAttribute = 97113; // "Attribute"
constexpr std::int32_t kTextGroups = 71001; // "Groups"
constexpr std::int32_t kTextArea = 69071; // "Area"
constexpr std::int32_t kTextEnable = 40001; // "Enable"
constexpr std::int32_t kTextRefresh = 40257; // "Refresh"
// The tab of one resource, and the only set choice when there is no set: shown as they stand.
constexpr std::string_view kRessourceLabel = "Ressource";
constexpr std::string_view kNoSet = "Il n'y a pas d'ensemble";
constexpr std::string_view kParameters = "Parameters";
constexpr std::string_view kEquipment = "Equipment";
constexpr std::string_view kClass = "Class";
constexpr std::string_view kFalse = "False";
constexpr std::string_view kTrue = "True";

// Tab pictures: current tab left, middle, right; the other tabs the same.
constexpr std::array<std::int32_t, 3> kTabCurrent = { 19428, 19768, 19598 };
constexpr std::array<std::int32_t, 3> kTabOther = { 19923, 20143, 20033 };
constexpr std::int32_t kImageEnable = 2113088;
constexpr std::int32_t kImageRefresh = 2113282;

// The journal periods of the "Log" tab: caption, rows at most, seconds back (0 all), ongoing only.
struct TPeriod {
    std::string_view caption;
    std::size_t rows;
    std::uint32_t back;
    bool ongoing;
};
// A period's position in this table is its identity: it is written as the option value, posted
// back and kept in the session. Reordering the entries changes what a stored choice means, and the
// clamps to 0..5 in WriteLogTab and in WriteHTMLPage must follow the table's size.
constexpr std::array<TPeriod, 6> kPeriods = { {
    { "10 last events", 10, 0, false },
    { "Past hour", 300, 3600, false },
    { "Past 24 hours", 300, 86400, false },
    { "Past 7 days", 300, 604800, false },
    { "300 Past events", 300, 0, false },
    { "Ongoing Events", 300, 0, true },
} };
// The count goes on past the rows shown: "10 last events" lists 10 rows, but its header can say 57
// or ">300".
constexpr std::size_t kCountLimit = 300;
// Serves as both the row limit and the count limit of the resource tab, so the heading there reads
// at most ">20".
constexpr std::size_t kResourceRows = 20;

// The colours of the journal's rows by the event's kind (skin colours); 23 for the others.
std::uint8_t KindColour(JrnlEventKind kind)
{
    switch (kind) {
    case JrnlEventKind::Pulse:
        return 12;
    case JrnlEventKind::Appearance:
        return 5;
    case JrnlEventKind::Disappearance:
        return 8;
    case JrnlEventKind::System:
        return 16;
    default:
        return 23;
    }
}

std::string T(std::int32_t number) { return HTMLIntlText(number); }

TAttribSet UserSet(const THTMLPage& html, std::int32_t setId)
{
    // Without a logged-in user the lists stay empty: the user's groups are empty.
    return RessUserSet(html.UserNod(), setId);
}

// The grid stops counting one past its limit, so a larger number only means "more than": with a
// limit of 300, 300 is written as "300" and 301 as ">300".
void WriteCount(THTMLPage& html, std::size_t found, std::size_t limit)
{
    if (found > limit)
        html.Text(">" + std::to_string(limit));
    else
        html.Text(std::to_string(found));
}

// The icon of a node as a link to the compact page's resource tab.
void ResourceIconLink(THTMLPage& html, TNod& page, TNod& ress)
{
    html.Tag("<a");
    // ITEM carries the path of the resource; WriteHTMLPage gets the node back from ItemNod() and
    // checks the view right again there, so the link itself grants nothing.
    html.Attr("href", html.NodPageUrl(&page, TNodPPC::kTabRessource, "ITEM=" + ress.GetRootPath() + "&"));
    html.Tag(">");
    html.WriteLibImage(ress.GetIcon());
    html.Tag("</a>");
}

// Writes the choice of sets and, below it, the resources of the chosen set. The choice lives in
// the session as the path of the set, so it holds from one page to the next.
void WriteSetSelect(THTMLPage& html, TNodPPC& page)
{
    html.Tag("<table cellspacing=\"0px\" class=\"Grid\"><tr class=\"header\"><td class=\"lastcell\" "
             "style=\"text-align:center;\">");
    // The select bears the name of a button, so its value comes back through NextPostedAction with
    // the code kCommandSet.
    html.SelectBegin(1, 0, true, THTMLBuffer::ButtonName(TNodPPC::kCommandSet));
    std::vector<TNodSet*> sets;
    // Walks the tree below the folder depth first without recursion. With a plain node A holding
    // the set A1, followed by the set B, it visits A, goes down to A1, climbs back to A, steps to
    // B, climbs to the folder and ends.
    if (TNodFolderSet* folder = SetFolderOf(&page)) {
        TNod* at = folder->FirstChild();
        while (at != nullptr) {
            if (auto* set = at->As<TNodSet>()) sets.push_back(set);
            // Only nodes that are not sets are entered; whatever lies below a set is not searched
            // for further sets.
            if (at->FirstChild() != nullptr && at->As<TNodSet>() == nullptr) {
                at = at->FirstChild();
                continue;
            }
            while (at != nullptr && at != folder && at->NextSibling() == nullptr) at = at->Parent();
            // After the climb the node is either the folder (or null), which ends the walk, or one
            // that has a next sibling to go on with.
            at = at != nullptr && at != folder ? at->NextSibling() : nullptr;
        }
    }
    // Stays null when the stored path matches no set, for instance after the set was removed; the
    // grid then renders its table without rows.
    TNodSet* current = nullptr;
    if (sets.empty()) {
        html.WriteOptionColor("1", kNoSet, true, 16, true);
    } else {
        // Without a stored choice the first set found is used, so a first visit already has a set.
        const std::string path = html.GetSessionVarText(TNodPPC::kSetSession, sets.front()->GetRootPath());
        for (TNodSet* set : sets) {
            // Compared by path, since the session keeps text and not a pointer that could outlive
            // the set.
            if (set->GetRootPath() == path) current = set;
            if (!set->UsePPC()) continue;
            html.WriteOptionColor(set->GetRootPath(), set->GetCaption(), true, 16, set->GetRootPath() == path);
        }
    }
    html.SelectEnd();
    html.Tag("</td></tr></table>");
    if (sets.empty()) return;
    auto& grid = html.MakeControl<THTMLGridPPCEtat>(&page, current);
    grid.Prepare();
    grid.Render();
}

// Writes the period's select with the number of events found, then the events. The grid is made
// and prepared first because the count stands above the rows.
void WriteLogTab(THTMLPage& html, TNodPPC& page)
{
    // The value indexes kPeriods, so it is clamped on reading too, whatever the session holds.
    // Nothing stored gives 0, the ten last events.
    const std::int32_t period = std::clamp<std::int32_t>(html.GetSessionVarInt(TNodPPC::kPeriodSession, 0), 0, 5);
    const TPeriod& choice = kPeriods[static_cast<std::size_t>(period)];
    const std::uint32_t now = static_cast<std::uint32_t>(Now());
    // The test keeps the unsigned subtraction from wrapping: with a clock at 1000 and 3600 seconds
    // back the start is 0, not 4294964696. A period without a time limit starts at 0 as well.
    const std::uint32_t from = choice.back != 0 && now > choice.back ? now - choice.back : 0;
    // No resource is given, so events of all sources are taken and each row also shows the icon
    // and caption of its source.
    auto& grid = html.MakeControl<THTMLGridPPCJrnl>(&page, Journal(), from, choice.ongoing, choice.rows, nullptr);
    grid.countLimit = kCountLimit;
    // Found() is 0 until this has run, so it must come before WriteCount below.
    grid.Prepare();
    html.Tag("<table cellspacing=\"0px\" class=\"Grid\"><tr class=\"header\"><td "
             "style=\"text-align:center;border-right:0px;\">");
    html.SelectBegin(1, -100, true, THTMLBuffer::ButtonName(TNodPPC::kCommandPeriod));
    for (std::size_t i = 0; i < kPeriods.size(); ++i)
        html.WriteOptionColor(std::to_string(i), kPeriods[i].caption, true, 16, static_cast<std::int32_t>(i) == period);
    html.SelectEnd();
    html.Tag("</td><td style=\"text-align:center;border-left:0px;\"><b>(");
    WriteCount(html, grid.Found(), kCountLimit);
    html.Tag(")</b></td></tr></table>");
    grid.Render();
}

// One row of the resource tab's three-column table: a picture cell and a text cell spanning the
// other two. An icon of 0 leaves the picture cell empty but still writes it, to keep the columns
// in line.
void WriteAttributeRow(THTMLPage& html, std::int32_t icon, std::string_view label, std::string_view value)
{
    html.Tag("<tr class=\"Grid\"><td class=\"img\">");
    if (icon != 0) html.WriteLibImage(icon);
    html.Tag("</td><td colspan=\"2\" class=\"lastcell\"><b> ").Text(label).Tag(" : </b>").Text(value);
    html.Tag("</td></tr>");
}

// Writes one resource from top to bottom in a single table: title, state, parameters, extra rows,
// attributes and the journal's heading; the journal rows follow in a table of their own. The
// caller has already checked the view right.
void WriteRessourceTab(THTMLPage& html, TNodPPC& page, TNodRess& ress)
{
    // Runs one cycle of an active resource before anything is written, so the state shown below is
    // fresh.
    if (ress.Active()) ress.StateChanged(TNodCommand::Tick);
    html.Tag("<table cellspacing=\"0px\" class=\"Grid\"><tr class=\"header\"><td class=\"img\" "
             "style=\"border-right:0px;\">");
    html.WriteLibImage(ress.GetIcon());
    const bool edit = ress.HasOption(TRessOption::CompactCommands) && ress.CanCommand(html.Request());
    // The conjunction can switch edit mode off but not on. The value writers called later ask
    // EditMode(), so a user who may not command the resource gets plain text from them.
    html.SetEditMode(edit && html.EditMode());
    if (edit) {
        html.Tag("</td><td style=\"border-left:0px;border-right:0px;\"><b>");
        // Cut at 20 characters instead of the 25 used below, as this title shares its row with two
        // buttons.
        PPCCutText(html, ress.GetCaption(), {}, 20);
        html.Tag("</b></td><td style=\"padding:0px;text-align:right;border-left:0px;\">");
        html.WriteLibImageSubmit(ButtonCodeOf(THTMLButton::Validate), kImageEnable, true, kTextEnable);
        html.WriteLibImageSubmit(ButtonCodeOf(THTMLButton::Refresh), kImageRefresh, true, kTextRefresh);
        html.Tag("</td></tr><tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\"><b>").Text(T(kTextStatus));
        html.Tag(" :</b> ").Text(ress.GetDisplayValue()).Tag("</td></tr>");
        // The parameters are written with the resource as the page node; the previous node is put
        // back right afterwards, because the remainder of the page belongs to the compact page
        // again.
        TNod* previous = html.PageNod();
        html.SetPageNod(&ress);
        html.Tag("<tr class=\"header\"><td colspan=\"3\"><b>");
        PPCCutText(html, kParameters, {}, 25);
        html.Tag("</b></td></tr><tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\">");
        ress.WriteCompactParams(html);
        html.Tag("</td></tr>");
        html.SetPageNod(previous);
    } else {
        html.Tag("</td><td colspan=\"2\" style=\"border-left:0px;\"><b>");
        PPCCutText(html, ress.GetCaption(), {}, 25);
        html.Tag("</b></td></tr><tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\"><b>").Text(T(kTextStatus));
        html.Tag(" :</b> ").Text(ress.GetDisplayValue()).Tag("</td></tr>");
    }
    // Independent of the right to command: these rows are written for a viewer as well.
    if (ress.HasOption(TRessOption::CompactRows)) {
        html.Tag("<tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\">");
        ress.WriteCompactRows(html);
        html.Tag("</td></tr>");
    }
    html.Tag("<tr class=\"header\"><td colspan=\"3\"><b>").Text(T(kTextAttribute)).Tag("</b></td></tr>");
    // The row needs both a folder with entries and a number of 0 or more in the resource; a
    // negative number writes nothing. The class below follows the same rule.
    if (TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(&ress);
        equipment != nullptr && equipment->Count() > 0 && ress.Equipment() >= 0)
        WriteAttributeRow(html, equipment->GetIcon(), kEquipment, AttribCaption(equipment, ress.Equipment()));
    if (TNodAttribFolderClass* classes = AttribClassFolder(&ress);
        classes != nullptr && classes->Count() > 0 && ress.ClassNumber() >= 0)
        WriteAttributeRow(html, classes->GetIcon(), kClass, AttribCaption(classes, ress.ClassNumber()));
    if (TNodAttribZone* zone = ress.GetZone())
        WriteAttributeRow(html, zone->GetIcon(), T(kTextArea), zone->GetCaption());
    if (TNodAttribFolderGroup* groups = AttribGroupFolder(&ress))
        WriteAttributeRow(html, groups->GetIcon(), T(kTextGroups), AttribSetSummary(groups, ress.GetAttribSet(), 0));
    // Start 0 and no "ongoing" filter: the resource's newest events whatever their age, 20 rows at
    // most. With a resource set, the rows leave out its icon and caption.
    auto& grid = html.MakeControl<THTMLGridPPCJrnl>(&page, Journal(), 0, false, kResourceRows, &ress);
    grid.countLimit = kResourceRows;
    // Prepared before the heading, which shows the count, and rendered only after the table is
    // closed, as the grid writes its own table.
    grid.Prepare();
    html.Tag("<tr class=\"header\"><td colspan=\"3\"><b>");
    std::string count
        = grid.Found() > kResourceRows ? ">" + std::to_string(kResourceRows) : std::to_string(grid.Found());
    PPCCutText(html, T(kTextLog) + " (" + count + ")", {}, 25);
    html.Tag("</b></td></tr></table>");
    grid.Render();
}

} // namespace

// ---- the node and its page ---------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPPC, TNodVarBoolean, ClassInfoFixed(0, 0, 0, 0))

void InstallCompactPages() { HTMLEnvironment().compactPageClass = &TNodPPC::StaticClass(); }

// Registers this page as the start page of compact sessions when it starts and takes it back when
// it stops or is destroyed.
void TNodPPC::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    TNodSessionFolder* sessions = SessionFolder();
    switch (kind) {
    case TNodCommand::Start:
        // The first page to start keeps the place; a later one does not displace it.
        if (sessions != nullptr && sessions->CompactHome() == nullptr) sessions->SetCompactHome(this);
        break;
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
        // Only its own registration is withdrawn, so stopping another page of this class leaves
        // the registered one alone. Destroy after Stop finds nothing left to do.
        if (sessions != nullptr && sessions->CompactHome() == this) sessions->SetCompactHome(nullptr);
        break;
    default:
        break;
    }
}

// Takes the posted choices into the session first and writes the page afterwards, so the answer to
// a post already shows the new set or period.
void TNodPPC::WriteHTMLPage(THTMLPage& html)
{
    TNod* item = html.ItemNod();
    // An item that is missing or is not a resource gives null, and the resource tab then has no
    // content.
    TNodRess* selected = item != nullptr ? item->As<TNodRess>() : nullptr;
    // The item comes from the request, so the view right is checked here; a resource the user may
    // not see is treated as if none had been named.
    if (selected != nullptr && !selected->CanView(html.Request())) selected = nullptr;
    const std::int32_t tab = html.PageMode();
    if (html.BeginFormRead()) {
        std::string value;
        int code = 0;
        // Only the two selects of this page are taken; any other posted code is passed over.
        while (html.NextPostedAction(value, 255, code)) {
            if (code == kCommandSet) {
                (void)html.SetSessionVar(kSetSession, value);
            } else if (code == kCommandPeriod) {
                (void)html.SetSessionVarInt(kPeriodSession, std::clamp<std::int32_t>(StrToIntS(value), 0, 5));
            }
        }
    }
    html.Clear();
    html.SetCompact();
    html.FormBeginHeader(" " + HTMLSiteIdentity(), 0, HeaderButtons({}), tab, this);
    html.Tag("<table cellspacing=\"0px\" class=\"Onglet\"><tr>");
    PPCTabStrip(html, T(kTextLog), *this, nullptr, kTabLog);
    PPCTabStrip(html, T(kTextStatus), *this, nullptr, kTabStatus);
    // This tab is present only while it is the current one: it is reached through a resource's
    // icon, and its link carries that resource along.
    if (tab == kTabRessource) PPCTabStrip(html, kRessourceLabel, *this, selected, kTabRessource);
    html.Tag("</tr></table>");
    switch (tab) {
    case kTabLog:
        WriteLogTab(html, *this);
        break;
    case kTabStatus:
        WriteSetSelect(html, *this);
        break;
    case kTabRessource:
        // Without a resource the answer ends at the tab strip.
        if (selected != nullptr) WriteRessourceTab(html, *this, *selected);
        break;
    default:
        break;
    }
}

// ---- the lists -----------------------------------------------------------------------------------------

void THTMLGridPPC::RenderHeader()
{
    if (THTMLBuffer* html = Builder()) html->Tag("<table cellspacing=\"0px\" class=\"Grid\">");
}

// Rows are numbered from 1, and a rowLimit of 0 means no limit. Each derived list gives the look
// of a row through WriteRow.
void THTMLGridPPC::RenderRows()
{
    for (std::size_t i = 1; i <= RowCount(); ++i) {
        if (rowLimit != 0 && i > rowLimit) break;
        WriteRow(RowAt(i));
    }
}

void THTMLGridPPC::RenderFooter()
{
    if (THTMLBuffer* html = Builder()) html->Tag("</table>");
}

// Writes nothing; a list that does not override it has an empty table.
void THTMLGridPPC::WriteRow(void* /*row*/) { }

THTMLGridPPCEtat::THTMLGridPPCEtat(TNod* page, TNodSet* set)
    : THTMLGridPPC(page)
    , m_set(set)
{ }

// Collects the rows once; without a set, a page builder or a user it adds none, and the rendered
// table stays empty.
void THTMLGridPPCEtat::Prepare()
{
    THTMLBuffer* html = Builder();
    if (m_set == nullptr || html == nullptr || html->UserNod() == nullptr) return;
    const TAttribSet view = UserSet(*html, TUserProp::GroupView);
    for (TNod* member : m_set->Members()) {
        // A member can be null or a node of another class, and both are passed over.
        auto* ress = member != nullptr ? member->As<TNodRess>() : nullptr;
        if (ress == nullptr || !ress->Active()) continue;
        // From level 3 on the groups are not looked at; below it the resource must share at least
        // one group with the user's view groups.
        if (html->UserLevel() < 3 && !AttribSetIntersects(ress->GetAttribSet(), view)) continue;
        AddRow(ress);
    }
}

void THTMLGridPPCEtat::WriteRow(void* row)
{
    THTMLBuffer* html = Builder();
    // The row is the TNodRess pointer added in Prepare. The two types must stay the same, since a
    // cast through void* does no conversion between classes.
    auto* ress = static_cast<TNodRess*>(row);
    if (html == nullptr || ress == nullptr || Nod() == nullptr) return;
    html->Tag("<tr class=\"Grid\"><td class=\"img\">");
    ResourceIconLink(*html, *Nod(), *ress);
    html->Tag("</td><td class=\"lastcell\">");
    PPCCutText(*html, ress->GetCaption(), {}, 40);
    html->Tag("<br><b>").Text(T(kTextStatus)).Tag(" :</b> ").Text(ress->GetDisplayValue()).Tag("</td></tr>");
}

THTMLGridPPCJrnl::THTMLGridPPCJrnl(
    TNod* page, TNodJrnl* journal, std::uint32_t fromTime, bool ongoingOnly, std::size_t limit, TNodRess* resource)
    : THTMLGridPPC(page)
    , m_journal(journal)
    , m_fromTime(fromTime)
    , m_ongoingOnly(ongoingOnly)
    , m_resource(resource)
{
    // Kept in the base class's rowLimit, which both Prepare here and RenderRows apply.
    rowLimit = limit;
}

// Walks the journal from the newest event to older ones, adding rows up to rowLimit and counting
// on up to countLimit + 1. The count is not reset, so it is called once for each grid.
void THTMLGridPPCJrnl::Prepare()
{
    THTMLBuffer* html = Builder();
    if (m_journal == nullptr || html == nullptr || html->UserNod() == nullptr) return;
    // The filter is every group, restricted to the user's journal groups.
    const TAttribSet groups = UserSet(*html, TUserProp::GroupJrnl);
    // Sources already met, used for ongoing events only. A source enters with its newest event of
    // kinds 1 to 4: if it disappeared at 12:00 after appearing at 11:00, the disappearance enters
    // it, and the older appearance is then skipped.
    std::set<const TNod*> seen;
    for (TJrnlEvent* event = m_journal->OlderEvent(nullptr, m_resource, groups); event != nullptr;
         event = m_journal->OlderEvent(event, m_resource, groups)) {
        const JrnlEventRecord& record = event->Record();
        // Events come newest first, so the first one before the start time ends the walk.
        if (record.DateOrg < m_fromTime) break;
        const auto kind = static_cast<std::uint8_t>(record.Kind);
        if (kind < 1 || kind > 4) continue;
        if (m_ongoingOnly) {
            // Per source, its newest event, when it begins something that is still on.
            if (!seen.insert(event->Source()).second || record.Kind != JrnlEventKind::Appearance) continue;
        }
        ++m_found;
        // Rows end at the row limit while the count goes on, so that the header can give the
        // number of events and not merely of rows.
        if (m_found <= rowLimit || rowLimit == 0) AddRow(event);
        // One past the limit is enough to write ">300", and spares reading the rest of a long
        // journal.
        if (m_found > countLimit) break;
    }
}

// Writes two layouts: without a resource, source icon, time, caption and state; with one, only
// time and state, since the page already names the resource.
void THTMLGridPPCJrnl::WriteRow(void* row)
{
    THTMLBuffer* html = Builder();
    auto* event = static_cast<TJrnlEvent*>(row);
    if (html == nullptr || event == nullptr || Nod() == nullptr) return;
    const JrnlEventRecord& record = event->Record();
    std::string colour = html->SkinColorText(KindColour(record.Kind));
    // The style below writes its own "#", so "#FF0000" is reduced to "FF0000".
    if (!colour.empty() && colour.front() == '#') colour.erase(0, 1);
    html->Tag("<tr class=\"Grid\" style=\"background-color:#").Text(colour).Tag("\">");
    if (m_resource == nullptr) {
        html->Tag("<td class=\"img\">");
        TNod* source = event->Source();
        // An event whose source is gone or is not a resource gets an empty cell, which keeps the
        // columns in line.
        if (source != nullptr && source->As<TNodRess>() != nullptr) ResourceIconLink(*html, *Nod(), *source);
        html->Tag("</td>");
    }
    html->Tag("<td class=\"date\">").Text(SecondsToText(static_cast<TKernelTime>(record.DateOrg), 3));
    html->Tag("<br>").Text(SecondsToText(static_cast<TKernelTime>(record.DateOrg), 6)).Tag("</td>");
    html->Tag("<td class=\"lastcell\" style=\"width:100%;\">");
    if (m_resource == nullptr) {
        PPCCutText(*html, record.Caption, {}, 30);
        html->Tag("<br>");
    }
    html->Tag("<b>").Text(T(kTextStatus)).Tag(" :</b> ").Text(record.State).Tag("</td></tr>");
}

// ---- the writers -------------------------------------------------------------------------------------

void PPCTabStrip(THTMLPage& html, std::string_view label, TNod& page, TNod* item, std::int32_t tab)
{
    // The current tab is told by the page mode alone, so all the tabs of a page can be written by
    // the same call.
    const std::array<std::int32_t, 3>& images = tab == html.PageMode() ? kTabCurrent : kTabOther;
    const std::string query = item != nullptr ? "ITEM=" + item->GetRootPath() + "&" : std::string();
    html.Tag("<td><table cellspacing=\"0px\" class=\"Onglet\"><tr>");
    html.Tag("<td style=\"width:3px;background-image:url(").Text(WebLibGifUrl(images[0])).Tag(");\"></td>");
    html.Tag("<td style=\"background-image:url(").Text(WebLibGifUrl(images[1])).Tag(");\">");
    html.Tag("<a href=\"").Text(html.NodPageUrl(&page, tab, query)).Tag("\"> ").Text(label).Tag(" </a></td>");
    html.Tag("<td style=\"width:3px;background-image:url(").Text(WebLibGifUrl(images[2])).Tag(");\"></td>");
    html.Tag("</tr></table></td><td>&nbsp;</td>");
}

// Mind the order of the parameters: forced2 comes before forced1, yet the captions are indexed by
// the mode's value, so 1 shows forced1 and 2 shows forced2.
void PPCAutoManualSelect3(
    THTMLPage& html, TNod* mode, std::string_view forced2, std::string_view forced1, std::int32_t labelNumber)
{
    if (mode == nullptr) return;
    html.Tag("<b>").Text(T(labelNumber) + ": ").Tag("</b>");
    // Keeps the index inside the three captions: a stored 7 is shown as 2.
    const int current = std::clamp<int>(mode->GetSmall(), 0, 2);
    const std::array<std::string, 3> captions = { T(kTextAutomatic), T(kTextForced) + ": " + std::string(forced1),
        T(kTextForced) + ": " + std::string(forced2) };
    if (!html.EditMode()) {
        html.Text(captions[static_cast<std::size_t>(current)]);
        return;
    }
    // The field is named by the node's path, as in PPCValueEdit, so that the posted value can be
    // matched to the node.
    html.SelectBegin(1, 0, false, mode->GetRootPath());
    for (int i = 0; i < 3; ++i)
        html.WriteOption(std::to_string(i), captions[static_cast<std::size_t>(i)], i == current);
    html.SelectEnd();
}

void PPCAutoManualSelect(THTMLPage& html, TNod* mode, TNod* value, std::int32_t labelNumber)
{
    if (mode == nullptr) return;
    html.Tag("<b>").Text(T(labelNumber) + ": ").Tag("</b>");
    const int current = std::clamp<int>(mode->GetSmall(), 0, 2);
    if (html.EditMode()) {
        html.SelectBegin(1, 0, false, mode->GetRootPath());
        html.WriteOption("0", T(kTextAutomatic), current == 0);
        html.WriteOption("1", T(kTextForced), current == 1);
        html.SelectEnd();
        // In edit mode the value is offered whatever the current mode, so mode and value can be
        // posted together.
        if (value != nullptr) {
            html.Tag("<br>");
            PPCLabelValueIntl(html, value, kTextValue, true, 10);
        }
        return;
    }
    // The value stands in parentheses only while forced, such as "Forced in Manual Mode (21)";
    // without a value node the mode is written alone.
    if (current == 1)
        html.Text(T(kTextForced) + (value != nullptr ? " (" + value->GetValueText() + ")" : std::string()));
    else
        html.Text(T(kTextAutomatic));
}

void PPCLabelValueIntl(THTMLPage& html, TNod* node, std::int32_t labelNumber, bool editable, std::int32_t size)
{
    PPCLabelValue(html, node, T(labelNumber), editable, size);
}

// The label is written even when the node is null or has no value; only the part after the colon
// is then missing.
void PPCLabelValue(THTMLPage& html, TNod* node, std::string_view label, bool editable, std::int32_t size)
{
    html.Tag("<b>").Text(label).Tag(": </b>");
    PPCValueEdit(html, node, editable, size);
}

// Writes a node's value as an input or as text. A null node or one without a value writes nothing.
void PPCValueEdit(THTMLPage& html, TNod* node, bool editable, std::int32_t size)
{
    if (node == nullptr) return;
    QodValue value;
    if (!node->GetValue(value)) return;
    if (value.type == TQodType::Blob) {
        html.Text("BLOB");
        return;
    }
    // An input needs all three: the caller's wish, the page in edit mode and a writable node.
    // Otherwise the value falls through to the text below.
    if (editable && html.EditMode() && (node->Attrib() & kAttrWritable) != 0) {
        const std::string name = node->GetRootPath();
        switch (value.type) {
        case TQodType::Boolean:
            html.SelectBegin(1, 0, false, name);
            html.WriteOption("0", kFalse, value.boolValue == 0);
            html.WriteOption("1", kTrue, value.boolValue != 0);
            html.SelectEnd();
            return;
        case TQodType::Small:
            html.WriteTextInput(3, false, node->GetValueText(), name, {}, false);
            return;
        case TQodType::Short:
            html.WriteTextInput(5, false, node->GetValueText(), name, {}, false);
            return;
        case TQodType::Long:
        case TQodType::Single:
        case TQodType::Double:
            html.WriteTextInput(10, false, node->GetValueText(), name, {}, false);
            return;
        case TQodType::String:
            // The size asked by the caller counts for texts only, and 255 at most; numbers have
            // fixed widths.
            html.WriteTextInput(std::min<std::int32_t>(size, 255), false, node->GetValueText(), name, {}, false);
            return;
        default:
            return;
        }
    }
    // Only the text form is cut to two decimals. The input above takes GetValueText(), so posting
    // it back unchanged does not store this shortened number.
    if (value.type == TQodType::Single || value.type == TQodType::Double) {
        const double number = value.type == TQodType::Single ? value.singleValue : value.doubleValue;
        html.Text(FloatToText(TTrim::Keep, 2, '.', number));
        return;
    }
    html.Text(node->GetValueText());
}

// Called inside an open cell of the three-column table: it closes that cell and row and leaves a
// new full-width cell open for the caller to close.
void PPCGridFullRow(THTMLPage& html) { html.Tag("</td></tr><tr class=\"Grid\"><td colspan=\"3\" class=\"lastcell\">"); }

void PPCCutText(THTMLPage& html, std::string_view text, std::string_view prefix, std::size_t width)
{
    // The prefix is not written here; it only takes room from the text. A width of 25 with a
    // prefix of 5 characters leaves 17, and a prefix too long for the width leaves 0 instead of
    // wrapping.
    if (!prefix.empty()) width = width > prefix.size() + 3 ? width - prefix.size() - 3 : 0;
    // A text exactly as long as the width is cut too: with 20, 19 characters stay whole and 20
    // become 17 and "...". A width under 3 writes the text whole, as width - 3 would wrap below.
    if (text.size() < width || width < 3) {
        html.Text(text);
        return;
    }
    // Two escapes, in this order: first for the script's string, then by Text for the attribute
    // that holds the script.
    html.Tag("<a href=\"#\" onClick=\"alert('").Text(JSStrEscape(text)).Tag("')\" class=\"alert\">");
    html.Text(text.substr(0, width - 3)).Tag("...</a>");
}
