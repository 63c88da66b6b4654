#include "ipnet/Net_TCPWin.h"

#include "ipstack/TcpipContext.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <new>

namespace {

constexpr std::uint8_t kMulticastProtocol = 27;
constexpr TIPAddr kMulticastGroup = 0xEA050607; // 234.5.6.7
constexpr std::size_t kTraceMax = 255;

struct TErrorTextRow {
    TSocketError code;
    const char* text;
};

// Texts are Windows-1252 bytes inside the program ("\xE9" is e acute).
constexpr TErrorTextRow kErrorTexts[] = {
    { 0, "Ok" },
    { 10004, "Blocking Call Canceled" },
    { 10009, "Bad File" },
    { 10013, "Requested Broadcast Address" },
    { 10014, "Param Size Fault" },
    { 10022, "Invalide" },
    { 10024, "No File Descriptors Available" },
    { 10035, "Would Block" },
    { 10036, "In Progress" },
    { 10037, "Already" },
    { 10038, "Not Socked" },
    { 10039, "Destination Address Required" },
    { 10040, "Message Size" },
    { 10041, "Prototype" },
    { 10042, "Option Not Supported" },
    { 10043, "Protocol Not Supported" },
    { 10044, "Socket Not Supported" },
    { 10045, "Not Supported" },
    { 10046, "Address Protocol Not Supported" },
    { 10047, "Address Family Not Supported" },
    { 10048, "Address In Use" },
    { 10049, "Address Not Avail" },
    { 10050, "Net Down" },
    { 10051, "Net Unreach" },
    { 10052, "Net Reset" },
    { 10053, "Connexion Aborted" },
    { 10054, "Connexion Reset" },
    { 10055, "No Buffer Space" },
    { 10056, "Already Connected" },
    { 10057, "Not Connected" },
    { 10058, "ShutDown" },
    { 10059,
        "Too Many R\xE9"
        "ference" },
    { 10060, "Time-Out" },
    { 10061, "Connexion Refused" },
    { 10062, "Loop" },
    { 10063, "Name Too Long" },
    { 10064, "Host Down" },
    { 10065, "Host Unreach" },
    { 10066, "Not Empty" },
    { 10067, "Proclim" },
    { 10068, "Users" },
    { 10069, "DQuot" },
    { 10070, "Stale" },
    { 10071, "Remote" },
    { 10091, "Not Ready" },
    { 10092, "Not Supported" },
    { 10093, "Not Initialised" },
    { 10101, "Deconnexion" },
    { 11001, "Host Not Found" },
    { 11002, "Try Again" },
    { 11003, "No Recovery" },
    { 11004, "No Data" },
};

// Appends to the line the first bytes of a transfer for the monitor (at most `limit`), secrets masked on
// the bytes as they came (a secret cut by the end of a transfer is masked in the next one too); control
// characters left out (received) or shown as "_" (sent). A block sent that empties the queue ends what its
// sender queued.
void TraceBytes(TNetMonitorLine& line, TCv& channel, TTraceKind kind, std::span<const std::uint8_t> bytes,
    TBlockEnd end = TBlockEnd::Open, std::size_t limit = kTraceMax)
{
    NetMonitorBytes(line, channel.SecretScan(kind),
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        kind == TTraceKind::Sent ? TNetControlBytes::Underscore : TNetControlBytes::Drop, limit, {}, end);
}

// "(L:<count>)<TAB>", the start of the line of a transfer.
void StartTraceLine(TNetMonitorLine& line, std::size_t count)
{
    char digits[24];
    char* end = std::to_chars(std::begin(digits), std::end(digits), count).ptr;
    line.text.assign("(L:");
    line.text.append(digits, static_cast<std::size_t>(end - digits));
    line.text.append(")\t");
}

bool Monitoring(const TCv& channel)
{
    return NetMonitoringOn() && channel.Network() != nullptr && channel.Network()->Monitor();
}

} // namespace

std::string SocketErrorText(TSocketError code)
{
    for (const TErrorTextRow& row : kErrorTexts)
        if (row.code == code) return row.text;
    return "Socket (" + std::to_string(code) + ")";
}

TStatus SocketConnectStatus(TSocketError code)
{
    switch (code) {
    case kWsaEFault:
    case kWsaEDestAddrReq:
    case kWsaEAddrNotAvail:
        return TStatus::ErrorParam;
    case kWsaEAddrInUse:
    case kWsaEIsConn:
        return TStatus::Busy;
    case kWsaENoBufs:
        return TStatus::Full;
    case kWsaETimedOut:
        return TStatus::TimeOut;
    case kWsaEConnRefused:
        return TStatus::Refused;
    default:
        return TStatus::ErrorMedia;
    }
}

