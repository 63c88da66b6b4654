/*
 * Runs two regulation blocks, a PID regulator and a time-proportional on/off output, by polling:
 * each Evaluate call returns early until a step or a part of the period is due. The PID block
 * keeps its parameters in the same record that PIDRegStep works on, so GetParam and SetParam reach
 * that record directly, and the step's result is copied to the output members afterwards. The
 * proportional block is a small state machine over its output, its deadline and its off time.
 * Outputs go through the Update functions with the member that holds the value.
 */
#include "blocks/Fnct_Pid.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLValueWidgets.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <cmath>

namespace {

// Numbers for one block's drawing: the caption and the icon go into the class information, while
// the picture is handed out by GetDrawInfo.
struct TPidDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
constexpr TPidDraw kPIDDraw { 1650001, 1720363, 1720464 }; // "PID"
constexpr TPidDraw kChronoDraw { 1650201, 1720667, 1720781 }; // "Chrono-proportionnal"

// Written as an exclusion: a mode added to the enumeration counts as integrating unless it is
// listed here, but as not deriving unless ModeDerives names it.
bool ModeIntegrates(TPIDMode mode) { return mode != TPIDMode::PGain && mode != TPIDMode::PBand; }
bool ModeDerives(TPIDMode mode) { return mode == TPIDMode::PIDGain || mode == TPIDMode::PIDBand; }

} // namespace

// ---- PID -------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctPID::kProps[] = {
    FnctIO(kPropSetPoint, "SetPoint", TNodPropIOInAnalog::StaticClass, 1),
    FnctIO(kPropMeasure, "Measure", TNodPropIOInAnalog::StaticClass, 3),
    FnctIO(kPropReverse, "Reverse", TNodPropIOInBoolean::StaticClass, 5),
    FnctIO(kPropCommand, "Command", TNodPropIOOutVirtualAnalog::StaticClass, 0).Member<&TNodFnctPID::m_command>(),
    FnctIO(kPropMore, "More", TNodPropIOOutVirtualDigital::StaticClass, 2).Member<&TNodFnctPID::m_more>(),
    FnctIO(kPropTendency, "Tendency", TNodPropIOOutVirtualAnalog::StaticClass, 4).Member<&TNodFnctPID::m_tendency>(),
    FnctIO(kPropLess, "Less", TNodPropIOOutVirtualDigital::StaticClass, 6).Member<&TNodFnctPID::m_less>(),
    FnctParam(kPropKind, "Kind", TNodPropVirtualSmall::StaticClass)
        .Get<&TNodFnctPID::GetParam>()
        .Set<&TNodFnctPID::SetParam>(),
    FnctParam(kPropCoefP, "CoefP", TNodPropVirtualDouble::StaticClass)
        .Get<&TNodFnctPID::GetParam>()
        .Set<&TNodFnctPID::SetParam>(),
    FnctParam(kPropCoefI, "CoefI", TNodPropVirtualDouble::StaticClass)
        .Get<&TNodFnctPID::GetParam>()
        .Set<&TNodFnctPID::SetParam>(),
    FnctParam(kPropCoefD, "CoefD", TNodPropVirtualDouble::StaticClass)
        .Get<&TNodFnctPID::GetParam>()
        .Set<&TNodFnctPID::SetParam>(),
    FnctParam(kPropLoopTime, "LoopTime", TNodPropVirtualShort::StaticClass)
        .Get<&TNodFnctPID::GetParam>()
        .Set<&TNodFnctPID::SetParam>(),
    FnctParam(kPropMaximum, "Maximum", TNodPropVirtualSmall::StaticClass)
        .Get<&TNodFnctPID::GetParam>()
        .Set<&TNodFnctPID::SetParam>(),
    FnctParam(kPropMinimum, "Minimum", TNodPropVirtualSmall::StaticClass)
        .Get<&TNodFnctPID::GetParam>()
        .Set<&TNodFnctPID::SetParam>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctPID, TNodFnct, ClassInfo(0, TNodFnctPID::kClassCode, kPIDDraw.icon, kPIDDraw.caption))

