// The SQL table nodes "Line" and "WValue" on both backends: rows read and written through the row buffer, the
// trace blocks' samples queued and stored in their own tables, the published values and their write-back, each
// checked by an outside program on the same database (python3's sqlite3 module on the SQLite file, psql on the
// test's PostgreSQL server).

#include "journal/SQLTable.h"

#include "journal/JrnlContext.h"
#include "journal/SQLDataBase.h"
#include "journal/SqlDataBaseFixture.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "platform/SqlFixture.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// A trace block as the Line table sees it.
class TTestTrendBlock : public TNodVarDouble, public TSQLTrendSource {
public:
    // Declares the class data that DORVAN_NOD_CLASS_DEF defines below; Block hands the resulting
    // StaticClass to TNod::Create to make these blocks inside the tree.
    DORVAN_NOD_CLASS(TTestTrendBlock);
    bool SqlPublished() const override { return sql; }
    // This kind ends up in the LineKind column, which is why the tests expect 2 there for a
    // registered block.
    std::uint8_t SqlSampleKind() const override { return 2; }
    std::int32_t TrendLineId() const override { return lineId; }
    void SetTrendLineId(std::int32_t id) override { lineId = id; }
    std::string GetCaption() const override { return caption; }
    // With refuse set, a write fails before it reaches the value, so the poll test can have a node
    // that is writable by its attributes and still says no.
    [[nodiscard]] bool SetValue(const QodValue& value) override { return !refuse && TNodVarDouble::SetValue(value); }

    bool refuse = false;
    bool sql = true;
    // 0 means not registered yet. The Line table sets it through SetTrendLineId, and it names the
    // sample table: id 1 stores into LineStep_1.
    std::int32_t lineId = 0;
    std::string caption = "Pressure";
};

} // namespace

// Stands between two unnamed namespaces because the definition is made at file level; the class is
// still visible here, as it is in the same source file.
DORVAN_NOD_CLASS_DEF(TTestTrendBlock, TNodVarDouble, ClassInfoDefault(6, 0))

