#include "html/HTMLPageFrame.h"

#include "html/HTMLContext.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"

#include <algorithm>
#include <iterator>

namespace {

// What each script section is; its text belongs to the page (THTMLPageFrame::m_scriptSections).
struct TScriptSectionKind {
    const char* event;
    std::uint8_t kind; // 0 plain code, 1 body event, 2 form submit event
};

constexpr std::array<TScriptSectionKind, kScriptSectionCount> kSections = { {
    { "", 0 },
    { "onLoad", 1 },
    { "onUnLoad", 1 },
    { "onBlur", 1 },
    { "onDragStart", 1 },
    { "onMouseOver", 1 },
    { "onMouseOut", 1 },
    { "OnSubmit", 2 },
} };

// The texts of the page frame that depend on nothing but the section number, made once: the opening of a
// section's function in the head script and the body's event attribute that calls it.
struct TSectionTexts {
    std::array<std::string, kScriptSectionCount> functionOpen; // CR CR "function WFnctScript<n>(){" CR
    std::array<std::string, kScriptSectionCount> eventAttr; // ` onLoad="WFnctScript1();"`, cut to 63
};

std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

const TSectionTexts& SectionTexts()
{
    static const TSectionTexts texts = [] {
        TSectionTexts made;
        for (std::size_t n = 0; n < kScriptSectionCount; ++n) {
            const std::string name = JSFnctScriptName(static_cast<int>(n));
            made.functionOpen[n] = "\r\rfunction " + name + "{\r";
            made.eventAttr[n] = Cut(std::string(" ") + kSections[n].event + "=\"" + name + ";\"", 63);
        }
        return made;
    }();
    return texts;
}

// A script section is written inside a <script> element: "</" would end it early, "<\/" means the same
// to the script. Appended where it goes, the runs between two "</" as they are.
void AppendScriptElementSafe(TBuffer& out, std::string_view script)
{
    for (std::size_t at = script.find("</"); at != std::string_view::npos; at = script.find("</")) {
        out.AddStr(script.substr(0, at + 1));
        out.AddByte('\\');
        script.remove_prefix(at + 1);
    }
    out.AddStr(script);
}

struct TLibrary {
    std::uint16_t bit;
    std::int32_t item;
    std::uint16_t alsoSets;
};

// In the order in which the page head loads them.
constexpr TLibrary kLibraries[] = {
    { THTMLLib::GraphEditor, 1957815, THTMLLib::Shell | THTMLLib::Utilities },
    { THTMLLib::Base, 1774873, 0 },
    { THTMLLib::DropDownMenu, 1779938, 0 },
    { THTMLLib::TreeMenu, 1861771, 0 },
    { THTMLLib::LinearCoef, 1921123, 0 },
    { THTMLLib::Seconds, 1951035, 0 },
    { THTMLLib::ColorPicker, 1978621, 0 },
    { THTMLLib::GraphDrawing, 2054981, 0 },
    { THTMLLib::Keyboard, 1987552, 0 },
    { THTMLLib::Calendar, 1913545, THTMLLib::Utilities },
    { THTMLLib::Planning, 1883694, 0 },
    { THTMLLib::Shell, 1891413, THTMLLib::Utilities },
    { THTMLLib::TreeControl, 1928910, THTMLLib::Utilities | THTMLLib::Drag },
    { THTMLLib::Utilities, 1944576, 0 },
    { THTMLLib::Drag, 1977671, 0 },
    { THTMLLib::Grid, 2086000, 0 },
};

// The script elements of the libraries, one per library of the table, made once.
const std::array<std::string, std::size(kLibraries)>& LibraryScriptElements()
{
    static const auto elements = [] {
        std::array<std::string, std::size(kLibraries)> made;
        for (std::size_t n = 0; n < std::size(kLibraries); ++n)
            made[n] = "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\""
                + WebLibUrl(kLibraries[n].item, TWebLibKind::Script) + "\"></script>\r";
        return made;
    }();
    return elements;
}

} // namespace

// The local time in the page head's date format, escaped for a script string. Pages of the same second
// share one text: it is made again only when the second changes (or always, when the environment
// gives the time text its own way).
const std::string& HTMLSiteTimeScriptText()
{
    THTMLContext::TSiteTime& kept = HTMLContext().siteTime;
    if (HTMLEnvironment().localTimeText) {
        kept.text = JSStrEscape(HTMLLocalTimeText(2));
        kept.made = false;
        return kept.text;
    }
    const std::int32_t now = NowLocal();
    if (!kept.made || now != kept.second) {
        kept.text = JSStrEscape(SecondsToText(now, 2));
        kept.second = now;
        kept.made = true;
    }
    return kept.text;
}

