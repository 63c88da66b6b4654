#pragma once

// The users list as a grid: THTMLGridUsers lists the users of the users folder, sortable by every
// column but the icon and copy buttons, filtered by level, searched in identity, name and mail; its
// columns are the viewing user's own choice, kept in that user's property "PrefUsers"
// (TNodPropGridPrefUsers), so that they are found again at the next login and after a restart.

#include "html/HTMLGrid.h"
#include "html/HTMLGridPref.h"

#include <cstdint>
#include <string>

class TNodFolderUser;
class TNodUser;

// Column choices of the users table, as the layout saves them (by name) and the grid knows them (by key).
enum class TUserColumn : std::uint8_t {
    None = 0,
    Icon = 1,
    Duplicate = 2,
    Identity = 3,
    Level = 4,
    Planning = 5,
    Name = 6,
    Mail = 7,
    Enabled = 8,
    Role = 9,
    Sessions = 10,
    SessionTL = 11,
};
inline constexpr std::size_t kUserColumnEntries = 12; // entry 0 included

// Store texts of the columns that the user pages do not have already.
namespace TUserGridText {
inline constexpr std::int32_t Icon = 94433; // "Icon"
inline constexpr std::int32_t Name = 94465; // "Name"
inline constexpr std::int32_t Role = 94497; // "Account"
inline constexpr std::int32_t Sessions = 94545; // "Sessions"
inline constexpr std::int32_t SessionTL = 94593; // "Session lifetime (min.)"
inline constexpr std::int32_t Yes = 94721; // "Yes"
inline constexpr std::int32_t No = 94753; // "No"
} // namespace TUserGridText

class TNodPropGridPrefUsers : public TNodPropGridPref {
public:
    DORVAN_NOD_CLASS(TNodPropGridPrefUsers);
    void StateChanged(TNodCommand kind) override;
    std::string GetColumnText(std::uint8_t choice) const override;
    std::int32_t GetColumnCaptionId(std::uint8_t choice) const override;
};

class THTMLGridUsers : public THTMLGrid {
public:
    // admin: the viewer may copy users (the copy column is offered).
    THTMLGridUsers(TNodFolderUser& folder, bool admin);

    // The columns of a layout, or the default ones without.
    void ApplyLayout(const TNodPropGridPref* pref);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;
    std::string CellText(void* row, std::uint32_t key) override;
    void AddPrefColumn(std::uint8_t choice) override;

private:
    TNodFolderUser& m_folder;
    bool m_admin;
};
