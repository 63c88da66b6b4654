#include "ipstack/TCPIP_TCP.h"

#include "ipstack/TCPIP.h"
#include "kernel/K2ByteReader.h"
#include "kernel/K2Time.h"
#include "platform/os/Random.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kFlagUrg = 0x20;
constexpr std::uint8_t kFlagAck = 0x10;
constexpr std::uint8_t kFlagPsh = 0x08;
constexpr std::uint8_t kFlagRst = 0x04;
constexpr std::uint8_t kFlagSyn = 0x02;
constexpr std::uint8_t kFlagFin = 0x01;

std::int32_t ClampRto(std::int64_t seconds)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, TTCPSocket::kRtoMin, TTCPSocket::kRtoMax));
}

// The listener of a port: a passive socket that has no peer yet. (A passive socket that took a
// connection keeps its port but answers only its peer.)
TTCPSocket* FindListener(const TNodTCPIP& hub, int index, TSockAddr local)
{
    return static_cast<TTCPSocket*>(hub.FirstFiledSocket(
        TSocketKey { index, TSocketProtocol::TCP, local.port, TSockAddr {} }, [&](const TTCPIPSocket& socket) {
            return !socket.IsActiveOpen() && (socket.Local().address == local.address || socket.Local().address == 0);
        }));
}

// The answer to a segment nobody takes: a reset, sent at once from the segment's destination to its source.
// A segment with an acknowledgement is reset at that sequence; any other gets a reset with ACK that
// acknowledges its bytes and its SYN.
void RefuseSegment(TNodTCPIP& hub, int index, const TCPSegmentHeader& segment)
{
    TCPSegmentHeader reset;
    reset.source = segment.destination;
    reset.destination = segment.source;
    reset.rst = true;
    if (segment.ack) {
        reset.sequence = segment.acknowledgement;
    } else {
        reset.ack = true;
        reset.sequence = 0;
        reset.acknowledgement = segment.sequence + segment.dataLength + (segment.syn ? 1u : 0u);
    }
    (void)TCPSegmentWrite(hub, index, reset, nullptr, TTCPRoute::BySource, {});
}

} // namespace

// ---- segments ----------------------------------------------------------------------------------------

bool TCPSegmentRead(std::span<const std::uint8_t> payload, const IPv4Header& ip, TCPSegmentHeader& segment)
{
    segment = TCPSegmentHeader {};
    if (ip.fragmentOffset != 0) {
        segment.dataLength = static_cast<std::uint16_t>(std::min<std::size_t>(payload.size(), 0xFFFF));
        return true;
    }
    if (payload.size() < kTCPHeaderSize || payload.size() > 0xFFFF) return false;
    if (!ip.mf) {
        const std::uint32_t pseudo = IPPseudoHeaderSum(
            ip.source, ip.destination, TIPProtocol::TCP, static_cast<std::uint16_t>(payload.size()));
        if (IPChecksum(payload, pseudo) != 0) return false;
    }
    // Ports, sequence and acknowledgement numbers, the header's length, flags, window, checksum, urgent
    // pointer; then the options up to the header's length.
    TByteReader reader(payload);
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint8_t offset = 0;
    std::uint8_t flags = 0;
    if (!reader.ReadU16BE(sourcePort) || !reader.ReadU16BE(destinationPort) || !reader.ReadU32BE(segment.sequence)
        || !reader.ReadU32BE(segment.acknowledgement) || !reader.ReadU8(offset) || !reader.ReadU8(flags)
        || !reader.ReadU16BE(segment.window) || !reader.Skip(2) || !reader.ReadU16BE(segment.urgentPointer))
        return false;
    const std::size_t headerLength = static_cast<std::size_t>(offset >> 4) * 4;
    TByteReader options;
    if (headerLength < kTCPHeaderSize || !reader.ReadPart(headerLength - kTCPHeaderSize, options)) return false;
    segment.priority = ip.priority;
    segment.source = { ip.source, sourcePort };
    segment.destination = { ip.destination, destinationPort };
    segment.urg = (flags & kFlagUrg) != 0;
    segment.ack = (flags & kFlagAck) != 0;
    segment.psh = (flags & kFlagPsh) != 0;
    segment.rst = (flags & kFlagRst) != 0;
    segment.syn = (flags & kFlagSyn) != 0;
    segment.fin = (flags & kFlagFin) != 0;
    segment.headerLength = static_cast<std::uint8_t>(headerLength);
    segment.dataLength = static_cast<std::uint16_t>(payload.size() - headerLength);
    // Options at 4-byte steps: the MSS is read, any other kind ends the scan.
    std::uint8_t kind = 0;
    std::uint8_t length = 0;
    std::uint16_t mss = 0;
    while (options.Remaining() >= 4 && options.ReadU8(kind) && options.ReadU8(length) && options.ReadU16BE(mss)) {
        if (kind != 2 || length != 4) break;
        segment.mssPresent = true;
        segment.mss = mss;
    }
    return true;
}

