/*
 * Computes the digital, analog and text variables: an input is read, replaced by a manual value if
 * one is chosen, and turned into a value, an output and a witness. The family classes own that
 * cycle in Process, while the linked classes at the end supply ReadInput, which must leave its
 * result through StoreInput or StoreInputText before Process goes on. Value, output and timing or
 * window state stay in members, from which the texts, pages, labels and sprites are drawn between
 * cycles. A change made on a page or from a text goes into the properties and acts at the next
 * cycle.
 */
#include "resources/Ress_Basic.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLIO.h"
#include "html/HTMLValueWidgets.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_PPC.h"
#include "resources/Ress_Page.h"
#include "resources/SpriteAna.h"
#include "resources/SpriteBool.h"
#include "resources/SpriteStr.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <cmath>

namespace {

constexpr std::uint8_t kSavedLinkable = 0xF7; // saved, enabled
constexpr std::uint8_t kSavedNoLink = 0xBF; // saved, not offered as a link target
// The legend fields of the digital input page are also 31 wide, so change them together.
constexpr std::size_t kLegendMax = 31;
// Bounds the input text, the manual text and the output alike, so whichever text Process picks
// fits the output.
constexpr std::size_t kTextMax = 255;
constexpr std::size_t kUnitMax = 15;

std::string ManualSuffix() { return IntlText(TRessText::ManualSuffix); }

} // namespace

// ---- the base of the families ----------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodRessBasic, TNodRess, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRessBasic::TNodRessBasic() { AddClassOptions(TRessOption::CompactCommands); }

void TNodRessBasic::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    // The base fills the entry first, so that the family set afterwards stands.
    TNodRess::FillCatalogEntry(entry);
    entry.family = TRessText::FamilyVariable;
}

void TNodRessBasic::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    // Hides the two processing tabs below level 3; the pages themselves repeat the test in
    // ParameterPage.
    if (!MayProcess(html)) return;
    html.WriteNodTabIntl(TRessBasicText::InputProcessing, this, 0, "", TRessBasicPage::InputProcessing);
    html.WriteNodTabIntl(TRessBasicText::OutputProcessing, this, 0, "", TRessBasicPage::OutputProcessing);
}

bool TNodRessBasic::MayProcess(const THTMLPage& html) { return html.UserLevel() >= 3; }

// Forcing a value depends on the command right over this resource and not on the level, so a user
// who may not open the processing pages can still be allowed to choose a manual value.
bool TNodRessBasic::MayChooseManual(const THTMLPage& html) { return CanCommand(html.Request()); }

// Leaves the table open after the separator: the caller adds its own rows and must call TableEnd.
void TNodRessBasic::WriteStatusHead(THTMLPage& html)
{
    html.FormTableBegin(300, 23);
    html.WriteTextRow(IntlText(TRessBasicText::StatusColon), GetDisplayValue());
    html.WriteSeparatorRow();
}

void RessWriteInputLinkRow(THTMLPage& html, std::int32_t labelNumber, TNod* input)
{
    // A missing child, or one that is not an input or output property, gives no row at all instead
    // of an empty one.
    auto* io = input != nullptr ? input->As<TNodPropIO>() : nullptr;
    if (io == nullptr) return;
    html.FieldRowBegin(IntlText(labelNumber));
    IOWriteHTMLCell(html, *io, false);
    html.FieldRowEnd();
}

