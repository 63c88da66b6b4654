/*
 * Turns the local clock into the number of a schedule's current period. A day's plan holds one
 * 4-bit period per quarter hour; DayPlanAt picks the plan for a moment, and Recompute reads it,
 * weighs a manual hold against it and raises Changed when m_state moves. Edits mostly just mark
 * the schedule dirty for the next tick. Beside m_state, AdvanceStep keeps m_advMode, which enters
 * and leaves one chosen period ahead of the plan. Periods and day types are children found by the
 * names P0, P1 and TD0, TD1, so their numbering has to stay without gaps.
 */
#include "schedule/Planning.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "resources/ResourcesContext.h"
#include "schedule/PlanningRanges.h"
#include "schedule/PlanningTexts.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cstdio>

// ---- the day plan codec -------------------------------------------------------------------------------

namespace {

// Reads the digits that kHex writes. Any other character, lower case letters included, counts as
// 0, so "1a" is read as 0x10.
int HexDigitUpper(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

// Quarters count from 1: 00:00 gives 1, 06:07 is second 22020, so 24 + 1 = 25, and 23:59 gives 96.
int PlanningQuarterOf(TKernelTime t)
{
    const TKernelTime ofDay = TimeOfDay(t);
    return static_cast<int>(ofDay / 900) + 1;
}

// Two quarters share a byte, the odd one in the high half: quarters 1 and 2 are in byte 0, quarter
// 3 is the high half of byte 1. This makes the hexadecimal text read in the order of the day. A
// quarter out of range reads as period 0.
std::uint8_t PlanningDayBytesGet(const TPlanningDayBytes& bytes, int quarter)
{
    if (quarter < 1 || quarter > kPlanningQuarters) return 0;
    const std::uint8_t byte = bytes[static_cast<std::size_t>((quarter + 1) / 2 - 1)];
    return (quarter & 1) != 0 ? static_cast<std::uint8_t>(byte >> 4) : static_cast<std::uint8_t>(byte & 0x0F);
}

// Returns true only if the stored period differs afterwards, which lets the callers raise a change
// just when there is one. Setting quarter 1 to 5 in the byte 0x12 gives 0x52: the neighbour's half
// is kept.
bool PlanningDayBytesSet(TPlanningDayBytes& bytes, int quarter, int period)
{
    if (quarter < 1 || quarter > kPlanningQuarters) return false;
    std::uint8_t& byte = bytes[static_cast<std::size_t>((quarter + 1) / 2 - 1)];
    // Only four bits are stored, so a period of 16 would land as 0.
    const auto nibble = static_cast<std::uint8_t>(period & 0x0F);
    const std::uint8_t next = (quarter & 1) != 0 ? static_cast<std::uint8_t>((byte & 0x0F) | (nibble << 4))
                                                 : static_cast<std::uint8_t>((byte & 0xF0) | nibble);
    if (next == byte) return false;
    byte = next;
    return true;
}

std::string PlanningDayToText(const TPlanningDayBytes& bytes)
{
    // One digit per quarter: the character at position q - 1 is the period of quarter q.
    std::string text(kPlanningQuarters, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    return text;
}

TPlanningDayBytes PlanningDayFromText(std::string_view text)
{
    TPlanningDayBytes bytes {};
    // The length alone tells the two accepted forms apart: exactly kPlanningDayBytes characters
    // are taken as the packed bytes themselves, any other length as hexadecimal digits.
    if (text.size() == kPlanningDayBytes) {
        std::copy(text.begin(), text.end(), bytes.begin());
        return bytes;
    }
    // A short text leaves the rest of the day at period 0, and digits beyond the last byte are
    // ignored.
    for (std::size_t i = 0; i < bytes.size() && 2 * i < text.size(); ++i) {
        // A lone last digit gives the byte 0.
        if (2 * i + 1 >= text.size()) break;
        bytes[i] = static_cast<std::uint8_t>(HexDigitUpper(text[2 * i]) << 4 | HexDigitUpper(text[2 * i + 1]));
    }
    return bytes;
}

// ---- the day plan property ----------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropPlanningDay, TNodPropVirtualString, ClassInfo(7, 160, 307, 0))

bool TNodPropPlanningDay::GetValue(QodValue& value)
{
    QodSetString(value, PlanningDayToText(m_bytes));
    return true;
}

bool TNodPropPlanningDay::SetValue(const QodValue& value)
{
    Assign(PlanningDayFromText(QodValueToText(value)));
    return true;
}

void TNodPropPlanningDay::Assign(const TPlanningDayBytes& bytes)
{
    // Writing the same plan again raises no change, yet SetValue still reports success.
    if (bytes == m_bytes) return;
    m_bytes = bytes;
    Changed();
}

std::uint8_t PlanningDayGet(const TNodPropPlanningDay& plan, int quarter) { return plan.Get(quarter); }

bool PlanningDaySet(TNodPropPlanningDay& plan, int quarter, int period) { return plan.Set(quarter, period); }

// Paints the quarters first to last, both included, and raises one change for the whole span
// instead of one per quarter. Returns whether any quarter differed.
bool PlanningDaySetSpan(TNodPropPlanningDay& plan, int period, int first, int last)
{
    bool changed = false;
    auto paint = [&](int from, int to) {
        // The bounds are cut here, so callers may pass a last of 0 or one beyond the day.
        for (int q = std::max(from, 1); q <= std::min(to, kPlanningQuarters); ++q) changed |= plan.Set(q, period);
    };
    // A last before first runs over midnight: 93 to 4 paints 93 to 96 and then 1 to 4. With last
    // equal to first - 1 the two parts cover the whole day.
    if (last < first) {
        paint(first, kPlanningQuarters);
        paint(1, last);
    } else {
        paint(first, last);
    }
    if (changed) plan.Changed();
    return changed;
}

bool PlanningDaySetRange(
    TNodPropPlanningDay& plan, int period, int startHour, int startMinute, int endHour, int endMinute)
{
    // The clamps keep first between 1 and 96 whatever the form delivers.
    startHour = std::clamp(startHour, 0, 23);
    endHour = std::clamp(endHour, 0, 23);
    startMinute = std::clamp(startMinute, 0, 59);
    endMinute = std::clamp(endMinute, 0, 59);
    // The start is rounded down to its quarter: 08:10 gives 32 + 0 + 1 = 33, the quarter from
    // 08:00.
    const int first = startHour * 4 + startMinute / 15 + 1;
    // The end is a moment, and last is the quarter finishing there: 17:00 gives 68, the one from
    // 16:45. The added minute lets ends written as 17:59 or 23:59 count as full, giving 72 and 96.
    // An end at 00:00 gives 0, so 22:00 to 00:00 paints 89 to 96 and nothing after midnight.
    const int last = endHour * 4 + (endMinute + 1) / 15;
    return PlanningDaySetSpan(plan, period, first, last);
}

// ---- periods and day types ------------------------------------------------------------------------------

std::string PlanningLabelOf(std::string_view text)
{
    // A period's text may be "label=value": "Comfort=21" gives "Comfort" here and "21" in
    // PlanningValueOf. Without "=" the whole text is the label and the value is empty.
    const std::size_t equal = text.find('=');
    return std::string(equal == std::string_view::npos ? text : text.substr(0, equal));
}

std::string PlanningValueOf(std::string_view text)
{
    const std::size_t equal = text.find('=');
    if (equal == std::string_view::npos) return {};
    std::string_view value = text.substr(equal + 1);
    // The second field only, as a split at "=" gives it.
    const std::size_t next = value.find('=');
    return std::string(next == std::string_view::npos ? value : value.substr(0, next));
}

constinit const TNodPropDecl TNodPlanningPeriod::kProps[] = {
    NodProp(TPlanningRangesProp::Monday, "Monday", TNodPlanningDayPlg::StaticClass, 0xB7)
        .When<&TNodPlanningPeriod::UnderRanges>(),
    NodProp(TPlanningRangesProp::Monday + 1, "Tuesday", TNodPlanningDayPlg::StaticClass, 0xB7)
        .When<&TNodPlanningPeriod::UnderRanges>(),
    NodProp(TPlanningRangesProp::Monday + 2, "Wednesday", TNodPlanningDayPlg::StaticClass, 0xB7)
        .When<&TNodPlanningPeriod::UnderRanges>(),
    NodProp(TPlanningRangesProp::Monday + 3, "Thursday", TNodPlanningDayPlg::StaticClass, 0xB7)
        .When<&TNodPlanningPeriod::UnderRanges>(),
    NodProp(TPlanningRangesProp::Monday + 4, "Friday", TNodPlanningDayPlg::StaticClass, 0xB7)
        .When<&TNodPlanningPeriod::UnderRanges>(),
    NodProp(TPlanningRangesProp::Monday + 5, "Saturday", TNodPlanningDayPlg::StaticClass, 0xB7)
        .When<&TNodPlanningPeriod::UnderRanges>(),
    NodProp(TPlanningRangesProp::Monday + 6, "Sunday", TNodPlanningDayPlg::StaticClass, 0xB7)
        .When<&TNodPlanningPeriod::UnderRanges>(),
    NodProp(TPlanningRangesProp::Activity, "Activity", TNodPropBoolean::StaticClass, 0x97)
        .When<&TNodPlanningPeriod::UnderRanges>(),
};
DORVAN_NOD_CLASS_DEF(TNodPlanningPeriod, TNodVarStr31, ClassInfo(7, 161, 307, 0))

bool TNodPlanningPeriod::UnderRanges() const
{
    // Condition for the weekdays and Activity in the table above. Periods are also made directly
    // under a schedule, as P0 and P1, where they serve as a numbered text.
    return Parent() != nullptr && Parent()->IsOfClass(TNodPlanningPlages::StaticClass());
}

constinit const TNodPropDecl TNodPlanningDayType::kProps[] = {
    NodProp(TPlanningProp::DayTypeDay, "Day", TNodPropPlanningDay::StaticClass, 0xB7),
};
DORVAN_NOD_CLASS_DEF(TNodPlanningDayType, TNodVarStr31, ClassInfo(7, 165, 307, 0))

TNodPropPlanningDay* TNodPlanningDayType::Day()
{
    // The lookup asks for the class as well as the ID, which is what makes the static_cast valid.
    // Null means that there is no such child.
    TNod* child = ChildByIdOfClass(TPlanningProp::DayTypeDay, TNodPropPlanningDay::StaticClass());
    return child != nullptr ? static_cast<TNodPropPlanningDay*>(child) : nullptr;
}

void TNodPlanningDayType::PropChanged(TNod& node)
{
    TNodVarStr31::PropChanged(node);
    // Only the plan matters here. The day type's own text is dealt with in
    // TNodPlanning::PropChanged.
    if (&node == this || node.ID() != TPlanningProp::DayTypeDay) return;
    // The day type may be in force right now, so the schedule has to be evaluated again although
    // the minute has not changed.
    if (TNod* above = ParentOfClass(TNodPlanning::StaticClass())) static_cast<TNodPlanning*>(above)->MarkDirty();
}

// ---- the schedule ---------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPlanning::kProps[] = {
    NodProp(TPlanningProp::Kind, "Kind", TNodPropSmall::StaticClass, 0xB7).When<&TNodPlanning::HasManualControls>(),
    NodProp(TPlanningProp::Manual, "Manual", TNodPropSmall::StaticClass, 0xB7).When<&TNodPlanning::HasManualControls>(),
    NodProp(TPlanningProp::ReturnAuto, "ReturnAuto", TNodPropBoolean::StaticClass, 0xB7)
        .When<&TNodPlanning::HasManualControls>(),
    NodProp(TPlanningProp::Advance, "Advance", TNodPropVirtualBoolean::StaticClass, 0xB7)
        .Get<&TNodPlanning::m_advance>()
        .Set<&TNodPlanning::WriteAdvance>(),
    NodProp(TPlanningProp::AdvPeriod, "AdvPeriod", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Get<&TNodPlanning::m_advPeriod>()
        .Set<&TNodPlanning::WriteAdvPeriod>(),
    NodProp(TPlanningProp::AdvTimeStart, "AdvTimeStart", TNodPropVirtualLong::StaticClass, 0xB7)
        .Member<&TNodPlanning::m_advTimeStart>()
        .Range(0, kPlanningAdvanceMaxMinutes),
    NodProp(TPlanningProp::AdvTimeStop, "AdvTimeStop", TNodPropVirtualLong::StaticClass, 0xB7)
        .Member<&TNodPlanning::m_advTimeStop>()
        .Range(0, kPlanningAdvanceMaxMinutes),
    NodProp(TPlanningProp::AdvMode, "AdvMode", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Get<&TNodPlanning::m_advMode>()
        .Set<&TNodPlanning::WriteAdvMode>(),
};
DORVAN_NOD_CLASS_DEF(TNodPlanning, TNodPropIOOutAnalog, ClassInfo(2, 0, kDefaultIcon, 0))

TNodPlanning::TNodPlanning() = default;

std::int32_t TNodPlanning::LocalNow() const { return Root() != nullptr ? Root()->ClockLocal() : NowLocal(); }

// Null when the parent is absent or is no TPlanningOwner, so each use has to test it.
TPlanningOwner* TNodPlanning::Owner() const { return dynamic_cast<TPlanningOwner*>(Parent()); }

std::uint8_t TNodPlanning::Manual()
{
    // A schedule without manual controls counts as automatic. The property holds a signed byte,
    // and the cast back restores the values from 128 up that SetManual stored as negative ones.
    TNod* manual = HasManualControls() ? ChildById(TPlanningProp::Manual) : nullptr;
    return manual != nullptr ? static_cast<std::uint8_t>(manual->GetSmall()) : kPlanningAutomatic;
}

bool TNodPlanning::ReturnAuto()
{
    TNod* returnAuto = HasManualControls() ? ChildById(TPlanningProp::ReturnAuto) : nullptr;
    return returnAuto != nullptr && returnAuto->GetBool();
}

void TNodPlanning::SetManual(std::uint8_t manual)
{
    if (TNod* node = HasManualControls() ? ChildById(TPlanningProp::Manual) : nullptr)
        (void)node->SetSmall(static_cast<std::int8_t>(manual));
}

bool TNodPlanning::WriteAdvance(const QodValue& value)
{
    // The value counts as on if either its number or its boolean field is set, so both kinds of
    // writer are understood.
    const bool on = QodGetLong(value) != 0 || value.boolValue != 0;
    if (on == m_advance) return true;
    m_advance = on;
    ChangedById(TPlanningProp::Advance);
    return true;
}

bool TNodPlanning::WriteAdvPeriod(const QodValue& value)
{
    // The clamp comes before the narrowing: 200 is stored as 14, whereas a bare cast to a signed
    // byte would make it negative.
    const auto period = static_cast<std::int8_t>(std::clamp<std::int32_t>(QodGetLong(value), 0, 14));
    if (period == m_advPeriod) return true;
    m_advPeriod = period;
    ChangedById(TPlanningProp::AdvPeriod);
    return true;
}

bool TNodPlanning::WriteAdvMode(const QodValue& value)
{
    SetAdvMode(static_cast<std::uint8_t>(std::clamp<std::int32_t>(QodGetLong(value), 0, 14)));
    return true;
}

void TNodPlanning::SetAdvMode(std::uint8_t mode)
{
    // Evaluations call this again and again with the same mode, so an equal one must raise no
    // change.
    if (static_cast<std::uint8_t>(m_advMode) == mode) return;
    m_advMode = static_cast<std::int8_t>(mode);
    ChangedById(TPlanningProp::AdvMode);
}

void TNodPlanning::StateChanged(TNodCommand kind)
{
    TNodPropIOOutAnalog::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // The period is computed, never saved.
        SetAttrib(static_cast<std::uint8_t>(Attrib() & ~kAttrWritable));
        if (HasManualControls()) {
            SetManual(kPlanningAutomatic);
            // The default periods are made only where there are none, so existing ones keep their
            // texts.
            if (PeriodCount() == 0) {
                if (auto* p0 = TNod::Create(TNodPlanningPeriod::StaticClass(), "P0", *this))
                    (void)p0->SetValueText(IntlText(TPlanningText::Inactive));
                if (auto* p1 = TNod::Create(TNodPlanningPeriod::StaticClass(), "P1", *this))
                    (void)p1->SetValueText(IntlText(TPlanningText::Active));
            }
        }
        // The user page shows its users' plannings through the context that holds them: told by every
        // schedule made there (a user's among them).
        RegisterUserPlanningPages();
        char id[16];
        // The serial is shared through the context, so each schedule created takes the next
        // number. Serial 26 gives "Pl_0000001A", 11 characters, which fits the 16 with its
        // terminator.
        const std::uint32_t serial = ++ResourcesContext().planningSerial;
        std::snprintf(id, sizeof id, "Pl_%08X", serial);
        m_identifier = id;
        break;
    }
    case TNodCommand::Start:
        // Makes the first tick evaluate, whatever m_lastMinute holds.
        MarkDirty();
        // The last automatic period is not saved: a hold kept over a restart with ReturnAuto would otherwise
        // return to the plan at the first evaluation instead of at the plan's next change.
        if (HasManualControls() && Manual() != kPlanningAutomatic) AnchorLastAutomatic();
        TickEnable(true);
        NotifyProp(TPlanningProp::Advance);
        break;
    case TNodCommand::Tick:
        Recompute();
        // The tick has to be armed again each time. It comes more often than the minute changes,
        // and Recompute returns early in between, so that an edit which only marked the schedule
        // is still picked up soon.
        TickIn(1000);
        break;
    case TNodCommand::ClockSet:
        // The new time may fall in the minute last evaluated, which Recompute would otherwise
        // skip.
        MarkDirty();
        break;
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
    case TNodCommand::MakePassive:
    case TNodCommand::BeforeSave:
        break;
    }
}

void TNodPlanning::AnchorLastAutomatic()
{
    // Records what the plan says now, although a hold hides it. With the plan at 2 and a hold on
    // 1, m_lastAutomatic becomes 2, and the hold ends when the plan first gives something else.
    // Without a plan the old value stays.
    const TKernelTime t = LocalNow();
    if (TNodPropPlanningDay* plan = DayPlanAt(t)) m_lastAutomatic = plan->Get(PlanningQuarterOf(t));
}

void TNodPlanning::PropChanged(TNod& node)
{
    TNodPropIOOutAnalog::PropChanged(node);
    if (&node == this) return;
    // A day type's text (its label and code) written while the schedule runs; its ID tells nothing.
    if (node.IsOfClass(TNodPlanningDayType::StaticClass())) {
        NoteEdit();
        return;
    }
    switch (node.ID()) {
    case TPlanningProp::Manual:
        if (!HasManualControls()) return;
        // Without the mark Recompute would return at once within the same minute, and the
        // operator's choice would wait for the next one. The owner is told last, after the
        // evaluation.
        MarkDirty();
        Recompute();
        if (TPlanningOwner* owner = Owner()) owner->PlanningManualChanged(Manual() >= 128);
        return;
    case TPlanningProp::ReturnAuto: {
        if (!HasManualControls()) return;
        // The return happens at the plan's next change after this moment, not at one before it.
        AnchorLastAutomatic();
        return;
    }
    case TPlanningProp::Advance:
        // Here the owner hears of the switch before the evaluation, whose SetAdvMode may bring it
        // a further call for the mode.
        if (TPlanningOwner* owner = Owner()) owner->PlanningAdvanceChanged(m_advance);
        MarkDirty();
        Recompute();
        return;
    case TPlanningProp::AdvPeriod:
        MarkDirty();
        Recompute();
        return;
    case TPlanningProp::AdvMode:
        if (TPlanningOwner* owner = Owner()) owner->PlanningAdvModeChanged();
        return;
    // Other children go on to the class test below. A changed plan only marks the schedule, so a
    // series of edits costs one evaluation at the next tick.
    default:
        break;
    }
    // A day plan of the schedule itself (daily 9, weekly 9 to 15).
    if (node.IsOfClass(TNodPropPlanningDay::StaticClass())) MarkDirty();
}

std::string TNodPlanning::GetCaption() const
{
    const std::string owner = Parent() != nullptr ? Parent()->GetCaption() : std::string();
    return NodText::Cut(owner + "." + GetName(), 63);
}

bool TNodPlanning::GetValue(QodValue& value)
{
    QodSetSmall(value, static_cast<std::int8_t>(m_state));
    return true;
}

bool TNodPlanning::SetValue(const QodValue& /*value*/)
{
    // The period is the plan's (or the override's): it is not written.
    return false;
}

// The base has no plan: with null, Recompute leaves m_state as it was and StateAt gives 0. The
// daily, weekly and yearly classes override this.
TNodPropPlanningDay* TNodPlanning::DayPlanAt(TKernelTime /*t*/) { return nullptr; }

std::uint8_t TNodPlanning::StateAt(TKernelTime t)
{
    TNodPropPlanningDay* plan = DayPlanAt(t);
    return plan != nullptr ? plan->Get(PlanningQuarterOf(t)) : 0;
}

// Evaluates at most once a minute unless marked dirty. In automatic mode the plan's period becomes
// the state, under a hold the manual one does, and with ReturnAuto a hold ends once the plan has
// moved on from m_lastAutomatic.
void TNodPlanning::Recompute()
{
    const TKernelTime t = LocalNow();
    const std::int32_t minute = static_cast<std::int32_t>(t / 60);
    // The minutes are compared for equality, not order, so a clock that goes back is evaluated
    // too.
    if (!m_dirty && minute == m_lastMinute) return;
    // Cleared before the work, so that a mark set during the evaluation is kept for the next one.
    m_dirty = false;
    m_lastMinute = minute;
    PrepareState();
    TNodPropPlanningDay* plan = DayPlanAt(t);
    if (plan == nullptr) return;
    std::uint8_t a = plan->Get(PlanningQuarterOf(t));
    const std::uint8_t manual = Manual();
    if (manual == kPlanningAutomatic) {
        m_lastAutomatic = a;
        // The anticipation touches m_advMode only; m_state remains the period of the plan itself.
        if (m_advance) AdvanceStep(a, t);
    } else if (a != m_lastAutomatic && ReturnAuto()) {
        // Back to the plan: the change of `Manual` evaluates again (and tells the owner).
        m_lastAutomatic = a;
        // The evaluation that this change causes finds the mode automatic and cannot take this
        // branch again. Whichever of the two evaluations sets m_state first, the other finds it
        // equal and raises no second change.
        SetManual(kPlanningAutomatic);
        if (m_advance) AdvanceStep(a, t);
    } else {
        a = manual;
        // Under a hold nothing is anticipated: the mode simply follows the period held.
        if (m_advance) SetAdvMode(a);
    }
    if (a != m_state) {
        m_state = a;
        Changed();
    }
}

// Walks the plan minute by minute, both ends included, and looks for steps where m_advPeriod
// begins (entries) or where it ends. A window of 60 minutes costs 61 steps, each looking up its
// own day's plan, so it may run over midnight.
std::optional<TKernelTime> TNodPlanning::Scan(TKernelTime from, TKernelTime to, bool entries)
{
    std::optional<TKernelTime> found;
    const auto wanted = static_cast<std::uint8_t>(m_advPeriod);
    // The window's first step is compared with the minute before it, so that an entry or an exit at the very
    // moment of the evaluation is seen.
    std::uint8_t previous = StateAt(from - 60);
    for (TKernelTime step = from; step <= to; step += 60) {
        const std::uint8_t now = StateAt(step);
        if (now != previous) {
            // A later match replaces an earlier one, so the result is the last entry or exit in
            // the window. The steps keep the seconds of the starting time.
            if (entries ? now == wanted : previous == wanted) found = step;
        }
        previous = now;
    }
    return found;
}

// Runs in two phases, told apart by m_advanceRunning. While idle it looks for an entry within
// AdvTimeStart minutes and switches m_advMode to the period early. While running it looks for an
// exit within AdvTimeStop minutes and leaves the period early. The argument a is the plan's period
// at t.
void TNodPlanning::AdvanceStep(std::uint8_t a, TKernelTime t)
{
    // A restart forgets the anticipation under way, and with both times set to t neither the
    // waiting nor the hold below stands in the way.
    if (m_advanceRestart) {
        m_advanceRestart = false;
        m_advanceRunning = false;
        m_nextAdvanceCheck = t;
        m_holdUntil = t;
    }
    // After an early start nothing is checked until the entry itself. Up to then the plan is still
    // outside the period, which the running branch would take for a missed exit.
    if (m_nextAdvanceCheck > t) return;
    const TKernelTime startWindow = t + static_cast<TKernelTime>(m_advTimeStart) * 60;
    const TKernelTime stopWindow = t + static_cast<TKernelTime>(m_advTimeStop) * 60;
    if (m_advanceRunning) {
        const std::optional<TKernelTime> exit = Scan(t, stopWindow, false);
        if (!exit) {
            // No exit ahead while the plan is already out of the period (the clock jumped over the exit): the
            // anticipation ends now rather than holding the period for ever.
            if (a == static_cast<std::uint8_t>(m_advPeriod)) return;
            m_advanceRunning = false;
            SetAdvMode(a);
            m_holdUntil = t;
            return;
        }
        // A new entry lies so near that it would need its own early start, so the period is
        // carried through the gap and the next check waits for that entry.
        if (const std::optional<TKernelTime> entry = Scan(t, startWindow, true)) {
            m_nextAdvanceCheck = *entry;
            return;
        }
        m_advanceRunning = false;
        // Takes the period that follows the exit. With AdvTimeStop 10 and an exit at 18:00, the
        // mode changes at 17:50 to what the plan gives at 18:00.
        SetAdvMode(StateAt(*exit));
        // Until the exit the plan still names the old period, and the last line of this method
        // would put it back at the next minute.
        m_holdUntil = *exit;
        return;
    }
    if (const std::optional<TKernelTime> entry = Scan(t, startWindow, true)) {
        m_advanceRunning = true;
        SetAdvMode(static_cast<std::uint8_t>(m_advPeriod));
        // With AdvTimeStart 30 and an entry at 08:00, the mode changes at 07:30 and the next check
        // is due at 08:00.
        m_nextAdvanceCheck = *entry;
        return;
    }
    // With no anticipation due, the mode follows the plan, once the exit taken early has really
    // passed.
    if (m_holdUntil <= t) SetAdvMode(a);
}

// ---- periods ---------------------------------------------------------------------------------------------

TNodPlanningPeriod* TNodPlanning::Period(int n)
{
    if (n < 0 || n >= kPlanningPeriodsMax) return nullptr;
    TNod* child = ChildByNameOfClass("P" + std::to_string(n), TNodPlanningPeriod::StaticClass());
    return child != nullptr ? static_cast<TNodPlanningPeriod*>(child) : nullptr;
}

int TNodPlanning::PeriodCount() const { return CountChildrenOfClass(TNodPlanningPeriod::StaticClass()); }

std::string TNodPlanning::PeriodText(int n)
{
    TNodPlanningPeriod* period = Period(n);
    return period != nullptr ? period->GetValueText() : std::string();
}

std::string TNodPlanning::LegendText(int n)
{
    const std::string text = PeriodText(n);
    // A text without "=" is shown whole for every kind, as the value form would leave the legend
    // empty. For "Comfort=21", kind 1 shows "Comfort", kind 2 "21" and any other the full text.
    if (text.find('=') == std::string::npos) return text;
    TNod* kind = HasManualControls() ? ChildById(TPlanningProp::Kind) : nullptr;
    switch (kind != nullptr ? kind->GetSmall() : 0) {
    case 1:
        return PlanningLabelOf(text);
    case 2:
        return PlanningValueOf(text);
    default:
        return text;
    }
}

void TNodPlanning::SetPeriodText(int n, std::string_view text)
{
    TNodPlanningPeriod* period = Period(n);
    if (period == nullptr) return;
    if (StrSameText(period->GetValueText(), text)) return;
    (void)period->SetValueText(text);
    Changed();
}

// Adds at the end or removes from the end only. A new period is named after the count, so with P0
// to P2 present the next is P3, and a removal in the middle would make that name clash. The text
// is not used when removing.
void TNodPlanning::AddOrRemovePeriod(std::string_view text, bool add)
{
    const int count = PeriodCount();
    if (add) {
        if (count >= PeriodsMax()) return;
        TNod* made = TNod::Create(TNodPlanningPeriod::StaticClass(), "P" + std::to_string(count), *this);
        if (made == nullptr) return;
        (void)made->SetValueText(text);
        // A child made while the schedule runs has missed the Start command that the others had.
        if (State() == TNodState::Running) made->Command(TNodCommand::Start);
        return;
    }
    if (count <= PeriodsMin()) return;
    if (TNodPlanningPeriod* last = Period(count - 1)) FreeChild(*last);
}

void TNodPlanning::ClearPeriods()
{
    // Calls made at the minimum do nothing, so PeriodsMin() periods remain rather than none.
    for (int i = 0; i < kPlanningPeriodsMax; ++i) AddOrRemovePeriod({}, false);
}

void TNodPlanning::FillStates(int /*period*/, const DateRec& /*start*/, bool /*whole*/, const DateRec& /*end*/) { }

// ---- the daily schedule -----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPlanningDay::kProps[] = {
    NodProp(TPlanningProp::Day, "Day", TNodPropPlanningDay::StaticClass, 0xB7),
};
DORVAN_NOD_CLASS_DEF(TNodPlanningDay, TNodPlanning, ClassInfo(2, 162, kDefaultIcon, 0))

TNodPropPlanningDay* TNodPlanningDay::DayPlanAt(TKernelTime /*t*/)
{
    TNod* child = ChildByIdOfClass(TPlanningProp::Day, TNodPropPlanningDay::StaticClass());
    return child != nullptr ? static_cast<TNodPropPlanningDay*>(child) : nullptr;
}

void TNodPlanningDay::FillStates(int period, const DateRec& start, bool whole, const DateRec& end)
{
    // The time is ignored by the daily DayPlanAt, so 0 serves. Likewise only the hours and minutes
    // of start and end are used, not their dates.
    TNodPropPlanningDay* plan = DayPlanAt(0);
    if (plan == nullptr) return;
    if (whole) {
        (void)PlanningDaySetSpan(*plan, period, 1, kPlanningQuarters);
        return;
    }
    (void)PlanningDaySetRange(*plan, period, start.hour, start.minute, end.hour, end.minute);
}

// ---- the weekly schedule ----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPlanningWeek::kProps[] = {
    NodProp(TPlanningProp::Monday, "Monday", TNodPropPlanningDay::StaticClass, 0xB7),
    NodProp(TPlanningProp::Monday + 1, "Tuesday", TNodPropPlanningDay::StaticClass, 0xB7),
    NodProp(TPlanningProp::Monday + 2, "Wednesday", TNodPropPlanningDay::StaticClass, 0xB7),
    NodProp(TPlanningProp::Monday + 3, "Thursday", TNodPropPlanningDay::StaticClass, 0xB7),
    NodProp(TPlanningProp::Monday + 4, "Friday", TNodPropPlanningDay::StaticClass, 0xB7),
    NodProp(TPlanningProp::Monday + 5, "Saturday", TNodPropPlanningDay::StaticClass, 0xB7),
    NodProp(TPlanningProp::Monday + 6, "Sunday", TNodPropPlanningDay::StaticClass, 0xB7),
};
DORVAN_NOD_CLASS_DEF(TNodPlanningWeek, TNodPlanning, ClassInfo(2, 163, kDefaultIcon, 0))

