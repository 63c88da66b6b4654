// Trigonometric, hyperbolic and logarithmic functions, over the guarded routines of the evaluator: none of
// them answers a not-a-number or raises on the edges of its domain.

#include "eval/Eval_Math.h"
#include "eval/Func_Call.h"

#include <cmath>

namespace {

// Beyond the domain of the arc sine and cosine (and for a not-a-number) the answer is 0, as the guarded
// routines answer outside theirs.
bool InUnitRange(double x) { return x >= -1.0 && x <= 1.0; }

double OneArgument(TEvalFunction function, double x)
{
    switch (function) {
    case TEvalFunction::RadFromDeg:
        return DegreesToRadians(x);
    case TEvalFunction::RadToDeg:
        return RadiansToDegrees(x);
    case TEvalFunction::RadFromGrad:
        return GradsToRadians(x);
    case TEvalFunction::RadToGrad:
        return RadiansToGrads(x);
    case TEvalFunction::Sin:
        return std::sin(x);
    case TEvalFunction::Cos:
        return std::cos(x);
    case TEvalFunction::Tan:
        return Tangent(x);
    case TEvalFunction::ArcSin:
        return InUnitRange(x) ? ArcSine(x) : 0.0;
    case TEvalFunction::ArcCos:
        return InUnitRange(x) ? ArcCosine(x) : 0.0;
    case TEvalFunction::ArcTan:
        return ArcTangent(x);
    case TEvalFunction::HSin:
        return HypSine(x);
    case TEvalFunction::HCos:
        return HypCosine(x);
    case TEvalFunction::HTan:
        return HypTangent(x);
    case TEvalFunction::HArcSin:
        return HypArcSine(x);
    case TEvalFunction::HArcCos:
        return HypArcCosine(x);
    case TEvalFunction::HArcTan:
        return HypArcTangent(x);
    case TEvalFunction::CoTan:
        return SafeCotangent(x);
    case TEvalFunction::Log2:
        return SafeLog2(x);
    default:
        return SafeLog10(x);
    }
}

} // namespace

bool FuncCallMath(TEvalFunction function, TFuncCall& call)
{
    if (function < TEvalFunction::RadFromDeg || function > TEvalFunction::Log10) return false;
    if (!call.Next()) return true; // no argument: the error item
    const double x = ItemToFloat(call.Arg());
    if (function == TEvalFunction::Hypot) {
        if (call.Next()) call.SetAnalog(Hypotenuse(x, ItemToFloat(call.Arg())));
        return true; // one argument: the error item
    }
    if (function == TEvalFunction::Log) {
        // With one argument the logarithm is ln(1 + Value), 0 for Value at or below 0.
        bool present = false;
        const double base = call.NextFloat(&present);
        call.SetAnalog(present ? SafeLogBase(x, base) : SafeLnOnePlus(x));
        return true;
    }
    double y = OneArgument(function, x);
    if (std::isnan(y)) y = 0.0;
    call.SetAnalog(y);
    return true;
}
