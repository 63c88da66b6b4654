/*
 * Runs expression texts through the evaluator and checks what comes out. The constructor or
 * SetText compiles a text to a postfix sequence, and Evaluate then runs that sequence on a stack
 * and returns one item. Tables cover grammar, operators, malformed texts and huge numbers; the
 * later tests look at the compiled sequence, the stack on its own and random input. EvalLastError
 * belongs to no single evaluator and speaks of the latest evaluation, so it has to be read before
 * another one runs.
 */
#include "eval/Eval.h"

#include "entries/FuzzEval.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

std::string IntToText(int value) { return std::to_string(value); }

// One expression and what it gives: the result kind and its value as the kernel writes it (texts
// themselves, numbers with the comma, Booleans as True/False).
struct TExprCase {
    const char* text;
    TEvalKind kind;
    // Compared only when the result is a value; rows that end in nothing or an error leave it
    // empty.
    const char* value;
};

// Quoted, so that blanks and empty texts can be seen in a failure message.
std::ostream& operator<<(std::ostream& out, const TExprCase& c) { return out << '"' << c.text << '"'; }

class EvalExpression : public ::testing::TestWithParam<TExprCase> { };

TEST_P(EvalExpression, GivesKindAndValue)
{
    const TExprCase& c = GetParam();
    TEval eval(c.text, nullptr, kEvalFormulaCategories);
    const TEvalItem result = eval.Evaluate(nullptr, nullptr);
    EXPECT_EQ(result.kind, c.kind);
    // Nothing and error items carry no value to write, so for them the kind alone is checked.
    if (result.IsValue()) {
        EXPECT_EQ(ItemToText(result), c.value);
    }
    // The flag must be set for the error item and for no other outcome: an empty text gives
    // nothing and is not an error.
    EXPECT_EQ(EvalLastError(), c.kind == TEvalKind::Error);
}

// Equal operators group from the left, powers included: 2^3^2 is 8^2, giving 64 and not 512. A
// leading sign belongs to the number, so -2^2 is 4. Blanks inside a number are dropped, making "1
// 2" twelve. Expressions in a row are all run and the last one is the result, as in "1 'a' 3". In
// 1=1=1 the first comparison gives true, which then equals 1.
INSTANTIATE_TEST_SUITE_P(Grammar, EvalExpression,
    ::testing::Values(TExprCase { "1+2*3", TEvalKind::Analog, "7" }, TExprCase { "(1+2)*3", TEvalKind::Analog, "9" },
        TExprCase { "2^3^2", TEvalKind::Analog, "64" }, TExprCase { "10-4-3", TEvalKind::Analog, "3" },
        TExprCase { "7/0", TEvalKind::Analog, "0" }, TExprCase { "-2^2", TEvalKind::Analog, "4" },
        TExprCase { "2^-1", TEvalKind::Analog, "0,5" }, TExprCase { "(-8)^(1/3)", TEvalKind::Analog, "0" },
        TExprCase { "-x", TEvalKind::Nothing, "" }, TExprCase { "3*-x", TEvalKind::Error, "" },
        TExprCase { "1 2", TEvalKind::Analog, "12" }, TExprCase { "1,5+1", TEvalKind::Analog, "2,5" },
        TExprCase { "'abc'&&'def'", TEvalKind::Text, "abcdef" }, TExprCase { "'2'+'3'", TEvalKind::Analog, "5" },
        TExprCase { "'abc'='ABC'", TEvalKind::Digital, "False" }, TExprCase { "#True=1", TEvalKind::Digital, "True" },
        TExprCase { "2>'10'", TEvalKind::Digital, "False" }, TExprCase { "1=1=1", TEvalKind::Digital, "True" },
        TExprCase { "1+", TEvalKind::Analog, "1" }, TExprCase { "", TEvalKind::Nothing, "" },
        TExprCase { "1 'a' 3", TEvalKind::Analog, "3" }, TExprCase { "#Pi #True", TEvalKind::Digital, "True" },
        TExprCase { "-(1+2)", TEvalKind::Error, "" } /* the sign takes "(" with it: "1+2)" is left */,
        TExprCase { "#Foo", TEvalKind::Error, "" }));

