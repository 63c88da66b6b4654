/*
 * Builds the two rows of the top menu frame and the choice panel of the browser shell from a tree
 * of menu nodes: top menus below one folder, entries below the menus. GUIMenuAddEntry fills that
 * tree and needs the folder to be registered in the context first. The folder's page draws the
 * rows, and a click on an entry loads the entry's page into the choice panel and the target's page
 * into the main frame. The entry's page lets its target write the panel's content, then wraps the
 * panel's table around it. Allowed decides both which cells are drawn and whether an entry's page
 * is served.
 */
#include "html/GUI_Menu.h"

#include "html/GUI.h"
#include "html/GUI_Skin.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint8_t kMenuFlags = 0xB7;
// The folder's page mode for the ping page. Menu and entry ids start at 256, so 1 cannot be taken
// for one of them.
constexpr std::int32_t kPagePing = 1;
// The page kind the choice panel's form is begun with.
constexpr std::uint8_t kChoicePageKind = 17;
// The first of the user level names (anonymous); each next level 256 further.
constexpr std::int32_t kLevelNameText = 60257;
// In seconds. The ping page's META refresh holds its own literal 50, so the two must change
// together.
constexpr std::int32_t kPingInterval = 50;

// Menu number n takes the caption at n - 1; menus 3 and 4 share one text.
constexpr std::array<std::int32_t, kGUIMenuCount> kTopCaptions
    = { TGUIText::MenuView, TGUIText::MenuParam, TGUIText::MenuConfig, TGUIText::MenuConfig, TGUIText::MenuSystem };

// Returns a reference, so the folder registers and clears itself by assigning through this
// function.
TNodGUIMenuFolder*& MenuFolderRef() { return HTMLContext().menuFolder; }

// A skin colour as it may stand in a style or a script literal: "#", digits and letters only (a colour
// text is writable by installers; nothing of it may leave the value).
std::string SkinColour(std::int32_t id)
{
    std::string colour = GUISkinValueOf(id);
    // Callers write the result unescaped, so this filter is what keeps it inside its quotes:
    // "#FF0000';x" comes out as "#FF0000x".
    std::erase_if(colour, [](char c) {
        return !(c == '#' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    });
    return colour;
}

// A URL inside a single-quoted script literal inside a double-quoted attribute.
std::string ScriptUrl(std::string_view url) { return HTMLAttrScriptEscape(JSStrEscape(url)); }

// The text must already fit the place it goes to: a filtered colour, an escaped URL or finished
// markup.
void Raw(THTMLBuffer& html, std::string_view markup) { THTMLWriter::Raw(html, markup); }

// The skin value of a picture, as an attribute value.
void SkinAttr(THTMLBuffer& html, std::int32_t id) { html.Text(GUISkinValueOf(id)); }

// Gives nullptr for a top menu, whose parent is the folder. That is what ends the upward check in
// Allowed.
TNodGUIMenu* ParentMenu(const TNod& node)
{
    TNod* parent = node.Parent();
    return parent != nullptr ? parent->As<TNodGUIMenu>() : nullptr;
}

} // namespace

// ---- Top menus and entries --------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodGUIMenuAbstract, TNodPropBoolean, ClassInfoDefault(1, 0))

void TNodGUIMenuAbstract::Setup(std::uint16_t entryId, std::uint8_t level, std::int32_t caption, TNod* target,
    std::int32_t pageMode, bool expertOnly, TNod* condition, std::uint8_t section)
{
    m_entryId = entryId;
    if (level != m_level) ShownChanged();
    m_level = level;
    m_caption = caption;
    m_target = target;
    m_pageMode = pageMode;
    m_expertOnly = expertOnly;
    m_condition = condition;
    // WriteHTMLPage of the folder draws sections 0 to 2; an entry with a higher number would be in
    // none of them.
    m_section = std::min<std::uint8_t>(section, 2);
    // The watch lets NodNotify clear these plain pointers when a node goes. A node that is both
    // target and condition is subscribed to once.
    if (target != nullptr) (void)target->Subscribe(m_watch);
    if (condition != nullptr && condition != target) (void)condition->Subscribe(m_watch);
}

// The two tests are separate because one node can be both target and condition. An entry that
// loses its target stays in the menu, and its main page becomes the welcome page. Losing the
// condition has to switch the entry off, since Shown takes a null condition as no condition.
void TNodGUIMenuAbstract::TWatch::NodNotify(TNod& node, TNodReason reason)
{
    if (reason != TNodReason::Unsubscribed) return;
    if (&node == m_owner.m_target) m_owner.m_target = nullptr;
    if (&node == m_owner.m_condition) {
        // Its condition is gone: the entry is hidden rather than shown to everyone.
        m_owner.m_condition = nullptr;
        (void)m_owner.SetBool(false);
    }
}

