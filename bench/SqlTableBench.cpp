// bench-libs: dorvan_journal dorvan_bench_postgres PkgConfig::DORVAN_SQLITE PkgConfig::DORVAN_LIBPQ
// The SQL tables Line and WValue on SQLite and on PostgreSQL side by side in one run, each beside raw
// libsqlite3 / libpq calls running the same statements prepared once:
// - trend samples stored (a full queue flushed: for each sample its existence query and its insert), beside the
//   raw query and insert (goal: within 1.5x);
// - WValue publications (the row looked up by source and path, selected, written), beside the raw lookup, select
//   and update (goal: within 1.5x);
// - a write-back poll of 1,000 rows (each request read, its node written, its status answered), beside the raw
//   query and update per row with the same tree lookups and writes (goal: within 2x).
// SQLite's file is in memory (/dev/shm where there is one); PostgreSQL is a server of the benchmark's own on
// 127.0.0.1 reached with the program's low-privilege role, skipped when the package is missing. Wall-clock time.

#include "journal/JrnlContext.h"
#include "journal/SQLDataBase.h"
#include "journal/SQLTable.h"
#include "kernel/K2QOD.h"
#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"
#include "support/PostgresServer.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs each workload twice on the backend chosen by the benchmark's argument: through the table
// nodes of a TSite, and through TRaw's prepared statements. A benchmark calls Skip first, then
// builds a TSite, which connects the database node and makes empty tables; the raw variants open a
// TRaw only after that, because its statements need those tables. The program folder and the
// PostgreSQL server are shared by successive sites, while the tree and the tables are made anew
// for each one. Set-up errors and unexpected results end the process through Fail.
enum TBackend : int {
    kSQLite = 0,
    kPostgreSQL = 1
};
constexpr int kSamples = 1000;
// Also the number of rows the poll benchmarks expect to be answered. The publication benchmarks
// index the first 100 nodes, so it must not go below 100.
constexpr int kNodes = 1000;

// A trace block as the Line table sees it.
class TBenchTrendBlock : public TNodVarDouble, public TSQLTrendSource {
public:
    // Goes with DORVAN_NOD_CLASS_DEF at the end of the file; StaticClass(), which TSite uses to
    // create the block, depends on the pair.
    DORVAN_NOD_CLASS(TBenchTrendBlock);
    bool SqlPublished() const override { return true; }
    std::uint8_t SqlSampleKind() const override { return 2; }
    std::int32_t TrendLineId() const override { return lineId; }
    void SetTrendLineId(std::int32_t id) override { lineId = id; }
    // Kept in memory only, so the block of a new TSite starts again at 0, in line with the tables
    // dropped for it.
    std::int32_t lineId = 0;
};

// Being noreturn, it lets callers go straight on to use a pointer or result they have just
// checked.
[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "SqlTableBench: %s\n", why.c_str());
    std::abort();
}

// A null server is fatal here whatever the skipped flag says: the case of a missing package has to
// be caught by Skip before a TSite or TRaw is built.
TPostgresServer* Server()
{
    std::string message;
    bool skipped = false;
    TPostgresServer* server = SharedPostgresServer(message, skipped);
    if (server == nullptr) Fail(message);
    return server;
}

// The program folder (SQLite's Data/ in it), made once.
struct TFolder {
    TFolder()
    {
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        path = base + "/dorvan-sql-table-bench-" + std::to_string(::getpid()) + "/";
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        // Must come before a database node connects, since SQLite's file is placed below the
        // program folder.
        SetProgramFolder(path);
    }
    ~TFolder()
    {
        // The program folder is reset first, so the setting no longer points at the folder when it
        // is deleted.
        SetProgramFolder("");
        std::filesystem::remove_all(path);
    }
    std::string path;
};

TFolder& Folder()
{
    // Lives until exit, so every SQLite site of the process works on the same database file.
    static TFolder folder;
    return folder;
}

