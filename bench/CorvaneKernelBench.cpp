// bench-libs: dorvan_opcontrol dorvan_kernel
// The operating control's own kernel pieces beside their references, in one run:
// - date stamps written and read back in styles 2, 8 and 10, 1,000,000 a round, beside python3's datetime
//   strftime and strptime of the same values (timed by /usr/bin/python3 first on 100,000 of them and reported
//   per stamp as the counter "python_ns"; the goal is at least five times its rate);
// - translated-text lookups of the control (IntlText) beside the main kernel's StoreText (goal: at least 0.8 of
//   its rate).
#include "kernel/BDRess.h"
#include "opcontrol/Intl.h"
#include "opcontrol/Temps.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kStamps = 1000000;
constexpr int kStep = 2017; // seconds between stamps: every field moves
constexpr int kFirst = 32869230;

constexpr const char* kPythonTiming = R"(
import datetime, sys, time
epoch = datetime.datetime(2000, 1, 1)
formats = {2: '%d/%m/%Y %H:%M:%S', 8: '%Y%m%d%H%M%S', 10: '%a, %d %b %Y %H:%M:%S GMT'}
count = 100000
for style, fmt in formats.items():
    values = [epoch + datetime.timedelta(seconds=32869230 + 2017 * i) for i in range(count)]
    start = time.perf_counter()
    for v in values:
        back = datetime.datetime.strptime(v.strftime(fmt), fmt)
    elapsed = time.perf_counter() - start
    print(style, elapsed / count * 1e9)
)";

std::map<int, double> g_pythonNs;

void BM_StampsWriteAndRead(benchmark::State& state)
{
    const auto style = static_cast<corvane::DateFormat>(state.range(0));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < kStamps; ++i) {
            const corvane::TKernelTime t = kFirst + kStep * i;
            sum += corvane::TempsFromText(corvane::TempsToText(t, style), style);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kStamps);
    state.counters["python_ns"] = g_pythonNs[static_cast<int>(state.range(0))];
}
BENCHMARK(BM_StampsWriteAndRead)->Arg(2)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_CorvaneIntlText(benchmark::State& state)
{
    (void)corvane::IntlSetLanguage(2);
    const int count = static_cast<int>(corvane::TText::Count);
    std::size_t total = 0;
    for (auto _ : state) {
        for (int n = 1; n < count; ++n) total += corvane::IntlText(static_cast<corvane::TText>(n)).size();
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * (count - 1));
}
BENCHMARK(BM_CorvaneIntlText);

void BM_MainKernelStoreText(benchmark::State& state)
{
    // As many stored texts as the control shows, of the same mix of lengths: as many beyond the 15 characters
    // a string holds without a block of its own (the cost of a lookup is mostly that block) as the control's
    // German texts have, the rest shorter. Each stored text starts after the one before.
    (void)corvane::IntlSetLanguage(2);
    std::size_t longWanted = 0;
    std::size_t shortWanted = 0;
    for (int n = 1; n < static_cast<int>(corvane::TText::Count); ++n)
        (corvane::IntlText(static_cast<corvane::TText>(n)).size() > 15 ? longWanted : shortWanted)++;
    std::vector<std::int64_t> numbers;
    for (std::int64_t n = 1; (longWanted > 0 || shortWanted > 0) && n < 1000000;) {
        const std::string_view text = StoreTextView(n);
        std::size_t& wanted = text.size() > 15 ? longWanted : shortWanted;
        if (wanted > 0 && !text.empty()) {
            numbers.push_back(n);
            --wanted;
        }
        n += 1 + static_cast<std::int64_t>(text.size());
    }
    std::size_t total = 0;
    for (auto _ : state) {
        for (const std::int64_t n : numbers) total += StoreText(n).size();
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}
BENCHMARK(BM_MainKernelStoreText);

} // namespace

int main(int argc, char** argv)
{
    const std::string script = "/tmp/dorvan_bench_corvane_dates.py";
    std::ofstream(script) << kPythonTiming;
    if (std::FILE* python = ::popen(("/usr/bin/python3 " + script).c_str(), "r")) {
        int style = 0;
        double ns = 0;
        while (std::fscanf(python, "%d %lf", &style, &ns) == 2) g_pythonNs[style] = ns;
        (void)::pclose(python);
    }
    std::remove(script.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
