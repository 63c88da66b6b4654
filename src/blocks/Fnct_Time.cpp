/*
 * Time-driven function blocks: triggered timers and relays, free-running and clock-aligned pulse
 * generators, and delay lines that replay an input some steps later. Evaluate polls in each block:
 * it compares stored deadlines or the local clock with the present time and then writes the
 * output. Between evaluations, PropChanged latches rising inputs or recomputes values derived from
 * the settings, so Evaluate finds them ready. The two shared bases hold the trigger latch and the
 * sample ring, and their derived blocks consume them. The synchronized generator and the delay
 * lines need the Start state before they run, since it derives the period and offset and allocates
 * the ring.
 */
#include "blocks/Fnct_Time.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Text and image numbers of one block. The caption and icon go into its class information, while
// the picture is handed over at drawing time by SetDraw.
struct TTimeDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
constexpr TTimeDraw kTemporisateurDraw { 1630001, 1721177, 1721278 }; // "Temporization"
constexpr TTimeDraw kTeleBreakerDraw { 1630201, 1721442, 1721548 }; // "Telebreaker"
constexpr TTimeDraw kGPulseDraw { 1630401, 1715977, 1716082 }; // "Impulse generator"
constexpr TTimeDraw kGPulseSyncDraw { 1630601, 1716260, 1716379 }; // "Générateur Synchronisé"
constexpr TTimeDraw kDelayDigitalDraw { 1630801, 1712897, 1713002 }; // "Digital signal delay"
constexpr TTimeDraw kDelayAnalogDraw { 1631001, 1713230, 1713336 }; // "Analogue signal delay"

constexpr std::int32_t kTextHalfSecond = 1631201; // "500 Ms"
constexpr std::int32_t kTextNo = 1631401; // "No"
constexpr std::int32_t kTextDay = 1631601; // "Day"
constexpr std::int32_t kTextMonth = 1631801; // "Month"
constexpr std::int32_t kTextYear = 1632001; // "Year"
constexpr std::int32_t kTextAtMidnight = 1632201; // "à minuit", "le 1er à minuit", "le 1er janvier à minuit"

// ClassInfo takes the icon before the caption, the reverse of the field order in TTimeDraw.
constexpr TNodClassInfo InfoOf(std::int32_t code, const TTimeDraw& draw)
{
    return ClassInfo(0, code, draw.icon, draw.caption);
}

// Call it after the base GetDrawInfo, whose picture and group it replaces.
void SetDraw(TFnctDrawInfo& info, const TTimeDraw& draw, std::int32_t group)
{
    info.picture = draw.picture;
    info.groupText = group;
}

// The divisors of the second and minute tops, and of the hour tops.
constexpr std::array<std::int32_t, 11> kMinuteDivisors { 1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30 };
// The entries divide 24, as those above divide 60, so the tops fall at the same clock times every
// day. TopValue stores the 1-based position in a table, not the divisor, so inserting or
// reordering entries changes the meaning of saved settings.
constexpr std::array<std::int32_t, 7> kHourDivisors { 1, 2, 3, 4, 6, 8, 12 };

} // namespace

