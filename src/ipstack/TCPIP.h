#pragma once

// The IP hub: the one node through which every IP network is known by an interface index, the cache
// of host names that connections resolve through, and the own IPv4 stack: the socket table of the own
// UDP and TCP, the receive queue (datagrams being reassembled) and the send queue (datagrams waiting for
// their link), the stack's settings, counters and page. Link layers hand received datagrams to
// ReceiveDatagram and take frames for their interface with WriteNextFrame, or, on a fast link, give the hub
// a link writer that takes every frame the moment it is queued. The hub owns every socket and
// datagram; they never free themselves (mark, then the sweep reaps). Memory held for reassembly is
// capped: a fragment beyond the cap is refused, whatever the peer sends.

#include "ipstack/TCPIP_Stack.h"
#include "kernel/K2Status.h"
#include "kernel/K2ToolNet.h"
#include "tree/Nod.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TNodNetIP;
class TNodConnexion;
struct TSocketReport;
enum class TSocketEvent : std::uint8_t;

struct DnsCacheEntry {
    std::string name; // at most 255 characters; empty: a free entry
    TIPAddr address = 0; // 0 while unresolved
    std::int32_t expiry = 0; // seconds since start
    std::uint8_t attempt = 0; // 0 settled; 1 DNS1, 2 DNS2, 3 WAN DNS; 4 every server failed
    TStatus status = TStatus::Ok; // of the last answer
};

enum class TFindSocket : std::uint8_t {
    Exact,
    Listener
};

// What the hub files a socket under: its interface, protocol, local port and remote end. A connection's
// segments find it by this key among every socket of its port (thousands in TIME_WAIT on a busy server).
struct TSocketKey {
    int index = 0;
    TSocketProtocol protocol = TSocketProtocol::TCP;
    std::uint16_t localPort = 0;
    TSockAddr remote;
    bool operator==(const TSocketKey&) const = default;
};
struct TSocketKeyHash {
    std::size_t operator()(const TSocketKey& key) const noexcept
    {
        std::uint64_t h
            = std::uint64_t { key.remote.address } << 32 | std::uint64_t { key.remote.port } << 16 | key.localPort;
        h ^= (static_cast<std::uint64_t>(key.index) << 2 | static_cast<std::uint64_t>(key.protocol)) << 58;
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h ^ h >> 29);
    }
};

// Address translation: a port-forwarding rule and a live translation.
struct NatRule {
    std::uint16_t inputPort = 0; // 0 ends the list
    TIPAddr serverAddress = 0;
    std::uint16_t serverPort = 0;
    bool enabled = false; // server address and port both set
    std::uint8_t protocol = 0; // 0 TCP & UDP, 1 TCP, 2 UDP
};
struct NatEntry {
    TSockAddr customer; // A: the peer that came in
    TSockAddr input; // B: what it addressed
    TSockAddr server; // C: where it goes
    std::uint8_t protocol = 0; // 1 TCP, 2 UDP
    std::int32_t leaseEnd = 0; // seconds since start; free once passed
};

