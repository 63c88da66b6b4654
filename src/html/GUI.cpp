#include "html/GUI.h"

#include "html/GUI_Menu.h"
#include "html/GUI_Skin.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLSession.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "store/StoreItems.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <cstdlib>

namespace {

constexpr std::uint8_t kGUIFlags = 0xB7;
// The base script library (its compatibility layer serves the frameset's own script).
constexpr std::int32_t kBaseScriptItem = 1774873;

TNodGUI*& GUIRef() { return HTMLContext().gui; }

void Raw(THTMLBuffer& html, std::string_view markup) { THTMLWriter::Raw(html, markup); }

std::string Cut255(std::string text)
{
    if (text.size() > 255) text.resize(255);
    return text;
}

// A text inside a single-quoted script literal of the shell's calls: quotes, backslash, "<" (no "</script>"
// can close a script) and control characters are escaped; slashes stay, so that URLs read as they are.
std::string ScriptLiteral(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '<' || byte < 0x20) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string FramePrefix(std::string_view frame)
{
    return frame.empty() ? std::string() : "WAbsMainFrame()." + std::string(frame) + ".";
}

} // namespace

TNodGUI* GUINode() { return GUIRef(); }

DORVAN_NOD_CLASS_DEF(TNodGUI, TNodVarString, ClassInfoDefault(7, TNodVarString::StaticClass().Code()))

TNodGUI::~TNodGUI()
{
    if (GUIRef() == this) GUIRef() = nullptr;
}

void TNodGUI::StateChanged(TNodCommand kind)
{
    TNodVarString::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        const bool first = GUIRef() == nullptr;
        if (first) GUIRef() = this;
        TNod* menu = AddPropNamed(kGUIMenuId, TNodGUIMenuFolder::StaticClass(), kGUIFlags, "Menu");
        m_menuFolder = menu != nullptr ? menu->As<TNodGUIMenuFolder>() : nullptr;
        if (TNod* skins = AddPropNamed(kGUISkinsId, TNodFolder::StaticClass(), kGUIFlags, "Skins"))
            if (skins->ChildByName("Default") == nullptr)
                if (TNod* skin = skins->CreateChild(TNodGUISkin::StaticClass(), "Default", false))
                    (void)skin->SetBool(true);
        // Child 3, "PPC", the home of the compact pages of small screens, when the sessions folder exists
        // (which keeps it as its compact home).
        if (const TNodClass* compact = HTMLEnvironment().compactPageClass;
            compact != nullptr && HTMLSessionService() != nullptr)
            (void)AddPropNamed(kGUICompactId, *compact, kGUIFlags, "PPC");
        if (first) {
            THTMLEnvironment& environment = HTMLEnvironment();
            environment.skinValue = [](int id) { return GUISkinValueOf(id); };
            environment.startPagePath = [] { return GUIStartPagePath(); };
            GUISkinMoved();
        }
        break;
    }
    case TNodCommand::Start:
        GUISelectCurrentSkin();
        break;
    case TNodCommand::Stop:
        m_menuFolder = nullptr;
        if (GUIRef() == this) {
            GUIRef() = nullptr;
            THTMLEnvironment& environment = HTMLEnvironment();
            environment.skinValue = nullptr;
            environment.startPagePath = nullptr;
            GUISkinMoved();
        }
        break;
    case TNodCommand::Destroy:
        m_menuFolder = nullptr;
        if (GUIRef() == this) GUIRef() = nullptr;
        break;
    default:
        break;
    }
}

TNod* GUIFirstSynopticPage()
{
    TNodGUI* gui = GUINode();
    TNod* process = gui != nullptr ? gui->Parent() : nullptr;
    TNod* folder = process != nullptr ? process->ChildByName(kGUISynopticFolder) : nullptr;
    if (folder == nullptr) return nullptr;
    // The folder's pages are its children that are objects; its properties are settings of the folder.
    for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling())
        if (!child->IsOfClass(TNodProperty::StaticClass()) && !child->IsDoomed()) return child;
    return nullptr;
}

std::string GUIStartPagePath()
{
    TNodGUI* gui = GUINode();
    if (gui == nullptr) return {};
    const std::string setting = gui->GetValueText();
    // "SYN" asks for the first synoptic page; without synoptic pages the shell itself is the start.
    if (setting == "SYN")
        if (TNod* page = GUIFirstSynopticPage()) return page->GetPath();
    if (setting.find('/') == std::string::npos) return gui->GetPath();
    return setting;
}

