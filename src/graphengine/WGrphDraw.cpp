/*
 * Holds the curves of a trend graph and loads their points from trace files. LoadCurve finds the
 * window's first record, reads on through TRecordReader and passes samples to
 * TGraphListStep::AddSample, which merges them by pixel column. The columns come from TimeToX, so
 * the start time, time scale and plot rectangle must be set before loading, and a change to them
 * calls for a new load. Navigate and SetStartTime reload by themselves, while SetTimeSquale,
 * SetPlotRect and GoToEnd leave that to the caller.
 */
#include "graphengine/WGrphDraw.h"

#include "kernel/K2ToolNumber.h"
#include "tracecache/TraceCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace graphengine {

namespace {

std::string Cut(std::string text, std::size_t n)
{
    if (text.size() > n) text.resize(n);
    return text;
}

// A record's value as the curve reads it: 1/0 for a Boolean, the double for a real, the number in a text.
double RecordValue(std::uint8_t kind, const TraceRecord& record)
{
    switch (kind) {
    case 1:
        return record.digital != 0 ? 1.0 : 0.0;
    case 2:
        return FloatSanitize(record.analog);
    case 3:
        return FloatSanitize(StrToFloatS(record.text));
    default:
        return 0.0;
    }
}

// Curves are numbered from 1 outside and stored from 0, hence the i - 1 in the array accesses
// behind this test.
bool ValidIndex(int i) { return i >= 1 && i <= kGraphCurveMax; }

// The records of an open trace file read forward from one index, in chunks that grow from 4 KB to 256 KB: a
// window's first records cost one small read, a long window a few large ones.
class TRecordReader {
public:
    // Keeps a reference to the handle, which must outlive the reader, and takes the record count
    // once, so records appended later are not read.
    TRecordReader(const TraceFileHandle& file, std::int64_t first)
        : file(file)
        , next(first)
        , total(::TraceFileRecordCount(file))
    { }

    // The next record's date in kernel time and its value as a curve reads it (1/0 for a Boolean, the double
    // of a real, the number in a text); false at the end of the file or of what can be read.
    bool Next(std::int64_t& time, double& value)
    {
        // at and held count records in the buffer, not bytes; a new chunk is read only when the
        // current one is used up.
        if (at >= held && !Fill()) return false;
        const std::uint8_t* bytes = buffer.data() + at * file.recordSize;
        ++at;
        const std::uint8_t kind = file.header.Kind();
        std::uint32_t date = 0;
        switch (kind) {
        case 1:
        case 2:
            // status, 32-bit date, value: little-endian, read in place
            date = std::uint32_t(bytes[1]) | std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]) << 16
                | std::uint32_t(bytes[4]) << 24;
            if (kind == 1) {
                value = bytes[5] != 0 ? 1.0 : 0.0;
            } else {
                std::uint64_t bits = 0;
                // Goes from the highest byte, bytes[12], down to bytes[5], so the result does not
                // depend on the machine's byte order.
                for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[5 + i];
                double real;
                std::memcpy(&real, &bits, sizeof real);
                value = FloatSanitize(real);
            }
            break;
        default:
            if (!record.Decode(kind, bytes, file.recordSize)) return false;
            date = record.date;
            value = RecordValue(kind, record);
            break;
        }
        time = FromTraceTime(date);
        return true;
    }

private:
    bool Fill()
    {
        // The size test also protects the division below from a record size of 0.
        if (file.recordSize == 0 || next >= total) return false;
        const std::int64_t fit = std::int64_t(chunkBytes / file.recordSize);
        // With 13-byte records the first chunk holds 4096 / 13 = 315 of them and the second 8192 /
        // 13 = 630. The lower limit of 1 lets a record larger than the chunk still be read.
        const std::int64_t count = std::max<std::int64_t>(1, std::min(fit, total - next));
        buffer.resize(std::size_t(count) * file.recordSize);
        if (!::TraceFileReadRecordBytes(file, next, count, buffer.data())) return false;
        next += count;
        held = count;
        at = 0;
        chunkBytes = std::min<std::size_t>(chunkBytes * 2, 256 * 1024);
        return true;
    }

    const TraceFileHandle& file;
    std::int64_t next;
    std::int64_t total;
    std::vector<std::uint8_t> buffer;
    std::int64_t held = 0;
    std::int64_t at = 0;
    std::size_t chunkBytes = 4096;
    TraceRecord record;
};

} // namespace

