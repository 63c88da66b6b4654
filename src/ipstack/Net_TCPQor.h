#pragma once

// IP networks on the program's own TCP/IP stack: the channels of such a network hold sockets of the IP
// hub instead of the PC's sockets, so that every protocol runs over a PPP or serial link as it runs over
// the LAN.
//
//   TNodNetIPQor    the network class of every IP network whose link the program drives itself (the
//                   modem and serial networks derive from it); it makes TCvTCPQor channels;
//   TCvTCPQor       one channel on one hub socket (TCP or UDP): it moves bytes between the socket's
//                   buffers and its send buffer and protocol handler, and hears the socket's events;
//   TCvTCPQorAgent  the link a Multi-Server channel makes for each connection it accepts; the listening
//                   channel hands its socket over and listens anew on a fresh one.
//
// The hub owns the sockets; a channel only points at its own and clears the socket's callback when it
// lets go of it (closing, detaching). A channel that closes gracefully first waits until its send buffer
// has moved into the socket; the socket then sends what it holds, and its FIN, on its own. A peer's
// half-close (the socket in CLOSE_WAIT) leaves the channel running until its conversation has nothing
// more to send, so that an answer still being written reaches the peer.

#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP_Stack.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TNodTCPIP;

class TNodNetIPQor : public TNodNetIP {
public:
    DORVAN_NOD_CLASS(TNodNetIPQor);

    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override;
    std::string InfoText() const override;
};

class TCvTCPQor : public TCvIP {
public:
    explicit TCvTCPQor(const ConnParams& params);
    ~TCvTCPQor() override;

    TTCPIPSocket* Socket() const { return m_socket; }
    // The peer has finished sending (its FIN came): the channel ends once nothing is left to send.
    [[nodiscard]] bool PeerFinished() const { return m_peerFinished; }
    [[nodiscard]] bool ReceiveHeld() const { return m_hold; }

    void Close(TStatus reason) override;
    void Event(TTeleEvent kind) override;
    [[nodiscard]] bool IsBusy() const override;
    std::string StatusText() const override;
    int MaxFrame() const override;
    void HoldReceive(bool hold) override;
    [[nodiscard]] TStatus Connect(
        TCnxKind kind, TIPAddr address, bool udp, std::uint16_t localPort, std::uint16_t remotePort) override;
    void OnSocketError(TStatus reason) override;
    [[nodiscard]] bool CheckConnected() override;
    void SendQueued() override { PushSend(); }
    std::string_view ClassName() const override { return "TCvTCPQor"; }

    // The callback of the channel's socket.
    void OnSocketEvent(TTCPIPSocket& socket, TTCPIPSocketEvent code);
    // The socket lets go of the channel: its callback is cleared and the channel has no socket any more.
    void Detach();

protected:
    // A socket handed over by a listening channel.
    void Adopt(TTCPIPSocket& socket);

private:
    void Accept();
    void Receive();
    void PushSend();
    [[nodiscard]] bool ConversationOver() const;
    // On a fast link a link ends as soon as its conversation has and its last bytes are in the socket
    // (the FIN then leaves with them); on a serial line the tick ends it.
    void FinishIfDone();
    TTCPIPSocket::TCallback Callback();

    TTCPIPSocket* m_socket = nullptr; // owned by the hub
    bool m_hold = false;
    bool m_closePending = false; // a graceful close waits for the send buffer to drain
    TStatus m_closeReason = TStatus::Ok;
    bool m_peerFinished = false;
    bool m_receiving = false;
};

class TCvTCPQorAgent : public TCvTCPQor {
public:
    using TCvTCPQor::TCvTCPQor;
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override { return OpenAgent(owner, params); }
    std::string_view ClassName() const override { return "TCvTCPQorAgent"; }

private:
    friend class TCvTCPQor;
};
