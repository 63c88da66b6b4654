// The shared pieces of synoptic pages, byte for byte: bars and tanks with their marks, the frame span, the
// background picture, the layout cover, the caret conversion and the hint box.

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "synoptic/Syn_RenderTool.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Each call uses a fresh buffer, so the result holds the output of one writer and nothing else,
// and can be compared whole.
std::string Written(const std::function<void(THTMLPage&)>& write)
{
    THTMLBuffer html;
    write(html);
    return html.ToString();
}

// Builds the expected markup of one mark. The colour is asked from the skin at run time, so the
// tests hold for whatever skin colour 1 is. The position is relative to where the span falls after
// the bar's table, which is why the tops passed in are negative: they lift the mark back over the
// bar.
std::string Mark(int top, int left, int width, int height)
{
    return "<span style=\"position:relative;top:" + std::to_string(top) + "px;left:" + std::to_string(left)
        + "px;\"><table cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"background-color:" + HTMLSkinColorText(1)
        + ";width:" + std::to_string(width) + "px;height:" + std::to_string(height) + "px;\"></td></tr></table></span>";
}

TEST(SynBarTable, VerticalBarGrowsFromTheBottomWithItsMarks)
{
    TBarTable bar;
    bar.width = 20;
    bar.height = 100;
    bar.fillColor = 0x00FF00;
    bar.emptyColor = 0xFFFFFF;
    bar.level = 50;
    bar.lowMark = 25;
    bar.highMark = 75;
    bar.borderWidth = 2;
    // L = 100 - 2 x 2 = 96: filled 48, marks at 24 and 72, each shifted up by the border and its place.
    EXPECT_EQ(Written([&](THTMLPage& html) { SynWriteBarTable(html, bar); }),
        "<table width=\"20\" height=\"100\" cellspacing=\"0\" cellpadding=\"0\" style=\"border:2px solid #000000;\">"
        "<tr><td height=\"48\" bgcolor=\"#FFFFFF\"></td></tr><tr><td height=\"48\" bgcolor=\"#00FF00\"></td></tr>"
        "</table>"
            + Mark(-26, 0, 20, 1) + Mark(-74, 0, 20, 1));
}

TEST(SynBarTable, HorizontalTankFullAndOutOfBand)
{
    TBarTable tank;
    tank.width = 100;
    tank.height = 10;
    tank.axis = TBarAxis::Horizontal;
    // A tank is open on one side: lying flat it has no right border, so a single border width is
    // taken off its length, where the bar above lost two.
    tank.shape = TBarShape::Tank;
    tank.borderWidth = 2;
    // Colours are numbers with red in the high byte: 0xFF0000 is written as #FF0000.
    tank.borderColor = 0xFF0000;
    tank.fillColor = 0x00FF00;
    tank.alarmColor = 0x0000FF;
    // Out of band, the filled cell takes alarmColor in place of fillColor.
    tank.outOfBand = true;
    tank.level = 100;
    tank.lowMark = 0; // on the edge: not drawn
    tank.highMark = 50;
    // L = 100 - 2 = 98, no empty cell; the only mark keeps the first mark's top.
    EXPECT_EQ(Written([&](THTMLPage& html) { SynWriteBarTable(html, tank); }),
        "<table width=\"100\" height=\"10\" cellspacing=\"0\" cellpadding=\"0\" style=\"border-left:2px solid #FF0000;"
        "border-bottom:2px solid #FF0000;border-top:2px solid #FF0000;\"><tr><td width=\"98\" bgcolor=\"#0000FF\"></td>"
        "</tr></table>"
            + Mark(-10, 51, 1, 10));
    // Both marks inside: the second sits a bar's height higher again.
    tank.lowMark = 10;
    tank.outOfBand = false;
    // The low mark is at 98 x 10 / 100 = 9.8, cut down to 9, plus the border of 2: left 11.
    // Rounding to nearest would give 12. The filled cell is back to fillColor.
    EXPECT_EQ(Written([&](THTMLPage& html) { SynWriteBarTable(html, tank); }),
        "<table width=\"100\" height=\"10\" cellspacing=\"0\" cellpadding=\"0\" style=\"border-left:2px solid #FF0000;"
        "border-bottom:2px solid #FF0000;border-top:2px solid #FF0000;\"><tr><td width=\"98\" bgcolor=\"#00FF00\"></td>"
        "</tr></table>"
            + Mark(-10, 11, 1, 10) + Mark(-20, 51, 1, 10));
}

TEST(SynBarTable, EmptyLevelsAndOutOfRangeValues)
{
    TBarTable bar;
    bar.width = 10;
    bar.height = 50;
    bar.level = 0;
    // An empty colour of -1 means none: the cell is written without bgcolor. With no border width
    // the table has no style attribute either.
    bar.emptyColor = -1;
    bar.highMark = 100; // on the far edge: not drawn
    EXPECT_EQ(Written([&](THTMLPage& html) { SynWriteBarTable(html, bar); }),
        "<table width=\"10\" height=\"50\" cellspacing=\"0\" cellpadding=\"0\"><tr><td></td></tr></table>");
    // A level below zero fills nothing; one far above 100 fills everything and never overflows.
    bar.level = -30;
    EXPECT_EQ(Written([&](THTMLPage& html) { SynWriteBarTable(html, bar); }),
        "<table width=\"10\" height=\"50\" cellspacing=\"0\" cellpadding=\"0\"><tr><td></td></tr></table>");
    // The level has to be limited before it is multiplied: 2000000000 x 50 does not fit in 32
    // bits. Full means that no empty cell is left.
    bar.level = 2000000000;
    const std::string page = Written([&](THTMLPage& html) { SynWriteBarTable(html, bar); });
    EXPECT_EQ(page.find("<td></td>"), std::string::npos) << page;
}

