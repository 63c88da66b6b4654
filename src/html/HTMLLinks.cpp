// Styled text, images of the resource store and of URLs, clickable images, links and window links.

#include "html/HTMLBuffer.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "tree/Nod.h"

namespace {

std::string Dec(std::int64_t value) { return std::to_string(value); }

// Takes the text by value so that HTMLCut can shorten the copy in place; the caller's string stays
// whole.
std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The internal fragments

void THTMLWriter::Attr(THTMLBuffer& html, std::string_view name, std::string_view value)
{
    // A control's value comes back when the form is posted: it keeps its blanks (no "&nbsp;").
    if (name == "value") {
        html.Tag(" ").Raw(name).Tag("=\"").Raw(HTMLAttrValueText(value)).Tag("\"");
        return;
    }
    html.Tag(" ").Raw(name).Tag("=\"").Text(value).Tag("\"");
}

// An empty value leaves the attribute out altogether, where Attr would write it as name="".
// Callers use Attr directly when the attribute has to be there even if empty.
void THTMLWriter::AttrIf(THTMLBuffer& html, std::string_view name, std::string_view value)
{
    if (!value.empty()) Attr(html, name, value);
}

void THTMLWriter::StyleAttr(THTMLBuffer& html, std::string_view css)
{
    // No CSS means no style attribute. Otherwise the CSS goes out through Raw after its own
    // escaping, not through Text, because a blank turned into "&nbsp;" would spoil the
    // declarations.
    if (css.empty()) return;
    html.Tag(" style=\"").Raw(HTMLAttrScriptEscape(css)).Tag("\"");
}

void THTMLWriter::SizeAttr(THTMLBuffer& html, std::int32_t n)
{
    // A positive n is a plain size: 20 gives size="20". Zero writes nothing and leaves the width
    // to the browser.
    if (n > 0)
        Attr(html, "size", Dec(n));
    else if (n < 0)
        Attr(html, "size", "%" + Dec(n));
}

// Opens an input element and leaves the tag open: the caller adds its own attributes and then the
// closing ">".
void THTMLWriter::InputBegin(THTMLBuffer& html, int type)
{
    // The position in this table is the type code that callers pass, so entries may not be
    // reordered. A new entry also needs the bound 10 and the list of styled types below to be
    // looked at again.
    static constexpr const char* kTypes[]
        = { "text", "password", "radio", "checkbox", "button", "submit", "reset", "image", "hidden", "file" };
    html.Tag("\r<input");
    // A code outside 0 to 9 gives type="", which a browser treats as a text field, instead of
    // reading past the table.
    Attr(html, "type", type >= 0 && type < 10 ? kTypes[type] : "");
    // Only text, password, button, submit and reset get the element style; radio, checkbox, image,
    // hidden and file go without it.
    if (type == 0 || type == 1 || type == 4 || type == 5 || type == 6) html.Raw(html.ElementStyle());
}

void THTMLWriter::TextInputBegin(
    THTMLBuffer& html, std::string_view id, std::string_view name, std::string_view value, std::int32_t size)
{
    // Tells the page frame about the field before writing it. The frame sets its mark only for a
    // name that begins with ':', so an empty name or a command field changes nothing there.
    html.Frame().NoteFieldToPost(name);
    InputBegin(html, 0);
    AttrIf(html, "id", id);
    AttrIf(html, "name", name);
    AttrIf(html, "value", value);
    // The tag is still open on return, as after InputBegin, so the caller can add handlers before
    // it writes ">".
    SizeAttr(html, size);
}

// ---------------------------------------------------------------------------------------------------
// Text

void THTMLBuffer::WriteStyledText(std::string_view text, bool bold, bool italic)
{
    // The style attribute stays open across the next two lines so that bold and italic can join
    // it; the quote that ends it comes with the <nobr>. That element keeps the text on one line,
    // except in the narrow layout, whose head style lets nobr wrap.
    Tag("<Font style=\"font-size:12;");
    if (bold) Tag("font-weight:Bold;");
    if (italic) Tag("font-style:italic;");
    Tag("\"><nobr>").Text(text).Tag("</nobr></font>");
}

void THTMLBuffer::WriteStyledTextIntl(std::int32_t textNumber, bool bold, bool italic)
{
    WriteStyledText(HTMLIntlText(textNumber), bold, italic);
}

void THTMLBuffer::WriteSpaces(std::uint8_t n)
{
    for (int i = 0; i < n; ++i) Tag("&nbsp;");
}

void THTMLBuffer::WriteImageNote(std::int32_t image, std::string_view text)
{
    WriteLibImage(image);
    Tag("&nbsp;").Tag("<font style=\"font-style:italic;font-size:12;\">").Text(text).Tag("</font>");
}

// ---------------------------------------------------------------------------------------------------
// Images

void THTMLBuffer::WriteImageBegin(std::string_view url)
{
    // Leaves the tag open and ends with a blank, so a caller may append an attribute without a
    // leading blank and must write the ">" itself. WebLinkUrl has to come first, since HTMLSafeUrl
    // codes the URL that it returns.
    Tag("<img align=\"middle\" src=\"").Raw(HTMLSafeUrl(WebLinkUrl(url))).Tag("\" Border=\"0\" ");
}

void THTMLBuffer::WriteLibImageBegin(std::int32_t image)
{
    // A library item's URL is the same in every session and has nothing to code: as WriteImageBegin
    // writes it, without its passes.
    Tag("<img align=\"middle\" src=\"")
        .Raw(TWebLibUrlText(image, static_cast<std::uint8_t>(TWebLibKind::ByContent)).View())
        .Tag("\" Border=\"0\" ");
}

// An image that posts to a URL without needing a form around it: the click builds an empty form,
// hangs it into the body and submits it. The form must be in the document, because browsers do not
// submit a detached one.
void THTMLBuffer::WritePostImage(
    std::string_view url, std::int32_t image, std::string_view title, std::string_view question)
{
    WriteLibImageBegin(image);
    Attr("title", title);
    Attr("style", "cursor:pointer;");
    std::string script;
    // The question only puts a condition in front of the block that follows. The block's braces
    // make that condition cover all its statements; without a question the block runs at once.
    if (!question.empty()) script = "if (confirm('" + JSStrEscape(question) + "')==true)";
    script += "{var F=document.createElement('form');F.method='post';F.action='" + JSStrEscape(url)
        + "';document.body.appendChild(F);F.submit();}";
    Attr("onclick", script);
    Tag(">");
}

void THTMLBuffer::WriteImageUrl(std::string_view url)
{
    WriteImageBegin(url);
    Tag(">");
}

void THTMLBuffer::WriteLibImage(std::int32_t image)
{
    WriteLibImageBegin(image);
    Tag(">");
}

void THTMLBuffer::WriteLibImageAlt(std::int32_t image, std::string_view alt)
{
    WriteLibImageBegin(image);
    // The compact layout drops the alternative text even when one is given.
    if (!alt.empty() && !m_request.m_compactLayout) THTMLWriter::Attr(*this, "alt", alt);
    Tag(">");
}

void THTMLBuffer::WriteLibImageAltIntl(std::int32_t image, std::int32_t altTextNumber)
{
    // Text number 0 stands for "no text": it becomes an empty string, for which WriteLibImageAlt
    // writes no alt attribute.
    WriteLibImageAlt(image, altTextNumber != 0 ? HTMLIntlText(altTextNumber) : std::string());
}

void THTMLBuffer::WriteImageSized(std::string_view url, std::int32_t width, std::int32_t border, std::int32_t height)
{
    // Without a URL nothing is written, not even an empty image. The tag is built here and not by
    // WriteImageBegin because that one fixes the border at 0, while here the caller chooses it.
    if (url.empty()) return;
    Tag("\r<img align=\"middle\"");
    THTMLWriter::Attr(*this, "Border", Dec(border));
    THTMLWriter::Attr(*this, "src", url);
    Raw(HTMLWidthAttrText(width)).Raw(HTMLHeightAttrText(height)).Tag(">");
}

void THTMLBuffer::WriteLibImageDrop(std::int32_t image, std::string_view value)
{
    WriteLibImageBegin(image);
    THTMLWriter::Attr(*this, "value", value);
    Raw(HTMLDragAttrText()).Tag(">");
}

// Writes a picture that runs the caller's script on a click, after a confirmation if there is a
// question. Image 0 writes nothing, so the script is then out of reach.
void THTMLBuffer::WriteImageOnClick(
    std::int32_t image, std::string_view script, std::string_view title, std::string_view question)
{
    if (image == 0) return;
    WriteLibImageBegin(image);
    Tag("style=\"cursor:hand;\"");
    THTMLWriter::AttrIf(*this, "title", title);
    std::string click;
    // The opening brace here and the "};" below belong together and depend on the same test. With
    // question Q and script a();b(); the handler reads if (confirm("Q")==true){a();b();}; so that
    // a refusal skips both calls.
    if (!question.empty()) click = "if (confirm(\"" + JSStrEscape(question) + "\")==true){";
    click += script;
    if (!question.empty()) click += "};";
    // This attribute is delimited by single quotes, unlike most others here, because the confirm
    // call uses double ones. The escape has to be told the same delimiter.
    Tag(" OnClick='").Raw(HTMLAttrScriptEscape(click, '\'')).Tag("'>");
}

// Makes a picture act like the button of the given code: after the confirmation, the click adds a
// hidden input with that button's name to the surrounding form and submits it. The input gets no
// value, so its name alone tells the server which button is meant.
void THTMLBuffer::WriteImageConfirmPost(int code, std::int32_t image, std::string_view title, std::string_view question)
{
    if (image == 0 || question.empty()) return;
    WriteLibImageBegin(image);
    Tag("style=\"cursor:hand;\"");
    THTMLWriter::AttrIf(*this, "title", title);
    // Two layers, inner one first: JSStrEscape makes the question fit the script string, then
    // HTMLAttrScriptEscape makes it fit the attribute. The browser undoes them in the opposite
    // order.
    Tag("\r OnClick=\"if (confirm('").Raw(HTMLAttrScriptEscape(JSStrEscape(question))).Tag("')==true)");
    Tag("\r{var Ip=document.createElement('input')");
    Tag("\r Ip.type='hidden';");
    Tag("\r Ip.name='").Raw(ButtonName(code)).Tag("';");
    Tag("\r var Fm=parentNode;");
    // Climbs from the picture's parent to the nearest form, so the picture must be written inside
    // one: the loop has no other way to end. HTML documents report tag names in capitals, hence
    // 'FORM'.
    Tag("\r while(Fm.tagName!='FORM')Fm=Fm.parentNode;");
    Tag("\r Fm.appendChild(Ip);");
    Tag("\r submit();");
    Tag("\r}");
    Tag("\r\">");
}

void THTMLBuffer::WriteImageConfirmPostIntl(
    int code, std::int32_t image, std::int32_t titleNumber, std::int32_t questionNumber)
{
    WriteImageConfirmPost(code, image, HTMLIntlText(titleNumber), HTMLIntlText(questionNumber));
}

// ---------------------------------------------------------------------------------------------------
// Links

void THTMLBuffer::LinkBegin(
    std::string_view href, std::string_view target, TLinkUnderline underline, std::string_view title)
{
    // HTML does not allow a link inside a link, so m_linkOpen lets only the first one open. A call
    // made while a link is open writes nothing, and what follows lands in the link already there.
    if (m_linkOpen) return;
    m_linkOpen = true;
    Tag("<a");
    THTMLWriter::AttrIf(*this, "href", href);
    THTMLWriter::AttrIf(*this, "target", target);
    THTMLWriter::AttrIf(*this, "title", title);
    if (underline == TLinkUnderline::Yes) Tag(" style=\"text-decoration:underline;\"");
    Tag(">");
}

// May be called with no link open; it then writes nothing. The first LinkEnd closes the link,
// whichever LinkBegin opened it.
void THTMLBuffer::LinkEnd()
{
    if (m_linkOpen) Tag("</a>");
    m_linkOpen = false;
}

void THTMLBuffer::WriteLink(std::string_view href, std::string_view text, std::uint8_t paletteIndex,
    TLinkUnderline underline, std::int32_t altTextNumber, std::int32_t image, std::string_view target)
{
    LinkBegin(href, target, underline, "");
    if (image != 0) WriteLibImageAltIntl(image, altTextNumber);
    if (!text.empty()) {
        // The blank separates picture and text, so it is written only when both are there.
        if (image != 0) Tag("&nbsp;");
        // Palette index 0 means no colour of its own: the text goes out without a font element or
        // mouse handlers.
        if (paletteIndex != 0) {
            Tag("<font").Raw(m_frame.ColorAttrText(paletteIndex));
            // The handler has no quotes around it; the quotes seen here belong to the script's
            // string. Leaving the text restores the colour of the same palette index, entering it
            // shows the frame's inverted one.
            Tag(" OnMouseOut=this.color=\"").Raw(SkinColorText(paletteIndex)).Tag("\"");
            Tag(" OnMouseOver=this.color=\"").Raw(m_frame.SkinColorInvText(paletteIndex)).Tag("\"");
            Tag(">");
        }
        Text(text);
        if (paletteIndex != 0) Tag("</Font>");
    }
    LinkEnd();
}

void THTMLBuffer::WriteNodLink(TNod* node, std::int32_t pageMode, std::int32_t altTextNumber, std::int32_t image,
    std::string_view target, std::string_view text, std::string_view query)
{
    WriteLink(NodPageUrl(node, pageMode, query), text, 0, TLinkUnderline::No, altTextNumber, image, target);
}

void THTMLBuffer::WriteImageLink(
    std::string_view url, std::string_view title, std::int32_t image, std::string_view target)
{
    if (image == 0) return;
    LinkBegin(url, target, TLinkUnderline::No, title);
    WriteLibImage(image);
    LinkEnd();
}

void THTMLBuffer::WriteNodImageLink(std::string_view id, std::int32_t image, std::string_view value,
    std::string_view target, std::string_view query, std::int32_t pageMode, TNod* node, std::int32_t altTextNumber)
{
    // Tests and sets m_linkOpen itself because it writes the anchor by hand: LinkBegin closes its
    // tag at once and would leave no room for the value and drag attributes. The flag must be set
    // for the LinkEnd at the bottom to write "</a>".
    if (m_linkOpen || node == nullptr) return;
    m_linkOpen = true;
    Tag("<a");
    THTMLWriter::AttrIf(*this, "id", id);
    THTMLWriter::AttrIf(*this, "name", id);
    THTMLWriter::AttrIf(*this, "target", target);
    THTMLWriter::Attr(*this, "value", value);
    THTMLWriter::Attr(*this, "href", NodPageUrl(node, pageMode, query));
    Raw(HTMLDragAttrText()).Tag(">");
    WriteLibImageBegin(image);
    // The picture repeats the anchor's id, name, value and drag attributes, so a script finds them
    // on whichever of the two elements an event reports.
    THTMLWriter::AttrIf(*this, "id", id);
    THTMLWriter::AttrIf(*this, "name", id);
    THTMLWriter::Attr(*this, "value", value);
    if (altTextNumber != 0 && !m_request.m_compactLayout)
        THTMLWriter::AttrIf(*this, "alt", HTMLIntlText(altTextNumber));
    Raw(HTMLDragAttrText()).Tag(">");
    LinkEnd();
}

// ---------------------------------------------------------------------------------------------------
// Window links

std::string THTMLBuffer::NodWindowOpenScript(TNod* node, std::int32_t pageMode, TResizable resizable, int height,
    int width, std::string_view windowName, std::string_view query)
{
    if (node == nullptr) return {};
    std::string script
        = "window.open('" + HTMLSafeUrl(NodPageUrl(node, pageMode, query)) + "','" + JSStrEscape(windowName) + "'";
    // With neither width nor height the third argument is left out and the browser chooses the
    // window. Height 400, width 600 and resizable Yes give
    // 'width=600,height=400,resizable=yes,scrollbars=yes,top=300,left=400'; with a width alone the
    // height and its comma are missing.
    if (width != 0 || height != 0) {
        script += ",'";
        if (width != 0) script += "width=" + Dec(width);
        if (width != 0 && height != 0) script += ",";
        if (height != 0) script += "height=" + Dec(height);
        script += resizable == TResizable::Yes ? ",resizable=yes,scrollbars=yes" : ",resizable=no";
        script += ",top=300,left=400'";
    }
    script += ").focus();";
    // The limit counts the whole script, with URL, query and window name, not the URL alone.
    return Cut(std::move(script));
}

void THTMLBuffer::WriteWindowLink(std::string_view url, std::string_view text, TResizable resizable,
    TScrollbars scrollbars, int height, int width, std::uint8_t paletteIndex, std::int32_t altTextNumber,
    std::int32_t image, std::string_view windowName)
{
    // The OnClick value stands without quotes, so it ends at the first blank: nothing up to
    // ".focus()" may contain one, the feature list included. The anchor is written directly and
    // leaves m_linkOpen alone.
    Tag("<A href=\"#\" OnClick=window.open(\"").Raw(HTMLSafeUrl(url)).Tag("\",\"").Raw(HTMLSafeUrl(windowName));
    Tag("\",\"height=").Int(height).Tag(",width=").Int(width).Tag(",dependent=yes,scrollbars=");
    Raw(scrollbars == TScrollbars::Yes ? "yes" : "no")
        .Tag(",resizable=")
        .Raw(resizable == TResizable::Yes ? "yes" : "no");
    Tag("\").focus()");
    // The leading blank is what ends the unquoted handler before this attribute.
    Tag(" OnMouseOut=this.color=\"").Raw(SkinColorText(1)).Tag("\"");
    Tag(" OnMouseOver=this.color=\"").Raw(SkinColorText(paletteIndex)).Tag("\"");
    Tag(">");
    if (image != 0) WriteLibImageAltIntl(image, altTextNumber);
    if (image != 0) Tag("&nbsp;");
    Text(text).Tag("</A>");
}

void THTMLBuffer::WriteNodWindowLink(TNod* node, std::int32_t pageMode, TResizable resizable, TScrollbars scrollbars,
    int height, int width, std::int32_t altTextNumber, std::int32_t image, std::string_view text,
    std::string_view windowName, std::string_view query)
{
    WriteWindowLink(NodPageUrl(node, pageMode, query), text, resizable, scrollbars, height, width, 0, altTextNumber,
        image, windowName);
}

void THTMLBuffer::WritePopupLink(std::string_view url, std::string_view text, TResizable resizable, TScrollbars scroll,
    int height, int width, std::uint8_t paletteIndex, std::int32_t image)
{
    // Here the handler is in double quotes and its strings are in single ones. The window name is
    // fixed, so popups opened from the same page share one window: a second link loads its page
    // into the window that the first one opened.
    Tag("\r<A href=\"#\" OnClick=\"window.open(").Tag("'").Raw(HTMLSafeUrl(url)).Tag("','TEST'");
    Tag(",'Height=").Int(height).Tag(",Width=").Int(width);
    Tag(",directories=no,location=no,menubar=no,resizable=").Raw(resizable == TResizable::Yes ? "Yes" : "No");
    Tag(",scroll=").Raw(scroll == TScrollbars::Yes ? "Yes" : "No");
    // The single quote ends the feature list begun with Height, and the double quote after the
    // call ends the attribute.
    Tag(",status=no,titlebar=no,toolbar=no'").Tag(");\"");
    Tag(" OnMouseOut=this.color=\"").Raw(SkinColorText(1)).Tag("\"");
    Tag(" OnMouseOver=this.color=\"").Raw(SkinColorText(paletteIndex)).Tag("\"");
    Tag(">");
    if (image != 0) WriteLibImage(image);
    if (image != 0) Tag("&nbsp;");
    Text(text).Tag("</A>");
}

void THTMLBuffer::WriteNodPopupLink(TNod* node, std::int32_t pageMode, TResizable resizable, TScrollbars scroll,
    int height, int width, std::int32_t image, std::string_view text, std::string_view query)
{
    WritePopupLink(NodPageUrl(node, pageMode, query), text, resizable, scroll, height, width, 0, image);
}
