#pragma once

// TNodSpriteBilan, the sprite of a summary: for each period it is set to show (and its summary keeps), the
// latest record's icon and date side by side, the icon opening the record's page for users of level 2 and more.

#include "resources/Sprite.h"

#include <array>
#include <cstdint>

class TNodRessBilan;

namespace TSpriteBilanProp {
// 2..6: BilanDay, BilanWeek, BilanMonth, BilanYearD, BilanYearM.
inline constexpr std::int32_t First = 2;
} // namespace TSpriteBilanProp

class TNodSpriteBilan : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteBilan);

    [[nodiscard]] bool Shows(int period) const;
    void WriteBilanSprite(THTMLPage& html, TNodRessBilan& bilan);
    void WriteSettings(THTMLPage& html) override;

private:
    // The summary above the sprite, nil without one.
    TNodRessBilan* OwnerBilan();

    bool m_day = true;
    bool m_week = true;
    bool m_month = false;
    bool m_yearDay = false;
    bool m_yearMonth = false;
};
