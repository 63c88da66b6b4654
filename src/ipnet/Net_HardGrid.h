#pragma once

// THTMLGridNet: the network list of the hardware folder's page as a grid. It lists the IP hub, then the
// folder's networks in order, sortable by legend, label, kind and status and filtered by kind. For a user
// who may edit, the networks a user made get a duplicate and a delete button: buttons of the page's own
// form that post the network's path under the folder's command codes (the folder decides, with its own
// level checks); the hub and what program code made get neither.

#include "html/HTMLGrid.h"

#include <cstdint>
#include <string>

class TNodHard;

enum class TNetColumn : std::uint8_t {
    None = 0,
    Duplicate = 1,
    Legend = 2,
    Label = 3,
    Kind = 4,
    Status = 5,
    Delete = 6,
};

class THTMLGridNet : public THTMLGrid {
public:
    // duplicateColumn and deleteColumn: the folder's command columns that its buttons post.
    THTMLGridNet(TNodHard& folder, bool editable, std::int32_t duplicateColumn, std::int32_t deleteColumn);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override
    {
        return CompareCellText(first, second, key);
    }

private:
    void CommandButton(
        TNod& node, std::int32_t column, std::int32_t image, std::string_view help, std::string_view confirm);

    TNodHard& m_folder;
    bool m_editable;
    std::int32_t m_duplicateColumn;
    std::int32_t m_deleteColumn;
};