namespace {

// Builds a sample at 12:00 and the given seconds on 31 January 2024. The time is stored as it is,
// with no conversion to UTC, so second 1 reads back as 20240131120001.
TSQLTrendSample Sample(int second, double value, std::uint8_t status = 0)
{
    return { status, static_cast<std::uint32_t>(PartsToSeconds(2024, 1, 31, 12, 0, second, 0)), value };
}

// Runs each test once per backend on a fresh tree, with a fake clock driving the scheduler. After
// SetUp the database is connected and both tables exist, so a test can use line and value at once.
// Checks go through Outside, which reads the database from another process and so sees what was
// really stored, not what the row buffer holds.
class SQLTableTest : public ::testing::TestWithParam<TSQLBackend> {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path());
        root = TNodRoot::Create(false);
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        if (GetParam() == TSQLBackend::PostgreSQL) {
            UsePostgresServer(m_server);
            // The helper's own skip or failure does not end SetUp, so it is checked here. The
            // table pointers are still null at this point.
            if (IsSkipped() || HasFatalFailure()) return;
            SetUpForPostgres(*db, *m_server);
        }
        line = dynamic_cast<TNodSQLT_Line*>(db->ChildById(TSQLDataBaseProp::Line));
        value = dynamic_cast<TNodSQLT_Value*>(db->ChildById(TSQLDataBaseProp::WValue));
        ASSERT_NE(line, nullptr);
        ASSERT_NE(value, nullptr);
        // The two nodes are also reachable through global functions, which SQLTrendRegisterLine
        // and the like can use without a pointer to the table; TearDown checks that the Line one
        // is gone with its tree.
        EXPECT_EQ(SQLLineTable(), line);
        EXPECT_EQ(SQLValueTable(), value);
        ASSERT_TRUE(db->SetBool(true));
        ASSERT_TRUE(line->SetBool(true));
        ASSERT_TRUE(value->SetBool(true));
        root->Run();
        // The first connection attempt comes after kFirstTestSeconds of scheduler time; two more
        // seconds give it room to finish.
        Advance((TSQLDataBase::kFirstTestSeconds + 2) * 1000);
        ASSERT_TRUE(db->Connected()) << db->Error();
        // The tables look again once a second.
        Advance(1500);
        ASSERT_TRUE(line->TableFound()) << db->Error();
        ASSERT_TRUE(value->TableFound()) << db->Error();
    }
    void TearDown() override
    {
        // The tree goes first, while the program folder and the server are still in place. Its
        // Line node must take itself out of SQLLineTable, or the next test would reach a destroyed
        // node.
        root.reset();
        EXPECT_EQ(SQLLineTable(), nullptr);
        SetProgramFolder("");
    }
    // Moves the fake clock on by ms in steps and runs the scheduler at each one. The step matters
    // to tests that count passes, as the sample queue stores one entry a pass.
    void Advance(int ms, int step = 100)
    {
        m_clock.Advance(
            ms, [&] { root->Run(); }, step);
    }
    // Scheduler passes of 10 ms.
    void Ticks(int n) { Advance(10 * n, 10); }

    // Rows of a query as another program reads them: a line per row, fields joined by "|" without their
    // padding, NULL as "NULL".
    std::string Outside(const std::string& sql)
    {
        ::setenv("DORVAN_OUTSIDE_SQL", sql.c_str(), 1);
        // The statement travels in an environment variable, so quotes in it, such as those of the
        // hostile paths, are not read by the shell. The command line refers to it by name only.
        std::string command;
        if (GetParam() == TSQLBackend::SQLite) {
            // A float with a whole value is printed without its fraction, so that 2.0 reads "2" as
            // psql prints it and one expected text serves both backends. The commit at the end is
            // needed for statements that write: Python's module opens a transaction for them.
            command = "/usr/bin/python3 -c \"import os,sqlite3,sys\n"
                      "c=sqlite3.connect(sys.argv[1])\n"
                      "def f(v):\n"
                      "  if v is None: return 'NULL'\n"
                      "  if isinstance(v,float) and v==int(v): return '%d'%v\n"
                      "  return str(v)\n"
                      "for r in c.execute(os.environ['DORVAN_OUTSIDE_SQL']): print('|'.join(f(v) for v in r))\n"
                      "c.commit()\" "
                + m_folder.Path() + "/Data/DBVexo.db 2>&1";
        } else {
            ::setenv("PGPASSWORD", std::string(TPostgresServer::kRolePassword).c_str(), 1);
            // The options make psql print bare rows: no start-up file, no headers and no command
            // tags, so an INSERT answers with empty text as it does through Python. ON_ERROR_STOP
            // turns a failing statement into a failing exit code.
            command = TPostgresServer::BinaryFolder() + "/psql -X -q -At -F '|' -P null=NULL -h 127.0.0.1 -p "
                + std::to_string(m_server->Port()) + " -U " + std::string(TPostgresServer::kRole) + " -d "
                + std::string(TPostgresServer::kDatabase) + " -v ON_ERROR_STOP=1 -c \"$DORVAN_OUTSIDE_SQL\" 2>&1";
        }
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return "no outside program";
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        // Error output was joined to the normal output, so the returned text says what went wrong
        // and fails the caller's comparison.
        if (pclose(pipe) != 0) return "failed: " + out;
        // Fields without the blanks CHAR columns are padded with.
        std::string clean;
        std::istringstream lines(out);
        std::string row;
        while (std::getline(lines, row)) {
            std::string field;
            std::istringstream fields(row);
            bool first = true;
            while (std::getline(fields, field, '|')) {
                while (!field.empty() && field.back() == ' ') field.pop_back();
                clean += (first ? "" : "|") + field;
                first = false;
            }
            // std::getline gives no last field when a row ends in its separator. The row "2|0||"
            // yields "2", "0" and one empty field, joined to "2|0|", and this line puts the
            // missing bar back.
            if (!row.empty() && row.back() == '|') clean += "|";
            clean += "\n";
        }
        return clean;
    }

    TTestTrendBlock* Block(std::string_view name)
    {
        // The cast needs no check, as the node is created from this very class. The tree owns the
        // block; callers just borrow it.
        return static_cast<TTestTrendBlock*>(TNod::Create(TTestTrendBlock::StaticClass(), name, *root));
    }

    TFakeClock m_clock;
    TTempFolder m_folder;
    TPostgresServer* m_server = nullptr;
    TJrnlContext jrnlContext;
    TNodRootOwner root;
    TSQLDataBase* db = nullptr;
    TNodSQLT_Line* line = nullptr;
    TNodSQLT_Value* value = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Backends, SQLTableTest, ::testing::Values(TSQLBackend::SQLite, TSQLBackend::PostgreSQL),
    [](const auto& info) { return info.param == TSQLBackend::SQLite ? "SQLite" : "PostgreSQL"; });

