// Layout writers: the element style, counted tables, form tables, tool cells, title boxes and bars,
// fieldsets, tab strips, slide boxes, list tables and the CSS of style records.

#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/BDRess.h"
#include "kernel/K2ByteReader.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod.h"

namespace {

// The shared opening of the grey tool cells. Each writer that uses it also writes the closing tag.
constexpr THTMLMarkup kToolCell = "<td style=\"background-color:#D0D0D0;\">";

} // namespace

// Prepares the style that tables, rows and selects copy into their opening tags. It is kept as a
// finished attribute with a leading space, so it can follow a tag name directly.
void THTMLBuffer::SetElementStyle(
    std::int32_t size, std::uint8_t paletteIndex, bool alternativeFont, bool italic, bool bolder)
{
    // With all arguments at their defaults the style is emptied, so later tags carry no style
    // attribute from here.
    if (size == 0 && paletteIndex == 0 && !alternativeFont && !italic && !bolder) {
        m_elementStyle.clear();
        return;
    }
    std::string style = " style=\"";
    if (size != 0) style += "font-size:" + std::to_string(size) + ";";
    if (paletteIndex != 0) style += "color:" + SkinColorText(paletteIndex) + ";";
    if (bolder) style += "font-weight:bolder;";
    if (italic) style += "font-style:italic;";
    if (alternativeFont) style += "font-family:Arial Alternative;";
    style += "\"";
    // The limit counts the closing quote, which would be lost from a longer text. With size 14, a
    // seven-character colour and all three flags the text has 103 characters, so there is little
    // room for another property.
    m_elementStyle = style.substr(0, 127);
}

void THTMLBuffer::TableBegin(std::uint8_t background, std::int32_t border, std::int32_t width)
{
    Tag("<table");
    if (border != 0) Tag(" border=").Int(border);
    Raw(HTMLWidthAttrText(width)).Raw(BgColorAttrText(background)).Raw(m_elementStyle);
    Tag(" cellpadding=1 style=\"border-collapse:collapse\">");
    // The count of open tables goes up with each table left open here; close it with TableEnd.
    ++m_openTables;
}

void THTMLBuffer::PlainTableBegin(std::uint8_t background)
{
    // Unlike TableBegin this ignores the element style and sets no spacing or border, which suits
    // tables used for layout inside a cell.
    Tag("\r<table border=0 cellspacing=0 cellpadding=0 ").Raw(BgColorAttrText(background)).Tag(">");
    ++m_openTables;
}

// Opens a table that reaches down to the bottom of the window. Its height is first estimated on
// the server and then corrected by a script once the page has loaded. The script finds the table
// by a fixed id, so a page can hold one such table.
void THTMLBuffer::FillHeightTableBegin(std::uint8_t background, std::int32_t border)
{
    UseScriptLibs(THTMLLib::Utilities);
    // The height becomes the window's inner height less the table's top: 600 with a top at 150
    // gives 450. A negative result is ignored and the written height stays.
    AddOnLoadScriptLine("var MyRHL=document.getElementById(\"RHLimit\");\rif(MyRHL){\rMyH=(document.body.clientHeight-"
                        "_GetPosY(MyRHL));\rif(MyH>=0){MyRHL.style.height=MyH;}\r}");
    Tag("<table id=\"RHLimit\"");
    if (border != 0) Tag(" border=").Int(border);
    Raw(BgColorAttrText(background)).Raw(m_elementStyle);
    Tag(" cellpadding=0 cellspacing=0 style=\"border-collapse:collapse;height:");
    // The estimate needs an open form and a known window height: 600 gives 575. Without them, or
    // at 25 and below, the table asks for the full height instead.
    if (m_formOpen && m_request.m_windowHeight > 25)
        Int(m_request.m_windowHeight - 25);
    else
        Tag("100%");
    Tag(";width:100%\">");
    ++m_openTables;
}

void THTMLBuffer::FillHeightTableEnd()
{
    // A last row claiming the full height takes up the spare space, so the rows above keep their
    // natural height.
    Tag("<tr height=100%><td>&nbsp;</td></tr>");
    TableEnd();
}

