#pragma once

// TNodSpriteChrono, the sprite of a chronometer: its run state (reset, set, running or paused, in that order),
// its count in one of fifteen display modes (seconds in boxed cells with the label "Seconds"; a time format
// in a white-on-black value box; the same formats in seven-segment digits) and its counting way.

#include "resources/Sprite.h"

#include <cstdint>

namespace TSpriteChronoProp {
inline constexpr std::int32_t State = 2;
inline constexpr std::int32_t Value = 3;
inline constexpr std::int32_t Integer = 4;
inline constexpr std::int32_t Direction = 5;
} // namespace TSpriteChronoProp

// What a chronometer hands its sprite.
struct TSpriteChronoValues {
    std::int32_t count = 0;
    bool run = false;
    bool countDown = false;
    bool clear = false;
    bool set = false;
};

class TNodSpriteChrono : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteChrono);

    static constexpr std::int32_t kResetImage = 1532515;
    static constexpr std::int32_t kSetImage = 1532342;
    static constexpr std::int32_t kRunImage = 1531329;
    static constexpr std::int32_t kPauseImage = 1531466;
    static constexpr std::int32_t kDownImage = 1533417;
    static constexpr std::int32_t kUpImage = 1533308;

    // The time format of a display mode 1 to 14 (0 for mode 0, the plain seconds).
    static int ModeFormat(int mode);
    void WriteChronoSprite(THTMLPage& html, const TSpriteChronoValues& values);
    void WriteSettings(THTMLPage& html) override;

private:
    bool m_state = false;
    std::int8_t m_value = 0;
    std::int8_t m_integer = 5;
    bool m_direction = false;
};
