// bench-libs: dorvan_blocks
// The function blocks: Evaluate of one block of each kind, in nanoseconds, its inputs alternating between two
// values so that its output changes and is told at every other call; and one 100 ms resource cycle over 1,000
// digital resources each holding ten mixed blocks in its FNCT folder (10,000 blocks: an addition of the
// tree's analog value, a comparison of the sum, gates, NOT, an RS flip-flop, minimum, maximum, average and
// MMM, linked to each other and to the tree), beside the same 1,000 resources' cycle without blocks in the
// same run. The tree's analog value changes every cycle, so the links push through the chain. Counted per
// cycle: microseconds per resource, share of a core, allocations made (every operator new of the process).
//
// Goal: the blocks add under 2 ms to a cycle (2 % of a core at 100 ms), with no allocation in a cycle.

#include "CycleBench.h"
#include "blocks/Fnct.h"
#include "blocks/Fnct_Ana.h"
#include "blocks/Fnct_Arithmetic.h"
#include "blocks/Fnct_Compare.h"
#include "blocks/Fnct_Logic.h"
#include "blocks/Fnct_Registry.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

namespace {

// The test tree of the cycle: the attribute node, the resource folder, the analog value ":X" and the
// Boolean ":B" that the resources and the blocks read.
struct TBenchTree {
    TBenchTree()
    {
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterFnctClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        x = root->CreateChild(TNodVarDouble::StaticClass(), "X", true);
        b = root->CreateChild(TNodVarBoolean::StaticClass(), "B", true);
    }
    TNodRess* MakeResource()
    {
        TNodRess* ress = folder->CreateResourceAutoName(TNodRessDigital::StaticClass());
        if (ress == nullptr) return nullptr;
        return ress->ChildById(TRessDigitalProp::InLink)->ChildById(kLinkId)->SetValueText(":B") ? ress : nullptr;
    }
    // Past the kernel's first three seconds, the resources' cycles spread as they settled.
    void Settle()
    {
        for (int i = 0; i < 40; ++i) TBenchTime::Cycle(*root);
    }

