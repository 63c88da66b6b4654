/*
 * Checks the named constants of the expression language and the math functions that answer with a
 * number where the plain ones would fail. Constants are looked up in two forms: one returns the
 * item, the other fills a given item and reports whether the name was known. The math rows are
 * computed while the table is built, before any test body runs; the body only compares the stored
 * result, so the label identifies the call behind a failing row.
 */
#include "eval/Eval_Const.h"
#include "eval/Eval_Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// ---- constants ----------------------------------------------------------------------------------------

TEST(EvalConst, NamesIgnoreCaseAndKeepTheirKinds)
{
    for (const char* name : { "PI", "pi", "Pi" }) {
        const TEvalItem pi = EvalFindConst(name);
        ASSERT_EQ(pi.kind, TEvalKind::Analog) << name;
        // Exact comparison: the constant has to be this very double, not a value near it.
        EXPECT_EQ(pi.Analog(), 3.141592653589793) << name;
    }
    EXPECT_EQ(EvalFindConst("e").Analog(), 2.718281828); // these digits, not the full e
    EXPECT_EQ(EvalFindConst("E").Analog(), 2.718281828);
    EXPECT_EQ(EvalFindConst("Futur").Analog(), 1893455999.0);
    EXPECT_EQ(EvalFindConst("Paste").Analog(), 0.0);
    // True and false are Booleans, not the numbers 1 and 0, which matters because the kind chooses
    // the comparison rule.
    EXPECT_EQ(EvalFindConst("true").kind, TEvalKind::Digital);
    EXPECT_TRUE(EvalFindConst("true").Digital());
    EXPECT_FALSE(EvalFindConst("FALSE").Digital());
    EXPECT_EQ(EvalFindConst("String").Analog(), 7.0);
    EXPECT_EQ(EvalFindConst("boolean").Analog(), 1.0);
    // Each doubled backslash in the literal is a single one in the mask.
    EXPECT_EQ(EvalFindConst("MaskPhone").TextView(), "!00\\ 00\\ 00\\ 00\\ 00;0;_");
    EXPECT_EQ(EvalFindConst("MaskSecu").TextView(), "!0000000000000\\-99;0;_");
}

TEST(EvalConst, ControlCharactersAreOneByteTexts)
{
    EXPECT_EQ(EvalFindConst("CR").TextView(), "\r");
    // Two names for the same character.
    EXPECT_EQ(EvalFindConst("TAB").TextView(), EvalFindConst("HT").TextView());
    // The length is given explicitly, since a view made from the bare literal would stop at the
    // zero and be empty.
    EXPECT_EQ(EvalFindConst("NUL").TextView(), std::string_view("\0", 1));
    EXPECT_EQ(EvalFindConst("US").TextView(), "\x1F");
    EXPECT_EQ(EvalFindConst("space").TextView(), " ");
    EXPECT_EQ(EvalFindConst("DEL").TextView(), "\x7F");
    EXPECT_EQ(EvalFindConst("esc").kind, TEvalKind::Text);
}

TEST(EvalConst, UnknownNamesGiveTheUnresolvedError)
{
    // "Pi2" and "TrueX" begin with known names: the whole name has to match.
    for (const char* name : { "Foo", "", "Pi2", "TrueX" }) {
        // Starts with a value so that a failed lookup is seen to replace it, not just to return
        // false.
        TEvalItem item = TEvalItem::MakeAnalog(5);
        EXPECT_FALSE(EvalFindConst(name, item)) << name;
        EXPECT_EQ(item.kind, TEvalKind::Error) << name;
        EXPECT_EQ(item.code, TEvalError::Unresolved) << name;
    }
    // Indices run from 0 to 54, so 55 is the first one past the end and gives an empty name.
    EXPECT_EQ(EvalConstCount(), 55u);
    EXPECT_EQ(EvalConstName(0), "True");
    EXPECT_EQ(EvalConstName(55), "");
}

// ---- guarded math -------------------------------------------------------------------------------------

struct TMathCase {
    const char* what;
    // Already evaluated when the row is made.
    double result;
    double expected;
};
// Lets the test framework print the call instead of the raw bytes of the row.
std::ostream& operator<<(std::ostream& out, const TMathCase& c) { return out << c.what; }

class GuardedMath : public ::testing::TestWithParam<TMathCase> { };

