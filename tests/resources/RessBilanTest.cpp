/*
 * Drives a summary resource with a fake clock and checks the records it writes: which record and
 * column a closing reaches, what the tracks compute, and how records are exported, copied, limited
 * and announced in the journal. The usual path is to set the clock, make a summary with one linked
 * track, write the input, move the clock to a closing hour and read the record back. The input
 * must be written before the clock moves, since the closing samples it then. Calendar rules and
 * CSV parsing are compared with python3. Loops that make a summary for each case delete it at the
 * end of the case.
 */
#include "html/HTMLBuffer.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "resources/RessFixtures.h"
#include "resources/Ress_Bilan.h"
#include "resources/Ress_BilanRecord.h"
#include "resources/SpriteBilan.h"
#include "support/TempFolder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace B = TRessBilanProp;
namespace K = TBilanPeriod;

// Runs python3 with a script that reads the given bytes on its standard input; its standard output.
std::string Python(const std::string& script, std::string_view input)
{
    // Script and input travel as files, so neither has to be quoted for the shell, and the input
    // may hold bytes such as carriage returns unchanged.
    TTempFolder folder;
    folder.Write("in", input);
    folder.Write("script.py", script);
    const std::string command
        = "/usr/bin/python3 " + folder.File("script.py") + " < " + folder.File("in") + " > " + folder.File("out");
    // A failed run gives a text that no test expects, so the caller's comparison fails and shows
    // the reason.
    if (std::system(command.c_str()) != 0) return "python3 failed";
    return folder.Read("out");
}

// Fixture for a summary under the fake clock. Its helpers make the summary, move the time, feed
// the input and find or export records, so that a test reads as a sequence of hours and values.
class RessBilan : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        // Past the summaries' first six seconds of uptime.
        Advance(7000);
    }
    // A summary with track 1 of the given kind on ":Plant.X".
    TNodRessBilan* Summary(std::int32_t kind = TBilanTrackCode::Absolute)
    {
        auto* ress = Make<TNodRessBilan>("Report");
        // The fatal assertions can only be used in functions returning void, so this helper
        // records the failure and returns null for the caller to handle.
        EXPECT_NE(ress, nullptr);
        if (ress == nullptr) return nullptr;
        // The code must be written before the link: it creates the node TR01 that Link then fills.
        EXPECT_TRUE(ress->SetPropLong(B::TC01, kind));
        Link(*ress, B::TR01, *number);
        return ress;
    }
    // The local clock (zone 0) set to that minute, then a few cycles.
    void At(int year, int month, int day, int hour, int minute = 0)
    {
        // The clock jumps to the new time without running the hours between. A closing is
        // therefore seen only at the moments a test names, and a test that needs every hour has to
        // step through them itself.
        clock.SetKernelTime(PartsToSeconds(year, month, day, hour, minute, 0, 0));
        Advance(200);
    }
    // A failed assertion here leaves this helper only; the test goes on and is still reported as
    // failed.
    void Input(double x) { ASSERT_TRUE(number->SetDouble(x)); }
    // Finds a record by its node name, which has "~" where the displayed name has a dot:
    // D20070315~txt is shown as D20070315.txt. The result is null when the period has no folder,
    // when the name is absent, or when the node of that name is not a record.
    static TNodBilan* Record(TNodRessBilan& ress, int period, std::string_view name)
    {
        TNodFolderWithLibelle* folder = ress.PeriodFolder(period);
        if (folder == nullptr) return nullptr;
        TNod* found = folder->ChildByName(name);
        return found != nullptr ? found->As<TNodBilan>() : nullptr;
    }
    static std::string Export(TNodBilan& record, bool csv)
    {
        TBuffer out(0, 256);
        record.WriteExport(out, csv);
        return out.ToString();
    }
    // Leaves one period enabled. Disabling a period also frees its folder with the records in it,
    // so this belongs before the first closing a test wants to keep.
    static void Only(TNodRessBilan& ress, int period)
    {
        for (int k = 0; k < K::Count; ++k) ASSERT_TRUE(ress.SetPropBool(B::Enable(k), k == period));
    }
};

// ---- the sprite ----

TEST_F(RessBilan, TheSpriteShowsTheLatestRecordOfEachPeriodItShows)
{
    At(2007, 3, 15, 7, 30);
    TNodRessBilan* ress = Summary();
    ASSERT_NE(ress, nullptr);
    auto* sprite = ress->Sprite() != nullptr ? ress->Sprite()->As<TNodSpriteBilan>() : nullptr;
    ASSERT_NE(sprite, nullptr);
    Only(*ress, K::Day);
    // Renders the sprite anew at each call, so every check sees the state of that moment. The
    // texts keep their non-breaking spaces here.
    const auto written = [&] {
        THTMLBuffer html;
        ress->WriteSpriteOrValue(html);
        return html.ToString();
    };
    const std::string empty = written();
    EXPECT_EQ(empty.find("<img"), std::string::npos) << "no record yet, no cell";
    Input(12.5);
    At(2007, 3, 15, 8);
    ASSERT_NE(Record(*ress, K::Day, "D20070315~txt"), nullptr);
    const std::string day = written();
    EXPECT_NE(day.find("title=\"Daily&nbsp;Summary&nbsp;:&nbsp;15/03/2007\""), std::string::npos) << day;
    EXPECT_NE(day.find("margin-left:0px;margin-right:3px;\">15/03/2007</span>"), std::string::npos) << day;
    EXPECT_EQ(day.find("OnClick"), std::string::npos) << "no link below level 2";
    // Not shown by the sprite, or disabled in the summary: no cell.
    ASSERT_TRUE(sprite->ChildById(TSpriteBilanProp::First)->SetValueText("0"));
    EXPECT_EQ(written().find("<img"), std::string::npos);
    ASSERT_TRUE(sprite->ChildById(TSpriteBilanProp::First)->SetValueText("1"));
    // The week is now the enabled period, but no cycle has run since, so it has no record to show,
    // and the day's record no longer counts.
    Only(*ress, K::Week);
    EXPECT_EQ(written().find("<img"), std::string::npos);
}

// ---- closings on time ----