// ---- network -------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodNetIPWindows, TNodNetIP, ClassInfo(1, 0, 98, 0))

TNodNetIPWindows::TNodNetIPWindows()
    : m_alive(std::make_shared<bool>(true))
{ }

TNodNetIPWindows::~TNodNetIPWindows()
{
    m_alive.reset();
    for (TCvTCPWin* link : m_pumpList) link->m_pumpQueued = false;
    m_pumpList.clear();
    // Channels still linked (a network freed without its stop) close their sockets on the window: free
    // them while it exists.
    Reap();
    CloseAll(TStatus::Abort);
    Reap();
    m_window.reset();
}

void TNodNetIPWindows::AttachLoop(TEventLoop* loop) { TcpipContext().loop = loop; }

TEventLoop* TNodNetIPWindows::AttachedLoop() { return TcpipContext().loop; }

void TNodNetIPWindows::SetExceptionHook(TExceptionHook hook) { TcpipContext().exceptionHook = std::move(hook); }

void TNodNetIPWindows::OpenMedia(bool on, TRunState& status, TStatus& error)
{
    TNodNetIP::OpenMedia(on, status, error);
    if (on) {
        if (m_window == nullptr) {
            if (TcpipContext().loop == nullptr) {
                error = TStatus::ErrorMemory;
            } else {
                m_window = std::make_unique<TSocketWindow>(*TcpipContext().loop);
                MonitorLine(TTraceKind::Event, "=> Open  R\xE9seau TCP/IP", nullptr, 0);
            }
        }
        if (m_window != nullptr && error == TStatus::Ok)
            status = TRunState::Run;
        else
            MonitorLine(TTraceKind::Error, "## Error When Open R\xE9seau TCP/IP", nullptr, 0);
        return;
    }
    if (m_window != nullptr) {
        // The channels were closed before the medium; what is left in the reap list still refers to
        // its sockets by number only.
        Reap();
        for (TCvTCPWin* link : m_pumpList) link->m_pumpQueued = false;
        m_pumpList.clear();
        m_window.reset();
        MonitorLine(TTraceKind::Event, "=> Close R\xE9seau TCP/IP " + ::StatusText(TStatus::Disabled), nullptr, 0);
    }
}

std::unique_ptr<TCv> TNodNetIPWindows::CreateChannel(const ConnParams& params)
{
    return std::make_unique<TCvTCPWin>(params);
}

void TNodNetIPWindows::Deliver(TCvTCPWin& channel, const TSocketNotice& event)
{
    try {
        channel.HandleSocketEvent(event);
    } catch (...) {
        if (TcpipContext().exceptionHook)
            TcpipContext().exceptionHook(std::current_exception());
        else
            std::fprintf(
                stderr, "Dorvan-Tool: an error escaped the handling of a socket event of %s\n", GetRootPath().c_str());
    }
}

bool TNodNetIPWindows::IsListeningOn(std::uint16_t port) const
{
    for (const auto& channel : Channels()) {
        const TCnxKind kind = channel->Kind();
        if (kind != TCnxKind::MultiServer && kind != TCnxKind::MonoServer) continue;
        const auto* link = static_cast<const TCvTCPWin*>(channel.get());
        if (!link->IsUDP() && link->Local().port == port && link->IsListening()) return true;
    }
    return false;
}

TBuffer& TNodNetIPWindows::ReadArea()
{
    if (m_readArea == nullptr) m_readArea = std::make_unique<TBuffer>(TCvTCPWin::kReadChunk, 0);
    m_readArea->Clear();
    if (m_readArea->Capacity() < TCvTCPWin::kReadChunk) m_readArea->Reserve(TCvTCPWin::kReadChunk);
    return *m_readArea;
}

void TNodNetIPWindows::TakeRoom(TBuffer& room, std::size_t wanted)
{
    if (room.Capacity() != 0 || !room.IsEmpty()) return;
    TBuffer* best = nullptr;
    for (const auto& spare : m_spareRooms) {
        const std::size_t capacity = spare->Capacity();
        if (capacity == 0) continue;
        const bool fits = capacity >= wanted;
        if (best == nullptr || (fits && (best->Capacity() < wanted || capacity < best->Capacity()))
            || (!fits && best->Capacity() < wanted && capacity > best->Capacity()))
            best = spare.get();
    }
    if (best != nullptr) room.Swap(best);
}

