/*
 * Compares In1 with In2 and gives the answer as the digital Out, with a hysteresis band that keeps
 * a value hovering near the reference from toggling it. One implementation serves six block
 * classes, which differ in the operator passed to the constructor and in their code, caption and
 * images. The operands are set up at Create, before Evaluate can read them. The four orderings
 * take their memory from the previous result, equal and different from m_side.
 */
#include "blocks/Fnct_Compare.h"

#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <array>
#include <cmath>

namespace {

struct TCompareDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
// In the order of TNodFnctCompare::TOp.
constexpr std::array<TCompareDraw, 6> kDraw { {
    { 1627801, 1710196, 1710279 }, // "Higher"
    { 1628001, 1710412, 1710490 }, // "Equal"
    { 1628201, 1710609, 1710694 }, // "Different"
    { 1628401, 1710830, 1710913 }, // "Lower"
    { 1628601, 1711048, 1711135 }, // "Lower or Equal"
    { 1628801, 1711282, 1711369 }, // "Higher or Equal"
} };

// The operator's numeric value is the index, so a new TOp needs its row at the same position in
// kDraw.
constexpr TCompareDraw DrawOf(TNodFnctCompare::TOp op) { return kDraw[static_cast<std::size_t>(op)]; }
constexpr TNodClassInfo CompareInfo(std::int32_t code, TNodFnctCompare::TOp op)
{
    return ClassInfo(0, code, DrawOf(op).icon, DrawOf(op).caption);
}

} // namespace

// In1 and In2 are absent here because StateChanged configures them as dynamic inputs from ID 5 on.
constinit const TNodPropDecl TNodFnctCompare::kProps[] = {
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualDigital::StaticClass, 1).Member<&TNodFnctCompare::m_result>(),
    FnctParam(kPropHysteresis, "Hysteresis", TNodPropVirtualDouble::StaticClass)
        .Member<&TNodFnctCompare::m_hysteresis>(),
};
DORVAN_NOD_CLASS_DEF(TNodFnctCompare, TNodFnctDynIO, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))
DORVAN_NOD_CLASS_DEF(TNodFnctCompareSup, TNodFnctCompare, CompareInfo(599, TNodFnctCompare::TOp::Higher))
DORVAN_NOD_CLASS_DEF(TNodFnctCompareEgal, TNodFnctCompare, CompareInfo(600, TNodFnctCompare::TOp::Equal))
DORVAN_NOD_CLASS_DEF(TNodFnctCompareDiff, TNodFnctCompare, CompareInfo(601, TNodFnctCompare::TOp::Different))
DORVAN_NOD_CLASS_DEF(TNodFnctCompareInf, TNodFnctCompare, CompareInfo(602, TNodFnctCompare::TOp::Lower))
DORVAN_NOD_CLASS_DEF(TNodFnctCompareInfEgal, TNodFnctCompare, CompareInfo(603, TNodFnctCompare::TOp::LowerOrEqual))
DORVAN_NOD_CLASS_DEF(TNodFnctCompareSupEgal, TNodFnctCompare, CompareInfo(604, TNodFnctCompare::TOp::HigherOrEqual))

void TNodFnctCompare::StateChanged(TNodCommand kind)
{
    TNodFnctDynIO::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    // Two operands that are not alike: no add and remove buttons.
    SetShowsDynButtons(false);
    TConfig config;
    config.cls = &TNodPropIOInAnalog::StaticClass();
    config.firstId = kPropIn1;
    config.orderBase = 1;
    Configure(config);
}

// With In2 at 20 and half a band of 1, In1 coming down from 22 is not yet equal at 20.5 but is at
// 19.5. A jump from 22 to 18 only turns m_side to 1 and stays unequal.
bool TNodFnctCompare::Equal(double a, double b, double halfBand)
{
    switch (m_side) {
    case -1: // coming from above: equal once In1 has reached In2
        if (a <= b) {
            if (a + halfBand >= b) {
                m_side = 0;
                return true;
            }
            m_side = 1;
        }
        return false;
    case 1: // coming from below
        if (a >= b) {
            if (a - halfBand <= b) {
                m_side = 0;
                return true;
            }
            m_side = -1;
        }
        return false;
    default:
        if (std::fabs(a - b) <= halfBand) return true;
        // Outside the band this sum reaches b only when a lies above it: in the same example 22
        // gives -1 and 18 gives 1.
        m_side = a + halfBand >= b ? -1 : 1;
        return false;
    }
}

void TNodFnctCompare::Evaluate()
{
    const double a = InAnalog(kPropIn1);
    const double b = InAnalog(kPropIn2);
    // A negative (or not-a-number) band is corrected here, silently: the page shows it at its next drawing.
    if (!(m_hysteresis >= 0)) m_hysteresis = 0;
    double s = m_hysteresis / 2;
    bool r = m_result;
    switch (m_op) {
    // With In2 at 20 and Hysteresis at 2, a false result turns true above 21, and a true one holds
    // until In1 is down to 19.
    case TOp::Higher:
        if (!r) s = -s;
        r = a + s > b;
        break;
    case TOp::HigherOrEqual:
        if (!r) s = -s;
        r = a + s >= b;
        break;
    // The sign is mirrored: with the same figures false turns true below 19, and true holds until
    // In1 is up to 21.
    case TOp::Lower:
        if (r) s = -s;
        r = a + s < b;
        break;
    case TOp::LowerOrEqual:
        if (r) s = -s;
        r = a + s <= b;
        break;
    case TOp::Equal:
        r = Equal(a, b, s);
        break;
    case TOp::Different:
        r = !Equal(a, b, s);
        break;
    }
    UpdateBool(kPropOut, r, m_result);
}

void TNodFnctCompare::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctDynIO::GetDrawInfo(info);
    info.picture = DrawOf(m_op).picture;
    info.groupText = TFnctText::GroupComparison;
}

// The common base TNodFnctCompare is left out, as only the six concrete classes carry a code of
// their own.
void RegisterFnctCompareClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctCompareSup::StaticClass());
    registry.Register(TNodFnctCompareEgal::StaticClass());
    registry.Register(TNodFnctCompareDiff::StaticClass());
    registry.Register(TNodFnctCompareInf::StaticClass());
    registry.Register(TNodFnctCompareInfEgal::StaticClass());
    registry.Register(TNodFnctCompareSupEgal::StaticClass());
}
