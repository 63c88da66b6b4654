#pragma once

#include "opcontrol/NetTools.h"
#include "platform/loop/EventLoop.h"
#include "platform/net/SocketLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The operating control's TCP network ("LAN", "TCP/IP Windows"): the network with its socket layer (the
// layer's events are the hidden window's message 32513 of the transport: each reaches the channel whose
// socket it names), its channels (a client link, a listener, and the links a listener accepts), the record a
// connection is opened with (through the HTTP proxy of the network when it must) and the network's default
// connections.
namespace corvane {

// Statuses of the transport.
enum TNetStatus : int {
    kNetOk = 0,
    kNetNo = 1,
    kNetWait = 2,
    kNetEnd = 3,
    kNetBusy = 5,
    kNetFull = 6,
    kNetErrorParam = 8,
    kNetErrorMedia = 10,
    kNetErrorMemory = 11,
    kNetRefused = 12,
    kNetTimeOut = 13,
    kNetNotCarried = 16, // a service the control carries none of
};

// Record modes.
enum TNetMode : std::uint8_t {
    kModeClient = 1,
    kModeMultiServer = 2,
    kModeMonoServer = 3,
    kModeAccepted = 4
};

enum class TCvState : std::uint8_t {
    Stop,
    Start,
    Run
};

// The status a failed connect closes with: 10014, 10039, 10049 -> 8; 10048, 10056 -> 5; 10055 -> 6;
// 10060 -> 13; 10061 -> 12; any other -> 10.
[[nodiscard]] int ConnectErrorStatus(TSocketError error);
// The status a close event ends with: none and 10054 -> 3 (after the data left are read); 10053 and 10060
// -> 13; any other -> 10.
[[nodiscard]] int CloseErrorStatus(TSocketError error);

class TNetTCP;

// A channel: one socket of the network, its send buffer (flushed by the socket's send buffer size per try)
// and its receive buffer (handed to the owner after each read; bounded, see kReceiveCap).
class TCvTCP {
public:
    // What the owner of the channel hears. OnReceive is given the receive buffer: it takes what it uses
    // out of it (what it leaves stays for the next read). OnAccept is asked for every link a mode-2
    // listener accepts: false refuses it. None of them may free a channel (the network frees closed ones).
    struct THandlers {
        std::function<void(TCvTCP&, std::vector<std::uint8_t>&)> onReceive;
        std::function<void(TCvTCP&, int reason)> onClose;
        std::function<bool(TCvTCP& listener, TCvTCP& link)> onAccept;
        std::function<void(TCvTCP&)> onRun;
    };

    // The most bytes a channel holds unread: a peer that sends more than its owner takes ends the link
    // with 11 (Error Memory) instead of growing the buffer without bound.
    static constexpr std::size_t kReceiveCap = 1024 * 1024;
    static constexpr int kSendDeadlineS = 60;

    TCvTCP(TNetTCP& network, const TParamRecord& record, TCvTCP* parent = nullptr);
    ~TCvTCP();
    TCvTCP(const TCvTCP&) = delete;
    TCvTCP& operator=(const TCvTCP&) = delete;

    void SetHandlers(THandlers handlers) { m_handlers = std::move(handlers); }

    // Opens the socket for the record (client, or server of mode 2 or 3): 2 (Wait) when under way, else the
    // status it failed with (the channel is closed with it). A server bound with local port 0 writes the port
    // the system chose into the record.
    [[nodiscard]] int Open(TParamRecord& record);
    // The bytes go to the send buffer (taken out of the given one); sent as the socket takes them.
    int Send(std::vector<std::uint8_t>& bytes);
    int Send(std::string_view bytes);
    // The tick: flushes the send buffer.
    void Tick();
    // No socket and nothing left to send (or its send deadline passed).
    [[nodiscard]] bool IsIdle();
    void CloseSocket(int reason);

    [[nodiscard]] TCvState State() const { return m_state; }
    [[nodiscard]] TSocketHandle Socket() const { return m_socket; }
    [[nodiscard]] const TParamRecord& Record() const { return m_record; }
    [[nodiscard]] TCvTCP* Parent() const { return m_parent; }
    [[nodiscard]] TIpv4Endpoint Peer() const { return m_peer; }
    [[nodiscard]] std::size_t SendPending() const { return m_send.size(); }
    [[nodiscard]] std::size_t ReceivePending() const { return m_receive.size(); }
    [[nodiscard]] int SendWindow() const;
    // The reason of the channel's last close (0 before any).
    [[nodiscard]] int LastCloseReason() const { return m_lastReason; }

private:
    friend class TNetTCP;
    [[nodiscard]] int OpenSocket(TParamRecord& record);
    void OnSocketEvent(const TSocketNotice& notice);
    bool ReceiveOnce();
    void Flush();
    void Accept(TSocketError error);
    void SetRun();
    void SetSocket(TSocketHandle socket);
    [[nodiscard]] std::int64_t NowS() const;

