// The object tree page through the web server's own dispatch: what it lists for a user, the moves and new
// folders that its form posts, and that a GET changes nothing.

#include "HTMLFixtures.h"
#include "html/HTMLTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class THTMLTreePageTest : public THTMLTest {
protected:
    void SetUp() override
    {
        THTMLTest::SetUp();
        // :P is the tree shown; :P.Guarded needs level 3 to change, :P.Hidden level 3 to see.
        top = Add(*root, "P");
        f1 = Add(*top, "F1");
        f2 = Add(*top, "F2");
        guarded = Add(*top, "Guarded");
        guarded->writeLevel = 3;
        hidden = Add(*top, "Hidden");
        hidden->readLevel = 3;
        (void)Add(*hidden, "Secret");
    }
    std::string Page(std::uint8_t level, std::string_view body = "", std::string_view query = "WTree")
    {
        TWebTestRequest request(*root);
        request.Path("/P").Query(query).UserLevel(level);
        if (!body.empty()) request.Body(body);
        return request.Run();
    }
    TPageNod* top = nullptr;
    TPageNod* f1 = nullptr;
    TPageNod* f2 = nullptr;
    TPageNod* guarded = nullptr;
    TPageNod* hidden = nullptr;
};

} // namespace

TEST_F(THTMLTreePageTest, ListsWhatTheUserMayReadWithTheTreeScript)
{
    const std::string page = Page(2);
    ASSERT_NE(page.find("WTreeExecute(\""), std::string::npos) << page;
    EXPECT_NE(page.find("/WEB/LIB.js-1928910"), std::string::npos);
    EXPECT_NE(page.find("id=\"MenuWTreeSel\""), std::string::npos);
    EXPECT_NE(page.find("<title>" + HTMLEscapeText("Object tree") + "</title>"), std::string::npos);
    for (const char* name : { "\tF1\t", "\tF2\t", "\tGuarded\t" })
        EXPECT_NE(page.find(name), std::string::npos) << name;
    EXPECT_EQ(page.find("\tHidden\t"), std::string::npos);
    EXPECT_EQ(page.find(":P.Hidden"), std::string::npos);
    EXPECT_EQ(page.find("Secret"), std::string::npos);
    // The form posts back to the tree page; items open their node's page in the main frame.
    EXPECT_NE(page.find("action=\"/WSID"), std::string::npos);
    EXPECT_NE(page.find("/P?WTree="), std::string::npos);
    EXPECT_NE(page.find("\"WMain\""), std::string::npos);
    EXPECT_NE(page.find("name=\"WTreeNewFolder\""), std::string::npos);

    const std::string admin = Page(4);
    EXPECT_NE(admin.find("\tHidden\t"), std::string::npos);
    EXPECT_NE(admin.find("\tSecret\t"), std::string::npos);
}

TEST_F(THTMLTreePageTest, NamesAreEscapedWhereverTheTreeWritesThem)
{
    (void)Add(*f1, "a<b&\"c'd");
    (void)Add(*f1, "\xC9t\xE9 \\x");
    const std::string page = Page(2);
    EXPECT_EQ(page.find("a<b"), std::string::npos);
    EXPECT_EQ(page.find("&\"c"), std::string::npos);
    EXPECT_NE(page.find("\ta&lt;b&amp;&quot;c&#39;d\t"), std::string::npos) << page;
    EXPECT_NE(page.find("\t\xC9t\xE9&nbsp;&#92;x\t"), std::string::npos);
    // The value keeps the name as it is, escaped for the script literal.
    EXPECT_NE(page.find(":P.F1.a\\<b&\\\"c\\'d"), std::string::npos);
}

TEST_F(THTMLTreePageTest, APostedDropMovesAndShowsTheNodeAtItsNewPlace)
{
    const std::string page = Page(2, "WTreeSel=&WTreeDrop=%3AP.F2%5E%3AP.F1");
    EXPECT_EQ(f2->Parent(), f1);
    EXPECT_NE(page.find(HTMLEscapeText("Object moved")), std::string::npos);
    // The moved node is the chosen item: its record says selected.
    const std::size_t record = page.find("\tF2\t");
    ASSERT_NE(record, std::string::npos);
    EXPECT_EQ(page[record - 10], '1');
}

