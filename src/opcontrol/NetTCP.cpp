/*
 * Carries bytes between the sockets of the platform's socket layer and the owners of the channels,
 * driven by socket notices and by the network's cycle. An owner creates a channel, sets its
 * handlers, then opens it; the medium must be open by then, since without a socket layer the
 * opening ends with status 10. The network finds the channel of a notice by socket handle, and the
 * channel turns the notice into a state change, a read, a flush or a close. Sending only queues
 * bytes, which leave on a write notice or on the next cycle. CloseSocket tells the owner but
 * leaves the channel listed until a cycle finds it idle. The last functions build the records that
 * connections are opened with.
 */
#include "opcontrol/NetTCP.h"

#include <algorithm>
#include <array>

namespace corvane {

// Success has no case of its own and would fall to the default 10, so the caller tests for
// kSocketOk before asking.
int ConnectErrorStatus(TSocketError error)
{
    switch (error) {
    case kWsaEFault:
    case kWsaEDestAddrReq:
    case kWsaEAddrNotAvail:
        return kNetErrorParam;
    case kWsaEAddrInUse:
    case kWsaEIsConn:
        return kNetBusy;
    case kWsaENoBufs:
        return kNetFull;
    case kWsaETimedOut:
        return kNetTimeOut;
    case kWsaEConnRefused:
        return kNetRefused;
    default:
        return kNetErrorMedia;
    }
}

// kNetEnd is the one result after which OnSocketEvent still reads what the peer left, so moving an
// error in or out of that line also decides whether the last bytes reach the owner.
int CloseErrorStatus(TSocketError error)
{
    if (error == kSocketOk || error == kWsaEConnReset) return kNetEnd;
    if (error == kWsaEConnAborted || error == kWsaETimedOut) return kNetTimeOut;
    return kNetErrorMedia;
}

// ---- Channel ----
TCvTCP::TCvTCP(TNetTCP& network, const TParamRecord& record, TCvTCP* parent)
    : m_network(network)
    , m_record(record)
    , m_parent(parent)
{
    m_send.reserve(1024);
    m_receive.reserve(1024);
    m_sendDeadline = NowS() + kSendDeadlineS;
}

// Closes the handle directly instead of through CloseSocket, so onClose is not called for a
// channel destroyed with its socket open. The layer may be gone already, after OpenMedia(false).
TCvTCP::~TCvTCP()
{
    if (m_socket != kNoSocket && m_network.m_layer != nullptr) m_network.m_layer->ShutdownAndClose(m_socket);
    SetSocket(kNoSocket);
}

// The one place that changes m_socket, which keeps the network's handle map in step with it. It
// does not close the former handle: the caller closes it first or still owns it.
void TCvTCP::SetSocket(TSocketHandle socket)
{
    if (m_socket != kNoSocket) m_network.m_bySocket.erase(m_socket);
    m_socket = socket;
    if (socket != kNoSocket) m_network.m_bySocket[socket] = this;
}

std::int64_t TCvTCP::NowS() const { return m_network.m_loop.Clock().NowMs() / 1000; }

int TCvTCP::OpenSocket(TParamRecord& record)
{
    // A channel that has its socket keeps it; no second one is opened over it.
    if (m_socket != kNoSocket) return kNetOk;
    TSocketLayer* layer = m_network.m_layer.get();
    if (layer == nullptr) return kNetErrorMedia;
    // Protocol 12 (the DNS row of the default connections) goes over datagrams, every other one
    // over a stream.
    m_udp = record.protocolId == 12;
    TSocketHandle socket = kNoSocket;
    if (layer->Open(m_udp ? TSocketType::Datagram : TSocketType::Stream, socket) != kSocketOk) return kNetErrorMedia;
    // Registered before Select and Connect, so that their notices find this channel. If a later
    // step fails, Open closes the socket through CloseSocket.
    SetSocket(socket);
    (void)layer->SetKeepAlive(socket, true);
    // Captures the network, not the channel: a notice that comes after the channel was freed then
    // finds no entry in the map and is dropped, instead of reaching a dead object.
    const auto handler = [network = &m_network](const TSocketNotice& notice) { network->OnSocketEvent(notice); };
    constexpr TSocketEventMask kClientEvents = TSocketEventKind::Read | TSocketEventKind::Write | TSocketEventKind::Oob
        | TSocketEventKind::Connect | TSocketEventKind::Close;
    if (record.mode == kModeClient) {
        m_port = record.remotePort;
        m_address = record.address;
        if (layer->Select(socket, kClientEvents, handler) != kSocketOk) return kNetErrorMedia;
        const TSocketError error = layer->Connect(socket, { record.address, record.remotePort });
        // A connect on a non-blocking socket normally answers "would block"; the outcome follows
        // as a Connect notice.
        return error == kSocketOk || error == kWsaEWouldBlock ? kNetOk : kNetErrorMedia;
    }
    if (record.mode == kModeMultiServer || record.mode == kModeMonoServer) {
        m_port = 0;
        m_address = 0;
        // A listener asked for any address stays on this machine unless the control's settings open it.
        const TAddr bindAddress
            = record.address == 0 && !m_network.m_allowEveryAddress ? kIpv4Loopback : record.address;
        if (layer->Bind(socket, { bindAddress, record.localPort }) != kSocketOk) return kNetErrorMedia;
        // With local port 0 the bind picks a free port, which is read back into the caller's
        // record.
        if (record.localPort == 0) {
            TIpv4Endpoint local;
            if (layer->LocalEndpoint(socket, local) == kSocketOk) record.localPort = local.port;
        }
        // Open copied the record before the bind, so the port goes into that copy too; accepted
        // links inherit it from there.
        m_record.localPort = record.localPort;
        if (layer->Select(socket, kClientEvents | TSocketEventKind::Accept, handler) != kSocketOk)
            return kNetErrorMedia;
        // A datagram socket has no listen step: being bound is enough.
        const TSocketError error = m_udp ? kSocketOk : layer->Listen(socket, 5);
        return error == kSocketOk || error == kWsaEWouldBlock ? kNetOk : kNetErrorMedia;
    }
    return kNetErrorMedia;
}

// Success is Wait, never Ok: the link runs only once a notice calls SetRun. On failure the owner
// hears of it twice, by onClose from within this call and then by the returned status.
int TCvTCP::Open(TParamRecord& record)
{
    m_record = record;
    const int status = OpenSocket(record);
    if (status != kNetOk && status != kNetWait) {
        CloseSocket(status);
        return status;
    }
    m_state = TCvState::Start;
    return kNetWait;
}

// Nothing is sent here, and Ok means queued only. Each call restarts the send deadline.
int TCvTCP::Send(std::vector<std::uint8_t>& bytes)
{
    m_send.insert(m_send.end(), bytes.begin(), bytes.end());
    bytes.clear();
    m_sendDeadline = NowS() + kSendDeadlineS;
    return kNetOk;
}

int TCvTCP::Send(std::string_view bytes)
{
    // The other overload empties the vector it is given, so it gets a copy of its own.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    return Send(copy);
}

int TCvTCP::SendWindow() const
{
    TSocketLayer* layer = m_network.m_layer.get();
    return layer == nullptr || m_socket == kNoSocket ? 0 : std::max(layer->SendBufferSize(m_socket), 0);
}

void TCvTCP::Flush()
{
    // Until the first write notice, bytes only gather in m_send.
    if (!m_writable || m_send.empty() || m_socket == kNoSocket) return;
    const int window = SendWindow();
    if (window <= 0) return;
    // With 10000 bytes queued and a window of 8192, this offers 8192; if all are taken, 1808 stay
    // at the front for the next tick or write notice. A partial send removes only what was taken,
    // so the order holds.
    const std::size_t n = std::min(static_cast<std::size_t>(window), m_send.size());
    const TSocketIo io = m_network.m_layer->Send(m_socket, std::span<const std::uint8_t>(m_send.data(), n));
    if (io.count > 0) {
        m_send.erase(m_send.begin(), m_send.begin() + static_cast<std::ptrdiff_t>(io.count));
        m_sendDeadline = NowS() + kSendDeadlineS;
    }
}

void TCvTCP::Tick() { Flush(); }

// Not a pure query: it restarts the deadline when the queue shrank since the last call. An open
// socket is never idle. Without one, bytes still queued hold the channel until the deadline has
// passed: after a last Send at second 100, it is idle from second 161.
bool TCvTCP::IsIdle()
{
    if (m_send.size() < m_lastSendSize) m_sendDeadline = NowS() + kSendDeadlineS;
    m_lastSendSize = m_send.size();
    if (m_socket != kNoSocket) return false;
    return m_send.empty() || NowS() > m_sendDeadline;
}

void TCvTCP::SetRun()
{
    const bool was = m_state == TCvState::Run;
    m_state = TCvState::Run;
    // Both Connect and Write notices lead here, so onRun fires only on the change into Run.
    if (!was && m_handlers.onRun) m_handlers.onRun(*this);
}

// State, reason and socket are settled before onClose runs, so the handler sees a closed channel.
// The call goes out even when there was no socket, so a caller that must not report twice checks
// m_socket first.
void TCvTCP::CloseSocket(int reason)
{
    m_state = TCvState::Stop;
    m_lastReason = reason;
    if (m_socket != kNoSocket) {
        if (m_network.m_layer != nullptr) m_network.m_layer->ShutdownAndClose(m_socket);
        SetSocket(kNoSocket);
        m_writable = false;
    }
    m_port = 0;
    m_address = 0;
    m_scratch = {};
    if (m_handlers.onClose) m_handlers.onClose(*this, reason);
}

// True means that bytes were read and another try may find more; false ends the drain loop of the
// Close notice.
bool TCvTCP::ReceiveOnce()
{
    TSocketLayer* layer = m_network.m_layer.get();
    if (layer == nullptr || m_socket == kNoSocket) return false;
    const int size = layer->ReceiveBufferSize(m_socket);
    if (size <= 0) return false;
    // A read takes at most the socket's receive buffer and never more than the room left under the cap (the
    // buffer of a fast loopback link grows past the cap); with no room left, one byte tells whether the peer
    // sent more than the owner took. One scratch buffer per channel, grown only: not one allocation per event.
    const std::size_t room = m_state == TCvState::Run ? kReceiveCap - std::min(m_receive.size(), kReceiveCap)
                                                      : static_cast<std::size_t>(size);
    // With 1048000 bytes held, the room is 576, so a 65536-byte buffer still gives a read of 576.
    // With the cap of 1048576 reached, the room is 0 and the read asks for 1 byte.
    const std::size_t want = std::max<std::size_t>(std::min(static_cast<std::size_t>(size), room), 1);
    if (m_scratch.size() < want) m_scratch.resize(want);
    const TSocketIo io = layer->Recv(m_socket, std::span<std::uint8_t>(m_scratch.data(), want));
    if (io.error != kSocketOk || io.count == 0) return false;
    if (m_state != TCvState::Run) return true; // bytes before the link runs are dropped
    // Reached only by that one-byte read, since any other is cut to the room left.
    if (m_receive.size() + io.count > kReceiveCap) {
        CloseSocket(kNetErrorMemory);
        return false;
    }
    m_receive.insert(m_receive.end(), m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(io.count));
    // The owner gets m_receive itself, and what it leaves there counts against the cap at the next
    // read. It may close the channel from here, which is why the drain loop tests m_socket again.
    if (m_handlers.onReceive) m_handlers.onReceive(*this, m_receive);
    return true;
}

void TCvTCP::Accept(TSocketError error)
{
    if (error != kSocketOk) {
        CloseSocket(kNetErrorMedia);
        return;
    }
    TSocketLayer* layer = m_network.m_layer.get();
    SetRun();
    TIpv4Endpoint peer;
    TSocketHandle accepted = kNoSocket;
    // A failed accept costs that one link; the listener stays open.
    if (layer->Accept(m_socket, accepted, &peer) != kSocketOk) return;
    const auto handler = [network = &m_network](const TSocketNotice& notice) { network->OnSocketEvent(notice); };
    constexpr TSocketEventMask kLinkEvents = TSocketEventKind::Read | TSocketEventKind::Write | TSocketEventKind::Oob
        | TSocketEventKind::Connect | TSocketEventKind::Close;
    if (m_record.mode == kModeMonoServer) {
        // The first link replaces the listener: nothing listens any more.
        layer->ShutdownAndClose(m_socket);
        SetSocket(accepted);
        m_peer = peer;
        (void)layer->Select(accepted, kLinkEvents, handler);
        return;
    }
    if (m_parent == nullptr && m_record.mode == kModeMultiServer) {
        TParamRecord record = m_record;
        record.mode = kModeAccepted;
        // Channels are held by pointer, so this listener stays where it is when the list grows.
        TCvTCP& agent = m_network.CreateChannel(record, this);
        agent.SetSocket(accepted);
        agent.m_peer = peer;
        (void)layer->Select(accepted, kLinkEvents, handler);
        // The owner's chance to set the link's handlers before any of its notices is handled.
        // Without an onAccept handler every link is refused.
        if (m_handlers.onAccept && m_handlers.onAccept(*this, agent)) {
            // Set directly, so onRun is not called for an accepted link. Without Run, ReceiveOnce
            // would drop its bytes.
            agent.m_state = TCvState::Run;
            return;
        }
        agent.SetSocket(kNoSocket); // left without a socket: freed as idle
    }
    // A refused link was detached from its channel above, so its handle is closed here once and
    // not again by the channel's destructor.
    layer->ShutdownAndClose(accepted);
}

void TCvTCP::OnSocketEvent(const TSocketNotice& notice)
{
    switch (notice.kind) {
    case TSocketEventKind::Read:
        if (notice.error != kSocketOk)
            CloseSocket(kNetErrorMedia);
        else
            ReceiveOnce();
        break;
    case TSocketEventKind::Write:
        if (notice.error != kSocketOk) {
            CloseSocket(kNetErrorMedia);
        } else {
            // A writable socket counts as connected, whichever of the two notices comes first.
            SetRun();
            m_writable = true;
            Flush();
        }
        break;
    case TSocketEventKind::Oob:
        if (notice.error != kSocketOk) CloseSocket(kNetErrorMedia);
        break;
    case TSocketEventKind::Accept:
        Accept(notice.error);
        break;
    case TSocketEventKind::Connect:
        if (notice.error == kSocketOk)
            SetRun();
        else
            CloseSocket(ConnectErrorStatus(notice.error));
        break;
    case TSocketEventKind::Close: {
        const int reason = CloseErrorStatus(notice.error);
        if (reason == kNetEnd) {
            // Everything the peer sent before its end reaches the owner first. Bounded: each turn reads
            // a receive buffer's worth, and a closed peer sends nothing more.
            while (m_socket != kNoSocket && ReceiveOnce()) { }
        }
        // The drain may already have closed the channel, by its owner or at the cap; a second
        // close would call onClose again and replace the reason.
        if (m_socket != kNoSocket) CloseSocket(reason);
        break;
    }
    }
}

// ---- Network ----
TNetTCP::TNetTCP(TEventLoop& loop)
    : m_loop(loop)
{ }

TNetTCP::~TNetTCP()
{
    // The channels go first: their destructors still use the layer and the handle map.
    m_channels.clear();
    m_layer.reset();
}

int TNetTCP::OpenMedia(bool open)
{
    if (!open) {
        // CloseSocket needs the layer, so it is released only after this loop. The channels stay
        // listed until a later Cycle.
        for (const auto& channel : m_channels)
            if (channel->m_socket != kNoSocket) channel->CloseSocket(kNetEnd);
        m_layer.reset();
        return kNetOk;
    }
    if (m_layer == nullptr) m_layer = std::make_unique<TSocketLayer>(m_loop);
    return kNetOk;
}

// The reference stays valid while the list grows, until a Cycle frees the channel. A new channel
// has no socket and nothing to send, which counts as idle, so it must be opened before the next
// Cycle.
TCvTCP& TNetTCP::CreateChannel(const TParamRecord& record, TCvTCP* parent)
{
    m_channels.push_back(std::make_unique<TCvTCP>(*this, record, parent));
    return *m_channels.back();
}

void TNetTCP::Cycle()
{
    // Retries what earlier write notices left queued.
    for (std::size_t i = 0; i < m_channels.size(); ++i) m_channels[i]->Tick();
    std::erase_if(m_channels, [this](const std::unique_ptr<TCvTCP>& channel) {
        if (!channel->IsIdle()) return false;
        // A listener that goes takes its links' parent with it: they stay, without a parent.
        for (const auto& other : m_channels)
            if (other->m_parent == channel.get()) other->m_parent = nullptr;
        return true;
    });
}

void TNetTCP::OnSocketEvent(const TSocketNotice& notice)
{
    // The channel of the socket, found by its handle: an event costs the same however many links there are.
    if (const auto found = m_bySocket.find(notice.socket); found != m_bySocket.end())
        found->second->OnSocketEvent(notice);
}

// ---- Connections ----
TParamRecord CreateAddress(const TNetTCP* network, const TConnexionTCP& connection, bool (*isLocal)(TAddr))
{
    TParamRecord record = connection.record;
    record.mediaKind = 2;
    record.localPort = connection.hotePort;
    record.address = 0;
    record.targetAddress = 0;
    record.targetPort = 0;
    // isLocal is asked last, only for an HTTP client on a network that uses a proxy.
    if (network != nullptr && network->proxyUsed && record.protocolId == 8 && record.mode == kModeClient
        && !isLocal(connection.destIP)) {
        record.remotePort = network->proxyHPort;
        record.address = network->proxyHIP;
        record.targetPort = connection.destPort;
        record.targetAddress = connection.destIP;
    }
    // Still 0 when no proxy was chosen, and also when the proxy's own address is 0: both go
    // straight to the destination.
    if (record.address == 0) {
        record.remotePort = connection.destPort;
        record.address = connection.destIP;
        record.targetAddress = 0;
    }
    return record;
}

void NetTCPCreateDefaultConnexions(TNetTCP& network, std::uint32_t createSet, std::uint32_t enableSet)
{
    struct TRow {
        const char* name;
        int protocol;
        int mode;
        std::uint16_t hotePort;
        std::uint16_t destPort;
    };
    // Columns are name, protocol, mode, local port and destination port. Mode 2 rows listen, mode
    // 1 rows are clients.
    static constexpr std::array<TRow, 6> kRows = { {
        { "FTP", 10, 2, 21, 0 },
        { "TELNET", 1, 2, 23, 0 },
        { "HTTP", 8, 2, 80, 0 },
        { "QOP", 3, 2, 81, 0 },
        { "SMTP", 9, 1, 25, 25 },
        { "DNS", 12, 1, 53, 53 },
    } };
    for (const TRow& row : kRows) {
        // A createSet of 264 (256 + 8, bits 8 and 3) sets up HTTP and QOP only. A bit set in
        // enableSet alone has no effect.
        if ((createSet & (1U << row.protocol)) == 0) continue;
        auto found = std::ranges::find(network.connections, std::string(row.name), &TConnexionTCP::name);
        if (found == network.connections.end()) {
            network.connections.push_back({});
            // push_back may move the list, so the iterator is taken anew.
            found = network.connections.end() - 1;
        }
        // An existing connection keeps its destIP, the one address field not written here.
        TConnexionTCP& c = *found;
        c.name = row.name;
        c.autoStart = true;
        c.retryDelay = 4;
        c.domain = ":";
        c.record = RecordBuild(kNetClassEthernet, row.protocol, "", row.mode, 0, "", "");
        c.hotePort = row.hotePort;
        c.destPort = row.destPort;
        c.enabled = (enableSet & (1U << row.protocol)) != 0;
        // No FTP server or console in the control: switched on, they end at once.
        c.status = c.enabled && (row.protocol == 10 || row.protocol == 1) ? kNetNotCarried : kNetOk;
    }
}

} // namespace corvane
