#pragma once

// QOP: the binary protocol by which two programs read and write each other's object tree.
//
//   TMessagerieQOP         (protocol 3)  one session on any channel: cuts each message into fragments sized
//                                        to the channel's frame, sends one frame per tick, decodes one
//                                        received frame per tick and hands whole messages to its session
//                                        (a frame that finds this tick's decode unused is decoded as it
//                                        arrives: the pace of a conversation does not hang on where the
//                                        two ends' ticks fall);
//                                        on a line channel it closes after 120 s without a first frame or
//                                        17 s of silence, never on a TCP link
//   TMessagerieQOPExplore  (protocol 4)  the same, every message with its size announced
//   TSocketQOP             the session: identifies itself (Ping/Pong), serves the peer's requests from its
//                          own tree (ReadQOD, WriteQOD, ReadValue, WriteValue, Edite, Agent) and sends its
//                          own, one at a time, each with a 15 s time-out; three time-outs in a row (ten
//                          for an explore session) close it with 13
//   TSocketQOPExplore      the session driven by its connection's user: one request at a time on the
//                          user's behalf (TQopExchange), the answers handed back the same way
//   TNodQOPAgent           the node an agent request reaches
//
// Access: a peer is identified (level 1) by its Ping, and authorised (level 2) only by a login of a user of
// the users folder above level 2; only then does it read or change the tree, and then only the nodes that
// the user's level reads or writes. A Ping without login binds the session to the site named like the
// sender only when that site asks for neither login nor password (else the Pong says 3 and the peer logs
// in). The login's password never reaches a trace: the session shows "identity:****", and the channel's
// own trace of the bytes stops at the frame of a Ping.
//
// What the peer sends is bounded: received bytes without a frame end beyond 64 KB are dropped, a message
// beyond 4 MB too (a request answered 5, TooBig), and a reply that would pass 4 MB is answered 5. The peer of
// a link a server accepted that has not logged in sends 4 KB messages and 8 KB of unread bytes at most (a
// request past them is answered 3), and closes after 120 s without a whole message; the messages all the
// handlers receive share a total (past it a request is answered 1, Busy). A frame with a bad CRC or a
// fragment out of sequence is dropped without answer; a request whose body cannot be read is answered 8.
// A WriteQOD never replaces a node that a live conversation runs in (this one's network above all).

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "qopframe/QopFrame.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TNodConnexion;
class TTeleActionLink;
class TNodRessIESiteTeleQOPImport;
class TSocketQOP;

inline constexpr std::uint8_t kProtocolQOP = 3;
inline constexpr std::uint8_t kProtocolQOPExplore = 4;

// The node an agent request reaches: its Boolean value enables it. The class has no class code: no saved
// tree holds one, and agent requests find none (status 2) until a subclass answers them.
class TNodQOPAgent : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodQOPAgent);
    // The buffer holds the request's data on entry and the reply's on exit; 0 means it is the reply.
    virtual std::uint8_t HandleAgentRequest(std::uint8_t kind, TBuffer& buffer);
};

class TMessagerieQOP : public TMessagerie {
public:
    // The inactivity limits of a line channel (seconds): before the first frame, then after the last.
    static constexpr std::int32_t kFirstFrameLimit = 120;
    static constexpr std::int32_t kSilenceLimit = 17;
    // Received bytes held beyond this stop the channel's reading until the session has caught up (beyond
    // kQopStrangerInputMax while the peer of a link that a server accepted has not logged in).
    static constexpr std::size_t kHoldAbove = 256 * 1024;
    // A link that a server accepted (not a line, which has the limits above) closes when its peer has sent no
    // whole message for this long (seconds): a peer that sends nothing, or fragments without end, holds
    // nothing for good.
    static constexpr std::int32_t kMessageLimit = 120;
    // The messages being received by all the handlers together may hold this much (the settings'
    // [TELECOM] QOPReceiveTotal, in MB); past it a peer's message is dropped and answered Busy.
    static constexpr std::int32_t kReceiveTotalDefaultMB = 32;
    // The bytes of the messages all the handlers are receiving now.
    static std::size_t ReceivingTotal();

