// The functions that compute plain values: conversions, bits, numbers, and the choice among arguments.

#include "eval/Eval_Math.h"
#include "eval/Func_Call.h"
#include "tree/Nod.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// 32-bit results are handed back as analog values, a value with bit 31 set being negative.
double AsAnalog(std::uint32_t bits) { return static_cast<double>(static_cast<std::int32_t>(bits)); }

bool Conversion(TEvalFunction function, TFuncCall& call)
{
    if (!call.Next()) return true; // no argument: the error item
    const TEvalItem value = call.Arg();
    switch (function) {
    case TEvalFunction::Boolean:
        call.SetDigital(ItemToDigital(value));
        break;
    case TEvalFunction::Small:
        call.SetAnalog(ItemToSmall(value));
        break;
    case TEvalFunction::Short:
        call.SetAnalog(ItemToShort(value));
        break;
    case TEvalFunction::Long:
        call.SetAnalog(ItemToInteger(value));
        break;
    case TEvalFunction::Single: {
        // Rounded to single precision; beyond its range the largest single of the sign (a cast would be
        // undefined there).
        double x = ItemToFloat(value);
        if (std::isnan(x)) x = 0.0;
        if (x > FLT_MAX) x = FLT_MAX;
        if (x < -FLT_MAX) x = -FLT_MAX;
        call.SetAnalog(static_cast<float>(x));
        break;
    }
    case TEvalFunction::Double:
        call.SetAnalog(ItemToFloat(value));
        break;
    default:
        call.SetText(ItemToText(value));
        break;
    }
    return true;
}

bool Digital(TEvalFunction function, TFuncCall& call)
{
    if (!call.Next()) return true;
    const auto integer = static_cast<std::uint32_t>(ItemToInteger(call.Arg()));
    switch (function) {
    case TEvalFunction::Not:
        call.SetDigital(!ItemToDigital(call.Arg()));
        return true;
    case TEvalFunction::BitTest:
    case TEvalFunction::BitSet:
    case TEvalFunction::BitClear:
    case TEvalFunction::BitCpl: {
        const int bit = call.NextSmall();
        const bool inRange = bit >= 0 && bit <= 31;
        const std::uint32_t mask = inRange ? std::uint32_t { 1 } << bit : 0;
        if (function == TEvalFunction::BitTest)
            call.SetDigital((integer & mask) != 0);
        else if (function == TEvalFunction::BitSet)
            call.SetAnalog(AsAnalog(integer | mask));
        else if (function == TEvalFunction::BitClear)
            call.SetAnalog(AsAnalog(integer & ~mask));
        else
            call.SetAnalog(AsAnalog(integer ^ mask));
        return true;
    }
    case TEvalFunction::BitShiftL:
    case TEvalFunction::BitShiftR: {
        // The count is clamped to 0..32 and taken modulo 32: a count of 32 leaves the value as it is.
        std::int32_t count = call.NextInteger();
        count = count < 0 ? 0 : (count > 32 ? 32 : count);
        const unsigned shift = static_cast<unsigned>(count) % 32;
        call.SetAnalog(AsAnalog(function == TEvalFunction::BitShiftL ? integer << shift : integer >> shift));
        return true;
    }
    default: {
        std::uint32_t folded = integer;
        while (call.Next()) {
            const auto other = static_cast<std::uint32_t>(ItemToInteger(call.Arg()));
            if (function == TEvalFunction::BAnd)
                folded &= other;
            else if (function == TEvalFunction::BOr)
                folded |= other;
            else
                folded ^= other;
        }
        call.SetAnalog(AsAnalog(folded));
        return true;
    }
    }
}

// Half away from zero at `decimals` places. The scaled value is nudged by a few units of its last place
// so that a decimal half that binary stores just below (2.675 is 2.67499999...) rounds as written.
double RoundHalfUp(double value, int decimals)
{
    if (!std::isfinite(value)) return value;
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0) return value; // no fraction left
    const double nudged = scaled + std::copysign(std::fabs(scaled) * 4 * DBL_EPSILON, scaled);
    return std::round(nudged) / scale;
}

