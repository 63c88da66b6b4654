/*
 * Tests the kernel's time functions: the clock and its millisecond tick, timers in milliseconds
 * and seconds, the shiftable test clock, the calendar, local time and the date texts. Kernel time
 * is a count of seconds from 2000-01-01 UTC, and the tick runs round a circle of 60,000 ms. The
 * clock tests move a fake clock and let the kernel read it, because tick and time change only
 * through such readings. The calendar and the Paris zone are compared with GNU date, which gives
 * an answer independent of the kernel's own arithmetic.
 */
#include "kernel/K2Time.h"

#include "kernel/BDRess.h"
#include "kernel/Hard.h"
#include "platform/os/Clock.h"
#include "platform/os/MessageProbe.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

namespace {

constexpr TKernelTime kMay15 = 232522409; // 2007-05-15 05:33:29 UTC

// Runs GNU date over "@<unix seconds>" lines and gives its output lines back.
std::vector<std::string> GnuDate(
    const std::vector<std::int64_t>& unixSeconds, const std::string& format, const std::string& zone = "UTC")
{
    TTempFolder folder;
    std::string input;
    for (const std::int64_t s : unixSeconds) input += "@" + std::to_string(s) + "\n";
    folder.Write("in", input);
    // The zone is set for this one command through its environment, so the zone of the test
    // process stays as it is.
    const std::string command = "TZ=" + zone + " date -f '" + folder.File("in") + "' '+" + format + "'";
    std::vector<std::string> lines;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // An empty list makes the callers' comparison of sizes fail, so a missing tool cannot pass for
    // agreement.
    if (pipe == nullptr) return lines;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    ::pclose(pipe);
    return lines;
}

// 946684800 is 2000-01-01 00:00:00 UTC in Unix seconds. The sum is made in 64 bits because dates
// from 2038 on exceed a signed 32-bit number.
std::int64_t UnixOf(TKernelTime t) { return std::int64_t { t } + 946684800; }

// Writes a date in the layout of "%Y %m %d %H %M %S", so that it can be compared with GNU date's
// output as plain text. The record counts its year from 2000, hence the addition.
std::string Numbers(const DateRec& d)
{
    char text[64];
    std::snprintf(
        text, sizeof text, "%04d %02d %02d %02d %02d %02d", d.year + 2000, d.month, d.day, d.hour, d.minute, d.second);
    return text;
}

// ------------------------------------------------------------------ clock and tick

class ClockTest : public TFakeClockTest { };

TEST_F(ClockTest, NowIsUtcSecondsSince2000AndTheTickStartsAtZero)
{
    EXPECT_EQ(Now(), kMay15);
    EXPECT_EQ(MsTick(), 0);
    EXPECT_EQ(Uptime(), 0);
    EXPECT_EQ(ClockStartTime(), kMay15);
    EXPECT_EQ(DateDefaultFormat(), 2);
    // 1234 ms are one second and 234 ms: the time moves by 1 and the millisecond field shows 234,
    // while the tick counts all 1234.
    m_clock.Advance(1234);
    EXPECT_EQ(Now(), kMay15 + 1);
    EXPECT_EQ(ClockMs(), 234);
    EXPECT_EQ(MsTick(), 1234);
    const TClockStamp stamp = ClockStamp();
    EXPECT_EQ(stamp.time, kMay15 + 1);
    EXPECT_EQ(stamp.milliseconds, 234);
}

TEST_F(ClockTest, TheTickWrapsAt60000)
{
    m_clock.Advance(59990, {}, 100);
    EXPECT_EQ(MsTick(), 59990);
    // 59990 + 20 = 60010, which is 10 on the circle.
    m_clock.Advance(20);
    EXPECT_EQ(MsTick(), 10);
}

TEST_F(ClockTest, TheTickCountsTheChangeOfTheMillisecondField)
{
    m_clock.Advance(990);
    ASSERT_EQ(ClockMs(), 990);
    const std::uint16_t before = MsTick();
    // The field falls by 985; a fall means that a second has passed, so 1000 is added and 15 ms
    // are counted.
    m_clock.Jump(15); // 990 -> 5
    EXPECT_EQ(MsTick(), before + 15);
    m_clock.Jump(1500); // a stalled loop: the whole second is not counted
    EXPECT_EQ(MsTick(), before + 15 + 500);
}

TEST_F(ClockTest, ClockPollReadsTheClockAndAsksTheEventLoop)
{
    bool pending = true;
    SetMessageProbe([&] { return pending; });
    // Moves the platform's clock without a kernel reading, so the 30 ms in the tick show that
    // ClockPoll itself read it.
    TPlatformClock::Advance(30);
    EXPECT_TRUE(ClockPoll());
    EXPECT_EQ(MsTick(), 30);
    pending = false;
    EXPECT_FALSE(ClockPoll());
    // The probe refers to a local variable of this test, so it must be removed before the test
    // returns.
    SetMessageProbe({});
    EXPECT_FALSE(ClockPoll());
}

TEST_F(ClockTest, DatesBefore2000ReadAsTheDayBefore)
{
    // This is 1999-12-29 01:00 UTC. The time of day is kept, but the day reads as 1999-12-31, so
    // the result is 23 hours before zero and not almost three days.
    m_clock.SetUtcMs((946684800 - 3 * 86400 + 3600) * 1000LL);
    EXPECT_EQ(Now(), -86400 + 3600);
}

TEST_F(ClockTest, SettingTheWallClockMovesNoSecondsDeadline)
{
    std::int32_t deadline = 0;
    TimerSet(deadline, 120);
    m_clock.Advance(119000, {}, 1000);
    EXPECT_FALSE(TimerExpired(deadline));
    m_clock.SetUtcMs(m_clock.UtcMs() - 3600 * 1000); // an operator sets the clock back an hour
    EXPECT_EQ(Now(), kMay15 + 119 - 3600);
    // The 120th second has now elapsed, although the wall clock reads 3480 s before the moment the
    // timer was set.
    m_clock.Advance(1000, {}, 1000);
    EXPECT_TRUE(TimerExpired(deadline)) << "the deadline counts elapsed time, not wall-clock time";
}

TEST_F(ClockTest, ElapsedIsSymmetric)
{
    EXPECT_TRUE(Elapsed(kMay15 - 10, 10));
    // A stamp lying 10 s in the future counts as elapsed too, so a clock that was set back cannot
    // hold up a wait for long; 9 s ahead is still within the delay.
    EXPECT_TRUE(Elapsed(kMay15 + 10, 10));
    EXPECT_FALSE(Elapsed(kMay15 + 9, 10));
    SetTimeZone(2);
    // Zone 2 puts local time 7200 s ahead of UTC, and the stamp given here is a local one.
    EXPECT_TRUE(ElapsedLocal(kMay15 + 7200 - 10, 10));
    EXPECT_FALSE(ElapsedLocal(kMay15 + 7200 - 9, 10));
}

TEST_F(ClockTest, NowLocalFollowsAChangeOfZoneAtOnce)
{
    EXPECT_EQ(NowLocal(), kMay15);
    SetTimeZone(1);
    EXPECT_EQ(NowLocal(), kMay15 + 3600) << "the cached local time must not outlive the zone";
    SetSummerHour(true);
    // 15 May lies in the summer period, so the summer hour comes on top of the zone: 3600 + 3600.
    EXPECT_EQ(NowLocal(), kMay15 + 7200);
    EXPECT_EQ(NowToDate(), SecondsToDate(kMay15 + 7200));
}

// A platform layer without clock leaves the time as it is.
TEST_F(ClockTest, ClockFromHardwareWithoutAPlatformClockKeepsTheTime)
{
    auto hard = THard::Create<THard>();
    EXPECT_FALSE(ClockFromHardware());
    EXPECT_EQ(Now(), kMay15);
    EXPECT_FALSE(ClockSetIfDiffers(kMay15 + 5, 5)) << "within tolerance";
    EXPECT_EQ(Now(), kMay15);
    EXPECT_FALSE(ClockSetIfDiffers(kMay15 + 6, 5)) << "the platform cannot set its clock";
    EXPECT_EQ(Now(), kMay15) << "a refused setting leaves the kernel's time alone";
    EXPECT_FALSE(ClockSetFromDate(UtcToLocal(kMay15) + 3600, 0));
    EXPECT_EQ(Now(), kMay15);
}

// A platform that sets its clock gets the date, and the kernel's time follows it.
TEST_F(ClockTest, ClockSetIfDiffersMovesTheTimeOnlyWhenThePlatformSetItsClock)
{
    class TClockHard : public THard {
    public:
        bool WriteClock(const DateRec& date) override
        {
            written.push_back(date);
            return accept;
        }
        // The answer to the kernel. Turning it to true half-way lets one object play a platform
        // that refuses and then one that accepts.
        bool accept = false;
        std::vector<DateRec> written;
    };
    auto hard = THard::Create<TClockHard>();
    // A difference of 31 s exceeds the tolerance of 30 and reaches the platform; the difference of
    // exactly 30 further down does not.
    EXPECT_FALSE(ClockSetIfDiffers(kMay15 + 31, 30));
    EXPECT_EQ(Now(), kMay15);
    ASSERT_EQ(hard->written.size(), 1u) << "the platform was asked";
    EXPECT_EQ(hard->written[0], SecondsToDate(kMay15 + 31));
    hard->accept = true;
    EXPECT_FALSE(ClockSetIfDiffers(kMay15 + 30, 30)) << "within tolerance: not asked";
    EXPECT_EQ(hard->written.size(), 1u);
    // The tolerance is measured in both directions: an hour back is a difference of 3600 s.
    EXPECT_TRUE(ClockSetIfDiffers(kMay15 - 3600, 30));
    EXPECT_EQ(Now(), kMay15 - 3600);
    EXPECT_EQ(hard->written.back(), SecondsToDate(kMay15 - 3600));
}

// ------------------------------------------------------------------ millisecond timers

class MsTimerTest : public TFakeClockTest {
protected:
    // Puts the tick at the given value.
    void TickTo(int tick) { m_clock.Advance(TickDistance(MsTick(), tick), {}, 500); }
};

TEST_F(MsTimerTest, ADeadlineClampedTo50000IsNotExpiredAtOnce)
{
    TickTo(30000);
    MsTimer timer = 0;
    // The delay is cut to 50000 first. 30000 + 50000 = 80000 passes the end of the circle and is
    // stored as 20000, a number below the present tick that must still count as future.
    MsTimerSet(timer, 60000);
    EXPECT_EQ(timer, 20000);
    EXPECT_EQ(MsTimerRemaining(timer), 50000);
    EXPECT_FALSE(MsTimerExpired(timer));
    m_clock.Advance(1);
    EXPECT_EQ(MsTimerRemaining(timer), 49999);
    m_clock.Advance(49999, {}, 10);
    EXPECT_TRUE(MsTimerExpired(timer));
    EXPECT_EQ(timer, kMsTimerStopped);
}

TEST_F(MsTimerTest, EveryDelayRunsItsFullTimeAcrossTheWrap)
{
    // With the longest delay, these starts put the deadline at 50000, at 59999 just before the
    // wrap, on the wrap itself, and beyond it at 20000 and 49990.
    for (const int start : { 0, 9999, 10000, 30000, 59990 }) {
        for (const int delay : { 1, 10, 49999, 50000 }) {
            // The tick only moves forward, so this goes round the circle from where the case
            // before ended.
            TickTo(start);
            MsTimer timer = 0;
            MsTimerSet(timer, static_cast<std::uint16_t>(delay));
            EXPECT_EQ(MsTimerRemaining(timer), delay) << start << " + " << delay;
            m_clock.Advance(delay - 1, {}, 500);
            EXPECT_FALSE(MsTimerExpired(timer)) << start << " + " << delay << " one ms early";
            m_clock.Advance(1);
            // Reading an expired timer also stops it, so the check one millisecond early has to
            // come first and be false for this one to mean anything.
            EXPECT_TRUE(MsTimerExpired(timer)) << start << " + " << delay;
        }
    }
}

TEST_F(MsTimerTest, ADeadlineOnTheWrapIsStoredAs60000)
{
    TickTo(10000);
    MsTimer timer = 0;
    MsTimerSet(timer, 50000);
    // The tick goes from 59999 to 0 and does not show 60000, so this deadline has to be recognised
    // as the tick value 0.
    EXPECT_EQ(timer, 60000);
    EXPECT_EQ(MsTimerRemaining(timer), 50000);
    m_clock.Advance(49990, {}, 500);
    EXPECT_EQ(MsTimerRemaining(timer), 10);
    // The tick is now 0, and the distance to the stored 60000 must come out as 0 and not as a full
    // circle.
    m_clock.Advance(10);
    EXPECT_TRUE(MsTimerExpired(timer));
}

TEST_F(MsTimerTest, StoppedAndDueTimersAreExpiredAndReadingStopsThem)
{
    MsTimer timer = kMsTimerStopped;
    EXPECT_TRUE(MsTimerExpired(timer));
    timer = MsTick();
    EXPECT_TRUE(MsTimerExpired(timer)) << "a deadline equal to the tick has passed";
    EXPECT_EQ(timer, kMsTimerStopped);
    MsTimerSet(timer, 100);
    m_clock.Advance(150);
    // The deadline is 50 ms past. The remainder is 0, not the 59950 ms that a plain way round the
    // circle would give, and asking for it stops the timer as MsTimerExpired does.
    EXPECT_EQ(MsTimerRemaining(timer), 0);
    EXPECT_EQ(timer, kMsTimerStopped);
    MsTimerSet(timer, 100);
    MsTimerStop(timer);
    EXPECT_EQ(timer, kMsTimerStopped);
}

TEST_F(MsTimerTest, LapMeasuresAndRestamps)
{
    TickTo(59900);
    MsTimer stamp = MsTick();
    m_clock.Advance(250);
    // The tick went from 59900 to 150, so the lap is taken round the wrap: 100 ms up to the end
    // and 150 after it.
    EXPECT_EQ(MsTimerLap(stamp), 250);
    EXPECT_EQ(stamp, MsTick());
    EXPECT_EQ(MsTimerLap(stamp), 0);

    TickTo(120);
    stamp = kMsTimerStopped; // counts from tick 0
    EXPECT_EQ(MsTimerLap(stamp), 120);
    TickTo(50000);
    stamp = kMsTimerStopped;
    // Counting from tick 0 does not hold for every tick: a stopped stamp gave 120 at tick 120, but
    // at tick 50000 the lap is 0xFFFF.
    EXPECT_EQ(MsTimerLap(stamp), 0xFFFF);
}

// ------------------------------------------------------------------ the test clock

class TestClockTest : public TFakeClockTest {
protected:
    // The test clock is state of the whole process. Switching it off in the destructor reaches
    // also a test that a failed ASSERT ended early, so the next test starts with it disabled.
    ~TestClockTest() override { TPlatformClock::DisableTestClock(); }
    // One pass of the main loop: 10 ms of the machine's clock, then the main loop's reading.
    static void Pass()
    {
        TPlatformClock::Advance(10);
        ClockPump();
    }
};

TEST_F(TestClockTest, RefusedUnlessEnabledAndOnlyWholeSecondsUpToADayAPending)
{
    EXPECT_FALSE(TPlatformClock::ShiftTestClock(60));
    Pass();
    EXPECT_EQ(MsTick(), 10);
    EXPECT_EQ(Now(), kMay15);
    EXPECT_EQ(TPlatformClock::TestClockPendingMs(), 0);

    TPlatformClock::EnableTestClock();
    // Zero, a negative shift and one second more than the largest are each refused, and none of
    // them adds to what is pending.
    for (const std::int64_t seconds : { std::int64_t { 0 }, std::int64_t { -1 }, kTestClockMaxShiftSeconds + 1 })
        EXPECT_FALSE(TPlatformClock::ShiftTestClock(seconds)) << seconds;
    EXPECT_TRUE(TPlatformClock::ShiftTestClock(kTestClockMaxShiftSeconds));
    EXPECT_TRUE(TPlatformClock::ShiftTestClock(kTestClockMaxShiftSeconds));
    EXPECT_FALSE(TPlatformClock::ShiftTestClock(1)) << "no more than two days pending";
    EXPECT_EQ(TPlatformClock::TestClockPendingMs(), 2 * kTestClockMaxShiftSeconds * 1000);
}

// Timers set before a shift of 150 s fall due at the pass where their time has come, in their order: the
// tick, the kernel time and the seconds since start all move a second a pass, across two wraps of the tick.
TEST_F(TestClockTest, AShiftIsTakenASecondAPassAndEveryTimerFallsDueInItsOrder)
{
    TPlatformClock::EnableTestClock();
    MsTimer soon = 0;
    MsTimerSet(soon, 2500);
    MsTimer longest = 0;
    MsTimerSet(longest, kMsTimerMaxDelay);
    std::int32_t ninety = 0;
    TimerSet(ninety, 90);
    ASSERT_TRUE(TPlatformClock::ShiftTestClock(150));

    std::vector<std::pair<std::string, int>> fired;
    bool soonFired = false, longestFired = false, ninetyFired = false;
    int passes = 0;
    // The limit on passes ends the loop if the pending shift should stop shrinking; the count of
    // passes is checked afterwards.
    while (TPlatformClock::TestClockPendingMs() > 0 && passes < 1000) {
        Pass();
        ++passes;
        // The flag is tested first because an expired timer is stopped by the reading, and a
        // stopped timer answers expired each time. Without it the same timer would be noted again
        // at every later pass.
        if (!soonFired && (soonFired = MsTimerExpired(soon))) fired.emplace_back("2.5 s", passes);
        if (!longestFired && (longestFired = MsTimerExpired(longest))) fired.emplace_back("50 s", passes);
        if (!ninetyFired && (ninetyFired = TimerExpired(ninety))) fired.emplace_back("90 s", passes);
    }
    EXPECT_EQ(passes, 150);
    // Pass n reads n x 1010 ms: 3030 ms past 2.5 s, 50,500 ms past 50 s, 90.9 s past 90 s.
    EXPECT_EQ(fired, (std::vector<std::pair<std::string, int>> { { "2.5 s", 3 }, { "50 s", 50 }, { "90 s", 90 } }));
    // 150 passes of 1010 ms make 151,500 ms: two full circles and 31,500 ms. In whole seconds that
    // is 151, the figure for the time and the uptime below.
    EXPECT_EQ(MsTick(), (150 * 1010) % kTickWrap);
    EXPECT_EQ(Now(), kMay15 + 151);
    EXPECT_EQ(Uptime(), 151);

    // Once taken, a pass moves the clock by the machine's 10 ms alone.
    Pass();
    EXPECT_EQ(MsTick(), (150 * 1010 + 10) % kTickWrap);
    EXPECT_EQ(TPlatformClock::TestClockShiftedMs(), 150000);
}

// A reading outside the main loop's pump (a long loop's ClockPoll) takes no step: what falls due in a shift
// runs between the passes of the scheduler, not inside one.
TEST_F(TestClockTest, OnlyTheMainLoopsPumpTakesSteps)
{
    TPlatformClock::EnableTestClock();
    ASSERT_TRUE(TPlatformClock::ShiftTestClock(5));
    // The machine's clock stands still in this loop, so any movement could only come from a step
    // of the shift.
    for (int i = 0; i < 20; ++i) {
        ClockUpdate();
        (void)ClockPoll();
    }
    EXPECT_EQ(TPlatformClock::TestClockPendingMs(), 5000);
    EXPECT_EQ(Now(), kMay15);
    ClockPump();
    // One pump takes exactly one step of 1000 ms from the 5000 pending.
    EXPECT_EQ(TPlatformClock::TestClockPendingMs(), 4000);
    EXPECT_EQ(MsTick(), 1000);
}

// The tick counts every second of a shift from any place on its 60,000 ms circle, and the sum of the
// distances between the readings (what the scheduler adds up) is the shift, to the millisecond.
struct TShiftWrapCase {
    // The tick's place on the circle before the shift, from 0 to 59999.
    int startTick;
    int seconds;
};
class TestClockWrap : public TestClockTest, public ::testing::WithParamInterface<TShiftWrapCase> { };

TEST_P(TestClockWrap, TheTickWrapsAt60000AndTheDistancesAddUpToTheShift)
{
    const auto [startTick, seconds] = GetParam();
    m_clock.Advance(startTick, {}, 500);
    ASSERT_EQ(MsTick(), startTick);
    TPlatformClock::EnableTestClock();
    ASSERT_TRUE(TPlatformClock::ShiftTestClock(seconds));
    std::int64_t counted = 0;
    // Five passes more than the shift has seconds: the machine's clock does not move here, so
    // those must add nothing to the sum.
    for (int pass = 0; pass < seconds + 5; ++pass) {
        const int before = MsTick();
        ClockPump();
        // A pass moves the tick by a second at most, far less than the circle, so each distance is
        // unambiguous and the sum stays right over several wraps.
        counted += TickDistance(before, MsTick());
    }
    EXPECT_EQ(counted, seconds * 1000LL);
    EXPECT_EQ(MsTick(), (startTick + seconds * 1000) % kTickWrap);
}

// A shift of 60 s from 30000 ends on the tick it started from, which only the summed distance can
// tell from no movement at all; 59 and 61 s end just short of it and just past it. 59999 with 125
// s wraps three times and ends at 4999.
INSTANTIATE_TEST_SUITE_P(Boundaries, TestClockWrap,
    ::testing::Values(TShiftWrapCase { 0, 1 }, TShiftWrapCase { 59990, 1 }, TShiftWrapCase { 59000, 1 },
        TShiftWrapCase { 30000, 59 }, TShiftWrapCase { 30000, 60 }, TShiftWrapCase { 30000, 61 },
        TShiftWrapCase { 59999, 125 }));

// ------------------------------------------------------------------ calendar

TEST(CalendarTest, KnownDates)
{
    EXPECT_EQ(SecondsToDate(0), MakeDate(2000, 1, 1, 0, 0, 0, 0));
    // Days count from Monday as 1 to Sunday as 7, and 2000-01-01 was a Saturday.
    EXPECT_EQ(WeekDay(0), 6);
    EXPECT_EQ(SecondsToDate(126230399), MakeDate(2003, 12, 31, 23, 59, 59, 0));
    // A year may be given in full or counted from 2000: 2004 and 4 mean the same.
    EXPECT_EQ(SecondsToDate(PartsToSeconds(2004, 2, 29, 12, 0, 0, 0)), MakeDate(4, 2, 29, 12, 0, 0, 0));
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2001, 2), 28);
    EXPECT_EQ(DaysInMonth(2001, 13), 0);
    // Dates before 2000 have no record of their own; a negative time reads as the first second of
    // 2000.
    EXPECT_EQ(SecondsToDate(-5), SecondsToDate(0));
    EXPECT_EQ(SecondsToDate(kMay15), MakeDate(2007, 5, 15, 5, 33, 29, 0));
    EXPECT_EQ(WeekNumber(PartsToSeconds(2004, 1, 1, 0, 0, 0, 0)), 1);
    // ISO weeks belong to the year that holds their Thursday. 2005-01-01 was a Saturday, so it
    // falls in week 53 of 2004, while 2004-01-01 was itself a Thursday and opens week 1.
    EXPECT_EQ(WeekNumber(PartsToSeconds(2005, 1, 1, 0, 0, 0, 0)), 53);
    EXPECT_EQ(YearStartOf(4), 126230400);
    EXPECT_EQ(DayOfYearOf(2004, 12, 31), 366);
    EXPECT_EQ(DayOfYear(DateRec { 0, 0, 1 }), 0);
}

