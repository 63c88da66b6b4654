#pragma once

// The analog sprites: an analog value drawn as a horizontal bargraph with a pointer, a tank or a thermometer
// filled to the value, a three-level gauge picture or a digital meter, then the value as text and the unit.
//
//   TNodSpriteAna    an analog set point's: bargraph, tank or thermometer in one colour, no levels.
//   TNodSpriteVAna   an analog resource's and a transfer law's: five styles, the low/neutral/high zones of the
//                    resource's levels, a red frame while the value is outside them, the manual-mode icon.
//   TNodSpriteIEAna  an integer or real import/export variable's: the same drawing for one of its four values.
//
// The scale runs from the resource's minimum to its maximum over L pixels (200 bargraph, 23 tank, 19
// thermometer); a maximum equal to the minimum counts as a range of 1, values that are not numbers count as 0,
// and whatever lies outside the scale is pinned at its ends.

#include "resources/Sprite.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TSpriteAnaProp {
inline constexpr std::int32_t Value = 2;
inline constexpr std::int32_t Color = 3;
inline constexpr std::int32_t Cursor = 4;
inline constexpr std::int32_t Unit = 5;
} // namespace TSpriteAnaProp

namespace TSpriteVAnaProp {
inline constexpr std::int32_t Manual = 2;
inline constexpr std::int32_t Value = 3;
inline constexpr std::int32_t ColorZone1 = 4;
inline constexpr std::int32_t ColorZone2 = 5;
inline constexpr std::int32_t ColorZone3 = 6;
inline constexpr std::int32_t Count = 7;
inline constexpr std::int32_t Cursor = 8;
inline constexpr std::int32_t Unit = 9;
inline constexpr std::int32_t Kind = 11;
} // namespace TSpriteVAnaProp

// The lengths of the low, neutral and high zones of a scale of L pixels (-1: the zone and its separator are
// absent); separators and zones add up to L.
struct TSpriteZones {
    std::int32_t low = -1;
    std::int32_t neutral = 0;
    std::int32_t high = -1;
};

// Where a quantity lies on a scale of `length` pixels from `minimum` to `maximum`, truncated toward zero.
std::int64_t SpriteScalePos(std::int32_t length, double minimum, double maximum, double x);
// The value's position: 0 at or below the minimum, L at or above the maximum.
std::int32_t SpriteValuePos(std::int32_t length, double minimum, double maximum, double value);
TSpriteZones SpriteZones(std::int32_t length, double minimum, double maximum, double low, double high);

class TNodSpriteAna : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteAna);

    static constexpr std::int32_t kPointerImage = 2113770;
    static constexpr std::int32_t kBarImage = 2113708;
    static constexpr std::int32_t kThermometerImage = 2113948;
    static constexpr std::int32_t kThermometerAlarmImage = 2113847;

    std::int8_t Style() const { return m_value; }
    // The set point's sprite: its unit, limits and value (written as FloatToStrS writes it).
    void WriteSetPointBarSprite(THTMLPage& html, std::string_view unit, double maximum, double minimum, double value);
    void WriteSettings(THTMLPage& html) override;

private:
    std::int8_t m_value = 0;
    std::string m_color = "#77FF77";
    std::int8_t m_cursor = 0;
    bool m_unit = true;
};

// What a resource hands the analog sprite.
struct TSpriteAnalogValues {
    std::int32_t integerDigits = 0;
    std::int32_t decimals = 0;
    bool alarm = false;
    std::string_view unit;
    bool manual = false;
    double low = 0;
    double high = 0;
    double maximum = 0;
    double minimum = 0;
    double value = 0;
};

class TNodSpriteVAna : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteVAna);

    static constexpr std::int32_t kLowImage = 1516632;
    static constexpr std::int32_t kNeutralImage = 1516840;
    static constexpr std::int32_t kHighImage = 1517050;
    static constexpr std::int32_t kAutomaticImage = 1531329;
    static constexpr std::int32_t kManualImage = 1532200;

    std::int8_t Style() const { return m_value; }
    // The analog resource's and the transfer law's sprite.
    void WriteAnalogBarSprite(THTMLPage& html, const TSpriteAnalogValues& values);
    void WriteSettings(THTMLPage& html) override;

protected:
    // The drawing after the icon: the style's part, the value text and the unit.
    void WriteDrawing(THTMLPage& html, const TSpriteAnalogValues& values);
    // The rows from the style's own rows to the end.
    void WriteStyleRows(THTMLPage& html);
    void WriteStyleChoice(THTMLPage& html, std::int32_t label);

    bool m_manual = false;
    std::int8_t m_value = 0;
    std::string m_colorZone1 = "#7777FF";
    std::string m_colorZone2 = "#77FF77";
    std::string m_colorZone3 = "#FF7777";
    std::int8_t m_count = 0;
    std::int8_t m_cursor = 0;
    bool m_unit = true;
};

// What an import/export variable hands its analog sprite.
struct TSpriteIEAnalogValues {
    std::int32_t integerDigits = 0;
    std::int32_t decimals = 0;
    bool importAlarm = false;
    bool exportAlarm = false;
    std::string_view unit;
    bool outputManual = false;
    bool inputManual = false;
    double low = 0;
    double high = 0;
    double outputMaximum = 0;
    double outputMinimum = 0;
    double inputMaximum = 0;
    double inputMinimum = 0;
    double output = 0;
    double import = 0;
    double exportValue = 0;
    double input = 0;
};

class TNodSpriteIEAna : public TNodSpriteVAna {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteIEAna);

    std::int8_t Kind() const { return m_kind; }
    std::uint8_t Exchange() const { return m_exchange; }
    // The variable's exchange kind changed (or it started): the value shown follows what it allows.
    void Update(std::uint8_t exchange);
    void WriteIEAnalogSprite(THTMLPage& html, const TSpriteIEAnalogValues& values);
    void WriteSettings(THTMLPage& html) override;

private:
    std::int8_t m_kind = 3;
    std::uint8_t m_exchange = 0;
};