void TNodNetIPWindows::GiveRoom(TBuffer& room)
{
    if (room.Capacity() == 0) return;
    room.Clear();
    if (room.Capacity() <= kSpareRoomMax) {
        // The spare buffers are made once; each takes a block and gives back its own empty one.
        if (m_spareRooms.empty())
            for (std::size_t i = 0; i < kSpareRooms; ++i) m_spareRooms.push_back(std::make_unique<TBuffer>(0, 1024));
        for (const auto& spare : m_spareRooms) {
            if (spare->Capacity() != 0) continue;
            spare->Swap(&room);
            return;
        }
    }
    room.ClearShrink();
}

std::size_t TNodNetIPWindows::SpareRoomCount() const
{
    return static_cast<std::size_t>(std::count_if(
        m_spareRooms.begin(), m_spareRooms.end(), [](const auto& spare) { return spare->Capacity() != 0; }));
}

void TNodNetIPWindows::RequestPump(TCvTCPWin& channel)
{
    if (m_window == nullptr) return;
    if (!channel.m_pumpQueued) {
        channel.m_pumpQueued = true;
        m_pumpList.push_back(&channel);
    }
    if (m_pumpPosted) return;
    m_pumpPosted = true;
    std::weak_ptr<bool> alive = m_alive;
    m_window->Loop().Post([this, alive] {
        if (alive.expired()) return;
        m_pumpPosted = false;
        PumpAll();
    });
}

TNetMonitorLine TNodNetIPWindows::TakeMonitorLine()
{
    TNetMonitorLine line = std::move(m_monitorLine);
    m_monitorLine = {};
    line.text.clear();
    line.joined.clear();
    return line;
}

void TNodNetIPWindows::GiveMonitorLine(TNetMonitorLine&& line)
{
    // The joined room of a large block read whole goes back to the heap: only a line's worth is kept.
    if (line.joined.capacity() > kMonitorLineRoomMax) line.joined = {};
    m_monitorLine = std::move(line);
}

void TNodNetIPWindows::CancelPump(TCvTCPWin& channel)
{
    if (!channel.m_pumpQueued) return;
    channel.m_pumpQueued = false;
    std::erase(m_pumpList, &channel);
}

void TNodNetIPWindows::PumpAll()
{
    // Only the channels that queued bytes since the last pump: idle links cost nothing here.
    std::vector<TCvTCPWin*> links = std::exchange(m_pumpList, std::move(m_pumpWalked));
    m_pumpList.clear();
    for (TCvTCPWin* link : links) link->m_pumpQueued = false;
    if (m_window == nullptr) return;
    const std::weak_ptr<bool> alive = m_alive;
    for (TCvTCPWin* link : links) {
        // A link that closes during the walk leaves the list it is in (CancelPump); those taken out
        // above are still alive until the network's next reap.
        // The pump is a message of the loop, outside every handler: a link whose answer is all sent
        // and whose conversation has ended closes here, in the pass that sent it, before the client's
        // own close comes in (which would cost a wake-up, a read of the end and a change of the poll).
        if (!link->IsClosed()) (void)link->PumpSend(TCvTCPWin::TFinish::Now);
    }
    // The walked list's room is kept for the next turn (unless the walk ended the network).
    if (alive.expired()) return;
    links.clear();
    m_pumpWalked = std::move(links);
}

void TNodNetIPWindows::ReportBindFailure(const TNod* opener, TSockAddr local, TSocketError error)
{
    if (!m_bindReported.insert(local.port).second) return;
    std::string who = opener != nullptr ? opener->GetRootPath() : GetRootPath();
    std::fprintf(
        stderr, "Dorvan-Tool: connection %s: %s\n", who.c_str(), TSocketWindow::BindFailureText(local, error).c_str());
    std::fflush(stderr);
}

// ---- channel -------------------------------------------------------------------------------------------

TCvTCPWin::TCvTCPWin(const ConnParams& params)
    : TCvIP(params)
{ }

TCvTCPWin::~TCvTCPWin()
{
    m_alive.reset();
    CloseSocket();
}

TNodNetIPWindows* TCvTCPWin::WinNetwork() const
{
    TNodNet* network = Network();
    return network != nullptr ? static_cast<TNodNetIPWindows*>(network) : nullptr;
}

TSocketWindow* TCvTCPWin::Window() const
{
    TNodNetIPWindows* network = WinNetwork();
    return network != nullptr ? network->Window() : nullptr;
}

TSocketError TCvTCPWin::SelectEvents(TSocketEventMask events)
{
    TSocketWindow* window = Window();
    TNodNetIPWindows* network = WinNetwork();
    if (window == nullptr || network == nullptr || m_socket == kInvalidSocket) return kWsaENotSock;
    // The handler lives as long as the socket: the channel closes its socket before it goes, and the
    // layer drops the handler with the socket.
    return window->AsyncSelect(
        m_socket, events, [this, network](const TSocketNotice& event) { network->Deliver(*this, event); });
}

