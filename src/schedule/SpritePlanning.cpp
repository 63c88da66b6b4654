/*
 * Draws the small table cells that show a schedule's or an action schedule's current label and
 * value, and writes their settings rows. The resource passes in the texts at each drawing; the
 * sprite stores only display choices. Both kinds share the choice of text, but the first colours
 * its background by period and can show a status image, while the second uses a colour chosen by
 * the user.
 */
#include "schedule/SpritePlanning.h"

#include "html/HTMLBuffer.h"
#include "resources/Ress.h"
#include "schedule/Planning.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

namespace {

namespace P = TSpritePlanningProp;

namespace X {
inline constexpr std::int32_t ResourceStatus = 6792201;
inline constexpr std::int32_t PlanningValue = 6812401;
inline constexpr std::int32_t ShowLabel = 6812601;
inline constexpr std::int32_t ShowValue = 6812801;
inline constexpr std::int32_t ShowBoth = 6813001;
inline constexpr std::int32_t BackgroundColour = 6793601;
inline constexpr std::int32_t Automatic = 45001;
inline constexpr std::int32_t ForcedInManualMode = 99655;
} // namespace X

constexpr std::size_t kColourMax = 255;

} // namespace

constinit const TNodPropDecl TNodSpritePlanning::kProps[] = {
    NodProp(P::Manual, "Manual", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpritePlanning::m_manual>(),
    NodProp(P::Value, "Value", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpritePlanning::m_value>()
        .Range(0, 2),
};
DORVAN_NOD_CLASS_DEF(TNodSpritePlanning, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

std::string TNodSpritePlanning::ShownText(std::string_view label, std::string_view value) const
{
    // With label "Night" and value "16", choice 1 gives "16", choice 2 gives "Night = 16", and 0
    // gives "Night". These numbers must match the list in WriteValueChoice and the property's
    // range of 0 to 2.
    if (m_value == 1) return std::string(value);
    if (m_value == 2) return std::string(label) + " = " + std::string(value);
    return std::string(label);
}

void TNodSpritePlanning::PlanningSpriteDraw(
    THTMLPage& html, std::string_view label, std::string_view value, std::uint8_t manual, int period)
{
    BeginTable(html);
    if (m_manual) {
        // Any state other than automatic gets the manual image, so there is no third picture.
        if (manual == kPlanningAutomatic)
            ImageCell(html, kAutomaticImage, X::Automatic);
        else
            ImageCell(html, kManualImage, X::ForcedInManualMode);
    }
    WriteTextField(
        html, ShownText(label, value), "#000000", false, true, false, true, "", PlanningPeriodColour(period));
    // BeginTable leaves the table and its row open; both are closed here, after the last cell.
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpritePlanning::WriteValueChoice(THTMLPage& html)
{
    // `kChoices` is static and constant, so it is not rebuilt for each page.
    static constexpr TSpriteChoice kChoices[] = { { 0, X::ShowLabel }, { 1, X::ShowValue }, { 2, X::ShowBoth } };
    WriteChoiceRow(html, X::PlanningValue, P::Value, m_value, kChoices);
}

void TNodSpritePlanning::WriteSettings(THTMLPage& html)
{
    html.WriteChildFieldRowIntl(X::ResourceStatus, P::Manual);
    WriteValueChoice(html);
}

constinit const TNodPropDecl TNodSpritePlanningAction::kProps[] = {
    NodProp(P::BackColor, "BackColor", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpritePlanningAction::m_backColor>()
        .Cut(kColourMax),
};
DORVAN_NOD_CLASS_DEF(TNodSpritePlanningAction, TNodSpritePlanning, ClassInfoFixed(0, 0, 0, 0))

void TNodSpritePlanningAction::PlanningActionSpriteDraw(THTMLPage& html, std::string_view label, std::string_view value)
{
    BeginTable(html);
    // The background is the stored colour, since an action has no period to take one from.
    WriteTextField(html, ShownText(label, value), "#000000", false, true, false, true, "", m_backColor);
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpritePlanningAction::WriteSettings(THTMLPage& html)
{
    // Does not call the inherited version, which would add the Manual row: this sprite's drawing
    // never looks at `m_manual`, so that setting would have no effect.
    WriteValueChoice(html);
    html.WriteChildColorRow(P::BackColor, X::BackgroundColour, 1, true, true);
}
