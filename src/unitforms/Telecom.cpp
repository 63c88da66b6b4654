/*
 * Keeps a local mirror tree in step with a remote unit over a COM, TCP or modem link. OpenLink
 * hooks a medium, and Refresh, through RefreshLink, does the delayed COM opening or dialling.
 * Mirror changes enter OnMirrorEvent and go into a ring of requests; an idle exchange moves one
 * into m_current, which the answer handlers read to know what an answer is for. The suppress flags
 * keep imported answers from being queued as new edits. A file transfer shares this path: Refresh
 * puts one frame into the target node and waits until m_retries is back to 0.
 */
#include "unitforms/Telecom.h"

#include "comm/Net_Com.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2QOD.h"
#include "line/Net_U.h"
#include "windows/Nod_EditeProp.h"

#include <algorithm>

namespace {

// Folds ASCII letters only, whatever the locale; accented bytes pass unchanged and so compare
// exactly.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

bool ContainsText(std::string_view text, std::string_view part)
{
    // An empty part is found in any text. Otherwise the bound i + part.size() <= text.size() also
    // covers a part longer than the text: the loop does not run and the answer is false.
    if (part.empty()) return true;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (SameText(text.substr(i, part.size()), part)) return true;
    return false;
}

// Shortens silently and counts bytes. A text that is compared later with a stored one must go
// through the same cut, as ConfirmWrittenValues does with 255.
std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, std::min(n, text.size()))); }

// The seconds counter the deadlines run on.
std::int32_t Seconds() { return Uptime(); }

} // namespace

std::string_view TelecomKindName(std::uint8_t kind)
{
    // The position in the table is the kind's number, so the order must follow the TTelecomKind
    // values. Kind 0 and kinds from 19 up both give an empty view.
    static constexpr std::array<std::string_view, 19> kNames = { "", "ChildCreate", "Kill", "Rename", "Duplique",
        "MoveFirst", "MovePrev", "MoveNext", "MoveLast", "Changed", "GetClass", "GetClassFamille", "GetClassStructure",
        "GetValue", "GetValueFamille", "GetValueStructure", "PutValue", "PublicSet", "PublicClear" };
    return kind < kNames.size() ? kNames[kind] : std::string_view {};
}

TTelecomFiche::TTelecomFiche(THooks hooks)
    : m_hooks(std::move(hooks))
{
    // Both watches capture this and tell a node that goes away from an unsubscribe made here by
    // m_unwatching, which CloseMedium and ReleaseTransfer raise around their own calls.
    m_targetWatch = std::make_unique<TNodCallbackSubscriber>([this](TNod& node, TNodReason reason) {
        // The target going (not our own unsubscribe) ends the transfer at once.
        if (reason == TNodReason::Unsubscribed && !m_unwatching && &node == m_transferTarget) {
            // The pointer is cleared first because the node is going: nothing may unsubscribe from
            // it or write a frame to it afterwards.
            m_transferTarget = nullptr;
            m_transfer.reset();
        }
    });
    // The first ping waits at least 5 seconds; later ones are armed by IdleStep, 1 second ahead.
    m_pingAt = Seconds() + 5;
    m_mediumWatch = std::make_unique<TNodCallbackSubscriber>([this](TNod& node, TNodReason reason) {
        if (reason == TNodReason::Unsubscribed && !m_unwatching) Forget(node);
    });
}

// ---- the media -----------------------------------------------------------------------------------------------

namespace {

// The tag under which the three Hook methods register their callback. CloseMedium must pass the
// same value to remove it.
constexpr std::uintptr_t kCallbackCode = 0x7E1EC0;

// The search begins with the node itself and then climbs through its parents, so a node already of
// class T is its own answer. Null in, or no match up to the root, gives null.
template <class T> T* NearestOfClass(TNod* node)
{
    for (TNod* n = node; n != nullptr; n = n->Parent())
        if (auto* found = n->As<T>()) return found;
    return nullptr;
}

} // namespace

void TTelecomFiche::Forget(TNod& node)
{
    // A medium that goes is forgotten at once; the network's monitor hook goes with the network.
    if (&node == m_medium) m_medium = nullptr;
    // The pending COM connection is the same node as the medium, so it has to be dropped as well,
    // or the next RefreshLink would open a node that is gone.
    if (&node == m_pendingConnection) m_pendingConnection = nullptr;
    if (&node == m_network) m_network = nullptr;
}

