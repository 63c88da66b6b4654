#pragma once

// The journal table and the small grid base that lets resource tables filter by import/export site.
//
// THTMLGridSiteAttached: a grid with a site filter, the root path of an import/export site (":" for the
// station itself, empty for all), kept in the request parameter "GS" + eight hexadecimal digits of the
// owner's identity, and a select of the sites the session user's journal groups meet above the pager.
//
// THTMLGridJrnl: the journal's events as a table, filtered by dates, kinds, acknowledgement, groups, set,
// site, equipment, zone, attachments and broadcast (from its creator, then from the request and the
// session), with the acknowledgement and deletion buttons, acknowledge-all and delete-all, and the text
// export. Nothing here changes the journal by itself: acknowledging and deleting come from a POST of the
// page's own form, read by the page (WriteJrnlListPage), and go through the journal's own checks of the
// user's level and journal groups. Every text of an event (caption, state, site, URL, acknowledgement) is
// escaped by the builder; the export cuts TAB, CR and LF out of every field.
//
// The journal keeps its events in id order, which is the table's order when it sorts by number or not at
// all (its default: newest first): the table then walks the journal to its page, testing its filters on the
// way, holds that page's rows alone, counts the others and marks their captions for its caption filter
// (the journal's own list of captions), so that a page costs what its rows cost plus one light pass over
// the events. Any other sort, and the in-run view (each source once), load every event as any grid does;
// acknowledge-all, delete-all and the export load them all too, since they act on the whole list.
//
// A grid lives for one request; an event pointer it keeps is valid for that request only.

#include "html/HTMLGrid.h"
#include "journal/Nod_Jrnl.h"
#include "journal/Nod_JrnlGridPref.h"
#include "tree/Nod_AttribSet.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodUser;

class THTMLGridSiteAttached : public THTMLGrid {
public:
    static constexpr std::size_t kSiteFilterMax = 255;

    // siteFilter empty: the filter comes from the request's parameter SiteParamName().
    THTMLGridSiteAttached(TNod* owner, std::string_view siteFilter, bool showSelect, std::uint32_t filterColumnKey,
        std::int32_t defaultSort, std::int32_t rowsPerPage);

    // "GS" and eight hexadecimal digits that name the owner node while the program runs.
    const std::string& SiteParamName() const { return m_paramName; }
    const std::string& SiteFilter();
    void SetSiteFilter(std::string_view text);
    [[nodiscard]] bool ShowSelect() const { return m_showSelect; }
    void SetShowSelect(bool on) { m_showSelect = on; }
    // True when the filter is empty or names this root path (ignoring case).
    [[nodiscard]] bool SiteMatches(std::string_view rootPath);

    void PagerExtra() override;

private:
    std::string m_paramName;
    std::string m_siteFilter;
    bool m_fromRequest;
    bool m_showSelect;
};

// The import/export sites of the resource folder whose groups meet the set (every site for an empty
// pointer), in the folder's order.
std::vector<TNod*> RessSitesMeeting(const TAttribSet* groups);
// The site an event's source belongs to: the source when it is a site, its nearest site above when it is
// a resource, else the root of the tree.
const TNod* JrnlEventSiteNode(const TNod* source);

// A submit button of the page's form that posts the command field "C_<op>0000" with the value (an event
// number, a resource's path): the tables change nothing by a link. Its picture, or the title without one.
void RessWriteCommandButton(THTMLBuffer& html, std::int32_t op, std::string_view value, std::int32_t image,
    std::string_view title, std::string_view cssClass, std::int32_t b = 0);

// How a creator sets up the journal table.
struct TJrnlGridSetup {
    TAttribSet groups {}; // ANDed with the session user's journal groups
    bool ackAllAllowed = false;
    bool synopticColumn = false;
    bool noteColumn = false;
    bool attachmentColumn = false;
    bool diffusionColumn = false;
    bool inRun = false;
    std::uint32_t dateTo = 0; // 0: open
    std::uint32_t dateFrom = 0;
    std::string siteFilter;
    bool showSiteSelect = false;
    std::int32_t rowsPerPage = 10;
    TNod* resource = nullptr; // only its events
    std::int32_t minEventId = 0; // only newer broadcast events
};

