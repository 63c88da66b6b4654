// bench-libs: dorvan_tree
// The object tree: scheduler pass cost against tree size, path lookup, and (below) saving and
// loading a large configuration.

#include "kernel/K2Buffer.h"
#include "kernel/K2QK2.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class TBenchClock final : public TTreeClock {
public:
    std::uint16_t MsTick() override { return static_cast<std::uint16_t>(ms % 60000); }
    std::int32_t Now() override { return 800'000'000; }
    std::int32_t UtcToLocal(std::int32_t utc) override { return utc; }
    std::uint64_t ms = 1000;
};

// A node that joins the run list when it starts and re-arms itself with its own delay.
class TBenchTicker : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBenchTicker", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9100),
            &MakeNod<TBenchTicker> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Start) {
            TickEnable(true);
            TickIn(delay);
        }
        if (kind == TNodCommand::Tick) {
            ++ticks;
            TickIn(delay);
        }
    }
    std::uint16_t delay = 0;
    std::uint64_t ticks = 0;
};

// nodes tickers under folders of 100; the first `due` of them re-arm at 0 ms (due at every pass), the
// others 50 s ahead; the clock stands still, so exactly `due` nodes are due at every pass.
void BM_SchedulerPass(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const int due = 1000;
    TBenchClock clock;
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetClock(clock);
    TNod* folder = nullptr;
    for (int i = 0; i < nodes; ++i) {
        if (i % 100 == 0) folder = TNod::Create(TNodFolder::StaticClass(), "F" + std::to_string(i / 100), *root);
        auto* t
            = static_cast<TBenchTicker*>(TNod::Create(TBenchTicker::StaticClass(), "T" + std::to_string(i), *folder));
        t->delay = (i % (nodes / due)) == 0 ? 0 : 50000;
    }
    root->Run(); // starts the tree
    root->Run(); // the resetting pass
    for (auto _ : state) root->Run();
    state.counters["due"] = static_cast<double>(root->DueCount());
    state.counters["runlist"] = static_cast<double>(root->TickCount());
    state.counters["ns_per_due"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * due, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SchedulerPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A tree of about 100,000 nodes: five levels of 7 folders, then 5 leaves under each; the path names
// the last child at every level (the longest scan).
void BM_PathLookup(benchmark::State& state)
{
    TNodRootOwner root = TNodRoot::Create(false);
    std::size_t count = 0;
    auto build = [&](auto& self, TNod& parent, int level) -> void {
        int fan = level == 6 ? 5 : 7;
        for (int i = 0; i < fan; ++i) {
            TNod* n = TNod::Create(
                TNodFolder::StaticClass(), "Node_" + std::to_string(level) + "_" + std::to_string(i), parent);
            ++count;
            if (level < 6) self(self, *n, level + 1);
        }
    };
    build(build, *root, 1);
    const std::string path = ":node_1_6.NODE_2_6.Node_3_6.Node_4_6.Node_5_6.Node_6_4";
    TNod* expected = root->FindPath(path);
    if (expected == nullptr) state.SkipWithError("path not found");
    for (auto _ : state) benchmark::DoNotOptimize(root->FindPath(path));
    state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_PathLookup)->Unit(benchmark::kNanosecond);

// A configuration of 100,000 nodes: 100 folders of 999 Long variables (with the root and the folders,
// 100,001 nodes in all).
constexpr int kFolders = 100;
constexpr int kPerFolder = 999;

void BuildConfiguration(TNodRoot& root)
{
    for (int f = 0; f < kFolders; ++f) {
        TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Folder" + std::to_string(f), root);
        for (int i = 0; i < kPerFolder; ++i)
            TNod::Create(TNodVarLong::StaticClass(), "Value" + std::to_string(i), *folder)->SetLong(i * 7);
    }
}

std::string PackedConfiguration(std::uint8_t mode, const TNodClassRegistry& registry)
{
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    BuildConfiguration(*root);
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1'000'000, 0);
    if (!root->SaveToQK2(container, true)) return {};
    return std::string(container.View());
}

void BM_SaveConfiguration(benchmark::State& state)
{
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    BuildConfiguration(*root);
    std::size_t bytes = 0;
    for (auto _ : state) {
        TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1'000'000, 0);
        root->SetSavingConfig(true);
        if (!root->SaveToQK2(container, true)) state.SkipWithError("save failed");
        root->SetSavingConfig(false);
        bytes = container.Size();
    }
    const double nodes = root->NodeCount();
    state.counters["nodes"] = nodes;
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * nodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveConfiguration)->Arg(kQK2Plain)->Arg(kQK2Aes)->Unit(benchmark::kMillisecond);

void BM_LoadConfiguration(benchmark::State& state)
{
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    const std::string packed = PackedConfiguration(mode, registry);
    if (packed.empty()) state.SkipWithError("no configuration");
    double nodes = 0;
    for (auto _ : state) {
        TNodRootOwner root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, mode, 0, 0);
        if (!container.Append(packed.data(), packed.size()) || !container.Unpack()
            || !root->LoadFromBuffer(*container.Body()))
            state.SkipWithError("load failed");
        nodes = root->NodeCount();
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * nodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadConfiguration)->Arg(kQK2Plain)->Arg(kQK2Aes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
