#pragma once

// Prepared graphs: saved graph layouts of the graphs folder. A prepared graph (TNodGrphPrep, 432) holds its
// look (legend, background, default scale, font size, refresh) and its tracks as children: trace tracks (434)
// that draw a trace block's history, threshold lines (435) and grids (436). Its page edits the layout and
// shows the graph itself (sub-page 7); the graph actor of the synoptic pages draws it the same way
// (GrphPrepRender).
//
// The track base has no class code of its own: saved trees hold tracks 434 to 436 only.

#include "graph/Graph_Ctrl.h"
#include "html/HTMLGrid.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>

namespace TGraphText {
inline constexpr std::int32_t CustomGraph = 8400001;
inline constexpr std::int32_t HtmlHistory = 8400201;
inline constexpr std::int32_t Drawing = 8400401;
inline constexpr std::int32_t HistoryThreshold = 8400601;
inline constexpr std::int32_t HistoryGrid = 8400801;
inline constexpr std::int32_t CustomGraphs = 8401001;
inline constexpr std::int32_t AddHistory = 8401201;
inline constexpr std::int32_t AddThreshold = 8401401;
inline constexpr std::int32_t AddGrid = 8401601;
inline constexpr std::int32_t GraphGenerator = 8401801;
inline constexpr std::int32_t Scale = 8402001;
inline constexpr std::int32_t TextSize = 8402201;
inline constexpr std::int32_t AutoRefresh = 8402401;
inline constexpr std::int32_t LineThickness = 8402601;
inline constexpr std::int32_t TimeLag = 8402801;
inline constexpr std::int32_t Threshold = 8403001;
inline constexpr std::int32_t Step = 8403201;
inline constexpr std::int32_t SeeHistorical = 8403401;
inline constexpr std::int32_t SeeHistoricalTable = 8403601;
inline constexpr std::int32_t CountValue = 8403801;
inline constexpr std::int32_t LastRecord = 8404001;
inline constexpr std::int32_t Legend = 48969;
inline constexpr std::int32_t Items = 75162;
inline constexpr std::int32_t Histories = 57200;
inline constexpr std::int32_t Unit = 3612701;
inline constexpr std::int32_t Colour = 6792801;
inline constexpr std::int32_t Background = 6793601;
inline constexpr std::int32_t Minimum = 1625801;
inline constexpr std::int32_t Maximum = 1626001;
inline constexpr std::int32_t View = 3705401;
inline constexpr std::int32_t Graphic = 4105101;
inline constexpr std::int32_t Resource = 2903501;
inline constexpr std::int32_t Kind = 69000;
inline constexpr std::int32_t Number = 56400;
} // namespace TGraphText

namespace TGraphSubPage {
inline constexpr std::int32_t Editor = 0;
inline constexpr std::int32_t MoveUp = 2;
inline constexpr std::int32_t MoveDown = 3;
inline constexpr std::int32_t Delete = 4;
inline constexpr std::int32_t Duplicate = 5;
inline constexpr std::int32_t Graph = 7;
} // namespace TGraphSubPage

// What a prepared graph's page posts: the three kinds of track to add.
inline constexpr int kGraphButtonAddTrace = 1;
inline constexpr int kGraphButtonAddThreshold = 2;
inline constexpr int kGraphButtonAddGrid = 3;

// Colour texts of tracks: "#" and six hexadecimal digits; anything else gives the fallback.
std::uint32_t GraphParseColour(std::string_view text, std::uint32_t fallback);

class TNodGrphTrack : public TNodVarString {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGrphTrack);
    static constexpr std::int32_t kPropUnit = 1;
    static constexpr std::int32_t kPropThickness = 2;
    static constexpr std::int32_t kPropColor = 3;
    static constexpr std::int32_t kPropMaximum = 4;
    static constexpr std::int32_t kPropMinimum = 5;
    static constexpr std::int32_t kPropValue = 6;
    static constexpr std::int32_t kPropTracePath = 6;
    static constexpr std::int32_t kPropOffset = 7;

    std::string GetCaption() const override;
    const std::string& Legend() const { return m_value; }
    void SetLegend(std::string_view text);
    // The name prefix of new tracks of the class ("TRKT", "TRKS", "TRKG").
    virtual std::string_view NamePrefix() const { return "TRK"; }
    // The descriptor the graph control takes; false when the track is left out of the graph.
    [[nodiscard]] virtual bool Descriptor(TGraphTrackDesc& desc);
    // The form rows of the track's own kind, after the common ones.
    virtual void WriteKindRows(THTMLPage& /*html*/) { }
    void WriteTrackRows(THTMLPage& html);
    void WriteHTMLPage(THTMLPage& html) override;

protected:
    void FillCommon(TGraphTrackDesc& desc) const;

    std::string m_unit;
    std::int32_t m_thickness = 1;
    std::string m_color = "#000000";
    double m_maximum = 100;
    double m_minimum = -100;
};

