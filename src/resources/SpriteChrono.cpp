/*
 * Draws a chronometer's count as a table row, with an optional state icon before it and an
 * optional direction icon after it, and writes the matching settings rows. The mode number m_value
 * decides the middle part: 0 gives plain seconds, 1 to 7 are time formats in a box, and 8 to 14
 * repeat those formats as digits. ModeFormat does that mapping.
 */
#include "resources/SpriteChrono.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <array>

namespace {

namespace P = TSpriteChronoProp;

namespace X {
inline constexpr std::int32_t ResourceStatus = 6792201;
inline constexpr std::int32_t TimeCounterValue = 6809601;
inline constexpr std::int32_t IntegerQuantity = 6809801;
inline constexpr std::int32_t CountingWay = 6804201;
inline constexpr std::int32_t Seconds = 6809401;
inline constexpr std::int32_t SecondCounter = 6810001;
inline constexpr std::int32_t FirstFormatName = 6810201; // fourteen names, 100 apart
inline constexpr std::int32_t Reset = 6809201;
inline constexpr std::int32_t Set = 6804901;
inline constexpr std::int32_t Run = 6805101;
inline constexpr std::int32_t Pause = 6809301;
inline constexpr std::int32_t Countdown = 6805201;
inline constexpr std::int32_t Count = 6805301;
} // namespace X

// The time formats of the modes 1 to 7 (and 8 to 14 in seven-segment digits).
constexpr std::array<int, 7> kFormats = { 13, 15, 5, 16, 6, 17, 12 };

} // namespace

constinit const TNodPropDecl TNodSpriteChrono::kProps[] = {
    NodProp(P::State, "State", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteChrono::m_state>(),
    NodProp(P::Value, "Value", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteChrono::m_value>()
        .Range(0, 14),
    NodProp(P::Integer, "Integer", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteChrono::m_integer>()
        .Range(0, 14),
    NodProp(P::Direction, "Direction", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteChrono::m_direction>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteChrono, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

int TNodSpriteChrono::ModeFormat(int mode)
{
    if (mode < 1 || mode > 14) return 0;
    // Modes 8 to 14 wrap onto the first seven: mode 8 gives (8 - 1) % 7 = 0, format 13, the same
    // as mode 1, and mode 14 gives index 6, format 12.
    return kFormats[static_cast<std::size_t>((mode - 1) % 7)];
}

void TNodSpriteChrono::WriteChronoSprite(THTMLPage& html, const TSpriteChronoValues& v)
{
    BeginTable(html);
    if (m_state) {
        // Paused has no flag of its own: it is what is left when clear, set and run are all false.
        if (v.clear)
            ImageCell(html, kResetImage, X::Reset);
        else if (v.set)
            ImageCell(html, kSetImage, X::Set);
        else if (v.run)
            ImageCell(html, kRunImage, X::Run);
        else
            ImageCell(html, kPauseImage, X::Pause);
    }
    if (m_value <= 0 || m_value > 14) {
        // m_integer is used only for plain seconds; the time formats below ignore it.
        WriteValueBox(html, FloatToStrZero(m_integer, 0, v.count), "#000000", "#FFFFFF", false, true);
        LabelCell(html, HTMLIntlText(X::Seconds));
    } else {
        // m_value is 1 to 14 here, so ModeFormat doesn't return its 0.
        const std::string text = SecondsToText(v.count, ModeFormat(m_value));
        if (m_value <= 7)
            WriteValueBox(html, text, "#000000", "#FFFFFF", false, true);
        else
            WriteDigits(html, text);
    }
    if (m_direction) {
        if (v.countDown)
            ImageCell(html, kDownImage, X::Countdown);
        else
            ImageCell(html, kUpImage, X::Count);
    }
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteChrono::WriteSettings(THTMLPage& html)
{
    std::array<TSpriteChoice, 15> modes {};
    modes[0] = { 0, X::SecondCounter };
    // The format captions start at mode 1, hence the n - 1: mode 8 gets 6810201 + 100 * 7 =
    // 6810901.
    for (int n = 1; n < 15; ++n) modes[static_cast<std::size_t>(n)] = { n, X::FirstFormatName + 100 * (n - 1) };
    html.WriteChildFieldRowIntl(X::ResourceStatus, P::State);
    WriteChoiceRow(html, X::TimeCounterValue, P::Value, m_value, modes);
    // m_integer has no effect on the time formats, so its row is left out for them.
    if (m_value == 0) html.WriteChildFieldRowIntl(X::IntegerQuantity, P::Integer);
    html.WriteChildFieldRowIntl(X::CountingWay, P::Direction);
}
