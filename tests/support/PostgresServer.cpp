/*
 * Builds a throwaway PostgreSQL cluster in a temporary folder and drives it through the
 * command-line programs, each run as a bounded child process whose output is added to the log.
 * Start() goes from initdb through Resume() to the SQL that makes the role, the database and the
 * schema, and gives up at the first step that fails. The folder and the port are chosen once and
 * kept, so Stop() and Resume() work on the same data and address. SharedPostgresServer() hands one
 * such server to its callers.
 */
#include "support/PostgresServer.h"

#include "platform/sql/SqlConnectionText.h"
#include "support/PeerProcess.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kBinaryFolder = "/usr/lib/postgresql/15/bin/";
// Bound on every run of the server's programs (initdb takes a few seconds on a loaded machine).
constexpr int kProgramSeconds = 120;

// The socket is closed again before the return because the server has to bind the port itself. 0
// means that no port was found.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A text as an SQL literal: in single quotes, each quote doubled.
std::string Literal(std::string_view text)
{
    // The role's password Role;pw'1 becomes 'Role;pw''1'.
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

bool RunningAsRoot() { return ::geteuid() == 0; }

} // namespace

TPostgresServer::~TPostgresServer()
{
    // The server goes first, as its data files lie in the folder removed next.
    if (m_running) Stop();
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string TPostgresServer::BinaryFolder()
{
    const std::string folder(kBinaryFolder);
    // One program missing is enough to count the package as not installed.
    for (const char* program : { "initdb", "pg_ctl", "postgres", "psql" })
        if (::access((folder + program).c_str(), X_OK) != 0) return {};
    return folder;
}

std::string TPostgresServer::MissingMessage()
{
    return "PostgreSQL 15 is not installed (no initdb, pg_ctl, postgres and psql in " + std::string(kBinaryFolder)
        + "): the PostgreSQL tests are skipped; install the Debian package postgresql-15 (./dorvan test does)";
}

std::vector<std::string> TPostgresServer::AsServerUser(std::vector<std::string> argv) const
{
    // From the server's own folder: the test's working folder may be closed to that user.
    std::vector<std::string> full = { "/usr/bin/env", "-C", m_folder };
    // The switch of user goes in front, so env already enters the folder as "nobody": runuser -u
    // nobody -- /usr/bin/env -C folder program.
    if (RunningAsRoot()) full.insert(full.begin(), { "/usr/sbin/runuser", "-u", "nobody", "--" });
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

bool TPostgresServer::Run(const std::vector<std::string>& argv, bool asServerUser)
{
    // Errors are kept with the output so that the log can explain a failed run. A program that
    // outlasts the bound is killed when process goes out of scope.
    TPeerProcess process(asServerUser ? AsServerUser(argv) : argv, TPeerProcess::TErrors::Kept);
    const bool ended = process.WaitDone(kProgramSeconds);
    m_log += process.Output();
    if (!ended) {
        m_log += "\n(" + argv.front() + " did not end within " + std::to_string(kProgramSeconds) + " s)\n";
        return false;
    }
    return process.ExitCode() == 0;
}

bool TPostgresServer::Start()
{
    const std::string bin = BinaryFolder();
    if (bin.empty()) {
        m_log = MissingMessage();
        return false;
    }
    std::string pattern = "/tmp/dorvan-pg-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place. m_folder is set only after it
    // succeeds, so the destructor has nothing to remove before that.
    if (::mkdtemp(pattern.data()) == nullptr) {
        m_log = "cannot make a temporary folder";
        return false;
    }
    m_folder = pattern;
    const std::string passwordFile = m_folder + "/admin-password";
    {
        std::ofstream out(passwordFile);
        out << kAdminPassword << '\n';
    }
    ::chmod(passwordFile.c_str(), 0600);
    if (RunningAsRoot()) {
        const passwd* user = ::getpwnam("nobody");
        if (user == nullptr) {
            m_log = "no user \"nobody\" to run the server as (it refuses root)";
            return false;
        }
        // initdb runs as "nobody" and must be able to write into the folder and to read the
        // password file, which only its owner may open.
        if (::chown(m_folder.c_str(), user->pw_uid, user->pw_gid) != 0
            || ::chown(passwordFile.c_str(), user->pw_uid, user->pw_gid) != 0) {
            m_log = "cannot give the server's folder to \"nobody\"";
            return false;
        }
    }
    // With scram-sha-256 for every connection, local ones too, AdminSql has to send the
    // administrator's password. The password file is needed only during this run and is deleted
    // whether or not it succeeds.
    const bool made
        = Run({ bin + "initdb", "-D", m_folder + "/data", "-U", std::string(kAdmin), "--pwfile=" + passwordFile, "-A",
                  "scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions" },
            true);
    ::unlink(passwordFile.c_str());
    if (!made) return false;
    m_port = FreePort();
    if (m_port == 0 || !Resume()) return false;

    const std::string role(kRole);
    // Without the quotes PostgreSQL would fold the mixed-case name to lower case.
    const std::string database = "\"" + std::string(kDatabase) + "\"";
    // CREATE DATABASE stands in a call of its own because PostgreSQL refuses it inside a
    // transaction, and psql sends several statements of one -c as a single transaction. The first
    // three calls go to "postgres", as the program's database does not exist at the start;
    // ResetSchema() then works in the new one.
    return AdminSql(
               "CREATE ROLE " + role + " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE PASSWORD " + Literal(kRolePassword),
               "postgres")
        && AdminSql("CREATE DATABASE " + database, "postgres")
        && AdminSql("REVOKE ALL ON DATABASE " + database + " FROM PUBLIC; GRANT CONNECT, TEMPORARY ON DATABASE "
                + database + " TO " + role + "; REVOKE CONNECT ON DATABASE postgres FROM PUBLIC",
            "postgres")
        && ResetSchema();
}

bool TPostgresServer::Resume()
{
    // The Unix socket goes into the server's own folder, which its user can write to. Giving up
    // fsync risks the data only if the whole machine fails, so it still survives Stop().
    const std::string options = "-h 127.0.0.1 -p " + std::to_string(m_port) + " -k " + m_folder
        + " -c fsync=off -c full_page_writes=off -c max_connections=40";
    m_running = Run({ BinaryFolder() + "pg_ctl", "-D", m_folder + "/data", "-l", m_folder + "/server.log", "-w", "-t",
                        "60", "-s", "-o", options, "start" },
        true);
    // The server writes its messages to server.log, not to pg_ctl's output, so the reason for a
    // failed start has to be fetched from there.
    if (!m_running) {
        std::ifstream log(m_folder + "/server.log");
        m_log += std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
    return m_running;
}

bool TPostgresServer::Stop()
{
    // An immediate stop skips the closing checkpoint, so the next start goes through crash
    // recovery.
    const bool stopped = Run(
        { BinaryFolder() + "pg_ctl", "-D", m_folder + "/data", "-m", "immediate", "-w", "-t", "60", "-s", "stop" },
        true);
    // After a failed stop the flag stays set, and the destructor tries once more.
    if (stopped) m_running = false;
    return stopped;
}

bool TPostgresServer::ResetSchema()
{
    // The schema bears the role's name, so PostgreSQL's default search path finds it for
    // unqualified table names.
    const std::string role(kRole);
    return AdminSql("DROP SCHEMA IF EXISTS " + role + " CASCADE; CREATE SCHEMA " + role + " AUTHORIZATION " + role);
}

bool TPostgresServer::AdminSql(std::string_view sql, std::string_view database)
{
    // psql connects over TCP with a password, so it can run as the test's own user. -X keeps a
    // personal psqlrc from changing its behaviour.
    return Run(
        { "/usr/bin/env", "PGPASSWORD=" + std::string(kAdminPassword), "PGCONNECT_TIMEOUT=10", BinaryFolder() + "psql",
            "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", std::to_string(m_port), "-U",
            std::string(kAdmin), "-d", std::string(database), "-c", std::string(sql) },
        false);
}

std::string TPostgresServer::ConnectionText(std::string_view catalog) const
{
    return ConnectionText(catalog, kRole, kRolePassword);
}

std::string TPostgresServer::ConnectionText(
    std::string_view catalog, std::string_view user, std::string_view password) const
{
    return SQLConnectionText(kSQLProviderPostgreSQL, password, user, "127.0.0.1," + std::to_string(m_port), catalog);
}

TPostgresServer* SharedPostgresServer(std::string& message, bool& skipped)
{
    static std::unique_ptr<TPostgresServer> server;
    static bool tried = false;
    static std::string why;
    skipped = TPostgresServer::BinaryFolder().empty();
    if (skipped) {
        message = TPostgresServer::MissingMessage();
        return nullptr;
    }
    if (!tried) {
        // Set before the attempt, so a failed start is not repeated: later calls return nullptr
        // with the same reason. After a good start the message is empty.
        tried = true;
        server = std::make_unique<TPostgresServer>();
        if (!server->Start()) {
            why = "the test's PostgreSQL server did not start:\n" + server->Log();
            server.reset();
        }
    }
    message = why;
    return server.get();
}
