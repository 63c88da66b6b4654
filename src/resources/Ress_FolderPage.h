#pragma once

// The pages that show the resources below a node (Ress_FolderPage.cpp): the grid of resources with their
// status, value (or sprite) and acknowledgement, its text export "ETAT.Txt", the status list of a subtree
// (sub-page 14 of folders and resources), the folder page with its child grid, the folder actions on children
// (move, copy, delete, create, move in), the menu of the resource folder with the tree of all resources and
// the box that adds resources, and the statistics page.
//
// Safety: the actions and the acknowledgements act only for a POST of the page's own form, by a user whose
// level reaches the write level of the node that changes (and 3 for the folder actions) and, for an
// acknowledgement, whose command groups meet the resource's; an unknown ITEM does nothing. Texts of the tree
// are escaped in the grid and the tree; in the export a TAB, CR or LF of a text is a blank and a text with a
// double quote is quoted, so that every line has the header's fields.

#include "html/HTMLTree.h"
#include "resources/RessToolJrnl.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <string>

class TNodFolderRessource;
class TNodRess;

// The settings of a resource grid, given at its creation.
struct TRessGridSettings {
    bool flat = false; // the node's own children (folders included), else its subtree's resources
    std::uint8_t statusFilter = 0; // 0 all, 1 witness on, 2 witness on and not acknowledged, 3 not enabled
    bool showFaulty = true;
    bool acknowledge = false; // unacknowledged statuses become acknowledgement buttons
    TAttribSet viewSet {}; // a resource is listed when its groups meet it
    TAttribSet commandSet {}; // and may be acknowledged when they meet this
    bool siteColumn = false;
    bool popupColumn = false;
    bool updateColumn = false; // "Updating": the sites' last exchange
    bool inActor = false; // drawn inside a synoptic actor: no QOR-NET number column
    std::string siteFilter; // the root path of a site (":" the station); empty: the request's, else all
    TNod* zone = nullptr; // the zone filter ("ZONE"), nil for none
    std::int32_t rowsPerPage = 0; // 0: fitted to the browser's window
};

// The site filter is the site-attached grid's: the settings' root path, else the request's parameter.
class THTMLGridRessource : public THTMLGridSiteAttached {
public:
    THTMLGridRessource(TNod* node, const TRessGridSettings& settings);

    // A grid of one resource (the sprite tab's preview).
    void AddResource(TNodRess& ress);

    // With no state filter, no zone and no site filter, the list's rows in their order are those the resource
    // folder kept for the same key (TRessKeptRows), loaded and sorted again only when it moved: the grid then
    // holds the current page's rows alone. Otherwise every row is loaded and sorted.
    void Prepare() override;
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;
    std::string CellText(void* row, std::uint32_t key) override;
    void RenderHeader() override;
    // The rows as text: a header line, then a line per row, fields separated by TAB, lines ended by CR LF.
    void WriteText(std::string& out);

    // Whether the grid lists the node, by the settings (resources pass the filters, folders in flat mode).
    [[nodiscard]] bool Lists(TNod& node);

    static constexpr std::uint32_t kKeySite = 1;
    static constexpr std::uint32_t kKeyRessNum = 2;
    static constexpr std::uint32_t kKeyLegend = 3;
    static constexpr std::uint32_t kKeyIcon = 5;
    static constexpr std::uint32_t kKeyZone = 6;
    static constexpr std::uint32_t kKeyStatus = 7;
    static constexpr std::uint32_t kKeyValue = 8;
    static constexpr std::uint32_t kKeyPopup = 9;
    static constexpr std::uint32_t kKeyUpdating = 10;

private:
    void AddColumns();
    [[nodiscard]] bool ShowsRessNumber() const;

    TRessGridSettings m_settings;
    bool m_single = false;
};

// The tree of the resource folder: resource folders and resources, each item carrying the node's root path,
// its caption and its icon; an inactive resource is greyed.
class THTMLTreeRess : public THTMLTree {
public:
    using THTMLTree::THTMLTree;
    // The subtree of the folder below the parent item (the roots for nil).
    static void AddResources(THTMLTree& tree, THTMLTreeItem* parent, TNod& folder, const TNod* selected);
    // An item for every node of the class below the node (the resource folder when nil), in pre-order.
    static void AddNodesOfClass(
        THTMLTree& tree, THTMLTreeItem* parent, TNod* node, const TNodClass& cls, const TNod* selected);
};

// The actions on the children of a folder or a resource (sub-pages 27 to 31, see Ress_Page.h), done for a
// POST only; the sub-page the page then shows (7 after an action).
std::int32_t RessDoFolderActions(THTMLPage& html, TNod& node, std::int32_t subPage);
// Sub-page 14: the status list of the node's subtree, its acknowledgement and its export.
void RessWriteStatusList(THTMLPage& html, TNod& node);
// The page of a resource folder (the resource folder's or a user folder's).
void RessWriteFolderPage(THTMLPage& html, TNod& folder);
// The preview grid of one resource.
void RessWriteOneRowGrid(THTMLPage& html, TNodRess& ress);
// The folder menu with the node selected (sub-page 26 of a resource).
void RessWriteMenuEntry(THTMLPage& html, TNod& node);
// The menu of the resource folder: the tree and the add box; "#" when a post selected or made a node. On a
// page of its own (ownPage) it opens the page's form, else it is written into the choice panel's.
std::string RessWriteFolderMenu(THTMLPage& html, TNodFolderRessource& folder, bool ownPage);
// The trace blocks of the resources (their FNCT folders and the folders below) and their files' total size.
// One look at each registered resource and one at each node of the FNCT folders that hold something: the
// work grows with the resources and their blocks, never with the rest of their nodes (nodesLooked counts it).
struct TRessHistoryFigures {
    std::int32_t blocks = 0;
    std::uint64_t bytes = 0;
    std::uint64_t nodesLooked = 0;
};
TRessHistoryFigures RessCountHistories(TNodFolderRessource& folder);
// Sub-page 34 of the resource folder: the machine's memory and the traces' files.
void RessWriteStatistics(THTMLPage& html, TNodFolderRessource& folder);

// The sub-pages of the resource folder's own pages.
namespace TRessFolderPage {
inline constexpr std::int32_t Status = 33;
inline constexpr std::int32_t Statistics = 34;
// The posted buttons of the status list.
inline constexpr int kBack = 19;
inline constexpr int kExport = 25;
inline constexpr int kRefresh = 26;
} // namespace TRessFolderPage
