#pragma once

// Push publication (class code 345): a resource that publishes values and events of this program to one
// peer. It keeps a list of item nodes, records every change of an item, every journal event routed to it and
// a few markers ("START", "OVER", "WATCHDOG", "BuildBegin", "BuildEnd") in its own ring journal of 10,000
// records, and lets them be taken out in order: by the QOP session of its connection as text blocks of at
// most 1,300 bytes (BuildBlock / OnPushResult), by the TRSII server as "GET=" lines (PullLines), or by a
// subclass one record at a time (TakeNextRecord / AcknowledgeTaken). A record leaves the ring only when its
// taker acknowledges it.
//
// The ring is allocated once, when the publication is enabled, and never grows. Every record, whatever its
// kind, obeys the ring's full test: a write never passes the read; on a full ring the two oldest pending
// records are dropped and "OVER" is written. Records freed because their item left the list are skipped by
// every taker instead of stalling the publication.
//
// Three pushes refused in a row stop every take and raise Fault; only an acknowledged push clears the count.
// The publication counts as connected for 10 s after each take.
//
// Owns its ring and its pending item-list text; its items are subscribed (never owned).

#include "kernel/K2QOD.h"
#include "resources/Ress.h"
#include "tree/Nod_Alias.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBuffer;
class TNodQOPExport;

namespace TQOPExportProp {
inline constexpr std::int32_t ItemList = 27;
inline constexpr std::int32_t ItemAdd = 28;
inline constexpr std::int32_t ItemSub = 29;
inline constexpr std::int32_t ItemClear = 30;
inline constexpr std::int32_t PushAll = 31;
inline constexpr std::int32_t PushClear = 32;
inline constexpr std::int32_t PushHold = 33;
inline constexpr std::int32_t ItemCount = 34;
inline constexpr std::int32_t PushWaiting = 35;
inline constexpr std::int32_t PushCount = 36;
inline constexpr std::int32_t PushConnected = 37;
inline constexpr std::int32_t PushWatchDog = 38;
inline constexpr std::int32_t PushJrnl = 39;
inline constexpr std::int32_t PushRoute = 40;
inline constexpr std::int32_t PushOnCnx = 41;
inline constexpr std::int32_t PushIdentity = 42;
inline constexpr std::int32_t PushLast = 43;
inline constexpr std::int32_t TraceIdentExt = 44;
inline constexpr std::int32_t PushCnx = 45;
inline constexpr std::int32_t PushAutoStart = 46;
} // namespace TQOPExportProp

// Sub-pages of the directory's page (the window on one publication).
namespace TQOPExportPage {
inline constexpr std::int32_t Frameset = 0;
inline constexpr std::int32_t Links = 1;
inline constexpr std::int32_t Last = 2;
inline constexpr std::int32_t Variables = 3;
inline constexpr std::int32_t MoveUp = 4;
inline constexpr std::int32_t MoveDown = 5;
} // namespace TQOPExportPage

// Store texts of the publication pages.
namespace TQOPExportText {
inline constexpr std::int32_t Links = 4753600; // "Links List"
inline constexpr std::int32_t LastChanges = 4754000; // "The Last 50 Changes"
inline constexpr std::int32_t Excite = 4754400; // "Excite The links"
inline constexpr std::int32_t Variables = 4754800; // "Variables List"
inline constexpr std::int32_t Address = 4758000; // "Address"
inline constexpr std::int32_t Site = 4758400; // "Site"
inline constexpr std::int32_t AutoStart = 4759200; // "Auto-Start de la connexion si besoin de Publier"
inline constexpr std::int32_t WatchDog = 4759600; // "WatchDog (s)"
inline constexpr std::int32_t Identity = 4760000; // "Identity"
inline constexpr std::int32_t Published = 4760400; // "Published identity"
inline constexpr std::int32_t Connection = 4757600; // "Connection"
} // namespace TQOPExportText

// One record of the ring.
struct TExportRecord {
    static constexpr std::size_t kTextMax = 127;
    // What wrote the record (the source alone cannot tell: a journal text may come without a journal).
    enum TOrigin : std::uint8_t {
        FromItem = 0,
        FromMarker = 1,
        FromText = 2
    };
    std::uint8_t used = 0;
    std::uint8_t origin = FromItem;
    std::uint8_t fault = 0;
    std::uint8_t type = 0; // QOD type: 1 Boolean, 2-4 integer, 5-6 float, 7 text
    std::uint32_t date = 0; // UTC seconds since 2000; 0: the date of sending
    TNod* source = nullptr; // the item; the journal for a journal text; nil for a marker
    bool boolValue = false;
    std::int32_t intValue = 0;
    double floatValue = 0;
    std::uint8_t textLength = 0;
    std::array<char, kTextMax> text {};

