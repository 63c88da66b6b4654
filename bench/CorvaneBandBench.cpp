// bench-libs: dorvan_opcontrol dorvan_kernel dorvan_platform_os
// The operating control's trace cache on disk beside cp, in one run: a cache of 100 MB kept as 100 split files of
// 1 MB (13-byte records) is
// - rebuilt into its local trace file and index (every piece read from its split file, written after the file
//   header, its CRC taken) beside cp copying a file of the same 100 MB (goal: at most 3 times cp's time);
// - trimmed to 50 MB (the oldest pieces dropped with their files, whole records cut from the next) and rebuilt
//   (goal: at most 3 times cp's time for the same 100 MB).
// The split files are made again, untimed, before each round. The road of bands from DorvanTool beside curl is
// not part of this run.
#include "opcontrol/SyncSplit.h"
#include "platform/os/Spawn.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace corvane;

namespace {

constexpr int kPieces = 100;
constexpr std::size_t kRecord = 13;
constexpr std::size_t kPieceRecords = 1024 * 1024 / kRecord;
constexpr std::string_view kLocal = "C:\\Bench\\Flow.TRA";

class TBenchOwner : public TSynchroPieceOwner {
public:
    TSynchroPieceStore* store = nullptr;
    TSplitFile* MergePieces(TSplitFile&, TSplitFile&) override { return nullptr; }
    void ScheduleRebuild() override { }
    void Rebuild() override
    {
        static const std::array<std::uint8_t, 512> header {};
        (void)store->RebuildLocalFile(header);
    }
};

struct TBenchFiles {
    std::string root;
    TControlFiles files;
    explicit TBenchFiles(std::string folder)
        : root(std::move(folder))
        , files(TPathMapper(root + "/data", root + "/config"))
    { }
};

TBenchFiles& Files()
{
    static TBenchFiles files(
        std::filesystem::temp_directory_path().string() + "/corvane_band_bench_" + std::to_string(::getpid()));
    return files;
}

// The cache's split files: piece p holds records dated from p × 10^6 on, one per second.
void MakeSplitFiles()
{
    const std::string folder = *SynchroNativePath(Files().files, SynchroSplitFolder(kLocal));
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
    std::filesystem::create_directories(folder);
    std::string data(kPieceRecords * kRecord, '\0');
    for (int p = 0; p < kPieces; ++p) {
        const std::uint32_t first = static_cast<std::uint32_t>(p + 1) * 1000000;
        for (std::size_t r = 0; r < kPieceRecords; ++r) {
            char* record = data.data() + r * kRecord;
            record[0] = 2;
            const std::uint32_t date = first + static_cast<std::uint32_t>(r);
            std::memcpy(record + 1, &date, 4);
            const double value = static_cast<double>(r);
            std::memcpy(record + 5, &value, 8);
        }
        TSplitHeader header;
        header.startDate = first;
        header.endDate = first + static_cast<std::uint32_t>(kPieceRecords - 1);
        header.kind = 2;
        std::array<std::uint8_t, kSplitHeaderSize> head {};
        header.Encode(head);
        std::ofstream out(folder + "/" + std::to_string(first), std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), head.size());
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
}

std::uint64_t CacheBytes() { return std::uint64_t { kPieces } * kPieceRecords * kRecord; }

void BM_RebuildCache(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MakeSplitFiles();
        TBenchOwner owner;
        TSynchroPieceStore store(Files().files, owner, [] { return 0; });
        owner.store = &store;
        store.SetLocalPath(kLocal);
        store.SetRecordSize(kRecord);
        store.LoadPieces();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.RebuildLocalFile(std::array<std::uint8_t, 512> {}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CacheBytes()));
}
BENCHMARK(BM_RebuildCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TrimCacheAndRebuild(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MakeSplitFiles();
        TBenchOwner owner;
        TSynchroPieceStore store(Files().files, owner, [] { return 0; });
        owner.store = &store;
        store.SetLocalPath(kLocal);
        store.SetRecordSize(kRecord);
        store.LoadPieces();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.TrimCache(static_cast<std::int64_t>(CacheBytes() / 2)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CacheBytes()));
}
BENCHMARK(BM_TrimCacheAndRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: cp of one file of the cache's 100 MB into a new file.
void BM_CpSameBytes(benchmark::State& state)
{
    const std::string source = Files().root + "/whole.bin";
    const std::string target = Files().root + "/copy.bin";
    {
        std::filesystem::create_directories(Files().root);
        std::ofstream out(source, std::ios::binary);
        const std::string block(1024 * 1024, 'x');
        for (std::uint64_t written = 0; written < CacheBytes(); written += block.size())
            out.write(block.data(),
                static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), CacheBytes() - written)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
        benchmark::DoNotOptimize(OsWaitChild(OsSpawn({ "/bin/cp", source, target }, {}, true)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CacheBytes()));
}
BENCHMARK(BM_CpSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Files().root);
    return 0;
}