TEST_F(RessBilan, DayClosesEveryHourIntoTheRecordOfItsStartDay)
{
    // The journal is made before the summary's first closing so that the closing events have
    // somewhere to go.
    TNodJrnl* journal = MakeJournal();
    At(2007, 3, 15, 7, 30);
    TNodRessBilan* ress = Summary();
    ASSERT_TRUE(ress->SetPropSmall(B::EventDay, 1));
    Input(12.5);
    At(2007, 3, 15, 8);
    TNodBilan* first = Record(*ress, K::Day, "D20070315~txt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SecondsToText(first->Date(), kDateLong), "15/03/2007 08:00:00");
    // In a Day record Rows is the index of the last column written, not a count. The closing at
    // 08:00 fills column 0, so Rows is 0 although one column holds data.
    EXPECT_EQ(first->Rows(), 0);
    EXPECT_EQ(first->Value(0, 1), 12.5);
    EXPECT_EQ(first->GetDisplayName(), "D20070315.txt");
    Input(13);
    At(2007, 3, 16, 7);
    // With a start at 08:00, 07:00 the next morning is column 23: (7 - 8 + 24) % 24. It still
    // belongs to the record of the 15th, so no record of the 16th may exist yet.
    EXPECT_EQ(first->Rows(), 23);
    EXPECT_EQ(first->Value(23, 1), 13);
    EXPECT_EQ(Record(*ress, K::Day, "D20070316~txt"), nullptr);
    // The day's event is raised by the closing that starts the next day, not by the day's own last
    // column, so the count is taken just before 08:00. The text then names the start of the day
    // that ended, the 15th.
    const std::int32_t before = journal->LastEventId();
    At(2007, 3, 16, 8);
    ASSERT_NE(Record(*ress, K::Day, "D20070316~txt"), nullptr);
    EXPECT_EQ(ress->LastRecordName(K::Day), "D20070316~txt");
    ASSERT_EQ(journal->LastEventId(), before + 1);
    const TJrnlEvent* event = journal->FindEvent(journal->LastEventId());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Record().State, "Daily summary closing : 15/03/07 08:00");
    EXPECT_EQ(event->Record().Kind, JrnlEventKind::Pulse);
    // Each closing is announced on the last closing time.
    EXPECT_EQ(SecondsToText(ress->GetPropLong(B::BDLastTime), kDateLong), "16/03/2007 08:00:00");
}

TEST_F(RessBilan, WeekMonthAndYearColumns)
{
    // Each case names a closing date and what it must give: the record, the column in it and the
    // start of the period. The setting is the first day of the period, in the unit of that period.
    struct TCase {
        const char* what;
        int period;
        std::int32_t setting; // DayOfWeek, Day or Month
        int date[3];
        const char* name;
        int column;
        const char* start;
    };
    const TCase cases[] = {
        // A Tuesday is the seventh day of the week begun the Wednesday before.
        { "week from Wednesday", K::Week, 3, { 2007, 3, 20 }, "W200711~txt", 7, "14/03/2007 08:00:00" },
        { "week, its first day", K::Week, 3, { 2007, 3, 21 }, "W200712~txt", 1, "21/03/2007 08:00:00" },
        { "month from the 5th", K::Month, 5, { 2007, 3, 5 }, "M200703~txt", 1, "05/03/2007 08:00:00" },
        { "month, its last day", K::Month, 5, { 2007, 4, 4 }, "M200703~txt", 31, "05/03/2007 08:00:00" },
        // A year of months begun in November shows January of the next year in its third column.
        { "year by month", K::YearMonth, 11, { 2008, 1, 1 }, "YM2007~txt", 3, "01/11/2007 08:00:00" },
        { "year by day", K::YearDay, 4, { 2007, 4, 10 }, "YD2007~txt", 10, "01/04/2007 08:00:00" },
    };
    for (const TCase& c : cases) {
        // Set up two days before: a period just set up closes at its next day (Week: the day after the day
        // its settings name), and the days between are closed as they come.
        const DateRec before = SecondsToDate(PartsToSeconds(c.date[0], c.date[1], c.date[2], 6, 0, 0, 0) - 2 * 86400);
        At(2000 + before.year, before.month, before.day, 6);
        TNodRessBilan* ress = Summary();
        Only(*ress, c.period);
        // Both yearly kinds take their start from the month setting.
        const std::int32_t setting = c.period == K::Week ? B::DayOfWeek : c.period == K::Month ? B::Day : B::Month;
        ASSERT_TRUE(ress->SetPropSmall(setting, static_cast<std::int8_t>(c.setting)));
        At(2000 + before.year, before.month, before.day, 12);
        // The input equals the expected column number, so a value found in the wrong column gives
        // itself away.
        Input(c.column);
        // Not before the start hour.
        At(c.date[0], c.date[1], c.date[2], 7, 59);
        // The record may already exist from the closings of the days before. For the 31st column
        // of a month it can stand at 30, so the check is that the expected column is not reached
        // yet, not that the record is missing.
        TNodBilan* early = Record(*ress, c.period, c.name);
        EXPECT_TRUE(early == nullptr || early->Rows() != c.column) << c.what;
        At(c.date[0], c.date[1], c.date[2], 8, 1);
        TNodBilan* record = Record(*ress, c.period, c.name);
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_EQ(record->Rows(), c.column) << c.what;
        EXPECT_EQ(record->Value(c.column, 1), c.column) << c.what;
        EXPECT_EQ(SecondsToText(record->Date(), kDateLong), c.start) << c.what;
        // Once a day only.
        Input(-1);
        // A second pass over the same day, with another input, must leave the column as the first
        // closing wrote it.
        At(c.date[0], c.date[1], c.date[2], 23, 30);
        EXPECT_EQ(record->Value(c.column, 1), c.column) << c.what;
        // The next case may lie earlier in time, as the month cases do after the week cases. A new
        // summary has no last closing that could stand in its way.
        ASSERT_TRUE(folder->DeleteChild(ress));
    }
}

