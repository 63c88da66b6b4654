#include "system/Main_Explore.h"

#include "access/Srv_EKey.h"
#include "blocks/Fnct_Registry.h"
#include "clients/Mess_SNMP.h"
#include "clients/Ress_FTP.h"
#include "clients/Ress_IESNMP.h"
#include "clients/Ress_ScriptPOP3.h"
#include "comm/CommContext.h"
#include "comm/Mess_Terminal.h"
#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "comm/Ress_ScriptDriver.h"
#include "console/Mess_Monitor.h"
#include "eval/Eval_Formula.h"
#include "eval/Nod_VarTableau.h"
#include "exchange/Ress_IE.h"
#include "graph/Graph_Prep.h"
#include "html/GUI.h"
#include "httpclient/Mess_HTTPCustomer.h"
#include "ipnet/Net_Hard.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Mess_DNS.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/Mess_Visual.h"
#include "kelbus/Net_KelBUS.h"
#include "kelbus/Ress_Visual.h"
#include "kernel/Hard_Win.h"
#include "line/Driver_Hayes.h"
#include "line/Mess_Loader.h"
#include "line/Net_AutoConf.h"
#include "line/Net_PPP.h"
#include "line/Net_U.h"
#include "line/Ress_ScriptSMS.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "qop/Mess_QOP.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Model.h"
#include "resources/Ress_PPC.h"
#include "schedule/Ress_Planning.h"
#include "script/Nod_Script.h"
#include "smtp/Mess_SMTP.h"
#include "synoptic/Syn_Synoptique.h"
#include "system/Main_ExplorePage.h"
#include "system/Nod_Config.h"
#include "system/Nod_DorvanHTMLMenu.h"
#include "system/Nod_System.h"
#include "system/Srv_AutoConfSites.h"
#include "system/Srv_Process.h"
#include "system/SystemContext.h"
#include "telegestion/Mess_EMI_UCP.h"
#include "telegestion/Mess_ESPA.h"
#include "telegestion/Mess_TAP.h"
#include "telegestion/Mess_Virel.h"
#include "telegestion/Ress_PrintJrnl.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Registry.h"
#include "telegestion/Tele_Releve.h"
#include "trace/Fnct_Trace.h"
#include "tree/NodWriter.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Dorvan.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"
#include "web/K2QIL.h"
#include "web/Mess_FTP.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Attrib.h"
#include "web/Srv_PppLogin.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WEB_HTMLExplore.h"
#include "webservice/Srv_WebService.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The settings key in which versions before this one kept the Admin password.
constexpr std::string_view kOldPasswordSection = "USERS";
constexpr std::string_view kOldPasswordKey = "Admin";
constexpr std::size_t kAdminPasswordLength = 12;
constexpr std::size_t kPasswordMax = 15;

std::string& UnreadableReason() { return SystemContext().unreadableConfigReason; }

// Attribute bytes of the built-in nodes.
constexpr std::uint8_t kAttrFolderBuiltIn = 135; // persistent, by parent, major
constexpr std::uint8_t kAttrNodeBuiltIn = 183; // the same, readable and writable

// Property IDs used here.
constexpr std::int32_t kNetMonitorProp = 6;

// Protocol and port of the LAN's exploring client.
constexpr std::uint8_t kProtocolQopExplore = 4;
constexpr std::int32_t kQopPort = 81;

// The COM network's rate: 19200 bauds; the modem networks': 9600 bauds.
constexpr std::uint8_t kComBaudCode = 8;
constexpr std::uint8_t kModemBaudCode = 6;

// The tele-reading agent the base tree keeps: named "T" and up to three digits, and on with QOP at every start.
constexpr int kAgentNameDigits = 3;
constexpr std::int32_t kTeleReadingProtocol = 3;

// The level of the default user made at every start.
constexpr TUserLevel kDefaultUserLevel = TUserLevel::User;

