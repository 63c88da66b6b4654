#pragma once

#include "platform/sql/SqlConnectionText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The data-access layer: one SQL statement at a time on a connection of its own, shaped like the command object
// every SQL user of the program goes through (prepare, append text, parameters bound by position, execute or
// query, rows read forward, fields by index or by name, a time-out, an error text).
//
// Two backends: SQLite embedded, the default (the catalog is the file "<name>.db" of the data folder
// ProgramFolder() + "Data/", 0600 in a 0700 folder, made by "CREATE DATABASE <name>" on the catalog "master"),
// and PostgreSQL through libpq for client/server sites. The provider of the connection text chooses
// (SqlConnectionText.h). Statements keep the program's dialect; SqlDialect.h turns them into the backend's at
// execution.
//
// Values reach a statement only as bound parameters, never pasted into its text. Texts are Windows-1252 on this
// side and UTF-8 in the database, so that other programs read the file or the server's tables right.
//
// Failures never escape: every operation answers false (or 0, or an empty text) and keeps the message in
// ErrorText(), in the program's error-text form and never holding the password. Every wait is bounded by the
// time-out: SQLite's busy time-out and a limit on how long a statement runs; PostgreSQL's statement_timeout, the
// connect time-out, and a limit on how long the client waits for an answer at all (a server that stopped
// answering).
//
// The connection opens at the first statement and stays open for the command's life, so that the statements of
// one command may share a transaction (BEGIN ... COMMIT); a cache (TSQLConnectionCache) lets the next command
// take an idle connection over instead of connecting again.

class TSQLConnection;
class TSQLRows;
class TSQLConnectionCache;

// The rows the backends have handed this process since it started (SQLite's rows stepped, PostgreSQL's rows
// received, a cursor's whole batches included): what the readers of a page cost the database, for the tests and
// benchmarks that count it at two sizes of a table.
std::uint64_t SQLRowsRead();

// Default time-out of a statement, in seconds. Every statement blocks the scheduler while it runs, so it is short.
inline constexpr int kSQLDefaultTimeoutSeconds = 10;
// Longest text a string parameter carries; longer ones are cut.
inline constexpr std::size_t kSQLParamStringMax = 255;

// One value bound to a parameter marker (Windows-1252 text).
struct TSQLValue {
    enum class TKind : std::uint8_t {
        Bool,
        Int,
        Text
    };
    TKind kind = TKind::Text;
    std::int64_t number = 0;
    std::string text;
};

enum class TSQLFieldKind : std::uint8_t {
    Null,
    Boolean,
    Integer,
    Float,
    Text
};

// The rows of the last query of a command, read forward from the first. Fields are numbered from 0; by name they
// match without regard to case (PostgreSQL folds the names of a table's columns to lower case). On no row every
// reader answers false, 0 or "".
class TSQLResultSet {
public:
    TSQLResultSet();
    ~TSQLResultSet();
    TSQLResultSet(const TSQLResultSet&) = delete;
    TSQLResultSet& operator=(const TSQLResultSet&) = delete;

    // True while a row is current.
    [[nodiscard]] bool HasRow() const;
    // Moves to the next row; true while a row is current. A failure ends the rows and is kept in Error().
    [[nodiscard]] bool Next();
    // Moves forward by count rows (forward only: a count below 0 answers false); true while a row is current.
    [[nodiscard]] bool MoveBy(int count);
    // Reads the rows to their end and answers how many there were from the current one (0 without a current
    // row); a failure ends the count (kept in Error()).
    std::int64_t CountToEnd();
    int FieldCount() const;
    std::string FieldName(int field) const;
    // The index of the field of that name (case ignored); -1 when there is none.
    int FieldIndex(std::string_view name) const;
    TSQLFieldKind FieldKind(int field) const;
    [[nodiscard]] bool IsNull(int field) const;
    // A Boolean, a number (not 0), or a text "1", "t", "true", "y", "yes", "on" (case ignored) reads true.
    [[nodiscard]] bool AsBoolean(int field) const;
    std::int64_t AsInteger(int field) const;
    double AsFloat(int field) const;
    // The field as text: a Boolean as "True" or "False", NULL as "".
    std::string AsText(int field) const;
    // AsText into out, whose room is used again.
    void AsTextInto(int field, std::string& out) const;
    // AsText read where the backend holds it (scratch only when the text had to be converted); valid until the
    // next call on these rows or on scratch.
    std::string_view AsTextView(int field, std::string& scratch) const;
    // AsText as the database holds it, UTF-8, before the conversion to Windows-1252 (the same for ASCII).
    std::string_view AsUtf8View(int field) const;
    const std::string& Error() const { return m_error; }

private:
    friend class TSQLCmd;
    // Takes the rows of a new query (nullptr: none); the previous rows and their error go.
    void Reset(std::unique_ptr<TSQLRows> rows);
    [[nodiscard]] bool Holds(int field) const;