TEST_F(RessBilan, YearByDayGivesTheLeapDayAColumnOfItsOwn)
{
    // With a start on 1 April, 31 March 2008 is the 366th day of the summary year begun in 2007, and 1 April
    // 2008 the first of the next: two records, no shared column.
    At(2007, 3, 30, 12);
    TNodRessBilan* ress = Summary();
    Only(*ress, K::YearDay);
    ASSERT_TRUE(ress->SetPropSmall(B::Month, 4));
    // With a start at midnight a column covers exactly one calendar day, so the column numbers can
    // be counted from the calendar.
    ASSERT_TRUE(ress->SetPropSmall(B::Hour, 0));
    // Columns count from 1 April 2007 as 1. The year's last day is column 275, so 28 February 2008
    // is 275 + 31 + 28 = 334, and the leap day pushes 1 March to 336.
    struct TDay {
        int month;
        int day;
        const char* name;
        int column;
    };
    const TDay days[] = {
        { 2, 28, "YD2007~txt", 334 },
        { 2, 29, "YD2007~txt", 335 },
        { 3, 1, "YD2007~txt", 336 },
        { 3, 31, "YD2007~txt", 366 },
        { 4, 1, "YD2008~txt", 1 },
    };
    // This closing on the first day of the summary year opens the record that the dates of 2008
    // then fill.
    At(2007, 4, 1, 1);
    for (const TDay& d : days) {
        // Each value is unique to its column and day, such as 334 * 10 + 28 = 3368, so a column
        // shared by two days would show the wrong number.
        Input(d.column * 10 + d.day);
        At(2008, d.month, d.day, 1);
        TNodBilan* record = Record(*ress, K::YearDay, d.name);
        ASSERT_NE(record, nullptr) << d.name << " " << d.column;
        EXPECT_EQ(record->Rows(), d.column);
        // Checks the way back as well: the date computed from a column number must be the day that
        // was closed into it.
        EXPECT_EQ(SecondsToText(record->ColumnTime(d.column), kDateDay),
            SecondsToText(PartsToSeconds(2008, d.month, d.day, 0, 0, 0, 0), kDateDay));
    }
    TNodBilan* year = Record(*ress, K::YearDay, "YD2007~txt");
    ASSERT_NE(year, nullptr);
    // Read again once the next year has begun, to show that its first closing overwrote nothing.
    // The entry with column 1 is passed over because it belongs to the record of 2008.
    for (const TDay& d : days) {
        if (d.column == 1) continue;
        EXPECT_EQ(year->Value(d.column, 1), d.column * 10 + d.day) << d.column;
    }
}

TEST_F(RessBilan, WeekNamesFollowTheIsoYearAroundNewYear)
{
    // python3's datetime is the oracle: the name of the week of each day from 25 December to 8 January.
    At(2008, 12, 20, 12);
    TNodRessBilan* ress = Summary();
    Only(*ress, K::Week);
    // A start at midnight makes the summary's day the calendar day, which is what the reference
    // computes with.
    ASSERT_TRUE(ress->SetPropSmall(B::Hour, 0));
    std::string ours;
    std::string days;
    for (int year = 2008; year <= 2016; ++year) {
        for (int i = 0; i < 15; ++i) {
            // Fifteen days from 25 December reach 8 January. Adding whole days to a time in
            // seconds crosses the year without any calendar work here.
            const TKernelTime t = PartsToSeconds(year, 12, 25, 1, 0, 0, 0) + i * kSecondsPerDay;
            const DateRec d = SecondsToDate(t);
            At(2000 + d.year, d.month, d.day, 1);
            // The row number is compared along with the name, as the weekday from 1 for Monday.
            // Monday 29 December 2008 must give W200901 and 1, while Friday 1 January 2010 must
            // give W200953 and 5.
            ours += ress->LastRecordName(K::Week) + " " + std::to_string(ress->LastRecord(K::Week)->Rows()) + "\n";
            days += SecondsToText(t, kDateDay) + "\n";
        }
    }
    const std::string oracle = Python("import sys, datetime\n"
                                      "for line in sys.stdin.read().split():\n"
                                      "    d = datetime.datetime.strptime(line, '%d/%m/%Y').date()\n"
                                      "    y, w, wd = d.isocalendar()\n"
                                      "    print('W%04d%02d~txt %d' % (y, w, wd))\n",
        days);
    EXPECT_EQ(ours, oracle);
}

TEST_F(RessBilan, TheDayFollowsTheLocalClockAcrossTheSummerTimeSwitches)
{
    // Central European time: 02:00 to 03:00 does not exist on 25 March 2007, and 02:00 to 03:00 comes twice on
    // 28 October 2007. python3's zoneinfo says which local hours each day record sees.
    SetTimeZone(1);
    SetSummerHour(true);
    std::string ours;
    const int days[2][2] = { { 3, 24 }, { 10, 27 } };
    for (const auto& day : days) {
        // 06:00 UTC is 07:00 local time in March, before the switch to summer time, and 08:00 in
        // October, before the switch back. Both runs thus begin no later than the start hour of
        // the day.
        const TKernelTime utcStart = PartsToSeconds(2007, day[0], day[1], 6, 0, 0, 0);
        clock.SetKernelTime(utcStart);
        Advance(200);
        TNodRessBilan* ress = Summary();
        Only(*ress, K::Day);
        Input(1);
        // The steps are in UTC, where no hour is missing or doubled. Twenty-six hours go past the
        // next 08:00 local time in both cases, although one of the days has 23 hours and the other
        // 25.
        for (TKernelTime t = utcStart; t <= utcStart + 26 * 3600; t += 600) {
            clock.SetKernelTime(t);
            clock.Advance(
                100, [this] { root->Run(); }, 100);
        }
        TNodBilan* record = Record(*ress, K::Day, day[0] == 3 ? "D20070324~txt" : "D20071027~txt");
        ASSERT_NE(record, nullptr);
        // The input is always 1, so a column still at 0 was never closed. Column c stands for the
        // local hour (8 + c) % 24: 02:00 is column 18, which stays empty in March. In October both
        // passes through that hour share it, so it is listed once, like the entries of the set in
        // the script.
        for (int c = 0; c <= 23; ++c)
            if (record->Value(c, 1) != 0) ours += std::to_string((8 + c) % 24) + " ";
        ours += "\n";
        ASSERT_TRUE(folder->DeleteChild(ress));
    }
    // Back to zone 0, in which At's dates are local time.
    SetSummerHour(false);
    SetTimeZone(0);
    const std::string oracle
        = Python("import datetime, zoneinfo\n"
                 "paris = zoneinfo.ZoneInfo('Europe/Paris')\n"
                 "for (m, d) in ((3, 24), (10, 27)):\n"
                 "    start = datetime.datetime(2007, m, d, 8, tzinfo=paris)\n"
                 "    hours = set()\n"
                 "    t = start.astimezone(datetime.timezone.utc)\n"
                 "    while t.astimezone(paris) < (start + "
                 "datetime.timedelta(days=1)).replace(tzinfo=None).replace(tzinfo=paris):\n"
                 "        hours.add(t.astimezone(paris).hour)\n"
                 "        t += datetime.timedelta(minutes=10)\n"
                 "    print(' '.join(str(h) for h in sorted(hours, key=lambda h: (h - 8) % 24)) + ' ')\n",
            "");
    EXPECT_EQ(ours, oracle);
}

