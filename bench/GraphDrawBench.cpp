// bench-libs: dorvan_graphengine dorvan_tracecache dorvan_platform_vcl_qt dorvan_platform_loop Qt6::Widgets
// The graph engine's work, each beside a reference in the same run:
// - the full paint of 20 line curves of 5,000 steps (four points a step) on a 1,000 x 600 plot with legend,
//   information panel, grid, time axis and navigation bar, by the Qt backend on Qt's offscreen platform (the
//   engine's drawing operations, then Qt rendering them), beside QPainter drawing the same polylines with the
//   same pens into an image of the box's size (goal: at most 1.5x);
// - `LoadCurve` of a Year window holding 100,000 analog samples (one every 316 s) of a three-year trace on a
//   1,000-pixel plot, beside a raw read of those records (one date search, one read of their bytes, each record
//   decoded) (goal: at most 2x);
// - `BuildValueTable` of 20 curves by 8,785 rows (a Year window by the minute, min/max columns, the grid too)
//   beside the twenty `ResampleTrace` calls alone (goal: at most 1.3x).
// Counters: the engine's and the reference's milliseconds per run and their ratio. The files are in the system's
// temporary folder, under the control's path mapper.
//
// One run on the shared development machine (8 cores, load 16): the paint 0.98x with wandering values (Qt's
// rasterising of the columns is nearly all of both) and 1.33x with the wave; `LoadCurve` 1.8x; the value table
// 3.6x with the grid and 2.7x for the text alone (it was 5.8x and 5.0x). What is left of the table is its 527,100
// numbers (about 10 ns each, digits made in place, no allocation) and the 3.3 MB of text and 7 MB of grid they
// make: the twenty resamplings read 13.8 MB of records in about as long as the numbers take to write, so 1.3x
// is out of reach while every number is written out.

#include "graphengine/WGrphDraw.h"
#include "graphengine/WGrphPaint.h"
#include "graphengine/WGrphValueTable.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/qt/VclQt.h"
#include "tracecache/TraceCache.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace graphengine;
using TClock = std::chrono::steady_clock;

constexpr std::int32_t kEvery = 316; // 100,000 samples in 31,622,400 s, give or take one
constexpr std::int64_t kSamples = 300000;
constexpr TKernelTime kFirst = 220924800; // 2007-01-01
constexpr TKernelTime kWindow = kFirst + 366 * 86400; // the window: the second year
constexpr int kCurves = 20;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const std::string& DataFolder()
{
    static const std::string folder = [] {
        std::string made = (std::filesystem::temp_directory_path() / "dorvan-graphdraw-bench-XXXXXX").string();
        if (::mkdtemp(made.data()) == nullptr) std::abort();
        return made;
    }();
    return folder;
}

const TPathMapper& Paths()
{
    // The kernel's clock: the resampler leaves the steps after it empty.
    static const bool clock = (ClockInit(), true);
    (void)clock;
    static const TPathMapper paths(DataFolder() + "/data", DataFolder() + "/config");
    return paths;
}

// A trace file named as the control names it: count analog samples every `every` seconds from `first`.
std::string MakeTrace(const std::string& name, TKernelTime first, std::int32_t every, std::int64_t count, int salt)
{
    const std::string native = DataFolder() + "/data/c/Bench/" + name;
    const TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
    bytes.reserve(kTraceHeaderSize + std::size_t(count) * 13);
    std::uint8_t record[kTraceRecordMax];
    for (std::int64_t i = 0; i < count; ++i) {
        const double value = double((i * 7919 + salt * 13) % 1000) / 10.0;
        const std::size_t n = TraceRecord::Analog(ToTraceTime(static_cast<TKernelTime>(first + i * every)), value)
                                  .Encode(kTraceKindAnalog, record);
        bytes.append(reinterpret_cast<const char*>(record), n);
    }
    if (!OsWriteFile(native, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes)) std::abort();
    return "c:\\Bench\\" + name;
}

// The reference: the window's records found and read as raw as the file allows, each decoded.
double RawRead(const std::string& name, std::int64_t& records)
{
    TraceFileHandle file;
    if (!plotwing::TraceFileOpen(Paths(), name, file)) std::abort();
    std::int64_t first = 0;
    if (!plotwing::TraceFindDate(file, ToTraceTime(kWindow), first)) std::abort();
    std::int64_t last = 0;
    if (!::TraceFileFindAtOrAfter(file, ToTraceTime(kWindow + 31622400), last)) last = ::TraceFileRecordCount(file) - 1;
    if (first > 0) --first;
    records = last - first + 1;
    std::vector<std::uint8_t> bytes(std::size_t(records) * file.recordSize);
    if (!::TraceFileReadRecordBytes(file, first, records, bytes.data())) std::abort();
    TraceRecord record;
    double sum = 0;
    for (std::int64_t i = 0; i < records; ++i) {
        if (!record.Decode(kTraceKindAnalog, bytes.data() + i * file.recordSize, file.recordSize)) std::abort();
        sum += record.analog + FromTraceTime(record.date);
    }
    return sum;
}

