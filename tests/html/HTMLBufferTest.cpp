/*
 * Checks the HTML that a THTMLBuffer writes, by comparing whole pages or by looking for fragments
 * in them. Most tests drive the fixture's html object in one order: Clear, settings, PageBegin,
 * content, PageEnd, then ToString. What is asked for between PageBegin and PageEnd, such as script
 * libraries and onLoad lines, is still expected in the head, while script sections can also be
 * read on their own through ScriptSectionText. Some tests replace functions of HTMLEnvironment(),
 * from which pages take their time and site identity. The rest cover the buffer's other uses:
 * splitting request bytes, the current-buffer pointer, redirects and attachment names.
 */
#include "html/HTMLBuffer.h"

#include "HTMLFixtures.h"
#include "html/HTMLControl.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLText.h"
#include "kernel/K2Time.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace {

// Lines of the page end in a bare CR, not LF or CR LF, so the expected texts must use \r
// throughout.
const std::string kHead = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r<html><head>\r";
// Everything from the last script section to the end of the style element; both whole-page tests
// join it in front of "</head>". The script's WParentFrame climbs the parent chain until it meets
// one of three frame names, the top window, or a frame that is its own parent, which is what ends
// the loop.
const std::string kTail = "\rfunction WAbsMainFrame(){return top;}"
                          "\rfunction WParentFrame(){var MyF=self;try{while((MyF)&&(MyF.name!=\"WAName\")&&"
                          "(MyF.name!=\"WChoice\")&&(MyF.name!=\"WMain\")&&(MyF!=top)&&(MyF.parent!=MyF))"
                          "\r{MyF=MyF.parent;}if((MyF)&&(MyF.name==\"WAName\"))MyF=WAbsMainFrame().WMain; return "
                          "MyF;}catch(e){}}"
                          "\r</script>\r"
                          "\r<style type=\"text/css\"> select {font-size:9;} a {text-decoration:none;}</style>";
// Expected in both whole-page tests although neither adds anything to this section. It comes after
// WFnctScript4, so the order in which these constants are joined matters.
const std::string kSubmitFunction = "\r\rfunction WFnctScript7(){\r"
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
                                    "\r}";

using THTMLFrameTest = THTMLTest;

TEST_F(THTMLFrameTest, WholePageOfTheNormalLayout)
{
    html->Clear();
    html->PageBegin("A <b>", 0);
    html->Text("x");
    html->PageEnd();
    // Nothing was added to the onLoad section, so neither WFnctScript1 nor an onLoad attribute may
    // appear. In the title the blank becomes &nbsp; and the angle brackets become entities, so "A
    // <b>" cannot open a tag there.
    const std::string expected = kHead
        + "<title>A&nbsp;&lt;b&gt;</title>\r<META HTTP-EQUIV=\"imageToolbar\" content=\"no\">\r"
        + "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1774873\"></script>\r"
        + "<script type=\"text/javascript\" language=\"JavaScript1.2\">\rgWSiteIdent=\"\";\rgWSiteTime=\"\";"
        + "\r\rfunction WFnctScript4(){\rWDD1();\r\r}" + kSubmitFunction + kTail
        + "\r</head>\r\r<BODY style=\"font-family:Arial;background-color:transparent;\"\r"
          " onDragStart=\"WFnctScript4();\">\rx</body></html>";
    EXPECT_EQ(html->ToString(), expected);
}

