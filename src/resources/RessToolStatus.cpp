/*
 * Draws the resource status page, a table of resources and resource folders, and the menu of links
 * that chooses what it lists. A choice arrives as a query parameter, goes into a session variable,
 * and is applied to the table from there, so it lasts over later requests; the menu reads the same
 * variables to mark its current items. The page function first carries out what was posted,
 * because acknowledgements and a level-up change what the table then reads. Columns must be in
 * place before the table is prepared, and its title exists only afterwards. An unsorted, paged
 * list without state filters can come from rows the folder keeps between requests; other lists are
 * collected anew.
 */
#include "resources/RessToolStatus.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "journal/Nod_Jrnl.h"
#include "journal/Nod_JrnlGridPref.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "resources/RessGridText.h"
#include "resources/RessToolJrnl.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Page.h"
#include "store/StoreItems.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Set.h"
#include "web/Srv_User.h"

#include <algorithm>

namespace {

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// The same number serves as the choice stored in a layout, the index into kColumns and the key of
// the grid column, so a choice can be cast back to TGRSColumn.
constexpr std::uint8_t Key(TGRSColumn column) { return static_cast<std::uint8_t>(column); }

// The result is a code, not a sign: 0 for equal, 1 when a is greater, 2 when b is greater. So (5,
// 3) gives 1 and (3, 5) gives 2; a test for a negative result would never hold.
int CompareNumbers(std::int64_t a, std::int64_t b) { return a == b ? 0 : a > b ? 1 : 2; }

// The import/export site's class code: its status list is the sites' ("Sites status").
constexpr std::int32_t kSiteClassCode = 544;
constexpr std::int32_t kImageManual = 28788;
constexpr std::int32_t kImageAutomatic = 29506;
constexpr std::int32_t kImageWindow = 32006;
constexpr std::int32_t kImageLinkSite = 1614745;
constexpr std::int32_t kImageExport = TStoreItem::ButtonExport;
constexpr std::int32_t kImageNewSet = TStoreItem::ButtonAdd;

// Describes one column choice. Entries have no key of their own: the position in kColumns is the
// key.
struct TGRSColumnInfo {
    const char* name;
    // Used for the set-up lists even when header is false, so that a column with nothing written
    // above it can still be picked by name.
    std::int32_t caption; // in the set-up lists
    bool header; // the caption stands above the column
    std::int32_t width;
    TGridAlign align;
    bool sortable;
};

// The order must follow the values of TGRSColumn, since the table is indexed with them directly.
// Entry 0 stands for no column. A row missing at the end would be zero-filled by the language, and
// its null name could not be turned into a string by GetColumnText.
const TGRSColumnInfo kColumns[kGRSColumnEntries] = {
    { "", 0, false, 0, TGridAlign::None, false },
    { "cIconRess", TRessGridText::IconRess, false, 20, TGridAlign::Center, false },
    { "cIconProperty", TRessGridText::IconProperty, false, 20, TGridAlign::Center, false },
    { "cIconFlag", TRessGridText::IconFlag, false, 20, TGridAlign::Center, false },
    { "cIconNote", TRessGridText::IconNote, false, 20, TGridAlign::Center, false },
    { "cIconEvent", TRessGridText::IconEvent, false, 20, TGridAlign::Center, false },
    { "cIconInfoLink", TRessGridText::IconInfoLink, false, 20, TGridAlign::Center, false },
    { "cIconSyn", TRessGridText::IconSyn, false, 20, TGridAlign::Center, false },
    { "cIconManuel", TRessGridText::IconManuel, false, 20, TGridAlign::Center, false },
    { "cSprite", TRessGridText::Sprite, false, 350, TGridAlign::Left, false },
    { "cKind", 69000, true, 200, TGridAlign::Left, true }, // "Kind"
    { "cRessNum", TRessGridText::RessNum, true, 1, TGridAlign::Left, true },
    { "cRLegend", 48969, true, 200, TGridAlign::Left, true }, // "Legend"
    { "cRStatus", 48841, true, 200, TGridAlign::Left, true }, // "Status"
    { "cRSite", 2481100, true, 200, TGridAlign::Left, true }, // "Site"
    { "cRZone", 69071, true, 100, TGridAlign::Left, false }, // "Area"
    { "cRClass", 71166, true, 50, TGridAlign::Left, false }, // "Class"
    { "cREquipment", 71038, true, 100, TGridAlign::Left, false }, // "Equipment"
    { "cRRefresh", TRessGridText::Refresh, true, 120, TGridAlign::Left, false },
    { "cDateGMTA", TRessGridText::DateA, true, 120, TGridAlign::Left, false },
    { "cDateGMTD", TRessGridText::DateD, true, 120, TGridAlign::Left, false },
    { "cDureeA", TRessGridText::DureeA, true, 120, TGridAlign::Left, false },
};

// The header of the resource-number column is "Rxxx", its set-up caption "Resource number".
std::string HeaderOf(std::uint8_t choice)
{
    if (choice == Key(TGRSColumn::RessNum)) return T(TRessGridText::Rxxx);
    // The picture columns and the sprite have a caption for the set-up lists but get an empty
    // header here.
    return kColumns[choice].header ? T(kColumns[choice].caption) : std::string();
}

bool IsResourceFolder(const TNod& node) { return node.IsOfClass(TNodRessFolder::StaticClass()); }

// Whether the zone lies inside the chosen one: it is that zone or below it.
bool ZoneInside(const TNodAttribZone* zone, const TNodAttribZone* chosen)
{
    // Climbs from the resource's zone to the top. With a null zone the loop does not run, so a
    // resource without a zone lies inside no chosen zone.
    for (const TNodAttribZone* z = zone; z != nullptr; z = z->ParentZone())
        if (z == chosen) return true;
    return false;
}

bool HasListedChildren(const TNod& node)
{
    // Looks at direct children alone and stops at the first match; it decides whether a row's icon
    // leads on to a list of its own.
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->IsOfClass(TNodRess::StaticClass()) || IsResourceFolder(*child)) return true;
    return false;
}

