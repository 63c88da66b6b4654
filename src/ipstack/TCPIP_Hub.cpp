// The own stack's side of the IP hub: the receive and send queues, the socket table, the sweep, the
// counters and address translation.

#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TCPIP_TCP.h"
#include "ipstack/TCPIP_UDP.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Check.h"

#include <algorithm>
#include <cstdio>
#include <limits>

// ---- receiving -------------------------------------------------------------------------------------------

void TNodTCPIP::Dropped(TIPDrop why)
{
    // The count is taken before the hook runs, so a hook that reads the drop counters finds this
    // drop already included.
    ++m_drops[static_cast<std::size_t>(why)];
    if (m_errorHook) m_errorHook(why);
}

// Only datagrams still being reassembled count. Delivered ones can sit in the queue until the
// sweep takes them out, and they are inactive.
std::size_t TNodTCPIP::ReassemblyBytes() const
{
    std::size_t held = 0;
    for (const auto& datagram : m_rxQueue)
        if (datagram->IsActive()) held += datagram->HeldBytes();
    return held;
}

// Fragments belong together when interface, identification, protocol, source and destination all
// agree. Two hosts that both happen to use identification 7 are kept apart by their source
// address. Returns null when nothing is waiting, and the caller then starts a new datagram.
TIPDatagramRx* TNodTCPIP::FindReassembly(const IPv4Header& h, int index) const
{
    for (const auto& datagram : m_rxQueue) {
        const IPv4Header& k = datagram->header;
        if (datagram->IsActive() && datagram->InterfaceIndex() == index && k.identification == h.identification
            && k.protocol == h.protocol && k.source == h.source && k.destination == h.destination)
            return datagram.get();
    }
    return nullptr;
}

// Returns the sender's address for a datagram that got past the address check, even if it is then
// dropped for its protocol or for lack of a reassembly place. 0 means it was refused at the check
// itself.
TIPAddr TNodTCPIP::ReceiveDatagram(std::span<const std::uint8_t> bytes, int index)
{
    IPv4Header header;
    TNodNetIP* network = GetInterface(index);
    // The null test must come first, because the address comparison reads the network. With
    // translation enabled the destination is not compared at all, since a datagram may then be
    // meant for a host behind the hub.
    if (network == nullptr || !IPv4ReadHeader(bytes, header)
        || (!m_natEnabled && header.destination != network->Address() && header.destination != kIPAddrBroadcast)) {
        Dropped(TIPDrop::NotForUs);
        return 0;
    }
    header.interfaceIndex = static_cast<std::uint8_t>(index);
    // Counts every accepted IP packet, so a datagram in three fragments adds three. The counter
    // stops at its maximum rather than wrapping to 0.
    if (m_datagramsReceived < 0xFFFFFFFFu) ++m_datagramsReceived;
    // This comes before the reassembly limit below, so fragments of a datagram already waiting are
    // still taken when the limit is reached.
    if (TIPDatagramRx* pending = FindReassembly(header, index)) {
        pending->AddFragment(*this, bytes, header);
        return header.source;
    }
    std::unique_ptr<TIPDatagramRx> datagram;
    switch (header.protocol) {
    case TIPProtocol::UDP:
        datagram = std::make_unique<TIPDatagramRxUDP>(index);
        break;
    case TIPProtocol::TCP:
        datagram = std::make_unique<TIPDatagramRxTCP>(index);
        break;
    case TIPProtocol::ICMP:
        datagram = std::make_unique<TIPDatagramRxICMP>(index);
        break;
    case TIPProtocol::Other:
        Dropped(TIPDrop::Protocol);
        return header.source;
    }
    // A fragment that would open one reassembly too many is refused; a whole datagram always passes.
    if (header.IsFragment()) {
        // The queue's length would be the wrong measure: it may also hold delivered datagrams that
        // wait for the sweep.
        std::size_t waiting = 0;
        for (const auto& other : m_rxQueue) waiting += other->IsActive() ? 1 : 0;
        if (waiting >= kReassemblyDatagramsMax) {
            Dropped(TIPDrop::Fragment);
            return header.source;
        }
    }
    // The header of the fragment that arrives first, whichever part of the datagram it carries,
    // becomes the one FindReassembly compares later fragments with.
    datagram->header = header;
    // The reference stays good after the move and while the queue grows: the queue holds pointers,
    // and the datagram itself does not change place.
    TIPDatagramRx& added = *datagram;
    m_rxQueue.push_back(std::move(datagram));
    added.AddFragment(*this, bytes, header);
    // A whole datagram is delivered by now and holds no place in the queue, which every datagram received
    // searches for its reassembly: at a fast link's rate the queue would otherwise hold a tick's datagrams.
    // (Its delivery may have received others behind it: then it waits for the sweep.)
    if (!added.IsActive() && !m_rxQueue.empty() && m_rxQueue.back().get() == &added) m_rxQueue.pop_back();
    return header.source;
}

