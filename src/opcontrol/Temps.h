#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The operating control's own clock and calendar: seconds since 2000-01-01 00:00 of the machine's local
// time, a millisecond counter that wraps at 60,000 for short timers, an uptime in seconds for long ones,
// the 8-byte date record, texts in fifteen date styles and the 6-byte stamps of the journal.
//
// The control keeps its own time base apart from the main program's kernel (its timers stop short of 50 s
// and its dates carry a two-digit year); both read the one platform clock, so tests move them together.
// Nothing here sleeps or sets the machine's clock.
namespace corvane {

using TKernelTime = std::int32_t;

// Year since 2000 (0..99), month 1..12, day, hour, minute, second, milliseconds 0..999.
struct DateRec {
    std::uint8_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint16_t millis = 0;
    bool operator==(const DateRec&) const = default;
};

// The styles of date texts. Numbers outside 0..14 are valid values and give the empty text.
enum class DateFormat : std::uint8_t {
    Default = 0, // the default format (DateTimeLong after TempsInit)
    DateTimeShort = 1, // DD/MM/YY HH:MI
    DateTimeLong = 2, // DD/MM/YYYY HH:MI:SS
    DateShort = 3, // DD/MM/YY
    DateLong = 4, // DD/MM/YYYY
    TimeShort = 5, // HH:MI
    TimeLong = 6, // HH:MI:SS
    Packed = 7, // YYMMDDHHMISS
    PackedLong = 8, // YYYYMMDDHHMISS
    Internet = 9, // Mon, 15 Jan 2001 10:20:30
    InternetGmt = 10, // Mon, 15 Jan 2001 10:20:30 GMT
    MonthDayTime = 11, // Jan 15 10:20
    Duration = 12, // 0002.02:04'05"
    Seconds = 13, // 180 245"
    PackedDayFirst = 14 // DDMMYYHHMISS
};

// The journal's stamp: clock seconds, then the millisecond part.
struct JrnlStamp {
    TKernelTime seconds = 0;
    std::uint16_t millis = 0;
    bool operator==(const JrnlStamp&) const = default;
};

// A millisecond timer is a deadline on the millisecond counter; kTimerStopped means stopped.
using TMsTimer = std::uint16_t;
constexpr TMsTimer kTimerStopped = 0xFFFF;
constexpr std::int32_t kMsCounterWrap = 60000;
// A delay this long or longer is already over: a remaining time this large means the deadline passed.
constexpr std::int32_t kMsTimerLimit = 50000;
constexpr TKernelTime kTraceTimeOffset = 218246400;
constexpr std::int64_t kSecondsPerDay = 86400;

// ---- Calendar (pure) ----
[[nodiscard]] bool TempsIsLeap(int year); // year since 2000
[[nodiscard]] int TempsDaysInMonth(int year, int month); // 0 for a month outside 1..12
[[nodiscard]] int TempsDayOfYear(const DateRec& date); // 1-based; 0 for a month outside 1..12
[[nodiscard]] int TempsWeekday(TKernelTime t); // 1 Monday .. 7 Sunday
[[nodiscard]] DateRec TempsMakeDate(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
    std::int64_t minute, std::int64_t second, std::int64_t millis);
[[nodiscard]] DateRec TempsDateClear();
[[nodiscard]] DateRec TempsSecondsToDate(TKernelTime t); // a negative time is taken as 0
// Seconds of a date; a date past the 32-bit range (from 2068 on) saturates at its largest value.
[[nodiscard]] TKernelTime TempsDateToSeconds(const DateRec& date);
[[nodiscard]] TKernelTime TempsYearStart(int year);
[[nodiscard]] TKernelTime TempsTimeOfDay(TKernelTime t);

// ---- Roundings ----
[[nodiscard]] TKernelTime TempsFloorMinute(TKernelTime t);
[[nodiscard]] TKernelTime TempsFloorQuarter(TKernelTime t);
[[nodiscard]] TKernelTime TempsFloorHalfHour(TKernelTime t);
[[nodiscard]] TKernelTime TempsFloorHour(TKernelTime t);
[[nodiscard]] TKernelTime TempsFloorHalfDay(TKernelTime t);
[[nodiscard]] TKernelTime TempsFloorDay(TKernelTime t);
[[nodiscard]] TKernelTime TempsWeekStart(TKernelTime t);
[[nodiscard]] TKernelTime TempsMonthStart(TKernelTime t);
[[nodiscard]] TKernelTime TempsYearStartOf(TKernelTime t);

// ---- Texts ----
// Short names by number (1 Monday, 1 January), clamped; they do not depend on the language.
[[nodiscard]] std::string TempsDayName(int day);
[[nodiscard]] std::string TempsMonthName(int month);
// 1..12 for a short month name (ASCII case ignored), 0 for anything else.
[[nodiscard]] int TempsMonthOfName(std::string_view name);
// Style Default takes defaultFormat (itself never Default: that reads as DateTimeLong).
[[nodiscard]] std::string TempsToText(
    TKernelTime t, DateFormat style, DateFormat defaultFormat = DateFormat::DateTimeLong);
[[nodiscard]] std::string TempsDateToText(
    const DateRec& date, DateFormat style, DateFormat defaultFormat = DateFormat::DateTimeLong);
// Reads a text written in a style; fields that are missing or not digits read 0, the result is clamped
// by TempsMakeDate. Any bytes are accepted.
[[nodiscard]] DateRec TempsDateFromText(std::string_view text, DateFormat style);
[[nodiscard]] TKernelTime TempsFromText(std::string_view text, DateFormat style);

// ---- The system's date-time values: days since 1899-12-30, the time as fraction ----
[[nodiscard]] DateRec TempsDateFromDateTime(double value);
[[nodiscard]] double TempsDateToDateTime(const DateRec& date);
[[nodiscard]] TKernelTime TempsFromDateTime(double value);
[[nodiscard]] double TempsToDateTime(TKernelTime t);

// ---- Trace time: seconds since 1993-01-31 00:00 ----
[[nodiscard]] std::int64_t TempsToTraceTime(TKernelTime t);
[[nodiscard]] TKernelTime TempsFromTraceTime(std::int64_t traceTime);
[[nodiscard]] std::string TempsTraceTimeToText(std::int64_t traceTime);

// ---- Stamps ----
[[nodiscard]] JrnlStamp TempsStampZero();
// 0 equal, 1 when a is later, 2 when a is earlier.
[[nodiscard]] int TempsStampCompare(const JrnlStamp& a, const JrnlStamp& b);

// The clock of the control: one per loaded library (Temps()), refreshed by Pump on every timer tick.
class TTempsClock {
public:
    void Init();
    void Update();
    // Update; the control's timer messages come from the event loop, which needs no peek here.
    void Pump() { Update(); }

