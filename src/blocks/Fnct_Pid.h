#pragma once

// The regulation blocks:
//   TNodFnctPID (630): a P, PI or PID regulator of velocity form driving Command (0 to 100 %, within Minimum
//     and Maximum) from SetPoint and Measure, one step every LoopTime seconds; More, Less and Tendency tell
//     the last move (for a three-point drive);
//   TNodFnctChronoProp (669): a Boolean output on for the share of each Period that In takes between Minimum
//     (0 %) and Maximum (100 %), then off for the rest (time-proportional control of an on/off actuator).
//
// Owns nothing beyond its properties and its running figures: the regulator's memory (previous error,
// integral, sum, deadline) and the proportional block's deadline and off time are not saved, so after a
// restart the regulator's output starts from 0 again and the proportional block starts a new period.

#include "blocks/Fnct.h"
#include "kernel/K2Regulation.h"

#include <cstdint>

class TNodFnctPID : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctPID);

    static constexpr std::int32_t kClassCode = 630;
    static constexpr std::int32_t kPropSetPoint = 2;
    static constexpr std::int32_t kPropMeasure = 3;
    static constexpr std::int32_t kPropReverse = 4;
    static constexpr std::int32_t kPropCommand = 5;
    static constexpr std::int32_t kPropMore = 6;
    static constexpr std::int32_t kPropTendency = 7;
    static constexpr std::int32_t kPropLess = 8;
    static constexpr std::int32_t kPropKind = 9;
    static constexpr std::int32_t kPropCoefP = 10;
    static constexpr std::int32_t kPropCoefI = 11;
    static constexpr std::int32_t kPropCoefD = 12;
    static constexpr std::int32_t kPropLoopTime = 13;
    static constexpr std::int32_t kPropMaximum = 14;
    static constexpr std::int32_t kPropMinimum = 15;
    // The coefficients' bounds: never 0, so that a band or an integral time cannot divide by zero.
    static constexpr double kCoefMin = kPIDCoefficientMin;
    static constexpr double kCoefMax = 99999999999999.0;

    TNodFnctPID() { PIDRegInit(m_reg); }

    const TPIDReg& Regulator() const { return m_reg; }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void WriteValueEditor(THTMLPage& html, TNod& node, bool editable) override;

private:
    // The parameters live in the regulator's record: read and written there, clamped.
    [[nodiscard]] bool GetParam(std::int32_t id, QodValue& value) const;
    void SetParam(std::int32_t id, const QodValue& value);

    TPIDReg m_reg {};
    double m_command = 0;
    bool m_more = false;
    double m_tendency = 0;
    bool m_less = false;
};

class TNodFnctChronoProp : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctChronoProp);

    static constexpr std::int32_t kClassCode = 669;
    static constexpr std::int32_t kPropMaximum = 2;
    static constexpr std::int32_t kPropMinimum = 3;
    static constexpr std::int32_t kPropPeriod = 4;
    static constexpr std::int32_t kPropPercentage = 5;
    static constexpr std::int32_t kPropOut = 6;
    static constexpr std::int32_t kPropIn = 7;
    static constexpr std::int32_t kPropStop = 8;
    static constexpr std::int32_t kPeriodMin = 5;
    static constexpr std::int32_t kPeriodMax = 31536000; // a year

    [[nodiscard]] bool Out() const { return m_out; }
    int Percentage() const { return m_percentage; }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    void SetMinimum(const QodValue& value);

    double m_maximum = 100;
    double m_minimum = 0;
    std::int32_t m_period = kPeriodMin;
    std::int8_t m_percentage = 0;
    bool m_out = false;
    std::int32_t m_deadline = 0; // uptime; 0 at creation, so that the first evaluation starts a period
    std::int32_t m_offTime = 0; // seconds of the current period left off once the on part is over
};

class TNodClassRegistry;
void RegisterFnctPidClasses(TNodClassRegistry& registry);
