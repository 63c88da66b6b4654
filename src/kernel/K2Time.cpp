/*
 * Keeps the kernel's clock and converts its time, signed seconds from 1 January 2000, to and from
 * calendar dates, local time, texts and trace times. ClockUpdate copies the platform's clocks into
 * the state held by the kernel context; Now, MsTick and the millisecond timers read that state, so
 * they stand still between two updates. Conversions meet in DateRec: a text becomes a date, its
 * fields are clamped into range, and DateToSeconds gives the time, while SecondsToDate goes the
 * other way. Sums that could leave the range are made in 64 bits and clamped at the end.
 */
#include "kernel/K2Time.h"

#include "kernel/BDRess.h"
#include "kernel/Hard.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Tool.h"
#include "platform/os/Clock.h"
#include "platform/os/MessageProbe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Store texts read here (numbers of the resource store's text list).
constexpr int kTextDayAbbrevEn = 50001; // "Mon|Tue|Wed|Thu|Fri|Sat|Sun"
constexpr int kTextMonthAbbrevEn = 50033; // "Jan|Feb|...|Dec"
// One list of the eighteen format names per language (French ... Polish), fields by "|".
constexpr int kTextDateFormatNames[6] = { 50089, 50345, 50601, 50857, 51113, 51369 };

// The same English texts, for a store that lacks them (protocol dates must never come out blank).
constexpr std::string_view kDayAbbrevFallback = "Mon|Tue|Wed|Thu|Fri|Sat|Sun";
constexpr std::string_view kMonthAbbrevFallback = "Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec";
constexpr std::string_view kFormatNamesFallback
    = "Auto..|DD/MM/YY HH:MM|DD/MM/YYYY HH:MM:SS|DD/MM/YY|DD/MM/YYYY|HH:MM|HH:MM:SS|YYMMDDHHMMSS|YYYYMMDDHHMMSS|"
      "Thu, 15 May 2007 05:33:29|Thu, 21 May 2006 05:33:29 GMT|May 21 05:33|DDDD.HH:MM'SS\"|1 234 567\"|"
      "DDMMYYHHMMSS|HHHHHH|HHHHHH:MM'|HHHHHH:MM'SS\"";

constexpr std::size_t kDateTextMax = 63;
constexpr TKernelTime kFourYears = 126230400; // 1461 days
// A cycle opens with its leap year: 366 days are 31,622,400 seconds, and the next two years add
// 31,536,000 each.
constexpr TKernelTime kYearStartInCycle[4] = { 0, 31622400, 63158400, 94694400 };
// The day of the year, counted from 1, on which each month begins: 1 March is day 61 in a leap
// year and day 60 in a common one.
constexpr std::uint16_t kFirstDayLeap[12] = { 1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336 };
constexpr std::uint16_t kFirstDayCommon[12] = { 1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335 };
constexpr std::uint8_t kMonthDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };

using TClockState = TKernelClockState;

TClockState& Clock() { return KernelContext().clock; }

// Rounds towards minus infinity where the language's own division rounds towards zero. One second
// before the epoch, FloorDiv(-1, 86400) is -1 and FloorMod(-1, 86400) is 86399: the last second of
// the day before, not a negative second of day 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

// Saturates at the ends of TKernelTime, so an overflowing sum gives the earliest or latest time
// instead of wrapping to the other end.
TKernelTime ClampTime(std::int64_t t)
{
    return static_cast<TKernelTime>(
        std::clamp<std::int64_t>(t, std::numeric_limits<TKernelTime>::min(), std::numeric_limits<TKernelTime>::max()));
}

// Field of a store list, or of the built-in list when the store's text is missing or is not a
// list of as many fields.
std::string StoreFieldOr(int text, int field, std::string_view fallback)
{
    const std::string stored = StoreText(text);
    const auto fields = [](std::string_view list) { return std::count(list.begin(), list.end(), '|'); };
    // The number of bars must match because a list with a field missing would shift every name
    // after the gap. Such a list is dropped as a whole; its good fields are not mixed with the
    // built-in ones.
    if (!stored.empty() && fields(stored) == fields(fallback)) return StrExtractField(stored, field, '|');
    return StrExtractField(fallback, field, '|');
}

std::string Two(int value) { return IntToStrZero(value, 2); }

std::string HourMinute(const DateRec& d) { return Two(d.hour) + ":" + Two(d.minute); }

std::string DayMonthYear(const DateRec& d, bool fourDigitYear)
{
    return Two(d.day) + "/" + Two(d.month) + "/" + (fourDigitYear ? IntToStrZero(d.year + 2000, 4) : Two(d.year));
}

