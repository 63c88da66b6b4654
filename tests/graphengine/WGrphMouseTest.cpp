// The operator's mouse on the trend graph, driven through the headless backend's paint box: navigation
// buttons, the cursor and reference read-out with the inverting cursor, the Alt zoom, the scale and cursor
// menus, Ctrl-drag paging, the legend's hint and the screen cursors. The box is painted whenever a backend
// would (invalidated, or without an inverting overlay), so that what the operator sees is what is checked.

#include "graphengine/WGrphMouse.h"

#include "GraphFixture.h"
#include "kernel/K2Intl.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclHeadless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace graphengine;

// Compares with the golden file; DORVAN_WRITE_GOLDEN=1 writes it instead (then read it before committing).
void ExpectGolden(const std::string& name, const std::string& actual)
{
    const std::string path = std::string(DORVAN_GRAPH_GOLDEN) + "/" + name;
    if (std::getenv("DORVAN_WRITE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(actual, golden.str()) << name;
}

class TMouseClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return 1000; }
};

TPoint Centre(const TRect& r) { return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }; }

// A graph of 500 x 320 px with its legend and navigation bar, on a form placed at (100, 50) on the screen:
// the plot is (10, 31)-(490, 272), 180 s a pixel on the day scale. Curve 1 "Flow" (kW) rises by 10 every
// 10 minutes from the window's start; curve 2 is a valve ("off|on") switching every hour from an hour in.
class GraphMouseTest : public GraphTest {
protected:
    static constexpr int kPlotLeft = 10;
    static constexpr int kPlotTop = 31;
    static constexpr int kPlotBottom = 272;

    GraphMouseTest()
    {
        form.SetBounds(100, 50, 800, 600);
        box.SetParent(&form);
        box.SetBounds(0, 0, 500, 320);
        form.Show();
        graph.ShowLegend = true;
        graph.ShowNavBar = true;
        std::vector<double> values;
        for (int k = 0; k < 144; ++k) values.push_back(10.0 * k);
        TGraphCurve flow = TraceCurve(WriteTrace("flow.tra", FileBytes(2, 0, Analog(kStart, 600, values))));
        flow.Title = "Flow";
        flow.Unit = "kW";
        flow.Memo = "Main line";
        flow.ScaleMax = 1000;
        graph.SetCurve(1, flow);
        std::vector<TraceRecord> valve;
        for (int k = 1; k < 24; ++k)
            valve.push_back(TraceRecord::Digital(std::uint32_t(kStart + k * 3600), k % 2 == 1));
        TGraphCurve digital = TraceCurve(WriteTrace("valve.tra", FileBytes(1, 3600, valve)), eStyleDigital);
        digital.Title = "Valve";
        digital.Unit = "off|on";
        graph.SetCurve(2, digital);
        graph.OnNavig = [this] { ++navigations; };
        graph.SetTimeSquale(eScrTimeJour);
        graph.SetStartTime(kStart);
        Show();
    }

    // What a backend does when it shows the box: a paint when one is due.
    void Show()
    {
        if (box.NeedsPaint()) box.Paint();
    }
    void Press(int x, int y, TShiftState keys = {}, TMouseButton button = TMouseButton::Left)
    {
        box.UserMousePress(button, x, y, keys);
        Show();
    }
    void Release(int x, int y, TShiftState keys = {}, TMouseButton button = TMouseButton::Left)
    {
        box.UserMouseRelease(button, x, y, keys);
        Show();
    }
    void Move(int x, int y, TShiftState held = {})
    {
        box.UserMouseMove(x, y, held);
        Show();
    }
    // The left button pressed at a point, the mouse moved on it with the button held: the cursor shows there.
    void DragTo(int x, int y)
    {
        Press(x, y);
        Move(x, y, { .left = true });
    }
    TPoint Button(int i) const { return Centre(view.Layout().buttons[i]); }
    // The operations drawn over the last paint, then the inverting overlay.
    std::string OverPaint()
    {
        const TCanvas& canvas = box.Canvas();
        std::vector<TCanvasOp> over(canvas.Ops().begin() + std::ptrdiff_t(paintOps), canvas.Ops().end());
        return CanvasOpsText(over, canvas.Points()) + "overlay\n" + CanvasOpsText(canvas.Overlay(), canvas.Points());
    }

