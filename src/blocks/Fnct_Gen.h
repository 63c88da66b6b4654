#pragma once

// The blocks that produce or shape a value over time:
//   TNodFnctRampe (606): moves its output toward its input at a set speed;
//   TNodFnctGRampe (640): a ramp falling from Maximum to Minimum and rising back, over and over;
//   TNodFnctGSinus (631), TNodFnctGCarre (633), TNodFnctGTriangle (632): wave generators, one sample a second;
//   TNodFnctIntegrAnalog (607): first-order smoothing, one step a second, minute or hour of the local clock;
//   TNodFnctTriggerDigital (659): a digital filter with separate rise and fall delays;
//   TNodFnctVTendance (641): a value driven up and down by Boolean commands, one step a second.
//
// Owns its properties only. Parameters and outputs are saved with the tree; the running state (lap stamps,
// phases, deadlines, clock values) starts again after a restart.

#include "blocks/Fnct.h"
#include "kernel/K2Time.h"

#include <cstdint>

class TNodFnctRampe : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctRampe);

    static constexpr std::int32_t kPropIn = 2;
    static constexpr std::int32_t kPropReset = 3;
    static constexpr std::int32_t kPropStepTime = 4;
    static constexpr std::int32_t kPropVelocity = 5;
    static constexpr std::int32_t kPropOut = 6;

    double Out() const { return m_out; }
    void StateChanged(TNodCommand kind) override;
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    std::int32_t TimeUnitParam() const override { return kPropStepTime; }

private:
    std::int8_t m_stepTime = 0;
    double m_velocity = 0;
    double m_out = 0;
    MsTimer m_lap = kMsTimerStopped;
    bool m_atTarget = false;
};

class TNodFnctGRampe : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctGRampe);

    static constexpr std::int32_t kPropRisingTime = 2;
    static constexpr std::int32_t kPropFallingTime = 3;
    static constexpr std::int32_t kPropMaximum = 4;
    static constexpr std::int32_t kPropMinimum = 5;
    static constexpr std::int32_t kPropOut = 6;
    static constexpr std::int32_t kPropReset = 7;
    static constexpr std::int32_t kPropRiseFirst = 8;
    static constexpr std::int32_t kPropOffset = 9;
    static constexpr double kLimit = 99999999999999.0;
    // The longest rise or fall taken, in seconds (a deadline stays within the seconds counter).
    static constexpr std::int32_t kTimeMax = 1000000000;

    void StateChanged(TNodCommand kind) override;
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    double m_maximum = 1;
    double m_minimum = 0;
    double m_offset = 0;
    double m_value = 0;
    std::int32_t m_deadline = 0;
    bool m_riseNext = false;
    bool m_fallNext = false;
    bool m_rising = false;
    bool m_falling = false;
    bool m_previousReset = false;
    std::int32_t m_lastStep = -1;
};

// The wave generators: one sample a kernel second, NextSample's wave plus Offset.
class TNodFnctGenerateurs : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctGenerateurs);

    static constexpr std::int32_t kPropGain = 2;
    static constexpr std::int32_t kPropPeriod = 3;
    static constexpr std::int32_t kPropReset = 4;
    static constexpr std::int32_t kPropOut = 5;
    static constexpr std::int32_t kPropOffset = 6;
    static constexpr double kLimit = 99999999999999.0;

    void StateChanged(TNodCommand kind) override;
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    // The next sample of the wave for a period of p samples (at least 2) and a gain; the phase moves on.
    virtual double NextSample(std::int32_t p, double gain);
    double m_phase = 0;

private:
    double m_offset = 0;
    std::int32_t m_lastSample = 0;
};

class TNodFnctGSinus : public TNodFnctGenerateurs {
public:
    DORVAN_NOD_CLASS(TNodFnctGSinus);
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    double NextSample(std::int32_t p, double gain) override;
};

class TNodFnctGCarre : public TNodFnctGenerateurs {
public:
    DORVAN_NOD_CLASS(TNodFnctGCarre);
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    double NextSample(std::int32_t p, double gain) override;
};

class TNodFnctGTriangle : public TNodFnctGenerateurs {
public:
    DORVAN_NOD_CLASS(TNodFnctGTriangle);
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    double NextSample(std::int32_t p, double gain) override;

private:
    bool m_rising = true;
};

class TNodFnctIntegrAnalog : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctIntegrAnalog);

    static constexpr std::int32_t kPropStepTime = 2;
    static constexpr std::int32_t kPropStepCount = 3;
    static constexpr std::int32_t kPropOut = 4;
    static constexpr std::int32_t kPropIn = 5;
    static constexpr std::int32_t kPropReset = 6;

    double Out() const { return m_out; }
    void PropChanged(TNod& node) override;
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    std::int32_t TimeUnitParam() const override { return kPropStepTime; }

private:
    std::int8_t m_stepTime = 0;
    std::int32_t m_stepCount = 2;
    double m_out = 0;
    bool m_reinitialise = true;
    int m_lastClock = -1;
};

class TNodFnctTriggerDigital : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTriggerDigital);

    static constexpr std::int32_t kPropRise = 2;
    static constexpr std::int32_t kPropFall = 3;
    static constexpr std::int32_t kPropIn = 4;
    static constexpr std::int32_t kPropOut = 5;

    void StateChanged(TNodCommand kind) override;
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    std::int32_t m_rise = 0;
    std::int32_t m_fall = 0;
    bool m_out = false;
    bool m_rearm = false;
    std::int32_t m_deadline = 0;
};

class TNodFnctVTendance : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctVTendance);

    static constexpr std::int32_t kPropSet = 2;
    static constexpr std::int32_t kPropUp = 3;
    static constexpr std::int32_t kPropDown = 4;
    static constexpr std::int32_t kPropClear = 5;
    static constexpr std::int32_t kPropMaximum = 6;
    static constexpr std::int32_t kPropMinimum = 7;
    static constexpr std::int32_t kPropCoef = 8;
    static constexpr std::int32_t kPropOut = 9;
    static constexpr double kLimit = 99999999999999.0;

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    double m_maximum = 0;
    double m_minimum = 0;
    double m_coef = 0;
    double m_out = 0;
    std::int32_t m_lastStep = -1;
};

class TNodClassRegistry;
void RegisterFnctGenClasses(TNodClassRegistry& registry);
