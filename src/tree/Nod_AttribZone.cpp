/*
 * Derives the alarm state of a tree of zones and publishes it as node properties.
 * ZoneFolderRefresh calls Evaluate on the zones directly under the folder; Evaluate gathers the
 * alarms of a zone's subscribers, recurses into its sub-zones and passes the result up through its
 * two reference parameters. The flags stay in the zone between runs, and m_alarm remembers a past
 * alarm, so a run depends on the one before. Destruction and the cancel key are reported through
 * the folder's forget hook, and pages are left to the writer found in the tree context.
 */
#include "tree/Nod_AttribZone.h"

#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <array>
#include <set>

DORVAN_NOD_CLASS_DEF(TNodFolderAttribZone, TNodFolder, ClassInfo(4, 0, kDefaultIcon, TZoneText::Zones))

namespace {

constexpr std::uint8_t kTitleFlags = 0xB7;
constexpr std::uint8_t kStateFlags = 0x97; // published, never saved: the evaluation sets them again
constexpr std::uint8_t kCancelKeyFlags = 0xB7;
constexpr std::uint8_t kZoneFolderReadLevel = 1;

TAttribPageWriter* PagesOf(const TNod& node)
{
    const TTreeContext* context = node.TreeContext();
    return context != nullptr ? context->AttribPages() : nullptr;
}

// Goes depth first, a zone before its sub-zones. A doomed zone is left out with everything below
// it, and zones under a child that is not itself a zone are not found.
void CollectZones(const TNod& under, std::vector<TNodAttribZone*>& zones)
{
    for (TNod* child = under.FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* zone = child->As<TNodAttribZone>(); zone != nullptr && !zone->IsDoomed()) {
            zones.push_back(zone);
            CollectZones(*zone, zones);
        }
}

} // namespace

// The alarm flags and the state follow the evaluation: nothing writes them from outside.
constinit const TNodPropDecl TNodAttribZone::kProps[] = {
    NodProp(kPropTitle, "Title", TNodPropStr31::StaticClass, kTitleFlags),
    NodProp(kPropAlarm, "Alarm", TNodPropVirtualBoolean::StaticClass, kStateFlags).Get<&TNodAttribZone::m_alarm>(),
    NodProp(kPropAlarmTop, "AlarmTop", TNodPropVirtualBoolean::StaticClass, kStateFlags)
        .Get<&TNodAttribZone::m_alarmTop>(),
    NodProp(kPropAlarmIS, "AlarmIS", TNodPropVirtualBoolean::StaticClass, kStateFlags)
        .Get<&TNodAttribZone::m_alarmIS>(),
    NodProp(kPropAlarmOS, "AlarmOS", TNodPropVirtualBoolean::StaticClass, kStateFlags)
        .Get<&TNodAttribZone::m_alarmOS>(),
    NodProp(kPropStatusID, "StatusID", TNodPropVirtualSmall::StaticClass, kStateFlags).Get<&TNodAttribZone::StatusID>(),
    NodProp(kPropCancelKey, "CancelKey", TNodAliasBoolean::StaticClass, kCancelKeyFlags),
};
DORVAN_NOD_CLASS_DEF(TNodAttribZone, TNodAliasBoolean, ClassInfo(1, 551, kDefaultIcon, TZoneText::Area))

int ZoneStatusText(TZoneStatus status)
{
    static constexpr std::array<int, 6> kTexts { TZoneText::Status0, TZoneText::Status1, TZoneText::Status2,
        TZoneText::Status3, TZoneText::Status4, TZoneText::Status5 };
    return kTexts[std::min<std::size_t>(static_cast<std::size_t>(status), kTexts.size() - 1)];
}

// ---- a zone ------------------------------------------------------------------------------------------

void TNodAttribZone::StateChanged(TNodCommand kind)
{
    TNodAliasBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        (void)SetPropText(kPropTitle, GetName());
        break;
    case TNodCommand::Start:
        SetAttrib(Attrib() | kAttrEnabled);
        break;
    case TNodCommand::Destroy:
        Forgotten();
        break;
    default:
        break;
    }
}

