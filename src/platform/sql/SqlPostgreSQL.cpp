#include "platform/os/Codepage.h"
#include "platform/sql/SqlBackend.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <libpq-fe.h>
#include <map>
#include <poll.h>

// The client/server backend, through libpq. Every wait is bounded: the connection by connect_timeout, a statement
// by the server's statement_timeout, and the wait for any answer by the client itself (a server that stopped
// answering, or a network that lost it, would otherwise hold the scheduler for good). Texts travel as UTF-8;
// values as text parameters whose type the server takes from the statement.

namespace {

using TSteadyClock = std::chrono::steady_clock;

// How long the client waits for an answer beyond the statement's own time-out before it gives the connection up.
constexpr int kAnswerGraceSeconds = 5;

// Type numbers of the server's catalogue (pg_type.oid), fixed since its first versions.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kBitOid = 1560;
constexpr Oid kNumericOid = 1700;

std::string TrimMessage(const char* message)
{
    std::string text = message != nullptr ? Utf8ToWindows1252(message) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class TPgConnection;

// Rows fetched through a cursor come this many at a time: a reader that stops early (the journal's start, once
// its list is full) leaves the rest on the server instead of receiving the whole result first.
constexpr int kFetchRows = 1000;
constexpr std::string_view kCursorName = "dorvan_rows";

// The rows of a query: a whole result, or the batches of the connection's cursor. The connection's generation
// tells rows reading a cursor that the connection was dropped under them: they end with an error.
class TPgRows final : public TSQLRows {
public:
    explicit TPgRows(PGresult* result)
        : m_result(result)
    {
        SQLNoteRowsRead(static_cast<std::uint64_t>(PQntuples(m_result)));
    }
    TPgRows(TPgConnection& connection, PGresult* first, int timeoutSeconds);
    ~TPgRows() override;
    TPgRows(const TPgRows&) = delete;
    TPgRows& operator=(const TPgRows&) = delete;

    bool HasRow() const override { return m_row < PQntuples(m_result) && Live(); }
    bool Next(std::string& error) override;
    int FieldCount() const override { return PQnfields(m_result); }
    std::string FieldName(int field) const override { return TrimMessage(PQfname(m_result, field)); }
    // The column holds Booleans (the same for every row).
    bool IsBooleanColumn(int field) const
    {
        const Oid type = PQftype(m_result, field);
        return type == kBoolOid || type == kBitOid;
    }
    TSQLFieldKind FieldKind(int field) const override
    {
        if (!HasRow() || PQgetisnull(m_result, m_row, field)) return TSQLFieldKind::Null;
        switch (PQftype(m_result, field)) {
        case kBoolOid:
        case kBitOid:
            return TSQLFieldKind::Boolean;
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
            return TSQLFieldKind::Integer;
        case kFloat4Oid:
        case kFloat8Oid:
        case kNumericOid:
            return TSQLFieldKind::Float;
        default:
            return TSQLFieldKind::Text;
        }
    }
    std::int64_t Integer(int field) const override
    {
        const char* value = Raw(field);
        if (*value == 't') return 1; // a Boolean reads "t" or "f"; a bit "1" or "0"
        return std::strtoll(value, nullptr, 10);
    }
    double Float(int field) const override { return std::strtod(Raw(field), nullptr); }
    std::string_view Text(int field, std::string& scratch) const override
    {
        const char* value = Raw(field);
        if (PQftype(m_result, field) == kBoolOid) return *value == 't' ? "1" : *value == 'f' ? "0" : "";
        if (*value == '\0') return {};
        return Utf8ToWindows1252View(
            std::string_view(value, static_cast<std::size_t>(PQgetlength(m_result, m_row, field))), scratch);
    }

    std::string_view ShownUtf8(int field) const override
    {
        if (!HasRow() || field < 0 || field >= PQnfields(m_result) || PQgetisnull(m_result, m_row, field)) return {};
        if (IsBooleanColumn(field)) return Integer(field) != 0 ? "True" : "False";
        return { PQgetvalue(m_result, m_row, field), static_cast<std::size_t>(PQgetlength(m_result, m_row, field)) };
    }

private:
    const char* Raw(int field) const
    {
        if (!HasRow() || field < 0 || field >= PQnfields(m_result)) return "";
        return PQgetvalue(m_result, m_row, field);
    }
    [[nodiscard]] bool Live() const;

    PGresult* m_result;
    int m_row = 0;
    TPgConnection* m_connection = nullptr; // the cursor's, while it is open
    std::uint64_t m_generation = 0;
    int m_timeoutSeconds = 0;
};

class TPgConnection : public TSQLConnection {
public:
    explicit TPgConnection(const TSQLConnectionSettings& settings)
        : m_settings(settings)
    { }
    ~TPgConnection() override { Drop(); }

    bool IsOpen() const override { return m_conn != nullptr; }

    bool Open(int timeoutSeconds, std::string& error) override
    {
        Drop();
        if (m_settings.catalog.empty()) {
            error = "no database is named (initial catalog)";
            return false;
        }
        // The server's maintenance database stands for the catalog "master" of the program's statements.
        const std::string database = SQLIsMasterCatalog(m_settings.catalog) ? "postgres" : m_settings.catalog;
        const std::string host = m_settings.host.empty() ? "localhost" : m_settings.host;
        const std::string timeout = std::to_string(std::max(2, timeoutSeconds));
        std::vector<const char*> keys = { "host", "dbname", "connect_timeout", "client_encoding", "application_name" };
        std::vector<const char*> values = { host.c_str(), database.c_str(), timeout.c_str(), "UTF8", "DorvanTool" };
        if (!m_settings.port.empty()) {
            keys.push_back("port");
            values.push_back(m_settings.port.c_str());
        }
        if (!m_settings.user.empty()) {
            keys.push_back("user");
            values.push_back(m_settings.user.c_str());
        }
        if (!m_settings.password.empty()) {
            keys.push_back("password");
            values.push_back(m_settings.password.c_str());
        }
        if (m_settings.readOnly) {
            keys.push_back("options");
            values.push_back("-c default_transaction_read_only=on");
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // expand_dbname 0: the database name is a name, never read as a connection string of its own.
        m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
        if (m_conn == nullptr || PQstatus(m_conn) != CONNECTION_OK) {
            error = "cannot connect to the database " + m_settings.catalog + " on " + host + ": "
                + TrimMessage(m_conn != nullptr ? PQerrorMessage(m_conn) : "out of memory");
            Drop();
            return false;
        }
        // The server's notices (warnings of a shutdown, hints) are not the program's output.
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        m_statementTimeout = -1;
        return true;
    }

    bool Run(const TSQLAdapted& statement, const std::vector<TSQLValue>& values, int timeoutSeconds,
        std::unique_ptr<TSQLRows>* rows, std::int64_t& lastId, std::string& error) override
    {
        lastId = 0;
        if (m_conn != nullptr && !Alive()) Drop();
        if (m_conn == nullptr && !Open(timeoutSeconds, error)) return false;
        if (statement.ownValues.size() + values.size() != statement.markers) {
            error = "the statement has " + std::to_string(statement.markers) + " parameter markers and "
                + std::to_string(statement.ownValues.size() + values.size()) + " values";
            return false;
        }
        if (m_statementTimeout != timeoutSeconds) {
            const std::string set = "SET statement_timeout = " + std::to_string(timeoutSeconds * 1000);
            PGresult* result = nullptr;
            if (!Send(set, {}, timeoutSeconds, result, error)) return false;
            PQclear(result);
            m_statementTimeout = timeoutSeconds;
        }

        std::string text = Windows1252ToUtf8(statement.text);
        if (m_settings.readOnly) return RunReadOnly(text, statement, values, timeoutSeconds, rows, error);
        bool returning = false;
        if (statement.kind == TSQLStatementKind::Insert) {
            std::string column;
            if (!IdentityColumn(statement.name, timeoutSeconds, column, error)) return false;
            if (!column.empty()) {
                while (!text.empty()
                    && (text.back() == ';' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r'
                        || text.back() == '\t'))
                    text.pop_back();
                text += " RETURNING \"" + column + "\"";
                returning = true;
            }
        }
        std::vector<std::string> params;
        params.reserve(statement.ownValues.size() + values.size());
        for (const std::string& own : statement.ownValues) params.push_back(Windows1252ToUtf8(own));
        for (const TSQLValue& value : values) {
            switch (value.kind) {
            case TSQLValue::TKind::Bool:
                params.push_back(value.number != 0 ? "1" : "0");
                break;
            case TSQLValue::TKind::Int:
                params.push_back(std::to_string(value.number));
                break;
            case TSQLValue::TKind::Text:
                params.push_back(Windows1252ToUtf8(value.text));
                break;
            }
        }
        PGresult* result = nullptr;
        // A query alone, outside any transaction of the caller, is read through a cursor in a transaction of its
        // own; a SELECT the server takes in no cursor runs as it is.
        if (rows != nullptr && statement.kind == TSQLStatementKind::Select
            && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
            if (!OpenCursor(text, params, timeoutSeconds, result, error)) return false;
            if (result != nullptr) {
                *rows = std::make_unique<TPgRows>(*this, result, timeoutSeconds);
                return true;
            }
        }
        // The statements the program repeats with other values (the journal's insert, acknowledgement and delete,
        // a table's row looked up and read by its keys) are kept prepared.
        const bool keep = statement.kind == TSQLStatementKind::Insert || StartsWithWord(text, "UPDATE")
            || StartsWithWord(text, "DELETE") || (StartsWithWord(text, "SELECT") && !params.empty());
        if (!Send(text, params, timeoutSeconds, result, error, keep)) return false;
        if (returning && PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
            lastId = std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10);
        if (rows != nullptr && !returning)
            *rows = std::make_unique<TPgRows>(result);
        else
            PQclear(result);
        return true;
    }

    bool Reusable() const override
    {
        return m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    }

    std::uint64_t Generation() const { return m_generation; }

    // The next batch of the open cursor; false with a message (the cursor is then ended).
    bool Fetch(int timeoutSeconds, PGresult*& batch, std::string& error)
    {
        batch = nullptr;
        if (m_conn == nullptr) {
            error = "the connection to the server is lost";
            return false;
        }
        if (Send("FETCH " + std::to_string(kFetchRows) + " FROM " + std::string(kCursorName), {}, timeoutSeconds, batch,
                error))
            return true;
        EndCursor(timeoutSeconds);
        return false;
    }

    // Closes the cursor and its transaction; a connection where that fails is dropped, so that the next statement
    // connects again rather than land in a transaction left open.
    void EndCursor(int timeoutSeconds)
    {
        if (m_conn == nullptr) return;
        PGresult* result = nullptr;
        std::string error;
        const bool healthy = PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
        if (!Send(healthy ? "CLOSE " + std::string(kCursorName) + "; COMMIT" : std::string("ROLLBACK"), {},
                timeoutSeconds, result, error)) {
            Drop();
            return;
        }
        PQclear(result);
    }

private:
    // A user's statement on the read-only connection: alone (sent with the parameter protocol, which takes one
    // statement only), inside a read-only transaction that has taken its snapshot already (so that the statement
    // cannot make it read-write), rolled back after it (a query read through a cursor: when its rows end).
    bool RunReadOnly(const std::string& text, const TSQLAdapted& statement, const std::vector<TSQLValue>& values,
        int timeoutSeconds, std::unique_ptr<TSQLRows>* rows, std::string& error)
    {
        if (statement.kind == TSQLStatementKind::CreateDatabase) {
            error = kReadOnlyRefused;
            return false;
        }
        std::vector<std::string> params;
        for (const std::string& own : statement.ownValues) params.push_back(Windows1252ToUtf8(own));
        for (const TSQLValue& value : values)
            params.push_back(value.kind == TSQLValue::TKind::Text ? Windows1252ToUtf8(value.text)
                    : value.kind == TSQLValue::TKind::Bool        ? (value.number != 0 ? "1" : "0")
                                                                  : std::to_string(value.number));
        PGresult* answer = nullptr;
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
            if (!Send("ROLLBACK", {}, timeoutSeconds, answer, error)) return false;
            PQclear(answer);
        }
        if (!Send("BEGIN READ ONLY; SELECT 1", {}, timeoutSeconds, answer, error)) return false;
        PQclear(answer);
        // A query alone is read through a cursor inside that transaction, which then lasts until its rows end
        // (the read-only transaction's COMMIT writes nothing): a reader of one page of a long result fetches a
        // batch, not the whole result. A SELECT the server takes in no cursor is read whole.
        if (rows != nullptr && statement.kind == TSQLStatementKind::Select) {
            if (Send("DECLARE " + std::string(kCursorName) + " NO SCROLL CURSOR FOR " + text, params, timeoutSeconds,
                    answer, error, false, true)) {
                PQclear(answer);
                PGresult* first = nullptr;
                if (!Fetch(timeoutSeconds, first, error)) return false;
                *rows = std::make_unique<TPgRows>(*this, first, timeoutSeconds);
                return true;
            }
            if (m_conn == nullptr) return false;
            if (!Send("ROLLBACK", {}, timeoutSeconds, answer, error)) return false;
            PQclear(answer);
            error.clear();
            if (!Send("BEGIN READ ONLY; SELECT 1", {}, timeoutSeconds, answer, error)) return false;
            PQclear(answer);
        }
        const bool ran = Send(text, params, timeoutSeconds, answer, error, false, true);
        if (m_conn != nullptr) {
            PGresult* end = nullptr;
            std::string ignored;
            if (Send("ROLLBACK", {}, timeoutSeconds, end, ignored)) PQclear(end);
        }
        if (!ran) return false;
        if (rows != nullptr)
            *rows = std::make_unique<TPgRows>(answer);
        else
            PQclear(answer);
        return true;
    }

    // BEGIN, the cursor on the query, and its first batch in result; result stays nullptr (and nothing is left
    // open) when the server takes no cursor for this SELECT: the caller runs it as it is.
    bool OpenCursor(const std::string& text, const std::vector<std::string>& params, int timeoutSeconds,
        PGresult*& result, std::string& error)
    {
        result = nullptr;
        PGresult* answer = nullptr;
        if (!Send("BEGIN", {}, timeoutSeconds, answer, error)) return false;
        PQclear(answer);
        if (!Send("DECLARE " + std::string(kCursorName) + " NO SCROLL CURSOR FOR " + text, params, timeoutSeconds,
                answer, error)) {
            if (m_conn == nullptr) return false;
            if (!Send("ROLLBACK", {}, timeoutSeconds, answer, error)) return false;
            PQclear(answer);
            error.clear();
            return true;
        }
        PQclear(answer);
        return Fetch(timeoutSeconds, result, error);
    }

    // A server that ended the connection (it stopped, or an administrator ended the session) has sent its goodbye
    // by now: read it before sending anything, so that the statement goes to a new connection instead of failing.
    bool Alive()
    {
        if (PQstatus(m_conn) != CONNECTION_OK) return false;
        // Its last words (a warning) may come in one read and the end of the connection in the next.
        for (int reads = 0; reads < 8; ++reads) {
            pollfd fd { PQsocket(m_conn), POLLIN, 0 };
            if (fd.fd < 0) return false;
            if (::poll(&fd, 1, 0) <= 0) break;
            if (PQconsumeInput(m_conn) == 0) return false;
            while (PGnotify* note = PQnotifies(m_conn)) PQfreemem(note);
        }
        return PQstatus(m_conn) == CONNECTION_OK;
    }

    // Sends the text (with its parameters when there are any; without, it may hold several statements), waits for
    // every result, and keeps the last one. False with the server's message, or the client's when the answer does
    // not come in time (the connection is then given up).
    bool Send(const std::string& text, const std::vector<std::string>& params, int timeoutSeconds, PGresult*& last,
        std::string& error, bool keepPrepared = false, bool single = false)
    {
        last = nullptr;
        int sent = 0;
        if (params.empty() && !single) {
            sent = PQsendQuery(m_conn, text.c_str());
        } else {
            std::vector<const char*> values;
            values.reserve(params.size());
            for (const std::string& param : params) values.push_back(param.c_str());
            // A statement the program runs again and again is parsed and planned by the server once per
            // connection, then only its values travel.
            const std::string* name
                = keepPrepared ? PreparedName(text, static_cast<int>(values.size()), timeoutSeconds, error) : nullptr;
            if (name == nullptr && !error.empty()) return false;
            sent = name != nullptr ? PQsendQueryPrepared(
                       m_conn, name->c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0)
                                   : PQsendQueryParams(m_conn, text.c_str(), static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0);
            if (sent != 0 && name != nullptr) {
                // A kept statement that fails is prepared anew the next time: its table may have been dropped and
                // made again with other columns, which the server's cached plan of "SELECT *" refuses for good.
                if (Await(timeoutSeconds, last, error)) return true;
                if (m_conn != nullptr) Forget(text);
                return false;
            }
        }
        if (sent == 0) return Broken(error);
        return Await(timeoutSeconds, last, error);
    }

    // Drops a kept statement on the server and here (its name is not used again).
    void Forget(const std::string& text)
    {
        const auto known = m_prepared.find(text);
        if (known == m_prepared.end()) return;
        const std::string deallocate = "DEALLOCATE " + known->second;
        m_prepared.erase(known);
        PGresult* result = nullptr;
        std::string ignored;
        if (Send(deallocate, {}, 5, result, ignored)) PQclear(result);
    }

    // The statement prepared on the server for that text, prepared now when it is one to keep; nullptr when it
    // runs unprepared (error empty), or with the message of a failure.
    const std::string* PreparedName(const std::string& text, int count, int timeoutSeconds, std::string& error)
    {
        error.clear();
        if (const auto known = m_prepared.find(text); known != m_prepared.end()) return &known->second;
        if (m_prepared.size() >= kPreparedMax) return nullptr;
        std::string name = "dorvan_s" + std::to_string(++m_preparedMade);
        if (PQsendPrepare(m_conn, name.c_str(), text.c_str(), count, nullptr) == 0) {
            Broken(error);
            return nullptr;
        }
        PGresult* result = nullptr;
        if (!Await(timeoutSeconds, result, error)) return nullptr;
        PQclear(result);
        return &m_prepared.emplace(text, std::move(name)).first->second;
    }

    // Waits for every result of what was sent and keeps the last one (see Send).
    bool Await(int timeoutSeconds, PGresult*& last, std::string& error)
    {
        last = nullptr;
        const auto deadline = TSteadyClock::now() + std::chrono::seconds(timeoutSeconds + kAnswerGraceSeconds);
        std::string failure;
        for (;;) {
            while (PQisBusy(m_conn) != 0) {
                const auto left
                    = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TSteadyClock::now()).count();
                if (left <= 0) {
                    if (last != nullptr) PQclear(last);
                    last = nullptr;
                    error = "the server did not answer within " + std::to_string(timeoutSeconds + kAnswerGraceSeconds)
                        + " s; the connection is closed";
                    Drop();
                    return false;
                }
                pollfd fd { PQsocket(m_conn), POLLIN, 0 };
                const int ready = ::poll(&fd, 1, static_cast<int>(left));
                if (ready < 0 && errno != EINTR) return Broken(error);
                if (ready > 0 && PQconsumeInput(m_conn) == 0) {
                    if (last != nullptr) PQclear(last);
                    last = nullptr;
                    return Broken(error);
                }
            }
            PGresult* result = PQgetResult(m_conn);
            if (result == nullptr) break;
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
                if (last != nullptr) PQclear(last);
                last = result;
            } else {
                if (failure.empty()) failure = TrimMessage(PQresultErrorMessage(result));
                PQclear(result);
            }
        }
        if (failure.empty() && last == nullptr) failure = "the statement gave no answer";
        if (!failure.empty()) {
            if (last != nullptr) PQclear(last);
            last = nullptr;
            error = failure;
            if (PQstatus(m_conn) != CONNECTION_OK) Drop();
            return false;
        }
        return true;
    }

