// The history graph's drawing script: the division and its script, the time axis of each scale, the value
// scale, threshold and grid lines, line, lane and single-point tracks, the legend and the navigation bar.

#include "GraphFixtures.h"
#include "graph/Graph_CtrlHTML.h"
#include "html/HTMLPageFrame.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Renders small history graphs into a page buffer and compares the script and markup they write
// with exact strings, so a change of a single pixel or separator shows up. The fixture stores the
// window's start in the session before it makes the control, which keeps the axis independent of
// the clock. Data reaches a graph through AddTrack, or through a track built by hand and filled
// with AddPoint. Render draws the whole control and DrawTrack one track; both append to the page,
// so the buffer is cleared before each drawing that is examined.
TKernelTime At(int year, int month, int day, int hour, int minute, int second = 0)
{
    return PartsToSeconds(year, month, day, hour, minute, second, 0);
}

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The default size keeps the expected numbers easy to work out: a Day over 100 columns puts 864 s
// in each, and with a height of 100 one row is one percent of the value scale.
class GraphDraw : public TGraphTest {
protected:
    void SetUp() override
    {
        TGraphTest::SetUp();
        // Weekday, month and scale names are compared as English text, so the language must be set
        // before anything is drawn. Numbers still carry a decimal comma, as in "12,5".
        IntlSetLanguage(kLanguageEnglish);
    }
    // A graph 100 x 100 from `start` on the scale, without legend and navigation bar unless asked.
    THTMLCtrlGrphHTML& Graph(int scale, TKernelTime start, bool legend = false, bool bar = false, int width = 100)
    {
        THTMLBuffer& page = Request();
        (void)SessionValues().SetValue("G_GSTi", std::to_string(start));
        TGraphSettings settings;
        // The default applies because no request here selects a scale; a selected one is kept in
        // the session and would win over it.
        settings.defaultScale = scale;
        // The start stored in the session takes precedence over this end. Without it the graph
        // would be live and, on the Day scale, open about a day before `start`.
        settings.endTime = start;
        settings.width = width;
        settings.height = 100;
        settings.legend = legend;
        settings.navigationBar = bar;
        return MakeGraph(page, resource, settings, "G");
    }
    std::string Render(THTMLCtrlGrphHTML& graph)
    {
        // Clearing first lets the tests compare the very beginning and end of the text, not just
        // search within it.
        graph.Html().Clear();
        graph.Render();
        return graph.Html().ToString();
    }
    // The meaning of `value` depends on the kind: the level of a Threshold, the step between the
    // lines of a Grid. A maximum and minimum that are both 0 ask for an automatic scale.
    static TGraphTrackDesc Fixed(TGraphTrackKind kind, double value, double maximum, double minimum)
    {
        TGraphTrackDesc desc;
        desc.kind = kind;
        desc.value = value;
        desc.maximum = maximum;
        desc.minimum = minimum;
        desc.colour = 0xFF0000;
        desc.lineWidth = 2;
        desc.unit = "%";
        return desc;
    }
};

