#pragma once

// The history graph control of the page builder: a time window over up to 20 tracks (trace blocks, threshold
// lines, grids), its navigation by the page's query and the browser session, and the reduction of a trace's
// samples to at most one point per pixel column. The control lives for one page request; only the window start
// (<id>_GSTi) and the scale (<id>_GSql) outlive it, as values of the browser session, so that navigating one
// graph never moves another. THTMLCtrlGrphHTML (graph/Graph_CtrlHTML.h) writes what this computes.
//
// Owns its tracks; holds the builder, the owner node, the prepared graph and the actor without owning them.

#include "html/HTMLControl.h"
#include "kernel/K2Time.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class THTMLBuffer;
class TNodFnctTrace;
class TTrace;
class THTMLCtrlGrph;

inline constexpr int kGraphScaleCount = 8;
inline constexpr int kGraphScaleYear = 7;
inline constexpr std::int32_t kGraphMonthShift = 2678400;
inline constexpr int kGraphTrackMax = 20;
inline constexpr std::int32_t kGraphPointMax = 17000;
inline constexpr std::int32_t kGraphSizeMin = 50;
inline constexpr std::int32_t kGraphSizeMax = 2000;
inline constexpr std::int32_t kGraphColumnLimit = 10000;

// Window length of a scale (clamped to 0..7), in seconds.
std::int32_t GraphScaleSeconds(int scale);
// Step of the one-step buttons and length of the window's last step (the Year's is one calendar month).
std::int32_t GraphScaleStep(int scale);
int GraphClampScale(std::int64_t scale);
// The month of a kernel time moved by `months` (December + 1 is January of the next year), the time of day
// kept; a day the target month lacks becomes its last day.
TKernelTime GraphShiftMonths(TKernelTime t, int months);
// A decimal integer of the query (an optional sign and digits only); false for any other text.
[[nodiscard]] bool GraphParseInt(std::string_view text, std::int64_t& value);

enum class TGraphTrackKind : std::uint8_t {
    None = 0,
    Threshold = 1,
    Grid = 2,
    Trace = 4,
};

// What a producer hands to THTMLCtrlGrph::AddTrack.
struct TGraphTrackDesc {
    static constexpr std::size_t kPathMax = 127;
    static constexpr std::size_t kTitleMax = 31;
    static constexpr std::size_t kUnitMax = 15;

    TGraphTrackKind kind = TGraphTrackKind::None;
    std::int32_t timeOffset = 0; // seconds; the trace is read this much earlier and drawn as if later
    std::string path; // root path of the trace block; empty for a threshold or a grid
    std::string title;
    std::string unit;
    std::uint32_t colour = 0; // 0xRRGGBB
    std::int32_t lineWidth = 1;
    double maximum = 0.0; // maximum == minimum asks for an automatic scale
    double minimum = 0.0;
    double value = 0.0; // the threshold, or the grid's step
};

// One reduced point: the samples that fell into one pixel column.
struct TGraphPoint {
    double first = 0.0;
    double last = 0.0;
    double highest = 0.0;
    double lowest = 0.0;
    std::int32_t count = 0;
    std::int32_t column = 0;

    bool Flat() const { return first == last && first == highest && first == lowest; }
};

class THCGTrace {
public:
    THCGTrace(THTMLCtrlGrph& owner, const TGraphTrackDesc& desc);
    virtual ~THCGTrace() = default;
    THCGTrace(const THCGTrace&) = delete;
    THCGTrace& operator=(const THCGTrace&) = delete;

    // Reads the window's samples of the trace block the path names (none without block or trace object).
    void LoadSamples(std::int32_t limit);
    // Adds one sample (kernel time, value) by the per-column reduction; false at the point cap.
    bool AddPoint(TKernelTime time, double value);
    // Point n, 1-based; nullptr outside 1..PointCount.
    const TGraphPoint* GetPoint(std::int32_t n) const;
    std::int32_t PointCount() const { return static_cast<std::int32_t>(m_points.size()); }

    // The trace block the path names, nullptr when none (looked up once).
    TNodFnctTrace* Block();
    // The first sample's time and the last sample's time of the trace; false without trace.
    [[nodiscard]] bool TakeFirstDate(TKernelTime& time);
    [[nodiscard]] bool TakeLastDate(TKernelTime& time);

    const TGraphTrackDesc& Desc() const { return m_desc; }
    THTMLCtrlGrph& Owner() const { return m_owner; }
    bool Step() const { return m_step; }
    bool HasRange() const { return m_hasRange; }
    double Lowest() const { return m_lowest; }
    double Highest() const { return m_highest; }
    // The track's trace block records booleans.
    bool Digital();

private:
    void Widen(double value);
    // The window's analog samples read in blocks from the file; false when the file is no analog trace (the
    // trace object's reads are used then).
    bool LoadAnalogBlocks(TTrace& trace, TKernelTime from, TKernelTime to, std::int32_t limit);
    std::int64_t ColumnEnd(std::int32_t column, TKernelTime known) const;

