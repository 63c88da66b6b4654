// The selection and shaping blocks: F(x), the limiter, the multiplexers and demultiplexers with their index
// bounds, "Control 1 of X" and the one-button dimmer, each in its resource's cycle.

#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Select.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

class FnctSelect : public TFnctTest {
protected:
    template <class T> T* MakeStarted(int count = 0)
    {
        T* block = MakeBlock<T>("F0001");
        EXPECT_NE(block, nullptr);
        if (block != nullptr && count > 0) {
            EXPECT_TRUE(block->SetPropShort(TNodFnctDynIO::kPropInCount, static_cast<std::int16_t>(count)));
        }
        return block;
    }
};

TEST_F(FnctSelect, FOfXIsALinearFunction)
{
    auto* f = MakeStarted<TNodFnctF2X>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetPropDouble(TNodFnctF2X::kPropA), 1);
    ASSERT_TRUE(f->SetPropDouble(TNodFnctF2X::kPropA, 2));
    ASSERT_TRUE(f->SetPropDouble(TNodFnctF2X::kPropB, -1));
    Link(*f, TNodFnctF2X::kPropX, *number);
    ASSERT_TRUE(number->SetDouble(5));
    PastStart();
    EXPECT_EQ(f->GetPropDouble(TNodFnctF2X::kPropOut), 9);
}

TEST_F(FnctSelect, TheLimiterHoldsItsInputBetweenItsLimitsAndFlagsThem)
{
    auto* limiter = MakeStarted<TNodFnctLimiteur>();
    ASSERT_NE(limiter, nullptr);
    Link(*limiter, TNodFnctLimiteur::kPropIn, *number);
    PastStart();
    struct TCase {
        double minimum;
        double maximum;
        double in;
        double out;
        bool low;
        bool high;
    };
    const std::vector<TCase> cases {
        { 10, 20, 5, 10, true, false }, { 10, 20, 25, 20, false, true }, { 10, 20, 15, 15, false, false },
        { 10, 20, 10, 10, true, false }, { 10, 20, 20, 20, false, true },
        { 10, 10, 10, 10, true, true }, // equal limits: at or below them, both flags
        { 10, 10, 5, 10, true, true }, { 10, 10, 12, 10, false, true },
        { 30, 20, 25, 20, false, true }, // crossed: Minimum is lowered to Maximum
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(limiter->SetPropDouble(TNodFnctLimiteur::kPropMinimum, c.minimum));
        ASSERT_TRUE(limiter->SetPropDouble(TNodFnctLimiteur::kPropMaximum, c.maximum));
        ASSERT_TRUE(number->SetDouble(c.in));
        Cycle();
        const std::string what
            = "limits " + std::to_string(c.minimum) + ".." + std::to_string(c.maximum) + ", in " + std::to_string(c.in);
        EXPECT_EQ(limiter->GetPropDouble(TNodFnctLimiteur::kPropOut), c.out) << what;
        EXPECT_EQ(limiter->GetPropBool(TNodFnctLimiteur::kPropLowLimit), c.low) << what;
        EXPECT_EQ(limiter->GetPropBool(TNodFnctLimiteur::kPropHighLimit), c.high) << what;
    }
    EXPECT_EQ(limiter->GetPropDouble(TNodFnctLimiteur::kPropMinimum), 20);
}

TEST_F(FnctSelect, AMultiplexerPassesTheIndexedInputAndKeepsItsOutputForAnIndexOutOfRange)
{
    auto* mux = MakeStarted<TNodFnctMultiplexeurAnalog>(3);
    ASSERT_NE(mux, nullptr);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(mux->SetPropDouble(TNodFnctMultiplexeur::kPropFirstIn + i - 1, 10 * i));
    Link(*mux, TNodFnctMultiplexeur::kPropIndex, *number);
    PastStart();
    struct TStep {
        double index;
        double out;
    };
    const std::vector<TStep> steps {
        { 2.7, 20 }, // truncated toward zero
        { 0, 20 },
        { 4, 20 }, // outside 1..3: Out keeps its value
        { 1, 10 },
        { -1.5, 10 },
        { 3.99, 30 },
        { 257, 30 }, // saturated to 127, not wrapped to 1
        { 1e12, 30 },
        { -1e12, 30 },
    };
    for (const TStep& s : steps) {
        ASSERT_TRUE(number->SetDouble(s.index));
        Cycle();
        EXPECT_EQ(mux->GetPropDouble(TNodFnctMultiplexeur::kPropOut), s.out) << "index " << s.index;
    }
}

