// The HTML grid: columns, sort, the hierarchical filter, paging kept in the session, rows fitted to the
// window, and the rendering of the pager, the filter row and the escaped texts.

#include "html/HTMLGrid.h"

#include "HTMLFixtures.h"
#include "html/HTMLGridPref.h"
#include "kernel/K2ToolStr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kText = 1; // the row's text: sortable and filterable
constexpr std::uint32_t kLength = 2; // its length: sortable, compared as a number
constexpr std::uint32_t kPlain = 3; // neither

// A grid over texts kept by the test.
class TTextGrid : public THTMLGrid {
public:
    // The texts are held by reference, so rows are read from the test's own vector when LoadRows
    // runs, and that vector must outlive the grid.
    TTextGrid(TNod* node, std::vector<std::string>& texts, std::int32_t defaultSort, std::int32_t rowsPerPage,
        std::uint32_t filterKey = kText)
        : THTMLGrid(node, filterKey, defaultSort, TGridSortLinks::Yes, rowsPerPage)
        , m_texts(texts)
    {
        // The keys 1 to 3 equal the columns' positions, which count from 1.
        AddColumn(100, TGridAlign::Left, "Text", true, true, kText);
        AddColumn(-10, TGridAlign::Right, "Length", true, false, kLength);
        AddColumn(0, TGridAlign::None, "", false, false, kPlain);
    }
    void LoadRows() override
    {
        // A row is the address of a string inside the vector. Changing the vector after the rows
        // are loaded would leave these pointers dangling, so tests refill it only before they make
        // the next grid.
        for (std::string& text : m_texts) AddRow(&text);
    }
    std::string CellText(void* row, std::uint32_t key) override
    {
        return key == kText ? *static_cast<std::string*>(row) : std::string();
    }
    // The result is 0 for equal, 1 when the first row is greater and 2 when it is smaller, not a
    // negative number. By length, "ccc" against "a" gives 1 and "a" against "ccc" gives 2.
    int CompareRows(void* first, void* second, std::uint32_t key) override
    {
        if (key != kLength) return CompareCellText(first, second, key);
        const std::size_t a = static_cast<std::string*>(first)->size();
        const std::size_t b = static_cast<std::string*>(second)->size();
        return a == b ? 0 : a > b ? 1 : 2;
    }
    // Besides writing the row, this records its text, so a test can tell which rows of the page
    // were written and in what order without parsing the body.
    void RenderRow(void* row, std::size_t /*index*/) override
    {
        RowBegin();
        Builder()->WriteTextCell(*static_cast<std::string*>(row));
        Builder()->Tag("</tr>");
        rendered.push_back(*static_cast<std::string*>(row));
    }
    void RowAction(void* row) override { actions.push_back(*static_cast<std::string*>(row)); }

    // Walks every row the grid holds after Prepare, counted from 1, and not just those of the
    // current page; it therefore shows the effect of filter and sort but not of paging.
    std::vector<std::string> Order()
    {
        std::vector<std::string> order;
        for (std::size_t i = 1; i <= RowCount(); ++i) order.push_back(*static_cast<std::string*>(RowAt(i)));
        return order;
    }

    std::vector<std::string> rendered;
    std::vector<std::string> actions;

private:
    std::vector<std::string>& m_texts;
};

