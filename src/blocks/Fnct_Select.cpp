/*
 * Evaluates blocks that scale, limit, route or switch values: a linear function, a limiter,
 * multiplexers, demultiplexers, a one-of-many control and a dimmer. The routing blocks have a
 * variable number of inputs or outputs, which StateChanged configures at creation, after the base
 * class has had its turn; Evaluate then finds them through Count and GetInput. They share
 * FnctSelectedIndex, where 0 stands for no selection. Most of the results depend on the present
 * inputs alone, but the one-of-many control remembers whether its last index was valid, and the
 * dimmer carries its button state, direction and timer from one evaluation to the next.
 */
#include "blocks/Fnct_Select.h"

#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>

namespace {

// The caption and icon of a block go into its class information; the picture is read later by its
// GetDrawInfo.
struct TSelectDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
constexpr TSelectDraw kF2XDraw { 1660001, 1714109, 1714200 }; // "F(x)"
constexpr TSelectDraw kLimiteurDraw { 1660201, 1717443, 1717543 }; // "Limit"
// In the order of TFnctValueKind.
constexpr std::array<TSelectDraw, 3> kMultiplexeurDraw { {
    { 1660401, 1720083, 1720186 }, // "Digital Multiplexer"
    { 1660601, 1720083, 1720186 }, // "Analogue Multiplexer"
    { 1660801, 1720083, 1720186 }, // "String Multiplexer"
} };
// Indexed by KindIndex like the table above, so its rows must keep the same order of kinds; only
// the captions differ.
constexpr std::array<TSelectDraw, 3> kDemultiDraw { {
    { 1661001, 1713519, 1713621 }, // "Logical demultiplexer"
    { 1661201, 1713519, 1713621 }, // "Analogue demultiplexer"
    { 1661401, 1713519, 1713621 }, // "Text demultiplexer"
} };
constexpr TSelectDraw kComBoolDraw { 1661601, 1709923, 1710025 }; // "Control 1 of X"
constexpr TSelectDraw kDimmerDraw { 1661801, 1713797, 1713906 }; // "Dimmer"
constexpr std::int32_t kPrefixOut = 1662001; // "Out"
constexpr std::int32_t kAddOutput = 1662201; // "Add one Output"
constexpr std::int32_t kRemoveOutput = 1662401; // "Remove one Output"

// Turns a kind into a position in the three-entry tables here. There is no range check: a fourth
// kind needs a new entry in each of those tables first.
constexpr std::size_t KindIndex(TFnctValueKind kind) { return static_cast<std::size_t>(kind); }
constexpr TNodClassInfo KindInfo(std::int32_t code, const std::array<TSelectDraw, 3>& draw, TFnctValueKind kind)
{
    return ClassInfo(0, code, draw[KindIndex(kind)].icon, draw[KindIndex(kind)].caption);
}
constexpr TNodClassInfo DrawInfo(std::int32_t code, const TSelectDraw& draw)
{
    return ClassInfo(0, code, draw.icon, draw.caption);
}

// Holds the StaticClass functions rather than their results, so the table is a compile-time
// constant and the class is asked for only when a block is created. The order is logic, analogue,
// text, as in kOutClass and kGroup.
constexpr std::array<const TNodClass& (*)(), 3> kInClass {
    &TNodPropIOInBoolean::StaticClass,
    &TNodPropIOInAnalog::StaticClass,
    &TNodPropIOInString::StaticClass,
};
constexpr std::array<const TNodClass& (*)(), 3> kOutClass {
    &TNodPropIOOutDigital::StaticClass,
    &TNodPropIOOutAnalog::StaticClass,
    &TNodPropIOOutString::StaticClass,
};
constexpr std::array<std::int32_t, 3> kGroup { TFnctText::GroupLogic, TFnctText::GroupAnalogic,
    TFnctText::GroupString };

// The dynamic properties that are outputs: prefix "Out" and their own button texts.
TNodFnctDynIO::TConfig OutputConfig(const TNodClass& cls, std::int32_t firstId)
{
    TNodFnctDynIO::TConfig config;
    // Only the address is kept, so the argument must outlive the configuration; the callers pass
    // what StaticClass() or kOutClass returns, not a temporary.
    config.cls = &cls;
    config.firstId = firstId;
    config.orderBase = 1;
    config.prefixText = kPrefixOut;
    config.addText = kAddOutput;
    config.removeText = kRemoveOutput;
    return config;
}

} // namespace

