/*
 * Drives one network conversation at a time for a configured node and keeps its status, last error
 * and retry date. SetStatus is the hub: any state but Stop leads to Open, which asks the network
 * found by FindNetwork for a socket, and Stop leads to Close. Socket events come back through
 * OnSocketEvent, which sets the status again, so these methods re-enter each other and rely on
 * early returns and m_openGuard to end. Ticks run Cycle, which times out slow openings and retries
 * when AutoStart is on. The property table at the top maps stored and edited values onto the same
 * setters, and each change is announced by its property id.
 */
#include "comm/Net_Connexion.h"

#include "comm/Net_Protocol.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Property.h"

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::uint8_t kFlagsSavedFixed = 0xBF;
constexpr std::uint8_t kFlagsReadOnly = 0x9F;
// Applies both to a title written later and to the one Create cuts from the node's name.
constexpr std::size_t kTitleMax = 31;

// The low bound is tested first: Clamp(0, 1, 86400) gives 1 and Clamp(90000, 1, 86400) gives
// 86400.
std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

// Serves the four text fields of the parameter record, with the setter fixed at compile time. The
// setter returns nothing to compare, so the change is announced even when the text is the same.
template <void (TNodConnexion::*Setter)(std::string_view)>
void TNodConnexion::WriteParamText(std::int32_t id, const QodValue& value)
{
    (this->*Setter)(QodValueToText(value));
    ChangedById(id);
}

// Stores the path as text without looking the node up. DomainNod and FindNetwork resolve it at
// each call, so it may name a node that does not exist yet.
template <std::string TNodConnexion::*Path> void TNodConnexion::WritePath(std::int32_t id, const QodValue& value)
{
    this->*Path = NodText::Cut(QodValueToText(value), kNodPathMax);
    ChangedById(id);
}

