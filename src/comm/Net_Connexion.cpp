#include "comm/Net_Connexion.h"

#include "comm/Net_Protocol.h"
#include "comm/NodSecret.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/NodText.h"
#include "tree/Nod_Property.h"

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::uint8_t kFlagsSavedFixed = 0xBF;
constexpr std::uint8_t kFlagsReadOnly = 0x9F;
constexpr std::size_t kTitleMax = 31;

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

struct TCnxPropRow {
    std::int32_t id;
    const char* name;
    const TNodClass& (*cls)();
    std::uint8_t flags;
};

const TCnxPropRow kCnxProps[] = {
    { TCnxProp::Status, "Status", &TNodPropVirtualNetStatus::StaticClass, kFlagsSaved },
    { TCnxProp::Error, "Error", &TNodPropVirtualNetError::StaticClass, kFlagsSaved },
    { TCnxProp::Title, "Title", &TNodPropVirtualString::StaticClass, kFlagsSaved },
    { TCnxProp::Monitor, "Monitor", &TNodPropVirtualBoolean::StaticClass, kFlagsSaved },
    { TCnxProp::AutoStart, "AutoStart", &TNodPropVirtualBoolean::StaticClass, kFlagsSaved },
    { TCnxProp::TentaTempo, "TentaTempo", &TNodPropVirtualLong::StaticClass, kFlagsSavedFixed },
    { TCnxProp::TentaTimer, "TentaTimer", &TNodPropVirtualLong::StaticClass, kFlagsReadOnly },
    { TCnxProp::WaitDelay, "WaitDelay", &TNodPropVirtualLong::StaticClass, kFlagsSaved },
    { TCnxProp::SYSAcces, "SYSAcces", &TNodPropVirtualBoolean::StaticClass, kFlagsSaved },
    { TCnxProp::ParityEven, "ParityEven", &TNodPropVirtualBoolean::StaticClass, kFlagsSaved },
    { TCnxProp::Kind, "Kind", &TNodPropNetCnxMode::StaticClass, kFlagsSavedFixed },
    { TCnxProp::WDServer, "WDServer", &TNodPropVirtualLong::StaticClass, kFlagsSaved },
    { TCnxProp::Protocol, "Protocol", &TNodPropNetProtocol::StaticClass, kFlagsSaved },
    { TCnxProp::ProtocolMode, "ProtocolMode", &TNodPropVirtualSmall::StaticClass, kFlagsSaved },
    { TCnxProp::Identity, "Identity", &TNodPropVirtualString::StaticClass, kFlagsSavedFixed },
    { TCnxProp::Login, "Login", &TNodPropVirtualString::StaticClass, kFlagsSavedFixed },
    { TCnxProp::PSW, "PSW", &TNodPropVirtualString::StaticClass, kFlagsSavedFixed },
    { TCnxProp::LogOn, "LogOn", &TNodPropVirtualString::StaticClass, kFlagsSavedFixed },
    // "Domain" and "Net" name nodes by their paths (the alias class of the tree takes their place once
    // it exists; the stored value is the same path text).
    { TCnxProp::Domain, "Domain", &TNodPropVirtualPath::StaticClass, kFlagsSaved },
};

} // namespace

// Secrets of the class: the password sent to the peer.
[[maybe_unused]] const bool kSecretsDeclared = NodDeclareSecret(TNodConnexion::StaticClass(), TCnxProp::PSW);

const TNodClass& TNodConnexion::StaticClass()
{
    static const TNodClass cls { "TNodConnexion", &TNodVarBoolean::StaticClass(), ClassInfo(1, 0, 98, 0),
        &MakeNod<TNodConnexion> };
    return cls;
}

const TNodClass& TNodConnexionAbstract::StaticClass()
{
    static const TNodClass cls { "TNodConnexionAbstract", &TNodConnexion::StaticClass(), ClassInfo(1, 0, 98, 0),
        &MakeNod<TNodConnexionAbstract> };
    return cls;
}

const TNodClass& TNodPropNetCnxMode::StaticClass()
{
    static const TNodClass cls { "TNodPropNetCnxMode", &TNodPropVirtualSmall::StaticClass(), ClassInfoDefault(2, 110),
        &MakeNod<TNodPropNetCnxMode> };
    return cls;
}

const TNodClass& TNodPropNetProtocol::StaticClass()
{
    static const TNodClass cls { "TNodPropNetProtocol", &TNodPropVirtualSmall::StaticClass(), ClassInfoDefault(2, 111),
        &MakeNod<TNodPropNetProtocol> };
    return cls;
}

