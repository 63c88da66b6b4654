/*
 * Draws and configures the synoptic actors that show a resource folder, a zone folder or a
 * schedule. SynWriteFolderActor picks a writer from the node's type, and that writer switches on
 * the operation held in the context. Settings are children of the actor's Param property:
 * DeclareParams creates them, ParamRows edits them, and drawing reads them back by id, with a
 * fallback when one is absent. A grid is made, given its options, scope and filters, then
 * prepared, rendered and freed, in that order. Acknowledging, choosing a parent resource and
 * editing a schedule demand a POST and a check of the user's rights.
 */
#include "synoptic/Syn_ActRess.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLGridPref.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "resources/RessToolStatus.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_FolderPage.h"
#include "schedule/Planning.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_RenderTool.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "web/Srv_AttribEditors.h"
#include "web/Srv_User.h"
#include "web/Srv_Zone.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint8_t kParamFlags = 0xB7;
constexpr std::int32_t kStateCountClass = 681;
constexpr std::int32_t kStateOneClass = 519;
// Used both as the declared default of Rows and as the replacement for a stored zero, so the two
// stay in step.
constexpr std::int32_t kDefaultRows = 10;
// Also the length at which the site filter and the stored parent path are cut before use.
constexpr std::size_t kPathMax = 127;

// Null when the context carries no Param property or when the child was not declared, so callers
// must accept null. Long, Bool and Text turn that null into a fallback.
TNod* Param(const TWebActorContext& context, std::int32_t id)
{
    return context.paramProp != nullptr ? context.paramProp->ChildById(id) : nullptr;
}

// The fallback stands in for a missing node only. A parameter that exists and holds 0 or a
// negative number is returned as it is, which is why callers clamp the result.
std::int32_t Long(const TWebActorContext& context, std::int32_t id, std::int32_t fallback = 0)
{
    TNod* node = Param(context, id);
    return node != nullptr ? node->GetLong() : fallback;
}

// As with Long, a declared parameter that is off gives false even when the fallback is true.
bool Bool(const TWebActorContext& context, std::int32_t id, bool fallback = false)
{
    TNod* node = Param(context, id);
    return node != nullptr ? node->GetBool() : fallback;
}

// An empty result means either a missing parameter or an empty one; callers treat both as "not
// set".
std::string Text(const TWebActorContext& context, std::int32_t id)
{
    TNod* node = Param(context, id);
    return node != nullptr ? node->GetValueText() : std::string();
}

void Declare(TNod& params, std::int32_t id, const TNodClass& cls, std::string_view name, std::string_view value = {})
{
    (void)ActorDeclareParam(params, id, cls, name, value, kParamFlags);
}

// Without an actor the code is 0, which matches no state class, so such a context is handled as a
// list.
std::int32_t ActorClass(const TWebActorContext& context)
{
    return context.actor != nullptr ? context.actor->GetClassCode() : 0;
}

// Separates the two families served by the resource folder. A class code outside these three gets
// the list's parameters and drawing.
bool IsStateActor(const TWebActorContext& context)
{
    const std::int32_t code = ActorClass(context);
    return code == kStateOneClass || code == 545 || code == kStateCountClass;
}

// Sets every bit, including those of groups the station does not define, so compare it with a
// stored set only after masking it by the defined groups.
TAttribSet AllGroups()
{
    TAttribSet set;
    set.fill(0xFFFFFFFFu);
    return set;
}

// The groups an actor's Group set chooses: the defined groups it holds, when it holds any besides the event
// class groups (which every group set keeps); false when it chooses none, and nothing is restricted.
bool ChosenGroups(TNod* groupParam, TAttribSet& chosen)
{
    // The output is filled before the decision, so it holds a value even when the result is false;
    // callers use it only on true. The event class groups are removed from a copy, and the
    // returned set keeps them.
    chosen = AttribSetDefinedGroups(groupParam);
    TAttribSet own = chosen;
    for (int id = kClassGroupFirst; id <= kClassGroupLast; ++id) (void)AttribSetPut(own, id, false);
    if (AttribSetIsEmpty(own)) return false;
    // Every group the station defines chosen: nothing is restricted (and the resource folder's kept list
    // serves the grid).
    const auto* set = groupParam != nullptr ? groupParam->As<TNodPropAttribSet>() : nullptr;
    const TNodAttribFolder* folder = set != nullptr ? set->BoundingFolder() : nullptr;
    const TAttribSet defined = folder != nullptr ? folder->Defined() : AttribSetFirst(kAttribIdCount);
    // The event class groups follow the stored set, whatever "all" chose: they are left out of the comparison.
    TAttribSet all {};
    AttribSetAnd(AllGroups(), defined, all);
    for (int id = kClassGroupFirst; id <= kClassGroupLast; ++id) (void)AttribSetPut(all, id, false);
    // Suppose the ordinary groups A, B and C are defined. Choosing A and B differs from the full
    // set and gives true; choosing all three is equal to it and gives false, the same answer as
    // choosing none.
    return !AttribSetEqual(own, all);
}

