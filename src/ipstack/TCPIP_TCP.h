#pragma once

// TCP of the own stack: the segment reader and writer, the receipt of TCP datagrams (address
// translation, socket lookup, resets for closed ports) and the connection socket TTCPSocket with its
// state machine, its queue of sent segments and its windows.
//
// The socket is deliberately small, made for slow serial and modem links: no out-of-order queue (a
// segment beyond the next expected byte is answered with an acknowledgement and dropped), at most three
// segments waiting in the queue, one segment written per tick and only once the socket's previous
// datagram has left on its link, and a receive window counted against a fixed 10000 bytes. Times are
// whole seconds: retransmission on the local-time clock, dead times on the seconds since start.
//
// On a fast link (the hub has a link writer for the interface: a TUN device, a socket) the pacing goes:
// what is ready leaves at the end of the event that made it ready (a segment received, the owner's bytes,
// a close, an open), every segment that is due at once, up to kQueueMaxFast segments in flight within
// the peer's window; acknowledgements go at once, but for a lone full-sized segment, whose waits for
// the next segment (or the tick). The tick still retransmits and ends dead connections.
// Nothing else changes there: the same window, the same whole-second retransmission timer (a loss on a
// fast link waits seconds, as on a line; a TUN device or a socket loses nothing on its own).
//
// Beyond the plain description of this machine, ten things are done the sound way:
//   - the initial send sequence is random (not a function of the clock), and every sequence comparison
//     is made modulo 2^32;
//   - a FIN whose segment's bytes were dropped for lack of room in the Rx buffer is not counted: the
//     peer sends it again with its bytes, and nothing is lost;
//   - a peer's half-close is honoured: in CLOSE_WAIT the socket stays open and sends what is queued; the
//     owner closes it (FIN) once it has nothing more to say;
//   - a SYN or FIN stays in the queue until the peer acknowledges it (it is sent again when lost), and a
//     receive window that opens again after it ran low is announced to the peer;
//   - a segment beyond a gap gives its acknowledgement and window up to the right edge of the window
//     (included: a peer that filled the window acknowledges from there while it waits to send again);
//   - a segment with an old acknowledgement (it came late, behind one that acknowledged more) still
//     delivers its bytes; only its acknowledgement and window are not taken;
//   - LAST_ACK takes the acknowledgements of the bytes still queued (the owner closed after a peer's
//     half-close with its answer still in flight), and its dead time waits while they wait;
//   - a SYN whose listener's owner cannot take the connection is refused with a reset, as a closed port
//     refuses it, instead of being left unanswered;
//   - a closed send window is probed: with nothing in flight one byte goes into it, and the peer's
//     answers that repeat its closed window keep the probe going (they are otherwise not taken) instead
//     of the connection being given up after four sends; the window opening sends the probe again at
//     once. Without it, a peer's lost window update left both ends waiting for each other for good.
//   - a SYN that reuses the address and port of a connection in TIME_WAIT, with a sequence beyond the
//     old connection's, ends the old one and opens a new connection (RFC 1122, 4.2.2.13). The end that
//     closes first waits out TIME_WAIT, and a peer that closed second reuses its port at once: its SYN
//     would otherwise be dropped for the four minutes of TIME_WAIT, and its connect would hang.
// The socket never frees itself: it goes through TTCPIPSocket::Closed and the hub's sweep.

#include "ipstack/TCPIP_Stack.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TNodTCPIP;

constexpr std::size_t kTCPHeaderSize = 20;

struct TCPSegmentHeader {
    std::uint8_t priority = 0; // of the IPv4 datagram
    TSockAddr source;
    TSockAddr destination;
    std::uint32_t sequence = 0;
    std::uint32_t acknowledgement = 0;
    std::uint16_t urgentPointer = 0;
    bool urg = false, ack = false, psh = false, rst = false, syn = false, fin = false;
    std::uint16_t window = 0;
    bool mssPresent = false; // option kind 2
    std::uint16_t mss = 0;
    std::uint8_t headerLength = 0; // bytes
    std::uint16_t dataLength = 0; // bytes
};