void BM_LoadCurveWindow(benchmark::State& state)
{
    static const std::string name = MakeTrace("Long.tra", kFirst, kEvery, kSamples, 0);
    TWGraph graph(Paths());
    graph.SetPlotRect(0, 0, 1000, 600);
    graph.SetTimeSquale(eScrTimeAnnee);
    TGraphCurve curve;
    curve.Path = name;
    curve.Kind = eStyleLigne;
    curve.Title = "Flow";
    graph.SetCurve(1, curve);
    double engine = 0, reference = 0;
    std::int64_t rawRecords = 0;
    for (auto _ : state) {
        const auto a = TClock::now();
        graph.SetStartTime(kWindow);
        const auto b = TClock::now();
        benchmark::DoNotOptimize(RawRead(name, rawRecords));
        const auto c = TClock::now();
        engine += Ms(b - a);
        reference += Ms(c - b);
    }
    const double runs = double(state.iterations());
    state.counters["samples"] = graph.List(1) != nullptr ? graph.List(1)->SampleCount : 0;
    state.counters["steps"] = graph.List(1) != nullptr ? graph.List(1)->Count : 0;
    state.counters["raw_records"] = double(rawRecords);
    state.counters["load_ms"] = engine / runs;
    state.counters["raw_ms"] = reference / runs;
    state.counters["ratio"] = reference > 0 ? engine / reference : 0;
}
BENCHMARK(BM_LoadCurveWindow)->Unit(benchmark::kMillisecond);

void BM_ValueTable20x8785(benchmark::State& state)
{
    // Twenty traces sampled every 10 s over the table's 8,785 minutes and a little more.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kCurves; ++i)
            made.push_back(MakeTrace("Curve" + std::to_string(i) + ".tra", kWindow - 600, 10, 53000, i));
        return made;
    }();
    TWGraph graph(Paths());
    graph.SetPlotRect(0, 0, 1000, 600);
    graph.SetTimeSquale(eScrTimeAnnee);
    for (int i = 0; i < kCurves; ++i) {
        TGraphCurve curve;
        curve.Path = names[std::size_t(i)];
        curve.Kind = eStyleLigne;
        curve.Title = "Curve " + std::to_string(i);
        curve.Unit = "m3/h";
        graph.SetCurve(i + 1, curve);
    }
    graph.SetStartTime(kWindow);
    auto slot = std::make_unique<plotwing::ResampleSlot>();
    double engine = 0, reference = 0;
    std::size_t bytes = 0;
    TValueGrid grid; // the value window's grid, kept from one table to the next
    grid.Width = 1000;
    for (auto _ : state) {
        const auto a = TClock::now();
        const std::string text
            = BuildValueTable(graph, Paths(), eScrTimeMinute, true, state.range(0) != 0 ? &grid : nullptr);
        const auto b = TClock::now();
        for (int i = 0; i < kCurves; ++i) {
            slot->fileName = names[std::size_t(i)];
            slot->start = kWindow;
            slot->step = 60;
            slot->count = kValueTableMaxRows;
            benchmark::DoNotOptimize(plotwing::ResampleTrace(Paths(), false, *slot));
        }
        const auto c = TClock::now();
        bytes = text.size();
        engine += Ms(b - a);
        reference += Ms(c - b);
    }
    const double runs = double(state.iterations());
    state.counters["text_bytes"] = double(bytes);
    state.counters["table_ms"] = engine / runs;
    state.counters["resample_ms"] = reference / runs;
    state.counters["ratio"] = reference > 0 ? engine / reference : 0;
}
// Argument 1: the grid filled too, as the value window asks; 0: the export text alone.
BENCHMARK(BM_ValueTable20x8785)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

class TBenchClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return 1000; }
};

// The same polylines with the same pens, straight into an image by QPainter: a pen as the backend makes it (its
// colour, width, style and square caps).
struct TQtPolyline {
    QPen pen;
    QPolygon points;
};

// The polylines of a paint, those of the off-screen pictures it copies included (the curves are drawn there).
void AddPolylines(const std::vector<TCanvasOp>& ops, const std::vector<TPoint>& points, std::vector<TQtPolyline>& lines)
{
    for (const TCanvasOp& op : ops) {
        if (op.kind == TCanvasOpKind::CopyRect && op.image != nullptr)
            AddPolylines(op.image->ops, op.image->points, lines);
        if (op.kind != TCanvasOpKind::Polyline) continue;
        TQtPolyline line;
        line.pen = QPen(QColor(int(op.penColor & 0xFF), int(op.penColor >> 8 & 0xFF), int(op.penColor >> 16 & 0xFF)));
        line.pen.setWidth(op.penWidth);
        line.pen.setStyle(op.penStyle == TPenStyle::Dash ? Qt::DashLine
                : op.penStyle == TPenStyle::Dot          ? Qt::DotLine
                                                         : Qt::SolidLine);
        line.pen.setCapStyle(Qt::SquareCap);
        for (std::uint32_t i = 0; i < op.count; ++i)
            line.points.append(QPoint(points[op.first + i].x, points[op.first + i].y));
        lines.push_back(std::move(line));
    }
}

