// The Date group: the parts and texts of kernel times against a Python datetime reference, the texts read
// back, impossible dates, and the clock functions on the fake platform clock.

#include "eval/FuncTestSupport.h"
#include "kernel/K2Time.h"

#include <gtest/gtest.h>

#include <string>

using namespace functest;

namespace {

// Checks the date functions of the expression evaluator, mostly by evaluating formula texts and
// comparing the items they return. A table of reference rows drives the main test: each row's time
// is split into parts and texts, and those texts are then read back into seconds. Separate tests
// cover missing arguments, times outside the calendar and texts that name no real date. The clock
// tests share process-wide zone, summer hour and clock state, so their fixture resets it around
// each test.
struct TDateRow {
    // Seconds since 2000-01-01 00:00:00. For example 5144461 is 59 full days (5097600) plus 46861
    // seconds, which gives 29 February 2000, 13:01:01.
    double t;
    // The year is an offset from 2000, so 59 means 2059. dayOfYear counts from 1, dayOfWeek runs
    // from 1 for Monday to 7 for Sunday, and week is the ISO week, so 1 January 2000 still belongs
    // to week 52 of the year before.
    int year, month, day, hour, minute, second, dayOfYear, dayOfWeek, week, monthDays;
    // Day first, with a four-digit year; the short form keeps only the last two digits.
    const char* date;
    const char* dateShort;
    const char* time;
    // Fourteen digits without separators, year first. It also names the row in failure messages.
    const char* ymdhms;
};

// Generated with Python: datetime(2000, 1, 1) + timedelta(seconds=t), isocalendar() for the week.
const TDateRow kRows[] = {
    { 0, 0, 1, 1, 0, 0, 0, 1, 6, 52, 31, "01/01/2000", "01/01/00", "00:00:00", "20000101000000" },
    { 5144461, 0, 2, 29, 13, 1, 1, 60, 2, 9, 29, "29/02/2000", "29/02/00", "13:01:01", "20000229130101" },
    { 5270399, 0, 3, 1, 23, 59, 59, 61, 3, 9, 31, "01/03/2000", "01/03/00", "23:59:59", "20000301235959" },
    { 1893455999, 59, 12, 31, 23, 59, 59, 365, 3, 1, 31, "31/12/2059", "31/12/59", "23:59:59", "20591231235959" },
    { 662354745, 20, 12, 27, 3, 25, 45, 362, 7, 52, 31, "27/12/2020", "27/12/20", "03:25:45", "20201227032545" },
    { 662731200, 20, 12, 31, 12, 0, 0, 366, 4, 53, 31, "31/12/2020", "31/12/20", "12:00:00", "20201231120000" },
    { 663033601, 21, 1, 4, 0, 0, 1, 4, 1, 1, 31, "04/01/2021", "04/01/21", "00:00:01", "20210104000001" },
    { 725760000, 22, 12, 31, 0, 0, 0, 365, 6, 52, 31, "31/12/2022", "31/12/22", "00:00:00", "20221231000000" },
    { 409622400, 12, 12, 24, 0, 0, 0, 359, 1, 52, 31, "24/12/2012", "24/12/12", "00:00:00", "20121224000000" },
    { 1000000000, 31, 9, 9, 1, 46, 40, 252, 2, 37, 30, "09/09/2031", "09/09/31", "01:46:40", "20310909014640" },
    { 536457599, 16, 12, 30, 23, 59, 59, 365, 5, 52, 31, "30/12/2016", "30/12/16", "23:59:59", "20161230235959" },
    { 762480000, 24, 2, 29, 0, 0, 0, 60, 4, 9, 29, "29/02/2024", "29/02/24", "00:00:00", "20240229000000" },
    { 1866953228, 59, 2, 28, 6, 7, 8, 59, 5, 9, 28, "28/02/2059", "28/02/59", "06:07:08", "20590228060708" },
};

// Every row goes both ways: the number into parts and texts, then the same texts back into the
// number. An error made in one direction only therefore cannot hide.
TEST(FuncDateTest, PartsAndTextsOfKernelTimes)
{
    for (const TDateRow& r : kRows) {
        // All rows share one ExpectTexts call site, so without this trace a failure would not say
        // which row it came from.
        SCOPED_TRACE(r.ymdhms);
        // The cast matters: std::to_string on a double would write 5144461.000000, and the formula
        // should hold a plain whole number.
        const std::string t = std::to_string(static_cast<long long>(r.t));
        const std::string dateTime = std::string(r.date) + " " + r.time;
        // Builds a call such as Year(5144461). The argument is inserted as it stands, so texts
        // must be quoted beforehand.
        const auto of
            = [&](const char* name, const std::string& argument) { return std::string(name) + "(" + argument + ")"; };
        // Single quotes here, while the QorTimeOfDateTime case below writes double ones, so both
        // ways of quoting a text are exercised.
        const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
        // Reading back a date alone loses the time of day, and reading a time alone loses the
        // date. For 5144461 the expected values are 5097600 and 46861, which add up to the full
        // time again.
        ExpectTexts({
            { of("Year", t), A(r.year) },
            { of("Month", t), A(r.month) },
            { of("Day", t), A(r.day) },
            { of("Hour", t), A(r.hour) },
            { of("Minute", t), A(r.minute) },
            { of("Second", t), A(r.second) },
            { of("DayOfYear", t), A(r.dayOfYear) },
            { of("DayOfWeek", t), A(r.dayOfWeek) },
            { of("WeekOfYear", t), A(r.week) },
            { of("MonthDayCount", t), A(r.monthDays) },
            { of("Date", t), T(r.date) },
            { of("Date", t + ";#False"), T(r.dateShort) }, // any second argument
            { of("Time", t), T(r.time) },
            { of("DateTime", t), T(dateTime) },
            { of("QorTimeToYMDHMS", t), T(r.ymdhms) },
            // And back.
            { of("QorTimeOfYMDHMS", quoted(r.ymdhms)), A(r.t) },
            { of("QorTimeOfDateTime", "\"" + dateTime + "\""), A(r.t) },
            { of("QorTimeOfDate", quoted(r.date)), A(r.t - (r.hour * 3600 + r.minute * 60 + r.second)) },
            { of("QorTimeOfTime", quoted(r.time)), A(r.hour * 3600 + r.minute * 60 + r.second) },
        });
    }
}

// A function called without its argument must answer as for time 0 and not with an error, unlike
// the mathematical functions, where a missing argument is an error.
TEST(FuncDateTest, MissingTimeReadsAsTheEpoch)
{
    ExpectTexts({
        { "Year", A(0) },
        { "DayOfWeek", A(6) }, // 2000-01-01 was a Saturday
        { "Date", T("01/01/2000") },
        { "QorTimeOfDate", A(0) },
    });
}

TEST(FuncDateTest, TimesOutsideTheCalendarStayWithinIt)
{
    // Times are held between 0 and 1893455999, the last second of 2059. 2147483647 would fall in
    // 2068, so it reads as December 2059: year 59 and a month of 31 days. A text that is no number
    // reads as time 0.
    ExpectTexts({
        { "Year(-34560000)", A(0) },
        { "Date(-1)", T("01/01/2000") },
        { "Year(2147483647)", A(59) },
        { "DateTime(10^15)", T("31/12/2059 23:59:59") },
        { "MonthDayCount(2147483647)", A(31) },
        { "QorTimeToYMDHMS('not a time')", T("20000101000000") },
    });
}

// Zero is also the correct answer for 01/01/2000, so a caller cannot tell a refused text from that
// date by the value alone.
TEST(FuncDateTest, ImpossibleDateTextsReadAsZero)
{
    // The first two cases are valid and fix the order of the fields: 1/2/2000 is 1 February, 31
    // days or 2678400 seconds after the epoch. In the others one bad field voids the whole text:
    // 29/02/2024 23:59:60 gives 0, not the start of that day.
    ExpectTexts({
        { "QorTimeOfDate('1/2/2000')", A(86400 * 31) }, // fields need no leading zero
        { "QorTimeOfDate('01/02/00')", A(86400 * 31) }, // a year written as its offset
        { "QorTimeOfDate('31/02/2020')", A(0) },
        { "QorTimeOfDate('29/02/2021')", A(0) },
        { "QorTimeOfDate('00/01/2020')", A(0) },
        { "QorTimeOfDate('01/13/2020')", A(0) },
        { "QorTimeOfDate('01/01/1999')", A(0) },
        { "QorTimeOfDate('01/01/2060')", A(0) },
        { "QorTimeOfDate('01/01')", A(0) },
        { "QorTimeOfDate('')", A(0) },
        { "QorTimeOfDate('01/01/99999999999')", A(0) },
        { "QorTimeOfTime('24:00:00')", A(0) },
        { "QorTimeOfTime('12:60:00')", A(0) },
        { "QorTimeOfTime('12:00')", A(0) },
        { "QorTimeOfDateTime('29/02/2024 23:59:60')", A(0) },
        { "QorTimeOfDateTime('29/02/2024')", A(0) },
        { "QorTimeOfYMDHMS('20200230000000')", A(0) },
        { "QorTimeOfYMDHMS('2020010100000')", A(0) }, // 13 digits
        { "QorTimeOfYMDHMS('2020-1-01000000')", A(0) },
    });
}

// Fixture for tests that touch the clock, its zone or the summer hour. These are set through free
// functions and outlive a test object, so they have to be put back by hand.
class FuncClockTest : public ::testing::Test {
protected:
    void SetUp() override { ClockResetForTests(); }
    // Without this, the zone and summer hour chosen by one test would shift the local times of the
    // tests after it.
    void TearDown() override
    {
        SetTimeZone(0);
        SetSummerHour(false);
        ClockResetForTests();
    }
};

TEST_F(FuncClockTest, LocalAndUniversalTime)
{
    SetTimeZone(1);
    SetSummerHour(true);
    // The zone and the summer hour are set before the update, so that the local time read below is
    // taken with both in force.
    ClockUpdate();
    const TEvalItem local = CallWith("Clock", {});
    const TEvalItem universal = CallWith("ClockGMT", {});
    ASSERT_EQ(local.kind, TEvalKind::Analog);
    // The comparison is exact, so the clock must not move between the function call and this
    // reading.
    EXPECT_EQ(local.Analog(), NowLocal());
    EXPECT_EQ(universal.Analog(), Now());
    // A summer day: two hours ahead in zone 1; a winter day: one.
    const double summer = 662342400 - 86400 * 180; // late June 2020
    const double winter = 662342400; // 2020-12-27 00:00:00
    // With one and the same setting, the offset follows the season of the time passed in, not of
    // the current clock: 646790400 in June moves by 7200, 662342400 in December by 3600. The
    // inverse calls must return to the starting values.
    ExpectCalls({
        { "GMTToLocal", { A(summer) }, A(summer + 7200) },
        { "GMTToLocal", { A(winter) }, A(winter + 3600) },
        { "LocalToGMT", { A(winter + 3600) }, A(winter) },
        { "LocalToGMT", { A(summer + 7200) }, A(summer) },
    });
}

TEST_F(FuncClockTest, SettingTheClockAnswersFalseForTimeZero)
{
    // False covers a time of zero, a missing time, a negative time and a clock that is already
    // close enough. In the last case Now() is read just before the call, so the difference stays
    // far below the 60 given as tolerance.
    ExpectCalls({
        { "ClockSet", { A(0) }, D(false) },
        { "ClockGMTSet", {}, D(false) },
        { "ClockGMTSet", { A(-5) }, D(false) },
        // Within the tolerance nothing is set.
        { "ClockGMTSet", { A(Now()), A(60) }, D(false) },
    });
}

} // namespace
