// The history graph control: the scales and their window arithmetic, the navigation by the query and the
// session (shifts, calendar months, the scale, zoom, first and latest samples, the browser's size), the tracks
// it takes, and the reduction of a trace's samples to one point per pixel column.

#include "GraphFixtures.h"
#include "entries/FuzzGraph.h"
#include "entries/FuzzSeeds.h"
#include "kernel/K2Context.h"
#include "support/PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

TKernelTime At(int year, int month, int day, int hour, int minute, int second = 0)
{
    return PartsToSeconds(year, month, day, hour, minute, second, 0);
}

class GraphCtrl : public TGraphTest {
protected:
    // A graph "G" of the owner's tree made for the request.
    THTMLCtrlGrph& Graph(THTMLBuffer& page, TGraphSettings settings = {})
    {
        THTMLCtrlGrph& graph = page.MakeControl<THTMLCtrlGrph>(page, resource, settings);
        graph.Init("G");
        return graph;
    }
    TGraphSettings Settings(int scale, TKernelTime end, std::int32_t width = 600)
    {
        TGraphSettings settings;
        settings.defaultScale = scale;
        settings.endTime = end;
        settings.width = width;
        return settings;
    }
    std::string Stored(std::string_view name)
    {
        std::string value;
        return SessionValues().GetValue(name, value) ? value : "(none)";
    }
};

TEST_F(GraphCtrl, ScalesAlignTheirStartAndTheLiveWindowEndsInItsLastStep)
{
    struct Case {
        int scale;
        std::int32_t window;
        TKernelTime end;
        TKernelTime aligned;
        TKernelTime liveStart;
    };
    const TKernelTime t = At(2007, 5, 15, 14, 37, 23);
    const std::vector<Case> cases = {
        { 0, 60, t, At(2007, 5, 15, 14, 37, 20), At(2007, 5, 15, 14, 36, 30) },
        { 1, 900, t, At(2007, 5, 15, 14, 37), At(2007, 5, 15, 14, 23) },
        { 2, 3600, t, At(2007, 5, 15, 14, 30), At(2007, 5, 15, 13, 40) },
        { 3, 43200, t, At(2007, 5, 15, 14, 0), At(2007, 5, 15, 3, 0) },
        { 4, 86400, t, At(2007, 5, 15, 14, 0), At(2007, 5, 14, 15, 0) },
        { 5, 604800, t, At(2007, 5, 15, 0, 0), At(2007, 5, 9, 0, 0) },
        { 6, 2678400, t, At(2007, 5, 15, 0, 0), At(2007, 4, 15, 0, 0) },
        { 7, 31622400, t, At(2007, 5, 1, 14, 37, 23), At(2006, 5, 31, 14, 37, 23) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SessionValues().values.clear();
        THTMLCtrlGrph& graph = Graph(Request(), Settings(c.scale, c.end));
        EXPECT_EQ(GraphScaleSeconds(c.scale), c.window);
        EXPECT_EQ(graph.AlignStart(c.end), c.aligned);
        EXPECT_EQ(graph.Start(), c.liveStart);
        EXPECT_TRUE(graph.Live());
        EXPECT_EQ(Stored("G_GSTi"), std::to_string(c.liveStart));
        EXPECT_DOUBLE_EQ(graph.SecondsPerPixel(), c.window / 600.0);
    }
    // A default scale out of range is clamped (the trace actor passes 900: the Year).
    SessionValues().values.clear();
    EXPECT_EQ(Graph(Request(), Settings(900, t)).Scale(), 7);
    SessionValues().values.clear();
    EXPECT_EQ(Graph(Request(), Settings(-3, t)).Scale(), 0);
}

TEST_F(GraphCtrl, NavigationShiftsTheWindowAndKeepsItInTheSession)
{
    const TKernelTime now = Now();
    const TKernelTime weekEnd = now - 30 * kSecondsPerDay;
    (void)Graph(Request(), Settings(5, weekEnd));
    const TKernelTime first = std::stoi(Stored("G_GSTi"));

    // Back one window on the Week scale moves the start by 604800 s.
    EXPECT_EQ(Graph(Request("G_GBp=-604800&"), Settings(5, weekEnd)).Start(), first - 604800);
    EXPECT_EQ(Stored("G_GSTi"), std::to_string(first - 604800));
    EXPECT_FALSE(html->HasQueryParam("G_GBp"));
    // With no parameter the session's start stays.
    EXPECT_EQ(Graph(Request(), Settings(5, weekEnd)).Start(), first - 604800);
    // Forward one window past now: the start is now - 604800.
    for (int i = 0; i < 7; ++i) (void)Graph(Request("G_GBp=604800&"), Settings(5, weekEnd));
    EXPECT_EQ(Stored("G_GSTi"), std::to_string(now - 604800));

    // Another graph's name keeps its own window.
    THTMLBuffer& other = Request();
    THTMLCtrlGrph& h = other.MakeControl<THTMLCtrlGrph>(other, resource, Settings(5, weekEnd));
    h.Init("H");
    EXPECT_EQ(h.Start(), first);
}

TEST_F(GraphCtrl, YearStepsByCalendarMonthsAndKeepsToTheTargetMonthsLastDay)
{
    struct Case {
        TKernelTime from;
        std::string shift;
        TKernelTime to;
    };
    const std::vector<Case> cases = {
        { At(2005, 3, 1, 0, 0), "-2678400", At(2005, 2, 1, 0, 0) },
        { At(2005, 1, 1, 0, 0), "-2678400", At(2004, 12, 1, 0, 0) },
        { At(2005, 12, 1, 0, 0), "2678400", At(2006, 1, 1, 0, 0) },
        // The month shift of a start on a day the target month lacks gives that month's last day.
        { At(2005, 3, 31, 0, 0), "2678400", At(2005, 4, 30, 0, 0) },
        { At(2004, 3, 31, 0, 0), "-2678400", At(2004, 2, 29, 0, 0) },
    };
    EXPECT_EQ(GraphShiftMonths(At(2005, 3, 31, 8, 30), 1), At(2005, 4, 30, 8, 30)); // the time of day kept
    EXPECT_EQ(GraphShiftMonths(At(2059, 12, 1, 8, 30), 1), At(2059, 12, 1, 8, 30)); // past the calendar: kept
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift + " from " + SecondsToText(c.from, kDateLong));
        EXPECT_EQ(GraphShiftMonths(c.from, c.shift[0] == '-' ? -1 : 1), c.to);
        ASSERT_TRUE(SessionValues().SetValue("G_GSTi", std::to_string(c.from)));
        // The Year scale keeps the session's start as its first of the month; the Month scale does not align
        // days, so it shows the shift of a start on the 31st.
        THTMLCtrlGrph& graph = Graph(Request("G_GBp=" + c.shift), Settings(6, c.from));
        EXPECT_EQ(graph.Start(), c.to);
    }
}

