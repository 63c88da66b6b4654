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

// The string grid the table fills: its cells row by row in one text (a cell is a range of it), the widths and
// heights it sets, and the width of a text in the grid's font (the window layer's measure; one pixel per character
// when none is given). The window layer copies the cells into its string grid.
struct TValueGrid {
    std::int32_t Width = 0; // the grid's client width
    std::function<std::int32_t(std::string_view)> TextWidth;

    std::int32_t ColCount = 1;
    std::int32_t RowCount = 1;
    std::int32_t FixedRows = 0;
    std::vector<std::int32_t> ColWidths;
    std::vector<std::int32_t> RowHeights; // rows that got a height of their own (row 0)

    // Cell text; empty outside the grid.
    std::string_view Cell(std::int32_t col, std::int32_t row) const;
    std::vector<std::string> Row(std::int32_t row) const;

    // Building: Clear, then the cells row by row, each ended at its end in CellText; Finish sets the row count
    // (at least minimumRows) and completes the last row with empty cells.
    void Clear(std::int32_t cols);
    void ReserveCells(std::size_t rows) { cellEnds.reserve(rows * std::size_t(ColCount)); }
    void EndCell(std::size_t end) { cellEnds.push_back(end); }
    void Finish(std::int32_t minimumRows);
    std::string CellText;

private:
    std::vector<std::size_t> cellEnds; // end of each cell in CellText, row by row, ColCount per row
};

// A value of the table with its decimals: the kernel's FloatToStrDec text (decimal comma, rounded half away from
// zero from the exact binary value), made without its exact decimal expansion where the short form is certain.
void AppendValueText(std::string& out, int decimals, double value);

// The rows a row scale gives over the graph's window: period / row length, at most kValueTableMaxRows.
std::int32_t ValueTableRowCount(sGraphTimeSquale window, int rowScale);

// Builds the table of the graph's listed curves (trace kinds with a file, in slot order) over
// [StartTime, StartTime + period]. Lines end with CR; every field is followed by a TAB.
std::string BuildValueTable(
    const TWGraph& graph, const TPathMapper& paths, int rowScale, bool minMax, TValueGrid* grid = nullptr);

} // namespace graphengine