TEST_P(SQLTableTest, TheRowBufferInsertsSelectsUpdatesAndDeletesRows)
{
    // The list begins with a comma because it follows the ID column. The widths in it are the
    // limits the test meets below: a title keeps 63 characters.
    EXPECT_EQ(line->GetColumnsSQL(), ",LineKind TINYINT,LineQOSAdd CHAR(127),LineTitle CHAR(63)");
    EXPECT_EQ(line->MaxId(), 0) << "an empty table";
    // InsertRow returns the new ID and leaves the row in the buffer marked dirty; the field values
    // reach the database with UpdateRow, which clears the mark.
    ASSERT_EQ(line->InsertRow(), 1);
    EXPECT_TRUE(line->RowDirty());
    line->SetFieldNumber(TNodSQLT_Line::LineKind, 2);
    line->SetFieldText(TNodSQLT_Line::LineQOSAdd, ":Process:T1");
    line->SetFieldText(TNodSQLT_Line::LineTitle, std::string(100, 'x')); // longer than its column
    ASSERT_TRUE(line->UpdateRow()) << db->Error();
    EXPECT_FALSE(line->RowDirty());
    // No field is set for this row, yet it is stored as kind 0 with empty texts: the buffer does
    // not carry row 1's values over.
    ASSERT_EQ(line->InsertRow(), 2);
    ASSERT_TRUE(line->UpdateRow());
    EXPECT_EQ(Outside("SELECT ID, LineKind, LineQOSAdd, LineTitle FROM Line ORDER BY ID"),
        "1|2|:Process:T1|" + std::string(63, 'x') + "\n2|0||\n");

    // Rows another program wrote: NULLs, a kind out of range, texts longer than the buffer keeps.
    EXPECT_EQ(Outside("INSERT INTO Line (ID) VALUES (7)"), "");
    EXPECT_EQ(Outside("UPDATE Line SET LineKind = 9, LineTitle = 'Niveau d''eau' WHERE ID = 2"), "");
    // Columns that are NULL read as 0 and empty text, so callers need not tell them from unset
    // fields.
    ASSERT_TRUE(line->SelectRow(7));
    EXPECT_EQ(line->CurrentRow(), 7);
    EXPECT_EQ(line->Field(TNodSQLT_Line::LineKind).number, 0);
    EXPECT_EQ(line->Field(TNodSQLT_Line::LineTitle).text, "");
    ASSERT_TRUE(line->SelectRow(2));
    EXPECT_EQ(line->Field(TNodSQLT_Line::LineKind).number, 4) << "clamped to 0..4";
    EXPECT_EQ(line->Field(TNodSQLT_Line::LineTitle).text, "Niveau d'eau");
    // The highest ID, not the number of rows: three rows exist, with IDs 1, 2 and 7.
    EXPECT_EQ(line->MaxId(), 7);

    // Deletes the row in the buffer, which is still row 2 from the last SelectRow; asking for
    // MaxId did not change it. Afterwards no row is current.
    EXPECT_TRUE(line->DeleteRow());
    EXPECT_EQ(line->CurrentRow(), 0);
    EXPECT_FALSE(line->SelectRow(2));
    EXPECT_FALSE(line->SelectRow(0));
    EXPECT_EQ(Outside("SELECT ID FROM Line ORDER BY ID"), "1\n7\n");

    // UpdateField takes only a column of the table's own; its value is bound.
    EXPECT_FALSE(line->UpdateField(1, "LineKind=0, LineTitle", 3));
    // A column name cannot be bound like a value, so it has to match one of the table's columns
    // exactly. The text on the line before contains two real names and is still refused.
    EXPECT_FALSE(line->UpdateField(1, "Nothing", 3));
    EXPECT_FALSE(line->UpdateField(0, "LineKind", 3));
    EXPECT_TRUE(line->UpdateField(1, "LineKind", 3));
    EXPECT_EQ(Outside("SELECT LineKind, LineTitle FROM Line WHERE ID = 1"), "3|" + std::string(63, 'x') + "\n");
}