// Turns an analogue index into a position from 1 to count, or 0 when there is none. With a count
// of 4, an index of 3 gives 3, while 0, 5 and -2 all give 0. Callers must test for 0 before they
// look up a property.
int FnctSelectedIndex(double index, int count)
{
    // The value is brought into the 8-bit range before the test, so a very large index becomes a
    // small integer that is then compared with count like the others.
    const int i = SatInt8(FloatToInt(index));
    return i >= 1 && i <= count ? i : 0;
}

// ---- F(x) ------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctF2X::kProps[] = {
    FnctParam(kPropA, "A", TNodPropVirtualDouble::StaticClass).Member<&TNodFnctF2X::m_a>(),
    FnctParam(kPropB, "B", TNodPropVirtualDouble::StaticClass).Member<&TNodFnctF2X::m_b>(),
    FnctIO(kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 1),
    FnctIO(kPropX, "X", TNodPropIOInAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctF2X, TNodFnct, DrawInfo(TNodFnctF2X::kClassCode, kF2XDraw))

void TNodFnctF2X::Evaluate() { OutDouble(kPropOut, InAnalog(kPropX) * m_a + m_b); }

void TNodFnctF2X::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kF2XDraw.picture;
    info.groupText = TFnctText::GroupArithmetic;
}

// ---- limiter ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctLimiteur::kProps[] = {
    FnctIO(kPropHighLimit, "HighLimit", TNodPropIOOutDigital::StaticClass, 0),
    FnctIO(kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 2),
    FnctIO(kPropLowLimit, "LowLimit", TNodPropIOOutDigital::StaticClass, 4),
    FnctParam(kPropMaximum, "Maximum", TNodPropVirtualDouble::StaticClass).Member<&TNodFnctLimiteur::m_maximum>(),
    FnctParam(kPropMinimum, "Minimum", TNodPropVirtualDouble::StaticClass).Member<&TNodFnctLimiteur::m_minimum>(),
    FnctIO(kPropIn, "In", TNodPropIOInAnalog::StaticClass, -1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctLimiteur, TNodFnct, DrawInfo(TNodFnctLimiteur::kClassCode, kLimiteurDraw))

void TNodFnctLimiteur::Evaluate()
{
    // Limits written crossed are mended here, silently: the page shows the mended Minimum at its next drawing.
    if (m_minimum > m_maximum) m_minimum = m_maximum;
    double v = InAnalog(kPropIn);
    bool low = false;
    // Written as a negation so that a NaN, which fails every comparison, also ends at the minimum
    // with LowLimit on. A value equal to the minimum counts as limited too.
    if (!(v > m_minimum)) {
        v = m_minimum;
        low = true;
    }
    bool high = false;
    // Tests the value already raised to the minimum, so when both limits are 50 an In of 10
    // becomes 50 and sets both flags, while an In of 70 sets only HighLimit.
    if (v >= m_maximum) {
        v = m_maximum;
        high = true;
    }
    OutBool(kPropHighLimit, high);
    OutBool(kPropLowLimit, low);
    OutDouble(kPropOut, v);
}

void TNodFnctLimiteur::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kLimiteurDraw.picture;
    info.groupText = TFnctText::GroupAnalogic;
}

// ---- multiplexers ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctMultiplexeur::kProps[] = {
    FnctIO(kPropIndex, "Index", TNodPropIOInAnalog::StaticClass, 1),
};
constinit const TNodPropDecl TNodFnctMultiplexeurLogic::kProps[] = {
    FnctIO(TNodFnctMultiplexeur::kPropOut, "Out", TNodPropIOOutDigital::StaticClass, 3),
};
constinit const TNodPropDecl TNodFnctMultiplexeurAnalog::kProps[] = {
    FnctIO(TNodFnctMultiplexeur::kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 3),
};
constinit const TNodPropDecl TNodFnctMultiplexeurStr::kProps[] = {
    FnctIO(TNodFnctMultiplexeur::kPropOut, "Out", TNodPropIOOutString::StaticClass, 3),
};
// The shared base has class code 0 and is not registered below; only its three typed variants are.
// It holds Index, and each variant adds an Out of its own type under the same id, which lets one
// Evaluate serve all three.
DORVAN_NOD_CLASS_DEF(TNodFnctMultiplexeur, TNodFnctDynIO, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))
DORVAN_NOD_CLASS_DEF(
    TNodFnctMultiplexeurLogic, TNodFnctMultiplexeur, KindInfo(578, kMultiplexeurDraw, TFnctValueKind::Logic))
