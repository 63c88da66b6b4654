/*
 * Writes a text value as a small styled HTML table and the form rows with which its style is
 * chosen. WriteStringBox is the shared core: it turns the style members into one styled cell and
 * ends the row. The sprite writers around it open the outer table, may put an icon cell in front,
 * and close the table after it. The property tables tie the saved settings to those members, and
 * each WriteSettings writes rows for the same properties, the derived classes adding theirs ahead
 * of the base's.
 */
#include "resources/SpriteStr.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

namespace {

namespace P = TSpriteStrProp;

namespace X {
inline constexpr std::int32_t TextStyle = 6806301;
inline constexpr std::int32_t Plain = 6805601; // "---"
inline constexpr std::int32_t Bold = 6805701;
inline constexpr std::int32_t Italic = 6805801;
inline constexpr std::int32_t BoldItalic = 6803401;
inline constexpr std::int32_t TextColour = 6806101;
inline constexpr std::int32_t Background = 6805901;
inline constexpr std::int32_t BackgroundColour = 6793601;
inline constexpr std::int32_t Board = 6806001;
inline constexpr std::int32_t BorderColour = 6803601;
inline constexpr std::int32_t ResourceStatus = 6792201;
inline constexpr std::int32_t ValueStatus = 6793801;
inline constexpr std::int32_t Export = 6806801;
inline constexpr std::int32_t Automatic = 45001;
inline constexpr std::int32_t ForcedInManualMode = 99655;
inline constexpr std::int32_t TextAsHtml = 6803801;
} // namespace X

constexpr std::size_t kColourMax = 255;

std::string Style(std::string_view colour, TColorUse use) { return HTMLColorStyle(HTMLParseColor(colour, -1), use); }

} // namespace

// ---- TNodSpriteStr

DORVAN_NOD_CLASS_DEF(TNodPropSpriteHtml, TNodPropVirtualBoolean, TNodPropVirtualBoolean::StaticClass().Info())

std::uint8_t TNodPropSpriteHtml::WriteLevel() const { return kUserLevelMax; }