TStatus TTelecomFiche::OpenLink(TLinkKind kind, TNodConnexion* medium, TLinkRequest request, std::string_view password,
    std::string_view login, std::string_view updatePath, std::string_view address, std::int32_t port)
{
    // The credentials are stored before any check, so they change even when the call is refused.
    // They reach the connection later, in RefreshLink for COM and on the Opened event for each
    // kind of link.
    m_login = Cut(login, 127);
    m_password = Cut(password, 15);
    // A kind this dialogue does not know (a stored index of another version) opens nothing.
    if (kind == TLinkKind::None || static_cast<std::uint8_t>(kind) > static_cast<std::uint8_t>(TLinkKind::Tcp))
        return TStatus::ErrorMedia;
    // Changing the kind closes the old link and empties the ring. With the same kind, a link that
    // is not stopped is left alone and the caller gets No.
    if (kind != m_linkKind) (void)CloseLink();
    if (m_linkState != TRunState::Stop) return TStatus::No;
    // The kind is recorded before the hook is tried. After a failed hook CloseLink therefore still
    // finds a kind and can undo the subscriptions and the monitor hook.
    m_linkKind = kind;
    TStatus status = TStatus::ErrorMedia;
    switch (kind) {
    case TLinkKind::LocalCom:
        if (medium == nullptr) return TStatus::ErrorMemory;
        // Protocol 3 serves here as the mark of a parametering COM link; RefreshLink turns it into
        // 4 when it opens the connection.
        m_protocol = request == TLinkRequest::Parametering ? 3 : kLoaderProtocol;
        switch (request) {
        case TLinkRequest::Parametering:
            m_loaderRequest.clear();
            break;
        case TLinkRequest::UpdateApplication:
            // The limit of 127 includes the two prefix characters, so at most 125 bytes of the
            // path are kept.
            m_loaderRequest = Cut("1|" + std::string(updatePath), 127);
            break;
        case TLinkRequest::UpdateModem:
            m_loaderRequest = Cut("2|" + std::string(updatePath), 127);
            break;
        case TLinkRequest::UpdateImage:
            m_loaderRequest = "3";
            break;
        }
        status = HookCom(*medium);
        break;
    case TLinkKind::Tcp:
        if (medium == nullptr) return TStatus::ErrorMemory;
        m_protocol = 4;
        m_loaderRequest.clear();
        status = HookTcp(*medium, address, port);
        break;
    case TLinkKind::Pstn:
    case TLinkKind::Gsm:
        if (medium == nullptr) return TStatus::ErrorMemory;
        m_protocol = 4;
        m_loaderRequest.clear();
        status = HookModem(*medium, kind, address);
        break;
    case TLinkKind::None:
        return TStatus::ErrorMedia;
    }
    // The request only waits in the ring here, since the link may not be open yet. OnSocketOpened
    // leaves the ring as it is, so the first idle exchanges can take it.
    if (status == TStatus::Ok && request == TLinkRequest::Parametering)
        (void)QueueRequest(TTelecomKind::GetClassStructure, ":", false);
    return status;
}

void TTelecomFiche::InstallMonitor(TNodNet& network)
{
    // The hook captures this and stays on the network until CloseMedium replaces it with an empty
    // one. Trace kinds other than Sent and Received are shown as notes.
    network.SetMonitorHook([this](TNodNet&, TTraceKind kind, TNodConnexion*, int, std::string_view text) {
        MonitorLine(kind == TTraceKind::Sent   ? TMonitorKind::Sent
                : kind == TTraceKind::Received ? TMonitorKind::Received
                                               : TMonitorKind::Note,
            text);
    });
    (void)network.SetPropBool(6, true);
}

TStatus TTelecomFiche::HookModem(TNodConnexion& connection, TLinkKind kind, std::string_view phone)
{
    m_dialPending = false;
    TNodNetU* network = NearestOfClass<TNodNetU>(&connection);
    // A GSM link accepts only a GSM modem among the node's parents; another modem counts as no
    // network and gives ErrorMemory, like an empty phone number.
    if (network != nullptr && kind == TLinkKind::Gsm && network->As<TNodNetModemGSM>() == nullptr) network = nullptr;
    if (network == nullptr || phone.empty()) return TStatus::ErrorMemory;
    m_network = network;
    (void)network->Subscribe(*m_mediumWatch);
    InstallMonitor(*network);
    (void)network->SetBool(true);
    const TStatus status = network->Error();
    TNodConnexion* shared = network->SharedConnexion();
    if ((status == TStatus::Ok || status == TStatus::Wait) && shared != nullptr) {
        // The medium becomes the modem's shared connection, not the connection passed in, which
        // served only to find the modem.
        m_medium = shared;
        (void)shared->Subscribe(*m_mediumWatch);
        shared->SetCallback([this](TNodConnexion& c, TNetSocket& socket, TSocketReport& report,
                                TSocketEvent event) { OnExchangeEvent(c, socket, report, event); },
            kCallbackCode);
        m_phone = Cut(phone, 47);
        // Dialling is put off: RefreshLink does it once the modem is on and says it can dial. Ok
        // therefore means that the call is prepared, not that it is connected.
        m_dialPending = true;
        return TStatus::Ok;
    }
    (void)network->SetBool(false);
    // A modem without a shared connection has status Ok but cannot be used, so Ok is replaced by
    // an error here; otherwise OpenLink would queue a request for a link that does not exist.
    return status == TStatus::Ok ? TStatus::ErrorMemory : status;
}

TStatus TTelecomFiche::HookCom(TNodConnexion& connection)
{
    TNodNet* network = NearestOfClass<TNodNetCom>(&connection);
    // The connection must be stopped and lie below a COM network. Nothing has been stored or
    // subscribed at this point, so this refusal leaves nothing to undo.
    if (network == nullptr || connection.Status() != TRunState::Stop) return TStatus::ErrorMemory;
    m_medium = &connection;
    m_network = network;
    (void)connection.Subscribe(*m_mediumWatch);
    (void)network->Subscribe(*m_mediumWatch);
    InstallMonitor(*network);
    const TStatus status = network->Error();
    if (status != TStatus::Ok && status != TStatus::Wait) return status;
    connection.SetCallback([this](TNodConnexion& c, TNetSocket& socket, TSocketReport& report,
                               TSocketEvent kind) { OnExchangeEvent(c, socket, report, kind); },
        kCallbackCode);
    // Set last, once the callback is in place, because it is what lets RefreshLink open the
    // connection.
    m_pendingConnection = &connection;
    return TStatus::Ok;
}

