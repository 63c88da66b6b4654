// The regulation resources on the PC: the PID's modes, manual holds, reverse action and reset against the
// python3 reference model of the regulator; the witness with its hysteresis; the valve motion in tenths
// with the stroke time and the two-period clamp; Stop closing for twice the stroke time; the pulses the PC
// times itself. The fake clock runs the periods and the stroke times in microseconds.

#include "kelbus/KelBUS.h"
#include "kelbus/Ress_KelBUS_PID.h"
#include "resources/RessFixtures.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <cmath>
#include <sstream>

namespace {

namespace P = TRessPIDProp;

// Runs the regulators on nodes built in memory: SetUp adds a measure, a set point and a stop input
// under the plant, MakePID links the first two to a new regulator and enables it, and Values
// writes both. A test then picks the mode, calls PastStart and moves the fake clock with Advance,
// reading the output, the valve command or the texts after each step. What a regulator does
// depends on the mode written to Manual: 0 holds it closed, 1 is automatic, 2 holds it open. The
// tests that set no loop time count on a 10 s period, hence the many advances of 10'000 ms.
class KelbusPID : public TRessTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first: the registry and the plant node used below are inherited
        // from it.
        TRessTest::SetUp();
        RegisterKelbusClasses(registry);
        measure = TNod::Create(TNodVarDouble::StaticClass(), "M", *plant);
        setPoint = TNod::Create(TNodVarDouble::StaticClass(), "SP", *plant);
        stop = TNod::Create(TNodVarBoolean::StaticClass(), "Stop", *plant);
        for (TNod* n : { measure, setPoint, stop }) n->Command(TNodCommand::Start);
    }
    // Returns null when the node cannot be made, so each caller checks the pointer before using
    // it. The regulator comes back enabled but still held closed; a test that wants regulation
    // must write Manual = 1 itself.
    template <class T> T* MakePID(std::string_view name)
    {
        T* pid = Make<T>(name);
        if (pid == nullptr) return nullptr;
        Link(*pid, P::Measure, *measure);
        Link(*pid, P::SetPoint, *setPoint);
        EXPECT_FALSE(pid->Enabled()); // a new regulator waits for the operator
        EXPECT_TRUE(pid->SetBool(true));
        return pid;
    }
    // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test
    // goes on with its next line.
    void Values(double m, double sp)
    {
        ASSERT_TRUE(measure->SetDouble(m));
        ASSERT_TRUE(setPoint->SetDouble(sp));
    }
    TNod* measure = nullptr;
    TNod* setPoint = nullptr;
    TNod* stop = nullptr;
};

