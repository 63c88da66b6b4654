#pragma once

// Schedules: which period (0 to 14) is current at every moment. A day plan gives a period to each of the 96
// quarter-hours of a day; a daily schedule has one plan, a weekly one a plan per weekday, a yearly one a day
// type for every calendar day of 2007 to 2049, each day type with its plan. Every kind can be held on a period
// by hand (`Manual`), can give the hand back when the plan changes period (`ReturnAuto`), and can anticipate
// one period (the advance: `AdvMode` switches into `AdvPeriod` `AdvTimeStart` minutes early and out of it
// `AdvTimeStop` minutes early). A schedule evaluates itself once a minute on its own tick, reading the root's
// local clock.
//
// A schedule is the output property `Index` of a schedule resource; it owns its periods ("P0".."P14"), its day
// plans and, for the yearly kind, its day types ("TD0".."TD14") and its year table. It never owns its owner.

#include "kernel/K2Time.h"
#include "tree/Forward.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
class THTMLRequest;
class TBuffer;

namespace TPlanningProp {
inline constexpr std::int32_t Kind = 1;
inline constexpr std::int32_t Manual = 2;
inline constexpr std::int32_t ReturnAuto = 3;
inline constexpr std::int32_t Advance = 4;
inline constexpr std::int32_t AdvPeriod = 5;
inline constexpr std::int32_t AdvTimeStart = 6;
inline constexpr std::int32_t AdvTimeStop = 7;
inline constexpr std::int32_t AdvMode = 8;
// The daily schedule's plan; the weekly schedule's Monday (Sunday is 15).
inline constexpr std::int32_t Day = 9;
inline constexpr std::int32_t Monday = 9;
// The yearly schedule's table and its calendar's marks.
inline constexpr std::int32_t YearData = 9;
inline constexpr std::int32_t YearSaturday = 10;
inline constexpr std::int32_t YearSunday = 11;
// A day type's plan.
inline constexpr std::int32_t DayTypeDay = 1;
} // namespace TPlanningProp

// What the schedule's kind field says.
namespace TPlanningKind {
inline constexpr std::uint8_t Daily = 0;
inline constexpr std::uint8_t Weekly = 1;
inline constexpr std::uint8_t Yearly = 3;
inline constexpr std::uint8_t Ranges = 4;
} // namespace TPlanningKind

inline constexpr std::uint8_t kPlanningAutomatic = 255;
inline constexpr int kPlanningQuarters = 96;
inline constexpr std::size_t kPlanningDayBytes = 48;
inline constexpr int kPlanningPeriodsMax = 15;
inline constexpr int kPlanningAdvanceMaxMinutes = 1440;
// The year table: years 2007 to 2049 (offsets from 2000), 183 bytes (366 days of 4 bits) each.
inline constexpr int kPlanningFirstYear = 7;
inline constexpr int kPlanningLastYear = 49;
inline constexpr std::size_t kPlanningYearBytes = 183;
inline constexpr std::size_t kPlanningDataSize = 7869;
static_assert(kPlanningDataSize == (kPlanningLastYear - kPlanningFirstYear + 1) * kPlanningYearBytes);

// ---- the day plan codec -----------------------------------------------------------------------------

// 48 bytes: quarter-hour s (1..96) in byte (s + 1) / 2 - 1, an odd s in the high nibble.
using TPlanningDayBytes = std::array<std::uint8_t, kPlanningDayBytes>;

// The quarter-hour (1..96) of a local kernel time.
int PlanningQuarterOf(TKernelTime t);
std::uint8_t PlanningDayBytesGet(const TPlanningDayBytes& bytes, int quarter);
// True when the nibble changed; a quarter-hour outside 1..96 changes nothing.
bool PlanningDayBytesSet(TPlanningDayBytes& bytes, int quarter, int period);
// 96 upper-case hexadecimal digits, digit j the period of quarter-hour j.
std::string PlanningDayToText(const TPlanningDayBytes& bytes);
// A text of exactly 48 characters is the bytes themselves; any other is read as pairs of upper-case hexadecimal
// digits (other characters count as 0, a lone last digit gives 0); bytes that the text does not reach are 0.
TPlanningDayBytes PlanningDayFromText(std::string_view text);

// A day plan (class code 160): 48 bytes held in the property, read and written as its 96-digit text.
class TNodPropPlanningDay : public TNodPropVirtualString {
public:
    DORVAN_NOD_CLASS(TNodPropPlanningDay);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::int32_t GetValueSize() override { return kPlanningQuarters; }