// The doubled signs are operators of their own: || is true when exactly one side is, and && joins
// texts. In 1<2<3 the first step gives true; against a Boolean the 3 also reads true, so the sides
// are equal and the answer is False. Joining binds tighter than comparing, hence #cr&&#lf=#CR sets
// two characters against one. Letters compare by byte, which puts 'a' above 'B'.
INSTANTIATE_TEST_SUITE_P(Operators, EvalExpression,
    ::testing::Values(TExprCase { "5-7", TEvalKind::Analog, "-2" }, TExprCase { "1/4", TEvalKind::Analog, "0,25" },
        TExprCase { "0/0", TEvalKind::Analog, "0" }, TExprCase { "2^0,5*2^0,5", TEvalKind::Analog, "2" },
        TExprCase { "0^0", TEvalKind::Analog, "1" }, TExprCase { "1|0", TEvalKind::Digital, "True" },
        TExprCase { "1||1", TEvalKind::Digital, "False" }, TExprCase { "1||0", TEvalKind::Digital, "True" },
        TExprCase { "1&0", TEvalKind::Digital, "False" }, TExprCase { "'x'&'TRUE'", TEvalKind::Digital, "False" },
        TExprCase { "3>=3", TEvalKind::Digital, "True" }, TExprCase { "3<=2", TEvalKind::Digital, "False" },
        TExprCase { "3<>2", TEvalKind::Digital, "True" }, TExprCase { "'b'>'a'", TEvalKind::Digital, "True" },
        TExprCase { "'a'<'B'", TEvalKind::Digital, "False" }, TExprCase { "1<2<3", TEvalKind::Digital, "False" },
        TExprCase { "1+2=3", TEvalKind::Digital, "True" }, TExprCase { "1&&2", TEvalKind::Text, "12" },
        TExprCase { "1,5&&#True", TEvalKind::Text, "1,5True" }, TExprCase { "\"a\"&&'b'", TEvalKind::Text, "ab" },
        TExprCase { "#Pi*2>6,28", TEvalKind::Digital, "True" },
        TExprCase { "#cr&&#lf=#CR", TEvalKind::Digital, "False" },
        TExprCase { "#MaskZipCode", TEvalKind::Text, "!00000;0;_" }, TExprCase { "+5", TEvalKind::Analog, "5" },
        TExprCase { "2*(3+4)-1", TEvalKind::Analog, "13" }, TExprCase { "8/2/2", TEvalKind::Analog, "2" }));

// Malformed texts never raise: each ends as a value, nothing or the error item, and the error flag agrees.
INSTANTIATE_TEST_SUITE_P(Malformed, EvalExpression,
    ::testing::Values(TExprCase { ")", TEvalKind::Error, "" }, // a lone punctuation or operator is misplaced
        TExprCase { "*", TEvalKind::Error, "" }, TExprCase { "<>", TEvalKind::Error, "" },
        TExprCase { "(", TEvalKind::Nothing, "" }, TExprCase { "   ", TEvalKind::Nothing, "" },
        TExprCase { "\t\r\n", TEvalKind::Nothing, "" }, TExprCase { "((((1", TEvalKind::Analog, "1" },
        TExprCase { "1)))", TEvalKind::Error, "" } /* stray parentheses are misplaced */,
        TExprCase { "(1+2", TEvalKind::Analog, "3" }, TExprCase { ",,,", TEvalKind::Error, "" },
        TExprCase { "1+*2", TEvalKind::Analog, "2" } /* the last expression wins */,
        TExprCase { "1*)", TEvalKind::Error, "" }, TExprCase { "--1", TEvalKind::Analog, "1" },
        TExprCase { "'unterminated", TEvalKind::Text, "unterminated" }, TExprCase { "\"x", TEvalKind::QuotedText, "x" },
        TExprCase { "''", TEvalKind::Text, "" }, TExprCase { "#", TEvalKind::Error, "" },
        TExprCase { "#ABCDEFGHIJKLMNOPQRSTUVWXYZ", TEvalKind::Error, "" }, TExprCase { "#Pi.5", TEvalKind::Error, "" },
        TExprCase { "Pi", TEvalKind::Error, "" }, TExprCase { "1e5", TEvalKind::Error, "" },
        TExprCase { "1\t+\n2", TEvalKind::Analog, "3" }, TExprCase { "1\xe9+\x01 2", TEvalKind::Analog, "3" },
        TExprCase { "1 . 5", TEvalKind::Analog, "1,5" } /* blanks and points inside a number */,
        TExprCase { "1.2.3", TEvalKind::Analog, "0" } /* no number */, TExprCase { "1;2", TEvalKind::Analog, "2" },
        TExprCase { "1,2,3", TEvalKind::Analog, "0" }));

