/*
 * Turns a number, its limits and its levels into the one-row HTML table of an analog sprite. The
 * value is first mapped to a pixel position and the levels to zone lengths, and the drawing
 * helpers write cells and rows from those numbers. The open helpers leave tags open, which the
 * style's rows and a matching close must complete within the same call. Resource and import/export
 * sprites open the table, put an optional icon cell first and share one drawing routine that also
 * ends the table; the set point's sprite writes its whole table itself. The settings rows edit the
 * same members that the drawing reads.
 */
#include "resources/SpriteAna.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <algorithm>
#include <cmath>

namespace {

namespace A = TSpriteAnaProp;
namespace V = TSpriteVAnaProp;

namespace X {
inline constexpr std::int32_t Bargraph = 6790001;
inline constexpr std::int32_t Tank = 6790201;
inline constexpr std::int32_t Thermometer = 6790401;
inline constexpr std::int32_t Gauge = 6790601;
inline constexpr std::int32_t Meter = 6790801;
inline constexpr std::int32_t Pointer = 6791001;
inline constexpr std::int32_t Bar = 6791201;
inline constexpr std::int32_t LowLevel = 6791401;
inline constexpr std::int32_t NeutralLevel = 6791601;
inline constexpr std::int32_t HighLevel = 6791801;
inline constexpr std::int32_t ResourceStatus = 6792201;
inline constexpr std::int32_t AnalogueValue = 6792401;
inline constexpr std::int32_t TypeOfCursor = 6792601;
inline constexpr std::int32_t Color = 6792801;
inline constexpr std::int32_t LowLevelColour = 6793001;
inline constexpr std::int32_t Neutral = 6793201;
inline constexpr std::int32_t Top = 6793401;
inline constexpr std::int32_t BackgroundColour = 6793601;
inline constexpr std::int32_t ValueStatus = 6793801;
inline constexpr std::int32_t ExportValue = 6794001;
inline constexpr std::int32_t ImportValue = 6794201;
inline constexpr std::int32_t Unit = 6806501;
inline constexpr std::int32_t Kind = 6806601;
inline constexpr std::int32_t Export = 6806801;
inline constexpr std::int32_t Output = 6807001;
inline constexpr std::int32_t InputValue = 6807101;
inline constexpr std::int32_t OutputValue = 6807301;
inline constexpr std::int32_t Monochrome = 6807501;
inline constexpr std::int32_t TwoColored = 6807701;
inline constexpr std::int32_t TextColour = 6806101;
inline constexpr std::int32_t ForcedInManualMode = 99655;
inline constexpr std::int32_t Automatic = 45001;
} // namespace X

constexpr std::size_t kColourMax = 255;
// The markup repeats these lengths as literals, so they must change together: the bar's table and
// the set point's single cell are 200px wide, and the clipping boxes of tank and thermometer are
// 24px and 20px high, one more than their lengths.
constexpr std::int32_t kBarLength = 200;
constexpr std::int32_t kTankLength = 23;
constexpr std::int32_t kThermometerLength = 19;

// The numbers are the values kept in m_value and tested by the write routines, so an entry added
// here also needs a wider property range and its own drawing branch.
constexpr TSpriteChoice kThreeStyles[] = { { 0, X::Bargraph }, { 1, X::Tank }, { 2, X::Thermometer } };
constexpr TSpriteChoice kFiveStyles[]
    = { { 0, X::Bargraph }, { 1, X::Tank }, { 2, X::Thermometer }, { 3, X::Gauge }, { 4, X::Meter } };
constexpr TSpriteChoice kPointers[] = { { 0, X::Pointer }, { 1, X::Bar } };
// Value 1 is what the digital meter passes on as `inverse` to WriteValueBox.
constexpr TSpriteChoice kMeterKinds[] = { { 0, X::Monochrome }, { 1, X::TwoColored } };

// The stored colour text goes through the colour parser first, so the style is built from the
// parsed colour and not from the text itself.
std::string Fill(std::string_view colour) { return HTMLColorStyle(HTMLParseColor(colour, -1), TColorUse::Background); }

std::int32_t PointerImage(std::int8_t cursor)
{
    return cursor == 1 ? TNodSpriteAna::kBarImage : TNodSpriteAna::kPointerImage;
}

// Leaves the cell, the div, the table and its row open for the zone cells; WriteBarClose ends
// them. The cell is 4 pixels wider than the scale to hold the 2-pixel border on each side. An
// empty frame means black.
void WriteBarOpen(THTMLPage& html, std::string_view frame)
{
    TNodSprite::BeginCell(html, kBarLength + 4, 0);
    html.Tag("<div style=\"z-index:2;position:absolute;margin-top:3px;\"><table cellspacing=\"0\" cellpadding=\"0\" "
             "style=\"width:200px;height:19px;");
    if (frame.empty())
        html.Tag("border:2px solid #000000;table-layout:fixed;\">");
    else
        html.Tag("border:2px solid ").Text(frame).Tag(";table-layout:fixed;\">");
    html.Tag("<tr>");
}

// The bar's div is absolutely positioned and takes no room in the cell, so the pointer's div
// written after it lies over the bar, raised by its higher z-index. The pointer's left edge is 3
// pixels before the position: -3 for position 0, 197 for position 200.
void WriteBarClose(THTMLPage& html, std::int32_t position, std::int8_t cursor)
{
    html.Tag("</tr>").Tag("</table></div><div style=\"left:").Int(position - 3);
    html.Tag("px;width:5px;height:25px;z-index:3;position:relative;\">");
    TNodSprite::WriteLibGif(html, PointerImage(cursor));
    html.Tag("</div>").Tag("</td>");
}

void ZoneCell(THTMLPage& html, std::int32_t width, std::string_view colour)
{
    html.Tag("<td style=\"width:").Int(width).Tag("px;").Text(Fill(colour)).Tag("\"></td>");
}

// The cell has no end tag, which HTML allows here: the next cell or the end of the row closes it.
constexpr THTMLMarkup kSeparatorCell = "<td style=\"width:1px;background-color:#000000;\">";
constexpr THTMLMarkup kSeparatorRow = "<tr><td style=\"height:1px;background-color:#000000;\"></td></tr>";

void HeightRow(THTMLPage& html, std::int32_t height)
{
    html.Tag("<tr><td style=\"height:").Int(height).Tag("px;\"></td></tr>");
}

// The transparent rows of the tank and the thermometer that draw the level lines, top first.
void LevelRows(THTMLPage& html, const TSpriteZones& z)
{
    // The zones are written in reverse of the bargraph's order because a table grows downward
    // while the scale grows upward. A neutral length of -1 drops the upper line, so equal levels
    // give just the one line written with the low zone.
    if (z.high > 0) HeightRow(html, z.high);
    if (z.neutral >= 0 && z.high >= 0) html.Tag(kSeparatorRow);
    if (z.neutral > 0) HeightRow(html, z.neutral);
    if (z.low >= 0) {
        html.Tag(kSeparatorRow);
        if (z.low > 0) HeightRow(html, z.low);
    }
}

// The top margin pushes the fill down so that it always ends at the bottom of its box. Height and
// margin add up to length + 1: a tank at position 10 gets 11 pixels of fill under a margin of 13,
// in a box of 24. At position 0 one pixel of fill remains.
void WriteFill(THTMLPage& html, std::int32_t width, std::int32_t length, std::int32_t position, std::string_view fill)
{
    html.Tag("<div style=\"z-index:3;width:").Int(width).Tag("px;height:").Int(position + 1);
    html.Tag("px;overflow:hidden;margin-top:").Int(length - position).Tag("px;").Text(fill).Tag("\"></div>");
}

// Two layers share the cell: the fill in an absolute div, and above it a table with the frame and
// the transparent level rows. The fill is 30 pixels wide and set in by 2, leaving room for the
// side borders within 34. The caller writes the rows, then closes the table, the div and the cell.
void WriteTankOpen(THTMLPage& html, std::int32_t position, std::string_view fill, std::string_view frame)
{
    TNodSprite::BeginCell(html, 34, 0);
    html.Tag("<div style=\"z-index:2;margin-left:2px;width:30px;height:24px;overflow:hidden;position:absolute;\">");
    WriteFill(html, 30, kTankLength, position, fill);
    html.Tag("</div>");
    html.Tag("<div style=\"z-index:5;overflow:hidden;width:34px;height:25px;position:relative;\">");
    html.Tag("<table cellspacing=\"0\" cellpadding=\"0\" style=\"width:34px;height:25;table-layout:fixed;border:2px "
             "solid ")
        .Text(frame)
        .Tag(";border-top:0px;\">");
}

// Leaves the cell, two nested divs and the table open for the level rows; WriteThermometerClose
// must follow. The fill lies on a white ground beneath the rows.
void WriteThermometerOpen(THTMLPage& html, std::int32_t position, std::string_view fill)
{
    TNodSprite::BeginCell(html, 12, 0);
    html.Tag("<div style=\"z-index:2;margin-left:1px;margin-top:3px;width:6px;height:20px;overflow:hidden;"
             "position:absolute;background-color:#FFFFFF;\">");
    WriteFill(html, 6, kThermometerLength, position, fill);
    html.Tag("</div>");
    html.Tag("<div style=\"z-index:5;overflow:hidden;width:12px;height:25px;position:relative;\">");
    html.Tag("<div style=\"z-index:6;overflow:hidden;width:6px;height:19px;position:absolute;margin-left:1px;"
             "margin-top:3px;\">");
    html.Tag(
        "<table cellspacing=\"0\" cellpadding=\"0\" style=\"width:6px;height:19;table-layout:fixed;border:0px;\">");
}

// Ends the table and the inner div, then lays the outline picture over fill and level lines with
// the highest z-index before closing the outer div and the cell.
void WriteThermometerClose(THTMLPage& html, std::int32_t outline)
{
    html.Tag("</table></div>");
    html.Tag("<div style=\"width:12px;height:25px;z-index:7;position:relative;\">");
    TNodSprite::WriteLibGif(html, outline);
    html.Tag("</div>").Tag("</div>").Tag("</td>");
}

std::string Translated(std::int32_t number) { return HTMLIntlText(number); }

} // namespace

