// bench-libs: dorvan_webservice dorvan_trace PkgConfig::DORVAN_SQLITE
// The trace file store beside SQLite doing the same work in the same run:
// - appends: TraceFileAppend by name (the file held open between appends and checked against the file under
//   its name each time, the append rule) of samples a second apart, with changing
//   values and as a run of equal values kept as two records (period 60), without and with an fsync every 100
//   appends; beside single-row INSERTs into an indexed SQLite table (autocommit, WAL) without and with
//   synchronous=FULL (goal: appends at least 5x the INSERTs);
// - a date search in a file of 1,000,000 analog records (TraceFileFindAtOrAfter on a file opened for the call,
//   as every routine by name does) beside SQLite's indexed SELECT of the first row at or after a date (goal:
//   under 20 us);
// - a TRACE answer of the data web service of 6,000 lines from the same file (goal: under 10 ms).
// The files are in the system's temporary folder (on the disk), where the fsync costs what it costs.

#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tracefile/Srv_TraceFile.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "webservice/Srv_WebService.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sqlite3.h>
#include <string>

namespace {

constexpr std::int64_t kSearchRecords = 1000000;
constexpr std::uint32_t kBase = 900000000;

std::string Folder()
{
    static const std::string folder = [] {
        std::string made = (std::filesystem::temp_directory_path() / "dorvan-trace-bench-XXXXXX").string();
        if (::mkdtemp(made.data()) == nullptr) std::abort();
        return made + "/";
    }();
    return folder;
}

// The file of a million records, made once.
const std::string& SearchFile()
{
    static const std::string name = [] {
        const std::string file = Folder() + "Big.TRA";
        std::string bytes(kTraceHeaderSize, '\0');
        const TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
        bytes.assign(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
        std::uint8_t record[kTraceRecordMax];
        for (std::int64_t i = 0; i < kSearchRecords; ++i) {
            const std::size_t n
                = TraceRecord::Analog(kBase + static_cast<std::uint32_t>(i) * 10, static_cast<double>(i))
                      .Encode(kTraceKindAnalog, record);
            bytes.append(reinterpret_cast<const char*>(record), n);
        }
        if (!OsWriteFile(file, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes)) std::abort();
        return file;
    }();
    return name;
}

struct TSQLite {
    explicit TSQLite(bool full)
    {
        const std::string file = Folder() + (full ? "full.db" : "off.db");
        (void)OsDeleteFile(file);
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_exec(db,
            full ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 : "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;",
            nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE t (date INTEGER, value REAL); CREATE INDEX t_date ON t(date);", nullptr, nullptr,
            nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t (date, value) VALUES (?, ?)", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT date, value FROM t WHERE date >= ? ORDER BY date LIMIT 1", -1, &select, nullptr);
    }
    ~TSQLite()
    {
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    void Insert(std::int64_t date, double value)
    {
        sqlite3_bind_int64(insert, 1, date);
        sqlite3_bind_double(insert, 2, value);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;
};

// Arg 0: no fsync; 1: an fsync every 100 appends. Arg 2 (range(1)): 0 changing values, 1 a compressed run.
void BM_TraceAppend(benchmark::State& state)
{
    const bool sync = state.range(0) != 0;
    const bool run = state.range(1) != 0;
    const std::string name = Folder() + "Append.TRA";
    (void)OsDeleteFile(name);
    TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    header.SetPeriod(run ? 60 : 0);
    if (!TraceFileWriteHeader(name, header)) std::abort();
    std::uint32_t date = kBase;
    std::int64_t n = 0;
    for (auto _ : state) {
        if (!TraceFileAppend(name, kTraceKindAnalog, TraceRecord::Analog(++date, run ? 1.0 : static_cast<double>(n))))
            std::abort();
        ++n;
        if (sync && n % 100 == 0) (void)OsSyncFile(name);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceAppend)->Args({ 0, 0 })->Args({ 0, 1 })->Args({ 1, 0 })->Args({ 1, 1 })->UseRealTime();

// Arg 0: synchronous OFF; 1: synchronous FULL.
void BM_SQLiteInsert(benchmark::State& state)
{
    TSQLite sql(state.range(0) != 0);
    std::int64_t date = kBase;
    for (auto _ : state) {
        ++date;
        sql.Insert(date, static_cast<double>(date));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SQLiteInsert)->Arg(0)->Arg(1)->UseRealTime();

void BM_TraceSearch(benchmark::State& state)
{
    const std::string& name = SearchFile();
    std::mt19937 random(7);
    for (auto _ : state) {
        TraceFileHandle file;
        std::int64_t index;
        if (!TraceFileOpen(name, file)) std::abort();
        const auto time = kBase + static_cast<std::uint32_t>(random() % (kSearchRecords * 10));
        benchmark::DoNotOptimize(TraceFileFindAtOrAfter(file, time, index));
    }
}
BENCHMARK(BM_TraceSearch)->Unit(benchmark::kMicrosecond);

void BM_SQLiteSearch(benchmark::State& state)
{
    static TSQLite search(false);
    static const bool filled = [] {
        sqlite3_exec(search.db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::int64_t i = 0; i < kSearchRecords; ++i) search.Insert(kBase + i * 10, static_cast<double>(i));
        sqlite3_exec(search.db, "COMMIT", nullptr, nullptr, nullptr);
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    TSQLite* sql = &search;
    std::mt19937 random(7);
    for (auto _ : state) {
        sqlite3_bind_int64(sql->select, 1, kBase + static_cast<std::int64_t>(random() % (kSearchRecords * 10)));
        benchmark::DoNotOptimize(sqlite3_step(sql->select));
        sqlite3_reset(sql->select);
    }
}
BENCHMARK(BM_SQLiteSearch)->Unit(benchmark::kMicrosecond);

// A TRACE answer of 6,000 lines from the million-record file, through a trace block of a small tree.
void BM_TraceAnswer(benchmark::State& state)
{
    SetProgramFolder(Folder() + "program");
    TResourcesContext context;
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterAttribClasses(registry);
    RegisterRessClasses(registry);
    RegisterFnctTraceClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
    auto* folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
    folder->Command(TNodCommand::Start);
    TNodRess* ress = folder->CreateResourceAutoName(TNodRessDigital::StaticClass());
    TNod* made = ress->ChildById(TRessProp::FNCT)->CreateChild(TNodFnctTraceAnalog::StaticClass(), "T", true);
    auto* block = made->As<TNodFnctTraceAnalog>();
    if (!OsCopyFile(SearchFile(), block->Trace()->GetPath(), TWriteMode::Replace)) std::abort();
    TWebServiceQuery query;
    query.object = TWebServiceQuery::TObject::Trace;
    query.start = FromTraceTime(kBase + 10 * 400000);
    query.steps = 6000;
    query.info = true;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        TraceServiceAnswer(out, *block, query);
        bytes = out.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    root.reset();
    SetProgramFolder("");
}
BENCHMARK(BM_TraceAnswer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
