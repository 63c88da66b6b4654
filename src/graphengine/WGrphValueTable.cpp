#include "graphengine/WGrphValueTable.h"

#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "tracecache/TraceCache.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

// Appends a grid cell in one step: each text right-aligned in its width (a longer text whole) and followed by its
// separator.
struct TCellPart {
    std::string_view text;
    std::size_t width;
    std::string_view after;
};
template <std::size_t N> void AppendCell(std::string& out, const TCellPart (&parts)[N])
{
    std::size_t size = 0;
    for (const TCellPart& part : parts) size += std::max(part.text.size(), part.width) + part.after.size();
    const std::size_t at = out.size();
    out.resize(at + size, ' ');
    char* p = out.data() + at;
    for (const TCellPart& part : parts) {
        if (part.text.size() < part.width) p += part.width - part.text.size();
        p = std::copy(part.text.begin(), part.text.end(), p);
        p = std::copy(part.after.begin(), part.after.end(), p);
    }
}

// The fixed text of a value at `decimals` places, '.' as the point; false when it does not fit.
bool FixedChars(double value, int decimals, char* begin, char* end, std::size_t& size)
{
    const std::to_chars_result done = std::to_chars(begin, end, value, std::chars_format::fixed, decimals);
    if (done.ec != std::errc()) return false;
    size = std::size_t(done.ptr - begin);
    return true;
}

struct TListed {
    const TGraphCurve* curve = nullptr;
    plotwing::ResampleSlot slot;
    bool analogMinMax = false;
};

} // namespace

std::string_view TValueGrid::Cell(std::int32_t col, std::int32_t row) const
{
    if (col < 0 || col >= ColCount || row < 0) return {};
    const std::size_t index = std::size_t(row) * std::size_t(ColCount) + std::size_t(col);
    if (index >= cellEnds.size()) return {};
    const std::size_t begin = index == 0 ? 0 : cellEnds[index - 1];
    return std::string_view(CellText).substr(begin, cellEnds[index] - begin);
}

std::vector<std::string> TValueGrid::Row(std::int32_t row) const
{
    std::vector<std::string> cells;
    for (std::int32_t col = 0; col < ColCount; ++col) cells.emplace_back(Cell(col, row));
    return cells;
}

void TValueGrid::Clear(std::int32_t cols)
{
    ColCount = std::max(cols, 1);
    RowCount = 0;
    CellText.clear();
    cellEnds.clear();
}

void TValueGrid::Finish()
{
    // A row left short is completed with empty cells, keeping every row ColCount wide.
    while (cellEnds.size() < std::size_t(RowCount) * std::size_t(ColCount)) EndCell();
}

void TValueGrid::StartRow()
{
    Finish();
    ++RowCount;
}

void AppendValueText(std::string& out, int decimals, double value)
{
    // The correctly rounded text at decimals places is the kernel's whenever the value is no tie there: a digit
    // after them, seen at one place more, other than 5 proves it. Ties, candidates for one, large values (where the
    // kernel's 14 significant digits round first), non-finite values and many decimals take the kernel's way.
    if (decimals >= 0 && decimals <= 6 && std::fabs(value) < 1e6) {
        // First in integers: the value scaled by 10^decimals (below 10^12, so off by at most 1.2e-4 from the
        // exact product) rounds to the nearest integer whenever its fraction is clearly away from one half.
        static constexpr double kScale[] = { 1, 10, 100, 1000, 10000, 100000, 1000000 };
        const double scaled = std::fabs(value) * kScale[decimals];
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        if (std::fabs(fraction - 0.5) > 1e-3) {
            std::uint64_t rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
            char digits[24];
            char* end = digits + sizeof digits;
            char* at = end;
            int written = 0;
            do {
                *--at = char('0' + rounded % 10);
                rounded /= 10;
                ++written;
                if (written == decimals) *--at = ',';
            } while (rounded != 0 || written <= decimals);
            const bool zero
                = std::string_view(at, std::size_t(end - at)).find_first_not_of("0,") == std::string_view::npos;
            if (value < 0 && !zero) out += '-';
            out.append(at, std::size_t(end - at));
            return;
        }
        char finer[48];
        char text[48];
        std::size_t finerSize = 0;
        std::size_t size = 0;
        if (FixedChars(value, decimals + 1, finer, finer + sizeof finer, finerSize) && finer[finerSize - 1] != '5'
            && FixedChars(value, decimals, text, text + sizeof text, size)) {
            std::string_view digits(text, size);
            if (digits.front() == '-' && digits.find_first_not_of("0.", 1) == std::string_view::npos)
                digits.remove_prefix(1); // no "-0,00"
            const std::size_t at = out.size();
            out.append(digits);
            if (decimals > 0) out[at + digits.size() - std::size_t(decimals) - 1] = ',';
            return;
        }
    }
    out += FloatToStrDec(decimals, value);
}

