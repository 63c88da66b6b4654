// The ramps, the generators, the integrator, the digital trigger and the trend variable in their resource's
// cycle on the fake clock: their edge cases, then long runs compared with the reference models of
// tests/peers/fnct_models.py (written from the blocks' description, never from this code).

#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Gen.h"
#include "support/PeerProcess.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives the tests two paces. Blocks that compute once a second are driven by Step after one
// ToMidSecond; the ramp, which moves every tenth, is driven by direct 100 ms advances of the
// clock.
class FnctGen : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        // Leaves the kernel's start phase behind, so the passes that follow run the resource's
        // cycle.
        PastStart();
    }
    // On to the middle of a second, so that each Step below evaluates once, at the start of a new kernel
    // second (and inputs set between two steps are read there first).
    void ToMidSecond()
    {
        // Distance to the next half second: at 200 ms past the second it is 300, at 700 it is 800,
        // and at 500 the outer modulo turns 1000 into 0, so the clock stays where it is.
        const std::int64_t ms = (1500 - clock.UtcMs() % 1000) % 1000;
        if (ms > 0)
            clock.Advance(
                ms, [this] { root->Run(); }, 500);
    }
    // One second in two scheduler passes: the first one in the new second.
    void Step()
    {
        // From the half second, the first pass falls on the whole second and the second pass on
        // the next half, which leaves the clock ready for another Step.
        clock.Advance(
            1000, [this] { root->Run(); }, 500);
    }
    // The block's outputs `id`, one a second.
    std::vector<double> Seconds(TNod& block, std::int32_t id, int n)
    {
        // Needs the clock at mid second, so call ToMidSecond first. Sample 0 is the output after
        // the first new second, not the value at the time of the call.
        std::vector<double> seen;
        for (int i = 0; i < n; ++i) {
            Step();
            seen.push_back(block.GetPropDouble(id));
        }
        return seen;
    }
};

void ExpectNear(const std::vector<double>& seen, const std::vector<double>& expected, const std::string& what)
{
    // The sizes must agree first, since the loop indexes both lists by the length of the first. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(seen.size(), expected.size()) << what;
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-9) << what << ", sample " << i;
}

TEST_F(FnctGen, RampMovesAtItsVelocityAndStopsExactlyOnTheTarget)
{
    auto* ramp = MakeBlock<TNodFnctRampe>("F0001");
    ASSERT_NE(ramp, nullptr);
    ASSERT_TRUE(ramp->SetPropDouble(TNodFnctRampe::kPropVelocity, 2));
    Link(*ramp, TNodFnctRampe::kPropIn, *number);
    const auto tenth = [this] {
        clock.Advance(
            100, [this] { root->Run(); }, 100);
    };
    // One pass with the old input, so that the write below is a change the ramp sees between two
    // evaluations.
    tenth();
    ASSERT_TRUE(number->SetDouble(10));
    // The first evaluation after the change starts the timing only.
    tenth();
    EXPECT_EQ(ramp->Out(), 0);
    // Velocity 2 a second gives 0.2 each tenth, so the output stands at 1 after the loop.
    for (int i = 1; i <= 5; ++i) {
        tenth();
        EXPECT_NEAR(ramp->Out(), 0.2 * i, 1e-9) << "tenth " << i;
    }
    // The remaining 9 units take 4.5 seconds; 6 leave time to spare, and the exact comparison
    // below shows that the last step is cut to the target instead of passing it.
    clock.Advance(
        6000, [this] { root->Run(); }, 100);
    EXPECT_EQ(ramp->Out(), 10);
    // Reset: the output takes the input at once; released, it ramps from there, per minute now.
    Link(*ramp, TNodFnctRampe::kPropReset, *variable);
    ASSERT_TRUE(number->SetDouble(-50));
    ASSERT_TRUE(variable->SetBool(true));
    tenth();
    EXPECT_EQ(ramp->Out(), -50);
    // Step time 1 counts the velocity per minute: 60 a minute is 1 a second, so five seconds lead
    // from -50 to about -45.
    ASSERT_TRUE(ramp->SetPropSmall(TNodFnctRampe::kPropStepTime, 1));
    ASSERT_TRUE(ramp->SetPropDouble(TNodFnctRampe::kPropVelocity, 60));
    ASSERT_TRUE(variable->SetBool(false));
    ASSERT_TRUE(number->SetDouble(-40));
    clock.Advance(
        5000, [this] { root->Run(); }, 100);
    // The margin of 0.15 admits one tenth of a second, worth 0.1, spent on starting the timing.
    EXPECT_NEAR(ramp->Out(), -45, 0.15);
    // A step time above the range is brought to 2, its highest value.
    ASSERT_TRUE(ramp->SetPropSmall(TNodFnctRampe::kPropStepTime, 7));
    EXPECT_EQ(ramp->GetPropSmall(TNodFnctRampe::kPropStepTime), 2);
}

