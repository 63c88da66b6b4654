// The formula blocks in their resource's cycle on the fake clock: once a second of the local date, the
// result of each kind, the neutral value and Error on a failing expression, a copy that keeps its formula;
// their page, served by the web server's own dispatch.

#include "blocks/FnctBlockPages.h"
#include "blocks/Fnct_Formula.h"
#include "eval/Eval_Formula.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class FnctFormula : public TFnctPagesTest {
protected:
    void SetUp() override
    {
        TFnctPagesTest::SetUp();
        PastStart();
        ASSERT_TRUE(number->SetDouble(2));
    }
    // On to a tenth of a second past the next whole second of the local date.
    void ToSecondStart() { Advance(1100 - clock.UtcMs() % 1000); }
    static void Write(TNod& block, std::string_view text)
    {
        ASSERT_TRUE(block.SetPropText(TNodFnctFormula::kPropFormula, text));
    }
};

TEST_F(FnctFormula, EachKindGivesItsResultOrItsNeutralValueWithError)
{
    struct TCase {
        const TNodClass& (*cls)();
        const char* formula;
        const char* out;
        bool error;
    };
    const TCase cases[] = {
        { TNodFnctFormulaBool::StaticClass, ":Plant.X>1", "True", false },
        { TNodFnctFormulaBool::StaticClass, ":Plant.X>3", "False", false },
        { TNodFnctFormulaAnalog::StaticClass, ":Plant.X*2,5", "5", false },
        { TNodFnctFormulaString::StaticClass, "'Tank '&&'A'", "Tank A", false },
        // Division by zero gives 0 in the evaluator: no error.
        { TNodFnctFormulaAnalog::StaticClass, "1/0", "0", false },
        // A path that leads nowhere: the neutral value of the kind, and Error.
        { TNodFnctFormulaBool::StaticClass, ":Plant.Nowhere", "False", true },
        { TNodFnctFormulaAnalog::StaticClass, ":Plant.Nowhere+1", "0", true },
        { TNodFnctFormulaString::StaticClass, ":Plant.Nowhere", "", true },
    };
    for (const TCase& c : cases) {
        TNod* block = fnct->CreateChild(c.cls(), "F0001", true);
        ASSERT_NE(block, nullptr);
        Write(*block, c.formula);
        Advance(1000);
        EXPECT_EQ(block->ChildById(TNodFnctFormula::kPropOut)->GetValueText(), c.out) << c.formula;
        EXPECT_EQ(block->GetPropBool(TNodFnctFormula::kPropError), c.error) << c.formula;
        fnct->FreeChild(*block);
    }
}

TEST_F(FnctFormula, ComputesOnceASecondAndMendsItsErrorAtTheNextOne)
{
    auto* block = MakeBlock<TNodFnctFormulaAnalog>("F0001");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Formula()->ResultKind(), TFormulaKind::Analog);
    Write(*block, ":Plant.X");
    ToSecondStart();
    EXPECT_EQ(block->GetPropDouble(TNodFnctFormula::kPropOut), 2);
    // Later in the same second: neither the cycles nor the page compute again.
    ASSERT_TRUE(number->SetDouble(7));
    Advance(500);
    block->Evaluate();
    EXPECT_EQ(block->GetPropDouble(TNodFnctFormula::kPropOut), 2);
    ToSecondStart();
    EXPECT_EQ(block->GetPropDouble(TNodFnctFormula::kPropOut), 7);

    Write(*block, ":Plant.Gone*3");
    ToSecondStart();
    EXPECT_TRUE(block->GetPropBool(TNodFnctFormula::kPropError));
    EXPECT_EQ(block->GetPropDouble(TNodFnctFormula::kPropOut), 0);
    Write(*block, ":Plant.X*3");
    ToSecondStart();
    EXPECT_FALSE(block->GetPropBool(TNodFnctFormula::kPropError));
    EXPECT_EQ(block->GetPropDouble(TNodFnctFormula::kPropOut), 21);
}