    using TMessagerie::TMessagerie;
    ~TMessagerieQOP() override;

    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OpenSocket(TNod* owner, const ConnParams& params) override;
    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;

    // ---- what the session uses
    // Empties the outgoing message and starts it with the header byte.
    void BeginMessage(std::uint8_t header);
    TBuffer& Outgoing() { return m_outgoing; }
    // Sends the message built in Outgoing(): its first frame now, the others one per tick.
    void Flush();
    // Two blanks, ESC, "W20", unframed: wakes a unit that waits for a command.
    void SendEscape();
    [[nodiscard]] bool Sending() const { return m_outgoing.Size() > 0 && m_outgoing.ReadPos() < m_outgoing.Size(); }
    std::size_t ReceivingSize() const { return m_reassembly.Message().Size(); }
    TSocketQOP* Session() const;
    TQopAnnouncement Announcement() const;
    // The frame size the fragments are cut to.
    int MaxFrame() const { return m_maxFrame; }
    // On a line channel the handler closes for inactivity.
    [[nodiscard]] bool OnLine() const;

    // ---- the steps of a tick (tests may run them)
    void SendStep();
    // Decodes one frame when this tick's decode is still unused (each tick grants one).
    void ReceiveStep();
    // Whether this tick's decode is still unused.
    [[nodiscard]] bool DecodeFree() const { return m_decodeFree; }
    [[nodiscard]] bool IsInactive() const;
    void TouchActivity();
    // The link was accepted by a server: its peer called in.
    [[nodiscard]] bool Accepted() const;
    // The peer of an accepted link that has not logged in: it sends only what a Ping or a block needs.
    [[nodiscard]] bool PeerIsStranger() const;

private:
    void InstallTraceMask(bool on);
    std::size_t HoldAbove() const;
    // The caps of the next frame: a stranger's, else the room the other handlers leave in the total.
    void SetReceiveLimits();
    // Keeps the total of the messages being received in step with this handler's.
    void CountReceiving();
    // A request dropped for its size is answered: refused for a stranger, Busy when the total is reached,
    // TooBig otherwise; an answer is never answered.
    void AnswerOversized(std::uint8_t header);

    TBuffer m_input { 1024, 4096 };
    std::size_t m_inputAt = 0; // the bytes of m_input before it are cut already
    bool m_frameWaits = false; // the reassembly holds a cut frame waiting for the send to end
    TQopReassembly m_reassembly;
    TQOD m_outgoing { 1024, 4096 };
    TBuffer m_outFrame { 1024, 1024 };
    std::uint32_t m_outFragment = 0;
    std::int32_t m_inactivityDeadline = 0;
    std::int32_t m_messageDeadline = 0;
    std::size_t m_counted = 0; // this handler's share of the total being received
    std::size_t m_receiveTotal = static_cast<std::size_t>(kReceiveTotalDefaultMB) * 1024 * 1024;
    int m_maxFrame = kQopDefaultMaxFrame;
    bool m_held = false;
    // One frame is decoded per tick: the tick grants the decode, a frame cut or handed to the session uses it,
    // at the tick or, when it arrives later, at once.
    bool m_decodeFree = true;
    // Inside a tick's or a send's steps: arriving bytes then wait for the next step (a channel that hands
    // over bytes from within a send must not reach the session in the middle of its own call).
    int m_stepDepth = 0;
};

// The connection of an explore session carries the operator's request (properties 30 to 34): the page of the
// connection asks for one request at a time (an installer's POST), the session takes it when idle and writes
// the answer back for the page.
namespace TQopExploreProp {
inline constexpr std::int32_t Ask = 30; // what to send (TQopExploreAsk)
inline constexpr std::int32_t Path = 31; // the peer's node
inline constexpr std::int32_t Text = 32; // the new name, or the value to write
inline constexpr std::int32_t Answer = 33; // the last answer, as text (not saved)
inline constexpr std::int32_t Send = 34; // a request waits for the session (not saved, set by the page's POST)
} // namespace TQopExploreProp