// Whether summer time is in force at UTC kernel time t: from 01:00 UTC on the last Sunday of March
// to 01:00 UTC on the last Sunday of October.
bool IsSummerUtc(TKernelTime t)
{
    const DateRec d = SecondsToDate(t);
    const int w = WeekDay(t);
    const int day = d.day;
    if (d.month >= 4 && d.month <= 9) return true;
    // In a month of 31 days the last Sunday falls on the 25th to the 31st, so an earlier day of
    // March is still winter.
    if (d.month == 3 && day >= 25) {
        if (w == 7) return d.hour >= 1;
        // With Monday as 1, Wednesday 28 March gives 3 <= 3, as Sunday was the 25th. Thursday 28
        // March gives 4 <= 3, which fails: Sunday was the 24th and the last one is the 31st.
        return w <= day - 25; // the last Sunday is behind us
    }
    if (d.month == 10) {
        if (day <= 24) return true;
        if (w == 7) return d.hour < 1;
        // The mirror of March: Thursday 28 October gives 4 > 3, so summer lasts until Sunday the
        // 31st.
        return w > day - 25; // the last Sunday is still to come
    }
    return false;
}

// The generic reader: one number from pos on. Skips blanks, takes a run of digits, and consumes
// the character that ends it. A character other than a digit or a blank before any digit is
// consumed and yields nothing.
bool ReadNumber(std::string_view text, std::size_t& pos, int& value)
{
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) return false;
    if (text[pos] < '0' || text[pos] > '9') {
        ++pos;
        return false;
    }
    std::int64_t number = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // The cap is applied at each digit, so a run of digits of whatever length neither
        // overflows the sum nor the int it ends in.
        number = std::min<std::int64_t>(number * 10 + (text[pos] - '0'), 999999999); // MakeDate clamps it anyway
        ++pos;
    }
    if (pos < text.size()) ++pos;
    value = static_cast<int>(number);
    return true;
}

std::string_view Sub(std::string_view text, std::size_t first, std::size_t count)
{
    // substr throws when the start lies beyond the end; here a text that is too short gives empty
    // fields instead.
    if (first >= text.size()) return {};
    return text.substr(first, count);
}

} // namespace

// ---------------------------------------------------------------- clock

void ClockUpdate()
{
    TClockState& c = Clock();
    const std::int64_t utcMs = TPlatformClock::UtcMs();
    const std::int64_t unixSeconds = FloorDiv(utcMs, 1000);
    const std::int64_t sinceEpoch = unixSeconds - kUnixSecondsAt2000;
    // Dates before 2000 all read as the day before the epoch (-86400 plus the time of day).
    const std::int64_t day = std::max<std::int64_t>(FloorDiv(sinceEpoch, kSecondsPerDay), -1);
    // The floored remainder keeps the time of day: 10:00 on a day in 1998 becomes -86400 + 36000 =
    // -50400.
    c.now = ClampTime(day * kSecondsPerDay + FloorMod(sinceEpoch, kSecondsPerDay));

    // Seconds since start run on the monotonic clock: setting the wall clock moves no deadline.
    const std::int64_t monotonicMs = TPlatformClock::MonotonicMs();
    // The first reading fixes the origin. ClockInit leaves this flag alone, so calling it again
    // does not restart the count of seconds.
    if (!c.originTaken) {
        c.originTaken = true;
        c.uptimeOriginMs = monotonicMs;
    }
    c.uptime = ClampTime(FloorDiv(monotonicMs - c.uptimeOriginMs, 1000));

    // The tick counts the change of the millisecond field between two readings; the main loop
    // reads every 10 ms, so whole seconds between readings are not counted. Those of a shift of the
    // test clock are (whole seconds, less than a minute a reading: ClockPump takes one at a time).
    c.msField = static_cast<std::uint16_t>(FloorMod(utcMs, 1000));
    // The second branch handles the field's wrap at 1000: from 995 to 5 the step is 1000 - 990 =
    // 10.
    const int step
        = c.msField >= c.previousMsField ? c.msField - c.previousMsField : 1000 - (c.previousMsField - c.msField);
    c.previousMsField = c.msField;
    const std::int64_t shiftedMs = TPlatformClock::TestClockShiftedMs();
    // Only the shift since the last reading counts, and the floored remainder is never negative,
    // which keeps the tick within 0 to kTickWrap - 1.
    const auto skipped = static_cast<int>(FloorMod(shiftedMs - c.testShiftSeenMs, kTickWrap));
    c.testShiftSeenMs = shiftedMs;
    c.tick = static_cast<std::uint16_t>((c.tick + step + skipped) % kTickWrap);
}

