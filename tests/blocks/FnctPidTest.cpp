// The regulation blocks: the PID block's periods, modes, reverse action and bounds, and the chrono-proportional
// block's on and off parts, each beside a python3 reference model (tests/peers/) over runs of 1,000 steps.

#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Pid.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A repeatable sequence of doubles in [low, high), the same on every run.
class TSequence {
public:
    explicit TSequence(std::uint32_t seed)
        : m_state(seed)
    { }
    double Next(double low, double high)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return low + (high - low) * (m_state >> 8) / 16777216.0;
    }

private:
    std::uint32_t m_state;
};

// A value written to a parameter, and the value the block keeps of it.
struct TWriteCase {
    std::int32_t id;
    double written;
    double kept;
};
void ExpectWritesKept(TNod& block, const std::vector<TWriteCase>& cases)
{
    for (const TWriteCase& c : cases) {
        ASSERT_TRUE(block.SetPropDouble(c.id, c.written)) << c.id;
        EXPECT_EQ(block.GetPropDouble(c.id), c.kept) << c.id << " written " << c.written;
    }
}

// The lines a reference model printed, each split at blanks.
std::vector<std::vector<std::string>> RunModel(const std::vector<std::string>& argv)
{
    TPeerProcess model(argv);
    EXPECT_TRUE(model.WaitDone(120)) << "the model did not end";
    EXPECT_EQ(model.ExitCode(), 0);
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(model.Output());
    for (std::string line; std::getline(text, line);) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string field; fields >> field;) row.push_back(field);
        if (!row.empty()) lines.push_back(row);
    }
    return lines;
}

// The parameters of a PID block (its defaults unless said).
struct TPidSettings {
    int kind = 4;
    double coefP = 20;
    double coefI = 120;
    double coefD = 1;
    int loopTime = 10;
    int minimum = 0;
    int maximum = 100;
    bool reverse = false;
};

class FnctPid : public TFnctTest {
protected:
    // A started PID block with those parameters written.
    TNodFnctPID* MakePID(const TPidSettings& with = {})
    {
        m_created = Elapsed();
        auto* pid = MakeBlock<TNodFnctPID>("F0001");
        EXPECT_NE(pid, nullptr);
        if (pid == nullptr) return nullptr;
        EXPECT_TRUE(pid->SetPropSmall(TNodFnctPID::kPropKind, static_cast<std::int8_t>(with.kind)));
        EXPECT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropCoefP, with.coefP));
        EXPECT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropCoefI, with.coefI));
        EXPECT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropCoefD, with.coefD));
        EXPECT_TRUE(pid->SetPropShort(TNodFnctPID::kPropLoopTime, static_cast<std::int16_t>(with.loopTime)));
        EXPECT_TRUE(pid->SetPropSmall(TNodFnctPID::kPropMaximum, static_cast<std::int8_t>(with.maximum)));
        EXPECT_TRUE(pid->SetPropSmall(TNodFnctPID::kPropMinimum, static_cast<std::int8_t>(with.minimum)));
        EXPECT_TRUE(pid->SetPropBool(TNodFnctPID::kPropReverse, with.reverse));
        return pid;
    }
    // Up to just before the first step after creation: the step made when the block was started set the
    // deadline one default LoopTime (10 s) after the second it was made in. The resource's cycles run on
    // whole tenths of a second, so each later window of LoopTime seconds holds one step, at its start.
    void UpToFirstStep() { Advance((m_created / 1000 + 10) * 1000 - 10 - Elapsed()); }
    std::int64_t Elapsed() const { return clock.UtcMs() - TFakeClock::kDefaultUtcMs; }

private:
    std::int64_t m_created = 0;
};

