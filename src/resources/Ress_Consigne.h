#pragma once

// Operator set points: a resource that holds one value chosen by an operator (its page, the compact page, the
// operator terminal, a remote-site command) or written by another node (a link, its own Set input), publishes
// it on SetPoint, keeps the value before the last change in LastSetPoint and the user who made it in
// UserIdentity, and pulses its witness for one cycle at each change, so that the journal records every change
// with the status text KeyStrEtat ("^1" the user, "^2" the new value, "^3" the old one, "^4" the unit).
//
// Three kinds share the base: logical (327, a Boolean with two legends), analogue (328, a number with its unit,
// decimals and optional limits) and text (329). Every write of SetPoint goes through one rule (WriteSetPoint):
// converted to the kind, clamped to the limits, and nothing at all when it equals the current value.
//
// The status tab gives the set point as an operator's command (a "C_" control of the page): taken from a POST
// of a user of level 2 at least who may command the resource (its groups). Written by its path (the explorer,
// the compact page, the parameters tab) it obeys the node's write level as every property; a user who may not
// command the resource gets pages without editors that apply nothing he posts.
//
// Owns its property children through the tree.

#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TRessSetPointProp {
inline constexpr std::int32_t Set = 27;
inline constexpr std::int32_t KeyStrEtat = 28;
inline constexpr std::int32_t UserIdentity = 29;
inline constexpr std::int32_t SetPoint = 30;
inline constexpr std::int32_t LastSetPoint = 31;
inline constexpr std::int32_t SetPointSet = 32;
// Logical kind.
inline constexpr std::int32_t TrueStr = 33;
inline constexpr std::int32_t FalseStr = 34;
// Analogue kind.
inline constexpr std::int32_t Unit = 33;
inline constexpr std::int32_t Decimal = 34;
inline constexpr std::int32_t MinLimit = 35;
inline constexpr std::int32_t MaxLimit = 36;
} // namespace TRessSetPointProp

class TNodRessSetPointXXX : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessSetPointXXX);
    TNodRessSetPointXXX();

    // The status format's tab on the resource page.
    static constexpr std::int32_t kFormatPage = 32;

    const std::string& UserIdentity() const { return m_userIdentity; }
    const std::string& KeyStrEtat() const { return m_keyStrEtat; }

    // ^2, ^3 (and ^4) of the status text: the kind's values as texts.
    virtual void FillStatusParams(TStrParams& params) { (void)params; }

    std::string GetValueText() override;
    void Process() override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void WriteHTMLPage(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void WriteExtraActions(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;

protected:
    // The kind takes SetPointSet as its new set point (the Set input became true).
    virtual void ApplySetPointSet() { }
    // The kind's rows of the status tab and of the parameters tab.
    virtual void WriteStatusRows(THTMLPage& html) { (void)html; }
    virtual void WriteParameterRows(THTMLPage& html) { (void)html; }
    virtual bool HasUnitTag() const { return false; }
    // A selector of "1" and "0" with the two legends, bound to the child.
    void WriteLegendSelect(THTMLPage& html, std::string_view name, bool value, std::string_view trueText,
        std::string_view falseText, bool editable);
    // Whether the page may write the set point's property by its path: edit mode (its write level) and the
    // user's command groups.
    [[nodiscard]] bool MayEdit(THTMLPage& html);
    // Whether the user may give the set point as a command of the status tab: level 2 at least and the
    // resource's command groups.
    [[nodiscard]] bool MayCommand(THTMLPage& html);
    // The status tab's control of the set point, and its text input (the value as text without the right).
    static std::string SetPointControl();
    void WriteSetPointInput(THTMLPage& html, std::string_view text, std::int32_t size);

private:
    std::string m_keyStrEtat = "^2";
    std::string m_userIdentity;
    // Set by each change of SetPoint, handed to the witness by the next cycle.
    bool m_changePulse = false;
    TRessInputRef<TNodPropIOInBoolean> m_set;
};

class TNodRessSetPointDigital : public TNodRessSetPointXXX {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessSetPointDigital);

    [[nodiscard]] bool SetPoint() const { return m_setPoint; }
    [[nodiscard]] bool LastSetPoint() const { return m_lastSetPoint; }
    // Every source of a new set point ends here.
    void WriteSetPoint(const QodValue& value);

    void FillStatusParams(TStrParams& params) override;
    char GetStateChar() const override { return m_setPoint ? 'A' : '.'; }
    int GetManualChoices(std::string& text, std::size_t maxLength) override;
    void SetValueFromText(std::string_view text) override;
    void SetFromText(int flag, std::string_view text) override;
    void WriteCompactRows(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

protected:
    void ApplySetPointSet() override;
    void WriteStatusRows(THTMLPage& html) override;
    void WriteParameterRows(THTMLPage& html) override;

private:
    bool m_setPoint = false;
    bool m_lastSetPoint = false;
    bool m_setPointSet = false;
    std::string m_trueStr = "ON";
    std::string m_falseStr = "OFF";
};

class TNodRessSetPointAnalog : public TNodRessSetPointXXX {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessSetPointAnalog);

    // The stored values (reads of the properties are rounded to Decimal).
    double SetPoint() const { return m_setPoint; }
    double LastSetPoint() const { return m_lastSetPoint; }
    void WriteSetPoint(const QodValue& value);
    std::int8_t Decimals();

    void FillStatusParams(TStrParams& params) override;
    std::string GetUnitText() const override { return m_unit; }
    char GetStateChar() const override { return '='; }
    std::string GetLabel16() override;
    int GetManualChoices(std::string& text, std::size_t maxLength) override;
    void SetValueFromText(std::string_view text) override;
    void SetFromText(int flag, std::string_view text) override;
    void WriteCompactRows(THTMLPage& html) override;
    void PropChanged(TNod& node) override;

protected:
    void ApplySetPointSet() override;
    void WriteStatusRows(THTMLPage& html) override;
    void WriteParameterRows(THTMLPage& html) override;
    bool HasUnitTag() const override { return true; }
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

private:
    double Clamp(double value) const;
    double Rounded(double value) { return FloatRoundTo(Decimals(), value); }
    [[nodiscard]] bool ReadSetPoint(QodValue& value);
    [[nodiscard]] bool ReadLastSetPoint(QodValue& value);
    [[nodiscard]] bool ReadSetPointSet(QodValue& value);
    [[nodiscard]] bool ReadMinLimit(QodValue& value);
    [[nodiscard]] bool ReadMaxLimit(QodValue& value);
    void WriteSetPointSet(const QodValue& value);

    double m_setPoint = 0;
    double m_lastSetPoint = 0;
    double m_setPointSet = 0;
    std::string m_unit;
    double m_minLimit = 0;
    double m_maxLimit = 0;
};

class TNodRessSetPointString : public TNodRessSetPointXXX {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessSetPointString);

    const std::string& SetPoint() const { return m_setPoint; }
    const std::string& LastSetPoint() const { return m_lastSetPoint; }
    void WriteSetPoint(const QodValue& value);

    void FillStatusParams(TStrParams& params) override;
    void SetFromText(int flag, std::string_view text) override;
    void WriteCompactRows(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

protected:
    void ApplySetPointSet() override;
    void WriteStatusRows(THTMLPage& html) override;
    void WriteParameterRows(THTMLPage& html) override;

private:
    std::string m_setPoint;
    std::string m_lastSetPoint;
    std::string m_setPointSet = "---";
};

void RegisterRessSetPointClasses(TNodClassRegistry& registry);
