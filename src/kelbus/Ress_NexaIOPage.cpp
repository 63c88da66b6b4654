// The rows that the Nexa channels add to the processing tabs of their value family, and the chrono-proportional
// output's own parameters tab: what the module is told in each sub-request, and the link that commands an
// output.

#include "html/HTMLBuffer.h"
#include "html/HTMLValueWidgets.h"
#include "kelbus/Ress_Nexa.h"
#include "kelbus/Ress_NexaIO.h"
#include "kernel/K2Intl.h"
#include "resources/Ress_Page.h"

#include <string>

namespace {

namespace TNexaPageText {
inline constexpr std::int32_t ACIntegration = 6765401; // "AC 50/60Hz integration"
inline constexpr std::int32_t WorkingMode = 6765701; // "Working mode"
inline constexpr std::int32_t FirstMode = 6766001; // "Simple output" .. "TeleBreaker", 300 apart
inline constexpr std::int32_t PulseDuration = 6767201; // "Pulse duration (ms)"
inline constexpr std::int32_t BreakerDuration = 6767501; // "Maximum duration of "Output" = True (s)"
inline constexpr std::int32_t Period = 6767801; // "Period (ms)"
inline constexpr std::int32_t Filter = 6768101; // "Filtre 50-60 Hz"
inline constexpr std::int32_t OutputPercent = 6768401; // "Output value in %"
inline constexpr std::int32_t OutputSignal = 3969801; // "Output signal"
inline constexpr std::int32_t Parameters = 46537; // "Parameters"
} // namespace TNexaPageText

// The conversions of an analogue input and the signals of an analogue output, as their selects show them.
constexpr const char* kInputConversions[] = { "0-1 Volts", "0-20 Volts", "0-20 mA", "0-200 Ohms", "0-2000 Ohms",
    "Pt100", "Pt1000", "Ni1000 (6180 ppm/K)", "Ni1000 (5000 ppm/K)" };
constexpr const char* kOutputSignals[] = { "0-10 Volts", "0-20 mA" };

const TNodRessNEXA* Module(const TNod& channel)
{
    return channel.Parent() != nullptr ? channel.Parent()->As<TNodRessNEXA>() : nullptr;
}

// The option list of a select over `names`, the current index marked.
template <std::size_t N> std::string Choices(const char* const (&names)[N], int current, int first = 0)
{
    std::string list;
    for (std::size_t n = 0; n < N; ++n) {
        const int value = first + static_cast<int>(n);
        if (value == current) list += '#';
        list += std::to_string(value) + "=" + names[n] + "|";
    }
    return list;
}

} // namespace

void TNodRessNexaDI::WriteInputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::InputParameters);
    // A 501 chooses AC integration; a 512 always integrates in AC, the others never do.
    const TNodRessNEXA* module = Module(*this);
    const bool chooseAC = module != nullptr && module->IsOfClass(TNodRessNEXA501::StaticClass())
        && !module->IsOfClass(TNodRessNEXA512::StaticClass());
    if (chooseAC) html.WriteChildFieldRowIntl(TNexaPageText::ACIntegration, TNexaDIProp::AC);
    if (!m_ac) html.WriteChildValueRowIntl(TRessBasicText::IntegrationMs, TNexaDIProp::Integration, 10);
    html.WriteChildFieldRowIntl(TRessBasicText::CountOnFall, TNexaDIProp::Fall);
    html.WriteChildFieldRowIntl(TRessBasicText::InputInversion, TNexaDIProp::Not);
}

void TNodRessNexaDO::WriteInputRows(THTMLPage& html)
{
    RessWriteInputLinkRow(html, TRessBasicText::CommandLink, ChildById(TNexaDOProp::InLink));
}