DORVAN_NOD_CLASS_DEF(
    TNodFnctMultiplexeurAnalog, TNodFnctMultiplexeur, KindInfo(580, kMultiplexeurDraw, TFnctValueKind::Analog))
DORVAN_NOD_CLASS_DEF(
    TNodFnctMultiplexeurStr, TNodFnctMultiplexeur, KindInfo(652, kMultiplexeurDraw, TFnctValueKind::Text))

void TNodFnctMultiplexeur::StateChanged(TNodCommand kind)
{
    TNodFnctDynIO::StateChanged(kind);
    // The dynamic inputs are set up at creation only; other commands stop after the base class.
    // The kind must already be set by then, since it selects the class of the inputs.
    if (kind != TNodCommand::Create) return;
    TConfig config;
    config.cls = &kInClass[KindIndex(m_kind)]();
    config.firstId = kPropFirstIn;
    config.orderBase = 3;
    Configure(config);
}

void TNodFnctMultiplexeur::Evaluate()
{
    const int i = FnctSelectedIndex(InAnalog(kPropIndex), Count());
    const TNodPropIO* input = i > 0 ? GetInput(i) : nullptr;
    // Without a valid selection nothing is written, so Out keeps the value of the last input
    // chosen rather than falling to 0 or an empty text.
    if (input == nullptr) return;
    switch (m_kind) {
    case TFnctValueKind::Logic:
        OutBool(kPropOut, InBool(input->ID()));
        break;
    case TFnctValueKind::Analog:
        OutDouble(kPropOut, InAnalog(input->ID()));
        break;
    case TFnctValueKind::Text:
        OutText(kPropOut, InText(input->ID()));
        break;
    }
}

void TNodFnctMultiplexeur::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctDynIO::GetDrawInfo(info);
    info.picture = kMultiplexeurDraw[KindIndex(m_kind)].picture;
    info.groupText = kGroup[KindIndex(m_kind)];
}

// ---- demultiplexers --------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctDemulti::kProps[] = {
    FnctIO(kPropIndex, "Index", TNodPropIOInAnalog::StaticClass, 1),
};
constinit const TNodPropDecl TNodFnctDemultiLogic::kProps[] = {
    FnctIO(TNodFnctDemulti::kPropInput, "Input", TNodPropIOInBoolean::StaticClass, 3),
};
constinit const TNodPropDecl TNodFnctDemultiAnalog::kProps[] = {
    FnctIO(TNodFnctDemulti::kPropInput, "Input", TNodPropIOInAnalog::StaticClass, 3),
};
constinit const TNodPropDecl TNodFnctDemultiStr::kProps[] = {
    FnctIO(TNodFnctDemulti::kPropInput, "Input", TNodPropIOInString::StaticClass, 3),
};
// Same scheme as the multiplexer: a base with code 0 that is not registered, and three variants
// that add Input in their own type under one id.
DORVAN_NOD_CLASS_DEF(TNodFnctDemulti, TNodFnctDynIO, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))
DORVAN_NOD_CLASS_DEF(TNodFnctDemultiLogic, TNodFnctDemulti, KindInfo(644, kDemultiDraw, TFnctValueKind::Logic))
DORVAN_NOD_CLASS_DEF(TNodFnctDemultiAnalog, TNodFnctDemulti, KindInfo(645, kDemultiDraw, TFnctValueKind::Analog))
DORVAN_NOD_CLASS_DEF(TNodFnctDemultiStr, TNodFnctDemulti, KindInfo(653, kDemultiDraw, TFnctValueKind::Text))

