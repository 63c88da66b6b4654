// What only the embedded backend does: its catalog is a file of the program's data folder, made by CREATE
// DATABASE, private to the program, readable by any SQLite reader, and its faults (a damaged file, another
// program holding the lock, a statement that runs too long) are error texts.

#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program folder is a fresh temporary folder for each test, so the catalog DBVexo stands for
// Data/DBVexo.db inside it, and tests can damage, lock or delete that file without touching one
// another.
class SqlSQLite : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolder(m_folder.Path()); }
    void TearDown() override { SetProgramFolder(""); }

    static std::string Text(std::string_view catalog)
    {
        return SQLConnectionText(kSQLProviderDefault, "", "", "", catalog);
    }

    // The command connects to master because the new catalog has no file to connect to yet. A
    // refused name still passes Prepare and fails in Execute, whose text is handed back through
    // error.
    bool CreateDatabase(std::string_view name, std::string& error)
    {
        TSQLCmd master(Text("master"));
        EXPECT_TRUE(master.Prepare("CREATE DATABASE " + std::string(name)));
        const bool made = master.Execute();
        error = master.ErrorText();
        return made;
    }

    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // next line.
    void Exec(TSQLCmd& cmd, std::string_view sql)
    {
        ASSERT_TRUE(cmd.Prepare(sql));
        ASSERT_TRUE(cmd.Execute()) << sql << ": " << cmd.ErrorText();
    }

    // The mask keeps the permission bits and drops the file type, so a private file gives 0600. A
    // file that cannot be examined gives -1, which equals no expected mode.
    static int Mode(const std::string& path)
    {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

    TTempFolder m_folder;
};