// The class of each node of the skeleton.
struct TBaseTreeClasses {
    const TNodClass& hardware = TNodHardExplore::StaticClass(); // the hardware folder of this program
    const TNodClass& com = TNodNetCom::StaticClass();
    const TNodClass& modem = TNodNetU::StaticClass();
    const TNodClass& modemGsm = TNodNetModemGSM::StaticClass();
    const TNodClass& system = TNodSystem::StaticClass();
    const TNodClass& users = TNodFolderUser::StaticClass();
    const TNodClass& sessions = TNodSessionFolder::StaticClass();
    const TNodClass& config = TNodConfig::StaticClass();
    const TNodClass& attributes = TNodAttribFolderSet::StaticClass();
    const TNodClass& models = TNodFolderRessModel::StaticClass(); // the resource models
    const TNodClass& web = TNodFolderWEB::StaticClass(); // the web folder
    const TNodClass& process = TNodProcess::StaticClass();
    const TNodClass& menu = TNod_DorvanHTMLMenu::StaticClass(); // the tool's own menu pages
    const TNodClass& folder = TNodFolder::StaticClass();
    const TNodClass& connectionTcp = TNodConnexionTCP::StaticClass();
};

// Finds or makes a built-in child with its ID and attribute byte, not started.
TNod* BuiltIn(TNod& parent, std::int32_t id, const TNodClass& cls, std::uint8_t attrib, std::string_view name)
{
    return parent.AddPropNamed(id, cls, attrib, name);
}

// The hardware folder; its class makes the IP hub and the Ethernet network with its standard services.
TNod* BuildHardware(TNod& root, const TBaseTreeClasses& classes)
{
    return BuiltIn(root, 1, classes.hardware, kAttrFolderBuiltIn, "Net");
}

// The COM network at 19200 bauds (port, parity, data bits and stop bits kept); its connection a client of
// the exploring protocol that waits to be opened.
void SetUpCom(TNod& hardware, const TBaseTreeClasses& classes)
{
    TNod* node = BuiltIn(hardware, 1, classes.com, kAttrNodeBuiltIn, "COM");
    auto* com = node != nullptr ? node->As<TNodNetCom>() : nullptr;
    if (com == nullptr) return;
    SerialSettings settings = com->Settings();
    settings.baud = kComBaudCode;
    (void)com->SetPropText(TNodNetCom::kPropFormat, SerialSettingsText(settings));
    TNod* child = com->FirstChildOfClass(TNodConnexionCOM::StaticClass());
    auto* connection = child != nullptr ? child->As<TNodConnexionCOM>() : nullptr;
    if (connection == nullptr) return;
    connection->SetAutoStart(false);
    connection->SetProtocol(kProtocolQopExplore);
    connection->SetKind(TCnxKind::Customer);
}

// A modem network at 9600 bauds (port, parity, data bits and stop bits kept), with the switched-off QOP
// server that the modem networks of the base tree offer. Made before the load: what the saved tree holds
// (a QOP server switched on, another port) is what runs.
void SetUpModem(TNod& hardware, std::int32_t id, const TNodClass& cls, std::string_view name)
{
    TNod* node = BuiltIn(hardware, id, cls, kAttrNodeBuiltIn, name);
    auto* modem = node != nullptr ? node->As<TNodNetU>() : nullptr;
    if (modem == nullptr) return;
    SerialSettings settings = modem->Settings();
    settings.baud = kModemBaudCode;
    (void)modem->SetPropText(TNodNetU::kPropFormat, SerialSettingsText(settings));
    modem->CreateServices(kWanServicesCreate, kWanServicesEnable);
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
    connection->Setup(true, 4, ":", lan->GetRootPath(), "", kProtocolQopExplore, TCnxKind::Customer);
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
    (void)BuiltIn(*system, 20, classes.config, kAttrFolderBuiltIn, "Config");
    (void)BuiltIn(*system, 21, classes.attributes, kAttrFolderBuiltIn, "Attribute");
    (void)BuiltIn(*system, 22, classes.models, kAttrNodeBuiltIn, "RModel");
}

void BuildWeb(TNod& root, const TBaseTreeClasses& classes)
{
    TNod* web = BuiltIn(root, 3, classes.web, kAttrFolderBuiltIn, "WEB");
    if (web == nullptr) return;
    if (web->ChildByName("WebService") == nullptr)
        (void)web->CreateChild(TNodWebService::StaticClass(), "WebService", false);
    if (TNod* activeX = web->CreateChild(classes.folder, "ActiveX", false))
        (void)activeX->CreateChild(classes.folder, "Param", false);
}