    bool Broken(std::string& error)
    {
        error = TrimMessage(PQerrorMessage(m_conn));
        if (error.empty()) error = "the connection to the server is lost";
        Drop();
        return false;
    }

    // The identity column of the table an INSERT names ("" when it has none), asked once per table and connection.
    bool IdentityColumn(const std::string& table, int timeoutSeconds, std::string& column, std::string& error)
    {
        if (const auto known = m_identity.find(table); known != m_identity.end()) {
            column = known->second;
            return true;
        }
        const std::string query = "SELECT coalesce((SELECT a.attname FROM pg_catalog.pg_attribute a WHERE "
                                  "a.attrelid = c.oid AND a.attidentity <> '' AND NOT a.attisdropped LIMIT 1), "
                                  "'') FROM pg_catalog.pg_class c WHERE c.oid = to_regclass($1)";
        PGresult* result = nullptr;
        if (!Send(query, { Windows1252ToUtf8(table) }, timeoutSeconds, result, error)) return false;
        column.clear();
        // A table that does not exist (yet) is not remembered: the INSERT itself says so.
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) {
            column = PQgetvalue(result, 0, 0);
            m_identity[table] = column;
        }
        PQclear(result);
        return true;
    }

    static bool StartsWithWord(std::string_view text, std::string_view word)
    {
        while (!text.empty()
            && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
            text.remove_prefix(1);
        return AsciiStartsWithText(text, word) && (text.size() == word.size() || text[word.size()] == ' ');
    }

    void Drop()
    {
        if (m_conn != nullptr) PQfinish(m_conn);
        m_conn = nullptr;
        m_identity.clear();
        m_prepared.clear();
        m_preparedMade = 0;
        ++m_generation;
    }

    TSQLConnectionSettings m_settings;
    std::uint64_t m_generation = 0; // counts the connections dropped
    // Statements prepared on this connection: text -> name. Bounded; past the bound a text runs unprepared.
    static constexpr std::size_t kPreparedMax = 32;
    std::map<std::string, std::string> m_prepared;
    // Names given on this connection so far: a name forgotten is never given again.
    std::uint64_t m_preparedMade = 0;
    PGconn* m_conn = nullptr;
    int m_statementTimeout = -1;
    std::map<std::string, std::string> m_identity;
};

