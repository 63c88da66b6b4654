// The data-access layer on both backends, with the statements the program writes (the journal's table is the
// model: its CREATE TABLE, existence test, INSERT of 13 values, acknowledgement UPDATE and start-up SELECT TOP).

#include "SqlFixture.h"

#include <gtest/gtest.h>

namespace {

// The values of a journal row that tests vary; Insert fills in the others. The address and the
// caption come first, so a test can give just those two and take the defaults for the rest.
struct TEvent {
    std::string url;
    std::string caption;
    std::string kind = "A";
    int family = 0;
    bool diff = false;
};

// Each TEST_P below runs once for every backend listed at the end, with the same statements and
// the same expected values, so a difference between the databases has to be evened out below
// TSQLCmd.
class SqlCmdTest : public SqlBackendFixture {
protected:
    void CreateJournal() { Exec(kCreateJrnl); }

    // The journal's insert: 13 values in column order; answers the new row's id (0 when it failed).
    std::int64_t Insert(TSQLCmd& cmd, const TEvent& event)
    {
        EXPECT_TRUE(cmd.Prepare(kInsertJrnl));
        // Values bind in the order of these calls, so the sequence must follow the column order.
        // The id is not among them because the database gives it. It is field 0, so the n-th value
        // here reads back as field n: the address is the third call and field 3.
        cmd.AddParamString("20240131120000");
        cmd.AddParamString("20240131115959");
        cmd.AddParamString(event.url);
        cmd.AddParamString("Site 1");
        cmd.AddParamString(event.caption);
        cmd.AddParamString("On");
        cmd.AddParamString(event.kind);
        cmd.AddParamString(std::string(8, '0'));
        cmd.AddParamInt(event.family);
        cmd.AddParamString("");
        cmd.AddParamInt(-7);
        cmd.AddParamBool(event.diff);
        cmd.AddParamString("to do");
        if (!cmd.Execute()) {
            // ASSERT macros cannot be used in a function that returns a value, so the failure is
            // recorded and 0 returned, which no real row has, since ids start at 1.
            ADD_FAILURE() << cmd.ErrorText();
            return 0;
        }
        return cmd.LastInsertId();
    }

