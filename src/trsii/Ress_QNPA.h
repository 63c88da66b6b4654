#pragma once

// The yearly planning of a BRANT unit as the TRSII state item exchanges it: the whole year read with
// "PA?" n "#0" (answered "PA=" 1..16 first-day value...), written back month by month with "PA!" n
// "#<day offset>" and one value per day. A value v names the unit's day code v - 1 (0: a day without
// code); on the station a day type carries its unit code in its value text, "label=code".
//
// The planning itself (its day types TD0..TD14 and the day type of each day of the year) is reached through
// TQNPlanningDays, so that these rules hold whatever keeps the days.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TQNPlanningDays {
public:
    static constexpr int kDayTypesMax = 15;

    virtual ~TQNPlanningDays() = default;
    // Day type i ("TD<i>") exists.
    [[nodiscard]] virtual bool DayTypeExists(int i) const = 0;
    virtual std::string DayTypeCaption(int i) const = 0;
    virtual std::string DayTypeValueText(int i) const = 0;
    virtual void SetDayTypeValueText(int i, std::string_view text) = 0;
    // Adds a day type "TD<count>" with an empty value text while there are fewer than 15; false otherwise.
    [[nodiscard]] virtual bool AddDayType() = 0;
    virtual int DayTypeCount() const = 0;
    // The day type of a day (1..366) of the planning's current year.
    virtual int DayIndex(int dayOfYear) const = 0;
    // Changes nothing for a day the year does not have.
    virtual void SetDayIndex(int dayOfYear, int index) = 0;
};

// The unit's code of a day type's value text: the part after the first "=", kept to its digits; none when
// that part is empty (or has no "=").
std::optional<std::int32_t> QNSiteCode(std::string_view valueText);

// The day type that stands for the unit's value v (code v - 1; v = 0: a day type without code). A code no
// day type carries goes to the first day type after TD0 without a code, which takes it; when none is free,
// a new day type is added for it while there are fewer than 15. With all fifteen taken the code has no day
// type of its own: TD0 stands for it and no day type is rewritten.
int QNDayTypeForCode(TQNPlanningDays& days, std::int32_t v);

// "|"-separated values of the days of month m of the year: the day's day type's code + 1 on three digits
// ("000" without code); a day whose day type is missing gives no value. At most 255 characters.
std::string QNMonthText(const TQNPlanningDays& days, int year, int month);

// A planning answer ("PA=", a number 1..16, the first day s, then one value per day from day s + 1):
// false (and nothing changed) when the number is outside 1..16. Days past 366 change nothing.
[[nodiscard]] bool QNParsePlanning(TQNPlanningDays& days, std::string_view line);