TStatus TTelecomFiche::HookTcp(TNodConnexion& connection, std::string_view address, std::int32_t port)
{
    auto* tcp = connection.As<TNodConnexionTCP>();
    TNodNet* network = connection.FindNetwork();
    if (tcp == nullptr || network == nullptr) return TStatus::ErrorMemory;
    m_medium = &connection;
    m_network = network;
    (void)connection.Subscribe(*m_mediumWatch);
    (void)network->Subscribe(*m_mediumWatch);
    InstallMonitor(*network);
    // Port and address must be set before OpenWith below, which starts the link with them.
    tcp->SetDestPort(port);
    tcp->SetDestIP(address);
    const TStatus status = network->Error();
    if (status != TStatus::Ok && status != TStatus::Wait) {
        (void)network->SetBool(false);
        return status;
    }
    connection.SetCallback([this](TNodConnexion& c, TNetSocket& socket, TSocketReport& report,
                               TSocketEvent kind) { OnExchangeEvent(c, socket, report, kind); },
        kCallbackCode);
    // A TCP link opens by itself once switched on.
    connection.OpenWith(false, 5, m_mirror, "", "", "", m_protocol, TCnxKind::Customer);
    return TStatus::Ok;
}

void TTelecomFiche::CloseMedium()
{
    // Closes and unhooks in order: first the modem's call, then the medium, then the network.
    // Pointers already cleared by Forget are skipped, so the method can run with nothing open or
    // run twice.
    m_dialPending = false;
    if (auto* modem = m_network != nullptr ? m_network->As<TNodNetU>() : nullptr;
        modem != nullptr && m_medium != nullptr)
        modem->CloseLink(TStatus::Ok);
    if (m_medium != nullptr) {
        // The callback is still registered while the medium closes and is removed only afterwards,
        // so a report raised by Close itself can still reach OnExchangeEvent.
        m_medium->Close(TStatus::Ok);
        (void)m_medium->ClearCallback(kCallbackCode);
        // Without the flag our own unsubscribe would look like the node's end and call Forget in
        // the middle of this method.
        m_unwatching = true;
        m_medium->Unsubscribe(*m_mediumWatch);
        m_unwatching = false;
    }
    if (m_network != nullptr) {
        (void)m_network->SetPropBool(6, false);
        m_network->SetMonitorHook({});
        m_unwatching = true;
        m_network->Unsubscribe(*m_mediumWatch);
        m_unwatching = false;
    }
    m_medium = nullptr;
    m_network = nullptr;
    m_pendingConnection = nullptr;
}

TStatus TTelecomFiche::CloseLink()
{
    // The ring is emptied even when no link is open and the call returns ErrorMedia.
    ClearRequests();
    if (m_linkKind == TLinkKind::None) return TStatus::ErrorMedia;
    CloseMedium();
    m_linkKind = TLinkKind::None;
    m_linkState = TRunState::Stop;
    return TStatus::Ok;
}

void TTelecomFiche::Stop()
{
    // Unlike CloseLink, this does not depend on a link kind and also ends the transfer. The
    // destructor relies on it, because the callbacks and the monitor hook capture this and must be
    // gone before the object is.
    ClearRequests();
    CloseMedium();
    m_linkKind = TLinkKind::None;
    m_linkState = TRunState::Stop;
    ReleaseTransfer();
}

void TTelecomFiche::RefreshLink()
{
    // The dial waits over as many calls as the modem needs. The flag is cleared before the call is
    // made, so one OpenLink dials once.
    if (auto* modem = m_network != nullptr ? m_network->As<TNodNetU>() : nullptr;
        m_dialPending && modem != nullptr && modem->IsOn() && modem->CanDial() && m_medium != nullptr) {
        m_dialPending = false;
        (void)m_medium->SetBool(true);
        ConnParams params = ConnParamsInit(TNod::ClassCode(modem->Class()), 4, "", TCnxKind::Customer, 1, "", "", "");
        params.DialNumber = m_phone;
        m_medium->OpenWithParams(10, params);
    }
    // The state is a copy taken on each call. If the medium has gone, Forget has cleared the
    // pointer and the state becomes Stop, which lets OpenLink accept the same kind again.
    m_linkState = m_medium != nullptr && m_linkKind != TLinkKind::None ? m_medium->Status() : TRunState::Stop;
    if (m_pendingConnection != nullptr && m_linkKind == TLinkKind::LocalCom) {
        // The COM connection is opened on the tick after it was chosen, with the QOP Explore protocol for a
        // parametering link and the loader's otherwise.
        TNodConnexion* connection = m_pendingConnection;
        // Cleared before opening so that the next tick does not open the connection a second time.
        m_pendingConnection = nullptr;
        (void)connection->SetBool(true);
        connection->SetLogin(m_login);
        connection->SetPassword(m_password);
        connection->OpenWith(
            false, 5, m_mirror, "", "", m_loaderRequest, m_protocol == 3 ? 4 : m_protocol, TCnxKind::Customer);
    }
}

// Stop must run while the watches still exist, since CloseMedium and ReleaseTransfer pass them to
// Unsubscribe.
TTelecomFiche::~TTelecomFiche() { Stop(); }

// The root is neither owned nor watched, so the caller must change the pointer before the root
// goes. With null, MirrorNode finds nothing and PathOf falls back to the node's root path.
void TTelecomFiche::SetMirror(TNodRoot* mirror) { m_mirror = mirror; }

// ---- the ring ------------------------------------------------------------------------------------------------

bool TTelecomFiche::QueueRequest(
    std::uint8_t kind, std::string_view path, bool linked, std::string_view name, std::int32_t value)
{
    // Answers are imported into the mirror with one of these flags up. Refusing requests meanwhile
    // keeps the values just received from being sent back to the unit as edits.
    if (m_suppressStructure || m_suppressValue) return false;
    // One slot always stays free so that a full ring differs from an empty one, where head equals
    // tail. Were kSlots 8, with tail 0 and head 7, next would be 0 and the request would be
    // refused: 7 is the most it could hold.
    const int next = (m_head + 1) % kSlots;
    if (next == m_tail) return false;
    TTelecomRequest& slot = m_ring[static_cast<std::size_t>(m_head)];
    slot.kind = kind;
    slot.path = Cut(path, 255);
    slot.name = Cut(name, 19);
    slot.value = value;
    // A linked request points at the slot just before it, that of the request queued last. At head
    // 0 the sum wraps to kSlots - 1; -1 means no link.
    slot.link = linked ? (m_head + kSlots - 1) % kSlots : -1;
    m_head = next;
    return true;
}