// The user's groups of that kind (all of them from level 3), restricted to the actor's Group set.
TAttribSet UserGroups(THTMLPage& html, std::int32_t kind, TNod* groupParam)
{
    // Example: a level 1 user who holds groups A and B, on an actor that chooses B and C, gets B
    // alone. With no group in common the result is empty, which is different from the unrestricted
    // case, where the user's own set comes back whole.
    TAttribSet user = html.UserLevel() >= 3 ? AllGroups() : RessUserSet(html.UserNod(), kind);
    TAttribSet chosen {};
    if (!ChosenGroups(groupParam, chosen)) return user;
    TAttribSet both {};
    AttribSetAnd(user, chosen, both);
    return both;
}

// The resource a request's "NOD" names, taken out of the query so that the links written after do not carry
// it; nil when it names none.
TNodRess* NamedResource(THTMLPage& html, TNod& folder)
{
    std::string path;
    if (!html.FindQueryParam("NOD", path, kPathMax)) return nullptr;
    // Removed before the path is resolved, so a path that turns out to be wrong also disappears
    // from the links written later.
    html.RemoveQueryParam("NOD");
    TNod* node = folder.Root() != nullptr && !path.empty() ? folder.Root()->FindPath(path) : nullptr;
    auto* ress = node != nullptr ? node->As<TNodRess>() : nullptr;
    // The search starts at the root and can reach any node of the tree, so the result is kept only
    // if it is a resource lying inside this folder.
    return ress != nullptr && ress->IsInside(&folder) ? ress : nullptr;
}

// ---- the resource list (552, 538) ------------------------------------------------------------------------

namespace L = TRessListParam;

// The ids are what the drawing and the parameter rows look up, so a parameter added here needs the
// same id in DrawList and ListParamRows.
void DeclareListParams(TWebActorContext& context)
{
    TNod* params = context.paramProp;
    if (params == nullptr) return;
    const TNodClass& boolean = TNodPropBoolean::StaticClass();
    Declare(*params, L::Rows, TNodPropLong::StaticClass(), "Rows", std::to_string(kDefaultRows));
    Declare(*params, L::Title, boolean, "Title", "1");
    Declare(*params, L::Footer, boolean, "Footer", "1");
    Declare(*params, L::NoFault, boolean, "NoFault");
    Declare(*params, L::RessInfo, boolean, "RessInfo");
    Declare(*params, L::Group, TNodPropAttribSetGroupe::StaticClass(), "Group");
    Declare(*params, L::SiteLabel, TNodPropString::StaticClass(), "SiteLabel");
    Declare(*params, L::PopupSite, boolean, "PopupSite");
    Declare(*params, L::ShowFilter, boolean, "ShowFilter");
}

