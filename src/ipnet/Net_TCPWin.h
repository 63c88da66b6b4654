#pragma once

// The socket transport of IP networks: the LAN's TCP and UDP traffic over the PC's sockets.
//
//   TNodNetIPWindows  the network node; it owns the socket port (a TSocketWindow on the program's event
//                     loop) through which its channels reach their sockets, and makes TCvTCPWin channels;
//   TCvTCPWin         one channel on one socket: a client link (Customer), a listening server
//                     (Multi-Server or Mono-Server) or a UDP endpoint;
//   TCvTCPWinAgent    the link a Multi-Server channel makes for each connection it accepts.
//
// How the loop reaches the network: the shell attaches the program's event loop once
// (TNodNetIPWindows::AttachLoop) before the tree starts; a network opens its socket port on it when it
// is switched on. Each channel selects its socket's events with a handler of its own, so that socket
// readiness arrives between scheduler ticks as a typed event (socket, kind, error) straight at the
// channel that owns the socket. Bytes received reach the channel's first handler (TCv::OnReceive), which
// may hold further reads back (TCv::HoldReceive) while it is busy; a handler sends with TMessagerie::Send,
// which queues into the channel's send buffer (Wait beyond 64 KB unsent); the queue is written at the end
// of the loop pass, on every write notification and at every channel tick.
//
// Under load: a server listens with the largest backlog, accepts until the queue is empty, holds at most
// kMaxConnections links (more are accepted and closed at once), and closes a link whose conversation
// has ended as soon as its answer is sent. Running out of descriptors pauses the listener (socket layer).
// An idle accepted link whose conversations wait only for bytes or a deadline of their own (TNetSocket::
// QuietUntil) sleeps in the network's scan until that deadline: its socket's events and its sends wake it.
// Thousands of idle browsers then cost no work per tick. Nor memory: a link holds a receive room only
// while its handler has not taken the bytes, and a send room only while bytes wait for the kernel; both
// go back as soon as they are empty (to the network's few spare rooms, else to the heap), and the next
// bytes take a room again.

#include "ipnet/Net_TCPWinSocket.h"
#include "ipstack/Net_TCP.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TCvTCPWin;

// The text of a socket error number (at most 63 characters): "Ok" for 0, "Socket (n)" for an unknown n.
std::string SocketErrorText(TSocketError code);
// The close reason of a failed connect.
[[nodiscard]] TStatus SocketConnectStatus(TSocketError code);

class TNodNetIPWindows : public TNodNetIP {
public:
    DORVAN_NOD_CLASS(TNodNetIPWindows);
    TNodNetIPWindows();
    ~TNodNetIPWindows() override;

    // The program's event loop, on which every socket network opens its window (nil: none can open).
    static void AttachLoop(TEventLoop* loop);
    static TEventLoop* AttachedLoop();
    // Where an exception escaping the handling of a socket message goes (the application's handler);
    // without one it is written on stderr. The window procedure survives it either way.
    using TExceptionHook = std::function<void(std::exception_ptr)>;
    static void SetExceptionHook(TExceptionHook hook);

    TSocketWindow* Window() const { return m_window.get(); }
    // The loop the socket port runs on (nil while the network is off).
    TEventLoop* Loop() const { return m_window != nullptr ? &m_window->Loop() : nullptr; }

    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override;
    std::string InfoText() const override { return "TCP/IP Windows"; }
    [[nodiscard]] bool OnSystemSockets() const override { return true; }

    // One socket event for a channel, guarded: an exception escaping its handling goes to the hook.
    void Deliver(TCvTCPWin& channel, const TSocketNotice& event);

    // Asks for the channel's send queue to be written at the end of the current loop pass.
    void RequestPump(TCvTCPWin& channel);
    void CancelPump(TCvTCPWin& channel);
    // A server that cannot bind says so once on stderr (per port, until a bind on it succeeds).
    void ReportBindFailure(const TNod* opener, TSockAddr local, TSocketError error);
    void BindSucceeded(std::uint16_t port) { m_bindReported.erase(port); }
    // A server of port 0 is refused: it would listen where no client knows to connect. Tests and benchmarks
    // let it take a port the system chooses, and read it back from the listening channel (TCvIP::Local).
    void SetSystemChosenPorts(bool on) { m_systemChosenPorts = on; }
    [[nodiscard]] bool SystemChosenPorts() const { return m_systemChosenPorts; }
    // Whether a server channel of this network listens on the port now (its bind and listen
    // succeeded and it has not closed): what to ask before telling the user that a service answers.
    [[nodiscard]] bool IsListeningOn(std::uint16_t port) const;
    // The read area of the channels, shared by all: kReadChunk bytes. A link reads into it and hands it to
    // its handler as it is; only what the handler leaves is copied into the link's own receive room.
    TBuffer& ReadArea();

    // Rooms that links emptied, kept for the next links that need one: a link holds no room while it
    // waits, and the answers of a busy server still go out of rooms already made, with no allocation and
    // no zero-filling per answer. At most kSpareRooms are kept, each of at most kSpareRoomMax bytes.
    static constexpr std::size_t kSpareRooms = 32;
    static constexpr std::size_t kSpareRoomMax = 32 * 1024;
    // An empty room without a block (a link about to read or queue `wanted` bytes) takes the smallest
    // spare block that holds them, else the largest there is.
    void TakeRoom(TBuffer& room, std::size_t wanted);
    // An emptied room gives its block to the spares, or back to the heap when they are full.
    void GiveRoom(TBuffer& room);
    std::size_t SpareRoomCount() const;

