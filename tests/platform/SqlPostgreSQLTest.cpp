// What only the client/server backend does, against the test's own server: a server that goes away and comes
// back, the statement time-out, the low-privilege role that owns only its own tables, CREATE DATABASE on the
// server, and a password that never shows in an error text.

#include "SqlFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class SqlPostgreSQL : public ::testing::Test {
protected:
    void SetUp() override { UsePostgresServer(m_server); }

    void Exec(TSQLCmd& cmd, std::string_view sql)
    {
        ASSERT_TRUE(cmd.Prepare(sql));
        ASSERT_TRUE(cmd.Execute()) << sql << ": " << cmd.ErrorText();
    }

    TPostgresServer* m_server = nullptr;
};

TEST_F(SqlPostgreSQL, AServerThatWentAwayIsAnErrorTextAndTheNextStatementConnectsAgain)
{
    TSQLConnectionCache cache;
    {
        TSQLCmd cmd(m_server->ConnectionText(), &cache);
        Exec(cmd, "CREATE TABLE T (X INTEGER)");
    }
    ASSERT_EQ(cache.IdleCount(), 1u);
    TSQLCmd held(m_server->ConnectionText());
    ASSERT_TRUE(held.Open()) << held.ErrorText();

    ASSERT_TRUE(m_server->Stop()) << m_server->Log();
    {
        TSQLCmd cmd(m_server->ConnectionText(), &cache);
        ASSERT_TRUE(cmd.Prepare("INSERT INTO T (X) VALUES (1)"));
        EXPECT_FALSE(cmd.Execute());
        EXPECT_FALSE(cmd.ErrorText().empty());
        EXPECT_FALSE(cmd.Open()) << "the server is down";
    }
    ASSERT_TRUE(m_server->Resume()) << m_server->Log();

    // The connection held across the restart was ended by the server: it is found dead before it is used.
    ASSERT_TRUE(held.Prepare("INSERT INTO T (X) VALUES (2)"));
    EXPECT_TRUE(held.Execute()) << held.ErrorText();
    TSQLCmd cmd(m_server->ConnectionText(), &cache);
    ASSERT_TRUE(cmd.Prepare("SELECT COUNT(*) FROM T"));
    ASSERT_TRUE(cmd.OpenQuery()) << cmd.ErrorText();
    EXPECT_EQ(cmd.GetInt(0), 1);
}

// The server going away while a cursor's rows are read: the batch already here reads on, the next one is an
// error text, and the same command runs again once the server is back.
TEST_F(SqlPostgreSQL, AServerThatGoesAwayWhileRowsAreReadEndsThemWithAnErrorText)
{
    TSQLCmd cmd(m_server->ConnectionText());
    Exec(cmd, "CREATE TABLE T (X INTEGER)");
    Exec(cmd, "INSERT INTO T (X) SELECT generate_series(1, 2500)");
    ASSERT_TRUE(cmd.Prepare("SELECT X FROM T ORDER BY X"));
    ASSERT_TRUE(cmd.OpenQuery()) << cmd.ErrorText();
    ASSERT_TRUE(m_server->Stop()) << m_server->Log();
    int rows = 1;
    while (cmd.Next()) ++rows;
    EXPECT_EQ(rows, 1000) << "the first batch, and no row past it";
    EXPECT_FALSE(cmd.ErrorText().empty());
    EXPECT_EQ(cmd.GetInt(0), 0);
    EXPECT_FALSE(cmd.Next());
    ASSERT_TRUE(m_server->Resume()) << m_server->Log();
    ASSERT_TRUE(cmd.Prepare("SELECT COUNT(*) FROM T"));
    ASSERT_TRUE(cmd.OpenQuery()) << cmd.ErrorText();
    EXPECT_EQ(cmd.GetInt(0), 2500);
}

