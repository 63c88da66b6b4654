#pragma once

// The regulation resources: a PID regulator, three-point valves and the outputs a KelBUS module offers in
// place of a regulated valve.
//
//   TNodRessPID              (509)  a PID regulator: Output 0..100 % from Measure and SetPoint, once every
//                                   LoopTime seconds; Manual holds it closed (0) or open (2); its witness is on
//                                   while the measure is out of WMin..WMax (with WHysteresis)
//   TNodRess_PID_SVAxxx             a PID that drives a three-point valve: each period's change of the output
//                                   becomes a motion time in tenths of a second (positive opens), at most two
//                                   periods' worth; Stop closes the valve for 2 x RangeDelay seconds
//   TNodRess_PID_SVA         (676)  the same on the PC alone: it switches Open and Close itself, in whole seconds
//   TNodRessKelBus_PID_SVA   (570)  the same on a KelBUS module, which times the motion and reports it
//   TNodRess_SVAxxx                 a three-point valve without regulator: SetValveCommand is its entry
//   TNodRessKelBus_SVA       (507)  that valve on a KelBUS module
//   TNodRessKelBus_SV2DO     (561)  the two plain digital outputs a regulated-valve channel can be set to be
//   TNodRessXXX_AV                  a PID that drives an analogue output (a valve position in %)
//   TNodRessKelBus_AV        (574)  that output on a KelBUS module, sent as a byte (x 2.55, truncated)
//
// Each is a resource and owns only its property children. The regulator's record lives in memory: after a
// restart the regulator starts again from its held or zero output; only the properties are saved. Motion
// commands sent to a module are saturated to -32768..32767 tenths; nothing is ever sent from a page directly.

#include "kelbus/KelBUS.h"
#include "kernel/K2Regulation.h"
#include "resources/Ress.h"
#include "resources/Sprite.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace TRessPIDProp {
inline constexpr std::int32_t Measure = 27;
inline constexpr std::int32_t SetPoint = 28;
inline constexpr std::int32_t Reverse = 29;
inline constexpr std::int32_t Reset = 30;
inline constexpr std::int32_t SetMax = 31;
inline constexpr std::int32_t SetMin = 32;
inline constexpr std::int32_t Output = 33;
inline constexpr std::int32_t Manual = 34;
inline constexpr std::int32_t PIDKind = 35;
inline constexpr std::int32_t CoefP = 36;
inline constexpr std::int32_t CoefI = 37;
inline constexpr std::int32_t CoefD = 38;
inline constexpr std::int32_t LoopTime = 39;
inline constexpr std::int32_t Unit = 40;
inline constexpr std::int32_t Decimal = 41;
inline constexpr std::int32_t WMin = 42;
inline constexpr std::int32_t WMax = 43;
inline constexpr std::int32_t WHysteresis = 44;
// The PID valves.
inline constexpr std::int32_t Stop = 45;
inline constexpr std::int32_t Close = 46;
inline constexpr std::int32_t Open = 47;
inline constexpr std::int32_t RangeDelay = 48;
// The PID analogue outputs.
inline constexpr std::int32_t Maximum = 45;
inline constexpr std::int32_t Minimum = 46;
inline constexpr std::int32_t DefAO = 47;
} // namespace TRessPIDProp

namespace TRessValveProp {
inline constexpr std::int32_t Close = 27;
inline constexpr std::int32_t Open = 28;
} // namespace TRessValveProp

namespace TRessSV2DOProp {
inline constexpr std::int32_t DO1In = 27;
inline constexpr std::int32_t DO1 = 28;
inline constexpr std::int32_t DO1Manual = 29;
inline constexpr std::int32_t DO1True = 30;
inline constexpr std::int32_t DO1False = 31;
inline constexpr std::int32_t DO1Def = 32;
inline constexpr std::int32_t DO2In = 33;
inline constexpr std::int32_t DO2 = 34;
inline constexpr std::int32_t DO2Manual = 35;
inline constexpr std::int32_t DO2True = 36;
inline constexpr std::int32_t DO2False = 37;
inline constexpr std::int32_t DO2Def = 38;
inline constexpr std::int32_t Step = 6; // DO2's IDs are DO1's + 6
} // namespace TRessSV2DOProp

// A command in tenths saturated to the 16 bits a module takes.
std::int16_t SatInt16(std::int32_t value);
// The motion command of one regulator period: the output change `delta` (in %) as tenths of a second of a
// valve whose full stroke takes `rangeDelay` seconds, never more than two periods, never 0 for a change.
std::int32_t PIDValveCommand(double delta, std::int32_t rangeDelay, std::int32_t loopTime);

// ---- PID regulator

class TNodRessPID : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPID);
    TNodRessPID();

    static constexpr double kCoefMin = kPIDCoefficientMin;
    static constexpr double kValueMax = 99999999999999.0;

    const TPIDReg& Regulator() const { return m_reg; }
    double Output() const { return m_output; }
    std::int8_t Manual() const { return m_manual; }
    THysteresisState WitnessState() const { return m_window.state; }
    // Set by the cycle in which the regulator made its step; the classes that follow it clear it.
    [[nodiscard]] bool TakeStepped() { return std::exchange(m_stepped, false); }

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void Process() override;
    std::string GetValueText() override;
    char GetStateChar() const override;
    std::string GetLabel16() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