TEST(CalendarTest, MakeDateClampsEveryPart)
{
    EXPECT_EQ(MakeDate(1999, 0, 40, 24, 60, 60, 1000), (DateRec { 0, 1, 31, 23, 59, 59, 999 }));
    // The upper limit of the day depends on the month and the year, so 31 February 2007 becomes
    // the 28th.
    EXPECT_EQ(MakeDate(2007, 2, 31, -1, -1, -1, -1), (DateRec { 7, 2, 28, 0, 0, 0, 0 }));
    // A year outside the range becomes 0, that is 2000, and not the nearest valid year; month and
    // day go to their nearest limit.
    EXPECT_EQ(MakeDate(2060, 13, 0, 0, 0, 0, 0), (DateRec { 0, 12, 1, 0, 0, 0, 0 }));
    DateRec d = MakeDate(2010, 6, 6, 6, 6, 6, 6);
    DateClear(d);
    EXPECT_EQ(d, DateRec {});
}

TEST(CalendarTest, DayWeekMonthAndYearStarts)
{
    const TKernelTime t = kMay15; // a Tuesday
    EXPECT_EQ(WeekDay(t), 2);
    EXPECT_EQ(DayFloor(t), PartsToSeconds(2007, 5, 15, 0, 0, 0, 0));
    EXPECT_EQ(DayStart(t), DayFloor(t));
    EXPECT_EQ(TimeOfDay(t), 5 * 3600 + 33 * 60 + 29);
    EXPECT_EQ(MonthStart(t), PartsToSeconds(2007, 5, 1, 0, 0, 0, 0));
    EXPECT_EQ(YearStart(t), PartsToSeconds(2007, 1, 1, 0, 0, 0, 0));
    // The week starts on Monday, here the day before.
    EXPECT_EQ(WeekStart(t), PartsToSeconds(2007, 5, 14, 0, 0, 0, 0));
}

