/*
 * Draws a drop-down menu as an actor of a synoptic page, answers the clicks on its items, and
 * serves the two pages on which its items are edited. The items are a tree of nodes below a folder
 * child of the menu; an item is a separator, a link or a switch for a Boolean node. Drawing turns
 * the visible items into a script array and gives an item an element id made from its position
 * among them. A click comes back with that id, and the menu rebuilds the same list to find the
 * item again, so drawing and click handling must share one filter and one order. A link click is
 * answered with a script statement, a switch click writes the node behind the item.
 */
#include "synoptic/Syn_ActeurMenu.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Buffer.h"
#include "store/StoreItems.h"
#include "synoptic/SynTexts.h"
#include "synoptic/Syn_ActeurNav.h"
#include "synoptic/Syn_RenderTool.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace {

constexpr std::uint8_t kActorFlags = 183;
constexpr std::int32_t kItemsId = 19;
// Element kind of the item at position 0; position n has kind n + 4. The third visible item of
// actor 12 is thus kind 6, with the id "C_00060012". RenderBody adds this offset, and SetParam and
// GetEventScript subtract it.
constexpr std::int32_t kFirstItemKind = 4;
constexpr std::int32_t kClearImage = 19299;
constexpr std::int32_t kArrowImage = 1619966;
constexpr std::int32_t kLineImage = 20245;
constexpr std::int32_t kVariableImage = 34979;
// Limit on the selection text that WriteValueScript sends, one character per visible item.
constexpr std::size_t kSelectionMax = 255;
constexpr std::int32_t kMarkImage = 34979;
constexpr std::uint16_t kStructureRows = 12;
constexpr int kItemWindowWidth = 500;
constexpr int kItemWindowHeight = 300;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Adds the quotes and does the escaping, so callers pass raw text; text that is already escaped
// would be escaped twice.
std::string Q(std::string_view text) { return "\"" + JSStrEscape(text) + "\""; }

std::string Colour(std::int32_t colour) { return HTMLColorText(colour); }

// Flips the 24 colour bits: 0x102030 gives "#EFDFCF". A negative value has no complement and gives
// "---" instead of a colour.
std::string InverseColour(std::int32_t colour)
{
    if (colour < 0) return "---";
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>((colour ^ 0xFFFFFF) & 0xFFFFFF));
    return std::string("#") + hex;
}

// Builds a font text in the order style, size, name, as in "bold 12pt Arial". A size that is not
// positive and an empty name are left out. The name goes in as it is, so callers escape the result
// before it enters a script string.
std::string FontText(const WebStyleRec& style, std::int32_t extraSize = 0)
{
    static constexpr const char* kStyles[] = { "normal", "bold", "italic", "bold italic" };
    // The table has four entries; a font style above 3 is read as "normal" rather than past its
    // end.
    std::string out = kStyles[style.fontStyle <= 3 ? style.fontStyle : 0];
    if (style.fontSize + extraSize > 0) out += " " + std::to_string(style.fontSize + extraSize) + "pt";
    if (!style.fontName.empty()) out += " " + style.fontName;
    return out;
}

// The four-digit suffix of the script functions and the hidden input of a menu: actor 12 gives
// "0012". It keeps several menus of one page apart, and RenderBody and ItemRecord must build it
// alike or the item links call functions that do not exist. The modulo keeps the text within the
// buffer.
std::string Number4(std::uint16_t number)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(number % 10000));
    return text;
}

// The address of an item's icon in the library's record.
std::string IconUrl(std::string_view url) { return url.empty() ? std::string() : SynPictureUrl(url); }

} // namespace

// ---- the items folder -------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodWebActMenuFolderItem, TNodFolder, ClassInfo(0, 0, kDefaultIcon, 0))

std::string TNodWebActMenuFolderItem::GetCaption() const
{
    // The folder shows the caption of the menu that holds it, so both read the same in the tree.
    return Parent() != nullptr ? Parent()->GetCaption() : TNodFolder::GetCaption();
}

namespace {

// The structure page and the item page belong to the page's editor: an installer who may write the page.
bool MayEditMenu(THTMLPage& html, TNod& node)
{
    // Climbs to the nearest synoptic page above the node and stops there.
    TNod* synoptic = nullptr;
    for (TNod* up = node.Parent(); up != nullptr && synoptic == nullptr; up = up->Parent())
        if (up->As<TNodSynoptique>() != nullptr) synoptic = up;
    // The right is needed on both the node and its page; a node with no synoptic page above it is
    // judged by its own right alone.
    return html.UserLevel() >= 3 && html.MayWrite(node) && (synoptic == nullptr || html.MayWrite(*synoptic));
}

void WriteDeniedPage(THTMLPage& html)
{
    html.Clear();
    html.PageBegin("", 0);
    html.Text(T(TSynText::Denied));
}

std::int32_t KindText(std::int8_t kind)
{
    static constexpr std::int32_t kKinds[]
        = { TSynText::SeparatorItem, TSynText::HyperLinkItem, TSynText::VariableItem };
    // A kind outside 0..2 is read as the nearest valid one, so 5 shows the text of a variable
    // item. WriteParamRows clamps the same way, which keeps the list and the item page in
    // agreement.
    return kKinds[std::clamp<int>(kind, 0, 2)];
}

// A row with the explorer's picker beside the value; a plain value row where no picker is installed.
void PickerRow(THTMLPage& html, std::int32_t label, std::int32_t childId, std::int32_t size)
{
    // Whether the picker row was written is told from the output size: if it has not grown,
    // nothing was written and the plain row takes its place. Nothing may be written between the
    // two size readings but the picker row itself.
    const std::size_t before = html.Size();
    html.WritePickerRowIntl(label, childId, size);
    if (html.Size() == before) html.WriteChildValueRowIntl(label, childId, size);
}

} // namespace

