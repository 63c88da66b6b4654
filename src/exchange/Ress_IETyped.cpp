/*
 * Holds a value exchanged with a remote side as a digital, integer, real or text variable. On the
 * way out, Process reads the linked input, applies the manual value or the conversion and
 * hysteresis, and calls RequestExport only when Export changes. On the way in, the SetImportedFrom
 * methods store Import once the base class accepts it, and a later Process turns it into Output.
 * Integer and real share the output path and the alarm window of TNodRessIEAnalog, while
 * TNodRessIENumber keeps their Import and Export. The getters convert the stored value to the type
 * the caller asks for.
 */
#include "exchange/Ress_IETyped.h"

#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Basic.h"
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

constexpr std::size_t kLegendMax = 31;
constexpr std::size_t kUnitMax = 15;
// This is also the upper bound of Len, so a text cut to Len always fits the stored properties.
constexpr std::size_t kTextMax = 255;
// Bounds only the formatted numbers that TNodRessIENumber::GetValueTexts builds for the status
// tags.
constexpr std::size_t kValueTextMax = 31;
// Fourteen nines stay below 2 to the 53rd power, so a double holds this bound exactly.
constexpr double kRealLimitMax = 99999999999999.0;

std::string ManualText(std::string_view value)
{
    return IntlText(TIETypedText::ManualPrefix) + ": " + std::string(value);
}

// ^1: the import text alone (import only), the export text alone (export only, or both the same), or both.
std::string SummaryText(std::uint8_t kind, const std::string& exported, const std::string& imported, bool sameText)
{
    if (kind == 1) return imported;
    // The numeric and text classes ask for the StrSameText comparison; the digital class compares
    // its legends exactly. When both directions are in use, an export of 12 and an import of 15
    // give "12 > 15", while 12 and 12 give just "12".
    if (kind == 2 || (sameText ? StrSameText(exported, imported) : exported == imported)) return exported;
    return exported + " > " + imported;
}

} // namespace

// These fixed words are what a digital value becomes when it is exchanged as text. They are not
// translated and do not depend on TrueStr and FalseStr, which serve the display, so editing a
// legend does not alter what is exchanged.
std::string IEBoolText(bool value) { return value ? "True" : "False"; }

// ---- digital -----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIEDigital::kProps[] = {
    NodProp(TIEProp::InLink, "InLink", TNodPropIOInBoolean::StaticClass, kRessPropSaved)
        .Io(6, 1)
        .When<&TNodRessIEDigital::HasInLink>(),
    NodProp(TIEProp::Input, "Input", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDigital::m_input>()
        .Io(18, 1)
        .When<&TNodRessIEDigital::HasInLink>(),
    NodProp(TIEDigitalProp::TrueStr, "TrueStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDigital::m_trueStr>()
        .Cut(kLegendMax),
    NodProp(TIEDigitalProp::FalseStr, "FalseStr", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDigital::m_falseStr>()
        .Cut(kLegendMax),
    NodProp(TIEDigitalProp::Export, "Export", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDigital::m_export>()
        .Set<&TNodRessIEDigital::LoadExport>(),
    NodProp(TIEDigitalProp::Import, "Import", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDigital::m_import>()
        .Set<&TNodRessIEDigital::LoadImport>(),
    NodProp(TIEDigitalProp::Output, "Output", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDigital::m_output>()
        .Set<&TNodRessIEDigital::LoadOutput>()
        .Io(6, 1),
    NodProp(TIEDigitalProp::OutUpDelay, "OutUpDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDigital::m_outUpDelay>()
        .Range(0, TNodRess::kDelayMax),
    NodProp(TIEDigitalProp::OutDownDelay, "OutDownDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDigital::m_outDownDelay>()
        .Range(0, TNodRess::kDelayMax),
    NodProp(TIEDigitalProp::OutMinDelay, "OutMinDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDigital::m_outMinDelay>()
        .Range(0, TNodRess::kDelayMax),
    NodProp(TIEDigitalProp::OutMaxDelay, "OutMaxDelay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDigital::m_outMaxDelay>()
        .Range(0, TNodRess::kDelayMax),
};
DORVAN_NOD_CLASS_DEF(TNodRessIEDigital, TNodRessImportExport, ClassInfo(1, 612, kDefaultIcon, TIETypedText::Digital))

TNodRessIEDigital::TNodRessIEDigital() { AddClassOptions(TRessOption::CompactCommands); }

// The base class goes first, then creation sets up the inputs and outputs. The witness text is
// chosen at Start as well as at Create, because the kind found at Start can differ from the one
// the variable was created with.
void TNodRessIEDigital::StateChanged(TNodCommand kind)
{
    TNodRessImportExport::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, TIEProp::Input, false, 1, 18);
        // Called by hand here so that a new variable's Output is enabled or disabled to match its
        // first kind.
        OnKindChanged();
    }
    if (kind == TNodCommand::Create || kind == TNodCommand::Start)
        SetWitnessSourceText(Kind() == 2 ? TIETypedText::DigitalWitnessExport : TIETypedText::DigitalWitnessImport);
}

void TNodRessIEDigital::ChildRemoved(TNod& child)
{
    // m_inLink remembers the InLink child between cycles. It has to let go of a child that is
    // leaving the tree, or the next Process would read through a stale pointer.
    m_inLink.Forget(child);
    TNodRessImportExport::ChildRemoved(child);
}

// The value properties are the variable's own: only a saved tree gives them back.
bool TNodRessIEDigital::LoadOnly(const QodValue& value, bool& field)
{
    // Outside a tree load the write is refused and the field keeps its value. During a load the
    // field is set directly, without announcing a change or asking for an export.
    if (Root() == nullptr || !Root()->Loading()) return false;
    field = QodGetBool(value);
    return true;
}

// Every other digital import ends here. The base class decides first whether the import is taken;
// if it refuses, Import stays as it was. Output does not move here: it follows in Process, after
// the manual state and the delays.
bool TNodRessIEDigital::SetImportedFromBool(bool value, std::uint16_t seq)
{
    if (!TNodRessImportExport::SetImportedFromBool(value, seq)) return false;
    UpdateBool(TIEDigitalProp::Import, value, m_import);
    return true;
}

bool TNodRessIEDigital::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    // Only values above zero count as true, so 1 and 250 give true while 0 and -1 give false. The
    // real import uses the same rule, which makes 0.2 true.
    return SetImportedFromBool(value > 0, seq);
}

bool TNodRessIEDigital::SetImportedFromReal(std::uint16_t seq, double value)
{
    return SetImportedFromBool(value > 0, seq); // a NaN compares false
}

bool TNodRessIEDigital::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    return SetImportedFromBool(StrToBool(text), seq);
}

// An empty text means that the variable does not go in this direction, which keeps it distinct
// from "False".
std::string TNodRessIEDigital::GetImportText() const { return Imports() ? IEBoolText(m_import) : std::string(); }
std::string TNodRessIEDigital::GetExportText() const { return Exports() ? IEBoolText(m_export) : std::string(); }

// The value is filled in whatever the result. The returned flag and seq come from ExportPending
// and tell whether that value is still waiting to be exported, so a caller must not take false to
// mean that value is unset.
bool TNodRessIEDigital::GetExportAsBool(bool& value, std::uint16_t& seq) const
{
    value = m_export;
    return ExportPending(seq);
}
bool TNodRessIEDigital::GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    value = m_export ? 1 : 0;
    return ExportPending(seq);
}
bool TNodRessIEDigital::GetExportAsReal(double& value, std::uint16_t& seq) const
{
    value = m_export ? 1.0 : 0.0;
    return ExportPending(seq);
}
bool TNodRessIEDigital::GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    text = NodText::Cut(IEBoolText(m_export), maxLength);
    return ExportPending(seq);
}
bool TNodRessIEDigital::GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address)
{
    const bool pending = TNodRessImportExport::GetExportAsRecord(value, seq, address);
    // Set after the base call, so that the typed value replaces whatever the base left in the
    // record. The pending answer is the one the base gave.
    QodSetBool(value, m_export);
    return pending;
}
// The value comes from Import, but the flag and seq still come from ExportPending: they describe
// the state of the export, not the arrival of an import.
bool TNodRessIEDigital::GetImportAsBool(bool& value, std::uint16_t& seq) const
{
    value = m_import;
    return ExportPending(seq);
}
bool TNodRessIEDigital::GetImportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    value = m_import ? 1 : 0;
    return ExportPending(seq);
}
bool TNodRessIEDigital::GetImportAsReal(double& value, std::uint16_t& seq) const
{
    value = m_import ? 1.0 : 0.0;
    return ExportPending(seq);
}
bool TNodRessIEDigital::GetImportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    text = NodText::Cut(IEBoolText(m_import), maxLength);
    return ExportPending(seq);
}

