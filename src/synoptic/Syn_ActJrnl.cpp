/*
 * Shows a journal on a synoptic page, either as a table of events or as a bare count of them.
 * JrnlWriteWebActor is the entry: it picks the step from context.op, and the steps share the
 * parameter nodes under context.paramProp. DeclareParams creates those nodes, WriteParamRows and
 * ApplyParamForm edit them, and MakeActorGrid turns them into a configured table. Buttons posted
 * from the table reach TakePosted, which acts on a single event at once but leaves whole-list
 * commands as flags on the actor. Draw carries those out, so the posted form has to be handled
 * before the drawing.
 */
#include "synoptic/Syn_ActJrnl.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "journal/Nod_JrnlGridPref.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/RessGridText.h"
#include "resources/RessToolJrnl.h"
#include "synoptic/Syn_ActRess.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_Style.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "web/Srv_AttribEditors.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace P = TJrnlActParam;

namespace {

constexpr std::uint8_t kParamFlags = 0xB7;
// Used for EventCount alone, the parameter that Draw writes and for which WriteParamRows offers no
// input.
constexpr std::uint8_t kCountFlags = 0x9F;
// A longer set path is cut to this many bytes before it reaches the table; it is not refused.
constexpr std::size_t kSetPathMax = 127;
// The name of the reference date's input in the parameter rows (read back by the posted form).
constexpr std::int32_t kDateInputA = 0;
// Together with kDateInputA this forms the input's name. WriteParamRows builds the name from the
// pair and ApplyParamForm compares both halves, so the two must change together.
constexpr std::int32_t kDateInputB = 2;

// Texts of the parameter rows.
namespace TActJrnlText {
constexpr std::int32_t InRunMode = 9390001; // "\"In run\" Mode"
constexpr std::int32_t Acquired = 9390201; // "Acquired "
constexpr std::int32_t JournalGroups = 9390401; // "Event Log Consulting Groups"
constexpr std::int32_t ConsultingGroups = 8162801;
constexpr std::int32_t DatesOfEvents = 9390601;
constexpr std::int32_t Period = 9390801; // "Period (s)"
constexpr std::int32_t Range = 9391001; // "Plage" (French alone)
constexpr std::int32_t SeeFilter = 9391201;
constexpr std::int32_t SeeSites = 9391401;
constexpr std::int32_t AckSameOrigin = 9391601;
constexpr std::int32_t With = 9391801; // "Avec" (French alone)
constexpr std::int32_t Without = 9392001; // "Sans" (French alone)
constexpr std::int32_t Site = 2481100;
constexpr std::int32_t Set = 75044;
constexpr std::int32_t All = 2747800;
constexpr std::int32_t Kind = 69000;
constexpr std::int32_t NotAcquired = 2753800;
constexpr std::int32_t AppearedNotAcquired = 2752600;
constexpr std::int32_t AppearedAcquired = 2752200;
constexpr std::int32_t RestoredNotAcquired = 2753000;
constexpr std::int32_t AttachedFiles = 2743800;
constexpr std::int32_t Broadcast = 73666;
constexpr std::int32_t Equipment = 2901601;
constexpr std::int32_t Area = 69071;
constexpr std::int32_t Presentation = 9363000;
constexpr std::int32_t LinesPerPage = 9363200;
constexpr std::int32_t Headings = 9363400;
constexpr std::int32_t Foot = 9363600;
constexpr std::int32_t AcquireAll = 3536201;
constexpr std::int32_t EventsColour = 74677;
constexpr std::int32_t Apparition = 74769;
constexpr std::int32_t Disappearance = 74824;
constexpr std::int32_t Pulse = 74886;
constexpr std::int32_t System = 93240;
constexpr std::int32_t EventsCount = 9393801;
constexpr std::int32_t EventsList = 9394001;
} // namespace TActJrnlText

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// The page builder's colours 12, 5, 8 and 16 (pulse, appearance, disappearance, system).
constexpr std::int32_t kColourOneShot = 0xFFFF00;
// These colours are the defaults given when the parameters are declared. Drawing reads the
// parameters, not these constants.
constexpr std::int32_t kColourBegin = 0xFF8080;
constexpr std::int32_t kColourEnd = 0x80FF80;
constexpr std::int32_t kColourSystem = 0xC0C0C0;

// The older settings 23..26 and the layout position and column each shows.
struct TOldColumn {
    std::int32_t param;
    std::size_t slot;
    std::uint8_t column;
};
// Read by Started: a set JFile, for example, puts column 19 into slot 6 of the layout.
constexpr TOldColumn kOldColumns[] = {
    { P::WantDiff, 2, 13 },
    { P::JFile, 6, 19 },
    { P::RessInfo, 7, 20 },
    { P::RessInfoSyn, 8, 21 },
};

// Every class except the count class is treated as a list; a missing actor is not.
bool IsList(const TWebActorContext& context)
{
    return context.actor != nullptr && context.actor->GetClassCode() != kJrnlActCountClass;
}

// Base of the readers below. It gives nil when there are no parameters or this one was not
// declared, which is normal for a count, since many parameters are declared for lists only.
TNod* Param(const TWebActorContext& context, std::int32_t id)
{
    return context.paramProp != nullptr ? context.paramProp->ChildById(id) : nullptr;
}

// The fallback stands in for a missing node, not for a stored 0.
std::int32_t Long(const TWebActorContext& context, std::int32_t id, std::int32_t fallback = 0)
{
    TNod* node = Param(context, id);
    return node != nullptr ? node->GetLong() : fallback;
}

bool Bool(const TWebActorContext& context, std::int32_t id)
{
    TNod* node = Param(context, id);
    return node != nullptr && node->GetBool();
}

std::string Text(const TWebActorContext& context, std::int32_t id)
{
    TNod* node = Param(context, id);
    return node != nullptr ? node->GetValueText() : std::string();
}

// Returns -1 when the parameter is missing or is not a colour node; MakeActorGrid hands that value
// on to the table as it is.
std::int32_t Colour(const TWebActorContext& context, std::int32_t id)
{
    TNod* node = Param(context, id);
    auto* colour = node != nullptr ? node->As<TNodPropWSColor>() : nullptr;
    return colour != nullptr ? colour->Color() : -1;
}

void Declare(TNod& params, std::int32_t id, const TNodClass& cls, std::string_view name, std::string_view value = {},
    std::uint8_t flags = kParamFlags)
{
    (void)ActorDeclareParam(params, id, cls, name, value, flags);
}

// Gives a list the full set and a count only what selects events: no rows per page, colours,
// headings or layout. The later steps read by the same ids, so a parameter that is added here for
// lists alone must tolerate being absent for a count.
void DeclareParams(TWebActorContext& context)
{
    TNod* params = context.paramProp;
    if (params == nullptr) return;
    const bool list = IsList(context);
    const TNodClass& boolean = TNodPropBoolean::StaticClass();
    const TNodClass& small = TNodPropSmall::StaticClass();
    const TNodClass& longClass = TNodPropLong::StaticClass();
    const TNodClass& colour = TNodPropWSColor::StaticClass();
    if (list) Declare(*params, P::Rows, longClass, "Rows");
    Declare(*params, P::Witness, boolean, "Witness");
    if (list) {
        Declare(*params, P::Title, boolean, "Title");
        Declare(*params, P::Footer, boolean, "Footer");
        Declare(*params, P::ColorOneShot, colour, "ColorOneShot", HTMLColorText(kColourOneShot));
        Declare(*params, P::ColorBegin, colour, "ColorBegin", HTMLColorText(kColourBegin));
        Declare(*params, P::ColorEnd, colour, "ColorEnd", HTMLColorText(kColourEnd));
        Declare(*params, P::ColorSystem, colour, "ColorSystem", HTMLColorText(kColourSystem));
    }
    Declare(*params, P::EventKind, small, "EventKind");
    Declare(*params, P::NoEndNoAck, boolean, "NoEndNoAck");
    Declare(*params, P::NoEndAck, boolean, "NoEndAck");
    Declare(*params, P::EndNoAck, boolean, "EndNoAck");
    Declare(*params, P::Group, TNodPropAttribSetGroupe::StaticClass(), "Group");
    if (list) {
        Declare(*params, P::AckSameOrg, boolean, "AckSameOrg");
        Declare(*params, P::IconAckAll, boolean, "IconAckAll");
    }
    Declare(*params, P::SiteLabel, TNodPropString::StaticClass(), "SiteLabel");
    Declare(*params, P::ActDateDebut, longClass, "ActDateDebut");
    Declare(*params, P::ActDateDelai, longClass, "ActDateDelai");
    if (list) {
        Declare(*params, P::PopupSite, boolean, "PopupSite");
        Declare(*params, P::ShowFilter, boolean, "ShowFilter");
    }
    // Declared for both kinds, because Draw stores the number of listed events for a list as well
    // as for a count.
    Declare(*params, P::EventCount, longClass, "EventCount", {}, kCountFlags);
    if (list) {
        Declare(*params, P::ShowPrefJrnl, TNodPropGridPrefJrnlAct::StaticClass(), "ShowPrefJrnl");
        // Older trees saved these: read them while the tree loads, the start turns them into columns.
        if (params->Root() != nullptr && params->Root()->Loading()) {
            Declare(*params, P::WantDiff, boolean, "WantDiff");
            Declare(*params, P::JFile, boolean, "JFile");
            Declare(*params, P::RessInfo, boolean, "RessInfo");
            Declare(*params, P::RessInfoSyn, boolean, "RessInfoSyn");
        }
    }
    Declare(*params, P::Set, TNodPropString::StaticClass(), "Set");
    Declare(*params, P::WithJFile, small, "WithJFile");
    Declare(*params, P::WithDiff, small, "WithDiff");
    // The same -1 is the fallback in MakeActorGrid, so a fresh parameter and a missing one give
    // the table the same value.
    Declare(*params, P::Equipment, TNodPropShort::StaticClass(), "Equipment", "-1");
    Declare(*params, P::Zone, TNodAlias::StaticClass(), "Zone");
    Declare(*params, P::SelDate, small, "SelDate");
}

// Carries the older on/off settings over into the column layout and then removes them. With the
// flags gone, a later start finds nothing to convert and cannot overwrite a layout edited since.
void Started(TWebActorContext& context)
{
    TNod* params = context.paramProp;
    if (params == nullptr) return;
    TNod* prefNode = params->ChildById(P::ShowPrefJrnl);
    auto* layout = prefNode != nullptr ? prefNode->As<TNodPropGridPrefJrnl>() : nullptr;
    for (const TOldColumn& old : kOldColumns) {
        TNod* flag = params->ChildById(old.param);
        if (flag == nullptr) continue;
        // The flag is deleted below even when it is off or no layout exists; only a set flag
        // changes a slot.
        if (layout != nullptr && flag->GetBool()) GridPrefSetSlot(*layout, old.slot, old.column);
        (void)params->DeleteChild(flag);
    }
}

// options: the list's actor options (the caller keeps them for the grid's life), nil for the count.
THTMLGridJrnl& MakeActorGrid(
    TNodJrnl& journal, TWebActorContext& context, std::uint32_t now, const THTMLGridOptions* options)
{
    // Draw has already checked that html and actor are set. The page makes the control, and the
    // caller gives it back with FreeControl.
    THTMLPage& html = *context.html;
    const bool list = IsList(context);
    TJrnlGridSetup setup;
    // 1. The Group parameter masked by the defined groups (the table masks it with the user's journal groups).
    setup.groups = AttribSetDefinedGroups(Param(context, P::Group));
    // 2. The date window.
    JrnlActorDates(context.paramProp, now, setup.dateFrom, setup.dateTo);
    // 3.
    setup.ackAllAllowed = Bool(context, P::IconAckAll);
    setup.synopticColumn = setup.noteColumn = setup.attachmentColumn = setup.diffusionColumn = true;
    setup.inRun = Bool(context, P::Witness);
    // Limits a list to 10000 rows a page and turns 0 or a negative value into 10: 25000 gives
    // 10000, and -5 is first raised to 0 and then becomes 10. A count has no Rows parameter and
    // takes 10 directly.
    setup.rowsPerPage = list ? std::clamp(Long(context, P::Rows), 0, 10000) : 10;
    if (list && setup.rowsPerPage == 0) setup.rowsPerPage = 10;
    const std::string site = Text(context, P::SiteLabel);
    setup.siteFilter = site.substr(0, THTMLGridSiteAttached::kSiteFilterMax);
    // The choice of site is offered only while the parameters fix none; a fixed SiteLabel wins
    // over PopupSite.
    setup.showSiteSelect = list && site.empty() && Bool(context, P::PopupSite);
    // The setup is passed at construction, so its fields must be complete by this line. The
    // remaining settings go through the grid's own methods before Prepare.
    auto& grid = html.MakeControl<THTMLGridJrnl>(journal, context.actor, setup);
    // The actor's frame gives the table its size: no filling of the window's height.
    grid.SetFillHeight(false);
    // In the list, the table is the actor's: its page, sort and filter are kept under the actor's key, the same
    // for the view, its refresh and a click, and its links come back through the page's click sub-page.
    if (list && options != nullptr) grid.SetOptions(options);
    // 4. The list's presentation.
    if (list) {
        TNod* layout = Param(context, P::ShowPrefJrnl);
        grid.ApplyLayout(layout != nullptr ? layout->As<TNodPropGridPref>() : nullptr);
        grid.SetHeaderOn(Bool(context, P::Title));
        grid.SetPagerOn(Bool(context, P::Footer));
        grid.SetFilterOn(Bool(context, P::ShowFilter));
        // Row kinds 1 to 4 are pulse, appearance, disappearance and system. The order has to match
        // the parameter given with each.
        grid.SetRowColour(1, Colour(context, P::ColorOneShot));
        grid.SetRowColour(2, Colour(context, P::ColorBegin));
        grid.SetRowColour(3, Colour(context, P::ColorEnd));
        grid.SetRowColour(4, Colour(context, P::ColorSystem));
    } else {
        grid.ApplyLayout(nullptr);
    }
    // 6.
    if (setup.inRun)
        grid.SetInRunFilters(Bool(context, P::NoEndNoAck), Bool(context, P::NoEndAck), Bool(context, P::EndNoAck));
    else
        grid.SetAckFilter(static_cast<std::uint8_t>(std::clamp(Long(context, P::EventKind), 0, 2)));
    // 7.
    grid.SetSetPath(Text(context, P::Set).substr(0, kSetPathMax));
    // The values are those of the select rows in WriteParamRows: 0 for no choice, 1 for with, 2
    // for without. A stored value outside the range is pulled to the nearest end before the cast,
    // so 300 becomes 2 and not 44.
    grid.SetAttachmentFilter(static_cast<std::uint8_t>(std::clamp(Long(context, P::WithJFile), 0, 2)));
    grid.SetDiffusionFilter(static_cast<std::uint8_t>(std::clamp(Long(context, P::WithDiff), 0, 2)));
    grid.SetEquipment(Long(context, P::Equipment, -1));
    if (TNod* alias = Param(context, P::Zone)) {
        TNod* zone = AliasFinalTarget(alias);
        // An alias that leads nowhere may come back as nil or as itself; in both cases no zone is
        // set.
        if (zone != nullptr && zone != alias) grid.SetZonePath(zone->GetRootPath());
    }
    // The synoptic page reads its form before drawing: the table's buttons are the actor's elements.
    if (list)
        if (auto* actor = context.actor->As<TNodWebActeur>()) grid.SetActorNumber(actor->Number());
    // Comes after all the settings above. Draw counts, exports or renders the grid once this has
    // run.
    grid.Prepare();
    return grid;
}

// Builds the table, carries out pending whole-list commands, stores the count, and then either
// exports or writes markup. The count is taken from the same table as the list, so both follow the
// same filters.
void Draw(TNodJrnl& journal, TWebActorContext& context)
{
    if (context.html == nullptr || context.actor == nullptr) return;
    THTMLPage& html = *context.html;
    auto* actor = context.actor->As<TNodWebActeur>();
    auto* list = context.actor->As<TNodWebActEventList>();
    TNod* user = html.UserNod();
    // Local time, because the events' dates are local and JrnlActorDates subtracts the period from
    // it.
    const std::uint32_t now = static_cast<std::uint32_t>(NowLocal());
    const WebStyleRec style = context.style != nullptr ? *context.style : WebStyleRecDefault();
    // Declared at this level because the grid uses the options for as long as it lives, and a
    // second grid may be made with them further down.
    std::optional<THTMLGridOptions> options;
    if (list != nullptr && actor != nullptr) options = SynGridOptions(*actor, style);
    const THTMLGridOptions* gridOptions = options ? &*options : nullptr;
    THTMLGridJrnl* grid = &MakeActorGrid(journal, context, now, gridOptions);
    if (list != nullptr && list->killAll) {
        // Cleared before the deletion, so one posted command is carried out once and not again at
        // the next refresh.
        list->killAll = false;
        (void)grid->KillAllListed(user);
        // The first grid was prepared with events that are now deleted. It is freed and a new one
        // is made so that the count and the rows reflect what is left.
        html.FreeControl(*grid);
        grid = &MakeActorGrid(journal, context, now, gridOptions);
    }
    // Runs after a pending deletion, on the rebuilt grid, when both flags are set.
    if (list != nullptr && list->acknowledgeAll) {
        list->acknowledgeAll = false;
        (void)grid->AckAllListed(user);
    }
    const std::int32_t count = grid->ListedRowCount();
    if (TNod* counter = Param(context, P::EventCount)) (void)counter->SetLong(count);

    if (context.op == TWebActorOp::Export) {
        std::string text;
        grid->ExportText(text, '\t');
        // The text has been copied out by now, so the grid can go before the page is cleared. The
        // response then holds only the exported text, with tabs between the fields, and the early
        // return keeps markup out of it.
        html.FreeControl(*grid);
        html.Clear();
        html.SetAttachment(2, "JRNL", true, "Txt");
        html.AppendRequestBytes(text);
        return;
    }
    // The count variant: the number in a one-cell table, framed by the actor's caption.
    // ActorLabelBegin and ActorLabelEnd get the same arguments, as they enclose it.
    if (list == nullptr) {
        const std::string caption = actor != nullptr ? actor->GetCaption() : std::string();
        ActorLabelBegin(html, caption, actor, style);
        html.Tag("<table cellspacing=0 cellpadding=0 border=0 ");
        html.WriteStyleAttr(style, TStyleBackground::First);
        html.Tag("><tr><td>").Int(count).Tag("</td></tr></table>");
        ActorLabelEnd(html, caption, actor, style);
    } else {
        grid->Render();
    }
    html.FreeControl(*grid);
    // Written for a value refresh only; a first drawing goes without it.
    if (context.op == TWebActorOp::RefreshValue && actor != nullptr) actor->WriteRefreshScript(html);
}

// Builds the option string for WriteChildSelectRow as value=caption pairs, each closed by a bar,
// with '#' before the current one. With current "B" and the entries ("", "All") and ("B", "Site"),
// the result is a \x01 byte, "=All|" and then "#B=Site|". If nothing matches current, no entry is
// marked.
std::string TextOptions(std::string_view current, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string list;
    for (const auto& [value, caption] : entries) {
        // The separators of the list stay out of the values and captions.
        std::string v = value;
        std::string c = caption;
        std::ranges::replace(v, '|', ' ');
        std::ranges::replace(v, '=', ' ');
        std::ranges::replace(c, '|', ' ');
        std::ranges::replace(c, '=', ' ');
        // Compares the original value, before separators were replaced, because current comes from
        // the stored parameter in its original form.
        if (StrSameText(value, current)) list += '#';
        list += (v.empty() ? std::string("\x01") : v) + "=" + c + "|";
    }
    return list;
}

// A posted button of the list's table (the synoptic page's form, read before the page is drawn): on a list
// whose Modify is set, acknowledges or deletes the event through the journal's checks of the user's level
// and journal groups, or makes acknowledge-all (when offered) or delete-all pending for the next drawing.
void TakePosted(TNodJrnl& journal, TWebActorContext& context)
{
    auto* list = context.actor != nullptr ? context.actor->As<TNodWebActEventList>() : nullptr;
    if (list == nullptr || context.html == nullptr || !context.modify || !context.html->IsPostRequest()) return;
    TNod* user = context.html->UserNod();
    // The posted text carries the event's number for the single-event buttons. Numbers of 0 or
    // less are ignored below.
    const std::int32_t id = StrToIntS(context.postedText);
    switch (context.arg) {
    case TJrnlActorKind::Ack:
        if (id > 0)
            (void)(Bool(context, P::AckSameOrg) ? journal.AcknowledgeSameSource(id, user)
                                                : journal.Acknowledge(id, user));
        return;
    case TJrnlActorKind::Kill:
        if (id > 0) (void)journal.KillEventBy(id, user);
        return;
    case TJrnlActorKind::AckAll:
        // Only a flag is set here, since the events meant are those the table lists, and they are
        // known once Draw has made the grid.
        if (Bool(context, P::IconAckAll)) list->acknowledgeAll = true;
        return;
    case TJrnlActorKind::KillAll:
        list->killAll = true;
        return;
    default:
        return;
    }
}

// Writes the rows of the parameter page from the stored values. Several rows depend on other
// parameters, so changing the run mode or the dates alters which rows the next drawing shows.
void WriteParamRows(TNodJrnl& journal, TWebActorContext& context)
{
    namespace X = TActJrnlText;
    if (context.html == nullptr || context.paramProp == nullptr || context.actor == nullptr) return;
    THTMLPage& html = *context.html;
    const bool list = IsList(context);
    const bool inRun = Bool(context, P::Witness);
    // The class's caption, or the actor's own name for it.
    std::string title = TNod::ClassCaption(context.actor->Class());
    // Fallback when the class has no caption: the event list text for a list, the event count text
    // for a count.
    if (title.empty()) title = T(list ? X::EventsList : X::EventsCount);
    html.WriteSectionRow(title);
    html.WriteNodCheckBoxRow(T(X::InRunMode), true, Param(context, P::Witness));
    {
        // The stored value is a path, with two special forms: empty for all sites and ":" for this
        // station. The station is shown by its identity text, or as ":" when that is empty.
        std::vector<std::pair<std::string, std::string>> sites { { "", T(X::All) } };
        const std::string& station = KernelIdentityText();
        sites.emplace_back(":", station.empty() ? std::string(":") : station);
        for (TNod* site : RessSitesMeeting(nullptr)) sites.emplace_back(site->GetRootPath(), site->GetCaption());
        html.WriteChildSelectRow(T(X::Site), P::SiteLabel, 150, TextOptions(Text(context, P::SiteLabel), sites));
    }
    {
        std::vector<std::pair<std::string, std::string>> sets { { "", T(X::All) } };
        if (TNodFolderSet* folder = SetFolderOf(&journal))
            for (TNod* set = folder->FirstChildOfClass(TNodSet::StaticClass()); set != nullptr;
                 set = set->NextSiblingOfClass(TNodSet::StaticClass()))
                sets.emplace_back(set->GetRootPath(), set->GetCaption());
        html.WriteChildSelectRow(T(X::Set), P::Set, 150, TextOptions(Text(context, P::Set), sets));
    }
    html.WriteSectionRow(HTMLIntlText(TJrnlGridText::EventFilter));
    // Mirrors MakeActorGrid: in run mode three checkboxes filter the events, otherwise the single
    // EventKind choice does. The parameters of the other mode keep their values but are not shown.
    if (inRun) {
        html.WriteNodCheckBoxRow(T(X::AppearedNotAcquired), true, Param(context, P::NoEndNoAck));
        html.WriteNodCheckBoxRow(T(X::AppearedAcquired), true, Param(context, P::NoEndAck));
        html.WriteNodCheckBoxRow(T(X::RestoredNotAcquired), true, Param(context, P::EndNoAck));
    } else {
        html.WriteChildSelectRow(T(X::Kind), P::EventKind, 150,
            SynOptionList(
                Long(context, P::EventKind), { { 0, T(X::All) }, { 1, T(X::NotAcquired) }, { 2, T(X::Acquired) } }));
    }
    // The numbers 0 to 2 are stored as they are and must stay within the limits MakeActorGrid
    // applies.
    html.WriteChildSelectRow(T(X::AttachedFiles), P::WithJFile, 80,
        SynOptionList(Long(context, P::WithJFile), { { 0, "..." }, { 1, T(X::With) }, { 2, T(X::Without) } }));
    html.WriteChildSelectRow(T(X::Broadcast), P::WithDiff, 80,
        SynOptionList(Long(context, P::WithDiff), { { 0, "..." }, { 1, T(X::With) }, { 2, T(X::Without) } }));
    html.WriteSectionRow(HTMLIntlText(TRessGridText::AttribFilter));
    if (TNodAttribFolderSet* attributes = AttribNode(&journal)) {
        // The groups the actor lists: the row names the journal's groups, the picker the consulting groups.
        if (TNodAttribFolderGroup* groups = attributes->GroupFolder()) {
            html.FieldRowBegin(T(X::JournalGroups));
            AttribWriteHTMLSetEditor(
                html, *groups, Param(context, P::Group), T(X::ConsultingGroups), 8, html.EditMode(), false);
            html.FieldRowEnd();
        }
        if (TNodAttribFolderEquipment* equipment = attributes->EquipmentFolder();
            equipment != nullptr && equipment->FirstChild() != nullptr)
            AttribWriteHTMLSelect(
                html, equipment, Param(context, P::Equipment), nullptr, html.EditMode(), true, T(X::Equipment));
        // The area: a zone of the zone folder by its path ("..." for none), the value of the Zone alias.
        auto* zones
            = attributes->ZoneFolder() != nullptr ? attributes->ZoneFolder()->As<TNodFolderAttribZone>() : nullptr;
        if (zones != nullptr) {
            const std::vector<TNodAttribZone*> all = zones->Zones();
            if (!all.empty()) {
                TNod* alias = Param(context, P::Zone);
                TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
                // A Zone alias without a real target gives an empty path, which marks the "..."
                // entry.
                const std::string current
                    = target != nullptr && target != alias ? target->GetRootPath() : std::string();
                std::vector<std::pair<std::string, std::string>> entries { { "", "..." } };
                for (TNodAttribZone* zone : all) entries.emplace_back(zone->GetRootPath(), zone->GetCaption());
                html.WriteChildSelectRow(T(X::Area), P::Zone, 150, TextOptions(current, entries));
            }
        }
    }
    html.WriteSectionRow(HTMLIntlText(TJrnlGridText::DateFilter));
    const std::int32_t begin = Long(context, P::ActDateDebut);
    const std::int32_t delay = Long(context, P::ActDateDelai);
    // The typed window and the preset range exclude each other once one is in use. With nothing
    // set, both are offered. A period of 3600 hides the range below even if SelDate is 3, while
    // SelDate 3 alone hides the date and period. JrnlActorDates gives the typed values the same
    // precedence.
    if (begin != 0 || delay != 0 || Long(context, P::SelDate) == 0) {
        // Kept in UTC, shown and typed in local time.
        const std::string shown
            = begin > 0 ? SecondsToText(UtcToLocal(static_cast<TKernelTime>(begin)), kDateDay) : std::string();
        html.FieldRowBegin(T(X::DatesOfEvents));
        // Written as a plain input under its own name, not as a child value row, because the
        // stored number needs conversion both ways. ApplyParamForm does the way back.
        html.WriteTextInput(12, false, shown, HTMLCtrlName(kDateInputA, kDateInputB), "", !html.EditMode());
        html.FieldRowEnd();
        html.WriteChildValueRow(T(X::Period), P::ActDateDelai, 10);
    }
    if (begin == 0 && delay == 0) {
        std::string ranges = SynOptionList(Long(context, P::SelDate), { { 0, "..." } });
        // Preset codes 1 to 7 are stored in SelDate and passed to JrnlDateRange when the window is
        // worked out; 0 stands for no preset.
        for (std::int32_t code = 1; code <= 7; ++code)
            ranges += (Long(context, P::SelDate) == code ? "#" : "") + std::to_string(code) + "="
                + JrnlDateChoiceText(code) + "|";
        html.WriteChildSelectRow(T(X::Range), P::SelDate, 150, ranges);
    }
    // A count ends here: the rows below set up the table's look and its buttons, and their
    // parameters are not declared for it.
    if (!list) return;
    html.WriteSectionRow(T(X::Presentation));
    html.WriteChildValueRow(T(X::LinesPerPage), P::Rows, 6);
    html.WriteNodCheckBoxRow(T(X::Headings), true, Param(context, P::Title));
    html.WriteNodCheckBoxRow(T(X::Foot), true, Param(context, P::Footer));
    html.WriteNodCheckBoxRow(T(X::SeeFilter), true, Param(context, P::ShowFilter));
    html.WriteNodCheckBoxRow(T(X::SeeSites), true, Param(context, P::PopupSite));
    html.WriteNodCheckBoxRow(T(X::AcquireAll), true, Param(context, P::IconAckAll));
    html.WriteNodCheckBoxRow(T(X::AckSameOrigin), true, Param(context, P::AckSameOrg));
    html.WriteSectionRow(T(X::EventsColour));
    html.WriteChildColorRow(P::ColorBegin, X::Apparition, 0, true, true);
    html.WriteChildColorRow(P::ColorEnd, X::Disappearance, 0, true, true);
    // Pulse and system colours are hidden in run mode, though their stored values remain and are
    // still given to the table.
    if (!inRun) {
        html.WriteChildColorRow(P::ColorOneShot, X::Pulse, 0, true, true);
        html.WriteChildColorRow(P::ColorSystem, X::System, 0, true, true);
    }
    if (TNod* layout = Param(context, P::ShowPrefJrnl))
        if (auto* pref = layout->As<TNodPropGridPref>()) pref->WriteEditor(html, false);
}

// Handles the inputs that need more than storing the posted text: the reference date and the
// column layout. The other inputs of the form are passed over here.
void ApplyParamForm(TWebActorContext& context)
{
    if (context.html == nullptr || context.paramProp == nullptr) return;
    THTMLPage& html = *context.html;
    if (!html.IsPostRequest() || !html.BeginFormRead()) return;
    std::string value;
    int code = 0;
    while (html.NextPostedAction(value, 31, code)) {
        // Accepts just the input that carries the pair of numbers used for the date; everything
        // else in the form is skipped.
        if (code != ButtonCodeOf(THTMLButton::Command) || html.CommandA() != kDateInputA
            || html.CommandB() != kDateInputB)
            continue;
        TNod* begin = Param(context, P::ActDateDebut);
        if (begin == nullptr) continue;
        const std::string text = StrTrim(value);
        // Emptying the field removes the reference date: 0 is what JrnlActorDates reads as none.
        if (text.empty()) {
            (void)begin->SetLong(0);
            continue;
        }
        // A local date typed DD/MM/YYYY, stored in UTC; a text that is no date changes nothing.
        const TKernelTime local = TextToSeconds(text, kDateDay);
        if (local <= 0) continue;
        (void)begin->SetLong(static_cast<std::int32_t>(LocalToUtc(local)));
    }
    if (TNod* layout = Param(context, P::ShowPrefJrnl))
        if (auto* pref = layout->As<TNodPropGridPref>()) (void)pref->ApplyPost(html);
}

} // namespace

