/*
 * Draws a counter as one table row and writes the settings rows that choose its parts.
 * WriteCounterSprite takes a snapshot of the counter's values and sets them out in a fixed order:
 * state, value, unit, direction, shot, delta. Only the value box is unconditional; the other parts
 * have a saved flag each. The sprite keeps none of the values it is handed, so the caller supplies
 * them for every drawing.
 */
#include "resources/SpriteCpt.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

namespace {

namespace P = TSpriteCptProp;

namespace X {
inline constexpr std::int32_t ResourceStatus = 6792201;
inline constexpr std::int32_t CounterValue = 6804001;
inline constexpr std::int32_t Monochrome = 6807501;
inline constexpr std::int32_t TwoColored = 6807701;
inline constexpr std::int32_t BackgroundColour = 6793601;
inline constexpr std::int32_t TextColour = 6806101;
inline constexpr std::int32_t Unit = 6806501;
inline constexpr std::int32_t CountingWay = 6804201;
inline constexpr std::int32_t ShotValue = 6804401;
inline constexpr std::int32_t DeltaValue = 6804601;
// The same in every language.
inline constexpr std::int32_t Clear = 6804801;
inline constexpr std::int32_t Set = 6804901;
inline constexpr std::int32_t Inhibition = 6805001;
inline constexpr std::int32_t Run = 6805101;
inline constexpr std::int32_t Countdown = 6805201;
inline constexpr std::int32_t Count = 6805301;
inline constexpr std::int32_t Shot = 6805401;
inline constexpr std::int32_t Delta = 6805501;
} // namespace X

// Limit handed to Cut for both colour properties, which are stored as text rather than numbers.
constexpr std::size_t kColourMax = 255;

} // namespace

constinit const TNodPropDecl TNodSpriteCpt::kProps[] = {
    NodProp(P::State, "State", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteCpt::m_state>(),
    NodProp(P::Value, "Value", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteCpt::m_value>()
        .Range(0, 1),
    NodProp(P::Unit, "Unit", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteCpt::m_unit>(),
    NodProp(P::Direction, "Direction", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteCpt::m_direction>(),
    NodProp(P::Shot, "Shot", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteCpt::m_shot>(),
    NodProp(P::Delta, "Delta", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteCpt::m_delta>(),
    NodProp(P::BackColor, "BackColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteCpt::m_backColor>()
        .Cut(kColourMax),
    NodProp(P::TextColor, "TextColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteCpt::m_textColor>()
        .Cut(kColourMax),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteCpt, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteCpt::WriteCounterSprite(THTMLPage& html, const TSpriteCounterValues& v)
{
    BeginTable(html);
    // Run is the fallback, shown when clear, set and inhibit are all false; there is no run flag
    // to test.
    if (m_state) {
        if (v.clear)
            ImageCell(html, kClearImage, X::Clear);
        else if (v.set)
            ImageCell(html, kSetImage, X::Set);
        else if (v.inhibit)
            ImageCell(html, kInhibitImage, X::Inhibition);
        else
            ImageCell(html, kRunImage, X::Run);
    }
    // The value arrives as finished text, so its formatting is the caller's job. Kind 1,
    // two-coloured, is passed on as a flag, and the colours go in as background, then text.
    WriteValueBox(html, v.value, m_backColor, m_textColor, m_value == 1, true);
    if (m_unit) LabelCell(html, v.unit);
    // m_direction switches the part on; countDown only picks between the two icons, so one of them
    // is shown whenever the part is on.
    if (m_direction) {
        if (v.countDown)
            ImageCell(html, kDownImage, X::Countdown);
        else
            ImageCell(html, kUpImage, X::Count);
    }
    // Both values are doubles, and the 0 that comes first is the number of decimals.
    if (m_shot) ImageLabelCells(html, kShotImage, X::Shot, FloatToStrDec(0, v.shot));
    if (m_delta) ImageLabelCells(html, kDeltaImage, X::Delta, FloatToStrDec(0, v.delta));
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteCpt::WriteSettings(THTMLPage& html)
{
    static constexpr TSpriteChoice kKinds[] = { { 0, X::Monochrome }, { 1, X::TwoColored } };
    html.WriteChildFieldRowIntl(X::ResourceStatus, P::State);
    WriteChoiceRow(html, X::CounterValue, P::Value, m_value, kKinds);
    // The colour rows take the property id before the caption, the reverse of the field rows
    // around them. Both are plain integers, so a swapped pair would still compile.
    html.WriteChildColorRow(P::BackColor, X::BackgroundColour, 0, false, true);
    html.WriteChildColorRow(P::TextColor, X::TextColour, 1, true, false);
    html.WriteChildFieldRowIntl(X::Unit, P::Unit);
    html.WriteChildFieldRowIntl(X::CountingWay, P::Direction);
    html.WriteChildFieldRowIntl(X::ShotValue, P::Shot);
    html.WriteChildFieldRowIntl(X::DeltaValue, P::Delta);
}
