#pragma once

// The history graph written into a page as HTML and a drawing script: an optional legend, a bordered division
// holding a script that draws the time axis and every track through the graph drawing library of the resource
// store (script library bit 0x4000), and an optional navigation bar. The server only emits calls to the
// library; the browser draws.
//
// Holds nothing beyond what THTMLCtrlGrph holds; writes into its builder.

#include "graph/Graph_Ctrl.h"

#include <string>

// Store items and texts of the graph.
namespace TGraphItem {
inline constexpr std::int32_t First = 24891; // to the first sample
inline constexpr std::int32_t BackWindow = 25537;
inline constexpr std::int32_t BackStep = 25034;
inline constexpr std::int32_t ForwardStep = 25136;
inline constexpr std::int32_t ForwardWindow = 25387;
inline constexpr std::int32_t Latest = 25244; // to the latest samples
inline constexpr std::int32_t TextMinute = 1673001;
inline constexpr std::int32_t TextHour = 1673201;
inline constexpr std::int32_t TextDay = 1631601;
inline constexpr std::int32_t TextWeek = 2750600;
inline constexpr std::int32_t TextMonth = 1631801;
inline constexpr std::int32_t TextYear = 1632001;
} // namespace TGraphItem

// The value scale of a track: rows run from 0 (maximum) to the graph's height (minimum).
struct TGraphValueScale {
    double maximum = 0.0;
    double minimum = 0.0;
    std::int32_t height = 0;
    std::int32_t Row(double value) const; // GraphValueToY
};

// The value rounded to 5 significant digits.
double GraphRound5(double value);
// The window bound as the navigation bar writes it: DD/MM/YY HH:MM up to the Half-day, DD/MM/YY above, the
// first of the month on the Year.
std::string GraphTimeLabel(int scale, TKernelTime t);

class THTMLCtrlGrphHTML : public THTMLCtrlGrph {
public:
    THTMLCtrlGrphHTML(THTMLBuffer& html, TNod* owner, const TGraphSettings& settings);

    void Init(std::string_view name = {}) override;
    void Render() override;
    void WriteLegend() override;
    void WriteNavigationBar(int top, int left, bool withBounds, int width, int height) override;

    // The number in the legend's element ids: the actor's, or one of the page's own.
    std::int32_t LegendNumber() const;
    TGraphValueScale ValueScale(const THCGTrace& track) const;

    // Writes one track (index from 1) with the background colour text.
    void DrawTrack(THCGTrace& track, int index, const std::string& background);

private:
    void WriteTimeAxis();
    void WriteNavButton(std::int32_t image, const std::string& name, std::int32_t value);
    void WriteScaleSelect();
    std::string PageUrlText() const;
};

// Makes the graph in the builder (owned by it, freed at the page end) and initialises it.
THTMLCtrlGrphHTML& MakeGraph(
    THTMLBuffer& html, TNod* owner, const TGraphSettings& settings, std::string_view name = {});
