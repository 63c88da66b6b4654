/*
 * Draws the web pages around attributes and the sets of attribute ids that other nodes hold: check
 * tables, a picker window, lists, the page of one attribute with its bulk actions, and the side
 * menu. TAttribPages is the entry point, and it hands each request to the free functions here by
 * page mode or node type. Pages that take a form read the posted actions first and draw
 * afterwards, so they show the state the form left behind. Set edits are gathered in a local copy
 * and written back in one Assign, after a rights check on the property itself.
 */
#include "web/Srv_Attrib.h"

#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "store/StoreItems.h"
#include "tree/NodText.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_Set.h"
#include "web/Srv_Set.h"
#include "web/Srv_User.h"
#include "web/Srv_Zone.h"

#include <algorithm>
#include <cstdio>

namespace {

// RowsOf and WriteSetCheckTable must agree on this number, because the picker sets up its pager in
// rows while the table turns row and column back into an id.
constexpr int kPerRow = 5;
constexpr int kPickerPageRows = 20;
constexpr int kListPageSize = 20;
constexpr int kPickerWidth = 1000;
constexpr std::size_t kSummaryMax = 100;
constexpr std::size_t kPromptMax = 127;

// Images of the pages.
constexpr std::int32_t kImageUnselectAll = 2141600;
constexpr std::int32_t kImageSelectAll = 2142000;
constexpr std::int32_t kImageAdd = 26860;
constexpr std::int32_t kImageCancel = 27062;
constexpr std::int32_t kImageParameters = 2142400;
constexpr std::int32_t kImageBulk = 2142800;
constexpr std::int32_t kImageGroupPage = 2140000;
constexpr std::int32_t kImageClassPage = 2140800;
constexpr std::int32_t kImageEquipmentPage = 2140400;

// Texts the pages share with the rest of the program.
constexpr std::int32_t kTextParameters = 46537;
constexpr std::int32_t kTextEnabled = 48713;
constexpr std::int32_t kTextLegend = 48969;
constexpr std::int32_t kTextCancel = 40065;
constexpr std::int32_t kTextAdd = 40129;

// The command fields of a bulk action: first number 1, second the action.
constexpr std::int32_t kBulkCommand = 1;
// The bulk actions that give or take a class to or from resources; 9 and 10 do a group.
constexpr int kBulkGroupResourcesAdd = 9;
constexpr int kBulkGroupResourcesRemove = 10;
constexpr int kBulkClassResourcesAdd = 11;
constexpr int kBulkClassResourcesRemove = 12;
// The attribute navigation codes of an attribute's page.
constexpr int kShowFirst = 1;
constexpr int kShowPrevious = 2;
constexpr int kShowNext = 3;
constexpr int kShowLast = 4;
constexpr int kShowFolder = 19;
// The posted text of this code names the import/export site that limits the next group action.
constexpr int kSiteName = 25;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// A node's icon when the store has it, the default icon otherwise.
std::int32_t ShownIcon(std::int32_t icon)
{
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

// The clamp keeps the text at three digits, which fits the buffer with its ending zero: 7 gives
// "007" and 1200 gives "999".
std::string Id3(int id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03d", std::clamp(id, 0, 999));
    return text;
}

// A null node and a node of another class both come back as null, so callers have one case to
// test.
TNodPropAttribSet* AsSet(TNod* node) { return node != nullptr ? dynamic_cast<TNodPropAttribSet*>(node) : nullptr; }

// Rounds up, so a part-filled last row counts: 11 ids need (11 + 4) / 5 = 3 rows, and 0 ids need
// none.
int RowsOf(int count) { return (count + kPerRow - 1) / kPerRow; }

// The folder's sub-page that lists its attributes.
std::int32_t ListPageOf(const TNodAttribFolder& folder)
{
    if (folder.IsOfClass(TNodAttribFolderGroup::StaticClass())) return TAttribPage::Groups;
    if (folder.IsOfClass(TNodAttribFolderEquipment::StaticClass())) return TAttribPage::Equipment;
    // Every folder that is neither of the two classes tested above ends up on the class list.
    return TAttribPage::Classes;
}

// Puts or removes one id in a set property, keeping every other id as it is; only where the request may
// write the property.
void PutId(THTMLBuffer& html, TNod* property, int id, bool on)
{
    TNodPropAttribSet* set = AsSet(property);
    if (set == nullptr || !html.MayWrite(*set)) return;
    // The change is made on a copy; the property itself is touched only by Assign, and only when
    // AttribSetPut returns true.
    TAttribSet ids = set->Set();
    if (AttribSetPut(ids, id, on)) (void)set->Assign(ids);
}

// Bulk action on users: every user of the tree gets or loses the group in one of its rights.
void BulkUsers(THTMLBuffer& html, TNod& from, std::int32_t property, int id, bool on)
{
    TNod* root = from.Root();
    if (root == nullptr) return;
    // The walk starts from the root of the tree, not from the attribute's folder, so it reaches
    // users wherever they sit. Rights are tested by PutId on each user's own property, so one
    // action may change some users and pass over others. A user without that property gives a null
    // that PutId ignores.
    for (TNod* node = TNod::NextInTree(root, root, false); node != nullptr; node = TNod::NextInTree(node, root, false))
        if (auto* user = node->As<TNodUser>()) PutId(html, user->ChildById(property), id, on);
}

void WritePickerPage(THTMLBuffer& html, TNodAttribFolder& folder);
void WriteListPage(THTMLBuffer& html, TNodAttribFolder& folder, std::int32_t page);
void WriteParametersPage(THTMLBuffer& html, TNodAttribFolder& folder);

} // namespace

// ---- summaries, check tables and pickers -------------------------------------------------------------

std::string AttribSetSummary(const TNodAttribFolder* folder, const TAttribSet& set, std::size_t maxLength)
{
    // Emptiness is settled before the folder is looked at, so an empty set reads as none even with
    // a null folder.
    if (AttribSetIsEmpty(set)) return T(TAttribText::None);
    const int count = folder != nullptr ? folder->Count() : 0;
    if (AttribSetHasFirst(set, count)) {
        // Every defined id; ids beyond the folder do not count against "(All)".
        bool beyond = false;
        TAttribSet rest = set;
        for (int id = 0; id < count; ++id) (void)AttribSetPut(rest, id, false);
        beyond = !AttribSetIsEmpty(rest) && count > 0;
        if (!beyond || count == 0) return T(TAttribText::All);
    }
    std::string text;
    for (int id = 0; id < count; ++id) {
        if (!AttribSetHas(set, id)) continue;
        // The length is tested before a caption is added, not after, so the text can pass the
        // limit by one caption and the closing dots: with a limit of 100, a text of 98 still takes
        // the next caption whole. A limit of 0 means no cut at all.
        if (maxLength != 0 && text.size() >= maxLength) {
            text += ",...";
            break;
        }
        if (!text.empty()) text += ", ";
        text += AttribCaption(folder, id);
    }
    return text;
}

// Each box is named by its id and a 0. The two form readers, AttribSetApplyForm and
// WritePickerPage, take a box only when the command's second number is 0 and use the first as the
// id, so the naming here and the reading there must change together. With a null set the table has
// no boxes, just its frame and the pager row.
void WriteSetCheckTable(
    THTMLBuffer& html, TNodAttribFolder& folder, TNod* setProperty, bool editable, bool classGroupsEditable)
{
    html.Tag("<table id=\"WAttribChecks\" border=0 cellpadding=1 cellspacing=0><colgroup>");
    for (int c = 0; c < kPerRow; ++c) html.Tag("<col width=200>");
    html.Tag("</colgroup>");
    TNodPropAttribSet* set = AsSet(setProperty);
    if (set != nullptr) {
        const TAttribSet masked = set->Masked();
        const int count = folder.Count();
        for (int row = 0; row < RowsOf(count); ++row) {
            // The pager is asked once for each row, before anything is written, so a hidden row
            // leaves no markup behind.
            if (!html.PagerRowVisible()) continue;
            html.Tag("<tr height=5>");
            for (int c = 0; c < kPerRow; ++c) {
                // Ids run from left to right and then down: row 2, column 3 is id 13. An id
                // without an attribute, as after the last one in the final row, still gets its
                // empty cell, which keeps the columns aligned.
                const int id = row * kPerRow + c;
                html.Tag("<td nowrap>");
                if (const TNodAttrib* attrib = folder.AttribById(id)) {
                    // A class group's box needs both flags, any other box only the first, so a
                    // caller can lock the class groups and leave the rest open.
                    const bool enabled = editable && (classGroupsEditable || !attrib->IsClassGroup());
                    html.WriteCheckBox(
                        HTMLCtrlName(id, 0), AttribCaption(&folder, id), enabled, AttribSetHas(masked, id));
                }
                html.Tag("</td>");
            }
            html.Tag("</tr>");
        }
    }
    html.WritePagerRow();
    html.Tag("</table>");
}

// Boxes change only a local copy, and the copy reaches the property only if the store code was
// posted too. Clear all and set all work the other way round: they write to the property at once
// and end the reading, so boxes posted with them are dropped.
void AttribSetApplyForm(THTMLBuffer& html, TNodAttribFolder& /*folder*/, TNod* setProperty)
{
    TNodPropAttribSet* set = AsSet(setProperty);
    if (!html.BeginFormRead()) return;
    const bool mayWrite = set != nullptr && html.MayWrite(*set);
    TAttribSet work = set != nullptr ? set->Masked() : TAttribSet {};
    std::string value;
    int code = 0;
    bool store = false;
    while (html.NextPostedAction(value, kHTMLTextMax, code)) {
        // mayWrite implies a set that is not null, so this test also guards every use of the
        // pointer below. Without the right, the loop still reads the form to its end but acts on
        // nothing.
        if (!mayWrite) continue;
        if (code == TAttribCode::ClearAll) {
            (void)set->ClearAll();
            return;
        }
        if (code == TAttribCode::SetAll) {
            (void)set->SetAll();
            return;
        }
        if (code == ButtonCodeOf(THTMLButton::Command) && html.CommandB() == 0)
            (void)AttribSetPut(work, html.CommandA(), StrToBool(value));
        // The store button sits in the page's header, so the browser posts it before the boxes: the set
        // is stored once every box is read.
        if (code == TAttribCode::Store) store = true;
    }
    // No null test is needed here: store can become true only past the mayWrite test in the loop.
    if (store) (void)set->Assign(work);
}

// Writes one form row made of the folder's icon and a summary of the set. The icon opens the
// picker window only when the caller allows editing and the property really is a set; otherwise it
// is a plain image. A null folder writes nothing, and a null set leaves the summary empty.
void AttribWriteHTMLSetPicker(THTMLBuffer& html, TNodAttribFolder* folder, TNod* setProperty, bool editable,
    std::string_view label, std::string_view prompt, const TNod* context)
{
    if (folder == nullptr) return;
    TNodPropAttribSet* set = AsSet(setProperty);
    html.FieldRowBegin(label.empty() ? folder->GetCaption() : std::string(label));
    html.Tag("<table cellpadding=0 cellspacing=0><tr><td>");
    if (editable && set != nullptr) {
        // The window's height follows the number of rows up to the picker's page size: 33
        // attributes make 7 rows and a height of 7 * 22 + 50 = 204, while 100 or more stay at 20
        // rows and 490.
        const int rows = std::min(RowsOf(folder->Count()), kPickerPageRows);
        // The prompt counts only together with a context node, whose caption is added in quotes.
        // Without a context it is emptied, and the picker page then takes the folder's caption as
        // its title.
        std::string promptText = std::string(prompt);
        if (context != nullptr)
            promptText += " \"" + context->GetCaption() + "\"";
        else
            promptText.clear();
        // The set travels to the window as its root path, and WritePickerPage finds the node again
        // from the same LINK parameter. Both parameter names must match the ones read there.
        const std::string query
            = UrlParam("LINK", set->GetRootPath()) + UrlParam("PROMPT", NodText::Cut(promptText, kPromptMax));
        const std::string script = html.NodWindowOpenScript(
            folder, TAttribPage::Picker, TResizable::Yes, rows * 22 + 50, kPickerWidth, "WAttribPicker", query);
        html.WriteImageOnClick(folder->GetIcon(), script, folder->GetCaption(), "");
    } else {
        html.WriteLibImage(folder->GetIcon());
    }
    html.Tag("</td><td>&nbsp;<i class=\"WAttribSummary\">");
    if (set != nullptr) html.Text(AttribSetSummary(folder, set->Masked(), kSummaryMax));
    html.Tag("</i></td></tr></table>");
    html.FieldRowEnd();
}

// ---- folder pages ------------------------------------------------------------------------------------

namespace {

void WritePickerPage(THTMLBuffer& html, TNodAttribFolder& folder)
{
    // A LINK that leads to no node or to something other than a set gives null; the page is then
    // drawn without boxes, without the toolbar and with only the back button.
    TNodPropAttribSet* set = AsSet(html.QueryParamNod("LINK"));
    std::string title;
    if (!html.FindQueryParam("PROMPT", title) || title.empty()) title = folder.GetCaption();
    if (html.PostedData() && html.IsPostRequest()) {
        // The walk of the posted form: a close answers at once; the copy is stored after the walk.
        const bool mayWrite = set != nullptr && html.MayWrite(*set);
        TAttribSet work = set != nullptr ? set->Masked() : TAttribSet {};
        bool store = false;
        bool close = false;
        std::string value;
        int code = 0;
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                // Closing is noted before the rights test, so a user who may only look at the set
                // can still close the window.
                if (code == TAttribCode::Close) close = true;
                if (!mayWrite) continue;
                if (code == TAttribCode::ClearAll) (void)set->ClearAll();
                if (code == TAttribCode::SetAll) (void)set->SetAll();
                // The working copy is taken anew after either action. Otherwise a store code later
                // in the same form would write the older copy back and undo the clear or the fill.
                if (code == TAttribCode::ClearAll || code == TAttribCode::SetAll) work = set->Masked();
                if (code == ButtonCodeOf(THTMLButton::Command) && html.CommandB() == 0)
                    (void)AttribSetPut(work, html.CommandA(), StrToBool(value));
                if (code == TAttribCode::Store) store = true;
            }
        // Storing comes before the close answer, which returns at once, so a form that carries
        // both codes saves the boxes and then closes the window.
        if (store) (void)set->Assign(work);
        if (close) {
            html.WriteCloseWindowPage();
            return;
        }
    }
    // Drawing starts only after the form was handled, so the boxes and the toolbar reflect the set
    // as it is now.
    html.Clear();
    html.SetCompact();
    const bool editable = set != nullptr && html.MayWrite(*set);
    if (editable) {
        html.ToolbarAddPost(kImageUnselectAll, T(TAttribText::UnselectAll), TAttribCode::ClearAll);
        html.ToolbarAddPost(kImageSelectAll, T(TAttribText::SelectAll), TAttribCode::SetAll);
    }
    html.FormBeginHeader(title, folder.GetIcon(),
        editable ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Back }) : HeaderButtons({ THTMLButton::Back }),
        TAttribPage::Picker, &folder);
    // The pager counts rows of the table, not attributes: 120 attributes are 24 rows, shown as 20
    // on the first page (ids 0 to 99) and 4 on the second.
    html.PagerSetup(static_cast<std::uint16_t>(RowsOf(folder.Count())), kPickerPageRows);
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td valign=top>");
    WriteSetCheckTable(html, folder, set, editable, true);
    html.Tag("</td></tr>");
    html.FillHeightTableEnd();
}