bool TNodFnctPID::GetParam(std::int32_t id, QodValue& value) const
{
    // Each case uses the Qod type that matches the property class declared in kProps, so the two
    // must be changed together. An unknown id leaves the value untouched and returns false.
    switch (id) {
    case kPropKind:
        QodSetSmall(value, static_cast<std::int8_t>(m_reg.mode));
        return true;
    case kPropCoefP:
        QodSetDouble(value, m_reg.proportional);
        return true;
    case kPropCoefI:
        QodSetDouble(value, m_reg.integralTime);
        return true;
    case kPropCoefD:
        QodSetDouble(value, m_reg.derivative);
        return true;
    case kPropLoopTime:
        QodSetShort(value, m_reg.period);
        return true;
    case kPropMaximum:
        QodSetSmall(value, m_reg.outputMaximum);
        return true;
    case kPropMinimum:
        QodSetSmall(value, m_reg.outputMinimum);
        return true;
    default:
        return false;
    }
}

// Writes one parameter into the regulator's record, then announces it by its id only if the stored
// figure really changed. An unknown id leaves at once, without any announcement.
void TNodFnctPID::SetParam(std::int32_t id, const QodValue& value)
{
    // Every parameter is clamped into the range the regulator divides and steps safely with; the limits of
    // the output cannot cross (a load restores Maximum before Minimum, both within 0..100).
    const auto clampInt = [&](int low, int high) { return IntClamp(QodGetLong(value), low, high); };
    const auto clampCoef = [&] { return FloatClamp(QodGetDouble(value), kCoefMin, kCoefMax); };
    bool changed = false;
    const auto store = [&changed](auto& field, auto v) {
        using TField = std::remove_reference_t<decltype(field)>;
        // The comparison comes after the cast to the field's own type, so a written value that
        // ends up equal to the stored one there is not a change.
        const auto next = static_cast<TField>(v);
        changed = field != next;
        field = next;
    };
    switch (id) {
    case kPropKind:
        // The clamp comes before the cast to the enumeration, so the number stored is within the
        // modes counted by kPIDModeCount: with n modes, a written n becomes n - 1.
        store(m_reg.mode, clampInt(0, kPIDModeCount - 1));
        break;
    case kPropCoefP:
        store(m_reg.proportional, clampCoef());
        break;
    case kPropCoefI:
        store(m_reg.integralTime, clampCoef());
        break;
    case kPropCoefD:
        store(m_reg.derivative, clampCoef());
        break;
    case kPropLoopTime:
        store(m_reg.period, clampInt(1, 3600));
        break;
    case kPropMaximum:
        // Each limit is held by the other one's present value, so the order of two writes matters.
        // From 0..50, writing Minimum 60 and then Maximum 80 gives 50..80, while Maximum first
        // gives 60..80.
        store(m_reg.outputMaximum, clampInt(m_reg.outputMinimum, 100));
        break;
    case kPropMinimum:
        store(m_reg.outputMinimum, clampInt(0, m_reg.outputMaximum));
        break;
    default:
        return;
    }
    if (changed) ChangedById(id);
}

// Reverse is refreshed on every call, so the step that falls due uses the current direction. When
// PIDRegStep returns false the four outputs keep what the last step gave them.
void TNodFnctPID::Evaluate()
{
    m_reg.reverse = InBool(kPropReverse);
    if (!PIDRegStep(m_reg, InAnalog(kPropMeasure), InAnalog(kPropSetPoint))) return;
    const double move = m_reg.lastIncrement;
    UpdateDouble(kPropCommand, m_reg.output, m_command);
    // More and Less come from the sign of the same increment, so they are not both on; a move of
    // exactly 0 turns both off. They hold until the next step, not for one evaluation only.
    UpdateBool(kPropMore, move > 0, m_more);
    UpdateDouble(kPropTendency, move, m_tendency);
    UpdateBool(kPropLess, move < 0, m_less);
}

void TNodFnctPID::WriteValueEditor(THTMLPage& html, TNod& node, bool editable)
{
    // The ids below mean something only for this block's own properties; another node with the
    // same number must get the inherited editor.
    if (node.Parent() == this) {
        switch (node.ID()) {
        case kPropKind:
            // The mode list submits on change, so that the page comes back with the coefficients of the mode.
            HTMLPIDModeSelect(html, &node, TWidgetRow::None);
            return;
        case kPropCoefI:
            // A coefficient the mode does not use is only hidden: its stored value stays in the
            // record and shows again when a mode that uses it is chosen.
            if (!ModeIntegrates(m_reg.mode)) {
                html.Text("---");
                return;
            }
            break;
        case kPropCoefD:
            if (!ModeDerives(m_reg.mode)) {
                html.Text("---");
                return;
            }
            break;
        default:
            break;
        }
    }
    TNodFnct::WriteValueEditor(html, node, editable);
}