// ---- the scale

std::int64_t SpriteScalePos(std::int32_t length, double minimum, double maximum, double x)
{
    minimum = FloatSanitize(minimum);
    double range = FloatSanitize(maximum) - minimum;
    // Equal limits would divide by zero, and limits too far apart can overflow to an infinite
    // difference; both are drawn as a range of 1.
    if (range == 0 || !std::isfinite(range)) range = 1;
    // On 200 pixels from 0 to 50, 12.5 lies at 200 * 12.5 / 50 - 0 = 50. The result is not limited
    // to the scale: SpriteZones needs to see positions below 0 and above the length to tell which
    // levels lie outside.
    const double position = length * FloatSanitize(x) / range - length * minimum / range;
    return FloatToInt(position);
}

std::int32_t SpriteValuePos(std::int32_t length, double minimum, double maximum, double value)
{
    value = FloatSanitize(value);
    // Both ends are settled before any scaling, so the division is reached only for a value
    // strictly between the limits. With equal limits a value at or below them gives 0 and a larger
    // one gives the full length.
    if (!(value > FloatSanitize(minimum))) return 0;
    if (!(value < FloatSanitize(maximum))) return length;
    // The clamp works on the 64-bit position, before the narrowing, so an extreme quotient cannot
    // wrap around.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(SpriteScalePos(length, minimum, maximum, value), 0, length));
}

