/*
 * Checks the markup for text, images, links and window scripts, mostly as exact strings. Each test
 * writes into a buffer that SetUp has tied to one node N under the root and then emptied, and
 * reads the result through Body(). The table test clears the buffer before every row. The
 * remaining tests cover what single calls do not show: which window sizes are written, links that
 * are begun twice, the compact layout, drag attributes and quotes inside a question.
 */
#include "HTMLFixtures.h"

#include <gtest/gtest.h>

namespace {

class THTMLLinksTest : public THTMLTest {
protected:
    void SetUp() override
    {
        THTMLTest::SetUp();
        node = Add(*root, "N");
        // The page node is set before the clear, so that each test begins with an empty buffer.
        html->SetPageNod(node);
        html->Clear();
    }
    TPageNod* node = nullptr;
};

// The callback also receives the node, so the rows can be plain lambdas without captures; most of
// them ignore it.
struct TWriterCase {
    const char* name;
    std::function<void(THTMLBuffer&, TNod*)> write;
    std::string expected;
};

TEST_F(THTMLLinksTest, WritersByteExact)
{
    // In sizes a negative number is a percentage and a positive one is pixels, so -100 and 20 give
    // 100% and 20px. An empty address or picture 0 writes nothing at all, not even the script.
    // Colour 0 writes no font tag in WriteLink, while colour 6 adds the font tag with its hover
    // script. A question wraps the click script in a confirm, and a node's page mode 2 ends the
    // address in -2.
    const TWriterCase cases[] = {
        { "styled", [](THTMLBuffer& h, TNod*) { h.WriteStyledText("a b", true, true); },
            "<Font style=\"font-size:12;font-weight:Bold;font-style:italic;\"><nobr>a&nbsp;b</nobr></font>" },
        { "spaces", [](THTMLBuffer& h, TNod*) { h.WriteSpaces(2); }, "&nbsp;&nbsp;" },
        { "image", [](THTMLBuffer& h, TNod*) { h.WriteLibImage(4949); },
            "<img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" >" },
        { "image alt", [](THTMLBuffer& h, TNod*) { h.WriteLibImageAlt(4949, "x<y"); },
            "<img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\"  alt=\"x&lt;y\">" },
        { "image note", [](THTMLBuffer& h, TNod*) { h.WriteImageNote(4949, "n"); },
            "<img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" >&nbsp;<font style=\"font-style:italic;"
            "font-size:12;\">n</font>" },
        { "sized", [](THTMLBuffer& h, TNod*) { h.WriteImageSized("/x.gif", -100, 0, 20); },
            "\r<img align=\"middle\" Border=\"0\" src=\"/x.gif\" width=\"100%\" height=\"20px\">" },
        { "sized empty", [](THTMLBuffer& h, TNod*) { h.WriteImageSized("", 1, 0, 1); }, "" },
        { "on click", [](THTMLBuffer& h, TNod*) { h.WriteImageOnClick(4949, "go();", "", ""); },
            "<img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" style=\"cursor:hand;\" OnClick='go();'>" },
        { "on click asks", [](THTMLBuffer& h, TNod*) { h.WriteImageOnClick(4949, "go();", "T", "Sure?"); },
            "<img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" style=\"cursor:hand;\" title=\"T\" "
            "OnClick='if (confirm(\"Sure?\")==true){go();};'>" },
        { "on click no image", [](THTMLBuffer& h, TNod*) { h.WriteImageOnClick(0, "go();", "", ""); }, "" },
        { "link with image and text",
            [](THTMLBuffer& h, TNod*) { h.WriteLink("/a", "Go", 0, TLinkUnderline::No, 0, 4949, ""); },
            "<a href=\"/a\"><img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" >&nbsp;Go</a>" },
        { "link coloured", [](THTMLBuffer& h, TNod*) { h.WriteLink("/a", "Go", 6, TLinkUnderline::Yes, 0, 0, "_x"); },
            "<a href=\"/a\" target=\"_x\" style=\"text-decoration:underline;\"><font color=#FF0000 OnMouseOut=this."
            "color=\"#FF0000\" OnMouseOver=this.color=\"#00FFFF\">Go</Font></a>" },
        { "node link", [](THTMLBuffer& h, TNod* n) { h.WriteNodLink(n, 2, 0, 0, "", "Go", "x=1&"); },
            "<a href=\"/N-2?x=1&amp;\">Go</a>" },
        { "confirm post", [](THTMLBuffer& h, TNod*) { h.WriteImageConfirmPost(15, 4949, "", "Del?"); },
            "<img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" style=\"cursor:hand;\"\r OnClick=\"if "
            "(confirm('Del?')==true)\r{var Ip=document.createElement('input')\r Ip.type='hidden';\r Ip.name='BP_15';\r "
            "var Fm=parentNode;\r while(Fm.tagName!='FORM')Fm=Fm.parentNode;\r Fm.appendChild(Ip);\r "
            "submit();\r}\r\">" },
        { "popup",
            [](THTMLBuffer& h, TNod*) { h.WritePopupLink("/p", "P", TResizable::Yes, TScrollbars::No, 10, 20, 0, 0); },
            "\r<A href=\"#\" "
            "OnClick=\"window.open('/p','TEST','Height=10,Width=20,directories=no,location=no,menubar=no,"
            "resizable=Yes,scroll=No,status=no,titlebar=no,toolbar=no');\" OnMouseOut=this.color=\"#000000\" "
            "OnMouseOver=this.color=\"#000000\">P</A>" },
        { "window link",
            [](THTMLBuffer& h, TNod*) {
                // Height comes before width in the arguments, so 300 and 400 give
                // height=300,width=400.
                h.WriteWindowLink("/w", "W", TResizable::No, TScrollbars::Yes, 300, 400, 3, 0, 0, "Win");
            },
            "<A href=\"#\" OnClick=window.open(\"/w\",\"Win\",\"height=300,width=400,dependent=yes,scrollbars=yes,"
            "resizable=no\").focus() OnMouseOut=this.color=\"#000000\" OnMouseOver=this.color=\"#0000FF\">W</A>" },
    };
    for (const auto& c : cases) {
        // Each row is compared with the whole buffer, so the text of the row before has to go.
        html->Clear();
        c.write(*html, node);
        EXPECT_EQ(Body(), c.expected) << c.name;
    }
}

TEST_F(THTMLLinksTest, WindowOpenScriptSizes)
{
    // The sizes are again height, then width. A height of 0 is left out, yet the fixed position at
    // 300 and 400 is still written.
    EXPECT_EQ(html->NodWindowOpenScript(node, 0, TResizable::No, 0, 500, "W", ""),
        "window.open('/N','W','width=500,resizable=no,top=300,left=400').focus();");
    // With both sizes 0 the feature list is dropped altogether, including the resizable flag that
    // was asked for.
    EXPECT_EQ(html->NodWindowOpenScript(node, 0, TResizable::Yes, 0, 0, "W", ""), "window.open('/N','W').focus();");
    EXPECT_EQ(html->NodWindowOpenScript(node, 0, TResizable::Yes, 300, 500, "W", ""),
        "window.open('/N','W','width=500,height=300,resizable=yes,scrollbars=yes,top=300,left=400').focus();");
    // No node means no script, so the caller gets an empty string and not a call that opens an
    // empty address.
    EXPECT_EQ(html->NodWindowOpenScript(nullptr, 0, TResizable::No, 0, 0, "W", ""), "");
}

TEST_F(THTMLLinksTest, OnlyOneLinkIsOpen)
{
    html->LinkBegin("/a", "", TLinkUnderline::No, "");
    // A link cannot be nested in another: this second begin is ignored while the first is open,
    // and of the two ends only one writes a closing tag.
    html->LinkBegin("/b", "", TLinkUnderline::No, "");
    html->LinkEnd();
    html->LinkEnd();
    EXPECT_EQ(Body(), "<a href=\"/a\"></a>");
}

TEST_F(THTMLLinksTest, CompactLayoutWritesNoAlt)
{
    // The same call as "image alt" above, except that the compact layout drops the alternative
    // text and leaves the plain image.
    html->SetCompactLayout(true);
    html->WriteLibImageAlt(4949, "x");
    EXPECT_EQ(Body(), "<img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" >");
}

TEST_F(THTMLLinksTest, NodImageLinkIsDraggable)
{
    // The id, value and drag handlers are written on the link and again on the image inside it, so
    // both carry the node's path :N for the drag scripts.
    html->WriteNodImageLink("C_00010002", 4949, ":N", "", "", 0, node, 0);
    EXPECT_EQ(Body(),
        "<a id=\"C_00010002\" name=\"C_00010002\" value=\":N\" href=\"/N\" class=\"WDD\" "
        "ondragover=\"WDD2()\" ondrop=\"WDD3()\"><img align=\"middle\" src=\"/WEB/LIB.gif-4949\" "
        "Border=\"0\"  id=\"C_00010002\" name=\"C_00010002\" value=\":N\" class=\"WDD\" "
        "ondragover=\"WDD2()\" ondrop=\"WDD3()\"></a>");
    html->Clear();
    // A null node suppresses the picture as well as the link.
    html->WriteNodImageLink("x", 4949, "", "", "", 0, nullptr, 0);
    EXPECT_EQ(Body(), "");
}

TEST_F(THTMLLinksTest, QuestionsCannotLeaveTheirAttribute)
{
    // The question passes through two layers. For the script string its quotes get a backslash;
    // for the attribute, which is delimited by single quotes, the single quote also becomes a
    // reference. So l'objet is written as l\&#39;objet, the browser decodes that to l\'objet, and
    // the script reads the original text.
    html->WriteImageOnClick(4949, "go();", "", "l'objet \"x\"");
    const std::string body = Body();
    // The quote of the attribute appears only as its delimiters; the question's own quotes are references.
    EXPECT_NE(body.find("OnClick='if (confirm(\"l\\&#39;objet \\\"x\\\"\")==true){go();};'>"), std::string::npos);
}

} // namespace
