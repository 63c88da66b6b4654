#pragma once

// What the journal's SQL tests share: the database node set up for the test's own PostgreSQL server, as a site's
// installer sets it (the provider, the server's address and port, the program's low-privilege role).

#include "journal/SQLDataBase.h"
#include "support/PostgresServer.h"

#include <gtest/gtest.h>

#include <string>

inline void SetUpForPostgres(TSQLDataBase& db, const TPostgresServer& server)
{
    ASSERT_TRUE(db.SetPropText(TSQLDataBaseProp::Provider, TSQLDataBase::kProviderPostgreSQL));
    ASSERT_TRUE(db.SetPropText(TSQLDataBaseProp::HostName, "127.0.0.1:" + std::to_string(server.Port())));
    ASSERT_TRUE(db.SetPropText(TSQLDataBaseProp::User, TPostgresServer::kRole));
    ASSERT_TRUE(db.SetPropText(TSQLDataBaseProp::PSW, TPostgresServer::kRolePassword));
}
