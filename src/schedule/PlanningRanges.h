#pragma once

// The schedule by time ranges: up to five periods, each with up to four ranges ("HH:MM" to "HH:MM") per
// weekday; the current period is the first (in child order) with a range around the time of day, 0 ("OFF")
// when none has. Ranges of one weekday never overlap, within a period or across periods: a range that would
// is refused, and the editor says with which period it collided. Each period has an output `Activity`.
//
// The schedule owns its periods, each period its seven days; a day keeps its ranges beside its text.

#include "schedule/Planning.h"
#include "schedule/Ress_Planning.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

inline constexpr std::int32_t kPlanningUnset = 9999;
inline constexpr int kPlanningRangesMax = 4;

namespace TPlanningRangesProp {
inline constexpr std::int32_t PeriodCount = 9;
inline constexpr std::int32_t PlgCount = 10;
inline constexpr std::int32_t Monday = 9; // a period's days, 9 (Monday) to 15 (Sunday)
inline constexpr std::int32_t Activity = 16;
} // namespace TPlanningRangesProp

// "HH:MM" read as seconds since midnight: blanks before a number skipped, the two numbers separated by any
// non-digit, hours clamped to 0..23 and minutes to 0..59; refused (nullopt) when the clamped time reads 23:59
// without the text being exactly "23:59". An empty text is 00:00.
std::optional<std::int32_t> PlanningTimeOfText(std::string_view text);
std::string PlanningTimeText(std::int32_t seconds);

// The ranges of one period on one weekday (class code 167): its value is the day text, N range fields
// "start;end" separated by "|" (N = the schedule's `PlgCount`).
class TNodPlanningDayPlg : public TNodVarString {
public:
    DORVAN_NOD_CLASS(TNodPlanningDayPlg);
    using TRange = std::pair<std::int32_t, std::int32_t>;

    [[nodiscard]] bool SetValue(const QodValue& value) override;
    const TRange& Range(int i) const { return m_ranges[static_cast<std::size_t>(i)]; }
    [[nodiscard]] static bool IsSet(const TRange& range) { return range.second != kPlanningUnset; }
    // Whether a set range of the first N contains the time of day.
    [[nodiscard]] bool Contains(std::int32_t timeOfDay, int n) const;
    // The text of a period whose day of the same name has a set range overlapping [start, end) (the last one
    // found when several); empty when none.
    std::string FindOverlap(std::int32_t start, std::int32_t end);
    // Reads a day text (see the header comment) and writes back its normalised form.
    void ReadDayText(std::string_view text);

private:
    std::array<TRange, kPlanningRangesMax> m_ranges { { { kPlanningUnset, kPlanningUnset },
        { kPlanningUnset, kPlanningUnset }, { kPlanningUnset, kPlanningUnset }, { kPlanningUnset, kPlanningUnset } } };
};

class TNodPlanningPlages : public TNodPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanningPlages);
    TNodPlanningPlages();

    [[nodiscard]] bool HasManualControls() const override { return false; }
    int PeriodsMin() const override { return 1; }
    int PeriodsMax() const override { return 5; }
    int PlgCount() const { return m_plgCount; }
    // The day of period n for a weekday (1 Monday .. 7 Sunday).
    TNodPlanningDayPlg* DayOf(int period, int weekday);
    // The text of the period that the last refused range collided with (empty when none); taken once.
    std::string TakeOverlap();
    void NoteOverlap(std::string_view periodText) { m_overlap = periodText; }

    void PrepareState() override;
    void StateChanged(TNodCommand kind) override;
    void WriteEditorBody(THTMLPage& html, const TPlanningActor* actor, bool editable, int control, bool validate,
        bool manualControls) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control) override;

private:
    std::int8_t ReadPeriodCount() { return static_cast<std::int8_t>(PeriodCount()); }
    std::string ShownPeriodName(THTMLPage& html);

    std::int8_t m_plgCount = kPlanningRangesMax;
    std::string m_overlap;
};

// The schedule resource by weekly periods (class code 358).
class TNodRessPlanningPA : public TNodRessPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPlanningPA);
    TNodRessPlanningPA();
    std::string CaptionText() override;
    std::string ValueText() override;
    std::string GetValueText() override;
    void WriteJournalSettings(THTMLPage& html, bool editable) override;

protected:
    void PeriodChanged() override;
};

void RegisterPlanningRangesClasses(TNodClassRegistry& registry);
