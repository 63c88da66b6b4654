// bench-libs: dorvan_journal dorvan_bench_postgres PkgConfig::DORVAN_SQLITE PkgConfig::DORVAN_LIBPQ
// The journal kept in the SQL table JRNL, on SQLite and on PostgreSQL side by side in one run, each beside raw
// libsqlite3 / libpq calls doing the same work:
// - inserts, single: the journal's AddEvent as the program makes it (the database node's command, the store's
//   INSERT with its 13 values, the id from the INSERT itself, the event in the list), beside one raw prepared,
//   bound and run INSERT (goal: within 1.2x);
// - inserts batched, 100 in one pass: the journal's AddEvent a hundred times, committed together at its tick (the
//   write batch of the database node), beside the raw INSERTs in one transaction (goal: within 1.2x);
// - loading 10,000 events at start: a new journal reading the table (the store's SELECT TOP, every field of each
//   row read, each event put in the list), beside a raw SELECT of the same rows reading every field into a row
//   record, numbers as numbers (goal: within 1.5x, and under 0.5 s on SQLite); beside both, for what keeping the
//   rows costs, the raw SELECT keeping every row in a record of its own. The table holds 30,000 rows and EventMax
//   is 10,000, as after a long run. Each reading starts on memory given back to the system, as a start finds it.
// On SQLite each figure also stands beside python3's sqlite3 module doing the same work on the same file with the
// same settings (WAL, synchronous FULL), timed inside the script by CPU time as the journal is (the interpreter's start
// does not count): the counters python3_us (its time per event) and x_python3 (the journal's rate over python3's; goal:
// at least 1.0). SQLite's file is in memory (/dev/shm where there is one) on both sides, so that the figures are the
// journal's own cost, not the disk's; PostgreSQL is a server of the benchmark's own on 127.0.0.1 (as the tests start
// it), reached with the program's low-privilege role, skipped when the package is missing. Figures are wall-clock time:
// the server's work is not the process's CPU time.

#include "journal/JrnlSqlStore.h"
#include "journal/Nod_JrnlBD.h"
#include "journal/SQLDataBase.h"
#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"
#include "support/PeerProcess.h"
#include "support/PostgresServer.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <malloc.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum TBackend : int {
    kSQLite = 0,
    kPostgreSQL = 1
};
constexpr std::int32_t kEventMax = 10'000;
constexpr int kTableRows = 30'000;
constexpr int kBatch = 100;

constexpr std::string_view kRawInsertSQLite
    = "INSERT INTO \"JRNL\" (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr std::string_view kRawInsertPostgreSQL
    = "INSERT INTO JRNL (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) "
      "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13) RETURNING Id";

JrnlEventRecord SampleRecord(int i)
{
    JrnlEventRecord record;
    JrnlEventClear(record);
    record.Caption = "Pump of the north station";
    record.State = i % 2 == 0 ? "Alarm high level" : "Return to normal";
    record.Kind = i % 2 == 0 ? JrnlEventKind::Appearance : JrnlEventKind::Disappearance;
    record.Site = "STATION-NORTH";
    (void)AttribSetPut(record.GroupSet, i % 50, true);
    record.Family = -1;
    record.Diff = true;
    record.ToDo = "A";
    return record;
}

// The values of the raw INSERT: the texts the store binds for the same record.
std::vector<std::string> RawValues(const JrnlEventRecord& record, const std::string& url)
{
    return { "20261215040000", "20261215035959", url, record.Site, record.Caption, record.State,
        std::string(1, JrnlKindChar(record.Kind)), AttribSetToHex(record.GroupSet), std::to_string(record.Family),
        record.Zones, std::to_string(record.Class), record.Diff ? "1" : "0", record.ToDo };
}

