#pragma once

// PPP on a serial line or a modem call: HDLC-like framing (flags, escapes, FCS-16, the async control
// character map), the link control protocol, authentication with PAP and CHAP-MD5 in both directions,
// IP control with the primary DNS option, and the network phase that moves IPv4 datagrams between the
// line and the IP hub.
//
//   TPppFrameReader   the receiving half of the framing, byte by byte, with a bounded frame buffer;
//   PppFcs16, PppEncodeFrame, PppPacketText   the pure pieces (FCS, escaping, the monitor lines);
//   TNodProtocolPPP   the line sub-protocol of a modem network (slot 19).
//
// Phases of a link (TPppPhase): closed by an error (ended at the next step), ended, link establishment
// (LCP), authentication, IP control (IPCP), network. LCP and IPCP negotiate their options each with one
// RFC 1661 automaton (TPppAutomaton); this node wires them to the line, the timers and the phases. The
// sub-protocol's Phase byte tells the network whether the link lives (2) or how it ended (a status code).
//
// Callers are checked against the program's users through two hooks of the IP context (installed by the
// program; without them nobody authenticates): PAP hands identity and password, CHAP hands the name and
// a test of a candidate password, so that a user's password never leaves the users folder. A password
// never appears in a monitor line.
//
// It owns its two frame buffers; the line methods are the network's.

#include "comm/Driver_SubPro.h"
#include "kernel/K2ToolNet.h"
#include "line/Net_PPPAutomaton.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TNodTCPIP;
class TNodNetIP;

// ---- framing ---------------------------------------------------------------------------------------------

constexpr std::uint16_t kPppFcsInit = 0xFFFF;
constexpr std::uint16_t kPppFcsGood = 0xF0B8;
constexpr std::size_t kPppFrameMax = 1506; // address to FCS, before escaping
constexpr std::size_t kPppInfoMax = 1500;

constexpr std::uint16_t kPppIP = 0x0021;
constexpr std::uint16_t kPppIPCP = 0x8021;
constexpr std::uint16_t kPppLCP = 0xC021;
constexpr std::uint16_t kPppPAP = 0xC023;
constexpr std::uint16_t kPppCHAP = 0xC223;
constexpr std::uint16_t kPppCCP = 0x80FD;
constexpr std::uint16_t kPppLQR = 0xC025;

// The FCS-16 of RFC 1662 continued over the bytes.
std::uint16_t PppFcs16(std::span<const std::uint8_t> bytes, std::uint16_t fcs = kPppFcsInit);

// One frame on the line: flag, the bytes with their FCS (least significant byte first), every 7D and
// 7E escaped, a byte below 20 escaped when escapeAll is set or its bit is set in the map, flag.
std::vector<std::uint8_t> PppEncodeFrame(std::span<const std::uint8_t> bytes, std::uint32_t accm, bool escapeAll);

// The receiving half: bytes in, whole frames out (FCS checked and removed). A frame longer than the
// buffer keeps its first 1506 bytes (and then fails its FCS).
class TPppFrameReader {
public:
    enum class TResult : std::uint8_t {
        None, // nothing complete yet
        Frame, // Frame() holds a good frame without its FCS
        Bad // a non-empty frame was dropped (short, aborted or bad FCS); Bad() holds its bytes
    };
    TResult Feed(std::uint8_t byte);
    std::span<const std::uint8_t> Frame() const { return { m_buffer.data(), m_frameLength }; }
    std::span<const std::uint8_t> Bad() const { return { m_buffer.data(), m_badLength }; }
    void Reset();

private:
    std::array<std::uint8_t, kPppFrameMax> m_buffer {};
    std::size_t m_length = 0;
    std::size_t m_frameLength = 0;
    std::size_t m_badLength = 0;
    bool m_escape = false;
};

// The monitor line of a packet of a protocol (the PPP header removed). PAP passwords show as stars.
std::string PppPacketText(std::uint16_t protocol, std::span<const std::uint8_t> packet);

// ---- the sub-protocol ------------------------------------------------------------------------------------