TEST_F(FnctGen, GeneratorsGiveOneSampleASecondAndRaiseABadPeriod)
{
    struct TCase {
        const TNodClass& (*cls)();
        std::int32_t period;
        std::vector<double> out;
        // The period read back after the run, which shows whether the block replaced the one it
        // was given.
        std::int32_t periodAfter;
    };
    // Outputs are listed from the first second after Reset is released. The square of period 4
    // spends two seconds on each level. The triangle raises the odd period 5 to 6 and so climbs
    // from -1 to 1 in three steps of 2/3. A sine of period 2 is sampled at 0 and at half a turn,
    // where it is 0 both times.
    const TCase cases[] = {
        { TNodFnctGCarre::StaticClass, 4, { 1, 1, -1, -1, 1, 1 }, 4 },
        { TNodFnctGTriangle::StaticClass, 5, { -1, -1.0 / 3, 1.0 / 3, 1, 1.0 / 3, -1.0 / 3, -1 }, 6 },
        { TNodFnctGSinus::StaticClass, 4, { 0, 1, 0, -1, 0 }, 4 },
        // A period of 0 or below never divides: 2 is written into the input.
        { TNodFnctGCarre::StaticClass, 0, { 1, -1, 1, -1 }, 2 },
        { TNodFnctGTriangle::StaticClass, -9, { -1, 1, -1, 1 }, 2 },
        { TNodFnctGSinus::StaticClass, 1, { 0, 0, 0 }, 2 },
    };
    for (const TCase& c : cases) {
        TNod* made = fnct->CreateChild(c.cls(), "F0001", true);
        ASSERT_NE(made, nullptr);
        // Held by Reset until the case's period is set.
        ASSERT_TRUE(made->SetPropBool(TNodFnctGenerateurs::kPropReset, true));
        // The started block already lives in the cycle, so Reset is set before the clock moves;
        // otherwise the wave would advance during the alignment.
        ToMidSecond();
        Step();
        EXPECT_EQ(made->GetPropDouble(TNodFnctGenerateurs::kPropOut), 0);
        ASSERT_TRUE(made->SetPropBool(TNodFnctGenerateurs::kPropReset, false));
        // Release and period are both written between two steps, so the next evaluation sees them
        // together and the first sample is the start of the wave.
        ASSERT_TRUE(made->SetPropLong(TNodFnctGenerateurs::kPropPeriod, c.period));
        ExpectNear(Seconds(*made, TNodFnctGenerateurs::kPropOut, static_cast<int>(c.out.size())), c.out,
            std::string(made->Class().Name()) + " period " + std::to_string(c.period));
        EXPECT_EQ(made->GetPropLong(TNodFnctGenerateurs::kPropPeriod), c.periodAfter);
        fnct->FreeChild(*made);
    }
}

