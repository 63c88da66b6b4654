#pragma once

// The option-negotiation automaton of PPP (RFC 1661, section 4), one per control protocol: LCP and IPCP
// each run one. It keeps the layer's state and restart counter, reads the codes every control protocol
// shares (Configure-Request to Code-Reject, and for LCP Protocol-Reject, Echo and Discard), turns them,
// the restart timer and the lower layer's news into the RFC's events, and runs the RFC's actions through
// the layer (TPppLayer): what a request holds, how the peer's options are judged and what ends the layer
// are the layer's own.
//
// The table is RFC 1661's, with these departures (the program's peers, providers' servers and remote
// units, live with them; each is marked where it is taken):
//   - a Configure-Request leaves from the restart timer only: where the RFC sends one at once (Up, Open,
//     a Nak or Reject of ours), the timer is made to run out at the layer's next step, so that every Nak
//     and Reject the peer sent for one request are taken in before the next one goes; a Nak or Reject does
//     not give the layer its tries back;
//   - the link layer (LCP) opens on the Ack to its own request alone, whether its Ack to the peer went out
//     or not (the peer's request is answered whenever it comes);
//   - Ack-Received runs no timer: the peer's request is waited for;
//   - an Ack sent stands: a later request of the peer that is refused leaves the layer where it is;
//   - an open layer does not go down to negotiate again: it answers the peer's new requests, ignores late
//     Acks and takes late Naks in;
//   - the peer's Terminate-Request, a Terminate-Ack to the last request and a catastrophic reject end the
//     layer at once, open or not: the call is hung up behind them, no Terminate-Request goes out;
//   - every Code-Reject and Protocol-Reject is catastrophic;
//   - LCP answers Echo-Requests in every state that hears the peer.
// Close is never raised by this program (it ends a call by hanging up); it is kept as the RFC has it.
//
// It owns nothing: the layer outlives it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class TPppState : std::uint8_t {
    Initial,
    Starting,
    Closed,
    Stopped,
    Closing,
    Stopping,
    RequestSent,
    AckReceived,
    AckSent,
    Opened,
};

// The RFC's events; their names in the table are the RFC's abbreviations.
enum class TPppEvent : std::uint8_t {
    Up,
    Down,
    Open,
    Close,
    TimeoutRetry, // TO+
    TimeoutGiveUp, // TO-
    GoodRequest, // RCR+
    BadRequest, // RCR-
    Ack, // RCA
    Nak, // RCN: a Configure-Nak or Configure-Reject
    TerminateRequest, // RTR
    TerminateAck, // RTA
    UnknownCode, // RUC
    RejectPermitted, // RXJ+
    RejectCatastrophic, // RXJ-
    EchoOrDiscard, // RXR
};

// "Req-Sent" for RequestSent, ...; "RCR+" for GoodRequest, ...
std::string_view PppStateName(TPppState state);
std::string_view PppEventName(TPppEvent event);

// The codes of control packets.
namespace TPppCode {
inline constexpr std::uint8_t ConfigureRequest = 1;
inline constexpr std::uint8_t ConfigureAck = 2;
inline constexpr std::uint8_t ConfigureNak = 3;
inline constexpr std::uint8_t ConfigureReject = 4;
inline constexpr std::uint8_t TerminateRequest = 5;
inline constexpr std::uint8_t TerminateAck = 6;
inline constexpr std::uint8_t CodeReject = 7;
inline constexpr std::uint8_t ProtocolReject = 8; // LCP's own codes from here
inline constexpr std::uint8_t EchoRequest = 9;
inline constexpr std::uint8_t EchoReply = 10;
inline constexpr std::uint8_t DiscardRequest = 11;
inline constexpr std::uint8_t Identification = 12;
} // namespace TPppCode

// How the layer judged the peer's Configure-Request: an Ack is RCR+, a Nak or a Reject RCR-.
enum class TPppVerdict : std::uint8_t {
    Ack,
    Nak,
    Reject,
};

// When the restart timer runs out: at the layer's next step, or after the restart time.
enum class TPppRestart : std::uint8_t {
    AtOnce,
    Later,
};

// The layer's part: the RFC's actions and the reading of its options.
class TPppLayer {
public:
    virtual ~TPppLayer() = default;

