/*
 * Computes block outputs that depend on time: ramps, periodic waves, smoothing, delayed switching
 * and a stepped value. In each block Evaluate reads the inputs by property number, advances the
 * running state held in members and writes Out, so a result depends on when the previous
 * evaluations ran. The time base differs: the ramp measures laps in milliseconds, the generators
 * and the trend variable take at most one step per Uptime second, the integrator watches the local
 * clock and the trigger waits for a deadline. The three waves share one Evaluate and supply only
 * NextSample. RegisterFnctGenClasses hands the usable classes to the registry.
 */
#include "blocks/Fnct_Gen.h"

#include "blocks/Fnct_Time.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// One record per block keeps its resource numbers together: InfoOf takes the icon and caption for
// the class info, SetDraw the picture for the drawing.
struct TGenDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
constexpr TGenDraw kRampeDraw { 1640001, 1720972, 1721051 }; // "Ramp"
constexpr TGenDraw kGRampeDraw { 1640201, 1716594, 1716691 }; // "Ramp generator"
constexpr TGenDraw kSinusDraw { 1640401, 1715072, 1715177 }; // "Sinusoidal generator"
constexpr TGenDraw kCarreDraw { 1640601, 1715368, 1715474 }; // "Square generator"
constexpr TGenDraw kTriangleDraw { 1640801, 1715671, 1715778 }; // "Triangle generator"
constexpr TGenDraw kIntegrDraw { 1641001, 1716869, 1716975 }; // "Analog Integrator"
constexpr TGenDraw kTriggerDraw { 1641201, 1717168, 1717273 }; // "Digital trigger"
constexpr TGenDraw kTendanceDraw { 1641401, 1721715, 1721820 }; // "Trend variable"

constexpr TNodClassInfo InfoOf(std::int32_t code, const TGenDraw& draw)
{
    return ClassInfo(0, code, draw.icon, draw.caption);
}

// Overwrites two fields of info, so the callers run the inherited GetDrawInfo first; in the other
// order the inherited values could replace the block's own picture and group.
void SetDraw(TFnctDrawInfo& info, const TGenDraw& draw, std::int32_t group)
{
    info.picture = draw.picture;
    info.groupText = group;
}

// The clock value a step follows: the second (0), the minute (1) or the hour (2) of the local date.
int ClockOf(const DateRec& date, int stepTime)
{
    if (stepTime == 1) return date.minute;
    if (stepTime == 2) return date.hour;
    return date.second;
}

} // namespace

// ---- ramp ------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctRampe::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, -1),
    FnctIO(kPropReset, "Reset", TNodPropIOInBoolean::StaticClass, -1),
    FnctParam(kPropStepTime, "StepTime", TNodPropVirtualSmall::StaticClass)
        .Member<&TNodFnctRampe::m_stepTime>()
        .Range(0, 2),
    FnctParam(kPropVelocity, "Velocity", TNodPropVirtualDouble::StaticClass).Member<&TNodFnctRampe::m_velocity>(),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualAnalog::StaticClass, 1).Member<&TNodFnctRampe::m_out>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctRampe, TNodFnct, InfoOf(606, kRampeDraw))

void TNodFnctRampe::StateChanged(TNodCommand kind)
{
    TNodFnct::StateChanged(kind);
    // The lap result is dropped because the call serves only to restart the timing: time that
    // passed before the start must not count as ramp time. Clearing m_atTarget lets the first
    // evaluation move the output at once if In differs from it.
    if (kind != TNodCommand::Start) return;
    (void)MsTimerLap(m_lap);
    m_atTarget = false;
}

void TNodFnctRampe::Evaluate()
{
    const double in = InAnalog(kPropIn);
    double a = m_out;
    // Reset goes before the timing: while it is held, the output copies In with no speed limit.
    if (InBool(kPropReset)) {
        a = in;
    } else if (in == m_out) {
        // Reaching the target is only noted here and the lap is left running. The branch below
        // restarts it when In changes; otherwise the whole time spent at rest would go into the
        // first step as one large jump.
        m_atTarget = true;
    } else if (m_atTarget) {
        // A new target: the ramp times from here, the output moves from the next evaluation on.
        (void)MsTimerLap(m_lap);
        m_atTarget = false;
    } else {
        // Velocity is in units per second, minute or hour, and the lap is in milliseconds, hence u
        // * 1000. With StepTime 1 and Velocity 6, a lap of 500 gives 500 * 6 / 60000 = 0.05.
        const double u = m_stepTime == 1 ? 60 : (m_stepTime == 2 ? 3600 : 1);
        const double e = MsTimerLap(m_lap);
        const double step = e * m_velocity / (u * 1000);
        const double diff = m_out - in;
        // The last step lands exactly on In instead of passing it, which is what makes the
        // equality test above succeed later. From 9.98 toward 10 with a step of 0.05, the output
        // becomes 10. If In is NaN neither comparison holds and the output stays where it is.
        if (diff > 0)
            a = diff < step ? in : m_out - step;
        else if (diff < 0)
            a = -diff < step ? in : m_out + step;
    }
    UpdateDouble(kPropOut, a, m_out);
}

