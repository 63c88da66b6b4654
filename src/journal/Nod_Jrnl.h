#pragma once

// The event journal: the one place where the station records what happened (alarms that appear and
// disappear on resources, pulses, system messages, events received from remote sites). It is one node,
// TNodJrnl, the process folder's child 7 "JRNL"; the journal context (JrnlContext().journal, Journal())
// names it from its creation to its destruction, and every writer and reader goes through that.
//
// The events live in memory as a list ordered from newest to oldest, bounded by EventMax: adding an event
// trims the oldest ones, which then leave memory only. What must survive a restart goes to the journal's
// store (journal/JrnlStore.h): a file of the data folder for now; the store is one small interface so that
// an SQL table can take its place. Nothing in the list changes unless the store took the change.
//
// Owns its events (an intrusive list it frees itself), their joint files and its store. Never owns the
// source nodes of its events: it watches each one and forgets its events when it goes. A pointer to an
// event is valid within one scheduler step only (trimming, kills and the loss of the store free events).

#include "journal/JrnlEventPool.h"
#include "journal/JrnlGroupSet.h"
#include "tree/NodPathIndex.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TBuffer;
class TNodUser;
class TNodJrnl;
class TJrnlStore;
class TJrnlEvent;

// Event kinds, one byte; the kind character is what the journal shows, stores and sends to peers.
enum class JrnlEventKind : std::uint8_t {
    None = 0, // "?"
    Pulse = 1, // "."
    Appearance = 2, // "A"
    Disappearance = 3, // "D"
    System = 4, // "#"
};

// The longest texts of an event record; JrnlEventCut cuts a record to them where it enters the journal.
namespace JrnlLimit {
inline constexpr std::size_t URL = 127;
inline constexpr std::size_t Site = 63;
inline constexpr std::size_t Caption = 63;
inline constexpr std::size_t State = 255;
inline constexpr std::size_t Zones = 127;
inline constexpr std::size_t ToDo = 255;
inline constexpr std::size_t AckInfo = 255;
inline constexpr std::size_t Action = 255;
inline constexpr std::size_t JointFileName = 127;
} // namespace JrnlLimit

// Event ids grow by one and stop at this: an event that would need a higher id is refused rather than
// given a number that wraps or repeats.
inline constexpr std::int32_t kJrnlIdMax = 999'999'999;

// The record in which writers hand events to the journal, the journal keeps them and the store reads and
// writes them. Writers start from a cleared record (JrnlEventClear) and fill what they know; the journal
// fills the rest when it adds the event.
struct JrnlEventRecord {
    std::int32_t Id = 0; // unique and growing; 0 in a new record: the journal gives one
    std::uint32_t DateRec = 0; // kernel time at which this journal recorded it; always set by the journal
    std::uint32_t DateOrg = 0; // kernel time (local) at which it happened at its origin; 0: now
    std::string URL; // station URL and the source's path, optionally "?<n>&<label>" for a sub-source
    std::string Site; // the site where it happened; empty: this station
    std::string Caption; // the source's label
    std::string State; // the state or message text
    JrnlEventKind Kind = JrnlEventKind::None;
    TJrnlGroupSet GroupSet; // the groups the event belongs to
    std::int16_t Family = 0; // the equipment attribute's id, -1 for none
    std::string Zones; // root path of the source's area; empty for none
    std::int16_t Class = 0; // event class 0..9
    bool Diff = false; // to be diffused to users by the tele-alarm agents
    std::string ToDo; // what the source expects (a resource's one-character state code)
    TJrnlGroupSet AckGroup; // the groups on whose behalf it has been acknowledged
    std::string AckInfo; // "<identity>:<YYYYMMDDHHMMSS>|" per acknowledgement
    std::string Action; // an action text attached to the event

    [[nodiscard]] bool operator==(const JrnlEventRecord&) const = default;
};

// Zeroes every field of the record.
void JrnlEventClear(JrnlEventRecord& record);
// Cuts every text of the record to its limit (JrnlLimit).
void JrnlEventCut(JrnlEventRecord& record);

