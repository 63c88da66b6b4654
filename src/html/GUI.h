#pragma once

// The browser shell: the node "GUI" of the process folder writes the frameset that a logged-in browser
// gets (a title bar with the site's picture and a logo, the top menu frame, the main frame and the
// folding choice panel on the right) and the small pages of its frames; it makes the menu folder and the
// skin folder, and decides the start page. Beside it, the texts of the shell's script calls that other
// pages write (sub-windows, slides, the parameter frame, the frames' data objects).
//
// The frameset loads the base script library too: pages written for the shell assign document.URL and
// read a frame element's document, which current browsers only do through that library's compatibility
// layer. A browser whose window is narrow gets the small-screen layout (no title and logo frames) unless
// the request says which layout it wants ("SScreen").
//
// The first GUI node made is the tree's browser shell (HTMLContext().gui); the others are ignored. The
// node owns its menu folder and skin folder as children; the context's references are cleared when the
// nodes stop, so nothing points at a stopped shell.

#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodClassRegistry;
class TNodGUIMenuFolder;

inline constexpr std::int32_t kGUIMenuId = 1;
inline constexpr std::int32_t kGUISkinsId = 2;
inline constexpr std::int32_t kGUICompactId = 3;

// Page modes of the GUI node (the low 8 bits are ignored).
namespace TGUIPage {
inline constexpr std::int32_t Frameset = 0;
inline constexpr std::int32_t Logo = 256;
inline constexpr std::int32_t Title = 512;
inline constexpr std::int32_t TopMenu = 768;
inline constexpr std::int32_t Choice = 1024;
inline constexpr std::int32_t Welcome = 1280;
} // namespace TGUIPage

// Library pictures of the shell.
namespace TGUIItem {
inline constexpr std::int32_t TitleStrip = 93073; // the title bar's background, one pixel wide
inline constexpr std::int32_t MakerLogo = 1034;
inline constexpr std::int32_t LogoOverlay = 21630;
inline constexpr std::int32_t ChoiceFold = 127224; // the button that folds the choice panel
inline constexpr std::int32_t ChoiceOpen = 127387; // ... and opens it again
inline constexpr std::int32_t ChoiceUser = 38934;
inline constexpr std::int32_t ChoiceLogOff = 39100;
} // namespace TGUIItem

// Texts of the shell.
namespace TGUIText {
inline constexpr std::int32_t MenuView = 93001;
inline constexpr std::int32_t MenuParam = 93087;
inline constexpr std::int32_t MenuConfig = 93165;
inline constexpr std::int32_t MenuSystem = 93240;
inline constexpr std::int32_t WelcomePage = 93282;
inline constexpr std::int32_t PingLost = 93358;
inline constexpr std::int32_t Menu = 93590;
inline constexpr std::int32_t Preferences = 93619;
inline constexpr std::int32_t Maintenance = 93685;
inline constexpr std::int32_t Explorer = 93748;
inline constexpr std::int32_t LogOff = 93805;
inline constexpr std::int32_t Slogan = 93861;
inline constexpr std::int32_t User = 60769;
inline constexpr std::int32_t Network = 49353;
inline constexpr std::int32_t LevelTooLow = 70257;
} // namespace TGUIText

// The web user interface node. Its value text is the start page setting: "SYN" for the first synoptic
// page, a path or URL holding "/" for that page, anything else for the frameset itself.
class TNodGUI : public TNodVarString {
public:
    DORVAN_NOD_CLASS(TNodGUI);
    ~TNodGUI() override;
    void StateChanged(TNodCommand kind) override;
    // Every user who logs in may see the shell (as the process folder's pages); its setting needs an
    // installer.
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
    void WriteHTMLPage(THTMLPage& html) override;
    TNodGUIMenuFolder* MenuFolder() const { return m_menuFolder; }

private:
    // The frames that hold pages of any length (the main page, the choice panel) scroll when their page
    // does not fit; the title strip and the logo are drawn to their frame's size.
    enum class TFrameScroll : std::uint8_t {
        No,
        Auto
    };
    void WriteFrameset(THTMLPage& html);
    void WriteFrame(
        THTMLPage& html, std::string_view name, std::int32_t pageMode, TFrameScroll scroll = TFrameScroll::No);
    void WriteLogo(THTMLPage& html);
    TNodGUIMenuFolder* m_menuFolder = nullptr;
};

// The tree's browser shell, nullptr when none.
TNodGUI* GUINode();

// The synoptic folder beside the GUI (a child of the process folder) and its first page, nullptr when
// there is none.
inline constexpr std::string_view kGUISynopticFolder = "SYN";
TNod* GUIFirstSynopticPage();

// The absolute web path of the start page: empty without a GUI; the first synoptic page for "SYN" when
// there is one; the GUI's own path when its value holds no "/"; else the value itself.
std::string GUIStartPagePath();

// Script texts for other pages (each at most 255 characters).
// "WGUIOpenSubWindow('<url>',WAbsMainFrame().<frame>|null,'<w>','<h>',<close>,<scrolling>);"; a negative
// width or height is written as its absolute value and "%".
std::string GUIOpenSubWindowScript(
    std::string_view url, std::string_view frame, int width, int height, bool closeOnRecall, bool scrolling);
std::string GUICloseSubWindowScript();
std::string GUISlideAddGroupScript(
    std::string_view frame, std::string_view title, std::string_view pictureUrl, std::string_view url, bool persistent);
std::string GUISlideOpenScript(std::string_view frame, std::string_view title, std::string_view url);
// The data object members the frameset declares: kind 1 the choice panel's, 2 the main frame's, 3 the top
// menu's.
std::string GUIFrameDataRef(int frameKind, int member);
// Adds WParamShowHide to the page's script, which folds or unfolds the parameter frame (the parent page's
// second IFRAME), and gives the form's header bar its button.
void GUIWriteParamShowHide(THTMLPage& html, int openHeight, int closedHeight);

// Registers the saved classes of the shell (skins).
void RegisterGUIClasses(TNodClassRegistry& registry);
