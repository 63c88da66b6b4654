/*
 * Opens, watches and closes TCP connections on behalf of nodes in the control's tree. The network
 * node holds the transport: AttachLoop must make it before OpenMedia(true) can succeed, and the
 * node's ticks then drive its cycle. A connection finds its network, builds a parameter record
 * from its properties and takes one of four roads in Open: HTTP client, FTP client, HTTP server or
 * a channel of its own. The end of a link comes back through ChannelClosed, HttpDone or the FTP
 * close event, which record the reason in m_status. Commands arrive in StateChanged, switch and
 * property writes in PropChanged.
 */
#include "opcontrol/NetTCPNodes.h"

#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

constexpr std::uint8_t kNetPropFlags = 0xB7;

// A port outside 0..65535 becomes 0 instead of wrapping: a plain cast would turn 65616 into port
// 80.
std::uint16_t PortOf(std::int32_t value)
{
    return value < 0 || value > 65535 ? std::uint16_t { 0 } : static_cast<std::uint16_t>(value);
}

} // namespace

// ---- the address property ------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropAddIP, TNodProperty, ClassInfoDefault(7, kClassPropAddIP))

bool TNodPropAddIP::GetValue(QodValue& value)
{
    QodSetString(value, AddrToText(m_address));
    return true;
}

// The value is taken through its text form, whatever its kind. The result is true even when the
// address stays the same, as SetAddress's answer is dropped here.
bool TNodPropAddIP::SetValue(const QodValue& value)
{
    (void)SetAddress(AddrFromText(QodValueToText(value)));
    return true;
}

bool TNodPropAddIP::SetAddress(TAddr address)
{
    if (address == m_address) return false;
    // The new address is stored before the change is told, so whoever reads it in answer to the
    // notice gets the new one.
    m_address = address;
    Changed();
    return true;
}

// ---- the network ---------------------------------------------------------------------------------

constinit const TNodPropDecl TNodNetTCP::kProps[] = {
    NodProp(kProxyUsed, "ProxyUsed", TNodPropBoolean::StaticClass, kNetPropFlags),
    NodProp(kProxyHPort, "ProxyHPort", TNodPropLong::StaticClass, kNetPropFlags),
    NodProp(kProxyHIP, "ProxyHIP", TNodPropAddIP::StaticClass, kNetPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodNetTCP, TNodVarBoolean, ClassInfo(1, 0, kDefaultIcon, 0))

void TNodNetTCP::AttachLoop(TEventLoop& loop)
{
    // Attaching the same loop again keeps the transport and its channels; another loop replaces
    // the transport.
    if (m_net != nullptr && &m_net->Loop() == &loop) return;
    m_net = std::make_unique<TNetTCP>(loop);
    // A new transport knows nothing of the proxy properties yet, so they are copied in at once.
    SyncProxy();
}

int TNodNetTCP::OpenMedia(bool open)
{
    // Without a transport there is nothing to close, so closing succeeds and only opening fails.
    if (m_net == nullptr) return open ? kNetErrorMedia : kNetOk;
    const int status = m_net->OpenMedia(open);
    // The transport moves only through Cycle(), called on this node's ticks, so ticks run just
    // while the medium is open. A failed open turns them off as a close does. In other node states
    // the tick setting is left alone.
    if (State() == TNodState::Running || State() == TNodState::Starting) TickEnable(open && status == kNetOk);
    return status;
}

// Copies the three properties into the transport. It runs when a transport is made, when one of
// the properties changes and before a connection builds its record, so that the record is built
// from current values.
void TNodNetTCP::SyncProxy()
{
    if (m_net == nullptr) return;
    m_net->proxyUsed = GetPropBool(kProxyUsed);
    m_net->proxyHPort = PortOf(GetPropLong(kProxyHPort));
    TNod* ip = ChildById(kProxyHIP);
    auto* address = ip != nullptr ? ip->As<TNodPropAddIP>() : nullptr;
    // A missing or differently typed address child counts as address 0.
    m_net->proxyHIP = address != nullptr ? address->Address() : 0;
}

// Keeps one entry per protocol id: a second call for an id replaces the first. Giving an empty
// factory withdraws the protocol, since SessionFactory passes over empty ones.
void TNodNetTCP::SetSessionFactory(std::uint8_t protocolId, TCnxSessionFactory factory)
{
    for (auto& [id, made] : m_factories)
        if (id == protocolId) {
            made = std::move(factory);
            return;
        }
    m_factories.emplace_back(protocolId, std::move(factory));
}

// The pointer leads into m_factories, and adding a protocol may move the entries. Use it at once
// and do not store it.
const TCnxSessionFactory* TNodNetTCP::SessionFactory(std::uint8_t protocolId) const
{
    for (const auto& [id, made] : m_factories)
        if (id == protocolId && made) return &made;
    return nullptr;
}

void TNodNetTCP::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        // The medium opens at start only if the node's value is on; switched on later, it opens
        // through PropChanged.
        if (GetBool()) (void)OpenMedia(true);
        return;
    case TNodCommand::Tick:
        if (m_net != nullptr) m_net->Cycle();
        return;
    case TNodCommand::Stop:
        (void)OpenMedia(false);
        return;
    case TNodCommand::Create:
    case TNodCommand::Destroy:
    case TNodCommand::MakePassive:
    case TNodCommand::ClockSet:
    case TNodCommand::BeforeSave:
        return;
    }
}

