#pragma once

#include "graphengine/WGrphTool.h"
#include "kernel/K2Time.h"
#include "platform/os/PathMapper.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The trend-graph engine's model: up to 20 curve definitions over one time window, the decimated point list of
// each trace for that window, loading from the local trace files, navigation in time and the cursor's value
// lookup. Drawing, the mouse and the menus are built on this model by the window layer.
//
// Times are kernel seconds (local time since 2000-01-01); trace files count from 1993-01-31 and are read with
// their dates turned into kernel time. Every trace file is named as a control names it and goes through the
// control's path mapper.
namespace graphengine {

constexpr int kGraphCurveMax = 20;
constexpr std::int32_t kGraphStepMax = 5000;

// One curve definition, copied whole. Texts are cut to their widths when set through SetCurve.
struct TGraphCurve {
    std::string Path; // local trace file of a trace curve (255); empty for thresholds and grids
    std::string Title; // legend, hints, information panel and value table (31)
    std::string Unit; // unit; for a digital trace "off|on" (7)
    std::uint32_t Color = 0x808080;
    std::int32_t Width = 1; // below 1: thresholds dashed, grids dotted
    std::uint8_t Kind = eStyleNone; // sGraphStyle
    double ScaleMax = 100.0;
    double ScaleMin = 0.0;
    double Value = 50.0; // threshold level or grid step
    std::int32_t TimeOffset = 0; // the curve shows [StartTime + TimeOffset, + period] over the window
    bool AutoRange = false;
    bool TraceFull = false; // hold-fill between the records of a trace with a recording period
    std::string Memo; // legend hint (255)
    std::uint8_t Digit = 10; // value width in the value table
    std::uint8_t Decimal = 2; // value decimals in the value table
};

// The cuts a definition's texts get (Path and Memo 255, Title 31, Unit 7 characters).
TGraphCurve CutCurveTexts(TGraphCurve curve);

struct TGraphStep {
    double First = 0.0;
    double Last = 0.0;
    double Max = 0.0;
    double Min = 0.0;
    std::int32_t X = -1; // pixel column, -1 = not computed
    std::int32_t Time = 0; // display time of the last sample merged in
};

// A time and a value: a sample, the cursor, the reference.
struct TGraphPoint {
    std::int32_t Time = 0;
    double Value = 0.0;
};

class TWGraph;

// The point list of one curve: one step per sample for a digital list, one per pixel column otherwise (with
// the column's first, last, largest and smallest value), and statistics over every sample added.
class TGraphListStep {
public:
    std::array<TGraphStep, kGraphStepMax> Steps {}; // Steps[0] is step 1
    std::int32_t Count = 0;
    std::int32_t BaseTime = 0;
    bool Digital = false;
    bool Live = false;
    std::int32_t SampleCount = 0;
    double MinValue = 0.0;
    double MaxValue = 0.0;
    double Average = 0.0;
    double Sum = 0.0;

    // Empties the list and zeroes its statistics.
    void Clear();
    // False when the list is full (nothing stored).
    bool AddSample(const TGraphPoint& sample, const TWGraph& graph);
    // Step i (1..Count); false out of range.
    bool GetStep(std::int32_t i, TGraphStep& step) const;
    // The value at the cursor's time (the time may move to a step's); false when empty or before the first step.
    bool ValueAt(TGraphPoint& cursor, bool freeX) const;
    // Decimals for the statistics texts: 7 less the integer digits of the extremes, 0 beyond 6 digits.
    int DisplayDecimals() const;
};

class TWGraph {
public:
    explicit TWGraph(const TPathMapper& paths);
    ~TWGraph();
    TWGraph(const TWGraph&) = delete;
    TWGraph& operator=(const TWGraph&) = delete;

    // ---- the window
    TKernelTime StartTime() const { return startTime; }
    void SetStartTime(TKernelTime t); // reloads
    sGraphTimeSquale TimeSquale() const { return timeSquale; }
    void SetTimeSquale(sGraphTimeSquale scale); // recomputes SecPerPixel only; the caller reloads
    // The plot rectangle (left, top inclusive; right, bottom exclusive) as the layout places it; the first call
    // marks the layout done, which loading waits for.
    void SetPlotRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    bool LayoutDone() const { return layoutDone; }
    void UpdateScale();
    double SecPerPixel() const { return secPerPixel; }
    std::int32_t TimeToX(double t) const;
    std::int32_t ValueToY(const TGraphCurve& curve, double v) const;

    // ---- curves 1..20; other indexes are ignored (nullptr, no change)
    void SetCurve(int i, const TGraphCurve& curve);
    const TGraphCurve* Curve(int i) const;
    const TGraphListStep* List(int i) const;
    bool IsCurveShown(int i) const;
    int ShownCurveCount() const;
    void ResetCurves(bool reset);
    void SelectCurve(int i);
    int Selected() const { return selected; }

    // ---- loading
    void LoadCurve(int i);
    void LoadAllCurves();
    void Reload();
    void ApplyAutoRange(int i);
    // Largest last-record time over the curves' trace files; 0 when none.
    TKernelTime LatestSampleTime() const;
    // Records read from trace files by the loads since the last reset (the cost of a window).
    std::int64_t RecordsRead() const { return recordsRead; }
    void ResetRecordsRead() { recordsRead = 0; }

    // ---- navigation: 1 start of the time base, 2 back a period, 3 back a small step, 4 forward a small step,
    // 5 forward a period, 6 the end
    void Navigate(int action, bool shiftHeld);
    void GoToEnd();

    // ---- the cursor read-out
    TGraphPoint Cursor;
    TGraphPoint Reference;
    bool ReadoutValid = false;
    bool RefSet = false;
    bool FreeX = false;
    bool FreeY = false;
    bool HorizontalTest = false;
    TKernelTime LastClickTime = 0;

    // ---- set by the host
    std::uint32_t BackColor = 0;
    bool ShowLegend = false;
    bool LegendNames = false;
    bool ShowNavBar = false;
    bool Border = true;

    std::function<void()> OnLoadTrace;
    std::function<void()> OnNavig;
    std::function<void()> OnRepaint; // the drawing layer's repaint
    std::function<void(bool busy)> OnBusy; // the hourglass screen cursor while curves load

private:
    void InitDefaults();
    void ClearReadout();

    const TPathMapper& paths;
    std::array<TGraphCurve, kGraphCurveMax> curves {};
    std::array<std::unique_ptr<TGraphListStep>, kGraphCurveMax> lists {};
    TKernelTime startTime = 0;
    sGraphTimeSquale timeSquale = kDefaultTimeSquale;
    double secPerPixel = 1.0;
    std::int32_t plotLeft = 0;
    std::int32_t plotTop = 0;
    std::int32_t plotRight = 0;
    std::int32_t plotBottom = 0;
    bool layoutDone = false;
    int selected = 0;
    std::int64_t recordsRead = 0;
};

} // namespace graphengine