// Requests of one session on the grid's page: each request empties the builder, sets its query and its
// window height, and makes a new grid as a page writer does.
class HTMLGrid : public THTMLPageTest {
protected:
    void SetUp() override
    {
        THTMLPageTest::SetUp();
        HTMLSetSessionService(&sessions);
        user = Add(*root, "U");
        sessions.AddUser(*user, THTMLUserInfo { true, 4, false, 0 });
        // The user is known to the service before the session is opened for him; the remembered
        // sort, filter and page are read back through this session.
        ASSERT_TRUE(html->SetSessionUser(user));
    }
    void TearDown() override
    {
        // The grids refer to the fixture's texts, so they are freed first, while the texts and the
        // session service still exist.
        html->FreeControls();
        HTMLSetSessionService(nullptr);
        THTMLPageTest::TearDown();
    }
    // Frees the grid of the previous request, so a reference from an earlier call must not be used
    // after this one; tests copy the state id out first. The session is not touched, which is how
    // one request sees what an earlier one left.
    TTextGrid& Request(std::string_view query, std::int32_t defaultSort = kText, std::int32_t rowsPerPage = 20,
        std::uint16_t height = 0, std::uint32_t filterKey = kText)
    {
        html->FreeControls();
        html->Clear();
        html->SetQuery(query);
        html->SetWindowSize(0, height);
        html->SetPageNod(page);
        return html->MakeControl<TTextGrid>(page, texts, defaultSort, rowsPerPage, filterKey);
    }
    void Numbered(int n)
    {
        texts.clear();
        // Padding to three digits makes text order equal number order up to 999: R009 sorts before
        // R010, so expected rows can be named by their number.
        for (int i = 1; i <= n; ++i)
            texts.push_back("R" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i));
    }

    THTMLMemorySessions sessions;
    TPageNod* user = nullptr;
    std::vector<std::string> texts;
};

TEST_F(HTMLGrid, ColumnsStopAtThirtyAndAreFoundByKey)
{
    TTextGrid& grid = Request("");
    // Three columns exist already, so of these thirty only the 27 with keys 10 to 36 find room.
    for (std::uint32_t key = 10; key < 40; ++key) grid.AddColumn(10, TGridAlign::Center, "Column", false, false, key);
    EXPECT_EQ(grid.ColumnCount(), THTMLGrid::kMaxColumns) << "the 31st column is ignored";
    THTMLGridColumn column;
    // Positions start at 1, so both 0 and 31 are refused, and the column passed in then has key 0.
    EXPECT_FALSE(grid.GetColumn(0, column));
    EXPECT_EQ(column.key, 0u);
    EXPECT_FALSE(grid.GetColumn(31, column));
    ASSERT_TRUE(grid.GetColumn(2, column));
    EXPECT_EQ(column.title, "Length");
    EXPECT_EQ(column.width, -10);
    // The find methods return a position, with 0 for a key that is missing or whose column does
    // not allow the use.
    EXPECT_EQ(grid.FindSortColumn(kLength), 2u);
    EXPECT_EQ(grid.FindFilterColumn(kLength), 0u) << "not filterable";
    EXPECT_EQ(grid.FindSortColumn(kPlain), 0u) << "not sortable";
    EXPECT_EQ(grid.FindSortColumn(99), 0u);
    grid.AddColumn(1, TGridAlign::Left, std::string(40, 'x'), true, true, 50);
    EXPECT_EQ(grid.ColumnCount(), THTMLGrid::kMaxColumns);
}