// ---- sending ---------------------------------------------------------------------------------------------

bool TNodTCPIP::QueueDatagram(int index, std::unique_ptr<TBuffer> data, TIPProtocol protocol, std::uint8_t priority,
    TTCPIPSocket* socket, TIPAddr destination, TIPAddr source)
{
    // The header's size is taken off the limit because data holds only the payload. On refusal the
    // buffer is freed with the parameter, so the caller cannot try again with the same one.
    if (data == nullptr || data->Size() > kIPv4MaxDatagram - kIPv4HeaderSize || m_txQueue.size() >= kSendQueueMax)
        return false;
    data->Seek(0);
    auto datagram = std::make_unique<TIPDatagramTx>(index, std::move(data), socket);
    IPv4Header& h = datagram->header;
    // The priority has three bits: 9 would be stored as 1.
    h.priority = priority & 0x07;
    h.protocol = protocol;
    h.identification = NextIdentification();
    h.timeToLive = m_timeToLive;
    h.source = source;
    h.destination = destination;
    h.interfaceIndex = static_cast<std::uint8_t>(index);
    datagram->SetDeadTime(Uptime() + TIPDatagramTx::kSendSeconds);
    m_txQueue.push_back(std::move(datagram));
    if (m_datagramsSent < 0xFFFFFFFFu) ++m_datagramsSent;
    // On a fast link the datagram may be written out and already gone from the queue when this
    // returns. On other links it waits until someone asks WriteNextFrame for it. True therefore
    // means accepted, not delivered.
    WriteToLink(index);
    return true;
}

// An empty writer turns the interface back into one whose frames are fetched through
// WriteNextFrame. Indexes run from 1 to kInterfaceMax, and others are ignored.
void TNodTCPIP::SetLinkWriter(int index, TLinkWriter writer)
{
    if (index < 1 || index > kInterfaceMax) return;
    m_linkWriters[static_cast<std::size_t>(index - 1)] = std::move(writer);
    // Datagrams queued before the writer was set go out now; otherwise they would wait for the
    // next one queued on this interface.
    WriteToLink(index);
}

bool TNodTCPIP::IsFastLink(int index) const
{
    return index >= 1 && index <= kInterfaceMax && m_linkWriters[static_cast<std::size_t>(index - 1)] != nullptr;
}

void TNodTCPIP::WriteToLink(int index)
{
    // A writer that queues again (it cannot: it only writes to its device) would be served by the loop
    // below, which runs until the interface has nothing left.
    if (m_writingLinks || !IsFastLink(index)) return;
    // One flag covers all interfaces because they share m_linkFrame: a nested call would overwrite
    // the frame that a writer is still reading. It also keeps the queue from being erased under
    // the outer loop.
    m_writingLinks = true;
    // Sized on each call, so a changed MTU applies from the next write on.
    m_linkFrame.resize(static_cast<std::size_t>(m_mtu));
    while (std::size_t n = WriteNextFrame(index, m_linkFrame))
        m_linkWriters[static_cast<std::size_t>(index - 1)]({ m_linkFrame.data(), n });
    // What went out holds no place in the send queue: at the rate of a fast link the queue's cap would
    // otherwise be reached between two sweeps. The sweep walks the queue by index but never queues
    // while it does.
    std::erase_if(m_txQueue, [](const auto& d) { return !d->IsActive(); });
    m_writingLinks = false;
}

bool TNodTCPIP::HasFrameFor(int index) const
{
    return std::any_of(m_txQueue.begin(), m_txQueue.end(),
        [index](const auto& d) { return d->IsActive() && d->InterfaceIndex() == index; });
}

