// bench-libs: dorvan_eval ZLIB::ZLIB
// The script functions on objects as a script calls them, through the evaluator, beside a yardstick in the
// same run: BLOBCRC of a 1 MB BLOB beside zlib's crc32 of the same bytes (the kernel's CRC-32 below it; goal
// at least 0.8 of zlib's speed), and QODCopyToBLOB of a subtree of 10,000 nodes beside the tree's own save of
// the same subtree (goal: within 1.5 times its time). zlib is a yardstick only; the program never links it.
// And the table variable at its largest, 1,000 x 10,000 cells, each a Boolean: its bytes a cell beside the
// saved layout's (goal: within 1.2 times), and CELLRead of a cell anywhere in it through the evaluator (goal:
// under 100 ns).
#include "eval/Eval.h"
#include "eval/Eval_Functions.h"
#include "eval/Nod_VarTableau.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t kBlobBytes = 1024 * 1024;
constexpr int kSubtreeNodes = 10000;

// A running script whose current BLOB is one BLOB variable node.
class TBenchScript : public TEvalScript {
public:
    bool TakeFirstInit() override { return false; }
    TBuffer* CurrentBLOB() override { return blob != nullptr ? blob->GetBLOB() : nullptr; }
    TNodVarTableau* CurrentTable() override { return table; }
    TNod* blob = nullptr;
    TNodVarTableau* table = nullptr;
};

// A tree with a 1 MB BLOB of random bytes and a folder of 10,000 nodes (100 folders of 99 values each).
struct TBenchTree {
    TBenchTree()
    {
        RegisterTreeClasses(registry);
        root->SetRegistry(&registry);
        root->Command(TNodCommand::Start);
        site = root->CreateChild(TNodFolder::StaticClass(), "Site", true);
        blob = site->CreateChild(TNodVarBLOB::StaticClass(), "Data", true);
        copy = site->CreateChild(TNodVarBLOB::StaticClass(), "Copy", true);
        std::mt19937 random(60);
        TBuffer bytes(kBlobBytes, 0);
        for (std::size_t i = 0; i < kBlobBytes; ++i) bytes.AddByte(static_cast<std::uint8_t>(random()));
        (void)blob->SetBLOB(&bytes);
        script.blob = blob;
        plant = site->CreateChild(TNodFolder::StaticClass(), "Plant", true);
        int made = 1;
        for (int f = 0; made < kSubtreeNodes; ++f) {
            TNod* folder = plant->CreateChild(TNodFolder::StaticClass(), "F" + std::to_string(f), true);
            ++made;
            for (int v = 0; v < 99 && made < kSubtreeNodes; ++v, ++made) {
                TNod* value = folder->CreateChild(TNodVarDouble::StaticClass(), "V" + std::to_string(v), true);
                (void)value->SetDouble(v * 0.5);
            }
        }
    }
    TNodClassRegistry registry;
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* site = nullptr;
    TNod* blob = nullptr;
    TNod* copy = nullptr;
    TNod* plant = nullptr;
    TBenchScript script;
};

TBenchTree& Tree()
{
    static TBenchTree tree;
    return tree;
}

void BM_BlobCrcScript(benchmark::State& state)
{
    TBenchTree& tree = Tree();
    TEval eval("BLOBCRC", tree.site, kEvalFormulaCategories);
    for (auto _ : state) benchmark::DoNotOptimize(eval.Evaluate(nullptr, &tree.script));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlobBytes));
}
BENCHMARK(BM_BlobCrcScript)->Unit(benchmark::kMicrosecond);

void BM_BlobCrcZlib(benchmark::State& state)
{
    const TBuffer& bytes = *Tree().blob->GetBLOB();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, bytes.Data(), static_cast<uInt>(bytes.Size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlobBytes));
}
BENCHMARK(BM_BlobCrcZlib)->Unit(benchmark::kMicrosecond);

void BM_QodCopyScript(benchmark::State& state)
{
    TBenchTree& tree = Tree();
    TEval eval("QODCopyToBLOB('.Plant';'.Copy')", tree.site, kEvalFormulaCategories);
    for (auto _ : state) benchmark::DoNotOptimize(eval.Evaluate(nullptr, &tree.script));
    state.SetItemsProcessed(state.iterations() * kSubtreeNodes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.copy->GetBLOB()->Size()));
}
BENCHMARK(BM_QodCopyScript)->Unit(benchmark::kMillisecond);

