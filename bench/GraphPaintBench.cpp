// bench-libs: dorvan_graphengine dorvan_tracecache dorvan_trace dorvan_platform_vcl dorvan_platform_loop
// The trend graph's full paint on the headless backend: 20 line curves, each a step per pixel column that
// varies inside its column (four points a step), on a 1,000 x 600 plot with legend, information panel, grid,
// time axis and navigation bar, beside the same polylines with the same pens recorded straight into an
// off-screen canvas (goal: at most 1.5x). What the paint adds to its curves is the layout, the bands and
// the axis; rendering the operations is the backend's and is not measured here.
// Counters: the paint's and the reference's milliseconds per run, their ratio and the points drawn.

#include "graphengine/WGrphPaint.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"
#include "tracecache/TraceCache.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace graphengine;
using TClock = std::chrono::steady_clock;

constexpr TKernelTime kWindow = 220924800; // 2007-01-01
constexpr int kCurves = 20;
constexpr int kSamples = 5000;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class TBenchClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return 1000; }
};

const std::string& DataFolder()
{
    static const std::string folder = [] {
        std::string made = (std::filesystem::temp_directory_path() / "dorvan-graphpaint-bench-XXXXXX").string();
        if (::mkdtemp(made.data()) == nullptr) std::abort();
        return made;
    }();
    return folder;
}

// A day of samples every 17 s (5,000 of them, five a pixel column), values wandering.
std::string MakeTrace(const std::string& name, int salt)
{
    const TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
    std::uint8_t record[kTraceRecordMax];
    for (int i = 0; i < kSamples; ++i) {
        const double value = double((i * 7919 + salt * 131) % 1000) / 10.0;
        const std::size_t n
            = TraceRecord::Analog(ToTraceTime(kWindow + TKernelTime(i) * 17), value).Encode(kTraceKindAnalog, record);
        bytes.append(reinterpret_cast<const char*>(record), n);
    }
    const std::string native = DataFolder() + "/data/c/Bench/" + name;
    if (!OsWriteFile(native, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes)) std::abort();
    return "c:\\Bench\\" + name;
}

void BM_FullPaint20Curves(benchmark::State& state)
{
    static const TPathMapper paths(DataFolder() + "/data", DataFolder() + "/config");
    TBenchClock clock;
    TEventLoop loop { clock };
    TApplication app(loop, std::make_unique<THeadlessBackend>());
    TForm& form = app.Make<TForm>();
    form.SetBounds(0, 0, 1020, 700);
    TPaintBox& box = form.Make<TPaintBox>();
    box.SetParent(&form);
    TWGraph graph(paths);
    TWGraphView view(box, graph);
    graph.ShowLegend = true;
    graph.ShowNavBar = true;
    graph.SetTimeSquale(eScrTimeJour);
    for (int i = 1; i <= kCurves; ++i) {
        TGraphCurve curve;
        curve.Path = MakeTrace("Curve" + std::to_string(i) + ".tra", i);
        curve.Kind = eStyleLigne;
        curve.Title = "Curve " + std::to_string(i);
        curve.Color = TColor(0x101010 * i);
        graph.SetCurve(i, curve);
    }
    // A plot of 1,000 x 600 inside its bevel: the box is 2 margins of 8 and 2 bevels of 2 wider, and the bands
    // above and below it.
    box.SetBounds(0, 0, 1020, 600 + 8 + 2 * 8 + 5 + 4 + 3 * 8 + 22);
    form.Show();
    box.Paint(); // lays out
    graph.SetStartTime(kWindow); // loads
    graph.SelectCurve(1);
    TBitmapCanvas reference(box);
    std::vector<TPoint> points;
    double paint = 0, direct = 0;
    std::size_t drawn = 0;
    for (auto _ : state) {
        const auto a = TClock::now();
        box.Paint();
        const auto b = TClock::now();
        reference.BeginPaint();
        reference.SetSize(box.Width(), box.Height());
        drawn = 0;
        for (int i = 1; i <= kCurves; ++i) {
            const TGraphListStep* list = graph.List(i);
            const TGraphCurve* curve = graph.Curve(i);
            reference.penColor = curve->Color;
            reference.penWidth = curve->Width;
            points.clear();
            for (std::int32_t k = 0; k < list->Count; ++k) {
                const TGraphStep& s = list->Steps[k];
                points.push_back({ s.X, graph.ValueToY(*curve, s.First) });
                points.push_back({ s.X, graph.ValueToY(*curve, s.Max) });
                points.push_back({ s.X, graph.ValueToY(*curve, s.Min) });
                points.push_back({ s.X, graph.ValueToY(*curve, s.Last) });
            }
            reference.Polyline(points);
            drawn += points.size();
        }
        const auto c = TClock::now();
        benchmark::DoNotOptimize(reference.Ops().size());
        paint += Ms(b - a);
        direct += Ms(c - b);
    }
    const double runs = double(state.iterations());
    state.counters["steps"] = graph.List(1) != nullptr ? graph.List(1)->Count : 0;
    state.counters["points"] = double(drawn);
    state.counters["plot_w"] = view.Layout().plot.Width();
    state.counters["plot_h"] = view.Layout().plot.Height();
    state.counters["paint_ms"] = paint / runs;
    state.counters["direct_ms"] = direct / runs;
    state.counters["ratio"] = direct > 0 ? paint / direct : 0;
}
BENCHMARK(BM_FullPaint20Curves)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
