// bench-libs: dorvan_schedule
// The schedules' work of one second and of one minute, beside the kernel's date conversion of as many times in
// the same run (the reference). Each second an action schedule finds the action whose moment was reached last
// (FindAt over its sorted list) and compares its text with the current one: 1,000 action schedules of 1,000
// actions each. Each minute a schedule evaluates its period: 1,000 weekly schedules, marked dirty as a minute's
// change makes them. Counted per round: the time and the allocations made (every operator new of the process).
//
// Goal: the 1,000 action schedules under 1 ms a second, no allocation.

#include "CycleBench.h"
#include "schedule/Planning.h"
#include "schedule/Ress_PlanningAction.h"
#include "tree/Nod.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSchedules = 1000;
constexpr int kActions = 1000;
constexpr TKernelTime kStart = 800'000'000;

void ReportRound(benchmark::State& state, std::size_t allocations)
{
    state.counters["allocations_per_round"]
        = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["us_per_round"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ActionSchedulesSecond(benchmark::State& state)
{
    std::vector<TNodOwner> lists;
    for (int s = 0; s < kSchedules; ++s) {
        TNodOwner list = TNod::CreateDetached(TNodPropPlanningAction::StaticClass(), "List");
        auto& actions = static_cast<TNodPropPlanningAction&>(*list);
        // One action every 10 minutes from kStart, each schedule shifted by its number of seconds.
        for (int a = 0; a < kActions; ++a) (void)actions.Put({ kStart + a * 600 + s, "Step=" + std::to_string(a) });
        lists.push_back(std::move(list));
    }
    std::vector<std::string> current(kSchedules);
    for (std::string& text : current) text.reserve(32);
    TKernelTime t = kStart + 300'000;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        for (int s = 0; s < kSchedules; ++s) {
            const auto& actions = static_cast<const TNodPropPlanningAction&>(*lists[static_cast<std::size_t>(s)]);
            const std::size_t number = actions.FindAt(t);
            const std::string_view text = actions.TextAt(number);
            std::string& mine = current[static_cast<std::size_t>(s)];
            if (text != mine) mine.assign(text);
            benchmark::DoNotOptimize(number);
        }
        ++t;
    }
    ReportRound(state, g_allocations.load() - before);
}

void BM_WeeklySchedulesMinute(benchmark::State& state)
{
    TBenchTime time;
    TNodRootOwner root = TNodRoot::Create(false);
    std::vector<TNodPlanningWeek*> schedules;
    std::string plan(96, '0');
    for (int q = 32; q < 72; ++q) plan[static_cast<std::size_t>(q)] = '1';
    for (int s = 0; s < kSchedules; ++s) {
        auto* week = static_cast<TNodPlanningWeek*>(
            TNod::Create(TNodPlanningWeek::StaticClass(), "W" + std::to_string(s), *root));
        for (int d = 0; d < 7; ++d) (void)week->SetPropText(TPlanningProp::Monday + d, plan);
        schedules.push_back(week);
    }
    root->Command(TNodCommand::Start);
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        for (TNodPlanningWeek* week : schedules) {
            week->MarkDirty(false);
            week->Recompute();
        }
    }
    ReportRound(state, g_allocations.load() - before);
}

void BM_DateConversionReference(benchmark::State& state)
{
    TKernelTime t = kStart;
    for (auto _ : state) {
        for (int s = 0; s < kSchedules; ++s) benchmark::DoNotOptimize(SecondsToDate(t + s));
        ++t;
    }
    ReportRound(state, 0);
}

} // namespace

BENCHMARK(BM_ActionSchedulesSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeeklySchedulesMinute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DateConversionReference)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