TEST_P(SQLTableTest, ADisabledTableOrADisconnectedDatabaseDoesNothing)
{
    ASSERT_TRUE(line->SetBool(false));
    EXPECT_EQ(line->InsertRow(), 0);
    EXPECT_EQ(line->MaxId(), 0);
    ASSERT_TRUE(line->SetBool(true));
    // Enabled again, the table has to find itself in the database before it can be used, which it
    // tries once a second; 1.5 seconds cover one look.
    Advance(1500);
    ASSERT_TRUE(line->TableFound());
    ASSERT_TRUE(db->SetBool(false));
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(line->InsertRow(), 0);
    EXPECT_FALSE(line->SelectRow(1));
    EXPECT_FALSE(line->UpdateRow());
}

// The path is a bound value: a path that once selected every row of Line when pasted into the statement's
// quotes finds only its own row.
TEST_P(SQLTableTest, FindLineTakesThePathAsAValueNotAsStatementText)
{
    TTestTrendBlock* first = Block("B1");
    // Between the quotes of a pasted condition this name would close the text and add a comparison
    // that is true for every row.
    TTestTrendBlock* hostile = Block("x') OR ('1'='1");
    ASSERT_NE(hostile, nullptr);
    ASSERT_EQ(hostile->GetName(), "x') OR ('1'='1") << "the test needs a name with quotes";
    // FindLine looks up and adds nothing, so the first block registered next still gets ID 1.
    EXPECT_EQ(line->FindLine(*hostile), 0);
    EXPECT_EQ(line->RegisterLine(*first), 1);
    EXPECT_EQ(line->FindLine(*hostile), 0) << "the hostile path selected the row of another block";
    EXPECT_EQ(line->RegisterLine(*hostile), 2);
    EXPECT_EQ(line->FindLine(*hostile), 2);
    EXPECT_EQ(line->FindLine(*first), 1);
    // Both rows stay in the table, as the last check shows; the 0 comes from the block's own
    // setting.
    hostile->sql = false;
    EXPECT_EQ(line->FindLine(*hostile), 0) << "a block that does not publish has no line";
    EXPECT_EQ(Outside("SELECT ID, LineKind, LineQOSAdd, LineTitle FROM Line ORDER BY ID"),
        "1|2|" + first->GetRootPath() + "|Pressure\n2|2|" + hostile->GetRootPath() + "|Pressure\n");
}

TEST_P(SQLTableTest, SamplesReachTheBlocksOwnTableOneATick)
{
    TTestTrendBlock* block = Block("Flow");
    TTestTrendBlock* silent = Block("Silent");
    silent->sql = false;
    EXPECT_FALSE(line->QueueSample(*silent, Sample(0, 1)));
    // Two of the four samples share 12:00:02 with different values: -0.25 came first and is kept,
    // while 99 must not replace it.
    for (const auto& sample : { Sample(1, 1.5, 3), Sample(2, -0.25), Sample(2, 99.0), Sample(3, 1e-9) })
        EXPECT_TRUE(line->QueueSample(*block, sample));
    EXPECT_EQ(line->QueuedCount(), 4u);
    // Storing is spread over scheduler passes, so four samples need four passes: one here, three
    // below.
    Ticks(1);
    EXPECT_EQ(line->QueuedCount(), 3u) << "one sample a tick";
    Ticks(3);
    EXPECT_EQ(line->QueuedCount(), 0u);
    // The block had no ID when its samples were queued; it got one on the way to the database, so
    // callers do not have to register it first.
    EXPECT_EQ(block->lineId, 1);
    EXPECT_EQ(silent->lineId, 0);
    // A dot whatever the kernel's separator; one row per time (the second sample of 12:00:02 is not stored).
    EXPECT_EQ(Outside("SELECT LStepDate, LStepValue, LStepKind FROM LineStep_1 ORDER BY LStepDate"),
        "20240131120001|1.5|3\n20240131120002|-0.25|0\n20240131120003|0|0\n");
    EXPECT_EQ(Outside("SELECT ID, LineQOSAdd FROM Line"), "1|" + block->GetRootPath() + "\n");
    EXPECT_EQ(line->DroppedCount(), 1u) << "the sample of a time already stored";

    // A sample table dropped by someone else is made again for the next sample.
    EXPECT_EQ(Outside("DROP TABLE LineStep_1"), "");
    // Two samples are queued because the first one meets the missing table. Only sample 5 is among
    // the rows read back, and the earlier rows went with the old table.
    EXPECT_TRUE(line->QueueSample(*block, Sample(4, 4)));
    EXPECT_TRUE(line->QueueSample(*block, Sample(5, 5)));
    Ticks(2);
    EXPECT_EQ(Outside("SELECT LStepDate, LStepValue FROM LineStep_1 ORDER BY LStepDate"), "20240131120005|5\n");
}