// The calendar, weekdays and ISO weeks against GNU date over 2000-2059.
TEST(CalendarTest, AgreesWithGnuDate)
{
    std::mt19937 random(42);
    std::vector<TKernelTime> times = { 0, 86399, 86400, 126230399, 126230400, 1861919999 };
    for (int year = 0; year < 60; ++year)
        for (const TKernelTime edge : { -1, 0, 3 * 86400, 4 * 86400 - 1, 7 * 86400 }) {
            const TKernelTime t = YearStartOf(year) + edge;
            // The second before 2000 is left out, as a negative time would read as zero and not as
            // 1999.
            if (t >= 0) times.push_back(t);
        }
    // 1893456000 is the first second of 2060, so the remainder stays within the years 2000 to
    // 2059. The fixed seed draws the same times in each run.
    for (int i = 0; i < 2000; ++i) times.push_back(static_cast<TKernelTime>(random() % 1893456000u));
    std::vector<std::int64_t> unix;
    for (const TKernelTime t : times) unix.push_back(UnixOf(t));
    // %u numbers the days from Monday as 1 and %V gives the ISO week in two digits, the same
    // conventions as WeekDay and WeekNumber.
    const std::vector<std::string> expected = GnuDate(unix, "%Y %m %d %H %M %S %u %V");
    ASSERT_EQ(expected.size(), times.size()) << "GNU date did not answer";
    for (std::size_t i = 0; i < times.size(); ++i) {
        const TKernelTime t = times[i];
        const DateRec d = SecondsToDate(t);
        char ours[64];
        std::snprintf(ours, sizeof ours, "%s %d %02d", Numbers(d).c_str(), WeekDay(t), WeekNumber(t));
        ASSERT_EQ(ours, expected[i]) << "kernel time " << t;
        ASSERT_EQ(DateToSeconds(d), t);
    }
}