TGraphCurve CutCurveTexts(TGraphCurve curve)
{
    curve.Path = Cut(std::move(curve.Path), 255);
    curve.Title = Cut(std::move(curve.Title), 31);
    curve.Unit = Cut(std::move(curve.Unit), 7);
    curve.Memo = Cut(std::move(curve.Memo), 255);
    return curve;
}

// ---- TGraphListStep

void TGraphListStep::Clear()
{
    Count = 0;
    SampleCount = 0;
    MinValue = MaxValue = Average = Sum = 0.0;
}

// Updates the statistics, then opens a step or merges into the last one. On a non-digital list,
// values 5, 9 and 7 at columns 10, 10 and 11 give two steps: the first with First 5, Last 9, Min 5
// and Max 9, the second with 7 throughout, and an Average of 7 over three samples.
bool TGraphListStep::AddSample(const TGraphPoint& sample, const TWGraph& graph)
{
    // Tested before anything changes, so a refused sample is missing from the statistics too, even
    // if it would have merged into the last column.
    if (Count >= kGraphStepMax) return false;
    // Takes the curve's time offset back out: with a BaseTime of -3600, a sample at 1000 is placed
    // at 4600, which lines the shifted curve up with the graph's own window.
    const std::int32_t t = static_cast<std::int32_t>(std::int64_t { sample.Time } - BaseTime);
    const std::int32_t x = graph.TimeToX(t);
    const double value = sample.Value;
    bool newStep = true;
    if (SampleCount == 0 || Count == 0) {
        MaxValue = MinValue = Average = Sum = value;
        SampleCount = 1;
    } else {
        // A column equal to or left of the last one merges, so the X of a non-digital list
        // strictly increases.
        newStep = Digital || x > Steps[Count - 1].X;
        MaxValue = std::max(MaxValue, value);
        MinValue = std::min(MinValue, value);
        Sum += value;
        ++SampleCount;
        Average = Sum / SampleCount;
    }
    if (newStep) {
        TGraphStep& step = Steps[Count++];
        step.Time = t;
        step.First = step.Last = step.Max = step.Min = value;
        step.X = x;
    } else {
        TGraphStep& step = Steps[Count - 1];
        step.Time = t;
        step.Last = value;
        if (Digital) step.First = value;
        step.Max = std::max(step.Max, value);
        step.Min = std::min(step.Min, value);
    }
    return true;
}

bool TGraphListStep::GetStep(std::int32_t i, TGraphStep& step) const
{
    if (i < 1 || i > Count) return false;
    step = Steps[i - 1];
    return true;
}

// Scans from the oldest step and relies on times in ascending order; among steps of equal time the
// first one answers. Between two steps, freeX keeps the cursor's time, and without it the cursor
// snaps back to the earlier step. Past the last step the cursor moves to that step whatever freeX
// says.
bool TGraphListStep::ValueAt(TGraphPoint& cursor, bool freeX) const
{
    if (Count <= 0 || cursor.Time < Steps[0].Time) return false;
    for (std::int32_t i = 0; i < Count; ++i) {
        const TGraphStep& step = Steps[i];
        if (step.Time == cursor.Time) {
            cursor.Value = step.Last;
            return true;
        }
        if (step.Time > cursor.Time) {
            const TGraphStep& prev = Steps[i - 1]; // i > 0: the first step is not later than the cursor
            if (!freeX) {
                cursor.Value = prev.Last;
                cursor.Time = prev.Time;
            } else if (Digital) {
                cursor.Value = prev.Last;
            } else {
                // The span cannot be 0, as prev lies before the cursor and step after it. With
                // prev at time 100 ending on 10 and step at time 200 starting on 20, a cursor at
                // 150 reads 15.
                const double span = double(step.Time) - double(prev.Time);
                cursor.Value = prev.Last + (step.First - prev.Last) * ((double(cursor.Time) - prev.Time) / span);
            }
            return true;
        }
    }
    cursor.Value = Steps[Count - 1].Last;
    cursor.Time = Steps[Count - 1].Time;
    return true;
}

