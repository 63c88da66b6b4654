#pragma once

// Connections: the configured end of a conversation. A TNodConnexion names a network, a protocol and a
// kind of link, holds the connection parameter record that every messaging object copies, opens and
// closes one socket at a time through its network, retries on failure (AutoStart every TentaTempo
// seconds; a client left opening for 121 s fails with Time-Out), keeps its Status and Error, and writes
// its sections of the network page and its own monitor view.
//
// The connection never owns its socket: the socket belongs to its handler. The connection keeps a
// pointer to the current one, which the socket's close clears (OnSocketEvent kind Closed), and a stop
// of the connection closes it first. Callers that want every socket event set UserCallback.
//
// Beside its current socket, a connection lists every socket that names it as owner (those its server
// accepted, each on a link of its own). A stop leaves them to finish their conversations (a page that
// switches the server off still gets its answer); a connection that goes (freed at the tree's safe point,
// or destroyed without its life cycle) first detaches each of them and ends it (an answer under way is
// finished, nothing more is served): none is left to reach it.

#include "comm/Net.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Store texts of the connection sections.
constexpr int kTextWaitMax = 47049;
constexpr int kTextRemoteAction = 47177;
constexpr int kTextApplication = 48457;
constexpr int kTextLink = 48585;
constexpr int kTextConnectionMode = 49097;
constexpr int kTextProtocol = 49225;

// Page flags of a protocol class (ConnexionParamFlags), bits 0 to 3.
namespace TCnxParamFlag {
inline constexpr std::uint16_t NoAutoStart = 0x0001;
inline constexpr std::uint16_t ForceCustomer = 0x0002;
inline constexpr std::uint16_t ForceMultiServer = 0x0004;
inline constexpr std::uint16_t ForceMonoServer = 0x0008;
} // namespace TCnxParamFlag

// Property IDs of a connection.
namespace TCnxProp {
inline constexpr std::int32_t Status = 1;
inline constexpr std::int32_t Error = 2;
inline constexpr std::int32_t Title = 3;
inline constexpr std::int32_t Monitor = 4;
inline constexpr std::int32_t AutoStart = 5;
inline constexpr std::int32_t TentaTempo = 6;
inline constexpr std::int32_t TentaTimer = 7;
inline constexpr std::int32_t WaitDelay = 8;
inline constexpr std::int32_t SYSAcces = 9;
inline constexpr std::int32_t ParityEven = 10;
inline constexpr std::int32_t Kind = 11;
inline constexpr std::int32_t WDServer = 12;
inline constexpr std::int32_t Protocol = 13;
inline constexpr std::int32_t ProtocolMode = 14;
inline constexpr std::int32_t Identity = 15;
inline constexpr std::int32_t Login = 16;
inline constexpr std::int32_t PSW = 17;
inline constexpr std::int32_t LogOn = 18;
inline constexpr std::int32_t Domain = 19;
inline constexpr std::int32_t Net = 20;
inline constexpr std::int32_t FirstProtocolProp = 30;
inline constexpr std::int32_t LastProtocolProp = 39;
} // namespace TCnxProp

