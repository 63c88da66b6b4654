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

// The processing tabs of the value families, offered to installers (level 3).
namespace TRessBasicPage {
inline constexpr std::int32_t InputProcessing = 32;
inline constexpr std::int32_t OutputProcessing = 33;
} // namespace TRessBasicPage

// Store texts of the value families' pages and of the rows their field-bus channels add.
namespace TRessBasicText {
inline constexpr std::int32_t StatusColon = 1620929; // "Status:"
inline constexpr std::int32_t InputProcessing = 3713801; // "Input processing"
inline constexpr std::int32_t OutputProcessing = 3714701; // "Output processing"
inline constexpr std::int32_t OperationValue = 6733001; // "Operation Value"
inline constexpr std::int32_t TrueLegend = 3964601; // "True Legend"
inline constexpr std::int32_t FalseLegend = 3964701; // "False Legend"
inline constexpr std::int32_t Conversion = 6760001; // "Conversion F(x)=Ax+B"
inline constexpr std::int32_t BeginningValue = 6760301; // "Beginning Value"
inline constexpr std::int32_t Link = 6760601; // "Link"
inline constexpr std::int32_t DelayUp = 6760901; // "Delay False>True (s)"
inline constexpr std::int32_t DelayDown = 6761201; // "Delay True>False (s)"
inline constexpr std::int32_t MinimumTrue = 6761501; // "Minimum Term True (s)"
inline constexpr std::int32_t MaximumTrue = 6761801; // "Maximum Term True (s)"
inline constexpr std::int32_t Value = 4106901; // "Value"
inline constexpr std::int32_t InputParameters = 6762101; // "Input Parameters"
inline constexpr std::int32_t OutputParameters = 3962801; // "Output Parameters"
inline constexpr std::int32_t CommandLink = 6762401; // "Command Link"
inline constexpr std::int32_t NoiseFilter = 6762701; // "Noise filter"
inline constexpr std::int32_t OffsetAdjustment = 6763001; // "Offset adjustment"
inline constexpr std::int32_t ConversionType = 6763301; // "Conversion type"
inline constexpr std::int32_t MinimumPulse = 6763601; // "Minimum pulse (s)"
inline constexpr std::int32_t CountOnFall = 6763901; // "Counting on the descending front"
inline constexpr std::int32_t InputInversion = 6764201; // "Input inversion"
inline constexpr std::int32_t ControlInversion = 6764501; // "Control Inversion"
inline constexpr std::int32_t SafetyOutput = 3964401; // "Safety output value"
inline constexpr std::int32_t OutputLimited = 6764801; // "Output is limited to 0..100%"
inline constexpr std::int32_t IntegrationMs = 6765101; // "Integration (ms)"
} // namespace TRessBasicText

class TNodRessBasic : public TNodRess {
public:
    DORVAN_NOD_CLASS(TNodRessBasic);
    TNodRessBasic();

    // First step of every cycle: the class stores its raw input.
    virtual void ReadInput() { }
    // Last step of every cycle: the class takes the output.
    virtual void WriteOutput() { }
    // Whether ReadInput reads only what tells its changes to the resource (an input whose link pushes) and
    // WriteOutput sends nothing: the resource may then sleep at rest. False here: a field-bus channel reads
    // and writes its module at every cycle.
    [[nodiscard]] virtual bool InputTellsChanges() { return false; }
    // The rows of the input-processing tab (32) and of the output-processing tab (33) that belong to the
    // class: its link, its field-bus settings. Written inside the tab's form table; nothing here.
    virtual void WriteInputRows(THTMLPage& html) { (void)html; }
    virtual void WriteOutputRows(THTMLPage& html) { (void)html; }

    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    // Installers get the two processing tabs.
    void WriteExtraActions(THTMLPage& html) override;

protected:
    // The first rows of the status tab: the form table, "Status:" with the display value and a rule. The
    // caller writes its choices, ends the table and offers the acknowledgement.
    void WriteStatusHead(THTMLPage& html);
    // The automatic/manual choice is offered to who may command the resource; installers reach the
    // processing tabs.
    [[nodiscard]] bool MayChooseManual(const THTMLPage& html);
    [[nodiscard]] static bool MayProcess(const THTMLPage& html);
};