// The phases of a link, in their order.
enum class TPppPhase : std::uint8_t {
    Closed, // closed by an error: ended at the next step
    Ended,
    Establish, // LCP
    Authenticate, // PAP or CHAP, either way
    IpControl, // IPCP
    Network, // datagrams both ways
};
// The phase's name on the network's page: "...", "End", "LCP", "PAP", "IPCP", "Connexion IP".
std::string_view PppPhaseName(TPppPhase phase);

class TNodProtocolPPP : public TNodSubProtocol {
public:
    DORVAN_NOD_CLASS_PROPS(TNodProtocolPPP);
    TNodProtocolPPP();
    ~TNodProtocolPPP() override;

    static constexpr std::int32_t kSlot = 19; // the network's PPP property
    static constexpr std::int32_t kPropHoteIP = 2;
    static constexpr std::int32_t kPropDestIP = 3;
    static constexpr std::int32_t kPropAddCompress = 4;
    static constexpr std::int32_t kPropProtCompress = 5;
    static constexpr std::int32_t kPropACCM = 6;
    static constexpr std::int32_t kPropPAPCanAuth = 7;
    static constexpr std::int32_t kPropPAPWantAuth = 8;
    static constexpr std::int32_t kPropCHAPWantAuth = 9;
    static constexpr std::int32_t kPropTimeHoldOut = 10;
    static constexpr std::int32_t kPropTimeHoldIn = 11;
    // Incoming calls need no authentication when neither PAP nor CHAP is asked (off: CHAP, or PAP when
    // the caller refuses CHAP, is asked of every caller).
    static constexpr std::int32_t kPropAuthInOptional = 12;

    static constexpr std::uint8_t kLcpRetries = 10;
    static constexpr std::uint8_t kAuthRetries = 4;
    static constexpr std::uint8_t kIpcpRetries = 5;
    static constexpr std::int32_t kRetransmitSeconds = 8;

    enum class TAuth : std::uint8_t {
        None = 0,
        PAP = 1,
        CHAP = 2
    };

    // The PPP phase, the state of each automaton and the state of the call.
    TPppPhase PppPhase() const { return m_phase; }
    TPppState LinkState() const { return m_lcp.State(); }
    TPppState IpState() const { return m_ipcp.State(); }
    std::uint32_t AccmInUse() const { return m_accm; }
    [[nodiscard]] bool AcfcAgreed() const { return m_acfc; }
    [[nodiscard]] bool PfcAgreed() const { return m_pfc; }
    TIPAddr LocalAddress() const { return m_local; }
    TIPAddr PeerAddress() const { return m_peer; }
    TIPAddr DnsAddress() const { return m_dns; }
    [[nodiscard]] bool MustAuthenticate() const { return m_mustAuth; }
    [[nodiscard]] bool PeerMustAuthenticate() const { return m_peerMustAuth; }
    TAuth PeerAskedOfUs() const { return m_peerAsked; }
    std::uint32_t BytesReceived() const { return m_rxBytes; }
    std::uint32_t BytesSent() const { return m_txBytes; }
    const std::string& Login() const { return m_login; }

    // Frames and sends the packet in the transmit buffer (protocol, then length bytes counted from the
    // address field).
    void SendFrame(std::uint16_t protocol, std::size_t length);
    // Fills code, identifier and length of the control packet in the transmit buffer and sends it: a
    // negative identifier takes a new one (the counter + 1).
    void SendControl(std::uint16_t protocol, std::size_t packetLength, int identifier, std::uint8_t code);

    // ---- TNodSubProtocol
    void OnStart() override;
    void Step() override;
    void OnStop() override;
    void OnReceive(TSerial& port) override;
    void WriteStatusRow(THTMLPage& html, bool statusView) override;
    std::string PhaseText() const override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;

    // A received frame (without flags and FCS), as the reader gives it.
    void Dispatch(std::span<const std::uint8_t> frame);

private:
    std::string HoteIPText() const;
    std::string DestIPText() const;
    void WriteAddress(std::int32_t id, const QodValue& value);
    void WriteHoldTime(std::int32_t id, const QodValue& value);
    // LCP's and IPCP's part in their automata, and what tells them apart.
    struct TLayerRules;
    class TControlLayer;
    static const TLayerRules kLinkRules;
    static const TLayerRules kIpRules;

