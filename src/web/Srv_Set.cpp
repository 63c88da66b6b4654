#include "web/Srv_Set.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Intl.h"
#include "store/StoreItems.h"
#include "tree/NodText.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_Set.h"
#include "web/Srv_Attrib.h"
#include "web/Srv_Drop.h"
#include "web/Srv_SetGrid.h"
#include "web/WEB_HTMLExplore.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint8_t kEditLevel = 3;
constexpr std::int32_t kImageSet = 2143200;
constexpr std::int32_t kImageFolderSet = 2143600;
constexpr std::int32_t kImageObjectFilter = 2144000;
constexpr std::int32_t kImageResourceFilter = 2144000;
constexpr std::int32_t kImageSubmit = 2144400;
constexpr std::int32_t kImageRunning = 37888;
constexpr std::int32_t kImageKill = 27062;
// The link icon, as the link pickers that open the explorer show it.
constexpr std::int32_t kImageExplorer = 24591;
// The resource search tab's texts.
constexpr int kTextResourceFilter = 4900000;
constexpr int kTextRootResource = 4900400;
constexpr int kTextResourceType = 4900800;

// The explorer window: its name, size and the kinds of nodes it offers (objects and variables).
constexpr std::string_view kExplorerWindow = "WFExplorateur";
constexpr int kExplorerWidth = 400;
constexpr int kExplorerHeight = 800;
constexpr std::int32_t kExplorerKinds = 196559;
// The explorer folder, a sibling of the folder of sets under the process folder.
constexpr std::string_view kExplorerFolderName = "Explore";

constexpr std::int32_t kTextParameters = 46537;
constexpr std::int32_t kTextLegend = 48969;
constexpr std::int32_t kTextEnabled = 48713;
constexpr std::int32_t kTextAdd = 40129;
constexpr std::int32_t kTextCancel = 40065;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

void WriteSetHeader(THTMLBuffer& html, TNodSet& set, bool editable)
{
    std::string title = T(TAttribText::Set) + " \"" + set.GetCaption() + "\"";
    if (set.Count() > 0) title += NodText::Cut("  (" + std::to_string(set.Count()) + ")", 15);
    html.FormBeginHeader(title, set.GetIcon(), HeaderButtons({ THTMLButton::Validate }), html.PageMode(), &set);
    html.TabStripBegin();
    html.WriteNodTabIntl(TAttribText::Items, &set, 0, "", TSetPage::Items);
    if (editable) {
        html.WriteNodTabIntl(kTextParameters, &set, 0, "", TSetPage::Parameters);
        html.WriteNodTabIntl(TAttribText::ObjectSearch, &set, 0, "", TSetPage::ObjectSearch);
        html.WriteNodTabIntl(TAttribText::ResourceSearch, &set, 0, "", TSetPage::ResourceSearch);
    }
    html.TabStripEndForm(150);
    html.TableEnd();
}

void WriteTriStateSelect(THTMLBuffer& html, std::string_view label, TNod* node)
{
    if (node == nullptr) return;
    const int value = std::clamp<int>(node->GetSmall(), -1, 1);
    html.FieldRowBegin(label);
    html.SelectBegin(1, 0, false, node->GetRootPath());
    html.WriteOption("-1", "---", value == -1);
    html.WriteOption("0", "Disabled", value == 0);
    html.WriteOption("1", T(kTextEnabled), value == 1);
    html.SelectEnd();
    html.FieldRowEnd();
}

// A node dropped on the set's page (or named by "NOD"): added for a POST of a user who may write the set
// and see the node; what came of it is the page's note.
TDropStatus AddDropped(THTMLBuffer& html, TNodSet& set, std::string_view path, bool mayWrite)
{
    if (!html.IsPostRequest()) return TDropStatus::NotPosted;
    if (!mayWrite) return TDropStatus::NotAllowed;
    TNod* node = path.empty() ? nullptr : set.FindPath(path);
    if (node == nullptr || html.UserLevel() < node->ReadLevel()) return TDropStatus::NotFound;
    if (node == &set) return TDropStatus::SetItself;
    if (set.Contains(node)) return TDropStatus::AlreadyMember;
    return set.Add(node) ? TDropStatus::Added : TDropStatus::NotFound;
}