class TNodTCPIP : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodTCPIP);
    ~TNodTCPIP() override;

    static constexpr int kInterfaceMax = 32;
    static constexpr int kDnsCacheSize = 20;
    static constexpr std::int32_t kDnsDelayDefault = 3600;
    static constexpr std::int32_t kDnsDelayErrorDefault = 60;

    // ---- interface table
    // The first free index 1..32 for an IP network; 0 when the table is full (the network then takes no
    // part in the hub's routing).
    int RegisterInterface(TNodNetIP& network);
    void UnregisterInterface(TNodNetIP& network);
    TNodNetIP* GetInterface(int index) const;
    TIPAddr InterfaceAddress(int index) const;
    [[nodiscard]] bool InterfaceIsUp(int index) const;
    // The first interface whose own address is set and whose network (its mask, or the class mask of its
    // address) holds the address; 0 when none.
    int FindInterface(TIPAddr address) const;
    // Recorded now, carried out at the next tick: the interface (0 all) is taken down.
    void RequestPurge(int index, bool withSockets);
    [[nodiscard]] bool PurgeRequested() const { return m_purgeRequested; }
    void Purge(int index, bool withSockets);

    // ---- name cache
    // Whether the name is resolved now, and its address (0 when not). A name not in the cache takes an
    // entry and waits for the resolver; an entry whose time has passed starts again.
    [[nodiscard]] bool LookupName(std::string_view name, TIPAddr& address);
    // The resolver's answer for a name in the cache: Ok with an address, No for a name that does not
    // exist (both kept for the DNS keep time), another status for a failure (kept for the error delay).
    void DnsAnswer(std::string_view name, TIPAddr address, TStatus status);
    const DnsCacheEntry& DnsEntry(int slot) const; // 1..20
    void DnsClear();
    // One step of the resolver on a cache entry: the next server is asked through a free "DNS" client
    // connection of the first IP network (DNS1, DNS2) or of the modem network (the WAN DNS).
    void ResolverStep(int slot);
    // The DNS connection's report: the name to ask when its socket opens, the answer when it closes.
    void DnsCallback(TNodConnexion& connection, TSocketReport& report, TSocketEvent kind);
    // DNS1 and DNS2 from the system's resolver settings (/etc/resolv.conf), 0 where there is none.
    void DefaultDnsServers();
    void SetDnsServers(TIPAddr dns1, TIPAddr dns2);
    TNodConnexion* DnsConnection() const { return m_dnsConnection; }
    std::int32_t DnsDelay() const { return m_dnsDelay; }
    std::int32_t DnsDelayError() const { return m_dnsDelayError; }

    // ---- settings
    static constexpr int kMtuDefault = 1500;
    static constexpr int kBufferDefault = 8192;
    static constexpr std::uint8_t kTimeToLive = 60;
    // Reassembly holds at most this many bytes and datagrams at once, whatever peers send.
    static constexpr std::size_t kReassemblyBytesMax = 256 * 1024;
    static constexpr std::size_t kReassemblyDatagramsMax = 64;
    // Datagrams waiting for their link; an echo answer beyond it is not queued.
    static constexpr std::size_t kSendQueueMax = 512;
    int Mtu() const { return m_mtu; }
    std::uint8_t TimeToLive() const { return m_timeToLive; }
    int RxBufferSize() const { return m_rxBufferSize; }
    int TxBufferSize() const { return m_txBufferSize; }
    TIPAddr Dns1() const;
    TIPAddr Dns2() const;
    TIPAddr WanDns() const { return m_wanDns; }
    void SetWanDns(TIPAddr address) { m_wanDns = address; }
    // The Internet provider's number, login and password (a modem network's PPP calls with them).
    const std::string& IspPhone() const { return m_ispPhone; }
    const std::string& IspLogon() const { return m_ispLogon; }
    const std::string& IspPassword() const { return m_ispPassword; }
    [[nodiscard]] bool NatEnabled() const { return m_natEnabled; }

    // ---- datagrams
    // A datagram received on an interface; the answer is its source address (0 when it was dropped).
    TIPAddr ReceiveDatagram(std::span<const std::uint8_t> bytes, int index);
    // Queues a datagram (the data behind the IPv4 header) for the interface; false when the send queue
    // is full or there is no data.
    [[nodiscard]] bool QueueDatagram(int index, std::unique_ptr<TBuffer> data, TIPProtocol protocol,
        std::uint8_t priority, TTCPIPSocket* socket, TIPAddr destination, TIPAddr source);
    // The link of the interface takes its next frame: the length written into frame, 0 when nothing waits.
    std::size_t WriteNextFrame(int index, std::span<std::uint8_t> frame);
    [[nodiscard]] bool HasFrameFor(int index) const;
    // A fast link (a TUN device, a socket) writes a frame as soon as it is queued, and the own TCP sends
    // on it what is ready at once, as much as the peer's window takes. An interface without a writer is
    // a serial line: its protocol takes the frames when the line has room (WriteNextFrame) and the own
    // TCP paces itself there (one segment per tick, three in the queue). An empty writer makes the
    // interface a serial one again; the writer goes with its network (UnregisterInterface).
    using TLinkWriter = std::function<void(std::span<const std::uint8_t> frame)>;
    void SetLinkWriter(int index, TLinkWriter writer);
    [[nodiscard]] bool IsFastLink(int index) const;
    std::uint16_t NextIdentification() { return m_identification++; }
    // Called with a code at every dropped datagram; counted per code too.
    void SetErrorHook(std::function<void(TIPDrop)> hook) { m_errorHook = std::move(hook); }
    void Dropped(TIPDrop why);
    std::uint32_t DropCount(TIPDrop why) const { return m_drops[static_cast<std::size_t>(why)]; }
    std::size_t ReassemblyBytes() const;
    // Where TCP segments go instead of the own TCP (a test may take them; nil: the own TCP).
    using TTcpReceiver = std::function<void(TNodTCPIP&, const IPv4Header&, std::span<const std::uint8_t>)>;
    void SetTcpReceiver(TTcpReceiver receiver) { m_tcpReceiver = std::move(receiver); }
    const TTcpReceiver& TcpReceiver() const { return m_tcpReceiver; }

    // ---- sockets
    struct TOpenResult {
        TStatus status = TStatus::Ok;
        TTCPIPSocket* socket = nullptr;
    };
    TOpenResult OpenSocket(int index, TSockAddr local, TSockAddr remote, TTCPIPSocket::TCallback callback, bool passive,
        TSocketProtocol protocol);
    // The first active socket on the interface with that protocol and local port whose local address
    // equals the key's (any when the key's is 255.255.255.255), and whose remote end equals the key's
    // (Exact), or which was opened passively (Listener: a listener that has answered a sender keeps
    // hearing the others).
    TTCPIPSocket* FindSocket(int index, TSockAddr local, TSockAddr remote, TSocketProtocol protocol,
        TFindSocket how = TFindSocket::Exact) const;
    // The first active socket filed under the key (in the table's order) that match accepts.
    template <class TMatch> TTCPIPSocket* FirstFiledSocket(const TSocketKey& key, const TMatch& match) const
    {
        TTCPIPSocket* first = nullptr;
        const auto [begin, end] = m_filed.equal_range(key);
        for (auto it = begin; it != end; ++it) {
            TTCPIPSocket* socket = it->second;
            if (socket->IsActive() && (first == nullptr || socket->m_ordinal < first->m_ordinal) && match(*socket))
                first = socket;
        }
        return first;
    }
    // A socket of the table takes another remote end: it is filed anew under its key.
    void RefileSocket(TTCPIPSocket& socket, TSockAddr remote);
    // A socket that closed is found no more (it stays in the table until its dead time has passed).
    void UnfileSocket(TTCPIPSocket& socket);
    std::uint16_t EphemeralPort(TIPAddr localAddress, TSocketProtocol protocol) const;
    void SetSocketsLocalAddress(TIPAddr address, int index);
    std::size_t SocketCount() const { return m_sockets.size(); }
    TTCPIPSocket* SocketAt(std::size_t i) const { return i < m_sockets.size() ? m_sockets[i].socket.get() : nullptr; }
    // A resting socket is visited by the sweep again now (something came for it, or it closed).
    void WakeSocket(TTCPIPSocket& socket);
    void AddTraffic(std::uint32_t received, std::uint32_t sent);
    // The datagrams of a socket that goes are not sent any more.
    void ForgetSocket(TTCPIPSocket& socket);
    [[nodiscard]] bool SocketHasPendingDatagram(const TTCPIPSocket& socket) const;

    // ---- sweep and figures
    // Every active item gets its per-tick work; inactive datagrams are freed, inactive sockets once
    // their dead time has passed.
    void Sweep();
    std::size_t ReceiveQueueLength() const { return m_rxQueue.size(); }
    std::size_t SendQueueLength() const { return m_txQueue.size(); }
    std::uint32_t DatagramsReceived() const { return m_datagramsReceived; }
    std::uint32_t DatagramsSent() const { return m_datagramsSent; }
    std::uint32_t BytesReceived() const { return m_bytesReceived; }
    std::uint32_t BytesSent() const { return m_bytesSent; }
    std::string StatsText() const;

    // ---- address translation
    // The pair is rewritten for a translated datagram; handled: the datagram is not for a local socket.
    [[nodiscard]] bool NatTranslate(TSockAddr& source, TSockAddr& destination, bool& translated, std::uint8_t protocol);
    const std::array<NatRule, 10>& NatRules() const { return m_natRules; }
    const std::array<NatEntry, 100>& NatEntries() const { return m_natEntries; }
    static constexpr std::uint16_t kNatFirstPort = 65435;
    void SetNatText(std::string_view text);
    std::string NatText() const;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    [[nodiscard]] bool ReadNat(QodValue& value);
    void WriteNat(const QodValue& value);
    int SlotOf(std::string_view name) const; // 0 when absent
    TIPDatagramRx* FindReassembly(const IPv4Header& header, int index) const;
    void FreeSocketsOf(int index);
    // The sockets leave the table (and its indexes); their owners were told.
    void EraseSockets(std::vector<TTCPIPSocket*>& going);
    void FileSocket(TTCPIPSocket& socket);
    void WriteInterfacesTab(THTMLPage& html);
    void WriteNatTab(THTMLPage& html);
    void WriteNatLiveTab(THTMLPage& html);
    void WriteDnsTab(THTMLPage& html);

    int m_mtu = kMtuDefault;
    std::uint8_t m_timeToLive = kTimeToLive;
    std::int32_t m_rxBufferSize = kBufferDefault;
    std::int32_t m_txBufferSize = kBufferDefault;
    std::string m_ispPhone;
    std::string m_ispLogon;
    std::string m_ispPassword;
    TIPAddr m_wanDns = 0;
    bool m_natEnabled = false;
    std::array<NatRule, 10> m_natRules {};
    std::array<NatEntry, 100> m_natEntries {};
    // The socket table, in the order sockets were opened. A socket with nothing to do before a given second
    // (a connection in TIME_WAIT with nothing to send, a closed socket that lingers) rests until then: the
    // sweep passes over it without touching it, and a server's thousands of old connections cost the tick
    // nothing.
    struct TSocketEntry {
        std::unique_ptr<TTCPIPSocket> socket;
        std::int32_t restUntil = 0; // seconds since start; 0 visited at every sweep
        std::int32_t restUntilLocal = 0; // local-time seconds: the rest ends at the first of the two
        std::uint64_t ordinal = 0; // the socket's, kept here so that a wake finds the entry without visiting
                                   // the sockets it passes
    };
    std::vector<TSocketEntry> m_sockets;
    // Every active socket of the table by its key; the passive UDP sockets apart, in the table's order (a
    // UDP listener that answered a sender keeps its port for every other sender, whatever its remote end).
    std::unordered_multimap<TSocketKey, TTCPIPSocket*, TSocketKeyHash> m_filed;
    std::vector<TTCPIPSocket*> m_udpListeners;
    std::uint64_t m_nextOrdinal = 0;
    std::vector<std::unique_ptr<TIPDatagramRx>> m_rxQueue;
    std::vector<std::unique_ptr<TIPDatagramTx>> m_txQueue;
    std::uint16_t m_identification = 0;
    std::function<void(TIPDrop)> m_errorHook;
    std::array<std::uint32_t, 5> m_drops {};
    TTcpReceiver m_tcpReceiver;
    std::uint32_t m_datagramsReceived = 0;
    std::uint32_t m_datagramsSent = 0;
    std::uint32_t m_bytesReceived = 0;
    std::uint32_t m_bytesSent = 0;
    bool m_sweeping = false;
    TBuffer m_natBlob; // the NAT text handed out by GetPropValue
    // The connection carrying the resolution in progress; its watcher clears it when the node goes.
    class TDnsWatch : public TNodSubscriber {
    public:
        explicit TDnsWatch(TNodTCPIP& hub)
            : m_hub(hub)
        { }
        void NodNotify(TNod& node, TNodReason reason) override;

    private:
        TNodTCPIP& m_hub;
    };
    void ReleaseDnsConnection();
    TNodConnexion* m_dnsConnection = nullptr;
    int m_dnsSlot = 0;
    TDnsWatch m_dnsWatch { *this };

    std::array<TNodNetIP*, kInterfaceMax> m_interfaces {};
    std::array<DnsCacheEntry, kDnsCacheSize> m_dns {};
    std::int32_t m_dnsDelay = kDnsDelayDefault;
    std::int32_t m_dnsDelayError = kDnsDelayErrorDefault;
    bool m_purgeRequested = false;
    int m_purgeIndex = 0;
    bool m_purgeSockets = false;
    bool m_purging = false;
    std::array<TLinkWriter, kInterfaceMax> m_linkWriters {};
    std::vector<std::uint8_t> m_linkFrame; // the frame being handed to a link writer
    bool m_writingLinks = false;
    // Every frame of the interface goes to its link writer; the datagrams written are freed at once.
    void WriteToLink(int index);
};

void RegisterTcpipClasses(TNodClassRegistry& registry);