void TCvTCPWin::TakeSocket(int socket)
{
    m_socket = socket;
    // An accepted socket reports to the listener's handler until it gets its own.
    constexpr TSocketEventMask kEvents = TSocketEventKind::Read | TSocketEventKind::Write | TSocketEventKind::Oob
        | TSocketEventKind::Connect | TSocketEventKind::Close;
    if (socket != kInvalidSocket) (void)SelectEvents(kEvents);
}

bool TCvTCPWin::IsListening() const
{
    TSocketWindow* window = Window();
    return window != nullptr && m_socket != kInvalidSocket && !IsClosed() && window->IsListening(m_socket);
}

void TCvTCPWin::CloseSocket()
{
    if (m_pumpQueued) {
        if (TNodNetIPWindows* network = WinNetwork()) network->CancelPump(*this);
    }
    if (m_socket == kInvalidSocket) return;
    if (TSocketWindow* window = Window()) (void)window->ShutdownAndClose(m_socket);
    m_socket = kInvalidSocket;
}

void TCvTCPWin::Event(TTeleEvent kind)
{
    TCvIP::Event(kind);
    switch (kind) {
    case TTeleEvent::Opened:
        m_receive = std::make_unique<TBuffer>(0, 1024);
        m_socket = kInvalidSocket;
        ClearAddresses();
        m_writable = false;
        m_holdReceive = false;
        m_readPending = false;
        m_sendDeadline = NowLocal() + kSendStall;
        break;
    case TTeleEvent::Closing:
        CloseSocket();
        // A handler may close the channel while it reads the receive buffer: it goes after the read.
        if (!m_inReceive) m_receive.reset();
        break;
    case TTeleEvent::Tick:
        if (IsClosed()) break;
        (void)PumpSend();
        if (Kind() != TCnxKind::Accepted || IsClosed() || Unsent() != 0) break;
        // An accepted link whose conversations wait only for bytes sleeps until the first of their
        // deadlines: its socket's events and its sends wake it before.
        if (const std::int32_t wake = QuietUntil(); wake != 0) {
            SleepUntil(wake);
            break;
        }
        // Otherwise, quiet for a while (nothing sent or received, nothing queued), it is served every
        // 100 ms; its next event brings it back to every tick.
        if (!SlowTick() && Uptime() - ActivityTime() >= kQuietSeconds) SetSlowTick(true);
        break;
    }
}

std::int32_t TCvTCPWin::QuietUntil() const
{
    if (m_holdReceive || m_readPending || m_finishPosted || m_inReceive || Handlers().empty()) return 0;
    std::int32_t wake = INT32_MAX;
    for (const auto& handler : Handlers()) {
        if (handler->IsClosed() || handler->State() != TRunState::Run || handler->Sockets().empty()) return 0;
        for (const auto& socket : handler->Sockets()) {
            const std::int32_t quiet = socket->IsClosed() ? 0 : socket->QuietUntil();
            if (quiet == 0) return 0;
            wake = std::min(wake, quiet);
        }
    }
    // The server's watchdog closes a link silent for its limit: it must find it awake by then.
    if (const std::int32_t limit = Params().WDServer; limit > 0)
        wake = std::min(wake, std::max(OpenTime(), ActivityTime()) + limit + 1);
    return wake;
}

void TCvTCPWin::HoldReceive(bool hold)
{
    if (hold == m_holdReceive) return;
    m_holdReceive = hold;
    if (hold || !m_readPending) return;
    // What arrived while held is read from a message of the loop, never from inside the handler that
    // releases (it may still be in its own receive).
    m_readPending = false;
    TSocketWindow* window = Window();
    if (window == nullptr) return;
    std::weak_ptr<bool> alive = m_alive;
    window->Loop().Post([this, alive] {
        if (alive.expired() || IsClosed() || m_holdReceive) {
            if (!alive.expired() && m_holdReceive) m_readPending = true;
            return;
        }
        (void)ReadSocket();
    });
}

bool TCvTCPWin::IsBusy() const { return const_cast<TCvTCPWin*>(this)->PumpSend(); }

bool TCvTCPWin::IsIdle() const
{
    if (SendBuffer() == nullptr) return true;
    auto pending = static_cast<std::uint32_t>(Unsent());
    if (pending < m_lastPending) m_sendDeadline = NowLocal() + kSendStall;
    m_lastPending = pending;
    if (FirstHandler() != nullptr) return false;
    return pending == 0 || NowLocal() > m_sendDeadline;
}