TEST_F(FnctPid, ARegulatorMovesItsCommandOncePerPeriodAndTellsTheMove)
{
    struct TCase {
        const char* what;
        bool reverse;
        std::int8_t maximum;
        double command1; // after the first period
        double tendency1;
        bool more1;
        bool less1;
        double command3; // after the third, with the error unchanged
        double tendency3;
        bool more3;
        bool less3;
    };
    // Mode 0 (P by gain), gain 2, SetPoint 20, Measure 15: an error of 5 makes a sum of 10.
    const std::vector<TCase> cases {
        { "direct", false, 100, 10, 10, true, false, 10, 0, false, false },
        // Reverse: the error is -5, the move -10, and the command stays at its Minimum 0.
        { "reverse", true, 100, 0, -10, false, true, 0, 0, false, false },
        // The same move of 10 against a Maximum of 4: the command is held there.
        { "held at Maximum", false, 4, 4, 10, true, false, 4, 0, false, false },
    };
    for (const TCase& c : cases) {
        auto* pid = MakePID({ .kind = 0, .coefP = 2, .loopTime = 2, .maximum = c.maximum, .reverse = c.reverse });
        ASSERT_NE(pid, nullptr);
        ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropSetPoint, 20));
        ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropMeasure, 15));
        UpToFirstStep();
        Advance(10);
        EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCommand), c.command1) << c.what;
        EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropTendency), c.tendency1) << c.what;
        EXPECT_EQ(pid->GetPropBool(TNodFnctPID::kPropMore), c.more1) << c.what;
        EXPECT_EQ(pid->GetPropBool(TNodFnctPID::kPropLess), c.less1) << c.what;
        // Within the period nothing moves, whatever the inputs do.
        ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropMeasure, -500));
        Advance(1900);
        EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropTendency), c.tendency1) << c.what;
        ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropMeasure, 15));
        Advance(4000);
        EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCommand), c.command3) << c.what;
        EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropTendency), c.tendency3) << c.what;
        EXPECT_EQ(pid->GetPropBool(TNodFnctPID::kPropMore), c.more3) << c.what;
        EXPECT_EQ(pid->GetPropBool(TNodFnctPID::kPropLess), c.less3) << c.what;
        fnct->FreeChild(*pid);
    }
}

TEST_F(FnctPid, TheIntegralAndTheSumAreBoundedSoALastingErrorNeverWindsUp)
{
    // PI by gain with the shortest integral time: one period takes the integral to its bound.
    auto* pid = MakePID({ .kind = 1, .coefP = 1, .coefI = 0, .loopTime = 1, .maximum = 80 });
    ASSERT_NE(pid, nullptr);
    ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropSetPoint, 1));
    UpToFirstStep();
    Advance(60 * 1000);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCommand), 80);
    EXPECT_EQ(pid->Regulator().integralSum, 1e6);
    EXPECT_TRUE(pid->GetPropBool(TNodFnctPID::kPropMore));
    // The error turns: a bounded integral turns with it in one period, and the command leaves Maximum at once.
    ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropMeasure, 2));
    Advance(1000);
    EXPECT_EQ(pid->Regulator().integralSum, -1e6);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCommand), 0);
    EXPECT_TRUE(pid->GetPropBool(TNodFnctPID::kPropLess));
}

TEST_F(FnctPid, ASumHeldAtItsBoundStillPushesALittleEachPeriod)
{
    // P by gain 1 with an error of 1,000,000: the sum sits at its bound, where a still sum moves by 0.1.
    auto* pid = MakePID({ .kind = 0, .coefP = 1, .loopTime = 1 });
    ASSERT_NE(pid, nullptr);
    ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropMeasure, -1e6));
    UpToFirstStep();
    Advance(1000);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropTendency), 100);
    ASSERT_TRUE(pid->SetPropSmall(TNodFnctPID::kPropMaximum, 99));
    ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropMeasure, 0));
    ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropSetPoint, 1e6));
    Advance(1000);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropTendency), 0.1);
    EXPECT_TRUE(pid->GetPropBool(TNodFnctPID::kPropMore));
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCommand), 99);
}