    TMouseClock clock;
    TEventLoop loop { clock };
    THeadlessBackend* backend = new THeadlessBackend;
    std::unique_ptr<TApplication> app = std::make_unique<TApplication>(loop, std::unique_ptr<TVclBackend>(backend));
    TForm& form = app->Make<TForm>();
    TPaintBox& box = form.Make<TPaintBox>();
    TWGraphView view { box, graph };
    TWGraphMouse mouse { box, graph, view };
    int navigations = 0;
    std::size_t paintOps = 0;
};

TEST_F(GraphMouseTest, TheLayoutIsTheOneTheseTestsCountWith)
{
    const TRect plot = view.Layout().plot;
    EXPECT_EQ(plot.left, kPlotLeft);
    EXPECT_EQ(plot.top, kPlotTop);
    EXPECT_EQ(plot.bottom, kPlotBottom);
    EXPECT_EQ(graph.SecPerPixel(), 180.0);
}

TEST_F(GraphMouseTest, ANavigationButtonActsWhenReleasedOverItself)
{
    const TKernelTime now = NowLocal();
    struct Case {
        int press;
        int release;
        bool shift;
        TKernelTime start; // after the release
    };
    const Case cases[] = {
        { 2, 6, false, kStart }, // "<<" let go over ">>": nothing
        { 2, 2, false, kStart - 86400 }, // "<<": a period back
        { 3, 3, false, kStart - 3600 }, // "<": a small step back
        { 5, 5, false, kStart + 3600 }, // ">"
        { 6, 6, false, kStart + 86400 }, // ">>"
        { 1, 1, false, 0 }, // "|<": the start of the time base
        { 7, 7, false, AlignStart(eScrTimeJour, kStart + 143 * 600 + 7200 - 86400) + 3600 }, // ">|": the newest sample
        { 6, 6, true, AlignShift(eScrTimeJour, kStart + 7200 + 86400) }, // Shift pages by whole days
    };
    ASSERT_LT(kStart + 86400, now);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.press) + " -> " + std::to_string(c.release));
        graph.SetStartTime(kStart + (c.shift ? 7200 : 0));
        Show();
        navigations = 0;
        const TPoint down = Button(c.press);
        const TShiftState keys { .shift = c.shift };
        Press(down.x, down.y, keys);
        EXPECT_EQ(mouse.Zone(), TGraphMouseZone::Buttons);
        EXPECT_EQ(view.PressedButton, c.press);
        // Held down, the button is drawn sunken.
        bool sunken = false;
        for (const TCanvasOp& op : box.Canvas().Ops())
            sunken |= op.kind == TCanvasOpKind::DrawEdge && op.rect == view.Layout().buttons[c.press]
                && op.edge == TEdge::SunkenOuter;
        EXPECT_TRUE(sunken);
        const TPoint up = Button(c.release);
        Release(up.x, up.y, keys);
        EXPECT_EQ(view.PressedButton, 0);
        EXPECT_EQ(graph.StartTime(), c.start);
        EXPECT_EQ(navigations, c.press == c.release ? 1 : 0);
    }
}

// Pressing anywhere else than on a button: the plot is its zone, a legend square selects its curve (and the
// read-out and the reference go), the margins are nothing.
TEST_F(GraphMouseTest, APressFindsItsZoneAndALegendSquareSelectsItsCurve)
{
    graph.SelectCurve(1);
    Show();
    DragTo(100, 100);
    ASSERT_TRUE(graph.ReadoutValid);
    graph.RefSet = true;
    Press(100, 100);
    EXPECT_EQ(mouse.Zone(), TGraphMouseZone::Plot);
    Press(3, 100); // the left margin
    EXPECT_EQ(mouse.Zone(), TGraphMouseZone::None);
    const TPoint valve = Centre(view.Layout().legend[1]);
    Press(valve.x, valve.y);
    EXPECT_EQ(mouse.Zone(), TGraphMouseZone::Legend);
    EXPECT_EQ(graph.Selected(), 2);
    EXPECT_FALSE(graph.ReadoutValid);
    EXPECT_FALSE(graph.RefSet);
}