// The kind character: "?", ".", "A", "D", "#" (and "?" for any other byte).
char JrnlKindChar(JrnlEventKind kind);
// "#" 4, "A" 2, "D" 3, any other character (also "?" and ".") 1.
JrnlEventKind JrnlKindFromChar(char c);
// An empty text gives None. tableForm: the kind of the first character by JrnlKindFromChar. Otherwise the
// remote units' state convention: "!", "C", "P", "c" Pulse; "+", "-", "A" Appearance; ".", "=", "D"
// Disappearance; anything else System.
JrnlEventKind JrnlKindFromStateText(std::string_view text, bool tableForm);
// The kind's text in the current language ("Pulse", "Apparition", "Disappearance", "System"); empty for
// None or an unknown byte.
std::string JrnlKindText(JrnlEventKind kind);
// The record's field names in record order, n = 1..17 ("Id" .. "Action"); empty outside.
std::string_view JrnlColumnName(int n);

// A text as a field of a TAB-separated export: a TAB or a line end inside it (a remote site's state, a
// caption) would split the line, so every control character becomes a blank.
std::string JrnlExportField(std::string_view text);

// Bit i set when word i of the set (ids 32i to 32i+31) holds an id.
std::uint32_t JrnlGroupWords(const TAttribSet& set);

// The order of captions in the tables' caption filter: bytes compared with their letters upper-cased
// (StrCompareText), so that captions that differ only in case are one.
struct TJrnlCaptionLess {
    using is_transparent = void;
    [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const;
};
// A distinct caption of the events in memory, with the number of events that carry it and its slot: a
// small number (below TNodJrnl::CaptionSlots) that a table walking the events uses to note the captions of
// the ones it lists in an array of its own, so that its caption filter offers them in order
// (TNodJrnl::CaptionOrder) without gathering and sorting the texts of every event.
struct TJrnlCaption {
    std::int32_t events = 0;
    std::uint32_t slot = 0;
};
using TJrnlCaptions = std::map<std::string, TJrnlCaption, TJrnlCaptionLess>;

// An event as the journal's walks see it first: what their tests read, beside the event.
struct TJrnlListEntry {
    std::int32_t id;
    std::uint32_t groupWords; // JrnlGroupWords of GroupSet
    std::uint32_t groups0; // GroupSet's first word (group ids 0 to 31)
    std::uint32_t dateOrg;
    std::uint32_t captionSlot;
    JrnlEventKind kind;
    bool diff;
    TJrnlEvent* event;
};

// The journal's events oldest first, one packed entry each in one block of memory: a walk over a hundred
// thousand events reads it straight through and goes to an event only where a test needs more (a deque's
// small blocks, spread among the events, made every few entries a cache miss). Both ends grow and shrink
// in constant time (room is kept before the first entry and after the last); positions are pointers, valid
// until the next change.
class TJrnlListIndex {
public:
    using iterator = TJrnlListEntry*;
    using const_iterator = const TJrnlListEntry*;

    iterator begin() { return m_slots.data() + m_first; }
    iterator end() { return m_slots.data() + m_end; }
    const_iterator begin() const { return m_slots.data() + m_first; }
    const_iterator end() const { return m_slots.data() + m_end; }
    std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator(begin()); }
    std::size_t size() const { return m_end - m_first; }
    [[nodiscard]] bool empty() const { return m_end == m_first; }
    TJrnlListEntry& front() { return m_slots[m_first]; }
    TJrnlListEntry& back() { return m_slots[m_end - 1]; }

    void push_back(const TJrnlListEntry& entry);
    void push_front(const TJrnlListEntry& entry);
    // Room for count entries before the first, so that as many push_front move nothing.
    void ReserveFront(std::size_t count);
    void pop_back() { --m_end; }
    void pop_front() { ++m_first; }
    void erase(iterator position);
    // Removes the entries the predicate names; how many went.
    template <class TPredicate> std::size_t EraseIf(TPredicate predicate)
    {
        iterator kept = std::remove_if(begin(), end(), predicate);
        const auto gone = static_cast<std::size_t>(end() - kept);
        m_end -= gone;
        return gone;
    }

private:
    // Moves the entries into a block with this much room before and after them.
    void Rebuild(std::size_t roomBefore, std::size_t roomAfter);

    std::vector<TJrnlListEntry> m_slots;
    std::size_t m_first = 0;
    std::size_t m_end = 0;
};

