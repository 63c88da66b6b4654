/*
 * Holds what IP connections share above the transport that moves their bytes. A configured
 * connection turns its port and address properties into a ConnParams record; TCvIP::Open then
 * calls Connect, makes a handler if the channel has none and asks that handler for a socket.
 * Outgoing bytes wait in one queue per channel, a copied buffer followed by at most one borrowed
 * span, which the transport reads with NextUnsent and shortens with MarkSent. Accepted links take
 * their addresses and protocol from the listening channel. The hub comes from TcpipContext() at
 * each use and may be null, so callers test it.
 */
#include "ipstack/Net_TCP.h"

#include "comm/Net_Protocol.h"
#include "html/HTMLBuffer.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"

#include <cctype>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7; // 183

bool HasLetter(std::string_view text)
{
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

// Returns a view into the caller's characters, which must outlive it. The casts matter because
// std::isspace is undefined for a negative char.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal lengths also keep b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A 32-bit port property as the record's 16-bit port: a value outside 0..65535 is no port.
std::uint16_t PortOf(std::int32_t value)
{
    // Without the range test the cast would wrap: 65557 would come out as port 21 instead of 0.
    return value < 0 || value > 65535 ? std::uint16_t { 0 } : static_cast<std::uint16_t>(value);
}

// One standard service. The name serves twice: to find the child node under the network and to
// look up a port override.
struct TServiceRow {
    const char* name;
    std::uint8_t protocol;
    TCnxKind kind;
    std::uint16_t hotePort;
    std::uint16_t destPort;
};

// Server rows have no peer, hence destPort 0; the two Customer rows carry the same number at both
// ends.
constexpr TServiceRow kServices[] = {
    { "FTP", 10, TCnxKind::MultiServer, 21, 0 },
    { "TELNET", 1, TCnxKind::MultiServer, 23, 0 },
    { "HTTP", 8, TCnxKind::MultiServer, 80, 0 },
    { "QOP", 3, TCnxKind::MultiServer, 81, 0 },
    { "SMTP", 9, TCnxKind::Customer, 25, 25 },
    { "DNS", 12, TCnxKind::Customer, 53, 53 },
};

} // namespace

// ---- address properties ----------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropAddIP, TNodProperty, ClassInfoDefault(7, 27))

bool TNodPropAddIP::GetValue(QodValue& value)
{
    QodSetString(value, IPAddrToText(m_address));
    return true;
}

// An address equal to the stored one is accepted silently: Changed() runs for a real difference
// alone, and the answer is true either way.
bool TNodPropAddIP::SetValue(const QodValue& value)
{
    TIPAddr address = IPAddrFromText(Trim(QodValueToText(value)));
    if (address != m_address) {
        m_address = address;
        Changed();
    }
    return true;
}

bool TNodPropAddIP::GetAddress(TIPAddr& address)
{
    address = m_address;
    return true;
}

DORVAN_NOD_CLASS_DEF(TNodPropAddIPDNS, TNodPropAddIP, ClassInfoDefault(7, 15))

bool TNodPropAddIPDNS::IsHostName() const { return HasLetter(m_text); }

bool TNodPropAddIPDNS::GetValue(QodValue& value)
{
    QodSetString(value, m_text);
    return true;
}

// Stores either a name with address 0 or an address with its own canonical text, so m_address is
// nonzero for dotted input alone. Empty input clears both.
bool TNodPropAddIPDNS::SetValue(const QodValue& value)
{
    // Owns the characters that the trimmed view below points into, so it has to live as long as
    // that view.
    std::string whole = QodValueToText(value);
    std::string_view text = Trim(whole);
    TIPAddr address = 0;
    std::string stored;
    if (HasLetter(text)) {
        stored = std::string(text.substr(0, 255));
    } else if (!text.empty()) {
        address = IPAddrFromText(text);
        stored = IPAddrToText(address);
    }
    // A name that differs in case alone is no change: "HOST" written over "host" leaves the old
    // spelling and raises no Changed().
    if (!SameIgnoringCase(stored, m_text) || address != m_address) {
        m_text = stored;
        m_address = address;
        Changed();
    }
    return true;
}