    THTMLCtrlGrph& m_owner;
    TGraphTrackDesc m_desc;
    bool m_step = false;
    std::vector<TGraphPoint> m_points;
    bool m_hasRange = false;
    double m_lowest = 0.0;
    double m_highest = 0.0;
    bool m_blockLooked = false;
    TNodFnctTrace* m_block = nullptr;
};

// The arguments of a graph: which node makes it, its look and its default window.
struct TGraphSettings {
    bool navigationBar = true;
    bool legend = true;
    std::int32_t fontSize = 10;
    std::string background; // "#RRGGBB"; anything else is white
    std::int64_t defaultScale = 4;
    TKernelTime endTime = 0; // 0: now
    std::int32_t height = 300;
    std::int32_t width = 600;
    TNod* prepared = nullptr; // the prepared graph drawn, if any
    TNod* actor = nullptr; // the synoptic actor that shows it, if any
    std::int32_t actorNumber = 0;
};

class THTMLCtrlGrph : public THTMLControl {
public:
    THTMLCtrlGrph(THTMLBuffer& html, TNod* owner, const TGraphSettings& settings);
    ~THTMLCtrlGrph() override;

    // Once the builder has given the control its element id (or with the name given): reads the session values
    // of the name and the navigation parameters of the query (removing those it applied), and keeps the session
    // values up to date. Tracks are added after.
    virtual void Init(std::string_view name = {});

    virtual std::int32_t ColumnOf(TKernelTime time) const;
    virtual void WriteLegend() { }
    virtual void WriteNavigationBar(int top, int left, bool withBounds, int width, int height);
    virtual bool AddTrack(const TGraphTrackDesc& desc);

    // The start of the window that holds t in its last step.
    TKernelTime LatestStart(TKernelTime t) const;
    // t rounded down to the scale's alignment step (Year: the first of the month, time of day kept).
    TKernelTime AlignStart(TKernelTime t) const;

    THTMLBuffer& Html() const { return m_html; }
    const std::string& Name() const { return m_name; }
    std::string ShiftName() const { return m_name + "_GBp"; }
    std::string EdgeName() const { return m_name + "_GBpl"; }
    std::string ScaleName() const { return m_name + "_GSql"; }
    std::string StartName() const { return m_name + "_GSTi"; }

    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    TKernelTime Start() const { return m_start; }
    int Scale() const { return m_scale; }
    std::int32_t WindowSeconds() const { return GraphScaleSeconds(m_scale); }
    double SecondsPerPixel() const { return m_secondsPerPixel; }
    bool Live() const { return m_live; }
    bool WantsFirst() const { return m_wantsFirst; }
    bool Legend() const { return m_legend; }
    bool NavigationBar() const { return m_navigationBar; }
    std::int32_t FontSize() const { return m_fontSize; }
    std::uint32_t Background() const { return m_background; }
    std::int32_t PointLimit() const { return m_pointLimit; }
    TNod* Prepared() const { return m_prepared; }
    TNod* Actor() const { return m_actor; }
    std::int32_t ActorNumber() const { return m_actorNumber; }
    TNod* OwnerNod() const { return m_owner; }
    std::int32_t TrackCount() const { return static_cast<std::int32_t>(m_tracks.size()); }
    THCGTrace& Track(std::int32_t index) const { return *m_tracks[static_cast<std::size_t>(index)]; }

protected:
    void SetPointLimit(std::int32_t limit) { m_pointLimit = limit; }
    void SetSize(std::int32_t width, std::int32_t height);

private:
    void InitStart();
    void StoreStart();
    void ApplyNavigation();
    void MoveStart(std::int64_t start);

    THTMLBuffer& m_html;
    TNod* m_owner;
    TNod* m_prepared;
    TNod* m_actor;
    std::int32_t m_actorNumber;
    TGraphSettings m_settings;
    TKernelTime m_endTime = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    TKernelTime m_start = 0;
    int m_scale = 0;
    bool m_legend = true;
    bool m_navigationBar = true;
    std::int32_t m_fontSize = 10;
    std::uint32_t m_background = 0xFFFFFF;
    std::string m_name;
    double m_secondsPerPixel = 0.0;
    std::vector<std::unique_ptr<THCGTrace>> m_tracks;
    std::int32_t m_pointLimit = 0;
    bool m_wantsFirst = false;
    bool m_live = false;
    bool m_hasFirst = false;
    TKernelTime m_first = 0;
    bool m_hasLast = false;
    TKernelTime m_last = 0;
};