// The TCP header of the payload of an IPv4 datagram. A piece behind the first fragment is all data with
// header length 0 and no addresses. False for fewer than 20 bytes, a bad checksum (unless the datagram
// is an unreassembled first fragment), or a header length below 20 or beyond the bytes received. The
// option scan reads the MSS (kind 2) and ends at any other kind, and at an option that would leave the
// header.
[[nodiscard]] bool TCPSegmentRead(
    std::span<const std::uint8_t> payload, const IPv4Header& ip, TCPSegmentHeader& segment);

// How TCPSegmentWrite picks the interface when none is given.
enum class TTCPRoute : std::uint8_t {
    BySource,
    ByDestination
};

// Builds the segment (header, MSS option with SYN, data, checksum) and queues its datagram on the
// interface (0: the one FindInterface gives for the destination or the source). A source address 0
// becomes the interface's address. False without interface or address, or when the send queue is full.
[[nodiscard]] bool TCPSegmentWrite(TNodTCPIP& hub, int interfaceIndex, const TCPSegmentHeader& segment,
    TTCPIPSocket* socket, TTCPRoute route, std::span<const std::uint8_t> data);

// A received TCP datagram (its payload behind the IPv4 header): address translation, then the socket of
// the key or of the listener, else a reset. Called by the hub's receive path.
void TCPDeliver(TNodTCPIP& hub, const IPv4Header& ip, std::span<const std::uint8_t> payload);