    const TPlanningDayBytes& Bytes() const { return m_bytes; }
    std::uint8_t Get(int quarter) const { return PlanningDayBytesGet(m_bytes, quarter); }
    // Without a change report (the caller reports once for a series of writes).
    bool Set(int quarter, int period) { return PlanningDayBytesSet(m_bytes, quarter, period); }
    // Replaces the bytes; reports a change when they differ.
    void Assign(const TPlanningDayBytes& bytes);

private:
    TPlanningDayBytes m_bytes {};
};

std::uint8_t PlanningDayGet(const TNodPropPlanningDay& plan, int quarter);
// True when the nibble changed (no change report: see TNodPropPlanningDay::Set).
bool PlanningDaySet(TNodPropPlanningDay& plan, int quarter, int period);
// Quarter-hours first to last, across midnight when last < first; reports the plan's change when any changed.
bool PlanningDaySetSpan(TNodPropPlanningDay& plan, int period, int first, int last);
// Hours clamped to 0..23, minutes to 0..59: 08:00 to 12:00 paints 33..48, 23:59 reaches 96, equal times the
// whole day, 22:00 to 02:00 the quarter-hours 89..96 and 1..8.
bool PlanningDaySetRange(
    TNodPropPlanningDay& plan, int period, int startHour, int startMinute, int endHour, int endMinute);

// ---- periods and day types --------------------------------------------------------------------------

// A period (class code 161): "Label=Value" in at most 31 characters, named "P" and its number.
// Under a schedule by time ranges a period also has its seven days (9 Monday to 15 Sunday) and `Activity` (16).
class TNodPlanningPeriod : public TNodVarStr31 {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanningPeriod);
    [[nodiscard]] bool UnderRanges() const;
};

// A day type of a yearly schedule (class code 165): its label, and its plan as property 1 `Day`.
class TNodPlanningDayType : public TNodVarStr31 {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanningDayType);
    TNodPropPlanningDay* Day();
    void PropChanged(TNod& node) override;
};

// The first field of "Label=Value", and the second (empty without "=").
std::string PlanningLabelOf(std::string_view text);
// "#RRGGBB" of a period or day type 0 to 14 (white for any other), as the editors and the sprites show it.
std::string PlanningPeriodColour(int n);
std::string PlanningValueOf(std::string_view text);

// What a synoptic actor asks of a schedule's editor (the synoptic pages fill it; without one the editor is the
// page's own: control number 0, editable by the request's right, manual controls on).
struct TPlanningActor {
    int number = 0; // the control number that keeps several editors on one page apart
    bool editable = false;
    bool validate = true; // the actor's `Valid`: an "Enable" button
    bool manualControls = true; // the actor's `VFM`
    bool compact = false; // the actor's small display modes
    bool showWeekEnds = false; // the actor's `CVSD` (yearly)
    bool viewDayKind = false; // the actor's `ViewDayKind` (yearly: the day type table instead of the calendar)
};

// The command of the editor's posted fields ("C_" + the field's code + the control number).
inline constexpr int kPlanningCommand = 7;

// What a schedule tells the resource that holds it.
class TPlanningOwner {
public:
    virtual ~TPlanningOwner() = default;
    // `Manual` changed: the schedule's state is already evaluated.
    virtual void PlanningManualChanged(bool automatic) = 0;
    // `Advance` changed: the owner shows or hides its anticipation inputs and outputs.
    virtual void PlanningAdvanceChanged(bool on) = 0;
    // `AdvMode` changed.
    virtual void PlanningAdvModeChanged() = 0;
    // Whether the anticipation input of that ID is linked (the editor then shows the time read-only).
    [[nodiscard]] virtual bool PlanningInputLinked(std::int32_t inputId) = 0;
};

// ---- the schedule -----------------------------------------------------------------------------------