TEST_F(GraphMouseTest, TheCursorFindsItsValueByTheOptions)
{
    graph.SelectCurve(1);
    Show();
    // x 15 is 900 s into the window, between the steps of 600 s (value 10) and 1,200 s (value 20). The flow's
    // scale is 0..1,000 over 241 px.
    struct Case {
        bool freeX, freeY, horizontal;
        int y;
        std::int32_t time; // after kStart
        double value;
        TGraphCursorMark mark;
    };
    const Case cases[] = {
        // the vertical line jumps back to the step at or before the mouse's time; the cross sits on its value
        { false, false, false, 100, 600, 10, { 13, 272 - 2, false, true } },
        // free X: the mouse's column, the value between the steps
        { true, false, false, 100, 900, 15, { 15, 272 - 3, false, true } },
        // free Y: the value at the mouse's height, the time still at the step
        { false, true, false, 151, 600, 1000.0 / 241 * 121, { 13, 151, false, true } },
        { true, true, true, 151, 900, 1000.0 / 241 * 121, { 15, 151, true, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.freeX) + std::to_string(c.freeY) + std::to_string(c.horizontal));
        graph.FreeX = c.freeX;
        graph.FreeY = c.freeY;
        graph.HorizontalTest = c.horizontal;
        DragTo(15, c.y);
        EXPECT_TRUE(graph.ReadoutValid);
        EXPECT_EQ(graph.Cursor.Time, kStart + c.time);
        EXPECT_DOUBLE_EQ(graph.Cursor.Value, c.value);
        EXPECT_EQ(mouse.ReadoutUnit(), "kW");
        const TGraphCursorMark& mark = mouse.CursorMark();
        EXPECT_EQ(mark.x, c.mark.x);
        EXPECT_EQ(mark.y, c.mark.y);
        EXPECT_EQ(mark.horizontal, c.mark.horizontal);
        EXPECT_TRUE(mark.drawn);
        // The cursor is inverted lines: the cross (or the line across) and the vertical line to 10 px below the plot.
        const std::string overlay = CanvasOpsText(box.Canvas().Overlay(), box.Canvas().Points());
        const std::string vertical = std::to_string(c.mark.x) + ",31 " + std::to_string(c.mark.x) + ",282";
        EXPECT_NE(overlay.find(vertical), std::string::npos) << overlay;
        const std::string across = "0," + std::to_string(c.mark.y) + " 500," + std::to_string(c.mark.y);
        EXPECT_EQ(overlay.find(across) != std::string::npos, c.horizontal) << overlay;
        Release(15, c.y);
        EXPECT_FALSE(mouse.CursorMark().drawn);
        EXPECT_TRUE(box.Canvas().Overlay().empty());
    }
}

TEST_F(GraphMouseTest, ACursorWithoutAValueReadsNothing)
{
    graph.SelectCurve(2); // the valve's first step is an hour in: 20 px
    Show();
    DragTo(15, 100);
    EXPECT_FALSE(graph.ReadoutValid);
    EXPECT_EQ(mouse.CursorMark().y, 0); // the vertical line alone
    DragTo(40, 100); // 1 h 30: open since 1 h
    EXPECT_TRUE(graph.ReadoutValid);
    EXPECT_EQ(graph.Cursor.Time, kStart + 3600);
    EXPECT_EQ(graph.Cursor.Value, 1.0);
    EXPECT_EQ(mouse.CursorMark().y, 0); // a digital curve has no cross
    Release(40, 100);
    EXPECT_NE(CanvasOpsText(box.Canvas()).find("\"on\""), std::string::npos);
    // Above or below the plot nothing changes; without a selected curve the read-out goes.
    Move(60, kPlotTop - 1);
    EXPECT_EQ(graph.Cursor.Time, kStart + 3600);
    graph.SelectCurve(0);
    graph.RefSet = true;
    Move(60, 100);
    EXPECT_FALSE(graph.ReadoutValid);
    EXPECT_FALSE(graph.RefSet);
}

