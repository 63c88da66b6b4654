#include "html/HTMLValueWidgets.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWriters.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFixedLimit = 999'999'999.0;
constexpr std::size_t kAnalogWidth = 10;
constexpr std::size_t kCaptionMax = 255;
constexpr std::size_t kCallerTextMax = 31;
constexpr std::size_t kValueTextMax = 127;

std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

// The node's value as a signed 8-bit number, clamped to the widget's range.
int ClampedSmall(TNod& node, int max) { return IntClamp(node.GetSmall(), 0, max); }

// The list of the edit mode: only for a node the page may change.
bool ShowsList(THTMLBuffer& html, TNod& node) { return html.EditMode() && node.HasAttrib(kAttrWritable); }

void Option(THTMLBuffer& html, int value, std::string_view caption, int selected)
{
    html.WriteOption(IntToStrS(value), Cut(caption, kCaptionMax), value == selected);
}

std::string ForcedCaption(std::string_view callerText)
{
    return HTMLIntlText(THTMLWidgetTextNo::ForcedManual) + ": " + Cut(callerText, kCallerTextMax);
}

} // namespace

std::string FormatAnalogText(int decimals, double value)
{
    // A negative count of decimals has no fixed notation: it shows none.
    decimals = std::clamp(decimals, 0, 7);
    const double v = FloatRoundTo(decimals, value);
    std::string text;
    if (std::fabs(v) <= kFixedLimit) {
        if (FloatDigitCount(v) >= 8) decimals = 0;
        text = StrLeft(FloatToStrDec(decimals, v), v >= 0 ? 9 : 10);
    } else {
        text = FloatToStrFmt(5, 2, true, v);
        if (text.size() >= 11) text = FloatToStrFmt(4, 2, true, v);
        text = StrRemoveChar(text, '+');
    }
    return StrPadLeft(text, kAnalogWidth);
}

void HTMLReportFormatSelect(THTMLPage& html, TNod* node)
{
    if (node == nullptr) return;
    const int value = ClampedSmall(*node, 3);
    const std::int32_t captions[] = { THTMLTextNo::No, THTMLWidgetTextNo::HtmlFormat, THTMLWidgetTextNo::TextFormat,
        THTMLWidgetTextNo::CsvFormat };
    if (ShowsList(html, *node)) {
        html.SelectBegin(1, 0, false, node->GetRootPath());
        for (int n = 0; n <= 3; ++n) Option(html, n, HTMLIntlText(captions[n]), value);
        html.SelectEnd();
        return;
    }
    html.WriteStyledText(HTMLIntlText(captions[value]), false, true);
}

void HTMLAutoManualSelect3(THTMLPage& html, TNod* node, std::string_view textForTwo, std::string_view textForOne)
{
    if (node == nullptr) return;
    const int value = ClampedSmall(*node, 2);
    const std::string captions[]
        = { HTMLIntlText(THTMLWidgetTextNo::Automatic), ForcedCaption(textForOne), ForcedCaption(textForTwo) };
    html.FieldRowBegin(HTMLIntlText(THTMLWidgetTextNo::AutoManual));
    if (ShowsList(html, *node)) {
        html.SelectBegin(1, 0, false, node->GetRootPath());
        for (int n = 0; n <= 2; ++n) Option(html, n, captions[n], value);
        html.SelectEnd();
    } else {
        html.WriteStyledText(Cut(captions[value], kCaptionMax), false, true);
    }
    html.FieldRowEnd();
}

void HTMLAutoManualSelect(THTMLPage& html, TNod* node, TNod* valueNode)
{
    if (node == nullptr) return;
    const int value = ClampedSmall(*node, 2);
    html.MultiFieldRowBeginIntl(THTMLWidgetTextNo::AutoManual);
    HTMLCellBegin(html);
    if (ShowsList(html, *node)) {
        html.SelectBegin(1, 0, false, node->GetRootPath());
        Option(html, 0, HTMLIntlText(THTMLWidgetTextNo::Automatic), value);
        Option(html, 1, HTMLIntlText(THTMLWidgetTextNo::ForcedManual), value);
        html.SelectEnd();
        if (valueNode != nullptr) {
            HTMLCellNext(html);
            html.WriteSpaces(3);
            html.WriteStyledTextIntl(THTMLWidgetTextNo::Value, true, false);
            HTMLCellNext(html);
            html.WriteNodInput(10, false, valueNode);
        }
    } else if (value == 1) {
        std::string caption = HTMLIntlText(THTMLWidgetTextNo::ForcedManual);
        if (valueNode != nullptr) caption += " (" + Cut(valueNode->GetValueText(), kValueTextMax - 2) + ")";
        html.WriteStyledText(caption, false, true);
    } else {
        html.WriteStyledTextIntl(THTMLWidgetTextNo::Automatic, false, true);
    }
    HTMLCellEnd(html);
    html.MultiFieldRowEnd();
}

void HTMLPosAutoManualSelect(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t childId)
{
    // Options and a closing tag without the opening one would break the page's form: a missing child
    // writes nothing at all.
    if (html.PageNod() == nullptr || html.PageNod()->ChildById(childId) == nullptr) return;
    const auto raw = static_cast<std::int8_t>(HTMLPosChildSelectBegin(html, x, y, childId, false, 0));
    const int value = IntClamp(raw, 0, 2);
    Option(html, 0, HTMLIntlText(THTMLWidgetTextNo::Automatic), value);
    Option(html, 1, HTMLIntlText(THTMLWidgetTextNo::ForcedManual), value);
    html.SelectEnd();
}

std::string PIDModeCaption(std::uint8_t mode)
{
    if (mode > 5) return {};
    static constexpr const char* kPrefixes[3] = { "P (", "PI (", "PID (" };
    const std::int32_t coefficient = mode < 3 ? THTMLWidgetTextNo::Gain : THTMLWidgetTextNo::ProportionalBand;
    return Cut(std::string(kPrefixes[mode % 3]) + HTMLIntlText(coefficient) + ")", 31);
}

std::uint8_t HTMLPIDModeSelect(THTMLPage& html, TNod* node, TWidgetRow row)
{
    if (node == nullptr) return 0;
    const auto mode = static_cast<std::uint8_t>(ClampedSmall(*node, 5));
    if (row == TWidgetRow::FieldRow) html.FieldRowBegin(HTMLIntlText(THTMLWidgetTextNo::ControlType));
    if (ShowsList(html, *node)) {
        html.SelectBegin(1, 0, true, node->GetRootPath());
        for (std::uint8_t n = 0; n <= 5; ++n) Option(html, n, PIDModeCaption(n), mode);
        html.SelectEnd();
    } else {
        html.WriteStyledText(PIDModeCaption(mode), false, true);
    }
    if (row == TWidgetRow::FieldRow) html.FieldRowEnd();
    return mode;
}
