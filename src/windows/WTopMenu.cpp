/*
 * Runs a two-row menu and the pages it opens. The form owns the top menus and these own their sub
 * menus, while the panels are components made by the layouts. Clicks and mouse moves climb from
 * the control they hit to its panel and end in Select, TopMenuSelect or the hover state. Selecting
 * an entry makes or shows its page and asks the previous page to close; until that page is freed,
 * its entry waits in m_waiting. The Refresh step drives the blinking, the hover colours and the
 * watch on browser openers.
 */
#include "windows/WTopMenu.h"

#include "kernel/K2Kernel.h"
#include "platform/os/Spawn.h"
#include "system/Main_Explore.h"
#include "web/Srv_LoginLink.h"
#include "web/Srv_User.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>

namespace {

constexpr int kCaptionMargin = 22;
constexpr int kHandCursor = 1;
constexpr TColor kMenuDark = 0x00603010; // deep blue, 0x00BBGGRR
constexpr TColor kMenuLight = 0x00E0B080;

void SetLabelColor(TLabel& label, TColor color)
{
    TFont font = label.Font();
    font.color = color;
    label.SetFont(font);
}

} // namespace

TBitmap GradientPicture(int width, int height, TColor top, TColor bottom)
{
    TBitmap picture;
    (void)picture.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        TColor color = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int from = static_cast<int>((top >> shift) & 0xFF);
            const int to = static_cast<int>((bottom >> shift) & 0xFF);
            // Each colour byte is interpolated alone in signed int, as the bottom value may be the
            // smaller one. From 128 to 16 over 5 rows, row 1 gives 128 - 112 * 1 / 4 = 100 and row
            // 4 gives exactly 16. A height of 1 would divide by zero, so it takes the top colour.
            const int value = height > 1 ? from + (to - from) * y / (height - 1) : from;
            color |= static_cast<TColor>(value) << shift;
        }
        for (int x = 0; x < width; ++x) picture.SetPixel(x, y, color);
    }
    return picture;
}

// ---- panels

TTopMenuPanel::TTopMenuPanel(TComponent* owner, TTopMenu& menu)
    : TPanel(owner)
    , leftEnd(Make<TImage>())
    , rightEnd(Make<TImage>())
    , centre(Make<TImage>())
    , background(Make<TImage>())
    , label(Make<TLabel>())
    , m_menu(menu)
{
    SetBevel(false);
    SetCursor(kHandCursor);
    // The gradient varies only from top to bottom, so 8 pixels stretched to the width are enough.
    // TopMenuSelect shows either the plain background or the three selected parts.
    const TBitmap selected = GradientPicture(8, TTopMenuForm::kTopRowHeight, kMenuLight, kMenuDark);
    const TBitmap plain = GradientPicture(8, TTopMenuForm::kTopRowHeight, kClWhite, 0x00F0E0D0);
    for (TImage* image : { &background, &leftEnd, &rightEnd, &centre }) {
        image->SetParent(this);
        image->SetStretch(true);
        image->SetPicture(image == &background ? plain : selected);
    }
    label.SetParent(this);
    label.SetAutoSize(false);
    label.SetTransparent(true);
    label.SetAlignment(TAlignment::Center);
    label.SetFont(menu.Form().MenuFont());
    label.SetCaption(menu.Caption());
    label.SetAlign(TAlign::Client);
    label.SetCursor(kHandCursor);
}

TSubMenuPanel::TSubMenuPanel(TComponent* owner, TSubMenu& subMenu)
    : TPanel(owner)
    , background(Make<TImage>())
    , label(Make<TLabel>())
    , m_subMenu(subMenu)
{
    SetBevel(false);
    SetCursor(kHandCursor);
    background.SetParent(this);
    background.SetStretch(true);
    background.SetPicture(GradientPicture(8, TTopMenuForm::kSubRowHeight, kMenuLight, kMenuDark));
    background.SetAlign(TAlign::Client);
    label.SetParent(this);
    label.SetAutoSize(false);
    label.SetTransparent(true);
    label.SetAlignment(TAlignment::Center);
    label.SetFont(subMenu.Top().Form().MenuFont());
    label.SetCaption(subMenu.Caption());
    label.SetAlign(TAlign::Client);
    label.SetCursor(kHandCursor);
}

// ---- menus