    bool TableExists()
    {
        const auto cmd = Cmd();
        EXPECT_TRUE(cmd->Prepare(kJrnlExists));
        const bool found = cmd->OpenQuery();
        // OpenQuery answers false both for no row and for an error, so only the error text tells a
        // missing table from a failed statement.
        EXPECT_EQ(cmd->ErrorText(), "") << "no row is no failure";
        return found;
    }
};

TEST_P(SqlCmdTest, TheJournalsTableIsMadeFilledAndReadBackNewestFirst)
{
    EXPECT_FALSE(TableExists());
    CreateJournal();
    EXPECT_TRUE(TableExists());

    const auto cmd = Cmd();
    // The address holds a colon and the kind is a question mark, both of which mark parameters in
    // SQL, and the caption has bytes above 0x7F. All must pass as plain data.
    EXPECT_EQ(Insert(*cmd,
                  { ":Process.Res1",
                      "D\xE9"
                      "faut \x80 1",
                      "?", -1, true }),
        1)
        << "the first row of an empty table gets id 1, and the caller has it without reading MAX(ID)";
    EXPECT_EQ(Insert(*cmd, { ":Process.Res2?3", "second", "D", 5, false }), 2);

    // TOP is SQL Server syntax that neither SQLite nor PostgreSQL knows, so the statement has to
    // be rewritten before it reaches the database.
    ASSERT_TRUE(cmd->Prepare("SELECT TOP 10 * FROM JRNL ORDER BY Id DESC"));
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    EXPECT_EQ(cmd->GetInt(0), 2) << "newest first";
    EXPECT_EQ(cmd->GetString(3), ":Process.Res2?3");
    EXPECT_EQ(cmd->GetString(7), "D");
    EXPECT_FALSE(cmd->GetBool(12));
    // OpenQuery already stands on the first row, so a single Next leads to the second, which is
    // the older one.
    ASSERT_TRUE(cmd->Next());
    EXPECT_EQ(cmd->GetInt(0), 1);
    EXPECT_EQ(cmd->GetString(1), "20240131120000");
    EXPECT_EQ(cmd->GetString(5),
        "D\xE9"
        "faut \x80 1")
        << "Windows-1252 text comes back as it went in";
    EXPECT_EQ(cmd->GetString(7), "?");
    EXPECT_EQ(cmd->GetString(8), "00000000");
    EXPECT_EQ(cmd->GetInt(9), -1) << "a negative family stays negative";
    EXPECT_EQ(cmd->GetInt(11), -7);
    EXPECT_TRUE(cmd->GetBool(12));
    EXPECT_EQ(cmd->GetString(13), "to do");
    EXPECT_EQ(cmd->GetString(14), "") << "a NULL column reads empty";

    // The result set shares the command's position: the values read through it below are those of
    // the row with id 1, where Next has stopped.
    TSQLResultSet* rows = cmd->ResultSet();
    ASSERT_NE(rows, nullptr);
    // The id, the 13 inserted values and three columns that the insert leaves out, fields 14 to
    // 16.
    EXPECT_EQ(rows->FieldCount(), 17);
    EXPECT_EQ(rows->FieldIndex("DATEORG"), 2) << "fields by name, case ignored";
    EXPECT_EQ(rows->FieldIndex("nothing"), -1);
    EXPECT_EQ(rows->FieldKind(12), TSQLFieldKind::Boolean);
    EXPECT_EQ(rows->AsText(12), "True");
    EXPECT_TRUE(rows->IsNull(14));
    EXPECT_DOUBLE_EQ(rows->AsFloat(9), -1.0);

    EXPECT_FALSE(cmd->Next()) << "two rows only";
    EXPECT_EQ(cmd->GetInt(0), 0) << "past the last row every field reads as nothing";
    EXPECT_EQ(cmd->GetRowText(), "");
}

TEST_P(SqlCmdTest, ParametersBindByPositionWhateverTheirNames)
{
    CreateJournal();
    const auto cmd = Cmd();
    const std::int64_t id = Insert(*cmd, { ":A", "c" });

    // The acknowledgement: its fourth marker is named :P4, and the WHERE part comes with the list emptied.
    ASSERT_TRUE(cmd->Prepare("UPDATE \"JRNL\" SET   AckGroup = :P0, AckInfo = :P1, Action = :P2"));
    // Belongs to no marker of the finished statement. It gives AppendTextClearParams something to
    // remove; left in the list, it would shift each later value by one marker.
    cmd->AddParamString("left over");
    ASSERT_TRUE(cmd->AppendTextClearParams(" WHERE Id = :P4"));
    EXPECT_EQ(cmd->ParamCount(), 0u);
    // Four values for :P0, :P1, :P2 and :P4, in the order the markers stand in the text. The last
    // value goes to :P4 although there is no :P3.
    cmd->AddParamString("0000000F");
    cmd->AddParamString("acknowledged by Admin");
    cmd->AddParamString("called");
    cmd->AddParamInt(static_cast<std::int32_t>(id));
    ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    EXPECT_EQ(cmd->LastInsertId(), 0) << "no insert, no id";

    ASSERT_TRUE(cmd->Prepare("SELECT AckGroup, AckInfo, Action FROM \"JRNL\" WHERE Id = :P0"));
    cmd->AddParamInt(static_cast<std::int32_t>(id));
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    EXPECT_EQ(cmd->GetRowText(), "0000000F\tacknowledged by Admin\tcalled");

    // One value too few: nothing runs, and the message says why.
    ASSERT_TRUE(cmd->Prepare("UPDATE \"JRNL\" SET AckInfo = :P0 WHERE Id = :P1"));
    cmd->AddParamString("never");
    EXPECT_FALSE(cmd->Execute());
    EXPECT_NE(cmd->ErrorText().find("2 parameter markers and 1 values"), std::string::npos) << cmd->ErrorText();
}

TEST_P(SqlCmdTest, AValueIsStoredAsItIsAndNeverRunsAsSQL)
{
    CreateJournal();
    const auto cmd = Cmd();
    // Pasted into the statement, the quote and bracket would end the value, DROP TABLE would run
    // and the dashes would hide the rest. The tail holds marker and literal forms that the
    // rewriting of statements might take hold of. The text is used twice, as a stored value and as
    // a search value.
    const std::string hostile = "x'); DROP TABLE JRNL; -- \" :P1 ? $1 N'y'";
    const std::int64_t id = Insert(*cmd, { hostile, "c" });
    ASSERT_GT(id, 0);
    EXPECT_TRUE(TableExists());
    ASSERT_TRUE(cmd->Prepare("SELECT URL FROM \"JRNL\" WHERE URL = :P0"));
    cmd->AddParamString(hostile);
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    EXPECT_EQ(cmd->GetString(0), hostile);

    // A string parameter carries 255 characters at most.
    ASSERT_TRUE(cmd->Prepare("UPDATE \"JRNL\" SET ToDo = :P0 WHERE Id = :P1"));
    cmd->AddParamString(std::string(300, 'w'));
    cmd->AddParamInt(static_cast<std::int32_t>(id));
    // The cut is silent: Execute succeeds although the last 45 of the 300 characters are not
    // stored.
    ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    ASSERT_TRUE(cmd->Prepare("SELECT ToDo FROM \"JRNL\""));
    ASSERT_TRUE(cmd->OpenQuery());
    EXPECT_EQ(cmd->GetString(0), std::string(255, 'w'));
}

TEST_P(SqlCmdTest, FieldReadersTrimCutAndClampAsTheProgramExpects)
{
    Exec("CREATE TABLE T (A CHAR(255), B CHAR(30), C INTEGER, D INTEGER, E CHAR(10))");
    const auto cmd = Cmd();
    ASSERT_TRUE(cmd->Prepare("INSERT INTO T (A, B, C, D, E) VALUES (:P0, :P1, :P2, :P3, :P4)"));
    cmd->AddParamString("pad   ");
    cmd->AddParamString("tab\there\rcr");
    // 70000 and -5 lie on either side of the range of GetWord, 0 to 65535, and so read as 65535
    // and 0. GetInt keeps the sign.
    cmd->AddParamInt(70000);
    cmd->AddParamInt(-5);
    cmd->AddParamString("yes");
    ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    // C is 1 here against 70000 above, so this row comes second in the descending order. Its f is
    // the false counterpart of the yes in the first row.
    ASSERT_TRUE(cmd->Prepare("INSERT INTO T (A, B, C, D, E) VALUES (:P0, 'second', 1, 2, 'f')"));
    cmd->AddParamString(std::string(255, 'a'));
    ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();

    ASSERT_TRUE(cmd->Prepare("SELECT A, B, C, D, E FROM T ORDER BY C DESC"));
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    EXPECT_EQ(cmd->GetString(0), "pad") << "trailing blanks go (and the padding of a CHAR column)";
    EXPECT_EQ(cmd->GetString(1), "tabherecr") << "control characters go";
    EXPECT_EQ(cmd->GetStringN(1, 3), "tab");
    EXPECT_EQ(cmd->GetStringN(0, 2), "pa");
    EXPECT_EQ(cmd->GetWord(2), 65535);
    EXPECT_EQ(cmd->GetWord(3), 0);
    EXPECT_EQ(cmd->GetInt(3), -5);
    EXPECT_TRUE(cmd->GetBool(4));
    EXPECT_EQ(cmd->GetRowText(), "pad\ttabherecr\t70000\t-5\tyes");
    ASSERT_TRUE(cmd->Next());
    EXPECT_EQ(cmd->GetRowText(), std::string(255, 'a')) << "a first field of 255 characters is the whole row text";
    EXPECT_FALSE(cmd->GetBool(4));
    // The fields run from 0 to 4. An index on either side gives an empty value, not an error.
    EXPECT_EQ(cmd->GetInt(5), 0) << "no such field";
    EXPECT_EQ(cmd->GetString(-1), "");
    // A blank that a cut leaves last goes too: a text read, stored and read again comes back the same.
    ASSERT_TRUE(cmd->Prepare("SELECT 'two words'"));
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    EXPECT_EQ(cmd->GetStringN(0, 4), "two");
}

TEST_P(SqlCmdTest, TextsReadTheSameInPlaceAsIntoATextAcrossTheCodePageAndTheCuts)
{
    // Plain ASCII is read where the database holds it; any other text is converted from UTF-8, and loses its
    // control characters, then every text is cut to 255, cut to n, and loses its trailing blanks. The cases sit at
    // each boundary: non-ASCII near and past 255 characters (twice as many bytes in the database), control
    // characters before and after the cut, a blank that a cut leaves last.
    struct TCase {
        std::string stored; // Windows-1252, as bound
        // The most characters a reader may return, counted in Windows-1252 and not in the bytes of
        // UTF-8.
        std::size_t n;
        std::string read;
    };
    // Each of these characters takes two bytes in UTF-8, so the 255 fill 510 bytes. A limit
    // applied to the database's bytes would cut the text in half.
    const std::string e255(255, '\xE9');
    // Control characters count towards the 255. Of 250 letters, four tabs and bcdefgh, the first
    // 255 characters end with b; the tabs then go and 251 characters remain. The byte 0x7F is not
    // treated as a control character and stays.
    const TCase cases[] = {
        { "plain text", 255, "plain text" },
        { "caf\xE9\tau lait\r  ", 255,
            "caf\xE9"
            "au lait" },
        { "\x80uro \x9Cuvre", 255, "\x80uro \x9Cuvre" },
        { e255, 255, e255 },
        { e255, 3, "\xE9\xE9\xE9" },
        { std::string(200, '\xE9'), 255, std::string(200, '\xE9') },
        { std::string(300, 'a'), 255, std::string(255, 'a') },
        { std::string(300, '\xE9'), 255, e255 },
        { std::string(250, 'a') + "\t\t\t\tbcdefgh", 255, std::string(250, 'a') + "b" },
        { std::string(250, '\xE9') + "\t\t\t\tbcdefgh", 255, std::string(250, '\xE9') + "b" },
        { "ab\x01" + std::string(252, 'c'), 255, "ab" + std::string(252, 'c') },
        { std::string(20, 'a') + "\tb", 255, std::string(20, 'a') + "b" },
        { std::string(31, 'a') + "\xE9", 255, std::string(31, 'a') + "\xE9" },
        { "x\x7Fy", 255, "x\x7Fy" },
        { "two words", 4, "two" },
        { "d\xE9j\xE0 vu", 5, "d\xE9j\xE0" },
        { std::string(254, 'x') + " ", 255, std::string(254, 'x') },
        { "", 255, "" },
    };
    // Texts longer than a parameter carries are stored in two parts.
    Exec("CREATE TABLE T (Id INTEGER, A TEXT)");
    const auto cmd = Cmd();
    // The index is stored as Id, so that ORDER BY Id returns the rows in the order of the cases.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string& stored = cases[i].stored;
        ASSERT_TRUE(cmd->Prepare("INSERT INTO T (Id, A) VALUES (:P0, :P1)"));
        cmd->AddParamInt(static_cast<std::int32_t>(i));
        // 200 stays below the 255 a parameter carries. The longest text has 300 characters, so the
        // rest, 100 at most, fits the single update that follows.
        cmd->AddParamString(stored.substr(0, 200));
        ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
        if (stored.size() <= 200) continue;
        ASSERT_TRUE(cmd->Prepare("UPDATE T SET A = A || :P0 WHERE Id = :P1"));
        cmd->AddParamString(stored.substr(200));
        cmd->AddParamInt(static_cast<std::int32_t>(i));
        ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    }
    ASSERT_TRUE(cmd->Prepare("SELECT A, Id FROM T ORDER BY Id"));
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    // Starts filled and is passed again for each row, so GetStringInto has to replace the content
    // rather than add to it.
    std::string into = "room used again";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(cmd->GetStringView(0, c.n), c.read);
        cmd->GetStringInto(0, c.n, into);
        EXPECT_EQ(into, c.read);
        EXPECT_EQ(cmd->GetStringN(0, c.n), c.read);
        // GetString takes no length and cuts at 255, so it can be compared only where the case
        // uses that limit.
        if (c.n == 255) {
            EXPECT_EQ(cmd->GetString(0), c.read);
        }
        const bool more = cmd->Next();
        // c refers to the array element itself, so its address tells whether this is the last
        // case. Next must succeed after every other one, which keeps rows and cases in step.
        EXPECT_EQ(more, &c != &cases[std::size(cases) - 1]);
    }
    // No row: every reader is empty.
    EXPECT_EQ(cmd->GetStringView(0, 255), "");
    cmd->GetStringInto(0, 255, into);
    EXPECT_EQ(into, "");
}

