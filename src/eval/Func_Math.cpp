// Trigonometric, hyperbolic and logarithmic functions, over the guarded routines of the evaluator: none of
// them answers a not-a-number or raises on the edges of its domain.

#include "eval/Eval_Math.h"
#include "eval/Func_Call.h"

#include <cmath>

namespace {

// Beyond the domain of the arc sine and cosine (and for a not-a-number) the answer is 0, as the guarded
// routines answer outside theirs.
bool InUnitRange(double x) { return x >= -1.0 && x <= 1.0; }

double OneArgument(int number, double x)
{
    switch (number) {
    case 88:
        return DegreesToRadians(x);
    case 89:
        return RadiansToDegrees(x);
    case 90:
        return GradsToRadians(x);
    case 91:
        return RadiansToGrads(x);
    case 92:
        return std::sin(x);
    case 93:
        return std::cos(x);
    case 94:
        return Tangent(x);
    case 95:
        return InUnitRange(x) ? ArcSine(x) : 0.0;
    case 96:
        return InUnitRange(x) ? ArcCosine(x) : 0.0;
    case 97:
        return ArcTangent(x);
    case 98:
        return HypSine(x);
    case 99:
        return HypCosine(x);
    case 100:
        return HypTangent(x);
    case 101:
        return HypArcSine(x);
    case 102:
        return HypArcCosine(x);
    case 103:
        return HypArcTangent(x);
    case 104:
        return SafeCotangent(x);
    case 107:
        return SafeLog2(x);
    default:
        return SafeLog10(x);
    }
}

} // namespace

bool FuncCallMath(int number, TFuncCall& call)
{
    if (number < 88 || number > 108) return false;
    if (!call.Next()) return true; // no argument: the error item
    const double x = ItemToFloat(call.Arg());
    if (number == 105) {
        if (call.Next()) call.SetAnalog(Hypotenuse(x, ItemToFloat(call.Arg())));
        return true; // one argument: the error item
    }
    if (number == 106) {
        // With one argument the logarithm is ln(1 + Value), 0 for Value at or below 0.
        bool present = false;
        const double base = call.NextFloat(&present);
        call.SetAnalog(present ? SafeLogBase(x, base) : SafeLnOnePlus(x));
        return true;
    }
    double y = OneArgument(number, x);
    if (std::isnan(y)) y = 0.0;
    call.SetAnalog(y);
    return true;
}