// Serves the interface's datagrams in the order they were queued. A result of 0 means there is
// nothing to send, which is what ends the loop in WriteToLink.
std::size_t TNodTCPIP::WriteNextFrame(int index, std::span<std::uint8_t> frame)
{
    for (const auto& datagram : m_txQueue)
        if (datagram->IsActive() && datagram->InterfaceIndex() == index)
            return IPv4WriteHeader(*datagram, frame, static_cast<std::size_t>(m_mtu));
    return 0;
}

// ---- sockets ---------------------------------------------------------------------------------------------

TTCPIPSocket* TNodTCPIP::FindSocket(
    int index, TSockAddr local, TSockAddr remote, TSocketProtocol protocol, TFindSocket how) const
{
    // A lookup with the broadcast address as its local end accepts a socket on any local address;
    // the port must still match.
    auto localMatches = [&](const TTCPIPSocket& socket) {
        return local.address == kIPAddrBroadcast || socket.Local().address == local.address;
    };
    switch (how) {
    case TFindSocket::Exact:
        return FirstFiledSocket(TSocketKey { index, protocol, local.port, remote }, localMatches);
    case TFindSocket::Listener:
        break;
    }
    // A TCP socket that took a connection is no listener any more, though it was opened passively: a TCP
    // listener has no remote end. A UDP listener that answered a sender keeps hearing the others.
    if (protocol == TSocketProtocol::TCP)
        return FirstFiledSocket(TSocketKey { index, protocol, local.port, TSockAddr {} },
            [&](const TTCPIPSocket& socket) { return !socket.IsActiveOpen() && localMatches(socket); });
    // A UDP listener that has taken a sender as its remote end is filed under that sender, so a
    // key with an empty remote end would miss it. That is why these listeners have a list of their
    // own, searched without regard to the remote end.
    for (TTCPIPSocket* socket : m_udpListeners)
        if (socket->IsActive() && socket->InterfaceIndex() == index && socket->Protocol() == protocol
            && socket->Local().port == local.port && localMatches(*socket))
            return socket;
    return nullptr;
}

// The key is built from the socket's interface, protocol, local port and remote end. None of these
// may change while the socket is filed, or UnfileSocket looks under the wrong key and its check
// fails. The local address is not part of the key. Filing twice or filing an inactive socket does
// nothing.
void TNodTCPIP::FileSocket(TTCPIPSocket& socket)
{
    if (socket.m_filed || !socket.IsActive()) return;
    m_filed.emplace(
        TSocketKey { socket.InterfaceIndex(), socket.Protocol(), socket.Local().port, socket.Remote() }, &socket);
    socket.m_filed = true;
}

void TNodTCPIP::UnfileSocket(TTCPIPSocket& socket)
{
    if (!socket.m_filed) return;
    // Several sockets can share a key, for example on different local addresses, so the right one
    // is picked by its pointer.
    auto [it, end] = m_filed.equal_range(
        TSocketKey { socket.InterfaceIndex(), socket.Protocol(), socket.Local().port, socket.Remote() });
    while (it != end && it->second != &socket) ++it;
    Check(it != end, "a filed socket is missing from the hub's index");
    m_filed.erase(it);
    socket.m_filed = false;
}

// The way to change the remote end of a filed socket. The old entry has to go first, because its
// key is computed from the old remote end.
void TNodTCPIP::RefileSocket(TTCPIPSocket& socket, TSockAddr remote)
{
    // Remembered here because UnfileSocket clears the flag. A socket that was not filed gets its
    // new remote end and stays out of the index.
    const bool filed = socket.m_filed;
    UnfileSocket(socket);
    socket.m_remote = remote;
    if (filed) FileSocket(socket);
}

// Sockets on every interface count as users of a port, and so do closed ones that still linger in
// the table. A port is thus not handed out again until its former socket is erased.
std::uint16_t TNodTCPIP::EphemeralPort(TIPAddr localAddress, TSocketProtocol protocol) const
{
    // The search stops below kNatFirstPort because NatTranslate takes any destination port from
    // there up for a translated connection.
    for (std::uint32_t port = 10000; port < kNatFirstPort; ++port) {
        const bool used = std::any_of(m_sockets.begin(), m_sockets.end(), [&](const TSocketEntry& entry) {
            const TTCPIPSocket* s = entry.socket.get();
            return s->Protocol() == protocol && s->Local().address == localAddress && s->Local().port == port;
        });
        if (!used) return static_cast<std::uint16_t>(port);
    }
    // 0 stands for no free port, and OpenSocket turns it into ErrorParam.
    return 0;
}