// Takes a step of the test clock before it reads the time. ClockPoll reads the time without taking
// one.
void ClockPump()
{
    (void)TPlatformClock::TakeTestClockStep();
    ClockUpdate();
}

bool ClockPoll()
{
    ClockUpdate();
    return MessagePending();
}

void ClockInit()
{
    TClockState& c = Clock();
    c.defaultFormat = kDateLong;
    c.msField = 0;
    c.uptime = 0;
    ClockUpdate();
    // Has to follow the update, since only then does now hold a fresh reading.
    c.startTime = c.now;
}

void ClockResetForTests()
{
    TClockState& c = Clock();
    c = TClockState {};
    // The cleared state would have 0 here, and a reset at millisecond 700 would start the tick at
    // 700. Loading the present millisecond and test shift first lets the update in ClockInit count
    // only what passes in between.
    c.previousMsField = static_cast<std::uint16_t>(FloorMod(TPlatformClock::UtcMs(), 1000));
    c.testShiftSeenMs = TPlatformClock::TestClockShiftedMs();
    ClockInit();
}

TKernelTime Now() { return Clock().now; }
std::int32_t Uptime() { return UptimeInline(); }
std::uint16_t ClockMs() { return Clock().msField; }
std::uint16_t MsTick() { return Clock().tick; }
TClockStamp ClockStamp() { return { Clock().now, Clock().msField }; }
TKernelTime ClockStartTime() { return Clock().startTime; }
std::uint8_t DateDefaultFormat() { return Clock().defaultFormat; }

bool ClockFromHardware()
{
    THard* hard = HardPlatform();
    DateRec date;
    if (hard == nullptr || !hard->ReadClock(date)) return false;
    // Holds until the next ClockUpdate, which takes the time from the platform's clock again.
    Clock().now = DateToSeconds(date);
    return true;
}

bool ClockSetIfDiffers(TKernelTime t, std::uint16_t tolerance)
{
    TClockState& c = Clock();
    // Taken in 64 bits, as two times at opposite ends of the range differ by more than 32 bits can
    // hold.
    const std::int64_t difference = static_cast<std::int64_t>(c.now) - t;
    // A difference equal to the tolerance still counts as close enough. The caller gets the same
    // false here as when the hardware refuses: in both cases the clock was not changed.
    if ((difference < 0 ? -difference : difference) <= tolerance) return false;
    // The kernel's time follows only a clock that was set: after a refusal it stays the machine's,
    // which every timer and every stamp keeps reading.
    THard* hard = HardPlatform();
    if (hard == nullptr || !hard->WriteClock(SecondsToDate(t))) return false;
    c.now = t;
    return true;
}

bool ClockSetFromDate(TKernelTime localTime, std::uint16_t tolerance)
{
    return ClockSetIfDiffers(LocalToUtc(localTime), tolerance);
}

std::int8_t TimeZone() { return Clock().timeZone; }

void SetTimeZone(std::int8_t hours)
{
    Clock().timeZone = hours;
    // The cache is matched by its UTC second alone. If it stayed valid, NowLocal would go on
    // giving the old zone's time until that second changed; SetSummerHour drops it for the same
    // reason.
    Clock().localCacheValid = false;
}

bool SummerHour() { return Clock().summerHour; }

void SetSummerHour(bool on)
{
    Clock().summerHour = on;
    Clock().localCacheValid = false;
}

// ---------------------------------------------------------------- timers

void MsTimerSet(MsTimer& timer, std::uint16_t ms)
{
    // The cap on the delay is what lets MsTimerRemaining tell a coming deadline from a passed one.
    // At tick 59,990 a delay of 50 gives 60,040, which folds to 40. A sum of exactly kTickWrap is
    // kept as it is, not turned into 0.
    int deadline = MsTick() + std::min<int>(ms, kMsTimerMaxDelay);
    if (deadline > kTickWrap) deadline -= kTickWrap;
    timer = static_cast<MsTimer>(deadline);
}

std::uint16_t MsTimerRemaining(MsTimer& timer)
{
    if (timer == kMsTimerStopped) return 0;
    // No deadline lies more than 50,000 ms ahead, so a longer distance means it has passed (the
    // distance then counts down from 60,000 as the tick moves on past the deadline).
    const int left = TickDistance(MsTick(), timer);
    // A passed deadline shows as a distance above 50,000 only during the first 10,000 ms. A timer
    // must therefore be read within that time, or it counts as running again.
    if (left == 0 || left > kMsTimerMaxDelay) {
        // Stopping it here makes the expiry last: later calls give 0 even when the tick comes
        // round to the old deadline.
        timer = kMsTimerStopped;
        return 0;
    }
    return static_cast<std::uint16_t>(left);
}

