// bench-libs: dorvan_tree
// A set's search over a tree of 100,000 nodes, run as the scheduler runs it: one slice per tick. The
// tree's clock is the machine's steady clock, so a slice ends after 50 ms of real work. Reported: the
// whole search's time, the number of ticks it took and the longest slice (counter "max_slice_ms"), which
// must stay at about 50 ms whatever the size of the tree.

#include "tree/Nod.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Set.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

class TSteadyClock final : public TTreeClock {
public:
    std::uint16_t MsTick() override
    {
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
        return static_cast<std::uint16_t>(ms % 60000);
    }
    std::int32_t Now() override { return 800'000'000; }
    std::int32_t UtcToLocal(std::int32_t utc) override { return utc; }
};

// 100,000 nodes: folders of 100 variables, one in ten of them a Long (the class searched for), the
// label filter matching one in two of those.
void BuildTree(TNod& root, int nodes)
{
    TNod* folder = nullptr;
    for (int i = 0; i < nodes; ++i) {
        if (i % 100 == 0) folder = TNod::Create(TNodFolder::StaticClass(), "F" + std::to_string(i / 100), root);
        const bool isLong = i % 10 == 0;
        const std::string name = (i % 20 == 0 ? "PUMP" : "V") + std::to_string(i);
        (void)TNod::Create(isLong ? TNodVarLong::StaticClass() : TNodVarDouble::StaticClass(), name, *folder);
    }
}

void BM_SetSearchSliced(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    TSteadyClock clock;
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterAttribClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetClock(clock);
    root->SetRegistry(&registry);
    BuildTree(*root, nodes);
    auto* sets = static_cast<TNodFolderSet*>(TNod::Create(TNodFolderSet::StaticClass(), "Set", *root));
    root->Run();
    TNodSet* set = sets->CreateSet("Bench", {}, false);
    (void)set->SetPropLong(TNodSet::kPropFilterClass, TNodVarLong::StaticClass().Code());
    (void)set->SetPropText(TNodSet::kPropFilterLabel, "pump");

    double longest = 0;
    std::int64_t ticks = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        set->Clear();
        // Each slice: from its start (the write of "Action" runs the first one) to its end.
        auto start = std::chrono::steady_clock::now();
        (void)set->SetPropSmall(TNodSet::kPropAction, 3);
        for (;;) {
            const auto end = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(end - start).count());
            ++ticks;
            if (set->Action() != TSetAction::Adding) break;
            start = std::chrono::steady_clock::now();
            set->TickWork();
        }
        found = set->Count();
    }
    state.counters["max_slice_ms"] = longest;
    state.counters["ticks_per_search"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
    state.counters["members"] = static_cast<double>(found);
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_SetSearchSliced)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same search at once (a negative "Action"): the cost of the walk without the slicing.
void BM_SetSearchAtOnce(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    TSteadyClock clock;
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterAttribClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetClock(clock);
    root->SetRegistry(&registry);
    BuildTree(*root, nodes);
    auto* sets = static_cast<TNodFolderSet*>(TNod::Create(TNodFolderSet::StaticClass(), "Set", *root));
    root->Run();
    TNodSet* set = sets->CreateSet("Bench", {}, false);
    (void)set->SetPropLong(TNodSet::kPropFilterClass, TNodVarLong::StaticClass().Code());
    for (auto _ : state) {
        set->Clear();
        (void)set->SetPropSmall(TNodSet::kPropAction, -3);
        benchmark::DoNotOptimize(set->Count());
    }
    state.counters["members"] = static_cast<double>(set->Count());
}
BENCHMARK(BM_SetSearchAtOnce)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