TNodPropPlanningDay* TNodPlanningWeek::WeekdayPlan(int weekday)
{
    // Weekdays count from 1 for Monday to 7 for Sunday, matching the order of the property IDs.
    // Anything else has no plan.
    if (weekday < 1 || weekday > 7) return nullptr;
    TNod* child = ChildByIdOfClass(TPlanningProp::Monday + weekday - 1, TNodPropPlanningDay::StaticClass());
    return child != nullptr ? static_cast<TNodPropPlanningDay*>(child) : nullptr;
}

TNodPropPlanningDay* TNodPlanningWeek::DayPlanAt(TKernelTime t) { return WeekdayPlan(WeekDay(t)); }

void TNodPlanningWeek::FillStates(int period, const DateRec& start, bool whole, const DateRec& end)
{
    constexpr int kWeek = 7 * kPlanningQuarters;
    int first = 0;
    int last = kWeek; // excluded
    if (!whole) {
        // Counts the quarters of the week from 0, with day 1 as Monday: day 2 at 08:30 gives 96 +
        // 32 + 2 = 130.
        auto index = [](const DateRec& x) { return (x.day - 1) * kPlanningQuarters + x.hour * 4 + x.minute / 15; };
        first = index(start);
        last = std::min(index(end), kWeek);
        // Unlike the daily span, one that ends before it starts is dropped, not carried round the
        // week's end. Equal ends pass but paint nothing.
        if (last <= 0 || last < first || first < 0) return;
    }
    for (int weekday = 1; weekday <= 7; ++weekday) {
        TNodPropPlanningDay* plan = WeekdayPlan(weekday);
        const int dayFirst = (weekday - 1) * kPlanningQuarters;
        // Cuts the span to this day. Day 1 at 22:00 to day 2 at 06:00 is 88 to 120 with the end
        // excluded, so Monday gets the quarters 89 to 96 and Tuesday 1 to 24.
        const int from = std::max(first, dayFirst);
        const int to = std::min(last, dayFirst + kPlanningQuarters) - 1;
        // Days outside the span must be skipped here, because PlanningDaySetSpan would take their
        // reversed bounds for a run over midnight.
        if (plan == nullptr || from > to) continue;
        (void)PlanningDaySetSpan(*plan, period, from - dayFirst + 1, to - dayFirst + 1);
    }
}

