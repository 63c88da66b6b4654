#pragma once

// The schedule sprites.
//
// TNodSpritePlanning, a schedule's: the current period's label, value or both, bold and black on the period's
// colour, optionally after a picture that tells automatic from manual operation.
// TNodSpritePlanningAction, an action schedule's: the current action's label, value or both on a background
// colour of its own.

#include "resources/Sprite.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TSpritePlanningProp {
inline constexpr std::int32_t Manual = 2;
inline constexpr std::int32_t Value = 3;
inline constexpr std::int32_t BackColor = 5;
} // namespace TSpritePlanningProp

class TNodSpritePlanning : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpritePlanning);

    static constexpr std::int32_t kAutomaticImage = 1531329;
    static constexpr std::int32_t kManualImage = 1532200;

    // The text the sprite shows: the label, the value, or "label = value".
    std::string ShownText(std::string_view label, std::string_view value) const;
    // `manual` is the schedule's own (255: automatic), `period` its current period.
    void PlanningSpriteDraw(
        THTMLPage& html, std::string_view label, std::string_view value, std::uint8_t manual, int period);
    void WriteSettings(THTMLPage& html) override;

protected:
    void WriteValueChoice(THTMLPage& html);

    bool m_manual = false;
    std::int8_t m_value = 0;
};

class TNodSpritePlanningAction : public TNodSpritePlanning {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpritePlanningAction);

    void PlanningActionSpriteDraw(THTMLPage& html, std::string_view label, std::string_view value);
    void WriteSettings(THTMLPage& html) override;

private:
    std::string m_backColor = "#999999";
};
