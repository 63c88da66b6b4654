/*
 * Checks the logic gates and the D and RS flip-flops against tables of expected outputs. The gates
 * have their inputs written directly and are evaluated by a plain call, while NOT and the
 * table-driven flip-flop cases read two Boolean variables of the plant through links and advance
 * by cycles. Those flip-flop cases share one runner whose steps must stay in order, since the
 * output kept from one step is where the next begins. The last case needs no links: it sets a
 * block up before its start and watches what that start does.
 */
#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Logic.h"

#include <vector>

namespace {

class FnctLogic : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        // The first letter of the name picks the pointer to fill. A fatal failure here ends SetUp
        // and gtest then skips the test body, so the tests use a and b without a null check.
        for (const char* name : { "A", "B" }) {
            TNod* made = plant->CreateChild(TNodVarBoolean::StaticClass(), name, true);
            ASSERT_NE(made, nullptr);
            (name[0] == 'A' ? a : b) = made;
        }
    }
    TNod* a = nullptr;
    TNod* b = nullptr;
};

TEST_F(FnctLogic, TheGatesCombineTheirInputs)
{
    struct TCase {
        // A pointer to the StaticClass function, not its result: the class is asked for only when
        // a row makes its gate.
        const TNodClass& (*cls)();
        std::vector<bool> inputs;
        bool out;
    };
    const std::vector<TCase> cases {
        { TNodFnctLogicAND::StaticClass, { true, true }, true },
        { TNodFnctLogicAND::StaticClass, { true, false, true }, false },
        { TNodFnctLogicOR::StaticClass, { false, false }, false },
        { TNodFnctLogicOR::StaticClass, { false, false, true }, true },
        { TNodFnctLogicNAND::StaticClass, { true, true, true }, false },
        { TNodFnctLogicNAND::StaticClass, { true, false }, true },
        { TNodFnctLogicNOR::StaticClass, { false, false }, true },
        { TNodFnctLogicNOR::StaticClass, { false, true }, false },
        // XOR: exactly one true input, not the parity.
        { TNodFnctLogicXOR::StaticClass, { true, true, false }, false },
        { TNodFnctLogicXOR::StaticClass, { false, true, false }, true },
        { TNodFnctLogicXOR::StaticClass, { true, true, true }, false },
        { TNodFnctLogicXOR::StaticClass, { false, false }, false },
        { TNodFnctLogicAND::StaticClass, { true, true, true, true, true, true, true, true }, true },
    };
    for (const TCase& c : cases) {
        auto* gate = fnct->CreateChild(c.cls(), "F0001", true)->As<TNodFnctLogic>();
        ASSERT_NE(gate, nullptr);
        // The count comes before the values so that each input of the row exists when it is
        // written. Inputs are numbered from 1, hence the i + 1 below.
        gate->SetInputCount(static_cast<int>(c.inputs.size()));
        for (std::size_t i = 0; i < c.inputs.size(); ++i)
            ASSERT_TRUE(gate->GetInput(static_cast<int>(i) + 1)->SetBool(c.inputs[i]));
        gate->Evaluate();
        // The row number comes from the address of c, so c must stay a reference into the vector;
        // the first XOR row reports as case 8.
        EXPECT_EQ(gate->GetPropBool(TNodFnctLogic::kPropOut), c.out) << c.cls().Name() << " case " << (&c - &cases[0]);
        // Every row names its gate F0001, so the gate goes before the next one is made.
        fnct->FreeChild(*gate);
    }
}

TEST_F(FnctLogic, NotInvertsItsInputAndAnInvertedLinkInvertsAgain)
{
    auto* gate = MakeBlock<TNodFnctLogicNOT>("F0001");
    Link(*gate, TNodFnctLogicNOT::kPropIn, *a);
    PastStart();
    ASSERT_TRUE(a->SetBool(true));
    Cycle();
    EXPECT_FALSE(gate->GetPropBool(TNodFnctLogicNOT::kPropOut));
    // The source stays true, but the inverted link hands the block false, so NOT now gives true.
    Invert(*gate, TNodFnctLogicNOT::kPropIn, true);
    Cycle();
    EXPECT_TRUE(gate->GetPropBool(TNodFnctLogicNOT::kPropOut));
}

// Steps of a flip-flop: the two inputs set, one cycle, the outputs read.
struct TFlipStep {
    bool in1;
    bool in2;
    bool out;
};

