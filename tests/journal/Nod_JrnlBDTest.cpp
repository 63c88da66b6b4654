// The process folder's journal on the SQL table: events raised before the database is connected wait and are
// stored in their order, acknowledgements reach the table, and a new tree on the same database reads every event
// back with its id and acknowledgement; on SQLite, python3's own sqlite3 module reads the same rows from the file.
// Switched off, the database gives the journal back its file store.

#include "journal/Nod_JrnlBD.h"

#include "journal/JrnlContext.h"
#include "journal/JrnlSqlStore.h"
#include "journal/SQLDataBase.h"
#include "journal/SqlDataBaseFixture.h"
#include "platform/SqlFixture.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"
#include "tree/Nod_AttribSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class NodJrnlBDTest : public ::testing::TestWithParam<TSQLBackend> {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path());
        if (GetParam() == TSQLBackend::PostgreSQL) {
            UsePostgresServer(m_server);
            if (IsSkipped() || HasFatalFailure()) return;
        }
        Build();
    }
    void TearDown() override
    {
        root.reset();
        SetProgramFolder("");
    }
    // A tree as the program makes it: the journal, its database node (switched on) and a source; run until the
    // database's first connection test is due, but not past it.
    void Build()
    {
        root = TNodRoot::Create(false);
        journal = static_cast<TNodJrnlBD*>(TNod::Create(TNodJrnlBD::StaticClass(), "JRNL", *root));
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        source = TNod::Create(TNodVarBoolean::StaticClass(), "Pump", *root);
        if (GetParam() == TSQLBackend::PostgreSQL) {
            SetUpForPostgres(*db, *m_server);
        }
        ASSERT_TRUE(db->SetBool(true));
        RunFor(2000);
        ASSERT_TRUE(journal->UsesSQL());
    }
    void RunFor(std::int64_t ms)
    {
        m_clock.Advance(
            ms, [&] { root->Run(); }, 100);
    }
    JrnlEventRecord Record(std::string_view state)
    {
        JrnlEventRecord r;
        JrnlEventClear(r);
        r.State = std::string(state);
        r.Kind = JrnlEventKind::Appearance;
        (void)AttribSetPut(r.GroupSet, 1, true);
        return r;
    }
    std::vector<std::string> StatesAndIds() const
    {
        std::vector<std::string> out;
        for (const TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older())
            out.push_back(std::to_string(e->Id()) + ":" + e->Record().State);
        return out;
    }

    // The states of the rows another program reads from the SQLite file (python3's own sqlite3 module), by id.
    std::string RowsReadOutside() const
    {
        const std::string command
            = "/usr/bin/python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
              "print(' '.join(r[0].strip() for r in c.execute('SELECT State FROM JRNL ORDER BY Id')))\" "
            + m_folder.Path() + "/Data/DBVexo.db";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return "no python3";
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        return pclose(pipe) == 0 ? out : "python3 failed: " + out;
    }
    // Runs a statement on the SQLite file from another program (its texts in single quotes).
    void RunOutside(std::string_view statement) const
    {
        const std::string command = "/usr/bin/python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                    "c.executescript(sys.argv[2])\" "
            + m_folder.Path() + "/Data/DBVexo.db \"" + std::string(statement) + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << statement;
    }

    TFakeClock m_clock;
    TTempFolder m_folder;
    TPostgresServer* m_server = nullptr;
    TJrnlContext jrnlContext;
    TNodRootOwner root;
    TNodJrnlBD* journal = nullptr;
    TSQLDataBase* db = nullptr;
    TNod* source = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Backends, NodJrnlBDTest, ::testing::Values(TSQLBackend::SQLite, TSQLBackend::PostgreSQL),
    [](const auto& info) { return info.param == TSQLBackend::SQLite ? "SQLite" : "PostgreSQL"; });

