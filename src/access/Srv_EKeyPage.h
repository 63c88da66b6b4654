#pragma once

// The key box pages: the folder "EKey" writes a frameset (the key lists beside a side panel of trees), the
// lists of keys by status, the management tab (text export and import) and the editor of one key. The
// grid of keys (THTMLGridEKey) is also the badge reader's key list; the tree of keys by status
// (THTMLTreeEKey) is the side panel's first tree.
//
// Sub-pages of the folder:
//   0 frames, 1-4 keys activated / disactivated / new / old, 5 management, 6 the upload form, 7 the key
//   editor (query "ID=<slot>"), 8 the side panel, 9-13 actions on the key of the ID: 9 owner (query "ITEM"),
//   10 next status, 11 delete, 12 add group GROUPID, 13 remove group GROUPID.
//
// Safety: nothing changes from a GET. The actions (sub-pages 9-13, the buttons, the editor's fields, an
// uploaded file) are taken only from a POST by a user of level 4; the grid's status and delete cells and
// the editor's group links post an empty form of their own. A code given in the editor that another key
// holds is refused (the key keeps its code): two keys never share a code.

#include "access/Srv_EKey.h"
#include "html/HTMLGrid.h"
#include "html/HTMLTree.h"

#include <cstdint>
#include <string>

namespace TEKeyPage {
inline constexpr std::int32_t Frames = 0;
inline constexpr std::int32_t Activated = 1;
inline constexpr std::int32_t Disactivated = 2;
inline constexpr std::int32_t NewKeys = 3;
inline constexpr std::int32_t OldKeys = 4;
inline constexpr std::int32_t Management = 5;
inline constexpr std::int32_t Upload = 6;
inline constexpr std::int32_t Key = 7;
inline constexpr std::int32_t Side = 8;
inline constexpr std::int32_t SetOwner = 9;
inline constexpr std::int32_t NextStatus = 10;
inline constexpr std::int32_t Delete = 11;
inline constexpr std::int32_t AddGroup = 12;
inline constexpr std::int32_t RemoveGroup = 13;
} // namespace TEKeyPage

// Buttons of the folder's pages.
namespace TEKeyButton {
inline constexpr int NewKey = 13;
inline constexpr int Unselect = 15;
inline constexpr int Export = 25;
} // namespace TEKeyButton

// Columns of the key grid, one option bit each.
namespace TEKeyColumn {
inline constexpr std::uint32_t Id = 1;
inline constexpr std::uint32_t Tool = 2;
inline constexpr std::uint32_t Code = 3;
inline constexpr std::uint32_t Legend = 4;
inline constexpr std::uint32_t Owner = 5;
inline constexpr std::uint32_t LastZone = 6;
inline constexpr std::uint32_t ValidationDate = 7;
inline constexpr std::uint32_t ValidationCount = 8;
inline constexpr std::uint32_t Status = 9;
inline constexpr std::uint32_t Delete = 10;
constexpr std::uint32_t Bit(std::uint32_t column) { return 1u << column; }
} // namespace TEKeyColumn

// The status word of a key's list ("Keys activated" ...; "Keys" for 0) and its picture.
std::string EKeyStatusCaption(std::uint8_t status);
std::int32_t EKeyStatusImage(std::uint8_t status);
// The slot number zero-padded to the digit count of the capacity.
std::string EKeySlotText(const TEKeyBox& box, std::int32_t slot);

class THTMLGridEKey : public THTMLGrid {
public:
    // node: the page's node; folder: the key box folder (the key page, the actions); status 0 for any,
    // owner and zone nil for any; columns: TEKeyColumn bits (Owner and LastZone are left out when filtered
    // by them); level: the viewer's level (status links from 3, delete cells as the columns say).
    THTMLGridEKey(TNod* node, TNodEKeyFolder& folder, std::uint8_t status, const TNod* owner, const TNod* zone,
        std::uint32_t columns, std::uint8_t level, std::int32_t rowsPerPage);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNodEKeyFolder& m_folder;
    std::uint8_t m_status;
    const TNod* m_owner;
    const TNod* m_zone;
    std::uint8_t m_level;
};

class THTMLTreeEKey : public THTMLTree {
public:
    using THTMLTree::THTMLTree;
    // A folder item captioned by the status and, under it, every key in use of that status (0: any), owner
    // and zone (nil: any); with links, each opens the key page of the folder in the main frame.
    THTMLTreeItem* AddStatusFolder(THTMLTreeItem* parent, TNodEKeyFolder& folder, std::int32_t selected,
        const TNod* zone, const TNod* owner, std::uint8_t status, bool withLinks);
};
