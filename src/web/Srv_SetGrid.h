#pragma once

// The grids of the set pages: THTMLGridSet lists the members of a set (number, move links, icon, kind,
// legend, value, kill link), THTMLGridFolderSet the sets of the folder of sets (order and duplicate
// buttons, icon link, legend, address, name, member count, free button). Both sort by their text
// columns and are searched through the grid's search row; the member grid is filtered by kind.
//
// Nothing here changes the tree: the member grid's move and kill links lead to the set's page, which
// checks the user's level; the folder grid's buttons post the folder page's own form (never a link),
// naming the set by its place among the sets, and the folder page checks the level and the POST.

#include "html/HTMLGrid.h"

#include <cstdint>
#include <string>

class TNodSet;
class TNodFolderSet;

// Store texts of the columns the set pages do not share with other pages.
namespace TSetGridText {
inline constexpr std::int32_t Kind = 69000; // "Kind"
inline constexpr std::int32_t Label = 69025; // "Label"
inline constexpr std::int32_t Duplicate = 64097; // "Duplicate", as the users list says it
} // namespace TSetGridText

enum class TSetColumn : std::uint8_t {
    None = 0,
    Number = 1,
    Move = 2,
    Icon = 3,
    Kind = 4,
    Legend = 5,
    Value = 6,
    Kill = 7,
};

enum class TFolderSetColumn : std::uint8_t {
    None = 0,
    Move = 1,
    Icon = 2,
    Duplicate = 3,
    Legend = 4,
    Address = 5,
    Label = 6,
    Items = 7,
    Free = 8,
};

// Command fields of the folder grid's buttons: "C_<op><place>", place 1-based among the folder's sets.
namespace TFolderSetOp {
inline constexpr std::int32_t Up = 1;
inline constexpr std::int32_t Down = 2;
inline constexpr std::int32_t Free = 3;
inline constexpr std::int32_t Duplicate = 4;
} // namespace TFolderSetOp

// Commands of a set page's member rows, posted with the member's root path as the button's value.
namespace TSetMemberOp {
inline constexpr std::int32_t Up = 1;
inline constexpr std::int32_t Down = 2;
inline constexpr std::int32_t Kill = 3;
} // namespace TSetMemberOp

class THTMLGridSet : public THTMLGrid {
public:
    // editable: the move and kill columns are shown (the page checked the user's level).
    THTMLGridSet(TNodSet& set, bool editable);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;
    std::string CellText(void* row, std::uint32_t key) override;

    int Digits() const { return m_digits; }

private:
    TNodSet& m_set;
    bool m_editable;
    int m_digits = 1;
};

class THTMLGridFolderSet : public THTMLGrid {
public:
    // editor: a user of level 3 or more, who gets the order, duplicate and free buttons.
    THTMLGridFolderSet(TNodFolderSet& folder, bool editor);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNodFolderSet& m_folder;
    bool m_editor;
};

// The place (1-based) of a set among the sets of its folder, 0 when it is none of them.
std::int32_t FolderSetPlace(const TNodFolderSet& folder, const TNodSet& set);
