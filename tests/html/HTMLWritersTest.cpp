/*
 * Checks the low-level HTML writers, the pages and steps that delete a node, and the tags and
 * connection texts of the ActiveX controls. Simple writers are called directly on the fixture's
 * buffer and their body is compared. Where user level or request method matters, a test request
 * runs against the node tree instead, and the test then looks up whether the node still exists.
 * Deletion takes two steps: a confirmation page is shown first, and its form posts to the address
 * that removes the node.
 */
#include "html/HTMLWriters.h"

#include "HTMLFixtures.h"
#include "html/HTMLActiveX.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Time.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to the page fixture; it gives these tests a suite name of their own.
class THTMLWritersTest : public THTMLPageTest { };

struct TCase {
    // Printed when a row fails, since the loop gives no other hint as to which writer was at
    // fault.
    const char* name;
    // Runs later, inside the loop, and writes to the fixture's buffer, so it must not depend on
    // what an earlier row has written.
    std::function<void()> write;
    std::string expected;
};

// Many rows produce fragments, such as one attribute or an opening tag, not complete elements. In
// the positioned style and the frame a negative size means percent: -50 becomes "width:50%", while
// the positive 30 becomes "height:30px". The cell input builds its name from row and column
// numbers padded to four digits each, so 1 and 2 give "C_00010002".
TEST_F(THTMLWritersTest, AttributeAndFragmentWriters)
{
    const TCase cases[] = {
        { "attr escapes", [&] { HTMLAttr(*html, "title", "a b\""); }, " title=\"a&nbsp;b&quot;\"" },
        { "size negative", [&] { HTMLSizeAttr(*html, -5); }, " size=\"%-5\"" },
        { "size zero", [&] { HTMLSizeAttr(*html, 0); }, "" },
        { "empty id", [&] { HTMLIdAttr(*html, ""); }, "" },
        { "id and name", [&] { HTMLIdNameAttr(*html, "x"); }, " id=\"x\" name=\"x\"" },
        { "checked", [&] { HTMLCheckedAttr(*html, true); }, " checked" },
        { "style", [&] { HTMLStyleAttr(*html, "a:b;"); }, " style=\"a:b;\"" },
        { "font", [&] { HTMLFontBegin(*html, "Arial", 2, 3); }, "<Font face=\"Arial\" size=\"2\" color=\"#0000FF\">" },
        { "framed cell", [&] { HTMLCellFramed(*html, "00FF00", -40); },
            "<td align=center "
            "style=\"background-color:#FFFFFF;border-width:1px;border-style:solid;border-color:#00FF00;"
            "width:40;height:72px\">" },
        { "top span", [&] { HTMLCellTopSpan(*html, "3"); }, "<td valign=top colspan=3>" },
        { "nobr cell", [&] { HTMLCellNoBr(*html, "a<"); }, "<td><nobr>a&lt;</nobr></td>" },
        { "input password", [&] { HTMLInputBegin(*html, 1); }, "\r<input type=\"password\"" },
        { "input image", [&] { HTMLInputBegin(*html, 7); }, "\r<input type=\"image\"" },
        { "cell text input", [&] { HTMLCellTextInput(*html, 1, 2, "v", 4); },
            "<td>\r<input type=\"text\" name=\"C_00010002\" value=\"v\" size=\"4\"></td>" },
        { "pos style", [&] { HTMLPosStyleAttr(*html, 10, 20, -50, true, 30); },
            " style=\"position:absolute;left:10px;top:20px;width:50%;height:30px;cursor:pointer;\"" },
        { "pos text", [&] { HTMLPosText(*html, 1, 2, "t", 9, true); },
            "<nobr style=\"position:absolute;left:1px;top:2px;\" style=\"font-size:9px;\" "
            "style=\"font-style:italic;\">t"
            "</nobr>" },
        { "iframe", [&] { HTMLIFrameTag(*html, "", "", "/x", true, false, 1, -100, -100); },
            "\r<IFRAME marginwidth=\"0\" marginheight=\"0\" src=\"/x\" frameborder=\"1\" "
            "style=\"width:100%;height:100%;\">"
            "\r</IFRAME>" },
    };
    for (const auto& c : cases) {
        // All rows share one buffer; without clearing it each body would also contain the rows
        // before it.
        html->Clear();
        c.write();
        EXPECT_EQ(Body(), c.expected) << c.name;
    }
}