// Also true for a stopped timer, and it stops the timer it finds expired.
bool MsTimerExpired(MsTimer& timer) { return MsTimerRemaining(timer) == 0; }

std::uint16_t MsTimerLap(MsTimer& stamp)
{
    // A stamp can hold values above the tick's range, so it is brought down to the wrap before the
    // distance is taken.
    const int from = std::min<int>(stamp, kTickWrap);
    const int lap = TickDistance(from, MsTick());
    stamp = MsTick();
    // 0xFFFF stands for a lap of kMsTimerMaxDelay or longer. The tick repeats after each turn, so
    // a lap beyond a full turn cannot be told from a short one.
    return lap >= kMsTimerMaxDelay ? 0xFFFF : static_cast<std::uint16_t>(lap);
}

void TimerSet(std::int32_t& deadline, std::int32_t seconds)
{
    // A very long delay ends at the last representable second; a wrapped sum would be negative and
    // expire at once.
    deadline = ClampTime(std::int64_t { Uptime() } + seconds);
}

bool TimerExpired(std::int32_t deadline) { return Uptime() >= deadline; }

bool Elapsed(TKernelTime t, std::int32_t n)
{
    const std::int64_t difference = static_cast<std::int64_t>(t) - Now();
    // The distance counts in both directions: a time n seconds or more ahead is elapsed too, so a
    // clock set far back does not prolong the wait.
    return (difference < 0 ? -difference : difference) >= n;
}

bool ElapsedLocal(TKernelTime t, std::int32_t n)
{
    const std::int64_t difference = static_cast<std::int64_t>(t) - NowLocal();
    return (difference < 0 ? -difference : difference) >= n;
}

// ---------------------------------------------------------------- calendar

std::uint8_t YearOffset(int year)
{
    // Takes the year in two digits or four: 24 and 2024 both give 24. Anything else, such as 99 or
    // 2060, gives 0, the year 2000.
    if (year >= 0 && year <= 59) return static_cast<std::uint8_t>(year);
    if (year >= 2000 && year <= 2059) return static_cast<std::uint8_t>(year - 2000);
    return 0;
}

// Every fourth year is the full rule here, as 2000 was a leap year and 2100 is out of range. A
// year that YearOffset does not accept counts as 2000, hence as leap.
bool IsLeapYear(int year) { return YearOffset(year) % 4 == 0; }

namespace {

// Leap years of the cycle for any offset SecondsToDate may give (up to 2068).
bool IsLeapOffset(int offset) { return offset % 4 == 0; }

std::uint8_t DaysInMonthOfOffset(int offset, int month)
{
    if (month < 1 || month > 12) return 0;
    if (month == 2 && IsLeapOffset(offset)) return 29;
    return kMonthDays[month - 1];
}

} // namespace

std::uint8_t DaysInMonth(int year, int month) { return DaysInMonthOfOffset(YearOffset(year), month); }

std::uint16_t DayOfYear(const DateRec& date)
{
    // 0 is no valid day of the year, and DateToSeconds tests for it.
    if (date.month < 1 || date.month > 12) return 0;
    const auto& table = IsLeapOffset(date.year) ? kFirstDayLeap : kFirstDayCommon;
    return static_cast<std::uint16_t>(table[date.month - 1] + date.day - 1);
}

std::uint16_t DayOfYearOf(int year, int month, int day) { return DayOfYear(MakeDate(year, month, day, 0, 0, 0, 0)); }

DateRec MakeDate(int year, int month, int day, int hour, int minute, int second, int milliseconds)
{
    DateRec d;
    d.year = YearOffset(year);
    d.month = static_cast<std::uint8_t>(std::clamp(month, 1, 12));
    // Uses the year and month already clamped above, so the order matters: 31 February becomes the
    // 28th in 2023 and the 29th in 2024.
    d.day = static_cast<std::uint8_t>(std::clamp(day, 1, static_cast<int>(DaysInMonthOfOffset(d.year, d.month))));
    d.hour = static_cast<std::uint8_t>(std::clamp(hour, 0, 23));
    d.minute = static_cast<std::uint8_t>(std::clamp(minute, 0, 59));
    d.second = static_cast<std::uint8_t>(std::clamp(second, 0, 59));
    d.milliseconds = static_cast<std::uint16_t>(std::clamp(milliseconds, 0, 999));
    return d;
}

