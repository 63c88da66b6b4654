#pragma once

// The base tree: the fixed skeleton of the object tree that the program builds in code before it
// loads the saved configuration ("Param/Dorvan-Tool.QK2"), and the settings imposed again after
// every load (the network monitors). The saved tree fills and overrides the skeleton; nodes the
// file does not hold keep the values set here.
//
//   :                 root
//   :Net              hardware folder (TNodHardExplore, ID 1, attributes 135, read level 3)
//     COM             the COM-port network (ID 1, 183) at 19200 bauds
//     TCPIP           IP hub (ID 2, 183)
//     LAN             the PC's socket network (ID 3, 183) with its services FTP, TELNET, HTTP,
//                     QOP, SMTP, DNS, and the client "QOPEx" to port 81
//     WAN             modem network (ID 4, 183) at 9600 bauds, with a switched-off QOP server
//     WANG            GSM modem network (ID 5, 183), the same
//   :System           system node (ID 2, 183) with Hard, Exec, Memory, Structure, Clock and Pref
//                     (IDs 12-16, 18), the users "User" (ID 17) and sessions "Session" (ID 19)
//                     folders and the configuration node "Config" (ID 20)
//   :WEB              web folder (ID 3, 135): its libraries, IMG, QIL and the picture library page
//                     (web/K2QIL.h), with "ActiveX" and "ActiveX.Param"
//   :vexo             process folder (ID 4, 135), which makes its own service folders and switches
//                     (Srv_Process.h), with "DVCache" and the menu pages "DVMenu" (not saved); its
//                     telegestion folder holds a tele-reading agent "T<nnn>" (made when it holds none)
//
// After the load every network of the hardware folder has its monitor switched on again, and the first
// tele-reading agent is switched on with Protocol 3 (QOP). The auto-configuration's AutoCreateSite of the
// modem networks is not imposed: it keeps what the installer saved (0 in a new tree), since forcing it on
// would let any caller that names itself create a site.
//
// Every node is made by one line of BuildBaseTree through the table of classes below
// (TBaseTreeClasses), each with its own class. The networks of the hardware folder and the users,
// sessions, configuration, attribute and model nodes of the system node are made here, as built-in
// children; adding a node is adding one line.

#include "ipnet/Net_Hard.h"
#include "tree/Nod.h"

#include <cstdint>
#include <string>
#include <vector>

class TNodClassRegistry;

// The hardware folder of this program: the platform's folder (TNodHard_Win), readable by installers
// (an installer opens /Net and the networks below it without the administrator), and the builder of the
// process folder.
class TNodHardExplore : public TNodHard_Win {
public:
    DORVAN_NOD_CLASS(TNodHardExplore);

    static constexpr std::uint8_t kReadLevel = 3;
    std::uint8_t ReadLevel() const override { return kReadLevel; }

    // Makes the process folder "vexo" of the root again with its fixed children: the old one is freed,
    // and in a running tree the new one is started at once.
    void BuildBaseTree(TNod& root);
};

// Registers every node class of the program, one call per subsystem.
class TProtocolRegistry;
void RegisterProgramClasses(TNodClassRegistry& registry);
// Registers the protocol handlers of the program in the protocol registry (once; later calls do
// nothing), and installs the hooks through which the lower layers reach the program's tree: the
// console's and PPP's user checks, the auto-configuration's sites.
void RegisterProgramProtocols();
// Writes on stderr, as errors, one line for each protocol class the registry refused (a number the protocol
// table lacks: its connections would never answer); true when there was one.
[[nodiscard]] bool ReportRefusedProtocols(const TProtocolRegistry& registry);

// Who builds the tree, which decides what happens to a saved configuration that exists but cannot be
// read (damaged, truncated, written with another key, not a regular file) and to the Admin password.
enum class TExploreMode : std::uint8_t {
    Program, // the file is moved aside, said on stderr, the default tree is used; a tree without an
             // Admin password gets one (said once)
    Tool, // a command-line tool: nothing is answered and nothing is moved (UnreadableConfigReason says
          // why); the Admin password is left to the tool
};

// Builds the skeleton, loads the saved tree, applies the settings imposed on every start and
// answers the root: started when a saved tree was loaded (the load starts what it read), not started
// otherwise. The root lives in the program tree's context from its creation, and the explorer's and
// the attribute pages are installed there first (Main_ExplorePage.h), so that nodes started by the
// load find them as nodes started later do. The registry must outlive the tree. A saved file that cannot be
// read is never overwritten: it is set aside and the tree is the skeleton with its defaults (a tool gets
// no tree).
//
// The Admin account's password lives in the saved tree. When the tree holds none (first start), the
// password of an older settings file ("[USERS] Admin") is taken over, or a new random one is set and
// said once on stderr; it reaches the file with the next save (ConfigurationSaved then removes the
// old settings key).
[[nodiscard]] TNodRootOwner CreateExploreRoot(
    const TNodClassRegistry& registry, TExploreMode mode = TExploreMode::Program);

// Why the last CreateExploreRoot could not read the saved configuration; empty when it could or when
// there was none.
[[nodiscard]] const std::string& UnreadableConfigReason();

// The caption of the "System save" button: "Save (<status of the last load or save>)", or "Save" alone
// while a first start has saved nothing yet (its load found no file, which is no fault of the media).
[[nodiscard]] std::string SaveButtonCaption();

// After every successful save of the configuration: the Admin password is in the saved tree, so the
// settings key of older versions ("[USERS] Admin") goes.
void ConfigurationSaved();

// Gives the Admin account a new random password and answers it; empty without users folder.
[[nodiscard]] std::string ResetAdminPassword(TNod& root);

// The telegestion folder's tele-reading agent: one is made (named "T" and the first free three-digit number,
// started with the folder) when the folder holds none. The program's start calls it once the saved tree is
// loaded, the rebuild of a running tree's process folder at once. Nothing without a telegestion folder.
class TNodAgentTeleReleve;
void EnsureTeleReadingAgent(TNod& root);
// The first tele-reading agent of the root's telegestion folder; nil when there is none. The start switches
// it on with Protocol 3 (QOP), whatever the saved tree says.
[[nodiscard]] TNodAgentTeleReleve* TeleReadingAgent(TNod& root);

// Makes the process folder "vexo" again: the old one is freed, and in a running tree the new one is
// started at once (the system node's rebuild command).
void BuildProcessFolder(TNod& root);

// The listening port of the LAN's web server connection (":Net.LAN.HTTP"); 0 when there is none or
// it is switched off.
[[nodiscard]] int WebServerPort(TNod& root);

// A web server connection (HTTP server) below the hardware folder, as the start messages see it.
struct TWebServerState {
    std::string path; // root path of the connection
    int port = 0;
    bool enabled = false; // switched on
    bool listening = false; // its port is bound and listening
    bool failed = false; // switched on, but its channel reported an error
    std::string errorText; // the connection's error status, when failed
};
[[nodiscard]] std::vector<TWebServerState> WebServers(TNod& root);