TEST_P(SqlCmdTest, FailuresAreErrorTextsAndNoRowIsNoFailure)
{
    const auto cmd = Cmd();
    EXPECT_FALSE(cmd->Execute()) << "no statement";
    EXPECT_FALSE(cmd->Next());

    // Prepare accepts the faulty text, and the error appears only at Execute. The statement holds
    // a line break to check that the message still comes as a single line.
    ASSERT_TRUE(cmd->Prepare("SELEC nonsense\r\nFROM"));
    EXPECT_FALSE(cmd->Execute());
    EXPECT_FALSE(cmd->ErrorText().empty());
    EXPECT_EQ(cmd->ErrorText().find_first_of("\r\n"), std::string::npos) << cmd->ErrorText();

    // The table is created further down, so this query is a real database error. The later query
    // on the empty table also answers false, but with an empty error text.
    ASSERT_TRUE(cmd->Prepare("SELECT * FROM \"JRNL\""));
    EXPECT_FALSE(cmd->OpenQuery());
    EXPECT_NE(cmd->ErrorText().find_first_of("jJ"), std::string::npos)
        << "names the missing table: " << cmd->ErrorText();

    CreateJournal();
    ASSERT_TRUE(cmd->Prepare("SELECT MAX(ID) FROM \"JRNL\" WHERE Id > 5"));
    EXPECT_TRUE(cmd->OpenQuery()) << "an aggregate answers one row";
    EXPECT_EQ(cmd->GetInt(0), 0) << "NULL reads 0";
    ASSERT_TRUE(cmd->Prepare("SELECT Id FROM \"JRNL\""));
    EXPECT_FALSE(cmd->OpenQuery());
    EXPECT_EQ(cmd->ErrorText(), "");
    EXPECT_EQ(cmd->GetRowText(), "");
    EXPECT_FALSE(cmd->GetBool(0));

    // The database name is a path here. It is rejected when the command is built, so each later
    // call fails while the reason stays in ErrorText.
    TSQLCmd broken("Provider=SQLOLEDB.1;initial catalog=../x;");
    EXPECT_FALSE(broken.HasConnection());
    EXPECT_FALSE(broken.Prepare("SELECT 1"));
    EXPECT_FALSE(broken.Open());
    EXPECT_NE(broken.ErrorText().find("database name"), std::string::npos) << broken.ErrorText();
}