constexpr TKernelTime kDay = 220924800; // 2007-01-01

std::vector<std::string> MakePaintTraces(bool smooth)
{
    std::vector<std::string> made;
    for (int i = 1; i <= kCurves; ++i) {
        const std::string name = std::string(smooth ? "Wave" : "Paint") + std::to_string(i) + ".tra";
        const std::string native = DataFolder() + "/data/c/Bench/" + name;
        const TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
        std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
        std::uint8_t record[kTraceRecordMax];
        for (int k = 0; k < 5000; ++k) {
            const double value
                = smooth ? 50.0 + 40.0 * std::sin(double(k) / 300.0 + i) : double((k * 7919 + i * 131) % 1000) / 10.0;
            const std::size_t n
                = TraceRecord::Analog(ToTraceTime(kDay + TKernelTime(k) * 17), value).Encode(kTraceKindAnalog, record);
            bytes.append(reinterpret_cast<const char*>(record), n);
        }
        if (!OsWriteFile(native, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes)) std::abort();
        made.push_back("c:\\Bench\\" + name);
    }
    return made;
}

void BM_QtFullPaint20Curves(benchmark::State& state)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A day of samples every 17 s (5,000 of them, five a pixel column): with argument 0 values wandering over the
    // whole range (each step a column from top to bottom: the rasterising weighs most), with 1 a slow wave (a few
    // pixels a step: what the paint adds weighs most).
    const bool smooth = state.range(0) != 0;
    static const std::vector<std::string> names[2] = { MakePaintTraces(false), MakePaintTraces(true) };
    TBenchClock clock;
    TEventLoop loop { clock };
    std::unique_ptr<TVclBackend> backend = CreateQtBackend(loop);
    if (backend == nullptr) {
        state.SkipWithError("Qt's offscreen platform cannot start");
        return;
    }
    TVclBackend& qt = *backend;
    TApplication app(loop, std::move(backend));
    TForm& form = app.Make<TForm>();
    TPaintBox& box = form.Make<TPaintBox>();
    box.SetParent(&form);
    TWGraph graph(Paths());
    TWGraphView view(box, graph);
    graph.ShowLegend = true;
    graph.ShowNavBar = true;
    graph.SetTimeSquale(eScrTimeJour);
    for (int i = 1; i <= kCurves; ++i) {
        TGraphCurve curve;
        curve.Path = names[smooth ? 1 : 0][std::size_t(i - 1)];
        curve.Kind = eStyleLigne;
        curve.Title = "Curve " + std::to_string(i);
        curve.Color = TColor(0x101010 * i);
        graph.SetCurve(i, curve);
    }
    // A plot of 1,000 x 600 inside its bevel: the box is 2 margins of 8 and 2 bevels of 2 wider, and the bands
    // above and below it.
    const int height = 600 + 8 + 2 * 8 + 5 + 4 + 3 * 8 + 22;
    form.SetBounds(0, 0, 1020, height);
    box.SetBounds(0, 0, 1020, height);
    form.Show();
    // The window shown and exposed: Qt's events of the showing handled.
    for (int pass = 0; pass < 4; ++pass) {
        loop.RunOnce(0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    if (!QtPaintNow(qt, box)) { // lays out
        state.SkipWithError("the paint box has no widget");
        return;
    }
    graph.SetStartTime(kDay); // loads
    graph.SelectCurve(1);
    box.Invalidate();
    (void)QtPaintNow(qt, box);
    std::vector<TQtPolyline> lines;
    AddPolylines(box.Canvas().Ops(), box.Canvas().Points(), lines);
    QImage image(box.Width(), box.Height(), QImage::Format_RGB32);
    std::size_t points = 0;
    for (const TQtPolyline& line : lines) points += std::size_t(line.points.size());

    double paint = 0, direct = 0;
    for (auto _ : state) {
        const auto a = TClock::now();
        box.Invalidate();
        benchmark::DoNotOptimize(QtPaintNow(qt, box));
        const auto b = TClock::now();
        {
            image.fill(Qt::white);
            QPainter painter(&image);
            for (const TQtPolyline& line : lines) {
                painter.setPen(line.pen);
                painter.drawPolyline(line.points);
            }
        }
        benchmark::DoNotOptimize(image.constBits());
        const auto c = TClock::now();
        paint += Ms(b - a);
        direct += Ms(c - b);
    }
    const double runs = double(state.iterations());
    state.counters["steps"] = graph.List(1) != nullptr ? graph.List(1)->Count : 0;
    state.counters["polylines"] = double(lines.size());
    state.counters["points"] = double(points);
    state.counters["plot_w"] = view.Layout().plot.Width();
    state.counters["plot_h"] = view.Layout().plot.Height();
    state.counters["paint_ms"] = paint / runs;
    state.counters["qpainter_ms"] = direct / runs;
    state.counters["ratio"] = direct > 0 ? paint / direct : 0;
}
BENCHMARK(BM_QtFullPaint20Curves)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
