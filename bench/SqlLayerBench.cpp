// bench-libs: dorvan_platform_sql PkgConfig::DORVAN_SQLITE
// The data-access layer on SQLite beside raw libsqlite3 doing the same work in the same run: the journal's INSERT
// of 13 values, one command per event as the journal makes them (prepare, bind, run, free), single and 100 in one
// transaction; and reading 10,000 rows of 17 fields back, as the journal does at start. Both sides use the same
// file settings (WAL, full synchronisation) on a file in memory (/dev/shm where there is one), so that the figures
// are the layer's own cost, not the disk's.

#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace {

// Compares two clients on a single JRNL table that is made when first needed and removed at exit.
// LayerInsert and RawInsert write the same row, one through TSQLCmd and the other through sqlite3
// calls, and the four insert benchmarks wrap them singly or in transactions of 100. The rows add
// up across the benchmarks, so the two load benchmarks first top the table up to 10,000 rows and
// then read the newest ones. Database() has to run before a connection to DBVexo is opened. A
// failed insert or a short read aborts the process, so no figure is reported for it.
constexpr std::string_view kCreate
    = "CREATE TABLE JRNL (Id INTEGER IDENTITY (1,1) PRIMARY KEY,DateRec CHAR(15) NOT NULL,DateOrg CHAR(15) NOT "
      "NULL,URL CHAR(255) NOT NULL,Site CHAR(255),Caption CHAR(255),State CHAR(255),Kind CHAR(1) NOT NULL,GroupSet "
      "CHAR(255),Family INTEGER,Zones CHAR(255),Class INTEGER,Diff BIT,ToDo CHAR(255),AckGroup CHAR(255),AckInfo "
      "CHAR(255),Action CHAR(255))";
// Thirteen of the seventeen columns are given. Id is assigned by the database, and AckGroup,
// AckInfo and Action stay NULL, which the load benchmarks then meet when they read the rows back.
constexpr std::string_view kInsert
    = "INSERT INTO \"JRNL\" (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) "
      "VALUES (:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12)";
// Same columns in the same order as kInsert, with positional markers, so :P0 corresponds to bind
// index 1 and :P12 to index 13.
constexpr std::string_view kRawInsert
    = "INSERT INTO \"JRNL\" (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr int kLoadRows = 10000;

// Fills GroupSet to its declared width of 255 characters, so every row carries one long text.
const std::string kGroupSet(255, '0');

// A program folder of its own with the database DBVexo and its journal table.
class TBenchDatabase {
public:
    TBenchDatabase()
    {
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        m_folder = base + "/dorvan-sql-bench-" + std::to_string(::getpid()) + "/";
        // Clears what an earlier process with the same process ID may have left, because CREATE
        // DATABASE has to start from an empty folder.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // Set before the first command, since the database file is expected under this folder, at
        // the path File() gives.
        SetProgramFolder(m_folder);
        // The database is created over a connection to "master"; only then can a second command
        // connect to DBVexo and make the table.
        TSQLCmd master(SQLConnectionText(kSQLProviderDefault, "", "", "", "master"));
        if (!master.Prepare("CREATE DATABASE DBVexo") || !master.Execute()) std::abort();
        TSQLCmd cmd(Text());
        if (!cmd.Prepare(kCreate) || !cmd.Execute()) std::abort();
    }
    ~TBenchDatabase()
    {
        SetProgramFolder("");
        std::filesystem::remove_all(m_folder);
    }
    static std::string Text() { return SQLConnectionText(kSQLProviderDefault, "", "", "", "DBVexo"); }
    // The raw client opens this path directly, so it must stay in step with where the layer puts
    // the file.
    std::string File() const { return m_folder + "Data/DBVexo.db"; }

private:
    std::string m_folder;
};

TBenchDatabase& Database()
{
    // Built by the first call and destroyed at normal exit. The benchmarks call Database() ahead
    // of their loops so that this set-up is not timed.
    static TBenchDatabase database;
    return database;
}

// Adds the values in the order of :P0 to :P12. The URL cycles through 50 resources: i = 53 gives
// Res3.
void LayerInsert(TSQLCmd& cmd, int i)
{
    if (!cmd.Prepare(kInsert)) std::abort();
    cmd.AddParamString("20240131120000");
    cmd.AddParamString("20240131115959");
    cmd.AddParamString(":Process.Resources.Res" + std::to_string(i % 50));
    cmd.AddParamString("Site 1");
    cmd.AddParamString("Pump failure");
    cmd.AddParamString("On");
    cmd.AddParamString("A");
    cmd.AddParamString(kGroupSet);
    cmd.AddParamInt(3);
    cmd.AddParamString("");
    cmd.AddParamInt(12);
    cmd.AddParamBool(true);
    cmd.AddParamString("call the operator");
    // A row ID of 0 counts as a failed insert. RawInsert asks for the ID too, so both sides do
    // that work.
    if (!cmd.Execute() || cmd.LastInsertId() == 0) std::abort();
}

