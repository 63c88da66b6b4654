#include "kernel/K2Regulation.h"

#include "kernel/K2Time.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The regulation helpers read the uptime; the fake clock starts it at 0.
class Regulation : public TFakeClockTest {
public:
    // Moves the uptime on to `uptime` seconds.
    void At(std::int32_t uptime)
    {
        ASSERT_GE(uptime, Uptime());
        m_clock.Jump(std::int64_t { uptime - Uptime() } * 1000);
        ASSERT_EQ(Uptime(), uptime);
    }
};

TEST(ByteToBits, BitZeroFirst)
{
    std::array<bool, 8> bits {};
    ByteToBits(5, bits);
    EXPECT_EQ(bits, (std::array<bool, 8> { true, false, true, false, false, false, false, false }));
    ByteToBits(0x80, bits);
    EXPECT_EQ(bits, (std::array<bool, 8> { false, false, false, false, false, false, false, true }));
    ByteToBits(0xFF, bits);
    EXPECT_EQ(bits, (std::array<bool, 8> { true, true, true, true, true, true, true, true }));
}

// ---- output timing ------------------------------------------------------------------------------------

// Runs one update a second from `from` to `to` with the request `requestAt(t)`, feeding the output back as
// the next update's current output, and returns the outputs.
template <class TRequest>
std::vector<bool> RunTiming(
    Regulation& test, TOutputTiming& timing, std::int32_t from, std::int32_t to, bool& output, TRequest requestAt)
{
    std::vector<bool> outputs;
    for (std::int32_t t = from; t <= to; ++t) {
        test.At(t);
        output = OutputTimingUpdate(requestAt(t), output, timing);
        outputs.push_back(output);
    }
    return outputs;
}

TEST_F(Regulation, TimingWithoutSettingsFollowsTheRequest)
{
    TOutputTiming timing;
    // The very first update takes the current output as the accepted request.
    EXPECT_TRUE(OutputTimingUpdate(true, true, timing));
    EXPECT_TRUE(timing.started);
    EXPECT_TRUE(timing.acceptedRequest);
    EXPECT_FALSE(OutputTimingUpdate(false, true, timing));
    EXPECT_TRUE(OutputTimingUpdate(true, false, timing));
    EXPECT_FALSE(OutputTimingUpdate(false, true, timing));

    // Seen on the very first update, a request that differs from the output is followed at once too.
    TOutputTiming fresh;
    EXPECT_FALSE(OutputTimingUpdate(false, true, fresh));
    EXPECT_FALSE(fresh.acceptedRequest);
}

TEST_F(Regulation, TimingRisingDelayCountsFromTheLastUpdateThatSawTheOldRequest)
{
    TOutputTiming timing;
    timing.risingDelay = 5;
    bool output = false;
    At(90);
    output = OutputTimingUpdate(false, output, timing);
    // Off until 99, on from 100: the change deadline is 99 + 5 = 104.
    const auto outputs = RunTiming(*this, timing, 91, 105, output, [](std::int32_t t) { return t >= 100; });
    for (std::int32_t t = 91; t <= 103; ++t) EXPECT_FALSE(outputs[t - 91]) << t;
    EXPECT_TRUE(outputs[104 - 91]);
    EXPECT_TRUE(outputs[105 - 91]);
}

TEST_F(Regulation, TimingAShortRequestIsNeverAccepted)
{
    TOutputTiming timing;
    timing.risingDelay = 5;
    bool output = false;
    // On from 100 to 103 only: it flips back before 104.
    const auto outputs = RunTiming(*this, timing, 99, 120, output, [](std::int32_t t) { return t >= 100 && t <= 103; });
    for (bool o : outputs) EXPECT_FALSE(o);
}

TEST_F(Regulation, TimingMinimumOnTimeKeepsTheOutputOn)
{
    TOutputTiming timing;
    timing.minimumOnTime = 10;
    bool output = false;
    At(103);
    output = OutputTimingUpdate(false, output, timing);
    // On at 104, off requested from 106 (falling delay 0): the minimum-on deadline is 104 + 10 = 114.
    const auto outputs = RunTiming(*this, timing, 104, 116, output, [](std::int32_t t) { return t >= 104 && t < 106; });
    for (std::int32_t t = 104; t <= 113; ++t) EXPECT_TRUE(outputs[t - 104]) << t;
    EXPECT_FALSE(outputs[114 - 104]);
    EXPECT_FALSE(outputs[116 - 104]);
}