class TNodConnexion : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodConnexion);
    ~TNodConnexion() override;

    static constexpr std::int32_t kOpeningTimeout = 121; // seconds a client may stay opening
    static constexpr std::int32_t kTentaTempoMax = 86400;
    static constexpr std::int32_t kWaitDelayMax = 3600;
    static constexpr std::int32_t kWDServerMax = 31536000;

    using TCallback
        = std::function<void(TNodConnexion& connection, TNetSocket& socket, TSocketReport& report, TSocketEvent kind)>;

    // ---- state
    [[nodiscard]] bool IsEnabled() const { return m_value; }
    TRunState Status() const { return m_status; }
    [[nodiscard]] TStatus Error() const { return m_error; }
    const std::string& Title() const { return m_title; }
    [[nodiscard]] bool Monitor() const { return m_monitor; }
    [[nodiscard]] bool AutoStart() const { return m_autoStart; }
    std::int32_t TentaTempo() const { return m_tentaTempo; }
    std::int32_t WaitDelay() const { return m_waitDelay; }
    [[nodiscard]] bool SYSAcces() const { return m_sysAcces; }
    [[nodiscard]] bool ParityEven() const { return m_parityEven; }
    std::int32_t StatusTime() const { return m_statusTime; }
    std::int32_t RetryAt() const { return m_retryAt; }
    TNetSocket* Socket() const { return m_socket; }
    // Every open socket that names this connection as owner, in no particular order.
    const std::vector<TNetSocket*>& OwnedSockets() const { return m_ownedSockets; }
    TNetMonitor* NetMonitor() const { return m_netMonitor.get(); }
    const std::string& LinkedPath() const { return m_linkedPath; }
    const ConnParams& Params() const { return m_params; }
    [[nodiscard]] bool RetryWhileWait() const { return m_retryWhileWait; }
    void SetRetryWhileWait(bool on) { m_retryWhileWait = on; }
    // The network target of "Net" (a path while aliases are not available), empty for the ancestor.
    const std::string& NetPath() const { return m_netPath; }
    const std::string& DomainPath() const { return m_domainPath; }
    // The node the conversations serve: the Domain target, nil when none.
    TNod* DomainNod() const;

    // ---- operations
    void SetStatus(TRunState value);
    void SetError(TStatus code);
    void SetAutoStart(bool on);
    void SetTentaTempo(std::int32_t seconds); // limited to 1..86400
    void SetTitle(std::string_view title);
    void SetMonitor(bool on);
    void Close(TStatus reason);
    void ArmRetry();
    std::int32_t RetryLeft() const;
    void Setup(bool autoStart, std::int32_t tentaTempo, std::string_view domainPath, std::string_view netPath,
        std::string_view logOn, std::uint8_t protocol, TCnxKind kind);
    void OpenWith(bool autoStart, std::int32_t tentaTempo, TNod* linked, std::string_view domainPath,
        std::string_view netPath, std::string_view logOn, std::uint8_t protocol, TCnxKind kind);
    // Only when enabled: switches off (closing a conversation with 0), AutoStart off, the record taken,
    // switched on, Status 1. The caller then reads Status (0: failed, Error says why).
    void OpenWithParams(std::int32_t tentaTempo, const ConnParams& record);
    void SetIdentity(std::string_view text);
    void SetLogin(std::string_view text);
    void SetPassword(std::string_view text);
    void SetLogOn(std::string_view text);
    void SetProtocol(std::uint8_t protocol); // outside 0..37 becomes 0
    // A property of the connection's protocol (its ids from FirstProtocolProp): the connection's own table does
    // not know it, so it is named by its store text, and a page's field or a console reaches it by its path.
    // Nil when it could not be made.
    TNod* AddProtocolProp(std::int32_t id, const TNodClass& cls, std::uint8_t flags, std::int32_t nameText);
    void SetKind(TCnxKind kind);
    void SetCallback(TCallback callback, std::uintptr_t code);
    // Unsets the callback when it was set with this code; answers whether it did.
    [[nodiscard]] bool ClearCallback(std::uintptr_t code);
    [[nodiscard]] bool HasCallback() const { return static_cast<bool>(m_callback); }
    std::string CountsText() const;
    // The network the connection opens through: the "Net" target, else the nearest ancestor of the
    // network class; nil when none or of another class.
    TNodNet* FindNetwork() const;
    // Its own monitor line (the messaging chain traces into it while it exists).
    void MonitorLine(TTraceKind kind, std::string_view text);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void PropChanged(TNod& node) override;
    void WriteHTMLPage(THTMLPage& html) override;

    // ---- virtual operations of connections
    virtual ConnParams GetParams() const { return m_params; }
    virtual void Open();
    virtual void OnSocketEvent(TNetSocket& socket, TSocketEvent kind, TSocketReport& report);
    virtual void OnClosed();
    virtual void ResetRetry() { m_retryAt = 0; }
    virtual void Cycle();
    // The class of network the connection needs; its code goes into the record.
    virtual const TNodClass& NetworkClass() const { return TNodNet::StaticClass(); }
    virtual void WriteParamSection(THTMLPage& html, std::uint16_t flags);
    virtual void WriteApplicationSection(THTMLPage& html);
    [[nodiscard]] virtual bool WebCommand(THTMLPage& html, const std::string& parameter, int command);
    // The protocol's own properties (30-39): deleted, then declared by the protocol class.
    void RebuildProtocolProps();

    // The option list text of the kinds 1 to 3, "#" before the current one.
    static std::string KindChoiceText(TCnxKind kind);

protected:
    // The abstract connection declares the property table and chooses its network through "Net".
    [[nodiscard]] virtual bool UsesNetAlias() const { return false; }