// ---- the yearly schedule ----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPlanningYear::kProps[] = {
    NodProp(TPlanningProp::YearData, "Data", TNodPropVirtualBLOB::StaticClass, 0xB7)
        .Get<&TNodPlanningYear::ReadData>()
        .Set<&TNodPlanningYear::WriteData>(),
    NodProp(TPlanningProp::YearSaturday, "Saturday", TNodPropVirtualBoolean::StaticClass, 0xB7)
        .Member<&TNodPlanningYear::m_saturday>(),
    NodProp(TPlanningProp::YearSunday, "Sunday", TNodPropVirtualBoolean::StaticClass, 0xB7)
        .Member<&TNodPlanningYear::m_sunday>(),
};
DORVAN_NOD_CLASS_DEF(TNodPlanningYear, TNodPlanning, ClassInfo(2, 164, kDefaultIcon, 0))

TNodPlanningYear::TNodPlanningYear()
    : m_dataBlob(std::make_unique<TBuffer>(kPlanningDataSize, 0))
{
    SetKindField(TPlanningKind::Yearly);
}

bool TNodPlanningYear::ReadData(QodValue& value)
{
    // The value is given a pointer to this buffer, which is a member so that it outlives the call.
    // The next read refills the same buffer.
    m_dataBlob->SetStr(std::string_view(reinterpret_cast<const char*>(m_table.data()), m_table.size()));
    QodSetBlob(value, m_dataBlob.get());
    return true;
}

