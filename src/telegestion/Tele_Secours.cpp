// The tele-backup agent: the watched connection and its silence, the backup call, discrimination, the
// chained agents, and the resource that shows the agent's state.

#include "telegestion/Tele_Secours.h"

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLBuffer.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "line/Net_PPP.h"
#include "line/Net_U.h"
#include "qop/Srv_QOPExport.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::int32_t kTextCaption = 3532001; // "TeleBackup LAN->PSTN/IP"
constexpr std::int32_t kTextRessCaption = 3532201; // "Backup Agent Monitoring"
constexpr std::int32_t kTextInBackup = 3532401; // "In backup"
constexpr std::int32_t kTextInSurveillance = 3532501; // "In surveillance"
constexpr std::int32_t kTextInactive = 3532601; // "Inactive"
constexpr std::int32_t kTextMonitoring = 3532701; // "Monitoring"
constexpr std::int32_t kTextPublication = 3532801; // "Publication Monitoring"
constexpr std::int32_t kTextSilent = 3533001; // "Silent considered as a connection loss"
constexpr std::int32_t kTextLanOnly = 3533201; // "LAN connection only on discrimination"
constexpr std::int32_t kTextPrimary = 3533401; // "Primary Agent"
constexpr std::int32_t kTextRescue = 3533501; // "PSTN Rescue"
constexpr std::int32_t kTextPhone = 3533601; // "Phone"
constexpr std::int32_t kTextPassword = 3529601; // "Password"
constexpr std::int32_t kTextDestAddress = 3533701; // "Destination Address"
constexpr std::int32_t kTextSameAs = 3533901; // "Same as the Controlled Conexion"
constexpr std::int32_t kTextDestPort = 2352700; // "Destination Port"
constexpr std::int32_t kTextPstnOnly = 3534101; // "PSTN connection only on discrimination"
// "Maximum duration of the communication triggered by discrimination"
constexpr std::int32_t kTextMaxDuration = 3534301;
constexpr std::int32_t kTextGroups = 3534601; // "Discriminant groups"
constexpr std::int32_t kTextSeconds = 3534801; // "s"

constexpr std::int32_t kConnectionPage = 4;
constexpr std::int32_t kGroupsPage = 5;
// Code posted by the "Same as" button of the connection page; OnWebCommand compares against it.
constexpr int kButtonSameAs = 40;

constexpr std::uint8_t kProtocolQop = 3;
constexpr std::uint8_t kProtocolTrsII = 2;
constexpr std::uint8_t kProtocolTrsIIPlus = 29;
// The backup call's record: a client conversation, over IP on the dialled line.
constexpr std::uint8_t kSecoursOption = 9;
constexpr std::uint8_t kIpOverLine = 1;
// The properties hold more than a call uses: User keeps up to 127 characters and PSW up to 63,
// while FillParams passes on the first 63 and the first 15.
constexpr std::size_t kUserUsed = 63;
constexpr std::size_t kPasswordUsed = 15;

// Signed, so that it compares directly with the int32 deadlines kept by the agent and its action.
std::int32_t NowUp() { return static_cast<std::int32_t>(Uptime()); }

// A deadline of Uptime() that has passed (0: not armed, counts as passed).
bool Passed(std::int32_t at) { return at == 0 || NowUp() >= at; }