// Posted commands of the journal table: "C_<op>0000" with the event number as value, and the buttons.
namespace TJrnlGridOp {
inline constexpr std::int32_t Ack = 1;
inline constexpr std::int32_t Kill = 2;
} // namespace TJrnlGridOp
namespace TJrnlPageCode {
inline constexpr int Clear = 15;
inline constexpr int Export = 25;
inline constexpr int Refresh = 26;
inline constexpr int AckAll = 27;
inline constexpr int KillAll = 28;
} // namespace TJrnlPageCode

// The element kinds of an event list actor's buttons (named "C_<kind><actor number>"), taken by the synoptic
// page's posted form: acknowledge or delete the event (the value), acknowledge or delete all the listed ones.
namespace TJrnlActorKind {
inline constexpr std::int32_t Ack = 40;
inline constexpr std::int32_t Kill = 41;
inline constexpr std::int32_t AckAll = 42;
inline constexpr std::int32_t KillAll = 43;
} // namespace TJrnlActorKind

class THTMLGridJrnl : public THTMLGridSiteAttached {
public:
    static constexpr std::uint32_t kDateToJournalPage = 1893455999; // 2059-12-31 23:59:59
    static constexpr std::size_t kPathMax = 127;

    THTMLGridJrnl(TNodJrnl& journal, TNod* owner, const TJrnlGridSetup& setup);

    // The columns of a layout (the default layout's without one).
    void ApplyLayout(const TNodPropGridPref* layout);
    // The journal page's filters from the request and the session.
    void ApplyRequestFilters(bool inRun);
    // Whether the event passes the table's own tests (equipment, zone, attachments, broadcast, set).
    [[nodiscard]] bool EventPasses(const TJrnlEvent& event) const;
    // Acknowledges every listed event for the user's journal groups; false when nothing changed.
    [[nodiscard]] bool AckAllListed(TNod* user);
    // Deletes every listed event the user may delete (the journal checks each); the number deleted.
    std::int32_t KillAllListed(TNod* user);

    // ---- Filters (the creator's, then the request's)
    void SetAckFilter(std::uint8_t filter) { m_ackFilter = filter; }
    void SetInRunFilters(bool appearedNotAcked, bool appearedAcked, bool endedNotAcked)
    {
        m_appearedNotAcked = appearedNotAcked;
        m_appearedAcked = appearedAcked;
        m_endedNotAcked = endedNotAcked;
    }
    void SetKinds(bool pulse, bool appearance, bool disappearance, bool system)
    {
        m_kinds = { pulse, appearance, disappearance, system };
    }
    void SetDates(std::uint32_t from, std::uint32_t to)
    {
        m_dateFrom = from;
        m_dateTo = to;
    }
    std::uint32_t DateFrom() const { return m_dateFrom; }
    std::uint32_t DateTo() const { return m_dateTo; }
    void SetSetPath(std::string_view path) { m_setPath = std::string(path.substr(0, kPathMax)); }
    void SetEquipment(std::int32_t equipment) { m_equipment = equipment; }
    void SetZonePath(std::string_view path) { m_zonePath = std::string(path.substr(0, kPathMax)); }
    void SetAttachmentFilter(std::uint8_t filter) { m_attachmentFilter = filter; }
    void SetDiffusionFilter(std::uint8_t filter) { m_diffusionFilter = filter; }
    void SetGroupSet(const TAttribSet& groups) { m_groups = groups; }
    void SetLabelFilter(std::string_view text) { m_labelFilter = std::string(text.substr(0, 63)); }
    // The rows of one event kind (1 pulse, 2 appearance, 3 disappearance, 4 system) on that colour; -1 the
    // class colour.
    void SetRowColour(std::int32_t kind, std::int32_t colour)
    {
        if (kind >= 1 && kind <= 4) m_colours[static_cast<std::size_t>(kind)] = colour;
    }
    [[nodiscard]] bool InRun() const { return m_inRun; }
    // The table drawn in the event list actor numbered so: its buttons are that actor's elements
    // (TJrnlActorKind); 0 the journal page's own.
    void SetActorNumber(std::int32_t number) { m_actorNumber = number; }

