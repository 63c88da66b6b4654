// Trigonometry and Logarithmic: function, argument → value, against reference values from Python's math
// module, and the guarded edges of each domain.

#include "eval/FuncTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace functest;

namespace {

// Compares the trigonometric and logarithmic functions with reference values, evaluating most of
// them from formula text. Three kinds of outcome are kept apart: a computed value, a fixed
// substitute for arguments outside a function's domain, and an error when an argument is missing.
// A final sweep calls the one-argument functions directly with extreme doubles and accepts any
// analog result that is not NaN.
constexpr double kPi = std::numbers::pi;

TEST(FuncTrigonometryTest, AgainstReferenceValues)
{
    // Some arguments are chosen for their size. Hypot(10^300;10^300) has squares of 10^600, far
    // above the double limit of about 1.8·10^308, although the result fits. At 10^11 the inverse
    // hyperbolic sine and cosine both come to ln(2·10^11), about 26.02.
    ExpectTexts({
        { "RadFromDeg(1)", A(0.017453292519943295) },
        { "RadFromDeg(180)", A(kPi) },
        { "RadToDeg(#Pi)", A(180) },
        { "RadFromGrad(1)", A(0.015707963267948967) },
        { "RadToGrad(#Pi)", A(200) },
        { "Sin(1)", A(0.8414709848078965) },
        { "Cos(2)", A(-0.4161468365471424) },
        { "Tan(1)", A(1.5574077246549023) },
        { "ArcSin(0.5)", A(0.5235987755982989) },
        { "ArcSin(1)", A(kPi / 2) },
        { "ArcSin(-1)", A(-kPi / 2) },
        { "ArcCos(0.3)", A(1.2661036727794992) },
        { "ArcCos(0)", A(kPi / 2) },
        { "ArcCos(-1)", A(kPi) },
        { "ArcTan(2)", A(1.1071487177940904) },
        { "HSin(1)", A(1.1752011936438014) },
        { "HCos(1)", A(1.5430806348152437) },
        { "HTan(0.5)", A(0.46211715726000974) },
        { "HArcSin(-2)", A(-1.4436354751788103) },
        { "HArcSin(10^11)", A(26.021583203494448) },
        { "HArcCos(2)", A(1.3169578969248166) },
        { "HArcCos(10^11)", A(26.021583203494448) },
        { "HArcTan(0.5)", A(0.5493061443340548) },
        { "CoTan(1)", A(0.6420926159343306) },
        { "Hypot(3;4)", A(5) },
        { "Hypot(10^300;10^300)", A(1.4142135623730952e300) },
        { "Hypot(-3;0)", A(3) },
    });
}

TEST(FuncTrigonometryTest, GuardedEdges)
{
    // Outside its domain a function answers 0, except HArcTan, which grows without bound towards 1
    // and -1 and is held at plus or minus 99999999999999. Too few arguments, as in Hypot(3), is an
    // error and not a guarded 0.
    ExpectTexts({
        { "ArcSin(2)", A(0) },
        { "ArcCos(-1.5)", A(0) },
        { "HTan(10000)", A(1) },
        { "HTan(-10000)", A(-1) },
        { "HTan(400)", A(1) }, // the square of e^400 overflows a double
        { "HTan(-400)", A(-1) },
        { "HArcCos(0.5)", A(0) },
        { "HArcSin(0)", A(0) },
        { "HArcTan(1)", A(99999999999999.0) },
        { "HArcTan(-2)", A(-99999999999999.0) },
        { "CoTan(0)", A(0) },
        { "Hypot(3)", Error() },
    });
    // Both spellings of a missing argument are covered, the bare name and empty parentheses.
    for (const char* text : { "RadFromDeg", "Sin", "Cos()", "Tan", "ArcSin", "HSin", "HArcTan", "CoTan", "Hypot" })
        EXPECT_TRUE(Evaluate(text).IsError()) << text;
}

TEST(FuncLogarithmicTest, BasesAndGuardedEdges)
{
    // With two arguments the second is the base. Base 1 needs its guard because ln(1) is 0 and
    // would be the divisor. In the one-argument form 1.718281828459045 is e - 1, so the result is
    // 1, and 10^-10 is so small that adding 1 to it first would round away most of its digits.
    ExpectTexts({
        { "Log(8;2)", A(3) },
        { "Log(81;3)", A(4) },
        { "Log(8;1)", A(0) },
        { "Log(-8;2)", A(0) },
        { "Log(8;-2)", A(0) },
        // With one argument: ln(1 + Value), 0 at or below 0.
        { "Log(1.718281828459045)", A(1) },
        { "Log(10^-10)", A(9.999999999500001e-11) },
        { "Log(0)", A(0) },
        { "Log(-0.5)", A(0) },
        { "Log2(1024)", A(10) },
        { "Log2(0)", A(0) },
        { "Log10(1000)", A(3) },
        { "Log10(2)", A(0.3010299956639812) },
        { "Log10(-1)", A(0) },
    });
    for (const char* text : { "Log", "Log2()", "Log10" }) EXPECT_TRUE(Evaluate(text).IsError()) << text;
}

TEST(FuncMathTest, NoNotANumberFromAnyArgument)
{
    // 710 lies just above ln of the largest double, about 709.78, so e^710 overflows. The list
    // also holds both signed zeros, the domain limits 1 and -1, and the largest finite values of
    // either sign.
    const double edges[] = { 0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, 1e300, -1e300, 710.0, -710.0, 5678.3, 1e10,
        std::numeric_limits<double>::max(), -std::numeric_limits<double>::max() };
    for (const char* name : { "RadFromDeg", "RadToDeg", "Sin", "Cos", "Tan", "ArcSin", "ArcCos", "ArcTan", "HSin",
             "HCos", "HTan", "HArcSin", "HArcCos", "HArcTan", "CoTan", "Log", "Log2", "Log10", "SquareRoot", "Exp" })
        for (const double x : edges) {
            // Passes the double itself instead of a formula text, so -0.0 and the largest values
            // arrive unchanged.
            const TEvalItem result = CallWith(name, { A(x) });
            // The kind is asserted before Analog() reads the value. Infinity would pass the check
            // below; only NaN fails it.
            ASSERT_EQ(result.kind, TEvalKind::Analog) << name << "(" << x << ")";
            EXPECT_FALSE(std::isnan(result.Analog())) << name << "(" << x << ")";
        }
}

} // namespace
