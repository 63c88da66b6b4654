// The date functions on kernel times (QorTimes: seconds since 2000-01-01 00:00:00).
//
// A time outside the calendar (before 2000 or after 2059-12-31 23:59:59) is first brought to its nearest
// end, so that its parts stay within the calendar. A text that does not hold a real date or time (a 31st of
// February, a month 13, an hour 24, a year outside 2000 to 2059, a missing field) reads as 0 instead of
// being moved silently to a neighbouring date.

#include "eval/Func_Call.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr TKernelTime kCalendarEnd = 1893455999; // 2059-12-31 23:59:59

TKernelTime InCalendar(std::int32_t t) { return std::clamp<TKernelTime>(t, 0, kCalendarEnd); }

// The first N numbers of the text, each a run of digits, separated by anything else; none when the text
// holds fewer, or a number of more than 6 digits.
template <std::size_t N> std::optional<std::array<int, N>> ReadNumbers(std::string_view text)
{
    std::array<int, N> numbers {};
    std::size_t read = 0;
    std::size_t i = 0;
    while (read < N) {
        while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
        if (i == text.size()) return std::nullopt;
        int value = 0;
        int digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (++digits <= 6) value = value * 10 + (text[i] - '0');
        if (digits > 6) return std::nullopt;
        numbers[read++] = value;
    }
    return numbers;
}

// The kernel time of the parts, or 0 when they are no date of the calendar.
TKernelTime TimeOf(int year, int month, int day, int hour, int minute, int second)
{
    if (year >= 0 && year <= 59) year += 2000; // a year written as its offset from 2000
    if (year < 2000 || year > 2059 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
    return PartsToSeconds(year, month, day, hour, minute, second, 0);
}

// "YYYYMMDDHHMMSS": fourteen digits at fixed places (the year in full).
TKernelTime TimeOfCompact(std::string_view text)
{
    if (text.size() < 14) return 0;
    int parts[6] = {};
    const int widths[6] = { 4, 2, 2, 2, 2, 2 };
    std::size_t at = 0;
    for (int p = 0; p < 6; ++p) {
        for (int d = 0; d < widths[p]; ++d, ++at) {
            if (text[at] < '0' || text[at] > '9') return 0;
            parts[p] = parts[p] * 10 + (text[at] - '0');
        }
    }
    return TimeOf(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
}

TKernelTime TimeOfDateText(std::string_view text)
{
    const auto n = ReadNumbers<3>(text);
    return n ? TimeOf((*n)[2], (*n)[1], (*n)[0], 0, 0, 0) : 0;
}

TKernelTime TimeOfTimeText(std::string_view text)
{
    const auto n = ReadNumbers<3>(text);
    return n ? TimeOf(2000, 1, 1, (*n)[0], (*n)[1], (*n)[2]) : 0;
}

TKernelTime TimeOfDateTimeText(std::string_view text)
{
    const auto n = ReadNumbers<6>(text);
    return n ? TimeOf((*n)[2], (*n)[1], (*n)[0], (*n)[3], (*n)[4], (*n)[5]) : 0;
}

std::uint16_t Tolerance(std::int32_t deltaSeconds)
{
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(deltaSeconds, 0, 65535));
}

} // namespace

bool FuncCallDate(TEvalFunction function, TFuncCall& call)
{
    if (function < TEvalFunction::Year || function > TEvalFunction::QorTimeOfDateTime) return false;
    // A missing time reads as 0 (2000-01-01 00:00:00): these functions answer without arguments too.
    if (function >= TEvalFunction::QorTimeOfYMDHMS) {
        call.SetAnalog(0);
        const std::string text = call.NextText();
        if (function == TEvalFunction::QorTimeOfYMDHMS) call.SetAnalog(TimeOfCompact(text));
        if (function == TEvalFunction::QorTimeOfDate) call.SetAnalog(TimeOfDateText(text));
        if (function == TEvalFunction::QorTimeOfTime) call.SetAnalog(TimeOfTimeText(text));
        if (function == TEvalFunction::QorTimeOfDateTime) call.SetAnalog(TimeOfDateTimeText(text));
        return true;
    }
    switch (function) {
    case TEvalFunction::Clock:
        call.SetAnalog(NowLocal());
        return true;
    case TEvalFunction::ClockGMT:
        call.SetAnalog(Now());
        return true;
    case TEvalFunction::ClockSet:
    case TEvalFunction::ClockGMTSet: {
        const std::int32_t t = call.NextInteger();
        const std::uint16_t tolerance = Tolerance(call.NextInteger());
        if (t <= 0) {
            call.SetDigital(false);
            return true;
        }
        call.SetDigital(
            function == TEvalFunction::ClockSet ? ClockSetFromDate(t, tolerance) : ClockSetIfDiffers(t, tolerance));
        return true;
    }
    case TEvalFunction::GMTToLocal:
        call.SetAnalog(UtcToLocal(call.NextInteger()));
        return true;
    case TEvalFunction::LocalToGMT:
        call.SetAnalog(LocalToUtc(call.NextInteger()));
        return true;
    default:
        break;
    }
    const TKernelTime t = InCalendar(call.NextInteger());
    const DateRec date = SecondsToDate(t);
    switch (function) {
    case TEvalFunction::Year:
        call.SetAnalog(date.year);
        break;
    case TEvalFunction::Month:
        call.SetAnalog(date.month);
        break;
    case TEvalFunction::Day:
        call.SetAnalog(date.day);
        break;
    case TEvalFunction::Hour:
        call.SetAnalog(date.hour);
        break;
    case TEvalFunction::Minute:
        call.SetAnalog(date.minute);
        break;
    case TEvalFunction::Second:
        call.SetAnalog(date.second);
        break;
    case TEvalFunction::DayOfYear:
        call.SetAnalog(DayOfYear(date));
        break;
    case TEvalFunction::DayOfWeek:
        call.SetAnalog(WeekDay(t));
        break;
    case TEvalFunction::WeekOfYear:
        call.SetAnalog(WeekNumber(t));
        break;
    case TEvalFunction::MonthDayCount:
        call.SetAnalog(DaysInMonth(date.year + 2000, date.month));
        break;
    case TEvalFunction::Date: {
        bool isShort = false;
        (void)call.NextInteger(&isShort);
        call.SetText(SecondsToText(t, isShort ? kDateDayShort : kDateDay));
        break;
    }
    case TEvalFunction::Time:
        call.SetText(SecondsToText(t, kDateTimeOfDay));
        break;
    case TEvalFunction::DateTime:
        call.SetText(SecondsToText(t, kDateLong));
        break;
    default:
        call.SetText(SecondsToText(t, kDateCompactLong));
        break;
    }
    return true;
}
