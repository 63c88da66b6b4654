#pragma once

#include "opcontrol/CNSynchro.h"
#include "opcontrol/NetFTP.h"
#include "opcontrol/NetHTTP.h"
#include "opcontrol/NetTCP.h"
#include "platform/loop/EventLoop.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TNodClassRegistry;

// The operating control's TCP network as nodes of its tree: the network "LAN" (`TNodNetTCPEthernet`, its own
// value the on-line switch, with the HTTP proxy properties), its connections (`TNodConnexionTCP`, with the
// ports and the address property `TNodPropAddIP`) and the default connections a network can be given.
//
// The network node owns its transport (TNetTCP: the socket layer and the channels); a connection owns nothing
// of the network: it names the channel it opened by pointer while it is open and lets go at its close. The
// protocol spoken over a client connection is the control's HTTP client (protocol 8) or FTP client (10), which
// the connection owns and whose events it hands to its owner (a master), or a session object made by the
// factory the network holds for that protocol id; any other client protocol is not carried.
namespace corvane {

inline constexpr std::int32_t kClassNetTCPEthernet = 513;
inline constexpr std::int32_t kClassConnexionTCP = 107;
inline constexpr std::int32_t kClassPropAddIP = 27;

// `TNodPropAddIP`: one IPv4 address, read and written as dotted text (four fields, each clamped to 0..255,
// missing ones 0); a write tells the change only when the address differs.
class TNodPropAddIP : public TNodProperty {
public:
    DORVAN_NOD_CLASS(TNodPropAddIP);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    [[nodiscard]] TAddr Address() const { return m_address; }
    // True when the address changed (and the change was told).
    bool SetAddress(TAddr address);

private:
    TAddr m_address = 0;
};

class TNodConnexionTCP;

// What runs over an open connection: the HTTP client, the FTP client. The connection hands it the channel
// once the link runs and every received buffer; it ends itself by closing the channel.
class TCnxSession {
public:
    virtual ~TCnxSession() = default;
    virtual void Run(TCvTCP& channel) = 0;
    virtual void Receive(TCvTCP& channel, std::vector<std::uint8_t>& bytes) = 0;
    virtual void Tick(TCvTCP& /*channel*/) { }
    virtual void Closed(int /*reason*/) { }
};
using TCnxSessionFactory = std::function<std::unique_ptr<TCnxSession>(TNodConnexionTCP& connection)>;

class TNodNetTCP : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodNetTCP);
    enum TProp : std::int32_t {
        kProxyUsed = 6,
        kProxyHPort = 7,
        kProxyHIP = 8
    };
    static constexpr std::string_view kMediaName = "TCP/IP Windows";

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

    // The loop the sockets report through (the back form's). Without one the medium cannot open.
    void AttachLoop(TEventLoop& loop);
    // Opens (the socket layer made) or closes (every channel ended) the medium: 0, or 10 without a loop.
    [[nodiscard]] int OpenMedia(bool open);
    [[nodiscard]] TNetTCP* Net() const { return m_net.get(); }
    // The proxy properties copied into the transport.
    void SyncProxy();

    // What the network's HTTP server connections serve (the control's tree); none: they are not carried.
    void SetHttpSite(THttpSite* site) { m_httpSite = site; }
    [[nodiscard]] THttpSite* HttpSite() const { return m_httpSite; }

    void SetSessionFactory(std::uint8_t protocolId, TCnxSessionFactory factory);
    [[nodiscard]] const TCnxSessionFactory* SessionFactory(std::uint8_t protocolId) const;

private:
    std::unique_ptr<TNetTCP> m_net;
    std::vector<std::pair<std::uint8_t, TCnxSessionFactory>> m_factories;
    THttpSite* m_httpSite = nullptr;
};

class TNodNetTCPEthernet : public TNodNetTCP {
public:
    DORVAN_NOD_CLASS(TNodNetTCPEthernet);
    std::string GetCaption() const override;
};

// A connection over the TCP network. Its own value is its enabled switch. As a client it is a master's "Cnx"
// (TSynchroLink); as an HTTP server it serves the network's site (the control carries no FTP server or console:
// those end with 16, as an HTTP server does on a network without a site).
class TNodConnexionTCP : public TNodVarBoolean, public TSynchroLink {
public:
    DORVAN_NOD_CLASS_PROPS(TNodConnexionTCP);
    ~TNodConnexionTCP() override;
    enum TProp : std::int32_t {
        kHotePort = 13,
        kDestPort = 14,
        kDestIP = 15
    };

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