void THTMLBuffer::RowBegin(std::int32_t height, std::uint8_t background)
{
    // Opens the row only; the caller writes the cells and the closing tag.
    Tag("<tr").Raw(HTMLHeightAttrText(height)).Raw(BgColorAttrText(background)).Raw(m_elementStyle).Tag(">");
}

void THTMLBuffer::WriteNoteRow(std::string_view text)
{
    // The span of 100 lets the note cover the whole row without knowing the number of columns, for
    // tables up to that width.
    Tag("<tr><td colspan=100><nobr><font style=\"font-size:10;font-weight:Bold;font-style:italic;color:#606060\">");
    Text(text).Tag("</font></nobr></td></tr>");
}

// ---------------------------------------------------------------------------------------------------
// Cells

void THTMLBuffer::WriteTextCell(std::string_view text) { Tag("<td>").Text(text).Tag("</td>"); }

void THTMLBuffer::WriteStyledTextCell(std::string_view text, bool bold, bool italic)
{
    Tag("<td>");
    WriteStyledText(text, bold, italic);
    Tag("</td>");
}

void THTMLBuffer::WriteEmptyCell() { Tag("<td></td>"); }

void THTMLBuffer::WriteImageCellIntl(std::int32_t image, std::int32_t altNumber)
{
    Tag("<td>");
    // Image 0 leaves the cell empty but present, so the columns still line up.
    if (image != 0) WriteLibImageAltIntl(image, altNumber);
    Tag("</td>");
}

void THTMLBuffer::WriteHeaderCell(std::string_view text)
{
    Tag("<TD background=\"").Text(GUISkinValue(23)).Tag("\">").Text(text).Tag("</td>");
}

void THTMLBuffer::WriteHeaderCellIntl(std::int32_t textNumber) { WriteHeaderCell(HTMLIntlText(textNumber)); }

void THTMLBuffer::WriteToolCellNodLink(
    TNod* node, std::int32_t pageMode, std::int32_t altNumber, std::int32_t image, std::string_view query)
{
    Tag(kToolCell);
    WriteNodLink(node, pageMode, altNumber, image, "", "", query);
    Tag("</td>");
}

void THTMLBuffer::WriteToolCellImageLink(
    TNod* node, std::int32_t pageMode, std::string_view alt, std::int32_t image, std::string_view query)
{
    Tag(kToolCell);
    // The link is opened and closed by hand so that the alternative text can be given directly and
    // not by text number.
    LinkBegin(NodPageUrl(node, pageMode, query), "", TLinkUnderline::No, "");
    WriteLibImageAlt(image, alt);
    LinkEnd();
    Tag("</td>");
}

void THTMLBuffer::WriteToolCellBlankLink(
    TNod* node, std::int32_t pageMode, std::string_view text, std::string_view query)
{
    Tag(kToolCell);
    // The two zeros leave out the alternative text and the image, so the link shows its text and
    // opens in a new window.
    WriteNodLink(node, pageMode, 0, 0, "_Blank", text, query);
    Tag("</td>");
}

void THTMLBuffer::WriteToolCellWindowLink(TNod* node, std::int32_t pageMode, TResizable resizable,
    TScrollbars scrollbars, int height, int width, std::int32_t altNumber, std::int32_t image, std::string_view text,
    std::string_view windowName, std::string_view query)
{
    Tag(kToolCell);
    WriteNodWindowLink(node, pageMode, resizable, scrollbars, height, width, altNumber, image, text, windowName, query);
    Tag("</td>");
}

void THTMLBuffer::WriteToolCellOnClick(
    std::int32_t image, std::string_view script, std::string_view title, std::string_view question)
{
    Tag(kToolCell);
    WriteImageOnClick(image, script, title, question);
    Tag("</td>");
}

