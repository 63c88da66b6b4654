#pragma once

// TNodSpriteCpt, the sprite of an up/down counter: its state icon (clear, set, inhibited, running, in that
// order when several hold), its value in a character box like a mechanical counter, its unit, its counting
// direction and its shot and delta values without decimals. Its settings say which of them it shows.

#include "resources/Sprite.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TSpriteCptProp {
inline constexpr std::int32_t State = 2;
inline constexpr std::int32_t Value = 3;
inline constexpr std::int32_t Unit = 4;
inline constexpr std::int32_t Direction = 5;
inline constexpr std::int32_t Shot = 6;
inline constexpr std::int32_t Delta = 7;
inline constexpr std::int32_t BackColor = 8;
inline constexpr std::int32_t TextColor = 9;
} // namespace TSpriteCptProp

// What a counter hands its sprite.
struct TSpriteCounterValues {
    std::string_view value;
    std::string_view unit;
    bool countDown = false;
    bool clear = false;
    bool set = false;
    bool inhibit = false;
    double shot = 0;
    double delta = 0;
};

class TNodSpriteCpt : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteCpt);

    static constexpr std::int32_t kClearImage = 1532515;
    static constexpr std::int32_t kSetImage = 1532342;
    static constexpr std::int32_t kInhibitImage = 1531466;
    static constexpr std::int32_t kRunImage = 1531329;
    static constexpr std::int32_t kDownImage = 1533417;
    static constexpr std::int32_t kUpImage = 1533308;
    static constexpr std::int32_t kShotImage = 1533608;
    static constexpr std::int32_t kDeltaImage = 1533518;

    void WriteCounterSprite(THTMLPage& html, const TSpriteCounterValues& values);
    void WriteSettings(THTMLPage& html) override;

private:
    bool m_state = false;
    std::int8_t m_value = 0;
    bool m_unit = false;
    bool m_direction = false;
    bool m_shot = false;
    bool m_delta = false;
    std::string m_backColor = "#FFFFFF";
    std::string m_textColor = "#000000";
};