// The telegestion folder of the root's process folder; nil when there is none.
TNodFolderTelegestion* ProcessTelegestion(TNod& root)
{
    TNod* process = root.ChildByNameOfClass("vexo", TNodProcess::StaticClass());
    TNod* folder = process != nullptr ? process->ChildById(TProcessProp::Telegestion) : nullptr;
    return folder != nullptr ? folder->As<TNodFolderTelegestion>() : nullptr;
}

TNodAgentTeleReleve* FirstTeleReadingAgent(TNodFolderTelegestion& folder)
{
    for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* agent = child->As<TNodAgentTeleReleve>()) return agent;
    return nullptr;
}

} // namespace

void EnsureTeleReadingAgent(TNod& root)
{
    TNodFolderTelegestion* folder = ProcessTelegestion(root);
    if (folder == nullptr || FirstTeleReadingAgent(*folder) != nullptr) return;
    const std::string name = folder->FreeChildName("T", kAgentNameDigits);
    TNod* agent = folder->CreateChild(TNodAgentTeleReleve::StaticClass(), name, false);
    // Started with its folder: now in a running tree, with the whole tree's start otherwise.
    if (agent != nullptr && folder->State() != TNodState::Created) agent->Command(TNodCommand::Start);
}

TNodAgentTeleReleve* TeleReadingAgent(TNod& root)
{
    TNodFolderTelegestion* folder = ProcessTelegestion(root);
    return folder != nullptr ? FirstTeleReadingAgent(*folder) : nullptr;
}

namespace {

// The process folder: made again by the rebuild command of a running tree, which frees the old one
// first and starts the new one.
void BuildProcess(TNod& root, const TBaseTreeClasses& classes)
{
    if (TNod* old = root.ChildByNameOfClass("vexo", classes.process); old != nullptr && old->ID() == 4)
        (void)root.DeleteChild(old);
    TNod* process = BuiltIn(root, 4, classes.process, kAttrFolderBuiltIn, "vexo");
    if (process == nullptr) return;
    if (root.State() > TNodState::Created) process->Command(TNodCommand::Start);
    // A running tree has no load to come: its new telegestion folder gets its tele-reading agent now.
    if (root.State() > TNodState::Created) EnsureTeleReadingAgent(root);
    (void)process->CreateChild(classes.folder, "DVCache", false);
    // The menu pages hold nothing to save: made again at every start, never written to the file.
    if (TNod* menu = process->CreateChild(classes.menu, "DVMenu", false)) menu->SetTemporary();
    // The process makes the browser shell, whose menus start empty: the entries are made again.
    if (root.State() > TNodState::Created)
        if (TNodSystem* system = SystemNode()) system->AddMenuEntries();
}

// Settings that the saved tree cannot switch off: every network below the hardware folder keeps its
// monitor on. The modem networks' AutoCreateSite is left as saved: forced to 1 at every start it would
// let any unknown caller of a modem line create a site, whatever the installer chose.
void ImposeSettings(TNod& hardware)
{
    for (TNod* node = TNod::NextInTree(&hardware, &hardware, false); node != nullptr;
         node = TNod::NextInTree(node, &hardware, false))
        if (node->IsOfClass(TNodNet::StaticClass())) (void)node->SetPropBool(kNetMonitorProp, true);
}

// The first tele-reading agent is on and reads its sites by QOP at every start, whatever the saved tree says.
void ImposeTeleReading(TNod& root)
{
    TNodAgentTeleReleve* agent = TeleReadingAgent(root);
    if (agent == nullptr) return;
    (void)agent->SetBool(true);
    (void)agent->SetPropLong(TAgentProp::ReleveProtocol, kTeleReadingProtocol);
}

} // namespace