int TCvTCPWin::MaxFrame() const
{
    // A fixed size: the socket's send buffer says nothing of a frame (Linux reports twice what was set,
    // and its default is hundreds of kilobytes), and the protocols that cut their messages to it (QOP)
    // must cut them the same way on every link. 8192 is the send buffer the Windows sockets gave.
    return kMaxFrame;
}

TStatus TCvTCPWin::Connect(TCnxKind kind, TIPAddr address, bool udp, std::uint16_t localPort, std::uint16_t remotePort)
{
    SetUDP(udp);
    ClearAddresses();
    if (m_socket != kInvalidSocket) {
        (void)CheckConnected();
        return TStatus::Ok;
    }
    TStatus status = TStatus::ErrorMedia;
    TSocketWindow* window = Window();
    int socket = kInvalidSocket;
    if (window != nullptr && window->Open(udp, socket) == kSocketOk) {
        m_socket = socket;
        (void)window->SetKeepAlive(socket, true);
        if (kind == TCnxKind::Customer) {
            if (localPort != 0) (void)window->Bind(socket, TSockAddr { 0, localPort });
            constexpr TSocketEventMask kEvents = TSocketEventKind::Read | TSocketEventKind::Write
                | TSocketEventKind::Oob | TSocketEventKind::Connect | TSocketEventKind::Close;
            if (SelectEvents(kEvents) == kSocketOk) {
                if (Params().ProtocolId == kMulticastProtocol) {
                    (void)window->SetMulticastLoop(socket, false);
                    (void)window->SetMulticastTtl(socket, 64);
                }
                TSocketError error = window->Connect(socket, TSockAddr { address, remotePort });
                // A destination refused at once (0.0.0.0, a port 0) gives the close reason that a
                // refused connect gives later.
                status = error == kSocketOk || error == kWsaEWouldBlock ? TStatus::Ok : SocketConnectStatus(error);
            }
        } else if (kind == TCnxKind::MultiServer || kind == TCnxKind::MonoServer) {
            // A server without a port would listen on one chosen by chance, which no client knows; unless
            // another conversation opens it and tells its peer the port (an FTP passive data link).
            TNodNetIPWindows* network = WinNetwork();
            const bool anyPort
                = network != nullptr && (network->SystemChosenPorts() || network->Requester() != nullptr);
            TSocketError error
                = localPort == 0 && !anyPort ? kWsaEInval : window->Bind(socket, TSockAddr { address, localPort });
            if (error != kSocketOk) {
                if (network != nullptr) network->ReportBindFailure(Opener(), TSockAddr { address, localPort }, error);
            } else {
                if (network != nullptr) network->BindSucceeded(localPort);
                (void)CheckConnected();
                if (udp) {
                    if (SelectEvents(SocketEventBit(TSocketEventKind::Read)) == kSocketOk) {
                        status = TStatus::Ok;
                        if (Params().ProtocolId == kMulticastProtocol) {
                            std::string_view logOn = Params().LogOn;
                            std::string_view first = logOn.substr(0, logOn.find('|'));
                            TIPAddr where = first.empty() ? Local().address : IPAddrFromText(first);
                            if (window->JoinMulticastGroup(socket, kMulticastGroup, where) != kSocketOk)
                                status = TStatus::ErrorMedia;
                        }
                    }
                } else {
                    constexpr TSocketEventMask kEvents = TSocketEventKind::Read | TSocketEventKind::Write
                        | TSocketEventKind::Oob | TSocketEventKind::Accept | TSocketEventKind::Connect
                        | TSocketEventKind::Close;
                    if (SelectEvents(kEvents) == kSocketOk) {
                        TSocketError listen = window->Listen(socket, kListenBacklogMax);
                        if (listen == kSocketOk || listen == kWsaEWouldBlock) status = TStatus::Ok;
                    }
                }
            }
        }
    }
    if (status == TStatus::Ok || status == TStatus::Wait)
        (void)CheckConnected();
    else
        Trace(TTraceKind::Error, "## Error OpenConnexion, " + ::StatusText(status), nullptr);
    return status;
}

void TCvTCPWin::OnSocketError(TStatus reason)
{
    TCvIP::OnSocketError(reason);
    CloseSocket();
}

bool TCvTCPWin::CheckConnected()
{
    TSocketWindow* window = Window();
    if (window == nullptr || m_socket == kInvalidSocket) return false;
    TSockAddr local;
    TSockAddr remote;
    if (window->LocalEndpoint(m_socket, local) != kSocketOk) return false;
    bool connected = window->PeerEndpoint(m_socket, remote) == kSocketOk;
    SetAddresses(local, connected ? remote : TSockAddr {});
    return connected;
}