TNodConnexion::~TNodConnexion()
{
    // Its destruction released them; a connection freed without its life cycle still leaves its sockets.
    ReleaseSockets(TStatus::Abort);
}

void TNodConnexion::AttachSocket(TNetSocket& socket)
{
    socket.m_ownerSlot = m_ownedSockets.size();
    m_ownedSockets.push_back(&socket);
}

void TNodConnexion::DetachSocket(TNetSocket& socket)
{
    // The last one takes the leaver's place: thousands of accepted links come and go at one cost each.
    const std::size_t slot = socket.m_ownerSlot;
    Check(slot < m_ownedSockets.size() && m_ownedSockets[slot] == &socket, "a socket out of its owner's list");
    TNetSocket* last = m_ownedSockets.back();
    m_ownedSockets[slot] = last;
    last->m_ownerSlot = slot;
    m_ownedSockets.pop_back();
    if (m_socket == &socket) m_socket = nullptr;
}

void TNodConnexion::ReleaseSockets(TStatus reason)
{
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
    if (network == nullptr || !network->IsOfClass(NetworkClass())) return nullptr;
    return network->As<TNodNet>();
}

void TNodConnexion::ApplyMonitor()
{
    if (m_monitor && NetMonitoringOn()) {
        if (m_netMonitor == nullptr) m_netMonitor = std::make_unique<TNetMonitor>(this);
    } else {
        m_netMonitor.reset();
    }
}

void TNodConnexion::MonitorLine(TTraceKind kind, std::string_view text)
{
    if (m_netMonitor == nullptr || !NetMonitoringOn()) return;
    m_netMonitor->AddLine(kind, NetMaskSecrets(text, m_params.PSW));
}

// ---- state ---------------------------------------------------------------------------------------------

void TNodConnexion::SetStatus(TRunState value)
{
    if (value == m_status || TreeLoading()) return;
    m_statusTime = Uptime();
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
    TickEnable(true);
}

void TNodConnexion::SetTentaTempo(std::int32_t seconds)
{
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

void TNodConnexion::Close(TStatus reason)
{
    if (m_socket != nullptr) {
        TNetSocket* socket = m_socket;
        m_socket = nullptr; // released first: its closed event is no longer the current socket's
        socket->Close(reason);
    }
    SetStatus(TRunState::Stop);
    SetError(reason);
    m_linkedPath.clear();
}

void TNodConnexion::ArmRetry()
{
    m_retryAt = Uptime() + m_tentaTempo;
    TickEnable(true);
}

std::int32_t TNodConnexion::RetryLeft() const
{
    if (m_retryAt == 0) return 0;
    std::int32_t left = m_retryAt - Uptime();
    return left > 0 ? left : 0;
}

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
    m_linkedPath = linked != nullptr ? linked->GetRootPath() : std::string();
    SetStatus(TRunState::Start);
}

void TNodConnexion::OpenWithParams(std::int32_t tentaTempo, const ConnParams& record)
{
    if (!IsEnabled()) return;
    (void)SetBool(false); // its own value, always taken
    SetAutoStart(false);
    SetTentaTempo(tentaTempo);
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
    if (m_socket == nullptr || m_socket->Channel() == nullptr) return {};
    return "(Mess.=" + std::to_string(m_socket->Channel()->Handlers().size()) + ")";
}

void TNodConnexion::RebuildProtocolProps()
{
    for (std::int32_t id = TCnxProp::FirstProtocolProp; id <= TCnxProp::LastProtocolProp; ++id) {
        TNod* child = ChildById(id);
        if (child != nullptr && child != this) FreeChild(*child);
    }
    NetProtocolClass(m_params.ProtocolId).DeclareConnexionProps(*this);
}

// ---- the conversation --------------------------------------------------------------------------------

