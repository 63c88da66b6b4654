#include "graphengine/WGrphValueTable.h"

#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "tracecache/TraceCache.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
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

// One row's text, written through a pointer: Room makes space ahead (the buffer's size runs ahead of the row and
// is kept from row to row), so that a cell or a value is written with one check of the room instead of one a
// character; the row then goes to its text in one append, into the room that text reserved.
class TRowBuffer {
public:
    char* Room(std::size_t n)
    {
        if (m_chars.size() - m_end < n) m_chars.resize(std::max(m_end + n, 2 * m_chars.size()));
        return m_chars.data() + m_end;
    }
    void MovedTo(const char* end) { m_end = std::size_t(end - m_chars.data()); }
    void Put(char c)
    {
        *Room(1) = c;
        ++m_end;
    }
    std::size_t Size() const { return m_end; }
    const char* Data() const { return m_chars.data(); }
    void MoveTo(std::string& text)
    {
        text.append(m_chars.data(), m_end);
        m_end = 0;
    }

private:
    std::string m_chars;
    std::size_t m_end = 0;
};

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Exactly `count` digits of value (the lowest ones), zeros in front.
char* WriteDigits(char* at, std::uint32_t value, int count)
{
    char* end = at + count;
    char* p = end;
    while (p - at >= 2) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (p != at) *--p = char('0' + value % 10);
    return end;
}

int DigitCount(std::uint32_t value)
{
    int count = 1;
    for (; value >= 10000; value /= 10000) count += 4;
    return count + (value >= 10) + (value >= 100) + (value >= 1000);
}

char* WriteUnsigned(char* at, std::uint32_t value) { return WriteDigits(at, value, DigitCount(value)); }

char* WriteSigned(char* at, std::int32_t value)
{
    if (value < 0) *at++ = '-';
    return WriteUnsigned(at, value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value));
}

// The fixed text of a value at `decimals` places, '.' as the point; false when it does not fit.
bool FixedChars(double value, int decimals, char* begin, char* end, std::size_t& size)
{
    const std::to_chars_result done = std::to_chars(begin, end, value, std::chars_format::fixed, decimals);
    if (done.ec != std::errc()) return false;
    size = std::size_t(done.ptr - begin);
    return true;
}

// A value scaled by 10^Decimals and rounded, written with its comma.
template <int Decimals> char* WriteFixed(char* at, std::uint64_t rounded)
{
    constexpr std::uint64_t kUnit = [] {
        std::uint64_t unit = 1;
        for (int i = 0; i < Decimals; ++i) unit *= 10;
        return unit;
    }();
    at = WriteUnsigned(at, static_cast<std::uint32_t>(rounded / kUnit));
    *at++ = ',';
    return WriteDigits(at, static_cast<std::uint32_t>(rounded % kUnit), Decimals);
}

// The room a value's text takes when written the short way: a sign, seven digits, the comma and six decimals, or
// the fixed text at up to seven places on the way to it.
constexpr std::size_t kShortValueMax = 24;

// Writes the kernel's text of a value at `decimals` places (FloatToStrDec) into `at` and returns its end where it
// can be made without the exact decimal expansion; nullptr where only the kernel's way is certain.
char* WriteValueShort(char* at, int decimals, double value)
{
    // The correctly rounded text at decimals places is the kernel's whenever the value is no tie there: a digit
    // after them, seen at one place more, other than 5 proves it. Ties, candidates for one, large values (where the
    // kernel's 14 significant digits round first), non-finite values and many decimals take the kernel's way.
    if (decimals < 0 || decimals > 6 || !(std::fabs(value) < 1e6)) return nullptr;
    // First in integers: the value scaled by 10^decimals (below 10^12, so off by at most 1.2e-4 from the exact
    // product) rounds to the nearest integer whenever its fraction is clearly away from one half.
    static constexpr double kScale[] = { 1, 10, 100, 1000, 10000, 100000, 1000000 };
    const double scaled = std::fabs(value) * kScale[decimals];
    // The nearest integer (adding 2^52 leaves no fraction to round, taking it away is exact), off by less than one
    // half minus 1e-3 unless the fraction is near one half.
    const double nearest = (scaled + 0x1p52) - 0x1p52;
    if (std::fabs(scaled - nearest) < 0.499) {
        const auto rounded = static_cast<std::uint64_t>(nearest);
        if (value < 0 && rounded != 0) *at++ = '-'; // no "-0,00"
        switch (decimals) { // a constant divisor each, a multiplication
        case 0:
            return WriteUnsigned(at, static_cast<std::uint32_t>(rounded));
        case 1:
            return WriteFixed<1>(at, rounded);
        case 2:
            return WriteFixed<2>(at, rounded);
        case 3:
            return WriteFixed<3>(at, rounded);
        case 4:
            return WriteFixed<4>(at, rounded);
        case 5:
            return WriteFixed<5>(at, rounded);
        default:
            return WriteFixed<6>(at, rounded);
        }
    }
    char finer[kShortValueMax];
    std::size_t finerSize = 0;
    std::size_t size = 0;
    if (!FixedChars(value, decimals + 1, finer, finer + sizeof finer, finerSize) || finer[finerSize - 1] == '5'
        || !FixedChars(value, decimals, at, at + kShortValueMax, size))
        return nullptr;
    if (at[0] == '-' && std::string_view(at + 1, size - 1).find_first_not_of("0.") == std::string_view::npos) {
        std::memmove(at, at + 1, size - 1); // no "-0,00"
        --size;
    }
    if (decimals > 0) at[size - std::size_t(decimals) - 1] = ',';
    return at + size;
}