// Group and equipment folders get five columns, with a check box and an icon, and three-digit ids;
// other folders get three columns and plain ids, so id 7 reads "007" in the first layout and "7"
// in the second. The headings and the cells of a row depend on the same test and must be kept in
// step.
void WriteListRows(THTMLBuffer& html, TNodAttribFolder& folder)
{
    const bool grpEquip = folder.IsOfClass(TNodAttribFolderGrpEquip::StaticClass());
    const bool editable = html.UserLevel() >= 2;
    if (grpEquip)
        html.ListTableBeginText(
            5, "10c,30,,40c,30", T(TAttribText::Id) + ",," + T(kTextLegend) + "," + T(kTextEnabled) + ",");
    else
        html.ListTableBeginText(3, "10c,30,", T(TAttribText::Id) + ",," + T(kTextLegend));
    for (int id = 0; id < folder.Count(); ++id) {
        TNodAttrib* attrib = folder.AttribById(id);
        // The pager is asked first, so it is asked for every id, even one without an attribute.
        // That matches PagerSetup, which was given the folder's full count.
        if (!html.PagerRowVisible() || attrib == nullptr) continue;
        html.Tag("<tr>");
        html.WriteTextCell(grpEquip ? Id3(id) : std::to_string(id));
        html.WriteToolCellImageLink(attrib, 0, folder.GetCaption(), folder.GetIcon(), "");
        // A class group shows its caption as fixed text; the other attributes show their title
        // property, which can be edited in place from level 2 on.
        if (grpEquip && attrib->IsClassGroup())
            html.WriteTextCell(attrib->GetCaption());
        else
            html.WriteNodValueCell(attrib->ChildById(TNodAttrib::kPropTitle), editable, 31);
        if (grpEquip) {
            html.Tag("<td align=center>");
            // The box asks for more than the title cell does: level 2 and also the right to write
            // this very attribute.
            html.WriteNodCheckBox(editable && html.MayWrite(*attrib), attrib);
            html.Tag("</td><td align=center>");
            html.WriteLibImageAlt(ShownIcon(attrib->GetIcon()), IntlText(attrib->GetCaptionId()));
            html.Tag("</td>");
        }
        html.Tag("</tr>");
    }
    html.TableEnd();
}

