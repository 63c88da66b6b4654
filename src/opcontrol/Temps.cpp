/*
 * Converts between seconds counted from 2000-01-01, broken-down dates, texts, day-number doubles
 * and trace time, and keeps a running clock with millisecond timers. The seconds value is the hub:
 * TempsSecondsToDate and TempsDateToSeconds do the calendar arithmetic, and the text and double
 * conversions pass through them. A DateRec stores its year as a count from 2000. Bad input is
 * clamped or becomes a zero value rather than being reported. In TTempsClock, Update refreshes the
 * clock, the uptime and a wrapping millisecond counter; timers are deadlines on that counter, so
 * they progress only as Update is called.
 */
#include "opcontrol/Temps.h"

#include "platform/os/Clock.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// A cycle is one leap year followed by three common ones: 366 + 3 * 365 = 1461 days of 86400
// seconds. Year 0 (2000) opens a cycle, so year % 4 is the place within it.
constexpr std::int64_t kFourYears = 126230400; // 1461 days
// Day of the year, counted from 1, on which each month starts. March starts on day 61 of a leap
// year and on day 60 of a common one.
constexpr std::array<int, 12> kFirstDayLeap { 1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336 };
constexpr std::array<int, 12> kFirstDayCommon { 1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335 };
constexpr std::array<int, 12> kDaysPerMonth { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
constexpr std::array<const char*, 7> kDayNames { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
constexpr std::array<const char*, 12> kMonthNames { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
    "Oct", "Nov", "Dec" };
// The system's date-time value of 2000-01-01.
constexpr std::int64_t kDateTimeAt2000 = 36526;

// Division rounded down, where C++ rounds toward zero. Second -1 must belong to day -1: -1 / 86400
// gives 0, and the correction makes it -1. Times before 2000 depend on this.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Callers compute in 64 bits and narrow here, so an out-of-range result stops at the nearest limit
// of TKernelTime instead of wrapping round.
TKernelTime Saturate(std::int64_t value)
{
    return static_cast<TKernelTime>(std::clamp<std::int64_t>(
        value, std::numeric_limits<TKernelTime>::min(), std::numeric_limits<TKernelTime>::max()));
}

// The month must be 1 to 12, as it indexes the table unchecked; TempsDayOfYear tests it before
// calling.
int FirstDayOf(int year, int month)
{
    return (TempsIsLeap(year) ? kFirstDayLeap : kFirstDayCommon)[static_cast<std::size_t>(month - 1)];
}

// The digits of a value right-aligned in width characters padded with "0"; a wider value keeps all its
// digits rather than lose its leading ones.
void AppendPadded(std::string& out, std::int64_t value, int width)
{
    // The sign takes one place of the width, so -5 in width 4 gives "-005".
    if (value < 0) {
        out += '-';
        value = -value;
        --width;
    }
    const std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
    out += digits;
}

void AppendGrouped(std::string& out, std::int64_t value)
{
    if (value < 0) {
        out += '-';
        value = -value;
    }
    const std::string digits = std::to_string(value);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A blank goes in wherever a multiple of three digits is still to come, but not before the
        // first digit: 1234567 gives "1 234 567".
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
}

void AppendDateShort(std::string& out, const DateRec& d)
{
    AppendPadded(out, d.day, 2);
    out += '/';
    AppendPadded(out, d.month, 2);
    out += '/';
    // The remainder keeps the year at two digits even when the stored year is 100 or more, so 2105
    // shows as "05".
    AppendPadded(out, d.year % 100, 2);
}

void AppendDateLong(std::string& out, const DateRec& d)
{
    AppendPadded(out, d.day, 2);
    out += '/';
    AppendPadded(out, d.month, 2);
    out += '/';
    AppendPadded(out, 2000 + d.year, 4);
}

void AppendTime(std::string& out, const DateRec& d, bool withSeconds)
{
    AppendPadded(out, d.hour, 2);
    out += ':';
    AppendPadded(out, d.minute, 2);
    if (withSeconds) {
        out += ':';
        AppendPadded(out, d.second, 2);
    }
}

void AppendInternet(std::string& out, TKernelTime t, const DateRec& d)
{
    out += TempsDayName(TempsWeekday(t));
    out += ", ";
    AppendPadded(out, d.day, 2);
    out += ' ';
    out += TempsMonthName(d.month);
    out += ' ';
    AppendPadded(out, 2000 + d.year, 4);
    out += ' ';
    AppendTime(out, d, true);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A fixed field of the text (1-based first character, count): its value when it holds only digits, 0
// when it is cut short, empty or holds anything else.
std::int64_t FixedField(std::string_view text, std::size_t first, std::size_t count)
{
    if (first == 0 || first > text.size()) return 0;
    // substr stops at the end of the text, so digits that remain in a shortened field are still
    // read: "7" asked for two characters gives 7.
    const std::string_view field = text.substr(first - 1, count);
    std::int64_t value = 0;
    for (const char c : field) {
        if (!IsDigit(c)) return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// Indexes into the array of parsed values in TempsDateFromText. The enum is unscoped so that its
// names serve directly as subscripts, and FieldCount gives the array size.
enum TField : std::uint8_t {
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    FieldCount
};

} // namespace

// Every fourth year is leap, with no century exception. The fixed 1461-day cycle used by the
// conversions rests on the same rule, so the two can only change together. It gives the same
// answer for a full year and for a year counted from 2000.
bool TempsIsLeap(int year) { return year % 4 == 0; }

int TempsDaysInMonth(int year, int month)
{
    // Zero marks a month that doesn't exist. TempsMakeDate clamps the month first, so the upper
    // bound it takes from here for the day is at least 28.
    if (month < 1 || month > 12) return 0;
    return month == 2 && TempsIsLeap(year) ? 29 : kDaysPerMonth[static_cast<std::size_t>(month - 1)];
}

int TempsDayOfYear(const DateRec& date)
{
    // Real dates count from 1, which leaves 0 free to mean "no such month"; TempsDateToSeconds
    // relies on that.
    if (date.month < 1 || date.month > 12) return 0;
    return FirstDayOf(date.year, date.month) + date.day - 1;
}

// Monday is 1 and Sunday 7. Day 0, 2000-01-01, was a Saturday: (0 + 5) % 7 + 1 = 6. The second + 7
// and % 7 bring negative remainders back into range for days before 2000: day -6 gives -1, then 6,
// and so 7, a Sunday.
int TempsWeekday(TKernelTime t) { return static_cast<int>((FloorDiv(t, kSecondsPerDay) + 5) % 7 + 7) % 7 + 1; }

DateRec TempsMakeDate(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    std::int64_t second, std::int64_t millis)
{
    DateRec d;
    // Both 2024 and 24 are stored as 24, and a negative year becomes 0.
    d.year = static_cast<std::uint8_t>(std::clamp<std::int64_t>(year % 100, 0, 99));
    d.month = static_cast<std::uint8_t>(std::clamp<std::int64_t>(month, 1, 12));
    // The day limit uses the year and month already clamped above, so this order matters. 31
    // February 2023 becomes the 28th, and a day of 0 becomes 1.
    d.day = static_cast<std::uint8_t>(std::clamp<std::int64_t>(day, 1, TempsDaysInMonth(d.year, d.month)));
    d.hour = static_cast<std::uint8_t>(std::clamp<std::int64_t>(hour, 0, 23));
    d.minute = static_cast<std::uint8_t>(std::clamp<std::int64_t>(minute, 0, 59));
    d.second = static_cast<std::uint8_t>(std::clamp<std::int64_t>(second, 0, 59));
    d.millis = static_cast<std::uint16_t>(std::clamp<std::int64_t>(millis, 0, 999));
    return d;
}

DateRec TempsDateClear() { return DateRec {}; }

DateRec TempsSecondsToDate(TKernelTime t)
{
    // Times before 2000 are read as 2000-01-01 00:00:00.
    const std::int64_t s = std::max<TKernelTime>(t, 0);
    const std::int64_t cycle = s / kFourYears;
    std::int64_t year = 4 * cycle;
    // Day within the cycle, counted from 1 to match the first-day tables.
    std::int64_t d = (s - cycle * kFourYears) / kSecondsPerDay + 1;
    // The leap year leads the cycle, so 366 days come off once and then 365 at a time. Day 367
    // becomes day 1 of the second year, and day 1461 ends as day 365 of the fourth.
    if (d > 366) {
        ++year;
        d -= 366;
        while (d > 365) {
            ++year;
            d -= 365;
        }
    }
    const bool leap = TempsIsLeap(static_cast<int>(year));
    const auto& first = leap ? kFirstDayLeap : kFirstDayCommon;
    // Subscript month holds the first day of the following month; the limit of 12 keeps the search
    // inside the table. For t = 5184000, d is 61 in a leap year: it passes 32 and 61 but not 92,
    // which gives month 3 and day 61 - 61 + 1 = 1, so 1 March 2000.
    int month = 1;
    while (month < 12 && d >= first[static_cast<std::size_t>(month)]) ++month;
    DateRec date;
    date.year = static_cast<std::uint8_t>(year);
    date.month = static_cast<std::uint8_t>(month);
    date.day = static_cast<std::uint8_t>(d - first[static_cast<std::size_t>(month - 1)] + 1);
    const std::int64_t rest = s % kSecondsPerDay;
    date.hour = static_cast<std::uint8_t>(rest / 3600);
    date.minute = static_cast<std::uint8_t>(rest % 3600 / 60);
    date.second = static_cast<std::uint8_t>(rest % 60);
    return date;
}

TKernelTime TempsYearStart(int year)
{
    // Seconds from the start of a cycle to each of its years: 0, 366, 731 and 1096 days. Year 5
    // starts at 126230400 + 31622400 = 157852800.
    static constexpr std::array<std::int64_t, 4> kInCycle { 0, 31622400, 63158400, 94694400 };
    const std::int64_t y = std::max(year, 0);
    return Saturate(y / 4 * kFourYears + kInCycle[static_cast<std::size_t>(y % 4)]);
}

TKernelTime TempsDateToSeconds(const DateRec& date)
{
    std::int64_t result = std::int64_t { date.hour } * 3600 + date.minute * 60 + date.second;
    const int dayOfYear = TempsDayOfYear(date);
    // Without a valid month only the time of day counts. Otherwise, for 1 March 2001 the day of
    // the year is 60: 59 * 86400 + 31622400 = 36720000. Milliseconds are not carried over.
    if (dayOfYear != 0) {
        static constexpr std::array<std::int64_t, 4> kInCycle { 0, 31622400, 63158400, 94694400 };
        result += std::int64_t { dayOfYear - 1 } * kSecondsPerDay + date.year / 4 * kFourYears
            + kInCycle[static_cast<std::size_t>(date.year % 4)];
    }
    return Saturate(result);
}

TKernelTime TempsTimeOfDay(TKernelTime t)
{
    // Going through the date makes the result 0 for times before 2000, unlike the rounding
    // functions below, which keep counting backwards.
    const DateRec d = TempsSecondsToDate(t);
    return d.hour * 3600 + d.minute * 60 + d.second;
}

// This and the next five round to the earlier boundary, before 2000 too: -1 floors to -60 here.
// Plain multiples are enough because second 0 is a midnight. Saturate covers a floor that would
// drop below the type's lowest value.
TKernelTime TempsFloorMinute(TKernelTime t) { return Saturate(FloorDiv(t, 60) * 60); }
TKernelTime TempsFloorQuarter(TKernelTime t) { return Saturate(FloorDiv(t, 900) * 900); }
TKernelTime TempsFloorHalfHour(TKernelTime t) { return Saturate(FloorDiv(t, 1800) * 1800); }
TKernelTime TempsFloorHour(TKernelTime t) { return Saturate(FloorDiv(t, 3600) * 3600); }
TKernelTime TempsFloorHalfDay(TKernelTime t) { return Saturate(FloorDiv(t, 43200) * 43200); }
TKernelTime TempsFloorDay(TKernelTime t) { return Saturate(FloorDiv(t, kSecondsPerDay) * kSecondsPerDay); }

TKernelTime TempsWeekStart(TKernelTime t)
{
    // The week starts on Monday at midnight. For t = 0, a Saturday, five days come off and the
    // result is -432000, so it can be negative even when t is not. The 64-bit operands keep the
    // subtraction from overflowing.
    return Saturate(std::int64_t { TempsFloorDay(t) } - std::int64_t { TempsWeekday(t) - 1 } * kSecondsPerDay);
}

TKernelTime TempsMonthStart(TKernelTime t)
{
    // Zeroes the smaller fields and converts back. As the date conversion clamps, a time before
    // 2000 gives 0.
    DateRec d = TempsSecondsToDate(t);
    d.day = 1;
    d.hour = d.minute = d.second = 0;
    return TempsDateToSeconds(d);
}

TKernelTime TempsYearStartOf(TKernelTime t)
{
    DateRec d = TempsSecondsToDate(t);
    d.month = d.day = 1;
    d.hour = d.minute = d.second = 0;
    return TempsDateToSeconds(d);
}

std::string TempsDayName(int day) { return kDayNames[static_cast<std::size_t>(std::clamp(day, 1, 7) - 1)]; }

std::string TempsMonthName(int month) { return kMonthNames[static_cast<std::size_t>(std::clamp(month, 1, 12) - 1)]; }

// Compares without regard to ASCII case by raising both letters to capitals. Returns 1 to 12, or 0
// when the name is not three characters long or matches no month.
int TempsMonthOfName(std::string_view name)
{
    if (name.size() != 3) return 0;
    for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
        bool same = true;
        for (std::size_t i = 0; i < 3; ++i) {
            const char a = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
            const char b = kMonthNames[m][i] >= 'a' ? static_cast<char>(kMonthNames[m][i] - 32) : kMonthNames[m][i];
            same = same && a == b;
        }
        if (same) return static_cast<int>(m + 1);
    }
    return 0;
}

std::string TempsToText(TKernelTime t, DateFormat style, DateFormat defaultFormat)
{
    // An explicit style wins, then the caller's default, then DateTimeLong. Past this point style
    // is no longer Default, so its case in the switch adds nothing.
    if (style == DateFormat::Default)
        style = defaultFormat == DateFormat::Default ? DateFormat::DateTimeLong : defaultFormat;
    const DateRec d = TempsSecondsToDate(t);
    std::string out;
    switch (style) {
    case DateFormat::Default:
        break;
    case DateFormat::DateTimeShort:
        AppendDateShort(out, d);
        out += ' ';
        AppendTime(out, d, false);
        break;
    case DateFormat::DateTimeLong:
        AppendDateLong(out, d);
        out += ' ';
        AppendTime(out, d, true);
        break;
    case DateFormat::DateShort:
        AppendDateShort(out, d);
        break;
    case DateFormat::DateLong:
        AppendDateLong(out, d);
        break;
    case DateFormat::TimeShort:
        AppendTime(out, d, false);
        break;
    case DateFormat::TimeLong:
        AppendTime(out, d, true);
        break;
    case DateFormat::Packed:
    case DateFormat::PackedLong:
        AppendPadded(out, style == DateFormat::Packed ? d.year : 2000 + d.year, style == DateFormat::Packed ? 2 : 4);
        for (const int field : { int { d.month }, int { d.day }, int { d.hour }, int { d.minute }, int { d.second } })
            AppendPadded(out, field, 2);
        break;
    case DateFormat::Internet:
    case DateFormat::InternetGmt:
        AppendInternet(out, t, d);
        // The suffix is only a label: t is printed as given, so a caller with local time must
        // convert it first, as ToGMT does.
        if (style == DateFormat::InternetGmt) out += " GMT";
        break;
    case DateFormat::MonthDayTime:
        out += TempsMonthName(d.month);
        out += ' ';
        AppendPadded(out, d.day, 2);
        out += ' ';
        AppendTime(out, d, false);
        break;
    case DateFormat::Duration: {
        // A duration before nothing (a negative one) reads as none, as a date before 2000 does.
        const std::int64_t s = std::max<TKernelTime>(t, 0);
        // Days, hours, minutes and seconds: 93784 gives 0001.02:03'04".
        AppendPadded(out, s / kSecondsPerDay, 4);
        out += '.';
        AppendPadded(out, s % kSecondsPerDay / 3600, 2);
        out += ':';
        AppendPadded(out, s % 3600 / 60, 2);
        out += '\'';
        AppendPadded(out, s % 60, 2);
        out += '"';
        break;
    }
    case DateFormat::Seconds:
        AppendGrouped(out, t);
        out += '"';
        break;
    case DateFormat::PackedDayFirst:
        for (const int field :
            { int { d.day }, int { d.month }, int { d.year }, int { d.hour }, int { d.minute }, int { d.second } })
            AppendPadded(out, field, 2);
        break;
    }
    return out;
}

std::string TempsDateToText(const DateRec& date, DateFormat style, DateFormat defaultFormat)
{
    // The trip through seconds normalises the fields, so 31 April prints as 1 May, and a date with
    // an invalid month prints as 1 January 2000 with its time of day.
    return TempsToText(TempsDateToSeconds(date), style, defaultFormat);
}

DateRec TempsDateFromText(std::string_view text, DateFormat style)
{
    // Zeros are clamped by TempsMakeDate, so empty text gives 1 January 2000 at midnight.
    if (text.empty()) return TempsMakeDate(0, 0, 0, 0, 0, 0, 0);
    std::array<std::int64_t, FieldCount> f {};
    switch (style) {
    case DateFormat::Packed:
        for (int i = 0; i < FieldCount; ++i)
            f[static_cast<std::size_t>(i)] = FixedField(text, 1 + 2 * static_cast<std::size_t>(i), 2);
        break;
    case DateFormat::PackedLong:
        // The year takes characters 1 to 4, so the two-digit fields start at 5: 3 + 2 * 1 for the
        // month, 7 for the day. TempsMakeDate later reduces the year to two digits.
        f[Year] = FixedField(text, 1, 4);
        for (int i = 1; i < FieldCount; ++i)
            f[static_cast<std::size_t>(i)] = FixedField(text, 3 + 2 * static_cast<std::size_t>(i), 2);
        break;
    case DateFormat::Internet:
    case DateFormat::InternetGmt: {
        const std::size_t comma = text.find(',');
        // The day name is dropped without being checked. What follows is read by fixed position,
        // as in "01 Jan 2000 00:00:00", so the day needs both digits; a month name that isn't
        // recognised counts as January.
        const std::string_view rest = Trim(comma == std::string_view::npos ? text : text.substr(comma + 1));
        f[Day] = FixedField(rest, 1, 2);
        f[Month] = rest.size() >= 4 ? std::max(TempsMonthOfName(rest.substr(3, 3)), 1) : 1;
        f[Year] = FixedField(rest, 8, 4);
        f[Hour] = FixedField(rest, 13, 2);
        f[Minute] = FixedField(rest, 16, 2);
        f[Second] = FixedField(rest, 19, 2);
        break;
    }
    case DateFormat::PackedDayFirst: {
        static constexpr std::array<TField, FieldCount> kOrder { Day, Month, Year, Hour, Minute, Second };
        for (std::size_t i = 0; i < kOrder.size(); ++i) f[kOrder[i]] = FixedField(text, 1 + 2 * i, 2);
        break;
    }
    default: {
        // Free numbers: runs of digits; blanks before one are skipped, one character after it ends it.
        static constexpr std::array<TField, FieldCount> kDateFirst { Day, Month, Year, Hour, Minute, Second };
        static constexpr std::array<TField, FieldCount> kShortTime { Hour, Minute, Year, Hour, Minute, Second };
        static constexpr std::array<TField, FieldCount> kLongTime { Hour, Minute, Second, Hour, Minute, Second };
        // Where an order repeats a field, a later number overwrites an earlier one.
        const auto& order = style == DateFormat::TimeShort ? kShortTime
            : style == DateFormat::TimeLong                ? kLongTime
                                                           : kDateFirst;
        std::size_t at = 0;
        for (std::size_t n = 0; n < order.size() && at < text.size(); ++n) {
            while (at < text.size() && text[at] == ' ') ++at;
            std::int64_t value = 0;
            while (at < text.size() && IsDigit(text[at])) {
                // A run of digits longer than any field saturates rather than overflow.
                value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), 1000000000);
                ++at;
            }
            // Stepping over one character also guarantees progress when no digit was found; the
            // field then gets 0. In "5//24" the day is 5, the month 0 (clamped to 1 afterwards)
            // and the year 24.
            if (at < text.size()) ++at;
            f[order[n]] = value;
        }
        break;
    }
    }
    return TempsMakeDate(f[Year], f[Month], f[Day], f[Hour], f[Minute], f[Second], 0);
}

TKernelTime TempsFromText(std::string_view text, DateFormat style)
{
    return TempsDateToSeconds(TempsDateFromText(text, style));
}

DateRec TempsDateFromDateTime(double value)
{
    // Years 1 to 9999, as the system's date-time values run.
    if (value == 0 || !std::isfinite(value) || value <= -693594.0 || value >= 2958466.0) return TempsDateClear();
    // The whole part is cut toward zero and the fraction is taken without its sign, as these
    // values define it: -1.25 is day -1 at 06:00, not six hours before it.
    const std::int64_t days = static_cast<std::int64_t>(value);
    std::int64_t ms = std::llround(std::fabs(value - static_cast<double>(days)) * 86400000.0);
    // Rounding can reach a full day, which would give hour 24; the limit keeps it at the last
    // millisecond of the same day.
    ms = std::min<std::int64_t>(ms, 86400000 - 1);
    // Days since 1970-01-01, then the civil date of that day.
    const std::int64_t z = days - 25569 + 719468;
    // Days are grouped in 400-year eras of 146097 days, with years starting in March so that a
    // leap day falls last. For 36526, z is 730425, era 4, doe 146037, yoe 399, doy 306 and mp 10,
    // which gives day 1, month 1 and year 399 + 1600 + 1 = 2000.
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    DateRec d;
    // The byte keeps the year from 2000 modulo 256. Adding 48 puts 2000 on 2048, a multiple of
    // 256, so it is stored as 0; 1999 is stored as 255.
    d.year = static_cast<std::uint8_t>(((year + 48) % 256 + 256) % 256);
    d.month = static_cast<std::uint8_t>(month);
    d.day = static_cast<std::uint8_t>(day);
    d.hour = static_cast<std::uint8_t>(ms / 3600000);
    d.minute = static_cast<std::uint8_t>(ms / 60000 % 60);
    d.second = static_cast<std::uint8_t>(ms / 1000 % 60);
    return d;
}

double TempsDateToDateTime(const DateRec& date)
{
    // A date that doesn't exist gives 0, the same value TempsDateFromDateTime reads as no date.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > TempsDaysInMonth(date.year, date.month)
        || date.hour > 23 || date.minute > 59 || date.second > 59)
        return 0;
    const std::int64_t dayOfYear = TempsDayOfYear(date) - 1;
    // For noon on 1 March 2001: 36526 + 366 + 59 = 36951, and the time adds 0.5.
    const std::int64_t days = kDateTimeAt2000 + TempsYearStart(date.year) / kSecondsPerDay + dayOfYear;
    return static_cast<double>(days) + (date.hour * 3600.0 + date.minute * 60.0 + date.second) / 86400.0;
}

