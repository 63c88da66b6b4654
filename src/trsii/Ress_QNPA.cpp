#include "trsii/Ress_QNPA.h"

#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "trsii/Mess_TRSII.h"

#include <cstdio>

namespace {

constexpr std::int64_t kLastDay = 371;
constexpr std::size_t kMonthTextMax = 255;

} // namespace

std::optional<std::int32_t> QNSiteCode(std::string_view valueText)
{
    const std::size_t equal = valueText.find('=');
    if (equal == std::string_view::npos) return std::nullopt;
    std::string digits;
    for (const char c : valueText.substr(equal + 1))
        if (c >= '0' && c <= '9' && digits.size() < 9) digits += c;
    if (valueText.substr(equal + 1).empty()) return std::nullopt;
    return StrToIntS(digits);
}

int QNDayTypeForCode(TQNPlanningDays& days, std::int32_t v)
{
    const std::int64_t wanted = std::int64_t { v } - 1;
    int i = 0;
    for (; i < TQNPlanningDays::kDayTypesMax && days.DayTypeExists(i); ++i) {
        const std::optional<std::int32_t> code = QNSiteCode(days.DayTypeValueText(i));
        if (code.has_value() && *code == wanted) return i;
        if (wanted == -1 && !code.has_value()) return i;
        if (code.has_value() || wanted == -1 || i == 0) continue;
        // A free day type after TD0 takes the code.
        days.SetDayTypeValueText(i, days.DayTypeCaption(i) + "=" + std::to_string(wanted));
        return i;
    }
    // All fifteen taken: the code has no day type of its own, and none is rewritten for it.
    if (i >= TQNPlanningDays::kDayTypesMax || !days.AddDayType()) return 0;
    const int last = days.DayTypeCount() - 1;
    if (wanted >= 0) days.SetDayTypeValueText(last, days.DayTypeCaption(last) + "=" + std::to_string(wanted));
    return last;
}

std::string QNMonthText(const TQNPlanningDays& days, int year, int month)
{
    std::string text;
    const int count = DaysInMonth(year, month);
    for (int d = 1; d <= count; ++d) {
        const int index = days.DayIndex(DayOfYearOf(year, month, d));
        if (!days.DayTypeExists(index)) continue;
        const std::optional<std::int32_t> code = QNSiteCode(days.DayTypeValueText(index));
        char value[16];
        std::snprintf(value, sizeof value, "%03d", code.has_value() ? static_cast<int>(*code + 1) : 0);
        if (!text.empty()) text += '|';
        text += value;
    }
    return text.substr(0, kMonthTextMax);
}

bool QNParsePlanning(TQNPlanningDays& days, std::string_view line)
{
    const std::vector<std::string> fields = TrsIIFields(line);
    const auto field = [&](std::int64_t n) {
        return n >= 1 && static_cast<std::size_t>(n - 1) < fields.size() ? fields[static_cast<std::size_t>(n - 1)]
                                                                         : std::string();
    };
    const std::int32_t number = StrToIntS(field(2));
    if (number < 1 || number > 16) return false;
    // 64 bits: a first day near the integer's end must not wrap into the year.
    const std::int64_t first = StrToIntS(field(3));
    for (std::int64_t d = first + 1; d >= 1 && d <= kLastDay; ++d) {
        const int index = QNDayTypeForCode(days, StrToIntS(field(d + 3)));
        if (d <= 366) days.SetDayIndex(static_cast<int>(d), index);
    }
    return true;
}