TStatus TCvTCPWin::Send(TBuffer& buffer, TMessagerie& handler)
{
    // Room for what an answer may queue (up to the send limit): the largest spare.
    if (TBuffer* send = SendBuffer(); send != nullptr && !buffer.IsEmpty())
        if (TNodNetIPWindows* network = WinNetwork()) network->TakeRoom(*send, kSendLimit);
    return TCvIP::Send(buffer, handler);
}

void TCvTCPWin::SetNoDelay()
{
    TSocketWindow* window = Window();
    if (window != nullptr && m_socket != kInvalidSocket && !IsUDP()) (void)window->SetNoDelay(m_socket, true);
}

void TCvTCPWin::NotifyWhenDrained()
{
    m_notifyDrained = true;
    if (Unsent() == 0) PostDrained();
}

void TCvTCPWin::PostDrained()
{
    m_notifyDrained = false;
    TSocketWindow* window = Window();
    if (window == nullptr) return;
    std::weak_ptr<bool> alive = m_alive;
    window->Loop().Post([this, alive] {
        if (alive.expired() || IsClosed() || Unsent() != 0) return;
        // The link's one conversation hears it (the socket may close the link: nothing is touched after).
        for (const auto& handler : Handlers())
            if (!handler->Sockets().empty()) {
                handler->Sockets().front()->LinkDrained();
                return;
            }
    });
}

bool TCvTCPWin::NoDelay() const
{
    const TSocketWindow* window = Window();
    return window != nullptr && m_socket != kInvalidSocket && window->NoDelay(m_socket);
}

void TCvTCPWin::SendQueued()
{
    SetSlowTick(false);
    Wake();
    m_sendDeadline = NowLocal() + kSendStall;
    if (TNodNetIPWindows* network = WinNetwork()) network->RequestPump(*this);
}

void TCvTCPWin::TraceEvent(std::string_view name, TSocketError error)
{
    if (!Monitoring(*this)) return;
    Trace(TTraceKind::Event, std::string(name) + " (" + SocketErrorText(error) + ")", nullptr);
}

void TCvTCPWin::HandleSocketEvent(const TSocketNotice& event)
{
    if (IsClosed() || m_socket == kInvalidSocket || event.socket != m_socket) return;
    SetSlowTick(false);
    Wake();
    const TSocketError error = event.error;
    switch (event.kind) {
    case TSocketEventKind::Read:
        if (error != kSocketOk)
            OnSocketError(TStatus::ErrorMedia);
        else if (m_holdReceive)
            m_readPending = true; // the bytes wait in the kernel until the handler lets go
        else
            (void)ReadSocket();
        break;
    case TSocketEventKind::Write:
        TraceEvent("FD_WRITE", error);
        if (error != kSocketOk) {
            OnSocketError(TStatus::ErrorMedia);
            break;
        }
        SetState(TRunState::Run);
        m_writable = true;
        (void)PumpSend();
        break;
    case TSocketEventKind::Oob:
        TraceEvent("FD_OOB", error);
        if (error != kSocketOk) OnSocketError(TStatus::ErrorMedia);
        break;
    case TSocketEventKind::Accept:
        TraceEvent("FD_ACCEPT", error);
        if (error != kSocketOk)
            OnSocketError(TStatus::ErrorMedia);
        else
            AcceptConnection();
        break;
    case TSocketEventKind::Connect:
        TraceEvent("FD_CONNECT", error);
        if (error == kSocketOk)
            SetState(TRunState::Run);
        else
            OnSocketError(SocketConnectStatus(error));
        break;
    case TSocketEventKind::Close:
        while (ReadSocket()) { }
        TraceEvent("FD_CLOSE", error);
        if (IsClosed()) break;
        if (error == kSocketOk || error == kWsaEConnReset) {
            while (ReadSocket()) { }
            if (!IsClosed()) OnSocketError(TStatus::End);
        } else if (error == kWsaEConnAborted || error == kWsaETimedOut) {
            OnSocketError(TStatus::TimeOut);
        } else {
            OnSocketError(TStatus::ErrorMedia);
        }
        break;
    }
}

