#pragma once

// The KelBUS sprites.
//
// TNodSpriteExt, a module site's: its connection icon and, in a grey box, one small picture per channel
// resource (digital input and output, analog input and output, three-point valve) showing the channel's state,
// with the channel's name and value or status as tooltip; a module without such channels shows its name
// instead. Writing it remembers whether the module had channels (the Sprite tab then offers the tooltip
// choice).
//
// TNodSpriteKelBus, the bus folder's: a picture of the bus state and the count of answering and configured
// modules.

#include "resources/Sprite.h"

#include <cstdint>
#include <span>
#include <string_view>

class TNodRess;
struct TKelbusIdentity;

namespace TSpriteExtProp {
inline constexpr std::int32_t Status = 2;
} // namespace TSpriteExtProp

namespace TSpriteKelBusProp {
inline constexpr std::int32_t State = 2;
inline constexpr std::int32_t Count = 3;
} // namespace TSpriteKelBusProp

class TNodSpriteExt : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteExt);

    [[nodiscard]] bool HasChannels() const { return m_hasChannels; }
    // The module's connection, its identity and catalogue row, its channel resources (empty entries skipped).
    void WriteModuleSprite(
        THTMLPage& html, bool connected, const TKelbusIdentity& identity, int row, std::span<TNodRess* const> channels);
    void WriteSettings(THTMLPage& html) override;

    // The picture of a channel and its tooltip after " : " (0 and nothing for a class that has none).
    std::int32_t ChannelPicture(TNodRess& channel, std::string& text);

private:
    std::int8_t m_status = 0;
    bool m_hasChannels = false;
};

class TNodSpriteKelBus : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteKelBus);

    static constexpr std::int32_t kUnconnectedImage = 2118500;
    static constexpr std::int32_t kNoModuleImage = 2118768;
    static constexpr std::int32_t kAllAnswerImage = 2119633;
    static constexpr std::int32_t kSomeSilentImage = 2118897;

    void WriteKelBusSprite(THTMLPage& html, bool connected, std::int32_t answering, std::int32_t total);
    void WriteSettings(THTMLPage& html) override;

private:
    bool m_state = true;
    bool m_count = true;
};
