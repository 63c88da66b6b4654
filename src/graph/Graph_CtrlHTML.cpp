/*
 * Turns a graph's reduced points into page markup and a script of jsGraphics calls. Render fixes
 * the order: legend, the drawing area with the opening of DrawFct, time axis, tracks, the closing
 * paint call, then the navigation bar. Vertical positions go through ValueScale and Row, while
 * horizontal ones are the points' columns or even divisions of the width. Text is gathered in
 * TGraphOut objects that reach the builder when they are destroyed, so their scopes decide the
 * order of the output. The navigation bar and scale list send back parameters under names derived
 * from the control's name, which Init reads on the next request.
 */
#include "graph/Graph_CtrlHTML.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLPageFrame.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "synoptic/Syn_Acteur.h"
#include "trace/Fnct_Trace.h"

#include <algorithm>
#include <cmath>

namespace {

// The script and markup of a graph are composed from literals, escaped texts and numbers, then handed to the
// builder in one piece.
class TGraphOut {
public:
    explicit TGraphOut(THTMLBuffer& html)
        : m_html(html)
    { }
    // The gathered text reaches the builder here at the latest. Code that writes to the builder by
    // another way, or through a second TGraphOut, must first end the scope of this one, or its
    // output lands ahead of text composed earlier.
    ~TGraphOut() { Flush(); }
    TGraphOut(const TGraphOut&) = delete;
    TGraphOut& operator=(const TGraphOut&) = delete;

    TGraphOut& operator<<(std::string_view text)
    {
        m_text += text;
        return *this;
    }
    TGraphOut& operator<<(const char* text)
    {
        m_text += text;
        return *this;
    }
    TGraphOut& operator<<(std::int64_t n)
    {
        m_text += std::to_string(n);
        return *this;
    }
    TGraphOut& operator<<(int n) { return *this << static_cast<std::int64_t>(n); }
    // Clearing the text after the hand-over keeps the destructor from writing it a second time
    // after an explicit call.
    void Flush()
    {
        if (m_text.empty()) return;
        TBuffer listing(m_text.size() + 1);
        listing.AddStr(m_text);
        m_html.ComposedListing(listing);
        m_text.clear();
    }

private:
    THTMLBuffer& m_html;
    std::string m_text;
};

std::string Colour(std::uint32_t rgb) { return HTMLColorText(static_cast<std::int32_t>(rgb & 0xFFFFFF)); }

// A text placed between the quotes of a script string in a script element.
std::string ScriptText(std::string_view text) { return JSStrEscape(text); }

// Divisions counts the equal intervals between ticks, so the axis has one tick more. Vertical grid
// lines stand at multiples of gridEvery out of gridDivisions: the day's row { 96, 96, 4 } gives
// quarter-hour ticks and a line every hour.
struct TAxisRow {
    int divisions;
    int gridDivisions;
    int gridEvery;
};
// Indexed by scale, 0 to 7. WriteTimeAxis has its own tick and label intervals written out per
// scale, so a changed row needs the matching case changed too: 62 divisions for the month are half
// days, and the code there labels every second one.
constexpr std::array<TAxisRow, kGraphScaleCount> kAxis = { {
    { 60, 60, 10 },
    { 60, 60, 4 },
    { 60, 60, 10 },
    { 48, 48, 4 },
    { 96, 96, 4 },
    { 168, 168, 24 },
    { 62, 62, 2 },
    { 12, 12, 1 },
} };

std::string ScaleTitle(int scale)
{
    switch (scale) {
    case 0:
        return IntlText(TGraphItem::TextMinute);
    case 1:
        return "1/4 " + IntlText(TGraphItem::TextHour);
    case 2:
        return IntlText(TGraphItem::TextHour);
    case 3:
        return "1/2 " + IntlText(TGraphItem::TextDay);
    case 4:
        return IntlText(TGraphItem::TextDay);
    case 5:
        return IntlText(TGraphItem::TextWeek);
    case 6:
        return IntlText(TGraphItem::TextMonth);
    default:
        return IntlText(TGraphItem::TextYear);
    }
}

// A grid value's label: one decimal when its text has decimals.
std::string GridLabel(double value)
{
    // The comma is the decimal mark this test relies on. A text with a decimal point instead would
    // keep all its decimals.
    const std::string text = FloatToStrS(value);
    return text.find(',') != std::string::npos ? FloatToStrDec(1, value) : text;
}

} // namespace

