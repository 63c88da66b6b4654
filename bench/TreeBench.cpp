// bench-libs: dorvan_tree
// The object tree: scheduler pass cost against tree size, path lookup, property access by ID (a class's
// table beside the hand-written switch it replaced), and (below) saving and loading a large configuration.

#include "kernel/K2Buffer.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"
#include "tree/Nod.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times a node tree under Google Benchmark: scheduler passes, lookups by path, reads and writes
// through property children, and saving and loading a packed configuration. Each benchmark builds
// its own data before the timed loop, so that loop holds little but the operation being measured;
// loading also creates a new root in every round. The small node classes here exist to give those
// runs a known load: one keeps a fixed number of nodes due, and two others offer the same sixteen
// properties by different means. Rates are reported inverted, as time per item, so that rows of
// different sizes can be compared.
class TBenchClock final : public TTreeClock {
public:
    // The remainder keeps the result between 0 and 59999, which fits 16 bits: 61000 would give
    // 1000.
    std::uint16_t MsTick() override { return static_cast<std::uint16_t>(ms % 60000); }
    std::int32_t Now() override { return 800'000'000; }
    std::int32_t UtcToLocal(std::int32_t utc) override { return utc; }
    // No benchmark advances this, so MsTick stays at 1000 and a delay of 50000 never runs out
    // during a measurement.
    std::uint64_t ms = 1000;
};

