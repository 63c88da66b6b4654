// The SQL publication: its push queue emptied into the table WValue one record a cycle (a record not written
// stays queued), the write-back polled once per rising edge of WriteProcess and reaching only the nodes an SQL
// publication publishes, and WriteCount wrapping below 2,000,000,000. On the embedded SQLite, read and written
// by the database node's own statements as an outside application would.

#include "journal/Nod_Jrnl.h"
#include "journal/SQLDataBase.h"
#include "journal/SQLTable.h"
#include "platform/os/Files.h"
#include "qop/Ress_PushValueSQL.h"
#include "resources/RessFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace P = TPushValueSQLProp;

// Leaves each test with a connected database, the table found, nodes A, B and C published and a
// full push requested but not yet run. Nothing reaches WValue until the test moves the fake clock.
class PushValueSQL : public TRessTest {
protected:
    void SetUp() override
    {
        // Set before the base set-up and put back only after the base tear-down, so the tree sees
        // the same program folder from its creation to its end.
        SetProgramFolder(m_folder.Path());
        TRessTest::SetUp();
        RegisterQOPExportClasses(registry);
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        db->Command(TNodCommand::Start);
        ASSERT_TRUE(db->SetBool(true));
        // Tests the connection at once: Connected is asserted next, with no clock step in between.
        db->TestNow();
        ASSERT_TRUE(db->Connected()) << db->Error();
        table = SQLValueTable();
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->SetBool(true));
        PastStart();
        ASSERT_TRUE(table->TableFound()) << db->Error();
        // The order fixes the row numbers the tests rely on: A, B and C are added in turn and get
        // ID 1, 2 and 3, so nodes[1] is the row with ID 2.
        for (const char* name : { "A", "B", "C" }) {
            nodes.push_back(TNod::Create(TNodVarLong::StaticClass(), name, *plant));
            nodes.back()->Command(TNodCommand::Start);
        }
        pub = Make<TNodRessPushValueSQL>();
        ASSERT_NE(pub, nullptr);
        ASSERT_TRUE(pub->SetBool(true));
        for (TNod* node : nodes) pub->AddItem(node);
        pub->RequestPushAll();
    }
    void TearDown() override
    {
        TRessTest::TearDown();
        SetProgramFolder("");
    }
    // Cells of a row come back joined by tabs. A false return with an empty error text passes, and
    // only a false return with an error text fails the test.
    std::string Query(const std::string& sql)
    {
        std::string result;
        std::string error;
        EXPECT_TRUE(db->QueryText(sql, result, 255, 5, error, 255) || error.empty()) << error;
        return result;
    }
    // An ASSERT in a helper leaves only the helper: a failed statement is reported, but the
    // calling test goes on.
    void Exec(const std::string& sql)
    {
        std::string error;
        ASSERT_TRUE(db->ExecScript(sql, error, 255, 5)) << sql << ": " << error;
    }
    void SetWriteProcess(bool on) { ASSERT_TRUE(pub->ChildById(P::WriteProcess)->SetBool(on)); }

    TTempFolder m_folder;
    TSQLDataBase* db = nullptr;
    TNodSQLT_Value* table = nullptr;
    std::vector<TNod*> nodes;
    TNodRessPushValueSQL* pub = nullptr;
};

