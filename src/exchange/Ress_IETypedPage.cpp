// The typed variables' rows and tabs on the resource page (the common tabs are the variable's, Ress_IE.cpp):
// the digital's legends, manual choices and output delays, the analog pair's units, thresholds and the
// processing of each side, the text's length.

#include "exchange/Ress_IETyped.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLValueWidgets.h"
#include "kernel/K2Intl.h"
#include "resources/Ress_PPC.h"
#include "resources/Ress_Page.h"

namespace {

// The tabs and the pages behind them are both tested against this level, so a change here moves
// the offer of a tab and the right to its page together.
constexpr std::uint8_t kInstallerLevel = 3;
// Where the formula editors open their calculator: beside the row.
constexpr std::uint8_t kCoefPosition = 0;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// A row editing the page node's child, or showing its value when the page may not change it.
void ChildRow(THTMLPage& html, TNod& owner, std::int32_t label, std::int32_t id, std::int32_t size, bool editable)
{
    html.WriteNodValueRow(T(label), size, "", owner.ChildById(id), editable, false);
}

// The formula a × value + b of one side: the editor with its calculator, or the two factors.
void FormulaRows(THTMLPage& html, std::int32_t a, std::int32_t b, std::int32_t argument, bool editable)
{
    if (editable) {
        html.WriteLinearCoefRow(a, b, kCoefPosition, false, argument);
        return;
    }
    // The read-only rows take a and b as property ids of the page's node, while ChildRow reads
    // from the owner it is given. The result is right only while the page node is the variable
    // whose rows are being written. Without a page node both rows are left out.
    TNod* page = html.PageNod();
    if (page == nullptr) return;
    html.WriteTextRow("A", page->GetPropText(a));
    html.WriteTextRow("B", page->GetPropText(b));
}

} // namespace

// ---- digital -----------------------------------------------------------------------------------------------

void TNodRessIEDigital::WriteExtraActions(THTMLPage& html)
{
    TNodRessImportExport::WriteExtraActions(html);
    // The output delays act on the import side only.
    if (html.UserLevel() >= kInstallerLevel && Imports())
        html.WriteNodTabIntl(TIETypedText::OutputProcessing, this, 0, "", TIEPage::Processing);
}

// The edit state is not used: the manual selectors are drawn the same way in both states. A
// variable that both exports and imports passes both tests and gets two sections, Export first.
// The export side goes with InManual and the import side with OutManual, since In stands before
// the sending and Out after the reception.
void TNodRessIEDigital::WriteStatusRows(THTMLPage& html, bool /*editable*/)
{
    if (Exports()) {
        html.WriteSectionRowIntl(TIEText::Export);
        HTMLAutoManualSelect3(html, ChildById(TIEProp::InManual), m_falseStr, m_trueStr);
    }
    if (Imports()) {
        html.WriteSectionRowIntl(TIEText::Import);
        HTMLAutoManualSelect3(html, ChildById(TIEProp::OutManual), m_falseStr, m_trueStr);
    }
}

void TNodRessIEDigital::WriteParameterRows(THTMLPage& html, bool editable)
{
    ChildRow(html, *this, TIETypedText::TrueLegend, TIEDigitalProp::TrueStr, 31, editable);
    ChildRow(html, *this, TIETypedText::FalseLegend, TIEDigitalProp::FalseStr, 31, editable);
}

void TNodRessIEDigital::ParameterPage(THTMLPage& html)
{
    // Every mode but Processing belongs to the base class; without this hand-over the common tabs
    // would open on the delays.
    if (html.PageMode() != TIEPage::Processing) return TNodRessImportExport::ParameterPage(html);
    // The tab's conditions are tested again, so asking for this mode without the tab gives no
    // rows. The test stands before FormTableBegin, so that leaving here does not leave a table
    // open.
    if (html.UserLevel() < kInstallerLevel || !Imports()) return;
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TIETypedText::OutputProcessing);
    if (PageEditable(html)) {
        html.WriteChildSecondsRowIntl(TIETypedText::DelayUp, TIEDigitalProp::OutUpDelay);
        html.WriteChildSecondsRowIntl(TIETypedText::DelayDown, TIEDigitalProp::OutDownDelay);
        html.WriteChildSecondsRowIntl(TIETypedText::MinTerm, TIEDigitalProp::OutMinDelay);
        html.WriteChildSecondsRowIntl(TIETypedText::MaxTerm, TIEDigitalProp::OutMaxDelay);
    } else {
        // The same four delays in the same order as the editable rows above. A delay added to one
        // branch has to be added to the other, or it would vanish when the page changes between
        // editing and viewing.
        for (auto [label, id] : { std::pair { TIETypedText::DelayUp, TIEDigitalProp::OutUpDelay },
                 std::pair { TIETypedText::DelayDown, TIEDigitalProp::OutDownDelay },
                 std::pair { TIETypedText::MinTerm, TIEDigitalProp::OutMinDelay },
                 std::pair { TIETypedText::MaxTerm, TIEDigitalProp::OutMaxDelay } })
            ChildRow(html, *this, label, id, 10, false);
    }
    html.TableEnd();
}

