/*
 * Reduces recorded trace samples to the points of a graph, at most about one per pixel column for
 * analog values. The control holds the window (start, scale, size) and owns the tracks; each track
 * asks it for the column of a time and gathers its own points and value range. Init has to run
 * before AddTrack, because loading samples depends on the start, the scale and the seconds per
 * pixel. Scale and start live in session variables between requests, and query parameters move
 * them. AddTrack may still move the window to a trace's oldest or newest sample before it loads
 * that track.
 */
#include "graph/Graph_Ctrl.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Tool.h"
#include "trace/Fnct_Trace.h"
#include "tracefile/Srv_TraceFile.h"
#include "tree/Nod.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Both fields are in seconds.
struct TGraphScaleRow {
    std::int32_t window;
    std::int32_t step; // alignment, one-step buttons and last step (the Year's: one calendar month)
};

// Indexed by the scale number, shortest window first: zooming in or out is a step of one row, and
// the last row's window serves as the upper bound of a zoom offset. The last row holds 366 days
// with a step of 31 days.
constexpr std::array<TGraphScaleRow, kGraphScaleCount> kScales = { {
    { 60, 10 },
    { 900, 60 },
    { 3600, 600 },
    { 43200, 3600 },
    { 86400, 3600 },
    { 604800, 86400 },
    { 2678400, 86400 },
    { 31622400, 2678400 },
} };

// Window starts stay where a year's window and a month's shift still fit in the kernel's 32-bit time.
constexpr std::int64_t kStartMax = std::numeric_limits<TKernelTime>::max() - 2 * 31622400LL;

// Takes 64 bits so that a sum of start and shift is clamped before it is narrowed, not wrapped.
TKernelTime ClampStart(std::int64_t t) { return static_cast<TKernelTime>(std::clamp<std::int64_t>(t, 0, kStartMax)); }

// Rounds down, also below zero, where C++ division rounds towards zero: with step 10, -5 gives
// quotient 0, corrected to -1, so the result is -10. With step 60, 125 gives 120.
std::int64_t FloorTo(std::int64_t t, std::int64_t step)
{
    std::int64_t q = t / step;
    if (t % step != 0 && t < 0) --q;
    return q * step;
}

// "#" and six hexadecimal digits; anything else is white.
std::uint32_t ParseBackground(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#') return 0xFFFFFF;
    std::uint32_t colour = 0;
    for (char c : text.substr(1)) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0xFFFFFF;
        // Each digit shifts the earlier ones up by four bits, so the first pair ends in the
        // highest of the three bytes: "#FF8000" gives 0xFF8000.
        colour = colour * 16 + static_cast<std::uint32_t>(digit);
    }
    return colour;
}

// Counts bytes, not characters; a shorter text is returned whole.
std::string CutText(std::string_view text, std::size_t max) { return std::string(text.substr(0, max)); }

} // namespace

std::int32_t GraphScaleSeconds(int scale) { return kScales[static_cast<std::size_t>(GraphClampScale(scale))].window; }

std::int32_t GraphScaleStep(int scale) { return kScales[static_cast<std::size_t>(GraphClampScale(scale))].step; }

// Clamps before narrowing, so that a huge number from a session or a request cannot wrap into a
// valid scale.
int GraphClampScale(std::int64_t scale)
{
    return static_cast<int>(std::clamp<std::int64_t>(scale, 0, kGraphScaleYear));
}

// Keeps the time of day and shortens the day where the target month lacks it: 31 January plus one
// month gives 28 or 29 February. Outside the years 2000 to 2059 the time comes back unchanged.
TKernelTime GraphShiftMonths(TKernelTime t, int months)
{
    const DateRec date = SecondsToDate(t);
    // Months count from 0 here. January minus one is -1: the division adds no year, the remainder
    // stays -1, and the correction below makes it 11 (December) of the year before.
    int month = date.month - 1 + months;
    int year = date.year + month / 12;
    month %= 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    if (year < 0 || year > 59) return t;
    const int day = std::min<int>(date.day, DaysInMonth(2000 + year, month + 1));
    return PartsToSeconds(2000 + year, month + 1, day, date.hour, date.minute, date.second, 0);
}

