/*
 * Carries a request through the page builder: the received bytes lose their head, the posted body
 * is set aside, and a node writes its page into the emptied buffer, which is then closed and
 * framed. Request bytes and page share the one inherited buffer, so the body must be moved out
 * before Clear. PageBegin and PageEnd bracket a page; between them, counters record the open
 * tables, fieldsets and tab strips, and scripts gather in the frame. PageEnd uses both to close
 * the structures, end the form and assemble the result.
 */
#include "html/HTMLBuffer.h"

#include "html/HTMLContext.h"
#include "html/HTMLControl.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "tree/Nod.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// Works on its own copy, so a temporary can be shortened in the middle of an expression.
std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

// What each byte becomes in an escaped text (HTMLEscapeChar), made once; the bytes that stay as they
// are (every one above the blank but " & ' < > \) are marked apart.
struct TEscapeTable {
    std::array<std::string, 256> text;
    std::array<std::uint8_t, 256> plain {}; // bytes, not bools: the four-byte step ands them
};

const TEscapeTable& EscapeTable()
{
    static const TEscapeTable table = [] {
        TEscapeTable made;
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            // The lower bound is tested on the int, since a char may be negative above 127; this
            // way the bytes of UTF-8 letters count as plain.
            made.plain[byte] = byte > 32 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>' && c != '\\';
            // A plain byte leaves its text empty, because the writer copies it from the source and
            // does not look here.
            if (!made.plain[byte]) made.text[byte] = HTMLEscapeChar(c);
        }
        return made;
    }();
    return table;
}

std::string Dec(std::int64_t value) { return std::to_string(value); }

} // namespace

// The runs that need no escaping are copied whole.
void HTMLAppendEscaped(TBuffer& out, std::string_view text, std::size_t limit)
{
    const TEscapeTable& table = EscapeTable();
    // The limit counts bytes written, not bytes read, so a byte with a long escape uses up more of
    // it.
    std::size_t room = limit;
    const auto put = [&](std::string_view piece) {
        if (piece.size() > room) piece = piece.substr(0, room);
        out.AddStr(piece);
        room -= piece.size();
    };
    // The plain bytes are passed in a loop of their own, each run written in one piece.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (room > 0) {
        const std::size_t start = i;
        // Four bytes a step while all are plain (page texts are mostly letters), then byte by byte.
        while (i + 4 <= size
            && (table.plain[bytes[i]] & table.plain[bytes[i + 1]] & table.plain[bytes[i + 2]]
                & table.plain[bytes[i + 3]]))
            i += 4;
        while (i < size && table.plain[bytes[i]]) ++i;
        // The run is empty when two escaped bytes adjoin or the text starts with one.
        if (i > start) put(text.substr(start, i - start));
        // This test has to precede the lookup below, which would otherwise read past the end. For
        // "a<b" the first round writes "a" and the escape of "<"; the second writes "b", finds i
        // equal to 3 and stops here.
        if (i == size || room == 0) break;
        put(table.text[bytes[i]]);
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------------
// The builder of the request being served

THTMLBuffer* HTMLCurrent() { return HTMLContext().current; }
void HTMLSetCurrent(THTMLBuffer* builder) { HTMLContext().current = builder; }

// The previous builder is read in the initializer, before the body replaces it, so nested scopes
// unwind in order.
THTMLCurrentScope::THTMLCurrentScope(THTMLBuffer& builder)
    : m_previous(HTMLCurrent())
{
    HTMLSetCurrent(&builder);
}
THTMLCurrentScope::~THTMLCurrentScope() { HTMLSetCurrent(m_previous); }

// ---------------------------------------------------------------------------------------------------
// Life cycle

THTMLBuffer::THTMLBuffer()
    : THTMLBuffer(65536)
{ }

THTMLBuffer::THTMLBuffer(std::size_t pageCapacity)
    : TBuffer(pageCapacity, 65536)
    , m_request(*this, static_cast<std::uint8_t>(IntlLanguage()))
    , m_frame(pageCapacity)
{ }

THTMLBuffer::~THTMLBuffer()
{
    // Called explicitly so that controls go in the order FreeControls keeps, while the builder's
    // own members still exist.
    FreeControls();
    // Without this, HTMLCurrent would go on returning a pointer to a destroyed builder.
    if (HTMLCurrent() == this) HTMLSetCurrent(nullptr);
}

// Both size arguments are ignored: the new builder gets the default capacity. The caller owns it.
std::unique_ptr<TBuffer> THTMLBuffer::CreateLike(std::size_t, std::size_t) const
{
    TBuffer* like = new THTMLBuffer(); // converted here, where the base is accessible
    return std::unique_ptr<TBuffer>(like);
}

void THTMLBuffer::Clear()
{
    TBuffer::Clear();
    m_frame.Clear();
    m_contentKind = 4;
    m_attachmentName.clear();
    // RenderNodPage carries the value list around this call, since it would be lost here.
    m_request.m_valueList.clear();
    m_linkOpen = m_formOpen = false;
    m_openFieldsets = m_openTables = m_openTabStrips = 0;
    if (!m_request.m_query.empty()) {
        std::string kill;
        // The path is saved before the parameter leaves the query. A later Clear finds no "KILL"
        // and leaves the saved path alone, so it survives the second clearing that a redirect
        // makes.
        if (FindQueryParam("KILL", kill) && !kill.empty()) m_request.m_killPath = kill;
        RemoveQueryParam("KILL");
    }
    m_rightLabels = false;
    // No buffer has this size, so the next NewElementId takes its first branch and starts without
    // a suffix.
    m_lastElementIdSize = static_cast<std::size_t>(-1);
    m_elementIdRepeat = 0;
    m_buttonBarOpen = false;
}

void THTMLBuffer::FreeControls()
{
    // First made first freed; a control's destructor may still look at the ones after it.
    while (!m_controls.empty()) {
        // The control leaves the list before it is destroyed, so a destructor that walks the list
        // does not meet its own entry.
        std::unique_ptr<THTMLControl> control = std::move(m_controls.front());
        m_controls.erase(m_controls.begin());
        control.reset();
    }
}

void THTMLBuffer::FreeControl(THTMLControl& control)
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
        [&control](const std::unique_ptr<THTMLControl>& owned) { return owned.get() == &control; });
    // A control this builder does not own is left alone. Otherwise the caller's reference is dead
    // on return, since the control is destroyed when `freed` goes out of scope.
    if (it == m_controls.end()) return;
    std::unique_ptr<THTMLControl> freed = std::move(*it);
    m_controls.erase(it);
}