namespace {

void Put(TBuffer& out, std::string_view text) { out.AddStr(text); }

} // namespace

THeaderButtons HeaderButtons(std::initializer_list<THTMLButton> buttons)
{
    THeaderButtons set;
    for (THTMLButton button : buttons)
        if (ButtonCodeOf(button) < 48) set.set(static_cast<std::size_t>(ButtonCodeOf(button)));
    return set;
}

THTMLPageFrame::THTMLPageFrame(std::size_t headCapacity)
    : m_head(std::make_unique<TBuffer>(std::min<std::size_t>(headCapacity, 4096), 4096))
    , m_savedLanguage(static_cast<std::uint8_t>(IntlLanguage()))
    , m_extraHeaderButtons(HeaderButtons({ THTMLButton::Help, THTMLButton::Print }))
{ }

void THTMLPageFrame::Clear()
{
    SetPaletteCustom(0);
    m_begun = false;
    m_siteTimeAt = kNoSiteTime;
    m_refreshInterval = 0;
    m_focusOnLoad = m_compactStyle = m_dependentTimer = false;
    m_extraHeaderButtons = HeaderButtons({ THTMLButton::Help, THTMLButton::Print });
    m_headerButtons.reset();
    m_headerBarWanted = false;
    m_toolbar.reset();
    m_headerPager = m_closeButton = m_parametersButton = false;
    m_deleteTarget = nullptr;
    m_closeAfterPost = 0;
    m_closeScript.clear();
    m_urlGiven = false;
    m_validateScript.clear();
    m_validateSlot = TValidateSlot::None;
    m_fieldsToPost = m_postOffered = false;
    m_cancelScript.clear();
    m_refreshScript.clear();
    m_head->Clear();
    m_scriptLibs = THTMLLib::Base;
    for (std::string& section : m_scriptSections) section.clear();
}

// ---------------------------------------------------------------------------------------------------
// Script sections, libraries and the head

std::string THTMLPageFrame::FnctEventAttrText(TScriptSection section) const
{
    if (ScriptSectionText(section).empty()) return {};
    return SectionTexts().eventAttr[static_cast<std::size_t>(section)];
}

void THTMLPageFrame::AddScriptTo(TScriptSection section, std::string_view script)
{
    m_scriptSections[static_cast<std::size_t>(section)] += script;
}

void THTMLPageFrame::AddScriptLineTo(TScriptSection section, std::string_view script)
{
    std::string& text = m_scriptSections[static_cast<std::size_t>(section)];
    text += script;
    text += '\r';
}

void THTMLPageFrame::AddScriptLineTo(TScriptSection section, std::initializer_list<std::string_view> pieces)
{
    std::string& text = m_scriptSections[static_cast<std::size_t>(section)];
    for (const std::string_view piece : pieces) text += piece;
    text += '\r';
}

void THTMLPageFrame::AddScriptBufferTo(TScriptSection section, const TBuffer* script)
{
    if (script == nullptr || script->IsEmpty()) return;
    m_scriptSections[static_cast<std::size_t>(section)] += script->View();
}

void THTMLPageFrame::AddMoveScript()
{
    AddScriptTo(TScriptSection::Global, "\r\r");
    for (const char* line : { "function MoveUpDown(e,el)", "{", "if(e.button==1)", "{",
             "if(e.shiftKey){el.href=el.href+\"UpDown=10&\";el.click();}",
             "else if(e.ctrlKey){el.href=el.href+\"UpDown=5&\";el.click();}", "}", "return true;", "}" })
        AddScriptLineTo(TScriptSection::Global, line);
}

void THTMLPageFrame::AddHeadText(THTMLMarkup markup) { Put(*m_head, markup.Text()); }

void THTMLPageFrame::AddHeadScriptLib(std::int32_t item)
{
    Put(*m_head,
        "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"" + WebLibUrl(item, TWebLibKind::Script)
            + "\"></script>\r");
}