void DateClear(DateRec& date) { date = DateRec {}; }

TKernelTime YearStartOf(int yearOffset)
{
    const std::int64_t cycles = FloorDiv(yearOffset, 4);
    // For 2007, offset 7 is one full cycle plus entry 3: 126,230,400 + 94,694,400 = 220,924,800.
    return ClampTime(cycles * kFourYears + kYearStartInCycle[FloorMod(yearOffset, 4)]);
}

TKernelTime DateToSeconds(const DateRec& date)
{
    std::int64_t t = YearStartOf(date.year);
    const std::uint16_t dayOfYear = DayOfYear(date);
    // With a month out of range no days are added, and the date counts as 1 January of its year.
    if (dayOfYear != 0) t += static_cast<std::int64_t>(dayOfYear - 1) * kSecondsPerDay;
    t += date.hour * 3600 + date.minute * 60 + date.second;
    return ClampTime(t);
}

DateRec SecondsToDate(TKernelTime t)
{
    // Times before the epoch have no date of their own: they all read as midnight on 1 January
    // 2000.
    if (t < 0) t = 0;
    const TKernelTime cycles = t / kFourYears;
    int year = 4 * cycles;
    int k = (t - cycles * kFourYears) / kSecondsPerDay + 1;
    // k is the day within the four-year cycle, from 1, and the leap year's 366 days go first. In
    // the first cycle, day 800 becomes 434 in 2001, then 69 in 2002. The table search below stops
    // at March, which starts on day 60, and gives 10 March.
    if (k > 366) {
        ++year;
        k -= 366;
        while (k > 365) {
            ++year;
            k -= 365;
        }
    }
    const auto& table = IsLeapOffset(year) ? kFirstDayLeap : kFirstDayCommon;
    int month = 12;
    while (month > 1 && table[month - 1] > k) --month;
    DateRec d;
    d.year = static_cast<std::uint8_t>(year);
    d.month = static_cast<std::uint8_t>(month);
    d.day = static_cast<std::uint8_t>(k - (table[month - 1] - 1));
    const int secondOfDay = t % kSecondsPerDay;
    d.hour = static_cast<std::uint8_t>(secondOfDay / 3600);
    d.minute = static_cast<std::uint8_t>(secondOfDay / 60 % 60);
    d.second = static_cast<std::uint8_t>(secondOfDay % 60);
    return d;
}

TKernelTime PartsToSeconds(int year, int month, int day, int hour, int minute, int second, int milliseconds)
{
    return DateToSeconds(MakeDate(year, month, day, hour, minute, second, milliseconds));
}

// The 5 places day 0, 1 January 2000, on a Saturday: 5 + 1 = 6, with Monday as 1 and Sunday as 7.
// The floored division keeps this right before 2000 too: day -1 gives 5, a Friday.
int WeekDay(TKernelTime t) { return static_cast<int>(FloorMod(FloorDiv(t, kSecondsPerDay) + 5, 7)) + 1; }

int WeekNumber(TKernelTime t)
{
    // 1 and 2 January 2000 belong to the last week of 1999, before the calendar starts.
    if (t >= 0 && t < 2 * kSecondsPerDay) return 52;
    // A week belongs to the year that holds its Thursday, and 4 January always lies in week 1. For
    // Saturday 1 January 2005 the Thursday is 30 December 2004 and week 1 of 2004 begins on Monday
    // 29 December 2003. That is 367 days, or 52 whole weeks, so the result is 53.
    const std::int64_t thursday = static_cast<std::int64_t>(t) + (4 - WeekDay(t)) * kSecondsPerDay;
    const std::int64_t january4 = static_cast<std::int64_t>(YearStart(ClampTime(thursday))) + 3 * kSecondsPerDay;
    const std::int64_t monday = january4 + (1 - WeekDay(ClampTime(january4))) * kSecondsPerDay;
    return static_cast<int>((thursday - monday) / 604800 + 1);
}

// Works on the number alone and so keeps days before 2000 apart, whereas DayStart goes through a
// date and gives 0 for all of them.
TKernelTime DayFloor(TKernelTime t) { return ClampTime(FloorDiv(t, kSecondsPerDay) * kSecondsPerDay); }

TKernelTime DayStart(TKernelTime t)
{
    DateRec d = SecondsToDate(t);
    d.hour = d.minute = d.second = 0;
    return DateToSeconds(d);
}

TKernelTime TimeOfDay(TKernelTime t) { return t - DayStart(t); }