TSubMenu::TSubMenu(TTopMenu& top, std::string caption, TNod* node, TPageFormFactory factory)
    : m_top(top)
    , m_caption(std::move(caption))
    , m_factory(std::move(factory))
{
    // The node is kept only when the subscription succeeds, so the destructor has one to cancel
    // whenever m_node is set. NodNotify clears the pointer when the subscription ends earlier, and
    // a page made after that receives a null node.
    if (node != nullptr && node->Subscribe(*this)) m_node = node;
}

TSubMenu::~TSubMenu()
{
    if (m_node != nullptr) m_node->Unsubscribe(*this);
}

void TSubMenu::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Unsubscribed && m_node == &node) m_node = nullptr;
}

// The first half handles the page and needs a panel; without one the choice is only recorded, and
// LayoutSubMenus calls again once it has made the panel. The second half moves the form's current
// entry. Deselecting hides the page and normally requests its close, and until PageFreed arrives,
// selecting the entry again shows the same page.
void TSubMenu::Select(bool selected)
{
    TTopMenuForm& form = m_top.Form();
    if (m_panel != nullptr) {
        SetLabelColor(m_panel->label, selected ? kClWhite : kClBlack);
        m_panel->SetCursor(selected ? 0 : kHandCursor);
        m_panel->label.SetCursor(selected ? 0 : kHandCursor);
        if (selected && m_factory && form.PagePanel() != nullptr) {
            if (m_page == nullptr) {
                m_page = &m_factory(*form.PagePanel(), form, m_node);
                m_page->SetFreeEvent([this](TWActiveForm&) { PageFreed(); });
            } else {
                m_page->Show();
            }
            form.LeaveWaiting(*this);
        } else if (!selected && m_page != nullptr) {
            m_page->Hide();
            // The entry joins the list before the close is requested: should the page be freed
            // during that call, PageFreed must find the entry here to remove it, or it would blink
            // with no page behind it. The search keeps an entry from being listed twice.
            if (std::find(form.m_waiting.begin(), form.m_waiting.end(), this) == form.m_waiting.end())
                form.m_waiting.push_back(this);
            if (m_page->EditMode()) {
                // An operator dialogue runs on the page: it is closed only when the operator agrees. The
                // page's fixed size no longer holds for the main window.
                if (TWActiveForm* main = TWActiveForm::FindBackForm()) main->SetConstraints({});
                // The tick stays paused while the question is open and resumes whatever the
                // answer. On No, the page stays hidden and its entry blinks until it is selected
                // again.
                TWActiveForm::PauseMainTick(true);
                TMessageBoxRequest request;
                request.text = "Dialogue en cours. Annuler ?";
                request.type = TMsgDlgType::Confirmation;
                request.buttons = { TModalResult::Yes, TModalResult::No };
                request.defaultButton = TModalResult::No;
                TApplication* application = form.Application();
                const bool cancel = application != nullptr && application->MessageBox(request) == TModalResult::Yes;
                // m_page is tested again because PageFreed may have cleared it while the box was
                // open.
                if (cancel && m_page != nullptr) m_page->RequestClose();
                TWActiveForm::PauseMainTick(false);
            } else {
                m_page->RequestClose();
            }
        }
    }
    if (selected) {
        // The previous entry's Select(false) ends by setting m_currentSub to null, so the new
        // entry is stored after that call.
        if (form.m_currentSub != nullptr && form.m_currentSub != this) form.m_currentSub->Select(false);
        form.m_currentSub = this;
        if (form.m_currentTop != &m_top) form.TopMenuSelect(m_top, true);
    } else if (form.m_currentSub == this) {
        form.m_currentSub = nullptr;
    }
}

void TSubMenu::PageFreed()
{
    m_page = nullptr;
    m_top.Form().LeaveWaiting(*this);
}

// The first enabled server with a port is used. An empty result means that there is nothing to
// open; otherwise the address ends in a slash, which LoginAddress cuts off before it appends the
// link.
std::string TSubMenuOpenIE::BrowserAddress() const
{
    if (Node() == nullptr) return {};
    for (const TWebServerState& server : WebServers(*Node()))
        if (server.enabled && server.port > 0) return "http://127.0.0.1:" + std::to_string(server.port) + "/";
    return {};
}

