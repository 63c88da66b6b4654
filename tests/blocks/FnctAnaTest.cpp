#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Ana.h"

namespace {

class FnctAna : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        rise = plant->CreateChild(TNodVarBoolean::StaticClass(), "Rise", true);
        ASSERT_NE(rise, nullptr);
    }
    void Pulse()
    {
        ASSERT_TRUE(rise->SetBool(true));
        ASSERT_TRUE(rise->SetBool(false));
    }
    TNod* rise = nullptr;
};

TEST_F(FnctAna, DeltaTakesTheDifferenceBetweenTwoSnapshotsAtRisingEdges)
{
    auto* delta = MakeBlock<TNodFnctDelta>("F0001");
    Link(*delta, TNodFnctDelta::kPropIn, *number);
    Link(*delta, TNodFnctDelta::kPropRise, *rise);
    PastStart();
    struct TStep {
        double in;
        double delta;
        double shot;
    };
    for (const TStep& s : { TStep { 10, 10, 10 }, TStep { 25.5, 15.5, 25.5 }, TStep { 20, -5.5, 20 } }) {
        ASSERT_TRUE(number->SetDouble(s.in));
        Cycle();
        Pulse();
        EXPECT_EQ(delta->GetPropDouble(TNodFnctDelta::kPropDelta), s.delta) << "in " << s.in;
        EXPECT_EQ(delta->GetPropDouble(TNodFnctDelta::kPropShot), s.shot);
    }
    // A change of In alone, or a falling edge, takes no snapshot.
    ASSERT_TRUE(number->SetDouble(99));
    Cycle();
    EXPECT_EQ(delta->GetPropDouble(TNodFnctDelta::kPropShot), 20);
}

TEST_F(FnctAna, ARestartedDeltaGoesOnFromItsSavedShot)
{
    auto* delta = MakeBlock<TNodFnctDelta>("F0001");
    Link(*delta, TNodFnctDelta::kPropIn, *number);
    Link(*delta, TNodFnctDelta::kPropRise, *rise);
    ASSERT_TRUE(number->SetDouble(30));
    Pulse();
    ASSERT_EQ(delta->GetPropDouble(TNodFnctDelta::kPropShot), 30);
    // The copy is made from the saved records, as a load makes it, and started.
    TNod* made = delta->Duplicate("F0002");
    ASSERT_NE(made, nullptr);
    auto* copy = made->As<TNodFnctDelta>();
    ASSERT_NE(copy, nullptr) << made->Class().Name();
    EXPECT_EQ(copy->GetPropDouble(TNodFnctDelta::kPropShot), 30);
    ASSERT_TRUE(number->SetDouble(42));
    Pulse();
    EXPECT_EQ(copy->GetPropDouble(TNodFnctDelta::kPropDelta), 12);
}

TEST_F(FnctAna, MMMSamplesOnceASecondAndRestartsOnARisingEdge)
{
    auto* mmm = MakeBlock<TNodFnctMMM>("F0001");
    Link(*mmm, TNodFnctMMM::kPropIn, *number);
    Link(*mmm, TNodFnctMMM::kPropRise, *rise);
    ASSERT_TRUE(number->SetDouble(5));
    PastStart();
    Advance(2000);
    // A new block holds 0 everywhere: a constant 5 raises the maximum, the minimum stays 0.
    EXPECT_EQ(mmm->Maximum(), 5);
    EXPECT_EQ(mmm->Minimum(), 0);
    Pulse();
    EXPECT_EQ(mmm->Maximum(), 5);
    EXPECT_EQ(mmm->Average(), 5);
    EXPECT_EQ(mmm->Minimum(), 5);
    // Ten cycles within one second take one sample: 5 (at the edge) and 1 give an average of 3.
    ASSERT_TRUE(number->SetDouble(1));
    Advance(1000);
    EXPECT_EQ(mmm->Minimum(), 1);
    EXPECT_EQ(mmm->Average(), 3);
    ASSERT_TRUE(number->SetDouble(9));
    Advance(1000);
    EXPECT_EQ(mmm->Maximum(), 9);
    EXPECT_EQ(mmm->Average(), 5);
}

TEST_F(FnctAna, MMMsOutputsAreClampedToFourteenDigits)
{
    auto* mmm = MakeBlock<TNodFnctMMM>("F0001");
    Link(*mmm, TNodFnctMMM::kPropIn, *number);
    Link(*mmm, TNodFnctMMM::kPropRise, *rise);
    ASSERT_TRUE(mmm->SetPropDouble(TNodFnctMMM::kPropMaximum, 1e20));
    EXPECT_EQ(mmm->Maximum(), TNodFnctMMM::kLimit);
    ASSERT_TRUE(mmm->SetPropDouble(TNodFnctMMM::kPropMinimum, -1e20));
    EXPECT_EQ(mmm->Minimum(), -TNodFnctMMM::kLimit);
    ASSERT_TRUE(number->SetDouble(-5e15));
    Pulse();
    EXPECT_EQ(mmm->Average(), -TNodFnctMMM::kLimit);
}

} // namespace