// A node that joins the run list when it starts and re-arms itself with its own delay.
class TBenchTicker : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        // Built on the first call and shared from then on. The MakeNod pointer ties the descriptor
        // to this C++ type, which is what makes the static_cast after TNod::Create in
        // BM_SchedulerPass valid.
        static const TNodClass cls { "TBenchTicker", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9100),
            &MakeNod<TBenchTicker> };
        return cls;
    }
    // Virtual, so code holding only a TNod pointer still gets this class's descriptor and not the
    // folder's.
    const TNodClass& Class() const override { return StaticClass(); }
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Start) {
            TickEnable(true);
            // The delay is read here and not at creation, so it must be set before the tree's
            // first Run.
            TickIn(delay);
        }
        if (kind == TNodCommand::Tick) {
            ++ticks;
            // Each tick arms the next one. Without this a node would be due once and the number of
            // due nodes would fall after the first pass.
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
    // Declared before the root, so it is destroyed after it; the tree never outlives its clock.
    TBenchClock clock;
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetClock(clock);
    TNod* folder = nullptr;
    for (int i = 0; i < nodes; ++i) {
        // The test holds at i = 0, so the folder is set before the first ticker needs it. Ticker
        // 250 goes under F2, made at i = 200.
        if (i % 100 == 0) folder = TNod::Create(TNodFolder::StaticClass(), "F" + std::to_string(i / 100), *root);
        auto* t
            = static_cast<TBenchTicker*>(TNod::Create(TBenchTicker::StaticClass(), "T" + std::to_string(i), *folder));
        // The due nodes are spread evenly through the tree. With 10000 nodes the step is 10, so 0,
        // 10, up to 9990 get delay 0, which makes 1000. The node count must be a multiple of `due`
        // and at least as large: a smaller one would make the step 0 and the remainder undefined.
        t->delay = (i % (nodes / due)) == 0 ? 0 : 50000;
    }
    // Both passes come before the timed loop, so the cost of starting the nodes stays out of the
    // figure.
    root->Run(); // starts the tree
    root->Run(); // the resetting pass
    for (auto _ : state) root->Run();
    state.counters["due"] = static_cast<double>(root->DueCount());
    state.counters["runlist"] = static_cast<double>(root->TickCount());
    // A rate divides the count by the elapsed time and the invert flag turns it over, giving time
    // per due node. Ten passes taking 2 ms in total are 10000 due nodes, or 200 ns each.
    state.counters["ns_per_due"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * due, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The number of due nodes is the same at the three sizes, so any growth in ns_per_due comes from
// the nodes that are not due.
BENCHMARK(BM_SchedulerPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A tree of about 100,000 nodes: five levels of 7 folders, then 5 leaves under each; the path names
// the last child at every level (the longest scan).
void BM_PathLookup(benchmark::State& state)
{
    TNodRootOwner root = TNodRoot::Create(false);
    std::size_t count = 0;
    // A lambda cannot name itself, so it receives itself as `self`. The return type is written out
    // because the body calls itself before a type could be deduced.
    auto build = [&](auto& self, TNod& parent, int level) -> void {
        // Levels 1 to 5 hold 7, 49, 343, 2401 and 16807 folders, 19607 together; five leaves under
        // each of the last 16807 add 84035. The count is therefore 103642, without the root.
        int fan = level == 6 ? 5 : 7;
        for (int i = 0; i < fan; ++i) {
            TNod* n = TNod::Create(
                TNodFolder::StaticClass(), "Node_" + std::to_string(level) + "_" + std::to_string(i), parent);
            ++count;
            if (level < 6) self(self, *n, level + 1);
        }
    };
    build(build, *root, 1);
    // The letter case differs from the created names on purpose of the test: the path is found
    // only if the lookup ignores case. Index 6 is the last of seven and index 4 the last of five.
    const std::string path = ":node_1_6.NODE_2_6.Node_3_6.Node_4_6.Node_5_6.Node_6_4";
    TNod* expected = root->FindPath(path);
    // Once an error is set before the loop, the loop body does not run, so a failed lookup is
    // never timed as if it were a result.
    if (expected == nullptr) state.SkipWithError("path not found");
    // Keeps the compiler from dropping a lookup whose result nobody uses.
    for (auto _ : state) benchmark::DoNotOptimize(root->FindPath(path));
    state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_PathLookup)->Unit(benchmark::kNanosecond);

// Sixteen Long properties kept by the parent, read and written through their children (the way pages,
// the console and links reach them): declared by a table, and beside it the same class written with the
// switches the tables replaced, as the reference.
class TBenchTabled : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TBenchTabled);
    std::int32_t p0 = 0;
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
    std::int32_t p3 = 0;
    std::int32_t p4 = 0;
    std::int32_t p5 = 0;
    std::int32_t p6 = 0;
    std::int32_t p7 = 0;
    std::int32_t p8 = 0;
    std::int32_t p9 = 0;
    std::int32_t p10 = 0;
    std::int32_t p11 = 0;
    std::int32_t p12 = 0;
    std::int32_t p13 = 0;
    std::int32_t p14 = 0;
    std::int32_t p15 = 0;
};

// ID n is bound to member p(n-1), so ID 16 reaches p15. IDs, names and flags must stay equal to
// those in TBenchSwitched, or the two benchmark rows no longer compare the same work. constinit
// makes the build fail if the table would need code at start-up to fill it.
constinit const TNodPropDecl TBenchTabled::kProps[] = {
    NodProp(1, "P0", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p0>(),
    NodProp(2, "P1", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p1>(),
    NodProp(3, "P2", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p2>(),
    NodProp(4, "P3", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p3>(),
    NodProp(5, "P4", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p4>(),
    NodProp(6, "P5", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p5>(),
    NodProp(7, "P6", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p6>(),
    NodProp(8, "P7", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p7>(),
    NodProp(9, "P8", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p8>(),
    NodProp(10, "P9", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p9>(),
    NodProp(11, "P10", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p10>(),
    NodProp(12, "P11", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p11>(),
    NodProp(13, "P12", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p12>(),
    NodProp(14, "P13", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p13>(),
    NodProp(15, "P14", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p14>(),
    NodProp(16, "P15", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TBenchTabled::p15>(),
};
DORVAN_NOD_CLASS_DEF(TBenchTabled, TNodFolder, ClassInfoDefault(0, 9101))

class TBenchSwitched : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TBenchSwitched);
    std::int32_t p0 = 0;
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
    std::int32_t p3 = 0;
    std::int32_t p4 = 0;
    std::int32_t p5 = 0;
    std::int32_t p6 = 0;
    std::int32_t p7 = 0;
    std::int32_t p8 = 0;
    std::int32_t p9 = 0;
    std::int32_t p10 = 0;
    std::int32_t p11 = 0;
    std::int32_t p12 = 0;
    std::int32_t p13 = 0;
    std::int32_t p14 = 0;
    std::int32_t p15 = 0;

    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        // The children are added on Create and not on Start because BM_PropertyById fetches them
        // right after TNod::Create and never runs the tree.
        if (kind == TNodCommand::Create) {
            AddProp(1, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(2, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(3, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(4, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(5, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(6, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(7, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(8, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(9, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(10, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(11, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(12, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(13, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(14, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(15, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
            AddProp(16, TNodPropVirtualLong::StaticClass(), 0xB7, 0);
        }
    }
    // Gives the same names as the table in TBenchTabled, and an empty string for an unknown ID.
    std::string GetPropName(std::int32_t id) const override
    {
        switch (id) {
        case 1:
            return "P0";
        case 2:
            return "P1";
        case 3:
            return "P2";
        case 4:
            return "P3";
        case 5:
            return "P4";
        case 6:
            return "P5";
        case 7:
            return "P6";
        case 8:
            return "P7";
        case 9:
            return "P8";
        case 10:
            return "P9";
        case 11:
            return "P10";
        case 12:
            return "P11";
        case 13:
            return "P12";
        case 14:
            return "P13";
        case 15:
            return "P14";
        case 16:
            return "P15";
        default:
            return {};
        }
    }
    // Returns false for an unknown ID and then leaves `value` as it was.
    bool GetPropValue(std::int32_t id, QodValue& value) override
    {
        switch (id) {
        case 1:
            QodSetLong(value, p0);
            return true;
        case 2:
            QodSetLong(value, p1);
            return true;
        case 3:
            QodSetLong(value, p2);
            return true;
        case 4:
            QodSetLong(value, p3);
            return true;
        case 5:
            QodSetLong(value, p4);
            return true;
        case 6:
            QodSetLong(value, p5);
            return true;
        case 7:
            QodSetLong(value, p6);
            return true;
        case 8:
            QodSetLong(value, p7);
            return true;
        case 9:
            QodSetLong(value, p8);
            return true;
        case 10:
            QodSetLong(value, p9);
            return true;
        case 11:
            QodSetLong(value, p10);
            return true;
        case 12:
            QodSetLong(value, p11);
            return true;
        case 13:
            QodSetLong(value, p12);
            return true;
        case 14:
            QodSetLong(value, p13);
            return true;
        case 15:
            QodSetLong(value, p14);
            return true;
        case 16:
            QodSetLong(value, p15);
            return true;
        default:
            return false;
        }
    }
    // The result tells whether the ID is known, not what the store did. StorePropLong is the left
    // operand of `||`, so it runs first, and its own result is then replaced by true.
    bool SetPropValue(std::int32_t id, const QodValue& value) override
    {
        switch (id) {
        case 1:
            return StorePropLong(id, value, p0) || true;
        case 2:
            return StorePropLong(id, value, p1) || true;
        case 3:
            return StorePropLong(id, value, p2) || true;
        case 4:
            return StorePropLong(id, value, p3) || true;
        case 5:
            return StorePropLong(id, value, p4) || true;
        case 6:
            return StorePropLong(id, value, p5) || true;
        case 7:
            return StorePropLong(id, value, p6) || true;
        case 8:
            return StorePropLong(id, value, p7) || true;
        case 9:
            return StorePropLong(id, value, p8) || true;
        case 10:
            return StorePropLong(id, value, p9) || true;
        case 11:
            return StorePropLong(id, value, p10) || true;
        case 12:
            return StorePropLong(id, value, p11) || true;
        case 13:
            return StorePropLong(id, value, p12) || true;
        case 14:
            return StorePropLong(id, value, p13) || true;
        case 15:
            return StorePropLong(id, value, p14) || true;
        case 16:
            return StorePropLong(id, value, p15) || true;
        default:
            return false;
        }
    }
};
DORVAN_NOD_CLASS_DEF(TBenchSwitched, TNodFolder, ClassInfoDefault(0, 9102))

// One round: every property read through its child, then written a new value.
template <class T> void BM_PropertyById(benchmark::State& state)
{
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* node = TNod::Create(T::StaticClass(), "Pump", *root);
    std::vector<TNod*> props;
    // Looked up once, outside the timed loop, so finding a child by ID is not part of the figure.
    // T must create children with IDs 1 to 16.
    for (std::int32_t id = 1; id <= 16; ++id) props.push_back(node->ChildById(id));
    QodValue value;
    // Runs on across rounds, so a write never repeats the value already stored: P0 receives 1,
    // then 17, then 33.
    std::int32_t n = 0;
    for (auto _ : state) {
        for (TNod* prop : props) {
            (void)prop->GetValue(value);
            // Reuses the value just read as the one to write, so the loop builds no new QodValue.
            QodSetLong(value, ++n);
            (void)prop->SetValue(value);
        }
    }
    // One round makes 32 accesses: 16 reads and 16 writes.
    state.counters["ns_per_access"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 32, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PropertyById<TBenchTabled>)->Name("BM_PropertyById/table")->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PropertyById<TBenchSwitched>)->Name("BM_PropertyById/switch_reference")->Unit(benchmark::kNanosecond);

// A configuration of 100,000 nodes: 100 folders of 999 Long variables (with the root and the folders,
// 100,001 nodes in all).
constexpr int kFolders = 100;
constexpr int kPerFolder = 999;

// The content is fixed: each folder holds Value0 to Value998 with the values 0 to 6986 in steps of
// 7. Saving and loading therefore work on the same configuration in every run.
void BuildConfiguration(TNodRoot& root)
{
    for (int f = 0; f < kFolders; ++f) {
        TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Folder" + std::to_string(f), root);
        for (int i = 0; i < kPerFolder; ++i)
            (void)TNod::Create(TNodVarLong::StaticClass(), "Value" + std::to_string(i), *folder)->SetLong(i * 7);
    }
}

// Builds a tree, saves it and returns the packed bytes, or an empty string when the save fails;
// BM_LoadConfiguration tests for that.
std::string PackedConfiguration(std::uint8_t mode, const TNodClassRegistry& registry)
{
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    BuildConfiguration(*root);
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1'000'000, 0);
    if (!root->SaveToQK2(container, true)) return {};
    // The container ends with this function, so its bytes are copied out.
    return std::string(container.View());
}

void BM_SaveConfiguration(benchmark::State& state)
{
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    // Declared before the root, which receives its address, so it is still there when the root is
    // destroyed.
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    BuildConfiguration(*root);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new container in each round, so no save adds to the bytes of the one before. Making it
        // is part of the measured time.
        TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1'000'000, 0);
        root->SetSavingConfig(true);
        if (!root->SaveToQK2(container, true)) state.SkipWithError("save failed");
        // SkipWithError does not leave the loop body, so the flag is lowered after a failed save
        // as well.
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
    // Packed once, before timing starts. Each round below only reads these bytes, so every load
    // begins from the same input.
    const std::string packed = PackedConfiguration(mode, registry);
    if (packed.empty()) state.SkipWithError("no configuration");
    double nodes = 0;
    for (auto _ : state) {
        TNodRootOwner root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, mode, 0, 0);
        container.Append(packed.data(), packed.size());
        // The order matters: the body is taken only after Unpack succeeds, since a failure ends
        // the condition before LoadFromBuffer is reached.
        if (!container.Unpack() || !root->LoadFromBuffer(*container.Body())) state.SkipWithError("load failed");
        nodes = root->NodeCount();
        state.PauseTiming();
        // Destroys about 100000 nodes while the clock is stopped. Left to the end of the scope,
        // this would run after ResumeTiming and count as loading time.
        root.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * nodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadConfiguration)->Arg(kQK2Plain)->Arg(kQK2Aes)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to main, so it has to stand outside the unnamed namespace to be the program's entry
// point.
BENCHMARK_MAIN();