void TNodGUIMenuAbstract::StateChanged(TNodCommand kind)
{
    TNodPropBoolean::StateChanged(kind);
    // On Destroy the node takes itself out of its parent's table, so that no menu or folder keeps
    // a pointer to a deleted node. Its ID is the slot number, as GUIMenuAddEntry passes the same
    // number to AddProp and to the table. The comparison with this leaves the slot alone when
    // another node holds it.
    if (kind != TNodCommand::Destroy) return;
    TNod* parent = Parent();
    if (parent == nullptr) return;
    if (auto* menu = parent->As<TNodGUIMenu>()) {
        if (menu->Entry(ID()) == this) menu->SetEntry(ID(), nullptr);
    } else if (auto* folder = parent->As<TNodGUIMenuFolder>()) {
        if (folder->Menu(ID()) == this) folder->SetMenu(ID(), nullptr);
    }
}

// The node's own value and the condition's value must both be true; without a condition the own
// value decides.
bool TNodGUIMenuAbstract::Shown() { return GetBool() && (m_condition == nullptr || m_condition->GetBool()); }

// An entry also needs its top menu to be allowed. With an entry of level 1 in a menu of level 2, a
// user of level 1 is refused although the entry alone would let him in.
bool TNodGUIMenuAbstract::Allowed(std::uint8_t userLevel, bool expert)
{
    if (userLevel < m_level || (m_expertOnly && !expert) || !Shown()) return false;
    TNodGUIMenu* menu = ParentMenu(*this);
    return menu == nullptr || menu->Allowed(userLevel, expert);
}

DORVAN_NOD_CLASS_DEF(TNodGUIMenu, TNodGUIMenuAbstract, ClassInfoDefault(1, 82))

DORVAN_NOD_CLASS_DEF(TNodGUISubMenu, TNodGUIMenuAbstract, ClassInfoDefault(1, 0))

// ---- Registration -----------------------------------------------------------------------------------

TNodGUIMenuFolder* GUIMenuFolder() { return MenuFolderRef(); }

// Only the high byte of entryId counts: it chooses the top menu, and the entry takes the first
// free place there. With 768 and place 1 taken, the result is 3 * 256 + 2 = 770. The result is 0
// when no entry was made: no folder, a menu number out of range, no target, a failed AddProp or a
// full menu. Callers must keep the returned id, not the one they passed.
std::uint16_t GUIMenuAddEntry(std::uint16_t entryId, std::uint8_t userLevel, std::uint8_t section, TNod* condition,
    bool expertOnly, std::int32_t pageMode, TNod* target, std::int32_t caption)
{
    const int number = entryId >> 8;
    TNodGUIMenuFolder* folder = GUIMenuFolder();
    if (folder == nullptr || number < 1 || number > kGUIMenuCount) return 0;
    TNodGUIMenu* menu = folder->Menu(number);
    // The top menu is made on first use and starts with the level of the entry that caused it.
    if (menu == nullptr) {
        TNod* node = folder->AddProp(number, TNodGUIMenu::StaticClass(), kMenuFlags, 0);
        menu = node != nullptr ? node->As<TNodGUIMenu>() : nullptr;
        if (menu == nullptr) return 0;
        menu->SetTemporary();
        menu->Setup(static_cast<std::uint16_t>(number * 256), userLevel,
            kTopCaptions[static_cast<std::size_t>(number - 1)], nullptr, 0, false, nullptr, 0);
        (void)menu->SetBool(true);
        folder->SetMenu(number, menu);
    } else if (userLevel < menu->Level()) {
        // The menu takes the lowest level of its entries, or Allowed would hide the new entry from
        // users who may see it. A menu made at level 3 drops to 1 when an entry of level 1 is
        // added; removing that entry does not raise it again.
        menu->SetLevel(userLevel);
    }
    // A call without a target still has an effect: it makes the top menu or lowers its level.
    if (target == nullptr) return 0;
    for (int index = 1; index <= kGUIMenuEntryCount; ++index) {
        // A place freed by a removed entry is used again, so an old id can later stand for a
        // different entry.
        if (menu->Entry(index) != nullptr) continue;
        TNod* node = menu->AddProp(index, TNodGUISubMenu::StaticClass(), kMenuFlags, 0);
        auto* entry = node != nullptr ? node->As<TNodGUISubMenu>() : nullptr;
        if (entry == nullptr) return 0;
        entry->SetTemporary();
        const auto id = static_cast<std::uint16_t>(number * 256 + index);
        entry->Setup(id, userLevel, caption, target, pageMode, expertOnly, condition, section);
        (void)entry->SetBool(true);
        menu->SetEntry(index, entry);
        return id;
    }
    return 0;
}