TKernelTime TempsFromDateTime(double value) { return TempsDateToSeconds(TempsDateFromDateTime(value)); }

double TempsToDateTime(TKernelTime t) { return TempsDateToDateTime(TempsSecondsToDate(t)); }

// Widened before adding, so the offset can't overflow a time near the upper limit.
std::int64_t TempsToTraceTime(TKernelTime t) { return std::int64_t { t } + kTraceTimeOffset; }

TKernelTime TempsFromTraceTime(std::int64_t traceTime)
{
    return traceTime <= kTraceTimeOffset ? 0 : Saturate(traceTime - kTraceTimeOffset);
}

std::string TempsTraceTimeToText(std::int64_t traceTime)
{
    return TempsToText(TempsFromTraceTime(traceTime), DateFormat::DateTimeLong);
}

JrnlStamp TempsStampZero() { return {}; }

// Returns 0 for equal stamps, 1 when a is later and 2 when b is later. The result is not a signed
// order, so a test such as "< 0" doesn't work on it.
int TempsStampCompare(const JrnlStamp& a, const JrnlStamp& b)
{
    if (a.seconds != b.seconds) return a.seconds > b.seconds ? 1 : 2;
    if (a.millis != b.millis) return a.millis > b.millis ? 1 : 2;
    return 0;
}

