#pragma once

// Small pieces of signal and regulation logic shared by the resources and function blocks that drive
// outputs and valves: a byte split into eight Booleans, the switching-time rules of a digital output, a
// two-threshold alarm with hysteresis, a five-sample filter for raw converter counts, and a PID
// regulator of velocity form whose output moves by limited steps.
//
// Each works on a small record that the caller owns and keeps inside its node; nothing here allocates
// or keeps state of its own. Times are whole seconds of the kernel's uptime (Uptime()), read at each call.

#include <array>
#include <cstdint>

// Element i is bit i of the byte (bit 0 first).
void ByteToBits(std::uint8_t byte, std::array<bool, 8>& bits);

// ---- Output timing ------------------------------------------------------------------------------------

// The switching-time rules of a digital output. The four settings are seconds; the rest is the
// record's own state. A zeroed record is ready to use.
struct TOutputTiming {
    std::int32_t risingDelay = 0; // how long a request to switch on must last before it is accepted
    std::int32_t fallingDelay = 0; // how long a request to switch off must last before it is accepted
    std::int32_t minimumOnTime = 0; // 0 or less: none
    std::int32_t maximumOnTime = 0; // 0 or less: none; raised to the minimum on time when smaller
    std::int32_t changeDeadline = 0; // uptime from which a changed request is accepted
    std::int32_t minimumOnDeadline = 0; // uptime until which the output stays on; 0: none
    std::int32_t maximumOnDeadline = 0; // uptime at which the output is switched off; 0: none
    bool acceptedRequest = false; // the last request that was accepted
    bool started = false; // set by the first update
};

// The new output for a request, given the output as it is now.
[[nodiscard]] bool OutputTimingUpdate(bool request, bool current, TOutputTiming& timing);

// ---- Alarm with hysteresis --------------------------------------------------------------------------

enum class THysteresisState : std::uint8_t {
    Normal = 0,
    AboveHigh = 1,
    BelowLow = 2,
};

// The state as the resources' state character shows it: '+' above, '-' below, '=' within.
constexpr char HysteresisStateChar(THysteresisState state)
{
    return state == THysteresisState::AboveHigh ? '+' : state == THysteresisState::BelowLow ? '-' : '=';
}

struct THysteresisAlarm {
    double low = 0.0;
    double high = 0.0;
    double hysteresis = 0.0;
    THysteresisState state = THysteresisState::Normal;
};

// Moves the state for the value x; true while the state is not normal. A value that is not a number
// leaves the state as it is.
[[nodiscard]] bool HysteresisAlarmUpdate(THysteresisAlarm& alarm, double x);

// ---- Five-sample filter -------------------------------------------------------------------------------

// Rejects single spikes of a raw converter count: the mean of the three middle samples of the last five.
struct TFilter5 {
    std::uint8_t position = 0; // 0 while empty, then 1 to 5
    std::array<std::int32_t, 5> samples {};
};

void Filter5Init(TFilter5& filter);
[[nodiscard]] std::int32_t Filter5Update(std::int32_t value, TFilter5& filter);

// ---- PID regulator ------------------------------------------------------------------------------------

// The six modes: P, PI or PID, with the proportional coefficient taken as a gain (0 to 2) or as a
// proportional band in percent (3 to 5).
enum class TPIDMode : std::uint8_t {
    PGain = 0,
    PIGain = 1,
    PIDGain = 2,
    PBand = 3,
    PIBand = 4,
    PIDBand = 5,
};
inline constexpr int kPIDModeCount = 6;

// A PID regulator of velocity form: each period it works out a command and moves its output (a
// percentage between minimum and maximum) by the change of that command, at most 100 a step. The caller
// publishes the output as its command and the last increment as its tendency ("more" when positive).
struct TPIDReg {
    TPIDMode mode = TPIDMode::PGain;
    double proportional = 0.0; // a gain (modes 0 to 2) or a proportional band in percent (3 to 5)
    double integralTime = 0.0; // seconds
    double derivative = 0.0;
    bool reverse = false; // the error is measure - setpoint instead of setpoint - measure
    std::int16_t period = 0; // seconds, at least 1
    std::int8_t outputMaximum = 0;
    std::int8_t outputMinimum = 0;
    std::int32_t nextStep = 0; // uptime of the next step
    double previousError = 0.0;
    double integralSum = 0.0;
    double lastCommand = 0.0;
    double output = 0.0;
    double lastIncrement = 0.0;
};

// The coefficients are never taken below this, so that a band or an integral time of 0 cannot divide
// by zero.
inline constexpr double kPIDCoefficientMin = 1e-10;

// PI with a proportional band of 20 %, integral time 120 s, derivative 1, period 10 s, output 0 to 100
// (the reverse flag is left as it is), then PIDRegReset.
void PIDRegInit(TPIDReg& reg);
// Clears the regulator's memory and output; the next PIDRegStep makes a step at once.
void PIDRegReset(TPIDReg& reg);
// Starts from a known output (clamped to minimum and maximum), as after a manual mode.
void PIDRegStart(TPIDReg& reg, double initialOutput);
// True when a period had elapsed and a step was made. A measure or set point that is not a finite
// number makes no step and changes nothing.
[[nodiscard]] bool PIDRegStep(TPIDReg& reg, double measure, double setpoint);