// The caller has already checked that the page and the actor are present. Nothing is drawn without
// a user, because the groups shown depend on one.
void DrawList(TNodFolderRessource& folder, TWebActorContext& context)
{
    THTMLPage& html = *context.html;
    auto* actor = context.actor->As<TNodWebActeur>();
    if (actor == nullptr || html.UserNod() == nullptr) return;
    const WebStyleRec style = context.style != nullptr ? *context.style : WebStyleRecDefault();
    TRessGridSettings settings;
    settings.inActor = true;
    // The parameter is stored as a negative: ticking "Without the faulty resources" turns this
    // setting off, and a missing parameter leaves faulty resources visible.
    settings.showFaulty = !Bool(context, L::NoFault);
    settings.acknowledge = true;
    settings.popupColumn = Bool(context, L::RessInfo);
    settings.siteColumn = Bool(context, L::PopupSite);
    settings.viewSet = UserGroups(html, TUserProp::GroupView, Param(context, L::Group));
    // Below level 2 the command set is empty whatever the user's groups are. At level 2 it is the
    // user's command groups, and from level 3 all groups, in both cases narrowed by the same Group
    // parameter as the view set.
    settings.commandSet
        = html.UserLevel() >= 2 ? UserGroups(html, TUserProp::GroupCmd, Param(context, L::Group)) : TAttribSet {};
    settings.siteFilter = Text(context, L::SiteLabel).substr(0, kPathMax);
    // Zero means the default rather than an empty page: -5 is clamped to 0 and becomes 10, 25
    // stays 25, and 50000 becomes 10000.
    const std::int32_t rows = std::clamp(Long(context, L::Rows, kDefaultRows), 0, 10000);
    settings.rowsPerPage = rows > 0 ? rows : kDefaultRows;
    const THTMLGridOptions options = SynGridOptions(*actor, style);
    auto& grid = html.MakeControl<THTMLGridRessource>(&folder, settings);
    // The options are passed by address, so the local variable has to stay in scope until the grid
    // is freed.
    grid.SetOptions(&options);
    grid.SetHeaderOn(Bool(context, L::Title));
    grid.SetPagerOn(Bool(context, L::Footer));
    grid.SetFilterOn(Bool(context, L::ShowFilter));
    // Comes after every setter and before Render, since the setters above decide what the grid
    // prepares.
    grid.Prepare();
    grid.Render();
    html.FreeControl(grid);
}

void ListParamRows(TWebActorContext& context)
{
    THTMLPage& html = *context.html;
    html.WriteSectionRow("Presentation");
    html.WriteChildValueRow("Lines per page", L::Rows, 6);
    html.WriteNodCheckBoxRow("Headings", true, Param(context, L::Title));
    html.WriteNodCheckBoxRow("Foot", true, Param(context, L::Footer));
    html.WriteNodCheckBoxRow("Without the faulty resources", true, Param(context, L::NoFault));
    html.WriteNodCheckBoxRow("Information", true, Param(context, L::RessInfo));
    html.WriteNodCheckBoxRow("See the Sites", true, Param(context, L::PopupSite));
    html.WriteNodCheckBoxRow("See the Filter", true, Param(context, L::ShowFilter));
    html.WriteChildValueRow("Site", L::SiteLabel, 20);
    // The group editor needs the attribute folders reached from the actor; when either is absent
    // the row is left out and the other rows still appear.
    if (TNodAttribFolderSet* attributes = AttribNode(context.actor))
        if (TNodAttribFolderGroup* groups = attributes->GroupFolder())
            AttribWriteHTMLSetEditor(
                html, *groups, Param(context, L::Group), "Consulting Groups", 8, html.EditMode(), false);
}

// ---- the resources' states (519, 545, 681) ---------------------------------------------------------------

namespace S = TRessStateParam;

// Shared by the three state classes. Everything after GridPref concerns lists of several
// resources.
void DeclareStateParams(TWebActorContext& context)
{
    TNod* params = context.paramProp;
    if (params == nullptr) return;
    Declare(*params, S::GridPref, TNodPropGridPrefGRS::StaticClass(), "GridPref");
    // The single-resource actor stops here: its scope, row count and layout are fixed in
    // StateScope and DrawStates, which read none of the parameters below for it.
    if (ActorClass(context) == kStateOneClass) return;
    const TNodClass& boolean = TNodPropBoolean::StaticClass();
    const TNodClass& small = TNodPropSmall::StaticClass();
    Declare(*params, S::Count, TNodPropLong::StaticClass(), "Count", "5");
    Declare(*params, S::Title, boolean, "Title");
    Declare(*params, S::Footer, boolean, "Footer");
    Declare(*params, S::GridStd, boolean, "GridStd", "1");
    Declare(*params, S::GridSelect, small, "GridSelect");
    Declare(*params, S::QODClass, TNodPropLong::StaticClass(), "QODClass");
    Declare(*params, S::QODClassIs, boolean, "QODClassIs");
    Declare(*params, S::Group, TNodPropAttribSetGroupe::StaticClass(), "Group");
    // The same -1 is the fallback in DrawStates, so a missing parameter and an untouched one
    // behave alike.
    Declare(*params, S::Equipment, TNodPropShort::StaticClass(), "Equipment", "-1");
    Declare(*params, S::Zone, TNodAlias::StaticClass(), "Zone");
    static constexpr const char* kFilterNames[7]
        = { "Enabled", "Witness", "Fault", "Manual", "Alarm", "AActive", "AAck" };
    // The seven filters occupy consecutive ids from Enabled. This order must match the labels in
    // StateParamRows and the kGRSFilterParams table used in DrawStates, which are indexed the same
    // way.
    for (std::int32_t i = 0; i < 7; ++i) Declare(*params, S::Enabled + i, small, kFilterNames[i]);
    Declare(*params, S::Folder, boolean, "Folder");
    Declare(*params, S::GridParent, TNodPropString::StaticClass(), "GridParent");
}