// True means that nothing is left to resolve, not that there is an address: an empty property
// answers true with 0. False comes from a host name that the hub cannot give yet, or from a
// missing hub.
bool TNodPropAddIPDNS::GetAddress(TIPAddr& address)
{
    if (m_address != 0 || !IsHostName()) {
        address = m_address;
        return true;
    }
    address = 0;
    TNodTCPIP* hub = TcpipContext().hub;
    return hub != nullptr && hub->LookupName(m_text, address);
}

// ---- TCvIP ---------------------------------------------------------------------------------------------

TCvIP::TCvIP(const ConnParams& params)
    : TCv(params)
    , m_udp(params.UDP != 0)
{ }

TCvIP::~TCvIP() = default;

// Bytes before the read position have gone already. With a buffer of 100 bytes read up to 40 and a
// static span of 10, the answer is 70.
std::size_t TCvIP::Unsent() const
{
    return (m_send != nullptr ? m_send->Size() - m_send->ReadPos() : 0) + m_static.size();
}

// The span points into the queue itself, so it is stale once Send, MarkSent or ClearSend has
// changed that queue. A caller that wants everything asks again after each MarkSent.
std::span<const std::uint8_t> TCvIP::NextUnsent() const
{
    if (m_send != nullptr && m_send->ReadPos() < m_send->Size())
        return { m_send->Data() + m_send->ReadPos(), m_send->Size() - m_send->ReadPos() };
    return m_static;
}

// With 60 copied bytes and a static span of 10 waiting, a count of 65 moves the read position by
// 60 and cuts 5 from the span, leaving 5. A count beyond the queue is clamped.
void TCvIP::MarkSent(std::size_t count)
{
    if (m_send != nullptr && m_send->ReadPos() < m_send->Size()) {
        const std::size_t copied = std::min(count, m_send->Size() - m_send->ReadPos());
        m_send->Seek(m_send->ReadPos() + copied);
        count -= copied;
    }
    m_static = m_static.subspan(std::min(count, m_static.size()));
    // The owner of shared bytes is released here, as soon as no byte of the span is needed any
    // more.
    if (m_static.empty()) m_staticKeep.reset();
}

void TCvIP::ClearAddresses()
{
    m_local = {};
    m_remote = {};
}

// Compares with the parameters the channel was created for, not with the addresses its socket
// reports.
bool TCvIP::Matches(const ConnParams& params) const
{
    if (!TCv::Matches(params)) return false;
    // A client without a local port never shares a channel.
    if (params.Kind == TCnxKind::Customer && params.LocalPort == 0) return false;
    const ConnParams& own = Params();
    return params.LocalPort == own.LocalPort && params.RemotePort == own.RemotePort
        && params.RemoteAddress == own.RemoteAddress;
}