TEST_F(RessBilan, HourZeroClosesTheFirstDayWithoutUnderflow)
{
    At(2007, 5, 1, 0, 10);
    TNodRessBilan* ress = Summary();
    Only(*ress, K::Day);
    // Changing the start hour lowers the stored day of the last closing by one, so that the
    // current day can be closed again under the new hour. Here nothing has been closed, which is
    // where the lowering has to stop at 0.
    ASSERT_TRUE(ress->SetPropSmall(B::Hour, 0));
    // Never closed: the stored day is not lowered below 0 (no wrap to 255 that a real day could never reach,
    // nor any other field touched).
    EXPECT_EQ(ress->LastClosing(K::Day).day, 0);
    EXPECT_EQ(ress->LastClosing(K::Day).month, 0);
    Advance(200);
    // At 00:10 the start hour 0 has already passed, so the first cycles close the day at once,
    // into a record that starts at midnight.
    TNodBilan* record = Record(*ress, K::Day, "D20070501~txt");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(SecondsToText(record->Date(), kDateLong), "01/05/2007 00:00:00");
    // On the first of a month a change of Hour lowers day 1 to 0, which also closes at once.
    ASSERT_TRUE(ress->SetPropSmall(B::Hour, 1));
    ASSERT_TRUE(ress->SetPropSmall(B::Hour, 0));
    EXPECT_EQ(ress->LastClosing(K::Day).day, 0);
    Advance(200);
    EXPECT_EQ(ress->LastClosing(K::Day).day, 1);
}

TEST_F(RessBilan, AYearUnderTheFakeClock)
{
    TNodJrnl* journal = MakeJournal();
    At(2007, 12, 31, 23, 50);
    TNodRessBilan* ress = Summary(TBilanTrackCode::Integral);
    for (int k = 0; k < K::Count; ++k) {
        // All periods run together with their events on, so that they share each cycle and none
        // may disturb another.
        ASSERT_TRUE(ress->SetPropBool(B::Enable(k), true));
        ASSERT_TRUE(ress->SetPropSmall(B::Event(k), 1));
    }
    // The year makes 367 day records, so the limit goes up to its largest value; otherwise the
    // oldest would be freed before they are counted.
    ASSERT_TRUE(ress->SetPropLong(B::BilanDMax, 800));
    // The other tracks are present without a link, so each closing has to write a full row.
    for (int n = 2; n <= kBilanTracks; ++n) ASSERT_TRUE(ress->SetPropLong(B::TC01 + n - 1, TBilanTrackCode::Absolute));
    Input(5);
    const std::int32_t firstEvent = journal->LastEventId();
    // 2008, a leap year, in ten-minute steps of the wall clock, one cycle at each.
    const TKernelTime from = PartsToSeconds(2008, 1, 1, 0, 0, 0, 0);
    // The loop runs from 23:50 on 31 December 2007 to 00:10 on 1 January 2009. It starts ten
    // minutes early so that the first closing falls in the old year.
    for (TKernelTime t = from - 600; t <= from + 366 * 86400 + 600; t += 600) {
        clock.SetKernelTime(t);
        clock.Advance(
            100, [this] { root->Run(); }, 100);
    }
    // The days start at 08:00. The first step therefore still belongs to 31 December 2007, and the
    // last one to 31 December 2008: one record for the old year and 366 for the leap year.
    EXPECT_EQ(ress->PeriodFolder(K::Day)->CountChildrenOfClass(TNodBilanDay::StaticClass()), 367u);
    EXPECT_EQ(ress->PeriodFolder(K::Month)->CountChildrenOfClass(TNodBilanMonth::StaticClass()), 12u);
    EXPECT_EQ(ress->PeriodFolder(K::Week)->CountChildrenOfClass(TNodBilanWeek::StaticClass()), 52u);
    TNodBilan* days = Record(*ress, K::YearDay, "YD2008~txt");
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->Rows(), 366);
    TNodBilan* months = Record(*ress, K::YearMonth, "YM2008~txt");
    ASSERT_NE(months, nullptr);
    EXPECT_EQ(months->Rows(), 12);
    // Every column holds the mean of its samples.
    for (int c = 1; c <= 366; ++c) ASSERT_EQ(days->Value(c, 1), 5) << c;
    TNodBilan* day = Record(*ress, K::Day, "D20080229~txt");
    ASSERT_NE(day, nullptr);
    for (int c = 0; c <= 23; ++c) ASSERT_EQ(day->Value(c, 1), 5) << c;
    // One closing event per summary that ended: 366 days, 52 weeks, 12 months, 1 year twice (2007 began
    // with the first closing, so only its successor's start closes it).
    std::map<std::string, int> events;
    // Walks from the oldest event to the newest, skips those older than the run, and counts by the
    // text in front of " : ", which drops the date of each summary.
    for (const TJrnlEvent* e = journal->OldestEvent(); e != nullptr; e = e->Newer())
        if (e->Id() > firstEvent) ++events[e->Record().State.substr(0, e->Record().State.find(" : "))];
    // The last key ends in a blank because its event text has two blanks before the colon and the
    // cut is made at the second.
    EXPECT_EQ(events,
        (std::map<std::string, int> { { "Daily summary closing", 366 }, { "Weekly summary closing", 52 },
            { "Monthly summary closing", 12 }, { "Daily Annual summary closing", 1 },
            { "Monthly Annual summary closing ", 1 } }));
    // No column was dropped for want of a record in the whole run.
    EXPECT_EQ(ress->LostColumns(), 0u);
}

// ---- tracks ----