// Lists the items at all depths in tree order, hidden ones included, because the editor has to
// reach those as well; ShownItems is the list for drawing. The structure page numbers its rows
// from this order.
std::vector<TNodWebActMenuItem*> TNodWebActMenuFolderItem::AllItems()
{
    std::vector<TNodWebActMenuItem*> items;
    for (TNod* node = NextInTreeOfClass(this, TNodWebActMenuItem::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(this, TNodWebActMenuItem::StaticClass())) {
        // An item deleted in this request goes at its end, with its sub-items: none of them is listed.
        bool doomed = false;
        for (TNod* up = node; up != nullptr && up != this && !doomed; up = up->Parent()) doomed = up->IsDoomed();
        if (!doomed) items.push_back(static_cast<TNodWebActMenuItem*>(node));
    }
    return items;
}

// Answers the lowest free number: with ITEM_1 and ITEM_3 present the result is ITEM_2. Names are
// compared over the whole folder, not only among siblings. The search ends at the latest one
// number past the count of items.
std::string TNodWebActMenuFolderItem::NewItemName()
{
    std::unordered_set<std::string> taken;
    for (TNodWebActMenuItem* item : AllItems()) taken.insert(item->GetName());
    for (std::size_t n = 1;; ++n)
        if (std::string name = "ITEM_" + std::to_string(n); taken.count(name) == 0) return name;
}

// Finds the item that the request's ITEM parameter names, trying a path first and a row's control
// name second. Answers nullptr when neither fits, which makes the Add button create its item
// directly in the folder. The list must be in the order in which the rows were numbered.
TNodWebActMenuItem* TNodWebActMenuFolderItem::CurrentItem(
    THTMLPage& html, const std::vector<TNodWebActMenuItem*>& items)
{
    // A row's link names its item by its control name (row 1 is the folder's, so the second number is the
    // item's 1-based position in pre-order plus one); a row's post names it by its path.
    if (TNod* node = html.QueryParamNod("ITEM", &TNodWebActMenuItem::StaticClass());
        node != nullptr && node->IsInside(this) && !node->IsDoomed())
        return static_cast<TNodWebActMenuItem*>(node);
    std::string item;
    if (html.FindQueryParam("ITEM", item, 31)) {
        // With 5 items the valid second numbers are 2 to 6: 2 is items[0] and 6 is items[4], while
        // 7 fails the size test and 1, the folder's own row, fails the lower bound.
        const THTMLCtrlNameParts parts = HTMLCtrlNameParse(item);
        if (parts.found && parts.b >= 2 && static_cast<std::size_t>(parts.b - 1) <= items.size())
            return items[static_cast<std::size_t>(parts.b - 2)];
    }
    return nullptr;
}

// The result tells whether the page mode was an item operation, not whether it was carried out: a
// refused operation also answers true. WriteHTMLPage then goes back to the plain list in either
// case.
bool TNodWebActMenuFolderItem::ApplyItemOperation(THTMLPage& html)
{
    const std::int32_t mode = html.PageMode();
    // Relies on the four operation modes forming one unbroken range from Delete to Duplicate; a
    // mode numbered between them would be taken for an operation and end in the duplicate branch.
    if (mode < TMenuFolderPage::Delete || mode > TMenuFolderPage::Duplicate) return false;
    TNod* node = html.QueryParamNod("ITEM", &TNodWebActMenuItem::StaticClass());
    // Deleting, moving and duplicating change the tree: a post of the page's own form, at the item's right.
    if (node == nullptr || !node->IsInside(this) || node->IsDoomed() || !html.IsPostRequest() || !html.MayWrite(*node)
        || node->Parent() == nullptr || !html.MayWrite(*node->Parent()))
        return true;
    switch (mode) {
    // The item stays in the tree until the request ends, which is why AllItems filters out doomed
    // nodes when the list is drawn later in the same request.
    case TMenuFolderPage::Delete:
        (void)node->FreeLater();
        break;
    // The argument of MoveInSiblings is the direction: 1 moves towards the first sibling, 2
    // towards the last.
    case TMenuFolderPage::MoveUp:
        (void)node->MoveInSiblings(1);
        break;
    case TMenuFolderPage::MoveDown:
        (void)node->MoveInSiblings(2);
        break;
    default:
        if (TNod* copy = node->Duplicate(NewItemName())) {
            // Brings the copy directly behind its original. If A, B, C gains a copy of A at the
            // end, two moves give A, copy, B, C. The loop also ends when the copy has become the
            // first sibling or a move fails, so it cannot run forever.
            while (copy->PrevSibling() != nullptr && copy->PrevSibling() != node)
                if (!copy->MoveInSiblings(1)) break;
        }
        break;
    }
    return true;
}

// Checks a posted drag before handing it on: ApplyDragDropMove is reached only when source and
// target have both been found and accepted here. A rejected drag changes nothing and the page is
// simply drawn again.
void TNodWebActMenuFolderItem::ApplyItemDrop(THTMLPage& html)
{
    // A row dragged onto another row or onto the folder's row: only items, only inside this folder.
    std::string move;
    if (!html.IsPostRequest() || !html.GetListValue("WDDV", move, 255)) return;
    // The value has the form "source;target"; without a separator there is no target and nothing
    // is moved.
    const std::size_t split = move.find(';');
    if (split == std::string::npos) return;
    TNod* pageNod = html.PageNod();
    if (pageNod == nullptr) return;
    // The paths as the move itself reads them.
    const auto find = [&](std::string_view path) -> TNod* {
        // Text after a further ";" is dropped, so "a;b;c" yields the source a and the target b.
        const std::string text(path.substr(0, path.find(';')));
        return text.empty() ? nullptr : pageNod->FindPath(text);
    };
    // The source must be a live item of this folder, and the target may not lie inside the source,
    // since a branch cannot be hung below itself.
    TNod* source = find(std::string_view(move).substr(0, split));
    TNod* target = find(std::string_view(move).substr(split + 1));
    if (source == nullptr || target == nullptr || source->As<TNodWebActMenuItem>() == nullptr || !source->IsInside(this)
        || source->IsDoomed() || target->IsInside(source))
        return;
    // Dropping on the folder's own row is allowed and brings an item to the top level; any other
    // target must be an item of this folder.
    if (target != this && (target->As<TNodWebActMenuItem>() == nullptr || !target->IsInside(this))) return;
    (void)html.ApplyDragDropMove(this);
}

// Changes come first and drawing last: the item operation, the posted form, the Add button and the
// drag are applied in that order, and then the list is read again for the table. The right is
// checked before any of them, so a refused user changes nothing.
void TNodWebActMenuFolderItem::WriteHTMLPage(THTMLPage& html)
{
    if (!MayEditMenu(html, *this)) {
        WriteDeniedPage(html);
        return;
    }
    html.SetEditMode(true);
    // Mode 0 makes the rest of the request an ordinary drawing of the structure page, with no item
    // window opened.
    if (ApplyItemOperation(html)) {
        html.Clear();
        html.SetPageMode(0);
    }
    // Read before the form is processed, because a row number in ITEM refers to the order of the
    // items as it stands here.
    std::vector<TNodWebActMenuItem*> items = AllItems();
    TNodWebActMenuItem* current = CurrentItem(html, items);
    const int button = html.ProcessPostedForm();
    // The new item becomes a child of the current item, or of the folder when none is current, and
    // the write right is checked on that parent. The item made is then the current one.
    if (html.IsPostRequest() && button == ButtonCodeOf(THTMLButton::Add)) {
        TNod* parent = current != nullptr ? static_cast<TNod*>(current) : this;
        if (html.MayWrite(*parent)) {
            if (TNod* made = parent->CreateChild(TNodWebActMenuItem::StaticClass(), NewItemName(), true))
                current = static_cast<TNodWebActMenuItem*>(made);
        }
    }
    ApplyItemDrop(html);
    html.Clear();
    // The second reading is needed because Add and a drag change the tree after the first one;
    // drawing from the old list would miss a new item or show the old order.
    items = AllItems();
    // The item's window is opened by a script line that runs once the structure page has loaded,
    // under a name made from the item's name, the same one the edit link uses.
    if (html.PageMode() == TMenuFolderPage::OpenItem && current != nullptr && !current->IsDoomed())
        html.AddOnLoadScriptLine(html.NodWindowOpenScript(
            current, 0, TResizable::Yes, kItemWindowHeight, kItemWindowWidth, "WFrame_" + current->GetName(), ""));
    html.SetCompact();
    TNod* actor = Parent();
    html.FormBeginHeader(T(TSynText::ItemsStructure) + " \"" + (actor != nullptr ? actor->GetName() : GetName()) + "\"",
        actor != nullptr ? actor->GetIcon() : GetIcon(), HeaderButtons({ THTMLButton::Refresh, THTMLButton::Add }), 0,
        this);
    // One row more than there are items, for the folder itself: 20 items make 21 rows. The count
    // is capped at 65535 so that it cannot wrap in 16 bits.
    html.PagerSetup(static_cast<std::uint16_t>(std::min<std::size_t>(items.size() + 1, 65535)), kStructureRows);
    html.ListTableBeginText(10, "25,1,10,200,100,200,10,10,10,10",
        ",,," + T(TSynText::Legend) + "," + T(TSynText::Kind) + "," + T(TSynText::MenuAction) + ","
            + T(TSynText::MenuIcon) + "," + T(TSynText::Visible) + "," + T(TSynText::Enabled) + ",");
    // PagerRowVisible is asked once per row, first for the folder and then for each item in the
    // loop below, skipped rows included. That matches the row count given to PagerSetup.
    if (html.PagerRowVisible()) {
        html.Tag("<tr>");
        HTMLDropTargetRow(html, 0, 1, this, TSynText::ItemsDirectory);
        html.Tag("</tr>");
    }
    // Makes a button that posts back to this page with an operation mode and the item's path in
    // ITEM, which is what ApplyItemOperation reads. It has to be a post: that method refuses the
    // operation on any other request.
    const auto post = [&](TNodWebActMenuItem& item, std::int32_t mode, std::int32_t image, const std::string& title,
                          const std::string& question) {
        HTMLItemPostButton(
            html, html.NodPageUrl(this, mode, UrlParam("ITEM", item.GetRootPath())), image, title, "", question);
    };
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (!html.PagerRowVisible()) continue;
        TNodWebActMenuItem& item = *items[k];
        // Row 1 belongs to the folder, so the item at index 0 has number 2. CurrentItem subtracts
        // the same 2, and the two must change together.
        const std::int32_t b = static_cast<std::int32_t>(k + 2);
        html.RowBegin(0, 0);
        html.Tag("<td><NoBR>");
        post(item, TMenuFolderPage::MoveUp, TStoreItem::MoveUp, "", "");
        post(item, TMenuFolderPage::MoveDown, TStoreItem::MoveDown, "", "");
        html.Tag("</NoBR></td><td style=\"background-color:#D0D0D0;\">");
        // Names the item by its row's control name instead of its path; the page then comes back
        // in OpenItem mode, with CurrentItem resolving the number.
        html.WriteNodImageLink(HTMLCtrlName(0, b), item.GetIcon(), item.GetRootPath(), "",
            "ITEM=" + HTMLCtrlName(0, b) + "&", TMenuFolderPage::OpenItem, this, 0);
        html.Tag("</td><td><NoBR>");
        html.WriteNodWindowLink(&item, 0, TResizable::Yes, TScrollbars::Yes, kItemWindowHeight, kItemWindowWidth,
            THTMLTextNo::Edit, TStoreItem::Edit, "", "WFrame_" + item.GetName(), "");
        post(item, TMenuFolderPage::Duplicate, TStoreItem::Duplicate, T(THTMLTextNo::Duplicate), "");
        html.Tag("</NoBR></td><td nowrap>");
        // Three spaces per level show the nesting, up to 20: a DepthBelow of 2 gives 6 spaces, and
        // from 7 on (21) the cap holds, so deep items do not push the title out of the column.
        const int spaces = std::min(20, 3 * static_cast<int>(item.DepthBelow(this)));
        for (int i = 0; i < spaces; ++i) html.Tag("&nbsp;");
        html.Text(item.Title()).Tag("</td>");
        html.WriteTextCell(T(KindText(item.Kind())));
        html.Tag("<td nowrap>").Text(item.Link()).Tag("</td><td>");
        if (!item.Icon().empty()) html.Tag("<img height=18").Attr("src", SynPictureUrl(item.Icon())).Tag(">");
        html.Tag("</td>");
        // The item's own Boolean value is its visibility; the enabled state is a separate
        // property.
        if (item.GetBool())
            html.WriteImageCellIntl(kMarkImage, TSynText::Visible);
        else
            html.WriteEmptyCell();
        if (item.ItemEnabled())
            html.WriteImageCellIntl(kMarkImage, TSynText::Enabled);
        else
            html.WriteEmptyCell();
        html.Tag("<td>");
        // The same text serves as the button's title and, with a question mark, as the question
        // put before deleting.
        const std::string cancel = T(TSynText::MenuCancel) + ": " + item.GetCaption();
        post(item, TMenuFolderPage::Delete, TStoreItem::ButtonDelete, cancel, cancel + " ?");
        html.Tag("</td></tr>");
    }
    html.Tag("<tr><td colspan=10>");
    html.WritePagerBar();
    html.Tag("</td></tr>");
    html.TableEnd();
}