TEST(CalendarTest, DateFromDateTime)
{
    // 39217 days after 1899-12-30 is 2007-05-15; 0.231585648 of a day is 05:33:29.
    EXPECT_EQ(DateFromDateTime(39217.0 + 20009.0 / 86400.0), MakeDate(2007, 5, 15, 5, 33, 29, 0));
    EXPECT_EQ(DateTimeToSeconds(39217.0 + 20009.0 / 86400.0), kMay15);
    EXPECT_EQ(DateFromDateTime(0), DateRec {});
    // Only the year is replaced by 0; day, month and time of day stay those of 24 July 1998 at
    // noon.
    EXPECT_EQ(DateFromDateTime(36000.5), (DateRec { 0, 7, 24, 12, 0, 0, 0 })) << "1998: year outside the range";
    // Neither a huge value nor NaN fits an integer, and C++ leaves such a conversion undefined, so
    // they have to be caught before it; both give the empty record.
    EXPECT_EQ(DateFromDateTime(1e300), DateRec {});
    EXPECT_EQ(DateFromDateTime(std::numeric_limits<double>::quiet_NaN()), DateRec {});
}

// ------------------------------------------------------------------ local time

class LocalTimeTest : public TFakeClockTest { };

TEST_F(LocalTimeTest, SummerTimeChangesAt0100Utc)
{
    SetTimeZone(1);
    SetSummerHour(true);
    const struct {
        TKernelTime utc;
        TKernelTime local;
    } cases[] = {
        { PartsToSeconds(2007, 3, 25, 0, 59, 59, 0), PartsToSeconds(2007, 3, 25, 1, 59, 59, 0) },
        { PartsToSeconds(2007, 3, 25, 1, 0, 0, 0), PartsToSeconds(2007, 3, 25, 3, 0, 0, 0) },
        { PartsToSeconds(2007, 10, 28, 0, 59, 59, 0), PartsToSeconds(2007, 10, 28, 2, 59, 59, 0) },
        { PartsToSeconds(2007, 10, 28, 1, 0, 0, 0), PartsToSeconds(2007, 10, 28, 2, 0, 0, 0) },
        { PartsToSeconds(2007, 7, 1, 12, 0, 0, 0), PartsToSeconds(2007, 7, 1, 14, 0, 0, 0) },
        { PartsToSeconds(2007, 12, 1, 12, 0, 0, 0), PartsToSeconds(2007, 12, 1, 13, 0, 0, 0) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UtcToLocal(c.utc), c.local) << SecondsToText(c.utc, 2);
        // 00:59:59 UTC on that day is 02:59:59 local, and so is 01:59:59 UTC an hour later.
        // LocalToUtc picks the later one, so this case cannot come back to its start.
        if (c.utc != PartsToSeconds(2007, 10, 28, 0, 59, 59, 0)) {
            EXPECT_EQ(LocalToUtc(c.local), c.utc) << SecondsToText(c.local, 2);
        }
    }
    // October repeats 02:00-02:59 local: it reads as winter time. March skips it: summer time.
    EXPECT_EQ(LocalToUtc(PartsToSeconds(2007, 10, 28, 2, 30, 0, 0)), PartsToSeconds(2007, 10, 28, 1, 30, 0, 0));
    // Read as summer time, 02:30 is two hours ahead of UTC and gives 00:30; October's 02:30 above
    // is one hour ahead and gives 01:30.
    EXPECT_EQ(LocalToUtc(PartsToSeconds(2007, 3, 25, 2, 30, 0, 0)), PartsToSeconds(2007, 3, 25, 0, 30, 0, 0));
    EXPECT_EQ(UtcToLocal(0), 0);
    // A value below 86400 is taken as a number of seconds within a day and passes unchanged in
    // both directions, whatever the zone.
    EXPECT_EQ(UtcToLocal(86399), 86399) << "durations are never shifted";
    EXPECT_EQ(LocalToUtc(86399), 86399);
}