// A node dropped on the folder's page: a set moves into the folder, for a POST of a user who may write
// the folder, the set and the folder it leaves.
TDropStatus MoveDropped(THTMLBuffer& html, TNodFolderSet& folder, std::string_view path, bool mayWrite)
{
    if (!html.IsPostRequest()) return TDropStatus::NotPosted;
    if (!mayWrite) return TDropStatus::NotAllowed;
    TNod* node = path.empty() ? nullptr : folder.FindPath(path);
    if (node == nullptr || html.UserLevel() < node->ReadLevel()) return TDropStatus::NotFound;
    if (folder.IsInside(node)) return TDropStatus::IntoItself;
    // The folder lists its sets only: anything else dropped here would vanish from its place and from view.
    if (node->As<TNodSet>() == nullptr) return TDropStatus::WrongKind;
    TNod* root = folder.Root() != nullptr ? static_cast<TNod*>(folder.Root()) : &folder;
    return DropStatusOf(TreeDropMoveChecked(*root, node->GetRootPath() + "^" + folder.GetRootPath(), html.UserLevel()));
}

// The node a drop names, taken out of the request: "NOD" in the query (removed from it) holds its path or,
// for the base library's drop, is empty and the posted "WDDV" holds it. False when nothing was dropped.
bool TakeDroppedPath(THTMLBuffer& html, std::string& path)
{
    if (!html.FindQueryParam("NOD", path, kNodPathMax)) return false;
    html.RemoveQueryParam("NOD");
    if (path.empty()) path = PostedDropPath(html);
    return true;
}

// The grid of an editor's page inside a drop target: a node dropped there posts the page's form back to
// the page (in the mode and with the query it has) with "NOD=".
void RenderInDropTarget(THTMLBuffer& html, TNod& page, std::int32_t pageMode, THTMLGrid& grid)
{
    std::string query = html.Query();
    if (!query.empty() && query.back() != '&') query += '&';
    html.UseScriptLibs(THTMLLib::Drag);
    html.Tag("<div id=\"WSetDrop\" style=\"min-height:300px;\"");
    HTMLDropSubmitAttr(html, &page, pageMode, query, "NOD");
    html.Tag(">");
    grid.Render();
    html.Tag("</div>");
}

// The button that opens the explorer (its sub-page 0, the "Variable Explorer") in a window of its own,
// from which nodes are dragged onto the page. Nothing without an explorer folder.
void AddExplorerButton(THTMLBuffer& html, const TNodSet& set)
{
    TNod* explorer = ExplorerFolderOf(set);
    if (explorer == nullptr) return;
    html.ToolbarAddWindow(kImageExplorer, TDropText::VariableExplorer, TResizable::Yes, kExplorerHeight, kExplorerWidth,
        kExplorerWindow, "SET=" + std::to_string(kExplorerKinds) + "&", 0, explorer);
}

} // namespace

TNod* ExplorerFolderOf(const TNod& from)
{
    TNodFolderSet* sets = SetFolderOf(&from);
    TNod* process = sets != nullptr ? sets->Parent() : nullptr;
    return process != nullptr ? process->ChildByName(kExplorerFolderName) : nullptr;
}