// Does not delete by itself: the click opens a small window on the node's own page with the
// confirmation query. WriteToolCellDelete, by contrast, asks in place and posts to the page that
// lists the node.
void THTMLBuffer::WriteToolCellKill(TNod* node)
{
    // The window opener called in the click script comes from the shell library.
    UseScriptLibs(THTMLLib::Shell);
    Tag(kToolCell);
    WriteLibImageBegin(TStoreItem::ButtonDelete);
    // The node's caption is added as alternative text only outside the compact layout and if there
    // is a node to name.
    if (!m_request.m_compactLayout && node != nullptr) {
        THTMLWriter::Attr(*this, "alt", HTMLIntlText(THTMLTextNo::Delete) + ": " + node->GetCaption());
    }
    Tag("style=\"cursor:hand;\"");
    const std::string url = HTMLSafeUrl(NodPageUrl(node, m_request.m_pageMode, "KillConf&Refr"));
    Raw(HTMLOnClickText(
        HTMLAttrScriptEscape("WGUIOpenSubWindow('" + url + "',WAbsMainFrame().WMain,'400','140',false,false);")));
    Tag(">").Tag("</td>");
}

void THTMLBuffer::WriteToolCellDelete(TNod* node, TNod* page, std::int32_t pageMode)
{
    // Without a node an empty cell is written, which keeps the row's columns in place.
    if (node == nullptr) {
        Tag("<td></td>");
        return;
    }
    Tag(kToolCell);
    WriteLibImageBegin(TStoreItem::ButtonDelete);
    // The caption may contain quotes, so the question is escaped here for the script string and
    // once more below for the attribute.
    const std::string question = JSStrEscape(HTMLIntlText(THTMLTextNo::DeleteQuestion) + " " + node->GetCaption());
    // The address is that of the listing page, with the node to delete as a parameter, so it is
    // the page that handles the deletion and is shown again afterwards.
    const std::string url = HTMLSafeUrl(WebNodUrl(page, pageMode) + "?" + UrlParamNod("KILL", node));
    Tag("style=\"cursor:hand;\" onclick=\"if (confirm('").Raw(HTMLAttrScriptEscape(question)).Tag("')==true)");
    // The deletion is a POST (an empty form of its own): a link that a reload or the back button
    // repeats never deletes.
    Tag("{var F=document.createElement('form');F.method='post';F.action='")
        .Raw(url)
        .Tag("';document.body.appendChild(F);F.submit();}\">")
        .Tag("</td>");
}

// ---------------------------------------------------------------------------------------------------
// Form tables and boxes

void THTMLBuffer::FormTableBegin(std::int32_t labelWidth, std::uint8_t background)
{
    // Opens a counted table whose first column holds right-aligned labels. The column definition
    // must come before the first row.
    TableBegin(background, 0, -100);
    Tag("<col").Raw(HTMLWidthAttrText(labelWidth)).Tag(" align=\"right\">");
}

void THTMLBuffer::FormTableFillBegin(std::int32_t labelWidth, std::uint8_t background)
{
    // The same label column as in FormTableBegin, on the table that fills the window's height.
    FillHeightTableBegin(background, 0);
    Tag("<col").Raw(HTMLWidthAttrText(labelWidth)).Tag(" align=\"right\">");
}

void THTMLBuffer::IconLayoutBegin(std::int32_t image)
{
    // This table is not added to the open-table count, so it has to be closed with IconLayoutEnd
    // and not with TableEnd.
    Tag("<table width=100% border=0 cellpadding=0 cellspacing=0><tr><td width=\"150px\" valign=top align=center>");
    WriteLibImage(image);
    Tag("</td><td>");
}

void THTMLBuffer::IconLayoutEnd() { Tag("</td></tr></table>"); }

