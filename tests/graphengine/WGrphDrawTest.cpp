// The graph engine's model: the time scales, the point lists (decimation per pixel column, the digital limit,
// the cursor's lookup), loading a curve from its trace file (only the window, the hold-fill, the event trace's
// last state, the title from the header, damaged files), navigation and the automatic range.

#include "graphengine/GraphFixture.h"
#include "graphengine/WGrphTool.h"

#include <cmath>
#include <map>

using namespace graphengine;

// ---- time scales and kinds

TEST(GraphScaleTest, EveryScaleHasItsPeriodStepNameAndEndColumns)
{
    // The language is a global setting and this test has no fixture to restore it, so it sets the
    // language itself and leaves French behind, as the GraphTest destructor does.
    IntlSetLanguage(kLanguageEnglish);
    struct Row {
        int scale;
        std::int32_t period, small, margin, added;
        const char* name;
    };
    // Periods are in seconds and take the longest case: the month has 31 days (2678400), the year
    // 366 (31622400). A scale past the table, here 9, falls back to a day's period with zero steps
    // and no name.
    const Row rows[] = {
        { 0, 60, 1, 5, 1, "Minute" },
        { 1, 900, 60, 60, 60, "1/4 Hour" },
        { 2, 3600, 60, 300, 60, "Hour" },
        { 3, 43200, 3600, 3600, 3600, "1/2 Day" },
        { 4, 86400, 3600, 7200, 3600, "Day" },
        { 5, 604800, 86400, 21600, 86400, "Week" },
        { 6, 2678400, 86400, 172800, 86400, "Month" },
        { 7, 31622400, 2678400, 2419200, 604800, "Year" },
        { 0x80 + 5, 604800, 86400, 21600, 86400, "Week" }, // masked with 0x7F
        { 9, 86400, 0, 0, 0, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scale);
        EXPECT_EQ(TimeSqualePeriod(row.scale), row.period);
        EXPECT_EQ(TimeSqualeSmallStep(row.scale), row.small);
        EXPECT_EQ(TimeSqualeEndMargin(row.scale), row.margin);
        EXPECT_EQ(TimeSqualeEndAdded(row.scale), row.added);
        EXPECT_EQ(TimeSqualeName(row.scale), row.name);
    }
    IntlSetLanguage(kLanguageFrench);
    // The name is single-byte text, E9 being the accented e. The literal is split because the e
    // after it is a hex digit and would be read as part of the escape.
    EXPECT_EQ(TimeSqualeName(7),
        "Ann\xE9"
        "e");
    EXPECT_EQ(TimeSqualeName(0), "Minute");
}

TEST(GraphScaleTest, AStoredScaleOutOfRangeIsClampedAndNineShowsAsTheYear)
{
    EXPECT_EQ(ClampTimeSquale(9), eScrTimeAnnee);
    EXPECT_EQ(ClampTimeSquale(-3), eScrTimeMinute);
    EXPECT_EQ(ClampTimeSquale(5), eScrTimeSemaine);
    EXPECT_EQ(ClampStyle(40), eStyleCroix);
    EXPECT_EQ(ClampStyle(-1), eStyleNone);
}