void TNodFnctDemulti::StateChanged(TNodCommand kind)
{
    TNodFnctDynIO::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    // Here the dynamic properties are the outputs, so their class comes from kOutClass and their
    // ids start at kPropFirstOut.
    Configure(OutputConfig(kOutClass[KindIndex(m_kind)](), kPropFirstOut));
}

void TNodFnctDemulti::Evaluate()
{
    const int i = FnctSelectedIndex(InAnalog(kPropIndex), Count());
    // GetInput returns the dynamic property at that position, which in this block is an output.
    const TNodPropIO* output = i > 0 ? GetInput(i) : nullptr;
    if (output == nullptr) return;
    // Only the selected output is written. When Index goes from 1 to 2, output 1 keeps the last
    // value it received; this block does not reset it.
    switch (m_kind) {
    case TFnctValueKind::Logic:
        OutBool(output->ID(), InBool(kPropInput));
        break;
    case TFnctValueKind::Analog:
        OutDouble(output->ID(), InAnalog(kPropInput));
        break;
    case TFnctValueKind::Text:
        OutText(output->ID(), InText(kPropInput));
        break;
    }
}

void TNodFnctDemulti::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctDynIO::GetDrawInfo(info);
    info.picture = kDemultiDraw[KindIndex(m_kind)].picture;
    info.groupText = kGroup[KindIndex(m_kind)];
}

// ---- Control 1 of X --------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctComBool::kProps[] = {
    FnctIO(kPropIndex, "Index", TNodPropIOInAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctComBool, TNodFnctDynIO, DrawInfo(TNodFnctComBool::kClassCode, kComBoolDraw))

void TNodFnctComBool::StateChanged(TNodCommand kind)
{
    TNodFnctDynIO::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    Configure(OutputConfig(TNodPropIOOutDigital::StaticClass(), kPropFirstOut));
}

// Turns on the output that Index selects and turns off the others. With three outputs, an index of
// 2 writes off, on, off. While the index is valid, each evaluation writes them all again, so a
// value set from elsewhere does not last.
void TNodFnctComBool::Evaluate()
{
    const int i = FnctSelectedIndex(InAnalog(kPropIndex), Count());
    // An invalid index clears the outputs once: later invalid indexes leave what was written meanwhile.
    if (i == 0 && !m_valid) return;
    // Remembered before the loop: with i at 0 the loop matches no output and so clears them all,
    // and the next invalid index stops at the test above.
    m_valid = i != 0;
    for (int k = 1; k <= Count(); ++k) {
        const TNodPropIO* output = GetInput(k);
        if (output != nullptr) OutBool(output->ID(), k == i);
    }
}

void TNodFnctComBool::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnctDynIO::GetDrawInfo(info);
    info.picture = kComBoolDraw.picture;
    info.groupText = TFnctText::GroupLogic;
}

// ---- dimmer ----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFnctDimmer::kProps[] = {
    FnctIO(kPropIn, "In", TNodPropIOInBoolean::StaticClass, -1),
    FnctIO(kPropOn, "On", TNodPropIOInBoolean::StaticClass, -1),
    FnctIO(kPropOff, "Off", TNodPropIOInBoolean::StaticClass, -1),
    FnctIO(kPropMinimum, "Minimum", TNodPropIOInInteger::StaticClass, -1),
    FnctIO(kPropSetPoint, "SetPoint", TNodPropIOInInteger::StaticClass, -1),
    FnctParam(kPropDelay, "Delay", TNodPropVirtualSmall::StaticClass).Member<&TNodFnctDimmer::m_delay>().Range(5, 30),
    FnctIO(kPropOut, "Out", TNodPropIOOutVirtualInteger::StaticClass, 1).Member<&TNodFnctDimmer::m_out>().Range(0, 100),
};
DORVAN_NOD_CLASS_DEF(TNodFnctDimmer, TNodFnct, DrawInfo(TNodFnctDimmer::kClassCode, kDimmerDraw))

void TNodFnctDimmer::StateChanged(TNodCommand kind)
{
    TNodFnct::StateChanged(kind);
    // The level a switch-on takes until the operator or a link says another; a load restores its own.
    if (kind == TNodCommand::Create) (void)SetPropLong(kPropSetPoint, 100);
}

