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
        std::string message;
        bool skipped = false;
        m_server = SharedPostgresServer(message, skipped);
        if (skipped) GTEST_SKIP() << message;
        ASSERT_NE(m_server, nullptr) << message;
        ASSERT_TRUE(m_server->ResetSchema()) << m_server->Log();
        m_text = m_server->ConnectionText();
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
