/*
 * Updates small control records in place, one call at a time: output timing, a hysteresis alarm, a
 * spike filter and a PID regulator. Output timing and the regulator compare deadlines kept in the
 * record with the uptime, so a deadline takes effect at the first call after it passes. The alarm
 * and the filter depend only on the values given and their order. PIDRegStep works from the
 * settings and memory that PIDRegInit, PIDRegReset or PIDRegStart leave behind.
 */
#include "kernel/K2Regulation.h"

#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// uptime + seconds, held within the 32-bit range: a setting of many years must not wrap a deadline
// into the past.
std::int32_t SecondsAfter(std::int32_t t, std::int32_t seconds)
{
    // Widening one operand makes the addition 64-bit: 2147483600 + 100 gives 2147483700, which is
    // then held at 2147483647.
    const std::int64_t sum = std::int64_t { t } + seconds;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

constexpr double kPIDSumLimit = 1'000'000.0;

// These tests rest on the numbers of TPIDMode, so renumbering it changes which terms run. A number
// outside 0 to 5 passes none of them and acts as a plain gain.
bool ModeUsesBand(int mode) { return mode >= 3 && mode <= 5; }
bool ModeIntegrates(int mode) { return mode == 1 || mode == 2 || mode == 4 || mode == 5; }
bool ModeDerives(int mode) { return mode == 2 || mode == 5; }

} // namespace

void ByteToBits(std::uint8_t byte, std::array<bool, 8>& bits)
{
    for (unsigned i = 0; i < 8; ++i) bits[i] = ((byte >> i) & 1u) != 0;
}

// ---------------------------------------------------------------------------------------------------
// Output timing

bool OutputTimingUpdate(bool request, bool current, TOutputTiming& timing)
{
    const std::int32_t t = Uptime();
    bool r = current;
    if (!timing.started) {
        timing.started = true;
        // Seeded from the present output, so a first request equal to it is no change.
        timing.acceptedRequest = current;
    }

    // With a rising delay of 5, an off request last seen at 100 sets the deadline to 105; an on
    // request is accepted from then.
    if (request == timing.acceptedRequest) {
        // A changed request must last its delay counted from the last update that still saw the old one.
        timing.changeDeadline = SecondsAfter(t, timing.acceptedRequest ? timing.fallingDelay : timing.risingDelay);
        // The deadline stays set, so the output is held off while the accepted on request lasts.
        if (timing.maximumOnDeadline > 0 && timing.maximumOnDeadline <= t) r = false;
        if (timing.minimumOnDeadline > 0 && timing.minimumOnDeadline <= t && !request) r = false;
        return r;
    }
    if (timing.changeDeadline > t) return r;

    timing.acceptedRequest = request;
    if (timing.minimumOnTime > 0) {
        // With a minimum of 30, switching on at 100 gives 130: an off request accepted at 110
        // takes effect at the first update from 130.
        if (request) timing.minimumOnDeadline = SecondsAfter(t, timing.minimumOnTime);
    } else {
        timing.minimumOnDeadline = 0;
    }
    if (timing.maximumOnTime > 0) {
        if (timing.minimumOnTime > 0 && timing.maximumOnTime < timing.minimumOnTime)
            timing.maximumOnTime = timing.minimumOnTime;
        timing.maximumOnDeadline = SecondsAfter(t, timing.maximumOnTime);
    } else {
        timing.maximumOnDeadline = 0;
    }
    if (request) {
        r = true;
        timing.changeDeadline = SecondsAfter(t, timing.fallingDelay);
    } else {
        // Until the minimum on time has run the output stays; the equal-request branch switches it off then.
        if (timing.minimumOnDeadline <= t) r = false;
        timing.changeDeadline = SecondsAfter(t, timing.risingDelay);
    }
    return r;
}

// ---------------------------------------------------------------------------------------------------
// Alarm with hysteresis

bool HysteresisAlarmUpdate(THysteresisAlarm& alarm, double x)
{
    if (alarm.high < alarm.low) alarm.high = alarm.low;
    if (std::isnan(x)) return alarm.state != THysteresisState::Normal;
    switch (alarm.state) {
    // With high 80 and hysteresis 5, the alarm starts above 80 and ends at 75 or less; a large
    // fall can go straight to BelowLow.
    case THysteresisState::AboveHigh:
        if (x <= alarm.high - alarm.hysteresis)
            alarm.state = x >= alarm.low ? THysteresisState::Normal : THysteresisState::BelowLow;
        break;
    case THysteresisState::BelowLow:
        if (x >= alarm.low + alarm.hysteresis)
            alarm.state = x > alarm.high ? THysteresisState::AboveHigh : THysteresisState::Normal;
        break;
    case THysteresisState::Normal:
    default:
        // A state byte the record was never given reads as normal.
        alarm.state = THysteresisState::Normal;
        if (x > alarm.high)
            alarm.state = THysteresisState::AboveHigh;
        else if (x < alarm.low)
            alarm.state = THysteresisState::BelowLow;
        break;
    }
    return alarm.state != THysteresisState::Normal;
}

