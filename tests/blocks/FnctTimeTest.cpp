// The timing blocks in their resource's cycle, on the fake clock: the timer, the impulse relay, the free and
// the clock-synchronised pulse generators and the delay lines.

#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Time.h"
#include "web/WebTestRequest.h"

#include <gmock/gmock.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

class FnctTime : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        other = plant->CreateChild(TNodVarBoolean::StaticClass(), "C", true);
        ASSERT_NE(other, nullptr);
        PastStart();
    }
    // The block's Boolean output `id`.
    static bool Out(TNod& block, std::int32_t id) { return block.GetPropBool(id); }
    // A rising edge of the variable (false first, then true).
    static void Rise(TNod& var)
    {
        ASSERT_TRUE(var.SetBool(false));
        ASSERT_TRUE(var.SetBool(true));
    }
    // "hh:mm:ss" of the root's local clock.
    std::string LocalTime() const
    {
        const auto& d = root->ClockDate();
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", d[3], d[4], d[5]);
        return text;
    }
    TNod* other = nullptr;
};

TEST_F(FnctTime, TemporisateurHoldsTempoSecondsFromTheLastRisingInput)
{
    auto* tempo = MakeBlock<TNodFnctTemporisateur>("F0001");
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(tempo->Count(), 1);
    ASSERT_TRUE(tempo->SetPropLong(TNodFnctTemporisateur::kPropTempo, 5));
    Link(*tempo, TNodFnctTemporisateur::kPropFirstIn, *variable);
    const std::int32_t start = Uptime();
    Advance(500);
    EXPECT_FALSE(Out(*tempo, TNodFnctTemporisateur::kPropOut));
    // Rising in second start: on until second start + 5; a new rise in second start + 3 carries it to start + 8.
    struct TStep {
        std::int64_t ms; // when, from the start
        bool rise;
        bool out; // the output a cycle later
    };
    const std::vector<TStep> steps {
        { 500, true, true },
        { 3000, false, true },
        { 3500, true, true },
        { 5700, false, true },
        { 7700, false, true },
        { 8300, false, false },
    };
    std::int64_t at = 500;
    for (const TStep& s : steps) {
        Advance(s.ms - at);
        at = s.ms;
        if (s.rise) Rise(*variable);
        Cycle();
        at += TNodRess::kCycleMs;
        EXPECT_EQ(Out(*tempo, TNodFnctTemporisateur::kPropOut), s.out) << "at +" << s.ms << " ms";
    }
    EXPECT_EQ(Uptime() - start, 8);
}

TEST_F(FnctTime, TeleBreakerTogglesOnRisingInputsAndSwitchesOffAfterMaxDelay)
{
    auto* relay = MakeBlock<TNodFnctTeleBreaker>("F0001");
    ASSERT_NE(relay, nullptr);
    ASSERT_TRUE(relay->SetPropShort(TNodFnctDynIO::kPropInCount, 2));
    Link(*relay, TNodFnctTeleBreaker::kPropFirstIn, *variable);
    Link(*relay, TNodFnctTeleBreaker::kPropFirstIn + 1, *other);
    Cycle();
    // MaxDelay 0: each rise toggles, nothing switches it off.
    for (const bool expected : { true, false, true }) {
        Rise(*variable);
        Cycle();
        EXPECT_EQ(relay->State(), expected);
    }
    Advance(120000);
    EXPECT_TRUE(relay->State());
    // Both inputs rising between two cycles toggle once.
    ASSERT_TRUE(variable->SetBool(false));
    ASSERT_TRUE(other->SetBool(false));
    ASSERT_TRUE(variable->SetBool(true));
    ASSERT_TRUE(other->SetBool(true));
    Cycle();
    EXPECT_FALSE(relay->State());
    // MaxDelay 60: off 60 s after switching on.
    ASSERT_TRUE(relay->SetPropLong(TNodFnctTeleBreaker::kPropMaxDelay, 60));
    Rise(*variable);
    Cycle();
    ASSERT_TRUE(relay->State());
    Advance(59000);
    EXPECT_TRUE(relay->State());
    Advance(1100);
    EXPECT_FALSE(relay->State());
    // Out of range: clamped.
    ASSERT_TRUE(relay->SetPropLong(TNodFnctTeleBreaker::kPropMaxDelay, -5));
    EXPECT_EQ(relay->GetPropLong(TNodFnctTeleBreaker::kPropMaxDelay), 0);
}