TEST_F(Regulation, TimingMaximumOnTimeSwitchesOffUntilTheRequestCyclesAgain)
{
    TOutputTiming timing;
    timing.maximumOnTime = 30;
    bool output = false;
    At(103);
    output = OutputTimingUpdate(false, output, timing);
    // On at 104: the maximum-on deadline is 104 + 30 = 134.
    const auto outputs = RunTiming(*this, timing, 104, 140, output, [](std::int32_t) { return true; });
    for (std::int32_t t = 104; t <= 133; ++t) EXPECT_TRUE(outputs[t - 104]) << t;
    for (std::int32_t t = 134; t <= 140; ++t) EXPECT_FALSE(outputs[t - 104]) << t;
    At(141);
    EXPECT_FALSE(OutputTimingUpdate(false, output, timing)) << "accepted off";
    At(142);
    EXPECT_TRUE(OutputTimingUpdate(true, false, timing)) << "and on again";
    EXPECT_EQ(timing.maximumOnDeadline, 142 + 30);
}

TEST_F(Regulation, TimingMaximumBelowTheMinimumIsRaisedAtTheNextAcceptedChange)
{
    TOutputTiming timing;
    timing.minimumOnTime = 10;
    timing.maximumOnTime = 5;
    EXPECT_FALSE(OutputTimingUpdate(false, false, timing));
    EXPECT_EQ(timing.maximumOnTime, 5) << "not before a change is accepted";
    EXPECT_TRUE(OutputTimingUpdate(true, false, timing));
    EXPECT_EQ(timing.maximumOnTime, 10);
    EXPECT_EQ(timing.maximumOnDeadline, Uptime() + 10);
}

TEST_F(Regulation, TimingHugeSettingsDoNotWrapIntoThePast)
{
    // uptime + the largest delay would wrap to a negative deadline and end the delay at once.
    TOutputTiming timing;
    timing.risingDelay = std::numeric_limits<std::int32_t>::max();
    timing.maximumOnTime = std::numeric_limits<std::int32_t>::max();
    At(100);
    EXPECT_FALSE(OutputTimingUpdate(false, false, timing));
    EXPECT_EQ(timing.changeDeadline, std::numeric_limits<std::int32_t>::max());
    At(200);
    EXPECT_FALSE(OutputTimingUpdate(true, false, timing)) << "the on request still waits its delay";

    TOutputTiming longOn;
    longOn.maximumOnTime = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(OutputTimingUpdate(true, false, longOn));
    EXPECT_GT(longOn.maximumOnDeadline, 200);
    At(300);
    EXPECT_TRUE(OutputTimingUpdate(true, true, longOn)) << "the maximum on time has not run";
}

// ---- alarm with hysteresis ----------------------------------------------------------------------------

TEST(HysteresisAlarm, StatesFollowTheThresholdsWithHysteresis)
{
    struct TStep {
        double x;
        THysteresisState state;
    };
    // Low 20, high 80, hysteresis 2: leaving "above" needs x <= 78, leaving "below" needs x >= 22.
    const TStep steps[] = {
        { 50, THysteresisState::Normal }, { 80, THysteresisState::Normal }, // not above 80
        { 81, THysteresisState::AboveHigh }, { 79, THysteresisState::AboveHigh }, { 78, THysteresisState::Normal },
        { 20, THysteresisState::Normal }, // not below 20
        { 19, THysteresisState::BelowLow }, { 21, THysteresisState::BelowLow }, { 22, THysteresisState::Normal },
        { 90, THysteresisState::AboveHigh }, { 10, THysteresisState::BelowLow }, // straight from above to below
        { 95, THysteresisState::AboveHigh }, // and straight back (95 >= 22 and above 80)
        { std::nan(""), THysteresisState::AboveHigh }, // a lost value changes nothing
    };
    THysteresisAlarm alarm { 20, 80, 2, THysteresisState::Normal };
    for (const TStep& step : steps) {
        const bool on = HysteresisAlarmUpdate(alarm, step.x);
        EXPECT_EQ(alarm.state, step.state) << step.x;
        EXPECT_EQ(on, step.state != THysteresisState::Normal) << step.x;
    }
}

TEST(HysteresisAlarm, HighBelowLowIsRaisedToLow)
{
    THysteresisAlarm alarm { 20, 10, 0, THysteresisState::Normal };
    EXPECT_FALSE(HysteresisAlarmUpdate(alarm, 20));
    EXPECT_EQ(alarm.high, 20);
    EXPECT_TRUE(HysteresisAlarmUpdate(alarm, 21));
}

TEST(HysteresisAlarm, AStateByteOutOfRangeReadsAsNormal)
{
    THysteresisAlarm alarm { 20, 80, 2, static_cast<THysteresisState>(7) };
    EXPECT_FALSE(HysteresisAlarmUpdate(alarm, 50));
    EXPECT_EQ(alarm.state, THysteresisState::Normal);
}