// The page number, not the folder that was asked, decides what is listed: the groups page
// requested on any folder of the set shows the group folder. If that folder cannot be found, or on
// the class page, the requested folder itself is shown.
void WriteListPage(THTMLBuffer& html, TNodAttribFolder& folder, std::int32_t page)
{
    html.SetEditMode(html.UserLevel() >= 2);
    const bool counted = page == TAttribPage::Groups || page == TAttribPage::Equipment;
    TNodAttribFolderSet* node = AttribNode(&folder);
    TNodAttribFolder* target = nullptr;
    if (node != nullptr && counted)
        target = page == TAttribPage::Groups ? static_cast<TNodAttribFolder*>(node->GroupFolder())
                                             : static_cast<TNodAttribFolder*>(node->EquipmentFolder());
    if (html.PostedData()) {
        std::string value;
        int code = 0;
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                // On the class page the target is null, so the two count codes have no effect
                // there. The request type and the right are tested for each action, before the
                // count is touched.
                if (target == nullptr || !html.IsPostRequest() || !html.MayWrite(*target)) continue;
                if (code == TAttribCode::CountUp) target->SetCount(target->Count() + 1);
                if (code == TAttribCode::CountDown) target->SetCount(target->Count() - 1);
            }
    }
    html.Clear();
    html.SetCompact();
    TNodAttribFolder& shown = target != nullptr ? *target : folder;
    if (counted && html.MayWrite(shown)) {
        html.ToolbarAddPost(kImageAdd, T(kTextAdd), TAttribCode::CountUp);
        html.ToolbarAddPost(kImageCancel, T(kTextCancel), TAttribCode::CountDown);
    }
    html.FormBeginHeader(shown.GetCaption(), shown.GetIcon(), HeaderButtons({ THTMLButton::Validate }), page, &shown);
    // The pager needs its count before the first row, because WriteListRows asks it row by row
    // what to show. Here a row is one attribute, unlike in the picker.
    html.PagerSetup(static_cast<std::uint16_t>(shown.Count()), kListPageSize);
    // An empty folder gets no list table, but the pager row below is still written.
    if (shown.Count() > 0) WriteListRows(html, shown);
    html.Tag("<table width=100%>");
    html.WritePagerRow();
    html.Tag("</table>");
}