bool TNodPlanningYear::WriteData(const QodValue& value)
{
    const TBuffer* buffer = QodValueToBuffer(value);
    // A table of another size is not ours: it is ignored whole.
    if (buffer == nullptr || buffer->Size() != kPlanningDataSize) return false;
    // An identical table is accepted without a change or a new evaluation.
    if (std::equal(m_table.begin(), m_table.end(), buffer->Data())) return true;
    std::copy(buffer->Data(), buffer->Data() + kPlanningDataSize, m_table.begin());
    MarkDirty();
    ChangedById(TPlanningProp::YearData);
    return true;
}

// Each year has its own row of kPlanningYearBytes, two days to a byte. The halves lie the other
// way round than in a day plan: the odd day is in the low one. Day 60 is in byte 29, high half.
// Outside the table the answer is 0, the first day type.
std::uint8_t TNodPlanningYear::DayType(int yearOffset, int day) const
{
    if (yearOffset < kPlanningFirstYear || yearOffset > kPlanningLastYear || day < 1 || day > 366) return 0;
    const std::uint8_t byte = m_table[static_cast<std::size_t>(yearOffset - kPlanningFirstYear) * kPlanningYearBytes
        + static_cast<std::size_t>((day - 1) / 2)];
    return (day & 1) != 0 ? static_cast<std::uint8_t>(byte & 0x0F) : static_cast<std::uint8_t>(byte >> 4);
}