// ---- five-sample filter -------------------------------------------------------------------------------

TEST(Filter5, MeanOfTheThreeMiddleSamples)
{
    TFilter5 filter;
    filter.position = 3;
    Filter5Init(filter);
    EXPECT_EQ(filter.position, 0);
    EXPECT_EQ(Filter5Update(7, filter), 7); // samples 7 7 7 7 7
    EXPECT_EQ(Filter5Update(100, filter), 7); // 7 100 7 7 7: drop 7 and 100, (7+7+7)/3
    EXPECT_EQ(Filter5Update(100, filter), 38); // 7 100 100 7 7: drop 7 and 100, 114/3 = 38
    EXPECT_EQ(Filter5Update(100, filter), 69); // 7 100 100 100 7: 207/3
    EXPECT_EQ(Filter5Update(100, filter), 100); // 7 100 100 100 100: 300/3
    EXPECT_EQ(filter.position, 5);
    EXPECT_EQ(Filter5Update(-50, filter), 100) << "wraps to the first sample"; // -50 100 100 100 100
    EXPECT_EQ(filter.position, 1);
}

TEST(Filter5, QuotientTruncatesTowardZero)
{
    TFilter5 filter;
    Filter5Init(filter);
    (void)Filter5Update(0, filter);
    filter.samples = { -1, -1, -2, 0, 0 };
    filter.position = 5;
    // Writing 0 at position 1 keeps -1 -1 -2 0 0 -> 0 -1 -2 0 0: drop -2 and 0, (0 - 1 + 0) / 3 = 0.
    EXPECT_EQ(Filter5Update(0, filter), 0);
    filter.samples = { -1, -1, -2, 0, 0 };
    filter.position = 4; // the next sample replaces the fifth (0 by 0)
    EXPECT_EQ(Filter5Update(0, filter), 0) << "-2/3 truncated toward zero";
    filter.samples = { -5, -5, -5, -5, -5 };
    filter.position = 1;
    EXPECT_EQ(Filter5Update(-6, filter), -5); // -5 -6 -5 -5 -5: drop -6 and -5, -15/3
}

TEST(Filter5, CountsAtTheIntegerLimitsDoNotOverflow)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    TFilter5 filter;
    Filter5Init(filter);
    EXPECT_EQ(Filter5Update(kMax, filter), kMax);
    EXPECT_EQ(Filter5Update(kMax, filter), kMax) << "a 32-bit sum of five would overflow";
    Filter5Init(filter);
    EXPECT_EQ(Filter5Update(kMin, filter), kMin);
    EXPECT_EQ(Filter5Update(kMax, filter), kMin); // min max min min min: the middle three are all min
}

TEST(Filter5, APositionOutOfRangeStartsAgainAtOne)
{
    TFilter5 filter;
    Filter5Init(filter);
    (void)Filter5Update(4, filter);
    filter.position = 200;
    EXPECT_EQ(Filter5Update(4, filter), 4);
    EXPECT_EQ(filter.position, 1);
}

// ---- PID regulator ------------------------------------------------------------------------------------

TPIDReg PReg(TPIDMode mode, double coefficient)
{
    TPIDReg reg;
    PIDRegInit(reg);
    reg.mode = mode;
    reg.proportional = coefficient;
    return reg;
}

TEST_F(Regulation, PIDInitDefaultsAndPeriod)
{
    TPIDReg reg;
    reg.reverse = true;
    reg.output = 50;
    PIDRegInit(reg);
    EXPECT_EQ(reg.mode, TPIDMode::PIBand);
    EXPECT_EQ(reg.proportional, 20.0);
    EXPECT_EQ(reg.integralTime, 120.0);
    EXPECT_EQ(reg.derivative, 1.0);
    EXPECT_EQ(reg.period, 10);
    EXPECT_EQ(reg.outputMaximum, 100);
    EXPECT_EQ(reg.outputMinimum, 0);
    EXPECT_TRUE(reg.reverse) << "left as it was";
    EXPECT_EQ(reg.output, 0.0);

    At(100);
    EXPECT_TRUE(PIDRegStep(reg, 20, 20)) << "the first step is made at once";
    At(109);
    EXPECT_FALSE(PIDRegStep(reg, 20, 20));
    At(110);
    EXPECT_TRUE(PIDRegStep(reg, 20, 20));
}

