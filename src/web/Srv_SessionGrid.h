#pragma once

// The sessions list as a grid: THTMLGridSessions lists the live sessions of the sessions folder, newest
// first, sortable by every column but the two link columns, filtered by user, searched in the user's
// label and the client address. A manager (installer or more) gets a kill button per session but their
// own: a button of the page's form, posted, never a link.

#include "html/HTMLGrid.h"

#include <cstdint>
#include <string>

class TNodSessionFolder;
class TSessionItem;

enum class TSessionColumn : std::uint8_t {
    None = 0,
    Number = 1,
    Variables = 2,
    User = 3,
    Begin = 4,
    Refresh = 5,
    UserAction = 6,
    Length = 7,
    Temporizing = 8,
    Kill = 9,
};

// Store texts of the columns.
namespace TSessionGridText {
inline constexpr std::int32_t Begin = 52001; // "Begin"
inline constexpr std::int32_t UserAction = 52101; // "User action"
inline constexpr std::int32_t Length = 52201; // "Length"
inline constexpr std::int32_t Temporizing = 52301; // "Temporizing"
inline constexpr std::int32_t Number = 52401; // "Number"
inline constexpr std::int32_t Address = 52501; // "Address"
inline constexpr std::int32_t User = 60769; // "User"
inline constexpr std::int32_t Refresh = 40257; // "Refresh"
} // namespace TSessionGridText

class THTMLGridSessions : public THTMLGrid {
public:
    // manager: the viewer may end other sessions (the kill column is shown). now: local seconds, the
    // reference of the "Length" column.
    THTMLGridSessions(TNodSessionFolder& folder, bool manager, std::int32_t now);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNodSessionFolder& m_folder;
    bool m_manager;
    std::int32_t m_now;
};