TEST_F(THTMLWritersTest, MissingChildrenOfPositionedWidgets)
{
    // The page has no child with ID 9. The list opener reports this with 255 and the input with
    // false, and neither writes anything, so a caller has to test the result before adding options
    // or a closing tag.
    EXPECT_EQ(HTMLPosChildSelectBegin(*html, 0, 0, 9, false, 0), 255);
    EXPECT_FALSE(HTMLPosChildInput(*html, 0, 0, 9, 5));
    EXPECT_EQ(Body(), "");
}

TEST_F(THTMLWritersTest, PositionedChildInputFollowsTheRights)
{
    TTextNod* child = Add<TTextNod>(*page, "V");
    child->SetID(4);
    child->text = "7";
    // True means that the child was found, not that it can be edited: the result is the same in
    // both modes. The width 3 has no effect on the italic text and becomes the size of the input
    // field further down.
    EXPECT_TRUE(HTMLPosChildInput(*html, 5, 6, 4, 3));
    EXPECT_EQ(Body(), "<nobr style=\"position:absolute;left:5px;top:6px;\" style=\"font-style:italic;\">7</nobr>");
    html->Clear();
    html->SetEditMode(true);
    EXPECT_TRUE(HTMLPosChildInput(*html, 5, 6, 4, 3));
    EXPECT_EQ(Body(),
        "\r<input type=\"text\" id=\"WID_4\" name=\":P.V\" value=\"7\" size=\"3\" style=\"position:absolute;"
        "left:5px;top:6px;\">");
}

TEST_F(THTMLWritersTest, MoveArrowsPostThePageFormNamingTheChild)
{
    TPageNod* b = Add(*page, "B");
    html->PageBegin("t", 0);
    HTMLMoveUpDownCell(*html, b, page, 1, 2);
    html->PageEnd();
    const std::string out = html->ToString();
    // The numbers 1 and 2 become the suffixes of the page's own address, one for each direction.
    // The child travels in ITEM as its full path with the slashes percent-encoded, so "/P/B" is
    // sent as "%2FP%2FB".
    EXPECT_NE(out.find("formaction=\"/P-1?ITEM=%2FP%2FB&amp;\""), std::string::npos) << out;
    EXPECT_NE(out.find("formaction=\"/P-2?ITEM=%2FP%2FB&amp;\""), std::string::npos) << out;
    EXPECT_EQ(out.find("<a href=\"/P-1"), std::string::npos) << "a move is no GET link";
    EXPECT_EQ(out.find("function MoveUpDown(e,el)"), std::string::npos);
}

TEST_F(THTMLWritersTest, FolderChildRowByUserLevel)
{
    TPageNod* child = Add(*page, "C");
    HTMLFolderChildRow(*html, 1, 2, child, "cap", page, 0, "", false, 0, 0, 5, 3);
    EXPECT_EQ(Body().find("28788"), std::string::npos); // level 0: no edit cell
    EXPECT_NE(Body().find("<td>&nbsp;&nbsp;&nbsp;cap</td>"), std::string::npos);
    TWebTestRequest request(*root);
    // The row has to go into the buffer handed to the writer, not into the fixture's: that one
    // belongs to the request and carries its user level.
    page->writer = [&](THTMLBuffer& h) { HTMLFolderChildRow(h, 1, 2, child, "cap", page, 0, "", false, 0, 0, 5, 3); };
    const std::string out = request.Path("/P").UserLevel(3).Run();
    // The 5 from the argument list returns as the suffix of the link to the child's own page.
    EXPECT_NE(out.find("/P/C-5"), std::string::npos);
    EXPECT_NE(out.find("LIB.gif-29343"), std::string::npos);
}

TEST_F(THTMLWritersTest, KillConfirmPageScripts)
{
    TPageNod* victim = Add(*page, "V");
    // The query decides which script follows the submit. With "Refr" the script climbs through the
    // parent frames; with an empty query it calls WOnStructureChange on the main frame.
    html->SetQuery("Refr");
    HTMLWriteKillConfirmPage(*html, victim);
    std::string out = Body();
    EXPECT_NE(out.find("submit();var MP=parent;while((MP)&&(MP!=top)"), std::string::npos);
    EXPECT_EQ(out.find("WOnStructureChange"), std::string::npos);
    EXPECT_NE(out.find("Would&nbsp;you&nbsp;like&nbsp;to&nbsp;Delete&nbsp;?"), std::string::npos);
    // The form addresses the victim itself with this suffix, the same address the server test
    // below posts to.
    EXPECT_NE(out.find("action=\"/P/V-32767"), std::string::npos);
    html->SetQuery("");
    HTMLWriteKillConfirmPage(*html, victim);
    // The buffer is not cleared explicitly between the two pages. That does no harm here, as the
    // last check just searches for a piece that was shown to be absent from the first page.
    out = Body();
    EXPECT_NE(out.find("submit();WAbsMainFrame().WOnStructureChange();"), std::string::npos);
}