    // ---- THTMLGrid
    void Prepare() override;
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    void RenderColumnHeader(std::size_t index) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;
    std::string CellText(void* row, std::uint32_t key) override;
    void AddPrefColumn(std::uint8_t choice) override;
    void ExportText(std::string& out, char separator) override;

private:
    // What every event of one pass is tested against: the groups met (the creator's and the user's).
    struct TWalk;
    // False when the user meets no group: nothing is listed then.
    [[nodiscard]] bool StartWalk(TWalk& walk);
    // Whether an event is listed, but for the caption filter: first by its entry in the journal's list, then
    // (where walk.needsEvent says) by the event itself; for the in-run view, the first look at each source.
    [[nodiscard]] bool EntryLists(const TNodJrnl::TListEntry& entry, const TWalk& walk) const;
    [[nodiscard]] bool EventLists(TJrnlEvent& event, TWalk& walk);
    // Whether the rows' order is the journal's own, newest first or oldest first.
    [[nodiscard]] bool WalksJournalOrder(bool& newestFirst);
    void WalkToPage(bool newestFirst);
    void ReadUser();
    [[nodiscard]] bool MayAcknowledge() const { return m_userLevel >= 2; }
    [[nodiscard]] bool MayDelete() const;

    TNodJrnl& m_journal;
    TJrnlGridSetup m_setup;
    TAttribSet m_groups {};
    bool m_inRun;
    std::uint32_t m_dateFrom;
    std::uint32_t m_dateTo;
    std::uint8_t m_ackFilter = 0;
    bool m_appearedNotAcked = true;
    bool m_appearedAcked = true;
    bool m_endedNotAcked = false;
    std::array<bool, 4> m_kinds { true, true, true, true };
    std::string m_setPath;
    std::int32_t m_equipment = -1;
    std::string m_zonePath;
    std::uint8_t m_attachmentFilter = 0;
    std::uint8_t m_diffusionFilter = 0;
    std::string m_labelFilter;
    std::array<std::int32_t, 5> m_colours { -1, -1, -1, -1, -1 };
    std::uint8_t m_userLevel = 0;
    bool m_userRead = false;
    std::int32_t m_actorNumber = 0;
};

// The captions of the date choices 0..7 ("Date", "Past 24 hours", ... "Mois dernier").
std::string JrnlDateChoiceText(std::int32_t choice);
// The origin dates (local kernel time) a date choice lists from; the end stays open (0). Any other value
// leaves `from` as it was.
void JrnlDateRange(std::int32_t choice, std::uint32_t& from, std::uint32_t& to);

// The rows per page of a resource's own journal table.
inline constexpr std::int32_t kResourceLogRows = 8;

// A posted command of a journal table (TJrnlGridOp and the event number): acknowledges or deletes the event
// through the journal's own checks of the user's level and journal groups; false when nothing changed.
bool JrnlGridCommand(TNodJrnl& journal, std::int32_t op, std::int32_t id, TNod* user);
// The journal table of one resource, the Log tab of its page (the page's node owns it): the resource's events
// in every group the user's journal groups meet, dates open, no acknowledge-all and no note column, the
// journal's layout, kResourceLogRows to a page; its rows loaded.
THTMLGridJrnl& MakeResourceJournalGrid(TNodJrnl& journal, THTMLBuffer& html, TNod& resource, TNod* owner);

// The journal's page: the event list (page 0) and the events in run (page 1), with the acknowledgements,
// deletions and the export that its form posts. Installed on the journal context by the resource folder.
void WriteJrnlListPage(TNodJrnl& journal, THTMLBuffer& html);
// The journal's filter menu (the menu frame beside the list).
void WriteJrnlMenu(TNodJrnl& journal, THTMLBuffer& html);