TEST_F(GraphDraw, WithoutLegendAndBarTheOutputIsTheDivisionAndItsScript)
{
    const TKernelTime start = At(2007, 5, 10, 0, 0);
    THTMLCtrlGrphHTML& graph = Graph(4, start);
    const std::string body = Render(graph);
    const std::string id = graph.ElementId();
    // The drawing is 100 columns wide, so the axis runs from 0 to 99 on row 100, just below the
    // rows of the curve. The first mark is an hour, 10 long with a label; the next is a quarter of
    // an hour, 5 long.
    const std::string head = "<div style=\"position: relative; left: 10px; top: 0px;border-width:1;border-style:solid;"
                             "z-index:1;background-color:#FFFFFF;height=100;width=101;\" id=\""
        + id + "\">\r<script type=\"text/javascript\">function DrawFct(){var jg = new jsGraphics(\"" + id
        + "\");\rjg.setFont(\"arial\",\"10px\",Font.PLAIN);jg.dL(0,100,99,100);\rjg.dL(0,100,0,110);\r"
          "jg.dS(\"0\",-3,110,\"\");\rjg.dL(1,100,1,105);\r";
    EXPECT_EQ(body.substr(0, head.size()), head);
    const std::string n = std::to_string(graph.LegendNumber());
    const std::string tail = "jg.paint();\rjg.TextID='MyText_" + n + "';\rjg.ValMinMaxID='MyValMinMax_" + n
        + "';\r}DrawFct();</script></Div>";
    // The sizes are unsigned: with a body shorter than the tail, the subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    EXPECT_EQ(body.find("<table"), std::string::npos);
    EXPECT_NE(graph.Html().ScriptLibs() & THTMLLib::GraphDrawing, 0);
    // Day: 96 marks, 25 hour labels, ticks of 10, 7 and 5.
    EXPECT_EQ(CountOf(body, "jg.dS("), 25u);
    // Hours 0 to 24 are marked at both edges, hence 25 and not 24. The pattern matches only the
    // ends of ticks, since a label goes on with a comma after its 110.
    EXPECT_EQ(CountOf(body, ",110);"), 25u);
    EXPECT_NE(body.find("jg.dL(2,100,2,107);\rjg.dL(3,100,3,105);\r"), std::string::npos);
}

TEST_F(GraphDraw, AxisLabelsOfTheWeekTheMonthAndTheYear)
{
    // 7 May 2007 is a Monday, so the labels run from Monday 07 to Sunday 13.
    const TKernelTime monday = At(2007, 5, 7, 0, 0);
    const std::string week = Render(Graph(5, monday, false, false, 701));
    // 7 weekday labels at the day columns (W = 700, L = 100), none at the right edge.
    EXPECT_EQ(CountOf(week, "jg.dS("), 7u);
    EXPECT_NE(week.find("jg.dS(\"Monday 07\",5,110,\"\");"), std::string::npos) << week.substr(0, 600);
    EXPECT_NE(week.find("jg.dS(\"Sunday 13\","), std::string::npos);
    // The eighth day mark closes the axis: it is drawn 20 long at the right edge but starts no day
    // of the window, so it has no label.
    EXPECT_NE(week.find("jg.dL(700,100,700,120);"), std::string::npos);

    // The drawing width is 310, which gives each of the 31 days 10 columns.
    const std::string month = Render(Graph(6, At(2007, 5, 1, 0, 0), false, false, 311));
    EXPECT_EQ(CountOf(month, "jg.dS("), 31u);
    EXPECT_NE(month.find("jg.dS(\"31\","), std::string::npos);

    // On the Year with a drawing width below 400: three letters and a period, from the start's month on.
    const std::string year = Render(Graph(7, At(2007, 11, 1, 0, 0), false, false, 301));
    EXPECT_NE(year.find("jg.dS(\"Nov.\",-7,110,\"\");"), std::string::npos) << year.substr(0, 700);
    EXPECT_NE(year.find("jg.dS(\"Jan.\","), std::string::npos);
    // The window is 366 days and crosses 29 February 2008, so it ends exactly on 1 November 2008:
    // twelve months and the repeated November at the right edge make 13.
    EXPECT_EQ(CountOf(year, "jg.dS("), 13u);
    const std::string wide = Render(Graph(7, At(2007, 11, 1, 0, 0), false, false, 601));
    EXPECT_NE(wide.find("jg.dS(\"November\","), std::string::npos);
}