// Also runs again for a channel that is already open, when another connection shares it: the
// existing handler is kept and just gains a socket. A request that does not fit gets Busy and
// leaves the channel as it is for its present users.
TStatus TCvIP::Open(TNod* owner, const ConnParams& params)
{
    m_opener = owner;
    TStatus status = Connect(params.Kind, params.RemoteAddress, params.UDP != 0, params.LocalPort, params.RemotePort);
    // Wait from Connect is enough to go on: the handler has to exist before the link is up, since
    // the socket opened below belongs to it.
    if ((status == TStatus::Ok || status == TStatus::Wait) && FirstHandler() == nullptr) {
        if (Kind() == TCnxKind::MultiServer)
            AdoptHandler(std::make_unique<TMessagerieTCPServeur>(params));
        else
            (void)NetCreateHandler(params, this);
        // From here status tells whether a handler exists; whether the link is up is read from
        // State() further down.
        status = FirstHandler() != nullptr ? TStatus::Ok : TStatus::ErrorParam;
    }
    if (status != TStatus::Ok && status != TStatus::Wait) {
        OnSocketError(status);
        return status;
    }

    // The request must fit the channel: its protocol, its kind and its peer. A server's "peer" in the
    // request is the local address it listens on (0: any), which the channel reports as its own end.
    TMessagerie* first = FirstHandler();
    bool peerAgrees = false;
    if (Kind() == TCnxKind::MultiServer || Kind() == TCnxKind::MonoServer)
        peerAgrees = params.RemoteAddress == 0 || params.RemoteAddress == m_local.address;
    else
        peerAgrees = params.RemotePort == m_remote.port && params.RemoteAddress == m_remote.address;
    status = TStatus::Busy;
    if (first != nullptr && first->Params().ProtocolId == params.ProtocolId && params.Kind == Kind() && peerAgrees)
        status = first->OpenSocket(owner, params);
    // Wait from the handler also returns here, as it does for a listening channel whose server
    // handler holds its socket. The channel's state is then left to the transport.
    if (status != TStatus::Ok) return status;

    // UDP has no handshake to wait for, so its channel runs at once. A TCP channel already running
    // takes the same path for a later connection.
    if (m_udp || State() == TRunState::Run) {
        SetState(TRunState::Run);
        if (first != nullptr && !first->IsClosed()) first->SetState(TRunState::Run);
        return TStatus::Ok;
    }
    // The transport sets Run later, when the link is established.
    SetState(TRunState::Start);
    return TStatus::Wait;
}

// Ok means the buffer was taken and emptied; Wait leaves it untouched, to be offered again. The
// limit is tested before adding, so the queue may pass it by one buffer: with 65535 bytes unsent,
// 10000 more are still accepted. An empty buffer merely pushes what is queued.
TStatus TCvIP::Send(TBuffer& buffer, TMessagerie& /*handler*/)
{
    if (m_send == nullptr) return TStatus::ErrorMemory;
    if (Unsent() >= kSendLimit) return TStatus::Wait;
    // Nothing overtakes a static span still queued.
    if (!m_static.empty() && !buffer.IsEmpty()) return TStatus::Wait;
    if (!buffer.IsEmpty()) {
        // What went out already is dropped before more is added, so that a channel that never drains
        // completely does not grow without end. A change of size puts the read position back: keep it.
        std::size_t sent = m_send->ReadPos();
        // Dropping waits until at least half has gone, which limits how often the rest is moved:
        // with 1000 bytes held, 600 sent are deleted and 400 stay, while 400 sent would be left in
        // place.
        if (sent > 0 && sent >= m_send->Size() / 2) {
            m_send->Delete(0, sent, TFit::Loose);
            sent = 0;
        }
        m_send->Append(buffer.Bytes());
        m_send->Seek(sent);
        buffer.Clear();
    }
    SendQueued();
    return TStatus::Ok;
}

// The caller's bytes must stay unchanged until they have left or been dropped. An empty span is Ok
// and touches nothing.
TStatus TCvIP::SendStatic(std::span<const std::uint8_t> bytes, TMessagerie& /*handler*/)
{
    if (m_send == nullptr) return TStatus::ErrorMemory;
    if (bytes.empty()) return TStatus::Ok;
    if (!m_static.empty() || Unsent() >= kSendLimit) return TStatus::Wait;
    m_static = bytes;
    SendQueued();
    return TStatus::Ok;
}

// On Wait the reference passed in ends with this call, so the caller needs one of its own to try
// again.
TStatus TCvIP::SendShared(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keep, TMessagerie& handler)
{
    const TStatus status = SendStatic(bytes, handler);
    // Kept only while some of the bytes wait: SendQueued may have sent them all already.
    if (status == TStatus::Ok && !m_static.empty()) m_staticKeep = std::move(keep);
    return status;
}