void TNodFnctRampe::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kRampeDraw, TFnctText::GroupAnalogic);
}

// ---- ramp generator --------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctGRampe::kProps[] = {
    FnctIO(kPropRisingTime, "RisingTime", TNodPropIOInAnalog::StaticClass, 1),
    FnctIO(kPropFallingTime, "FallingTime", TNodPropIOInAnalog::StaticClass, 3),
    FnctParam(kPropMaximum, "Maximum", TNodPropVirtualDouble::StaticClass)
        .Member<&TNodFnctGRampe::m_maximum>()
        .Range(-kLimit, kLimit),
    FnctParam(kPropMinimum, "Minimum", TNodPropVirtualDouble::StaticClass)
        .Member<&TNodFnctGRampe::m_minimum>()
        .Range(-kLimit, kLimit),
    FnctParam(kPropOffset, "Offset", TNodPropVirtualDouble::StaticClass)
        .Member<&TNodFnctGRampe::m_offset>()
        .Range(0, kLimit),
    FnctIO(kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 1),
    FnctIO(kPropReset, "Reset", TNodPropIOInBoolean::StaticClass, 5),
    FnctIO(kPropRiseFirst, "RiseFirst", TNodPropIOInBoolean::StaticClass, 7),
};
DORVAN_NOD_CLASS_DEF(TNodFnctGRampe, TNodFnct, InfoOf(640, kGRampeDraw))

void TNodFnctGRampe::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Create) {
        TNodFnct::StateChanged(kind);
        (void)SetPropDouble(kPropRisingTime, 5);
        (void)SetPropDouble(kPropFallingTime, 5);
        return;
    }
    TNodFnct::StateChanged(kind);
    if (kind != TNodCommand::Start) return;
    // The first phase after a start falls from Maximum.
    m_fallNext = true;
    m_riseNext = false;
    m_value = 0;
}

void TNodFnctGRampe::Evaluate()
{
    const std::int32_t now = Uptime();
    // Further evaluations within the same second change nothing, so a Reset that comes and goes
    // between two steps is not seen.
    if (now == m_lastStep) return;
    m_lastStep = now;
    // Keeps the span positive, since both slopes below are built on Maximum - Minimum. Equal or
    // inverted limits move Maximum, not Minimum: Minimum 8 with Maximum 3 gives 9. One still
    // counts in a double at the largest Minimum allowed.
    if (!(m_minimum < m_maximum)) m_maximum = m_minimum + 1;
    const bool reset = InBool(kPropReset);
    if (reset) {
        m_value = InBool(kPropRiseFirst) ? m_minimum : m_maximum;
    } else {
        // A negative time counts as none, a time of none as one second.
        const std::int32_t rising = std::clamp(FnctWholeSeconds(InAnalog(kPropRisingTime)), 0, kTimeMax);
        const std::int32_t falling = std::clamp(FnctWholeSeconds(InAnalog(kPropFallingTime)), 0, kTimeMax);
        // Runs once, on the first step after Reset is released. It only chooses which phase comes
        // next; the change of phase itself is made by the deadline test below.
        if (m_previousReset) {
            const bool riseFirst = InBool(kPropRiseFirst);
            m_value = m_minimum;
            m_riseNext = riseFirst;
            m_fallNext = !riseFirst;
        }
        // Each phase sets the deadline for its own length and queues the opposite one, so rise and
        // fall alternate until Reset or a new start sets the flags again. m_rising and m_falling
        // tell which slope applies now, m_riseNext and m_fallNext which one follows.
        if (TimerExpired(m_deadline)) {
            if (m_riseNext) {
                TimerSet(m_deadline, rising);
                m_riseNext = false;
                m_fallNext = true;
                m_falling = false;
                m_rising = true;
            } else if (m_fallNext) {
                TimerSet(m_deadline, falling);
                m_fallNext = false;
                m_riseNext = true;
                m_rising = false;
                m_falling = true;
            }
        }
        // The value is derived from the seconds left rather than added up, so a missed second
        // causes no drift. From 0 to 10 with a time of 5, 2 seconds left give 4 when falling and
        // 10 - 4 = 6 when rising. The conversion to double comes before the subtraction, which
        // therefore cannot overflow an integer, and the divisor of at least 1 covers a time of 0.
        const double left = static_cast<double>(m_deadline) - now;
        if (m_falling) m_value = m_minimum + left * (m_maximum - m_minimum) / std::max(falling, 1);
        if (m_rising) m_value = m_maximum - left * (m_maximum - m_minimum) / std::max(rising, 1);
    }
    OutDouble(kPropOut, m_value + m_offset);
    m_previousReset = reset;
}