void TNodAttribZone::PropChanged(TNod& node)
{
    TNodAliasBoolean::PropChanged(node);
    // Reacts only to this zone's own key, not to one in a sub-zone, and only when its value is
    // true; setting it back to false does nothing here.
    if (&node != this && node.Parent() == this && node.ID() == kPropCancelKey && node.GetBool()) Forgotten();
}

// Zones nest, so the walk climbs to the first zone folder it meets; the hook is optional, and
// without one nothing is reported.
void TNodAttribZone::Forgotten()
{
    // The folder above, by the parents (they outlive their children).
    for (TNod* up = Parent(); up != nullptr; up = up->Parent())
        if (auto* folder = up->As<TNodFolderAttribZone>()) {
            if (folder->ForgetHook() != nullptr) folder->ForgetHook()(*this);
            return;
        }
}

std::string TNodAttribZone::Title() const
{
    TNod* title = const_cast<TNodAttribZone*>(this)->ChildById(kPropTitle);
    return title != nullptr ? title->GetValueText() : std::string();
}

TNodAttribZone* TNodAttribZone::ParentZone() const
{
    return Parent() != nullptr ? Parent()->As<TNodAttribZone>() : nullptr;
}

std::string TNodAttribZone::GetCaption() const
{
    std::string title = Title();
    if (title.empty()) title = GetRootPath();
    // The parent's caption is built the same way, so nested zones read like "Site > Hall > Door",
    // with the root path standing in for an empty title.
    if (const TNodAttribZone* parent = ParentZone()) title = parent->GetCaption() + " > " + title;
    return NodText::Cut(title, kNodCaptionMax);
}

std::string TNodAttribZone::GetPropCaption(std::int32_t id) const { return GetCaption() + "." + GetPropName(id); }

std::int32_t TNodAttribZone::GetCaptionId() const { return ZoneStatusText(Status()); }

void TNodAttribZone::SetFlag(std::int32_t id, bool value, bool& field)
{
    if (field == value) return;
    // Set before ChangedById so that a listener reads the new value.
    field = value;
    ChangedById(id);
}

// The results passed up describe the current run, not the remembered m_alarm, and InService does
// not reduce them: a zone out of service still raises its parent's alarm.
void TNodAttribZone::Evaluate(bool& alarm, bool& newAlarm)
{
    alarm = false;
    newAlarm = false;
    TNodAttribFolderSet* node = AttribNode(this);
    const TSetResourceView* view = node != nullptr ? node->ResourceView() : nullptr;
    if (view != nullptr)
        for (int i = 1;; ++i) {
            // Subscribers count from 1 and the first null ends the list, whereas one without a
            // node is merely passed over.
            TNodSubscriber* subscriber = GetSubscriber(i);
            if (subscriber == nullptr) break;
            TNod* standsFor = subscriber->SubscriberNod();
            bool inAlarm = false;
            bool fresh = false;
            if (standsFor != nullptr && view->ZoneAlarm(*standsFor, inAlarm, fresh)) {
                alarm = alarm || inAlarm;
                newAlarm = newAlarm || fresh;
            }
        }
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* zone = child->As<TNodAttribZone>();
        if (zone == nullptr) continue;
        bool subAlarm = false;
        bool subNew = false;
        zone->Evaluate(subAlarm, subNew);
        // A new alarm below counts as an alarm here even when subAlarm is false; a fresh alarm
        // from an own subscriber sets only newAlarm.
        alarm = alarm || subAlarm || subNew;
        newAlarm = newAlarm || subNew;
    }
    if (InService()) {
        // Once raised, m_alarm is kept by each run in service. If an alarm of one run is gone in
        // the next, m_alarmIS is false and m_alarm still true, which gives StandbyNotAcknowledged
        // below.
        SetFlag(kPropAlarm, m_alarm || alarm, m_alarm);
        SetFlag(kPropAlarmTop, newAlarm, m_alarmTop);
        SetFlag(kPropAlarmIS, alarm, m_alarmIS);
        SetFlag(kPropAlarmOS, false, m_alarmOS);
    } else {
        // A run out of service drops the remembered alarm, so the zone later returns to Standby if
        // nothing is in alarm; a current alarm shows only in m_alarmOS.
        SetFlag(kPropAlarm, false, m_alarm);
        SetFlag(kPropAlarmTop, false, m_alarmTop);
        SetFlag(kPropAlarmIS, false, m_alarmIS);
        SetFlag(kPropAlarmOS, alarm, m_alarmOS);
    }
    TZoneStatus status = TZoneStatus::Standby;
    // Reads the fields just set, so it must follow the SetFlag calls; a current alarm outranks a
    // remembered one.
    if (InService())
        status = m_alarmIS ? TZoneStatus::Alarm : m_alarm ? TZoneStatus::StandbyNotAcknowledged : TZoneStatus::Standby;
    else
        status = m_alarmOS ? TZoneStatus::DisabledDefect : TZoneStatus::Disabled;
    if (static_cast<std::uint8_t>(status) != m_status) {
        m_status = static_cast<std::uint8_t>(status);
        ChangedById(kPropStatusID);
    }
}

