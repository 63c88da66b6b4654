#pragma once

// What every IP network has in common, whichever transport carries it:
//   TNodNetIP             a network that carries IP: an interface of the IP hub, up or down, and the
//                         creator of the standard service connections (FTP, TELNET, HTTP, QOP, SMTP, DNS);
//   TCvIP                 one TCP connection, listening TCP server or UDP endpoint of such a network, with
//                         its send buffer and its addresses; it opens the protocol handler and makes the
//                         accepted links of a server;
//   TMessagerieTCPServeur the handler of a Multi-Server channel: no protocol, only the server connection;
//   TNodConnexionTCP      the configured connection over IP (HotePort, DestPort, DestIP, UDP);
//   TNodPropAddIP(DNS)    properties holding an IPv4 address, the second also a host name.
// The transports (the socket network, the own stack) fill in Connect, CheckConnected, SendQueued and
// the closing of their socket in OnSocketError.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "tree/Nod_Property.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TBuffer;

// ---- address properties ----------------------------------------------------------------------------

// One IPv4 address, read and written as its dotted text.
class TNodPropAddIP : public TNodProperty {
public:
    DORVAN_NOD_CLASS(TNodPropAddIP);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    // The address and whether it is known now.
    [[nodiscard]] virtual bool GetAddress(TIPAddr& address);
    TIPAddr Address() const { return m_address; }

protected:
    TIPAddr m_address = 0;
};

// An address or a host name. A text with a letter is a host name, resolved through the hub's cache;
// any other text is a dotted address, kept in its canonical form ("010.001.002.003" is "10.1.2.3").
class TNodPropAddIPDNS : public TNodPropAddIP {
public:
    DORVAN_NOD_CLASS(TNodPropAddIPDNS);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    [[nodiscard]] bool GetAddress(TIPAddr& address) override;
    const std::string& Text() const { return m_text; }
    [[nodiscard]] bool IsHostName() const;

private:
    std::string m_text;
};

// ---- channel ---------------------------------------------------------------------------------------

class TCvIP : public TCv {
public:
    static constexpr std::size_t kSendLimit = 65536; // unsent bytes beyond which Send answers Wait

    explicit TCvIP(const ConnParams& params);
    ~TCvIP() override;

    TSockAddr Local() const { return m_local; }
    TSockAddr Remote() const { return m_remote; }
    [[nodiscard]] bool IsUDP() const { return m_udp; }
    TBuffer* SendBuffer() const { return m_send.get(); }
    // Bytes queued and not sent yet: the copied ones and a static span queued after them.
    std::size_t Unsent() const;
    // What goes out next: the copied bytes not sent yet, else the static span (empty when all went).
    std::span<const std::uint8_t> NextUnsent() const;
    // The static span queued behind the copied bytes (empty when none waits).
    std::span<const std::uint8_t> StaticUnsent() const { return m_static; }
    // The transport sent count bytes from the front: the copied ones first, then the static span.
    void MarkSent(std::size_t count);

    [[nodiscard]] bool Matches(const ConnParams& params) const override;
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override;
    [[nodiscard]] TStatus Send(TBuffer& buffer, TMessagerie& handler) override;
    // Queued where they are, not copied, after the copied bytes; one span at a time: while it waits,
    // Send and SendStatic answer Wait so that nothing overtakes it.
    [[nodiscard]] TStatus SendStatic(std::span<const std::uint8_t> bytes, TMessagerie& handler) override;
    // Queued where they are, as SendStatic, their owner held until they went out or were dropped.
    [[nodiscard]] TStatus SendShared(
        std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keep, TMessagerie& handler) override;
    void Event(TTeleEvent kind) override;
    std::string_view ClassName() const override { return "TCvIP"; }

    [[nodiscard]] virtual TStatus Connect(
        TCnxKind kind, TIPAddr address, bool udp, std::uint16_t localPort, std::uint16_t remotePort);
    virtual void OnSocketError(TStatus reason);
    [[nodiscard]] virtual bool CheckConnected();
    virtual void SendQueued() { }
    // A conversation of commands and replies, where the peer sends nothing between two of our messages,
    // has each message leave as soon as it is given: a stream link otherwise holds a small message back
    // until the peer acknowledges the one before, which it delays (tens of milliseconds a reply).
    virtual void SetNoDelay() { }
    // Tells the link's socket (LinkDrained) once everything queued has left, from a message of the loop
    // pass (at once when nothing waits), once per call: an end that follows the last byte (a data link
    // closed after its transfer) need not wait for the next tick. A link that cannot tell says nothing.
    virtual void NotifyWhenDrained() { }

    [[nodiscard]] bool SendDrained() const;
    void ClearSend();

    // An accepted link: joins the listener's network, takes its addresses and UDP flag, becomes a Server
    // Agent (Kind 4) among the listener's sub-channels.
    static TCvIP& CreateAgent(TCvIP& listener, std::unique_ptr<TCvIP> agent);
    // The opening of an accepted link: its own handler for the listener's protocol, and that handler's
    // socket for the listener's connection.
    [[nodiscard]] TStatus OpenAgent(TNod* owner, const ConnParams& params);

