#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one clock and calendar of the system.
//
// Kernel time counts UTC seconds since 2000-01-01 00:00:00 (signed 32 bits; values below 86400
// are durations and are never shifted to local time). The clock is read once per pass of the
// main loop (ClockPoll, from the kernel pump) from the platform clock, and every timer of the
// system compares against that one reading: a 16-bit millisecond tick that wraps at 60000, and a
// count of seconds since the program started. Millisecond timers (MsTimer) hold a deadline on
// the tick at most 50,000 ms ahead; 0xFFFF means stopped. Because the tick wraps at 60000 and not
// at a power of two, every tick comparison goes through TickDistance.
//
// The calendar covers 2000 to 2059 (year offsets 0 to 59). Local time is UTC shifted by the time
// zone and, when the summer hour is on, by the European summer-time rule: summer time runs from
// 01:00 UTC on the last Sunday of March to 01:00 UTC on the last Sunday of October.
//
// One thread; the state is one set per process. Nothing here reports failure: out-of-range
// input is clamped.

using TKernelTime = std::int32_t;

// A broken-down date: year offset from 2000 (0-59), month 1-12, day 1-31, hour 0-23, minute and
// second 0-59, milliseconds 0-999.
struct DateRec {
    std::uint8_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint16_t milliseconds = 0;
    bool operator==(const DateRec&) const = default;
};

// A kernel time and its millisecond field.
struct TClockStamp {
    TKernelTime time = 0;
    std::uint16_t milliseconds = 0;
};

// The millisecond tick and its timers.
using MsTimer = std::uint16_t;
constexpr MsTimer kMsTimerStopped = 0xFFFF;
constexpr int kTickWrap = 60000;
constexpr int kMsTimerMaxDelay = 50000;

// Milliseconds from tick `from` forward to tick `to`, across the wrap: 0 to 59999. A stored 60000
// (a deadline that landed exactly on the wrap) is the same instant as 0.
constexpr int TickDistance(int from, int to)
{
    from %= kTickWrap;
    to %= kTickWrap;
    return to >= from ? to - from : kTickWrap - (from - to);
}
static_assert(TickDistance(59990, 5) == 15);
static_assert(TickDistance(100, 100) == 0);
static_assert(TickDistance(30000, 60000) == 30000);

constexpr int kSecondsPerDay = 86400;
// Trace files count seconds from 1993-01-31 00:00:00: 2526 days before the kernel's epoch.
constexpr TKernelTime kTraceTimeOffset = 218246400;

// Date and duration text formats 0-17 (the numbers are stored in configurations and pages).
enum TDateFormat : std::uint8_t {
    kDateAuto = 0, // the default format (2)
    kDateShort = 1, // DD/MM/YY HH:MM
    kDateLong = 2, // DD/MM/YYYY HH:MM:SS
    kDateDayShort = 3, // DD/MM/YY
    kDateDay = 4, // DD/MM/YYYY
    kDateHourMinute = 5, // HH:MM
    kDateTimeOfDay = 6, // HH:MM:SS
    kDateCompact = 7, // YYMMDDHHMMSS
    kDateCompactLong = 8, // YYYYMMDDHHMMSS
    kDateWeb = 9, // Tue, 15 May 2007 05:33:29
    kDateWebGmt = 10, // Tue, 15 May 2007 05:33:29 GMT
    kDateMonthDay = 11, // May 15 05:33
    kDurationDays = 12, // 0014.06:56'07"
    kDurationSeconds = 13, // 1 234 567"
    kDateCompactDayFirst = 14, // DDMMYYHHMMSS
    kDurationHours = 15, // 000342
    kDurationHoursMinutes = 16, // 000342:56'
    kDurationHms = 17, // 000342:56'07"
};
constexpr int kDateFormatCount = 18;