void TNodAttribZone::WriteHTMLPage(THTMLPage& html)
{
    if (TAttribPageWriter* pages = PagesOf(*this)) pages->WriteZonePage(html, *this);
}

// ---- the zone folder ---------------------------------------------------------------------------------

void TNodFolderAttribZone::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    if (kind == TNodCommand::Start)
        if (TAttribPageWriter* pages = PagesOf(*this)) pages->ZoneFolderStarted(*this);
}

std::uint8_t TNodFolderAttribZone::ReadLevel() const { return kZoneFolderReadLevel; }

bool TNodFolderAttribZone::GetValue(QodValue& value)
{
    // Counts the zones at every depth, not just those directly under the folder.
    QodSetLong(value, static_cast<std::int32_t>(Zones().size()));
    return true;
}

std::vector<TNodAttribZone*> TNodFolderAttribZone::Zones() const
{
    std::vector<TNodAttribZone*> zones;
    CollectZones(*this, zones);
    return zones;
}

TNodAttribZone* TNodFolderAttribZone::CreateZone(TNod& parent)
{
    if (&parent != this && !parent.IsInside(this)) return nullptr;
    std::set<std::string> used;
    for (const TNodAttribZone* zone : Zones()) used.insert(zone->GetName());
    std::string name;
    // Takes the lowest free number over the whole folder, whatever the parent: with Z_1 and Z_3 in
    // use the new zone is Z_2.
    for (int n = 1; name.empty(); ++n)
        if (!used.contains("Z_" + std::to_string(n))) name = "Z_" + std::to_string(n);
    TNod* made = TNod::Create(TNodAttribZone::StaticClass(), name, parent);
    if (made == nullptr) return nullptr;
    // A zone added under a running parent is started at once, which sets kAttrEnabled through
    // StateChanged; under any other parent it is left unstarted here.
    if (parent.State() == TNodState::Running) made->Command(TNodCommand::Start);
    return made->As<TNodAttribZone>();
}

void TNodFolderAttribZone::WriteHTMLPage(THTMLPage& html)
{
    if (TAttribPageWriter* pages = PagesOf(*this)) pages->WriteZoneFolderPage(html, *this);
}

void ZoneFolderRefresh(TNodFolderAttribZone* folder)
{
    if (folder == nullptr) return;
    // Visits the top zones only, since Evaluate covers their sub-zones; both results are dropped
    // because the zones keep their own flags.
    for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* zone = child->As<TNodAttribZone>()) {
            bool alarm = false;
            bool fresh = false;
            zone->Evaluate(alarm, fresh);
        }
}

TNodFolderAttribZone* AttribZoneFolder(const TNod* from)
{
    TNodAttribFolderSet* node = AttribNode(from);
    TNod* zone = node != nullptr ? node->ZoneFolder() : nullptr;
    return zone != nullptr ? zone->As<TNodFolderAttribZone>() : nullptr;
}

void RegisterZoneClasses(TNodClassRegistry& registry) { registry.Register(TNodAttribZone::StaticClass()); }