bool TCvTCPWin::ReadSocket()
{
    TSocketWindow* window = Window();
    TNodNetIPWindows* network = WinNetwork();
    if (window == nullptr || network == nullptr || m_socket == kInvalidSocket || IsClosed()) return false;
    if (m_holdReceive) {
        m_readPending = true;
        return false;
    }
    // The network's read area, unless a handler holds it (a read inside its call): then one of this
    // read's own.
    std::unique_ptr<TBuffer> own;
    TBuffer* area = nullptr;
    if (network->m_readAreaBusy) {
        own = std::make_unique<TBuffer>(kReadChunk, 0);
        area = own.get();
    } else {
        area = &network->ReadArea();
    }
    std::size_t count = 0;
    (void)window->Recv(m_socket, area->Data(), area->Capacity(), count);
    if (count == 0) return false;
    if (State() != TRunState::Run || m_receive == nullptr) return true; // read and dropped
    area->Resize(count); // the bytes are there already: only the size is set
    if (Monitoring(*this)) {
        TNetMonitorLine line = network->TakeMonitorLine();
        StartTraceLine(line, count);
        TraceBytes(line, *this, TTraceKind::Received, { area->Data(), count });
        Trace(TTraceKind::Received, line.text, nullptr, TLineSecrets::Masked);
        network->GiveMonitorLine(std::move(line));
    }
    // Bytes that a handler left wait in the link's own room: the new ones join them there. Otherwise the
    // handler reads the area itself, and only what it leaves is kept.
    TBuffer* handed = area;
    if (!m_receive->IsEmpty()) {
        // What the peer sends is held until the owner reads it: memory running out is the connection's failure.
        if (m_receive->TryAppend(area->Bytes(), kMaxBlockSize) != TStatus::Ok) {
            area->Clear();
            OnSocketError(TStatus::ErrorMemory);
            return true;
        }
        area->Clear();
        handed = m_receive.get();
    }
    {
        struct TAreaHeld {
            bool& busy;
            bool held;
            ~TAreaHeld()
            {
                if (held) busy = false;
            }
        } areaHeld { network->m_readAreaBusy, handed == area && own == nullptr };
        if (areaHeld.held) network->m_readAreaBusy = true;
        // Cleared however the handler leaves (an exception goes on to the network's hook).
        struct TReceiving {
            TCvTCPWin& channel;
            explicit TReceiving(TCvTCPWin& c)
                : channel(c)
            {
                channel.m_inReceive = true;
            }
            ~TReceiving()
            {
                channel.m_inReceive = false;
                if (channel.IsClosed()) channel.m_receive.reset();
            }
        } receiving(*this);
        (void)OnReceive(*handed);
    }
    if (handed == area) {
        // What the handler left is the link's, in a room of its own.
        if (!area->IsEmpty() && m_receive != nullptr && !IsClosed()) {
            network->TakeRoom(*m_receive, area->Size());
            if (m_receive->TryAppend(area->Bytes(), kMaxBlockSize) != TStatus::Ok) OnSocketError(TStatus::ErrorMemory);
        }
        area->Clear();
    }
    // A link waiting for its next bytes holds no room: what the handler took goes back at once.
    if (m_receive != nullptr && m_receive->IsEmpty()) network->GiveRoom(*m_receive);
    FinishIfDone();
    return true;
}

bool TCvTCPWin::ConversationOver() const
{
    if (IsClosed() || Kind() != TCnxKind::Accepted || Unsent() != 0) return false;
    for (const auto& handler : Handlers())
        if (!handler->Sockets().empty()) return false;
    return true;
}

void TCvTCPWin::FinishIfDone(TFinish finish)
{
    // A link the server accepted whose conversation has ended (its handlers hold no socket any more)
    // and whose answer is all sent closes now, not at the network's next scan: at once when the caller
    // runs outside every handler, else from a message of this loop pass, outside whatever call noticed
    // the end.
    if (!ConversationOver()) return;
    if (finish == TFinish::Now) {
        Close(TStatus::Ok);
        return;
    }
    if (m_finishPosted) return;
    TSocketWindow* window = Window();
    if (window == nullptr) return;
    m_finishPosted = true;
    std::weak_ptr<bool> alive = m_alive;
    window->Loop().Post([this, alive] {
        if (alive.expired()) return;
        m_finishPosted = false;
        if (IsClosed() || Unsent() != 0) return;
        for (const auto& handler : Handlers())
            if (!handler->Sockets().empty()) return;
        Close(TStatus::Ok);
    });
}