TEST(GraphScaleTest, AlignmentColumnsFollowTheCalendar)
{
    // 2007-05-16 (a Wednesday) 13:47:29
    const TKernelTime t = PartsToSeconds(7, 5, 16, 13, 47, 29, 0);
    // Neither column is ever later than t. Normal rounds down to a fine unit, shift to a coarser
    // one: at the 1/4 hour scale 13:47:29 gives 13:47 or, shifted, 13:45; at the week scale it
    // gives midnight of the 16th or Monday the 14th.
    struct Row {
        int scale;
        TKernelTime normal, shift;
    };
    const Row rows[] = {
        { 0, t, PartsToSeconds(7, 5, 16, 13, 47, 0, 0) },
        { 1, PartsToSeconds(7, 5, 16, 13, 47, 0, 0), PartsToSeconds(7, 5, 16, 13, 45, 0, 0) },
        { 2, PartsToSeconds(7, 5, 16, 13, 47, 0, 0), PartsToSeconds(7, 5, 16, 13, 0, 0, 0) },
        { 3, PartsToSeconds(7, 5, 16, 13, 0, 0, 0), PartsToSeconds(7, 5, 16, 12, 0, 0, 0) },
        { 4, PartsToSeconds(7, 5, 16, 13, 0, 0, 0), PartsToSeconds(7, 5, 16, 0, 0, 0, 0) },
        { 5, PartsToSeconds(7, 5, 16, 0, 0, 0, 0), PartsToSeconds(7, 5, 14, 0, 0, 0, 0) }, // Monday
        { 6, PartsToSeconds(7, 5, 16, 0, 0, 0, 0), PartsToSeconds(7, 5, 1, 0, 0, 0, 0) },
        { 7, PartsToSeconds(7, 5, 1, 0, 0, 0, 0), PartsToSeconds(7, 1, 1, 0, 0, 0, 0) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scale);
        EXPECT_EQ(AlignStart(row.scale, t), row.normal);
        EXPECT_EQ(AlignShift(row.scale, t), row.shift);
    }
}

TEST(GraphScaleTest, KindNamesAndTheValueTablesShortestInterval)
{
    IntlSetLanguage(kLanguageEnglish);
    // Only 1 to 6 have a name; 0 and 7 show dots. 0x84 is 4 with the top bit set, which is ignored
    // as it is for the scales.
    const std::map<int, std::string> names { { 0, "..." }, { 1, "Threshold" }, { 2, "Grid" }, { 3, "Digital" },
        { 4, "Line" }, { 5, "Dot" }, { 6, "Cross" }, { 7, "..." }, { 0x84, "Line" } };
    for (const auto& [kind, name] : names) EXPECT_EQ(StyleName(kind), name) << kind;
    IntlSetLanguage(kLanguageFrench);
    EXPECT_EQ(ValueTableMinInterval(eScrTimeSemaine), eScrTimeQuartHeure);
    EXPECT_EQ(ValueTableMinInterval(eScrTimeMois), eScrTimeQuartHeure);
    EXPECT_EQ(ValueTableMinInterval(eScrTimeAnnee), eScrTimeHeure);
    EXPECT_EQ(ValueTableMinInterval(eScrTimeJour), eScrTimeMinute);
}

TEST(GraphScaleTest, MonthNamesOverSevenCharactersShowSixAndADot)
{
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(YearAxisMonthLabel(1), "January"); // 7: kept
    EXPECT_EQ(YearAxisMonthLabel(12), "Decemb.");
    EXPECT_EQ(YearAxisMonthLabel(9), "Septem.");
    EXPECT_EQ(YearAxisMonthLabel(5), "May");
    IntlSetLanguage(kLanguageFrench);
    for (int month = 1; month <= 12; ++month) {
        const std::string name = IntlMonthName(month);
        const std::string label = YearAxisMonthLabel(month);
        // The expected label is worked out from the month name itself, so the loop covers all
        // twelve months: eight characters or more become six and a dot, which makes seven.
        EXPECT_EQ(label, name.size() > 7 ? name.substr(0, 6) + "." : name) << month;
        EXPECT_LE(label.size(), 7u);
    }
}

// ---- the point list

