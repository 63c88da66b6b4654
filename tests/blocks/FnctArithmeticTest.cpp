#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Ana.h"
#include "blocks/Fnct_Arithmetic.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct TAggregateCase {
    const TNodClass& (*cls)();
    std::vector<double> inputs;
    double out;
};

class FnctAggregate : public TFnctTest {
protected:
    // A block of the class with as many inputs as given, those written, evaluated once.
    double Run(const TAggregateCase& c)
    {
        auto* block = fnct->CreateChild(c.cls(), "F0001", true)->As<TNodFnctDynIO>();
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return std::nan("");
        EXPECT_TRUE(block->SetPropShort(TNodFnctDynIO::kPropInCount, static_cast<std::int16_t>(c.inputs.size())));
        for (std::size_t i = 0; i < c.inputs.size(); ++i)
            EXPECT_TRUE(block->GetInput(static_cast<int>(i) + 1)->SetDouble(c.inputs[i]));
        block->Evaluate();
        const double out = block->GetPropDouble(3);
        block->FreeChild(*block->ChildByName("In1")); // a gap: the walk stops before it
        block->Evaluate();
        EXPECT_EQ(block->GetPropDouble(3), 0) << "no first input, nothing taken";
        fnct->FreeChild(*block);
        return out;
    }
};

TEST_F(FnctAggregate, TheInputsAreCombinedInOrder)
{
    const std::vector<TAggregateCase> cases {
        { TNodFnctArithmeticPlus::StaticClass, { 1, 2, 3.5 }, 6.5 },
        { TNodFnctArithmeticMoins::StaticClass, { 10, 3, 2 }, 5 },
        { TNodFnctArithmeticMoins::StaticClass, { 3, 10 }, -7 },
        { TNodFnctArithmeticMul::StaticClass, { 2, 3, 4, -0.5 }, -12 },
        { TNodFnctArithmeticDiv::StaticClass, { 8, 2 }, 4 },
        { TNodFnctArithmeticDiv::StaticClass, { 8, 2, 4 }, 1 },
        // A division by zero gives 0, and the inputs after it divide 0.
        { TNodFnctArithmeticDiv::StaticClass, { 8, 0, 4 }, 0 },
        { TNodFnctArithmeticDiv::StaticClass, { 8, 0 }, 0 },
        { TNodFnctArithmeticDiv::StaticClass, { 0, 5 }, 0 },
        { TNodFnctAnaMax::StaticClass, { -5, 7, 7 }, 7 },
        { TNodFnctAnaMax::StaticClass, { -5, -7 }, -5 },
        { TNodFnctAnaMin::StaticClass, { 3, -1, 2 }, -1 },
        { TNodFnctAnaMin::StaticClass, { 4, 4 }, 4 },
        { TNodFnctAnaMoy::StaticClass, { 2, 4, 9 }, 5 },
        { TNodFnctAnaMoy::StaticClass, { 1, 2, 3, 4, 5, 6, 7, 8 }, 4.5 },
    };
    for (const TAggregateCase& c : cases) EXPECT_EQ(Run(c), c.out) << c.cls().Name() << " of " << c.inputs.size();
}

TEST_F(FnctAggregate, TheAddAndRemoveButtonsAreShownWhereTheOperandsAreAlike)
{
    struct TCase {
        const TNodClass& (*cls)();
        bool buttons;
        std::int16_t firstOrder;
    };
    for (const TCase& c : { TCase { TNodFnctArithmeticPlus::StaticClass, true, 2 },
             TCase { TNodFnctArithmeticMoins::StaticClass, false, 2 },
             TCase { TNodFnctArithmeticMul::StaticClass, true, 2 },
             TCase { TNodFnctArithmeticDiv::StaticClass, false, 2 }, TCase { TNodFnctAnaMin::StaticClass, true, 1 },
             TCase { TNodFnctAnaMax::StaticClass, true, 1 }, TCase { TNodFnctAnaMoy::StaticClass, true, 1 } }) {
        auto* block = fnct->CreateChild(c.cls(), "F0001", true)->As<TNodFnctDynIO>();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->ShowsDynButtons(), c.buttons) << c.cls().Name();
        EXPECT_EQ(block->Count(), 2) << c.cls().Name();
        EXPECT_EQ(block->GetInput(1)->ID(), 4);
        EXPECT_EQ(block->GetInput(1)->Position(), c.firstOrder);
        EXPECT_EQ(block->GetInput(2)->Position(), c.firstOrder + 2);
        fnct->FreeChild(*block);
    }
}

TEST_F(FnctAggregate, ASumFollowsItsLinkedInputsInTheResourceCycle)
{
    auto* sum = MakeBlock<TNodFnctArithmeticPlus>("F0001");
    sum->SetInputCount(3);
    Link(*sum, 4, *number);
    Link(*sum, 6, *number);
    Invert(*sum, 6, true);
    ASSERT_TRUE(sum->GetInput(2)->SetDouble(1.25));
    PastStart();
    ASSERT_TRUE(number->SetDouble(40));
    Cycle();
    EXPECT_EQ(sum->GetPropDouble(TNodFnctArithmetic::kPropOut), 1.25) << "40 + 1.25 - 40";
}

TEST_F(FnctAggregate, AMaximumTakesANotANumberOnlyInFirstPlace)
{
    // The maximum keeps what it has unless it is not >= the next value: a NaN in first place gives way.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Run({ TNodFnctAnaMax::StaticClass, { nan, 3 }, 3 }), 3);
}

} // namespace
