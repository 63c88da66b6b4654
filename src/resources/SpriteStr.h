#pragma once

// The string sprites: a text value in a small box whose font style, colours, background and frame the
// operator chooses. The text is cut to 40 characters (37 and "...") and written escaped, control characters
// left out: a sprite shows a value, never markup, unless an administrator switched the sprite's "HTML" on (a
// value that he knows to hold markup of his own, shown whole).
//
//   TNodSpriteStr    a string set point's: the box only.
//   TNodSpriteVStr   a string resource's: an optional manual/automatic icon before the box.
//   TNodSpriteIEStr  a string import/export variable's: one of its four texts, the manual icon for the export.

#include "resources/Sprite.h"
#include "tree/Nod_Property.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TSpriteStrProp {
inline constexpr std::int32_t FontStyle = 2;
inline constexpr std::int32_t TextColor = 3;
inline constexpr std::int32_t Background = 4;
inline constexpr std::int32_t BackColor = 5;
inline constexpr std::int32_t Border = 6;
inline constexpr std::int32_t FrameColor = 7;
// TNodSpriteIEStr's State and Kind; TNodSpriteVStr's State is 9.
inline constexpr std::int32_t IEState = 8;
inline constexpr std::int32_t Kind = 9;
inline constexpr std::int32_t State = 9;
inline constexpr std::int32_t Html = 10;
} // namespace TSpriteStrProp

// The "HTML" switch of a string sprite: only an administrator changes it, whatever the resource's own level.
class TNodPropSpriteHtml : public TNodPropVirtualBoolean {
public:
    DORVAN_NOD_CLASS(TNodPropSpriteHtml);
    std::uint8_t WriteLevel() const override;
};

class TNodSpriteStr : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteStr);

    static constexpr std::size_t kBoxLength = 40;
    static constexpr std::int32_t kAutomaticImage = 1531329;
    static constexpr std::int32_t kManualImage = 1532200;

    // The box cell, then the end of the sprite's row.
    void WriteStringBox(THTMLPage& html, std::string_view text);
    // A string set point's sprite.
    void WriteStringSprite(THTMLPage& html, std::string_view text);
    void WriteSettings(THTMLPage& html) override;

    // The text as the box shows it: control characters left out, at most 40 characters.
    static std::string BoxText(std::string_view text);

protected:
    std::int8_t m_fontStyle = 0;
    std::string m_textColor = "#000000";
    bool m_background = false;
    std::string m_backColor = "#FFFFFF";
    bool m_border = false;
    std::string m_frameColor = "#000000";
    bool m_html = false;
};

class TNodSpriteVStr : public TNodSpriteStr {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteVStr);

    // A string resource's sprite: its output text and whether it is forced by hand.
    void WriteStringValueSprite(THTMLPage& html, std::string_view text, bool manual);
    void WriteSettings(THTMLPage& html) override;

private:
    bool m_state = false;
};

class TNodSpriteIEStr : public TNodSpriteStr {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteIEStr);

    std::int8_t Kind() const { return m_kind; }
    void Update(std::uint8_t exchange);
    void WriteIEStringSprite(THTMLPage& html, std::string_view input, std::string_view exportText, bool inputManual,
        std::string_view output, std::string_view import);
    void WriteSettings(THTMLPage& html) override;

private:
    bool m_state = false;
    std::int8_t m_kind = 3;
    std::uint8_t m_exchange = 0;
};