THTMLControl& THTMLBuffer::AdoptControl(std::unique_ptr<THTMLControl> control)
{
    // The reference is taken first because `control` is empty once it has been moved into the
    // list.
    THTMLControl& adopted = *control;
    m_controls.push_back(std::move(control));
    adopted.m_builder = this;
    // Only controls with a node use up a serial number, the first getting 1; the others pass 0.
    // The second argument is the control's position in the list, counted from 1.
    adopted.SetElementId(adopted.m_node != nullptr ? ++m_controlSerial : 0, static_cast<int>(m_controls.size()));
    return adopted;
}

TBuffer& THTMLBuffer::PostedSource()
{
    // Before KeepPostedBody has run, the builder's own contents are the body; the cast yields a
    // reference, not a copy.
    return m_request.m_posted != nullptr ? *m_request.m_posted : static_cast<TBuffer&>(*this);
}

void THTMLBuffer::KeepPostedBody()
{
    // With empty contents m_posted stays as it was, so a body kept earlier is not replaced by an
    // empty one.
    if (TBuffer::IsEmpty()) return;
    // A form's fields are copied aside: the page goes on in the room they grew. A large body (an upload of
    // megabytes) changes hands with its block instead, nothing copied; the page goes on in a small room.
    static constexpr std::size_t kMovedBodyMin = 64 * 1024;
    // A body of 65535 bytes is still copied; from 65536 on the blocks are swapped.
    if (TBuffer::Size() >= kMovedBodyMin) {
        m_request.m_posted = std::make_unique<TBuffer>(4096, 4096);
        m_request.m_posted->Swap(this);
        // Reading has to start at the first byte, whatever position came along with the swapped
        // block.
        m_request.m_posted->Seek(0);
        return;
    }
    m_request.m_posted = std::make_unique<TBuffer>(TBuffer::Size(), 4096);
    m_request.m_posted->TakeBuffer(this);
}

std::unique_ptr<TBuffer> THTMLBuffer::ExtractHeader()
{
    if (TBuffer::Size() < 4) return nullptr;
    static constexpr std::string_view kEnd = "\r\n\r\n";
    const std::string_view bytes = TBuffer::View();
    std::size_t matched = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // `matched` is the number of bytes of the end mark seen so far. On a mismatch a CR may
        // itself begin the mark, so counting resumes at 1: in CR LF CR CR LF CR LF the fourth byte
        // resets 3 to 1, and the last three bytes complete the match. Resetting to 0 would miss
        // it.
        if (bytes[i] == kEnd[matched])
            ++matched;
        else
            matched = bytes[i] == '\r' ? 1 : 0;
        if (matched == 4) {
            auto head = std::make_unique<TBuffer>(1024, 1024);
            head->Append(bytes.data(), i + 1);
            // `bytes` looks into this buffer, so the head must be copied out before the deletion.
            // What remains is the start of the posted body.
            TBuffer::Delete(0, i + 1, TFit::Loose);
            return head;
        }
    }
    return nullptr;
}