private:
    friend class TNetSocket; // keeps itself in m_ownedSockets while it names this connection
    void AttachSocket(TNetSocket& socket);
    void DetachSocket(TNetSocket& socket);
    // Detaches every socket that names this connection, then tells it (TNetSocket::OwnerGone: it closes,
    // or finishes the answer under way first): nothing calls back into a connection on its way out.
    void ReleaseSockets(TStatus reason);
    void ApplyMonitor();
    [[nodiscard]] bool TreeLoading() const;
    [[nodiscard]] bool NetworkAncestor() const;

    // The properties' accessors: the limits and the refusals of the setters, the notifications.
    [[nodiscard]] bool ChoosesItsNetwork() const;
    std::int8_t StatusNumber() const { return static_cast<std::int8_t>(m_status); }
    void WriteStatus(const QodValue& value);
    std::int8_t ErrorNumber() const { return static_cast<std::int8_t>(StatusCode(m_error)); }
    void WriteError(const QodValue& value);
    void WriteTitle(const QodValue& value);
    void WriteMonitor(const QodValue& value);
    void WriteAutoStart(const QodValue& value);
    void WriteTentaTempo(const QodValue& value);
    std::int8_t KindNumber() const;
    [[nodiscard]] bool WriteKind(const QodValue& value);
    std::int32_t WDServerValue() const { return m_params.WDServer; }
    void WriteWDServer(const QodValue& value);
    std::int8_t ProtocolNumber() const { return static_cast<std::int8_t>(m_params.ProtocolId); }
    void WriteProtocol(const QodValue& value);
    std::int8_t ProtocolModeNumber() const { return static_cast<std::int8_t>(m_params.ProtocolMode); }
    void WriteProtocolMode(const QodValue& value);
    const std::string& IdentityText() const { return m_params.Identity; }
    const std::string& LoginText() const { return m_params.Login; }
    const std::string& PasswordText() const { return m_params.PSW; }
    const std::string& LogOnText() const { return m_params.LogOn; }
    // A text of the record taken by its setter, a path cut to a path's length; announced at every write.
    template <void (TNodConnexion::*Setter)(std::string_view)>
    void WriteParamText(std::int32_t id, const QodValue& value);
    template <std::string TNodConnexion::*Path> void WritePath(std::int32_t id, const QodValue& value);

    TRunState m_status = TRunState::Stop;
    TStatus m_error = TStatus::Ok;
    std::string m_title;
    bool m_monitor = false;
    bool m_autoStart = false;
    std::int32_t m_tentaTempo = 2;
    std::int32_t m_waitDelay = 0;
    bool m_sysAcces = false;
    bool m_parityEven = false;
    std::int32_t m_statusTime = 0;
    std::int32_t m_retryAt = 0;
    TNetSocket* m_socket = nullptr;
    std::vector<TNetSocket*> m_ownedSockets; // each knows its place (TNetSocket::m_ownerSlot)
    TCallback m_callback;
    std::uintptr_t m_callbackCode = 0;
    std::unique_ptr<TNetMonitor> m_netMonitor;
    bool m_openGuard = false;
    std::string m_linkedPath;
    ConnParams m_params;
    bool m_retryWhileWait = false;
    std::string m_netPath;
    std::string m_domainPath;
};

// The connection that chooses its network through "Net" and declares the protocol's properties: the
// base of the COM and TCP connections.
class TNodConnexionAbstract : public TNodConnexion {
public:
    DORVAN_NOD_CLASS(TNodConnexionAbstract);
    [[nodiscard]] bool WebCommand(THTMLPage& html, const std::string& parameter, int command) override;

protected:
    [[nodiscard]] bool UsesNetAlias() const override { return true; }
};

// Small virtual properties told apart by their class codes (the editors offer the Kind and Protocol lists).
class TNodPropNetCnxMode : public TNodPropVirtualSmall {
public:
    DORVAN_NOD_CLASS(TNodPropNetCnxMode);
};
class TNodPropNetProtocol : public TNodPropVirtualSmall {
public:
    DORVAN_NOD_CLASS(TNodPropNetProtocol);
};

// Kinds admitted by a connection list: bit k for Kind k (0-7); no bit set admits every kind.
using TCnxKindSet = std::bitset<8>;

// One labelled row with the list of the connections of a class, bound to a property that holds the
// chosen connection's path: "..." first, then every connection of the class in tree order whose
// protocol is in the set (empty: all) and whose Kind is in the kind set (empty: all), and the current
// target in any case; then a link to the current target.
void WriteConnexionSelect(THTMLPage& html, std::int32_t captionText, TNod& pathProperty, const TProtocolSet& protocols,
    const TNodClass& connexionClass, TCnxKindSet kinds);

// One labelled row: the three protocol modes 0-2 ("Automatic", "Master", "Slave"), the property's value
// (limited to 0..2) selected.
void WriteProtocolModeSelect(THTMLPage& html, std::int32_t captionText, TNod& property);
