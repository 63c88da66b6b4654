#pragma once

// The channel resources of the Nexa I/O modules. Each takes one fixed-size record of its module's sub-reply
// and gives one record for its sub-request (little-endian: a flags byte, then a 16-bit value in a 3-byte
// record or a 32-bit value in a 5-byte one):
//
//   TNodRessNexaDI      (225)  digital input: state, fault, the module's pulse counter (preset when the module
//                              has none or Clear turns true), integration in ms or AC
//   TNodRessNexaDO      (226)  digital output: simple, positive or negative pulse (10 ms steps), tele-breaker
//   TNodRessNexaDOCP    (229)  chrono-proportional output: each new ratio sent once, then the configuration
//   TNodRessNexaAI      (227)  analogue input: nine conversions (volts, mA, ohms, Pt100, Pt1000, Ni1000)
//   TNodRessNexaAO      (228)  analogue output in volts or milliamperes, direct or in % of the range
//   TNodRessNexaAVA     (231)  a PID's output on such an analogue output
//   TNodRessNexa_SVA    (232)  a three-point valve on a pair of outputs (open on the first, close on the
//   TNodRessNexaPID_SVA (230)  second), plain or regulated; the module times the pulse
//
// Channels are made, replaced and freed by their module; they own their property children only. A new
// channel stays inactive until the operator enables it, and its records say so.

#include "kelbus/Ress_KelBUS_PID.h"
#include "resources/Ress_Basic.h"

#include <cstdint>
#include <string>
#include <string_view>

// Record sizes.
inline constexpr std::size_t kNexaShortRecord = 3;
inline constexpr std::size_t kNexaLongRecord = 5;

// Appends a record: the flags byte, then the value little-endian on 2 or 4 bytes.
void NexaPutRecord(std::string& out, std::uint8_t flags, std::uint32_t value, std::size_t size);
// The value of a 5-byte record (0 when shorter).
std::uint32_t NexaRecordValue(std::string_view record);
// The divisor of a sensor code (1 for an unknown code) and the sensor code of a conversion 0..8.
double NexaSensorDivisor(std::uint8_t sensor);
std::uint8_t NexaSensorCode(int convert);
// The value of a conversion 0..8 for a measured value (already divided by its sensor's divisor).
double NexaConvert(int convert, double measured);

// What a module asks of each of its channel resources.
class TNexaChannel {
public:
    virtual ~TNexaChannel() = default;
    virtual void EncodeRecord(std::string& request) = 0;
    virtual void DecodeRecord(std::string_view record) = 0;
};

// A valve on a pair of outputs: the open record on the pair's first channel, the close record on its second.
class TNexaValve {
public:
    virtual ~TNexaValve() = default;
    void EncodeValve(bool open, std::string& request);
    void DecodeValve(bool open, std::uint8_t flags);

protected:
    [[nodiscard]] virtual bool ValveActive() const = 0;
    virtual std::int32_t& ValveCommand() = 0;
    virtual bool& ValvePending() = 0;
    virtual void SetValveOutput(bool open, bool on) = 0;
};

namespace TNexaDIProp {
inline constexpr std::int32_t AC = 37;
inline constexpr std::int32_t Integration = 38;
inline constexpr std::int32_t Not = 39;
inline constexpr std::int32_t Fall = 40;
inline constexpr std::int32_t Clear = 41;
inline constexpr std::int32_t CountIndex = 42;
} // namespace TNexaDIProp

class TNodRessNexaDI : public TNodRessBasicDigitalIn, public TNexaChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNexaDI);
    std::int32_t CountIndex() const { return m_countIndex; }
    [[nodiscard]] bool PresetPending() const { return m_presetPending; }

    void EncodeRecord(std::string& request) override;
    void DecodeRecord(std::string_view record) override;
    void ReadInput() override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    // "Input Parameters": AC integration (a 501 only), the integration time unless AC, the falling edge,
    // the inversion.
    void WriteInputRows(THTMLPage& html) override;

private:
    bool m_ac = false;
    std::int32_t m_integration = 0;
    bool m_not = false;
    bool m_fall = false;
    std::int32_t m_countIndex = 0;
    bool m_state = false;
    bool m_presetPending = false;
};

namespace TNexaDOProp {
inline constexpr std::int32_t InLink = 37;
inline constexpr std::int32_t BackValue = 38;
inline constexpr std::int32_t Kind = 39;
inline constexpr std::int32_t Not = 40;
inline constexpr std::int32_t DefValue = 41;
inline constexpr std::int32_t Delay = 42;
} // namespace TNexaDOProp

class TNodRessNexaDO : public TNodRessBasicDigitalOut, public TNexaChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNexaDO);
    [[nodiscard]] bool BackValue() const { return m_backValue; }
    [[nodiscard]] bool EffectiveOutput() const { return m_effective; }
    // The working mode, 0 (a new channel) read as 1.
    int Mode() const { return m_kind < 1 ? 1 : m_kind; }

    void EncodeRecord(std::string& request) override;
    void DecodeRecord(std::string_view record) override;
    void ReadInput() override;
    void WriteOutput() override;
    void SetFromText(int flag, std::string_view text) override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    // The command link; "Output Parameters": the inversion (modes 1 and 4), the safety value, the working
    // mode and the pulse time (modes 2 and 3, ms) or the tele-breaker's longest on-time (mode 4, s).
    void WriteInputRows(THTMLPage& html) override;
    void WriteOutputRows(THTMLPage& html) override;