TEST(SynFrameSpan, PlacedTransparentFrameAndNothingWithoutURL)
{
    EXPECT_EQ(Written([](THTMLPage& html) { SynWriteFrameSpan(html, "", 2, 10, 20, 200, 100); }), "");
    // The numbers after the URL and the 2 are top, left, width and height, in that order. The
    // expected text has the 2 both as z-index and as frameborder.
    EXPECT_EQ(Written([](THTMLPage& html) { SynWriteFrameSpan(html, "http://h/x", 2, 10, 20, 200, 100); }),
        "<span style=\"z-index:2;position:absolute;top:10px;left:20px;\">\r<IFRAME marginwidth=\"0\" "
        "marginheight=\"0\" "
        "src=\"http://h/x\" allowtransparency=\"true\" scrolling=\"no\" frameborder=\"2\" "
        "style=\"width:200px;height:100px;\">\r</IFRAME></span>");
}

TEST(SynBackImage, StretchedDropTargetAndNaturalSize)
{
    EXPECT_EQ(Written([](THTMLPage& html) {
        SynWriteBackImage(html, "", 1, TBackStretch::Stretched, 1, 1, TBackDrop::None);
    }),
        "");
    EXPECT_EQ(Written([](THTMLPage& html) {
        // With the natural size the 300 and 400 are left unused, and the style has neither width
        // nor height.
        SynWriteBackImage(html, "/WEB/LIB.jpg-5", 1, TBackStretch::Natural, 300, 400, TBackDrop::None);
    }),
        "<img src=\"/WEB/LIB.jpg-5\" style=\"z-index:1;top:0px;left:0px;\">");
    EXPECT_EQ(Written([](THTMLPage& html) {
        // Height comes before width in the arguments: 300 and 400 give width:400px and
        // height:300px. The drop target adds the class and the mouse handlers to the same image.
        SynWriteBackImage(html, "/WEB/LIB.jpg-5", 0, TBackStretch::Stretched, 300, 400, TBackDrop::DropTarget);
    }),
        "<img src=\"/WEB/LIB.jpg-5\" class=\"WDDDropNewAct\" ondragover=\"WDD2()\" ondrop=\"WDD3();\" "
        "onMouseOver=\"parent.WChoiceShowHide(0);\" onMouseOut=\"parent.WChoiceShowHide(1);\" "
        "style=\"z-index:0;top:0px;left:0px;width:400px;height:300px;\">");
    // A quote in a picture's URL never ends the attribute.
    const std::string page = Written([](THTMLPage& html) {
        SynWriteBackImage(html, "http://h/a\"onerror=\"x", 0, TBackStretch::Natural, 0, 0, TBackDrop::None);
    });
    // Only the raw quote before onerror is ruled out, so the test does not fix how the writer
    // escapes it.
    EXPECT_EQ(page.find("\"onerror"), std::string::npos) << page;
}

TEST(SynLayoutCover, GreyCoverWithOneMapArea)
{
    // The number is padded to four digits in the element id, C_00030007, but not in the map name,
    // map_7. The usemap value must repeat the map name exactly, or the browser finds no area to
    // click.
    EXPECT_EQ(Written([](THTMLPage& html) { SynWriteLayoutCover(html, 7, 40, 30, "/a", "_top"); }),
        "<map name=\"map_7\"><area shape=\"rect\" coords=\"0,0,40,30\" href=\"/a\" target=\"_top\"></map>\r <img "
        "id=\"C_00030007\" name=\"C_00030007\" src=\"/WEB/LIB.gif-19299\" border=0 "
        "style=\"position:absolute;filter:alpha(opacity=50);background-color:#808080;\" width=\"40px\" "
        "height=\"30px\" usemap=\"#map_7\">");
    // With an empty address and target both attributes are dropped, while the area and its
    // coordinates stay.
    EXPECT_EQ(Written([](THTMLPage& html) { SynWriteLayoutCover(html, 12, 5, 6, "", ""); }),
        "<map name=\"map_12\"><area shape=\"rect\" coords=\"0,0,5,6\"></map>\r <img id=\"C_00030012\" "
        "name=\"C_00030012\" src=\"/WEB/LIB.gif-19299\" border=0 "
        "style=\"position:absolute;filter:alpha(opacity=50);background-color:#808080;\" width=\"5px\" height=\"6px\" "
        "usemap=\"#map_12\">");
}

TEST(SynText, CaretsBecomeLineBreaksAndHintsAreEscaped)
{
    // Carets are replaced one for one: two in a row give two returns, so an empty line is kept.
    EXPECT_EQ(SynCaretToCR("a^b^^c"), "a\rb\r\rc");
    EXPECT_EQ(SynCaretToCR("plain"), "plain");
    EXPECT_EQ(Written([](THTMLPage& html) { SynRenderTooltipTable(html, "<b>x</b>"); }),
        "<table cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" style=\"font-size:10;font-color:#0000FF;"
        "border-style:dotted;border-width:1px;border-color:#000000;\"><tr><td>&lt;b&gt;x&lt;/b&gt;</td></tr></table>");
}

} // namespace