TEST_F(FnctSelect, TheDigitalAndTextMultiplexersRouteTheirKinds)
{
    auto* logic = MakeStarted<TNodFnctMultiplexeurLogic>();
    ASSERT_NE(logic, nullptr);
    TNod* text = fnct->CreateChild(TNodFnctMultiplexeurStr::StaticClass(), "F0002", true);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(logic->SetPropBool(TNodFnctMultiplexeur::kPropFirstIn + 1, true));
    ASSERT_TRUE(text->SetPropText(TNodFnctMultiplexeur::kPropFirstIn, "pump A"));
    ASSERT_TRUE(text->SetPropText(TNodFnctMultiplexeur::kPropFirstIn + 1, "pump B"));
    for (TNod* block : { static_cast<TNod*>(logic), text }) Link(*block, TNodFnctMultiplexeur::kPropIndex, *number);
    ASSERT_TRUE(number->SetDouble(2));
    PastStart();
    EXPECT_TRUE(logic->GetPropBool(TNodFnctMultiplexeur::kPropOut));
    EXPECT_EQ(text->GetPropText(TNodFnctMultiplexeur::kPropOut), "pump B");
    ASSERT_TRUE(number->SetDouble(1));
    Cycle();
    EXPECT_FALSE(logic->GetPropBool(TNodFnctMultiplexeur::kPropOut));
    EXPECT_EQ(text->GetPropText(TNodFnctMultiplexeur::kPropOut), "pump A");
}

TEST_F(FnctSelect, ADemultiplexerWritesOnlyTheIndexedOutput)
{
    auto* demux = MakeStarted<TNodFnctDemultiAnalog>(3);
    ASSERT_NE(demux, nullptr);
    const TNod* out1 = demux->ChildById(TNodFnctDemulti::kPropFirstOut);
    ASSERT_NE(out1, nullptr);
    EXPECT_EQ(out1->GetName(), "Out1");
    ASSERT_NE(demux->ChildById(TNodFnctDemulti::kPropFirstOut + 2), nullptr);
    Link(*demux, TNodFnctDemulti::kPropInput, *number);
    TNod* index = plant->CreateChild(TNodVarDouble::StaticClass(), "Index", true);
    ASSERT_NE(index, nullptr);
    Link(*demux, TNodFnctDemulti::kPropIndex, *index);
    PastStart();
    struct TStep {
        double index;
        double input;
        std::vector<double> outs;
    };
    const std::vector<TStep> steps {
        { 1, 5, { 5, 0, 0 } },
        { 2, 7, { 5, 7, 0 } }, // Out1 keeps what it last received
        { 3.5, 9, { 5, 7, 9 } },
        { 4, 11, { 5, 7, 9 } }, // out of range: nothing changes
        { 0, 13, { 5, 7, 9 } },
    };
    for (const TStep& s : steps) {
        ASSERT_TRUE(index->SetDouble(s.index));
        ASSERT_TRUE(number->SetDouble(s.input));
        Cycle();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(demux->GetPropDouble(TNodFnctDemulti::kPropFirstOut + k), s.outs[static_cast<std::size_t>(k)])
                << "index " << s.index << ", Out" << k + 1;
    }
}

TEST_F(FnctSelect, ControlOneOfXSetsTheIndexedOutputAloneAndClearsAllOnceForABadIndex)
{
    auto* control = MakeStarted<TNodFnctComBool>(4);
    ASSERT_NE(control, nullptr);
    Link(*control, TNodFnctComBool::kPropIndex, *number);
    PastStart();
    const auto outs = [&] {
        std::string s;
        for (int k = 0; k < 4; ++k) s += control->GetPropBool(TNodFnctComBool::kPropFirstOut + k) ? '1' : '0';
        return s;
    };
    ASSERT_TRUE(number->SetDouble(3));
    Cycle();
    EXPECT_EQ(outs(), "0010");
    ASSERT_TRUE(number->SetDouble(0));
    Cycle();
    EXPECT_EQ(outs(), "0000");
    // Once cleared, later bad indexes leave the outputs as they are.
    ASSERT_TRUE(control->SetPropBool(TNodFnctComBool::kPropFirstOut + 1, true));
    ASSERT_TRUE(number->SetDouble(5));
    Cycle();
    EXPECT_EQ(outs(), "0100");
    ASSERT_TRUE(number->SetDouble(1));
    Cycle();
    EXPECT_EQ(outs(), "1000");
}

class FnctDimmer : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        dimmer = MakeBlock<TNodFnctDimmer>("F0001");
        ASSERT_NE(dimmer, nullptr);
        button = plant->CreateChild(TNodVarBoolean::StaticClass(), "Button", true);
        ASSERT_NE(button, nullptr);
        Link(*dimmer, TNodFnctDimmer::kPropIn, *button);
        ASSERT_TRUE(dimmer->SetPropLong(TNodFnctDimmer::kPropSetPoint, 80));
        PastStart();
    }
    // The button pressed through the cycles of the next `ms`, then released.
    void Press(std::int64_t ms)
    {
        ASSERT_TRUE(button->SetBool(true));
        Advance(ms);
        Release();
    }
    void Release()
    {
        ASSERT_TRUE(button->SetBool(false));
        Cycle();
    }
    TNodFnctDimmer* dimmer = nullptr;
    TNod* button = nullptr;
};