TEST_F(FnctPid, WritesOfTheParametersAreClampedAndTheLimitsCannotCross)
{
    // Made as it stands (at the test's start, so UpToFirstStep finds its first step), nothing written.
    auto* pid = MakeBlock<TNodFnctPID>("F0001");
    ASSERT_NE(pid, nullptr);
    // The defaults of a new block.
    EXPECT_EQ(pid->GetPropSmall(TNodFnctPID::kPropKind), 4);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCoefP), 20);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCoefI), 120);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCoefD), 1);
    EXPECT_EQ(pid->GetPropShort(TNodFnctPID::kPropLoopTime), 10);
    EXPECT_EQ(pid->GetPropSmall(TNodFnctPID::kPropMaximum), 100);
    EXPECT_EQ(pid->GetPropSmall(TNodFnctPID::kPropMinimum), 0);
    const std::vector<TWriteCase> cases {
        { TNodFnctPID::kPropKind, 9, 5 },
        { TNodFnctPID::kPropKind, -1, 0 },
        { TNodFnctPID::kPropCoefP, 0, 1e-10 },
        { TNodFnctPID::kPropCoefI, -3, 1e-10 },
        { TNodFnctPID::kPropCoefD, 1e300, 99999999999999.0 },
        { TNodFnctPID::kPropLoopTime, 0, 1 },
        { TNodFnctPID::kPropLoopTime, 5000, 3600 },
        { TNodFnctPID::kPropMaximum, 120, 100 },
        { TNodFnctPID::kPropMaximum, 60, 60 },
        { TNodFnctPID::kPropMinimum, 70, 60 }, // not above Maximum
        { TNodFnctPID::kPropMinimum, 30, 30 },
        { TNodFnctPID::kPropMaximum, 10, 30 }, // not below Minimum
        { TNodFnctPID::kPropMinimum, -5, 0 },
    };
    ExpectWritesKept(*pid, cases);
    // A band of 0 written is never divided by: a step gives a bounded, finite command.
    ASSERT_TRUE(pid->SetPropSmall(TNodFnctPID::kPropKind, 3));
    ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropCoefP, 0));
    ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropSetPoint, 1));
    UpToFirstStep();
    Advance(10);
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCommand), 30); // the last Maximum written
}

// The block beside the reference model of the velocity form, 1,000 periods a run, on inputs that cross the
// move's bound of 100, stay still (moves under 0.01 dropped), and drive the integral and the sum to their
// bounds.
TEST_F(FnctPid, TheCommandFollowsTheReferenceModelOverAThousandPeriods)
{
    const std::vector<TPidSettings> runs {
        { 5, 20, 30, 2, 1, 0, 100, false }, // PID by band
        { 2, 1000, 1, 5, 1, 10, 90, true }, // PID by gain, reversed, sums at their bounds
        { 1, 0.5, 120, 1, 3, 0, 100, false }, // PI by gain, a 3 s period
        { 3, 50, 1, 1, 2, 20, 70, false }, // P by band
    };
    constexpr int kSteps = 1000;
    TTempFolder folder;
    std::uint32_t seed = 7;
    for (const TPidSettings& run : runs) {
        auto* pid = MakePID(run);
        ASSERT_NE(pid, nullptr);
        Link(*pid, TNodFnctPID::kPropMeasure, *number);
        UpToFirstStep();

        TSequence sequence(seed++);
        std::ostringstream inputs;
        std::vector<std::pair<double, double>> seen; // command, tendency after each period
        double measure = 50;
        for (int step = 0; step < kSteps; ++step) {
            // Phases of 100 periods: a wandering measure, jumps, a still measure, a lasting far error.
            const int phase = step / 100 % 4;
            double setpoint = 50;
            if (phase == 0) measure += sequence.Next(-2, 2);
            if (phase == 1) measure = sequence.Next(-1000, 1000);
            if (phase == 2) measure = 50 + sequence.Next(-1e-4, 1e-4);
            if (phase == 3) setpoint = 1e7;
            inputs.precision(17);
            inputs << setpoint << ' ' << measure << '\n';
            ASSERT_TRUE(pid->SetPropDouble(TNodFnctPID::kPropSetPoint, setpoint));
            ASSERT_TRUE(number->SetDouble(measure));
            Advance(std::int64_t { run.loopTime } * 1000);
            seen.emplace_back(
                pid->GetPropDouble(TNodFnctPID::kPropCommand), pid->GetPropDouble(TNodFnctPID::kPropTendency));
        }
        folder.Write("pid.txt", inputs.str());
        const auto model = RunModel({ "/usr/bin/python3", PeerScriptPath("pid_model.py"), std::to_string(run.kind),
            std::to_string(run.coefP), std::to_string(run.coefI), std::to_string(run.coefD),
            std::to_string(run.loopTime), std::to_string(run.minimum), std::to_string(run.maximum),
            run.reverse ? "1" : "0", folder.File("pid.txt") });
        ASSERT_EQ(model.size(), seen.size()) << "kind " << run.kind;
        int differing = 0;
        for (std::size_t i = 0; i < seen.size() && differing < 5; ++i) {
            ASSERT_EQ(model[i].size(), 2u);
            const double command = std::strtod(model[i][0].c_str(), nullptr);
            const double tendency = std::strtod(model[i][1].c_str(), nullptr);
            if (std::abs(command - seen[i].first) <= 1e-9 && std::abs(tendency - seen[i].second) <= 1e-9) continue;
            ++differing;
            ADD_FAILURE() << "kind " << run.kind << ", period " << i << ": block " << seen[i].first << " / "
                          << seen[i].second << ", model " << command << " / " << tendency;
        }
        fnct->FreeChild(*pid);
    }
}

