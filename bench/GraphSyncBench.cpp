// bench-libs: dorvan_graphcontrol
// The graph control's data road, one trace of 1,000,000 samples:
// - the resampling of the value table: ResampleTrace of the whole trace into 8,785 steps (the cache file named as
//   the control names it, through its path mapper; one date search, then the records read forward once) beside a
//   raw read of the same file's records in the same run (every record read in large blocks and its date and
//   value decoded, nothing else); counters: both times in ms and their ratio (goal: at most 2).
// The file is in the system's temporary folder (on the disk, read from the page cache after its first read).
// The resampling half is in functions of its own (the file, one resampling, one raw read), so that the
// synchronisation half can resample the file it synchronised.

#include "graphcontrol/Srv_TraceFile.h"
#include "kernel/K2Time.h"
#include "platform/os/PathMapper.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kSamples = 1000000;
constexpr std::int32_t kSampleSeconds = 10;
constexpr std::int32_t kSteps = plotwing::kResampleMaxSteps;
constexpr const char* kCacheName = "c:\\Qor\\Plotwing\\Bench\\TRA\\RTrace_Bench_Flow.tra";

// A cache file: the control's name for it, its mapper, and where it lies on this machine.
struct TBenchCache {
    TPathMapper paths;
    std::string name;
    std::string native;
    std::int32_t first = 0; // kernel time of the first sample
    std::int32_t span = 0; // seconds from the first sample to the last
};

// A mapper whose data and configuration folders are a fresh temporary folder, removed at exit.
TPathMapper BenchPaths()
{
    static const std::string root = [] {
        std::string made = (std::filesystem::temp_directory_path() / "dorvan-graphsync-bench-XXXXXX").string();
        if (::mkdtemp(made.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        return made;
    }();
    return TPathMapper(root + "/data", root + "/config");
}

// One analog trace of kSamples samples kSampleSeconds apart, ending a day before the clock, written whole.
const TBenchCache& ResampleBenchFile()
{
    static const TBenchCache cache = [] {
        // The kernel clock is read by the control's pump; the benchmark reads it once here.
        ClockUpdate();
        TBenchCache made { BenchPaths(), kCacheName, {}, 0, 0 };
        made.native = *made.paths.Map(made.name);
        made.span = static_cast<std::int32_t>((kSamples - 1) * kSampleSeconds);
        made.first = static_cast<std::int32_t>(NowLocal() - 86400 - made.span);
        std::filesystem::create_directories(std::filesystem::path(made.native).parent_path());
        TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
        header.SetPeriod(kSampleSeconds);
        std::vector<std::uint8_t> bytes(header.bytes.begin(), header.bytes.end());
        bytes.resize(kTraceHeaderSize + static_cast<std::size_t>(kSamples) * TraceRecordSize(kTraceKindAnalog));
        std::uint8_t* out = bytes.data() + kTraceHeaderSize;
        for (std::int64_t i = 0; i < kSamples; ++i) {
            const TraceRecord record
                = TraceRecord::Analog(ToTraceTime(static_cast<TKernelTime>(made.first + i * kSampleSeconds)),
                    static_cast<double>(i % 1000) / 7);
            out += record.Encode(kTraceKindAnalog, out);
        }
        std::ofstream file(made.native, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) std::abort();
        return made;
    }();
    return cache;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One resampling of the whole trace into kSteps steps; its time in seconds, the records it read out.
double ResampleOnce(const TBenchCache& cache, std::int64_t& recordsRead)
{
    auto slot = std::make_unique<plotwing::ResampleSlot>();
    slot->fileName = cache.name;
    slot->start = cache.first;
    slot->step = cache.span / kSteps + 1;
    slot->count = kSteps;
    plotwing::ResampleReads reads;
    const auto start = std::chrono::steady_clock::now();
    const bool done = plotwing::ResampleTrace(cache.paths, false, *slot, &reads);
    const double seconds = Seconds(start);
    if (!done) std::abort();
    benchmark::DoNotOptimize(slot->steps[kSteps - 1].average);
    recordsRead = reads.records;
    return seconds;
}

// The reference: every record of the file read in blocks of 256 KB, its date and value decoded; seconds.
double RawReadOnce(const TBenchCache& cache, std::int64_t& recordsRead)
{
    const auto start = std::chrono::steady_clock::now();
    TraceFileHandle file;
    if (!TraceFileOpen(cache.native, file)) std::abort();
    const std::int64_t total = TraceFileRecordCount(file);
    const std::int64_t block = 256 * 1024 / static_cast<std::int64_t>(file.recordSize);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block) * file.recordSize);
    std::uint64_t dates = 0;
    double sum = 0.0;
    recordsRead = 0;
    for (std::int64_t at = 0; at < total; at += block) {
        const std::int64_t n = std::min(block, total - at);
        if (!TraceFileReadRecordBytes(file, at, n, bytes.data())) std::abort();
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint8_t* record = bytes.data() + i * file.recordSize;
            std::uint32_t date;
            double value;
            std::memcpy(&date, record + 1, sizeof date);
            std::memcpy(&value, record + 5, sizeof value);
            dates += date;
            sum += value;
        }
        recordsRead += n;
    }
    benchmark::DoNotOptimize(dates);
    benchmark::DoNotOptimize(sum);
    return Seconds(start);
}

void BM_ResampleTrace8785Steps(benchmark::State& state)
{
    const TBenchCache& cache = ResampleBenchFile();
    double resample = 0.0;
    double raw = 0.0;
    std::int64_t resampled = 0;
    std::int64_t read = 0;
    for (auto _ : state) {
        const double seconds = ResampleOnce(cache, resampled);
        state.SetIterationTime(seconds);
        resample += seconds;
        raw += RawReadOnce(cache, read);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(kSamples);
    state.counters["records_resampled"] = static_cast<double>(resampled);
    state.counters["records_raw"] = static_cast<double>(read);
    state.counters["resample_ms"] = resample / n * 1000;
    state.counters["raw_read_ms"] = raw / n * 1000;
    state.counters["ratio"] = raw > 0 ? resample / raw : 0;
}
BENCHMARK(BM_ResampleTrace8785Steps)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