class TNodGrphTrackTrace : public TNodGrphTrack {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGrphTrackTrace);
    static constexpr std::int32_t kClassCode = 434;
    std::string_view NamePrefix() const override { return "TRKT"; }
    [[nodiscard]] bool Descriptor(TGraphTrackDesc& desc) override;
    void WriteKindRows(THTMLPage& html) override;
    void PropChanged(TNod& node) override;
    void StateChanged(TNodCommand kind) override;
    // The trace block TracePath designates, nil when none.
    TNod* Target();

private:
    std::int32_t m_offset = 0;
};

class TNodGrphTrackSeuil : public TNodGrphTrack {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGrphTrackSeuil);
    static constexpr std::int32_t kClassCode = 435;
    std::string_view NamePrefix() const override { return "TRKS"; }
    [[nodiscard]] bool Descriptor(TGraphTrackDesc& desc) override;
    void WriteKindRows(THTMLPage& html) override;

private:
    double m_level = 0;
};

class TNodGrphTrackGrid : public TNodGrphTrack {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGrphTrackGrid);
    static constexpr std::int32_t kClassCode = 436;
    std::string_view NamePrefix() const override { return "TRKG"; }
    [[nodiscard]] bool Descriptor(TGraphTrackDesc& desc) override;
    void WriteKindRows(THTMLPage& html) override;

private:
    double m_step = 0;
};

class TNodGrphPrep : public TNodVarSmall {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGrphPrep);
    static constexpr std::int32_t kClassCode = 432;
    static constexpr std::int32_t kPropLibelle = 1;
    static constexpr std::int32_t kPropBckColor = 2;
    static constexpr std::int32_t kPropStartTime = 3;
    static constexpr std::int32_t kPropEchelle = 4;
    static constexpr std::int32_t kPropFontSize = 5;
    static constexpr std::int32_t kPropRefresh = 6;
    static constexpr std::int32_t kGraphWidth = 1000;
    static constexpr std::int32_t kGraphHeight = 650;

    std::string GetCaption() const override;
    const std::string& Libelle() const { return m_libelle; }
    void SetLibelle(std::string_view text);
    const std::string& BckColor() const { return m_bckColor; }
    std::int32_t Echelle() const { return m_echelle; }
    std::int8_t FontSize() const { return m_fontSize; }
    std::int8_t Refresh() const { return m_refresh; }

    // A new track of the class, started, named by its prefix and the first free number.
    TNodGrphTrack* AddTrack(const TNodClass& cls);
    void WriteHTMLPage(THTMLPage& html) override;

private:
    // The track operations of sub-pages 2 to 5 (a POST of level 3 with the track's write level); true when
    // one was asked.
    bool ApplyTrackOperation(THTMLPage& html);
    void WriteEditor(THTMLPage& html);
    void WriteGraphPage(THTMLPage& html);
    void WriteTracksGrid(THTMLPage& html);

    std::string m_libelle;
    std::string m_bckColor = "#FFFFFF";
    std::int32_t m_startTime = 0;
    std::int32_t m_echelle = 3;
    std::int8_t m_fontSize = 10;
    std::int8_t m_refresh = 0;
};

// Makes the graph of the prepared graph in the page (owner the prepared graph), adds its tracks in child
// order and renders it. The actor, when one shows the graph, gives its number to the legend's ids.
void GrphPrepRender(THTMLBuffer& html, TNodGrphPrep& prep, TNod* actor, std::int32_t actorNumber, bool navigationBar,
    bool legend, std::int32_t height, std::int32_t width);

// The tracks grid of a prepared graph's page: the tracks in child order, 10 a page, with the filter row on
// their legends. An installer who may write the prepared graph gets the move, edit, duplicate and delete
// cells (each a POST of the page's form to the prepared graph's sub-page with ITEM) and the three add
// buttons in the footer; anyone else the icon link and the legend.
class THTMLGridGrphTrack : public THTMLGrid {
public:
    static constexpr std::uint32_t kKeyMove = 1;
    static constexpr std::uint32_t kKeyIcon = 2;
    static constexpr std::uint32_t kKeyDuplicate = 3;
    static constexpr std::uint32_t kKeyLegend = 4;
    static constexpr std::uint32_t kKeyMinimum = 5;
    static constexpr std::uint32_t kKeyMaximum = 6;
    static constexpr std::uint32_t kKeyColour = 7;
    static constexpr std::uint32_t kKeyDelete = 8;
    static constexpr std::int32_t kRowsPerPage = 10;

    THTMLGridGrphTrack(TNodGrphPrep& prep, bool editor);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;
    void RenderTrailer() override;

private:
    TNodGrphPrep& m_prep;
    bool m_editor;
};

class TNodClassRegistry;
void RegisterGraphClasses(TNodClassRegistry& registry);