// Clock.
void ClockInit();
// Reads the clock. The tick counts the change of the millisecond field since the last reading, and the
// whole seconds a shift of the test clock moved it meanwhile (a gap of the machine's clock is not counted).
void ClockUpdate();
// The main loop's reading, once a pass: takes the next step of a shift of the test clock, if one is under
// way, then reads the clock. One step a pass, so that what falls due within a shift runs in its order.
void ClockPump();
// ClockUpdate, then whether the event loop holds undispatched work.
[[nodiscard]] bool ClockPoll();
TKernelTime Now();
std::int32_t Uptime();
std::uint16_t ClockMs();
std::uint16_t MsTick();
TClockStamp ClockStamp();
TKernelTime ClockStartTime();
std::uint8_t DateDefaultFormat();
// Reads the platform layer's own clock; false (and the clock unchanged) when it has none.
[[nodiscard]] bool ClockFromHardware();
// When now and t differ by more than tolerance seconds the platform layer is asked to set its clock
// to t; when it does, now := t and the answer is true. Otherwise (within the tolerance, no platform,
// a platform that refuses) false and the kernel's time is left as it was.
[[nodiscard]] bool ClockSetIfDiffers(TKernelTime t, std::uint16_t tolerance);
[[nodiscard]] bool ClockSetFromDate(TKernelTime localTime, std::uint16_t tolerance);

// Time zone (hours added to UTC) and the summer-hour rule, set by the system clock node.
std::int8_t TimeZone();
void SetTimeZone(std::int8_t hours);
[[nodiscard]] bool SummerHour();
void SetSummerHour(bool on);

// Millisecond timers.
void MsTimerSet(MsTimer& timer, std::uint16_t ms);
std::uint16_t MsTimerRemaining(MsTimer& timer);
[[nodiscard]] bool MsTimerExpired(MsTimer& timer);
inline void MsTimerStop(MsTimer& timer) { timer = kMsTimerStopped; }
std::uint16_t MsTimerLap(MsTimer& stamp);

// Seconds timers on the seconds-since-start counter.
void TimerSet(std::int32_t& deadline, std::int32_t seconds);
[[nodiscard]] bool TimerExpired(std::int32_t deadline);
// |t - now| >= n (a time n seconds ahead counts too); ElapsedLocal against NowLocal.
[[nodiscard]] bool Elapsed(TKernelTime t, std::int32_t n);
[[nodiscard]] bool ElapsedLocal(TKernelTime t, std::int32_t n);

// Calendar.
std::uint8_t YearOffset(int year);
[[nodiscard]] bool IsLeapYear(int year);
std::uint8_t DaysInMonth(int year, int month);
std::uint16_t DayOfYear(const DateRec& date);
std::uint16_t DayOfYearOf(int year, int month, int day);
DateRec MakeDate(int year, int month, int day, int hour, int minute, int second, int milliseconds);
void DateClear(DateRec& date);
TKernelTime DateToSeconds(const DateRec& date);
DateRec SecondsToDate(TKernelTime t);
TKernelTime PartsToSeconds(int year, int month, int day, int hour, int minute, int second, int milliseconds);
TKernelTime YearStartOf(int yearOffset);
int WeekDay(TKernelTime t); // 1 Monday .. 7 Sunday
int WeekNumber(TKernelTime t); // ISO 8601
TKernelTime DayFloor(TKernelTime t);
TKernelTime DayStart(TKernelTime t);
TKernelTime TimeOfDay(TKernelTime t);
TKernelTime MonthStart(TKernelTime t);
TKernelTime YearStart(TKernelTime t);
TKernelTime WeekStart(TKernelTime t);
// From a date-time value of the office world: days since 1899-12-30, the fraction the time of day.
DateRec DateFromDateTime(double x);
TKernelTime DateTimeToSeconds(double x);

// Local time.
TKernelTime UtcToLocal(TKernelTime t);
TKernelTime LocalToUtc(TKernelTime t);
TKernelTime NowLocal();
DateRec NowToDate();

// Texts (at most 63 characters).
std::string DateToText(const DateRec& date, int format);
std::string SecondsToText(TKernelTime t, int format);
DateRec DateFromText(std::string_view text, int format);
TKernelTime TextToSeconds(std::string_view text, int format);
std::string DayAbbrevEn(int day);
std::string MonthAbbrevEn(int month);
int MonthFromAbbrev(std::string_view text);
std::string DateFormatName(int format);

// Trace time.
std::uint32_t ToTraceTime(TKernelTime t);
TKernelTime FromTraceTime(std::uint32_t traceTime);
std::string TraceTimeToText(std::uint32_t traceTime);
std::uint32_t TextToTraceTime(std::string_view text);

// Tests only: forgets the process's start, puts the tick at 0, the time zone at 0 and the summer
// hour off, and reads the clock afresh, as if the program had just started.
void ClockResetForTests();
