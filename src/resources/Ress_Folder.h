#pragma once

// The resource folder (TNodFolderRessource, the process folder's child 9 "RESS"): the one root of all
// resources of a tree. It keeps the list of the started resources and resource folders, hands out resource
// names (R00001, R00002 ...; RO0012 for a numbered one made by code), creates resources by class code, finds
// them by number, title or site label, builds the catalogue of the resource classes offered to users, and at
// every scheduler pass folds the statuses of all resources into per-status sets of groups and equipment,
// which the attribute node reads to show the groups' and equipment's states (and which tells each resource
// whether its equipment is in service). TNodRessFolder is the user folder that groups resources.
//
// Owns its registration list (pointers, not owners: a resource leaves the list when it stops) and the
// catalogue; installs itself on the attribute node as its status source and resource view while it runs and
// takes both back when it stops or goes (keeping no pointer to the attribute node, which may go first).
// A station holds tens of thousands of resources: registering, leaving, the test of registration and the
// choice of a free name cost the same whatever their count (an index of the list's places, the empty places
// packed at the next reading of the list, and a count of the registered names of each number).

#include "resources/Ress.h"
#include "tree/Nod.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_Set.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class THTMLGrid;

// Property IDs of the resource folder.
namespace TRessFolderProp {
inline constexpr std::int32_t PrefGRS = 1;
inline constexpr std::int32_t QNLibRess = 2;
inline constexpr std::int32_t ClearIOLib = 3;
} // namespace TRessFolderProp

// What a list of resources chose its rows by, besides the rows' states: the list (1 the status page, 2 a
// resource grid), the selection, the class filter, whether folders are listed, the viewer (every resource from
// level 3, else those meeting the user's view groups) and the order.
struct TRessRowsKey {
    std::uint8_t list = 0;
    const TNod* scope = nullptr;
    bool childrenOnly = false;
    std::int32_t classCode = 0;
    bool folders = true;
    bool seesAll = false;
    const TNod* user = nullptr;
    TAttribSet viewSet {};
    std::int32_t sort = 0; // the signed key of the sorted column, 0 for none
    // The tree's paths (a move changes what lies under the selection) and the folder's listing generation.
    std::uint64_t pathGeneration = 0;
    std::uint64_t listingGeneration = 0;
    // What pages show of the nodes (the captions an order reads), when the order reads it.
    std::uint64_t shownGeneration = 0;
    bool operator==(const TRessRowsKey&) const = default;
};

// The rows of the last list that could keep them, in the list's order: the next page of the same list is cut
// from them while its key stays, so that a page costs its rows, not the whole folder.
struct TRessKeptRows {
    bool valid = false;
    TRessRowsKey key;
    std::vector<TNod*> rows;

    // Gives the grid the rows of its current page, cut from the kept list, its pager set to the whole list.
    void AddPageTo(THTMLGrid& grid) const;
};

class TNodFolderRessource : public TNodMajor, private TSetResourceView {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFolderRessource);
    ~TNodFolderRessource() override;

    static constexpr std::size_t kCatalogueMax = 100;
    static constexpr std::int32_t kClassCodeMax = 1024;

    // ---- registration (kind 2 and 4 of every resource and resource folder)
    [[nodiscard]] bool Register(TNod& node);
    void Unregister(TNod& node);
    [[nodiscard]] bool IsRegistered(const TNod& node) const;
    std::int32_t RessCount() const { return m_ressCount; }
    std::int32_t SiteCount() const { return m_siteCount; }
    [[nodiscard]] bool HasSites() const { return m_siteCount != 0; }
    // In the order of registration.
    const std::vector<TNod*>& Registered() const
    {
        PackList();
        return m_list;
    }
    // A registered node's name changed (TNodRess and TNodRessFolder tell it): the names taken follow.
    void NameChanged(const TNod& node);
    // Moved by every registration and unregistration and by a change of a resource's view groups or enabled
    // state: what a kept list (TRessKeptRows) chose stays right while it stays.
    std::uint64_t ListingGeneration() const { return m_listingGeneration; }
    void ListingChanged() { ++m_listingGeneration; }
    TRessKeptRows& KeptStatusRows() { return m_keptStatusRows; }
    TRessKeptRows& KeptGridRows() { return m_keptGridRows; }
    // The nodes the lists of resources have tested so far (the work a list costs, read by the tests).
    std::uint64_t ListedNodesTested() const { return m_listedNodesTested; }
    void CountListedNodesTested(std::uint64_t n) { m_listedNodesTested += n; }

    // ---- names and creation
    // The next free "R" + five digits; the counter runs on from the last name tried and is reset by every
    // unregistration, so a freed name is handed out again.
    std::string NextFreeName();
    std::int32_t NameCounter() const { return m_nameCounter; }
    // The numbers NextFreeName has looked at since the folder was made (what a test of its cost counts).
    std::uint64_t NameProbes() const { return m_nameProbes; }
    TNodRess* CreateResourceAutoName(const TNodClass& cls, TNod* parent = nullptr);
    TNodRess* CreateResourceNamed(const TNodClass& cls, TNod* parent, std::string_view name);
    TNod* CreateFolder(TNod* parent = nullptr);
    // A resource class gives a resource, the folder class a folder; any other code nothing.
    TNod* CreateByCode(std::int32_t code, TNod* parent = nullptr);
    // Finds or makes (and starts) the child of that class and name, or "RO" + the number on four digits
    // without a name; the number is its creation tag (built-in).
    TNodRess* CreateResource(const TNodClass& cls, TNod* parent, std::int32_t number, std::string_view name);

    // ---- lookups
    TNodRess* FindResourceByNumber(std::int32_t number) const;
    TNodRess* FindResourceByTitle(std::string_view title) const;
    // The caption of the node when it is an import/export site, else of its nearest site ancestor; empty
    // without one (the sites come with the remote-site exchange).
    static std::string GetSiteLabel(const TNod& node);

    // ---- the status fold
    // One fold of every registered resource's status into the per-status sets; what the tick runs. The sets
    // are made again only when a resource said that something they read changed, or the equipment folder's
    // count or in-service set did: otherwise they are those of the last fold.
    void FoldStatus();
    void MarkFoldDirty() { m_foldDirty = true; }
    const TAttribStatusMaps& StatusMaps() const { return m_maps; }

    // ---- the catalogue of resource classes, built on first use
    const std::vector<TRessCatalogEntry>& Catalogue();

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    // Every logged-in user reads the resource pages (each resource by the user's view groups), wherever the
    // folder stands in the tree.
    std::uint8_t ReadLevel() const override { return 1; }
    // The folder page, the status list, the statistics, and the menu with the tree of the resources
    // (Ress_FolderPage.cpp); page 33 is the resource status page, with its menu (resources/RessToolStatus.h).
    void WriteHTMLPage(THTMLPage& html) override;
    std::string WriteHTMLMenu(THTMLPage& html) override;

