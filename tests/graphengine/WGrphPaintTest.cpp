// The trend graph's paint on the headless backend: the layout of its bands, the time axis and grid divisions,
// grid lines, digital lanes and bars, the year axis's month labels, and whole paints compared byte for byte with
// golden files of drawing operations (the headless text metrics are fixed, so fonts play no part).

#include "graphengine/WGrphPaint.h"

#include "GraphFixture.h"
#include "kernel/K2Intl.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace graphengine;

std::string Golden(const std::string& name)
{
    std::ifstream in(std::string(DORVAN_GRAPH_GOLDEN) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares with the golden file; DORVAN_WRITE_GOLDEN=1 writes it instead (then read it before committing).
void ExpectGolden(const std::string& name, const std::string& actual)
{
    if (std::getenv("DORVAN_WRITE_GOLDEN") != nullptr) {
        std::ofstream(std::string(DORVAN_GRAPH_GOLDEN) + "/" + name, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, Golden(name)) << name;
}

class TPaintClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return 1000; }
};

// A graph on a paint box of a headless form. The box's font is 8 points: margins of 8 px.
class GraphPaintTest : public GraphTest {
protected:
    GraphPaintTest()
    {
        form.SetBounds(0, 0, 800, 600);
        box.SetParent(&form);
        form.Show();
    }

    void Size(int width, int height) { box.SetBounds(0, 0, width, height); }

    std::string AddTrace(
        int slot, std::string_view name, std::uint8_t kind, const std::vector<double>& values, std::uint32_t color)
    {
        const std::string path = WriteTrace(name, FileBytes(2, 0, Analog(kStart, 600, values)));
        TGraphCurve curve = TraceCurve(path, kind);
        curve.Title = std::string(name);
        curve.Color = color;
        graph.SetCurve(slot, curve);
        return path;
    }

    std::string AddDigital(int slot, const std::vector<bool>& values, std::int32_t every)
    {
        std::vector<TraceRecord> records;
        for (std::size_t k = 0; k < values.size(); ++k)
            records.push_back(TraceRecord::Digital(std::uint32_t(kStart + std::int64_t(k) * every), values[k]));
        const std::string path = WriteTrace("valve" + std::to_string(slot) + ".tra", FileBytes(1, 0, records));
        TGraphCurve curve = TraceCurve(path, eStyleDigital);
        curve.Color = 0x00FF00;
        graph.SetCurve(slot, curve);
        return path;
    }

    // The bitmap's operations of the last paint, as text.
    std::string BitmapOps() { return CanvasOpsText(view.Bitmap().Ops(), view.Bitmap().Points()); }

    TPaintClock clock;
    TEventLoop loop { clock };
    std::unique_ptr<TApplication> app = std::make_unique<TApplication>(loop, std::make_unique<THeadlessBackend>());
    TForm& form = app->Make<TForm>();
    TPaintBox& box = form.Make<TPaintBox>();
    TWGraphView view { box, graph };
};

std::string RectText(const TRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
        + std::to_string(r.bottom);
}

TEST_F(GraphPaintTest, TheLegendBandHoldsTwentyPixelSquaresAndTheInformationPanelTheRest)
{
    Size(600, 400);
    for (int i = 1; i <= 5; ++i) {
        TGraphCurve threshold;
        threshold.Kind = eStyleSeuil;
        graph.SetCurve(i * 2, threshold); // slots 2, 4, .., 10: the items keep slot order without gaps
    }
    struct Case {
        bool names;
        bool navBar;
        const char* item2;
        const char* item10;
        const char* info;
        const char* plot;
        const char* bottom;
    };
    const Case cases[] = {
        // squares of 20 px (15 drawn, 5 between), the panel from the last one to the right margin
        { false, true, "8,4,23,27", "88,4,103,27", "108,4,592,27", "10,31,590,352", "0,354,600,400" },
        // names share the band (600 - 8) / 5 = 118 px each; no panel after them
        { true, true, "8,4,121,27", "480,4,593,27", "598,4,592,27", "10,31,590,352", "0,354,600,400" },
        // without the navigation bar the bottom band is 8 + 22 px
        { false, false, "8,4,23,27", "88,4,103,27", "108,4,592,27", "10,31,590,368", "0,370,600,400" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item2);
        graph.ShowLegend = true;
        graph.LegendNames = c.names;
        graph.ShowNavBar = c.navBar;
        box.Paint();
        const TGraphLayout& l = view.Layout();
        EXPECT_EQ(RectText(l.legend[1]), c.item2);
        EXPECT_EQ(RectText(l.legend[9]), c.item10);
        EXPECT_EQ(RectText(l.legend[0]), "-1,-1,0,0"); // not shown
        EXPECT_FALSE(l.legendShown[0]);
        EXPECT_EQ(RectText(l.info), c.info);
        EXPECT_EQ(RectText(l.plot), c.plot);
        EXPECT_EQ(RectText(l.bottom), c.bottom);
        EXPECT_EQ(l.buttons[1].left < 0, !c.navBar);
        // The plot the model scales with is the one inside the bevel.
        EXPECT_EQ(graph.ValueToY(*graph.Curve(2), 0.0), l.plot.bottom);
    }
}

TEST_F(GraphPaintTest, GridLinesStopBeforeTheTopOfTheScale)
{
    struct Case {
        double min, max, step;
        std::vector<double> lines;
    };
    const Case cases[] = {
        { 0, 100, 30, { 30, 60, 90 } },
        { 0, 100, 50, { 50 } },
        { 0, 100, 25, { 25, 50, 75 } }, // 75 + 25 is not below 100
        { -10, 10, 5, { -5, 0, 5 } },
        { 0, 100, 200, { 200 } }, // the first is always drawn (outside the plot, it is not)
        { 0, 100, 0, {} },
        { 0, 100, -5, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(GridLineValues(c.min, c.max, c.step), c.lines);
    }
    EXPECT_EQ(GridLineValues(0, 1e12, 1e-6).size(), 8192u); // bounded
}

TEST_F(GraphPaintTest, AGridOfStepThirtyDrawsThreeLabelledLinesAndTheTimeDivisions)
{
    Size(442, 262); // plot 420 x 220 inside the bevel
    TGraphCurve grid;
    grid.Kind = eStyleGrille;
    grid.Value = 30;
    grid.Unit = "kW";
    grid.Color = 0x808080;
    graph.SetCurve(1, grid);
    graph.SetTimeSquale(eScrTimeHalfJour);
    box.Paint();
    const TRect plot = view.Layout().plot;
    ASSERT_EQ(RectText(plot), "10,10,432,230");
    // The text of the bitmap: every line is a polyline of two points, labels are TextOut.
    const std::string ops = BitmapOps();
    for (int v : { 30, 60, 90 }) {
        const int y = graph.ValueToY(grid, v);
        EXPECT_NE(ops.find(",432," + std::to_string(y)), std::string::npos) << v << "\n" << ops;
        EXPECT_NE(ops.find(" " + std::to_string(v) + " kW "), std::string::npos) << v;
    }
    EXPECT_EQ(ops.find(" 120 kW "), std::string::npos);
    ExpectGolden("grid_half_day.txt", ops);
}

TEST_F(GraphPaintTest, ADigitalCurveInSlotThreeStandsThirtyPixelsAboveTheBottomWithBarsOfFive)
{
    Size(442, 262);
    graph.SetTimeSquale(eScrTimeHeure);
    AddDigital(3, { true, true, false, true, false }, 600);
    graph.SetStartTime(kStart);
    box.Paint();
    const TRect plot = view.Layout().plot;
    ASSERT_EQ(plot.Height(), 220);
    const int base = plot.bottom - 30;
    const std::string ops = BitmapOps();
    // The baseline across the plot, then the bars where the earlier step was on (the first two steps merged
    // into one rectangle), 5 px high standing on the baseline.
    const auto x = [&](int k) { return std::to_string(graph.TimeToX(double(kStart + k * 600))); };
    EXPECT_NE(ops.find("line 10," + std::to_string(base) + ",432," + std::to_string(base)), std::string::npos) << ops;
    const std::string lane = "," + std::to_string(base - 5) + ",";
    EXPECT_NE(ops.find("fill " + x(0) + lane + x(2) + "," + std::to_string(base)), std::string::npos) << ops;
    EXPECT_NE(ops.find("fill " + x(3) + lane + x(4) + "," + std::to_string(base)), std::string::npos) << ops;
    ExpectGolden("digital_slot3.txt", ops);
}

TEST_F(GraphPaintTest, TheYearAxisCutsLongMonthNames)
{
    IntlSetLanguage(kLanguageFrench);
    Size(800, 300);
    graph.ShowNavBar = true;
    graph.SetTimeSquale(eScrTimeAnnee);
    graph.SetStartTime(YearStartOf(7));
    box.Paint();
    const std::string ops = CanvasOpsText(box.Canvas());
    EXPECT_NE(ops.find("\"Septem.\""), std::string::npos) << ops;
    EXPECT_NE(ops.find("\"Janvier\""), std::string::npos); // seven characters stay whole
    EXPECT_EQ(ops.find("Septembre"), std::string::npos);
    ExpectGolden("year_axis.txt", ops);
}

// A dot curve costs one circle a step: every one of them reaches the bitmap, at two sizes, the larger past what
// a canvas once kept of a paint.
TEST_F(GraphPaintTest, EveryDotOfAFullWidthCurveIsDrawn)
{
    Size(4340, 120); // a plot of 4,320 columns: 20 s each on the day scale
    graph.SetTimeSquale(eScrTimeJour);
    for (int n : { 1000, 4320 }) {
        SCOPED_TRACE(n);
        std::vector<double> values;
        for (int k = 0; k < n; ++k) values.push_back(k % 2 == 0 ? 10 : 20);
        const std::string path
            = WriteTrace("dots" + std::to_string(n) + ".tra", FileBytes(2, 0, Analog(kStart, 20, values)));
        TGraphCurve curve = TraceCurve(path, eStylePoint);
        graph.SetCurve(1, curve);
        graph.SetStartTime(kStart);
        box.Paint();
        ASSERT_EQ(view.Layout().plot.Width(), 4320);
        ASSERT_EQ(graph.List(1)->Count, n);
        std::size_t ellipses = 0;
        for (const TCanvasOp& op : view.Bitmap().Ops()) ellipses += op.kind == TCanvasOpKind::Ellipse ? 1 : 0;
        EXPECT_EQ(ellipses, std::size_t(n));
        EXPECT_EQ(view.Bitmap().Ops().front().kind, TCanvasOpKind::FillRect); // the plot's fill kept
    }
}

// Definitions no preparation should hold still paint: the plot is filled, nothing hangs, grids stay bounded.
TEST_F(GraphPaintTest, OutlandishDefinitionsPaintWithoutHarm)
{
    Size(300, 200);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::uint8_t kind;
        double min, max, value;
        std::int32_t width;
    };
    const Case cases[] = {
        { eStyleGrille, 0, 1e9, 1e-9, 1 }, // a billion lines asked: bounded
        { eStyleGrille, nan, 100, 10, 1 }, { eStyleGrille, 0, inf, 10, 1 }, { eStyleSeuil, 0, 100, 1e300, -5 },
        { eStyleSeuil, 0, 100, nan, 100000 }, { eStyleSeuil, 100, 0, -inf, 1 },
        { 200, 0, 100, 50, 1 }, // an unknown kind draws nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
        TGraphCurve curve;
        curve.Kind = c.kind;
        curve.ScaleMin = c.min;
        curve.ScaleMax = c.max;
        curve.Value = c.value;
        curve.Width = c.width;
        graph.SetCurve(1, curve);
        graph.SelectCurve(1);
        box.Paint();
        const auto& ops = view.Bitmap().Ops();
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.front().kind, TCanvasOpKind::FillRect);
        EXPECT_LE(ops.size(), 3u * 8192 + 100);
        for (const TCanvasOp& op : ops) EXPECT_LE(op.penWidth, 255);
    }
}

