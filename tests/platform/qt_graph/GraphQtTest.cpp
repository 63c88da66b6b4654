// The trend graph rendered by the Qt backend on Qt's offscreen platform, probed by pixels on features without
// text: the grid's rows, a digital lane's baseline and bars, a line curve's colour. The image goes to the
// screenshots folder for a person to look at.

#include "graphengine/GraphFixture.h"
#include "graphengine/WGrphPaint.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/qt/VclQt.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace graphengine;

class TQtGraphClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return 1000; }
};

int CountColour(const TBitmap& shot, const TRect& r, TColor colour)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += shot.Pixel(x, y) == colour ? 1 : 0;
    return n;
}

TEST_F(GraphTest, TheQtRenderShowsGridRowsLanesAndBars)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TQtGraphClock clock;
    TEventLoop loop { clock };
    auto backend = CreateQtBackend(loop);
    ASSERT_NE(backend, nullptr);
    TVclBackend* qt = backend.get();
    TApplication app(loop, std::move(backend));
    TForm& form = app.Make<TForm>();
    form.SetBounds(0, 0, 442, 262);
    TPaintBox& box = form.Make<TPaintBox>();
    box.SetParent(&form);
    box.SetBounds(0, 0, 442, 262); // a plot of 420 x 220
    TWGraphView view(box, graph);

    TGraphCurve grid;
    grid.Kind = eStyleGrille;
    grid.Value = 30;
    grid.Color = 0x808080;
    graph.SetCurve(1, grid);
    std::vector<TraceRecord> records;
    const bool on[] = { true, true, false, true, false, false };
    for (int k = 0; k < 6; ++k) records.push_back(TraceRecord::Digital(std::uint32_t(kStart + k * 600), on[k]));
    TGraphCurve digital = TraceCurve(WriteTrace("valve.tra", FileBytes(1, 0, records)), eStyleDigital);
    digital.Color = 0x00FF00;
    graph.SetCurve(3, digital);
    std::vector<double> values;
    for (int k = 0; k < 60; ++k) values.push_back(20 + k);
    TGraphCurve line = TraceCurve(WriteTrace("flow.tra", FileBytes(2, 0, Analog(kStart, 60, values))));
    line.Color = 0x0000FF;
    line.Width = 2;
    graph.SetCurve(4, line);
    graph.SetTimeSquale(eScrTimeHeure);
    graph.SetStartTime(kStart);
    form.Show();
    loop.RunOnce(0);

    TBitmap shot;
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot));
    ASSERT_TRUE(QtGrabControl(*qt, box, ShotPath("graph_qt_grid_lanes.png")));
    const TRect plot = view.Layout().plot;
    ASSERT_EQ(plot.Height(), 220);
    // Grid rows at 30, 60 and 90 % of the height, none at 120.
    for (int v : { 30, 60, 90 }) {
        const int y = graph.ValueToY(grid, v);
        EXPECT_GE(CountColour(shot, { plot.left + 60, y, plot.right - 10, y + 1 }, 0x808080), 200) << v;
    }
    // The digital lane of slot 3: its baseline 30 px above the bottom, bars 5 px high over it where the
    // valve was on (the first 20 minutes and the fourth step), nothing above the bars.
    const int base = plot.bottom - 30;
    const int xOn = graph.TimeToX(double(kStart + 300));
    const int xOff = graph.TimeToX(double(kStart + 1500));
    EXPECT_GE(CountColour(shot, { plot.left + 5, base, plot.right - 5, base + 1 }, 0x00FF00), 380);
    for (int y = base - 5; y < base; ++y) {
        EXPECT_EQ(shot.Pixel(xOn, y), TColor(0x00FF00)) << y;
        EXPECT_NE(shot.Pixel(xOff, y), TColor(0x00FF00)) << y;
    }
    EXPECT_NE(shot.Pixel(xOn, base - 7), TColor(0x00FF00));
    // The line curve in its own colour.
    EXPECT_GE(CountColour(shot, plot, 0x0000FF), 60);

    // With the legend, the information panel of the selected curve and the navigation bar, for the eye.
    form.SetBounds(0, 0, 640, 360);
    box.SetBounds(0, 0, 640, 360);
    graph.ShowLegend = true;
    graph.ShowNavBar = true;
    graph.SelectCurve(4);
    box.Invalidate();
    loop.RunOnce(0);
    ASSERT_TRUE(QtGrabControl(*qt, box, ShotPath("graph_qt_legend_navbar.png")));
    TBitmap full;
    ASSERT_TRUE(QtGrabBitmap(*qt, box, full));
    const TRect legend = view.Layout().legend[3];
    EXPECT_GE(CountColour(full, legend, 0x0000FF), 100) << "the selected curve's legend square";
}

} // namespace