std::string TSubMenuOpenIE::LoginAddress() const
{
    std::string address = BrowserAddress();
    if (address.empty()) return {};
    // The administrator account of the users folder, as the operator at the program's own window is the
    // site's administrator; no password goes on the command line: a one-time link stands for it.
    TNodFolderUser* users = UsersFolder();
    TNodUser* admin = users != nullptr ? users->AdminUser() : nullptr;
    const std::string link = admin != nullptr ? WebLoginLinkPath(*admin) : std::string();
    if (!link.empty()) address = address.substr(0, address.size() - 1) + link;
    return address;
}

TSubMenuOpenIE::~TSubMenuOpenIE()
{
    // An opener may outlive the window: it is reaped with the program's other children.
    for (TOpener& opener : m_openers) (void)OsTakeChildOutput(opener.output, 0);
}

// The base Select is not called, so this entry does not become the current one and the page on
// show stays. How the opener ended is learnt later, in WatchOpener.
void TSubMenuOpenIE::Select(bool selected)
{
    if (!selected) return;
    const std::string address = LoginAddress();
    if (address.empty()) {
        OpenerFailed("no web server of the program is switched on.");
        return;
    }
    const TOsWatchedChild child = OsOpenDocumentWatched(address);
    if (child.pid < 0) {
        OpenerFailed("the program that opens the browser (xdg-open) cannot be started.");
        return;
    }
    // The marker is five characters long, so the token is the text after it. WatchOpener masks
    // that text in the opener's output; an empty token masks nothing.
    const std::size_t token = address.find("WOTL=");
    m_openers.push_back(
        TOpener { child.pid, child.output, token != std::string::npos ? address.substr(token + 5) : "" });
}

// Called on every refresh. The index advances only past openers that still run, because erasing an
// ended one moves the next opener to the same index.
void TSubMenuOpenIE::WatchOpener()
{
    for (std::size_t i = 0; i < m_openers.size();) {
        TOpener& opener = m_openers[i];
        int status = 0;
        if (!OsChildEnded(opener.pid, status)) {
            ++i;
            continue;
        }
        // The opener's last words: what the browser or the opener said on its way out.
        constexpr std::size_t kSaidMax = 600;
        std::string said = OsTakeChildOutput(opener.output, kSaidMax);
        // Copied because the erase below removes the entry that opener refers to. The erase comes
        // before the warning, so this opener is not reported a second time.
        const std::string token = opener.token;
        m_openers.erase(m_openers.begin() + static_cast<std::ptrdiff_t>(i));
        if (status == 0) continue;
        if (!token.empty())
            for (std::size_t at = said.find(token); at != std::string::npos; at = said.find(token, at))
                said.replace(at, token.size(), "****");
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
        OpenerFailed("the browser could not be started (its opener ended with status " + std::to_string(status) + ")"
            + (said.empty() ? std::string(".") : ":\n" + said));
    }
}

void TSubMenuOpenIE::OpenerFailed(const std::string& why) { DlgWarning("View & Control: " + why); }

TTopMenu::TTopMenu(TTopMenuForm& form, std::string caption)
    : m_form(form)
    , m_caption(std::move(caption))
{ }

TTopMenu::~TTopMenu() = default;

// ---- the menu form

TTopMenuForm::TTopMenuForm(
    TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TWinControl* pagePanel)
    : TWActiveForm(owner, parentControl, ownerForm)
    , ImgTopMenuBack(Make<TImage>())
    , ImgSubMenuBack(Make<TImage>())
    , m_pagePanel(pagePanel)
{
    SetName("TopMenuForm");
    SetBorderStyle(TFormBorderStyle::None);
    SetColor(kClWhite);
    m_menuFont.name = "Arial";
    m_menuFont.size = 10;
    m_menuFont.bold = true;
    ImgTopMenuBack.SetName("ImgTopMenuBack");
    ImgTopMenuBack.SetParent(this);
    ImgTopMenuBack.SetAlign(TAlign::Top);
    ImgTopMenuBack.SetHeight(kTopRowHeight);
    ImgTopMenuBack.SetStretch(true);
    ImgTopMenuBack.SetPicture(GradientPicture(8, kTopRowHeight, kClWhite, 0x00F0E0D0));
    ImgSubMenuBack.SetName("ImgSubMenuBack");
    ImgSubMenuBack.SetParent(this);
    ImgSubMenuBack.SetAlign(TAlign::Top);
    ImgSubMenuBack.SetHeight(kSubRowHeight);
    ImgSubMenuBack.SetStretch(true);
    ImgSubMenuBack.SetPicture(GradientPicture(8, kSubRowHeight, 0x00F8F0E8, 0x00D8C8B8));
    Wire(*this);
    Wire(ImgTopMenuBack);
    Wire(ImgSubMenuBack);
}