TNodGUIMenuAbstract* GUIMenuFindEntry(std::uint16_t entryId)
{
    TNodGUIMenuFolder* folder = GUIMenuFolder();
    if (folder == nullptr) return nullptr;
    TNodGUIMenu* menu = folder->Menu(entryId >> 8);
    if (menu == nullptr) return nullptr;
    const int index = entryId & 0xFF;
    // A low byte that is no entry place means the top menu itself: 768 finds menu 3, 770 finds its
    // entry 2.
    if (index < 1 || index > kGUIMenuEntryCount) return menu;
    return menu->Entry(index);
}

// The id of a top menu, such as 768, removes that menu with its entries. The table slot is cleared
// by the node's own StateChanged on Destroy, not here.
bool GUIMenuRemoveEntry(std::uint16_t entryId)
{
    TNodGUIMenuAbstract* found = GUIMenuFindEntry(entryId);
    if (found == nullptr || found->Parent() == nullptr) return false;
    return found->Parent()->DeleteChild(found);
}

// Both the target and the page mode must match, because one target can have several entries with
// different modes. The first match in tree order wins.
TNodGUISubMenu* GUIMenuFindEntryByTarget(const TNod* target, std::int32_t pageMode)
{
    TNodGUIMenuFolder* folder = GUIMenuFolder();
    if (folder == nullptr || target == nullptr) return nullptr;
    for (TNod* node = TNod::NextInTree(folder, folder, false); node != nullptr;
         node = TNod::NextInTree(node, folder, false)) {
        auto* entry = node->As<TNodGUISubMenu>();
        if (entry != nullptr && entry->Target() == target && entry->TargetPageMode() == pageMode) return entry;
    }
    return nullptr;
}

// The address of the choice panel page for the target's entry of page mode 0, with the node's path
// as the parameter ITEM. It is empty without a shell, a node or such an entry, and the link, load
// and toolbar functions below then write nothing.
std::string GUIMenuNodUrl(TNod* target, TNod* node)
{
    if (GUINode() == nullptr || node == nullptr) return {};
    TNodGUISubMenu* entry = GUIMenuFindEntryByTarget(target, 0);
    if (entry == nullptr) return {};
    return WebNodUrl(entry, 0) + "?" + UrlParam("ITEM", node->GetRootPath());
}

void GUIMenuNodLink(
    THTMLPage& html, TNod* target, TNod* node, std::string_view caption, std::int32_t image, std::int32_t altText)
{
    const std::string url = GUIMenuNodUrl(target, node);
    if (url.empty()) return;
    html.WriteLink(url, caption, 0, TLinkUnderline::No, altText, image, "WChoice");
}

void GUIMenuLoadChoice(THTMLPage& html, TNod* target, TNod* node)
{
    const std::string url = GUIMenuNodUrl(target, node);
    if (url.empty()) return;
    html.AddOnLoadScriptLine("WAbsMainFrame().WChoice.location=\"" + JSStrEscape(url) + "\";");
}

void GUIMenuReloadChoice(THTMLPage& html)
{
    // Assigning a frame's location to itself makes the browser load that page again.
    html.AddOnLoadScriptLine("WAbsMainFrame().WChoice.location=WAbsMainFrame().WChoice.location;");
}

void GUIMenuToolbarButton(THTMLPage& html, TNod* target, TNod* node, std::int32_t image, std::int32_t captionText)
{
    const std::string url = GUIMenuNodUrl(target, node);
    if (url.empty()) return;
    html.ToolbarAdd(image, IntlText(captionText), "WAbsMainFrame().WChoice.location='" + JSStrEscape(url) + "'");
}

