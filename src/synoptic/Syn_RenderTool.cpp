/*
 * Appends HTML fragments to a THTMLPage and keeps no state between calls. Markup goes through Tag
 * and values through Int or Text, so call order is output order, and an attribute opened in one
 * call is often closed by the next. The bar writer turns percentages into pixel cells, closes its
 * table and then lays the marks over it with relative offsets, which depend on what was written
 * just before.
 */
#include "synoptic/Syn_RenderTool.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"

#include <algorithm>

namespace {

// The library's transparent 1 x 1 picture.
constexpr std::int32_t kClearGif = 19299;

// ` width="20px"` (or `"50%"` for a negative size, nothing for 0), as HTMLWidthAttrText writes it.
void SizeAttr(THTMLPage& html, TSizeAxis axis, std::int32_t n)
{
    if (n == 0) return;
    if (axis == TSizeAxis::Width)
        html.Tag(" width=\"");
    else
        html.Tag(" height=\"");
    // Widened before the sign changes, because the negative of the smallest 32-bit value does not
    // fit in 32 bits. A size of -50 gives 50 and then the percent sign.
    html.Int(n < 0 ? -static_cast<std::int64_t>(n) : n);
    if (n > 0)
        html.Tag("px\"");
    else
        html.Tag("%\"");
}

void ColorCell(THTMLPage& html, TBarAxis axis, std::int32_t length, std::int32_t colour)
{
    if (axis == TBarAxis::Horizontal)
        html.Tag("<td width=\"");
    else
        html.Tag("<td height=\"");
    html.Int(length);
    html.Tag("\" bgcolor=\"").Text(HTMLColorText(colour)).Tag("\"></td>");
}

} // namespace

// The span is shifted with position:relative, so it still takes up its own height in the flow
// after the bar. The caller has to allow for that when it places a second mark.
void SynWriteBarMarker(THTMLPage& html, std::int32_t top, std::int32_t left, std::int32_t width, std::int32_t height)
{
    html.Tag("<span style=\"position:relative;top:").Int(top).Tag("px;left:").Int(left).Tag("px;\">");
    html.Tag("<table cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"background-color:");
    html.Text(html.SkinColorText(1)).Tag(";").Text(HTMLWidthStyleText(width)).Text(HTMLHeightStyleText(height));
    html.Tag("\"></td></tr></table></span>");
}

void SynWriteBarTable(THTMLPage& html, const TBarTable& bar)
{
    const bool horizontal = bar.axis == TBarAxis::Horizontal;
    // Drawable run along the axis, in pixels. The borders at its ends come off below: a bar of 200
    // with border 2 keeps 196, while a tank, with no border at the far end, keeps 198.
    std::int32_t length = horizontal ? bar.width : bar.height;
    const std::int32_t border = bar.borderWidth;
    html.Tag("<table width=\"").Int(bar.width).Tag("\" height=\"").Int(bar.height);
    html.Tag("\" cellspacing=\"0\" cellpadding=\"0\"");
    if (border > 0) {
        const auto rule = [&] { html.Int(border).Tag("px solid ").Text(HTMLColorText(bar.borderColor)).Tag(";"); };
        html.Tag(" style=\"");
        if (bar.shape == TBarShape::Tank) {
            html.Tag("border-left:");
            rule();
            html.Tag("border-bottom:");
            rule();
            if (horizontal)
                html.Tag("border-top:");
            else
                html.Tag("border-right:");
            rule();
            length -= border;
        } else {
            html.Tag("border:");
            rule();
            length -= 2 * border;
        }
        html.Tag("\"");
    }
    html.Tag(">");
    // Integer arithmetic in 64 bits: a level or a size from a page never overflows.
    const auto part = [&](std::int32_t percent) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(percent) * length / 100);
    };
    // A negative level draws as empty. With a length of 196, a level of 50 fills 98 and leaves 98;
    // from 100 percent up the empty cell is dropped.
    const std::int32_t filled = std::max(0, part(bar.level));
    const std::int32_t low = part(bar.lowMark);
    const std::int32_t high = part(bar.highMark);
    const bool hasFilled = filled >= 1;
    const bool hasEmpty = filled < length;
    const auto filledCell = [&] {
        if (hasFilled) ColorCell(html, bar.axis, filled, bar.outOfBand ? bar.alarmColor : bar.fillColor);
    };
    const auto emptyCell = [&] {
        if (!hasEmpty) return;
        if (bar.emptyColor < 0)
            html.Tag("<td></td>");
        else
            ColorCell(html, bar.axis, length - filled, bar.emptyColor);
    };
    html.Tag("<tr>");
    if (horizontal) {
        filledCell();
        emptyCell();
    } else {
        // Rows run downwards, so the empty part comes first and the fill stands at the bottom. The
        // row break is written only between two cells, otherwise an empty row would appear.
        emptyCell();
        if (hasFilled && hasEmpty) html.Tag("</tr><tr>");
        filledCell();
    }
    html.Tag("</tr></table>");
    // A mark at either end of the run is not drawn, so marks left at 0 add nothing.
    const auto inside = [&](std::int32_t p) { return p >= 1 && p <= length - 1; };
    if (horizontal) {
        // The flow now stands under the bar, so a mark must climb by the bar's height. A drawn low
        // mark takes up that height once more: at height 20 it sits at -20 and the high mark at
        // -40, or at -20 when there is no low mark.
        std::int32_t top = -bar.height;
        if (inside(low)) {
            SynWriteBarMarker(html, -bar.height, border + low, 1, bar.height);
            top = -2 * bar.height;
        }
        if (inside(high)) SynWriteBarMarker(html, top, border + high, 1, bar.height);
    } else {
        // Percentages count from the bottom edge: with border 1 and p 30 the offset is -31.
        for (std::int32_t p : { low, high })
            if (inside(p)) SynWriteBarMarker(html, -(border + p), 0, bar.width, 1);
    }
}