// The scope of a state actor: the node it lists from and how (see the state grid's scopes).
struct TStateScope {
    // Null means that the actor designates nothing, and DrawStates then lists nothing.
    TNod* node = nullptr;
    // Lists the children of the node without the levels below. With this and the next flag both
    // false, the scope is the node and everything below it.
    bool childrenOnly = false;
    bool alone = false;
};

// Resolves in order of priority: the single-resource class uses its path, then a valid GridParent
// replaces both folder and path, and otherwise GridSelect decides between the folder and the path
// node.
TStateScope StateScope(TNodFolderRessource& folder, TWebActorContext& context)
{
    TNod* path
        = context.actor->As<TNodWebActNOD>() != nullptr ? context.actor->As<TNodWebActNOD>()->GetPathNode() : nullptr;
    if (ActorClass(context) == kStateOneClass) {
        // The path node's resource alone.
        TNod* ress
            = path != nullptr && path->As<TNodRess>() == nullptr ? path->ParentOfClass(TNodRess::StaticClass()) : path;
        // A path to a node that is not itself a resource climbs to a parent of the resource class.
        // The node may still be null here, when there is no path or no such parent.
        return { ress, false, true };
    }
    // The editor offers codes 0 to 4. A stored 9 becomes 6, which reaches the default branch and
    // acts like 3, while a negative value becomes 0, the whole folder.
    const std::int32_t select = std::clamp(Long(context, S::GridSelect), 0, 6);
    TNod* parent = nullptr;
    // The name counts only if it resolves to a resource. Otherwise the parent stays null and the
    // actor falls back to its GridSelect scope.
    if (const std::string named = Text(context, S::GridParent); !named.empty() && folder.Root() != nullptr) {
        TNod* node = folder.Root()->FindPath(named.substr(0, kPathMax));
        if (node != nullptr && node->As<TNodRess>() != nullptr) parent = node;
    }
    if (parent != nullptr) {
        // A count under a named parent covers its whole subtree, whatever GridSelect says.
        if (ActorClass(context) == kStateCountClass) return { parent, false, false };
        if (select == 1) return { parent, false, true };
        // Codes 2 and 4 differ only in their starting node, the path or the folder. Once a parent
        // replaces both they mean the same: its children. Codes 0 and 3 likewise both become the
        // whole subtree.
        if (select == 2 || select == 4) return { parent, true, false };
        return { parent, false, false };
    }
    // Codes 0 and 4 start at the folder and always have a node; the others start at the path,
    // which may be null.
    switch (select) {
    case 0:
        return { &folder, false, false };
    case 4:
        return { &folder, true, false };
    case 1:
        return { path, false, true };
    case 2:
        return { path, true, false };
    default:
        return { path, false, false };
    }
}

