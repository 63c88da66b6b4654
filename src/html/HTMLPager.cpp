// Paged lists (the pager whose state travels in the query parameter "PAGE") and file upload (the upload
// form and the extraction of the file from a multipart request body).

#include "html/HTMLPager.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------------
// The pager

void THTMLPager::Setup(THTMLBuffer& html, std::uint16_t rows, std::uint16_t pageSize)
{
    // Keeps the division below from dividing by zero.
    if (pageSize == 0) pageSize = 1; // a page holds at least one row
    const std::int32_t asked = html.GetQueryParamInt("PAGE");
    m_currentPage = static_cast<std::uint16_t>(std::clamp<std::int32_t>(asked, 0, 65535));
    m_rowCount = rows;
    m_pageSize = pageSize;
    m_lastPage = 0;
    if (pageSize < rows) {
        // Pages count from 0: 45 rows in pages of 20 give 44 / 20 = 2, so pages 0 to 2, while 40
        // rows give 39 / 20 = 1. The enclosing test ensures at least two rows here, so rows - 1
        // can't go below zero.
        m_lastPage = static_cast<std::uint16_t>((rows - 1) / pageSize);
        // The page is brought inside the list before the button moves it: with last page 2, a
        // query asking for page 9 followed by "previous" shows page 1, not page 2.
        if (m_currentPage > m_lastPage) m_currentPage = m_lastPage;
        switch (m_action) {
        case 1:
            m_currentPage = 0;
            break;
        case 2:
            if (m_currentPage > 0) --m_currentPage;
            break;
        case 3:
            m_currentPage = m_currentPage < m_lastPage ? m_currentPage + 1 : m_lastPage;
            break;
        case 4:
            m_currentPage = m_lastPage;
            break;
        default:
            break;
        }
    } else {
        // Everything fits one page, so neither the page asked for nor a posted button counts.
        m_currentPage = 0;
    }
    // Rows are counted in 16 bits; a range that would pass the last row stops there.
    const std::uint32_t first = static_cast<std::uint32_t>(m_currentPage) * pageSize;
    // Both bounds are inclusive row numbers from 0: page 1 of 20 rows covers 20 to 39. On the last
    // page the upper bound may lie beyond the list's end.
    const std::uint32_t last = first + pageSize - 1;
    m_firstVisible = static_cast<std::uint16_t>(std::min<std::uint32_t>(first, 65535));
    m_lastVisible = static_cast<std::uint16_t>(std::min<std::uint32_t>(last, 65535));
    // Written back only after the clamp and the move, so the query names the page really shown.
    html.SetQueryParamInt("PAGE", m_currentPage);
}

// Each call consumes one row, so a list must ask exactly once per row, in order, hidden rows
// included; a second question about the same row would shift the page.
bool THTMLPager::RowVisible()
{
    const bool visible = m_rowCounter >= m_firstVisible && m_rowCounter <= m_lastVisible;
    // The counter stops at its maximum, since wrapping to 0 would make the first page's rows
    // visible again.
    if (m_rowCounter < 65535) ++m_rowCounter;
    return visible;
}

bool THTMLPager::TakePostedButton(THTMLBuffer& html, int code, std::string_view value)
{
    // Counting starts afresh; the visible range stays at row 0 alone until Setup computes the real
    // one.
    m_rowCounter = m_firstVisible = m_lastVisible = 0;
    if (code == ButtonCodeOf(THTMLButton::PageChosen)) {
        // The page list: the page index travels in "PAGE", and reading goes on.
        m_currentPage = static_cast<std::uint16_t>(IntClamp(StrToIntS(value), 0, 65535));
        html.SetQueryParamInt("PAGE", m_currentPage);
        return false;
    }
    // Any code other than 20, 21, 22 or 23 ends up as "last", so the caller must pass page button
    // codes only.
    m_action = static_cast<std::uint8_t>(code == 20 ? 1 : code == 21 ? 2 : code == 23 ? 3 : 4);
    return true;
}