// A tree with the database node, its two tables, a trend block and kNodes published variables.
struct TSite {
    // The order matters: folder, tree, connection settings, Run, switching the nodes on, then
    // dropping and making the tables. A benchmark function may be called several times while the
    // library settles the iteration count, so all of this must be repeatable.
    explicit TSite(TBackend backend)
    {
        (void)Folder();
        root = TNodRoot::Create(false);
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        block = static_cast<TBenchTrendBlock*>(TNod::Create(TBenchTrendBlock::StaticClass(), "Flow", *root));
        TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
        for (int i = 0; i < kNodes; ++i)
            nodes.push_back(TNod::Create(TNodVarLong::StaticClass(), "V" + std::to_string(i), *plant));
        // Set before the node is switched on, so the first connection already uses them. SQLite
        // needs none of these and keeps the node's defaults.
        if (backend == kPostgreSQL) {
            (void)db->SetPropText(TSQLDataBaseProp::Provider, TSQLDataBase::kProviderPostgreSQL);
            (void)db->SetPropText(TSQLDataBaseProp::HostName, "127.0.0.1:" + std::to_string(Server()->Port()));
            (void)db->SetPropText(TSQLDataBaseProp::User, TPostgresServer::kRole);
            (void)db->SetPropText(TSQLDataBaseProp::PSW, TPostgresServer::kRolePassword);
        }
        root->Run();
        (void)db->SetBool(true);
        // Connected() is read on the next line, so the connection attempt has to happen now
        // instead of at some later tick.
        db->TestNow();
        if (!db->Connected()) Fail("the database node did not connect: " + db->Error());
        line = dynamic_cast<TNodSQLT_Line*>(db->ChildById(TSQLDataBaseProp::Line));
        value = dynamic_cast<TNodSQLT_Value*>(db->ChildById(TSQLDataBaseProp::WValue));
        // The null tests come first, so SetBool is called only on tables that were found with the
        // expected type.
        if (line == nullptr || value == nullptr || !line->SetBool(true) || !value->SetBool(true)) Fail("no tables");
        // Earlier sites leave their rows in the shared file or server. The raw trend benchmark
        // restarts at the same first date on each call, so with old rows its existence query would
        // find them, the insert would be skipped and the figure would look too good.
        Exec("DROP TABLE IF EXISTS Line");
        Exec("DROP TABLE IF EXISTS WValue");
        Exec("DROP TABLE IF EXISTS LineStep_1");
        if (!line->EnsureTable() || !value->EnsureTable()) Fail("the tables are not made: " + db->Error());
        // Comes after EnsureTable, which has made Line. BM_RawTrendSamples names LineStep_1
        // literally, so it relies on the block getting that table.
        if (!line->EnsureTraceTable(*block)) Fail("the sample table is not made: " + db->Error());
    }
    void Exec(const std::string& statement)
    {
        std::string error;
        if (!db->ExecScript(statement, error, 255, 10)) Fail(statement + ": " + error);
    }

    // Declared ahead of root, so it is built before the tree and destroyed after it.
    TJrnlContext jrnlContext;
    TNodRootOwner root;
    // This pointer and those below it refer to nodes in root's tree; they are not deleted here and
    // must not be used once root is gone.
    TSQLDataBase* db = nullptr;
    TNodSQLT_Line* line = nullptr;
    TNodSQLT_Value* value = nullptr;
    TBenchTrendBlock* block = nullptr;
    std::vector<TNod*> nodes;
};

// Value and time both follow i, so successive publications differ: i = 5 gives the value 5 at time
// 800,000,005. The type matches the TNodVarLong nodes of the site.
TSQLPushRecord Record(TNod* node, int i)
{
    TSQLPushRecord record;
    record.node = node;
    record.type = static_cast<std::uint8_t>(TQodType::Long);
    record.time = 800'000'000u + static_cast<std::uint32_t>(i);
    record.integer = i;
    return record;
}

// ---- the raw clients ----------------------------------------------------------------------------------------