bool TCPSegmentWrite(TNodTCPIP& hub, int interfaceIndex, const TCPSegmentHeader& segment, TTCPIPSocket* socket,
    TTCPRoute route, std::span<const std::uint8_t> data)
{
    int index = interfaceIndex;
    if (index == 0)
        index = hub.FindInterface(
            route == TTCPRoute::ByDestination ? segment.destination.address : segment.source.address);
    TIPAddr source = segment.source.address;
    if (source == 0) source = hub.InterfaceAddress(index);
    if (index == 0 || source == 0) return false;
    const std::size_t headerLength = segment.syn ? kTCPHeaderSize + 4 : kTCPHeaderSize;
    const std::size_t length = headerLength + data.size();
    if (length > kIPv4MaxDatagram - kIPv4HeaderSize) return false;
    auto buffer = std::make_unique<TBuffer>(length, 256);
    buffer->SetSize(length, TFit::Loose);
    std::uint8_t* p = buffer->Data();
    std::fill(p, p + headerLength, std::uint8_t { 0 });
    NetPutWord(p, segment.source.port);
    NetPutWord(p + 2, segment.destination.port);
    NetPutLong(p + 4, segment.sequence);
    NetPutLong(p + 8, segment.acknowledgement);
    p[12] = static_cast<std::uint8_t>(headerLength / 4 << 4);
    p[13] = static_cast<std::uint8_t>((segment.urg ? kFlagUrg : 0) | (segment.ack ? kFlagAck : 0)
        | (segment.psh ? kFlagPsh : 0) | (segment.rst ? kFlagRst : 0) | (segment.syn ? kFlagSyn : 0)
        | (segment.fin ? kFlagFin : 0));
    NetPutWord(p + 14, segment.window);
    NetPutWord(p + 18, segment.urgentPointer);
    if (segment.syn) {
        // A forwarded SYN announces what fits in one datagram of this stack's MTU.
        const int mss
            = socket != nullptr ? socket->Mss() : hub.Mtu() - static_cast<int>(kIPv4HeaderSize + kTCPHeaderSize);
        p[20] = 2;
        p[21] = 4;
        NetPutWord(p + 22, static_cast<std::uint16_t>(std::clamp(mss, 0, 0xFFFF)));
    }
    if (!data.empty()) std::copy(data.begin(), data.end(), p + headerLength);
    const std::uint32_t pseudo
        = IPPseudoHeaderSum(source, segment.destination.address, TIPProtocol::TCP, static_cast<std::uint16_t>(length));
    NetPutWord(p + 16, IPChecksum(buffer->Bytes(), pseudo));
    return hub.QueueDatagram(
        index, std::move(buffer), TIPProtocol::TCP, 0, socket, segment.destination.address, source);
}

void TCPDeliver(TNodTCPIP& hub, const IPv4Header& ip, std::span<const std::uint8_t> payload)
{
    TCPSegmentHeader segment;
    if (!TCPSegmentRead(payload, ip, segment)) return;
    const int index = ip.interfaceIndex;
    if (segment.destination.address != hub.InterfaceAddress(index)) return;
    const auto data = payload.subspan(segment.headerLength, segment.dataLength);

    TSockAddr source = segment.source;
    TSockAddr destination = segment.destination;
    bool translated = false;
    if (hub.NatTranslate(source, destination, translated, 1)) {
        if (translated) {
            TCPSegmentHeader forward = segment;
            forward.source = source;
            forward.destination = destination;
            forward.window = std::min(forward.window, TTCPSocket::kNatWindowMax);
            (void)TCPSegmentWrite(hub, 0, forward, nullptr, TTCPRoute::ByDestination, data);
        }
        return;
    }

    TTCPIPSocket* found
        = hub.FindSocket(index, segment.destination, segment.source, TSocketProtocol::TCP, TFindSocket::Exact);
    auto* socket = dynamic_cast<TTCPSocket*>(found);
    if (socket != nullptr && socket->EndsForNewConnection(segment)) socket = nullptr;
    if (socket == nullptr) socket = FindListener(hub, index, segment.destination);
    if (socket != nullptr) {
        socket->ReceiveSegment(segment, data);
        return;
    }
    // Nobody listens: a reset, unless the segment is one.
    if (!segment.rst) RefuseSegment(hub, index, segment);
}

// ---- the socket --------------------------------------------------------------------------------------

TTCPSocket::TTCPSocket(TNodTCPIP& hub, int interfaceIndex)
    : TTCPIPSocket(hub, interfaceIndex, TSocketProtocol::TCP)
{ }

TTCPSocket::~TTCPSocket() = default;

std::uint32_t TTCPSocket::InitialSequence() { return OsRandom32(); }

int TTCPSocket::MaxSegmentSize() const { return Hub().Mtu() - static_cast<int>(kIPv4HeaderSize + kTCPHeaderSize); }

std::string TTCPSocket::GetStatusText() const
{
    std::string text = TTCPIPSocket::GetStatusText();
    if (!IsActive()) return text;
    return text + " TM=" + std::to_string(m_rto) + "  SegTx=" + std::to_string(m_queue.size());
}