// The walk starts at the parent, so a node is never under itself. For a resource B inside A inside
// scope S, B passes with childrenOnly false and fails with it true, because its parent is A.
bool UnderScope(const TNod& node, const TNod* scope, bool childrenOnly)
{
    if (scope == nullptr) return true;
    if (childrenOnly) return node.Parent() == scope;
    for (const TNod* n = node.Parent(); n != nullptr; n = n->Parent())
        if (n == scope) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The layout

DORVAN_NOD_CLASS_DEF(TNodPropGridPrefGRS, TNodPropGridPref, ClassInfo(7, 85, kGridPrefIcon, TGridPrefText::Caption))

void TNodPropGridPrefGRS::StateChanged(TNodCommand kind)
{
    TNodPropGridPref::StateChanged(kind);
    // The default columns are written only when the layout is created, so other commands do not
    // reset a layout that has been changed. ApplyLayout repeats the same six columns for a folder
    // that has no layout; change both lists together.
    if (kind == TNodCommand::Create)
        SetLayout(kGRSColumnEntries, kGRSColumnEntries,
            { Key(TGRSColumn::IconRess), Key(TGRSColumn::IconFlag), Key(TGRSColumn::IconProperty),
                Key(TGRSColumn::RLegend), Key(TGRSColumn::RStatus), Key(TGRSColumn::Sprite) },
            false, false);
}

std::string TNodPropGridPrefGRS::GetColumnText(std::uint8_t choice) const
{
    // This is the untranslated name from the table. The bound keeps a choice beyond the table from
    // reading past its end; such a choice gives an empty name, as entry 0 does.
    return choice < kGRSColumnEntries ? kColumns[choice].name : std::string();
}

std::int32_t TNodPropGridPrefGRS::GetColumnCaptionId(std::uint8_t choice) const
{
    // Zero means no caption: it is returned for a choice beyond the table and for entry 0.
    return choice < kGRSColumnEntries ? kColumns[choice].caption : 0;
}

// ---------------------------------------------------------------------------------------------------
// The filters

const TGRSFilterParam kGRSFilterParams[7] = {
    { "GRSFilterEtat", TGRSFilter::Enabled, TGRSFilter::Disabled },
    { "GRSFilterWitness", TGRSFilter::WitnessOn, TGRSFilter::WitnessOff },
    { "GRSFilterFault", TGRSFilter::InFault, TGRSFilter::NoFault },
    { "GRSFilterAManu", TGRSFilter::Manual, TGRSFilter::Automatic },
    { "GRSFilterAlarm", TGRSFilter::Managed, TGRSFilter::Unmanaged },
    { "GRSFilterActive", TGRSFilter::AlarmOn, TGRSFilter::AlarmOff },
    { "GRSFilterAck", TGRSFilter::Acked, TGRSFilter::NotAcked },
};

// Sets one pair of opposite filter bits from a parameter's value: 1 picks the first bit, 2 the
// second, and another value leaves the pair open. Example: with InFault and AlarmOn set,
// GRSFilterAlarm=2 leaves InFault and Unmanaged; GRSFilterActive=1 after that gives InFault and
// AlarmOn.
std::uint16_t GRSApplyFilterParam(std::uint16_t bits, const TGRSFilterParam& param, std::int32_t value)
{
    // Both bits go before one is set, so a pair never ends up with both, which GRSPassesFilter
    // would let no resource through. The cast is needed because the bit operators work on int.
    bits = static_cast<std::uint16_t>(bits & ~(param.bitFor1 | param.bitFor2));
    if (value == 1) bits |= param.bitFor1;
    if (value == 2) bits |= param.bitFor2;
    // An unmanaged alarm has no alarm or receipt state to choose; choosing one asks for managed alarms.
    if (param.bitFor2 == TGRSFilter::Unmanaged && value == 2)
        bits = static_cast<std::uint16_t>(
            bits & ~(TGRSFilter::AlarmOff | TGRSFilter::AlarmOn | TGRSFilter::NotAcked | TGRSFilter::Acked));
    // Either side of the alarm or receipt pair drops Unmanaged, on as well as off. Value 0 merely
    // opens the pair again and leaves Unmanaged as it was.
    if ((param.bitFor1 == TGRSFilter::AlarmOn || param.bitFor1 == TGRSFilter::Acked) && value != 0)
        bits = static_cast<std::uint16_t>(bits & ~TGRSFilter::Unmanaged);
    return bits;
}

// Each bit set refuses the resources that contradict it, so bits of different pairs add up:
// InFault with Manual lists only resources that are both. A pair with no bit set is not tested,
// and bits of 0 let every resource through.
bool GRSPassesFilter(TNodRess& ress, std::uint16_t bits)
{
    const bool valid = ress.Enabled();
    const bool witness = ress.Witness();
    const bool fault = ress.Fault();
    // Starts as false and the call's result is ignored, so a resource for which the call sets
    // nothing counts as automatic.
    bool manual = false;
    (void)ress.GetManualState(manual);
    const bool managed = ress.WAlarm();
    const auto status = ress.Status();
    // The four states are split in two ways. Appeared is on and not acknowledged, Acknowledged is
    // on and acknowledged, Disappeared is off and not acknowledged, Resting is off and
    // acknowledged. So a Disappeared alarm passes AlarmOff and NotAcked and is refused by AlarmOn
    // and Acked.
    const bool alarmOn = status == TRessStatus::Appeared || status == TRessStatus::Acknowledged;
    const bool alarmOff = status == TRessStatus::Resting || status == TRessStatus::Disappeared;
    const bool acked = status == TRessStatus::Resting || status == TRessStatus::Acknowledged;
    const bool notAcked = status == TRessStatus::Appeared || status == TRessStatus::Disappeared;
    auto has = [bits](std::uint16_t bit) { return (bits & bit) != 0; };
    if (has(TGRSFilter::Disabled) && valid) return false;
    if (has(TGRSFilter::Enabled) && !valid) return false;
    if (has(TGRSFilter::WitnessOff) && witness) return false;
    if (has(TGRSFilter::WitnessOn) && !witness) return false;
    if (has(TGRSFilter::NoFault) && fault) return false;
    if (has(TGRSFilter::InFault) && !fault) return false;
    if (has(TGRSFilter::Automatic) && manual) return false;
    if (has(TGRSFilter::Manual) && !manual) return false;
    if (has(TGRSFilter::Unmanaged) && managed) return false;
    if (has(TGRSFilter::Managed) && !managed) return false;
    if (has(TGRSFilter::AlarmOff) && alarmOn) return false;
    if (has(TGRSFilter::AlarmOn) && alarmOff) return false;
    if (has(TGRSFilter::NotAcked) && acked) return false;
    if (has(TGRSFilter::Acked) && notAcked) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The table

THTMLGridRessStatus::THTMLGridRessStatus(TNodFolderRessource& folder, bool requestManaged, std::int32_t rowsPerPage)
    : THTMLGrid(&folder, 0, 0, TGridSortLinks::Yes, rowsPerPage)
    , m_folder(folder)
    , m_requestManaged(requestManaged)
    , m_qorNet(RessQorNetOn(folder))
{ }

// Must run before Prepare, which looks for the sort column among the columns added here.
void THTMLGridRessStatus::ApplyLayout(const TNodPropGridPref* layout)
{
    if (layout != nullptr) {
        ApplyPref(layout);
        return;
    }
    // Without a stored layout the table gets the same six columns a newly created layout holds.
    for (TGRSColumn column : { TGRSColumn::IconRess, TGRSColumn::IconFlag, TGRSColumn::IconProperty,
             TGRSColumn::RLegend, TGRSColumn::RStatus, TGRSColumn::Sprite })
        AddPrefColumn(Key(column));
}

// Ignores 0, numbers beyond the table and a column already present, so a repeated choice keeps its
// first place. Grid columns are counted from 1. The choice is passed on as the column's key, which
// the cell methods switch on.
void THTMLGridRessStatus::AddPrefColumn(std::uint8_t choice)
{
    if (choice == 0 || choice >= kGRSColumnEntries) return;
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (GetColumn(i, column) && column.key == choice) return;
    }
    const TGRSColumnInfo& info = kColumns[choice];
    AddColumn(info.width, info.align, HeaderOf(choice), info.sortable, false, choice);
}

// Works in two steps for each choice: a parameter that is present updates its session variable,
// then the grid's state is set from the variable. A request without parameters therefore shows the
// last choice again. A selected node and a class filter exclude each other, while zone, equipment
// and state bits apply on top of either.
void THTMLGridRessStatus::ReadRequest()
{
    THTMLBuffer* html = Builder();
    TNod* root = m_folder.Root();
    if (html == nullptr || root == nullptr) return;
    // A new selection: the resource root, a set, a resource or a resource folder; anything else (or a path
    // that names nothing) leaves the previous selection.
    std::string path;
    if (html->FindQueryParam("ItemSet", path)) {
        // An empty ItemSet is a request of its own: it drops the selection and brings back the
        // whole list, where a missing parameter would keep the selection.
        if (path.empty()) {
            (void)html->ClearSessionVar("ItemSet");
        } else if (TNod* node = root->FindPath(path)) {
            // The node's own root path is stored rather than the text received.
            if (node == &m_folder || node->As<TNodSet>() != nullptr || node->IsOfClass(TNodRess::StaticClass())
                || IsResourceFolder(*node))
                (void)html->SetSessionVar("ItemSet", node->GetRootPath());
        }
    }
    // Read back even when nothing was sent. The stored path may name a node that has gone since;
    // then no selection is found and the whole list is shown.
    const std::string selected = html->GetSessionVarText("ItemSet", "");
    TNod* selection = selected.empty() ? nullptr : root->FindPath(selected);
    if (selection != nullptr) {
        // A set lists its members, anything else its direct children. Choosing the resource root
        // is therefore not the same as choosing nothing: the first lists what is directly under
        // the folder, the second everything registered in it.
        SetScope(selection, selection->As<TNodSet>() == nullptr);
        (void)html->ClearSessionVar("VUVClass");
    } else {
        std::string text;
        // The class is read only while nothing is selected, which is why the menu's class links
        // also carry an empty ItemSet.
        if (html->FindQueryParam("VUVClass", text)) {
            const std::int32_t code = StrToIntS(text);
            if (code == 0)
                (void)html->ClearSessionVar("VUVClass");
            else
                (void)html->SetSessionVarInt("VUVClass", code);
        }
        SetClassFilter(html->GetSessionVarInt("VUVClass", 0));
        SetScope(&m_folder, false);
    }
    // Clearing wins over other filter parameters in the same request, which are not read at all.
    // The selection and the class stay as they are.
    if (html->GetQueryParamInt("GRSClear") == 1) {
        (void)html->ClearSessionVar("GRSEquipment");
        (void)html->ClearSessionVar("ItemZone");
        (void)html->ClearSessionVar("GRSOption");
    } else {
        std::string text;
        if (html->FindQueryParam("GRSEquipment", text)) {
            const std::int32_t equipment = StrToIntS(text);
            // Equipment number 0 can be chosen, so no filter is expressed by a missing variable,
            // read below as -1, and an empty text has its own test.
            if (text.empty() || equipment < 0)
                (void)html->ClearSessionVar("GRSEquipment");
            else
                (void)html->SetSessionVarInt("GRSEquipment", equipment);
        }
        if (html->FindQueryParam("ItemZone", text)) {
            // An empty path removes the zone filter; a path that names no zone leaves the previous
            // one in force.
            TNod* zone = text.empty() ? nullptr : root->FindPath(text);
            if (text.empty())
                (void)html->ClearSessionVar("ItemZone");
            else if (zone != nullptr && zone->As<TNodAttribZone>() != nullptr)
                (void)html->SetSessionVar("ItemZone", zone->GetRootPath());
        }
        // Starts from the stored bits so that a link for one pair keeps the others. Parameters are
        // applied in table order, so if a request holds GRSFilterAlarm=2 and GRSFilterActive=1,
        // the second drops the Unmanaged bit that the first has set.
        auto bits = static_cast<std::uint16_t>(html->GetSessionVarInt("GRSOption", 0));
        for (const TGRSFilterParam& param : kGRSFilterParams)
            if (html->FindQueryParam(param.name, text)) bits = GRSApplyFilterParam(bits, param, StrToIntS(text));
        (void)html->SetSessionVarInt("GRSOption", bits);
    }
    SetEquipment(html->GetSessionVarInt("GRSEquipment", -1));
    const std::string zone = html->GetSessionVarText("ItemZone", "");
    // A stored zone that can no longer be found gives null, which means no zone filter.
    TNod* zoneNode = zone.empty() ? nullptr : root->FindPath(zone);
    SetZone(zoneNode != nullptr ? zoneNode->As<TNodAttribZone>() : nullptr);
    SetFilterBits(static_cast<std::uint16_t>(html->GetSessionVarInt("GRSOption", 0)));
}

// Decides whether a node gets a row, with separate rules for resources and for resource folders; a
// node of another kind is refused.
bool THTMLGridRessStatus::Admits(TNod& node)
{
    THTMLBuffer* html = Builder();
    if (auto* ress = node.As<TNodRess>()) {
        // With a set as scope the place in the tree is not tested, because CollectRows already
        // takes its candidates from the set's members, wherever they are.
        if (m_scope != nullptr && m_scope->As<TNodSet>() == nullptr && !UnderScope(node, m_scope, m_childrenOnly))
            return false;
        if (!GRSPassesFilter(*ress, m_filterBits)) return false;
        // A negative m_equipment means no equipment filter, so 0 does filter.
        if (m_equipment >= 0 && ress->Equipment() != m_equipment) return false;
        if (m_zone != nullptr && !ZoneInside(ress->GetZone(), m_zone)) return false;
        if (m_groupFilter && !AttribSetIntersects(ress->GetAttribSet(), m_groups)) return false;
        // Without a session user nothing is seen.
        return html != nullptr && html->UserNod() != nullptr && ress->CanView(html->Request());
    }
    // A folder is judged by zone filter, NoFolders bit and scope alone. It has no zone to compare,
    // so any zone filter hides it, while a state bit such as InFault leaves it listed.
    if (IsResourceFolder(node))
        return m_zone == nullptr && (m_filterBits & TGRSFilter::NoFolders) == 0
            && (m_scope == nullptr || m_scope->As<TNodSet>() != nullptr || UnderScope(node, m_scope, m_childrenOnly));
    return false;
}

// Needs m_scope to be set, which Prepare and LoadRows see to beforehand. It starts the title
// afresh; EndTitle adds the count once the rows are known.
void THTMLGridRessStatus::BeginTitle()
{
    auto* set = m_scope->As<TNodSet>();
    if (set != nullptr) {
        m_title = T(75044) + " \"" + set->GetCaption() + "\"";
    } else if (m_scope == &m_folder) {
        // The folder is the scope in three cases, told apart in this order: its direct children,
        // the sites by their class code, or everything.
        m_title = T(m_childrenOnly              ? TRessGridText::StatusRoot
                : m_classCode == kSiteClassCode ? TRessGridText::SitesStatus
                                                : TRessGridText::AllStatus);
    } else {
        m_title = T(TRessGridText::StatusOf) + " \"" + m_scope->GetCaption() + "\"";
    }
    if (m_zone != nullptr) m_title += ", " + T(69071) + " \"" + m_zone->GetCaption() + "\"";
}

// Appends to the title, so it must run once after each BeginTitle. Twelve rows add " (12)" and an
// empty list adds nothing.
void THTMLGridRessStatus::EndTitle(std::size_t count)
{
    if (count != 0) m_title += " (" + std::to_string(count) + ")";
    // The cut comes after the count is added, so with a very long caption it is the count that
    // goes first.
    m_title = m_title.substr(0, kTitleMax);
}

// Appends the nodes to list in the order of their source: the set's members when the scope is a
// set, otherwise all resources registered in the folder.
void THTMLGridRessStatus::CollectRows(std::vector<TNod*>& rows)
{
    auto* set = m_scope->As<TNodSet>();
    const std::vector<TNod*>& candidates = set != nullptr ? set->Members() : m_folder.Registered();
    const TNodClassRegistry* registry = m_folder.Root() != nullptr ? m_folder.Root()->Registry() : nullptr;
    const TNodClass* cls = m_classCode != 0 && registry != nullptr ? &registry->NodClassFromCode(m_classCode) : nullptr;
    // The registry hands back a reference, so a code it does not know can only be noticed by
    // comparing codes. cls then becomes null while m_classCode is still set, and the loop refuses
    // every node: an unknown class gives an empty list, not an unfiltered one.
    if (cls != nullptr && cls->Code() != m_classCode) cls = nullptr;
    rows.reserve(rows.size() + candidates.size());
    for (TNod* node : candidates) {
        // The scope is the parent of the list and does not appear as a row in it.
        if (node == nullptr || node == m_scope) continue;
        if (m_classCode != 0 && (cls == nullptr || !node->IsOfClass(*cls))) continue;
        if (Admits(*node)) rows.push_back(node);
    }
    // Counts all candidates walked through, not just the admitted ones. Rows served from the kept
    // list skip this method and add nothing.
    m_folder.CountListedNodesTested(candidates.size());
}

// Tells whether the current list may be kept between requests and, if so, fills the key it is kept
// under. Whatever can change the rows must either be part of the key or make this return false; a
// new filter has to be added on one of the two sides.
bool THTMLGridRessStatus::KeepableKey(TRessRowsKey& key)
{
    THTMLBuffer* html = Builder();
    const TNodRoot* root = m_folder.Root();
    // What the state filters, a zone and an equipment read changes with every cycle's states; a set's
    // members change without the folder knowing.
    if (html == nullptr || root == nullptr || html->UserNod() == nullptr || m_scopeAlone || m_zone != nullptr
        || m_equipment >= 0 || (m_filterBits & ~TGRSFilter::NoFolders) != 0 || m_scope->As<TNodSet>() != nullptr
        || m_groupFilter)
        return false;
    key.list = 1;
    key.scope = m_scope;
    key.childrenOnly = m_childrenOnly;
    key.classCode = m_classCode;
    // NoFolders is the one filter bit allowed above, since it does not depend on a resource's
    // state; it changes the rows, so it goes into the key.
    key.folders = (m_filterBits & TGRSFilter::NoFolders) == 0;
    // Users of level 3 and up share one kept list, because the user fields below are then left at
    // their initial values. For others the key names the user and the view groups.
    key.seesAll = html->UserLevel() >= 3;
    // The generation numbers stand for the state of the tree and of the folder's listing. When one
    // of them moves on, the new key no longer equals the kept one and Prepare collects the rows
    // again.
    key.pathGeneration = root->PathGeneration();
    key.listingGeneration = m_folder.ListingGeneration();
    if (!key.seesAll) {
        // A user's view groups, and the groups the attribute node defines, are read from the tree.
        key.user = html->UserNod();
        key.viewSet = RessUserSet(html->UserNod(), TUserProp::GroupView);
        key.shownGeneration = root->ShownGeneration();
    }
    return true;
}

// Chooses between the rows kept by the folder and the base class's way. The session's sort and
// page are read first because the choice depends on the sort.
void THTMLGridRessStatus::Prepare()
{
    (void)Page(); // the session's state: sort, page
    // LoadRows has the same three steps, as either method may be the first to run; the flag makes
    // sure the request is read once per grid.
    if (m_requestManaged && !m_requestRead) ReadRequest();
    m_requestRead = true;
    if (m_scope == nullptr) m_scope = &m_folder;
    TRessRowsKey key;
    // Kept rows are in collecting order, so they serve only a paged list with no sort column in
    // force, no row action and no drop row. KeepableKey comes last because it does the work of
    // filling the key.
    if (!PagerOn() || RowActionMode() || HasDropRow() || FindSortColumn(SortKey()) != 0 || !KeepableKey(key)) {
        THTMLGrid::Prepare();
        return;
    }
    TRessKeptRows& kept = m_folder.KeptStatusRows();
    if (!kept.valid || !(kept.key == key)) {
        // Marked invalid before the rows are touched and valid only after the key is stored, so a
        // refill that is broken off does not leave a partial list that looks usable.
        kept.valid = false;
        kept.rows.clear();
        CollectRows(kept.rows);
        kept.key = key;
        kept.valid = true;
    }
    BeginTitle();
    kept.AddPageTo(*this);
    // The count is taken from the whole kept list, since the grid itself has been given only a
    // page of it.
    EndTitle(kept.rows.size());
}

// Puts all rows in the grid, for the cases where the kept list is not used.
void THTMLGridRessStatus::LoadRows()
{
    if (m_requestManaged && !m_requestRead) ReadRequest();
    m_requestRead = true;
    if (m_scope == nullptr) m_scope = &m_folder;
    BeginTitle();
    if (m_scopeAlone) {
        // A resource shown alone would be refused by Admits, because a node is not under itself;
        // the second test adds its row all the same, whatever filters are set.
        if (Admits(*m_scope) || m_scope->As<TNodRess>() != nullptr) AddRow(m_scope);
    } else {
        std::vector<TNod*> rows;
        CollectRows(rows);
        ReserveRows(static_cast<int>(rows.size()));
        for (TNod* node : rows) AddRow(node);
    }
    EndTitle(RowCount());
}

// Gives a column's plain text, shared by the table's text cells, the sort and the export. A
// resource folder has only a kind, a legend, a site and a refresh text; the other columns are
// empty for it.
std::string THTMLGridRessStatus::CellText(void* row, std::uint32_t key)
{
    auto* node = static_cast<TNod*>(row);
    if (node == nullptr) return {};
    auto* ress = node->As<TNodRess>();
    switch (static_cast<TGRSColumn>(key)) {
    case TGRSColumn::Kind:
        return TNod::ClassCaption(node->Class());
    case TGRSColumn::RLegend:
        return node->GetCaption();
    case TGRSColumn::RStatus:
        return ress != nullptr ? ress->GetDisplayValue() : std::string();
    case TGRSColumn::RSite:
        return TNodFolderRessource::GetSiteLabel(*node);
    case TGRSColumn::RZone: {
        TNodAttribZone* zone = ress != nullptr ? ress->GetZone() : nullptr;
        return zone != nullptr ? zone->GetCaption() : std::string();
    }
    case TGRSColumn::RClass:
        return ress != nullptr ? AttribCaption(AttribClassFolder(node), ress->ClassNumber()) : std::string();
    case TGRSColumn::REquipment:
        // A negative equipment number means that none is assigned.
        return ress != nullptr && ress->Equipment() >= 0 ? AttribCaption(AttribEquipmentFolder(node), ress->Equipment())
                                                         : std::string();
    case TGRSColumn::DateGMTA:
        // The time is kept in UTC and turned into local time for display; 0 means the alarm has
        // not appeared, and the cell stays empty.
        return ress != nullptr && ress->LastAppearance() != 0
            ? SecondsToText(UtcToLocal(ress->LastAppearance()), kDateLong)
            : std::string();
    case TGRSColumn::DateGMTD:
        return ress != nullptr && ress->LastDisappearance() != 0
            ? SecondsToText(UtcToLocal(ress->LastDisappearance()), kDateLong)
            : std::string();
    case TGRSColumn::DureeA:
        // A duration exists only when the last disappearance is later than the last appearance.
        // Appeared at 1000 and gone at 1090 gives 90 seconds; if it appears again at 2000 the cell
        // is empty until it disappears.
        return ress != nullptr && ress->LastAppearance() < ress->LastDisappearance()
            ? SecondsToText(ress->LastDisappearance() - ress->LastAppearance(), kDurationDays)
            : std::string();
    case TGRSColumn::RessNum:
        return ress != nullptr && m_qorNet && m_folder.IsRegistered(*ress) ? ress->GetPropText(TRessProp::QNVarLabel)
                                                                           : std::string();
    case TGRSColumn::RRefresh:
        return RessSiteExchangeText(*node);
    // The picture columns are listed instead of falling under a default, so that a compiler can
    // warn about a new column without a case.
    case TGRSColumn::None:
    case TGRSColumn::IconRess:
    case TGRSColumn::IconProperty:
    case TGRSColumn::IconFlag:
    case TGRSColumn::IconNote:
    case TGRSColumn::IconEvent:
    case TGRSColumn::IconInfoLink:
    case TGRSColumn::IconSyn:
    case TGRSColumn::IconManuel:
    case TGRSColumn::Sprite:
        return {};
    }
    return {};
}

// Resource numbers are compared as numbers, since as text 10 would come before 9. Other columns
// are compared by their cell text.
int THTMLGridRessStatus::CompareRows(void* first, void* second, std::uint32_t key)
{
    if (static_cast<TGRSColumn>(key) == TGRSColumn::RessNum) {
        auto number = [this](void* row) -> std::int64_t {
            auto* ress = static_cast<TNod*>(row)->As<TNodRess>();
            // A row without a usable number counts as 10000 and so sorts after the numbers below
            // that.
            return ress != nullptr && m_folder.IsRegistered(*ress) && ress->QNVarNumber() >= 0 ? ress->QNVarNumber()
                                                                                               : 10000;
        };
        return CompareNumbers(number(first), number(second));
    }
    return CompareCellText(first, second, key);
}

// Writes one cell for each column, even when there is nothing to put in it, because a missing cell
// would shift the rest of the row under the wrong headers.
void THTMLGridRessStatus::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* node = static_cast<TNod*>(row);
    if (html == nullptr || node == nullptr) return;
    auto* ress = node->As<TNodRess>();
    RowBegin("WStatusRow");
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TGRSColumn>(column.key)) {
        case TGRSColumn::IconRess: {
            html->Tag("<td align=\"center\">");
            std::int32_t icon = node->GetIcon();
            // A node without an icon, or with one the store does not hold, gets the default
            // picture, so there is something to click on.
            if (icon == 0 || HTMLStoreItemHead(icon).empty()) icon = TStoreItem::IconDefault;
            // The icon leads to the node's children in one of two ways: a posted button inside an
            // actor, a link on the page. In the unfiltered whole list it is a plain picture, as
            // the children have rows there already.
            if (Options() != nullptr && !m_scopeAlone && HasListedChildren(*node))
                // In an actor: a POST of the synoptic page's form to the actor's element 4 names the resource
                // whose children the actor lists next.
                WriteItemPostButton(4, node->GetRootPath(), icon, T(TRessGridText::SubRess), "WStatusParent");
            else if ((m_scope != &m_folder || m_classCode != 0 || m_childrenOnly) && !m_scopeAlone
                && HasListedChildren(*node))
                html->WriteNodLink(&m_folder, kRessStatusPage, TRessGridText::SubRess, icon, "", "",
                    UrlParam("ItemSet", node->GetRootPath()));
            else
                html->WriteLibImageAlt(icon, node->GetCaption());
            html->Tag("</td>");
            break;
        }
        case TGRSColumn::IconFlag: {
            html->Tag("<td align=\"center\">");
            // The status pictures come with the resource pages' pictures: until the store has one, its caption.
            std::int32_t image = ress != nullptr ? ress->GetStatusImage() : 0;
            if (image != 0 && HTMLStoreItemHead(image).empty()) image = 0;
            // The button needs an alarm still to be acknowledged and the user's command right on
            // the resource; otherwise the cell only shows the state.
            if (ress != nullptr && !ress->WAck() && ress->CanCommand(html->Request()) && Options() != nullptr) {
                // The caption is chosen by the resource's own image number, not by image, which
                // may have been set to 0 above. So when only the picture is missing from the
                // store, the button still carries the status caption.
                WriteItemPostButton(3, ress->GetRootPath(), image,
                    T(ress->GetStatusImage() != 0 ? ress->GetStatusCaption() : TRessText::Acknowledge), "WStatusAck");
            } else if (ress != nullptr && !ress->WAck() && ress->CanCommand(html->Request())) {
                // Acknowledging is a POST of the page's form naming the resource.
                RessWriteCommandButton(*html, TGRSOp::Ack, ress->GetRootPath(), image,
                    T(ress->GetStatusImage() != 0 ? ress->GetStatusCaption() : TRessText::Acknowledge), "WStatusAck");
            } else if (image != 0) {
                // A non-zero image comes only from a resource, so ress needs no null test here.
                html->WriteLibImageAlt(image, T(ress->GetStatusCaption()));
            } else if (ress != nullptr && ress->GetStatusImage() != 0) {
                html->Text(T(ress->GetStatusCaption()));
            }
            html->Tag("</td>");
            break;
        }
        case TGRSColumn::IconProperty:
        case TGRSColumn::IconNote:
        case TGRSColumn::IconEvent: {
            html->Tag("<td align=\"center\">");
            const auto key = static_cast<TGRSColumn>(column.key);
            // The three columns share one cell layout and differ in the page of the resource that
            // the window opens and in the caption.
            const std::int32_t tab = key == TGRSColumn::IconProperty ? 10 : key == TGRSColumn::IconNote ? 16 : 6;
            const std::int32_t caption = key == TGRSColumn::IconProperty ? TRessGridText::Property
                : key == TGRSColumn::IconNote                            ? TJrnlGridText::Information
                                                                         : 73630;
            int width = 0;
            int height = 0;
            if (ress != nullptr) ress->GetPopupSize(width, height);
            if (ress != nullptr)
                html->WriteNodWindowLink(ress, tab, TResizable::Yes, TScrollbars::Yes, height, width, caption,
                    kImageWindow, "", "FrRessInfo", "");
            html->Tag("</td>");
            break;
        }
        case TGRSColumn::IconManuel: {
            html->Tag("<td align=\"center\">");
            bool manual = false;
            int width = 0;
            int height = 0;
            if (ress != nullptr) ress->GetPopupSize(width, height);
            // A resource that reports no manual state gets an empty cell here, whereas the state
            // filter counts it as automatic.
            if (ress != nullptr && ress->GetManualState(manual))
                html->WriteNodWindowLink(ress, 10, TResizable::Yes, TScrollbars::Yes, height, width,
                    manual ? TRessGridText::InManual : TRessGridText::InAuto, manual ? kImageManual : kImageAutomatic,
                    "", "FrRessInfo", "");
            html->Tag("</td>");
            break;
        }
        case TGRSColumn::IconInfoLink: {
            html->Tag("<td align=\"center\">");
            const std::string link = ress != nullptr ? RessInfoLink(*ress) : std::string();
            if (!link.empty()) {
                html->Tag("<a class=\"WInfoLink\" href=\"#\"");
                // The address is put inside a script string, so the script escaping has to come
                // last, over the finished address. Returning false keeps the browser from
                // following the "#".
                html->Attr("onclick", "window.open('" + JSStrEscape(HTMLSafeUrl(link)) + "');return false;");
                html->Tag(">");
                if (!HTMLStoreItemHead(kImageLinkSite).empty())
                    html->WriteLibImageAlt(kImageLinkSite, T(TRessPageText::LinkSite));
                else
                    html->Text(T(TRessPageText::LinkSite));
                html->Tag("</a>");
            }
            html->Tag("</td>");
            break;
        }
        case TGRSColumn::Sprite:
            html->Tag("<td>");
            if (ress != nullptr) ress->WriteSpriteOrValue(*html);
            html->Tag("</td>");
            break;
        case TGRSColumn::IconSyn:
            // The synoptic pages come with the synoptics.
            html->WriteEmptyCell();
            break;
        default:
            // Columns without a case of their own show the same text that the sort and the export
            // use.
            html->Tag("<td nowrap>").Text(CellText(row, column.key)).Tag("</td>");
            break;
        }
    }
    html->Tag("</tr>");
}

