// bench-libs: dorvan_resources
// The summary resource: one closing of twenty tracks into a yearly record of 366 days (the record there, as on
// every day but the first of a summary year), the CSV export of such a year, and, in the same run, the
// summaries' plain 100 ms cycle outside closings over 1,000 summaries beside as many plain nodes re-arming their
// tick every 100 ms (the scheduler's own cost, the reference). Counted: microseconds per closing and the
// allocations it makes; microseconds and bytes per export; microseconds per summary and cycle.
//
// Goals: a closing under 100 us with no allocation besides a new record, a year's CSV under 5 ms, the cycle
// outside closings under 1 us per summary.

#include "CycleBench.h"
#include "kernel/K2Buffer.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Bilan.h"
#include "resources/Ress_BilanRecord.h"
#include "resources/Ress_Folder.h"
#include "tree/Nod.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace B = TRessBilanProp;

// The resource tree of the benchmark: attribute node, resource folder, one analog source, `count` summaries of
// twenty tracks on it, the yearly period by day on.
class TSummaryTree {
public:
    explicit TSummaryTree(int count)
    {
        RegisterTreeClasses(m_registry);
        RegisterAttribClasses(m_registry);
        RegisterRessClasses(m_registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&m_registry);
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        source = root->CreateChild(TNodVarDouble::StaticClass(), "X", true);
        (void)source->SetDouble(12.5);
        for (int i = 0; i < count; ++i) {
            TNodRess* made = folder->CreateResourceAutoName(TNodRessBilan::StaticClass());
            auto* summary = made != nullptr ? made->As<TNodRessBilan>() : nullptr;
            if (summary == nullptr) return;
            (void)summary->SetPropBool(B::Enable(TBilanPeriod::YearDay), true);
            for (int n = 1; n <= kBilanTracks; ++n) {
                (void)summary->SetPropLong(
                    B::TC01 + n - 1, n % 4 == 0 ? TBilanTrackCode::Integral : TBilanTrackCode::Absolute);
                (void)summary->ChildById(B::TR01 + n - 1)->ChildById(kLinkId)->SetValueText(":X");
            }
            summaries.push_back(summary);
        }
        ok = true;
    }

    bool ok = false;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TNod* source = nullptr;
    std::vector<TNodRessBilan*> summaries;

private:
    TResourcesContext m_context;
    TNodClassRegistry m_registry;
};

void BM_SummaryClosingYearDay(benchmark::State& state)
{
    TBenchTime time;
    TSummaryTree tree(1);
    if (!tree.ok) {
        state.SkipWithError("the summary could not be made");
        return;
    }
    TNodRessBilan& summary = *tree.summaries.front();
    for (int i = 0; i < 100; ++i) TBenchTime::Cycle(*tree.root);
    // The days of 2008 from 2 January: the record YD2008 is made by the first closing, before the count.
    const TKernelTime first = PartsToSeconds(2008, 1, 1, 9, 0, 0, 0);
    summary.ClosePeriod(TBilanPeriod::YearDay, SecondsToDate(first), first);
    int day = 1;
    const std::size_t before = g_allocations.load();
    const double start = CpuUs();
    for (auto _ : state) {
        const TKernelTime now = first + day * kSecondsPerDay;
        summary.ClosePeriod(TBilanPeriod::YearDay, SecondsToDate(now), now);
        day = day % 365 + 1;
    }
    const double closings = static_cast<double>(state.iterations());
    state.counters["us_per_closing"] = (CpuUs() - start) / closings;
    state.counters["allocs_per_closing"] = static_cast<double>(g_allocations.load() - before) / closings;
    state.counters["records"] = summary.PeriodFolder(TBilanPeriod::YearDay)->ChildCount();
}
BENCHMARK(BM_SummaryClosingYearDay)->Unit(benchmark::kMicrosecond);

void BM_SummaryYearCsv(benchmark::State& state)
{
    TBenchTime time;
    TSummaryTree tree(1);
    if (!tree.ok) {
        state.SkipWithError("the summary could not be made");
        return;
    }
    TNodRessBilan& summary = *tree.summaries.front();
    const TKernelTime first = PartsToSeconds(2008, 1, 1, 9, 0, 0, 0);
    for (int day = 0; day < 366; ++day) {
        const TKernelTime now = first + day * kSecondsPerDay;
        summary.ClosePeriod(TBilanPeriod::YearDay, SecondsToDate(now), now);
    }
    TNodBilan* year = summary.LastRecord(TBilanPeriod::YearDay);
    if (year == nullptr || year->Rows() != 366) {
        state.SkipWithError("the year was not filled");
        return;
    }
    TBuffer out(0, 256 * 1024);
    for (auto _ : state) {
        out.Clear();
        year->WriteExport(out, true);
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["bytes"] = static_cast<double>(out.Size());
}
BENCHMARK(BM_SummaryYearCsv)->Unit(benchmark::kMicrosecond);

// The summaries' 100 ms cycle outside closings (the first closing done, the clock inside the same hour).
void BM_SummaryCycle(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    TBenchTime time;
    TSummaryTree tree(count);
    if (!tree.ok) {
        state.SkipWithError("the summaries could not be made");
        return;
    }
    for (int i = 0; i < 200; ++i) TBenchTime::Cycle(*tree.root);
    const std::size_t before = g_allocations.load();
    const double start = CpuUs();
    for (auto _ : state) TBenchTime::Cycle(*tree.root);
    ReportCycles(state, tree.summaries.size(), g_allocations.load() - before, CpuUs() - start);
}
BENCHMARK(BM_SummaryCycle)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The reference: a node that re-arms its tick every 100 ms, as a resource does, and does nothing else.
class TBenchPlainSummary : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBenchPlainSummary", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9201),
            &MakeNod<TBenchPlainSummary> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Start) TickEnable(true);
        if (kind == TNodCommand::Tick) TickIn(static_cast<std::uint16_t>(kCycleMs));
    }
};

void BM_PlainCycle(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    TBenchTime time;
    TNodRootOwner root = TNodRoot::Create(false);
    for (int i = 0; i < count; ++i)
        (void)root->CreateChild(TBenchPlainSummary::StaticClass(), "N" + std::to_string(i), true);
    for (int i = 0; i < 200; ++i) TBenchTime::Cycle(*root);
    const std::size_t before = g_allocations.load();
    const double start = CpuUs();
    for (auto _ : state) TBenchTime::Cycle(*root);
    ReportCycles(state, static_cast<std::size_t>(count), g_allocations.load() - before, CpuUs() - start);
}
BENCHMARK(BM_PlainCycle)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
