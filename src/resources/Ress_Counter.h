#pragma once

// The up/down counter (class code 307): counts the edges of a digital input, or adds up the increases of an
// analog one, into a value, up or down by a coefficient, with inhibition, reset, preset and a snapshot of the
// count on demand. Its witness is on while the count has reached the set value. The counted input changes
// class with the counting mode (Boolean for the edges, analog for the increases) and keeps its link across.
//
// Owns its property children through the tree.

#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TRessCounterProp {
inline constexpr std::int32_t In = 27;
inline constexpr std::int32_t Countdown = 28;
inline constexpr std::int32_t Inhibition = 29;
inline constexpr std::int32_t Clear = 30;
inline constexpr std::int32_t Set = 31;
inline constexpr std::int32_t Rise = 32;
inline constexpr std::int32_t Value = 33;
inline constexpr std::int32_t Delta = 34;
inline constexpr std::int32_t Shot = 35;
inline constexpr std::int32_t Coef = 36;
inline constexpr std::int32_t SetPoint = 37;
inline constexpr std::int32_t Fall = 38;
inline constexpr std::int32_t Unit = 39;
inline constexpr std::int32_t Integer = 40;
inline constexpr std::int32_t Decimal = 41;
inline constexpr std::int32_t Kind = 42;
} // namespace TRessCounterProp

// What the counting mode (Fall) counts.
namespace TRessCounterFall {
inline constexpr std::int8_t Rising = 0;
inline constexpr std::int8_t Falling = 1;
inline constexpr std::int8_t Analog = 2;
} // namespace TRessCounterFall

class TNodRessCptDcpt : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessCptDcpt);
    TNodRessCptDcpt();

    // Every stored count stays within fourteen nines (not a power of ten).
    static constexpr double kMax = 99999999999999.0;
    // The resource page's tab where the count is set by hand.
    static constexpr std::int32_t kInitPage = 32;

    double Value() const { return m_value; }
    double Delta() const { return m_delta; }
    double Shot() const { return m_shot; }
    std::int8_t Fall() const { return m_fall; }

    std::string GetValueText() override;
    std::string GetUnitText() const override { return m_unit; }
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
    // Makes the counted input fit the counting mode (see the header comment).
    void ChooseInput();
    void WriteFall(const QodValue& value);
    std::int8_t IntegerDigits();
    std::int8_t Decimals();
    [[nodiscard]] bool ReadBool(TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t id)
    {
        auto* input = ref.Get(*this, id);
        return input != nullptr && input->Read();
    }

    double m_value = 0;
    double m_delta = 0;
    double m_shot = 0;
    double m_coef = 1;
    double m_setPoint = 0;
    std::int8_t m_fall = TRessCounterFall::Rising;
    std::string m_unit;
    std::int8_t m_kind = 0;
    TRessInputRef<TNodPropIOInBoolean> m_inBool;
    TRessInputRef<TNodPropIOInAnalog> m_inAnalog;
    TRessInputRef<TNodPropIOInBoolean> m_countdown;
    TRessInputRef<TNodPropIOInBoolean> m_inhibition;
    TRessInputRef<TNodPropIOInBoolean> m_clear;
    TRessInputRef<TNodPropIOInBoolean> m_set;
    TRessInputRef<TNodPropIOInBoolean> m_rise;
    // The counting mode changed: the input is chosen again at the next cycle.
    bool m_inputToChoose = false;
    // Runtime only: the first cycle takes the input as it stands, so that it counts nothing.
    bool m_started = false;
    bool m_previousIn = false;
    bool m_previousRise = false;
    double m_previousAnalog = 0;
};

void RegisterRessCounterClasses(TNodClassRegistry& registry);
