/*
 * Drives the pager from a row count, a page size and the PAGE parameter, and checks the page it
 * settles on, the rows it shows and the HTML of its bar. Button presses go through a full web
 * request instead, where the posted form is processed before the pager is set up. The upload tests
 * build multipart bodies by hand, append them to the buffer as request bytes and compare the
 * extracted file and its name.
 */
#include "HTMLFixtures.h"

#include <gtest/gtest.h>

namespace {

class THTMLPagerTest : public THTMLPageTest {
protected:
    // PagerRowVisible takes no row number, so it has to be called once for each row, in order,
    // after PagerSetup.
    int VisibleRows(int rows)
    {
        int visible = 0;
        for (int i = 0; i < rows; ++i) visible += html->PagerRowVisible() ? 1 : 0;
        return visible;
    }
};

TEST_F(THTMLPagerTest, PageNumberClampsToTheLastPageAndRewritesPAGE)
{
    html->SetQuery("PAGE=7&x=1");
    // 45 rows at 20 a page fill pages 0 to 2, so the requested 7 becomes 2. That page spans rows
    // 40 to 59 although the rows end at 44, which is why only 5 count as visible.
    html->PagerSetup(45, 20);
    EXPECT_EQ(html->Pager().LastPage(), 2);
    EXPECT_EQ(html->Pager().CurrentPage(), 2);
    EXPECT_EQ(html->Pager().FirstVisible(), 40);
    EXPECT_EQ(html->Pager().LastVisible(), 59);
    EXPECT_EQ(html->Query(), "PAGE=2&x=1&");
    EXPECT_EQ(VisibleRows(45), 5);
}

TEST_F(THTMLPagerTest, OnePageWritesNoBarAndABlankRow)
{
    // Exactly one full page is the boundary: a 21st row would need a second page.
    html->PagerSetup(20, 20);
    EXPECT_EQ(html->Pager().CurrentPage(), 0);
    html->WritePagerBar();
    EXPECT_EQ(Body(), "");
    html->WritePagerRow();
    EXPECT_EQ(Body(),
        "\r<tr><td></td></tr>\r\r<tr><td align=center colspan=100 background=\"\" height=\"30px\">\r"
        "&nbsp;</td></tr>\r");
}

// One button press: the posted body, the page in the query, and the page expected afterwards.
struct TActionCase {
    const char* posted;
    const char* page;
    int expected;
};

TEST_F(THTMLPagerTest, ButtonsStayWithinThePages)
{
    // BP_20 jumps to the first page and BP_24 to the last, while BP_21 and BP_23 move by one. At
    // page 0 BP_21 stays at 0, and at page 2 BP_23 stays at 2.
    const TActionCase cases[] = {
        { "BP_21.x=1", "PAGE=0", 0 },
        { "BP_23.x=1", "PAGE=2", 2 },
        { "BP_23.x=1", "PAGE=0", 1 },
        { "BP_20.x=1", "PAGE=2", 0 },
        { "BP_24.x=1", "PAGE=0", 2 },
        { "BP_21.x=1", "PAGE=2", 1 },
    };
    for (const auto& c : cases) {
        TWebTestRequest request(*root);
        // No page is numbered -1, so a writer that never ran fails the comparison.
        int current = -1;
        page->writer = [&](THTMLBuffer& h) {
            h.ProcessPostedForm();
            h.PagerSetup(45, 20);
            current = h.Pager().CurrentPage();
        };
        request.Path("/P").Query(c.page).Body(c.posted).Run();
        EXPECT_EQ(current, c.expected) << c.posted << " " << c.page;
    }
}

TEST_F(THTMLPagerTest, PageListOffersEveryPage)
{
    // One row a page gives 300 pages. Option values count from 0 and labels from 1, so the last is
    // value 299 with label 300; only the selected label carries the total.
    html->PagerSetup(300, 1);
    html->WritePagerBar();
    const std::string body = Body();
    std::size_t options = 0;
    for (std::size_t at = body.find("<option"); at != std::string::npos; at = body.find("<option", at + 1)) ++options;
    EXPECT_EQ(options, 300u);
    EXPECT_NE(body.find("<option value=\"0\" selected>Page&nbsp;1/300</option>"), std::string::npos);
    EXPECT_NE(body.find("<option value=\"299\">Page&nbsp;300</option>"), std::string::npos);
    EXPECT_NE(body.find("<select name=\"BP_22\" size=\"1\" onChange=\"this.form.submit()\" style=\"width:100px;\">"),
        std::string::npos);
    // Emptied so that the searches below see the row alone and cannot match the bar, whose list is
    // 100px wide rather than 110px.
    html->Clear();
    html->WritePagerRow();
    EXPECT_NE(Body().find("style=\"width:110px;\""), std::string::npos);
    EXPECT_NE(Body().find("<img src=\"/WEB/LIB.gif-24891\" style="), std::string::npos); // first page: dimmed
}

TEST_F(THTMLPagerTest, PagerBarInsideATableClosesOnlyItsOwn)
{
    html->TableBegin(0, 0, 0);
    html->PagerSetup(45, 20);
    html->WritePagerBar();
    // The test's own table must still be open. A count of 0 would mean the bar closed it, 2 that
    // the bar left its own open.
    EXPECT_EQ(html->OpenTables(), 1);
}

TEST_F(THTMLPagerTest, UploadForm)
{
    html->WriteUploadForm(0, page, true, 0, 0, 0, 31, 0);
    const std::string body = Body();
    EXPECT_NE(body.find("<form method=\"post\" name=\"upform\" action=\"/P\" enctype=\"multipart/form-data\" "
                        "onSubmit=\"return HideAllBp();\" target=_parent><table border=0 cellpadding=2 cellspacing=0>"
                        "<tr><td align=left>"),
        std::string::npos);
    EXPECT_NE(body.find("<input type=file size=20 name=\"UpLoad\"></td><td>"), std::string::npos);
    EXPECT_NE(body.find("Ip.name='BP_31'"), std::string::npos);
    EXPECT_NE(body.find(">Record</TH>"), std::string::npos);
    // The expected closing tags are 35 characters long, so this pins the very end of the form.
    EXPECT_EQ(body.substr(body.size() - 35), "</td></tr></table></td></tr></form>");
}

class THTMLUploadTest : public THTMLPagerTest {
protected:
    // Clears the buffer before each body, so one test can extract several times. The caller owns
    // the result, which is null when no file is found.
    std::unique_ptr<TBuffer> Extract(const std::string& body, std::string& name)
    {
        html->Clear();
        html->AppendRequestBytes(body);
        return html->ExtractUploadedFile(name, 255);
    }
    // Writes the opening boundary, the headers, a blank line and the data. The closing "-----B--"
    // is left to the caller.
    static std::string Part(const std::string& head, const std::string& data)
    {
        return "-----B\r\n" + head + "\r\n\r\n" + data + "\r\n";
    }
};

TEST_F(THTMLUploadTest, FilePartAnywhereAndNamesStrippedOfFolders)
{
    // The length is given because the data holds a zero byte; without it the string would stop
    // after "GIF89a". The line break and dash inside look like the start of a boundary and must
    // not end the file early.
    const std::string data = std::string("GIF89a\0\r\n-x", 11);
    const std::string body = Part("Content-Disposition: form-data; name=\"a\"", "1")
        + Part("Content-Disposition: form-data; name=\"UpLoad\"; filename=\"C:\\dir\\photo.gif\"\r\n"
               "Content-Type: image/gif",
            data)
        + "-----B--\r\n";
    std::string name;
    auto file = Extract(body, name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(name, "photo.gif");
    EXPECT_EQ(file->ToString(), data);

    const char* names[][2] = { { "/etc/passwd", "passwd" }, { "..\\..\\x.txt", "x.txt" }, { "a/../b.txt", "b.txt" } };
    for (const auto& [sent, kept] : names) {
        auto other = Extract(
            Part(std::string("Content-Disposition: form-data; name=\"UpLoad\"; filename=\"") + sent + "\"", "x")
                + "-----B--\r\n",
            name);
        ASSERT_NE(other, nullptr) << sent;
        EXPECT_EQ(name, kept);
    }
}

TEST_F(THTMLUploadTest, EmptyNameOrNoPartGivesNothing)
{
    std::string name;
    EXPECT_EQ(
        Extract(Part("Content-Disposition: form-data; name=\"UpLoad\"; filename=\"\"", "x") + "-----B--\r\n", name),
        nullptr);
    // A name made only of a folder step has nothing left once folders are stripped, so it counts
    // as empty.
    EXPECT_EQ(
        Extract(Part("Content-Disposition: form-data; name=\"UpLoad\"; filename=\"..\"", "x") + "-----B--\r\n", name),
        nullptr);
    EXPECT_EQ(Extract("-----B\r\nContent-Disposition: form-data; filename=\"x\"\r\n\r\nno end", name), nullptr);
    EXPECT_EQ(Extract("", name), nullptr);
}

TEST_F(THTMLUploadTest, RandomBodiesNeverCrash)
{
    // The fixed seed and the wrapping 32-bit arithmetic repeat the same bodies on every run. The
    // first length is 12345 % 200 = 145.
    std::uint32_t seed = 12345;
    const std::string alphabet = "-B\r\n\"=;filenameFILENAME\\/.x";
    std::string name;
    for (int round = 0; round < 2000; ++round) {
        std::string body = "-----B\r\n";
        const int length = static_cast<int>(seed % 200);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245 + 12345;
            // The upper bits pick the character because the low bits of such a generator repeat
            // after short cycles.
            body += alphabet[(seed >> 16) % alphabet.size()];
        }
        auto file = Extract(body, name);
        if (file) {
            EXPECT_LE(file->Size(), body.size());
        }
    }
}

} // namespace