void THTMLBuffer::RenderNodPage(TNod* node, std::int32_t pageMode)
{
    // Without a node nothing is touched, neither contents nor request.
    if (node == nullptr) return;
    // The value list came with the request: the page reads it and writes it back into its form.
    std::string valueList = std::move(m_request.m_valueList);
    // The posted body stays readable by the page while the page is written into the emptied contents.
    KeepPostedBody();
    Clear();
    m_request.m_valueList = std::move(valueList);
    m_request.m_pageMode = pageMode;
    m_request.m_pageNod = node;
    // The page node is also the form's node until something sets another.
    m_formNod = node;
    node->WriteHTMLPage(*this);
}

void THTMLBuffer::AnswerKeptPage(
    const TNod& /*node*/, std::string_view /*extraKey*/, const std::function<void(THTMLBuffer&)>& write)
{
    write(*this);
}

void THTMLBuffer::WriteRedirectPage(TNod* node, std::int32_t pageMode, std::string_view query)
{
    Clear();
    const std::string url
        = node != nullptr ? NodPageUrl(node, pageMode, query) : HTMLSessionPath() + WebStartPagePath();
    PageBegin("", 0);
    // The page is begun here but not ended: the script reaches it when PageEnd assembles the
    // frame.
    AddOnLoadScriptLine("location=\"" + HTMLSafeUrl(url) + "\";");
}

void THTMLBuffer::WriteRedirectBackPage(TNod* node, std::int32_t pageMode, std::string_view extraQuery)
{
    if (!m_request.m_backLink.empty()) {
        // A back link that leads to a node overrides the caller's node and mode; one that does not
        // leaves them in force. Either way it is used once, and the sub-page is read before the
        // link is emptied.
        if (TNod* back = BackNod()) {
            node = back;
            pageMode = BackSubPage();
        }
        m_request.m_backLink.clear();
    }
    Clear();
    RemoveQueryParam("BACK");
    // This must be a string of its own: WriteRedirectPage takes only a view and calls Clear, which
    // can change m_query, before it uses the text.
    const std::string query = m_request.m_query + std::string(extraQuery);
    WriteRedirectPage(node, pageMode, query);
}

void THTMLBuffer::WriteCloseWindowPage()
{
    Clear();
    // Written without PageBegin, so this is the whole answer, with no head or scripts around it.
    Tag("<html><body onLoad='window.close();'></body></html>");
}

void THTMLBuffer::PageBegin(std::string_view title, std::uint8_t pageKind)
{
    // When Begin declines, nothing below may run: saving the language again after the switch would
    // store the page's language as the program's, and PageEnd would then leave the program in it.
    if (!m_frame.Begin(title, pageKind, m_request.m_compactLayout)) return;
    // The page is written in its own language; the program's comes back at the page end.
    m_frame.m_savedLanguage = static_cast<std::uint8_t>(IntlLanguage());
    if (HTMLAutoLanguage()) IntlSetLanguage(m_request.m_pageLanguage);
    if (m_frame.CompactStyle()) SetElementStyleText(" style=\"font-size:10;\"");
}

void THTMLBuffer::CloseOpenStructures()
{
    // Takes the tables down to one and closes one fieldset, so the loops below only handle what is
    // left. With three tables and one fieldset open it writes two table ends and the fieldset end,
    // and the last step closes the outer table with its cell and row. The loops finish because
    // each End call lowers its counter.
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
    // A second call, or one without a begun page, returns here and adds nothing.
    if (!m_frame.m_begun) return;
    m_frame.m_begun = false;
    // These structures lie inside the form, so they are closed before its end tag is written.
    CloseOpenStructures();

    if (!m_request.m_compactLayout) {
        if (m_frame.m_dependentTimer) AddOnLoadScriptLine("window.setInterval(\"WProcessDependent(false)\", 1000);");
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
        if (m_frame.m_focusOnLoad) {
            AddOnLoadScriptLine("self.focus();");
            AddScriptLineTo(TScriptSection::OnBlur, "self.focus();");
        }
    }

    if (m_formOpen) {
        // Has to come before the form's end tag, while the button would still belong to the form.
        InsertValidateButton();
        m_formOpen = false;
        if (m_frame.m_headerBarWanted) {
            Tag("</TD></TR></TABLE>");
            if (m_frame.m_closeAfterPost != 0) {
                if (m_frame.m_urlGiven)
                    AddScriptLineTo(TScriptSection::OnSubmit, "parent.document.URL=" + m_frame.m_closeScript + ";");
                else
                    AddScriptLineTo(TScriptSection::OnSubmit, "WThisWinDoClose();");
            }
        }
        // Sends the window size back with the form: 1024 by 768 gives the value "1024,768".
        Tag("<Input type=hidden id=\"WSCD\" name=\"WSCD\" value=\"")
            .Int(m_request.m_windowWidth)
            .Tag(",")
            .Int(m_request.m_windowHeight)
            .Tag("\">")
            .Tag("</form>");
    }

    // An interval of 0 means no refresh. The address is rebuilt from the page node, mode and
    // current query, so the reload shows the same view.
    if (m_frame.RefreshInterval() != 0) {
        std::string url = WebNodUrl(m_request.m_pageNod, m_request.m_pageMode);
        if (!m_request.m_query.empty()) url += "?" + m_request.m_query;
        m_frame.AddRefresh(url);
    }

    // Every script line and the refresh must be in the frame by now, as this step puts the frame
    // around the body.
    m_frame.Assemble(*this, m_request.m_compactLayout, m_request.m_smallScreen || m_request.m_sScreen);
    FreeControls();
    // Runs even if PageBegin did not switch the language; the saved value is then the one already
    // set.
    IntlSetLanguage(m_frame.m_savedLanguage);
}