bool Analogic(TEvalFunction function, TFuncCall& call)
{
    if (!call.Next()) return true;
    const TEvalItem first = call.Arg();
    switch (function) {
    case TEvalFunction::Min:
    case TEvalFunction::Max: {
        double kept = ItemToFloat(first);
        while (call.Next()) {
            const double x = ItemToFloat(call.Arg());
            if (function == TEvalFunction::Min ? x < kept : x > kept) kept = x;
        }
        call.SetAnalog(kept);
        return true;
    }
    case TEvalFunction::Odd:
        call.SetDigital((ItemToInteger(first) & 1) != 0);
        return true;
    case TEvalFunction::Exp: {
        const double base = ItemToFloat(first);
        bool present = false;
        const double exponent = call.NextFloat(&present);
        call.SetAnalog(SafePower(base, present ? exponent : 2.0));
        return true;
    }
    case TEvalFunction::SquareRoot: {
        // No real root below zero: 0, as the guarded routines answer outside their domain.
        const double x = ItemToFloat(first);
        call.SetAnalog(x > 0.0 ? std::sqrt(x) : 0.0);
        return true;
    }
    case TEvalFunction::Absolute:
        call.SetAnalog(std::fabs(ItemToFloat(first)));
        return true;
    case TEvalFunction::Round:
        call.SetAnalog(std::nearbyint(ItemToFloat(first))); // the default rounding: halves to even
        return true;
    default: {
        const std::int32_t decimals = call.NextInteger();
        const double x = ItemToFloat(first);
        call.SetAnalog(decimals > 8 ? x : RoundHalfUp(x, decimals < 0 ? 0 : decimals));
        return true;
    }
    }
}

bool Others(TEvalFunction function, TFuncCall& call)
{
    if (!call.Next()) return true;
    if (function == TEvalFunction::Index) {
        const TEvalItem value = call.Arg();
        int position = 0;
        int found = 0;
        while (found == 0 && call.Next()) {
            ++position;
            if (ItemCompare(value, call.Arg()) == TEvalCompare::Equal) found = position;
        }
        call.SetAnalog(found);
        return true;
    }
    // Select: Arg(Index), 0-based, or Arg0 when Index is out of range; the error item without Arg0.
    const std::int32_t index = ItemToInteger(call.Arg());
    if (!call.Next()) return true;
    const TEvalItem first = call.Arg();
    TEvalItem chosen = first;
    for (std::int32_t i = 1; index >= 1 && i <= index; ++i) {
        if (!call.Next()) {
            chosen = first;
            break;
        }
        chosen = call.Arg();
    }
    call.SetItem(chosen);
    return true;
}

} // namespace

bool FuncCallValues(TEvalFunction function, TFuncCall& call)
{
    if (function >= TEvalFunction::OnInit && function <= TEvalFunction::OnClick) return FuncCallOnEvent(function, call);
    if (function >= TEvalFunction::Boolean && function <= TEvalFunction::String) return Conversion(function, call);
    if (function >= TEvalFunction::Not && function <= TEvalFunction::BXOr) return Digital(function, call);
    if (function >= TEvalFunction::Min && function <= TEvalFunction::RoundHalfUp) return Analogic(function, call);
    if (function == TEvalFunction::Index || function == TEvalFunction::Select) return Others(function, call);
    return false;
}

bool FuncCallOnEvent(TEvalFunction function, TFuncCall& call)
{
    if (function < TEvalFunction::OnInit || function > TEvalFunction::OnClick) return false;
    if (function == TEvalFunction::OnInit) {
        call.SetDigital(call.Script() != nullptr && call.Script()->TakeFirstInit());
        return true;
    }
    const auto* source = dynamic_cast<const TEvalEventSource*>(call.Context());
    call.SetDigital(source != nullptr && source->CurrentEvent() == static_cast<int>(function));
    return true;
}