TEST_F(GraphCtrl, ScaleZoomAndEdgesComeFromTheQuery)
{
    const TKernelTime start = At(2007, 5, 10, 8, 0);
    ASSERT_TRUE(SessionValues().SetValue("G_GSTi", std::to_string(start)));

    // GrScale with "-" on the Hour scale: Half-day, centred one hour after the old start.
    THTMLCtrlGrph& zoomed = Graph(Request("GrScale=-3600&"), Settings(2, start));
    EXPECT_EQ(zoomed.Scale(), 3);
    EXPECT_EQ(zoomed.Start(), start + 3600 - 43200 / 2);
    EXPECT_EQ(Stored("G_GSql"), "3");
    // Zoom in from the Half-day: the Hour, centred 3 hours after.
    THTMLCtrlGrph& in = Graph(Request("GrScale=10800&"), Settings(2, start));
    EXPECT_EQ(in.Scale(), 2);
    EXPECT_EQ(in.Start(), in.AlignStart(start + 3600 - 43200 / 2 + 10800 - 1800));

    // The scale select: kept in the session, removed from the query, window made anew.
    SessionValues().values.clear();
    THTMLCtrlGrph& year = Graph(Request("G_GSql=7&X=1&"), Settings(2, start));
    EXPECT_EQ(year.Scale(), 7);
    EXPECT_EQ(Stored("G_GSql"), "7");
    EXPECT_EQ(html->Query(), "X=1&");
    EXPECT_EQ(Graph(Request(), Settings(2, start)).Scale(), 7);

    EXPECT_TRUE(Graph(Request("G_GBpl=0&"), Settings(2, start)).WantsFirst());
    EXPECT_TRUE(Graph(Request("G_GBpl=1&"), Settings(2, start)).Live());

    // The browser's size, without an actor.
    SessionValues().values.clear();
    THTMLCtrlGrph& sized = Graph(Request("GrWidth=1040&GrHeight=718&"), Settings(2, start));
    EXPECT_EQ(sized.Width(), 1000);
    EXPECT_EQ(sized.Height(), 600);
    EXPECT_EQ(sized.PointLimit(), 1000);
    EXPECT_DOUBLE_EQ(sized.SecondsPerPixel(), 3600.0 / 1000);
}