void DrawStates(TNodFolderRessource& folder, TWebActorContext& context)
{
    THTMLPage& html = *context.html;
    auto* actor = context.actor->As<TNodWebActeur>();
    if (actor == nullptr || html.UserNod() == nullptr) return;
    const WebStyleRec style = context.style != nullptr ? *context.style : WebStyleRecDefault();
    const bool one = ActorClass(context) == kStateOneClass;
    const TStateScope scope = StateScope(folder, context);
    // Here the lower bound is 1, so a stored 0 gives one row, unlike the list actor where 0 gives
    // the default of 10.
    const std::int32_t rows = one ? 1 : std::clamp(Long(context, S::Count, 5), 1, 10000);
    const THTMLGridOptions options = SynGridOptions(*actor, style);
    auto& grid = html.MakeControl<THTMLGridRessStatus>(folder, false, rows);
    grid.SetOptions(&options);
    TNod* pref = Param(context, S::GridPref);
    // A null layout stands for the standard columns. GridStd falls back to true, so the stored
    // GridPref is used only when GridStd is explicitly off, or always for the single-resource
    // actor, which has no GridStd.
    grid.ApplyLayout(
        !one && Bool(context, S::GridStd, true) ? nullptr : (pref != nullptr ? pref->As<TNodPropGridPref>() : nullptr));
    grid.SetHeaderOn(!one && Bool(context, S::Title));
    grid.SetPagerOn(!one && Bool(context, S::Footer));
    if (scope.node == nullptr) {
        // A path that names nothing lists nothing: a scope that no resource is under.
        grid.SetScope(actor, false);
        grid.SetScopeAlone(true);
    } else {
        grid.SetScope(scope.node, scope.childrenOnly);
        grid.SetScopeAlone(scope.alone);
    }
    if (!one) {
        grid.SetClassFilter(Long(context, S::QODClass));
        // The filter is set only when the actor really narrows the groups; choosing none or all of
        // them leaves the grid without one.
        if (TAttribSet chosen {}; ChosenGroups(Param(context, S::Group), chosen)) grid.SetGroupFilter(chosen);
        grid.SetEquipment(Long(context, S::Equipment, -1));
        // An alias that resolves to nothing, to itself or to something other than a zone passes
        // null to the grid instead of a wrong node.
        if (TNod* alias = Param(context, S::Zone)) {
            TNod* zone = AliasFinalTarget(alias);
            grid.SetZone(zone != nullptr && zone != alias ? zone->As<TNodAttribZone>() : nullptr);
        }
        // Folders are excluded unless the Folder box is ticked. Each filter then takes the bits
        // left by the previous one and adds its own choice: 0 for no condition, 1 for yes, 2 for
        // no. A Fault parameter of 1, for example, is applied at index 2 of the table.
        std::uint16_t bits = Bool(context, S::Folder) ? 0 : TGRSFilter::NoFolders;
        for (std::int32_t i = 0; i < 7; ++i)
            bits = GRSApplyFilterParam(bits, kGRSFilterParams[i], std::clamp(Long(context, S::Enabled + i), 0, 2));
        grid.SetFilterBits(bits);
    }
    grid.Prepare();
    // The count actor goes through the same scope, filters and Prepare as the grid, then writes
    // the number of listed rows in place of the rows.
    if (ActorClass(context) == kStateCountClass) {
        const std::int32_t count = grid.ListedRowCount();
        const std::string caption = actor->GetCaption();
        ActorLabelBegin(html, caption, actor, style);
        html.Tag("<table cellspacing=0 cellpadding=0 border=0 ");
        html.WriteStyleAttr(style, TStyleBackground::First);
        html.Tag("><tr><td>").Int(count).Tag("</td></tr></table>");
        ActorLabelEnd(html, caption, actor, style);
    } else {
        grid.Render();
    }
    html.FreeControl(grid);
}

// The codes are those StateScope switches on. The display order is free, but changing a code would
// change the meaning of the values already stored.
std::string ScopeOptions(std::int32_t current)
{
    return SynOptionList(current,
        { { 0, "All the resources" }, { 4, "Resources of the root" }, { 1, "The object alone" },
            { 2, "Children of the object" }, { 3, "The object and everything below it" } });
}