TNodTCPIP::TOpenResult TNodTCPIP::OpenSocket(int index, TSockAddr local, TSockAddr remote,
    TTCPIPSocket::TCallback callback, bool passive, TSocketProtocol protocol)
{
    // A remote end lacking its port or its address cannot be connected to, so the socket becomes a
    // listener. The remote end is then cleared completely, since listeners are looked up under an
    // empty one.
    if (passive || remote.port == 0 || remote.address == 0) {
        passive = true;
        remote = {};
    } else if (local.port == 0) {
        local.port = EphemeralPort(local.address, protocol);
    }
    // Reached with port 0 either by a listener, which must name its port, or by an active open
    // that found no free one.
    if (local.port == 0) return { TStatus::ErrorParam, nullptr };
    // Listeners collide with listeners on the same port, active sockets only with the same pair of
    // ends. Many connections can therefore share one local port.
    if (FindSocket(index, local, remote, protocol, passive ? TFindSocket::Listener : TFindSocket::Exact) != nullptr)
        return { TStatus::Busy, nullptr };
    std::unique_ptr<TTCPIPSocket> socket;
    switch (protocol) {
    case TSocketProtocol::UDP:
        socket = std::make_unique<TUDPSocket>(*this, index);
        break;
    case TSocketProtocol::TCP:
        socket = std::make_unique<TTCPSocket>(*this, index);
        break;
    }
    socket->Setup(std::move(callback), !passive, local, remote, static_cast<std::size_t>(m_rxBufferSize),
        static_cast<std::size_t>(m_txBufferSize));
    TTCPIPSocket& added = *socket;
    // Ordinals only rise, and erasing keeps the order of the rest, so the table stays sorted by
    // them. WakeSocket's binary search depends on that.
    added.m_ordinal = m_nextOrdinal++;
    m_sockets.push_back(TSocketEntry { std::move(socket), 0, 0, added.m_ordinal });
    FileSocket(added);
    if (passive && protocol == TSocketProtocol::UDP) m_udpListeners.push_back(&added);
    // Told only once the socket is in the table and the index, so a callback that looks it up or
    // opens another socket meets a consistent hub.
    added.Report(TTCPIPSocketEvent::Created);
    added.OnInterfaceUp();
    return { TStatus::Ok, &added };
}

// Filed sockets need no refiling here, because the index key leaves out the local address.
void TNodTCPIP::SetSocketsLocalAddress(TIPAddr address, int index)
{
    for (const TSocketEntry& entry : m_sockets)
        if (entry.socket->InterfaceIndex() == index) entry.socket->SetLocalAddress(address);
}

void TNodTCPIP::AddTraffic(std::uint32_t received, std::uint32_t sent)
{
    auto add = [](std::uint32_t& counter, std::uint32_t n) {
        constexpr std::uint32_t kMax = TTCPIPSocket::kTrafficMax;
        // The room left is compared before adding, so the sum cannot overflow. A counter 5 below
        // the maximum that is given 10 stops at the maximum.
        counter = n >= kMax - std::min(counter, kMax) ? kMax : counter + n;
    };
    add(m_bytesReceived, received);
    add(m_bytesSent, sent);
}

// Must run before a socket is destroyed, or its queued datagrams would keep a dangling pointer.
// They are only marked inactive, and a later erase removes them, so a loop walking the queue is
// not disturbed.
void TNodTCPIP::ForgetSocket(TTCPIPSocket& socket)
{
    for (const auto& datagram : m_txQueue) {
        if (datagram->Socket() != &socket) continue;
        datagram->ForgetSocket();
        datagram->SetInactive();
    }
}

bool TNodTCPIP::SocketHasPendingDatagram(const TTCPIPSocket& socket) const
{
    return std::any_of(
        m_txQueue.begin(), m_txQueue.end(), [&](const auto& d) { return d->IsActive() && d->Socket() == &socket; });
}