TEST_F(GraphTest, TwentyThousandSamplesOnFiveHundredPixelsKeepOneStepPerColumnAndTheMeanOfAll)
{
    graph.SetTimeSquale(eScrTimeSemaine); // 604,800 s on 500 px: 1,209.6 s per pixel
    std::vector<double> values;
    double sum = 0;
    for (int i = 0; i < 20000; ++i) {
        // The sine is slow and the i % 7 part fast, so in a column of about 40 samples the
        // extremes mostly lie between the first and the last one. A list that kept only the two
        // ends would fail.
        values.push_back(std::sin(i * 0.01) * 50 + (i % 7));
        sum += values.back();
    }
    const std::string path = WriteTrace("flow.tra", FileBytes(2, 0, Analog(kStart, 30, values)));
    graph.SetCurve(1, TraceCurve(path));
    // Setting the start reads the file, so the curve and the scale are put in place first and the
    // list is asked for afterwards.
    graph.SetStartTime(kStart);

    // The columns as they should be: first, last, max and min of the samples in each.
    std::map<std::int32_t, TGraphStep> columns;
    for (int i = 0; i < 20000; ++i) {
        // Columns count from the window's start. The last sample, 599970 s in, divided by 1209.6
        // gives 496, so 497 columns numbered 0 to 496 are expected.
        const auto x = static_cast<std::int32_t>(std::trunc(i * 30 / graph.SecPerPixel()));
        // try_emplace adds a step only for a new column, with all four values equal to its first
        // sample. A known column is left alone, so First keeps that sample while the lines below
        // update the rest.
        auto [it, fresh] = columns.try_emplace(x, TGraphStep { values[i], values[i], values[i], values[i], x, 0 });
        TGraphStep& step = it->second;
        step.Last = values[i];
        step.Max = std::max(step.Max, values[i]);
        step.Min = std::min(step.Min, values[i]);
        step.Time = kStart + i * 30;
    }
    const TGraphListStep* list = graph.List(1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count, std::int32_t(columns.size()));
    EXPECT_GE(list->Count, 490);
    EXPECT_LE(list->Count, 500);
    EXPECT_EQ(list->SampleCount, 20000);
    EXPECT_DOUBLE_EQ(list->Average, sum / 20000);
    std::int32_t i = 1;
    // The map yields its columns from left to right, the order the list must have; GetStep counts
    // from 1.
    for (const auto& [x, want] : columns) {
        TGraphStep got;
        ASSERT_TRUE(list->GetStep(i++, got));
        EXPECT_EQ(got.X, x);
        EXPECT_EQ(got.Time, want.Time);
        EXPECT_EQ(got.First, want.First);
        EXPECT_EQ(got.Last, want.Last);
        EXPECT_EQ(got.Max, want.Max);
        EXPECT_EQ(got.Min, want.Min);
    }
    TGraphStep none;
    EXPECT_FALSE(list->GetStep(0, none));
    EXPECT_FALSE(list->GetStep(list->Count + 1, none));
}

TEST_F(GraphTest, ADigitalListHoldsFiveThousandStepsAndRefusesTheNext)
{
    std::vector<TraceRecord> records;
    for (int i = 0; i < 5100; ++i) records.push_back(TraceRecord::Digital(std::uint32_t(kStart + i * 10), i % 2 == 1));
    const std::string path = WriteTrace("valve.tra", FileBytes(1, 0, records));
    graph.SetCurve(1, TraceCurve(path, eStyleLigne)); // a Boolean trace is digital whatever its kind
    graph.SetStartTime(kStart);
    const TGraphListStep* list = graph.List(1);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Digital);
    // Digital samples are not merged by column: 5,000 steps stand on a plot 500 pixels wide, one
    // for each sample, so no change of state is lost.
    EXPECT_EQ(list->Count, kGraphStepMax);
    EXPECT_EQ(graph.RecordsRead(), 5001); // loading ends at the refused 5,001st sample
    TGraphStep last;
    ASSERT_TRUE(list->GetStep(5000, last));
    EXPECT_EQ(last.Time, kStart + 4999 * 10);
    TGraphListStep copy = *list;
    EXPECT_FALSE(copy.AddSample({ kStart + 60000, 1.0 }, graph));
    EXPECT_EQ(copy.Count, 5000);
}