void TNodNetTCP::PropChanged(TNod& node)
{
    // The node's own value is the on-line switch, so a change of it opens or closes the medium
    // directly.
    if (&node == this) {
        (void)OpenMedia(GetBool());
        return;
    }
    // The range test relies on the three proxy ids following one another (6, 7, 8). A property id
    // added between or around them needs this line looked at again.
    if (node.Parent() == this && node.ID() >= kProxyUsed && node.ID() <= kProxyHIP) {
        SyncProxy();
        return;
    }
    TNodVarBoolean::PropChanged(node);
}

DORVAN_NOD_CLASS_DEF(TNodNetTCPEthernet, TNodNetTCP, ClassInfo(1, kClassNetTCPEthernet, kDefaultIcon, 0))

std::string TNodNetTCPEthernet::GetCaption() const
{
    // The French field of "LAN Réseau Ethernet|LAN Netz Ethernet|LAN Rete Ethernet|LAN Red Ethernet".
    return "LAN R\xE9seau Ethernet";
}

// ---- connections ---------------------------------------------------------------------------------

constinit const TNodPropDecl TNodConnexionTCP::kProps[] = {
    NodProp(kHotePort, "HotePort", TNodPropLong::StaticClass, kNetPropFlags),
    NodProp(kDestPort, "DestPort", TNodPropLong::StaticClass, kNetPropFlags),
    NodProp(kDestIP, "DestIP", TNodPropAddIP::StaticClass, kNetPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodConnexionTCP, TNodVarBoolean, ClassInfo(1, kClassConnexionTCP, kDefaultIcon, 0))

TNodConnexionTCP::~TNodConnexionTCP()
{
    if (m_channel != nullptr) {
        // The handlers go first: onClose holds this object's pointer, and closing with it in place
        // would call ChannelClosed on a connection being destroyed. The channel itself belongs to
        // the transport and is not deleted here.
        m_channel->SetHandlers({});
        m_channel->CloseSocket(kNetEnd);
        m_channel = nullptr;
    }
}

std::uint16_t TNodConnexionTCP::HotePort() { return PortOf(GetPropLong(kHotePort)); }
std::uint16_t TNodConnexionTCP::DestPort() { return PortOf(GetPropLong(kDestPort)); }

TAddr TNodConnexionTCP::DestIP()
{
    TNod* ip = ChildById(kDestIP);
    auto* address = ip != nullptr ? ip->As<TNodPropAddIP>() : nullptr;
    return address != nullptr ? address->Address() : 0;
}

// Without an address child the call does nothing.
void TNodConnexionTCP::SetDestIP(TAddr address)
{
    TNod* ip = ChildById(kDestIP);
    if (auto* property = ip != nullptr ? ip->As<TNodPropAddIP>() : nullptr) (void)property->SetAddress(address);
}

void TNodConnexionTCP::Setup(bool autoStart, std::int32_t retryDelay, std::string_view domain,
    std::string_view network, std::string_view logOn, std::uint8_t protocol, std::uint8_t mode)
{
    m_autoStart = autoStart;
    m_retryDelay = retryDelay;
    m_domain = std::string(domain);
    m_networkPath = std::string(network);
    // The whole record is replaced. Login, password and peer kind are carried over from the old
    // one, so credentials set before Setup survive it; fields not passed to RecordBuild return to
    // their defaults.
    m_record = RecordBuild(kNetClassEthernet, protocol, m_record.login, mode, m_record.peerKind, logOn,
        m_record.password);
}

void TNodConnexionTCP::SetCredentials(std::string_view login, std::string_view password)
{
    // The same limits as in RecordBuild, 63 bytes for the login and 15 for the password, so a
    // later Setup cuts nothing more.
    m_record.login = std::string(login.substr(0, std::min<std::size_t>(login.size(), 63)));
    m_record.password = std::string(password.substr(0, std::min<std::size_t>(password.size(), 15)));
}

// Tries the stored path, then the ancestors, then the first Ethernet network in the tree. A path
// that leads nowhere, or to another kind of node, falls through to the next way. The result is
// null when all three fail, and callers must check it.
TNodNetTCP* TNodConnexionTCP::Network()
{
    if (!m_networkPath.empty() && Root() != nullptr) {
        TNod* named = FindPath(m_networkPath);
        if (auto* network = named != nullptr ? named->As<TNodNetTCP>() : nullptr) return network;
    }
    TNod* above = ParentOfClass(TNodNetTCP::StaticClass());
    if (above != nullptr) return static_cast<TNodNetTCP*>(above);
    // A connection made elsewhere (a master's "Cnx") goes over the control's Ethernet network, named by its
    // path once found.
    if (Root() == nullptr) return nullptr;
    TNod* lan = Root()->NextInTreeOfClass(Root(), TNodNetTCPEthernet::StaticClass());
    if (lan == nullptr) return nullptr;
    // Remembering the path makes the next call succeed at the first step, without a walk through
    // the tree.
    m_networkPath = lan->GetRootPath();
    return static_cast<TNodNetTCP*>(lan);
}

// Gathers the stored record and the current property values into one view and lets the free
// function of the same name make the record. The namespace prefix on that call is needed, because
// the bare name would find this member.
TParamRecord TNodConnexionTCP::CreateAddress(bool (*isLocal)(TAddr))
{
    TConnexionTCP view;
    view.record = m_record;
    view.hotePort = HotePort();
    view.destPort = DestPort();
    view.destIP = DestIP();
    TNodNetTCP* network = Network();
    // Refreshed first, because the proxy choice reads the transport's copy of the properties and
    // not the nodes.
    if (network != nullptr) network->SyncProxy();
    return corvane::CreateAddress(network != nullptr ? network->Net() : nullptr, view, isLocal);
}

void TNodConnexionTCP::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        // A server starts listening with the node. A client stays closed until its owner calls
        // Open.
        if (GetBool() && m_record.mode != kModeClient) Open();
        return;
    case TNodCommand::Tick:
        // Sessions closed since the last tick are freed here, when none of their own methods is
        // still running.
        m_closedSessions.clear();
        // The session may close the channel during its tick. ChannelClosed then clears m_channel
        // and may set m_retryDue, which is why both are tested again below.
        if (m_channel != nullptr && m_session != nullptr) m_session->Tick(*m_channel);
        if (m_channel == nullptr && m_retryDue != 0 && Root() != nullptr && Root()->NowMs() >= m_retryDue) {
            // Cleared before opening, so one close leads to one reopening.
            m_retryDue = 0;
            if (GetBool()) Open();
        }
        // With no channel and no reopening due, ticks have nothing left to do. Open and
        // ChannelClosed turn them on again.
        if (m_channel == nullptr && m_retryDue == 0) TickEnable(false);
        return;
    case TNodCommand::Stop:
        Close(kNetEnd);
        return;
    case TNodCommand::Create:
    case TNodCommand::Destroy:
    case TNodCommand::MakePassive:
    case TNodCommand::ClockSet:
    case TNodCommand::BeforeSave:
        return;
    }
}