// Accepts an optional sign and decimal digits only, no blanks. The value is written on failure too
// (0, or the digits read so far), so callers must go by the result.
bool GraphParseInt(std::string_view text, std::int64_t& value)
{
    value = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A sign alone is empty by now and fails. Twelve digits cannot overflow 64 bits, so the loop
    // needs no check, but the value may exceed 32 bits and callers have to clamp it.
    if (text.empty() || text.size() > 12) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// THCGTrace

THCGTrace::THCGTrace(THTMLCtrlGrph& owner, const TGraphTrackDesc& desc)
    : m_owner(owner)
    , m_desc(desc)
{
    // The limits apply to the track's own copy; an overlong path is cut before it is looked up in
    // the tree.
    m_desc.path = CutText(desc.path, TGraphTrackDesc::kPathMax);
    m_desc.title = CutText(desc.title, TGraphTrackDesc::kTitleMax);
    m_desc.unit = CutText(desc.unit, TGraphTrackDesc::kUnitMax);
    m_desc.colour &= 0xFFFFFF;
    m_desc.lineWidth = std::clamp(desc.lineWidth, 0, 100);
}

// Searches the tree once per track. The flag is set before the search, so a failed search is
// remembered as well and later calls return null at once.
TNodFnctTrace* THCGTrace::Block()
{
    if (m_blockLooked) return m_block;
    m_blockLooked = true;
    TNod* owner = m_owner.OwnerNod();
    if (m_desc.path.empty() || owner == nullptr || owner->Root() == nullptr) return nullptr;
    TNod* found = owner->Root()->FindByPath(m_desc.path, TNodFnctTrace::StaticClass());
    m_block = found != nullptr ? found->As<TNodFnctTrace>() : nullptr;
    return m_block;
}

bool THCGTrace::Digital()
{
    TNodFnctTrace* block = Block();
    return block != nullptr && block->Trace() != nullptr && block->Trace()->IsDigital();
}

// A date of 0 means that there is none; the argument has then been overwritten all the same.
bool THCGTrace::TakeFirstDate(TKernelTime& time)
{
    TNodFnctTrace* block = Block();
    if (block == nullptr || block->Trace() == nullptr) return false;
    time = block->Trace()->FirstDate();
    return time != 0;
}

bool THCGTrace::TakeLastDate(TKernelTime& time)
{
    TNodFnctTrace* block = Block();
    if (block == nullptr || block->Trace() == nullptr) return false;
    (void)block->Trace()->GetPath();
    time = block->Trace()->LastSampleTime();
    return time != 0;
}

void THCGTrace::Widen(double value)
{
    // The first value sets both ends; starting from zeros would pull 0 into the range of a trace
    // that never reaches it.
    if (!m_hasRange) {
        m_lowest = m_highest = value;
        m_hasRange = true;
        return;
    }
    m_lowest = std::min(m_lowest, value);
    m_highest = std::max(m_highest, value);
}

// Points are numbered from 1: n = 1 is the first element, and 0 or a number past the last gives
// null.
const TGraphPoint* THCGTrace::GetPoint(std::int32_t n) const
{
    if (n < 1 || n > PointCount()) return nullptr;
    return &m_points[static_cast<std::size_t>(n - 1)];
}

// Starts from empty points, so it can be called again. Title and unit come from the trace block
// only where the description left them empty. Analog traces are read in blocks where possible,
// others record by record; both ways end in AddPoint.
void THCGTrace::LoadSamples(std::int32_t limit)
{
    m_points.clear();
    m_hasRange = false;
    TNodFnctTrace* block = Block();
    if (block == nullptr || block->Trace() == nullptr) return;
    TTrace& trace = *block->Trace();
    if (m_desc.title.empty()) m_desc.title = CutText(block->Title(), TGraphTrackDesc::kTitleMax);
    if (m_desc.unit.empty()) m_desc.unit = CutText(block->UnitText(), TGraphTrackDesc::kUnitMax);
    // Set before the first point is added: AddPoint neither interpolates nor merges the samples of
    // a stepped trace.
    m_step = trace.IsDigital();

    // The offset may push the window out of the kernel's time: the reading window is clamped to it.
    const std::int64_t from64 = static_cast<std::int64_t>(m_owner.Start()) + m_desc.timeOffset;
    // The offset is added for reading and taken off again in AddPoint: with offset 3600 and a
    // window starting at 10000, the sample of 13600 is drawn at 10000.
    const std::int64_t to64 = from64 + m_owner.WindowSeconds();
    constexpr std::int64_t kTimeMin = std::numeric_limits<TKernelTime>::min();
    constexpr std::int64_t kTimeMax = std::numeric_limits<TKernelTime>::max();
    const auto from = static_cast<TKernelTime>(std::clamp(from64, kTimeMin, kTimeMax));
    const auto to = static_cast<TKernelTime>(std::clamp(to64, kTimeMin, kTimeMax));
    if (!trace.SelectRange(from, to, true)) return;

    limit = std::clamp(limit, 0, kGraphPointMax);
    TraceRecord record;
    double lastValue = 0.0;
    bool read = false;
    // False comes back only before any point was added, so the record loop below can then start
    // afresh. The selection is ended here too, though the blocks were read without it.
    if (!m_step && LoadAnalogBlocks(trace, from, to, limit)) {
        trace.EndRead();
        // A single point right of the graph has no earlier point to draw a line from. It is
        // dropped together with its range, which would otherwise scale the axis to an invisible
        // value.
        if (PointCount() == 1 && m_points[0].column > m_owner.Width()) {
            m_points.clear();
            m_hasRange = false;
        }
        return;
    }
    // The limit counts points, not samples: analog samples that merge into a column do not use it
    // up, while each digital sample does.
    while (PointCount() < limit) {
        double value = 0.0;
        if (m_step) {
            if (!trace.ReadNextDigital(record)) break;
            value = record.digital != 0 ? 1.0 : 0.0;
        } else {
            if (!trace.ReadNextAnalog(record)) break;
            value = record.analog;
            // An infinity or NaN would spoil the lowest and highest values, so the sample is
            // skipped and reading goes on.
            if (!std::isfinite(value)) continue;
        }
        read = true;
        lastValue = value;
        if (!AddPoint(static_cast<TKernelTime>(record.date), value)) break;
    }
    trace.EndRead();

    // Has to come before the extension to now, which would give a state that begins right of the
    // window a second point.
    if (PointCount() == 1 && m_points[0].column > m_owner.Width()) {
        m_points.clear();
        m_hasRange = false;
    }
    // The last state of a digital trace lasts until now.
    if (m_step && read && PointCount() > 0) (void)AddPoint(Now() + m_desc.timeOffset, lastValue);
}

// Returns false only when the file cannot be read this way; true covers an empty result and a read
// that stops partway, with the points gathered so far kept.
bool THCGTrace::LoadAnalogBlocks(TTrace& trace, TKernelTime from, TKernelTime to, std::int32_t limit)
{
    // The selection of TTrace::SelectRange (with the record before the window and the first one after it),
    // read in large blocks straight from the file: a year of samples is millions of records.
    TraceFileHandle file;
    // The decoding below relies on fixed byte positions, hence the check of kind and record size.
    if (!TraceFileOpen(trace.GetPath(), file) || file.header.Kind() != kTraceKindAnalog
        || file.recordSize != TraceRecordSize(kTraceKindAnalog))
        return false;
    std::int64_t first = 0;
    if (!TraceFileFindAtOrAfter(file, ToTraceTime(from), first)) return true;
    TraceRecord record;
    // Steps back one record only if the one found is later than the window's start, so that the
    // line can be cut at the left edge. A sample exactly at the start needs no predecessor, and
    // record 0 has none.
    if (first > 0 && TraceFileReadRecord(file, first, record) && record.date > ToTraceTime(from)) --first;
    std::int64_t last = 0;
    // With no record at or after the window's end, reading goes up to the last one in the file.
    if (!TraceFileFindAtOrAfter(file, ToTraceTime(to), last)) last = TraceFileRecordCount(file) - 1;
    constexpr std::int64_t kBlock = 4096;
    const std::size_t size = file.recordSize;
    const std::int32_t width = m_owner.Width();
    // The empty span 0 to -1 contains no time, so nothing counts as known until a first span is
    // set, even if the last point is in column -1.
    std::int32_t spanColumn = -1;
    std::int64_t spanFirst = 0;
    std::int64_t spanLast = -1;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBlock) * size);
    for (std::int64_t at = first; at <= last && PointCount() < limit;) {
        // The last block is shorter: 10000 records are read as 4096, 4096 and 1808.
        const std::int64_t count = std::min(kBlock, last - at + 1);
        if (!TraceFileReadRecordBytes(file, at, count, bytes.data())) break;
        for (std::int64_t i = 0; i < count && PointCount() < limit; ++i) {
            const std::uint8_t* r = bytes.data() + static_cast<std::size_t>(i) * size;
            // The date is in bytes 1 to 4 and the value in bytes 5 to 12, lowest byte first.
            // Assembling them by shifts makes the result independent of the machine's byte order
            // and alignment.
            const std::uint32_t date = static_cast<std::uint32_t>(r[1]) | static_cast<std::uint32_t>(r[2]) << 8
                | static_cast<std::uint32_t>(r[3]) << 16 | static_cast<std::uint32_t>(r[4]) << 24;
            std::uint64_t bits = 0;
            for (int b = 7; b >= 0; --b) bits = bits << 8 | r[5 + b];
            double value;
            // Copying the bits is the defined way to read them as a double; a pointer cast would
            // break the aliasing rules.
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value)) continue;
            // Most samples of a long window fall into the column of the last point: merged here, as AddPoint
            // would merge them.
            const std::int64_t shifted = static_cast<std::int64_t>(FromTraceTime(date)) - m_desc.timeOffset;
            // The first sample and times outside the kernel's range are left to AddPoint, which
            // creates points and clamps.
            if (!m_points.empty() && shifted >= std::numeric_limits<TKernelTime>::min()
                && shifted <= std::numeric_limits<TKernelTime>::max()) {
                TGraphPoint& lastPoint = m_points.back();
                // Columns grow with time: a time between two times of the column is in the column too, and
                // the column's last second is found once per column.
                const bool known = spanColumn == lastPoint.column && shifted >= spanFirst && shifted <= spanLast;
                const std::int32_t x = known ? spanColumn : m_owner.ColumnOf(static_cast<TKernelTime>(shifted));
                if (!known && x == lastPoint.column && x >= 0 && x <= width) {
                    spanColumn = x;
                    spanFirst = shifted;
                    spanLast = ColumnEnd(x, static_cast<TKernelTime>(shifted));
                }
                // Only the visible columns are merged here. Samples left or right of the graph
                // need the edge handling of AddPoint.
                if (x == lastPoint.column && x >= 0 && x <= width) {
                    lastPoint.last = value;
                    if (value > lastPoint.highest) lastPoint.highest = value;
                    if (value < lastPoint.lowest) lastPoint.lowest = value;
                    // The count stops at its maximum instead of overflowing.
                    if (lastPoint.count < std::numeric_limits<std::int32_t>::max()) ++lastPoint.count;
                    Widen(value);
                    continue;
                }
            }
            // AddPoint refuses only when the track is full; the points so far stay valid, so the
            // load still counts as done.
            if (!AddPoint(FromTraceTime(date), value)) return true;
        }
        at += count;
    }
    return true;
}