TEST_F(HTMLGrid, SortComesFromTheQueryThenTheSessionThenTheDefault)
{
    texts = { "ccc", "a", "bb", "dddd" };
    struct TCase {
        const char* query;
        std::int32_t defaultSort;
        std::vector<std::string> order;
    };
    // A minus sign means descending, and 0 falls back to the default sort. A column that is
    // unknown or not sortable does not: the rows stay as loaded. kLength is unsigned, so it is
    // cast before it is negated; otherwise the minus would wrap to a huge positive number.
    const TCase cases[] = {
        { "FieldOrder=-1&", kText, { "dddd", "ccc", "bb", "a" } },
        { "FieldOrder=2&", kText, { "a", "bb", "ccc", "dddd" } },
        { "FieldOrder=0&", -static_cast<std::int32_t>(kLength), { "dddd", "ccc", "bb", "a" } },
        { "FieldOrder=9&", kText, { "ccc", "a", "bb", "dddd" } }, // no such column: load order
        { "FieldOrder=3&", kText, { "ccc", "a", "bb", "dddd" } }, // not sortable: load order
    };
    // The sort last asked for stays in the session, so it is cleared before each case; otherwise
    // one case could decide the order of the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.query);
        (void)html->ClearSessionVar("");
        TTextGrid& grid = Request(c.query, c.defaultSort);
        grid.Prepare();
        EXPECT_EQ(grid.Order(), c.order);
    }
    // Rows that come in the asked order, or in the reverse one, end in the asked order.
    for (const std::vector<std::string>& loaded : { std::vector<std::string> { "a", "bb", "ccc", "dddd" },
             std::vector<std::string> { "dddd", "ccc", "bb", "a" } }) {
        for (const char* query : { "FieldOrder=1&", "FieldOrder=-1&" }) {
            SCOPED_TRACE(std::string(query) + loaded.front());
            texts = loaded;
            (void)html->ClearSessionVar("");
            TTextGrid& grid = Request(query);
            grid.Prepare();
            const std::vector<std::string> up { "a", "bb", "ccc", "dddd" };
            // "FieldOrder=" has 11 characters, so index 11 is the first one of the value, and a
            // minus there asks for the reverse order.
            EXPECT_EQ(grid.Order(), query[11] == '-' ? std::vector<std::string>(up.rbegin(), up.rend()) : up);
        }
    }
    texts = { "ccc", "a", "bb", "dddd" };
    // The last order asked stays the user's for the next requests without one.
    (void)html->ClearSessionVar("");
    Request("FieldOrder=-2&").Prepare();
    // This request asks for no order and its default is the text ascending, so a descending length
    // can only come from the session.
    TTextGrid& later = Request("");
    later.Prepare();
    EXPECT_EQ(later.SortKey(), kLength);
    EXPECT_TRUE(later.Descending());
    EXPECT_EQ(later.Order(), (std::vector<std::string> { "dddd", "ccc", "bb", "a" }));
}

TEST_F(HTMLGrid, TheFilterKeepsAPrefixEndingAtASeparator)
{
    texts = { "North.B12", "North.B123", "South.A", "north.b12.X", "North" };
    struct TCase {
        std::string filter;
        std::vector<std::string> kept;
        bool emptied;
    };
    // The comparison ignores case, and the prefix must be the whole text or be followed by a
    // separator. "North.B12" keeps "north.b12.X" but drops "North.B123", where a 3 follows; "Nor"
    // fails on every row because a t follows.
    const TCase cases[] = {
        { "", { "North.B12", "North.B123", "South.A", "north.b12.X", "North" }, false },
        { "North.B12", { "North.B12", "north.b12.X" }, false },
        { "NORTH", { "North.B12", "North.B123", "north.b12.X", "North" }, false },
        { "Nor", {}, true }, // a prefix must end at a separator
        { "East", {}, true },
    };
    // The id names the grid's parameters and session variables. Another grid on the same node gets
    // the same id, so a throwaway one supplies it.
    const std::string id = Request("").StateId();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.filter);
        // With a default sort of 0 the rows keep their load order, so the kept rows can be listed
        // as they stand in the texts.
        TTextGrid& grid = Request("GF_" + id + "=" + c.filter + "&", 0);
        grid.Prepare();
        EXPECT_EQ(grid.Order(), c.kept);
        EXPECT_EQ(grid.FilterEmptied(), c.emptied);
        EXPECT_EQ(html->Query().find("GF_"), std::string::npos) << "the filter leaves the query";
    }
}

TEST_F(HTMLGrid, AFilterOnAColumnThatIsNotFilterableDoesNothing)
{
    texts = { "a.1", "b.2" };
    TTextGrid& probe = Request("", kText, 20, 0, kLength);
    const std::string id = probe.StateId();
    // Were the filter applied to the text, "a" would keep "a.1" and drop "b.2"; both rows staying
    // shows it was ignored.
    TTextGrid& grid = Request("GF_" + id + "=a", kText, 20, 0, kLength);
    grid.Prepare();
    EXPECT_EQ(grid.Order(), (std::vector<std::string> { "a.1", "b.2" }));
    grid.Render();
    const std::string body = Body();
    const std::size_t select = body.find("<select");
    ASSERT_NE(select, std::string::npos);
    EXPECT_EQ(body.find("<select", select + 1), std::string::npos) << "only the pager's select: " << body;
}