// Zone 1 with the summer hour is the time of Paris; GNU date knows it.
TEST_F(LocalTimeTest, AgreesWithGnuDateForParis)
{
    SetTimeZone(1);
    SetSummerHour(true);
    std::vector<TKernelTime> times;
    for (int year = 1; year < 60; ++year)
        for (const int month : { 3, 10 })
            for (int day = 24; day <= 31; ++day)
                for (const int second : { 3599, 3600, 7199, 7200 })
                    times.push_back(PartsToSeconds(year, month, day, 0, 0, 0, 0) + second);
    std::mt19937 random(7);
    // Starts at 86400 because smaller values are not shifted to local time and would differ from
    // GNU date.
    for (int i = 0; i < 1000; ++i) times.push_back(86400 + static_cast<TKernelTime>(random() % 1861000000u));
    std::vector<std::int64_t> unix;
    for (const TKernelTime t : times) unix.push_back(UnixOf(t));
    const std::vector<std::string> expected = GnuDate(unix, "%Y %m %d %H %M %S", "Europe/Paris");
    ASSERT_EQ(expected.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        const TKernelTime local = UtcToLocal(times[i]);
        ASSERT_EQ(Numbers(SecondsToDate(local)), expected[i]) << "UTC " << SecondsToText(times[i], 2);
        // Back to UTC, except in the hour that October's change repeats.
        const DateRec d = SecondsToDate(times[i]);
        // The last Sunday of October between 00:00 and 00:59:59 UTC: its local times come again an
        // hour later and read back as that later hour.
        const bool repeatedHour = d.month == 10 && WeekDay(times[i]) == 7 && d.day >= 25 && d.hour == 0;
        if (!repeatedHour) {
            ASSERT_EQ(LocalToUtc(local), times[i]) << "UTC " << SecondsToText(times[i], 2);
        }
    }
}