void TNodRessNexaDO::WriteOutputRows(THTMLPage& html)
{
    const int mode = Mode();
    html.WriteSectionRowIntl(TRessBasicText::OutputParameters);
    if (mode == 1 || mode == 4) html.WriteChildFieldRowIntl(TRessBasicText::ControlInversion, TNexaDOProp::Not);
    html.WriteChildFieldRowIntl(TRessBasicText::SafetyOutput, TNexaDOProp::DefValue);
    std::string modes;
    for (int n = 1; n <= 4; ++n) {
        if (n == mode) modes += '#';
        modes += std::to_string(n) + "=" + IntlText(TNexaPageText::FirstMode + (n - 1) * 300) + "|";
    }
    html.WriteChildSelectRow(IntlText(TNexaPageText::WorkingMode), TNexaDOProp::Kind, 0, modes);
    if (mode == 2 || mode == 3)
        html.WriteChildValueRowIntl(TNexaPageText::PulseDuration, TNexaDOProp::Delay, 10);
    else if (mode == 4)
        html.WriteChildSecondsRowIntl(TNexaPageText::BreakerDuration, TNexaDOProp::Delay);
}

void TNodRessNexaDOCP::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TNexaPageText::Parameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessNexaDOCP::ParameterPage(THTMLPage& html)
{
    TNod* manual = ChildById(TNexaDOCPProp::Manual);
    TNod* ratio = ChildById(TNexaDOCPProp::ManualVal);
    const std::int32_t subPage = html.PageMode();
    if (subPage == TRessPage::Status) {
        TNodRess::ParameterPage(html);
        if (!CanCommand(html.Request())) return;
        html.FormTableBegin(300, 23);
        HTMLAutoManualSelect(html, manual, ratio);
        html.TableEnd();
        return;
    }
    if (subPage == TRessPage::Parameters && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        html.WriteSectionRowIntl(TRessBasicText::OperationValue);
        RessWriteInputLinkRow(html, TRessBasicText::CommandLink, ChildById(TNexaDOCPProp::InLink));
        HTMLAutoManualSelect(html, manual, ratio);
        html.WriteChildFieldRowIntl(TRessBasicText::SafetyOutput, TNexaDOCPProp::DefValue);
        html.WriteChildValueRowIntl(TNexaPageText::Period, TNexaDOCPProp::Period, 10);
        html.TableEnd();
        return;
    }
    TNodRess::ParameterPage(html);
}

void TNodRessNexaAI::WriteInputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::InputParameters);
    // The filter needs a 503 or a 511 of firmware 0x200 or later.
    const TNodRessNEXA* module = Module(*this);
    const bool filters = module != nullptr
        && (module->IsOfClass(TNodRessNEXA503::StaticClass()) || module->IsOfClass(TNodRessNEXA511::StaticClass()))
        && (module->Identity().Version() & 0x0FFF) >= 0x200;
    if (filters) html.WriteChildFieldRowIntl(TNexaPageText::Filter, TNexaAIProp::Filter);
    html.WriteChildValueRowIntl(TRessBasicText::OffsetAdjustment, TNexaAIProp::Offset, 10);
    html.WriteChildSelectRow(
        IntlText(TRessBasicText::ConversionType), TNexaAIProp::Convert, 0, Choices(kInputConversions, m_convert));
}

void TNodRessNexaAO::WriteInputRows(THTMLPage& html)
{
    RessWriteInputLinkRow(html, TRessBasicText::CommandLink, ChildById(TNexaAOProp::InLink));
    html.WriteChildFieldRowIntl(TNexaPageText::OutputPercent, TNexaAOProp::Average);
}

void TNodRessNexaAO::WriteOutputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::OutputParameters);
    html.WriteChildSelectRow(
        IntlText(TNexaPageText::OutputSignal), TNexaAOProp::Convert, 0, Choices(kOutputSignals, m_convert));
    const char* unit = m_average ? " (%)" : (m_convert == 1 ? " (mA)" : " (V)");
    html.WriteChildValueRow(IntlText(TRessBasicText::SafetyOutput) + unit, TNexaAOProp::DefAO, 10);
}