// The single-resource actor gets only the column layout editor at the end, because none of the
// other parameters are declared for it.
void StateParamRows(TNodFolderRessource& folder, TWebActorContext& context)
{
    THTMLPage& html = *context.html;
    if (ActorClass(context) != kStateOneClass) {
        html.WriteSectionRow("Selection");
        html.WriteChildSelectRow("Selection", S::GridSelect, 220, ScopeOptions(Long(context, S::GridSelect)));
        html.WriteChildValueRow("Parent resource", S::GridParent, 35);
        html.WriteChildValueRow("Class code", S::QODClass, 8);
        html.WriteNodCheckBoxRow("Folders", true, Param(context, S::Folder));
        html.WriteSectionRow("Filters");
        static constexpr const char* kLabels[7]
            = { "Enabled", "Witness", "Fault", "Manual", "Managed alarm", "Alarm active", "Acknowledged" };
        // The labels run parallel to the declared names by index: "Managed alarm" at 4 edits
        // Alarm, "Alarm active" at 5 edits AActive, and "Acknowledged" at 6 edits AAck.
        for (std::int32_t i = 0; i < 7; ++i)
            html.WriteChildSelectRow(kLabels[i], S::Enabled + i, 80,
                SynOptionList(Long(context, S::Enabled + i), { { 0, "..." }, { 1, "Yes" }, { 2, "No" } }));
        if (TNodAttribFolderSet* attributes = AttribNode(&folder)) {
            if (TNodAttribFolderGroup* groups = attributes->GroupFolder())
                AttribWriteHTMLSetEditor(
                    html, *groups, Param(context, S::Group), "Consulting Groups", 8, html.EditMode(), false);
            if (TNodAttribFolderEquipment* equipment = attributes->EquipmentFolder();
                equipment != nullptr && equipment->FirstChild() != nullptr)
                AttribWriteHTMLSelect(
                    html, equipment, Param(context, S::Equipment), nullptr, html.EditMode(), true, "Equipment");
            HTMLAttribZoneSelect(html, static_cast<TNodFolderAttribZone*>(attributes->ZoneFolder()),
                Param(context, S::Zone), html.EditMode(), "Area");
        }
        html.WriteSectionRow("Presentation");
        html.WriteChildValueRow("Lines per page", S::Count, 6);
        html.WriteNodCheckBoxRow("Headings", true, Param(context, S::Title));
        html.WriteNodCheckBoxRow("Foot", true, Param(context, S::Footer));
        html.WriteNodCheckBoxRow("Standard columns", true, Param(context, S::GridStd));
    }
    // The fields written by this editor are read back by ApplyPost under the ApplyParamForm
    // operation.
    if (TNod* layout = Param(context, S::GridPref))
        if (auto* pref = layout->As<TNodPropGridPref>()) pref->WriteEditor(html, false);
}

// A click of a grid's button: element 3 acknowledges the resource "NOD" names, at its command right; element
// 4 makes it the parent whose resources a state actor lists, by a user who may write that parameter. Only
// by a POST: a followed link changes nothing.
void Click(TNodFolderRessource& folder, TWebActorContext& context)
{
    if (context.html == nullptr) return;
    THTMLPage& html = *context.html;
    // Called before the POST test on purpose of order: even a request that is then refused has its
    // "NOD" taken out of the query.
    TNodRess* ress = NamedResource(html, folder);
    if (ress == nullptr || !html.IsPostRequest()) return;
    const bool states = IsStateActor(context);
    // Applies to list and state actors alike. A user without the command right gets no
    // acknowledgement, and the click ends here either way.
    if (context.arg == TActorElement::Control) {
        if (ress->CanCommand(html.Request())) ress->Acknowledge();
        return;
    }
    if (states && context.arg == TActorElement::Secondary) {
        TNod* parent = Param(context, S::GridParent);
        // The root path stored here is what StateScope resolves at the next drawing, so the grid
        // then lists from the clicked resource.
        if (parent != nullptr && html.MayWrite(*parent)) (void)parent->SetValueText(ress->GetRootPath());
    }
}

// Each operation checks the pointers it needs before calling a helper, because the helpers
// dereference the page without testing it.
void WriteRessFolderActor(TNodFolderRessource& folder, TWebActorContext& context)
{
    const bool states = IsStateActor(context);
    switch (context.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue:
        if (context.html == nullptr || context.actor == nullptr) return;
        if (states)
            DrawStates(folder, context);
        else
            DrawList(folder, context);
        // A refresh draws the same content as a first rendering and then adds the actor's refresh
        // script after it.
        if (context.op == TWebActorOp::RefreshValue)
            if (auto* actor = context.actor->As<TNodWebActeur>()) actor->WriteRefreshScript(*context.html);
        return;
    case TWebActorOp::DeclareParams:
        if (states)
            DeclareStateParams(context);
        else
            DeclareListParams(context);
        return;
    case TWebActorOp::ParamRows:
        if (context.html == nullptr || context.paramProp == nullptr) return;
        if (states)
            StateParamRows(folder, context);
        else
            ListParamRows(context);
        return;
    // Only the column layout is applied here, and only for state actors on a POST.
    case TWebActorOp::ApplyParamForm:
        if (states && context.html != nullptr && context.html->IsPostRequest())
            if (TNod* layout = Param(context, S::GridPref))
                if (auto* pref = layout->As<TNodPropGridPref>()) (void)pref->ApplyPost(*context.html);
        return;
    case TWebActorOp::Click:
        Click(folder, context);
        return;
    case TWebActorOp::SetValue:
    case TWebActorOp::FrameColor:
    case TWebActorOp::Started:
    case TWebActorOp::Export:
        return;
    }
}