    // The room of the links' monitor lines, kept from one line to the next: a link takes it for the time
    // of one line (a line made meanwhile, by a hook, takes a room of its own) and gives it back.
    static constexpr std::size_t kMonitorLineRoomMax = 16 * 1024;
    [[nodiscard]] TNetMonitorLine TakeMonitorLine();
    void GiveMonitorLine(TNetMonitorLine&& line);

private:
    friend class TCvTCPWin; // its reads hold the read area (m_readAreaBusy)
    void PumpAll();

    std::unique_ptr<TSocketWindow> m_window;
    std::shared_ptr<bool> m_alive;
    bool m_pumpPosted = false;
    std::vector<TCvTCPWin*> m_pumpList;
    // The list a pump walked, kept empty with its room: the pump and the list of the links that queue
    // bytes meanwhile take turns with it, so that queuing an answer takes nothing from the heap.
    std::vector<TCvTCPWin*> m_pumpWalked;
    std::set<std::uint16_t> m_bindReported;
    bool m_systemChosenPorts = false;
    std::unique_ptr<TBuffer> m_readArea;
    bool m_readAreaBusy = false; // a handler holds it (a read inside its call takes an area of its own)
    std::vector<std::unique_ptr<TBuffer>> m_spareRooms; // kSpareRooms buffers, those with a block are spares
    TNetMonitorLine m_monitorLine;
};

class TCvTCPWin : public TCvIP {
public:
    static constexpr std::int32_t kSendStall = 60; // seconds without progress before an unowned link goes
    // Links a server holds at once; beyond, a new connection is accepted and closed at once, so that
    // one client opening connections without end cannot take every descriptor of the program.
    static constexpr std::size_t kMaxConnections = 8192;
    // Connections taken per Accept event; the rest wait for the next pass (after the other sockets).
    static constexpr int kAcceptBatch = 256;
    // Bytes read per receive call (into the network's shared read area).
    static constexpr std::size_t kReadChunk = 65536;
    // Seconds without traffic after which an accepted link is served every 100 ms instead of 10 ms.
    static constexpr std::int32_t kQuietSeconds = 2;

    explicit TCvTCPWin(const ConnParams& params);
    ~TCvTCPWin() override;

    int Socket() const { return m_socket; }
    TBuffer* ReceiveBuffer() const { return m_receive.get(); }
    [[nodiscard]] bool Writable() const { return m_writable; }
    std::int32_t SendDeadline() const { return m_sendDeadline; }

    void Event(TTeleEvent kind) override;
    // While held, Read events read nothing (the kernel keeps the bytes, the peer slows down); the
    // release reads what waits, from a posted message.
    void HoldReceive(bool hold) override;
    [[nodiscard]] bool ReceiveHeld() const { return m_holdReceive; }
    // The second of Uptime() until which the link needs no tick (the first deadline of its
    // conversations, and of the server's watchdog), 0 when it needs every tick (one of its sockets
    // polls, or bytes wait for a handler).
    std::int32_t QuietUntil() const;
    // Whether the channel holds a listening socket now (a server whose bind and listen succeeded).
    [[nodiscard]] bool IsListening() const;
    [[nodiscard]] bool IsBusy() const override;
    [[nodiscard]] bool IsIdle() const override;
    // The frame size the protocols cut their messages to (QOP): a fixed value.
    static constexpr int kMaxFrame = 8192;
    int MaxFrame() const override;
    [[nodiscard]] TStatus Connect(
        TCnxKind kind, TIPAddr address, bool udp, std::uint16_t localPort, std::uint16_t remotePort) override;
    void OnSocketError(TStatus reason) override;
    [[nodiscard]] bool CheckConnected() override;
    // Bytes queued by a link that holds no send room take a spare one first (TNodNetIPWindows::TakeRoom).
    [[nodiscard]] TStatus Send(TBuffer& buffer, TMessagerie& handler) override;
    void SendQueued() override;
    void SetNoDelay() override;
    void NotifyWhenDrained() override;
    // Whether the socket sends small messages at once (SetNoDelay).
    [[nodiscard]] bool NoDelay() const;
    std::string_view ClassName() const override { return "TCvTCPWin"; }

    // One socket event of this channel's socket (events of a socket it no longer holds are dropped).
    void HandleSocketEvent(const TSocketNotice& event);
    [[nodiscard]] bool ReadSocket();
    // How a link whose conversation has ended closes: from a posted message (the caller may be inside
    // a handler), or at once (the caller runs outside every handler, as the network's pump does).
    enum class TFinish : std::uint8_t {
        Posted,
        Now,
    };
    [[nodiscard]] bool PumpSend(TFinish finish = TFinish::Posted);

protected:
    TNodNetIPWindows* WinNetwork() const;
    TSocketWindow* Window() const;
    void TakeSocket(int socket);

private:
    friend class TNodNetIPWindows;
    TSocketError SelectEvents(TSocketEventMask events);
    void AcceptConnection();
    void CloseSocket();
    [[nodiscard]] bool ConversationOver() const;
    void FinishIfDone(TFinish finish = TFinish::Posted);
    void TraceEvent(std::string_view name, TSocketError error);
    void PostDrained();

    int m_socket = kInvalidSocket;
    std::unique_ptr<TBuffer> m_receive;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_writable = false;
    bool m_inReceive = false;
    bool m_holdReceive = false;
    bool m_readPending = false; // a Read came while held
    bool m_pumpQueued = false;
    bool m_finishPosted = false;
    bool m_notifyDrained = false; // NotifyWhenDrained asked: the socket hears when the send is done
    mutable std::uint32_t m_lastPending = 0;
    mutable std::int32_t m_sendDeadline = 0;
};

class TCvTCPWinAgent : public TCvTCPWin {
public:
    using TCvTCPWin::TCvTCPWin;
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override { return OpenAgent(owner, params); }
    // The accepted socket becomes the link's.
    void Adopt(int socket) { TakeSocket(socket); }
};
