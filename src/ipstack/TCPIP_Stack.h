#pragma once

// The items the IP hub keeps in its three tables: the sockets of the own TCP and UDP (TTCPIPSocket),
// the datagrams being received or reassembled (TIPDatagramRx and one class per protocol) and the
// datagrams waiting for their link (TIPDatagramTx). The hub owns every item; an item never frees
// itself: it becomes inactive and the hub's sweep frees it (a socket once its dead time has passed).

#include "ipstack/TCPIP_FragBuf.h"
#include "ipstack/TCPIP_IPv4.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Status.h"
#include "kernel/K2ToolNet.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TNodTCPIP;

// Why the hub dropped a datagram (the error hook's code).
enum class TIPDrop : std::uint8_t {
    NotForUs = 1, // unreadable header, not addressed to the interface, or no network at the index
    Protocol = 2, // neither ICMP, TCP nor UDP
    TimedOut = 3, // fragments not complete in time, or not sent within 120 s
    Fragment = 4, // a fragment that could not be stored
};

class TTCPIPItem {
public:
    explicit TTCPIPItem(int interfaceIndex)
        : m_interface(interfaceIndex)
    { }
    virtual ~TTCPIPItem() = default;
    TTCPIPItem(const TTCPIPItem&) = delete;
    TTCPIPItem& operator=(const TTCPIPItem&) = delete;

    [[nodiscard]] bool IsActive() const { return m_active; }
    void SetInactive() { m_active = false; }
    std::int32_t DeadTime() const { return m_deadTime; }
    void SetDeadTime(std::int32_t seconds) { m_deadTime = seconds; }
    int InterfaceIndex() const { return m_interface; }
    // The per-sweep work of an active item; true when it ended the item.
    [[nodiscard]] virtual bool CheckTimeout(TNodTCPIP& /*hub*/, std::int32_t /*now*/) { return false; }
    // Until when the sweep has nothing to do for the item: its next deadline on each of the two clocks
    // (the dead time on the seconds since start, a retransmission on the local time). No rest by default:
    // every sweep visits the item. Whatever comes for the item before then wakes it.
    struct TRest {
        std::int32_t uptime = 0; // seconds since start; 0 no rest
        std::int32_t local = std::numeric_limits<std::int32_t>::max(); // local-time seconds
    };
    [[nodiscard]] virtual TRest RestsUntil() const { return {}; }

private:
    bool m_active = true;
    std::int32_t m_deadTime = 0; // seconds since start; 0 none
    int m_interface;
};

// ---- sockets ---------------------------------------------------------------------------------------------

enum class TTCPIPSocketEvent : std::uint8_t {
    Created = 0,
    StateChanged = 1,
    PeerKnown = 2, // a connection request, or the first datagram on a listening socket
    Data = 3,
    RoomToSend = 4, // the Tx buffer holds fewer than 256 bytes
    Closed = 5,
    Destroyed = 6,
};

// The wire protocol of a socket: the numbers the socket table keeps (1 UDP, 2 TCP).
enum class TSocketProtocol : std::uint8_t {
    UDP = 1,
    TCP = 2,
};

// The states of a socket: the TCP states, numbered as the socket table keeps them (0 to 10). A UDP socket
// uses None, Listen and, once it knows its peer, kUdpReady (the number of ESTABLISHED).
enum class TTcpState : std::uint8_t {
    None,
    Listen,
    SynSent,
    SynReceived,
    Established,
    FinWait1,
    FinWait2,
    CloseWait,
    Closing,
    LastAck,
    TimeWait,
};
inline constexpr TTcpState kUdpReady = TTcpState::Established;

// The state's name on status lines and in traces ("ETABLISHED" for Established); empty for None.
std::string_view TcpStateName(TTcpState state);

class TTCPIPSocket : public TTCPIPItem {
public:
    using TCallback = std::function<void(TTCPIPSocket& socket, TTCPIPSocketEvent event)>;
    static constexpr std::uint32_t kTrafficMax = 4000000000u;
    static constexpr std::int32_t kLingerSeconds = 120;
    static constexpr std::size_t kIdleGrowStep = 256; // of a buffer whose room was given back

    TTCPIPSocket(TNodTCPIP& hub, int interfaceIndex, TSocketProtocol protocol);
    ~TTCPIPSocket() override;

    TNodTCPIP& Hub() const { return m_hub; }
    TTcpState State() const { return m_state; }
    void SetState(TTcpState state);
    TSocketProtocol Protocol() const { return m_protocol; }
    [[nodiscard]] bool IsActiveOpen() const { return m_activeOpen; }
    TSockAddr Local() const { return m_local; }
    TSockAddr Remote() const { return m_remote; }
    void SetLocalAddress(TIPAddr address) { m_local.address = address; }
    // The hub files the socket anew under its new remote end.
    void SetRemote(TSockAddr remote);
    TBuffer* RxBuffer() const { return m_rx.get(); }
    TBuffer* TxBuffer() const { return m_tx.get(); }
    std::uint32_t BytesReceived() const { return m_bytesReceived; }
    std::uint32_t BytesSent() const { return m_bytesSent; }
    std::uint8_t LastPriority() const { return m_lastPriority; }
    void SetLastPriority(std::uint8_t priority) { m_lastPriority = priority; }
    int Mss() const { return m_mss; }
    [[nodiscard]] bool ServerChild() const { return m_serverChild; }
    void SetServerChild(bool on) { m_serverChild = on; }
    void SetCallback(TCallback callback);
    [[nodiscard]] bool HasOwner() const { return m_callback != nullptr; }