// The range 0 to 3 of FontStyle belongs together with the comparisons in WriteStringBox and the
// choices in WriteSettings. A further style needs all three changed, or it is refused, drawn plain
// or not offered.
constinit const TNodPropDecl TNodSpriteStr::kProps[] = {
    NodProp(P::FontStyle, "FontStyle", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteStr::m_fontStyle>()
        .Range(0, 3),
    NodProp(P::TextColor, "TextColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteStr::m_textColor>()
        .Cut(kColourMax),
    NodProp(P::Background, "Background", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteStr::m_background>(),
    NodProp(P::BackColor, "BackColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteStr::m_backColor>()
        .Cut(kColourMax),
    NodProp(P::Border, "Border", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteStr::m_border>(),
    NodProp(P::FrameColor, "FrameColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteStr::m_frameColor>()
        .Cut(kColourMax),
    NodProp(P::Html, "HTML", TNodPropSpriteHtml::StaticClass, kRessPropSaved).Member<&TNodSpriteStr::m_html>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteStr, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

std::string TNodSpriteStr::BoxText(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    // The cast lets bytes from 0x80 up through: where char is signed they are negative and would
    // fail the comparison, which would strip accented letters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    // The cut comes after the filter, so that dropped characters use up no room: 45 bytes with 6
    // tabs among them leave 39 and are shown whole.
    return StrEllipsis(clean, kBoxLength);
}

// The caller has to open the outer table with BeginTable first and close it afterwards. An icon
// cell has to come before this call, since the row is ended here.
void TNodSpriteStr::WriteStringBox(THTMLPage& html, std::string_view text)
{
    BeginCell(html, 0, 0);
    // The style attribute stays open from here to the closing quote written before the inner row,
    // so whatever is written in between has to be a CSS declaration.
    html.Tag("<table cellspacing=\"0\" style=\"text-align:center;font-size:12;");
    html.Text(Style(m_textColor, TColorUse::Text));
    // The colour is kept while the background is off, so switching it on again brings the earlier
    // choice back.
    if (m_background) html.Text(Style(m_backColor, TColorUse::Background));
    if (m_border)
        html.Tag("border:2px solid ").Text(FrameColour(m_frameColor)).Tag(";");
    else
        html.Tag("border:0px;");
    if (m_fontStyle == 1) html.Tag("font-weight:Bold;");
    if (m_fontStyle == 2) html.Tag("font-style:italic;");
    if (m_fontStyle == 3) html.Tag("font-weight:Bold;font-style:italic;");
    html.Tag("\">").Tag("<tr>").Tag("<td>");
    // Markup bypasses BoxText altogether, because a cut at 40 characters could fall inside a tag
    // and leave it unclosed.
    if (m_html)
        html.AdministratorMarkup(text);
    else
        html.Text(BoxText(text));
    html.Tag("</td>").Tag("</tr>").Tag("</table>");
    html.Tag("</td>").Tag("</tr>");
}

void TNodSpriteStr::WriteStringSprite(THTMLPage& html, std::string_view text)
{
    BeginTable(html);
    WriteStringBox(html, text);
    html.Tag("</table>");
}

void TNodSpriteStr::WriteSettings(THTMLPage& html)
{
    static constexpr TSpriteChoice kStyles[]
        = { { 0, X::Plain }, { 1, X::Bold }, { 2, X::Italic }, { 3, X::BoldItalic } };
    // The first number of each choice is the value stored in m_fontStyle, and so the one that
    // WriteStringBox compares.
    WriteChoiceRow(html, X::TextStyle, P::FontStyle, m_fontStyle, kStyles);
    html.WriteChildColorRow(P::TextColor, X::TextColour, 1, true, true);
    html.WriteChildFieldRowIntl(X::Background, P::Background);
    // The colour rows depend on their switches: with the background off its colour would have no
    // effect, so the row appears only once the form is written with the switch on. The frame works
    // alike.
    if (m_background) html.WriteChildColorRow(P::BackColor, X::BackgroundColour, 1, true, true);
    html.WriteChildFieldRowIntl(X::Board, P::Border);
    if (m_border) html.WriteChildColorRow(P::FrameColor, X::BorderColour, 2, true, true);
    // The row is left out for users below the level that TNodPropSpriteHtml::WriteLevel demands,
    // as they could not change the value.
    if (html.UserLevel() >= kUserLevelMax) html.WriteChildFieldRowIntl(X::TextAsHtml, P::Html);
}

// ---- TNodSpriteVStr

constinit const TNodPropDecl TNodSpriteVStr::kProps[] = {
    NodProp(P::State, "State", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteVStr::m_state>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteVStr, TNodSpriteStr, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteVStr::WriteStringValueSprite(THTMLPage& html, std::string_view text, bool manual)
{
    BeginTable(html);
    if (m_state) {
        if (manual)
            ImageCell(html, kManualImage, X::ForcedInManualMode);
        else
            ImageCell(html, kAutomaticImage, X::Automatic);
    }
    WriteStringBox(html, text);
    html.Tag("</table>");
}

void TNodSpriteVStr::WriteSettings(THTMLPage& html)
{
    html.WriteChildFieldRowIntl(X::ResourceStatus, P::State);
    TNodSpriteStr::WriteSettings(html);
}

// ---- TNodSpriteIEStr

constinit const TNodPropDecl TNodSpriteIEStr::kProps[] = {
    NodProp(P::IEState, "State", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteIEStr::m_state>(),
    NodProp(P::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteIEStr::m_kind>()
        .Range(0, 3),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteIEStr, TNodSpriteStr, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteIEStr::Update(std::uint8_t exchange)
{
    // The exchange is kept because WriteSettings passes it on to the row of kinds. The kind chosen
    // so far is then adapted to it by KindForExchange.
    m_exchange = exchange;
    m_kind = KindForExchange(m_kind, exchange);
}

void TNodSpriteIEStr::WriteIEStringSprite(THTMLPage& html, std::string_view input, std::string_view exportText,
    bool inputManual, std::string_view output, std::string_view import)
{
    BeginTable(html);
    // Output is the starting choice, so kind 3, and whatever the tests below do not name, shows
    // it.
    std::string_view text = output;
    if (m_kind == 0) text = input;
    if (m_kind == 2) text = import;
    if (m_kind == 1) {
        text = exportText;
        if (m_state) {
            const std::string prefix = HTMLIntlText(X::Export) + ": ";
            if (inputManual)
                ImageCell2(html, kManualImage, prefix + HTMLIntlText(X::ForcedInManualMode));
            else
                ImageCell2(html, kAutomaticImage, prefix + HTMLIntlText(X::Automatic));
        }
    }
    WriteStringBox(html, text);
    html.Tag("</table>");
}

void TNodSpriteIEStr::WriteSettings(THTMLPage& html)
{
    WriteValueKindRow(html, P::Kind, m_kind, m_exchange);
    // WriteIEStringSprite reads m_state for kind 1 alone, so the switch is offered for that kind
    // alone.
    if (m_kind == 1) html.WriteChildFieldRowIntl(X::ValueStatus, P::IEState);
    TNodSpriteStr::WriteSettings(html);
}
