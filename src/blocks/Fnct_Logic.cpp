/*
 * Evaluates the Boolean gates, the two flip-flops and the inverter, and gives each its pictures
 * and its place in the class registry. One Evaluate serves the five gates and branches on m_op;
 * each flip-flop has its own and reaches both outputs through SetOutputs. The flip-flops remember
 * input levels from an earlier evaluation, so an edge exists only between two evaluations. Icons
 * and captions go from the tables at the top into the class declarations, pictures through
 * GetDrawInfo into the block diagram.
 */
#include "blocks/Fnct_Logic.h"

#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <array>

namespace {

// The caption and the icon go into the class info, the picture into the TFnctDrawInfo of the
// diagram.
struct TLogicDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
// In the order of TNodFnctLogic::TOp.
constexpr std::array<TLogicDraw, 5> kGateDraw { {
    { 1626801, 1718008, 1718100 }, // "AND"
    { 1626901, 1718263, 1718356 }, // "OR"
    { 1627001, 1718533, 1718626 }, // "NAND"
    { 1627101, 1718801, 1718894 }, // "NOR"
    { 1627201, 1719076, 1719174 }, // "XOR"
} };
constexpr TLogicDraw kDDraw { 1627301, 1719358, 1719451 }; // "D Flip-Flop"
constexpr TLogicDraw kRSDraw { 1627501, 1719578, 1719676 }; // "Bascule RS"
constexpr TLogicDraw kNOTDraw { 1627701, 1719811, 1719911 }; // "NOT"

// The enumerator's value is the index: TOp::Nor is 3 and takes the fourth row. A new operation
// needs its row at the same position.
constexpr TLogicDraw DrawOf(TNodFnctLogic::TOp op) { return kGateDraw[static_cast<std::size_t>(op)]; }
constexpr TNodClassInfo GateInfo(std::int32_t code, TNodFnctLogic::TOp op)
{
    // ClassInfo takes the icon before the caption, the reverse of the field order in TLogicDraw;
    // both are plain integers, so the compiler would accept them swapped.
    return ClassInfo(0, code, DrawOf(op).icon, DrawOf(op).caption);
}

void SetDraw(TFnctDrawInfo& info, const TLogicDraw& draw)
{
    info.picture = draw.picture;
    info.groupText = TFnctText::GroupLogic;
}

} // namespace

// ---- gates -----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctLogic::kProps[] = {
    FnctIO(kPropOut, "Out", TNodPropIOOutDigital::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctLogic, TNodFnctDynIO, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))
DORVAN_NOD_CLASS_DEF(TNodFnctLogicAND, TNodFnctLogic, GateInfo(588, TNodFnctLogic::TOp::And))
DORVAN_NOD_CLASS_DEF(TNodFnctLogicOR, TNodFnctLogic, GateInfo(589, TNodFnctLogic::TOp::Or))
DORVAN_NOD_CLASS_DEF(TNodFnctLogicNAND, TNodFnctLogic, GateInfo(592, TNodFnctLogic::TOp::Nand))
DORVAN_NOD_CLASS_DEF(TNodFnctLogicNOR, TNodFnctLogic, GateInfo(593, TNodFnctLogic::TOp::Nor))
DORVAN_NOD_CLASS_DEF(TNodFnctLogicXOR, TNodFnctLogic, GateInfo(594, TNodFnctLogic::TOp::Xor))

void TNodFnctLogic::StateChanged(TNodCommand kind)
{
    TNodFnctDynIO::StateChanged(kind);
    // Only the creation lays out the inputs, after the base class has handled the command.
    if (kind != TNodCommand::Create) return;
    TConfig config;
    config.cls = &TNodPropIOInBoolean::StaticClass();
    // The input IDs start at 4, just above Out (3).
    config.firstId = kPropFirstIn;
    Configure(config);
}

void TNodFnctLogic::Evaluate()
{
    bool r = false;
    int trueCount = 0;
    for (int i = 1; i <= Count(); ++i) {
        TNodPropIO* input = GetInput(i);
        // A missing input ends the scan as if the count stopped there. With no input at all r is
        // still false, so NAND and NOR give true.
        if (input == nullptr) break;
        // The cast rests on config.cls in StateChanged, which makes the inputs
        // TNodPropIOInBoolean; the two must change together.
        const bool x = static_cast<TNodPropIOInBoolean*>(input)->Read();
        // XOR has to see all inputs, so it skips the early exit: true, true, false counts 2 and
        // gives false.
        if (m_op == TOp::Xor) {
            if (x) ++trueCount;
            continue;
        }
        // The first input seeds r, since an AND started from false could never become true. NAND
        // over 1, 0, 1: r is true, then false, the loop stops, and the inversion below gives true.
        r = i == 1 ? x : (m_op == TOp::And || m_op == TOp::Nand ? r && x : r || x);
        // AND stops at the first false input, OR at the first true one: the rest cannot change the result.
        if ((m_op == TOp::And || m_op == TOp::Nand) ? !r : r) break;
    }
    if (m_op == TOp::Xor) r = trueCount == 1;
    if (m_op == TOp::Nand || m_op == TOp::Nor) r = !r;
    OutBool(kPropOut, r);
}