// A program's tree on one backend: the process folder's journal (EventMax 10,000), the database node switched
// on and connected, a source of events. Built anew for each reading of the table at start.
class TSite {
public:
    explicit TSite(TBackend backend)
    {
        root = TNodRoot::Create(false);
        journal = static_cast<TNodJrnlBD*>(TNod::Create(TNodJrnlBD::StaticClass(), "JRNL", *root));
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        source = TNod::Create(TNodVarBoolean::StaticClass(), "Pump", *root);
        journal->SetEventMax(kEventMax);
        if (backend == kPostgreSQL) {
            (void)db->SetPropText(TSQLDataBaseProp::Provider, TSQLDataBase::kProviderPostgreSQL);
            (void)db->SetPropText(TSQLDataBaseProp::HostName, "127.0.0.1:" + std::to_string(Server()->Port()));
            (void)db->SetPropText(TSQLDataBaseProp::User, TPostgresServer::kRole);
            (void)db->SetPropText(TSQLDataBaseProp::PSW, TPostgresServer::kRolePassword);
        }
        (void)db->SetBool(true);
        db->TestNow();
        if (!db->Connected()) Fail("the database node did not connect: " + db->Error());
    }
    // Runs the scheduler until the journal has read the table (bounded). Ready is looked at right after each pass,
    // so that no pause after the reading counts as the reading's time; the passes follow one another without a
    // pause (the first one starts the tree, the journal reads at its first tick on the next), so that no sleep of
    // the benchmark's own counts as the reading's time either.
    void WaitReady()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            root->Run();
            if (journal->JrnlReady()) return;
            if (std::chrono::steady_clock::now() > end) Fail("the journal did not become ready");
        }
    }
    static TPostgresServer* Server()
    {
        std::string message;
        bool skipped = false;
        TPostgresServer* server = SharedPostgresServer(message, skipped);
        if (server == nullptr) Fail(message);
        return server;
    }
    [[noreturn]] static void Fail(const std::string& why)
    {
        std::fprintf(stderr, "JournalSqlBench: %s\n", why.c_str());
        std::abort();
    }

    TNodRootOwner root;
    TNodJrnlBD* journal = nullptr;
    TSQLDataBase* db = nullptr;
    TNod* source = nullptr;
};