void TNodConnexionTCP::PropChanged(TNod& node)
{
    if (&node == this) {
        // A server listens while it is switched on; a client opens when its owner asks.
        if (!GetBool())
            Close(kNetEnd);
        else if (m_record.mode != kModeClient && State() == TNodState::Running)
            Open();
        return;
    }
    TNodVarBoolean::PropChanged(node);
}

// Leaves its outcome in m_status: kNetWait when a link or listener is under way, otherwise the
// reason it is not. The order of the tests matters: the switch, the protocols not carried, the
// medium, and only then the choice of road.
void TNodConnexionTCP::Open()
{
    // A second call while the channel exists or the HTTP server listens changes nothing.
    if (m_channel != nullptr || (m_httpServer != nullptr && m_httpServer->Port() != 0 && m_status == kNetWait)) return;
    if (!GetBool()) {
        m_status = kNetNo;
        return;
    }
    // The control has no FTP server or console of its own.
    const bool server = m_record.mode == kModeMultiServer || m_record.mode == kModeMonoServer;
    if (server && (m_record.protocolId == 10 || m_record.protocolId == 1)) {
        m_status = kNetNotCarried;
        return;
    }
    TNodNetTCP* network = Network();
    TNetTCP* net = network != nullptr ? network->Net() : nullptr;
    if (net == nullptr || !net->IsOpen()) {
        m_status = kNetErrorMedia;
        return;
    }
    // A factory registered for the protocol comes before the built-in clients: with one for HTTP,
    // a client connection runs that session over a channel and not OpenHttp.
    const TCnxSessionFactory* factory = network->SessionFactory(m_record.protocolId);
    if (m_record.mode == kModeClient && factory == nullptr) {
        if (m_record.protocolId == kProtocolHTTP)
            OpenHttp(*net);
        else if (m_record.protocolId == kProtocolFTP)
            OpenFtp(*net);
        else
            m_status = kNetNotCarried;
        return;
    }
    TParamRecord record = CreateAddress();
    if (server && m_record.protocolId == kProtocolHTTP) {
        if (network->HttpSite() == nullptr) {
            m_status = kNetNotCarried;
            return;
        }
        // Made at the first listen and kept for later ones, so it stays bound to the transport and
        // site of that moment.
        if (m_httpServer == nullptr) m_httpServer = std::make_unique<THttpServer>(*net, *network->HttpSite());
        m_status = m_httpServer->Listen(record);
        if (m_status == kNetWait) (void)SetPropLong(kHotePort, record.localPort); // a port the system chose
        return;
    }
    TCvTCP& channel = net->CreateChannel(record);
    m_status = channel.Open(record);
    if (m_status != kNetWait) return; // the channel closed itself; the network frees it
    // Set only after the open has succeeded, so a failed open leaves m_channel null and a later
    // Open is not turned away.
    m_channel = &channel;
    TCvTCP::THandlers handlers;
    handlers.onClose = [this](TCvTCP&, int reason) { ChannelClosed(reason); };
    if (m_record.mode != kModeClient) {
        // The links a server accepts are its protocol's; until one is carried here, none is taken.
        channel.SetHandlers(std::move(handlers));
        (void)SetPropLong(kHotePort, record.localPort); // a port the system chose is written back
        return;
    }
    // The session is made before the handlers are attached, so it is in place for the first onRun
    // or onReceive.
    m_session = (*factory)(*this);
    handlers.onRun = [this](TCvTCP& ch) {
        if (m_session != nullptr) m_session->Run(ch);
    };
    handlers.onReceive = [this](TCvTCP& ch, std::vector<std::uint8_t>& bytes) {
        if (m_session != nullptr) m_session->Receive(ch, bytes);
    };
    channel.SetHandlers(std::move(handlers));
    // Ticks are what reach the session's own Tick while the channel is open.
    TickEnable(true);
}