TEST(TraceTimeTest, ShiftedBy2526Days)
{
    // 2526 days of 86400 s are 218246400 s, the trace time at which kernel time is zero.
    EXPECT_EQ(FromTraceTime(218246400), 0);
    // A trace time before 2000 gives 0 and not a negative time.
    EXPECT_EQ(FromTraceTime(100), 0);
    EXPECT_EQ(ToTraceTime(0), 218246400u);
    EXPECT_EQ(FromTraceTime(ToTraceTime(kMay15)), kMay15);
    EXPECT_EQ(TraceTimeToText(ToTraceTime(kMay15)), "15/05/2007 05:33:29");
    EXPECT_EQ(TextToTraceTime("15/05/2007 05:33:29"), ToTraceTime(kMay15));
}

// ------------------------------------------------------------------ texts

struct TFormatCase {
    int format;
    const char* date; // of 2007-05-15 05:33:29
    const char* duration; // of 1,234,567 seconds
};

class DateTextTest : public ::testing::TestWithParam<TFormatCase> { };

TEST_P(DateTextTest, WritesAndReadsBack)
{
    const TFormatCase& c = GetParam();
    EXPECT_EQ(SecondsToText(kMay15, c.format), c.date);
    EXPECT_EQ(SecondsToText(1234567, c.format), c.duration);
}

