/*
 * Converts raw input counts to a temperature, voltage, current or resistance according to a sensor
 * kind, and holds the property that stores that kind. Three kinds go through piecewise-linear
 * tables indexed by count; the nickel kinds are first turned into ohms and then interpolated
 * between tabled temperatures. The property's setter bounds the kind, and the functions taking a
 * property pass its kind to those taking a number. A kind without a case returns the raw count
 * unchanged.
 */
#include "tree/Nod_PropConvert.h"

#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr std::int32_t kTextNo = 42817; // "No"

// A piecewise-linear table: breakpoints p0 > p1 > ... in raw counts; segment s runs from p(s) down to
// p(s+1) and gives r * slope(s) + offset(s).
struct TLinearTable {
    // Must fall strictly, because the search stops at the first breakpoint at or below the count.
    // A table of n segments fills n + 1 entries.
    std::array<std::int32_t, 9> breakpoints;
    std::array<double, 8> slopes;
    std::array<double, 8> offsets;
    int segments;
};

// Thermistor: five segments; the sixth (counts 0 to 959) holds zeros and converts to 0.
constexpr TLinearTable kCTN {
    { 5000, 4720, 3680, 2400, 1440, 960, 0, 0, 0 },
    { -0.025, -0.018, -0.016, -0.0205, -0.02925, 0, 0, 0 },
    { 95.0, 62.16, 54.48, 65.04, 78.0, 0, 0, 0 },
    5,
};
// Example: count 7905 lies on a breakpoint and belongs to the segment above it, s = 2, giving 7905
// * 0.0931 - 335.968, about 399.99.
constexpr TLinearTable kPt100 {
    { 12480, 11044, 9516, 7905, 6210, 4432, 3200, 2570, 592 },
    { 0.1045, 0.0982, 0.0931, 0.0885, 0.0844, 0.0812, 0.0794, 0.0758 },
    { -453.766, -384.405, -335.968, -299.566, -273.853, -259.74, -253.936, -244.864 },
    8,
};
constexpr TLinearTable kPt1000 {
    { 6052, 5365, 4701, 4043, 3524, 3480, 2883, 2033, 536 },
    { 0.0989, 0.0964, 0.0942, 0.0925, 0.0909, 0.0903, 0.0883, 0.0835 },
    { -298.5, -285.1, -274.8, -267.9, -262.3, -260.6, -254.3, -244.7 },
    8,
};

double LinearConvert(std::int32_t r, const TLinearTable& table)
{
    // Range failures come back as marker constants in place of a temperature, so a caller has to
    // compare with them before using the result.
    if (r < 0) return kConvertBelowRange;
    // The top breakpoint itself still converts: 5000 on kCTN gives 5000 * -0.025 + 95 = -30.
    if (r > table.breakpoints[0]) return kConvertAboveRange;
    int s = table.segments;
    for (int i = 1; i <= table.segments; ++i) {
        if (table.breakpoints[static_cast<std::size_t>(i)] <= r) {
            s = i - 1;
            break;
        }
    }
    if (s > 7) return kConvertAboveRange;
    return r * table.slopes[static_cast<std::size_t>(s)] + table.offsets[static_cast<std::size_t>(s)];
}

// Temperatures at n * 100 ohms (nickel, Pt1000) or n * 10 ohms (Pt100); index 0 is n = 7.
constexpr std::array<double, 15> kNickel5000 { -72.9109, -47.7008, -23.208, 0.0, 21.9843, 42.9227, 62.8348, 81.8348,
    99.9982, 117.3778, 134.059, 150.099, 165.5453, 180.4291, 194.8076 };
constexpr std::array<double, 15> kNickel6180 { -58.9729, -38.2476, -18.654, 0.0, 17.8449, 34.9726, 51.4495, 67.3256,
    82.6394, 97.4217, 111.698, 125.491, 138.82, 151.704, 164.161 };
// One point fewer than the nickel tables, so it ends at n = 20 rather than 21. Zero degrees sits
// at index 3, which is n = 10.
constexpr std::array<double, 14> kPlatinum { -75.827, -50.781, -25.501, 0.0, 25.686, 51.571, 77.66, 103.958, 130.469,
    157.198, 184.152, 211.336, 238.756, 266.419 };
constexpr int kFirstStep = 7;

// The parabola through the table points at n - 1, n and n + 1, at n + f; 0 where n has no two
// neighbours in the table (and for a resistance that is not a number).
template <std::size_t N> double Interpolate(const std::array<double, N>& table, double y)
{
    // Must come before the clamp, which lets a NaN through to the integer conversion, where the
    // result would be undefined.
    if (std::isnan(y)) return 0.0;
    // Clamping keeps the conversion to an integer defined for infinite or huge values; the range
    // test below then turns them away.
    const double whole = std::trunc(std::clamp(
        y, double { std::numeric_limits<std::int32_t>::min() }, double { std::numeric_limits<std::int32_t>::max() }));
    const auto n = static_cast<std::int64_t>(whole);
    const double f = y - whole;
    const std::int64_t last = kFirstStep + static_cast<std::int64_t>(N) - 1;
    // Both end points serve only as neighbours. For kPlatinum n may be 8 to 19, so a Pt100 is
    // covered from 80 to just under 200 ohms. The 0 returned outside cannot be told from a true 0
    // degrees.
    if (n < kFirstStep + 1 || n > last - 1) return 0.0;
    const auto at = [&](std::int64_t step) { return table[static_cast<std::size_t>(step - kFirstStep)]; };
    const double t0 = at(n);
    // The neighbours are halved here so that the last line is the parabola itself: f = 0 gives t0
    // and f = 1 gives the next point. For 105 ohms on a Pt100, n = 10 and f = 0.5 give about
    // 12.82.
    const double tp = at(n + 1) / 2;
    const double tm = at(n - 1) / 2;
    return t0 + f * ((tp - tm) + f * (tp + tm - t0));
}