TTopMenuForm::~TTopMenuForm() { FreeMenus(); }

void TTopMenuForm::Step(TFormStep kind)
{
    TWActiveForm::Step(kind);
    switch (kind) {
    case TFormStep::Build:
        // Both layouts measure captions on this canvas, so it needs the labels' font before the
        // first layout; with another font the widths would not match the text.
        Canvas().font = m_menuFont;
        m_waiting.clear();
        return;
    case TFormStep::Refresh:
        RefreshMenu();
        return;
    case TFormStep::Stop:
        FreeMenus();
        return;
    case TFormStep::Load:
    case TFormStep::Flush:
    case TFormStep::Free:
        return;
    }
}

// Runs at Stop and again from the destructor, where a second run finds no menus left. The order
// matters: a page may outlive its menu, so its free event, which holds the sub menu's address, is
// removed first. The panels refer to their menus, so they are freed before m_topMenus is cleared.
void TTopMenuForm::FreeMenus()
{
    for (const auto& top : m_topMenus)
        for (const auto& sub : top->m_subMenus) {
            if (sub->m_page != nullptr) sub->m_page->SetFreeEvent({});
            if (sub->m_panel != nullptr) FreeComponent(*sub->m_panel);
            sub->m_panel = nullptr;
        }
    for (const auto& top : m_topMenus) {
        if (top->m_panel != nullptr) FreeComponent(*top->m_panel);
        top->m_panel = nullptr;
    }
    m_currentTop = m_hoveredTop = m_highlightedTop = nullptr;
    m_currentSub = m_hoveredSub = m_highlightedSub = nullptr;
    m_waiting.clear();
    m_topMenus.clear();
}

void TTopMenuForm::Wire(TControl& control)
{
    control.OnMouseMove = [this](TControl& sender, TShiftState, int, int) { FormMouseMove(sender); };
    control.OnClick = [this, &control] { FormClick(control); };
}

// With layout false, a caller can add several entries and lay out once. The returned reference
// stays valid as the list grows, since the vector holds pointers.
TTopMenu& TTopMenuForm::TopMenuAdd(std::string caption, bool layout)
{
    m_topMenus.push_back(std::make_unique<TTopMenu>(*this, std::move(caption)));
    TTopMenu& menu = *m_topMenus.back();
    if (layout) TopMenuLayout();
    return menu;
}

TSubMenu& TTopMenuForm::SubMenuAdd(
    TTopMenu& top, std::string caption, TNod* node, bool layout, TPageFormFactory factory)
{
    top.m_subMenus.push_back(std::make_unique<TSubMenu>(top, std::move(caption), node, std::move(factory)));
    TSubMenu& sub = *top.m_subMenus.back();
    if (layout) TopMenuLayout();
    return sub;
}

TSubMenu& TTopMenuForm::SubMenuAddBrowser(TTopMenu& top, std::string caption, TNod* node, bool layout)
{
    top.m_subMenus.push_back(std::make_unique<TSubMenuOpenIE>(top, std::move(caption), node));
    TSubMenu& sub = *top.m_subMenus.back();
    if (layout) TopMenuLayout();
    return sub;
}

// Starts the first browser entry in menu order. True says that such an entry exists, not that a
// browser opened; the entry reports failures itself.
bool TTopMenuForm::OpenBrowserEntry()
{
    for (const auto& top : m_topMenus)
        for (const auto& sub : top->m_subMenus)
            if (auto* browser = dynamic_cast<TSubMenuOpenIE*>(sub.get())) {
                browser->Select(true);
                return true;
            }
    return false;
}