void TNodConnexion::Open()
{
    if (m_openGuard) return;
    m_openGuard = true;
    m_retryWhileWait = false;
    if (m_socket == nullptr) {
        TStatus result = TStatus::Disabled;
        if (IsEnabled()) {
            result = TStatus::ErrorParam;
            if (TNodNet* network = FindNetwork()) {
                ConnParams record = GetParams();
                result = network->Open(this, record);
            }
        }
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
    if (m_retryWhileWait) TickEnable(true);
    m_openGuard = false;
}

void TNodConnexion::OnSocketEvent(TNetSocket& socket, TSocketEvent kind, TSocketReport& report)
{
    switch (kind) {
    case TSocketEvent::Opened:
        if (m_socket == nullptr) {
            m_socket = &socket;
            if (m_status != TRunState::Run) SetStatus(TRunState::Start);
        }
        break;
    case TSocketEvent::Running:
        if (&socket == m_socket) SetStatus(TRunState::Run);
        break;
    case TSocketEvent::Closed:
        if (&socket == m_socket) {
            m_socket = nullptr;
            OnClosed();
            SetStatus(TRunState::Stop);
            SetError(report.CloseReason);
        }
        break;
    case TSocketEvent::DataRequest:
        break;
    }
    if (m_callback) {
        TCallback callback = m_callback; // the callback may clear or replace itself
        callback(*this, socket, report, kind);
    } else {
        report.Result = 0;
    }
}

void TNodConnexion::OnClosed()
{
    if (m_autoStart && State() == TNodState::Running) ArmRetry();
}

void TNodConnexion::Cycle()
{
    if (IsEnabled() && m_autoStart) {
        switch (m_status) {
        case TRunState::Run:
            return;
        case TRunState::Start:
            if (m_params.Kind == TCnxKind::Customer && Uptime() - m_statusTime >= kOpeningTimeout) {
                SetError(TStatus::TimeOut);
                SetStatus(TRunState::Stop);
                ArmRetry();
            }
            return;
        case TRunState::Stop:
            if (RetryLeft() > 0) return;
            SetError(TStatus::Ok);
            SetStatus(TRunState::Start);
            if (m_status == TRunState::Stop)
                ArmRetry();
            else
                ResetRetry();
            return;
        }
        return;
    }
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
        m_params = ConnParamsInit(NetworkClass().Code(), 2, "", TCnxKind::Customer, 0, "", "", "");
        m_retryAt = 0;
        for (const TCnxPropRow& row : kCnxProps) AddProp(row.id, row.cls(), row.flags, 0);
        NetProtocolClass(m_params.ProtocolId).DeclareConnexionProps(*this);
        m_title = NodText::Cut(GetName(), kTitleMax);
        if (UsesNetAlias() && !NetworkAncestor())
            AddProp(TCnxProp::Net, TNodPropVirtualPath::StaticClass(), kFlagsSaved, 0);
        break;
    }
    case TNodCommand::Start:
        ResetRetry();
        ArmRetry();
        ApplyMonitor();
        break;
    case TNodCommand::Tick:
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
    if (m_value == was) return true;
    if (m_value) {
        ResetRetry();
        SetError(TStatus::Ok);
    } else {
        Close(TStatus::Ok);
    }
    TickEnable(true);
    return true;
}

std::string TNodConnexion::GetPropName(std::int32_t id) const
{
    for (const TCnxPropRow& row : kCnxProps)
        if (row.id == id) return row.name;
    if (id == TCnxProp::Net) return "Net";
    return {};
}

bool TNodConnexion::GetPropValue(std::int32_t id, QodValue& value)
{
    switch (id) {
    case TCnxProp::Status:
        QodSetSmall(value, static_cast<std::int8_t>(m_status));
        return true;
    case TCnxProp::Error:
        QodSetSmall(value, static_cast<std::int8_t>(StatusCode(m_error)));
        return true;
    case TCnxProp::Title:
        QodSetString(value, m_title);
        return true;
    case TCnxProp::Monitor:
        QodSetBool(value, m_monitor);
        return true;
    case TCnxProp::AutoStart:
        QodSetBool(value, m_autoStart);
        return true;
    case TCnxProp::TentaTempo:
        QodSetLong(value, m_tentaTempo);
        return true;
    case TCnxProp::TentaTimer:
        QodSetLong(value, RetryLeft());
        return true;
    case TCnxProp::WaitDelay:
        QodSetLong(value, m_waitDelay);
        return true;
    case TCnxProp::SYSAcces:
        QodSetBool(value, m_sysAcces);
        return true;
    case TCnxProp::ParityEven:
        QodSetBool(value, m_parityEven);
        return true;
    case TCnxProp::Kind:
        QodSetSmall(value, static_cast<std::int8_t>(CnxKindByte(m_params.Kind)));
        return true;
    case TCnxProp::WDServer:
        QodSetLong(value, m_params.WDServer);
        return true;
    case TCnxProp::Protocol:
        QodSetSmall(value, static_cast<std::int8_t>(m_params.ProtocolId));
        return true;
    case TCnxProp::ProtocolMode:
        QodSetSmall(value, static_cast<std::int8_t>(m_params.ProtocolMode));
        return true;
    case TCnxProp::Identity:
        QodSetString(value, m_params.Identity);
        return true;
    case TCnxProp::Login:
        QodSetString(value, m_params.Login);
        return true;
    case TCnxProp::PSW:
        QodSetString(value, m_params.PSW);
        return true;
    case TCnxProp::LogOn:
        QodSetString(value, m_params.LogOn);
        return true;
    case TCnxProp::Domain:
        QodSetString(value, m_domainPath);
        return true;
    case TCnxProp::Net:
        QodSetString(value, m_netPath);
        return true;
    default:
        return false;
    }
}