void TNodTCPIP::FreeSocketsOf(int index)
{
    // Destroyed is told before the socket leaves the table; a callback that opens or closes sockets works
    // on the table as it is, and the erase below takes only the ones marked here.
    std::vector<TTCPIPSocket*> going;
    // Index 0 selects the sockets of all interfaces. They are collected first because the
    // callbacks below may change the table.
    for (const TSocketEntry& entry : m_sockets)
        if (index == 0 || entry.socket->InterfaceIndex() == index) going.push_back(entry.socket.get());
    for (TTCPIPSocket* socket : going) {
        ForgetSocket(*socket);
        socket->Report(TTCPIPSocketEvent::Destroyed);
    }
    EraseSockets(going);
}

// Frees the sockets, so callers run ForgetSocket and report Destroyed beforehand. The caller's
// list is left sorted by address and full of dead pointers.
void TNodTCPIP::EraseSockets(std::vector<TTCPIPSocket*>& going)
{
    if (going.empty()) return;
    // Unfiling reads each socket's key, so it has to happen while the sockets still exist.
    for (TTCPIPSocket* socket : going) UnfileSocket(*socket);
    std::sort(going.begin(), going.end());
    auto goes = [&](TTCPIPSocket* socket) { return std::binary_search(going.begin(), going.end(), socket); };
    // The listener list holds plain pointers and is cleared before the table, which owns the
    // sockets, lets them go.
    std::erase_if(m_udpListeners, goes);
    std::erase_if(m_sockets, [&](const TSocketEntry& entry) { return goes(entry.socket.get()); });
}

// Ends a rest early so that the next sweep visits the socket again. Without it, a socket with new
// work would be passed over until its planned time.
void TNodTCPIP::WakeSocket(TTCPIPSocket& socket)
{
    if (!socket.m_resting) return;
    socket.m_resting = false;
    // The table is in the order of the sockets' ordinals: it only grows at its end.
    const auto found = std::lower_bound(m_sockets.begin(), m_sockets.end(), socket.m_ordinal,
        [](const TSocketEntry& entry, std::uint64_t ordinal) { return entry.ordinal < ordinal; });
    Check(found != m_sockets.end() && found->socket.get() == &socket, "a resting socket is missing from the table");
    // 0 marks an entry as not resting. It must change together with m_resting, which the socket
    // carries so that this function can return at once for one that is awake.
    found->restUntil = 0;
}

// ---- sweep -----------------------------------------------------------------------------------------------

