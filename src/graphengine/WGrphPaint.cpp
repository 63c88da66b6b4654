/*
 * Paints the trend graph in its box: legend, information panel, plot, time axis and navigation
 * buttons. Each paint first computes the layout, which the drawing methods and the mouse handling
 * then read, and loads the curves again when the plot's rectangle has changed. Plot and panel are
 * drawn in a bitmap of the box's size and copied to the same place, while the other parts go
 * straight onto the box's canvas. Pen, brush and font are state that stays on a canvas between
 * calls, so the larger steps reset what they need, and DrawTimeGrid draws with the pen its caller
 * has set.
 */
#include "graphengine/WGrphPaint.h"

#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <cmath>

namespace graphengine {

namespace {

// Stands for a part that has not been laid out. DrawNavButton recognises it by its negative left
// and zero right.
constexpr TRect kNoRect { -1, -1, 0, 0 };

// The size is not checked: a rectangle narrower than twice the margin comes out with its right
// before its left, which is why ComputeLayout corrects the plot after shrinking it.
TRect Shrink(TRect r, int by) { return { r.left + by, r.top + by, r.right - by, r.bottom - by }; }

std::string Two(int n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// The text cut with "..." so that it fits the width.
std::string Ellipsis(const TCanvas& canvas, const std::string& text, int width)
{
    if (canvas.TextWidth(text) <= width) return text;
    std::string cut = text;
    // One byte goes at a time and the dots are measured along with the rest. When not even one
    // character fits, the dots alone are returned, even if they are wider than the width.
    while (!cut.empty()) {
        cut.pop_back();
        if (canvas.TextWidth(cut + "...") <= width) break;
    }
    return cut + "...";
}

// Text centred on one line in the rectangle.
void TextCentred(TCanvas& canvas, const TRect& r, const std::string& text)
{
    // A text larger than the rectangle gets a negative offset, hangs over on both sides and is
    // clipped there by TextRect.
    const TSize size = canvas.TextExtent(text);
    canvas.TextRect(r, r.left + (r.Width() - size.width) / 2, r.top + (r.Height() - size.height) / 2, text);
}

} // namespace

// Gives the number of divisions of the window and how many of them lie between two labels and
// between two grid lines. The week has 168 hours with a label every 24, the month 62 half days
// with a label every 2. DrawTimeAxis advances its label time by fixed amounts that must agree with
// this table: a quarter hour in 60 divisions makes 15 s each, so a label every 4 means 60 s there.
TTimeAxisScale TimeAxisScale(int scale)
{
    // Only the low seven bits count, and a value not listed is treated as the day.
    switch (scale & 0x7F) {
    case eScrTimeMinute:
        return { 60, 10, 10 };
    case eScrTimeQuartHeure:
        return { 60, 4, 4 };
    case eScrTimeHeure:
        return { 60, 10, 10 };
    case eScrTimeHalfJour:
        return { 48, 4, 4 };
    case eScrTimeSemaine:
        return { 168, 24, 24 };
    case eScrTimeMois:
        return { 62, 2, 2 };
    case eScrTimeAnnee:
        return { 12, 1, 1 };
    default:
        return { 96, 4, 4 }; // the day
    }
}

int TimeAxisTickLength(int scale, int i)
{
    scale &= 0x7F;
    const TTimeAxisScale axis = TimeAxisScale(scale);
    // Labelled ticks are settled before the finer rules. On the day i = 4 is a full hour and gives
    // 10, i = 2 a half hour and gives 7, i = 1 a quarter and gives 5. The week's 20 px reach down
    // beside the day names, which are centred between two such ticks.
    if (i % axis.labelEvery == 0) return scale == eScrTimeSemaine ? 20 : 10;
    switch (scale) {
    case eScrTimeMinute:
        return 5;
    case eScrTimeHeure:
        return i % 5 == 0 ? 7 : 5;
    case eScrTimeSemaine:
        return i % 6 == 0 ? 10 : 5;
    case eScrTimeMois:
        return 5;
    case eScrTimeAnnee:
        return 0;
    default:
        return i % 2 != 0 ? 5 : 7;
    }
}

std::vector<double> GridLineValues(double scaleMin, double scaleMax, double step)
{
    std::vector<double> values;
    // Written as a negation so that a NaN step is refused together with zero and negative ones.
    if (!(step > 0) || !std::isfinite(scaleMin) || !std::isfinite(scaleMax)) return values;
    // No plot has more rows of pixels than this: a step far below the range draws a filled plot anyway.
    constexpr std::size_t kMaxLines = 8192;
    // The first line is added without a look at the maximum, so a step larger than the range still
    // returns one value, and the caller has to leave it out when it falls off the plot. From 0 to
    // 100 by 25 the result is 25, 50 and 75: neither end of the scale gets a line.
    double v = scaleMin + step;
    values.push_back(v);
    // The cap also ends the loop when the step is too small to change v at all.
    while (v + step < scaleMax && values.size() < kMaxLines) {
        v += step;
        values.push_back(v);
    }
    return values;
}

// Grid labels do not go through here, because trimming the zeros would give them unequal numbers
// of decimals.
std::string GraphNumber(double value) { return FloatToText(TTrim::TrailingZeros, 8, ',', value); }

TWGraphView::TWGraphView(TPaintBox& box, TWGraph& graph)
    : box(box)
    , graph(graph)
    , bitmap(box)
{
    // TWGraphMouse wraps this handler and puts it back when it is destroyed, so it has to be in
    // place before that object is built.
    box.OnPaint = [this](TCanvas& canvas) { Paint(canvas); };
    // A request from the graph only invalidates the box; the drawing is left to the paint that
    // follows.
    graph.OnRepaint = [&box] { box.Invalidate(); };
}

// Margins and bands are multiples of this size, so the lower limit of 1 keeps them from vanishing
// or turning negative.
int TWGraphView::FontSize() const { return std::max(1, box.Font().size); }

// The font is left alone, so a caller that changes it has to set it back itself.
void TWGraphView::ResetPenBrush(TCanvas& canvas) const
{
    canvas.penColor = kClBlack;
    canvas.penWidth = 1;
    canvas.penStyle = TPenStyle::Solid;
    canvas.penMode = TPenMode::Copy;
    canvas.brushClear = false;
    canvas.brushColor = box.Color();
}

void TWGraphView::Paint(TCanvas& canvas)
{
    if (!box.Visible()) return;
    if (bitmap.Width() != box.Width() || bitmap.Height() != box.Height()) {
        // Without a bitmap of the right size the whole paint is given up, as the plot and the
        // panel are copied from it.
        if (!bitmap.SetSize(box.Width(), box.Height())) return;
    }
    bitmap.BeginPaint();
    // Has to run first: the steps below take their rectangles from the layout, and the curves they
    // draw are loaded in here.
    ComputeLayout(canvas);
    DrawLegend(canvas);
    DrawInfoLine(canvas);
    DrawTimeAxis(canvas);
    DrawMargins(canvas);
    DrawPlot(canvas);
    // Drawn last, because the fills of the bands reach the edge of the box and would cover the
    // border.
    if (graph.Border) {
        const TRect client = layout.client;
        canvas.DrawEdge(client, TEdge::SunkenOuter, kSidesAll);
        canvas.DrawEdge(Shrink(client, 1), TEdge::SunkenInner, kSidesAll);
    }
}

void TWGraphView::ComputeLayout(TCanvas& canvas)
{
    const int size = FontSize();
    TGraphLayout& l = layout;
    l.client = { 0, 0, box.Width(), box.Height() };
    l.top = { l.client.left, l.client.top, l.client.right, l.client.top + size };
    l.legend.fill(kNoRect);
    l.legendShown.fill(false);
    l.info = kNoRect;
    if (graph.ShowLegend) {
        // With a font size of 8 the top band grows from 8 to 29 px, and the legend's row runs from
        // 4 to 27 inside it.
        l.top.bottom += 2 * size + 5;
        TRect running { l.client.left + size, l.client.top + size / 2, l.client.right - size, 0 };
        running.bottom = running.top + 2 * size + 7;
        int pitch = 20;
        const int shown = graph.ShownCurveCount();
        // With names the curves share the whole width: 600 px, size 8 and 4 curves give 592 / 4 =
        // 148 px each, of which 5 are the gap. Without names each takes 20 px and leaves the rest
        // to the information panel.
        if (graph.LegendNames && shown > 0) pitch = (l.client.Width() - size) / shown;
        for (int i = 1; i <= kGraphCurveMax; ++i) {
            if (!graph.IsCurveShown(i)) continue;
            l.legend[i - 1] = { running.left, running.top, running.left + pitch - 5, running.bottom };
            l.legendShown[i - 1] = true;
            running.left += pitch;
        }
        // Takes what the legend has left and may end up without any width, which DrawInfoPanel
        // tests before drawing.
        l.info = { running.left, running.top, l.client.right - size, running.bottom };
    }
    // The 22 px below the plot hold the ticks and their labels. In a box 300 px high with size 8
    // and the navigation bar, the plot ends at 300 - 24 - 22 = 254; without the bar it ends at
    // 270.
    l.plot = { l.client.left + size, l.top.bottom, l.client.right - size,
        l.client.bottom - (graph.ShowNavBar ? 3 * size : size) - 22 };
    // A very small box would turn the plot inside out; it is reduced to an empty rectangle
    // instead.
    if (l.plot.bottom < l.plot.top) l.plot.bottom = l.plot.top;
    if (l.plot.right < l.plot.left) l.plot.right = l.plot.left;
    // The bands are measured from the plot before it is shrunk, so their fills leave its two-pixel
    // frame standing.
    l.bottom = { l.client.left, l.plot.bottom, l.client.right, l.client.bottom };
    l.left = { l.client.left, l.plot.top, l.plot.left, l.plot.bottom };
    l.right = { l.plot.right, l.plot.top, l.client.right, l.plot.bottom };

    canvas.brushClear = true;
    canvas.DrawEdge(l.plot, TEdge::SunkenOuter, kSidesAll);
    canvas.DrawEdge(Shrink(l.plot, 1), TEdge::SunkenInner, kSidesAll);
    canvas.brushClear = false;
    l.plot = Shrink(l.plot, 2);
    if (l.plot.right < l.plot.left) l.plot.right = l.plot.left;
    if (l.plot.bottom < l.plot.top) l.plot.bottom = l.plot.top;
    canvas.font = box.Font();
    // The graph must know the rectangle before LoadAllCurves runs, because the columns are
    // computed for it.
    graph.SetPlotRect(l.plot.left, l.plot.top, l.plot.right, l.plot.bottom);
    // The point lists hold pixel columns of the plot they were loaded for: a plot of another size loads them
    // again before they are drawn.
    if (l.plot != loadedPlot) {
        // Noted before the load, so that a paint coming in during it would not start a second one.
        loadedPlot = l.plot;
        graph.LoadAllCurves();
    }

    // The navigation buttons share the band around its centre, the dates taking the room at both ends.
    l.buttons.fill(kNoRect);
    if (graph.ShowNavBar) {
        const TRect& band = l.bottom;
        const int c = band.left + band.Width() / 2;
        // The sample date reserves room at both ends, and the rest is divided into ten units. With
        // a band of 600 px and 80 px per date, w is (600 - 160) / 10 = 44; the first button then
        // runs from 80 to 124, and the scale button in the middle takes four units, 212 to 388.
        const int w = (band.Width() - 2 * canvas.TextWidth("22/22/2222 22:22 ")) / 10;
        const int bottom = band.bottom - 4;
        // All in whole numbers: a band 46 px high gives 46 * 11 / 20 = 25, then 25 * 2 / 3 = 16 px
        // for the buttons.
        const int top = bottom - ((band.Height() * 11 / 20) * 2 / 3);
        const int from[8] = { 0, -5, -4, -3, -2, 2, 3, 4 };
        const int to[8] = { 0, -4, -3, -2, 2, 3, 4, 5 };
        // Neighbours share an edge, since each to equals the next from; index 0 stays a
        // placeholder, as buttons are numbered from 1.
        for (int i = 1; i <= 7; ++i) l.buttons[i] = { c + from[i] * w, top, c + to[i] * w, bottom };
    }
}

void TWGraphView::DrawLegend(TCanvas& canvas)
{
    ResetPenBrush(canvas);
    // Done even without a legend, because the band above the plot has to be cleared in either
    // case.
    canvas.FillRect(layout.top);
    if (!graph.ShowLegend) return;
    for (int i = 1; i <= kGraphCurveMax; ++i) {
        if (!layout.legendShown[i - 1]) continue;
        const TGraphCurve* curve = graph.Curve(i);
        const TRect item = layout.legend[i - 1];
        const bool selected = graph.Selected() == i;
        canvas.brushColor = kClButtonFace;
        canvas.FillRect(item);
        canvas.DrawEdge(item, selected ? TEdge::SunkenOuter : TEdge::RaisedOuter, kSidesAll);
        const TRect inside = Shrink(item, 2);
        canvas.brushColor = curve->Color;
        if (!graph.LegendNames) {
            canvas.FillRect(inside);
            continue;
        }
        // With names only this 15 px patch has the curve's colour, and the title follows after a
        // gap of 2 px.
        canvas.FillRect({ inside.left, inside.top, inside.left + 15, inside.bottom });
        const TRect text { inside.left + 17, inside.top, inside.right, inside.bottom };
        if (selected) {
            canvas.brushColor = curve->Color;
            canvas.FrameRect(text);
        }
        canvas.font = box.Font();
        canvas.font.size = 8;
        canvas.font.color = kClBlack;
        canvas.brushClear = true;
        // The font of size 8 must be set before this call, since Ellipsis measures with the
        // canvas's current font. The width given is less by the 4 px of indent.
        canvas.TextRect(text, text.left + 4, text.top + 1, Ellipsis(canvas, curve->Title, text.Width() - 4));
        canvas.brushClear = false;
        canvas.font = box.Font();
    }
    ResetPenBrush(canvas);
}

void TWGraphView::DrawInfoLine(TCanvas& canvas)
{
    if (!DrawInfoPanel(bitmap)) return;
    // Source and target are the same rectangle, which works because the bitmap is as large as the
    // box.
    canvas.CopyRect(layout.info, bitmap.Image(), layout.info);
}

// Draws on the box directly, without the bitmap and without a paint, so that an inverted cursor
// over the plot stays untouched.
void TWGraphView::RedrawInfoLine() { (void)DrawInfoPanel(box.Canvas()); }

// Shared by the paint, which passes the bitmap, and by RedrawInfoLine, which passes the box's
// canvas. False means there is no panel and nothing was drawn, so DrawInfoLine has nothing to
// copy.
bool TWGraphView::DrawInfoPanel(TCanvas& b)
{
    // Titles in the legend take the panel's place, so the two are not shown together.
    if (!graph.ShowLegend || graph.LegendNames) return false;
    const TRect panel = layout.info;
    if (panel.Width() <= 0 || panel.Height() <= 0) return false;
    ResetPenBrush(b);
    b.font = box.Font();
    const int i = graph.Selected();
    const TGraphCurve* curve = graph.Curve(i);
    if (curve == nullptr) {
        b.brushColor = box.Color();
        b.FillRect(panel);
        b.DrawEdge(panel, TEdge::SunkenOuter, kSidesAll);
    } else {
        b.brushColor = kClButtonFace;
        b.FillRect(panel);
        b.DrawEdge(panel, TEdge::SunkenOuter, kSidesAll);
        const TRect inside = Shrink(panel, 1);
        b.brushColor = curve->Color;
        b.FrameRect(inside);
        const TGraphListStep* list = graph.List(i);
        std::string stats;
        if (list != nullptr && list->Count > 0) {
            // All three figures are rounded to the decimals the list reports, so that they match
            // the cursor's value further along.
            const int d = list->DisplayDecimals();
            stats = curve->Title + "  " + IntlPick("Min.||||") + "=" + GraphNumber(FloatRoundTo(d, list->MinValue))
                + "  " + IntlPick("Moy.|||Media|") + "=" + GraphNumber(FloatRoundTo(d, list->Average)) + "  "
                + IntlPick("Max.|||Mass.|M\xE1x.") + "=" + GraphNumber(FloatRoundTo(d, list->MaxValue));
        } else {
            // Drawing changes the graph's state here: a curve without points cannot have a
            // read-out, and one left from before is dropped.
            graph.ReadoutValid = false;
        }
        if (graph.ReadoutValid && list != nullptr) {
            b.brushClear = true;
            b.font.color = kClBlack;
            const int y = inside.top + 1;
            b.TextOut(inside.left + 4, y, curve->TimeOffset != 0 ? stats + " (Offset)" : stats);
            // The cursor's time counts from the list's base time, so the base is added to get a
            // calendar date.
            const std::string when
                = SecondsToText(static_cast<TKernelTime>(graph.Cursor.Time) + list->BaseTime, kDateLong);
            // The read-out is placed from the right: the date ends 5 px before the frame, and the
            // value ends 20 px before the date.
            const int timeLeft = inside.right - 5 - b.TextWidth(when);
            b.TextOut(timeLeft, y, when);
            std::string value;
            if (list->Digital) {
                // A digital curve's unit holds both state texts, off before the bar and on after
                // it. With "Closed|Open" a value of 1 shows "Open". Without a bar the whole unit
                // is the off text and the on state shows "1"; an empty unit gives "0" and "1".
                const std::size_t bar = curve->Unit.find('|');
                const std::string off = curve->Unit.substr(0, bar);
                const std::string on = bar == std::string::npos ? std::string() : curve->Unit.substr(bar + 1);
                value = graph.Cursor.Value > 0 ? (on.empty() ? "1" : on) : (off.empty() ? "0" : off);
            } else {
                const int d = list->DisplayDecimals();
                value = IntlPick("Valeur|Value|Wert|Valore|Valor") + "="
                    + GraphNumber(FloatRoundTo(d, graph.Cursor.Value));
                // A cursor at 12.5 with a reference of 10 reads 12,5 / 2,5 followed by the unit.
                if (graph.RefSet)
                    value += " / " + GraphNumber(FloatRoundTo(d, graph.Cursor.Value - graph.Reference.Value));
                value += " " + curve->Unit;
            }
            b.TextOut(timeLeft - 20 - b.TextWidth(value), y, value);
            b.brushClear = false;
        }
    }
    return true;
}

void TWGraphView::DrawNavButton(TCanvas& canvas, int i, bool pressed)
{
    static const char* const kCaptions[8] = { "", "|<", "<<", "<", "", ">", ">>", ">|" };
    const TRect r = layout.buttons[i];
    if (r.left < 0 && r.right == 0) return;
    canvas.brushClear = true;
    canvas.DrawEdge(r, pressed ? TEdge::SunkenOuter : TEdge::RaisedOuter, kSidesAll);
    // The captions for 0 and 4 are empty: no button has number 0, and button 4 shows the name of
    // the current scale.
    TextCentred(canvas, r, i == 4 ? TimeSqualeName(graph.TimeSquale()) : std::string(kCaptions[i]));
    canvas.brushClear = false;
}

void TWGraphView::DrawTimeAxis(TCanvas& canvas)
{
    canvas.font = box.Font();
    ResetPenBrush(canvas);
    const TRect band = layout.bottom;
    const TRect plot = layout.plot;
    // Fills the whole band, so the buttons, dates, ticks and labels all have to come after it.
    canvas.FillRect(band);
    if (graph.ShowNavBar) {
        for (int i = 1; i <= 7; ++i) DrawNavButton(canvas, i, PressedButton == i);
        canvas.brushClear = true;
        const TKernelTime start = graph.StartTime();
        const std::string from = SecondsToText(start, kDateShort);
        const std::string to = SecondsToText(start + TimeSqualePeriod(graph.TimeSquale()), kDateShort);
        // The dates borrow the height of the outer buttons to stand on the same row, but start and
        // end at the plot's sides.
        TRect r1 = Shrink(layout.buttons[1], 2);
        r1.left = plot.left;
        canvas.TextRect(r1, r1.left, r1.top + (r1.Height() - canvas.TextHeight(from)) / 2, from);
        TRect r7 = Shrink(layout.buttons[7], 2);
        r7.right = plot.right;
        canvas.TextRect(r7, r7.right - canvas.TextWidth(to), r7.top + (r7.Height() - canvas.TextHeight(to)) / 2, to);
        canvas.brushClear = false;
    }

    const int scale = graph.TimeSquale();
    const int axisY = band.top;
    canvas.MoveTo(plot.left, axisY);
    canvas.LineTo(plot.right, axisY);
    const TTimeAxisScale axis = TimeAxisScale(scale);
    const int width = plot.Width();
    const int n = axis.divisions;
    TKernelTime t = graph.StartTime();
    canvas.brushClear = true;
    // Runs to n inclusive, so that both sides of the plot get a tick.
    for (int i = 0; i <= n; ++i) {
        // Multiplied before dividing, so that rounding does not add up: with 500 px and 60
        // divisions tick 7 is at 58, where seven steps of 500 / 60 = 8 would give 56.
        const int x = plot.left + i * width / n;
        const int tick = TimeAxisTickLength(scale, i);
        if (tick > 0) {
            canvas.MoveTo(x, axisY);
            canvas.LineTo(x, axisY + tick);
        }
        // t moves only at labelled ticks, so each advance below is the time between two labels and
        // not between two ticks.
        if (i % axis.labelEvery != 0) continue;
        const DateRec d = SecondsToDate(t);
        std::string label;
        int cell = 0; // 0: centred on the tick; else centred in the cell that starts there
        std::int32_t advance = 0;
        switch (scale) {
        case eScrTimeMinute:
            label = std::to_string(d.second);
            advance = 10;
            break;
        case eScrTimeQuartHeure:
            label = std::to_string(d.minute);
            advance = 60;
            break;
        case eScrTimeHeure:
            label = std::to_string(d.minute);
            advance = 600;
            break;
        case eScrTimeSemaine:
            label = IntlDayName(WeekDay(t)) + " " + Two(d.day);
            cell = width / 7;
            advance = 86400;
            break;
        case eScrTimeMois:
            label = std::to_string(d.day);
            cell = width / 31;
            advance = 86400;
            break;
        case eScrTimeAnnee:
            label = YearAxisMonthLabel(d.month);
            cell = width / 12;
            // Always 31 days, yet each month gets one label: from 1 January of a common year the
            // steps reach 1 February, 4 March, 4 April and so on to 8 December. Only the month's
            // name is shown, so the drifting day does no harm.
            advance = 2678400;
            break;
        default: // half day, day
            label = std::to_string(d.hour);
            advance = 3600;
            break;
        }
        t += advance;
        // A label centred in a cell has no cell after the last tick.
        if (cell > 0 && i == n) continue;
        const int w = canvas.TextWidth(label);
        // Labels start 10 px below the axis, where an ordinary labelled tick ends.
        canvas.TextOut(cell > 0 ? x + (cell - w) / 2 : x - w / 2, axisY + 10, label);
    }
    canvas.brushClear = false;
}

void TWGraphView::DrawMargins(TCanvas& canvas)
{
    ResetPenBrush(canvas);
    canvas.FillRect(layout.left);
    canvas.FillRect(layout.right);
}

void TWGraphView::DrawPlot(TCanvas& canvas)
{
    // The whole plot is composed off screen and reaches the box in the single copy at the end.
    TBitmapCanvas& b = bitmap;
    b.font = canvas.font;
    ResetPenBrush(b);
    const TRect plot = layout.plot;
    if (background && !background->Empty()) {
        b.StretchDraw(plot, background);
    } else {
        b.brushColor = graph.BackColor;
        b.FillRect(plot);
    }
    const int selected = graph.Selected();
    // Goes through the curves in order of number and draws those whose kind is wanted. The
    // selected one is held back in each pass, since it is drawn by itself afterwards.
    const auto layer = [&](auto wanted) {
        for (int i = 1; i <= kGraphCurveMax; ++i) {
            const TGraphCurve* curve = graph.Curve(i);
            if (i != selected && curve != nullptr && wanted(curve->Kind)) DrawCurve(i);
        }
    };
    // Later drawings cover earlier ones, so the order is grids, thresholds, traces and at last the
    // selected curve.
    layer([](std::uint8_t kind) { return kind == eStyleGrille; });
    layer([](std::uint8_t kind) { return kind == eStyleSeuil; });
    layer([](std::uint8_t kind) { return IsTraceStyle(kind); });
    if (selected > 0) DrawCurve(selected);
    b.brushColor = box.Color();
    canvas.CopyRect(plot, b.Image(), plot);
}

void TWGraphView::DrawTimeGrid()
{
    TBitmapCanvas& b = bitmap;
    const TRect plot = layout.plot;
    const TTimeAxisScale axis = TimeAxisScale(graph.TimeSquale());
    // The loop leaves out the plot's own sides, and the test inside also drops lines within 5 px
    // of them. On the day with a plot of 960 px there is a line every 40 px, 23 in all.
    for (int i = axis.gridEvery; i < axis.divisions; i += axis.gridEvery) {
        const int x = plot.left + i * plot.Width() / axis.divisions;
        if (x <= plot.left + 5 || x >= plot.right - 5) continue;
        b.MoveTo(x, plot.bottom);
        b.LineTo(x, plot.top);
    }
}

void TWGraphView::DrawCurve(int i)
{
    const TGraphCurve* def = graph.Curve(i);
    const TRect plot = layout.plot;
    if (def == nullptr || plot.Height() <= 0) return;
    const TGraphListStep* list = graph.List(i);
    // A threshold or a grid needs no points and is drawn from its definition alone; for a trace,
    // list is known to be valid and not empty from here on.
    if (IsTraceStyle(def->Kind) && (list == nullptr || list->Count <= 0)) return;
    if (!IsTraceStyle(def->Kind) && def->Kind != eStyleSeuil && def->Kind != eStyleGrille) return;
    TBitmapCanvas& b = bitmap;
    // Must come before the copy below, so that curve holds the scale after it has been adjusted.
    graph.ApplyAutoRange(i);
    const TGraphCurve curve = *graph.Curve(i);
    b.penColor = curve.Color;
    // A width below 1 is drawn 1 px wide, and for thresholds and grids it also selects a broken
    // line. In GDI such pen styles show only at a width of 1.
    b.penWidth = std::clamp(curve.Width, 1, 255);
    b.penStyle = TPenStyle::Solid;
    b.font.color = curve.Color;
    b.brushColor = graph.BackColor;
    b.brushClear = false;
    const auto y = [&](double v) { return graph.ValueToY(curve, v); };

    if (curve.Kind == eStyleSeuil) {
        if (curve.Width < 1) b.penStyle = TPenStyle::Dash;
        const int line = y(curve.Value);
        b.MoveTo(plot.left, line);
        b.LineTo(plot.right, line);
        const std::string label = " " + GraphNumber(curve.Value) + " " + curve.Unit + " ";
        // Set before the text is measured, because bold text is wider and the label has to end at
        // the plot's right side.
        b.font.bold = true;
        const TSize size = b.TextExtent(label);
        b.brushClear = true;
        b.TextRect({ plot.right - size.width, line - size.height, plot.right, line }, plot.right - size.width,
            line - size.height, label);
        b.font.bold = false;
        b.brushClear = false;
        b.brushColor = box.Color();
        return;
    }
    if (curve.Kind == eStyleGrille) {
        if (curve.Width < 1) b.penStyle = TPenStyle::Dot;
        DrawTimeGrid();
        const std::vector<double> values = GridLineValues(curve.ScaleMin, curve.ScaleMax, curve.Value);
        int decimals = 0;
        // All labels get the decimals of the value that needs the most, 8 at the most: 0.25, 0.5
        // and 0.75 all get two.
        for (double v : values) decimals = std::max(decimals, std::min(8, FloatDecimalCount(v)));
        std::vector<std::string> labels;
        int widest = 0;
        for (double v : values) {
            labels.push_back(" " + FloatToText(TTrim::Keep, decimals, ',', v) + " " + curve.Unit + " ");
            widest = std::max(widest, b.TextWidth(labels.back()));
        }
        b.brushClear = true;
        for (std::size_t k = 0; k < values.size(); ++k) {
            const int line = y(values[k]);
            // Catches the first value of GridLineValues when it lies beyond the scale.
            if (line < plot.top || line > plot.bottom) continue;
            // Lines begin after the widest label, so the labels form a column aligned to the right
            // and no line runs through them.
            b.MoveTo(plot.left + widest, line);
            b.LineTo(plot.right, line);
            b.TextOut(plot.left + widest - b.TextWidth(labels[k]), line - 7, labels[k]);
        }
        b.brushClear = false;
        b.brushColor = box.Color();
        return;
    }

    // Digital curves are stacked by number, each on a base line of its own. In a plot 220 px high
    // h is 10, so curve 3 has its base 30 px above the bottom and its bars are 5 px high.
    const int h = plot.Height() / 22;
    const int base = plot.bottom - h * i;
    if (curve.Kind == eStyleDigital) {
        b.MoveTo(plot.left, base);
        b.LineTo(plot.right, base);
    } else if (graph.Selected() == i) {
        b.brushClear = true;
        b.TextOut(plot.left + 2, plot.top, GraphNumber(curve.ScaleMax) + curve.Unit);
        b.TextOut(plot.left + 2, plot.bottom - 14, GraphNumber(curve.ScaleMin) + curve.Unit);
        b.brushClear = false;
    }

    b.font.color = kClBlack;
    b.brushColor = curve.Color;
    // A column of -1 means that the step has none stored, and it is then worked out from the time.
    const auto xOf = [&](const TGraphStep& step) { return step.X != -1 ? step.X : graph.TimeToX(step.Time); };
    // One step alone gives neither a line nor a bar, so it is drawn as a plus sign whatever the
    // curve's style.
    const std::uint8_t kind = list->Count == 1 ? std::uint8_t(eStyleCroix) : curve.Kind;
    if (kind == eStyleDigital) {
        // Adjacent filled bars are one rectangle: the same pixels in one operation.
        int runFrom = 0;
        int runTo = 0;
        bool inRun = false;
        const auto flush = [&] {
            if (inRun) b.FillRect({ runFrom, base - h / 2, runTo, base });
            inRun = false;
        };
        // Each step lasts until the next one, so the loop draws the intervals between steps and
        // the value that counts is the earlier step's. Steps at 10, 20, 30 and 45 with the values
        // 1, 1, 0, 0 give one rectangle from 10 to 30.
        for (std::int32_t k = 1; k < list->Count; ++k) {
            const TGraphStep& prev = list->Steps[k - 1];
            const int x0 = xOf(prev);
            const int x1 = xOf(list->Steps[k]);
            // As a negation this also takes NaN for off.
            if (!(prev.First > 0)) {
                flush();
                continue;
            }
            // The last interval of a live list is only outlined. The run before it is flushed
            // first, so that it is not joined to the outline.
            if (list->Live && k == list->Count - 1) {
                flush();
                b.FrameRect({ x0, base - h / 2, x1, base });
                continue;
            }
            if (inRun && runTo == x0) {
                runTo = x1;
            } else {
                flush();
                runFrom = x0;
                runTo = x1;
                inRun = true;
            }
        }
        // A run that lasts until the final step is still open here and would otherwise not be
        // drawn.
        flush();
    } else if (kind == eStyleLigne) {
        // points belongs to the view and is refilled for each curve, so its storage is used again
        // from paint to paint.
        points.clear();
        for (std::int32_t k = 0; k < list->Count; ++k) {
            const TGraphStep& step = list->Steps[k];
            const int x = xOf(step);
            points.push_back({ x, y(step.First) });
            // A step may stand for several values in one pixel column. With First 3, Max 9, Min 1
            // and Last 4 the line goes from 3 up to 9, down to 1 and back to 4, from where it runs
            // on to the next step.
            if (step.Last != step.First || step.Max != step.First || step.Min != step.First) {
                // The column's stroke from its largest to its smallest value, then on from its last: the
                // same pixels as a separate stroke, in the one polyline of the curve.
                points.push_back({ x, y(step.Max) });
                points.push_back({ x, y(step.Min) });
                points.push_back({ x, y(step.Last) });
            }
        }
        if (points.size() == 1) points.push_back(points.front());
        b.Polyline(points);
    } else {
        for (std::int32_t k = 0; k < list->Count; ++k) {
            const TGraphStep& step = list->Steps[k];
            const int x = xOf(step);
            const bool varies = step.Last != step.First || step.Max != step.First || step.Min != step.First;
            const double at[4] = { step.First, step.Max, step.Min, step.Last };
            // A step whose four values are equal gets one mark, otherwise one for each value, all
            // in the same column.
            for (int p = 0; p < (varies ? 4 : 1); ++p) {
                const int py = y(at[p]);
                if (kind == eStylePoint) {
                    // The right and bottom edges are exclusive, so the dot is 5 px across with its
                    // centre on the value.
                    b.Ellipse({ x - 2, py - 2, x + 3, py + 3 });
                } else {
                    // The plus sign in one stroke: across, back to the middle over the same pixels, then down.
                    const TPoint plus[] = { { x - 2, py }, { x + 3, py }, { x, py }, { x, py - 2 }, { x, py + 3 } };
                    b.Polyline(plus);
                }
            }
        }
    }
    b.brushColor = box.Color();
}

} // namespace graphengine
