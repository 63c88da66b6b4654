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

class TPgRows : public TSQLRows {
public:
    explicit TPgRows(PGresult* result)
        : m_result(result)
    { }
    ~TPgRows() override { PQclear(m_result); }

    bool HasRow() const override { return m_row < PQntuples(m_result); }
    bool Next(std::string&) override
    {
        if (!HasRow()) return false;
        ++m_row;
        return HasRow();
    }
    int FieldCount() const override { return PQnfields(m_result); }
    std::string FieldName(int field) const override { return TrimMessage(PQfname(m_result, field)); }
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
    std::string Text(int field) const override
    {
        const char* value = Raw(field);
        if (PQftype(m_result, field) == kBoolOid) return *value == 't' ? "1" : *value == 'f' ? "0" : "";
        return Utf8ToWindows1252(value);
    }

private:
    const char* Raw(int field) const
    {
        if (!HasRow() || field < 0 || field >= PQnfields(m_result)) return "";
        return PQgetvalue(m_result, m_row, field);
    }

    PGresult* m_result;
    int m_row = 0;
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
        if (!Send(text, params, timeoutSeconds, result, error)) return false;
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

private:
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
        std::string& error)
    {
        last = nullptr;
        int sent = 0;
        if (params.empty()) {
            sent = PQsendQuery(m_conn, text.c_str());
        } else {
            std::vector<const char*> values;
            for (const std::string& param : params) values.push_back(param.c_str());
            sent = PQsendQueryParams(
                m_conn, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        }
        if (sent == 0) return Broken(error);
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

    void Drop()
    {
        if (m_conn != nullptr) PQfinish(m_conn);
        m_conn = nullptr;
        m_identity.clear();
    }

    TSQLConnectionSettings m_settings;
    PGconn* m_conn = nullptr;
    int m_statementTimeout = -1;
    std::map<std::string, std::string> m_identity;
};

} // namespace

std::unique_ptr<TSQLConnection> NewPostgreSQLConnection(const TSQLConnectionSettings& settings)
{
    return std::make_unique<TPgConnection>(settings);
}
