// The graph's measuring cursor as Qt shows it on its offscreen platform: the inverting cursor appears over the
// last paint while the left button drags it, and the next paint takes it away. Probed by pixels in the plot's
// black background; the picture goes to the screenshots folder for a person to look at.

#include "graphengine/GraphFixture.h"
#include "graphengine/WGrphMouse.h"
#include "graphengine/WGrphPaint.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclDialogs.h"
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

class TQtMouseClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return 1000; }
};

// The white pixels of one column of the plot (the background is black, the cursor inverts it).
int WhiteInColumn(const TBitmap& shot, int x, int top, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y) n += shot.Pixel(x, y) == kClWhite ? 1 : 0;
    return n;
}

TEST_F(GraphTest, TheQtCursorShowsOverThePaintWhileDraggedAndGoesWithTheNextPaint)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TQtMouseClock clock;
    TEventLoop loop { clock };
    auto backend = CreateQtBackend(loop);
    ASSERT_NE(backend, nullptr);
    TVclBackend* qt = backend.get();
    TApplication app(loop, std::move(backend));
    TForm& form = app.Make<TForm>();
    form.SetBounds(0, 0, 500, 320);
    TPaintBox& box = form.Make<TPaintBox>();
    box.SetParent(&form);
    box.SetBounds(0, 0, 500, 320);
    TWGraphView view(box, graph);
    TWGraphMouse mouse(box, graph, view);

    std::vector<double> values;
    for (int k = 0; k < 144; ++k) values.push_back(5.0 * k);
    TGraphCurve flow = TraceCurve(WriteTrace("flow.tra", FileBytes(2, 0, Analog(kStart, 600, values))));
    flow.Title = "Flow";
    flow.Unit = "kW";
    flow.ScaleMax = 1000;
    flow.Color = 0x0000FF;
    graph.SetCurve(1, flow);
    graph.ShowLegend = true;
    graph.ShowNavBar = true;
    graph.SetTimeSquale(eScrTimeJour);
    graph.SetStartTime(kStart);
    graph.SelectCurve(1);
    form.Show();
    loop.RunOnce(0);
    TBitmap shot;
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot)); // shown: laid out and painted

    const TRect plot = view.Layout().plot;
    const int x = plot.left + 200; // 36,000 s in: a step of its own
    box.UserMousePress(TMouseButton::Left, x, 100);
    loop.RunOnce(0);
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot)); // the paint the press asked for
    box.UserMouseMove(x, 100, { .left = true });
    loop.RunOnce(0);
    ASSERT_TRUE(mouse.CursorMark().drawn);
    ASSERT_EQ(mouse.CursorMark().x, x);
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot));
    ASSERT_TRUE(QtGrabControl(*qt, box, ShotPath("graph_qt_cursor.png")));
    // A dotted white line down the plot at the cursor, none beside it.
    const int rows = plot.Height() - 10;
    EXPECT_GE(WhiteInColumn(shot, x, plot.top + 5, plot.bottom - 5), rows / 5);
    EXPECT_EQ(WhiteInColumn(shot, x + 2, plot.top + 5, plot.bottom - 5), 0);
    // Below the plot it reaches 10 px into the bottom band.
    int below = 0;
    for (int y = plot.bottom + 3; y < plot.bottom + 10; ++y) below += shot.Pixel(x, y) != shot.Pixel(x + 2, y) ? 1 : 0;
    EXPECT_GE(below, 1);

    box.UserMouseRelease(TMouseButton::Left, x, 100);
    loop.RunOnce(0);
    ASSERT_TRUE(QtGrabBitmap(*qt, box, shot));
    EXPECT_EQ(WhiteInColumn(shot, x, plot.top + 5, plot.bottom - 5), 0);

    // Qt places the box on the screen and moves the pointer where its platform lets it.
    const TPoint screen = box.ClientToScreen({ 10, 20 });
    const TPoint origin = box.ClientToScreen({ 0, 0 });
    EXPECT_EQ(screen.x - origin.x, 10);
    EXPECT_EQ(screen.y - origin.y, 20);
    EXPECT_TRUE(SetMousePos(screen));
}

} // namespace