// Renamed, a block's new address gets a row of its own; its samples keep going to the table of its first id
// (until the next start), and they still arrive: the queue finds the block under its new address.
TEST_P(SQLTableTest, ARenamedBlockRegistersItsNewAddressAndKeepsItsTable)
{
    TTestTrendBlock* block = Block("Flow");
    EXPECT_TRUE(line->QueueSample(*block, Sample(1, 1)));
    Ticks(2);
    ASSERT_EQ(block->lineId, 1);
    // Changes the path that GetRootPath gives while a row under ":Flow" is already stored, so the
    // lookup by path finds no row for the block.
    ASSERT_TRUE(block->Rename("Debit"));
    block->caption = "Debit";
    // Adds row 2 for the new path but leaves lineId at 1, since that number also picks the sample
    // table. Taking the new ID would split the block's history over two tables.
    SQLTrendRegisterLine(*block);
    EXPECT_EQ(block->lineId, 1);
    EXPECT_EQ(Outside("SELECT ID, LineQOSAdd, LineTitle FROM Line ORDER BY ID"),
        "1|:Flow|Pressure\n2|" + block->GetRootPath() + "|Debit\n");
    EXPECT_TRUE(line->QueueSample(*block, Sample(2, 2)));
    Ticks(2);
    EXPECT_EQ(Outside("SELECT LStepValue FROM LineStep_1 ORDER BY LStepDate"), "1\n2\n");
    // Each backend keeps its list of tables elsewhere. PostgreSQL folds unquoted names to lower
    // case, hence linestep_2.
    EXPECT_EQ(Outside(GetParam() == TSQLBackend::SQLite
                      ? "SELECT COUNT(*) FROM sqlite_master WHERE name = 'LineStep_2'"
                      : "SELECT COUNT(*) FROM information_schema.tables WHERE table_name = 'linestep_2'"),
        "0\n")
        << "no second table";
}

TEST_P(SQLTableTest, AFullQueueWithTheDatabaseDownKeepsTheNewestSamplesAndCountsTheRest)
{
    TTestTrendBlock* block = Block("Flow");
    ASSERT_TRUE(db->SetBool(false));
    ASSERT_FALSE(db->Connected());
    // The queue holds one entry fewer than kQueueEntries. Five more than kQueueEntries therefore
    // push out six: samples 0 to 5 are counted as dropped and sample 6 is the oldest left.
    const int total = static_cast<int>(TNodSQLT_Line::kQueueEntries) + 5;
    for (int i = 0; i < total; ++i) ASSERT_TRUE(line->QueueSample(*block, Sample(0, i)));
    EXPECT_EQ(line->QueuedCount(), TNodSQLT_Line::kQueueEntries - 1);
    EXPECT_EQ(line->DroppedCount(), 6u);
    // Runs the scheduler with the database off: a pass must not take a sample from the queue that
    // it cannot store.
    Advance(100);
    EXPECT_EQ(line->QueuedCount(), TNodSQLT_Line::kQueueEntries - 1) << "kept while the database is down";
    ASSERT_TRUE(db->SetBool(true));
    Advance(200);
    ASSERT_TRUE(db->Connected()) << db->Error();
    ASSERT_LT(line->QueuedCount(), TNodSQLT_Line::kQueueEntries - 1);
    // The first stored is the oldest kept: sample 6 (the samples share one time: the others are not stored).
    EXPECT_EQ(Outside("SELECT LStepValue FROM LineStep_1"), "6\n");
}

