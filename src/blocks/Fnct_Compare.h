#pragma once

// The comparisons of In1 with the reference In2 within a hysteresis band of width Hysteresis:
//   TNodFnctCompareSup (599, higher), TNodFnctCompareEgal (600, equal), TNodFnctCompareDiff (601, different),
//   TNodFnctCompareInf (602, lower), TNodFnctCompareInfEgal (603, lower or equal),
//   TNodFnctCompareSupEgal (604, higher or equal).
// An ordering turns true once In1 has passed In2 by half the band and false once it is back by half the band
// on the other side. Equality remembers the side In1 comes from: it holds once In1 has reached or crossed In2
// and as long as it stays within half the band; a jump across the whole band changes the side without
// passing through equal. A negative band is corrected to 0 at the next evaluation.
//
// Owns nothing beyond its properties, its result and the side of equality (not saved).

#include "blocks/Fnct.h"

#include <cstdint>

class TNodFnctCompare : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctCompare);

    static constexpr std::int32_t kPropOut = 3;
    static constexpr std::int32_t kPropHysteresis = 4;
    static constexpr std::int32_t kPropIn1 = 5;
    static constexpr std::int32_t kPropIn2 = 6;

    enum class TOp : std::uint8_t {
        Higher,
        Equal,
        Different,
        Lower,
        LowerOrEqual,
        HigherOrEqual
    };
    explicit TNodFnctCompare(TOp op = TOp::Higher)
        : m_op(op)
    { }

    [[nodiscard]] bool Result() const { return m_result; }
    double Hysteresis() const { return m_hysteresis; }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    [[nodiscard]] bool Equal(double a, double b, double halfBand);

    TOp m_op;
    bool m_result = false;
    double m_hysteresis = 0;
    // Where In1 was last: -1 above In2, 0 equal, 1 below.
    std::int16_t m_side = 0;
};

class TNodFnctCompareSup : public TNodFnctCompare {
public:
    DORVAN_NOD_CLASS(TNodFnctCompareSup);
    TNodFnctCompareSup()
        : TNodFnctCompare(TOp::Higher)
    { }
};

class TNodFnctCompareEgal : public TNodFnctCompare {
public:
    DORVAN_NOD_CLASS(TNodFnctCompareEgal);
    TNodFnctCompareEgal()
        : TNodFnctCompare(TOp::Equal)
    { }
};

class TNodFnctCompareDiff : public TNodFnctCompare {
public:
    DORVAN_NOD_CLASS(TNodFnctCompareDiff);
    TNodFnctCompareDiff()
        : TNodFnctCompare(TOp::Different)
    { }
};

class TNodFnctCompareInf : public TNodFnctCompare {
public:
    DORVAN_NOD_CLASS(TNodFnctCompareInf);
    TNodFnctCompareInf()
        : TNodFnctCompare(TOp::Lower)
    { }
};

class TNodFnctCompareInfEgal : public TNodFnctCompare {
public:
    DORVAN_NOD_CLASS(TNodFnctCompareInfEgal);
    TNodFnctCompareInfEgal()
        : TNodFnctCompare(TOp::LowerOrEqual)
    { }
};

class TNodFnctCompareSupEgal : public TNodFnctCompare {
public:
    DORVAN_NOD_CLASS(TNodFnctCompareSupEgal);
    TNodFnctCompareSupEgal()
        : TNodFnctCompare(TOp::HigherOrEqual)
    { }
};

class TNodClassRegistry;
void RegisterFnctCompareClasses(TNodClassRegistry& registry);