// The field is named by the folder's own path, and its value is the folder's number: 0 for the
// welcome page, otherwise an entry id. A node inside the folder limits the list to the entries
// below it; with any other node, or none, the whole folder is listed.
void GUIMenuWriteStartSelect(THTMLPage& html, TNod* node)
{
    TNodGUIMenuFolder* folder = GUIMenuFolder();
    if (folder == nullptr) return;
    const std::int32_t start = folder->GetLong();
    html.SelectBegin(6, 0, false, folder->GetRootPath());
    html.WriteOption("0", IntlText(TGUIText::WelcomePage), start == 0);
    TNod* top = node != nullptr && node->IsInside(folder) ? node : folder;
    for (TNod* cursor = TNod::NextInTree(top, top, false); cursor != nullptr;
         cursor = TNod::NextInTree(cursor, top, false)) {
        auto* entry = cursor->As<TNodGUISubMenu>();
        TNodGUIMenu* menu = entry != nullptr ? ParentMenu(*entry) : nullptr;
        if (menu == nullptr) continue;
        // The option reads "menu/entry (level)". Level 2 takes text 60257 + 2 * 256 = 60769;
        // levels above the maximum share the highest name.
        const std::string text = IntlText(menu->Caption()) + "/" + IntlText(entry->Caption()) + " ("
            + IntlText(kLevelNameText + 256 * std::min<int>(entry->Level(), kUserLevelMax)) + ")";
        html.WriteOption(std::to_string(entry->EntryId()), text, entry->EntryId() == start);
    }
    html.SelectEnd();
}

// ---- Menu folder ------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodGUIMenuFolder, TNodVarLong, ClassInfoDefault(4, TNodVarLong::StaticClass().Code()))

TNodGUIMenuFolder::~TNodGUIMenuFolder()
{
    // StateChanged does the same on Destroy; both compare with this, so a second folder going away
    // does not unregister the first.
    if (MenuFolderRef() == this) MenuFolderRef() = nullptr;
}

void TNodGUIMenuFolder::StateChanged(TNodCommand kind)
{
    TNodVarLong::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The first folder created stays the registered one.
        if (MenuFolderRef() == nullptr) MenuFolderRef() = this;
        break;
    case TNodCommand::Start:
        (void)SetLong(kGUIDefaultStartEntry);
        break;
    case TNodCommand::Destroy:
        if (MenuFolderRef() == this) MenuFolderRef() = nullptr;
        break;
    default:
        break;
    }
}

void TNodGUIMenuFolder::WriteTopCell(THTMLPage& html, TNodGUIMenu& menu, bool selected)
{
    // The chosen menu has three cells of 7 + 186 + 7 = 200 pixels, as wide as the single cell of
    // the others, so the row does not shift. It has no click handler, being open already.
    if (selected) {
        html.Tag("<TD width=7 background=\"");
        SkinAttr(html, TSkinProp::MenuSL);
        html.Tag("\"></TD><TD width=186 style=\"color:'");
        Raw(html, SkinColour(TSkinProp::MenuSColor));
        html.Tag("';\" background=\"");
        SkinAttr(html, TSkinProp::MenuSM);
        html.Tag("\"><b>").Text(IntlText(menu.Caption())).Tag("</b></td><TD width=7 background=\"");
        SkinAttr(html, TSkinProp::MenuSR);
        html.Tag("\"></TD>");
        return;
    }
    const std::string normal = SkinColour(TSkinProp::MenuTColor);
    const std::string over = SkinColour(TSkinProp::MenuTColorOver);
    html.Tag("<TD style=\"color:'");
    Raw(html, normal);
    html.Tag("';\" width=200 background=\"");
    SkinAttr(html, TSkinProp::MenuBack);
    // The handlers colour the cell's first child, so the <b> must follow the cell's tag directly;
    // a space between them would make the first child a text node without a style.
    html.Tag("\" onmouseover=\"{var MyM=this;if(MyM.tagName=='B') MyM=MyM.parentNode;MyM.firstChild.style.color='");
    Raw(html, over);
    html.Tag("';}\" onmouseout=\"{var MyM=this;if(MyM.tagName=='B') MyM=MyM.parentNode;MyM.firstChild.style.color='");
    Raw(html, normal);
    html.Tag("';}\" onclick=\"document.URL='");
    // The click asks for this folder's page with the menu's id as page mode: menu 3 sends 768, and
    // 768 >> 8 gives 3 back when the page is drawn.
    Raw(html, ScriptUrl(WebNodUrl(this, menu.EntryId())));
    html.Tag("';\"><b>").Text(IntlText(menu.Caption())).Tag("</b></td>");
}