// Rounds to five significant digits. For 1234.567 the logarithm rounds up to 4 digits, the scale
// is 10, and 12345.67 becomes 12346 and then 1234.6. Zero is returned early because it has no
// logarithm.
double GraphRound5(double value)
{
    if (value == 0.0 || !std::isfinite(value)) return value;
    const int digits = static_cast<int>(std::ceil(std::log10(std::fabs(value))));
    const double scale = std::pow(10.0, 5 - digits);
    const double rounded = std::round(value * scale) / scale;
    // For extremely small values the power of ten overflows to infinity and the quotient is no
    // number; the value then comes back unrounded.
    return std::isfinite(rounded) ? rounded : value;
}

// Rows count downwards, so the minimum lies at row height and the maximum at row 0. With height
// 300 and a scale of 0 to 100, the value 25 is 75 pixels up and gives row 225. Values outside the
// scale stick to the nearer border.
std::int32_t TGraphValueScale::Row(double value) const
{
    const double perPixel = (maximum - minimum) / height;
    // Equal bounds or a zero height give no usable pixel size; the value is then put on the bottom
    // row.
    double r = perPixel != 0.0 && std::isfinite(perPixel) ? std::round((value - minimum) / perPixel) : 0.0;
    // An infinite value above the minimum goes to the top; minus infinity and a value that is no
    // number go to the bottom.
    if (!std::isfinite(r)) r = value > minimum ? height : 0;
    // The clamp comes before the cast because converting a double beyond the integer's range is
    // undefined.
    return height - static_cast<std::int32_t>(std::clamp<double>(r, 0, height));
}

std::string GraphTimeLabel(int scale, TKernelTime t)
{
    const TKernelTime local = UtcToLocal(t);
    if (scale <= 3) return SecondsToText(local, kDateShort);
    if (scale == kGraphScaleYear) {
        const DateRec date = SecondsToDate(local);
        // The year's label is moved to the first of its month: on day 17, 16 days are taken off.
        return SecondsToText(local - (date.day - 1) * kSecondsPerDay, kDateDayShort);
    }
    return SecondsToText(local, kDateDayShort);
}

THTMLCtrlGrphHTML::THTMLCtrlGrphHTML(THTMLBuffer& html, TNod* owner, const TGraphSettings& settings)
    : THTMLCtrlGrph(html, owner, settings)
{ }

void THTMLCtrlGrphHTML::Init(std::string_view name)
{
    THTMLCtrlGrph::Init(name);
    // Set after the base Init so that it uses the width the control has by then. It equals the
    // width in pixels, in line with the reduction to one point per column.
    SetPointLimit(Width());
}

// Init has to follow MakeControl, since the control needs the element id the builder gives it. The
// graph returned is ready for AddTrack.
THTMLCtrlGrphHTML& MakeGraph(THTMLBuffer& html, TNod* owner, const TGraphSettings& settings, std::string_view name)
{
    THTMLCtrlGrphHTML& graph = html.MakeControl<THTMLCtrlGrphHTML>(html, owner, settings);
    graph.Init(name);
    return graph;
}

// This number ends the ids of the legend's text field and hidden field, and the closing script of
// Render names the same ids, so both places must take it from here. Without an actor, an element
// id ending in _12 gives 9012; an id without a number after its last underscore gives 9000.
std::int32_t THTMLCtrlGrphHTML::LegendNumber() const
{
    if (Actor() != nullptr) return ActorNumber();
    // The control's place among the builder's controls, past any actor's number.
    const std::string& id = ElementId();
    const std::size_t bar = id.rfind('_');
    std::int64_t n = 0;
    if (bar == std::string::npos || !GraphParseInt(std::string_view(id).substr(bar + 1), n)) n = 0;
    return static_cast<std::int32_t>(9000 + n);
}