// Entries with Set go through a Write accessor, which applies limits and side effects; entries
// with Member reach the field directly, so nothing in this class reacts to them. TentaTimer has no
// setter because RetryLeft computes it from the retry date. The table is constinit, so each entry
// must remain a constant expression.
constinit const TNodPropDecl TNodConnexion::kProps[] = {
    NodProp(TCnxProp::Status, "Status", TNodPropVirtualNetStatus::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::StatusNumber>()
        .Set<&TNodConnexion::WriteStatus>(),
    NodProp(TCnxProp::Error, "Error", TNodPropVirtualNetError::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::ErrorNumber>()
        .Set<&TNodConnexion::WriteError>(),
    NodProp(TCnxProp::Title, "Title", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::m_title>()
        .Set<&TNodConnexion::WriteTitle>(),
    NodProp(TCnxProp::Monitor, "Monitor", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::m_monitor>()
        .Set<&TNodConnexion::WriteMonitor>(),
    NodProp(TCnxProp::AutoStart, "AutoStart", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::m_autoStart>()
        .Set<&TNodConnexion::WriteAutoStart>(),
    NodProp(TCnxProp::TentaTempo, "TentaTempo", TNodPropVirtualLong::StaticClass, kFlagsSavedFixed)
        .Get<&TNodConnexion::m_tentaTempo>()
        .Set<&TNodConnexion::WriteTentaTempo>(),
    NodProp(TCnxProp::TentaTimer, "TentaTimer", TNodPropVirtualLong::StaticClass, kFlagsReadOnly)
        .Get<&TNodConnexion::RetryLeft>(),
    NodProp(TCnxProp::WaitDelay, "WaitDelay", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Member<&TNodConnexion::m_waitDelay>()
        .Range(0, kWaitDelayMax),
    NodProp(TCnxProp::SYSAcces, "SYSAcces", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodConnexion::m_sysAcces>(),
    NodProp(TCnxProp::ParityEven, "ParityEven", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodConnexion::m_parityEven>(),
    NodProp(TCnxProp::Kind, "Kind", TNodPropNetCnxMode::StaticClass, kFlagsSavedFixed)
        .Get<&TNodConnexion::KindNumber>()
        .Set<&TNodConnexion::WriteKind>(),
    NodProp(TCnxProp::WDServer, "WDServer", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::WDServerValue>()
        .Set<&TNodConnexion::WriteWDServer>(),
    NodProp(TCnxProp::Protocol, "Protocol", TNodPropNetProtocol::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::ProtocolNumber>()
        .Set<&TNodConnexion::WriteProtocol>(),
    NodProp(TCnxProp::ProtocolMode, "ProtocolMode", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::ProtocolModeNumber>()
        .Set<&TNodConnexion::WriteProtocolMode>(),
    NodProp(TCnxProp::Identity, "Identity", TNodPropVirtualString::StaticClass, kFlagsSavedFixed)
        .Get<&TNodConnexion::IdentityText>()
        .Set<&TNodConnexion::WriteParamText<&TNodConnexion::SetIdentity>>(),
    NodProp(TCnxProp::Login, "Login", TNodPropVirtualString::StaticClass, kFlagsSavedFixed)
        .Get<&TNodConnexion::LoginText>()
        .Set<&TNodConnexion::WriteParamText<&TNodConnexion::SetLogin>>(),
    // The password sent to the peer.
    NodProp(TCnxProp::PSW, "PSW", TNodPropVirtualString::StaticClass, kFlagsSavedFixed)
        .Get<&TNodConnexion::PasswordText>()
        .Set<&TNodConnexion::WriteParamText<&TNodConnexion::SetPassword>>()
        .Secret(),
    NodProp(TCnxProp::LogOn, "LogOn", TNodPropVirtualString::StaticClass, kFlagsSavedFixed)
        .Get<&TNodConnexion::LogOnText>()
        .Set<&TNodConnexion::WriteParamText<&TNodConnexion::SetLogOn>>(),
    // "Domain" and "Net" name nodes by their paths (the alias class of the tree takes their place once
    // it exists; the stored value is the same path text). "Net" is the abstract connection's, outside a
    // network.
    NodProp(TCnxProp::Domain, "Domain", TNodPropVirtualPath::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::m_domainPath>()
        .Set<&TNodConnexion::WritePath<&TNodConnexion::m_domainPath>>(),
    NodProp(TCnxProp::Net, "Net", TNodPropVirtualPath::StaticClass, kFlagsSaved)
        .Get<&TNodConnexion::m_netPath>()
        .Set<&TNodConnexion::WritePath<&TNodConnexion::m_netPath>>()
        .When<&TNodConnexion::ChoosesItsNetwork>(),
};
DORVAN_NOD_CLASS_DEF(TNodConnexion, TNodVarBoolean, ClassInfo(1, 0, 98, 0))

DORVAN_NOD_CLASS_DEF(TNodConnexionAbstract, TNodConnexion, ClassInfo(1, 0, 98, 0))

DORVAN_NOD_CLASS_DEF(TNodPropNetCnxMode, TNodPropVirtualSmall, ClassInfoDefault(2, 110))

DORVAN_NOD_CLASS_DEF(TNodPropNetProtocol, TNodPropVirtualSmall, ClassInfoDefault(2, 111))

TNodConnexion::~TNodConnexion()
{
    // Its destruction released them; a connection freed without its life cycle still leaves its sockets.
    ReleaseSockets(TStatus::Abort);
}

// The slot is read before the push, when the size is still the index the socket is about to take.
// DetachSocket relies on it to find the socket without a search.
void TNodConnexion::AttachSocket(TNetSocket& socket)
{
    socket.m_ownerSlot = m_ownedSockets.size();
    m_ownedSockets.push_back(&socket);
}

void TNodConnexion::DetachSocket(TNetSocket& socket)
{
    // The last one takes the leaver's place: thousands of accepted links come and go at one cost each.
    const std::size_t slot = socket.m_ownerSlot;
    // The range is tested before the vector is indexed, so a stale slot is not used to read past
    // the end.
    Check(slot < m_ownedSockets.size() && m_ownedSockets[slot] == &socket, "a socket out of its owner's list");
    TNetSocket* last = m_ownedSockets.back();
    // With A, B, C in slots 0 to 2, removing A puts C in slot 0, sets its m_ownerSlot to 0 and
    // drops the old end, leaving C, B. When the leaver is itself the last, it is written over
    // itself and then popped.
    m_ownedSockets[slot] = last;
    last->m_ownerSlot = slot;
    m_ownedSockets.pop_back();
    // An accepted socket that leaves is not the current one, so the current conversation stays as
    // it is.
    if (m_socket == &socket) m_socket = nullptr;
}

void TNodConnexion::ReleaseSockets(TStatus reason)
{
    // The loop ends only when the list is empty, so DetachOwner must take the socket out of it on
    // each pass. The pointer is fetched first because the list no longer holds it afterwards.
    while (!m_ownedSockets.empty()) {
        TNetSocket* socket = m_ownedSockets.back();
        socket->DetachOwner();
        // Closed, or left to finish the answer under way: never freed here (its network frees it at
        // its next reap), and a link with an answer still to send sends it before it closes.
        socket->OwnerGone(reason);
    }
}

// ---- helpers --------------------------------------------------------------------------------------------

bool TNodConnexion::TreeLoading() const { return Root() != nullptr && Root()->Loading(); }

bool TNodConnexion::NetworkAncestor() const { return ParentOfClass(TNodNet::StaticClass()) != nullptr; }

// The lookup is repeated at each call and nothing is cached, so a renamed or freed target is not
// kept as a stale pointer. The const_cast is there because FindPath is called on a non-const node.
TNod* TNodConnexion::DomainNod() const
{
    if (m_domainPath.empty()) return nullptr;
    return const_cast<TNodConnexion*>(this)->FindPath(m_domainPath);
}

TNodNet* TNodConnexion::FindNetwork() const
{
    TNod* network = nullptr;
    if (UsesNetAlias() && !m_netPath.empty())
        network = const_cast<TNodConnexion*>(this)->FindPath(m_netPath);
    else
        network = ParentOfClass(NetworkClass());
    // A path can name any node, so its class is checked here before the cast. A "Net" path that
    // leads nowhere gives null: there is no fallback to the ancestor once a path is set.
    if (network == nullptr || !network->IsOfClass(NetworkClass())) return nullptr;
    return network->As<TNodNet>();
}

void TNodConnexion::ApplyMonitor()
{
    // Both the connection's own flag and the global switch must be on. A monitor that already
    // exists is kept, so calling this again does not lose its lines.
    if (m_monitor && NetMonitoringOn()) {
        if (m_netMonitor == nullptr) m_netMonitor = std::make_unique<TNetMonitor>(this);
    } else {
        m_netMonitor.reset();
    }
}

void TNodConnexion::MonitorLine(TTraceKind kind, std::string_view text)
{
    if (m_netMonitor == nullptr || !NetMonitoringOn()) return;
    // The text goes through NetMaskSecrets with the record's current password before the monitor
    // keeps it.
    m_netMonitor->AddLine(kind, NetMaskSecrets(text, m_params.PSW));
}

// ---- state ---------------------------------------------------------------------------------------------

void TNodConnexion::SetStatus(TRunState value)
{
    // The equality test also ends the recursion between SetStatus, Open and Close. While a tree
    // loads, the status does not move, so no conversation opens halfway through a load.
    if (value == m_status || TreeLoading()) return;
    m_statusTime = Uptime();
    // Must be set before Close or Open: both call SetStatus again, and they would recurse without
    // end if the old value were still in place. The time stored just above is what Cycle measures
    // the opening timeout from.
    m_status = value;
    if (value == TRunState::Stop)
        Close(m_error);
    else
        Open();
    ChangedById(TCnxProp::Status);
}

void TNodConnexion::SetError(TStatus code)
{
    if (code == m_error || TreeLoading()) return;
    m_error = code;
    ChangedById(TCnxProp::Error);
}

void TNodConnexion::SetAutoStart(bool on)
{
    if (on == m_autoStart) return;
    m_autoStart = on;
    ChangedById(TCnxProp::AutoStart);
    // Ticks are enabled even when AutoStart goes off: the next Cycle then clears the retry date
    // and stops the ticks itself.
    TickEnable(true);
}

void TNodConnexion::SetTentaTempo(std::int32_t seconds)
{
    // At least 1, so a retry is armed for a later second and not for the current one. A retry
    // already armed keeps its date; the new delay counts from the next ArmRetry.
    std::int32_t clamped = Clamp(seconds, 1, kTentaTempoMax);
    UpdateLong(TCnxProp::TentaTempo, clamped, m_tentaTempo);
}

void TNodConnexion::SetTitle(std::string_view title) { UpdateStr(TCnxProp::Title, title, kTitleMax, m_title); }

void TNodConnexion::SetMonitor(bool on)
{
    if (on == m_monitor) return;
    m_monitor = on;
    // The property's reaction applies the monitor; without an announcement it is applied here.
    const bool announced = AnnouncesById(TCnxProp::Monitor);
    ChangedById(TCnxProp::Monitor);
    if (!announced) ApplyMonitor();
}

// May be called in any state. With no socket it still sets Stop, records the reason and clears the
// linked path.
void TNodConnexion::Close(TStatus reason)
{
    if (m_socket != nullptr) {
        TNetSocket* socket = m_socket;
        m_socket = nullptr; // released first: its closed event is no longer the current socket's
        socket->Close(reason);
    }
    // If the status was not Stop, this re-enters Close with the old error; the socket is already
    // released and the status already Stop, so the inner call has nothing left to close. SetError
    // then records the real reason.
    SetStatus(TRunState::Stop);
    SetError(reason);
    m_linkedPath.clear();
}

void TNodConnexion::ArmRetry()
{
    // With an uptime of 100 and a delay of 2 the date is 102: RetryLeft gives 1 at 101 and 0 from
    // 102 on, when Cycle tries again.
    m_retryAt = Uptime() + m_tentaTempo;
    TickEnable(true);
}

std::int32_t TNodConnexion::RetryLeft() const
{
    // Zero means that no retry is armed, which reads the same as one that is due: Cycle then opens
    // at once.
    if (m_retryAt == 0) return 0;
    std::int32_t left = m_retryAt - Uptime();
    return left > 0 ? left : 0;
}

// Does not close anything, so a caller with an open conversation closes it first, as OpenWith
// does. The two paths are ignored by a class that does not choose its network.
void TNodConnexion::Setup(bool autoStart, std::int32_t tentaTempo, std::string_view domainPath,
    std::string_view netPath, std::string_view logOn, std::uint8_t protocol, TCnxKind kind)
{
    SetAutoStart(autoStart);
    SetTentaTempo(tentaTempo);
    SetKind(kind);
    SetProtocol(protocol);
    SetLogOn(logOn);
    if (UsesNetAlias()) {
        m_netPath = NodText::Cut(netPath, kNodPathMax);
        m_domainPath = NodText::Cut(domainPath, kNodPathMax);
    }
}

void TNodConnexion::OpenWith(bool autoStart, std::int32_t tentaTempo, TNod* linked, std::string_view domainPath,
    std::string_view netPath, std::string_view logOn, std::uint8_t protocol, TCnxKind kind)
{
    // Its own value, which it always takes: closed, set up, opened again.
    (void)SetBool(false);
    Setup(autoStart, tentaTempo, domainPath, netPath, logOn, protocol, kind);
    (void)SetBool(true);
    // Set after the switch-off, since Close clears it, and before the start. If the opening fails,
    // Open ends in Close and the path is cleared again.
    m_linkedPath = linked != nullptr ? linked->GetRootPath() : std::string();
    SetStatus(TRunState::Start);
}

void TNodConnexion::OpenWithParams(std::int32_t tentaTempo, const ConnParams& record)
{
    if (!IsEnabled()) return;
    (void)SetBool(false); // its own value, always taken
    // With AutoStart off, Cycle does not retry, so the caller gets the outcome of this one
    // attempt.
    SetAutoStart(false);
    SetTentaTempo(tentaTempo);
    // Replaced while the connection is off, so that the start below passes the whole new record to
    // the network.
    m_params = record;
    (void)SetBool(true);
    SetStatus(TRunState::Start);
}

void TNodConnexion::SetIdentity(std::string_view text) { m_params.SetIdentity(text); }
void TNodConnexion::SetLogin(std::string_view text) { m_params.SetLogin(text); }
void TNodConnexion::SetPassword(std::string_view text) { m_params.SetPassword(text); }
void TNodConnexion::SetLogOn(std::string_view text) { m_params.SetLogOn(text); }

void TNodConnexion::SetProtocol(std::uint8_t protocol)
{
    // An unknown protocol becomes 0 and is not refused, so the comparison below is made with the
    // corrected number.
    std::uint8_t number = protocol > kProtocolMax ? 0 : protocol;
    if (number == m_params.ProtocolId) return;
    m_params.ProtocolId = number;
    // While the node does not run (a tree being loaded), change notifications do not run either: the
    // protocol's properties are rebuilt at once.
    const bool announced = AnnouncesById(TCnxProp::Protocol);
    ChangedById(TCnxProp::Protocol);
    if (!announced) RebuildProtocolProps();
}

void TNodConnexion::SetKind(TCnxKind kind) { m_params.Kind = kind; }

// The code identifies who set the callback: ClearCallback with another code leaves it in place, so
// a former user cannot remove its successor's.
void TNodConnexion::SetCallback(TCallback callback, std::uintptr_t code)
{
    m_callback = std::move(callback);
    m_callbackCode = code;
}

bool TNodConnexion::ClearCallback(std::uintptr_t code)
{
    if (!m_callback || m_callbackCode != code) return false;
    m_callback = nullptr;
    m_callbackCode = 0;
    return true;
}

std::string TNodConnexion::CountsText() const
{
    // A socket may exist without a channel, so both are tested; with three handlers the text is
    // "(Mess.=3)".
    if (m_socket == nullptr || m_socket->Channel() == nullptr) return {};
    return "(Mess.=" + std::to_string(m_socket->Channel()->Handlers().size()) + ")";
}

TNod* TNodConnexion::AddProtocolProp(std::int32_t id, const TNodClass& cls, std::uint8_t flags, std::int32_t nameText)
{
    TNod* made = AddPropNamed(id, cls, flags, StoreText(nameText));
    // The property may be null, or of a class that is not a TNodProperty; the text number is set
    // only when the cast succeeds.
    if (auto* property = made != nullptr ? made->As<TNodProperty>() : nullptr) property->SetTextNo(nameText);
    return made;
}

void TNodConnexion::RebuildProtocolProps()
{
    // All ten ids, 30 to 39, are emptied before the new protocol declares its own, since the
    // former protocol may have used ids that the new one does not.
    for (std::int32_t id = TCnxProp::FirstProtocolProp; id <= TCnxProp::LastProtocolProp; ++id) {
        TNod* child = ChildById(id);
        if (child != nullptr && child != this) FreeChild(*child);
    }
    NetProtocolClass(m_params.ProtocolId).DeclareConnexionProps(*this);
}

// ---- the conversation --------------------------------------------------------------------------------

void TNodConnexion::Open()
{
    // The SetStatus calls below, and those made by socket events while the network opens, come
    // back here through SetStatus. The guard makes these inner calls return at once, so that one
    // opening does not start another.
    if (m_openGuard) return;
    m_openGuard = true;
    // Cleared before each attempt, so the flag must be raised again during this one, through
    // SetRetryWhileWait, for ticks to repeat it.
    m_retryWhileWait = false;
    if (m_socket == nullptr) {
        // The error tells the cases apart: Disabled when the connection is off, ErrorParam when no
        // network is found, otherwise the network's own answer.
        TStatus result = TStatus::Disabled;
        if (IsEnabled()) {
            result = TStatus::ErrorParam;
            if (TNodNet* network = FindNetwork()) {
                // GetParams is virtual and returns a copy, so a derived class can adjust the
                // record for this opening without changing the stored one.
                ConnParams record = GetParams();
                result = network->Open(this, record);
            }
        }
        // Recorded before the status: on failure, SetStatus(Stop) closes with m_error, which must
        // already hold this result.
        SetError(result);
        if (result == TStatus::Ok) {
            SetStatus(TRunState::Start);
            SetStatus(TRunState::Run);
        } else if (result == TStatus::Wait) {
            SetStatus(TRunState::Start);
        } else {
            SetStatus(TRunState::Stop);
        }
    }
    // On a Wait result the status stays at Start. Each tick then calls Open again for as long as
    // the flag is raised and the error is still Wait.
    if (m_retryWhileWait) TickEnable(true);
    m_openGuard = false;
}

void TNodConnexion::OnSocketEvent(TNetSocket& socket, TSocketEvent kind, TSocketReport& report)
{
    switch (kind) {
    case TSocketEvent::Opened:
        if (m_socket == nullptr) {
            // Set before the status changes, so that Open finds a socket and does not ask the
            // network for a second one. Sockets opened while one is current do not replace it;
            // their events only reach the callback.
            m_socket = &socket;
            if (m_status != TRunState::Run) SetStatus(TRunState::Start);
        }
        break;
    case TSocketEvent::Running:
        if (&socket == m_socket) SetStatus(TRunState::Run);
        break;
    case TSocketEvent::Closed:
        if (&socket == m_socket) {
            // Cleared first, so the Close that SetStatus(Stop) runs does not close this socket
            // again. The close reason is written last, after that inner Close has run with the
            // former error.
            m_socket = nullptr;
            OnClosed();
            SetStatus(TRunState::Stop);
            SetError(report.CloseReason);
        }
        break;
    case TSocketEvent::DataRequest:
        break;
    }
    // Runs for every socket, current or not, and after the status and error are up to date.
    if (m_callback) {
        TCallback callback = m_callback; // the callback may clear or replace itself
        callback(*this, socket, report, kind);
    } else {
        report.Result = 0;
    }
}

void TNodConnexion::OnClosed()
{
    // Reached only when the current socket closes without Close being called here, since Close
    // releases m_socket beforehand. A deliberate stop therefore arms no retry.
    if (m_autoStart && State() == TNodState::Running) ArmRetry();
}

// Run at each tick. It moves the connection on only when it is enabled with AutoStart; otherwise
// it drops the retry date and lets the ticks stop.
void TNodConnexion::Cycle()
{
    if (IsEnabled() && m_autoStart) {
        switch (m_status) {
        case TRunState::Run:
            return;
        case TRunState::Start:
            // Only a client times out; a server may stay at Start for as long as it waits. With a
            // status time of 1000, the client is still waiting at 1120 and fails at 1121.
            if (m_params.Kind == TCnxKind::Customer && Uptime() - m_statusTime >= kOpeningTimeout) {
                // Comes before the stop, which closes the socket with m_error as its reason. The
                // retry is armed explicitly because this close does not go through OnClosed.
                SetError(TStatus::TimeOut);
                SetStatus(TRunState::Stop);
                ArmRetry();
            }
            return;
        case TRunState::Stop:
            if (RetryLeft() > 0) return;
            SetError(TStatus::Ok);
            // Opens before it returns, so the status read next already tells the outcome: back at
            // Stop means the attempt failed and another is armed.
            SetStatus(TRunState::Start);
            if (m_status == TRunState::Stop)
                ArmRetry();
            else
                ResetRetry();
            return;
        }
        return;
    }
    // Ticks also serve an opening that waits, so they go on while m_retryWhileWait is raised, even
    // without AutoStart.
    if (!m_retryWhileWait) TickEnable(false);
    ResetRetry();
}

// ---- TNod ------------------------------------------------------------------------------------------------

void TNodConnexion::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        m_status = TRunState::Stop;
        m_error = TStatus::Ok;
        m_autoStart = false;
        m_tentaTempo = 2;
        // Must come before DeclareConnexionProps, which is chosen by the record's ProtocolId.
        m_params = ConnParamsInit(NetworkClass().Code(), 2, "", TCnxKind::Customer, 0, "", "", "");
        m_retryAt = 0;
        NetProtocolClass(m_params.ProtocolId).DeclareConnexionProps(*this);
        m_title = NodText::Cut(GetName(), kTitleMax);
        break;
    }
    case TNodCommand::Start:
        ResetRetry();
        // The first automatic opening therefore comes one delay after the node starts, not at
        // once. ArmRetry also enables the ticks that Cycle depends on.
        ArmRetry();
        ApplyMonitor();
        break;
    case TNodCommand::Tick:
        // A waiting opening is repeated before Cycle runs, so Cycle sees the status it led to.
        // Once the error is no longer Wait, the flag is dropped and Cycle may stop the ticks.
        if (m_retryWhileWait) {
            if (m_error == TStatus::Wait)
                Open();
            else
                m_retryWhileWait = false;
        }
        Cycle();
        break;
    case TNodCommand::Stop:
        Close(TStatus::Ok);
        // Dropped after the close, so that lines traced while closing still find the monitor.
        m_netMonitor.reset();
        TickEnable(false);
        break;
    case TNodCommand::Destroy:
        // Going: the conversations its server accepted end with it.
        ReleaseSockets(TStatus::Abort);
        break;
    default:
        break;
    }
}

std::string TNodConnexion::GetCaption() const
{
    // A titled connection under a network shows as the network's caption, a dot and the title. The
    // network here is the nearest ancestor, not the "Net" target.
    if (!m_title.empty()) {
        if (TNod* network = ParentOfClass(TNodNet::StaticClass()))
            return NodText::Cut(network->GetCaption() + "." + m_title, kNodCaptionMax);
        return m_title;
    }
    return NodText::Cut(GetRootPath(), kNodCaptionMax);
}

bool TNodConnexion::SetValue(const QodValue& value)
{
    bool was = m_value;
    if (!TNodVarBoolean::SetValue(value)) return false;
    // Writing the value it already has succeeds without touching the conversation.
    if (m_value == was) return true;
    if (m_value) {
        // With the retry date cleared, the next Cycle opens at once if AutoStart is on. Switching
        // on opens nothing by itself, which is why OpenWith sets the status afterwards.
        ResetRetry();
        SetError(TStatus::Ok);
    } else {
        Close(TStatus::Ok);
    }
    // Needed in both directions: switched on, Cycle may open; switched off, it clears the retry
    // date and stops the ticks.
    TickEnable(true);
    return true;
}

// Under a network ancestor the "Net" property does not apply.
bool TNodConnexion::ChoosesItsNetwork() const { return UsesNetAlias() && !NetworkAncestor(); }

void TNodConnexion::WriteStatus(const QodValue& value)
{
    // A status written while the node is not running is ignored, so a stored Run does not open a
    // conversation. Out of range is limited: 9 becomes 2 and -1 becomes 0.
    if (State() == TNodState::Running) SetStatus(static_cast<TRunState>(Clamp(QodGetLong(value), 0, 2)));
}

void TNodConnexion::WriteError(const QodValue& value)
{
    if (State() == TNodState::Running) SetError(static_cast<TStatus>(Clamp(QodGetLong(value), 0, 20)));
}

void TNodConnexion::WriteTitle(const QodValue& value) { SetTitle(QodValueToText(value)); }
void TNodConnexion::WriteMonitor(const QodValue& value) { SetMonitor(QodGetBool(value)); }
void TNodConnexion::WriteAutoStart(const QodValue& value) { SetAutoStart(QodGetBool(value)); }
void TNodConnexion::WriteTentaTempo(const QodValue& value) { SetTentaTempo(QodGetLong(value)); }

std::int8_t TNodConnexion::KindNumber() const { return static_cast<std::int8_t>(CnxKindByte(m_params.Kind)); }

bool TNodConnexion::WriteKind(const QodValue& value)
{
    // A value that names no kind (a damaged file, a forged field) is refused, not bent into one.
    std::optional<TCnxKind> kind = CnxKindFromValue(QodGetLong(value));
    if (!kind) return false;
    // Writing the current kind is accepted without an announcement; only a value that names no
    // kind returns false.
    if (*kind != m_params.Kind) {
        SetKind(*kind);
        ChangedById(TCnxProp::Kind);
    }
    return true;
}

void TNodConnexion::WriteWDServer(const QodValue& value)
{
    std::int32_t limit = Clamp(QodGetLong(value), 0, kWDServerMax);
    if (limit != m_params.WDServer) {
        m_params.WDServer = limit;
        ChangedById(TCnxProp::WDServer);
    }
}

void TNodConnexion::WriteProtocol(const QodValue& value)
{
    std::int32_t number = QodGetLong(value);
    // The range is tested on the full number, before it is narrowed to a byte: 257 would otherwise
    // become protocol 1 instead of 0.
    SetProtocol(static_cast<std::uint8_t>(number < 0 || number > kProtocolMax ? 0 : number));
}

void TNodConnexion::WriteProtocolMode(const QodValue& value)
{
    std::uint8_t mode = LinkRoleClamp(QodGetLong(value));
    if (mode != m_params.ProtocolMode) {
        m_params.ProtocolMode = mode;
        ChangedById(TCnxProp::ProtocolMode);
    }
}

void TNodConnexion::PropChanged(TNod& node)
{
    // Other nodes can carry the same ids, so only direct children count. This is the other half of
    // SetMonitor and SetProtocol, which do the work themselves when no announcement is made.
    if (&node == this || node.Parent() != this) return;
    if (node.ID() == TCnxProp::Monitor)
        ApplyMonitor();
    else if (node.ID() == TCnxProp::Protocol)
        RebuildProtocolProps();
}

bool TNodConnexion::WebCommand(THTMLPage& /*html*/, const std::string& /*parameter*/, int /*command*/) { return false; }

bool TNodConnexionAbstract::WebCommand(THTMLPage& html, const std::string& /*parameter*/, int command)
{
    // Only this command goes on to the protocol class, which is looked up by the current protocol
    // id at each call; false tells the caller that it was not handled.
    if (command != 7) return false;
    return NetProtocolClass(Params().ProtocolId).ConnexionWebCommand(html, *this, command);
}

std::string TNodConnexion::KindChoiceText(TCnxKind kind)
{
    std::string text;
    // With the second kind current, the text has the form "1=...|#2=...|3=...|". A kind outside
    // these three leaves no entry marked.
    for (TCnxKind k : { TCnxKind::Customer, TCnxKind::MultiServer, TCnxKind::MonoServer }) {
        if (k == kind) text += '#';
        text += std::to_string(CnxKindByte(k)) + "=" + ChannelModeText(k) + "|";
    }
    return text;
}