bool TTelecomFiche::IsQueued(std::string_view path, std::uint8_t kind) const
{
    // Looks for a request that concerns the path, among those waiting and those they link to, even
    // when the linked one has already been taken. Kind None accepts each kind.
    if (path.empty()) return false;
    const std::size_t dot = path.rfind('.');
    const std::string_view parent = dot == std::string_view::npos ? std::string_view {} : path.substr(0, dot);
    const std::string_view last = dot == std::string_view::npos ? path : path.substr(dot + 1);
    const auto matches = [&](const TTelecomRequest& r) {
        if (kind != TTelecomKind::None && r.kind != kind) return false;
        // A request may name its node directly or as parent plus name. For ":A.B", path ":A.B"
        // matches, and so does path ":A" with name "B", the form in which SetRemoteValue queues a
        // creation.
        return SameText(r.path, path) || (!parent.empty() && SameText(r.path, parent) && SameText(r.name, last));
    };
    for (int i = m_tail; i != m_head; i = (i + 1) % kSlots) {
        // The chain of links: a request that was taken is still in its slot, which is never written again
        // before the tail has passed the request that links to it.
        int at = i;
        // The step limit ends the walk even if links form a circle through reused slots.
        for (int steps = 0; at >= 0 && steps < kSlots; ++steps) {
            const TTelecomRequest& r = m_ring[static_cast<std::size_t>(at)];
            if (matches(r)) return true;
            at = r.link;
        }
    }
    return false;
}

bool TTelecomFiche::HasQueuedRequestUnder(const TNod& node) const
{
    const std::string path = PathOf(node);
    for (int i = m_tail; i != m_head; i = (i + 1) % kSlots)
        if (ContainsText(m_ring[static_cast<std::size_t>(i)].path, path)) return true;
    return false;
}

bool TTelecomFiche::TakeRequest()
{
    // With an empty ring m_current is set to None, so a later timeout has nothing to send again.
    if (m_head == m_tail) {
        m_current.kind = TTelecomKind::None;
        return false;
    }
    // The request is copied, not only removed: IdleStep may have to resend it, and the answers are
    // read according to its kind. The slot keeps its content for IsQueued.
    m_current = m_ring[static_cast<std::size_t>(m_tail)];
    m_tail = (m_tail + 1) % kSlots;
    return true;
}

void TTelecomFiche::ClearRequests()
{
    // Only the indices go back to 0. The slots keep their old content, and m_current, perhaps
    // already sent, is not touched.
    m_head = 0;
    m_tail = 0;
    // The written nodes stop being watched: their read-backs will not come.
    m_written.clear();
}

std::vector<TTelecomRequest> TTelecomFiche::Queued() const
{
    std::vector<TTelecomRequest> list;
    for (int i = m_tail; i != m_head; i = (i + 1) % kSlots) list.push_back(m_ring[static_cast<std::size_t>(i)]);
    return list;
}

// ---- paths ---------------------------------------------------------------------------------------------------

std::string TTelecomFiche::PathOf(const TNod& node) const
{
    return m_mirror != nullptr ? node.GetPathFrom(m_mirror, true) : node.GetRootPath();
}

TNod* TTelecomFiche::MirrorNode(std::string_view path) const
{
    if (m_mirror == nullptr || path.empty()) return nullptr;
    return m_mirror->FindPath(path);
}

bool TTelecomFiche::IsTransferPath(std::string_view path) const
{
    return SameText(path, kStructureFilePath) || SameText(path, kSoftwareFilePath);
}

// ---- the mirror's changes ------------------------------------------------------------------------------------

void TTelecomFiche::ResolveAlias(TNod& node)
{
    // Only for remote kind 4 is an alias that begins with a dot, and so is relative to its node,
    // replaced by the full path of its target. If the target is not found the text stays as it
    // was.
    if (!m_hooks.remoteKind || m_hooks.remoteKind() != 4) return;
    const TNodClassRegistry* registry = m_mirror != nullptr ? m_mirror->Registry() : nullptr;
    if (registry == nullptr || NodClassEditorOf(*registry, node.GetClassCode()) != TNodEditorKind::Alias) return;
    const std::string value = node.GetValueText();
    if (value.empty() || value.front() != '.') return;
    // The node is muted around the rewrite because this runs while a change of the same node is
    // being handled.
    node.SetMuted(true);
    if (TNod* target = node.FindPath(value)) (void)node.SetValueText(PathOf(*target));
    node.SetMuted(false);
}