TCPSegmentHeader TTCPSocket::Outgoing() const
{
    TCPSegmentHeader header;
    header.source = Local();
    header.destination = Remote();
    header.window = m_receiveWindow;
    header.priority = m_precedence;
    return header;
}

void TTCPSocket::UpdateReceiveWindow()
{
    const std::size_t waiting = RxBuffer() != nullptr ? RxBuffer()->Size() : kRxWindowMax;
    m_receiveWindow
        = waiting >= kRxWindowMax ? std::uint16_t { 0 } : static_cast<std::uint16_t>(kRxWindowMax - waiting);
    if (m_receiveWindow < kRoomLow) m_windowLow = true;
    // A window that ran low and has opened again is announced: the peer would otherwise wait for its
    // own probe to learn of it.
    const auto mss = static_cast<std::uint16_t>(std::clamp(Mss(), 1, 0xFFFF));
    if (m_windowAdvertised < mss && m_receiveWindow >= std::min<std::uint16_t>(mss, kRxWindowMax / 2)
        && State() >= TTcpState::Established && State() <= TTcpState::FinWait2)
        m_ackPending = true;
}

bool TTCPSocket::QueueSegment(TCPSegmentHeader header, std::unique_ptr<TBuffer> data, std::uint8_t tries, bool once)
{
    const std::int32_t now = NowLocal();
    TTCPSegmentTx segment;
    segment.header = header;
    segment.header.dataLength = static_cast<std::uint16_t>(data != nullptr ? data->Size() : 0);
    segment.data = std::move(data);
    segment.firstSend = now;
    segment.nextSend = now;
    segment.maxTries = tries;
    segment.once = once;
    m_queue.push_back(std::move(segment));
    return true;
}

bool TTCPSocket::QueueControl(std::uint32_t sequence, std::uint32_t acknowledgement, bool syn, bool ack, bool rst,
    bool fin, std::uint8_t tries, bool once)
{
    UpdateReceiveWindow();
    if (rst) {
        // A reset waiting to leave takes the latest sequence instead of a second one joining the queue.
        for (TTCPSegmentTx& waiting : m_queue)
            if (waiting.tries == 0 && waiting.header.rst) {
                waiting.header.sequence = sequence;
                return true;
            }
    }
    TCPSegmentHeader header = Outgoing();
    header.sequence = sequence;
    header.acknowledgement = acknowledgement;
    header.syn = syn;
    header.ack = ack;
    header.rst = rst;
    header.fin = fin;
    if (rst) header.window = 0;
    return QueueSegment(header, nullptr, tries, once);
}

void TTCPSocket::QueueAck()
{
    m_ackPending = false;
    m_ackHeld = false;
    // A few acknowledgements waiting to leave say it all: enough of them for the peer to see a gap
    // (three duplicates make it send again at once), and a peer that floods does not grow the queue.
    TTCPSegmentTx* last = nullptr;
    std::size_t waitingAcks = 0;
    for (TTCPSegmentTx& waiting : m_queue) {
        const TCPSegmentHeader& h = waiting.header;
        if (waiting.tries == 0 && waiting.DataLength() == 0 && h.ack && !h.syn && !h.fin && !h.rst) {
            last = &waiting;
            ++waitingAcks;
        }
    }
    if (last != nullptr && waitingAcks >= kAcksWaitingMax) {
        last->header.sequence = m_nxt;
        last->header.acknowledgement = m_rcvNxt;
        return;
    }
    if (m_queue.size() >= QueueLimit() + kAcksWaitingMax) {
        // A full queue: the acknowledgement rides on the next segment SendData makes.
        m_ackPending = true;
        return;
    }
    if (!QueueControl(m_nxt, m_rcvNxt, false, true, false, false)) Fail();
}

void TTCPSocket::SendReset(TSockAddr to, std::uint32_t sequence)
{
    TCPSegmentHeader reset;
    reset.source = Local();
    reset.destination = to;
    reset.sequence = sequence;
    reset.rst = true;
    (void)TCPSegmentWrite(Hub(), InterfaceIndex(), reset, nullptr, TTCPRoute::BySource, {});
}

void TTCPSocket::Fail()
{
    m_queue.clear();
    Closed();
}

bool TTCPSocket::EndsForNewConnection(const TCPSegmentHeader& segment)
{
    if (!IsActive() || State() != TTcpState::TimeWait || !segment.syn || segment.ack || segment.rst
        || !SeqLt(m_rcvNxt, segment.sequence))
        return false;
    Closed();
    return true;
}

// ---- the tick ----------------------------------------------------------------------------------------