TEST_P(SqlCmdTest, TheStatementsOfOneCommandShareATransactionAndAScriptRunsWhole)
{
    Exec("CREATE TABLE T (X INTEGER); INSERT INTO T (X) VALUES (1); INSERT INTO T (X) VALUES (2)");
    const auto cmd = Cmd();
    // ROLLBACK drops the 3 and COMMIT keeps the 4, which works only if all six steps run on the
    // same connection. With the rows of the script, 1, 2 and 4 remain.
    for (const std::string_view step :
        { "BEGIN", "INSERT INTO T (X) VALUES (3)", "ROLLBACK", "BEGIN", "INSERT INTO T (X) VALUES (4)", "COMMIT" }) {
        ASSERT_TRUE(cmd->Prepare(step));
        ASSERT_TRUE(cmd->Execute()) << step << ": " << cmd->ErrorText();
    }
    // A second command does the reading, so what it sees has been committed and is not just
    // visible inside the writer's transaction.
    const auto other = Cmd();
    ASSERT_TRUE(other->Prepare("SELECT X FROM T ORDER BY X"));
    ASSERT_TRUE(other->OpenQuery()) << other->ErrorText();
    std::string seen;
    // OpenQuery has already fetched the first row, so the loop reads before it calls Next.
    do seen += other->GetString(0);
    while (other->Next());
    EXPECT_EQ(seen, "124");
}