// Writes a header line and then one line per row loaded in the grid, so the caller must load all
// rows first. The separator follows every field, the last one too: two columns give "Kind", tab,
// "Legend", tab and the line end.
void THTMLGridRessStatus::ExportText(std::string& out, char separator)
{
    std::vector<std::uint32_t> keys;
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        // The range goes by column number: in the order of kColumns it runs from the kind to the
        // refresh column. Pictures and the sprite come before it, the two dates and the duration
        // after it, so none of these are exported. The layout's column order is kept.
        if (GetColumn(i, column) && column.key >= Key(TGRSColumn::Kind) && column.key <= Key(TGRSColumn::RRefresh))
            keys.push_back(column.key);
    }
    for (std::uint32_t key : keys) out += JrnlExportField(HeaderOf(static_cast<std::uint8_t>(key))) + separator;
    out += "\r\n";
    for (std::size_t r = 1; r <= RowCount(); ++r) {
        for (std::uint32_t key : keys) out += JrnlExportField(CellText(RowAt(r), key)) + separator;
        out += "\r\n";
    }
}

// ---------------------------------------------------------------------------------------------------
// The page and its menu

namespace {

// What one post asks for. last is the code of the last action that is not a command, and 0 when
// there was none.
struct TGRSPosted {
    int last = 0;
    std::vector<std::string> acks;
    std::string newSet;
};

TGRSPosted ReadStatusPost(THTMLBuffer& html)
{
    TGRSPosted posted;
    // A plain page request leaves everything at its initial value, so the caller needs no test of
    // its own.
    if (!html.IsPostRequest() || !html.BeginFormRead()) return posted;
    std::string value;
    int code = 0;
    while (html.NextPostedAction(value, kHTMLTextMax, code)) {
        // Command actions share one button code, and CommandA tells which command the action just
        // read belongs to. They are kept out of last, so that an acknowledgement is not taken for
        // a page button. Several acknowledgements add up; of several set names the last one
        // counts.
        if (code == ButtonCodeOf(THTMLButton::Command)) {
            if (html.CommandA() == TGRSOp::Ack) posted.acks.push_back(value);
            if (html.CommandA() == TGRSOp::CopyToSet) posted.newSet = value;
            continue;
        }
        posted.last = code;
    }
    return posted;
}

// The nearest resource above the selection, else the resource root.
TNod* LevelUpTarget(TNodFolderRessource& folder, TNod* selection)
{
    // Starts above the selection, or not at all when there is none. Ancestors that are not
    // resources are passed over: from a resource in a folder under resource A, the target is A.
    for (TNod* n = selection != nullptr ? selection->Parent() : nullptr; n != nullptr; n = n->Parent()) {
        if (n == &folder) break;
        if (n->IsOfClass(TNodRess::StaticClass())) return n;
    }
    return &folder;
}

} // namespace