// Ends whatever this connection has in use: listener, HTTP exchange, FTP dialogue or channel. With
// none of them it only cancels a waiting reopening.
void TNodConnexionTCP::Close(int reason)
{
    // Cancelled before the socket closes, because ChannelClosed may set a new time for a client
    // still switched on.
    m_retryDue = 0;
    if (m_httpServer != nullptr) {
        m_httpServer->Stop();
        m_status = reason;
    }
    // Reason 0 means success, so an aborted exchange reports kNetAbort in its place.
    if (m_http != nullptr && m_http->Busy()) m_http->Abort(reason == 0 ? kNetAbort : reason);
    if (m_ftp != nullptr && m_ftp->Busy()) m_ftp->Abort(reason == 0 ? kNetAbort : reason);
    if (m_channel == nullptr) return;
    m_channel->CloseSocket(reason); // tells ChannelClosed
}

// The single place where an open channel is let go. For a client still switched on it sets the
// reopening time: with a delay of 3 and the clock at 10000 ms, that is 13000. A delay of 0 or less
// counts as one second, so a refused link is not retried without pause.
void TNodConnexionTCP::ChannelClosed(int reason)
{
    m_status = reason;
    if (m_channel != nullptr) m_channel->SetHandlers({});
    // Forgotten before the session is told, so a Close made from the session's Closed finds no
    // channel to close twice.
    m_channel = nullptr;
    // The session may be the one closing: it is told, then kept until this connection's next tick.
    std::unique_ptr<TCnxSession> session = std::move(m_session);
    if (session != nullptr) session->Closed(reason);
    m_closedSessions.push_back(std::move(session));
    // A client left switched on (its owner did not switch it off at the close) opens again after its retry
    // delay.
    if (GetBool() && m_record.mode == kModeClient && Root() != nullptr)
        m_retryDue = Root()->NowMs() + static_cast<std::uint64_t>(std::max(m_retryDelay, 1)) * 1000;
    // Ticks are needed even without a channel, to free the kept session and to notice when the
    // reopening is due.
    if (State() == TNodState::Running) TickEnable(true);
}