    // tlu, tld, tls: the layer's phase moves on by the state the node reads; nothing to do by default.
    virtual void ThisLayerUp() { }
    virtual void ThisLayerDown() { }
    virtual void ThisLayerStarted() { }
    // tlf, with the event that ended the layer (TO-, RTR, RTA, RXJ- or Close).
    virtual void ThisLayerFinished(TPppEvent cause) = 0;

    // scr, str: a new request with a new identifier.
    virtual void SendConfigureRequest() = 0;
    virtual void SendTerminateRequest() = 0;
    // The peer's Configure-Request: its options judged and the answer prepared (an Ack takes the
    // options in); sca and scn then send that answer with the request's identifier.
    [[nodiscard]] virtual TPppVerdict CheckRequest(std::span<const std::uint8_t> options) = 0;
    virtual void SendConfigureAck(std::uint8_t id) = 0;
    virtual void SendConfigureNak(std::uint8_t id) = 0;
    // A Configure-Nak or Configure-Reject of the last request: its options taken in.
    virtual void TakeNak(std::uint8_t code, std::span<const std::uint8_t> options) = 0;
    // sta, scj, ser.
    virtual void SendTerminateAck(std::uint8_t id) = 0;
    virtual void SendCodeReject(std::uint8_t id) = 0;
    virtual void SendEchoReply(std::uint8_t /*id*/, std::span<const std::uint8_t> /*data*/) { }

    // Whether a packet's identifier answers the last request this end sent.
    [[nodiscard]] virtual bool AnswersLastRequest(std::uint8_t id) const = 0;
    virtual void ArmRestartTimer(TPppRestart when) = 0;
};

// Whose codes the automaton reads: LCP has codes 8 to 12 of its own and opens on its own Ack.
enum class TPppLayerKind : std::uint8_t {
    LinkControl,
    NetworkControl,
};

class TPppAutomaton {
public:
    static constexpr std::uint8_t kMaxTerminate = 2;

    TPppAutomaton(TPppLayer& layer, TPppLayerKind kind, std::uint8_t maxConfigure);
    TPppAutomaton(const TPppAutomaton&) = delete;
    TPppAutomaton& operator=(const TPppAutomaton&) = delete;

    TPppState State() const { return m_state; }
    std::uint8_t RestartCounter() const { return m_restartCounter; }
    // A new call: back to Initial.
    void Reset();
    // The Configure-Requests the next irc allows.
    void SetMaxConfigure(std::uint8_t count) { m_maxConfigure = count; }

    // The lower layer and the operator.
    void Up() { Handle(TPppEvent::Up); }
    void Down() { Handle(TPppEvent::Down); }
    void Open() { Handle(TPppEvent::Open); }
    void Close() { Handle(TPppEvent::Close); }
    // The restart timer ran out: TO+ while the counter lasts, TO- after.
    void Timeout();
    // A control packet of the layer's protocol (header read: code, identifier, the data its length holds).
    void Receive(std::uint8_t code, std::uint8_t id, std::span<const std::uint8_t> data);

    // The one transition function.
    void Handle(TPppEvent event);

private:
    // The RFC's actions of the automaton's own.
    void InitializeRestartCount(std::uint8_t count) { m_restartCounter = count; }
    void SendRequestAtOnce();
    void SendRequest();
    void SendTerminate();
    void SendEcho();
    void Enter(TPppState state) { m_state = state; }
    [[nodiscard]] bool TimerRuns() const;

    void OnUp();
    void OnDown();
    void OnOpen();
    void OnClose();
    void OnTimeoutRetry();
    void OnTimeoutGiveUp();
    void OnGoodRequest();
    void OnBadRequest();
    void OnAck();
    void OnNak();
    void OnTerminateRequest();
    void OnTerminateAck();
    void OnUnknownCode();
    void OnRejectPermitted();
    void OnRejectCatastrophic();
    void OnEchoOrDiscard();

    // The packet being handled: sca, scn, sta, scj and ser answer it.
    struct TReceived {
        std::uint8_t code = 0;
        std::uint8_t id = 0;
        std::span<const std::uint8_t> data;
    };

    TPppLayer& m_layer;
    TPppLayerKind m_kind;
    std::uint8_t m_maxConfigure;
    TPppState m_state = TPppState::Initial;
    std::uint8_t m_restartCounter = 0;
    TReceived m_received;
};