// Option values count from 0, as TakePostedButton reads them back, while captions count from 1.
// With m_lastPage 2 and page 1 current, the numbers shown are 1, 2/3 and 3.
void THTMLPager::WritePageList(THTMLBuffer& html, std::int32_t width) const
{
    html.SelectBegin(1, width, true, THTMLBuffer::ButtonName(THTMLButton::PageChosen));
    const std::string page = HTMLIntlText(THTMLTextNo::Page);
    for (std::uint32_t index = 0; index <= m_lastPage; ++index) {
        std::string caption = page + " " + std::to_string(index + 1);
        if (index == m_currentPage) caption += "/" + std::to_string(m_lastPage + 1);
        html.WriteOption(std::to_string(index), caption, index == m_currentPage);
    }
    html.SelectEnd();
}

// The four buttons stay enabled even on the first and last page; pressing one that leads nowhere
// is harmless because Setup stops the move at the list's ends.
void THTMLPager::WriteBar(THTMLBuffer& html) const
{
    if (m_pageSize >= m_rowCount) return;
    html.Tag("<table border=0 cellspacing=0 cellpadding=0>").Tag("<tr>").Tag("<td>");
    html.WriteLibImageSubmit(THTMLButton::PageFirst, TStoreItem::PageFirst, true, 0);
    html.Tag("</td><td>");
    html.WriteLibImageSubmit(THTMLButton::PagePrevious, TStoreItem::PagePrevious, true, 0);
    html.Tag("</td><td>");
    WritePageList(html, 100);
    html.Tag("</td><td>");
    html.WriteLibImageSubmit(THTMLButton::PageNext, TStoreItem::PageNext, true, 0);
    html.Tag("</td><td>");
    html.WriteLibImageSubmit(THTMLButton::PageLast, TStoreItem::PageLast, true, 0);
    html.Tag("</td>").Tag("</tr>").Tag("</table>");
}

// Unlike WriteBar, this writes its row even when the list fits one page, with a blank in place of
// the buttons.
void THTMLPager::WriteRow(THTMLBuffer& html) const
{
    html.Tag("\r<tr><td></td></tr>\r");
    html.Tag("\r<tr><td align=center colspan=100 background=\"").Text(GUISkinValue(23)).Tag("\"");
    THTMLWriter::Raw(html, HTMLHeightAttrText(30));
    html.Tag(">\r");
    const bool paged = m_pageSize < m_rowCount;
    if (paged) {
        const bool notFirst = m_currentPage != 0;
        const bool notLast = m_currentPage < m_lastPage;
        // The list widens with the digits of its captions: 80 for up to 10 pages, 95 up to 100,
        // 110 up to 1000, 120 beyond. m_lastPage is one less than the page count, hence the tests
        // at 10, 100 and 1000.
        const std::int32_t width = m_lastPage >= 1000 ? 120 : m_lastPage >= 100 ? 110 : m_lastPage < 10 ? 80 : 95;
        html.Tag("<Table>\r").Tag("<tr>").Tag("<td>");
        html.WriteLibImageSubmit(THTMLButton::PageFirst, TStoreItem::PageFirst, notFirst, 0);
        html.Tag("</td><td>");
        html.WriteLibImageSubmit(THTMLButton::PagePrevious, TStoreItem::PagePrevious, notFirst, 0);
        html.Tag("</td><td>");
        WritePageList(html, width);
        html.Tag("</td><td>");
        html.WriteLibImageSubmit(THTMLButton::PageNext, TStoreItem::PageNext, notLast, 0);
        html.Tag("</td><td>");
        html.WriteLibImageSubmit(THTMLButton::PageLast, TStoreItem::PageLast, notLast, 0);
        html.Tag("</td>").Tag("</tr>").Tag("\r</Table>\r");
    } else {
        html.Tag("&nbsp;");
    }
    html.Tag("</td></tr>\r");
}

// ---------------------------------------------------------------------------------------------------
// File upload