void TTelecomFiche::OnMirrorEvent(TNodEvent& event)
{
    if (event.node == nullptr) return;
    using namespace TTelecomKind;
    // Requests store paths as text, taken now, because the node may be gone or renamed by the time
    // the request is sent.
    const std::string path = PathOf(*event.node);
    const std::string parent = event.node->Parent() != nullptr ? PathOf(*event.node->Parent()) : std::string();
    switch (event.kind) {
    case 0:
        return;
    case ChildCreate:
        // The read-back is queued only if the edit got in, and linked to it, so a full ring never
        // leaves a read-back without its edit. The other edits below follow the same pattern.
        if (QueueRequest(ChildCreate, path, false, event.text, event.value))
            (void)QueueRequest(GetClassFamille, path, true);
        return;
    case Kill:
    case Rename:
    case Duplique:
    case MoveFirst:
    case MovePrev:
    case MoveNext:
    case MoveLast: {
        // Only Rename and Duplique need the event's text, as the new name. These edits change the
        // parent's list of children, so it is the parent that is read again.
        const std::string name = event.kind == Rename || event.kind == Duplique ? event.text : std::string();
        if (QueueRequest(event.kind, path, false, name) && !parent.empty())
            (void)QueueRequest(GetClassFamille, parent, true);
        return;
    }
    case Changed:
    case PutValue:
        // The alias comes first, so that WatchWrittenNode records the resolved text and not the
        // relative one.
        ResolveAlias(*event.node);
        if (!QueueRequest(PutValue, path, false)) return;
        // Transfer frames are not read back: StatusAnswer acknowledges them. A node is watched
        // only when its read-back was really queued, or its entry would wait for an answer that
        // nobody asked for.
        if (!IsTransferPath(path) && QueueRequest(GetValue, path, true)) WatchWrittenNode(*event.node);
        return;
    case GetClass:
    case GetClassFamille:
    case GetClassStructure:
    case GetValue:
    case GetValueFamille:
    case GetValueStructure:
        (void)QueueRequest(event.kind, path, false);
        return;
    case PublicSet:
    case PublicClear:
        if (QueueRequest(event.kind, path, false)) (void)QueueRequest(GetClass, path, true);
        return;
    default:
        return;
    }
}

// ---- the socket's reports ------------------------------------------------------------------------------------

void TTelecomFiche::OnSocketOpened()
{
    m_connected = true;
    m_pauseUntil.reset();
    m_structureReload = false;
}

void TTelecomFiche::OnSocketClosed()
{
    // Requests do not outlive the session, and a transfer cut off in the middle is dropped, not
    // resumed. Setting m_retries to 0 also frees Refresh from waiting for a frame's
    // acknowledgement.
    ClearRequests();
    m_connected = false;
    m_structureReload = false;
    ReleaseTransfer();
    m_retries = 0;
    m_imageSize = 0;
}

void TTelecomFiche::SetCredentials(std::string_view login, std::string_view password, std::string_view loaderRequest)
{
    m_login = Cut(login, 127);
    m_password = Cut(password, 15);
    m_loaderRequest = Cut(loaderRequest, 127);
}

void TTelecomFiche::OnExchangeEvent(
    TNodConnexion& connection, TNetSocket& socket, TSocketReport& report, TSocketEvent kind)
{
    switch (kind) {
    case TSocketEvent::Closed:
        // The loader's last word (its result) comes with its close.
        if (report.ProtocolId == kLoaderProtocol)
            OnLoaderReport(report.Result, static_cast<std::uint16_t>(report.Byte1 | report.Byte2 << 8));
        OnSocketClosed();
        return;
    case TSocketEvent::Opened: {
        // The session state is reset first; then the record receives the credentials last given to
        // OpenLink or SetCredentials.
        OnSocketOpened();
        // The session logs in with the connection's record as it stands when the unit asks for it.
        connection.SetLogin(m_login);
        connection.SetPassword(m_password);
        connection.SetLogOn(m_loaderRequest);
        // The unit's password, system word and PIN are read like any value: the monitor shows them masked
        // (the same names in the long and the short vocabulary, ignoring case).
        if (auto* session = dynamic_cast<TSocketQOPExplore*>(&socket))
            session->SetPeerSecrets({ ":System.Psw", ":System.System", ":Net.GSM.CPin" });
        return;
    }
    case TSocketEvent::Running:
        return;
    case TSocketEvent::DataRequest:
        if (auto* session = dynamic_cast<TSocketQOPExplore*>(&socket)) {
            OnExplore(session->Exchange());
        } else if (report.ProtocolId == kLoaderProtocol) {
            OnLoaderReport(report.Result, static_cast<std::uint16_t>(report.Byte1 | report.Byte2 << 8));
        }
        return;
    }
}

void TTelecomFiche::OnLoaderReport(std::uint8_t percent, std::uint16_t state)
{
    m_lastProgress = percent;
    m_loaderPhase = static_cast<std::uint8_t>(state & 0xFF);
    m_loaderStatus = static_cast<std::uint8_t>(state >> 8);
}

void TTelecomFiche::OnExplore(TQopExchange& slot)
{
    // The slot works both ways: its kind says what the session brings, and IdleStep overwrites it
    // with what to send next.
    switch (slot.kind) {
    case TQopExchangeKind::Idle:
        IdleStep(slot);
        break;
    case TQopExchangeKind::Status:
        StatusAnswer(slot);
        break;
    case TQopExchangeKind::RepQOD:
    case TQopExchangeKind::ReadQODValues:
    case TQopExchangeKind::ReadQODChildren:
        StructureAnswer(slot);
        break;
    case TQopExchangeKind::RepValue:
        ValueAnswer(slot);
        break;
    case TQopExchangeKind::Progress:
        // A line is written only for a change to a value above 101, and not when the previous
        // value was 101. Going from 0 to 120 gives "P 0 -> 120"; going from 50 to 60 gives
        // nothing.
        if (slot.progress != m_lastProgress && slot.progress > 101 && m_lastProgress != 101) {
            MonitorLine(TMonitorKind::Dialogue,
                "P " + std::to_string(m_lastProgress < 1 ? 0 : m_lastProgress) + " -> "
                    + std::to_string(slot.progress));
        }
        m_lastProgress = slot.progress;
        break;
    default:
        m_lastProgress = slot.progress;
        break;
    }
    // Clearing the status here makes a timeout count once. IdleStep has read it by then.
    slot.status = TStatus::Ok;
}