// 1,234,567 s are 14 days, 6 hours, 56 minutes and 7 seconds. The calendar formats show them as 15
// January 2000, since day 1 stands for zero days gone, while format 12 counts 14 days and formats
// 15 to 17 count 14 x 24 + 6 = 342 hours. A number without a format, such as 18 or 255, gives an
// empty text.
INSTANTIATE_TEST_SUITE_P(AllFormats, DateTextTest,
    ::testing::Values(TFormatCase { 0, "15/05/2007 05:33:29", "15/01/2000 06:56:07" },
        TFormatCase { 1, "15/05/07 05:33", "15/01/00 06:56" },
        TFormatCase { 2, "15/05/2007 05:33:29", "15/01/2000 06:56:07" }, TFormatCase { 3, "15/05/07", "15/01/00" },
        TFormatCase { 4, "15/05/2007", "15/01/2000" }, TFormatCase { 5, "05:33", "06:56" },
        TFormatCase { 6, "05:33:29", "06:56:07" }, TFormatCase { 7, "070515053329", "000115065607" },
        TFormatCase { 8, "20070515053329", "20000115065607" },
        TFormatCase { 9, "Tue, 15 May 2007 05:33:29", "Sat, 15 Jan 2000 06:56:07" },
        TFormatCase { 10, "Tue, 15 May 2007 05:33:29 GMT", "Sat, 15 Jan 2000 06:56:07 GMT" },
        TFormatCase { 11, "May 15 05:33", "Jan 15 06:56" }, TFormatCase { 12, "2691.05:33'29\"", "0014.06:56'07\"" },
        TFormatCase { 13, "232 522 409\"", "1 234 567\"" }, TFormatCase { 14, "150507053329", "150100065607" },
        TFormatCase { 15, "064589", "000342" }, TFormatCase { 16, "064589:33'", "000342:56'" },
        TFormatCase { 17, "064589:33'29\"", "000342:56'07\"" }, TFormatCase { 18, "", "" },
        TFormatCase { 255, "", "" }));

TEST(DateTextTest, LongDurationsKeepTheirLowDigits)
{
    EXPECT_EQ(SecondsToText(13 * 86400 + 86399, 12), "0013.23:59'59\"");
    // The day count has room for four digits and keeps the low ones, so 12500 shows as 2500.
    EXPECT_EQ(SecondsToText(12500 * 86400, 12).substr(0, 4), "2500");
}

struct TReadCase {
    const char* text;
    int format;
    TKernelTime expected;
};

class DateReadTest : public ::testing::TestWithParam<TReadCase> { };

TEST_P(DateReadTest, Reads)
{
    const TReadCase& c = GetParam();
    EXPECT_EQ(TextToSeconds(c.text, c.format), c.expected) << c.text;
}

