#pragma once

// The Brant LAN/WAN site (667, caption "BRANT", built-in): the QOR-NET site of the unit a Brant station
// (software kind 1) sits in. It owns its two serial channels "COM1" and "COM2" (KelBUS serial channels,
// tags 1 and 2, each carrying a COM network and its connection) and wires them each time it is made:
//   COM1  a TRSII line (protocol 2, client) that the site's own sessions use (its Connexion names it);
//   COM2  a connection bridge (protocol 13) to the LAN's "Cnx_BRANT", a TCP server on port 2001, so that a
//         PC of the LAN reaches what is on COM2 byte for byte.
//
// The bridge hands whoever connects to port 2001 the unit's serial line without any login: it is made and
// switched on only where the installer allows it in the settings file ([TELECOM] BrantBridge=1, off by
// default). Without that setting, a "Cnx_BRANT" that bridges this site's COM2 (one saved while the bridge
// was allowed) is switched off when the site is made and when it starts, so that nothing listens on 2001.
// The server takes one client at a time (Mono-Server), and the bridge relays only between two connections
// that name each other (comm/Mess_Terminal.h).
//
// The site has no telephone section, no Call input, and none of the QOR-NET line rows on its page; it
// shows instead its channels and the bridge. Nothing here opens a port of the PC: the channels' ports are
// the module's, moved by the KelBUS exchange.

#include "trsii/Ress_IEQorNet.h"

#include <cstdint>
#include <string_view>

class TNodConnexion;
class TNodConnexionTCP;
class TNodKelBUS_COM;
class TNodNet;

namespace TBrantText {
inline constexpr std::int32_t Caption = 4920001; // "BRANT"
inline constexpr std::int32_t Wiring = 4920101; // "Serial lines and TCP bridge"
inline constexpr std::int32_t Bridge = 4920301; // "TCP bridge"
inline constexpr std::int32_t BridgeOff = 4920501; // "Off (setting [TELECOM] BrantBridge=1)"
inline constexpr std::int32_t NoLine = 4920901; // "No network"
} // namespace TBrantText

class TNodRessIEBRANTLWan : public TNodRessIESiteQN {
public:
    DORVAN_NOD_CLASS(TNodRessIEBRANTLWan);
    static constexpr std::int32_t kClassCode = kClassBrantLWan;
    static constexpr std::int32_t kCom1Tag = 1;
    static constexpr std::int32_t kCom2Tag = 2;
    static constexpr std::uint8_t kLineProtocol = 2; // TRSII
    static constexpr std::uint8_t kBridgeProtocol = 13; // connection to connection
    static constexpr std::uint16_t kBridgePort = 2001;
    static constexpr std::int32_t kTentaTempo = 2;
    static constexpr std::string_view kBridgeName = "Cnx_BRANT";
    static constexpr std::string_view kSettingsSection = "TELECOM";
    static constexpr std::string_view kBridgeKey = "BrantBridge";

    TNodRessIEBRANTLWan();

    // The channel "COM1" or "COM2" (nil when absent).
    TNodKelBUS_COM* Com(int number) const;
    // The first connection of a channel's network (nil without network or connection).
    TNodConnexion* ComConnexion(int number) const;
    // The LAN's "Cnx_BRANT" when it is a TCP connection whose Domain is this site's COM2 connection.
    TNodConnexionTCP* Bridge() const;
    // Whether the installer allows the TCP bridge (settings file; off without a setting).
    [[nodiscard]] static bool BridgeAllowed();

    void StateChanged(TNodCommand kind) override;

protected:
    void WriteSiteRows(THTMLPage& html) override;
    [[nodiscard]] bool ShowsLineRows() const override { return false; }

private:
    void Wire();
    TNodKelBUS_COM* FindOrMakeCom(int number);
    void WireBridge(TNodConnexion& com2);
    // Switches the bridge off where the installer does not allow it.
    void HoldBridge();
};

void RegisterBrantClasses(TNodClassRegistry& registry);