void TNodRessIEDigital::WriteCompactParams(THTMLPage& html)
{
    // Manual 1 forces the side's value true, 2 false.
    if (Exports()) PPCAutoManualSelect3(html, ChildById(TIEProp::InManual), m_falseStr, m_trueStr, TIEText::Export);
    if (Exports() && Imports()) html.Tag("<br>");
    if (Imports()) PPCAutoManualSelect3(html, ChildById(TIEProp::OutManual), m_falseStr, m_trueStr, TIEText::Import);
}

// ---- analog ------------------------------------------------------------------------------------------------

void TNodRessIEAnalog::WriteCompactParams(THTMLPage& html)
{
    // Each side brings its own line break here, unlike the digital, because the three thresholds
    // follow in any case.
    if (Exports()) {
        PPCAutoManualSelect(html, ChildById(TIEProp::InManual), ChildById(TIEAnalogProp::InMVal), TIEText::Export);
        html.Tag("<br>");
    }
    if (Imports()) {
        PPCAutoManualSelect(html, ChildById(TIEProp::OutManual), ChildById(TIEAnalogProp::OutMVal), TIEText::Import);
        html.Tag("<br>");
    }
    // Only the thresholds follow the edit mode; the selectors above are written without being told
    // of it.
    const bool editable = html.EditMode();
    PPCLabelValueIntl(html, ChildById(TIEAnalogProp::WMax), TIETypedText::MaxThreshold, editable, 8);
    html.Tag("<br>");
    PPCLabelValueIntl(html, ChildById(TIEAnalogProp::WMin), TIETypedText::MinThreshold, editable, 8);
    html.Tag("<br>");
    PPCLabelValueIntl(html, ChildById(TIEAnalogProp::WHysteresis), TIETypedText::ThresholdsHysteresis, editable, 8);
}

void TNodRessIEAnalog::WriteExtraActions(THTMLPage& html)
{
    TNodRessImportExport::WriteExtraActions(html);
    // Unlike the digital's tab, this one does not ask for the import side, as ParameterPage has
    // processing rows for either side.
    if (html.UserLevel() < kInstallerLevel) return;
    // The processing tab is named after the sides it shows.
    const std::int32_t caption = Kind() == 1 ? TIEText::Import : Kind() == 2 ? TIEText::Export : TIEText::FamilyCaption;
    // Kind 1 gets the Import caption, kind 2 the Export caption and any other value the family
    // caption. The numbers are the same ones ParameterPage hands to PictureOfKind for its two
    // sections.
    html.WriteNodTabIntl(caption, this, 0, "", TIEPage::Processing);
}

void TNodRessIEAnalog::WriteStatusRows(THTMLPage& html, bool editable)
{
    if (Exports()) {
        html.WriteSectionRowIntl(TIEText::Export);
        HTMLAutoManualSelect(html, ChildById(TIEProp::InManual), ChildById(TIEAnalogProp::InMVal));
    }
    if (Imports()) {
        html.WriteSectionRowIntl(TIEText::Import);
        HTMLAutoManualSelect(html, ChildById(TIEProp::OutManual), ChildById(TIEAnalogProp::OutMVal));
    }
    // The thresholds belong to the variable's value rather than to one side, so they are written
    // once, below both sections. They obey the edit flag, which the manual selectors above are not
    // given.
    html.WriteSeparatorRow();
    ChildRow(html, *this, TIETypedText::MaxThreshold, TIEAnalogProp::WMax, 12, editable);
    ChildRow(html, *this, TIETypedText::MinThreshold, TIEAnalogProp::WMin, 12, editable);
    ChildRow(html, *this, TIETypedText::ThresholdsHysteresis, TIEAnalogProp::WHysteresis, 12, editable);
}

