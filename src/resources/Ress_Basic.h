#pragma once

// The basic resources: plain digital, analog and text values. Each cycle a family reads its raw input (the
// class's ReadInput), makes its operating value (by hand in manual mode), derives its output (delays for a
// digital value; scaling, limits and a clamp for an analog one), proposes its witness and hands the output on
// (WriteOutput). The field-bus channels derive from the families and bring their input and output through
// those two hooks; the three ready classes link their input to another node of the tree:
//   TNodRessDigital (558), TNodRessAnalog (559), TNodRessString (560).
//
// Owns its property children through the tree, and its output-delay and witness-window records.

#include "kernel/K2Regulation.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodRessBasic : public TNodRess {
public:
    DORVAN_NOD_CLASS(TNodRessBasic);
    TNodRessBasic();

    // First step of every cycle: the class stores its raw input.
    virtual void ReadInput() { }
    // Last step of every cycle: the class takes the output.
    virtual void WriteOutput() { }

    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
};

// Property IDs of the digital family.
namespace TRessDigitalProp {
inline constexpr std::int32_t Input = 27;
inline constexpr std::int32_t Value = 28;
inline constexpr std::int32_t Output = 29;
inline constexpr std::int32_t Manual = 30;
inline constexpr std::int32_t TrueStr = 31;
inline constexpr std::int32_t FalseStr = 32;
inline constexpr std::int32_t OutUpDelay = 33;
inline constexpr std::int32_t OutDownDelay = 34;
inline constexpr std::int32_t OutMinDelay = 35;
inline constexpr std::int32_t OutMaxDelay = 36;
inline constexpr std::int32_t InLink = 37;
} // namespace TRessDigitalProp

class TNodRessBasicDigital : public TNodRessBasic {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessBasicDigital);
    TNodRessBasicDigital();

    [[nodiscard]] bool Input() const { return m_input; }
    [[nodiscard]] bool Value() const { return m_valueOn; }
    [[nodiscard]] bool Output() const { return m_output; }
    std::int8_t Manual() const { return m_manual; }

    std::string GetValueText() override;
    void Process() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    int GetManualChoices(std::string& text, std::size_t maxLength) override;
    void SetValueFromText(std::string_view text) override;
    void StateChanged(TNodCommand kind) override;
    // The compact pages' block: automatic, forced to the true text or forced to the false text.
    void WriteCompactParams(THTMLPage& html) override;

protected:
    // For the classes that read their input: stores it and notifies Input on a change.
    void StoreInput(bool input);

private:
    bool m_input = false;
    bool m_valueOn = false;
    bool m_output = false;
    std::int8_t m_manual = 0;
    std::string m_trueStr = "ON";
    std::string m_falseStr = "OFF";
    std::int32_t m_outUpDelay = 0;
    std::int32_t m_outDownDelay = 0;
    std::int32_t m_outMinDelay = 0;
    std::int32_t m_outMaxDelay = 0;
    TOutputTiming m_timing {};
};

class TNodRessBasicDigitalIn : public TNodRessBasicDigital {
public:
    DORVAN_NOD_CLASS(TNodRessBasicDigitalIn);
};

class TNodRessBasicDigitalOut : public TNodRessBasicDigital {
public:
    DORVAN_NOD_CLASS(TNodRessBasicDigitalOut);
};

// Property IDs of the analog family.
namespace TRessAnalogProp {
inline constexpr std::int32_t Input = 27;
inline constexpr std::int32_t Value = 28;
inline constexpr std::int32_t Output = 29;
inline constexpr std::int32_t InFA = 30;
inline constexpr std::int32_t InFB = 31;
inline constexpr std::int32_t Manual = 32;
inline constexpr std::int32_t ManualVal = 33;
inline constexpr std::int32_t Hysteresis = 34;
inline constexpr std::int32_t Unit = 35;
inline constexpr std::int32_t Integer = 36;
inline constexpr std::int32_t Decimal = 37;
inline constexpr std::int32_t MinLimit = 38;
inline constexpr std::int32_t MinLevel = 39;
inline constexpr std::int32_t MaxLimit = 40;
inline constexpr std::int32_t MaxLevel = 41;
inline constexpr std::int32_t WMin = 42;
inline constexpr std::int32_t WMax = 43;
inline constexpr std::int32_t WHysteresis = 44;
inline constexpr std::int32_t OutFA = 45;
inline constexpr std::int32_t OutFB = 46;
inline constexpr std::int32_t FArgs = 47;
inline constexpr std::int32_t InLink = 48;
} // namespace TRessAnalogProp