protected:
    double ReadAnalog(TRessInputRef<TNodPropIOInAnalog>& ref, std::int32_t id);
    bool ReadBool(TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t id);
    double Measure() { return ReadAnalog(m_measure, TRessPIDProp::Measure); }
    double SetPointValue() { return ReadAnalog(m_setPoint, TRessPIDProp::SetPoint); }
    int Decimals();
    // The regulation tab's rows of the subclass (the valve's stroke, the output's limits).
    virtual void WriteRegulationRows(THTMLPage& html) { (void)html; }
    // The value text of the regulator alone.
    std::string RegulatorText();
    TPIDReg m_reg {};

private:
    [[nodiscard]] bool GetParam(std::int32_t id, QodValue& value) const;
    void SetParam(std::int32_t id, const QodValue& value);

    TRessInputRef<TNodPropIOInAnalog> m_measure;
    TRessInputRef<TNodPropIOInAnalog> m_setPoint;
    TRessInputRef<TNodPropIOInBoolean> m_reverse;
    TRessInputRef<TNodPropIOInBoolean> m_reset;
    TRessInputRef<TNodPropIOInBoolean> m_setMax;
    TRessInputRef<TNodPropIOInBoolean> m_setMin;
    double m_output = 0;
    std::int8_t m_manual = 0;
    std::string m_unit;
    THysteresisAlarm m_window { 20.0, 80.0, 2.0, THysteresisState::Normal };
    bool m_stepped = false;
};

// ---- PID valves

// ---- the sprite of a regulated three-point valve

namespace TSpriteSVAProp {
inline constexpr std::int32_t Manual = 2;
inline constexpr std::int32_t Measure = 3;
inline constexpr std::int32_t SetPoint = 4;
inline constexpr std::int32_t Mode = 5;
} // namespace TSpriteSVAProp

// TNodSpriteSVA: the regulator's mode icon (held closed, automatic, held open), the valve's motion icon
// (opening wins over closing, else at rest), and the measured and set-point temperatures with one decimal.
// Its settings say which of the four it shows.
class TNodSpriteSVA : public TNodSprite {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSpriteSVA);

    // Library pictures (GIF).
    static constexpr std::int32_t kForcedClosedImage = 1532515;
    static constexpr std::int32_t kAutomaticImage = 1531329;
    static constexpr std::int32_t kForcedOpenImage = 1532342;
    static constexpr std::int32_t kOpeningImage = 1530911;
    static constexpr std::int32_t kClosingImage = 1531005;
    static constexpr std::int32_t kSleepImage = 1531099;
    static constexpr std::int32_t kMeasureImage = 1526360;
    static constexpr std::int32_t kSetPointImage = 1526490;

    // `mode` is the regulator's Manual: 0 held closed, 1 automatic, 2 held open; any other shows no icon.
    void WriteSVASprite(THTMLPage& html, bool closing, bool opening, int mode, double setPoint, double measure);
    void WriteSettings(THTMLPage& html) override;

private:
    bool m_manual = false;
    bool m_measure = true;
    bool m_setPoint = true;
    bool m_mode = true;
};

class TNodRess_PID_SVAxxx : public TNodRessPID {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRess_PID_SVAxxx);

    std::int32_t Command() const { return m_command; }
    [[nodiscard]] bool CommandPending() const { return m_pending; }
    std::int16_t Motion() const { return m_motion; }
    [[nodiscard]] bool OpenOutput() const { return m_open; }
    [[nodiscard]] bool CloseOutput() const { return m_close; }
    std::int16_t RangeDelay() const { return m_rangeDelay; }

    // Tenths of a second: positive opens, negative closes, 0 stops.
    virtual void SetValveCommand(std::int32_t command);

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void Process() override;
    std::string GetValueText() override;
    const TNodClass* SpriteClass() const override { return &TNodSpriteSVA::StaticClass(); }
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

protected:
    // Open and Close after the sign of a motion (the module's, or the PC's pulse).
    void SetOutputs(bool open, bool close);
    // One of them, as a module reports it.
    void SetValveFlag(bool open, bool on) { open ? SetOutputs(on, m_close) : SetOutputs(m_open, on); }
    void WriteRegulationRows(THTMLPage& html) override;

    bool m_pending = false;
    std::int32_t m_command = 0;
    std::int16_t m_motion = 0;

private:
    TRessInputRef<TNodPropIOInBoolean> m_stop;
    bool m_close = false;
    bool m_open = false;
    std::int16_t m_rangeDelay = 120;
    std::int32_t m_stopDeadline = 0;
};

class TNodRess_PID_SVA : public TNodRess_PID_SVAxxx {
public:
    DORVAN_NOD_CLASS(TNodRess_PID_SVA);
    void Process() override;

private:
    std::int32_t m_pulseDeadline = 0;
};