TEST_F(RessBilan, TrackKindsArithmetic)
{
    // For the inputs 3, 5, 4 a Relative track gives the step from the input before: 3 - 0, 5 - 3,
    // 4 - 5. A RelCum track gives the distance from the input at the summary's start: 3 - 3, 5 -
    // 3, 4 - 3.
    struct TCase {
        std::int32_t kind;
        std::vector<double> inputs; // one per hour, from 08:00
        std::vector<double> columns;
    };
    // A RelCum track gives 0 at a summary's start; a Relative one its input first (LastValue starts at 0).
    const TCase cases[] = {
        { TBilanTrackCode::Absolute, { 3, 5, 4 }, { 3, 5, 4 } },
        { TBilanTrackCode::Relative, { 3, 5, 4 }, { 3, 2, -1 } },
        { TBilanTrackCode::RelCum, { 3, 5, 4 }, { 0, 2, 1 } },
    };
    for (const TCase& c : cases) {
        At(2007, 6, 1, 7, 30);
        TNodRessBilan* ress = Summary(c.kind);
        Only(*ress, K::Day);
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            // Input i must be in place before the closing at 8 + i o'clock, which writes it to
            // column i.
            Input(c.inputs[i]);
            At(2007, 6, 1, 8 + static_cast<int>(i));
        }
        TNodBilan* record = ress->LastRecord(K::Day);
        ASSERT_NE(record, nullptr);
        for (std::size_t i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(record->Value(static_cast<int>(i), 1), c.columns[i]) << c.kind << " column " << i;
        ASSERT_TRUE(folder->DeleteChild(ress));
    }
}

TEST_F(RessBilan, IntegralIsTheMeanOfTheMinutesSincethePreviousClosing)
{
    At(2007, 6, 1, 7, 58);
    TNodRessBilan* ress = Summary(TBilanTrackCode::Integral);
    Only(*ress, K::Day);
    // This closing ends the first stretch of sampling, so the mean checked at 09:00 covers only
    // the minutes after 08:00.
    At(2007, 6, 1, 8, 0);
    TNodBilan* record = ress->LastRecord(K::Day);
    ASSERT_NE(record, nullptr);
    // Samples at 08:10, 08:20 and 08:30 only: the cycles within one minute sample once.
    for (int m : { 10, 20, 30 }) {
        Input(m);
        At(2007, 6, 1, 8, m);
        // More cycles within the same minute, which must not add samples.
        Advance(500);
    }
    At(2007, 6, 1, 9, 0);
    // The cycle at 09:00 is a sample too, with the input still at 30, hence four values and a mean
    // of 22.5.
    EXPECT_EQ(record->Value(1, 1), (10 + 20 + 30 + 30) / 4.0);
    // No minute sampled since: 0.
    clock.SetKernelTime(PartsToSeconds(2007, 6, 1, 10, 0, 0, 0));
    Advance(10);
    EXPECT_EQ(record->Value(2, 1), 0);
}

TEST_F(RessBilan, TrackCodesLimitsAndClamps)
{
    TNodRessBilan* ress = Summary();
    TNod* track = ress->ChildById(B::TR01);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetName(), "TR01");
    // The same code keeps the track and its link; another makes a fresh one; 0 removes it.
    ASSERT_TRUE(ress->SetPropLong(B::TC01, TBilanTrackCode::Absolute));
    // The same node is expected, not merely an equal one, since a new node would have lost its
    // link and settings.
    EXPECT_EQ(ress->ChildById(B::TR01), track);
    EXPECT_EQ(track->ChildById(kLinkId)->GetValueText(), number->GetRootPath());
    ASSERT_TRUE(ress->SetPropLong(B::TC01, TBilanTrackCode::Relative));
    TNod* fresh = ress->ChildById(B::TR01);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->As<TNodPropIOInBilanRelative>(), nullptr);
    EXPECT_EQ(fresh->ChildById(kLinkId)->GetValueText(), "");
    ASSERT_TRUE(ress->SetPropLong(B::TC01, 0));
    EXPECT_EQ(ress->ChildById(B::TR01), nullptr);
    EXPECT_EQ(ress->Track(1), nullptr);
    // The write is accepted although the code makes no track, so the stored code alone does not
    // prove that a track exists; Track returns null then.
    ASSERT_TRUE(ress->SetPropLong(B::TC01 + 6, 1234)); // not a track class
    EXPECT_EQ(ress->Track(7), nullptr);

    ASSERT_TRUE(ress->SetPropLong(B::TC01, TBilanTrackCode::Absolute));
    Link(*ress, B::TR01, *number);
    auto* t = ress->Track(1);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->SetPropDouble(TBilanTrackProp::MinLimit, 10));
    EXPECT_EQ(t->MaxLimit(), 11); // 0 is below 10: one above
    // The write is accepted, but a maximum not above the minimum is stored as the minimum plus
    // one, here 10 + 1. The two levels follow the same rule.
    ASSERT_TRUE(t->SetPropDouble(TBilanTrackProp::MaxLimit, 5));
    EXPECT_EQ(t->MaxLimit(), 11);
    ASSERT_TRUE(t->SetPropDouble(TBilanTrackProp::MinLevel, 100));
    EXPECT_EQ(t->MaxLevel(), 101);
    Input(50);
    // The limits 10 and 11 bound what the track reads: 50 comes down to 11 and -3 goes up to 10.
    EXPECT_EQ(t->ReadTrack(), 11);
    Input(-3);
    EXPECT_EQ(t->ReadTrack(), 10);
    // Two zeros switch the limits off and are exempt from the rule of one above. Were the maximum
    // pushed to 1 here, -3 would be read as 0.
    ASSERT_TRUE(t->SetPropDouble(TBilanTrackProp::MinLimit, 0));
    ASSERT_TRUE(t->SetPropDouble(TBilanTrackProp::MaxLimit, 0));
    EXPECT_EQ(t->ReadTrack(), -3); // both 0: not clamped

    // Writes of the resource's settings are clamped.
    struct TClamp {
        std::int32_t id;
        std::int32_t written;
        std::int32_t stored;
    };
    const TClamp clamps[] = {
        { B::Hour, 30, 23 },
        { B::DayOfWeek, 0, 1 },
        { B::Day, 31, 28 },
        { B::Month, 13, 12 },
        { B::BilanDMax, 0, 1 },
        { B::BilanDMax, 900, 800 },
        { B::Max(K::Week), 200, 110 },
        { B::Max(K::Month), 31, 30 },
        { B::Max(K::YearDay), 11, 10 },
        { B::Max(K::YearMonth), -5, 1 },
        { B::State, 9, 5 },
        { B::Archives, -1, 0 },
        { B::Config, 21, 20 },
        { B::EventDay, 7, 5 },
        { B::JoinDay, 4, 3 },
    };
    for (const TClamp& c : clamps) {
        ASSERT_TRUE(ress->SetPropLong(c.id, c.written));
        EXPECT_EQ(ress->GetPropLong(c.id), c.stored) << c.id;
    }
    // A record name is cut at nineteen characters, so the setting takes a longer text but keeps
    // only its beginning.
    ASSERT_TRUE(ress->SetPropText(B::LabelBDay, "D20070101~txt_and_more_than_nineteen"));
    EXPECT_EQ(ress->LastRecordName(K::Day), "D20070101~txt_and_m");
}

