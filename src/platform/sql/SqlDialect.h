#pragma once

#include "platform/sql/SqlConnectionText.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The dialect adapter: the program writes its statements in the dialect of the server it was first built for
// (TOP n, IDENTITY columns, the dbo.sysobjects existence test, N'...' texts, ":P0" parameter markers). The
// builders keep those texts as they are; this turns one, at execution, into what the backend runs:
//
//   - "SELECT TOP n ..." (at the start)           -> "SELECT ... LIMIT n"
//   - "INTEGER IDENTITY (1,1) PRIMARY KEY"        -> SQLite: "INTEGER PRIMARY KEY AUTOINCREMENT" (SQLite takes
//                                                    IDENTITY as a type name and would leave the column NULL);
//                                                    PostgreSQL: "INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY"
//   - the dbo.sysobjects test of a table          -> the backend's own catalogue, the table's name bound as a
//                                                    parameter
//   - N'...'                                       -> '...'
//   - TINYINT (PostgreSQL has none)                -> SMALLINT on PostgreSQL
//   - parameter markers (":name", "?")             -> "?" on SQLite, "$1", "$2", ... on PostgreSQL, numbered by
//                                                    position: the n-th marker takes the n-th value, whatever
//                                                    its name
//   - "quoted" identifiers                         -> lower case on PostgreSQL, which folds the bare names of the
//                                                    same statements ("CREATE TABLE JRNL" makes jrnl, which
//                                                    "JRNL" must then find)
//   - "CREATE DATABASE name"                       -> a checked name; SQLite makes the file, PostgreSQL gets
//                                                    CREATE DATABASE "name"
//
// Literals, quoted names and comments are never rewritten inside; nothing else of a statement is touched. A
// statement never receives a value as text: values go as parameters only.

enum class TSQLStatementKind : std::uint8_t {
    Plain,
    Insert, // "INSERT INTO table ...": the backend reports the new row's id
    Select, // one "SELECT ..." and nothing after it: its rows may be read through a cursor
    CreateDatabase, // "CREATE DATABASE name": the name is in `name`
};

struct TSQLAdapted {
    std::string text; // what the backend runs
    std::size_t markers = 0; // parameter markers in text
    std::vector<std::string> ownValues; // values the adapter binds before the caller's (a table's name)
    TSQLStatementKind kind = TSQLStatementKind::Plain;
    std::string name; // Insert: the table as written (quoted or bare); CreateDatabase: the checked name
};

// The statement as the backend runs it; false with a message when it cannot run (an unchecked database name,
// a quote or comment left open).
[[nodiscard]] bool SQLAdaptStatement(
    std::string_view text, TSQLBackend backend, TSQLAdapted& adapted, std::string& error);
