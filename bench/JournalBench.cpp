// bench-libs: dorvan_journal
// The journal in memory. AddEvent at EventMax 10,000 and 100,000, the journal full (each event added trims
// the oldest), beside appending the same record to a std::deque kept at the same size in the same run (goal:
// within 2x); the same with the journal's file store, for the cost of the append each event makes.
// NextEventToDiffuse for 50 users over 10,000 events (goal under 1 ms): a new event that every user takes,
// and every user catching up from the oldest event, with groups that meet one event in 50 (the walk is then
// as long as it can be).

#include "journal/JrnlFileStore.h"
#include "journal/Nod_Jrnl.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

JrnlEventRecord SampleRecord(int i)
{
    JrnlEventRecord record;
    record.Caption = "Pump of the north station";
    record.State = i % 2 == 0 ? "Alarm high level" : "Return to normal";
    record.Kind = i % 2 == 0 ? JrnlEventKind::Appearance : JrnlEventKind::Disappearance;
    record.URL = "http://192.168.1.10/vexo/RESS/R00001";
    record.Site = "STATION-NORTH";
    (void)AttribSetPut(record.GroupSet, i % 50, true);
    record.Diff = true;
    return record;
}

struct TJournalTree {
    explicit TJournalTree(std::int32_t eventMax, std::unique_ptr<TJrnlStore> store = nullptr)
    {
        root = TNodRoot::Create(false);
        source = TNod::Create(TNodVarBoolean::StaticClass(), "P1", *root);
        journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root));
        journal->SetEventMax(eventMax);
        if (store != nullptr) journal->SetStore(std::move(store));
        root->Run();
        root->Run();
    }
    TNodRootOwner root;
    TNod* source = nullptr;
    TNodJrnl* journal = nullptr;
};

void BM_JournalAddEvent(benchmark::State& state)
{
    const auto max = static_cast<std::int32_t>(state.range(0));
    TJournalTree tree(max);
    const JrnlEventRecord record = SampleRecord(1);
    for (std::int32_t i = 0; i < max; ++i) (void)tree.journal->AddEvent(tree.source, record);
    for (auto _ : state) benchmark::DoNotOptimize(tree.journal->AddEvent(tree.source, record));
    if (tree.journal->EventCount() != max) state.SkipWithError("the journal is not full");
}
BENCHMARK(BM_JournalAddEvent)->Arg(10'000)->Arg(100'000);

// The reference: the same record appended to a deque of the same size, the oldest dropped.
void BM_DequeAppend(benchmark::State& state)
{
    const auto max = static_cast<std::size_t>(state.range(0));
    const JrnlEventRecord record = SampleRecord(1);
    std::deque<JrnlEventRecord> events;
    for (std::size_t i = 0; i < max; ++i) events.push_back(record);
    for (auto _ : state) {
        events.push_back(record);
        events.pop_front();
        benchmark::DoNotOptimize(events.back());
    }
}
BENCHMARK(BM_DequeAppend)->Arg(10'000)->Arg(100'000);

void BM_JournalAddEventFileStore(benchmark::State& state)
{
    const std::string folder
        = std::filesystem::temp_directory_path() / ("dorvan-jrnl-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        TJournalTree tree(10'000, std::make_unique<TJrnlFileStore>(folder + "/Dorvan-Tool.JRNL"));
        const JrnlEventRecord record = SampleRecord(1);
        for (auto _ : state) benchmark::DoNotOptimize(tree.journal->AddEvent(tree.source, record));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_JournalAddEventFileStore);

constexpr int kUsers = 50;
constexpr std::int32_t kEvents = 10'000;

// Every user's groups: one id each, so that a user meets one event in 50.
std::vector<TAttribSet> UserGroups()
{
    std::vector<TAttribSet> groups(kUsers);
    for (int u = 0; u < kUsers; ++u) (void)AttribSetPut(groups[static_cast<std::size_t>(u)], u, true);
    return groups;
}

// One new event, then each user asks for its next event and advances past it.
void BM_NextEventToDiffuseNewEvent(benchmark::State& state)
{
    TJournalTree tree(kEvents);
    for (std::int32_t i = 0; i < kEvents; ++i) (void)tree.journal->AddEvent(tree.source, SampleRecord(i));
    const auto groups = UserGroups();
    std::vector<std::int32_t> last(kUsers, tree.journal->LastEventId());
    JrnlEventRecord record = SampleRecord(0);
    AttribSetFill(record.GroupSet);
    for (auto _ : state) {
        (void)tree.journal->AddEvent(tree.source, record);
        for (int u = 0; u < kUsers; ++u) {
            auto& id = last[static_cast<std::size_t>(u)];
            while (TJrnlEvent* event = tree.journal->NextEventToDiffuse(groups[static_cast<std::size_t>(u)], id))
                id = event->Id();
        }
    }
}
BENCHMARK(BM_NextEventToDiffuseNewEvent)->Unit(benchmark::kMicrosecond);

// Every user from the oldest event: the first call of each walks to its first event (one in 50).
void BM_NextEventToDiffuseFromOldest(benchmark::State& state)
{
    TJournalTree tree(kEvents);
    for (std::int32_t i = 0; i < kEvents; ++i) (void)tree.journal->AddEvent(tree.source, SampleRecord(i + 1));
    const auto groups = UserGroups();
    const std::int32_t oldest = tree.journal->OldestEvent()->Id();
    for (auto _ : state) {
        for (int u = 0; u < kUsers; ++u) {
            std::int32_t id = oldest;
            benchmark::DoNotOptimize(tree.journal->NextEventToDiffuse(groups[static_cast<std::size_t>(u)], id));
        }
    }
}
BENCHMARK(BM_NextEventToDiffuseFromOldest)->Unit(benchmark::kMicrosecond);

// Every user's groups meet no event: each walk goes through the whole journal.
void BM_NextEventToDiffuseNoneMeets(benchmark::State& state)
{
    TJournalTree tree(kEvents);
    for (std::int32_t i = 0; i < kEvents; ++i) (void)tree.journal->AddEvent(tree.source, SampleRecord(i));
    TAttribSet other {};
    (void)AttribSetPut(other, 900, true);
    const std::int32_t oldest = tree.journal->OldestEvent()->Id();
    for (auto _ : state) {
        for (int u = 0; u < kUsers; ++u) {
            std::int32_t id = oldest;
            benchmark::DoNotOptimize(tree.journal->NextEventToDiffuse(other, id));
        }
    }
}
BENCHMARK(BM_NextEventToDiffuseNoneMeets)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