// Fixed bounds pass unchanged unless they are equal or not finite. A maximum below the minimum is
// therefore kept, and Row then draws the track upside down.
TGraphValueScale THTMLCtrlGrphHTML::ValueScale(const THCGTrace& track) const
{
    TGraphValueScale scale;
    scale.height = Height();
    scale.maximum = track.Desc().maximum;
    scale.minimum = track.Desc().minimum;
    if (!std::isfinite(scale.maximum) || !std::isfinite(scale.minimum)) scale.maximum = scale.minimum = 0.0;
    if (scale.maximum == scale.minimum) {
        const double highest = track.HasRange() ? track.Highest() : 0.0;
        const double lowest = track.HasRange() ? track.Lowest() : 0.0;
        // The automatic scale leaves a tenth of the range free on both sides: samples from 10 to
        // 30 give 8 to 32.
        const double m = (highest - lowest) / 10;
        scale.maximum = GraphRound5(highest + m);
        scale.minimum = GraphRound5(lowest - m);
        // A flat trace has no range, so one at 20 is drawn on 20 to 21, and a track without
        // samples on 0 to 1. The negated comparison also catches bounds that are no numbers.
        if (!(scale.maximum > scale.minimum)) scale.maximum = scale.minimum + 1;
    }
    return scale;
}

void THTMLCtrlGrphHTML::Render()
{
    THTMLBuffer& html = Html();
    html.UseScriptLibs(THTMLLib::GraphDrawing);
    if (Legend()) WriteLegend();
    const std::string background = Colour(Background());
    {
        // The block ends before WriteTimeAxis runs, so that the opening of DrawFct is in the page
        // before the axis and track calls that form its body.
        TGraphOut out(html);
        out << "<div style=\"position: relative; left: 10px; top: 0px;border-width:1;border-style:solid;z-index:1;"
            << HTMLColorStyle(static_cast<std::int32_t>(Background()), TColorUse::Background) << "height=" << Height()
            << ";width=" << Width() + 1 << ";\" id=\"" << ElementId() << "\">\r";
        out << "<script type=\"text/javascript\">function DrawFct(){var jg = new jsGraphics(\"" << ElementId()
            << "\");\rjg.setFont(\"arial\",\"" << FontSize() << "px\",Font.PLAIN);";
    }
    WriteTimeAxis();
    // DrawTrack gets the track's place counted from 1, which sets the height at which a digital
    // track is drawn.
    for (std::int32_t i = 0; i < TrackCount(); ++i) DrawTrack(Track(i), i + 1, background);
    {
        TGraphOut out(html);
        const std::int32_t n = LegendNumber();
        // Painting is the last statement of DrawFct, after all drawing calls, and the function is
        // called as soon as it is defined.
        out << "jg.paint();\rjg.TextID='MyText_" << n << "';\rjg.ValMinMaxID='MyValMinMax_" << n << "';\r}"
            << "DrawFct();</script></Div>";
    }
    if (NavigationBar()) WriteNavigationBar(25, 10, true, Width() - 1, Height());
}