// Works out the new level from three commands in order of rank: On wins over Off, and Off over the
// button In. The button has two uses: a short press switches and a long one dims, so the decision
// for a lit lamp waits for the release or for the long-press timer.
void TNodFnctDimmer::Evaluate()
{
    const int minimum = InInteger(kPropMinimum);
    const int min = std::clamp(minimum, 0, 100);
    // The least switch-on level is 1, so that switching on never results in 0, even with a
    // SetPoint of 0.
    const int onLevel = std::clamp(InInteger(kPropSetPoint), 1, 100);
    int level = m_out;
    if (InBool(kPropOn)) {
        level = onLevel;
        // The direction for the next long press is set along with the level: down after switching
        // on, up after switching off.
        m_down = true;
    } else if (InBool(kPropOff)) {
        level = 0;
        m_down = false;
    } else if (InBool(kPropIn)) {
        switch (m_button) {
        case TButton::Held:
            // The press has already done its work by switching on; the rest of it is ignored, and
            // its release only returns the button to Idle instead of switching off again.
            return;
        case TButton::Idle:
            if (level <= 0 || level < minimum) {
                // A press on a light that is off (or below its minimum) switches it on at once.
                level = onLevel;
                m_down = true;
                m_button = TButton::Held;
            } else {
                // The level stays as it is until it is known whether this press is short or long.
                MsTimerSet(m_timer, kLongPressMs);
                m_button = TButton::Pressed;
            }
            break;
        case TButton::Pressed:
            if (MsTimerExpired(m_timer)) {
                m_button = TButton::Dimming;
                // Dimming starts from a level within the limits, and that start is kept because
                // the later levels are all computed from it.
                level = std::clamp(level, min, 100);
                m_startLevel = level;
                MsTimerSet(m_timer, kDimSpanMs);
            }
            break;
        case TButton::Dimming: {
            // One level every Delay x 10 ms (Delay is at least 5: never a division by zero).
            const int steps = (kDimSpanMs - MsTimerRemaining(m_timer)) / (std::max<int>(m_delay, 5) * 10);
            // The level follows from the start and the elapsed time, not from the previous result,
            // so the rate of evaluation does not change the speed. With a Delay of 5, 1000 ms make
            // 20 steps: from 80 downwards that gives 60, or 70 if the minimum is 70.
            level = std::clamp(m_down ? m_startLevel - steps : m_startLevel + steps, min, 100);
            break;
        }
        }
    } else {
        if (m_button == TButton::Pressed) {
            // A short press switches.
            level = min < level ? 0 : onLevel;
            m_down = level > 0;
        } else if (m_button == TButton::Dimming) {
            // Releasing after dimming reverses the direction, so the next long press goes the
            // other way.
            m_down = !m_down;
        }
        m_button = TButton::Idle;
    }
    // An unchanged level causes no update. The clamp to 0..100 also guarantees that the cast to 8
    // bits loses nothing.
    if (level != m_out) UpdateSmall(kPropOut, static_cast<std::int8_t>(std::clamp(level, 0, 100)), m_out);
}

void TNodFnctDimmer::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = kDimmerDraw.picture;
    info.groupText = TFnctText::GroupAnalogic;
}

// Only classes with a code of their own are handed over; the bases of the multiplexers and
// demultiplexers are left out on purpose of their code 0, which names no block.
void RegisterFnctSelectClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctF2X::StaticClass());
    registry.Register(TNodFnctLimiteur::StaticClass());
    registry.Register(TNodFnctMultiplexeurLogic::StaticClass());
    registry.Register(TNodFnctMultiplexeurAnalog::StaticClass());
    registry.Register(TNodFnctMultiplexeurStr::StaticClass());
    registry.Register(TNodFnctDemultiLogic::StaticClass());
    registry.Register(TNodFnctDemultiAnalog::StaticClass());
    registry.Register(TNodFnctDemultiStr::StaticClass());
    registry.Register(TNodFnctComBool::StaticClass());
    registry.Register(TNodFnctDimmer::StaticClass());
}