TEST_P(SQLTableTest, PublishedValuesHaveOneRowPerSourceAndPath)
{
    auto* level = static_cast<TNodVarDouble*>(TNod::Create(TNodVarDouble::StaticClass(), "Level", *root));
    auto* pump = static_cast<TNodVarBoolean*>(TNod::Create(TNodVarBoolean::StaticClass(), "Pump", *root));
    TSQLPushRecord record;
    record.node = level;
    record.type = static_cast<std::uint8_t>(TQodType::Double);
    // A published value carries its time in UTC and the column shows local time, so noon is
    // converted here to read back as 20240131120000. The trend samples above are not converted.
    record.time = static_cast<std::uint32_t>(LocalToUtc(PartsToSeconds(2024, 1, 31, 12, 0, 0, 0)));
    record.real = 2.5;
    ASSERT_TRUE(value->PublishValue("Site A", record)) << db->Error();
    record.real = 3.75;
    // The same label and node as before, so row 1 is updated from 2.5 to 3.75 and no row is added.
    // The next call changes the label alone and gets row 2.
    ASSERT_TRUE(value->PublishValue("Site A", record));
    ASSERT_TRUE(value->PublishValue("O'Brien", record)) << "a label with a quote is a value like any other";
    // The record is reused with its old real value of 3.75. The type decides which member is read,
    // so row 3 must show True.
    record.node = pump;
    record.type = static_cast<std::uint8_t>(TQodType::Boolean);
    record.boolean = true;
    // The flag shows in the read status: row 3 has 101 where the rows without it have 10.
    record.flag = 1;
    ASSERT_TRUE(value->PublishValue("Site A", record));
    EXPECT_EQ(value->FindValueRow("Site A", *level), 1);
    EXPECT_EQ(value->FindValueRow("O'Brien", *level), 2);
    EXPECT_EQ(value->FindValueRow("x') OR ('1'='1", *level), 0);
    EXPECT_EQ(Outside("SELECT ID, ValueSrc, ValueQOSAdd, ValueKind, ValueTitle, ValueTime, ValueReadData, "
                      "ValueReadStatus, ValueWriteStatus, ValueWriteEnable FROM WValue ORDER BY ID"),
        "1|Site A|" + level->GetRootPath() + "|2|" + level->GetCaption() + "|20240131120000|3,75|10|0|1\n"
            + "2|O'Brien|" + level->GetRootPath() + "|2|" + level->GetCaption() + "|20240131120000|3,75|10|0|1\n"
            + "3|Site A|" + pump->GetRootPath() + "|1|" + pump->GetCaption() + "|20240131120000|True|101|0|1\n");
    // A record without a node has no path to file the value under, so it is refused.
    TSQLPushRecord none;
    EXPECT_FALSE(value->PublishValue("Site A", none));
}