TEST_F(PushValueSQL, TheQueueReachesWValueOneRecordACycleUnderTheStationsIdentity)
{
    Advance(3000);
    EXPECT_EQ(pub->Pending(), 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM WValue"), "3");
    EXPECT_EQ(Query("SELECT ValueSrc, ValueQOSAdd, ValueKind, ValueReadData, ValueReadStatus FROM WValue WHERE ID = 2"),
        "Dorvan-Tool\t" + nodes[1]->GetRootPath() + "\t2\t0\t10");
    // A change is one more record for the same row.
    ASSERT_TRUE(nodes[1]->SetValueText("17"));
    // Checked before the clock moves: the change is queued by SetValueText itself, not by the next
    // cycle.
    EXPECT_EQ(pub->Pending(), 1);
    Advance(500);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM WValue"), "3");
    EXPECT_EQ(Query("SELECT ValueReadData FROM WValue WHERE ID = 2"), "17");

    // Another identity is another source: rows of its own.
    ASSERT_TRUE(pub->SetPropText(TQOPExportProp::PushIdentity, "Station 'B'"));
    ASSERT_TRUE(nodes[0]->SetValueText("5"));
    Advance(500);
    // Node A keeps its row 1 under the first identity and gets a second one, hence 3 + 1 = 4 rows
    // and ID 4. The quotes in the identity must reach the table as text and not end an SQL
    // literal.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM WValue"), "4");
    EXPECT_EQ(Query("SELECT ValueSrc, ValueReadData FROM WValue WHERE ID = 4"), "Station 'B'\t5");
}

TEST_F(PushValueSQL, ARecordThatCannotBeWrittenStaysQueued)
{
    Advance(3000);
    ASSERT_EQ(pub->Pending(), 0);
    // Dropped behind the table node's back, so the connection holds while the write itself fails.
    Exec("DROP TABLE WValue");
    ASSERT_TRUE(nodes[2]->SetValueText("9"));
    Advance(1000);
    EXPECT_EQ(pub->Pending(), 1) << "the record waits";
    EXPECT_NE(db->Error().find("WValue"), std::string::npos) << db->Error();
    // Built from the table node's own columns, so the queued record fits again. No restart or new
    // push is asked: the waiting record has to go out by itself.
    Exec(SQLTableCreateStatement("WValue", table->GetColumnsSQL()));
    Advance(500);
    EXPECT_EQ(pub->Pending(), 0);
    // Looked up by path, as row numbers of the first table mean nothing in the new one.
    EXPECT_EQ(Query("SELECT ValueReadData FROM WValue WHERE ValueQOSAdd = '" + nodes[2]->GetRootPath() + "'"), "9");
}

TEST_F(PushValueSQL, WriteProcessPollsOncePerRisingEdgeAndCountsTheRowsWritten)
{
    TNodJrnl* journal = MakeJournal();
    Advance(3000);
    TNod* outsider = TNod::Create(TNodVarLong::StaticClass(), "Outsider", *plant);
    Exec("UPDATE WValue SET ValueWriteData = '41', ValueWriteStatus = 10 WHERE ID = 1");
    // Same request status as row 1 and a node that exists in the tree; what differs is that the
    // node was not added to the publication.
    Exec("INSERT INTO WValue (ID, ValueQOSAdd, ValueWriteData, ValueWriteStatus) VALUES (9, '" + outsider->GetRootPath()
        + "', '7', 10)");
    Advance(500);
    EXPECT_EQ(Query("SELECT ValueWriteStatus FROM WValue WHERE ID = 1"), "10") << "no poll without an edge";
    SetWriteProcess(true);
    Advance(200);
    EXPECT_EQ(nodes[0]->GetValueText(), "41");
    EXPECT_EQ(outsider->GetValueText(), "0") << "a node no SQL publication publishes";
    // Both rows match, but the expected text is the first one alone, so row 9 is read by a query
    // of its own. Status 10 has become 1 for the applied row and 102 for the one turned down.
    EXPECT_EQ(Query("SELECT ID, ValueWriteStatus FROM WValue WHERE ID IN (1, 9) ORDER BY ID"), "1\t1");
    EXPECT_EQ(Query("SELECT ValueWriteStatus FROM WValue WHERE ID = 9"), "102");
    // Both rows count, the one answered with 102 included.
    EXPECT_EQ(pub->WriteCount(), 2);
    // The write is journalled, with the node as its source.
    ASSERT_NE(journal->NewestEvent(), nullptr);
    EXPECT_EQ(journal->NewestEvent()->Source(), nodes[0]);
    EXPECT_EQ(journal->NewestEvent()->Record().State, "SQL write: 41");

    // Held true, the input asks no second poll.
    Exec("UPDATE WValue SET ValueWriteData = '43', ValueWriteStatus = 10 WHERE ID = 1");
    Advance(500);
    EXPECT_EQ(nodes[0]->GetValueText(), "41");
    SetWriteProcess(false);
    // The publication needs a cycle with the input false; set back to true without this step, the
    // input would show no new edge.
    Advance(200);
    SetWriteProcess(true);
    Advance(200);
    EXPECT_EQ(nodes[0]->GetValueText(), "43");
    EXPECT_EQ(pub->WriteCount(), 3);
}

TEST(PushValueSQLCount, WrapsBelowTwoBillion)
{
    // The sum wraps at 2,000,000,000: 1,999,999,990 + 15 gives 2,000,000,005 and so 5, while + 9
    // gives 1,999,999,999 and stays. Reaching the limit exactly gives 0.
    struct TCase {
        std::int32_t count, added, expected;
    };
    for (const TCase& c : { TCase { 0, 1, 1 }, TCase { 1'999'999'990, 15, 5 },
             TCase { 1'999'999'990, 9, 1'999'999'999 }, TCase { 1'999'999'999, 1, 0 } })
        EXPECT_EQ(PushValueSQLCount(c.count, c.added), c.expected) << c.count << " + " << c.added;
}

} // namespace