// A double click in the plot takes the cursor as the reference; dragging on shows the value and its difference
// with the reference, and the inverting cursor, over the last paint.
TEST_F(GraphMouseTest, ADoubleClickSetsTheReferenceAndTheReadoutShowsTheDifference)
{
    IntlSetLanguage(kLanguageEnglish);
    graph.SelectCurve(1);
    Show();
    Press(20, 200);
    Release(20, 200);
    box.UserDblClick(20, 200);
    Show();
    EXPECT_TRUE(graph.RefSet);
    EXPECT_EQ(graph.Reference.Time, kStart + 1800);
    EXPECT_EQ(graph.Reference.Value, 30.0);
    paintOps = box.Canvas().Ops().size();
    Move(50, 200, { .left = true }); // 7,200 s in: 120
    EXPECT_FALSE(box.NeedsPaint()); // the cursor stays until the next paint
    const std::string over = OverPaint();
    EXPECT_NE(over.find("\"Value=120 / 90 kW\""), std::string::npos) << over;
    ExpectGolden("cursor_readout.txt", over);
    // Let go, the cursor goes with the next paint and the read-out stays.
    Release(50, 200);
    EXPECT_TRUE(box.Canvas().Overlay().empty());
    EXPECT_NE(CanvasOpsText(box.Canvas()).find("\"Value=120 / 90 kW\""), std::string::npos);
    // A double click on the legend is no reference.
    graph.SelectCurve(1);
    const TPoint flow = Centre(view.Layout().legend[0]);
    Press(flow.x, flow.y);
    box.UserDblClick(flow.x, flow.y);
    EXPECT_FALSE(graph.RefSet);
}

TEST_F(GraphMouseTest, AnAltClickZoomsAroundTheClickedTime)
{
    struct Case {
        sGraphTimeSquale before;
        bool out;
        sGraphTimeSquale after;
        std::int32_t back; // -1: the scale stays
    };
    const Case cases[] = {
        { eScrTimeMinute, false, eScrTimeMinute, -1 },
        { eScrTimeMinute, true, eScrTimeQuartHeure, 450 },
        { eScrTimeQuartHeure, false, eScrTimeMinute, 30 },
        { eScrTimeQuartHeure, true, eScrTimeHeure, 1800 },
        { eScrTimeHeure, false, eScrTimeQuartHeure, 450 },
        { eScrTimeHeure, true, eScrTimeHalfJour, 21600 },
        { eScrTimeHalfJour, false, eScrTimeHeure, 1800 },
        { eScrTimeHalfJour, true, eScrTimeJour, 43200 },
        { eScrTimeJour, false, eScrTimeHalfJour, 21600 },
        { eScrTimeJour, true, eScrTimeSemaine, 302400 },
        { eScrTimeSemaine, false, eScrTimeJour, 43200 },
        { eScrTimeSemaine, true, eScrTimeMois, 1296000 },
        { eScrTimeMois, false, eScrTimeSemaine, 302400 },
        { eScrTimeMois, true, eScrTimeAnnee, 15768000 }, // 182.5 days, not half of 366
        { eScrTimeAnnee, false, eScrTimeMois, 1296000 }, // 15 days, not half of 31
        { eScrTimeAnnee, true, eScrTimeAnnee, -1 },
    };
    graph.SelectCurve(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + (c.out ? " out" : " in"));
        graph.SetTimeSquale(c.before);
        graph.SetStartTime(kStart);
        Show();
        // One pixel in: the time truncated (0 s on the minute scale).
        const std::int32_t t = kStart + std::int32_t(graph.SecPerPixel());
        Press(kPlotLeft + 1, 100, { .shift = c.out, .alt = true });
        EXPECT_EQ(box.Cursor(), kCrCross);
        EXPECT_EQ(mouse.Zoom(), c.out ? TGraphZoom::Out : TGraphZoom::In);
        EXPECT_EQ(graph.LastClickTime, t);
        EXPECT_EQ(graph.TimeSquale(), c.after);
        // Where the scale stays, the start is only aligned.
        EXPECT_EQ(graph.StartTime(), AlignStart(c.after, c.back < 0 ? kStart : t - c.back));
        Release(kPlotLeft + 1, 100);
        EXPECT_EQ(box.Cursor(), kCrDefault);
    }
    // No zoom without a selected curve, nor on a curve without points in the window.
    graph.SetTimeSquale(eScrTimeJour);
    graph.SetStartTime(kStart);
    Show();
    graph.SelectCurve(0);
    Press(50, 100, { .alt = true });
    EXPECT_EQ(graph.TimeSquale(), eScrTimeJour);
    graph.SetStartTime(kStart + 86400 * 2); // after the last sample
    graph.SelectCurve(1);
    Show();
    Press(50, 100, { .alt = true });
    EXPECT_EQ(graph.TimeSquale(), eScrTimeJour);
    EXPECT_EQ(graph.StartTime(), kStart + 86400 * 2);
}

