#pragma once

// Three protocols that pass a connection's bytes on instead of speaking a protocol of their own:
//   "Terminal" (7)  raw text between the line and the connection's owner: at every tick the owner's
//                   callback gets up to 255 received bytes in the report's text and may leave a text to
//                   send in its place. On a server-side link, ESC "W06", ESC "W20" or ESC "W03" in the
//                   received data hands the line to TRSII (2), QOP (3) or Virel (14).
//   "CnxToCnx" (13) the connection bridge: two connections, each naming the other (its linked node, else
//                   its Domain), relay what each receives to the other; a connection that names a side
//                   without being named back is no partner of it (nothing passes either way). Each side
//                   ends by itself after its connection's WaitDelay seconds without traffic (0: never).
//   "Script Driver" (5) the bytes between the line and a script driver resource: the first node among the
//                   connection's subscribers that is, or lies below, a TScriptDriverPort. The resource
//                   consumes what it receives and gives what to send; without one the socket ends with
//                   Error Param, and when its script asks to end, with End.
//
// Flow: what waits is capped. The terminal's receive buffer stops the line (HoldReceive) once it holds
// kHoldAt bytes and lets it go when the owner has taken them down below; a bridge side stops reading
// while its partner still has kHoldAt bytes to send. An escape sequence cut between two receptions is
// still found (the last bytes of a reception are kept for the next search).

#include "comm/Net.h"
#include "comm/Net_Protocol.h"

#include <cstdint>
#include <string>

inline constexpr std::uint8_t kProtocolTerminal = 7;
inline constexpr std::uint8_t kProtocolCnxToCnx = 13;
inline constexpr std::uint8_t kProtocolScriptDriver = 5;

// What a script driver resource offers the line (its node class derives from it as well).
class TScriptDriverPort {
public:
    virtual ~TScriptDriverPort() = default;
    // Received bytes: the resource takes what it consumes from the front and answers a status.
    [[nodiscard]] virtual TStatus OnReceive(TBuffer& buffer) = 0;
    // The bytes to send, in a buffer the resource owns (nil or empty: nothing now); false when the
    // script asked to end the conversation.
    [[nodiscard]] virtual bool GetTxBuffer(TBuffer*& out) = 0;
};

class TSocketTerminal : public TSocketMono {
public:
    static constexpr std::size_t kTextMax = 255;
    static constexpr std::size_t kHoldAt = 16 * 1024;
    static constexpr std::size_t kSendChunk = 4096;

    using TSocketMono::TSocketMono;
    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    std::size_t Received() const { return m_rx.size(); }

private:
    void Notify(TSocketEvent kind);
    void Flush();
    void UpdateHold();

    std::string m_rx;
    std::string m_tx;
    std::string m_tail; // the last bytes of the previous reception, for a sequence cut in two
    bool m_held = false;
};

class TMessagerieTerminal : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return 256; }
};

class TSocketCnxToCnx : public TSocketMono {
public:
    static constexpr std::size_t kHoldAt = 64 * 1024;
    static constexpr std::size_t kTransferMax = 1024 * 1024;
    static constexpr std::size_t kSendChunk = 4096;
    static constexpr std::int32_t kNoLimit = 1893455999;

    using TSocketMono::TSocketMono;
    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    // The bridge socket of the connection this one's connection names, nil when it has none.
    TSocketCnxToCnx* Partner() const;
    std::size_t Pending() const { return m_transfer.size(); }

private:
    void Flush();

    std::string m_transfer; // bytes to send, put here by the partner
    bool m_ready = false; // the transfer buffer exists (from the opening to the close)
    bool m_firstTick = true;
    std::int32_t m_limit = kNoLimit;
    std::int32_t m_idleDeadline = 0;
    bool m_held = false;
};

// Store text of the bridge's row on the connection page.
constexpr int kTextBridgeIdle = 98641; // "Connected time without exchange (s)"

class TMessagerieCnxToCnx : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    // The connection page's rows of a bridge: the partner connection (the Domain) and WaitDelay.
    static void WriteConnexionSection(THTMLPage& html, TNodConnexion& connection);
};

class TSocketScriptDriver : public TSocketMono {
public:
    using TSocketMono::TSocketMono;
    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;
    // The resource the conversation serves, nil when there is none (looked up at each use: a resource
    // may go away while the line lives).
    TScriptDriverPort* Resource() const;

private:
    void SendFromResource(TScriptDriverPort& resource);
};

class TMessagerieScriptDriver : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};

// Registers the script driver (5), the terminal (7) and the connection bridge (13).
[[nodiscard]] bool RegisterRelayProtocols(TProtocolRegistry& registry);