private:
    // ---- TSetResourceView: what the attribute pages and the zones read of the resources
    const TNodClass& ResourceClass() const override { return TNodRess::StaticClass(); }
    TNod* ResourceFolder() const override { return const_cast<TNodFolderRessource*>(this); }
    [[nodiscard]] bool Enabled(TNod& resource) const override;
    const TAttribSet* Groups(TNod& resource) const override;
    int ClassOf(TNod& resource) const override;
    int EquipmentOf(TNod& resource) const override;
    TNod* GroupProperty(TNod& resource) const override;
    TNod* ClassProperty(TNod& resource) const override;
    [[nodiscard]] bool ZoneAlarm(TNod& subscriber, bool& inAlarm, bool& newAlarm) const override;

    void Install(bool on);
    // Drops the places of the nodes that left from the list (and from the resources' list, made again from
    // it); the lists are read only through here.
    void PackList() const;
    // The number of a name "R" + five digits (any case), 0 for any other name.
    static std::int32_t NameNumber(std::string_view name);
    void CountName(std::int32_t number, int delta);
    TNodRess* MakeResource(const TNodClass& cls, TNod& parent, std::string_view name, std::int32_t tag);

    // The registered nodes; a node that leaves leaves a nil place, dropped by PackList (mutable: the lists
    // are packed when they are read, so that a folder of N resources that all stop costs N, not N * N).
    mutable std::vector<TNod*> m_list;
    // Resources only, in the order of the list: the fold walks them without testing classes.
    mutable std::vector<TNodRess*> m_resources;
    mutable std::size_t m_listHoles = 0;
    struct TRegistration {
        std::uint32_t at = 0; // the node's place in m_list
        std::int32_t number = 0; // the number of its name counted in m_nameUse, 0 for none
    };
    mutable std::unordered_map<const TNod*, TRegistration> m_registered;
    // How many registered nodes bear the name "R" + five digits of each number (index: the number).
    std::vector<std::uint32_t> m_nameUse;
    std::uint64_t m_nameProbes = 0;
    std::vector<TNod*> m_scratch;
    std::uint64_t m_listingGeneration = 0;
    TRessKeptRows m_keptStatusRows;
    TRessKeptRows m_keptGridRows;
    std::uint64_t m_listedNodesTested = 0;
    std::int32_t m_ressCount = 0;
    std::int32_t m_siteCount = 0;
    std::int32_t m_nameCounter = 0;
    TAttribStatusMaps m_maps {};
    bool m_foldDirty = true;
    int m_foldEquipmentCount = -1;
    TAttribSet m_foldInService {};
    std::vector<TRessCatalogEntry> m_catalogue;
    bool m_catalogueBuilt = false;
    bool m_qnLibRess = false;
};

// The user folder of resources (class code 651): its value is its label.
class TNodRessFolder : public TNodVarStr63 {
public:
    DORVAN_NOD_CLASS(TNodRessFolder);
    void StateChanged(TNodCommand kind) override;
    void SetName(std::string_view name) override;
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;
};

// Whether the node is an import/export site (the sites come with the exchange model: until then none is).
// The one test of it: the site columns and filters of the tables all ask here.
[[nodiscard]] bool RessIsSite(const TNod& node);
// The date of a site's last exchange in date format 2, empty for any other node and for a site that never
// exchanged (the "Updating" columns of the grids).
std::string RessSiteExchangeText(TNod& node);
// Whether the process that holds the resource folder numbers its resources for QorNet (its "QorNet" switch):
// the grids then show the resource numbers.
[[nodiscard]] bool RessQorNetOn(const TNodFolderRessource& folder);
// The link toward the resource's site (its Info's URLInfo) when a browser may open it from a grid: a relative
// link or one of http, https, ftp or mailto; a script or data link is never offered. Empty otherwise.
std::string RessInfoLink(TNodRess& ress);
// The same test of a link text: the link without its outer blanks, or empty when it is refused.
std::string RessInfoLinkAllowed(std::string_view text);
// The resource folder of the running tree, nil when there is none.
TNodFolderRessource* ResourceFolder();
// The site label of a resource for its journal events.
std::string RessSiteLabel(const TNod& node);

void RegisterRessFolderClasses(TNodClassRegistry& registry);