// Called once for each section, so entries stand grouped by section and in slot order within it.
// The cell's id is what the scripts compare with the chosen entry; its URL attribute is the panel
// page and MAIN the main frame's page, both read by OnSubMenuClick.
void TNodGUIMenuFolder::WriteEntryCells(THTMLPage& html, TNodGUIMenu& menu, std::uint8_t section)
{
    const std::string colour = SkinColour(TSkinProp::SubMenuColor);
    for (int index = 1; index <= kGUIMenuEntryCount; ++index) {
        TNodGUISubMenu* entry = menu.Entry(index);
        if (entry == nullptr || entry->Section() != section || !entry->Allowed(html.UserLevel(), html.Expert()))
            continue;
        html.Tag("<TD id=").Int(entry->EntryId()).Tag(" background=\"");
        SkinAttr(html, TSkinProp::SubMenuBack);
        html.Tag("\" width=200 URL=\"").Text(WebNodUrl(entry, 0));
        html.Tag("\" MAIN=\"").Text(entry->MainPageUrl(html)).Tag("\" style=\"color:'");
        Raw(html, colour);
        html.Tag("';\" onmouseover=\"OnSubMenuOver();\" onmouseout=\"OnSubMenuOut();\" onclick=\"OnSubMenuClick();\">");
        html.Tag("<b>").Text(IntlText(entry->Caption())).Tag("</b></td>");
    }
}

