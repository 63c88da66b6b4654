/*
 * Drives the comparison blocks through sequences of In1 values and checks the result after each
 * evaluation. The result depends on the values seen before, because inside the hysteresis band a
 * block keeps its former answer; the order of values in a case is therefore part of the case. The
 * table test calls Evaluate itself on blocks that are not started, while the linked test lets the
 * resource's cycle read the input and evaluate.
 */
#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Compare.h"

#include <vector>

namespace {

struct TCompareCase {
    const char* what;
    // Address of a class's StaticClass function, called in the loop to create the block, so one
    // loop serves every kind of comparison.
    const TNodClass& (*cls)();
    double hysteresis;
    double reference;
    std::vector<double> values; // In1, one evaluation each
    std::vector<bool> results;
};

class FnctCompare : public TFnctTest { };

TEST_F(FnctCompare, TheResultMovesWithInOneAcrossTheHysteresisBand)
{
    // The band is centred on the reference: hysteresis 2 around 10 gives the edges 9 and 11.
    // Higher turns true above 11 and false at 9 or below; higher or equal turns true at 11 and
    // false below 9. Lower and lower or equal mirror them. Equal must reach or cross 10 from the
    // side it was on, then holds within 9.5 to 10.5 for hysteresis 1: from 8, 9.6 is still false
    // and 10.2 true. A jump from 12 to 8 lands outside the band, so it only changes the side.
    const std::vector<TCompareCase> cases {
        { "higher", TNodFnctCompareSup::StaticClass, 2, 10, { 10.5, 11.5, 9.5, 8.9 }, { false, true, true, false } },
        { "higher at the band's edges", TNodFnctCompareSup::StaticClass, 2, 10, { 11, 11.01, 9, 9.01 },
            { false, true, false, false } },
        { "higher without band", TNodFnctCompareSup::StaticClass, 0, 10, { 10, 10.01, 10 }, { false, true, false } },
        { "higher or equal", TNodFnctCompareSupEgal::StaticClass, 2, 10, { 10.9, 11, 9.1, 9, 8.99 },
            { false, true, true, true, false } },
        { "higher or equal without band", TNodFnctCompareSupEgal::StaticClass, 0, 10, { 9.99, 10 }, { false, true } },
        { "lower", TNodFnctCompareInf::StaticClass, 2, 10, { 9.5, 8.5, 10.5, 11, 10.99 },
            { false, true, true, false, false } },
        { "lower or equal", TNodFnctCompareInfEgal::StaticClass, 2, 10, { 9.1, 9, 10.99, 11, 11.01 },
            { false, true, true, true, false } },
        { "lower or equal without band", TNodFnctCompareInfEgal::StaticClass, 0, 10, { 10, 10.01 }, { true, false } },
        { "equal coming down, never reaching", TNodFnctCompareEgal::StaticClass, 1, 10, { 12, 10.4, 10.3, 10.6, 9 },
            { false, false, false, false, false } },
        { "equal coming down, reaching", TNodFnctCompareEgal::StaticClass, 1, 10, { 12, 10, 10.4, 10.6 },
            { false, true, true, false } },
        { "equal coming up", TNodFnctCompareEgal::StaticClass, 1, 10, { 8, 9.6, 10.2, 9.5, 9.49 },
            { false, false, true, true, false } },
        { "equal jumping across the band", TNodFnctCompareEgal::StaticClass, 1, 10, { 12, 8, 9.8, 10 },
            { false, false, false, true } },
        { "different", TNodFnctCompareDiff::StaticClass, 1, 10, { 12, 10, 10.4, 10.6 }, { true, false, false, true } },
        { "a negative band counts as none", TNodFnctCompareSup::StaticClass, -4, 10, { 10.5, 9.5 }, { true, false } },
    };
    for (const TCompareCase& c : cases) {
        // Not started: the result starts false and equality on neither side, as a new block's.
        auto* block = fnct->CreateChild(c.cls(), "F0001", false)->As<TNodFnctCompare>();
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(block->SetPropDouble(TNodFnctCompare::kPropHysteresis, c.hysteresis));
        ASSERT_TRUE(block->ChildById(TNodFnctCompare::kPropIn2)->SetDouble(c.reference));
        // The same block takes all the values of a case, so each step starts from the state the
        // previous one left.
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            ASSERT_TRUE(block->ChildById(TNodFnctCompare::kPropIn1)->SetDouble(c.values[i]));
            block->Evaluate();
            EXPECT_EQ(block->Result(), c.results[i]) << c.what << ", step " << i << " (" << c.values[i] << ")";
            EXPECT_EQ(block->GetPropBool(TNodFnctCompare::kPropOut), c.results[i]);
        }
        // The next case needs a block without memory of this one, under the same name.
        fnct->FreeChild(*block);
    }
}

TEST_F(FnctCompare, ANegativeBandIsCorrectedToZeroAtTheNextEvaluation)
{
    auto* block = MakeBlock<TNodFnctCompareSup>("F0001");
    ASSERT_TRUE(block->SetPropDouble(TNodFnctCompare::kPropHysteresis, -3));
    EXPECT_EQ(block->Hysteresis(), -3) << "any value may be written";
    // The correction belongs to the evaluation, not to the write, hence the value is read on both
    // sides of this call.
    block->Evaluate();
    EXPECT_EQ(block->Hysteresis(), 0);
    EXPECT_EQ(block->GetPropDouble(TNodFnctCompare::kPropHysteresis), 0);
}

TEST_F(FnctCompare, AComparisonHasTwoInputsAndNoButtons)
{
    auto* block = MakeBlock<TNodFnctCompareEgal>("F0001");
    EXPECT_FALSE(block->ShowsDynButtons());
    EXPECT_EQ(block->GetPropShort(TNodFnctDynIO::kPropInCount), 2);
    ASSERT_NE(block->ChildByName("In1"), nullptr);
    EXPECT_EQ(block->ChildByName("In1")->ID(), TNodFnctCompare::kPropIn1);
    EXPECT_EQ(static_cast<TNodPropIO*>(block->ChildByName("In1"))->Position(), 1);
    // Positions are not input numbers: the second input sits at 3.
    EXPECT_EQ(static_cast<TNodPropIO*>(block->ChildByName("In2"))->Position(), 3);
}

TEST_F(FnctCompare, AHigherComparisonLinkedToAResourceInputFollowsIt)
{
    auto* block = MakeBlock<TNodFnctCompareSup>("F0001");
    Link(*block, TNodFnctCompare::kPropIn1, *number);
    ASSERT_TRUE(block->ChildById(TNodFnctCompare::kPropIn2)->SetDouble(50));
    ASSERT_TRUE(block->SetPropDouble(TNodFnctCompare::kPropHysteresis, 10));
    PastStart();
    struct TStep {
        double x;
        bool out;
    };
    // With hysteresis 10 around 50 the edges are 45 and 55: 56 switches on, 46 is still held, and
    // 45 itself switches off.
    for (const TStep& s : { TStep { 54, false }, TStep { 56, true }, TStep { 46, true }, TStep { 45, false } }) {
        ASSERT_TRUE(number->SetDouble(s.x));
        Cycle();
        EXPECT_EQ(block->GetPropBool(TNodFnctCompare::kPropOut), s.out) << s.x;
    }
}

} // namespace
