#include "platform/os/Codepage.h"
#include "platform/os/Files.h"
#include "platform/sql/SqlBackend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The embedded backend. A catalog is the file "<name>.db" of the data folder; the catalog "master" (where the
// program sends CREATE DATABASE) is an empty database in memory. The file opens in WAL mode with full
// synchronisation: a statement that returned is on the disk (one sync per commit), and a reader does not wait
// for a writer.

namespace {

using TSteadyClock = std::chrono::steady_clock;

class TSQLiteConnection;

// The rows step the statement itself, one row at a time, and read the fields where SQLite holds them. A statement
// kept prepared by the connection goes back to it when the rows go; the connection's generation tells the rows
// when it was closed under them (its kept statements then freed), so that they end with an error instead.
class TSQLiteRows final : public TSQLRows {
public:
    TSQLiteRows(TSQLiteConnection& connection, sqlite3_stmt* statement, bool kept, int timeoutSeconds);
    ~TSQLiteRows() override;
    TSQLiteRows(const TSQLiteRows&) = delete;
    TSQLiteRows& operator=(const TSQLiteRows&) = delete;

    [[nodiscard]] bool Start(std::string& error) { return Step(error); }
    bool HasRow() const override { return m_state == SQLITE_ROW && Live(); }
    bool Next(std::string& error) override;
    int FieldCount() const override { return static_cast<int>(m_boolean.size()); }
    std::string FieldName(int field) const override
    {
        const char* name = Live() ? sqlite3_column_name(m_statement, field) : nullptr;
        return name != nullptr ? Utf8ToWindows1252(name) : std::string();
    }
    TSQLFieldKind FieldKind(int field) const override
    {
        std::int64_t unused = 0;
        return KindAndInteger(field, unused);
    }
    std::int64_t Integer(int field) const override { return HasRow() ? sqlite3_column_int64(m_statement, field) : 0; }
    double Float(int field) const override { return HasRow() ? sqlite3_column_double(m_statement, field) : 0; }
    std::string_view Text(int field, std::string& scratch) const override
    {
        if (!HasRow()) return {};
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, field));
        if (text == nullptr) return {};
        return Utf8ToWindows1252View(
            std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, field))), scratch);
    }

    std::string_view ShownUtf8(int field) const override
    {
        if (!HasRow() || field < 0 || field >= FieldCount()) return {};
        // The field's value taken once and read through it: the connection is used by one thread only (opened
        // without mutex), where the column's value may be read so.
        sqlite3_value* value = sqlite3_column_value(m_statement, field);
        if (m_boolean[static_cast<std::size_t>(field)]) {
            if (sqlite3_value_type(value) == SQLITE_NULL) return {};
            return sqlite3_value_int64(value) != 0 ? "True" : "False";
        }
        // The text first, then its length: SQLite's order for a value it may have to convert.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (text == nullptr) return {};
        return { text, static_cast<std::size_t>(sqlite3_value_bytes(value)) };
    }
    TSQLFieldKind KindAndInteger(int field, std::int64_t& value) const override
    {
        value = 0;
        if (!HasRow() || field < 0 || field >= FieldCount()) return TSQLFieldKind::Null;
        sqlite3_value* column = sqlite3_column_value(m_statement, field);
        const int type = sqlite3_value_type(column);
        if (type == SQLITE_NULL) return TSQLFieldKind::Null;
        const bool boolean = m_boolean[static_cast<std::size_t>(field)];
        if (boolean || type == SQLITE_INTEGER) value = sqlite3_value_int64(column);
        if (boolean) return TSQLFieldKind::Boolean;
        switch (type) {
        case SQLITE_INTEGER:
            return TSQLFieldKind::Integer;
        case SQLITE_FLOAT:
            return TSQLFieldKind::Float;
        default:
            return TSQLFieldKind::Text;
        }
    }

private:
    [[nodiscard]] bool Step(std::string& error);
    // The statement is still there: the connection was not closed since the rows began.
    [[nodiscard]] bool Live() const;

    TSQLiteConnection& m_connection;
    sqlite3_stmt* m_statement;
    bool m_kept; // the connection keeps the statement prepared: it goes back to it
    std::uint64_t m_generation;
    int m_timeoutSeconds;
    int m_state = SQLITE_DONE;
    std::vector<bool> m_boolean; // per field: declared BIT or BOOLEAN
};