// Truncates toward zero and saturates to 32 bits: -2.7 gives -2, and 3000000000 gives 2147483647.
std::int32_t FnctWholeSeconds(double x)
{
    // Only NaN differs from itself; it counts as 0 seconds.
    if (!(x == x)) return 0;
    const double t = std::trunc(x);
    // Both bounds are tested before the cast, because converting a double outside the range of the
    // integer type is undefined behaviour.
    if (t >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (t <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

// A node in a tree takes the time from its root, so blocks under the same root share one clock; a
// detached node falls back to the system's local time.
TKernelTime FnctLocalNow(const TNod& node) { return node.Root() != nullptr ? node.Root()->ClockLocal() : NowLocal(); }

DateRec FnctLocalDate(const TNod& node) { return SecondsToDate(FnctLocalNow(node)); }

// ---- timer and relay -------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodFnctTriggered, TNodFnctDynIO, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))

void TNodFnctTriggered::StateChanged(TNodCommand kind)
{
    TNodFnctDynIO::StateChanged(kind);
    // The inputs are configured once, at creation: at least one Boolean input, with ids counting
    // up from kPropFirstIn. PropChanged relies on that numbering.
    if (kind != TNodCommand::Create) return;
    TConfig config;
    config.cls = &TNodPropIOInBoolean::StaticClass();
    config.firstId = kPropFirstIn;
    config.minCount = 1;
    config.orderBase = 0;
    Configure(config);
}

// Latches a rise as soon as it is reported, so an input that goes up and down again between two
// evaluations still triggers the block.
void TNodFnctTriggered::PropChanged(TNod& node)
{
    // A change is told only when the value changed: an input that is now true has just risen.
    const std::int32_t id = node.ID();
    // Inputs occupy the ids from kPropFirstIn up to kPropFirstIn + Count() - 1. A falling input is
    // also consumed here, and it leaves a pending trigger in place.
    if (node.Parent() == this && id >= kPropFirstIn && id < kPropFirstIn + Count()) {
        if (node.GetBool()) m_trigger = true;
        return;
    }
    TNodFnctDynIO::PropChanged(node);
}

// Reads and clears the latch in one step. Several rises before one evaluation therefore count as a
// single trigger, and a second call in the same evaluation would return false.
bool TNodFnctTriggered::TakeTrigger()
{
    const bool was = m_trigger;
    m_trigger = false;
    return was;
}

void TNodFnctTriggered::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctDynIO::GetDrawInfo(info);
    info.groupText = TFnctText::GroupTime;
}

constinit const TNodPropDecl TNodFnctTemporisateur::kProps[] = {
    FnctParam(kPropTempo, "Tempo", TNodPropVirtualLong::StaticClass).Member<&TNodFnctTemporisateur::m_tempo>(),
    FnctIO(kPropOut, "Out", TNodPropIOOutDigital::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTemporisateur, TNodFnctTriggered, InfoOf(581, kTemporisateurDraw))

void TNodFnctTemporisateur::StateChanged(TNodCommand kind)
{
    TNodFnctTriggered::StateChanged(kind);
    // The deadline starts at the present uptime, not a Tempo ahead, because no trigger has come
    // yet.
    if (kind == TNodCommand::Create) m_deadline = Uptime();
}

void TNodFnctTemporisateur::Evaluate()
{
    // A rising input while the output is on restarts the whole Tempo.
    if (TakeTrigger()) {
        // Out is set true without asking the timer, so a trigger shows for at least this
        // evaluation, even with a Tempo of 0.
        TimerSet(m_deadline, m_tempo);
        OutBool(kPropOut, true);
        return;
    }
    OutBool(kPropOut, !TimerExpired(m_deadline));
}

void TNodFnctTemporisateur::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctTriggered::GetDrawInfo(info);
    SetDraw(info, kTemporisateurDraw, TFnctText::GroupTime);
}

constinit const TNodPropDecl TNodFnctTeleBreaker::kProps[] = {
    FnctParam(kPropMaxDelay, "MaxDelay", TNodPropVirtualLong::StaticClass)
        .Member<&TNodFnctTeleBreaker::m_maxDelay>()
        .Range(0, kMaxDelayMax),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualDigital::StaticClass, 0).Member<&TNodFnctTeleBreaker::m_state>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTeleBreaker, TNodFnctTriggered, InfoOf(518, kTeleBreakerDraw))

void TNodFnctTeleBreaker::Evaluate()
{
    // The new state is worked out in a copy; m_state keeps the old one until UpdateBool receives
    // both at the end.
    bool state = m_state;
    if (TakeTrigger()) {
        // Each trigger toggles the relay, and the time limit is armed only when it switches on.
        // With a MaxDelay of 60, a trigger at 0 s switches on; a second at 20 s switches off, and
        // without it the relay drops out at 60 s. A MaxDelay of 0 disables the limit.
        state = !m_state;
        if (state) TimerSet(m_deadline, m_maxDelay);
    } else if (m_state && m_maxDelay > 0 && TimerExpired(m_deadline)) {
        state = false;
    }
    UpdateBool(kPropOut, state, m_state);
}

void TNodFnctTeleBreaker::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctTriggered::GetDrawInfo(info);
    SetDraw(info, kTeleBreakerDraw, TFnctText::GroupTime);
}

