#pragma once

// The numeric routines behind the "^" operator and the mathematical built-in functions. They never
// fail on the edges they guard: where a plain formula would divide by zero, take the logarithm of a
// non-positive number or overflow, they answer a fixed value instead (the table of each routine below).
// Results that still overflow or are not numbers are sanitised by the item conversions (infinity to
// +/-99999999999999, NaN to 0).

#include <cstdint>

// The value a guarded routine answers for an infinite result (with its sign).
inline constexpr double kEvalHuge = 99999999999999.0;

double DegreesToRadians(double x);
double RadiansToDegrees(double x);
double GradsToRadians(double x);
double RadiansToGrads(double x);

double Tangent(double x);
double SafeCotangent(double x); // x = 0 gives 0
// From the two-argument arc tangent; outside -1..1 (no real result) they answer 0.
double ArcSine(double x);
double ArcCosine(double x);
double ArcTangent(double x);
double Hypotenuse(double a, double b); // no overflow for large values

double HypCosine(double x);
double HypSine(double x);
double HypTangent(double x); // beyond +/-5678.22249441322: +/-1
double HypArcCosine(double x); // x <= 1 gives 0
double HypArcSine(double x);
double HypArcTangent(double x); // |x| >= 1 gives +/-99999999999999

double LnOnePlus(double x); // ln(1 + x), precise for small x
double SafeLnOnePlus(double x); // x <= 0 gives 0
double SafeLog10(double x); // x <= 0 gives 0
double SafeLog2(double x); // x <= 0 gives 0
double SafeLogBase(double x, double base); // x <= 0, base <= 0 or base = 1 give 0

// base multiplied by itself |n| times (by repeated squaring), 1 over that for negative n; n = 0 gives 1.
// A zero base with a negative n answers 0 (no division by zero).
double IntegerPower(double base, std::int64_t n);
// exponent 0 → 1; base 0 and exponent > 0 → 0; whole exponent within 32 bits → IntegerPower; base > 0 →
// e^(exponent × ln base); anything else (negative base and fractional exponent) → 0.
double SafePower(double base, double exponent);
// The square root; 0 for a negative value (no real result).
double SafeSquareRoot(double x);