TEST_F(Regulation, PIDProportionalGainSteps)
{
    TPIDReg reg = PReg(TPIDMode::PGain, 2);
    // e = 50 - 40 = 10, f = 10 * 2 = 20: increment 20 - 0, output 0 -> 20.
    EXPECT_TRUE(PIDRegStep(reg, 40, 50));
    EXPECT_DOUBLE_EQ(reg.lastIncrement, 20);
    EXPECT_DOUBLE_EQ(reg.output, 20);
    At(10);
    // Same inputs: f = 20 again, increment 20 - 20 = 0, the output stays.
    EXPECT_TRUE(PIDRegStep(reg, 40, 50));
    EXPECT_DOUBLE_EQ(reg.lastIncrement, 0);
    EXPECT_DOUBLE_EQ(reg.output, 20);
    At(20);
    // Reverse: e = 40 - 50 = -10, f = -20, increment -20 - 20 = -40, output 20 - 40 clamped to 0.
    reg.reverse = true;
    EXPECT_TRUE(PIDRegStep(reg, 40, 50));
    EXPECT_DOUBLE_EQ(reg.lastIncrement, -40);
    EXPECT_DOUBLE_EQ(reg.output, 0);
}

TEST_F(Regulation, PIDFirstStepOfEachMode)
{
    struct TCase {
        TPIDMode mode;
        double f; // the first command, from a zeroed regulator
    };
    // Error e = 10, coefficient 20, integral time 120, period 10 (12 periods a integral time), derivative 1.
    const TCase cases[] = {
        { TPIDMode::PGain, 200 }, // 10 * 20
        { TPIDMode::PIGain, 200 + 200.0 / 12 }, // sum = 200 / (120 / 10)
        { TPIDMode::PIDGain, 200 + 200.0 / 12 + 10 }, // + (10 - 0) * 1
        { TPIDMode::PBand, 50 }, // 10 * 100 / 20
        { TPIDMode::PIBand, 50 + 50.0 / 12 },
        { TPIDMode::PIDBand, 50 + 50.0 / 12 + 10 },
    };
    for (const TCase& c : cases) {
        TPIDReg reg = PReg(c.mode, 20);
        EXPECT_TRUE(PIDRegStep(reg, 40, 50));
        EXPECT_DOUBLE_EQ(reg.lastCommand, c.f) << static_cast<int>(c.mode);
        // The output moves by the command, at most 100 a step, within 0 to 100.
        EXPECT_DOUBLE_EQ(reg.lastIncrement, std::min(c.f, 100.0)) << static_cast<int>(c.mode);
        EXPECT_DOUBLE_EQ(reg.output, std::min(c.f, 100.0)) << static_cast<int>(c.mode);
    }
}

TEST_F(Regulation, PIDIntegralAccumulatesAndDerivativeSeesTheChange)
{
    TPIDReg reg = PReg(TPIDMode::PIDGain, 1);
    reg.integralTime = 20; // 2 periods
    // Step 1: e = 4, f = 4, sum = 4/2 = 2, f = 6, derivative (4 - 0) * 1 = 4, f = 10.
    EXPECT_TRUE(PIDRegStep(reg, 6, 10));
    EXPECT_DOUBLE_EQ(reg.integralSum, 2);
    EXPECT_DOUBLE_EQ(reg.lastCommand, 10);
    At(10);
    // Step 2: e = 2, f = 2, sum = 1 + 2 = 3, f = 5, derivative (2 - 4) = -2, f = 3; increment 3 - 10 = -7.
    EXPECT_TRUE(PIDRegStep(reg, 8, 10));
    EXPECT_DOUBLE_EQ(reg.integralSum, 3);
    EXPECT_DOUBLE_EQ(reg.lastCommand, 3);
    EXPECT_DOUBLE_EQ(reg.lastIncrement, -7);
    EXPECT_DOUBLE_EQ(reg.output, 3); // 0 + 10 - 7
}

TEST_F(Regulation, PIDIncrementIsLimitedAndSmallOnesAreDropped)
{
    TPIDReg reg = PReg(TPIDMode::PGain, 50);
    reg.outputMaximum = 100;
    // e = 10: f jumps from 0 to 500, the output moves by 100 only.
    EXPECT_TRUE(PIDRegStep(reg, 0, 10));
    EXPECT_DOUBLE_EQ(reg.lastIncrement, 100);
    EXPECT_DOUBLE_EQ(reg.output, 100);
    At(10);
    // e = 10.0001: f = 500.005, increment 0.005 is below 0.01 and counts as none.
    EXPECT_TRUE(PIDRegStep(reg, 0, 10.0001));
    EXPECT_EQ(reg.lastIncrement, 0.0);
    EXPECT_DOUBLE_EQ(reg.output, 100);
}