// ---- the zones (554) --------------------------------------------------------------------------------------

namespace Z = TZoneListParam;

// Handles the zone list in one function, with the kind of list held in the value of the Param
// property itself and the rest in its children.
void WriteZoneFolderActor(TNodFolderAttribZone& folder, TWebActorContext& context)
{
    // The zones are only shown.
    context.modify = false;
    switch (context.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue: {
        if (context.html == nullptr || context.actor == nullptr) return;
        auto* actor = context.actor->As<TNodWebActeur>();
        if (actor == nullptr) return;
        THTMLPage& html = *context.html;
        const WebStyleRec style = context.style != nullptr ? *context.style : WebStyleRecDefault();
        const THTMLGridOptions options = SynGridOptions(*actor, style);
        // A stored kind beyond the known ones is shown as kind 0, and the editor below marks kind
        // 0 as current in the same case.
        const std::uint8_t kind = context.paramValue < kZoneListKinds ? context.paramValue : 0;
        const std::int32_t rows = std::clamp(Long(context, Z::Rows, kDefaultRows), 0, 10000);
        auto& grid
            = html.MakeControl<THTMLGridZone>(folder, static_cast<TZoneListKind>(kind), rows > 0 ? rows : kDefaultRows);
        grid.SetOptions(&options);
        // The true fallback repeats the declared "1", so an actor whose parameters are missing
        // still shows its heading and foot.
        grid.SetHeaderOn(Bool(context, Z::Title, true));
        grid.SetPagerOn(Bool(context, Z::Footer, true));
        grid.Prepare();
        grid.Render();
        html.FreeControl(grid);
        if (context.op == TWebActorOp::RefreshValue) actor->WriteRefreshScript(html);
        return;
    }
    case TWebActorOp::DeclareParams: {
        TNod* params = context.paramProp;
        if (params == nullptr) return;
        Declare(*params, Z::Rows, TNodPropLong::StaticClass(), "Rows", std::to_string(kDefaultRows));
        Declare(*params, Z::Title, TNodPropBoolean::StaticClass(), "Title", "1");
        Declare(*params, Z::Footer, TNodPropBoolean::StaticClass(), "Footer", "1");
        return;
    }
    case TWebActorOp::ParamRows: {
        if (context.html == nullptr || context.paramProp == nullptr) return;
        THTMLPage& html = *context.html;
        std::string list;
        for (std::uint8_t kind = 0; kind < kZoneListKinds; ++kind) {
            // Builds entries of the form code=text ended by a bar, with # before the current one.
            // With three kinds A, B and C, a value of 1 gives "0=A|#1=B|2=C|", and an out-of-range
            // 7 gives "#0=A|1=B|2=C|".
            if (context.paramValue == kind || (kind == 0 && context.paramValue >= kZoneListKinds)) list += '#';
            list += std::to_string(kind) + "=" + HTMLIntlText(ZoneListKindText(kind)) + "|";
        }
        html.FieldRowBegin("Representation");
        // The selection is tied to the Param property, not to one of its children, unlike the rows
        // that follow.
        html.WriteNodOptionSelect(list, 250, context.paramProp);
        html.FieldRowEnd();
        html.WriteSectionRow("Presentation");
        html.WriteChildValueRow("Lines per page", Z::Rows, 6);
        html.WriteNodCheckBoxRow("Headings", true, Param(context, Z::Title));
        html.WriteNodCheckBoxRow("Foot", true, Param(context, Z::Footer));
        return;
    }
    case TWebActorOp::SetValue:
    case TWebActorOp::Click:
    case TWebActorOp::FrameColor:
    case TWebActorOp::Started:
    case TWebActorOp::ApplyParamForm:
    case TWebActorOp::Export:
        return;
    }
}

// ---- a schedule (its editor) --------------------------------------------------------------------------

namespace P = TPlanningActorParam;