void WriteParametersPage(THTMLBuffer& html, TNodAttribFolder& folder)
{
    html.SetEditMode(true);
    (void)html.ProcessPostedForm();
    html.Clear();
    html.FormBeginHeader(
        T(TAttribText::Attributes), TAttribImage::Attributes, HeaderButtons({ THTMLButton::Validate }), 0, &folder);
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td valign=top>");
    html.TitleBoxBegin(T(kTextParameters), kImageParameters);
    html.FormTableBeginDefault();
    TNodAttribFolderSet* node = AttribNode(&folder);
    // The row is bound to the folder node itself, not to a child property of it. A folder that the
    // set does not have gets no row.
    if (node != nullptr && node->GroupFolder() != nullptr)
        html.WriteNodValueRow(T(TAttribText::GroupCount), 5, "", node->GroupFolder(), true, false);
    if (node != nullptr && node->EquipmentFolder() != nullptr)
        html.WriteNodValueRow(T(TAttribText::EquipmentCount), 5, "", node->EquipmentFolder(), true, false);
    html.TableEnd();
    html.TitleBoxEnd();
    html.Tag("</td></tr>");
    html.FillHeightTableEnd();
}

// ---- attribute page ----------------------------------------------------------------------------------

// Bulk action on resources: every resource below the top (each checked for the request's rights) gets
// or loses the group in its group set; ids the action does not name stay as they are.
void BulkResourceGroups(THTMLBuffer& html, const TSetResourceView& view, TNod& top, int id, bool on)
{
    // The view decides which class counts as a resource and where its group set is kept, so this
    // loop works without knowing the kind of resource. A null group property is passed on to
    // PutId, which ignores it.
    for (TNod* node = TNod::NextInTree(&top, &top, false); node != nullptr; node = TNod::NextInTree(node, &top, false))
        if (node->IsOfClass(view.ResourceClass())) PutId(html, view.GroupProperty(*node), id, on);
}