TSpriteZones SpriteZones(std::int32_t length, double minimum, double maximum, double low, double high)
{
    const std::int64_t e = SpriteScalePos(length, minimum, maximum, low);
    const std::int64_t k = SpriteScalePos(length, minimum, maximum, high);
    const auto n = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    // With the high level at or before the start, the low level at or past the end, or both levels
    // off the scale, the whole length becomes one neutral zone without separators. The later cases
    // rely on this: from here k is at least 1 and e is below the length.
    if (k < 1 || e >= length || (e < 0 && k > length)) return { -1, length, -1 };
    // Only the high level is on the scale, so one separator pixel is taken, here from the neutral
    // zone.
    if (e < 0) return { -1, n(k - 1), n(length - k) };
    if (k > length) return { n(e - 1), n(length - e), -1 };
    // Both levels share one separator. On 200 pixels from 0 to 100 with both at 50, e and k are
    // 100 and the zones are 99, absent and 100, which with the separator make 200.
    if (e == k) return { n(e - 1), -1, n(length - k) };
    // Reversed levels (low above high) leave a neutral zone of negative length: drawn without it, as when
    // the levels are equal.
    if (k < e) return { n(e - 1), -1, n(length - e) };
    // On 200 pixels from 0 to 100 with levels 20 and 80, e is 40 and k is 160: 39 low, 119 neutral
    // and 40 high, plus two separators, make 200. With e at 0 the low length becomes -1, so that
    // zone and its separator vanish and the sum still holds.
    return { n(e - 1), n(k - e - 1), n(length - k) };
}