int TGraphListStep::DisplayDecimals() const
{
    const int d = std::max(FloatDigitCount(MaxValue), FloatDigitCount(MinValue));
    return d > 6 ? 0 : 7 - d;
}

// ---- TWGraph

TWGraph::TWGraph(const TPathMapper& paths)
    : paths(paths)
{
    InitDefaults();
    startTime = NowLocal();
    LastClickTime = startTime;
}

TWGraph::~TWGraph() = default;

void TWGraph::InitDefaults()
{
    timeSquale = kDefaultTimeSquale;
    for (TGraphCurve& curve : curves) curve = TGraphCurve {};
    for (auto& list : lists) list.reset();
}

void TWGraph::SetStartTime(TKernelTime t)
{
    startTime = t;
    Reload();
}

void TWGraph::SetTimeSquale(sGraphTimeSquale scale)
{
    timeSquale = scale;
    UpdateScale();
}

void TWGraph::SetPlotRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    plotLeft = left;
    plotTop = top;
    // An inverted rectangle collapses to an empty one, which UpdateScale and ValueToY handle
    // without dividing by 0.
    plotRight = std::max(left, right);
    plotBottom = std::max(top, bottom);
    layoutDone = true;
    UpdateScale();
}

void TWGraph::UpdateScale()
{
    const std::int32_t width = plotRight - plotLeft;
    // A period of 3600 s over 800 columns gives 4.5 s per column.
    secPerPixel = width == 0 ? 1.0 : double(TimeSqualePeriod(timeSquale)) / width;
}

std::int32_t TWGraph::TimeToX(double t) const
{
    if (secPerPixel <= 0) return plotLeft;
    // Clamped to +-10,000 columns first, so the truncation toward zero stays in range (NaN reads as 0).
    const double offset = std::clamp((t - double(startTime)) / secPerPixel, -10000.0, 10000.0);
    // With a start of 1000, 4.5 s per column and plotLeft 50, time 1090 falls on column 70.
    // Truncation also puts times less than one column before the start on plotLeft.
    return plotLeft + (offset == offset ? static_cast<std::int32_t>(offset) : 0);
}

std::int32_t TWGraph::ValueToY(const TGraphCurve& curve, double v) const
{
    // A scale whose maximum is not above its minimum is drawn as a range of 1 from the minimum, so
    // the division has a usable range.
    const double top = curve.ScaleMax > curve.ScaleMin ? curve.ScaleMax : curve.ScaleMin + 1.0;
    const std::int32_t height = plotBottom - plotTop;
    if (height <= 0) return plotBottom;
    const double unitsPerPixel = (top - curve.ScaleMin) / height;
    // A value far off the scale lands far off the plot, not past the integers (NaN reads as the bottom).
    const double pixels = (v - curve.ScaleMin) / unitsPerPixel;
    // Y grows downward: on a scale of 0 to 100 over 200 pixels with plotBottom 220, the value 25
    // is 50 pixels up, at 220 - 50 = 170.
    return plotBottom - FloatToInt(pixels == pixels ? std::clamp(pixels, -1e6, 1e6) : 0.0);
}

void TWGraph::SetCurve(int i, const TGraphCurve& curve)
{
    if (!ValidIndex(i)) return;
    curves[i - 1] = CutCurveTexts(curve);
    // The old points belong to the old definition; List returns null for this curve until it is
    // loaded again.
    lists[i - 1].reset();
}

const TGraphCurve* TWGraph::Curve(int i) const { return ValidIndex(i) ? &curves[i - 1] : nullptr; }
const TGraphListStep* TWGraph::List(int i) const { return ValidIndex(i) ? lists[i - 1].get() : nullptr; }

bool TWGraph::IsCurveShown(int i) const
{
    if (!ValidIndex(i)) return false;
    const TGraphCurve& curve = curves[i - 1];
    if (curve.Kind == eStyleNone) return false;
    // Thresholds and grids are drawn from their definition alone, so they need no trace path.
    return !curve.Path.empty() || curve.Kind == eStyleSeuil || curve.Kind == eStyleGrille;
}

int TWGraph::ShownCurveCount() const
{
    int n = 0;
    for (int i = 1; i <= kGraphCurveMax; ++i) n += IsCurveShown(i) ? 1 : 0;
    return n;
}