    TNetTCP& m_network;
    TParamRecord m_record;
    TCvTCP* m_parent = nullptr;
    THandlers m_handlers;
    TCvState m_state = TCvState::Stop;
    std::vector<std::uint8_t> m_send;
    std::vector<std::uint8_t> m_receive;
    std::vector<std::uint8_t> m_scratch;
    TSocketHandle m_socket = kNoSocket;
    std::uint16_t m_port = 0;
    TAddr m_address = 0;
    std::int64_t m_sendDeadline = 0;
    bool m_writable = false;
    bool m_udp = false;
    TIpv4Endpoint m_peer;
    std::size_t m_lastSendSize = 0;
    int m_lastReason = 0;
};

// The values of a connection node the record is built from (the node itself: NetTCPNodes.h).
struct TConnexionTCP {
    std::string name;
    TParamRecord record;
    std::uint16_t hotePort = 0; // local port
    std::uint16_t destPort = 0;
    TAddr destIP = 0;
    bool autoStart = false;
    int retryDelay = 0;
    std::string domain;
    bool enabled = false;
    int status = 0;
};

class TNetTCP {
public:
    explicit TNetTCP(TEventLoop& loop);
    ~TNetTCP();
    TNetTCP(const TNetTCP&) = delete;
    TNetTCP& operator=(const TNetTCP&) = delete;

    // Opens (socket layer made) or closes (every channel closed with 3, the layer released) the medium.
    [[nodiscard]] int OpenMedia(bool open);
    [[nodiscard]] bool IsOpen() const { return m_layer != nullptr; }
    [[nodiscard]] TSocketLayer* Layer() const { return m_layer.get(); }
    [[nodiscard]] TEventLoop& Loop() const { return m_loop; }

    // A new channel for the record, listed on the network.
    TCvTCP& CreateChannel(const TParamRecord& record, TCvTCP* parent = nullptr);
    // The tick of every channel, then the closed idle ones are freed.
    void Cycle();
    [[nodiscard]] std::size_t ChannelCount() const { return m_channels.size(); }
    [[nodiscard]] const std::vector<std::unique_ptr<TCvTCP>>& Channels() const { return m_channels; }

    // Listeners bind to 127.0.0.1 when asked for any address, unless this is set.
    void SetAllowEveryAddress(bool allow) { m_allowEveryAddress = allow; }
    [[nodiscard]] bool AllowEveryAddress() const { return m_allowEveryAddress; }

    bool proxyUsed = false;
    std::uint16_t proxyHPort = 0;
    TAddr proxyHIP = 0;
    std::vector<TConnexionTCP> connections;

private:
    void OnSocketEvent(const TSocketNotice& notice);

    TEventLoop& m_loop;
    std::unique_ptr<TSocketLayer> m_layer;
    std::vector<std::unique_ptr<TCvTCP>> m_channels;
    std::unordered_map<TSocketHandle, TCvTCP*> m_bySocket;
    bool m_allowEveryAddress = false;
    friend class TCvTCP;
};

// The record a connection is opened with: its own, media sub-kind 2, local port `HotePort`; an HTTP client
// to an address off this PC's networks goes to the network's proxy (when it uses one) with `DestIP` and
// `DestPort` as its final target; any other goes to `DestIP`:`DestPort` directly. isLocal decides what is
// on this PC's networks (NetIsLocal in the program).
[[nodiscard]] TParamRecord CreateAddress(
    const TNetTCP* network, const TConnexionTCP& connection, bool (*isLocal)(TAddr) = NetIsLocal);

// The network's default connections for the protocols of createSet (bit n = protocol n), enabled when in
// enableSet: "FTP", "TELNET", "HTTP", "QOP", "SMTP", "DNS". A connection of that name already there is set
// up again, not doubled. The control carries no FTP server or console of its own: those connections,
// enabled, end with status 16.
void NetTCPCreateDefaultConnexions(TNetTCP& network, std::uint32_t createSet, std::uint32_t enableSet);

} // namespace corvane