void RegisterProgramClasses(TNodClassRegistry& registry)
{
    RegisterTreeClasses(registry);
    RegisterCommClasses(registry);
    RegisterScriptClasses(registry);
    RegisterPop3Classes(registry);
    RegisterScriptNodeClasses(registry);
    RegisterTcpipClasses(registry);
    RegisterHardClasses(registry);
    RegisterSnmpSiteClasses(registry);
    RegisterQorNetClasses(registry);
    RegisterKelbusClasses(registry);
    RegisterEKeyClasses(registry);
    RegisterSynopticClasses(registry);
    RegisterGraphClasses(registry);
    RegisterKelbusNetClasses(registry);
    RegisterVisualClasses(registry);
    RegisterVisualStdClasses(registry);
    RegisterWebClasses(registry);
    RegisterGUIClasses(registry);
    RegisterWebFileClasses(registry);
    RegisterFtpResourceClasses(registry);
    // The configuration node (code 0, the plain node's) is made by the base tree only: not registered.
    RegisterSystemClasses(registry);
    RegisterProcessClasses(registry);
    RegisterJournalClasses(registry);
    RegisterHayesClasses(registry);
    RegisterModemClasses(registry);
    RegisterPppClasses(registry);
    RegisterAutoConfClasses(registry);
    RegisterScriptSMSClass(registry);
    RegisterAttribClasses(registry);
    RegisterRessClasses(registry);
    RegisterScheduleClasses(registry);
    RegisterFnctClasses(registry);
    RegisterFnctTraceClasses(registry);
    RegisterTeleClasses(registry);
    RegisterIEClasses(registry);
    RegisterDorvanClasses(registry);
    RegisterFunctionClasses(registry);
    RegisterTableClasses(registry);
    RegisterQopClasses(registry);
}

bool ReportRefusedProtocols(const TProtocolRegistry& registry)
{
    const std::string report = ProtocolRefusalReport(registry);
    if (report.empty()) return false;
    // One line each, on the program's log: a connection of such a protocol stays silent, and this is the one
    // place that says why.
    std::size_t start = 0;
    for (std::size_t end = report.find('\n'); end != std::string::npos; start = end + 1, end = report.find('\n', start))
        std::fprintf(stderr, "Dorvan-Tool: error: %s.\n", report.substr(start, end - start).c_str());
    return true;
}

void RegisterProgramProtocols()
{
    TProtocolRegistry& registry = ProtocolRegistry();
    // A second start finds them registered; that is no failure.
    (void)RegisterWebProtocols(registry);
    (void)RegisterFTPProtocols(registry);
    (void)RegisterMonitorProtocols(registry);
    (void)RegisterRelayProtocols(registry);
    (void)RegisterSmtpProtocol(registry);
    (void)RegisterHttpCustomerProtocol(registry);
    (void)RegisterDnsProtocol(registry);
    (void)RegisterSnmpProtocol(registry);
    (void)RegisterLoaderProtocol(registry);
    (void)RegisterTrsIIProtocols(registry);
    (void)RegisterQopProtocols(registry);
    (void)RegisterEspaProtocol(registry);
    (void)RegisterTapProtocol(registry);
    (void)RegisterUcpProtocol(registry);
    (void)RegisterTextPrinterProtocol(registry);
    (void)RegisterVirelProtocol(registry);
    (void)RegisterVisualProtocol(registry);
    (void)ReportRefusedProtocols(registry); // said on stderr; the rest of the program starts all the same
    // The console's login checks the users folder as the web login does (every user compared, passwords
    // in constant time), through the sessions folder's guard when there is one: failed logins of the
    // consoles and of the pages count together per client address, across connections, and an address
    // being slowed down is refused unchecked (the console answers it as a wrong password).
    CommContext().consoleLogin
        = [](std::string_view identity, std::string_view password, const TNetSocket* link) -> std::uint8_t {
        auto check = [&] {
            if (TNodSessionFolder* sessions = SessionFolder()) return sessions->CheckLogin(identity, password);
            TNodFolderUser* users = UsersFolder();
            return users != nullptr ? users->FindLogin(identity, password) : nullptr;
        };
        TNodUser* user = nullptr;
        if (link != nullptr) {
            const TWebClientScope client(*link);
            user = check();
        } else {
            const TWebClientScope client(std::string_view {});
            user = check();
        }
        // The console that asked reads who was admitted (its answer is a level): its writes carry that user.
        NodWriterContext().admittedPath = user != nullptr ? user->GetRootPath() : std::string();
        return user != nullptr ? user->Kind() : 0;
    };
    InstallPppLogin(TcpipContext());
    // A caller on a modem line finds its tele-reading site in the running tree (and gets one only where
    // the line's AutoCreateSite allows it).
    InstallAutoConfSites(TcpipContext());
}

