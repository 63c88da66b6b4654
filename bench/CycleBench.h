#pragma once

// What the benchmarks of the resources' cycle share: every allocation of the process counted (operator new
// replaced: include this header in one file of a benchmark executable only), the kernel's clock driven by the
// benchmark, one 100 ms cycle of scheduler passes, and the report of a cycle's figures (microseconds per node,
// share of a core, allocations per cycle).

#include "kernel/K2Time.h"
#include "platform/os/Clock.h"
#include "tree/Nod.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <time.h>

// Every allocation of the process, counted (the program's own allocator counters see only its buffers).
inline std::atomic<std::size_t> g_allocations { 0 };

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The replacements above and below pair malloc with free; the compiler, seeing a delete of what a new gave
// inlined into a caller, takes them for the standard pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

inline constexpr std::int64_t kCycleMs = 100;
inline constexpr std::int64_t kPassMs = 10;

// The kernel's clock, driven by the benchmark: time moves only when it says (2007-05-15, uptime 0).
class TBenchTime {
public:
    TBenchTime()
    {
        TPlatformClock::SetFake(1179207209000);
        ClockResetForTests();
    }
    ~TBenchTime()
    {
        TPlatformClock::UseSystem();
        ClockResetForTests();
    }
    // One 100 ms of program time: a scheduler pass every 10 ms.
    static void Cycle(TNodRoot& root)
    {
        for (std::int64_t t = 0; t < kCycleMs; t += kPassMs) {
            TPlatformClock::Advance(kPassMs);
            ClockUpdate();
            root.Run();
        }
    }
};

// The processor time of the process so far, in microseconds.
inline double CpuUs()
{
    timespec t {};
    (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The figures of the cycles measured: `cpuUs` the processor time they took in all.
inline void ReportCycles(benchmark::State& state, std::size_t nodes, std::size_t allocations, double cpuUs)
{
    const double cycles = static_cast<double>(state.iterations());
    const double perCycle = cpuUs / cycles;
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["us_per_node"] = perCycle / static_cast<double>(nodes);
    // The cycle's processor time over its 100 ms, in percent of one core.
    state.counters["core_pct"] = perCycle / (static_cast<double>(kCycleMs) * 1000.0) * 100.0;
    state.counters["allocs_per_cycle"] = static_cast<double>(allocations) / cycles;
}