// ---- free-running pulse ----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctGPulse::kProps[] = {
    FnctParam(kPropTempoTrue, "TempoTrue", TNodPropVirtualLong::StaticClass)
        .Member<&TNodFnctGPulse::m_tempoTrue>()
        .Range(1, kTempoMax),
    FnctParam(kPropTempoFalse, "TempoFalse", TNodPropVirtualLong::StaticClass)
        .Member<&TNodFnctGPulse::m_tempoFalse>()
        .Range(1, kTempoMax),
    FnctIO(kPropOut, "Out", TNodPropIOOutDigital::StaticClass, 1),
    FnctIO(kPropReset, "Reset", TNodPropIOInBoolean::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctGPulse, TNodFnct, InfoOf(325, kGPulseDraw))

void TNodFnctGPulse::Evaluate()
{
    if (InBool(kPropReset)) {
        // Held off: the first change after the release comes TempoFalse seconds after the last held cycle.
        m_level = false;
        TimerSet(m_deadline, m_tempoFalse);
    } else if (TimerExpired(m_deadline)) {
        // The level flips first, so the deadline is loaded with the duration of the level now
        // beginning. TempoTrue 2 and TempoFalse 3 give 2 s on and 3 s off.
        m_level = !m_level;
        TimerSet(m_deadline, m_level ? m_tempoTrue : m_tempoFalse);
    }
    OutBool(kPropOut, m_level);
}

void TNodFnctGPulse::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kGPulseDraw, TFnctText::GroupGenerators);
}

// ---- pulse on the local clock ----------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctGPulseSync::kProps[] = {
    FnctIO(kPropReset, "Reset", TNodPropIOInBoolean::StaticClass, 0),
    FnctIO(kPropOffset, "Offset", TNodPropIOInAnalog::StaticClass, 2),
    FnctParam(kPropTempoTrue, "TempoTrue", TNodPropVirtualLong::StaticClass)
        .Get<&TNodFnctGPulseSync::m_tempoTrue>()
        .Set<&TNodFnctGPulseSync::WriteTempoTrue>(),
    FnctParam(kPropTopUnit, "TopUnit", TNodPropVirtualSmall::StaticClass)
        .Get<&TNodFnctGPulseSync::m_topUnit>()
        .Set<&TNodFnctGPulseSync::WriteTopUnit>(),
    FnctParam(kPropTopValue, "TopValue", TNodPropVirtualSmall::StaticClass)
        .Get<&TNodFnctGPulseSync::m_topValue>()
        .Set<&TNodFnctGPulseSync::WriteTopValue>(),
    FnctIO(kPropOut, "Out", TNodPropIOOutDigital::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctGPulseSync, TNodFnct, InfoOf(675, kGPulseSyncDraw))

int TNodFnctGPulseSync::DivisorMax(int unit)
{
    if (unit == kUnitHour) return static_cast<int>(kHourDivisors.size());
    if (unit >= kUnitDay) return 1;
    return static_cast<int>(kMinuteDivisors.size());
}

