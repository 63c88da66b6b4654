/*
 * Folds several analog inputs into a minimum, maximum or average, and measures a single input
 * against its earlier samples in Delta and MMM. The three folds share one Evaluate that branches
 * on m_op, over the inputs Configure makes at creation. Delta works in PropChanged alone, when
 * Rise turns true. MMM uses both paths: Evaluate adds samples to the running figures and
 * PropChanged restarts them, so both must leave m_count and m_sum in step.
 */
#include "blocks/Fnct_Ana.h"

#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <array>

namespace {

// The picture reaches the draw information through GetDrawInfo, the caption and icon through the
// class information.
struct TAnaDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
// In the order of TNodFnctAna::TOp.
constexpr std::array<TAnaDraw, 3> kDraw { {
    { 1625801, 1707361, 1707487 }, // "Minimum"
    { 1626001, 1707721, 1707849 }, // "Maximum"
    { 1626201, 1708087, 1708217 }, // "Average"
} };
constexpr TAnaDraw kDeltaDraw { 1626401, 1708456, 1708568 }; // "Delta"
constexpr TAnaDraw kMMMDraw { 1626601, 1708771, 1708883 }; // "Minimum,Maximum,Average"

// The operation's numeric value is the unchecked row index: Average is 2 and takes the third row,
// so a new operation needs its row at the same place.
constexpr TAnaDraw DrawOf(TNodFnctAna::TOp op) { return kDraw[static_cast<std::size_t>(op)]; }
constexpr TNodClassInfo AnaInfo(std::int32_t code, TNodFnctAna::TOp op)
{
    return ClassInfo(0, code, DrawOf(op).icon, DrawOf(op).caption);
}

} // namespace

// ---- minimum, maximum, average ---------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctAna::kProps[] = {
    FnctIO(kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctAna, TNodFnctDynIO, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))
DORVAN_NOD_CLASS_DEF(TNodFnctAnaMin, TNodFnctAna, AnaInfo(582, TNodFnctAna::TOp::Min))
DORVAN_NOD_CLASS_DEF(TNodFnctAnaMax, TNodFnctAna, AnaInfo(583, TNodFnctAna::TOp::Max))
DORVAN_NOD_CLASS_DEF(TNodFnctAnaMoy, TNodFnctAna, AnaInfo(584, TNodFnctAna::TOp::Average))

void TNodFnctAna::StateChanged(TNodCommand kind)
{
    TNodFnctDynIO::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    TConfig config;
    config.cls = &TNodPropIOInAnalog::StaticClass();
    config.firstId = kPropFirstIn;
    // Display orders step by 2 from here, so the inputs stand at 1, 3, 5 and so on.
    config.orderBase = 1;
    Configure(config);
}

void TNodFnctAna::Evaluate()
{
    // Stays 0, and is written as 0, when no input can be read.
    double r = 0;
    int taken = 0;
    for (int i = 1; i <= Count(); ++i) {
        TNodPropIO* input = GetInput(i);
        if (input == nullptr) break;
        const double x = static_cast<TNodPropIOInAnalog*>(input)->Read();
        ++taken;
        // The first value seeds the result; starting from 0 instead would give 0 as the minimum of
        // 5 and 7.
        if (taken == 1) {
            r = x;
            continue;
        }
        switch (m_op) {
        case TOp::Min:
            if (r > x) r = x;
            break;
        case TOp::Max:
            // Unlike the Min test, which keeps r when either side is NaN, this form takes x: a NaN
            // in r gives way to the next value.
            if (!(r >= x)) r = x;
            break;
        case TOp::Average:
            r += x;
            break;
        }
    }
    // Divides by the inputs really read, not by Count(): 4, 8 and 6 add up to 18, and 18 / 3 gives
    // 6.
    if (m_op == TOp::Average && taken > 0) r /= taken;
    OutDouble(kPropOut, r);
}

void TNodFnctAna::GetDrawInfo(TFnctDrawInfo& info) const
{
    // The base fills in icon, caption and code first; picture and group are then set on top.
    TNodFnctDynIO::GetDrawInfo(info);
    info.picture = DrawOf(m_op).picture;
    info.groupText = TFnctText::GroupAnalogic;
}

// ---- Delta -----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctDelta::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, 0),
    FnctIO(kPropRise, "Rise", TNodPropIOInBoolean::StaticClass, 2),
    FnctIO(kPropDelta, "Delta", TNodPropIOOutAnalog::StaticClass, 0),
    FnctIO(kPropShot, "Shot", TNodPropIOOutAnalog::StaticClass, 2),
};
DORVAN_NOD_CLASS_DEF(TNodFnctDelta, TNodFnct, ClassInfo(0, 332, kDeltaDraw.icon, kDeltaDraw.caption))