TEST_F(THTMLFrameTest, PagesInARowShareTheFixedPartsOfTheFrameAndEachCarriesItsOwnTimeSiteAndScripts)
{
    // The program's own time text (the kernel's local time), and a site identity the test changes.
    TFakeClock clock;
    HTMLEnvironment().localTimeText = nullptr;
    std::string identity;
    // The lambda holds identity by reference, so assigning the string inside the loop is enough to
    // change what the next page writes.
    HTMLEnvironment().siteIdentity = [&identity] { return identity; };
    const std::string base
        = "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1774873\"></script>\r";
    // The last case asks for TreeControl alone; the base library still comes first, and the three
    // files after it are expected from that single flag.
    const std::string tree = base
        + "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1928910\"></script>\r"
          "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1944576\"></script>\r"
          "<script type=\"text/javascript\" language=\"JavaScript1.2\" src=\"/WEB/LIB.js-1977671\"></script>\r";
    struct TCase {
        const char* what;
        std::int64_t laterMs;
        const char* identity;
        std::uint16_t libraries;
        const char* onLoad; // written as "<onLoad>" CR into the onLoad section; none when empty
        std::string elements; // the library elements expected
        std::string onLoadWritten; // the section as the head script holds it
    };
    // The cases build on each other: laterMs is counted from the case before, not from the start.
    // The second keeps the time and changes the site, the third does the reverse, so a page that
    // reused either part from its predecessor would fail. The last goes back to an empty identity.
    const TCase cases[] = {
        { "a first page", 0, "North \"1\"", 0, "a();", base, "a();" },
        { "the same second, another site and a script that holds an end tag", 0, "South", 0, "s=\"</b>\";", base,
            "s=\"<\\/b>\";" },
        { "a second later, no onLoad script", 1000, "South", 0, "", base, "" },
        { "a day later, libraries that pull others in", 86400000, "", THTMLLib::TreeControl, "t();", tree, "t();" },
    };
    std::string previousTime;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        clock.Jump(c.laterMs);
        identity = c.identity;
        html->Clear();
        html->PageBegin("T", 0);
        // Libraries and onLoad lines are given after PageBegin, yet they are expected in the head,
        // before the body text. A head fixed in its final form at PageBegin would miss them.
        html->UseScriptLibs(c.libraries);
        if (*c.onLoad != 0) html->AddOnLoadScriptLine(c.onLoad);
        html->Text("x");
        html->PageEnd();
        // Taken after the page is finished, so it matches the page only while the clock still
        // shows the same second. It passes through JSStrEscape because the page holds it inside a
        // script string.
        const std::string time = JSStrEscape(SecondsToText(NowLocal(), 2));
        if (c.laterMs != 0) {
            EXPECT_NE(time, previousTime) << "the time of the page, not of the one before";
        }
        previousTime = time;
        const bool withOnLoad = *c.onLoad != 0;
        // An onLoad script shows in two places, the function WFnctScript1 and the body's onLoad
        // attribute. Both must be there or both missing, otherwise the body would call a function
        // that does not exist.
        const std::string expected = kHead + "<title>T</title>\r<META HTTP-EQUIV=\"imageToolbar\" content=\"no\">\r"
            + c.elements + "<script type=\"text/javascript\" language=\"JavaScript1.2\">\rgWSiteIdent=\""
            + JSStrEscape(c.identity) + "\";\rgWSiteTime=\"" + time + "\";"
            + (withOnLoad ? "\r\rfunction WFnctScript1(){\r" + c.onLoadWritten + "\r\r}" : std::string())
            + "\r\rfunction WFnctScript4(){\rWDD1();\r\r}" + kSubmitFunction + kTail
            + "\r</head>\r\r<BODY style=\"font-family:Arial;background-color:transparent;\"\r"
            + (withOnLoad ? " onLoad=\"WFnctScript1();\"" : "") + " onDragStart=\"WFnctScript4();\">\rx</body></html>";
        EXPECT_EQ(html->ToString(), expected);
    }
}

// The expected text comes from HTMLEscapeAppend itself, so this shows that Text and Attr agree
// with the escaper, not that the escaper's own output is right.
TEST_F(THTMLFrameTest, TextWritesEveryByteAsTheEscaperDoesAndTheTitleIsCutAfterEscaping)
{
    // Every byte between plain letters, then runs of both kinds in one text; as a text and as a value.
    std::string all;
    // The loop starts at 0, so a NUL byte is covered too: it is added as a char and does not end
    // the std::string.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text = std::string("a") + static_cast<char>(byte) + "z";
        all += text + "plain run";
        std::string escaped;
        HTMLEscapeAppend(escaped, text);
        html->Clear();
        html->Text(text);
        ASSERT_EQ(Body(), escaped) << "byte " << byte;
        html->Clear();
        html->Attr("value", text);
        ASSERT_EQ(Body(), " value=\"" + escaped + "\"") << "byte " << byte;
    }
    std::string escaped;
    HTMLEscapeAppend(escaped, all);
    html->Clear();
    html->Text(all);
    EXPECT_EQ(Body(), escaped);

    // 100 blanks are 600 bytes escaped: the title keeps the first 255, the last entity cut in two.
    html->Clear();
    html->PageBegin(std::string(100, ' '), 0);
    html->PageEnd();
    std::string title;
    // 42 whole entities of 6 bytes make 252; the 3 bytes left of the 255 are "&nb".
    for (int n = 0; n < 42; ++n) title += "&nbsp;";
    EXPECT_NE(html->ToString().find("<title>" + title + "&nb</title>"), std::string::npos) << html->ToString();
}