    [[nodiscard]] TKernelTime Now() const { return m_clock; }
    [[nodiscard]] TKernelTime Uptime() const { return m_uptime; }
    [[nodiscard]] std::uint16_t Millis() const { return m_millis; }
    [[nodiscard]] std::uint16_t MsCounter() const { return m_msCounter; }
    [[nodiscard]] DateRec NowDate() const { return TempsSecondsToDate(m_clock); }

    [[nodiscard]] DateFormat DefaultFormat() const { return m_defaultFormat; }
    void SetDefaultFormat(DateFormat format)
    {
        m_defaultFormat = format == DateFormat::Default ? DateFormat::DateTimeLong : format;
    }
    [[nodiscard]] std::string ToText(TKernelTime t, DateFormat style) const
    {
        return TempsToText(t, style, m_defaultFormat);
    }

    // The time-zone hours of the system clock node, for the GMT conversion.
    void SetZoneHours(std::int8_t hours) { m_zoneHours = hours; }
    [[nodiscard]] std::int8_t ZoneHours() const { return m_zoneHours; }
    // A time of day or a duration (below a day) is left as it is.
    [[nodiscard]] TKernelTime ToGMT(TKernelTime t) const;
    [[nodiscard]] TKernelTime NowGMT() const { return ToGMT(m_clock); }

    // The control never sets the machine's clock: when the clock is further than the tolerance from t it
    // takes t until the next update, and the answer is the platform's, which is always no.
    [[nodiscard]] bool SetClock(TKernelTime t, std::uint32_t tolerance);
    // The platform has no readable date of its own: the clock becomes 0 and the answer is no.
    [[nodiscard]] bool ReadPlatformClock();

    void TimerMsSet(TMsTimer& timer, std::int64_t milliseconds) const;
    [[nodiscard]] std::int32_t TimerMsRemaining(TMsTimer& timer) const;
    [[nodiscard]] bool TimerMsDone(TMsTimer& timer) const { return TimerMsRemaining(timer) == 0; }
    static void TimerMsStop(TMsTimer& timer) { timer = kTimerStopped; }
    [[nodiscard]] std::int64_t TimerSecSet(std::int64_t seconds) const { return std::int64_t { m_uptime } + seconds; }
    [[nodiscard]] bool TimerSecDone(std::int64_t deadline) const { return m_uptime >= deadline; }

    [[nodiscard]] JrnlStamp StampNow() const { return { m_clock, m_millis }; }

private:
    TKernelTime m_clock = 0;
    TKernelTime m_startClock = 0;
    TKernelTime m_uptime = 0;
    std::uint16_t m_millis = 0;
    std::uint16_t m_previousMillis = 0;
    std::uint16_t m_msCounter = 0;
    DateFormat m_defaultFormat = DateFormat::DateTimeLong;
    std::int8_t m_zoneHours = 0;
};

// The control's one clock.
TTempsClock& Temps();

} // namespace corvane