TEST_F(HTMLGrid, ThePageIsKeptInTheSessionAndClampedWhenRowsShrink)
{
    Numbered(100);
    const std::string id = Request("").StateId();
    // Pages count from 0. With 20 rows each, page 2 starts after 40 rows, at R041.
    TTextGrid& first = Request("GP_" + id + "=2&");
    first.Prepare();
    EXPECT_EQ(first.Page(), 2);
    EXPECT_EQ(html->Query().find("GP_"), std::string::npos) << "the page parameter leaves the query";
    first.Render();
    EXPECT_EQ(first.rendered.front(), "R041");
    EXPECT_EQ(first.rendered.size(), 20u);

    TTextGrid& later = Request("");
    later.Prepare();
    EXPECT_EQ(later.Page(), 2) << "kept in the session";

    // 40 rows fill only pages 0 and 1, so the remembered page 2 is lowered to 1, which starts at
    // R021. The lowered number is also written back to the session; the default of -1 would show a
    // missing variable.
    Numbered(40);
    TTextGrid& shrunk = Request("");
    shrunk.Prepare();
    shrunk.Render();
    EXPECT_EQ(shrunk.Page(), 1);
    EXPECT_EQ(shrunk.rendered.front(), "R021");
    EXPECT_EQ(html->GetSessionVarInt("GP_" + id, -1), 1);
}

TEST_F(HTMLGrid, AnotherNodesGridKeepsItsOwnPage)
{
    Numbered(60);
    const std::string id = Request("").StateId();
    Request("GP_" + id + "=2&").Prepare();
    TPageNod* other = Add(*root, "Other");
    html->FreeControls();
    html->Clear();
    html->SetQuery("");
    // Request always uses the fixture's page, so this grid is made by hand on the other node. It
    // runs in the same session, where page 2 is already stored, and still starts at page 0 because
    // its id differs.
    auto& grid = html->MakeControl<TTextGrid>(other, texts, kText, 20);
    EXPECT_NE(grid.StateId(), id);
    grid.Prepare();
    EXPECT_EQ(grid.Page(), 0);
}

TEST_F(HTMLGrid, RowsPerPageFitTheWindowHeight)
{
    struct TCase {
        std::int32_t asked;
        std::uint16_t height;
        std::int32_t rows;
    };
    // 75 pixels are taken off and the rest is divided by 26, rounding down: 625 / 26 gives 24. For
    // a height of 60 the rest is negative and 50 is used, giving 1; for 10000 the rest of 9925 is
    // cut to 5000, giving 192. A negative count is taken off the fitted one: 24 - 3 is 21.
    const TCase cases[] = {
        { 0, 700, 24 }, // (700 - 22 - 25 - 28) / 26
        { 0, 60, 1 }, // at least 50 pixels
        { 0, 10000, 192 }, // at most 5000 pixels
        { -3, 700, 21 }, // three rows kept free for the page
        { 15, 700, 15 }, // a fixed count
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.height);
        (void)html->ClearSessionVar("");
        TTextGrid& grid = Request("", kText, c.asked, c.height);
        grid.FitRowsPerPage();
        EXPECT_EQ(grid.RowsPerPage(), c.rows);
    }
    // Without a window height the session's fitted count holds, else 20.
    (void)html->ClearSessionVar("");
    TTextGrid& none = Request("", kText, 0, 0);
    none.FitRowsPerPage();
    EXPECT_EQ(none.RowsPerPage(), 20);
    // 325 / 26 rounds down to 12, which this grid leaves in the session for the next one, made
    // without a height.
    Request("", kText, 0, 400).FitRowsPerPage();
    TTextGrid& remembered = Request("", kText, 0, 0);
    remembered.FitRowsPerPage();
    EXPECT_EQ(remembered.RowsPerPage(), (400 - 75) / 26);
}