TEST_F(FnctDimmer, AShortPressSwitchesALongPressDimsAlternatelyDownAndUp)
{
    EXPECT_EQ(dimmer->GetPropLong(TNodFnctDimmer::kPropSetPoint), 80);
    EXPECT_EQ(dimmer->GetPropSmall(TNodFnctDimmer::kPropDelay), 10);
    EXPECT_EQ(dimmer->Level(), 0);
    // A press on the light that is off switches it on at once; the rest of that press does nothing.
    ASSERT_TRUE(button->SetBool(true));
    Cycle();
    EXPECT_EQ(dimmer->Level(), 80);
    Advance(3000);
    EXPECT_EQ(dimmer->Level(), 80);
    Release();
    EXPECT_EQ(dimmer->Level(), 80);
    // A long press dims down, one level per Delay x 10 ms once the first 500 ms have passed.
    ASSERT_TRUE(button->SetBool(true));
    Advance(500);
    EXPECT_EQ(dimmer->Level(), 80);
    Advance(1100);
    EXPECT_EQ(dimmer->Level(), 70);
    Release();
    EXPECT_EQ(dimmer->Level(), 70);
    // The next long press dims up, the one after down again, the next up and held at 100.
    Press(1600);
    EXPECT_EQ(dimmer->Level(), 80);
    Press(5000);
    EXPECT_EQ(dimmer->Level(), 36);
    Press(10000);
    EXPECT_EQ(dimmer->Level(), 100);
    // A short press on the lit lamp switches it off; the next one on at SetPoint.
    Press(200);
    EXPECT_EQ(dimmer->Level(), 0);
    Press(200);
    EXPECT_EQ(dimmer->Level(), 80);
}

TEST_F(FnctDimmer, OnAndOffImposeTheLevelAndALampBelowMinimumSwitchesOnAtOnce)
{
    TNod* on = plant->CreateChild(TNodVarBoolean::StaticClass(), "On", true);
    TNod* off = plant->CreateChild(TNodVarBoolean::StaticClass(), "Off", true);
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    Link(*dimmer, TNodFnctDimmer::kPropOn, *on);
    Link(*dimmer, TNodFnctDimmer::kPropOff, *off);
    struct TStep {
        bool on;
        bool off;
        int level;
    };
    for (const TStep& s : { TStep { true, false, 80 }, TStep { false, true, 0 }, TStep { true, true, 80 } }) {
        ASSERT_TRUE(on->SetBool(s.on));
        ASSERT_TRUE(off->SetBool(s.off));
        Cycle();
        EXPECT_EQ(dimmer->Level(), s.level) << "on " << s.on << ", off " << s.off;
        // The button changes nothing while On or Off holds.
        Press(1500);
        EXPECT_EQ(dimmer->Level(), s.level) << "on " << s.on << ", off " << s.off;
    }
    ASSERT_TRUE(on->SetBool(false));
    ASSERT_TRUE(off->SetBool(false));
    // A lamp dimmed below Minimum: a press switches it on at SetPoint, as for a lamp that is off.
    ASSERT_TRUE(dimmer->SetPropLong(TNodFnctDimmer::kPropMinimum, 30));
    ASSERT_TRUE(dimmer->SetPropLong(TNodFnctDimmer::kPropOut, 20));
    Press(1500);
    EXPECT_EQ(dimmer->Level(), 80);
    // Dimming down stops at Minimum.
    Press(10000);
    EXPECT_EQ(dimmer->Level(), 30);
}

TEST_F(FnctDimmer, WritesAreClampedAndASetPointOfZeroStillSwitchesOn)
{
    struct TCase {
        std::int32_t id;
        std::int32_t written;
        std::int32_t kept;
    };
    const std::vector<TCase> cases {
        { TNodFnctDimmer::kPropDelay, 2, 5 },
        { TNodFnctDimmer::kPropDelay, 99, 30 },
        { TNodFnctDimmer::kPropOut, 150, 100 },
        { TNodFnctDimmer::kPropOut, -3, 0 },
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(dimmer->SetPropLong(c.id, c.written)) << c.id;
        EXPECT_EQ(dimmer->GetPropLong(c.id), c.kept) << c.id << " written " << c.written;
    }
    // SetPoint 0 (or less) still lights the lamp, at level 1; one above 100 at 100.
    ASSERT_TRUE(dimmer->SetPropLong(TNodFnctDimmer::kPropSetPoint, 0));
    Press(100);
    EXPECT_EQ(dimmer->Level(), 1);
    Press(100);
    EXPECT_EQ(dimmer->Level(), 0);
    ASSERT_TRUE(dimmer->SetPropLong(TNodFnctDimmer::kPropSetPoint, 1000));
    Press(100);
    EXPECT_EQ(dimmer->Level(), 100);
}

} // namespace