    // The set-up of a connection: start on its own, retry delay (s), domain alias, network path, log-on text,
    // protocol and mode.
    void Setup(bool autoStart, std::int32_t retryDelay, std::string_view domain, std::string_view network,
        std::string_view logOn, std::uint8_t protocol, std::uint8_t mode);
    [[nodiscard]] const TParamRecord& OwnRecord() const { return m_record; }
    [[nodiscard]] std::uint16_t HotePort();
    [[nodiscard]] std::uint16_t DestPort();
    [[nodiscard]] TAddr DestIP();
    void SetHotePort(std::uint16_t port) { (void)SetPropLong(kHotePort, port); }
    void SetDestPort(std::uint16_t port) { (void)SetPropLong(kDestPort, port); }
    void SetDestIP(TAddr address);
    [[nodiscard]] bool AutoStart() const { return m_autoStart; }
    [[nodiscard]] std::int32_t RetryDelay() const { return m_retryDelay; }
    [[nodiscard]] const std::string& Domain() const { return m_domain; }
    [[nodiscard]] const std::string& NetworkPath() const { return m_networkPath; }

    // The network: the one named by its path, else the TCP network it lives under.
    [[nodiscard]] TNodNetTCP* Network();
    // The record the connection opens with: its own, media sub-kind 2, through the network's proxy when it must.
    [[nodiscard]] TParamRecord CreateAddress(bool (*isLocal)(TAddr) = NetIsLocal);
    [[nodiscard]] TCvTCP* Channel() const { return m_channel; }
    [[nodiscard]] TCnxSession* Session() const { return m_session.get(); }
    // The FTP client's dialogue as a trace shows it (empty before the first session).
    [[nodiscard]] std::string FtpTrace() const;

    // TSynchroLink
    [[nodiscard]] std::uint8_t Protocol() const override { return m_record.protocolId; }
    void SetProtocol(std::uint8_t protocol) override { m_record.protocolId = protocol; }
    void SetCredentials(std::string_view login, std::string_view password) override;
    void SetPort(std::uint16_t port) override { SetDestPort(port); }
    void SetTarget(std::string_view dottedAddress) override { SetDestIP(AddrFromText(dottedAddress)); }
    void SetEnabled(bool on) override { (void)SetBool(on); }
    void Close(int reason) override;
    void Open() override;
    [[nodiscard]] int Status() const override { return m_status; }
    [[nodiscard]] std::size_t Received() const override;
    void SetOwner(TSynchroLinkOwner* owner) override { m_owner = owner; }
    [[nodiscard]] TSynchroLinkOwner* Owner() const { return m_owner; }

private:
    void ChannelClosed(int reason);
    void OpenHttp(TNetTCP& net);
    void OpenFtp(TNetTCP& net);
    void HttpDone(THttpClient::TResult& result);
    void FtpStep(TFtpStep& step);
    [[nodiscard]] TBuffer* TmpDataBuffer() const;

    TParamRecord m_record;
    bool m_autoStart = false;
    std::int32_t m_retryDelay = 3;
    std::string m_domain;
    std::string m_networkPath;
    int m_status = 0;
    TCvTCP* m_channel = nullptr;
    std::unique_ptr<TCnxSession> m_session;
    std::vector<std::unique_ptr<TCnxSession>> m_closedSessions; // freed on the next tick
    std::uint64_t m_retryDue = 0; // a client still switched on opens again at this time (0: none)
    TSynchroLinkOwner* m_owner = nullptr;
    std::unique_ptr<THttpClient> m_http;
    std::unique_ptr<THttpServer> m_httpServer;
    std::unique_ptr<TFtpClient> m_ftp;
    TSynchroHttpExchange m_exchange; // the HTTP exchange under way
    TFtpCommand m_lastFtpCommand = TFtpCommand::Nothing;
};

// The network's default connections for the protocols of createSet (bit n = protocol n), enabled when in
// enableSet: "FTP", "TELNET", "HTTP", "QOP", "SMTP", "DNS". A child of that name of another class makes its row
// skipped; one of this class is set up again.
void NetTCPCreateDefaultConnexions(TNodNetTCP& network, std::uint32_t createSet, std::uint32_t enableSet);

void RegisterNetTCPClasses(TNodClassRegistry& registry);

} // namespace corvane