TEST_P(SqlCmdTest, EachCommandHasTheIdOfItsOwnInsert)
{
    CreateJournal();
    const auto first = Cmd();
    const auto second = Cmd();
    const std::int64_t a = Insert(*first, { ":A", "a" });
    const std::int64_t b = Insert(*second, { ":B", "b" });
    EXPECT_EQ(first->LastInsertId(), a) << "another writer's insert does not move this command's id";
    EXPECT_EQ(b, a + 1);
    // b is the highest id. A database that gave out the highest remaining id plus one would hand
    // out b again; the next insert must get b + 1. In SQLite that takes an AUTOINCREMENT key.
    ASSERT_TRUE(first->Prepare("DELETE FROM \"JRNL\" WHERE Id = :P0"));
    first->AddParamInt(static_cast<std::int32_t>(b));
    ASSERT_TRUE(first->Execute());
    EXPECT_EQ(Insert(*first, { ":C", "c" }), b + 1) << "an id is never given twice, even after a delete";
}

TEST_P(SqlCmdTest, TheCacheHandsAnIdleConnectionToTheNextCommand)
{
    CreateJournal();
    {
        // The braces end the command's life. Its destruction is what puts the connection into the
        // cache, as the count after them shows.
        const auto cmd = Cmd(&m_cache);
        EXPECT_GT(Insert(*cmd, { ":A", "a" }), 0);
    }
    EXPECT_EQ(m_cache.IdleCount(), 1u);
    {
        const auto cmd = Cmd(&m_cache);
        EXPECT_EQ(m_cache.IdleCount(), 1u) << "taken at the first statement only";
        EXPECT_GT(Insert(*cmd, { ":B", "b" }), 0);
        EXPECT_EQ(m_cache.IdleCount(), 0u);
        // Left open on purpose: the command is destroyed without COMMIT or ROLLBACK. Handing that
        // connection on would put the next command's work inside a transaction it knows nothing
        // of.
        ASSERT_TRUE(cmd->Prepare("BEGIN"));
        ASSERT_TRUE(cmd->Execute());
    }
    EXPECT_EQ(m_cache.IdleCount(), 0u) << "a connection left inside a transaction is closed, not handed on";
    {
        const auto cmd = Cmd(&m_cache);
        ASSERT_TRUE(cmd->Prepare("SELECT COUNT(ID) FROM \"JRNL\""));
        ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
        // Both inserts were made outside the abandoned transaction, so closing its connection
        // loses neither.
        EXPECT_EQ(cmd->GetInt(0), 2);
    }
    EXPECT_EQ(m_cache.IdleCount(), 1u);
    TSQLCmd other(SQLConnectionText(kSQLProviderDefault, "", "", "", "Other"), &m_cache);
    EXPECT_FALSE(other.Open()) << "other settings never take that connection";
}