bool TTCPSocket::CheckTimeout(TNodTCPIP& /*hub*/, std::int32_t now)
{
    OnInterfaceUp();
    if (!IsActive()) return true;
    if (m_windowLow) {
        m_windowLow = false;
        Report(TTCPIPSocketEvent::Data);
        if (!IsActive()) return true;
    }
    if (State() == TTcpState::None) return false;
    if (RxBuffer() == nullptr || TxBuffer() == nullptr) {
        Fail();
        return true;
    }
    if (State() == TTcpState::Established) ReleaseAcked();
    if (m_ackHeld) {
        m_ackHeld = false;
        m_ackPending = true;
    }
    if (Paced()) {
        TransmitQueue();
        if (!IsActive()) return true;
        (void)SendData();
    } else {
        SendReady();
    }
    if (!IsActive()) return true;
    // In CLOSE_WAIT this end still sends what it holds, and its tries decide when to give up: the dead
    // time runs only once nothing waits. (Else a segment sent again on a long timer lets the dead time
    // run out, and the bytes still queued are never sent, nor the FIN.) So in LAST_ACK while bytes of
    // the answer wait; the FIN alone is left to the dead time.
    const bool bytesWait = !TxBuffer()->IsEmpty()
        || std::any_of(m_queue.begin(), m_queue.end(), [](const TTCPSegmentTx& s) { return s.DataLength() > 0; });
    if ((State() == TTcpState::CloseWait && (!m_queue.empty() || bytesWait))
        || (State() == TTcpState::LastAck && bytesWait))
        SetDeadTime(now + kDeadSeconds);
    if (DeadTime() != 0 && now >= DeadTime()) {
        switch (State()) {
        case TTcpState::SynSent:
        case TTcpState::FinWait1:
        case TTcpState::FinWait2:
        case TTcpState::CloseWait:
        case TTcpState::Closing:
            SetState(TTcpState::TimeWait);
            break;
        case TTcpState::LastAck:
        case TTcpState::TimeWait:
            Closed();
            return true;
        case TTcpState::None:
        case TTcpState::Listen:
        case TTcpState::SynReceived:
        case TTcpState::Established:
            // No dead time runs there (a connection that stalls fails by the tries of its segments).
            break;
        }
    }
    return false;
}

TTCPSocket::TRest TTCPSocket::RestsUntil() const
{
    // Its tick would send nothing new (no acknowledgement or FIN pending) and tell nobody: it has only to
    // end when its time is out, or take its queued segments when they are due. A segment for it wakes it
    // (ReceiveSegment).
    if (State() != TTcpState::TimeWait || HasOwner() || m_ackPending || m_ackHeld || m_finPending || m_windowLow
        || RxBuffer() == nullptr || TxBuffer() == nullptr)
        return {};
    TRest rest;
    rest.uptime = DeadTime();
    for (const TTCPSegmentTx& segment : m_queue) rest.local = std::min(rest.local, segment.nextSend);
    return rest;
}

void TTCPSocket::TransmitQueue()
{
    if (!NoDatagramPending()) return;
    const std::int32_t now = NowLocal();
    for (std::size_t i = 0; i < m_queue.size();) {
        TTCPSegmentTx& segment = m_queue[i];
        if (now < segment.nextSend) {
            ++i;
            continue;
        }
        if (segment.tries >= segment.maxTries) {
            if (!segment.once) {
                Fail();
                return;
            }
            m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++segment.tries;
        if (State() == TTcpState::TimeWait) segment.maxTries = 1;
        // A segment sent again carries what this end knows now.
        if (segment.header.ack) {
            segment.header.acknowledgement = m_rcvNxt;
            if (!segment.header.rst) segment.header.window = m_receiveWindow;
        }
        const std::span<const std::uint8_t> bytes
            = segment.data != nullptr ? segment.data->Bytes() : std::span<const std::uint8_t> {};
        if (!TCPSegmentWrite(Hub(), InterfaceIndex(), segment.header, this, TTCPRoute::BySource, bytes)) {
            Fail();
            return;
        }
        if (!segment.header.rst) m_windowAdvertised = segment.header.window;
        if (segment.once && segment.tries >= segment.maxTries) {
            // Sent once and never again: it holds no place in the queue.
            m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(i));
            if (Paced()) return;
            continue;
        }
        if (segment.tries >= 2) {
            m_rto = ClampRto(std::int64_t { m_rto } * 2);
            // Go back: what followed the lost segment is sent again after it.
            for (std::size_t j = i + 1; j < m_queue.size(); ++j) {
                m_queue[j].nextSend = now;
                m_queue[j].tries = 0;
            }
        }
        segment.nextSend = now + 2 * m_rto;
        // A serial line takes one segment per tick; a fast link takes every one that is due.
        if (Paced()) return;
        ++i;
    }
}

bool TTCPSocket::Paced() const { return !Hub().IsFastLink(InterfaceIndex()); }

void TTCPSocket::SendReady()
{
    if (m_busy || Paced() || !IsActive() || State() == TTcpState::None) return;
    if (RxBuffer() == nullptr || TxBuffer() == nullptr) return;
    m_busy = true;
    TransmitQueue();
    // Each pass makes at most one segment; the queue's limit, the window and the bytes waiting end it.
    for (std::size_t pass = 0; pass <= kQueueMaxFast && IsActive(); ++pass) {
        if (!SendData() || !IsActive()) break;
        TransmitQueue();
    }
    m_busy = false;
}