TEST_F(GraphCtrl, BadNavigationValuesAreIgnoredOrClamped)
{
    const TKernelTime start = At(2007, 5, 10, 8, 0);
    struct Case {
        std::string query;
        int scale;
        TKernelTime start;
        std::int32_t width;
    };
    const std::vector<Case> cases = {
        { "G_GBp=abc&", 2, start, 600 },
        { "G_GBp=&", 2, start, 600 },
        { "G_GBp=1e5&", 2, start, 600 },
        { "G_GBp=999999999999999999&", 2, start, 600 },
        { "G_GSql=x&", 2, start, 600 },
        { "G_GSql=-5&", 0, start, 600 },
        { "G_GSql=99999&", 7, At(2007, 5, 1, 8, 0), 600 },
        { "GrScale=--&", 2, start, 600 },
        { "GrScale=12ab&", 2, start, 600 },
        { "GrWidth=-7&GrHeight=zz&", 2, start, 50 },
        { "GrWidth=99999999&", 2, start, 2000 },
        { "G_GBp=-2147483647&", 2, 0, 600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        SessionValues().values.clear();
        ASSERT_TRUE(SessionValues().SetValue("G_GSTi", std::to_string(start)));
        THTMLCtrlGrph& graph = Graph(Request(c.query), Settings(2, At(2007, 5, 10, 8, 0)));
        EXPECT_EQ(graph.Scale(), c.scale);
        EXPECT_EQ(graph.Start(), c.start);
        EXPECT_EQ(graph.Width(), c.width);
        EXPECT_GE(graph.Start(), 0);
    }
    // Sizes out of 50..2000 are clamped.
    TGraphSettings tiny = Settings(2, start, 3);
    tiny.height = 90000;
    THTMLCtrlGrph& graph = Graph(Request(), tiny);
    EXPECT_EQ(graph.Width(), 50);
    EXPECT_EQ(graph.Height(), 2000);
}

TEST_F(GraphCtrl, TracksAreRefusedPastTwentyAndWithoutKindOrPath)
{
    THTMLCtrlGrph& graph = Graph(Request(), Settings(4, Now()));
    TGraphTrackDesc desc;
    EXPECT_FALSE(graph.AddTrack(desc)); // kind 0
    desc.kind = TGraphTrackKind::Trace;
    EXPECT_FALSE(graph.AddTrack(desc)); // a trace without path
    desc.kind = static_cast<TGraphTrackKind>(3);
    desc.path = "X";
    EXPECT_FALSE(graph.AddTrack(desc)); // no such kind
    desc.kind = TGraphTrackKind::Threshold;
    desc.path.clear();
    for (int i = 0; i < kGraphTrackMax; ++i) EXPECT_TRUE(graph.AddTrack(desc));
    EXPECT_FALSE(graph.AddTrack(desc));
    EXPECT_EQ(graph.TrackCount(), kGraphTrackMax);

    // A path that names no trace block gives a track without points; still a track.
    THTMLCtrlGrph& lost = Graph(Request(), Settings(4, Now()));
    TGraphTrackDesc nowhere;
    nowhere.kind = TGraphTrackKind::Trace;
    nowhere.path = ":NO.SUCH.BLOCK";
    EXPECT_TRUE(lost.AddTrack(nowhere));
    EXPECT_EQ(lost.Track(0).PointCount(), 0);
    nowhere.path = resource->GetRootPath(); // a node, not a trace block
    EXPECT_TRUE(lost.AddTrack(nowhere));
    EXPECT_EQ(lost.Track(1).PointCount(), 0);
}

// A graph 100 columns wide over the Day (864 s per column) from `start`, for the reduction's arithmetic.
class GraphReduction : public GraphCtrl {
protected:
    THTMLCtrlGrph& Narrow(TKernelTime start)
    {
        (void)SessionValues().SetValue("G_GSTi", std::to_string(start));
        return Graph(Request(), Settings(4, start, 100));
    }
    static std::string Num(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    static std::vector<std::string> Points(const THCGTrace& track)
    {
        std::vector<std::string> texts;
        for (std::int32_t n = 1; n <= track.PointCount(); ++n) {
            const TGraphPoint* p = track.GetPoint(n);
            texts.push_back(std::to_string(p->column) + ":" + Num(p->first) + "," + Num(p->last) + "," + Num(p->highest)
                + "," + Num(p->lowest) + "x" + std::to_string(p->count));
        }
        return texts;
    }
};

TEST_F(GraphReduction, SamplesOfOneColumnMergeAndEdgesAreCutOnTheStraightLine)
{
    const TKernelTime start = At(2007, 5, 10, 0, 0);
    THTMLCtrlGrph& graph = Narrow(start); // Day on 100 columns: 864 s per column
    TGraphTrackDesc desc;
    desc.kind = TGraphTrackKind::Threshold;
    THCGTrace track(graph, desc);
    // Column 5: 2, 5, 3 merge into one point.
    for (double v : { 2.0, 5.0, 3.0 }) EXPECT_TRUE(track.AddPoint(start + 5 * 864 + 10, v));
    EXPECT_EQ(Points(track), (std::vector<std::string> { "5:2,3,5,2x3" }));

    // From column 90 (0) to column 110 (20): cut at column 100 with the value 10.
    THCGTrace edge(graph, desc);
    EXPECT_TRUE(edge.AddPoint(start + 90 * 864, 0.0));
    EXPECT_TRUE(edge.AddPoint(start + 110 * 864, 20.0));
    EXPECT_EQ(Points(edge), (std::vector<std::string> { "90:0,0,0,0x1", "100:10,10,10,10x1" }));

    // From column -20 (0) to column 20 (40): the first point moves to column 0 with the value 20.
    THCGTrace left(graph, desc);
    EXPECT_TRUE(left.AddPoint(start - 20 * 864, 0.0));
    EXPECT_TRUE(left.AddPoint(start + 20 * 864, 40.0));
    EXPECT_EQ(Points(left), (std::vector<std::string> { "0:20,20,20,20x1", "20:40,40,40,40x1" }));
    EXPECT_EQ(left.Lowest(), 0.0);
    EXPECT_EQ(left.Highest(), 40.0);

    // A sample right of the graph after one left of it is cut at the right edge; the left one keeps its column.
    THCGTrace across(graph, desc);
    EXPECT_TRUE(across.AddPoint(start - 50 * 864, 0.0));
    EXPECT_TRUE(across.AddPoint(start + 150 * 864, 200.0));
    EXPECT_EQ(Points(across), (std::vector<std::string> { "-50:0,0,0,0x1", "100:150,150,150,150x1" }));

    // The cap: 17000 points, then refused (a digital track: no merging).
    auto* digital = TraceBlock<TNodFnctTraceIEDigital>("D");
    ASSERT_NE(digital, nullptr);
    ASSERT_TRUE(graph.AddTrack(TraceTrack(*digital)));
    THCGTrace& many = graph.Track(0);
    ASSERT_TRUE(many.Step());
    int taken = 0;
    for (int i = 0; i < 20000; ++i) taken += many.AddPoint(start + i, i % 2) ? 1 : 0;
    EXPECT_EQ(taken, kGraphPointMax);
}

TEST_F(GraphReduction, TraceBlocksLoadTheirWindowDigitalSamplesUnmerged)
{
    const TKernelTime start = At(2007, 5, 10, 0, 0);
    auto* analog = TraceBlock<TNodFnctTraceIEAnalog>("A");
    auto* digital = TraceBlock<TNodFnctTraceIEDigital>("D");
    ASSERT_NE(analog, nullptr);
    ASSERT_NE(digital, nullptr);
    Sample(*analog, start - 864 * 10, 7.0); // before the window: kept to cut the left edge
    Sample(*analog, start + 864 * 10, 27.0);
    Sample(*analog, start + 864 * 10 + 1, 30.0);
    Sample(*analog, start + 864 * 30, 3.0);
    Sample(*analog, start + 864 * 170, 10.0); // after the window: the first is kept for the right edge
    Sample(*analog, start + 864 * 300, 11.0); // not read
    Sample(*digital, start + 864 * 10, 1.0);
    Sample(*digital, start + 864 * 10 + 2, 0.0);
    Sample(*digital, start + 864 * 40, 1.0);

    THTMLCtrlGrph& graph = Narrow(start);
    ASSERT_TRUE(graph.AddTrack(TraceTrack(*analog)));
    ASSERT_TRUE(graph.AddTrack(TraceTrack(*digital)));
    const THCGTrace& a = graph.Track(0);
    EXPECT_FALSE(a.Step());
    EXPECT_EQ(a.Desc().title, analog->Title());
    EXPECT_EQ(Points(a),
        (std::vector<std::string> { "0:17,17,17,17x1", "10:27,30,30,27x2", "30:3,3,3,3x1", "100:6.5,6.5,6.5,6.5x1" }));
    EXPECT_EQ(a.Lowest(), 3.0);
    EXPECT_EQ(a.Highest(), 30.0);
    const THCGTrace& d = graph.Track(1);
    EXPECT_TRUE(d.Step());
    // Two samples in column 10 stay two points; the last state lasts until now (cut at the right edge).
    EXPECT_EQ(
        Points(d), (std::vector<std::string> { "10:1,1,1,1x1", "10:0,0,0,0x1", "40:1,1,1,1x1", "100:1,1,1,1x1" }));

    // A window with no samples gives a track without points; so does one whose only sample is right of it.
    (void)SessionValues().SetValue("G_GSTi", std::to_string(start + 864 * 400));
    THTMLCtrlGrph& empty = Graph(Request(), Settings(4, start, 100));
    ASSERT_TRUE(empty.AddTrack(TraceTrack(*analog)));
    EXPECT_EQ(empty.Track(0).PointCount(), 0);
    (void)SessionValues().SetValue("G_GSTi", std::to_string(start - 864 * 200));
    THTMLCtrlGrph& right = Graph(Request(), Settings(4, start, 100));
    ASSERT_TRUE(right.AddTrack(TraceTrack(*analog)));
    EXPECT_EQ(right.Track(0).PointCount(), 0);
}

TEST_F(GraphReduction, LiveAndFirstSampleWindowsFollowTheTraces)
{
    auto* analog = TraceBlock<TNodFnctTraceIEAnalog>("A");
    ASSERT_NE(analog, nullptr);
    const TKernelTime first = At(2007, 5, 1, 6, 17);
    const TKernelTime last = At(2007, 5, 3, 9, 40);
    Sample(*analog, first, 1.0);
    Sample(*analog, last, 2.0);

    THTMLCtrlGrph& live = Graph(Request(), Settings(4, Now()));
    ASSERT_TRUE(live.AddTrack(TraceTrack(*analog)));
    EXPECT_EQ(live.Start(), At(2007, 5, 2, 10, 0));
    EXPECT_EQ(Stored("G_GSTi"), std::to_string(live.Start()));

    THTMLCtrlGrph& begin = Graph(Request("G_GBpl=0&"), Settings(4, Now()));
    ASSERT_TRUE(begin.AddTrack(TraceTrack(*analog)));
    EXPECT_EQ(begin.Start(), At(2007, 5, 1, 6, 0));
    EXPECT_EQ(begin.Track(0).PointCount(), 2); // the next sample cut at the right edge

    // Time offsets whose sum overflows the kernel's time read nothing and never fail.
    TGraphTrackDesc shifted = TraceTrack(*analog);
    for (std::int32_t offset : { 2147483647, -2147483647 - 1 }) {
        shifted.timeOffset = offset;
        THTMLCtrlGrph& graph = Graph(Request(), Settings(7, Now()));
        ASSERT_TRUE(graph.AddTrack(shifted));
        EXPECT_LE(graph.Track(0).PointCount(), 2);
    }
}

// The reduction of a random analog trace, beside a python3 reference written from the graph's description over
// the same .TRA file (made by the independent writer of the layout).
TEST_F(GraphReduction, RandomTracesReduceAsTheReferenceDoes)
{
    auto* block = TraceBlock<TNodFnctTraceIEAnalog>("R");
    ASSERT_NE(block, nullptr);
    const std::string file = block->Trace()->GetPath();
    const TKernelTime start = At(2007, 5, 10, 0, 0);
    std::mt19937 random(20070510);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Samples from before the window to after it, in bursts (many per column) and gaps.
        std::vector<std::string> args
            = { "/usr/bin/python3", PeerScriptPath("tra_file.py"), "write", file, "2", "0", "R" };
        std::int64_t t = start - 5000 + static_cast<int>(random() % 3000);
        std::uniform_real_distribution<double> value(-1000.0, 1000.0);
        for (int i = 0; i < 1500 && t < start + 86400 + 20000; ++i) {
            t += random() % 4 == 0 ? 1 + random() % 2000 : random() % 40;
            char text[64];
            std::snprintf(text, sizeof text, "%lld=%.17g",
                static_cast<long long>(ToTraceTime(static_cast<TKernelTime>(t))), value(random));
            args.push_back(text);
        }
        TPeerProcess writer(args);
        ASSERT_TRUE(writer.WaitDone(30));
        ASSERT_EQ(writer.ExitCode(), 0) << writer.Output();

        const std::int32_t width = round % 2 == 0 ? 300 : 1000;
        const std::int32_t offset = round == 3 ? -3600 : 0;
        (void)SessionValues().SetValue("G_GSTi", std::to_string(start));
        THTMLCtrlGrph& graph = Graph(Request(), Settings(4, start, width));
        TGraphTrackDesc desc = TraceTrack(*block);
        desc.timeOffset = offset;
        ASSERT_TRUE(graph.AddTrack(desc));
        std::ostringstream ours;
        const THCGTrace& track = graph.Track(0);
        for (std::int32_t n = 1; n <= track.PointCount(); ++n) {
            const TGraphPoint* p = track.GetPoint(n);
            char line[256];
            std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g %.17g %d\n", p->column, p->first, p->last,
                p->highest, p->lowest, p->count);
            ours << line;
        }
        TPeerProcess reference({ "/usr/bin/python3", PeerScriptPath("graph_reduce.py"), file, std::to_string(start),
            "86400", std::to_string(width), std::to_string(offset) });
        ASSERT_TRUE(reference.WaitDone(30));
        ASSERT_EQ(reference.ExitCode(), 0) << reference.Output();
        EXPECT_GT(track.PointCount(), 10);
        EXPECT_EQ(ours.str(), reference.Output());
    }
}