TEST_F(FnctGen, RampGeneratorFallsFirstThenRisesAndResetHoldsIt)
{
    auto* gen = MakeBlock<TNodFnctGRampe>("F0001");
    ASSERT_NE(gen, nullptr);
    ToMidSecond();
    ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropMaximum, 10));
    // The expected samples rest on this initial value: a fall from 10 to 0 in 5 seconds is 2 a
    // second.
    EXPECT_EQ(gen->GetPropDouble(TNodFnctGRampe::kPropFallingTime), 5);
    ExpectNear(Seconds(*gen, TNodFnctGRampe::kPropOut, 8), { 10, 8, 6, 4, 2, 0, 2, 4 }, "after start");
    // Reset with RiseFirst holds Minimum; the offset is added.
    ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropOffset, 100));
    ASSERT_TRUE(gen->SetPropBool(TNodFnctGRampe::kPropRiseFirst, true));
    ASSERT_TRUE(gen->SetPropBool(TNodFnctGRampe::kPropReset, true));
    // Minimum is still 0 here, so the held output is the offset alone, 100.
    ExpectNear(Seconds(*gen, TNodFnctGRampe::kPropOut, 2), { 100, 100 }, "reset");
    // Minimum at or above Maximum: Maximum becomes Minimum + 1.
    ASSERT_TRUE(gen->SetPropBool(TNodFnctGRampe::kPropRiseFirst, false));
    ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropMinimum, 20));
    // Reset is still on, and without RiseFirst it holds Maximum. The limits are corrected in this
    // evaluation: 20 is above 10, Maximum becomes 21, and with the offset the output is 121.
    Step();
    EXPECT_EQ(gen->GetPropDouble(TNodFnctGRampe::kPropMaximum), 21);
    EXPECT_EQ(gen->GetPropDouble(TNodFnctGRampe::kPropOut), 121);
    // Out of range: clamped.
    ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropOffset, -3));
    // No step lies between the write and the read: these ranges apply at once, unlike the
    // correction of Maximum above, which waits for an evaluation.
    EXPECT_EQ(gen->GetPropDouble(TNodFnctGRampe::kPropOffset), 0);
    ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropMinimum, -1e20));
    EXPECT_EQ(gen->GetPropDouble(TNodFnctGRampe::kPropMinimum), -TNodFnctGRampe::kLimit);
}

TEST_F(FnctGen, IntegratorApproachesItsInputByAShareOfTheDifferenceEachStep)
{
    auto* integ = MakeBlock<TNodFnctIntegrAnalog>("F0001");
    ASSERT_NE(integ, nullptr);
    Link(*integ, TNodFnctIntegrAnalog::kPropIn, *number);
    ToMidSecond();
    ASSERT_TRUE(number->SetDouble(8));
    // StepCount is left at its initial value, and half of the remaining difference is added each
    // second: from 0 towards 8 come 4, 6, 7 and 7.5.
    ExpectNear(Seconds(*integ, TNodFnctIntegrAnalog::kPropOut, 4), { 4, 6, 7, 7.5 }, "StepCount 2");
    // A new StepCount starts again from the input.
    ASSERT_TRUE(number->SetDouble(-2));
    ASSERT_TRUE(integ->SetPropLong(TNodFnctIntegrAnalog::kPropStepCount, 4));
    // The input changes again after StepCount is written, to show when the restart reads it: at
    // the next evaluation, which finds 6 and not -2. Without a restart the output would go on from
    // 7.5 by a quarter of the difference, to 7.125.
    ASSERT_TRUE(number->SetDouble(6));
    ExpectNear(Seconds(*integ, TNodFnctIntegrAnalog::kPropOut, 2), { 6, 6 }, "restarted");
    // Out of range: clamped.
    for (const std::int32_t written : { 0, 1, -5 }) {
        ASSERT_TRUE(integ->SetPropLong(TNodFnctIntegrAnalog::kPropStepCount, written));
        EXPECT_EQ(integ->GetPropLong(TNodFnctIntegrAnalog::kPropStepCount), 2);
    }
    // The upper end of the range is 1000000.
    ASSERT_TRUE(integ->SetPropLong(TNodFnctIntegrAnalog::kPropStepCount, 5000000));
    EXPECT_EQ(integ->GetPropLong(TNodFnctIntegrAnalog::kPropStepCount), 1000000);
}

TEST_F(FnctGen, TriggerPassesARiseThatLastsRiseSecondsAndAFallAtOnce)
{
    auto* trigger = MakeBlock<TNodFnctTriggerDigital>("F0001");
    ASSERT_NE(trigger, nullptr);
    ASSERT_TRUE(trigger->SetPropLong(TNodFnctTriggerDigital::kPropRise, 3));
    Link(*trigger, TNodFnctTriggerDigital::kPropIn, *variable);
    ToMidSecond();
    struct TPhase {
        bool in;
        int seconds;
        std::string out; // the output after each second
    };
    // The phases run one after the other on the same block. The two false seconds must clear the
    // count of the first pulse, or the second pulse would pass before its third second.
    const TPhase phases[] = {
        { true, 2, "00" }, // shorter than Rise: never passes
        { false, 2, "00" }, { true, 5, "00111" }, { false, 1, "0" }, // Fall 0: at once
    };
    for (const TPhase& p : phases) {
        ASSERT_TRUE(variable->SetBool(p.in));
        std::string seen;
        for (int i = 0; i < p.seconds; ++i) {
            // The input was written at mid second, so the first character already belongs to the
            // new input.
            Step();
            seen += trigger->GetPropBool(TNodFnctTriggerDigital::kPropOut) ? '1' : '0';
        }
        EXPECT_EQ(seen, p.out) << "In " << p.in;
    }
}