// The agent's LineOffDelay for a push publication's watchdog W: W + 10 up to W/2 = 10, else W + W/2.
std::int32_t LineOffFromWatchdog(std::int32_t w)
{
    // The division drops the remainder: a watchdog of 21 gives half 10 and a delay of 31, 22 gives
    // half 11 and 33, and 60 gives 90.
    const std::int32_t half = w / 2;
    return half <= 10 ? w + 10 : w + half;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The agent

constinit const TNodPropDecl TNodAgentTeleSecours::kProps[] = {
    NodProp(TAgentProp::SecoursPhone, "PhoneNumber", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleSecours::m_phone>()
        .Cut(31),
    NodProp(TAgentProp::SecoursDestIP, "DestIP", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleSecours::m_destIP>()
        .Cut(15),
    NodProp(TAgentProp::SecoursDestPort, "DestPort", TNodPropVirtualShort::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleSecours::m_destPort>(),
    NodProp(TAgentProp::SecoursUser, "User", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleSecours::m_user>()
        .Cut(127),
    NodProp(TAgentProp::SecoursPSW, "PSW", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleSecours::m_password>()
        .Cut(63)
        .Secret(),
    NodProp(TAgentProp::SecoursCnx, "Cnx", TNodAlias::StaticClass, kPropSaved),
    NodProp(TAgentProp::LineOffDelay, "LineOffDelay", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Get<&TNodAgentTeleSecours::m_lineOffDelay>()
        .Set<&TNodAgentTeleSecours::WriteLineOffDelay>(),
    NodProp(TAgentProp::SecoursGroup, "Group", TNodPropAttribSetGroupe::StaticClass, kPropSaved),
    NodProp(TAgentProp::LOnlyOnChange, "LOnlyOnChange", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Get<&TNodAgentTeleSecours::m_lOnly>()
        .Set<&TNodAgentTeleSecours::WriteLOnly>(),
    NodProp(TAgentProp::ROnlyOnChange, "ROnlyOnChange", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Get<&TNodAgentTeleSecours::m_rOnly>()
        .Set<&TNodAgentTeleSecours::WriteROnly>(),
    NodProp(TAgentProp::CnxOnUse, "CnxOnUse", TNodAlias::StaticClass, kPropSaved),
    NodProp(TAgentProp::ASupervise, "ASupervise", TNodAliasTeleAgent::StaticClass, kPropSaved),
    NodProp(TAgentProp::DelayDiscr, "DelayDiscr", TNodPropVirtualShort::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleSecours::m_delayDiscr>()
        .Range(10, 32767),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTeleSecours, TNodAgentTelegestion,
    ClassInfo(1, TNodAgentTeleSecours::kClassCode, kDefaultIcon, kTextCaption))

TNodAgentTeleSecours::TNodAgentTeleSecours()
    : m_watch([this](TNod& node, TNodReason reason) { OnWatchEvent(node, reason); })
    , m_discriminantWatch([this](TNod& node, TNodReason reason) { OnDiscriminantEvent(node, reason); })
{ }

// The callback set on the watched connection captures this agent, so it must go before the agent
// does. The action can outlive the agent and is told to let go of it.
TNodAgentTeleSecours::~TNodAgentTeleSecours()
{
    RemoveHook();
    if (m_backup != nullptr) m_backup->Detach();
}

void TNodAgentTeleSecours::WriteLineOffDelay(const QodValue& value)
{
    // A written delay below 10 is raised to 10. ReopenPrimary sets the field directly from a
    // publication's watchdog and does not pass through here.
    const std::int32_t delay = std::max<std::int32_t>(QodGetLong(value), 10);
    if (delay == m_lineOffDelay) return;
    m_lineOffDelay = delay;
    ChangedById(TAgentProp::LineOffDelay);
}

void TNodAgentTeleSecours::WriteLOnly(const QodValue& value)
{
    const bool on = QodGetBool(value);
    if (on == m_lOnly) return;
    m_lOnly = on;
    ChangedById(TAgentProp::LOnlyOnChange);
}

void TNodAgentTeleSecours::WriteROnly(const QodValue& value)
{
    const bool on = QodGetBool(value);
    // Watching the line only on discrimination needs calls only on discrimination.
    if (!on && m_lOnly) {
        m_lOnly = false;
        ChangedById(TAgentProp::LOnlyOnChange);
    }
    // Tested after LOnlyOnChange has been dealt with, so writing false clears that option even
    // when this one was false already.
    if (on == m_rOnly) return;
    m_rOnly = on;
    ChangedById(TAgentProp::ROnlyOnChange);
}

TProtocolSet TNodAgentTeleSecours::GetActionKinds() const
{
    // The backup speaks the protocol of the connection it replaces; 0 stands for no connection.
    return TProtocolSet { m_watched != nullptr ? m_watched->Params().ProtocolId : std::uint8_t { 0 } };
}

// The waiting phases count as well: the agent is in backup from the moment the action exists,
// before a line is up.
bool TNodAgentTeleSecours::InBackup() const
{
    return m_backup != nullptr && m_backup->Phase() != TActionPhase::Confirmed
        && m_backup->Phase() != TActionPhase::Failed;
}

// m_channelOpen is set at Running and cleared at Closed, so Tick does not read a receive time from
// a socket whose link has closed.
TCv* TNodAgentTeleSecours::WatchedChannel() const
{
    if (!m_channelOpen || m_watched == nullptr) return nullptr;
    TNetSocket* socket = m_watched->Socket();
    return socket != nullptr ? socket->Channel() : nullptr;
}

std::uint32_t TNodAgentTeleSecours::TreeStamp() const
{
    const TNod* root = Root();
    return root != nullptr ? root->ChangeStamp() : 0;
}

// CnxOnUse is the alias that tells the users which link to take. It holds a path as text; nil
// writes an empty path.
void TNodAgentTeleSecours::SetCnxOnUse(const TNod* node)
{
    TNod* alias = ChildById(TAgentProp::CnxOnUse);
    if (alias == nullptr) return;
    const std::string path = node != nullptr ? node->GetRootPath() : std::string();
    // An unchanged path is not written again, which spares the alias's users a needless change.
    if (alias->GetValueText() != path) (void)alias->SetValueText(path);
}

TNod* TNodAgentTeleSecours::CnxOnUseTarget()
{
    TNod* alias = ChildById(TAgentProp::CnxOnUse);
    return alias != nullptr ? AliasFinalTarget(alias) : nullptr;
}

// ---- the watched connection, the primary agent, the publication

void TNodAgentTeleSecours::OnWatchEvent(TNod& node, TNodReason reason)
{
    // One watch serves four nodes: the watched connection, the primary agent, the publication and
    // its PushCnx alias. The pointers tell which of them the event is about.
    if (reason != TNodReason::Unsubscribed) {
        // The publication's value is true when it is in trouble, hence the negation.
        if (reason == TNodReason::Changed && &node == m_publication) SetPrimaryOk(!m_publication->GetBool());
        if (reason == TNodReason::Changed && &node == m_publicationCnx) {
            // PushCnx no longer designates CnxOnUse: the publication may now be another one.
            TNod* alias = ChildById(TAgentProp::CnxOnUse);
            auto* pushCnx = m_publicationCnx->As<TNodAlias>();
            if (pushCnx == nullptr || alias == nullptr || pushCnx->GetTarget() != alias) ReopenPrimary(true);
        }
        return;
    }
    if (&node == m_watched) {
        // The connection goes: its hook went with it.
        m_watched = nullptr;
        m_hooked = false;
        m_channelOpen = false;
    }
    if (&node == m_primary) m_primary = nullptr;
    if (&node == m_publicationCnx) m_publicationCnx = nullptr;
    if (&node == m_publication) {
        // Cleared before SetPrimaryOk, so that the work done there no longer sees a node that is
        // going away. Losing the publication counts as the primary having failed.
        m_publication = nullptr;
        SetPrimaryOk(false);
    }
}

// Follows the Cnx alias to its connection. It subscribes but installs no callback; that is left to
// ReopenPrimary, which the callers run afterwards.
void TNodAgentTeleSecours::TakeWatched()
{
    TNod* alias = ChildById(TAgentProp::SecoursCnx);
    TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
    auto* connexion
        = target != nullptr && target->IsOfClass(TNodConnexion::StaticClass()) ? target->As<TNodConnexion>() : nullptr;
    // The same connection keeps its subscription, its callback and its open channel untouched.
    if (connexion == m_watched) return;
    if (m_watched != nullptr) {
        // RemoveHook works through m_watched, so it has to run before the pointer is cleared.
        RemoveHook();
        m_watched->Unsubscribe(m_watch);
        m_watched = nullptr;
        m_channelOpen = false;
    }
    // The pointer is kept only if the subscription was accepted. Without one, nothing would clear
    // it when the connection is freed.
    if (connexion != nullptr && connexion->Subscribe(m_watch)) m_watched = connexion;
}

void TNodAgentTeleSecours::TakePrimary()
{
    TNod* alias = ChildById(TAgentProp::ASupervise);
    TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
    // An agent naming itself is taken as having no primary, which keeps IsPrimaryOk from calling
    // itself on the same agent without end.
    auto* primary = target != nullptr && target != this && target->IsOfClass(StaticClass())
        ? target->As<TNodAgentTeleSecours>()
        : nullptr;
    if (primary == m_primary) return;
    if (m_primary != nullptr) m_primary->Unsubscribe(m_watch);
    m_primary = nullptr;
    if (primary != nullptr && primary->Subscribe(m_watch)) m_primary = primary;
}

void TNodAgentTeleSecours::InstallHook()
{
    if (m_watched == nullptr) return;
    // The agent's own address is the key of the callback. RemoveHook passes the same key to take
    // it off.
    m_watched->SetCallback([this](TNodConnexion& /*connexion*/, TNetSocket& socket, TSocketReport& /*report*/,
                               TSocketEvent kind) { OnConnexionEvent(kind, socket); },
        reinterpret_cast<std::uintptr_t>(this));
    m_hooked = true;
}

void TNodAgentTeleSecours::RemoveHook()
{
    if (m_watched != nullptr && m_hooked) (void)m_watched->ClearCallback(reinterpret_cast<std::uintptr_t>(this));
    m_hooked = false;
}

// Lets go of the publication and its alias together; it is called when the agent is destroyed.
void TNodAgentTeleSecours::ForgetPublication()
{
    if (m_publication != nullptr) m_publication->Unsubscribe(m_watch);
    if (m_publicationCnx != nullptr) m_publicationCnx->Unsubscribe(m_watch);
    m_publication = nullptr;
    m_publicationCnx = nullptr;
}

// Works backwards from a connection to the publication that uses it, through the aliases that
// subscribe to it.
TNodRessQOPExport* TNodAgentTeleSecours::FindPublication()
{
    // The parent of the first alias among the subscribers of the node that is a push publication.
    const auto search = [](TNod* node) -> TNodRessQOPExport* {
        if (node == nullptr) return nullptr;
        for (int position = 1;; ++position) {
            TNodSubscriber* subscriber = node->GetSubscriber(position);
            if (subscriber == nullptr) return nullptr;
            TNod* alias = subscriber->SubscriberNod();
            if (alias == nullptr || !alias->IsOfClass(TNodAlias::StaticClass())) continue;
            TNod* parent = alias->Parent();
            if (parent != nullptr && parent->IsOfClass(TNodRessQOPExport::StaticClass()))
                return parent->As<TNodRessQOPExport>();
        }
    };
    // CnxOnUse is searched first: a publication that follows this alias can be moved to the backup
    // line. One tied directly to the watched connection is looked for afterwards, and only when
    // that connection speaks QOP.
    if (TNodRessQOPExport* found = search(ChildById(TAgentProp::CnxOnUse))) return found;
    if (m_watched != nullptr && m_watched->Params().ProtocolId == kProtocolQop) return search(m_watched);
    return nullptr;
}

// Looks for the publication again, then stops and restarts the watched connection. With always
// true it does so whatever the state; otherwise the connection must be stopped and the guard time
// over.
void TNodAgentTeleSecours::ReopenPrimary(bool always)
{
    if (m_watched == nullptr) return;
    if (!always && (m_watched->Status() != TRunState::Stop || !Passed(m_reopenGuardAt))) return;
    TNodRessQOPExport* previous = m_publication;
    TNod* previousCnx = m_publicationCnx;
    m_publication = nullptr;
    m_publicationCnx = nullptr;
    if (TNodRessQOPExport* found = FindPublication()) {
        // The new nodes are subscribed to before the old ones are released, and a node found again
        // is left as it is, so no change is missed in between.
        if (found != previous) (void)found->Subscribe(m_watch);
        m_publication = found;
        TNod* pushCnx = found->ChildById(TQOPExportProp::PushCnx);
        if (pushCnx != nullptr && pushCnx != previousCnx) (void)pushCnx->Subscribe(m_watch);
        m_publicationCnx = pushCnx;
        if (TNod* watchdog = found->ChildById(TQOPExportProp::PushWatchDog))
            m_lineOffDelay = LineOffFromWatchdog(watchdog->GetLong());
    }
    if (previous != nullptr && previous != m_publication) previous->Unsubscribe(m_watch);
    if (previousCnx != nullptr && previousCnx != m_publicationCnx) previousCnx->Unsubscribe(m_watch);
    if (m_watched == nullptr) return; // a subscription call may have let it go
    // The agent opens and closes this connection itself. The callback goes in before the stop and
    // the start, so that the events they raise reach OnConnexionEvent.
    m_watched->SetAutoStart(false);
    InstallHook();
    m_watched->SetStatus(TRunState::Stop);
    // Tested again after each of these calls, because OnWatchEvent can clear the pointer while
    // they run.
    if (m_watched == nullptr) return;
    m_watched->SetStatus(TRunState::Start);
    if (m_watched == nullptr) return;
    if (m_watched->Status() != TRunState::Stop) {
        // Opening (a link that answers later tells its socket's events then): the guard and the silence
        // deadline run from now, so that a link still connecting is not closed at the next tick.
        m_reopenGuardAt = NowUp() + kReopenGuard;
        // A deadline still ahead is kept, so repeated reopening does not push back the moment at
        // which silence counts as a loss.
        if (m_lineOffAt == 0 || Passed(m_lineOffAt)) m_lineOffAt = NowUp() + m_lineOffDelay;
    } else if (m_watched->Error() != TStatus::Ok) {
        // An opening that failed with an error also arms the guard, which spaces out the next
        // tries made from Poll.
        m_reopenGuardAt = NowUp() + kReopenGuard;
    }
}

// Turns the socket's events into the deadlines and flags that Poll and Tick decide on.
void TNodAgentTeleSecours::OnConnexionEvent(TSocketEvent kind, TNetSocket& socket)
{
    switch (kind) {
    case TSocketEvent::Opened:
        m_reopenGuardAt = NowUp() + kReopenGuard;
        m_lineOffAt = NowUp() + m_lineOffDelay;
        return;
    case TSocketEvent::Running:
        // With LAN only on discrimination the link stays in use for kLanWindow seconds; Tick ends
        // the request when that time is over.
        if (m_lOnly) m_lanWindowAt = NowUp() + kLanWindow;
        // The users come back to the watched connection as soon as it runs.
        SetCnxOnUse(m_watched);
        m_channelOpen = socket.Channel() != nullptr;
        // The receive time found now is the reference. Tick takes traffic as proven when the time
        // differs from it.
        m_receiveSeen = m_channelOpen ? socket.Channel()->ReceiveTime() : 0;
        return;
    case TSocketEvent::Closed:
        m_channelOpen = false;
        // Without ROnlyOnChange each loss asks for a backup. With it, a loss keeps an earlier
        // request while the primary is not in order, and does not create one.
        m_backupWanted = (m_backupWanted && !m_primaryOk) || !m_rOnly;
        // The LAN has had its try for this change, so StartBackup is no longer held back by it.
        m_changePending = false;
        m_reopenGuardAt = NowUp() + kReopenGuard;
        // 0 counts as passed: Poll can act at once instead of waiting for the rest of the silence
        // delay.
        m_lineOffAt = 0;
        // Stops at 255 rather than wrapping to 0, which would make a long outage look like a fresh
        // one to StartBackup and to a chained agent.
        if (m_closeCount < 255) ++m_closeCount;
        return;
    case TSocketEvent::DataRequest:
        return;
    }
}

void TNodAgentTeleSecours::CloseWatched()
{
    if (m_watched == nullptr) return;
    // A connection shared with the primary agent is left alone, since the primary drives it.
    if (m_primary != nullptr && m_primary->Watched() == m_watched) return;
    m_watched->SetStatus(TRunState::Stop);
}

// ---- the primary agent

bool TNodAgentTeleSecours::IsPrimaryOk()
{
    // Tells whether this agent can stay idle. Without a primary named the answer starts as false
    // and the agent works on its own; a primary named but not found counts as in order.
    TNod* supervise = ChildById(TAgentProp::ASupervise);
    bool ok = m_primary != nullptr || (supervise != nullptr && !supervise->GetValueText().empty());
    // A known publication decides over the alias.
    if (m_publication != nullptr) ok = !m_publication->GetBool();
    if (m_primary != nullptr && !ok) {
        // A primary whose publication is in trouble is still given its chance. This agent steps in
        // when the primary's own primary is not in order, its backup action exists and has no
        // attempts left, and its connection has closed at least three times since the count was
        // last reset.
        const TATActionTeleSecours* action = m_primary->BackupAction();
        ok = m_primary->IsPrimaryOk() || action == nullptr || action->CanRetry() || m_primary->CloseCount() <= 2;
    }
    if (ok != m_primaryOk) SetPrimaryOk(ok);
    return ok;
}

// Acts on the change alone, so the repeated calls from Poll cost nothing.
void TNodAgentTeleSecours::SetPrimaryOk(bool value)
{
    if (value == m_primaryOk) return;
    m_primaryOk = value;
    if (value) {
        // A call whose line is not up yet is no longer needed and ends as a success. A call that
        // is already connected goes on.
        if (m_backup != nullptr && !m_backup->LineUp() && m_backup->Pending()) {
            m_backup->Succeed();
            CloseWatched();
        }
    } else if (m_primary != nullptr) {
        // The users of the primary agent follow this one.
        TNod* own = ChildById(TAgentProp::CnxOnUse);
        // The primary's alias is pointed at this agent's alias rather than at a connection, so its
        // users follow each later change of this agent's link.
        m_primary->SetCnxOnUse(own);
    }
}

// ---- discrimination

void TNodAgentTeleSecours::WatchDiscriminants(bool on)
{
    // Subscribes to the witnesses of the resources whose groups match the agent's, or with false
    // takes those subscriptions off. The tree's change stamp tells whether the list still holds.
    const std::uint32_t stamp = TreeStamp();
    TNodFolderRessource* resources = ResourcesContext().folder;
    const auto forEachResource = [&](const std::function<void(TNodRess&)>& visit) {
        if (resources == nullptr) return;
        for (TNod* node = TNod::NextInTree(resources, resources, false); node != nullptr;
             node = TNod::NextInTree(node, resources, false))
            if (auto* ress = node->As<TNodRess>()) visit(*ress);
    };
    if (on) {
        // Poll asks for this at each pass; an unchanged tree costs one comparison.
        if (m_discriminantsBuilt && stamp == m_treeStamp) return;
        // The old list is taken off whole before the new one is made, so a resource that no longer
        // matches does not stay watched.
        WatchDiscriminants(false);
        // A chained agent without a publication of its own takes the primary's, so that both judge
        // by the same resources.
        if (m_publication == nullptr && m_primary != nullptr && m_primary->Publication() != nullptr)
            m_publication = m_primary->Publication(), (void)m_publication->Subscribe(m_watch);
        std::vector<TNodRess*> candidates;
        // With a publication, its items alone can discriminate; an item that is a property of a
        // resource stands for that resource. Without one, the whole resources folder is gone
        // through.
        if (m_publication != nullptr) {
            for (TNod* item : m_publication->Items()) {
                if (item == nullptr) continue;
                if (auto* ress = item->As<TNodRess>())
                    candidates.push_back(ress);
                else if (TNod* parent = item->Parent(); parent != nullptr)
                    if (auto* owner = parent->As<TNodRess>()) candidates.push_back(owner);
            }
        } else {
            forEachResource([&](TNodRess& ress) { candidates.push_back(&ress); });
        }
        for (TNodRess* ress : candidates) {
            if (!ress->Active()) continue;
            TNod* group = ress->ChildById(TRessProp::Group);
            auto* set = group != nullptr ? group->As<TNodPropAttribSet>() : nullptr;
            if (set == nullptr || !AttribSetIntersects(set->Set(), m_groups)) continue;
            TNod* witness = ress->ChildById(TRessProp::Witness);
            // Two published properties of one resource lead to the same witness, which must be
            // listed and subscribed to once.
            if (witness == nullptr
                || std::find(m_discriminants.begin(), m_discriminants.end(), witness) != m_discriminants.end())
                continue;
            if (witness->Subscribe(m_discriminantWatch)) m_discriminants.push_back(witness);
        }
        // The group property is watched on the resources that do not match as well, since a change
        // there can make them match.
        if (!m_groupWatch) {
            forEachResource([&](TNodRess& ress) {
                if (TNod* group = ress.ChildById(TRessProp::Group)) (void)group->Subscribe(m_discriminantWatch);
            });
            m_groupWatch = true;
        }
        m_discriminantsBuilt = true;
        // Read afresh instead of reusing the stamp taken at the top: a change to the tree made by
        // the work above would otherwise cause another rebuild at the next pass.
        m_treeStamp = TreeStamp();
        return;
    }
    if (m_groupWatch) {
        forEachResource([&](TNodRess& ress) {
            if (TNod* group = ress.ChildById(TRessProp::Group)) group->Unsubscribe(m_discriminantWatch);
        });
        m_groupWatch = false;
    }
    std::vector<TNod*> listed;
    // The list is emptied before the loop. An Unsubscribed event erases from m_discriminants,
    // which must not happen to the vector being walked.
    listed.swap(m_discriminants);
    for (TNod* witness : listed) witness->Unsubscribe(m_discriminantWatch);
    m_discriminantsBuilt = false;
}

void TNodAgentTeleSecours::OnDiscriminantEvent(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Unsubscribed) {
        std::erase(m_discriminants, &node);
        return;
    }
    if (reason != TNodReason::Changed) return;
    if (node.ID() == TRessProp::Witness
        && std::find(m_discriminants.begin(), m_discriminants.end(), &node) != m_discriminants.end()) {
        // A change of the witness in either direction asks for the backup, not just its
        // appearance.
        m_backupWanted = true;
        // With LAN only on discrimination, the LAN is tried first: StartBackup refuses while this
        // is set, and the closing of the watched link clears it.
        m_changePending = m_lOnly;
        return;
    }
    // A resource's groups changed: the list is made again at the next step.
    if (node.ID() == TRessProp::Group) m_discriminantsBuilt = false;
}

// ---- the cycle

bool TNodAgentTeleSecours::StartBackup()
{
    // One closure is not enough. The link drops (1), ReopenPrimary tries it again and it closes
    // (2), and then a call may be made, if none exists and no change is still waiting for the LAN.
    if (m_closeCount < 2 || m_backup != nullptr || m_changePending || m_watched == nullptr) return false;
    // Counted again from 0, so a further call needs two more closures.
    m_closeCount = 0;
    m_backup = TATAction::Create<TATActionTeleSecours>(*this, *m_watched);
    return m_backup != nullptr;
}

// Decides in a fixed order: the primary, the need, the silence, then the backup or another try of
// the watched connection. Each test that returns leaves things as they are until the next pass.
void TNodAgentTeleSecours::Poll()
{
    if (m_rOnly) WatchDiscriminants(true);
    // Called before the other tests because it also refreshes the primary's state and can end a
    // backup that is no longer needed.
    if (IsPrimaryOk()) return;
    // With LAN only on discrimination, the watched connection too stays closed until something is
    // to be sent.
    if (m_lOnly && !BackupWantedNow()) return;
    if (m_watched == nullptr) return;
    // Still within the silence delay: the link is given its time.
    if (!Passed(m_lineOffAt)) return;
    CloseWatched();
    // With ROnlyOnChange a call that has left its waiting phase is not disturbed. Without that
    // option the LAN goes on being tried during the backup, which is how its return is noticed.
    if (m_backup != nullptr && m_backup->Phase() != TActionPhase::WaitCall && m_rOnly) return;
    if (BackupWantedNow() && StartBackup()) return;
    ReopenPrimary(false);
}

void TNodAgentTeleSecours::Tick()
{
    if (TCv* channel = WatchedChannel()) {
        // The LAN window has run out: the change counts as delivered over the LAN and the request
        // ends.
        if (m_lanWindowAt != 0 && NowUp() >= m_lanWindowAt) {
            m_lanWindowAt = 0;
            m_backupWanted = false;
            if (m_backup != nullptr && m_backup->Pending()) m_backup->Succeed();
        }
        // Only bytes received since the link opened count: a channel taken again keeps its old time.
        const std::int32_t received = channel->ReceiveTime();
        if (received != 0 && received != m_receiveSeen) {
            m_receiveSeen = received;
            // Traffic on the watched link: the backup is over.
            if (m_backup != nullptr && m_backup->Pending()) m_backup->Succeed();
            // Counted from the last byte received, not from now: data at 500 with a delay of 60
            // makes the link silent at 560.
            m_lineOffAt = received + m_lineOffDelay;
            m_backupWanted = false;
            // Closures count in a row; traffic between them starts the count again.
            m_closeCount = 0;
        }
    }
    if (m_primary != nullptr) {
        if (m_publication == nullptr && m_primary->Publication() != nullptr) {
            m_publication = m_primary->Publication();
            (void)m_publication->Subscribe(m_watch);
        }
        // While the primary's connection runs, this agent takes over the primary's need, so that
        // it knows what is wanted if it has to step in. The return below leaves the judgement on
        // the publication to the primary.
        if (m_primary->Watched() != nullptr && m_primary->Watched()->Status() == TRunState::Run)
            m_backupWanted = m_primary->BackupWantedNow();
        return;
    }
    // On discrimination, the backup is over once the publication has nothing pending.
    if (m_rOnly && m_publication != nullptr && m_publication->Pending() == 0) {
        m_backupWanted = false;
        if (m_backup != nullptr && m_backup->Pending()) m_backup->Succeed();
    }
}

void TNodAgentTeleSecours::BackupActionGone(TATActionTeleSecours& action)
{
    // The comparison matters: an older action being freed must not erase the link to a newer one.
    if (m_backup == &action) m_backup = nullptr;
}

void TNodAgentTeleSecours::StateChanged(TNodCommand kind)
{
    TNodAgentTelegestion::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // A silence of 60 s counts as a loss, and a call made on discrimination lasts 300 s at
        // most.
        m_lineOffDelay = 60;
        m_delayDiscr = 300;
        m_lOnly = m_rOnly = false;
        break;
    case TNodCommand::Start:
        if (TNod* group = ChildById(TAgentProp::SecoursGroup)) {
            m_groups = AttribSetDefinedGroups(group);
            group->Changed();
        }
        // The order counts: ReopenPrimary does nothing without the watched connection, and
        // FindPublication searches through it.
        TakeWatched();
        TakePrimary();
        ReopenPrimary(true);
        break;
    case TNodCommand::Tick:
        Tick();
        break;
    case TNodCommand::Stop:
        // A stopped agent gets no more socket events and follows no more witnesses. The
        // publication is released later, at Destroy.
        RemoveHook();
        WatchDiscriminants(false);
        break;
    case TNodCommand::Destroy:
        RemoveHook();
        WatchDiscriminants(false);
        ForgetPublication();
        break;
    default:
        break;
    }
}

// Sorts the changes into three kinds: the agent itself, such as being switched on or off; a
// property of a running agent; and the rest, which goes to the base class.
void TNodAgentTeleSecours::PropChanged(TNod& node)
{
    if (&node == this) {
        if (!IsOn()) {
            m_backupWanted = false;
            m_closeCount = 0;
            // With the agent off, its users go back to the watched connection, or to an empty path
            // if there is none.
            SetCnxOnUse(m_watched);
            if (m_backup != nullptr) {
                // A call under way ends with "End" and hangs up now, on its last attempt too: a detached
                // action of a disabled agent takes no more steps and would hold the line until it expires.
                TATActionTeleSecours* action = m_backup;
                if (action->Pending()) {
                    action->Fail(TStatus::End);
                } else {
                    // An action that has already ended has no line to drop; the two merely let go
                    // of each other.
                    m_backup = nullptr;
                    action->Detach();
                }
            }
        }
        // Witnesses are followed while the agent is on and released when it goes off.
        if (m_rOnly) WatchDiscriminants(IsOn());
        TNodAgentTelegestion::PropChanged(node);
        return;
    }
    // Before Running nothing is followed yet: Start reads these aliases and groups itself.
    if (node.Parent() != this || State() != TNodState::Running) {
        TNodAgentTelegestion::PropChanged(node);
        return;
    }
    switch (node.ID()) {
    case TAgentProp::SecoursCnx: {
        TNodConnexion* before = m_watched;
        TakeWatched();
        // Writing an alias that still leads to the same connection does not break the link.
        if (m_watched != before) ReopenPrimary(true);
        return;
    }
    case TAgentProp::SecoursGroup:
        // The list made for the old groups is dropped before the groups change; Poll makes the new
        // one if ROnlyOnChange is set.
        WatchDiscriminants(false);
        m_groups = AttribSetDefinedGroups(&node);
        return;
    case TAgentProp::ASupervise: {
        TakePrimary();
        // Assumed in order as soon as a primary is named; the next IsPrimaryOk corrects this from
        // the facts.
        SetPrimaryOk(m_primary != nullptr || !node.GetValueText().empty());
        return;
    }
    default:
        TNodAgentTelegestion::PropChanged(node);
        return;
    }
}

// ---- the page

void TNodAgentTeleSecours::WriteMenuLinks(THTMLPage& html)
{
    html.WriteNodTabIntl(TTeleText::Connection, this, 0, "", kConnectionPage);
    // The groups have a use only with ROnlyOnChange, so their tab is offered only then.
    if (m_rOnly) html.WriteNodTabIntl(kTextGroups, this, 0, "", kGroupsPage);
}

void TNodAgentTeleSecours::OnWebCommand(THTMLPage& /*html*/, int code)
{
    // Copies the address and port of the watched connection into the agent's own destination. It
    // is a copy made once: a later change of that connection is not followed.
    if (code != kButtonSameAs || m_watched == nullptr) return;
    auto* tcp = m_watched->As<TNodConnexionTCP>();
    // A connection that is not TCP has no address to copy.
    if (tcp == nullptr) return;
    const ConnParams params = tcp->GetParams();
    (void)SetPropText(TAgentProp::SecoursDestIP, IPAddrToText(params.RemoteAddress));
    (void)SetPropLong(TAgentProp::SecoursDestPort, params.RemotePort);
}

void TNodAgentTeleSecours::WritePageBody(THTMLPage& html)
{
    if (html.PageMode() == kGroupsPage) {
        html.FormTableBeginDefault();
        html.WriteSectionRowIntl(kTextGroups);
        html.WriteNodValueRow(IntlText(kTextGroups), 40, {}, ChildById(TAgentProp::SecoursGroup), true, false);
        html.TableEnd();
        return;
    }
    if (html.PageMode() != kConnectionPage) {
        TNodAgentTelegestion::WritePageBody(html);
        return;
    }
    // With a publication found, the silence delay comes from its watchdog, so it is shown as text
    // instead of a field, and the choice of connections is narrowed to QOP.
    const bool tied = m_publication != nullptr;
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(kTextMonitoring);
    if (TNod* cnx = ChildById(TAgentProp::SecoursCnx)) {
        const TProtocolSet protocols
            = tied ? TProtocolSet { kProtocolQop } : TProtocolSet { kProtocolTrsII, kProtocolQop, kProtocolTrsIIPlus };
        WriteConnexionSelect(
            html, TTeleText::Connection, *cnx, protocols, TNodConnexion::StaticClass(), TCnxKindSet {});
    }
    if (tied)
        html.WriteInfoRow(IntlText(kTextPublication), std::to_string(m_lineOffDelay) + " " + IntlText(kTextSeconds));
    else
        html.WriteNodValueRow(
            IntlText(kTextSilent), 8, IntlText(kTextSeconds), ChildById(TAgentProp::LineOffDelay), true, false);
    if (m_rOnly)
        html.WriteNodValueRow(IntlText(kTextLanOnly), 0, {}, ChildById(TAgentProp::LOnlyOnChange), true, false);
    {
        // The other tele-backup agents whose own primary agent is not this one.
        std::string list = "0=...";
        const std::string current = ChildById(TAgentProp::ASupervise) != nullptr
            ? ChildById(TAgentProp::ASupervise)->GetValueText()
            : std::string();
        if (TNod* folder = Parent())
            for (TNod* child = folder->FirstChildOfClass(StaticClass()); child != nullptr;
                 child = child->NextSiblingOfClass(StaticClass())) {
                auto* other = child->As<TNodAgentTeleSecours>();
                // Leaving out the agents that name this one as their primary keeps two agents from
                // being chained to each other through this list.
                if (other == nullptr || other == this || other->Primary() == this) continue;
                const std::string path = other->GetRootPath();
                // The value of a choice is the agent's path, which is what the alias stores; "#"
                // marks the current one.
                list += "|" + std::string(path == current ? "#" : "") + path + "=" + other->GetCaption();
            }
        html.WriteNodOptionSelectRow(IntlText(kTextPrimary), list, ChildById(TAgentProp::ASupervise), 240);
    }
    html.WriteSectionRowIntl(kTextRescue);
    html.WriteNodValueRow(IntlText(kTextPhone), 20, {}, ChildById(TAgentProp::SecoursPhone), true, false);
    html.WriteNodValueRow(IntlText(TTeleText::User), 30, {}, ChildById(TAgentProp::SecoursUser), true, false);
    html.WriteNodValueRow(IntlText(kTextPassword), 15, {}, ChildById(TAgentProp::SecoursPSW), true, true);
    if (!tied && m_watched != nullptr)
        html.WriteInfoRow(IntlText(kTextProtocol), NetProtocolName(m_watched->Params().ProtocolId));
    html.WriteNodValueRow(IntlText(kTextDestAddress), 15, {}, ChildById(TAgentProp::SecoursDestIP), true, false);
    if (m_watched != nullptr && m_watched->IsOfClass(TNodConnexionTCP::StaticClass()))
        html.WriteButtonRow({}, IntlText(kTextSameAs), 0, kButtonSameAs);
    html.WriteNodValueRow(IntlText(kTextDestPort), 6, {}, ChildById(TAgentProp::SecoursDestPort), true, false);
    html.WriteNodValueRow(IntlText(kTextPstnOnly), 0, {}, ChildById(TAgentProp::ROnlyOnChange), true, false);
    if (m_rOnly)
        html.WriteNodValueRow(
            IntlText(kTextMaxDuration), 6, IntlText(kTextSeconds), ChildById(TAgentProp::DelayDiscr), true, false);
    html.TableEnd();
}

// ---------------------------------------------------------------------------------------------------
// The backup action

TATActionTeleSecours::~TATActionTeleSecours()
{
    // The agent holds a plain pointer to its action, which would dangle if it were not told.
    if (TNodAgentTeleSecours* agent = SecoursAgent()) agent->BackupActionGone(*this);
}

TNodAgentTeleSecours* TATActionTeleSecours::SecoursAgent() const
{
    return Agent() != nullptr ? Agent()->As<TNodAgentTeleSecours>() : nullptr;
}

// True while this is the action the agent works with. A detached or replaced one must not move the
// agent's users any more.
bool TATActionTeleSecours::IsAgentsBackup() const
{
    const TNodAgentTeleSecours* agent = SecoursAgent();
    return !m_detached && agent != nullptr && agent->BackupAction() == this;
}

void TATActionTeleSecours::Release()
{
    // The agent is told before the base class releases the action, while Agent() still leads to
    // it.
    if (TNodAgentTeleSecours* agent = SecoursAgent()) agent->BackupActionGone(*this);
    TATActionTeleAlarmData::Release();
}

// The call speaks the watched connection's protocol but goes to the agent's own number, address
// and port. Without an agent the record stays blank.
void TATActionTeleSecours::FillParams(ConnParams& params)
{
    params = ConnParams {};
    TNodAgentTeleSecours* agent = SecoursAgent();
    if (agent == nullptr) return;
    const std::uint8_t protocol = agent->Watched() != nullptr ? agent->Watched()->Params().ProtocolId : 0;
    params = ConnParamsInit(kModemNetClassCode, protocol, {}, TCnxKind::Customer, kSecoursOption, {},
        std::string_view(agent->Password()).substr(0, kPasswordUsed),
        std::string_view(agent->Login()).substr(0, kUserUsed));
    params.IPMarker = kIpOverLine;
    params.RemoteAddress = IPAddrFromText(agent->DestIP());
    params.RemotePort = static_cast<std::uint16_t>(agent->DestPort());
    params.SetDialNumber(DialCharacters(agent->PhoneNumber()));
    params.TeleActionId = Number();
    // Each new call starts as not connected. A mark left from an earlier attempt would make a lost
    // line look like a normal end.
    m_lineUp = false;
}

void TATActionTeleSecours::OnLinkEvent(TLinkEvent kind)
{
    switch (kind) {
    case TLinkEvent::Lost:
        // Losing the line is expected after a call that was up and has reached Transmitted;
        // otherwise it is a failure.
        if (!(m_lineUp && Phase() == TActionPhase::Transmitted)) Fail(TStatus::NoConnexion);
        return;
    case TLinkEvent::Connected:
        m_lineUp = true;
        return;
    case TLinkEvent::Step: {
        // Renewed at each step, so a backup that goes on working does not expire, however long the
        // LAN is down.
        SetExpiry(3600);
        TNodAgentTeleSecours* agent = SecoursAgent();
        if (agent == nullptr || !agent->ROnly()) return;
        // Set at the first step of the connected line: with DelayDiscr 300 and a first step at
        // 1000, the call is ended at 1300. Without ROnlyOnChange the method has returned above and
        // there is no such limit.
        if (m_hangUpAt == 0) m_hangUpAt = NowUp() + agent->DelayDiscr();
        // Ends the call by way of the Transmitted phase, where StartPhase clears the request and
        // reports success.
        if (NowUp() >= m_hangUpAt && Phase() == TActionPhase::Init) MarkTransmitted();
        return;
    }
    }
}

void TATActionTeleSecours::StartPhase()
{
    TATActionTeleAlarmData::StartPhase();
    // The base class's work is done for a detached action too, but the steps below would act on an
    // agent that no longer counts on it.
    if (!IsAgentsBackup()) return;
    TNodAgentTeleSecours* agent = SecoursAgent();
    switch (Phase()) {
    case TActionPhase::Init:
        // A hold-out time of the dialled line below the agent's delay is raised to ten above it:
        // with a delay of 90, a hold-out of 60 becomes 100.
        if (agent->Watched() != nullptr && ModemNet() != nullptr) {
            // The dialled link must outlive the silence that brings the users back.
            if (TNodSubProtocol* ppp = ModemNet()->SubProtocol(TNodNetU::kPropPpp))
                if (TNod* idle = ppp->ChildById(TNodProtocolPPP::kPropTimeHoldOut);
                    idle != nullptr && idle->GetLong() < agent->LineOffDelay())
                    (void)ppp->SetPropLong(TNodProtocolPPP::kPropTimeHoldOut, agent->LineOffDelay() + 10);
            // The watched link is closed first, then the users are pointed at the dialled
            // connection, so they are not moved while the old link is still open.
            agent->CloseWatched();
            agent->SetCnxOnUse(CallConnexion(*ModemNet()));
        }
        return;
    case TActionPhase::Transmitted:
        // Cleared before the success, so that Poll does not find the request still standing and
        // make another call.
        agent->ClearBackupWanted();
        Succeed();
        return;
    case TActionPhase::Confirmed:
        agent->ClearBackupWanted();
        return;
    case TActionPhase::Failed:
        switch (Result()) {
        // These results are called again while attempts last. Once they run out, the code goes on
        // to the general end below.
        case 5:
        case 7:
        case 9:
        case 13:
        case 14:
            if (CanRetry()) {
                Retry();
                return;
            }
            break;
        default:
            break;
        }
        // These two results end the backup for good: the action lets go of its agent, which is
        // then free to make a new one.
        if (Result() == 1 || Result() == 3) {
            Fail(TStatus::End);
            agent->BackupActionGone(*this);
            m_detached = true;
            // A disabled agent's actions take no more steps: the line goes now.
            if (!agent->IsOn()) HangUpNow();
        } else if (Result() != StatusCode(TStatus::ErrorParam) && Result() != StatusCode(TStatus::EndTenta)) {
            // An empty number keeps its own cause; every other end is the end of the attempts, and the
            // failure behind it stays in the action's text.
            m_cause = Result();
            // Comes after the result has been saved in m_cause, since Fail replaces it. Leaving
            // EndTenta out of the test above keeps that saved cause from being overwritten by the
            // code of the end itself.
            Fail(TStatus::EndTenta);
        }
        return;
    case TActionPhase::WaitCall:
    case TActionPhase::WaitRetry:
        return;
    }
}

std::string TATActionTeleSecours::GetStatusText() const
{
    std::string text = TATActionTeleAlarmData::GetStatusText();
    // The cause is added just for an action that ended with EndTenta: a last failure of 9 shows
    // the text of 9 in brackets after the usual one.
    if (m_cause != 0 && Result() == StatusCode(TStatus::EndTenta)) text += " (" + StatusText(m_cause) + ")";
    return text;
}

// ---------------------------------------------------------------------------------------------------
// The monitoring resource

constinit const TNodPropDecl TNodRessTeleSecours::kProps[] = {
    NodProp(kPropInSecours, "InSecours", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessTeleSecours::m_inSecours>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessTeleSecours, TNodRessTelegestion,
    ClassInfo(1, TNodRessTeleSecours::kClassCode, kDefaultIcon, kTextRessCaption))

void TNodRessTeleSecours::Process()
{
    // The base class runs first because it resolves the agent again; the pointer read below is
    // then up to date.
    TNodRessTelegestion::Process();
    const auto* agent = Agent() != nullptr ? Agent()->As<TNodAgentTeleSecours>() : nullptr;
    const bool in = agent != nullptr && agent->InBackup();
    // The change is raised when the state turns, not at each pass.
    if (in != m_inSecours) {
        m_inSecours = in;
        ChangedById(kPropInSecours);
    }
}

std::string TNodRessTeleSecours::GetValueText()
{
    // The backup comes before the run state, as an agent in backup is also on.
    if (m_inSecours) return IntlText(kTextInBackup);
    // Both 1 and 2 read as in surveillance; 0, which is also the value without an agent, reads as
    // inactive.
    return IntlText(AgentRunState() != 0 ? kTextInSurveillance : kTextInactive);
}

void RegisterTeleSecoursClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodAgentTeleSecours::StaticClass());
    registry.Register(TNodRessTeleSecours::StaticClass());
}
