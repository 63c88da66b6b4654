// The pages of the SQL tables Line and WValue (embedded SQLite): the list of rows with their cells, the row
// view, and deletion, which only a POST of the page's own form by a user at the table's write level does; on both
// backends, a page of the list costs its rows, whatever the table's size.

#include "journal/JrnlContext.h"
#include "journal/SQLDataBase.h"
#include "journal/SQLTable.h"
#include "journal/SqlDataBaseFixture.h"
#include "kernel/K2QOD.h"
#include "platform/SqlFixture.h"
#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"
#include "support/TempFolder.h"
#include "tree/Nod_Variable.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// Builds a tree with an embedded database holding two published rows, then asks for the table's
// pages the way a browser would and checks the returned HTML or the rows left. SetUp gives row 1
// to "Level" and row 2 to "Flow<b>", and the tests rely on those IDs. The database has to be
// connected and the table enabled and created before a value can be published. Further down, a
// second fixture fills the same table with up to 100,000 rows on either backend and compares how
// many records a page reads.
class SQLTablePageTest : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        // Set before the DB node exists, because the SQLite file is made below the program folder;
        // the temporary folder keeps the test's data to itself.
        SetProgramFolder(m_folder.Path());
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        ASSERT_TRUE(db->SetBool(true));
        // Makes the connection attempt here and now: this fixture does not step a clock, and the
        // next line already needs the connection.
        db->TestNow();
        ASSERT_TRUE(db->Connected()) << db->Error();
        value = dynamic_cast<TNodSQLT_Value*>(db->ChildById(TSQLDataBaseProp::WValue));
        ASSERT_NE(value, nullptr);
        ASSERT_TRUE(value->SetBool(true));
        ASSERT_TRUE(value->EnsureTable());
        // The second name carries markup so that the tests can see a node's path escaped as well
        // as a label. The loop's order decides the IDs: "Level" is row 1, "Flow<b>" row 2.
        for (const char* name : { "Level", "Flow<b>" }) {
            TNod* node = TNod::Create(TNodVarDouble::StaticClass(), name, *root);
            TSQLPushRecord record;
            record.node = node;
            record.type = static_cast<std::uint8_t>(TQodType::Double);
            record.real = 2.5;
            ASSERT_TRUE(value->PublishValue("Site <A>", record)) << db->Error();
        }
        // Gives row 2 a fault status, so that the list has one to draw as a picture; row 1 keeps
        // the status it was published with.
        ASSERT_TRUE(value->UpdateField(2, "ValueWriteStatus", 103));
    }
    void TearDown() override
    {
        TWebTest::TearDown();
        SetProgramFolder("");
    }
    // Counts with a statement of its own rather than from a page, so a deletion is judged by what
    // the table holds. A failed query fails the test through EXPECT_TRUE.
    std::int32_t Rows()
    {
        std::string result;
        std::string error;
        EXPECT_TRUE(db->QueryText("SELECT COUNT(*) FROM WValue", result, 255, 5, error, 255)) << error;
        return std::atoi(result.c_str());
    }

    // Declared first and so destroyed last: the folder is still there while the other members go.
    // The node pointers below belong to the tree and are not deleted here.
    TTempFolder m_folder;
    TJrnlContext jrnlContext;
    TSQLDataBase* db = nullptr;
    TNodSQLT_Value* value = nullptr;
};

TEST_F(SQLTablePageTest, TheListShowsEachRowWithItsCellsEscaped)
{
    TWebTestRequest request(*root);
    const std::string page = request.Path("/DB/WValue").UserLevel(4).Run();
    ASSERT_FALSE(page.empty());
    // The space becomes a non-breaking one and the brackets become entities, so "Site <A>" has to
    // be looked for in this form.
    EXPECT_NE(page.find("Site&nbsp;&lt;A&gt;"), std::string::npos);
    EXPECT_EQ(page.find("Site <A>"), std::string::npos) << "a label reaches the page as text, never as markup";
    EXPECT_NE(page.find(":Level"), std::string::npos);
    // The published 2.5 is shown with a decimal comma.
    EXPECT_NE(page.find("2,5"), std::string::npos);
    EXPECT_NE(page.find("Analog"), std::string::npos);
    EXPECT_NE(page.find("ValueReadData"), std::string::npos);
    EXPECT_NE(page.find("C_00010000"), std::string::npos) << "each row has its delete button at level 4";

    EXPECT_NE(page.find("title=\"103\"><img align=\"middle\" src=\"/WEB/LIB.gif-35159\""), std::string::npos)
        << "a fault status shows its picture";

    // The same request one level lower gets an empty answer, not a page without buttons.
    TWebTestRequest reader(*root);
    EXPECT_EQ(reader.Path("/DB/WValue").UserLevel(3).Run(), "") << "the table pages need the write level";
}