TEST_F(FnctGen, TrendVariableMovesByCoefASecondWithinItsLimits)
{
    auto* trend = MakeBlock<TNodFnctVTendance>("F0001");
    ASSERT_NE(trend, nullptr);
    ASSERT_TRUE(trend->SetPropDouble(TNodFnctVTendance::kPropCoef, 1));
    ASSERT_TRUE(trend->SetPropDouble(TNodFnctVTendance::kPropMaximum, 5));
    ASSERT_TRUE(trend->SetPropDouble(TNodFnctVTendance::kPropMinimum, 2));
    ToMidSecond();
    ASSERT_TRUE(trend->SetPropBool(TNodFnctVTendance::kPropUp, true));
    // The output starts at 0, below Minimum, and Up raises it step by step without lifting it to 2
    // first; only Maximum stops it.
    ExpectNear(Seconds(*trend, TNodFnctVTendance::kPropOut, 6), { 1, 2, 3, 4, 5, 5 }, "Up");
    ASSERT_TRUE(trend->SetPropBool(TNodFnctVTendance::kPropUp, false));
    ASSERT_TRUE(trend->SetPropBool(TNodFnctVTendance::kPropDown, true));
    // Up is released before Down is set, so the fall from 5 is Down alone, and it stops on
    // Minimum.
    ExpectNear(Seconds(*trend, TNodFnctVTendance::kPropOut, 4), { 4, 3, 2, 2 }, "Down");
    // Set wins over Up and Down, Clear over Set.
    ASSERT_TRUE(trend->SetPropBool(TNodFnctVTendance::kPropSet, true));
    // Down is still true here, yet the output goes straight to Maximum.
    ExpectNear(Seconds(*trend, TNodFnctVTendance::kPropOut, 1), { 5 }, "Set");
    ASSERT_TRUE(trend->SetPropBool(TNodFnctVTendance::kPropClear, true));
    // Set stays true as well, and Clear takes the output to Minimum.
    ExpectNear(Seconds(*trend, TNodFnctVTendance::kPropOut, 1), { 2 }, "Clear");
    // A negative coefficient is read back as 0, so the directions of Up and Down cannot be swapped
    // through it.
    ASSERT_TRUE(trend->SetPropDouble(TNodFnctVTendance::kPropCoef, -1));
    EXPECT_EQ(trend->GetPropDouble(TNodFnctVTendance::kPropCoef), 0);
}

// ---- long runs against the reference models ----------------------------------------------------------------

// The inputs of a run: a name and one value a step (or one value for the whole run).
struct TSeries {
    // Passed to the script as the left side of a name=values argument, so it must be the name the
    // model reads.
    std::string name;
    std::vector<double> values;
};

std::string Joined(const std::vector<double>& values)
{
    std::ostringstream text;
    // Seventeen significant digits bring a double back unchanged from its text, so the model
    // computes with the very inputs the block had.
    text.precision(17);
    for (std::size_t i = 0; i < values.size(); ++i) text << (i == 0 ? "" : ",") << values[i];
    return text.str();
}

// The model's outputs for the series, or an empty list when the script failed.
std::vector<double> Model(const std::string& model, int steps, const std::vector<TSeries>& series)
{
    std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("fnct_models.py"), model,
        "steps=" + std::to_string(steps) };
    for (const TSeries& s : series) argv.push_back(s.name + "=" + Joined(s.values));
    TPeerProcess peer(argv);
    // A script that does not finish or ends with an error gives an empty list, which ExpectSameRun
    // turns into a failure through its size check.
    if (!peer.WaitDone(60) || peer.ExitCode() != 0) return {};
    std::vector<double> out;
    std::istringstream lines(peer.Output());
    // The script must print one number a line and nothing else: std::stod throws on a line that
    // does not begin with a number.
    for (std::string line; std::getline(lines, line);) out.push_back(std::stod(line));
    return out;
}