// A file attached to an event (a summary's exported text, say), served as a download under its name.
class TJrnlEventJointFile {
public:
    TJrnlEventJointFile(std::string_view name, const TBuffer& data);
    ~TJrnlEventJointFile();
    TJrnlEventJointFile(const TJrnlEventJointFile&) = delete;
    TJrnlEventJointFile& operator=(const TJrnlEventJointFile&) = delete;

    static constexpr std::uint8_t kContentKind = 2;
    std::uint8_t ContentKind() const { return kContentKind; }
    const std::string& Name() const { return m_name; }
    const TBuffer& Data() const { return *m_data; }

private:
    std::string m_name;
    std::unique_ptr<TBuffer> m_data;
};

// One event of the journal's list.
class TJrnlEvent {
public:
    // The record's texts move into the event.
    TJrnlEvent(TNodJrnl& journal, TNod& source, JrnlEventRecord&& record);
    ~TJrnlEvent();
    TJrnlEvent(const TJrnlEvent&) = delete;
    TJrnlEvent& operator=(const TJrnlEvent&) = delete;

    const JrnlEventRecord& Record() const { return m_record; }
    std::int32_t Id() const { return m_record.Id; }
    TNod* Source() const { return m_source; }
    TNodJrnl& Journal() const { return m_journal; }
    // The neighbours in the list: newer towards the newest, older towards the oldest; nil at the ends.
    TJrnlEvent* Newer() const { return m_newer; }
    TJrnlEvent* Older() const { return m_older; }

    // The acknowledgement fields changed and the store must take them.
    [[nodiscard]] bool Dirty() const { return m_dirty; }
    void MarkDirty();
    // Acknowledges on behalf of the user groups that meet the event's groups and have not yet done so;
    // appends the log text and "|" to AckInfo while it stays under 255 characters. True when the groups
    // changed.
    [[nodiscard]] bool Acknowledge(const TAttribSet& userGroups, std::string_view logText);
    // Whether the event is still to be acknowledged by a user of these groups.
    void UpdateViewAck(const TAttribSet& userGroups);
    [[nodiscard]] bool ViewAck() const { return m_viewAck; }

    char KindChar() const { return JrnlKindChar(m_record.Kind); }
    // DateOrg as DD/MM/YYYY HH:MM:SS.
    std::string DateOrgText() const;
    // Site without control characters, cut or padded with blanks to exactly 15 characters.
    std::string SiteText15() const;

    const std::vector<std::unique_ptr<TJrnlEventJointFile>>& JointFiles() const { return m_jointFiles; }
    // Bit i: word i of GroupSet holds an id (JrnlGroupWords); the walks test it first.
    std::uint32_t GroupWords() const { return m_record.GroupSet.Words(); }
    // The slot of the event's caption (TJrnlCaption), while the event is in the list.
    std::uint32_t CaptionSlot() const { return m_caption != nullptr ? m_caption->second.slot : 0; }

private:
    friend class TNodJrnl;
    TNodJrnl& m_journal;
    TNod* m_source;
    JrnlEventRecord m_record;
    TJrnlEvent* m_newer = nullptr;
    TJrnlEvent* m_older = nullptr;
    TJrnlCaptions::value_type* m_caption = nullptr;
    bool m_dirty = false;
    bool m_viewAck = false;
    std::vector<std::unique_ptr<TJrnlEventJointFile>> m_jointFiles;
};

// The template with the event's fields put in (at most 255 characters): "^1" the id on 10 digits, "^2"
// DateOrg (DD/MM/YYYY HH:MM:SS), "^3" Site, "^4" Caption, "^5" State, "^6" the kind's text, "^7" URL,
// "^8" the station name; "^L", "^R", "^T" LF, CR, TAB.
std::string JrnlEventExpandText(const TJrnlEvent& event, std::string_view pattern);
// The same with fixed sample values, for the previews of the pages that edit templates.
std::string JrnlExpandSample(std::string_view pattern);

// Property IDs of the journal.
namespace TJrnlProp {
inline constexpr std::int32_t DateRecGMT = 1;
inline constexpr std::int32_t DateRecLast = 2;
inline constexpr std::int32_t DataBase = 3;
inline constexpr std::int32_t EventOld = 4;
inline constexpr std::int32_t EventMax = 5;
inline constexpr std::int32_t EventCount = 6;
inline constexpr std::int32_t EventClear = 7;
inline constexpr std::int32_t Export = 8;
inline constexpr std::int32_t PrefJrnl = 9;
} // namespace TJrnlProp