bool THTMLPageFrame::Begin(std::string_view title, std::uint8_t pageKind, bool compactLayout)
{
    if (m_begun) return false;
    m_begun = true;
    m_head->Clear();
    Put(*m_head, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r<html><head>\r");
    if (!compactLayout) {
        Put(*m_head, "<title>");
        HTMLAppendEscaped(*m_head, title, kHTMLTextMax); // HTMLEscapeText: the escaped text cut at 255
        Put(*m_head, "</title>\r<META HTTP-EQUIV=\"imageToolbar\" content=\"no\">\r");
    }
    m_pageKind = pageKind;
    return true;
}

void THTMLPageFrame::AddRefresh(std::string_view url) { AddRefreshTo(url, m_refreshInterval); }

void THTMLPageFrame::AddRefreshTo(std::string_view url, std::uint16_t seconds)
{
    Put(*m_head,
        "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"" + std::to_string(seconds) + "; URL=" + HTMLSafeUrl(url) + "\">\r");
}

void THTMLPageFrame::Assemble(TBuffer& page, bool compactLayout, bool narrow)
{
    page.Swap(m_head.get()); // the page now holds the head, the head buffer the body
    WriteHead(page, compactLayout, narrow);

    Put(page, "\r</head>\r\r<BODY style=\"font-family:Arial;background-color:");
    if (m_pageKind == 0)
        Put(page, "transparent;");
    else if (m_pageKind == kHTMLPaletteCustom)
        Put(page, SkinColorText(kHTMLPaletteCustom));
    else
        Put(page, HTMLAttrScriptEscape(GUISkinValue(4)));
    if (m_pageKind != 0) Put(page, ";");
    if (m_compactStyle) Put(page, "margin:0px;");
    Put(page, "\"\r");
    // The compact layout's head holds no script: its body names no handler either.
    for (std::size_t n = 0; n < kScriptSectionCount && !compactLayout; ++n)
        if (kSections[n].kind == 1 && !m_scriptSections[n].empty()) Put(page, SectionTexts().eventAttr[n]);
    Put(page, ">\r");

    page.AddBuffer(m_head.get());
    m_head->Clear();
    Put(page, "</body></html>");
}

void THTMLPageFrame::WriteHead(TBuffer& out, bool compactLayout, bool narrow)
{
    if (compactLayout) {
        Put(out,
            "<style type=\"text/css\">body{background-color:#FFFFFF;color:#000000;font-size:12px;margin:0px;"
            "padding:0px;}");
        Put(out,
            " table{border:0px;color:#000000;table-layout:fixed;border-collapse:collapse;} "
            "table.grid{width:100%;text-align:left;background-color:");
        Put(out, SkinColorText(23));
        Put(out, ";}");
        Put(out,
            " tr.grid{height:20px;} td{margin:0px;padding:2px;border:0px;} tr.grid td{font-size:10px;border-bottom:"
            "1px solid #FFFFFF;border-left:1px solid #FFFFFF;}");
        Put(out, " tr.header td{background-image:url(");
        Put(out, WebLibGifUrl(TStoreItem::GridHeaderBackground));
        Put(out, ");background-color:");
        Put(out, SkinColorText(16));
        Put(out, ";border:1px solid #FFFFFF;border-bottom:0px;}");
        Put(out,
            " td.lastcell{border-right:1px solid #FFFFFF;width:100%;} a{text-decoration:none;} a.alert{color:"
            "#000000;} select{border:0px;}");
        Put(out,
            " table.Onglet{font-weight:bold;} table.Onglet td{padding:0px;} table.Onglet tr{height:17px;} "
            "td.img{text-align:center;width:20px;");
        Put(out, "}");
        Put(out, " td.date{width:40px;}</style>");
        return;
    }

    // What is the same for every page (the library elements, the section functions' openings and the
    // closing functions) was made once; the site's identity, the time and the sections are the page's.
    const auto& libraryElements = LibraryScriptElements();
    std::uint16_t libs = m_scriptLibs;
    for (std::size_t n = 0; n < std::size(kLibraries); ++n) {
        const TLibrary& library = kLibraries[n];
        if ((libs & library.bit) == 0) continue;
        libs |= library.alsoSets;
        Put(out, libraryElements[n]);
        if (library.bit == THTMLLib::Keyboard) AddScriptLineTo(TScriptSection::OnLoad, "VKbInit();");
        if (library.bit == THTMLLib::Shell) AddScriptLineTo(TScriptSection::OnLoad, "WGUIInit();");
        if (library.bit == THTMLLib::Calendar) {
            std::string months = "var gWMonth=\"";
            for (int month = 1; month <= 12; ++month) months += JSStrEscape(IntlMonthName(month)) + ",";
            AddScriptTo(TScriptSection::Global, months);
            AddScriptLineTo(TScriptSection::Global, JSStrEscape(HTMLIntlText(THTMLTextNo::Today)) + "\";");
            std::string days = "var gWDay=\"";
            for (int day = 1; day <= 7; ++day) days += JSStrEscape(IntlDayName(day)) + ",";
            AddScriptTo(TScriptSection::Global, days);
            AddScriptLineTo(TScriptSection::Global, "\";");
        }
    }
    m_scriptLibs = libs;

    Put(out, "<script type=\"text/javascript\" language=\"JavaScript1.2\">\rgWSiteIdent=\"");
    Put(out, JSStrEscape(HTMLSiteIdentity()));
    Put(out, "\";\rgWSiteTime=\"");
    m_siteTimeAt = out.Size();
    m_siteTimeSize = HTMLSiteTimeScriptText().size();
    Put(out, HTMLSiteTimeScriptText());
    Put(out, "\";");
    if (m_moveScriptWanted) {
        m_moveScriptWanted = false;
        AddMoveScript();
    }
    const TSectionTexts& sectionTexts = SectionTexts();
    for (std::size_t n = 0; n < kScriptSectionCount; ++n) {
        const std::string& text = m_scriptSections[n];
        if (text.empty()) continue;
        if (kSections[n].kind != 0) Put(out, sectionTexts.functionOpen[n]);
        AppendScriptElementSafe(out, text);
        if (kSections[n].kind != 0) Put(out, "\r}");
    }
    Put(out,
        "\rfunction WAbsMainFrame(){return top;}"
        "\rfunction WParentFrame(){var MyF=self;try{while((MyF)&&(MyF.name!=\"WAName\")&&(MyF.name!=\"WChoice\")&&"
        "(MyF.name!=\"WMain\")&&(MyF!=top)&&(MyF.parent!=MyF))"
        "\r{MyF=MyF.parent;}if((MyF)&&(MyF.name==\"WAName\"))MyF=WAbsMainFrame().WMain; return MyF;}catch(e){}}"
        "\r</script>\r"
        "\r<style type=\"text/css\"> select {font-size:9;} a {text-decoration:none;}</style>");
    // A text field 50 characters wide would make the page wider than a phone's frame, and cut the values
    // beside it: in the narrow layout a field takes at most 60 % of the frame's width, which leaves its label
    // column room beside it (a field's share of its cell would not do: a table's column is as wide as the
    // field's own width whatever the field's maximum in percent); a long value wraps instead of running on.
    if (narrow)
        Put(out,
            "\r<style type=\"text/css\">input,select,textarea{max-width:60vw;box-sizing:border-box;}"
            " nobr{white-space:normal;overflow-wrap:anywhere;}</style>");
}

// ---------------------------------------------------------------------------------------------------
// The form's header bar

void THTMLPageFrame::SetCloseAfterPost(std::uint8_t code, std::string_view url)
{
    m_closeButton = true;
    m_closeAfterPost = code;
    m_closeScript = Cut255(url);
    m_urlGiven = !url.empty();
}

void THTMLPageFrame::ToolbarAdd(std::int32_t image, std::string_view caption, std::string_view script)
{
    if (m_toolbar == nullptr) m_toolbar = std::make_unique<TBuffer>(512, 256);
    // Tabs inside the fragments would shift the entry's fields: they become blanks.
    // An entry without picture is shown by its caption.
    // A library picture's URL is letters and digits; a text is copied only when it holds a tab.
    const auto withoutTabs = [](std::string_view text, std::string& scratch) {
        if (text.find('\t') == std::string_view::npos) return text;
        scratch = StrReplaceChar(text, '\t', ' ');
        return std::string_view(scratch);
    };
    std::string scratch;
    if (image != 0) m_toolbar->AddStr(TWebLibUrlText(image, static_cast<std::uint8_t>(TWebLibKind::Gif)).View());
    m_toolbar->AddTabStr(withoutTabs(caption, scratch));
    m_toolbar->AddTabStr(withoutTabs(script, scratch));
    m_toolbar->AddByte('\t');
}

void THTMLPageFrame::NoteFieldToPost(std::string_view name)
{
    // Only fields named by a node's path are written into nodes by the post; command fields ("C_...")
    // and buttons are the page's own business.
    if (!name.empty() && name.front() == ':') m_fieldsToPost = true;
}