class FnctFlipFlop : public FnctLogic {
protected:
    // Input 1 follows a and input 2 follows b, so a step reads as D, C or as R, S depending on the
    // block. The edge flag is set before the first cycle, as it decides how that cycle is judged.
    void Run(TNodFnctLogicRise& block, bool edge, const std::vector<TFlipStep>& steps)
    {
        ASSERT_TRUE(block.SetPropBool(TNodFnctLogicRise::kPropRise, edge));
        Link(block, TNodFnctLogicRise::kPropIn1, *a);
        Link(block, TNodFnctLogicRise::kPropIn2, *b);
        PastStart();
        for (const TFlipStep& s : steps) {
            ASSERT_TRUE(a->SetBool(s.in1));
            // Both sources change before the single cycle, so the block sees them move together;
            // the case of R and S rising at once depends on it.
            ASSERT_TRUE(b->SetBool(s.in2));
            Cycle();
            const std::size_t n = static_cast<std::size_t>(&s - &steps[0]);
            EXPECT_EQ(block.GetPropBool(TNodFnctLogicRise::kPropOut), s.out) << "step " << n;
            EXPECT_EQ(block.GetPropBool(TNodFnctLogicRise::kPropNotOut), !s.out) << "step " << n;
        }
    }
};

TEST_F(FnctFlipFlop, ALevelTriggeredDFollowsDWhileCIsTrue)
{
    // D, C -> Out
    Run(*MakeBlock<TNodFnctLogicD>("F0001"), false,
        { { true, true, true }, { false, true, false }, { true, true, true }, { false, false, true },
            { false, true, false } });
}

// C stays true in the second step, so D going false is not taken. C falls, then rises with D
// false, and only then does Out drop; D true in the last step comes without an edge.
TEST_F(FnctFlipFlop, AnEdgeTriggeredDTakesDOnlyWhenCRises)
{
    Run(*MakeBlock<TNodFnctLogicD>("F0001"), true,
        { { true, true, true }, { false, true, true }, { false, false, true }, { false, true, false },
            { true, true, false } });
}

TEST_F(FnctFlipFlop, ALevelTriggeredRSIsResetWhileRIsTrueEvenWithS)
{
    // R, S -> Out
    Run(*MakeBlock<TNodFnctLogicRS>("F0001"), false,
        { { false, true, true }, { false, false, true }, { true, true, false }, { false, true, true },
            { true, false, false } });
}

// S still true after R has fallen sets nothing, because it did not rise again. In the fifth step
// both rise from false and Out stays false; S rising alone in the last step sets it.
TEST_F(FnctFlipFlop, AnEdgeTriggeredRSActsOnRisingInputsResetWinning)
{
    Run(*MakeBlock<TNodFnctLogicRS>("F0001"), true,
        { { false, true, true }, { true, true, false }, { false, true, false }, { false, false, false },
            { true, true, false }, { false, false, false }, { false, true, true } });
}

TEST_F(FnctFlipFlop, AStartedDWithCAlreadyTrueTakesDOnceThenWaitsForAnEdge)
{
    // Unlinked inputs keep their saved values: at start they are what the block sees.
    auto* made = fnct->CreateChild(TNodFnctLogicD::StaticClass(), "F0001", false)->As<TNodFnctLogicD>();
    ASSERT_NE(made, nullptr);
    // The block was made with false as last argument and is started by the command below, so the
    // mode and both inputs are in place before its first evaluation.
    ASSERT_TRUE(made->SetPropBool(TNodFnctLogicRise::kPropRise, true));
    ASSERT_TRUE(made->ChildById(TNodFnctLogicRise::kPropIn1)->SetBool(true));
    ASSERT_TRUE(made->ChildById(TNodFnctLogicRise::kPropIn2)->SetBool(true));
    made->Command(TNodCommand::Start);
    EXPECT_TRUE(made->GetPropBool(TNodFnctLogicRise::kPropOut));
    // D goes false while C stays true: a block that took the level of C, or saw a second edge,
    // would drop Out here.
    ASSERT_TRUE(made->ChildById(TNodFnctLogicRise::kPropIn1)->SetBool(false));
    PastStart();
    EXPECT_TRUE(made->GetPropBool(TNodFnctLogicRise::kPropOut)) << "C never fell: no new edge";
}

} // namespace