void RawInsert(sqlite3* db, int i)
{
    // Prepared and finalized for every row on purpose: the layer also prepares per event, and a
    // statement kept between rows would make the comparison unequal.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kRawInsert.data(), static_cast<int>(kRawInsert.size()), &statement, nullptr)
        != SQLITE_OK)
        std::abort();
    const std::string url = ":Process.Resources.Res" + std::to_string(i % 50);
    // Bind indexes start at 1. The length is passed explicitly, so the view needs no terminator,
    // and SQLITE_TRANSIENT makes SQLite take its own copy.
    const auto text = [&](int index, std::string_view value) {
        sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    };
    text(1, "20240131120000");
    text(2, "20240131115959");
    text(3, url);
    text(4, "Site 1");
    text(5, "Pump failure");
    text(6, "On");
    text(7, "A");
    text(8, kGroupSet);
    sqlite3_bind_int64(statement, 9, 3);
    text(10, "");
    sqlite3_bind_int64(statement, 11, 12);
    sqlite3_bind_int64(statement, 12, 1);
    text(13, "call the operator");
    if (sqlite3_step(statement) != SQLITE_DONE || sqlite3_last_insert_rowid(db) == 0) std::abort();
    sqlite3_finalize(statement);
}

sqlite3* RawOpen()
{
    sqlite3* db = nullptr;
    // Opened without the create flag, so the file must exist already; calling Database() in the
    // argument ensures that.
    if (sqlite3_open_v2(Database().File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    // The synchronous setting belongs to the connection, not to the file, so it has to be set
    // again on each open.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    return db;
}

// One command per event, its connection taken from the cache, as the journal inserts.
void BM_InsertLayer(benchmark::State& state)
{
    Database();
    // Declared outside the loop because it must outlive the commands that are given its address.
    TSQLConnectionCache cache;
    int i = 0;
    for (auto _ : state) {
        TSQLCmd cmd(TBenchDatabase::Text(), &cache);
        LayerInsert(cmd, i++);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertLayer);

void BM_InsertRaw(benchmark::State& state)
{
    Database();
    sqlite3* db = RawOpen();
    int i = 0;
    for (auto _ : state) RawInsert(db, i++);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertRaw);

void BM_InsertBatchLayer(benchmark::State& state)
{
    Database();
    // One command serves the whole run, so BEGIN, the inserts and COMMIT go through the same
    // object.
    TSQLCmd cmd(TBenchDatabase::Text());
    int i = 0;
    for (auto _ : state) {
        if (!cmd.Prepare("BEGIN") || !cmd.Execute()) std::abort();
        for (int n = 0; n < 100; ++n) LayerInsert(cmd, i++);
        if (!cmd.Prepare("COMMIT") || !cmd.Execute()) std::abort();
    }
    // Counted in rows, not transactions, so the rate can be set beside that of the single inserts.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_InsertBatchLayer);

void BM_InsertBatchRaw(benchmark::State& state)
{
    Database();
    sqlite3* db = RawOpen();
    int i = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int n = 0; n < 100; ++n) RawInsert(db, i++);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_InsertBatchRaw);

void EnsureLoadRows()
{
    TSQLCmd cmd(TBenchDatabase::Text());
    if (!cmd.Prepare("SELECT COUNT(ID) FROM \"JRNL\"") || !cmd.OpenQuery()) std::abort();
    // OpenQuery already stands on the first row, so the count is read without a call to Next. With
    // 2,500 rows present, 7,500 are added; with 10,000 or more, the transaction stays empty.
    int have = cmd.GetInt(0);
    if (!cmd.Prepare("BEGIN") || !cmd.Execute()) std::abort();
    while (have < kLoadRows) LayerInsert(cmd, have++);
    if (!cmd.Prepare("COMMIT") || !cmd.Execute()) std::abort();
}

// The start-up read: the newest 10,000 rows, every field of each read as the journal reads them.
void BM_LoadLayer(benchmark::State& state)
{
    Database();
    EnsureLoadRows();
    std::size_t bytes = 0;
    for (auto _ : state) {
        TSQLCmd cmd(TBenchDatabase::Text());
        // SQLite itself has no SELECT TOP, so the layer's translation of it is part of the timed
        // work; the raw side writes LIMIT.
        if (!cmd.Prepare("SELECT TOP " + std::to_string(kLoadRows) + " * FROM JRNL ORDER BY Id DESC")) std::abort();
        int rows = 0;
        if (cmd.OpenQuery()) {
            // The first row is there after OpenQuery, hence the test at the end. The row count is
            // checked first, so Next is not called after row 10,000.
            do {
                bytes += static_cast<std::size_t>(cmd.GetInt(0));
                for (int field = 1; field < 17; ++field) bytes += cmd.GetString(field).size();
                ++rows;
            } while (rows < kLoadRows && cmd.Next());
        }
        if (rows != kLoadRows) std::abort();
    }
    // Keeps the sum in use, so the compiler cannot drop the field reads.
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kLoadRows);
}
BENCHMARK(BM_LoadLayer)->Unit(benchmark::kMillisecond);

void BM_LoadRaw(benchmark::State& state)
{
    Database();
    EnsureLoadRows();
    std::size_t bytes = 0;
    const std::string sql = "SELECT * FROM JRNL ORDER BY Id DESC LIMIT " + std::to_string(kLoadRows);
    for (auto _ : state) {
        // A connection of its own, as the start-up read has.
        sqlite3* db = RawOpen();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            bytes += static_cast<std::size_t>(sqlite3_column_int(statement, 0));
            for (int field = 1; field < 17; ++field) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, field));
                // A NULL column gives a null pointer, from which no std::string may be built. The
                // temporary string is part of the measured work.
                bytes += text != nullptr ? std::string(text).size() : 0;
            }
            ++rows;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        if (rows != kLoadRows) std::abort();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kLoadRows);
}
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