// Numbers beyond the double's range are held as infinities and written as the kernel's largest number.
INSTANTIATE_TEST_SUITE_P(HugeNumbers, EvalExpression,
    ::testing::Values(TExprCase { "2^99999", TEvalKind::Analog, "99999999999999" },
        TExprCase { "-2^99999", TEvalKind::Analog, "-99999999999999" },
        TExprCase { "2^-99999", TEvalKind::Analog, "0" }, TExprCase { "2^99999-2^99999", TEvalKind::Analog, "0" },
        TExprCase { "2^99999/2^99999", TEvalKind::Analog, "0" }, TExprCase { "2^99999>10", TEvalKind::Digital, "True" },
        TExprCase { "0,5^99999", TEvalKind::Analog, "0" }));

// Whatever flags its operations raise (an overflow, an invalid operation, an inexact quotient) and whatever
// flags were raised before it, an evaluation gives its value and leaves the floating-point flags clear.
TEST(EvalFloat, AnEvaluationLeavesTheExceptionFlagsClear)
{
    struct TCase {
        const char* text;
        const char* value;
    };
    for (const TCase& c : { TCase { "2^99999*10", "99999999999999" }, TCase { "2^99999-2^99999", "0" },
             TCase { "1/3*3", "1" }, TCase { "7/0", "0" }, TCase { "'a'&&1,5", "a1,5" } }) {
        // The second pass starts with every flag raised, so leftovers of earlier code must be
        // cleared as well as the evaluation's own.
        for (const bool raisedBefore : { false, true }) {
            if (raisedBefore) std::feraiseexcept(FE_ALL_EXCEPT);
            TEval eval(c.text, nullptr, kEvalFormulaCategories);
            EXPECT_EQ(ItemToText(eval.Evaluate(nullptr, nullptr)), c.value) << c.text;
            // Tested after ItemToText has run, so writing the result as text must not leave a flag
            // behind either.
            EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << c.text << (raisedBefore ? ", raised before" : "");
        }
    }
}

TEST(EvalText, TextsAreCutTo255Characters)
{
    // The opening quote takes one of the 255 characters, which leaves 254 letters. The closing
    // quote and the tail are cut away, so this also relies on an unterminated text being accepted.
    std::string text = "'";
    text += std::string(300, 'a');
    text += "'&&'tail'";
    TEval eval(text, nullptr, kEvalFormulaCategories);
    EXPECT_EQ(eval.Text().size(), 255u);
    const TEvalItem result = eval.Evaluate(nullptr, nullptr);
    EXPECT_EQ(result.kind, TEvalKind::Text);
    EXPECT_EQ(result.TextView(), std::string(254, 'a'));

    // A concatenation is cut to 255 characters too.
    const TEvalItem joined = EvalApplyOperator(
        TEvalOperator::Concat, TEvalItem::MakeText(std::string(200, 'x')), TEvalItem::MakeText(std::string(100, 'y')));
    // All 200 characters of the left side stay and the right side gives the 55 that still fit.
    EXPECT_EQ(joined.TextView(), std::string(200, 'x') + std::string(55, 'y'));
}

