// bench-libs: dorvan_graph dorvan_trace PkgConfig::DORVAN_SQLITE
// The history graph beside SQLite doing the same reduction in the same run:
// - a Year graph page 1000 pixels wide over a trace of 5,000,000 analog samples (one every 6.3 s over the
//   year), and a Day graph of the same trace: the control made, the track loaded (the window's samples read
//   once, sequentially, from a start found by bisection, reduced to one point per pixel column) and the drawing
//   script written; counters: the script's bytes and the points (goal: under 50 ms, the script proportional to
//   the width, not to the samples);
// - SQLite computing the same per-column reduction over the same samples in one indexed table: count, lowest and
//   highest per column in one grouped SELECT, the first and last values per column in one grouped SELECT each
//   (SQLite's bare-column rule of min() and max()) (goal: the graph at most 0.1 of SQLite's time).
// The files are in the system's temporary folder.

#include "graph/Graph_CtrlHTML.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tracefile/Srv_TraceFile.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>

namespace {

constexpr std::int64_t kSamples = 5000000;
constexpr std::int32_t kYear = 31622400;
// Kernel time of the first sample: 2007-01-01.
constexpr TKernelTime kFirst = 220924800;
constexpr std::int32_t kWidth = 1000;

TKernelTime SampleTime(std::int64_t i) { return kFirst + static_cast<TKernelTime>(i * kYear / kSamples); }
double SampleValue(std::int64_t i) { return static_cast<double>((i * 7919) % 1000) / 10.0; }

std::string Folder()
{
    static const std::string folder = [] {
        std::string made = (std::filesystem::temp_directory_path() / "dorvan-graph-bench-XXXXXX").string();
        if (::mkdtemp(made.data()) == nullptr) std::abort();
        return made + "/";
    }();
    return folder;
}

const std::string& SampleFile()
{
    static const std::string name = [] {
        const std::string file = Folder() + "Year.TRA";
        const TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
        std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
        bytes.reserve(kTraceHeaderSize + kSamples * 13);
        std::uint8_t record[kTraceRecordMax];
        for (std::int64_t i = 0; i < kSamples; ++i) {
            const std::size_t n
                = TraceRecord::Analog(ToTraceTime(SampleTime(i)), SampleValue(i)).Encode(kTraceKindAnalog, record);
            bytes.append(reinterpret_cast<const char*>(record), n);
        }
        if (!OsWriteFile(file, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes)) std::abort();
        return file;
    }();
    return name;
}

// A small tree whose trace block reads the sample file.
struct TGraphTree {
    TResourcesContext context;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFnctTraceAnalog* block = nullptr;

    TGraphTree()
    {
        SetProgramFolder(Folder() + "program");
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterFnctTraceClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
        auto* folder
            = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        TNodRess* ress = folder->CreateResourceAutoName(TNodRessDigital::StaticClass());
        TNod* made = ress->ChildById(TRessProp::FNCT)->CreateChild(TNodFnctTraceAnalog::StaticClass(), "T", true);
        block = made->As<TNodFnctTraceAnalog>();
        if (!OsCopyFile(SampleFile(), block->Trace()->GetPath(), TWriteMode::Replace)) std::abort();
    }
    ~TGraphTree()
    {
        root.reset();
        SetProgramFolder("");
    }
};

void BM_GraphPage(benchmark::State& state)
{
    TGraphTree tree;
    const int scale = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    std::int32_t points = 0;
    TGraphTrackDesc desc;
    desc.kind = TGraphTrackKind::Trace;
    desc.path = tree.block->GetRootPath();
    desc.colour = 0x0000FF;
    for (auto _ : state) {
        THTMLBuffer html;
        html.SetQuery("G_GBpl=0&");
        TGraphSettings settings;
        settings.defaultScale = scale;
        settings.endTime = kFirst + kYear;
        settings.width = kWidth;
        settings.height = 600;
        THTMLCtrlGrphHTML& graph = MakeGraph(html, tree.block, settings, "G");
        (void)graph.AddTrack(desc);
        graph.Render();
        points = graph.Track(0).PointCount();
        bytes = html.Size();
    }
    state.counters["script_bytes"] = static_cast<double>(bytes);
    state.counters["points"] = points;
}
BENCHMARK(BM_GraphPage)->Arg(7)->Arg(4)->Unit(benchmark::kMillisecond);

struct TSQLiteTable {
    sqlite3* db = nullptr;
    TSQLiteTable()
    {
        if (sqlite3_open((Folder() + "samples.db").c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_exec(db, "PRAGMA journal_mode=WAL;CREATE TABLE s(t INTEGER, v REAL);BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO s VALUES(?,?)", -1, &insert, nullptr);
        for (std::int64_t i = 0; i < kSamples; ++i) {
            sqlite3_bind_int64(insert, 1, SampleTime(i));
            sqlite3_bind_double(insert, 2, SampleValue(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;CREATE INDEX s_t ON s(t);", nullptr, nullptr, nullptr);
    }
    ~TSQLiteTable() { sqlite3_close(db); }
};

void BM_SQLiteReduce(benchmark::State& state)
{
    static TSQLiteTable table;
    const std::int64_t window = state.range(0);
    const std::int64_t start = kFirst;
    const char* statements[] = {
        "SELECT c, count(*), min(v), max(v) FROM (SELECT (t - ?1) * ?3 / ?4 AS c, v FROM s WHERE t BETWEEN ?1 AND ?2) "
        "GROUP BY c",
        "SELECT c, min(t), v FROM (SELECT (t - ?1) * ?3 / ?4 AS c, t, v FROM s WHERE t BETWEEN ?1 AND ?2) GROUP BY c",
        "SELECT c, max(t), v FROM (SELECT (t - ?1) * ?3 / ?4 AS c, t, v FROM s WHERE t BETWEEN ?1 AND ?2) GROUP BY c",
    };
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const char* text : statements) {
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(table.db, text, -1, &select, nullptr);
            sqlite3_bind_int64(select, 1, start);
            sqlite3_bind_int64(select, 2, start + window);
            sqlite3_bind_int64(select, 3, kWidth);
            sqlite3_bind_int64(select, 4, window);
            while (sqlite3_step(select) == SQLITE_ROW) ++rows;
            sqlite3_finalize(select);
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SQLiteReduce)->Arg(kYear)->Arg(86400)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