// Makes only the missing panels and places all of them, so it can be called again after an
// addition or a change of row. The current menu goes through TopMenuSelect, which lays out its sub
// menus too.
void TTopMenuForm::TopMenuLayout()
{
    int widest = 0;
    for (const auto& menu : m_topMenus) widest = std::max(widest, Canvas().TextWidth(menu->Caption()));
    const int width = widest + kCaptionMargin + 2 * kEndWidth;
    int left = ImgTopMenuBack.Left();
    for (const auto& menu : m_topMenus) {
        if (menu->m_panel == nullptr) {
            TTopMenuPanel& panel = Make<TTopMenuPanel>(*menu);
            panel.SetParent(this);
            // Mouse events arrive at the part under the pointer, not at the panel, so each part is
            // wired and the handlers climb from there.
            for (TControl* part : { static_cast<TControl*>(&panel), static_cast<TControl*>(&panel.label),
                     static_cast<TControl*>(&panel.leftEnd), static_cast<TControl*>(&panel.rightEnd),
                     static_cast<TControl*>(&panel.centre), static_cast<TControl*>(&panel.background) })
                Wire(*part);
            menu->m_panel = &panel;
        }
        TTopMenuPanel& panel = *menu->m_panel;
        panel.SetBounds(left, ImgTopMenuBack.Top(), width, kTopRowHeight);
        panel.background.SetBounds(0, 0, width, kTopRowHeight);
        panel.leftEnd.SetBounds(0, 0, kEndWidth, kTopRowHeight);
        panel.rightEnd.SetBounds(width - kEndWidth, 0, kEndWidth, kTopRowHeight);
        panel.centre.SetBounds(kEndWidth, 0, width - 2 * kEndWidth, kTopRowHeight);
        panel.SetVisible(!m_topRowHidden);
        if (menu.get() == m_currentTop) TopMenuSelect(*menu, true);
        left += width;
    }
}

void TTopMenuForm::SetTopRowHidden(bool hidden)
{
    m_topRowHidden = hidden;
    ImgTopMenuBack.SetVisible(!hidden);
    // The sub menu row moves up into the place of the hidden top row.
    ImgSubMenuBack.SetTop(hidden ? 0 : kTopRowHeight);
    TopMenuLayout();
}

void TTopMenuForm::LayoutSubMenus(TTopMenu& menu)
{
    int widest = 0;
    for (const auto& sub : menu.m_subMenus) widest = std::max(widest, Canvas().TextWidth(sub->Caption()));
    // With a widest caption of 80 pixels each entry is 102 wide, so three entries start 0, 102 and
    // 204 pixels from the row's left.
    const int width = widest + kCaptionMargin;
    int left = ImgSubMenuBack.Left();
    for (const auto& sub : menu.m_subMenus) {
        const bool made = sub->m_panel == nullptr;
        if (made) {
            TSubMenuPanel& panel = Make<TSubMenuPanel>(*sub);
            panel.SetParent(this);
            Wire(panel);
            Wire(panel.label);
            Wire(panel.background);
            sub->m_panel = &panel;
        }
        sub->m_panel->SetBounds(left, ImgSubMenuBack.Top(), width, ImgSubMenuBack.Height());
        sub->m_panel->Show();
        // Opens the page of an entry that was chosen before its panel existed. m_panel is already
        // set, so if this call leads back into the layout, the entry no longer counts as made and
        // is not selected again.
        if (made && sub.get() == m_currentSub) sub->Select(true);
        left += width;
    }
}

// The new menu is laid out before the previous one is deselected. That nested call sets
// m_currentTop to null, so the new value is assigned after it. Deselecting frees the sub menu
// panels but keeps the sub menus and their pages; selecting the menu again makes new panels.
void TTopMenuForm::TopMenuSelect(TTopMenu& menu, bool selected)
{
    if (TTopMenuPanel* panel = menu.m_panel) {
        panel->SetVisible(!m_topRowHidden);
        panel->leftEnd.SetVisible(selected);
        panel->rightEnd.SetVisible(selected);
        panel->centre.SetVisible(selected);
        panel->background.SetVisible(!selected);
        SetLabelColor(panel->label, selected ? kClWhite : kClBlack);
        panel->SetCursor(selected ? 0 : kHandCursor);
        if (selected) {
            LayoutSubMenus(menu);
        } else {
            for (const auto& sub : menu.m_subMenus) {
                if (sub->m_panel == nullptr) continue;
                if (m_hoveredSub == sub.get()) m_hoveredSub = nullptr;
                if (m_highlightedSub == sub.get()) m_highlightedSub = nullptr;
                TSubMenuPanel* subPanel = sub->m_panel;
                // Cleared before the panel is freed, so code that runs during the freeing finds no
                // panel rather than a dying one.
                sub->m_panel = nullptr;
                FreeComponent(*subPanel);
            }
        }
    }
    if (selected) {
        if (m_currentTop != nullptr && m_currentTop != &menu) TopMenuSelect(*m_currentTop, false);
        m_currentTop = &menu;
    } else if (m_currentTop == &menu) {
        m_currentTop = nullptr;
    }
}