// Sequence numbers compared modulo 2^32.
[[nodiscard]] constexpr bool SeqLt(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }
[[nodiscard]] constexpr bool SeqLe(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

// One segment sent (or to be sent) and not yet released.
struct TTCPSegmentTx {
    TCPSegmentHeader header;
    std::unique_ptr<TBuffer> data; // nil for a control segment
    std::int32_t firstSend = 0; // local-time seconds
    std::int32_t nextSend = 0;
    std::uint8_t maxTries = 4;
    std::uint8_t tries = 0;
    bool once = false; // a pure acknowledgement: released instead of failing the connection
    std::size_t DataLength() const { return data != nullptr ? data->Size() : 0; }
    // The sequence just beyond it: its bytes, and one for a SYN and one for a FIN.
    std::uint32_t End() const
    {
        return header.sequence + static_cast<std::uint32_t>(DataLength()) + (header.syn ? 1u : 0u)
            + (header.fin ? 1u : 0u);
    }
};

class TTCPSocket : public TTCPIPSocket {
public:
    static constexpr std::size_t kRxWindowMax = 10000; // the receive window is counted against it
    static constexpr std::size_t kQueueMax = 3; // segments in the queue before SendData waits
    static constexpr std::size_t kQueueMaxFast = 48; // the same on a fast link (a 64 KB window of 1460)
    static constexpr std::size_t kAcksWaitingMax = 3; // acknowledgements of unacceptable segments queued
    static constexpr std::size_t kRoomLow = 256; // Tx buffer: event 4 below; receive window: "low" below
    static constexpr std::int32_t kRtoInitial = 15;
    static constexpr std::int32_t kRtoMin = 5;
    static constexpr std::int32_t kRtoMax = 60;
    static constexpr std::uint8_t kTries = 4;
    static constexpr std::int32_t kDeadSeconds = 120;
    static constexpr std::int32_t kTimeWaitSeconds = 240;
    static constexpr std::uint16_t kNatWindowMax = 4500; // a forwarded segment's window is cut to it

    TTCPSocket(TNodTCPIP& hub, int interfaceIndex);
    ~TTCPSocket() override;

    // One segment for this socket, data the bytes behind its header.
    void ReceiveSegment(const TCPSegmentHeader& segment, std::span<const std::uint8_t> data);
    // A SYN for a connection in TIME_WAIT whose sequence is beyond the old one's: the old connection
    // ends (true) and the listener takes the SYN.
    [[nodiscard]] bool EndsForNewConnection(const TCPSegmentHeader& segment);

    [[nodiscard]] bool CheckTimeout(TNodTCPIP& hub, std::int32_t now) override;
    // A connection in TIME_WAIT with nothing pending and no owner to tell rests until its dead time or the
    // next time of a queued segment (the acknowledgement of the peer's FIN, sent once).
    [[nodiscard]] TRest RestsUntil() const override;
    void OnStateChanged() override;
    void OnInterfaceUp() override;
    int MaxSegmentSize() const override;
    void Close() override;
    void Abort() override;
    void SendReady() override;
    std::string GetStatusText() const override;

    // Figures for pages, traces and tests.
    std::uint32_t Una() const { return m_una; }
    std::uint32_t Nxt() const { return m_nxt; }
    std::uint32_t Iss() const { return m_iss; }
    std::uint32_t RcvNxt() const { return m_rcvNxt; }
    std::uint32_t Irs() const { return m_irs; }
    std::uint16_t SendWindow() const { return m_sendWindow; }
    std::uint16_t ReceiveWindow() const { return m_receiveWindow; }
    std::int32_t Rto() const { return m_rto; }
    std::size_t QueueLength() const { return m_queue.size(); }
    const std::deque<TTCPSegmentTx>& Queue() const { return m_queue; }
    [[nodiscard]] bool FinPending() const { return m_finPending; }
    [[nodiscard]] bool AckPending() const { return m_ackPending; }
    std::uint16_t UrgentMark() const { return m_urgentMark; }
    std::uint8_t Precedence() const { return m_precedence; }
    // Segments whose FIN was not counted because their bytes found no room.
    std::uint32_t FinsHeldBack() const { return m_finsHeldBack; }

    // The initial send sequence of a new connection: random.
    static std::uint32_t InitialSequence();

private:
    // One step of the state machine for a received segment.
    void ReceiveInState(const TCPSegmentHeader& segment, std::span<const std::uint8_t> data);
    [[nodiscard]] bool Paced() const;
    std::size_t QueueLimit() const { return Paced() ? kQueueMax : kQueueMaxFast; }
    void TransmitQueue();
    void ReleaseAcked();
    // True when it queued a segment.
    [[nodiscard]] bool SendData();
    [[nodiscard]] bool QueueControl(std::uint32_t sequence, std::uint32_t acknowledgement, bool syn, bool ack, bool rst,
        bool fin, std::uint8_t tries = kTries, bool once = false);
    [[nodiscard]] bool QueueSegment(
        TCPSegmentHeader header, std::unique_ptr<TBuffer> data, std::uint8_t tries, bool once);
    // A reset written at once, not queued.
    void SendReset(TSockAddr to, std::uint32_t sequence);
    void QueueAck();
    void UpdateReceiveWindow();
    TCPSegmentHeader Outgoing() const;
    void Fail();
    void EmptyQueue() { m_queue.clear(); }
    void ReceiveSynchronized(const TCPSegmentHeader& segment, std::span<const std::uint8_t> data);
    void ReceiveSynSent(const TCPSegmentHeader& segment);
    // The acknowledgement and window of a segment; false when the segment ends there.
    [[nodiscard]] bool ProcessAck(const TCPSegmentHeader& segment);
    void ReceiveListen(const TCPSegmentHeader& segment);
    // A segment that only repeats the peer's closed window (acknowledging up to ack).
    void PeerWindowClosed(std::uint32_t ack);
    // The oldest queued segment that was sent and holds sequence space (the window probe); nil when none.
    TTCPSegmentTx* OldestSentSegment();

    std::uint32_t m_una = 0;
    std::uint32_t m_nxt = 0;
    std::uint16_t m_sendWindow = 0;
    std::uint32_t m_wl1 = 0;
    std::uint32_t m_wl2 = 0;
    std::uint32_t m_iss = 0;
    std::uint32_t m_finMark = 0;
    bool m_ackPending = false;
    bool m_finPending = false;
    std::uint32_t m_rcvNxt = 0;
    std::uint16_t m_receiveWindow = static_cast<std::uint16_t>(kRxWindowMax);
    std::uint16_t m_windowAdvertised = static_cast<std::uint16_t>(kRxWindowMax); // in the last segment sent
    std::uint16_t m_urgentMark = 0;
    std::uint32_t m_irs = 0;
    std::uint8_t m_precedence = 0;
    std::deque<TTCPSegmentTx> m_queue;
    std::int32_t m_rto = kRtoInitial;
    bool m_windowLow = false;
    std::uint32_t m_finsHeldBack = 0;
    std::uint16_t m_peerMss = 0; // the peer's MSS option, 0 when it sent none
    bool m_finSent = false;
    bool m_peerWindowClosed = false; // the peer's last answers repeated a closed window
    bool m_ackHeld = false; // a lone full-sized segment waits for the next one to be acknowledged
    bool m_busy = false; // a segment is being taken or SendReady runs: sending waits for its end
};
