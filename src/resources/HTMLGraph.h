#pragma once

// THTMLGraph: an x-y graph with editable curves drawn in the browser with absolutely placed DIVs and images
// only. The server writes an empty TABLE (its id the graph's name, its TableLeft and TableTop attributes the
// offset of a synoptic actor, 0 and 0 elsewhere) and, into the page's on-load script, one WGraphCreate, one
// WGraphAddCurve per curve and a WGraphStart; the graph library of the resource store (items/js/graph.js,
// loaded by script library bit 2048) places the points over a stretched background picture, draws the
// segments, lets the operator drag the movable points (snapped to the steps, kept within the ranges and
// between their neighbours) and keeps each point's "X|Y" in a hidden input named like a page control
// ("C_" + 4-digit row + 4-digit column), which the page's form posts back.
//
// A graph lives while one page is written: made, given curves and points, rendered, freed; it owns its
// curves.

#include "html/HTMLControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Point flags: 1 fixed, 2 moves in X, 4 moves in Y, 8 may pass its neighbours in X (2 and 4 apply after 1).
namespace TGraphPointFlag {
inline constexpr std::uint8_t Fixed = 1;
inline constexpr std::uint8_t MoveX = 2;
inline constexpr std::uint8_t MoveY = 4;
inline constexpr std::uint8_t PassNeighbours = 8;
} // namespace TGraphPointFlag

class THTMLGraphCurve;

// A curve's point list text as last written, kept by the object that draws the curve again and again (a
// graph page refreshed, an operator watching it): made anew only when the points change.
struct THTMLGraphPointText {
    std::vector<std::uint64_t> key; // flags, id and the numbers' bits of every point
    std::string text;
};

class THTMLGraphCurve {
public:
    struct TPoint {
        double x = 0;
        double y = 0;
        std::int32_t id = 0;
        std::uint8_t flags = 0;
    };
    std::string name; // 127
    std::uint16_t rowBase = 0;
    std::uint16_t column = 0;
    std::string colour; // 31
    std::uint8_t lineWidth = 1;
    // 0 none, 1 X only, 2 Y only, 3 X and Y.
    std::uint8_t editMode = 0;
    std::vector<TPoint> points;

    // Where the drawing object keeps the last point list text (none: made at every rendering).
    THTMLGraphPointText* keptText = nullptr;

    void AddPoint(std::uint8_t flags, std::int32_t id, double x, double y) { points.push_back({ x, y, id, flags }); }
    // The point list as the library reads it: "flags|X|Y[|id];" per point; the kept text when the points
    // are those it was made of.
    std::string PointListText() const;
};

class THTMLGraph : public THTMLControl {
public:
    struct TSettings {
        std::string name; // 127
        std::int32_t pointImage = 0;
        std::uint16_t pointSize = 15;
        std::int32_t backgroundImage = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint16_t gridX = 0;
        std::uint16_t gridY = 0;
        std::uint16_t gridWidth = 0;
        std::uint16_t gridHeight = 0;
        double xStart = 0;
        double xEnd = 0;
        double yStart = 0;
        double yEnd = 0;
        double stepH = 1;
        double stepV = 1;
        std::string xLegend; // 255
        std::string yLegend; // 255
        std::uint8_t precision = 0;
        // The synoptic actor's position (TableLeft, TableTop); 0 and 0 outside an actor.
        std::int32_t tableLeft = 0;
        std::int32_t tableTop = 0;
    };

    THTMLGraph(TNod* node, TSettings settings);

    THTMLGraphCurve& AddCurve(std::string_view name, std::uint16_t rowBase, std::uint8_t editMode,
        std::uint8_t lineWidth, std::string_view colour, std::uint16_t column);
    const TSettings& Settings() const { return m_settings; }
    // Writes the placeholder into the page and the calls into its on-load script.
    void RenderTo(THTMLBuffer& html);
    void Render() override
    {
        if (Builder() != nullptr) RenderTo(*Builder());
    }

private:
    TSettings m_settings;
    std::vector<std::unique_ptr<THTMLGraphCurve>> m_curves;
};

// The script library bit of the graph library.
inline constexpr std::uint16_t kGraphScriptLib = 0x0800;