void TTCPSocket::ReleaseAcked()
{
    const std::int32_t now = NowLocal();
    bool sampled = false;
    std::int32_t largest = 0;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->DataLength() == 0 && it->tries == 0) {
            ++it;
            continue;
        }
        if (SeqLt(m_una, it->End())) break;
        if (it->tries == 1 && it->DataLength() > 0) {
            largest = std::max(largest, now - it->firstSend);
            sampled = true;
        }
        it = m_queue.erase(it);
    }
    if (sampled && largest < m_rto) m_rto = ClampRto(largest);
}

bool TTCPSocket::SendData()
{
    const TTcpState state = State();
    if (state == TTcpState::Listen || state == TTcpState::SynSent || state == TTcpState::SynReceived) return false;
    if (m_queue.size() >= QueueLimit()) return false;
    UpdateReceiveWindow();
    TBuffer& tx = *TxBuffer();
    if (tx.Size() < kRoomLow) {
        Report(TTCPIPSocketEvent::RoomToSend);
        if (!IsActive()) return false;
    }
    const auto inFlight = static_cast<std::int64_t>(static_cast<std::int32_t>(m_nxt - m_una));
    std::int64_t usable = std::max<std::int64_t>(std::int64_t { m_sendWindow } - inFlight, 0);
    int mss = Mss();
    if (m_peerMss != 0) mss = std::min(mss, static_cast<int>(m_peerMss));
    usable = std::min<std::int64_t>(usable, std::max(mss, 1));
    // A closed window with nothing in flight: one byte goes as a probe. The peer announces its window
    // opening in a segment of its own, which may be lost; without the probe (and its answer) both ends
    // would wait for each other for good.
    if (m_sendWindow == 0 && inFlight == 0 && !m_finSent && !tx.IsEmpty()) usable = 1;
    // After the FIN nothing more is sent but acknowledgements.
    const std::size_t waiting = m_finSent ? 0 : tx.Size();
    bool fin = false;
    std::size_t bytes = static_cast<std::size_t>(usable);
    if (waiting < static_cast<std::size_t>(usable)) {
        bytes = waiting;
        fin = m_finPending;
    }
    if (!m_ackPending && !fin && bytes == 0) return false;

    std::unique_ptr<TBuffer> data;
    if (bytes > 0) {
        data = TBuffer::CreateFrom(tx.Data(), bytes);
        if (data == nullptr) {
            Fail();
            return false;
        }
        tx.Delete(0, bytes, TFit::Loose);
    }
    TCPSegmentHeader header = Outgoing();
    header.sequence = m_nxt;
    header.acknowledgement = m_rcvNxt;
    header.ack = true;
    header.psh = bytes > 0 && tx.IsEmpty();
    const bool pure = bytes == 0 && !fin;
    m_ackPending = false;
    m_ackHeld = false;
    if (fin) {
        m_finPending = false;
        m_finSent = true;
        m_finMark = m_nxt + static_cast<std::uint32_t>(bytes);
        header.fin = true;
        m_nxt += 1;
    }
    if (!QueueSegment(header, std::move(data), pure ? 1 : kTries, pure)) {
        Fail();
        return false;
    }
    m_nxt += static_cast<std::uint32_t>(bytes);
    return true;
}

// ---- state changes -------------------------------------------------------------------------------------

void TTCPSocket::OnStateChanged()
{
    const std::int32_t now = Uptime();
    switch (State()) {
    case TTcpState::SynSent:
    case TTcpState::FinWait2:
    case TTcpState::Closing:
        SetDeadTime(now + kDeadSeconds);
        break;
    case TTcpState::FinWait1:
        SetDeadTime(now + kDeadSeconds);
        m_finPending = true;
        break;
    case TTcpState::CloseWait:
        // The peer has said all it had to say; this end still sends what is queued and closes when its
        // owner does. The dead time runs while nothing moves.
        SetDeadTime(now + kDeadSeconds);
        m_ackPending = true;
        break;
    case TTcpState::LastAck:
        m_finPending = true;
        SetDeadTime(now + kDeadSeconds);
        break;
    case TTcpState::TimeWait:
        SetDeadTime(now + kTimeWaitSeconds);
        break;
    case TTcpState::None:
    case TTcpState::Listen:
    case TTcpState::SynReceived:
    case TTcpState::Established:
        break;
    }
}

void TTCPSocket::OnInterfaceUp()
{
    if (State() != TTcpState::None || !Hub().InterfaceIsUp(InterfaceIndex())) return;
    if (!IsActiveOpen()) {
        SetState(TTcpState::Listen);
        return;
    }
    m_iss = InitialSequence();
    m_una = m_iss;
    m_nxt = m_iss + 1;
    if (!QueueControl(m_iss, 0, true, false, false, false)) {
        Fail();
        return;
    }
    SetState(TTcpState::SynSent);
    SendReady();
}