std::int64_t THCGTrace::ColumnEnd(std::int32_t column, TKernelTime known) const
{
    // The last second whose column is `column`, from a second known to be in it.
    const double perPixel = m_owner.SecondsPerPixel();
    // Only an estimate, since rounding may put it beside the true end; the loops below correct it.
    // With start 1000 and 6 seconds per pixel, column 9 gives 1060, which is already in column 10,
    // so the result is 1059.
    std::int64_t end = static_cast<std::int64_t>(m_owner.Start()) + static_cast<std::int64_t>((column + 1) * perPixel);
    // The upper bound leaves room for the end + 1 tested below without overflow.
    end = std::clamp<std::int64_t>(end, known, std::numeric_limits<TKernelTime>::max() - 1);
    while (end > known && m_owner.ColumnOf(static_cast<TKernelTime>(end)) != column) --end;
    while (m_owner.ColumnOf(static_cast<TKernelTime>(end + 1)) == column
        && end < std::numeric_limits<TKernelTime>::max() - 1)
        ++end;
    return end;
}

// Expects samples in ascending time. An analog sample in a new column opens a point; one in the
// same column only updates the last, highest and lowest values and the count. Returns false only
// when the track already holds kGraphPointMax points.
bool THCGTrace::AddPoint(TKernelTime time, double value)
{
    if (PointCount() >= kGraphPointMax) return false;
    const TKernelTime t
        = static_cast<TKernelTime>(std::clamp<std::int64_t>(static_cast<std::int64_t>(time) - m_desc.timeOffset,
            std::numeric_limits<TKernelTime>::min(), std::numeric_limits<TKernelTime>::max()));
    std::int32_t x = m_owner.ColumnOf(t);
    const std::int32_t width = m_owner.Width();

    if (!m_points.empty()) {
        TGraphPoint& last = m_points.back();
        // With width 600, a last point of 10 at column 590 and a sample of 30 at column 610, the
        // value becomes 10 + 20 * 10 / 20 = 20 at column 600. A digital value is kept and only its
        // column is cut.
        if (x > width && last.column != x) {
            // Cut at the right edge, on the straight line from the last point to the sample.
            if (!m_step)
                value
                    = last.first + (value - last.first) * static_cast<double>(width - last.column) / (x - last.column);
            x = width;
        } else if (last.column < 0 && last.column != x) {
            if (x < 0) {
                // A later sample still left of the graph: the earlier one no longer counts.
                m_points.pop_back();
            } else {
                // Moves the point before the window onto the left edge: from 0 at column -10 to 40
                // at column 30, the edge value is 0 + 40 * 10 / 40 = 10. A digital state holds
                // until the next sample, so its value stays.
                if (!m_step) {
                    const double edge
                        = last.first + (value - last.first) * static_cast<double>(-last.column) / (x - last.column);
                    last.first = last.last = last.highest = last.lowest = edge;
                    Widen(edge);
                }
                last.column = 0;
            }
        }
    }

    // Digital samples each keep a point of their own, so that several changes within one column
    // are not lost.
    if (m_points.empty() || m_step || m_points.back().column < x) {
        m_points.push_back(TGraphPoint { value, value, value, value, 1, x });
    } else {
        TGraphPoint& last = m_points.back();
        last.last = value;
        last.highest = std::max(last.highest, value);
        last.lowest = std::min(last.lowest, value);
        if (last.count < std::numeric_limits<std::int32_t>::max()) ++last.count;
    }
    Widen(value);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// THTMLCtrlGrph

THTMLCtrlGrph::THTMLCtrlGrph(THTMLBuffer& html, TNod* owner, const TGraphSettings& settings)
    : THTMLControl(owner)
    , m_html(html)
    , m_owner(owner)
    , m_prepared(settings.prepared)
    , m_actor(settings.actor)
    , m_actorNumber(settings.actorNumber)
    , m_settings(settings)
{ }

THTMLCtrlGrph::~THTMLCtrlGrph() = default;

// Keeps size, seconds per pixel and point limit in step: an hour on 600 pixels gives 6 seconds per
// pixel and at most 600 points. It uses the current scale, so it has to run after any change of
// scale.
void THTMLCtrlGrph::SetSize(std::int32_t width, std::int32_t height)
{
    m_width = std::clamp(width, kGraphSizeMin, kGraphSizeMax);
    m_height = std::clamp(height, kGraphSizeMin, kGraphSizeMax);
    m_secondsPerPixel = static_cast<double>(GraphScaleSeconds(m_scale)) / m_width;
    m_pointLimit = m_width;
}

// The order matters: scale and end time are needed by InitStart, navigation moves the start found
// there, and SetSize comes last because navigation may have changed the scale.
void THTMLCtrlGrph::Init(std::string_view name)
{
    m_name = name.empty() ? ElementId() : std::string(name);
    m_width = std::clamp(m_settings.width, kGraphSizeMin, kGraphSizeMax);
    m_height = std::clamp(m_settings.height, kGraphSizeMin, kGraphSizeMax);
    std::int64_t scale = m_settings.defaultScale;
    // A scale kept in the session outranks the default of the settings.
    if (m_html.HasSessionVar(ScaleName())) scale = m_html.GetSessionVarInt(ScaleName(), kGraphScaleYear);
    m_scale = GraphClampScale(scale);
    m_background = ParseBackground(m_settings.background);
    m_endTime = m_settings.endTime != 0 ? m_settings.endTime : Now();

    InitStart();
    m_legend = m_settings.legend;
    m_navigationBar = m_settings.navigationBar;
    m_fontSize = std::clamp(m_settings.fontSize, 1, 200);
    // Live makes AddTrack move the window to the newest sample.
    if (!m_navigationBar) m_live = true;

    ApplyNavigation();

    // Only a graph without an actor takes its size from the request. A GrWidth of 840 gives 800
    // before clamping; text that is no number leaves the size of the settings.
    if (m_actor == nullptr) {
        std::string text;
        std::int64_t value = 0;
        if (m_html.FindQueryParam("GrWidth", text) && GraphParseInt(text, value))
            m_width = static_cast<std::int32_t>(std::clamp<std::int64_t>(value - 40, kGraphSizeMin, kGraphSizeMax));
        if (m_html.FindQueryParam("GrHeight", text) && GraphParseInt(text, value))
            m_height = static_cast<std::int32_t>(std::clamp<std::int64_t>(value - 118, kGraphSizeMin, kGraphSizeMax));
    }
    SetSize(m_width, m_height);
}

// The year scale goes back to the first of the month and keeps the time of day: 15 March 10:30
// becomes 1 March 10:30. The other scales round down to their step, so the hour scale turns 1250
// into 1200.
TKernelTime THTMLCtrlGrph::AlignStart(TKernelTime t) const
{
    if (m_scale == kGraphScaleYear) {
        const DateRec date = SecondsToDate(t);
        return t - (date.day - 1) * kSecondsPerDay;
    }
    return ClampStart(FloorTo(t, GraphScaleStep(m_scale)));
}

// Places t in the last step of the window. On the hour scale an aligned 12:50 gives a start of
// 12:00, and the window ends at 13:00.
TKernelTime THTMLCtrlGrph::LatestStart(TKernelTime t) const
{
    return ClampStart(static_cast<std::int64_t>(t) - (GraphScaleSeconds(m_scale) - GraphScaleStep(m_scale)));
}

void THTMLCtrlGrph::StoreStart() { (void)m_html.SetSessionVarInt(StartName(), m_start); }

void THTMLCtrlGrph::MoveStart(std::int64_t start)
{
    m_start = ClampStart(start);
    StoreStart();
}

// A start kept in the session wins and is aligned anew, because the scale may have changed since
// it was stored. Without one, the window ends around the end time and the graph becomes live.
void THTMLCtrlGrph::InitStart()
{
    const TKernelTime r = AlignStart(m_endTime);
    if (m_html.HasSessionVar(StartName())) {
        m_start = AlignStart(ClampStart(m_html.GetSessionVarInt(StartName(), r)));
        return;
    }
    // The session keeps the start shown, so that the next request's navigation starts from it.
    m_start = LatestStart(r);
    StoreStart();
    m_live = true;
}

// Carries out at most one action, tried in the order shift, scale, edge, zoom. A shift, scale or
// zoom parameter is removed once found; a shift or scale that is no number lets the next kind have
// its turn.
void THTMLCtrlGrph::ApplyNavigation()
{
    std::string text;
    std::int64_t value = 0;

    if (m_html.FindQueryParam(ShiftName(), text)) {
        m_html.RemoveQueryParam(ShiftName());
        if (GraphParseInt(text, value)) {
            std::int64_t start = m_start;
            // This value is a mark and not a number of seconds, since months differ in length.
            if (value == kGraphMonthShift)
                start = GraphShiftMonths(m_start, 1);
            else if (value == -kGraphMonthShift)
                start = GraphShiftMonths(m_start, -1);
            else
                start += value;
            const TKernelTime now = Now();
            // A window must not begin at or after the present. With now 10000, start 9000 and a
            // shift of 3600, 12600 is too late and the start becomes 6400. When the shift is not
            // positive, one whole window is taken off instead.
            if (start >= now) start = static_cast<std::int64_t>(now) - (value > 0 ? value : GraphScaleSeconds(m_scale));
            MoveStart(start);
            return;
        }
    }
    if (m_html.FindQueryParam(ScaleName(), text)) {
        m_html.RemoveQueryParam(ScaleName());
        if (GraphParseInt(text, value)) {
            m_scale = GraphClampScale(value);
            (void)m_html.SetSessionVarInt(ScaleName(), m_scale);
            InitStart();
            return;
        }
    }
    // Sets a flag only: the oldest and newest dates are not known until AddTrack looks at the
    // traces.
    if (m_html.FindQueryParam(EdgeName(), text)) {
        if (text == "0")
            m_wantsFirst = true;
        else
            m_live = true;
        return;
    }
    if (m_html.FindQueryParam("GrScale", text)) {
        m_html.RemoveQueryParam("GrScale");
        // A minus sign anywhere asks for zooming out; it is stripped, so the offset itself is
        // never negative.
        const bool zoomOut = text.find('-') != std::string::npos;
        std::erase(text, '-');
        if (GraphParseInt(text, value)) {
            m_scale = zoomOut ? std::min(m_scale + 1, kGraphScaleYear) : std::max(m_scale - 1, 0);
            // The offset is within the window shown; anything else is clamped to it.
            value = std::clamp<std::int64_t>(value, 0, kScales.back().window);
            // Centres the new window on the chosen offset. Zooming from the hour to 900 seconds
            // with start 36000 and offset 1800 gives 36000 + 1800 - 450 = 37350.
            MoveStart(static_cast<std::int64_t>(m_start) + value - GraphScaleSeconds(m_scale) / 2);
            (void)m_html.SetSessionVarInt(ScaleName(), m_scale);
            // Reads back the start just stored and aligns it to the new scale's step, 37350
            // becoming 37320, so it has to follow MoveStart.
            InitStart();
        }
    }
}

// Negative columns lie left of the graph. The conversion cuts towards zero, so at 6 seconds per
// pixel a time 5 seconds before the start still falls in column 0. Clamping comes first because
// converting a double that does not fit the integer is undefined.
std::int32_t THTMLCtrlGrph::ColumnOf(TKernelTime time) const
{
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(m_secondsPerPixel > 0.0)) return 0;
    const double column = (static_cast<double>(time) - m_start) / m_secondsPerPixel;
    return static_cast<std::int32_t>(std::clamp<double>(column, -kGraphColumnLimit, kGraphColumnLimit));
}

