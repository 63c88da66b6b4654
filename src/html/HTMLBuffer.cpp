#include "html/HTMLBuffer.h"

#include "html/HTMLContext.h"
#include "html/HTMLControl.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

namespace {

// What each script section is; its text belongs to the page (THTMLBuffer::m_scriptSections).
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

// What each byte becomes in an escaped text (HTMLEscapeChar), made once; the bytes that stay as they
// are (every one above the blank but " & ' < > \) are marked apart.
struct TEscapeTable {
    std::array<std::string, 256> text;
    std::array<bool, 256> plain {};
};

const TEscapeTable& EscapeTable()
{
    static const TEscapeTable table = [] {
        TEscapeTable made;
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            made.plain[byte] = byte > 32 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>' && c != '\\';
            if (!made.plain[byte]) made.text[byte] = HTMLEscapeChar(c);
        }
        return made;
    }();
    return table;
}

// The escaped form of a text (HTMLEscapeAppend) appended where it goes, at most limit bytes of it: the
// runs that need no escaping are copied whole.
void AppendEscaped(TBuffer& out, std::string_view text, std::size_t limit = static_cast<std::size_t>(-1))
{
    const TEscapeTable& table = EscapeTable();
    std::size_t room = limit;
    const auto put = [&](std::string_view piece) {
        if (piece.size() > room) piece = piece.substr(0, room);
        out.AddStr(piece);
        room -= piece.size();
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size() && room > 0; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (table.plain[byte]) continue;
        put(text.substr(start, i - start));
        put(table.text[byte]);
        start = i + 1;
    }
    if (room > 0 && start < text.size()) put(text.substr(start));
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
    { THTMLLib::DropDownMenu, 1779326, 0 },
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

std::string Dec(std::int64_t value) { return std::to_string(value); }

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

// The local time in the page head's date format, escaped for a script string. Pages of the same second
// share one text: it is made again only when the second changes (or always, when the environment
// gives the time text its own way).
const std::string& SiteTimeScriptText()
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

} // namespace

// ---------------------------------------------------------------------------------------------------
// The current builder and the script sections

THTMLBuffer* HTMLCurrent() { return HTMLContext().current; }
void HTMLSetCurrent(THTMLBuffer* builder) { HTMLContext().current = builder; }

THTMLCurrentScope::THTMLCurrentScope(THTMLBuffer& builder)
    : m_previous(HTMLCurrent())
{
    HTMLSetCurrent(&builder);
}
THTMLCurrentScope::~THTMLCurrentScope() { HTMLSetCurrent(m_previous); }

std::string HTMLScriptSectionText(TScriptSection section)
{
    const THTMLBuffer* builder = HTMLCurrent();
    return builder != nullptr ? builder->ScriptSectionText(section) : std::string();
}

std::string HTMLFnctEventAttrText(TScriptSection section)
{
    const THTMLBuffer* builder = HTMLCurrent();
    if (builder == nullptr || builder->ScriptSectionText(section).empty()) return {};
    return SectionTexts().eventAttr[static_cast<std::size_t>(section)];
}