// Length in seconds between two tops. Divisor is a position in the table: unit 2 with position 9
// reads 15 and gives 900 s, and the hour unit with position 7 reads 12 and gives 43200 s.
std::int32_t TNodFnctGPulseSync::PeriodOf(int unit, int divisor)
{
    const auto entry = [divisor](const auto& table) {
        // The clamp keeps the table lookup in bounds for whatever position is stored.
        const int n = std::clamp(divisor, 1, static_cast<int>(table.size()));
        return table[static_cast<std::size_t>(n - 1)];
    };
    switch (unit) {
    case 1:
        return entry(kMinuteDivisors);
    case 2:
        return 60 * entry(kMinuteDivisors);
    case kUnitHour:
        return 3600 * entry(kHourDivisors);
    case kUnitDay:
        return kSecondsPerDay;
    case kUnitMonth:
        return 28 * kSecondsPerDay; // the bound of TempoTrue and Offset; the tops follow the calendar
    case kUnitYear:
        return kYearSeconds;
    default:
        return 0;
    }
}

// Longest pulse accepted by a write: one second less than the period, so the output drops before
// the next top. A 900 s period allows 899 s; a one-second period keeps the minimum of 1. Without a
// unit there is no period to respect.
std::int32_t TNodFnctGPulseSync::TempoHigh() const
{
    if (m_topUnit == kUnitNone) return std::numeric_limits<std::int32_t>::max();
    return std::max(1, m_period - 1);
}

void TNodFnctGPulseSync::WriteTempoTrue(const QodValue& value)
{
    const std::int64_t v = std::clamp<std::int64_t>(QodGetLong(value), 1, TempoHigh());
    UpdateLong(kPropTempoTrue, static_cast<std::int32_t>(v), m_tempoTrue);
}

void TNodFnctGPulseSync::WriteTopUnit(const QodValue& value)
{
    // The clamp comes before the narrowing to 8 bits, so a written 300 becomes kUnitYear and does
    // not wrap to 44.
    const auto unit = static_cast<std::int8_t>(std::clamp<std::int32_t>(QodGetLong(value), 0, kUnitYear));
    // The divisor number stays inside the new unit's table: a 9 (15 minutes) under the hours, whose table
    // has 7 entries, becomes 7 (12 hours).
    const std::int8_t before = m_topValue;
    if (unit <= kUnitHour && m_topValue > DivisorMax(unit)) m_topValue = static_cast<std::int8_t>(DivisorMax(unit));
    // The divisor position is already lowered at this point, so a TopChanged run on the unit's
    // change computes the period from a matching pair.
    UpdateSmall(kPropTopUnit, unit, m_topUnit);
    // m_topValue was assigned directly above, so its change has to be announced separately.
    if (m_topValue != before) ChangedById(kPropTopValue);
}

void TNodFnctGPulseSync::WriteTopValue(const QodValue& value)
{
    // The day, month and year tops have no divisor.
    if (m_topUnit >= kUnitDay) return;
    const auto n = static_cast<std::int8_t>(std::clamp<std::int32_t>(QodGetLong(value), 1, DivisorMax(m_topUnit)));
    UpdateSmall(kPropTopValue, n, m_topValue);
}

// Brings everything that depends on the period back in line. The period comes first, since both
// the pulse length and the offset are bounded by it. Going from 3600 s to 900 s with a TempoTrue
// of 1800 shortens the pulse to 899.
void TNodFnctGPulseSync::TopChanged()
{
    if (m_topUnit != kUnitNone) m_period = PeriodOf(m_topUnit, m_topValue);
    if (m_tempoTrue > m_period) {
        std::int32_t tempo = m_period;
        if (tempo > 1) --tempo;
        UpdateLong(kPropTempoTrue, tempo, m_tempoTrue);
    }
    OffsetChanged();
}