TKernelTime MonthStart(TKernelTime t)
{
    DateRec d = SecondsToDate(t);
    d.day = 1;
    d.hour = d.minute = d.second = 0;
    return DateToSeconds(d);
}

TKernelTime YearStart(TKernelTime t) { return YearStartOf(SecondsToDate(t).year); }

TKernelTime WeekStart(TKernelTime t)
{
    // Needs DayFloor because the first week begins before the epoch: for Saturday 1 January 2000
    // the result is -5 days, Monday 27 December 1999.
    return ClampTime(std::int64_t { DayFloor(t) } - (WeekDay(t) - 1) * kSecondsPerDay);
}

DateRec DateFromDateTime(double x)
{
    DateRec d;
    if (x == 0 || !std::isfinite(x) || std::fabs(x) > 2958465.0) return d; // beyond year 9999: no date
    const double wholeDays = std::trunc(x);
    // The fraction is a time of day counted forwards even when the day is negative: -1.25 is day
    // -1 at 06:00.
    std::int64_t ms = std::llround(std::fabs(x - wholeDays) * 86400000.0);
    // Rounding can reach a full 86,400,000 ms, which would read as hour 24.
    ms = std::min<std::int64_t>(ms, 86399999);
    // Civil date of a day count (days from 1970-01-01), proleptic Gregorian calendar.
    const std::int64_t z = static_cast<std::int64_t>(wholeDays) - 25569 + 719468;
    // An era is 400 years of 146,097 days, and its years begin in March so that the leap day comes
    // last. For 36526.5, z is 730425, the era 4, the year 399 within it and mp 10, which gives 1
    // January 2000 at 12:00.
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The full year is tested first because YearOffset would take a year such as 45 for 2045. A
    // year out of range becomes 2000, with its month and day kept.
    d.year = YearOffset(year >= 2000 && year <= 2059 ? static_cast<int>(year) : 0);
    d.month = static_cast<std::uint8_t>(month);
    d.day = static_cast<std::uint8_t>(day);
    d.hour = static_cast<std::uint8_t>(ms / 3600000);
    d.minute = static_cast<std::uint8_t>(ms / 60000 % 60);
    d.second = static_cast<std::uint8_t>(ms / 1000 % 60);
    return d;
}

TKernelTime DateTimeToSeconds(double x) { return DateToSeconds(DateFromDateTime(x)); }

// ---------------------------------------------------------------- local time

TKernelTime UtcToLocal(TKernelTime t)
{
    // 0 stays 0 in both directions, whatever the zone.
    if (t == 0) return 0;
    std::int64_t local = t;
    // The first day of the calendar is left unshifted, so a zone west of Greenwich cannot push its
    // times below 0.
    if (t >= kSecondsPerDay) local += TimeZone() * 3600;
    if (SummerHour() && IsSummerUtc(t)) local += 3600;
    return ClampTime(local);
}

TKernelTime LocalToUtc(TKernelTime t)
{
    if (t == 0) return 0;
    // In zone +1 on the last Sunday of October, 02:30 local is tested as 01:30 and stays 01:30
    // UTC. On the last Sunday of March the same 02:30 is tested as 01:30, already summer, and
    // becomes 00:30 UTC.
    std::int64_t utc = t;
    if (t >= kSecondsPerDay) utc -= TimeZone() * 3600;
    // The same test, on the local value less the zone. The hour that October's change repeats
    // reads as winter time; the hour that March's change skips reads as summer time.
    if (SummerHour() && IsSummerUtc(ClampTime(utc))) utc -= 3600;
    return ClampTime(utc);
}

TKernelTime NowLocal()
{
    TClockState& c = Clock();
    // Converts again only when the second has changed or a setter has dropped the cache.
    if (!c.localCacheValid || c.localCacheUtc != c.now) {
        c.localCacheUtc = c.now;
        c.localCacheValue = UtcToLocal(c.now);
        c.localCacheValid = true;
    }
    return c.localCacheValue;
}

DateRec NowToDate() { return SecondsToDate(NowLocal()); }

// ---------------------------------------------------------------- texts

std::string DayAbbrevEn(int day) { return StrCut(StoreFieldOr(kTextDayAbbrevEn, day, kDayAbbrevFallback), 7); }

std::string MonthAbbrevEn(int month)
{
    return StrCut(StoreFieldOr(kTextMonthAbbrevEn, month, kMonthAbbrevFallback), 7);
}