TEST_F(GraphDraw, ValueScaleThresholdAndGrid)
{
    THTMLCtrlGrphHTML& graph = Graph(4, At(2007, 5, 10, 0, 0));
    // An automatic scale over points from 10 to 20 is 9 to 21.
    TGraphTrackDesc automatic = Fixed(TGraphTrackKind::Threshold, 0, 0, 0);
    // The track is built by hand and not added to the graph, which lets ValueScale be asked about
    // chosen points without any trace block.
    THCGTrace track(graph, automatic);
    ASSERT_TRUE(track.AddPoint(graph.Start() + 864 * 3, 10));
    ASSERT_TRUE(track.AddPoint(graph.Start() + 864 * 9, 20));
    const TGraphValueScale scale = graph.ValueScale(track);
    // The span of 10 is widened by 1 at each end.
    EXPECT_EQ(scale.maximum, 21);
    EXPECT_EQ(scale.minimum, 9);
    // Rows count downwards from the maximum: 15 lies 6 of 12 below 21, which is row 50. Values
    // outside the scale stop at row 0 or 100, so even 1e300 gives a usable pixel.
    EXPECT_EQ(scale.Row(21), 0);
    EXPECT_EQ(scale.Row(9), 100);
    EXPECT_EQ(scale.Row(15), 50);
    EXPECT_EQ(scale.Row(1e300), 0);
    EXPECT_EQ(scale.Row(-1e300), 100);
    // Five significant digits are kept, not five decimals, so large and tiny values are treated
    // alike.
    EXPECT_EQ(GraphRound5(123456.7), 123460);
    EXPECT_EQ(GraphRound5(-0.000123456), -0.00012346);
    // No points and no scale: 0 to 1.
    THCGTrace empty(graph, automatic);
    // The fallback keeps the span above zero, which a row computation has to divide by.
    EXPECT_EQ(graph.ValueScale(empty).maximum, 1);

    THTMLCtrlGrphHTML& week = Graph(5, At(2007, 5, 7, 0, 0));
    // On the scale 10 to 20 the level 15 falls on row 50, and its label is placed 15 rows higher,
    // at 35.
    ASSERT_TRUE(week.AddTrack(Fixed(TGraphTrackKind::Threshold, 15, 20, 10)));
    // With a step of 2.5 the first line is 12.5 on row 75, not the lower bound, and each label
    // sits 10 rows above its line. A day takes 14 columns, so the verticals stand at 14, 28 and on
    // to 84.
    ASSERT_TRUE(week.AddTrack(Fixed(TGraphTrackKind::Grid, 2.5, 20, 10)));
    const std::string body = Render(week);
    EXPECT_NE(body.find("jg.Dv(\"#FF0000\",2,new Array(0,50,99,50));\rjg.dS(\" 15 % \",35,35,\"#FFFFFF\");\r"),
        std::string::npos);
    // Grid: the day columns inside 5..94, then the lines of 12,5 15 17,5.
    EXPECT_NE(
        body.find(
            "jg.Dv(\"#FF0000\",2,new Array(14,100,14,0,28,100,28,0,42,100,42,0,56,100,56,0,70,100,70,0,84,100,84,0));\r"
            "jg.Dv(\"#FF0000\",2,new Array(0,75,99,75));\rjg.dS(\" 12,5 % \",0,65,\"#FFFFFF\");\r"
            "jg.Dv(\"#FF0000\",2,new Array(0,50,99,50));\rjg.dS(\" 15 % \",0,40,\"#FFFFFF\");\r"
            "jg.Dv(\"#FF0000\",2,new Array(0,25,99,25));\rjg.dS(\" 17,5 % \",0,15,\"#FFFFFF\");\r"),
        std::string::npos)
        << body;
    // A step too small to move the value draws at most one line per row.
    THCGTrace fine(week, Fixed(TGraphTrackKind::Grid, 1e-300, 20, 10));
    week.Html().Clear();
    // In a double, 10 + 1e-300 is still 10, so a loop that merely added the step would never reach
    // 20. The limit of 101 is one label for each row from 0 to 100.
    week.DrawTrack(fine, 1, "#FFFFFF");
    EXPECT_LE(CountOf(week.Html().ToString(), "jg.dS("), 101u);
}