// The search text is a bound value over the table's text columns; the sort column is one of the table's own.
TEST_F(SQLTablePageTest, SearchAndSortUseTheTablesOwnColumns)
{
    TWebTestRequest first(*root);
    const std::string page = first.Path("/DB/WValue").UserLevel(4).Run();
    const std::size_t at = page.find("name=\"GS_");
    ASSERT_NE(at, std::string::npos);
    // The field's full name is read from the page because only its prefix is known here. The text
    // name=" is six characters long, so at + 6 is where the name begins, and it runs up to the
    // next quote.
    const std::string field = page.substr(at + 6, page.find('"', at + 6) - at - 6);
    struct TCase {
        std::string search;
        bool level;
        bool flow;
    };
    // "Flow" is in row 2's path only and "Site" in both labels. The middle text decodes to x' OR
    // '1'='1, which would match both rows if it were pasted into the statement; as a value it
    // matches neither.
    for (const TCase& c : { TCase { "Flow", false, true }, TCase { "x%27%20OR%20%271%27%3D%271", false, false },
             TCase { "Site", true, true } }) {
        TWebTestRequest request(*root);
        const std::string found = request.Path("/DB/WValue").UserLevel(4).Body(field + "=" + c.search).Run();
        ASSERT_FALSE(found.empty()) << c.search;
        // The > and < around the path ask for a whole cell, so the name inside some longer text of
        // the page does not count as a found row.
        EXPECT_EQ(found.find(">:Level<") != std::string::npos, c.level) << c.search;
        EXPECT_EQ(found.find(">:Flow&lt;b&gt;<") != std::string::npos, c.flow) << c.search;
    }
    // Address ascending and descending, a key of no column (the IDs' order), the IDs descending.
    for (const auto& [order, flowFirst] : { std::pair { "FieldOrder=2", true }, std::pair { "FieldOrder=-2", false },
             std::pair { "FieldOrder=99", false }, std::pair { "FieldOrder=-1000", true } }) {
        TWebTestRequest request(*root);
        const std::string sorted = request.Path("/DB/WValue").Query(order).UserLevel(4).Run();
        ASSERT_FALSE(sorted.empty()) << order;
        // ":Flow" sorts before ":Level", so column 2 ascending puts row 2 first and descending
        // puts it last. In the IDs' order "Level" is first, since it was published first, and
        // -1000 turns that round.
        EXPECT_EQ(sorted.find(">:Flow&lt;b&gt;<") < sorted.find(">:Level<"), flowFirst) << order;
    }
}

// The cases run one after another on the same two rows, so rowsAfter is the count left by all
// cases so far. The one that deletes has to stay last.
TEST_F(SQLTablePageTest, OnlyAPostAtTheWriteLevelDeletesARow)
{
    struct TCase {
        const char* what;
        bool post;
        std::uint8_t level;
        std::string query;
        std::string body;
        std::int32_t rowsAfter;
    };
    // "1 OR 1=1" in the fourth case tests two mistakes at once: reading just the leading digit
    // would delete row 1, and pasting the text into the statement would delete both rows. The
    // count must stay 2.
    const TCase cases[] = {
        { "a link's KILL", false, 4, "KILL=1", "", 2 },
        { "a GET naming the button", false, 4, "C_00010000=1", "", 2 },
        { "a post below the level", true, 3, "", "C_00010000=1", 2 },
        { "a post of no number", true, 4, "", "C_00010000=1%20OR%201%3D1", 2 },
        { "a post of a row that is not there", true, 4, "", "C_00010000=9", 2 },
        { "a post at the level", true, 4, "", "C_00010000=1", 1 },
    };
    for (const TCase& c : cases) {
        TWebTestRequest request(*root);
        request.Path("/DB/WValue").Query(c.query).UserLevel(c.level);
        // Giving the request a body is what makes it a post; without this call it stays a GET with
        // its query.
        if (c.post) request.Body(c.body);
        (void)request.Run();
        EXPECT_EQ(Rows(), c.rowsAfter) << c.what;
    }
    // The count alone would not tell which row went: the ID in the body was 1, so row 2 must still
    // be selectable.
    EXPECT_FALSE(value->SelectRow(1));
    EXPECT_TRUE(value->SelectRow(2));
}