bool TNodPlanningYear::SetDayType(int yearOffset, int day, int dayType)
{
    if (yearOffset < kPlanningFirstYear || yearOffset > kPlanningLastYear || day < 1 || day > 366) return false;
    std::uint8_t& byte = m_table[static_cast<std::size_t>(yearOffset - kPlanningFirstYear) * kPlanningYearBytes
        + static_cast<std::size_t>((day - 1) / 2)];
    const auto nibble = static_cast<std::uint8_t>(dayType & 0x0F);
    const std::uint8_t next = (day & 1) != 0 ? static_cast<std::uint8_t>((byte & 0xF0) | nibble)
                                             : static_cast<std::uint8_t>((byte & 0x0F) | (nibble << 4));
    // Marks the schedule even if the day type turns out to be the same, which costs no more than
    // one extra evaluation. The change itself is raised only for a real difference.
    MarkDirty();
    if (next == byte) return false;
    byte = next;
    ChangedById(TPlanningProp::YearData);
    return true;
}

TNodPlanningDayType* TNodPlanningYear::DayTypeNode(int n)
{
    if (n < 0 || n >= kPlanningPeriodsMax) return nullptr;
    TNod* child = ChildByNameOfClass("TD" + std::to_string(n), TNodPlanningDayType::StaticClass());
    return child != nullptr ? static_cast<TNodPlanningDayType*>(child) : nullptr;
}