std::size_t TNodConnexionTCP::Received() const { return m_http != nullptr && m_http->Busy() ? m_http->Received() : 0; }

std::string TNodConnexionTCP::FtpTrace() const
{
    std::string text;
    if (m_ftp != nullptr)
        for (const std::string& line : m_ftp->Trace()) text += line + "\n";
    return text;
}

TBuffer* TNodConnexionTCP::TmpDataBuffer() const
{
    TNod* node = ChildByName("TmpData");
    auto* blob = node != nullptr ? node->As<TNodVarBLOB>() : nullptr;
    return blob != nullptr ? blob->Buffer() : nullptr;
}

// One GET: the owner fills the exchange (path, answer and body buffers) as the request is opened; the answer's
// body lands in its answer buffer at the close.
void TNodConnexionTCP::OpenHttp(TNetTCP& net)
{
    if (m_http == nullptr) m_http = std::make_unique<THttpClient>(net);
    if (m_http->Busy()) {
        m_status = kNetBusy;
        return;
    }
    // A fresh exchange each time, so no path or buffer pointer of the last request is used again.
    m_exchange = TSynchroHttpExchange {};
    if (m_owner != nullptr) m_owner->LinkOpened(m_exchange);
    if (m_exchange.path.empty()) { // nothing to ask: the exchange ends at once
        THttpClient::TResult none { .reason = kNetEnd, .statusCode = 0, .body = {} };
        // The empty request still ends through HttpDone, so each LinkOpened is answered by a
        // LinkClosed.
        HttpDone(none);
        return;
    }
    THttpClientParams params;
    if (m_owner != nullptr) {
        params.sessionNumber = m_owner->LinkSession();
        params.hostName = m_owner->LinkHostName();
    }
    std::string body = m_exchange.body != nullptr ? m_exchange.body->ToString() : std::string();
    m_status = m_http->Start(CreateAddress(), m_exchange.path, std::move(body), params,
        [this](THttpClient::TResult& result) { HttpDone(result); });
    // kNetWait means the request is under way and the callback will bring the result; anything
    // else must be reported here.
    if (m_status == kNetWait) return;
    // Not even under way: the owner hears the close the opened request ends with.
    THttpClient::TResult failed { .reason = m_status, .statusCode = 0, .body = {} };
    // Kept aside because the owner, told inside HttpDone, may call back into this connection and
    // change m_status.
    const int status = m_status;
    HttpDone(failed);
    m_status = status;
}

void TNodConnexionTCP::HttpDone(THttpClient::TResult& result)
{
    m_status = result.reason;
    // The body is in the answer buffer before the owner hears of the close and reads it.
    if (m_exchange.answer != nullptr) m_exchange.answer->AddStr(result.body);
    // The exchange is copied and reset before the owner is told. The owner can then open the next
    // request from within LinkClosed without this one's data being mixed in or wiped afterwards.
    TSynchroHttpExchange exchange = m_exchange;
    m_exchange = TSynchroHttpExchange {};
    if (m_owner != nullptr) m_owner->LinkClosed(result.reason, exchange);
}

