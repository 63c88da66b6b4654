#pragma once

// The main window's menu, drawn by the program itself: a top row of menus (hidden in the main window)
// and a row of sub menu entries. An entry is a panel with a background picture and a centred label; it
// turns white under the mouse and when selected, and blinks while a page it left is still closing.
// Selecting an entry opens its page form in the page panel (or shows it again); leaving it hides the
// page and closes it (asking first when an operator dialogue is in progress on it).
//
// TTopMenuForm owns its top menus, a top menu its sub menus, and the panels are components of the
// menu form. The page forms are the menu form's child forms; a sub menu only links to its page and is
// told when the page is freed. Nodes are watched by subscription and never owned.

#include "kernel/K2Time.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"
#include "tree/Nod.h"
#include "winframe/WActive.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class TTopMenu;
class TTopMenuForm;
class TSubMenu;

// Makes a sub menu's page form: in the parent control, owned by the menu form, showing the node.
using TPageFormFactory = std::function<TWActiveForm&(TWinControl& parent, TWActiveForm& owner, TNod* node)>;

class TTopMenuPanel : public TPanel {
public:
    TTopMenuPanel(TComponent* owner, TTopMenu& menu);
    [[nodiscard]] TTopMenu& Menu() const { return m_menu; }
    TImage& leftEnd;
    TImage& rightEnd;
    TImage& centre;
    TImage& background;
    TLabel& label;

private:
    TTopMenu& m_menu;
};

class TSubMenuPanel : public TPanel {
public:
    TSubMenuPanel(TComponent* owner, TSubMenu& subMenu);
    [[nodiscard]] TSubMenu& SubMenu() const { return m_subMenu; }
    TImage& background;
    TLabel& label;

private:
    TSubMenu& m_subMenu;
};

class TSubMenu : public TNodSubscriber {
public:
    TSubMenu(TTopMenu& top, std::string caption, TNod* node, TPageFormFactory factory);
    ~TSubMenu() override;
    [[nodiscard]] const std::string& Caption() const { return m_caption; }
    [[nodiscard]] TTopMenu& Top() const { return m_top; }
    [[nodiscard]] TSubMenuPanel* Panel() const { return m_panel; }
    [[nodiscard]] TNod* Node() const { return m_node; }
    [[nodiscard]] TWActiveForm* Page() const { return m_page; }
    [[nodiscard]] bool HasFormClass() const { return static_cast<bool>(m_factory); }

    // Selects (true) or leaves (false) the entry.
    virtual void Select(bool selected);
    void NodNotify(TNod& node, TNodReason reason) override;

private:
    friend class TTopMenu;
    friend class TTopMenuForm;
    void PageFreed();

    TTopMenu& m_top;
    std::string m_caption;
    TSubMenuPanel* m_panel = nullptr;
    TNod* m_node = nullptr;
    TPageFormFactory m_factory;
    TWActiveForm* m_page = nullptr;
};

// "View & Control": opens the operator's browser on the program's own web server. The opener is watched:
// when it cannot start, or ends with a failure (no browser, a browser that refuses to run, as Chromium
// does for root without --no-sandbox), a warning box says so with the opener's last messages (the login
// token masked); an ended opener is reaped at once, never left defunct.
class TSubMenuOpenIE : public TSubMenu {
public:
    TSubMenuOpenIE(TTopMenu& top, std::string caption, TNod* node)
        : TSubMenu(top, std::move(caption), node, {})
    { }
    ~TSubMenuOpenIE() override;
    void Select(bool selected) override;
    // Looks whether an opener has ended (the menu form's refresh calls it at every pass).
    void WatchOpener();
    [[nodiscard]] bool OpenerRunning() const { return !m_openers.empty(); }
    // The program's own web server, "http://127.0.0.1:<port>/"; "" when no HTTP server of the node's
    // subtree runs.
    [[nodiscard]] std::string BrowserAddress() const;
    // What the browser is opened on: a new one-time login link of the administrator account on that
    // server (web/Srv_LoginLink.h), the server's address alone without such an account; "" without
    // server.
    [[nodiscard]] std::string LoginAddress() const;

private:
    void OpenerFailed(const std::string& why);
    // Each opener started and not yet ended (one whose browser stays in the foreground lives with it), with
    // its messages' file and the token of its login link, masked in what it says.
    struct TOpener {
        pid_t pid = -1;
        int output = -1;
        std::string token;
    };
    std::vector<TOpener> m_openers;
};

