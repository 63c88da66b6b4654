/*
 * Defines regulation resources: a PID regulator, valves driven by timed open and close pulses, a
 * pair of digital outputs and an analogue output, plus the sprite that draws a PID valve. A
 * regulator's Process reads the inputs, steps the regulator and publishes Output. The PID valves
 * turn each output increment into a signed command in tenths of a second, positive to open. That
 * command waits in m_command, with m_pending set, until a PC-timed pulse or a KelBUS frame takes
 * it. The KelBUS classes append to a common request and read answers at a running position, so the
 * byte count of each method matters.
 */
#include "kelbus/Ress_KelBUS_PID.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLValueWidgets.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Given to the output properties, which have a getter and no setter: their values are published by
// Process or by the motion methods.
constexpr std::uint8_t kReadOnly = 0x97;

// Store texts of the regulation resources.
namespace TPIDText {
inline constexpr std::int32_t CaptionPID = 3961001;
inline constexpr std::int32_t CaptionPIDValve = 3961101;
inline constexpr std::int32_t CaptionKelbusPIDValve = 3961201;
inline constexpr std::int32_t CaptionKelbusValve = 3961301;
inline constexpr std::int32_t CaptionTwoOutputs = 3961401;
inline constexpr std::int32_t CaptionAV = 3961601;
inline constexpr std::int32_t Witness = 3961801; // When "Measure" gets out of bounds
inline constexpr std::int32_t HeldClosed = 3962001; // "Forced closed", "Automatic", "Forced open"
inline constexpr std::int32_t AutoManual = 3962301;
inline constexpr std::int32_t MeasureLimits = 3962401;
inline constexpr std::int32_t RegulationParameters = 3962601;
inline constexpr std::int32_t OutputParameters = 3962801;
inline constexpr std::int32_t Slaved = 3963001;
inline constexpr std::int32_t StatusLabel = 3963101;
inline constexpr std::int32_t MinimumMeasure = 3963201;
inline constexpr std::int32_t Maximum = 3963301;
inline constexpr std::int32_t Hysteresis = 3963401;
inline constexpr std::int32_t ProportionalGain = 3963501;
inline constexpr std::int32_t ProportionalBand = 3963601;
inline constexpr std::int32_t Integral = 3963701;
inline constexpr std::int32_t Derivative = 3963801;
inline constexpr std::int32_t CycleTime = 3963901;
inline constexpr std::int32_t Stroke = 3964001;
inline constexpr std::int32_t OutputMaximum = 3964201;
inline constexpr std::int32_t OutputMinimum = 3964301;
inline constexpr std::int32_t SafetyOutput = 3964401;
inline constexpr std::int32_t TrueLegend = 3964601;
inline constexpr std::int32_t FalseLegend = 3964701;
inline constexpr std::int32_t Decimal = 3964801;
inline constexpr std::int32_t TabDO1 = 3967701;
inline constexpr std::int32_t TabDO2 = 3967801;
inline constexpr std::int32_t Unit = 3612701;
inline constexpr std::int32_t Regulation = 1671601;
inline constexpr std::int32_t ManualSuffix = 1613105; // " (Manual)"
} // namespace TPIDText

// The two-output resource uses this same page number for its DO1 tab, and kDO2Page for its DO2
// tab.
constexpr std::int32_t kRegulationPage = 32;
constexpr std::int32_t kDO2Page = 33;
constexpr std::size_t kUnitMax = 15;
constexpr std::size_t kLegendMax = 31;

bool ModeIntegrates(TPIDMode mode) { return mode != TPIDMode::PGain && mode != TPIDMode::PBand; }
bool ModeDerives(TPIDMode mode) { return mode == TPIDMode::PIDGain || mode == TPIDMode::PIDBand; }
// Relies on the order of TPIDMode: the modes with a proportional band must keep the values from 3
// up. A gain mode added behind them would get the wrong label on the parameter page.
bool ModeUsesBand(TPIDMode mode) { return static_cast<int>(mode) >= 3; }

// The three texts lie 100 ids apart, so mode 1 reads 3962101, "Automatic". The clamp makes a mode
// outside 0..2 show the nearest end text instead of an unrelated one.
std::string ManualText(int manual) { return IntlText(TPIDText::HeldClosed + 100 * IntClamp(manual, 0, 2)); }

// The measure in the label: at most 8 decimals, no decimals beyond 5 integer digits, the exponent form
// beyond 9,999,999; cut to 7 characters (8 for a negative value), right-aligned in 8.
std::string LabelMeasure(int decimals, double x)
{
    std::string text;
    if (std::fabs(x) > 9999999.0) {
        text = FloatToStrFmt(3, 0, true, x);
        // Dropping the plus sign of the exponent leaves more of the few label characters for
        // digits.
        std::erase(text, '+');
    } else {
        const int shown = std::fabs(x) >= 100000.0 ? 0 : std::clamp(decimals, 0, 8);
        // Rounding comes before the cut below. With 2 decimals, 12345.678 becomes 12345.68, which
        // is eight characters and is then cut to 12345.6.
        text = FloatToStrDec(shown, FloatRoundTo(shown, x));
    }
    // The eighth character is granted to negative values for the sign, so that a minus does not
    // cost a digit.
    text = NodText::Cut(text, x < 0 ? 8 : 7);
    if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
    return text;
}

} // namespace

// Valve commands travel as 16-bit words in tenths of a second. The longest stroke, 3600 s, makes
// 36000 and is held at 32767 instead of wrapping round to a closing command.
std::int16_t SatInt16(std::int32_t value) { return static_cast<std::int16_t>(std::clamp(value, -32768, 32767)); }

// Converts an output increment in percent into a signed drive time in tenths of a second, where
// rangeDelay is the time of a full stroke in seconds. With a delay of 120 s and a loop time of 10
// s, a delta of 5 gives 6 s, so 60. The caller must not pass a delta of zero, because the minimum
// step below would turn it into -1.
std::int32_t PIDValveCommand(double delta, std::int32_t rangeDelay, std::int32_t loopTime)
{
    const double twoPeriods = 2.0 * std::max(loopTime, 1);
    // The drive time is limited to two regulation periods either way. With a loop time of 10 s and
    // a delay of 120 s, a delta of 50 asks for 60 s but gets 20 s, a command of 200.
    const double seconds = FloatClamp(delta * rangeDelay / 100.0, -twoPeriods, twoPeriods);
    std::int32_t command = static_cast<std::int32_t>(std::trunc(10.0 * seconds));
    // A small increment still moves the valve by one tenth: a delta of 0.05 over 120 s is 0.06 s,
    // which truncates to 0 and is raised to 1. Without this, small corrections would be lost.
    if (command == 0) command = delta > 0 ? 1 : -1;
    return command;
}

