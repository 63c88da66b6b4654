#include "graphcontrol/WGrphTraceValue.h"

#include "graphcontrol/WGrphParam.h"
#include "graphcontrol/WGrphPrepa.h"
#include "graphengine/WGrphTool.h"
#include "graphengine/WGrphValueTable.h"
#include "kernel/K2Intl.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclDialogs.h"
#include "platform/vcl/VclStdCtrls.h"
#include "winframe/Win_DlgTools.h"

namespace plotwing {

namespace {

inline constexpr int kColumnWidth = 120;
inline constexpr int kRowHeight = 20;
inline constexpr std::size_t kExportNameMax = 4095;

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
    GridValue.SetFixedRows(table.FixedRows);
    for (int row = 0; row < table.RowCount; ++row)
        for (int col = 0; col < table.ColCount; ++col) GridValue.SetCell(col, row, std::string(table.Cell(col, row)));
    for (int col = 0; col < table.ColCount && col < static_cast<int>(table.ColWidths.size()); ++col)
        GridValue.SetColWidth(col, table.ColWidths[static_cast<std::size_t>(col)]);
    for (int row = 0; row < static_cast<int>(table.RowHeights.size()) && row < table.RowCount; ++row)
        GridValue.SetRowHeight(row, table.RowHeights[static_cast<std::size_t>(row)]);
}

bool ClampValueInterval(TComboBox& intervals, int timeScale)
{
    const int floor = graphengine::ValueTableMinInterval(timeScale);
    if (intervals.ItemIndex() >= floor) return false;
    const bool visible = intervals.Visible();
    intervals.Hide();
    intervals.SetItemIndex(floor);
    intervals.SetVisible(visible);
    PlayBeep();
    return true;
}

std::string ExportFileName(std::string_view title)
{
    std::string name;
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unsafe
            = byte < 32 || byte > 126 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos;
        name += unsafe ? '_' : c;
    }
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.back() == '.') name.back() = '_';
    return name;
}

bool ExportValueText(TNodPrepaGrph* prepa, std::string_view valueText)
{
    if (prepa == nullptr || valueText.empty()) return false;
    std::string fileName = ExportFileName(prepa->Title());
    if (!DlgSaveFile(fileName, kExportNameMax, IntlPick("Choisir un nom de fichier d'export||||"), ".txt", ""))
        return false;
    // The dialog's answer is a file of this machine that the operator chose: it is written as named.
    return !fileName.empty()
        && OsWriteFile(fileName, valueText.data(), valueText.size(), TWriteMode::Replace, TMakeFolders::No);
}

} // namespace plotwing
