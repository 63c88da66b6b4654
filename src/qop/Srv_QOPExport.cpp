/*
 * Collects the values, traces and journal texts of a station in a ring of records and hands them
 * to a peer. Item changes, routed events and full builds write at m_write; a peer takes from
 * m_read, either as pushed blocks (BuildBlock, then OnPushResult), as pulled lines (PullLines) or
 * record by record (TakeNextRecord, then AcknowledgeTaken). m_lastSent marks the last record
 * handed out, and an acknowledgement moves m_read just past it. The directory at the end keeps the
 * list of publications, passes journal events and imported values to them, and finds the one that
 * answers a pull on a connection.
 */
#include "qop/Srv_QOPExport.h"

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "exchange/Ress_IE.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "qop/Ress_PushValueSQL.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <algorithm>

namespace {

namespace TText {
inline constexpr std::int32_t Caption = 4750000;
inline constexpr std::int32_t Witness = 4750400;
inline constexpr std::int32_t Connected = 4750800;
inline constexpr std::int32_t Unconnected = 4751200;
} // namespace TText

namespace P = TQOPExportProp;

constexpr std::uint8_t kReadOnly = 0x97;
// A command written by path: nothing to read, nothing saved.
constexpr std::uint8_t kCommand = kAttrMarker | kAttrReadable | kAttrWritable | kAttrByParent;
// PushCount stops at this value and does not wrap.
constexpr std::int32_t kPushCountMax = 2'000'000'000;
constexpr std::size_t kIdentityMax = 63;
// Counts the TAB put before a pulled line as well as the line itself.
constexpr std::size_t kPullLineMax = 255;

// Control characters become blanks: a text never breaks a TAB-separated line.
std::string Clean(std::string_view text)
{
    std::string out(text);
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
    // blanked too. The length stays the same, as in "a", TAB, "b" becoming "a b".
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
}

std::vector<std::string_view> SplitBar(std::string_view text)
{
    // The fields are views into the given text, which must outlive them. Empty fields are kept:
    // "a||b" gives three, and an empty text gives one empty field.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

std::string_view Field(const std::vector<std::string_view>& fields, std::size_t n)
{
    // A field that is missing reads as empty, so a text with too few bars still makes a complete
    // line.
    return n < fields.size() ? fields[n] : std::string_view();
}

// Fields n and later joined by "|".
std::string FieldsFrom(const std::vector<std::string_view>& fields, std::size_t n)
{
    std::string out;
    for (std::size_t i = n; i < fields.size(); ++i) {
        // With n = 2, "a|b|c|d" gives "c|d": the bar goes between fields and not before the first
        // one kept.
        if (i > n) out += '|';
        out += fields[i];
    }
    return out;
}

std::string StationIdentityText()
{
    THard* hard = HardPlatform();
    return hard != nullptr ? hard->ReadString("SYSTEM", "IDENTITY", "") : std::string();
}

std::string RecordValueText(const TExportRecord& r)
{
    switch (r.type) {
    case 1:
        return BoolToStr(r.boolValue);
    case 2:
    case 3:
    case 4:
        return std::to_string(r.intValue);
    case 5:
    case 6:
        return FloatToStrS(r.floatValue);
    default:
        return std::string(r.Text());
    }
}

// The QOD type of a node's value as the ring records it (0: none).
std::uint8_t ItemType(TNod& node)
{
    // A trace is recorded by what it samples, 1 for digital and 6 for the others, and not by the
    // kind of its own class.
    if (auto* trace = node.As<TNodFnctTrace>()) return trace->SampleKind() == kTraceKindDigital ? 1 : 6;
    const std::uint8_t kind = node.Class().Info().kind;
    return kind >= 1 && kind <= 7 ? kind : 0;
}

void FillValue(TExportRecord& r, TNod& node, std::uint8_t type)
{
    r.type = type;
    switch (type) {
    case 1:
        r.boolValue = node.GetBool();
        break;
    case 2:
    case 3:
    case 4:
        r.intValue = node.GetLong();
        break;
    case 5:
    case 6:
        r.floatValue = node.GetDouble();
        break;
    default:
        r.SetText(node.GetValueText());
        break;
    }
}

} // namespace

void TExportRecord::SetText(std::string_view value)
{
    // The text is cut to the fixed array of the record, and textLength tells how much of it
    // counts, since no terminator is written.
    const std::size_t n = std::min(value.size(), kTextMax);
    std::copy_n(value.data(), n, text.data());
    textLength = static_cast<std::uint8_t>(n);
}

void TExportIOJrnl::FreeAll()
{
    // Frees the slots but leaves the ring's positions alone; Restart, which calls this, sets them
    // back itself.
    for (TExportRecord& r : m_records) {
        r.used = 0;
        r.source = nullptr;
    }
}

// ---- class and properties ----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessQOPExport::kProps[] = {
    NodProp(P::ItemList, "ItemList", TNodPropVirtualBLOB::StaticClass, kRessPropSaved)
        .Get<&TNodRessQOPExport::ReadItemList>()
        .Set<&TNodRessQOPExport::WriteItemList>(),
    NodProp(P::ItemAdd, "ItemAdd", TNodPropVirtualPath::StaticClass, kCommand)
        .Get<&TNodRessQOPExport::NoValue>()
        .Set<&TNodRessQOPExport::WriteItemAdd>(),
    NodProp(P::ItemSub, "ItemSub", TNodPropVirtualPath::StaticClass, kCommand)
        .Get<&TNodRessQOPExport::NoValue>()
        .Set<&TNodRessQOPExport::WriteItemSub>(),
    NodProp(P::ItemClear, "ItemClear", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(16, 1),
    NodProp(P::PushAll, "PushAll", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(8, 1),
    NodProp(P::PushClear, "PushClear", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(10, 1),
    NodProp(P::PushHold, "PushHold", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(12, 1),
    NodProp(P::ItemCount, "ItemCount", TNodPropIOOutVirtualInteger::StaticClass, kReadOnly)
        .Get<&TNodRessQOPExport::ItemCountValue>()
        .Io(16, 1),
    NodProp(P::PushWaiting, "PushWaiting", TNodPropIOOutVirtualInteger::StaticClass, kReadOnly)
        .Get<&TNodRessQOPExport::PendingValue>()
        .Io(10, 1),
    NodProp(P::PushCount, "PushCount", TNodPropIOOutVirtualInteger::StaticClass, kReadOnly)
        .Get<&TNodRessQOPExport::m_pushCount>()
        .Io(8, 1),
    NodProp(P::PushConnected, "PushConnected", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessQOPExport::m_connected>()
        .Io(6, 1),
    NodProp(P::PushWatchDog, "PushWatchDog", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessQOPExport::m_watchdog>(),
    NodProp(P::PushJrnl, "PushJrnl", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessQOPExport::m_pushJrnl>(),
    NodProp(P::PushRoute, "PushRoute", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessQOPExport::m_pushRoute>(),
    NodProp(P::PushOnCnx, "PushOnCnx", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessQOPExport::m_pushOnCnx>(),
    NodProp(P::PushIdentity, "PushIdentity", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessQOPExport::m_identity>()
        .Cut(kIdentityMax),
    NodProp(P::PushLast, "PushLast", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessQOPExport::m_pushLast>(),
    NodProp(P::TraceIdentExt, "TraceIdentExt", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessQOPExport::m_traceIdentExt>(),
    NodProp(P::PushCnx, "PushCnx", TNodAlias::StaticClass, kRessPropSaved),
    NodProp(P::PushAutoStart, "PushAutoStart", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessQOPExport::m_autoStart>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessQOPExport, TNodRess, ClassInfo(1, 345, kDefaultIcon, TText::Caption))

TNodRessQOPExport::TNodRessQOPExport() { SetWitnessSourceText(TText::Witness); }

TNodRessQOPExport::~TNodRessQOPExport()
{
    // Items are watched through m_watch, whose own destructor leaves every node it watches.
    m_items.clear();
    // The directory keeps plain pointers and owns no publication, so a destroyed one must leave
    // the list before the next event is routed. Leaving twice, after a Stop, does no harm.
    if (TNodQOPExport* directory = TNodQOPExport::Current()) directory->Unregister(*this);
}

void TNodRessQOPExport::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        if (TNodQOPExport* directory = TNodQOPExport::Current()) directory->Register(*this);
        // Restart comes before RequestPushAll because it clears m_parts, which would wipe out the
        // request.
        Restart();
        RequestPushAll();
        break;
    case TNodCommand::Stop:
        if (TNodQOPExport* directory = TNodQOPExport::Current()) directory->Unregister(*this);
        ClearItems();
        m_journal.reset();
        break;
    default:
        break;
    }
}

void TNodRessQOPExport::ChildRemoved(TNod& child) { TNodRess::ChildRemoved(child); }

void TNodRessQOPExport::PropChanged(TNod& node)
{
    TNodRess::PropChanged(node);
    // The numbers compared below belong to direct children; a property deeper down may bear the
    // same number.
    if (node.Parent() != this) return;
    // Returns true on the change from false to true and remembers the level in the member given,
    // so an input held true acts once.
    const auto edge = [&node](bool& previous) {
        const bool now = node.GetBool();
        const bool rising = now && !previous;
        previous = now;
        return rising;
    };
    switch (node.ID()) {
    case P::ItemClear:
        if (edge(m_itemClearIn)) ClearItems();
        break;
    case P::PushAll:
        if (edge(m_pushAllIn)) RequestPushAll();
        break;
    case P::PushClear:
        if (edge(m_pushClearIn)) Restart();
        break;
    default:
        break;
    }
}

// Restart reads Enabled() itself: it makes a fresh ring when the publication became enabled and
// frees the ring otherwise.
void TNodRessQOPExport::OnActivationChanged() { Restart(); }

std::string TNodRessQOPExport::GetValueText() { return IntlText(m_connected ? TText::Connected : TText::Unconnected); }

std::string TNodRessQOPExport::Identity() const
{
    // The first text that isn't empty wins: the publication's own identity, the station's, then
    // the fixed name. Cleaning comes before use because the identity is a field of TAB-separated
    // lines.
    std::string identity = m_identity;
    if (identity.empty()) identity = StationIdentityText();
    if (identity.empty()) identity = "Dorvan-Tool";
    return NodText::Cut(Clean(identity), kIdentityMax);
}

TNod* TNodRessQOPExport::Connection()
{
    // Gives null both when the alias child is missing and when the alias points nowhere; callers
    // test for it.
    auto* alias = ChildById(P::PushCnx) != nullptr ? ChildById(P::PushCnx)->As<TNodAlias>() : nullptr;
    return alias != nullptr ? alias->GetTarget() : nullptr;
}

bool TNodRessQOPExport::HoldInput()
{
    TNod* hold = ChildById(P::PushHold);
    return hold != nullptr && hold->GetBool();
}

// ---- item list ---------------------------------------------------------------------------------------------

void TNodRessQOPExport::AddItem(TNod* node)
{
    if (node == nullptr) return;
    // A set is replaced by its members, nested sets included, and doesn't become an item itself.
    // ClearItems relies on this: RemoveItem on a set would drop the members and leave the set in
    // the list, so that loop would not end.
    if (auto* set = node->As<TNodSet>()) {
        const std::vector<TNod*> members = set->Members();
        for (TNod* member : members) AddItem(member);
        return;
    }
    if (std::find(m_items.begin(), m_items.end(), node) != m_items.end()) return;
    (void)node->Subscribe(m_watch);
    // Subscribing may already have delivered Subscribed to OnItemEvent, which adds the node. The
    // list is searched a second time so that the node is not entered twice.
    if (std::find(m_items.begin(), m_items.end(), node) == m_items.end()) {
        // A node that tells nothing of the subscription still becomes an item.
        m_items.push_back(node);
        if (!m_clearing) ChangedById(P::ItemCount);
    }
}

void TNodRessQOPExport::RemoveItem(TNod* node)
{
    if (node == nullptr) return;
    if (auto* set = node->As<TNodSet>()) {
        const std::vector<TNod*> members = set->Members();
        for (TNod* member : members) RemoveItem(member);
        return;
    }
    // Noted before unsubscribing, which may itself deliver Unsubscribed. The explicit call below
    // then finds the node gone and returns; if nothing was delivered, that call does the removal.
    const bool held = std::find(m_items.begin(), m_items.end(), node) != m_items.end();
    node->Unsubscribe(m_watch);
    if (held) OnItemEvent(*node, TNodReason::Unsubscribed);
}

bool TNodRessQOPExport::MoveItem(TNod* node, int direction)
{
    auto it = std::find(m_items.begin(), m_items.end(), node);
    if (it == m_items.end()) return false;
    // The order of the items is the order of a full build and of the saved list. A move swaps two
    // neighbours and returns false at either end, so the caller can tell that nothing changed.
    const auto at = static_cast<std::size_t>(it - m_items.begin());
    if (direction < 0 && at > 0)
        std::swap(m_items[at], m_items[at - 1]);
    else if (direction > 0 && at + 1 < m_items.size())
        std::swap(m_items[at], m_items[at + 1]);
    else
        return false;
    return true;
}

void TNodRessQOPExport::OnItemEvent(TNod& node, TNodReason reason)
{
    switch (reason) {
    case TNodReason::Subscribed:
        // Adding an item records no value by itself; its first record comes from a change or from
        // a build.
        if (std::find(m_items.begin(), m_items.end(), &node) == m_items.end()) {
            m_items.push_back(&node);
            if (!m_clearing) ChangedById(P::ItemCount);
        }
        return;
    case TNodReason::Unsubscribed: {
        auto it = std::find(m_items.begin(), m_items.end(), &node);
        if (it == m_items.end()) return;
        m_items.erase(it);
        if (!m_clearing) ChangedById(P::ItemCount);
        // The ring holds plain node pointers that RecordPushText later follows, so the records of
        // a leaving node are freed at once. Their slots stay where they are, marked unused,
        // because closing the gap would shift m_read, m_lastSent and m_write; the readers step
        // over them.
        if (m_journal != nullptr) {
            for (std::int32_t i = 0; i < TExportIOJrnl::kSize; ++i) {
                TExportRecord& r = (*m_journal)[i];
                if (r.source == &node) {
                    r.used = 0;
                    r.source = nullptr;
                }
            }
        }
        return;
    }
    case TNodReason::Changed:
        // A change is queued at once, in the call that reports it, and not in the next Process.
        if (Enabled()) AddItemRecord(node, true);
        return;
    case TNodReason::ChildAdded:
    case TNodReason::ChildRemoved:
        return;
    }
}

void TNodRessQOPExport::ClearItems()
{
    // While this is set, the removals below don't announce ItemCount one by one; a single
    // announcement follows at the end.
    m_clearing = true;
    while (!m_items.empty()) RemoveItem(m_items.back());
    m_clearing = false;
    ChangedById(P::ItemCount);
}

bool TNodRessQOPExport::ReadItemList(QodValue& value)
{
    TBuffer* out = QodBlobBuffer();
    out->Clear();
    for (TNod* item : m_items) {
        // One root path for each item, ended by a carriage return, in list order: the form
        // ApplyPendingList reads back.
        const std::string path = item->GetRootPath() + "\r";
        out->Append(std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
    }
    QodInitType(TQodType::Blob, value);
    QodSetBlob(value, out);
    return true;
}

bool TNodRessQOPExport::WriteItemList(const QodValue& value)
{
    // The old items go at once, but the new paths are only stored as text. ApplyPendingList
    // resolves them in the next Process, so nodes created between the write and that cycle are
    // still found. A value that is no blob leaves the list empty.
    ClearItems();
    m_pendingList.reset();
    if (value.type != TQodType::Blob || value.blob == nullptr) return true;
    m_pendingList = std::make_unique<TBuffer>(value.blob->Size(), 256);
    m_pendingList->Append(value.blob->Bytes());
    return true;
}

void TNodRessQOPExport::ApplyPendingList()
{
    if (m_pendingList == nullptr) return;
    // Taking the buffer out of the member first means a list is applied once, whether its paths
    // are found or not.
    const std::unique_ptr<TBuffer> list = std::move(m_pendingList);
    const auto bytes = list->Bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    while (start < text.size()) {
        // A list with CR LF ends works as well: "A\r\nB\r" is cut into "A" and "\nB", and the line
        // feed is stripped before the lookup. A last line without an end is read to the end of the
        // text.
        std::size_t end = text.find('\r', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.front() == '\n' || line.front() == ' ')) line.remove_prefix(1);
        if (!line.empty()) {
            TNod* node = FindPath(line);
            // The publication can't be entered as its own item here, and a path that finds nothing
            // gives null, which AddItem ignores.
            if (node != this) AddItem(node);
        }
        start = end + 1;
    }
}

bool TNodRessQOPExport::WriteItemAdd(const QodValue& value)
{
    const std::string path = QodValueToText(value);
    // The write counts as done even if the path leads nowhere; the list then stays as it was.
    if (!path.empty()) AddItem(FindPath(path));
    return true;
}

bool TNodRessQOPExport::WriteItemSub(const QodValue& value)
{
    const std::string path = QodValueToText(value);
    if (!path.empty()) RemoveItem(FindPath(path));
    return true;
}

// ---- ring journal --------------------------------------------------------------------------------------------

std::int32_t TNodRessQOPExport::Pending() const
{
    // Once m_write has wrapped, it is behind m_read: with m_write 2 and m_read 5 the difference is
    // -3, and adding the ring size gives the true count. Equal positions mean empty, which is why
    // Commit never leaves the ring completely full.
    const std::int32_t n = m_write - m_read;
    return n < 0 ? n + TExportIOJrnl::kSize : n;
}

void TNodRessQOPExport::Commit()
{
    // Called after the slot at m_write has been filled. Until this step the record lies outside
    // the pending range and no reader sees it.
    m_write = TExportIOJrnl::Next(m_write);
    if (m_write != m_read) return;
    // Full: the two oldest pending records go, and the peer is told that some were lost.
    m_read = TExportIOJrnl::Next(TExportIOJrnl::Next(m_read));
    // The old position could lie on a dropped record, from which AcknowledgeTaken would set m_read
    // backwards.
    m_lastSent = m_read;
    // Two records had to go: one slot takes this marker, the other stays free so that m_write
    // doesn't meet m_read again. Filling directly and not through AddMarker avoids calling Commit
    // from within itself.
    FillMarker("OVER");
    m_write = TExportIOJrnl::Next(m_write);
}

void TNodRessQOPExport::FillMarker(std::string_view text)
{
    // Needs an existing ring and doesn't advance m_write; AddMarker and Commit do that. The slot
    // is reset first because the ring reuses it and an older record may still be in it.
    TExportRecord& r = (*m_journal)[m_write];
    r = TExportRecord {};
    r.used = 1;
    r.origin = TExportRecord::FromMarker;
    r.date = Now();
    r.type = 7;
    r.SetText(text);
}

void TNodRessQOPExport::AddMarker(std::string_view text)
{
    if (m_journal == nullptr) return;
    FillMarker(text);
    Commit();
}

void TNodRessQOPExport::AddText(std::string_view text, bool dateless)
{
    if (m_journal == nullptr) return;
    TExportRecord& r = (*m_journal)[m_write];
    r = TExportRecord {};
    r.used = 1;
    r.origin = TExportRecord::FromText;
    // The date also picks the descriptor in RecordPushText: a record with one is sent as "E7.R.",
    // a dateless one as "J7.R." with the time at which the line is built.
    r.date = dateless ? 0 : Now();
    r.source = JrnlContext().journal;
    r.type = 7;
    r.SetText(text);
    Commit();
}

void TNodRessQOPExport::AddItemRecord(TNod& node, bool fromChange)
{
    if (m_journal == nullptr) return;
    // The item may be a resource or something below one. Either way the resource decides: while it
    // is disabled its values are not recorded. An item outside any resource passes.
    TNod* owner = node.As<TNodRess>() != nullptr ? &node : node.ParentOfClass(TNodRess::StaticClass());
    if (auto* ress = owner != nullptr ? owner->As<TNodRess>() : nullptr; ress != nullptr && !ress->Enabled()) return;
    const std::uint8_t type = ItemType(node);
    // No value type, no record: such a node can be an item and still send nothing.
    if (type == 0) return;
    std::int32_t at = -1;
    if (m_pushLast && m_write != m_read) {
        // With PushLast, a newer value overwrites the item's waiting record. The search runs back
        // from the newest and stops before m_lastSent, since that record may be on its way to the
        // peer. With m_read 3, m_lastSent 4 and m_write 8 it looks at slots 7, 6 and 5.
        for (std::int32_t i = TExportIOJrnl::Prev(m_write); i != m_lastSent; i = TExportIOJrnl::Prev(i)) {
            const TExportRecord& r = (*m_journal)[i];
            if (r.used != 0 && r.source == &node) {
                at = i;
                break;
            }
            if (i == m_read) break;
        }
    }
    TExportRecord& r = (*m_journal)[at >= 0 ? at : m_write];
    r = TExportRecord {};
    r.used = 1;
    FillValue(r, node, type);
    // A change carries the moment the node changed; a build, or a node without a stamp, carries
    // the present time. Both are converted to UTC.
    r.date = LocalToUtc(fromChange && node.ChangeStamp() != 0 ? node.ChangeStamp() : NowLocal());
    r.source = &node;
    // A reused slot is already within the pending range, so m_write must not move; the new value
    // keeps the old one's place in the queue.
    if (at < 0) Commit();
}

void TNodRessQOPExport::RouteValue(TNod& variable, std::string_view text, std::uint32_t date, std::uint8_t type)
{
    if (m_journal == nullptr || type < 1 || type > 7) return;
    TNod* source = nullptr;
    if (auto* ie = variable.As<TNodRessImportExport>()) {
        // The record names a child of the import variable as its source, by value type: 49 for
        // reals (types 5 and 6), 40 for the others, then 38 if that one is missing. Without any of
        // them the variable itself stands as source.
        const std::int32_t id = type >= 5 && type <= 6 ? 49 : 40;
        source = ie->ChildById(id);
        if (source == nullptr) source = ie->ChildById(38);
    }
    TExportRecord& r = (*m_journal)[m_write];
    r = TExportRecord {};
    r.used = 1;
    r.type = type;
    switch (type) {
    case 1:
        r.boolValue = StrToBool(text);
        break;
    case 2:
    case 3:
    case 4:
        r.intValue = StrToIntS(text);
        break;
    case 5:
    case 6:
        r.floatValue = StrToFloatS(text);
        break;
    default:
        r.SetText(text);
        break;
    }
    // The date is taken as given; a 0 here is replaced by the current time when the line is built.
    r.date = date;
    r.source = source != nullptr ? source : &variable;
    Commit();
}

void TNodRessQOPExport::Restart()
{
    // An existing ring is emptied and used again, a missing one is made. A disabled publication
    // keeps no ring, and the functions that queue or take records test for that.
    if (Enabled()) {
        if (m_journal == nullptr)
            m_journal = std::make_unique<TExportIOJrnl>();
        else
            m_journal->FreeAll();
        m_pushCount = 0;
        ChangedById(P::PushCount);
    } else {
        m_journal.reset();
    }
    m_write = m_read = m_lastSent = 0;
    // The operator's way out of three refusals (once the peer admits this station): nothing could ever be
    // acknowledged again while takes stop, so a restart counts them anew.
    m_refusals = 0;
    // A build under way is abandoned and its request forgotten; a caller that wants a full push
    // must ask for it afterwards.
    m_parts[2] = m_parts[4] = m_parts[7] = 0;
    m_itemIndex = 0;
    m_walk = nullptr;
    // Comes last because it needs the reset positions: the marker lands in slot 0 as the first
    // record. Without a ring it does nothing.
    AddMarker("START");
}

// The states of m_parts are 0 for nothing asked, 1 for asked, 2 for building and 3 for done.
// Setting 1 whatever the state makes a running build start over at the next Process.
void TNodRessQOPExport::RequestPushAll() { m_parts[7] = 1; }

void TNodRessQOPExport::ApplyPingOptions(std::string_view options)
{
    for (const char c : options) {
        switch (c) {
        case 'E':
            m_parts[0] = 1;
            break;
        case 'T':
            // A peer may repeat its options while a build is waiting or running, so they are taken
            // up only from states 0 and 3. Otherwise each ping would send the build back to its
            // first item.
            if (m_parts[2] == 0 || m_parts[2] == 3) m_parts[2] = 1;
            break;
        case 'V':
            if (m_parts[4] == 0 || m_parts[4] == 3) m_parts[4] = 1;
            break;
        case 'B':
            if (m_parts[7] == 0 || m_parts[7] == 3) m_parts[7] = 1;
            break;
        default:
            break;
        }
    }
}

// ---- cycle -------------------------------------------------------------------------------------------------

void TNodRessQOPExport::Process()
{
    // A directory made after this publication started finds it here.
    if (TNodQOPExport* directory = TNodQOPExport::Current()) directory->Register(*this);
    // Runs before the build, so that items restored from a stored list are part of it.
    ApplyPendingList();
    if (m_parts[7] == 1) {
        m_parts[7] = 2;
        m_itemIndex = 1;
        m_built = 0;
        TNodFolderRessource* folder = ResourceFolder();
        m_walk = folder != nullptr ? TNod::NextInTree(folder, folder, false) : nullptr;
    } else {
        m_walk = nullptr;
    }
    for (const int part : { 2, 4 }) {
        // The parts share one index and one count. A new request sets both back, so a build
        // already running goes through the items again from the first.
        if (m_parts[static_cast<std::size_t>(part)] == 1) {
            m_parts[static_cast<std::size_t>(part)] = 2;
            m_itemIndex = 1;
            m_built = 0;
        }
    }
    // A build goes on only once the queue is empty. It therefore moves at the pace of the peer,
    // and a long item list does not overrun the ring.
    if ((m_parts[2] == 2 || m_parts[4] == 2 || m_parts[7] == 2) && m_read == m_write) RunBuild();

    UpdateLong(P::PushWaiting, Pending(), m_waiting);
    const bool wasConnected = m_connected;
    // No connection is observed directly: a peer counts as connected for kConnectedSeconds after
    // it last came to take something.
    UpdateBool(P::PushConnected, m_connectedUntil >= Uptime(), m_connected);
    // Acts on the change to connected. The request was tested further up, so it is picked up in
    // the next cycle.
    if (m_connected && !wasConnected && m_pushOnCnx) RequestPushAll();
    // Raised from the third refusal on, and dropped when an accepted push or a Restart sets the
    // count to 0.
    SetFault(m_refusals > 2);
    SetWitnessInput(Enabled() && !m_connected);
    if (m_autoStart && Pending() > 0 && !HoldInput()) StartConnection();
}

void TNodRessQOPExport::StartConnection()
{
    TNod* target = Connection();
    auto* connection = target != nullptr ? target->As<TNodConnexion>() : nullptr;
    if (connection == nullptr) {
        // Without a connection to start, the option switches itself off and announces it, which
        // keeps Process from trying again in each cycle.
        m_autoStart = false;
        ChangedById(P::PushAutoStart);
        return;
    }
    if (connection->AutoStart()) connection->SetAutoStart(false);
    // A connection in a state other than Stop is left as it is, so a running one isn't started
    // again each cycle while records wait.
    if (connection->Status() == TRunState::Stop) connection->SetStatus(TRunState::Start);
}

void TNodRessQOPExport::RunBuild()
{
    // Part 7 stands for traces and values together, part 2 for traces alone, part 4 for values
    // alone.
    const bool all = m_parts[7] == 2;
    const bool traces = all || m_parts[2] == 2;
    const bool values = all || m_parts[4] == 2;
    // The index is 1 before the first item and moves on with it, so a build spread over several
    // cycles opens with a single marker.
    if (m_itemIndex == 1) AddMarker("BuildBegin");
    for (int step = 0; step < kBuildStepsPerCycle; ++step) {
        if (m_itemIndex >= 1 && static_cast<std::size_t>(m_itemIndex) <= m_items.size()) {
            TNod* item = m_items[static_cast<std::size_t>(m_itemIndex - 1)];
            const bool isTrace = item->As<TNodFnctTrace>() != nullptr;
            if (isTrace ? traces : values) {
                AddItemRecord(*item, false);
                // Counts the items selected, also those for which AddItemRecord then queues
                // nothing, such as the items of a disabled resource.
                ++m_built;
            }
            ++m_itemIndex;
            continue;
        }
        if (m_pushJrnl && m_walk != nullptr) {
            TNodFolderRessource* folder = ResourceFolder();
            if (auto* ress = m_walk->As<TNodRess>(); ress != nullptr && ress != this && ress->Enabled()
                && ress->JrnlMode() != 0 && AttribSetIntersects(ress->GetAttribSet(), GetAttribSet())) {
                // The text has the field order of a journal event: path, label, date, text,
                // letter. Sent dateless, it gets the "J7.R." descriptor, which sets it apart from
                // a real event.
                AddText(ress->GetRootPath() + "|" + ress->GetCaption() + "|"
                        + SecondsToText(NowLocal(), kDateCompactLong) + "|" + ress->GetDisplayValue() + "|#",
                    true);
                ++m_itemIndex;
            }
            m_walk = folder != nullptr ? TNod::NextInTree(m_walk, folder, false) : nullptr;
            continue;
        }
        std::string marker = "BuildEnd";
        AddMarker(marker);
        // Parts in state 3 can be asked again by a ping; a part still at 1 was requested meanwhile
        // and keeps its turn.
        for (std::size_t part = 0; part < m_parts.size(); ++part)
            if (m_parts[part] == 2) m_parts[part] = 3;
        return;
    }
}

// ---- taking ------------------------------------------------------------------------------------------------

void TNodRessQOPExport::TouchConnected() { m_connectedUntil = Uptime() + kConnectedSeconds; }

bool TNodRessQOPExport::TakeHeld()
{
    // Hold doesn't stop records already waiting. While some are pending it lets them go, and it
    // takes effect from the look that finds the queue empty. With three records queued when the
    // input rises, those three are taken; a fourth that arrives after the empty look waits until
    // the input falls.
    const bool hold = HoldInput();
    if ((hold && m_prevHold) || m_read == m_write) {
        m_prevHold = hold;
        return true;
    }
    m_prevHold = false;
    return false;
}

bool TNodRessQOPExport::BuildBlock(TBuffer& out)
{
    out.Clear();
    // False means that there is nothing to send now. Once kRefusalMax refusals are reached no
    // block is built, until Restart sets the count to 0.
    if (!Enabled() || m_journal == nullptr || m_refusals >= kRefusalMax) return false;
    // Even a visit that takes nothing proves that the peer is there, so it is noted before the
    // queue is looked at.
    TouchConnected();
    if (TakeHeld()) {
        // With the queue idle past the deadline, a marker is queued to give the peer a sign of
        // life. This call still returns false; the marker goes out with the next block.
        if (!HoldInput() && m_watchdog > 0 && NowLocal() >= m_watchdogDeadline) {
            AddMarker("WATCHDOG");
            m_watchdogDeadline = static_cast<std::int64_t>(NowLocal()) + m_watchdog;
        }
        return false;
    }
    // The block's first line names the station, the system user as "identity:password" (empty if
    // neither is set), the time zone in seconds and the summer time flag. One hour of offset is
    // written as 3600.
    std::string header = Identity() + "\t";
    if (TNodFolderUser* users = WebContext().usersFolder) {
        if (TNodUser* system = users->SystemUser();
            system != nullptr && (!system->Identity().empty() || !system->WirePassword().empty()))
            header += system->Identity() + ":" + system->WirePassword();
    }
    header += "\t15\t" + std::to_string(TimeZone() * 3600) + "\t" + BoolToStr(SummerHour()) + "\t\r";
    out.Append(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
    int lines = 0;
    bool skipped = false;
    // Starts at m_read and not after m_lastSent: a block that was not acknowledged is built again
    // from the same first record.
    for (std::int32_t i = m_read; i != m_write; i = TExportIOJrnl::Next(i)) {
        if ((*m_journal)[i].used == 0) {
            // A record freed with its item: passed over, acknowledged with the block.
            m_lastSent = i;
            skipped = true;
            continue;
        }
        const std::string line = RecordPushText(i);
        // Two more bytes are counted so that the line end fits and the block stays below
        // kBlockMax. The record that no longer fits is not marked as sent and opens the next
        // block.
        if (line.empty() || out.Size() + line.size() + 2 >= kBlockMax) break;
        out.Append(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        out.AddByte('\r');
        m_lastSent = i;
        ++lines;
    }
    if (lines > 0) return true;
    out.Clear();
    // The walk met nothing but freed records. No block goes out, so no acknowledgement would come,
    // and m_read is moved past them here.
    if (skipped) m_read = TExportIOJrnl::Next(m_lastSent);
    return false;
}

void TNodRessQOPExport::OnPushResult(std::uint8_t status)
{
    m_lastResult = status;
    // Status 0 releases the records of the last block and 3 counts a refusal. Other results change
    // neither the queue nor the count, so the same records are sent again.
    if (status == 0) {
        m_refusals = 0;
        AcknowledgeTaken();
    } else if (status == 3 && m_refusals < kRefusalMax) {
        ++m_refusals;
    }
}

void TNodRessQOPExport::AcknowledgeTaken()
{
    // Releases everything up to m_lastSent at once. Call it only after something was handed out,
    // since it trusts that position.
    m_read = TExportIOJrnl::Next(m_lastSent);
    // Each acknowledgement puts the next watchdog marker off by the full period.
    m_watchdogDeadline = m_watchdog > 0 ? static_cast<std::int64_t>(NowLocal()) + m_watchdog : 0;
    // Counts acknowledgements, not records: a block of 20 lines adds 1.
    if (m_pushCount <= kPushCountMax - 1) {
        ++m_pushCount;
        ChangedById(P::PushCount);
    }
}

bool TNodRessQOPExport::TakeNextRecord(TExportRecord& record)
{
    if (m_journal == nullptr || !Enabled()) return false;
    TouchConnected();
    // Freed records at the front are passed over.
    while (m_read != m_write && (*m_journal)[m_read].used == 0) m_read = TExportIOJrnl::Next(m_read);
    if (TakeHeld()) return false;
    // The caller gets a copy and the record stays pending. Without AcknowledgeTaken the next call
    // returns the same one.
    record = (*m_journal)[m_read];
    m_lastSent = m_read;
    return true;
}

// ---- texts of a record -------------------------------------------------------------------------------------

std::string TNodRessQOPExport::RecordPushText(std::int32_t i) const
{
    if (m_journal == nullptr || i < 0 || i >= TExportIOJrnl::kSize) return {};
    const TExportRecord& r = (*m_journal)[i];
    if (r.used == 0) return {};
    // An undated record gets the time at which its line is built, so it may show a later time when
    // it is sent again.
    const std::string date = SecondsToText(r.date != 0 ? r.date : Now(), kDateCompactLong);
    std::string line = date + "\t";
    if (r.origin == TExportRecord::FromMarker) {
        std::string descriptor = "V7.R.";
        // After a build of 12 items the descriptor reads "V7.R.|12"; an empty build sends it
        // without a number.
        if (r.Text() == "BuildEnd" && m_built != 0) descriptor += "|" + std::to_string(m_built);
        return line + "SITE\t" + Identity() + "\t" + descriptor + "\t" + Clean(r.Text());
    }
    if (r.origin == TExportRecord::FromText || r.source == nullptr) {
        // The first two fields become path and label, the rest is the value: "P|L|D|T|K" gives P,
        // L and "D|T|K".
        const auto fields = SplitBar(r.Text());
        return line + Clean(Field(fields, 0)) + "\t" + Clean(Field(fields, 1)) + "\t"
            + (r.date != 0 ? "E7.R." : "J7.R.") + "\t" + Clean(FieldsFrom(fields, 2));
    }
    TNod& source = *r.source;
    const bool isTrace = source.As<TNodFnctTrace>() != nullptr;
    std::string label = source.GetCaption();
    if (isTrace && m_traceIdentExt) {
        // Puts the resource's caption before the trace's own, so that equal trace names of two
        // resources can be told apart, as in "Pump.Flow".
        if (TNod* ress = source.ParentOfClass(TNodRess::StaticClass())) label = ress->GetCaption() + "." + label;
    }
    // Read from the resource now, when the line is built, and not from the record: a waiting value
    // is sent with the present fault state.
    bool fault = false;
    if (TNod* ress = source.As<TNodRess>() != nullptr ? &source : source.ParentOfClass(TNodRess::StaticClass()))
        fault = ress->As<TNodRess>()->Fault();
    // Five characters: trace or value, type digit, then W, R and F or a dot for each that doesn't
    // apply. A type 6 trace with attribute bit 0x10 alone and no fault gives "T6.R.".
    std::string descriptor(1, isTrace ? 'T' : 'V');
    descriptor += static_cast<char>('0' + r.type);
    descriptor += (source.Attrib() & 0x20) != 0 ? 'W' : '.';
    descriptor += (source.Attrib() & 0x10) != 0 ? 'R' : '.';
    descriptor += fault ? 'F' : '.';
    line += Clean(source.GetRootPath()) + "\t" + Clean(label) + "\t" + descriptor + "\t" + Clean(RecordValueText(r));
    return line;
}

std::string TNodRessQOPExport::RecordPullText(std::int32_t i) const
{
    if (m_journal == nullptr || i < 0 || i >= TExportIOJrnl::kSize) return {};
    const TExportRecord& r = (*m_journal)[i];
    if (r.used == 0) return {};
    // The number is the slot index plus one, so slot 0 is "#1". PullLines compares it with slot
    // positions, where it equals the index of the slot that follows.
    std::string text = "#" + std::to_string(i + 1);
    if (r.origin == TExportRecord::FromMarker) return text + "\tSITE." + Identity() + "\t" + Clean(r.Text());
    if (r.origin == TExportRecord::FromText || r.source == nullptr) {
        const auto fields = SplitBar(r.Text());
        return text + "\t" + Clean(Field(fields, 1)) + "\t"
            + (r.source != nullptr ? r.source->GetRootPath() : std::string()) + "\t" + Clean(Field(fields, 2));
    }
    TNod& source = *r.source;
    std::string where;
    if (TNodFolderRessource* folder = ResourceFolder()) where = folder->GetRootPath() + ".";
    // A value that belongs to a remote site is placed under that site's label, one of the
    // station's own under the station's identity.
    if (auto* site = static_cast<TNodRessIESite*>(source.ParentOfClass(TNodRessIESite::StaticClass())))
        where += site->GetSiteLabel() + ".";
    else
        where += Identity() + ".";
    text += "\t" + SecondsToText(r.date != 0 ? r.date : Now(), kDateCompactLong) + "\t" + where + "Var.";
    std::string value = RecordValueText(r);
    // Booleans and texts are sent in capitals in this form; numbers stay as they are.
    if (r.type == 1 || r.type == 7) value = StrUpper(value);
    if (auto* trace = source.As<TNodFnctTrace>())
        text += Clean(trace->Title());
    else
        text += Clean(source.GetCaption());
    return text + "\t" + Clean(value);
}

void TNodRessQOPExport::PullLines(
    std::int32_t fromRecord, std::uint32_t fromDate, std::string& reply, std::int32_t maxLines)
{
    (void)fromDate; // a date selects nothing: the pull goes on from the last record handed out
    constexpr std::string_view kFin = "STATUT\t001\tFIN";
    constexpr std::string_view kBadToken = "STATUT\t146\tToken Incorrect";
    // The reply is left as the caller gave it when the publication is disabled or refused too
    // often.
    if (!Enabled() || m_journal == nullptr || m_refusals >= kRefusalMax) return;
    TouchConnected();
    if (TakeHeld()) {
        if (reply.empty()) reply = kFin;
        return;
    }
    reply.clear();
    std::int32_t position = m_lastSent;
    if (fromRecord != 0) {
        std::string last;
        for (std::int32_t guard = 0; guard < TExportIOJrnl::kSize; ++guard) {
            // Checks the peer's number against what was handed out. With slot 4 sent last, its
            // line was "#5": a number of 5 passes, as the walk reads slot 4, steps to 5 and stops
            // there, and the reply starts with slot 5.
            last = RecordPullText(position);
            if (last.empty()) break;
            position = TExportIOJrnl::Next(position);
            if (position == fromRecord || position == m_read) break;
        }
        if (last.empty() || m_lastSent == fromRecord) {
            reply = kBadToken;
            return;
        }
    }
    UpdateLong(P::PushWaiting, Pending(), m_waiting);
    // At least one line is allowed, and no more than are waiting; the count is refreshed just
    // above because other records may have come since the last Process.
    maxLines = std::max(1, std::min(maxLines, m_waiting));
    for (std::int32_t n = 0; n < maxLines; ++n) {
        // Freed records are passed over.
        while (position != m_write && (*m_journal)[position].used == 0) position = TExportIOJrnl::Next(position);
        if (position == m_write) break;
        const std::string text = RecordPullText(position);
        if (text.empty()) continue;
        if (reply.empty()) reply = "GET=";
        const std::string piece = NodText::Cut("\t" + text, kPullLineMax);
        reply += piece;
        m_lastSent = position;
        position = TExportIOJrnl::Next(position);
        // A pulled line counts as received once it is in the reply. Unlike a pushed block it waits
        // for no acknowledgement, and PushCount and the watchdog deadline are not touched.
        m_read = TExportIOJrnl::Next(m_lastSent);
    }
    // Nothing was left to hand out, so the peer is told that the list is finished.
    if (reply.empty()) reply = kFin;
}

// ---- directory ---------------------------------------------------------------------------------------------

namespace {
namespace TDirText {
inline constexpr std::int32_t Caption = 4751600;
} // namespace TDirText
// Loaded from older trees, never saved again (nothing to read): the values live in the publication.
constexpr std::uint8_t kLegacy = kAttrMarker | kAttrReadable | kAttrWritable | kAttrByParent;

// Every event the journal stores, as the publications carry it: source path, label, date, text, state letter.
void RouteFromJournal(TNod& source, const JrnlEventRecord& record)
{
    TNodQOPExport* directory = TNodQOPExport::Current();
    // Tested here as well as in RouteJournalEvent, which saves composing the text when the
    // directory is off.
    if (directory == nullptr || !directory->IsOn()) return;
    const std::string text = source.GetRootPath() + "|" + record.Caption + "|"
        + SecondsToText(record.DateOrg, kDateCompactLong) + "|" + record.State + "|" + JrnlKindChar(record.Kind);
    directory->RouteJournalEvent(record.GroupSet, text);
}
// A TRSII "GET?" on a session of that connection: the first publication whose PushCnx it is.
bool PullForTrsII(TNod& connection, bool firstOfSession, std::int32_t fromRecord, std::uint32_t fromDate,
    std::string& reply, std::int32_t maxLines)
{
    TNodQOPExport* directory = TNodQOPExport::Current();
    if (directory == nullptr) return false;
    for (TNodRessQOPExport* publication : directory->Publications()) {
        if (publication->Connection() != &connection) continue;
        // The full push is only requested here and built in a later Process; this reply still
        // gives what is already queued.
        if (firstOfSession) publication->RequestPushAll();
        publication->PullLines(fromRecord, fromDate, reply, maxLines);
        // True means that a publication is tied to this connection, even if its reply stayed
        // empty.
        return true;
    }
    return false;
}
} // namespace

constinit const TNodPropDecl TNodQOPExport::kProps[] = {
    NodProp(1, "List", TNodPropVirtualBLOB::StaticClass, kLegacy)
        .Get<&TNodQOPExport::ReadNothing>()
        .Set<&TNodQOPExport::WriteLegacyList>(),
    NodProp(9, "WatchDog", TNodPropVirtualLong::StaticClass, kLegacy)
        .Get<&TNodQOPExport::ReadNothing>()
        .Set<&TNodQOPExport::WriteLegacy>(),
    NodProp(10, "Jrnl", TNodPropVirtualBoolean::StaticClass, kLegacy)
        .Get<&TNodQOPExport::ReadNothing>()
        .Set<&TNodQOPExport::WriteLegacy>(),
    NodProp(11, "IERoute", TNodPropVirtualBoolean::StaticClass, kLegacy)
        .Get<&TNodQOPExport::ReadNothing>()
        .Set<&TNodQOPExport::WriteLegacy>(),
    NodProp(12, "Connexion", TNodPropVirtualString::StaticClass, kLegacy)
        .Get<&TNodQOPExport::ReadNothing>()
        .Set<&TNodQOPExport::WriteLegacy>(),
};
DORVAN_NOD_CLASS_DEF(TNodQOPExport, TNodVarBoolean, ClassInfo(1, 426, kDefaultIcon, TDirText::Caption))

TNodQOPExport::~TNodQOPExport()
{
    // Only the directory that installed the hooks removes them. Destroying a second one leaves the
    // current one in service.
    if (CommContext().qopExportDirectory == this) {
        CommContext().qopExportDirectory = nullptr;
        JrnlContext().eventRoute = nullptr;
        CommContext().publicationPull = nullptr;
    }
}

TNodQOPExport* TNodQOPExport::Current()
{
    TNod* directory = CommContext().qopExportDirectory;
    return directory != nullptr ? directory->As<TNodQOPExport>() : nullptr;
}

void TNodQOPExport::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_value = true;
        // The first directory created becomes the current one. A later one doesn't replace it
        // while it is in place, and the three hooks are set and cleared together.
        if (CommContext().qopExportDirectory == nullptr) {
            CommContext().qopExportDirectory = this;
            JrnlContext().eventRoute = RouteFromJournal;
            CommContext().publicationPull = PullForTrsII;
        }
        break;
    case TNodCommand::Stop:
        if (CommContext().qopExportDirectory == this) {
            CommContext().qopExportDirectory = nullptr;
            JrnlContext().eventRoute = nullptr;
            CommContext().publicationPull = nullptr;
        }
        m_publications.clear();
        break;
    default:
        break;
    }
}

void TNodQOPExport::Register(TNodRessQOPExport& publication)
{
    // Publications register again in each Process, so a repeat must add nothing; a double entry
    // would queue each event twice.
    if (std::find(m_publications.begin(), m_publications.end(), &publication) == m_publications.end())
        m_publications.push_back(&publication);
}

void TNodQOPExport::Unregister(TNodRessQOPExport& publication) { std::erase(m_publications, &publication); }

void TNodQOPExport::RouteJournalEvent(const TAttribSet& groups, std::string_view text)
{
    if (!IsOn()) return;
    for (TNodRessQOPExport* publication : m_publications) {
        // The event must share a group with the publication's attribute set. RouteImported below
        // has no such test and goes by PushRoute alone.
        if (publication->PushJrnlOn() && publication->Enabled()
            && AttribSetIntersects(publication->GetAttribSet(), groups))
            publication->AddText(text, false);
    }
}

void TNodQOPExport::RouteImported(TNod& variable, std::string_view valueText, std::uint32_t date, std::uint8_t type)
{
    if (!IsOn()) return;
    for (TNodRessQOPExport* publication : m_publications) {
        if (publication->PushRouteOn() && publication->Enabled())
            publication->RouteValue(variable, valueText, date, type);
    }
}

bool TNodQOPExport::ReadNothing(QodValue& value)
{
    QodClear(value);
    return false;
}

TNodRessQOPExport* TNodQOPExport::FirstPublication(bool create)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return nullptr;
    // Old settings go to the first publication found in the resource folder. One is created only
    // when the caller allows it; null comes back without a folder or if creation fails.
    if (TNod* found = folder->NextInTreeOfClass(folder, TNodRessQOPExport::StaticClass()))
        return found->As<TNodRessQOPExport>();
    if (!create) return nullptr;
    TNodRess* made = folder->CreateResourceNamed(TNodRessQOPExport::StaticClass(), nullptr, "RQOPExport");
    return made != nullptr ? made->As<TNodRessQOPExport>() : nullptr;
}

bool TNodQOPExport::WriteLegacyList(const QodValue& value)
{
    // Only a list with content may create a publication, so an old tree that published nothing
    // doesn't get one. An empty list still clears the list of a publication that exists.
    const bool filled = value.type == TQodType::Blob && value.blob != nullptr && value.blob->Size() > 0;
    TNodRessQOPExport* publication = FirstPublication(filled);
    if (publication == nullptr) return true;
    // Written through the child property, so it takes the usual way of WriteItemList and its paths
    // are resolved in the next Process.
    if (TNod* list = publication->ChildById(TQOPExportProp::ItemList)) (void)list->SetValue(value);
    return true;
}

bool TNodQOPExport::WriteLegacy(std::int32_t id, const QodValue& value)
{
    // Mapped by name: the old numbers plus 27 would land on the counters and the connected flag.
    std::int32_t target = 0;
    switch (id) {
    case 9:
        target = TQOPExportProp::PushWatchDog;
        break;
    case 10:
        target = TQOPExportProp::PushJrnl;
        break;
    case 11:
        target = TQOPExportProp::PushRoute;
        break;
    case 12:
        target = TQOPExportProp::PushCnx;
        break;
    default:
        return true;
    }
    // These settings create no publication: if there is none yet, the value is accepted and
    // dropped.
    TNodRessQOPExport* publication = FirstPublication(false);
    if (publication == nullptr) return true;
    if (TNod* child = publication->ChildById(target)) {
        // The target is an alias, which is given its connection as text; the other settings pass
        // on as typed values.
        if (target == TQOPExportProp::PushCnx)
            (void)child->SetValueText(QodValueToText(value));
        else
            (void)child->SetValue(value);
    }
    return true;
}

void RegisterQOPExportClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessQOPExport::StaticClass());
    registry.Register(TNodQOPExport::StaticClass());
    // The SQL publication is registered here too, after TNodRessQOPExport, the class it derives
    // from.
    registry.Register(TNodRessPushValueSQL::StaticClass());
}