THeaderButtons HeaderButtons(std::initializer_list<THTMLButton> buttons)
{
    THeaderButtons set;
    for (THTMLButton button : buttons)
        if (ButtonCodeOf(button) < 48) set.set(static_cast<std::size_t>(ButtonCodeOf(button)));
    return set;
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

THTMLBuffer::THTMLBuffer()
    : THTMLBuffer(65536)
{ }

THTMLBuffer::THTMLBuffer(std::size_t pageCapacity)
    : TBuffer(pageCapacity, 65536)
    , m_head(std::make_unique<TBuffer>(std::min<std::size_t>(pageCapacity, 4096), 4096))
{
    m_pageLanguage = static_cast<std::uint8_t>(IntlLanguage());
    m_savedLanguage = m_pageLanguage;
    m_extraHeaderButtons = HeaderButtons({ THTMLButton::Help, THTMLButton::Print });
}

THTMLBuffer::~THTMLBuffer()
{
    FreeControls();
    if (HTMLCurrent() == this) HTMLSetCurrent(nullptr);
}

std::unique_ptr<TBuffer> THTMLBuffer::CreateLike(std::size_t, std::size_t) const
{
    TBuffer* like = new THTMLBuffer(); // converted here, where the base is accessible
    return std::unique_ptr<TBuffer>(like);
}

void THTMLBuffer::Clear()
{
    TBuffer::Clear();
    SetPaletteCustom(0);
    m_contentKind = 4;
    m_attachmentName.clear();
    m_valueList.clear();
    m_pageBegun = m_linkOpen = m_formOpen = false;
    m_openFieldsets = m_openTables = m_openTabStrips = 0;
    m_refreshInterval = 0;
    m_focusOnLoad = m_compactStyle = m_dependentTimer = false;
    m_extraHeaderButtons = HeaderButtons({ THTMLButton::Help, THTMLButton::Print });
    m_headerButtons.reset();
    if (!m_query.empty()) {
        std::string kill;
        if (FindQueryParam("KILL", kill) && !kill.empty()) m_killPath = kill;
        RemoveQueryParam("KILL");
    }
    m_headerBarWanted = m_rightLabels = false;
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
    if (m_head) m_head->Clear();
    m_scriptLibs = THTMLLib::Base;
    for (std::string& section : m_scriptSections) section.clear();
    m_lastElementIdSize = static_cast<std::size_t>(-1);
    m_elementIdRepeat = 0;
    m_buttonBarOpen = false;
}

void THTMLBuffer::FreeControls()
{
    // First made first freed; a control's destructor may still look at the ones after it.
    while (!m_controls.empty()) {
        std::unique_ptr<THTMLControl> control = std::move(m_controls.front());
        m_controls.erase(m_controls.begin());
        control.reset();
    }
}

void THTMLBuffer::FreeControl(THTMLControl& control)
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
        [&control](const std::unique_ptr<THTMLControl>& owned) { return owned.get() == &control; });
    if (it == m_controls.end()) return;
    std::unique_ptr<THTMLControl> freed = std::move(*it);
    m_controls.erase(it);
}

THTMLControl& THTMLBuffer::AdoptControl(std::unique_ptr<THTMLControl> control)
{
    THTMLControl& adopted = *control;
    m_controls.push_back(std::move(control));
    adopted.m_builder = this;
    adopted.SetElementId(adopted.m_node != nullptr ? ++m_controlSerial : 0, static_cast<int>(m_controls.size()));
    return adopted;
}

TBuffer& THTMLBuffer::PostedSource() { return m_posted != nullptr ? *m_posted : static_cast<TBuffer&>(*this); }

std::unique_ptr<TBuffer> THTMLBuffer::ExtractHeader()
{
    if (TBuffer::Size() < 4) return nullptr;
    static constexpr std::string_view kEnd = "\r\n\r\n";
    const std::string_view bytes = TBuffer::View();
    std::size_t matched = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == kEnd[matched])
            ++matched;
        else
            matched = bytes[i] == '\r' ? 1 : 0;
        if (matched == 4) {
            auto head = std::make_unique<TBuffer>(1024, 1024);
            head->Append(bytes.data(), i + 1);
            TBuffer::Delete(0, i + 1, TFit::Loose);
            return head;
        }
    }
    return nullptr;
}

void THTMLBuffer::RenderNodPage(TNod* node, std::int32_t pageMode)
{
    if (node == nullptr) return;
    // The value list came with the request: the page reads it and writes it back into its form.
    std::string valueList = std::move(m_valueList);
    // The posted body stays readable by the page while the page is written into the emptied contents.
    if (!TBuffer::IsEmpty()) {
        m_posted = std::make_unique<TBuffer>(TBuffer::Size(), 4096);
        m_posted->TakeBuffer(this);
    }
    Clear();
    m_valueList = std::move(valueList);
    m_pageMode = pageMode;
    m_pageNod = node;
    m_formNod = node;
    node->WriteHTMLPage();
}