// The send buffer exists from Opened to Closing; outside that time Send and SendStatic answer
// ErrorMemory. Closing drops whatever is still queued, so a transport that wants it delivered must
// move it out first.
void TCvIP::Event(TTeleEvent kind)
{
    TCv::Event(kind);
    switch (kind) {
    case TTeleEvent::Opened:
        // No room held while nothing waits: thousands of idle links would each keep a kilobyte.
        m_send = std::make_unique<TBuffer>(0, 1024);
        break;
    case TTeleEvent::Closing:
        m_send.reset();
        m_static = {};
        m_staticKeep.reset();
        break;
    case TTeleEvent::Tick:
        if (IsClosed()) break;
        if (TMessagerie* first = FirstHandler()) first->Event(TTeleEvent::Tick);
        break;
    }
}

// Without a transport there is nothing to connect: the error makes Open end in OnSocketError.
TStatus TCvIP::Connect(
    TCnxKind /*kind*/, TIPAddr /*address*/, bool udp, std::uint16_t /*localPort*/, std::uint16_t /*remotePort*/)
{
    m_udp = udp;
    return TStatus::ErrorUnknown;
}

// The part common to all transports: addresses, trace, state, then the handlers, which are closed
// with the same reason. An override adds the end of its own socket.
void TCvIP::OnSocketError(TStatus reason)
{
    ClearAddresses();
    Trace(TTraceKind::Error, "## Error SocketClose, " + ::StatusText(reason), nullptr);
    SetState(TRunState::Stop);
    CloseHandlers(reason);
}

// With no socket behind the channel the addresses cannot be true, so they are cleared.
bool TCvIP::CheckConnected()
{
    ClearAddresses();
    return false;
}

// A channel without a send buffer counts as drained.
bool TCvIP::SendDrained() const { return m_send == nullptr || Unsent() == 0; }

// Empties the queue but keeps the buffer object, so the channel can go on sending, unlike after
// Closing.
void TCvIP::ClearSend()
{
    if (m_send != nullptr) m_send->Clear();
    m_static = {};
    m_staticKeep.reset();
}

TCvIP& TCvIP::CreateAgent(TCvIP& listener, std::unique_ptr<TCvIP> agent)
{
    Check(listener.Network() != nullptr, "an accepted link for a listener outside a network");
    // The network takes ownership here; from now on the link is reached by reference.
    auto& link = static_cast<TCvIP&>(listener.Network()->AdoptChannel(std::move(agent)));
    link.m_local = listener.m_local;
    link.m_remote = listener.m_remote;
    link.m_udp = listener.m_udp;
    // The agent may have been built from the listener's own parameters, so its kind is corrected
    // before it joins the sub-channels.
    link.Params().Kind = TCnxKind::Accepted;
    listener.AddSubChannel(link);
    return link;
}

// Gives an accepted link its handler once. A link that already has one answers Busy and stays
// open.
TStatus TCvIP::OpenAgent(TNod* owner, const ConnParams& /*params*/)
{
    TCv* server = ServerChannel();
    if (server == nullptr) return TStatus::ErrorMemory;
    TStatus status = TStatus::Busy;
    // CreateAgent has already listed this link among the sub-channels, so a size of 1 is the link
    // itself and 2 means that another one exists.
    if (server->Kind() == TCnxKind::MonoServer && server->SubChannels().size() >= 2) return TStatus::Busy;
    if (FirstHandler() == nullptr && server->FirstHandler() != nullptr) {
        if (TMessagerie* handler = NetCreateHandler(Params(), this)) {
            const ConnParams& own = handler->Params();
            // Starts from a fresh record instead of copying the handler's, so that no peer fields
            // are carried along; the local port is put back below.
            ConnParams fresh = ConnParamsInit(own.NetworkClassCode, own.ProtocolId, own.Identity, TCnxKind::Accepted,
                own.Option, own.LogOn, own.PSW, own.Login);
            // The port the link was accepted on: where a page tells a browser's control to reach the server back
            // when the browser's Host line names no port.
            fresh.LocalPort = own.LocalPort;
            status = handler->OpenSocket(owner, fresh);
            if (status == TStatus::Ok) {
                SetState(TRunState::Run);
                return TStatus::Ok;
            }
            // A handler that refuses the socket: the link ends with its reason.
            OnSocketError(status);
            return status;
        }
    }
    // Without a handler the link cannot serve anybody: it ends with No, while the caller still
    // receives the status from above.
    if (FirstHandler() == nullptr) OnSocketError(TStatus::No);
    return status;
}