class TTopMenu {
public:
    TTopMenu(TTopMenuForm& form, std::string caption);
    ~TTopMenu();
    [[nodiscard]] const std::string& Caption() const { return m_caption; }
    [[nodiscard]] TTopMenuForm& Form() const { return m_form; }
    [[nodiscard]] TTopMenuPanel* Panel() const { return m_panel; }
    [[nodiscard]] const std::vector<std::unique_ptr<TSubMenu>>& SubMenus() const { return m_subMenus; }

private:
    friend class TTopMenuForm;
    TTopMenuForm& m_form;
    std::string m_caption;
    std::vector<std::unique_ptr<TSubMenu>> m_subMenus;
    TTopMenuPanel* m_panel = nullptr;
};

class TTopMenuForm : public TWActiveForm {
public:
    static constexpr int kTopRowHeight = 25;
    static constexpr int kSubRowHeight = 20;
    static constexpr int kEndWidth = 7;
    static constexpr std::uint16_t kHoverMs = 1000;
    static constexpr std::uint16_t kBlinkMs = 1000;

    TTopMenuForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TWinControl* pagePanel);
    ~TTopMenuForm() override;

    TImage& ImgTopMenuBack;
    TImage& ImgSubMenuBack;

    TTopMenu& TopMenuAdd(std::string caption, bool layout);
    TSubMenu& SubMenuAdd(TTopMenu& top, std::string caption, TNod* node, bool layout, TPageFormFactory factory);
    TSubMenu& SubMenuAddBrowser(TTopMenu& top, std::string caption, TNod* node, bool layout);
    void TopMenuLayout();
    void SetTopRowHidden(bool hidden);
    void TopMenuSelect(TTopMenu& menu, bool selected);
    void SubMenuSelect(TSubMenu& subMenu, bool selected) { subMenu.Select(selected); }
    [[nodiscard]] bool IsCurrentSubMenu(const TSubMenu& subMenu) const { return m_currentSub == &subMenu; }
    // Selects the first browser entry ("View & Control"), as the operator's click does; false when
    // there is none.
    [[nodiscard]] bool OpenBrowserEntry();

    [[nodiscard]] const std::vector<std::unique_ptr<TTopMenu>>& TopMenus() const { return m_topMenus; }
    [[nodiscard]] TTopMenu* CurrentTopMenu() const { return m_currentTop; }
    [[nodiscard]] TSubMenu* CurrentSubMenu() const { return m_currentSub; }
    [[nodiscard]] TWinControl* PagePanel() const { return m_pagePanel; }
    [[nodiscard]] bool TopRowHidden() const { return m_topRowHidden; }
    [[nodiscard]] const std::vector<TSubMenu*>& WaitingSubMenus() const { return m_waiting; }
    [[nodiscard]] const TFont& MenuFont() const { return m_menuFont; }

    // The operator's mouse over, and click on, a control of the menu.
    void FormMouseMove(TControl& sender);
    void FormClick(TControl& sender);

protected:
    void Step(TFormStep kind) override;

private:
    friend class TSubMenu;
    // The periodic step: blinking of the entries whose page is closing, highlight under the mouse.
    void RefreshMenu();
    void LayoutSubMenus(TTopMenu& menu);
    void Wire(TControl& control);
    void LeaveWaiting(TSubMenu& subMenu);
    void FreeMenus();

    std::vector<std::unique_ptr<TTopMenu>> m_topMenus;
    TTopMenu* m_currentTop = nullptr;
    TTopMenu* m_hoveredTop = nullptr;
    TTopMenu* m_highlightedTop = nullptr;
    TSubMenu* m_hoveredSub = nullptr;
    TSubMenu* m_highlightedSub = nullptr;
    MsTimer m_hoverDeadline = kMsTimerStopped;
    TSubMenu* m_currentSub = nullptr;
    TWinControl* m_pagePanel = nullptr;
    bool m_topRowHidden = false;
    MsTimer m_blinkDeadline = kMsTimerStopped;
    std::vector<TSubMenu*> m_waiting;
    TFont m_menuFont;
    TBitmap m_subEntryBack;
    TBitmap m_topSelected;
};

// The pictures of the menu, drawn by the program: a vertical gradient from one colour to another.
[[nodiscard]] TBitmap GradientPicture(int width, int height, TColor top, TColor bottom);