// Fills numbered tags, so the position of each text is part of the contract with the status
// templates. Tags 3 and 4 are left alone when the variable does not export or import.
void TNodRessIEDigital::FillStatusTags(TStrParams& params)
{
    params[0] = SummaryText(Kind(), Legend(m_export), Legend(m_import), false);
    // InManual has three states here: 0 is automatic, 1 forces true and any other value forces
    // false. The tag therefore shows the TrueStr side only for 1.
    params[1] = InManual() == 0 ? IntlText(TRessText::Automatic) : ManualText(Legend(InManual() == 1));
    params[2] = IEBoolText(m_output);
    if (Exports()) params[3] = Legend(m_export);
    if (Imports()) params[4] = Legend(m_import);
}

// An export-only variable has nothing to put out locally, so kind 2 disables Output and any other
// kind enables it.
void TNodRessIEDigital::OnKindChanged()
{
    TNodRessImportExport::OnKindChanged();
    (void)NodSetIOEnable(*this, TIEDigitalProp::Output, Kind() == 2 ? 0 : 1);
}

// Handles the export first, then the import. An export-only variable leaves after the first half,
// so its Output and output timing are not touched.
void TNodRessIEDigital::Process()
{
    TNodRessImportExport::Process();
    if (Exports()) {
        auto* link = m_inLink.Get(*this, TIEProp::InLink);
        // A missing link reads as false, so the input falls back to off rather than keeping its
        // last state.
        UpdateBool(TIEProp::Input, link != nullptr && link->Read(), m_input);
        // The automatic value is m_input, which the line above has just refreshed; swapping the
        // two would delay an export by one cycle.
        const bool wanted = InManual() == 0 ? m_input : InManual() == 1;
        // An export is asked for only on a change, so a steady input causes no traffic however
        // often Process runs.
        if (wanted != m_export) {
            UpdateBool(TIEDigitalProp::Export, wanted, m_export);
            RequestExport();
        }
        if (Kind() == 2) {
            // With export only, the witness follows the exported value, manual state included.
            SetWitnessInput(m_export);
            return;
        }
    }
    // OutManual follows the same code as InManual: 0 takes the import, 1 forces on, any other
    // value forces off. Forcing acts on the wanted state, so the delays below still apply to it.
    const bool wanted = OutManual() == 0 ? m_import : OutManual() == 1;
    // The delays are copied on each pass so that an edited property counts from the next cycle.
    // m_timing itself must stay a member, since the timing has to last from one call to the next.
    m_timing.risingDelay = m_outUpDelay;
    m_timing.fallingDelay = m_outDownDelay;
    m_timing.minimumOnTime = m_outMinDelay;
    m_timing.maximumOnTime = m_outMaxDelay;
    const bool output = OutputTimingUpdate(wanted, m_output, m_timing);
    m_outMaxDelay = m_timing.maximumOnTime; // raised to the minimum when it was below
    UpdateBool(TIEDigitalProp::Output, output, m_output);
    // The witness follows the raw import, not Output: neither the output delays nor a forced
    // output change it.
    SetWitnessInput(m_import);
}