void TNodConnexionTCP::OpenFtp(TNetTCP& net)
{
    if (m_ftp == nullptr) m_ftp = std::make_unique<TFtpClient>(net);
    if (m_ftp->Busy()) {
        m_status = kNetBusy;
        return;
    }
    // Otherwise a RETR left from the last session would make the first step of this one copy data
    // into the node.
    m_lastFtpCommand = TFtpCommand::Nothing;
    TFtpClient::TEvents events;
    events.onOpened = [this] {
        // FTP has no HTTP exchange; the owner's interface asks for one, so an empty one is handed
        // over.
        TSynchroHttpExchange none;
        if (m_owner != nullptr) m_owner->LinkOpened(none);
    };
    events.onStep = [this](TFtpStep& step) { FtpStep(step); };
    events.onClosed = [this](int reason) {
        m_status = reason;
        TSynchroHttpExchange none;
        if (m_owner != nullptr) m_owner->LinkClosed(reason, none);
    };
    m_status = m_ftp->Start(CreateAddress(), std::move(events));
}

// The client keeps its transfer bytes itself; the owner reads and writes them in "TmpData". They cross only
// around the transfers: after a RETR or LIST into the node, before a STOR out of it.
void TNodConnexionTCP::FtpStep(TFtpStep& step)
{
    TBuffer* tmp = TmpDataBuffer();
    // m_lastFtpCommand is the command given at an earlier step, so a RETR or LIST here means its
    // data has come in. It is copied before the owner is asked, so that the owner finds it in the
    // node.
    if (tmp != nullptr && (m_lastFtpCommand == TFtpCommand::RETR || m_lastFtpCommand == TFtpCommand::LIST)) {
        tmp->Clear();
        tmp->AddStr(m_ftp->TmpData());
        m_ftp->TmpData().clear();
    }
    if (m_owner != nullptr)
        m_owner->LinkFtpStep(step);
    else
        step.command = TFtpCommand::QUIT;
    if (step.command != TFtpCommand::Nothing) m_lastFtpCommand = step.command;
    // Read after the owner has chosen, since the owner fills the node during that call. Without a
    // "TmpData" node the upload is empty.
    if (step.command == TFtpCommand::STOR) m_ftp->TmpData() = tmp != nullptr ? tmp->ToString() : std::string();
}

// ---- default connections -------------------------------------------------------------------------

void NetTCPCreateDefaultConnexions(TNodNetTCP& network, std::uint32_t createSet, std::uint32_t enableSet)
{
    struct TRow {
        const char* name;
        std::uint8_t protocol;
        std::uint8_t mode;
        std::uint16_t hotePort;
        std::uint16_t destPort;
    };
    static constexpr std::array<TRow, 6> kRows = { {
        { "FTP", 10, kModeMultiServer, 21, 0 },
        { "TELNET", 1, kModeMultiServer, 23, 0 },
        { "HTTP", 8, kModeMultiServer, 80, 0 },
        { "QOP", 3, kModeMultiServer, 81, 0 },
        { "SMTP", 9, kModeClient, 25, 25 },
        { "DNS", 12, kModeClient, 53, 53 },
    } };
    for (const TRow& row : kRows) {
        // Protocol n is bit n: a createSet of 0x500 has bits 8 and 10, so only the "HTTP" and
        // "FTP" rows are handled.
        if ((createSet & (1U << row.protocol)) == 0) continue;
        TNod* found = network.ChildByName(row.name);
        if (found != nullptr && found->As<TNodConnexionTCP>() == nullptr) continue;
        if (found == nullptr) {
            found = TNod::Create(TNodConnexionTCP::StaticClass(), row.name, network);
            // A node added to a network already running has missed the network's start and gets
            // its own.
            if (found != nullptr && network.State() == TNodState::Running) found->Command(TNodCommand::Start);
        }
        auto* connection = found != nullptr ? found->As<TNodConnexionTCP>() : nullptr;
        if (connection == nullptr) continue;
        // Record and ports are set before the switch: switching on a server in a running tree
        // opens it at once with whatever mode, protocol and port it then has. The path given is
        // this network's own, so Network() finds it first.
        connection->Setup(true, 4, ":", network.GetRootPath(), "", row.protocol, row.mode);
        connection->SetHotePort(row.hotePort);
        connection->SetDestPort(row.destPort);
        (void)connection->SetBool((enableSet & (1U << row.protocol)) != 0);
    }
}

void RegisterNetTCPClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropAddIP::StaticClass());
    registry.Register(TNodNetTCPEthernet::StaticClass());
    registry.Register(TNodConnexionTCP::StaticClass());
}

} // namespace corvane