// Readers repair more than they refuse: 31 February becomes the 28th, the year 1999 becomes 2000,
// an unknown month name becomes January, and a day number too long for any integer ends as the
// 31st. A time without a date gives just its seconds, and a text without usable numbers gives 0.
INSTANTIATE_TEST_SUITE_P(Formats, DateReadTest,
    ::testing::Values(TReadCase { "15/05/2007 05:33:29", 2, kMay15 }, TReadCase { "15/05/07 05:33:29", 1, kMay15 },
        TReadCase { "15/05/07", 2, kMay15 - (5 * 3600 + 33 * 60 + 29) },
        TReadCase { "31/02/2007", 2, PartsToSeconds(2007, 2, 28, 0, 0, 0, 0) },
        TReadCase { "15/05/1999", 4, PartsToSeconds(2000, 5, 15, 0, 0, 0, 0) },
        TReadCase { "5:33", 5, 5 * 3600 + 33 * 60 }, TReadCase { "05:33:29", 6, 5 * 3600 + 33 * 60 + 29 },
        TReadCase { "070515053329", 7, kMay15 }, TReadCase { "20070515053329", 8, kMay15 },
        TReadCase { "Tue, 15 May 2007 05:33:29", 9, kMay15 }, TReadCase { "Tue, 15 may 2007 05:33:29 GMT", 10, kMay15 },
        TReadCase { "Tue, 15 Xyz 2007 05:33:29", 9, PartsToSeconds(2007, 1, 15, 5, 33, 29, 0) },
        TReadCase { "May 15 05:33", 11, 15 * 3600 + 5 * 60 + 33 }, TReadCase { "150507053329", 14, kMay15 },
        TReadCase { "000342", 15, 342 * 3600 }, TReadCase { "000342:56'", 16, 342 * 3600 + 56 * 60 },
        TReadCase { "000342:56'07\"", 17, 1234567 },
        TReadCase { "99999999999999999999/5/2007", 2, PartsToSeconds(2007, 5, 31, 0, 0, 0, 0) },
        TReadCase { "garbage", 2, 0 }, TReadCase { "0", 8, 0 }));

TEST(DateReadTest, FourteenDigitsReadAsTheFieldByFieldReadingDoes)
{
    // Fourteen digits are read at once; a character after them takes the field-by-field road, which must give the
    // same date, also for parts out of range (clamped the same way).
    for (const char* text : { "20070515053329", "20000101000000", "00000000000000", "99999999999999", "20241331246161",
             "20240229235959", "20230229120000", "19991231235959" }) {
        EXPECT_EQ(TextToSeconds(text, kDateCompactLong), TextToSeconds(std::string(text) + "x", kDateCompactLong))
            << text;
    }
    // Texts that are not fourteen digits keep the field-by-field reading.
    EXPECT_EQ(TextToSeconds("2007051505332", kDateCompactLong), PartsToSeconds(2007, 5, 15, 5, 33, 2, 0));
    // This text also has fourteen characters, but one is a blank; the two-character month field "
    // 5" still reads as 5.
    EXPECT_EQ(TextToSeconds("2007 515053329", kDateCompactLong), PartsToSeconds(2007, 5, 15, 5, 33, 29, 0));
}

TEST(DateReadTest, EmptyTextIsZeroInEveryFormat)
{
    // The range goes past the last known format, so unknown numbers are covered too.
    for (int format = 0; format < 20; ++format) EXPECT_EQ(TextToSeconds("", format), 0) << format;
}

TEST(DateReadTest, EveryFormatWithAReaderReadsItsOwnText)
{
    for (const int format : { 1, 2, 7, 8, 9, 10, 14 }) {
        // Format 1 writes no seconds, so the 29 of this time cannot come back.
        const TKernelTime t = format == 1 ? kMay15 - 29 : kMay15;
        EXPECT_EQ(TextToSeconds(SecondsToText(t, format), format), t) << format;
    }
    for (const int format : { 15, 16, 17 }) {
        // Whole-number division drops what the format does not show: 1231200 s for hours alone,
        // 1234560 s for hours and minutes.
        const TKernelTime shown = format == 15 ? 1234567 / 3600 * 3600 : format == 16 ? 1234567 / 60 * 60 : 1234567;
        EXPECT_EQ(TextToSeconds(SecondsToText(1234567, format), format), shown) << format;
    }
}

TEST(DateTextTest, AbbreviationsAndFormatNames)
{
    EXPECT_EQ(DayAbbrevEn(1), "Mon");
    EXPECT_EQ(DayAbbrevEn(7), "Sun");
    EXPECT_EQ(DayAbbrevEn(8), "");
    EXPECT_EQ(MonthAbbrevEn(12), "Dec");
    EXPECT_EQ(MonthFromAbbrev("dEc"), 12);
    // A name that is not found and an empty one both give January, so the caller gets a usable
    // month but no sign of the failure; upper and lower case make no difference.
    EXPECT_EQ(MonthFromAbbrev("Foo"), 1);
    EXPECT_EQ(MonthFromAbbrev(""), 1);
    EXPECT_FALSE(DateFormatName(2).empty());
    EXPECT_EQ(DateFormatName(18), "");
}

} // namespace

// The date texts live in the built-in store; another text laid over their numbers would make every
// protocol date fall back silently, so read the store itself here.
TEST(DateTextsTest, TheBuiltInStoreHoldsTheDateTexts)
{
    EXPECT_EQ(StoreText(50001), "Mon|Tue|Wed|Thu|Fri|Sat|Sun");
    EXPECT_EQ(StoreText(50033), "Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec");
    EXPECT_EQ(StoreTextField(50089, 5), "DD/MM/YYYY");
    // Read through the helpers, 7 is the last day and 5 the fifth month, so both count the stored
    // fields from 1.
    EXPECT_EQ(DayAbbrevEn(7), "Sun");
    EXPECT_EQ(MonthAbbrevEn(5), "May");
}
