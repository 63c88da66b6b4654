// bench-libs: dorvan_resources
// The resources' cycle: one 100 ms of program time (ten 10 ms scheduler passes) over 1,000 and 10,000 digital
// resources (and 100,000), each linked to a Boolean of the tree, under the resource folder that folds their statuses at
// every pass, with the attribute node beside them; and, in the same run, the same passes over as many plain nodes that
// re-arm their tick every 100 ms (the scheduler's own cost, the reference). Counted per cycle: the microseconds per
// resource, the share of a core (the cycle's time over its 100 ms) and the allocations made (every operator new of the
// process, counted by this program).
//
// Goal: 10,000 resources under 5 % of a core, no allocation in a cycle.

#include "CycleBench.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "tree/Nod.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// A node that re-arms its tick every 100 ms, as a resource does, and does nothing else.
class TBenchPlain : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBenchPlain", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9200),
            &MakeNod<TBenchPlain> };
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

void BM_ResourceCycle(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    TBenchTime time;
    TResourcesContext context;
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterAttribClasses(registry);
    RegisterRessClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
    auto* folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
    folder->Command(TNodCommand::Start);
    (void)root->CreateChild(TNodVarBoolean::StaticClass(), "B", true); // the source of the resources' inputs
    // Named as the folder names them, made directly: the folder's search for a free name is not measured.
    char name[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(name, sizeof name, "R%06d", i);
        TNod* ress = TNod::Create(TNodRessDigital::StaticClass(), name, *folder);
        if (ress == nullptr || !ress->ChildById(TRessDigitalProp::InLink)->ChildById(kLinkId)->SetValueText(":B")) {
            state.SkipWithError("the resources could not be made");
            return;
        }
    }
    // Twenty seconds: past the kernel's first three seconds, the resources' cycles spread as they settled,
    // and every slot of the scheduler's due index has grown to the room it needs.
    for (int i = 0; i < 200; ++i) TBenchTime::Cycle(*root);
    const std::size_t before = g_allocations.load();
    const double start = CpuUs();
    for (auto _ : state) TBenchTime::Cycle(*root);
    ReportCycles(state, static_cast<std::size_t>(folder->RessCount()), g_allocations.load() - before, CpuUs() - start);
    state.counters["runlist"] = static_cast<double>(root->TickCount());
    // Freeing a folder of 100,000 children is not what is measured here: the tree is left to the process's end.
    if (count > 10000) (void)root.release();
}
BENCHMARK(BM_ResourceCycle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The reference: the scheduler's passes over as many plain nodes re-arming every 100 ms.
void BM_PlainCycle(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    TBenchTime time;
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* folder = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0) folder = TNod::Create(TNodFolder::StaticClass(), "F" + std::to_string(i / 100), *root);
        (void)TNod::Create(TBenchPlain::StaticClass(), "P" + std::to_string(i), *folder);
    }
    for (int i = 0; i < 200; ++i) TBenchTime::Cycle(*root);
    const std::size_t before = g_allocations.load();
    const double start = CpuUs();
    for (auto _ : state) TBenchTime::Cycle(*root);
    ReportCycles(state, static_cast<std::size_t>(count), g_allocations.load() - before, CpuUs() - start);
    state.counters["runlist"] = static_cast<double>(root->TickCount());
}
BENCHMARK(BM_PlainCycle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