// ---- records, exports and the saved tree ----

class RessBilanExport : public RessBilan {
protected:
    // A Day record with columns 0 and 1 of track 1 (Temp, 1 decimal, °C) written by the summary.
    TNodBilan* DayRecord(TNodRessBilan*& ress)
    {
        At(2007, 3, 15, 7, 30);
        // The summary goes back to the caller through the reference, because the tests change its
        // settings and tracks after the record is written.
        ress = Summary();
        Only(*ress, K::Day);
        TNodPropIOInBilanTrack* track = ress->Track(1);
        EXPECT_TRUE(track->SetPropText(TBilanTrackProp::Libelle, "Temp"));
        EXPECT_TRUE(track->SetPropSmall(TBilanTrackProp::Decimal, 1));
        // The literal is split after the escape because C is a hexadecimal digit and would
        // otherwise be read as part of it. The degree sign is the single byte B0.
        EXPECT_TRUE(track->SetPropText(TBilanTrackProp::Unit,
            "\xB0"
            "C"));
        Input(12.5);
        At(2007, 3, 15, 8);
        Input(13);
        At(2007, 3, 15, 9);
        return Record(*ress, K::Day, "D20070315~txt");
    }
};

TEST_F(RessBilanExport, TheWorkedExampleInTxtAndCsv)
{
    TNodRessBilan* ress = nullptr;
    TNodBilan* record = DayRecord(ress);
    ASSERT_NE(record, nullptr);
    // Every line ends in a carriage return alone. The header begins with a separator because its
    // first field, above the times, is empty.
    EXPECT_EQ(Export(*record, false),
        "\tTemp\r15/03/07 08:00\t12,5 \xB0"
        "C\r15/03/07 09:00\t13,0 \xB0"
        "C\r");
    EXPECT_EQ(Export(*record, true),
        ";Temp\r15/03/07 08:00;12,5 \xB0"
        "C\r15/03/07 09:00;13,0 \xB0"
        "C\r");
    // The record's own value is its TXT export.
    TBuffer* value = record->GetBLOB();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->ToString(), Export(*record, false));
    struct TCase {
        bool colName;
        bool rowName;
        const char* txt;
    };
    const TCase cases[] = {
        { false, true,
            "15/03/07 08:00\t12,5 \xB0"
            "C\r15/03/07 09:00\t13,0 \xB0"
            "C\r" },
        { false, false,
            "12,5 \xB0"
            "C\r13,0 \xB0"
            "C\r" },
        { true, false,
            "Temp\r12,5 \xB0"
            "C\r13,0 \xB0"
            "C\r" },
    };
    // The same record is exported again under each setting, since titles and times are added
    // during the export and not stored with the values. Without the times their separator goes
    // too, so a line starts with its first value.
    for (const TCase& c : cases) {
        ASSERT_TRUE(ress->SetPropBool(B::ColName, c.colName));
        ASSERT_TRUE(ress->SetPropBool(B::RowName, c.rowName));
        EXPECT_EQ(Export(*record, false), c.txt) << c.colName << c.rowName;
    }
}

TEST_F(RessBilanExport, NumberFormatsTitlesAndEmptyRecords)
{
    TNodRessBilan* ress = nullptr;
    TNodBilan* record = DayRecord(ress);
    ASSERT_NE(record, nullptr);
    TNodPropIOInBilanTrack* track = ress->Track(1);
    ASSERT_TRUE(track->SetPropText(TBilanTrackProp::Unit, ""));
    ASSERT_TRUE(track->SetPropSmall(TBilanTrackProp::Decimal, 2));
    struct TCase {
        std::int8_t digit;
        double value;
        const char* text;
    };
    // The kernel's overflow mark keeps the last characters, the first of them "#".
    const TCase cases[] = {
        { 3, 12.5, "012,50" }, { 3, 1234.5, "#34,50" }, { 0, 12.5, "12,50" }, { 0, -7.25, "-7,25" },
        { 40, 1, "000000000000001,00" }, // at most fifteen digits
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(track->SetPropSmall(TBilanTrackProp::Digit, c.digit));
        EXPECT_EQ(track->ValueText(c.value), c.text) << int(c.digit) << " " << c.value;
    }
    // Track 7 without a legend is titled "Column 07"; the tracks are those present at export time.
    ASSERT_TRUE(ress->SetPropLong(B::TC01 + 6, TBilanTrackCode::Absolute));
    ASSERT_TRUE(ress->SetPropBool(B::RowName, false));
    // The last case left a width of fifteen digits, which would pad every value below.
    ASSERT_TRUE(track->SetPropSmall(TBilanTrackProp::Digit, 0));
    EXPECT_EQ(Export(*record, true), "Temp;Column 07\r12,50;0,00\r13,00;0,00\r");
    // A Week record with Rows 0 exports its header only; a Day record always its column 0.
    TNod* made = ress->PeriodFolder(K::Day)->CreateChild(TNodBilanWeek::StaticClass(), "W200701~txt", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Export(*made->As<TNodBilan>(), true), "Temp;Column 07\r");
    // Column 1 still holds its value but lies beyond the last row, so it is left out. Day columns
    // count from 0, so column 0 stays even when Rows is 0, while Week columns count from 1 and
    // none remain.
    record->SetRows(0);
    EXPECT_EQ(Export(*record, true), "Temp;Column 07\r12,50;0,00\r");
    // Without an owning summary nothing is written.
    TNod* stray = plant->CreateChild(TNodBilanDay::StaticClass(), "D20070101~txt", true);
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(Export(*stray->As<TNodBilan>(), false), "");
}