void TNodGUIMenuFolder::WriteHTMLPage(THTMLPage& html)
{
    html.Clear();
    std::int32_t mode = html.PageMode();
    if (mode == kPagePing) {
        // A page that reloads itself every 50 seconds and tells the top frame that it came.
        html.Tag("<HTML><HEAD><META HTTP-EQUIV=\"Refresh\" CONTENT=\"50; URL=")
            .Text(WebNodUrl(this, kPagePing))
            .Tag("\"><BODY OnLoad=\"parent.gPong=true;\"></BODY></HTML>");
        return;
    }
    const std::int32_t start = GetLong();
    // Only a request without a mode opens the start entry. With start 770, menu 3 is drawn as
    // chosen and cell 770 is clicked by script once the page has loaded. The script looks for the
    // cell first, since this user may not have been given it. A click on a top menu carries its
    // own mode and so only changes the rows.
    if (mode == 0 && start != 0) {
        mode = start;
        html.SetPageMode(mode);
        html.AddOnLoadScriptLine("if(document.getElementById(\"" + std::to_string(start)
            + "\")) OnSubMenuClick(document.getElementById(\"" + std::to_string(start) + "\"));");
    }
    // The ping page sets gPong at each load. PingTimer clears it, and warns the user when no load
    // has set it since the last tick.
    html.AddScriptLine("var gPong=false;\rfunction PingTimer() { if(gPong) {gPong=false;}else{alert(\""
        + JSStrEscape(IntlText(TGUIText::PingLost)) + "\");} }");
    TNod* ping = Root() != nullptr ? Root()->FindPath(":System.Pref.Ping") : nullptr;
    if (html.SessionNumber() != 0 && ping != nullptr && ping->GetBool()) {
        // The following lines form one script block: the brace opened here is closed by the
        // setInterval line, so they must stay together and in order.
        html.AddOnLoadScriptLine("var MyIF=document.getElementById(\"EdPingServ\"); if(!MyIF) {");
        html.AddOnLoadScriptLine("MyIF=document.createElement(\"IFRAME\");\r");
        html.AddOnLoadScriptLine("if(MyIF) { MyIF.style.display=\"none\";MyIF.name=\"EdPingServ\";MyIF.src=\""
            + JSStrEscape(WebNodUrl(this, kPagePing)) + "\";");
        html.AddOnLoadScriptLine("document.getElementsByTagName(\"BODY\")[0].appendChild(MyIF); }");
        // 50 * 1000 + 10000 is 60000 ms, ten seconds more than the ping page's reload time, so a
        // ping that is a little late raises no warning.
        html.AddOnLoadScriptLine("setInterval(\"PingTimer()\"," + std::to_string(kPingInterval) + "*1000+10000); }");
    }
    // Must come after the start entry's click above. That click stores the entry's id without
    // colouring its cell, and OnInitSubMenu then colours the cell with the stored id.
    html.AddOnLoadScriptLine("OnInitSubMenu();");
    // The script expression for the chosen entry's id. It is kept in the frameset, so it outlasts
    // a reload of this frame when the user changes to another top menu and back.
    const std::string ref = GUIFrameDataRef(3, 0);
    const std::string chosen = SkinColour(TSkinProp::SubMenusColor);
    const std::string normal = SkinColour(TSkinProp::SubMenuColor);
    html.AddScriptLine("function OnInitSubMenu()\r{var MySM=document.getElementById(" + ref
        + ");if(MySM) MySM.style.color='" + chosen + "'; }");
    // The event may come from the <b> or from its cell, so the script first goes up to the cell.
    // The chosen entry is left out here and in OnSubMenuOut, or leaving it with the mouse would
    // take its mark away.
    html.AddScriptLine("function OnSubMenuOver()\r{var MySM=event.srcElement;if(MySM.tagName==\"B\") "
                       "MySM=MySM.parentNode;if(MySM.id=="
        + ref + ")return false;else MySM.firstChild.style.color='" + chosen + "'; }");
    html.AddScriptLine("function OnSubMenuOut()\r{var MySM=event.srcElement;if(MySM.tagName==\"B\") "
                       "MySM=MySM.parentNode;if(MySM.id=="
        + ref + ")return false;else MySM.firstChild.style.color='" + normal + "'; }");
    // The frames are sent to the entry's pages through their windows' locations (here and in the frameset's
    // WMenuOpen), which a frame has from its page's first byte. A document's URL is writable only once the page
    // ran the script library: a click made while the last panel still waits for its scripts (a slow link)
    // would be lost while the menu shows it chosen.
    html.AddScriptLine("function OnSubMenuClick(TheSubMenu)\r{var MySM=TheSubMenu;if(!MySM) MySM=event.srcElement;"
                       "if(MySM.tagName==\"B\") MySM=MySM.parentNode;if(MySM.id!="
        + ref + ")\r{var MyTD=MySM.parentNode.firstChild;while((MyTD)&&(MyTD.id!=" + ref
        + "))MyTD=MyTD.nextSibling;if(MyTD) MyTD.firstChild.style.color='" + normal
        + "'; }\rtry{var MyMain=MySM.getAttribute(\"MAIN\");var MyTop=WAbsMainFrame();if(MyMain&&MyTop.WMenuOpen) "
          "MyTop.WMenuOpen(MyMain+\"SCD=\"+_GetFrameWidth(\"WMain\")+\",\"+_GetFrameHeight(\"WMain\"),"
          "MySM.URL+\"?Refr\");else parent.WChoice.location.href=MySM.URL;}"
          "catch(e){top.document.URL=top.document.URL;}"
        + ref + "=MySM.id; }");

    // A frame narrower than 640 pixels (the small-screen layout, a narrow window): the captions and entries wrap
    // onto as many lines as they need, each line filled, instead of running off to the side (the style below);
    // the frame then grows to hold them, and takes its usual height back once the menus fit on their rows.
    html.AddScriptLine("function WTopMenuFit()\r{var MyFS=parent.document.getElementById(\"FrSMM\");if(!MyFS) return;"
                       "var MyH=45;if(window.innerWidth<640){var MyT=document.getElementsByTagName(\"TABLE\");"
                       "for(var i=0;i<MyT.length;i++) MyH=Math.max(MyH,Math.ceil(MyT[i].getBoundingClientRect().bottom"
                       "+window.scrollY));}if(MyFS.rows!=MyH+\",*\") MyFS.rows=MyH+\",*\"; }");
    // Fits the frame at the first display and again at each change of size. The usual height of 45
    // in the script is the sum of the two rows below, 25 + 20, and must follow them.
    html.AddOnLoadScriptLine("WTopMenuFit();window.addEventListener(\"resize\",WTopMenuFit);");
    html.PageBegin(IntlText(TGUIText::Menu), 0);
    // Applies to both tables through the class WMenuBar. The rule for width 7 hides the end pieces
    // that WriteTopCell puts beside the chosen menu, which would stand loose once the cells wrap.
    html.AddHeadText(
        "<style type=\"text/css\">@media (max-width:639px){body{margin:0}table.WMenuBar tbody{display:block}"
        "table.WMenuBar tr{display:flex;flex-wrap:wrap;height:auto}table.WMenuBar td{flex:1 1 auto;"
        "width:auto;padding:3px 8px;white-space:nowrap}table.WMenuBar td[width=\"7\"]{display:none}}"
        "</style>\r");
    html.Tag("<TABLE class=\"WMenuBar\" width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" "
             "style=\"cursor:'hand';\"><TR style=\"font-weight:bold\" height=25 align=center>");
    // Works for menu and entry ids alike: 768 and 770 both give 3. A negative mode becomes 0 and
    // selects no menu.
    const int selectedNumber = std::clamp<std::int32_t>(mode, 0, 65535) >> 8;
    // The second row falls back to menu 1 when the mode names no menu this user may open. Menu 1
    // may itself be refused to him, so the row checks it again.
    TNodGUIMenu* current = Menu(1);
    for (int number = 1; number <= kGUIMenuCount; ++number) {
        TNodGUIMenu* menu = Menu(number);
        if (menu == nullptr || !menu->Allowed(html.UserLevel(), html.Expert())) continue;
        const bool selected = number == selectedNumber;
        if (selected) current = menu;
        WriteTopCell(html, *menu, selected);
    }
    html.Tag("<TD align=right background=\"");
    SkinAttr(html, TSkinProp::MenuBack);
    // The script gets the cell's first child, so the picture must be the first thing written into
    // this cell.
    html.Tag("\" onclick=\"WAbsMainFrame().WChoiceShowHide(0,this.firstChild,'");
    Raw(html, WebLibUrl(TGUIItem::ChoiceOpen, 2));
    html.Tag("','");
    Raw(html, WebLibUrl(TGUIItem::ChoiceFold, 2));
    html.Tag("');\">");
    html.WriteLibImage(TGUIItem::ChoiceFold);
    html.Tag("</TD></tr></TABLE><TABLE class=\"WMenuBar\" width=100% cellSpacing=\"0\" cellPadding=\"0\" "
             "border=\"0\" style=\"cursor:'hand';\"><TR style=\"font-size=12;\" height=20 align=center>");
    if (current != nullptr && current->Allowed(html.UserLevel(), html.Expert()))
        for (std::uint8_t section = 0; section <= 2; ++section) WriteEntryCells(html, *current, section);
    html.Tag("<TD align=right background=\"");
    SkinAttr(html, TSkinProp::SubMenuBack);
    html.Tag("\">&nbsp</TD></tr></TABLE>");
}