TEST_P(GuardedMath, Gives)
{
    const TMathCase& c = GetParam();
    // The tolerance is relative for expected values above 1 and absolute below: 1024 allows about
    // 1e-9, 0.25 allows 1e-12.
    EXPECT_NEAR(c.result, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
}

// The squares of half this value overflow, but the hypotenuse itself, about 0.71 of the maximum,
// is still finite.
const double kBig = std::numeric_limits<double>::max();

// Where no real result exists the answer is 0: a negative base with a fractional exponent, a
// logarithm to base 1, an arc sine of 2. The poles of HypArcTangent give fourteen nines with the
// sign instead. A negative base needs a whole exponent within 32 bits, so -2 to the 3rd is -8 but
// 3e9 gives 0. The exponent -2^63 has no positive counterpart in 64 bits, so it cannot simply be
// negated.
INSTANTIATE_TEST_SUITE_P(Edges, GuardedMath,
    ::testing::Values(TMathCase { "SafePower(2,10)", SafePower(2, 10), 1024 },
        TMathCase { "SafePower(2,-2)", SafePower(2, -2), 0.25 },
        TMathCase { "SafePower(-8,1/3)", SafePower(-8, 1.0 / 3), 0 },
        TMathCase { "SafePower(0,0)", SafePower(0, 0), 1 }, TMathCase { "SafePower(0,3)", SafePower(0, 3), 0 },
        TMathCase { "SafePower(9,0.5)", SafePower(9, 0.5), 3 }, TMathCase { "SafePower(-2,3)", SafePower(-2, 3), -8 },
        TMathCase { "SafePower(0,-1) no division by zero", SafePower(0, -1), 0 },
        TMathCase { "SafePower(-2,3e9) beyond 32 bits", SafePower(-2, 3e9), 0 },
        TMathCase { "IntegerPower(1,-2^63)", IntegerPower(1, std::numeric_limits<std::int64_t>::min()), 1 },
        TMathCase { "IntegerPower(3,0)", IntegerPower(3, 0), 1 },
        TMathCase { "IntegerPower(-3,3)", IntegerPower(-3, 3), -27 },
        TMathCase { "SafeLogBase(8,2)", SafeLogBase(8, 2), 3 }, TMathCase { "SafeLogBase(8,1)", SafeLogBase(8, 1), 0 },
        TMathCase { "SafeLogBase(-8,2)", SafeLogBase(-8, 2), 0 },
        TMathCase { "SafeLogBase(8,-2)", SafeLogBase(8, -2), 0 }, TMathCase { "SafeLog10(1000)", SafeLog10(1000), 3 },
        TMathCase { "SafeLog10(0)", SafeLog10(0), 0 }, TMathCase { "SafeLog2(-1)", SafeLog2(-1), 0 },
        TMathCase { "SafeLnOnePlus(0)", SafeLnOnePlus(0), 0 },
        TMathCase { "LnOnePlus(1e-17) keeps precision", LnOnePlus(1e-17), 1e-17 },
        TMathCase { "HypArcTangent(1)", HypArcTangent(1), 99999999999999.0 },
        TMathCase { "HypArcTangent(-2)", HypArcTangent(-2), -99999999999999.0 },
        TMathCase { "HypArcTangent(0.5)", HypArcTangent(0.5), std::atanh(0.5) },
        TMathCase { "SafeCotangent(0)", SafeCotangent(0), 0 },
        TMathCase { "SafeCotangent(pi/4)", SafeCotangent(M_PI / 4), 1 },
        TMathCase { "HypTangent(10000)", HypTangent(10000), 1 },
        TMathCase { "HypTangent(-10000)", HypTangent(-10000), -1 },
        TMathCase { "HypTangent(400) before the limit", HypTangent(400), 1 },
        TMathCase { "HypTangent(0.5)", HypTangent(0.5), std::tanh(0.5) },
        TMathCase { "HypCosine(1)", HypCosine(1), std::cosh(1) },
        TMathCase { "HypSine(-1)", HypSine(-1), std::sinh(-1) }, TMathCase { "HypArcCosine(1)", HypArcCosine(1), 0 },
        TMathCase { "HypArcCosine(2)", HypArcCosine(2), std::acosh(2) },
        TMathCase { "HypArcCosine(1e12)", HypArcCosine(1e12), std::log(1e12) + std::log(2) },
        TMathCase { "HypArcSine(0)", HypArcSine(0), 0 }, TMathCase { "HypArcSine(-3)", HypArcSine(-3), std::asinh(-3) },
        TMathCase { "HypArcSine(-1e12)", HypArcSine(-1e12), -(std::log(1e12) + std::log(2)) },
        TMathCase { "Hypotenuse(3,4)", Hypotenuse(3, 4), 5 }, TMathCase { "Hypotenuse(0,-7)", Hypotenuse(0, -7), 7 },
        TMathCase { "Hypotenuse(max/2,max/2) no overflow", Hypotenuse(kBig / 2, kBig / 2), kBig / 2 * std::sqrt(2.0) },
        TMathCase { "ArcSine(1)", ArcSine(1), M_PI / 2 }, TMathCase { "ArcSine(2) outside", ArcSine(2), 0 },
        TMathCase { "ArcCosine(0)", ArcCosine(0), M_PI / 2 }, TMathCase { "ArcCosine(-1)", ArcCosine(-1), M_PI },
        TMathCase { "ArcTangent(1)", ArcTangent(1), M_PI / 4 },
        TMathCase { "DegreesToRadians(180)", DegreesToRadians(180), M_PI },
        TMathCase { "RadiansToGrads(pi)", RadiansToGrads(M_PI), 200 },
        TMathCase { "GradsToRadians(100)", GradsToRadians(100), M_PI / 2 },
        TMathCase { "RadiansToDegrees(pi/2)", RadiansToDegrees(M_PI / 2), 90 },
        TMathCase { "SafeSquareRoot(-4)", SafeSquareRoot(-4), 0 },
        TMathCase { "SafeSquareRoot(16)", SafeSquareRoot(16), 4 }));

} // namespace
