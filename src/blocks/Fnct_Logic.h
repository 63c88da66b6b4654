#pragma once

// The logic blocks:
//   gates over 2 to 8 Boolean inputs: TNodFnctLogicAND (588), TNodFnctLogicOR (589), TNodFnctLogicNAND (592),
//     TNodFnctLogicNOR (593), TNodFnctLogicXOR (594; true when exactly one input is true, not the parity);
//   flip-flops, level- or edge-triggered by their parameter Rise: TNodFnctLogicD (591) takes D while (or when)
//     C is true, TNodFnctLogicRS (590) is reset by R and set by S, reset winning;
//   TNodFnctLogicNOT (605).
//
// Owns nothing beyond its properties and the previous input levels of the flip-flops (not saved).

#include "blocks/Fnct.h"

#include <cstdint>

class TNodFnctLogic : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctLogic);

    static constexpr std::int32_t kPropOut = 3;
    static constexpr std::int32_t kPropFirstIn = 4;

    enum class TOp : std::uint8_t {
        And,
        Or,
        Nand,
        Nor,
        Xor
    };
    explicit TNodFnctLogic(TOp op = TOp::And)
        : m_op(op)
    { }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    TOp m_op;
};

class TNodFnctLogicAND : public TNodFnctLogic {
public:
    DORVAN_NOD_CLASS(TNodFnctLogicAND);
    TNodFnctLogicAND()
        : TNodFnctLogic(TOp::And)
    { }
};

class TNodFnctLogicOR : public TNodFnctLogic {
public:
    DORVAN_NOD_CLASS(TNodFnctLogicOR);
    TNodFnctLogicOR()
        : TNodFnctLogic(TOp::Or)
    { }
};

class TNodFnctLogicNAND : public TNodFnctLogic {
public:
    DORVAN_NOD_CLASS(TNodFnctLogicNAND);
    TNodFnctLogicNAND()
        : TNodFnctLogic(TOp::Nand)
    { }
};

class TNodFnctLogicNOR : public TNodFnctLogic {
public:
    DORVAN_NOD_CLASS(TNodFnctLogicNOR);
    TNodFnctLogicNOR()
        : TNodFnctLogic(TOp::Nor)
    { }
};

class TNodFnctLogicXOR : public TNodFnctLogic {
public:
    DORVAN_NOD_CLASS(TNodFnctLogicXOR);
    TNodFnctLogicXOR()
        : TNodFnctLogic(TOp::Xor)
    { }
};

// The flip-flops' shared properties: the trigger parameter Rise and the outputs Out and NotOut; inputs 5 and
// 6 are D and C, or R and S.
class TNodFnctLogicRise : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctLogicRise);

    static constexpr std::int32_t kPropRise = 2;
    static constexpr std::int32_t kPropOut = 3;
    static constexpr std::int32_t kPropNotOut = 4;
    static constexpr std::int32_t kPropIn1 = 5; // D or R
    static constexpr std::int32_t kPropIn2 = 6; // C or S

    [[nodiscard]] bool EdgeTriggered() const { return m_rise; }
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    void SetOutputs(bool out);

private:
    bool m_rise = false;
};

class TNodFnctLogicD : public TNodFnctLogicRise {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctLogicD);
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    bool m_previousC = false;
};

class TNodFnctLogicRS : public TNodFnctLogicRise {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctLogicRS);
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    bool m_previousR = false;
    bool m_previousS = false;
};

class TNodFnctLogicNOT : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctLogicNOT);

    static constexpr std::int32_t kPropOut = 2;
    static constexpr std::int32_t kPropIn = 3;

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
};

class TNodClassRegistry;
void RegisterFnctLogicClasses(TNodClassRegistry& registry);
