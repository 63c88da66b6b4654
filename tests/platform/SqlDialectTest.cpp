/*
 * Checks how statements in the program's own SQL dialect are rewritten for SQLite and PostgreSQL.
 * The parameterised part runs one program text through both backends and compares the whole output
 * and the number of parameter markers. The plain tests look at what else the rewrite reports, the
 * statement's kind and the name it concerns, and at the statements it refuses. Nothing here opens
 * a database, so the expected values are the only judge of the result.
 */
#include "platform/sql/SqlDialect.h"

#include "SqlFixture.h"

#include <gtest/gtest.h>

namespace {

// The % stands where the identity column's definition goes, the one part of this table that
// differs between the backends.
constexpr std::string_view kJrnlColumns
    = " (Id %,DateRec CHAR(15) NOT NULL,DateOrg CHAR(15) NOT NULL,URL CHAR(255) NOT NULL,Site CHAR(255),Caption "
      "CHAR(255),State CHAR(255),Kind CHAR(1) NOT NULL,GroupSet CHAR(255),Family INTEGER,Zones CHAR(255),Class "
      "INTEGER,Diff BIT,ToDo CHAR(255),AckGroup CHAR(255),AckInfo CHAR(255),Action CHAR(255))";
std::string Columns(std::string_view identity)
{
    std::string text(kJrnlColumns);
    // Only the first % is replaced, and one must exist: a failed find gives npos, for which
    // replace throws std::out_of_range.
    text.replace(text.find('%'), 1, identity);
    return text;
}

// One program text with its expected form on each backend. The expected texts own their characters
// because some are joined at run time with Columns, while program can stay a view of a constant.
// markers counts the placeholders of the rewritten text, which can differ from the program's.
struct TRewrite {
    std::string_view program; // as the program writes it
    std::string sqlite;
    std::string postgres;
    std::size_t markers;
};

class SqlDialect : public ::testing::TestWithParam<TRewrite> { };

TEST_P(SqlDialect, TheProgramsStatementsAreRewrittenByteForByte)
{
    const TRewrite& r = GetParam();
    TSQLAdapted adapted;
    std::string error;
    // ASSERT ends the case when a rewrite is refused, as there is then no result to compare. The
    // same object takes both results, so the second call must replace the first one's text and
    // count, not add to them.
    ASSERT_TRUE(SQLAdaptStatement(r.program, TSQLBackend::SQLite, adapted, error)) << error;
    EXPECT_EQ(adapted.text, r.sqlite);
    EXPECT_EQ(adapted.markers, r.markers);
    ASSERT_TRUE(SQLAdaptStatement(r.program, TSQLBackend::PostgreSQL, adapted, error)) << error;
    EXPECT_EQ(adapted.text, r.postgres);
    EXPECT_EQ(adapted.markers, r.markers);
}

// TOP n moves to the end as LIMIT n, and the system-table probe becomes a catalogue query with one
// marker though the program's text has none. Markers are numbered by position, so :P4 in fourth
// place becomes $4. Quoted names are lowered for PostgreSQL, which folds unquoted ones such as the
// JRNL in CREATE TABLE to lower case; otherwise the two would name different tables.
INSTANTIATE_TEST_SUITE_P(Journal, SqlDialect,
    ::testing::Values(TRewrite { kCreateJrnl, "CREATE TABLE JRNL" + Columns("INTEGER PRIMARY KEY AUTOINCREMENT"),
                          "CREATE TABLE JRNL" + Columns("INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY"), 0 },
        TRewrite { "SELECT TOP 10000 * FROM JRNL ORDER BY Id DESC", "SELECT * FROM JRNL ORDER BY Id DESC LIMIT 10000",
            "SELECT * FROM JRNL ORDER BY Id DESC LIMIT 10000", 0 },
        TRewrite { "SELECT * FROM dbo.sysobjects WHERE id = object_id(N'[dbo].[JRNL]') and OBJECTPROPERTY(id, "
                   "N'IsUserTable') = 1",
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
            "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = "
            "lower($1)",
            1 },
        TRewrite { kInsertJrnl,
            "INSERT INTO \"JRNL\" (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
            "INSERT INTO \"jrnl\" (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) "
            "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13)",
            13 },
        // The acknowledgement's fourth marker is named :P4: it takes the fourth value all the same.
        TRewrite { "UPDATE \"JRNL\" SET   AckGroup = :P0, AckInfo = :P1, Action = :P2 WHERE Id = :P4",
            "UPDATE \"JRNL\" SET   AckGroup = ?, AckInfo = ?, Action = ? WHERE Id = ?",
            "UPDATE \"jrnl\" SET   AckGroup = $1, AckInfo = $2, Action = $3 WHERE Id = $4", 4 },
        TRewrite { "DELETE FROM \"JRNL\" WHERE ((URL = :P0) or (URL LIKE :P1))",
            "DELETE FROM \"JRNL\" WHERE ((URL = ?) or (URL LIKE ?))",
            "DELETE FROM \"jrnl\" WHERE ((URL = $1) or (URL LIKE $2))", 2 },
        TRewrite { "SELECT MAX(ID) FROM \"JRNL\"", "SELECT MAX(ID) FROM \"JRNL\"", "SELECT MAX(ID) FROM \"jrnl\"", 0 },
        TRewrite { "DROP TABLE JRNL", "DROP TABLE JRNL", "DROP TABLE JRNL", 0 }));

// LIMIT goes before a closing semicolon, so "from t;" ends as "from t LIMIT 5;". TOPx shows that
// TOP counts only as a whole word, and x::text that a cast is not a marker. PostgreSQL has no
// TINYINT, hence SMALLINT there, while SQLite keeps the type as written.
INSTANTIATE_TEST_SUITE_P(Tables, SqlDialect,
    ::testing::Values(
        TRewrite { "CREATE TABLE Line (ID INTEGER PRIMARY KEY,LineKind TINYINT,LineQOSAdd CHAR(127),LineTitle "
                   "CHAR(63))",
            "CREATE TABLE Line (ID INTEGER PRIMARY KEY,LineKind TINYINT,LineQOSAdd CHAR(127),LineTitle CHAR(63))",
            "CREATE TABLE Line (ID INTEGER PRIMARY KEY,LineKind SMALLINT,LineQOSAdd CHAR(127),LineTitle CHAR(63))", 0 },
        TRewrite { "UPDATE \"Line\" SET   LineKind=:P0, LineQOSAdd=:P1, LineTitle=:P2 WHERE ID = 12",
            "UPDATE \"Line\" SET   LineKind=?, LineQOSAdd=?, LineTitle=? WHERE ID = 12",
            "UPDATE \"line\" SET   LineKind=$1, LineQOSAdd=$2, LineTitle=$3 WHERE ID = 12", 3 },
        // Nothing inside a literal, a quoted name or a comment is touched; N'...' loses its N.
        TRewrite { "SELECT N'it''s :P0 ? TOP 1', x::text, \"A:B\" FROM t -- :P1 ?\nWHERE a = :P2 /* :P3 */",
            "SELECT 'it''s :P0 ? TOP 1', x::text, \"A:B\" FROM t -- :P1 ?\nWHERE a = ? /* :P3 */",
            "SELECT 'it''s :P0 ? TOP 1', x::text, \"a:b\" FROM t -- :P1 ?\nWHERE a = $1 /* :P3 */", 1 },
        TRewrite { "select top 5 a from t;", "select a from t LIMIT 5;", "select a from t LIMIT 5;", 0 },
        TRewrite { "SELECT TOPx FROM t WHERE IN(N'a')", "SELECT TOPx FROM t WHERE IN('a')",
            "SELECT TOPx FROM t WHERE IN('a')", 0 }));

TEST(SqlDialectStatements, CreateDatabaseTakesOnlyACheckedName)
{
    TSQLAdapted adapted;
    std::string error;
    ASSERT_TRUE(SQLAdaptStatement("CREATE DATABASE DBVexo", TSQLBackend::PostgreSQL, adapted, error));
    EXPECT_EQ(adapted.kind, TSQLStatementKind::CreateDatabase);
    EXPECT_EQ(adapted.name, "DBVexo");
    EXPECT_EQ(adapted.text, "CREATE DATABASE \"DBVexo\"") << "quoted: the connection names it with its case";
    // Lower-case keywords, extra blanks and a closing semicolon are accepted, and none of them
    // ends up in the name.
    ASSERT_TRUE(SQLAdaptStatement("  create  database Site_2 ;", TSQLBackend::SQLite, adapted, error));
    EXPECT_EQ(adapted.name, "Site_2");
    for (const std::string_view bad : { "CREATE DATABASE ../../etc/x", "CREATE DATABASE x; DROP TABLE JRNL",
             "CREATE DATABASE \"x\"", "CREATE DATABASE a b", "CREATE DATABASE " }) {
        // Without the clear, the message of an earlier case could satisfy the check below.
        error.clear();
        EXPECT_FALSE(SQLAdaptStatement(bad, TSQLBackend::SQLite, adapted, error)) << bad;
        EXPECT_NE(error.find("database name"), std::string::npos) << bad << ": " << error;
    }
}

TEST(SqlDialectStatements, AnInsertNamesItsTableForTheNewRowsId)
{
    TSQLAdapted adapted;
    std::string error;
    ASSERT_TRUE(SQLAdaptStatement(kInsertJrnl, TSQLBackend::PostgreSQL, adapted, error));
    EXPECT_EQ(adapted.kind, TSQLStatementKind::Insert);
    // The name comes in its rewritten form, quotes and lower case included; a schema prefix stays
    // with it, as in dorvan.Line below.
    EXPECT_EQ(adapted.name, "\"jrnl\"");
    ASSERT_TRUE(SQLAdaptStatement("insert into dorvan.Line (ID) VALUES (1)", TSQLBackend::SQLite, adapted, error));
    EXPECT_EQ(adapted.name, "dorvan.Line");
}

TEST(SqlDialectStatements, OnlyOneSelectAloneIsReadThroughACursor)
{
    struct TCase {
        std::string_view text;
        TSQLStatementKind kind;
    };
    // A semicolon matters only when another statement follows: at the end, in a literal, in a
    // quoted name or in a comment it leaves the kind at Select. A query opening with WITH is Plain
    // even though it returns rows.
    const TCase cases[] = {
        { "SELECT 1", TSQLStatementKind::Select },
        { "  select TOP 5 * FROM JRNL ORDER BY Id DESC ; ", TSQLStatementKind::Select },
        { "SELECT ';' AS a, \"x;y\" FROM T -- ; DROP TABLE T", TSQLStatementKind::Select },
        { "SELECT 1; SELECT 2", TSQLStatementKind::Plain },
        { "SELECT 1; DELETE FROM T", TSQLStatementKind::Plain },
        { "UPDATE T SET A = 1", TSQLStatementKind::Plain },
        { "WITH x AS (SELECT 1) SELECT * FROM x", TSQLStatementKind::Plain },
    };
    for (const TCase& c : cases) {
        TSQLAdapted adapted;
        std::string error;
        ASSERT_TRUE(SQLAdaptStatement(c.text, TSQLBackend::PostgreSQL, adapted, error)) << c.text << ": " << error;
        EXPECT_EQ(adapted.kind, c.kind) << c.text << " -> " << adapted.text;
    }
}

TEST(SqlDialectStatements, AnOpenLiteralOrCommentIsRefused)
{
    TSQLAdapted adapted;
    std::string error;
    // Each text ends while its literal, quoted name or comment is still open.
    for (const std::string_view bad : { "SELECT 'abc", "SELECT \"abc", "SELECT 1 /* x" }) {
        error.clear();
        EXPECT_FALSE(SQLAdaptStatement(bad, TSQLBackend::PostgreSQL, adapted, error)) << bad;
        EXPECT_NE(error.find("not closed"), std::string::npos) << error;
    }
}

} // namespace
