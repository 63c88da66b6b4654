#pragma once

#include "graphengine/WGrphDraw.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The value table of a graph window: the trace curves resampled over the window, one row per interval of a row
// scale, one column per trace (or minimum, average and maximum with min/max), as tab-separated text for the
// export and, when a grid is given, as the grid's cells and widths.
namespace graphengine {

constexpr std::int32_t kValueTableMaxRows = 8785;

// The string grid the table fills: cells by row then column, the widths and heights it sets, and the width of a
// text in the grid's font (the window layer's measure; one pixel per character when none is given).
struct TValueGrid {
    std::int32_t Width = 0; // the grid's client width
    std::function<std::int32_t(std::string_view)> TextWidth;

    std::int32_t ColCount = 1;
    std::int32_t RowCount = 1;
    std::int32_t FixedRows = 0;
    std::vector<std::vector<std::string>> Cells; // [row][column]
    std::vector<std::int32_t> ColWidths;
    std::vector<std::int32_t> RowHeights; // rows that got a height of their own (row 0)

    std::string Cell(std::int32_t col, std::int32_t row) const;
};

// The rows a row scale gives over the graph's window: period / row length, at most kValueTableMaxRows.
std::int32_t ValueTableRowCount(sGraphTimeSquale window, int rowScale);

// Builds the table of the graph's listed curves (trace kinds with a file, in slot order) over
// [StartTime, StartTime + period]. Lines end with CR; every field is followed by a TAB.
std::string BuildValueTable(const TWGraph& graph, const TPathMapper& paths, int rowScale, bool minMax,
    TValueGrid* grid = nullptr);

} // namespace graphengine
