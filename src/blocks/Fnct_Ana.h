#pragma once

// The analog aggregate blocks:
//   TNodFnctAnaMin (582), TNodFnctAnaMax (583), TNodFnctAnaMoy (584): the minimum, maximum or average of 2 to
//     8 analog inputs;
//   TNodFnctDelta (332): at each rising edge of Rise, the value of In minus the one taken at the previous edge;
//   TNodFnctMMM (333): the running maximum, average and minimum of In, one sample a second, restarted by a
//     rising edge of Rise.
//
// Owns nothing beyond its properties and its running figures (not saved: after a restart MMM's average
// starts again from the first new sample, its maximum and minimum keep their restored values).

#include "blocks/Fnct.h"

#include <cstdint>

class TNodFnctAna : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctAna);

    static constexpr std::int32_t kPropOut = 3;
    static constexpr std::int32_t kPropFirstIn = 4;

    enum class TOp : std::uint8_t {
        Min,
        Max,
        Average
    };
    explicit TNodFnctAna(TOp op = TOp::Min)
        : m_op(op)
    { }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    TOp m_op;
};

class TNodFnctAnaMin : public TNodFnctAna {
public:
    DORVAN_NOD_CLASS(TNodFnctAnaMin);
    TNodFnctAnaMin()
        : TNodFnctAna(TOp::Min)
    { }
};

class TNodFnctAnaMax : public TNodFnctAna {
public:
    DORVAN_NOD_CLASS(TNodFnctAnaMax);
    TNodFnctAnaMax()
        : TNodFnctAna(TOp::Max)
    { }
};

class TNodFnctAnaMoy : public TNodFnctAna {
public:
    DORVAN_NOD_CLASS(TNodFnctAnaMoy);
    TNodFnctAnaMoy()
        : TNodFnctAna(TOp::Average)
    { }
};

class TNodFnctDelta : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDelta);

    static constexpr std::int32_t kPropIn = 2;
    static constexpr std::int32_t kPropRise = 3;
    static constexpr std::int32_t kPropDelta = 4;
    static constexpr std::int32_t kPropShot = 5;

    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

private:
    double m_previous = 0;
};

class TNodFnctMMM : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctMMM);

    static constexpr std::int32_t kPropIn = 2;
    static constexpr std::int32_t kPropRise = 3;
    static constexpr std::int32_t kPropMaximum = 4;
    static constexpr std::int32_t kPropAverage = 5;
    static constexpr std::int32_t kPropMinimum = 6;
    static constexpr double kLimit = 99999999999999.0;

    double Maximum() const { return m_maximum; }
    double Average() const { return m_average; }
    double Minimum() const { return m_minimum; }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void PropChanged(TNod& node) override;

private:
    void Store(std::int32_t id, double value, double& field);

    double m_maximum = 0;
    double m_average = 0;
    double m_minimum = 0;
    std::int32_t m_count = 0;
    double m_sum = 0;
    std::int32_t m_lastSecond = -1;
};

class TNodClassRegistry;
void RegisterFnctAnaClasses(TNodClassRegistry& registry);