TEST(EvalText, DeepNestingCompilesAndRuns)
{
    // The deepest parentheses a text can hold.
    const std::string deep = std::string(127, '(') + "1" + std::string(127, ')');
    // 127 parentheses on each side and the digit make exactly 255 characters, so nothing is cut
    // and the nesting stays balanced.
    TEval eval(deep, nullptr, kEvalFormulaCategories);
    EXPECT_EQ(ItemToText(eval.Evaluate(nullptr, nullptr)), "1");
    // Unbalanced the other way.
    TEval open(std::string(255, '('), nullptr, kEvalFormulaCategories);
    // Open parentheses without any operand leave no value, which is not an error.
    EXPECT_EQ(open.Evaluate(nullptr, nullptr).kind, TEvalKind::Nothing);
    // Long chains of operators.
    std::string chain = "1";
    while (chain.size() < 250) chain += "-1";
    // The loop stops at 251 characters: the first 1 and 125 times "-1".
    TEval minus(chain, nullptr, kEvalFormulaCategories);
    // Half the length, rounded down, is the number of subtractions: 1 - 125 = -124. Grouping from
    // the right would give another result.
    EXPECT_EQ(ItemToText(minus.Evaluate(nullptr, nullptr)), IntToText(1 - static_cast<int>(chain.size() / 2)));
    std::string powers = "1";
    while (powers.size() < 250) powers += "^2";
    TEval power(powers, nullptr, kEvalFormulaCategories);
    // 1 stays 1 under any number of squares, so only the depth of the chain is tested.
    EXPECT_EQ(ItemToText(power.Evaluate(nullptr, nullptr)), "1");
}

TEST(EvalText, SetTextRecompilesAndTypedReadsConvert)
{
    // One evaluator serves the whole test, so each SetText must discard the sequence compiled
    // before it.
    TEval eval("1+1", nullptr, kEvalFormulaCategories);
    EXPECT_EQ(eval.EvalInteger(nullptr, nullptr), 2);
    eval.SetText("'7,9'");
    // The text is read as 7.9 and then cut, not rounded to 8.
    EXPECT_EQ(eval.EvalInteger(nullptr, nullptr), 7);
    EXPECT_DOUBLE_EQ(eval.EvalFloat(nullptr, nullptr), 7.9);
    EXPECT_TRUE(eval.EvalBoolean(nullptr, nullptr));
    EXPECT_EQ(eval.EvalString(nullptr, nullptr), "7,9");
    eval.SetText("#Nope");
    // A failed evaluation reads as false, just like a genuine false; only the error flag tells
    // them apart.
    EXPECT_FALSE(eval.EvalBoolean(nullptr, nullptr));
    EXPECT_TRUE(EvalLastError());
    EXPECT_EQ(eval.EvalString(nullptr, nullptr), "");
    eval.SetText("");
    // An empty text compiles to no items at all.
    EXPECT_EQ(eval.Compiled().ItemCount(), 0);
    EXPECT_EQ(eval.Evaluate(nullptr, nullptr).kind, TEvalKind::Nothing);
    // The flag was set by "#Nope" above; a later evaluation without an error clears it.
    EXPECT_FALSE(EvalLastError());
}

TEST(EvalCompile, PostfixSequence)
{
    // Operators follow their right operand; a call is "(", its arguments with ";" between them, then the call.
    TEval eval("1+2*3", nullptr, kEvalFormulaCategories);
    const TPileEvalArg& items = eval.Compiled();
    // The sequence is 1 2 3 * +, so multiplication is applied first. Peek counts from 1: item 3 is
    // the last number and items 4 and 5 are the operators.
    ASSERT_EQ(items.ItemCount(), 5);
    EXPECT_EQ(items.Peek(3).kind, TEvalKind::Analog);
    EXPECT_EQ(items.Peek(4).code, TEvalOperator::Multiply);
    EXPECT_EQ(items.Peek(5).code, TEvalOperator::Add);
    eval.SetText("a>=b<>c");
    // Compiled to a b >= c <>, which puts the operators at 3 and 5. Splitting a two-character
    // operator would shift these positions.
    EXPECT_EQ(eval.Compiled().Peek(3).code, TEvalOperator::GreaterEqual);
    EXPECT_EQ(eval.Compiled().Peek(5).code, TEvalOperator::NotEqual);
    eval.SetText("'s'\"d\"#Pi :x.y"); // four expressions in a row
    EXPECT_EQ(eval.Compiled().Peek(1).kind, TEvalKind::Text);
    EXPECT_EQ(eval.Compiled().Peek(2).kind, TEvalKind::QuotedText);
    EXPECT_EQ(eval.Compiled().Peek(3).kind, TEvalKind::Constant);
    EXPECT_EQ(eval.Compiled().Peek(4).kind, TEvalKind::Name);
    // The leading colon is kept as part of the name.
    EXPECT_EQ(eval.Compiled().Peek(4).TextView(), ":x.y");
}

