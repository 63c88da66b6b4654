// The HTTP server socket on the fake line: request line and headers, the answer head byte for byte,
// keep-alive, refusals, time-outs, conditional requests, path resolution, sessions and logins, and the
// rights of values written by a request.

#include "html/HTMLText.h"
#include "kernel/K2Base64.h"
#include "web/WebFixtures.h"

namespace {

using Http = TWebTest;

// HTTP/1.1 is named but no Connection header is sent. The protocol's own default would keep the
// link open; this server closes unless keep-alive is asked for, so a change to that default shows
// here.
TEST_F(Http, AnswerHeadIsExactAndTheConnectionClosesWithoutKeepAlive)
{
    // Exchange returns the raw bytes sent and hands the connection back through cv, so its state
    // can be asked after the answer.
    TTestCv* cv = nullptr;
    const std::string raw = Exchange("GET /Net HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", &cv);
    const std::string body = "PAGE Net mode=0 query= level=0";
    // The whole answer is compared, so the order of the head lines and the blanks after the colons
    // count: Server, Content-Length and Date have none, Content-Type and Connection have one. Date
    // is computed after the exchange and must fall in the same second of the test's clock.
    EXPECT_EQ(raw,
        "HTTP/1.1 200 Ok\r\n"
        "Server:Dorvan-Tool v4.3.0 03/08/2011\r\n"
        "Content-Length:"
            + std::to_string(body.size())
            + "\r\n"
              "Content-Type: text/html; charset=windows-1252\r\n"
              "X-Frame-Options:SAMEORIGIN\r\n"
              "Content-Security-Policy:frame-ancestors 'self'\r\n"
              "Referrer-Policy:same-origin\r\n"
              "Date:"
            + SecondsToText(Now(), 10)
            + "\r\n"
              "Expires:Sat, 01 Jan 2000 00:00:01 GMT\r\n"
              "Connection: close\r\n"
              "\r\n"
            + body);
    EXPECT_FALSE(Alive(cv)) << "HTTP/1.1 without Keep-Alive closes after the answer";
}

// The expected answer is a lambda because two of its parts follow the clock, gWSiteTime in the
// page and Date in the head. It has to be called after the exchange it is compared with and before
// the clock moves on.
TEST_F(Http, TheLoginPageComesByteForByteAndItsRepeatOnTheKeptLinkCarriesTheTimeOfItsOwnSecond)
{
    // The whole answer as a browser gets it: head, page frame and form.
    const auto expected = [] {
        // The page ends its lines with a CR alone while the head uses CR LF. Content-Length counts
        // bytes, so turning a CR into CR LF changes both the text and the length. The time passes
        // through JSStrEscape because it stands inside a script string.
        const std::string page
            = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r"
              "<html><head>\r"
              "<title>Identification&nbsp;Request</title>\r"
              "<META HTTP-EQUIV=\"imageToolbar\" content=\"no\">\r"
              "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1774873\"></script>\r"
              "<script type=\"text/javascript\" language=\"JavaScript1.2\">\r"
              "gWSiteIdent=\"\";\r"
              "gWSiteTime=\""
            + JSStrEscape(SecondsToText(NowLocal(), 2))
            + "\";\r"
              "\r"
              "function WFnctScript1(){\r"
              "var MyItem=document.getElementById(\"C_00010001\");\r"
              "if(MyItem){MyItem.focus()};\r"
              "\r"
              "}\r"
              "\r"
              "function WFnctScript4(){\r"
              "WDD1();\r"
              "\r"
              "}\r"
              "\r"
              "function WFnctScript7(){\r"
              "if(window.name==\"WMain\"){\r"
              "var MyFrCh=WAbsMainFrame().WChoice;\r"
              " if(MyFrCh){MyFrCh.WFormCopyTo(WAbsMainFrame().WMain.document.forms[0]);}\r"
              " var MyElem=document.createElement(\"input\");\r"
              " MyElem.name=\"Form\";\r"
              " MyElem.value=\"WAbsMainFrame().gWMainData.Form\";\r"
              " MyElem.type=\"hidden\";\r"
              " event.srcElement.appendChild(MyElem);\r"
              " var MyElem=document.createElement(\"input\");\r"
              " MyElem.name=\"Args\";\r"
              " MyElem.value=\"WAbsMainFrame().gWMainData.Args\";\r"
              " MyElem.type=\"hidden\";\r"
              " event.srcElement.appendChild(MyElem);\r"
              "}\r"
              "\r"
              "}\r"
              "function WAbsMainFrame(){return top;}\r"
              "function WParentFrame(){var MyF=self;try{while((MyF)&&(MyF.name!=\"WAName\")&&(MyF.name!=\"WChoice\")&&"
              "(MyF.name!=\"WMain\")&&(MyF!=top)&&(MyF.parent!=MyF))\r"
              "{MyF=MyF.parent;}if((MyF)&&(MyF.name==\"WAName\"))MyF=WAbsMainFrame().WMain; return MyF;}catch(e){}}\r"
              "</script>\r"
              "\r"
              "<style type=\"text/css\"> select {font-size:9;} a {text-decoration:none;}</style>\r"
              "</head>\r"
              "\r"
              "<BODY style=\"font-family:Arial;background-color:transparent;\"\r"
              " onLoad=\"WFnctScript1();\" onDragStart=\"WFnctScript4();\">\r"
              "<form method=\"post\" action=\"/System/Session-1\"><table><tr><th colspan=\"2\">Identification&nbsp;"
              "Request</th></tr>\r"
              "<tr><td>Identity</td><td><input type=\"text\" name=\"C_00010001\" id=\"C_00010001\" size=\"64\"></td>"
              "</tr>\r"
              "<tr><td>Password</td><td><input type=\"password\" name=\"C_00010002\" size=\"16\"></td></tr>\r"
              "<tr><td colspan=\"2\"><input type=\"submit\" name=\"BP_12\" value=\"Enable\" style=\"width:410px\">"
              "</td></tr></table></form></body></html>";
        return "HTTP/1.1 200 Ok\r\n"
               "Server:Dorvan-Tool v4.3.0 03/08/2011\r\n"
               "Content-Length:"
            + std::to_string(page.size())
            + "\r\n"
              "Content-Type: text/html; charset=windows-1252\r\n"
              "X-Frame-Options:SAMEORIGIN\r\n"
              "Content-Security-Policy:frame-ancestors 'self'\r\n"
              "Referrer-Policy:same-origin\r\n"
              "Date:"
            + SecondsToText(Now(), 10)
            + "\r\n"
              "Expires:Sat, 01 Jan 2000 00:00:01 GMT\r\n"
              "Connection: Keep-Alive\r\n"
              "\r\n"
            + page;
    };
    // The request spells keep-alive in lower case and the answer says Keep-Alive: the value is
    // matched without regard to case and not copied back.
    const std::string request = "GET /System/Session-1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
    TTestCv* cv = nullptr;
    const std::string first = Exchange(request, &cv);
    EXPECT_EQ(first, expected());
    // An assertion rather than an expectation, because the next step puts a second request on the
    // same link and means nothing once it is closed.
    ASSERT_TRUE(Alive(cv));
    (void)cv->Arrive(request);
    EXPECT_EQ(Sent(), first) << "the same second: the same bytes";
    // The step moves the test's clock by one second, the smallest change that both printed times
    // can show. A page kept from the first answer and sent again would fail the comparison below.
    Seconds(1);
    ASSERT_TRUE(Alive(cv));
    (void)cv->Arrive(request);
    const std::string later = Sent();
    EXPECT_EQ(later, expected());
    EXPECT_NE(later, first) << "a second later: that second's date and time";
}

TEST_F(Http, HeadAnswersLengthZeroWithoutBody)
{
    // A GET of the same page has a body of 30 bytes. HEAD announces 0, the size of what follows
    // the head and not the size of the page.
    const THttpAnswer answer = THttpAnswer::Parse(Exchange("HEAD /Net HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(answer.Header("Content-Length"), "0");
    EXPECT_EQ(answer.body, "");
}

TEST_F(Http, KeepAliveServesTheNextRequestOnTheSameConnection)
{
    TTestCv* cv = nullptr;
    const std::string first = Exchange("GET /Net HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", &cv);
    EXPECT_EQ(THttpAnswer::Parse(first).body, "PAGE Net mode=0 query= level=0");
    ASSERT_TRUE(Alive(cv)) << "kept open";
    // Two requests in one arrival: both answered in order, the second closes.
    (void)cv->Arrive("GET /Net-1 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\nGET /Net-2 HTTP/1.0\r\n\r\n");
    const std::string both = Sent();
    // The search starts at 1 to step over the status line of the first answer, so split is where
    // the second answer begins. It relies on no body containing the text HTTP/1.1.
    const std::size_t split = both.find("HTTP/1.1", 1);
    ASSERT_NE(split, std::string::npos) << both;
    EXPECT_EQ(THttpAnswer::Parse(both.substr(0, split)).body, "PAGE Net mode=1 query= level=0");
    EXPECT_EQ(THttpAnswer::Parse(both.substr(split)).body, "PAGE Net mode=2 query= level=0");
    EXPECT_FALSE(Alive(cv));
}

TEST_F(Http, UnknownMethodsAndVersionsGetTheStatusLineAloneAndAClose)
{
    // Methods are compared in their exact case, so "get" is as unknown as PUT. A line without a
    // version is refused like one with a version not served, and a request for Keep-Alive does not
    // save the link.
    const char* requests[] = {
        "get /Net HTTP/1.0\r\n\r\n",
        "GET /Net HTTP/2.0\r\n\r\n",
        "PUT /Net HTTP/1.1\r\n\r\n",
        "DELETE /Net HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n",
        "GET /Net\r\n\r\n",
        "GET\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        TTestCv* cv = nullptr;
        // The raw text is compared whole: the refusal carries no Content-Length, Date or body, so
        // the close is what tells the client that the answer has ended.
        EXPECT_EQ(Exchange(request, &cv), "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n");
        EXPECT_FALSE(Alive(cv));
    }
    // The counter of built pages stays at zero: the refusals come before the path is handed to its
    // page, even though the path names one that exists.
    EXPECT_EQ(page->pages, 0);
}

TEST_F(Http, IfModifiedSinceAtOrAfterTheChangeGivesNotModified)
{
    // HTTP dates are written in whole seconds, so the test works one second around the change. The
    // same second gives 304, and a copy one second older gives the whole page again.
    const TKernelTime changed = Now() - 3600;
    page->lastModified = changed;
    const THttpAnswer fresh = Get("/Net");
    EXPECT_EQ(fresh.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(fresh.Header("Last-Modified"), SecondsToText(changed, 10));

    const THttpAnswer same = Get("/Net", "If-Modified-Since: " + SecondsToText(changed, 10) + "\r\n");
    // Equal times count as not modified. With a strict comparison a browser sending back the very
    // Last-Modified it was given would get the page anew each time.
    EXPECT_EQ(same.statusLine, "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(same.Header("Content-Length"), "0");
    EXPECT_EQ(same.body, "");

    const THttpAnswer older = Get("/Net", "If-Modified-Since: " + SecondsToText(changed - 1, 10) + "\r\n");
    EXPECT_EQ(older.statusLine, "HTTP/1.1 200 Ok");
}

TEST_F(Http, IncompleteHeadsAndBodiesTimeOut30SecondsAfterTheLastByte)
{
    const char* partial[] = {
        "GET /Net HTTP/1.0\r\n", // head not ended
        "GET /Net HTTP/1.0\n\n", // LF alone never ends a head
        "POST /Net HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc", // body short
        "GET /Net HTTP/1.0\r\nContent-Length: 2\r\n\r\n", // a GET with a length waits too
    };
    for (const char* request : partial) {
        SCOPED_TRACE(request);
        TTestCv* cv = nullptr;
        EXPECT_EQ(Exchange(request, &cv), "");
        Seconds(20);
        (void)cv->Arrive("x"); // a byte renews the deadline (the body or the head grows)
        // Counted from the request, the byte comes at 20 s and this step ends at 49 s, past the
        // first deadline of 30 s, so the link lives because the byte renewed it. The next two
        // seconds reach 51 s, past the new deadline of 50 s. The added byte completes none of the
        // four requests: the third, for one, then has 4 of its 10 body bytes.
        Seconds(29);
        ASSERT_TRUE(Alive(cv)) << "still waiting 29 s after the last byte";
        Seconds(2);
        EXPECT_FALSE(Alive(cv));
        // A time-out closes without a word; no status line is sent for a request that never became
        // whole.
        EXPECT_EQ(Sent(), "");
    }
}

TEST_F(Http, PostedBodyCompletesTheRequestAndReachesWritableNodes)
{
    // A field name starting with ":" is the path of the node to write, its names parted by dots,
    // so this one reaches Label under Net. The length is taken from the string, since a wrong
    // count would leave the request waiting or cut the last field.
    const std::string body = ":Net.Label=posted&BP_12=Enable";
    const THttpAnswer answer = THttpAnswer::Parse(
        Exchange("POST /Net HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(label->GetValueText(), "posted");
}

TEST_F(Http, PathsSelectNodesSubPagesAndTheNotFoundPage)
{
    // The number after the dash is not part of the node's name; it reaches the page as its mode,
    // and a path without one gives mode 0.
    EXPECT_EQ(Get("/Net-3").body, "PAGE Net mode=3 query= level=0");
    EXPECT_EQ(Get("/net").body, "PAGE Net mode=0 query= level=0") << "node names ignore case";
    EXPECT_EQ(Get("/N%65t-2").body, "PAGE Net mode=2 query= level=0") << "the path is percent-decoded";
    const THttpAnswer missing = Get("/Nope");
    // The status stays 200 for a path without a node; the 404 stands only in the text of the page.
    // A caller that checks the status line alone cannot tell the two apart.
    EXPECT_EQ(missing.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_NE(missing.body.find("Not&nbsp;Found&nbsp;(404)&nbsp;&quot;/Nope&quot;"), std::string::npos) << missing.body;
    // Asked again after another path, each path finds its own node.
    EXPECT_EQ(Get("/Net").body, "PAGE Net mode=0 query= level=0");
    // Going back and forth between a known and an unknown path shows that neither result, found or
    // not found, is carried over to the other.
    EXPECT_NE(Get("/Nope").body.find("Not&nbsp;Found"), std::string::npos);
    EXPECT_EQ(Get("/Net").body, "PAGE Net mode=0 query= level=0");
}

TEST_F(Http, QueryIsDecodedOnceWithUpperCaseHexOnly)
{
    struct TCase {
        const char* query;
        const char* value;
    };
    // "%2F" is 0x2F, a slash, and "%41" is 0x41, an A. In "%2f" the f counts as 0, which leaves
    // 0x20, a blank. A plus sign stays a plus sign, unlike in the usual form encoding, where it
    // stands for a blank.
    const TCase cases[] = {
        { "A=x%2Fy", "x/y" }, { "A=x%2fy", "x y" }, // lower-case digits count as 0: 0x20
        { "A=1+2", "1+2" }, { "A=%41%A0b", "A b" }, // a decoded 0xA0 is a blank
        { "A=50%", "50" }, // a "%" without two characters ends the text
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.query);
        // Emptied before each request, so that a page which read no parameter cannot pass with the
        // value left by the case before.
        page->parameterA.clear();
        (void)Get(std::string("/Net?") + c.query);
        EXPECT_EQ(page->parameterA, c.value);
    }
}

TEST_F(Http, TooLowALevelTakesTheLoginRoadWithTheAskedPath)
{
    const THttpAnswer answer = Get("/Secret-2?X=1");
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 Ok");
    // The asked page is not built at all when the level is too low, so nothing of it can reach the
    // answer.
    EXPECT_EQ(secret->pages, 0);
    // The asked query comes first, then the path as LINK with its mode: "/Secret-2" is written
    // "%2FSecret%2D2" so that it stays one parameter. The slashes of the address itself are
    // written "\/" because it stands in a script string, and "_top" opens the login in the whole
    // window instead of a frame.
    EXPECT_NE(
        answer.body.find("window.open(\"\\/System\\/Session-1?X=1&LINK=%2FSecret%2D2&\",\"_top\")"), std::string::npos)
        << answer.body;
}

TEST_F(Http, WlogLogsInOpensASessionAndLeavesTheQuery)
{
    const THttpAnswer answer = Get("/Secret?A=1&WLOG=admin:Secret1");
    // The WLOG parameter is taken out before the page sees the query, and what is left is written
    // again with a closing "&". Level 4 is the Kind of the account that logged in.
    EXPECT_EQ(answer.body, "PAGE Secret mode=0 query=A=1& level=4");
    ASSERT_EQ(sessions->SessionCount(), 1u);
    const std::uint32_t number = sessions->Sessions().front()->Number();
    // Zero is kept for "no session", as the test of the zero prefix shows. Staying below
    // 0x80000000 keeps the number positive in a signed 32-bit value as well.
    EXPECT_NE(number, 0u);
    EXPECT_LT(number, 0x80000000u);

    // The session carries the login in the path prefix.
    EXPECT_EQ(Get(WebSessionPath(number) + "/Secret-5").body, "PAGE Secret mode=5 query= level=4");
    // ... and in an Authorization header with "#".
    EXPECT_EQ(Get("/Secret", "Authorization: Basic " + StrToBase64("#" + std::to_string(number) + ":") + "\r\n").body,
        "PAGE Secret mode=0 query= level=4");

    // A wrong password: no session, the parameter still removed, the login road.
    const THttpAnswer wrong = Get("/Net?WLOG=admin:secret1&B=2");
    // Net is readable at level 0, so its page is still served after the failed login, at that
    // level. The password differs from the right one by the case of one letter, and WLOG leaves
    // the query even though the login failed, so the page never gets to repeat it.
    EXPECT_EQ(wrong.body, "PAGE Net mode=0 query=B=2& level=0");
    // The one session is that of the first login; the failed one added none and ended none.
    EXPECT_EQ(sessions->SessionCount(), 1u);
    // A password with a colon: only the part before it counts.
    admin->SetPassword("pa");
    // "Admin:pa:ss" is split at its colons into the name, the password "pa" and a rest that is
    // ignored, which is why the password was set to "pa" first. The account's name is found in
    // either case, as "admin" was above.
    EXPECT_EQ(Get("/Secret?WLOG=Admin:pa:ss").body, "PAGE Secret mode=0 query= level=4");
}

TEST_F(Http, SessionZeroPrefixIsNoSession)
{
    // With the number zero the prefix is not taken off the path, so the whole path is looked up as
    // a node and not found.
    const THttpAnswer answer = Get("/WSID0000000000/Net?WLOG=Visitor:guestpw");
    EXPECT_EQ(answer.body.find("PAGE"), std::string::npos) << "no node /WSID0000000000/Net";
    // The login of the query does not depend on the path: it opens its session even though no node
    // answers.
    EXPECT_EQ(sessions->SessionCount(), 1u) << "the WLOG login was tried";
}

TEST_F(Http, LoginFormOpensASessionAndSendsTheBrowserBack)
{
    // The two field names are those of the login form's Identity and Password inputs. The name is
    // given in capitals to show that its case does not matter.
    const std::string body = "C_00010001=ADMIN&C_00010002=Secret1&BP_12=Enable";
    const THttpAnswer answer = THttpAnswer::Parse(Exchange("POST /System/Session-1?LINK=/Secret HTTP/1.0\r\n"
                                                           "Content-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body));
    ASSERT_EQ(sessions->SessionCount(), 1u);
    const std::uint32_t number = sessions->Sessions().front()->Number();
    // The browser is sent on by a script that sets window.location, not by a redirect status. The
    // target joins the new session's prefix with the path from LINK, so the next request carries
    // the login, and it is escaped because it stands in a script string.
    EXPECT_NE(answer.body.find("window.location=\"" + JSStrEscape(WebSessionPath(number) + "/Secret") + "\""),
        std::string::npos)
        << answer.body;
    EXPECT_EQ(answer.body.find("Secret1"), std::string::npos);

    // A failed login shows the form again, with no password in it.
    const std::string wrongBody = "C_00010001=Admin&C_00010002=guess&BP_12=Enable";
    const THttpAnswer again = THttpAnswer::Parse(Exchange("POST /System/Session-1 HTTP/1.0\r\nContent-Length: "
        + std::to_string(wrongBody.size()) + "\r\n\r\n" + wrongBody));
    EXPECT_NE(again.body.find("C_00010002"), std::string::npos);
    EXPECT_EQ(again.body.find("guess"), std::string::npos);
    // Still the session of the good login above; the failed one opened none.
    EXPECT_EQ(sessions->SessionCount(), 1u);
}

TEST_F(Http, BasicCredentialsServeOneRequestWithoutLeavingASession)
{
    const std::string good = "Authorization: Basic " + StrToBase64("Admin:Secret1") + "\r\n";
    EXPECT_EQ(Get("/Secret", good).body, "PAGE Secret mode=0 query= level=4");
    // Both counts are checked because a session is known in two places, the list of sessions and
    // the counter of its account, and the end of the request has to clear both.
    EXPECT_EQ(sessions->SessionCount(), 0u);
    EXPECT_EQ(admin->SessionCount(), 0);
    const std::string bad = "Authorization: Basic " + StrToBase64("Admin:nope") + "\r\n";
    EXPECT_EQ(Get("/Secret", bad).body.find("PAGE"), std::string::npos);
}

TEST_F(Http, NoQueryWritesAndPostedFieldsObeyTheNodesWriteLevel)
{
    const std::string before = "Secret1";
    // Anonymous and guest requests cannot change an account's password through the query.
    (void)Get("/Net?:System.User.Admin.PSW=hacked");
    EXPECT_TRUE(admin->PasswordEquals(before));
    (void)Get("/Net?WLOG=Visitor:guestpw&:System.User.Admin.PSW=hacked&:System.User.Admin.Kind=0");
    EXPECT_TRUE(admin->PasswordEquals(before));
    EXPECT_EQ(admin->Kind(), 4);
    // Nor can anyone else: a query selects and navigates, a link or a reload never writes. The page's form,
    // posted, does.
    page->writeLevel = 0;
    (void)Get("/Net?:Net.Label=fromquery&Label=fromquery");
    (void)Get("/Net?:Net.Label=fromquery", "Authorization: Basic " + StrToBase64("Admin:Secret1") + "\r\n");
    // Write level 0 lets anyone write and the second request even came from the administrator, so
    // the empty label shows that the query itself is refused and not the rights of the asker.
    EXPECT_EQ(label->GetValueText(), "");
    (void)Post("/Net", ":Net.Label=posted&BP_12=Enable");
    EXPECT_EQ(label->GetValueText(), "posted");
    // Now the field does come by a post, but the guest's level is below 3, so the label keeps the
    // text of the post before.
    page->writeLevel = 3;
    (void)Post("/Net?WLOG=Visitor:guestpw", ":Net.Label=guest&BP_12=Enable");
    EXPECT_EQ(label->GetValueText(), "posted");
}

// A page of another site can make a logged-in browser post here, and browsers say which page's origin sent
// a POST: one that names another site than the Host the request came to is refused before any session or
// page sees it. A request that names no page at all comes from a plain client (curl, a script) and is served.
TEST_F(Http, PostsThatAnotherSitesPageSentChangeNothing)
{
    // With write level 0 no login is needed, so the origin of the post is what decides each case
    // below.
    page->writeLevel = 0;
    struct TCase {
        const char* headers;
        bool taken;
    };
    // Host and Origin are compared without regard to case, and port 80 equals no port for http.
    // Any other port, or a longer name that merely starts like the Host, is another site, and text
    // before "@" is not the host. Origin decides alone when both headers are there, so a matching
    // Referer does not help. An origin that is empty, "null" or of another scheme is refused, and
    // so is one sent without a Host to compare it with.
    const TCase cases[] = {
        { "Host: 10.0.0.5\r\nOrigin: http://10.0.0.5\r\n", true },
        { "Host: 10.0.0.5:8080\r\nOrigin: http://10.0.0.5:8080\r\n", true },
        { "Host: Dorvan.example\r\nOrigin: HTTP://dorvan.EXAMPLE:80\r\n", true },
        { "Host: dorvan.example:80\r\nOrigin: http://dorvan.example\r\n", true },
        { "Host: dorvan.example\r\nOrigin: https://dorvan.example\r\n", true }, // behind a TLS front end
        { "Host: 10.0.0.5\r\nReferer: http://10.0.0.5/WSID0123456789/Net?x=1\r\n", true },
        { "Host: 10.0.0.5\r\n", true },
        { "", true },
        { "Host: 10.0.0.5\r\nOrigin: http://evil.example\r\n", false },
        { "Host: 10.0.0.5\r\nOrigin: http://10.0.0.5:81\r\n", false },
        { "Host: 10.0.0.5\r\nOrigin: http://10.0.0.5.evil.example\r\n", false },
        { "Host: 10.0.0.5\r\nOrigin: http://10.0.0.5@evil.example\r\n", false },
        { "Host: 10.0.0.5\r\nOrigin: null\r\n", false },
        { "Host: 10.0.0.5\r\nOrigin:\r\n", false },
        { "Host: 10.0.0.5\r\nOrigin: file://10.0.0.5\r\n", false },
        { "Host: 10.0.0.5\r\nOrigin: http://evil.example\r\nReferer: http://10.0.0.5/Net\r\n", false },
        { "Host: 10.0.0.5\r\nReferer: http://evil.example/WSID0123456789/Net\r\n", false },
        { "Host: 10.0.0.5\r\nReferer: /Net\r\n", false },
        { "Origin: http://10.0.0.5\r\n", false },
    };
    for (const TCase& c : cases) {
        (void)label->SetValueText("");
        // The label was emptied just before, so a text found afterwards was written by this
        // request and not by an earlier case.
        const THttpAnswer answer = Post("/Net", ":Net.Label=written&BP_12=Enable", c.headers);
        EXPECT_EQ(label->GetValueText(), c.taken ? "written" : "") << c.headers;
        EXPECT_EQ(answer.statusLine, c.taken ? "HTTP/1.1 200 Ok" : "HTTP/1.1 403 Forbidden") << c.headers;
        // Position 0 means that the refusal's body begins with this text; an accepted post must
        // not contain it anywhere.
        EXPECT_EQ(answer.body.find("403 Forbidden"), c.taken ? std::string::npos : 0u) << c.headers;
    }
    // Basic credentials sent along open no session that outlives the refusal.
    const std::string basic = "Authorization: Basic " + StrToBase64("Admin:Secret1") + "\r\n";
    // The credentials are right, so the refusal rests on Host and Origin alone, and the count
    // below shows that no session is left behind by them.
    EXPECT_EQ(Post("/Secret", "x=1", basic + "Host: a\r\nOrigin: http://b\r\n").statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(sessions->SessionCount(), 0u);
}

TEST_F(Http, PagesForbidOtherSitesFramesAndReferersAndRepeatNoRequestHeader)
{
    // Four different roads to an answer: a page, a post, the not found page and the login. The
    // three guard lines have to be on all of them. The request's Content-Encoding must not come
    // back, as a browser would then try to unpack a plain page.
    for (const THttpAnswer& answer : { Get("/Net", "Content-Encoding: gzip\r\n"),
             Post("/Net", "x=1", "Content-Encoding: gzip\r\n"), Get("/Nothing"), Get("/Secret") }) {
        EXPECT_EQ(answer.Header("X-Frame-Options"), "SAMEORIGIN") << answer.raw;
        EXPECT_EQ(answer.Header("Content-Security-Policy"), "frame-ancestors 'self'");
        EXPECT_EQ(answer.Header("Referrer-Policy"), "same-origin");
        EXPECT_EQ(answer.raw.find("Content-Encoding"), std::string::npos) << answer.raw;
    }
}

TEST_F(Http, OversizedHeadsAndBodiesCloseTheConnection)
{
    TTestCv* cv = nullptr;
    // The head never ends, and the filler alone is kHttpHeadMax long, so the text before it takes
    // the head past the limit. The link closes without an answer.
    EXPECT_EQ(Exchange("GET /Net HTTP/1.0\r\nX: " + std::string(kHttpHeadMax, 'a'), &cv), "");
    EXPECT_FALSE(Alive(cv));
    // Eleven digits, more than 32 bits can hold: the length has to be refused and not wrapped to a
    // small one. The minus sign below is refused because it is no digit. In both cases the link
    // closes at the head, before a body is awaited.
    EXPECT_EQ(Exchange("POST /Net HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n", &cv), "");
    EXPECT_FALSE(Alive(cv));
    EXPECT_EQ(Exchange("POST /Net HTTP/1.0\r\nContent-Length: -5\r\n\r\n", &cv), "");
    EXPECT_FALSE(Alive(cv));
}

TEST_F(Http, StatusTexts)
{
    EXPECT_EQ(HttpStatusText(200), "200 Ok");
    EXPECT_EQ(HttpStatusText(302), "302 Moved Temporarily");
    EXPECT_EQ(HttpStatusText(501), "501 Not Implemented");
    // A code without a text of its own gives its digits alone, so the status line stays well
    // formed.
    EXPECT_EQ(HttpStatusText(418), "418");
}

} // namespace

namespace {

TEST_F(Http, BasicLoginOfARequestClosedBeforeItsAnswerLeavesNoSession)
{
    TTestCv* cv = nullptr;
    (void)Exchange("POST /Secret HTTP/1.0\r\nAuthorization: Basic " + StrToBase64("Admin:Secret1")
            + "\r\nContent-Length: 10\r\n\r\nabc",
        &cv);
    // The session is opened as soon as the head is read, while 3 of the 10 body bytes are there.
    // From here on each way out of the request has to end it, not just the one through an answer.
    EXPECT_EQ(sessions->SessionCount(), 1u) << "the body is awaited";
    // One second past the 30 that a request may wait after its last byte.
    Seconds(31);
    EXPECT_FALSE(Alive(cv));
    EXPECT_EQ(sessions->SessionCount(), 0u);
    EXPECT_EQ(admin->SessionCount(), 0);
}

} // namespace

// ---- the request reader: pipelining, caps, deadlines, the body budget, holds and the reused context

namespace {

// A link whose line can refuse to take bytes (the peer reads nothing), and that keeps the holds asked.
class THoldingCv : public TTestCv {
public:
    using TTestCv::TTestCv;
    // While blocked, the buffer is left untouched and Wait is returned, so the socket keeps its
    // answer and has to offer it again later. Once blocked is cleared the next try goes through
    // the usual test line.
    TStatus Send(TBuffer& buffer, TMessagerie& handler) override
    {
        if (blocked) return TStatus::Wait;
        return TTestCv::Send(buffer, handler);
    }
    // The hold is written down and not acted on, so Arrive still delivers bytes after a hold. That
    // is how the tests reach the limit on what waits behind an unsent answer.
    void HoldReceive(bool hold) override { holds.push_back(hold); }
    bool blocked = false;
    // The calls in their order, true for a hold and false for its release, so a hold asked twice
    // or never released shows.
    std::vector<bool> holds;
};

// Adds to the web fixture a link that can be blocked, a way to cut a run of answers apart, and a
// check after each test that no body reservation is left.
class HttpReader : public TWebTest {
protected:
    THoldingCv* ConnectHolding()
    {
        ConnParams params;
        params.ProtocolId = kProtocolHTTP;
        params.Kind = TCnxKind::Accepted;
        params.IPMarker = 1;
        // The port that a request reports when its Host names none; the header cases count on 80.
        params.LocalPort = 80;
        // The net takes ownership of the link and the test keeps a plain pointer to it. The cast
        // is right because the object handed over was made as a THoldingCv on the same line.
        auto& channel = static_cast<THoldingCv&>(net->AdoptChannel(std::make_unique<THoldingCv>(params)));
        EXPECT_EQ(channel.Open(root.get(), params), TStatus::Ok);
        return &channel;
    }
    static std::vector<THttpAnswer> Answers(std::string raw)
    {
        std::vector<THttpAnswer> answers;
        while (!raw.empty()) {
            // Searching from 1 steps over the status line of the answer in hand. Without a further
            // one next is npos, substr then takes all that is left and the loop ends. A body
            // containing this text would be cut in two.
            const std::size_t next = raw.find("HTTP/1.1 ", 1);
            answers.push_back(THttpAnswer::Parse(raw.substr(0, next)));
            raw = next == std::string::npos ? std::string() : raw.substr(next);
        }
        return answers;
    }
    void TearDown() override
    {
        // The base goes first: a request still waiting for its body keeps its reservation until
        // its connection ends, so the sum means something only afterwards.
        TWebTest::TearDown();
        EXPECT_EQ(HttpBodyReserved(), 0u) << "every connection gave its body reservation back";
    }
};

TEST_F(HttpReader, PipelinedRequestsAreAnsweredInOrderWhateverTheirSplit)
{
    // The body is 14 bytes, ten for ":Net.Label" and four for "=abc". A length off by one would
    // move the start of the HEAD request behind it.
    const std::string post
        = "POST /Net-4 HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 14\r\n\r\n:Net.Label=abc";
    const std::string all = "GET /Net-1 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n" + post
        + "HEAD /Net-2 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\nGET /Net-3?A=x HTTP/1.0\r\n\r\n";
    // In one arrival, byte by byte, and cut at every 7th byte.
    for (const std::size_t step : { all.size(), std::size_t { 1 }, std::size_t { 7 } }) {
        SCOPED_TRACE(step);
        TTestCv* cv = Connect();
        (void)Sent();
        // substr stops at the end of the text, so the last piece may be shorter than the step.
        // With a step of 1 each CR LF and the border between the body and the next request fall
        // between two arrivals.
        for (std::size_t at = 0; at < all.size(); at += step) (void)cv->Arrive(all.substr(at, step));
        const std::vector<THttpAnswer> answers = Answers(Sent());
        ASSERT_EQ(answers.size(), 4u);
        EXPECT_EQ(answers[0].body, "PAGE Net mode=1 query= level=0");
        // Header gives what follows the colon as it stands. The server writes a blank after
        // "Connection:" and none after "Content-Length:", hence the leading blank here and none in
        // the length checks.
        EXPECT_EQ(answers[0].Header("Connection"), " Keep-Alive");
        EXPECT_EQ(answers[1].body, "PAGE Net mode=4 query= level=0");
        EXPECT_EQ(answers[2].body, "") << "HEAD";
        EXPECT_EQ(answers[3].body, "PAGE Net mode=3 query=A=x& level=0");
        EXPECT_EQ(answers[3].Header("Connection"), " close");
        EXPECT_EQ(page->parameterA, "x");
        EXPECT_FALSE(Alive(cv));
    }
}

TEST_F(HttpReader, TheReusedContextCarriesNothingIntoTheNextRequest)
{
    TTestCv* cv = Connect();
    (void)Sent();
    (void)cv->Arrive("GET /Secret?WLOG=admin:Secret1&A=1 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(THttpAnswer::Parse(Sent()).body, "PAGE Secret mode=0 query=A=1& level=4");
    EXPECT_EQ(SocketOn(cv)->Request(), nullptr) << "the context went back with the answer";
    const std::size_t spare = HttpSpareContexts();
    ASSERT_GE(spare, 1u);
    (void)cv->Arrive("GET /Secret-2 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    // The count is read before and after a whole request. A context newly made would raise it by
    // one when given back, and one not given back would lower it.
    EXPECT_EQ(HttpSpareContexts(), spare) << "the second request took a spare context and gave it back";
    // The first request built the page once. Had its session stayed in the reused context, this
    // request would have been let in and the count would be 2.
    EXPECT_EQ(secret->pages, 1) << "the second request has no session: the login road";
    EXPECT_EQ(SocketOn(cv)->LastOutcome(), TWebOutcome::Login);
    (void)Sent();
    (void)cv->Arrive("GET /Net HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(THttpAnswer::Parse(Sent()).body, "PAGE Net mode=0 query= level=0");
}

TEST_F(HttpReader, AKeptAliveConnectionHoldsNoContextBetweenRequestsAndServesTheNextOne)
{
    TTestCv* cv = Connect();
    (void)Sent();
    EXPECT_EQ(SocketOn(cv)->Request(), nullptr) << "a new connection holds no context before its first byte";
    (void)cv->Arrive("GET /Net HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(THttpAnswer::Parse(Sent()).body, "PAGE Net mode=0 query= level=0");
    EXPECT_EQ(SocketOn(cv)->Request(), nullptr) << "a browser waiting to ask again holds no page-sized context";
    // A request begun holds one until its answer; this one is split over two arrivals.
    (void)cv->Arrive("GET /Net-3 HTTP/1.1\r\nConnection: ");
    // Half a head is enough to need a context, because what has been read of the request must
    // outlast the arrival.
    EXPECT_NE(SocketOn(cv)->Request(), nullptr);
    (void)cv->Arrive("Keep-Alive\r\n\r\n");
    EXPECT_EQ(THttpAnswer::Parse(Sent()).body, "PAGE Net mode=3 query= level=0");
    EXPECT_EQ(SocketOn(cv)->Request(), nullptr);
    // Pipelined requests are answered in turn; the context goes back after the last.
    (void)cv->Arrive("GET /Net-1 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\nGET /Net-2 HTTP/1.1\r\nConnection: "
                     "Keep-Alive\r\n\r\n");
    const std::vector<THttpAnswer> both = Answers(Sent());
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].body, "PAGE Net mode=2 query= level=0");
    EXPECT_EQ(SocketOn(cv)->Request(), nullptr);
    // The idle time-out still closes it in the end.
    Seconds(kHttpReceiveTimeOut + 1);
    EXPECT_FALSE(Alive(cv));
}

TEST_F(HttpReader, SpareContextsServeTheNextRequestsEmptiedAndOnlyTheFirstFewKeepTheirRooms)
{
    // The pool is shared by the connections and may hold contexts from earlier requests; emptied
    // first, it makes the counts below exact.
    HttpFreeSpareContexts();
    TTestCv* first = Connect();
    (void)Sent();
    // A posted body far beyond the start room grows the context; then a session, and the close.
    const std::string large = "A=" + std::string(6000, 'x');
    (void)first->Arrive("POST /Net HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: "
        + std::to_string(large.size()) + "\r\n\r\n" + large);
    EXPECT_EQ(THttpAnswer::Parse(Sent()).body, "PAGE Net mode=0 query= level=0");
    (void)first->Arrive("GET /Secret?WLOG=admin:Secret1 HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(THttpAnswer::Parse(Sent()).body, "PAGE Secret mode=0 query= level=4");
    EXPECT_FALSE(Alive(first));
    // The context went back after the post and was taken again for the second request, so the pool
    // holds one and not two.
    EXPECT_EQ(HttpSpareContexts(), 1u) << "one context served both requests";

    TTestCv* second = Connect();
    (void)Sent();
    (void)second->Arrive("GET /Secret-2 HTTP/1.1\r\nConnection: Keep-Alive\r\nHost: ");
    // The head stops inside its Host line, which keeps the context with the socket so that it can
    // be looked at.
    THTTPRequest* reused = SocketOn(second)->Request();
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(HttpSpareContexts(), 0u) << "the spare context, not a new one";
    EXPECT_TRUE(reused->Contents().IsEmpty());
    // The size comes from the 6002 byte post of the first connection: the content was emptied, but
    // the memory was kept to spare the next request its growth.
    EXPECT_GT(reused->RoomSize(), 4 * THTTPRequest::kStartCapacity) << "a warm context keeps its rooms";
    (void)second->Arrive("x\r\n\r\n");
    EXPECT_EQ(SocketOn(second)->LastOutcome(), TWebOutcome::Login) << "no session came with the context";
    EXPECT_EQ(secret->pages, 1);
    (void)Sent();

    // A crowd whose requests are all under way at once: each holds a context, grown by its body. Once
    // answered, at most kHttpSpareContextsMax are kept, and only kHttpWarmContexts of them with their rooms.
    std::vector<TTestCv*> crowd;
    // Six more than the pool may keep, so that some contexts have to be dropped when the answers
    // are out. The heads all go first and the bodies after them; whole requests one by one would
    // pass a single context along.
    for (std::size_t i = 0; i < kHttpSpareContextsMax + 6; ++i) crowd.push_back(Connect());
    for (TTestCv* cv : crowd)
        (void)cv->Arrive("POST /Net HTTP/1.0\r\nContent-Length: " + std::to_string(large.size()) + "\r\n\r\n");
    for (TTestCv* cv : crowd) (void)cv->Arrive(large);
    EXPECT_EQ(Answers(Sent()).size(), crowd.size());
    EXPECT_EQ(HttpSpareContexts(), kHttpSpareContextsMax);
    std::size_t warm = 0;
    for (const auto& spare : WebContext().requestPool)
        if (spare->RoomSize() > 4 * THTTPRequest::kStartCapacity) ++warm;
    // The pool is full, yet only this many contexts kept their grown memory; the others were cut
    // back, which bounds what a past crowd leaves behind.
    EXPECT_EQ(warm, kHttpWarmContexts);
    HttpFreeSpareContexts();
    EXPECT_EQ(HttpSpareContexts(), 0u);
}

TEST_F(HttpReader, APostedBodyGoesIntoTheContextAsItArrivesInRoomMadeOnce)
{
    TTestCv* cv = Connect();
    (void)Sent();
    const std::string body = "A=" + std::string(200000, 'x');
    (void)cv->Arrive("POST /Net HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body.substr(0, 1000));
    // The head and the first 1000 body bytes are in, so the socket holds a context. It stays the
    // same one until the body is whole, which lets its memory be watched from here on.
    const THTTPRequest* context = SocketOn(cv)->Request();
    ASSERT_NE(context, nullptr);
    THTTPRequest& request = *SocketOn(cv)->Request();
    const std::uint8_t* room = request.Contents().Data();
    EXPECT_GE(request.Contents().Capacity(), body.size()) << "room for the whole body, made at its head";
    // The body has 200002 bytes, so the loop runs at 1000, 51000 and 101000 and leaves 151000
    // bytes in the context. The body stays incomplete, since the context would go back with the
    // answer.
    for (std::size_t at = 1000; at < body.size() - 50000; at += 50000) {
        (void)cv->Arrive(body.substr(at, 50000));
        EXPECT_EQ(SocketOn(cv)->Unread(), 0u) << "nothing of the body gathered beside the context";
        EXPECT_EQ(request.Contents().Size(), at + 50000);
        EXPECT_EQ(request.Contents().Data(), room) << "the room never moved";
    }
    // The last bytes, with the next request behind them: the body ends where its length says.
    const std::size_t last = request.Contents().Size();
    (void)cv->Arrive(body.substr(last) + "GET /Net-2 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    const std::vector<THttpAnswer> answers = Answers(Sent());
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].body, "PAGE Net mode=0 query= level=0");
    EXPECT_EQ(answers[1].body, "PAGE Net mode=2 query= level=0");
    EXPECT_EQ(SocketOn(cv)->Request(), nullptr);
    // A spare context is allowed some grown memory but not that of a 200000 byte body; it has to
    // give that up on its way back to the pool.
    for (const auto& spare : WebContext().requestPool)
        EXPECT_LE(spare->RoomSize(), kHttpWarmRoomMax) << "no spare context keeps a large body's room";
}

TEST_F(HttpReader, AHeadOrBodyDrippingInMissesItsAbsoluteDeadline)
{
    struct TCase {
        const char* start;
        // A body gets one more second for each 2048 bytes announced. For 100000 bytes the whole
        // division gives 48 on top of kHttpBodyDeadline.
        int allowed; // seconds from the first byte
    };
    const TCase cases[] = {
        { "GET /Net HTTP/1.0\r\n", kHttpHeadDeadline },
        { "POST /Net HTTP/1.0\r\nContent-Length: 100000\r\n\r\n", kHttpBodyDeadline + 100000 / 2048 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.start);
        TTestCv* cv = Connect();
        (void)Sent();
        (void)cv->Arrive(c.start);
        int elapsed = 0;
        // A byte every 10 s renews the idle deadline but not the request's.
        while (Alive(cv) && elapsed < 1000) {
            // Ten seconds stay well inside the idle limit of 30, so a close can come only from the
            // deadline of the whole request. The added bytes never complete it: there is no empty
            // line in the first case, and at most 100 of 100000 bytes in the second.
            Seconds(10);
            elapsed += 10;
            if (Alive(cv)) (void)cv->Arrive("x");
        }
        EXPECT_FALSE(Alive(cv));
        EXPECT_GE(elapsed, c.allowed);
        // The link is looked at every 10 s, so a close may be seen up to 10 s after the deadline.
        EXPECT_LE(elapsed, c.allowed + 10);
        EXPECT_EQ(Sent(), "");
    }
}

TEST_F(HttpReader, BodiesBeyondTheBudgetGet503AndAClose)
{
    SetHttpBodyBudget(1000);
    TTestCv* waiting = Connect();
    (void)waiting->Arrive("POST /Net HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 800\r\n\r\nabc");
    // The announced length is reserved in full at the head, although only 3 bytes have come.
    // Counting arrived bytes would let many large bodies begin at once.
    EXPECT_EQ(HttpBodyReserved(), 800u);
    (void)Sent();
    TTestCv* second = nullptr;
    const THttpAnswer refused = THttpAnswer::Parse(
        Exchange("POST /Net HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 300\r\n\r\n", &second));
    // 800 bytes are taken and 300 more would make 1100, over the budget of 1000. The refusal comes
    // at the head, with no body byte sent, and closes the link in spite of the Keep-Alive asked.
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(refused.Header("Connection"), " close");
    EXPECT_EQ(refused.Header("Content-Length"), "0");
    EXPECT_FALSE(Alive(second));
    // A body within what is left is served; the reservation goes with its request.
    const THttpAnswer served
        = THttpAnswer::Parse(Exchange("POST /Net HTTP/1.0\r\nContent-Length: 200\r\n\r\n" + std::string(200, 'b')));
    // 800 and 200 make exactly 1000: a body that just fills the budget is still accepted.
    EXPECT_EQ(served.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(HttpBodyReserved(), 800u);
    Seconds(31);
    EXPECT_FALSE(Alive(waiting));
    // The first request was never answered, so its 800 bytes come back through the closing of its
    // connection.
    EXPECT_EQ(HttpBodyReserved(), 0u);
}

TEST_F(HttpReader, AnUnsentAnswerHoldsTheLineAndCapsWhatWaitsBehindIt)
{
    THoldingCv* cv = ConnectHolding();
    // Set before the request arrives, otherwise the answer would be gone at once and no hold would
    // be asked.
    cv->blocked = true;
    (void)cv->Arrive("GET /Net HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(cv->holds, std::vector<bool>({ true })) << "the answer waits: the channel reads no more";
    // What the line still delivers waits unread, up to the pipelining cap.
    (void)cv->Arrive("GET /Net-1 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    // The second request has arrived whole but is not begun while the first answer is unsent, so
    // one page has been built. This keeps the answers in order and at most one of them waiting.
    EXPECT_EQ(page->pages, 1);
    cv->blocked = false;
    // The socket gets turns to offer its answer again. Once that is out it releases the hold and
    // goes on with the waiting request, without a new arrival to wake it.
    Run(20);
    EXPECT_EQ(cv->holds, std::vector<bool>({ true, false }));
    const std::vector<THttpAnswer> answers = Answers(Sent());
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].body, "PAGE Net mode=1 query= level=0");
    ASSERT_TRUE(Alive(cv));

    cv->blocked = true;
    (void)cv->Arrive("GET /Net HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    (void)cv->Arrive(std::string(kHttpPipelineMax / 2, 'p'));
    // Half the cap may wait behind the answer. The next arrival brings the sum to one and a half
    // times the cap, and the link closes.
    EXPECT_TRUE(Alive(cv));
    (void)cv->Arrive(std::string(kHttpPipelineMax, 'p'));
    Run(20);
    EXPECT_FALSE(Alive(cv)) << "more than a pipeline's worth behind an unsent answer";
}

TEST_F(HttpReader, HeaderValuesFromThePageCannotAddLines)
{
    page->attachment = "a\"\r\nSet-Cookie: x=1\r\n\r\n<b>";
    const THttpAnswer answer = Get("/Net");
    // The quote and each CR and LF are dropped and the rest is joined, so the value stays on one
    // line and inside its quotes. What looked like a header becomes part of the file name.
    EXPECT_EQ(answer.Header("Content-Disposition"), "attachment; filename=\"aSet-Cookie: x=1<b>.txt\"");
    EXPECT_EQ(answer.Header("Set-Cookie"), "");
    EXPECT_EQ(answer.headers.size(), 10u) << answer.raw; // the seven of a download and the three guard lines
    // The length is given because the text holds a zero byte, where a plain C string would end.
    // Its eight characters and the closing zero make 9, and the zeros, the 0x7F, the quote and the
    // tab are dropped.
    EXPECT_EQ(HttpHeaderValue(std::string("x\0y\x7F\"z\tq", 9)), "xyzq");
    EXPECT_EQ(HttpHeaderValue(std::string(300, 'a')).size(), 255u);
}

// What the reader takes from the request line and the header lines it reads: names in any case and with
// blanks around them, values without their control characters and cut at 255, Host's port from the line's
// third ":" field, Content-Length as plain digits only (anything else is refused as too big).
TEST_F(HttpReader, HeaderLinesAreReadWhateverTheirCaseBlanksAndControlCharacters)
{
    // The kept host has 254 characters because the blank after the colon counts among the 255,
    // while the port is read from the full line behind them. In the same way 251 blanks before
    // "keep-alive" leave only "keep" inside the cut.
    const std::string longName(300, 'x');
    const struct {
        std::string head; // after "GET /Net HTTP/1.1" CR LF; the empty line is added
        std::string host;
        // Kept in 16 bits, 70000 becomes 70000 - 65536 = 4464. A port field that is there but
        // holds no number, as in "a:", leaves the connection's own port.
        std::uint16_t port = 80; // the connection's own port when the Host names none
        bool keepAlive = false;
        // 4194304 is the largest length taken and one more is refused. Leading zeros are allowed,
        // but eleven digits are refused even when they amount to 12, so the count of digits is
        // limited as well as the value.
        std::uint32_t length = 0;
        bool alive = true; // false: the connection closed (a length refused)
    } cases[] = {
        { "Host: 127.0.0.1:8080", "127.0.0.1:8080", 8080 }, { "Host: example.org", "example.org" },
        { "host:   a.b:81  ", "a.b:81  ", 81 }, // blanks go on the left only; the port skips them
        { " HOST : a:99x", "a:99x", 99 }, { "Host: a:", "a:" }, { "Host:", "" },
        { "Host: [::1]:8080", "[::1]:8080" }, // the third field is empty: no port read
        { "Host: a:70000", "a:70000", 4464 }, // kept in 16 bits
        { "Host: a:\t8\t1", "a:81", 0 }, // the value loses its controls, the port is read from the line
        { "Host: \x01"
          "a\x7F",
            "a\x7F" },
        { "Host\t: a", "" }, // a name with a control character is no name read
        { "Host: a\rb:\r7", "ab:7", 0 }, // a CR without LF belongs to the line
        { "Host: " + longName + ":81", longName.substr(0, 254), 81 }, { "Connection: keep-alive", "", 80, true },
        { "CONNECTION: Upgrade, KEEP-ALIVE", "", 80, true }, { "Connection: Keep-\tAlive", "", 80, true },
        { "cOnNeCtIoN: kEeP-aLiVe", "", 80, true }, { "Connection: close", "", 80, false },
        { "Content\rLength: 12", "", 80, false,
            0 }, // a CR is no "-", whatever its code's case bit { "Connection:", "", 80, false },
        { "Connexion: keep-alive", "", 80, false },
        { "Connection: " + std::string(250, ' ') + "keep-alive", "", 80, false }, // past the 255 cut
        { "Host: a:1\r\nConnection: keep-alive\r\nHost: b", "b", 80, true }, // the last Host holds
        { "Content-Length: 12", "", 80, false, 12 }, { "content-length:  0012 ", "", 80, false, 12 },
        { "Content-Length:\t1\x02"
          "2",
            "", 80, false, 12 },
        { "Content-Length: 4194304", "", 80, false, kHttpBodyMax },
        { "Content-Length: 4194305", "", 80, false, 0, false }, { "Content-Length: 1 2", "", 80, false, 0, false },
        { "Content-Length: +5", "", 80, false, 0, false }, { "Content-Length:", "", 80, false, 0, false },
        { "Content-Length: 00000000012", "", 80, false, 0, false }, // eleven digits
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.head);
        THoldingCv* cv = ConnectHolding();
        cv->blocked = true; // the answer stays unsent: the request's fields stay readable
        (void)cv->Arrive("GET /Net HTTP/1.1\r\n" + each.head + "\r\n\r\n");
        ASSERT_EQ(Alive(cv), each.alive);
        // A refused length closes the link, which leaves no request whose fields could be read.
        if (!each.alive) continue;
        const TSocketHTTP& socket = *SocketOn(cv);
        ASSERT_NE(socket.Request(), nullptr);
        EXPECT_EQ(socket.Request()->Host(), each.host);
        EXPECT_EQ(socket.Request()->Port(), each.port);
        EXPECT_EQ(socket.KeepAlive(), each.keepAlive);
        EXPECT_EQ(socket.ContentLength(), each.length);
        // The answer is still blocked, so the link is closed by hand and does not keep its context
        // through the remaining cases.
        cv->Close(TStatus::End);
    }
}

TEST_F(HttpReader, TheVersionIsReadWithoutItsControlCharacters)
{
    const struct {
        // The 0x7F is not dropped on reading, so it spoils the version it stands in. That literal
        // is split because a digit right after "\x7F" would be read as part of the same escape.
        // After 250 control characters the version ends at character 258, past a cut at 255.
        std::string line;
        bool served;
    } cases[] = {
        { "GET /Net HTTP/1.1", true }, { "GET /Net HTTP/1.0\x01", true },
        { "GET /Net \tHTTP/1.\x7F"
          "1",
            false },
        { "GET /Net HTTP/1.1 ", false }, { "GET /Net http/1.1", false },
        { "GET /Net HTTP/1.1" + std::string(300, '\x02'), true }, // controls past the cut, dropped all the same
        { "GET /Net " + std::string(250, '\x02') + "HTTP/1.1", false }, // the version past the cut
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const std::string answer = Exchange(each.line + "\r\n\r\n");
        EXPECT_EQ(answer.starts_with("HTTP/1.1 200 Ok\r\n"), each.served) << answer.substr(0, 40);
    }
}

TEST_F(HttpReader, AGetCarriesNoPostedFieldsAndDeletesNothing)
{
    auto* victim = Add<TTestPage>(*page, "Victim");
    // The same field does change the label when it is posted, so the empty label below is due to
    // the method.
    const std::string body = ":Net.Label=fromget&BP_12=Enable";
    (void)Exchange("GET /Net HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(label->GetValueText(), "") << "a GET's body is read and dropped, never posted";
    const THttpAnswer asked = Get("/Net/Victim-32767");
    EXPECT_NE(asked.body.find("METHOD=\"post\""), std::string::npos) << "the confirmation page";
    // A deletion takes effect in a later turn, as the last lines show, so the test lets some pass
    // before it looks. Without them the child would still be there even if the GET had asked for
    // its end.
    Run(20);
    EXPECT_EQ(page->ChildByName("Victim"), victim);
    const THttpAnswer deleted
        = THttpAnswer::Parse(Exchange("POST /Net/Victim-32767 HTTP/1.0\r\nContent-Length: 3\r\n\r\nx=1"));
    // The same path that gave a form to the GET deletes when posted to, and it needs no particular
    // field: "x=1" will do.
    EXPECT_EQ(deleted.body, "Deleted&nbsp;object");
    Run(20);
    EXPECT_EQ(page->ChildByName("Victim"), nullptr);
}

} // namespace
