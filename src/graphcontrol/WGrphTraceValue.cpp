/*
 * Lays a graph's values out as text in a string grid. Fill has the engine build the table,
 * measured against the grid's own client width and canvas, and copies its cells, widths and
 * heights over. The text the builder returns is held in m_valueText until the next Fill or the
 * Stop step. Grid and text show the graph as it was at the last Fill and do not follow later
 * changes by themselves.
 */
#include "graphcontrol/WGrphTraceValue.h"

#include "graphcontrol/WGrphParam.h"
#include "graphengine/WGrphValueTable.h"
#include "platform/vcl/VclComCtrls.h"

namespace plotwing {

namespace {

inline constexpr int kColumnWidth = 120;
inline constexpr int kRowHeight = 20;

} // namespace

TGrphTraceValueForm::TGrphTraceValueForm(TComponent* owner, const TPathMapper& paths)
    : TWForm(owner)
    , GridValue(Make<TStringGrid>())
    , m_paths(paths)
{
    SetName("GrphTraceValueForm");
    Hide();
    GridValue.SetName("GridValue");
    GridValue.SetParent(this);
    GridValue.SetAlign(TAlign::Client);
    GridValue.SetFixedCols(0);
    GridValue.SetColCount(3);
    GridValue.SetDefaultColWidth(kColumnWidth);
    GridValue.SetDefaultRowHeight(kRowHeight);
    for (int col = 0; col < 3; ++col) GridValue.SetColWidth(col, kColumnWidth);
    TFont font = GridValue.Font();
    font.name = "Courier New";
    GridValue.SetFont(font);
}

void TGrphTraceValueForm::Step(TFormStep step)
{
    TWForm::Step(step);
    if (step == TFormStep::Stop) m_valueText.clear();
}

void TGrphTraceValueForm::Fill(const graphengine::TWGraph& graph, bool minMax, int interval)
{
    m_valueText.clear();
    graphengine::TValueGrid table;
    table.Width = GridValue.ClientWidth();
    table.TextWidth = [this](std::string_view text) { return GridValue.Canvas().TextWidth(text); };
    m_valueText = graphengine::BuildValueTable(graph, m_paths, IntervalClamp(interval), minMax, &table);

    // The grid mirrors the table: sized once, then its cells, its widths and the heights the table gave.
    GridValue.SetRowCount(0);
    GridValue.SetColCount(table.ColCount);
    GridValue.SetRowCount(table.RowCount);
    // Fixed rows come after the row count, because a VCL grid wants fewer fixed rows than rows.
    GridValue.SetFixedRows(table.FixedRows);
    for (int row = 0; row < table.RowCount; ++row)
        for (int col = 0; col < table.ColCount; ++col) GridValue.SetCell(col, row, std::string(table.Cell(col, row)));
    // The table may give fewer widths than columns, so both limits are tested; a column without
    // one keeps its width.
    for (int col = 0; col < table.ColCount && col < static_cast<int>(table.ColWidths.size()); ++col)
        GridValue.SetColWidth(col, table.ColWidths[static_cast<std::size_t>(col)]);
    for (int row = 0; row < static_cast<int>(table.RowHeights.size()) && row < table.RowCount; ++row)
        GridValue.SetRowHeight(row, table.RowHeights[static_cast<std::size_t>(row)]);
}

} // namespace plotwing