// Bulk action on the class of the resources under the resource folder: 11 gives every one the class, 12
// takes it from those that have it (they get -1, none).
void BulkResourceClass(THTMLBuffer& html, const TSetResourceView& view, int classId, bool give)
{
    TNod* top = view.ResourceFolder();
    if (top == nullptr) return;
    for (TNod* node = TNod::NextInTree(top, top, false); node != nullptr; node = TNod::NextInTree(node, top, false)) {
        if (!node->IsOfClass(view.ResourceClass())) continue;
        TNod* property = view.ClassProperty(*node);
        // The right is tested on each class property, so one resource that is closed to the user
        // is passed over and the walk goes on with the next.
        if (property == nullptr || !html.MayWrite(*property)) continue;
        // With class 3, giving writes 3 to every resource whatever it had. Taking turns a 3 into
        // -1 and leaves a resource of class 5 as it is.
        if (give)
            (void)property->SetLong(classId);
        else if (property->GetLong() == classId)
            (void)property->SetLong(-1);
    }
}

// The action number alone does not decide: it must also fit the kind of attribute, so a class
// action posted to a group does nothing. This function tests the request and the user's level
// against the attribute; the helpers then test the right on each property they would change.
void RunBulkAction(THTMLBuffer& html, TNodAttrib& attrib, int action, const std::string& siteName)
{
    if (!html.IsPostRequest() || html.UserLevel() < attrib.WriteLevel()) return;
    const int id = attrib.AttribId();
    const bool group = attrib.IsOfClass(TNodAttribGroup::StaticClass());
    if (group && action >= TAttribBulk::ViewAdd && action <= TAttribBulk::DiffRemove) {
        // The actions run in pairs over consecutive user properties, the odd one giving and the
        // even one taking. Actions 5 and 6 both reach the property (5 - 1) / 2 = (6 - 1) / 2 = 2
        // places after GroupView; 5 adds the group and 6 removes it. New codes must keep this
        // pairing.
        const std::int32_t property = TUserProp::GroupView + (action - 1) / 2;
        BulkUsers(html, attrib, property, id, action % 2 == 1);
        return;
    }
    TNodAttribFolderSet* node = AttribNode(&attrib);
    const TSetResourceView* view = node != nullptr ? node->ResourceView() : nullptr;
    // User rights were dealt with above and need no view; everything from here on concerns
    // resources and ends quietly without one.
    if (view == nullptr) return;
    if (group && (action == kBulkGroupResourcesAdd || action == kBulkGroupResourcesRemove)) {
        // Every resource of the tree, or, with a site name, only those under the site of that name.
        TNod* top = siteName.empty() ? attrib.Root() : view->SiteNamed(siteName);
        // If the named site is not found and the top is null, nothing changes: the action does not
        // fall back to the whole tree.
        if (top != nullptr) BulkResourceGroups(html, *view, *top, id, action == kBulkGroupResourcesAdd);
    }
    if (attrib.IsOfClass(TNodAttribClass::StaticClass())
        && (action == kBulkClassResourcesAdd || action == kBulkClassResourcesRemove))
        BulkResourceClass(html, *view, id, action == kBulkClassResourcesAdd);
}