TEST_F(SqlSQLite, CreateDatabaseMakesAPrivateFileInAPrivateFolder)
{
    // Opening a catalog that has no file fails, and the error text names the command that would
    // create it.
    TSQLCmd missing(Text("DBVexo"));
    EXPECT_FALSE(missing.Open());
    EXPECT_NE(missing.ErrorText().find("CREATE DATABASE DBVexo"), std::string::npos) << missing.ErrorText();
    EXPECT_FALSE(m_folder.Exists("Data/DBVexo.db")) << "a connection never makes the file";

    std::string error;
    ASSERT_TRUE(CreateDatabase("DBVexo", error)) << error;
    EXPECT_EQ(Mode(m_folder.File("Data")), 0700);
    EXPECT_EQ(Mode(m_folder.File("Data/DBVexo.db")), 0600);
    TSQLCmd cmd(Text("DBVexo"));
    EXPECT_TRUE(cmd.Open()) << cmd.ErrorText();
    Exec(cmd, "CREATE TABLE T (X INTEGER)");
    // SQLite keeps these side files while a connection uses a write-ahead journal, so they are
    // looked for while cmd is still open. They hold table data too and need the same mode; one
    // that is absent is passed over.
    for (const char* suffix : { "-wal", "-shm" }) {
        const std::string name = std::string("Data/DBVexo.db") + suffix;
        if (m_folder.Exists(name)) {
            EXPECT_EQ(Mode(m_folder.File(name)), 0600) << suffix;
        }
    }

    EXPECT_FALSE(CreateDatabase("DBVexo", error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    // A path upwards, an absolute path, a name with a dot and the name of the master catalog are
    // all refused with a text.
    for (const std::string_view bad : { "../outside", "/tmp/abs", "x.db", "master" }) {
        EXPECT_FALSE(CreateDatabase(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    // Taken from the Data folder, "../outside" would have landed here, one level up.
    EXPECT_FALSE(m_folder.Exists("outside.db"));
}

TEST_F(SqlSQLite, Python3ReadsTheFileTheProgramWrote)
{
    std::string error;
    ASSERT_TRUE(CreateDatabase("DBVexo", error)) << error;
    {
        // The inner block ends the command, and with it its use of the file, before Python opens
        // it.
        TSQLCmd cmd(Text("DBVexo"));
        // SQLite has no IDENTITY (1,1) clause, so the backend has to turn it into a numbered
        // column; the ids 1 and 2 that Python prints show that it did.
        Exec(cmd, "CREATE TABLE JRNL (Id INTEGER IDENTITY (1,1) PRIMARY KEY, Caption CHAR(255), Diff BIT)");
        // The captions are Windows-1252 bytes: E9 is é, 80 is € and 9C is œ. The first literal is
        // split because the f and a of "faut" are hexadecimal digits and would be read as part of
        // the escape.
        for (const std::string_view caption : { "D\xE9"
                                                "faut",
                 "\x80 5 \x9C" }) {
            ASSERT_TRUE(cmd.Prepare("INSERT INTO \"JRNL\" (Caption, Diff) VALUES (:P0, :P1)"));
            cmd.AddParamString(caption);
            cmd.AddParamBool(true);
            ASSERT_TRUE(cmd.Execute()) << cmd.ErrorText();
        }
    }
    const std::string script = "import sqlite3, sys\n"
                               "db = sqlite3.connect(sys.argv[1])\n"
                               "for row in db.execute('SELECT Id, Caption, Diff FROM JRNL ORDER BY Id'):\n"
                               "    print(repr(row))\n";
    // With -c, sys.argv[0] is "-c" itself, so the path arrives as sys.argv[1]. Python decodes the
    // text as UTF-8 and would fail on a lone E9 byte, so a clean exit also shows the captions were
    // converted.
    TPeerProcess python({ "/usr/bin/python3", "-c", script, m_folder.File("Data/DBVexo.db") });
    ASSERT_TRUE(python.WaitDone(60));
    EXPECT_EQ(python.ExitCode(), 0);
    EXPECT_EQ(python.Output(), "(1, 'Défaut', 1)\n(2, '€ 5 œ', 1)\n")
        << "UTF-8 text in the file, the identity column numbered by SQLite";
}

TEST_F(SqlSQLite, ADamagedFileIsAnErrorTextNeverACrash)
{
    // The block has the size of a common database page but lacks the header SQLite looks for at
    // the start of a file.
    m_folder.Write("Data/DBVexo.db", std::string(4096, 'x'));
    TSQLCmd cmd(Text("DBVexo"));
    EXPECT_FALSE(cmd.Open());
    EXPECT_NE(cmd.ErrorText().find("not a database"), std::string::npos) << cmd.ErrorText();
    // Prepare succeeds although the connection could not be opened; the failure is reported by
    // OpenQuery.
    ASSERT_TRUE(cmd.Prepare("SELECT 1"));
    EXPECT_FALSE(cmd.OpenQuery());
    EXPECT_FALSE(cmd.ErrorText().empty());

    // A folder where the file should be.
    ASSERT_TRUE(OsMakeDirs(m_folder.File("Data/Folder.db")));
    TSQLCmd folder(Text("Folder"));
    EXPECT_FALSE(folder.Open());
    EXPECT_NE(folder.ErrorText().find("not a regular file"), std::string::npos) << folder.ErrorText();
}

TEST_F(SqlSQLite, AnotherProgramsLockEndsAfterTheTimeOutWithAnErrorText)
{
    std::string error;
    ASSERT_TRUE(CreateDatabase("DBVexo", error)) << error;
    TSQLCmd cmd(Text("DBVexo"));
    Exec(cmd, "CREATE TABLE T (X INTEGER)");

    sqlite3* other = nullptr;
    // A raw SQLite handle plays the other program: SQLite makes two connections of one process
    // exclude each other just as two processes would.
    ASSERT_EQ(sqlite3_open(m_folder.File("Data/DBVexo.db").c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once; a plain BEGIN would wait for the first statement, and the
    // insert below would meet no lock.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    cmd.SetTimeout(1);
    ASSERT_TRUE(cmd.Prepare("INSERT INTO T (X) VALUES (1)"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cmd.Execute());
    // The bound is far above the 1 s time-out so that a slow machine does not fail the test, yet
    // it still catches a wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "bounded by the time-out";
    EXPECT_NE(cmd.ErrorText().find("locked"), std::string::npos) << cmd.ErrorText();
    EXPECT_NE(cmd.ErrorText().find("1 s"), std::string::npos) << cmd.ErrorText();

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(cmd.Prepare("INSERT INTO T (X) VALUES (1)"));
    EXPECT_TRUE(cmd.Execute()) << "the lock gone, the same command runs: " << cmd.ErrorText();
}

TEST_F(SqlSQLite, AStatementThatRunsTooLongIsStopped)
{
    std::string error;
    ASSERT_TRUE(CreateDatabase("DBVexo", error)) << error;
    TSQLCmd cmd(Text("DBVexo"));
    cmd.SetTimeout(1);
    // The recursion has no end condition, and COUNT(*) must see all its rows before it gives one.
    // The first step would therefore never return, so the time-out has to interrupt a running
    // step; a check between rows would come too late.
    ASSERT_TRUE(cmd.Prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM "
                            "n"));
    EXPECT_FALSE(cmd.OpenQuery());
    EXPECT_NE(cmd.ErrorText().find("longer than its time-out of 1 s"), std::string::npos) << cmd.ErrorText();
    // The interrupt must end the statement and not the command, which answers a new query straight
    // away.
    ASSERT_TRUE(cmd.Prepare("SELECT 42"));
    ASSERT_TRUE(cmd.OpenQuery()) << cmd.ErrorText();
    EXPECT_EQ(cmd.GetInt(0), 42);
}

TEST_F(SqlSQLite, AFileReplacedBehindAnIdleConnectionIsOpenedAgain)
{
    std::string error;
    ASSERT_TRUE(CreateDatabase("DBVexo", error)) << error;
    TSQLConnectionCache cache;
    {
        // The block's end hands the connection back to the cache, still open on the file that is
        // about to be removed.
        TSQLCmd cmd(Text("DBVexo"), &cache);
        Exec(cmd, "CREATE TABLE T (X INTEGER)");
    }
    ASSERT_EQ(cache.IdleCount(), 1u);
    // On a POSIX system a deleted file lives on for those who hold it open, so the idle connection
    // could go on reading the old content while the same path names a new file.
    ASSERT_TRUE(OsDeleteFile(m_folder.File("Data/DBVexo.db")));
    (void)OsDeleteFile(m_folder.File("Data/DBVexo.db-wal")); // there only while the journal holds pages
    (void)OsDeleteFile(m_folder.File("Data/DBVexo.db-shm"));
    ASSERT_TRUE(CreateDatabase("DBVexo", error)) << error;
    TSQLCmd cmd(Text("DBVexo"), &cache);
    // T existed in the removed file and not in the new one. No row and no error therefore means
    // the new file was read; a reused connection would have found T.
    ASSERT_TRUE(cmd.Prepare("SELECT name FROM sqlite_master WHERE name = 'T'"));
    EXPECT_FALSE(cmd.OpenQuery()) << "the new, empty file is read, not the one removed";
    EXPECT_EQ(cmd.ErrorText(), "");
}

// A file damaged while its rows are read: the step that meets the damage closes the connection (and the
// statements it keeps prepared), and the rows end with its error instead of touching a freed statement.
TEST_F(SqlSQLite, AFileDamagedWhileItsRowsAreReadEndsThemWithAnErrorText)
{
    std::string error;
    ASSERT_TRUE(CreateDatabase("DBVexo", error)) << error;
    {
        TSQLCmd cmd(Text("DBVexo"));
        Exec(cmd, "CREATE TABLE T (X INTEGER, Y CHAR(255))");
        // One transaction around the 3000 inserts spares a commit for each row.
        Exec(cmd, "BEGIN");
        for (int x = 1; x <= 3000; ++x) {
            ASSERT_TRUE(cmd.Prepare("INSERT INTO T (X, Y) VALUES (:P0, :P1)"));
            cmd.AddParamInt(x);
            cmd.AddParamString(std::string(200, 'y'));
            ASSERT_TRUE(cmd.Execute()) << cmd.ErrorText();
        }
        Exec(cmd, "COMMIT");
    } // the last connection closed: every page is in the file itself, none left in its journal

    TSQLCmd cmd(Text("DBVexo"));
    // In the table's own order: a sort would read every row at the first step.
    ASSERT_TRUE(cmd.Prepare("SELECT X, Y FROM T"));
    ASSERT_TRUE(cmd.OpenQuery()) << cmd.ErrorText();
    EXPECT_EQ(cmd.GetInt(0), 1);
    // Zeros over every page past the first few: the table's later pages are read only as the rows get there.
    const std::string path = m_folder.File("Data/DBVexo.db");
    // Opened without O_TRUNC, so the pages before the written range keep their content and the
    // first rows stay readable.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The zeros run from byte 16 * 4096 = 65536 to 65536 + 1048576 = 1114112. The Y texts alone
    // take 3000 * 200 = 600000 bytes, so the damage starts well inside the table.
    const std::string zeros(1 << 20, '\0');
    EXPECT_EQ(::pwrite(fd, zeros.data(), zeros.size(), 16 * 4096), static_cast<ssize_t>(zeros.size()));
    ::close(fd);

    // The count starts at 1 because OpenQuery already stands on the first row.
    int rows = 1;
    while (cmd.Next()) ++rows;
    EXPECT_LT(rows, 3000);
    EXPECT_NE(cmd.ErrorText().find("malformed"), std::string::npos) << cmd.ErrorText();
    // After the failure no row is current: reading a column gives an empty text, and another Next
    // stays false instead of stepping the closed statement.
    EXPECT_EQ(cmd.GetString(1), "");
    EXPECT_FALSE(cmd.Next());
    // The same statement again opens the file again, and says it is damaged.
    ASSERT_TRUE(cmd.Prepare("SELECT X, Y FROM T"));
    // The damage may show when the query opens or at a later row, and either will do. The
    // expression is true, and the test fails, just when the query opens and runs to its end
    // without an error text.
    EXPECT_FALSE(cmd.OpenQuery() && [&] {
        while (cmd.Next()) { }
        return cmd.ErrorText().empty();
    }()) << "the damage is said again";
}

} // namespace