    // The node that asked for the channel's last open (a connection), for the messages about it.
    TNod* Opener() const { return m_opener; }

protected:
    void ClearAddresses();
    void SetAddresses(TSockAddr local, TSockAddr remote)
    {
        m_local = local;
        m_remote = remote;
    }
    void SetUDP(bool udp) { m_udp = udp; }

private:
    std::unique_ptr<TBuffer> m_send;
    std::span<const std::uint8_t> m_static; // bytes of the program's life queued after m_send's
    std::shared_ptr<const void> m_staticKeep; // the owner of shared bytes in m_static (SendShared)
    TSockAddr m_local;
    TSockAddr m_remote;
    bool m_udp = false;
    TNod* m_opener = nullptr;
};

// ---- handler of a Multi-Server channel -------------------------------------------------------------

class TMessagerieTCPServeur : public TMessagerie {
public:
    explicit TMessagerieTCPServeur(const ConnParams& params);
    // A plain socket that keeps the server connection known to the channel.
    [[nodiscard]] TStatus OpenSocket(TNod* owner, const ConnParams& params) override;
    [[nodiscard]] bool MatchesParams(const ConnParams& params) const override
    {
        return params.ProtocolId == Params().ProtocolId;
    }
};

// ---- connection ------------------------------------------------------------------------------------

namespace TCnxTCPProp {
inline constexpr std::int32_t HotePort = 21;
inline constexpr std::int32_t DestPort = 22;
inline constexpr std::int32_t DestIP = 23;
inline constexpr std::int32_t UDP = 24;
} // namespace TCnxTCPProp

// Page flags of a protocol for the IP fields (ConnexionParamFlags).
namespace TCnxIPFlag {
inline constexpr std::uint16_t NoHostPort = 0x10;
inline constexpr std::uint16_t NoDestPort = 0x20;
inline constexpr std::uint16_t NoDestIP = 0x40;
inline constexpr std::uint16_t UDPAlways = 0x80;
inline constexpr std::uint16_t UDPChoice = 0x100;
} // namespace TCnxIPFlag

class TNodConnexionTCP : public TNodConnexionAbstract {
public:
    DORVAN_NOD_CLASS_PROPS(TNodConnexionTCP);

    std::int32_t HotePort();
    std::int32_t DestPort();
    TNodPropAddIPDNS* DestIPProp();
    void SetHotePort(std::int32_t port);
    void SetDestPort(std::int32_t port);
    void SetDestIP(std::string_view text);
    // Whether DestIP gives an address now (a host name may still be resolving).
    [[nodiscard]] bool DestAddressKnown();

    ConnParams GetParams() const override;
    const TNodClass& NetworkClass() const override;
    void WriteParamSection(THTMLPage& html, std::uint16_t flags) override;

private:
    TCnxKind m_lastKind = TCnxKind::None;
};

// ---- network ---------------------------------------------------------------------------------------

class TNodNetIP : public TNodNet {
public:
    DORVAN_NOD_CLASS(TNodNetIP);

    TIPAddr Address() const { return m_address; }
    TIPAddr Mask() const { return m_mask; }
    TIPAddr Bridge() const { return m_bridge; }
    void SetAddress(TIPAddr address) { m_address = address; }
    void SetMask(TIPAddr mask) { m_mask = mask; }
    void SetBridge(TIPAddr bridge) { m_bridge = bridge; }
    [[nodiscard]] bool IsUp() const { return m_up; }
    // A network on the system's sockets (ipnet/Net_TCPWin.h) carries no datagrams of the hub.
    [[nodiscard]] virtual bool OnSystemSockets() const { return false; }
    int InterfaceIndex() const { return m_interfaceIndex; }

    void StateChanged(TNodCommand kind) override;
    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override;
    virtual void InterfaceUp();
    virtual void InterfaceDown();

    // The standard services whose protocol is in the create set are found or made under the network;
    // those in the enable set are switched on, the others off.
    void CreateServices(const TProtocolSet& create, const TProtocolSet& enable);

    // The listening port a service takes when the services are made, where the program's settings (or a
    // test) move it away from its standard port: by service name ("HTTP", "FTP", ...). Program-wide.
    static std::map<std::string, std::uint16_t, std::less<>>& ServicePortOverrides();

private:
    TIPAddr m_address = 0;
    TIPAddr m_mask = 0;
    TIPAddr m_bridge = 0;
    bool m_up = false;
    int m_interfaceIndex = 0;
};

// The sets the LAN network makes its services with: all six, all enabled but SMTP; and the modem
// networks': a QOP server, disabled.
inline const TProtocolSet kLanServicesCreate { 1, 3, 8, 9, 10, 12 };
inline const TProtocolSet kLanServicesEnable { 1, 3, 8, 10, 12 };
inline const TProtocolSet kWanServicesCreate { 3 };
inline const TProtocolSet kWanServicesEnable {};