// Derives the whole-second offset that Evaluate uses. With a unit chosen it stays strictly within
// one period either way: -899 to 899 for 900 s.
void TNodFnctGPulseSync::OffsetChanged()
{
    std::int32_t offset = FnctWholeSeconds(InAnalog(kPropOffset));
    if (m_topUnit != kUnitNone) offset = std::clamp(offset, 1 - m_period, m_period - 1);
    // Stored before the input is written below. If that write reports a change and leads back
    // here, the second pass finds the input equal to the offset and writes nothing more.
    m_offset = offset;
    TNod* input = ChildById(kPropOffset);
    if (input == nullptr || !input->IsOfClass(TNodPropIOInAnalog::StaticClass())) return;
    // An unlinked input shows the offset in use; a linked one keeps its source's value (the page shows both).
    if (!static_cast<TNodPropIOInAnalog*>(input)->IsLinked() && input->GetDouble() != offset)
        (void)input->SetDouble(offset);
}

void TNodFnctGPulseSync::StateChanged(TNodCommand kind)
{
    TNodFnct::StateChanged(kind);
    if (kind != TNodCommand::Start) return;
    // The period and offset are not properties, so they are rebuilt from the loaded settings at
    // start.
    TopChanged();
    MsTimerStop(m_msTimer);
}

void TNodFnctGPulseSync::PropChanged(TNod& node)
{
    if (node.Parent() != this) {
        TNodFnct::PropChanged(node);
        return;
    }
    switch (node.ID()) {
    case kPropReset:
        // A rising Reset also drops a half-second pulse in progress, so its remaining time does
        // not carry over past the release.
        if (node.GetBool()) MsTimerStop(m_msTimer);
        return;
    case kPropOffset:
        OffsetChanged();
        return;
    case kPropTopUnit:
    case kPropTopValue:
        TopChanged();
        return;
    default:
        TNodFnct::PropChanged(node);
    }
}

// Once the previous pulse is over, computes d, the seconds left until the next top, and starts a
// pulse when d is exactly 0. A top is recognised only during its own second, so a top second in
// which the block is not evaluated gives no pulse.
void TNodFnctGPulseSync::Evaluate()
{
    const std::int32_t now = Uptime();
    if (InBool(kPropReset) || m_topUnit == kUnitNone) {
        m_level = false;
        // Marking this second as done keeps a release within it from starting a pulse before the
        // next second.
        m_lastStep = now;
        OutBool(kPropOut, false);
        return;
    }
    // One step a second, but for the one-second period whose pulse lasts 500 ms.
    if (now == m_lastStep && m_period != 1) {
        OutBool(kPropOut, m_level);
        return;
    }
    bool over = false;
    if (m_period == 1) {
        // Once the 500 ms are over the timer is stopped, and the next pulse can begin only if
        // MsTimerExpired reports a stopped timer as expired.
        over = MsTimerExpired(m_msTimer);
        if (over) MsTimerStop(m_msTimer);
    } else {
        over = TimerExpired(m_deadline);
    }
    if (over) {
        m_level = false;
        const std::int64_t t = FnctLocalNow(*this);
        const std::int64_t day = kSecondsPerDay;
        // Any nonzero value means that this is not a top.
        std::int64_t d = 1;
        if (m_topUnit <= kUnitDay) {
            if (m_period != 1) {
                // With a 900 s period and an offset of 60, 60 s past the quarter gives 900 - 60 +
                // 60 = 900, and the modulo turns it into 0. With an offset of -60, 840 s past
                // gives 900 - 840 - 60 = 0 directly. Negative results mean the shifted top has
                // passed and are left as they are.
                d = m_period - (t % m_period) + m_offset;
                if (d > 0) d %= m_period;
            } else if (now != m_lastStep) {
                // A one-second period has a top at each new second. Later evaluations in the same
                // second keep d at 1, so the output stays low after its half second.
                d = 0;
            }
        } else if (m_topUnit == kUnitMonth) {
            const DateRec date = FnctLocalDate(*this);
            // The cycle is the real length of the current month, in seconds. DateRec counts years
            // from 2000.
            const std::int64_t c = DaysInMonth(2000 + date.year, date.month) * day;
            // The day counts from 1, hence the added day. At midnight on the 1st with no offset,
            // the terms leave exactly c, which the modulo turns into 0; an offset of -3600 reaches
            // 0 at 23:00 on the last day.
            d = c - date.day * day - (t % day) + day + m_offset;
            if (d > 0) d %= c;
        } else {
            const DateRec date = FnctLocalDate(*this);
            // The length of February tells a leap year from a common one.
            const std::int64_t n = DaysInMonth(2000 + date.year, 2) == 29 ? 366 : 365;
            const std::int64_t c = n * day;
            // Same scheme over the year: on 1 January at midnight, (n - 1) days plus one day make
            // the full cycle, and the modulo gives 0.
            d = (n - DayOfYear(date)) * day + day - (t % day) + m_offset;
            if (d > 0) d %= c;
        }
        // Reached only with no pulse running, so a top cannot extend a pulse still in progress.
        if (d == 0) {
            m_level = true;
            if (m_period == 1)
                MsTimerSet(m_msTimer, 500);
            else
                TimerSet(m_deadline, m_tempoTrue);
        }
    }
    m_lastStep = now;
    OutBool(kPropOut, m_level);
}

