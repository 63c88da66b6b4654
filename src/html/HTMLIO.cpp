/*
 * Writes one I/O as a single-row table and branches on its direction: an input is handed to the
 * linked-value editor of the buffer, while an output is composed here as read-only text.
 */
#include "html/HTMLIO.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2QOD.h"
#include "tree/Nod_PropIO.h"

namespace {

constexpr std::int32_t kFieldWidth = 20;

} // namespace

void IOWriteHTMLCell(THTMLBuffer& html, TNodPropIO& io, bool withKill)
{
    html.PlainTableBegin(0);
    html.Tag("<tr>");
    if (withKill) html.WriteToolCellDelete(&io, html.PageNod(), html.PageMode());
    html.Tag("<td nowrap>");
    if (io.IsInput()) {
        // The linked-value editor: the input's value beside the picker of its link, for the input's kind.
        html.WriteNodLinkedValue(&io, kFieldWidth, io.Class().Info().kind);
    } else {
        // The class's kind is narrowed to its family first, because the icon is looked up per
        // family.
        const std::uint8_t family = QodTypeFamily(static_cast<TQodType>(io.Class().Info().kind));
        html.Text(io.GetCaption()).Tag("&nbsp;");
        html.WriteLibImage(static_cast<std::int32_t>(QodFamilyIcon(family, 0)));
        html.Tag("&nbsp;").Text(io.GetValueText());
    }
    html.Tag("</td></tr>");
    html.TableEnd();
}