void THTMLBuffer::WriteRedirectPage(TNod* node, std::int32_t pageMode, std::string_view query)
{
    Clear();
    const std::string url
        = node != nullptr ? NodPageUrl(node, pageMode, query) : HTMLSessionPath() + WebStartPagePath();
    PageBegin("", 0);
    AddOnLoadScriptLine("location=\"" + HTMLSafeUrl(url) + "\";");
}

void THTMLBuffer::WriteRedirectBackPage(TNod* node, std::int32_t pageMode, std::string_view extraQuery)
{
    if (!m_backLink.empty()) {
        if (TNod* back = BackNod()) {
            node = back;
            pageMode = BackSubPage();
        }
        m_backLink.clear();
    }
    Clear();
    RemoveQueryParam("BACK");
    const std::string query = m_query + std::string(extraQuery);
    WriteRedirectPage(node, pageMode, query);
}

void THTMLBuffer::WriteCloseWindowPage()
{
    Clear();
    Tag("<html><body onLoad='window.close();'></body></html>");
}

void THTMLBuffer::PageBegin(std::string_view title, std::uint8_t pageKind)
{
    if (m_pageBegun) return;
    m_pageBegun = true;
    m_savedLanguage = static_cast<std::uint8_t>(IntlLanguage());
    if (HTMLAutoLanguage()) IntlSetLanguage(m_pageLanguage);
    if (m_compactStyle) SetElementStyleText(" style=\"font-size:10;\"");
    m_head->Clear();
    m_head->AddStr("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r<html><head>\r");
    if (!m_compactLayout) {
        m_head->AddStr("<title>");
        AppendEscaped(*m_head, title, kHTMLTextMax); // HTMLEscapeText: the escaped text cut at 255
        m_head->AddStr("</title>\r<META HTTP-EQUIV=\"imageToolbar\" content=\"no\">\r");
    }
    m_pageKind = pageKind;
}

void THTMLBuffer::CloseOpenStructures()
{
    CloseInnerTables();
    while (m_openTabStrips > 0) TabStripEnd();
    while (m_openTables > 1) TableEnd();
    while (m_openFieldsets > 0) FieldsetEnd();
    if (m_openTables == 1) {
        Tag("</td></tr>");
        TableEnd();
    }
}

