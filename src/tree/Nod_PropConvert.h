#pragma once

// The sensor kind of an analogue input channel ("Convert" of the field-bus analogue inputs) and the
// conversion of a raw converter count into a physical value for each kind: thermistor, nickel and
// platinum resistance thermometers, a plain resistance, a voltage or a current loop. The two
// resistance-to-temperature interpolations are public: other analogue inputs call them directly on a
// resistance they measure in ohms.

#include "tree/NodHeld.h"
#include "tree/Nod_Property.h"

#include <cstdint>
#include <string>

enum class TConvertKind : std::uint8_t {
    None = 0,
    CTN = 1, // thermistor, piecewise-linear table
    Ni1000At5000 = 2, // nickel, 5000 ppm/K, interpolated
    Pt100 = 3, // piecewise-linear table
    Volt = 4,
    Ampere = 5,
    Pt1000 = 6, // piecewise-linear table
    Ohms = 7, // 0 to 2250 ohms
    Ni1000At6180 = 8, // nickel, 6180 ppm/K, interpolated
};
inline constexpr int kConvertKindMax = 8;

// The markers of a raw count outside a piecewise-linear table: below 0, and beyond the table.
inline constexpr double kConvertBelowRange = 2.9E-39;
inline constexpr double kConvertAboveRange = 1.7E+38;

// The conversion of a raw count r for a kind (any value above 8 converts as none: r unchanged).
double ConvertRawValueOfKind(std::uint8_t kind, std::int32_t raw);
// The name of a kind; the translated "No" for 0 and for any value above 8.
std::string ConvertKindName(std::uint8_t kind);
// True for the kinds whose sensor is a resistance: 1, 2, 3, 6, 7 and 8.
[[nodiscard]] bool ConvertKindIsResistive(std::uint8_t kind);

// Temperature in degrees Celsius of a nickel sensor (5000 ppm/K when true, else 6180 ppm/K) of the
// given resistance in ohms; 0 outside 800 to 2099.99 ohms.
double NickelToTemperature(bool at5000, double ohms);
// Temperature in degrees Celsius of a platinum sensor (Pt1000 when true, else Pt100) of the given
// resistance in ohms; 0 outside 800 to 1999.99 ohms (80 to 199.999 for Pt100).
double PlatinumToTemperature(bool pt1000, double ohms);

// The property: a Small value 0 to 8, 0 on creation; writes are saturated to 8 bits, then clamped.
class TNodPropConvert : public TNodHeld<TNodPropVirtualSmall, std::int8_t> {
public:
    DORVAN_NOD_CLASS(TNodPropConvert);
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

    std::uint8_t Kind() const { return static_cast<std::uint8_t>(m_value); }
};

double ConvertRawValue(const TNodPropConvert& property, std::int32_t raw);
// The option list of a select over the kinds: "<kind>=<name>|" for 0 to 8, the present kind marked
// with a leading "#"; cut at 255 characters.
std::string ConvertKindOptions(const TNodPropConvert& property);
[[nodiscard]] bool ConvertIsResistive(const TNodPropConvert& property);
