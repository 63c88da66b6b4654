// The event journal: its events in memory, the walks of its readers, acknowledgements, kills, joint
// files, message templates and the text export.

#include "journal/Nod_Jrnl.h"

#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLGridPref.h"
#include "journal/JrnlContext.h"
#include "journal/JrnlFileStore.h"
#include "journal/JrnlStore.h"
#include "journal/Nod_JrnlBD.h"
#include "journal/Nod_JrnlGridPref.h"
#include "journal/SQLDataBase.h"
#include "journal/SQLTable.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "tree/NodPropTable.h"
#include "tree/NodWriter.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_WebActor.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <new>

namespace {

// Store texts.
constexpr std::int32_t kTextLog = 73630; // "Log", the journal's caption
constexpr std::int32_t kTextOngoing = TJrnlGridText::Ongoing; // "Ongoing Events"
constexpr std::int32_t kTextSystem = 93240; // "System"
constexpr std::int32_t kTextPulse = 74886;
constexpr std::int32_t kTextApparition = 74769;
constexpr std::int32_t kTextDisappearance = 74824;
constexpr std::int32_t kTextOriginDate = 2481000; // "Origin Date"
constexpr std::int32_t kTextSite = 2481100; // "Site"
constexpr std::int32_t kTextLegend = 48969; // "Legend"
constexpr std::int32_t kTextStatus = 48841; // "Status"
// The content kind of a page of plain text.
constexpr std::uint8_t kContentKindPlainText = 2;

// The longest acknowledgement log: identity and colon together, then the whole entry.
constexpr std::size_t kAckWhoMax = 64;
constexpr std::size_t kAckLogMax = 127;
// The station URL and the source's path are cut to this before the URL's own limit.
constexpr std::size_t kUrlJoinMax = 190;

// Ticks: memory only, a pass of the store's synchronisation going on, a pass done.
constexpr std::uint16_t kTickMemoryMs = 2000;
constexpr std::uint16_t kTickSyncingMs = 10;
constexpr std::uint16_t kTickIdleMs = 500;
// Dirty events a synchronisation step looks at.
constexpr int kSyncBatch = 10;

std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

void CutInPlace(std::string& text, std::size_t n)
{
    if (text.size() > n) text.resize(n);
}

bool MeetsSource(const TJrnlEvent& event, const TNod* source) { return source == nullptr || event.Source() == source; }

// The groups a walk looks for, with the words of the set that hold any id: most events are passed over on
// one AND of the two word masks, without reading their sets.
struct TGroupsFilter {
    explicit TGroupsFilter(const TAttribSet& groups)
        : groups(groups)
        , words(JrnlGroupWords(groups))
    { }
    bool Meets(const TJrnlEvent& event) const
    {
        return (event.GroupWords() & words) != 0 && AttribSetIntersects(event.Record().GroupSet, groups);
    }
    const TAttribSet& groups;
    std::uint32_t words;
};

bool MeetsGroups(const TJrnlEvent& event, const TAttribSet& groups) { return TGroupsFilter(groups).Meets(event); }

// The user's journal groups (the GroupJrnl property), empty without one.
TAttribSet UserJrnlGroups(TNodUser& user)
{
    TNod* property = user.ChildById(TUserProp::GroupJrnl);
    auto* set = property != nullptr ? property->As<TNodPropAttribSet>() : nullptr;
    return set != nullptr ? set->Set() : TAttribSet {};
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Records and kinds

void JrnlEventClear(JrnlEventRecord& record) { record = JrnlEventRecord {}; }

void JrnlEventCut(JrnlEventRecord& record)
{
    CutInPlace(record.URL, JrnlLimit::URL);
    CutInPlace(record.Site, JrnlLimit::Site);
    CutInPlace(record.Caption, JrnlLimit::Caption);
    CutInPlace(record.State, JrnlLimit::State);
    CutInPlace(record.Zones, JrnlLimit::Zones);
    CutInPlace(record.ToDo, JrnlLimit::ToDo);
    CutInPlace(record.AckInfo, JrnlLimit::AckInfo);
    CutInPlace(record.Action, JrnlLimit::Action);
}

char JrnlKindChar(JrnlEventKind kind)
{
    switch (kind) {
    case JrnlEventKind::None:
        return '?';
    case JrnlEventKind::Pulse:
        return '.';
    case JrnlEventKind::Appearance:
        return 'A';
    case JrnlEventKind::Disappearance:
        return 'D';
    case JrnlEventKind::System:
        return '#';
    }
    return '?';
}

JrnlEventKind JrnlKindFromChar(char c)
{
    switch (c) {
    case '#':
        return JrnlEventKind::System;
    case 'A':
        return JrnlEventKind::Appearance;
    case 'D':
        return JrnlEventKind::Disappearance;
    default:
        return JrnlEventKind::Pulse;
    }
}

JrnlEventKind JrnlKindFromStateText(std::string_view text, bool tableForm)
{
    if (text.empty()) return JrnlEventKind::None;
    const char c = text.front();
    if (tableForm) return JrnlKindFromChar(c);
    switch (c) {
    case '!':
    case 'C':
    case 'P':
    case 'c':
        return JrnlEventKind::Pulse;
    case '+':
    case '-':
    case 'A':
        return JrnlEventKind::Appearance;
    case '.':
    case '=':
    case 'D':
        return JrnlEventKind::Disappearance;
    default:
        return JrnlEventKind::System;
    }
}

std::string JrnlKindText(JrnlEventKind kind)
{
    switch (kind) {
    case JrnlEventKind::None:
        return {};
    case JrnlEventKind::Pulse:
        return IntlText(kTextPulse);
    case JrnlEventKind::Appearance:
        return IntlText(kTextApparition);
    case JrnlEventKind::Disappearance:
        return IntlText(kTextDisappearance);
    case JrnlEventKind::System:
        return IntlText(kTextSystem);
    }
    return {};
}

std::string_view JrnlColumnName(int n)
{
    static constexpr std::string_view kNames[] = { "Id", "DateRec", "DateOrg", "URL", "Site", "Caption", "State",
        "Kind", "GroupSet", "Family", "Zones", "Class", "Diff", "ToDo", "AckGroup", "AckInfo", "Action" };
    if (n < 1 || n > static_cast<int>(std::size(kNames))) return {};
    return kNames[n - 1];
}

// ---------------------------------------------------------------------------------------------------
// Templates

namespace {

std::string ExpandWith(std::string_view pattern, const std::string& id, const std::string& date,
    const std::string& site, const std::string& caption, const std::string& state, const std::string& kind,
    const std::string& url)
{
    TStrParams params;
    StrParamsClear(params);
    params[0] = id;
    params[1] = date;
    params[2] = site;
    params[3] = caption;
    params[4] = state;
    params[5] = kind;
    params[6] = url;
    params[7] = KernelIdentityText();
    return Cut(StrExpandParams(Cut(pattern, 255), params), 255);
}

} // namespace

std::string JrnlEventExpandText(const TJrnlEvent& event, std::string_view pattern)
{
    const JrnlEventRecord& r = event.Record();
    char id[16];
    std::snprintf(id, sizeof id, "%010d", static_cast<int>(r.Id));
    return ExpandWith(pattern, id, event.DateOrgText(), r.Site, r.Caption, r.State, JrnlKindText(r.Kind), r.URL);
}

std::string JrnlExpandSample(std::string_view pattern)
{
    return ExpandWith(pattern, "0000054728", SecondsToText(NowLocal(), kDateLong), "Site", "Ress0001", "ON",
        JrnlKindText(JrnlEventKind::Appearance), "http://localhost/Vexo/Ress/Ress0001");
}

// ---------------------------------------------------------------------------------------------------
// Joint files and events

TJrnlEventJointFile::TJrnlEventJointFile(std::string_view name, const TBuffer& data)
    : m_name(Cut(name, JrnlLimit::JointFileName))
    , m_data(data.Clone())
{
    if (m_data == nullptr) m_data = std::make_unique<TBuffer>();
}

TJrnlEventJointFile::~TJrnlEventJointFile() = default;

std::uint32_t JrnlGroupWords(const TAttribSet& set)
{
    std::uint32_t words = 0;
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set[i] != 0) words |= 1u << i;
    return words;
}

TJrnlEvent::TJrnlEvent(TNodJrnl& journal, TNod& source, JrnlEventRecord&& record)
    : m_journal(journal)
    , m_source(&source)
    , m_record(std::move(record))
{ }

TJrnlEvent::~TJrnlEvent() = default;

void TJrnlEvent::MarkDirty()
{
    m_dirty = true;
    // The next synchronisation pass starts again from the oldest event.
    m_journal.m_syncCursor = nullptr;
    // An acknowledged alarm may leave a full list before the alarms still owed one (whatever road acknowledged
    // it: the journal's, a grid's acknowledge-all).
    m_journal.m_keptBelow = std::min(m_journal.m_keptBelow, m_record.Id);
}

bool TJrnlEvent::Acknowledge(const TAttribSet& userGroups, std::string_view logText)
{
    TAttribSet mine;
    TAttribSet done;
    AttribSetAnd(m_record.GroupSet, userGroups, mine);
    AttribSetAnd(userGroups, m_record.AckGroup, done);
    if (AttribSetIsEmpty(mine) || AttribSetEqual(mine, done)) return false;
    TAttribSet acknowledged = m_record.AckGroup;
    AttribSetOr(acknowledged, mine);
    m_record.AckGroup = acknowledged;
    MarkDirty();
    if (m_record.AckInfo.size() + logText.size() < JrnlLimit::AckInfo) {
        m_record.AckInfo.append(logText);
        m_record.AckInfo.push_back('|');
    }
    return true;
}

void TJrnlEvent::UpdateViewAck(const TAttribSet& userGroups)
{
    // Only the words either set holds can differ: the others are empty on both sides.
    const TJrnlGroupSet& groups = m_record.GroupSet;
    const TJrnlGroupSet& acked = m_record.AckGroup;
    m_viewAck = false;
    for (std::uint32_t words = groups.Words() | acked.Words(); words != 0; words &= words - 1) {
        const auto word = static_cast<std::size_t>(std::countr_zero(words));
        if (((groups[word] ^ acked[word]) & userGroups[word]) != 0) {
            m_viewAck = true;
            return;
        }
    }
}

std::string TJrnlEvent::DateOrgText() const
{
    return Cut(SecondsToText(static_cast<TKernelTime>(m_record.DateOrg), kDateLong), 63);
}

std::string TJrnlEvent::SiteText15() const
{
    std::string text;
    for (char c : m_record.Site)
        if (static_cast<unsigned char>(c) >= 0x20) text.push_back(c);
    text.resize(15, ' ');
    return text;
}

// ---------------------------------------------------------------------------------------------------
// The sources the journal watches: one subscription per source node, however many events it has, so that
// the events of a node that goes are forgotten before their pointer could be read.

struct TNodJrnl::TSourceWatch final : public TNodSubscriber {
    explicit TSourceWatch(TNodJrnl& journal)
        : journal(journal)
    { }
    void NodNotify(TNod& node, TNodReason reason) override
    {
        // A source the journal still counts is going (or dropping its subscribers): its events go with it. One
        // the journal let go itself (its last event left the list) has none left to look for: walking the whole
        // list for it at every event that leaves a full list is what a storm of alarms cannot afford.
        if (reason == TNodReason::Unsubscribed && counts.contains(&node)) journal.SourceGone(node);
    }
    // The count of a source: the last one asked is kept at hand, as events come in runs of one source.
    std::int32_t* CountOf(TNod& source)
    {
        if (&source != lastSource) {
            const auto it = counts.find(&source);
            if (it == counts.end()) return nullptr;
            lastSource = &source;
            lastCount = &it->second;
        }
        return lastCount;
    }
    void Forget(TNod& source)
    {
        counts.erase(&source);
        if (lastSource == &source) lastSource = nullptr;
    }
    TNodJrnl& journal;
    std::unordered_map<TNod*, std::int32_t> counts; // events per source (the map's entries never move)
    TNod* lastSource = nullptr;
    std::int32_t* lastCount = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// The journal node

TNodJrnl* Journal() { return JrnlContext().journal; }

constinit const TNodPropDecl TNodJrnl::kProps[] = {
    NodProp(TJrnlProp::DateRecGMT, "DateRecGMT", TNodPropVirtualBoolean::StaticClass, 0xBF)
        .Get<&TNodJrnl::m_dateRecGMT>()
        .Set<&TNodJrnl::SetSetting>(),
    NodProp(TJrnlProp::DateRecLast, "DateRecLast", TNodPropVirtualString::StaticClass, 0x97)
        .Get<&TNodJrnl::GetDateRecLast>(),
    NodProp(TJrnlProp::DataBase, "DataBase", TNodPropVirtualBoolean::StaticClass, 0xB7)
        .Get<&TNodJrnl::m_dataBase>()
        .Set<&TNodJrnl::SetSetting>(),
    NodProp(TJrnlProp::EventOld, "EventOld", TNodPropVirtualBoolean::StaticClass, 0xB7)
        .Get<&TNodJrnl::m_eventOld>()
        .Set<&TNodJrnl::SetSetting>(),
    NodProp(TJrnlProp::EventMax, "EventMax", TNodPropVirtualLong::StaticClass, 0xBF)
        .Get<&TNodJrnl::m_eventMax>()
        .Set<&TNodJrnl::SetEventMaxProp>(),
    NodProp(TJrnlProp::EventCount, "EventCount", TNodPropVirtualLong::StaticClass, 0x9F).Get<&TNodJrnl::m_count>(),
    NodProp(TJrnlProp::EventClear, "EventClear", TNodPropJrnlClear::StaticClass, 0xA7),
    NodProp(TJrnlProp::Export, "Export", TNodPropJrnlExport::StaticClass, 0x9F).Get<&TNodJrnl::GetExport>(),
    NodProp(TJrnlProp::PrefJrnl, "PrefJrnl", TNodPropGridPrefJrnl::StaticClass, 0xBF),
};
DORVAN_NOD_CLASS_DEF(TNodJrnl, TNodVarBoolean, ClassInfo(1, 304, kDefaultIcon, kTextLog))

DORVAN_NOD_CLASS_DEF(TNodPropJrnlExport, TNodPropVirtualBLOB, TNodPropVirtualBLOB::StaticClass().Info())
DORVAN_NOD_CLASS_DEF(TNodPropJrnlClear, TNodPropProcedure, TNodPropProcedure::StaticClass().Info())

bool TNodPropJrnlClear::SetValue(const QodValue& value)
{
    if (State() != TNodState::Running || !QodGetBool(value)) return true;
    auto* journal = Parent() != nullptr ? Parent()->As<TNodJrnl>() : nullptr;
    if (journal != nullptr && !journal->ClearFromWrite()) return false;
    // The command's pulse, for those who watch it.
    return TNodPropProcedure::SetValue(value);
}

void TNodPropJrnlExport::WriteHTMLPage(THTMLPage& html)
{
    auto* journal = Parent() != nullptr ? Parent()->As<TNodJrnl>() : nullptr;
    if (journal == nullptr) return;
    html.Clear();
    html.SetContentKind(kContentKindPlainText);
    html.AppendRequestBytes(journal->ExportText()); // plain text, not markup
}

void TNodJrnl::WriteHTMLPage(THTMLPage& html)
{
    if (TJrnlPageWriter writer = JrnlContext().pageWriter) {
        writer(*this, html);
        return;
    }
    TNodVarBoolean::WriteHTMLPage(html);
}

std::string TNodJrnl::WriteHTMLMenu(THTMLPage& html)
{
    if (TJrnlPageWriter writer = JrnlContext().menuWriter) writer(*this, html);
    return {};
}

void TNodJrnl::WriteWebActor(TWebActorContext& actor)
{
    actor.boundNode = this;
    if (TJrnlActorWriter writer = JrnlContext().actorWriter) writer(*this, actor);
}

TNodJrnl::TNodJrnl()
    : m_sources(std::make_unique<TSourceWatch>(*this))
{ }

TNodJrnl::~TNodJrnl()
{
    FreeAllEvents();
    if (JrnlContext().journal == this) JrnlContext().journal = nullptr;
}

void TNodJrnl::SetStore(std::unique_ptr<TJrnlStore> store)
{
    // Another store holds other events: the list is read again from the new one.
    FreeAllEvents();
    m_store = std::move(store);
    m_ready = false;
}

std::unique_ptr<TJrnlStore> TNodJrnl::NewFileStore()
{
    const THard* hard = HardPlatform();
    if (hard == nullptr || hard->ParameterFolder().empty()) return nullptr;
    return std::make_unique<TJrnlFileStore>(hard->ParameterFolder() + std::string(kJrnlFileName));
}

// ---- storage operations

bool TNodJrnl::DataBaseReady() { return m_dataBase && m_store != nullptr && m_store->Ready(); }

std::int32_t TNodJrnl::GetMaxId() { return m_store != nullptr ? m_store->MaxId() : LastEventId(); }

std::int32_t TNodJrnl::GetCount() { return m_store != nullptr ? m_store->Count() : 0; }

bool TNodJrnl::TableExists() { return DataBaseReady(); }

void TNodJrnl::CreateTable() { }

bool TNodJrnl::LoadEvents()
{
    if (m_store == nullptr) return true;
    const std::int32_t max = std::max<std::int32_t>(m_eventMax, 0);
    // A store may hand more rows than the list keeps (the SQL table hands ten for each, as rows whose source
    // went are skipped): the reading stops taking them once the list is full.
    // Rows of one source follow one another: the source found for a URL serves the next row of the same URL.
    TLoadSource last;
    // The list's index gets its room at once: the events are read newest first, each put before the others. Not
    // more than a long run's list, whatever EventMax says: the store may hold far fewer events.
    constexpr std::int32_t kReserveMax = 100'000;
    const std::int32_t room = std::min(max, kReserveMax);
    m_index.ReserveFront(static_cast<std::size_t>(room));
    // The events themselves in one block, next to one another, in the order they are read.
    if (room > m_count) m_pool.Reserve(static_cast<std::size_t>(room - m_count));
    return m_store->Load(max, [this, max, &last](JrnlEventRecord& record) {
        if (m_count < max) (void)LoadEvent(record, last); // a row whose source went is skipped
        return m_count < max;
    });
}

bool TNodJrnl::InsertEvent(JrnlEventRecord& record) { return m_store == nullptr || m_store->Insert(record); }

bool TNodJrnl::UpdateEvent(const JrnlEventRecord& record) { return m_store == nullptr || m_store->Update(record); }

void TNodJrnl::DropTable() { }

void TNodJrnl::PurgeStep()
{
    if (m_purgeQueue.empty() || m_store == nullptr) return;
    const std::size_t end = m_purgeQueue.find('\r');
    const std::string url = m_purgeQueue.substr(0, end);
    // An entry the store could not take stays for the next tick.
    if (!m_store->Purge(url)) return;
    m_purgeQueue.erase(0, end == std::string::npos ? std::string::npos : end + 1);
}

TJrnlEvent* TNodJrnl::AddSystemEvent(TNod* source, std::string_view text)
{
    JrnlEventRecord record;
    record.Caption = Cut(IntlText(kTextSystem), JrnlLimit::Caption);
    record.State = Cut(text, JrnlLimit::State);
    record.Kind = JrnlEventKind::System;
    return AddEvent(source, record);
}

bool TNodJrnl::KillEvent(std::int32_t id)
{
    TJrnlEvent* event = FindEvent(id);
    // The stored row goes first: an event the store still holds would come back at the next start.
    if (m_dataBase && m_store != nullptr && id != 0 && !m_store->Delete(id)) return false;
    if (event == nullptr) return false;
    FreeEvent(event);
    return true;
}

// ---- the list

void TJrnlListIndex::Rebuild(std::size_t roomBefore, std::size_t roomAfter)
{
    std::vector<TJrnlListEntry> slots(roomBefore + size() + roomAfter);
    std::copy(begin(), end(), slots.begin() + static_cast<std::ptrdiff_t>(roomBefore));
    m_end = roomBefore + size();
    m_first = roomBefore;
    m_slots = std::move(slots);
}

void TJrnlListIndex::ReserveFront(std::size_t count)
{
    if (m_first < count) Rebuild(count, m_slots.size() - m_end);
}

void TJrnlListIndex::push_back(const TJrnlListEntry& entry)
{
    if (m_end == m_slots.size()) {
        // Room left before the entries by trimming is taken back first; the block doubles otherwise.
        if (m_first >= size() && m_first > 0)
            Rebuild(0, m_first);
        else
            Rebuild(m_first, std::max<std::size_t>(size(), 16));
    }
    m_slots[m_end++] = entry;
}

void TJrnlListIndex::push_front(const TJrnlListEntry& entry)
{
    if (m_first == 0) Rebuild(std::max<std::size_t>(size(), 16), m_slots.size() - m_end);
    m_slots[--m_first] = entry;
}

void TJrnlListIndex::erase(iterator position)
{
    // The shorter side moves: a full list drops events near its oldest end (EventToDrop).
    if (position - begin() < end() - position) {
        std::copy_backward(begin(), position, position + 1);
        ++m_first;
    } else {
        std::copy(position + 1, end(), position);
        --m_end;
    }
}

bool TJrnlCaptionLess::operator()(std::string_view a, std::string_view b) const { return StrCompareText(a, b) == 2; }

void TNodJrnl::HoldCaption(TJrnlEvent& event)
{
    // The same bytes are the same key (the captions' order ignores case, so equal bytes always match).
    if (m_lastCaption != nullptr && m_lastCaption->first == event.m_record.Caption) {
        ++m_lastCaption->second.events;
        event.m_caption = m_lastCaption;
        return;
    }
    auto it = m_captions.find(event.m_record.Caption);
    if (it == m_captions.end()) {
        it = m_captions.emplace(event.m_record.Caption, TJrnlCaption {}).first;
        if (m_freeCaptionSlots.empty()) {
            it->second.slot = static_cast<std::uint32_t>(m_captionSlots.size());
            m_captionSlots.push_back(&*it);
        } else {
            it->second.slot = m_freeCaptionSlots.back();
            m_freeCaptionSlots.pop_back();
            m_captionSlots[it->second.slot] = &*it;
        }
        m_captionOrderStale = true;
    }
    ++it->second.events;
    event.m_caption = &*it;
    m_lastCaption = &*it;
}

void TNodJrnl::ReleaseCaption(TJrnlEvent& event)
{
    if (event.m_caption == nullptr) return;
    TJrnlCaptions::value_type* caption = event.m_caption;
    event.m_caption = nullptr;
    if (--caption->second.events > 0) return;
    m_captionSlots[caption->second.slot] = nullptr;
    m_freeCaptionSlots.push_back(caption->second.slot);
    m_captionOrderStale = true;
    if (m_lastCaption == caption) m_lastCaption = nullptr;
    (void)m_captions.erase(caption->first);
}

const TNodJrnl::TCaptionOrder& TNodJrnl::CaptionOrder()
{
    // Made again only when a caption came or went: captions repeat far more often than they change.
    if (m_captionOrderStale) {
        TCaptionOrder& order = m_captionOrder;
        order.slots.clear();
        order.texts.clear();
        order.bytes.clear();
        order.slots.reserve(m_captions.size());
        order.texts.reserve(m_captions.size());
        std::size_t length = 0;
        for (const auto& [text, caption] : m_captions) length += text.size();
        order.bytes.reserve(length); // the views stay where they point
        for (const auto& [text, caption] : m_captions) {
            order.slots.push_back(caption.slot);
            order.texts.emplace_back(order.bytes.data() + order.bytes.size(), text.size());
            order.bytes += text;
        }
        m_captionOrderStale = false;
    }
    return m_captionOrder;
}

std::string_view TNodJrnl::CaptionText(std::uint32_t slot) const
{
    const TJrnlCaptions::value_type* caption = slot < m_captionSlots.size() ? m_captionSlots[slot] : nullptr;
    return caption != nullptr ? std::string_view(caption->first) : std::string_view();
}

TNodJrnl::TListEntry TNodJrnl::EntryOf(TJrnlEvent& event)
{
    const JrnlEventRecord& record = event.m_record;
    return { record.Id, record.GroupSet.Words(), record.GroupSet[0], record.DateOrg, event.CaptionSlot(), record.Kind,
        record.Diff, &event };
}

bool TNodJrnl::EntryMeets(const TListEntry& entry, const TAttribSet& groups, std::uint32_t words)
{
    const std::uint32_t shared = entry.groupWords & words;
    if (shared == 0) return false;
    if ((entry.groups0 & groups[0]) != 0) return true;
    // Another word both hold: the event's own set says.
    return (shared & ~1u) != 0 && AttribSetIntersects(entry.event->m_record.GroupSet, groups);
}

void TNodJrnl::LinkNewest(TJrnlEvent* event)
{
    HoldCaption(*event);
    event->m_older = m_newest;
    if (m_newest != nullptr) m_newest->m_newer = event;
    m_newest = event;
    if (m_oldest == nullptr) m_oldest = event;
    ++m_count;
}

void TNodJrnl::LinkOldest(TJrnlEvent* event)
{
    HoldCaption(*event);
    event->m_newer = m_oldest;
    if (m_oldest != nullptr) m_oldest->m_older = event;
    m_oldest = event;
    if (m_newest == nullptr) m_newest = event;
    ++m_count;
}

TJrnlEvent* TNodJrnl::CreateEvent(TNod& source, JrnlEventRecord&& record, bool loaded)
{
    // Made in a slot of the journal's pool; the list owns it from here, and UnlinkAndFree destroys it and gives the
    // slot back.
    TJrnlEvent* event = ::new (m_pool.Take()) TJrnlEvent(*this, source, std::move(record));
    if (loaded)
        LinkOldest(event);
    else
        LinkNewest(event);
    const TIndexEntry entry = EntryOf(*event);
    if (loaded)
        m_index.push_front(entry);
    else
        m_index.push_back(entry);
    m_highestId = std::max(m_highestId, event->m_record.Id);
    WatchSource(source);
    return event;
}

TJrnlEvent* TNodJrnl::ReuseOldest(TNod& source, const JrnlEventRecord& record)
{
    TJrnlEvent* event = m_oldest;
    // The new source first: when it is the old one's, its count never falls to nothing on the way.
    WatchSource(source);
    DropIndexEntry(event);
    Unlink(event);
    event->m_source = &source;
    // Assigned into the texts the old record had, which keep their memory: no allocation.
    event->m_record = record;
    event->m_newer = nullptr;
    event->m_older = nullptr;
    event->m_dirty = false;
    event->m_viewAck = false;
    event->m_jointFiles.clear();
    LinkNewest(event);
    m_index.push_back(EntryOf(*event));
    m_highestId = std::max(m_highestId, event->m_record.Id);
    return event;
}

void TNodJrnl::DropIndexEntry(const TJrnlEvent* event)
{
    // At either end at once (trimming, a clear), inside by one erase.
    if (!m_index.empty() && m_index.front().event == event)
        m_index.pop_front();
    else if (!m_index.empty() && m_index.back().event == event)
        m_index.pop_back();
    else if (const auto it = IndexAt(event->Id()); it != m_index.end() && it->event == event)
        m_index.erase(it);
}

void TNodJrnl::FreeEvent(TJrnlEvent* event)
{
    DropIndexEntry(event);
    UnlinkAndFree(event);
}

void TNodJrnl::UnlinkAndFree(TJrnlEvent* event)
{
    Unlink(event);
    event->~TJrnlEvent();
    m_pool.Give(event);
}

void TNodJrnl::Unlink(TJrnlEvent* event)
{
    if (m_syncCursor == event) m_syncCursor = nullptr;
    if (event->m_newer != nullptr)
        event->m_newer->m_older = event->m_older;
    else
        m_newest = event->m_older;
    if (event->m_older != nullptr)
        event->m_older->m_newer = event->m_newer;
    else
        m_oldest = event->m_newer;
    --m_count;
    ReleaseCaption(*event);
    if (event->m_source != nullptr) ForgetSource(*event->m_source);
}

void TNodJrnl::FreeAllEvents()
{
    while (m_newest != nullptr) FreeEvent(m_newest);
    m_syncCursor = nullptr;
    m_keptBelow = 0;
}

bool TNodJrnl::OwedAcknowledgement(const JrnlEventRecord& record)
{
    if (record.Kind != JrnlEventKind::Appearance) return false;
    // A group of the event that has not acknowledged it yet.
    for (std::uint32_t words = record.GroupSet.Words(); words != 0; words &= words - 1) {
        const auto word = static_cast<std::size_t>(std::countr_zero(words));
        if ((record.GroupSet[word] & ~record.AckGroup[word]) != 0) return true;
    }
    return false;
}

TJrnlEvent* TNodJrnl::EventToDrop()
{
    if (m_oldest == nullptr || m_oldest == m_newest) return nullptr;
    // The events below m_keptBelow are alarms still owed an acknowledgement: the look starts after them, and
    // the alarms it passes join them. The newest event always stays.
    auto it = std::lower_bound(m_index.begin(), m_index.end(), m_keptBelow,
        [](const TIndexEntry& e, std::int32_t value) { return e.id < value; });
    for (; it != m_index.end() && it->event != m_newest; ++it) {
        ++m_dropLooks;
        const bool kept = it->kind == JrnlEventKind::Appearance ? OwedAcknowledgement(it->event->m_record)
                                                                : it->id == m_alarmsDroppedNote;
        if (!kept) return it->event;
        m_keptBelow = it->id + 1;
    }
    return m_oldest;
}

void TNodJrnl::DropEvent(TJrnlEvent* event)
{
    if (OwedAcknowledgement(event->m_record)) ++m_alarmsDropped;
    FreeEvent(event);
}

void TNodJrnl::SayAlarmsDropped()
{
    // Said once (until the journal is cleared), and only where the note does not take the place of the event
    // that made room for it.
    if (m_alarmsDropped == 0 || m_alarmsDroppedSaid || m_sayingAlarmsDropped || m_eventMax < 2) return;
    m_alarmsDroppedSaid = true;
    m_sayingAlarmsDropped = true;
    if (const TJrnlEvent* note = AddSystemEvent(this, kAlarmsDroppedText)) m_alarmsDroppedNote = note->Id();
    m_sayingAlarmsDropped = false;
}

void TNodJrnl::Trim()
{
    const std::int32_t max = std::max<std::int32_t>(m_eventMax, 0);
    // The newest event always stays, whatever the maximum says.
    while (m_count > max)
        if (TJrnlEvent* event = EventToDrop())
            DropEvent(event);
        else
            break;
}

void TNodJrnl::WatchSource(TNod& source)
{
    if (std::int32_t* count = m_sources->CountOf(source)) {
        ++*count;
        return;
    }
    m_sources->counts[&source] = 1;
    (void)source.Subscribe(*m_sources);
}

void TNodJrnl::ForgetSource(TNod& source)
{
    std::int32_t* count = m_sources->CountOf(source);
    if (count == nullptr || --*count > 0) return;
    m_sources->Forget(source);
    source.Unsubscribe(*m_sources);
}

void TNodJrnl::SourceGone(TNod& node) { (void)RemoveEventsOfNode(node); }

// ---- adding

TJrnlEvent* TNodJrnl::AddEvent(TNod* source, const JrnlEventRecord& record)
{
    if (source == nullptr) return nullptr;
    if (!m_ready) {
        // A journal with a store waits for it (its first reading, or its return): the event is added then.
        if (m_dataBase && m_store != nullptr) QueuePending(*source, record);
        return nullptr;
    }
    bool refused = false;
    TJrnlEvent* event = AddReadyEvent(*source, record, refused);
    // A store that went down under this event (a file made read-only, a server stopped): the event waits for
    // its return as those raised before it was ready, instead of being lost.
    if (refused && !DataBaseReady()) QueuePending(*source, record);
    return event;
}

void TNodJrnl::QueuePending(TNod& source, const JrnlEventRecord& record)
{
    if (m_pending.size() >= kPendingMax) {
        // Said once: a store down for long would otherwise fill the log with one line per event.
        if (m_pendingLost++ == 0)
            std::fprintf(stderr,
                "dorvan: the journal's storage is not ready and its queue of %zu events is full; "
                "further events are lost\n",
                kPendingMax);
        return;
    }
    TPendingEvent pending { source.GetRootPath(), record };
    // The origin date is the moment it happened, not the moment the store took it.
    if (pending.record.DateOrg == 0) pending.record.DateOrg = static_cast<std::uint32_t>(UtcToLocal(Now()));
    m_pending.push_back(std::move(pending));
}

void TNodJrnl::AddPending()
{
    TNodRoot* root = Root();
    while (m_ready && !m_pending.empty()) {
        TPendingEvent& pending = m_pending.front();
        TNod* source = root != nullptr ? root->FindPath(pending.sourcePath) : nullptr;
        // A store that refuses while still up refuses this event for good; one that went down keeps it first in
        // the queue for its return.
        bool refused = false;
        if (source != nullptr && AddReadyEvent(*source, pending.record, refused) == nullptr && refused
            && !DataBaseReady())
            return;
        m_pending.pop_front();
    }
}

TJrnlEvent* TNodJrnl::AddReadyEvent(TNod& sourceNode, const JrnlEventRecord& record, bool& refused)
{
    refused = false;
    TNod* source = &sourceNode;
    // The record is filled in a spare one whose texts keep their memory from event to event (the store
    // never adds events itself): a full journal adds an event without allocating.
    JrnlEventRecord& filled = m_spare;
    filled = record;
    JrnlEventCut(filled);
    // Ids grow past every id given so far, not only the newest held: an id that a kill freed is never
    // given again, or a reader whose last id it was would take the new event for the one it handled. A
    // writer's own id is kept when it is above them all.
    const std::int32_t last = std::max(LastEventId(), m_highestId);
    if (filled.Id <= last) {
        if (last >= kJrnlIdMax) return nullptr;
        filled.Id = last + 1;
    } else if (filled.Id > kJrnlIdMax) {
        return nullptr;
    }
    const TKernelTime now = Now();
    const TKernelTime local = UtcToLocal(now);
    filled.DateRec = static_cast<std::uint32_t>(m_dateRecGMT ? now : local);
    if (filled.DateOrg == 0) filled.DateOrg = static_cast<std::uint32_t>(local);
    if (filled.URL.empty()) filled.URL = Cut(Cut(source->GetURL(), kUrlJoinMax), JrnlLimit::URL);
    if (filled.Site.empty()) filled.Site = Cut(KernelIdentityText(), JrnlLimit::Site);
    // The store takes the event first: nothing in memory changes (no link, no trimming) when it refuses.
    if (m_dataBase && m_store != nullptr) {
        // The id is the one the store gave this event (no MAX read: another writer may have moved it).
        const bool batchWasOpen = m_store->BatchOpen();
        if (!InsertEvent(filled)) {
            refused = true;
            return nullptr;
        }
        // A batch it opened is committed at the journal's next tick, made near.
        if (!batchWasOpen && m_store->BatchOpen()) TickIn(kTickSyncingMs);
        // A store that numbers against the order would break the list's: the event waits for the next
        // reading of the store.
        if (filled.Id <= LastEventId()) return nullptr;
    }
    const bool otherSite = !StrSameText(filled.Site, KernelIdentityText());
    m_dateRecLast = filled.DateRec;
    // A full journal would trim an event right after: when that is the oldest, the new one takes its place and
    // its memory.
    TJrnlEvent* event = nullptr;
    TJrnlEvent* dropped = m_count >= std::max<std::int32_t>(m_eventMax, 0) ? EventToDrop() : nullptr;
    if (dropped != nullptr && dropped == m_oldest) {
        if (OwedAcknowledgement(dropped->m_record)) ++m_alarmsDropped;
        event = ReuseOldest(*source, filled);
    } else {
        if (dropped != nullptr) DropEvent(dropped);
        event = CreateEvent(*source, JrnlEventRecord(filled), false);
    }
    Trim();
    ChangedById(TJrnlProp::DateRecLast);
    if (otherSite) m_multiSite = true;
    // Listeners (the push publications) read the spare record as it stands: they post no event themselves.
    if (event != nullptr && JrnlContext().eventRoute) JrnlContext().eventRoute(*source, filled);
    SayAlarmsDropped();
    return event;
}

bool TNodJrnl::ContainsEvent(const JrnlEventRecord& record) const
{
    for (const TJrnlEvent* event = m_newest; event != nullptr; event = event->m_older) {
        const JrnlEventRecord& r = event->m_record;
        if (r.DateOrg == record.DateOrg && r.URL == record.URL && r.State == record.State) return true;
    }
    return false;
}

bool TNodJrnl::LoadEvent(JrnlEventRecord& record, TLoadSource& last)
{
    TNodRoot* root = Root();
    if (root == nullptr || record.URL.empty()) return false;
    if (record.URL != last.url) {
        // The URL's path part (host and query dropped) names the source in the tree.
        const std::string path = StrUrlToPath(record.URL);
        last.url = record.URL;
        if (!last.paths) last.paths.emplace(*root);
        last.source = path.empty() ? nullptr : last.paths->Find(path);
    }
    TNod* source = last.source;
    if (source == nullptr) return false;
    // Read back newest first: each one is older than those already read.
    if (record.Id <= 0 || (m_oldest != nullptr && record.Id >= m_oldest->Id())) return false;
    JrnlEventCut(record);
    if (record.Site != last.site) {
        last.site = record.Site;
        last.otherSite = !record.Site.empty() && !StrSameText(record.Site, KernelIdentityText());
    }
    if (last.otherSite) m_multiSite = true;
    (void)CreateEvent(*source, std::move(record), true);
    m_keptBelow = 0; // an older event: EventToDrop looks from the oldest again
    return true;
}

// ---- finding and walking

TNodJrnl::TIndex::const_iterator TNodJrnl::IndexAbove(std::int32_t id) const
{
    return std::upper_bound(
        m_index.begin(), m_index.end(), id, [](std::int32_t value, const TIndexEntry& e) { return value < e.id; });
}

TNodJrnl::TIndex::iterator TNodJrnl::IndexAt(std::int32_t id)
{
    const auto it = std::lower_bound(
        m_index.begin(), m_index.end(), id, [](const TIndexEntry& e, std::int32_t value) { return e.id < value; });
    return it != m_index.end() && it->id == id ? it : m_index.end();
}

TJrnlEvent* TNodJrnl::FindEvent(std::int32_t id) const
{
    if (id == 0) return nullptr;
    const auto it = const_cast<TNodJrnl*>(this)->IndexAt(id);
    return it != m_index.end() ? it->event : nullptr;
}

std::int32_t TNodJrnl::LastEventId() const { return m_newest != nullptr ? m_newest->Id() : 0; }

void TNodJrnl::SetEventMax(std::int32_t max) { m_eventMax = max; }

bool TNodJrnl::SetSetting(std::int32_t id, const QodValue& value)
{
    if (!MayChangeSettings()) return false;
    bool* field = nullptr;
    switch (id) {
    case TJrnlProp::DateRecGMT:
        field = &m_dateRecGMT;
        break;
    case TJrnlProp::DataBase:
        field = &m_dataBase;
        break;
    case TJrnlProp::EventOld:
        field = &m_eventOld;
        break;
    default:
        return false;
    }
    (void)StoreBool(value, *field, ChildById(id));
    return true;
}

bool TNodJrnl::SetEventMaxProp(const QodValue& value)
{
    if (!MayChangeSettings()) return false;
    std::int32_t max = m_eventMax;
    (void)StoreLong(value, max, ChildById(TJrnlProp::EventMax));
    m_eventMax = max;
    return true;
}

bool TNodJrnl::MayChangeSettings() const
{
    const TNodWriter* writer = NodWriter();
    return writer == nullptr || CheckedUser(writer->user, kSettingsLevel) != nullptr;
}

bool TNodJrnl::ClearFromWrite()
{
    const TNodWriter* writer = NodWriter();
    if (writer == nullptr) {
        ClearAll();
        return true;
    }
    // A session's clear is its user's, as on the journal's page: the events its journal groups meet. It is
    // refused when the user may not clear, or when it left events it may not kill and killed none.
    return ClearAllBy(writer->user) || (CheckedUser(writer->user, kKillLevel) != nullptr && m_newest == nullptr);
}

TJrnlEvent* TNodJrnl::FirstEventFrom(std::uint32_t date) const
{
    TJrnlEvent* event = m_newest;
    if (event == nullptr || event->m_record.DateOrg < date) return nullptr;
    while (event->m_older != nullptr && event->m_older->m_record.DateOrg >= date) event = event->m_older;
    return event;
}

TJrnlEvent* TNodJrnl::NewerEventSince(
    std::int32_t afterId, std::uint32_t fromDate, const TAttribSet& groups, const TNod* source) const
{
    TJrnlEvent* start = nullptr;
    if (afterId != 0) {
        TJrnlEvent* after = FindEvent(afterId);
        if (after == nullptr) return nullptr;
        start = after->m_newer;
    } else {
        start = FirstEventFrom(fromDate);
    }
    const TGroupsFilter filter(groups);
    for (TJrnlEvent* event = start; event != nullptr; event = event->m_newer)
        if (event->m_record.DateOrg >= fromDate && MeetsSource(*event, source) && filter.Meets(*event)) return event;
    return nullptr;
}

TJrnlEvent* TNodJrnl::NewerEvent(const TJrnlEvent* after, const TNod* source, const TAttribSet& groups) const
{
    const TGroupsFilter filter(groups);
    for (TJrnlEvent* event = after != nullptr ? after->m_newer : m_oldest; event != nullptr; event = event->m_newer)
        if (MeetsSource(*event, source) && filter.Meets(*event)) return event;
    return nullptr;
}

TJrnlEvent* TNodJrnl::OlderEvent(const TJrnlEvent* before, const TNod* source, const TAttribSet& groups) const
{
    const TGroupsFilter filter(groups);
    for (TJrnlEvent* event = before != nullptr ? before->m_older : m_newest; event != nullptr; event = event->m_older)
        if (MeetsSource(*event, source) && filter.Meets(*event)) return event;
    return nullptr;
}

TJrnlEvent* TNodJrnl::NextEventMatching(const TAttribSet& groups, std::int32_t& lastId, bool diffOnly) const
{
    if (!m_ready) return nullptr;
    if (m_newest == nullptr || lastId > m_newest->Id()) {
        lastId = LastEventId();
        return nullptr;
    }
    // From the first event above the last id: the held one's newer neighbour; for a trimmed id (below the
    // oldest) the oldest; for a killed one (inside the list's range) the first above it, so that nothing
    // already handled is diffused again. The index is scanned, not the events: most are passed over on
    // their group words.
    const TGroupsFilter filter(groups);
    for (auto it = IndexAbove(lastId); it != m_index.end(); ++it) {
        if ((!diffOnly || it->diff) && (it->groupWords & filter.words) != 0 && filter.Meets(*it->event))
            return it->event;
        lastId = it->id;
    }
    return nullptr;
}

TJrnlEvent* TNodJrnl::NextEventToDiffuse(const TAttribSet& groups, std::int32_t& lastId) const
{
    return NextEventMatching(groups, lastId, true);
}

std::int32_t TNodJrnl::SiteLastEventId(std::string_view siteName) const
{
    const std::string wanted = StrTrim(siteName);
    for (const TJrnlEvent* event = m_newest; event != nullptr; event = event->m_older) {
        const TNod* source = event->m_source;
        if (source == nullptr || !IsQorNetSource(*source)) continue;
        if (StrSameText(StrTrim(event->m_record.Site), wanted)) return event->Id();
    }
    return 0;
}

const TJrnlEvent* TNodJrnl::LastEventOfSite(std::string_view site) const
{
    for (const TJrnlEvent* event = m_newest; event != nullptr; event = event->m_older)
        if (event->m_record.Site == site) return event;
    return nullptr;
}

bool TNodJrnl::IsQorNetSource(const TNod& source)
{
    // The QorNet site and resource classes come with the remote-site exchange; their codes are what saved
    // trees carry.
    const std::int32_t code = source.Class().Info().code;
    return code == kClassQorNetSite || code == kClassQorNetResource;
}

// ---- acknowledging

TNodUser* TNodJrnl::CheckedUser(TNod* user, std::uint8_t level)
{
    TNodUser* checked = user != nullptr ? user->As<TNodUser>() : nullptr;
    if (checked == nullptr || !checked->Enabled() || checked->Kind() < level) return nullptr;
    return checked;
}

std::string TNodJrnl::AckLogText(const TNodUser& user)
{
    std::string who = Cut(user.Identity() + ":", kAckWhoMax);
    return Cut(who + SecondsToText(NowLocal(), kDateCompactLong), kAckLogMax);
}

bool TNodJrnl::AcknowledgeEvent(TJrnlEvent& event, const TAttribSet& groups, std::string_view logText)
{
    // The store takes the acknowledgement before memory shows it: on a refusal the event stays as it was.
    const JrnlEventRecord before = event.m_record;
    if (!event.Acknowledge(groups, logText)) return false;
    if (m_dataBase && m_store != nullptr && !UpdateEvent(event.m_record)) {
        event.m_record.AckGroup = before.AckGroup;
        event.m_record.AckInfo = before.AckInfo;
        return false;
    }
    event.m_dirty = false;
    return true;
}

bool TNodJrnl::Acknowledge(std::int32_t id, TNod* user)
{
    TNodUser* checked = CheckedUser(user, kAckLevel);
    TJrnlEvent* event = FindEvent(id);
    if (checked == nullptr || event == nullptr) return false;
    return AcknowledgeEvent(*event, UserJrnlGroups(*checked), AckLogText(*checked));
}

bool TNodJrnl::AcknowledgeSameSource(std::int32_t id, TNod* user)
{
    TNodUser* checked = CheckedUser(user, kAckLevel);
    TJrnlEvent* found = FindEvent(id);
    if (checked == nullptr || found == nullptr || found->m_source == nullptr) return false;
    const TNod* source = found->m_source;
    const TAttribSet groups = UserJrnlGroups(*checked);
    const std::string log = AckLogText(*checked);
    bool any = false;
    for (TJrnlEvent* event = m_newest; event != nullptr; event = event->m_older)
        if (event->m_source == source && AcknowledgeEvent(*event, groups, log)) any = true;
    return any;
}

// ---- removing

bool TNodJrnl::MayKill(const TJrnlEvent& event, TNodUser& user) const
{
    if (user.Kind() >= kAdminLevel) return true;
    return MeetsGroups(event, UserJrnlGroups(user));
}

bool TNodJrnl::KillEventBy(std::int32_t id, TNod* user)
{
    TNodUser* checked = CheckedUser(user, kKillLevel);
    const TJrnlEvent* event = FindEvent(id);
    if (checked == nullptr || event == nullptr || !MayKill(*event, *checked)) return false;
    return KillEvent(id);
}

void TNodJrnl::ClearAll()
{
    while (TJrnlEvent* event = m_newest) {
        // An event without id, or one the store would not delete, goes from memory all the same: the
        // clear must end.
        if (event->Id() == 0 || !KillEvent(event->Id())) FreeEvent(event);
    }
    SetAllUsersLastEventId();
    m_multiSite = false;
    m_alarmsDroppedSaid = false;
    m_alarmsDropped = 0;
}

bool TNodJrnl::ClearAllBy(TNod* user)
{
    TNodUser* checked = CheckedUser(user, kKillLevel);
    if (checked == nullptr) return false;
    if (checked->Kind() >= kAdminLevel) {
        ClearAll();
        return true;
    }
    bool any = false;
    for (TJrnlEvent* event = m_newest; event != nullptr;) {
        TJrnlEvent* older = event->m_older;
        if (MayKill(*event, *checked) && KillEvent(event->Id())) any = true;
        event = older;
    }
    if (m_newest == nullptr) {
        SetAllUsersLastEventId();
        m_multiSite = false;
        m_alarmsDroppedSaid = false;
        m_alarmsDropped = 0;
    }
    return any;
}

bool TNodJrnl::RemoveEventsOfNode(TNod& node)
{
    // One pass over the index, then the events: a node's events may be many.
    m_sourceLooks += m_index.size();
    const auto gone = m_index.EraseIf([&node](const TIndexEntry& e) { return e.event->m_source == &node; });
    if (gone == 0) return false;
    for (TJrnlEvent* event = m_newest; event != nullptr;) {
        TJrnlEvent* older = event->m_older;
        if (event->m_source == &node) UnlinkAndFree(event);
        event = older;
    }
    m_syncCursor = nullptr;
    // The stored events of the node go too, one node a tick: its URL, as the events carry it.
    const std::string url = node.GetURL();
    if (!url.empty() && url != "/") {
        m_purgeQueue.append(url);
        m_purgeQueue.push_back('\r');
    }
    return true;
}

void TNodJrnl::SetAllUsersLastEventId()
{
    TNodFolderUser* users = UsersFolder();
    if (users == nullptr) return;
    QodValue value;
    QodSetLong(value, LastEventId());
    for (TNod* child = users->FirstChildOfClass(TNodUser::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodUser::StaticClass()))
        (void)child->SetPropValue(TUserProp::LastEventId, value);
}

// ---- joint files

bool TNodJrnl::AddJointFile(std::int32_t id, std::string_view name, const TBuffer& data)
{
    TJrnlEvent* event = FindEvent(id);
    if (event == nullptr) return false;
    event->m_jointFiles.push_back(std::make_unique<TJrnlEventJointFile>(name, data));
    return true;
}

bool TNodJrnl::FreeJointFiles(std::int32_t id)
{
    TJrnlEvent* event = FindEvent(id);
    if (event == nullptr || event->m_jointFiles.empty()) return false;
    event->m_jointFiles.clear();
    return true;
}

// ---- texts

void TNodJrnl::WriteExportText(TBuffer* buffer) const
{
    if (buffer == nullptr) return;
    buffer->AddStr(IntlText(kTextOriginDate));
    for (std::int32_t text : { kTextSite, kTextLegend, kTextStatus }) {
        buffer->AddByte('\t');
        buffer->AddStr(IntlText(text));
    }
    buffer->AddCRLF();
    for (const TJrnlEvent* event = m_newest; event != nullptr; event = event->m_older) {
        const JrnlEventRecord& r = event->m_record;
        buffer->AddStr(event->DateOrgText());
        for (const std::string* field : { &r.Site, &r.Caption, &r.State }) {
            buffer->AddByte('\t');
            buffer->AddStr(JrnlExportField(*field));
        }
        buffer->AddCRLF();
    }
}

std::string JrnlExportField(std::string_view text)
{
    std::string field(text);
    for (char& c : field)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return field;
}

std::string TNodJrnl::ExportText() const
{
    TBuffer buffer(4096, 65536);
    WriteExportText(&buffer);
    return buffer.ToString();
}

std::string TNodJrnl::DateRecLastText() const
{
    if (m_dateRecLast == 0) return {};
    return SecondsToText(static_cast<TKernelTime>(m_dateRecLast), kDateCompactLong);
}

bool TNodJrnl::GetDateRecLast(QodValue& value)
{
    QodSetString(value, DateRecLastText());
    return true;
}

bool TNodJrnl::GetExport(QodValue& value)
{
    TBuffer* shared = QodBlobBuffer();
    if (shared == nullptr) return false;
    shared->Clear();
    WriteExportText(shared);
    QodSetBlob(value, shared);
    return true;
}

// ---- life cycle

void TNodJrnl::StateChanged(TNodCommand kind)
{
    switch (kind) {
    case TNodCommand::Create: {
        TNodVarBoolean::StateChanged(kind);
        TJrnlContext& context = JrnlContext();
        // One journal: a newer one replaces the one registered.
        context.journal = this;
        m_value = true;
        // The users' diffusion (below the journal) asks for the newest id through the web context.
        WebContext().journalNewestEventId = [] {
            const TNodJrnl* journal = JrnlContext().journal;
            return journal != nullptr ? journal->LastEventId() : -1;
        };
        break;
    }
    case TNodCommand::Start:
        TNodVarBoolean::StateChanged(kind);
        // The program's journal keeps its events in a file of the data folder; a tree without platform
        // layer (a test's) keeps them in memory unless given a store.
        if (m_store == nullptr) m_store = NewFileStore();
        // The event list and the events in run in the shell's first menu, for every user.
        for (const auto& [mode, caption] : { std::pair { 0, kTextLog }, std::pair { 1, kTextOngoing } })
            if (GUIMenuFindEntryByTarget(this, mode) == nullptr)
                (void)GUIMenuAddEntry(1 * 256, 1, 0, nullptr, false, mode, this, caption);
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        TNodVarBoolean::StateChanged(kind);
        Tick();
        break;
    case TNodCommand::Stop:
        // Events that still wait for the store (a quit in the first seconds, before the database's first
        // test) get a last chance: a store that is ready now takes them; what it cannot take is said.
        if (!m_pending.empty() && !m_ready && m_dataBase && m_store != nullptr && DataBaseReady()) BecomeReady();
        if (!m_pending.empty())
            std::fprintf(stderr, "dorvan: the journal's storage is not ready: %zu events raised meanwhile are lost\n",
                m_pending.size());
        if (m_dataBase && m_ready && m_store != nullptr) {
            m_syncCursor = nullptr;
            while (SyncStep()) { }
            m_store->Flush();
        }
        m_purgeQueue.clear();
        m_purgeQueue.shrink_to_fit();
        TNodVarBoolean::StateChanged(kind);
        break;
    case TNodCommand::Destroy:
        if (JrnlContext().journal == this) JrnlContext().journal = nullptr;
        TNodVarBoolean::StateChanged(kind);
        break;
    default:
        TNodVarBoolean::StateChanged(kind);
        break;
    }
}

void TNodJrnl::PropChanged(TNod& node)
{
    // The clear command acts in its own write (TNodPropJrnlClear), where a refusal can be answered.
    TNodVarBoolean::PropChanged(node);
}

void TNodJrnl::Tick()
{
    if (!m_dataBase || m_store == nullptr) {
        // The list lives in memory only.
        m_ready = true;
        TickIn(kTickMemoryMs);
        return;
    }
    // The events the last passes brought are committed together; those of a batch the store lost go back to
    // the queue of events waiting for it.
    m_store->CommitBatch();
    TakeBackLost();
    if (m_ready) {
        TickIn(SyncStep() ? kTickSyncingMs : kTickIdleMs);
        PurgeStep();
    } else if (DataBaseReady()) {
        BecomeReady();
        TickIn(kTickSyncingMs);
    }
    if (!DataBaseReady() && m_ready) {
        // The store went: nothing is shown that it may no longer hold, and new events wait for it.
        FreeAllEvents();
        m_ready = false;
    }
}

void TNodJrnl::TakeBackLost()
{
    const std::vector<std::int32_t> lost = m_store->TakeLost();
    if (lost.empty()) return;
    // The list shows them, the store does not hold them: each waits again for the store, and the list is read
    // anew from it once it is back (as when the store went), so that none is shown twice or without its row.
    for (const std::int32_t id : lost) {
        const TJrnlEvent* event = FindEvent(id);
        if (event == nullptr || event->Source() == nullptr) continue;
        JrnlEventRecord record = event->Record();
        record.Id = 0;
        QueuePending(*event->Source(), record);
    }
    FreeAllEvents();
    m_ready = false;
}

void TNodJrnl::BecomeReady()
{
    if (!TableExists()) CreateTable();
    if (!TableExists()) return;
    FreeAllEvents();
    m_ready = LoadEvents();
    if (!m_ready) FreeAllEvents();
    AddPending();
}

bool TNodJrnl::SyncStep()
{
    if (m_newest == nullptr) {
        m_syncCursor = nullptr;
        return false;
    }
    if (m_syncCursor == nullptr) m_syncCursor = m_oldest;
    for (int i = 0; i < kSyncBatch && m_syncCursor != nullptr; ++i) {
        if (m_syncCursor->m_dirty && UpdateEvent(m_syncCursor->m_record)) m_syncCursor->m_dirty = false;
        m_syncCursor = m_syncCursor->m_newer;
    }
    return m_syncCursor != nullptr;
}

void RegisterJournalClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodJrnl::StaticClass());
    // The process folder's journal is the SQL one, and a saved journal loads as it.
    registry.Register(TNodJrnlBD::StaticClass());
    registry.Register(TSQLDataBase::StaticClass());
    registry.Register(TNodSQLT_Line::StaticClass());
    registry.Register(TNodSQLT_Value::StaticClass());
}