TEST(PileEvalArg, PopMovesTheTopOutAndDropLeavesTheRecordsToPeek)
{
    TPileEvalArg stack;
    // Popping an empty stack gives an error item instead of failing.
    EXPECT_EQ(stack.Pop().kind, TEvalKind::Error);
    // Positions start at 1, so 0 is outside.
    EXPECT_EQ(stack.Peek(0).kind, TEvalKind::Error);
    const std::string longText(200, 'x'); // beyond any small-text room of a string
    stack.Push(TEvalItem::MakeAnalog(1));
    stack.Push(TEvalItem::MakeText("two"));
    stack.Push(TEvalItem::MakeText(longText));
    stack.Push(TEvalItem::MakeDigital(true));
    EXPECT_EQ(stack.Pop().kind, TEvalKind::Digital);
    EXPECT_EQ(stack.Peek(4).kind, TEvalKind::Nothing); // moved out: its record holds nothing
    EXPECT_EQ(stack.Pop().TextView(), longText);
    // Two items remain on the stack, but all four records still exist beneath the count.
    EXPECT_EQ(stack.ItemCount(), 2);
    // Dropped records leave the stack whole: a call reads its arguments there by index.
    stack.Drop(1);
    // The argument of Drop is the number of items to keep, not the number to remove.
    EXPECT_EQ(stack.ItemCount(), 1);
    EXPECT_EQ(stack.Peek(2).TextView(), "two");
    EXPECT_EQ(stack.RecordCount(), 4);
    stack.Push(TEvalItem::MakeAnalog(9)); // replaces item 2
    // The push takes over the record at position 2, so the number of records does not grow.
    EXPECT_EQ(stack.RecordCount(), 4);
    EXPECT_EQ(stack.Peek(2).Analog(), 9.0);
    EXPECT_EQ(stack.Peek(5).kind, TEvalKind::Error);
    // Outside the records ItemAt gives null where Peek gives an error item, so its result has to
    // be checked before use.
    EXPECT_EQ(stack.ItemAt(5), nullptr);
    ASSERT_NE(stack.ItemAt(1), nullptr);
    EXPECT_EQ(stack.ItemAt(1)->Analog(), 1.0);
    stack.Drop(7); // never raises the count
    // Still 2, although four records exist: Drop only lowers the count.
    EXPECT_EQ(stack.ItemCount(), 2);
    stack.Recount();
    // Recount brings the count back up to the records present, including the two whose contents
    // were popped.
    EXPECT_EQ(stack.ItemCount(), 4);
    // A negative count to keep empties the stack and is not an error.
    stack.Drop(-1);
    EXPECT_TRUE(stack.IsEmptyStack());
    stack.Clear();
    // Unlike Drop, Clear removes the records themselves.
    EXPECT_EQ(stack.RecordCount(), 0);
    EXPECT_EQ(stack.Pop().code, TEvalError::General);
}

// Random texts built from the language's own tokens and from any bytes: nothing may crash, hang or break
// the entry's invariants. Fixed seed: a failure replays.
TEST(EvalRobustness, RandomTextsNeverBreakTheEvaluator)
{
    // Holds complete operators next to lone quotes, a bare "#" and bytes outside printable ASCII,
    // so random joins produce both valid and broken syntax.
    static const std::vector<std::string> kTokens { "1", "2,5", "0", "99999999999", " ", "(", ")", ";", ",", "+", "-",
        "*", "/", "^", "=", "<", ">", "<=", ">=", "<>", "|", "||", "&", "&&", "'ab'", "\"cd\"", "'", "\"", "#Pi",
        "#True", "#CR", "#", "x", "s", "b", "blob", "unknown", ":", ".", ".x", ":vexo", "\x01", "\xff" };
    // The standard fixes this generator's sequence for a given seed, so the rounds are the same on
    // other platforms.
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Up to 79 tokens, or none: the texts range from empty to well past the 255 characters an
        // evaluator keeps.
        const std::size_t length = random() % 80;
        for (std::size_t i = 0; i < length; ++i) text += kTokens[random() % kTokens.size()];
        FuzzEval({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
        // Between 0 and 299 bytes, which again covers both the empty input and the cut.
        std::vector<std::uint8_t> bytes(random() % 300);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        FuzzEval(bytes);
    }
}

} // namespace