void WriteSetPage(THTMLPage& html, TNodSet& set)
{
    const bool mayWrite = html.UserLevel() >= std::max(set.WriteLevel(), kEditLevel);
    html.SetEditMode(mayWrite);
    std::int32_t page = html.PageMode();

    // Members change only by a POST of a user who may write the set: a link (or a page that follows
    // one by itself) changes nothing, and the page says why. A drop on the member list posts the page's
    // form to its address with "NOD=" and the dragged node's path in "WDDV"; an older form names the
    // node in "NOD" itself.
    const bool change = mayWrite && html.IsPostRequest();
    const std::string kill = html.TakeKillPath();
    std::string dropped;
    const TDropStatus drop
        = TakeDroppedPath(html, dropped) ? AddDropped(html, set, dropped, mayWrite) : TDropStatus::None;
    if (change && !kill.empty()) (void)set.Remove(set.FindPath(kill));
    if (page >= TSetPage::Empty) page = TSetPage::Items;

    if (html.PostedData()) {
        std::string value;
        int code = 0;
        int last = 0;
        std::int32_t op = 0;
        std::string memberPath;
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                last = code;
                if (code == ButtonCodeOf(THTMLButton::Command)) {
                    op = html.CommandA();
                    memberPath = value;
                }
            }
        if (last == TSetCode::Parent && set.Parent() != nullptr) {
            html.WriteRedirectPage(set.Parent(), 0, {});
            return;
        }
        if (change) {
            TNod* member = op != 0 ? set.FindPath(memberPath) : nullptr;
            if (member != nullptr && !set.Contains(member)) member = nullptr;
            if (member != nullptr && (op == TSetMemberOp::Up || op == TSetMemberOp::Down))
                (void)set.MoveMember(member, op == TSetMemberOp::Up ? -1 : 1);
            if (member != nullptr && op == TSetMemberOp::Kill) (void)set.Remove(member);
            if (last == TSetCode::Empty) set.Clear();
            if (last == TSetCode::Stop) {
                set.Stop();
                page = TSetPage::Items;
            }
            if ((last == TSetCode::Add || last == TSetCode::Remove)
                && (page == TSetPage::ObjectSearch || page == TSetPage::ResourceSearch))
                set.StartAction(last == TSetCode::Add ? TSetAction::Adding : TSetAction::Removing, false,
                    page == TSetPage::ResourceSearch);
        }
    }
    if (set.Action() >= TSetAction::Clearing)
        page = TSetPage::Running;
    else if (page == TSetPage::Running)
        page = TSetPage::Items;
    if (!mayWrite && page != TSetPage::Running) page = TSetPage::Items;
    html.SetPageMode(page);

    // The member list is a grid: its search is read before the page is written.
    THTMLGridSet* grid = nullptr;
    if (page == TSetPage::Items) {
        grid = &html.MakeControl<THTMLGridSet>(set, mayWrite);
        (void)grid->ApplyPost();
        grid->Prepare();
    }
    html.Clear();
    if (page == TSetPage::Items && mayWrite) {
        AddExplorerButton(html, set);
        html.ToolbarAddPostConfirm(kImageKill, T(TAttribText::Delete), T(TAttribText::Delete) + " ?", TSetCode::Empty);
    }
    WriteSetHeader(html, set, mayWrite);
    WriteDropNote(html, drop, 0);
    switch (page) {
    case TSetPage::Parameters:
        html.TitleBoxBegin(T(TAttribText::Set), kImageSet);
        html.FormTableBeginDefault();
        html.WriteNodValueRow(T(kTextLegend), 40, "", set.ChildById(TNodSet::kPropTitle), true, false);
        html.TableEnd();
        html.TitleBoxEnd();
        html.TitleBoxBegin(T(TAttribText::SetUse), kImageSet);
        html.FormTableBeginDefault();
        html.WriteNodCheckBoxRow(T(TAttribText::DisplayInMenu), true, set.ChildById(TNodSet::kPropUseIE));
        html.WriteNodCheckBoxRow(T(TAttribText::DisplayOnPocket), true, set.ChildById(TNodSet::kPropUsePPC));
        html.WriteNodCheckBoxRow(T(TAttribText::UsedByScript), true, set.ChildById(TNodSet::kPropUseProcess));
        html.TableEnd();
        html.TitleBoxEnd();
        break;
    case TSetPage::ObjectSearch:
    case TSetPage::ResourceSearch: {
        const bool resources = page == TSetPage::ResourceSearch;
        html.TitleBoxBegin(resources ? T(kTextResourceFilter) : T(TAttribText::ObjectFilter),
            resources ? kImageResourceFilter : kImageObjectFilter);
        html.FormTableBeginDefault();
        const std::string rootLabel = resources ? T(kTextRootResource) : T(TAttribText::RootObject);
        const std::string typeLabel = resources ? T(kTextResourceType) : T(TAttribText::ObjectType);
        if (ExplorerFolder() != nullptr) {
            // The root is chosen in the explorer, the type in the resource catalogue or the class tree; the
            // type's caption is shown beside its code.
            if (resources) {
                ExploreRenderRessPicker(html, rootLabel, TNodSet::kPropFilterRoot);
                ExploreRenderRessTypePicker(html, typeLabel, TNodSet::kPropFilterClass);
            } else {
                ExploreRenderObjPicker(html, rootLabel, TNodSet::kPropFilterRoot);
                ExploreRenderObjTypePicker(html, typeLabel, TNodSet::kPropFilterClass);
            }
        } else {
            html.WriteNodValueRow(rootLabel, 50, "", set.ChildById(TNodSet::kPropFilterRoot), true, false);
            html.WriteNodValueRow(typeLabel, 10, "", set.ChildById(TNodSet::kPropFilterClass), true, false);
        }
        html.WriteNodValueRow(T(kTextLegend), 50, "", set.ChildById(TNodSet::kPropFilterLabel), true, false);
        if (resources) {
            WriteTriStateSelect(html, T(kTextEnabled), set.ChildById(TNodSet::kPropFilterRessEnabled));
            AttribWriteHTMLSetPicker(html, AttribGroupFolder(&set), set.ChildById(TNodSet::kPropFilterGroup), true,
                T(TAttribText::Groups), T(TAttribText::Groups), &set);
            AttribWriteHTMLSetPicker(html, AttribClassFolder(&set), set.ChildById(TNodSet::kPropFilterClassSet), true,
                T(TAttribText::Classes), T(TAttribText::Classes), &set);
            TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(&set);
            if (equipment != nullptr && equipment->Count() > 0)
                AttribWriteHTMLSetPicker(html, equipment, set.ChildById(TNodSet::kPropFilterEquipment), true,
                    T(TAttribText::Equipment), T(TAttribText::Equipment), &set);
        }
        html.WriteSeparatorRow();
        html.WriteImageSubmitRow(T(kTextAdd), kImageSubmit, TSetCode::Add, kTextAdd);
        html.WriteImageSubmitRow(T(kTextCancel), kImageSubmit, TSetCode::Remove, kTextCancel);
        html.TableEnd();
        html.TitleBoxEnd();
        break;
    }
    case TSetPage::Running:
        html.SetRefreshInterval(2);
        html.FormTableBegin(300, 23);
        html.WriteImageSubmitRow(T(TAttribText::RunningAction) + "...", kImageRunning, TSetCode::Stop, 0);
        html.TableEnd();
        break;
    default:
        // An editor's member list takes nodes dragged from the explorer (or from any page that offers them).
        if (grid != nullptr && mayWrite)
            RenderInDropTarget(html, set, TSetPage::Items, *grid);
        else if (grid != nullptr)
            grid->Render();
        break;
    }
}

