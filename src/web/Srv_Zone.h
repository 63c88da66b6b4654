#pragma once

// The pages of the zones: the zone folder's list (order, create, free, titles), its summary (each zone
// with its state, a link to the resources of the zone when there is a resource folder), each zone's page
// (legend and the link that puts it in service), and the select row that chooses a zone for an alias.
//
// An editor moves a zone under another by dragging its state icon onto the other's row (or onto the first
// row, the folder itself); the attribute menu's zone tree does the same.
//
// Safety: creating, ordering, moving and freeing zones happen only from a POST (of the folder page's own
// form, or of the attribute menu's zone tree) by a user of level 3 or more whose level reaches the
// folder's write level; a freed zone goes at the next safe point. Titles and links are posted fields, each
// checked at its node.

#include "html/HTMLGrid.h"
#include "web/Srv_Drop.h"

#include <cstdint>
#include <string_view>
#include <vector>

class THTMLBuffer;
class TNod;
class TNodAttribZone;
class TNodFolderAttribZone;

// Sub-pages of the zone folder's page.
namespace TZonePage {
inline constexpr std::int32_t List = 0;
inline constexpr std::int32_t Summary = 4;
} // namespace TZonePage

// Command fields of the folder list's buttons: "C_<op><place>", place 1-based in pre-order.
namespace TZoneOp {
inline constexpr std::int32_t Up = 1;
inline constexpr std::int32_t Down = 2;
inline constexpr std::int32_t Free = 3;
} // namespace TZoneOp

inline constexpr int kZoneCodeNew = 13;

void WriteZoneFolderPage(THTMLPage& html, TNodFolderAttribZone& folder);

// A drop of one zone onto another posted as "source path^destination path" (root paths): the source
// zone moves under the destination, a zone of the folder or the folder itself, when the request is a POST
// of an editor (see above) who may write both ends, and the source is neither the destination nor one of
// its ancestors. `moved` (when given) names the moved zone (renamed when its name is taken there), nil
// when nothing moved.
TDropStatus ZoneDropMove(
    THTMLBuffer& html, TNodFolderAttribZone& folder, std::string_view text, TNodAttribZone** moved = nullptr);
// The drop that the page's form posted, in the command field 2/1 (a drag-and-drop text) or in the tree's
// drop field, done by ZoneDropMove; None when the request carries no drop. A link that carries one in its
// query is NotPosted.
TDropStatus ZonePostedDrop(THTMLBuffer& html, TNodFolderAttribZone& folder, TNodAttribZone** moved = nullptr);

void WriteZonePage(THTMLPage& html, TNodAttribZone& zone);

// A form row choosing the zone an alias names: a select of "..." and every zone of the folder in pre-order
// (editable), else the zone's label; then the zone's icon linking to its page.
void HTMLAttribZoneSelect(
    THTMLBuffer& html, TNodFolderAttribZone* folder, TNod* alias, bool editable, std::string_view caption);

// The zones actor's representations: which zones its grid lists.
enum class TZoneListKind : std::uint8_t {
    All = 0, // "Areas List"
    AlarmInService = 1, // "List of alarmed zones in service" (AlarmIS)
    StoredAlarmInService = 2, // "List of stored alarmed zones in service" (Alarm)
    FaultyOutOfService = 3, // "List of out of order faulty zones" (AlarmOS)
};
inline constexpr std::uint8_t kZoneListKinds = 4;
// The caption text of a representation (0..3; the first for any other).
std::int32_t ZoneListKindText(std::uint8_t kind);
// Whether a zone is listed by the representation.
[[nodiscard]] bool ZoneListed(const TNodAttribZone& zone, TZoneListKind kind);

// The grid of the zones actor: one row per listed zone of the folder, in pre-order, with its state icon and its
// label. It walks the zones once to count the listed ones and keeps only the rows of the shown page.
class THTMLGridZone : public THTMLGrid {
public:
    static constexpr std::uint32_t kKeyIcon = 1;
    static constexpr std::uint32_t kKeyLabel = 2;

    THTMLGridZone(TNodFolderAttribZone& folder, TZoneListKind kind, std::int32_t rowsPerPage);
    void Prepare() override;
    void RenderRow(void* row, std::size_t index) override;
    // The rows written so far (a page's, whatever the folder holds).
    std::size_t RowsWritten() const { return m_written; }

private:
    TNodFolderAttribZone& m_folder;
    TZoneListKind m_kind;
    std::vector<TNodAttribZone*> m_page;
    std::size_t m_written = 0;
};
