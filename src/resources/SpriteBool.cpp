/*
 * Draws a two-state value as a table row holding an optional manual-mode icon, a picture and an
 * optional label, and writes the settings rows for it. The style number m_value drives both:
 * StateImage turns it, with the state, into a picture number, and WriteSettings uses it to choose
 * the extra rows to offer. The derived sprites open the table themselves, add their manual icon,
 * then hand over to WriteBoolEnd, which adds the picture and label and closes the row and table.
 * BeginTable must therefore come before WriteBoolEnd.
 */
#include "resources/SpriteBool.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/BDRess.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

namespace P = TSpriteBoolProp;

namespace X {
inline constexpr std::int32_t Personalize = 6794401;
inline constexpr std::int32_t BooleanValue = 6797601;
inline constexpr std::int32_t FalseIcon = 6797801;
inline constexpr std::int32_t TrueIcon = 6798001;
inline constexpr std::int32_t BreakerStyle = 6798201;
inline constexpr std::int32_t TrueColour = 6798401;
inline constexpr std::int32_t FalseColour = 6798601;
inline constexpr std::int32_t ValveStyle = 6798801;
inline constexpr std::int32_t StatusName = 6799001;
inline constexpr std::int32_t WorkingMode = 6799201;
inline constexpr std::int32_t StoppedRunning = 6799401;
inline constexpr std::int32_t NormalFault = 6799601;
inline constexpr std::int32_t FalseTrue = 6799801;
inline constexpr std::int32_t OffOn = 6800001;
inline constexpr std::int32_t BallValve = 6800201;
inline constexpr std::int32_t FlapValve = 6800401;
inline constexpr std::int32_t FirstLED = 6800601; // twelve texts, 200 apart
inline constexpr std::int32_t ResourceStatus = 6792201;
inline constexpr std::int32_t ValueStatus = 6793801;
inline constexpr std::int32_t InputValue = 6807101;
inline constexpr std::int32_t ExportValue = 6794001;
inline constexpr std::int32_t ImportValue = 6794201;
inline constexpr std::int32_t OutputValue = 6807301;
inline constexpr std::int32_t Export = 6806801;
inline constexpr std::int32_t Output = 6807001;
inline constexpr std::int32_t Automatic = 45001;
inline constexpr std::int32_t ForcedInManualMode = 99655;
inline constexpr std::int32_t Work = 6803001;
inline constexpr std::int32_t Stop = 6803201;
inline constexpr std::int32_t Normal = 6807901;
inline constexpr std::int32_t Fault = 6808001;
} // namespace X

// The styles 0 to 14: caption, true and false pictures (the breaker, LED and valve styles pick theirs).
struct TStyle {
    std::int32_t text;
    std::int32_t onImage;
    std::int32_t offImage;
};
// The index is the style number kept in m_value, so the order must stay as it is. Entries 3, 4 and
// 7 hold zero pictures because StateImage handles those styles before it reaches the table.
constexpr std::array<TStyle, 15> kStyles = { {
    { 6794601, 1529526, 1529655 }, // checkbox
    { 6794801, 1517583, 1517655 }, // contact
    { 6795001, 1517741, 1517996 }, // switch
    { 6795201, 0, 0 }, // circuit breaker
    { 6795401, 0, 0 }, // LED
    { 6795601, 1522561, 1522885 }, // engine
    { 6795801, 1522076, 1522370 }, // pump
    { 6796001, 0, 0 }, // valve
    { 6796201, 1524157, 1524940 }, // blower
    { 6796401, 1525237, 1525801 }, // burner
    { 6796601, 1523068, 1523193 }, // flow rate controller
    { 6796801, 1523317, 1523557 }, // filter
    { 6797001, 1523654, 1523790 }, // float
    { 6797201, 1523907, 1524043 }, // shutter
    { 6797401, 1514531, 1512360 }, // fan
} };

// Colour n pairs with the caption at X::FirstLED + 200 * n, so both lists must keep one order.
constexpr std::array<std::int32_t, 12> kLEDs
    = { 1504087, 1506193, 1507276, 1505139, 1503740, 1505843, 1506927, 1504792, 1504340, 1506453, 1507532, 1505397 };

std::string Translated(std::int32_t number) { return HTMLIntlText(number); }

} // namespace

// ---- TNodSpriteBool