void TTempsClock::Init()
{
    m_defaultFormat = DateFormat::DateTimeLong;
    m_millis = 0;
    m_previousMillis = 0;
    m_uptime = 0;
    m_startClock = 0;
    Update();
    // The first Update measured the uptime against a start of 0, so the start is taken from the
    // clock it read and the uptime is cleared again.
    m_startClock = m_clock;
    m_uptime = 0;
    Pump();
}

void TTempsClock::Update()
{
    const std::int64_t utcMs = TPlatformClock::UtcMs();
    const std::int64_t localMs = utcMs + OsLocalOffsetSeconds(FloorDiv(utcMs, 1000)) * 1000;
    const std::int64_t localSeconds = FloorDiv(localMs, 1000);
    const std::int64_t since2000 = localSeconds - kUnixSecondsAt2000;
    std::int64_t day = FloorDiv(since2000, kSecondsPerDay);
    const std::int64_t timeOfDay = since2000 - day * kSecondsPerDay;
    // Dates before 2000 collapse onto the last day of 1999 and keep their time of day.
    if (day < 0) day = -1;
    m_clock = Saturate(day * kSecondsPerDay + timeOfDay);
    m_uptime = Saturate(std::int64_t { m_clock } - m_startClock);
    m_millis = static_cast<std::uint16_t>(localMs - localSeconds * 1000);
    int step = int { m_millis } - int { m_previousMillis };
    // Only the millisecond part is compared, so 950 followed by 20 counts as 70. Whole seconds
    // between two calls are lost to the counter, so Update must run more than once a second for
    // the timers to keep pace.
    if (step < 0) step += 1000;
    int counter = m_msCounter + step;
    if (counter > kMsCounterWrap - 1) counter -= kMsCounterWrap;
    m_msCounter = static_cast<std::uint16_t>(counter);
    m_previousMillis = m_millis;
}

