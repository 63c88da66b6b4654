#pragma once

// A PostgreSQL 15 server of the test's own: initdb in a temporary folder, pg_ctl on 127.0.0.1 and a free port.
// The server refuses to run as root, so a test run as root starts it as the unprivileged user "nobody" (runuser);
// run as another user it runs as that user. The administrator role ("dorvan_admin") sets up what a site's
// installer would: the database "DBVexo" and the program's low-privilege role ("dorvan": no superuser, no
// CREATEDB, connect to that database only), which owns a schema of its own and so only the tables it makes.
//
// Every wait on the server's programs is bounded. The server is stopped ("immediate") and its folder removed
// when the object goes.

#include <string>
#include <string_view>
#include <vector>

class TPostgresServer {
public:
    static constexpr std::string_view kDatabase = "DBVexo";
    static constexpr std::string_view kRole = "dorvan";
    static constexpr std::string_view kRolePassword = "Role;pw'1";
    static constexpr std::string_view kAdmin = "dorvan_admin";
    static constexpr std::string_view kAdminPassword = "admin-Secret-9";

    TPostgresServer() = default;
    ~TPostgresServer();
    TPostgresServer(const TPostgresServer&) = delete;
    TPostgresServer& operator=(const TPostgresServer&) = delete;

    // Where the server's programs are; empty when the Debian package postgresql-15 is not installed (the tests
    // then skip, saying so).
    static std::string BinaryFolder();
    // The reason a test skips: the package is missing.
    static std::string MissingMessage();

    // initdb, start, roles and database. False with Log() saying why.
    bool Start();
    // Stops the server at once (as a crash would), keeping its data; Resume() starts it again on the same port.
    bool Stop();
    bool Resume();
    // Drops and makes again the program's schema: a test starts from no table.
    bool ResetSchema();
    // Runs SQL as the administrator in a database (psql, stops at the first error); false with the output in
    // Log().
    bool AdminSql(std::string_view sql, std::string_view database = kDatabase);

    int Port() const { return m_port; }
    const std::string& Log() const { return m_log; }
    // The program's connection text for the role (or for any user and password).
    std::string ConnectionText(std::string_view catalog = kDatabase) const;
    std::string ConnectionText(std::string_view catalog, std::string_view user, std::string_view password) const;

private:
    bool Run(const std::vector<std::string>& argv, bool asServerUser);
    std::vector<std::string> AsServerUser(std::vector<std::string> argv) const;

    std::string m_folder;
    int m_port = 0;
    bool m_running = false;
    std::string m_log;
};

// One server for every test of the process, started at the first call; nullptr when it could not start (Log of
// the server in message) or the package is missing (message says so, skipped is set).
TPostgresServer* SharedPostgresServer(std::string& message, bool& skipped);