constinit const TNodPropDecl TNodSpriteBool::kProps[] = {
    NodProp(P::Value, "Value", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteBool::m_value>()
        .Range(-1, 14),
    NodProp(P::Libelle, "Libelle", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteBool::m_libelle>(),
    NodProp(P::Breaker, "Breaker", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteBool::m_breaker>()
        .Range(0, 1),
    NodProp(P::Valve, "Valve", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteBool::m_valve>()
        .Range(0, 1),
    NodProp(P::LEDTrue, "LEDTrue", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteBool::m_ledTrue>()
        .Range(0, 11),
    NodProp(P::LEDFalse, "LEDFalse", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteBool::m_ledFalse>()
        .Range(0, 11),
    NodProp(P::IconFalse, "IconFalse", TNodPropQIL::StaticClass, kRessPropSaved),
    NodProp(P::IconTrue, "IconTrue", TNodPropQIL::StaticClass, kRessPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteBool, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

std::int32_t TNodSpriteBool::LEDImage(int colour)
{
    if (colour < 0 || colour >= static_cast<int>(kLEDs.size())) return 0;
    return kLEDs[static_cast<std::size_t>(colour)];
}

std::int32_t TNodSpriteBool::StateImage(bool state)
{
    switch (m_value) {
    case kCustom: {
        // The two custom pictures have no member behind them in the property table: they are read
        // from the child nodes by property id.
        return PictureItem(ChildById(state ? P::IconTrue : P::IconFalse));
    }
    case 3:
        if (m_breaker == 1) return state ? 1518595 : 1518769;
        return state ? 1518247 : 1518422;
    case 4:
        return LEDImage(state ? m_ledTrue : m_ledFalse);
    case 7:
        if (m_valve == 1) return state ? 1521262 : 1521446;
        return state ? 1518940 : 1519201;
    default: {
        // A style outside the table is drawn as the checkbox.
        const TStyle& style = kStyles[m_value >= 0 && m_value < 15 ? static_cast<std::size_t>(m_value) : 0];
        return state ? style.onImage : style.offImage;
    }
    }
}

void TNodSpriteBool::WriteBoolImageCell(
    THTMLPage& html, bool state, std::string_view falseText, std::string_view trueText)
{
    // Zero means no picture, and then the cell is left out altogether. The label that WriteBoolEnd
    // writes next doesn't depend on it, so a sprite can show its text alone.
    const std::int32_t image = StateImage(state);
    if (image != 0) ImageCell2(html, image, state ? trueText : falseText);
}

void TNodSpriteBool::WriteBoolEnd(THTMLPage& html, bool state, std::string_view falseText, std::string_view trueText)
{
    WriteBoolImageCell(html, state, falseText, trueText);
    if (m_libelle) LabelCell(html, state ? trueText : falseText);
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteBool::WriteBoolSprite(THTMLPage& html, bool state, std::string_view falseText, std::string_view trueText)
{
    BeginTable(html);
    WriteBoolEnd(html, state, falseText, trueText);
}

// Mode swaps which forced state looks bad. Forced true (1) reads as Work with the good picture
// when mode is false, but as Fault with the bad one when it is true; forced false (2) gives Stop
// with the bad picture or Normal with the good one. A number outside 0 to 2 draws nothing.
void TNodSpriteBool::WriteManualIcon(THTMLPage& html, int manual, bool mode, std::string_view prefix)
{
    // Builds the tooltip from the prefix, the forced-in-manual text and the word in brackets, so
    // an empty prefix needs no special case here.
    const auto forced = [&](std::int32_t image, std::int32_t word) {
        ImageCell2(
            html, image, std::string(prefix) + Translated(X::ForcedInManualMode) + " (" + Translated(word) + ")");
    };
    switch (manual) {
    case 0:
        // Without a prefix the caption number goes straight to ImageCell. A prefix has to be
        // joined to the translated text first, so that case uses ImageCell2, which takes a
        // finished string.
        if (prefix.empty())
            ImageCell(html, kAutomaticImage, X::Automatic);
        else
            ImageCell2(html, kAutomaticImage, std::string(prefix) + Translated(X::Automatic));
        break;
    case 1:
        if (mode)
            forced(kBadWordImage, X::Fault);
        else
            forced(kGoodWordImage, X::Work);
        break;
    case 2:
        if (mode)
            forced(kGoodWordImage, X::Normal);
        else
            forced(kBadWordImage, X::Stop);
        break;
    default:
        break;
    }
}

void TNodSpriteBool::WriteManualRows(THTMLPage& html, std::int32_t label, bool manual, bool mode)
{
    html.WriteChildFieldRowIntl(label, P::Manual);
    // The mode only changes the wording and picture of the manual icon, so its row appears only
    // once that icon is switched on. P::Manual and P::Mode are declared by the derived sprites,
    // not by TNodSpriteBool, so this method is for them to call.
    if (!manual) return;
    static constexpr TSpriteChoice kModes[] = { { 0, X::StoppedRunning }, { 1, X::NormalFault } };
    WriteChoiceRow(html, X::WorkingMode, P::Mode, mode ? 1 : 0, kModes);
}

void TNodSpriteBool::WriteSettings(THTMLPage& html)
{
    // One slot for the custom style plus the 15 of kStyles. Adding a style means enlarging this
    // array, the bound in StateImage and the range of the Value property together, or the loop
    // below writes past the end.
    std::array<TSpriteChoice, 16> styles {};
    styles[0] = { kCustom, X::Personalize };
    // Slot and style number differ by one: slot 0 is custom (-1), slot 4 is style 3, the circuit
    // breaker.
    for (std::size_t n = 0; n < kStyles.size(); ++n) styles[n + 1] = { static_cast<int>(n), kStyles[n].text };
    WriteChoiceRow(html, X::BooleanValue, P::Value, m_value, styles);
    // Only styles with a setting of their own get extra rows; the case numbers match those in
    // StateImage.
    switch (m_value) {
    case kCustom:
        html.WriteChildFieldRowIntl(X::FalseIcon, P::IconFalse);
        html.WriteChildFieldRowIntl(X::TrueIcon, P::IconTrue);
        break;
    case 3: {
        static constexpr TSpriteChoice kBreakers[] = { { 0, X::FalseTrue }, { 1, X::OffOn } };
        WriteChoiceRow(html, X::BreakerStyle, P::Breaker, m_breaker, kBreakers);
        break;
    }
    case 4: {
        std::array<TSpriteChoice, 12> colours {};
        // Colour 5 gets caption 6800601 + 200 * 5 = 6801601.
        for (std::size_t n = 0; n < colours.size(); ++n)
            colours[n] = { static_cast<int>(n), X::FirstLED + static_cast<std::int32_t>(200 * n) };
        WriteChoiceRow(html, X::TrueColour, P::LEDTrue, m_ledTrue, colours);
        WriteChoiceRow(html, X::FalseColour, P::LEDFalse, m_ledFalse, colours);
        break;
    }
    case 7: {
        static constexpr TSpriteChoice kValves[] = { { 0, X::BallValve }, { 1, X::FlapValve } };
        WriteChoiceRow(html, X::ValveStyle, P::Valve, m_valve, kValves);
        break;
    }
    default:
        break;
    }
    html.WriteChildFieldRowIntl(X::StatusName, P::Libelle);
}

// ---- TNodSpriteVBool

constinit const TNodPropDecl TNodSpriteVBool::kProps[] = {
    NodProp(P::Manual, "Manual", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteVBool::m_manual>(),
    NodProp(P::Mode, "Mode", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteVBool::m_mode>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteVBool, TNodSpriteBool, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteVBool::WriteDigitalSprite(
    THTMLPage& html, bool state, std::string_view falseText, int manual, std::string_view trueText)
{
    BeginTable(html);
    // The icon goes in before WriteBoolEnd, since that call closes the row and table.
    if (m_manual) WriteManualIcon(html, manual, m_mode, "");
    WriteBoolEnd(html, state, falseText, trueText);
}

void TNodSpriteVBool::WriteSettings(THTMLPage& html)
{
    WriteManualRows(html, X::ResourceStatus, m_manual, m_mode);
    TNodSpriteBool::WriteSettings(html);
}

// ---- TNodSpriteIEBool

constinit const TNodPropDecl TNodSpriteIEBool::kProps[] = {
    NodProp(P::Manual, "Manual", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteIEBool::m_manual>(),
    NodProp(P::Mode, "Mode", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteIEBool::m_mode>(),
    NodProp(P::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteIEBool::m_kind>()
        .Range(0, 3),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteIEBool, TNodSpriteBool, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteIEBool::Update(std::uint8_t exchange)
{
    // The exchange isn't in the property table, so it stays 0 until Update is called;
    // WriteSettings later passes it to the row of value kinds.
    m_exchange = exchange;
    m_kind = KindForExchange(m_kind, exchange);
}

// The texts arrive here as true then false, while WriteBoolEnd takes false then true. All are
// string views, so a swapped pair would compile and show the wrong words.
void TNodSpriteIEBool::WriteIEDigitalSprite(THTMLPage& html, bool input, bool exportValue, int manual,
    std::string_view trueText, std::string_view falseText, bool output, bool import)
{
    BeginTable(html);
    // The output value is the starting point, which the default branch below keeps; the other
    // kinds replace it.
    bool state = output;
    switch (m_kind) {
    case 0:
        state = input;
        break;
    case 1:
        state = exportValue;
        if (m_manual) WriteManualIcon(html, manual, m_mode, Translated(X::Export) + ": ");
        break;
    case 2:
        state = import;
        break;
    default:
        if (m_manual) WriteManualIcon(html, manual, m_mode, Translated(X::Output) + ": ");
        break;
    }
    WriteBoolEnd(html, state, falseText, trueText);
}

void TNodSpriteIEBool::WriteSettings(THTMLPage& html)
{
    WriteValueKindRow(html, P::Kind, m_kind, m_exchange);
    // The row has a heading and no field: it titles the style rows that the base class writes
    // last.
    const auto labelRow = [&](std::int32_t label) {
        html.FieldRowBegin(Translated(label));
        html.FieldRowEnd();
    };
    // Follows the same split as WriteIEDigitalSprite: the manual rows are offered only for kind 1
    // and the default, the two branches that draw the icon.
    switch (m_kind) {
    case 0:
        labelRow(X::InputValue);
        break;
    case 1:
        WriteManualRows(html, X::ValueStatus, m_manual, m_mode);
        labelRow(X::ExportValue);
        break;
    case 2:
        labelRow(X::ImportValue);
        break;
    default:
        WriteManualRows(html, X::ValueStatus, m_manual, m_mode);
        labelRow(X::OutputValue);
        break;
    }
    TNodSpriteBool::WriteSettings(html);
}