class TRaw {
public:
    explicit TRaw(TBackend backend)
        : m_backend(backend)
    {
        if (backend == kSQLite) {
            // Opened without the create flag, so a TSite must have made the database before.
            const std::string file = Folder().path + "Data/DBVexo.db";
            if (sqlite3_open_v2(file.c_str(), &m_lite, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                Fail("raw SQLite cannot open the file");
            (void)sqlite3_exec(m_lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
            // The site's own connection stays open on the same file. With the timeout a locked
            // database is waited for, up to 10 seconds, instead of failing at once.
            sqlite3_busy_timeout(m_lite, 10000);
        } else {
            const TPostgresServer* server = Server();
            const std::string password(TPostgresServer::kRolePassword);
            const std::string port = std::to_string(server->Port());
            // The two arrays run in parallel and each ends with a null pointer, which is how libpq
            // finds their end.
            const char* keys[] = { "host", "port", "dbname", "user", "password", nullptr };
            const char* values[] = { "127.0.0.1", port.c_str(), TPostgresServer::kDatabase.data(),
                TPostgresServer::kRole.data(), password.c_str(), nullptr };
            m_pg = PQconnectdbParams(keys, values, 0);
            if (PQstatus(m_pg) != CONNECTION_OK) Fail(std::string("raw libpq: ") + PQerrorMessage(m_pg));
        }
    }
    ~TRaw()
    {
        // Statements are finalized before their connection is closed. On PostgreSQL the entries
        // are null, which sqlite3_finalize accepts as a no-op.
        for (sqlite3_stmt* statement : m_statements) sqlite3_finalize(statement);
        if (m_lite != nullptr) sqlite3_close_v2(m_lite);
        if (m_pg != nullptr) PQfinish(m_pg);
    }
    // Prepares a statement once ("?" markers; "$n" on PostgreSQL); its number.
    int Prepare(const std::string& lite, const std::string& pg, int params)
    {
        // The number is both the index in m_statements and part of the server-side name: the first
        // statement is 0 and "raw0".
        const int n = static_cast<int>(m_statements.size());
        if (m_backend == kSQLite) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v3(m_lite, lite.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
                != SQLITE_OK)
                Fail(lite + ": " + sqlite3_errmsg(m_lite));
            m_statements.push_back(statement);
        } else {
            // No parameter types are given, so the server infers them from the statement. That is
            // what lets Run send every value as text.
            PGresult* result = PQprepare(m_pg, ("raw" + std::to_string(n)).c_str(), pg.c_str(), params, nullptr);
            if (PQresultStatus(result) != PGRES_COMMAND_OK) Fail(pg + ": " + PQerrorMessage(m_pg));
            PQclear(result);
            // A placeholder, so that the vector's size keeps giving the next free number.
            m_statements.push_back(nullptr);
        }
        return n;
    }
    // Runs statement n with its texts; the fields of the first row (none without one).
    std::vector<std::string> Run(int n, const std::vector<std::string>& values)
    {
        if (m_backend == kSQLite) {
            sqlite3_stmt* statement = m_statements[static_cast<std::size_t>(n)];
            for (std::size_t i = 0; i < values.size(); ++i)
                sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(),
                    static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
            // The first row is copied out before the next step, because SQLite's column pointers
            // do not survive it. The remaining rows are then stepped through, so the statement
            // reaches SQLITE_DONE and an error on a later row is noticed as well.
            std::vector<std::string> first;
            int state = sqlite3_step(statement);
            if (state == SQLITE_ROW) {
                for (int field = 0; field < sqlite3_column_count(statement); ++field) {
                    const unsigned char* text = sqlite3_column_text(statement, field);
                    first.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
                }
            }
            while (state == SQLITE_ROW) state = sqlite3_step(statement);
            if (state != SQLITE_DONE) Fail(std::string("raw SQLite: ") + sqlite3_errmsg(m_lite));
            // Without the reset, the next call could not bind new values to this statement.
            sqlite3_reset(statement);
            return first;
        }
        // Borrows the strings' buffers, which stay valid because values outlives the call.
        std::vector<const char*> params;
        for (const std::string& value : values) params.push_back(value.c_str());
        PGresult* result = PQexecPrepared(m_pg, ("raw" + std::to_string(n)).c_str(), static_cast<int>(params.size()),
            params.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        // A SELECT ends with PGRES_TUPLES_OK even when it finds no row, an INSERT or UPDATE with
        // PGRES_COMMAND_OK.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            Fail(std::string("raw libpq: ") + PQerrorMessage(m_pg));
        // An empty vector means no row, and callers test for exactly that. A NULL field still adds
        // an empty string, so a row found is not mistaken for none.
        std::vector<std::string> first;
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            for (int field = 0; field < PQnfields(result); ++field) first.emplace_back(PQgetvalue(result, 0, field));
        PQclear(result);
        return first;
    }

private:
    TBackend m_backend;
    sqlite3* m_lite = nullptr;
    PGconn* m_pg = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

// Has to run before the TSite is built, since that would start the server and abort without it.
// The caller must return when this gives true.
bool Skip(benchmark::State& state)
{
    if (state.range(0) == kPostgreSQL && TPostgresServer::BinaryFolder().empty()) {
        state.SkipWithError("the PostgreSQL server package is missing");
        return true;
    }
    return false;
}

// ---- trend samples --------------------------------------------------------------------------------------------

void BM_TrendSamples(benchmark::State& state)
{
    if (Skip(state)) return;
    TSite site(static_cast<TBackend>(state.range(0)));
    // Runs on across the iterations, so no time repeats within a call and every sample is new: the
    // second iteration starts at 800,001,000.
    std::uint32_t time = 800'000'000u;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) (void)site.line->QueueSample(*site.block, { 0, time++, i * 0.5 });
        // The results of QueueSample are ignored above; a sample that was not queued or not stored
        // shows up here as a count below 1,000.
        if (site.line->Flush(kSamples) != kSamples) Fail("samples not stored: " + site.db->Error());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
// Real time is needed for the comparison: PostgreSQL works in a process of its own, whose CPU time
// the benchmark's CPU clock does not count.
BENCHMARK(BM_TrendSamples)->Arg(kSQLite)->Arg(kPostgreSQL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTrendSamples(benchmark::State& state)
{
    if (Skip(state)) return;
    const auto backend = static_cast<TBackend>(state.range(0));
    TSite site(backend);
    // Built after the site, because preparing a statement fails while its table does not exist.
    TRaw raw(backend);
    const int exists = raw.Prepare(
        "SELECT LStepDate FROM LineStep_1 WHERE LStepDate=?", "SELECT LStepDate FROM linestep_1 WHERE LStepDate=$1", 1);
    const int insert = raw.Prepare("INSERT INTO LineStep_1 (LStepDate,LStepValue,LStepKind) VALUES (?,?,?)",
        "INSERT INTO linestep_1 (LStepDate,LStepValue,LStepKind) VALUES ($1,$2,$3)", 3);
    // A plain counter with fourteen digits, not a calendar date: after 60 steps it ends in 60. The
    // statements only need each key to be new.
    std::int64_t date = 20'000'000'000'000;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const std::string text = std::to_string(date++);
            // The insert runs only if the query found no row. Values travel as text: i = 3 is sent
            // as "1.500000".
            if (raw.Run(exists, { text }).empty()) (void)raw.Run(insert, { text, std::to_string(i * 0.5), "0" });
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_RawTrendSamples)->Arg(kSQLite)->Arg(kPostgreSQL)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- publications ---------------------------------------------------------------------------------------------

void BM_PublishValue(benchmark::State& state)
{
    if (Skip(state)) return;
    TSite site(static_cast<TBackend>(state.range(0)));
    // The first 100 rows are written before the clock starts, so the loop measures publications of
    // rows that exist. There, i = 250 goes to node 50 with the value 250.
    for (int i = 0; i < 100; ++i) (void)site.value->PublishValue("Site A", Record(site.nodes[i], i));
    int i = 0;
    for (auto _ : state) {
        if (!site.value->PublishValue("Site A", Record(site.nodes[i % 100], i))) Fail("not published");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishValue)->Arg(kSQLite)->Arg(kPostgreSQL)->UseRealTime();

void BM_RawPublishValue(benchmark::State& state)
{
    if (Skip(state)) return;
    const auto backend = static_cast<TBackend>(state.range(0));
    TSite site(backend);
    // The layer makes the rows, since the raw side has only an UPDATE and needs them in place.
    for (int i = 0; i < 100; ++i) (void)site.value->PublishValue("Site A", Record(site.nodes[i], i));
    TRaw raw(backend);
    const int find = raw.Prepare("SELECT ID FROM WValue WHERE (ValueSrc=?) AND (ValueQOSAdd=?)",
        "SELECT ID FROM wvalue WHERE (ValueSrc=$1) AND (ValueQOSAdd=$2)", 2);
    // The selected row is not used. The query is run because the layer's publication reads the row
    // too.
    const int select = raw.Prepare("SELECT * FROM WValue WHERE ID = ?", "SELECT * FROM wvalue WHERE ID = $1", 1);
    // Eleven columns and then the ID, so the values passed to Run in the loop must keep this
    // order, with id last.
    const int update = raw.Prepare(
        "UPDATE WValue SET ValueSrc=?, ValueQOSAdd=?, ValueKind=?, ValueTitle=?, ValueInfo=?, ValueTime=?, "
        "ValueReadData=?, ValueReadStatus=?, ValueWriteData=?, ValueWriteStatus=?, ValueWriteEnable=? WHERE ID = ?",
        "UPDATE wvalue SET ValueSrc=$1, ValueQOSAdd=$2, ValueKind=$3, ValueTitle=$4, ValueInfo=$5, ValueTime=$6, "
        "ValueReadData=$7, ValueReadStatus=$8, ValueWriteData=$9, ValueWriteStatus=$10, ValueWriteEnable=$11 "
        "WHERE ID = $12",
        12);
    // Worked out ahead of the loop, so building paths is not timed. They must equal what the layer
    // stored in ValueQOSAdd, or the lookup finds no row and the run fails.
    std::vector<std::string> paths;
    for (int n = 0; n < 100; ++n) paths.push_back(site.nodes[n]->GetRootPath());
    int i = 0;
    for (auto _ : state) {
        const std::string& path = paths[static_cast<std::size_t>(i % 100)];
        const auto found = raw.Run(find, { "Site A", path });
        if (found.empty()) Fail("raw: no row");
        const std::string& id = found[0];
        (void)raw.Run(select, { id });
        (void)raw.Run(
            update, { "Site A", path, "2", path, "", "20000101000000", std::to_string(i), "10", "", "0", "1", id });
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPublishValue)->Arg(kSQLite)->Arg(kPostgreSQL)->UseRealTime();

// ---- the write-back poll --------------------------------------------------------------------------------------

void Requests(TSite& site) { site.Exec("UPDATE WValue SET ValueWriteData = '7', ValueWriteStatus = 10"); }

void BM_PollWrites(benchmark::State& state)
{
    if (Skip(state)) return;
    TSite site(static_cast<TBackend>(state.range(0)));
    // One row per node, which makes kNodes the count that each poll must reach.
    for (int i = 0; i < kNodes; ++i) (void)site.value->PublishValue("Site A", Record(site.nodes[i], i));
    for (auto _ : state) {
        // The poll answers the requests, so they have to be set again for each iteration;
        // otherwise the second one would find nothing to do. The pause keeps this UPDATE out of
        // the figure.
        state.PauseTiming();
        Requests(site);
        state.ResumeTiming();
        // The callback returns true for each node it is asked about, and the result must cover all
        // 1,000 rows.
        if (site.value->PollWrites([](TNod&) { return true; }) != kNodes) Fail("not every row answered");
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PollWrites)->Arg(kSQLite)->Arg(kPostgreSQL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPollWrites(benchmark::State& state)
{
    if (Skip(state)) return;
    const auto backend = static_cast<TBackend>(state.range(0));
    TSite site(backend);
    for (int i = 0; i < kNodes; ++i) (void)site.value->PublishValue("Site A", Record(site.nodes[i], i));
    TRaw raw(backend);
    // Run hands back only the first open request. Answering it moves its status away from 10, so
    // the next pass gets another one.
    const int next = raw.Prepare("SELECT ID,ValueQOSAdd,ValueWriteData FROM WValue WHERE ValueWriteStatus = 10",
        "SELECT ID,ValueQOSAdd,ValueWriteData FROM wvalue WHERE ValueWriteStatus = 10", 0);
    const int answer = raw.Prepare(
        "UPDATE WValue SET ValueWriteStatus=? WHERE ID = ?", "UPDATE wvalue SET ValueWriteStatus=$1 WHERE ID = $2", 2);
    for (auto _ : state) {
        state.PauseTiming();
        Requests(site);
        state.ResumeTiming();
        for (;;) {
            const auto row = raw.Run(next, {});
            // No request left gives an empty vector, which ends the poll.
            if (row.size() < 3) break;
            const std::string& id = row[0];
            // A copy, because trailing spaces are cut from it before the lookup: "V1  " is looked
            // up as "V1".
            std::string address = row[1];
            while (!address.empty() && address.back() == ' ') address.pop_back();
            TNod* node = site.root->FindPath(address);
            // An address without a node is not written but still gets an answer, 103. Its status
            // changes either way, so a bad row cannot keep the loop going.
            const bool written = node != nullptr && node->SetValueText(row[2]);
            (void)raw.Run(answer, { written ? "1" : "103", id });
        }
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_RawPollWrites)->Arg(kSQLite)->Arg(kPostgreSQL)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Stands outside the unnamed namespace, whose names remain visible in this file. The second
// argument repeats the node base class from the declaration and must change with it.
DORVAN_NOD_CLASS_DEF(TBenchTrendBlock, TNodVarDouble, ClassInfoDefault(6, 0))

BENCHMARK_MAIN();