    void Report(TTCPIPSocketEvent event);
    // Event 5, inactive, freed by the hub 120 s later.
    void Closed();
    void AddTraffic(std::uint32_t received, std::uint32_t sent);
    [[nodiscard]] bool NoDatagramPending() const;
    // A socket that nobody reads or writes any more (closed, or waiting out TIME_WAIT without an owner)
    // gives back the room of its empty buffers; a buffer that holds bytes keeps them.
    void ReleaseIdleRoom();

    virtual void OnStateChanged() { }
    virtual void OnInterfaceUp();
    virtual int MaxSegmentSize() const;
    virtual void Close() { Closed(); }
    virtual void Abort() { Closed(); }
    // The owner has put bytes into the Tx buffer: on a fast link they leave now, not at the next tick.
    virtual void SendReady() { }
    virtual std::string GetStatusText() const;

private:
    friend class TNodTCPIP;
    void Setup(
        TCallback callback, bool activeOpen, TSockAddr local, TSockAddr remote, std::size_t rxSize, std::size_t txSize);

    TNodTCPIP& m_hub;
    TTcpState m_state = TTcpState::None;
    TCallback m_callback;
    bool m_activeOpen = false;
    TSocketProtocol m_protocol;
    std::uint32_t m_bytesReceived = 0;
    std::uint32_t m_bytesSent = 0;
    std::uint8_t m_lastPriority = 0;
    TSockAddr m_local;
    TSockAddr m_remote;
    std::unique_ptr<TBuffer> m_rx;
    std::unique_ptr<TBuffer> m_tx;
    bool m_serverChild = false;
    int m_mss = 0;
    std::uint64_t m_ordinal = 0; // its place in the hub's table, which only grows at its end
    bool m_filed = false; // in the hub's index
    bool m_resting = false; // passed over by the hub's sweep until its rest ends or it is woken
};

// ---- datagrams -------------------------------------------------------------------------------------------

class TIPDatagram : public TTCPIPItem {
public:
    using TTCPIPItem::TTCPIPItem;
    IPv4Header header;
};

class TIPDatagramRx : public TIPDatagram {
public:
    using TIPDatagram::TIPDatagram;
    // One received fragment (or a whole datagram) of this datagram; bytes is the whole datagram as
    // received, header its decoded header.
    void AddFragment(TNodTCPIP& hub, std::span<const std::uint8_t> bytes, const IPv4Header& fragmentHeader);
    [[nodiscard]] bool CheckTimeout(TNodTCPIP& hub, std::int32_t now) override;
    // The bytes held for reassembly (counted against the hub's cap).
    std::size_t HeldBytes() const { return m_fragments != nullptr ? m_fragments->Size() : 0; }

protected:
    // The reassembled payload, behind the IPv4 header.
    virtual void Deliver(TNodTCPIP& /*hub*/, std::span<const std::uint8_t> /*data*/) { }

private:
    bool m_lastSeen = false;
    std::unique_ptr<TFragmentBuffer> m_fragments;
};

class TIPDatagramRxICMP : public TIPDatagramRx {
public:
    using TIPDatagramRx::TIPDatagramRx;

protected:
    void Deliver(TNodTCPIP& hub, std::span<const std::uint8_t> data) override;
};

class TIPDatagramRxUDP : public TIPDatagramRx {
public:
    using TIPDatagramRx::TIPDatagramRx;

protected:
    void Deliver(TNodTCPIP& hub, std::span<const std::uint8_t> data) override;
};

// TCP segments go to the hub's TCP receiver once the own TCP is there; without one they are dropped.
class TIPDatagramRxTCP : public TIPDatagramRx {
public:
    using TIPDatagramRx::TIPDatagramRx;

protected:
    void Deliver(TNodTCPIP& hub, std::span<const std::uint8_t> data) override;
};

class TIPDatagramTx : public TIPDatagram {
public:
    static constexpr std::int32_t kSendSeconds = 120;
    TIPDatagramTx(int interfaceIndex, std::unique_ptr<TBuffer> data, TTCPIPSocket* socket)
        : TIPDatagram(interfaceIndex)
        , m_data(std::move(data))
        , m_socket(socket)
    { }
    [[nodiscard]] bool CheckTimeout(TNodTCPIP& hub, std::int32_t now) override;
    TBuffer& Data() { return *m_data; }
    TTCPIPSocket* Socket() const { return m_socket; }
    void ForgetSocket() { m_socket = nullptr; }

private:
    std::unique_ptr<TBuffer> m_data;
    TTCPIPSocket* m_socket; // not an owner; the socket clears it when it goes
};

// Writes the next frame of the datagram (the whole datagram, or its next fragment at this MTU) into
// frame: the answer is the frame's length, 0 when frame is empty or too small for a header and 8 bytes.
// The datagram becomes inactive once its last byte is written.
std::size_t IPv4WriteHeader(TIPDatagramTx& datagram, std::span<std::uint8_t> frame, std::size_t mtu);