TEST_F(GraphDraw, LineLaneAndSinglePointTracks)
{
    const TKernelTime start = At(2007, 5, 10, 0, 0);
    auto* digital = TraceBlock<TNodFnctTraceIEDigital>("D");
    ASSERT_NE(digital, nullptr);
    THTMLCtrlGrphHTML& graph = Graph(4, start);
    // The block has no samples, so the track starts without points and holds just those added
    // below.
    ASSERT_TRUE(graph.AddTrack(TraceTrack(*digital, 0x0000FF)));
    THCGTrace& lane = graph.Track(0);
    ASSERT_TRUE(lane.Step());
    // A lane draws a bar while the state is 1: from column 10 to 40 gives a rectangle at 10 that
    // is 30 wide. The state 0 from column 90 ends the second bar after 20 columns.
    for (auto [column, value] : std::vector<std::pair<int, double>> { { 10, 1 }, { 40, 0 }, { 70, 1 }, { 90, 0 } })
        ASSERT_TRUE(lane.AddPoint(start + 864 * column, value));
    const std::string body = Render(graph);
    // Lane 1 of a graph 100 high: bottom 95, top 93; bars 10-40 and 70-90, the base line between.
    EXPECT_NE(body.find("jg.setColor(\"#0000FF\");\rjg.setStroke(1);\rjg.dL(0,94,99,94);\rjg.fillRect(10,93,30,2);\r"
                        "jg.dL(40,94,70,94);\rjg.fillRect(70,93,20,2);\rjg.paint();"),
        std::string::npos)
        << body;

    // Line mode: the segments between points, the vertical extent of merged points.
    TGraphTrackDesc curve = Fixed(TGraphTrackKind::Threshold, 0, 100, 0);
    THCGTrace points(graph, curve);
    // The first three samples share column 5 and merge into highest 30, lowest 10 and last 20.
    // Four numbers make one segment: 5,70 to 5,90 is the vertical extent, then 5,80 to 20,50 leads
    // from the last value to the next point. Rows are 100 minus the value.
    for (auto [seconds, value] : std::vector<std::pair<int, double>> {
             { 864 * 5, 10 }, { 864 * 5 + 1, 30 }, { 864 * 5 + 2, 20 }, { 864 * 20, 50 } })
        ASSERT_TRUE(points.AddPoint(start + seconds, value));
    graph.Html().Clear();
    graph.DrawTrack(points, 2, "#FFFFFF");
    const std::string drawn = graph.Html().ToString();
    // The threshold line of value 0 first, then the curve.
    EXPECT_NE(drawn.find("jg.Dv(\"#FF0000\",2,new Array(5,70,5,90,5,80,20,50));\r"), std::string::npos) << drawn;

    // One sample: one cross and no line.
    THCGTrace single(graph, curve);
    // The point lies at column 50, row 50. Each arm of the cross runs from 2 before it to 3 after
    // it.
    ASSERT_TRUE(single.AddPoint(start + 864 * 50, 50));
    graph.Html().Clear();
    graph.DrawTrack(single, 1, "#FFFFFF");
    EXPECT_NE(
        graph.Html().ToString().find("jg.Dv(\"#FF0000\",2,new Array(48,50,53,50,50,48,50,53));\r"), std::string::npos)
        << graph.Html().ToString();
}