// Ticks are spread evenly by index, while labels come from a separate time that moves on only at
// labelled ticks. Each case must therefore advance that time by exactly the span between two of
// its labels.
void THTMLCtrlGrphHTML::WriteTimeAxis()
{
    TGraphOut out(Html());
    const int w = Width() - 1;
    const int h = Height();
    out << "jg.dL(0," << h << "," << w << "," << h << ");\r";
    const TAxisRow& row = kAxis[static_cast<std::size_t>(Scale())];
    const int n = row.divisions;
    TKernelTime labelTime = Start();
    // The year's names are counted by month number, because months differ in length and a fixed
    // step in seconds would drift.
    int month = SecondsToDate(UtcToLocal(Start())).month;

    const auto tick = [&](int x, int d) { out << "jg.dL(" << x << "," << h << "," << x << "," << h + d << ");\r"; };
    // Centres a number on its tick, reckoning ten pixels per character: "30" at x 100 starts at
    // 100 - 10 + 4 = 94.
    const auto numberLabel = [&](int x, const std::string& text) {
        const int chars = static_cast<int>(text.size());
        out << "jg.dS(\"" << ScriptText(text) << "\"," << x - (10 * chars) / 2 + 4 << "," << h + 10 << ",\"\");\r";
    };
    // Centres a text in the column to the right of its tick: "13" in a column 24 pixels wide
    // starts 2 pixels after the tick.
    const auto columnLabel = [&](int x, int columnWidth, const std::string& text) {
        const int chars = static_cast<int>(text.size());
        out << "jg.dS(\"" << ScriptText(text) << "\"," << x + (columnWidth - 10 * chars) / 2 << "," << h + 10
            << ",\"\");\r";
    };
    // The label time stays in UTC and is converted anew for each label, so the conversion is made
    // for that label's own moment.
    const auto local = [&] { return SecondsToDate(UtcToLocal(labelTime)); };

    for (int i = 0; i <= n; ++i) {
        // Multiplying before dividing keeps rounding from adding up: with w 599 and 96 divisions
        // the first tick is at 6 and the last exactly at 599.
        const int x = static_cast<int>(static_cast<std::int64_t>(i) * w / n);
        switch (Scale()) {
        case 0:
            if (i % 10 == 0) {
                tick(x, 10);
                numberLabel(x, std::to_string(local().second));
                labelTime += 10;
            } else {
                tick(x, 5);
            }
            break;
        case 1:
        case 2:
            // Scale 1 has ticks of 15 seconds, four to a labelled minute; scale 2 has ticks of one
            // minute with a label every ten. That is why the label time grows by 60 or 600
            // seconds.
            if ((Scale() == 1 && i % 4 == 0) || (Scale() == 2 && i % 10 == 0)) {
                tick(x, 10);
                numberLabel(x, std::to_string(local().minute));
                labelTime += Scale() == 1 ? 60 : 600;
            } else {
                tick(x, (Scale() == 1 ? i % 2 == 0 : i % 5 == 0) ? 7 : 5);
            }
            break;
        case 3:
        case 4:
            // Half a day in 48 divisions and a day in 96 both make quarter hours, so four ticks
            // are an hour on either scale and only the column width differs.
            if (i % 4 == 0) {
                tick(x, 10);
                columnLabel(x, w / (Scale() == 3 ? 12 : 24), std::to_string(local().hour));
                labelTime += 3600;
            } else {
                tick(x, i % 2 == 0 ? 7 : 5);
            }
            break;
        case 5:
            if (i % 24 == 0) {
                tick(x, 20);
                // The last tick is the right border, with no day column after it to name.
                if (i != n) {
                    const DateRec date = local();
                    columnLabel(
                        x, w / 7, IntlDayName(WeekDay(UtcToLocal(labelTime))) + " " + IntToStrZero(date.day, 2));
                }
                labelTime += 86400;
            } else {
                tick(x, i % 6 == 0 ? 10 : 5);
            }
            break;
        case 6:
            if (i % 2 == 0) {
                tick(x, 10);
                if (i != n) columnLabel(x, w / 31, std::to_string(local().day));
                labelTime += 86400;
            } else {
                tick(x, 5);
            }
            break;
        // The year is drawn as twelve equal columns whatever the length of the months.
        default: {
            tick(x, 10);
            std::string name = IntlMonthName(month);
            if (w < 400) name = name.substr(0, 3) + ".";
            columnLabel(x, w / 12, name);
            // December, 12, wraps to 1, and 11 goes on to 12.
            month = month % 12 + 1;
            break;
        }
        }
    }
}