// ---- Pages ------------------------------------------------------------------------------------------

void TNodGUI::WriteFrame(THTMLPage& html, std::string_view name, std::int32_t pageMode, TFrameScroll scroll)
{
    html.Tag("<frame name=\"");
    Raw(html, name);
    html.Tag("\" frameborder=\"0\" framespacing=\"0\" noresize scrolling=");
    if (scroll == TFrameScroll::Auto)
        html.Tag("auto");
    else
        html.Tag("no");
    html.Tag(" marginheight=0 marginwidth=0 src=\"").Text(html.NodPageUrl(this, pageMode, "")).Tag("\">\r");
}

void TNodGUI::WriteFrameset(THTMLPage& html)
{
    html.Clear();
    const bool small = html.SScreen() || html.SmallScreen();
    // The layout was asked for when the request says so; otherwise the browser may pick the one that fits
    // its window.
    const bool layoutAsked = html.HasQueryParam("SScreen");
    html.Tag("<html><title>").Text(HTMLSiteIdentity()).Tag("</title>\r");
    // Phones lay the shell out at their own width, not at a desktop's.
    html.Tag("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r");
    html.Tag("<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"");
    Raw(html, WebLibUrl(kBaseScriptItem, TWebLibKind::Script));
    html.Tag("\"></script>\r");
    html.Tag("<script type=\"text/javascript\" language=\"JavaScript1.2\">\r");
    html.Tag("name=\"WAName\";\rvar gWChoiceData=new Object();\rvar gWMainData=new Object();\rvar gWTopMenuData=new "
             "Object();\r");
    html.Tag("function HideFrameMenu(TheHide){if(TheHide)document.getElementById(\"FrSMM\").rows=\"0,*\";else "
             "document.getElementById(\"FrSMM\").rows=\"45,*\";}\r");
    html.Tag("function DoRefresh(TheFrameName){if(document.getElementById(TheFrameName)) "
             "document.getElementById(TheFrameName).document.URL=document.getElementById(TheFrameName).document.URL;"
             "}\r");
    if (!small) {
        html.Tag(
            "function WChoiceShowHide(TheMode,TheNodeImg,TheOpenImgURL,TheCloseImgURL)\r{ var "
            "MyFrame=document.getElementById(\"WChoice\");\rif(MyFrame) {\rif(!TheMode) "
            "{TheMode=(MyFrame.clientWidth<50)?1:2}\rif(TheMode==1){\rdocument.getElementById(\"FrSWC\").cols=\"*,"
            "180\";if(TheNodeImg){TheNodeImg.src=TheCloseImgURL;}\r}else{ "
            "document.getElementById(\"FrSWC\").cols=\"*,1\";if(TheNodeImg){TheNodeImg.src=TheOpenImgURL;}} }\r}\r");
    } else {
        // A phone has no room for the panel beside the page: 180 pixels of 400 would cut every value. The panel
        // stays folded away when a menu entry fills it (mode 1); the fold button of the top menu (mode 0) opens it
        // over the whole width, and the page an item of it opens in the main frame folds it away again.
        html.Tag(
            "function WChoiceShowHide(TheMode,TheNodeImg,TheOpenImgURL,TheCloseImgURL)\r{ var "
            "MyFrame=document.getElementById(\"WChoice\");\rif(MyFrame) {\rif(TheMode==1) return;\rif(!TheMode) "
            "{TheMode=(MyFrame.clientWidth<50)?1:2}\rif(TheMode==1){\rdocument.getElementById(\"FrSWC\").cols=\"0,"
            "*\";if(TheNodeImg){TheNodeImg.src=TheCloseImgURL;}\r}else{ "
            "document.getElementById(\"FrSWC\").cols=\"*,0\";if(TheNodeImg){TheNodeImg.src=TheOpenImgURL;}} }\r}\r");
        html.Tag("document.addEventListener(\"load\",function(TheEvent){var MyFrame=TheEvent.target;"
                 "if(MyFrame&&MyFrame.name==\"WMain\") WChoiceShowHide(2);},true);\r");
    }
    html.Tag("function WOnStructureChange()\r{ WChoice.document.URL=WChoice.document.URL.split(\"?\")[0]; }\r");
    // A menu entry opens its main page first and alone, then its choice panel once that page has loaded: the
    // page asked for does not share the server and the browser with the panel's tree and pictures. Only the
    // last entry's panel comes (a second click before the first page loaded replaces the first's).
    html.Tag("var gWChoiceNext=null;\rfunction WMenuChoiceNext(){var MyURL=gWChoiceNext;gWChoiceNext=null;"
             "if(MyURL) WChoice.location.href=MyURL;}\r");
    html.Tag("function WMenuOpen(TheMainURL,TheChoiceURL){var MyFrame=document.getElementsByName(\"WMain\")[0];"
             "gWChoiceNext=TheChoiceURL;if(MyFrame) MyFrame.addEventListener(\"load\",WMenuChoiceNext,{once:true});"
             "WMain.location.href=TheMainURL;if(!MyFrame) WMenuChoiceNext();}\r");
    if (!layoutAsked) {
        if (small)
            html.Tag("WShellFitLayout(true);\r");
        else
            html.Tag("WShellFitLayout(false);\r");
    }
    html.Tag("</script>\r");
    if (!small) {
        html.Tag("<frameset rows=\"70,*\" frameborder=\"0\" framespacing=\"0\">\r");
        html.Tag("<frameset cols=\"*,180\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
        WriteFrame(html, "WTitle", TGUIPage::Title);
        WriteFrame(html, "WLogo", TGUIPage::Logo);
        html.Tag("</frameset>\r");
    }
    if (!small) {
        html.Tag("<frameset id=FrSWC cols=\"*,0\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
        html.Tag("<frameset id=FrSMM rows=\"45,*\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
        WriteFrame(html, "WTopMenu", TGUIPage::TopMenu, TFrameScroll::No);
        WriteFrame(html, "WMain", TGUIPage::Welcome, TFrameScroll::Auto);
        html.Tag("</frameset>\r");
        WriteFrame(html, "WChoice", TGUIPage::Choice, TFrameScroll::Auto);
        html.Tag("</frameset>\r");
        html.Tag("</frameset>\r");
    } else {
        // The narrow layout keeps the top menu above both the main frame and the panel, so that the panel
        // opened over the whole width leaves the menu's fold button in reach. The top menu may wrap onto
        // more lines than its frame holds.
        html.Tag("<frameset id=FrSMM rows=\"45,*\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
        WriteFrame(html, "WTopMenu", TGUIPage::TopMenu, TFrameScroll::Auto);
        html.Tag("<frameset id=FrSWC cols=\"*,0\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
        WriteFrame(html, "WMain", TGUIPage::Welcome, TFrameScroll::Auto);
        WriteFrame(html, "WChoice", TGUIPage::Choice, TFrameScroll::Auto);
        html.Tag("</frameset>\r");
        html.Tag("</frameset>\r");
    }
    html.Tag("</html>\r");
}

void TNodGUI::WriteLogo(THTMLPage& html)
{
    TNod* oem = Root() != nullptr ? Root()->FindPath(":WEB.LogoOEM~GIF") : nullptr;
    if (oem != nullptr) {
        html.WriteImageBegin(oem->GetPath());
        html.TagClose();
        html.Tag("<span style=\"position:absolute;top:43;left:67;\">");
        html.WriteLibImage(TGUIItem::LogoOverlay);
        html.Tag("</span>");
        return;
    }
    const std::string link = HTMLHelpLink();
    if (link.empty()) {
        html.WriteLibImageAlt(TGUIItem::MakerLogo, IntlText(TGUIText::Slogan));
        return;
    }
    html.WriteImageLinkIf(link, IntlText(TGUIText::Slogan), TGUIItem::MakerLogo, "_New");
}

void TNodGUI::WriteHTMLPage(THTMLPage& html)
{
    switch (html.PageMode() & ~0xFF) {
    case TGUIPage::Frameset:
        WriteFrameset(html);
        break;
    case TGUIPage::Logo:
        html.Clear();
        html.Tag("<HTML><BODY style=\"margin:0\">");
        WriteLogo(html);
        html.Tag("</BODY></HTML>");
        break;
    case TGUIPage::Title:
        html.Clear();
        html.Tag("<html><BODY style=\"margin:0\" background=\"");
        Raw(html, WebLibImageUrl(TGUIItem::TitleStrip));
        html.Tag("\"><img id=\"WTitlePicture\" src=\"").Text(GUITitlePictureUrl()).Tag("\"></BODY></HTML>");
        break;
    case TGUIPage::TopMenu:
        html.SetPageMode(0);
        if (m_menuFolder != nullptr) m_menuFolder->WriteHTMLPage(html);
        break;
    case TGUIPage::Choice:
        html.Clear();
        html.PageBegin("", 0);
        // Every main page's submit copies the panel's form into its own through the panel's WFormCopyTo, also
        // while the panel is still this empty one: it carries the shell's library like a menu entry's panel.
        html.UseScriptLibs(THTMLLib::Shell);
        GUIWriteChoicePanel(html, {});
        break;
    case TGUIPage::Welcome:
        html.Clear();
        html.PageBegin("", 0);
        html.Tag("<TABLE height=100% width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"><TR><TD align=center "
                 "valign=middle><img id=\"WWelcome\" src=\"")
            .Text(GUISkinValueOf(TSkinProp::Welcome))
            .Tag("\"></td></tr></TABLE>");
        break;
    default:
        html.Clear();
        break;
    }
}

// ---- Script texts for other pages -------------------------------------------------------------------

std::string GUIOpenSubWindowScript(
    std::string_view url, std::string_view frame, int width, int height, bool closeOnRecall, bool scrolling)
{
    auto size = [](int n) { return n < 0 ? std::to_string(std::abs(n)) + "%" : std::to_string(n); };
    std::string text = "WGUIOpenSubWindow('" + ScriptLiteral(url) + "',";
    text += frame.empty() ? std::string("null") : "WAbsMainFrame()." + std::string(frame);
    text += ",'" + size(width) + "','" + size(height) + "',";
    text += closeOnRecall ? "true" : "false";
    text += ",";
    text += scrolling ? "true" : "false";
    text += ");";
    return Cut255(std::move(text));
}

std::string GUICloseSubWindowScript() { return "WGUICloseSubWindow();"; }

std::string GUISlideAddGroupScript(
    std::string_view frame, std::string_view title, std::string_view pictureUrl, std::string_view url, bool persistent)
{
    return Cut255(FramePrefix(frame) + "WMSlideAddGroup('" + ScriptLiteral(title) + "','" + ScriptLiteral(pictureUrl)
        + "','" + ScriptLiteral(url) + "'," + (persistent ? "true" : "false") + ");");
}

std::string GUISlideOpenScript(std::string_view frame, std::string_view title, std::string_view url)
{
    return Cut255(FramePrefix(frame) + "WGUISlideOpen('" + ScriptLiteral(title) + "','" + ScriptLiteral(url) + "');");
}

std::string GUIFrameDataRef(int frameKind, int member)
{
    std::string text = "WAbsMainFrame().";
    switch (frameKind) {
    case 1:
        text += "gWChoiceData.";
        if (member == 0) text += "Form";
        break;
    case 2:
        text += "gWMainData.";
        if (member == 0) text += "Form";
        if (member == 1) text += "Args";
        break;
    case 3:
        text += "gWTopMenuData.";
        if (member == 0) text += "SubFrameId";
        break;
    default:
        break;
    }
    return text;
}

void GUIWriteParamShowHide(THTMLPage& html, int openHeight, int closedHeight)
{
    html.AddScriptLine("\rfunction WParamShowHide(TheMode)");
    html.AddScriptLine("{var MyFrame=parent.document.getElementsByTagName(\"IFRAME\")[1];");
    html.AddScriptLine("if(MyFrame) {");
    html.AddScriptLine("if(!TheMode) {TheMode=(MyFrame.clientHeight<50)?1:2}");
    html.AddScriptLine("if(TheMode==1){event.srcElement.src='" + WebLibUrl(TStoreItem::Collapsed, 2)
        + "';MyFrame.style.height=" + std::to_string(openHeight) + ";}");
    html.AddScriptLine("else {event.srcElement.src='" + WebLibUrl(TStoreItem::Expanded, 2)
        + "';MyFrame.style.height=" + std::to_string(closedHeight) + ";}}}");
    html.Frame().SetParametersButton(true);
}

void RegisterGUIClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodGUISkin::StaticClass());
    registry.Register(TNodGUIMenu::StaticClass());
}