TEST_P(NodJrnlBDTest, NothingIsLostAcrossTheDatabasesFirstTestAndARestart)
{
    // Not connected yet: the events wait.
    EXPECT_FALSE(journal->JrnlReady());
    EXPECT_EQ(journal->AddEvent(source, Record("early 1")), nullptr);
    EXPECT_EQ(journal->AddEvent(source, Record("early 2")), nullptr);
    RunFor(16000);
    ASSERT_TRUE(db->Connected()) << db->Error();
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_EQ(StatesAndIds(), (std::vector<std::string> { "2:early 2", "1:early 1" }));
    TJrnlEvent* third = journal->AddEvent(source, Record("late"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Id(), 3);
    TAttribSet groups {};
    (void)AttribSetPut(groups, 1, true);
    ASSERT_TRUE(third->Acknowledge(groups, "Admin:20070515053329"));
    ASSERT_TRUE(journal->KillEvent(1));
    RunFor(1000); // the acknowledgement reaches the table on the ticks

    if (GetParam() == TSQLBackend::SQLite) {
        // Another program reads the file: the rows are plain SQLite.
        const std::string command
            = "/usr/bin/python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
              "[print(r[0], r[1].strip(), (r[2] or '').strip()) for r in c.execute('SELECT Id, State, "
              "AckInfo FROM JRNL ORDER BY Id')]\" "
            + m_folder.Path() + "/Data/DBVexo.db";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(out, "2 early 2 \n3 late Admin:20070515053329|\n");
    }

    // The program stops and starts again on the same database.
    root.reset();
    Build();
    RunFor(16000);
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_EQ(StatesAndIds(), (std::vector<std::string> { "3:late", "2:early 2" }));
    EXPECT_EQ(journal->NewestEvent()->Record().AckInfo, "Admin:20070515053329|");
    EXPECT_TRUE(AttribSetHas(journal->NewestEvent()->Record().AckGroup, 1));
    TJrnlEvent* next = journal->AddEvent(source, Record("after"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Id(), 4);
}

TEST_P(NodJrnlBDTest, EventsWaitingForTheFirstTestAreStoredWhenTheProgramStopsBeforeIt)
{
    EXPECT_EQ(journal->AddEvent(source, Record("early 1")), nullptr);
    EXPECT_EQ(journal->AddEvent(source, Record("early 2")), nullptr);
    EXPECT_FALSE(db->Armed());
    root.reset();
    Build();
    RunFor(16000);
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_EQ(StatesAndIds(), (std::vector<std::string> { "2:early 2", "1:early 1" }));
}

TEST_P(NodJrnlBDTest, SwitchedOffTheDatabaseGivesTheJournalBackItsFileStore)
{
    RunFor(16000);
    ASSERT_TRUE(journal->JrnlReady());
    ASSERT_TRUE(db->SetBool(false));
    RunFor(1000);
    EXPECT_FALSE(journal->UsesSQL());
    // A test's tree has no data folder: the journal then keeps its events in memory.
    EXPECT_EQ(journal->Store(), nullptr);
    RunFor(3000);
    EXPECT_TRUE(journal->JrnlReady());
    EXPECT_NE(journal->AddEvent(source, Record("memory")), nullptr);
}

TEST_P(NodJrnlBDTest, TheEventsOfAPassAreCommittedTogetherAndNoOtherCommandWaitsForThem)
{
    RunFor(16000);
    ASSERT_TRUE(journal->JrnlReady());
    const bool sqlite = GetParam() == TSQLBackend::SQLite;
    for (const char* state : { "a", "b", "c" }) ASSERT_NE(journal->AddEvent(source, Record(state)), nullptr);
    // On SQLite the pass's events wait in one open transaction; on a server each is its own.
    EXPECT_EQ(db->BatchOpen(), sqlite);
    if (sqlite) {
        EXPECT_EQ(RowsReadOutside(), "\n");
    }
    // Another command of the database commits them first: it neither waits for their lock nor misses them.
    std::unique_ptr<TSQLCmd> count = db->NewCmd();
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(count->Prepare("SELECT COUNT(ID) FROM JRNL"));
    ASSERT_TRUE(count->OpenQuery()) << count->ErrorText();
    EXPECT_EQ(count->GetInt(0), 3);
    count.reset();
    EXPECT_FALSE(db->BatchOpen());
    // The next pass's events are committed by the journal's next tick.
    for (const char* state : { "d", "e" }) ASSERT_NE(journal->AddEvent(source, Record(state)), nullptr);
    EXPECT_EQ(db->BatchOpen(), sqlite);
    RunFor(20);
    EXPECT_FALSE(db->BatchOpen());
    if (sqlite) {
        EXPECT_EQ(RowsReadOutside(), "a b c d e\n");
    }
    // The stop commits what the last pass brought.
    ASSERT_NE(journal->AddEvent(source, Record("f")), nullptr);
    root->Command(TNodCommand::Stop);
    if (sqlite) {
        EXPECT_EQ(RowsReadOutside(), "a b c d e f\n");
    }
}

// A batch that fails (here a row that the table refuses, which takes the batch with it) loses none of the events
// it held: they wait for the store again and are stored once, in their order.
TEST_P(NodJrnlBDTest, TheEventsOfALostBatchAreStoredAgainOnce)
{
    if (GetParam() != TSQLBackend::SQLite) GTEST_SKIP() << "a server commits each event alone";
    RunFor(16000);
    ASSERT_TRUE(journal->JrnlReady());
    RunOutside(
        "CREATE TRIGGER Boom BEFORE INSERT ON JRNL WHEN NEW.State = 'boom' BEGIN SELECT RAISE(ABORT, 'boom'); END;");
    ASSERT_NE(journal->AddEvent(source, Record("a")), nullptr);
    ASSERT_NE(journal->AddEvent(source, Record("b")), nullptr);
    EXPECT_EQ(journal->AddEvent(source, Record("boom")), nullptr);
    EXPECT_FALSE(db->BatchOpen());
    RunFor(3000);
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_EQ(RowsReadOutside(), "a b\n");
    std::vector<std::string> states;
    for (const TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older())
        states.push_back(e->Record().State);
    EXPECT_EQ(states, (std::vector<std::string> { "b", "a" }));
}

} // namespace