// Each button posts the pair of the bulk command number and its action, which WriteAttribPage
// reads back as CommandA and CommandB.
void WriteBulkButtons(THTMLBuffer& html, std::initializer_list<std::pair<int, std::int32_t>> buttons, int width)
{
    for (const auto& [action, text] : buttons) {
        html.WriteCommandButton(kBulkCommand, action, width, 0, T(text));
        html.Tag(" ");
    }
}

} // namespace

namespace {

// Connects the tree's nodes to the page functions without holding any data of its own; everything
// a call needs comes in its arguments. The page methods write to the request's page, while the
// "Started" methods add menu entries for a node.
class TAttribPages final : public TAttribPageWriter {
public:
    std::string WriteAttribMenu(THTMLPage& html, TNodAttribFolderSet& node) override;
    void WriteFolderPage(THTMLPage& html, TNodAttribFolder& folder) override;
    void WriteAttribPage(THTMLPage& html, TNodAttrib& attrib) override;
    // The leading :: is needed: without it the name would find this member again, and the call
    // would recurse without end.
    void WriteSetPage(THTMLPage& html, TNodSet& set) override { ::WriteSetPage(html, set); }
    void WriteFolderSetPage(THTMLPage& html, TNodFolderSet& folder) override { ::WriteFolderSetPage(html, folder); }
    void AttribNodeStarted(TNodAttribFolderSet& node) override
    {
        constexpr std::uint16_t kMenu = 2 * 256;
        // An entry that already points to this node is kept, so starting the node again adds no
        // second one.
        if (GUIMenuFindEntryByTarget(&node, 0) == nullptr)
            (void)GUIMenuAddEntry(kMenu, 3, 0, nullptr, false, 0, &node, TAttribText::Attributes);
    }
    void WriteZoneFolderPage(THTMLPage& html, TNodFolderAttribZone& folder) override
    {
        ::WriteZoneFolderPage(html, folder);
    }
    void WriteZonePage(THTMLPage& html, TNodAttribZone& zone) override { ::WriteZonePage(html, zone); }
    void ZoneFolderStarted(TNodFolderAttribZone& folder) override
    {
        constexpr std::uint16_t kMenu = 1 * 256;
        // The search uses the same node and page as the entry added below. If the two differed,
        // the entry would not be found and would be added again at each start.
        if (GUIMenuFindEntryByTarget(&folder, TZonePage::Summary) == nullptr)
            (void)GUIMenuAddEntry(kMenu, 1, 0, nullptr, false, TZonePage::Summary, &folder, TZoneText::Zones);
    }
    void FolderSetStarted(TNodFolderSet& folder) override
    {
        constexpr std::uint16_t kMenu = 2 * 256;
        if (GUIMenuFindEntryByTarget(&folder, 0) == nullptr)
            (void)GUIMenuAddEntry(kMenu, 3, 0, nullptr, false, 0, &folder, TAttribText::Sets);
    }
};

void TAttribPages::WriteFolderPage(THTMLPage& html, TNodAttribFolder& folder)
{
    switch (html.PageMode()) {
    case TAttribPage::Picker:
        WritePickerPage(html, folder);
        break;
    case TAttribPage::Groups:
    case TAttribPage::Equipment:
    case TAttribPage::Classes:
        // The page mode goes along because WriteListPage may have to show another folder than the
        // one it is given.
        WriteListPage(html, folder, html.PageMode());
        break;
    default:
        WriteParametersPage(html, folder);
        break;
    }
}

// Handles the posted actions in their order, then either moves on to another attribute or draws
// this one. A bulk action runs as soon as it is met, so a site name has to come before it in the
// form to limit it, and it stays in force for later actions of the same form.
void TAttribPages::WriteAttribPage(THTMLPage& html, TNodAttrib& attrib)
{
    TNodAttribFolder* folder = attrib.Folder();
    const bool editable = html.UserLevel() >= attrib.WriteLevel();
    html.SetEditMode(editable);
    if (html.PostedData()) {
        std::string value;
        int code = 0;
        TNod* show = nullptr;
        std::int32_t showPage = 0;
        std::string siteName;
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                if (code == ButtonCodeOf(THTMLButton::Command) && html.CommandA() == kBulkCommand) {
                    RunBulkAction(html, attrib, html.CommandB(), siteName);
                    continue;
                }
                if (code == kSiteName) siteName = value;
                // Without a folder there are no neighbours to go to, so the navigation codes below
                // are skipped.
                if (folder == nullptr) continue;
                // Neighbours are looked up by the folder's attribute class, so children of other
                // classes are passed over.
                const TNodClass& cls = folder->AttribClass();
                if (code == kShowFirst) show = folder->FirstChildOfClass(cls);
                if (code == kShowLast) show = folder->LastChildOfClass(cls);
                if (code == kShowPrevious) show = attrib.PrevSiblingOfClass(cls);
                if (code == kShowNext) show = attrib.NextSiblingOfClass(cls);
                if (code == kShowFolder) {
                    show = folder;
                    showPage = ListPageOf(*folder);
                }
            }
        // At either end of the folder the search gives null, or this attribute itself for "first"
        // and "last". In both cases there is no redirect, and the page is simply drawn again.
        if (show != nullptr && show != &attrib) {
            html.WriteRedirectPage(show, showPage, {});
            return;
        }
    }
    html.Clear();
    const std::string title = TNod::ClassCaption(attrib.Class()) + " \"" + attrib.GetCaption() + "\"";
    html.FormBeginHeader(title, attrib.Class().Info().icon, HeaderButtons({ THTMLButton::Validate }), 0, &attrib);
    const bool isClass = attrib.IsOfClass(TNodAttribClass::StaticClass());
    const bool isGroup = attrib.IsOfClass(TNodAttribGroup::StaticClass());
    html.IconLayoutBegin(isGroup ? kImageGroupPage : isClass ? kImageClassPage : kImageEquipmentPage);
    html.TitleBoxBegin(T(kTextParameters), kImageParameters);
    html.FormTableBeginDefault();
    if (!isClass) html.WriteNodCheckBoxRow(T(TAttribText::InService), editable && html.MayWrite(attrib), &attrib);
    if (attrib.IsClassGroup())
        html.WriteInfoRow(T(kTextLegend), attrib.GetCaption());
    else
        html.WriteNodValueRow(T(kTextLegend), 31, "", attrib.ChildById(TNodAttrib::kPropTitle), editable, false);
    if (isClass) {
        html.WriteInfoRow(T(TAttribText::Id), std::to_string(attrib.AttribId()));
        html.TableEnd();
        html.TitleBoxEnd();
        html.TitleBoxBegin(T(TAttribText::ClassResources), kImageBulk);
        html.FormTableBeginDefault();
        html.Tag("<tr><td colspan=2>");
        WriteBulkButtons(html,
            { { kBulkClassResourcesAdd, TAttribText::AddClassResources },
                { kBulkClassResourcesRemove, TAttribText::RemoveClassResources } },
            350);
        html.Tag("</td></tr>");
        html.TableEnd();
        html.TitleBoxEnd();
        // The table and box opened here stay open at the end of this branch; the shared calls
        // after the branches close them.
        html.TitleBoxBegin(T(TAttribText::EventsColour), kImageParameters);
        html.FormTableBeginDefault();
        html.WriteNodValueRow(
            T(TAttribText::Apparition), 8, "", attrib.ChildById(TNodAttribClass::kPropColorBegin), editable, false);
        html.WriteNodValueRow(
            T(TAttribText::Disappearance), 8, "", attrib.ChildById(TNodAttribClass::kPropColorEnd), editable, false);
        html.WriteNodValueRow(
            T(TAttribText::Pulse), 8, "", attrib.ChildById(TNodAttribClass::kPropColorOneShot), editable, false);
    } else if (isGroup) {
        html.WriteInfoRow(T(TAttribText::Id), Id3(attrib.AttribId()));
        html.TableEnd();
        html.TitleBoxEnd();
        // The bulk buttons appear under the same condition RunBulkAction applies, the user's level
        // against the attribute's write level, so nobody is offered a button that would be refused
        // for that reason.
        if (editable) {
            html.TitleBoxBegin(T(TAttribText::GroupsUsers), kImageBulk);
            html.FormTableBeginDefault();
            html.FieldRowBegin(T(TAttribText::AddGroupUsers));
            WriteBulkButtons(html,
                { { TAttribBulk::ViewAdd, TAttribText::Consultation }, { TAttribBulk::CmdAdd, TAttribText::Command },
                    { TAttribBulk::JrnlAdd, TAttribText::Log }, { TAttribBulk::DiffAdd, TAttribText::Broadcast } },
                100);
            html.FieldRowEnd();
            html.FieldRowBegin(T(TAttribText::RemoveGroupUsers));
            WriteBulkButtons(html,
                { { TAttribBulk::ViewRemove, TAttribText::Consultation },
                    { TAttribBulk::CmdRemove, TAttribText::Command }, { TAttribBulk::JrnlRemove, TAttribText::Log },
                    { TAttribBulk::DiffRemove, TAttribText::Broadcast } },
                100);
            html.FieldRowEnd();
            html.TableEnd();
            html.TitleBoxEnd();
            html.TitleBoxBegin(T(TAttribText::GroupsResources), kImageBulk);
            html.FormTableBeginDefault();
            html.Tag("<tr><td colspan=2>");
            WriteBulkButtons(html,
                { { kBulkGroupResourcesAdd, TAttribText::AddGroupResources },
                    { kBulkGroupResourcesRemove, TAttribText::RemoveGroupResources } },
                350);
            html.Tag("</td></tr>");
        } else {
            html.FormTableBeginDefault();
        }
    }
    html.TableEnd();
    html.TitleBoxEnd();
    html.IconLayoutEnd();
}