void TNodFnctGRampe::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kGRampeDraw, TFnctText::GroupGenerators);
}

// ---- wave generators -------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctGenerateurs::kProps[] = {
    FnctIO(kPropGain, "Gain", TNodPropIOInAnalog::StaticClass, 0),
    FnctIO(kPropPeriod, "Period", TNodPropIOInInteger::StaticClass, 2),
    FnctIO(kPropReset, "Reset", TNodPropIOInBoolean::StaticClass, 4),
    FnctIO(kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 2),
    FnctParam(kPropOffset, "Offset", TNodPropVirtualDouble::StaticClass)
        .Member<&TNodFnctGenerateurs::m_offset>()
        .Range(-kLimit, kLimit),
};
// The shared base has class code 0 and no caption of its own; it exists to carry the properties
// and the sampling for the three waves.
DORVAN_NOD_CLASS_DEF(TNodFnctGenerateurs, TNodFnct, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))
DORVAN_NOD_CLASS_DEF(TNodFnctGSinus, TNodFnctGenerateurs, InfoOf(631, kSinusDraw))
DORVAN_NOD_CLASS_DEF(TNodFnctGCarre, TNodFnctGenerateurs, InfoOf(633, kCarreDraw))
DORVAN_NOD_CLASS_DEF(TNodFnctGTriangle, TNodFnctGenerateurs, InfoOf(632, kTriangleDraw))

void TNodFnctGenerateurs::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Create) {
        // The first sample comes with the next kernel second, from the inputs the cycle then reads.
        m_lastSample = Uptime();
        (void)SetPropDouble(kPropGain, 1);
    }
    TNodFnct::StateChanged(kind);
}

void TNodFnctGenerateurs::Evaluate()
{
    // Under Reset the output is a plain 0, without Offset. m_lastSample is not touched, so once
    // Reset is released the next evaluation in a later second gives a sample at phase 0.
    if (InBool(kPropReset)) {
        m_phase = 0;
        OutDouble(kPropOut, 0);
        return;
    }
    // A period below two samples has no wave (and a period of 0 would divide by it): it is raised to 2.
    std::int32_t p = InInteger(kPropPeriod);
    if (p < 2) {
        p = 2;
        (void)SetPropLong(kPropPeriod, p);
    }
    const std::int32_t now = Uptime();
    // One sample per evaluation at most, and skipped seconds are not made up: if evaluations come
    // less often than once a second, the wave is stretched rather than broken.
    if (now <= m_lastSample) return;
    m_lastSample = now;
    OutDouble(kPropOut, NextSample(p, InAnalog(kPropGain)) + m_offset);
}

// Placeholder wave for the base class; a derived class must return the sample for the current
// m_phase and then advance it, without adding Offset, which Evaluate does.
double TNodFnctGenerateurs::NextSample(std::int32_t /*p*/, double /*gain*/) { return 0; }

void TNodFnctGenerateurs::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.groupText = TFnctText::GroupGenerators;
}

double TNodFnctGSinus::NextSample(std::int32_t p, double gain)
{
    // Here m_phase is an angle in radians, so a new period changes the speed without a jump in the
    // wave. With p = 4 the samples are 0, gain, about 0 and -gain. As p is at least 2, an advance
    // is at most half a turn and a single subtraction brings the phase back.
    const double sample = std::sin(m_phase) * gain;
    m_phase += 2 * std::numbers::pi / p;
    // Kept within one turn, so that a generator running for years keeps its precision.
    if (m_phase >= 2 * std::numbers::pi) m_phase -= 2 * std::numbers::pi;
    return sample;
}