// The rows' times in date style 2 ("DD/MM/YYYY HH:MM:SS", SecondsToText's), the date part made again only when
// the day changes.
class TRowDate {
public:
    static constexpr std::size_t kSize = 19;

    std::string_view Of(TKernelTime t)
    {
        if (t < 0) t = 0; // as the kernel's dates are
        const TKernelTime day = t / kSecondsPerDay;
        if (day != m_day) {
            const DateRec date = SecondsToDate(t);
            WriteDigits(m_text, date.day, 2);
            m_text[2] = '/';
            WriteDigits(m_text + 3, date.month, 2);
            m_text[5] = '/';
            WriteDigits(m_text + 6, 2000u + date.year, 4);
            m_text[10] = ' ';
            m_text[13] = ':';
            m_text[16] = ':';
            m_day = day;
        }
        const std::uint32_t second = std::uint32_t(t % kSecondsPerDay);
        WriteDigits(m_text + 11, second / 3600, 2);
        WriteDigits(m_text + 14, second / 60 % 60, 2);
        WriteDigits(m_text + 17, second % 60, 2);
        return { m_text, kSize };
    }

private:
    TKernelTime m_day = -1;
    char m_text[kSize] = {};
};

// What follows a value in a grid cell, as four bytes copied at once.
struct TSeparator {
    char bytes[4];
    std::size_t size;
};
constexpr TSeparator kBeforeAverage { " < ", 3 };
constexpr TSeparator kBeforeMaximum { " > ", 3 };
constexpr TSeparator kCellEnd { "  ", 2 };

// A value's text in the row's line: where it starts and its size.
struct TPiece {
    std::size_t at = 0;
    std::size_t size = 0;
};

// Writes a value and its TAB to the line; returns the value's place there.
TPiece PutValue(TRowBuffer& line, int decimals, double value)
{
    const std::size_t begin = line.Size();
    char* end = WriteValueShort(line.Room(kShortValueMax + 1), decimals, value);
    if (end == nullptr) {
        const std::string kernel = FloatToStrDec(decimals, value);
        end = std::copy(kernel.begin(), kernel.end(), line.Room(kernel.size() + 1));
    }
    *end = kTab;
    line.MovedTo(end + 1);
    return { begin, line.Size() - 1 - begin };
}

// A grid cell's part: a value of the line right-aligned in its width (a longer text whole) and followed by its
// separator.
struct TCellPart {
    TPiece text;
    std::size_t width;
    const TSeparator& after;
};
// The line has room for kShortValueMax bytes beyond its end, so that a short value is copied in one move of that
// size.
template <std::size_t N> void PutCell(TRowBuffer& out, const char* line, const TCellPart (&parts)[N])
{
    // Room for the parts, a fixed copy's slack and a fixed run of blanks.
    constexpr std::size_t kBlanks = 16;
    std::size_t size = kShortValueMax + kBlanks;
    for (const TCellPart& part : parts) size += std::max(part.text.size, part.width) + sizeof part.after.bytes;
    char* at = out.Room(size);
    for (const TCellPart& part : parts) {
        if (part.text.size < part.width) {
            const std::size_t blanks = part.width - part.text.size;
            if (blanks <= kBlanks)
                std::memset(at, ' ', kBlanks); // what lies beyond the blanks is written next
            else
                std::memset(at, ' ', blanks);
            at += blanks;
        }
        if (part.text.size <= kShortValueMax)
            std::memcpy(at, line + part.text.at, kShortValueMax);
        else
            std::memcpy(at, line + part.text.at, part.text.size);
        at += part.text.size;
        std::memcpy(at, part.after.bytes, sizeof part.after.bytes);
        at += part.after.size;
    }
    out.MovedTo(at);
}

struct TListed {
    const TGraphCurve* curve = nullptr;
    plotwing::ResampleSlot slot;
    bool analogMinMax = false;
};