TKernelTime TTempsClock::ToGMT(TKernelTime t) const
{
    // Values within the first day are returned unshifted, as are negative ones.
    return t < kSecondsPerDay ? t : Saturate(std::int64_t { t } - std::int64_t { m_zoneHours } * 3600);
}

bool TTempsClock::SetClock(TKernelTime t, std::uint32_t tolerance)
{
    // A difference up to and including the tolerance leaves the clock alone.
    if (std::llabs(std::int64_t { m_clock } - t) <= std::int64_t { tolerance }) return false;
    m_clock = t;
    return false;
}

bool TTempsClock::ReadPlatformClock()
{
    m_clock = 0;
    return false;
}

void TTempsClock::TimerMsSet(TMsTimer& timer, std::int64_t milliseconds) const
{
    std::int64_t deadline = m_msCounter + std::clamp<std::int64_t>(milliseconds, 0, kMsTimerLimit);
    // The deadline wraps with the counter, so a deadline numerically below the counter can still
    // lie ahead.
    if (deadline > kMsCounterWrap) deadline -= kMsCounterWrap;
    timer = static_cast<TMsTimer>(deadline);
}

std::int32_t TTempsClock::TimerMsRemaining(TMsTimer& timer) const
{
    if (timer == kTimerStopped) return 0;
    const std::int32_t remaining
        = timer > m_msCounter ? timer - m_msCounter : kMsCounterWrap - (m_msCounter - std::int32_t { timer });
    // The counter can't tell a past deadline from one almost a full turn ahead, so a distance of
    // kMsTimerLimit or more is taken as expired. The caller's timer is then marked stopped, so
    // later calls keep returning 0. A timer must be polled before the counter comes round again,
    // or it looks as if it were running.
    if (remaining >= kMsTimerLimit) {
        timer = kTimerStopped;
        return 0;
    }
    return remaining;
}

TTempsClock& Temps()
{
    // Built on the first call and shared by later callers. Init is not run here.
    static TTempsClock clock;
    return clock;
}

} // namespace corvane
