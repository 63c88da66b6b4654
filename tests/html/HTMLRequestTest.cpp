/*
 * Checks how a page buffer reads and rewrites its query, resolves nodes named in it, builds page
 * URLs and works with a session. SetQuery stores the text, the getters split and decode it, and
 * SetQueryParam writes it back coded with a closing "&". Most tests use the small tree /a/b with a
 * as the page node. The session tests plug in an in-memory service; once a user is set, the
 * session's path goes in front of the URLs, and ending the session takes it away again.
 */
#include "HTMLFixtures.h"
#include "html/HTMLWebText.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class THTMLRequestTest : public THTMLTest {
protected:
    // The base set-up runs first because it provides root and html.
    void SetUp() override
    {
        THTMLTest::SetUp();
        a = Add(*root, "a");
        b = Add(*a, "b");
        html->SetPageNod(a);
    }
    TPageNod* a = nullptr;
    TPageNod* b = nullptr;
};

TEST_F(THTMLRequestTest, ParametersByPositionAndName)
{
    html->SetQuery("a=1&&b=2");
    std::string name;
    std::string value;
    // Positions count from 1.
    EXPECT_TRUE(html->QueryParamAt(1, name, 255, value, 255));
    EXPECT_EQ(name, "a");
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(html->QueryParamAt(2, name, 255, value, 255)); // iteration stops at the empty field
    // The search by name stops at the same gap, so b=2 is not found and the value left from before
    // is emptied.
    EXPECT_FALSE(html->FindQueryParam("b", value));
    EXPECT_EQ(value, "");

    // A value ends at a second "=", so "a=b" reads as "a". Names match in any case, and a name
    // without "=" is found with an empty value.
    html->SetQuery("x=a=b&Y=7&z");
    EXPECT_TRUE(html->GetQueryParam("x", value));
    EXPECT_EQ(value, "a");
    EXPECT_EQ(html->GetQueryParamInt("y"), 7);
    EXPECT_TRUE(html->FindQueryParam("Z", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(html->GetQueryParamInt("none"), 0);
}

TEST_F(THTMLRequestTest, ValuesAreDecodedOnceMore)
{
    // Each value is decoded once as it is read: "%41" reads as "A"; "+" stays.
    html->SetQuery(UrlDecode("v=%2541&w=a+b"));
    std::string value;
    // UrlDecode has already turned "%2541" into "%41"; the read decodes that to "A".
    EXPECT_TRUE(html->GetQueryParam("v", value));
    EXPECT_EQ(value, "A");
    EXPECT_TRUE(html->GetQueryParam("w", value));
    EXPECT_EQ(value, "a+b");
}

TEST_F(THTMLRequestTest, SetQueryParamRewritesAndEndsWithAmpersand)
{
    html->SetQuery("PAGE=1&x=2");
    // The match ignores case and keeps the old spelling and place. An empty value removes the
    // parameter, and an unknown name is added at the end.
    html->SetQueryParam("page", "3");
    EXPECT_EQ(html->Query(), "PAGE=3&x=2&");
    html->SetQueryParam("page", "");
    EXPECT_EQ(html->Query(), "x=2&");
    html->SetQueryParam("n", "a b");
    EXPECT_EQ(html->Query(), "x=2&n=a%20b&");

    html->SetQuery("k=1&K=2&m=3");
    html->SetQueryParam("k", "9");
    EXPECT_EQ(html->Query(), "k=9&K=9&m=3&"); // both of the same name, each under its own spelling
    // Taking a parameter removes every entry of that name, here both k and K.
    EXPECT_EQ(html->TakeQueryParamInt("K"), 9);
    EXPECT_EQ(html->Query(), "m=3&");
    html->RemoveQueryParam("nothing");
    EXPECT_EQ(html->Query(), "m=3&");
    html->SetQueryParamNod("ITEM", b);
    EXPECT_EQ(html->Query(), "m=3&ITEM=%2Fa%2Fb&");
    // A null node removes the parameter instead of leaving "ITEM=" behind.
    html->SetQueryParamNod("ITEM", nullptr);
    EXPECT_EQ(html->Query(), "m=3&");
}

TEST_F(THTMLRequestTest, LongQueriesAreCutOnlyBeyondTheRequestLineCap)
{
    html->SetQuery("a=" + std::string(200, 'x'));
    html->SetQueryParam("b", std::string(100, 'y'));
    // The result is 306 characters long and must come through whole; only text beyond
    // kHTMLQueryMax is dropped.
    EXPECT_EQ(html->Query(), "a=" + std::string(200, 'x') + "&b=" + std::string(100, 'y') + "&");
    html->SetQuery(std::string(kHTMLQueryMax + 10, 'q'));
    EXPECT_EQ(html->Query().size(), kHTMLQueryMax);
}

// The query is split on "&" and "=" as it came, and only then is each name and value decoded: a coded
// "&" or "=" belongs to its value, and a long query keeps every parameter.
TEST_F(THTMLRequestTest, CodedSeparatorsStayInTheirValues)
{
    html->SetQuery("PROMPT=Tom%26Jerry&EXPR=a%3Db&LINK=%3APlant.Out&");
    std::string value;
    EXPECT_TRUE(html->GetQueryParam("PROMPT", value));
    EXPECT_EQ(value, "Tom&Jerry");
    // Had "%26" been decoded before the split, "Jerry" would have become a parameter of its own.
    EXPECT_FALSE(html->HasQueryParam("Jerry"));
    EXPECT_TRUE(html->GetQueryParam("EXPR", value));
    EXPECT_EQ(value, "a=b");
    EXPECT_TRUE(html->GetQueryParam("LINK", value));
    EXPECT_EQ(value, ":Plant.Out");
    // Rewriting one parameter codes the others again as they were.
    html->SetQueryParam("EXPR", "");
    // The text may change while the values do not: "%3A" comes back as a plain colon and the dot
    // as "%2E", and both decode to the same link.
    EXPECT_EQ(html->Query(), "PROMPT=Tom%26Jerry&LINK=:Plant%2EOut&");
    EXPECT_TRUE(html->GetQueryParam("PROMPT", value));
    EXPECT_EQ(value, "Tom&Jerry");
}

TEST_F(THTMLRequestTest, LongQueriesKeepEveryParameter)
{
    const std::string back(200, 'b');
    const std::string prompt(200, 'p');
    // The two long values put LINK more than 400 characters in, so a short limit anywhere would
    // lose it first.
    html->SetQuery("BACK=" + back + "&PROMPT=" + prompt + "&LinkKind=4&LINK=%3APlant.Out&");
    std::string value;
    EXPECT_TRUE(html->GetQueryParam("PROMPT", value));
    EXPECT_EQ(value, prompt);
    EXPECT_EQ(html->GetQueryParamInt("LinkKind"), 4);
    EXPECT_TRUE(html->GetQueryParam("LINK", value));
    EXPECT_EQ(value, ":Plant.Out");
    html->SetQueryParam("PAGE", "2");
    EXPECT_EQ(html->GetQueryParamInt("PAGE"), 2);
    EXPECT_TRUE(html->GetQueryParam("LINK", value));
    EXPECT_EQ(value, ":Plant.Out");
}

TEST_F(THTMLRequestTest, NodesNamedByParameters)
{
    // Both path forms, "/a/b" and ":a", lead to nodes.
    html->SetQuery("ITEM=/a/b&N=:a&E=&C=/a/b");
    EXPECT_EQ(html->ItemNod(), b);
    EXPECT_EQ(html->QueryParamNod("N"), a);
    EXPECT_EQ(html->QueryParamNod("E"), nullptr);
    EXPECT_EQ(html->QueryParamNod("missing"), nullptr);
    EXPECT_EQ(html->QueryParamNod("C", &TTextNod::StaticClass()), nullptr); // wrong class
    TNod* node = nullptr;
    // QueryParamNod gives null for an empty and for a missing parameter alike. Here the return
    // value tells them apart: true for "E=", false for a name that is absent.
    EXPECT_TRUE(html->FindQueryParamNod("E", nullptr, node));
    EXPECT_EQ(node, nullptr);
    EXPECT_FALSE(html->FindQueryParamNod("missing", nullptr, node));
}

TEST_F(THTMLRequestTest, ThePageReadsTheRequestTheServerFilledIn)
{
    std::string seen;
    // The writer runs inside Run, so it copies what it sees into a string that can be compared
    // afterwards.
    b->writer = [&](THTMLBuffer& page) {
        const THTMLRequest& request = page.Request();
        seen = request.RequestPath() + " mode=" + std::to_string(request.PageMode()) + " query=" + request.Query()
            + " level=" + std::to_string(request.UserLevel()) + (request.IsPostRequest() ? " post" : " get")
            + (request.PageNod() == b ? " node" : " other") + (request.PostedData() ? " posted" : "");
    };
    TWebTestRequest get(*root);
    (void)get.Path("/a/b-3").Query("x=1").UserLevel(2).Run();
    // The "-3" stays in the request path and is also read as page mode 3, and the query gains its
    // closing "&".
    EXPECT_EQ(seen, "/a/b-3 mode=3 query=x=1& level=2 get node");
    TWebTestRequest post(*root);
    (void)post.Path("/a/b").UserLevel(3).Post().Body("f=2").Run();
    EXPECT_EQ(seen, "/a/b mode=0 query= level=3 post node posted");
}

TEST_F(THTMLRequestTest, BackLinkAndPageUrls)
{
    // The session part is dropped and "-3" is split off as the sub-page.
    html->SetBackLink("/WSID12/a/b-3");
    EXPECT_EQ(html->BackNod(), b);
    EXPECT_EQ(html->BackSubPage(), 3);
    EXPECT_EQ(html->BackLink(), "/a/b-3");
    html->SetBackLink("/a-99999");
    // 99999 is held at 65535 rather than wrapping round.
    EXPECT_EQ(html->BackSubPage(), 65535);

    html->SetBackLink("/a-0");
    EXPECT_EQ(html->QueryWithBack("x=1&"), "?x=1&BACK=/a-0&");
    // A BACK already in the query wins over the buffer's own link.
    EXPECT_EQ(html->QueryWithBack("BACK=/b&"), "?BACK=/b&");
    EXPECT_EQ(html->NodPageUrl(b, 2, "x=1&"), "/a/b-2?x=1&BACK=/a-0&");
    html->SetBackLink("");
    // With neither a query nor a back link, not even the "?" is written.
    EXPECT_EQ(html->QueryWithBack(""), "");
    EXPECT_EQ(html->NodPageUrl(b, 0, ""), "/a/b");
    EXPECT_EQ(html->NodPageUrl(nullptr, 0, "x"), "");
}

TEST_F(THTMLRequestTest, WebTextsOfTheRequest)
{
    EXPECT_EQ(HTMLSessionPath(), "");
    EXPECT_EQ(WebNodUrl(b, 0), "/a/b");
    EXPECT_EQ(WebNodUrl(b, 4), "/a/b-4");
    EXPECT_EQ(WebNodUrl(nullptr, 4), "");
    // The colon and the dot become slashes, and "~" becomes a dot.
    EXPECT_EQ(WebPathUrl(":a.b~c"), "/a/b.c");
    EXPECT_EQ(WebPathUrl(""), "");
    EXPECT_EQ(UrlParamNod("KILL", b), "KILL=%2Fa%2Fb&");
    // A null node keeps the name with an empty value here, unlike SetQueryParamNod, which removes
    // it.
    EXPECT_EQ(UrlParamNod("KILL", nullptr), "KILL=&");
    EXPECT_EQ(UrlParamBack(b, 1), "BACK=/a/b-1&");
    EXPECT_EQ(WebLinkUrl("http://x/y"), "http://x/y");
    EXPECT_EQ(WebLinkUrl("/web/lib.gif-1"), "/web/lib.gif-1");
    EXPECT_EQ(WebLinkUrl("/a"), "/a");
    EXPECT_EQ(JSSrcLoadNod(*html, "WMain", b, 0, "x=1&"), "WSrcLoad('WMain','/a/b?x=1&');");
}

// A node's URL and field name are made again after every change of what its path names (the node's paths
// are kept between pages under the tree's path stamp): after each step they equal the ones made from the
// paths as they are.
TEST_F(THTMLRequestTest, NodeUrlsFollowEveryChangeOfThePath)
{
    TPageNod* c = Add(*root, "c");
    TPageNod* d = Add(*b, "d");
    // One change to the tree and the URL that b must have after it.
    struct TStep {
        const char* what;
        std::function<void()> change;
        const char* url; // of b, page mode 3
    };
    // The steps build on each other, so their order matters: b becomes x, moves below c, and c
    // then moves below a, by then called y. The step that frees d must come after the one that
    // asks for d's URL, since d is gone from then on.
    const TStep steps[] = {
        { "as made", [] {}, "/a/b-3" },
        { "asked again", [] {}, "/a/b-3" },
        { "renamed", [&] { EXPECT_TRUE(b->Rename("x")); }, "/a/x-3" },
        { "its parent renamed", [&] { EXPECT_TRUE(a->Rename("y")); }, "/y/x-3" },
        { "moved", [&] { EXPECT_TRUE(b->MoveTo(c, false, {})); }, "/c/x-3" },
        { "its parent moved", [&] { EXPECT_TRUE(c->MoveTo(a, false, {})); }, "/y/c/x-3" },
        { "another node asked between", [&] { EXPECT_EQ(WebNodUrl(d, 0), "/y/c/x/d"); }, "/y/c/x-3" },
        { "a child freed", [&] { b->FreeChild(*d); }, "/y/c/x-3" },
        { "a sibling made with its old name", [&] { Add(*c, "b"); }, "/y/c/x-3" },
    };
    for (const TStep& step : steps) {
        step.change();
        EXPECT_EQ(WebNodUrl(b, 3), step.url) << step.what;
        // Compares with a URL made from the current path, so a kept path that went stale shows up
        // even where the fixed text above would be wrong too.
        EXPECT_EQ(WebNodUrl(b, 3), WebNodPathUrl(b->GetPath(), 3)) << step.what;
        EXPECT_EQ(WebNodUrl(a, 0), WebNodPathUrl(a->GetPath(), 0)) << step.what;
        std::string scratch;
        EXPECT_EQ(HTMLKeptNodRootPath(*b, scratch), b->GetRootPath()) << step.what;
        EXPECT_EQ(HTMLKeptNodPath(*b, scratch), b->GetPath()) << step.what;
        // A field of the node is named by its root path as it is now.
        html->Clear();
        html->WriteNodCheckBox(true, b);
        EXPECT_NE(Body().find("name=\"" + b->GetRootPath() + "\""), std::string::npos) << step.what;
    }
}

class THTMLSessionTest : public THTMLRequestTest {
protected:
    // The service gets the address of the sessions member, so every buffer in the test shares the
    // same sessions. The two users are given levels 3 and 4, and only the second is marked as a
    // system account.
    void SetUp() override
    {
        THTMLRequestTest::SetUp();
        HTMLSetSessionService(&sessions);
        user = Add<TTextNod>(*root, "User1");
        system = Add<TTextNod>(*root, "System1");
        sessions.AddUser(*user, THTMLUserInfo { true, 3, true, 0 });
        sessions.AddUser(*system, THTMLUserInfo { true, 4, false, kAccountSystem });
    }
    THTMLMemorySessions sessions { 1234 };
    TTextNod* user = nullptr;
    TTextNod* system = nullptr;
};

TEST_F(THTMLSessionTest, OpenUseAndEnd)
{
    EXPECT_FALSE(html->SetSessionVar("x", "1")); // no session: nothing stored
    // Setting a user opens the session, which takes the service's first number.
    EXPECT_TRUE(html->SetSessionUser(user));
    EXPECT_EQ(html->SessionNumber(), 1234u);
    EXPECT_EQ(html->UserLevel(), 3);
    EXPECT_TRUE(html->Expert());
    // The number is padded to ten digits.
    EXPECT_EQ(HTMLSessionPath(), "/WSID0000001234");
    EXPECT_EQ(WebNodUrl(b, 0), "/WSID0000001234/a/b");
    EXPECT_EQ(WebLinkUrl("/a"), "/WSID0000001234/a");
    // A link that already carries a session part is left alone, even when it names another
    // session.
    EXPECT_EQ(WebLinkUrl("/WSID0000000001/a"), "/WSID0000000001/a");

    // A second buffer joins by number alone and finds the same user.
    THTMLBuffer second;
    EXPECT_TRUE(second.UseSession(1234));
    EXPECT_EQ(second.UserNod(), user);
    EXPECT_TRUE(second.SessionTouched());
    // Failing to join also drops the session the buffer had, leaving number 0 and level 0.
    EXPECT_FALSE(second.UseSession(999));
    EXPECT_EQ(second.SessionNumber(), 0u);
    EXPECT_EQ(second.UserLevel(), 0);

    // False here means that no session is in use; the old one has been closed.
    EXPECT_FALSE(html->SetSessionUser(nullptr));
    EXPECT_EQ(sessions.SessionCount(), 0u);
    EXPECT_EQ(html->UserLevel(), 0);
    EXPECT_EQ(WebNodUrl(b, 0), "/a/b"); // the node's path kept, the session's part read anew
}

TEST_F(THTMLSessionTest, SystemAccountSessionIsRefusedAndClosed)
{
    // Opened through the service directly, which does not look at the kind of account. The refusal
    // comes from UseSession, which also closes the session.
    const std::uint32_t number = sessions.OpenSession(*system);
    EXPECT_FALSE(html->UseSession(number));
    EXPECT_EQ(sessions.FindSession(number), nullptr);
    EXPECT_EQ(html->UserLevel(), 0);
}

TEST_F(THTMLSessionTest, NamedValuesAndTheirTypedForms)
{
    ASSERT_TRUE(html->SetSessionUser(user));
    EXPECT_TRUE(html->SetSessionVarByte("Auto", true));
    // The default passed is the opposite of the stored value, so falling back to it would show.
    EXPECT_TRUE(html->GetSessionVarByte("Auto", false));
    EXPECT_FALSE(html->GetSessionVarByte("Other", false));
    EXPECT_TRUE(html->SetSessionVarInt("Page", -12));
    EXPECT_EQ(html->GetSessionVarInt("Page", 0), -12);
    EXPECT_EQ(html->GetSessionVarInt("None", 5), 5);
    std::string text;
    // A missing name yields the default cut to the given length, 3, and returns false.
    EXPECT_FALSE(html->GetSessionVar("None", "default", 3, text));
    EXPECT_EQ(text, "def");
    EXPECT_TRUE(html->SetSessionVarNod("Item", b));
    EXPECT_EQ(html->GetSessionVarNod("Item", nullptr), b);
    EXPECT_EQ(html->GetSessionVarNod("Missing", a), a);
    EXPECT_TRUE(html->HasSessionVar("Item"));
    // Storing a null node removes the variable.
    EXPECT_TRUE(html->SetSessionVarNod("Item", nullptr));
    EXPECT_FALSE(html->HasSessionVar("Item"));
    // An empty name clears every variable, so Page goes too.
    EXPECT_TRUE(html->ClearSessionVar(""));
    EXPECT_FALSE(html->HasSessionVar("Page"));
}

TEST_F(THTMLSessionTest, RequestThroughTheSessionPath)
{
    // The request sets no user level itself, so the printed 3 can only come from the session named
    // in the path.
    a->writer = [](THTMLBuffer& page) { page.Text(std::to_string(page.UserLevel())); };
    ASSERT_TRUE(html->SetSessionUser(user));
    TWebTestRequest request(*root);
    const std::string page = request.Path("/WSID0000001234/a").Run();
    EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
    EXPECT_EQ(page, "3"); // no page frame was begun: only the body
}

} // namespace