// PageEnd does nothing unless a page was begun, and a second PageBegin is ignored as a whole: the
// first title stays and the second leaves no trace.
TEST_F(THTMLFrameTest, PageEndWithoutBeginWritesNothingAndBeginIsOnce)
{
    html->Clear();
    html->PageEnd();
    EXPECT_EQ(html->ToString(), "");
    html->PageBegin("one", 0);
    html->PageBegin("two", 0);
    html->PageEnd();
    const std::string page = html->ToString();
    EXPECT_NE(page.find("<title>one</title>"), std::string::npos);
    EXPECT_EQ(page.find("two"), std::string::npos);
}

TEST_F(THTMLFrameTest, CompactLayoutWritesTheStyleSheetAndNoScripts)
{
    html->Clear();
    html->SetCompactLayout(true);
    html->SetCompact();
    // The 25 given to PageBegin selects this custom colour, which comes out as #102030 in the body
    // style, red in the highest byte. The pages begun with 0 get a transparent background instead.
    html->SetPaletteCustom(0x102030);
    html->PageBegin("t", 25);
    html->PageEnd();
    const std::string page = html->ToString();
    EXPECT_EQ(page.find("<title>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("<style type=\"text/css\">body{background-color:#FFFFFF;"), std::string::npos);
    EXPECT_NE(page.find("tr.header td{background-image:url(/WEB/LIB.gif-99974);background-color:#C0C0C0;"),
        std::string::npos);
    EXPECT_NE(page.find(" td.date{width:40px;}</style>\r</head>\r\r<BODY style=\"font-family:Arial;"
                        "background-color:#102030;margin:0px;\"\r>\r</body></html>"),
        std::string::npos);
}

TEST_F(THTMLFrameTest, ScriptLibrariesInTheirOrderWithTheOnesTheyPullIn)
{
    html->Clear();
    html->PageBegin("t", 0);
    html->UseScriptLibs(THTMLLib::GraphEditor | THTMLLib::Calendar);
    html->PageEnd();
    const std::string page = html->ToString();
    // Two libraries are asked for and five files are expected. The base file, LIB.js-1774873, is
    // second here, not first.
    const char* order[] = { "LIB.js-1957815", "LIB.js-1774873", "LIB.js-1913545", "LIB.js-1891413", "LIB.js-1944576" };
    std::size_t at = 0;
    for (const char* item : order) {
        // Each search starts where the previous file was found, so a file that is present but out
        // of order fails as well.
        const std::size_t found = page.find(item, at);
        ASSERT_NE(found, std::string::npos) << item;
        at = found;
    }
    // The test adds no script of its own, so this call, the month and day lists and the onLoad
    // attribute must all follow from the two libraries.
    EXPECT_NE(page.find("WGUIInit();"), std::string::npos);
    EXPECT_NE(page.find("var gWMonth=\"January,Febrary,March,April,May,June,July,August,September,October,"
                        "November,December,"),
        std::string::npos);
    EXPECT_NE(page.find("var gWDay=\"Monday,Tuesday,Wednesday,Thursday,Friday,Saturday,Sunday,\";"), std::string::npos);
    EXPECT_NE(page.find(" onLoad=\"WFnctScript1();\""), std::string::npos);
}

TEST_F(THTMLFrameTest, FormWithHeaderBarEndsWithTheWindowSizeField)
{
    TPageNod* page = Add(*root, "P");
    html->Clear();
    html->SetWindowSize(640, 480);
    // No PageBegin is needed, since this call opens the page along with the form. PageEnd then
    // closes the cell and table and writes the size set above as "640,480" in a hidden field,
    // which must stand before </form> to be sent with it.
    html->FormBeginHeader("t", 0, HeaderButtons({}), 0, page);
    html->Text("x");
    html->PageEnd();
    EXPECT_NE(html->ToString().find("x</TD></TR></TABLE><Input type=hidden id=\"WSCD\" name=\"WSCD\" "
                                    "value=\"640,480\"></form></body></html>"),
        std::string::npos);
}

TEST_F(THTMLFrameTest, RefreshMetaOnlyWithAnInterval)
{
    TPageNod* page = Add(*root, "P");
    html->SetPageNod(page);
    html->SetQuery("x=1");
    html->Clear();
    html->PageBegin("t", 0);
    html->PageEnd();
    EXPECT_EQ(html->ToString().find("Refresh"), std::string::npos);

    // The mode becomes the number in the address, giving /P-2. The query was set before either
    // Clear and is still used, with a closing & added: "x=1" becomes "x=1&".
    html->SetPageMode(2);
    html->Clear();
    html->SetRefreshInterval(5);
    html->PageBegin("t", 0);
    html->PageEnd();
    EXPECT_NE(html->ToString().find("<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5; URL=/P-2?x=1&\">\r"), std::string::npos);
}

