#pragma once

// The Boolean sprites: a two-state value drawn as a picture of a chosen style (checkbox, contact, switch,
// circuit breaker, LED of a chosen colour, engine, pump, valve, blower, burner, flow controller, filter, float,
// shutter, fan, or two pictures of the operator's choice), the state's text as its tooltip and, optionally,
// as a label after it.
//
//   TNodSpriteBool    a digital set point's: picture and label.
//   TNodSpriteVBool   a digital resource's: an icon of the manual mode before them.
//   TNodSpriteIEBool  a digital import/export variable's: one of its four values, with the manual-mode icon
//                     for the export and output values.
//
// Style -1 (255 as a byte) is the custom pair of pictures IconFalse/IconTrue, entries 1 to 506 of the
// store's picture table; a picture that names no such entry draws nothing, not even its cell.

#include "resources/Sprite.h"

#include <cstdint>
#include <string_view>

namespace TSpriteBoolProp {
inline constexpr std::int32_t Value = 2;
inline constexpr std::int32_t Libelle = 3;
inline constexpr std::int32_t Breaker = 4;
inline constexpr std::int32_t Valve = 5;
inline constexpr std::int32_t LEDTrue = 6;
inline constexpr std::int32_t LEDFalse = 7;
inline constexpr std::int32_t IconFalse = 8;
inline constexpr std::int32_t IconTrue = 9;
inline constexpr std::int32_t Manual = 11;
inline constexpr std::int32_t Mode = 12;
inline constexpr std::int32_t Kind = 13;
} // namespace TSpriteBoolProp

class TNodSpriteBool : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteBool);

    static constexpr std::int8_t kCustom = -1;
    static constexpr std::int32_t kAutomaticImage = 1531329;
    static constexpr std::int32_t kGoodWordImage = 1532342;
    static constexpr std::int32_t kBadWordImage = 1532515;

    std::int8_t Style() const { return m_value; }
    // The library picture of a state in a style (0 for none); `breaker`, `valve` and the LED colours are the
    // sprite's own settings.
    std::int32_t StateImage(bool state);
    // The picture cell of the state (nothing without a picture).
    void WriteBoolImageCell(THTMLPage& html, bool state, std::string_view falseText, std::string_view trueText);
    // A digital set point's sprite.
    void WriteBoolSprite(THTMLPage& html, bool state, std::string_view falseText, std::string_view trueText);
    void WriteSettings(THTMLPage& html) override;

    // The library picture of an LED colour (0 to 11), 0 for none.
    static std::int32_t LEDImage(int colour);

protected:
    // The picture and the optional label, then the end of the sprite.
    void WriteBoolEnd(THTMLPage& html, bool state, std::string_view falseText, std::string_view trueText);
    // The manual-mode icon of a forced state (0 automatic, 1 forced true, 2 forced false); `prefix` (a
    // translated word and ": ") names the value it belongs to.
    static void WriteManualIcon(THTMLPage& html, int manual, bool mode, std::string_view prefix);
    // "Resource status"/"Value status" and, when set, "Working mode".
    void WriteManualRows(THTMLPage& html, std::int32_t label, bool manual, bool mode);

    std::int8_t m_value = 0;
    bool m_libelle = false;
    std::int8_t m_breaker = 0;
    std::int8_t m_valve = 0;
    std::int8_t m_ledTrue = 5;
    std::int8_t m_ledFalse = 1;
};

class TNodSpriteVBool : public TNodSpriteBool {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteVBool);

    // A digital resource's sprite: its value, texts and manual mode (0 automatic, 1 forced true, 2 forced
    // false).
    void WriteDigitalSprite(
        THTMLPage& html, bool state, std::string_view falseText, int manual, std::string_view trueText);
    void WriteSettings(THTMLPage& html) override;

private:
    bool m_manual = false;
    bool m_mode = false;
};

class TNodSpriteIEBool : public TNodSpriteBool {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteIEBool);

    std::int8_t Kind() const { return m_kind; }
    std::uint8_t Exchange() const { return m_exchange; }
    void Update(std::uint8_t exchange);
    // A digital import/export variable's sprite; `manual` is its input's manual mode, used for the export and
    // the output value alike.
    void WriteIEDigitalSprite(THTMLPage& html, bool input, bool exportValue, int manual, std::string_view trueText,
        std::string_view falseText, bool output, bool import);
    void WriteSettings(THTMLPage& html) override;

private:
    bool m_manual = false;
    bool m_mode = false;
    std::int8_t m_kind = 3;
    std::uint8_t m_exchange = 0;
};