// Draws a five-column frame: edge, icon, a title spanning two columns, and edge. It then opens the
// content row, writes its first two empty cells and stops, so the caller must open the content
// cell itself.
void THTMLBuffer::TitleBoxBegin(std::string_view title, std::int32_t icon)
{
    Tag("<table border=0 width=100% cellpadding=0 cellspacing=0 style=\"font-size:12;font-weight:Bold;\">");
    // With neither title nor icon the heading is replaced by blank cells of the same five columns,
    // so the content keeps its position.
    if (icon != 0 || !title.empty()) {
        Tag("<tr><td align=right width=5>");
        WriteLibImage(TStoreItem::TitleLeft);
        Tag("</td><td width=10 background=\"").Raw(WebLibGifUrl(TStoreItem::TitleBackground)).Tag("\">");
        if (icon != 0) WriteLibImage(icon);
        Tag("</td><td height=18 align=left colspan=2 background=\"")
            .Raw(WebLibGifUrl(TStoreItem::TitleBackground))
            .Tag("\">");
        // The title is escaped like every other text of the page.
        Tag("&nbsp;").Text(title).Tag("</td><td width=5>");
        WriteLibImage(TStoreItem::TitleRight);
        Tag("</td></tr>");
    } else {
        Tag("<tr><td align=right width=5>&nbsp;</td><td width=20>&nbsp;</td>");
        Tag("<td height=18 align=left colspan=2>&nbsp;</td>").Tag("<td width=5>&nbsp;</td></tr>");
    }
    Tag("<tr><td></td><td></td>");
}

// Expects the content cell to be open: it closes that cell and its row, skips the two left columns
// and opens the next content cell.
void THTMLBuffer::TitleBoxNextRow() { Tag("</td></tr><tr><td></td><td></td><td>"); }
// Closes just the row and the table, so the caller has to close its content cell first.
void THTMLBuffer::TitleBoxEnd() { Tag("</tr></table>"); }

void THTMLBuffer::TitleBoxFormBeginIntl(std::int32_t titleNumber, std::int32_t icon)
{
    // The line break above the box is added only if there is a heading to set apart.
    if (titleNumber != 0 || icon != 0) Tag("<br>");
    TitleBoxBegin(HTMLIntlText(titleNumber), icon);
    Tag("<td>");
    // The form table sits inside the content cell opened just before. Both stay open, which is why
    // this box ends with TitleBoxFormEnd and not with TitleBoxEnd.
    FormTableBegin(200, 22);
}

void THTMLBuffer::TitleBoxFormEnd()
{
    // The inner form table is closed first, then the cell around it; an empty cell fills the right
    // edge column before the box ends.
    TableEnd();
    Tag("</td><td></td></tr></table>");
}

void THTMLBuffer::TitleBarBegin(std::string_view text, std::string_view imageUrl)
{
    // The cell is left open after the text, so the caller can add more to the bar before
    // TitleBarEnd.
    Tag("<TABLE width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"><TR><TD height=27 "
        "style=\"font-size:11;font-weight:bold;color:#FFFFFF\" ");
    Tag("background=\"").Text(GUISkinValue(25)).Tag("\">");
    if (!imageUrl.empty()) WriteImageUrl(imageUrl);
    Tag("&nbsp;").Text(text);
}

void THTMLBuffer::TitleBarEnd() { Tag("</tr>").Tag("<tr>").Tag("</TABLE>"); }

void THTMLBuffer::FieldsetBegin(std::string_view title, std::int32_t icon)
{
    // The padding is twice the border: 1 and 2 pixels in compact style, 2 and 4 otherwise.
    const int width = m_frame.CompactStyle() ? 1 : 2;
    Tag("<fieldset style=\"border:").Int(width).Tag("px solid #8D8DB1;padding=").Int(width * 2);
    Tag(";\"><legend><b><i>");
    if (icon != 0)
        WriteLibImage(icon);
    else
        Tag("<img align=\"middle\" src=\"\" Border=\"0\" >");
    Text(title).Tag("</i></b></legend>");
    // Counted separately from the tables, as a fieldset needs its own closing tag.
    ++m_openFieldsets;
}

void THTMLBuffer::DivBegin(std::string_view id, std::string_view onClick, std::string_view onMouseOut,
    std::string_view onMouseOver, std::string_view cssClass)
{
    // Empty arguments leave their attributes out, and the element stays open for the caller.
    Tag("<div");
    if (!id.empty()) Tag(" id=\"").Text(id).Tag("\"");
    if (!cssClass.empty()) Tag(" class=\"").Text(cssClass).Tag("\"");
    // The handlers are put in single quotes, and the escape is told so by its second argument;
    // changing one without the other would let a quote in the script end the attribute.
    if (!onMouseOver.empty()) Tag(" onmouseover='").Raw(HTMLAttrScriptEscape(onMouseOver, '\'')).Tag("'");
    if (!onMouseOut.empty()) Tag(" onmouseout='").Raw(HTMLAttrScriptEscape(onMouseOut, '\'')).Tag("'");
    if (!onClick.empty()) Tag(" onClick='").Raw(HTMLAttrScriptEscape(onClick, '\'')).Tag("'");
    Tag(">");
}