void THTMLBuffer::PageEnd()
{
    if (!m_pageBegun) return;
    m_pageBegun = false;
    CloseOpenStructures();

    if (!m_compactLayout) {
        if (m_dependentTimer) AddOnLoadScriptLine("window.setInterval(\"WProcessDependent(false)\", 1000);");
        // The same lines on every page, joined once.
        static const std::string submitLines = [] {
            std::string lines = "if(window.name==\"WMain\"){\r"
                                "var MyFrCh=WAbsMainFrame().WChoice;\r"
                                " if(MyFrCh){MyFrCh.WFormCopyTo(WAbsMainFrame().WMain.document.forms[0]);}\r";
            for (const char* name : { "Form", "Args" }) {
                lines += " var MyElem=document.createElement(\"input\");\r";
                lines += std::string(" MyElem.name=\"") + name + "\";\r";
                lines += std::string(" MyElem.value=\"WAbsMainFrame().gWMainData.") + name + "\";\r";
                lines += " MyElem.type=\"hidden\";\r";
                lines += " event.srcElement.appendChild(MyElem);\r";
            }
            lines += "}\r";
            return lines;
        }();
        AddScriptTo(TScriptSection::OnSubmit, submitLines);
        AddScriptLineTo(TScriptSection::OnDragStart, "WDD1();");
        if (m_focusOnLoad) {
            AddOnLoadScriptLine("self.focus();");
            AddScriptLineTo(TScriptSection::OnBlur, "self.focus();");
        }
    }

    if (m_formOpen) {
        InsertValidateButton();
        m_formOpen = false;
        if (m_headerBarWanted) {
            Tag("</TD></TR></TABLE>");
            if (m_closeAfterPost != 0) {
                if (m_urlGiven)
                    AddScriptLineTo(TScriptSection::OnSubmit, "parent.document.URL=" + m_closeScript + ";");
                else
                    AddScriptLineTo(TScriptSection::OnSubmit, "WThisWinDoClose();");
            }
        }
        Tag("<Input type=hidden id=\"WSCD\" name=\"WSCD\" value=\"")
            .Int(m_windowWidth)
            .Tag(",")
            .Int(m_windowHeight)
            .Tag("\">")
            .Tag("</form>");
    }

    if (m_refreshInterval != 0) {
        std::string meta = "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"" + Dec(m_refreshInterval) + "; URL=";
        std::string url = WebNodUrl(m_pageNod, m_pageMode);
        if (!m_query.empty()) url += "?" + m_query;
        meta += HTMLSafeUrl(url) + "\">\r";
        m_head->AddStr(meta);
    }

    TBuffer::Swap(m_head.get()); // the builder now holds the head, the head buffer the body
    WriteHeadFrame();

    Raw("\r</head>\r\r<BODY style=\"font-family:Arial;background-color:");
    if (m_pageKind == 0)
        Tag("transparent;");
    else if (m_pageKind == kHTMLPaletteCustom)
        Raw(HTMLSkinColorText(kHTMLPaletteCustom)).Tag(";");
    else
        Raw(HTMLAttrScriptEscape(GUISkinValue(4))).Tag(";");
    if (m_compactStyle) Tag("margin:0px;");
    Tag("\"\r");
    for (std::size_t n = 0; n < kScriptSectionCount; ++n)
        if (kSections[n].kind == 1 && !m_scriptSections[n].empty()) Raw(SectionTexts().eventAttr[n]);
    Tag(">\r");

    TBuffer::AddBuffer(m_head.get());
    m_head->Clear();
    Tag("</body></html>");
    FreeControls();
    IntlSetLanguage(m_savedLanguage);
}