// ---- chrono-proportional ---------------------------------------------------------------------------------

class FnctChronoProp : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        block = MakeBlock<TNodFnctChronoProp>("F0001");
        ASSERT_NE(block, nullptr);
        stop = plant->CreateChild(TNodVarBoolean::StaticClass(), "Stop", true);
        ASSERT_NE(stop, nullptr);
        Link(*block, TNodFnctChronoProp::kPropIn, *number);
        Link(*block, TNodFnctChronoProp::kPropStop, *stop);
        // Up to just before the first cycle: each later second holds the ten cycles of one second of uptime.
        Advance(3000 - 10);
    }
    // The output after each of the next seconds, as "1" and "0".
    std::string Seconds(int n)
    {
        std::string outs;
        for (int i = 0; i < n; ++i) {
            Advance(1000);
            outs += block->Out() ? '1' : '0';
        }
        return outs;
    }
    TNodFnctChronoProp* block = nullptr;
    TNod* stop = nullptr;
};

TEST_F(FnctChronoProp, TheOutputIsOnForItsShareOfEachPeriod)
{
    struct TCase {
        double in;
        std::int32_t period;
        const char* outs; // two periods, a second a character
        int percentage;
    };
    const std::vector<TCase> cases {
        { 25, 10, "11000000001100000000", 25 }, // 2.5 s rounds to 2 (halves to even)
        { 35, 10, "11110000001111000000", 35 }, // 3.5 s rounds to 4
        { 100, 10, "11111111111111111111", 100 }, { 250, 10, "11111111111111111111", 100 },
        { 0, 10, "00000000000000000000", 0 }, { -40, 10, "00000000000000000000", 0 },
        { 99.99, 5, "1111111111", 99 }, // 4.95 s rounds to 5: on all the period, off for none
        { 1, 10, "00000000000000000000", 1 }, // 0.1 s rounds to 0: on for one cycle only, at each start
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(block->SetPropLong(TNodFnctChronoProp::kPropPeriod, c.period));
        ASSERT_TRUE(number->SetDouble(c.in));
        // A stop and its release start a new period at once.
        ASSERT_TRUE(stop->SetBool(true));
        Advance(1000);
        ASSERT_TRUE(stop->SetBool(false));
        EXPECT_EQ(Seconds(static_cast<int>(std::string(c.outs).size())), c.outs) << "in " << c.in;
        EXPECT_EQ(block->Percentage(), c.percentage) << "in " << c.in;
    }
}