// Draws the page editor for the settings that need more than a plain field. Cases that break out,
// such as read-only ones, end in the base class's rendering.
void TNodFnctGPulseSync::WriteValueEditor(THTMLPage& html, TNod& node, bool editable)
{
    if (node.Parent() != this) {
        TNodFnct::WriteValueEditor(html, node, editable);
        return;
    }
    switch (node.ID()) {
    case kPropOffset: {
        // A linked input belongs to its source, so its value is shown as text even on an editable
        // page.
        const bool linked
            = node.IsOfClass(TNodPropIOInAnalog::StaticClass()) && static_cast<TNodPropIOInAnalog&>(node).IsLinked();
        if (!linked && editable) {
            html.WriteSecondsInput(node.GetRootPath(), node.GetValueText());
            return;
        }
        html.Text(node.GetValueText());
        // The offset in use follows in parentheses when it differs from the input: a linked value
        // of 1000 under a 900 s period is followed by (899), and 12.5 by (12).
        if (FnctWholeSeconds(node.GetDouble()) != m_offset || node.GetDouble() != std::trunc(node.GetDouble()))
            html.Text(" (" + std::to_string(m_offset) + ")");
        return;
    }
    case kPropTempoTrue:
        // With a one-second period Evaluate ignores TempoTrue and pulses for 500 ms, so that fixed
        // duration is shown in place of the stored number.
        if (m_period == 1 && m_topUnit != kUnitNone) {
            html.Text(HTMLIntlText(kTextHalfSecond));
            return;
        }
        if (!editable) break;
        html.WriteSecondsInput(node.GetRootPath(), node.GetValueText());
        return;
    case kPropTopUnit: {
        if (!editable) break;
        // The position in this array is the unit code written back by the option, so the order
        // must match the unit constants.
        static constexpr std::array<std::int32_t, 7> kUnits { kTextNo, TFnctText::Second, TFnctText::Minute,
            TFnctText::Hour, kTextDay, kTextMonth, kTextYear };
        html.SelectBegin(1, 0, true, node.GetRootPath());
        for (int unit = 0; unit < static_cast<int>(kUnits.size()); ++unit)
            html.WriteOption(
                std::to_string(unit), HTMLIntlText(kUnits[static_cast<std::size_t>(unit)]), unit == m_topUnit);
        html.SelectEnd();
        return;
    }
    case kPropTopValue:
        if (m_topUnit == kUnitNone) return;
        if (m_topUnit >= kUnitDay) {
            // The day, month and year texts are numbered 200 apart, so the unit's distance from
            // kUnitDay picks the right one.
            html.Text(HTMLIntlText(kTextAtMidnight + 200 * (m_topUnit - kUnitDay)));
            return;
        }
        if (!editable) break;
        html.SelectBegin(1, 0, true, node.GetRootPath());
        for (int n = 1; n <= DivisorMax(m_topUnit); ++n) {
            // The option shows the divisor but submits its position: choosing 15 under minutes
            // writes 9.
            const std::int32_t divisor = m_topUnit == kUnitHour ? kHourDivisors[static_cast<std::size_t>(n - 1)]
                                                                : kMinuteDivisors[static_cast<std::size_t>(n - 1)];
            html.WriteOption(std::to_string(n), " " + std::to_string(divisor), n == m_topValue);
        }
        html.SelectEnd();
        return;
    default:
        break;
    }
    TNodFnct::WriteValueEditor(html, node, editable);
}