// Deterministic inputs that visit the cases: a value that changes every `hold` steps among `levels`.
std::vector<double> Levels(int steps, int hold, const std::vector<double>& levels)
{
    std::vector<double> out;
    // Jumping by 7 places mixes the order: five levels are visited as 0, 2, 4, 1, 3. The number of
    // levels must not be a multiple of 7, or some would never be reached; with exactly 7 the first
    // would stay for the whole run. The list must not be empty, nor hold be 0.
    for (int k = 0; k < steps; ++k)
        out.push_back(levels[static_cast<std::size_t>((k / hold) * 7 % static_cast<int>(levels.size()))]);
    return out;
}
// True during the first `width` steps of every `every`.
std::vector<double> Pulses(int steps, int every, int width)
{
    std::vector<double> out;
    // Step 0 is inside a pulse, so a reset built this way is on at the start of the run and gives
    // block and model a common starting state.
    for (int k = 0; k < steps; ++k) out.push_back(k % every < width ? 1 : 0);
    return out;
}

// Length of every long run, in evaluations: 1000 seconds of the fake clock for blocks driven by
// Step, 100 seconds for the ramp.
constexpr int kSteps = 1000;

void ExpectSameRun(const std::vector<double>& block, const std::vector<double>& model, const std::string& what)
{
    ASSERT_EQ(model.size(), block.size()) << what << ": the model gave no run";
    int mismatches = 0;
    // Stops after five mismatches, since one early difference usually shifts all the later
    // samples.
    for (std::size_t i = 0; i < block.size() && mismatches < 5; ++i) {
        // Absolute near zero and relative above 1: at a gain of 1e6 an output near 1e6 may differ
        // by about 0.001.
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(model[i]));
        // Written so that a NaN, for which the comparison is false, counts as a mismatch.
        if (std::fabs(block[i] - model[i]) <= tolerance) continue;
        ++mismatches;
        ADD_FAILURE() << what << ", step " << i << ": block " << block[i] << ", model " << model[i];
    }
}

TEST_F(FnctGen, WaveGeneratorsFollowTheirModelOverALongRun)
{
    // The loop picks the series by index, so their order matters. The hold lengths 53, 41 and 97
    // have no common factor, which makes gain, period and reset change in varying combinations.
    const std::vector<TSeries> inputs {
        { "gain", Levels(kSteps, 53, { 1, 2.5, -3, 0, 1e6 }) },
        { "period", Levels(kSteps, 41, { 4, 5, 0, 1, 17, 60, 2, 3 }) },
        { "reset", Pulses(kSteps, 97, 3) },
        { "offset", { 0.75 } },
    };
    const std::pair<const char*, const TNodClass& (*)()> kinds[] = {
        { "sine", TNodFnctGSinus::StaticClass },
        { "square", TNodFnctGCarre::StaticClass },
        { "triangle", TNodFnctGTriangle::StaticClass },
    };
    for (const auto& [model, cls] : kinds) {
        TNod* gen = fnct->CreateChild(cls(), "F0001", true);
        ASSERT_NE(gen, nullptr);
        ToMidSecond();
        // Must equal the offset series above, which only the model reads.
        ASSERT_TRUE(gen->SetPropDouble(TNodFnctGenerateurs::kPropOffset, 0.75));
        std::vector<double> out;
        for (int k = 0; k < kSteps; ++k) {
            ASSERT_TRUE(gen->SetPropDouble(TNodFnctGenerateurs::kPropGain, inputs[0].values[k]));
            // Written anew each step, because the block may have replaced a period such as 0 with
            // its own correction.
            ASSERT_TRUE(gen->SetPropLong(TNodFnctGenerateurs::kPropPeriod, static_cast<int>(inputs[1].values[k])));
            ASSERT_TRUE(gen->SetPropBool(TNodFnctGenerateurs::kPropReset, inputs[2].values[k] != 0));
            Step();
            out.push_back(gen->GetPropDouble(TNodFnctGenerateurs::kPropOut));
        }
        ExpectSameRun(out, Model(model, kSteps, inputs), model);
        fnct->FreeChild(*gen);
    }
}