TEST_F(SqlPostgreSQL, TheTimeOutStopsALongStatementAndTheCommandRunsOn)
{
    TSQLCmd cmd(m_server->ConnectionText());
    cmd.SetTimeout(1);
    ASSERT_TRUE(cmd.Prepare("SELECT pg_sleep(20)"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cmd.OpenQuery());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_NE(cmd.ErrorText().find("statement timeout"), std::string::npos) << cmd.ErrorText();
    cmd.SetTimeout(5);
    ASSERT_TRUE(cmd.Prepare("SELECT 42"));
    ASSERT_TRUE(cmd.OpenQuery()) << cmd.ErrorText();
    EXPECT_EQ(cmd.GetInt(0), 42);
}

TEST_F(SqlPostgreSQL, TheProgramsRoleOwnsOnlyItsOwnTables)
{
    ASSERT_TRUE(m_server->AdminSql("CREATE TABLE public.secret (x INTEGER)")) << m_server->Log();
    TSQLCmd cmd(m_server->ConnectionText());
    Exec(cmd, "CREATE TABLE JRNL (Id INTEGER IDENTITY (1,1) PRIMARY KEY, URL CHAR(255))");
    ASSERT_TRUE(cmd.Prepare("SELECT tableowner, schemaname FROM pg_tables WHERE tablename = 'jrnl'"));
    ASSERT_TRUE(cmd.OpenQuery()) << cmd.ErrorText();
    EXPECT_EQ(cmd.GetRowText(), "dorvan\tdorvan");

    for (const std::string_view refused :
        { "SELECT * FROM public.secret", "CREATE TABLE public.mine (x INTEGER)", "SELECT * FROM pg_authid" }) {
        ASSERT_TRUE(cmd.Prepare(refused));
        EXPECT_FALSE(cmd.Execute()) << refused;
        EXPECT_NE(cmd.ErrorText().find("permission denied"), std::string::npos) << cmd.ErrorText();
    }
    TSQLCmd master(m_server->ConnectionText("master"));
    ASSERT_TRUE(master.Prepare("CREATE DATABASE Other"));
    EXPECT_FALSE(master.Execute()) << "the role may not make databases";
    EXPECT_FALSE(master.ErrorText().empty());
    ASSERT_TRUE(m_server->AdminSql("DROP TABLE public.secret")) << m_server->Log();
}

TEST_F(SqlPostgreSQL, CreateDatabaseRunsOnTheServerWithItsCheckedName)
{
    ASSERT_TRUE(m_server->AdminSql("DROP DATABASE IF EXISTS \"Site_2\"", "postgres")) << m_server->Log();
    TSQLCmd master(m_server->ConnectionText("master", TPostgresServer::kAdmin, TPostgresServer::kAdminPassword));
    ASSERT_TRUE(master.Prepare("CREATE DATABASE Site_2"));
    ASSERT_TRUE(master.Execute()) << master.ErrorText();
    TSQLCmd site(m_server->ConnectionText("Site_2", TPostgresServer::kAdmin, TPostgresServer::kAdminPassword));
    EXPECT_TRUE(site.Open()) << "the name keeps its case: " << site.ErrorText();
    ASSERT_TRUE(master.Prepare("CREATE DATABASE \"x\"; DROP DATABASE postgres"));
    EXPECT_FALSE(master.Execute());
    EXPECT_NE(master.ErrorText().find("database name"), std::string::npos) << master.ErrorText();
}

// A row read by its key is kept prepared on the connection; its table dropped and made again with other columns
// (which the server's cached plan of "SELECT *" refuses) costs at most one failed read, then reads the new table.
TEST_F(SqlPostgreSQL, AKeptReadOfATableMadeAgainReadsTheNewTable)
{
    TSQLConnectionCache cache;
    const auto read = [&](std::string& out) {
        TSQLCmd cmd(m_server->ConnectionText(), &cache);
        cmd.SetFewRows(true);
        if (!cmd.Prepare("SELECT * FROM T WHERE ID = :P0")) return false;
        cmd.AddParamInt(1);
        if (!cmd.OpenQuery()) return false;
        out = cmd.GetRowText();
        return true;
    };
    {
        TSQLCmd cmd(m_server->ConnectionText(), &cache);
        Exec(cmd, "CREATE TABLE T (ID INTEGER, A VARCHAR(10)); INSERT INTO T VALUES (1, 'one')");
    }
    std::string row;
    ASSERT_TRUE(read(row));
    EXPECT_EQ(row, "1\tone");
    ASSERT_TRUE(read(row)) << "the second read runs the kept statement";
    {
        TSQLCmd cmd(m_server->ConnectionText(), &cache);
        Exec(cmd,
            "DROP TABLE T; CREATE TABLE T (ID INTEGER, A VARCHAR(10), B INTEGER); INSERT INTO T VALUES (1, 'uno', 7)");
    }
    if (!read(row)) {
        ASSERT_TRUE(read(row)) << "a failed kept read is prepared anew";
    }
    EXPECT_EQ(row, "1\tuno\t7");
    ASSERT_TRUE(read(row));
    EXPECT_EQ(row, "1\tuno\t7");
}

TEST_F(SqlPostgreSQL, APasswordNeverShowsInAnErrorText)
{
    const std::string wrong = "Wr0ng;pass'word";
    TSQLCmd cmd(m_server->ConnectionText(TPostgresServer::kDatabase, TPostgresServer::kRole, wrong));
    EXPECT_FALSE(cmd.Open());
    EXPECT_NE(cmd.ErrorText().find("password authentication failed"), std::string::npos) << cmd.ErrorText();
    EXPECT_EQ(cmd.ErrorText().find("Wr0ng"), std::string::npos) << cmd.ErrorText();

    // A server that reports what it was given (here an unknown database named like the password) is masked too.
    TSQLCmd named(m_server->ConnectionText("Wr0ngpass", TPostgresServer::kRole, "Wr0ngpass"));
    EXPECT_FALSE(named.Open());
    EXPECT_EQ(named.ErrorText().find("Wr0ngpass"), std::string::npos) << named.ErrorText();
    EXPECT_NE(named.ErrorText().find("***"), std::string::npos) << named.ErrorText();
}

} // namespace