void TNodFnctGPulseSync::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kGPulseSyncDraw, TFnctText::GroupGenerators);
}

// ---- delay lines -----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctDelayAbstract::kProps[] = {
    FnctIO(kPropClear, "Clear", TNodPropIOInBoolean::StaticClass, 0),
    FnctParam(kPropStepTime, "StepTime", TNodPropVirtualSmall::StaticClass)
        .Member<&TNodFnctDelayAbstract::m_stepTime>()
        .Range(0, 3),
    FnctParam(kPropDelay, "Delay", TNodPropVirtualLong::StaticClass)
        .Member<&TNodFnctDelayAbstract::m_delay>()
        .Range(0, std::numeric_limits<std::int32_t>::max()),
};
DORVAN_NOD_CLASS_DEF(TNodFnctDelayAbstract, TNodFnct, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))

void TNodFnctDelayAbstract::StateChanged(TNodCommand kind)
{
    TNodFnct::StateChanged(kind);
    // The ring exists only between Start and Stop; Evaluate and PropChanged use its presence as
    // the sign that the block is running.
    if (kind == TNodCommand::Start) RebuildBuffer();
    if (kind == TNodCommand::Stop) {
        m_buffer.reset();
        m_holdsSamples = false;
    }
}

void TNodFnctDelayAbstract::PropChanged(TNod& node)
{
    if (node.Parent() == this && (node.ID() == kPropStepTime || node.ID() == kPropDelay)) {
        // Between start and stop only: a load's writes come before the start that builds the ring.
        if (m_buffer != nullptr) RebuildBuffer();
        return;
    }
    TNodFnct::PropChanged(node);
}

// Replaces the ring with an empty one, so changing StepTime or Delay discards the samples held.
// The old ring is released first, so the two are not in memory together.
void TNodFnctDelayAbstract::RebuildBuffer()
{
    m_buffer.reset();
    // Delay counts samples, not seconds: 10 with a step of one minute delays by about ten minutes.
    m_buffer = std::make_unique<TFIFO>(SampleSize(), static_cast<std::size_t>(std::max(m_delay, 0)));
    m_holdsSamples = false;
}

// Stores v and returns the sample from Delay steps earlier. T must have the size given by
// SampleSize(), because the ring copies raw elements through pointers. The caller must have
// checked that m_buffer exists.
template <class T> T TNodFnctDelayAbstract::Step(T v)
{
    TFIFO& ring = *m_buffer;
    // With no storage there is nothing to delay, and the input passes straight through.
    if (!ring.Allocated()) return v;
    T shown = v;
    // While the ring fills, the output holds the first sample. Once full, the oldest sample is at
    // the write position and must be read before Push overwrites it. With a capacity of 3 and
    // inputs 10, 20, 30, 40, 50, the outputs are 10, 10, 10, 10, 20.
    if (ring.HighMark() < ring.Capacity()) {
        (void)ring.Push(&v);
        (void)ring.Read(&shown, 0);
    } else {
        (void)ring.Read(&shown, ring.WriteIndex());
        (void)ring.Push(&v);
    }
    return shown;
}

