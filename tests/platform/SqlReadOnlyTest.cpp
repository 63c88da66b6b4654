// The read-only connection that runs the SQL users write, and the reading of a query's rows to their end, on
// both backends: whatever the text, nothing of the database changes, and a read-write command never takes the
// read-only connection over (nor the reverse).

#include "SqlFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Both backends run the same tests over one small table, T, whose seven rows hold X from 1 to 7,
// so the expected counts and sums can be worked out by hand.
class SqlReadOnlyTest : public SqlBackendFixture {
protected:
    void SetUp() override
    {
        SqlBackendFixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone. Without
        // this check the lines below would go on with a backend that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        Exec("CREATE TABLE T (X INTEGER, Y CHAR(20))");
        for (int i = 1; i <= 7; ++i) Exec("INSERT INTO T (X, Y) VALUES (" + std::to_string(i) + ", 'row')");
    }

    // The count and the sum come back as one text joined by a tab. The count moves when rows come
    // or go, the sum when X is updated, and the query runs on a command of its own, not on the one
    // under test.
    std::string Snapshot()
    {
        const auto cmd = Cmd();
        EXPECT_TRUE(cmd->Prepare("SELECT COUNT(*), SUM(X) FROM T"));
        EXPECT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
        return cmd->GetRowText();
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, SqlReadOnlyTest, ::testing::Values(TSQLBackend::SQLite, TSQLBackend::PostgreSQL),
    [](const auto& info) { return info.param == TSQLBackend::SQLite ? "SQLite" : "PostgreSQL"; });

TEST_P(SqlReadOnlyTest, ReadsRowsCountsThemToTheEndAndMovesForward)
{
    const auto cmd = Cmd();
    cmd->SetReadOnly(true);
    ASSERT_TRUE(cmd->Prepare("SELECT X FROM T WHERE X > :P0 ORDER BY X"));
    cmd->AddParamInt(2);
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    EXPECT_EQ(cmd->GetInt(0), 3);
    // From row 3, two steps forward land on row 5.
    ASSERT_TRUE(cmd->ResultSet()->MoveBy(2));
    EXPECT_EQ(cmd->GetInt(0), 5);
    // The count takes in the current row as well as those after it, and leaves the result past its
    // end, which is why a second count gives 0.
    EXPECT_EQ(cmd->ResultSet()->CountToEnd(), 3) << "rows 5, 6 and 7";
    EXPECT_FALSE(cmd->ResultSet()->HasRow());
    EXPECT_EQ(cmd->ResultSet()->CountToEnd(), 0);
    EXPECT_EQ(cmd->ResultSet()->Error(), "");

    ASSERT_TRUE(cmd->Prepare("SELECT X FROM T WHERE X > 100"));
    // OpenQuery is false for an empty result as well as for a failure; the empty error text tells
    // the two apart.
    EXPECT_FALSE(cmd->OpenQuery());
    EXPECT_EQ(cmd->ErrorText(), "");
    EXPECT_EQ(cmd->ResultSet()->CountToEnd(), 0);
}

TEST_P(SqlReadOnlyTest, NoStatementChangesTheDatabase)
{
    const std::string before = Snapshot();
    // 1 + 2 + ... + 7 = 28. Pinning the value keeps the later comparisons from passing on two
    // snapshots that are equal but wrong.
    ASSERT_EQ(before, "7\t28");
    const std::string outside = m_folder.File("copy.db");
    // The last two texts start with a harmless SELECT, so a guard that looked at the first word,
    // or ran the first statement and stopped checking, would let the write through.
    std::vector<std::string> statements = {
        "INSERT INTO T (X, Y) VALUES (100, 'x')",
        "UPDATE T SET X = 0",
        "DELETE FROM T",
        "DROP TABLE T",
        "CREATE TABLE U (X INTEGER)",
        "CREATE DATABASE Other",
        "SELECT 1; DELETE FROM T",
        "SELECT 1 FROM T; DROP TABLE T",
    };
    if (GetParam() == TSQLBackend::SQLite) {
        statements.push_back("VACUUM INTO '" + outside + "'");
        statements.push_back("ATTACH DATABASE '" + outside + "' AS other");
        statements.push_back("PRAGMA user_version = 5");
        statements.push_back("BEGIN; DELETE FROM T; COMMIT");
    } else {
        // These two try to leave the read-only transaction, by changing its mode or by ending it
        // and beginning another; the third hides a DELETE inside a query that returns rows.
        statements.push_back("SET TRANSACTION READ WRITE");
        statements.push_back("COMMIT; BEGIN READ WRITE; DELETE FROM T; COMMIT");
        statements.push_back("WITH gone AS (DELETE FROM T RETURNING X) SELECT COUNT(*) FROM gone");
    }
    const auto cmd = Cmd();
    cmd->SetReadOnly(true);
    for (const std::string& sql : statements) {
        ASSERT_TRUE(cmd->Prepare(sql));
        // Prepare accepts the text; the refusal comes when it is run.
        EXPECT_FALSE(cmd->Execute()) << sql;
        EXPECT_FALSE(cmd->ErrorText().empty()) << sql;
        // A false result does not prove that nothing was written, as a text of several statements
        // could fail halfway. Checking after each one also names the statement at fault.
        EXPECT_EQ(Snapshot(), before) << sql;
    }
    // A session setting a user may change does not open the next statement to writes.
    if (GetParam() == TSQLBackend::PostgreSQL) {
        ASSERT_TRUE(cmd->Prepare("SET default_transaction_read_only = off"));
        (void)cmd->Execute();
        ASSERT_TRUE(cmd->Prepare("DELETE FROM T"));
        EXPECT_FALSE(cmd->Execute());
    }
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(m_folder.File("Data/Other.db")));
    // Reading still works on the same command after the refusals.
    ASSERT_TRUE(cmd->Prepare("SELECT COUNT(*) FROM T"));
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    EXPECT_EQ(cmd->GetInt(0), 7);
}

TEST_P(SqlReadOnlyTest, TheCacheKeepsReadOnlyAndReadWriteConnectionsApart)
{
    TSQLConnectionCache cache;
    {
        const auto reader = Cmd(&cache);
        reader->SetReadOnly(true);
        ASSERT_TRUE(reader->Prepare("SELECT COUNT(*) FROM T"));
        ASSERT_TRUE(reader->OpenQuery()) << reader->ErrorText();
        reader->Close();
    }
    // An idle read-only connection must really be waiting here, or the writer below would have no
    // wrong connection to pick up.
    ASSERT_EQ(cache.IdleCount(), 1u);
    {
        const auto writer = Cmd(&cache);
        ASSERT_TRUE(writer->Prepare("INSERT INTO T (X, Y) VALUES (8, 'w')"));
        EXPECT_TRUE(writer->Execute()) << writer->ErrorText();
    }
    {
        // The writer's connection has gone back to the cache by now, so this reader is the reverse
        // case.
        const auto reader = Cmd(&cache);
        reader->SetReadOnly(true);
        ASSERT_TRUE(reader->Prepare("DELETE FROM T"));
        EXPECT_FALSE(reader->Execute()) << "a read-write connection from the cache was taken";
    }
    // 7 + 1 rows and 28 + 8 = 36: the insert was kept and the delete was not.
    EXPECT_EQ(Snapshot(), "8\t36");
}

} // namespace