// Random settings, navigation parameters, tracks and samples never break the control's invariants.
TEST(GraphRobustness, RandomSettingsQueriesTracksAndSamples)
{
    TKernelContext kernel;
    FuzzRandomRounds(FuzzGraph, FuzzSeeds("fuzz_graph"), 0x6A9F, 300);
}

// A trace file that is foreign (another kind, a short header), damaged or unsorted gives what it gives, within
// the limits: never a crash, at most the width's points, the columns of an analog track never going back.
TEST_F(GraphReduction, ForeignDamagedAndUnsortedTraceFilesStayWithinTheLimits)
{
    auto* block = TraceBlock<TNodFnctTraceIEAnalog>("F");
    ASSERT_NE(block, nullptr);
    const std::string file = block->Trace()->GetPath();
    const TKernelTime start = At(2007, 5, 10, 0, 0);
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string bytes;
        TraceHeader header = TraceHeader::Fresh(round % 5 == 0 ? kTraceKindText : kTraceKindAnalog);
        bytes.assign(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
        if (round % 7 == 1) bytes.resize(100); // a short header
        const int records = static_cast<int>(random() % 3000);
        for (int i = 0; i < records; ++i) {
            std::uint8_t record[13];
            for (std::uint8_t& b : record) b = static_cast<std::uint8_t>(random());
            // Dates around the window, in any order.
            const std::uint32_t date = ToTraceTime(start - 10000 + static_cast<TKernelTime>(random() % 110000));
            std::memcpy(record + 1, &date, 4);
            bytes.append(reinterpret_cast<const char*>(record), round % 3 == 0 ? 13 : 13 - (i % 2));
        }
        ASSERT_TRUE(OsWriteFile(file, bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::No));
        (void)SessionValues().SetValue("G_GSTi", std::to_string(start));
        THTMLCtrlGrph& graph = Graph(Request(), Settings(4, start, 200));
        ASSERT_TRUE(graph.AddTrack(TraceTrack(*block)));
        const THCGTrace& track = graph.Track(0);
        EXPECT_LE(track.PointCount(), 200);
        for (std::int32_t n = 2; n <= track.PointCount(); ++n)
            EXPECT_LE(track.GetPoint(n - 1)->column, track.GetPoint(n)->column);
    }
}

} // namespace