    void SetText(std::string_view value);
    std::string_view Text() const { return { text.data(), textLength }; }
};

// The ring journal: 10,000 records, allocated once.
class TExportIOJrnl {
public:
    static constexpr std::int32_t kSize = 10000;
    static constexpr std::int32_t Next(std::int32_t i) { return i < kSize - 1 ? i + 1 : 0; }
    static constexpr std::int32_t Prev(std::int32_t i) { return i > 0 ? i - 1 : kSize - 1; }

    TExportRecord& operator[](std::int32_t i) { return m_records[static_cast<std::size_t>(i)]; }
    const TExportRecord& operator[](std::int32_t i) const { return m_records[static_cast<std::size_t>(i)]; }
    void FreeAll();
    static constexpr std::size_t Bytes() { return sizeof(std::array<TExportRecord, kSize>); }

private:
    std::array<TExportRecord, kSize> m_records {};
};

class TNodRessQOPExport : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessQOPExport);
    TNodRessQOPExport();
    ~TNodRessQOPExport() override;

    static constexpr std::size_t kBlockMax = 1300;
    static constexpr std::int32_t kConnectedSeconds = 10;
    static constexpr std::int32_t kRefusalMax = 3;
    static constexpr std::int32_t kBuildStepsPerCycle = 500;

    // ---- taking, by the QOP session
    // A block of push lines after the header, into out; false (out empty) when there is nothing to send.
    [[nodiscard]] bool BuildBlock(TBuffer& out);
    // The peer's status for the last block: 0 acknowledges it, 3 counts a refusal.
    void OnPushResult(std::uint8_t status);
    // ---- taking, by the TRSII server (a "GET?" line): fromRecord is the n of "#n" (0: none)
    void PullLines(std::int32_t fromRecord, std::uint32_t fromDate, std::string& reply, std::int32_t maxLines);
    // ---- taking, by a subclass: a copy of the record at read
    [[nodiscard]] bool TakeNextRecord(TExportRecord& record);
    void AcknowledgeTaken();

    // ---- what the directory and the session call
    void RequestPushAll();
    void Restart();
    void ClearItems();
    void AddItem(TNod* node);
    void RemoveItem(TNod* node);
    void AddMarker(std::string_view text);
    void AddText(std::string_view text, bool dateless);
    void AddItemRecord(TNod& node, bool fromChange);
    void RouteValue(TNod& variable, std::string_view text, std::uint32_t date, std::uint8_t type);
    static std::int32_t PrevIndex(std::int32_t position) { return TExportIOJrnl::Prev(position); }
    std::string RecordPushText(std::int32_t i) const;
    std::string RecordPullText(std::int32_t i) const;
    std::string Identity() const;
    // The part options of a peer's Ping ("E", "T", "V", "B").
    void ApplyPingOptions(std::string_view options);

    // ---- state
    const std::vector<TNod*>& Items() const { return m_items; }
    [[nodiscard]] bool MoveItem(TNod* node, int direction);
    [[nodiscard]] bool HasJournal() const { return m_journal != nullptr; }
    const TExportIOJrnl* Journal() const { return m_journal.get(); }
    std::int32_t WritePos() const { return m_write; }
    std::int32_t ReadPos() const { return m_read; }
    std::int32_t LastSent() const { return m_lastSent; }
    std::int32_t Pending() const;
    std::int32_t PushCountValue() const { return m_pushCount; }
    std::int32_t Refusals() const { return m_refusals; }
    std::uint8_t LastResult() const { return m_lastResult; }
    [[nodiscard]] bool Connected() const { return m_connected; }
    [[nodiscard]] bool PushJrnlOn() const { return m_pushJrnl; }
    [[nodiscard]] bool PushRouteOn() const { return m_pushRoute; }
    std::uint8_t PartState(int part) const { return m_parts[static_cast<std::size_t>(part & 7)]; }
    TNod* Connection();
    [[nodiscard]] bool HoldInput();

    // ---- TNodRess
    std::string GetValueText() override;
    void Process() override;
    void OnActivationChanged() override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    // Its page: the toolbar's window on the directory's links list, and the "Parameters" tab (installers).
    void WriteToolbar(THTMLPage& html) override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