// What the KelBUS valve channels share: the two bytes of a command and the trailing motion of an answer.
class TKelbusValveChannel : public TKelbusChannel {
public:
    TKelbusValve ValveKind() const override { return TKelbusValve::ThreePoint; }
    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;
    [[nodiscard]] bool KelbusCommand(std::uint8_t code, std::string& request) override;
    [[nodiscard]] bool KelbusValveCommand(std::string& request) override;
    void KelbusValveMotion(std::string_view answer, std::size_t& at) override;

protected:
    // The valve's pending command, taken (false when none).
    [[nodiscard]] virtual bool TakeCommand(std::int16_t& command) = 0;
    virtual void SetMotion(std::int16_t motion) = 0;
};

class TNodRessKelBus_PID_SVA : public TNodRess_PID_SVAxxx, public TKelbusValveChannel {
public:
    DORVAN_NOD_CLASS(TNodRessKelBus_PID_SVA);
    void SetValveCommand(std::int32_t command) override;
    [[nodiscard]] bool ValveCommandWaiting() const override { return m_pending; }

protected:
    [[nodiscard]] bool TakeCommand(std::int16_t& command) override;
    void SetMotion(std::int16_t motion) override;
};

// ---- valve without regulator

class TNodRess_SVAxxx : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRess_SVAxxx);
    TNodRess_SVAxxx();

    std::int32_t Command() const { return m_command; }
    [[nodiscard]] bool CommandPending() const { return m_pending; }
    std::int32_t Motion() const { return m_motion; }
    [[nodiscard]] bool OpenOutput() const { return m_open; }
    [[nodiscard]] bool CloseOutput() const { return m_close; }

    virtual void SetValveCommand(std::int32_t command);

    std::string GetValueText() override;
    void ParameterPage(THTMLPage& html) override;

protected:
    void ApplyMotion(std::int32_t motion);
    void SetValveFlag(bool open, bool on);

    bool m_pending = false;
    std::int32_t m_command = 0;
    std::int32_t m_motion = 0;

private:
    bool m_close = false;
    bool m_open = false;
};

class TNodRessKelBus_SVA : public TNodRess_SVAxxx, public TKelbusValveChannel {
public:
    DORVAN_NOD_CLASS(TNodRessKelBus_SVA);
    void SetValveCommand(std::int32_t command) override;
    [[nodiscard]] bool ValveCommandWaiting() const override { return m_pending; }

protected:
    [[nodiscard]] bool TakeCommand(std::int16_t& command) override;
    void SetMotion(std::int16_t motion) override;
};

// ---- two digital outputs

class TNodRessKelBus_SV2DO : public TNodRess, public TKelbusChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBus_SV2DO);
    TNodRessKelBus_SV2DO();

    [[nodiscard]] bool DO1() const { return m_do1; }
    [[nodiscard]] bool DO2() const { return m_do2; }
    [[nodiscard]] bool ModuleDO1() const { return m_moduleDO1; }
    [[nodiscard]] bool ModuleDO2() const { return m_moduleDO2; }

    TKelbusValve ValveKind() const override { return TKelbusValve::TwoOutputs; }
    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;
    [[nodiscard]] bool KelbusCommand(std::uint8_t code, std::string& request) override;
    [[nodiscard]] bool KelbusValveCommand(std::string& request) override;

    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void Process() override;
    std::string GetValueText() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

private:
    bool m_do1 = false;
    bool m_do2 = false;
    std::int8_t m_manual1 = 0; // 0 automatic, 1 held true, 2 held false
    std::int8_t m_manual2 = 0;
    std::string m_true1 = "ON";
    std::string m_true2 = "ON";
    std::string m_false1 = "OFF";
    std::string m_false2 = "OFF";
    bool m_def1 = false; // what the module applies when it loses the bus
    bool m_def2 = false;
    bool m_moduleDO1 = false;
    bool m_moduleDO2 = false;
    TRessInputRef<TNodPropIOInBoolean> m_in1;
    TRessInputRef<TNodPropIOInBoolean> m_in2;
};

// ---- PID analogue output

class TNodRessXXX_AV : public TNodRessPID {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessXXX_AV);

    std::uint8_t OutputByte() const { return m_outputByte; }
    std::uint8_t SafetyByte() const;
    std::int8_t DefAO() const { return m_defAO; }

    void Process() override;

protected:
    void WriteRegulationRows(THTMLPage& html) override;

private:
    [[nodiscard]] bool GetLimit(std::int32_t id, QodValue& value) const;
    void SetLimit(std::int32_t id, const QodValue& value);

    std::int8_t m_defAO = 0;
    std::uint8_t m_outputByte = 0;
};

class TNodRessKelBus_AV : public TNodRessXXX_AV, public TKelbusChannel {
public:
    DORVAN_NOD_CLASS(TNodRessKelBus_AV);
    std::uint8_t ModuleByte() const { return m_moduleByte; }

    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;
    [[nodiscard]] bool KelbusCommand(std::uint8_t code, std::string& request) override;

private:
    std::uint8_t m_moduleByte = 0;
};

void RegisterKelbusPIDClasses(TNodClassRegistry& registry);