std::int32_t ValueTableRowCount(sGraphTimeSquale window, int rowScale)
{
    const std::int32_t rowLength = TimeSqualePeriod(rowScale);
    if (rowLength <= 0) return 0;
    return std::min(TimeSqualePeriod(window) / rowLength, kValueTableMaxRows);
}

std::string BuildValueTable(const TWGraph& graph, const TPathMapper& paths, int rowScale, bool minMax, TValueGrid* grid)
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
    // About the row's bytes: the date, then per value its digits, sign, comma and TAB.
    std::size_t textRowBytes = 21;
    for (const auto& one : listed) textRowBytes += (one->analogMinMax ? 3 : 1) * (std::size_t(one->curve->Decimal) + 9);
    text.reserve(std::size_t(rows + 3) * textRowBytes);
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
        grid->Clear(1 + std::int32_t(listed.size()));
        std::size_t rowBytes = 20;
        for (const auto& one : listed)
            rowBytes += (one->analogMinMax ? 3 * std::max<std::size_t>(one->curve->Digit, 12) + 6
                                           : std::max<std::size_t>(one->curve->Digit, 12))
                + 2;
        grid->CellText.reserve((std::size_t(rows) + 2) * rowBytes);
        grid->ReserveCells(std::size_t(rows) + 2);
        grid->RowHeights.assign(1, 25);
        grid->StartRow();
        grid->CellText += " " + IntlPick("Date||Datum|Data|Fecha");
        grid->EndCell();
        for (const auto& one : listed) {
            grid->CellText += " " + one->curve->Title;
            grid->EndCell();
        }
    }

    std::string lo, mid, hi;
    for (std::int32_t k = 1; k <= rows; ++k) {
        const std::string date
            = SecondsToText(static_cast<TKernelTime>(std::int64_t { start } + std::int64_t { k } * rowLength), 2);
        text += date;
        text += kTab;
        std::string* cell = nullptr; // the grid's text, where this row's cells are appended
        if (grid) {
            grid->StartRow();
            grid->CellText += date;
            grid->EndCell();
            cell = &grid->CellText;
        }
        for (std::size_t c = 0; c < listed.size(); ++c) {
            const TListed& one = *listed[c];
            const int decimals = one.curve->Decimal;
            const std::size_t digit = one.curve->Digit;
            const bool have = k <= one.slot.count && one.slot.steps[std::size_t(k - 1)].count > 0;
            if (!have) {
                text += one.analogMinMax ? "\t\t\t" : "\t";
                if (cell) grid->EndCell();
                continue;
            }
            const plotwing::ResampleStep& step = one.slot.steps[std::size_t(k - 1)];
            if (one.slot.duty) {
                mid = IntToStrS(FloatToInt(step.average));
                mid += '%';
                text += mid;
                text += kTab;
                if (cell) AppendCell(*cell, { TCellPart { mid, 6, "  " } });
                if (cell) grid->EndCell();
            } else if (one.analogMinMax) {
                lo.clear();
                mid.clear();
                hi.clear();
                AppendValueText(lo, decimals, step.minimum);
                AppendValueText(mid, decimals, step.average);
                AppendValueText(hi, decimals, step.maximum);
                text += lo;
                text += kTab;
                text += mid;
                text += kTab;
                text += hi;
                text += kTab;
                if (cell) {
                    AppendCell(*cell,
                        { TCellPart { lo, digit, " < " }, TCellPart { mid, digit, " > " },
                            TCellPart { hi, digit, "  " } });
                    grid->EndCell();
                }
            } else {
                mid.clear();
                AppendValueText(mid, decimals, step.average);
                text += mid;
                text += kTab;
                if (cell) {
                    AppendCell(*cell, { TCellPart { mid, digit, "  " } });
                    grid->EndCell();
                }
            }
        }
        text += kCr;
    }

    if (grid) {
        if (grid->RowCount < 2) grid->StartRow();
        grid->Finish();
        grid->FixedRows = 1;
        auto measure
            = [grid](std::string_view s) { return grid->TextWidth ? grid->TextWidth(s) : std::int32_t(s.size()); };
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
