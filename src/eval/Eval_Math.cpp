/*
 * Computes the angle conversions, trigonometric, hyperbolic, logarithm and power functions on
 * plain doubles, with no shared state. Guards are mostly written as a negated comparison, such as
 * !(x > 0.0), because a NaN fails every comparison and so lands in the guard too. General
 * logarithms go through SafeLog2, the inverse hyperbolic sine and tangent through LnOnePlus, and
 * SafePower hands whole exponents to IntegerPower.
 */
#include "eval/Eval_Math.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kHypTangentLimit = 5678.22249441322;
constexpr double kLargeArgument = 1e10;
constexpr double kLn2 = 0.69314718055994530942;

} // namespace

double DegreesToRadians(double x) { return x * 0.017453292519943295769; }
double RadiansToDegrees(double x) { return x * 57.295779513082320877; }
double GradsToRadians(double x) { return x * 0.015707963267948966192; }
double RadiansToGrads(double x) { return x * 63.661977236758134305; }

double Tangent(double x) { return std::tan(x); }

double SafeCotangent(double x)
{
    if (x == 0.0) return 0.0;
    return 1.0 / std::tan(x);
}

double ArcSine(double x)
{
    if (!(x >= -1.0 && x <= 1.0)) return 0.0;
    return std::atan2(x, std::sqrt(1.0 - x * x));
}

double ArcCosine(double x)
{
    if (!(x >= -1.0 && x <= 1.0)) return 0.0;
    return std::atan2(std::sqrt(1.0 - x * x), x);
}

double ArcTangent(double x) { return std::atan2(x, 1.0); }

double Hypotenuse(double a, double b)
{
    const double x = std::fabs(a);
    const double y = std::fabs(b);
    const double larger = x > y ? x : y;
    const double smaller = x > y ? y : x;
    // Returns before the division, which would be 0/0 when both sides are 0. Otherwise 3 and 4
    // give ratio 0.75 and 4 * sqrt(1.5625) = 5.
    if (smaller == 0.0) return larger;
    const double ratio = smaller / larger;
    return larger * std::sqrt(1.0 + ratio * ratio);
}

double HypCosine(double x)
{
    const double h = std::exp(x) / 2.0;
    // h is e^x / 2, so 0.25 / h is e^-x / 2; h underflows to 0 for a very negative x.
    if (h == 0.0) return HUGE_VAL;
    return h + 0.25 / h;
}

double HypSine(double x)
{
    const double h = std::exp(x) / 2.0;
    if (h == 0.0) return -HUGE_VAL;
    return h - 0.25 / h;
}

double HypTangent(double x)
{
    if (x > kHypTangentLimit) return 1.0;
    if (x < -kHypTangentLimit) return -1.0;
    const double e = std::exp(x);
    const double q = e * e;
    // e * e overflows long before the limit above is reached, and infinity over infinity would be
    // NaN.
    if (std::isinf(q)) return 1.0;
    return (q - 1.0) / (q + 1.0);
}

double HypArcCosine(double x)
{
    if (!(x > 1.0)) return 0.0;
    // For such x the root equals x in practice, so ln(2x) is taken as ln x + ln 2, and no product
    // can overflow.
    if (x > kLargeArgument) return std::log(x) + kLn2;
    return std::log(x + std::sqrt((x - 1.0) * (x + 1.0)));
}

double HypArcSine(double x)
{
    if (x == 0.0 || std::isnan(x)) return 0.0;
    const double a = std::fabs(x);
    double r;
    // The other branch rewrites sqrt(a * a + 1) - 1 as a quotient, which keeps the digits of a
    // small a.
    if (a > kLargeArgument)
        r = std::log(a) + kLn2;
    else
        r = LnOnePlus(a + a * a / (std::sqrt(a * a + 1.0) + 1.0));
    return x < 0 ? -r : r;
}

double HypArcTangent(double x)
{
    if (x == 0.0 || std::isnan(x)) return 0.0;
    const double a = std::fabs(x);
    if (a >= 1.0) return x < 0 ? -kEvalHuge : kEvalHuge;
    // 1 + 2a / (1 - a) equals (1 + a) / (1 - a); a = 0.5 gives 0.5 * ln 3, about 0.549.
    const double r = 0.5 * LnOnePlus(2.0 * a / (1.0 - a));
    return x < 0 ? -r : r;
}

double LnOnePlus(double x) { return std::log1p(x); }

double SafeLnOnePlus(double x)
{
    if (!(x > 0.0)) return 0.0;
    return LnOnePlus(x);
}

double SafeLog10(double x)
{
    if (!(x > 0.0)) return 0.0;
    return std::log10(x);
}

double SafeLog2(double x)
{
    if (!(x > 0.0)) return 0.0;
    return std::log2(x);
}

double SafeLogBase(double x, double base)
{
    if (!(x > 0.0)) return 0.0;
    const double divisor = SafeLog2(base);
    if (divisor == 0.0) return 0.0;
    return SafeLog2(x) / divisor;
}

double IntegerPower(double base, std::int64_t n)
{
    if (n == 0) return 1.0;
    // The magnitude without overflow even for the most negative n.
    std::uint64_t count = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    double result = 1.0;
    double factor = base;
    // Each set bit of count multiplies in the matching square: n = 5 (binary 101) takes base and
    // base^4, skipping base^2.
    while (count != 0) {
        if ((count & 1) != 0) result *= factor;
        count >>= 1;
        if (count != 0) factor *= factor;
    }
    if (n > 0) return result;
    if (result == 0.0) return 0.0; // a zero base: no division by zero
    return 1.0 / result;
}

double SafePower(double base, double exponent)
{
    if (std::isnan(base) || std::isnan(exponent)) return 0.0;
    if (exponent == 0.0) return 1.0;
    if (base == 0.0 && exponent > 0.0) return 0.0;
    // The range test also keeps infinity, which equals its own trunc, away from the integer cast.
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
        return IntegerPower(base, static_cast<std::int64_t>(exponent));
    if (base > 0.0) return std::exp(exponent * std::log(base));
    return 0.0;
}

double SafeSquareRoot(double x)
{
    if (!(x >= 0.0)) return 0.0;
    return std::sqrt(x);
}
