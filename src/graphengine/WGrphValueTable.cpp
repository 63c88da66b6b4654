#include "graphengine/WGrphValueTable.h"

#include "graphcontrol/Srv_TraceFile.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <memory>

namespace graphengine {

namespace {

constexpr char kTab = '\t';
constexpr char kCr = '\r';

std::string Cut(std::string text, std::size_t n)
{
    if (text.size() > n) text.resize(n);
    return text;
}

// Appends the text right-aligned in width characters (a longer text whole).
std::string& AppendRight(std::string& out, std::string_view text, std::size_t width)
{
    if (text.size() < width) out.append(width - text.size(), ' ');
    out.append(text);
    return out;
}

struct TListed {
    const TGraphCurve* curve = nullptr;
    plotwing::ResampleSlot slot;
    bool analogMinMax = false;
};

} // namespace

std::string TValueGrid::Cell(std::int32_t col, std::int32_t row) const
{
    if (row < 0 || row >= std::int32_t(Cells.size())) return {};
    const auto& line = Cells[row];
    if (col < 0 || col >= std::int32_t(line.size())) return {};
    return line[col];
}

std::int32_t ValueTableRowCount(sGraphTimeSquale window, int rowScale)
{
    const std::int32_t rowLength = TimeSqualePeriod(rowScale);
    if (rowLength <= 0) return 0;
    return std::min(TimeSqualePeriod(window) / rowLength, kValueTableMaxRows);
}

std::string BuildValueTable(const TWGraph& graph, const TPathMapper& paths, int rowScale, bool minMax,
    TValueGrid* grid)
{
    if (graph.OnBusy) graph.OnBusy(true);
    const std::int32_t rowLength = TimeSqualePeriod(rowScale);
    const std::int32_t rows = ValueTableRowCount(graph.TimeSquale(), rowScale);
    const TKernelTime start = graph.StartTime();

    // The work area: one resampling record per listed curve, made once.
    std::vector<std::unique_ptr<TListed>> listed;
    for (int i = 1; i <= kGraphCurveMax; ++i) {
        const TGraphCurve& curve = *graph.Curve(i);
        if (!IsTraceStyle(curve.Kind) || curve.Path.empty()) continue;
        auto one = std::make_unique<TListed>();
        one->curve = &curve;
        one->slot.fileName = curve.Path;
        one->slot.label = Cut(curve.Title, 63);
        one->slot.unit = Cut(curve.Unit, 7);
        one->slot.start = start;
        one->slot.step = rowLength;
        one->slot.count = rows;
        if (!plotwing::ResampleTrace(paths, curve.Kind == eStyleDigital, one->slot)) one->slot.count = 0;
        one->analogMinMax = minMax && !one->slot.duty;
        listed.push_back(std::move(one));
    }

    std::string text;
    text.reserve(std::size_t(rows + 3) * (20 + listed.size() * (minMax ? 36 : 12)));
    text += IntlPick("Date||Datum|Data|Fecha") + " (" + TimeSqualeName(rowScale) + ")" + kTab;
    for (const auto& one : listed) {
        std::string title = one->curve->Title;
        if (!one->curve->Unit.empty()) title += " (" + one->curve->Unit + ")";
        if (one->analogMinMax) {
            text += kTab;
            text += title;
            text += kTab;
            text += kTab;
        } else {
            text += title;
            text += kTab;
        }
    }
    text += kCr;
    if (minMax) {
        text += kTab;
        for (const auto& one : listed) {
            if (!one->analogMinMax) {
                text += kTab;
                continue;
            }
            text += IntlPick("Minimum|||Minimo|M\xEDnimo");
            text += kTab;
            text += IntlPick("Moyenne|Average|Durchschnitt|Medio|Media");
            text += kTab;
            text += IntlPick("Maximum|||Massimo|M\xE1ximo");
            text += kTab;
        }
        text += kCr;
    }

    if (grid) {
        grid->ColCount = 1 + std::int32_t(listed.size());
        grid->RowCount = 1;
        grid->Cells.assign(1, std::vector<std::string>(grid->ColCount));
        grid->RowHeights.assign(1, 25);
        grid->Cells[0][0] = " " + IntlPick("Date||Datum|Data|Fecha");
        for (std::size_t c = 0; c < listed.size(); ++c) grid->Cells[0][c + 1] = " " + listed[c]->curve->Title;
    }

    if (grid) grid->Cells.reserve(std::size_t(rows) + 2);
    std::string lo, mid, hi;
    for (std::int32_t k = 1; k <= rows; ++k) {
        const std::string date
            = SecondsToText(static_cast<TKernelTime>(std::int64_t { start } + std::int64_t { k } * rowLength), 2);
        text += date;
        text += kTab;
        std::vector<std::string>* cells = nullptr;
        if (grid) {
            cells = &grid->Cells.emplace_back(std::size_t(grid->ColCount));
            (*cells)[0] = date;
            ++grid->RowCount;
        }
        for (std::size_t c = 0; c < listed.size(); ++c) {
            const TListed& one = *listed[c];
            const int decimals = one.curve->Decimal;
            const std::size_t digit = one.curve->Digit;
            const bool have = k <= one.slot.count && one.slot.steps[std::size_t(k - 1)].count > 0;
            if (!have) {
                text += one.analogMinMax ? "\t\t\t" : "\t";
                continue;
            }
            const plotwing::ResampleStep& step = one.slot.steps[std::size_t(k - 1)];
            std::string* cell = cells != nullptr ? &(*cells)[c + 1] : nullptr;
            if (one.slot.duty) {
                mid = IntToStrS(FloatToInt(step.average));
                mid += '%';
                text += mid;
                text += kTab;
                if (cell) AppendRight(*cell, mid, 6).append("  ");
            } else if (one.analogMinMax) {
                lo = FloatToStrDec(decimals, step.minimum);
                mid = FloatToStrDec(decimals, step.average);
                hi = FloatToStrDec(decimals, step.maximum);
                text += lo;
                text += kTab;
                text += mid;
                text += kTab;
                text += hi;
                text += kTab;
                if (cell) {
                    cell->reserve(3 * std::max(digit, hi.size()) + 8);
                    AppendRight(*cell, lo, digit).append(" < ");
                    AppendRight(*cell, mid, digit).append(" > ");
                    AppendRight(*cell, hi, digit).append("  ");
                }
            } else {
                mid = FloatToStrDec(decimals, step.average);
                text += mid;
                text += kTab;
                if (cell) AppendRight(*cell, mid, digit).append("  ");
            }
        }
        text += kCr;
    }

    if (grid) {
        if (grid->RowCount < 2) {
            grid->Cells.emplace_back(grid->ColCount);
            grid->RowCount = 2;
        }
        grid->FixedRows = 1;
        auto measure = [grid](std::string_view s) {
            return grid->TextWidth ? grid->TextWidth(s) : std::int32_t(s.size());
        };
        grid->ColWidths.assign(grid->ColCount, 64);
        grid->ColWidths[0] = 155;
        std::int32_t textColumns = 0;
        for (const auto& one : listed) textColumns += one->analogMinMax ? 3 : 1;
        textColumns = std::max(textColumns, 1);
        const std::int32_t per = (grid->Width - 180) / textColumns;
        for (std::size_t c = 0; c < listed.size(); ++c) {
            const TListed& one = *listed[c];
            const std::string s = Cut("xxxxxxxxxxxxxxxx", one.curve->Digit);
            std::int32_t width = 0;
            if (one.analogMinMax)
                width = std::max(per * 3, measure(" " + s + " < " + s + " > " + s + " "));
            else if (one.slot.duty)
                width = std::max(per, measure(" xxx%  "));
            else
                width = std::max(per, measure(s));
            grid->ColWidths[c + 1] = std::min(width, grid->Width);
        }
    }
    if (graph.OnBusy) graph.OnBusy(false);
    return text;
}

} // namespace graphengine