namespace {

// The skeleton, before any load.
TNodRootOwner BuildSkeleton(const TNodClassRegistry& registry, TNod*& hardware)
{
    const TBaseTreeClasses classes;
    TNodRootOwner root = TNodRoot::Create(true);
    root->SetRegistry(&registry);
    // The tree lives in the program's context from its first node: the load starts it, and the nodes that
    // register with their context at their start (the attribute, zone and set folders, which also add
    // their browser menus) must find the page writers installed there, not the root's own empty context.
    root->SetContext(*SystemContext().programTree);
    hardware = BuildHardware(*root, classes);
    if (hardware != nullptr) SetUpLan(*hardware, classes);
    if (hardware != nullptr) SetUpCom(*hardware, classes);
    if (hardware != nullptr) SetUpModem(*hardware, 4, classes.modem, "WAN");
    if (hardware != nullptr) SetUpModem(*hardware, 5, classes.modemGsm, "WANG");
    BuildSystem(*root, classes);
    BuildWeb(*root, classes);
    BuildProcessFolder(*root); // through the hardware folder, as the rebuild command does
    if (TNodFolderUser* users = UsersFolder()) (void)users->CreateUser("User", kDefaultUserLevel);
    return root;
}

// Why a configuration file that exists could not be made into a tree.
std::string ReasonOf(const TNodRoot& root, const THard_Win* hard)
{
    if (hard != nullptr && !hard->LastBlockError().empty()) return hard->LastBlockError();
    switch (root.ConfigStatus()) {
    case TStatus::CrcError:
        return "damaged, truncated or written with another key";
    case TStatus::ErrorParam:
        return "it holds no tree that can be read";
    default:
        return "it cannot be read";
    }
}

// The Admin password when the loaded tree brought none: the old settings key's (said where it stays until the
// first save), or a new one, which is answered to be said once the tree holding it is saved.
std::string SettleAdminPassword(TNodUser& admin, THard* hard)
{
    const std::string old = hard != nullptr ? hard->ReadString(kOldPasswordSection, kOldPasswordKey, "") : "";
    if (!old.empty()) {
        admin.SetPassword(old.substr(0, kPasswordMax));
        std::fprintf(stderr,
            "Dorvan-Tool: the Admin password of the settings file ([USERS] Admin) moves into the saved "
            "configuration; the settings key is removed at the next save.\n");
        return {};
    }
    const std::string password = RandomPassword(kAdminPasswordLength);
    admin.SetPassword(password);
    return password;
}

// A new password is said only once the whole tree holding it is saved (the usual save: temporary file,
// fsync, rename): a program killed or a power cut before the first quit must not lose the only password
// ever said. When the save cannot be made, the password is said all the same (nobody could log in
// otherwise), with the reason and what keeps it.
void SayFirstPassword(TNodRoot& root, const std::string& password)
{
    if (SaveRootConfig(&root)) {
        ConfigurationSaved();
        std::fprintf(stderr,
            "Dorvan-Tool: first start: log in as \"Admin\" with the password %s (said only now; it is saved "
            "with the configuration; change it on the Admin's page; a lost password is reset with: "
            "DorvanTool --reset-admin-password).\n",
            password.c_str());
        return;
    }
    auto* hard = dynamic_cast<THard_Win*>(HardPlatform());
    const std::string file = hard != nullptr ? hard->ConfigurationFile() : std::string("the configuration file");
    std::string reason = hard != nullptr ? hard->LastBlockError() : std::string("no platform layer");
    if (reason.empty()) reason = "the tree could not be written";
    std::fprintf(stderr,
        "Dorvan-Tool: first start: log in as \"Admin\" with the password %s (said only now; it could not be "
        "saved to %s (%s): it is saved with the configuration when the program quits, and lost if the program "
        "ends before; change it on the Admin's page; a lost password is reset with: DorvanTool "
        "--reset-admin-password).\n",
        password.c_str(), file.c_str(), reason.c_str());
}

// A new tree's clock keeps the machine's time: its zone's standard offset and whether it has summer
// time (the one summer rule the clock knows, the European one, stands for any). A saved tree keeps its own.
void TakeMachineTimeZone()
{
    TNodSystem* system = SystemNode();
    TNod* clock = system != nullptr ? system->ChildById(TSystemProp::Clock) : nullptr;
    if (clock == nullptr) return;
    const TOsTimeZone zone = OsMachineTimeZone();
    QodValue value;
    QodSetSmall(value, static_cast<std::int8_t>(std::clamp(zone.standardHours, -13, 12)));
    (void)clock->SetPropValue(TClockProp::GMT, value);
    QodSetBool(value, zone.summerTime);
    (void)clock->SetPropValue(TClockProp::WinSum, value);
}

// The explorer's tree tells resources and trace blocks from the other nodes, and offers the resource
// folder's catalogue of types.
void InstallExploreHooks()
{
    TExploreHooks hooks;
    hooks.isResource = [](const TNod& node) { return node.IsOfClass(TNodRess::StaticClass()); };
    hooks.isTraceBlock = [](const TNod& node) { return node.IsOfClass(TNodFnctTrace::StaticClass()); };
    hooks.resourceTypes = [] {
        std::vector<TExploreResourceType> types;
        if (TNodFolderRessource* folder = ResourceFolder())
            for (const TRessCatalogEntry& entry : folder->Catalogue())
                types.push_back({ entry.family, entry.code, entry.caption, entry.icon });
        return types;
    };
    ExploreInstallHooks(std::move(hooks));
}

} // namespace