void THTMLCtrlGrph::WriteNavigationBar(int, int, bool, int, int) { }

// Refuses a track beyond kGraphTrackMax, an unknown kind and a trace without a path. A threshold
// or grid may lack a path; it is then kept without loading samples.
bool THTMLCtrlGrph::AddTrack(const TGraphTrackDesc& desc)
{
    if (TrackCount() >= kGraphTrackMax) return false;
    switch (desc.kind) {
    case TGraphTrackKind::Threshold:
    case TGraphTrackKind::Grid:
        break;
    case TGraphTrackKind::Trace:
        if (desc.path.empty()) return false;
        break;
    case TGraphTrackKind::None:
        return false;
    default:
        return false;
    }
    m_tracks.push_back(std::make_unique<THCGTrace>(*this, desc));
    THCGTrace& track = *m_tracks.back();
    if (track.Desc().path.empty()) return true;

    TKernelTime time = 0;
    // The request for the first date takes precedence over live. Over several tracks the window
    // goes to the earliest first date, or else to the latest last date; traces without a date do
    // not move it.
    if (m_wantsFirst) {
        if (track.TakeFirstDate(time) && (!m_hasFirst || time < m_first)) {
            m_hasFirst = true;
            m_first = time;
            MoveStart(AlignStart(time));
        }
    } else if (m_live) {
        if (track.TakeLastDate(time) && (!m_hasLast || time > m_last)) {
            m_hasLast = true;
            m_last = time;
            // On the hour scale a last sample at 37350 gives 34350, aligned to 34200; the window
            // then runs to 37800 and contains the sample.
            MoveStart(AlignStart(LatestStart(time)));
        }
    }
    // Follows the move above, because the samples are selected and placed by the window's start.
    track.LoadSamples(m_pointLimit);
    return true;
}