TEST_F(FnctGen, RampGeneratorFollowsItsModelOverALongRun)
{
    // Reset and RiseFirst share the length 131, so the direction changes at the start of a reset
    // pulse and successive resets hold opposite ends. The rising times include 0 and a negative
    // value.
    const std::vector<TSeries> inputs {
        { "reset", Pulses(kSteps, 131, 4) },
        { "risefirst", Levels(kSteps, 131, { 0, 1 }) },
        { "rising", Levels(kSteps, 67, { 5, 3.7, 0, -2, 12 }) },
        { "falling", Levels(kSteps, 43, { 4, 1, 0.5, 9 }) },
        { "minimum", { -3.5 } },
        { "maximum", { 7.25 } },
        { "offset", { 2 } },
    };
    auto* gen = MakeBlock<TNodFnctGRampe>("F0001");
    ASSERT_NE(gen, nullptr);
    ToMidSecond();
    // The three constants repeat the single values of the series; change them together.
    ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropMinimum, -3.5));
    ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropMaximum, 7.25));
    ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropOffset, 2));
    std::vector<double> out;
    for (int k = 0; k < kSteps; ++k) {
        ASSERT_TRUE(gen->SetPropBool(TNodFnctGRampe::kPropReset, inputs[0].values[k] != 0));
        ASSERT_TRUE(gen->SetPropBool(TNodFnctGRampe::kPropRiseFirst, inputs[1].values[k] != 0));
        ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropRisingTime, inputs[2].values[k]));
        ASSERT_TRUE(gen->SetPropDouble(TNodFnctGRampe::kPropFallingTime, inputs[3].values[k]));
        Step();
        out.push_back(gen->GetPropDouble(TNodFnctGRampe::kPropOut));
    }
    ExpectSameRun(out, Model("grampe", kSteps, inputs), "grampe");
}

TEST_F(FnctGen, RampFollowsItsModelOverALongRun)
{
    struct TCase {
        int stepTime;
        double velocity;
    };
    // Each step is a tenth of a second: 3.7 a second moves 0.37 a step, and 250 a minute about
    // 0.417. With 37 steps an input, the first case reaches 10 from 0 but not -4.5 from 10, so
    // both completed and interrupted ramps are compared.
    for (const TCase& c : { TCase { 0, 3.7 }, TCase { 1, 250 } }) {
        const std::vector<TSeries> inputs {
            { "in", Levels(kSteps, 37, { 0, 10, -4.5, 10, 2.25, 100 }) },
            { "reset", Pulses(kSteps, 211, 2) },
            { "steptime", { static_cast<double>(c.stepTime) } },
            { "velocity", { c.velocity } },
        };
        auto* ramp = MakeBlock<TNodFnctRampe>("F0001");
        ASSERT_NE(ramp, nullptr);
        ASSERT_TRUE(ramp->SetPropSmall(TNodFnctRampe::kPropStepTime, static_cast<std::int8_t>(c.stepTime)));
        ASSERT_TRUE(ramp->SetPropDouble(TNodFnctRampe::kPropVelocity, c.velocity));
        std::vector<double> out;
        for (int k = 0; k < kSteps; ++k) {
            // No alignment to mid second is needed here, as the ramp is evaluated at each 100 ms
            // pass.
            ASSERT_TRUE(ramp->SetPropDouble(TNodFnctRampe::kPropIn, inputs[0].values[k]));
            ASSERT_TRUE(ramp->SetPropBool(TNodFnctRampe::kPropReset, inputs[1].values[k] != 0));
            clock.Advance(
                100, [this] { root->Run(); }, 100);
            out.push_back(ramp->Out());
        }
        ExpectSameRun(out, Model("ramp", kSteps, inputs), "ramp, step time " + std::to_string(c.stepTime));
        fnct->FreeChild(*ramp);
    }
}

TEST_F(FnctGen, IntegratorFollowsItsModelOverALongRun)
{
    const std::vector<TSeries> inputs {
        { "in", Levels(kSteps, 29, { 0, 8, -3.3, 1e4, 42 }) },
        { "reset", Pulses(kSteps, 157, 2) },
        { "stepcount", { 5 } },
    };
    auto* integ = MakeBlock<TNodFnctIntegrAnalog>("F0001");
    ASSERT_NE(integ, nullptr);
    ToMidSecond();
    // Must match the stepcount series. It is set before the first step, so the restart it causes
    // falls together with the reset at step 0.
    ASSERT_TRUE(integ->SetPropLong(TNodFnctIntegrAnalog::kPropStepCount, 5));
    std::vector<double> out;
    for (int k = 0; k < kSteps; ++k) {
        ASSERT_TRUE(integ->SetPropDouble(TNodFnctIntegrAnalog::kPropIn, inputs[0].values[k]));
        ASSERT_TRUE(integ->SetPropBool(TNodFnctIntegrAnalog::kPropReset, inputs[1].values[k] != 0));
        Step();
        out.push_back(integ->Out());
    }
    ExpectSameRun(out, Model("integrator", kSteps, inputs), "integrator");
}

} // namespace