TEST_F(GraphMouseTest, TheScaleMenuCentresTheChosenScaleOnTheLastClick)
{
    IntlSetLanguage(kLanguageEnglish);
    graph.SelectCurve(1);
    Show();
    Press(50, 100); // the last click: 7,200 s in
    Release(50, 100);
    ASSERT_EQ(graph.LastClickTime, kStart + 7200);
    backend->Answer(TDialogAnswer::Menu("Hour"));
    const TPoint scale = Button(4);
    Press(scale.x, scale.y);
    EXPECT_FALSE(box.Buttons().left); // the menu took the release
    Release(scale.x, scale.y);
    ASSERT_EQ(backend->Shown().size(), 1u);
    EXPECT_EQ(backend->Shown()[0].kind, TDialogKind::PopupMenu);
    // Eight scales, the day checked when the menu showed.
    TMenuItem& items = mouse.PopUp().Menu().Items();
    ASSERT_EQ(items.Count(), 8u);
    EXPECT_EQ(items.Item(0).Caption(), "Minute");
    EXPECT_EQ(items.Item(7).Caption(), TimeSqualeName(eScrTimeAnnee));
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(items.Item(i).checked, i == 4) << i;
    EXPECT_EQ(graph.TimeSquale(), eScrTimeHeure);
    EXPECT_EQ(graph.StartTime(), kStart + 7200 - 1800);
    EXPECT_EQ(navigations, 1);
    EXPECT_EQ(view.PressedButton, 0); // the scale button is never held down
    // An item outside the menu chooses the day; the period halves towards the last click.
    struct Case {
        int item;
        sGraphTimeSquale scale;
    };
    for (const Case c :
        { Case { 1, eScrTimeMinute }, Case { 8, eScrTimeAnnee }, Case { 0, eScrTimeJour }, Case { 9, eScrTimeJour } }) {
        SCOPED_TRACE(c.item);
        mouse.ChooseScale(c.item);
        EXPECT_EQ(graph.TimeSquale(), c.scale);
        EXPECT_EQ(graph.StartTime(), AlignStart(c.scale, kStart + 7200 - TimeSqualePeriod(c.scale) / 2));
    }
    // Dismissed, the menu changes nothing.
    const TKernelTime start = graph.StartTime();
    Press(scale.x, scale.y);
    EXPECT_EQ(graph.StartTime(), start);
}

TEST_F(GraphMouseTest, ARightClickAloneOpensTheCursorOptions)
{
    IntlSetLanguage(kLanguageEnglish);
    graph.SelectCurve(1);
    graph.FreeX = true;
    Show();
    backend->Answer(TDialogAnswer::Menu("Free Y"));
    Press(100, 100, {}, TMouseButton::Right);
    ASSERT_EQ(backend->Shown().size(), 1u);
    TMenuItem& items = mouse.PopUp().Menu().Items();
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(items.Item(0).Caption(), "Free X");
    EXPECT_EQ(items.Item(2).Caption(), "Horizontal Test");
    EXPECT_TRUE(items.Item(0).checked);
    EXPECT_FALSE(items.Item(1).checked);
    EXPECT_TRUE(graph.FreeY);
    EXPECT_TRUE(graph.FreeX);
    EXPECT_EQ(mouse.Zone(), TGraphMouseZone::None); // nothing else happened
    // The menu took the release: the next right click is one again.
    EXPECT_FALSE(box.Buttons().right);
    backend->Answer(TDialogAnswer::Menu("Free Y"));
    Press(100, 100, {}, TMouseButton::Right);
    EXPECT_EQ(backend->Shown().size(), 2u);
    EXPECT_FALSE(graph.FreeY);
    Release(100, 100, {}, TMouseButton::Right);
    // With Shift held it is an ordinary press.
    Press(100, 100, { .shift = true }, TMouseButton::Right);
    EXPECT_EQ(backend->Shown().size(), 2u);
    EXPECT_EQ(mouse.Zone(), TGraphMouseZone::Plot);
    // Each item toggles its option.
    mouse.ToggleCursorOption(3);
    EXPECT_TRUE(graph.HorizontalTest);
    mouse.ToggleCursorOption(1);
    EXPECT_FALSE(graph.FreeX);
    mouse.ToggleCursorOption(4);
    EXPECT_TRUE(graph.HorizontalTest);
}