TEST_F(RessBilanExport, PythonCsvReadsEveryExport)
{
    TNodRessBilan* ress = nullptr;
    TNodBilan* record = DayRecord(ress);
    ASSERT_NE(record, nullptr);
    // Track 3 is added once the record is written, which leaves it at 0 in both rows and, with
    // three digits, as 000,00.
    ASSERT_TRUE(ress->SetPropLong(B::TC01 + 2, TBilanTrackCode::RelCum));
    // The legend holds a quote and the separator itself, so it reads back as one field only if the
    // export quotes it.
    ASSERT_TRUE(ress->Track(3)->SetPropText(TBilanTrackProp::Libelle, "Flow \"main\";east"));
    ASSERT_TRUE(ress->Track(3)->SetPropSmall(TBilanTrackProp::Digit, 3));
    // Each line has one field per present track, and the time first; the fields are the values as written.
    const std::string script = "import sys, csv\n"
                               "text = sys.stdin.buffer.read().decode('cp1252')\n"
                               "assert '\\n' not in text and text.endswith('\\r')\n"
                               "rows = list(csv.reader(text.split('\\r')[:-1], delimiter=';'))\n"
                               "print(sorted(set(len(r) for r in rows)), len(rows))\n"
                               "print(rows[1][0], '|', rows[1][1], '|', rows[2][2], '|', rows[0][2])\n";
    // The export is decoded from code page 1252 and printed as UTF-8, so the degree sign comes
    // back as the two bytes C2 B0.
    EXPECT_EQ(Python(script, Export(*record, true)),
        "[3] 3\n"
        "15/03/07 08:00 | 12,5 \xC2\xB0"
        "C | 000,00 | Flow \"main\";east\n");
    // In TXT the title's own separators would break the line: they become blanks.
    ASSERT_TRUE(ress->Track(3)->SetPropText(TBilanTrackProp::Libelle, "a\tb"));
    EXPECT_EQ(Export(*record, false).substr(0, 10), "\tTemp\ta b\r");
}

TEST_F(RessBilan, DataBlobLoadsOnlyItsOwnSizeAndACopyKeepsEverything)
{
    At(2007, 3, 15, 7, 30);
    TNodRessBilan* ress = Summary(TBilanTrackCode::Relative);
    Only(*ress, K::Day);
    Input(4.25);
    At(2007, 3, 15, 8);
    TNodBilan* record = Record(*ress, K::Day, "D20070315~txt");
    ASSERT_NE(record, nullptr);
    // A Day record stores 24 hours by 20 tracks by 8 bytes for each value: 3840 bytes.
    EXPECT_EQ(record->MatrixBytes(), 3840u);
    TBuffer data(0, 0);
    record->SaveData(data);
    ASSERT_EQ(data.Size(), 3840u);
    // Column 0, track 1: 4.25 as IEEE 754, least significant byte first.
    const std::uint8_t expected[8] = { 0, 0, 0, 0, 0, 0, 0x11, 0x40 };
    EXPECT_EQ(std::memcmp(data.Data(), expected, 8), 0);
    // A BLOB of another size is ignored and the write still accepted.
    for (std::size_t size : { std::size_t { 0 }, std::size_t { 3832 }, std::size_t { 3848 }, std::size_t { 58560 } }) {
        TBuffer wrong(0, 0);
        wrong.InsertBytes(0xFF, size);
        EXPECT_TRUE(record->SetPropBLOB(TBilanRecordProp::Data, &wrong)) << size;
        EXPECT_EQ(record->Value(0, 1), 4.25) << size;
    }
    TBuffer twice(0, 0);
    twice.AddBuffer(&data);
    twice.Seek(0);
    // Byte 7 is the highest of the first value and carries its sign, so 40 changed to C0 turns
    // 4.25 into -4.25 and leaves the rest as it was.
    reinterpret_cast<std::uint8_t*>(twice.Data())[7] = 0xC0; // -4.25
    EXPECT_TRUE(record->SetPropBLOB(TBilanRecordProp::Data, &twice));
    EXPECT_EQ(record->Value(0, 1), -4.25);
    // The matrix, the tracks, their saved last values and the settings go with a copy of the resource.
    ASSERT_TRUE(ress->SetPropBool(B::ColName, false));
    TNod* made = ress->Duplicate("Report2");
    ASSERT_NE(made, nullptr);
    auto* copy = made->As<TNodRessBilan>();
    ASSERT_NE(copy, nullptr);
    // The copy is started before it is asked for its tracks and folders.
    copy->Command(TNodCommand::Start);
    EXPECT_FALSE(copy->ColName());
    ASSERT_NE(copy->Track(1), nullptr);
    EXPECT_NE(copy->Track(1)->As<TNodPropIOInBilanRelative>(), nullptr);
    // The track's last value is still the input 4.25: the change made to the matrix above did not
    // touch it.
    EXPECT_EQ(copy->Track(1)->GetPropDouble(10), 4.25);
    EXPECT_EQ(copy->Track(1)->ChildById(kLinkId)->GetValueText(), number->GetRootPath());
    TNodFolderWithLibelle* days = copy->PeriodFolder(K::Day);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->GetCaption(), "Daily summaries");
    TNodBilan* copied = Record(*copy, K::Day, "D20070315~txt");
    ASSERT_NE(copied, nullptr);
    // The copy has the patched -4.25, so it was taken from the matrix as it stands and not from
    // what the closing wrote.
    EXPECT_EQ(copied->Value(0, 1), -4.25);
    EXPECT_EQ(copied->Date(), record->Date());
    EXPECT_EQ(copied->Rows(), 0);
}

TEST_F(RessBilan, RecordLimitFreesTheOldestAtTheClosing)
{
    At(2007, 3, 10, 7, 30);
    TNodRessBilan* ress = Summary();
    Only(*ress, K::Day);
    ASSERT_TRUE(ress->SetPropLong(B::BilanDMax, 2));
    // Three closings on three days against a limit of two: the record of the 10th is freed when
    // that of the 12th comes.
    for (int day = 10; day <= 12; ++day) At(2007, 3, day, 8);
    TNodFolderWithLibelle* days = ress->PeriodFolder(K::Day);
    std::vector<std::string> names;
    // The children are walked in their own order, so the comparison also checks that the oldest
    // record comes first.
    for (TNod* c = days->FirstChild(); c != nullptr; c = c->NextSibling()) names.push_back(c->GetName());
    EXPECT_EQ(names, (std::vector<std::string> { "D20070311~txt", "D20070312~txt" }));
}