// The program folder (SQLite's Data/ in it) and the PostgreSQL server, made once; each backend's table emptied and
// filled on demand.
class TBenchData {
public:
    TBenchData()
    {
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        m_folder = base + "/dorvan-jrnl-sql-bench-" + std::to_string(::getpid()) + "/";
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        SetProgramFolder(m_folder);
    }
    ~TBenchData()
    {
        SetProgramFolder("");
        std::filesystem::remove_all(m_folder);
    }
    bool PostgresMissing() const { return TPostgresServer::BinaryFolder().empty(); }
    std::string SQLiteFile() const { return m_folder + "Data/DBVexo.db"; }
    std::string PostgresConnInfo() const
    {
        const TPostgresServer* server = TSite::Server();
        return "host=127.0.0.1 port=" + std::to_string(server->Port())
            + " dbname=" + std::string(TPostgresServer::kDatabase) + " user=" + std::string(TPostgresServer::kRole)
            + " password='" + EscapedPassword() + "'";
    }
    // The table of the backend holding exactly `rows` events of the site's source, written by the journal.
    void Fill(TBackend backend, int rows)
    {
        if (m_rows[backend] == rows) return;
        TSite site(backend);
        site.WaitReady();
        // One command, so that BEGIN and the inserts share its connection.
        std::unique_ptr<TSQLCmd> cmd = site.db->NewCmd();
        for (const std::string_view statement : { "DELETE FROM JRNL", "BEGIN" })
            if (!cmd->Prepare(statement) || !cmd->Execute())
                TSite::Fail(std::string(statement) + ": " + cmd->ErrorText());
        for (int i = 0; i < rows; ++i) {
            JrnlEventRecord record = SampleRecord(i);
            record.URL = site.source->GetURL();
            if (!TJrnlSQLStore::PrepareInsert(*cmd, record) || !cmd->Execute())
                TSite::Fail("fill: " + cmd->ErrorText());
        }
        if (!cmd->Prepare("COMMIT") || !cmd->Execute()) TSite::Fail("COMMIT: " + cmd->ErrorText());
        m_rows[backend] = rows;
    }
    void Touched(TBackend backend) { m_rows[backend] = -1; }

private:
    static std::string EscapedPassword()
    {
        std::string out;
        for (const char c : TPostgresServer::kRolePassword) {
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    }
    std::string m_folder;
    int m_rows[2] = { -1, -1 };
};

TBenchData& Data()
{
    static TBenchData data;
    return data;
}

bool Skipped(benchmark::State& state, TBackend backend)
{
    if (backend == kPostgreSQL && Data().PostgresMissing()) {
        state.SkipWithError("postgresql-15 is not installed");
        return true;
    }
    return false;
}

const char* BackendName(TBackend backend) { return backend == kSQLite ? "SQLite" : "PostgreSQL"; }

// ---- raw clients

struct TRawSQLite {
    TRawSQLite()
    {
        if (sqlite3_open_v2(Data().SQLiteFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            TSite::Fail("raw sqlite3 open");
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    }
    ~TRawSQLite() { sqlite3_close(db); }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    void Insert(const std::vector<std::string>& values)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(
                db, kRawInsertSQLite.data(), static_cast<int>(kRawInsertSQLite.size()), &statement, nullptr)
            != SQLITE_OK)
            TSite::Fail("raw sqlite3 prepare");
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            if (i == 8 || i == 10 || i == 11)
                sqlite3_bind_int64(statement, index, std::strtoll(values[i].c_str(), nullptr, 10));
            else
                sqlite3_bind_text(
                    statement, index, values[i].data(), static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(statement) != SQLITE_DONE || sqlite3_last_insert_rowid(db) == 0)
            TSite::Fail("raw sqlite3 insert");
        sqlite3_finalize(statement);
    }
    sqlite3* db = nullptr;
};

struct TRawPostgres {
    TRawPostgres()
        : conn(PQconnectdb(Data().PostgresConnInfo().c_str()))
    {
        if (PQstatus(conn) != CONNECTION_OK) TSite::Fail(std::string("raw libpq connect: ") + PQerrorMessage(conn));
    }
    ~TRawPostgres() { PQfinish(conn); }
    void Exec(const char* sql) { PQclear(PQexec(conn, sql)); }
    void Insert(const std::vector<std::string>& values)
    {
        std::vector<const char*> params;
        for (const std::string& value : values) params.push_back(value.c_str());
        PGresult* result = PQexecParams(conn, kRawInsertPostgreSQL.data(), static_cast<int>(params.size()), nullptr,
            params.data(), nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1 || *PQgetvalue(result, 0, 0) == '0')
            TSite::Fail(std::string("raw libpq insert: ") + PQerrorMessage(conn));
        PQclear(result);
    }
    PGconn* conn = nullptr;
};

// ---- the reference: python3's sqlite3 module

const char* const kPythonJournal = R"py(
import sqlite3, sys, time
INSERT = ('INSERT INTO "JRNL" (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) '
          'VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)')
def row(i):
    groups = ['0'] * 255
    groups[(i % 50) // 4] = '1248'[(i % 50) % 4]
    return ('20261215040000', '20261215035959', 'http://localhost/Pump', 'STATION-NORTH', 'Pump of the north station',
            'Alarm high level' if i % 2 == 0 else 'Return to normal', 'A' if i % 2 == 0 else 'D', ''.join(groups), -1,
            '', 0, 1, 'A')
path, mode, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
db = sqlite3.connect(path, isolation_level=None)
db.execute('PRAGMA journal_mode=WAL')
db.execute('PRAGMA synchronous=FULL')
start = time.process_time()
if mode == 'single':
    for i in range(count):
        assert db.execute(INSERT, row(i)).lastrowid > 0
elif mode == 'batch':
    for first in range(0, count, 100):
        db.execute('BEGIN')
        for i in range(first, min(first + 100, count)):
            assert db.execute(INSERT, row(i)).lastrowid > 0
        db.execute('COMMIT')
else:
    rows = db.execute('SELECT * FROM JRNL ORDER BY Id DESC LIMIT ?', (count,)).fetchall()
    assert len(rows) == count
print('%.9f' % (time.process_time() - start))
)py";

// The CPU time of this process (its own work and the system's work for it, as python3's process_time counts it):
// both sides are timed by CPU time, so that a machine busy with other work changes neither figure.
double CpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The seconds python3's sqlite3 module takes for `count` events of the work named (single, batch, load) on the
// benchmark's SQLite file; the best of three runs, as the benchmark library keeps the journal's steady rate.
double PythonSeconds(const char* mode, int count)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        TPeerProcess python(
            { "/usr/bin/python3", "-c", kPythonJournal, Data().SQLiteFile(), mode, std::to_string(count) });
        if (!python.WaitDone(300) || python.ExitCode() != 0) TSite::Fail(std::string("python3 ") + mode + " failed");
        const double seconds = std::strtod(python.Output().c_str(), nullptr);
        if (run == 0 || seconds < best) best = seconds;
    }
    return best;
}

// Sets python3's figures beside a benchmark of SQLite that processed `items` in `seconds` of real time.
void ReportPython(benchmark::State& state, const char* mode, int pythonCount, double items, double seconds)
{
    const double python = PythonSeconds(mode, pythonCount) / pythonCount;
    state.counters["python3_us"] = python * 1e6;
    state.counters["x_python3"] = seconds > 0 && items > 0 ? python / (seconds / items) : 0;
}

// ---- inserts, single

