#pragma once

// The conversion blocks:
//   TNodFnctConvAnaBin (634) and TNodFnctConvAnaGray (637): an analog value to its 1 to 8 bits B0..B7 in
//     natural binary, or G0..G7 in Gray code; Fault when the value's integer part is below 0 or above
//     2^n - 1 (the binary block still writes the low bits, the Gray block keeps its bits);
//   TNodFnctConvBinAna (635) and TNodFnctConvGrayAna (636): 1 to 8 bits back to an analog value;
//   TNodFnctConvDebVol (658): a flow rate accumulated into a volume about every 2 seconds, per second,
//     minute or hour; held at 0 while Clear is true.
// The bit converters derive from TNodFnctConv, the blocks with 1 to 8 bit properties numbered from 0 that
// the user adds and removes on the block page.
//
// Owns its properties and its running figures; the count of bits, the unit and the virtual outputs (Fault,
// Output, Volume) are saved, the flow block's stopwatch is not (its first evaluation after a start only
// starts it).

#include "blocks/Fnct.h"
#include "kernel/K2Time.h"

#include <cstdint>

// The binary-reflected Gray code of an 8-bit number, and its inverse.
constexpr std::uint8_t GrayOf(std::uint8_t i) { return static_cast<std::uint8_t>(i ^ (i >> 1)); }
constexpr std::uint8_t GrayInverse(std::uint8_t g)
{
    std::uint8_t b = 0;
    for (unsigned rest = g; rest != 0; rest >>= 1) b = static_cast<std::uint8_t>(b ^ rest);
    return b;
}

class TNodFnctConv : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS(TNodFnctConv);

    // The bit properties are named from 0: B0..B7 or G0..G7.
    std::string GetInputName(int n) const override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    // Sets the dynamic properties of the concrete class: their class, first ID, display order, the prefix
    // and the texts of the two buttons; then makes one bit.
    void ConfigureBits(
        const TNodClass& cls, std::int32_t firstId, std::uint8_t orderBase, std::int32_t prefixText, bool outputs);

private:
    std::int32_t m_prefixText = 0;
};

// Analog to natural binary or Gray code.
class TNodFnctConvAnaBits : public TNodFnctConv {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctConvAnaBits);

    static constexpr std::int32_t kPropInput = 3;
    static constexpr std::int32_t kPropFault = 4;
    static constexpr std::int32_t kPropFirstBit = 5;

    explicit TNodFnctConvAnaBits(bool gray = false)
        : m_gray(gray)
    { }

    [[nodiscard]] bool Fault() const { return m_fault; }
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    bool m_gray;
    bool m_fault = false;
};

class TNodFnctConvAnaBin : public TNodFnctConvAnaBits {
public:
    DORVAN_NOD_CLASS(TNodFnctConvAnaBin);
    TNodFnctConvAnaBin()
        : TNodFnctConvAnaBits(false)
    { }
};

class TNodFnctConvAnaGray : public TNodFnctConvAnaBits {
public:
    DORVAN_NOD_CLASS(TNodFnctConvAnaGray);
    TNodFnctConvAnaGray()
        : TNodFnctConvAnaBits(true)
    { }
};

// Natural binary or Gray code to analog.
class TNodFnctConvBitsAna : public TNodFnctConv {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctConvBitsAna);

    static constexpr std::int32_t kPropOutput = 3;
    static constexpr std::int32_t kPropFirstBit = 4;

    explicit TNodFnctConvBitsAna(bool gray = false)
        : m_gray(gray)
    { }

    double Output() const { return m_output; }
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    bool m_gray;
    double m_output = 0;
};

class TNodFnctConvBinAna : public TNodFnctConvBitsAna {
public:
    DORVAN_NOD_CLASS(TNodFnctConvBinAna);
    TNodFnctConvBinAna()
        : TNodFnctConvBitsAna(false)
    { }
};

class TNodFnctConvGrayAna : public TNodFnctConvBitsAna {
public:
    DORVAN_NOD_CLASS(TNodFnctConvGrayAna);
    TNodFnctConvGrayAna()
        : TNodFnctConvBitsAna(true)
    { }
};

// Flow rate to volume.
class TNodFnctConvDebVol : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctConvDebVol);

    static constexpr std::int32_t kClassCode = 658;
    static constexpr std::int32_t kPropFlowRate = 2;
    static constexpr std::int32_t kPropClear = 3;
    static constexpr std::int32_t kPropVolume = 4;
    static constexpr std::int32_t kPropUnit = 5;
    // The volume moves once more than this has gone by since its last move.
    static constexpr std::uint32_t kUpdateMs = 2000;

    double Volume() const { return m_volume; }
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    // The unit's editor is the select of "per second", "per minute", "per hour".
    void WriteValueEditor(THTMLPage& html, TNod& node, bool editable) override;
    void StateChanged(TNodCommand kind) override;

private:
    double m_volume = 0;
    std::int8_t m_unit = 0;
    bool m_started = false;
    MsTimer m_stamp = kMsTimerStopped;
    std::uint32_t m_accumulated = 0;
};

class TNodClassRegistry;
void RegisterFnctConversionClasses(TNodClassRegistry& registry);