TEST_F(RessBilan, AFolderThatCannotBeMadeDisablesOnlyItsPeriod)
{
    At(2007, 3, 10, 7, 30);
    TNodRessBilan* ress = Summary();
    ASSERT_NE(ress->PeriodFolder(K::Month), nullptr) << "made with the resource, though disabled";
    ASSERT_TRUE(ress->SetPropBool(B::Enable(K::Month), true));
    ASSERT_TRUE(ress->SetPropBool(B::Enable(K::Month), false));
    EXPECT_EQ(ress->PeriodFolder(K::Month), nullptr) << "disabling frees the folder";
    // A node of another class takes the folder's name, so the folder cannot be made when the month
    // is enabled again. The write still succeeds, but the period ends up disabled.
    ASSERT_NE(TNod::Create(TNodVarLong::StaticClass(), "BilanMonth", *ress), nullptr);
    ASSERT_TRUE(ress->SetPropBool(B::Enable(K::Month), true));
    EXPECT_FALSE(ress->PeriodEnabled(K::Month));
    EXPECT_EQ(ress->PeriodFolder(K::Month), nullptr);
    // The other periods must go on closing while the month is out.
    At(2007, 3, 10, 8);
    EXPECT_NE(ress->LastRecord(K::Day), nullptr);
    EXPECT_NE(ress->LastRecord(K::Week), nullptr);
    // A record that cannot be made (its name taken by a node of another class) loses its column, counted.
    EXPECT_EQ(ress->LostColumns(), 0u);
    ASSERT_NE(TNod::Create(TNodVarLong::StaticClass(), "D20070311~txt", *ress->PeriodFolder(K::Day)), nullptr);
    // The day is counted as closed although its column is lost, and the last name moves on to the
    // record that could not be made. The next hour tries again and loses its column as well.
    At(2007, 3, 11, 8);
    EXPECT_EQ(ress->LostColumns(), 1u);
    EXPECT_EQ(ress->LastRecordName(K::Day), "D20070311~txt");
    At(2007, 3, 11, 9);
    EXPECT_EQ(ress->LostColumns(), 2u);
    // A new day brings a new name, which is free, so the records resume without any repair.
    At(2007, 3, 12, 8);
    EXPECT_NE(Record(*ress, K::Day, "D20070312~txt"), nullptr);
}

TEST_F(RessBilan, ValueTextNamesTheChosenPeriodsLastSummary)
{
    At(2007, 3, 15, 7, 30);
    TNodRessBilan* ress = Summary();
    At(2007, 3, 15, 8);
    struct TCase {
        std::int8_t state;
        const char* text;
    };
    // State 0 chooses nothing and 1, 2 and 3 choose day, week and month. The month has no record
    // because it is disabled, so its text is empty rather than a title without a date.
    const TCase cases[] = {
        { 0, "" }, { 1, "Daily Summary : 15/03/2007" }, { 2, "Weekly Summary : Week 11" }, { 3, "" }, // Month disabled
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(ress->SetPropSmall(B::State, c.state));
        EXPECT_EQ(ress->GetValueText(), c.text) << int(c.state);
    }
    // These two need no summary: they build the text from a period and a time alone.
    EXPECT_EQ(TNodRessBilan::PeriodDateText(K::Month, PartsToSeconds(2007, 3, 5, 8, 0, 0, 0)), "March 2007");
    EXPECT_EQ(TNodRessBilan::PeriodTitle(K::YearMonth, PartsToSeconds(2007, 3, 5, 8, 0, 0, 0)),
        "Monthly annual summary : 2007");
}

TEST_F(RessBilan, ClosingEventsCarryTheExportUnderASafeName)
{
    TNodJrnl* journal = MakeJournal();
    // The joint-file setting chooses the form: 1 is the page, 2 the TXT export and 3 the CSV
    // export. The extension follows the form.
    struct TCase {
        std::int8_t join;
        const char* name;
    };
    const TCase cases[] = {
        { 2, "Boiler _1_ _x_ __y__D20070315.txt" },
        { 3, "Boiler _1_ _x_ __y__D20070315.csv" },
        { 1, "Boiler _1_ _x_ __y__D20070315.htm" },
    };
    for (const TCase& c : cases) {
        At(2007, 3, 15, 7, 30);
        TNodRessBilan* ress = Summary();
        Only(*ress, K::Day);
        // The title holds characters that a file name may not have: quotes, slash, backslash,
        // colon and a line break. Each becomes one underscore, so the line break gives two. One
        // more underscore joins the title to the record's name, which is why the name has two
        // before D20070315.
        ASSERT_TRUE(ress->SetPropText(TRessProp::Title, "Boiler \"1\" /x\\ \r\ny:"));
        // Mode 2 is the one that attaches a file, and its event is marked Diff, unlike the pulse
        // event of mode 1.
        ASSERT_TRUE(ress->SetPropSmall(B::EventDay, 2));
        ASSERT_TRUE(ress->SetPropSmall(B::JoinDay, c.join));
        Input(1.5);
        At(2007, 3, 15, 8);
        // The second day's closing ends the first day and raises the event, so the attached file
        // is the record of the 15th.
        At(2007, 3, 16, 8);
        const TJrnlEvent* event = journal->FindEvent(journal->LastEventId());
        ASSERT_NE(event, nullptr);
        EXPECT_TRUE(event->Record().Diff);
        ASSERT_EQ(event->JointFiles().size(), 1u) << int(c.join);
        const auto& file = *event->JointFiles().front();
        EXPECT_EQ(file.Name(), c.name);
        const std::string body(file.Data().View());
        TNodBilan* previous = Record(*ress, K::Day, "D20070315~txt");
        ASSERT_NE(previous, nullptr);
        // The page is only searched for the value, with the default two decimals. The text forms
        // must equal a fresh export of the ended record, which the new day no longer changes.
        if (c.join == 1)
            EXPECT_NE(body.find("<nobr>1,50</nobr>"), std::string::npos) << body;
        else
            EXPECT_EQ(body, Export(*previous, c.join == 3));
        ASSERT_TRUE(folder->DeleteChild(ress));
    }
}

} // namespace