namespace TQopExploreAsk {
inline constexpr std::uint8_t LogIn = 1;
inline constexpr std::uint8_t ReadValue = 2;
inline constexpr std::uint8_t WriteValue = 3;
inline constexpr std::uint8_t Rename = 4;
inline constexpr std::uint8_t ReadSubtree = 5;
} // namespace TQopExploreAsk

class TMessagerieQOPExplore : public TMessagerieQOP {
public:
    using TMessagerieQOP::TMessagerieQOP;

    static void DeclareConnexionProps(TNodConnexion& connection);
    static void WriteConnexionSection(THTMLPage& html, TNodConnexion& connection);
    [[nodiscard]] static bool ConnexionWebCommand(THTMLPage& html, TNodConnexion& connection, int command);
};

// The session's states, in their order.
enum class TQopState : std::uint8_t {
    Starting,
    Idle,
    Waiting,
};
std::string_view QopStateName(TQopState state);

// What a session and its connection's user exchange (the user reads it in its callback, event 3).
namespace TQopExchangeKind {
inline constexpr std::uint16_t Idle = 0; // to the user: fill in the next request
inline constexpr std::uint16_t Status = 1; // byte = status
inline constexpr std::uint16_t RepQOD = 2; // buffer = records
inline constexpr std::uint16_t RepValue = 3; // buffer = records, value = the value
inline constexpr std::uint16_t Progress = 4; // progress
inline constexpr std::uint16_t AgentReply = 5; // byte = 2, path, buffer
inline constexpr std::uint16_t Ping = 6; // from the user, as the requests below
inline constexpr std::uint16_t ReadQODRecords = 7; // flags 0x80
inline constexpr std::uint16_t ReadQODValues = 8; // flags 0
inline constexpr std::uint16_t ReadQODChildren = 9; // flags 0x40
inline constexpr std::uint16_t ReadValue = 10;
inline constexpr std::uint16_t WriteQOD = 11; // node (nil: the local node at path)
inline constexpr std::uint16_t WriteValue = 12; // node (nil: the local node at path)
inline constexpr std::uint16_t Edite = 13; // byte = action, argument, name = text
inline constexpr std::uint16_t Agent = 14; // byte = kind, buffer = data
} // namespace TQopExchangeKind

struct TQopExchange {
    TStatus status = TStatus::Ok; // the reason of a close, 13 after a time-out
    std::uint16_t kind = 0;
    std::uint8_t byte = 0;
    TBuffer* buffer = nullptr; // not owned
    QodValue value;
    std::int32_t argument = 0;
    std::string path; // 255
    std::string name; // 19
    std::int32_t progress = 0;
    TNod* node = nullptr;
};

class TSocketQOP : public TSocketMono {
public:
    static constexpr std::uint16_t kTimeout = 15000;
    static constexpr std::uint16_t kStartDelay = 1000;
    static constexpr std::uint16_t kEscapePause = 2000;
    static constexpr std::uint16_t kTries = 3;
    static constexpr std::uint16_t kExploreTries = 10;
    static constexpr std::size_t kPathMax = 127;
    static constexpr std::size_t kNameMax = 63;
    static constexpr std::size_t kLoginMax = 127;

    explicit TSocketQOP(const ConnParams& params);
    ~TSocketQOP() override;

    void Event(TTeleEvent kind) override;
    void Close(TStatus reason) override;

    // The push publications whose PushCnx is this session's connection.
    template <class F> void ForEachPublication(F&& visit);
    // Sends the next block of the first publication with something to push; false when none has.
    [[nodiscard]] bool PushNextBlock();
    // Hands the peer's status of the block in flight to its publication, once.
    void DeliverPushStatus(std::uint8_t status);

    // ---- the session's own work and what its subclasses change
    virtual void IdleStep();
    virtual void OnAgentRequest(std::string_view path, std::uint8_t sequence);
    virtual void OnAgentReply(std::string_view /*path*/) { }
    virtual void OnStatus(std::uint8_t status);