void THTMLBuffer::WriteUploadForm(std::int32_t labelNumber, TNod* node, bool standAlone, std::int32_t text2,
    std::int32_t text1, int code2, int code1, std::int32_t pageMode)
{
    if (standAlone) PageBegin("", 0);
    Tag("<form method=\"post\" name=\"upform\"");
    THTMLWriter::Attr(*this, "action", NodPageUrl(node, pageMode, ""));
    Tag(" enctype=\"multipart/form-data\"");
    // The function is added once per page, however many upload forms it holds; the text searched
    // for must stay equal to the start of the definition. It hides the tables whose WClass is WBP
    // and returns true, without which the browser would not send the form.
    if (ScriptSectionText(TScriptSection::Global).find("function HideAllBp()") == std::string::npos)
        AddScriptLine("\rfunction HideAllBp()\r{\rvar x = document.getElementsByTagName('table');\rfor (var i=0;i<"
                      "x.length;i++)\r{\rif (x[i].getAttribute('WClass') == 'WBP')\rx[i].style.display = "
                      "'none';\r}\rreturn true;}");
    Tag(" onSubmit=\"return HideAllBp();\"");
    // The answer to the post replaces the parent of the frame that shows this form.
    if (standAlone) Tag(" target=_parent");
    Tag(">");
    Tag("<table border=0 cellpadding=2 cellspacing=0>");
    FieldRowBegin(HTMLIntlText(labelNumber));
    Tag("<input type=file size=20 name=\"UpLoad\"></td><td>");
    WriteActionButton(code1, text1 != 0 ? text1 : THTMLTextNo::Record);
    // Without a second text there is no second button, and code2 is unused.
    if (text2 != 0) {
        Tag("</td><td>");
        WriteActionButton(code2, text2);
    }
    Tag("</td></tr></table></td></tr>");
    if (standAlone) Tag("</form>");
}

// Returns the first part that carries a usable file name, or null with fileName empty when there
// is none. An empty file still gives a buffer, so null means "no file", not "no bytes". Both exits
// leave the posted source at its start.
std::unique_ptr<TBuffer> THTMLBuffer::ExtractUploadedFile(std::string& fileName, std::size_t width)
{
    fileName.clear();
    TBuffer& source = PostedSource();
    const std::string_view body = source.View();
    // The boundary: the body's first line with CR LF in front.
    std::string boundary = "\r\n\r\n";
    // The CR LF belongs to the delimiter, so the file's data ends before it. The body's very first
    // boundary has none in front and is simply read as part of the first head.
    const std::size_t firstCr = body.find('\r');
    if (firstCr != std::string_view::npos && firstCr > 0)
        boundary = "\r\n" + std::string(body.substr(0, std::min<std::size_t>(firstCr, 255)));
    const std::string_view marker = "FILENAME=\"";

    // Every part of the body is examined in turn, not only the first one: the file may come after other
    // fields of the form.
    std::size_t partStart = 0;
    while (partStart < body.size()) {
        const std::size_t headEnd = body.find("\r\n\r\n", partStart);
        if (headEnd == std::string_view::npos) break;
        // Upper case makes the marker match however the sender wrote it. Positions found in this
        // copy are used in the body as well, so both must keep the same length.
        const std::string head = StrUpper(body.substr(partStart, headEnd - partStart));
        const std::size_t dataStart = headEnd + 4;
        const std::size_t dataEnd = body.find(boundary, dataStart);
        // Data without a closing boundary, as in a body cut short, is not accepted as a file.
        if (dataEnd == std::string_view::npos) break;
        const std::size_t nameAt = head.find(marker);
        // A browser sends an empty name when the user chose no file; such a part is passed over.
        if (nameAt != std::string::npos && nameAt + marker.size() < head.size()
            && head[nameAt + marker.size()] != '"') {
            // The name as sent (not upper-cased), then only its last path segment: both "\" and "/" separate
            // folders, and nothing of the sender's folders or a ".." survives.
            const std::size_t nameStart = partStart + nameAt + marker.size();
            const std::size_t nameEnd = body.find('"', nameStart);
            std::string name(
                body.substr(nameStart, (nameEnd == std::string_view::npos ? headEnd : nameEnd) - nameStart));
            // "C:\docs\a.txt" becomes "a.txt"; a name ending in a separator becomes empty, and the
            // search goes on with the next part.
            const std::size_t slash = name.find_last_of("\\/");
            if (slash != std::string::npos) name.erase(0, slash + 1);
            if (name == ".." || name == ".") name.clear();
            if (!name.empty()) {
                // Cut from the end: with width 8, "report2024.pdf" becomes "report20", without its
                // extension.
                fileName = name.substr(0, width);
                auto file = std::make_unique<TBuffer>(1024, 1024);
                file->Append(body.data() + dataStart, dataEnd - dataStart);
                source.Seek(0);
                return file;
            }
        }
        // After the final boundary only its closing dashes and line end normally remain, which
        // hold no blank line, so the loop stops at the next head search.
        partStart = dataEnd + boundary.size();
    }
    source.Seek(0);
    return nullptr;
}