TEST_F(GraphTest, TheCursorFindsTheValueOfTheStepItLiesOn)
{
    TGraphListStep list;
    list.BaseTime = 0;
    graph.SetTimeSquale(eScrTimeMinute);
    graph.SetPlotRect(0, 0, 60, 100); // one second per pixel: one step per sample
    graph.SetStartTime(1000);
    for (auto [t, v] : std::vector<std::pair<int, double>> { { 1000, 10 }, { 1010, 20 }, { 1020, 40 } })
        ASSERT_TRUE(list.AddSample({ t, v }, graph));
    struct Case {
        bool digital, freeX;
        std::int32_t at;
        bool found;
        std::int32_t time;
        double value;
    };
    // With freeX the value is interpolated: 1015 lies halfway between 20 and 40, hence 30, and
    // 1012 two tenths of the way, hence 24. Past the last step there is nothing to interpolate
    // with, so time and value both come from that step even with freeX.
    const Case cases[] = {
        { false, false, 999, false, 999, 0 }, // before the first step
        { false, false, 1010, true, 1010, 20 }, // on a step
        { false, false, 1015, true, 1010, 20 }, // snaps back to the earlier step
        { false, true, 1015, true, 1015, 30 }, // interpolates between last and first
        { false, true, 1012, true, 1012, 24 },
        { true, true, 1015, true, 1015, 20 }, // digital: the earlier value, time kept
        { false, true, 1500, true, 1020, 40 }, // after the last step: snaps to it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        list.Digital = c.digital;
        TGraphPoint cursor { c.at, 0.0 };
        EXPECT_EQ(list.ValueAt(cursor, c.freeX), c.found);
        // ValueAt changes the cursor's time as well as its value: the time moves to the step on a
        // snap and stays put when nothing is found.
        EXPECT_EQ(cursor.Time, c.time);
        if (c.found) {
            EXPECT_DOUBLE_EQ(cursor.Value, c.value);
        }
    }
    TGraphListStep empty;
    TGraphPoint cursor { 1000, 0 };
    EXPECT_FALSE(empty.ValueAt(cursor, true));
}

TEST(GraphListTest, DisplayDecimalsFollowTheIntegerDigitsOfTheExtremes)
{
    // The rows fit seven less the base 10 logarithm rounded up: 99 gives 7 - 2 = 5, while 10 has
    // the exact logarithm 1 and keeps 6. The sign does not count: -250 gives 7 - 3 = 4.
    const std::pair<double, int> cases[]
        = { { 5, 6 }, { 10, 6 }, { 99, 5 }, { 12345, 2 }, { 999999, 1 }, { 1234567, 0 }, { -250, 4 } };
    for (auto [value, decimals] : cases) {
        TGraphListStep list;
        list.MaxValue = value;
        list.MinValue = 0.5;
        EXPECT_EQ(list.DisplayDecimals(), decimals) << value;
    }
}

// ---- loading a curve

TEST_F(GraphTest, LoadingReadsTheWindowOnlyWhateverTheFileSize)
{
    // Hour window of a trace with one record a minute: the window's 60 records, the one before and the first
    // after, at two file sizes.
    graph.SetTimeSquale(eScrTimeHeure);
    for (const int days : { 2, 20 }) {
        SCOPED_TRACE(days);
        const int n = days * 1440;
        std::vector<double> values(n);
        // A record's value is its minute number, so the smallest and largest values tell exactly
        // which records were read.
        for (int i = 0; i < n; ++i) values[i] = i;
        const std::string path = WriteTrace("size.tra", FileBytes(2, 0, Analog(kStart, 60, values)));
        graph.SetCurve(1, TraceCurve(path));
        graph.ResetRecordsRead();
        // 1830 s is 30.5 minutes, so the window runs from minute 1470.5 to 1530.5. Records 1471 to
        // 1530 are the 60 inside; 1470 before and 1531 after make 62, whether the file holds 2,880
        // records or 28,800.
        const TKernelTime start = kStart + 86400 + 1830; // the window starts between two records
        graph.SetStartTime(start);
        EXPECT_EQ(graph.RecordsRead(), 62);
        const TGraphListStep* list = graph.List(1);
        ASSERT_NE(list, nullptr);
        TGraphStep first;
        ASSERT_TRUE(list->GetStep(1, first));
        EXPECT_EQ(first.Time, start - 30); // the record before the start holds the value at the start
        // The quotient -4.17 is cut towards zero, not down to -5. A negative column lies left of
        // the plot, so the curve can start at the plot's edge.
        EXPECT_EQ(first.X, -4); // 30 s before at 7.2 s per pixel
        EXPECT_EQ(list->SampleCount, 62);
        EXPECT_DOUBLE_EQ(list->MinValue, 1440 + 30);
        EXPECT_DOUBLE_EQ(list->MaxValue, 1440 + 91); // the first record at or after the window's end
    }
}