class TNodPlanning : public TNodPropIOOutAnalog {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanning);
    TNodPlanning();

    // ---- state
    std::uint8_t CurrentPeriod() const { return m_state; }
    std::uint8_t KindField() const { return m_kind; }
    // 255 when automatic, and always for a kind without manual override.
    std::uint8_t Manual();
    [[nodiscard]] bool ReturnAuto();
    [[nodiscard]] bool Advance() const { return m_advance; }
    std::uint8_t AdvPeriod() const { return m_advPeriod; }
    std::int32_t AdvTimeStart() const { return m_advTimeStart; }
    std::int32_t AdvTimeStop() const { return m_advTimeStop; }
    std::uint8_t AdvMode() const { return m_advMode; }
    std::uint8_t LastAutomatic() const { return m_lastAutomatic; }
    std::uint8_t PaintState() const { return m_paintState; }
    void SetPaintState(std::uint8_t state) { m_paintState = state; }
    [[nodiscard]] bool Compact() const { return m_compact; }
    void SetCompact(bool on) { m_compact = on; }
    const std::string& Identifier() const { return m_identifier; }
    // Whether the kind has `Kind`, `Manual` and `ReturnAuto` (all but the schedule by time ranges).
    [[nodiscard]] virtual bool HasManualControls() const { return true; }
    virtual int PeriodsMin() const { return 2; }
    virtual int PeriodsMax() const { return kPlanningPeriodsMax; }

    // Whether a request may change the schedule: the user's level reaches the schedule's write level (its value,
    // the period, is computed and never written, so the node itself is not writable).
    [[nodiscard]] bool MayEdit(const THTMLRequest& request) const;

    // The evaluation: once a minute, or at once when dirty.
    void Recompute();
    void MarkDirty(bool restartAdvance = true)
    {
        m_dirty = true;
        if (restartAdvance) m_advanceRestart = true;
    }
    [[nodiscard]] bool Dirty() const { return m_dirty; }
    // Whether an operator changed the days or the day types (the editor, the day-type page, a posted day type
    // text) since the owner last asked; asking clears it. What a remote unit's answer writes does not count.
    [[nodiscard]] bool TakeEditChanged()
    {
        const bool changed = m_editChanged;
        m_editChanged = false;
        return changed;
    }
    [[nodiscard]] bool EditChanged() const { return m_editChanged; }
    // The period of the plan that applies at a local time, 0 without plan.
    std::uint8_t StateAt(TKernelTime t);
    virtual TNodPropPlanningDay* DayPlanAt(TKernelTime t);

    // ---- periods
    TNodPlanningPeriod* Period(int n);
    int PeriodCount() const;
    std::string PeriodText(int n);
    std::string LegendText(int n);
    void SetPeriodText(int n, std::string_view text);
    std::string StateCaption() { return PlanningLabelOf(PeriodText(m_state)); }
    std::string StateValue() { return PlanningValueOf(PeriodText(m_state)); }
    std::string StateText() { return PeriodText(m_state); }
    std::string AdvCaption() { return PlanningLabelOf(PeriodText(m_advMode)); }
    std::string AdvValue() { return PlanningValueOf(PeriodText(m_advMode)); }
    std::string AdvText() { return PeriodText(m_advMode); }
    void AddOrRemovePeriod(std::string_view text, bool add);
    void ClearPeriods();

    // ---- the hooks of the kinds
    virtual void PrepareState() { }
    // Paints a period into the plans: everything when whole, else from start to end (date records whose day
    // field holds a weekday for the weekly kind).
    virtual void FillStates(int period, const DateRec& start, bool whole, const DateRec& end);

    // ---- the editors (PlanningEditor.cpp)
    // Evaluates, then writes the editor (without actor: control number 0, manual controls on).
    void WriteEditor(THTMLPage& html, const TPlanningActor* actor = nullptr);
    virtual void WriteEditorBody(
        THTMLPage& html, const TPlanningActor* actor, bool editable, int control, bool validate, bool manualControls);
    // A posted field (command 7 with its code and control number) or a button (its command).
    virtual void OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control);
    virtual void WriteParameters(THTMLPage& html);
    virtual void WriteCompact(THTMLPage& html);
    void WriteAdvanceTimes(THTMLPage& html);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    std::string GetCaption() const override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

protected:
    void SetKindField(std::uint8_t kind) { m_kind = kind; }
    // The kinds that compute their period themselves (by time ranges) set it here; a change is reported.
    void SetCurrentPeriod(std::uint8_t period)
    {
        if (period == m_state) return;
        m_state = period;
        Changed();
    }
    TPlanningOwner* Owner() const;
    std::int32_t LocalNow() const;
    void NoteEdit() { m_editChanged = true; }
    // Applies a posted day-plan row text to a plan (hexadecimal digits of either case; others read 0).
    static void ApplyDayRow(TNodPropPlanningDay& plan, std::string_view text);