// The journal's Export property: its value is the text export; its page serves that text as plain text,
// to an installer at least (it shows every event, whatever the reader's journal groups).
class TNodPropJrnlExport : public TNodPropVirtualBLOB {
public:
    DORVAN_NOD_CLASS(TNodPropJrnlExport);
    std::uint8_t ReadLevel() const override { return 3; }
    void WriteHTMLPage(THTMLPage& html) override;
};

// The journal's EventClear command: a write of true clears as the writer may (TNodJrnl::ClearFromWrite), and a
// refused clear is a refused write (a QOP peer hears status 3, a console "??"). Saved and loaded as the plain
// command it derives from.
class TNodPropJrnlClear : public TNodPropProcedure {
public:
    DORVAN_NOD_CLASS(TNodPropJrnlClear);
    [[nodiscard]] bool SetValue(const QodValue& value) override;
};

class TNodJrnl : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodJrnl);
    TNodJrnl();
    ~TNodJrnl() override;

    static constexpr std::int32_t kEventMaxDefault = 1000;
    // The level a user needs to acknowledge, and to kill or clear (the events its journal groups meet;
    // an administrator any event).
    static constexpr std::uint8_t kAckLevel = 2;
    static constexpr std::uint8_t kKillLevel = 3;
    static constexpr std::uint8_t kAdminLevel = 4;
    // The level a session's user needs to change the journal's settings (DateRecGMT, DataBase, EventOld,
    // EventMax): they decide what every user's journal keeps, so an administrator's.
    static constexpr std::uint8_t kSettingsLevel = kAdminLevel;

    // ---- the store: the journal keeps nothing a restart needs but through it. Nil: memory only.
    void SetStore(std::unique_ptr<TJrnlStore> store);
    // The program's file store in the data folder; nil for a tree without platform layer (a test's).
    static std::unique_ptr<TJrnlStore> NewFileStore();
    TJrnlStore* Store() const { return m_store.get(); }
    // The list is usable. Events raised while it is not (its store not read yet, or down) wait in a bounded
    // queue and are added in their order once it is; beyond kPendingMax they are counted as lost.
    [[nodiscard]] bool JrnlReady() const { return m_ready; }
    static constexpr std::size_t kPendingMax = 1000;
    std::size_t PendingCount() const { return m_pending.size(); }
    std::uint32_t PendingLost() const { return m_pendingLost; }

    // ---- storage operations (an SQL journal overrides them)
    [[nodiscard]] virtual bool DataBaseReady();
    virtual std::int32_t GetMaxId();
    virtual std::int32_t GetCount();
    [[nodiscard]] virtual bool TableExists();
    virtual void CreateTable();
    [[nodiscard]] virtual bool LoadEvents();
    [[nodiscard]] virtual bool InsertEvent(JrnlEventRecord& record);
    [[nodiscard]] virtual bool UpdateEvent(const JrnlEventRecord& record);
    virtual void DropTable();
    virtual void PurgeStep();
    virtual TJrnlEvent* AddSystemEvent(TNod* source, std::string_view text);
    [[nodiscard]] virtual bool KillEvent(std::int32_t id);

    // ---- adding
    // The new event, or nil when the source is nil, the id would pass kJrnlIdMax or the store refused it
    // (nothing changed then), or the journal is not ready (the event then waits in the queue when the
    // journal has a store). Ids grow: a record's own id is kept only when it is above every id given so far.
    TJrnlEvent* AddEvent(TNod* source, const JrnlEventRecord& record);
    // An event with the same DateOrg, URL and State (exact comparisons) is in memory.
    [[nodiscard]] bool ContainsEvent(const JrnlEventRecord& record) const;
    // The source of the last URL a load looked up (nullptr: none by that URL).
    struct TLoadSource {
        std::string url;
        TNod* source = nullptr;
        // The sources' folders indexed by name: a start reads thousands of rows naming as many sources.
        std::optional<TNodPathIndex> paths;
        std::string site; // the Site of the last row, and whether it names another station
        bool otherSite = false;
    };
    // Adds an event read back from the store, as the oldest (the store hands them newest first); false
    // when its source is no longer in the tree or its id is not below the oldest's. The record's texts move
    // into the event when it is added (the reader fills the record anew for the next one). last: the lookup
    // of the row before, used again for the same URL.
    [[nodiscard]] bool LoadEvent(JrnlEventRecord& record, TLoadSource& last);

    // ---- finding and walking (groups: an event meets them when its GroupSet shares an id with them)
    TJrnlEvent* FindEvent(std::int32_t id) const;
    std::int32_t LastEventId() const;
    TJrnlEvent* NewestEvent() const { return m_newest; }
    TJrnlEvent* OldestEvent() const { return m_oldest; }
    std::int32_t EventCount() const { return m_count; }
    std::int32_t EventMax() const { return m_eventMax; }
    void SetEventMax(std::int32_t max);
    TJrnlEvent* FirstEventFrom(std::uint32_t date) const;
    TJrnlEvent* NewerEventSince(
        std::int32_t afterId, std::uint32_t fromDate, const TAttribSet& groups, const TNod* source) const;
    TJrnlEvent* NewerEvent(const TJrnlEvent* after, const TNod* source, const TAttribSet& groups) const;
    TJrnlEvent* OlderEvent(const TJrnlEvent* before, const TNod* source, const TAttribSet& groups) const;
    // The next event above lastId that meets the groups (and is to be diffused when diffOnly); lastId
    // moves past the events passed over, not past the one returned (the caller advances it once handled).
    // Nil (and false for the caller) when none.
    TJrnlEvent* NextEventMatching(const TAttribSet& groups, std::int32_t& lastId, bool diffOnly) const;
    TJrnlEvent* NextEventToDiffuse(const TAttribSet& groups, std::int32_t& lastId) const;
    // The distinct captions of the events in memory (kept as events come and go): the number of slots, the
    // slots in the caption filter's order with their texts (copied one after the other, so that a walk over
    // thousands reads them straight through), and the text of a slot (empty for a free one).
    struct TCaptionOrder {
        std::vector<std::uint32_t> slots;
        std::vector<std::string_view> texts; // into `bytes`
        std::string bytes;
    };
    std::size_t CaptionSlots() const { return m_captionSlots.size(); }
    const TCaptionOrder& CaptionOrder();
    std::string_view CaptionText(std::uint32_t slot) const;

    // The events oldest first (TJrnlListIndex), what the walks test of each beside it.
    using TListEntry = TJrnlListEntry;
    using TListIndex = TJrnlListIndex;
    const TListIndex& ListIndex() const { return m_index; }
    // Whether the event's groups meet the set (whose JrnlGroupWords are `words`), from its entry.
    [[nodiscard]] static bool EntryMeets(const TListEntry& entry, const TAttribSet& groups, std::uint32_t words);

    // Id of the newest event of a QorNet site or resource whose trimmed Site equals the trimmed name
    // ignoring case; 0 when none.
    std::int32_t SiteLastEventId(std::string_view siteName) const;
    // The newest event whose Site is this text (exact comparison), whatever its source; nil when none.
    const TJrnlEvent* LastEventOfSite(std::string_view site) const;

    // ---- acknowledging, for a user (an enabled TNodUser of level kAckLevel at least) on behalf of its
    // journal groups; true when anything changed (and the store took it).
    [[nodiscard]] bool Acknowledge(std::int32_t id, TNod* user);
    [[nodiscard]] bool AcknowledgeSameSource(std::int32_t id, TNod* user);

    // ---- removing
    // Kills the event for a user: its level (kKillLevel), its journal groups meeting the event's (any
    // event for an administrator).
    [[nodiscard]] bool KillEventBy(std::int32_t id, TNod* user);
    // Kills every event (the program's own road: the EventClear property, a tree being cleared), then
    // sets every user's last event id to the newest id and clears MultiSite.
    void ClearAll();
    // A user's clear: kills the events it may kill (KillEventBy's rule); ClearAll's end when none is left.
    [[nodiscard]] bool ClearAllBy(TNod* user);
    // A write of EventClear, on behalf of its writer (NodWriter): the program's own clears all; a session's
    // clears as its user may (ClearAllBy); a session without user clears nothing. False when refused.
    [[nodiscard]] bool ClearFromWrite();
    // Whether the write being applied may change the journal's settings: the program's own, or a session
    // whose user is an enabled user of kSettingsLevel.
    [[nodiscard]] bool MayChangeSettings() const;
    // Frees the events of a node that goes, without touching the store; true when any went.
    [[nodiscard]] bool RemoveEventsOfNode(TNod& node);
    // The list's entries RemoveEventsOfNode has looked at so far (a measure of its work, for the tests).
    std::uint64_t SourceLooks() const { return m_sourceLooks; }

    // ---- joint files
    [[nodiscard]] bool AddJointFile(std::int32_t id, std::string_view name, const TBuffer& data);
    [[nodiscard]] bool FreeJointFiles(std::int32_t id);

    // ---- a full list
    // When the list is full, the event that leaves it for a new one is the oldest that is no longer owed an
    // acknowledgement (a pulse, a disappearance, a system message, an appearance its groups have all
    // acknowledged); the oldest unacknowledged appearance only when every event is one. The first time such
    // an alarm leaves the list unacknowledged, the journal says so in a system event (once, until it is
    // cleared), which the list keeps as long as an alarm; the store keeps every event all the same.
    [[nodiscard]] static bool OwedAcknowledgement(const JrnlEventRecord& record);
    std::uint32_t AlarmsDropped() const { return m_alarmsDropped; }
    // The events EventToDrop has looked at so far (a measure of its work, for the tests).
    std::uint64_t DropLooks() const { return m_dropLooks; }
    static constexpr std::string_view kAlarmsDroppedText
        = "Journal full: unacknowledged alarms left the list (the store keeps them)";

    // ---- texts
    // Appends the TAB-separated export (CR LF lines: header, then one line per event, newest first).
    void WriteExportText(TBuffer* buffer) const;
    std::string ExportText() const;
    [[nodiscard]] bool MultiSite() const { return m_multiSite; }
    // The newest DateRec, YYYYMMDDHHMMSS; empty before the first event.
    std::string DateRecLastText() const;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    std::uint8_t WriteLevel() const override { return kKillLevel; }
    // Every logged-in user reads the journal (its events are filtered by the user's journal groups),
    // wherever the journal stands in the tree.
    std::uint8_t ReadLevel() const override { return 1; }
    // The event list and its filter menu, by the writers the journal context names (the layer that holds
    // the journal table).
    void WriteHTMLPage(THTMLPage& html) override;
    std::string WriteHTMLMenu(THTMLPage& html) override;
    void WriteWebActor(TWebActorContext& actor) override;

    // Class codes of the QorNet site and resource, whose events SiteLastEventId looks at.
    static constexpr std::int32_t kClassQorNetSite = 622;
    static constexpr std::int32_t kClassQorNetResource = 650;