// ---- The choice panel -------------------------------------------------------------------------------

std::string TNodGUISubMenu::WriteChoiceContent(THTMLPage& html)
{
    std::string refresh;
    // "Refr" comes from a click in the top menu, which loads the main frame itself. It is taken
    // out of the query before the target writes its menu, and the result "#" tells the caller to
    // leave the main frame alone. An empty result means the entry's usual main page.
    const bool refreshed = html.FindQueryParam("Refr", refresh);
    if (refreshed) html.RemoveQueryParam("Refr");
    TNod* target = Target();
    if (target == nullptr) return refreshed ? "#" : std::string();
    std::string main = target->WriteHTMLMenu(html);
    // The explorer view of a target that has no menu of its own: the panel shows the object tree below
    // the target, whose items open their explorer view in the main frame. A drop or a new folder posted
    // from that tree leaves the main frame where it is.
    if (html.Size() == 0 && TargetPageMode() < 0) {
        (void)HTMLWriteTreeMenu(html, *target, TTreeItemLinks::Explore);
        if (html.IsPostRequest()) main = "#";
    }
    if (refreshed) main = "#";
    return main;
}

// Without a target this is the welcome page; otherwise the page the target names as its main page,
// or else the target itself, in its explorer view for a negative mode. A result that is not empty
// holds a "?", so that the scripts can append "SCD=" with the frame's size: "/a" becomes "/a?" and
// then "/a?SCD=800,600". An address that brings its own query must end in "&", as "Explore&" does.
std::string TNodGUISubMenu::MainPageUrl(const THTMLBuffer& html)
{
    TNod* target = Target();
    const std::int32_t mode = TargetPageMode();
    std::string url;
    if (target == nullptr) {
        if (TNodGUI* gui = GUINode()) url = WebNodUrl(gui, TGUIPage::Welcome);
    } else if (TNod* page = target->MenuMainPage()) {
        url = html.NodPageUrl(page, 0, "");
    } else {
        url = mode < 0 ? html.NodPageUrl(target, 0, "Explore&") : html.NodPageUrl(target, mode, "");
    }
    if (!url.empty() && url.find('?') == std::string::npos) url += "?";
    return url;
}