// Draws what belongs to the track's kind first, then its points if it has any: a single point as
// crosses, a digital trace as bars in its own band, other traces as one connected line.
void THTMLCtrlGrphHTML::DrawTrack(THCGTrace& track, int index, const std::string& background)
{
    TGraphOut out(Html());
    const TGraphTrackDesc& desc = track.Desc();
    const std::string colour = Colour(desc.colour);
    const bool digital = track.Digital();
    // The fillRect and dL calls of a digital track carry no colour or width, so both are set
    // beforehand; the Dv calls pass their own.
    if (digital) out << "jg.setColor(\"" << colour << "\");\rjg.setStroke(" << desc.lineWidth << ");\r";
    const TGraphValueScale scale = ValueScale(track);
    const int w = Width() - 1;
    const int h = Height();
    // The opening of a polyline call. Each use must add x,y pairs separated by commas and close
    // both brackets.
    const std::string dv = "jg.Dv(\"" + colour + "\"," + std::to_string(desc.lineWidth) + ",new Array(";
    const auto label = [&](double value) {
        return " " + (desc.kind == TGraphTrackKind::Grid ? GridLabel(value) : FloatToStrS(value)) + " " + desc.unit
            + " ";
    };

    if (desc.kind == TGraphTrackKind::Threshold) {
        // A threshold outside the scale is drawn on the border, since Row clamps it, but its label
        // still shows the real value.
        const int y = scale.Row(desc.value);
        out << dv << "0," << y << "," << w << "," << y << "));\r";
        out << "jg.dS(\"" << ScriptText(label(desc.value)) << "\",35," << y - 15 << ",\"" << background << "\");\r";
    } else if (desc.kind == TGraphTrackKind::Grid) {
        const TAxisRow& row = kAxis[static_cast<std::size_t>(Scale())];
        out << dv;
        bool first = true;
        for (int c = 0; c <= row.gridDivisions; c += row.gridEvery) {
            const int x = static_cast<int>(static_cast<std::int64_t>(c) * w / row.gridDivisions);
            // Lines within five pixels of either border are left out. The first position, x 0,
            // always falls under this, so the comma depends on a flag and not on the loop counter.
            if (x <= 5 || x >= w - 5) continue;
            out << (first ? "" : ",") << x << "," << h << "," << x << ",0";
            first = false;
        }
        out << "));\r";
        if (desc.value > 0 && std::isfinite(desc.value)) {
            // One line per pixel row at most, however small the step.
            double value = scale.minimum;
            for (int lines = 0; lines <= h; ++lines) {
                // Lines start one step above the minimum and stop short of the maximum: a scale of
                // 0 to 100 with step 25 gives 25, 50 and 75. The end test follows the drawing, so
                // a step larger than the range still draws one line, clamped to the top.
                value += desc.value;
                const int y = scale.Row(value);
                out << dv << "0," << y << "," << w << "," << y << "));\r";
                out << "jg.dS(\"" << ScriptText(label(value)) << "\",0," << y - 10 << ",\"" << background << "\");\r";
                if (!(value + desc.value < scale.maximum)) break;
            }
        }
    }

    const std::int32_t count = track.PointCount();
    if (count == 0) return;
    if (count == 1) {
        const TGraphPoint& p = *track.GetPoint(1);
        out << dv;
        // One point makes no line, so it is marked by a small cross. A column that gathered
        // differing samples gets four, for its first, highest, lowest and last value.
        const auto cross = [&](double value, bool comma) {
            const int y = scale.Row(value);
            out << (comma ? "," : "") << p.column - 2 << "," << y << "," << p.column + 3 << "," << y << "," << p.column
                << "," << y - 2 << "," << p.column << "," << y + 3;
        };
        cross(p.first, false);
        if (!p.Flat()) {
            cross(p.highest, true);
            cross(p.lowest, true);
            cross(p.last, true);
        }
        out << "));\r";
        return;
    }
    if (digital) {
        // Digital tracks ignore the value scale and are stacked from the bottom in bands of a
        // twentieth of the height. With height 300, track 1 has its base at 285 and its bar from
        // row 278; track 2 has its base at 270.
        const int a = h / 20;
        const int b = h - index * a;
        const int t = b - a / 2;
        out << "jg.dL(0," << b - 1 << "," << w << "," << b - 1 << ");\r";
        const TGraphPoint* previous = track.GetPoint(1);
        int px = previous->column;
        bool pending = false;
        int runStart = 0;
        for (std::int32_t i = 2; i <= count; ++i) {
            const TGraphPoint& p = *track.GetPoint(i);
            const int x = p.column;
            if (x != px) {
                // The state of a point holds until the next point's column, so an on state fills
                // the stretch from the previous column to this one.
                if (previous->first > 0) {
                    out << "jg.fillRect(" << px << "," << t << "," << x - px << "," << b - t << ");\r";
                } else if (p.first > 0) {
                    out << "jg.dL(" << (pending ? runStart : px) << "," << b - 1 << "," << x << "," << b - 1 << ");\r";
                    pending = false;
                } else {
                    // Successive off stretches are gathered into one line. Off at columns 10, 20
                    // and 30 and on at 40 gives a single line from 10 to 40, drawn when the on
                    // state comes.
                    if (!pending) {
                        pending = true;
                        runStart = px;
                    }
                    // No on state can follow the last point, so an open off run is drawn here.
                    if (i == count) out << "jg.dL(" << runStart << "," << b - 1 << "," << x << "," << b - 1 << ");\r";
                }
            }
            previous = &p;
            px = x;
        }
        return;
    }
    out << dv;
    bool first = true;
    const auto number = [&](std::int64_t v) {
        out << (first ? "" : ",") << v;
        first = false;
    };
    // Each column is joined from the last value of the one before to its own first value, then a
    // vertical stroke spans its highest and lowest. Column 10 with first 1, last 4, highest 5 and
    // lowest 0, followed by a flat 4 in column 11, gives the vertices (10,5), (10,0), (10,4),
    // (11,4), the values standing for their rows.
    for (std::int32_t i = 1; i <= count; ++i) {
        const TGraphPoint& p = *track.GetPoint(i);
        if (i > 1) {
            const TGraphPoint& q = *track.GetPoint(i - 1);
            number(q.column);
            number(scale.Row(q.last));
            number(p.column);
            number(scale.Row(p.first));
        }
        if (!p.Flat()) {
            number(p.column);
            number(scale.Row(p.highest));
            number(p.column);
            number(scale.Row(p.lowest));
        }
    }
    out << "));\r";
}

