// bench-libs: dorvan_exchange
// The import/export handshake of one variable as a site protocol runs it: a request, the protocol's look at
// what is pending (with the sequence it sends), the answer handed back (a typed setter, or a received
// record dispatched by its type), and the export side's request, read and acknowledgement. Counted: the
// nanoseconds per handshake and the allocations made in them (every operator new of the process, counted by
// this program). The same loop over a bare counter and compare is the reference.
//
// Goal: no allocation in a handshake.
//
// Not here yet: the SNMP poll cycle of 1,000 variables against snmpd beside snmpget (it needs the daemon in
// a network namespace, as the SNMP tests start it).

#include "exchange/Ress_IE.h"
#include "exchange/Ress_IETyped.h"
#include "kernel/K2QOD.h"
#include "platform/os/Clock.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_allocations { 0 };

} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A site with one real variable that imports and exports, in a tree of its own.
struct TBenchSite {
    TBenchSite()
    {
        RegisterTreeClasses(registry);
        RegisterIEClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        site = static_cast<TNodRessIESite*>(TNod::Create(TNodRessIESite::StaticClass(), "Site", *root));
        variable = static_cast<TNodRessIEReal*>(TNod::Create(TNodRessIEReal::StaticClass(), "V", *site));
        site->Command(TNodCommand::Start);
    }
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodRessIESite* site = nullptr;
    TNodRessIEReal* variable = nullptr;
};

void BM_ImportHandshakeTypedSetter(benchmark::State& state)
{
    TBenchSite bench;
    TNodRessIEReal& v = *bench.variable;
    double value = 0;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        v.RequestImport();
        std::uint16_t seq = 0;
        if (v.ImportPending(seq)) benchmark::DoNotOptimize(v.SetImportedFromReal(seq, value));
        value += 0.5;
    }
    state.counters["allocs/handshake"]
        = benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportHandshakeTypedSetter);

void BM_ImportHandshakeDispatchedRecord(benchmark::State& state)
{
    TBenchSite bench;
    TNodRessIEReal& v = *bench.variable;
    QodValue record;
    QodSetDouble(record, 0);
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        v.RequestImport();
        std::uint16_t seq = 0;
        if (v.ImportPending(seq)) benchmark::DoNotOptimize(IEDispatchImportedValue(v, record, seq));
        record.doubleValue += 0.5;
    }
    state.counters["allocs/handshake"]
        = benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportHandshakeDispatchedRecord);

void BM_ExportHandshake(benchmark::State& state)
{
    TBenchSite bench;
    TNodRessIEReal& v = *bench.variable;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        v.RequestExport();
        double value = 0;
        std::uint16_t seq = 0;
        if (v.GetExportAsReal(value, seq)) benchmark::DoNotOptimize(v.ExportAcknowledged(seq));
    }
    state.counters["allocs/handshake"]
        = benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExportHandshake);

// The reference: the bare bookkeeping of a handshake (a sequence that moves, a compare, a store).
void BM_ReferenceCounterAndCompare(benchmark::State& state)
{
    std::uint16_t asked = 0;
    std::uint16_t done = 0;
    for (auto _ : state) {
        asked = IENextSequence(asked);
        if (asked != done) done = asked;
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_ReferenceCounterAndCompare);

} // namespace

BENCHMARK_MAIN();