TEST_F(HTMLGrid, ThePagerListsThePagesAndBlanksTheButtonsItCannotUse)
{
    Numbered(45);
    const std::string id = Request("").StateId();
    // The parameter counts from 0 and the label from 1, so 1 selects "Page 2/3"; only the selected
    // option carries the total. 45 rows make pages of 20, 20 and 5.
    TTextGrid& grid = Request("GP_" + id + "=1&");
    grid.Prepare();
    grid.Render();
    std::string body = Body();
    // Blanks of page texts are written as non-breaking spaces.
    EXPECT_NE(body.find(">Page&nbsp;1</option>"), std::string::npos) << body;
    EXPECT_NE(body.find("<option value=\"1\" selected>Page&nbsp;2/3</option>"), std::string::npos) << body;
    EXPECT_NE(body.find(">Page&nbsp;3</option>"), std::string::npos);
    EXPECT_EQ(body.find(">Page&nbsp;4</option>"), std::string::npos);
    EXPECT_NE(body.find("GP_" + id + "=0&"), std::string::npos) << "the first page's link";
    EXPECT_NE(body.find("GP_" + id + "=2&"), std::string::npos) << "the next page's link";
    EXPECT_NE(body.find("WGridGo("), std::string::npos) << "the select goes through the grid script";

    TTextGrid& last = Request("GP_" + id + "=2&");
    last.Prepare();
    last.Render();
    body = Body();
    // First and previous are links; next and last are the blank picture.
    const std::size_t blank = body.find("LIB.gif-19299");
    ASSERT_NE(blank, std::string::npos) << body;
    // Searching again behind the first match proves there are two blank pictures, one for next and
    // one for last.
    EXPECT_NE(body.find("LIB.gif-19299", blank + 1), std::string::npos);
    EXPECT_EQ(body.find("LIB.gif-25136"), std::string::npos) << "no next button";
    EXPECT_NE(body.find("LIB.gif-24891"), std::string::npos) << "a first button";
    EXPECT_EQ(last.rendered.size(), 5u);
}

TEST_F(HTMLGrid, WithoutRowsThePagerKeepsOnlyItsTable)
{
    texts.clear();
    TTextGrid& grid = Request("");
    grid.Prepare();
    grid.Render();
    const std::string body = Body();
    // The pager's table is written even without rows, but its single row stays empty: no select
    // and no buttons.
    EXPECT_NE(body.find("<table><tr></tr></table>"), std::string::npos) << body;
    EXPECT_EQ(body.find("Page&nbsp;1"), std::string::npos);
}

TEST_F(HTMLGrid, TheDropRowCountsOnTheFirstPage)
{
    Numbered(30);
    TTextGrid& grid = Request("", kText, 10);
    // The drop row takes one of the ten places on page 0, so that page shows R001 to R009 and page
    // 1 starts one row earlier than usual, at R010 instead of R011.
    grid.SetDropRowText(40129);
    grid.Prepare();
    grid.Render();
    EXPECT_EQ(grid.rendered.size(), 9u) << "the drop row and nine rows";
    EXPECT_EQ(grid.rendered.front(), "R001");
    const std::string id = grid.StateId();
    TTextGrid& second = Request("GP_" + id + "=1&", kText, 10);
    // The drop row belongs to the grid and not to the session, so the second request sets it
    // again, and does so before Prepare.
    second.SetDropRowText(40129);
    second.Prepare();
    second.Render();
    EXPECT_EQ(second.rendered.size(), 10u);
    EXPECT_EQ(second.rendered.front(), "R010");
}

