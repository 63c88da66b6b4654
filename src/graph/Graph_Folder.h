#pragma once

// The graphs folder "GRAPH" of the process: the operator's entry to histories. Its pages list every trace
// block of the resources (sub-page 0), host the control page that embeds the graph or operating control for
// a trace or a prepared graph (sub-page 1), and list the prepared graphs for viewing (2) or editing (3).
// Moving, deleting and duplicating prepared graphs (sub-pages 4 to 7 with ITEM) and adding one (button 13)
// come by a POST of the page's own form from an installer who may write the node.
//
// It keeps the plain folder's class code, so that saved trees read the same.
// Owns the prepared graphs it holds (as any folder owns its children); registers its menu entries at start.

#include "tree/Nod.h"

#include <cstdint>
#include <string>

class TNodGrphPrep;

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
    void WriteControlPage(THTMLPage& html);
    void WritePreps(THTMLPage& html, bool editable);

    bool m_plotwing = false;
};