// ---- TNodRessPID -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessPID::kProps[] = {
    NodProp(TRessPIDProp::Measure, "Measure", TNodPropIOInAnalog::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TRessPIDProp::SetPoint, "SetPoint", TNodPropIOInAnalog::StaticClass, kRessPropSaved).Io(8, 1),
    NodProp(TRessPIDProp::Reverse, "Reverse", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(10, 1),
    NodProp(TRessPIDProp::Reset, "Reset", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(12, 1),
    NodProp(TRessPIDProp::SetMax, "SetMax", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(14, 1),
    NodProp(TRessPIDProp::SetMin, "SetMin", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(16, 1),
    NodProp(TRessPIDProp::Output, "Output", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessPID::m_output>()
        .Io(6, 1),
    NodProp(TRessPIDProp::Manual, "Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessPID::m_manual>()
        .Range(0, 2),
    NodProp(TRessPIDProp::PIDKind, "PIDKind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessPID::GetParam>()
        .Set<&TNodRessPID::SetParam>(),
    NodProp(TRessPIDProp::CoefP, "CoefP", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessPID::GetParam>()
        .Set<&TNodRessPID::SetParam>(),
    NodProp(TRessPIDProp::CoefI, "CoefI", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessPID::GetParam>()
        .Set<&TNodRessPID::SetParam>(),
    NodProp(TRessPIDProp::CoefD, "CoefD", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessPID::GetParam>()
        .Set<&TNodRessPID::SetParam>(),
    NodProp(TRessPIDProp::LoopTime, "LoopTime", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Get<&TNodRessPID::GetParam>()
        .Set<&TNodRessPID::SetParam>(),
    NodProp(TRessPIDProp::Unit, "Unit", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessPID::m_unit>()
        .Cut(kUnitMax),
    NodProp(TRessPIDProp::Decimal, "Decimal", TNodPropDecimalCount::StaticClass, kRessPropSaved),
    NodProp(TRessPIDProp::WMin, "WMin", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessPID::GetParam>()
        .Set<&TNodRessPID::SetParam>(),
    NodProp(TRessPIDProp::WMax, "WMax", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessPID::GetParam>()
        .Set<&TNodRessPID::SetParam>(),
    NodProp(TRessPIDProp::WHysteresis, "WHysteresis", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessPID::GetParam>()
        .Set<&TNodRessPID::SetParam>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessPID, TNodRess, ClassInfo(1, 509, kDefaultIcon, TPIDText::CaptionPID))

TNodRessPID::TNodRessPID()
{
    // Done in the constructor so that the regulator already holds usable parameters when
    // properties are read or restored.
    PIDRegInit(m_reg);
    SetWitnessSourceText(TPIDText::Witness);
}

// Serves the properties that live inside m_reg and m_window instead of in a member of their own.
// The value kind set here has to suit the property class declared in kProps. An unknown id returns
// false and leaves the value untouched.
bool TNodRessPID::GetParam(std::int32_t id, QodValue& value) const
{
    switch (id) {
    case TRessPIDProp::PIDKind:
        QodSetSmall(value, static_cast<std::int8_t>(m_reg.mode));
        return true;
    case TRessPIDProp::CoefP:
        QodSetDouble(value, m_reg.proportional);
        return true;
    case TRessPIDProp::CoefI:
        QodSetDouble(value, m_reg.integralTime);
        return true;
    case TRessPIDProp::CoefD:
        QodSetDouble(value, m_reg.derivative);
        return true;
    case TRessPIDProp::LoopTime:
        QodSetShort(value, m_reg.period);
        return true;
    case TRessPIDProp::WMin:
        QodSetDouble(value, m_window.low);
        return true;
    case TRessPIDProp::WMax:
        QodSetDouble(value, m_window.high);
        return true;
    case TRessPIDProp::WHysteresis:
        QodSetDouble(value, m_window.hysteresis);
        return true;
    default:
        return false;
    }
}

void TNodRessPID::SetParam(std::int32_t id, const QodValue& value)
{
    // Every number is clamped into the range the regulator divides and steps safely with; a value that is
    // not a number is refused by the clamp (it keeps the lower bound).
    const auto clampInt = [&](int low, int high) { return IntClamp(QodGetLong(value), low, high); };
    // NaN is tested apart because it would compare unequal even to itself, and store would then
    // report a change at each write.
    const auto clampDouble = [&](double low, double high) {
        const double v = QodGetDouble(value);
        return std::isnan(v) ? low : FloatClamp(v, low, high);
    };
    bool changed = false;
    // Compares after converting to the field's own type, so a write that ends up as the stored
    // value counts as no change and is not announced.
    const auto store = [&changed](auto& field, auto v) {
        using TField = std::remove_reference_t<decltype(field)>;
        const auto next = static_cast<TField>(v);
        changed = field != next;
        field = next;
    };
    switch (id) {
    case TRessPIDProp::PIDKind:
        // The clamp keeps the number inside the enumeration before it is cast to a mode.
        store(m_reg.mode, clampInt(0, kPIDModeCount - 1));
        break;
    case TRessPIDProp::CoefP:
        store(m_reg.proportional, clampDouble(kCoefMin, kValueMax));
        break;
    case TRessPIDProp::CoefI:
        store(m_reg.integralTime, clampDouble(kCoefMin, kValueMax));
        break;
    case TRessPIDProp::CoefD:
        store(m_reg.derivative, clampDouble(kCoefMin, kValueMax));
        break;
    case TRessPIDProp::LoopTime:
        // A period is at least 1 s and at most one hour.
        store(m_reg.period, clampInt(1, 3600));
        break;
    case TRessPIDProp::WMin:
        // Each window limit is bounded by the other, so low never passes high. With a high limit
        // of 100, writing 150 to WMin stores 100.
        store(m_window.low, clampDouble(-kValueMax, m_window.high));
        break;
    case TRessPIDProp::WMax:
        store(m_window.high, clampDouble(m_window.low, kValueMax));
        break;
    case TRessPIDProp::WHysteresis: {
        const double v = QodGetDouble(value);
        // Any finite hysteresis is stored as given, sign included; NaN and the infinities become
        // 0.
        store(m_window.hysteresis, std::isfinite(v) ? v : 0.0);
        break;
    }
    default:
        // An id that is not handled here changes nothing and announces nothing.
        return;
    }
    if (changed) ChangedById(id);
}

// The base class runs first, so the inactive state set on Create is the last word.
void TNodRessPID::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // A new regulator stays inactive until the operator enables it.
        m_value = false;
    } else if (kind == TNodCommand::Start) {
        // Announces Manual at start even though its value has not changed. The valve classes
        // answer a notification of Manual with a valve command, so this gives them a defined
        // starting motion.
        NotifyProp(TRessPIDProp::Manual);
    }
}

// Reset is handled when its input changes and not polled in Process. Only a change that leaves the
// input on resets the regulator; releasing it does nothing. The base class is told of the change
// in either case.
void TNodRessPID::PropChanged(TNod& node)
{
    if (node.Parent() == this && node.ID() == TRessPIDProp::Reset) {
        auto* reset = dynamic_cast<TNodPropIOInBoolean*>(&node);
        if (reset != nullptr && reset->Read()) PIDRegReset(m_reg);
    }
    TNodRess::PropChanged(node);
}

// Each cached input reference must let go of the child before the base class deals with its
// removal, or a later read could use a node that is gone. A new TRessInputRef member needs its own
// line here.
void TNodRessPID::ChildRemoved(TNod& child)
{
    m_measure.Forget(child);
    m_setPoint.Forget(child);
    m_reverse.Forget(child);
    m_reset.Forget(child);
    m_setMax.Forget(child);
    m_setMin.Forget(child);
    TNodRess::ChildRemoved(child);
}

// A missing input reads as 0.0, so the regulator keeps running with that value.
double TNodRessPID::ReadAnalog(TRessInputRef<TNodPropIOInAnalog>& ref, std::int32_t id)
{
    auto* input = ref.Get(*this, id);
    return input != nullptr ? input->Read() : 0.0;
}

// A missing input counts as off, which for Reverse, SetMax, SetMin and Stop means the function is
// not requested.
bool TNodRessPID::ReadBool(TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t id)
{
    auto* input = ref.Get(*this, id);
    return input != nullptr && input->Read();
}

// Falls back to two decimals when the Decimal child does not exist.
int TNodRessPID::Decimals()
{
    TNod* child = ChildById(TRessPIDProp::Decimal);
    return child != nullptr ? child->GetSmall() : 2;
}

// Runs one pass: reads the inputs, lets the regulator step when it is due, applies the forced
// positions and publishes the output. The measure is read once, so the regulator and the alarm
// window judge the same value.
void TNodRessPID::Process()
{
    // The direction has to be in place before PIDRegStep, which takes it from m_reg.
    m_reg.reverse = ReadBool(m_reverse, TRessPIDProp::Reverse);
    const double measure = Measure();
    // Forcing is applied only after a completed step, so a change of m_manual, SetMax or SetMin
    // reaches Output at the next step and not at once.
    if (PIDRegStep(m_reg, measure, SetPointValue())) {
        // When SetMax and SetMin are both on, SetMax wins because it is tested first.
        if (m_manual == 2 || ReadBool(m_setMax, TRessPIDProp::SetMax))
            PIDRegStart(m_reg, 100.0);
        else if (m_manual == 0 || ReadBool(m_setMin, TRessPIDProp::SetMin))
            PIDRegStart(m_reg, 0.0);
        UpdateDouble(TRessPIDProp::Output, m_reg.output, m_output);
        // Tells the valve classes that a new increment is ready; they fetch this mark through
        // TakeStepped.
        m_stepped = true;
    }
    // The alarm window is updated in each pass, including those in which the regulator did not
    // step.
    SetWitnessInput(HysteresisAlarmUpdate(m_window, measure));
}

// In the held modes the set point has no influence, so only the measure is shown. Automatic shows
// measure and set point as M/SP. The unit is appended once, without a space.
std::string TNodRessPID::RegulatorText()
{
    const int decimals = Decimals();
    const std::string measure = FloatToStrDec(decimals, Measure());
    if (m_manual != 1) return ManualText(m_manual) + " M=" + measure + m_unit;
    return ManualText(1) + " M/SP=" + measure + "/" + FloatToStrDec(decimals, SetPointValue()) + m_unit;
}

std::string TNodRessPID::GetValueText() { return RegulatorText(); }

char TNodRessPID::GetStateChar() const { return HysteresisStateChar(m_window.state); }

// Fills a 16-character label: the output padded to 4, the 4 characters of "% M:" and the measure
// in 8. An output of 7.5 therefore gets one leading space. The final cut holds the width if a part
// turns out longer.
std::string TNodRessPID::GetLabel16()
{
    std::string output = FloatToStrS(FloatRoundTo(1, m_output));
    if (output.size() < 4) output.insert(0, 4 - output.size(), ' ');
    return NodText::Cut(output + "% M:" + LabelMeasure(Decimals(), Measure()), 16);
}

bool TNodRessPID::GetManualState(bool& manual) const
{
    // Both held positions count as manual; mode 1 is automatic.
    manual = m_manual != 1;
    return true;
}

void TNodRessPID::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TPIDText::Regulation;
}

void TNodRessPID::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    // Seeing the regulation tab takes user level 1, while changing Manual on that page takes level
    // 3 and edit mode.
    if (html.UserLevel() < 1) return;
    html.WriteNodTabIntl(TPIDText::Regulation, this, 0, "", kRegulationPage);
}

void TNodRessPID::ParameterPage(THTMLPage& html)
{
    // Only the regulation page is drawn here; the base class handles the other pages.
    if (html.PageMode() != kRegulationPage) {
        TNodRess::ParameterPage(html);
        return;
    }
    const bool editable = html.UserLevel() >= 3 && html.EditMode();
    html.FormTableBegin(300, 23);
    // Held closed, automatic, held open.
    if (TNod* manual = ChildById(TRessPIDProp::Manual)) {
        html.FieldRowBegin(IntlText(TPIDText::AutoManual));
        const int value = IntClamp(m_manual, 0, 2);
        if (editable) {
            // The select carries the path of the Manual property as its name, and the option
            // values are the mode numbers 0 to 2.
            html.SelectBegin(1, 0, false, manual->GetRootPath());
            for (int n = 0; n <= 2; ++n) html.WriteOption(std::to_string(n), ManualText(n), n == value);
            html.SelectEnd();
        } else {
            html.WriteStyledText(ManualText(value), false, true);
        }
        html.FieldRowEnd();
    }
    html.WriteSectionRowIntl(TPIDText::MeasureLimits);
    html.MultiFieldRowBeginIntl(TPIDText::Unit);
    html.MultiFieldRowAddChild(TPIDText::Unit, TRessPIDProp::Unit, false);
    html.MultiFieldRowAddChild(TPIDText::Decimal, TRessPIDProp::Decimal, true);
    html.MultiFieldRowBeginIntl(TPIDText::MinimumMeasure);
    html.MultiFieldRowAddChild(TPIDText::MinimumMeasure, TRessPIDProp::WMin, false);
    html.MultiFieldRowAddChild(TPIDText::Maximum, TRessPIDProp::WMax, false);
    html.MultiFieldRowAddChild(TPIDText::Hysteresis, TRessPIDProp::WHysteresis, true);
    html.WriteSectionRowIntl(TPIDText::RegulationParameters);
    (void)HTMLPIDModeSelect(html, ChildById(TRessPIDProp::PIDKind));
    // The same coefficient is labelled as a band or as a gain, depending on the current mode.
    html.WriteChildFieldRowIntl(
        ModeUsesBand(m_reg.mode) ? TPIDText::ProportionalBand : TPIDText::ProportionalGain, TRessPIDProp::CoefP);
    // Coefficients the mode does not use are merely hidden. Their stored values stay and show up
    // again when a mode that uses them is chosen.
    if (ModeIntegrates(m_reg.mode)) html.WriteChildFieldRowIntl(TPIDText::Integral, TRessPIDProp::CoefI);
    if (ModeDerives(m_reg.mode)) html.WriteChildFieldRowIntl(TPIDText::Derivative, TRessPIDProp::CoefD);
    html.WriteChildFieldRowIntl(TPIDText::CycleTime, TRessPIDProp::LoopTime);
    // Derived classes add their own rows here, so this must stay inside the open table.
    WriteRegulationRows(html);
    html.TableEnd();
}

// ---- PID valves --------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRess_PID_SVAxxx::kProps[] = {
    // The output stays, hidden: the valve's motion is what it drives.
    NodProp(TRessPIDProp::Output, "Output", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessPID::Output>()
        .Io(6, 0),
    NodProp(TRessPIDProp::Stop, "Stop", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(18, 1),
    NodProp(TRessPIDProp::Close, "Close", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRess_PID_SVAxxx::m_close>()
        .Io(8, 1),
    NodProp(TRessPIDProp::Open, "Open", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRess_PID_SVAxxx::m_open>()
        .Io(10, 1),
    NodProp(TRessPIDProp::RangeDelay, "RangeDelay", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRess_PID_SVAxxx::m_rangeDelay>()
        .Range(10, 3600),
};
// Common base of the PC-timed and the KelBUS PID valve. It works out commands and holds the
// outputs, but leaves the timing of the motion to the derived class.
DORVAN_NOD_CLASS_DEF(TNodRess_PID_SVAxxx, TNodRessPID, ClassInfoFixed(1, 0, kDefaultIcon, 0))

void TNodRess_PID_SVAxxx::SetValveCommand(std::int32_t command)
{
    // There is room for one command only: a new one replaces a command that has not been taken
    // yet. Positive opens, negative closes and zero stops, in tenths of a second. m_pending is
    // what tells a waiting zero from no command at all.
    m_command = command;
    m_pending = true;
}

// Publishes both directions together, so that a change of motion also clears the opposite output.
void TNodRess_PID_SVAxxx::SetOutputs(bool open, bool close)
{
    UpdateBool(TRessPIDProp::Close, close, m_close);
    UpdateBool(TRessPIDProp::Open, open, m_open);
}

void TNodRess_PID_SVAxxx::StateChanged(TNodCommand kind)
{
    // A new valve gets a stroke time of 120 s before the base class handles the creation.
    if (kind == TNodCommand::Create) m_rangeDelay = 120;
    TNodRessPID::StateChanged(kind);
}

// Reacts to a change of Manual or Stop at once, without waiting for the next regulation step.
void TNodRess_PID_SVAxxx::PropChanged(TNod& node)
{
    if (node.Parent() == this) {
        if (node.ID() == TRessPIDProp::Manual) {
            // A held mode drives the valve a whole stroke at once; automatic stops it.
            const std::int32_t stroke = std::int32_t { m_rangeDelay } * 10;
            SetValveCommand(Manual() == 0 ? -stroke : Manual() == 2 ? stroke : 0);
        } else if (node.ID() == TRessPIDProp::Stop) {
            auto* stop = dynamic_cast<TNodPropIOInBoolean*>(&node);
            // Twice the stroke time leaves a margin for the valve to close fully: with a stroke of
            // 120 s, closing goes on for 240 s. The deadline is set again whenever Stop reports a
            // change and reads on.
            if (stop != nullptr && stop->Read()) m_stopDeadline = Uptime() + 2 * std::int32_t { m_rangeDelay };
        }
    }
    TNodRessPID::PropChanged(node);
}

void TNodRess_PID_SVAxxx::ChildRemoved(TNod& child)
{
    m_stop.Forget(child);
    TNodRessPID::ChildRemoved(child);
}

// Turns a finished regulation step into a valve command. The regulator pass must come first,
// because it provides both the step mark and the increment used here.
void TNodRess_PID_SVAxxx::Process()
{
    TNodRessPID::Process();
    if (!TakeStepped()) return;
    const std::int32_t loopTime = std::max<std::int32_t>(m_reg.period, 1);
    if (ReadBool(m_stop, TRessPIDProp::Stop)) {
        // Closing, one whole period each period, until twice the stroke time has passed.
        if (Uptime() <= m_stopDeadline) SetValveCommand(-loopTime * 10);
        // Leaves even after the deadline has passed, so the regulator's increments do not move the
        // valve as long as Stop is on.
        return;
    }
    // Zero is filtered out here because PIDValveCommand would make a closing step of -1 from it.
    if (m_reg.lastIncrement != 0.0) SetValveCommand(PIDValveCommand(m_reg.lastIncrement, m_rangeDelay, loopTime));
}

std::string TNodRess_PID_SVAxxx::GetValueText()
{
    std::string text = RegulatorText();
    // The marks follow the sign of m_motion, so they show the movement under way and not the
    // position of the valve.
    if (m_motion > 0) text += " <+>";
    if (m_motion < 0) text += " >-<";
    return text;
}

void TNodRess_PID_SVAxxx::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    // Other kinds of sprite get nothing drawn by this method.
    if (auto* own = sprite.As<TNodSpriteSVA>())
        own->WriteSVASprite(html, m_close, m_open, Manual(), SetPointValue(), Measure());
}

void TNodRess_PID_SVAxxx::WriteRegulationRows(THTMLPage& html)
{
    html.WriteChildFieldRowIntl(TPIDText::Stroke, TRessPIDProp::RangeDelay);
}

DORVAN_NOD_CLASS_DEF(TNodRess_PID_SVA, TNodRess_PID_SVAxxx, ClassInfo(1, 676, kDefaultIcon, TPIDText::CaptionPIDValve))

void TNodRess_PID_SVA::Process()
{
    TNodRess_PID_SVAxxx::Process();
    // The PC times the pulse itself, in whole seconds: a command under a second gives a pulse of about one
    // resource cycle.
    if (m_pending) {
        m_pending = false;
        // Whole division drops the tenths: a command of 65 runs for 6 s, in either direction,
        // since abs removes the sign.
        m_pulseDeadline = Uptime() + std::abs(m_command) / 10;
        // Only the displayed motion is limited to 16 bits; the deadline above uses the full
        // command.
        m_motion = SatInt16(m_command);
        if (m_command > 0) SetOutputs(true, false);
        if (m_command < 0) SetOutputs(false, true);
        return;
    }
    if (Uptime() >= m_pulseDeadline) {
        m_motion = 0;
        SetOutputs(false, false);
    }
}

// ---- KelBUS valve channels ---------------------------------------------------------------------------------

void TKelbusValveChannel::KelbusRequest(std::string& request) { request.append(2, '\0'); }

// The four bytes must be taken although they are ignored, because the position in the answer moves
// on with them and whatever is read next starts there.
void TKelbusValveChannel::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    // The valve's own block says nothing the PC uses; its motion comes in the trailing block.
    for (int n = 0; n < 4; ++n) (void)KelbusTakeByte(answer, at);
}

bool TKelbusValveChannel::KelbusCommand(std::uint8_t code, std::string& request)
{
    // Another code adds nothing to the request and reports that this channel takes no part.
    if (code != 6) return false;
    request.append(2, '\0');
    return true;
}

// Appends the waiting command as a signed word, high byte first: -60 goes out as FF C4. Two bytes
// are written even when nothing is pending, as zeros, so the length of the frame does not depend
// on it. The result tells whether a real command was sent.
bool TKelbusValveChannel::KelbusValveCommand(std::string& request)
{
    std::int16_t command = 0;
    const bool pending = TakeCommand(command);
    const auto word = static_cast<std::uint16_t>(command);
    request += static_cast<char>(word >> 8);
    request += static_cast<char>(word & 0xFF);
    // Shows the new motion as soon as the command is written; the next motion word from the module
    // then replaces it.
    if (pending) SetMotion(command);
    return pending;
}

// Reads the motion back in the same byte order. The bytes FF C4 join to 65476 and become -60
// through the 16-bit cast, which means closing.
void TKelbusValveChannel::KelbusValveMotion(std::string_view answer, std::size_t& at)
{
    const std::uint8_t high = KelbusTakeByte(answer, at);
    const std::uint8_t low = KelbusTakeByte(answer, at);
    SetMotion(static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low)));
}

DORVAN_NOD_CLASS_DEF(
    TNodRessKelBus_PID_SVA, TNodRess_PID_SVAxxx, ClassInfoFixed(1, 570, kDefaultIcon, TPIDText::CaptionKelbusPIDValve))

void TNodRessKelBus_PID_SVA::SetValveCommand(std::int32_t command)
{
    TNodRess_PID_SVAxxx::SetValveCommand(SatInt16(command));
    // Asks the site to send a valve command frame. Without a site the command just stays pending
    // until TakeCommand is called or a newer command replaces it.
    if (Site() != nullptr) Site()->WantValveCommand();
}

// Hands the command over once and clears the mark. With nothing pending it returns false and does
// not touch the argument, so the caller has to initialise it.
bool TNodRessKelBus_PID_SVA::TakeCommand(std::int16_t& command)
{
    if (!m_pending) return false;
    m_pending = false;
    command = SatInt16(m_command);
    return true;
}

// For this valve the outputs mirror the motion word; the PC keeps no pulse deadline of its own.
void TNodRessKelBus_PID_SVA::SetMotion(std::int16_t motion)
{
    m_motion = motion;
    SetOutputs(motion > 0, motion < 0);
}

// ---- valve without regulator -------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRess_SVAxxx::kProps[] = {
    NodProp(TRessValveProp::Close, "Close", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRess_SVAxxx::m_close>()
        .Io(6, 1),
    NodProp(TRessValveProp::Open, "Open", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRess_SVAxxx::m_open>()
        .Io(8, 1),
};
// Base for a valve that other resources drive; it has no regulator and no Process of its own here.
DORVAN_NOD_CLASS_DEF(TNodRess_SVAxxx, TNodRess, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRess_SVAxxx::TNodRess_SVAxxx()
{
    SetClassOptions(TRessOption::NoFaultFrame | TRessOption::NoWitness | TRessOption::NoWitnessEvent
        | TRessOption::NoJournal | TRessOption::NoWitnessProcessing);
}

void TNodRess_SVAxxx::SetValveCommand(std::int32_t command)
{
    m_command = command;
    m_pending = true;
}

// Derives both outputs from one signed motion, so they cannot be on together after this call, and
// zero clears both.
void TNodRess_SVAxxx::ApplyMotion(std::int32_t motion)
{
    m_motion = motion;
    UpdateBool(TRessValveProp::Close, motion < 0, m_close);
    UpdateBool(TRessValveProp::Open, motion > 0, m_open);
}

// Sets a single output and leaves the other one and m_motion as they are.
void TNodRess_SVAxxx::SetValveFlag(bool open, bool on)
{
    if (open)
        UpdateBool(TRessValveProp::Open, on, m_open);
    else
        UpdateBool(TRessValveProp::Close, on, m_close);
}

std::string TNodRess_SVAxxx::GetValueText() { return m_motion > 0 ? "<+>" : m_motion < 0 ? ">-<" : "---"; }

void TNodRess_SVAxxx::ParameterPage(THTMLPage& html)
{
    TNodRess::ParameterPage(html);
    if (html.PageMode() != TRessPage::Status) return;
    // The resources that drive this valve: the owners of its aliases.
    bool first = true;
    // Subscribers are numbered from 1, not from 0.
    for (std::size_t n = 1; n <= SubscriberCount(); ++n) {
        TNodSubscriber* subscriber = GetSubscriber(static_cast<int>(n));
        TNod* alias = subscriber != nullptr ? subscriber->SubscriberNod() : nullptr;
        // Only aliases count, since they are the means by which another resource refers to this
        // valve.
        if (alias == nullptr || dynamic_cast<TNodAlias*>(alias) == nullptr) continue;
        TNod* owner = alias->Parent();
        while (owner != nullptr && dynamic_cast<TNodRess*>(owner) == nullptr) owner = owner->Parent();
        auto* ress = dynamic_cast<TNodRess*>(owner);
        if (ress == nullptr) continue;
        // The table is opened at the first resource found and closed below only if it was opened,
        // so a valve that nobody drives shows no empty section.
        if (first) {
            html.FormTableBegin(300, 23);
            html.WriteSectionRowIntl(TPIDText::Slaved);
            first = false;
        }
        html.WriteTextRow(ress->GetCaption(), ress->GetDisplayValue());
    }
    if (!first) html.TableEnd();
}

DORVAN_NOD_CLASS_DEF(
    TNodRessKelBus_SVA, TNodRess_SVAxxx, ClassInfoFixed(1, 507, kDefaultIcon, TPIDText::CaptionKelbusValve))

void TNodRessKelBus_SVA::SetValveCommand(std::int32_t command)
{
    TNodRess_SVAxxx::SetValveCommand(SatInt16(command));
    if (Site() != nullptr) Site()->WantValveCommand();
}

bool TNodRessKelBus_SVA::TakeCommand(std::int16_t& command)
{
    // Same one-time handover as in the PID valve: the mark is cleared before the command is
    // returned.
    if (!m_pending) return false;
    m_pending = false;
    command = SatInt16(m_command);
    return true;
}

void TNodRessKelBus_SVA::SetMotion(std::int16_t motion) { ApplyMotion(motion); }

// ---- two digital outputs -----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessKelBus_SV2DO::kProps[] = {
    NodProp(TRessSV2DOProp::DO1In, "DO1In", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TRessSV2DOProp::DO1, "DO1", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessKelBus_SV2DO::m_do1>()
        .Io(6, 1),
    NodProp(TRessSV2DOProp::DO1Manual, "DO1Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_SV2DO::m_manual1>()
        .Range(0, 2),
    NodProp(TRessSV2DOProp::DO1True, "DO1True", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_SV2DO::m_true1>()
        .Cut(kLegendMax),
    NodProp(TRessSV2DOProp::DO1False, "DO1False", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_SV2DO::m_false1>()
        .Cut(kLegendMax),
    NodProp(TRessSV2DOProp::DO1Def, "DO1Def", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_SV2DO::m_def1>(),
    NodProp(TRessSV2DOProp::DO2In, "DO2In", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(8, 1),
    NodProp(TRessSV2DOProp::DO2, "DO2", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessKelBus_SV2DO::m_do2>()
        .Io(8, 1),
    NodProp(TRessSV2DOProp::DO2Manual, "DO2Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_SV2DO::m_manual2>()
        .Range(0, 2),
    NodProp(TRessSV2DOProp::DO2True, "DO2True", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_SV2DO::m_true2>()
        .Cut(kLegendMax),
    NodProp(TRessSV2DOProp::DO2False, "DO2False", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_SV2DO::m_false2>()
        .Cut(kLegendMax),
    NodProp(TRessSV2DOProp::DO2Def, "DO2Def", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_SV2DO::m_def2>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBus_SV2DO, TNodRess, ClassInfoFixed(1, 561, kDefaultIcon, TPIDText::CaptionTwoOutputs))

TNodRessKelBus_SV2DO::TNodRessKelBus_SV2DO()
{
    AddClassOptions(
        TRessOption::NoWitness | TRessOption::NoDelays | TRessOption::NoJournal | TRessOption::NoWitnessProcessing);
}

void TNodRessKelBus_SV2DO::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    // Set after the base class has handled the creation, so a new resource starts out inactive.
    if (kind == TNodCommand::Create) m_value = false;
}

void TNodRessKelBus_SV2DO::ChildRemoved(TNod& child)
{
    m_in1.Forget(child);
    m_in2.Forget(child);
    TNodRess::ChildRemoved(child);
}

void TNodRessKelBus_SV2DO::Process()
{
    const auto follow = [this](TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t inId, std::int8_t manual) {
        // The mode numbers differ from those of the regulator: here 0 follows the input, 1 forces
        // the output on and 2 forces it off. With the input missing, mode 0 gives off.
        if (manual != 0) return manual == 1;
        auto* input = ref.Get(*this, inId);
        return input != nullptr && input->Read();
    };
    UpdateBool(TRessSV2DOProp::DO1, follow(m_in1, TRessSV2DOProp::DO1In, m_manual1), m_do1);
    UpdateBool(TRessSV2DOProp::DO2, follow(m_in2, TRessSV2DOProp::DO2In, m_manual2), m_do2);
}

// Sends one byte per output: bit 7 holds the safety state and bit 0 the current state. An output
// that is on with its safety state on gives 0x81; off with safety on gives 0x80.
void TNodRessKelBus_SV2DO::KelbusRequest(std::string& request)
{
    request += static_cast<char>((m_def1 ? 0x80 : 0x00) + (m_do1 ? 1 : 0));
    request += static_cast<char>((m_def2 ? 0x80 : 0x00) + (m_do2 ? 1 : 0));
}

void TNodRessKelBus_SV2DO::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    (void)KelbusTakeByte(answer, at);
    // Each output has two bytes in the answer and only bit 0 of the second one is used; the first
    // must still be taken to stay in step.
    m_moduleDO1 = (KelbusTakeByte(answer, at) & 1) != 0;
    (void)KelbusTakeByte(answer, at);
    m_moduleDO2 = (KelbusTakeByte(answer, at) & 1) != 0;
    // Compares what the module reports with what the PC wants and asks for a digital command on
    // any difference, so a lost command is repeated after a later answer.
    if ((m_moduleDO1 != m_do1 || m_moduleDO2 != m_do2) && Site() != nullptr) Site()->WantDigitalCommand();
}

bool TNodRessKelBus_SV2DO::KelbusCommand(std::uint8_t code, std::string& request)
{
    if (code != 6) return false;
    // This command carries the bare states; the safety bits go only with the request.
    request += static_cast<char>(m_do1 ? 1 : 0);
    request += static_cast<char>(m_do2 ? 1 : 0);
    return true;
}

// This channel has no valve, but the frame still gets the two bytes that a valve channel would
// write. Returning false reports that they hold no command.
bool TNodRessKelBus_SV2DO::KelbusValveCommand(std::string& request)
{
    request.append(2, '\0');
    return false;
}

// Each output shows its own legend for the current state, and the manual suffix is added only to
// the output that is forced.
std::string TNodRessKelBus_SV2DO::GetValueText()
{
    const std::string manual = IntlText(TPIDText::ManualSuffix);
    std::string text = "DO1:" + (m_do1 ? m_true1 : m_false1);
    if (m_manual1 != 0) text += manual;
    text += ", DO2:" + (m_do2 ? m_true2 : m_false2);
    if (m_manual2 != 0) text += manual;
    return text;
}

bool TNodRessKelBus_SV2DO::GetManualState(bool& manual) const
{
    // One forced output is enough to mark the whole resource as manual.
    manual = m_manual1 != 0 || m_manual2 != 0;
    return true;
}

void TNodRessKelBus_SV2DO::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    if (html.UserLevel() < 1) return;
    html.WriteNodTabIntl(TPIDText::TabDO1, this, 0, "", kRegulationPage);
    html.WriteNodTabIntl(TPIDText::TabDO2, this, 0, "", kDO2Page);
}

void TNodRessKelBus_SV2DO::ParameterPage(THTMLPage& html)
{
    const std::int32_t page = html.PageMode();
    if (page != kRegulationPage && page != kDO2Page) {
        TNodRess::ParameterPage(html);
        return;
    }
    // The DO2 property ids are the DO1 ids plus Step, so one block of code serves both pages.
    // Manual, True, False and Def must therefore keep the same spacing for the two outputs.
    const std::int32_t step = page == kDO2Page ? TRessSV2DOProp::Step : 0;
    const std::string& trueText = page == kDO2Page ? m_true2 : m_true1;
    const std::string& falseText = page == kDO2Page ? m_false2 : m_false1;
    html.FormTableBegin(300, 23);
    HTMLAutoManualSelect3(html, ChildById(TRessSV2DOProp::DO1Manual + step), falseText, trueText);
    html.WriteChildFieldRowIntl(TPIDText::TrueLegend, TRessSV2DOProp::DO1True + step);
    html.WriteChildFieldRowIntl(TPIDText::FalseLegend, TRessSV2DOProp::DO1False + step);
    html.WriteChildFieldRowIntl(TPIDText::SafetyOutput, TRessSV2DOProp::DO1Def + step);
    html.TableEnd();
}

// ---- PID analogue output -----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessXXX_AV::kProps[] = {
    NodProp(TRessPIDProp::Maximum, "Maximum", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessXXX_AV::GetLimit>()
        .Set<&TNodRessXXX_AV::SetLimit>(),
    NodProp(TRessPIDProp::Minimum, "Minimum", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessXXX_AV::GetLimit>()
        .Set<&TNodRessXXX_AV::SetLimit>(),
    NodProp(TRessPIDProp::DefAO, "DefAO", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessXXX_AV::m_defAO>()
        .Range(0, 100),
};
// Base for an analogue output: adds limits, a safety value and an output byte to the regulator,
// without any bus traffic.
DORVAN_NOD_CLASS_DEF(TNodRessXXX_AV, TNodRessPID, ClassInfoFixed(1, 0, kDefaultIcon, 0))

bool TNodRessXXX_AV::GetLimit(std::int32_t id, QodValue& value) const
{
    // Only Maximum and Minimum are bound to this getter, so an id other than Maximum means
    // Minimum.
    QodSetSmall(value, id == TRessPIDProp::Maximum ? m_reg.outputMaximum : m_reg.outputMinimum);
    return true;
}

void TNodRessXXX_AV::SetLimit(std::int32_t id, const QodValue& value)
{
    // The limits cannot cross: a load restores Maximum before Minimum, both within 0..100.
    std::int8_t& field = id == TRessPIDProp::Maximum ? m_reg.outputMaximum : m_reg.outputMinimum;
    // Each limit is clamped against the other. With a minimum of 20, writing 10 to Maximum stores
    // 20; with a maximum of 80, writing 90 to Minimum stores 80.
    const int next = id == TRessPIDProp::Maximum ? IntClamp(QodGetLong(value), m_reg.outputMinimum, 100)
                                                 : IntClamp(QodGetLong(value), 0, m_reg.outputMaximum);
    // The comparison uses the clamped value, so an out-of-range write that changes nothing is not
    // announced.
    if (next == field) return;
    field = static_cast<std::int8_t>(next);
    ChangedById(id);
}

std::uint8_t TNodRessXXX_AV::SafetyByte() const { return KelbusPercentToByte(m_defAO); }

// The regulator pass has to run first, otherwise the byte sent to the module would lag one pass
// behind Output.
void TNodRessXXX_AV::Process()
{
    TNodRessPID::Process();
    // x 2.55 truncated, 100 % being 255 (the codec keeps a whole percent on its byte).
    m_outputByte = KelbusPercentToByte(Output());
}

// Replaces the empty place left at the end of the regulation table with a section of its own.
void TNodRessXXX_AV::WriteRegulationRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TPIDText::OutputParameters);
    const std::string percent = " (%)";
    html.WriteChildFieldRow(IntlText(TPIDText::OutputMaximum) + percent, TRessPIDProp::Maximum);
    html.WriteChildFieldRow(IntlText(TPIDText::OutputMinimum) + percent, TRessPIDProp::Minimum);
    html.WriteChildFieldRow(IntlText(TPIDText::SafetyOutput) + percent, TRessPIDProp::DefAO);
}

DORVAN_NOD_CLASS_DEF(TNodRessKelBus_AV, TNodRessXXX_AV, ClassInfoFixed(1, 574, kDefaultIcon, TPIDText::CaptionAV))

void TNodRessKelBus_AV::KelbusRequest(std::string& request) { request += static_cast<char>(SafetyByte()); }

void TNodRessKelBus_AV::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    (void)KelbusTakeByte(answer, at);
    m_moduleByte = KelbusTakeByte(answer, at);
    // The module's byte is compared with the wanted one after conversion, so rounding to a byte
    // cannot cause a lasting mismatch. A difference asks the site for an analogue command.
    if (m_moduleByte != OutputByte() && Site() != nullptr) Site()->WantAnalogCommand();
}

bool TNodRessKelBus_AV::KelbusCommand(std::uint8_t code, std::string& request)
{
    // The analogue output answers to code 8, while the valve and digital channels answer to code
    // 6.
    if (code != 8) return false;
    request += '\0';
    request += static_cast<char>(OutputByte());
    return true;
}

// ---- the valve's sprite ------------------------------------------------------------------------------------

namespace {

namespace TSpriteSVAText {
// The first three ids are the same texts that ManualText reaches by steps of 100, so the sprite
// and the parameter page name the modes alike.
inline constexpr std::int32_t ForcedClosed = 3962001;
inline constexpr std::int32_t Automatic = 3962101;
inline constexpr std::int32_t ForcedOpen = 3962201;
inline constexpr std::int32_t Opening = 4981001;
inline constexpr std::int32_t Closing = 4981201;
inline constexpr std::int32_t Sleep = 80411;
inline constexpr std::int32_t Measured = 4981401; // "Measured temperature"
inline constexpr std::int32_t SetPoint = 4981601; // "Setpoint temperature"
inline constexpr std::int32_t ResourceStatus = 2767400;
inline constexpr std::int32_t Mode = 2908101;
} // namespace TSpriteSVAText

// "°C" in the program's Windows-1252 bytes.
constexpr std::string_view kDegrees = "\xB0"
                                      "C";

} // namespace

// These four saved switches choose which cells the sprite draws; they do not hold the state of the
// valve, which comes in as arguments.
constinit const TNodPropDecl TNodSpriteSVA::kProps[] = {
    NodProp(TSpriteSVAProp::Manual, "Manual", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSVA::m_manual>(),
    NodProp(TSpriteSVAProp::Measure, "Measure", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSVA::m_measure>(),
    NodProp(TSpriteSVAProp::SetPoint, "SetPoint", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSVA::m_setPoint>(),
    NodProp(TSpriteSVAProp::Mode, "Mode", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteSVA::m_mode>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteSVA, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteSVA::WriteSVASprite(
    THTMLPage& html, bool closing, bool opening, int mode, double setPoint, double measure)
{
    namespace X = TSpriteSVAText;
    BeginTable(html);
    // m_manual decides whether the cell is shown and the mode argument which image it gets. A mode
    // outside 0..2 draws no cell.
    if (m_manual) {
        if (mode == 0) ImageCell(html, kForcedClosedImage, X::ForcedClosed);
        if (mode == 1) ImageCell(html, kAutomaticImage, X::Automatic);
        if (mode == 2) ImageCell(html, kForcedOpenImage, X::ForcedOpen);
    }
    if (m_mode) {
        // Opening is tested first, so it is the one shown if both flags are on.
        if (opening)
            ImageCell(html, kOpeningImage, X::Opening);
        else if (closing)
            ImageCell(html, kClosingImage, X::Closing);
        else
            ImageCell(html, kSleepImage, X::Sleep);
    }
    // The constant is written as two adjoining literals because C is a hexadecimal digit and would
    // otherwise be read as part of the \xB0 escape.
    const std::string degrees(kDegrees);
    // The sprite always shows degrees with one decimal; the unit and decimal count of the resource
    // are not used here.
    if (m_measure)
        ImageLabelCells2(
            html, kMeasureImage, IntlText(X::Measured) + " (" + degrees + ")", FloatToStrDec(1, measure) + degrees);
    if (m_setPoint)
        ImageLabelCells2(
            html, kSetPointImage, IntlText(X::SetPoint) + " (" + degrees + ")", FloatToStrDec(1, setPoint) + degrees);
    // Closes the row and the table begun by BeginTable, so this has to run even when all four
    // switches are off.
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteSVA::WriteSettings(THTMLPage& html)
{
    namespace X = TSpriteSVAText;
    // The switch for the held or automatic cell is labelled as the resource status, while Mode
    // below labels the one for the motion.
    html.WriteChildFieldRowIntl(X::ResourceStatus, TSpriteSVAProp::Manual);
    html.WriteChildFieldRowIntl(X::Mode, TSpriteSVAProp::Mode);
    html.WriteChildFieldRowIntl(X::Measured, TSpriteSVAProp::Measure);
    html.WriteChildFieldRowIntl(X::SetPoint, TSpriteSVAProp::SetPoint);
}

// Makes the concrete resource classes known to the registry. The intermediate bases
// TNodRess_PID_SVAxxx, TNodRess_SVAxxx and TNodRessXXX_AV are not entered; a new concrete resource
// class needs its own line.
void RegisterKelbusPIDClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessPID::StaticClass());
    registry.Register(TNodRess_PID_SVA::StaticClass());
    registry.Register(TNodRessKelBus_PID_SVA::StaticClass());
    registry.Register(TNodRessKelBus_SVA::StaticClass());
    registry.Register(TNodRessKelBus_SV2DO::StaticClass());
    registry.Register(TNodRessKelBus_AV::StaticClass());
}