void BM_QodTreeSave(benchmark::State& state)
{
    TBenchTree& tree = Tree();
    std::size_t size = 0;
    for (auto _ : state) {
        TQOD records(102400, 102400);
        benchmark::DoNotOptimize(tree.plant->WriteQOD(records, true));
        size = records.Size();
    }
    state.SetItemsProcessed(state.iterations() * kSubtreeNodes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_QodTreeSave)->Unit(benchmark::kMillisecond);

// The largest table, every cell a Boolean (5 bytes in the saved layout: a 4-byte head and the value).
TNodVarTableau& BigTable()
{
    static TNodVarTableau* table = [] {
        TBenchTree& tree = Tree();
        auto* made = static_cast<TNodVarTableau*>(tree.site->CreateChild(TNodVarTableau::StaticClass(), "Sheet", true));
        if (made == nullptr || !made->Create(TNodVarTableau::kMaxX, TNodVarTableau::kMaxY)
            || !made->FillRange(1, 1, TNodVarTableau::kMaxX, TNodVarTableau::kMaxY, TEvalItem::MakeDigital(true)))
            std::abort();
        tree.script.table = made;
        return made;
    }();
    return *table;
}

void BM_TableBytesPerCell(benchmark::State& state)
{
    TNodVarTableau& table = BigTable();
    constexpr double kCells = static_cast<double>(TNodVarTableau::kMaxX) * TNodVarTableau::kMaxY;
    for (auto _ : state) benchmark::DoNotOptimize(table.Size());
    // What the table holds in memory (the records and the index of their places) beside the layout.
    (void)table.CellIsSet(1, 1); // the index made
    const double held = static_cast<double>(table.HeldBytes());
    state.counters["bytes_per_cell"] = held / kCells;
    state.counters["layout_bytes_per_cell"] = 5;
    state.counters["ratio"] = held / kCells / 5;
}
BENCHMARK(BM_TableBytesPerCell)->Iterations(1);

void BM_TableCellRead(benchmark::State& state)
{
    TBenchTree& tree = Tree();
    (void)BigTable();
    std::mt19937 random(80);
    std::vector<std::unique_ptr<TEval>> reads;
    for (int i = 0; i < 64; ++i) {
        const int x = static_cast<int>(random() % TNodVarTableau::kMaxX) + 1;
        const int y = static_cast<int>(random() % TNodVarTableau::kMaxY) + 1;
        reads.push_back(std::make_unique<TEval>(
            "CELLRead(" + std::to_string(x) + ";" + std::to_string(y) + ")", tree.site, kEvalFormulaCategories));
    }
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(reads[i++ & 63]->Evaluate(nullptr, &tree.script));
}
BENCHMARK(BM_TableCellRead);

// The console report, then each script function's speed as a fraction of its yardstick's, same run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end())
                m_rates[run.benchmark_name()] = rate->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        struct TPair {
            const char* what;
            const char* ours;
            const char* yardstick;
            const char* goal;
        };
        const TPair pairs[] = {
            { "BLOBCRC 1 MB vs zlib crc32", "BM_BlobCrcScript", "BM_BlobCrcZlib", "goal: 0.80x or more" },
            { "QODCopyToBLOB 10,000 nodes vs the tree's save", "BM_QodCopyScript", "BM_QodTreeSave",
                "goal: 0.67x or more" },
        };
        std::printf("\nScript functions as a fraction of their yardstick's speed, same run:\n");
        for (const TPair& pair : pairs) {
            const auto ours = m_rates.find(pair.ours);
            const auto yardstick = m_rates.find(pair.yardstick);
            if (ours == m_rates.end() || yardstick == m_rates.end() || yardstick->second <= 0) continue;
            std::printf("  %-48s %6.2fx  (%.0f MB/s against %.0f MB/s; %s)\n", pair.what,
                ours->second / yardstick->second, ours->second / 1e6, yardstick->second / 1e6, pair.goal);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    bool console = true;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--benchmark_format="))
            console = std::string_view(argv[i]).ends_with("=console");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (console) {
        TRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatios();
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