// Ctrl held, every 6 px pages the window by a small step (a period with Shift), rightwards forward. Where the
// display moves the pointer it goes back to where the drag began; elsewhere the next step counts from where
// the pointer is.
TEST_F(GraphMouseTest, ACtrlDragOfSixPixelsPagesOneStep)
{
    for (const bool movable : { true, false }) {
        SCOPED_TRACE(movable);
        backend->SetPointerMovable(movable);
        graph.SetStartTime(kStart);
        Show();
        const TShiftState ctrl { .ctrl = true };
        backend->SetShiftState(ctrl);
        Move(200, 150, ctrl);
        ASSERT_TRUE(mouse.Dragging());
        EXPECT_EQ(backend->ScreenCursor(), kCrSizeWE);
        Move(205, 150, ctrl); // 5 px: nothing
        EXPECT_EQ(graph.StartTime(), kStart);
        Move(206, 152, ctrl);
        EXPECT_EQ(graph.StartTime(), kStart + 3600);
        if (movable) {
            EXPECT_EQ(backend->MousePos().x, 100 + 200);
            EXPECT_EQ(backend->MousePos().y, 50 + 152);
            Move(200, 152, ctrl); // where the pointer was put back
            EXPECT_EQ(mouse.DragOrigin().x, 200);
        } else {
            EXPECT_EQ(mouse.DragOrigin().x, 206);
        }
        Move(mouse.DragOrigin().x - 6, 152, ctrl); // leftwards: back
        EXPECT_EQ(graph.StartTime(), kStart);
        backend->SetShiftState({ .shift = true, .ctrl = true });
        Move(mouse.DragOrigin().x + 7, 152, ctrl);
        EXPECT_EQ(graph.StartTime(), kStart + 86400);
        // Ctrl let go: the drag ends and the screen cursor is the one it replaced.
        backend->SetShiftState({});
        Move(300, 152);
        EXPECT_FALSE(mouse.Dragging());
        EXPECT_EQ(backend->ScreenCursor(), kCrDefault);
        EXPECT_EQ(mouse.SavedCursor(), kCrDefault);
    }
}

TEST_F(GraphMouseTest, TheLegendHintNamesTheCurveItsUnitAndDescription)
{
    struct Case {
        int language;
        std::string unit, memo;
        std::string hint;
    };
    const Case cases[] = {
        { kLanguageEnglish, "kW", "Main line", "Flow\r\nUnit: kW\r\nDescription: Main line" },
        { kLanguageFrench, "kW", "", "Flow\r\nUnit\xE9: kW" },
        { kLanguageEnglish, "", "", "Flow" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        IntlSetLanguage(c.language);
        TGraphCurve flow = *graph.Curve(1);
        flow.Unit = c.unit;
        flow.Memo = c.memo;
        graph.SetCurve(1, flow);
        const TPoint item = Centre(view.Layout().legend[0]);
        Move(item.x, item.y);
        EXPECT_EQ(box.Hint(), c.hint);
        EXPECT_TRUE(box.ShowHint());
        Move(item.x, 200); // off the legend
        EXPECT_EQ(box.Hint(), "");
        EXPECT_FALSE(box.ShowHint());
    }
}

TEST_F(GraphMouseTest, TheScreenShowsTheHourglassWhileCurvesLoad)
{
    std::vector<int> seen;
    graph.OnLoadTrace = [&] { seen.push_back(backend->ScreenCursor()); };
    const auto busy = graph.OnBusy;
    ASSERT_TRUE(busy);
    graph.OnBusy = [&](bool loading) {
        busy(loading);
        seen.push_back(backend->ScreenCursor());
    };
    graph.Reload();
    EXPECT_EQ(seen, (std::vector<int> { kCrHourGlass, kCrDefault, kCrDefault }));
}

} // namespace