// Writes one coloured cell per track. A click copies the track's title and colour to the shared
// text field, and its value and minimum, joined by a bar, to the hidden field.
void THTMLCtrlGrphHTML::WriteLegend()
{
    TGraphOut out(Html());
    const std::int32_t n = LegendNumber();
    out << "<div style=\"position:relative;left:10px;top:0px;width=" << Width() + 1 << ";\">"
        << "<table cellpadding=0 cellspacing=1  width=\"100%\"><tr>";
    for (std::int32_t i = 0; i < TrackCount(); ++i) {
        const TGraphTrackDesc& desc = Track(i).Desc();
        const std::string colour = Colour(desc.colour);
        // Titles come from remote sites: a script string inside an attribute.
        const std::string script = "document.getElementById('MyText_" + std::to_string(n) + "').value='"
            + JSStrEscape(desc.title) + "';document.getElementById('MyValMinMax_" + std::to_string(n) + "').value='"
            + JSStrEscape(FloatToStrS(desc.value) + "|" + FloatToStrS(desc.minimum))
            + "';document.getElementById('MyText_" + std::to_string(n) + "').style.color='" + colour + "';";
        // The finished script is escaped again for the attribute, after the title was escaped for
        // its script string. The two layers have different quoting rules, so the order must stay.
        out << "<td style=\""
            << HTMLColorStyle(static_cast<std::int32_t>(desc.colour & 0xFFFFFF), TColorUse::Background)
            << "\" onclick=\"" << HTMLAttrScriptEscape(script) << "\" width=20></td>";
    }
    out << "<td> <input type=\"text\" id=\"MyText_" << n << "\" style=\"width:100%;color='#000000';background-color:'"
        << Colour(Background()) << "'\"><Input type=hidden Id=\"MyValMinMax_" << n << "\"></td></tr></table></div>";
}

std::string THTMLCtrlGrphHTML::PageUrlText() const
{
    return HTMLSafeUrl(WebNodUrl(Html().PageNod(), Html().PageMode()));
}

// Under a synoptic actor the button is a link the actor writes; with no actor, or a node of
// another type, it is an image button whose script opens the page with the parameter and the
// browser's current size.
void THTMLCtrlGrphHTML::WriteNavButton(std::int32_t image, const std::string& name, std::int32_t value)
{
    THTMLBuffer& html = Html();
    html.Tag("<td>");
    if (auto* actor = dynamic_cast<TNodWebActeur*>(Actor())) {
        // A graph of a synoptic page: the button is the actor's item link, its parameter in the link's query.
        html.SetQueryParamInt(name, value);
        actor->WriteItemLink(html, TActorElement::Control);
        html.WriteLibImage(image);
        html.LinkEnd();
        // The parameter was put in the builder's query just for this link. Left there, it would go
        // into the links written next.
        html.RemoveQueryParam(name);
        html.Tag("</td>");
        return;
    }
    // GrWidth follows the parameter directly, so this relies on UrlParamInt ending its text with
    // the separator.
    const std::string script = "window.location.href='" + PageUrlText() + "?" + HTMLSafeUrl(UrlParamInt(name, value))
        + "GrWidth='+document.body.offsetWidth+'&GrHeight='+document.body.offsetHeight;";
    html.WriteImageButton(script, 0, false, true, {}, WebLibImageUrl(image));
    html.Tag("</td>");
}