TEST_F(GraphDraw, LegendTitlesAreEscapedForAScriptStringInAnAttribute)
{
    THTMLCtrlGrphHTML& graph = Graph(4, At(2007, 5, 10, 0, 0), true, false);
    TGraphTrackDesc desc = Fixed(TGraphTrackKind::Threshold, 1.5, 10, 0);
    // The title passes through two readers: the browser decodes the attribute, then the script
    // engine reads the string. An apostrophe would end the script string and gets a backslash; a
    // double quote would also end the attribute and becomes \&quot;. A backslash is doubled, while
    // < may stand as it is.
    desc.title = "Site'1\"<b>\\x";
    ASSERT_TRUE(graph.AddTrack(desc));
    const std::string body = Render(graph);
    // The number joins the parts: the onclick, the text input and the hidden input use ids that
    // end in it, as do the ids the script is given.
    const std::string n = std::to_string(graph.LegendNumber());
    const std::string legend = "<div style=\"position:relative;left:10px;top:0px;width=101;\"><table cellpadding=0 "
                               "cellspacing=1  width=\"100%\"><tr><td style=\"background-color:#FF0000;\" onclick=\""
                               "document.getElementById('MyText_"
        + n + "').value='Site\\'1\\&quot;<b>\\\\x';document.getElementById('MyValMinMax_" + n
        + "').value='1,5|0';document.getElementById('MyText_" + n
        + "').style.color='#FF0000';\" width=20></td><td> <input type=\"text\" id=\"MyText_" + n
        + "\" style=\"width:100%;color='#000000';background-color:'#FFFFFF'\"><Input type=hidden Id=\"MyValMinMax_" + n
        + "\"></td></tr></table></div><div style=";
    EXPECT_EQ(body.substr(0, legend.size()), legend);
}

TEST_F(GraphDraw, NavigationBarButtonsAndScaleSelect)
{
    THTMLCtrlGrphHTML& graph = Graph(5, At(2007, 5, 7, 0, 0), false, true);
    const std::string body = Render(graph);
    const std::string name = graph.Name();
    EXPECT_NE(body.find("<div style=\"position:relative;top:25px;left:10px;width=99px;height=100;\"><table width=100% "
                        "border=0 cellpadding=0 cellspacing=0><tr><td width=10% valign=top><table style=\"font-size=18;"
                        "color:#000000;\" cellpadding=0 cellspacing=0><tr><td nowrap>07/05/07 - </td><td nowrap>"
                        "14/05/07</td></td></tr></table><td><table align=\"right\" border=0 cellpadding=0 "
                        "cellspacing=0><tr><td>"),
        std::string::npos)
        << body;
    // Six buttons in order: first sample, back a week, back a day, forward a day, forward a week,
    // latest sample. UrlParamInt ends its text with "&", which is cut off here because the markup
    // joins the browser's size with "&amp;".
    for (const std::string& parameter :
        { UrlParamInt(name + "_GBpl", 0), UrlParamInt(name + "_GBp", -604800), UrlParamInt(name + "_GBp", -86400),
            UrlParamInt(name + "_GBp", 86400), UrlParamInt(name + "_GBp", 604800), UrlParamInt(name + "_GBpl", 1) })
        EXPECT_NE(body.find("?" + parameter.substr(0, parameter.size() - 1)
                      + "&amp;GrWidth='+document.body.offsetWidth+'&amp;GrHeight='+document.body.offsetHeight;\""),
            std::string::npos)
            << parameter;
    EXPECT_NE(body.find("<option value=\"5\" selected>Week</option>"), std::string::npos) << body;
    EXPECT_NE(body.find("<option value=\"1\">1/4 Hour</option>"), std::string::npos)
        << body.substr(body.find("<option"), 200);
    EXPECT_NE(body.find(name + "_GSql='+" + graph.ElementId() + "_.value+'&amp;GrWidth="), std::string::npos);
    // The hidden value is the window of the Week scale in seconds.
    EXPECT_NE(body.find("<Input type=hidden Id=\"MyTimeScale\" value=604800></tr></table></td></tr></table></div>"),
        std::string::npos);
    // The Year's bounds are firsts of the month.
    EXPECT_EQ(GraphTimeLabel(7, At(2007, 5, 17, 10, 0)), "01/05/07");
    // The shorter scale adds the time to the minute, and the label is not aligned: 10:05 stays,
    // though a start on the Hour scale would move to 10:00.
    EXPECT_EQ(GraphTimeLabel(2, At(2007, 5, 17, 10, 5)), "17/05/07 10:05");
}

} // namespace