int MonthFromAbbrev(std::string_view text)
{
    for (int month = 1; month <= 12; ++month) {
        const std::string abbrev = MonthAbbrevEn(month);
        if (abbrev.size() != text.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < text.size() && same; ++i) {
            // Folds the letters a to z only, with no regard to the locale; other characters must
            // match exactly.
            const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
            same = fold(abbrev[i]) == fold(text[i]);
        }
        if (same) return month;
    }
    // An unknown name reads as January, so the caller always gets a usable month.
    return 1;
}

std::string DateFormatName(int format)
{
    if (format < 0 || format >= kDateFormatCount) return {};
    const int language = std::clamp(IntlLanguage(), 0, 5);
    // Formats count from 0 and fields from 1: format 0 is the first field, "Auto..".
    return StoreFieldOr(kTextDateFormatNames[language], format + 1, kFormatNamesFallback);
}

std::string DateToText(const DateRec& d, int format)
{
    if (format == kDateAuto) format = DateDefaultFormat();
    // The weekday and the duration formats need the date as seconds again.
    const TKernelTime t = DateToSeconds(d);
    const std::string timeOfDay = HourMinute(d) + ":" + Two(d.second);
    std::string text;
    switch (format) {
    case kDateShort:
        text = DayMonthYear(d, false) + " " + HourMinute(d);
        break;
    case kDateLong:
        text = DayMonthYear(d, true) + " " + timeOfDay;
        break;
    case kDateDayShort:
        text = DayMonthYear(d, false);
        break;
    case kDateDay:
        text = DayMonthYear(d, true);
        break;
    case kDateHourMinute:
        text = HourMinute(d);
        break;
    case kDateTimeOfDay:
        text = timeOfDay;
        break;
    case kDateCompact:
        text = Two(d.year) + Two(d.month) + Two(d.day) + Two(d.hour) + Two(d.minute) + Two(d.second);
        break;
    case kDateCompactLong:
        text = IntToStrZero(d.year + 2000, 4) + Two(d.month) + Two(d.day) + Two(d.hour) + Two(d.minute) + Two(d.second);
        break;
    case kDateWeb:
    case kDateWebGmt:
        text = DayAbbrevEn(WeekDay(t)) + ", " + Two(d.day) + " " + MonthAbbrevEn(d.month) + " "
            + IntToStrZero(d.year + 2000, 4) + " " + timeOfDay;
        if (format == kDateWebGmt) text += " GMT";
        break;
    case kDateMonthDay:
        text = MonthAbbrevEn(d.month) + " " + Two(d.day) + " " + HourMinute(d);
        break;
    case kDurationDays:
        // A duration is a date read as the time since the epoch: 93,784 seconds show as
        // 0001.02:03'04". In kDurationHms the same value gives 000026:03'04", as its hours are not
        // cut into days.
        text = IntToStrZero(t / kSecondsPerDay, 4) + "." + HourMinute(d) + "'" + Two(d.second) + "\"";
        break;
    case kDurationSeconds:
        text = IntToStrGrouped(t) + "\"";
        break;
    case kDateCompactDayFirst:
        text = Two(d.day) + Two(d.month) + Two(d.year) + Two(d.hour) + Two(d.minute) + Two(d.second);
        break;
    case kDurationHours:
        text = IntToStrZero(t / 3600, 6);
        break;
    case kDurationHoursMinutes:
        text = IntToStrZero(t / 3600, 6) + ":" + Two(d.minute) + "'";
        break;
    case kDurationHms:
        text = IntToStrZero(t / 3600, 6) + ":" + Two(d.minute) + "'" + Two(d.second) + "\"";
        break;
    // An unknown format gives an empty text.
    default:
        break;
    }
    return StrCut(text, kDateTextMax);
}

std::string SecondsToText(TKernelTime t, int format) { return DateToText(SecondsToDate(t), format); }