    // ---- requests (each with a fresh sequence number; they await the answer)
    void SendReadQOD(std::string_view path, std::uint8_t flags);
    void SendWriteQOD(std::string_view path, TNod* node, std::uint8_t flags);
    void SendReadValue(std::string_view path);
    // The peer's properties whose values are secrets (a remote unit's password, PIN): their values read
    // from the peer never reach the monitors. Compared ignoring ASCII case.
    void SetPeerSecrets(std::vector<std::string> paths) { m_peerSecrets = std::move(paths); }
    void SendWriteValue(std::string_view path, TNod* node);
    void SendWriteValueOf(std::string_view path, QodValue value);
    void SendEdite(std::uint8_t action, std::int32_t argument, std::string_view text, std::string_view path);
    void SendAgent(std::uint8_t kind, std::string_view path, const TBuffer* data);
    [[nodiscard]] bool SendPing(bool withLogin);
    // ---- replies (with the request's sequence number)
    void SendStatus(std::uint8_t sequence, std::uint8_t status);
    void SendPong(std::uint8_t sequence, std::uint8_t status);
    void SendReplyBuffer(std::uint8_t sequence, std::uint8_t code, const TBuffer& records);
    void SendAgentReply(std::uint8_t sequence, const TBuffer& data, std::string_view path);

    // ---- what the handler calls
    void ProcessFrame(TBuffer& message);
    void ReportProgress(std::size_t bytes);
    void SetProgressBase(std::uint32_t announcedSize);

    // ---- state
    TQopState State() const { return m_state; }
    std::uint8_t Sequence() const { return static_cast<std::uint8_t>(m_sequence); }
    std::uint8_t Access() const { return m_access; }
    std::uint8_t PingState() const { return m_pingState; }
    std::uint16_t Tries() const { return m_tries; }
    std::uint16_t MaxTries() const { return m_maxTries; }
    std::uint8_t PendingCode() const { return m_pendingCode; }
    const std::string& PeerName() const { return m_peerName; }
    const std::string& OwnName() const { return m_ownName; }
    TNod* BoundNode() const { return m_boundNode; }
    [[nodiscard]] bool Answered() const { return m_answered; }
    TQopExchange& Exchange() { return m_exchange; }
    TMessagerieQOP* Qop() const;

protected:
    TBuffer& SessionBuffer() { return m_buffer; }
    void StopTimer() { MsTimerStop(m_timer); }
    void BackToIdle();
    // Tells the connection's user (event 3) with the exchange record of this kind.
    void NotifyUser(std::uint16_t kind);
    // After each report to the user (the record still filled).
    virtual void Reported(std::uint16_t /*kind*/) { }

private:
    void Init();
    void Step();
    void Enter(TQopState state);
    [[nodiscard]] bool BeginRequest(std::uint8_t code);
    void AwaitAnswer(std::uint8_t code);
    void ReportWait();
    void TraceLine(TTraceKind kind, std::uint8_t sequence, std::uint8_t code, std::string_view text);
    void ServeRequest(std::uint8_t code, std::uint8_t sequence, TBuffer& message);
    void ServeReadQOD(std::uint8_t sequence, TBuffer& message);
    void ServeWriteQOD(std::uint8_t sequence, TBuffer& message);
    void ServeReadValue(std::uint8_t sequence, TBuffer& message);
    void ServeWriteValue(std::uint8_t sequence, TBuffer& message);
    void ServeEdite(std::uint8_t sequence, TBuffer& message);
    void ServeAgent(std::uint8_t sequence, TBuffer& message);
    void ServePing(std::uint8_t sequence, TBuffer& message);
    void TakePong(std::uint8_t sequence, TBuffer& message);
    void TakeAnswer(std::uint8_t code, std::uint8_t sequence, TBuffer& message);
    // The QOP site of the connection that the session serves now (labelled like the peer); advancing moves on
    // to the next one. Nil when none.
    TNodRessIESiteTeleQOPImport* NextSite(bool advance);
    // The site of this conversation: the target of its tele action, else the site that names its connection.
    TNodRessIESiteTeleQOPImport* LinkedSite() const;
    [[nodiscard]] bool OnLineChannel() const;
    // The tele actions, when this conversation belongs to one; nil otherwise.
    TTeleActionLink* TeleActions() const;
    // The part marks of the tele-reading that made this call; false when no reading did.
    [[nodiscard]] bool ReadingParts(std::array<std::uint8_t, 8>& parts) const;
    // Marks the reading's description and status parts done.
    void SettleReading();
    // A site's clock or its next pending variable: true when a request went out.
    [[nodiscard]] bool ServeSite(TNodRessIESiteTeleQOPImport& site);
    // The node is the connection that carries this session, or holds it.
    [[nodiscard]] bool CarriesSession(const TNod& node) const;
    // A WriteQOD with the replace flag may free the child of the parent that its records name.
    [[nodiscard]] bool MayReplace(TNod& parent, TBuffer& records) const;
    [[nodiscard]] std::uint8_t EditNode(
        TNod& node, std::uint8_t action, std::int32_t argument, const std::string& text);
    [[nodiscard]] bool Login(std::string_view text);
    // The login's text with its password masked ("identity:****").
    static std::string MaskedLogin(std::string_view text);
    void BindSiteByName(std::string_view name, std::uint8_t& status);
    void Bind(TNod* node);
    void Unbind();
    // The user's level of a peer that logged in (0 otherwise): what it may read and write here.
    std::uint8_t UserLevel() const { return m_access == 2 ? m_userLevel : 0; }
    TNod* FindRequestNode(std::string_view path) const;