// ---------------------------------------------------------------------------------------------------
// Five-sample filter

void Filter5Init(TFilter5& filter) { filter = TFilter5 {}; }

std::int32_t Filter5Update(std::int32_t value, TFilter5& filter)
{
    // The first sample fills the whole window, so the result starts at the real level instead of
    // climbing from zero.
    if (filter.position == 0) {
        filter.position = 1;
        filter.samples.fill(value);
        return value;
    }
    filter.position = filter.position >= 5 ? 1 : static_cast<std::uint8_t>(filter.position + 1);
    filter.samples[filter.position - 1u] = value;
    // Summed in 64 bits: five counts near the 32-bit limits would overflow a 32-bit sum.
    std::int64_t sum = 0;
    for (std::int32_t sample : filter.samples) sum += sample;
    const auto [smallest, largest] = std::minmax_element(filter.samples.begin(), filter.samples.end());
    // Samples 10, 10, 10, 10, 500 sum to 540; without 10 and 500 that leaves 30, so the result is
    // 10.
    sum -= *smallest;
    sum -= *largest;
    return static_cast<std::int32_t>(sum / 3); // truncates toward zero
}

// ---------------------------------------------------------------------------------------------------
// PID regulator

void PIDRegInit(TPIDReg& reg)
{
    reg.mode = TPIDMode::PIBand;
    reg.proportional = 20.0;
    reg.integralTime = 120.0;
    reg.derivative = 1.0;
    reg.period = 10;
    reg.outputMaximum = 100;
    reg.outputMinimum = 0;
    PIDRegReset(reg);
}

void PIDRegReset(TPIDReg& reg)
{
    reg.previousError = 0.0;
    reg.integralSum = 0.0;
    reg.output = 0.0;
    reg.lastIncrement = 0.0;
    reg.lastCommand = 0.0;
    reg.nextStep = 0;
}

void PIDRegStart(TPIDReg& reg, double initialOutput)
{
    reg.previousError = 0.0;
    reg.integralSum = 0.0;
    reg.output = FloatClamp(initialOutput, reg.outputMinimum, reg.outputMaximum);
    // Maps an output of 0 to 100 onto a tendency of -100 to 100: 75 gives 50.
    reg.lastIncrement = 2.0 * reg.output - 100.0;
    reg.lastCommand = 0.0;
}

bool PIDRegStep(TPIDReg& reg, double measure, double setpoint)
{
    if (!TimerExpired(reg.nextStep)) return false;
    // A lost measure must not reach the integral sum or the previous error, which would keep it for good.
    if (!std::isfinite(measure) || !std::isfinite(setpoint)) return false;
    if (reg.period < 1) reg.period = 1;
    // Set only after the checks above, so a lost measure delays the step just until a call brings
    // finite values.
    TimerSet(reg.nextStep, reg.period);

    const int mode = static_cast<int>(reg.mode);
    const double e = reg.reverse ? measure - setpoint : setpoint - measure;
    double f = ModeUsesBand(mode) ? e * 100.0 / std::max(reg.proportional, kPIDCoefficientMin) : e * reg.proportional;
    if (ModeIntegrates(mode)) {
        // With the PIDRegInit settings and an error of 2, f is 2 * 100 / 20 = 10 and the integral
        // time spans 120 / 10 = 12 periods, so each step adds 0.83 to the sum.
        const double periodsPerIntegral = std::max(reg.integralTime, kPIDCoefficientMin) / reg.period;
        reg.integralSum = FloatClamp(f / periodsPerIntegral + reg.integralSum, -kPIDSumLimit, kPIDSumLimit);
        f += reg.integralSum;
    }
    // The difference is per step, not per second, so changing the period changes the weight of
    // this term.
    if (ModeDerives(mode)) f += (e - reg.previousError) * reg.derivative;
    reg.previousError = e;

    // Only the change of the command moves the output: from 10.83 to 11.67 it is about 0.83.
    reg.lastIncrement = FloatClamp(f - reg.lastCommand, -100.0, 100.0);
    reg.lastCommand = FloatClamp(f, -kPIDSumLimit, kPIDSumLimit);
    // A command held at its limit stops changing, which would freeze the output; the 0.1 keeps it
    // moving the same way.
    if (reg.lastCommand == kPIDSumLimit && reg.lastIncrement < 0.1)
        reg.lastIncrement = 0.1;
    else if (reg.lastCommand == -kPIDSumLimit && reg.lastIncrement > -0.1)
        reg.lastIncrement = -0.1;

    if (std::fabs(reg.lastIncrement) < 0.01)
        reg.lastIncrement = 0.0;
    else
        reg.output = FloatClamp(reg.output + reg.lastIncrement, reg.outputMinimum, reg.outputMaximum);
    return true;
}