TNodRootOwner CreateExploreRoot(const TNodClassRegistry& registry, TExploreMode mode)
{
    UnreadableReason().clear();
    // The explorer pages of every node are served through the program tree's page writer.
    InstallExplorerPages(*SystemContext().programTree, SystemContext());
    InstallAttribPages(*SystemContext().programTree);
    InstallCompactPages();
    InstallExploreHooks();
    TNod* hardware = nullptr;
    TNodRootOwner root = BuildSkeleton(registry, hardware);
    auto* hard = dynamic_cast<THard_Win*>(HardPlatform());

    // A password nobody knows, to tell whether the load brought the Admin's own.
    const std::string placeholder = RandomPassword(kPasswordMax);
    if (TNodFolderUser* users = UsersFolder(); users != nullptr && users->AdminUser() != nullptr)
        users->AdminUser()->SetPassword(placeholder);

    const bool loaded = root->LoadConfig();
    if (!loaded && hard != nullptr && !hard->ConfigurationMissing()) {
        // Whatever the load made of a bad file goes with it: the program runs on the defaults.
        UnreadableReason() = ReasonOf(*root, hard);
        if (mode == TExploreMode::Tool) return nullptr;
        root.reset();
        root = BuildSkeleton(registry, hardware);
        if (TNodFolderUser* users = UsersFolder(); users != nullptr && users->AdminUser() != nullptr)
            users->AdminUser()->SetPassword(placeholder);
        const std::string file = hard->ConfigurationFile();
        const std::string moved = hard->SetAsideConfiguration();
        if (!moved.empty())
            std::fprintf(stderr,
                "Dorvan-Tool: the saved configuration %s cannot be read (%s): it is kept as %s and the "
                "program starts with the default tree.\n",
                file.c_str(), UnreadableReason().c_str(), moved.c_str());
        else
            std::fprintf(stderr,
                "Dorvan-Tool: the saved configuration %s cannot be read (%s) and cannot be set aside (%s): "
                "it is left as it is and never overwritten; the program starts with the default tree and "
                "saves nothing until the file is moved away.\n",
                file.c_str(), UnreadableReason().c_str(), OsLastError().c_str());
    }

    if (!loaded) TakeMachineTimeZone();

    std::string newPassword;
    if (TNodFolderUser* users = UsersFolder(); users != nullptr && users->AdminUser() != nullptr) {
        TNodUser& admin = *users->AdminUser();
        if (mode == TExploreMode::Program && admin.PasswordEquals(placeholder))
            newPassword = SettleAdminPassword(admin, HardPlatform());
    }

    if (hardware != nullptr) ImposeSettings(*hardware);
    // The tele-reading agent is made after the load, not with the skeleton: the load matches a saved node by
    // its name and class, so an agent made first would take the name ("T001") of a saved agent of another
    // kind, whose record would then be dropped, and a saved tree holding its own reading agent under another
    // name would get a second one.
    EnsureTeleReadingAgent(*root);
    ImposeTeleReading(*root);
    // Saved as a quit right after this start would save it.
    if (!newPassword.empty()) SayFirstPassword(*root, newPassword);
    std::fflush(stderr);
    return root;
}