private:
    void AdvanceStep(std::uint8_t a, TKernelTime t);
    // The last step of [from, to] at which the plan enters (or, exits false, leaves) `AdvPeriod`.
    std::optional<TKernelTime> Scan(TKernelTime from, TKernelTime to, bool entries);
    void SetAdvMode(std::uint8_t mode);
    bool WriteAdvance(const QodValue& value);
    bool WriteAdvPeriod(const QodValue& value);
    bool WriteAdvMode(const QodValue& value);
    void SetManual(std::uint8_t manual);
    // The last automatic period := the plan's period now, so that a hold with ReturnAuto returns to the plan at
    // its next change after this moment.
    void AnchorLastAutomatic();

    std::uint8_t m_state = 0;
    std::uint8_t m_lastAutomatic = kPlanningAutomatic;
    std::int32_t m_lastMinute = -1;
    bool m_dirty = true;
    bool m_editChanged = false;
    std::uint8_t m_kind = TPlanningKind::Daily;
    bool m_advance = false;
    std::int8_t m_advPeriod = 0;
    std::int32_t m_advTimeStart = 0;
    std::int32_t m_advTimeStop = 0;
    std::int8_t m_advMode = 0;
    bool m_advanceRestart = true;
    bool m_advanceRunning = false;
    TKernelTime m_nextAdvanceCheck = 0;
    TKernelTime m_holdUntil = 0;
    std::uint8_t m_paintState = 0;
    bool m_compact = false;
    std::string m_identifier;
};

// The daily schedule (class code 162): one plan, `Day` (9).
class TNodPlanningDay : public TNodPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanningDay);
    TNodPlanningDay() { SetKindField(TPlanningKind::Daily); }
    TNodPropPlanningDay* DayPlanAt(TKernelTime t) override;
    void FillStates(int period, const DateRec& start, bool whole, const DateRec& end) override;
    void WriteEditorBody(THTMLPage& html, const TPlanningActor* actor, bool editable, int control, bool validate,
        bool manualControls) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control) override;
};

// The weekly schedule (class code 163): `Monday` (9) to `Sunday` (15).
class TNodPlanningWeek : public TNodPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanningWeek);
    TNodPlanningWeek() { SetKindField(TPlanningKind::Weekly); }
    // The plan of a weekday, 1 (Monday) to 7.
    TNodPropPlanningDay* WeekdayPlan(int weekday);
    TNodPropPlanningDay* DayPlanAt(TKernelTime t) override;
    void FillStates(int period, const DateRec& start, bool whole, const DateRec& end) override;
    void WriteEditorBody(THTMLPage& html, const TPlanningActor* actor, bool editable, int control, bool validate,
        bool manualControls) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control) override;
};

// The yearly schedule (class code 164): the year table `Data` (9) and the day types' plans.
class TNodPlanningYear : public TNodPlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPlanningYear);
    TNodPlanningYear();

    // Day d (1..366, in the year's own calendar) of year offset y (7..49); 0 outside.
    std::uint8_t DayType(int yearOffset, int day) const;
    // Sets dirty and the advance's restart; true when the nibble changed.
    bool SetDayType(int yearOffset, int day, int dayType);
    TNodPlanningDayType* DayTypeNode(int n);
    int DayTypeCount() const;
    void AddOrRemoveDayType(std::string_view text, bool add);
    [[nodiscard]] bool ShowSaturday() const { return m_saturday; }
    [[nodiscard]] bool ShowSunday() const { return m_sunday; }
    const std::array<std::uint8_t, kPlanningDataSize>& Table() const { return m_table; }
    // The "Days" tab: the day types and their texts.
    void WriteDayTypes(THTMLPage& html);

    TNodPropPlanningDay* DayPlanAt(TKernelTime t) override;
    void StateChanged(TNodCommand kind) override;
    void WriteEditorBody(THTMLPage& html, const TPlanningActor* actor, bool editable, int control, bool validate,
        bool manualControls) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control) override;

private:
    bool ReadData(QodValue& value);
    bool WriteData(const QodValue& value);

    std::array<std::uint8_t, kPlanningDataSize> m_table {};
    // The table as the BLOB that reads answer (kept, since a value record only points at its buffer).
    std::unique_ptr<TBuffer> m_dataBlob;
    bool m_saturday = false;
    bool m_sunday = false;
};

void RegisterPlanningClasses(TNodClassRegistry& registry);
// Hands the users' week planning editor and its posts' handler to the user page of the current context
// (schedule/PlanningUser.cpp); every schedule does it when made.
void RegisterUserPlanningPages();