TPgRows::TPgRows(TPgConnection& connection, PGresult* first, int timeoutSeconds)
    : m_result(first)
    , m_connection(&connection)
    , m_generation(connection.Generation())
    , m_timeoutSeconds(timeoutSeconds)
{
    SQLNoteRowsRead(static_cast<std::uint64_t>(PQntuples(m_result)));
    // A first batch short of a whole one holds every row: the cursor is done with already.
    if (PQntuples(m_result) < kFetchRows) {
        m_connection->EndCursor(m_timeoutSeconds);
        m_connection = nullptr;
    }
}

TPgRows::~TPgRows()
{
    PQclear(m_result);
    if (m_connection != nullptr && Live()) m_connection->EndCursor(m_timeoutSeconds);
}

bool TPgRows::Live() const { return m_connection == nullptr || m_connection->Generation() == m_generation; }

bool TPgRows::Next(std::string& error)
{
    if (!HasRow()) {
        if (m_row < PQntuples(m_result)) {
            m_row = PQntuples(m_result);
            error = "the connection to the server was lost while its rows were read";
        }
        return false;
    }
    if (++m_row < PQntuples(m_result) || m_connection == nullptr) return HasRow();
    // The batch is read: the next one, until a short one says the cursor is at its end.
    PGresult* batch = nullptr;
    if (!m_connection->Fetch(m_timeoutSeconds, batch, error)) {
        m_connection = nullptr;
        return false;
    }
    PQclear(m_result);
    m_result = batch;
    m_row = 0;
    SQLNoteRowsRead(static_cast<std::uint64_t>(PQntuples(m_result)));
    if (PQntuples(m_result) < kFetchRows) {
        m_connection->EndCursor(m_timeoutSeconds);
        m_connection = nullptr;
    }
    return HasRow();
}

} // namespace

std::unique_ptr<TSQLConnection> NewPostgreSQLConnection(const TSQLConnectionSettings& settings)
{
    return std::make_unique<TPgConnection>(settings);
}