TEST_F(HTMLGrid, RowActionModeHandsEveryRowOverAndWritesNoPagerButtons)
{
    Numbered(45);
    TTextGrid& grid = Request("");
    grid.SetRowActionMode(true);
    grid.Prepare();
    grid.Render();
    // All 45 rows are handed over in one go, although a page holds only 20, and RenderRow is never
    // called.
    EXPECT_EQ(grid.actions.size(), 45u);
    EXPECT_TRUE(grid.rendered.empty());
    EXPECT_EQ(Body().find("Page&nbsp;1"), std::string::npos);
}

TEST_F(HTMLGrid, TheFilterRowHasOneSelectPerLevel)
{
    texts = { "North.B12", "North.B7", "South.A", "North.B12.X" };
    const std::string id = Request("").StateId();
    struct TCase {
        std::string filter;
        int selects;
    };
    // There is one select for each level already chosen and one more for the level below.
    // "North.B12" gets a third because "North.B12.X" lies under it. "East" matches no row and
    // falls back to the first select alone.
    const TCase cases[] = { { "", 1 }, { "North", 2 }, { "North.B12", 3 }, { "East", 1 } };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.filter);
        TTextGrid& grid = Request("GF_" + id + "=" + c.filter + "&");
        // The pager has a select of its own, which would spoil the count.
        grid.SetPagerOn(false);
        grid.Prepare();
        grid.Render();
        const std::string body = Body();
        int selects = 0;
        for (std::size_t at = body.find("<select"); at != std::string::npos; at = body.find("<select", at + 1))
            ++selects;
        EXPECT_EQ(selects, c.selects) << body;
    }
    // At level 2 under "North": "..." widens to "North." and the values are the full prefixes.
    TTextGrid& grid = Request("GF_" + id + "=North&");
    grid.SetPagerOn(false);
    grid.Prepare();
    grid.Render();
    const std::string body = Body();
    EXPECT_NE(body.find("<option value=\"North\" selected>North</option>"), std::string::npos) << body;
    EXPECT_NE(body.find("<option value=\"North.B12\">B12</option>"), std::string::npos) << body;
    EXPECT_NE(body.find("<option value=\"North.B7\">B7</option>"), std::string::npos);
    EXPECT_EQ(body.find(">A</option>"), std::string::npos) << "South's values are not under North";
}

TEST_F(HTMLGrid, TheFilterSelectListsEachValueOnceInTextOrder)
{
    // Rows in no order, a value met again in another case: one option each, ordered ignoring case.
    texts = { "south", "North", "East", "South", "north", "West", "east" };
    TTextGrid& grid = Request("");
    grid.SetPagerOn(false);
    grid.Prepare();
    grid.Render();
    const std::string body = Body();
    std::vector<std::string> values;
    const std::string mark = "<option value=\"";
    // The value runs from the end of the mark to the next quote; stepping on by one from each
    // match finds the following option.
    for (std::size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at + 1)) {
        const std::size_t from = at + mark.size();
        values.push_back(body.substr(from, body.find('"', from) - from));
    }
    ASSERT_EQ(values.size(), 5u) << body;
    EXPECT_EQ(values[0], "") << "the first option widens the filter";
    const std::vector<std::string> order { "EAST", "NORTH", "SOUTH", "WEST" };
    // Which spelling stands for "south" and "South" is left open, so the values are compared in
    // upper case; their order is still checked.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(StrUpper(values[i + 1]), order[i]) << body;
}