// Rows come from the backend one at a time (PostgreSQL's through a cursor, a batch of 1000 at a time): a reader
// sees every row across the batches, may stop early, and leaves the connection as it found it.
TEST_P(SqlCmdTest, RowsAreReadAcrossBatchesAndAReaderMayStopEarly)
{
    Exec("CREATE TABLE T (X INTEGER, Y CHAR(20))");
    {
        const auto cmd = Cmd();
        ASSERT_TRUE(cmd->Prepare("BEGIN"));
        ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
        // 2500 rows make two full batches of 1000 and a half-filled third, so both a change of
        // batch and a short last batch are met. One transaction around the inserts spares a commit
        // for each row.
        for (int x = 1; x <= 2500; ++x) {
            ASSERT_TRUE(cmd->Prepare("INSERT INTO T (X, Y) VALUES (:P0, :P1)"));
            cmd->AddParamInt(x);
            cmd->AddParamString("row " + std::to_string(x));
            ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
        }
        ASSERT_TRUE(cmd->Prepare("COMMIT"));
        ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    }

    // Reads downwards from 2500 and answers how many rows were right before the end, a mismatch or
    // stopAfter. The variable expected doubles as the counter: 2500 - expected is the number of
    // rows passed so far.
    const auto readDown = [&](TSQLCmd& cmd, int stopAfter) {
        EXPECT_TRUE(cmd.Prepare("SELECT X, Y FROM T WHERE X <= :P0 ORDER BY X DESC"));
        cmd.AddParamInt(2500);
        int expected = 2500;
        bool row = cmd.OpenQuery();
        for (; row && 2500 - expected < stopAfter; row = cmd.Next(), --expected) {
            if (cmd.GetInt(0) != expected || cmd.GetString(1) != "row " + std::to_string(expected)) {
                ADD_FAILURE() << "row " << expected << " read as " << cmd.GetRowText();
                break;
            }
        }
        EXPECT_EQ(cmd.ErrorText(), "");
        return 2500 - expected;
    };
    {
        const auto cmd = Cmd(&m_cache);
        EXPECT_EQ(readDown(*cmd, 100000), 2500) << "every row, in order, across the batches";
        EXPECT_FALSE(cmd->Next());
        EXPECT_EQ(readDown(*cmd, 1500), 1500) << "the same statement again reads from its first row";
        // The loop calls Next once more after the 1500th row before it tests the limit, so the
        // command stands on row 1501, where X is 2500 - 1500 = 1000.
        EXPECT_EQ(cmd->GetInt(0), 1000);
    }
    EXPECT_EQ(m_cache.IdleCount(), 1u) << "a reader that stopped early hands its connection on";
    {
        const auto cmd = Cmd(&m_cache);
        ASSERT_TRUE(cmd->Prepare("DELETE FROM T WHERE X > :P0"));
        // Leaves the rows 1 to 10, the count on which the remaining checks rest.
        cmd->AddParamInt(10);
        ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    }
    const auto other = Cmd();
    ASSERT_TRUE(other->Prepare("SELECT COUNT(*) FROM T"));
    ASSERT_TRUE(other->OpenQuery()) << other->ErrorText();
    EXPECT_EQ(other->GetInt(0), 10) << "the delete on the handed-on connection is committed, not left in a transaction";

    // Inside the caller's own transaction the rows read the same, and the transaction stays the caller's.
    const auto cmd = Cmd();
    ASSERT_TRUE(cmd->Prepare("BEGIN"));
    ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    ASSERT_TRUE(cmd->Prepare("DELETE FROM T WHERE X = 10"));
    ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    ASSERT_TRUE(cmd->Prepare("SELECT X FROM T ORDER BY X"));
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    // Starts at 1 for the row OpenQuery has fetched. Ten rows less the one deleted in this
    // transaction are nine.
    int rows = 1;
    while (cmd->Next()) ++rows;
    EXPECT_EQ(rows, 9);
    // Brings the deleted row back only if reading the rows has not ended the transaction;
    // otherwise the other command would count 9 below.
    ASSERT_TRUE(cmd->Prepare("ROLLBACK"));
    ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    ASSERT_TRUE(other->Prepare("SELECT COUNT(*) FROM T"));
    ASSERT_TRUE(other->OpenQuery()) << other->ErrorText();
    EXPECT_EQ(other->GetInt(0), 10);
}

