/*
 * Holds the behaviour shared by the hub's sockets and its datagrams in transit. A socket is
 * constructed bare and gets its buffers and ends from Setup; its state then moves through
 * SetState, which runs the subclass hook and the owner's callback, until Closed takes it out of
 * the hub's index. Received fragments gather in AddFragment until the whole payload goes to the
 * protocol's Deliver. IPv4WriteHeader works the other way and cuts a waiting datagram into frames,
 * one per call.
 */
#include "ipstack/TCPIP_Stack.h"

#include "ipstack/TCPIP.h"
#include "ipstack/TCPIP_TCP.h"
#include "kernel/K2Time.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

// ---- TTCPIPSocket ----------------------------------------------------------------------------------------

namespace {

// One name per state, in the order of TTcpState.
constexpr std::array<std::string_view, 11> kTcpStateNames { "", "LISTEN", "SYN_SENT", "SYN_RECEIV", "ETABLISHED",
    "FIN_WAIT_1", "FIN_WAIT_2", "CLOSE_WAIT", "CLOSING", "LAST_ACK", "TIME_WAIT" };
// Catches a state added without a name; it checks the count, not the order.
static_assert(kTcpStateNames.size() == static_cast<std::size_t>(TTcpState::TimeWait) + 1);

} // namespace

std::string_view TcpStateName(TTcpState state) { return kTcpStateNames[static_cast<std::size_t>(state)]; }

TTCPIPSocket::TTCPIPSocket(TNodTCPIP& hub, int interfaceIndex, TSocketProtocol protocol)
    : TTCPIPItem(interfaceIndex)
    , m_hub(hub)
    , m_protocol(protocol)
{ }

TTCPIPSocket::~TTCPIPSocket() = default;

void TTCPIPSocket::Setup(
    TCallback callback, bool activeOpen, TSockAddr local, TSockAddr remote, std::size_t rxSize, std::size_t txSize)
{
    m_callback = std::move(callback);
    m_activeOpen = activeOpen;
    m_local = local;
    m_remote = remote;
    m_rx = std::make_unique<TBuffer>(rxSize, rxSize);
    m_tx = std::make_unique<TBuffer>(txSize, txSize);
    // MaxSegmentSize is virtual, so it is asked here and not in the constructor, where the TCP
    // override would not be reached yet.
    m_mss = MaxSegmentSize();
}

void TTCPIPSocket::SetState(TTcpState state)
{
    // Setting the same state again does not run the hook, so it does not restart a dead time.
    if (state == m_state) return;
    m_state = state;
    // The hook comes first, so the owner's callback finds the new state's dead time set. The
    // callback may close the socket: callers check IsActive afterwards.
    OnStateChanged();
    Report(TTCPIPSocketEvent::StateChanged);
}

void TTCPIPSocket::Report(TTCPIPSocketEvent event)
{
    if (m_callback) m_callback(*this, event);
}

void TTCPIPSocket::Closed()
{
    if (!IsActive()) return;
    Report(TTCPIPSocketEvent::Closed);
    SetInactive();
    m_hub.UnfileSocket(*this);
    m_hub.WakeSocket(*this);
    // Closed at uptime 500, the socket stays in the hub's table until 620.
    SetDeadTime(Uptime() + kLingerSeconds);
}

void TTCPIPSocket::SetCallback(TCallback callback)
{
    m_callback = std::move(callback);
    // An owner that joins hears the socket's tick again.
    if (m_callback) m_hub.WakeSocket(*this);
}

void TTCPIPSocket::SetRemote(TSockAddr remote)
{
    if (remote == m_remote) return;
    // The remote end is part of the key in the hub's index, so a filed socket must change it
    // through the hub; a plain assignment would leave it under the old key.
    if (m_filed)
        m_hub.RefileSocket(*this, remote);
    else
        m_remote = remote;
}

void TTCPIPSocket::AddTraffic(std::uint32_t received, std::uint32_t sent)
{
    auto add = [](std::uint32_t& counter, std::uint32_t n) {
        // Compares with the room left before adding, so the sum cannot wrap: at 3999999900 the
        // room is 100, and adding 200 stops at 4000000000.
        counter = n >= kTrafficMax - std::min(counter, kTrafficMax) ? kTrafficMax : counter + n;
    };
    add(m_bytesReceived, received);
    add(m_bytesSent, sent);
    m_hub.AddTraffic(received, sent);
}

void TTCPIPSocket::ReleaseIdleRoom()
{
    // The capacity test skips a buffer already given back. The buffer object itself is replaced,
    // so a pointer taken earlier from RxBuffer or TxBuffer is no longer valid.
    for (std::unique_ptr<TBuffer>* buffer : { &m_rx, &m_tx })
        if (*buffer != nullptr && (*buffer)->IsEmpty() && (*buffer)->Capacity() > 0)
            *buffer = std::make_unique<TBuffer>(0, kIdleGrowStep);
}

bool TTCPIPSocket::NoDatagramPending() const { return !m_hub.SocketHasPendingDatagram(*this); }

void TTCPIPSocket::OnInterfaceUp()
{
    // Only a socket still in None moves, so repeated calls do no harm. With no handshake here, an
    // active socket is ready at once.
    if (m_state == TTcpState::None && m_hub.InterfaceIsUp(InterfaceIndex()))
        SetState(m_activeOpen ? kUdpReady : TTcpState::Listen);
}

int TTCPIPSocket::MaxSegmentSize() const { return m_hub.Mtu() - static_cast<int>(kIPv4HeaderSize); }