TEST_F(THTMLWritersTest, KillParameterChecksTheRights)
{
    TPageNod* victim = Add(*page, "V");
    victim->writeLevel = 3;
    TWebTestRequest guest(*root);
    // Stays installed for all the requests below, so each of them runs the same deletion code and
    // differs in user level, method or target.
    page->writer = [](THTMLBuffer& h) { HTMLKillParamNod(h); };
    guest.Path("/P").Query("KILL=/P/V").UserLevel(1).Run();
    EXPECT_NE(page->ChildByName("V"), nullptr);
    TWebTestRequest link(*root);
    // Has the level that V demands, so the method alone keeps the node: the request below differs
    // from this one just by being a POST.
    link.Path("/P").Query("KILL=/P/V").UserLevel(3).Run();
    EXPECT_NE(page->ChildByName("V"), nullptr) << "a followed link (GET) never deletes";
    TWebTestRequest installer(*root);
    installer.Path("/P").Query("KILL=/P/V").UserLevel(3).Post().Run();
    // Looked up by name, because the victim pointer cannot tell whether the node is still in the
    // tree.
    EXPECT_EQ(page->ChildByName("V"), nullptr);
    TWebTestRequest self(*root);
    // A POST at level 4, more than was enough to delete V, so the refusal comes from the target
    // being the page that handles the request.
    self.Path("/P").Query("KILL=/P").UserLevel(4).Post().Run();
    EXPECT_NE(root->ChildByName("P"), nullptr); // never the page itself
}

TEST_F(THTMLWritersTest, ConfirmationThenDeletionThroughTheServerSteps)
{
    TPageNod* victim = Add(*page, "V");
    victim->writeLevel = 2;
    TWebTestRequest confirm(*root);
    // The first step: the query on the victim's own address brings up the question and changes
    // nothing.
    const std::string question = confirm.Path("/P/V").Query("KillConf").UserLevel(2).Run();
    EXPECT_NE(question.find("Deleting&nbsp;confirmation"), std::string::npos);
    TWebTestRequest guest(*root);
    // Already a POST, so the method is not what stops it: level 1 is below the victim's write
    // level of 2.
    guest.Path("/P/V-32767").UserLevel(1).Post().Run();
    EXPECT_NE(page->ChildByName("V"), nullptr);
    // A GET of the deletion (a link, a reload, the back button) only asks again.
    TWebTestRequest again(*root);
    const std::string asked = again.Path("/P/V-32767").UserLevel(2).Run();
    EXPECT_NE(asked.find("Deleting&nbsp;confirmation"), std::string::npos);
    EXPECT_NE(asked.find("METHOD=\"post\""), std::string::npos);
    EXPECT_NE(page->ChildByName("V"), nullptr);
    // The confirmation form's POST deletes.
    TWebTestRequest user(*root);
    // The answer is the same short text that HTMLWriteKilledPage produces in the next test. The
    // outcome is read from the same request object, after Run.
    EXPECT_EQ(user.Path("/P/V-32767").UserLevel(2).Post().Run(), "Deleted&nbsp;object");
    EXPECT_EQ(user.Outcome(), TWebOutcome::Deleted);
    EXPECT_EQ(page->ChildByName("V"), nullptr);
}

TEST_F(THTMLWritersTest, KilledAndLowMemoryPages)
{
    HTMLWriteKilledPage(*html);
    EXPECT_EQ(Body(), "Deleted&nbsp;object");
    // Follows the first page without an explicit Clear, which is why the checks below search for
    // parts and do not compare the whole body.
    HTMLWriteLowMemoryPage(*html);
    const std::string out = Body();
    EXPECT_NE(out.find("<title>Error:&nbsp;Insufficient&nbsp;system&nbsp;resources</title>"), std::string::npos);
    EXPECT_NE(out.find(">\rInsufficient&nbsp;system&nbsp;resources</body></html>"), std::string::npos);
}