void TNodFnctLogic::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctDynIO::GetDrawInfo(info);
    SetDraw(info, DrawOf(m_op));
}

// ---- flip-flops ------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctLogicRise::kProps[] = {
    FnctParam(kPropRise, "Rise", TNodPropVirtualBoolean::StaticClass).Member<&TNodFnctLogicRise::m_rise>(),
    FnctIO(kPropOut, "Out", TNodPropIOOutDigital::StaticClass, 1),
    FnctIO(kPropNotOut, "NotOut", TNodPropIOOutDigital::StaticClass, 3),
};
DORVAN_NOD_CLASS_DEF(TNodFnctLogicRise, TNodFnct, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))

void TNodFnctLogicRise::SetOutputs(bool out)
{
    // The outputs are written only as a pair, which keeps NotOut the inverse of Out. An evaluation
    // that neither sets nor resets does not come here, and that is how a flip-flop holds its
    // state.
    OutBool(kPropOut, out);
    OutBool(kPropNotOut, !out);
}

void TNodFnctLogicRise::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.groupText = TFnctText::GroupLogic;
}

constinit const TNodPropDecl TNodFnctLogicD::kProps[] = {
    FnctIO(kPropIn1, "D", TNodPropIOInBoolean::StaticClass, 1),
    FnctIO(kPropIn2, "C", TNodPropIOInBoolean::StaticClass, 3),
};
DORVAN_NOD_CLASS_DEF(TNodFnctLogicD, TNodFnctLogicRise, ClassInfo(0, 591, kDDraw.icon, kDDraw.caption))

void TNodFnctLogicD::Evaluate()
{
    const bool c = InBool(kPropIn2);
    // Level mode follows D at each evaluation with C true; edge mode takes it only when C was
    // false the time before. With C at 0, 1, 1, 0, 1, D is taken at the second and the fifth.
    if (c && (!EdgeTriggered() || !m_previousC)) SetOutputs(InBool(kPropIn1));
    // Stored in level mode too, so that switching Rise on while C stays true makes no edge.
    m_previousC = c;
}

void TNodFnctLogicD::StateChanged(TNodCommand kind)
{
    TNodFnctLogicRise::StateChanged(kind);
    // After the start's evaluation (a C already true takes D once), the clock level is the present one.
    if (kind == TNodCommand::Start) m_previousC = InBool(kPropIn2);
}

void TNodFnctLogicD::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctLogicRise::GetDrawInfo(info);
    SetDraw(info, kDDraw);
}

constinit const TNodPropDecl TNodFnctLogicRS::kProps[] = {
    FnctIO(kPropIn1, "R", TNodPropIOInBoolean::StaticClass, 1),
    FnctIO(kPropIn2, "S", TNodPropIOInBoolean::StaticClass, 3),
};
DORVAN_NOD_CLASS_DEF(TNodFnctLogicRS, TNodFnctLogicRise, ClassInfo(0, 590, kRSDraw.icon, kRSDraw.caption))

void TNodFnctLogicRS::Evaluate()
{
    const bool r = InBool(kPropIn1);
    const bool s = InBool(kPropIn2);
    // Reset wins over set, in both modes.
    if (EdgeTriggered()) {
        // When R and S rise together, R resets and both levels are stored, so the edge of S is
        // spent: S must fall and rise again to set.
        if (r && !m_previousR)
            SetOutputs(false);
        else if (s && !m_previousS)
            SetOutputs(true);
        m_previousR = r;
        m_previousS = s;
        return;
    }
    if (r)
        SetOutputs(false);
    else if (s)
        SetOutputs(true);
}

void TNodFnctLogicRS::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctLogicRise::GetDrawInfo(info);
    SetDraw(info, kRSDraw);
}

// ---- NOT -------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctLogicNOT::kProps[] = {
    FnctIO(kPropOut, "Out", TNodPropIOOutDigital::StaticClass, 1),
    FnctIO(kPropIn, "In", TNodPropIOInBoolean::StaticClass, -1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctLogicNOT, TNodFnct, ClassInfo(0, 605, kNOTDraw.icon, kNOTDraw.caption))

void TNodFnctLogicNOT::Evaluate() { OutBool(kPropOut, !InBool(kPropIn)); }

void TNodFnctLogicNOT::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    SetDraw(info, kNOTDraw);
}

void RegisterFnctLogicClasses(TNodClassRegistry& registry)
{
    // The bases TNodFnctLogic and TNodFnctLogicRise stay out: the creation list offers the
    // registered classes derived from TNodFnct, and a base would appear there as a block.
    registry.Register(TNodFnctLogicAND::StaticClass());
    registry.Register(TNodFnctLogicOR::StaticClass());
    registry.Register(TNodFnctLogicNAND::StaticClass());
    registry.Register(TNodFnctLogicNOR::StaticClass());
    registry.Register(TNodFnctLogicXOR::StaticClass());
    registry.Register(TNodFnctLogicD::StaticClass());
    registry.Register(TNodFnctLogicRS::StaticClass());
    registry.Register(TNodFnctLogicNOT::StaticClass());
}