void THTMLBuffer::WriteHeadFrame()
{
    if (m_compactLayout) {
        Tag("<style type=\"text/css\">body{background-color:#FFFFFF;color:#000000;font-size:12px;margin:0px;"
            "padding:0px;}");
        Tag(" table{border:0px;color:#000000;table-layout:fixed;border-collapse:collapse;} "
            "table.grid{width:100%;text-align:left;background-color:")
            .Raw(HTMLSkinColorText(23))
            .Tag(";}");
        Tag(" tr.grid{height:20px;} td{margin:0px;padding:2px;border:0px;} tr.grid td{font-size:10px;border-bottom:"
            "1px solid #FFFFFF;border-left:1px solid #FFFFFF;}");
        Tag(" tr.header td{background-image:url(")
            .Raw(WebLibGifUrl(TStoreItem::GridHeaderBackground))
            .Tag(");background-color:")
            .Raw(HTMLSkinColorText(16))
            .Tag(";border:1px solid #FFFFFF;border-bottom:0px;}");
        Tag(" td.lastcell{border-right:1px solid #FFFFFF;width:100%;} a{text-decoration:none;} a.alert{color:"
            "#000000;} select{border:0px;}");
        Tag(" table.Onglet{font-weight:bold;} table.Onglet td{padding:0px;} table.Onglet tr{height:17px;} "
            "td.img{text-align:center;width:20px;");
        Tag("}");
        Tag(" td.date{width:40px;}</style>");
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
        Raw(libraryElements[n]);
        if (library.bit == THTMLLib::Keyboard) AddOnLoadScriptLine("VKbInit();");
        if (library.bit == THTMLLib::Shell) AddOnLoadScriptLine("WGUIInit();");
        if (library.bit == THTMLLib::Calendar) {
            std::string months = "var gWMonth=\"";
            for (int month = 1; month <= 12; ++month) months += JSStrEscape(IntlMonthName(month)) + ",";
            AddScript(months);
            AddScriptLine(JSStrEscape(HTMLIntlText(THTMLTextNo::Today)) + "\";");
            std::string days = "var gWDay=\"";
            for (int day = 1; day <= 7; ++day) days += JSStrEscape(IntlDayName(day)) + ",";
            AddScript(days);
            AddScriptLine("\";");
        }
    }
    m_scriptLibs = libs;

    Tag("<script type=\"text/javascript\" language=\"JavaScript1.2\">\rgWSiteIdent=\"");
    Raw(JSStrEscape(HTMLSiteIdentity()));
    Tag("\";\rgWSiteTime=\"").Raw(SiteTimeScriptText()).Tag("\";");
    if (m_moveScriptWanted) {
        m_moveScriptWanted = false;
        HTMLWriteMoveUpDownScript();
    }
    const TSectionTexts& sectionTexts = SectionTexts();
    for (std::size_t n = 0; n < kScriptSectionCount; ++n) {
        const std::string& text = m_scriptSections[n];
        if (text.empty()) continue;
        if (kSections[n].kind != 0) Raw(sectionTexts.functionOpen[n]);
        AppendScriptElementSafe(*this, text);
        if (kSections[n].kind != 0) Tag("\r}");
    }
    Tag("\rfunction WAbsMainFrame(){return top;}"
        "\rfunction WParentFrame(){var MyF=self;try{while((MyF)&&(MyF.name!=\"WAName\")&&(MyF.name!=\"WChoice\")&&"
        "(MyF.name!=\"WMain\")&&(MyF!=top)&&(MyF.parent!=MyF))"
        "\r{MyF=MyF.parent;}if((MyF)&&(MyF.name==\"WAName\"))MyF=WAbsMainFrame().WMain; return MyF;}catch(e){}}"
        "\r</script>\r"
        "\r<style type=\"text/css\"> select {font-size:9;} a {text-decoration:none;}</style>");
}

void THTMLBuffer::AddHeadText(THTMLMarkup markup) { m_head->AddStr(markup.Text()); }

void THTMLBuffer::AddHeadScriptLib(std::int32_t item)
{
    m_head->AddStr("<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\""
        + WebLibUrl(item, TWebLibKind::Script) + "\"></script>\r");
}

void THTMLBuffer::AddScriptTo(TScriptSection section, std::string_view script)
{
    m_scriptSections[static_cast<std::size_t>(section)] += script;
}

void THTMLBuffer::AddScriptLineTo(TScriptSection section, std::string_view script)
{
    std::string& text = m_scriptSections[static_cast<std::size_t>(section)];
    text += script;
    text += '\r';
}

void THTMLBuffer::AddScriptBufferTo(TScriptSection section, const TBuffer* script)
{
    if (script == nullptr || script->IsEmpty()) return;
    m_scriptSections[static_cast<std::size_t>(section)] += script->View();
}

void THTMLBuffer::FocusWindowOnLoad() { AddOnLoadScriptLine("this.focus();"); }

void THTMLBuffer::ResizeOnLoad(int width, int height)
{
    AddOnLoadScriptLine("self.resizeTo(" + Dec(width) + "," + Dec(height) + ");");
}

void THTMLBuffer::FocusElementOnLoad(std::string_view elementId)
{
    AddOnLoadScriptLine("var MyItem=document.getElementById(\"" + JSStrEscape(elementId) + "\");");
    AddOnLoadScriptLine("if(MyItem){MyItem.focus()};");
}

void THTMLBuffer::ReloadChoiceFrame(
    std::string_view label, std::string_view itemPath, bool refresh, std::string_view query)
{
    UseScriptLibs(THTMLLib::Utilities);
    AddOnLoadScriptLine("var MyFrCh=WAbsMainFrame().WChoice;");
    std::string line
        = "if (MyFrCh){MyFrCh.document.URL=_FieldGet(MyFrCh.document.URL,1,\"?\")+\"?" + HTMLSafeUrl(query) + "\"";
    if (refresh) line += "+\"Refr&\"";
    if (!itemPath.empty()) line += Cut("+\"ITEM=" + HTMLSafeUrl(itemPath) + "&LABEL=" + HTMLSafeUrl(label) + "&\"", 63);
    line += ";}";
    AddOnLoadScriptLine(line);
}