    TBenchTime time;
    TResourcesContext context;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TNod* x = nullptr;
    TNod* b = nullptr;
};

bool Link(TNod& block, std::int32_t input, std::string_view source)
{
    TNod* in = block.ChildById(input);
    TNod* link = in != nullptr ? in->ChildById(kLinkId) : nullptr;
    return link != nullptr && link->SetValueText(source);
}

bool Set(TNod& block, std::int32_t input, double value)
{
    TNod* in = block.ChildById(input);
    return in != nullptr && in->SetDouble(value);
}

// ---- Evaluate of one block ---------------------------------------------------------------------------------

struct TKind {
    const char* name;
    std::int32_t code;
    std::int32_t varied; // the input that alternates
    std::int32_t other; // an input held at 1
};
// The PID block steps once per LoopTime, so its figure is mostly the deadline's test; the dimmer takes a press
// and a release in turn.
constexpr std::array<TKind, 22> kKinds { {
    { "Addition(3)", 595, 4, 5 },
    { "Subtraction", 596, 4, 5 },
    { "Multiplication", 597, 4, 5 },
    { "Division", 598, 4, 5 },
    { "Minimum", 582, 4, 5 },
    { "Maximum", 583, 4, 5 },
    { "Average", 584, 4, 5 },
    { "MMM", 333, 2, 0 },
    { "AND", 588, 4, 5 },
    { "OR", 589, 4, 5 },
    { "XOR", 594, 4, 5 },
    { "D", 591, 6, 5 },
    { "RS", 590, 5, 0 },
    { "NOT", 605, 3, 0 },
    { "Higher", 599, 5, 0 },
    { "Equal", 600, 5, 0 },
    { "PID", 630, 3, 2 },
    { "Chrono-proportional", 669, 7, 0 },
    { "F(x)", 324, 5, 0 },
    { "Limit", 579, 7, 0 },
    { "Analogue Multiplexer", 580, 5, 3 },
    { "Dimmer", 638, 2, 0 },
} };

void BM_Evaluate(benchmark::State& state)
{
    const TKind& kind = kKinds[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(kind.name);
    TBenchTree tree;
    TNodRess* ress = tree.MakeResource();
    TNod* fnct = ress != nullptr ? ress->ChildById(TRessProp::FNCT) : nullptr;
    TNod* made
        = fnct != nullptr ? fnct->CreateChild(tree.registry.NodClassFromCode(kind.code), "F0001", true) : nullptr;
    auto* block = made != nullptr ? made->As<TNodFnct>() : nullptr;
    if (block == nullptr) {
        state.SkipWithError("the block could not be made");
        return;
    }
    if (kind.code == 595) block->As<TNodFnctDynIO>()->SetInputCount(3);
    if (kind.other != 0) (void)Set(*block, kind.other, 1);
    TNod* varied = block->ChildById(kind.varied);
    bool high = false;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        high = !high;
        (void)varied->SetDouble(high ? 7 : 0);
        block->Evaluate();
    }
    state.counters["allocs_per_call"]
        = static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Evaluate)->DenseRange(0, static_cast<int>(kKinds.size()) - 1)->Unit(benchmark::kNanosecond);

// ---- the cycle of 10,000 blocks under 1,000 resources -------------------------------------------------------

constexpr int kResources = 1000;

// Ten blocks in a resource's FNCT folder, linked to each other and to the tree's values.
bool MakeBlocks(TBenchTree& tree, TNodRess& ress)
{
    TNod* fnct = ress.ChildById(TRessProp::FNCT);
    const std::string at = fnct->GetRootPath() + ".";
    auto make = [&](std::int32_t code, std::string_view name) {
        return fnct->CreateChild(tree.registry.NodClassFromCode(code), name, true);
    };
    TNod* sum = make(595, "Sum");
    TNod* high = make(599, "High");
    TNod* gate = make(588, "Gate");
    TNod* inverse = make(605, "Inverse");
    TNod* either = make(589, "Either");
    TNod* low = make(582, "Low");
    TNod* top = make(583, "Top");
    TNod* mean = make(584, "Mean");
    TNod* stats = make(333, "Stats");
    TNod* latch = make(590, "Latch");
    for (TNod* block : { sum, high, gate, inverse, either, low, top, mean, stats, latch })
        if (block == nullptr) return false;
    return Link(*sum, 4, ":X") && Set(*sum, 5, 1) && Link(*high, 5, at + "Sum.Out") && Set(*high, 6, 5)
        && high->SetPropDouble(TNodFnctCompare::kPropHysteresis, 1) && Link(*gate, 4, at + "High.Out")
        && Link(*gate, 5, ":B") && Link(*inverse, 3, at + "Gate.Out") && Link(*either, 4, at + "Inverse.Out")
        && Link(*either, 5, at + "High.Out") && Link(*low, 4, ":X") && Link(*low, 5, at + "Sum.Out")
        && Link(*top, 4, ":X") && Link(*top, 5, at + "Sum.Out") && Link(*mean, 4, ":X")
        && Link(*mean, 5, at + "Sum.Out") && Link(*stats, 2, ":X") && Link(*latch, 5, at + "Inverse.Out")
        && Link(*latch, 6, at + "High.Out");
}

// `moving`: the tree's analog value changes every cycle (the links push through the chains), else it holds
// (the blocks evaluate on steady inputs).
void RunCycles(benchmark::State& state, bool withBlocks, bool moving)
{
    TBenchTree tree;
    for (int i = 0; i < kResources; ++i) {
        TNodRess* ress = tree.MakeResource();
        if (ress == nullptr || (withBlocks && !MakeBlocks(tree, *ress))) {
            state.SkipWithError("the resources could not be made");
            return;
        }
    }
    (void)tree.b->SetBool(true);
    tree.Settle();
    bool high = false;
    const std::size_t before = g_allocations.load();
    const double start = CpuUs();
    for (auto _ : state) {
        // The analog value moves across the comparison's band every cycle: the chains push and turn.
        high = !high;
        if (moving) (void)tree.x->SetDouble(high ? 7 : 2);
        TBenchTime::Cycle(*tree.root);
    }
    ReportCycles(
        state, static_cast<std::size_t>(tree.folder->RessCount()), g_allocations.load() - before, CpuUs() - start);
    state.counters["blocks"] = withBlocks ? kResources * 10.0 : 0.0;
}

void BM_CycleWithBlocks(benchmark::State& state) { RunCycles(state, true, state.range(0) != 0); }
void BM_CycleWithoutBlocks(benchmark::State& state) { RunCycles(state, false, state.range(0) != 0); }
BENCHMARK(BM_CycleWithoutBlocks)->Arg(0)->Arg(1)->ArgName("moving")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CycleWithBlocks)->Arg(0)->Arg(1)->ArgName("moving")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