TEST_F(THTMLWritersTest, ConfirmValueButton)
{
    html->SetQuery("x=1");
    HTMLConfirmValueButton(*html, "5", page, 2, 0, 0, 4949);
    EXPECT_NE(Body().find("OnClick='if (confirm(\" ?\")==true){self.location.href=\"/P-2?x=1&amp;ValConf=5&\"};'"),
        std::string::npos);
    // The writer ends the existing query with a separator and leaves it that way in the buffer, so
    // whatever reads the query afterwards sees "x=1&". The confirmed value goes into the link
    // alone.
    EXPECT_EQ(html->Query(), "x=1&");
}

// ---- ActiveX

TEST_F(THTMLWritersTest, ObjectTagsOfTheControls)
{
    // The first number selects the class id. A size of -100 is written as 100%, and a size of 0
    // leaves the attribute out, so this tag has a width and no height.
    AcxObjectTag(*html, 1, -100, 0, TAcxTagEnd::Closed, "", TAcxDownload::Installed);
    EXPECT_EQ(Body(),
        "<OBJECT classid=\"clsid:A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48\" \r align=center\r space=0\r "
        "codebase=\"/WEB/LIB.cab-243544#Version=4,0,2,0\"\r width=\"100%\">");
    html->Clear();
    // LeaveOpen omits the closing bracket, so the caller can add further attributes and must close
    // the tag itself.
    AcxObjectTag(*html, 2, 0, 0, TAcxTagEnd::LeaveOpen, " id=\"X\"", TAcxDownload::Installed);
    EXPECT_EQ(Body(),
        "<OBJECT classid=\"clsid:C9F03B52-E14A-4A86-8D71-3B6A2E95D0C4\" \r align=center\r space=0\r "
        "codebase=\"#Version=4,0,2,0\"\r id=\"X\"");
    html->Clear();
    // Fresh replaces the fixed version 4,0,2,0 with four times -1 and uses a different number in
    // the library address.
    AcxObjectTag(*html, 3, -100, -100, TAcxTagEnd::Closed, "", TAcxDownload::Fresh);
    EXPECT_EQ(Body(),
        "<OBJECT classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73\" \r align=center\r space=0\r "
        "codebase=\"/WEB/LIB.cab-853670#Version=-1,-1,-1,-1\"\r width=\"100%\" height=\"100%\">");
    html->Clear();
    // An unknown control number still yields a complete tag, with an empty class id and an empty
    // codebase.
    AcxObjectTag(*html, 9, 0, 0, TAcxTagEnd::Closed, "", TAcxDownload::Installed);
    EXPECT_EQ(Body(), "<OBJECT classid=\"clsid:\" \r align=center\r space=0\r codebase=\"\"\r>");
}

TEST_F(THTMLWritersTest, HostAddTexts)
{
    html->SetHost("10.0.0.5");
    html->SetPort(80);
    std::string text = "unchanged";
    AcxHostAddText(*html, 1, text);
    // The old content is replaced, not extended. The expected text uses the same Base64 function
    // as the code, so this checks how the parts are joined and not the encoding itself.
    EXPECT_EQ(text, StrToBase64Blank("#0:") + "@10.0.0.5:80");
    // The number 7 stands for no known text here, so the string keeps what the call before put
    // into it.
    AcxHostAddText(*html, 7, text);
    EXPECT_EQ(text, StrToBase64Blank("#0:") + "@10.0.0.5:80");

    TAcxHostParams params;
    // Must come before the assignments, as it fills in the defaults. The port 80, the "1" after
    // the time zone and the folder in the expected text are not set by this test.
    AcxHostParamsInit(params);
    params.host = "h";
    params.session = 1234;
    params.timeZone = -5;
    // The session number is padded to ten digits, so 1234 becomes "0000001234". Session 0 is left
    // out entirely, and a lone colon is encoded in its place.
    EXPECT_EQ(AcxHostParamsText(params), StrToBase64Blank("#0000001234") + "@h:80@-5|1||c:\\QOR\\Plotwing|");
    params.session = 0;
    // Compares the start of the text up to the "@"; one is added to the length for that character.
    EXPECT_EQ(AcxHostParamsText(params).substr(0, StrToBase64Blank(":").size() + 1), StrToBase64Blank(":") + "@");

    AcxHostAddText(*html, 3, text);
    // Time zone and summer time are read from the running machine, so the expected text is built
    // from the same calls and the test does not depend on where it runs.
    EXPECT_EQ(text,
        StrToBase64Blank(":") + "@10.0.0.5:80@" + std::to_string(TimeZone()) + "|" + (SummerHour() ? "1" : "0")
            + "||c:\\QOR\\Plotwing|");
}

} // namespace