void THTMLBuffer::SetAttachment(
    std::uint8_t contentKind, std::string_view name, bool withDate, std::string_view extension)
{
    m_contentKind = contentKind;
    std::string text;
    if (withDate) {
        const std::string date = HTMLLocalTimeText(8);
        text = date.substr(0, 4) + "_" + (date.size() > 4 ? date.substr(4, 2) : "") + "_"
            + (date.size() > 6 ? date.substr(6, 2) : "") + " ";
    }
    text += std::string(name) + "." + std::string(extension);
    m_attachmentName = Cut(std::move(text));
}

void THTMLBuffer::ExpireLater() { m_expiryTime = HTMLNowSeconds() + 2419200; }

std::string THTMLBuffer::NewElementId()
{
    const std::size_t size = TBuffer::Size();
    if (size != m_lastElementIdSize) {
        m_lastElementIdSize = size;
        m_elementIdRepeat = 0;
        return MakeElementId(static_cast<std::int64_t>(size));
    }
    // Asked again before anything was written: a second id at the same size must still be unique.
    return MakeElementId(static_cast<std::int64_t>(size)) + "_" + Dec(++m_elementIdRepeat);
}

// ---------------------------------------------------------------------------------------------------
// Writing markup

std::string THTMLBuffer::TakeKillPath()
{
    std::string kill;
    if (FindQueryParam("KILL", kill) && !kill.empty())
        RemoveQueryParam("KILL");
    else
        kill = std::move(m_killPath);
    m_killPath.clear();
    return kill;
}

THTMLBuffer& THTMLBuffer::Raw(std::string_view markup)
{
    TBuffer::AddStr(markup);
    return *this;
}

THTMLBuffer& THTMLBuffer::Tag(THTMLMarkup markup) { return Raw(markup.Text()); }

THTMLBuffer& THTMLBuffer::Text(std::string_view text)
{
    AppendEscaped(*this, text);
    return *this;
}

THTMLBuffer& THTMLBuffer::Int(std::int64_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    return Raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

THTMLBuffer& THTMLBuffer::Attr(THTMLMarkup name, std::string_view value)
{
    Tag(" ").Raw(name.Text()).Tag("=\"");
    return Text(value).Tag("\"");
}

THTMLBuffer& THTMLBuffer::TrustedStoreMarkup(std::int32_t item) { return Raw(HTMLStoreItemBytes(item)); }

THTMLBuffer& THTMLBuffer::TextAreaText(std::string_view text) { return Raw(HTMLTextAreaText(text)); }

THTMLBuffer& THTMLBuffer::ComposedListing(const TBuffer& listing) { return Raw(listing.View()); }

// ---------------------------------------------------------------------------------------------------
// Page structure counters

void THTMLBuffer::TableEnd()
{
    if (m_openTables == 0) return;
    Tag("</table>");
    --m_openTables;
}

void THTMLBuffer::FieldsetEnd()
{
    if (m_openFieldsets == 0) return;
    Tag("</fieldset>");
    --m_openFieldsets;
}

void THTMLBuffer::TabStripEnd()
{
    if (m_openTabStrips == 0) return;
    Tag("<TH WIDTH=99%></TH>").Tag("</tr>").Tag("<tr>").Tag("<td ").Raw(HTMLBgColorAttrText(16));
    Tag(" colspan=50 height=1></TD></TR>");
    TableEnd();
    --m_openTabStrips;
}

void THTMLBuffer::CloseInnerTables()
{
    if (m_openTables == 0) return;
    while (m_openTables > 1) TableEnd();
    FieldsetEnd();
}