TEST_F(THTMLFrameTest, OpenStructuresAreClosedAtTheEnd)
{
    html->Clear();
    html->PageBegin("t", 0);
    html->TableBegin(0, 0, 0);
    html->Tag("<tr><td>");
    html->TableBegin(0, 0, 0);
    html->FieldsetBegin("f", 0);
    // Two tables and a fieldset are still open here. PageEnd has to close them before </body> and
    // bring both counters back to zero.
    html->PageEnd();
    EXPECT_EQ(html->OpenTables(), 0);
    EXPECT_EQ(html->OpenFieldsets(), 0);
    EXPECT_NE(html->ToString().find("</table></fieldset></td></tr></table></body>"), std::string::npos);
}

TEST_F(THTMLFrameTest, CloseWindowPage)
{
    html->Tag("junk");
    // The text written before must vanish: this call replaces the buffer's content with a complete
    // page and needs neither PageBegin nor PageEnd.
    html->WriteCloseWindowPage();
    EXPECT_EQ(html->ToString(), "<html><body onLoad='window.close();'></body></html>");
}

TEST_F(THTMLFrameTest, ExtractHeaderLeavesTheBody)
{
    html->AppendRequestBytes("POST /a HTTP/1.1\r\nHost: x\r\n\r\na=1&b=2");
    // The header goes to a new buffer, blank line included, and what follows the blank line stays
    // behind in the original.
    const auto head = html->ExtractHeader();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->ToString(), "POST /a HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(html->ToString(), "a=1&b=2");

    THTMLBuffer partial;
    // Only the final LF is missing. The result is null and the bytes stay untouched, so the rest
    // of the request can still be appended and the split tried again.
    partial.AppendRequestBytes("GET / HTTP/1.1\r\nHost: x\r\n\r");
    EXPECT_EQ(partial.ExtractHeader(), nullptr);
    EXPECT_EQ(partial.ToString(), "GET / HTTP/1.1\r\nHost: x\r\n\r");
    THTMLBuffer tiny;
    tiny.AppendRequestBytes("\r\n\r");
    EXPECT_EQ(tiny.ExtractHeader(), nullptr);
    THTMLBuffer restart;
    // The first CR is followed by another CR, not LF. The search must take that second CR as a
    // possible start of the blank line; if it were skipped, the CR LF CR LF would be missed and no
    // header found.
    restart.AppendRequestBytes("a\r\r\n\r\nb");
    const auto restartHead = restart.ExtractHeader();
    ASSERT_NE(restartHead, nullptr);
    EXPECT_EQ(restart.ToString(), "b");
}

TEST_F(THTMLFrameTest, ClearResetsThePageButKeepsTheRequest)
{
    TPageNod* page = Add(*root, "P");
    html->SetPageNod(page);
    // The KILL entry is gone from the query read back below, while a=1 stays and gains its closing
    // &.
    html->SetQuery("KILL=/x&a=1");
    html->SetWindowSize(10, 20);
    html->SetPaletteCustom(0xABCDEF);
    html->UseScriptLibs(THTMLLib::Shell);
    html->AddOnLoadScript("x();");
    html->Tag("body");
    html->Clear();
    EXPECT_EQ(html->Size(), 0u);
    EXPECT_EQ(html->Query(), "a=1&");
    EXPECT_EQ(html->PageNod(), page);
    EXPECT_EQ(html->WindowWidth(), 10);
    // Colour 25 is the custom one set above, so black instead of ABCDEF shows that Clear dropped
    // it.
    EXPECT_EQ(html->SkinColorText(25), "#000000");
    EXPECT_EQ(html->ScriptLibs(), THTMLLib::Base);
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::OnLoad), "");
}

TEST_F(THTMLFrameTest, CurrentBuilderPointerIsClearedByTheDestructor)
{
    auto other = std::make_unique<THTMLBuffer>();
    // The current pointer does not own the buffer. The destructor must clear it, or HTMLCurrent
    // would return a pointer to freed memory.
    HTMLSetCurrent(other.get());
    other.reset();
    EXPECT_EQ(HTMLCurrent(), nullptr);
    {
        THTMLBuffer scoped;
        // Declared after the buffer, so it is destroyed before it, and the pointer is reset while
        // the buffer still exists.
        THTMLCurrentScope scope(scoped);
        EXPECT_EQ(HTMLCurrent(), &scoped);
    }
    EXPECT_EQ(HTMLCurrent(), nullptr);
}