void WriteFolderSetPage(THTMLPage& html, TNodFolderSet& folder)
{
    const bool mayWrite = html.UserLevel() >= std::max(folder.WriteLevel(), kEditLevel);
    html.SetEditMode(mayWrite);
    // A set dragged onto the folder's page (from the explorer, or from another folder) moves into the
    // folder: posted as the set page's drops are.
    std::string dropped;
    const TDropStatus drop
        = TakeDroppedPath(html, dropped) ? MoveDropped(html, folder, dropped, mayWrite) : TDropStatus::None;
    if (html.PostedData()) {
        std::string value;
        int code = 0;
        int last = 0;
        std::int32_t op = 0;
        std::int32_t position = 0;
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                last = code;
                if (code == ButtonCodeOf(THTMLButton::Command)) {
                    op = html.CommandA();
                    position = html.CommandB();
                }
            }
        if (mayWrite && html.IsPostRequest()) {
            TNod* chosen = position > 0 ? folder.ChildOfClassAt(position, TNodSet::StaticClass()) : nullptr;
            auto* set = chosen != nullptr ? chosen->As<TNodSet>() : nullptr;
            if (set != nullptr && op == TFolderSetOp::Up) (void)set->MoveInSiblings(1);
            if (set != nullptr && op == TFolderSetOp::Down) (void)set->MoveInSiblings(2);
            if (set != nullptr && op == TFolderSetOp::Duplicate) (void)folder.DuplicateSet(*set);
            // The set being shown elsewhere may be in use: it goes at the next safe point.
            if (set != nullptr && op == TFolderSetOp::Free) (void)set->FreeLater();
            if (last == TSetCode::NewSet) (void)folder.CreateSet("", {}, false);
        }
    }
    auto& grid = html.MakeControl<THTMLGridFolderSet>(folder, mayWrite);
    (void)grid.ApplyPost();
    grid.Prepare();
    html.Clear();
    html.FormBeginHeader(T(TAttribText::Sets), kImageFolderSet,
        mayWrite ? HeaderButtons({ THTMLButton::Refresh, THTMLButton::Add }) : HeaderButtons({ THTMLButton::Refresh }),
        0, &folder);
    WriteDropNote(html, drop, TDropText::OnlySets);
    if (mayWrite)
        RenderInDropTarget(html, folder, 0, grid);
    else
        grid.Render();
}
