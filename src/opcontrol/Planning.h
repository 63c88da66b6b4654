#pragma once

#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class TNodClassRegistry;

namespace corvane {
// The style attribute a page gives a palette entry (the response builder's palette), e.g. ` class="p19"`.
using TPaletteStyle = std::string (*)(int entry);
} // namespace corvane

// Plannings of the operating control: a state number (0..15) for every quarter hour of a day, or of each day
// of a week. A user's planning chooses which of the user's addresses is active. The current state is the
// planning's own value, re-read once a minute on the control's clock (Temps()); its label is property 1.
namespace corvane {

inline constexpr int kDaySlots = 96; // slot 1 = 00:00-00:15 .. slot 96 = 23:45-24:00
inline constexpr int kWeekSlots = 7 * kDaySlots; // week slots 0..671, from Monday 00:00

// 48 bytes of two 4-bit slots each: odd slots in the high nibble, even ones in the low nibble.
using TDayTable = std::array<std::uint8_t, kDaySlots / 2>;

// The state of a slot 1..96; 0 for a slot outside.
[[nodiscard]] int DayTableSlot(const TDayTable& table, int slot);
// Sets one slot (1..96) to a state (its low 4 bits); true when it changed.
bool DayTableSetSlot(TDayTable& table, int slot, int state);
// Fills first..last (first..96 then 1..last when last < first) with the state, slots outside 1..96 left out;
// true when any slot changed.
bool DayTableFill(TDayTable& table, int state, int first, int last);
// The table a text sets: its first 48 bytes, missing ones 0; an empty text clears the table.
[[nodiscard]] TDayTable DayTableFromText(std::string_view text);

// `TNodPropPlanningDay` (160): one day table, read and written as a 48-character text.
class TNodPropPlanningDay : public TNodPropVirtualString {
public:
    DORVAN_NOD_CLASS(TNodPropPlanningDay);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

    [[nodiscard]] const TDayTable& Table() const { return m_table; }
    // Stores a table; the property tells its change only when the bytes differ (answer: whether they did).
    bool SetTable(const TDayTable& table);
    bool Fill(int state, int first, int last);

private:
    TDayTable m_table {};
};

// A moment as the planning's form posts it.
struct TPlanningMoment {
    int month = 1; // 1..12 (kept; no planning kind reads it yet)
    int weekday = 1; // 1 Monday .. 7 Sunday (week plannings)
    int hour = 0; // 0..23
    int minute = 0; // 0..59
};

// `TNodPlanning`: the base of the day and week plannings. Its value (a Small) is the current state.
class TNodPlanning : public TNodVarSmall {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanning);
    enum TProp : std::int32_t {
        kValue = 1,
        kLibelle = 2,
        kFirstDay = 3
    };

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    [[nodiscard]] bool GetPropValue(std::int32_t id, QodValue& value) override;

    // 0 day, 1 week.
    [[nodiscard]] virtual int PlanningType() const = 0;
    // The day table that applies at a local time; nil when none does.
    [[nodiscard]] virtual TNodPropPlanningDay* PlanningDayTable(std::int32_t localTime) = 0;
    // Fills the range with the state: the whole day or week when `all`, else from start to end.
    virtual void PlanningSetRange(int state, const TPlanningMoment& start, bool all, const TPlanningMoment& end) = 0;

    // Re-reads the state of the current quarter hour: once a minute, or at once when `always`.
    void PlanningUpdate(bool always);
    // Applies a posted form: fields 1 (state), 2-5 (start month, weekday, hour, minute), 6-9 (end), 10 (the range)
    // or 11 (everything). Texts that are not numbers read 0; states are taken modulo 16, moments clamped.
    void PlanningApplyForm(const std::map<int, std::string>& fields);

    [[nodiscard]] int State() const { return m_value; }
    [[nodiscard]] int LabelCount() const { return m_labelCount; }
    // The planning's table (a header row of hours, a row per day with the current quarter hour marked) and, for
    // a viewer of level 2 or more, the fields of its edit form (numbered as PlanningApplyForm reads them; the
    // caller's form posts them). Labels are escaped.
    void PlanningWritePage(std::string& html, int viewerLevel, TPaletteStyle palette);
    // The label of a state (field state+1 of `Libelle`); empty past the last one.
    [[nodiscard]] std::string Label(int state);

protected:
    TNodPropPlanningDay* Day(std::int32_t id);

private:
    int m_labelCount = 0;
    std::int64_t m_lastMinute = -1;
    int m_formState = 0;
    TPlanningMoment m_formStart;
    TPlanningMoment m_formEnd;
};

// `TNodPlanningDay` (162): one table, property 3 `Day`.
class TNodPlanningDay : public TNodPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanningDay);
    [[nodiscard]] int PlanningType() const override { return 0; }
    [[nodiscard]] TNodPropPlanningDay* PlanningDayTable(std::int32_t localTime) override;
    void PlanningSetRange(int state, const TPlanningMoment& start, bool all, const TPlanningMoment& end) override;
};

// `TNodPlanningWeek` (163): properties 3 `Monday` .. 9 `Sunday`.
class TNodPlanningWeek : public TNodPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanningWeek);
    [[nodiscard]] int PlanningType() const override { return 1; }
    [[nodiscard]] TNodPropPlanningDay* PlanningDayTable(std::int32_t localTime) override;
    void PlanningSetRange(int state, const TPlanningMoment& start, bool all, const TPlanningMoment& end) override;
    // The table of a weekday, 1 Monday .. 7 Sunday.
    TNodPropPlanningDay* DayOfWeek(int weekday) { return Day(weekday + 2); }
};

// The palette entry of a state's colour: states 0..9 (above 9 drawn as 9).
[[nodiscard]] int PlanningStatePalette(int state);
// ` class="p<entry>"`: the palette of pages that carry the control's style sheet.
[[nodiscard]] std::string PaletteClass(int entry);

void RegisterPlanningClasses(TNodClassRegistry& registry);

} // namespace corvane