// One direction in manual is enough for the variable to count as manual.
bool TNodRessIEDigital::GetManualState(bool& manual) const
{
    manual = InManual() != 0 || OutManual() != 0;
    return true;
}

void TNodRessIEDigital::SetFromText(int flag, std::string_view text)
{
    RessSetInputFromText(m_inLink.Get(*this, TIEProp::InLink), flag, text);
}

// ---- analog ------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIEAnalog::kProps[] = {
    NodProp(TIEProp::InLink, "InLink", TNodPropIOInAnalog::StaticClass, kRessPropSaved)
        .Io(6, 1)
        .When<&TNodRessIEAnalog::HasInLink>(),
    NodProp(TIEProp::Input, "Input", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEAnalog::m_input>()
        .Io(18, 1)
        .When<&TNodRessIEAnalog::HasInLink>(),
    NodProp(TIEAnalogProp::Unit, "Unit", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_unit>()
        .Cut(kUnitMax),
    NodProp(TIEAnalogProp::WMin, "WMin", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_wMin>(),
    NodProp(TIEAnalogProp::WMax, "WMax", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_wMax>(),
    NodProp(TIEAnalogProp::WHysteresis, "WHysteresis", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEAnalog::m_wHysteresis>()
        .Set<&TNodRessIEAnalog::WriteWindowHysteresis>(),
    NodProp(TIEAnalogProp::InFArg, "InFArg", TNodPropStr63::StaticClass, kRessPropSaved),
    NodProp(TIEAnalogProp::InFA, "InFA", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_inFA>(),
    NodProp(TIEAnalogProp::InFB, "InFB", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_inFB>(),
    NodProp(TIEAnalogProp::OutFArg, "OutFArg", TNodPropStr63::StaticClass, kRessPropSaved),
    NodProp(TIEAnalogProp::OutFA, "OutFA", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_outFA>(),
    NodProp(TIEAnalogProp::OutFB, "OutFB", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_outFB>(),
    NodProp(TIEAnalogProp::OutHyst, "OutHyst", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_outHyst>()
        .Range(0, kRealLimitMax),
    NodProp(TIEAnalogProp::OutMVal, "OutMVal", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_outMVal>(),
    NodProp(TIEAnalogProp::OutLMin, "OutLMin", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_outLMin>(),
    NodProp(TIEAnalogProp::OutLMax, "OutLMax", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_outLMax>(),
    NodProp(TIEAnalogProp::Output, "Output", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEAnalog::m_output>()
        .Io(6, 1),
    NodProp(TIEAnalogProp::Integer, "Integer", TNodPropIntegerCount::StaticClass, kRessPropSaved),
    NodProp(TIEAnalogProp::Decimal, "Decimal", TNodPropDecimalCount::StaticClass, kRessPropSaved),
};
// An intermediate class: the integer and real variables derive from it, and RegisterIETypedClasses
// does not register it.
DORVAN_NOD_CLASS_DEF(TNodRessIEAnalog, TNodRessImportExport, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRessIEAnalog::TNodRessIEAnalog() { AddClassOptions(TRessOption::CompactCommands); }

void TNodRessIEAnalog::StateChanged(TNodCommand kind)
{
    TNodRessImportExport::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, TIEProp::Input, false, 1, 18);
        OnKindChanged();
    }
    if (kind == TNodCommand::Create || kind == TNodCommand::Start) {
        SetWitnessSourceText(Kind() == 2 ? TIETypedText::AnalogWitnessExport : TIETypedText::AnalogWitnessImport);
        // The output hysteresis measures from this candidate. Starting it at the saved Output
        // keeps that value after a restart until the converted import has moved far enough;
        // starting from zero could make the output jump.
        m_outCandidate = m_output;
    }
}

void TNodRessIEAnalog::ChildRemoved(TNod& child)
{
    m_inLink.Forget(child);
    TNodRessImportExport::ChildRemoved(child);
}

// The sign is dropped, so writing -5 stores 5 and the window never sees a negative hysteresis.
void TNodRessIEAnalog::WriteWindowHysteresis(const QodValue& value)
{
    UpdateDouble(TIEAnalogProp::WHysteresis, std::fabs(QodGetDouble(value)), m_wHysteresis);
}

// The digit counts live in child nodes rather than in fields. Without the child the answer is 0
// integer digits, and Decimals answers 2, which is then also the rounding of the values.
std::int8_t TNodRessIEAnalog::IntegerDigits()
{
    TNod* child = ChildById(TIEAnalogProp::Integer);
    return child != nullptr ? child->GetSmall() : std::int8_t { 0 };
}

std::int8_t TNodRessIEAnalog::Decimals()
{
    TNod* child = ChildById(TIEAnalogProp::Decimal);
    return child != nullptr ? child->GetSmall() : std::int8_t { 2 };
}

// Works in three steps whose order matters: the export from the input, the output from the import,
// and last the alarm window, which must see the values of this cycle. The export step is left to
// ProcessExport, which the integer and real classes supply.
void TNodRessIEAnalog::Process()
{
    TNodRessImportExport::Process();
    if (Exports()) {
        auto* link = m_inLink.Get(*this, TIEProp::InLink);
        const double input = link != nullptr ? link->Read() : 0.0;
        // Must be worked out before m_input is updated below, or it would always compare equal. A
        // NaN differs from everything, itself included, so without the second test a faulty input
        // would count as a change on each cycle.
        const bool changed = input != m_input && !std::isnan(input);
        UpdateDouble(TIEProp::Input, input, m_input);
        ProcessExport(changed);
    }
    if (Imports()) {
        if (OutManual() != 0) {
            // The manual value skips the conversion, hysteresis and rounding, but the limits below
            // still apply to it.
            m_outCandidate = m_outMVal;
        } else {
            const double v = ImportValue() * m_outFA + m_outFB;
            // The distance is doubled, so OutHyst is the full width of a band around the
            // candidate. With OutHyst 2 and a candidate of 10, 10.5 gives 1 and is ignored, while
            // 11 gives 2 and is taken. With OutHyst 0 each number passes. A NaN fails the
            // comparison and leaves the candidate alone.
            if (std::fabs(v - m_outCandidate) * 2 >= m_outHyst) m_outCandidate = FloatRoundTo(Decimals(), v);
        }
        // Both limits at zero mean no limits; one nonzero limit switches both on, so 0 and 100
        // hold the output between 0 and 100. The candidate itself is limited, so the next
        // hysteresis test measures from the limited value.
        if (m_outLMin != 0 || m_outLMax != 0) m_outCandidate = FloatClamp(m_outCandidate, m_outLMin, m_outLMax);
        UpdateDouble(TIEAnalogProp::Output, m_outCandidate, m_output);
    }
    // Only the settings are copied in. The window's state stays from the previous cycle, because
    // hysteresis needs to know whether the value was already outside.
    m_window.low = m_wMin;
    m_window.high = m_wMax;
    m_window.hysteresis = m_wHysteresis;
    // The window watches the import unless the variable only exports. It sees the import before
    // the OutFA and OutFB conversion, so WMin and WMax are in the units of the imported value.
    const bool outside = HysteresisAlarmUpdate(m_window, Kind() == 2 ? ExportValue() : ImportValue());
    m_wMax = m_window.high; // raised to WMin when below it
    SetWitnessInput(outside);
}

// This class keeps no import or export value itself, so the texts come out empty; TNodRessIENumber
// supplies the real ones for the status tags.
void TNodRessIEAnalog::GetValueTexts(std::string& exportText, std::string& importText, std::string& manualText)
{
    exportText.clear();
    importText.clear();
    manualText.clear();
}

void TNodRessIEAnalog::FillStatusTags(TStrParams& params)
{
    std::string exported;
    std::string imported;
    std::string manual;
    GetValueTexts(exported, imported, manual);
    // The comparison is made on the formatted texts, so two values that differ only beyond the
    // displayed decimals appear as one.
    params[0] = SummaryText(Kind(), exported, imported, true);
    params[1] = InManual() == 0 ? IntlText(TRessText::Automatic) : ManualText(manual);
    params[2] = FloatToStrS(m_output);
    if (Exports()) params[3] = exported;
    if (Imports()) params[4] = imported;
    // Tag 5 is written only while the value is outside the window. The state comes from the last
    // Process, so the text agrees with the witness and not with a limit edited since.
    if (m_window.state == THysteresisState::AboveHigh)
        params[5] = IntlText(TRessText::MaxThresholdAlarm) + " (" + FloatToStrS(m_wMax) + ")";
    else if (m_window.state == THysteresisState::BelowLow)
        params[5] = IntlText(TRessText::MinThresholdAlarm) + " (" + FloatToStrS(m_wMin) + ")";
    params[6] = m_unit;
    params[7] = FloatToStrS(m_input);
}

void TNodRessIEAnalog::OnKindChanged()
{
    TNodRessImportExport::OnKindChanged();
    (void)NodSetIOEnable(*this, TIEAnalogProp::Output, Kind() == 2 ? 0 : 1);
}

bool TNodRessIEAnalog::GetManualState(bool& manual) const
{
    manual = InManual() != 0 || OutManual() != 0;
    return true;
}

// Gives the window state as one character for the short label. The return after the switch covers
// a state that matches no case.
char TNodRessIEAnalog::GetStateChar() const
{
    switch (m_window.state) {
    case THysteresisState::AboveHigh:
        return '+';
    case THysteresisState::BelowLow:
        return '-';
    case THysteresisState::Normal:
        return '=';
    }
    return '=';
}

std::string TNodRessIEAnalog::GetLabel16()
{
    // The number shown is Output, after conversion and limits, while the sign in front comes from
    // the window on the raw import. Only an export-only variable shows the value that its window
    // watches.
    return RessAnalogLabel16(GetStateChar(), m_unit, Decimals(), Kind() == 2 ? ExportValue() : m_output);
}

// ---- integer and real --------------------------------------------------------------------------------------

namespace {

template <class T> const TNodClass& NumberPropClass()
{
    if constexpr (std::is_same_v<T, std::int32_t>)
        return TNodPropVirtualLong::StaticClass();
    else
        return TNodPropVirtualDouble::StaticClass();
}
// The integer bound is the largest 32-bit value, which a double holds exactly, so passing the
// range as a double loses nothing.
template <class T> constexpr double kNumberMax = std::is_same_v<T, std::int32_t> ? 2147483647.0 : kRealLimitMax;

template <class T> T NumberFromRecord(const QodValue& value)
{
    if constexpr (std::is_same_v<T, std::int32_t>)
        return QodGetLong(value);
    else
        return QodGetDouble(value);
}

} // namespace

// The rows are constexpr functions so that the integer and real tables can share them and still be
// built at compile time. Only the property class and the bounds depend on T.
template <class T> constexpr TNodPropDecl TNodRessIENumber<T>::InHystRow()
{
    return NodProp(TIEAnalogProp::InHyst, "InHyst", NumberPropClass<T>, kRessPropSaved)
        .template Member<&TNodRessIENumber::m_inHyst>()
        .Range(0, kNumberMax<T>);
}
template <class T> constexpr TNodPropDecl TNodRessIENumber<T>::InMValRow()
{
    return NodProp(TIEAnalogProp::InMVal, "InMVal", NumberPropClass<T>, kRessPropSaved)
        .template Member<&TNodRessIENumber::m_inMVal>();
}
template <class T> constexpr TNodPropDecl TNodRessIENumber<T>::InLMinRow()
{
    return NodProp(TIEAnalogProp::InLMin, "InLMin", NumberPropClass<T>, kRessPropSaved)
        .template Member<&TNodRessIENumber::m_inLMin>();
}
// InLMax has its own setter because its lower bound is InLMin, which a fixed range cannot express.
template <class T> constexpr TNodPropDecl TNodRessIENumber<T>::InLMaxRow()
{
    return NodProp(TIEAnalogProp::InLMax, "InLMax", NumberPropClass<T>, kRessPropSaved)
        .template Get<&TNodRessIENumber::m_inLMax>()
        .template Set<&TNodRessIENumber::WriteInLMax>();
}
template <class T> constexpr TNodPropDecl TNodRessIENumber<T>::ExportRow()
{
    return NodProp(TIEAnalogProp::Export, "Export", NumberPropClass<T>, kRessPropSaved)
        .template Get<&TNodRessIENumber::m_export>()
        .template Set<&TNodRessIENumber::WriteExport>();
}
template <class T> constexpr TNodPropDecl TNodRessIENumber<T>::ImportRow()
{
    return NodProp(TIEAnalogProp::Import, "Import", NumberPropClass<T>, kRessPropSaved)
        .template Get<&TNodRessIENumber::m_import>()
        .template Set<&TNodRessIENumber::WriteImport>();
}

template <class T> void TNodRessIENumber<T>::StateChanged(TNodCommand kind)
{
    TNodRessIEAnalog::StateChanged(kind);
    // The candidate starts at the saved Export: a loaded value stands until the input moves.
    if (kind == TNodCommand::Start) m_exportCandidate = m_export;
}

template <class T> bool TNodRessIENumber<T>::WriteInLMax(const QodValue& value)
{
    // Keeps InLMax from going below InLMin: with InLMin 10, writing 5 stores 10. The reverse is
    // not enforced when InLMin is raised later, which is why ProcessExport takes the larger of the
    // two. The clamp runs in double so that one expression serves both types.
    const T v = static_cast<T>(std::clamp<double>(
        static_cast<double>(NumberFromRecord<T>(value)), static_cast<double>(m_inLMin), kNumberMax<T>));
    if (v != m_inLMax) {
        m_inLMax = v;
        ChangedById(TIEAnalogProp::InLMax);
    }
    return true;
}

// A written Export or Import is stored like any value: no import is counted, no export asked; a written
// Export also becomes the candidate, so it stands until the input moves.
template <class T> bool TNodRessIENumber<T>::WriteExport(const QodValue& value)
{
    const T v = NumberFromRecord<T>(value);
    // With the candidate equal to Export, the next ProcessExport sees no difference and asks for
    // no export, unless a manual value or the limits move the candidate.
    m_exportCandidate = v;
    if (v != m_export) {
        m_export = v;
        ChangedById(TIEAnalogProp::Export);
    }
    return true;
}

template <class T> bool TNodRessIENumber<T>::WriteImport(const QodValue& value)
{
    const T v = NumberFromRecord<T>(value);
    if (v != m_import) {
        m_import = v;
        ChangedById(TIEAnalogProp::Import);
    }
    return true;
}

// Moves a candidate first and compares it with Export only at the end, so conversion, manual value
// and limits together cause at most one export per cycle. In automatic the conversion runs only
// when the input changed: after leaving manual, or after an edit of InFA or InFB, the old value
// stands until the input moves.
template <class T> void TNodRessIENumber<T>::ProcessExport(bool inputChanged)
{
    if (inputChanged) {
        if (InManual() != 0) {
            m_exportCandidate = m_inMVal;
        } else if constexpr (kInteger) {
            const std::int32_t v = FloatToInt(Input() * InFA() + InFB());
            // The difference of two 32-bit values can need 33 bits, so it is taken in 64: from
            // -2147483648 to 2147483647 it is 4294967295, and doubling still fits. As with the
            // output, InHyst is a full width: with InHyst 4 and a candidate of 10, 11 is ignored
            // and 12 is taken.
            const std::int64_t distance = std::llabs(static_cast<std::int64_t>(v) - m_exportCandidate) * 2;
            if (distance >= m_inHyst) m_exportCandidate = v;
        } else {
            const double v = Input() * InFA() + InFB();
            // Rounding comes after the hysteresis test, so the test sees the full precision and
            // only an accepted value is rounded.
            if (std::fabs(v - m_exportCandidate) * 2 >= m_inHyst) m_exportCandidate = FloatRoundTo(Decimals(), v);
        }
    } else if (InManual() != 0) {
        // The manual value is applied even when the input is steady, so switching to manual or
        // editing InMVal takes effect on the next cycle.
        m_exportCandidate = m_inMVal;
    }
    // Both limits at zero mean no limits. std::clamp requires its low bound not to exceed its high
    // one; taking the larger of the two ensures it, so limits of 10 and 5 hold the value at 10.
    if (m_inLMin != 0 || m_inLMax != 0)
        m_exportCandidate = std::clamp(m_exportCandidate, m_inLMin, std::max(m_inLMin, m_inLMax));
    if (m_exportCandidate != m_export) {
        // Export is stored before the request, so whoever answers the request reads the new value.
        m_export = m_exportCandidate;
        ChangedById(TIEAnalogProp::Export);
        RequestExport();
    }
}

template <class T> std::string TNodRessIENumber<T>::Text(T value) const
{
    if constexpr (kInteger)
        return std::to_string(value);
    else
        return FloatToStrS(value);
}

// Booleans become 1 or 0 and take the path of the class's own type, so the base class is asked
// just once.
template <class T> bool TNodRessIENumber<T>::SetImportedFromBool(bool value, std::uint16_t seq)
{
    if constexpr (kInteger)
        return SetImportedFromInteger(value ? 1 : 0, seq);
    else
        return SetImportedFromReal(seq, value ? 1.0 : 0.0);
}

// For the integer class this is where an import ends; for the real class that is
// SetImportedFromReal. Each of the two forwards to the other for the foreign type, so changing one
// branch alone could make them call each other without end.
template <class T> bool TNodRessIENumber<T>::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    if constexpr (kInteger) {
        if (!TNodRessImportExport::SetImportedFromInteger(value, seq)) return false;
        if (value != m_import) {
            m_import = value;
            ChangedById(TIEAnalogProp::Import);
        }
        return true;
    } else {
        return SetImportedFromReal(seq, value);
    }
}

template <class T> bool TNodRessIENumber<T>::SetImportedFromReal(std::uint16_t seq, double value)
{
    if constexpr (kInteger) {
        // The conversion comes before the base class is asked, so the base sees the converted
        // whole number and not the real one received.
        return SetImportedFromInteger(FloatToInt(value), seq);
    } else {
        if (!TNodRessImportExport::SetImportedFromReal(seq, value)) return false;
        UpdateDouble(TIEAnalogProp::Import, value, m_import);
        return true;
    }
}

template <class T> bool TNodRessIENumber<T>::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    if constexpr (kInteger)
        return SetImportedFromInteger(StrToIntS(text), seq);
    else
        return SetImportedFromReal(seq, StrToFloatS(text));
}

template <class T> std::string TNodRessIENumber<T>::GetImportText() const
{
    return Imports() ? Text(m_import) : std::string();
}
template <class T> std::string TNodRessIENumber<T>::GetExportText() const
{
    return Exports() ? Text(m_export) : std::string();
}

template <class T> bool TNodRessIENumber<T>::GetExportAsBool(bool& value, std::uint16_t& seq) const
{
    // Only a value above zero reads as true, as with digital imports: -3 gives false.
    value = m_export > 0;
    return ExportPending(seq);
}
template <class T> bool TNodRessIENumber<T>::GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    // Both sides of this choice are compiled for both types, hence the casts; only the real class
    // goes through FloatToInt.
    value = kInteger ? static_cast<std::int32_t>(m_export) : FloatToInt(static_cast<double>(m_export));
    return ExportPending(seq);
}
template <class T> bool TNodRessIENumber<T>::GetExportAsReal(double& value, std::uint16_t& seq) const
{
    value = static_cast<double>(m_export);
    return ExportPending(seq);
}
template <class T>
bool TNodRessIENumber<T>::GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    text = NodText::Cut(Text(m_export), maxLength);
    return ExportPending(seq);
}
template <class T>
bool TNodRessIENumber<T>::GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address)
{
    const bool pending = TNodRessImportExport::GetExportAsRecord(value, seq, address);
    // The record takes the variable's own type, a long or a double, after the base call so that
    // the base cannot overwrite it.
    if constexpr (kInteger)
        QodSetLong(value, m_export);
    else
        QodSetDouble(value, m_export);
    return pending;
}
template <class T> bool TNodRessIENumber<T>::GetImportAsBool(bool& value, std::uint16_t& seq) const
{
    value = m_import > 0;
    return ExportPending(seq);
}
template <class T> bool TNodRessIENumber<T>::GetImportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    value = kInteger ? static_cast<std::int32_t>(m_import) : FloatToInt(static_cast<double>(m_import));
    return ExportPending(seq);
}
template <class T> bool TNodRessIENumber<T>::GetImportAsReal(double& value, std::uint16_t& seq) const
{
    value = static_cast<double>(m_import);
    return ExportPending(seq);
}
template <class T>
bool TNodRessIENumber<T>::GetImportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    text = NodText::Cut(Text(m_import), maxLength);
    return ExportPending(seq);
}

template <class T>
void TNodRessIENumber<T>::GetValueTexts(std::string& exportText, std::string& importText, std::string& manualText)
{
    // Real values are padded and rounded by the Integer and Decimal children, so these texts can
    // differ from GetExportText, which uses the plain form. The manual text is InMVal, shown by
    // the status tags only while InManual is set.
    auto text = [&](T value) {
        if constexpr (kInteger)
            return NodText::Cut(std::to_string(value), kValueTextMax);
        else
            return NodText::Cut(FloatToStrZero(IntegerDigits(), Decimals(), value), kValueTextMax);
    };
    exportText = text(m_export);
    importText = text(m_import);
    manualText = text(m_inMVal);
}

// Writes the input's own value, so the text goes through conversion and hysteresis in the next
// Process like any input change. It is ignored when the input is linked, since the link then
// supplies the value, and when the flag is not zero.
template <class T> void TNodRessIENumber<T>::SetFromText(int flag, std::string_view text)
{
    auto* input = m_inLink.Get(*this, TIEProp::InLink);
    if (input == nullptr || input->IsLinked() || flag != 0) return;
    (void)input->SetDouble(kInteger ? static_cast<double>(StrToIntS(text)) : StrToFloatS(text));
}

// The template members are defined in a source file, so both types must be instantiated here for
// other units to link. A new number type needs its own line.
template class TNodRessIENumber<std::int32_t>;
template class TNodRessIENumber<double>;

// constinit demands constant initialization, so the row functions must be constexpr and defined
// above this point. Both tables list the same rows.
constinit const TNodPropDecl TNodRessIEInteger::kProps[]
    = { InHystRow(), InMValRow(), InLMinRow(), InLMaxRow(), ExportRow(), ImportRow() };
constinit const TNodPropDecl TNodRessIEReal::kProps[]
    = { InHystRow(), InMValRow(), InLMinRow(), InLMaxRow(), ExportRow(), ImportRow() };
DORVAN_NOD_CLASS_DEF(TNodRessIEInteger, TNodRessIEAnalog, ClassInfo(1, 639, kDefaultIcon, TIETypedText::Integer))
DORVAN_NOD_CLASS_DEF(TNodRessIEReal, TNodRessIEAnalog, ClassInfo(1, 613, kDefaultIcon, TIETypedText::Real))

// ---- text --------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIEString::kProps[] = {
    NodProp(TIEProp::InLink, "InLink", TNodPropIOInString::StaticClass, kRessPropSaved)
        .Io(6, 1)
        .When<&TNodRessIEString::HasInLink>(),
    NodProp(TIEProp::Input, "Input", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEString::m_input>()
        .Io(18, 1)
        .When<&TNodRessIEString::HasInLink>(),
    NodProp(TIEStringProp::Len, "Len", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEString::m_len>()
        .Range(0, 255),
    NodProp(TIEStringProp::ManualVal, "ManualVal", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEString::m_manualVal>()
        .Cut(kTextMax),
    NodProp(TIEStringProp::Export, "Export", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEString::m_export>()
        .Cut(kTextMax),
    NodProp(TIEStringProp::Import, "Import", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEString::m_import>()
        .Cut(kTextMax),
    NodProp(TIEStringProp::Output, "Output", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEString::m_output>()
        .Cut(kTextMax)
        .Io(6, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessIEString, TNodRessImportExport, ClassInfo(1, 614, kDefaultIcon, TIETypedText::String))

TNodRessIEString::TNodRessIEString() { }

// Follows the same order as the digital class: base class, then input and output set-up at
// creation, then the witness text.
void TNodRessIEString::StateChanged(TNodCommand kind)
{
    TNodRessImportExport::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, TIEProp::Input, false, 1, 18);
        OnKindChanged();
    }
    if (kind == TNodCommand::Create || kind == TNodCommand::Start)
        SetWitnessSourceText(Kind() == 2 ? TIETypedText::StringWitnessExport : TIETypedText::StringWitnessImport);
}

void TNodRessIEString::ChildRemoved(TNod& child)
{
    m_inLink.Forget(child);
    TNodRessImportExport::ChildRemoved(child);
}

// Cuts to the variable's own Len, counted in char units. A shorter text passes whole, and a Len of
// 0 gives an empty text. The lower bound matters because a negative Len cast to an unsigned size
// would become huge and cut nothing.
std::string TNodRessIEString::Cut(std::string_view text) const
{
    return std::string(text.substr(0, static_cast<std::size_t>(std::max<std::int16_t>(m_len, 0))));
}

// Imports of the other types are turned into text first and end in SetImportedFromString, so the
// base class is asked once for each import.
bool TNodRessIEString::SetImportedFromBool(bool value, std::uint16_t seq)
{
    return SetImportedFromString(IEBoolText(value), seq);
}
bool TNodRessIEString::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    return SetImportedFromString(std::to_string(value), seq);
}
bool TNodRessIEString::SetImportedFromReal(std::uint16_t seq, double value)
{
    return SetImportedFromString(FloatToStrS(value), seq);
}
bool TNodRessIEString::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    if (!TNodRessImportExport::SetImportedFromString(text, seq)) return false;
    // Import keeps up to 255 characters whatever Len says; Len is applied only when Process makes
    // Output. With Len 4, an import of "ABCDEF" stays whole in Import and gives "ABCD" in Output.
    UpdateStr(TIEStringProp::Import, text, kTextMax, m_import);
    return true;
}

std::string TNodRessIEString::GetImportText() const { return Imports() ? m_import : std::string(); }
std::string TNodRessIEString::GetExportText() const { return Exports() ? m_export : std::string(); }

// The other types are parsed from the text on each call; nothing converted is kept, so Export
// remains the single source.
bool TNodRessIEString::GetExportAsBool(bool& value, std::uint16_t& seq) const
{
    value = StrToBool(m_export);
    return ExportPending(seq);
}
bool TNodRessIEString::GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    value = StrToIntS(m_export);
    return ExportPending(seq);
}
bool TNodRessIEString::GetExportAsReal(double& value, std::uint16_t& seq) const
{
    value = StrToFloatS(m_export);
    return ExportPending(seq);
}
bool TNodRessIEString::GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    text = NodText::Cut(m_export, maxLength);
    return ExportPending(seq);
}
bool TNodRessIEString::GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address)
{
    const bool pending = TNodRessImportExport::GetExportAsRecord(value, seq, address);
    QodSetString(value, m_export);
    return pending;
}
bool TNodRessIEString::GetImportAsBool(bool& value, std::uint16_t& seq) const
{
    value = StrToBool(m_import);
    return ExportPending(seq);
}
bool TNodRessIEString::GetImportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    value = StrToIntS(m_import);
    return ExportPending(seq);
}
bool TNodRessIEString::GetImportAsReal(double& value, std::uint16_t& seq) const
{
    value = StrToFloatS(m_import);
    return ExportPending(seq);
}
bool TNodRessIEString::GetImportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    text = NodText::Cut(m_import, maxLength);
    return ExportPending(seq);
}

void TNodRessIEString::FillStatusTags(TStrParams& params)
{
    params[0] = SummaryText(Kind(), m_export, m_import, true);
    params[1] = InManual() == 0 ? IntlText(TRessText::Automatic) : ManualText(m_manualVal);
    params[2] = m_output;
    if (Exports()) params[3] = m_export;
    if (Imports()) params[4] = m_import;
}

void TNodRessIEString::OnKindChanged()
{
    TNodRessImportExport::OnKindChanged();
    (void)NodSetIOEnable(*this, TIEStringProp::Output, Kind() == 2 ? 0 : 1);
}

// Simpler than the numeric classes: there is no hysteresis, so any difference in the cut text is
// an export. OutManual is not consulted, so Output always follows Import.
void TNodRessIEString::Process()
{
    TNodRessImportExport::Process();
    if (Exports()) {
        auto* link = m_inLink.Get(*this, TIEProp::InLink);
        // Without a link the input is empty, which also empties Export unless the variable is in
        // manual.
        UpdateStr(TIEProp::Input, Cut(link != nullptr ? link->Read() : std::string()), kTextMax, m_input);
        // Both sources are already cut to Len before the comparison. Comparing an uncut manual
        // text would find a difference on each cycle and ask for an export each time.
        const std::string wanted = InManual() != 0 ? Cut(m_manualVal) : m_input;
        if (wanted != m_export) {
            UpdateStr(TIEStringProp::Export, wanted, kTextMax, m_export);
            RequestExport();
        }
    }
    if (Imports()) UpdateStr(TIEStringProp::Output, Cut(m_import), kTextMax, m_output);
    // A text has no on or off state, so the witness tells whether it is non-empty. It looks at the
    // uncut Import, and so can be on with an empty Output when Len is 0.
    SetWitnessInput(Kind() == 2 ? !m_export.empty() : !m_import.empty());
}

void TNodRessIEString::SetFromText(int flag, std::string_view text)
{
    RessSetInputFromText(m_inLink.Get(*this, TIEProp::InLink), flag, text);
}

// Registers the four concrete classes; TNodRessIEAnalog is left out because it only serves as a
// base.
void RegisterIETypedClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessIEDigital::StaticClass());
    registry.Register(TNodRessIEInteger::StaticClass());
    registry.Register(TNodRessIEReal::StaticClass());
    registry.Register(TNodRessIEString::StaticClass());
}