    std::unique_ptr<TSQLRows> m_rows;
    int m_fieldCount = 0; // the statement's, the same for every row
    std::string m_error;
};

class TSQLCmd {
public:
    // The command on the program's settings (the provider text, as "Provider=SQLOLEDB.1;", then the settings in the
    // order the program has always passed them). Connects nothing yet.
    TSQLCmd(std::string_view provider, std::string_view password, std::string_view user, std::string_view host,
        std::string_view catalog, TSQLConnectionCache* cache = nullptr);
    // The command on a connection text (SqlConnectionText.h). Connects nothing yet.
    explicit TSQLCmd(std::string_view connectionText, TSQLConnectionCache* cache = nullptr);
    // Frees the rows and the statement; hands an idle connection to the cache, or closes it.
    ~TSQLCmd();
    TSQLCmd(const TSQLCmd&) = delete;
    TSQLCmd& operator=(const TSQLCmd&) = delete;

    // False when the connection text could not be read (ErrorText() says why): nothing can run.
    [[nodiscard]] bool HasConnection() const { return m_settingsOk; }
    TSQLBackend Backend() const { return m_settings.backend; }
    const std::string& Catalog() const { return m_settings.catalog; }

    // Makes the command's connection read-only, before its first statement (a connection already taken is given
    // up): for SQL that users write. SQLite opens the file read-only and runs only statements that write nothing;
    // PostgreSQL runs each statement alone (one statement, no list) inside a read-only transaction that is rolled
    // back after it. Statements that would write answer false with their error.
    void SetReadOnly(bool readOnly);
    [[nodiscard]] bool ReadOnly() const { return m_settings.readOnly; }

    // Connects now (the connection test); false with the reason in ErrorText().
    [[nodiscard]] bool Open();

    // Closes the previous statement and rows, then starts a new statement with that text and no parameter; false
    // without a connection.
    [[nodiscard]] bool Prepare(std::string_view text);
    // Appends to the current statement; false without one. The second form also empties the parameter list.
    [[nodiscard]] bool AppendText(std::string_view text);
    [[nodiscard]] bool AppendTextClearParams(std::string_view text);
    // The statement as the caller wrote it (the dialect adapter rewrites it only when it runs).
    const std::string& Text() const { return m_text; }

    // One value per parameter marker, in the order of the markers: the n-th value added fills the n-th marker,
    // whatever its name (":P0", ":P1", ":P2", ":P4" take the four values in order).
    void AddParamBool(bool value);
    // A 16-bit value taken as unsigned (0..65535), passed as an integer.
    void AddParamShort(std::uint16_t value);
    void AddParamInt(std::int32_t value);
    // A text, cut to kSQLParamStringMax characters.
    void AddParamString(std::string_view text);
    std::size_t ParamCount() const { return m_values.size(); }

    // The queries of this command answer a few rows (a row by its key): PostgreSQL then reads their answer whole
    // in one round trip instead of through a cursor (BEGIN, DECLARE, FETCH, COMMIT). Off by default.
    void SetFewRows(bool few) { m_fewRows = few; }

    // Time-out of the statements from now on, in seconds; 0 or less gives the default (a statement never waits
    // without limit: it would hold the scheduler).
    void SetTimeout(int seconds);
    int Timeout() const { return m_timeoutSeconds; }