void TNodFnctDelayAbstract::Evaluate()
{
    if (m_buffer == nullptr) return;
    // While Clear is held the output follows the input undelayed. The flag limits the emptying of
    // the ring to the first such evaluation after a sample was stored.
    if (InBool(kPropClear)) {
        TakeSample(false);
        if (m_holdsSamples) {
            m_buffer->Clear();
            m_holdsSamples = false;
        }
        return;
    }
    // Sampling follows changes of a clock field, not elapsed time. The first step can therefore be
    // shorter than a full unit, and a jump over several units gives a single sample.
    const DateRec date = FnctLocalDate(*this);
    int clock = date.second;
    switch (m_stepTime) {
    case 1:
        clock = date.minute;
        break;
    case 2:
        clock = date.hour;
        break;
    case 3:
        clock = date.day;
        break;
    default:
        break;
    }
    if (clock == m_lastClock) return;
    // Remembered before sampling, so further evaluations within the same second, minute, hour or
    // day leave the output alone.
    m_lastClock = clock;
    TakeSample(true);
    m_holdsSamples = true;
}

void TNodFnctDelayAbstract::WriteValueEditor(THTMLPage& html, TNod& node, bool editable)
{
    if (node.Parent() != this || node.ID() != kPropStepTime || !editable) {
        TNodFnct::WriteValueEditor(html, node, editable);
        return;
    }
    // The position is the StepTime code, so the order must match the cases in Evaluate, where 0
    // stands for seconds.
    static constexpr std::array<std::int32_t, 4> kSteps { TFnctText::Second, TFnctText::Minute, TFnctText::Hour,
        kTextDay };
    html.SelectBegin(1, 0, false, node.GetRootPath());
    for (int step = 0; step < static_cast<int>(kSteps.size()); ++step)
        html.WriteOption(
            std::to_string(step), HTMLIntlText(kSteps[static_cast<std::size_t>(step)]), step == m_stepTime);
    html.SelectEnd();
}

constinit const TNodPropDecl TNodFnctDelayDigital::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInBoolean::StaticClass, 2),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualDigital::StaticClass, 0).Member<&TNodFnctDelayDigital::m_out>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctDelayDigital, TNodFnctDelayAbstract, InfoOf(642, kDelayDigitalDraw))

void TNodFnctDelayDigital::TakeSample(bool sampled)
{
    // The sampled flag is true once a step and sends the value through the ring; with Clear held
    // it is false and the input goes directly to Out.
    const bool v = InBool(kPropIn);
    // The ring keeps one byte a sample.
    const std::uint8_t shown = sampled ? Step<std::uint8_t>(v ? 1 : 0) : (v ? 1 : 0);
    UpdateBool(kPropOut, shown != 0, m_out);
}

void TNodFnctDelayDigital::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kDelayDigitalDraw, TFnctText::GroupTime);
}

constinit const TNodPropDecl TNodFnctDelayAnalog::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, 2),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualAnalog::StaticClass, 0).Member<&TNodFnctDelayAnalog::m_out>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctDelayAnalog, TNodFnctDelayAbstract, InfoOf(643, kDelayAnalogDraw))

void TNodFnctDelayAnalog::TakeSample(bool sampled)
{
    const double v = InAnalog(kPropIn);
    // Step is instantiated for double here, so the ring of this block must hold elements of that
    // size.
    UpdateDouble(kPropOut, sampled ? Step(v) : v, m_out);
}

void TNodFnctDelayAnalog::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kDelayAnalogDraw, TFnctText::GroupTime);
}

// Lists the concrete blocks only. The trigger and delay bases carry class code 0 and serve just as
// parents, so they are left out.
void RegisterFnctTimeClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctTemporisateur::StaticClass());
    registry.Register(TNodFnctTeleBreaker::StaticClass());
    registry.Register(TNodFnctGPulse::StaticClass());
    registry.Register(TNodFnctGPulseSync::StaticClass());
    registry.Register(TNodFnctDelayDigital::StaticClass());
    registry.Register(TNodFnctDelayAnalog::StaticClass());
}