void TNodTCPIP::Sweep()
{
    // A callback run from a socket's tick may lead back here; the flag turns such a nested sweep
    // into nothing, so entries are not erased under the outer loops.
    if (m_sweeping || State() != TNodState::Running) return;
    m_sweeping = true;
    const std::int32_t now = Uptime();
    // By index: a socket's tick may open sockets (the vector grows) or queue datagrams. A resting socket is
    // passed over without being touched until its rest ends.
    const std::int32_t localNow = NowLocal();
    // A rest has two ends, one in uptime and one in local time, and is over as soon as either is
    // reached. With ends at uptime 100 and local time 5000, a sweep at uptime 60 and local time
    // 5000 wakes the socket.
    auto rests = [&](const TSocketEntry& entry) {
        return entry.restUntil != 0 && now < entry.restUntil && localNow < entry.restUntilLocal;
    };
    for (std::size_t i = 0; i < m_sockets.size(); ++i) {
        TSocketEntry& entry = m_sockets[i];
        if (entry.restUntil != 0) {
            if (rests(entry)) continue;
            entry.restUntil = 0;
            entry.socket->m_resting = false;
        }
        TTCPIPSocket& socket = *entry.socket;
        if (!socket.IsActive()) continue;
        (void)socket.CheckTimeout(*this, now);
        // The vector may have grown (the tick opened a socket): the entry is taken again by its index.
        if (i >= m_sockets.size() || m_sockets[i].socket.get() != &socket || !socket.IsActive() || socket.m_resting)
            continue;
        // Asked after the tick, so the answer reflects what the tick just did. If either time is
        // not in the future, the socket stays awake and is ticked again on the next sweep.
        const TTCPIPSocket::TRest rest = socket.RestsUntil();
        if (rest.uptime > now && rest.local > localNow) {
            m_sockets[i].restUntil = rest.uptime;
            m_sockets[i].restUntilLocal = rest.local;
            socket.m_resting = true;
            socket.ReleaseIdleRoom();
        }
    }
    // By index again, since a timeout may add to the queue. Finished datagrams are only erased at
    // the end of the sweep.
    for (std::size_t i = 0; i < m_rxQueue.size(); ++i)
        if (m_rxQueue[i]->IsActive()) (void)m_rxQueue[i]->CheckTimeout(*this, now);
    for (std::size_t i = 0; i < m_txQueue.size(); ++i)
        if (m_txQueue[i]->IsActive()) (void)m_txQueue[i]->CheckTimeout(*this, now);
    // A closed socket lingers until its dead time, resting.
    std::vector<TTCPIPSocket*> going;
    // A second pass, after the ticks, so that sockets closed during this sweep are seen too.
    for (TSocketEntry& entry : m_sockets) {
        if (rests(entry)) continue;
        TTCPIPSocket& socket = *entry.socket;
        if (socket.IsActive()) continue;
        if (now >= socket.DeadTime()) {
            going.push_back(&socket);
        } else {
            entry.restUntil = socket.DeadTime();
            // The local clock is given an end it will not reach, so the dead time in uptime alone
            // decides when the socket goes.
            entry.restUntilLocal = std::numeric_limits<std::int32_t>::max();
            socket.m_resting = true;
            socket.ReleaseIdleRoom();
        }
    }
    // Same order as in FreeSocketsOf: datagrams let go, Destroyed told, then the sockets erased
    // together. The callbacks may open sockets, which is why none of this happens inside the loop
    // over the table.
    for (TTCPIPSocket* socket : going) {
        ForgetSocket(*socket);
        socket->Report(TTCPIPSocketEvent::Destroyed);
    }
    EraseSockets(going);
    std::erase_if(m_rxQueue, [](const auto& d) { return !d->IsActive(); });
    std::erase_if(m_txQueue, [](const auto& d) { return !d->IsActive(); });
    m_sweeping = false;
}

std::string TNodTCPIP::StatsText() const
{
    auto pad = [](std::uint64_t v, int digits) {
        char text[24];
        // The width is a minimum: 7 with three digits gives 007, while a longer number is written
        // whole. The buffer has room for the 20 digits of the largest 64-bit value.
        std::snprintf(text, sizeof text, "%0*llu", digits, static_cast<unsigned long long>(v));
        return std::string(text);
    };
    // An empty queue or table shows as dashes instead of zeros.
    auto count = [&](std::size_t n) { return n == 0 ? std::string("---") : pad(n, 3); };
    std::string text = GetCaption();
    text += "\tIPLifeTime=" + std::to_string(m_timeToLive);
    text += "\tMaxTrame=" + std::to_string(m_mtu);
    text += "\tNbByte.Rx/Tx=" + pad(m_bytesReceived, 9) + " / " + pad(m_bytesSent, 9);
    text += "\tNbTrame.Rx/Tx=" + pad(m_datagramsReceived, 9) + " / " + pad(m_datagramsSent, 9);
    text += "\tIPList.Rx/Tx=" + count(m_rxQueue.size()) + " / " + count(m_txQueue.size());
    text += "\tNbSocket=" + count(m_sockets.size());
    return text;
}

// ---- address translation ---------------------------------------------------------------------------------

