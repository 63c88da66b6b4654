#pragma once

// The resource status page (page 33 of the resource folder) and its menu: one table of resources with
// their icons, alarm flag, legend, state, site, zone, class, equipment and times, narrowed by a selection
// (all resources, the root's children, a set, a resource's or a folder's children) and by the state and
// attribute filters of the menu. The operator's choices live in the session ("ItemSet", "VUVClass",
// "GRSEquipment", "ItemZone", "GRSOption", "StatRefresh").
//
// Query parameters only select and navigate. Acknowledging a resource and copying the list into a new set
// come only from a POST of the page's own form, and need the user's command right on the resource (its
// GroupCmd groups and level) or level 3 for the set. Every text of a resource or a peer (captions, states,
// site labels) is escaped by the builder; the export cuts TAB, CR and LF out of every field, so that each
// line has as many fields as its header.

#include "html/HTMLGrid.h"
#include "html/HTMLGridPref.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <string>
#include <vector>

class TNodFolderRessource;
class TNodAttribZone;
class TNodRess;
struct TRessRowsKey;

// The status table's columns, as its layout saves them (by name) and the grid knows them (by key).
enum class TGRSColumn : std::uint8_t {
    None = 0,
    IconRess = 1,
    IconProperty = 2,
    IconFlag = 3,
    IconNote = 4,
    IconEvent = 5,
    IconInfoLink = 6,
    IconSyn = 7,
    IconManuel = 8,
    Sprite = 9,
    Kind = 10,
    RessNum = 11,
    RLegend = 12,
    RStatus = 13,
    RSite = 14,
    RZone = 15,
    RClass = 16,
    REquipment = 17,
    RRefresh = 18,
    DateGMTA = 19,
    DateGMTD = 20,
    DureeA = 21,
};
inline constexpr std::size_t kGRSColumnEntries = 22; // entry 0 included

class TNodPropGridPrefGRS : public TNodPropGridPref {
public:
    DORVAN_NOD_CLASS(TNodPropGridPrefGRS);
    void StateChanged(TNodCommand kind) override;
    std::string GetColumnText(std::uint8_t choice) const override;
    std::int32_t GetColumnCaptionId(std::uint8_t choice) const override;
};

// The state filter bits: a set bit leaves out the resources it describes.
namespace TGRSFilter {
inline constexpr std::uint16_t NoFolders = 1u << 0;
inline constexpr std::uint16_t Disabled = 1u << 1; // "GRSFilterEtat" 2: only the disabled
inline constexpr std::uint16_t Enabled = 1u << 2; // "GRSFilterEtat" 1: only the enabled
inline constexpr std::uint16_t WitnessOff = 1u << 3;
inline constexpr std::uint16_t WitnessOn = 1u << 4;
inline constexpr std::uint16_t NoFault = 1u << 5;
inline constexpr std::uint16_t InFault = 1u << 6;
inline constexpr std::uint16_t Automatic = 1u << 7;
inline constexpr std::uint16_t Manual = 1u << 8;
inline constexpr std::uint16_t Unmanaged = 1u << 9;
inline constexpr std::uint16_t Managed = 1u << 10;
inline constexpr std::uint16_t AlarmOff = 1u << 11;
inline constexpr std::uint16_t AlarmOn = 1u << 12;
inline constexpr std::uint16_t NotAcked = 1u << 13;
inline constexpr std::uint16_t Acked = 1u << 14;
} // namespace TGRSFilter

// One filter parameter and the two bits it sets for its values 1 and 2.
struct TGRSFilterParam {
    const char* name;
    std::uint16_t bitFor1;
    std::uint16_t bitFor2;
};
extern const TGRSFilterParam kGRSFilterParams[7];
// The filter bits after one filter parameter with that value.
std::uint16_t GRSApplyFilterParam(std::uint16_t bits, const TGRSFilterParam& param, std::int32_t value);
// Whether a resource passes the filter bits.
[[nodiscard]] bool GRSPassesFilter(TNodRess& ress, std::uint16_t bits);

// The posted commands of the page: "C_<op>0000" with the resource's root path (or the new set's name).
namespace TGRSOp {
inline constexpr std::int32_t Ack = 1;
inline constexpr std::int32_t CopyToSet = 2;
} // namespace TGRSOp
namespace TGRSCode {
inline constexpr int LevelUp = 19;
inline constexpr int Export = 25;
inline constexpr int Refresh = 26;
} // namespace TGRSCode
inline constexpr std::int32_t kRessStatusPage = 33;

class THTMLGridRessStatus : public THTMLGrid {
public:
    THTMLGridRessStatus(TNodFolderRessource& folder, bool requestManaged, std::int32_t rowsPerPage);

    void ApplyLayout(const TNodPropGridPref* layout);

    TNod* Scope() const { return m_scope; }
    void SetScope(TNod* scope, bool childrenOnly)
    {
        m_scope = scope;
        m_childrenOnly = childrenOnly;
    }
    [[nodiscard]] bool ChildrenOnly() const { return m_childrenOnly; }
    // The scope node alone is the list (a resource's own state).
    void SetScopeAlone(bool alone) { m_scopeAlone = alone; }
    // Only the resources whose groups meet the set are listed (an actor's Group parameter); off by default.
    void SetGroupFilter(const TAttribSet& groups)
    {
        m_groups = groups;
        m_groupFilter = true;
    }
    void SetClassFilter(std::int32_t code) { m_classCode = code; }
    std::int32_t ClassFilter() const { return m_classCode; }
    std::uint16_t FilterBits() const { return m_filterBits; }
    void SetFilterBits(std::uint16_t bits) { m_filterBits = bits; }
    void SetEquipment(std::int32_t equipment) { m_equipment = equipment; }
    void SetZone(TNodAttribZone* zone) { m_zone = zone; }
    const std::string& Title() const { return m_title; }

    // ---- THTMLGrid
    // Without a sort, a filter on the resources' states, a zone, an equipment or a set, the list's rows are
    // those the folder kept for the same key (TRessKeptRows), chosen again only when it moved: the grid then
    // holds the current page's rows alone. Otherwise every row is loaded as LoadRows says.
    void Prepare() override;
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;
    std::string CellText(void* row, std::uint32_t key) override;
    void AddPrefColumn(std::uint8_t choice) override;
    void ExportText(std::string& out, char separator) override;

private:
    void ReadRequest();
    [[nodiscard]] bool Admits(TNod& node);
    // The title before its count; the count and the cut after the rows are known.
    void BeginTitle();
    void EndTitle(std::size_t count);
    // The admitted rows of the folder's registration list (or the set's members), in their order.
    void CollectRows(std::vector<TNod*>& rows);
    // Whether the list's rows read nothing but what TRessRowsKey holds, and that key.
    [[nodiscard]] bool KeepableKey(TRessRowsKey& key);

    TNodFolderRessource& m_folder;
    bool m_requestManaged;
    bool m_requestRead = false;
    TNod* m_scope = nullptr;
    bool m_childrenOnly = false;
    bool m_scopeAlone = false;
    std::int32_t m_classCode = 0;
    std::uint16_t m_filterBits = 0;
    std::int32_t m_equipment = -1;
    TNodAttribZone* m_zone = nullptr;
    TAttribSet m_groups {};
    bool m_groupFilter = false;
    bool m_qorNet = false; // the resource numbers show
    std::string m_title;
};

void WriteRessStatusPage(TNodFolderRessource& folder, THTMLBuffer& html);
void WriteRessStatusMenu(TNodFolderRessource& folder, THTMLBuffer& html);