// The order matters: the level-up and the acknowledgements come before the grid, which reads the
// request and the states. Creating a set and exporting need the prepared grid and end the request
// early; the page is written only if neither does.
void WriteRessStatusPage(TNodFolderRessource& folder, THTMLBuffer& html)
{
    TNod* root = folder.Root();
    const TGRSPosted posted = ReadStatusPost(html);
    if (posted.last == TGRSCode::LevelUp && root != nullptr) {
        const std::string selected = html.GetSessionVarText("ItemSet", "");
        // Set as a query parameter, so that ReadRequest handles it like a followed link. At the
        // top the target is the folder itself, which lists its direct children, not the whole
        // list.
        html.SetQueryParam(
            "ItemSet", LevelUpTarget(folder, selected.empty() ? nullptr : root->FindPath(selected))->GetRootPath());
    }
    // Each acknowledgement needs the user's command right on that resource.
    for (const std::string& path : posted.acks) {
        TNod* node = root != nullptr && !path.empty() ? root->FindPath(path) : nullptr;
        // A path that names nothing, or a node that is not a resource, is skipped and the
        // remaining acknowledgements still go ahead.
        if (auto* ress = node != nullptr ? node->As<TNodRess>() : nullptr;
            ress != nullptr && ress->CanCommand(html.Request()))
            ress->Acknowledge();
    }
    auto& grid = html.MakeControl<THTMLGridRessStatus>(folder, true, 0);
    TNod* layout = folder.ChildById(TRessFolderProp::PrefGRS);
    // A missing layout node, or one of another class, gives null and with it the default columns.
    grid.ApplyLayout(layout != nullptr ? layout->As<TNodPropGridPref>() : nullptr);
    (void)grid.ApplyPost();
    grid.Prepare();

    // The level is tested for the posted name itself and does not rely on the toolbar having shown
    // the button.
    if (!posted.newSet.empty() && html.UserLevel() >= 3) {
        // Prepare may have loaded a single page, but the new set is to hold every row of the
        // current list.
        grid.PrepareAllRows();
        std::vector<TNod*> members;
        for (std::size_t i = 1; i <= grid.RowCount(); ++i) members.push_back(static_cast<TNod*>(grid.RowAt(i)));
        TNodFolderSet* sets = SetFolderOf(&folder);
        // A name the folder refuses leaves the page as it is.
        if (TNodSet* set = sets != nullptr ? sets->CreateSet(posted.newSet, members, true) : nullptr) {
            (void)html.SetSessionVar("ItemSet", set->GetRootPath());
            // The new set is now the selection in the session; the redirect asks for the page
            // again, because the grid above was prepared for the previous scope.
            html.WriteRedirectPage(&folder, kRessStatusPage, {});
            return;
        }
    }
    // The export too covers all pages. It replaces whatever the buffer held with a tab-separated
    // attachment and returns before any page markup is added.
    if (posted.last == TGRSCode::Export) {
        grid.PrepareAllRows();
        std::string text;
        grid.ExportText(text, '\t');
        html.Clear();
        html.SetAttachment(2, "ETAT", false, "Txt");
        html.AppendRequestBytes(text);
        return;
    }
    // The button is a switch: each press turns the session's flag over. This happens before the
    // toolbar below is given the same variable.
    if (posted.last == TGRSCode::Refresh)
        (void)html.SetSessionVarByte("StatRefresh", !html.GetSessionVarByte("StatRefresh", false));

    html.Clear();
    // The script adds a hidden field named as a CopyToSet command, which ReadStatusPost then finds
    // among the posted actions. Cancelling the prompt or leaving it empty submits nothing.
    if (html.UserLevel() >= 3) {
        // The name of the new set is posted with the page's form: a set is never made by a link.
        html.ToolbarAdd(kImageNewSet, T(TRessGridText::NewSet),
            "var N=prompt('" + JSStrEscape(T(TRessGridText::NewSet))
                + "','');if(N){var F=document.forms[0];"
                  "var I=document.createElement('input');I.type='hidden';I.name='"
                + HTMLCtrlName(TGRSOp::CopyToSet, 0) + "';I.value=N;F.appendChild(I);F.submit();}");
        if (layout != nullptr)
            html.ToolbarAddWindow(
                kGridPrefIcon, TGridPrefText::Caption, TResizable::Yes, 300, 500, "WGridPref", "", 0, layout);
    }
    html.ToolbarAddPost(kImageExport, T(66401), TGRSCode::Export);
    html.ToolbarAddAutoRefresh("StatRefresh", 30, TGRSCode::Refresh);
    THeaderButtons buttons = HeaderButtons({ THTMLButton::Refresh });
    // Back makes sense only below the folder. With the resource root selected the scope is the
    // folder itself, so the button is left out there as well.
    if (grid.Scope() != &folder) buttons |= HeaderButtons({ THTMLButton::Back });
    // The title is put together while the grid is prepared, so the header cannot be written
    // earlier. The grid follows inside the form, whose post carries the acknowledge buttons.
    html.FormBeginHeader(grid.Title(), TStoreItem::IconDefault, buttons, kRessStatusPage, &folder);
    grid.Render();
}