TEST_F(THTMLTreePageTest, AGetNeverMoves)
{
    const std::string page = Page(4, "", "WTree&WTreeDrop=%3AP.F2%5E%3AP.F1&WTreeNewFolder=x&WTreeName=New");
    EXPECT_EQ(f2->Parent(), top);
    EXPECT_EQ(top->ChildByName("New"), nullptr);
    EXPECT_NE(page.find("WTreeExecute"), std::string::npos);
    EXPECT_EQ(page.find(HTMLEscapeText("Object moved")), std::string::npos);
}

struct TRefusedDrop {
    const char* body;
    std::uint8_t level;
    const char* message;
};

class THTMLTreePageDropTest : public THTMLTreePageTest, public ::testing::WithParamInterface<TRefusedDrop> { };

TEST_P(THTMLTreePageDropTest, RefusedDropsChangeNothingAndSaySo)
{
    const TRefusedDrop& c = GetParam();
    const std::string page = Page(c.level, c.body);
    EXPECT_NE(page.find(HTMLEscapeText(c.message)), std::string::npos) << page;
    EXPECT_EQ(f1->Parent(), top);
    EXPECT_EQ(f2->Parent(), top);
    EXPECT_EQ(guarded->Parent(), top);
    EXPECT_EQ(top->Parent(), root.get());
}

INSTANTIATE_TEST_SUITE_P(Refused, THTMLTreePageDropTest,
    ::testing::Values(TRefusedDrop { "WTreeDrop=%3AP.F2%5E%3AP.Guarded", 2, "Move refused: not allowed" },
        TRefusedDrop { "WTreeDrop=%3AP.Guarded%5E%3AP.F1", 2, "Move refused: not allowed" },
        TRefusedDrop { "WTreeDrop=%3AP%5E%3AP.F1", 4, "Move refused: into itself" },
        TRefusedDrop { "WTreeDrop=%3AP.F2%5E%3AP.Hidden", 2, "Refused" },
        TRefusedDrop { "WTreeDrop=%3AP.F2%5E%3A", 4, "Refused" }, // out of the tree shown
        TRefusedDrop { "WTreeDrop=%3AP.F2%5E%3AP.F1%5E%3AP", 4, "Refused" }));

TEST_F(THTMLTreePageTest, APostedNewFolderGoesUnderTheChosenItemWhenAllowed)
{
    std::string page = Page(2, "WTreeSel=%3AP.F1&WTreeName=New%20one&WTreeNewFolder=x");
    TNod* made = f1->ChildByName("New_one");
    ASSERT_NE(made, nullptr) << page;
    EXPECT_TRUE(made->IsOfClass(TNodFolder::StaticClass()));
    EXPECT_FALSE(made->IsBuiltIn());
    EXPECT_NE(page.find(HTMLEscapeText("Folder created")), std::string::npos);
    // Not twice, not where the user may not write, not outside the tree shown, not without a name.
    for (const char* body :
        { "WTreeSel=%3AP.F1&WTreeName=New%20one&WTreeNewFolder=x", "WTreeSel=%3AP.Guarded&WTreeName=G&WTreeNewFolder=x",
            "WTreeSel=%3A&WTreeName=R&WTreeNewFolder=x", "WTreeSel=&WTreeName=%2E%3A&WTreeNewFolder=x" }) {
        page = Page(2, body);
        EXPECT_NE(page.find("Refused"), std::string::npos) << body;
    }
    EXPECT_EQ(guarded->FirstChild(), nullptr);
    EXPECT_EQ(root->ChildByName("R"), nullptr);
    // Without a chosen item the folder goes under the top of the tree.
    page = Page(2, "WTreeSel=&WTreeName=Top2&WTreeNewFolder=x");
    EXPECT_NE(top->ChildByName("Top2"), nullptr);
}

TEST_F(THTMLTreePageTest, TheWholeTreeIsForWhoMayReadTheRoot)
{
    TWebTestRequest request(*root);
    const std::string page = request.Path("/").Query("WTree").UserLevel(4).Run();
    EXPECT_NE(page.find("\t:\t"), std::string::npos) << page; // the root item
    EXPECT_NE(page.find("\tP\t"), std::string::npos);
    TWebTestRequest low(*root);
    EXPECT_EQ(low.Path("/").Query("WTree").UserLevel(2).Run().find("WTreeExecute"), std::string::npos);
}