TEST_F(SQLTablePageTest, TheRowViewShowsOneRowAndNoRowWithoutAnId)
{
    TWebTestRequest request(*root);
    const std::string page = request.Path("/DB/WValue-1").Query("ID=2").UserLevel(4).Run();
    ASSERT_FALSE(page.empty());
    // The row view writes the ID with leading zeros to ten digits, a form that tells it from other
    // numbers on the page.
    EXPECT_NE(page.find("0000000002"), std::string::npos);
    EXPECT_NE(page.find("Flow&lt;b&gt;"), std::string::npos);
    EXPECT_NE(page.find("W.Status"), std::string::npos);
    EXPECT_EQ(page.find(":Level"), std::string::npos) << "only the asked row";

    TWebTestRequest none(*root);
    const std::string empty = none.Path("/DB/WValue-1").UserLevel(4).Run();
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(empty.find("0000000001"), std::string::npos);
    EXPECT_EQ(empty.find("W.Status"), std::string::npos) << "mode 1 without a row is shown as mode 2";
}

// The list of a table of 1,000 and of 100,000 rows: the pager counts them all, but drawing a page reads from the
// database the count and that page's rows only (the same number of records at both sizes), on either backend.
class SQLTableGridCost : public TWebTest, public ::testing::WithParamInterface<TSQLBackend> {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        SetProgramFolder(m_folder.Path());
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        if (GetParam() == TSQLBackend::PostgreSQL) {
            UsePostgresServer(m_server);
            // A skip or a fatal failure inside the helper leaves only the helper, so both are
            // checked here before m_server is used.
            if (IsSkipped() || HasFatalFailure()) return;
            // The server's settings must be in place before SetBool(true) and TestNow, which
            // connect with them.
            SetUpForPostgres(*db, *m_server);
        }
        ASSERT_TRUE(db->SetBool(true));
        db->TestNow();
        ASSERT_TRUE(db->Connected()) << db->Error();
        value = dynamic_cast<TNodSQLT_Value*>(db->ChildById(TSQLDataBaseProp::WValue));
        ASSERT_NE(value, nullptr);
        ASSERT_TRUE(value->SetBool(true));
        ASSERT_TRUE(value->EnsureTable());
    }
    void TearDown() override
    {
        TWebTest::TearDown();
        SetProgramFolder("");
    }
    void Fill(int rows)
    {
        std::string error;
        ASSERT_TRUE(db->ExecScript("DELETE FROM WValue", error, 255, 30)) << error;
        // One recursive statement counts i from 1 to rows and inserts a row for each, which spares
        // 100,000 separate inserts. Row 7 gets the label "Site 7" and the path ":P7". The DELETE
        // before it clears the rows of the previous size, whose IDs would collide.
        ASSERT_TRUE(db->ExecScript("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                + std::to_string(rows)
                + ") INSERT INTO WValue (ID, ValueSrc, ValueQOSAdd) SELECT i, 'Site ' || i, ':P' || i FROM n",
            error, 255, 60))
            << error;
    }
    // The page and the records its drawing read.
    std::pair<std::string, std::uint64_t> Draw(std::string_view query = {}, std::string_view body = {})
    {
        TWebTestRequest request(*root);
        request.Path("/DB/WValue").Query(query).UserLevel(4);
        if (!body.empty()) request.Body(body);
        // SQLRowsRead is a running total, so the cost is the difference taken right around Run;
        // what Fill or an earlier page read is left out.
        const std::uint64_t before = SQLRowsRead();
        std::string page = request.Run();
        return { std::move(page), SQLRowsRead() - before };
    }
    // Gives the whole name of the first field that starts with the prefix, or an empty string if
    // the page has none, which the caller has to check.
    static std::string Field(const std::string& page, std::string_view prefix)
    {
        const std::size_t at = page.find("name=\"" + std::string(prefix));
        if (at == std::string::npos) return {};
        return page.substr(at + 6, page.find('"', at + 6) - at - 6);
    }

    TTempFolder m_folder;
    TJrnlContext jrnlContext;
    TPostgresServer* m_server = nullptr;
    TSQLDataBase* db = nullptr;
    TNodSQLT_Value* value = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Backends, SQLTableGridCost, ::testing::Values(TSQLBackend::SQLite, TSQLBackend::PostgreSQL),
    [](const auto& info) { return info.param == TSQLBackend::SQLite ? "SQLite" : "PostgreSQL"; });

