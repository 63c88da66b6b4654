// Paged lists (the pager whose state travels in the query parameter "PAGE") and file upload (the upload
// form and the extraction of the file from a multipart request body).

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod.h"

#include <algorithm>

void THTMLBuffer::PagerSetup(std::uint16_t rows, std::uint16_t pageSize)
{
    if (pageSize == 0) pageSize = 1; // a page holds at least one row
    const std::int32_t asked = GetQueryParamInt("PAGE");
    m_pager.currentPage = static_cast<std::uint16_t>(std::clamp<std::int32_t>(asked, 0, 65535));
    m_pager.rowCount = rows;
    m_pager.pageSize = pageSize;
    m_pager.lastPage = 0;
    if (pageSize < rows) {
        m_pager.lastPage = static_cast<std::uint16_t>((rows - 1) / pageSize);
        if (m_pager.currentPage > m_pager.lastPage) m_pager.currentPage = m_pager.lastPage;
        switch (m_pager.action) {
        case 1:
            m_pager.currentPage = 0;
            break;
        case 2:
            if (m_pager.currentPage > 0) --m_pager.currentPage;
            break;
        case 3:
            m_pager.currentPage = m_pager.currentPage < m_pager.lastPage ? m_pager.currentPage + 1 : m_pager.lastPage;
            break;
        case 4:
            m_pager.currentPage = m_pager.lastPage;
            break;
        default:
            break;
        }
    } else {
        m_pager.currentPage = 0;
    }
    // Rows are counted in 16 bits; a range that would pass the last row stops there.
    const std::uint32_t first = static_cast<std::uint32_t>(m_pager.currentPage) * pageSize;
    const std::uint32_t last = first + pageSize - 1;
    m_pager.firstVisible = static_cast<std::uint16_t>(std::min<std::uint32_t>(first, 65535));
    m_pager.lastVisible = static_cast<std::uint16_t>(std::min<std::uint32_t>(last, 65535));
    SetQueryParamInt("PAGE", m_pager.currentPage);
}

bool THTMLBuffer::PagerRowVisible()
{
    const bool visible = m_pager.rowCounter >= m_pager.firstVisible && m_pager.rowCounter <= m_pager.lastVisible;
    if (m_pager.rowCounter < 65535) ++m_pager.rowCounter;
    return visible;
}

void THTMLBuffer::WritePageList(std::int32_t width)
{
    SelectBegin(1, width, true, ButtonName(THTMLButton::PageChosen));
    const std::string page = HTMLIntlText(THTMLTextNo::Page);
    for (std::uint32_t index = 0; index <= m_pager.lastPage; ++index) {
        std::string caption = page + " " + std::to_string(index + 1);
        if (index == m_pager.currentPage) caption += "/" + std::to_string(m_pager.lastPage + 1);
        WriteOption(std::to_string(index), caption, index == m_pager.currentPage);
    }
    SelectEnd();
}

void THTMLBuffer::WritePagerBar()
{
    if (m_pager.pageSize >= m_pager.rowCount) return;
    Tag("<table border=0 cellspacing=0 cellpadding=0>").Tag("<tr>").Tag("<td>");
    WriteLibImageSubmit(THTMLButton::PageFirst, TStoreItem::PageFirst, true, 0);
    Tag("</td><td>");
    WriteLibImageSubmit(THTMLButton::PagePrevious, TStoreItem::PagePrevious, true, 0);
    Tag("</td><td>");
    WritePageList(100);
    Tag("</td><td>");
    WriteLibImageSubmit(THTMLButton::PageNext, TStoreItem::PageNext, true, 0);
    Tag("</td><td>");
    WriteLibImageSubmit(THTMLButton::PageLast, TStoreItem::PageLast, true, 0);
    Tag("</td>").Tag("</tr>").Tag("</table>");
}

