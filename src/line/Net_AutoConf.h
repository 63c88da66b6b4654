#pragma once

// The auto-configuration dialogue of a modem network's line (slot 18), right after the modem connected
// or directly on a serial line. It answers the identification queries of remote units (product kind,
// application, identity, version), recognises a caller that starts PPP and hands the line over (Phase
// 7), asks an incoming caller for its product kind, identity and application (queries with even parity,
// six per call), finds the caller's tele-reading site (or creates it, only when AutoCreateSite says so),
// reopens the network's built-in connection "CnxAT" with the protocol that fits the peer, and then carries
// the conversation's bytes to the direct channel until the line stays silent for Tempo seconds.
//
// States (TAutoConfState): stopped, start, the peer announced its application, identifying the peer, site
// and connection, exchange. Step runs one function per state; what the line brings is recognised by one
// function per leading byte.
//
// The sites belong to the resource tree, above this layer: the program installs a TAutoConfSites in the
// IP context. A site is looked up only by an identity the caller gave; its stored password goes into
// "CnxAT"'s record only for a site found by that identity, never for one just created.
//
// It owns nothing; the line methods, the channels and "CnxAT" are the network's.

#include "comm/Driver_SubPro.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TCvComDirect;
class TNodConnexion;
class TNodNetU;
class TSerial;

// The tele-reading sites as the auto-configuration needs them.
class TAutoConfSites {
public:
    virtual ~TAutoConfSites() = default;
    // The first site whose identity equals (trimmed, ignoring case); nil when none.
    virtual TNod* Find(std::string_view identity) = 0;
    // A new site for the identity: a DORVAN site for QOP with a DORVAN peer, a QOP site for QOP, a Qor-Net
    // peer site otherwise.
    virtual TNod* Create(std::string_view identity, std::uint8_t hostApplication, std::uint8_t peerKind) = 0;
    // The site takes the connection (every other site linked to it lets go).
    virtual void Link(TNod& site, TNodConnexion& connection) = 0;
    // The password the site keeps for its unit (empty when none).
    virtual std::string Password(TNod& site) = 0;
};

// Peer kinds: 0 Divers, 1 Men, 2 PC, 3 VIREL, 4 e-VIREL, 5 DORVAN, 6 MARDO, 7 BRANT, 8 BRANT-LAN, 9 VEXO,
// 10 Print, 11 ZNR, 12 OLMA, 13 Pager.
std::string_view PeerKindName(std::uint8_t kind);
// The peer kind of a product kind answer's two characters.
std::uint8_t PeerKindOfProduct(char first, char second);
// Application codes on the wire: 3 Virel (14), 6 TRSII (2), 20 QOP (3); any other 0.
std::uint8_t ProtocolOfApplicationCode(int code);
int ApplicationCodeOfProtocol(std::uint8_t protocol);
// The bytes with bit 7 set or cleared so that each has even parity.
std::string EvenParity(std::string_view bytes);

// The states of the dialogue, in their order.
enum class TAutoConfState : std::uint8_t {
    Stopped,
    Start,
    Announced, // the peer announced its application
    Identify, // the caller is asked who it is
    Site, // its site and "CnxAT" are found
    Exchange, // the conversation's bytes go to the direct channel
};
// "Stopped", "Start", "Announced", "Identify", "Site", "Exchange".
std::string_view AutoConfStateName(TAutoConfState state);

class TNodProtocolAutoConf : public TNodSubProtocol {
public:
    DORVAN_NOD_CLASS_PROPS(TNodProtocolAutoConf);

    static constexpr std::int32_t kSlot = 18;
    static constexpr std::int32_t kPropTempo = 3;
    static constexpr std::int32_t kPropAutoCreateSite = 4;
    static constexpr std::uint8_t kQueries = 6;
    static constexpr std::int32_t kQuerySeconds = 3;
    // The phase that hands the line to PPP (the network attaches it next): PPP was recognised, the call
    // is an IP call, or the peer never said what it is.
    static constexpr TStatus kPhasePpp = TStatus::ErrorUnknown;