TEST_P(SQLTableGridCost, APageReadsItsRowsWhateverTheTableSize)
{
    std::uint64_t firstCost[2] = {};
    std::uint64_t thirdCost[2] = {};
    int size = 0;
    std::string pageKey; // the grid's page in the session's query
    for (const int rows : { 1000, 100000 }) {
        Fill(rows);
        // A failed ASSERT in Fill returns from Fill alone; without this check the page would be
        // measured on a half-filled table.
        if (HasFatalFailure()) return;
        // The first page in the IDs' order (the session keeps the last page and order shown).
        const auto [page, cost] = Draw(pageKey.empty() ? "FieldOrder=1000" : pageKey + "=0&FieldOrder=1000");
        ASSERT_FALSE(page.empty());
        EXPECT_NE(page.find("<td nowrap>1</td>"), std::string::npos) << rows;
        EXPECT_NE(page.find("<td nowrap>25</td>"), std::string::npos) << rows;
        EXPECT_EQ(page.find("<td nowrap>26</td>"), std::string::npos) << rows;
        // At 25 rows a page the pager must end in /40 for 1,000 rows and /4000 for 100,000.
        EXPECT_NE(page.find("/" + std::to_string(rows / 25) + "</option>"), std::string::npos)
            << "the pager counts them all";
        firstCost[size] = cost;

        // The third page, newest first: IDs rows-50 down to rows-74.
        if (const std::size_t at = page.find("GP_"); at != std::string::npos && pageKey.empty())
            for (std::size_t i = at;
                 i < page.size() && (std::isalnum(static_cast<unsigned char>(page[i])) != 0 || page[i] == '_'); ++i)
                pageKey += page[i];
        ASSERT_FALSE(pageKey.empty());
        // Pages count from 0, so 2 is the third and skips 50 rows. With 1,000 rows, newest first,
        // it shows 950 down to 926, and 925 belongs to the next page.
        const auto [third, thirdRead] = Draw(pageKey + "=2&FieldOrder=-1000");
        EXPECT_NE(third.find("<td nowrap>" + std::to_string(rows - 50) + "</td>"), std::string::npos) << rows;
        EXPECT_NE(third.find("<td nowrap>" + std::to_string(rows - 74) + "</td>"), std::string::npos) << rows;
        EXPECT_EQ(third.find("<td nowrap>" + std::to_string(rows - 75) + "</td>"), std::string::npos) << rows;
        thirdCost[size] = thirdRead;
        ++size;
    }
    EXPECT_EQ(firstCost[0], firstCost[1]) << "the first page reads the same records at 1,000 and 100,000 rows";
    EXPECT_EQ(thirdCost[0], thirdCost[1]) << "so does the third";
    // Its count, 25 IDs, then each shown row selected by its ID.
    EXPECT_LE(firstCost[1], 60u);

    // The searched rows are counted by the database too: one row of 100,000 matches.
    const std::string searchField = Field(Draw().first, "GS_");
    ASSERT_FALSE(searchField.empty());
    const auto [found, foundCost] = Draw({}, searchField + "=Site%2099999");
    EXPECT_NE(found.find("<td nowrap>99999</td>"), std::string::npos);
    EXPECT_EQ(found.find("<td nowrap>1</td>"), std::string::npos);
    EXPECT_LE(foundCost, 10u);
}

} // namespace