class TNodRessBasicAnalog : public TNodRessBasic {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessBasicAnalog);
    TNodRessBasicAnalog();

    double Input() const { return m_input; }
    double Value() const { return m_valueNow; }
    double Output() const { return m_output; }
    [[nodiscard]] bool MinLevel() const { return m_minLevel; }
    [[nodiscard]] bool MaxLevel() const { return m_maxLevel; }
    THysteresisState WindowState() const { return m_window.state; }
    std::int8_t Manual() const { return m_manual; }

    std::string GetValueText() override;
    std::string GetUnitText() const override { return m_unit; }
    void Process() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    int GetManualChoices(std::string& text, std::size_t maxLength) override;
    void SetValueFromText(std::string_view text) override;
    char GetStateChar() const override;
    // State character, blank, unit on 3 characters, ":", the value right-aligned on 10.
    std::string GetLabel16() override;
    void StateChanged(TNodCommand kind) override;
    // The compact pages' block: automatic or forced, with the forced value.
    void WriteCompactParams(THTMLPage& html) override;
    // The page: the witness window's thresholds on the witness tab; tab 10 the status with the automatic or
    // forced value and the thresholds; tab 32 (installers) the input processing: the conversion, the forced
    // value, the unit with its digits and dead band, the limit values.
    void WriteWitnessSettings(THTMLPage& html, bool editable) override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

protected:
    void StoreInput(double input);
    // A clamp of Output that a class sets (applied when the minimum is below the maximum), and the fault of
    // its source.
    void SetOutputRange(double minimum, double maximum)
    {
        m_outputMin = minimum;
        m_outputMax = maximum;
    }
    void SetInputFault(bool on) { m_inputFault = on; }
    // The witness window's low threshold (WMin) as a class's creation gives it.
    void SetWindowLow(double low) { m_wMin = low; }

private:
    std::int8_t IntegerDigits();
    std::int8_t Decimals();
    void WriteWindowHysteresis(const QodValue& value);

    double m_input = 0;
    double m_valueNow = 0;
    double m_output = 0;
    double m_inFA = 1;
    double m_inFB = 0;
    std::int8_t m_manual = 0;
    double m_manualVal = 0;
    double m_hysteresis = 0;
    std::string m_unit;
    double m_minLimit = 0;
    bool m_minLevel = false;
    double m_maxLimit = 0;
    bool m_maxLevel = false;
    double m_outFA = 1;
    double m_outFB = 0;
    double m_wMin = 10;
    double m_wMax = 90;
    double m_wHysteresis = 1;
    THysteresisAlarm m_window {};
    double m_outputMin = 0;
    double m_outputMax = 0;
    bool m_inputFault = false;
};

// Property IDs of the string family.
namespace TRessStringProp {
inline constexpr std::int32_t Output = 27;
inline constexpr std::int32_t Manual = 28;
inline constexpr std::int32_t TrueStr = 29;
inline constexpr std::int32_t InLink = 30;
} // namespace TRessStringProp

class TNodRessBasicString : public TNodRessBasic {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessBasicString);
    TNodRessBasicString();

    const std::string& Output() const { return m_output; }
    std::int8_t Manual() const { return m_manual; }

    std::string GetValueText() override;
    void Process() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;

protected:
    void StoreInputText(std::string_view text);

private:
    std::string m_output;
    std::int8_t m_manual = 0;
    std::string m_trueStr = "---";
    std::string m_inputText;
};

// The ready classes: the input linked to a node of the tree (InLink).
class TNodRessDigital : public TNodRessBasicDigital {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessDigital);
    void ReadInput() override;
    void SetFromText(int flag, std::string_view text) override;
    void ChildRemoved(TNod& child) override;

private:
    TRessInputRef<TNodPropIOInBoolean> m_inLink;
};

class TNodRessAnalog : public TNodRessBasicAnalog {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessAnalog);
    void StateChanged(TNodCommand kind) override;
    void ReadInput() override;
    void SetFromText(int flag, std::string_view text) override;
    void ChildRemoved(TNod& child) override;

private:
    TRessInputRef<TNodPropIOInAnalog> m_inLink;
};

class TNodRessString : public TNodRessBasicString {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessString);
    void ReadInput() override;
    void SetFromText(int flag, std::string_view text) override;
    void ChildRemoved(TNod& child) override;

private:
    TRessInputRef<TNodPropIOInString> m_inLink;
};

// What every resource with an input link shares (the exchange variables too): SetFromText on an input no
// link feeds (digital: a state letter "1", "A" or "a" with the flag, else a Boolean text; text: only without
// the flag), and the 16-character label of an analog value (state character, blank, unit on 3, ":", the
// value right-aligned on 10).
void RessSetInputFromText(TNodPropIOInBoolean* input, int flag, std::string_view text);
void RessSetInputFromText(TNodPropIOInString* input, int flag, std::string_view text);
std::string RessAnalogLabel16(char state, std::string_view unit, int decimals, double value);

void RegisterRessBasicClasses(TNodClassRegistry& registry);