// ---- TMessagerieTCPServeur ----------------------------------------------------------------------------

TMessagerieTCPServeur::TMessagerieTCPServeur(const ConnParams& params)
    : TMessagerie(params, NetProtocolClass(params.ProtocolId))
{ }

// Wait is the normal answer here, given once the channel holds the server connection's socket. No
// tells that NewSocket succeeded yet left no socket behind.
TStatus TMessagerieTCPServeur::OpenSocket(TNod* owner, const ConnParams& params)
{
    TStatus status = NewSocket(std::make_unique<TNetSocket>(params), owner);
    if (status != TStatus::Ok) return status;
    return Sockets().empty() ? TStatus::No : TStatus::Wait;
}

// ---- TNodConnexionTCP ---------------------------------------------------------------------------------

constinit const TNodPropDecl TNodConnexionTCP::kProps[] = {
    NodProp(TCnxTCPProp::HotePort, "HotePort", TNodPropLong::StaticClass, kFlagsSaved),
    NodProp(TCnxTCPProp::DestPort, "DestPort", TNodPropLong::StaticClass, kFlagsSaved),
    NodProp(TCnxTCPProp::DestIP, "DestIP", TNodPropAddIPDNS::StaticClass, kFlagsSaved),
    NodProp(TCnxTCPProp::UDP, "UDP", TNodPropBoolean::StaticClass, kFlagsSaved),
};
DORVAN_NOD_CLASS_DEF(TNodConnexionTCP, TNodConnexionAbstract, ClassInfo(1, 107, 50189, 0))

const TNodClass& TNodConnexionTCP::NetworkClass() const { return TNodNetIP::StaticClass(); }

std::int32_t TNodConnexionTCP::HotePort() { return GetPropLong(TCnxTCPProp::HotePort); }
std::int32_t TNodConnexionTCP::DestPort() { return GetPropLong(TCnxTCPProp::DestPort); }
// The property keeps the value as given; GetParams narrows it to a 16-bit port.
void TNodConnexionTCP::SetHotePort(std::int32_t port) { (void)SetPropLong(TCnxTCPProp::HotePort, port); }
void TNodConnexionTCP::SetDestPort(std::int32_t port) { (void)SetPropLong(TCnxTCPProp::DestPort, port); }

TNodPropAddIPDNS* TNodConnexionTCP::DestIPProp()
{
    TNod* child = ChildByIdOfClass(TCnxTCPProp::DestIP, TNodPropAddIPDNS::StaticClass());
    return child != nullptr ? static_cast<TNodPropAddIPDNS*>(child) : nullptr;
}

void TNodConnexionTCP::SetDestIP(std::string_view text)
{
    if (TNodPropAddIPDNS* prop = DestIPProp()) {
        QodValue value;
        QodSetString(value, text);
        (void)prop->SetValue(value);
    }
}

// False just while a host name is unresolved. A missing or empty DestIP counts as known, so such a
// connection is not held back.
bool TNodConnexionTCP::DestAddressKnown()
{
    TNodPropAddIPDNS* prop = DestIPProp();
    TIPAddr address = 0;
    return prop == nullptr || prop->GetAddress(address);
}