class TSQLiteConnection : public TSQLConnection {
public:
    TSQLiteConnection(const TSQLConnectionSettings& settings, std::string dataFolder)
        : m_catalog(settings.catalog)
        , m_dataFolder(std::move(dataFolder))
        , m_readOnly(settings.readOnly)
    { }
    ~TSQLiteConnection() override { CloseDatabase(); }

    bool IsOpen() const override { return m_db != nullptr; }

    bool Open(int timeoutSeconds, std::string& error) override
    {
        CloseDatabase();
        if (SQLIsMasterCatalog(m_catalog)) {
            if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK)
                return OpenFailed("cannot open the catalog master", error);
            return Configure(timeoutSeconds, error);
        }
        if (m_catalog.empty()) {
            error = "no database is named (initial catalog)";
            return false;
        }
        const std::string path = FilePath(m_catalog);
        switch (OsFileKind(path)) {
        case TFileKind::Missing:
            error = "the database " + m_catalog + " does not exist (CREATE DATABASE " + m_catalog + " makes it)";
            return false;
        case TFileKind::Regular:
            break;
        case TFileKind::Folder:
        case TFileKind::Other:
        case TFileKind::Unknown:
            error = "the database file " + path + " is not a regular file that can be opened";
            return false;
        }
        // One thread uses a connection (the scheduler's): no lock around every call.
        const int flags = (m_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW
            | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
            return OpenFailed("cannot open the database " + m_catalog, error);
        struct stat info { };
        if (::stat(path.c_str(), &info) == 0) {
            m_device = info.st_dev;
            m_inode = info.st_ino;
        }
        m_watch = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        m_pathLooked = TSteadyClock::now();
        return Configure(timeoutSeconds, error);
    }

    bool Run(const TSQLAdapted& statement, const std::vector<TSQLValue>& values, int timeoutSeconds,
        std::unique_ptr<TSQLRows>* rows, std::int64_t& lastId, std::string& error) override
    {
        lastId = 0;
        if (statement.kind == TSQLStatementKind::CreateDatabase) {
            if (m_readOnly) {
                error = kReadOnlyRefused;
                return false;
            }
            return CreateDatabase(statement.name, error);
        }
        // A file replaced or removed behind the open connection (restored from a copy, deleted by hand) is opened
        // again, so that no statement writes into a file nobody will read. Looked at between transactions only:
        // the statements of an open one go where its first went (they commit or roll back together), and a
        // transaction of many rows then costs one look, not one per row.
        if (m_db != nullptr && !SQLIsMasterCatalog(m_catalog) && sqlite3_get_autocommit(m_db) != 0 && !SameFile())
            CloseDatabase();
        if (m_db == nullptr && !Open(timeoutSeconds, error)) return false;
        SetTimeout(timeoutSeconds);

        std::vector<const TSQLValue*> bound;
        bound.reserve(statement.ownValues.size() + values.size());
        std::vector<TSQLValue> own;
        for (const std::string& text : statement.ownValues) own.push_back({ TSQLValue::TKind::Text, 0, text });
        for (const TSQLValue& value : own) bound.push_back(&value);
        for (const TSQLValue& value : values) bound.push_back(&value);
        if (bound.size() != statement.markers) {
            error = "the statement has " + std::to_string(statement.markers) + " parameter markers and "
                + std::to_string(bound.size()) + " values";
            return false;
        }

        const std::string text = Windows1252ToUtf8(statement.text);
        const char* next = text.c_str();
        const char* end = text.c_str() + text.size();
        std::size_t used = 0;
        bool any = false;
        while (next < end) {
            // A text of one statement that ran before is still prepared: only its values are bound again.
            // Taken before anything can fail: a failure that closes the connection frees the kept statements.
            const std::uint64_t generation = m_generation;
            sqlite3_stmt* prepared = next == text.c_str() ? TakeKept(text) : nullptr;
            bool kept = prepared != nullptr;
            if (kept) {
                next = end;
            } else {
                const char* tail = nullptr;
                StartClock(timeoutSeconds);
                if (sqlite3_prepare_v3(
                        m_db, next, static_cast<int>(end - next), SQLITE_PREPARE_PERSISTENT, &prepared, &tail)
                    != SQLITE_OK)
                    return Fail({}, error);
                const bool whole = next == text.c_str() && IsOnlyBlank(tail, end);
                next = tail;
                if (prepared == nullptr) continue; // blanks or a comment after the last ";"
                if (m_readOnly && sqlite3_stmt_readonly(prepared) == 0) {
                    sqlite3_finalize(prepared);
                    error = kReadOnlyRefused;
                    return false;
                }
                kept = whole && Keep(text, prepared);
            }
            any = true;
            const int count = sqlite3_bind_parameter_count(prepared);
            for (int i = 1; i <= count; ++i) {
                if (used >= bound.size() || !Bind(prepared, i, *bound[used++])) {
                    Fail({}, error);
                    Release(prepared, kept, generation);
                    return false;
                }
            }
            const bool last = IsOnlyBlank(next, end);
            if (last && rows != nullptr) {
                auto reader = std::make_unique<TSQLiteRows>(*this, prepared, kept, timeoutSeconds);
                if (!reader->Start(error)) return false;
                if (statement.kind == TSQLStatementKind::Insert && !reader->HasRow() && sqlite3_changes(m_db) > 0)
                    lastId = sqlite3_last_insert_rowid(m_db);
                *rows = std::move(reader);
                break;
            }
            int state = SQLITE_ROW;
            while (state == SQLITE_ROW) {
                state = sqlite3_step(prepared);
                if (state == SQLITE_ROW) SQLNoteRowsRead(1);
            }
            if (state != SQLITE_DONE) {
                // The message is read before the statement is reset (a reset may set another).
                Fail({}, error);
                Release(prepared, kept, generation);
                return false;
            }
            Release(prepared, kept, generation);
            if (statement.kind == TSQLStatementKind::Insert && sqlite3_changes(m_db) > 0)
                lastId = sqlite3_last_insert_rowid(m_db);
        }
        if (!any) {
            error = "the statement is empty";
            return false;
        }
        return true;
    }