TEST_F(FnctFormula, AnOutputLinkedToAResourceFollowsTheFormula)
{
    auto* block = MakeBlock<TNodFnctFormulaBool>("F0001");
    Write(*block, ":Plant.X>=5");
    TNod* flag = plant->CreateChild(TNodVarBoolean::StaticClass(), "Flag", true);
    ASSERT_NE(flag, nullptr);
    int changes = 0;
    TNodCallbackSubscriber watcher([&changes](TNod&, TNodReason reason) {
        if (reason == TNodReason::Changed) ++changes;
    });
    ASSERT_TRUE(block->ChildById(TNodFnctFormula::kPropOut)->Subscribe(watcher));
    for (const double x : { 1.0, 6.0, 6.0, 4.0 }) {
        ASSERT_TRUE(number->SetDouble(x));
        ToSecondStart();
        EXPECT_EQ(block->GetPropBool(TNodFnctFormula::kPropOut), x >= 5) << x;
    }
    EXPECT_EQ(changes, 2) << "the output tells only its changes";
}

TEST_F(FnctFormula, ACopyKeepsItsFormulaAndItsKind)
{
    auto* block = MakeBlock<TNodFnctFormulaString>("F0001");
    Write(*block, "'Level '&&:Plant.X");
    TNod* copy = block->Duplicate("F0002");
    ASSERT_NE(copy, nullptr);
    auto* formula = copy->As<TNodFnctFormulaString>();
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(formula->Formula()->GetValueText(), "'Level '&&:Plant.X");
    EXPECT_EQ(formula->Formula()->ResultKind(), static_cast<std::uint8_t>(TNodFnctFormula::TResult::Text));
    ToSecondStart();
    EXPECT_EQ(copy->GetPropText(TNodFnctFormula::kPropOut), "Level 2");
}

TEST_F(FnctFormula, PageShowsTheFormulaItsResultAndOpensTheEditor)
{
    auto* block = Block<TNodFnctFormulaAnalog>("F0001");
    Write(*block, ":Plant.Nowhere");
    ToSecondStart();
    std::string page = Page(Url(*block), 3);
    EXPECT_THAT(page, HasSubstr("F0001: Function Analog formula"));
    EXPECT_THAT(page, HasSubstr("Error in formula !"));
    EXPECT_THAT(page, HasSubstr(":Plant.Nowhere</textarea>"));
    EXPECT_THAT(page, HasSubstr("Edit the Formula..."));
    EXPECT_THAT(page, HasSubstr("'WFFormula'")) << "the editor's window";
    EXPECT_THAT(page, HasSubstr("width=800,height=300,resizable=no"));
    EXPECT_THAT(page, Not(HasSubstr("name=\"BP_12\""))) << "no Validate: the formula is edited in its editor";
    EXPECT_THAT(page, HasSubstr("data-name=\"Error\"><i>True</i>"));

    // The result is read as the page's user may read the tree; Out is what the block computed.
    TNod* level = site->CreateChild(TNodVarDouble::StaticClass(), "Level", true);
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->SetDouble(2));
    TNod* vault = root->CreateChild(TVault::StaticClass(), "Vault", true);
    ASSERT_NE(vault, nullptr);
    TNod* secret = vault->CreateChild(TNodVarDouble::StaticClass(), "Secret", true);
    ASSERT_NE(secret, nullptr);
    ASSERT_TRUE(secret->SetDouble(42));
    Write(*block, ":Vault.Secret+:Site.Level");
    ToSecondStart();
    EXPECT_EQ(block->GetPropDouble(TNodFnctFormula::kPropOut), 44);
    page = Page(Url(*block), 3);
    EXPECT_THAT(page, HasSubstr("id=\"FormulaResult\" style=\"font-size:12px;\">0<"));
    Write(*block, ":Site.Level*4");
    ToSecondStart();
    page = Page(Url(*block), 3);
    EXPECT_THAT(page, HasSubstr("id=\"FormulaResult\" style=\"font-size:12px;\">8<"));
    EXPECT_THAT(page, HasSubstr("<b>Formula</b>"));
    EXPECT_THAT(page, HasSubstr("data-name=\"Out\"><i>8</i>"));
    // Below level 3: the header only.
    page = Page(Url(*block), 2);
    EXPECT_THAT(page, Not(HasSubstr("FormulaResult")));
}

} // namespace