TEST_F(GraphTest, AnEmptyTitleBecomesTheHeaderNameAndCaption)
{
    const std::string path
        = WriteTrace("t.tra", FileBytes(2, 60, Analog(kStart, 60, { 1, 2 }), "FLOW_1", "Flow of the north inlet pipe"));
    graphengine::TGraphCurve curve = TraceCurve(path);
    curve.Title.clear();
    graph.SetCurve(1, curve);
    graph.SetStartTime(kStart);
    // The name in brackets and the blank take 9 characters, which leaves 22 for the caption.
    EXPECT_EQ(graph.Curve(1)->Title, "(FLOW_1) Flow of the north inle"); // cut to 31
    EXPECT_EQ(graph.Curve(1)->Title.size(), 31u);

    curve.Title = "Mine";
    graph.SetCurve(1, curve);
    graph.SetStartTime(kStart);
    EXPECT_EQ(graph.Curve(1)->Title, "Mine");
}

TEST_F(GraphTest, HoldFillRepeatsAValueEveryRecordingPeriodUntilTheNextRecord)
{
    graph.SetTimeSquale(eScrTimeMinute);
    graph.SetPlotRect(0, 0, 60, 100);
    // The 10 is the recording period in the header, and it sets the step of the fill: records at 0
    // and 40 get repeats at 10, 20 and 30, and none at 40, where the next record stands. At one
    // second per pixel each repeat keeps its own column.
    const std::string path = WriteTrace(
        "fill.tra", FileBytes(2, 10, { TraceRecord::Analog(kStart, 5), TraceRecord::Analog(kStart + 40, 9) }));
    graphengine::TGraphCurve curve = TraceCurve(path);
    curve.TraceFull = true;
    graph.SetCurve(1, curve);
    graph.SetStartTime(kStart);
    const TGraphListStep* list = graph.List(1);
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<std::int32_t, double>> got;
    for (std::int32_t i = 1; i <= list->Count; ++i)
        got.emplace_back(list->Steps[i - 1].Time - kStart, list->Steps[i - 1].Last);
    EXPECT_EQ(
        got, (std::vector<std::pair<std::int32_t, double>> { { 0, 5 }, { 10, 5 }, { 20, 5 }, { 30, 5 }, { 40, 9 } }));

    // A gap of years before the window fills from the window's start only.
    const std::string far
        = WriteTrace("far.tra", FileBytes(2, 1, { TraceRecord::Analog(1000, 5), TraceRecord::Analog(kStart + 30, 9) }));
    curve.Path = far;
    graph.SetCurve(1, curve);
    graph.SetStartTime(kStart);
    ASSERT_NE(graph.List(1), nullptr);
    // One record before the window, 30 repeats at one a second up to the next record, and that
    // record. Filling from the old record itself would mean some 230 million samples.
    EXPECT_EQ(graph.List(1)->SampleCount, 1 + 30 + 1);
}

TEST_F(GraphTest, AnEventTraceDrawnDigitalShowsItsLastStateUpToNow)
{
    const TKernelTime now = NowLocal();
    const std::string path = WriteTrace("door.tra",
        FileBytes(1, 0, { TraceRecord::Digital(kStart - 5000, false), TraceRecord::Digital(kStart - 100, true) }));
    graph.SetCurve(1, TraceCurve(path, eStyleDigital));
    graph.SetTimeSquale(eScrTimeHeure);
    graph.SetStartTime(now - 1800); // no record since the window's start
    const TGraphListStep* list = graph.List(1);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Live);
    // ASSERT, as the lines below read the last two steps. The last step is no record of the file:
    // it repeats the newest record's state, on, at the present time.
    ASSERT_GE(list->Count, 2);
    EXPECT_EQ(list->Steps[list->Count - 1].Time, now);
    EXPECT_EQ(list->Steps[list->Count - 1].Last, 1.0);
    EXPECT_EQ(list->Steps[list->Count - 2].Time, kStart - 100);

    // Drawn as a line, the same trace shows nothing in that window.
    graph.SetCurve(1, TraceCurve(path, eStyleLigne));
    // Reads the trace again for the new kind with the start left as it is. The last state depends
    // on the curve's kind, not only on the trace being Boolean; with nothing to show, List returns
    // null.
    graph.Reload();
    EXPECT_EQ(graph.List(1), nullptr);
}