void TWGraph::ResetCurves(bool reset)
{
    if (reset)
        for (TGraphCurve& curve : curves) curve = TGraphCurve {};
    for (auto& list : lists) list.reset();
}

void TWGraph::ClearReadout()
{
    ReadoutValid = false;
    RefSet = false;
}

void TWGraph::SelectCurve(int i)
{
    // 0 is allowed here, unlike in ValidIndex: it is the initial value and selects no curve.
    if (i < 0 || i > kGraphCurveMax) return;
    selected = i;
    ClearReadout();
    if (OnRepaint) OnRepaint();
}

// Replaces the curve's points with those of the current window. Without a path, a readable file or
// a starting record it returns early, leaving an existing list allocated but empty, or no list
// where there was none.
void TWGraph::LoadCurve(int i)
{
    if (!ValidIndex(i)) return;
    TGraphCurve& curve = curves[i - 1];
    std::unique_ptr<TGraphListStep>& list = lists[i - 1];
    if (list) list->Clear();
    if (curve.Path.empty()) return;
    TraceFileHandle file;
    if (!plotwing::TraceFileOpen(paths, curve.Path, file)) return;

    // The window is moved by the curve's offset to find its records; AddSample undoes the move
    // through BaseTime.
    const std::int64_t from = std::int64_t { startTime } + curve.TimeOffset;
    const std::int64_t to = from + TimeSqualePeriod(timeSquale);
    const std::uint8_t kind = file.header.Kind();
    const std::uint32_t period = file.header.Period();
    const bool eventDigital = period == 0 && curve.Kind == eStyleDigital;
    // Trace time of the window's start; a start before the trace epoch searches from the first record.
    const std::int64_t fromTrace = from + kTraceTimeOffset;
    // Trace dates are unsigned 32-bit numbers, so the search date is held to that range instead of
    // wrapping around.
    const std::uint32_t fromTraceTime
        = fromTrace <= 0 ? 0u : static_cast<std::uint32_t>(std::min<std::int64_t>(fromTrace, UINT32_MAX));

    std::int64_t index = 0;
    bool found = plotwing::TraceFindDate(file, fromTraceTime, index);
    if (!found && eventDigital && file.recordSize > 0) {
        // No record since the window's start: show the last state from the last record on.
        const std::int64_t records = ::TraceFileRecordCount(file);
        if (records > 0) {
            index = records - 1;
            found = true;
        }
    }
    // Done before the test of found, so a curve with no record to show still gets its legend. The
    // title is stored in the definition, and later loads keep it.
    if (curve.Title.empty()) curve.Title = Cut("(" + file.header.Caption() + ") " + file.header.Title(), 31);
    if (!found) return;

    if (!list) list = std::make_unique<TGraphListStep>();
    list->Live = false;
    // BaseTime and Digital must be set before the first AddSample, which places and merges samples
    // by them.
    list->BaseTime = curve.TimeOffset;
    list->Digital = kind == 1 || curve.Kind == eStyleDigital;
    // Starts one record early, so the curve enters from the left edge and the hold-fill has a
    // value to hold from the window's start.
    if (index > 0) --index;

    TRecordReader reader(file, index);
    bool havePrevious = false;
    std::int64_t previousTime = 0;
    double previousValue = 0.0;
    bool lastDigital = false;
    std::int64_t time = 0;
    double value = 0.0;
    while (reader.Next(time, value)) {
        ++recordsRead;
        bool full = false;
        if (curve.TraceFull && period != 0 && havePrevious) {
            // Hold-fill, within the window only: a gap of years before or after it adds nothing to see, and
            // filling it sample by sample would cost a sample per recording period of the gap.
            std::int64_t t = previousTime + period;
            // Skips whole periods up to the window, keeping in step with the recorded times: after
            // a record at 100 with period 10 and from 1005, t goes from 110 to 1010.
            if (t < from) t += (from - t + period - 1) / period * period;
            for (; t < time && t < to; t += period)
                if (!list->AddSample({ static_cast<std::int32_t>(t), previousValue }, *this)) {
                    full = true;
                    break;
                }
        }
        if (full || !list->AddSample({ static_cast<std::int32_t>(time), value }, *this)) break;
        havePrevious = true;
        previousTime = time;
        previousValue = value;
        lastDigital = value != 0.0;
        // Tested after the sample is added, so the first record at or past the window's end is
        // kept and the curve reaches the right edge.
        if (time >= to) break;
    }
    if (eventDigital && havePrevious) {
        // A trace recorded on change has no records while its state holds, so a closing sample
        // carries the last state on to the present.
        list->AddSample({ NowLocal(), lastDigital ? 1.0 : 0.0 }, *this);
        list->Live = true;
    }
}