DateRec DateFromText(std::string_view text, int format)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // An empty text leaves every field at 0, which MakeDate turns into midnight on 1 January 2000.
    if (!text.empty()) {
        const auto field = [&](std::size_t first, std::size_t count) { return StrToIntS(Sub(text, first, count)); };
        switch (format) {
        case kDateCompact:
            year = field(0, 2), month = field(2, 2), day = field(4, 2);
            hour = field(6, 2), minute = field(8, 2), second = field(10, 2);
            break;
        case kDateCompactLong:
            // The journal's stored dates, read by the thousand at start: fourteen digits read at once.
            if (text.size() == 14
                && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                const auto digits = [&](std::size_t first, std::size_t count) {
                    int value = 0;
                    for (std::size_t i = first; i < first + count; ++i) value = value * 10 + (text[i] - '0');
                    return value;
                };
                year = digits(0, 4), month = digits(4, 2), day = digits(6, 2);
                hour = digits(8, 2), minute = digits(10, 2), second = digits(12, 2);
                break;
            }
            // A text of another length, or with a character that is no digit, is read field by
            // field.
            year = field(0, 4), month = field(4, 2), day = field(6, 2);
            hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
            break;
        case kDateCompactDayFirst:
            day = field(0, 2), month = field(2, 2), year = field(4, 2);
            hour = field(6, 2), minute = field(8, 2), second = field(10, 2);
            break;
        case kDateWeb:
        case kDateWebGmt: {
            const std::size_t comma = text.find(',');
            // The weekday is skipped unchecked. The rest is read by fixed columns, as in "15 May
            // 2007 05:33:29": day at 0, month at 3, year at 7, hour at 12. What follows the
            // seconds is ignored, "GMT" included.
            std::string_view rest = comma == std::string_view::npos ? text : text.substr(comma + 1);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            day = StrToIntS(Sub(rest, 0, 2));
            month = MonthFromAbbrev(Sub(rest, 3, 3));
            year = StrToIntS(Sub(rest, 7, 4));
            hour = StrToIntS(Sub(rest, 12, 2)), minute = StrToIntS(Sub(rest, 15, 2)),
            second = StrToIntS(Sub(rest, 18, 2));
            break;
        }
        case kDurationHours:
        case kDurationHoursMinutes:
        case kDurationHms: {
            const std::size_t colon = text.find(':');
            // Without a colon the whole text is the number of hours.
            const std::int64_t hours = StrToIntS(text.substr(0, colon));
            std::int64_t minutes = 0, seconds = 0;
            if (format != kDurationHours && colon != std::string_view::npos) {
                const std::string_view afterColon = text.substr(colon + 1);
                const std::size_t quote = afterColon.find('\'');
                minutes = StrToIntS(afterColon.substr(0, quote));
                if (format == kDurationHms && quote != std::string_view::npos)
                    seconds = StrToIntS(afterColon.substr(quote + 1));
            }
            // Returns here because MakeDate would cut the hours at 23. 30 hours become 2 January
            // 2000 at 06:00, which DateToSeconds turns back into 108,000 seconds.
            return SecondsToDate(ClampTime(hours * 3600 + minutes * 60 + seconds));
        }
        default: {
            std::size_t pos = 0;
            int* const firstThree[3] = { &day, &month, &year };
            // In the time formats the first numbers are hour and minute; the third is the seconds
            // for kDateTimeOfDay only.
            int* const timeFirst[3] = { &hour, &minute, format == kDateTimeOfDay ? &second : &year };
            int* const lastThree[3] = { &hour, &minute, &second };
            const bool timeFormat = format == kDateHourMinute || format == kDateTimeOfDay;
            // Counts attempts, not numbers found, so an empty field keeps its place. In "15//2007"
            // the second read fails and 2007 still lands in the year; the month stays 0 and is
            // clamped to January.
            for (int read = 0; read < 6 && pos < text.size(); ++read) {
                int value = 0;
                if (!ReadNumber(text, pos, value)) continue;
                if (read < 3)
                    *(timeFormat ? timeFirst : firstThree)[read] = value;
                else
                    *lastThree[read - 3] = value;
            }
            break;
        }
        }
    }
    // Brings whatever was read into range, so a malformed text still gives a valid date.
    return MakeDate(year, month, day, hour, minute, second, 0);
}

TKernelTime TextToSeconds(std::string_view text, int format) { return DateToSeconds(DateFromText(text, format)); }

// ---------------------------------------------------------------- trace time

std::uint32_t ToTraceTime(TKernelTime t)
{
    // Trace time is the kernel time moved up by a fixed offset; a sum below 0 becomes 0, as the
    // result has no sign.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t { t } + kTraceTimeOffset, 0));
}

TKernelTime FromTraceTime(std::uint32_t traceTime)
{
    // A trace time at or before the epoch gives 0, so a time before 2000 does not survive the way
    // there and back.
    if (traceTime <= static_cast<std::uint32_t>(kTraceTimeOffset)) return 0;
    return ClampTime(std::int64_t { traceTime } - kTraceTimeOffset);
}

std::string TraceTimeToText(std::uint32_t traceTime) { return SecondsToText(FromTraceTime(traceTime), kDateLong); }

// Reads the form that TraceTimeToText writes, day first: DD/MM/YYYY HH:MM:SS.
std::uint32_t TextToTraceTime(std::string_view text) { return ToTraceTime(TextToSeconds(text, kDateLong)); }