int TNodPlanningYear::DayTypeCount() const { return CountChildrenOfClass(TNodPlanningDayType::StaticClass()); }

// Keeps the names TD0, TD1 and so on gapless in the way AddOrRemovePeriod does, since the year
// table refers to day types by number.
void TNodPlanningYear::AddOrRemoveDayType(std::string_view text, bool add)
{
    const int count = DayTypeCount();
    if (add) {
        if (count >= kPlanningPeriodsMax) return;
        TNod* made = TNod::Create(TNodPlanningDayType::StaticClass(), "TD" + std::to_string(count), *this);
        if (made == nullptr) return;
        (void)made->SetValueText(text);
        if (State() == TNodState::Running) made->Command(TNodCommand::Start);
        return;
    }
    // At least two day types remain, as many as the first start makes.
    if (count <= 2) return;
    if (TNodPlanningDayType* last = DayTypeNode(count - 1)) FreeChild(*last);
    // Dates may still carry the removed number, and DayPlanAt now resolves them to TD0.
    MarkDirty();
}

TNodPropPlanningDay* TNodPlanningYear::DayPlanAt(TKernelTime t)
{
    // Two steps: the year table gives the date's day type number, and that day type's child holds
    // the plan.
    const DateRec date = SecondsToDate(t);
    const int n = DayType(date.year, DayOfYear(date));
    TNodPlanningDayType* dayType = DayTypeNode(n);
    // A number without a day type falls back to the first one, so such a date still has a plan as
    // long as TD0 exists.
    if (dayType == nullptr) dayType = DayTypeNode(0);
    return dayType != nullptr ? dayType->Day() : nullptr;
}

void TNodPlanningYear::StateChanged(TNodCommand kind)
{
    // The day types have to exist before the base handles Start, because under a hold it reads the
    // plan in force to anchor the last automatic period.
    if (kind == TNodCommand::Start && DayTypeCount() == 0) {
        const std::string base = IntlText(TPlanningText::Planning);
        AddOrRemoveDayType(base + "1", true);
        AddOrRemoveDayType(base + "2", true);
    }
    TNodPlanning::StateChanged(kind);
}

void RegisterPlanningClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropPlanningDay::StaticClass());
    registry.Register(TNodPlanningPeriod::StaticClass());
    registry.Register(TNodPlanningDayType::StaticClass());
    registry.Register(TNodPlanningDay::StaticClass());
    registry.Register(TNodPlanningWeek::StaticClass());
    registry.Register(TNodPlanningYear::StaticClass());
}