bool TNodConnexion::SetPropValue(std::int32_t id, const QodValue& value)
{
    const bool running = State() == TNodState::Running;
    switch (id) {
    case TCnxProp::Status:
        if (running) SetStatus(static_cast<TRunState>(Clamp(QodGetLong(value), 0, 2)));
        return true;
    case TCnxProp::Error:
        if (running) SetError(static_cast<TStatus>(Clamp(QodGetLong(value), 0, 20)));
        return true;
    case TCnxProp::Title:
        SetTitle(QodValueToText(value));
        return true;
    case TCnxProp::Monitor:
        SetMonitor(QodGetBool(value));
        return true;
    case TCnxProp::AutoStart:
        SetAutoStart(QodGetBool(value));
        return true;
    case TCnxProp::TentaTempo:
        SetTentaTempo(QodGetLong(value));
        return true;
    case TCnxProp::WaitDelay:
        UpdateLong(TCnxProp::WaitDelay, Clamp(QodGetLong(value), 0, kWaitDelayMax), m_waitDelay);
        return true;
    case TCnxProp::SYSAcces:
        UpdateBool(TCnxProp::SYSAcces, QodGetBool(value), m_sysAcces);
        return true;
    case TCnxProp::ParityEven:
        UpdateBool(TCnxProp::ParityEven, QodGetBool(value), m_parityEven);
        return true;
    case TCnxProp::Kind: {
        // A value that names no kind (a damaged file, a forged field) is refused, not bent into one.
        std::optional<TCnxKind> kind = CnxKindFromValue(QodGetLong(value));
        if (!kind) return false;
        if (*kind != m_params.Kind) {
            SetKind(*kind);
            ChangedById(TCnxProp::Kind);
        }
        return true;
    }
    case TCnxProp::WDServer: {
        std::int32_t limit = Clamp(QodGetLong(value), 0, kWDServerMax);
        if (limit != m_params.WDServer) {
            m_params.WDServer = limit;
            ChangedById(TCnxProp::WDServer);
        }
        return true;
    }
    case TCnxProp::Protocol: {
        std::int32_t number = QodGetLong(value);
        SetProtocol(static_cast<std::uint8_t>(number < 0 || number > kProtocolMax ? 0 : number));
        return true;
    }
    case TCnxProp::ProtocolMode: {
        std::uint8_t mode = LinkRoleClamp(QodGetLong(value));
        if (mode != m_params.ProtocolMode) {
            m_params.ProtocolMode = mode;
            ChangedById(TCnxProp::ProtocolMode);
        }
        return true;
    }
    case TCnxProp::Identity:
        SetIdentity(QodValueToText(value));
        ChangedById(id);
        return true;
    case TCnxProp::Login:
        SetLogin(QodValueToText(value));
        ChangedById(id);
        return true;
    case TCnxProp::PSW:
        SetPassword(QodValueToText(value));
        ChangedById(id);
        return true;
    case TCnxProp::LogOn:
        SetLogOn(QodValueToText(value));
        ChangedById(id);
        return true;
    case TCnxProp::Domain:
        m_domainPath = NodText::Cut(QodValueToText(value), kNodPathMax);
        ChangedById(id);
        return true;
    case TCnxProp::Net:
        m_netPath = NodText::Cut(QodValueToText(value), kNodPathMax);
        ChangedById(id);
        return true;
    default:
        return false;
    }
}

void TNodConnexion::PropChanged(TNod& node)
{
    if (&node == this || node.Parent() != this) return;
    if (node.ID() == TCnxProp::Monitor)
        ApplyMonitor();
    else if (node.ID() == TCnxProp::Protocol)
        RebuildProtocolProps();
}

bool TNodConnexion::WebCommand(const std::string& /*parameter*/, int /*command*/) { return false; }

bool TNodConnexionAbstract::WebCommand(const std::string& /*parameter*/, int command)
{
    if (command != 7) return false;
    return NetProtocolClass(Params().ProtocolId).ConnexionWebCommand(*this, command);
}

std::string TNodConnexion::KindChoiceText(TCnxKind kind)
{
    std::string text;
    for (TCnxKind k : { TCnxKind::Customer, TCnxKind::MultiServer, TCnxKind::MonoServer }) {
        if (k == kind) text += '#';
        text += std::to_string(CnxKindByte(k)) + "=" + ChannelModeText(k) + "|";
    }
    return text;
}