// ---- the items --------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActMenuItem::kProps[] = {
    NodProp(TMenuItemProp::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_kind>()
        .Range(0, 2),
    NodProp(TMenuItemProp::Enabled, "Enabled", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_enabled>(),
    NodProp(TMenuItemProp::Title, "Title", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_title>()
        .Cut(63),
    NodProp(TMenuItemProp::Link, "Link", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_link>()
        .Cut(127),
    NodProp(TMenuItemProp::Param, "Param", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_param>()
        .Cut(255),
    NodProp(TMenuItemProp::Frame, "Frame", TNodPropVirtualString::StaticClass, kActorFlags)
        .Get<&TNodWebActMenuItem::m_frame>()
        .Set<&TNodWebActMenuItem::WriteFrame>(),
    NodProp(TMenuItemProp::Icon, "Icon", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_icon>()
        .Cut(127),
    NodProp(TMenuItemProp::IconFalse, "IconFalse", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_iconFalse>()
        .Cut(127),
    NodProp(TMenuItemProp::Selected, "Selected", TNodAliasBoolean::StaticClass, kActorFlags),
    NodProp(TMenuItemProp::Path, "Path", TNodAlias::StaticClass, kActorFlags),
    NodProp(TMenuItemProp::Height, "Height", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_height>()
        .Cut(127),
    NodProp(TMenuItemProp::Width, "Width", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActMenuItem::m_width>()
        .Cut(127),
};
// An item carries its visibility as its own Boolean value, and ShownItems filters on that.
// Selected and Path are declared without a member: their state lives in the child nodes, which
// Selected() and Variable() look up by property number.
DORVAN_NOD_CLASS_DEF(TNodWebActMenuItem, TNodVarBoolean,
    ClassInfo(static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActMenuItem::kClassCode, kDefaultIcon,
        TSynText::MenuElement))

bool TNodWebActMenuItem::WriteFrame(std::int32_t id, const QodValue& value)
{
    // The stored frame name and the result both come from StoreFrameTarget, which the menu's
    // default frame uses too, so the two properties accept the same names.
    return StoreFrameTarget(*this, id, value, m_frame);
}

void TNodWebActMenuItem::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    // The defaults belong to creation alone; on any other command the item keeps its values.
    if (kind != TNodCommand::Create) return;
    (void)SetBool(true);
    // Cut to 63 characters, the same limit the Title property sets for later writes.
    m_title = GetName().substr(0, 63);
    // As a new item has a frame of its own, the menu's default frame takes effect for it only
    // after this one has been emptied; see GetEventScript.
    m_frame = "_parent";
    m_height = "800";
    m_width = "800";
}

std::string TNodWebActMenuItem::GetCaption() const
{
    // Captions of nested items are chained through the parents, as in "File -> Open". The 63
    // character limit applies at each level and cuts from the end, so in a deep chain the item's
    // own title is what gets lost.
    if (Parent() != nullptr && Parent()->As<TNodWebActMenuItem>() != nullptr)
        return (Parent()->GetCaption() + " -> " + m_title).substr(0, 63);
    return m_title;
}

// The rows follow the stored kind: a separator has only its kind and visibility, a link adds
// title, icon, address and frame, and a variable item has two icons and the address of its node. A
// newly chosen kind shows its rows once it has been posted.
void TNodWebActMenuItem::WriteParamRows(THTMLPage& html)
{
    const std::string header = T(TSynText::MenuItemPage) + " \"" + GetCaption() + "\"";
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td valign=top><table width=\"100%\"><col width=\"150px\" align=\"right\">");
    html.WriteStyledText(header, true, false);
    const std::int8_t kind = std::clamp<std::int8_t>(m_kind, 0, 2);
    html.FieldRowBegin(T(TSynText::MenuItemKind));
    TNod* kindNode = ChildById(TMenuItemProp::Kind);
    // The list is named by the path of the Kind node, which ties the posted choice to that node;
    // if the child is missing the name stays empty.
    html.SelectBegin(1, 0, false, kindNode != nullptr ? kindNode->GetRootPath() : std::string());
    for (std::int8_t k = 0; k <= 2; ++k) html.WriteOption(std::to_string(k), T(KindText(k)), k == kind);
    html.SelectEnd();
    html.Text(" " + T(TSynText::Visible) + " ");
    // Bound to the item itself and not to a child, because visibility is the item's own value.
    html.WriteNodCheckBox(true, this);
    if (kind != 0) {
        html.Text(" " + T(TSynText::Enabled) + " ");
        html.WriteNodCheckBox(true, ChildById(TMenuItemProp::Enabled));
    }
    html.FieldRowEnd();
    if (kind != 0) html.WriteChildValueRowIntl(TSynText::Legend, TMenuItemProp::Title, 40);
    if (kind == 1) {
        PickerRow(html, TSynText::MenuIcon, TMenuItemProp::Icon, 40);
        PickerRow(html, TSynText::MenuUrl, TMenuItemProp::Link, 40);
        html.WriteChildValueRowIntl(TSynText::Parameters, TMenuItemProp::Param, 40);
        WriteFrameTargetRow(html, T(TSynText::FrameCaption), ChildById(TMenuItemProp::Frame));
        html.WriteChildEditRowIntl(TSynText::DominantMode, TMenuItemProp::Selected, 1, 30);
    } else if (kind == 2) {
        PickerRow(html, TSynText::UrlActiveIcon, TMenuItemProp::Icon, 40);
        PickerRow(html, TSynText::UrlInactiveIcon, TMenuItemProp::IconFalse, 40);
        html.WriteChildEditRowIntl(TSynText::ObjectAddress, TMenuItemProp::Path, 1, 30);
    }
    // Height and width matter only for a new window: SynMenuClickScript uses them for "_blank" and
    // ignores them for other frames.
    if (m_frame == "_blank") {
        html.WriteChildValueRowIntl(TSynText::WindowHeight, TMenuItemProp::Height, 10);
        html.WriteChildValueRowIntl(TSynText::WindowWidth, TMenuItemProp::Width, 10);
    }
    html.Tag("</table></td></tr>");
    html.FillHeightTableEnd();
}

void TNodWebActMenuItem::WriteHTMLPage(THTMLPage& html)
{
    if (!MayEditMenu(html, *this)) {
        WriteDeniedPage(html);
        return;
    }
    // The posted values are stored before anything is drawn, so that the rows below are chosen by
    // the new kind and frame.
    html.SetEditMode(true);
    (void)html.ProcessPostedForm();
    html.Clear();
    html.SetCompact();
    html.SetRightLabels(true);
    html.AddScriptLine("function WClose(){window.setTimeout('WThisWinDoClose()', 1000);}");
    html.SetCloseAfterPost(1, "");
    html.FormBeginHeader(T(TSynText::MenuItemPage) + " \"" + GetCaption() + "\"", GetIcon(),
        HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate }), 0, this);
    WriteParamRows(html);
}

// Tells whether the item is drawn in the dominant style. The target of the link on the Selected
// child decides when there is one; otherwise the child's own value does, and a missing child
// counts as not selected.
bool TNodWebActMenuItem::Selected()
{
    TNod* holder = ChildById(TMenuItemProp::Selected);
    TNodAlias* link = holder != nullptr ? NodLinkOf(*holder) : nullptr;
    TNod* target = link != nullptr ? link->GetTarget() : nullptr;
    return target != nullptr ? target->GetBool() : (holder != nullptr && holder->GetBool());
}

TNod* TNodWebActMenuItem::Variable()
{
    TNod* alias = ChildById(TMenuItemProp::Path);
    if (alias == nullptr) return nullptr;
    TNod* target = AliasFinalTarget(alias);
    // Getting the alias itself back means that it leads to no other node, and this is answered as
    // nullptr. Callers must test for that.
    return target != alias ? target : nullptr;
}

// ---- the menu ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActMenu::kProps[] = {
    NodProp(14, "StyleActif", TNodAlias::StaticClass, kActorFlags),
    NodProp(15, "Horizontal", TNodPropVirtualBoolean::StaticClass, kActorFlags).Member<&TNodWebActMenu::m_horizontal>(),
    NodProp(16, "Floatable", TNodPropVirtualBoolean::StaticClass, kActorFlags).Member<&TNodWebActMenu::m_floatable>(),
    NodProp(17, "PopUp", TNodPropVirtualBoolean::StaticClass, kActorFlags).Member<&TNodWebActMenu::m_popUp>(),
    NodProp(18, "Frame", TNodPropVirtualString::StaticClass, kActorFlags)
        .Get<&TNodWebActMenu::m_frame>()
        .Set<&TNodWebActMenu::WriteFrame>(),
    NodProp(kItemsId, "Item", TNodWebActMenuFolderItem::StaticClass, kActorFlags),
};
// The menu's own properties are numbered 14 to 19, following 1 to 13 of TActorProp. The methods
// below fetch the dominant style (14), the bar direction (15) and the default frame (18) by bare
// number, so renumbering the table means changing them too.
DORVAN_NOD_CLASS_DEF(TNodWebActMenu, TNodWebActeur,
    ClassInfo(static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActMenu::kClassCode, kDefaultIcon, TSynText::Menu))

bool TNodWebActMenu::WriteFrame(std::int32_t id, const QodValue& value)
{
    return StoreFrameTarget(*this, id, value, m_frame);
}

void TNodWebActMenu::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    // A new menu starts at 100 by 100 instead of the 30 by 30 of other actors. The base class
    // handles the command first, so these values are the ones that remain.
    if (kind != TNodCommand::Create) return;
    (void)SetPropShort(TActorProp::Width, 100);
    (void)SetPropShort(TActorProp::Height, 100);
}

TNodWebActMenuFolderItem* TNodWebActMenu::Items()
{
    TNod* child = ChildById(kItemsId);
    return child != nullptr ? child->As<TNodWebActMenuFolderItem>() : nullptr;
}

// The position in this list is the only thing an item's element id says about it. Hidden items
// take no position: with A, C shown and B between them hidden, C is at position 1 and has kind 5.
// Tree order also puts a sub-item after its parent, as the depth marks of the script array need.
std::vector<TNodWebActMenuItem*> TNodWebActMenu::ShownItems()
{
    std::vector<TNodWebActMenuItem*> shown;
    for (TNod* node = NextInTreeOfClass(this, TNodWebActMenuItem::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(this, TNodWebActMenuItem::StaticClass()))
        if (node->GetBool()) shown.push_back(static_cast<TNodWebActMenuItem*>(node));
    return shown;
}

void TNodWebActMenu::WriteParamRows(THTMLPage& html)
{
    WriteStylePickerRow(html, T(TSynText::DominantStyle), ChildById(14));
    html.WriteChildFieldRowIntl(TSynText::HorizontalBar, 15);
    WriteFrameTargetRow(html, T(TSynText::DefaultFrame), ChildById(18));
    // The number in the link text counts hidden items too, since the window it opens lists them
    // all.
    if (TNodWebActMenuFolderItem* items = Items()) {
        html.FieldRowBegin("");
        html.WriteNodWindowLink(items, 0, TResizable::Yes, TScrollbars::Yes, 550, 800, 0, 0,
            T(TSynText::ItemsStructure) + " (" + std::to_string(items->AllItems().size()) + ")", "WFrame_" + GetName(),
            "");
        html.FieldRowEnd();
    }
}

// Writes one element of the script's menuItems array, with its trailing comma: bars for the depth,
// then the title, the link, two icon fields, an empty field and the target. Without active the
// link stays empty, so the menu can be seen in the editor but does nothing there.
std::string TNodWebActMenu::ItemRecord(THTMLPage& html, TNodWebActMenuItem& item, std::size_t position, bool active)
{
    int depth = -1;
    for (TNod* node = &item; node != nullptr && node != this; node = node->Parent()) ++depth;
    depth = std::clamp(depth, 0, 10);
    std::string out = "[\"" + std::string(static_cast<std::size_t>(depth), '|');
    const std::string number = Number4(Number());
    switch (item.Kind()) {
    // A separator consists of the depth bars and a dash and has no further fields.
    case 0:
        return out + "-\"],";
    case 1: {
        out += JSStrEscape(item.Title()) + "\",\"";
        // The item posts the page's form to the click sub-page, which answers its statement.
        if (active)
            out += JSStrEscape("javascript:WMenuItem" + number + "('"
                + ElementId(static_cast<std::int32_t>(position) + kFirstItemKind) + "')");
        // The same icon fills both icon fields, so a link item does not change its picture; it is
        // escaped here once, before it is used twice.
        const std::string icon = JSStrEscape(IconUrl(item.Icon()));
        out += "\",\"" + icon + "\",\"" + icon + "\",\"\",\"_self";
        // The extra last field is the number of an entry in itemStyles; RenderBody writes a single
        // entry there, number 0, the dominant style.
        if (item.Selected()) out += "\",\"0";
        return out + "\"],";
    }
    default: {
        TNod* variable = item.Variable();
        // An item whose path leads to no node is still shown by its title, but gets no link and so
        // cannot be clicked to any effect.
        if (variable == nullptr) return out + JSStrEscape(item.Title()) + "\"],";
        const bool on = variable->GetBool();
        // The item's own control of the page's form carries the new value: the page hands it to this actor,
        // which writes only the node this item names.
        out += JSStrEscape(item.Title()) + "\",\"";
        // The link carries the opposite of the present state: a node that is on gets "False", one
        // that is off gets "True". SetParam accepts exactly these two words.
        if (active)
            out += JSStrEscape("javascript:WChangeVar" + number + "('"
                + ElementId(static_cast<std::int32_t>(position) + kFirstItemKind) + "','" + (on ? "False" : "True")
                + "')");
        out += "\",\"";
        // A node that is on shows the active icon, or a library picture when none is set. One that
        // is off shows the inactive icon, and with none set it takes the other branch and has no
        // picture.
        if (on || !item.IconFalse().empty()) {
            const std::string icon = on
                ? (item.Icon().empty() ? WebLibUrl(kVariableImage, TWebLibKind::Gif) : IconUrl(item.Icon()))
                : IconUrl(item.IconFalse());
            out += JSStrEscape(icon) + "\",\"" + JSStrEscape(icon) + "\",\"\",\"_self\"],";
        } else {
            // The empty icon fields are still written, so that the target stays in the same field
            // as in the branch above.
            out += "\",\"\",\"\",\"_self\"],";
        }
        (void)html;
        return out;
    }
    }
}

// Writes the helper functions, the hidden inputs and one script block that sets the menu up. The
// block sets global variables and ends by starting the menu script, which makes the order of its
// parts matter. Colours and font come from the style handed in, the items from ShownItems.
void TNodWebActMenu::RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style)
{
    if (mode == TRenderMode::Layout) return;
    const std::string number = Number4(Number());
    const std::string input = "CTMN" + number;
    TNod* page = SynopticPage();
    const std::string clickUrl = page != nullptr ? WebNodUrl(page, TSynSubPage::Click) + "?ITEM=" : std::string();
    // WChangeVar puts the new value into the menu's hidden input, gives that input the item's
    // element id as its name and submits the form. The server thereby receives the value under the
    // item's id and passes it to SetParam.
    html.AddScriptLine(
        "\rfunction WChangeVar" + number + "(TheId,TheVal){\rdocument.getElementById('" + input + "').value=TheVal;");
    html.AddScriptLine("\rdocument.getElementById('" + input + "').name=TheId;\rdocument.WFORM.submit();}");
    // WMenuItem sends the form to the page's click sub-page with the item's id as ITEM; the
    // statement made by GetEventScript is the answer for that item.
    html.AddScriptLine("\rfunction WMenuItem" + number + "(TheId){document.WFORM.action='" + JSStrEscape(clickUrl)
        + "'+TheId;document.WFORM.submit();}");
    // This input receives the selection digits from the refresh document, see WriteValueScript,
    // and VarDynRef below tells the menu script its id. All three places must use the same name.
    const std::string valueId = "VarDyn" + ElementId(TActorElement::Frame);
    // Named and identified: the refresh finds it by its id (a browser finds no element by name there).
    html.Tag("<input type=\"hidden\" name=\"").Text(valueId).Tag("\" id=\"").Text(valueId).Tag("\" value=\"\">");
    std::string s = "<script type=\"text/javascript\" language=\"JavaScript1.2\">\r";
    s += "var isHorizontal=" + std::string(m_horizontal ? "1" : "0") + ";\rvar pressedItem=-2;\r";
    s += "var blankImage=" + Q(WebLibUrl(kClearImage, TWebLibKind::Gif)) + ";\r";
    s += "var fontStyle=" + Q(FontText(style)) + ";\r";
    // The second colour is the complement of the first, so the text stays distinct from its normal
    // state without a style setting for it.
    s += "var fontColor=[" + Q(Colour(style.textColour)) + "," + Q(InverseColour(style.textColour)) + "];\r";
    s += "var fontDecoration=[\"none\",\"none\"];\r";
    s += "var itemBackColor=[" + Q(Colour(style.background)) + "," + Q(Colour(style.background2)) + "];\r";
    s += "var itemBorderWidth=0;\r";
    // 2 is centred and 3 is right; any other value falls back to left.
    s += std::string("var itemAlign=")
        + (style.textAlign == 2        ? "\"center\""
                : style.textAlign == 3 ? "\"right\""
                                       : "\"left\"")
        + ";\r";
    s += "var itemBorderColor=[\"#000000\",\"#000000\"];\rvar itemBorderStyle=[\"solid\",\"solid\"];\r";
    s += "var itemBackImage=[\"\",\"\"];\rvar menuBackImage=\"\";\r";
    s += "var menuBackColor=" + Q(Colour(style.background)) + ";\rvar menuBorderColor=\"#000000\";\r";
    s += "var menuBorderStyle=\"solid\";\rvar menuBorderWidth=0;\r";
    // The script value runs opposite to the style's: a transparency of 30 is written as 70. The
    // clamp keeps it within 0..100 whatever the style holds.
    s += "var transparency=" + std::to_string(std::clamp(100 - static_cast<int>(style.transparency), 0, 100))
        + ";\rvar transition=24;var transDuration=200;";
    s += "var shadowColor=" + Q(Colour(style.shadowColour)) + ";\r";
    // A negative shadow colour means no shadow, so its length is 0.
    s += "var shadowLen=" + std::string(style.shadowColour < 0 ? "0" : "4") + ";\r";
    // A width below 1 is written as an empty string instead of a number.
    s += "var menuWidth=" + Q(Width() >= 1 ? std::to_string(Width()) : std::string()) + ";\r";
    s += "var itemCursor=\"hand\";\rvar itemTarget=" + Q(m_frame) + ";\rvar statusString=\"text\";\r";
    s += "var subMenuAlign = \"left\";\rvar iconTopWidth  = 16;\rvar iconTopHeight = 16;\rvar iconWidth=16;\r"
         "var iconHeight=16;\r";
    const std::string arrow = Q(WebLibUrl(kArrowImage, TWebLibKind::Gif));
    s += "var arrowImageMain=[" + arrow + "," + arrow + "];\rvar arrowImageSub=[" + arrow + "," + arrow + "];\r";
    s += "var arrowWidth=7;\rvar arrowHeight=7;\rvar itemSpacing=1;\rvar itemPadding=3;\r";
    const std::string line = Q(WebLibUrl(kLineImage, TWebLibKind::Gif));
    s += "var separatorImage=" + line + ";\rvar separatorWidth=\"100%\";\rvar separatorHeight=\"5\";\r";
    s += "var separatorAlignment=\"center\";\rvar separatorVImage=" + line
        + ";\rvar separatorVWidth=\"5\";\rvar separatorVHeight=\"16\";\r";
    s += "var moveCursor = \"move\";\rvar movable = 0;\rvar absolutePos = 0;\rvar posX = 20;\rvar posY = 100;\r";
    s += "var floatable=1;\rvar floatable=" + std::string(m_floatable ? "1" : "0") + ";\rvar floatIterations=5;\r";
    s += "var pathPrefix=\"\";\rvar popupMode=" + std::string(m_popUp ? "1" : "0") + ";\r";
    s += "var VarDynRef=" + Q(valueId) + ";\r";
    s += "var itemStyles = [\r";
    // Style entry 0 is what selected items refer to. It comes from the StyleActif alias if that
    // leads to a style; otherwise the menu's own font is used 4 points larger, so 10pt becomes
    // 14pt.
    if (TNodWebStyle* dominant = WebStyleOfAlias(ChildById(14))) {
        const WebStyleRec& d = dominant->Style();
        s += "[\"fontStyle=" + JSStrEscape(FontText(d)) + "\"";
        if (d.textColour > 0) s += ",\"fontColor=" + Colour(d.textColour) + "," + InverseColour(d.textColour) + "\"";
        if (d.background > 0) {
            s += ",\"itemBackColor=" + Colour(d.background);
            // The second background can only follow the first, because the list is read by
            // position.
            if (d.background2 > 0) s += "," + Colour(d.background2);
            s += "\"";
        }
        s += "]";
    } else {
        s += "[\"fontStyle=" + JSStrEscape(FontText(style, 4)) + "\"]";
    }
    s += "];\rvar menuItems=[";
    const std::vector<TNodWebActMenuItem*> items = ShownItems();
    // The index passed on becomes part of the item's element id, so records must be written for
    // the whole list and in its order. Links are active in Live mode only.
    for (std::size_t n = 0; n < items.size(); ++n) s += ItemRecord(html, *items[n], n, mode == TRenderMode::Live);
    // The menu is started inside its own block, after all its settings. A second menu on the page
    // assigns the same global names again, so starting later would build the first menu from the
    // second one's values.
    s += "\r];\rkzr_init();\r</script>\r";
    // Composed from literals, numbers and texts escaped for their script strings (no "</" among them).
    TBuffer listing(s.size() + 1, 256);
    listing.AddStr(s);
    html.ComposedListing(listing);
    // The input has an id but no name at first. Browsers do not submit unnamed controls, so it
    // takes part in a post only after WChangeVar has named it.
    html.Tag("<input type=\"hidden\" id=").Text(input).Tag(">");
    // With no visible item the menu would show nothing, so a table with the caption is drawn in
    // its place.
    if (items.empty()) SynRenderTooltipTable(html, GetCaption());
}

// Runs in the refresh document and writes into the drawn page through parent.document. The text
// has one digit per visible item, in drawing order: "010" says that the second of three is
// selected. The test on MyD skips a page that does not hold this menu's input.
void TNodWebActMenu::WriteValueScript(THTMLPage& html, const WebStyleRec& /*style*/)
{
    std::string selection;
    for (TNodWebActMenuItem* item : ShownItems()) {
        if (selection.size() >= kSelectionMax) break;
        selection += item->Selected() ? '1' : '0';
    }
    html.AddOnLoadScriptLine("MyD=parent.document.getElementById(\"VarDyn" + ElementId(TActorElement::Frame) + "\");");
    html.AddOnLoadScript("if(MyD) MyD.value=");
    html.AddOnLoadScriptLine("\"" + selection + "\";");
}

void TNodWebActMenu::SetParam(THTMLPage& html, std::int16_t kind, std::string_view text)
{
    // A variable item's control: only the node that item names, by the page's post, at the node's right.
    if (!Enabled() || kind < kFirstItemKind) return;
    const std::vector<TNodWebActMenuItem*> items = ShownItems();
    // Kinds below 4 were turned away above, so the subtraction cannot go negative and wrap to a
    // huge position. Kind 6, for example, is position 2.
    const std::size_t position = static_cast<std::size_t>(kind - kFirstItemKind);
    if (position >= items.size()) return;
    TNodWebActMenuItem& item = *items[position];
    // Separators and link items have no node to write, and a disabled item refuses the value even
    // if it is posted.
    if (item.Kind() != 2 || !item.ItemEnabled()) return;
    TNod* variable = item.Variable();
    // The right is tested on the node behind the item, not on the menu: someone who may view the
    // page can still lack the right to this node.
    if (variable == nullptr || !SynMayChangeNode(html, *variable)) return;
    // Any text other than the two words ItemRecord writes is ignored and leaves the node as it is.
    if (text == "True" || text == "False") (void)variable->SetBool(text == "True");
}

// Builds the one statement that opens a link in the wanted frame. An empty address, an unusable
// frame name or an overlong result gives an empty string, on which nothing happens.
std::string SynMenuClickScript(std::string_view url, std::string_view frame, std::string_view windowName,
    std::string_view height, std::string_view width)
{
    if (url.empty()) return {};
    // Escaping comes last, because the result is placed between single quotes in the branches
    // below and the two address steps before it work on plain text.
    const std::string u = JSStrEscape(SynSafeLinkUrl(WebLinkUrl(url)));
    std::string out;
    if (frame == "_blank") {
        // Keeps digits only, so "800px" becomes "800". The size is a free text property, and
        // anything else in it could add further options to the window or end the string.
        const auto number = [](std::string_view text) {
            std::string digits;
            for (char c : text)
                if (c >= '0' && c <= '9') digits += c;
            return digits;
        };
        // Reduces the window name to letters, digits and underscores, so "ITEM-1" becomes "ITEM1"
        // and needs no escaping.
        std::string name;
        for (char c : windowName)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') name += c;
        out = "window.open('" + u + "','" + name + "','height=" + number(height) + ",width=" + number(width)
            + ",toolbar=true,resizable=yes');";
    } else if (frame == "_top") {
        out = "top.location.href='" + u + "';";
    } else if (frame == "_parent") {
        out = "parent.location.href='" + u + "';";
    } else if (frame.empty() || frame == "_self") {
        out = "document.location.href='" + u + "';";
    } else if (SynIsFrameTarget(frame) && frame.find('.') == std::string_view::npos) {
        // The name is written bare, as part of a script expression, hence the test on its form and
        // the ban on dots. The statement looks for a frame of that name in the document and
        // otherwise leaves the search to WFrameSearch.
        const std::string f(frame);
        out = "var MyLink='" + u + "';if (document." + f + ") {" + f + ".document.location.href=MyLink;}else {"
            + "WFrameSearch('" + f + "').src=MyLink;}";
    } else {
        // A name that fails the frame test gives no statement at all, instead of falling back to
        // another window.
        return {};
    }
    // A statement longer than the 255 characters it is kept in would end inside its string: cut, it would be
    // a script error or another statement. Such a link goes nowhere.
    if (out.size() > 255) return {};
    return out;
}

void TNodWebActMenu::GetEventScript(THTMLPage& /*html*/, std::int32_t kind, std::string& script)
{
    // Cleared first, so that each early return below means that the click has no effect.
    script.clear();
    if (!Enabled() || kind < kFirstItemKind) return;
    const std::vector<TNodWebActMenuItem*> items = ShownItems();
    const std::size_t position = static_cast<std::size_t>(kind - kFirstItemKind);
    if (position >= items.size() || !items[position]->ItemEnabled()) return;
    TNodWebActMenuItem& item = *items[position];
    // The kind is not tested here; an item without a link address simply ends with an empty
    // script.
    std::string url = item.Link();
    if (url.empty()) return;
    if (!item.Param().empty()) {
        // UrlParam's last character is dropped, as no further parameter follows this one in the
        // address.
        std::string param = UrlParam("ArgScript", item.Param());
        param.pop_back();
        url += "?" + param;
    }
    // The item's own frame comes first, and the menu's default applies when it is empty. The
    // item's name serves as the window name, so repeated clicks on a "_blank" item reuse one
    // window.
    script = SynMenuClickScript(url, item.Frame().empty() ? std::string_view(m_frame) : std::string_view(item.Frame()),
        item.GetName(), item.WinHeight(), item.WinWidth());
}

void RegisterMenuActorClasses(TNodClassRegistry& registry)
{
    // Registers the three node classes defined here; a class added to this code has to join the
    // list.
    for (const TNodClass* cls : { &TNodWebActMenuFolderItem::StaticClass(), &TNodWebActMenuItem::StaticClass(),
             &TNodWebActMenu::StaticClass() })
        registry.Register(*cls);
}
