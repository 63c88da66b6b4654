#pragma once
// Internal to the data-access layer: the two backends behind TSQLCmd.

#include "platform/os/AsciiText.h"
#include "platform/os/Codepage.h"
#include "platform/sql/SqlCmd.h"
#include "platform/sql/SqlConnectionText.h"
#include "platform/sql/SqlDialect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The rows of a query, read forward, one at a time from the backend's statement (no copy of the whole result).
// Texts come back as Windows-1252. Rows whose statement the connection had to close (the connection dropped) end
// with an error: no reader ever reaches a freed statement.
class TSQLRows {
public:
    virtual ~TSQLRows() = default;
    // True while a row is current (after the first Next of a query, the first row).
    [[nodiscard]] virtual bool HasRow() const = 0;
    // Moves to the next row; false at the end or on a failure (error set).
    [[nodiscard]] virtual bool Next(std::string& error) = 0;
    virtual int FieldCount() const = 0;
    virtual std::string FieldName(int field) const = 0;
    virtual TSQLFieldKind FieldKind(int field) const = 0;
    virtual std::int64_t Integer(int field) const = 0;
    // The field's kind (Null without a row or for a field out of range) and, for a Boolean or an Integer, its
    // value: one look for a reader of many rows.
    virtual TSQLFieldKind KindAndInteger(int field, std::int64_t& value) const
    {
        const TSQLFieldKind kind = FieldKind(field);
        value = kind == TSQLFieldKind::Boolean || kind == TSQLFieldKind::Integer ? Integer(field) : 0;
        return kind;
    }
    virtual double Float(int field) const = 0;
    // The field as the backend writes it (a Boolean as "1" or "0"); empty for NULL. Read in place: the view is the
    // backend's own buffer when the text needs no conversion, else scratch; it lasts until the next call on these
    // rows or on scratch.
    virtual std::string_view Text(int field, std::string& scratch) const = 0;
    // The field as TSQLResultSet::AsText gives it (a Boolean as "True" or "False", NULL, no row and a field out of
    // range as ""), but still in the database's UTF-8, read in place: one call per field for a reader of many
    // rows, no text made. Valid as the view of Text is.
    virtual std::string_view ShownUtf8(int field) const = 0;
    // ShownUtf8 as Windows-1252 (scratch only when it had to be converted).
    std::string_view ShownText(int field, std::string& scratch) const
    {
        return Utf8ToWindows1252View(ShownUtf8(field), scratch);
    }
};

// One connection to a catalog: opened on first use, kept until it is freed.
class TSQLConnection {
public:
    virtual ~TSQLConnection() = default;
    [[nodiscard]] virtual bool IsOpen() const = 0;
    [[nodiscard]] virtual bool Open(int timeoutSeconds, std::string& error) = 0;
    // Runs the statement with its values (the adapter's first, then the caller's). When rows is given, the last
    // statement's rows go there, positioned on the first row; lastId gets the id of the row an INSERT made (0 when
    // the table has no identity column). False with a message on any failure; a connection found broken is closed,
    // so that the next statement connects again.
    [[nodiscard]] virtual bool Run(const TSQLAdapted& statement, const std::vector<TSQLValue>& values,
        int timeoutSeconds, std::unique_ptr<TSQLRows>* rows, std::int64_t& lastId, std::string& error)
        = 0;
    // Whether another command may take the connection over: open, no transaction left open, no rows read.
    [[nodiscard]] virtual bool Reusable() const = 0;

    // The statement as this backend runs it (SQLAdaptStatement), a query of few rows read whole (no cursor). The
    // statements a connection runs again and again (a table's row read, updated, a sample stored) are adapted
    // once: the last kAdaptedMax are kept. The answer lasts until the next call; nullptr with the error when the
    // statement cannot run.
    const TSQLAdapted* Adapted(std::string_view text, TSQLBackend backend, bool fewRows, std::string& error);

private:
    static constexpr std::size_t kAdaptedMax = 32;
    struct TAdaptedEntry {
        std::string text;
        bool fewRows = false;
        TSQLAdapted adapted;
    };
    std::vector<TAdaptedEntry> m_adapted;
    std::size_t m_nextAdapted = 0; // the entry the next new statement replaces when all are taken
};

// Counts rows a backend handed over (SQLRowsRead).
void SQLNoteRowsRead(std::uint64_t count);

// The error of a statement that a read-only connection does not run.
inline constexpr const char* kReadOnlyRefused = "the connection is read-only: the statement would write";

// The catalog the program sends CREATE DATABASE to (case ignored, as the server it was written for does).
[[nodiscard]] inline bool SQLIsMasterCatalog(std::string_view catalog) { return AsciiSameText(catalog, "master"); }

std::unique_ptr<TSQLConnection> NewSQLiteConnection(const TSQLConnectionSettings& settings, std::string dataFolder);
std::unique_ptr<TSQLConnection> NewPostgreSQLConnection(const TSQLConnectionSettings& settings);