// Reads the session variables but changes none: each item is a link to the status page, whose
// ReadRequest stores the choice.
void WriteRessStatusMenu(TNodFolderRessource& folder, THTMLBuffer& html)
{
    html.Clear();
    const std::string page = WebNodUrl(&folder, kRessStatusPage) + "?";
    auto link = [&](std::string_view name, std::string_view value) { return page + UrlParam(name, value); };
    const std::string selected = html.GetSessionVarText("ItemSet", "");
    const std::int32_t classCode = html.GetSessionVarInt("VUVClass", 0);
    const auto bits = static_cast<std::uint16_t>(html.GetSessionVarInt("GRSOption", 0));
    html.Tag("<div id=\"WStatusMenu\" style=\"background:#FFFFFF;padding:2px;color:#000000;\">");
    html.Tag("<p><b>").Text(T(TRessGridText::SelectionOf)).Tag("</b></p>");
    {
        auto& tree = html.MakeControl<THTMLTree>(&folder, "WMain", false, false, "WStatusSelection");
        THTMLTreeItem* top = tree.AddItem(nullptr, T(TRessGridText::Selection), "", "", 0, 0, false, true);
        // Needs both parameters: the empty ItemSet drops the selection, and VUVClass=0 then drops
        // the class, which is read only when nothing is selected. The item is marked under the
        // same two conditions.
        tree.AddItem(top, T(TRessGridText::AllStatus), "", link("ItemSet", "") + "VUVClass=0&", 0, 0,
            selected.empty() && classCode == 0, false);
        tree.AddItem(top, T(TRessGridText::StatusRoot), folder.GetRootPath(), link("ItemSet", folder.GetRootPath()), 0,
            0, StrSameText(selected, folder.GetRootPath()), false);
        if (TNodFolderSet* sets = SetFolderOf(&folder))
            for (TNod* n = sets->FirstChildOfClass(TNodSet::StaticClass()); n != nullptr;
                 n = n->NextSiblingOfClass(TNodSet::StaticClass()))
                tree.AddItem(top, n->GetCaption(), n->GetRootPath(), link("ItemSet", n->GetRootPath()), 0, 0,
                    StrSameText(selected, n->GetRootPath()), false);
        // The 544 in the link and in the test must stay equal to kSiteClassCode, by which the
        // table chooses its sites title.
        THTMLTreeItem* sites = tree.AddItem(top, T(TRessGridText::Sites), "", link("ItemSet", "") + "VUVClass=544&", 0,
            0, selected.empty() && classCode == 544, false);
        // Most stations have no site: their many resources are not walked for none.
        if (folder.HasSites())
            for (TNod* site : folder.Registered())
                if (RessIsSite(*site))
                    tree.AddItem(sites, site->GetCaption(), site->GetRootPath(), link("ItemSet", site->GetRootPath()),
                        0, 0, StrSameText(selected, site->GetRootPath()), false);
        tree.Render();
    }
    // Zones, when there are some.
    if (TNodFolderAttribZone* zones = AttribZoneFolder(&folder); zones != nullptr && zones->FirstChild() != nullptr) {
        html.Tag("<p><b>").Text(T(TRessGridText::AttribFilter)).Tag("</b></p>");
        auto& tree = html.MakeControl<THTMLTree>(&folder, "WMain", false, false, "WStatusZones");
        const std::string zone = html.GetSessionVarText("ItemZone", "");
        THTMLTreeItem* top = tree.AddItem(nullptr, T(69097), "", link("ItemZone", ""), 0, 0, zone.empty(), true);
        // Each entry pairs a parent with its tree item, so that a zone's children are hung under
        // the right item without recursion. Parents are taken from the end, yet siblings keep
        // their order because they are all added in one pass.
        std::vector<std::pair<TNod*, THTMLTreeItem*>> stack { { zones, top } };
        while (!stack.empty()) {
            // The pair is copied, not bound by reference, because pop_back destroys the entry.
            auto [parent, item] = stack.back();
            stack.pop_back();
            for (TNod* n = parent->FirstChild(); n != nullptr; n = n->NextSibling()) {
                // A child that is not a zone is left out together with everything below it.
                if (n->As<TNodAttribZone>() == nullptr) continue;
                THTMLTreeItem* child = tree.AddItem(item, n->GetCaption(), n->GetRootPath(),
                    link("ItemZone", n->GetRootPath()), 0, 0, StrSameText(zone, n->GetRootPath()), true);
                stack.emplace_back(n, child);
            }
        }
        tree.Render();
    }
    // The state filters: each root clears its pair, its two items set value 1 and 2.
    struct TFilterTree {
        std::int32_t title;
        std::int32_t first;
        std::int32_t second;
    };
    // Runs parallel to kGRSFilterParams: entry i titles the pair of parameter i, first for value 1
    // and second for value 2. Entry 2, for example, belongs to GRSFilterFault, so both tables must
    // be reordered together.
    static constexpr TFilterTree kTrees[7] = {
        { TRessGridText::RessStatus, TRessGridText::Enabled, TRessGridText::Disabled },
        { TRessGridText::WitnessStatus, TRessGridText::Active, TRessGridText::Inactive },
        { TRessGridText::InFaultTree, TRessGridText::InFault, TRessGridText::NoFault },
        { TRessGridText::AutoManu, TRessGridText::Manual, TRessGridText::Automatic },
        { TRessGridText::RessAlarm, TRessGridText::Managed, TRessGridText::Unmanaged },
        { TRessGridText::AlarmStatus, TRessGridText::Active, TRessGridText::Inactive },
        { TRessGridText::Receipt, TRessGridText::Acked, TRessGridText::NotAcked },
    };
    for (std::size_t i = 0; i < 7; ++i) {
        // The headings hang on the index: trees 0 to 3 stand under the state filters, 4 to 6 under
        // the alarm filters.
        if (i == 0) html.Tag("<p><b>").Text(T(TRessGridText::StatusFilter)).Tag("</b></p>");
        if (i == 4) html.Tag("<p><b>").Text(T(TRessGridText::AlarmsFilter)).Tag("</b></p>");
        // An unmanaged alarm has no alarm or receipt state to choose.
        if (i >= 5 && (bits & TGRSFilter::Unmanaged) != 0) continue;
        const TGRSFilterParam& param = kGRSFilterParams[i];
        auto& tree = html.MakeControl<THTMLTree>(&folder, "WMain", false, false, param.name);
        // The root is marked when neither bit of the pair is set, which is the state its own link,
        // value 0, brings about.
        THTMLTreeItem* top = tree.AddItem(nullptr, T(kTrees[i].title), "0", link(param.name, "0"), 0, 0,
            (bits & (param.bitFor1 | param.bitFor2)) == 0, true);
        tree.AddItem(top, T(kTrees[i].first), "1", link(param.name, "1"), 0, 0, (bits & param.bitFor1) != 0, false);
        tree.AddItem(top, T(kTrees[i].second), "2", link(param.name, "2"), 0, 0, (bits & param.bitFor2) != 0, false);
        tree.Render();
    }
    {
        auto& tree = html.MakeControl<THTMLTree>(&folder, "WMain", false, false, "WStatusClear");
        // Cancels zone, equipment and state filters together; the selection and the class above
        // remain.
        tree.AddItem(nullptr, T(TRessGridText::CancelFilters), "", link("GRSClear", "1"), 0, 0, false, false);
        tree.Render();
    }
    html.Tag("</div>");
}