TEST_F(KelbusPID, HeldClosedUntilAutomaticThenFollowsTheReferenceModel)
{
    auto* pid = MakePID<TNodRessPID>("PID");
    ASSERT_NE(pid, nullptr);
    EXPECT_EQ(pid->Manual(), 0);
    Values(10, 50);
    PastStart();
    Advance(30'000);
    EXPECT_EQ(pid->Output(), 0.0) << "held closed whatever the error";
    EXPECT_EQ(pid->GetValueText(), "Forced closed M=10,00");

    // Automatic: a gain PID with a derivative, 5 s periods; the measure wanders, the model follows it.
    ASSERT_TRUE(pid->SetPropSmall(P::PIDKind, 2));
    // The kind, the three coefficients and the loop time must stay equal to the first five
    // arguments given to pid_model.py below, or the two runs diverge.
    ASSERT_TRUE(pid->SetPropDouble(P::CoefP, 2.5));
    ASSERT_TRUE(pid->SetPropDouble(P::CoefI, 60));
    ASSERT_TRUE(pid->SetPropDouble(P::CoefD, 0.5));
    ASSERT_TRUE(pid->SetPropLong(P::LoopTime, 5));
    ASSERT_TRUE(pid->SetPropSmall(P::Manual, 1));
    ASSERT_TRUE(pid->GetPropDouble(P::Output) == 0.0);
    std::ostringstream inputs;
    // 17 significant digits bring a double back exactly from text. With fewer, the model would
    // work on slightly different measures and the 1e-9 comparison would lose its meaning.
    inputs.precision(17);
    std::vector<double> seen;
    double m = 10;
    for (int period = 0; period < 120; ++period) {
        // Sixty steps of 0.7 take the measure from 10 to 52, so the error against 50 changes sign
        // at period 57 (50.6); after that a sine in radians moves it irregularly.
        m += period < 60 ? 0.7 : -0.3 * std::sin(period);
        Values(m, 50);
        inputs << 50.0 << ' ' << m << '\n';
        if (period == 0) {
            // Reset clears the held start and steps at once: the model and the resource start from the same
            // record, and each later period is one step.
            Link(*pid, P::Reset, *variable);
            // The clock does not move between the two writes, so the reset has to be caught from
            // the change itself; a later cycle would find the input already false.
            ASSERT_TRUE(variable->SetBool(true));
            ASSERT_TRUE(variable->SetBool(false));
            Advance(200);
        } else {
            // One loop time of 5 s, so each pass adds one regulator step and one line of model
            // input.
            Advance(5000);
        }
        seen.push_back(pid->Output());
    }
    TTempFolder temp;
    temp.Write("pid.txt", inputs.str());
    TPeerProcess model({ "/usr/bin/python3", PeerScriptPath("pid_model.py"), "2", "2.5", "60", "0.5", "5", "0", "100",
        "0", temp.File("pid.txt") });
    ASSERT_TRUE(model.WaitDone(60));
    std::istringstream lines(model.Output());
    std::vector<double> expected;
    // The model prints two words per period. Only the first is compared; the second is read to
    // keep the pairs aligned.
    for (std::string command, move; lines >> command >> move;)
        expected.push_back(std::strtod(command.c_str(), nullptr));
    // Must come before the loop, which indexes both vectors: a model that stopped early would
    // otherwise be read past its end.
    ASSERT_EQ(expected.size(), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_NEAR(seen[i], expected[i], 1e-9) << "period " << i;
    EXPECT_EQ(pid->GetValueText().substr(0, 15), "Automatic M/SP=");
}

TEST_F(KelbusPID, ReverseTurnsTheErrorAround)
{
    auto* pid = MakePID<TNodRessPID>("PID");
    ASSERT_NE(pid, nullptr);
    ASSERT_TRUE(pid->SetPropSmall(P::Manual, 1));
    Link(*pid, P::Reverse, *variable);
    Values(25, 20);
    PastStart();
    Advance(10'000);
    // The error is set point minus measure, 20 - 25 = -5; Reverse flips its sign, and the positive
    // error then lifts the output above zero.
    EXPECT_DOUBLE_EQ(pid->Regulator().previousError, -5.0);
    ASSERT_TRUE(variable->SetBool(true));
    Advance(10'000);
    EXPECT_DOUBLE_EQ(pid->Regulator().previousError, 5.0);
    EXPECT_GT(pid->Output(), 0.0);
}

TEST_F(KelbusPID, SetMaxAndSetMinHoldTheOutput)
{
    auto* pid = MakePID<TNodRessPID>("PID");
    ASSERT_NE(pid, nullptr);
    ASSERT_TRUE(pid->SetPropSmall(P::Manual, 1));
    Link(*pid, P::SetMax, *variable);
    Link(*pid, P::SetMin, *stop);
    // Measure and set point are equal, so the error is zero and the extremes reached below come
    // from SetMax, SetMin and the manual hold.
    Values(50, 50);
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    Advance(10'000);
    EXPECT_EQ(pid->Output(), 100.0);
    ASSERT_TRUE(variable->SetBool(false));
    ASSERT_TRUE(stop->SetBool(true));
    Advance(10'000);
    EXPECT_EQ(pid->Output(), 0.0);
    // SetMin is still true here, which is what makes this a test of priority.
    ASSERT_TRUE(pid->SetPropSmall(P::Manual, 2));
    Advance(10'000);
    EXPECT_EQ(pid->Output(), 100.0) << "held open wins over SetMin";
}

TEST_F(KelbusPID, WitnessLeavesTheBoundsOnlyPastTheHysteresis)
{
    auto* pid = MakePID<TNodRessPID>("PID");
    ASSERT_NE(pid, nullptr);
    PastStart();
    // The order matters, as each result depends on the state before it. The bounds act as 20 and
    // 80 with a band of 2: 80.01 switches on, 78.5 stays on only because it was on, 78 releases;
    // on the low side 19.99 switches on, 21.5 holds and 22 releases.
    const std::vector<std::pair<double, bool>> steps = { { 80, false }, { 80.01, true }, { 78.5, true }, { 78, false },
        { 19.99, true }, { 21.5, true }, { 22, false }, { -5, true }, { 95, true }, { 60, false } };
    for (const auto& [value, on] : steps) {
        Values(value, 50);
        Advance(200);
        EXPECT_EQ(pid->WitnessInput(), on) << value;
    }
    EXPECT_EQ(pid->GetStateChar(), '=');
    Values(90, 50);
    Advance(200);
    EXPECT_EQ(pid->GetStateChar(), '+');
}

TEST_F(KelbusPID, WritesAreClampedToTheirRanges)
{
    auto* pid = MakePID<TNodRessPID>("PID");
    ASSERT_NE(pid, nullptr);
    struct TCase {
        std::int32_t id;
        std::string written;
        double read;
    };
    const std::vector<TCase> cases = {
        { P::LoopTime, "0", 1 },
        { P::LoopTime, "9000", 3600 },
        { P::Manual, "7", 2 },
        { P::PIDKind, "9", 5 },
        { P::CoefP, "0", 1e-10 },
        { P::CoefI, "-4", 1e-10 },
        { P::WMax, "50", 50 },
        { P::WMin, "70", 50 }, // above WMax: stored as WMax
        { P::WMin, "-1e300", -99999999999999.0 },
    };
    // An out-of-range write still returns true and stores the nearest limit. The cases share one
    // regulator and run in order: WMin = 70 reads back 50 because the case before it set WMax to
    // 50.
    for (const TCase& c : cases) {
        ASSERT_TRUE(pid->SetPropText(c.id, c.written)) << c.id;
        EXPECT_DOUBLE_EQ(pid->GetPropDouble(c.id), c.read) << c.id << " " << c.written;
    }
    ASSERT_TRUE(pid->SetPropText(P::Unit, std::string(40, 'u')));
    EXPECT_EQ(pid->GetPropText(P::Unit).size(), 15u);
}

// The command is the share of the stroke in tenths of a second: 1 % of 120 s is 1.2 s, so 12. A
// delta of 0.05 gives 0.6 and comes out as 1, while 12.34 % of 100 s gives 123.4 and comes out as
// 123. The limit is two loop times: 100 % of 120 s would be 1200 but stops at 200 for a 10 s loop,
// whereas 18000 passes under the 72000 allowed by a 3600 s loop.
TEST_F(KelbusPID, ValveCommandOfAPeriodIsClampedToTwoPeriods)
{
    struct TCase {
        double delta;
        std::int32_t rangeDelay;
        std::int32_t loopTime;
        std::int32_t tenths;
    };
    for (const TCase& c : { TCase { 1, 120, 10, 12 }, TCase { 0.05, 120, 10, 1 }, TCase { -0.05, 120, 10, -1 },
             TCase { 100, 120, 10, 200 }, TCase { -100, 120, 10, -200 }, TCase { 12.34, 100, 10, 123 },
             TCase { -12.34, 100, 10, -123 }, TCase { 50, 3600, 3600, 18000 } })
        EXPECT_EQ(PIDValveCommand(c.delta, c.rangeDelay, c.loopTime), c.tenths) << c.delta;
    EXPECT_EQ(SatInt16(40000), 32767);
    EXPECT_EQ(SatInt16(-40000), -32768);
}

TEST_F(KelbusPID, HeldOpenDrivesAWholeStrokeThenTwoPeriodsEachPeriod)
{
    auto* valve = MakePID<TNodRess_PID_SVA>("SVA");
    ASSERT_NE(valve, nullptr);
    EXPECT_EQ(valve->RangeDelay(), 120);
    Values(50, 50);
    PastStart();
    ASSERT_TRUE(valve->SetPropSmall(P::Manual, 2));
    // Read before the clock moves: writing the mode sets the command at once, 120 s of stroke
    // being 1200 tenths. The outputs are checked only after an advance.
    EXPECT_EQ(valve->Command(), 1200);
    Advance(100);
    EXPECT_TRUE(valve->OpenOutput());
    EXPECT_FALSE(valve->CloseOutput());
    EXPECT_NE(valve->GetValueText().find("Forced open M=50,00 <+>"), std::string::npos) << valve->GetValueText();
    // The next periods each ask for two periods' worth, 200 tenths.
    Advance(10'000);
    EXPECT_EQ(valve->Command(), 200);
    EXPECT_TRUE(valve->OpenOutput());
    // Held closed: a whole stroke back.
    ASSERT_TRUE(valve->SetPropSmall(P::Manual, 0));
    EXPECT_EQ(valve->Command(), -1200);
    Advance(100);
    EXPECT_TRUE(valve->CloseOutput());
    EXPECT_FALSE(valve->OpenOutput());
    // Automatic stops the motion.
    ASSERT_TRUE(valve->SetPropSmall(P::Manual, 1));
    EXPECT_EQ(valve->Command(), 0);
}

TEST_F(KelbusPID, ThePCTimesItsPulsesInWholeSeconds)
{
    auto* valve = MakePID<TNodRess_PID_SVA>("SVA");
    ASSERT_NE(valve, nullptr);
    ASSERT_TRUE(valve->SetPropSmall(P::Manual, 1));
    Values(50, 50);
    PastStart();
    Advance(200);
    // The sign picks the output, negative for closing. The checks fall 0.2 s, 2.7 s and 3.5 s
    // after this write, so the pulse must end between the last two.
    valve->SetValveCommand(-35); // 3.5 s: three whole seconds
    Advance(200);
    EXPECT_TRUE(valve->CloseOutput());
    Advance(2'500);
    EXPECT_TRUE(valve->CloseOutput());
    Advance(800);
    EXPECT_FALSE(valve->CloseOutput());
    valve->SetValveCommand(4); // under a second: about one cycle
    Advance(100);
    EXPECT_TRUE(valve->OpenOutput());
    Advance(1'100);
    EXPECT_FALSE(valve->OpenOutput());
}

TEST_F(KelbusPID, StopClosesOnePeriodPerPeriodForTwiceTheStroke)
{
    auto* valve = MakePID<TNodRess_PID_SVA>("SVA");
    ASSERT_NE(valve, nullptr);
    // A 15 s stroke makes the closing time 30 s, exactly three of the 10 s periods.
    ASSERT_TRUE(valve->SetPropLong(P::RangeDelay, 15));
    ASSERT_TRUE(valve->SetPropSmall(P::Manual, 1));
    Link(*valve, P::Stop, *stop);
    Values(50, 50);
    PastStart();
    Advance(10'000);
    ASSERT_TRUE(stop->SetBool(true)); // the deadline: 30 s from now
    int closing = 0;
    // Three periods before the deadline and three after. A command of -100 tenths fills a whole 10
    // s period, so the close output is still on at the end of each of the first three.
    for (int period = 0; period < 6; ++period) {
        Advance(10'000);
        if (valve->CloseOutput()) ++closing;
        if (period < 3) {
            EXPECT_EQ(valve->Command(), -100) << period;
        }
    }
    EXPECT_EQ(closing, 3);
    EXPECT_FALSE(valve->CloseOutput());
    EXPECT_FALSE(valve->OpenOutput());
}

TEST_F(KelbusPID, AnalogueOutputScalesTheOutputToAByte)
{
    auto* av = Make<TNodRessKelBus_AV>("AV");
    ASSERT_NE(av, nullptr);
    ASSERT_TRUE(av->SetBool(true));
    ASSERT_TRUE(av->SetPropSmall(P::Maximum, 50));
    ASSERT_TRUE(av->SetPropSmall(P::Minimum, 80)); // cannot pass Maximum
    EXPECT_EQ(av->GetPropSmall(P::Minimum), 50);
    // Minimum goes back to 0 so that it no longer pins the output at the maximum of 50.
    ASSERT_TRUE(av->SetPropSmall(P::Minimum, 0));
    ASSERT_TRUE(av->SetPropSmall(P::Manual, 2));
    PastStart();
    Advance(200);
    EXPECT_EQ(av->Output(), 50.0) << "the maximum holds the held-open output";
    EXPECT_EQ(av->OutputByte(), 127); // 127.5 truncated
    ASSERT_TRUE(av->SetPropSmall(P::Maximum, 100));
    // Passing through 0 makes the next write a real change of mode, made under the new maximum.
    ASSERT_TRUE(av->SetPropSmall(P::Manual, 0));
    ASSERT_TRUE(av->SetPropSmall(P::Manual, 2));
    Advance(10'000);
    EXPECT_EQ(av->OutputByte(), 255);
    ASSERT_TRUE(av->SetPropSmall(P::DefAO, 40));
    // 40 % of 255 is 102, taken from DefAO alone while the live output stands at 255.
    EXPECT_EQ(av->SafetyByte(), 102);
}

TEST_F(KelbusPID, LabelShowsOutputAndMeasure)
{
    auto* pid = MakePID<TNodRessPID>("PID");
    ASSERT_NE(pid, nullptr);
    ASSERT_TRUE(pid->SetPropSmall(P::Manual, 2));
    struct TCase {
        double measure;
        std::string label;
    };
    PastStart();
    // The label is 16 characters, the last 8 holding the measure aligned right. Two decimals are
    // shown while they fit; 123456,78 would need 9, so it is rounded to 123457.
    for (const TCase& c : { TCase { 21.456, " 100% M:   21,46" }, TCase { -3.5, " 100% M:   -3,50" },
             TCase { 123456.78, " 100% M:  123457" } }) {
        Values(c.measure, 0);
        Advance(10'000);
        EXPECT_EQ(pid->GetLabel16(), c.label) << c.measure;
    }
}

} // namespace