void TTCPSocket::Close()
{
    switch (State()) {
    case TTcpState::None:
    case TTcpState::Listen:
    case TTcpState::SynSent:
        Closed();
        break;
    case TTcpState::SynReceived:
    case TTcpState::Established:
        SetState(TTcpState::FinWait1);
        break;
    case TTcpState::CloseWait:
        SetState(TTcpState::LastAck);
        break;
    case TTcpState::FinWait1:
    case TTcpState::FinWait2:
    case TTcpState::Closing:
    case TTcpState::LastAck:
    case TTcpState::TimeWait:
        // Closing already.
        break;
    }
    SendReady();
}

void TTCPSocket::Abort()
{
    const TTcpState state = State();
    if (state >= TTcpState::SynReceived && state <= TTcpState::CloseWait) {
        if (RxBuffer() != nullptr) RxBuffer()->Clear();
        if (TxBuffer() != nullptr) TxBuffer()->Clear();
        m_queue.clear();
        SendReset(Remote(), m_nxt);
    }
    // A socket that never opened (its interface was down) goes too: nobody would close it later.
    Closed();
}

// ---- receiving -----------------------------------------------------------------------------------------

void TTCPSocket::ReceiveSegment(const TCPSegmentHeader& segment, std::span<const std::uint8_t> data)
{
    if (!IsActive()) return;
    Hub().WakeSocket(*this);
    // What the segment makes ready (an acknowledgement, the owner's answer, a FIN) leaves once the
    // segment is taken whole, not from inside the owner's handler.
    const bool nested = m_busy;
    m_busy = true;
    ReceiveInState(segment, data);
    m_busy = nested;
    SendReady();
}

void TTCPSocket::ReceiveInState(const TCPSegmentHeader& segment, std::span<const std::uint8_t> data)
{
    switch (State()) {
    case TTcpState::Listen:
        ReceiveListen(segment);
        return;
    case TTcpState::SynSent:
        ReceiveSynSent(segment);
        return;
    case TTcpState::SynReceived:
    case TTcpState::Established:
    case TTcpState::FinWait1:
    case TTcpState::FinWait2:
    case TTcpState::CloseWait:
    case TTcpState::Closing:
    case TTcpState::LastAck:
    case TTcpState::TimeWait:
        ReceiveSynchronized(segment, data);
        return;
    case TTcpState::None:
        Closed();
        return;
    }
}

void TTCPSocket::ReceiveListen(const TCPSegmentHeader& segment)
{
    m_ackPending = false;
    m_finPending = false;
    if (segment.rst) return;
    if (segment.ack) {
        SendReset(segment.source, segment.acknowledgement);
        m_queue.clear();
        return;
    }
    if (!segment.syn) return;
    m_precedence = std::max(m_precedence, segment.priority);
    SetRemote(segment.source);
    // The owner takes the connection (a server hands this socket to an accepted link and listens anew).
    Report(TTCPIPSocketEvent::PeerKnown);
    if (!IsActive()) {
        // The owner could not take it (no protocol for the port, no memory) and closed the socket: the
        // peer hears so at once, as from a closed port, instead of sending its SYN again until it gives up.
        RefuseSegment(Hub(), InterfaceIndex(), segment);
        return;
    }
    m_irs = segment.sequence;
    m_rcvNxt = segment.sequence + 1;
    m_iss = InitialSequence();
    m_una = m_iss;
    m_nxt = m_iss + 1;
    m_sendWindow = segment.window;
    m_peerMss = segment.mssPresent ? segment.mss : 0;
    m_finSent = false;
    m_queue.clear();
    if (!QueueControl(m_iss, m_rcvNxt, true, true, false, false)) {
        Fail();
        return;
    }
    SetState(TTcpState::SynReceived);
}

void TTCPSocket::ReceiveSynSent(const TCPSegmentHeader& segment)
{
    bool acceptable = false;
    if (segment.ack) {
        if (SeqLe(segment.acknowledgement, m_iss) || SeqLt(m_nxt, segment.acknowledgement)) {
            if (!segment.rst && !QueueControl(segment.acknowledgement, 0, false, false, true, false, 1, true)) Fail();
            return;
        }
        acceptable = SeqLe(m_una, segment.acknowledgement) && SeqLe(segment.acknowledgement, m_nxt);
    }
    if (segment.rst) {
        if (acceptable) Closed();
        return;
    }
    if (!segment.ack && segment.priority > m_precedence) m_precedence = segment.priority;
    if ((segment.ack && !acceptable) || !segment.syn) return;
    m_rcvNxt = segment.sequence + 1;
    m_irs = segment.sequence;
    if (segment.mssPresent) m_peerMss = segment.mss;
    if (!acceptable) return; // no simultaneous open
    const std::uint32_t acked = segment.acknowledgement - m_una;
    // The SYN's own place in the sequence is no byte.
    AddTraffic(0, acked > 0 && m_una == m_iss ? acked - 1 : acked);
    m_una = segment.acknowledgement;
    ReleaseAcked();
    if (SeqLt(m_iss, m_una)) {
        m_sendWindow = segment.window;
        m_wl1 = segment.sequence;
        m_wl2 = segment.acknowledgement;
        m_ackPending = true;
        SetState(TTcpState::Established);
        return;
    }
    if (!QueueControl(m_iss, m_rcvNxt, true, true, false, false)) {
        Fail();
        return;
    }
    SetState(TTcpState::SynReceived);
}