// ---- TNodSpriteAna

constinit const TNodPropDecl TNodSpriteAna::kProps[] = {
    NodProp(A::Value, "Value", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteAna::m_value>()
        .Range(0, 2),
    NodProp(A::Color, "Color", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteAna::m_color>()
        .Cut(kColourMax),
    NodProp(A::Cursor, "Cursor", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteAna::m_cursor>()
        .Range(0, 1),
    NodProp(A::Unit, "Unit", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteAna::m_unit>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteAna, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteAna::WriteSetPointBarSprite(
    THTMLPage& html, std::string_view unit, double maximum, double minimum, double value)
{
    // The limits arrive maximum first, while SpriteValuePos takes the minimum first. In the
    // bargraph the colour fills the whole scale and only the pointer shows the value; in the other
    // two styles the height of the fill shows it.
    BeginTable(html);
    const std::string fill = Fill(m_color);
    if (m_value == 1) {
        WriteTankOpen(html, SpriteValuePos(kTankLength, minimum, maximum, value), fill, "#000000");
        // One empty row stands where the level lines would be; the end tags match what
        // WriteTankOpen left open.
        html.Tag("<tr><td style=\"height:23px;\"></td></tr>").Tag("</table></div>").Tag("</td>");
    } else if (m_value == 2) {
        WriteThermometerOpen(html, SpriteValuePos(kThermometerLength, minimum, maximum, value), fill);
        html.Tag("<tr><td style=\"height:6px;\"></td></tr>");
        WriteThermometerClose(html, kThermometerImage);
    } else {
        WriteBarOpen(html, "");
        html.Tag("<td style=\"width:200px;").Text(fill).Tag("\"></td>");
        WriteBarClose(html, SpriteValuePos(kBarLength, minimum, maximum, value), m_cursor);
    }
    LabelCell(html, FloatToStrS(value));
    if (m_unit) LabelCell(html, unit);
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteAna::WriteSettings(THTMLPage& html)
{
    WriteChoiceRow(html, X::AnalogueValue, A::Value, m_value, kThreeStyles);
    // Only the bargraph draws a pointer, so its kind is offered for that style alone.
    if (m_value == 0) WriteChoiceRow(html, X::TypeOfCursor, A::Cursor, m_cursor, kPointers);
    html.WriteChildColorRow(A::Color, X::Color, 1, true, true);
    html.WriteChildFieldRowIntl(X::Unit, A::Unit);
}

// ---- TNodSpriteVAna

constinit const TNodPropDecl TNodSpriteVAna::kProps[] = {
    NodProp(V::Manual, "Manual", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteVAna::m_manual>(),
    NodProp(V::Value, "Value", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteVAna::m_value>()
        .Range(0, 4),
    NodProp(V::ColorZone1, "ColorZone1", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteVAna::m_colorZone1>()
        .Cut(kColourMax),
    NodProp(V::ColorZone2, "ColorZone2", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteVAna::m_colorZone2>()
        .Cut(kColourMax),
    NodProp(V::ColorZone3, "ColorZone3", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteVAna::m_colorZone3>()
        .Cut(kColourMax),
    NodProp(V::Count, "Count", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteVAna::m_count>()
        .Range(0, 1),
    NodProp(V::Cursor, "Cursor", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteVAna::m_cursor>()
        .Range(0, 1),
    NodProp(V::Unit, "Unit", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodSpriteVAna::m_unit>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteVAna, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteVAna::WriteAnalogBarSprite(THTMLPage& html, const TSpriteAnalogValues& values)
{
    BeginTable(html);
    // m_manual is the display setting that asks for the icon; values.manual is the live state that
    // picks the picture.
    if (m_manual) {
        if (values.manual)
            ImageCell(html, kManualImage, X::ForcedInManualMode);
        else
            ImageCell(html, kAutomaticImage, X::Automatic);
    }
    WriteDrawing(html, values);
}

// Expects BeginTable and any icon cell to be written already, and ends the table itself, so
// nothing may be added to the row after it.
void TNodSpriteVAna::WriteDrawing(THTMLPage& html, const TSpriteAnalogValues& v)
{
    const std::string text = FloatToStrZero(v.integerDigits, v.decimals, v.value);
    const std::string_view frame = v.alarm ? "#FF0000" : "#000000";
    // Positions and comparisons use the sanitized value, whereas the text above is formatted from
    // the value as handed over.
    const double value = FloatSanitize(v.value);
    switch (m_value) {
    case 1:
    case 2: {
        const bool tank = m_value == 1;
        const std::int32_t length = tank ? kTankLength : kThermometerLength;
        std::string_view colour = m_colorZone2;
        // The resource's alarm flag decides, not a comparison with both levels: without it the
        // fill keeps the neutral colour wherever the value lies. With it, a value at or above the
        // high level takes the high colour and any other value the low one.
        if (v.alarm) colour = value >= FloatSanitize(v.high) ? m_colorZone3 : m_colorZone1;
        const std::int32_t position = SpriteValuePos(length, v.minimum, v.maximum, value);
        const TSpriteZones zones = SpriteZones(length, v.minimum, v.maximum, v.low, v.high);
        if (tank) {
            WriteTankOpen(html, position, Fill(colour), frame);
            LevelRows(html, zones);
            html.Tag("</table></div>").Tag("</td>");
        } else {
            WriteThermometerOpen(html, position, Fill(colour));
            LevelRows(html, zones);
            WriteThermometerClose(
                html, v.alarm ? TNodSpriteAna::kThermometerAlarmImage : TNodSpriteAna::kThermometerImage);
        }
        break;
    }
    case 3:
        // The gauge ignores the alarm flag and compares with the levels itself. A value equal to a
        // level counts as outside, and the low test comes first: with both levels at 50, a value
        // of 50 shows the low picture.
        if (!(value > FloatSanitize(v.low)))
            ImageCell(html, kLowImage, X::LowLevel);
        else if (value >= FloatSanitize(v.high))
            ImageCell(html, kHighImage, X::HighLevel);
        else
            ImageCell(html, kNeutralImage, X::NeutralLevel);
        break;
    case 4:
        // The meter reuses the first two zone colours as background and text colour. It already
        // shows the number, which is why the value label below is skipped for this style.
        WriteValueBox(html, text, m_colorZone1, m_colorZone2, m_count == 1, true);
        break;
    default: {
        const TSpriteZones z = SpriteZones(kBarLength, v.minimum, v.maximum, v.low, v.high);
        WriteBarOpen(html, frame);
        // Zones run from left to right. A low length of 0 still draws its separator, since the
        // level is on the scale; only -1 omits both.
        if (z.low >= 0) {
            if (z.low > 0) ZoneCell(html, z.low, m_colorZone1);
            html.Tag(kSeparatorCell);
        }
        if (z.neutral > 0) ZoneCell(html, z.neutral, m_colorZone2);
        if (z.neutral >= 0 && z.high >= 0) html.Tag(kSeparatorCell);
        if (z.high > 0) ZoneCell(html, z.high, m_colorZone3);
        WriteBarClose(html, SpriteValuePos(kBarLength, v.minimum, v.maximum, value), m_cursor);
        break;
    }
    }
    if (m_value != 4) LabelCell(html, text);
    if (m_unit) LabelCell(html, v.unit);
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteVAna::WriteStyleChoice(THTMLPage& html, std::int32_t label)
{
    WriteChoiceRow(html, label, V::Value, m_value, kFiveStyles);
}

void TNodSpriteVAna::WriteStyleRows(THTMLPage& html)
{
    // Of the two flags, the row that opens a group passes true for the last and the row that
    // closes it passes true for the one before; a lone colour row, as in TNodSpriteAna, passes
    // both.
    const auto zoneRow = [&] {
        html.WriteChildColorRow(V::ColorZone1, X::LowLevelColour, 0, false, true);
        html.WriteChildColorRow(V::ColorZone2, X::Neutral, 1, false, false);
        html.WriteChildColorRow(V::ColorZone3, X::Top, 2, true, false);
    };
    switch (m_value) {
    case 0:
        WriteChoiceRow(html, X::TypeOfCursor, V::Cursor, m_cursor, kPointers);
        zoneRow();
        break;
    case 1:
    case 2:
        zoneRow();
        break;
    case 4:
        WriteChoiceRow(html, X::Kind, V::Count, m_count, kMeterKinds);
        // These are the same two properties as the low and neutral zone colours, so a change made
        // here also shows when the style goes back to a bargraph, tank or thermometer.
        html.WriteChildColorRow(V::ColorZone1, X::BackgroundColour, 0, false, true);
        html.WriteChildColorRow(V::ColorZone2, X::TextColour, 1, true, false);
        break;
    // The three-level gauge uses fixed pictures and has no settings of its own beyond the unit
    // row.
    default:
        break;
    }
    html.WriteChildFieldRowIntl(X::Unit, V::Unit);
}

void TNodSpriteVAna::WriteSettings(THTMLPage& html)
{
    html.WriteChildFieldRowIntl(X::ResourceStatus, V::Manual);
    WriteStyleChoice(html, X::AnalogueValue);
    WriteStyleRows(html);
}

// ---- TNodSpriteIEAna

constinit const TNodPropDecl TNodSpriteIEAna::kProps[] = {
    NodProp(V::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteIEAna::m_kind>()
        .Range(0, 3),
};
// Kind shares its numbering with the children inherited from TNodSpriteVAna, which use 2 to 9, so
// a new number must not collide with those.
DORVAN_NOD_CLASS_DEF(TNodSpriteIEAna, TNodSpriteVAna, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteIEAna::Update(std::uint8_t exchange)
{
    m_exchange = exchange;
    // The mapped kind overwrites the chosen one, and the earlier choice is not remembered if the
    // exchange kind changes back. The exchange kind itself is kept for the settings row.
    m_kind = KindForExchange(m_kind, exchange);
}

void TNodSpriteIEAna::WriteIEAnalogSprite(THTMLPage& html, const TSpriteIEAnalogValues& v)
{
    // The fields are filled by position, so their order must follow TSpriteAnalogValues. They
    // start as the output value on the output's limits, without alarm; the cases below replace
    // only what differs. The levels are the same for all four values.
    TSpriteAnalogValues shown { v.integerDigits, v.decimals, false, v.unit, false, v.low, v.high, v.outputMaximum,
        v.outputMinimum, v.output };
    BeginTable(html);
    // Writes a cell, so it must run after BeginTable and before WriteDrawing. The tooltip names
    // the value the state belongs to, followed by a colon and the state.
    const auto icon = [&](std::int32_t word, bool manual) {
        if (!m_manual) return;
        const std::string prefix = Translated(word) + ": ";
        if (manual)
            ImageCell2(html, kManualImage, prefix + Translated(X::ForcedInManualMode));
        else
            ImageCell2(html, kAutomaticImage, prefix + Translated(X::Automatic));
    };
    switch (m_kind) {
    case 0:
        shown.value = v.input;
        shown.maximum = v.inputMaximum;
        shown.minimum = v.inputMinimum;
        break;
    case 1:
        // The exported value is drawn on the input's limits and takes the input's manual state,
        // but has an alarm flag of its own.
        icon(X::Export, v.inputManual);
        shown.value = v.exportValue;
        shown.maximum = v.inputMaximum;
        shown.minimum = v.inputMinimum;
        shown.alarm = v.exportAlarm;
        break;
    case 2:
        // The imported value keeps the output's limits and shows neither icon nor alarm, so a tank
        // or thermometer stays in the neutral colour.
        shown.value = v.import;
        break;
    default:
        icon(X::Output, v.outputManual);
        shown.alarm = v.importAlarm;
        break;
    }
    WriteDrawing(html, shown);
}

void TNodSpriteIEAna::WriteSettings(THTMLPage& html)
{
    WriteValueKindRow(html, V::Kind, m_kind, m_exchange);
    // Only the export and output values write a status icon, so the setting is offered for these
    // two.
    if (m_kind == 1 || m_kind == 3) html.WriteChildFieldRowIntl(X::ValueStatus, V::Manual);
    static constexpr std::int32_t kLabels[] = { X::InputValue, X::ExportValue, X::ImportValue, X::OutputValue };
    // The style row's caption names the value being shown; the clamp keeps the index inside the
    // four labels.
    WriteStyleChoice(html, kLabels[std::clamp<int>(m_kind, 0, 3)]);
    WriteStyleRows(html);
}