void SynWriteFrameSpan(THTMLPage& html, std::string_view url, std::int32_t zIndex, std::int32_t top, std::int32_t left,
    std::int32_t width, std::int32_t height)
{
    if (url.empty()) return;
    html.Tag("<span style=\"z-index:").Int(zIndex).Tag(";position:absolute;top:").Int(top).Tag("px;left:").Int(left);
    html.Tag("px;\">");
    HTMLIFrameTag(html, "", "", url, false, true, 2, width, height);
    html.Tag("</span>");
}

void SynWriteBackImage(THTMLPage& html, std::string_view url, std::int32_t zIndex, TBackStretch stretch,
    std::int32_t height, std::int32_t width, TBackDrop drop)
{
    if (url.empty()) return;
    // The URL is made safe for the attribute without changing what the browser asks for.
    html.Tag("<img src=\"").Text(HTMLSafeUrl(WebLinkUrl(url)));
    // Starts by closing the src quote and leaves its last attribute open; the style piece below
    // closes it, with or without this branch.
    if (drop == TBackDrop::DropTarget)
        html.Tag("\" class=\"WDDDropNewAct\" ondragover=\"WDD2()\" ondrop=\"WDD3();\" "
                 "onMouseOver=\"parent.WChoiceShowHide(0);\" onMouseOut=\"parent.WChoiceShowHide(1);");
    html.Tag("\" style=\"z-index:").Int(zIndex).Tag(";top:0px;left:0px;");
    if (stretch == TBackStretch::Stretched) html.Text(HTMLWidthStyleText(width)).Text(HTMLHeightStyleText(height));
    html.Tag("\">");
}

void SynWriteLayoutCover(THTMLPage& html, std::int32_t number, std::int32_t width, std::int32_t height,
    std::string_view url, std::string_view target)
{
    // The number ties the map's name to the usemap of the picture below; the two must stay equal,
    // or the area no longer covers the picture.
    html.Tag("<map name=\"map_").Int(number).Tag("\"><area shape=\"rect\" coords=\"0,0,").Int(width).Tag(",");
    html.Int(height).Tag("\"");
    if (!url.empty()) html.Attr("href", url);
    if (!target.empty()) html.Attr("target", target);
    const std::string id = HTMLCtrlName(3, number);
    html.Tag("></map>\r <img id=\"").Text(id).Tag("\" name=\"").Text(id).Tag("\" src=\"");
    html.Text(WebLibUrl(kClearGif, TWebLibKind::Gif));
    html.Tag("\" border=0 style=\"position:absolute;filter:alpha(opacity=50);background-color:#808080;\"");
    SizeAttr(html, TSizeAxis::Width, width);
    SizeAttr(html, TSizeAxis::Height, height);
    html.Tag(" usemap=\"#map_").Int(number).Tag("\">");
}

std::string SynCaretToCR(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '^', '\r');
    return out;
}

void SynRenderTooltipTable(THTMLPage& html, std::string_view text)
{
    html.Tag("<table cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" style=\"font-size:10;font-color:#0000FF;"
             "border-style:dotted;border-width:1px;border-color:#000000;\"><tr><td>");
    html.Text(text);
    html.Tag("</td></tr></table>");
}