void THTMLBuffer::FocusWindowOnLoad() { AddOnLoadScriptLine("this.focus();"); }

void THTMLBuffer::ResizeOnLoad(int width, int height)
{
    AddOnLoadScriptLine("self.resizeTo(" + Dec(width) + "," + Dec(height) + ");");
}

void THTMLBuffer::FocusElementOnLoad(std::string_view elementId)
{
    // The element is looked up in one script line and tested in the next, so an id missing from
    // the page causes no script error.
    m_frame.AddScriptLineTo(
        TScriptSection::OnLoad, { "var MyItem=document.getElementById(\"", JSStrEscape(elementId), "\");" });
    AddOnLoadScriptLine("if(MyItem){MyItem.focus()};");
}

void THTMLBuffer::ReloadChoiceFrame(
    std::string_view label, std::string_view itemPath, bool refresh, std::string_view query)
{
    UseScriptLibs(THTMLLib::Utilities);
    AddOnLoadScriptLine("var MyFrCh=WAbsMainFrame().WChoice;");
    // The script tests MyFrCh first, so a window without the choice frame does nothing.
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
        // The date comes as digits, so "20240309" gives "2024_03_09 ". The size tests matter
        // because substr throws when its start lies beyond the end; a short date just leaves parts
        // empty.
        text = date.substr(0, 4) + "_" + (date.size() > 4 ? date.substr(4, 2) : "") + "_"
            + (date.size() > 6 ? date.substr(6, 2) : "") + " ";
    }
    text += std::string(name) + "." + std::string(extension);
    m_attachmentName = Cut(std::move(text));
}

// 2419200 seconds are 28 days of 86400. Clear does not reset this time.
void THTMLBuffer::ExpireLater() { m_expiryTime = HTMLNowSeconds() + 2419200; }

std::string THTMLBuffer::NewElementId()
{
    const std::size_t size = TBuffer::Size();
    // At size 500 the calls give "wID500", "wID500_1" and "wID500_2"; once 20 more bytes are
    // written the next is "wID520".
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

THTMLBuffer& THTMLBuffer::Text(std::string_view text)
{
    HTMLAppendEscaped(*this, text);
    return *this;
}

THTMLBuffer& THTMLBuffer::Int(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot fail.
    // No terminator is written; the length comes from `end`.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    return Raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

THTMLBuffer& THTMLBuffer::Attr(THTMLMarkup name, std::string_view value)
{
    // The name is a compile-time literal and goes out unescaped; the value is escaped, so a quote
    // in it cannot end the attribute.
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
    // Stopping at 0 keeps the unsigned counter from wrapping to 255, which would make the closing
    // loops write hundreds of stray end tags.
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
    // The wide empty cell takes up the rest of the row, pushing the tabs to one side; the row
    // after it draws a thin line in a palette colour.
    Tag("<TH WIDTH=99%></TH>").Tag("</tr>").Tag("<tr>").Tag("<td ").Raw(BgColorAttrText(16));
    Tag(" colspan=50 height=1></TD></TR>");
    // A strip is itself a table, so both counters go down; lowering only one would leave PageEnd
    // with a wrong count.
    TableEnd();
    --m_openTabStrips;
}

void THTMLBuffer::CloseInnerTables()
{
    // Without a table even an open fieldset stays open. Otherwise the outermost table is kept, and
    // at most one fieldset is closed.
    if (m_openTables == 0) return;
    while (m_openTables > 1) TableEnd();
    FieldsetEnd();
}