    bool Reusable() const override
    {
        if (m_db == nullptr || m_broken || sqlite3_get_autocommit(m_db) == 0) return false;
        // No statement is in use: the only ones left are those kept prepared, none of them lent to rows.
        std::size_t statements = 0;
        for (sqlite3_stmt* statement = sqlite3_next_stmt(m_db, nullptr); statement != nullptr;
             statement = sqlite3_next_stmt(m_db, statement))
            ++statements;
        return statements == m_kept.size()
            && std::none_of(m_kept.begin(), m_kept.end(), [](const TKept& kept) { return kept.lent; });
    }

    std::uint64_t Generation() const { return m_generation; }

    // A statement the rows or a run are done with: one kept prepared is reset for its next run (unless the
    // connection was closed since: it is freed already); any other is freed (a closed connection waits for it).
    void Release(sqlite3_stmt* statement, bool kept, std::uint64_t generation)
    {
        if (!kept) {
            sqlite3_finalize(statement);
            return;
        }
        if (generation != m_generation) return;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (TKept& entry : m_kept)
            if (entry.statement == statement) entry.lent = false;
    }

    // Called before each step: the time-out counts from there. The clock is read at the first look of the
    // progress handler (a thousand instructions in), so that the many short steps of a reading of rows never
    // read it at all.
    void StartClock(int timeoutSeconds)
    {
        m_clockSeconds = timeoutSeconds;
        m_clockRunning = false;
        m_timedOut = false;
    }
    bool TimedOut() const { return m_timedOut; }
    int TimeoutSeconds() const { return m_timeoutSeconds; }

    // The message of the last failure of the database; a statement stopped by the time-out says so, and a file
    // found damaged, gone or read-only closes the connection.
    bool Fail(std::string_view what, std::string& error)
    {
        std::string message(what);
        if (m_db != nullptr) {
            const int code = sqlite3_errcode(m_db);
            std::string detail = m_timedOut && code == SQLITE_INTERRUPT
                ? "the statement ran longer than its time-out of " + std::to_string(m_timeoutSeconds) + " s"
                : Utf8ToWindows1252(sqlite3_errmsg(m_db));
            if (code == SQLITE_BUSY)
                detail
                    += " (another program holds the database for more than " + std::to_string(m_timeoutSeconds) + " s)";
            message = message.empty() ? detail : message + ": " + detail;
            const int primary = code & 0xFF;
            // A file that could be opened for reading only gives a connection that stays read-only: it is
            // closed too, so that the next one opens the file writable once it is again.
            if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR
                || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY)
                m_broken = true;
        }
        error = message;
        // Rows still held on a closed connection are finalised when they go (sqlite3_close_v2 waits for them).
        if (m_broken) CloseDatabase();
        return false;
    }