void TWGraph::LoadAllCurves()
{
    // Without a plot width the samples would have no proper columns to merge into.
    if (!layoutDone) return;
    UpdateScale();
    if (OnBusy) OnBusy(true);
    for (int i = 1; i <= kGraphCurveMax; ++i) LoadCurve(i);
    if (OnBusy) OnBusy(false);
}

void TWGraph::Reload()
{
    // The read-out came from the points about to be replaced; the reference point stays set. The
    // callbacks run after loading, so they find the new lists.
    ReadoutValid = false;
    LoadAllCurves();
    if (OnLoadTrace) OnLoadTrace();
    if (OnRepaint) OnRepaint();
}

void TWGraph::ApplyAutoRange(int i)
{
    if (!ValidIndex(i) || !lists[i - 1]) return;
    TGraphCurve& curve = curves[i - 1];
    if (!curve.AutoRange) return;
    const TGraphListStep& list = *lists[i - 1];
    // Leaves a tenth of the spread free on each side: values from 20 to 70 give a scale of 15 to
    // 75. A constant trace gives equal limits, which ValueToY widens to a range of 1.
    const double margin = (list.MaxValue - list.MinValue) / 10.0;
    curve.ScaleMax = FloatRoundDigits(5, list.MaxValue + margin);
    curve.ScaleMin = FloatRoundDigits(5, list.MinValue - margin);
}

TKernelTime TWGraph::LatestSampleTime() const
{
    if (OnBusy) OnBusy(true);
    std::uint32_t latest = 0;
    for (const TGraphCurve& curve : curves)
        if (!curve.Path.empty()) latest = std::max(latest, plotwing::TraceLastDate(paths, curve.Path));
    if (OnBusy) OnBusy(false);
    return latest == 0 ? 0 : FromTraceTime(latest);
}

void TWGraph::GoToEnd()
{
    // Places the window so that it ends at the latest sample plus the scale's margin. The sum is
    // made in 64 bits and limited before it is narrowed.
    startTime = static_cast<TKernelTime>(std::clamp<std::int64_t>(
        std::int64_t { LatestSampleTime() } + TimeSqualeEndMargin(timeSquale) - TimeSqualePeriod(timeSquale), INT32_MIN,
        INT32_MAX));
}

// Works out the new start in 64 bits, limits it, aligns it to the time scale, then reloads and
// calls OnNavig. An unknown action keeps the start but is still aligned and reloaded.
void TWGraph::Navigate(int action, bool shiftHeld)
{
    std::int64_t t = startTime;
    switch (action) {
    case 1:
        t = 0;
        break;
    case 2:
        t -= TimeSqualePeriod(timeSquale);
        break;
    case 3:
        t -= TimeSqualeSmallStep(timeSquale);
        break;
    case 4:
        t += TimeSqualeSmallStep(timeSquale);
        break;
    case 5:
        t += TimeSqualePeriod(timeSquale);
        break;
    case 6:
        GoToEnd();
        // GoToEnd writes startTime directly; reading it back puts the end position through the
        // same limits and alignment as the other moves.
        t = startTime;
        break;
    default:
        break;
    }
    // The start stays between the time base and now. The inner max keeps the upper limit from
    // falling below 0, since std::clamp needs its limits in order.
    t = std::clamp<std::int64_t>(t, 0, std::max<std::int64_t>(0, NowLocal()));
    TKernelTime aligned = static_cast<TKernelTime>(t);
    if (shiftHeld && (action == 2 || action == 5)) {
        aligned = AlignShift(timeSquale, aligned);
    } else {
        aligned = AlignStart(timeSquale, aligned);
        // Added after the alignment, which could otherwise round it away.
        if (action == 6) aligned += TimeSqualeEndAdded(timeSquale);
    }
    startTime = aligned;
    Reload();
    if (OnNavig) OnNavig();
}

} // namespace graphengine