    // Runs the statement as a query: true when it answers at least one row, which is then current. A failure keeps
    // its message; no row is no failure (ErrorText() stays empty).
    [[nodiscard]] bool OpenQuery();
    // Runs the statement (any rows it answers are dropped); true when it ran.
    [[nodiscard]] bool Execute();
    // The id of the row the last INSERT of this command made (SQLite's rowid, PostgreSQL's identity column
    // through RETURNING): the caller never needs to read MAX(ID), which another writer may have moved. 0 when the
    // last statement was no INSERT, or its table has no identity column.
    std::int64_t LastInsertId() const { return m_lastInsertId; }

    // Moves to the next row; true while a row is current; false without rows.
    [[nodiscard]] bool Next();
    // Fields of the current row by 0-based index; false, 0 or "" without a current row.
    [[nodiscard]] bool GetBool(int field) const;
    std::int32_t GetInt(int field) const;
    // The integer clamped to 0..65535.
    std::uint16_t GetWord(int field) const;
    // The field as text, cut to 255, control characters removed, trailing blanks removed.
    std::string GetString(int field) const;
    // GetString cut to its first n characters.
    std::string GetStringN(int field, std::size_t n) const;
    // GetStringN into out, whose room is used again: a reader of many rows makes no text per field.
    void GetStringInto(int field, std::size_t n, std::string& out) const;
    // GetStringN read where the backend holds it, copied nowhere: valid until the next field read of this command
    // (or its next row, statement or end).
    std::string_view GetStringView(int field, std::size_t n) const;
    // Every field of the current row as text (GetString) joined by TAB, cut to 255; fields after the text
    // reached 255 characters are not read. Empty without a current row.
    std::string GetRowText() const;

    // Frees the rows and the statement (the connection stays open for the next statement).
    void Close();
    // Keeps a message as the error text, in the error-text form (callers that read the rows themselves report
    // their own failures so).
    void SetError(std::string_view message);
    const std::string& ErrorText() const { return m_error; }
    // The rows of the last successful OpenQuery, or nullptr. The object lives as long as the command: after Close or
    // the next statement it holds no row, so that a pointer kept that long reads nothing rather than freed memory.
    TSQLResultSet* ResultSet() { return m_hasRows ? &m_resultSet : nullptr; }
    const TSQLResultSet* ResultSet() const { return m_hasRows ? &m_resultSet : nullptr; }

private:
    [[nodiscard]] bool Connect();
    [[nodiscard]] bool Run(bool query);
    void ClearError() { m_error.clear(); }

    TSQLConnectionCache* m_cache = nullptr;
    TSQLConnectionSettings m_settings;
    bool m_settingsOk = false;
    std::string m_settingsError; // why the connection text could not be read
    std::string m_cacheKey;
    std::unique_ptr<TSQLConnection> m_connection;
    bool m_prepared = false;
    std::string m_text;
    std::vector<TSQLValue> m_values;
    int m_timeoutSeconds = kSQLDefaultTimeoutSeconds;
    TSQLResultSet m_resultSet;
    bool m_hasRows = false; // m_resultSet holds the rows of a query
    bool m_fewRows = false;
    std::int64_t m_lastInsertId = 0;
    std::string m_error;
    mutable std::string m_scratch; // a field's text converted or cleaned for GetStringView
};

// Idle connections that commands hand back when they end, for the next command on the same settings: connecting
// costs a PostgreSQL server a new process, and closing the last connection to a SQLite file writes its journal
// back. Holds at most maxIdle connections (the oldest goes first); a connection with a transaction still open or
// rows still read is never kept. Owned by whoever makes the commands (the SQL database node), never global.
class TSQLConnectionCache {
public:
    explicit TSQLConnectionCache(std::size_t maxIdle = 4);
    ~TSQLConnectionCache();
    TSQLConnectionCache(const TSQLConnectionCache&) = delete;
    TSQLConnectionCache& operator=(const TSQLConnectionCache&) = delete;

    std::size_t IdleCount() const { return m_idle.size(); }
    // Closes every idle connection (settings changed, the database was switched off).
    void Clear();

private:
    friend class TSQLCmd;
    std::unique_ptr<TSQLConnection> Take(const std::string& key);
    void Give(const std::string& key, std::unique_ptr<TSQLConnection> connection);

    std::size_t m_maxIdle;
    std::vector<std::pair<std::string, std::unique_ptr<TSQLConnection>>> m_idle;
};