private:
    std::string FilePath(std::string_view name) const { return m_dataFolder + std::string(name) + ".db"; }

    static int ReadOnlyAuthorizer(void*, int action, const char*, const char*, const char*, const char*)
    {
        switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        default:
            return SQLITE_DENY;
        }
    }

    static bool IsOnlyBlank(const char* from, const char* end)
    {
        for (; from < end; ++from)
            if (*from != ' ' && *from != '\t' && *from != '\r' && *from != '\n' && *from != ';') return false;
        return true;
    }

    static int Progress(void* context)
    {
        auto* self = static_cast<TSQLiteConnection*>(context);
        const TSteadyClock::time_point now = TSteadyClock::now();
        if (!self->m_clockRunning) {
            self->m_clockRunning = true;
            self->m_deadline = now + std::chrono::seconds(self->m_clockSeconds);
            return 0;
        }
        if (now < self->m_deadline) return 0;
        self->m_timedOut = true;
        return 1;
    }

    bool Configure(int timeoutSeconds, std::string& error)
    {
        m_broken = false;
        sqlite3_extended_result_codes(m_db, 1);
        // The statements are the program's: no trigger or view of the file runs functions of ours, and no
        // statement may write into the file's own structure.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_progress_handler(m_db, 1000, &TSQLiteConnection::Progress, this);
        m_timeoutSeconds = -1;
        SetTimeout(timeoutSeconds);
        if (m_readOnly) {
            // The statements are a user's: no other file is attached, and only reading is authorised (a
            // VACUUM INTO or a PRAGMA would otherwise write where the file cannot).
            sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
            sqlite3_set_authorizer(m_db, &TSQLiteConnection::ReadOnlyAuthorizer, nullptr);
        }
        if (SQLIsMasterCatalog(m_catalog)) return true;
        if (m_readOnly) {
            StartClock(timeoutSeconds);
            if (sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
                return OpenFailed("cannot open the database " + m_catalog, error);
            return true;
        }
        // Reading the header here makes a file that is no database fail the connection test, not a later
        // statement.
        StartClock(timeoutSeconds);
        if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr)
            != SQLITE_OK)
            return OpenFailed("cannot open the database " + m_catalog, error);
        return true;
    }

    // SQLite gives a handle even when it cannot open: its message is read, then it is closed.
    bool OpenFailed(const std::string& what, std::string& error)
    {
        Fail(what, error);
        CloseDatabase();
        return false;
    }

    void SetTimeout(int timeoutSeconds)
    {
        if (timeoutSeconds == m_timeoutSeconds) return;
        m_timeoutSeconds = timeoutSeconds;
        sqlite3_busy_timeout(m_db, timeoutSeconds * 1000);
    }

    bool Bind(sqlite3_stmt* statement, int index, const TSQLValue& value)
    {
        switch (value.kind) {
        case TSQLValue::TKind::Bool:
        case TSQLValue::TKind::Int:
            return sqlite3_bind_int64(statement, index, value.number) == SQLITE_OK;
        case TSQLValue::TKind::Text: {
            const std::string text = Windows1252ToUtf8(value.text);
            return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT)
                == SQLITE_OK;
        }
        }
        return false;
    }

    // Whether the file opened is still the catalog's. A file removed, or replaced by another renamed over it, has
    // no name left: its watch descriptor says so at the cost of an fstat. A file moved away, which keeps its name
    // elsewhere, is found by looking the path up, at most once a second: a path's lookup cost a statement as much
    // as SQLite's own work on a row (every statement of a table's row operations looked).
    bool SameFile()
    {
        struct stat info { };
        if (m_watch >= 0 && (::fstat(m_watch, &info) != 0 || info.st_nlink == 0)) return false;
        const TSteadyClock::time_point now = TSteadyClock::now();
        if (m_watch >= 0 && now - m_pathLooked < std::chrono::seconds(1)) return true;
        m_pathLooked = now;
        return ::stat(FilePath(m_catalog).c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode;
    }

    bool CreateDatabase(const std::string& name, std::string& error)
    {
        if (SQLIsMasterCatalog(name)) {
            error = "the database master cannot be made";
            return false;
        }
        if (!OsMakePrivateFolder(m_dataFolder)) {
            error = "cannot make the data folder " + m_dataFolder + ": " + std::strerror(errno);
            return false;
        }
        const std::string path = FilePath(name);
        // Made here, 0600, before SQLite opens it: its journal files take the same mode.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno == EEXIST ? "the database " + name + " already exists"
                                    : "cannot make the database file " + path + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);
        sqlite3* db = nullptr;
        const bool made
            = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!made) {
            error = "cannot make the database " + name + ": " + Utf8ToWindows1252(sqlite3_errmsg(db));
            ::unlink(path.c_str());
        }
        sqlite3_close_v2(db);
        return made;
    }

    void CloseDatabase()
    {
        if (m_db == nullptr) return;
        // Rows still reading a kept statement see the new generation and stop before they touch it.
        ++m_generation;
        for (const TKept& kept : m_kept) sqlite3_finalize(kept.statement);
        m_kept.clear();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        if (m_watch >= 0) ::close(m_watch);
        m_watch = -1;
    }

    // The kept statement of that text, lent to the caller; nullptr when there is none (or it is lent already).
    sqlite3_stmt* TakeKept(const std::string& text)
    {
        for (TKept& kept : m_kept) {
            if (kept.lent || kept.text != text) continue;
            kept.lent = true;
            return kept.statement;
        }
        return nullptr;
    }

    // Keeps a statement prepared for the next run of the same text, lent to the caller now; false when the
    // connection keeps as many as it may and none is free to make room.
    bool Keep(const std::string& text, sqlite3_stmt* statement)
    {
        if (m_kept.size() >= kKeptMax) {
            const auto idle = std::find_if(m_kept.begin(), m_kept.end(), [](const TKept& kept) { return !kept.lent; });
            if (idle == m_kept.end()) return false;
            sqlite3_finalize(idle->statement);
            m_kept.erase(idle);
        }
        m_kept.push_back({ text, statement, true });
        return true;
    }

    // Statements kept prepared per connection: the program runs a handful of texts again and again (the journal's
    // insert, update and delete), and preparing one costs about as much as running it.
    static constexpr std::size_t kKeptMax = 16;
    struct TKept {
        std::string text; // UTF-8, as prepared
        sqlite3_stmt* statement;
        bool lent; // rows or a run use it now
    };
    std::vector<TKept> m_kept;
    std::uint64_t m_generation = 0;

    std::string m_catalog;
    std::string m_dataFolder;
    bool m_readOnly = false;
    sqlite3* m_db = nullptr;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_watch = -1; // the file, opened to see that it keeps its name
    TSteadyClock::time_point m_pathLooked {};
    int m_timeoutSeconds = -1;
    TSteadyClock::time_point m_deadline {};
    int m_clockSeconds = 0; // the time-out of the step under way
    bool m_clockRunning = false; // m_deadline is set for it
    bool m_timedOut = false;
    bool m_broken = false;
};