void TNodFnctDelta::StateChanged(TNodCommand kind)
{
    TNodFnct::StateChanged(kind);
    // The snapshot a restart goes on from is the one the saved tree gave back.
    if (kind == TNodCommand::Start) m_previous = GetPropDouble(kPropShot);
}

void TNodFnctDelta::PropChanged(TNod& node)
{
    // A change is told only when the value changed: a Rise that is now true has just risen.
    if (node.Parent() == this && node.ID() == kPropRise && node.GetBool()) {
        // In is read once, so the difference and the new snapshot rest on the same value: with 10
        // kept and In at 14, Delta becomes 4 and Shot 14.
        const double v = InAnalog(kPropIn);
        OutDouble(kPropDelta, v - m_previous);
        OutDouble(kPropShot, v);
        // Kept equal to what Shot was given, since Start reloads it from that output.
        m_previous = v;
        return;
    }
    TNodFnct::PropChanged(node);
}

void TNodFnctDelta::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kDeltaDraw.picture;
    info.groupText = TFnctText::GroupAnalogic;
}

// ---- MMM -------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctMMM::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, 1),
    FnctIO(kPropRise, "Rise", TNodPropIOInBoolean::StaticClass, 3),
    FnctIO(kPropMaximum, "Maximum", TNodPropIOOutVirtualAnalog::StaticClass, 0)
        .Member<&TNodFnctMMM::m_maximum>()
        .Range(-kLimit, kLimit),
    FnctIO(kPropAverage, "Average", TNodPropIOOutVirtualAnalog::StaticClass, 2)
        .Member<&TNodFnctMMM::m_average>()
        .Range(-kLimit, kLimit),
    FnctIO(kPropMinimum, "Minimum", TNodPropIOOutVirtualAnalog::StaticClass, 4)
        .Member<&TNodFnctMMM::m_minimum>()
        .Range(-kLimit, kLimit),
};
DORVAN_NOD_CLASS_DEF(TNodFnctMMM, TNodFnct, ClassInfo(0, 333, kMMMDraw.icon, kMMMDraw.caption))

void TNodFnctMMM::Store(std::int32_t id, double value, double& field)
{
    // Applies the same limits as the Range of the three output rows, before the field and its
    // subscribers see the value.
    UpdateDouble(id, FloatClamp(value, -kLimit, kLimit), field);
}

void TNodFnctMMM::Evaluate()
{
    // One sample a kernel second, whatever the cycle.
    const std::int32_t second = Uptime();
    // With a 100 ms cycle, about ten evaluations fall in one second and only the first of them
    // samples.
    if (second == m_lastSecond) return;
    m_lastSecond = second;
    const double v = InAnalog(kPropIn);
    if (v > m_maximum)
        Store(kPropMaximum, v, m_maximum);
    else if (v < m_minimum)
        Store(kPropMinimum, v, m_minimum);
    ++m_count;
    m_sum += v;
    // Computed from the unclamped sum, not from the previous average: samples 2, 4 and 9 give 15 /
    // 3 = 5.
    Store(kPropAverage, m_sum / m_count, m_average);
}

void TNodFnctMMM::PropChanged(TNod& node)
{
    if (node.Parent() == this && node.ID() == kPropRise && node.GetBool()) {
        const double v = InAnalog(kPropIn);
        Store(kPropMaximum, v, m_maximum);
        Store(kPropAverage, v, m_average);
        Store(kPropMinimum, v, m_minimum);
        // The value at the edge counts as the first sample: restarted at 10, a next sample of 20
        // gives 30 / 2 = 15. m_lastSecond is left alone, so that next sample may still come within
        // the same second.
        m_count = 1;
        m_sum = v;
        return;
    }
    TNodFnct::PropChanged(node);
}

void TNodFnctMMM::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kMMMDraw.picture;
    info.groupText = TFnctText::GroupAnalogic;
}

// Registers the concrete blocks only; TNodFnctAna serves as their shared base and is left out.
void RegisterFnctAnaClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctAnaMin::StaticClass());
    registry.Register(TNodFnctAnaMax::StaticClass());
    registry.Register(TNodFnctAnaMoy::StaticClass());
    registry.Register(TNodFnctDelta::StaticClass());
    registry.Register(TNodFnctMMM::StaticClass());
}