void BM_JrnlAddEvent(benchmark::State& state)
{
    const auto backend = static_cast<TBackend>(state.range(0));
    if (Skipped(state, backend)) return;
    Data().Fill(backend, 0);
    TSite site(backend);
    site.WaitReady();
    int i = 0;
    const double start = CpuSeconds();
    // An event alone in its pass: the journal's tick commits it.
    for (auto _ : state) {
        if (site.journal->AddEvent(site.source, SampleRecord(i++)) == nullptr) TSite::Fail("an event was refused");
        site.db->CommitBatch();
    }
    const double seconds = CpuSeconds() - start;
    Data().Touched(backend);
    state.SetLabel(BackendName(backend));
    state.SetItemsProcessed(state.iterations());
    if (backend == kSQLite) ReportPython(state, "single", 2000, static_cast<double>(state.iterations()), seconds);
}
BENCHMARK(BM_JrnlAddEvent)->Arg(kSQLite)->Arg(kPostgreSQL)->UseRealTime();

template <class TRaw> void RawSingle(benchmark::State& state, TBackend backend)
{
    if (Skipped(state, backend)) return;
    Data().Fill(backend, 0);
    TRaw raw;
    int i = 0;
    const std::string url = "http://localhost/Pump";
    for (auto _ : state) raw.Insert(RawValues(SampleRecord(i++), url));
    Data().Touched(backend);
    state.SetLabel(BackendName(backend));
    state.SetItemsProcessed(state.iterations());
}
void BM_RawInsert(benchmark::State& state)
{
    if (state.range(0) == kSQLite)
        RawSingle<TRawSQLite>(state, kSQLite);
    else
        RawSingle<TRawPostgres>(state, kPostgreSQL);
}
BENCHMARK(BM_RawInsert)->Arg(kSQLite)->Arg(kPostgreSQL)->UseRealTime();

// ---- inserts, 100 in one transaction

void BM_JrnlInsertBatch(benchmark::State& state)
{
    const auto backend = static_cast<TBackend>(state.range(0));
    if (Skipped(state, backend)) return;
    Data().Fill(backend, 0);
    TSite site(backend);
    site.WaitReady();
    int i = 0;
    const double start = CpuSeconds();
    // A hundred events in one pass, committed together at the journal's tick (on SQLite; one at a time elsewhere).
    for (auto _ : state) {
        for (int n = 0; n < kBatch; ++n)
            if (site.journal->AddEvent(site.source, SampleRecord(i++)) == nullptr) TSite::Fail("an event was refused");
        site.db->CommitBatch();
    }
    const double seconds = CpuSeconds() - start;
    Data().Touched(backend);
    state.SetLabel(BackendName(backend));
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (backend == kSQLite)
        ReportPython(state, "batch", 10'000, static_cast<double>(state.iterations() * kBatch), seconds);
}
BENCHMARK(BM_JrnlInsertBatch)->Arg(kSQLite)->Arg(kPostgreSQL)->UseRealTime();

template <class TRaw> void RawBatch(benchmark::State& state, TBackend backend)
{
    if (Skipped(state, backend)) return;
    Data().Fill(backend, 0);
    TRaw raw;
    int i = 0;
    const std::string url = "http://localhost/Pump";
    for (auto _ : state) {
        raw.Exec("BEGIN");
        for (int n = 0; n < kBatch; ++n) raw.Insert(RawValues(SampleRecord(i++), url));
        raw.Exec("COMMIT");
    }
    Data().Touched(backend);
    state.SetLabel(BackendName(backend));
    state.SetItemsProcessed(state.iterations() * kBatch);
}
void BM_RawInsertBatch(benchmark::State& state)
{
    if (state.range(0) == kSQLite)
        RawBatch<TRawSQLite>(state, kSQLite);
    else
        RawBatch<TRawPostgres>(state, kPostgreSQL);
}
BENCHMARK(BM_RawInsertBatch)->Arg(kSQLite)->Arg(kPostgreSQL)->UseRealTime();

// ---- loading at start

// A program reads its journal at start into memory it never used: the memory freed by the iteration before goes
// back to the system, on both sides, so that neither reads into pages the allocator kept mapped from the last
// reading (which a start never finds).
void FreshMemory() { ::malloc_trim(0); }

void BM_JrnlLoadAtStart(benchmark::State& state)
{
    const auto backend = static_cast<TBackend>(state.range(0));
    if (Skipped(state, backend)) return;
    Data().Fill(backend, kTableRows);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto site = std::make_unique<TSite>(backend);
        state.ResumeTiming();
        const double start = CpuSeconds();
        site->WaitReady();
        seconds += CpuSeconds() - start;
        if (site->journal->EventCount() != kEventMax) TSite::Fail("the journal did not read 10,000 events");
        state.PauseTiming();
        site.reset();
        FreshMemory();
        state.ResumeTiming();
    }
    state.SetLabel(BackendName(backend));
    state.SetItemsProcessed(state.iterations() * kEventMax);
    if (backend == kSQLite)
        ReportPython(state, "load", kEventMax, static_cast<double>(state.iterations() * kEventMax), seconds);
}
BENCHMARK(BM_JrnlLoadAtStart)->Arg(kSQLite)->Arg(kPostgreSQL)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw side reads what the journal reads, the way a client of the library would fill a row record of its own:
// every field of each row, the numbers (Id, Family, Class, Diff) as numbers, the texts with their length. Two
// forms: the goal's reference copies each row into one row record kept from row to row (the least a client of the
// library can do: no row is kept); the second keeps every row read, each in a row record of its own made as it is
// read, as the journal keeps each event with its own texts (shown beside, not the goal's reference).
struct TRawRow {
    std::int64_t numbers[4] = {};
    std::string texts[13];
};
constexpr bool kRawNumberField[17] = { true, false, false, false, false, false, false, false, false, true, false, true,
    true, false, false, false, false };

