#pragma once

// The graphs folder "GRAPH" of the process: the operator's entry to histories. Its pages list every trace
// block of the resources (sub-page 0), host the control page that embeds the graph or operating control for
// a trace or a prepared graph (sub-page 1), and list the prepared graphs for viewing (2) or editing (3).
// Moving, deleting and duplicating prepared graphs (sub-pages 4 to 7 with ITEM) and adding one (button 13)
// come by a POST of the page's own form from an installer who may write the node.
//
// It keeps the plain folder's class code, so that saved trees read the same.
// Owns the prepared graphs it holds (as any folder owns its children); registers its menu entries at start.

#include "html/HTMLGrid.h"
#include "tree/Nod.h"

#include <cstdint>
#include <string>
#include <vector>

class TNodGrphPrep;
class TNodFnctTrace;

namespace TGraphFolderPage {
inline constexpr std::int32_t Traces = 0;
inline constexpr std::int32_t Control = 1;
inline constexpr std::int32_t View = 2;
inline constexpr std::int32_t Edit = 3;
inline constexpr std::int32_t MoveUp = 4;
inline constexpr std::int32_t MoveDown = 5;
inline constexpr std::int32_t Delete = 6;
inline constexpr std::int32_t Duplicate = 7;
} // namespace TGraphFolderPage

// The AcxParams text of the control page: "GRPH=" 7 (above level 2) or 1, then the prepared graph (GRPP) or
// the trace (MOTRA, backslashes turned into slashes) the query names, then "NOP=|".
std::string GraphAcxParams(std::uint8_t userLevel, const std::string* prepa, const std::string* motra);

class TNodGraphFolder : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGraphFolder);
    static constexpr std::int32_t kPropPlotwing = 1;

    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;
    // Operators read the histories; installers edit the prepared graphs.
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
    TNodGrphPrep* AddPrep(std::string_view legend);
    bool Plotwing() const { return m_plotwing; }

private:
    void AddMenuEntries();
    bool ApplyPrepOperation(THTMLPage& html);
    void WriteTraces(THTMLPage& html);
    friend class THTMLGridGraphFolder;
    void WriteControlPage(THTMLPage& html);
    void WritePreps(THTMLPage& html, bool editable);

    bool m_plotwing = false;
};

// The traces grid of the graphs folder's sub-page 0: every trace block below the resource folder that the
// user may read, in tree order, kept when the grid's filter text (the session's, "GF_<id>") is empty or found
// in its caption ignoring case. The walk only tests captions and levels; the grid holds the shown page's rows
// alone, so that the record counts and last dates (which read the trace files) cost what the page shows.
class THTMLGridGraphFolder : public THTMLGrid {
public:
    static constexpr std::uint32_t kKeyGraph = 1;
    static constexpr std::uint32_t kKeyTable = 2;
    static constexpr std::uint32_t kKeyOrigin = 3;
    static constexpr std::uint32_t kKeyResource = 4;
    static constexpr std::uint32_t kKeyLegend = 5;
    static constexpr std::uint32_t kKeyNumber = 6;
    static constexpr std::uint32_t kKeyKind = 7;
    static constexpr std::uint32_t kKeyCount = 8;
    static constexpr std::uint32_t kKeyLast = 9;

    // origin: the "See the Origin Ressource" column (level 4 and above); number: the QorNet "No." column.
    THTMLGridGraphFolder(TNodGraphFolder& folder, bool origin, bool number);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;
    void RenderTrailer() override;
    // The blocks the filter keeps (all of them, not only the page's).
    std::int32_t Listed() const { return m_listed; }

private:
    TNodGraphFolder& m_folder;
    std::int32_t m_listed = 0;
};

// The prepared graphs grids of sub-pages 2 (read-only) and 3 (editable, for installers): the prepared graphs
// in child order, kept by the grid's search text (in the caption, or in the editable grid the name too,
// ignoring case). Moving, duplicating and deleting post the page's form to the folder's sub-pages 4 to 7.
class THTMLGridGrphPrep : public THTMLGrid {
public:
    static constexpr std::uint32_t kKeyMove = 1;
    static constexpr std::uint32_t kKeyView = 2;
    static constexpr std::uint32_t kKeyEdit = 3;
    static constexpr std::uint32_t kKeyDuplicate = 4;
    static constexpr std::uint32_t kKeyLegend = 5;
    static constexpr std::uint32_t kKeyLabel = 6;
    static constexpr std::uint32_t kKeyDelete = 7;

    THTMLGridGrphPrep(TNodGraphFolder& folder, bool editable);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNodGraphFolder& m_folder;
    bool m_editable;
};