TEST(GraphTimeAxis, TicksHangByTheScalesTable)
{
    struct Case {
        int scale;
        int tick;
        int length;
    };
    const Case cases[] = {
        { eScrTimeMinute, 0, 10 },
        { eScrTimeMinute, 10, 10 },
        { eScrTimeMinute, 3, 5 },
        { eScrTimeQuartHeure, 4, 10 },
        { eScrTimeQuartHeure, 3, 5 },
        { eScrTimeQuartHeure, 2, 7 },
        { eScrTimeHeure, 10, 10 },
        { eScrTimeHeure, 5, 7 },
        { eScrTimeHeure, 4, 5 },
        { eScrTimeHalfJour, 8, 10 },
        { eScrTimeHalfJour, 6, 7 },
        { eScrTimeJour, 1, 5 },
        { eScrTimeSemaine, 24, 20 },
        { eScrTimeSemaine, 12, 10 },
        { eScrTimeSemaine, 7, 5 },
        { eScrTimeMois, 2, 10 },
        { eScrTimeMois, 61, 5 },
        { eScrTimeAnnee, 5, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + "/" + std::to_string(c.tick));
        EXPECT_EQ(TimeAxisTickLength(c.scale, c.tick), c.length);
    }
    const int divisions[8] = { 60, 60, 60, 48, 96, 168, 62, 12 };
    for (int s = 0; s < 8; ++s) EXPECT_EQ(TimeAxisScale(s).divisions, divisions[s]);
}