TEST_F(HTMLGrid, TextsAreEscapedAndFilterValuesSurviveTheQuery)
{
    // The text as the grid script sends it: every byte but letters and digits coded; the server keeps the
    // query as it came, and the grid decodes its own value after splitting.
    const std::string text = "O'Br\xE9"
                             "n & <Co> \"x\"=1%";
    texts = { text };
    const std::string id = Request("").StateId();
    std::string sent;
    for (char c : text) {
        // std::isalnum is undefined for negative values other than EOF, and \xE9 is negative where
        // char is signed, hence the unsigned type.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0)
            sent += c;
        else
            sent += "%" + IntToHexS(u, 2);
    }
    TTextGrid& grid = Request("GF_" + id + "=" + sent + "&FieldOrder=1&");
    grid.Prepare();
    EXPECT_EQ(grid.FilterText(), text);
    EXPECT_EQ(grid.Order(), texts) << "the row is kept by its own text";
    grid.Render();
    const std::string body = Body();
    EXPECT_EQ(body.find("<Co>"), std::string::npos) << body;
    EXPECT_EQ(body.find("\"x\""), std::string::npos) << body;
    EXPECT_NE(body.find("&lt;Co&gt;"), std::string::npos) << body;
    EXPECT_NE(body.find("\xE9"), std::string::npos) << "accents stay Windows-1252 letters";
    // The session holds the decoded text without HTML escapes; escaping happens only when the page
    // is written.
    EXPECT_EQ(html->GetSessionVarText("GF_" + id, ""), text);
}

TEST(HTMLGridQuery, RawParametersAreTakenOutWithTheirValueDecodedOnce)
{
    struct TCase {
        const char* query;
        const char* name;
        bool found;
        const char* value;
        const char* rest;
    };
    // The query is split before the value is decoded, so %26 yields an & without ending the
    // parameter. Names match ignoring case but only as a whole: gf_X finds GF_x, while GF_xy does
    // not match. An empty value still counts as found, and what remains of the query after a
    // removal ends with &.
    const TCase cases[] = {
        { "a=1&GF_x=North.B12&b=2", "GF_x", true, "North.B12", "a=1&b=2&" },
        { "GF_x=%26%3D%25&", "gf_X", true, "&=%", "" },
        { "GF_x=&a=1&", "GF_x", true, "", "a=1&" },
        { "a=1&", "GF_x", false, "", "a=1&" },
        { "GF_xy=1&", "GF_x", false, "", "GF_xy=1&" },
        { "", "GF_x", false, "", "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.query);
        // The function cuts the parameter out of the string it is given, so each case works on its
        // own copy.
        std::string query = c.query;
        std::string value;
        EXPECT_EQ(HTMLTakeRawQueryParam(query, c.name, value), c.found);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(query, c.rest);
    }
}

// A long list of choices offers the first, the last, a window around the current one and landmarks between;
// a short one every choice.
TEST(HTMLChoiceWindow, KeepsTheEndsTheNeighboursAndLandmarks)
{
    struct TCase {
        std::int32_t current, last, half, landmarks;
        std::vector<std::int32_t> positions;
    };
    // The third number is how many neighbours are kept on each side, the fourth how many landmarks
    // divide the whole range evenly. For 50 of 100 with 2 and 3, the landmarks are 25, 50 and 75;
    // 50 already lies in the window from 48 to 52 and is listed once. A last position of -1 means
    // there are no choices.
    const TCase cases[] = {
        { 0, -1, 1, 1, {} },
        { 0, 0, 1, 1, { 0 } },
        { 2, 5, 1, 1, { 0, 1, 2, 3, 4, 5 } }, // six fit: 1 + 2 + 1 + 2
        { 5, 20, 1, 1, { 0, 4, 5, 6, 10, 20 } },
        { 0, 20, 1, 1, { 0, 1, 10, 20 } },
        { 20, 20, 1, 1, { 0, 10, 19, 20 } },
        { 99, 20, 1, 1, { 0, 10, 19, 20 } }, // beyond the end: the last
        { -1, 20, 1, 1, { 0, 1, 10, 20 } }, // none chosen: the start
        { 50, 100, 2, 3, { 0, 25, 48, 49, 50, 51, 52, 75, 100 } },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HTMLChoiceWindow(c.current, c.last, c.half, c.landmarks), c.positions)
            << c.current << " of " << c.last;
    // Near the largest page numbers nothing overflows.
    const std::vector<std::int32_t> big = HTMLChoiceWindow(INT32_MAX - 1, INT32_MAX - 1, 10, 10);
    EXPECT_EQ(big.back(), INT32_MAX - 1);
    EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
}

} // namespace