TSQLiteRows::TSQLiteRows(TSQLiteConnection& connection, sqlite3_stmt* statement, bool kept, int timeoutSeconds)
    : m_connection(connection)
    , m_statement(statement)
    , m_kept(kept)
    , m_generation(connection.Generation())
    , m_timeoutSeconds(timeoutSeconds)
{
    // SQLite has no Boolean: a column declared BIT or BOOLEAN holds 0 and 1 and reads as one. The declarations are
    // the statement's, the same for every row.
    const int count = sqlite3_column_count(statement);
    m_boolean.resize(static_cast<std::size_t>(count));
    for (int field = 0; field < count; ++field) {
        const char* declared = sqlite3_column_decltype(statement, field);
        m_boolean[static_cast<std::size_t>(field)]
            = declared != nullptr && (strcasecmp(declared, "BIT") == 0 || strcasecmp(declared, "BOOLEAN") == 0);
    }
}

TSQLiteRows::~TSQLiteRows() { m_connection.Release(m_statement, m_kept, m_generation); }

bool TSQLiteRows::Live() const { return m_connection.Generation() == m_generation; }

bool TSQLiteRows::Next(std::string& error)
{
    if (m_state != SQLITE_ROW) return false;
    if (!Live()) {
        m_state = SQLITE_DONE;
        error = "the connection to the database was closed while its rows were read";
        return false;
    }
    return Step(error) && m_state == SQLITE_ROW;
}

bool TSQLiteRows::Step(std::string& error)
{
    m_connection.StartClock(m_timeoutSeconds);
    m_state = sqlite3_step(m_statement);
    if (m_state == SQLITE_ROW) SQLNoteRowsRead(1);
    if (m_state == SQLITE_ROW || m_state == SQLITE_DONE) return true;
    m_connection.Fail({}, error);
    return false;
}

} // namespace

std::unique_ptr<TSQLConnection> NewSQLiteConnection(const TSQLConnectionSettings& settings, std::string dataFolder)
{
    return std::make_unique<TSQLiteConnection>(settings, std::move(dataFolder));
}