void TNodGUISubMenu::WriteHTMLPage(THTMLPage& html)
{
    html.Clear();
    if (!Allowed(html.UserLevel(), html.Expert())) {
        // The server's own check: an entry hidden from this user is refused to them too.
        html.PageBegin(IntlText(TGUIText::Menu), 0);
        html.Tag("<p id=\"WMenuRefused\">").Text(IntlText(TGUIText::LevelTooLow)).Tag("</p>");
        return;
    }
    const std::int32_t mode = TargetPageMode();
    // The target must see the entry's page mode while it writes its menu, not the mode of the
    // request.
    html.SetPageMode(mode);
    TNod* target = Target();
    const std::string main = WriteChoiceContent(html);
    // What the target wrote is set aside, and the page starts afresh around it; the scripts the menu asked
    // for (a tree's drawing call, its script files) stay with the page.
    const std::string menu = html.ToString();
    const bool wrote = !menu.empty();
    std::array<std::string, kScriptSectionCount> scripts;
    for (std::size_t i = 0; i < kScriptSectionCount; ++i)
        scripts[i] = html.ScriptSectionText(static_cast<TScriptSection>(i));
    // Read before Clear and put back after it, like the script sections; otherwise the target's
    // menu would stand in the page without its scripts.
    const std::uint16_t libs = html.ScriptLibs();
    html.Clear();
    html.UseScriptLibs(libs);
    for (std::size_t i = 0; i < kScriptSectionCount; ++i)
        if (!scripts[i].empty()) html.AddScriptTo(static_cast<TScriptSection>(i), scripts[i]);
    TNodGUI* gui = GUINode();
    // The panel reports 1 when the target wrote content and 2 when it wrote nothing. An entry
    // whose target is gone sends the panel to the shell's plain choice page instead.
    if (target != nullptr)
        html.AddOnLoadScriptLine(std::string("WAbsMainFrame().WChoiceShowHide(") + (wrote ? "1);" : "2);"));
    else if (gui != nullptr)
        html.AddOnLoadScriptLine("location=\"" + JSStrEscape(WebNodUrl(gui, TGUIPage::Choice)) + "\";");
    html.UseScriptLibs(THTMLLib::Shell);
    html.FormBeginPlain("", this, kChoicePageKind, mode);
    // "#" keeps the main frame where it is, for instance after a post from the object tree, so
    // that the user does not lose the page he is on.
    if (main != "#") {
        std::string url = main.empty() ? MainPageUrl(html) : main;
        if (!url.empty()) {
            if (url.find('?') == std::string::npos) url += "?";
            // Sent as soon as the panel's head is read, not at its load: the main page then comes while the
            // panel's own pictures and tree still arrive.
            html.AddScriptLine("parent.WMain.document.URL=\"" + JSStrEscape(url)
                + "SCD=\"+_GetFrameWidth(\"WMain\")+\",\"+_GetFrameHeight(\"WMain\");");
        }
    }
    GUIWriteChoicePanel(html, menu);
}

// The menu goes in unescaped and must be finished markup; it may be empty, which leaves the user's
// row alone in the panel.
void GUIWriteChoicePanel(THTMLBuffer& html, std::string_view menu)
{
    TNodGUI* gui = GUINode();
    html.Tag("<TABLE width=100% height=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\">");
    html.Tag("<TR height=3><TD colspan=2 background=\"");
    SkinAttr(html, TSkinProp::ChoiceBV);
    html.Tag("\"></TD></TR><TR><TD width=3 background=\"");
    SkinAttr(html, TSkinProp::ChoiceBH);
    html.Tag("\">&nbsp </TD><TD>");
    html.Tag("<TABLE width=100% height=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"  background=\"");
    SkinAttr(html, TSkinProp::BGChoice);
    html.Tag("\" style=\"font-weight:bold;font-size:11;color:'#FFFFFF';\">");
    html.Tag("<TR><TD height=25><TABLE width=100% style=\"font-weight:bold;font-size:11;color:'#FFFFFF';\"><TR><TD "
             "width=1>");
    html.WriteLibImage(TGUIItem::ChoiceUser);
    html.Tag("</TD><TD align=left id=\"WChoiceUser\">");
    // The user's name opens his own page, where he changes his password.
    if (TNod* user = html.UserNod()) {
        html.LinkBegin(html.NodPageUrl(user, 0, ""), "WMain", TLinkUnderline::No, "");
        html.Tag("<span style=\"color:#FFFFFF\">").Text(user->GetCaption()).Tag("</span>");
        html.LinkEnd();
    }
    html.Tag("</TD><TD width=1 align=right>");
    // Logging off leaves the whole shell: the login comes back on the frameset, not inside the panel.
    if (gui != nullptr)
        html.WriteImageLink(html.NodPageUrl(gui, TGUIPage::Frameset, "DoLogOff"), IntlText(TGUIText::LogOff),
            TGUIItem::ChoiceLogOff, "_top");
    // The menu's row asks for a height of 1 and the empty row after it takes up the rest, which
    // holds a short menu at the top of the panel.
    html.Tag("</TD></TR></Table></TD></TR><TR><TD height=1>");
    Raw(html, menu);
    html.Tag("</TD></TR><TR><TD></TD></TR></TABLE></TD></TR></TABLE>");
}