// ---------------------------------------------------------------------------------------------------
// Tab strips

void THTMLBuffer::TabStripBegin()
{
    Tag("<TABLE BORDER=0 CELLSPACING=0 cellpadding=0 WIDTH=\"100%\">");
    // A strip counts both as an open table and as an open strip. The row begun here stays open for
    // the tabs, which are written as its cells.
    ++m_openTables;
    ++m_openTabStrips;
    RowBegin(1, 0);
}

// Writes one tab as three pieces: a left part, the link, and a right part. The link differs from
// tab to tab, while the other two depend only on the selected state and the picture store, so they
// are kept and reused.
void THTMLBuffer::WriteTab(
    std::string_view caption, std::string_view url, bool selected, std::int32_t image, std::string_view query)
{
    // The parts around the link name library pictures only: written once for the store's area, and copied
    // from where they are kept after that (THTMLContext::tabParts).
    const auto writeBefore = [this, selected] {
        // Opens an inner table that writeAfter closes; the two lambdas must stay balanced, since
        // their results are kept and replayed separately.
        Tag("<TH WIDTH=1%><TABLE style=\"font-weight:bold;\" cellpadding=0 cellspacing=0><TR>");
        Tag("<TD>");
        WriteLibImage(selected ? TStoreItem::TabSelectedLeft : TStoreItem::TabLeft);
        Tag("</TD><TD nowrap background=\"")
            .Raw(TWebLibUrlText(selected ? TStoreItem::TabSelectedBackground : TStoreItem::TabBackground,
                static_cast<std::uint8_t>(TWebLibKind::Gif))
                     .View());
        Tag("\" style=\"font-size:12;font-weight:Bold;\">");
    };
    const auto writeAfter = [this, selected] {
        Tag("</TD><TD>");
        WriteLibImage(selected ? TStoreItem::TabSelectedRight : TStoreItem::TabRight);
        Tag("</TD></TR></TABLE>").Tag("</TH><TH>&nbsp;</TH>");
    };
    // Two slots, one for selected tabs and one for the others, because they use different edge and
    // background pictures.
    THTMLContext::TKeptTabParts& kept = HTMLContext().tabParts[selected ? 1 : 0];
    const TStoreDescriptor& store = StoreGetDescriptor();
    // Kept text is valid for the very store area it was made from. If the address or size has
    // changed, or nothing was kept yet, both parts are written anew.
    const bool made = kept.store != nullptr && kept.store == store.binaryArea && kept.storeSize == store.binaryAreaSize;
    // Remembers where the buffer ends now, so that what writeBefore appends can be copied from
    // that point on.
    std::size_t from = Size();
    if (made)
        Raw(kept.before);
    else {
        writeBefore();
        kept.before.assign(View().substr(from));
    }
    // Most tabs carry no query and no back link: their URL goes as it is, without a copy.
    const std::string back = QueryWithBack(query);
    // Holds the combined address in a named string because WriteLink receives just a view of it,
    // which must stay valid during the call.
    const std::string joined = back.empty() ? std::string() : std::string(url) + back;
    WriteLink(
        back.empty() ? url : std::string_view(joined), caption, selected ? 7 : 1, TLinkUnderline::No, 0, image, "");
    // Measured again after the link, so the link's own text does not end up in the kept right
    // part.
    from = Size();
    if (made)
        Raw(kept.after);
    else {
        writeAfter();
        kept.after.assign(View().substr(from));
        // Set last, after both parts are stored, because these two fields are what marks the slot
        // as usable.
        kept.store = store.binaryArea;
        kept.storeSize = store.binaryAreaSize;
    }
}