void TNodFnctGSinus::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctGenerateurs::GetDrawInfo(info);
    SetDraw(info, kSinusDraw, TFnctText::GroupGenerators);
}

double TNodFnctGCarre::NextSample(std::int32_t p, double gain)
{
    // Here m_phase counts samples. Dividing by 2.0 keeps the half of an odd period: p = 5 gives
    // three samples at gain (0, 1, 2 < 2.5) and two at -gain. The >= also brings the count back to
    // 0 when the period was shortened below it.
    const double r = m_phase;
    m_phase += 1;
    if (m_phase >= p) m_phase = 0;
    return r < p / 2.0 ? gain : -gain;
}

void TNodFnctGCarre::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctGenerateurs::GetDrawInfo(info);
    SetDraw(info, kCarreDraw, TFnctText::GroupGenerators);
}

double TNodFnctGTriangle::NextSample(std::int32_t p, double gain)
{
    // The rise and the fall take half a period each: an odd period is made even (the largest one, which has
    // no even number above it, goes down).
    if (p % 2 != 0) {
        p = p < std::numeric_limits<std::int32_t>::max() ? p + 1 : p - 1;
        (void)SetPropLong(kPropPeriod, p);
    }
    // m_phase counts samples within the current half and m_rising tells which half it is. With p =
    // 4 the rise gives -gain and 0, the fall gain and 0, so each peak appears once and neither
    // half repeats the other's end. The product starts with a double, so a large period cannot
    // overflow it.
    const double slope = 4 * gain * m_phase / p;
    const double sample = m_rising ? slope - gain : gain - slope;
    m_phase += 1;
    if (m_phase >= p / 2) {
        m_phase = 0;
        m_rising = !m_rising;
    }
    return sample;
}

void TNodFnctGTriangle::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctGenerateurs::GetDrawInfo(info);
    SetDraw(info, kTriangleDraw, TFnctText::GroupGenerators);
}

// ---- integrator ------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctIntegrAnalog::kProps[] = {
    FnctParam(kPropStepTime, "StepTime", TNodPropVirtualSmall::StaticClass)
        .Member<&TNodFnctIntegrAnalog::m_stepTime>()
        .Range(0, 2),
    FnctParam(kPropStepCount, "StepCount", TNodPropVirtualLong::StaticClass)
        .Member<&TNodFnctIntegrAnalog::m_stepCount>()
        .Range(2, 1000000),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualAnalog::StaticClass, 1).Member<&TNodFnctIntegrAnalog::m_out>(),
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, -1),
    FnctIO(kPropReset, "Reset", TNodPropIOInBoolean::StaticClass, -1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctIntegrAnalog, TNodFnct, InfoOf(607, kIntegrDraw))

void TNodFnctIntegrAnalog::PropChanged(TNod& node)
{
    // A new step unit or count makes the old clock value and the running average meaningless
    // together, so the next evaluation starts over from In. Changes to other properties go on to
    // the base class.
    if (node.Parent() == this && (node.ID() == kPropStepTime || node.ID() == kPropStepCount)) {
        m_reinitialise = true;
        return;
    }
    TNodFnct::PropChanged(node);
}

void TNodFnctIntegrAnalog::Evaluate()
{
    const int b = ClockOf(FnctLocalDate(*this), m_stepTime);
    const double in = InAnalog(kPropIn);
    // m_reinitialise starts true, so the first evaluation takes In as it is instead of climbing
    // from the old Out. Storing the clock value as well makes the first smoothing step wait for
    // the next change of that clock.
    if (m_reinitialise || InBool(kPropReset)) {
        m_reinitialise = false;
        m_lastClock = b;
        UpdateDouble(kPropOut, in, m_out);
        return;
    }
    // Tested for a difference, not for an increase, because the clock value wraps from 59 to 0, or
    // from 23 to 0 for hours.
    if (b == m_lastClock) return;
    m_lastClock = b;
    // Closes 1/StepCount of the gap to In at each step. With StepCount 4, Out 0 and In steady at
    // 100, Out goes to 25, then 43.75, nearing In without a jump.
    UpdateDouble(kPropOut, m_out + (in - m_out) / std::max(m_stepCount, 2), m_out);
}

void TNodFnctIntegrAnalog::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kIntegrDraw, TFnctText::GroupTime);
}

