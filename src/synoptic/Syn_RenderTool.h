#pragma once

// The HTML pieces that synoptic pages and their actors share: the bar or tank of an analog value with its
// threshold marks, the positioned transparent frame that carries the actor layer, a page's background
// picture, the translucent cover of an actor in the layout editor, the caret-to-line-break of captions and
// the hint box. Each routine appends to the page it is given and keeps nothing.

#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class TBarAxis : std::uint8_t {
    Vertical,
    Horizontal
};
enum class TBarShape : std::uint8_t {
    Bar, // closed on every side
    Tank // open at the far end
};

struct TBarTable {
    std::int32_t width = 0;
    std::int32_t height = 0;
    TBarAxis axis = TBarAxis::Vertical;
    bool outOfBand = false; // the fill is drawn in the alarm colour
    std::int32_t alarmColor = 0;
    std::int32_t emptyColor = -1; // negative: the table's own background shows
    std::int32_t fillColor = 0;
    std::int32_t highMark = 0; // percent of the length
    std::int32_t lowMark = 0;
    std::int32_t level = 0;
    TBarShape shape = TBarShape::Bar;
    std::int32_t borderColor = 0;
    std::int32_t borderWidth = 0;
};

// One threshold mark: a one-cell table of the skin's first colour, shifted from where it stands in the flow.
void SynWriteBarMarker(THTMLPage& html, std::int32_t top, std::int32_t left, std::int32_t width, std::int32_t height);
// A bar or a tank and its marks.
void SynWriteBarTable(THTMLPage& html, const TBarTable& bar);
// An absolutely placed transparent frame (nothing for an empty URL).
void SynWriteFrameSpan(THTMLPage& html, std::string_view url, std::int32_t zIndex, std::int32_t top, std::int32_t left,
    std::int32_t width, std::int32_t height);
enum class TBackStretch : std::uint8_t {
    Natural,
    Stretched
};
enum class TBackDrop : std::uint8_t {
    None,
    DropTarget // the layout editor drops new actors on it
};
// A page's background picture (nothing for an empty URL).
void SynWriteBackImage(THTMLPage& html, std::string_view url, std::int32_t zIndex, TBackStretch stretch,
    std::int32_t height, std::int32_t width, TBackDrop drop);
// The half-transparent grey cover of actor n in the layout editor, one map area over its whole surface (a
// link when a URL is given).
void SynWriteLayoutCover(THTMLPage& html, std::int32_t number, std::int32_t width, std::int32_t height,
    std::string_view url, std::string_view target);
// The text with every "^" replaced by a carriage return (which the text writer shows as a line break).
std::string SynCaretToCR(std::string_view text);
// The text in a dotted hint box. The text is escaped: hints come from the tree and from requests.
void SynRenderTooltipTable(THTMLPage& html, std::string_view text);
