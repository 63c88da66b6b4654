/*
 * Checks the two text readers of the synoptic editor against each other. An accepted position must
 * lie in range and survive being written and read again; an accepted drop must split into a
 * position and a source.
 */
#include "entries/FuzzSynEditor.h"

#include "platform/os/Check.h"
#include "synoptic/Syn_Editor.h"

#include <string>
#include <string_view>

namespace {

std::string RectText(const TSynRect& rect)
{
    return std::to_string(rect.top) + "." + std::to_string(rect.left) + "." + std::to_string(rect.height) + "."
        + std::to_string(rect.width);
}

bool InRange(std::int16_t value) { return value >= -kSynPositionMax && value <= kSynPositionMax; }

bool SameRect(const TSynRect& a, const TSynRect& b)
{
    return a.top == b.top && a.left == b.left && a.height == b.height && a.width == b.width;
}

} // namespace

void FuzzSynEditor(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TSynRect rect;
    if (SynReadPosition(text, rect)) {
        Check(InRange(rect.top) && InRange(rect.left) && InRange(rect.height) && InRange(rect.width),
            "FuzzSynEditor: a position outside -2000..2000");
        TSynRect again;
        // Compares values and not texts, since the input may spell a number differently.
        Check(SynReadPosition(RectText(rect), again) && SameRect(rect, again),
            "FuzzSynEditor: a position does not read back");
    }
    TSynDrop drop;
    if (SynReadDropText(text, drop)) {
        Check(!drop.source.empty(), "FuzzSynEditor: a drop without source");
        std::size_t at = 0;
        for (int dots = 0; dots < 4; ++dots) at = text.find('.', at) + 1;
        Check(drop.source == text.substr(at), "FuzzSynEditor: the source is not the text after the fourth dot");
        TSynRect position;
        Check(SynReadPosition(text.substr(0, at - 1), position) && SameRect(position, drop.rect),
            "FuzzSynEditor: the drop's position differs from the position reader's");
    }
}