    std::uint8_t* Packet() { return m_tx.data() + 4; }
    void Close(TStatus status);
    void End(TStatus status);
    TNodNetIP* Network() const;
    TNodTCPIP* Hub() const;
    [[nodiscard]] bool HoldAllowed() const;
    [[nodiscard]] bool InterfaceHasSockets() const;
    void RearmHold();

    void StepEstablish();
    void StepAuthenticate();
    void StepIpControl();
    void EnterIpControl();

    // What the automata ask of the node.
    void SendLcpRequest();
    TPppVerdict CheckLcpRequest(std::span<const std::uint8_t> options);
    void TakeLcpNak(std::span<const std::uint8_t> options);
    void SendEchoReply(std::uint8_t id, std::span<const std::uint8_t> data);
    void SendIpcpRequest();
    TPppVerdict CheckIpcpRequest(std::span<const std::uint8_t> options);
    void TakeIpcpNak(std::span<const std::uint8_t> options);
    // The answer Check...Request prepared in the transmit buffer, sent with the request's identifier.
    void PrepareAnswer(TPppVerdict verdict, std::size_t length);
    void SendAnswer(std::uint16_t protocol, std::uint8_t id);
    void ArmRestartTimer(TPppRestart when);

    void OnLcp(std::span<const std::uint8_t> packet);
    void OnPap(std::span<const std::uint8_t> packet);
    void OnChap(std::span<const std::uint8_t> packet);
    void SendChallenge();
    void SendPapRequest();
    void OnIpcp(std::span<const std::uint8_t> packet);
    void OnIp(std::span<const std::uint8_t> packet, std::size_t frameLength);
    void StartNetwork();
    void StepNetwork();
    void CountRx(std::size_t n);
    void CountTx(std::size_t n);

    // properties
    TIPAddr m_hoteIP = 0;
    TIPAddr m_destIP = 0;
    bool m_addCompress = true;
    bool m_protCompress = true;
    std::string m_accmText = "000A0000";
    bool m_papCanAuth = false;
    bool m_papWantAuth = false;
    bool m_chapWantAuth = false;
    std::int16_t m_timeHoldOut = 45;
    std::int16_t m_timeHoldIn = 120;
    bool m_authInOptional = false;

    // link state
    TPppPhase m_phase = TPppPhase::Ended;
    std::unique_ptr<TControlLayer> m_linkControl;
    std::unique_ptr<TControlLayer> m_ipControl;
    TPppAutomaton m_lcp;
    TPppAutomaton m_ipcp;
    TPppVerdict m_answerVerdict = TPppVerdict::Ack;
    std::size_t m_answerLength = 0;
    TPppFrameReader m_reader;
    std::array<std::uint8_t, kPppFrameMax + 1> m_tx {};
    std::uint8_t m_id = 0;
    std::uint8_t m_retries = 0;
    std::int32_t m_retransmit = 0;
    std::int32_t m_hold = 0;
    std::int32_t m_holdTime = 45;
    bool m_acfc = false;
    bool m_pfc = false;
    bool m_askAcfc = true;
    bool m_askPfc = true;
    std::uint32_t m_accm = 0;

    // authentication
    std::string m_login;
    std::string m_password;
    bool m_mustAuth = false;
    TAuth m_peerAsked = TAuth::None;
    bool m_peerMustAuth = false;
    TAuth m_askedOfPeer = TAuth::None;
    bool m_wantPap = false;
    bool m_wantChap = false;
    bool m_md5 = true;
    std::string m_challenge;
    int m_answeredChallenge = -1;

    // IP control
    TIPAddr m_local = 0;
    TIPAddr m_peer = 0;
    TIPAddr m_dns = 0;
    bool m_askDns = true;
    bool m_sentSinceReceive = false;
    std::uint32_t m_rxBytes = 0;
    std::uint32_t m_txBytes = 0;
};

// Reads the ACCM text: hexadecimal digits among the first 8 characters, others skipped.
std::uint32_t PppAccmFromText(std::string_view text);

constexpr int kTextPppProtocol = 91001;

void RegisterPppClasses(TNodClassRegistry& registry);