void TTopMenuForm::LeaveWaiting(TSubMenu& subMenu)
{
    // Blinking may have left the label in either colour, so an entry that was waiting gets the
    // colour its selection calls for. Other labels are left alone.
    if (std::erase(m_waiting, &subMenu) > 0 && subMenu.m_panel != nullptr)
        SetLabelColor(subMenu.m_panel->label, IsCurrentSubMenu(subMenu) ? kClWhite : kClBlack);
}

void TTopMenuForm::FormMouseMove(TControl& sender)
{
    // Cleared first, so moving from a top entry to another part of the menu shows at the next
    // refresh. m_hoveredSub is not cleared here; it lapses with the deadline, which a move over an
    // entry starts afresh.
    m_hoveredTop = nullptr;
    for (TControl* walk = &sender; walk != nullptr; walk = walk->Parent()) {
        if (auto* top = dynamic_cast<TTopMenuPanel*>(walk)) {
            MsTimerSet(m_hoverDeadline, kHoverMs);
            m_hoveredTop = &top->Menu();
            return;
        }
        if (auto* sub = dynamic_cast<TSubMenuPanel*>(walk)) {
            MsTimerSet(m_hoverDeadline, kHoverMs);
            m_hoveredSub = &sub->SubMenu();
            return;
        }
    }
}

void TTopMenuForm::FormClick(TControl& sender)
{
    for (TControl* walk = &sender; walk != nullptr; walk = walk->Parent()) {
        if (auto* top = dynamic_cast<TTopMenuPanel*>(walk)) {
            TopMenuSelect(top->Menu(), true);
            return;
        }
        if (auto* sub = dynamic_cast<TSubMenuPanel*>(walk)) {
            sub->SubMenu().Select(true);
            return;
        }
    }
}

void TTopMenuForm::RefreshMenu()
{
    for (const auto& top : m_topMenus)
        for (const auto& sub : top->m_subMenus)
            if (auto* browser = dynamic_cast<TSubMenuOpenIE*>(sub.get())) browser->WatchOpener();
    // Pages that are hidden but not yet freed blink their entry once a second.
    if (!m_waiting.empty() && MsTimerExpired(m_blinkDeadline)) {
        // An entry whose panel was freed with its top menu's deselection stays in the list but
        // does not blink.
        for (TSubMenu* sub : m_waiting)
            if (sub->m_panel != nullptr)
                SetLabelColor(sub->m_panel->label, sub->m_panel->label.Font().color == kClWhite ? kClBlack : kClWhite);
        MsTimerSet(m_blinkDeadline, kBlinkMs);
    }
    // The entry under the mouse turns white; it turns back once the mouse has left it for a second.
    auto topLabel = [this](TTopMenu* menu, TColor color) {
        // The current menu is skipped, so its label stays white wherever the mouse goes.
        if (menu != nullptr && menu != m_currentTop && menu->m_panel != nullptr)
            SetLabelColor(menu->m_panel->label, color);
    };
    if (m_hoveredTop != m_highlightedTop) {
        topLabel(m_hoveredTop, kClWhite);
        topLabel(m_highlightedTop, kClBlack);
        m_highlightedTop = m_hoveredTop;
        // With the hovered sub menu cleared, the comparison further down finds a difference and
        // turns the highlighted one black in this same refresh.
        if (m_highlightedSub != nullptr) m_hoveredSub = nullptr;
    } else if (m_highlightedTop != nullptr && MsTimerExpired(m_hoverDeadline)) {
        topLabel(m_highlightedTop, kClBlack);
        m_highlightedTop = m_hoveredTop = nullptr;
    }
    auto subLabel = [this](TSubMenu* sub, TColor color) {
        if (sub != nullptr && sub != m_currentSub && sub->m_panel != nullptr) SetLabelColor(sub->m_panel->label, color);
    };
    if (m_hoveredSub != m_highlightedSub) {
        subLabel(m_hoveredSub, kClWhite);
        subLabel(m_highlightedSub, kClBlack);
        m_highlightedSub = m_hoveredSub;
    } else if (m_highlightedSub != nullptr && MsTimerExpired(m_hoverDeadline)) {
        subLabel(m_highlightedSub, kClBlack);
        m_highlightedSub = m_hoveredSub = nullptr;
    }
}