void THTMLBuffer::WriteNodTab(
    std::string_view caption, TNod* node, std::int32_t image, std::string_view query, std::int32_t pageMode)
{
    // The tab counts as selected when its page mode equals that of the current request.
    WriteTab(caption, WebNodUrl(node, pageMode), pageMode == m_request.m_pageMode, image, query);
}

void THTMLBuffer::WriteNodTabIntl(
    std::int32_t captionNumber, TNod* node, std::int32_t image, std::string_view query, std::int32_t pageMode)
{
    WriteNodTab(HTMLIntlText(captionNumber), node, image, query, pageMode);
}

void THTMLBuffer::TabStripEndForm(std::int32_t labelWidth)
{
    // The strip has to be closed first, so that the form table starts below it and not within its
    // row.
    TabStripEnd();
    FormTableBegin(labelWidth, 23);
}

// ---------------------------------------------------------------------------------------------------
// Slide boxes

void THTMLBuffer::SlideBoxBegin(std::int32_t width, std::int32_t height, std::int32_t border)
{
    UseScriptLibs(THTMLLib::Shell);
    Tag("<DIV").Raw(HTMLWidthAttrText(width)).Raw(HTMLHeightAttrText(height));
    Tag(" border=\"").Int(border).Tag("\" WClass=\"WSlide\">");
    // These extra attributes are not standard HTML. They carry the addresses of the expanded,
    // collapsed, close and details pictures in the page, where script can read them.
    Tag("<TABLE width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" iOp=\"")
        .Raw(WebLibImageUrl(TStoreItem::Expanded));
    Tag("\" iCl=\"")
        .Raw(WebLibImageUrl(TStoreItem::Collapsed))
        .Tag("\" iRm=\"")
        .Raw(WebLibImageUrl(TStoreItem::ButtonClose));
    Tag("\" iDe=\"").Raw(WebLibImageUrl(TStoreItem::SlideDetails)).Tag("\">");
}

// Writes a clickable header row and then a content row whose inner block is left open for the
// caller until SlideGroupEnd. The opened mark, the picture and the visibility all follow from the
// same flag and must agree.
void THTMLBuffer::SlideGroupBeginIntl(std::int32_t titleNumber, std::int32_t icon, std::uint8_t paletteIndex, bool open)
{
    Tag("<TR onclick=\"WMSlideOnClick();\" WOpened=").Raw(BoolToChar(open));
    Tag(" WPersist=1 style=\"cursor:'hand';\">");
    Tag("<TD height=27 style=\"font-size:11;font-weight:bold;color:#FFFFFF\" ");
    Tag("background=\"").Text(GUISkinValue(25)).Tag("\">");
    if (icon != 0) WriteLibImage(icon);
    Tag("&nbsp;").Text(HTMLIntlText(titleNumber)).Tag("</td>");
    Tag("<TD Align=right background=\"").Text(GUISkinValue(25)).Tag("\">");
    WriteLibImage(open ? TStoreItem::Expanded : TStoreItem::Collapsed);
    Tag("</td>").Tag("</tr>").Tag("<tr>").Tag("<TD colspan=2>").Tag("<DIV style=\"overflow:auto;");
    // A closed group is written in full and merely hidden, so its content is in the page from the
    // start.
    if (!open) Tag("display:none;");
    // Index 0 takes the skin's background picture in place of a colour. Both branches also end the
    // style and the tag opened above, so neither can be dropped.
    if (paletteIndex != 0)
        Tag("background-color:").Raw(SkinColorText(paletteIndex)).Tag(";\">");
    else
        Tag("background-image:url(").Text(GUISkinValue(26)).Tag(");\">");
}

void THTMLBuffer::SlideGroupEnd() { Tag("</DIV>").Tag("</td>").Tag("</tr>"); }

void THTMLBuffer::WriteSlideGroupIFrameIntl(
    std::int32_t titleNumber, std::int32_t icon, std::string_view url, bool open)
{
    // The frame is placed in the page whether or not the group starts open.
    SlideGroupBeginIntl(titleNumber, icon, 22, open);
    HTMLIFrameTag(*this, "", "", url, false, false, 0, -100, -100);
    SlideGroupEnd();
}