private:
    class TItemWatch final : public TNodSubscriber {
    public:
        explicit TItemWatch(TNodRessQOPExport& owner)
            : m_owner(owner)
        { }
        void NodNotify(TNod& node, TNodReason reason) override { m_owner.OnItemEvent(node, reason); }

    private:
        TNodRessQOPExport& m_owner;
    };

    void OnItemEvent(TNod& node, TNodReason reason);
    // Advances write past the record just filled; on a full ring drops the two oldest and writes "OVER".
    void Commit();
    void FillMarker(std::string_view text);
    // Whether a take is held (and the hold state kept for the next take).
    [[nodiscard]] bool TakeHeld();
    void TouchConnected();
    void RunBuild();
    void ApplyPendingList();
    void StartConnection();

    bool ReadItemList(QodValue& value);
    bool WriteItemList(const QodValue& value);
    bool WriteItemAdd(const QodValue& value);
    bool WriteItemSub(const QodValue& value);
    bool NoValue(QodValue& value)
    {
        QodClear(value);
        return false;
    }
    std::int32_t ItemCountValue() const { return static_cast<std::int32_t>(m_items.size()); }
    std::int32_t PendingValue() const { return m_waiting; }

    TItemWatch m_watch { *this };
    std::vector<TNod*> m_items;
    std::int32_t m_watchdog = 30;
    std::int32_t m_waiting = 0;
    std::int32_t m_pushCount = 0;
    bool m_connected = false;
    bool m_autoStart = false;
    bool m_pushJrnl = false;
    bool m_pushRoute = false;
    bool m_pushOnCnx = false;
    std::string m_identity;
    bool m_pushLast = false;
    bool m_traceIdentExt = false;
    std::unique_ptr<TBuffer> m_pendingList;
    std::unique_ptr<TExportIOJrnl> m_journal;
    std::int32_t m_write = 0;
    std::int32_t m_read = 0;
    std::int32_t m_lastSent = 0;
    std::uint8_t m_lastResult = 0;
    std::int32_t m_refusals = 0;
    std::int32_t m_itemIndex = 0;
    TNod* m_walk = nullptr;
    std::int64_t m_watchdogDeadline = 0;
    bool m_clearing = false;
    std::int32_t m_connectedUntil = -1;
    bool m_prevHold = false;
    std::array<std::uint8_t, 8> m_parts {};
    std::int32_t m_built = 0;
    // Rising edges of the three command inputs.
    bool m_itemClearIn = false;
    bool m_pushAllIn = false;
    bool m_pushClearIn = false;
};

// The push publication directory (class code 426, the process folder's child 12 "QOPExport"): the one
// directory of the publications, which register with it when they start and leave it when they stop. While
// its value is on it routes every event the journal stores to the publications with PushJrnl whose groups
// share one with the event, and every value the subscription directory receives to those with PushRoute.
// Its properties 1 and 9 to 12 only take the values of trees saved by older versions, and hand them to the
// first publication (List to ItemList, and by name: WatchDog, Jrnl, IERoute and Connexion to PushWatchDog,
// PushJrnl, PushRoute and PushCnx).
//
// Owns nothing: the publications it lists are resources of the resource folder.
class TNodQOPExport : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodQOPExport);
    ~TNodQOPExport() override;

    // The directory of the running tree, nil while none exists.
    static TNodQOPExport* Current();
    [[nodiscard]] bool IsOn() const { return m_value; }
    void Register(TNodRessQOPExport& publication);
    void Unregister(TNodRessQOPExport& publication);
    const std::vector<TNodRessQOPExport*>& Publications() const { return m_publications; }

    void RouteJournalEvent(const TAttribSet& groups, std::string_view text);
    void RouteImported(TNod& variable, std::string_view valueText, std::uint32_t date, std::uint8_t type);

    void StateChanged(TNodCommand kind) override;
    // The window on one publication (sub-pages TQOPExportPage), for installers.
    void WriteHTMLPage(THTMLPage& html) override;

private:
    // The first publication under the resource folder; one named "RQOPExport" is made when asked and none exists.
    TNodRessQOPExport* FirstPublication(bool create);
    bool WriteLegacyList(const QodValue& value);
    bool WriteLegacy(std::int32_t id, const QodValue& value);
    bool ReadNothing(QodValue& value);

    std::vector<TNodRessQOPExport*> m_publications;
};

void RegisterQOPExportClasses(TNodClassRegistry& registry);
