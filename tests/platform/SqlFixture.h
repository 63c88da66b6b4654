#pragma once

// The fixture of the data-access layer's tests: the same statements on either backend. SQLite runs in a
// temporary program folder (its database "DBVexo" made by CREATE DATABASE, as the program makes it); PostgreSQL
// is the test's own server (support/PostgresServer.h), reached with the program's low-privilege role, its schema
// emptied before each test. The PostgreSQL cases skip, saying why, when the server's package is missing.

#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The journal's statements as the program writes them: the model of every statement the layer runs.
inline constexpr std::string_view kCreateJrnl
    = "CREATE TABLE JRNL (Id INTEGER IDENTITY (1,1) PRIMARY KEY,DateRec CHAR(15) NOT NULL,DateOrg CHAR(15) NOT "
      "NULL,URL CHAR(255) NOT NULL,Site CHAR(255),Caption CHAR(255),State CHAR(255),Kind CHAR(1) NOT NULL,GroupSet "
      "CHAR(255),Family INTEGER,Zones CHAR(255),Class INTEGER,Diff BIT,ToDo CHAR(255),AckGroup CHAR(255),AckInfo "
      "CHAR(255),Action CHAR(255))";
inline constexpr std::string_view kJrnlExists
    = "SELECT * FROM dbo.sysobjects WHERE id = object_id(N'[dbo].[JRNL]') and OBJECTPROPERTY(id, N'IsUserTable') = 1";
inline constexpr std::string_view kInsertJrnl
    = "INSERT INTO \"JRNL\" (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo) "
      "VALUES (:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12)";

// The test's own PostgreSQL server with the program's schema emptied; the test is skipped (the caller's SetUp then
// goes on only when neither IsSkipped() nor HasFatalFailure()) when the package is missing, and fails when the
// server did not start.
inline void UsePostgresServer(TPostgresServer*& server)
{
    std::string message;
    bool skipped = false;
    server = SharedPostgresServer(message, skipped);
    if (skipped) GTEST_SKIP() << message;
    ASSERT_NE(server, nullptr) << message;
    ASSERT_TRUE(server->ResetSchema()) << server->Log();
}

class SqlBackendFixture : public ::testing::TestWithParam<TSQLBackend> {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path());
        if (GetParam() == TSQLBackend::SQLite) {
            TSQLCmd master(SQLConnectionText(kSQLProviderDefault, "", "", "", "master"));
            ASSERT_TRUE(master.Prepare("CREATE DATABASE DBVexo"));
            ASSERT_TRUE(master.Execute()) << master.ErrorText();
            m_text = SQLConnectionText(kSQLProviderDefault, "", "", "", "DBVexo");
            return;
        }
        UsePostgresServer(m_server);
        if (!IsSkipped() && !HasFatalFailure()) m_text = m_server->ConnectionText();
    }

    void TearDown() override
    {
        m_cache.Clear();
        SetProgramFolder("");
    }

    std::unique_ptr<TSQLCmd> Cmd(TSQLConnectionCache* cache = nullptr)
    {
        return std::make_unique<TSQLCmd>(m_text, cache);
    }

    // Runs a statement that answers no rows; fails the test with the command's error otherwise.
    void Exec(std::string_view sql)
    {
        const auto cmd = Cmd();
        ASSERT_TRUE(cmd->Prepare(sql));
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->ErrorText();
    }

    TTempFolder m_folder;
    TPostgresServer* m_server = nullptr;
    std::string m_text;
    TSQLConnectionCache m_cache;
};

inline std::string BackendName(const ::testing::TestParamInfo<TSQLBackend>& info)
{
    return info.param == TSQLBackend::SQLite ? "SQLite" : "PostgreSQL";
}