ConnParams TNodConnexionTCP::GetParams() const
{
    ConnParams record = TNodConnexionAbstract::GetParams();
    // The property accessors are not const, although they are used here for reading.
    auto* self = const_cast<TNodConnexionTCP*>(this);
    record.IPMarker = 1;
    record.LocalPort = PortOf(self->HotePort());
    // The peer the connection names; a connection that names none keeps the peer of the record it was
    // opened with (a call's record: the tele-backup's peer over a dialled line).
    TIPAddr address = 0;
    TNodPropAddIPDNS* prop = self->DestIPProp();
    const std::uint16_t port = PortOf(self->DestPort());
    // A port alone is enough to name a peer: port 80 with no address gives RemotePort 80 and
    // RemoteAddress 0. With port 0 and no address the record's earlier peer survives.
    if (port != 0 || (prop != nullptr && prop->GetAddress(address) && address != 0)) {
        record.RemotePort = port;
        // Cleared first, so that an unresolved name does not leave the old address paired with the
        // new port.
        record.RemoteAddress = 0;
        if (prop != nullptr && prop->GetAddress(address)) record.RemoteAddress = address;
    }
    std::uint16_t flags = NetProtocolClass(record.ProtocolId).ConnexionParamFlags();
    // The user's UDP setting counts when the protocol offers the choice, even if UDPAlways is set
    // too; otherwise the protocol alone decides.
    if ((flags & TCnxIPFlag::UDPChoice) != 0)
        record.UDP = self->GetPropBool(TCnxTCPProp::UDP) ? 1 : 0;
    else
        record.UDP = (flags & TCnxIPFlag::UDPAlways) != 0 ? 1 : 0;
    return record;
}

// Besides writing rows this changes properties: it clears the other role's fields and forces UDP
// where the protocol leaves no choice.
void TNodConnexionTCP::WriteParamSection(THTMLPage& html, std::uint16_t flags)
{
    TNodConnexionAbstract::WriteParamSection(html, flags);
    const TCnxKind kind = Params().Kind;
    // The fields of the other role are cleared when the Kind changed since the page was last shown; a
    // page shown for the first time since the program started has nothing to compare with and clears
    // nothing (a listening address or a client's port configured before would be lost otherwise).
    const bool kindChanged = kind != TCnxKind::None && m_lastKind != TCnxKind::None && kind != m_lastKind;
    auto row = [&](const char* label, std::int32_t size, std::int32_t id) {
        TNod* prop = ChildById(id);
        if (prop != nullptr && prop != this) html.WriteNodValueRow(label, size, "", prop, true, false);
    };
    if (kind == TCnxKind::Customer) {
        if ((flags & TCnxIPFlag::NoDestPort) == 0) row("Destination Port", 6, TCnxTCPProp::DestPort);
        if ((flags & TCnxIPFlag::NoDestIP) == 0) row("Destination Address", 12, TCnxTCPProp::DestIP);
        // A former server's port would otherwise stay hidden on the page and still go out as
        // LocalPort in GetParams.
        if (kindChanged) SetHotePort(0);
    } else if (kind == TCnxKind::MultiServer || kind == TCnxKind::MonoServer) {
        if ((flags & TCnxIPFlag::NoHostPort) == 0) row("Host Port", 6, TCnxTCPProp::HotePort);
        if (kindChanged) {
            SetDestPort(0);
            SetDestIP("");
        }
    }
    TNod* udp = ChildById(TCnxTCPProp::UDP);
    // Saving is turned on first; the two branches that force the value turn it off again, since
    // the protocol then gives it.
    SetPropValueSaved(TCnxTCPProp::UDP, true);
    if ((flags & TCnxIPFlag::UDPChoice) != 0) {
        if (udp != nullptr) html.WriteNodCheckBoxRow("UDP", true, udp);
    } else if ((flags & TCnxIPFlag::UDPAlways) != 0) {
        (void)SetPropBool(TCnxTCPProp::UDP, true);
        SetPropValueSaved(TCnxTCPProp::UDP, false);
        if (udp != nullptr) html.WriteNodCheckBoxRow("UDP", false, udp);
    } else {
        (void)SetPropBool(TCnxTCPProp::UDP, false);
        SetPropValueSaved(TCnxTCPProp::UDP, false);
    }
    // Must follow the comparison above, which needs the kind of the previous showing.
    m_lastKind = kind;
}