// ---- the sprites: each write first tells the sprite the variable's exchange kind, which narrows the values
// it may show (import only: import or output; export only: input or export).

const TNodClass* TNodRessIEDigital::SpriteClass() const { return &TNodSpriteIEBool::StaticClass(); }

void TNodRessIEDigital::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    auto* own = sprite.As<TNodSpriteIEBool>();
    // A sprite of another class is skipped, so nothing is written for it.
    if (own == nullptr) return;
    own->Update(Kind());
    // InManual is passed as it is, because the sprite needs to tell forced on from forced off; the
    // text sprite gets only a yes or no.
    own->WriteIEDigitalSprite(html, m_input, m_export, InManual(), m_trueStr, m_falseStr, m_output, m_import);
}

const TNodClass* TNodRessIEAnalog::SpriteClass() const { return &TNodSpriteIEAna::StaticClass(); }

void TNodRessIEAnalog::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    auto* own = sprite.As<TNodSpriteIEAna>();
    if (own == nullptr) return;
    own->Update(Kind());
    // The alarms of the import and of the export value, on copies of the window: writing changes nothing.
    THysteresisAlarm importWindow = m_window;
    // Each value needs its own copy, since an update changes the window's state and the second
    // test would otherwise start from the result of the first. Both copies begin with the state
    // left by the last Process.
    THysteresisAlarm exportWindow = m_window;
    TSpriteIEAnalogValues values;
    values.integerDigits = IntegerDigits();
    values.decimals = Decimals();
    // The import alarm is judged on the raw import, as in Process, not on the converted Output
    // shown beside it.
    values.importAlarm = HysteresisAlarmUpdate(importWindow, ImportValue());
    values.exportAlarm = HysteresisAlarmUpdate(exportWindow, ExportValue());
    values.unit = m_unit;
    values.outputManual = OutManual() != 0;
    values.inputManual = InManual() != 0;
    values.low = m_wMin;
    values.high = m_wMax;
    values.outputMaximum = m_outLMax;
    values.outputMinimum = m_outLMin;
    values.inputMaximum = InputMaximum();
    values.inputMinimum = InputMinimum();
    values.output = m_output;
    values.import = ImportValue();
    values.exportValue = ExportValue();
    values.input = m_input;
    own->WriteIEAnalogSprite(html, values);
}

const TNodClass* TNodRessIEString::SpriteClass() const { return &TNodSpriteIEStr::StaticClass(); }

void TNodRessIEString::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    auto* own = sprite.As<TNodSpriteIEStr>();
    if (own == nullptr) return;
    own->Update(Kind());
    own->WriteIEStringSprite(html, m_input, m_export, InManual() != 0, m_output, m_import);
}