bool TCvTCPWin::PumpSend(TFinish finish)
{
    TBuffer* send = SendBuffer();
    TSocketWindow* window = Window();
    if (!m_writable || send == nullptr || window == nullptr || m_socket == kInvalidSocket) return false;
    // All of it: the kernel takes what fits, and the layer reports a Write when room comes back. The
    // copied bytes go first, then a static span queued after them, both in one call (an answer's head
    // and the body that follows it leave together).
    // One line for what one call sent, as for bytes copied whole: the static span's part is scanned after
    // the copied part (the scan carries from one to the other) and shown after it, up to the line's length.
    const auto trace = [&](std::span<const std::uint8_t> copied, TBlockEnd copiedEnd,
                           std::span<const std::uint8_t> kept, TBlockEnd keptEnd) {
        if ((copied.empty() && kept.empty()) || !Monitoring(*this)) return;
        TNodNetIPWindows* network = WinNetwork();
        TNetMonitorLine line = network != nullptr ? network->TakeMonitorLine() : TNetMonitorLine {};
        StartTraceLine(line, copied.size() + kept.size());
        const std::size_t start = line.text.size();
        if (!copied.empty()) TraceBytes(line, *this, TTraceKind::Sent, copied, copiedEnd);
        if (!kept.empty()) {
            // The end of a whole message carries nothing to the next block: it is scanned only for the room
            // the line has left (none after a head of a full line's length).
            const std::size_t shown = line.text.size() - start;
            const bool wholeEnd = keptEnd == TBlockEnd::Message && SecretScan(TTraceKind::Sent).wholeMessages;
            TraceBytes(line, *this, TTraceKind::Sent, kept, keptEnd,
                wholeEnd ? kTraceMax - std::min(shown, kTraceMax) : kTraceMax);
            if (line.text.size() - start > kTraceMax) line.text.resize(start + kTraceMax);
        }
        Trace(TTraceKind::Sent, line.text, nullptr, TLineSecrets::Masked);
        if (network != nullptr) network->GiveMonitorLine(std::move(line));
    };
    bool progress = false;
    for (std::span<const std::uint8_t> next = NextUnsent(); !next.empty(); next = NextUnsent()) {
        const bool copied = next.data() != StaticUnsent().data();
        const std::span<const std::uint8_t> after = copied ? StaticUnsent() : std::span<const std::uint8_t>();
        std::size_t sent = 0;
        (void)window->Send(m_socket, next, after, sent);
        if (sent == 0) break;
        // Whether this send took everything queued: the last bytes traced then end what the sender queued.
        const bool drained = sent >= Unsent();
        const std::size_t fromNext = std::min(sent, next.size());
        trace(next.first(fromNext), drained && fromNext == sent ? TBlockEnd::Message : TBlockEnd::Open,
            after.first(sent - fromNext), drained ? TBlockEnd::Message : TBlockEnd::Open);
        MarkSent(sent);
        progress = true;
        if (sent < next.size() + after.size()) break;
    }
    if (!progress) return false;
    if (Unsent() == 0) {
        // All sent: the room goes back, and the next answer takes one again.
        if (TNodNetIPWindows* network = WinNetwork())
            network->GiveRoom(*send);
        else
            send->ClearShrink();
        if (m_notifyDrained) PostDrained();
        FinishIfDone(finish);
    }
    return true;
}

void TCvTCPWin::AcceptConnection()
{
    TSocketWindow* window = Window();
    if (window == nullptr || m_socket == kInvalidSocket) return;
    SetState(TRunState::Run);
    // Every connection waiting, up to a batch: the listener's next event brings the rest.
    for (int taken = 0; taken < kAcceptBatch && !IsClosed() && m_socket != kInvalidSocket; ++taken) {
        int accepted = kInvalidSocket;
        // Would block: the queue is empty. Out of descriptors: the layer pauses the listener.
        if (window->Accept(m_socket, accepted) != kSocketOk || accepted == kInvalidSocket) return;
        if (Kind() == TCnxKind::MonoServer) {
            // The single connection takes the listener's place: no further connection is accepted
            // until the channel is opened again.
            (void)window->Shutdown(m_socket);
            (void)window->Close(m_socket);
            m_socket = accepted;
            (void)CheckConnected();
            return;
        }
        if (Kind() == TCnxKind::Accepted || SubChannels().size() >= kMaxConnections) {
            // Full: the client hears a close at once instead of waiting in a queue nobody reads.
            (void)window->Close(accepted);
            continue;
        }
        auto agent = std::make_unique<TCvTCPWinAgent>(Params());
        TCvTCPWinAgent* raw = agent.get();
        TCvIP::CreateAgent(*this, std::move(agent));
        raw->Adopt(accepted);
        (void)raw->CheckConnected();
        TMessagerie* first = FirstHandler();
        TNod* connection = first != nullptr ? first->FirstConnexion() : nullptr;
        if (connection != nullptr) {
            ConnParams record;
            (void)raw->Open(connection, record);
        } else {
            raw->OnSocketError(TStatus::No);
        }
    }
}