bool TNodTCPIP::NatTranslate(TSockAddr& source, TSockAddr& destination, bool& translated, std::uint8_t protocol)
{
    // The result and the flag say different things. True means the datagram belongs to
    // translation, by its port or by a rule; translated tells whether the two ends were really
    // rewritten. Both stay false when translation is off or no rule took it.
    translated = false;
    if (!m_natEnabled) return false;
    const std::int32_t now = Uptime();
    // The way back, from server to customer: the port itself gives the entry's place in the table,
    // so no search is needed.
    if (destination.port >= kNatFirstPort) {
        NatEntry& entry = m_natEntries[static_cast<std::size_t>(destination.port - kNatFirstPort)];
        // The datagram must come from the very server the entry was made for, with the same
        // protocol, while the lease lasts. Otherwise the ends are left alone, yet true is still
        // returned below. A reply does not extend the lease.
        if (entry.leaseEnd > now && entry.server == source && entry.protocol == protocol) {
            // The customer sees the answer come from the address and port it first wrote to, not
            // from the server behind it.
            destination = entry.customer;
            source = entry.input;
            translated = true;
        }
        return true;
    }
    // The way in, from customer to server. The first enabled rule for the port and protocol wins;
    // rule protocol 0 fits any protocol. An input port of 0 marks the end of the rules in use.
    for (const NatRule& rule : m_natRules) {
        if (rule.inputPort == 0) break;
        if (!rule.enabled || rule.inputPort != destination.port || (rule.protocol != 0 && rule.protocol != protocol))
            continue;
        NatEntry* found = nullptr;
        NatEntry* free = nullptr;
        for (NatEntry& entry : m_natEntries) {
            if (entry.leaseEnd > now && entry.customer == source && entry.input == destination
                && entry.protocol == protocol) {
                found = &entry;
                break;
            }
            // The first expired entry is remembered but the search goes on, since the customer's
            // live entry may lie further down. Taking the free one at once would give a running
            // connection a second port.
            if (free == nullptr && entry.leaseEnd <= now) free = &entry;
        }
        if (found == nullptr && free != nullptr) {
            found = free;
            *found = NatEntry { source, destination, TSockAddr { rule.serverAddress, rule.serverPort }, protocol, 0 };
        }
        // With each entry leased to someone else this rule cannot serve the datagram. If no later
        // rule can either, the function returns false.
        if (found == nullptr) continue;
        // Each datagram from the customer renews the lease for 30 seconds of uptime; after that
        // long a silence the entry may be reused.
        found->leaseEnd = now + 30;
        destination = found->server;
        // The port encodes the entry: the one at index 5 sends from kNatFirstPort + 5, and the
        // server's reply to that port leads straight back to index 5. The address is set to 0
        // here.
        source = TSockAddr { 0, static_cast<std::uint16_t>(kNatFirstPort + (found - m_natEntries.data())) };
        translated = true;
        return true;
    }
    return false;
}

// Replaces all rules with those in the text, one per line, up to the size of the rule table;
// further lines are ignored. Translations already running in m_natEntries are not touched.
void TNodTCPIP::SetNatText(std::string_view text)
{
    m_natRules.fill(NatRule {});
    std::size_t n = 0;
    while (!text.empty() && n < m_natRules.size()) {
        const std::size_t end = text.find('\r');
        // Without a final carriage return, end is npos and the line takes all that is left, so the
        // last rule needs no terminator.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        auto field = [&](int k) { return StrExtractField(line, k, '|'); };
        // Brings numbers into range before they are narrowed: 70000 as a port becomes 65535, while
        // -5 or text without digits becomes 0.
        auto number = [](const std::string& s, long max) {
            long v = std::strtol(s.c_str(), nullptr, 10);
            return v < 0 ? 0 : v > max ? max : v;
        };
        NatRule rule;
        rule.inputPort = static_cast<std::uint16_t>(number(field(1), 65535));
        // A line without a usable input port ends the list, including any lines after it, because
        // 0 is the end mark for the loops over the rules.
        if (rule.inputPort == 0) break;
        rule.serverAddress = IPAddrFromText(field(2).substr(0, 16));
        rule.serverPort = static_cast<std::uint16_t>(number(field(3), 65535));
        rule.protocol = static_cast<std::uint8_t>(number(field(5), 2));
        // A rule without a server address or port is kept, so NatText still shows it, but
        // NatTranslate skips it. The fourth field, where NatText writes True or False, is not
        // read: the state follows from the other fields.
        rule.enabled = rule.serverAddress != 0 && rule.serverPort != 0;
        m_natRules[n++] = rule;
    }
}

// Writes the fields in the order SetNatText reads them: input port, server address, server port,
// state, protocol. Each line ends in a carriage return.
std::string TNodTCPIP::NatText() const
{
    std::string text;
    for (const NatRule& rule : m_natRules) {
        if (rule.inputPort == 0) break;
        text += std::to_string(rule.inputPort) + "|" + IPAddrToText(rule.serverAddress) + "|"
            + std::to_string(rule.serverPort) + "|" + (rule.enabled ? "True" : "False") + "|"
            + std::to_string(rule.protocol) + "|\r";
    }
    return text;
}
