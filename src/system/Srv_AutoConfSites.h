#pragma once

// The tele-reading sites of the running tree as the auto-configuration dialogue of a modem line finds,
// creates and links them (line/Net_AutoConf.h). The program installs them into the IP context at start
// and takes them out when its tree goes; the dialogue then finds and creates nothing.
//
//   Find     the first tele-site (TNodRessIESiteTele and its kinds: QOR-NET, Brant, QOP, remote unit) of
//            the resource folder, in pre-order, whose identity equals the caller's, both trimmed, ignoring
//            case; never a site with an empty identity, never one being freed.
//   Create   by the protocol chosen for the caller and its kind: a remote unit calling with QOP gets a
//            remote-unit site, another QOP caller a QOP site, any other caller a QOR-NET peer site (built at
//            its first session). The dialogue asks only when its AutoCreateSite says so (off in new trees).
//   Link     the site's Connexion alias takes the line's connection; every other tele-site that designated
//            it lets go (its alias emptied), so that the session of the call serves this site alone.
//   Password the password the site keeps for its unit; the dialogue hands it to the connection only for a
//            site it found by the identity the caller gave, never for one it just made.
//
// A QOR-NET site made for a caller takes the settings file's [QORNET] PeerSitePassword (default ".", the
// units' own default) instead of a password written into the program.
//
// Holds no state: one object serves every tree of the process.

#include "line/Net_AutoConf.h"

#include <cstdint>
#include <string>
#include <string_view>

class TTcpipContext;

// What a caller's new site is.
enum class TAutoConfSiteKind : std::uint8_t {
    RemoteUnit, // a remote unit of the family (peer kind 5) calling with QOP
    Qop, // any other caller speaking QOP
    QorNet, // TRSII, Virel or anything else
};
TAutoConfSiteKind AutoConfSiteKindFor(std::uint8_t hostApplication, std::uint8_t peerKind);

// The password a QOR-NET site made for a caller starts with.
std::string AutoConfPeerSitePassword();

class TAutoConfTreeSites final : public TAutoConfSites {
public:
    TNod* Find(std::string_view identity) override;
    TNod* Create(std::string_view identity, std::uint8_t hostApplication, std::uint8_t peerKind) override;
    void Link(TNod& site, TNodConnexion& connection) override;
    std::string Password(TNod& site) override;
};

// Installs the tree's sites into the context (again at every kernel start: the same object).
void InstallAutoConfSites(TTcpipContext& context);
// Takes them out, when they are the ones installed.
void RemoveAutoConfSites(TTcpipContext& context);
