#pragma once

// The socket transport of IP networks: the LAN's TCP and UDP traffic over the PC's sockets.
//
//   TNodNetIPWindows  the network node; it owns one hidden window (a TSocketWindow on the program's event
//                     loop) to which every socket of its channels reports, and makes TCvTCPWin channels;
//   TCvTCPWin         one channel on one socket: a client link (Customer), a listening server
//                     (Multi-Server or Mono-Server) or a UDP endpoint;
//   TCvTCPWinAgent    the link a Multi-Server channel makes for each connection it accepts.
//
// How the loop reaches the network: the shell attaches the program's event loop once
// (TNodNetIPWindows::AttachLoop) before the tree starts; a network opens its window on it when it is
// switched on. Socket readiness then arrives between scheduler ticks as the message (socket, event |
// error << 16) to WindowProc, which hands it to the channel of that socket. Bytes received reach the
// channel's first handler (TCv::OnReceive); a handler sends with TMessagerie::Send, which queues into the
// channel's send buffer (Wait beyond 64 KB unsent); the queue is written at the end of the loop pass, on
// every write notification and at every channel tick.

#include "tcpip/Net_TCP.h"
#include "tcpip/Net_TCPWinSocket.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The text of a socket error number (at most 63 characters): "Ok" for 0, "Socket (n)" for an unknown n.
std::string SocketErrorText(TSocketError code);
// The close reason of a failed connect.
TStatus SocketConnectStatus(TSocketError code);

class TNodNetIPWindows : public TNodNetIP {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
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

    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override;
    std::string InfoText() const override { return "TCP/IP Windows"; }

    // Message 0x7F01: the first channel whose socket is wParam handles the event; answers 0.
    std::uint32_t WindowProc(std::uint32_t message, std::intptr_t wParam, std::uint32_t lParam);

    // Asks for the send queues to be written at the end of the current loop pass.
    void RequestPump();
    // A server that cannot bind says so once on stderr (per port, until a bind on it succeeds).
    void ReportBindFailure(const TNod* opener, TSockAddr local, TSocketError error);
    void BindSucceeded(std::uint16_t port) { m_bindReported.erase(port); }
    // A server of port 0 is refused: it would listen where no client knows to connect. Tests and benchmarks
    // let it take a port the system chooses, and read it back from the listening channel (TCvIP::Local).
    void SetSystemChosenPorts(bool on) { m_systemChosenPorts = on; }
    bool SystemChosenPorts() const { return m_systemChosenPorts; }
    // The read area of the channels (one at a time reads).
    std::vector<std::uint8_t>& ReadArea() { return m_readArea; }

private:
    void PumpAll();

    std::unique_ptr<TSocketWindow> m_window;
    std::shared_ptr<bool> m_alive;
    bool m_pumpPosted = false;
    std::set<std::uint16_t> m_bindReported;
    bool m_systemChosenPorts = false;
    std::vector<std::uint8_t> m_readArea;
};

class TCvTCPWin : public TCvIP {
public:
    static constexpr std::int32_t kSendStall = 60; // seconds without progress before an unowned link goes

    explicit TCvTCPWin(const ConnParams& params);
    ~TCvTCPWin() override;

    int Socket() const { return m_socket; }
    TBuffer* ReceiveBuffer() const { return m_receive.get(); }
    bool Writable() const { return m_writable; }
    std::int32_t SendDeadline() const { return m_sendDeadline; }

    void Event(TTeleEvent kind) override;
    bool IsBusy() const override;
    bool IsIdle() const override;
    int MaxFrame() const override;
    TStatus Connect(
        std::uint8_t kind, TIPAddr address, bool udp, std::uint16_t localPort, std::uint16_t remotePort) override;
    void OnSocketError(TStatus reason) override;
    bool CheckConnected() override;
    void SendQueued() override;
    std::string_view ClassName() const override { return "TCvTCPWin"; }

    // One socket message for this channel: the event in the low 16 bits, the error in the high 16.
    void HandleSocketEvent(std::uint32_t lParam);
    bool ReadSocket();
    bool PumpSend();

protected:
    TNodNetIPWindows* WinNetwork() const;
    TSocketWindow* Window() const;
    void TakeSocket(int socket) { m_socket = socket; }

private:
    void AcceptConnection();
    void CloseSocket();
    void TraceEvent(std::string_view name, TSocketError error);

    int m_socket = kInvalidSocket;
    std::unique_ptr<TBuffer> m_receive;
    bool m_writable = false;
    bool m_inReceive = false;
    mutable std::uint32_t m_lastPending = 0;
    mutable std::int32_t m_sendDeadline = 0;
};

class TCvTCPWinAgent : public TCvTCPWin {
public:
    using TCvTCPWin::TCvTCPWin;
    TStatus Open(TNod* owner, const ConnParams& params) override { return OpenAgent(owner, params); }
    // The accepted socket becomes the link's.
    void Adopt(int socket) { TakeSocket(socket); }
};