TEST_P(SQLTableTest, PollWritesAnswersEachRequestOnceWithItsStatus)
{
    auto* setpoint = static_cast<TNodVarLong*>(TNod::Create(TNodVarLong::StaticClass(), "Setpoint", *root));
    auto* fixed = static_cast<TNodVarLong*>(TNod::Create(TNodVarLong::StaticClass(), "Fixed", *root));
    auto* secret = static_cast<TNodVarLong*>(TNod::Create(TNodVarLong::StaticClass(), "Secret", *root));
    TTestTrendBlock* refusing = Block("Refusing");
    refusing->refuse = true;
    // Takes away just the writable bit and leaves the other attributes, so the refusal in row 2
    // can come from nothing else.
    fixed->SetAttrib(fixed->Attrib() & ~kAttrWritable);
    ASSERT_EQ(fixed->Attrib() & kAttrWritable, 0);
    // The status is kept as text because it is pasted into the INSERT, where it has to be able to
    // say NULL.
    struct TRow {
        int id;
        std::string path;
        std::string data;
        std::string status;
        std::string answer;
    };
    const std::vector<TRow> rows = {
        { 1, setpoint->GetRootPath(), "42", "10", "1" }, // published and writable: written
        { 2, fixed->GetRootPath(), "43", "10", "102" }, // keeps no value from outside
        { 3, secret->GetRootPath(), "44", "10", "102" }, // not published by this station
        { 4, ":Process:Gone", "45", "10", "103" }, // names nothing
        { 5, "../../etc/passwd", "46", "10", "103" }, // outside the tree
        { 6, setpoint->GetRootPath(), "47", "1", "1" }, // answered already: left alone
        { 7, setpoint->GetRootPath(), "48", "NULL", "NULL" }, // no request
        { 8, refusing->GetRootPath(), "12", "10", "102" }, // refused by the node
        // Read without its tab, the path would name the set point: as held, it names nothing.
        { 9, setpoint->GetRootPath() + "\t", "49", "10", "103" },
        { 10, "\t" + setpoint->GetRootPath(), "50", "10", "103" },
    };
    for (const TRow& row : rows)
        ASSERT_EQ(Outside("INSERT INTO WValue (ID, ValueQOSAdd, ValueWriteData, ValueWriteStatus) VALUES ("
                      + std::to_string(row.id) + ", '" + row.path + "', '" + row.data + "', " + row.status + ")"),
            "");
    // Stands in for the station's choice of published nodes. The node "Secret" is writable, so its
    // 102 comes from this answer alone.
    const auto published = [&](TNod& node) { return &node != secret; };
    // Status 10 marks an open request. Eight of the ten rows have it; row 6 with 1 and row 7 with
    // NULL are not picked up.
    EXPECT_EQ(value->PollWrites(published), 8);
    // 42 comes from row 1. Rows 6, 7, 9 and 10 also mention the set point, and a later value here
    // would mean that one of them was written.
    EXPECT_EQ(setpoint->GetValueText(), "42");
    EXPECT_EQ(fixed->GetValueText(), "0");
    EXPECT_EQ(secret->GetValueText(), "0");
    std::string expected;
    for (const TRow& row : rows) expected += std::to_string(row.id) + "|" + row.answer + "\n";
    EXPECT_EQ(Outside("SELECT ID, ValueWriteStatus FROM WValue ORDER BY ID"), expected);
    // Each answer replaced the 10 in its row, so a second poll selects nothing and no value is
    // written twice.
    EXPECT_EQ(value->PollWrites(published), 0) << "nothing left to answer";
}

// A status update that does not take the row out of the selection (here a trigger puts the request back) ends
// the poll instead of looping for ever.
TEST_P(SQLTableTest, APollWhoseStatusUpdateDoesNotHoldEnds)
{
    if (GetParam() != TSQLBackend::SQLite) GTEST_SKIP() << "the trigger is written for SQLite";
    auto* setpoint = static_cast<TNodVarLong*>(TNod::Create(TNodVarLong::StaticClass(), "Setpoint", *root));
    // The poll's answer of 1 fires the trigger, which sets the row back to 10. The condition on
    // NEW.ValueWriteStatus keeps the trigger's own update from touching the row again. The INSERT
    // below does not fire it, as it runs on updates only.
    ASSERT_EQ(Outside("CREATE TRIGGER Again AFTER UPDATE ON WValue BEGIN UPDATE WValue SET ValueWriteStatus = 10 "
                      "WHERE ID = NEW.ID AND NEW.ValueWriteStatus <> 10; END"),
        "");
    ASSERT_EQ(Outside("INSERT INTO WValue (ID, ValueQOSAdd, ValueWriteData, ValueWriteStatus) VALUES (1, '"
                  + setpoint->GetRootPath() + "', '5', 10)"),
        "");
    // The request counts as answered once although its row still says 10. The poll must notice
    // that it met the same row again and stop.
    EXPECT_EQ(value->PollWrites([](TNod&) { return true; }), 1);
    EXPECT_EQ(setpoint->GetValueText(), "5");
}

} // namespace