void TTelecomFiche::IdleStep(TQopExchange& slot)
{
    using namespace TTelecomKind;
    // StatusAnswer sets this pause, 2 seconds after a finished transfer; until it ends nothing is
    // sent, not even a ping.
    if (m_pauseUntil && Seconds() < *m_pauseUntil) return;
    bool send = false;
    if (slot.status == TStatus::TimeOut) {
        // The counter stops at 255: past it a byte would wrap to 0 and read as "nothing in flight".
        if (m_retries < 255) ++m_retries;
        // Below the limit the same request goes out again; at the limit it is given up for the
        // next in the ring. Were kMaxSends 3 and the count 0, a request would be resent at 1 and 2
        // and given up at 3.
        send = m_retries < kMaxSends ? m_current.kind != None : TakeRequest();
    } else {
        send = TakeRequest();
    }
    if (send) {
        if (m_retries >= kMaxSends && !HasRequests() && !IsTransferPath(m_current.path)) {
            // The retries are spent and what follows is no frame: the transfer ends here.
            m_retries = 0;
            // The target stays set for now. Refresh then sees a target without a transfer, with
            // m_retries at 0, and releases it.
            m_transfer.reset();
        }
        slot.byte = 0;
        slot.argument = m_current.value;
        slot.path = m_current.path;
        slot.name = Cut(m_current.name, 19);
        // The node is looked up at sending time, so it is null when the path is no longer in the
        // mirror or is not there yet.
        slot.node = MirrorNode(m_current.path);
        switch (m_current.kind) {
        case GetClass:
        case GetClassFamille:
        case GetClassStructure:
            // The three structure reads use the same exchange, and StructureAnswer treats them
            // alike.
            slot.kind = TQopExchangeKind::ReadQODRecords;
            break;
        case GetValue:
            slot.kind = TQopExchangeKind::ReadValue;
            break;
        case GetValueFamille:
            slot.kind = TQopExchangeKind::ReadQODChildren;
            break;
        case GetValueStructure:
            slot.kind = TQopExchangeKind::ReadQODValues;
            break;
        case PutValue:
            slot.kind = TQopExchangeKind::WriteValue;
            break;
        default:
            // The editing kinds, such as creation, deletion, renaming and moves, share one
            // exchange. The kind itself travels in byte, with the name and value filled in above.
            slot.kind = TQopExchangeKind::Edite;
            slot.byte = m_current.kind;
            break;
        }
        return;
    }
    // Nothing queued: poll the values the forms show, one node per idle call, and ping meanwhile.
    TNod* watched = m_hooks.nextWatchedNode ? m_hooks.nextWatchedNode() : nullptr;
    if (watched == nullptr && m_hooks.selectedNode) watched = m_hooks.selectedNode();
    // While a form cycle runs the ping is disarmed. Afterwards it is armed again 1 second ahead,
    // so it does not fire on the first idle call.
    if (m_hooks.formCycleRunning && m_hooks.formCycleRunning())
        m_pingAt.reset();
    else if (!m_pingAt)
        m_pingAt = Seconds() + 1;
    // The root and detached nodes are not polled. A poll is only queued here and leaves with a
    // later idle call.
    if (watched != nullptr && watched != m_mirror && watched->Parent() != nullptr) {
        (void)QueueRequest(GetValueFamille, PathOf(*watched), false);
    } else if (m_pingAt && Seconds() >= *m_pingAt) {
        m_pingAt.reset();
        slot.kind = TQopExchangeKind::Ping;
        // An empty mirror means that the structure has not been received, so it is asked for again
        // along with the ping.
        if (m_mirror != nullptr && m_mirror->ChildCount() == 0 && !IsPendingValue(":"))
            m_mirror->PostEvent(m_mirror, GetClassStructure, 0, {});
    }
}

void TTelecomFiche::DropTransferRequests()
{
    // The ring has no removal from the middle, so the waiting requests are copied out, filtered by
    // path and written back from slot 0.
    if (m_transferTarget == nullptr) return;
    const std::string target = PathOf(*m_transferTarget);
    std::vector<TTelecomRequest> kept;
    for (const TTelecomRequest& r : Queued())
        if (!SameText(r.path, target)) kept.push_back(r);
    // Rebuilt in order; links inside the kept ones are kept by position.
    m_head = m_tail = 0;
    for (const TTelecomRequest& r : kept) {
        m_ring[static_cast<std::size_t>(m_head)] = r;
        // A link is a slot number, and the slots have just changed, so it is computed anew as the
        // slot before.
        if (r.link >= 0) m_ring[static_cast<std::size_t>(m_head)].link = (m_head + kSlots - 1) % kSlots;
        m_head = (m_head + 1) % kSlots;
    }
}

void TTelecomFiche::StatusAnswer(TQopExchange& slot)
{
    switch (slot.byte) {
    case 0:
        // With m_retries at 0 no frame is in flight and no timeout has been counted, so there is
        // nothing to settle.
        if (m_retries == 0) return;
        // Only the running transfer's own requests go: the operator's queued writes stay and are sent.
        DropTransferRequests();
        if (m_transfer != nullptr) {
            if (m_transfer->IsDone()) {
                // The size is taken before the children are freed. The target may be among them,
                // and its going makes m_targetWatch destroy m_transfer, which must not be used
                // after that.
                m_transferShown = m_imageSize;
                if (m_mirror != nullptr) {
                    m_mirror->FreeChildren();
                    m_mirror->PostEvent(m_mirror, TTelecomKind::GetClassStructure, 0, {});
                }
                m_pauseUntil = Seconds() + 2;
                m_structureReload = true;
            } else {
                m_transferShown = m_transfer->FramePosition();
            }
        }
        // This lets Refresh send the next frame, so frames go out one at a time, each after the
        // previous one was acknowledged.
        m_retries = 0;
        return;
    case 2:
        // The node is removed from the mirror, but never the root. If it is the transfer's target,
        // the transfer is released first, while its watch can still be taken off.
        if (TNod* node = MirrorNode(m_current.path); node != nullptr && node != m_mirror && node->Parent() != nullptr) {
            if (node == m_transferTarget) ReleaseTransfer();
            node->Parent()->FreeChild(*node);
        }
        return;
    default:
        return;
    }
}