TEST_F(Regulation, PIDCommandSaturationKeepsATendency)
{
    TPIDReg reg = PReg(TPIDMode::PGain, 1e6);
    // e = 10: f = 1e7, increment 1e7 - 0 clamped to 100, command held at 1e6.
    EXPECT_TRUE(PIDRegStep(reg, 0, 10));
    EXPECT_DOUBLE_EQ(reg.lastCommand, 1e6);
    At(10);
    reg.proportional = 1e5; // f = 1e6 exactly: increment 1e6 - 1e6 = 0, raised to 0.1
    EXPECT_TRUE(PIDRegStep(reg, 0, 10));
    EXPECT_DOUBLE_EQ(reg.lastIncrement, 0.1);
    At(20);
    reg.proportional = 1e5;
    EXPECT_TRUE(PIDRegStep(reg, 10, 0)); // f = -1e6: increment -2e6 clamped to -100
    EXPECT_DOUBLE_EQ(reg.lastCommand, -1e6);
    EXPECT_DOUBLE_EQ(reg.lastIncrement, -100);
    At(30);
    EXPECT_TRUE(PIDRegStep(reg, 10, 0)); // the same f: increment 0, made -0.1 at the negative limit
    EXPECT_DOUBLE_EQ(reg.lastIncrement, -0.1);
}

TEST_F(Regulation, PIDStartClampsTheOutput)
{
    TPIDReg reg;
    PIDRegInit(reg);
    reg.nextStep = 77;
    PIDRegStart(reg, 150);
    EXPECT_DOUBLE_EQ(reg.output, 100);
    EXPECT_DOUBLE_EQ(reg.lastIncrement, 100); // 2 * 100 - 100
    EXPECT_EQ(reg.nextStep, 77) << "left as it was";
    PIDRegStart(reg, 0);
    EXPECT_DOUBLE_EQ(reg.output, 0);
    EXPECT_DOUBLE_EQ(reg.lastIncrement, -100);
    PIDRegStart(reg, std::nan(""));
    EXPECT_DOUBLE_EQ(reg.output, 0) << "a lost value starts from 0";
}

TEST_F(Regulation, PIDZeroCoefficientsAndPeriodDoNotDivideByZero)
{
    // A band of 0 and an integral time of 0 are taken as 1e-10: the command saturates, never NaN.
    TPIDReg reg = PReg(TPIDMode::PIDBand, 0);
    reg.integralTime = 0;
    reg.period = 0;
    EXPECT_TRUE(PIDRegStep(reg, 40, 50));
    EXPECT_EQ(reg.period, 1) << "a period below 1 is stored as 1";
    EXPECT_TRUE(std::isfinite(reg.lastCommand));
    EXPECT_DOUBLE_EQ(reg.integralSum, 1e6);
    EXPECT_DOUBLE_EQ(reg.lastCommand, 1e6);
    EXPECT_DOUBLE_EQ(reg.output, 100);
    At(1);
    // With no error at all, 0 / 1e-10 is 0, not the NaN of 0 / 0.
    TPIDReg still = PReg(TPIDMode::PIBand, 0);
    still.integralTime = 0;
    EXPECT_TRUE(PIDRegStep(still, 50, 50));
    EXPECT_EQ(still.integralSum, 0.0);
    EXPECT_EQ(still.output, 0.0);
}

TEST_F(Regulation, PIDLostMeasureMakesNoStep)
{
    TPIDReg reg = PReg(TPIDMode::PIDGain, 2);
    EXPECT_TRUE(PIDRegStep(reg, 40, 50));
    const TPIDReg before = reg;
    At(10);
    for (double lost : { std::nan(""), std::numeric_limits<double>::infinity() }) {
        EXPECT_FALSE(PIDRegStep(reg, lost, 50));
        EXPECT_FALSE(PIDRegStep(reg, 40, lost));
    }
    EXPECT_EQ(reg.integralSum, before.integralSum);
    EXPECT_EQ(reg.previousError, before.previousError);
    EXPECT_EQ(reg.output, before.output);
    EXPECT_TRUE(PIDRegStep(reg, 40, 50)) << "the step is made as soon as the measure is back";
}

TEST_F(Regulation, PIDResetStepsAtOnce)
{
    TPIDReg reg = PReg(TPIDMode::PGain, 2);
    EXPECT_TRUE(PIDRegStep(reg, 40, 50));
    EXPECT_FALSE(PIDRegStep(reg, 40, 50));
    PIDRegReset(reg);
    EXPECT_EQ(reg.output, 0.0);
    EXPECT_EQ(reg.lastCommand, 0.0);
    EXPECT_TRUE(PIDRegStep(reg, 40, 50));
}

} // namespace