TEST_F(THTMLFrameTest, ScriptHelpersAndEventAttribute)
{
    html->Clear();
    // An empty section gives no attribute at all; the same call returns one once the helpers below
    // have added lines, which are kept in call order.
    EXPECT_EQ(html->FnctEventAttrText(TScriptSection::OnLoad), "");
    html->FocusWindowOnLoad();
    html->ResizeOnLoad(400, 300);
    html->FocusElementOnLoad("C_00010002");
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::OnLoad),
        "this.focus();\rself.resizeTo(400,300);\rvar MyItem=document.getElementById(\"C_00010002\");\r"
        "if(MyItem){MyItem.focus()};\r");
    EXPECT_EQ(html->FnctEventAttrText(TScriptSection::OnLoad), " onLoad=\"WFnctScript1();\"");
}

TEST_F(THTMLFrameTest, ScriptSectionsCannotEndTheScriptElement)
{
    html->Clear();
    html->PageBegin("t", 0);
    // Browsers end a script element at "</script" even inside a string literal. Writing "<\/"
    // prevents that and leaves the string's value unchanged, since JavaScript reads \/ as a plain
    // slash. The "<b>" needs no change.
    html->AddScriptLine("var s=\"</script><b>\";");
    html->PageEnd();
    const std::string page = html->ToString();
    EXPECT_NE(page.find("var s=\"<\\/script><b>\";"), std::string::npos);
}

TEST_F(THTMLFrameTest, ElementIdsAreUniqueWithinThePage)
{
    html->Clear();
    // Ids are made from the buffer's size: five bytes give wID5. A second id at the same size
    // needs the suffix _1, and one more byte written leads to wID6.
    html->Tag("12345");
    EXPECT_EQ(html->NewElementId(), "wID5");
    EXPECT_EQ(html->NewElementId(), "wID5_1");
    html->Tag("x");
    EXPECT_EQ(html->NewElementId(), "wID6");
    EXPECT_EQ(THTMLBuffer::MakeElementId(42), "wID42");
}

TEST_F(THTMLFrameTest, AttachmentNameWithDate)
{
    // Answers only format 8, so asking for the date in another format would leave it out of the
    // name and fail the test. The eight digits are then split as 2026_12_13.
    HTMLEnvironment().localTimeText = [](int format) { return format == 8 ? std::string("20261213") : std::string(); };
    html->SetAttachment(2, "Report", true, "csv");
    EXPECT_EQ(html->ContentKind(), 2);
    EXPECT_EQ(html->AttachmentName(), "2026_12_13 Report.csv");
    html->SetAttachment(2, "Report", false, "csv");
    EXPECT_EQ(html->AttachmentName(), "Report.csv");
    // Puts an empty time text in place of the fixed date, so the date does not stay in the
    // environment.
    HTMLEnvironment().localTimeText = [](int) { return std::string(); };
}

TEST_F(THTMLFrameTest, RedirectPages)
{
    TPageNod* page = Add(*root, "P");
    html->SetPageNod(page);
    // Writes a whole page by itself, as PageBegun shows; the 3 becomes the number after the dash
    // in /P-3.
    html->WriteRedirectPage(page, 3, "x=1&");
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::OnLoad), "location=\"/P-3?x=1&\";\r");
    EXPECT_TRUE(html->PageBegun());

    html->SetBackLink("/P-4");
    html->SetQuery("BACK=/P-4&y=2");
    // The back link supplies the address, so no page is passed. The stored query loses its BACK
    // entry and the new arguments follow it: y=2& and then z=3&. The link serves once and is empty
    // afterwards.
    html->WriteRedirectBackPage(nullptr, 0, "z=3&");
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::OnLoad), "location=\"/P-4?y=2&z=3&\";\r");
    EXPECT_EQ(html->BackLink(), "");
}

TEST_F(THTMLFrameTest, ReloadChoiceFrame)
{
    html->Clear();
    // The first argument ends up as LABEL and the second as ITEM, after the extra query. The new
    // address keeps what stands before the "?" in the frame's current one.
    html->ReloadChoiceFrame("L", ":a", true, "q=1&");
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::OnLoad),
        "var MyFrCh=WAbsMainFrame().WChoice;\rif (MyFrCh){MyFrCh.document.URL=_FieldGet(MyFrCh.document.URL,"
        "1,\"?\")+\"?q=1&\"+\"Refr&\"+\"ITEM=:a&LABEL=L&\";}\r");
    // Clear went back to the base library and the test asks for no other, so this flag has to come
    // from ReloadChoiceFrame itself.
    EXPECT_TRUE(html->ScriptLibs() & THTMLLib::Utilities);
}

} // namespace