void TTelecomFiche::StructureAnswer(TQopExchange& slot)
{
    using namespace TTelecomKind;
    // The flag falls with the first structure or value answer, even one that cannot be used below.
    m_structureReload = false;
    TNod* node = MirrorNode(slot.path);
    if (node == nullptr || slot.buffer == nullptr) {
        // None marks the request as finished, so that a timeout does not send it again.
        m_current.kind = None;
        return;
    }
    bool changed = false;
    switch (m_current.kind) {
    case GetClass:
    case GetClassFamille:
    case GetClassStructure:
        m_suppressStructure = true;
        (void)node->ImportPublic(*slot.buffer, 0, changed);
        node->Command(TNodCommand::MakePassive);
        // The flag must be down before ApplyPendingValues: those values are edits meant for the
        // unit, and QueueRequest would refuse them while it is up.
        m_suppressStructure = false;
        ApplyPendingValues();
        if (m_hooks.structureReceived) m_hooks.structureReceived();
        break;
    case GetValueFamille:
        // A polled answer is used only when nothing is waiting, since its older values could
        // overwrite an edit not yet sent. Dropping it costs little, as the polling goes on.
        if (!HasRequests()) {
            m_suppressValue = true;
            (void)node->ImportPublic(*slot.buffer, 0, changed);
            m_suppressValue = false;
            slot.buffer->Seek(0);
            ConfirmWrittenValues(slot.buffer, *node);
        }
        break;
    case GetValueStructure:
        m_suppressValue = true;
        (void)node->ImportPublic(*slot.buffer, 0, changed);
        m_suppressValue = false;
        break;
    default:
        break;
    }
    m_current.kind = None;
}

void TTelecomFiche::ValueAnswer(TQopExchange& slot)
{
    if (m_current.kind == TTelecomKind::GetValue) {
        TNod* node = MirrorNode(slot.path);
        // The answered request has left the ring, so a PutValue found here belongs to a newer edit
        // of the same node. Its value must not be replaced by the older one just read.
        if (node != nullptr && !IsQueued(slot.path, TTelecomKind::PutValue)) {
            m_suppressValue = true;
            (void)node->ApplyLoadedValue(slot.value);
            m_suppressValue = false;
            ConfirmWrittenValues(nullptr, *node);
        }
    }
    m_current.kind = TTelecomKind::None;
}

// ---- values --------------------------------------------------------------------------------------------------

void TTelecomFiche::ApplyPendingValues()
{
    // Runs after each structure answer and writes the values whose nodes now exist. The others
    // stay for a later answer. The index moves only when nothing was erased, since an erase brings
    // the next entry to the same place.
    for (std::size_t i = 0; i < m_pending.size();) {
        if (TNod* node = MirrorNode(m_pending[i].path)) {
            // Copied before the erase, which would destroy the text. The entry is removed before
            // the write, so it is applied once.
            const std::string value = m_pending[i].value;
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            (void)node->SetValueText(value);
        } else {
            ++i;
        }
    }
}

void TTelecomFiche::AddPendingValue(std::string_view path, std::string_view value)
{
    // Entries are not merged: two values for one path are applied in the order they were added,
    // and the last one stays.
    m_pending.push_back({ Cut(path, 255), Cut(value, 255) });
}

bool TTelecomFiche::IsPendingValue(std::string_view path) const
{
    return std::any_of(m_pending.begin(), m_pending.end(), [&](const TPathValue& p) { return SameText(p.path, path); });
}

void TTelecomFiche::SetRemoteValue(std::string_view path, std::int32_t classCode, std::string_view valueText)
{
    using namespace TTelecomKind;
    TNod* node = MirrorNode(path);
    // A node of another class cannot take the value, so it is deleted on both sides and then
    // created again below, unless classCode is 0.
    if (node != nullptr && node->GetClassCode() != classCode) {
        (void)QueueRequest(Kill, path, false);
        if (TNod* parent = node->Parent()) parent->FreeChild(*node);
        node = nullptr;
    }
    if (node != nullptr) {
        (void)node->SetValueText(valueText);
        return;
    }
    if (classCode == 0) return;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return;
    // For ":A.B" the parent is ":A" and the new child's name "B". The parent must already be in
    // the mirror, because only one level is created.
    const std::string_view parentPath = path.substr(0, dot);
    if (MirrorNode(parentPath) == nullptr) return;
    if (!QueueRequest(ChildCreate, parentPath, true, path.substr(dot + 1), classCode)) return;
    (void)QueueRequest(GetClassFamille, parentPath, true);
    // The node does not exist yet. Its value waits until the parent's structure is read back and
    // ApplyPendingValues finds the path.
    AddPendingValue(path, valueText);
}

void TTelecomFiche::WatchWrittenNode(TNod& node)
{
    // Entries whose node has left the mirror can no longer be confirmed, so they are cleared out
    // here to keep the list from growing.
    std::erase_if(m_written, [this](const TPathValue& w) { return MirrorNode(w.path) == nullptr; });
    m_written.push_back({ PathOf(node), Cut(node.GetValueText(), 255) });
}