TEST_F(FnctTime, GPulseRunsTrueThenFalseAndResetHoldsItOff)
{
    auto* pulse = MakeBlock<TNodFnctGPulse>("F0001");
    ASSERT_NE(pulse, nullptr);
    ASSERT_TRUE(pulse->SetPropLong(TNodFnctGPulse::kPropTempoTrue, 2));
    ASSERT_TRUE(pulse->SetPropLong(TNodFnctGPulse::kPropTempoFalse, 3));
    // Started at a whole second, with the default TempoTrue of 1 s for its first pulse; then on for 2 s, off
    // for 3, sampled in the middle of each second.
    Advance(500);
    std::string seen;
    for (int i = 0; i < 11; ++i) {
        seen += Out(*pulse, TNodFnctGPulse::kPropOut) ? '1' : '0';
        Advance(1000);
    }
    EXPECT_EQ(seen, "10001100011");
    Link(*pulse, TNodFnctGPulse::kPropReset, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    Advance(5000);
    EXPECT_FALSE(Out(*pulse, TNodFnctGPulse::kPropOut));
    // Released: the next change comes TempoFalse seconds after the last held cycle.
    ASSERT_TRUE(variable->SetBool(false));
    Advance(2300);
    EXPECT_FALSE(Out(*pulse, TNodFnctGPulse::kPropOut));
    Advance(400);
    EXPECT_TRUE(Out(*pulse, TNodFnctGPulse::kPropOut));
    // Out of range: clamped.
    for (const std::int32_t written : { 0, -7 }) {
        ASSERT_TRUE(pulse->SetPropLong(TNodFnctGPulse::kPropTempoFalse, written));
        EXPECT_EQ(pulse->GetPropLong(TNodFnctGPulse::kPropTempoFalse), 1);
    }
    ASSERT_TRUE(pulse->SetPropLong(TNodFnctGPulse::kPropTempoTrue, std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(pulse->GetPropLong(TNodFnctGPulse::kPropTempoTrue), TNodFnctGPulse::kTempoMax);
}

TEST(FnctGPulseSyncPeriod, EachUnitAndDivisorGivesItsPeriodAndNoDivisorLeavesItsTable)
{
    struct TCase {
        int unit;
        int divisor;
        std::int32_t period;
    };
    const TCase cases[] = {
        { 1, 1, 1 },
        { 1, 11, 30 },
        { 2, 7, 600 },
        { 2, 11, 1800 },
        { 3, 1, 3600 },
        { 3, 7, 43200 },
        // Outside the tables: the nearest entry.
        { 3, 9, 43200 },
        { 3, 0, 3600 },
        { 2, 100, 1800 },
        { 1, -3, 1 },
        { 4, 5, 86400 },
        { 5, 1, 2419200 },
        { 6, 1, 31536000 },
        { 0, 3, 0 },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TNodFnctGPulseSync::PeriodOf(c.unit, c.divisor), c.period) << c.unit << "/" << c.divisor;
}

class FnctGPulseSync : public FnctTime {
protected:
    TNodFnctGPulseSync* Make(int unit, int divisor, std::int32_t tempoTrue, double offset)
    {
        auto* sync = MakeBlock<TNodFnctGPulseSync>("F0001");
        EXPECT_NE(sync, nullptr);
        if (sync == nullptr) return nullptr;
        EXPECT_TRUE(sync->SetPropSmall(TNodFnctGPulseSync::kPropTopUnit, static_cast<std::int8_t>(unit)));
        EXPECT_TRUE(sync->SetPropSmall(TNodFnctGPulseSync::kPropTopValue, static_cast<std::int8_t>(divisor)));
        EXPECT_TRUE(sync->SetPropLong(TNodFnctGPulseSync::kPropTempoTrue, tempoTrue));
        EXPECT_TRUE(sync->SetPropDouble(TNodFnctGPulseSync::kPropOffset, offset));
        return sync;
    }
    // The local times ("hh:mm:ss") at which the output was seen true, over `ms` of cycles.
    std::set<std::string> TrueTimes(TNod& sync, std::int64_t ms)
    {
        std::set<std::string> times;
        clock.Advance(
            ms,
            [&] {
                root->Run();
                if (Out(sync, TNodFnctGPulseSync::kPropOut)) times.insert(LocalTime());
            },
            50);
        return times;
    }
};

TEST_F(FnctGPulseSync, TopsFollowTheLocalClockShiftedByTheOffset)
{
    struct TCase {
        double offset;
        std::set<std::string> tops;
    };
    const TCase cases[] = {
        { 0, { "05:40:00", "05:50:00" } },
        { -30, { "05:49:30" } },
        { 45, { "05:40:45", "05:50:45" } },
    };
    for (const TCase& c : cases) {
        // 05:39:50 local, ten-minute tops for 11 minutes.
        const auto& d = root->ClockDate();
        const std::int64_t skew = ((5 - d[3]) * 3600 + (39 - d[4]) * 60 + (50 - d[5])) * 1000LL;
        clock.SetUtcMs(clock.UtcMs() + skew);
        root->Run();
        auto* sync = Make(2, 7, 1, c.offset);
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(sync->Period(), 600);
        EXPECT_EQ(sync->OffsetInUse(), static_cast<std::int32_t>(c.offset));
        EXPECT_EQ(TrueTimes(*sync, 11 * 60000), c.tops) << "offset " << c.offset;
        fnct->FreeChild(*sync);
    }
}

TEST_F(FnctGPulseSync, CalendarTopsComeAtMidnightOfTheFirstOfTheMonthAndOfTheYear)
{
    struct TCase {
        int unit;
        TKernelTime local; // a little before the top
        std::string top;
    };
    const TCase cases[] = {
        { 4, PartsToSeconds(2007, 5, 15, 23, 59, 55, 0), "00:00:00" },
        { 5, PartsToSeconds(2007, 5, 31, 23, 59, 55, 0), "00:00:00" },
        { 6, PartsToSeconds(2008, 12, 31, 23, 59, 55, 0), "00:00:00" },
    };
    for (const TCase& c : cases) {
        clock.SetKernelTime(LocalToUtc(c.local));
        root->Run();
        auto* sync = Make(c.unit, 1, 2, 0);
        ASSERT_NE(sync, nullptr);
        const std::set<std::string> expected { "00:00:00", "00:00:01" };
        EXPECT_EQ(TrueTimes(*sync, 10000), expected) << "unit " << c.unit;
        // The day before the first of the month (or of the year) has no top.
        if (c.unit != 4) {
            clock.SetKernelTime(LocalToUtc(c.local - kSecondsPerDay));
            root->Run();
            EXPECT_TRUE(TrueTimes(*sync, 10000).empty()) << "unit " << c.unit;
        }
        fnct->FreeChild(*sync);
    }
}

TEST_F(FnctGPulseSync, TheOneSecondPeriodGivesAHalfSecondPulseEverySecond)
{
    auto* sync = Make(1, 1, 1, 0);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->Period(), 1);
    Advance(1000);
    for (int i = 0; i < 3; ++i) {
        Advance(250);
        EXPECT_TRUE(Out(*sync, TNodFnctGPulseSync::kPropOut)) << "second " << i;
        Advance(500);
        EXPECT_FALSE(Out(*sync, TNodFnctGPulseSync::kPropOut)) << "second " << i;
        Advance(250);
    }
    // Reset holds it off.
    Link(*sync, TNodFnctGPulseSync::kPropReset, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    Cycle();
    bool seen = false;
    clock.Advance(3000, [&] {
        root->Run();
        seen = seen || Out(*sync, TNodFnctGPulseSync::kPropOut);
    });
    EXPECT_FALSE(seen);
}

TEST_F(FnctGPulseSync, AUnitChangeClampsTempoTrueTheOffsetAndTheDivisor)
{
    auto* sync = Make(0, 1, 100000, 200000);
    ASSERT_NE(sync, nullptr);
    // No unit: nothing bounds them, the output stays off.
    EXPECT_EQ(sync->GetPropLong(TNodFnctGPulseSync::kPropTempoTrue), 100000);
    EXPECT_EQ(sync->OffsetInUse(), 200000);
    ASSERT_TRUE(sync->SetPropSmall(TNodFnctGPulseSync::kPropTopUnit, 4));
    EXPECT_EQ(sync->Period(), 86400);
    EXPECT_EQ(sync->GetPropLong(TNodFnctGPulseSync::kPropTempoTrue), 86399);
    EXPECT_EQ(sync->OffsetInUse(), 86399);
    // The unlinked input shows the offset in use.
    EXPECT_EQ(sync->GetPropDouble(TNodFnctGPulseSync::kPropOffset), 86399);
    ASSERT_TRUE(sync->SetPropDouble(TNodFnctGPulseSync::kPropOffset, -1e12));
    EXPECT_EQ(sync->OffsetInUse(), -86399);
    ASSERT_TRUE(sync->SetPropDouble(TNodFnctGPulseSync::kPropOffset, -12.9));
    EXPECT_EQ(sync->OffsetInUse(), -12);
    // The day top has no divisor: a write is ignored.
    ASSERT_TRUE(sync->SetPropSmall(TNodFnctGPulseSync::kPropTopValue, 5));
    EXPECT_EQ(sync->GetPropSmall(TNodFnctGPulseSync::kPropTopValue), 1);
    // A divisor of the minute table past the hour table's end: the hour table's last entry.
    ASSERT_TRUE(sync->SetPropSmall(TNodFnctGPulseSync::kPropTopUnit, 2));
    ASSERT_TRUE(sync->SetPropSmall(TNodFnctGPulseSync::kPropTopValue, 9));
    EXPECT_EQ(sync->Period(), 900);
    EXPECT_EQ(sync->GetPropLong(TNodFnctGPulseSync::kPropTempoTrue), 59) << "bounded by the minute's period";
    ASSERT_TRUE(sync->SetPropSmall(TNodFnctGPulseSync::kPropTopUnit, 3));
    EXPECT_EQ(sync->GetPropSmall(TNodFnctGPulseSync::kPropTopValue), 7);
    EXPECT_EQ(sync->Period(), 43200);
    // Writes out of range: clamped.
    struct TWrite {
        std::int32_t id;
        std::int32_t value;
        std::int32_t kept;
    };
    for (const TWrite& w :
        { TWrite { TNodFnctGPulseSync::kPropTopValue, 12, 7 }, TWrite { TNodFnctGPulseSync::kPropTopValue, 0, 1 },
            TWrite { TNodFnctGPulseSync::kPropTopUnit, 9, 6 }, TWrite { TNodFnctGPulseSync::kPropTempoTrue, 0, 1 },
            TWrite { TNodFnctGPulseSync::kPropTempoTrue, 40000000, 31535999 } }) {
        ASSERT_TRUE(sync->SetPropLong(w.id, w.value));
        EXPECT_EQ(sync->GetPropLong(w.id), w.kept) << "property " << w.id << " <- " << w.value;
    }
}

TEST_F(FnctGPulseSync, ThePageShowsTheUnitsTopsAndTakesAPostedUnitWithItsClamps)
{
    auto* sync = Make(1, 1, 1, 0);
    ASSERT_NE(sync, nullptr);
    const auto page = [&](std::string_view body) {
        TWebTestRequest request(*root);
        request.Path(sync->GetPath()).UserLevel(4);
        if (!body.empty()) request.Body(body);
        return request.Run();
    };
    using ::testing::HasSubstr;
    EXPECT_THAT(page({}), HasSubstr("500&nbsp;Ms")) << "the one-second period's pulse";
    // A posted TopUnit goes through the same clamps as any write: the day top bounds TempoTrue.
    ASSERT_TRUE(sync->SetPropSmall(TNodFnctGPulseSync::kPropTopUnit, 0));
    ASSERT_TRUE(sync->SetPropLong(TNodFnctGPulseSync::kPropTempoTrue, 100000));
    const std::string unit = sync->ChildById(TNodFnctGPulseSync::kPropTopUnit)->GetRootPath();
    (void)page(unit + "=4&BP_12=1");
    EXPECT_EQ(sync->GetPropSmall(TNodFnctGPulseSync::kPropTopUnit), 4);
    EXPECT_EQ(sync->GetPropLong(TNodFnctGPulseSync::kPropTempoTrue), 86399);
    EXPECT_THAT(page({}), HasSubstr("minuit"));
    (void)page(unit + "=99&BP_12=1");
    EXPECT_EQ(sync->GetPropSmall(TNodFnctGPulseSync::kPropTopUnit), 6);
}

class FnctDelay : public FnctTime {
protected:
    // A delay line on :Plant.X stepping every second, fed `in` one value a step; the outputs a step later.
    std::vector<double> Feed(TNodFnctDelayAnalog& delay, const std::vector<double>& in)
    {
        std::vector<double> out;
        for (const double v : in) {
            EXPECT_TRUE(number->SetDouble(v));
            Advance(1000);
            out.push_back(delay.GetPropDouble(TNodFnctDelayAbstract::kPropOut));
        }
        return out;
    }
    TNodFnctDelayAnalog* Make(std::int32_t steps)
    {
        EXPECT_TRUE(number->SetDouble(0));
        auto* delay = MakeBlock<TNodFnctDelayAnalog>("F0001");
        EXPECT_NE(delay, nullptr);
        if (delay == nullptr) return nullptr;
        EXPECT_TRUE(delay->SetPropLong(TNodFnctDelayAbstract::kPropDelay, steps));
        Link(*delay, TNodFnctDelayAbstract::kPropIn, *number);
        return delay;
    }
};

TEST_F(FnctDelay, TheOutputIsTheInputOfDelayStepsEarlierAfterHoldingTheFirstSample)
{
    struct TCase {
        std::int32_t delay;
        std::vector<double> in;
        std::vector<double> out;
    };
    const TCase cases[] = {
        { 3, { 1, 2, 3, 4, 5, 6 }, { 1, 1, 1, 1, 2, 3 } },
        { 1, { 7, 8, 9 }, { 7, 7, 8 } },
        // A ring without storage delays nothing: none asked, or one too large to be had.
        { 0, { 4, 5, 6 }, { 4, 5, 6 } },
        { std::numeric_limits<std::int32_t>::max(), { 4, 5, 6 }, { 4, 5, 6 } },
    };
    for (const TCase& c : cases) {
        auto* delay = Make(c.delay);
        ASSERT_NE(delay, nullptr);
        EXPECT_EQ(Feed(*delay, c.in), c.out) << "Delay " << c.delay;
        fnct->FreeChild(*delay);
    }
}

TEST_F(FnctDelay, ClearPassesTheInputAndEmptiesTheRing)
{
    auto* delay = Make(3);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(Feed(*delay, { 1, 2, 3, 4 }), (std::vector<double> { 1, 1, 1, 1 }));
    Link(*delay, TNodFnctDelayAbstract::kPropClear, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    EXPECT_EQ(Feed(*delay, { 9, 10 }), (std::vector<double> { 9, 10 }));
    // Released: the first new sample until the ring is full again.
    ASSERT_TRUE(variable->SetBool(false));
    EXPECT_EQ(Feed(*delay, { 20, 21, 22, 23, 24 }), (std::vector<double> { 20, 20, 20, 20, 21 }));
    // A new Delay rebuilds the ring: the samples held are lost.
    ASSERT_TRUE(delay->SetPropLong(TNodFnctDelayAbstract::kPropDelay, 2));
    EXPECT_EQ(Feed(*delay, { 30, 31, 32 }), (std::vector<double> { 30, 30, 30 }));
    ASSERT_NE(delay->Buffer(), nullptr);
    EXPECT_EQ(delay->Buffer()->Capacity(), 2U);
    // Stopped, it has no ring and its cycle does nothing.
    delay->Command(TNodCommand::Stop);
    EXPECT_EQ(delay->Buffer(), nullptr);
    EXPECT_EQ(Feed(*delay, { 40 }), (std::vector<double> { 30 }));
}

TEST_F(FnctDelay, TheDigitalLineStepsOnTheMinute)
{
    auto* delay = MakeBlock<TNodFnctDelayDigital>("F0001");
    ASSERT_NE(delay, nullptr);
    ASSERT_TRUE(delay->SetPropSmall(TNodFnctDelayAbstract::kPropStepTime, 1));
    ASSERT_TRUE(delay->SetPropLong(TNodFnctDelayAbstract::kPropDelay, 1));
    Link(*delay, TNodFnctDelayAbstract::kPropIn, *variable);
    ASSERT_TRUE(variable->SetBool(false));
    Cycle();
    ASSERT_TRUE(variable->SetBool(true));
    // Within the same minute nothing new is sampled; within two, the true reaches the output.
    const auto& d = root->ClockDate();
    Advance((59 - d[5]) * 1000);
    EXPECT_FALSE(delay->GetPropBool(TNodFnctDelayAbstract::kPropOut));
    Advance(121000);
    EXPECT_TRUE(delay->GetPropBool(TNodFnctDelayAbstract::kPropOut));
    // Out of range: clamped.
    ASSERT_TRUE(delay->SetPropSmall(TNodFnctDelayAbstract::kPropStepTime, 9));
    EXPECT_EQ(delay->GetPropSmall(TNodFnctDelayAbstract::kPropStepTime), 3);
    ASSERT_TRUE(delay->SetPropLong(TNodFnctDelayAbstract::kPropDelay, -4));
    EXPECT_EQ(delay->GetPropLong(TNodFnctDelayAbstract::kPropDelay), 0);
}

} // namespace