bool TTCPSocket::ProcessAck(const TCPSegmentHeader& segment)
{
    const std::uint32_t ack = segment.acknowledgement;
    if (State() == TTcpState::SynReceived) {
        if (!(SeqLe(m_una, ack) && SeqLe(ack, m_nxt))) {
            if (!QueueControl(ack, 0, false, false, true, false, 1, true)) Fail();
            return false;
        }
        m_wl1 = segment.sequence;
        m_wl2 = m_una;
        SetState(TTcpState::Established);
        if (!IsActive()) return false;
    }
    const TTcpState state = State();
    // LAST_ACK takes acknowledgements as CLOSE_WAIT does: a peer's half-close leaves this end sending its
    // answer, and the owner may close while segments of it still wait in the queue. Were only the FIN's
    // acknowledgement taken there, the queue would stay full of segments the peer already has, sent again
    // until their tries ran out, and the rest of the answer and the FIN would never leave.
    if (state >= TTcpState::Established && state <= TTcpState::LastAck) {
        if (SeqLt(m_una, ack) && SeqLe(ack, m_nxt)) {
            std::uint32_t acked = ack - m_una;
            if (m_una == m_iss && acked > 0) --acked; // the SYN
            if (m_finSent && SeqLt(m_finMark, ack) && acked > 0) --acked; // the FIN
            AddTraffic(0, acked);
            m_una = ack;
            ReleaseAcked();
            // Progress: a closing connection that still moves is not given up.
            if (state != TTcpState::Established) SetDeadTime(Uptime() + kDeadSeconds);
        } else if (SeqLt(ack, m_una)) {
            // An old acknowledgement: the segment came late, behind one that acknowledged more. It tells
            // nothing new, but its bytes are the ones this end waits for: dropping them would make the
            // peer send them again, on a link that reorders, for every segment that came late.
            return true;
        } else if (SeqLt(m_nxt, ack)) {
            QueueAck();
            return false;
        }
        if (SeqLt(m_wl1, segment.sequence) || (m_wl1 == segment.sequence && SeqLe(m_wl2, ack))) {
            if ((m_sendWindow == 0 || m_peerWindowClosed) && segment.window > 0) {
                // The window opens again: what was sent into it while it was closed (the probe) is
                // sent again at once, not on its timer, which the probing has drawn out.
                m_peerWindowClosed = false;
                if (TTCPSegmentTx* probe = OldestSentSegment()) probe->nextSend = NowLocal();
            }
            m_sendWindow = segment.window;
            m_wl1 = segment.sequence;
            m_wl2 = ack;
        }
        if (state == TTcpState::FinWait1 && m_finSent && SeqLt(m_finMark, ack)) SetState(TTcpState::FinWait2);
        if (state == TTcpState::Closing) {
            if (!SeqLt(m_finMark, ack)) return false;
            SetState(TTcpState::TimeWait);
        }
    }
    if (State() == TTcpState::LastAck && m_finSent && SeqLt(m_finMark, ack)) {
        Closed();
        return false;
    }
    return IsActive();
}

void TTCPSocket::PeerWindowClosed(std::uint32_t ack)
{
    if (!(SeqLe(m_una, ack) && SeqLe(ack, m_nxt))) return;
    m_peerWindowClosed = true;
    // The peer answers with its window closed: it is there, only full (its reader is slow). The oldest
    // segment it has not taken serves as the window probe: its tries begin again, so that the peer is
    // waited for (the timer still doubles up to its limit) instead of given up after four sends.
    if (TTCPSegmentTx* probe = OldestSentSegment()) probe->tries = std::min<std::uint8_t>(probe->tries, 1);
}

TTCPSegmentTx* TTCPSocket::OldestSentSegment()
{
    for (TTCPSegmentTx& waiting : m_queue)
        if (waiting.tries > 0 && waiting.End() != waiting.header.sequence) return &waiting;
    return nullptr;
}

