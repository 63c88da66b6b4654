// The rows that the KelBUS I/O channels add to the processing tabs of their value family: the module
// settings that travel in the poll requests, and the link that commands an output.

#include "html/HTMLBuffer.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/KelBUS_IOCodec.h"
#include "kernel/K2Intl.h"
#include "tree/Nod_PropConvert.h"

#include <string>

namespace {

// The I/O channels' property IDs that their rows show.
constexpr std::int32_t kDIIntegration = 37;
constexpr std::int32_t kDINot = 38;
constexpr std::int32_t kDIMinPulse = 39;
constexpr std::int32_t kDIFall = 40;
constexpr std::int32_t kDOInLink = 37;
constexpr std::int32_t kDONot = 39;
constexpr std::int32_t kDODefault = 40;
constexpr std::int32_t kAIFilter = 48;
constexpr std::int32_t kAIOffset = 49;
constexpr std::int32_t kAIConvert = 50;
constexpr std::int32_t kAOInLink = 48;
constexpr std::int32_t kAODefault = 49;

} // namespace

void TNodRessKelBus_DI::WriteInputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::InputParameters);
    // The module's firmware decides what the eight integration indexes mean.
    const std::uint8_t version = Site() != nullptr ? Site()->Identity().version : 0;
    std::string choices;
    for (std::uint8_t index = 0; index < 8; ++index) {
        if (index == m_integration) choices += '#';
        choices += std::to_string(index) + "=" + std::to_string(KelbusIntegrationMs(version, index)) + " ms|";
    }
    html.WriteChildSelectRow(IntlText(TRessBasicText::IntegrationMs), kDIIntegration, 0, choices);
    html.WriteChildValueRowIntl(TRessBasicText::MinimumPulse, kDIMinPulse, 10);
    html.WriteChildFieldRowIntl(TRessBasicText::CountOnFall, kDIFall);
    html.WriteChildFieldRowIntl(TRessBasicText::InputInversion, kDINot);
}

void TNodRessKelBus_DO::WriteInputRows(THTMLPage& html)
{
    RessWriteInputLinkRow(html, TRessBasicText::CommandLink, ChildById(kDOInLink));
}

void TNodRessKelBus_DO::WriteOutputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::OutputParameters);
    html.WriteChildFieldRowIntl(TRessBasicText::ControlInversion, kDONot);
    html.WriteChildFieldRowIntl(TRessBasicText::SafetyOutput, kDODefault);
}

void TNodRessKelBus_AI::WriteInputRows(THTMLPage& html)
{
    html.WriteSectionRowIntl(TRessBasicText::InputParameters);
    html.WriteChildFieldRowIntl(TRessBasicText::NoiseFilter, kAIFilter);
    html.WriteChildValueRowIntl(TRessBasicText::OffsetAdjustment, kAIOffset, 10);
    // The modules that count in sixteenths convert nothing themselves.
    const int row = Site() != nullptr ? Site()->Row() : 0;
    if (row == kKelbusRowMixed10 || row == kKelbusRowVisual) return;
    if (const auto* convert = dynamic_cast<const TNodPropConvert*>(ChildById(kAIConvert)))
        html.WriteChildSelectRow(IntlText(TRessBasicText::ConversionType), kAIConvert, 0, ConvertKindOptions(*convert));
}

void TNodRessKelBus_AO::WriteInputRows(THTMLPage& html)
{
    RessWriteInputLinkRow(html, TRessBasicText::CommandLink, ChildById(kAOInLink));
}

void TNodRessKelBus_AO::WriteOutputRows(THTMLPage& html)
{
    html.WriteInfoRow("", IntlText(TRessBasicText::OutputLimited));
    html.WriteSectionRowIntl(TRessBasicText::OutputParameters);
    html.WriteChildValueRow(IntlText(TRessBasicText::SafetyOutput) + " (%)", kAODefault, 10);
}