// Rows kept by a caller past Close or the next statement read as no row: never the freed statement's memory.
TEST_P(SqlCmdTest, RowsReadAfterTheirStatementWasClosedAreNoRows)
{
    Exec("CREATE TABLE T (X INTEGER, Y CHAR(20))");
    Exec("INSERT INTO T (X, Y) VALUES (1, 'one')");
    Exec("INSERT INTO T (X, Y) VALUES (2, 'two')");
    const auto cmd = Cmd();
    ASSERT_TRUE(cmd->Prepare("SELECT X, Y FROM T WHERE X >= :P0 ORDER BY X"));
    cmd->AddParamInt(1);
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    TSQLResultSet* rows = cmd->ResultSet();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->AsText(0), "1");

    // Close ends the rows but must leave the object they are read through alive, as a caller may
    // still hold this pointer.
    cmd->Close();
    EXPECT_EQ(cmd->ResultSet(), nullptr);
    EXPECT_FALSE(rows->HasRow());
    EXPECT_EQ(rows->AsText(0), "");
    EXPECT_EQ(rows->FieldName(0), "");
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(cmd->Next());
    EXPECT_EQ(cmd->GetString(1), "");
    EXPECT_EQ(cmd->GetRowText(), "");

    // The same statement with another value: the rows are the new value's, from their first.
    ASSERT_TRUE(cmd->Prepare("SELECT X, Y FROM T WHERE X >= :P0 ORDER BY X"));
    cmd->AddParamInt(2);
    ASSERT_TRUE(cmd->OpenQuery()) << cmd->ErrorText();
    EXPECT_EQ(cmd->GetRowText(), "2\ttwo");
    ASSERT_TRUE(cmd->Prepare("DELETE FROM T"));
    ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    // This is still the pointer from the first query, so the object has to outlast Close and two
    // further statements.
    EXPECT_FALSE(rows->HasRow()) << "the next statement ended the rows";
    EXPECT_EQ(rows->AsInteger(0), 0);
}

// The TEST_P bodies run only through this instantiation. A further backend would be added to the
// list of values, and BackendName supplies the last part of each test's name.
INSTANTIATE_TEST_SUITE_P(
    Backends, SqlCmdTest, ::testing::Values(TSQLBackend::SQLite, TSQLBackend::PostgreSQL), BackendName);

} // namespace