void TTCPSocket::ReceiveSynchronized(const TCPSegmentHeader& segment, std::span<const std::uint8_t> data)
{
    const std::uint32_t length = segment.dataLength;
    // A peer that advertises no room and brings nothing new is heard no further. Resets and FINs are
    // always examined: a reset carries window 0 on most stacks. So are bytes: a peer whose own reader is
    // behind still sends, and refusing its bytes for its window (which says what this end may send, not
    // what it may take) would stall both ends of a transfer each way, the peer's tries drawn out until it
    // gives up; its closed window is taken as a FIN's is, and probed.
    if (segment.window == 0 && length == 0 && !segment.rst && !segment.fin && !segment.syn
        && segment.sequence == m_rcvNxt) {
        PeerWindowClosed(segment.acknowledgement);
        return;
    }
    const bool acceptable = SeqLe(segment.sequence, m_rcvNxt) && SeqLe(m_rcvNxt, segment.sequence + length);
    if (!acceptable) {
        // A segment beyond a gap (the peer has bytes in flight that did not arrive, or came out of order)
        // still carries the peer's acknowledgement and window: without them, this end's own bytes would
        // wait for the peer to fill the gap first, and both ends could wait for each other. Its bytes are
        // dropped (there is no queue for them) and the gap is acknowledged. A peer that filled the window
        // sends its acknowledgements from the window's right edge: that edge still counts, else this end
        // would send again what the peer has, until it gives up. No window this end ever advertised
        // reaches beyond rcv_nxt + 10000.
        const bool ahead = SeqLt(m_rcvNxt, segment.sequence)
            && SeqLe(segment.sequence, m_rcvNxt + static_cast<std::uint32_t>(kRxWindowMax));
        if (ahead && segment.ack && !segment.rst && !segment.syn && State() != TTcpState::SynReceived) {
            if (!ProcessAck(segment)) return;
            if (State() != TTcpState::TimeWait) QueueAck();
            return;
        }
        if (State() == TTcpState::TimeWait && segment.fin) {
            SendReset(Remote(), segment.acknowledgement);
            Closed();
            return;
        }
        if (segment.rst) return;
        if (State() != TTcpState::TimeWait) QueueAck();
        return;
    }
    if (segment.rst) {
        if (State() == TTcpState::SynReceived) {
            m_queue.clear();
            if (IsActiveOpen() || ServerChild()) {
                Closed();
            } else {
                SetRemote({});
                SetState(TTcpState::Listen);
            }
            return;
        }
        Closed();
        return;
    }
    if (segment.syn) {
        SendReset(Remote(), segment.acknowledgement);
        Closed();
        return;
    }
    if (!segment.ack) return;
    if (!ProcessAck(segment)) return;
    const std::uint32_t ack = segment.acknowledgement;
    if (!IsActive()) return;
    const TTcpState now = State();
    const bool receiving = now >= TTcpState::Established && now <= TTcpState::FinWait2;
    if (segment.urg && receiving && segment.urgentPointer > m_urgentMark) m_urgentMark = segment.urgentPointer;

    bool bytesTaken = true;
    if (length > 0 && receiving) {
        const std::uint32_t skip = m_rcvNxt - segment.sequence;
        if (skip < length) {
            const auto fresh = data.subspan(skip, length - skip);
            TBuffer& rx = *RxBuffer();
            if (rx.Size() < kRxWindowMax) {
                rx.Append(fresh);
                AddTraffic(static_cast<std::uint32_t>(fresh.size()), 0);
                m_rcvNxt += static_cast<std::uint32_t>(fresh.size());
                Report(TTCPIPSocketEvent::Data);
                if (!IsActive()) return;
            } else {
                // Not taken and not acknowledged: the peer sends them again once the owner has read.
                bytesTaken = false;
            }
        }
        UpdateReceiveWindow();
        // On a fast link a lone full-sized segment is acknowledged with the next one, with this end's
        // own bytes, or at the tick (a delayed acknowledgement: every second full segment at least,
        // as RFC 1122 asks); the peer's TCP then has half the acknowledgements to take. A short segment
        // (the end of what the peer had to say) is acknowledged at once.
        const bool hold = !Paced() && !m_ackHeld && !m_ackPending && bytesTaken && !segment.fin
            && length >= static_cast<std::uint32_t>(std::max(Mss(), 1));
        m_ackHeld = hold;
        m_ackPending = !hold;
    }
    if (!segment.fin) return;
    if (!bytesTaken) {
        // The FIN comes after bytes this end did not take: counting it would lose them.
        ++m_finsHeldBack;
        return;
    }
    m_ackPending = true;
    m_rcvNxt = segment.sequence + length + 1;
    switch (State()) {
    case TTcpState::SynReceived:
    case TTcpState::Established:
        SetState(TTcpState::CloseWait);
        break;
    case TTcpState::FinWait1:
        SetState(m_finSent && SeqLt(m_finMark, ack) ? TTcpState::TimeWait : TTcpState::Closing);
        break;
    case TTcpState::FinWait2:
        QueueAck();
        SetState(TTcpState::TimeWait);
        break;
    case TTcpState::TimeWait:
        SetDeadTime(Uptime() + kTimeWaitSeconds);
        break;
    case TTcpState::None:
    case TTcpState::Listen:
    case TTcpState::SynSent:
    case TTcpState::CloseWait:
    case TTcpState::Closing:
    case TTcpState::LastAck:
        // The peer's FIN was counted already, or no connection is synchronised.
        break;
    }
}