enum class TRawRows {
    OneRecord,
    EveryRowKept
};

template <class TTake> int RawSelectRows(TBackend backend, const std::string& sql, TTake take)
{
    int rows = 0;
    if (backend == kSQLite) {
        TRawSQLite raw;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw.db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) TSite::Fail("select");
        while (sqlite3_step(statement) == SQLITE_ROW) {
            TRawRow& row = take();
            int number = 0, text = 0;
            for (int field = 0; field < 17; ++field) {
                if (kRawNumberField[field]) {
                    row.numbers[number++] = sqlite3_column_int64(statement, field);
                    continue;
                }
                const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, field));
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, field));
                row.texts[text++].assign(value != nullptr ? value : "", value != nullptr ? size : 0);
            }
            ++rows;
        }
        sqlite3_finalize(statement);
    } else {
        TRawPostgres raw;
        PGresult* result = PQexec(raw.conn, sql.c_str());
        const int count = PQntuples(result);
        for (int r = 0; r < count; ++r) {
            TRawRow& row = take();
            int number = 0, text = 0;
            for (int field = 0; field < 17; ++field) {
                const char* value = PQgetvalue(result, r, field);
                if (kRawNumberField[field]) {
                    row.numbers[number++] = *value == 't' ? 1 : std::strtoll(value, nullptr, 10);
                    continue;
                }
                row.texts[text++].assign(value, static_cast<std::size_t>(PQgetlength(result, r, field)));
            }
            ++rows;
        }
        PQclear(result);
    }
    return rows;
}

void RawSelect(benchmark::State& state, TRawRows form)
{
    const auto backend = static_cast<TBackend>(state.range(0));
    if (Skipped(state, backend)) return;
    Data().Fill(backend, kTableRows);
    const std::string sql = "SELECT * FROM JRNL ORDER BY Id DESC LIMIT " + std::to_string(kEventMax);
    std::size_t bytes = 0;
    TRawRow one;
    for (auto _ : state) {
        int rows = 0;
        std::vector<TRawRow> kept;
        if (form == TRawRows::OneRecord) {
            rows = RawSelectRows(backend, sql, [&]() -> TRawRow& {
                bytes += static_cast<std::size_t>(one.numbers[0]) + one.texts[2].size();
                return one;
            });
        } else {
            kept.reserve(kEventMax);
            rows = RawSelectRows(backend, sql, [&]() -> TRawRow& { return kept.emplace_back(); });
            bytes += kept.size() + kept.back().texts[2].size();
        }
        if (rows != kEventMax) TSite::Fail("the raw select read " + std::to_string(rows) + " rows");
        state.PauseTiming();
        kept = {};
        FreshMemory();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetLabel(BackendName(backend));
    state.SetItemsProcessed(state.iterations() * kEventMax);
}

void BM_RawSelect(benchmark::State& state) { RawSelect(state, TRawRows::OneRecord); }
BENCHMARK(BM_RawSelect)->Arg(kSQLite)->Arg(kPostgreSQL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawSelectRowsKept(benchmark::State& state) { RawSelect(state, TRawRows::EveryRowKept); }
BENCHMARK(BM_RawSelectRowsKept)->Arg(kSQLite)->Arg(kPostgreSQL)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