void TNodFnctPID::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kPIDDraw.picture;
    info.groupText = TFnctText::GroupRegulation;
}

// ---- chrono-proportional ---------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctChronoProp::kProps[] = {
    FnctParam(kPropMaximum, "Maximum", TNodPropVirtualDouble::StaticClass).Member<&TNodFnctChronoProp::m_maximum>(),
    FnctParam(kPropMinimum, "Minimum", TNodPropVirtualDouble::StaticClass)
        .Get<&TNodFnctChronoProp::m_minimum>()
        .Set<&TNodFnctChronoProp::SetMinimum>(),
    FnctParam(kPropPeriod, "Period", TNodPropVirtualLong::StaticClass)
        .Member<&TNodFnctChronoProp::m_period>()
        .Range(kPeriodMin, kPeriodMax),
    FnctIO(kPropPercentage, "Percentage", TNodPropIOOutVirtualInteger::StaticClass, 1)
        .Member<&TNodFnctChronoProp::m_percentage>()
        .Range(0, 100),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualDigital::StaticClass, 3).Member<&TNodFnctChronoProp::m_out>(),
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, 3),
    FnctIO(kPropStop, "Stop", TNodPropIOInBoolean::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(
    TNodFnctChronoProp, TNodFnct, ClassInfo(0, TNodFnctChronoProp::kClassCode, kChronoDraw.icon, kChronoDraw.caption))

void TNodFnctChronoProp::SetMinimum(const QodValue& value)
{
    double v = FloatSanitize(QodGetDouble(value));
    // A minimum above Maximum is stored as Maximum, so raising both needs Maximum first: from
    // 0..100, writing Minimum 150 and then Maximum 200 leaves 100..200. Lowering Maximum later
    // does not move Minimum; Evaluate copes with such a range.
    if (v > m_maximum) v = m_maximum;
    UpdateDouble(kPropMinimum, v, m_minimum);
}

void TNodFnctChronoProp::Evaluate()
{
    if (InBool(kPropStop)) {
        // The deadline is pulled to the present while Stop is on, so nothing of the interrupted
        // period is waited for after its release. With the output off, the next part to run is a
        // new period. Percentage keeps its last figure meanwhile.
        m_deadline = Uptime();
        UpdateBool(kPropOut, false, m_out);
        return;
    }
    // Between deadlines nothing is read but Stop: a change of In takes effect at the start of the
    // next period.
    if (!TimerExpired(m_deadline)) return;
    bool on = false;
    if (m_out && m_offTime > 0) {
        // The on part of the period is over.
        TimerSet(m_deadline, m_offTime);
    } else {
        // A new period. A range of 0 (or less) gives 0 %: nothing divides by it.
        const double range = m_maximum - m_minimum;
        std::int32_t p = 0;
        // With limits 0 and 200, an In of 50 gives 50 * 100 / 200 = 25 %. An In below Minimum
        // gives a negative figure, which the last branch below turns into 0.
        if (range > 0) p = FloatToInt((InAnalog(kPropIn) - m_minimum) * 100 / range);
        // The period is clamped on every write, a load's too; one below the least is never used as it stands.
        const std::int32_t period = std::max(m_period, kPeriodMin);
        if (p >= 100) {
            p = 100;
            // An off time of 0 makes the next expiry start a new period directly, so at 100 % the
            // output stays on without a gap.
            m_offTime = 0;
            on = true;
            TimerSet(m_deadline, period);
        } else if (p > 0) {
            // Rounded to the nearest second, halves to even (the default rounding mode).
            const auto onTime = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(period) * p / 100));
            TimerSet(m_deadline, onTime);
            // The off part is the remainder, so both parts add up to the period whatever the
            // rounding: 25 % of 60 s is 15 s on and 45 s off. At 99 % of 5 s, 4.95 rounds to 5 and
            // no off part is left.
            m_offTime = period - onTime;
            on = true;
        } else {
            p = 0;
            // The off time of an earlier period may remain here; it has no effect, since it is
            // looked at only while the output is on.
            TimerSet(m_deadline, period);
        }
        UpdateSmall(kPropPercentage, static_cast<std::int8_t>(p), m_percentage);
    }
    UpdateBool(kPropOut, on, m_out);
}

void TNodFnctChronoProp::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kChronoDraw.picture;
    info.groupText = TFnctText::GroupRegulation;
}

void RegisterFnctPidClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctPID::StaticClass());
    registry.Register(TNodFnctChronoProp::StaticClass());
}
