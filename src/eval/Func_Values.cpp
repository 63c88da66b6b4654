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

bool Conversion(int number, TFuncCall& call)
{
    if (!call.Next()) return true; // no argument: the error item
    const TEvalItem value = call.Arg();
    switch (number) {
    case 7:
        call.SetDigital(ItemToDigital(value));
        break;
    case 8:
        call.SetAnalog(ItemToSmall(value));
        break;
    case 9:
        call.SetAnalog(ItemToShort(value));
        break;
    case 10:
        call.SetAnalog(ItemToInteger(value));
        break;
    case 11: {
        // Rounded to single precision; beyond its range the largest single of the sign (a cast would be
        // undefined there).
        double x = ItemToFloat(value);
        if (std::isnan(x)) x = 0.0;
        if (x > FLT_MAX) x = FLT_MAX;
        if (x < -FLT_MAX) x = -FLT_MAX;
        call.SetAnalog(static_cast<float>(x));
        break;
    }
    case 12:
        call.SetAnalog(ItemToFloat(value));
        break;
    default:
        call.SetText(ItemToText(value));
        break;
    }
    return true;
}

bool Digital(int number, TFuncCall& call)
{
    if (!call.Next()) return true;
    const auto integer = static_cast<std::uint32_t>(ItemToInteger(call.Arg()));
    switch (number) {
    case 14:
        call.SetDigital(!ItemToDigital(call.Arg()));
        return true;
    case 15:
    case 16:
    case 17:
    case 18: {
        const int bit = call.NextSmall();
        const bool inRange = bit >= 0 && bit <= 31;
        const std::uint32_t mask = inRange ? std::uint32_t { 1 } << bit : 0;
        if (number == 15)
            call.SetDigital((integer & mask) != 0);
        else if (number == 16)
            call.SetAnalog(AsAnalog(integer | mask));
        else if (number == 17)
            call.SetAnalog(AsAnalog(integer & ~mask));
        else
            call.SetAnalog(AsAnalog(integer ^ mask));
        return true;
    }
    case 19:
    case 20: {
        // The count is clamped to 0..32 and taken modulo 32: a count of 32 leaves the value as it is.
        std::int32_t count = call.NextInteger();
        count = count < 0 ? 0 : (count > 32 ? 32 : count);
        const unsigned shift = static_cast<unsigned>(count) % 32;
        call.SetAnalog(AsAnalog(number == 19 ? integer << shift : integer >> shift));
        return true;
    }
    default: {
        std::uint32_t folded = integer;
        while (call.Next()) {
            const auto other = static_cast<std::uint32_t>(ItemToInteger(call.Arg()));
            if (number == 21)
                folded &= other;
            else if (number == 22)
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

bool Analogic(int number, TFuncCall& call)
{
    if (!call.Next()) return true;
    const TEvalItem first = call.Arg();
    switch (number) {
    case 24:
    case 25: {
        double kept = ItemToFloat(first);
        while (call.Next()) {
            const double x = ItemToFloat(call.Arg());
            if (number == 24 ? x < kept : x > kept) kept = x;
        }
        call.SetAnalog(kept);
        return true;
    }
    case 26:
        call.SetDigital((ItemToInteger(first) & 1) != 0);
        return true;
    case 27: {
        const double base = ItemToFloat(first);
        bool present = false;
        const double exponent = call.NextFloat(&present);
        call.SetAnalog(SafePower(base, present ? exponent : 2.0));
        return true;
    }
    case 28: {
        // No real root below zero: 0, as the guarded routines answer outside their domain.
        const double x = ItemToFloat(first);
        call.SetAnalog(x > 0.0 ? std::sqrt(x) : 0.0);
        return true;
    }
    case 29:
        call.SetAnalog(std::fabs(ItemToFloat(first)));
        return true;
    case 30:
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

bool Others(int number, TFuncCall& call)
{
    if (!call.Next()) return true;
    if (number == 254) {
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

bool FuncCallValues(int number, TFuncCall& call)
{
    if (number >= 1 && number <= 6) return FuncCallOnEvent(number, call);
    if (number >= 7 && number <= 13) return Conversion(number, call);
    if (number >= 14 && number <= 23) return Digital(number, call);
    if (number >= 24 && number <= 31) return Analogic(number, call);
    if (number == 254 || number == 255) return Others(number, call);
    return false;
}

bool FuncCallOnEvent(int number, TFuncCall& call)
{
    if (number < 1 || number > 6) return false;
    if (number == 1) {
        call.SetDigital(call.Script() != nullptr && call.Script()->TakeFirstInit());
        return true;
    }
    const auto* source = dynamic_cast<const TEvalEventSource*>(call.Context());
    call.SetDigital(source != nullptr && source->CurrentEvent() == number);
    return true;
}
