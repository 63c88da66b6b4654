// OnEvent, Conversion, Digital, Analogic and Others: expression text → result item.

#include "eval/FuncTestSupport.h"
#include "tree/Nod.h"

#include <gtest/gtest.h>

using namespace functest;

namespace {

// Out-of-range numbers stop at the limits of the target type instead of wrapping: Small(300.7)
// gives 127, Long(10^12) gives 2147483647. A fraction is cut toward zero, so Long(-2.9) is -2.
TEST(FuncConversionTest, ConvertsEveryValueKind)
{
    // Texts are read with a decimal comma and blanks between thousands ('1 000,5' is 1000.5), and
    // String writes the comma back. A negative number is false for Boolean, and so is a text that
    // is no number.
    ExpectTexts({
        { "Boolean('fals')", D(false) },
        { "Boolean('2,5')", D(true) },
        { "Boolean(-1)", D(false) },
        { "Small(300.7)", A(127) },
        { "Small(-1000)", A(-128) },
        { "Short('40000')", A(32767) },
        { "Long(-2.9)", A(-2) },
        { "Long(#True)", A(1) },
        { "Long(10^12)", A(2147483647) },
        { "Single(0.1)", A(static_cast<double>(0.1F)) },
        { "Single(10^300)", A(static_cast<double>(3.4028234663852886e38F)) }, // the largest single
        { "Double('1 000,5')", A(1000.5) },
        { "String(2.5)", T("2,5") },
        { "String(#True)", T("True") },
        { "String(\"quoted\")", T("quoted") },
    });
    // With no argument there is no default value: the bare name and the empty parentheses both
    // give an error.
    for (const char* text : { "Boolean", "Small()", "Short", "Long", "Single", "Double", "String()" })
        EXPECT_TRUE(Evaluate(text).IsError()) << text;
}

// Bits count from 0 at the lowest: 5 is binary 101, so bit 2 is set and bit 1 is not. A bit number
// outside 0 to 31 tests false and leaves the value of BitSet and BitClear unchanged.
TEST(FuncDigitalTest, BitsOfThirtyTwoBitIntegers)
{
    // Results are signed 32-bit values, but BitShiftR fills with zeros: -1 is 32 ones, and 28
    // places to the right leave 4 of them, 15. BitCpl flips one bit: 15 with bit 4 flipped is 31,
    // with bit 3 flipped 7.
    ExpectTexts({
        { "Not(#True)", D(false) },
        { "Not('0')", D(true) },
        { "BitTest(5;2)", D(true) },
        { "BitTest(5;1)", D(false) },
        { "BitTest(5;-1)", D(false) },
        { "BitTest(-1;31)", D(true) },
        { "BitTest(5;32)", D(false) },
        { "BitTest(5)", D(true) }, // a missing bit number reads as 0
        { "BitSet(0;31)", A(-2147483648.0) }, // bit 31 set: a negative value
        { "BitSet(8;40)", A(8) },
        { "BitClear(15;0)", A(14) },
        { "BitClear(15;-3)", A(15) },
        { "BitCpl(15;4)", A(31) },
        { "BitCpl(15;3)", A(7) },
        { "BitShiftL(1;4)", A(16) },
        { "BitShiftL(1;31)", A(-2147483648.0) },
        { "BitShiftL(3;32)", A(3) }, // the count is taken modulo 32
        { "BitShiftL(3;100)", A(3) }, // after being clamped to 32
        { "BitShiftL(3;-5)", A(3) },
        { "BitShiftR(-1;28)", A(15) }, // without sign
        { "BitShiftR(256;4)", A(16) },
        { "BAnd(12;10)", A(8) },
        { "BAnd(255;60;12)", A(12) },
        { "BAnd(7)", A(7) },
        { "BOr(1;2;4;8)", A(15) },
        { "BXOr(12;10)", A(6) },
        { "BXOr(-1;0)", A(-1) },
    });
    // Only the bit number of BitTest has a default; the value itself must be given.
    for (const char* text : { "Not", "BitTest", "BitSet()", "BitShiftL", "BAnd", "BOr()", "BXOr" })
        EXPECT_TRUE(Evaluate(text).IsError()) << text;
}

// Round takes a half to the even neighbour (2.5 to 2, 3.5 to 4), while RoundHalfUp takes it away
// from zero (2.5 to 3, -2.5 to -3).
TEST(FuncAnalogicTest, NumbersAndRounding)
{
    // Exp with one argument squares it. Where no real result exists the answer is 0, as for
    // SquareRoot(-4) and Exp(-8;1/3). Odd drops the fraction first: 4.9 counts as 4, not 5.
    ExpectTexts({
        { "Max(3;7;5)", A(7) },
        { "Min(3;7;-5)", A(-5) },
        { "Max('2';'10')", A(10) }, // read as numbers, not compared as texts
        { "Min(4)", A(4) },
        { "Odd(3)", D(true) },
        { "Odd(-3)", D(true) },
        { "Odd(4.9)", D(false) },
        { "Exp(3)", A(9) },
        { "Exp(2;10)", A(1024) },
        { "Exp(2;-2)", A(0.25) },
        { "Exp(9;0.5)", A(3) },
        { "Exp(-8;1/3)", A(0) },
        { "Exp(0;0)", A(1) },
        { "SquareRoot(16)", A(4) },
        { "SquareRoot(-4)", A(0) },
        { "Absolute(-2.5)", A(2.5) },
        { "Round(2.5)", A(2) },
        { "Round(3.5)", A(4) },
        { "Round(-2.5)", A(-2) },
        { "Round(2.6)", A(3) },
        { "RoundHalfUp(2.5)", A(3) },
        { "RoundHalfUp(-2.5)", A(-3) },
        { "RoundHalfUp(1.25;1)", A(1.3) },
        { "RoundHalfUp(2.675;2)", A(2.68) }, // stored as 2.67499999...: rounds as written
        { "RoundHalfUp(1.23456789;9)", A(1.23456789) }, // above 8 decimals: unchanged
        { "RoundHalfUp(1.5;-2)", A(2) }, // no negative places
        { "RoundHalfUp(10^300;2)", A(1e300) },
    });
    for (const char* text : { "Min", "Max()", "Odd", "Exp", "SquareRoot", "Absolute", "Round", "RoundHalfUp" })
        EXPECT_TRUE(Evaluate(text).IsError()) << text;
}

// Index answers a position counted from 1, with 0 for not found, whereas Select counts its choices
// from 0 and falls back to the first one when the number is out of range.
TEST(FuncOthersTest, IndexAndSelect)
{
    // With nothing to search Index still answers 0, but Select with no choice to return is an
    // error.
    ExpectTexts({
        { "Index('b';'a';'b';'c')", A(2) },
        { "Index('z';'a')", A(0) },
        { "Index('z')", A(0) },
        { "Index(2;'1';'2,0')", A(2) }, // analog comparison when either is analog
        { "Index('A';'a')", A(0) }, // texts: case significant
        { "Index(#True;0;'yes')", A(0) }, // 'yes' reads as false: not equal to true
        { "Select(1;'a';'b')", T("b") },
        { "Select(0;'a';'b')", T("a") },
        { "Select(5;'a';'b')", T("a") },
        { "Select(-1;'a';'b')", T("a") },
        { "Select(2;'a';4;#True)", D(true) }, // the argument itself, of its own kind
        { "Select(1)", Error() },
        { "Index", Error() },
        { "Select()", Error() },
    });
}

// A script that counts how often OnInit was asked, and the synoptic script node of an event.
class TCountingScript : public TEvalScript {
public:
    // The exchange sets the flag and hands back its old value, so the first call on an object
    // gives true and later ones false.
    bool TakeFirstInit() override { return !std::exchange(m_initDone, true); }
    TBuffer* CurrentBLOB() override { return nullptr; }

private:
    bool m_initDone = false;
};

// A folder that also reports an event, so it can serve as the context node of an evaluation.
class TEventNode : public TNodFolder, public TEvalEventSource {
public:
    int CurrentEvent() const override { return event; }
    int event = 0;
};

TEST(FuncOnEventTest, OnInitOncePerScript)
{
    TCountingScript script;
    TCountingScript other;
    // The rows share one script and depend on their order: the first uses up its only true answer,
    // and the form with parentheses draws on the same flag.
    ExpectTexts({ { "OnInit", D(true) }, { "OnInit()", D(false) }, { "OnInit", D(false) } }, nullptr, nullptr, &script);
    // The flag belongs to the script object, so a second script gets its own first time.
    ExpectTexts({ { "OnInit", D(true) } }, nullptr, nullptr, &other);
    ExpectTexts({ { "OnInit", D(false) } }); // outside scripts
}

TEST(FuncOnEventTest, EventTestsReadTheContextNodesEvent)
{
    TEventNode node;
    // The order matters: the name at index i stands for event i + 2, from OnDrawBack for 2 to
    // OnClick for 6.
    const char* const tests[] = { "OnDrawBack", "OnDrawActor", "OnRefreshActor", "OnSubmit", "OnClick" };
    // Events 0 and 1 match none of the names; each event from 2 to 6 must make exactly one of the
    // five true.
    for (int event = 0; event <= 6; ++event) {
        node.event = event;
        for (int number = 2; number <= 6; ++number)
            EXPECT_TRUE(SameItem(Evaluate(tests[number - 2], &node), D(event == number)))
                << tests[number - 2] << " during event " << event;
    }
    // A node that is no event source, or no context node at all, reads as false and not as an
    // error.
    TNodFolder plain;
    EXPECT_TRUE(SameItem(Evaluate("OnClick", &plain), D(false)));
    EXPECT_TRUE(SameItem(Evaluate("OnClick"), D(false)));
}

} // namespace