// ---- TNodNetIP -------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodNetIP, TNodNet, ClassInfo(1, 0, 98, 0))

std::map<std::string, std::uint16_t, std::less<>>& TNodNetIP::ServicePortOverrides()
{
    return TcpipContext().servicePortOverrides;
}

void TNodNetIP::StateChanged(TNodCommand kind)
{
    TNodNet::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        SetConnexionClass(&TNodConnexionTCP::StaticClass());
        if (TNodTCPIP* hub = TcpipContext().hub) m_interfaceIndex = hub->RegisterInterface(*this);
        break;
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
        // Index 0 means not registered. Resetting it makes a Stop followed by a Destroy unregister
        // once.
        if (m_interfaceIndex != 0) {
            // The slot is given back only if it still holds this network; the hub may be gone, or
            // the index may belong to another.
            if (TNodTCPIP* hub = TcpipContext().hub; hub != nullptr && hub->GetInterface(m_interfaceIndex) == this)
                hub->UnregisterInterface(*this);
            m_interfaceIndex = 0;
        }
        break;
    default:
        break;
    }
}

// Switching off takes the interface down here; switching on does not raise it, which is left to
// InterfaceUp.
void TNodNetIP::OpenMedia(bool on, TRunState& status, TStatus& error)
{
    TNodNet::OpenMedia(on, status, error);
    if (!on) InterfaceDown();
}

// Holds an IP connection back while its destination name resolves; the test itself asks the hub
// for the name. Any other owner, or none, goes straight to the base.
TStatus TNodNetIP::Open(TNod* owner, const ConnParams& params)
{
    if (owner != nullptr) {
        if (auto* connection = owner->As<TNodConnexionTCP>();
            connection != nullptr && !connection->DestAddressKnown()) {
            connection->SetRetryWhileWait(true);
            return TStatus::Wait;
        }
    }
    return TNodNet::Open(owner, params);
}

void TNodNetIP::InterfaceUp() { m_up = true; }

// The flag falls even for an unregistered network; the purge needs a hub and a valid index.
void TNodNetIP::InterfaceDown()
{
    m_up = false;
    if (m_interfaceIndex == 0) return;
    if (TNodTCPIP* hub = TcpipContext().hub) hub->RequestPurge(m_interfaceIndex, true);
}

// Existing services are reused, but their setup, ports and on/off state are written again from the
// table, so a port changed by hand is lost. With an override of 8080 for "HTTP", that server
// listens on 8080 instead of 80. Each connection is switched on or off last, when its parameters
// are in place.
void TNodNetIP::CreateServices(const TProtocolSet& create, const TProtocolSet& enable)
{
    const std::string path = GetRootPath();
    for (const TServiceRow& service : kServices) {
        if (!create.Contains(service.protocol)) continue;
        TNod* child = ChildByNameOfClass(service.name, TNodConnexionTCP::StaticClass());
        if (child == nullptr) child = CreateChild(TNodConnexionTCP::StaticClass(), service.name, true);
        auto* connection = child != nullptr ? child->As<TNodConnexionTCP>() : nullptr;
        // A service that cannot be made is skipped; the others still follow.
        if (connection == nullptr) continue;
        connection->Setup(service.kind != TCnxKind::Customer, 4, ":", path, "", service.protocol, service.kind);
        std::uint16_t hotePort = service.hotePort;
        const auto& overrides = ServicePortOverrides();
        // An override moves the local port alone: a Customer service keeps its table destination
        // port.
        if (auto it = overrides.find(service.name); it != overrides.end()) hotePort = it->second;
        connection->SetHotePort(hotePort);
        connection->SetDestPort(service.destPort);
        (void)connection->SetBool(enable.Contains(service.protocol));
    }
}