void THTMLBuffer::WritePagerRow()
{
    Tag("\r<tr><td></td></tr>\r");
    Tag("\r<tr><td align=center colspan=100 background=\"").Text(GUISkinValue(23)).Tag("\"");
    Raw(HTMLHeightAttrText(30)).Tag(">\r");
    const bool paged = m_pager.pageSize < m_pager.rowCount;
    if (paged) {
        const bool notFirst = m_pager.currentPage != 0;
        const bool notLast = m_pager.currentPage < m_pager.lastPage;
        const std::int32_t width = m_pager.lastPage >= 1000 ? 120
            : m_pager.lastPage >= 100                       ? 110
            : m_pager.lastPage < 10                         ? 80
                                                            : 95;
        Tag("<Table>\r").Tag("<tr>").Tag("<td>");
        WriteLibImageSubmit(THTMLButton::PageFirst, TStoreItem::PageFirst, notFirst, 0);
        Tag("</td><td>");
        WriteLibImageSubmit(THTMLButton::PagePrevious, TStoreItem::PagePrevious, notFirst, 0);
        Tag("</td><td>");
        WritePageList(width);
        Tag("</td><td>");
        WriteLibImageSubmit(THTMLButton::PageNext, TStoreItem::PageNext, notLast, 0);
        Tag("</td><td>");
        WriteLibImageSubmit(THTMLButton::PageLast, TStoreItem::PageLast, notLast, 0);
        Tag("</td>").Tag("</tr>").Tag("\r</Table>\r");
    } else {
        Tag("&nbsp;");
    }
    Tag("</td></tr>\r");
}

void THTMLBuffer::WriteUploadForm(std::int32_t labelNumber, TNod* node, bool standAlone, std::int32_t text2,
    std::int32_t text1, int code2, int code1, std::int32_t pageMode)
{
    if (standAlone) PageBegin("", 0);
    Tag("<form method=\"post\" name=\"upform\"");
    THTMLWriter::Attr(*this, "action", NodPageUrl(node, pageMode, ""));
    Tag(" enctype=\"multipart/form-data\"");
    if (HTMLScriptSectionText(TScriptSection::Global).find("function HideAllBp()") == std::string::npos)
        AddScriptLine("\rfunction HideAllBp()\r{\rvar x = document.getElementsByTagName('table');\rfor (var i=0;i<"
                      "x.length;i++)\r{\rif (x[i].getAttribute('WClass') == 'WBP')\rx[i].style.display = "
                      "'none';\r}\rreturn true;}");
    Tag(" onSubmit=\"return HideAllBp();\"");
    if (standAlone) Tag(" target=_parent");
    Tag(">");
    Tag("<table border=0 cellpadding=2 cellspacing=0>");
    FieldRowBegin(HTMLIntlText(labelNumber));
    Tag("<input type=file size=20 name=\"UpLoad\"></td><td>");
    WriteActionButton(code1, text1 != 0 ? text1 : THTMLTextNo::Record);
    if (text2 != 0) {
        Tag("</td><td>");
        WriteActionButton(code2, text2);
    }
    Tag("</td></tr></table></td></tr>");
    if (standAlone) Tag("</form>");
}

std::unique_ptr<TBuffer> THTMLBuffer::ExtractUploadedFile(std::string& fileName, std::size_t width)
{
    fileName.clear();
    TBuffer& source = PostedSource();
    const std::string_view body = source.View();
    // The boundary: the body's first line with CR LF in front.
    std::string boundary = "\r\n\r\n";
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
        const std::string head = StrUpper(body.substr(partStart, headEnd - partStart));
        const std::size_t dataStart = headEnd + 4;
        const std::size_t dataEnd = body.find(boundary, dataStart);
        if (dataEnd == std::string_view::npos) break;
        const std::size_t nameAt = head.find(marker);
        if (nameAt != std::string::npos && nameAt + marker.size() < head.size()
            && head[nameAt + marker.size()] != '"') {
            // The name as sent (not upper-cased), then only its last path segment: both "\" and "/" separate
            // folders, and nothing of the sender's folders or a ".." survives.
            const std::size_t nameStart = partStart + nameAt + marker.size();
            const std::size_t nameEnd = body.find('"', nameStart);
            std::string name(
                body.substr(nameStart, (nameEnd == std::string_view::npos ? headEnd : nameEnd) - nameStart));
            const std::size_t slash = name.find_last_of("\\/");
            if (slash != std::string::npos) name.erase(0, slash + 1);
            if (name == ".." || name == ".") name.clear();
            if (!name.empty()) {
                fileName = name.substr(0, width);
                auto file = std::make_unique<TBuffer>(1024, 1024);
                file->Append(body.data() + dataStart, dataEnd - dataStart);
                source.Seek(0);
                return file;
            }
        }
        partStart = dataEnd + boundary.size();
    }
    source.Seek(0);
    return nullptr;
}
