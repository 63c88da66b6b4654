// The operating control's time base: conversions between seconds, dates and the fifteen text styles, the
// clock on the platform clock, the millisecond and seconds timers, stamps.

#include "opcontrol/Temps.h"

#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Inside the control's namespace: the main kernel's date record has the same name.
namespace corvane {
namespace {

// Checks the control's time functions against values worked out by hand, and its clock against a
// fake platform clock. Conversions, text styles and parsing run as value-parameterised tests: a
// case struct, one test body, and a table in which each row is a test of its own. The clock tests
// move the fake time with Advance, whose callback must call Update or Pump, since the control's
// clock takes in new time there. They start with Init, except where only zone arithmetic is
// checked. Kernel times count seconds from 2000-01-01 00:00:00.
constexpr TKernelTime kMonday2001 = 32869230; // 2001-01-15 10:20:30, a Monday

// The year is stored as an offset from 2000 in one byte, so 2001 becomes 1 and 1999 would wrap to
// 255. Month and day count from 1. Nothing is range-checked here, and the milliseconds stay at the
// record's default.
DateRec Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    DateRec d;
    d.year = static_cast<std::uint8_t>(year - 2000);
    d.month = static_cast<std::uint8_t>(month);
    d.day = static_cast<std::uint8_t>(day);
    d.hour = static_cast<std::uint8_t>(hour);
    d.minute = static_cast<std::uint8_t>(minute);
    d.second = static_cast<std::uint8_t>(second);
    return d;
}

struct TSecondsCase {
    TKernelTime seconds;
    DateRec date;
};

class TempsSecondsTest : public ::testing::TestWithParam<TSecondsCase> { };

// Each row is checked in both directions, so a table entry must be a date that exists and a time
// that is not negative.
TEST_P(TempsSecondsTest, SecondsAndDateConvertBothWays)
{
    EXPECT_EQ(TempsSecondsToDate(GetParam().seconds), GetParam().date);
    EXPECT_EQ(TempsDateToSeconds(GetParam().date), GetParam().seconds);
}

// The rows sit on leap-year edges. 5140800 is 59.5 days: 31 for January and 28 for February bring
// it to 29 February, and the half day to 12:00. 131414400 is 1521 days, the 1461 of 2000 to 2003
// plus 60, so 2004 must count its own 29 February. The last row ends 2067, the last whole year
// whose seconds fit in a signed 32-bit number.
INSTANTIATE_TEST_SUITE_P(Calendar, TempsSecondsTest,
    ::testing::Values(TSecondsCase { 0, Date(2000, 1, 1) }, TSecondsCase { 5140800, Date(2000, 2, 29, 12) },
        TSecondsCase { kMonday2001, Date(2001, 1, 15, 10, 20, 30) },
        TSecondsCase { 126230399, Date(2003, 12, 31, 23, 59, 59) }, TSecondsCase { 131414400, Date(2004, 3, 1) },
        TSecondsCase { 730857600, Date(2023, 2, 28) }, TSecondsCase { 2145916799, Date(2067, 12, 31, 23, 59, 59) }));

TEST(TempsCalendar, NegativeSecondsAreTakenAsTheEpochAndLateDatesSaturate)
{
    EXPECT_EQ(TempsSecondsToDate(-5), Date(2000, 1, 1));
    // 2147483647 is the largest signed 32-bit value, reached on 2068-01-19. A later date gives
    // this limit and does not wrap to a negative time.
    EXPECT_EQ(TempsDateToSeconds(Date(2099, 12, 31)), 2147483647);
    DateRec noMonth = Date(2001, 1, 1, 1, 2, 3);
    // Month 13 has no place in the year, so the day part drops out and 01:02:03 remains: 3600 +
    // 120 + 3 = 3723.
    noMonth.month = 13;
    EXPECT_EQ(TempsDateToSeconds(noMonth), 3723) << "a date without a day of the year keeps only its time";
}

TEST(TempsCalendar, MakeDateClampsEveryField)
{
    // The day is clamped last, against the length of the month in that year: 31 February becomes
    // 28 in 2023 and 29 in 2024.
    EXPECT_EQ(TempsMakeDate(2023, 2, 31, 0, 0, 0, 0), Date(2023, 2, 28));
    EXPECT_EQ(TempsMakeDate(2024, 2, 31, 0, 0, 0, 0), Date(2024, 2, 29));
    // A small year counts from 2000, so 1 means 2001. Each other field goes to its nearest limit:
    // month 13 to 12, day 0 to 1, hour 24 to 23, and 1000 ms to 999. Nothing carries over into the
    // next field.
    EXPECT_EQ(TempsMakeDate(1, 13, 0, 24, 60, 61, 1000), (DateRec { 1, 12, 1, 23, 59, 59, 999 }));
    EXPECT_EQ(TempsMakeDate(-7, -1, -1, -1, -1, -1, -1), Date(2000, 1, 1));
    EXPECT_EQ(TempsDateClear(), Date(2000, 1, 1));
}

TEST(TempsCalendar, WeekdaysAndRoundings)
{
    // Weekdays run from 1 for Monday to 7 for Sunday.
    EXPECT_EQ(TempsWeekday(0), 6) << "2000-01-01 was a Saturday";
    EXPECT_EQ(TempsWeekday(kMonday2001), 1);
    EXPECT_EQ(TempsWeekday(kMonday2001 - 86400), 7);
    // Three days after the Monday is a Thursday. The week starts at Monday 00:00, which is 37230 s
    // (10:20:30) before the reference time.
    EXPECT_EQ(TempsWeekStart(kMonday2001 + 3 * 86400), kMonday2001 - 37230);
    EXPECT_EQ(TempsMonthStart(kMonday2001), TempsDateToSeconds(Date(2001, 1, 1)));
    EXPECT_EQ(TempsYearStartOf(5140800), 0);
    // The argument is a year counted from 2000, not a time: year 1 starts after the 366 days of
    // 2000, and 366 * 86400 = 31622400.
    EXPECT_EQ(TempsYearStart(1), 31622400);
    EXPECT_EQ(TempsTimeOfDay(kMonday2001), 37230);
    EXPECT_EQ(TempsFloorMinute(kMonday2001), kMonday2001 - 30);
    // 10:20:30 goes down to 10:15:00, which is 5 min 30 s or 330 s earlier. The half hour and the
    // hour both give 10:00:00, 1230 s earlier.
    EXPECT_EQ(TempsFloorQuarter(kMonday2001), kMonday2001 - 330);
    EXPECT_EQ(TempsFloorHalfHour(kMonday2001), kMonday2001 - 1230);
    EXPECT_EQ(TempsFloorHour(kMonday2001), kMonday2001 - 1230);
    // Half days start at 00:00 and 12:00, so a morning time gives the same result as the whole
    // day.
    EXPECT_EQ(TempsFloorHalfDay(kMonday2001), kMonday2001 - 37230);
    EXPECT_EQ(TempsFloorDay(kMonday2001), kMonday2001 - 37230);
    // Rounding goes down, not towards zero: one second before the epoch belongs to the day that
    // starts at -86400. A plain integer division would give 0 here.
    EXPECT_EQ(TempsFloorDay(-1), -86400);
}

struct TTextCase {
    // Kept as a plain number so that the table can also hold 15 and 255, which write an empty
    // text.
    int style;
    TKernelTime seconds;
    const char* text;
};

class TempsTextTest : public ::testing::TestWithParam<TTextCase> { };

TEST_P(TempsTextTest, EachStyleWritesItsText)
{
    EXPECT_EQ(TempsToText(GetParam().seconds, static_cast<DateFormat>(GetParam().style)), GetParam().text);
}

// Styles 7 and 14 are both twelve digits and differ only in order: year, month, day against day,
// month, year. Style 12 writes a duration: 180245 s is 2 days (172800) plus 7445 s, so 02:04'05".
// Its days are padded to four digits but not cut at four, and a negative time writes zero. Style
// 13 groups the seconds in threes with spaces.
INSTANTIATE_TEST_SUITE_P(Styles, TempsTextTest,
    ::testing::Values(TTextCase { 0, kMonday2001, "15/01/2001 10:20:30" },
        TTextCase { 1, kMonday2001, "15/01/01 10:20" }, TTextCase { 2, kMonday2001, "15/01/2001 10:20:30" },
        TTextCase { 3, kMonday2001, "15/01/01" }, TTextCase { 4, kMonday2001, "15/01/2001" },
        TTextCase { 5, kMonday2001, "10:20" }, TTextCase { 6, kMonday2001, "10:20:30" },
        TTextCase { 7, kMonday2001, "010115102030" }, TTextCase { 8, kMonday2001, "20010115102030" },
        TTextCase { 9, kMonday2001, "Mon, 15 Jan 2001 10:20:30" },
        TTextCase { 10, kMonday2001, "Mon, 15 Jan 2001 10:20:30 GMT" }, TTextCase { 11, kMonday2001, "Jan 15 10:20" },
        TTextCase { 12, 180245, "0002.02:04'05\"" }, TTextCase { 13, 180245, "180 245\"" },
        TTextCase { 13, 999, "999\"" }, TTextCase { 13, 1234567, "1 234 567\"" },
        TTextCase { 14, kMonday2001, "150101102030" }, TTextCase { 15, kMonday2001, "" },
        TTextCase { 255, kMonday2001, "" }, TTextCase { 12, 1000 * 86400, "1000.00:00'00\"" },
        TTextCase { 12, 20000 * 86400, "20000.00:00'00\"" }, TTextCase { 12, -5, "0000.00:00'00\"" },
        TTextCase { 10, 5140800, "Tue, 29 Feb 2000 12:00:00 GMT" }));

TEST(TempsText, DefaultStyleFollowsTheClocksDefaultFormat)
{
    TTempsClock clock;
    EXPECT_EQ(clock.ToText(kMonday2001, DateFormat::Default), "15/01/2001 10:20:30");
    clock.SetDefaultFormat(DateFormat::DateShort);
    EXPECT_EQ(clock.ToText(kMonday2001, DateFormat::Default), "15/01/01");
    // Default given as the default format brings back the long date and time; it must not refer to
    // itself.
    clock.SetDefaultFormat(DateFormat::Default);
    EXPECT_EQ(clock.ToText(kMonday2001, DateFormat::Default), "15/01/2001 10:20:30");
}

struct TParseCase {
    int style;
    const char* text;
    DateRec date;
};

class TempsParseTest : public ::testing::TestWithParam<TParseCase> { };

TEST_P(TempsParseTest, TextsReadBackInTheirStyle)
{
    EXPECT_EQ(TempsDateFromText(GetParam().text, static_cast<DateFormat>(GetParam().style)), GetParam().date)
        << GetParam().style << " '" << GetParam().text << "'";
}

// Fields are read in the order of the style, and the separator itself is not checked. In
// "x5/01/2001" the x ends an empty first number: day 0 becomes 1, month is 5, year is 01, and 2001
// lands in the hour, clamped to 23. For the same reason style 5 reads the third number of
// "10:20:07" as the year 2007. A day too long for an integer ends at 31, and an unknown month name
// reads 0 and becomes January.
INSTANTIATE_TEST_SUITE_P(Styles, TempsParseTest,
    ::testing::Values(TParseCase { 2, "15/01/2001 10:20:30", Date(2001, 1, 15, 10, 20, 30) },
        TParseCase { 2, "", Date(2000, 1, 1) }, TParseCase { 1, "  15/01/01 10:20", Date(2001, 1, 15, 10, 20) },
        TParseCase { 3, "29/02/2004", Date(2004, 2, 29) }, TParseCase { 3, "31/02/2003", Date(2003, 2, 28) },
        TParseCase { 5, "10:20", Date(2000, 1, 1, 10, 20) }, TParseCase { 5, "10:20:07", Date(2007, 1, 1, 10, 20) },
        TParseCase { 6, "10:20:30", Date(2000, 1, 1, 10, 20, 30) },
        TParseCase { 7, "010115102030", Date(2001, 1, 15, 10, 20, 30) },
        TParseCase { 8, "20010115102030", Date(2001, 1, 15, 10, 20, 30) },
        TParseCase { 9, "Mon, 15 Jan 2001 10:20:30", Date(2001, 1, 15, 10, 20, 30) },
        TParseCase { 10, "Tue,   29 feb 2000 12:00:00 GMT", Date(2000, 2, 29, 12) },
        TParseCase { 10, "Mon, 15 Xyz 2001 10:20:30 GMT", Date(2001, 1, 15, 10, 20, 30) },
        TParseCase { 14, "150101102030", Date(2001, 1, 15, 10, 20, 30) },
        // Cut and garbled texts: what is missing or not digits reads 0, then the date is clamped.
        TParseCase { 2, "15/01", Date(2000, 1, 15) }, TParseCase { 2, "x5/01/2001", Date(2001, 5, 1, 23) },
        TParseCase { 8, "2001011", Date(2001, 1, 1) },
        TParseCase { 8, "2001AB15102030", Date(2001, 1, 15, 10, 20, 30) }, TParseCase { 7, "01", Date(2001, 1, 1) },
        TParseCase { 9, "Mon, 1", Date(2000, 1, 1) }, TParseCase { 10, ",", Date(2000, 1, 1) },
        TParseCase { 14, "99999999999999", (DateRec { 99, 12, 31, 23, 59, 59, 0 }) },
        TParseCase { 2, "99999999999999999999/7", Date(2000, 7, 31) }));

TEST(TempsText, EveryWholeStyleReadsBackWhatItWrote)
{
    // A walk over 67 years in steps that visit every month, day, hour and second field.
    for (TKernelTime t = 0; t < 2145916799 - 7777777; t += 7777777 + 3661) {
        // These styles write all six fields from year to second, so nothing is lost on the way
        // back. Styles 7 and 14 keep two digits of the year, which is enough because the walk
        // stays between 2000 and 2067.
        for (const int style : { 2, 7, 8, 9, 10, 14 }) {
            const auto format = static_cast<DateFormat>(style);
            EXPECT_EQ(TempsFromText(TempsToText(t, format), format), t) << style << " " << TempsToText(t, format);
        }
    }
}

TEST(TempsText, ShortNamesDoNotDependOnTheLanguage)
{
    EXPECT_EQ(TempsDayName(1), "Mon");
    // A day number past the week is clamped to Sunday, and month 0 to January, so a bad index
    // still gives a name.
    EXPECT_EQ(TempsDayName(9), "Sun");
    EXPECT_EQ(TempsMonthName(0), "Jan");
    EXPECT_EQ(TempsMonthOfName("dec"), 12);
    // The name must match whole, in either case. 0 means no such month.
    EXPECT_EQ(TempsMonthOfName("Dece"), 0);
}

TEST(TempsDateTime, SystemDateTimeValuesCountDaysFrom1899)
{
    EXPECT_DOUBLE_EQ(TempsToDateTime(0), 36526.0);
    // Whole days are the integer part and the time of day is the fraction: 59 days after 36526 is
    // 29 February 2000, and .5 is noon.
    EXPECT_DOUBLE_EQ(TempsToDateTime(5140800), 36526.0 + 59.5);
    EXPECT_EQ(TempsFromDateTime(36526.0 + 59.5), 5140800);
    EXPECT_EQ(TempsDateFromDateTime(36892.25), Date(2001, 1, 1, 6));
    // 0, a value that is not a number and one far outside the calendar all give the cleared date,
    // 2000-01-01.
    EXPECT_EQ(TempsDateFromDateTime(0), TempsDateClear());
    EXPECT_EQ(TempsDateFromDateTime(std::nan("")), TempsDateClear());
    EXPECT_EQ(TempsDateFromDateTime(1e300), TempsDateClear());
    // A date before 2000 is not cleared: 1999 + 48 = 2047, and 2047 mod 256 = 255.
    EXPECT_EQ(TempsDateFromDateTime(36525.0).year, 255) << "1999 is stored as (1999 + 48) mod 256";
    DateRec bad = Date(2001, 2, 29);
    // 2001 has no 29 February, so the result is 0, which reads back as the cleared date.
    EXPECT_EQ(TempsDateToDateTime(bad), 0);
}

TEST(TempsTraceTime, TraceTimeCountsFrom1993)
{
    EXPECT_EQ(TempsToTraceTime(0), 218246400);
    EXPECT_EQ(TempsFromTraceTime(218246400), 0);
    // A trace time before 2000 gives 0, not a negative kernel time.
    EXPECT_EQ(TempsFromTraceTime(5), 0);
    EXPECT_EQ(TempsFromTraceTime(218246400 + kMonday2001), kMonday2001);
    EXPECT_EQ(TempsTraceTimeToText(218246400 + kMonday2001), "15/01/2001 10:20:30");
}

// The result is 0 for equal stamps, 1 when the first is later and 2 when the second is later. The
// milliseconds count only when the seconds are equal.
TEST(TempsStamps, CompareSecondsSignedThenMillisUnsigned)
{
    EXPECT_EQ(TempsStampCompare(TempsStampZero(), TempsStampZero()), 0);
    EXPECT_EQ(TempsStampCompare({ 5, 0 }, { 4, 999 }), 1);
    // Taken as unsigned, -1 would be the largest second and the first stamp would win.
    EXPECT_EQ(TempsStampCompare({ -1, 999 }, { 0, 0 }), 2);
    // Taken as a signed 16-bit value, 65535 would be -1 and would lose against 1.
    EXPECT_EQ(TempsStampCompare({ 7, 65535 }, { 7, 1 }), 1);
    EXPECT_EQ(TempsStampCompare({ 7, 1 }, { 7, 2 }), 2);
}

// ---- The clock on the platform clock ----

class TempsClockTest : public TFakeClockTest {
protected:
    // The kernel time the control should read for the fake clock's UTC time, by the machine's own zone.
    static TKernelTime Expected(std::int64_t utcMs)
    {
        // The zone offset is asked for the moment itself, so summer time is counted and the test
        // holds in whichever zone the machine runs.
        const std::int64_t local = utcMs / 1000 + OsLocalOffsetSeconds(utcMs / 1000);
        return static_cast<TKernelTime>(local - ::kUnixSecondsAt2000);
    }
    TTempsClock m_temps;
};

TEST_F(TempsClockTest, ClockUptimeAndMillisFollowThePlatformClock)
{
    m_clock.SetKernelTime(kMonday2001);
    m_temps.Init();
    EXPECT_EQ(m_temps.Now(), Expected(m_clock.UtcMs()));
    EXPECT_EQ(m_temps.Uptime(), 0);
    m_clock.Advance(120250, [&] { m_temps.Pump(); });
    EXPECT_EQ(m_temps.Now(), Expected(m_clock.UtcMs()));
    // 120250 ms after Init are 120 whole seconds of uptime; the remaining 250 ms appear in Millis
    // and in the stamp.
    EXPECT_EQ(m_temps.Uptime(), 120);
    EXPECT_EQ(m_temps.Millis(), 250);
    EXPECT_EQ(m_temps.StampNow(), (JrnlStamp { m_temps.Now(), 250 }));
    EXPECT_EQ(m_temps.NowDate(), TempsSecondsToDate(m_temps.Now()));
}

TEST_F(TempsClockTest, DaysBefore2000CountAsDayMinusOne)
{
    // Sets local time to 01:00 ten days before 2000. The zone offset is taken off because the fake
    // clock is set in UTC. The number of days is lost and the time of day kept, hence -86400 +
    // 3600.
    m_clock.SetUtcMs(TFakeClock::UtcMsOf(0) - 10LL * 86400 * 1000 + 3600 * 1000
        - OsLocalOffsetSeconds(::kUnixSecondsAt2000 - 10 * 86400) * 1000);
    m_temps.Init();
    EXPECT_EQ(m_temps.Now(), -86400 + 3600);
}

TEST_F(TempsClockTest, MillisecondCounterWrapsAt60000)
{
    m_temps.Init();
    // The start value is not assumed to be 0. The two advances add up to 60010 ms, so the counter
    // ends 10 past where it began.
    const int start = m_temps.MsCounter();
    m_clock.Advance(59990, [&] { m_temps.Update(); });
    EXPECT_EQ(m_temps.MsCounter(), (start + 59990) % 60000);
    m_clock.Advance(20, [&] { m_temps.Update(); });
    EXPECT_EQ(m_temps.MsCounter(), (start + 10) % 60000);
}

struct TTimerCase {
    std::int64_t delay;
    std::int64_t doneAfter; // -1: done at the first check
};

// Takes only the parameter interface beside the fake clock fixture, because TestWithParam would
// bring in a second gtest base class.
class TempsTimerTest : public TFakeClockTest, public ::testing::WithParamInterface<TTimerCase> { };

TEST_P(TempsTimerTest, MillisecondTimersExpireAfterTheirDelay)
{
    // Start near the wrap, so that every timer crosses it.
    TTempsClock temps;
    temps.Init();
    // Steps below a second: the counter moves by the change of the millisecond field.
    m_clock.Advance((59000 - temps.MsCounter() + 60000) % 60000, [&] { temps.Update(); }, 500);
    // The added 60000 keeps the distance from going negative: a counter at 250 needs 118750 mod
    // 60000 = 58750 ms to reach 59000. From there a delay of 1000 ends exactly on the wrap, and
    // one of 49999 ends at 48999.
    ASSERT_EQ(temps.MsCounter(), 59000);
    TMsTimer timer = kTimerStopped;
    temps.TimerMsSet(timer, GetParam().delay);
    // Delays of 0 or less and of 50000 or more are not run: the timer is left stopped and counts
    // as done at once.
    if (GetParam().doneAfter < 0) {
        EXPECT_TRUE(temps.TimerMsDone(timer));
        EXPECT_EQ(timer, kTimerStopped);
        return;
    }
    m_clock.Advance(
        GetParam().doneAfter - 1, [&] { temps.Update(); }, 500);
    // One millisecond before the end the timer must still be running, so an early expiry by a
    // single count would show.
    EXPECT_EQ(temps.TimerMsRemaining(timer), 1);
    EXPECT_FALSE(temps.TimerMsDone(timer));
    m_clock.Advance(1, [&] { temps.Update(); });
    EXPECT_TRUE(temps.TimerMsDone(timer));
    EXPECT_TRUE(temps.TimerMsDone(timer)) << "an expired timer stays expired";
}

// 49999 is the longest delay that runs and 50000 the first that does not. The 10000 counts left
// before the wrap tell an overdue timer from one with a long time to go.
INSTANTIATE_TEST_SUITE_P(Delays, TempsTimerTest,
    ::testing::Values(TTimerCase { 1, 1 }, TTimerCase { 999, 999 }, TTimerCase { 1000, 1000 },
        TTimerCase { 49999, 49999 }, TTimerCase { 50000, -1 }, TTimerCase { 90000, -1 }, TTimerCase { 0, -1 },
        TTimerCase { -20, -1 }));

TEST_F(TempsClockTest, TimersStopAndAreRecognisedUpTo10SecondsLate)
{
    m_temps.Init();
    TMsTimer timer = kTimerStopped;
    EXPECT_TRUE(m_temps.TimerMsDone(timer)) << "a stopped timer has nothing left";
    m_temps.TimerMsSet(timer, 20000);
    m_clock.Advance(
        29000, [&] { m_temps.Update(); }, 500);
    // 29000 - 20000 leaves the timer 9000 ms overdue. On the wrapping counter that looks like
    // 51000 ms still to go, more than the longest delay, so it is taken as late.
    EXPECT_TRUE(m_temps.TimerMsDone(timer)) << "9 s late";
    m_temps.TimerMsSet(timer, 20000);
    TTempsClock::TimerMsStop(timer);
    EXPECT_EQ(m_temps.TimerMsRemaining(timer), 0);
}

TEST_F(TempsClockTest, SecondsTimersRunOnTheUptime)
{
    m_temps.Init();
    // The caller holds a deadline on the uptime, not a value of the wrapping counter, which is why
    // 120 s is possible here.
    const std::int64_t deadline = m_temps.TimerSecSet(120);
    m_clock.Advance(
        119000, [&] { m_temps.Update(); }, 1000);
    EXPECT_FALSE(m_temps.TimerSecDone(deadline));
    m_clock.Advance(
        1000, [&] { m_temps.Update(); }, 1000);
    // The deadline counts as reached at exactly 120 s, not one second later.
    EXPECT_TRUE(m_temps.TimerSecDone(deadline));
}

TEST_F(TempsClockTest, GmtLeavesTimesOfDayAlone)
{
    m_temps.SetZoneHours(2);
    // A small value such as 3600 is a time of day without a date, so no zone is taken off.
    EXPECT_EQ(m_temps.ToGMT(3600), 3600);
    EXPECT_EQ(m_temps.ToGMT(kMonday2001), kMonday2001 - 7200);
    m_temps.SetZoneHours(-5);
    EXPECT_EQ(m_temps.ToGMT(kMonday2001), kMonday2001 + 18000);
}

TEST_F(TempsClockTest, TheMachinesClockIsNeverSet)
{
    m_temps.Init();
    const TKernelTime now = m_temps.Now();
    // The answer is no because the machine's clock was not set, yet the control's own time has
    // moved by 100 s.
    EXPECT_FALSE(m_temps.SetClock(now + 100, 10));
    EXPECT_EQ(m_temps.Now(), now + 100) << "the clock takes the time until the next update";
    m_temps.Update();
    EXPECT_EQ(m_temps.Now(), now);
    // A difference of 5 s lies within the tolerance of 10 given as the second argument, so the
    // time is left as it was.
    EXPECT_FALSE(m_temps.SetClock(now + 5, 10));
    EXPECT_EQ(m_temps.Now(), now);
    EXPECT_FALSE(m_temps.ReadPlatformClock());
    EXPECT_EQ(m_temps.Now(), 0);
}

} // namespace
} // namespace corvane