// The data rows: the text, and the grid's cells when the grid is given (a second instance, so that the rows
// without a grid ask nothing of one). A row is written to its line first; the grid's cells copy their values
// from there.
template <bool WithGrid>
void WriteRows(std::string& text, TValueGrid* grid, const std::vector<std::unique_ptr<TListed>>& listed,
    TKernelTime start, std::int32_t rowLength, std::int32_t rows)
{
    constexpr std::int32_t kStepsAhead = 8;
    TRowDate rowDate;
    TRowBuffer line;
    TRowBuffer cells;
    // Per listed curve its values' places in the line: none for an empty cell, one, or three (min/max).
    std::vector<std::array<TPiece, 3>> pieces(listed.size());
    std::vector<int> pieceCount(listed.size());
    for (std::int32_t k = 1; k <= rows; ++k) {
        const std::string_view date
            = rowDate.Of(static_cast<TKernelTime>(std::int64_t { start } + std::int64_t { k } * rowLength));
        char* at = line.Room(TRowDate::kSize + 1);
        std::memcpy(at, date.data(), TRowDate::kSize);
        at[TRowDate::kSize] = kTab;
        line.MovedTo(at + TRowDate::kSize + 1);
        for (std::size_t c = 0; c < listed.size(); ++c) {
            const TListed& one = *listed[c];
            // A row reads one step of every slot, slots far apart: the steps a few rows on are asked for early.
            if (k + kStepsAhead <= one.slot.count)
                __builtin_prefetch(&one.slot.steps[std::size_t(k - 1 + kStepsAhead)]);
            const bool have = k <= one.slot.count && one.slot.steps[std::size_t(k - 1)].count > 0;
            if (!have) {
                at = line.Room(3);
                std::memcpy(at, "\t\t\t", 3);
                line.MovedTo(at + (one.analogMinMax ? 3 : 1));
                pieceCount[c] = 0;
                continue;
            }
            const plotwing::ResampleStep& step = one.slot.steps[std::size_t(k - 1)];
            const int decimals = one.curve->Decimal;
            if (one.slot.duty) {
                const std::size_t begin = line.Size();
                at = WriteSigned(line.Room(16), FloatToInt(step.average));
                *at++ = '%';
                *at = kTab;
                line.MovedTo(at + 1);
                pieces[c][0] = { begin, line.Size() - 1 - begin };
                pieceCount[c] = 1;
            } else if (one.analogMinMax) {
                pieces[c][0] = PutValue(line, decimals, step.minimum);
                pieces[c][1] = PutValue(line, decimals, step.average);
                pieces[c][2] = PutValue(line, decimals, step.maximum);
                pieceCount[c] = 3;
            } else {
                pieces[c][0] = PutValue(line, decimals, step.average);
                pieceCount[c] = 1;
            }
        }
        line.Put(kCr);
        if constexpr (WithGrid) {
            const std::size_t cellsBefore = grid->CellText.size();
            at = cells.Room(TRowDate::kSize);
            std::memcpy(at, date.data(), TRowDate::kSize);
            cells.MovedTo(at + TRowDate::kSize);
            grid->EndCell(cellsBefore + cells.Size());
            line.Room(kShortValueMax);
            const char* values = line.Data();
            for (std::size_t c = 0; c < listed.size(); ++c) {
                const std::array<TPiece, 3>& piece = pieces[c];
                const std::size_t digit = listed[c]->curve->Digit;
                if (pieceCount[c] == 3)
                    PutCell(cells, values,
                        { TCellPart { piece[0], digit, kBeforeAverage }, TCellPart { piece[1], digit, kBeforeMaximum },
                            TCellPart { piece[2], digit, kCellEnd } });
                else if (pieceCount[c] == 1)
                    PutCell(cells, values,
                        { TCellPart { piece[0], listed[c]->slot.duty ? std::size_t { 6 } : digit, kCellEnd } });
                grid->EndCell(cellsBefore + cells.Size());
            }
            cells.MoveTo(grid->CellText);
        }
        line.MoveTo(text);
    }
}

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

void TValueGrid::Finish(std::int32_t minimumRows)
{
    // The rows the cells fill, at least the minimum; a row left short is completed with empty cells, keeping every
    // row ColCount wide.
    const std::size_t cols = std::size_t(ColCount);
    RowCount = std::max(std::int32_t((cellEnds.size() + cols - 1) / cols), minimumRows);
    while (cellEnds.size() < std::size_t(RowCount) * cols) cellEnds.push_back(CellText.size());
}

void AppendValueText(std::string& out, int decimals, double value)
{
    char chars[kShortValueMax];
    if (const char* end = WriteValueShort(chars, decimals, value))
        out.append(chars, std::size_t(end - chars));
    else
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
        grid->CellText += " " + IntlPick("Date||Datum|Data|Fecha");
        grid->EndCell(grid->CellText.size());
        for (const auto& one : listed) {
            grid->CellText += " " + one->curve->Title;
            grid->EndCell(grid->CellText.size());
        }
        WriteRows<true>(text, grid, listed, start, rowLength, rows);
    } else {
        WriteRows<false>(text, nullptr, listed, start, rowLength, rows);
    }

    if (grid) {
        grid->Finish(2);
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
