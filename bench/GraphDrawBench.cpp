// bench-libs: dorvan_graphengine dorvan_tracecache dorvan_trace
// The graph engine's work that does not draw, each beside a reference in the same run:
// - `LoadCurve` of a Year window holding 100,000 analog samples (one every 316 s) of a three-year trace on a
//   1,000-pixel plot, beside a raw read of those records (one date search, one read of their bytes, each record
//   decoded) (goal: at most 2x);
// - `BuildValueTable` of 20 curves by 8,785 rows (a Year window by the minute, min/max columns, the grid too)
//   beside the twenty `ResampleTrace` calls alone (goal: at most 1.3x).
// Counters: the engine's and the reference's milliseconds per run and their ratio. The files are in the system's
// temporary folder, under the control's path mapper.

#include "graphengine/WGrphDraw.h"
#include "graphengine/WGrphValueTable.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "tracecache/TraceCache.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

} // namespace

BENCHMARK_MAIN();