private:
    friend class TJrnlEvent;
    struct TSourceWatch;
    // The events oldest first by id (ids grow along the list), with what the diffusion walk tests: ids are
    // found by a binary search, and the walk reads this packed array rather than the events.
    using TIndexEntry = TListEntry;
    using TIndex = TListIndex;
    static TListEntry EntryOf(TJrnlEvent& event);

    [[nodiscard]] static bool IsQorNetSource(const TNod& source);
    static std::string AckLogText(const TNodUser& user);
    void SourceGone(TNod& node);
    TJrnlEvent* CreateEvent(TNod& source, JrnlEventRecord&& record, bool loaded);
    void LinkNewest(TJrnlEvent* event);
    void LinkOldest(TJrnlEvent* event);
    // Counts the event's caption in, and out (the caption leaves with its last event).
    void HoldCaption(TJrnlEvent& event);
    void ReleaseCaption(TJrnlEvent& event);
    // Makes the oldest event the newest one, with this record.
    TJrnlEvent* ReuseOldest(TNod& source, const JrnlEventRecord& record);
    void DropIndexEntry(const TJrnlEvent* event);
    void FreeEvent(TJrnlEvent* event);
    void UnlinkAndFree(TJrnlEvent* event);
    // Takes the event out of the list (and its source's count) without freeing it.
    void Unlink(TJrnlEvent* event);
    // The first entry above the id; the entry of the id, end() when none.
    TIndex::const_iterator IndexAbove(std::int32_t id) const;
    TIndex::iterator IndexAt(std::int32_t id);
    void FreeAllEvents();
    // The event that leaves a full list (see OwedAcknowledgement); nil when only the newest is left.
    TJrnlEvent* EventToDrop();
    // Frees the event EventToDrop chose (counting an alarm that leaves unacknowledged).
    void DropEvent(TJrnlEvent* event);
    void SayAlarmsDropped();
    void Trim();
    void Tick();
    // Events the store took and then lost (a batch rolled back) wait for it again.
    void TakeBackLost();
    // Adds the event to the store and the list; `refused` tells that the store did not take it.
    TJrnlEvent* AddReadyEvent(TNod& source, const JrnlEventRecord& record, bool& refused);
    void QueuePending(TNod& source, const JrnlEventRecord& record);
    void AddPending();
    // Reads the store's events (the table made first when missing) and adds the waiting ones.
    void BecomeReady();
    [[nodiscard]] bool SyncStep();
    void WatchSource(TNod& source);
    void ForgetSource(TNod& source);
    // The user when it is an enabled TNodUser of that level at least; nil otherwise.
    static TNodUser* CheckedUser(TNod* user, std::uint8_t level);
    [[nodiscard]] bool AcknowledgeEvent(TJrnlEvent& event, const TAttribSet& groups, std::string_view logText);
    [[nodiscard]] bool MayKill(const TJrnlEvent& event, TNodUser& user) const;
    void SetAllUsersLastEventId();

    // Property accessors.
    [[nodiscard]] bool SetSetting(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool SetEventMaxProp(const QodValue& value);
    [[nodiscard]] bool GetDateRecLast(QodValue& value);
    [[nodiscard]] bool GetEventCount(QodValue& value);
    void SetEventClear(const QodValue& value);
    [[nodiscard]] bool GetExport(QodValue& value);

    bool m_dateRecGMT = false;
    bool m_dataBase = true;
    bool m_eventOld = true;
    std::int32_t m_eventMax = kEventMaxDefault;
    std::uint32_t m_dateRecLast = 0;
    bool m_ready = false;
    bool m_multiSite = false;

    // The memory of the events.
    TJrnlEventPool m_pool { sizeof(TJrnlEvent), alignof(TJrnlEvent) };
    TJrnlEvent* m_newest = nullptr;
    TJrnlEvent* m_oldest = nullptr;
    std::int32_t m_count = 0;
    std::int32_t m_highestId = 0; // the highest id the list held: new ids go past it
    TIndex m_index;
    TJrnlCaptions m_captions;
    std::vector<const TJrnlCaptions::value_type*> m_captionSlots; // nil: a free slot
    std::vector<std::uint32_t> m_freeCaptionSlots;
    // The caption the last event took: events in a row mostly share it (a start reads a source's events one
    // after another), and it is then found without a search. Nil when it went.
    TJrnlCaptions::value_type* m_lastCaption = nullptr;
    TCaptionOrder m_captionOrder;
    bool m_captionOrderStale = false;
    TJrnlEvent* m_syncCursor = nullptr;
    std::unique_ptr<TJrnlStore> m_store;
    std::unique_ptr<TSourceWatch> m_sources;
    std::string m_purgeQueue;
    // Events raised while the list was not ready: the source's path (the node may go meanwhile) and the record.
    struct TPendingEvent {
        std::string sourcePath;
        JrnlEventRecord record;
    };
    std::deque<TPendingEvent> m_pending;
    std::uint32_t m_pendingLost = 0;
    // The record AddEvent fills: its texts keep their memory from one event to the next.
    JrnlEventRecord m_spare;
    // Every event with an id below this is an unacknowledged appearance: EventToDrop looks from here on, so
    // that a list full of alarms is not walked again for each new event. Lowered by an acknowledgement.
    std::int32_t m_keptBelow = 0;
    std::uint32_t m_alarmsDropped = 0; // unacknowledged alarms that left the list
    bool m_alarmsDroppedSaid = false;
    std::int32_t m_alarmsDroppedNote = 0; // the id of the note: it stays as long as an alarm would
    std::uint64_t m_dropLooks = 0;
    std::uint64_t m_sourceLooks = 0;
    bool m_sayingAlarmsDropped = false;
};

// The one journal of the running tree, nil while there is none.
TNodJrnl* Journal();

class TNodClassRegistry;
void RegisterJournalClasses(TNodClassRegistry& registry);