void THTMLBuffer::SlideBoxEnd()
{
    // The closing row has a fixed id, which must be unique, so a page can hold one slide box.
    Tag("<TR><TD id=\"SlideEnd\" colspan=2 style=\"border:1;border-color:#7477bb;border-style=solid;height:24;\"  "
        "background=\"")
        .Text(GUISkinValue(25))
        .Tag("\">&nbsp</TD></TR>");
    Tag("</TABLE></DIV>");
}

// ---------------------------------------------------------------------------------------------------
// List tables

std::vector<THTMLBuffer::TColumn> THTMLBuffer::ColumnsFromRecords(std::span<const std::uint8_t> records)
{
    // Each record: width (16-bit signed, low byte first as the records are laid out in memory), alignment
    // byte, title text number (32-bit, low byte first).
    std::vector<TColumn> columns;
    TByteReader reader(records);
    std::uint16_t width = 0;
    std::uint32_t title = 0;
    TColumn column;
    // A record takes seven bytes, and the loop ends at the first incomplete one. From 20 bytes
    // come two columns, and the remaining six bytes are ignored.
    while (reader.ReadU16LE(width) && reader.ReadU8(column.align) && reader.ReadU32LE(title)) {
        // The cast brings back the sign of the stored width: 0xFF9C becomes -100.
        column.width = static_cast<std::int16_t>(width);
        column.title = static_cast<std::int32_t>(title);
        columns.push_back(column);
    }
    return columns;
}

void THTMLBuffer::ListTableBegin(std::span<const TColumn> columns, std::uint8_t background,
    std::uint8_t headerBackground, std::uint8_t headerTextColour)
{
    TableBegin(background, 1, -100);
    Tag("<colgroup>");
    bool anyTitle = false;
    for (const TColumn& column : columns) {
        Tag("<col ").Raw(HTMLWidthAttrText(column.width)).Raw(HTMLAlignAttrText(column.align)).Tag(">");
        anyTitle = anyTitle || column.title != 0;
    }
    Tag("</colgroup>").CR();
    // If no column has a title the header row is left out, and the caller's first row follows
    // directly. A single title is enough for a header cell on each column.
    if (!anyTitle) return;
    // RowBegin copies the element style, so it is changed for the header row and restored
    // afterwards; otherwise the caller's rows would inherit the header's look.
    const std::string saved = m_elementStyle;
    SetElementStyle(14, headerTextColour, false, false, true);
    RowBegin(20, headerBackground);
    for (const TColumn& column : columns) WriteHeaderCellIntl(column.title);
    Tag("</tr>").CR();
    m_elementStyle = saved;
}

// The text form of ListTableBegin, with fixed colours: widths and titles are comma-separated
// lists. Here the header row is written in every case, even for empty titles.
void THTMLBuffer::ListTableBeginText(int count, std::string_view widths, std::string_view titles)
{
    TableBegin(20, 1, -100);
    Tag("<colgroup>");
    for (int n = 1; n <= count; ++n) {
        const std::string field = StrExtractField(widths, n, ',');
        // The alignment letter is the last character of the width field, so 80R passes R; an empty
        // field passes a space.
        const char align = field.empty() ? ' ' : field.back();
        Tag("<col ").Raw(HTMLWidthAttrText(StrToIntS(field))).Raw(HTMLAlignAttrText(HTMLAlignCode(align))).Tag(">");
    }
    Tag("</colgroup>");
    const std::string saved = m_elementStyle;
    SetElementStyle(14, 1, false, false, true);
    RowBegin(20, 19);
    // The number of header cells comes from the titles and not from count, so both must match for
    // the headers to stand above their columns.
    const int titleCount = StrFieldCount(titles, ',');
    for (int n = 1; n <= titleCount; ++n) WriteHeaderCell(StrExtractField(titles, n, ','));
    Tag("</tr>");
    m_elementStyle = saved;
}

// Call it while a tag is still open, as it adds an attribute and not an element.
void THTMLBuffer::WriteStyleAttr(const THTMLStyleRecord& style, TStyleBackground background)
{
    THTMLWriter::StyleAttr(*this, HTMLStyleText(style, background));
}