void THTMLCtrlGrphHTML::WriteNavigationBar(int top, int left, bool withBounds, int width, int height)
{
    {
        // This block ends before the buttons are made, because WriteNavButton writes straight to
        // the builder and would otherwise come out ahead of the table's opening.
        TGraphOut out(Html());
        out << "<div style=\"position:relative;top:" << top << "px;left:" << left << "px;width=" << width
            << "px;height=" << height << ";\">"
            << "<table width=100% border=0 cellpadding=0 cellspacing=0><tr><td width=10% valign=top>"
            << "<table style=\"font-size=18;color:#000000;\" cellpadding=0 cellspacing=0><tr>";
        if (withBounds) {
            // The end is added in 64 bits and capped at the largest 32-bit value, so a start near
            // the end of the range does not wrap to a negative time.
            const TKernelTime end = static_cast<TKernelTime>(
                std::min<std::int64_t>(static_cast<std::int64_t>(Start()) + WindowSeconds(), 2147483647));
            out << "<td nowrap>" << HTMLEscapeText(GraphTimeLabel(Scale(), Start())) << " - </td><td nowrap>"
                << HTMLEscapeText(GraphTimeLabel(Scale(), end)) << "</td>";
        }
        out << "</td></tr></table><td><table align=\"right\" border=0 cellpadding=0 cellspacing=0><tr>";
    }
    const std::int32_t window = WindowSeconds();
    const std::int32_t step = GraphScaleStep(Scale());
    // The two edge buttons share one parameter, 0 for the first and 1 for the latest samples; the
    // shift buttons share another that carries signed seconds, negative for back.
    WriteNavButton(TGraphItem::First, EdgeName(), 0);
    WriteNavButton(TGraphItem::BackWindow, ShiftName(), -window);
    WriteNavButton(TGraphItem::BackStep, ShiftName(), -step);
    WriteScaleSelect();
    WriteNavButton(TGraphItem::ForwardStep, ShiftName(), step);
    WriteNavButton(TGraphItem::ForwardWindow, ShiftName(), window);
    WriteNavButton(TGraphItem::Latest, EdgeName(), 1);
    TGraphOut out(Html());
    out << "<Input type=hidden Id=\"MyTimeScale\" value=" << window << "></tr></table></td></tr></table></div>";
}

void THTMLCtrlGrphHTML::WriteScaleSelect()
{
    THTMLBuffer& html = Html();
    // The script below appends the browser's current size, so the old values must leave the query
    // first or they would be sent twice.
    html.RemoveQueryParam("GrWidth");
    html.RemoveQueryParam("GrHeight");
    std::string url;
    if (Actor() != nullptr) {
        url = WebNodUrl(html.PageNod(), html.PageMode());
        // The last character is replaced before HTMLSafeUrl runs, so it is one of the plain
        // address and not part of an escape. The test is needed because back() on an empty string
        // is undefined.
        if (!url.empty()) url.back() = '7';
        url = HTMLSafeUrl(url);
    } else {
        url = PageUrlText();
    }
    // The script reads the list by its bare id, which browsers offer as a global name, so the
    // element id must also be a valid script identifier.
    const std::string selectId = ElementId() + "_";
    const std::string script = "window.location.href='" + url + "?" + HTMLSafeUrl(html.Query()) + ScaleName() + "='+"
        + selectId + ".value+'&GrWidth='+document.body.offsetWidth+'&GrHeight='+document.body.offsetHeight";
    TGraphOut out(html);
    out << "<TD> <select id=\"" << selectId << "\" style=\"background-color:#C0C0C0;\" onchange=\""
        << HTMLAttrScriptEscape(script) << "\";>";
    // The option's value is the scale's index, sent under ScaleName when the choice changes.
    for (int scale = 0; scale < kGraphScaleCount; ++scale)
        out << "<option value=\"" << scale << "\"" << (scale == Scale() ? " selected" : "") << ">"
            << HTMLAttrValueText(ScaleTitle(scale)) << "</option>";
    out << "</select></td>";
}