TEST_F(GraphTest, DamagedOrMissingFilesLeaveTheCurveEmpty)
{
    const std::string good = FileBytes(2, 0, Analog(kStart, 60, { 1, 2, 3, 4 }));
    std::string otherKind = good;
    otherKind[4] = 9;
    const std::pair<const char*, std::string> files[] = {
        { "short header", good.substr(0, 100) },
        { "header only", good.substr(0, kTraceHeaderSize) },
        { "cut record", good.substr(0, kTraceHeaderSize + 5) },
        { "kind 9", otherKind },
        { "garbage", std::string(4096, '\xFF') },
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        const std::string path = WriteTrace("bad.tra", bytes);
        graph.SetCurve(1, TraceCurve(path, eStyleDigital));
        graph.SetStartTime(kStart);
        const TGraphListStep* list = graph.List(1);
        // One step is accepted as well as no list at all; what counts is that loading returns and
        // does not build a run of points from damaged bytes.
        EXPECT_TRUE(list == nullptr || list->Count <= 1);
    }
    graph.SetCurve(2, TraceCurve(CacheName("missing.tra")));
    graph.SetCurve(3, TraceCurve("c:\\..\\..\\etc\\passwd"));
    graph.Reload();
    EXPECT_EQ(graph.List(2), nullptr);
    EXPECT_EQ(graph.List(3), nullptr);
}

TEST_F(GraphTest, NothingLoadsBeforeTheLayout)
{
    graphengine::TWGraph fresh(paths);
    const std::string path = WriteTrace("x.tra", FileBytes(2, 0, Analog(kStart, 60, { 1, 2 })));
    fresh.SetCurve(1, TraceCurve(path));
    fresh.SetStartTime(kStart);
    EXPECT_EQ(fresh.List(1), nullptr);
    fresh.SetPlotRect(0, 0, 500, 100);
    // The curve and the start given before the layout are kept, so a Reload is enough and neither
    // has to be set again.
    fresh.Reload();
    EXPECT_NE(fresh.List(1), nullptr);
}

TEST_F(GraphTest, CurveIndexesOutsideOneToTwentyAreIgnored)
{
    graphengine::TGraphCurve threshold;
    threshold.Kind = eStyleSeuil;
    for (int i : { -1, 0, 21 }) graph.SetCurve(i, threshold);
    EXPECT_EQ(graph.ShownCurveCount(), 0);
    EXPECT_EQ(graph.Curve(21), nullptr);
    graph.SetCurve(20, threshold);
    graph.SetCurve(2, TraceCurve("")); // a trace kind without a file is not shown
    EXPECT_EQ(graph.ShownCurveCount(), 1);
    graph.SelectCurve(21);
    EXPECT_EQ(graph.Selected(), 0);
    graph.SelectCurve(20);
    EXPECT_EQ(graph.Selected(), 20);
}

// ---- navigation and range

TEST_F(GraphTest, NavigationMovesByTheScaleAndStaysBetweenZeroAndNow)
{
    const TKernelTime now = NowLocal();
    int navigs = 0;
    graph.OnNavig = [&] { ++navigs; };
    graph.SetTimeSquale(eScrTimeJour);
    graph.SetStartTime(PartsToSeconds(7, 5, 2, 10, 30, 15, 0));
    // 5 adds one period of the scale, a day here, and then aligns: 10:30:15 on the 2nd becomes
    // 10:00 on the 3rd. Below, 2 with Shift goes a day back and aligns to midnight, and 4 adds the
    // small step, an hour.
    graph.Navigate(5, false);
    EXPECT_EQ(graph.StartTime(), PartsToSeconds(7, 5, 3, 10, 0, 0, 0)); // whole hour
    graph.Navigate(2, true);
    EXPECT_EQ(graph.StartTime(), PartsToSeconds(7, 5, 2, 0, 0, 0, 0)); // whole day with Shift
    graph.Navigate(4, false);
    EXPECT_EQ(graph.StartTime(), PartsToSeconds(7, 5, 2, 1, 0, 0, 0));
    graph.Navigate(1, false);
    EXPECT_EQ(graph.StartTime(), 0);
    graph.Navigate(3, false);
    EXPECT_EQ(graph.StartTime(), 0);
    // A day after now - 100 lies in the future, so the start is held at now before it is aligned.
    graph.SetStartTime(now - 100);
    graph.Navigate(5, false); // past now: now, aligned
    EXPECT_EQ(graph.StartTime(), now - now % 3600);
    graph.SetTimeSquale(eScrTimeSemaine);
    graph.Navigate(5, true);
    EXPECT_EQ(graph.StartTime(), WeekStart(now));
    // Each of the seven calls of Navigate reports, the one that stayed at 0 included; the two
    // calls of SetStartTime do not.
    EXPECT_EQ(navigs, 7);
}