// Connects the schedule's own editor to an actor: this function supplies the options and the
// rights, and the planning writes the fields and carries out the posted commands.
void WritePlanningActor(TNodPlanning& planning, TWebActorContext& context)
{
    auto* actor = context.actor != nullptr ? context.actor->As<TNodWebActeur>() : nullptr;
    // The planning shows the actor's "Modifiable" row: whether the page may change it.
    if (auto* nod = context.actor != nullptr ? context.actor->As<TNodWebActNOD>() : nullptr) nod->ShowModifyRow();
    switch (context.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue: {
        if (context.html == nullptr || actor == nullptr) return;
        THTMLPage& html = *context.html;
        TPlanningActor editor;
        // The same number is handed to OnWebCommand when a field is posted, which links the post
        // to this actor's editor.
        editor.number = actor->Number();
        // All three must hold: the actor allows modification, the context is active, and the user
        // of this request may edit the schedule. Otherwise the editor is still drawn, but not as
        // editable.
        editor.editable = context.modify && context.active && planning.MayEdit(html.Request());
        editor.validate = Bool(context, P::Valid, true);
        editor.manualControls = Bool(context, P::VFM, true);
        editor.showWeekEnds = Bool(context, P::CVSD);
        editor.viewDayKind = Bool(context, P::ViewDayKind);
        planning.WriteEditor(html, &editor);
        if (context.op == TWebActorOp::RefreshValue) actor->WriteRefreshScript(html);
        return;
    }
    // The rights are tested again on the post, since the editable flag computed while drawing
    // belongs to an earlier request.
    case TWebActorOp::SetValue:
        // A field of the editor: its name carries the editor's code as the element kind.
        if (context.html != nullptr && actor != nullptr && context.modify && context.html->IsPostRequest()
            && planning.MayEdit(context.html->Request()))
            planning.OnWebCommand(*context.html, context.postedText, kPlanningCommand, context.arg, actor->Number());
        return;
    case TWebActorOp::DeclareParams: {
        TNod* params = context.paramProp;
        if (params == nullptr) return;
        Declare(*params, P::VFM, TNodPropBoolean::StaticClass(), "VFM", "1");
        Declare(*params, P::Valid, TNodPropBoolean::StaticClass(), "Valid", "1");
        // Weekend and day type options exist for yearly schedules only. For other kinds they are
        // not declared, so drawing reads them as false, and ParamRows repeats this test to avoid
        // rows without a parameter.
        if (planning.KindField() == TPlanningKind::Yearly) {
            Declare(*params, P::CVSD, TNodPropBoolean::StaticClass(), "CVSD");
            Declare(*params, P::ViewDayKind, TNodPropBoolean::StaticClass(), "ViewDayKind");
        }
        return;
    }
    case TWebActorOp::ParamRows: {
        if (context.html == nullptr || context.paramProp == nullptr) return;
        THTMLPage& html = *context.html;
        html.WriteSectionRow("Presentation");
        html.WriteNodCheckBoxRow("Manual controls", true, Param(context, P::VFM));
        html.WriteNodCheckBoxRow("Validation button", true, Param(context, P::Valid));
        if (planning.KindField() == TPlanningKind::Yearly) {
            html.WriteNodCheckBoxRow("Saturdays and Sundays", true, Param(context, P::CVSD));
            html.WriteNodCheckBoxRow("Day types", true, Param(context, P::ViewDayKind));
        }
        return;
    }
    case TWebActorOp::Click:
    case TWebActorOp::FrameColor:
    case TWebActorOp::Started:
    case TWebActorOp::ApplyParamForm:
    case TWebActorOp::Export:
        return;
    }
}

} // namespace

// Gives the grids in this module a common look and link builder taken from the actor.
THTMLGridOptions SynGridOptions(TNodWebActeur& actor, const THTMLStyleRecord& style)
{
    THTMLGridOptions options;
    options.actor = &actor;
    options.linksDisabled = 0;
    options.style = HTMLGridActorStyle(style);
    // The lambda captures the actor by reference, as the pointer above does, so the options must
    // not outlive the actor.
    options.itemUrl = [&actor](THTMLBuffer& html, std::int32_t kind) { return actor.ItemURL(html, kind); };
    options.controlName = actor.ElementId(TActorElement::Control);
    return options;
}

// The result tells whether the node's type is handled here, not whether the operation did
// anything: a click on a zone folder returns true although it has no effect. On false the context
// is left untouched.
bool SynWriteFolderActor(TNod& node, TWebActorContext& context)
{
    if (auto* folder = node.As<TNodFolderRessource>()) {
        WriteRessFolderActor(*folder, context);
        return true;
    }
    if (auto* zones = node.As<TNodFolderAttribZone>()) {
        WriteZoneFolderActor(*zones, context);
        return true;
    }
    if (auto* planning = node.As<TNodPlanning>()) {
        WritePlanningActor(*planning, context);
        return true;
    }
    return false;
}
