#pragma once

#include "graphengine/WGrphDraw.h"
#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// How the trend graph paints itself on its paint box: the bands and margins on the box's canvas, the plot
// and the information panel on an off-screen bitmap copied to the box in one operation each.
//
// Bands, from the top: the legend band (legend items and the information panel of the selected curve), the
// plot between its two margins, and the bottom band with the graduated time axis, the period's dates and the
// seven navigation buttons. The unit of the margins is the font size in points taken as pixels.
namespace graphengine {

struct TGraphLayout {
    TRect client;
    TRect top; // legend band
    TRect plot; // inside the plot's bevel
    TRect left; // margins beside the plot
    TRect right;
    TRect bottom; // time axis and navigation
    TRect info; // information panel (what the legend items leave of the band)
    std::array<TRect, kGraphCurveMax> legend {}; // (-1, -1, 0, 0) for a curve not shown
    std::array<bool, kGraphCurveMax> legendShown {};
    std::array<TRect, 8> buttons {}; // 1..7; (-1, -1, 0, 0) without the navigation bar
};

// The ticks of the time axis of a scale: N divisions, the label every `labelEvery` ticks, and the grid's
// lines every `gridEvery` divisions.
struct TTimeAxisScale {
    int divisions = 0;
    int labelEvery = 1;
    int gridEvery = 1;
};
TTimeAxisScale TimeAxisScale(int scale);
// The length of tick i below the axis line (0: none).
int TimeAxisTickLength(int scale, int i);

// The horizontal lines of a grid curve: v = ScaleMin + k·Value for k = 1, 2, ..., the first always, the next
// while v + Value < ScaleMax. None when Value is not above 0. Bounded (a plot shows no more lines than pixels).
std::vector<double> GridLineValues(double scaleMin, double scaleMax, double step);

// A number as the graph writes it: up to eight decimals, trailing zeros trimmed.
std::string GraphNumber(double value);

class TWGraphView {
public:
    // Paints the model on the box (the box's OnPaint is taken).
    TWGraphView(TPaintBox& box, TWGraph& graph);
    TWGraphView(const TWGraphView&) = delete;
    TWGraphView& operator=(const TWGraphView&) = delete;

    void Paint(TCanvas& canvas);
    [[nodiscard]] const TGraphLayout& Layout() const { return layout; }
    // The off-screen bitmap of the last paint.
    [[nodiscard]] TBitmapCanvas& Bitmap() { return bitmap; }

    // The background picture stretched over the plot (none: the plot is filled with BackColor).
    void SetBackground(std::shared_ptr<const TBitmap> picture) { background = std::move(picture); }
    // The navigation button held down (1..7, 0 none): drawn sunken.
    int PressedButton = 0;
    // The information panel drawn again straight on the box, over the last paint: the cursor's read-out while
    // the inverting cursor shows (a new paint would take the cursor away).
    void RedrawInfoLine();

private:
    void ComputeLayout(TCanvas& canvas);
    void DrawLegend(TCanvas& canvas);
    void DrawInfoLine(TCanvas& canvas);
    // The panel on a canvas (the bitmap in a paint); false when the graph shows none.
    bool DrawInfoPanel(TCanvas& target);
    void DrawTimeAxis(TCanvas& canvas);
    void DrawNavButton(TCanvas& canvas, int i, bool pressed);
    void DrawMargins(TCanvas& canvas);
    void DrawPlot(TCanvas& canvas);
    void DrawCurve(int i);
    void DrawTimeGrid();
    void ResetPenBrush(TCanvas& canvas) const;
    [[nodiscard]] int FontSize() const;

    TPaintBox& box;
    TWGraph& graph;
    TBitmapCanvas bitmap;
    TGraphLayout layout;
    std::shared_ptr<const TBitmap> background;
    std::vector<TPoint> points; // one curve's polyline, kept between paints
    TRect loadedPlot { -1, -1, 0, 0 }; // the plot the point lists were last loaded for
};

} // namespace graphengine