// ---- digital ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessBasicDigital::kProps[] = {
    NodProp(TRessDigitalProp::Input, "Input", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_input>()
        .Io(13, 1),
    NodProp(TRessDigitalProp::Value, "Value", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_valueOn>()
        .Io(10, 1),
    NodProp(TRessDigitalProp::Output, "Output", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_output>()
        .Io(6, 1),
    NodProp(TRessDigitalProp::Manual, "Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_manual>()
        .Range(0, 2),
    NodProp(TRessDigitalProp::TrueStr, "TrueStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_trueStr>()
        .Cut(kLegendMax),
    NodProp(TRessDigitalProp::FalseStr, "FalseStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_falseStr>()
        .Cut(kLegendMax),
    NodProp(TRessDigitalProp::OutUpDelay, "OutUpDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_outUpDelay>()
        .Range(0, TNodRess::kDelayMax),
    NodProp(TRessDigitalProp::OutDownDelay, "OutDownDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_outDownDelay>()
        .Range(0, TNodRess::kDelayMax),
    NodProp(TRessDigitalProp::OutMinDelay, "OutMinDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_outMinDelay>()
        .Range(0, TNodRess::kDelayMax),
    NodProp(TRessDigitalProp::OutMaxDelay, "OutMaxDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicDigital::m_outMaxDelay>()
        .Range(0, TNodRess::kDelayMax),
};
DORVAN_NOD_CLASS_DEF(TNodRessBasicDigital, TNodRessBasic, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRessBasicDigital::TNodRessBasicDigital() { SetWitnessSourceText(TRessText::DigitalWitness); }

void TNodRessBasicDigital::StateChanged(TNodCommand kind)
{
    // The base class runs first. The places below, 13 and 10, are those of the Input and Value
    // entries in kProps and must stay equal to them.
    TNodRessBasic::StateChanged(kind);
    // The input and the value are drawn, never offered as outputs of the diagram; the output is.
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, TRessDigitalProp::Input, false, 1, 13);
        (void)RessSetIOEnable(*this, TRessDigitalProp::Value, false, 1, 10);
    }
}

// Called by the linked class from ReadInput. It publishes the input and updates m_input, which
// Process reads straight afterwards.
void TNodRessBasicDigital::StoreInput(bool input) { (void)UpdateBool(TRessDigitalProp::Input, input, m_input); }

// Copies the four delay properties into the timing record, whose other fields hold the running
// deadlines and the accepted value. Copying at each cycle lets an edited delay act without
// resetting that record.
void TNodRessBasicDigital::TakeDelays()
{
    m_timing.risingDelay = m_outUpDelay;
    m_timing.fallingDelay = m_outDownDelay;
    m_timing.minimumOnTime = m_outMinDelay;
    m_timing.maximumOnTime = m_outMaxDelay;
}

// The order matters: the input must be stored before the value is chosen, and the value and delays
// must be current before the output timing runs.
void TNodRessBasicDigital::Process()
{
    ReadInput();
    // Manual 0 follows the input, 1 gives true and 2 gives false; with the input on and Manual 2,
    // the value is false.
    const bool value = m_manual != 0 ? m_manual == 1 : m_input;
    (void)UpdateBool(TRessDigitalProp::Value, value, m_valueOn);
    TakeDelays();
    // Works on the value just published and on the output of the last cycle, so the output may lag
    // behind the value by the configured delays.
    const bool output = OutputTimingUpdate(m_valueOn, m_output, m_timing);
    // A maximum below the minimum was raised at the transition: the property says so.
    m_outMaxDelay = m_timing.maximumOnTime;
    (void)UpdateBool(TRessDigitalProp::Output, output, m_output);
    // The witness follows the value and not the delayed output, so the output delays do not hold
    // it back.
    SetWitnessInput(m_valueOn);
    WriteOutput();
}

// Answers whether another cycle with the same value would leave the output as it is. That needs an
// input that announces its changes, a timing that has started and no change still waiting for its
// delay.
bool TNodRessBasicDigital::ProcessSettled()
{
    if (!InputTellsChanges() || !m_timing.started || m_timing.acceptedRequest != m_valueOn) return false;
    // An output held on falls at its maximum time, or at its minimum time once the value is off.
    if (m_output && m_timing.maximumOnDeadline > 0) return false;
    // A minimum time matters once the value is off: the output is then held on until the deadline,
    // and cycles must go on to let it fall. With the value still on, nothing is due.
    return !(m_output && !m_valueOn && m_timing.minimumOnDeadline > 0);
}

// Feeds the timing the value it had already accepted, not the current one, so the call brings the
// timers up to date without taking a new change. The output it returns is not needed and is
// dropped.
void TNodRessBasicDigital::RestartSettledTimers()
{
    // What every skipped cycle did with the value it had: a change of it must last its delay from now.
    TakeDelays();
    (void)OutputTimingUpdate(m_timing.acceptedRequest, m_output, m_timing);
}

std::string TNodRessBasicDigital::GetValueText()
{
    // Shows the legend of the value, not of the output, so during an output delay the text is
    // already the new one.
    std::string text = m_valueOn ? m_trueStr : m_falseStr;
    if (m_manual != 0) text += ManualSuffix();
    return text;
}

void TNodRessBasicDigital::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    TNod* manual = ChildById(TRessDigitalProp::Manual);
    if (subPage == TRessPage::Status) {
        WriteStatusHead(html);
        // Manual 1 forces the value true, 2 false.
        if (MayChooseManual(html)) HTMLAutoManualSelect3(html, manual, m_falseStr, m_trueStr);
        html.TableEnd();
        RessWriteAcknowledgeButton(html, *this);
        return;
    }
    // Without the processing right this page number falls through to the base class, as does a
    // page not handled here.
    if (subPage == TRessBasicPage::InputProcessing && MayProcess(html)) {
        html.FormTableBegin(300, 23);
        // The rows come from the linked class and go into the table opened just above.
        WriteInputRows(html);
        html.WriteSectionRowIntl(TRessBasicText::OperationValue);
        HTMLAutoManualSelect3(html, manual, m_falseStr, m_trueStr);
        html.WriteChildValueRowIntl(TRessBasicText::TrueLegend, TRessDigitalProp::TrueStr, 31);
        html.WriteChildValueRowIntl(TRessBasicText::FalseLegend, TRessDigitalProp::FalseStr, 31);
        html.TableEnd();
        return;
    }
    if (subPage == TRessBasicPage::OutputProcessing && MayProcess(html)) {
        html.FormTableBegin(300, 23);
        html.WriteChildSecondsRowIntl(TRessBasicText::DelayUp, TRessDigitalProp::OutUpDelay);
        html.WriteChildSecondsRowIntl(TRessBasicText::DelayDown, TRessDigitalProp::OutDownDelay);
        html.WriteChildSecondsRowIntl(TRessBasicText::MinimumTrue, TRessDigitalProp::OutMinDelay);
        html.WriteChildSecondsRowIntl(TRessBasicText::MaximumTrue, TRessDigitalProp::OutMaxDelay);
        WriteOutputRows(html);
        html.TableEnd();
        return;
    }
    TNodRessBasic::ParameterPage(html);
}

void TNodRessBasicDigital::WriteCompactParams(THTMLPage& html)
{
    // Manual 1 forces the value true, 2 false.
    PPCAutoManualSelect3(html, ChildById(TRessDigitalProp::Manual), m_falseStr, m_trueStr, TRessPageText::Mode);
}

// The return value says that this family has a manual mode; the argument receives whether it is in
// use.
bool TNodRessBasicDigital::GetManualState(bool& manual) const
{
    manual = m_manual != 0;
    return true;
}

int TNodRessBasicDigital::GetManualChoices(std::string& text, std::size_t maxLength)
{
    // The order is that of the Manual values, since the loop uses the index both as the number and
    // for the mark: 0 automatic, 1 true, 2 false.
    const std::string choices[] = { IntlText(TRessText::Automatic), m_trueStr, m_falseStr };
    text.clear();
    for (int n = 0; n < 3; ++n) {
        if (n > 0) text += "|";
        // Marks the current choice. With Manual 1 and the legends On and Off, the text is "0=",
        // the automatic text, then "|#1=On|2=Off".
        if (n == m_manual) text += "#";
        text += std::to_string(n) + "=" + choices[n];
    }
    text = NodText::Cut(text, maxLength);
    // 1 goes with a list of numbered choices; the analog family returns 2 for a single number.
    return 1;
}

// The text goes to Manual as it stands, so it is the number of a choice from GetManualChoices, not
// its legend: "2" forces the value false.
void TNodRessBasicDigital::SetValueFromText(std::string_view text)
{
    (void)SetPropText(TRessDigitalProp::Manual, text);
}

DORVAN_NOD_CLASS_DEF(TNodRessBasicDigitalIn, TNodRessBasicDigital, ClassInfoFixed(1, 0, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TNodRessBasicDigitalOut, TNodRessBasicDigital, ClassInfoFixed(1, 0, kDefaultIcon, 0))

// ---- analog ----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessBasicAnalog::kProps[] = {
    NodProp(TRessAnalogProp::Input, "Input", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_input>()
        .Io(17, 1),
    NodProp(TRessAnalogProp::Value, "Value", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_valueNow>()
        .Io(11, 1),
    NodProp(TRessAnalogProp::Output, "Output", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_output>()
        .Io(6, 1),
    NodProp(TRessAnalogProp::InFA, "InFA", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_inFA>(),
    NodProp(TRessAnalogProp::InFB, "InFB", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_inFB>(),
    NodProp(TRessAnalogProp::Manual, "Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_manual>()
        .Range(0, 2),
    NodProp(TRessAnalogProp::ManualVal, "ManualVal", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_manualVal>(),
    NodProp(TRessAnalogProp::Hysteresis, "Hysteresis", TNodPropVirtualDouble::StaticClass, kSavedLinkable)
        .Member<&TNodRessBasicAnalog::m_hysteresis>(),
    NodProp(TRessAnalogProp::Unit, "Unit", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_unit>()
        .Cut(kUnitMax),
    NodProp(TRessAnalogProp::Integer, "Integer", TNodPropIntegerCount::StaticClass, kRessPropSaved),
    NodProp(TRessAnalogProp::Decimal, "Decimal", TNodPropDecimalCount::StaticClass, kRessPropSaved),
    NodProp(TRessAnalogProp::MinLimit, "MinLimit", TNodPropVirtualDouble::StaticClass, kSavedLinkable)
        .Member<&TNodRessBasicAnalog::m_minLimit>(),
    NodProp(TRessAnalogProp::MinLevel, "MinLevel", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessBasicAnalog::m_minLevel>()
        .Io(15, 1),
    NodProp(TRessAnalogProp::MaxLimit, "MaxLimit", TNodPropVirtualDouble::StaticClass, kSavedLinkable)
        .Member<&TNodRessBasicAnalog::m_maxLimit>(),
    NodProp(TRessAnalogProp::MaxLevel, "MaxLevel", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessBasicAnalog::m_maxLevel>()
        .Io(13, 1),
    NodProp(TRessAnalogProp::WMin, "WMin", TNodPropVirtualDouble::StaticClass, kSavedLinkable)
        .Member<&TNodRessBasicAnalog::m_wMin>(),
    NodProp(TRessAnalogProp::WMax, "WMax", TNodPropVirtualDouble::StaticClass, kSavedLinkable)
        .Member<&TNodRessBasicAnalog::m_wMax>(),
    NodProp(TRessAnalogProp::WHysteresis, "WHysteresis", TNodPropVirtualDouble::StaticClass, kSavedNoLink)
        .Get<&TNodRessBasicAnalog::m_wHysteresis>()
        .Set<&TNodRessBasicAnalog::WriteWindowHysteresis>(),
    NodProp(TRessAnalogProp::OutFA, "OutFA", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_outFA>(),
    NodProp(TRessAnalogProp::OutFB, "OutFB", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicAnalog::m_outFB>(),
    NodProp(TRessAnalogProp::FArgs, "FArgs", TNodPropStr63::StaticClass, kRessPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodRessBasicAnalog, TNodRessBasic, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRessBasicAnalog::TNodRessBasicAnalog() { SetWitnessSourceText(TRessText::AnalogWitness); }

void TNodRessBasicAnalog::StateChanged(TNodCommand kind)
{
    // The places used below repeat the first Io numbers of kProps: 17, 11, 15 and 13.
    TNodRessBasic::StateChanged(kind);
    // The levels are computed outputs: they are drawn, never offered as inputs of the diagram.
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, TRessAnalogProp::Input, false, 1, 17);
        (void)RessSetIOEnable(*this, TRessAnalogProp::Value, false, 1, 11);
        (void)RessSetIOEnable(*this, TRessAnalogProp::MinLevel, false, 1, 15);
        (void)RessSetIOEnable(*this, TRessAnalogProp::MaxLevel, false, 1, 13);
    }
}

// The setter of WHysteresis in kProps. It drops the sign, so that -2 is stored as 2 and the window
// gets no negative width from this property.
void TNodRessBasicAnalog::WriteWindowHysteresis(const QodValue& value)
{
    (void)UpdateDouble(TRessAnalogProp::WHysteresis, std::fabs(QodGetDouble(value)), m_wHysteresis);
}

void TNodRessBasicAnalog::StoreInput(double input) { (void)UpdateDouble(TRessAnalogProp::Input, input, m_input); }

std::int8_t TNodRessBasicAnalog::IntegerDigits()
{
    // The digit counts live in child nodes of their own and have no member here. A missing child
    // gives 0 integer digits, and Decimals falls back to 2.
    TNod* child = ChildById(TRessAnalogProp::Integer);
    return child != nullptr ? child->GetSmall() : std::int8_t { 0 };
}

std::int8_t TNodRessBasicAnalog::Decimals()
{
    TNod* child = ChildById(TRessAnalogProp::Decimal);
    return child != nullptr ? child->GetSmall() : std::int8_t { 2 };
}

// The steps build on one another: convert, round, dead band, limits, then the output and the
// window, both computed from the published value.
void TNodRessBasicAnalog::Process()
{
    ReadInput();
    // With an input of 50, InFA 0.5 and InFB -10, the value is 15. The manual value is already in
    // the final unit and skips the conversion.
    double x = m_manual != 0 ? m_manualVal : m_input * m_inFA + m_inFB;
    // Rounding comes before the dead band, which therefore compares the value as it would be
    // shown. The band is half the hysteresis on either side: from 20 with Hysteresis 1, 20.5 is
    // dropped and 20.6 is taken.
    x = FloatRoundTo(Decimals(), x);
    // The value does not move inside the dead band.
    if (std::fabs(x - m_valueNow) <= m_hysteresis / 2) x = m_valueNow;
    // Raises the maximum to the minimum, so that the clamp below gets an ordered range; the member
    // is changed too, so the property shows the corrected limit.
    if (m_maxLimit < m_minLimit) m_maxLimit = m_minLimit;
    bool low = false;
    bool high = false;
    // Both limits at 0 turn the limiting off. With limits 0 and 100, a value of 120 sets the high
    // level, becomes 100 and puts the resource in fault.
    if ((m_minLimit != 0 || m_maxLimit != 0) && (x < m_minLimit || x > m_maxLimit)) {
        low = x < m_minLimit;
        high = x > m_maxLimit;
        x = FloatClamp(x, m_minLimit, m_maxLimit);
        SetFault(true);
    } else {
        // Back within the limits, the fault is that of the input alone.
        SetFault(m_inputFault);
    }
    (void)UpdateDouble(TRessAnalogProp::Value, x, m_valueNow);
    // The output has its own coefficients: a value of 15 with OutFA 2 and OutFB 1 gives 31.
    double y = m_valueNow * m_outFA + m_outFB;
    // Equal or reversed bounds mean that the output is not limited.
    if (m_outputMin < m_outputMax) y = FloatClamp(y, m_outputMin, m_outputMax);
    (void)UpdateDouble(TRessAnalogProp::Output, y, m_output);
    // The thresholds are copied at each cycle so that an edit acts at the next one, while the
    // state in m_window carries over, as the hysteresis needs to know which side the value was on.
    m_window.low = m_wMin;
    m_window.high = m_wMax;
    m_window.hysteresis = m_wHysteresis;
    const bool outside = HysteresisAlarmUpdate(m_window, m_valueNow);
    m_wMax = m_window.high; // raised to WMin when below it
    // The window's thresholds and an input fault drive the witness. Leaving the limits above is a
    // fault and does not set it by itself.
    SetWitnessInput(outside || m_inputFault);
    WriteOutput();
    (void)UpdateBool(TRessAnalogProp::MinLevel, low, m_minLevel);
    (void)UpdateBool(TRessAnalogProp::MaxLevel, high, m_maxLevel);
}

std::string TNodRessBasicAnalog::GetValueText()
{
    // The threshold texts added below come from the window state of the last Process, so an edited
    // threshold shows its effect after the next cycle.
    std::string text = FloatToStrZero(IntegerDigits(), Decimals(), m_valueNow) + m_unit;
    if (m_window.state == THysteresisState::AboveHigh) text += " " + IntlText(TRessText::MaxThresholdAlarm);
    if (m_window.state == THysteresisState::BelowLow) text += " " + IntlText(TRessText::MinThresholdAlarm);
    if (m_manual != 0) text += ManualSuffix();
    return text;
}

namespace {

// Store texts of the analog family's page.
namespace TAnalogText {
inline constexpr std::int32_t MinimumThreshold = 3715301;
inline constexpr std::int32_t MaximumThreshold = 3717701;
inline constexpr std::int32_t Maximum = 3714401;
inline constexpr std::int32_t Hysteresis = 4105401;
inline constexpr std::int32_t ThresholdsHysteresis = 4105701;
inline constexpr std::int32_t Unit = 3612701;
inline constexpr std::int32_t IntegerQuantity = 3613001;
inline constexpr std::int32_t DecimalQuantity = 3613301;
inline constexpr std::int32_t LimitMinimum = 4103001; // "Limit values, Minimum"
} // namespace TAnalogText

// Where the coefficient calculator opens beside its row.
constexpr std::uint8_t kCalculatorBelow = 1;

} // namespace

// Puts the three window fields in one row ahead of the base class's settings.
void TNodRessBasicAnalog::WriteWitnessSettings(THTMLPage& html, bool editable)
{
    html.MultiFieldRowBeginIntl(TAnalogText::MinimumThreshold);
    html.MultiFieldRowAddChild(0, TRessAnalogProp::WMin, false);
    html.MultiFieldRowAddChild(TAnalogText::Maximum, TRessAnalogProp::WMax, false);
    // The rows of this family pass true with their last field alone; a field added at the end of a
    // row must take it over.
    html.MultiFieldRowAddChild(TAnalogText::Hysteresis, TRessAnalogProp::WHysteresis, true);
    TNodRessBasic::WriteWitnessSettings(html, editable);
}

void TNodRessBasicAnalog::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    TNod* manual = ChildById(TRessAnalogProp::Manual);
    TNod* manualValue = ChildById(TRessAnalogProp::ManualVal);
    if (subPage == TRessPage::Status) {
        WriteStatusHead(html);
        // The manual choice needs the command right, and it carries both the mode and the manual
        // value, unlike the digital choice, where the mode says it all.
        if (MayChooseManual(html)) HTMLAutoManualSelect(html, manual, manualValue);
        html.WriteChildFieldRowIntl(TAnalogText::MaximumThreshold, TRessAnalogProp::WMax);
        html.WriteChildFieldRowIntl(TAnalogText::MinimumThreshold, TRessAnalogProp::WMin);
        html.WriteChildTextRowIntl(TAnalogText::ThresholdsHysteresis, TRessAnalogProp::WHysteresis);
        html.TableEnd();
        RessWriteAcknowledgeButton(html, *this);
        return;
    }
    if (subPage == TRessBasicPage::InputProcessing && MayProcess(html)) {
        html.FormTableBegin(300, 23);
        WriteInputRows(html);
        html.WriteSectionRowIntl(TRessBasicText::Conversion);
        // The two coefficients and the arguments of the calculator are separate properties; the
        // output page gives the same FArgs to its own row.
        html.WriteLinearCoefRow(
            TRessAnalogProp::InFA, TRessAnalogProp::InFB, kCalculatorBelow, false, TRessAnalogProp::FArgs);
        HTMLAutoManualSelect(html, manual, manualValue);
        html.WriteSectionRowIntl(TRessBasicText::OperationValue);
        html.MultiFieldRowBeginIntl(TAnalogText::Unit);
        html.MultiFieldRowAddChild(0, TRessAnalogProp::Unit, false);
        html.MultiFieldRowAddChild(TAnalogText::IntegerQuantity, TRessAnalogProp::Integer, false);
        html.MultiFieldRowAddChild(TAnalogText::DecimalQuantity, TRessAnalogProp::Decimal, false);
        html.MultiFieldRowAddChild(TAnalogText::Hysteresis, TRessAnalogProp::Hysteresis, true);
        html.MultiFieldRowBeginIntl(TAnalogText::LimitMinimum);
        html.MultiFieldRowAddChild(0, TRessAnalogProp::MinLimit, false);
        html.MultiFieldRowAddChild(TAnalogText::Maximum, TRessAnalogProp::MaxLimit, true);
        html.TableEnd();
        return;
    }
    // Same right as the input page; a user without it gets the base class's page.
    if (subPage == TRessBasicPage::OutputProcessing && MayProcess(html)) {
        html.FormTableBegin(300, 23);
        html.WriteSectionRowIntl(TRessBasicText::Conversion);
        html.WriteLinearCoefRow(
            TRessAnalogProp::OutFA, TRessAnalogProp::OutFB, kCalculatorBelow, false, TRessAnalogProp::FArgs);
        WriteOutputRows(html);
        html.TableEnd();
        return;
    }
    TNodRessBasic::ParameterPage(html);
}

bool TNodRessBasicAnalog::GetManualState(bool& manual) const
{
    manual = m_manual != 0;
    return true;
}

void TNodRessBasicAnalog::WriteCompactParams(THTMLPage& html)
{
    PPCAutoManualSelect(
        html, ChildById(TRessAnalogProp::Manual), ChildById(TRessAnalogProp::ManualVal), TRessPageText::Mode);
}

int TNodRessBasicAnalog::GetManualChoices(std::string& text, std::size_t maxLength)
{
    // Gives the manual value, with "#" in front while it is in force: "#21.5" in manual mode,
    // "21.5" in automatic. SetValueFromText reads the same form back.
    text = NodText::Cut((m_manual != 0 ? "#" : "") + FloatToStrS(m_manualVal), maxLength);
    return 2;
}

void TNodRessBasicAnalog::SetValueFromText(std::string_view text)
{
    // An empty text changes neither the mode nor the manual value.
    if (text.empty()) return;
    // "#21.5" switches to manual with 21.5. "21.5" returns to automatic but still stores the
    // number, ready for the next manual period.
    const bool manual = text.front() == '#';
    (void)SetPropSmall(TRessAnalogProp::Manual, manual ? 1 : 0);
    (void)SetPropDouble(TRessAnalogProp::ManualVal, StrToFloatS(manual ? text.substr(1) : text));
}

std::string TNodRessBasicAnalog::GetLabel16()
{
    return RessAnalogLabel16(GetStateChar(), m_unit, Decimals(), m_valueNow);
}

// Builds a fixed label of 16: state 1, space 1, unit 3, colon 1 and number 10.
std::string RessAnalogLabel16(char state, std::string_view unit, int decimals, double value)
{
    constexpr std::size_t kUnitWidth = 3;
    constexpr std::size_t kNumberWidth = 10;
    constexpr std::size_t kLabelWidth = 16;
    std::string number = FormatAnalogText(decimals, value);
    // Aligns the number to the right. The test also keeps the unsigned subtraction from wrapping
    // when the number is longer than its field.
    if (number.size() < kNumberWidth) number.insert(0, kNumberWidth - number.size(), ' ');
    const std::string shown = StrPadRight(NodText::Cut(StrRemoveAccents(unit), kUnitWidth), kUnitWidth);
    // A number longer than 10 pushes the label past 16, and this cut takes off its last
    // characters, not the state or the unit.
    return NodText::Cut(std::string(1, state) + " " + shown + ":" + number, kLabelWidth);
}

// Reads the window state left by the last Process, the same one that adds the threshold texts in
// GetValueText.
char TNodRessBasicAnalog::GetStateChar() const { return HysteresisStateChar(m_window.state); }

// ---- string ----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessBasicString::kProps[] = {
    NodProp(TRessStringProp::Output, "Output", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicString::m_output>()
        .Io(6, 1),
    NodProp(TRessStringProp::Manual, "Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicString::m_manual>()
        .Range(0, 2),
    NodProp(TRessStringProp::TrueStr, "TrueStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessBasicString::m_trueStr>()
        .Cut(kTextMax),
};
DORVAN_NOD_CLASS_DEF(TNodRessBasicString, TNodRessBasic, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRessBasicString::TNodRessBasicString()
{
    // A text has no delays and journals its appearances only, as pulses.
    AddClassOptions(TRessOption::PulseJournal | TRessOption::NoDelays);
    SetWitnessSourceText(TRessText::StringWitness);
}

// Keeps the input in a plain member, since the text family has no Input property as the other two
// have; only the chosen text is published, as Output.
void TNodRessBasicString::StoreInputText(std::string_view text) { m_inputText = NodText::Cut(text, kTextMax); }

void TNodRessBasicString::Process()
{
    ReadInput();
    // Both branches are members, so the reference lasts through the update. A Manual of 1 or 2
    // selects the same text here.
    const std::string& text = m_manual != 0 ? m_trueStr : m_inputText;
    (void)UpdateStr(TRessStringProp::Output, text, kTextMax, m_output);
    // Tested on the published text: a non-empty text sets the witness, and an empty one clears it.
    SetWitnessInput(!m_output.empty());
    WriteOutput();
}

std::string TNodRessBasicString::GetValueText()
{
    // In manual mode with an empty text the suffix stands alone, which still shows that the value
    // is forced.
    if (m_manual != 0) return m_output + ManualSuffix();
    return m_output;
}

bool TNodRessBasicString::GetManualState(bool& manual) const
{
    manual = m_manual != 0;
    return true;
}

void TNodRessBasicString::ParameterPage(THTMLPage& html)
{
    // Of the pages, the status page alone is written here; the others go to the base class.
    if (html.PageMode() != TRessPage::Status) {
        TNodRessBasic::ParameterPage(html);
        return;
    }
    WriteStatusHead(html);
    // The manual text has one editor, the "Value" row: a second input of the same name beside the choice
    // would post the text twice, the unchanged copy undoing the edit.
    if (MayChooseManual(html)) HTMLAutoManualSelect(html, ChildById(TRessStringProp::Manual), nullptr);
    html.WriteChildValueRowIntl(TRessBasicText::Value, TRessStringProp::TrueStr, 64);
    html.TableEnd();
    RessWriteAcknowledgeButton(html, *this);
}

// ---- the linked classes ----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessDigital::kProps[] = {
    NodProp(TRessDigitalProp::InLink, "InLink", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(6, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessDigital, TNodRessBasicDigital, ClassInfo(1, 558, kDefaultIcon, TRessText::DigitalCaption))

void TNodRessDigital::ChildRemoved(TNod& child)
{
    // The reference to the input lets go of the child before the base class handles the removal,
    // so that ReadInput does not use a removed input.
    m_inLink.Forget(child);
    TNodRess::ChildRemoved(child);
}

// Tells ProcessSettled whether cycles may be skipped. An input that fetches its value when read
// has to be read at each cycle to notice a change; a missing input has nothing to announce and
// counts as telling.
bool TNodRessDigital::InputTellsChanges()
{
    auto* input = m_inLink.Get(*this, TRessDigitalProp::InLink);
    return input == nullptr || !input->PullsOnRead();
}

void TNodRessDigital::ReadInput()
{
    auto* input = m_inLink.Get(*this, TRessDigitalProp::InLink);
    // A missing input reads as false, so the resource goes on working with its value off.
    StoreInput(input != nullptr && input->Read());
}

void TNodRessDigital::WriteInputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::BeginningValue);
    RessWriteInputLinkRow(html, TRessBasicText::Link, ChildById(TRessDigitalProp::InLink));
}

void TNodRessDigital::SetFromText(int flag, std::string_view text)
{
    RessSetInputFromText(m_inLink.Get(*this, TRessDigitalProp::InLink), flag, text);
}

void RessSetInputFromText(TNodPropIOInBoolean* input, int flag, std::string_view text)
{
    // A linked input takes its value from its link, so a text is refused there and accepted on a
    // free input.
    if (input == nullptr || input->IsLinked()) return;
    // With flag 1 the first character decides: "1" and "Auto" turn the input on, while "0", "on"
    // and an empty text turn it off. Other flags leave the reading to StrToBool.
    const bool on = flag == 1 ? !text.empty() && (text.front() == '1' || text.front() == 'A' || text.front() == 'a')
                              : StrToBool(text);
    (void)input->SetBool(on);
}

constinit const TNodPropDecl TNodRessAnalog::kProps[] = {
    NodProp(TRessAnalogProp::InLink, "InLink", TNodPropIOInAnalog::StaticClass, kRessPropSaved).Io(6, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessAnalog, TNodRessBasicAnalog, ClassInfo(1, 559, kDefaultIcon, TRessText::AnalogCaption))

void TNodRessAnalog::StateChanged(TNodCommand kind)
{
    // The base class goes first, so that nothing it does at creation comes after the low threshold
    // set below. A node without a root counts as newly made, not as loaded.
    TNodRessBasicAnalog::StateChanged(kind);
    // A variable made on a page reads 0 until its link or its manual value gives it one: with the window's
    // usual low threshold of 10 it would stand in "Min. Threshold Alarm" (and journal it) the moment it is
    // made. It starts with a low threshold of 0, which its first value meets; the installer sets the real
    // thresholds on its page. A saved tree brings its own.
    if (kind == TNodCommand::Create && (Root() == nullptr || !Root()->Loading())) SetWindowLow(0);
}

void TNodRessAnalog::ChildRemoved(TNod& child)
{
    m_inLink.Forget(child);
    TNodRess::ChildRemoved(child);
}

bool TNodRessAnalog::InputTellsChanges()
{
    auto* input = m_inLink.Get(*this, TRessAnalogProp::InLink);
    // As for the digital input: missing, or not fetching on read, means that no cycle is needed
    // just to look at it.
    return input == nullptr || !input->PullsOnRead();
}

void TNodRessAnalog::ReadInput()
{
    auto* input = m_inLink.Get(*this, TRessAnalogProp::InLink);
    // A missing input gives 0, which is still converted: with InFB 5 the value then stands at 5.
    StoreInput(input != nullptr ? input->Read() : 0.0);
}

void TNodRessAnalog::WriteInputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::BeginningValue);
    RessWriteInputLinkRow(html, TRessBasicText::Link, ChildById(TRessAnalogProp::InLink));
}

void TNodRessAnalog::SetFromText(int flag, std::string_view text)
{
    auto* input = m_inLink.Get(*this, TRessAnalogProp::InLink);
    // Only flag 0 carries an analog value, and a linked input is left to its link. The number is
    // the raw input, which Process still converts with InFA and InFB.
    if (flag != 0 || input == nullptr || input->IsLinked()) return;
    (void)input->SetDouble(StrToFloatS(text));
}

constinit const TNodPropDecl TNodRessString::kProps[] = {
    NodProp(TRessStringProp::InLink, "InLink", TNodPropIOInString::StaticClass, kRessPropSaved).Io(6, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessString, TNodRessBasicString, ClassInfo(1, 560, kDefaultIcon, TRessText::StringCaption))

void TNodRessString::ChildRemoved(TNod& child)
{
    m_inLink.Forget(child);
    TNodRess::ChildRemoved(child);
}

bool TNodRessString::InputTellsChanges()
{
    auto* input = m_inLink.Get(*this, TRessStringProp::InLink);
    return input == nullptr || !input->PullsOnRead();
}

void TNodRessString::ReadInput()
{
    auto* input = m_inLink.Get(*this, TRessStringProp::InLink);
    // Without an input the text is empty, which in automatic mode also clears the witness.
    StoreInputText(input != nullptr ? input->Read() : std::string());
}

void TNodRessString::WriteInputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::BeginningValue);
    RessWriteInputLinkRow(html, TRessBasicText::Link, ChildById(TRessStringProp::InLink));
}

void TNodRessString::SetFromText(int flag, std::string_view text)
{
    RessSetInputFromText(m_inLink.Get(*this, TRessStringProp::InLink), flag, text);
}

void RessSetInputFromText(TNodPropIOInString* input, int flag, std::string_view text)
{
    // A flag other than 0 is ignored here, whereas the boolean form gives flag 1 a reading of its
    // own.
    if (flag != 0 || input == nullptr || input->IsLinked()) return;
    (void)input->SetValueText(text);
}

// Registers the three linked classes, the ones defined above with a class code and a caption; the
// family bases have code 0 and are left out.
void RegisterRessBasicClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessDigital::StaticClass());
    registry.Register(TNodRessAnalog::StaticClass());
    registry.Register(TNodRessString::StaticClass());
}

// ---- the sprites of the basic resources

const TNodClass* TNodRessBasicAnalog::SpriteClass() const { return &TNodSpriteVAna::StaticClass(); }

void TNodRessBasicAnalog::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    // A sprite of another class is left without a value. The braced values are matched by
    // position, and the limits stand maximum first while the thresholds stand minimum first, so
    // keep their order.
    if (auto* own = sprite.As<TNodSpriteVAna>())
        own->WriteAnalogBarSprite(html,
            { IntegerDigits(), Decimals(), m_window.state != THysteresisState::Normal, m_unit, m_manual != 0, m_wMin,
                m_wMax, m_maxLimit, m_minLimit, m_valueNow });
}

const TNodClass* TNodRessBasicDigital::SpriteClass() const { return &TNodSpriteVBool::StaticClass(); }

// Passes Manual as its number, so the sprite can tell forced true from forced false; the analog
// and text sprites get just a yes or no. The false legend comes before the true one.
void TNodRessBasicDigital::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    if (auto* own = sprite.As<TNodSpriteVBool>())
        own->WriteDigitalSprite(html, m_valueOn, m_falseStr, m_manual, m_trueStr);
}

const TNodClass* TNodRessBasicString::SpriteClass() const { return &TNodSpriteVStr::StaticClass(); }

void TNodRessBasicString::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    // Draws the published output, which in manual mode is the manual text, and tells the sprite
    // so.
    if (auto* own = sprite.As<TNodSpriteVStr>()) own->WriteStringValueSprite(html, m_output, m_manual != 0);
}