// Works out the window of event dates, leaving 0 on a side that nothing sets. With a reference
// date of 1000000 in local time and a period of 3600, from is 996400 and to is 1000000. Without
// the date, from is now - 3600 and to stays 0. With the date alone, to is set and from stays 0.
void JrnlActorDates(TNod* params, std::uint32_t now, std::uint32_t& from, std::uint32_t& to)
{
    const auto value = [params](std::int32_t id) {
        TNod* node = params != nullptr ? params->ChildById(id) : nullptr;
        return node != nullptr ? node->GetLong() : 0;
    };
    // Negative stored values count as not set. The 64-bit type lets the subtraction below go under
    // zero instead of wrapping.
    const std::int64_t begin = std::max<std::int32_t>(value(P::ActDateDebut), 0);
    const std::int64_t delay = std::max<std::int32_t>(value(P::ActDateDelai), 0);
    from = 0;
    to = 0;
    // The preset range applies only when neither date nor period is given.
    if (begin == 0 && delay == 0) {
        JrnlDateRange(value(P::SelDate), from, to);
        return;
    }
    // The reference date is kept in UTC; the events' dates are local.
    const std::int64_t end = begin != 0 ? static_cast<std::int64_t>(UtcToLocal(static_cast<TKernelTime>(begin))) : 0;
    to = static_cast<std::uint32_t>(end);
    if (delay == 0) return;
    const std::int64_t start = (begin != 0 ? end : static_cast<std::int64_t>(now)) - delay;
    // A period longer than the time before the end gives a negative start. It is raised to 1 and
    // not to 0, because 0 would read as no start at all.
    from = static_cast<std::uint32_t>(std::max<std::int64_t>(start, 1));
}

// Render, refresh and export share Draw, which tells them apart by context.op again. An op without
// a case here does nothing.
void JrnlWriteWebActor(TNodJrnl& journal, TWebActorContext& context)
{
    switch (context.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue:
    case TWebActorOp::Export:
        Draw(journal, context);
        return;
    case TWebActorOp::DeclareParams:
        DeclareParams(context);
        return;
    case TWebActorOp::Started:
        Started(context);
        return;
    case TWebActorOp::ParamRows:
        WriteParamRows(journal, context);
        return;
    case TWebActorOp::ApplyParamForm:
        ApplyParamForm(context);
        return;
    case TWebActorOp::SetValue:
        TakePosted(journal, context);
        return;
    case TWebActorOp::Click:
        // A click comes by a GET: acknowledging and deleting come only from the posted form (SetValue).
    case TWebActorOp::FrameColor:
        return;
    }
}

// Hooks the writer into the journal's context through a function pointer, so the journal code can
// call it without including this part. It has to run before an actor of the journal is served.
void RegisterJrnlActorWriter() { JrnlContext().actorWriter = &JrnlWriteWebActor; }
