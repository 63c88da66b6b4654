#pragma once

// The arithmetic blocks: the sum, difference, product or quotient of 2 to 8 analog inputs taken in order,
//   TNodFnctArithmeticPlus (595), TNodFnctArithmeticMoins (596), TNodFnctArithmeticMul (597),
//   TNodFnctArithmeticDiv (598).
// A division by 0 makes the running result 0 (the inputs after it then divide 0). The add and remove buttons
// are shown for the sum and the product; the difference and the quotient keep the count InCount says.
//
// Owns nothing beyond its properties.

#include "blocks/Fnct.h"

#include <cstdint>

class TNodFnctArithmetic : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctArithmetic);

    static constexpr std::int32_t kPropOut = 3;
    static constexpr std::int32_t kPropFirstIn = 4;

    enum class TOp : std::uint8_t {
        Plus,
        Minus,
        Mul,
        Div
    };
    explicit TNodFnctArithmetic(TOp op = TOp::Plus)
        : m_op(op)
    { }
    TOp Op() const { return m_op; }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    TOp m_op;
};

class TNodFnctArithmeticPlus : public TNodFnctArithmetic {
public:
    DORVAN_NOD_CLASS(TNodFnctArithmeticPlus);
    TNodFnctArithmeticPlus()
        : TNodFnctArithmetic(TOp::Plus)
    { }
};

class TNodFnctArithmeticMoins : public TNodFnctArithmetic {
public:
    DORVAN_NOD_CLASS(TNodFnctArithmeticMoins);
    TNodFnctArithmeticMoins()
        : TNodFnctArithmetic(TOp::Minus)
    { }
};

class TNodFnctArithmeticMul : public TNodFnctArithmetic {
public:
    DORVAN_NOD_CLASS(TNodFnctArithmeticMul);
    TNodFnctArithmeticMul()
        : TNodFnctArithmetic(TOp::Mul)
    { }
};

class TNodFnctArithmeticDiv : public TNodFnctArithmetic {
public:
    DORVAN_NOD_CLASS(TNodFnctArithmeticDiv);
    TNodFnctArithmeticDiv()
        : TNodFnctArithmetic(TOp::Div)
    { }
};

class TNodClassRegistry;
void RegisterFnctArithmeticClasses(TNodClassRegistry& registry);