void TNodRessIEAnalog::WriteParameterRows(THTMLPage& html, bool editable)
{
    html.WriteSectionRowIntl(TIETypedText::OperationValue);
    ChildRow(html, *this, TIETypedText::Unit, TIEAnalogProp::Unit, 15, editable);
    ChildRow(html, *this, TIETypedText::IntegerQuantity, TIEAnalogProp::Integer, 4, editable);
    ChildRow(html, *this, TIETypedText::DecimalQuantity, TIEAnalogProp::Decimal, 4, editable);
}

void TNodRessIEAnalog::WriteWitnessSettings(THTMLPage& html, bool editable)
{
    // When the page is not editable the three rows are left out entirely instead of being shown as
    // plain values, hence the constant true. They edit the same children as the status rows, so a
    // threshold changed in one place shows in the other.
    if (editable) {
        ChildRow(html, *this, TIETypedText::MinThreshold, TIEAnalogProp::WMin, 12, true);
        ChildRow(html, *this, TIETypedText::Maximum, TIEAnalogProp::WMax, 12, true);
        ChildRow(html, *this, TIETypedText::Hysteresis, TIEAnalogProp::WHysteresis, 12, true);
    }
    TNodRessImportExport::WriteWitnessSettings(html, editable);
}

void TNodRessIEAnalog::WriteTagHelp(THTMLPage& html)
{
    // These rows only explain the tags and expand nothing, so a tag whose meaning changes needs
    // its text changed here too.
    TNodRessImportExport::WriteTagHelp(html);
    html.WriteTextRow("^6", T(TIETypedText::TagThreshold));
    html.WriteTextRow("^7", T(TIETypedText::TagUnit));
    html.WriteTextRow("^8", T(TIETypedText::TagInput));
}

void TNodRessIEAnalog::ParameterPage(THTMLPage& html)
{
    if (html.PageMode() != TIEPage::Processing) return TNodRessImportExport::ParameterPage(html);
    if (html.UserLevel() < kInstallerLevel) return;
    const bool editable = PageEditable(html);
    // One side after the other: what is sent is prepared from Input, what is received is processed into
    // Output.
    html.FormTableBegin(300, 23);
    if (Exports()) {
        html.WriteImageRow("", PictureOfKind(2));
        html.WriteSectionRowIntl(TIETypedText::PreparingExport);
        HTMLAutoManualSelect(html, ChildById(TIEProp::InManual), ChildById(TIEAnalogProp::InMVal));
        FormulaRows(html, TIEAnalogProp::InFA, TIEAnalogProp::InFB, TIEAnalogProp::InFArg, editable);
        ChildRow(html, *this, TIETypedText::Hysteresis, TIEAnalogProp::InHyst, 12, editable);
        ChildRow(html, *this, TIETypedText::LowLimit, TIEAnalogProp::InLMin, 12, editable);
        ChildRow(html, *this, TIETypedText::HighLimit, TIEAnalogProp::InLMax, 12, editable);
    }
    // This section mirrors the export one with the Out ids. All of them are plain numbers to
    // ChildRow and FormulaRows, so an In id left among them would compile and silently edit the
    // other side. For a two-way variable it follows in the same table.
    if (Imports()) {
        html.WriteImageRow("", PictureOfKind(1));
        html.WriteSectionRowIntl(TIETypedText::ProcessingImport);
        HTMLAutoManualSelect(html, ChildById(TIEProp::OutManual), ChildById(TIEAnalogProp::OutMVal));
        FormulaRows(html, TIEAnalogProp::OutFA, TIEAnalogProp::OutFB, TIEAnalogProp::OutFArg, editable);
        ChildRow(html, *this, TIETypedText::Hysteresis, TIEAnalogProp::OutHyst, 12, editable);
        ChildRow(html, *this, TIETypedText::LowLimit, TIEAnalogProp::OutLMin, 12, editable);
        ChildRow(html, *this, TIETypedText::HighLimit, TIEAnalogProp::OutLMax, 12, editable);
    }
    html.TableEnd();
}

// ---- text --------------------------------------------------------------------------------------------------

void TNodRessIEString::WriteParameterRows(THTMLPage& html, bool editable)
{
    html.WriteSectionRowIntl(TIETypedText::OperationValue);
    ChildRow(html, *this, TIETypedText::MaxLength, TIEStringProp::Len, 4, editable);
}
