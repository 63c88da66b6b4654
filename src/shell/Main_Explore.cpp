#include "shell/Main_Explore.h"

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "tcpip/Net_TCP.h"
#include "tcpip/Net_TCPWin.h"
#include "tcpip/TCPIP.h"
#include "tree/Nod_BDClass.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <cstdint>

namespace {

// Attribute bytes of the built-in nodes.
constexpr std::uint8_t kAttrFolderBuiltIn = 135; // persistent, by parent, major
constexpr std::uint8_t kAttrNodeBuiltIn = 183; // the same, readable and writable

// Property IDs used here.
constexpr std::int32_t kNetMonitorProp = 6;

// Protocol and kind of the LAN's exploring client.
constexpr std::uint8_t kProtocolQopExplore = 4;
constexpr std::uint8_t kKindCustomer = 1;
constexpr std::int32_t kQopPort = 81;

// The level of the default user made at every start.
constexpr std::uint8_t kDefaultUserLevel = 2;

// The class of each node of the skeleton. A node whose own class is not part of the program yet
// names the class that stands in for it; when the class comes, its entry changes here.
struct TBaseTreeClasses {
    const TNodClass& hardware = TNodFolder::StaticClass(); // the hardware folder of this program
    const TNodClass& hub = TNodTCPIP::StaticClass();
    const TNodClass& lan = TNodNetIPWindows::StaticClass(); // the Ethernet network
    const TNodClass& system = TNodFolder::StaticClass(); // the system node
    const TNodClass& users = TNodFolderUser::StaticClass();
    const TNodClass& sessions = TNodSessionFolder::StaticClass();
    const TNodClass& web = TNodFolder::StaticClass(); // the web folder
    const TNodClass& process = TNodFolder::StaticClass(); // the process folder
    const TNodClass& folder = TNodFolder::StaticClass();
    const TNodClass& connectionTcp = TNodConnexionTCP::StaticClass();
};

// Finds or makes a built-in child with its ID and attribute byte, not started.
TNod* BuiltIn(TNod& parent, std::int32_t id, const TNodClass& cls, std::uint8_t attrib, std::string_view name)
{
    return parent.AddPropNamed(id, cls, attrib, name);
}

// The hardware folder and what it makes itself: the IP hub and the Ethernet network with its
// standard services (until the hardware folder's own class makes them).
TNod* BuildHardware(TNod& root, const TBaseTreeClasses& classes)
{
    TNod* hardware = BuiltIn(root, 1, classes.hardware, kAttrFolderBuiltIn, "Net");
    if (hardware == nullptr) return nullptr;
    (void)BuiltIn(*hardware, 2, classes.hub, kAttrNodeBuiltIn, "TCPIP");
    if (auto* lan = BuiltIn(*hardware, 3, classes.lan, kAttrNodeBuiltIn, "LAN")) {
        if (auto* network = lan->As<TNodNetIP>()) {
            network->CreateServices(kLanServicesCreate, kLanServicesEnable);
            (void)network->SetBool(true);
        }
    }
    return hardware;
}

// The LAN's monitor and its exploring client to port 81.
void SetUpLan(TNod& hardware, const TBaseTreeClasses& classes)
{
    TNod* lan = hardware.ChildByName("LAN");
    if (lan == nullptr) return;
    (void)lan->SetPropBool(kNetMonitorProp, true);
    TNod* child = lan->CreateChild(classes.connectionTcp, "QOPEx", false);
    auto* connection = child != nullptr ? child->As<TNodConnexionTCP>() : nullptr;
    if (connection == nullptr) return;
    connection->Setup(true, 4, ":", lan->GetRootPath(), "", kProtocolQopExplore, kKindCustomer);
    connection->SetHotePort(0);
    connection->SetDestPort(kQopPort);
}

// The system node and the folders it makes itself (until its own class makes them).
void BuildSystem(TNod& root, const TBaseTreeClasses& classes)
{
    TNod* system = BuiltIn(root, 2, classes.system, kAttrNodeBuiltIn, "System");
    if (system == nullptr) return;
    (void)BuiltIn(*system, 17, classes.users, kAttrFolderBuiltIn, "User");
    (void)BuiltIn(*system, 19, classes.sessions, kAttrFolderBuiltIn, "Session");
}

void BuildWeb(TNod& root, const TBaseTreeClasses& classes)
{
    TNod* web = BuiltIn(root, 3, classes.web, kAttrFolderBuiltIn, "WEB");
    if (web == nullptr) return;
    if (TNod* activeX = web->CreateChild(classes.folder, "ActiveX", false))
        (void)activeX->CreateChild(classes.folder, "Param", false);
}

// The process folder: made again by the rebuild command of a running tree, which frees the old one
// first and starts the new one.
void BuildProcess(TNod& root, const TBaseTreeClasses& classes)
{
    if (TNod* old = root.ChildByNameOfClass("vexo", classes.process); old != nullptr && old->ID() == 4)
        (void)root.DeleteChild(old);
    TNod* process = BuiltIn(root, 4, classes.process, kAttrFolderBuiltIn, "vexo");
    if (process == nullptr) return;
    if (root.State() > TNodState::Created) process->Command(TNodCommand::Start);
    (void)process->CreateChild(classes.folder, "DVCache", false);
}

// Settings that the saved tree cannot switch off: every network below the hardware folder keeps its
// monitor on.
void ImposeSettings(TNod& hardware)
{
    for (TNod* node = TNod::NextInTree(&hardware, &hardware, false); node != nullptr;
         node = TNod::NextInTree(node, &hardware, false))
        if (node->IsOfClass(TNodNet::StaticClass())) (void)node->SetPropBool(kNetMonitorProp, true);
}

} // namespace

void RegisterProgramClasses(TNodClassRegistry& registry)
{
    RegisterTreeClasses(registry);
    RegisterCommClasses(registry);
    RegisterTcpipClasses(registry);
    RegisterWebClasses(registry);
}

void RegisterProgramProtocols()
{
    TProtocolRegistry& registry = ProtocolRegistry();
    // A second start finds them registered; that is no failure.
    (void)RegisterWebProtocols(registry);
}

TNodRootOwner CreateExploreRoot(const TNodClassRegistry& registry)
{
    const TBaseTreeClasses classes;
    TNodRootOwner root = TNodRoot::Create(true);
    root->SetRegistry(&registry);

    TNod* hardware = BuildHardware(*root, classes);
    if (hardware != nullptr) SetUpLan(*hardware, classes);
    BuildSystem(*root, classes);
    BuildWeb(*root, classes);
    BuildProcess(*root, classes);
    if (TNodFolderUser* users = UsersFolder()) (void)users->CreateUser("User", kDefaultUserLevel);

    // A file that cannot be read leaves the skeleton with its defaults; the root keeps the status.
    (void)root->LoadConfig();

    if (hardware != nullptr) ImposeSettings(*hardware);
    return root;
}

void BuildProcessFolder(TNod& root) { BuildProcess(root, TBaseTreeClasses {}); }

int WebServerPort(TNod& root)
{
    TNod* node = root.FindPath(":Net.LAN.HTTP");
    auto* connection = node != nullptr ? node->As<TNodConnexionTCP>() : nullptr;
    if (connection == nullptr || !connection->GetBool()) return 0;
    return connection->HotePort();
}