// ---- digital trigger -------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctTriggerDigital::kProps[] = {
    FnctParam(kPropRise, "Rise", TNodPropVirtualLong::StaticClass).Member<&TNodFnctTriggerDigital::m_rise>(),
    FnctParam(kPropFall, "Fall", TNodPropVirtualLong::StaticClass).Member<&TNodFnctTriggerDigital::m_fall>(),
    FnctIO(kPropIn, "In", TNodPropIOInBoolean::StaticClass, 1),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualDigital::StaticClass, 1).Member<&TNodFnctTriggerDigital::m_out>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTriggerDigital, TNodFnct, InfoOf(659, kTriggerDraw))

void TNodFnctTriggerDigital::StateChanged(TNodCommand kind)
{
    TNodFnct::StateChanged(kind);
    // Makes the first evaluation after a start only set the deadline, so Out cannot switch on a
    // deadline left from an earlier run.
    if (kind == TNodCommand::Start) m_rearm = true;
}

void TNodFnctTriggerDigital::Evaluate()
{
    const bool v = InBool(kPropIn);
    // While In equals Out the deadline of the next change moves with time: a change passes once In has
    // kept its new value for Rise (rising) or Fall (falling) seconds.
    if (v == m_out || m_rearm) {
        m_rearm = false;
        // The delay is that of the opposite change: with Out true, the next change can only be a
        // fall. With Rise 3 and Out false, a pulse on In that ends before the deadline returns
        // here, the deadline moves on and Out never shows the pulse.
        TimerSet(m_deadline, v ? m_fall : m_rise);
        return;
    }
    if (TimerExpired(m_deadline)) UpdateBool(kPropOut, v, m_out);
}

void TNodFnctTriggerDigital::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kTriggerDraw, TFnctText::GroupTime);
}

// ---- trend variable --------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctVTendance::kProps[] = {
    FnctIO(kPropSet, "Set", TNodPropIOInBoolean::StaticClass, 0),
    FnctIO(kPropUp, "Up", TNodPropIOInBoolean::StaticClass, 2),
    FnctIO(kPropDown, "Down", TNodPropIOInBoolean::StaticClass, 4),
    FnctIO(kPropClear, "Clear", TNodPropIOInBoolean::StaticClass, 6),
    FnctParam(kPropMaximum, "Maximum", TNodPropVirtualDouble::StaticClass)
        .Member<&TNodFnctVTendance::m_maximum>()
        .Range(0, kLimit),
    FnctParam(kPropMinimum, "Minimum", TNodPropVirtualDouble::StaticClass)
        .Member<&TNodFnctVTendance::m_minimum>()
        .Range(0, kLimit),
    FnctParam(kPropCoef, "Coef", TNodPropVirtualDouble::StaticClass)
        .Member<&TNodFnctVTendance::m_coef>()
        .Range(0, kLimit),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualAnalog::StaticClass, 3).Member<&TNodFnctVTendance::m_out>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctVTendance, TNodFnct, InfoOf(641, kTendanceDraw))

void TNodFnctVTendance::Evaluate()
{
    const std::int32_t now = Uptime();
    // A command held true acts again at each new second, however often the block is evaluated in
    // between.
    if (now == m_lastStep) return;
    m_lastStep = now;
    double x = m_out;
    // The order sets the priority when several commands are true: Clear, then Set, Up and Down. Up
    // is limited only by Maximum and Down only by Minimum: with Coef 3 and Maximum 10, Up takes 9
    // to 10, not 12. With no command Out keeps its value.
    if (InBool(kPropClear))
        x = m_minimum;
    else if (InBool(kPropSet))
        x = m_maximum;
    else if (InBool(kPropUp))
        x = std::min(x + m_coef, m_maximum);
    else if (InBool(kPropDown))
        x = std::max(x - m_coef, m_minimum);
    UpdateDouble(kPropOut, x, m_out);
}

void TNodFnctVTendance::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kTendanceDraw, TFnctText::GroupAnalogic);
}

void RegisterFnctGenClasses(TNodClassRegistry& registry)
{
    // A new block class in this file has to be added to this list too. TNodFnctGenerateurs is left
    // out on purpose, since its own NextSample yields nothing but 0.
    registry.Register(TNodFnctRampe::StaticClass());
    registry.Register(TNodFnctGRampe::StaticClass());
    registry.Register(TNodFnctGSinus::StaticClass());
    registry.Register(TNodFnctGCarre::StaticClass());
    registry.Register(TNodFnctGTriangle::StaticClass());
    registry.Register(TNodFnctIntegrAnalog::StaticClass());
    registry.Register(TNodFnctTriggerDigital::StaticClass());
    registry.Register(TNodFnctVTendance::StaticClass());
}