void TTelecomFiche::ConfirmWrittenValues(TBuffer* answer, TNod& node)
{
    const auto confirm = [this](TNod& n) {
        const std::string path = PathOf(n);
        const auto it = std::find_if(
            m_written.begin(), m_written.end(), [&](const TPathValue& w) { return SameText(w.path, path); });
        if (it == m_written.end()) return;
        // Both sides are cut to 255, so a longer text can still match; case is ignored. The entry
        // goes whatever the result, and the hook is called only when the unit returned what was
        // written.
        const bool same = SameText(it->value, Cut(n.GetValueText(), 255));
        m_written.erase(it);
        if (same && m_hooks.valueConfirmed) m_hooks.valueConfirmed(n);
    };
    confirm(node);
    if (answer == nullptr) return;
    // Walk the mirror in step with the answer's records: the first is the node itself.
    answer->Seek(0);
    QodValue record;
    // The first record stands for the node already confirmed above and is only skipped.
    if (!QodRead(*answer, record)) return;
    TNod* current = &node;
    std::vector<TNod*> levels;
    while (QodRead(*answer, record)) {
        // A first child goes one level down and saves its parent; other records move to the next
        // sibling. For N with children A and B, and X below A, the records N, A, X, B lead from N
        // down to A, down to X, back to A, then on to B.
        if ((record.treeFlags & kQodFirstChild) != 0) {
            levels.push_back(current);
            current = current != nullptr ? current->FirstChild() : nullptr;
        } else if (current != nullptr) {
            current = current->NextSibling();
        }
        // If the mirror has fewer nodes than the answer, current is null, but the levels are still
        // pushed and popped so that the walk finds its place again higher up.
        if (current != nullptr) confirm(*current);
        if ((record.treeFlags & kQodLastChild) != 0) {
            if (levels.empty()) break;
            current = levels.back();
            levels.pop_back();
        }
    }
}

// ---- transfers -----------------------------------------------------------------------------------------------

bool TTelecomFiche::StartTransfer(
    const TBuffer& image, TNod* target, TImageKind kind, TFrameLink link, std::string& fault)
{
    fault.clear();
    // An empty image or a null target returns false with no fault text and leaves a running
    // transfer alone. A failed conversion gives a text, and by then the old transfer has been
    // released.
    if (image.IsEmpty() || target == nullptr) return false;
    ReleaseTransfer();
    auto transfer = std::make_unique<TOrvanFileTransfert>(kind, link, image);
    if (!transfer->Convert()) {
        fault = TransferFaultText(*transfer);
        return false;
    }
    m_transfer = std::move(transfer);
    m_transferTarget = target;
    (void)target->Subscribe(*m_targetWatch);
    m_imageSize = m_transfer->Size();
    m_transferShown = 0;
    // No frame is sent here. Refresh sends the first one when m_retries is 0.
    m_transfer->Rewind();
    return true;
}

void TTelecomFiche::ReleaseTransfer()
{
    if (m_transferTarget != nullptr) {
        m_unwatching = true;
        m_transferTarget->Unsubscribe(*m_targetWatch);
        m_unwatching = false;
    }
    m_transferTarget = nullptr;
    m_transfer.reset();
}

void TTelecomFiche::Refresh()
{
    RefreshLink();
    // Anything but 0 means that a frame awaits its acknowledgement or that timeouts are being
    // counted, so no new frame may replace the value in the target.
    if (m_retries != 0 || m_transferTarget == nullptr) return;
    if (m_transfer == nullptr || m_transfer->IsDone()) {
        ReleaseTransfer();
        return;
    }
    const std::string frame = m_transfer->NextFrame();
    if (frame.empty()) {
        ReleaseTransfer();
        return;
    }
    (void)m_transferTarget->SetValueText(frame);
    // Marks the frame as in flight. A status answer with byte 0, spent retries or a closed socket
    // bring it back to 0.
    m_retries = 1;
}

// ---- monitor and texts ---------------------------------------------------------------------------------------

void TTelecomFiche::MonitorLine(TMonitorKind kind, std::string_view text)
{
    // One line is kept for each 8 units of height, and at least one: 200 keeps 25, 5 keeps 1. The
    // oldest lines go before the new one is added, so the limit is not passed.
    const std::size_t keep = static_cast<std::size_t>(std::max(1, m_memoHeight / 8));
    while (m_memo.size() >= keep) m_memo.erase(m_memo.begin());
    std::string line = SecondsToText(NowLocal(), 6);
    switch (kind) {
    case TMonitorKind::Sent:
        line += " TX ";
        break;
    case TMonitorKind::Received:
        line += " RX ";
        break;
    case TMonitorKind::Note:
        line += " ## ";
        break;
    case TMonitorKind::Dialogue:
        line += "    ";
        break;
    }
    line += text;
    m_memo.push_back(std::move(line));
    // The hook receives the bare text and the kind, without the time and the tag stored in the
    // memo.
    if (m_hooks.monitorLine) m_hooks.monitorLine(text, kind);
}

std::string LoaderPhaseText(std::uint8_t phase)
{
    switch (phase) {
    case 1:
        return "Initialisation du dialogue";
    case 2:
        // The texts are single-byte, with E9 for the accented e. The literal is split because a
        // hex escape takes in each hex digit that follows: the c of "chargement" would become part
        // of the number.
        return "T\xE9l\xE9"
               "chargement Local";
    case 3:
        return "Mise \xE0 jour Loader Modem";
    case 4:
        return "Mise \xE0 jour Firmware Modem";
    case 5:
        return "Mise \xE0 jour Pile IP Modem";
    case 6:
        return "T\xE9l\xE9"
               "chargement Dorvan \xE0 distance";
    default:
        return "attente";
    }
}

std::string LoaderStatusText(std::uint8_t status)
{
    switch (status) {
    case 2:
        return "en cours...";
    case 3:
        return "correct";
    case 4:
        // Split for the same reason: the final e is a hex digit too.
        return "termin\xE9"
               "e";
    case 5:
        return "Erreur";
    default:
        return "attente";
    }
}