// The resistance in ohms of the resistive kinds that are not tabled by raw count.
double RawToOhms(std::int32_t r) { return r / 2.855 - 15; }

} // namespace

double NickelToTemperature(bool at5000, double ohms)
{
    return Interpolate(at5000 ? kNickel5000 : kNickel6180, ohms / 100);
}

// One table serves both sensors because the divisor brings them to the same step: 110 ohms on a
// Pt100 and 1100 on a Pt1000 both give 11, hence 25.686. ConvertRawValueOfKind does not come here;
// it reads platinum sensors by raw count.
double PlatinumToTemperature(bool pt1000, double ohms)
{
    return Interpolate(kPlatinum, pt1000 ? ohms / 100 : ohms / 10);
}

double ConvertRawValueOfKind(std::uint8_t kind, std::int32_t raw)
{
    switch (static_cast<TConvertKind>(kind)) {
    case TConvertKind::CTN:
        return LinearConvert(raw, kCTN);
    case TConvertKind::Pt100:
        return LinearConvert(raw, kPt100);
    case TConvertKind::Pt1000:
        return LinearConvert(raw, kPt1000);
    case TConvertKind::Volt:
        return raw * 0.001375;
    case TConvertKind::Ampere:
        return raw * 0.00125;
    case TConvertKind::Ohms:
        // The clamp matters at the low end, where the formula goes negative: raw 0 gives -15 ohms
        // and is reported as 0.
        return FloatClamp(RawToOhms(raw), 0, 2250);
    case TConvertKind::Ni1000At5000:
        return NickelToTemperature(true, RawToOhms(raw));
    case TConvertKind::Ni1000At6180:
        return NickelToTemperature(false, RawToOhms(raw));
    case TConvertKind::None:
        break;
    }
    return raw;
}

std::string ConvertKindName(std::uint8_t kind)
{
    // The sensor names read the same in every language.
    switch (static_cast<TConvertKind>(kind)) {
    case TConvertKind::CTN:
        return "CTN";
    case TConvertKind::Ni1000At5000:
        return "Ni1000 (5000 ppm/K)";
    case TConvertKind::Pt100:
        return "Pt100";
    case TConvertKind::Volt:
        return "Volt";
    case TConvertKind::Ampere:
        return "Ampere";
    case TConvertKind::Pt1000:
        return "Pt1000";
    case TConvertKind::Ohms:
        return "0-2250 Ohms";
    case TConvertKind::Ni1000At6180:
        return "Ni1000 (6180 ppm/K)";
    case TConvertKind::None:
        break;
    }
    return NodText::Cut(IntlText(kTextNo), 255);
}

bool ConvertKindIsResistive(std::uint8_t kind)
{
    switch (static_cast<TConvertKind>(kind)) {
    case TConvertKind::CTN:
    case TConvertKind::Ni1000At5000:
    case TConvertKind::Pt100:
    case TConvertKind::Pt1000:
    case TConvertKind::Ohms:
    case TConvertKind::Ni1000At6180:
        return true;
    case TConvertKind::None:
    case TConvertKind::Volt:
    case TConvertKind::Ampere:
        break;
    }
    return false;
}

DORVAN_NOD_CLASS_DEF(TNodPropConvert, TNodPropVirtualSmall, ClassInfo(5, 29, kDefaultIcon, 0))

void TNodPropConvert::StateChanged(TNodCommand kind)
{
    TNodHeld::StateChanged(kind);
    // Set after the base call, so a new property starts at kind 0 whatever the base did.
    if (kind == TNodCommand::Create) m_value = 0;
}

bool TNodPropConvert::SetValue(const QodValue& value)
{
    // The bounds match the kinds ConvertKindOptions lists, so the stored kind has an entry there.
    // The result is true for any input; a caller does not learn that a value was out of range.
    StoreSmallClamped(value, m_value, 0, kConvertKindMax);
    return true;
}

double ConvertRawValue(const TNodPropConvert& property, std::int32_t raw)
{
    return ConvertRawValueOfKind(property.Kind(), raw);
}

// Builds "number=name|" entries, the last one also closed by a bar, with '#' before the current
// kind: for kind 1 the second entry starts "#1=".
std::string ConvertKindOptions(const TNodPropConvert& property)
{
    std::string options;
    for (int kind = 0; kind <= kConvertKindMax; ++kind) {
        if (kind == property.Kind()) options += '#';
        options += IntToStrS(kind);
        options += '=';
        options += ConvertKindName(static_cast<std::uint8_t>(kind));
        options += '|';
    }
    return NodText::Cut(options, 255);
}

bool ConvertIsResistive(const TNodPropConvert& property) { return ConvertKindIsResistive(property.Kind()); }
