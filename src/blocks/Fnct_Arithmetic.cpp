/*
 * Combines analog inputs from left to right into one output, with the operation each concrete
 * class fixes in its constructor. Creation goes through the base class first, then sets the button
 * choice and calls Configure, which makes the inputs that Evaluate walks in order. One table
 * indexed by the operation feeds both the class information and the block picture.
 */
#include "blocks/Fnct_Arithmetic.h"

#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <array>

namespace {

// Caption texts, icons and block pictures, in the order of TOp.
struct TArithmeticDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
constexpr std::array<TArithmeticDraw, 4> kDraw { {
    { 1625001, 1709079, 1709165 }, // "Addition"
    { 1625201, 1709300, 1709377 }, // "Subtraction"
    { 1625401, 1709492, 1709579 }, // "Multiplication"
    { 1625601, 1709716, 1709798 }, // "Division"
} };

// No range check: the enumerator's value is the index, so Div, 3, takes the last row.
constexpr TArithmeticDraw DrawOf(TNodFnctArithmetic::TOp op) { return kDraw[static_cast<std::size_t>(op)]; }

constexpr TNodClassInfo ArithmeticInfo(std::int32_t code, TNodFnctArithmetic::TOp op)
{
    return ClassInfo(0, code, DrawOf(op).icon, DrawOf(op).caption);
}

} // namespace

// Only the output is declared here, as ID 3; the operands are made by Configure from ID 4 up,
// clear of InCount at 2.
constinit const TNodPropDecl TNodFnctArithmetic::kProps[] = {
    FnctIO(kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctArithmetic, TNodFnctDynIO, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))

DORVAN_NOD_CLASS_DEF(TNodFnctArithmeticPlus, TNodFnctArithmetic, ArithmeticInfo(595, TNodFnctArithmetic::TOp::Plus))
DORVAN_NOD_CLASS_DEF(TNodFnctArithmeticMoins, TNodFnctArithmetic, ArithmeticInfo(596, TNodFnctArithmetic::TOp::Minus))
DORVAN_NOD_CLASS_DEF(TNodFnctArithmeticMul, TNodFnctArithmetic, ArithmeticInfo(597, TNodFnctArithmetic::TOp::Mul))
DORVAN_NOD_CLASS_DEF(TNodFnctArithmeticDiv, TNodFnctArithmetic, ArithmeticInfo(598, TNodFnctArithmetic::TOp::Div))

void TNodFnctArithmetic::StateChanged(TNodCommand kind)
{
    TNodFnctDynIO::StateChanged(kind);
    // The operands are set up once; m_op is already valid here because the constructor sets it.
    if (kind != TNodCommand::Create) return;
    // The difference and the quotient keep the count they are given: their operands are not alike.
    SetShowsDynButtons(m_op == TOp::Plus || m_op == TOp::Mul);
    TConfig config;
    config.cls = &TNodPropIOInAnalog::StaticClass();
    config.firstId = kPropFirstIn;
    Configure(config);
}

void TNodFnctArithmetic::Evaluate()
{
    double r = 0;
    for (int i = 1; i <= Count(); ++i) {
        TNodPropIO* input = GetInput(i);
        // A gap ends the calculation, and the result so far is what gets written.
        if (input == nullptr) break;
        const double x = static_cast<TNodPropIOInAnalog*>(input)->Read();
        // The first operand is the starting value, not a term applied to 0: 20, 5 and 3 give 12
        // for the difference, and a product begun at 0 would stay 0.
        if (i == 1) {
            r = x;
            continue;
        }
        switch (m_op) {
        case TOp::Plus:
            r += x;
            break;
        case TOp::Minus:
            r -= x;
            break;
        case TOp::Mul:
            r *= x;
            break;
        case TOp::Div:
            // A division by zero makes the result 0, and what follows divides 0.
            r = x != 0 ? r / x : 0;
            break;
        }
    }
    // Written once after the loop, so subscribers never see an intermediate result; an unchanged
    // result notifies nobody.
    OutDouble(kPropOut, r);
}

void TNodFnctArithmetic::GetDrawInfo(TFnctDrawInfo& info) const
{
    // Must come before the two assignments, which complete what the base filled in.
    TNodFnctDynIO::GetDrawInfo(info);
    info.picture = DrawOf(m_op).picture;
    info.groupText = TFnctText::GroupArithmetic;
}

void RegisterFnctArithmeticClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctArithmeticPlus::StaticClass());
    registry.Register(TNodFnctArithmeticMoins::StaticClass());
    registry.Register(TNodFnctArithmeticMul::StaticClass());
    registry.Register(TNodFnctArithmeticDiv::StaticClass());
}