// A form row holding the link editor of an input property of the page's node (nothing without it).
void RessWriteInputLinkRow(THTMLPage& html, std::int32_t labelNumber, TNod* input);
// The status tab's acknowledgement (Ress_Page.cpp): a button, for who may command the resource, while its
// witness waits for one.
void RessWriteAcknowledgeButton(THTMLPage& html, TNodRess& ress);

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
    // Settled while the output waits for no delay: the value is the accepted one and no minimum or maximum
    // time on holds the output.
    [[nodiscard]] bool ProcessSettled() override;
    void RestartSettledTimers() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    int GetManualChoices(std::string& text, std::size_t maxLength) override;
    void SetValueFromText(std::string_view text) override;
    void StateChanged(TNodCommand kind) override;
    // The compact pages' block: automatic, forced to the true text or forced to the false text.
    void WriteCompactParams(THTMLPage& html) override;
    // Tab 10: the status and the choice of three; tab 32: the class's input rows, the choice and the two
    // legends; tab 33: the four output delays and the class's output rows.
    void ParameterPage(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

protected:
    // For the classes that read their input: stores it and notifies Input on a change.
    void StoreInput(bool input);

private:
    void TakeDelays();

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
    // No timer: settled as soon as a cycle changed nothing.
    [[nodiscard]] bool ProcessSettled() override { return InputTellsChanges(); }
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
    // forced value and the thresholds; tab 32 (installers) the class's input rows, the input conversion, the
    // forced value, the unit with its digits and dead band, the limit values; tab 33 the output conversion
    // and the class's output rows.
    void WriteWitnessSettings(THTMLPage& html, bool editable) override;
    void ParameterPage(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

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
    [[nodiscard]] bool ProcessSettled() override { return InputTellsChanges(); }
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    // A text has no processing tabs.
    void WriteExtraActions(THTMLPage& html) override { (void)html; }
    // Tab 10: the status, the choice between the input and the manual text, the manual text.
    void ParameterPage(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

protected:
    void StoreInputText(std::string_view text);

private:
    std::string m_output;
    std::int8_t m_manual = 0;
    std::string m_trueStr = "---";
    std::string m_inputText;
};

// The ready classes: the input linked to a node of the tree (InLink), whose editor their input tab holds
// under "Beginning Value".
class TNodRessDigital : public TNodRessBasicDigital {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessDigital);
    void ReadInput() override;
    void WriteInputRows(THTMLPage& html) override;
    void SetFromText(int flag, std::string_view text) override;
    void ChildRemoved(TNod& child) override;

    // Its link pushes (or it has none): the resource sleeps at rest.
    [[nodiscard]] bool InputTellsChanges() override;

private:
    TRessInputRef<TNodPropIOInBoolean> m_inLink;
};

class TNodRessAnalog : public TNodRessBasicAnalog {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessAnalog);
    void StateChanged(TNodCommand kind) override;
    void ReadInput() override;
    void WriteInputRows(THTMLPage& html) override;
    void SetFromText(int flag, std::string_view text) override;
    void ChildRemoved(TNod& child) override;

    // Its link pushes (or it has none): the resource sleeps at rest.
    [[nodiscard]] bool InputTellsChanges() override;

private:
    TRessInputRef<TNodPropIOInAnalog> m_inLink;
};

class TNodRessString : public TNodRessBasicString {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessString);
    void ReadInput() override;
    void WriteInputRows(THTMLPage& html) override;
    void SetFromText(int flag, std::string_view text) override;
    void ChildRemoved(TNod& child) override;

    // Its link pushes (or it has none): the resource sleeps at rest.
    [[nodiscard]] bool InputTellsChanges() override;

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