private:
    void WriteDelay(const QodValue& value);

    TRessInputRef<TNodPropIOInBoolean> m_inLink;
    bool m_backValue = false;
    std::int8_t m_kind = 0;
    bool m_not = false;
    bool m_defValue = false;
    std::int32_t m_delay = 0;
    bool m_lastCommand = false;
    std::int32_t m_breakerDeadline = 0;
    bool m_effective = false;
};

namespace TNexaDOCPProp {
inline constexpr std::int32_t InLink = 27;
inline constexpr std::int32_t Output = 28;
inline constexpr std::int32_t DefValue = 29;
inline constexpr std::int32_t Period = 30;
inline constexpr std::int32_t Manual = 31;
inline constexpr std::int32_t ManualVal = 32;
} // namespace TNexaDOCPProp

class TNodRessNexaDOCP : public TNodRess, public TNexaChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNexaDOCP);
    TNodRessNexaDOCP();
    std::int32_t Ratio() const { return m_output; }

    void EncodeRecord(std::string& request) override;
    void DecodeRecord(std::string_view record) override { (void)record; }
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void Process() override;
    std::string GetValueText() override;
    [[nodiscard]] bool GetManualState(bool& manual) const override;
    // Installers get tab 13 "Parameters": the command link, the manual ratio, the safety value, the period;
    // tab 10 adds the manual ratio to the status.
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

private:
    TRessInputRef<TNodPropIOInInteger> m_inLink;
    std::int32_t m_output = 0;
    bool m_defValue = false;
    std::int32_t m_period = 0;
    std::int8_t m_manual = 0;
    std::int32_t m_manualVal = 0;
    std::uint8_t m_pendingRatio = 0; // bit 7: a new ratio to send
};

namespace TNexaAIProp {
inline constexpr std::int32_t Offset = 48;
inline constexpr std::int32_t Convert = 49;
inline constexpr std::int32_t Filter = 50;
} // namespace TNexaAIProp

class TNodRessNexaAI : public TNodRessBasicAnalog, public TNexaChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNexaAI);
    double Measured() const { return m_measured; }

    void EncodeRecord(std::string& request) override;
    void DecodeRecord(std::string_view record) override;
    void ReadInput() override;
    void StateChanged(TNodCommand kind) override;
    // "Input Parameters": the 50-60 Hz filter (a 503 or 511 of firmware 0x200 on), the offset, the
    // conversion.
    void WriteInputRows(THTMLPage& html) override;

private:
    double m_offset = 0;
    std::int8_t m_convert = 1;
    bool m_filter = false;
    double m_measured = 0;
    std::uint8_t m_sensor = 0;
};

namespace TNexaAOProp {
inline constexpr std::int32_t InLink = 48;
inline constexpr std::int32_t DefAO = 49;
inline constexpr std::int32_t Average = 50;
inline constexpr std::int32_t Convert = 51;
inline constexpr std::int32_t AVAConvert = 48;
} // namespace TNexaAOProp

// The value of an analogue output record: 10 V is 10000, 20 mA 20000; in % of the range 100 reaches both.
std::uint32_t NexaAnalogValue(int convert, bool percent, double x);

class TNodRessNexaAO : public TNodRessBasicAnalog, public TNexaChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNexaAO);

    void EncodeRecord(std::string& request) override;
    void DecodeRecord(std::string_view record) override;
    void ReadInput() override;
    void WriteOutput() override;
    void SetFromText(int flag, std::string_view text) override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    // The command link and the percent choice; "Output Parameters": the signal and the safety value in its
    // unit.
    void WriteInputRows(THTMLPage& html) override;
    void WriteOutputRows(THTMLPage& html) override;

private:
    TRessInputRef<TNodPropIOInAnalog> m_inLink;
    double m_defAO = 0;
    bool m_average = false;
    std::int8_t m_convert = 0;
    double m_send = 0;
    bool m_safetyPending = true;
};

class TNodRessNexaAVA : public TNodRessXXX_AV, public TNexaChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNexaAVA);

    void EncodeRecord(std::string& request) override;
    void DecodeRecord(std::string_view record) override;
    void PropChanged(TNod& node) override;

protected:
    void WriteRegulationRows(THTMLPage& html) override;

private:
    std::int8_t m_convert = 0;
    bool m_safetyPending = true;
};

class TNodRessNexa_SVA : public TNodRess_SVAxxx, public TNexaValve {
public:
    DORVAN_NOD_CLASS(TNodRessNexa_SVA);

protected:
    [[nodiscard]] bool ValveActive() const override { return Active(); }
    std::int32_t& ValveCommand() override { return m_command; }
    bool& ValvePending() override { return m_pending; }
    void SetValveOutput(bool open, bool on) override;
};

class TNodRessNexaPID_SVA : public TNodRess_PID_SVAxxx, public TNexaValve {
public:
    DORVAN_NOD_CLASS(TNodRessNexaPID_SVA);

protected:
    [[nodiscard]] bool ValveActive() const override { return Active(); }
    std::int32_t& ValveCommand() override { return m_command; }
    bool& ValvePending() override { return m_pending; }
    void SetValveOutput(bool open, bool on) override;
};

void RegisterNexaIOClasses(TNodClassRegistry& registry);