TEST_F(FnctChronoProp, StopSwitchesOffAtOnceAndItsReleaseStartsAPeriod)
{
    ASSERT_TRUE(block->SetPropLong(TNodFnctChronoProp::kPropPeriod, 10));
    ASSERT_TRUE(number->SetDouble(100));
    // The block's start began a period at 0 %: the output waits for its end.
    EXPECT_EQ(Seconds(3), "001");
    EXPECT_EQ(block->Percentage(), 100);
    EXPECT_EQ(Seconds(3), "111");
    ASSERT_TRUE(stop->SetBool(true));
    Cycle();
    EXPECT_FALSE(block->Out());
    EXPECT_EQ(Seconds(5), "00000");
    // A percentage is taken at the start of a period only: 30 % from the release on.
    ASSERT_TRUE(number->SetDouble(30));
    ASSERT_TRUE(stop->SetBool(false));
    Cycle();
    EXPECT_TRUE(block->Out());
    EXPECT_EQ(block->Percentage(), 30);
    ASSERT_TRUE(number->SetDouble(0));
    EXPECT_EQ(Seconds(9), "110000000");
    EXPECT_EQ(block->Percentage(), 30);
    EXPECT_EQ(Seconds(2), "00");
    EXPECT_EQ(block->Percentage(), 0);
}

TEST_F(FnctChronoProp, AnEmptyRangeGivesNoneAndWritesAreClamped)
{
    // Maximum equal to Minimum: a range of 0 is never divided by, the output stays off.
    ASSERT_TRUE(block->SetPropDouble(TNodFnctChronoProp::kPropMaximum, 20));
    ASSERT_TRUE(block->SetPropDouble(TNodFnctChronoProp::kPropMinimum, 20));
    ASSERT_TRUE(number->SetDouble(50));
    EXPECT_EQ(Seconds(12), "000000000000");
    EXPECT_EQ(block->Percentage(), 0);
    const std::vector<TWriteCase> cases {
        { TNodFnctChronoProp::kPropPeriod, 0, 5 },
        { TNodFnctChronoProp::kPropPeriod, -10, 5 },
        { TNodFnctChronoProp::kPropPeriod, 4e9, 31536000 },
        { TNodFnctChronoProp::kPropMinimum, 35, 20 }, // lowered to Maximum
        { TNodFnctChronoProp::kPropMinimum, -35, -35 },
        { TNodFnctChronoProp::kPropPercentage, 300, 100 },
    };
    ExpectWritesKept(*block, cases);
}

TEST_F(FnctChronoProp, TheOutputFollowsTheReferenceModelOverAThousandSeconds)
{
    constexpr int kSeconds = 1000;
    ASSERT_TRUE(block->SetPropDouble(TNodFnctChronoProp::kPropMinimum, -20));
    ASSERT_TRUE(block->SetPropDouble(TNodFnctChronoProp::kPropMaximum, 180));
    ASSERT_TRUE(block->SetPropLong(TNodFnctChronoProp::kPropPeriod, 7));
    TSequence sequence(11);
    std::ostringstream inputs;
    std::string seen;
    double in = 80;
    for (int second = 0; second < kSeconds; ++second) {
        // A wandering input that leaves the range both ways, and a stop now and then.
        in += sequence.Next(-15, 15);
        // The first second stops the period the block's start began, so that the model and the block begin
        // their first period together.
        const bool stopped = sequence.Next(0, 1) < 0.03 || second == 0;
        inputs.precision(17);
        inputs << in << ' ' << (stopped ? 1 : 0) << '\n';
        ASSERT_TRUE(number->SetDouble(in));
        ASSERT_TRUE(stop->SetBool(stopped));
        Advance(1000);
        seen += std::to_string(block->Out() ? 1 : 0) + ' ' + std::to_string(block->Percentage()) + '\n';
    }
    TTempFolder folder;
    folder.Write("chrono.txt", inputs.str());
    const auto model = RunModel({ "/usr/bin/python3", PeerScriptPath("chrono_prop_model.py"), "-20", "180", "7",
        std::to_string(1000 / TNodRess::kCycleMs), folder.File("chrono.txt") });
    std::string expected;
    for (const auto& row : model) expected += row.at(0) + ' ' + row.at(1) + '\n';
    EXPECT_EQ(seen, expected);
}

} // namespace