    TAutoConfState State() const { return m_state; }
    std::uint8_t PeerKind() const { return m_peerKind; }
    const std::string& PeerIdentity() const { return m_peerIdentity; }
    const std::string& PeerVersion() const { return m_peerVersion; }
    std::uint8_t PeerApplication() const { return m_peerApp; }
    std::uint8_t HostApplication() const { return m_hostApp; }
    [[nodiscard]] bool PppRecognised() const { return m_pppRecognised; }
    std::uint8_t AutoCreateSite() const { return m_autoCreateSite; }

    // ---- TNodSubProtocol
    void OnStart() override;
    void Step() override;
    void OnStop() override;
    void OnReceive(TSerial& port) override;
    void WriteStatusRow(THTMLPage& html, bool statusView) override;
    std::string PhaseText() const override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;

private:
    [[nodiscard]] bool WriteTempo(std::int32_t id, const QodValue& value);
    std::int8_t AutoCreateSiteNumber() const { return static_cast<std::int8_t>(m_autoCreateSite); }
    [[nodiscard]] bool WriteAutoCreateSite(std::int32_t id, const QodValue& value);
    enum class TSeen : std::uint8_t {
        Pass, // the byte is data
        Consumed, // a sequence was handled
        Wait // more bytes are needed
    };
    // One sequence at the head of what came, by its leading byte (parity removed).
    TSeen Recognise(TSerial& port, bool pppAllowed);
    TSeen PeerRecord(TSerial& port);
    TSeen Enquiry(TSerial& port);
    TSeen Escape(TSerial& port);
    TSeen ModemEscape(TSerial& port);
    TSeen ApplicationCode(TSerial& port, std::uint8_t letter);
    TSeen PppStart(TSerial& port, bool pppAllowed);
    // The byte at the index of what came, parity removed; false when it has not come yet.
    [[nodiscard]] static bool PeekByte(TSerial& port, std::size_t index, std::uint8_t& byte);
    void Consume(TSerial& port, std::size_t n);
    void Answer(std::string_view bytes, std::string_view trace);
    void Query(std::string_view bytes, std::string_view trace);
    TNodNetU* Network() const;
    TCvComDirect* DirectChannel() const;
    TNodConnexion* CnxAT() const;
    std::string StationIdentity() const;
    [[nodiscard]] bool ProcessAsksVirel() const;
    // Traffic on the line since the last look: bytes read or written, or bytes still waiting to go.
    [[nodiscard]] bool LineActive();
    [[nodiscard]] bool ReopenCnxAT(std::uint8_t protocol, std::uint8_t kind, const std::string& password);
    [[nodiscard]] bool StartExchange();
    void CloseLink(TStatus status);
    void StepStart();
    void StepStartOutgoing();
    void StepStartFirstConnection();
    void StepAnnounced();
    void StepIdentify();
    void StepSite();
    void StepExchange();

    std::int16_t m_tempo = 120;
    std::uint8_t m_autoCreateSite = 0;

    TAutoConfState m_state = TAutoConfState::Stopped;
    bool m_answering = true;
    bool m_inText = false;
    std::string m_peerProduct;
    std::uint8_t m_peerKind = 0;
    std::string m_peerVersion;
    std::string m_peerIdentity;
    std::uint8_t m_peerApp = 0;
    std::uint8_t m_hostApp = 0;
    std::uint8_t m_connectionKind = 1;
    bool m_pppRecognised = false;
    bool m_stopModem = false;
    std::uint8_t m_queries = 0;
    std::int32_t m_deadline = 0;
    std::int32_t m_rxSeen = 0;
    std::int32_t m_txSeen = 0;
};

constexpr int kTextAutoConfProtocol = 91101;

void RegisterAutoConfClasses(TNodClassRegistry& registry);