std::string TTCPIPSocket::GetStatusText() const
{
    if (!IsActive()) return "Freeing...";
    std::string text = m_protocol == TSocketProtocol::UDP ? "UDP  "
        : m_protocol == TSocketProtocol::TCP              ? "TCP  "
                                                          : "???  ";
    std::string name(TcpStateName(m_state));
    if (m_state == TTcpState::Listen) name += ":" + std::to_string(m_local.port);
    // Pads the column but never cuts: "LISTEN:65535" fills the 12 places exactly.
    if (name.size() < 12) name.resize(12, ' ');
    text += name;
    text += m_activeOpen ? "  Actif " : "  Passif";
    text += "  DeadTime=" + std::to_string(DeadTime());
    text += "  Rx/Tx=" + std::to_string(m_bytesReceived) + "/" + std::to_string(m_bytesSent);
    text += "  Buf.Rx/Tx=" + std::to_string(m_hub.RxBufferSize()) + "/" + std::to_string(m_hub.TxBufferSize());
    text += "  Hote=" + SockAddrToText(m_local);
    text += "  Dest=" + SockAddrToText(m_remote);
    return text;
}

// ---- received datagrams ----------------------------------------------------------------------------------

void TIPDatagramRx::AddFragment(TNodTCPIP& hub, std::span<const std::uint8_t> bytes, const IPv4Header& fragment)
{
    // The caller must have checked that header and data lengths lie within bytes; subspan does
    // not.
    const auto data = bytes.subspan(fragment.headerLength, fragment.dataLength);
    if (!fragment.IsFragment()) {
        Deliver(hub, data);
        SetInactive();
        return;
    }
    // Remembered across calls, because the last fragment may arrive before others.
    if (!fragment.mf) m_lastSeen = true;
    // The size the datagram needs to hold this fragment: offset 1480 with 1480 bytes gives 2960.
    // Only what exceeds the bytes already held counts as growth against the cap.
    const std::size_t end = static_cast<std::size_t>(fragment.fragmentOffset) + fragment.dataLength;
    const std::size_t heldBefore = HeldBytes();
    // Reassembly memory is shared by every peer: a fragment that would take the hub beyond its cap is
    // refused and its datagram dropped.
    const bool overCap
        = end > heldBefore && hub.ReassemblyBytes() + (end - heldBefore) > TNodTCPIP::kReassemblyBytesMax;
    if (m_fragments == nullptr && !overCap)
        m_fragments = std::make_unique<TFragmentBuffer>(end, static_cast<std::size_t>(hub.Mtu()));
    // overCap is tested first: a refused first fragment leaves m_fragments null.
    if (overCap || !m_fragments->Add(data, fragment.fragmentOffset)) {
        hub.Dropped(TIPDrop::Fragment);
        SetInactive();
        return;
    }
    if (!m_lastSeen || !m_fragments->Complete()) {
        const std::int32_t dead = Uptime() + fragment.timeToLive;
        // A fragment can only extend the wait: with 164 set, one arriving at 110 with a time to
        // live of 30 (140) changes nothing.
        if (dead > DeadTime()) SetDeadTime(dead);
        return;
    }
    // The whole datagram starts at 0, whichever fragment came first and gave the header copy.
    header.mf = false;
    header.fragmentOffset = 0;
    header.dataLength = static_cast<std::uint16_t>(std::min(m_fragments->Size(), kIPv4MaxDatagram));
    Deliver(hub, m_fragments->Bytes());
    SetInactive();
}

bool TIPDatagramRx::CheckTimeout(TNodTCPIP& hub, std::int32_t now)
{
    if (DeadTime() == 0 || now < DeadTime()) return false;
    SetInactive();
    hub.Dropped(TIPDrop::TimedOut);
    return true;
}

void TIPDatagramRxTCP::Deliver(TNodTCPIP& hub, std::span<const std::uint8_t> data)
{
    if (hub.TcpReceiver())
        hub.TcpReceiver()(hub, header, data);
    else
        TCPDeliver(hub, header, data);
}

// ---- sent datagrams --------------------------------------------------------------------------------------

bool TIPDatagramTx::CheckTimeout(TNodTCPIP& hub, std::int32_t now)
{
    if (DeadTime() == 0 || now < DeadTime()) return false;
    SetInactive();
    hub.Dropped(TIPDrop::TimedOut);
    return true;
}

std::size_t IPv4WriteHeader(TIPDatagramTx& datagram, std::span<std::uint8_t> frame, std::size_t mtu)
{
    // A frame that cannot hold a header and the smallest fragment takes nothing.
    if (frame.size() < kIPv4HeaderSize + 8) return 0;
    TBuffer& data = datagram.Data();
    // The buffer's read position is the progress between calls. With room for 1480 bytes, 3000
    // bytes leave as 1480 at offset 0, 1480 at 1480 and 40 at 2960, the last without the
    // more-fragments flag.
    const std::size_t offset = data.ReadPos();
    const std::size_t remaining = data.Size() - offset;
    std::size_t room = IPFragmentRoom(std::min(mtu, frame.size()));
    std::size_t carried = remaining;
    bool more = false;
    if (remaining > room) {
        carried = room;
        more = true;
    }
    // Works on a copy, so the datagram's own header stays unchanged for the next fragment.
    IPv4Header header = datagram.header;
    header.fragmentOffset = static_cast<std::uint16_t>(offset);
    header.mf = more;
    if (carried > 0) std::memcpy(frame.data() + kIPv4HeaderSize, data.Data() + offset, carried);
    data.Seek(offset + carried);
    IPv4PutHeader(header, static_cast<std::uint16_t>(carried), frame.first<kIPv4HeaderSize>());
    // An empty payload also ends here, after one frame holding just the header.
    if (!more) datagram.SetInactive();
    return kIPv4HeaderSize + carried;
}
