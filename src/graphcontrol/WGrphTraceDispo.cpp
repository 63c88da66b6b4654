/*
 * Lets the operator choose one trace from the list the server supplied. The list is a text block
 * of CR-ended lines with tab-separated fields; the parser hands out one row at a time and Fill
 * puts them in the grid. At Build the block comes from the work folder's file, and later from the
 * process node, which the Refresh step polls for newer lists. SelectTrace runs the window, and the
 * choice is left in the two selection strings for the caller to read.
 */
#include "graphcontrol/WGrphTraceDispo.h"

#include "graphcontrol/Main.h"
#include "graphcontrol/WGrphProcess.h"
#include "kernel/K2Intl.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"

#include <algorithm>

namespace plotwing {

namespace {

// Also the least width: Fill widens a column for longer text but does not go below this.
inline constexpr int kColumnWidth = 200;
inline constexpr std::size_t kLineMax = 255;
// Used as a left position, not a top: the refresh button and the gauge share it so that one can
// take the other's place.
inline constexpr int kGaugeTop = 100;

const char* const kTitle
    = "Liste des Traces disponibles|||Elenco delle tracce disponibili|Lista de Hist\xF3ricos disponibles";

// Calls `line` for each line of the block: lines end at CR and are cut to 255 characters; a line that begins
// with LF (the CR LF of a list written by another tool) loses it.
template <class TLine> void ForEachLine(std::string_view block, TLine line)
{
    // With "a\r\nb\r\n" the lines are "a", "b" and an empty one left by the last LF, so the
    // callback must be ready for empty lines. The views passed on point into the block; nothing is
    // copied.
    while (!block.empty()) {
        const std::size_t end = block.find('\r');
        std::string_view text = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view {} : block.substr(end + 1);
        if (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
        line(text.substr(0, kLineMax));
    }
}

// Gives the tab-separated field at a zero-based index. A line with too few tabs gives an empty
// field, and the last field runs to the end of the line.
std::string_view Field(std::string_view line, int index)
{
    for (int i = 0; i < index; ++i) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return {};
        line.remove_prefix(tab + 1);
    }
    return line.substr(0, line.find('\t'));
}

} // namespace

// Empty lines are neither counted nor passed on, so the returned count equals the number of calls
// to `row`. Field 1 of a line is not used. The row's views point into the block and hold only as
// long as it does.
int ReadTraceList(std::string_view block, const std::function<void(const TTraceListRow&)>& row)
{
    int count = 0;
    ForEachLine(block, [&](std::string_view line) {
        if (line.empty()) return;
        ++count;
        TTraceListRow trace;
        trace.path = Field(line, 0);
        trace.text = Field(line, 2);
        // A text may start with its resource in brackets: "[R1] Temp" gives resource "R1" and text
        // "Temp". If the bracket is not closed, all the rest becomes the resource and the text is
        // empty.
        if (!trace.text.empty() && trace.text.front() == '[') {
            const std::size_t close = trace.text.find(']');
            trace.resource = trace.text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            trace.text = close == std::string_view::npos ? std::string_view {} : trace.text.substr(close + 1);
            if (!trace.text.empty()) trace.text.remove_prefix(1); // the blank after the bracket
        }
        row(trace);
    });
    return count;
}

std::string TraceDispoCaption(int lineCount) { return IntlPick(kTitle) + " (" + std::to_string(lineCount) + ")"; }

TTraceDispoForm::TTraceDispoForm(TComponent* owner, TMainGraphFiche& main)
    : TWForm(owner)
    , GridTrace(Make<TStringGrid>())
    , PanBottom(Make<TPanel>())
    , BpValider(Make<TButton>())
    , BpRefresh(Make<TButton>())
    , BpAnnuler(Make<TButton>())
    , GaugeWait(Make<TGauge>())
    , m_main(main)
{
    SetName("TraceDispoForm");
    SetBorderStyle(TFormBorderStyle::ToolWindow);
    SetPosition(TPosition::MainFormCenter);
    SetBounds(0, 0, 640, 420);
    Hide();

    PanBottom.SetName("PanBottom");
    PanBottom.SetParent(this);
    PanBottom.SetAlign(TAlign::Bottom);
    PanBottom.SetHeight(36);
    GridTrace.SetName("GridTrace");
    GridTrace.SetParent(this);
    GridTrace.SetAlign(TAlign::Client);
    GridTrace.SetFixedCols(0);
    GridTrace.SetFixedRows(1);
    GridTrace.SetColCount(3);
    // One title row and one empty row, the same shape Fill leaves for a list without traces.
    GridTrace.SetRowCount(2);
    GridTrace.SetDefaultRowHeight(18);
    for (int col = 0; col < 3; ++col) GridTrace.SetColWidth(col, kColumnWidth);

    struct TPlace {
        TButton& button;
        const char* name;
        int left;
    };
    for (const TPlace& place : { TPlace { BpValider, "BpValider", 8 }, TPlace { BpRefresh, "BpRefresh", kGaugeTop },
             TPlace { BpAnnuler, "BpAnnuler", 192 } }) {
        place.button.SetName(place.name);
        place.button.SetParent(&PanBottom);
        place.button.SetBounds(place.left, 6, 84, 24);
    }
    GaugeWait.SetName("GaugeWait");
    GaugeWait.SetParent(&PanBottom);
    GaugeWait.SetBounds(kGaugeTop, 6, 84, 24); // where BpRefresh is, shown instead of it
    GaugeWait.SetRange(0, 100);
    GaugeWait.Hide();

    BpValider.OnClick = [this] { BpValiderClick(); };
    // A double click takes the same path as the select button.
    GridTrace.OnDblClick = [this] { BpValiderClick(); };
    BpAnnuler.OnClick = [this] { BpAnnulerClick(); };
    BpRefresh.OnClick = [this] { BpRefreshClick(); };
}

void TTraceDispoForm::Step(TFormStep step)
{
    TWForm::Step(step);
    switch (step) {
    case TFormStep::Build:
        // The texts come first, with the plain title; if the saved file then fills the grid, Fill
        // replaces it with the title that carries the count.
        Texts();
        m_refreshRequest = false;
        ReadListFile();
        return;
    case TFormStep::Load:
        Texts();
        return;
    case TFormStep::Refresh: {
        // Polling comes first because a new list clears the request flag: the gauge then gives way
        // to the button, and the grid gets its normal colour back, in this same step.
        PollList();
        GaugeWait.SetVisible(m_refreshRequest);
        BpRefresh.SetVisible(!m_refreshRequest);
        // The gauge only shows that the window is waiting: it gains one per step and starts again
        // at 0 after 100.
        if (m_refreshRequest) GaugeWait.SetProgress(GaugeWait.Progress() >= 100 ? 0 : GaugeWait.Progress() + 1);
        TFont font = GridTrace.Font();
        font.color = m_refreshRequest ? kClActiveBorder : kClWindowText;
        // The font is set only when its colour really changes, not on each Refresh step.
        if (!(font == GridTrace.Font())) GridTrace.SetFont(font);
        return;
    }
    case TFormStep::Flush:
    case TFormStep::Stop:
    case TFormStep::Free:
        return;
    }
}

void TTraceDispoForm::Texts()
{
    // Once a list was shown, its count must be put back in the title whenever the texts are set
    // again.
    SetCaption(m_filled ? TraceDispoCaption(m_lineCount) : IntlPick(kTitle));
    BpValider.SetCaption(IntlPick("S\xE9lectionner|||Selezionare|Seleccionar"));
    BpRefresh.SetCaption(IntlPick("Actualiser|Refresh|Aktualisieren|Aggiornare|Actualizar"));
    BpAnnuler.SetCaption(IntlPick("Fermer|Close|Schliessen|Chiudere|Cerras"));
    GridTrace.SetCell(0, 0, IntlPick("Libell\xE9|Legend|Untertitel|Descrizione|Etiqueta"));
    GridTrace.SetCell(1, 0, IntlPick("Ressource|||Risorsa|Recurso"));
    GridTrace.SetCell(2, 0, IntlPick("Chemin||Weg|Percorso|Ruta"));
}

// Offers the list the process node saved last, so the grid can have content before a new one
// arrives. A refused work folder, an unreadable file or an empty one leaves the grid as it is.
void TTraceDispoForm::ReadListFile()
{
    const std::optional<std::string>& folder = m_main.WorkFolderPath();
    if (!folder) return;
    std::string block;
    if (!OsReadFile(*folder + "/" + std::string(kTraceListFileName), block, kTraceListFileMax)) return;
    if (!block.empty()) Fill(block);
}

// A list that arrived since the last one shown (the process node counts them) fills the grid.
void TTraceDispoForm::PollList()
{
    TNodProcess* process = m_main.Process();
    if (process == nullptr) return;
    // The count is compared, not the text, so a new list identical to the old one still ends the
    // wait. If several arrived since the last step, only the latest is shown.
    if (process->TraceListCount() == m_listSeen) return;
    m_listSeen = process->TraceListCount();
    Fill(process->TraceList());
}

// Goes through the block twice, once to count and once to write, so the block must stay unchanged
// until the end. The grid is hidden meanwhile to avoid drawing half-filled rows.
void TTraceDispoForm::Fill(std::string_view block)
{
    m_refreshRequest = false;
    GridTrace.Hide();
    // The rows are counted first, so that a list of many thousands of traces sizes the grid once.
    const int lines = ReadTraceList(block, [](const TTraceListRow&) {});
    GridTrace.SetRowCount(2);
    // Row 1 outlives the shrinking, so it is blanked by hand; otherwise a list without traces
    // would still show the previous first trace.
    for (int col = 0; col < 3; ++col) {
        GridTrace.SetColWidth(col, kColumnWidth);
        GridTrace.SetCell(col, 1, "");
    }
    // Title row, traces and one spare row: three traces make 5 rows here and 4 once the spare one
    // is dropped below.
    GridTrace.SetRowCount(lines + 2);
    int widths[3] = { kColumnWidth, kColumnWidth, kColumnWidth };
    int row = 1;
    (void)ReadTraceList(block, [&](const TTraceListRow& trace) {
        // This order must match the titles set in Texts and the columns read in TakeSelection.
        const std::string_view cells[3] = { trace.text, trace.resource, trace.path };
        for (int col = 0; col < 3; ++col) {
            GridTrace.SetCell(col, row, std::string(cells[col]));
            widths[col] = std::max(widths[col], GridTrace.Canvas().TextWidth(cells[col]) + 3);
        }
        ++row;
    });
    for (int col = 0; col < 3; ++col) GridTrace.SetColWidth(col, widths[col]);
    GridTrace.Show();
    // The empty row after the last is dropped, but a list without traces keeps one empty row under its titles.
    if (GridTrace.RowCount() > 2) GridTrace.SetRowCount(GridTrace.RowCount() - 1);
    m_lineCount = lines;
    m_filled = true;
    SetCaption(TraceDispoCaption(lines));
}

void TTraceDispoForm::TakeSelection()
{
    // The title row, or a row outside the grid, selects nothing. Otherwise the label joins text
    // and resource with a dot: "Temp" and "R1" give "Temp.R1".
    const int row = GridTrace.Row();
    if (row < 1 || row >= GridTrace.RowCount()) {
        m_selectedLabel.clear();
        m_selectedPath.clear();
        return;
    }
    m_selectedLabel = GridTrace.Cell(0, row) + "." + GridTrace.Cell(1, row);
    m_selectedPath = GridTrace.Cell(2, row);
}

void TTraceDispoForm::BpValiderClick()
{
    // The cells are copied before the window closes, so a list that refills the grid later cannot
    // change the choice. Ok is also the result when no row was selected; both strings are then
    // empty.
    TakeSelection();
    SetModalResult(TModalResult::Ok);
}

void TTraceDispoForm::BpAnnulerClick() { SetModalResult(TModalResult::Cancel); }

// Only marks the request; the answer comes later through PollList, and Fill then clears the flag.
void TTraceDispoForm::BpRefreshClick()
{
    m_refreshRequest = true;
    if (TNodProcess* process = m_main.Process()) process->RequestTraceList();
}

bool TTraceDispoForm::SelectTrace()
{
    // Clearing first keeps an earlier choice from being taken for a new one when the operator
    // cancels.
    m_selectedLabel.clear();
    m_selectedPath.clear();
    return ShowModal() == TModalResult::Ok;
}

} // namespace plotwing