// A whole paint: legend with the information panel of the selected curve and its cursor readout, the nav bar,
// a grid, a threshold, a line, a dot and a cross curve, a digital lane; the selected line drawn last.
TEST_F(GraphPaintTest, AWholePaintDrawsEveryLayerInOrder)
{
    IntlSetLanguage(kLanguageEnglish);
    Size(500, 320);
    graph.ShowLegend = true;
    graph.ShowNavBar = true;
    graph.SetTimeSquale(eScrTimeJour);
    TGraphCurve grid;
    grid.Kind = eStyleGrille;
    grid.Value = 25;
    grid.Width = 0;
    graph.SetCurve(1, grid);
    TGraphCurve threshold;
    threshold.Kind = eStyleSeuil;
    threshold.Value = 80.5;
    threshold.Unit = "bar";
    threshold.Width = 0;
    threshold.Color = 0x0000FF;
    graph.SetCurve(2, threshold);
    AddTrace(3, "Flow", eStyleLigne, { 10, 20, 30, 25, 40, 35, 50, 60, 55, 70 }, 0xFF0000);
    AddTrace(4, "Level", eStylePoint, { 5, 15, 25 }, 0x00FFFF);
    AddTrace(5, "Temp", eStyleCroix, { 90, 85 }, 0xFF00FF);
    AddDigital(6, { true, false, true, true }, 3600);
    graph.SetStartTime(kStart);
    graph.SelectCurve(3);
    graph.ReadoutValid = true;
    graph.Cursor = { std::int32_t(kStart + 1200), 30.0 };
    graph.RefSet = true;
    graph.Reference = { std::int32_t(kStart + 600), 20.0 };
    box.Paint();
    const std::string ops = CanvasOpsText(box.Canvas());
    EXPECT_NE(ops.find("Flow  Min.=10  Moy.=39,5  Max.=70"), std::string::npos) << ops;
    EXPECT_NE(ops.find("Value=30 / 10 "), std::string::npos);
    EXPECT_NE(ops.find(" 80,5 bar "), std::string::npos);
    ExpectGolden("whole_paint.txt", ops);
}

} // namespace