// Draws the side menu with one tree for the attribute folders and, where a zone folder exists, a
// second one for the zones. The returned address tells the main frame what to show; it is filled
// only after a zone drop was posted.
std::string TAttribPages::WriteAttribMenu(THTMLPage& html, TNodAttribFolderSet& node)
{
    TNod* chosen = html.QueryParamNod("ITEM");
    // A node from outside this set is dropped, so it cannot be taken for the chosen entry in the
    // trees.
    if (chosen != nullptr && !chosen->IsInside(&node)) chosen = nullptr;
    // Empty: the main frame shows the group folder (the node's MenuMainPage), as the top menu sent it.
    std::string url;
    TNodFolderAttribZone* zones = AttribZoneFolder(&node);
    // A zone dropped on another in the zone tree: posted in the command field 2/1, or in the tree's own
    // drop field. The moved zone is chosen and the main frame shows the zone folder's page.
    if (zones != nullptr && html.IsPostRequest()) {
        TNodAttribZone* moved = nullptr;
        // The drop is carried out before the trees are built, so the zone tree below already shows
        // the zone in its new place.
        if (ZonePostedDrop(html, *zones, &moved) != TDropStatus::None) url = WebNodUrl(zones, TZonePage::List);
        if (moved != nullptr) chosen = moved;
    }
    html.SlideBoxBegin(-100, -100, 0);
    html.SlideGroupBeginIntl(TAttribText::Attributes, TAttribImage::Attributes, 0, true);
    auto& tree = html.MakeControl<THTMLTree>(&node, "WMain", false, false, "Att");
    const auto addFolder = [&](TNodAttribFolder* folder, std::int32_t page) {
        if (folder == nullptr) return;
        THTMLTreeItem* item = tree.AddItem(nullptr, folder->GetCaption(), folder->GetRootPath(),
            WebNodUrl(folder, page), folder->GetIcon(), 0, chosen == folder, true);
        for (int id = 0; id < folder->Count(); ++id)
            if (TNodAttrib* attrib = folder->AttribById(id))
                (void)tree.AddItem(item, attrib->GetCaption(), attrib->GetRootPath(), WebNodUrl(attrib, 0),
                    attrib->GetIcon(), 0, chosen == attrib, false);
    };
    addFolder(node.GroupFolder(), TAttribPage::Groups);
    // Equipment is listed only once it has at least one attribute, while the group and class
    // folders appear even when empty.
    if (node.EquipmentFolder() != nullptr && node.EquipmentFolder()->Count() > 0)
        addFolder(node.EquipmentFolder(), TAttribPage::Equipment);
    addFolder(node.ClassFolder(), TAttribPage::Classes);
    tree.Render();
    // The second tree: the zone folder and its zones, nested as they are.
    if (zones != nullptr) {
        // Zones nest: an editor drags one onto another (or onto the folder) to move it there.
        const bool editor = html.UserLevel() >= std::max<std::uint8_t>(zones->WriteLevel(), 3);
        // A tree of its own name: two trees of one name draw into one place, and the first is lost.
        auto& zoneTree = html.MakeControl<THTMLTree>(&node, "WMain", editor, false, "AttZone");
        THTMLTreeItem* top = zoneTree.AddItem(nullptr, T(TZoneText::Zones), zones->GetRootPath(),
            WebNodUrl(zones, TZonePage::List), ShownIcon(zones->GetIcon()), 0, chosen == zones, true);
        std::vector<std::pair<TNod*, THTMLTreeItem*>> items { { zones, top } };
        for (TNodAttribZone* zone : zones->Zones()) {
            // The parent item is searched among the items made so far, so the nesting relies on a
            // parent coming before its children in Zones(). A zone whose parent has no item yet is
            // hung under the top entry.
            THTMLTreeItem* parent = top;
            for (const auto& [nodeOf, item] : items)
                if (nodeOf == zone->Parent()) parent = item;
            THTMLTreeItem* item = zoneTree.AddItem(parent, zone->GetCaption(), zone->GetRootPath(), WebNodUrl(zone, 0),
                ShownIcon(zone->GetIcon()), 0, chosen == zone, false);
            items.emplace_back(zone, item);
        }
        zoneTree.Render();
    }
    html.SlideGroupEnd();
    html.SlideBoxEnd();
    return url;
}

} // namespace

// The context is handed the writer's address. A static local is built on the first call and lives
// until the program ends, so the pointer stays valid for every tree installed here.
void InstallAttribPages(TTreeContext& context)
{
    static TAttribPages pages; // stateless: one writer serves every tree
    context.SetAttribPages(&pages);
}
