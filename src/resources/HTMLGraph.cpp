/*
 * Writes a graph into an HTML page as an empty table and a series of onload script lines that
 * create the graph, add its curves one by one and start it. The graph's name ties these together:
 * it is the table's id and the first argument of each script call. Settings and curve texts are
 * cut when they are stored, so rendering uses them as they stand. A curve's points travel as one
 * text, which can be kept with its key and used again while the points stay the same.
 */
#include "resources/HTMLGraph.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodText.h"

#include <bit>
#include <utility>

namespace {

constexpr std::size_t kNameMax = 127;
constexpr std::size_t kColourMax = 31;
constexpr std::size_t kLegendMax = 255;

// A script string literal: the text is escaped before the quotes go round it, so a quote inside a
// name or legend does not end the argument early.
std::string Quoted(std::string_view text) { return "\"" + JSStrEscape(text) + "\""; }

} // namespace

namespace {

// What a point list text is made of: flags, id and the very numbers (bit for bit, so that 0 and -0 stay apart).
std::vector<std::uint64_t> PointKey(const std::vector<THTMLGraphCurve::TPoint>& points)
{
    std::vector<std::uint64_t> key;
    key.reserve(points.size() * 3);
    for (const auto& point : points) {
        // Flags fill the high half and the id the low one: flags 2 and id 5 give
        // 0x0000000200000005. The cast to 32 bits keeps a negative id from spreading into the
        // flags.
        key.push_back((static_cast<std::uint64_t>(point.flags) << 32) | static_cast<std::uint32_t>(point.id));
        key.push_back(std::bit_cast<std::uint64_t>(point.x));
        key.push_back(std::bit_cast<std::uint64_t>(point.y));
    }
    return key;
}

} // namespace

// Each point becomes "flags|x|y;" or, when its id is not 0, "flags|x|y|id;". Anything added to
// this text must also enter PointKey, or a change in it would bring back the old text.
std::string THTMLGraphCurve::PointListText() const
{
    std::vector<std::uint64_t> key;
    if (keptText != nullptr) {
        // A graph shown again with the same points writes the text made last time: formatting its numbers
        // was most of the graph's cost.
        key = PointKey(points);
        if (key == keptText->key) return keptText->text;
    }
    std::string text;
    for (const TPoint& point : points) {
        text += IntToStrS(point.flags);
        text += '|';
        text += FloatToStrDot(point.x);
        text += '|';
        text += FloatToStrDot(point.y);
        if (point.id != 0) {
            text += '|';
            text += IntToStrS(point.id);
        }
        text += ';';
    }
    if (keptText != nullptr) {
        // Key and text are replaced together, since the next call trusts the text on the key
        // alone.
        keptText->key = std::move(key);
        keptText->text = text;
    }
    return text;
}

THTMLGraph::THTMLGraph(TNod* node, TSettings settings)
    : THTMLControl(node)
    , m_settings(std::move(settings))
{
    // The cuts work on the member because the parameter has already been moved from.
    m_settings.name = NodText::Cut(m_settings.name, kNameMax);
    m_settings.xLegend = NodText::Cut(m_settings.xLegend, kLegendMax);
    m_settings.yLegend = NodText::Cut(m_settings.yLegend, kLegendMax);
}

// The reference stays valid when later curves are added, as each curve has its own allocation and
// only the pointers move.
THTMLGraphCurve& THTMLGraph::AddCurve(std::string_view name, std::uint16_t rowBase, std::uint8_t editMode,
    std::uint8_t lineWidth, std::string_view colour, std::uint16_t column)
{
    auto curve = std::make_unique<THTMLGraphCurve>();
    curve->name = NodText::Cut(name, kNameMax);
    curve->rowBase = rowBase;
    curve->editMode = editMode;
    curve->lineWidth = lineWidth;
    curve->colour = NodText::Cut(colour, kColourMax);
    curve->column = column;
    m_curves.push_back(std::move(curve));
    return *m_curves.back();
}

void THTMLGraph::RenderTo(THTMLBuffer& html)
{
    const TSettings& s = m_settings;
    html.Tag("<table");
    html.Attr("id", s.name);
    html.Attr("TableLeft", IntToStrS(s.tableLeft));
    html.Attr("TableTop", IntToStrS(s.tableTop));
    html.Tag("></table>");
    html.UseScriptLibs(kGraphScriptLib);
    // The arguments are positional, so their order and number must match what the script function
    // expects.
    std::string call = "WGraphCreate(" + Quoted(s.name) + "," + IntToStrS(s.pointImage) + "," + IntToStrS(s.pointSize)
        + "," + IntToStrS(s.backgroundImage) + "," + IntToStrS(s.width) + "," + IntToStrS(s.height) + ","
        + IntToStrS(s.gridX) + "," + IntToStrS(s.gridY) + "," + IntToStrS(s.gridWidth) + "," + IntToStrS(s.gridHeight)
        + "," + FloatToStrDot(s.xStart) + "," + FloatToStrDot(s.xEnd) + "," + FloatToStrDot(s.yStart) + ","
        + FloatToStrDot(s.yEnd) + "," + FloatToStrDot(s.stepH) + "," + FloatToStrDot(s.stepV) + "," + Quoted(s.xLegend)
        + "," + Quoted(s.yLegend) + "," + IntToStrS(s.precision) + ");";
    html.AddOnLoadScriptLine(call);
    for (const auto& curve : m_curves) {
        // No attached copy: two empty texts and three zeros.
        html.AddOnLoadScriptLine("WGraphAddCurve(" + Quoted(s.name) + "," + Quoted(curve->name) + ","
            + IntToStrS(curve->rowBase) + "," + IntToStrS(curve->column) + "," + Quoted(curve->colour) + ","
            + IntToStrS(curve->lineWidth) + "," + IntToStrS(curve->editMode) + ",\"\",\"\",0,0,0,"
            + Quoted(curve->PointListText()) + ");");
    }
    html.AddOnLoadScriptLine("WGraphStart(" + Quoted(s.name) + ");");
}
