#pragma once

// The chronometer (class code 308): counts whole seconds of uptime while its run input is true, up or down,
// with preset, reset, a cycle that wraps at the initialisation value, and an output text in one of the
// duration formats that a hold input freezes. Its witness is on while the count has reached the
// initialisation value, and in a cycle that wrapped. Uptime, not the wall clock: setting the clock never moves
// the count, and the time it stood stopped is never added.
//
// Owns its property children through the tree.

#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TRessChronoProp {
inline constexpr std::int32_t TrueStr = 27;
inline constexpr std::int32_t FalseStr = 28;
inline constexpr std::int32_t SetPoint = 29;
inline constexpr std::int32_t Modulo = 30;
inline constexpr std::int32_t TimeMode = 31;
inline constexpr std::int32_t Input = 32;
inline constexpr std::int32_t Countdown = 33;
inline constexpr std::int32_t Set = 34;
inline constexpr std::int32_t Clear = 35;
inline constexpr std::int32_t Hold = 36;
inline constexpr std::int32_t Value = 37;
inline constexpr std::int32_t Output = 38;
} // namespace TRessChronoProp

class TNodRessChrono : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessChrono);
    TNodRessChrono();

    static constexpr std::int32_t kMax = 1'000'000'000;
    // The duration formats offered for the output text (bits of the formats 5, 6, 12, 13, 15, 16, 17).
    static constexpr std::uint32_t kTimeModeMask = 241760;

    std::int32_t Value() const { return m_value; }
    const std::string& Output() const { return m_output; }

    std::string GetValueText() override;
    void Process() override;
    char GetStateChar() const override;
    std::string GetLabel16() override;
    void SetFromText(int flag, std::string_view text) override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void ParameterPage(THTMLPage& html) override;
    void WriteExtraActions(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

private:
    [[nodiscard]] bool ReadBool(TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t id)
    {
        auto* input = ref.Get(*this, id);
        return input != nullptr && input->Read();
    }

    std::string m_trueStr = "CHRONO ON";
    std::string m_falseStr = "CHRONO OFF";
    std::int32_t m_setPoint = 0;
    bool m_modulo = false;
    std::int8_t m_timeMode = 12;
    std::int32_t m_value = 0;
    std::string m_output;
    TRessInputRef<TNodPropIOInBoolean> m_input;
    TRessInputRef<TNodPropIOInBoolean> m_countdown;
    TRessInputRef<TNodPropIOInBoolean> m_set;
    TRessInputRef<TNodPropIOInBoolean> m_clear;
    TRessInputRef<TNodPropIOInBoolean> m_hold;
    // Runtime only: the uptime second last counted; taken at the first cycle.
    std::int32_t m_stamp = 0;
    bool m_started = false;
    // The run input as the last cycle read it.
    bool m_running = false;
};

void RegisterRessChronoClasses(TNodClassRegistry& registry);
