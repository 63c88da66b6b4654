#pragma once

// The SNMP manager (protocol 35 "SNMP"): one socket per connection polls the SNMP sites that use the
// connection (clients/Ress_IESNMP.h). Each exchange variable with an import pending is read with a
// GetRequest, a table variable (type 9) is walked with GetNextRequest one row per answer, and a variable
// with an export pending is written with a SetRequest. One datagram is one message.
//
// A request waits kAnswerSeconds for its answer and is sent again, with the same request-id, until
// kTriesMax tries have gone unanswered; then the variable is marked in error, the site disconnected, and
// the next variable is served. An answer counts only when it is a GetResponse carrying the request-id of
// the exchange under way (a late answer to an earlier exchange, or a datagram from anyone else, is
// dropped); its bindings are stored only when its community is one of the site's. An answer with an error
// status, or whose value is an exception (noSuchObject, noSuchInstance, endOfMibView) or of another type
// than the variable's, is an import error, never an import. A table walk stops when the agent leaves the
// table, does not move forward, or the table has kWalkRowMax rows (Ress_IESNMP.h).
//
// While a site has nothing pending, the socket serves the next site of the connection whose poll time
// has come, so every site of a connection is polled.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Status.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodConnexion;
class TNodRessIESiteSnmp;
class TNodRessIESiteTrapSnmp;
class TNodRessImportExport;
struct SnmpBinding;
struct SnmpMessage;

constexpr std::uint8_t kProtocolSNMP = 35;

namespace TSnmpCnxProp {
inline constexpr std::int32_t AutoCreate = 30;
inline constexpr std::int32_t SNMPStruct = 31;
} // namespace TSnmpCnxProp

// The states of the socket, in their order: free to send, or waiting for the answer to the request sent.
enum class TSnmpState : std::uint8_t {
    Idle,
    GetSent,
    GetNextSent, // one row of a table walk
    SetSent,
};
// "Idle", "GetSent", "GetNextSent", "SetSent".
std::string_view SnmpStateName(TSnmpState state);

class TMessagerieSNMP : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    // UDP always.
    static std::uint16_t ConnexionParamFlags() { return 0x80; }
    static void DeclareConnexionProps(TNodConnexion& connection);
    static void WriteConnexionSection(THTMLPage& html, TNodConnexion& connection);
    [[nodiscard]] static bool ConnexionWebCommand(THTMLPage& html, TNodConnexion& connection, int command);
};

class TSocketSNMP : public TSocketMono {
public:
    static constexpr std::int32_t kAnswerSeconds = 3;
    static constexpr int kTriesMax = 3;

    explicit TSocketSNMP(const ConnParams& params);
    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    TSnmpState State() const { return m_state; }
    TNodRessIESiteSnmp* Site() const;
    std::int32_t RequestId() const { return m_requestId; }

private:
    void Tick();
    void Poll(TNodRessIESiteSnmp& site);
    void Request(TNodRessIESiteSnmp& site, TNodRessImportExport& variable);
    // The answer to the request under way, by the state it was sent in.
    void Store(const SnmpMessage& answer);
    void StoreSet(TNodRessImportExport& variable, bool failed, std::int32_t errorStatus);
    void StoreWalkRow(TNodRessImportExport& variable, const SnmpBinding* binding, bool failed);
    void StoreGet(TNodRessImportExport& variable, const SnmpBinding* binding, bool failed);
    // The exchange under way failed: the import is in error, or the export refused.
    void Failed(TNodRessImportExport& variable);
    void TimedOut();
    void Done(TNodRessIESiteSnmp* site);
    [[nodiscard]] bool SendMessage(const std::string& datagram);
    [[nodiscard]] bool SendTrap(TNodRessIESiteTrapSnmp& site);
    std::uint32_t AgentAddress() const;
    void FindNextSite();
    TNodRessImportExport* Variable() const;

    TSnmpState m_state = TSnmpState::Idle;
    int m_siteIndex = -1; // position of the site among the connection's SNMP sites; -1 none
    TNodRessImportExport* m_variable = nullptr; // checked against the site's children before each use
    std::string m_sent; // the request under way, sent again on time-out
    std::string m_requestOid;
    std::int32_t m_requestId = 0;
    std::int32_t m_deadline = 0;
    int m_tries = 0;
    std::uint16_t m_importSequence = 0;
    std::uint16_t m_exportSequence = 0;
};

[[nodiscard]] bool RegisterSnmpProtocol(TProtocolRegistry& registry);