const std::string& UnreadableConfigReason() { return UnreadableReason(); }

std::string SaveButtonCaption()
{
    THard* hard = HardPlatform();
    if (hard == nullptr) return "Save";
    const auto* files = dynamic_cast<const THard_Win*>(hard);
    if (files != nullptr && files->ConfigurationMissing()) return "Save";
    return "Save (" + hard->BlockStatusText(kBlockConfiguration) + ")";
}

void ConfigurationSaved()
{
    THard* hard = HardPlatform();
    if (hard == nullptr) return;
    if (!hard->ReadString(kOldPasswordSection, kOldPasswordKey, "").empty())
        (void)hard->DeleteKey(kOldPasswordSection, kOldPasswordKey);
}

std::string ResetAdminPassword(TNod& root)
{
    TNod* folder = root.FindPath(":System.User");
    auto* users = folder != nullptr ? folder->As<TNodFolderUser>() : nullptr;
    if (users == nullptr || users->AdminUser() == nullptr) return {};
    const std::string password = RandomPassword(kAdminPasswordLength);
    users->AdminUser()->SetPassword(password);
    return password;
}

DORVAN_NOD_CLASS_DEF(TNodHardExplore, TNodHard_Win, TNodHard_Win::StaticClass().Info())

void TNodHardExplore::BuildBaseTree(TNod& root) { BuildProcess(root, TBaseTreeClasses {}); }

void BuildProcessFolder(TNod& root)
{
    // A tree whose hardware folder could not be made still gets its process folder.
    TNod* hardware = root.ChildByName("Net");
    if (auto* explore = hardware != nullptr ? hardware->As<TNodHardExplore>() : nullptr)
        explore->BuildBaseTree(root);
    else
        BuildProcess(root, TBaseTreeClasses {});
}

int WebServerPort(TNod& root)
{
    TNod* node = root.FindPath(":Net.LAN.HTTP");
    auto* connection = node != nullptr ? node->As<TNodConnexionTCP>() : nullptr;
    if (connection == nullptr || !connection->GetBool()) return 0;
    return connection->HotePort();
}

std::vector<TWebServerState> WebServers(TNod& root)
{
    constexpr std::uint8_t kProtocolHttp = 8;
    std::vector<TWebServerState> servers;
    TNod* hardware = root.FindPath(":Net");
    if (hardware == nullptr) return servers;
    for (TNod* node = TNod::NextInTree(hardware, hardware, false); node != nullptr;
         node = TNod::NextInTree(node, hardware, false)) {
        auto* connection = node->As<TNodConnexionTCP>();
        if (connection == nullptr) continue;
        const ConnParams params = connection->GetParams();
        if (params.ProtocolId != kProtocolHttp
            || (params.Kind != TCnxKind::MultiServer && params.Kind != TCnxKind::MonoServer))
            continue;
        TWebServerState state;
        state.path = connection->GetRootPath();
        state.port = connection->HotePort();
        state.enabled = connection->IsEnabled();
        // The network's sockets say whether the port is really listening; a failed bind leaves the
        // connection with the error ("Error Media") that its channel reported.
        const bool errorFree = connection->Error() == TStatus::Ok || connection->Error() == TStatus::Wait;
        const auto* network = dynamic_cast<const TNodNetIPWindows*>(connection->FindNetwork());
        state.listening = state.enabled && network != nullptr && network->IsListeningOn(state.port);
        state.failed = state.enabled && !errorFree;
        if (state.failed) state.errorText = StatusText(connection->Error());
        servers.push_back(std::move(state));
    }
    return servers;
}