TEST_F(GraphTest, GoingToTheEndPutsTheNewestSampleNearTheRightEdge)
{
    const TKernelTime last = PartsToSeconds(7, 5, 10, 17, 20, 0, 0);
    const std::string path = WriteTrace("end.tra", FileBytes(2, 0, Analog(last - 120, 60, { 1, 2, 3 })));
    graph.SetCurve(4, TraceCurve(path));
    // No start has been set yet, so the newest time does not depend on the window shown.
    EXPECT_EQ(graph.LatestSampleTime(), last);
    graph.SetTimeSquale(eScrTimeJour);
    // 6 goes to the end: 17:20 plus the margin of two hours is 19:20, a day back and on the whole
    // hour that is 19:00 on the 9th, and the added hour gives 20:00. The window then ends at 20:00
    // on the 10th, 2 h 40 after the newest sample.
    graph.Navigate(6, false);
    // last + 7,200 - 86,400, on the whole hour, plus 3,600
    EXPECT_EQ(graph.StartTime(), PartsToSeconds(7, 5, 9, 19, 0, 0, 0) + 3600);
    EXPECT_LT(graph.StartTime(), last);
    EXPECT_GT(graph.StartTime() + 86400, last);
    graph.SetCurve(4, graphengine::TGraphCurve {});
    EXPECT_EQ(graph.LatestSampleTime(), 0);
}

TEST_F(GraphTest, AutoRangeAddsATenthEachSideRoundedToFiveDigits)
{
    graph.SetTimeSquale(eScrTimeHeure);
    struct Case {
        std::vector<double> values;
        double max, min;
    };
    // The first row spans 12.345678, so a tenth is 1.2345678: the top 13.5802458 becomes 13.58 and
    // the bottom -1.2346 after rounding. Equal values span nothing and get no margin.
    const Case cases[] = {
        { { 0, 12.345678 }, 13.58, -1.2346 },
        { { 100000, 200000 }, 210000, 90000 },
        { { 7, 7 }, 7, 7 },
    };
    for (const Case& c : cases) {
        const std::string path = WriteTrace("auto.tra", FileBytes(2, 0, Analog(kStart, 60, c.values)));
        graphengine::TGraphCurve curve = TraceCurve(path);
        curve.AutoRange = true;
        graph.SetCurve(1, curve);
        graph.SetStartTime(kStart);
        // Called after SetStartTime, as the range comes from the extremes of the loaded samples.
        graph.ApplyAutoRange(1);
        EXPECT_DOUBLE_EQ(graph.Curve(1)->ScaleMax, c.max);
        EXPECT_DOUBLE_EQ(graph.Curve(1)->ScaleMin, c.min);
    }
    // Equal extremes: drawing takes ScaleMin + 1 as the top.
    EXPECT_EQ(graph.ValueToY(*graph.Curve(1), 7), 200);
    // The last row left both ends of the scale at 7, which would make the range zero. With 8 as
    // the top, 7 falls on the bottom edge, y 200, and 8 on the top edge, y 0, since y grows
    // downwards.
    EXPECT_EQ(graph.ValueToY(*graph.Curve(1), 8), 0);
}