    std::uint8_t m_pendingCode = 0;
    MsTimer m_timer = kMsTimerStopped;
    std::uint16_t m_sequence = 0;
    std::uint16_t m_tries = 0;
    TQopState m_state = TQopState::Starting;
    std::uint8_t m_access = 0;
    std::uint8_t m_pingState = 0;
    std::uint8_t m_userLevel = 0;
    std::string m_ownName;
    std::string m_login;
    std::string m_options;
    // The push publication whose block awaits the peer's status (its root path: it may go meanwhile).
    std::string m_pushPath;
    // The path of the ReadValue in flight, and the peer's secret properties.
    std::string m_readPath;
    std::vector<std::string> m_peerSecrets;
    // The variable exchange in flight for a QOP site of this connection: a write or a read, the variable's
    // root path (it may go meanwhile) and its exchange sequence; and where the walk over the sites stands.
    bool m_exporting = false;
    bool m_importing = false;
    std::uint16_t m_varSequence = 0;
    std::string m_varPath;
    std::int32_t m_siteIndex = 0;
    std::int32_t m_varIndex = 0;
    std::string m_peerName;
    TQOD m_buffer { 1024, 1024 };
    bool m_answered = false;
    std::uint16_t m_maxTries = kTries;
    std::uint16_t m_timeout = kTimeout;
    std::size_t m_seenBytes = 0;
    std::int32_t m_progressBase = 0;
    TNod* m_boundNode = nullptr;
    std::unique_ptr<TNodCallbackSubscriber> m_boundWatch;
    TQopExchange m_exchange;
};

class TSocketQOPExplore : public TSocketQOP {
public:
    using TSocketQOP::TSocketQOP;
    void IdleStep() override;
    void OnAgentRequest(std::string_view path, std::uint8_t sequence) override;
    void OnAgentReply(std::string_view path) override;
    void OnStatus(std::uint8_t status) override;

protected:
    void Reported(std::uint16_t kind) override;

private:
    // The request the connection's page left, when no user filled one in: sent, and taken off the page.
    void TakePageRequest();
    void SetPageAnswer(std::string_view text);
};

// The subtree holds a live conversation: a network with channels (or sockets still to free), or the owner
// of a socket that is not closed. Freeing it at once would free a handler that may be running.
[[nodiscard]] bool QopHoldsLiveConversation(const TNod& top);

// Registers protocols 3 and 4; false when the registry refused one.
[[nodiscard]] bool RegisterQopProtocols(TProtocolRegistry& registry);
void RegisterQopClasses(TNodClassRegistry& registry);
