#include "ipnet/Net_Hard.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLKeptKey.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTexts.h"
#include "ipnet/Net_HardGrid.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "store/StoreItems.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <unistd.h>

namespace {

constexpr std::uint8_t kFlagsShown = 0xB7;
constexpr std::int32_t kIconNetwork = 98;
// The folder picture of the image library (the one plain folders show).
constexpr std::int32_t kIconFolder = 4949;

// The network classes a user may add, in the order the list offers them: a network on a COM port, a
// modem network, a GSM modem network, a field-bus master network. A class this program does not hold
// is left out of the list.
constexpr std::int32_t kAddableNetworkCodes[] = { 96, 514, 523, 97 };
// The page's command fields, all of row 0: the class code of the network to add, and the root path of
// the network to duplicate or to delete.
constexpr std::int32_t kColumnAdd = 1;
constexpr std::int32_t kColumnDuplicate = 2;
constexpr std::int32_t kColumnDelete = 3;
constexpr std::string_view kNewNetworkBase = "Net_";
// The level from which the page lets a user add, duplicate and delete networks.
constexpr std::uint8_t kEditLevel = 3;
// The line settings ("Format") of the field bus networks.
constexpr std::int32_t kPropFieldBusFormat = 9;

} // namespace

// ---- TNodNetTCPEthernet --------------------------------------------------------------------------------

// The three addresses are the machine's: shown, never written (a saved tree's values are ignored).
constinit const TNodPropDecl TNodNetTCPEthernet::kProps[] = {
    NodProp(kPropHoteIP, "HoteIP", TNodPropVirtualString::StaticClass, kFlagsShown)
        .Get<&TNodNetTCPEthernet::HostAddressText>()
        .Set<&TNodNetTCPEthernet::KeepMachineAddress>(),
    NodProp(kPropMaskIP, "MaskIP", TNodPropVirtualString::StaticClass, kFlagsShown)
        .Get<&TNodNetTCPEthernet::MaskText>()
        .Set<&TNodNetTCPEthernet::KeepMachineAddress>(),
    NodProp(kPropBridgeIP, "BridgeIP", TNodPropVirtualString::StaticClass, kFlagsShown)
        .Get<&TNodNetTCPEthernet::BridgeText>()
        .Set<&TNodNetTCPEthernet::KeepMachineAddress>(),
};
DORVAN_NOD_CLASS_DEF(TNodNetTCPEthernet, TNodNetIPWindows, ClassInfo(1, 513, kIconNetwork, kTextNetworkEthernet))

TNodNetTCPEthernet::~TNodNetTCPEthernet()
{
    // An open medium's window needs the loop alive too: it is, and the watch leaves it now.
    m_hostAddress.Attach(nullptr);
}

void TNodNetTCPEthernet::OpenMedia(bool on, TRunState& status, TStatus& error)
{
    if (!on) m_hostAddress.Attach(nullptr);
    TNodNetIPWindows::OpenMedia(on, status, error);
    if (on && Loop() != nullptr) m_hostAddress.Attach(Loop());
}

void TNodNetTCPEthernet::StateChanged(TNodCommand kind)
{
    TNodNetIPWindows::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        (void)GetPropText(kPropHoteIP); // fills the address
        break;
    default:
        break;
    }
}

std::string TNodNetTCPEthernet::HostAddressText()
{
    SetAddress(IPAddrNone());
    SetAddress(HostAddress());
    return IPAddrToText(Address());
}

void TNodNetTCPEthernet::WriteParamSection(THTMLPage& html)
{
    html.WriteTextRow("IP Address", GetPropText(kPropHoteIP));
    html.WriteTextRow("Subnet Mask", GetPropText(kPropMaskIP));
    html.WriteTextRow("Default Gateway", GetPropText(kPropBridgeIP));
}

bool TNodNetTCPEthernet::AddGeneralTabKey(TKeptKeyText& key)
{
    // The section shows the machine's address (taking it as the network's own) and the mask and gateway as
    // dotted texts of these numbers: a new address builds the page anew, which takes it then.
    (void)key.Add(std::int64_t { HostAddress() }).Add(std::int64_t { Mask() }).Add(std::int64_t { Bridge() });
    return true;
}

// ---- TNodHard -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodHard::kProps[] = {
    NodProp(kPropMonitor, "Monitor", TNodPropVirtualBoolean::StaticClass, kFlagsShown)
        .Member<&TNodHard::m_monitoring>(),
};
DORVAN_NOD_CLASS_DEF(TNodHard, TNodFolder, ClassInfo(4, 7, kIconFolder, kTextNetworkFolder))

std::uint8_t TNodHard::SoftKind() const { return m_softKind.has_value() ? *m_softKind : KernelSoftKind(); }

TNodHard::~TNodHard()
{
    if (TcpipContext().hard == this) {
        TcpipContext().hard = nullptr;
        SetNetMonitoringSwitch({});
    }
}

void TNodHard::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_configurationFile = NodText::Cut(ProgramDirS() + "Param/Dorvan-Tool.QK2", 127);
        TcpipContext().hard = this;
        m_monitoring = true;
        SetNetMonitoringSwitch([] {
            const TNodHard* hard = TcpipContext().hard;
            return hard == nullptr || hard->MonitoringSwitch();
        });
        break;
    default:
        break;
    }
}

std::vector<const TNodClass*> TNodHard::AddableNetworkClasses() const
{
    std::vector<const TNodClass*> classes;
    const TNodClassRegistry* registry = Root() != nullptr ? Root()->Registry() : nullptr;
    if (registry == nullptr) return classes;
    for (std::int32_t code : kAddableNetworkCodes) {
        if (!registry->IsRegistered(code)) continue;
        const TNodClass& cls = registry->NodClassFromCode(code);
        if (cls.InheritsFrom(TNodNet::StaticClass())) classes.push_back(&cls);
    }
    return classes;
}

std::string TNodHard::NewNetworkName(const TNodClass& cls) const
{
    // The series skips names taken by networks of the class; a child of another class may hold one too.
    for (int tries = 0; tries < 1000; ++tries) {
        std::string name = UniqueTreeName(kNewNetworkBase, 0, cls);
        if (name.empty()) return name;
        if (ChildByName(name) == nullptr) return name;
    }
    return {};
}

TNod* TNodHard::AddNetwork(std::int32_t classCode)
{
    for (const TNodClass* cls : AddableNetworkClasses()) {
        if (cls->Code() != classCode) continue;
        const std::string name = NewNetworkName(*cls);
        return name.empty() ? nullptr : CreateChild(*cls, name, true);
    }
    return nullptr; // not the code of a network class a user may add: nothing is made
}

TNod* TNodHard::UserNetwork(std::string_view rootPath) const
{
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (!child->IsOfClass(TNodNet::StaticClass()) || child->IsDoomed()) continue;
        if (child->GetRootPath() == rootPath) return IsUserNetwork(*child) ? child : nullptr;
    }
    return nullptr;
}

bool TNodHard::IsUserNetwork(const TNod& node) const
{
    // The hub and what program code made (the LAN, the field bus of a station) stay as they are.
    return node.Parent() == this && node.IsOfClass(TNodNet::StaticClass()) && !node.IsBuiltIn()
        && &node != TcpipContext().hub;
}

TNod* TNodHard::DuplicateNetwork(TNod& network)
{
    if (!IsUserNetwork(network)) return nullptr;
    const std::string name = NewNetworkName(network.Class());
    return name.empty() ? nullptr : network.Duplicate(name);
}

bool TNodHard::ApplyPostedChanges(THTMLBuffer& html)
{
    if (!html.BeginFormRead()) return false;
    // Only a POST of the page's own form by a user who may change the folder changes anything; the
    // other posted fields (the monitoring switch) are applied by the reading, each with its own level.
    const bool allowed = html.IsPostRequest() && html.UserLevel() >= kEditLevel && html.UserLevel() >= WriteLevel();
    bool changed = false;
    std::string value;
    int code = 0;
    while (html.NextPostedAction(value, kHTMLTextMax, code)) {
        if (!allowed || code != ButtonCodeOf(THTMLButton::Command) || html.CommandA() != 0) continue;
        switch (html.CommandB()) {
        case kColumnAdd:
            changed = AddNetwork(StrToIntS(value)) != nullptr || changed;
            break;
        case kColumnDuplicate:
            if (TNod* network = UserNetwork(value); network != nullptr && html.UserLevel() >= network->ReadLevel())
                changed = DuplicateNetwork(*network) != nullptr || changed;
            break;
        case kColumnDelete:
            // Freed once the request is over: a page or a connection of the network may be in use now.
            if (TNod* network = UserNetwork(value); network != nullptr && html.UserLevel() >= network->WriteLevel())
                changed = network->FreeLater() || changed;
            break;
        default:
            break;
        }
    }
    return changed;
}

void TNodHard::WriteHTMLPage(THTMLPage& html)
{
    const bool changed = ApplyPostedChanges(html);
    html.Clear();
    const bool editable = html.UserLevel() >= kEditLevel && html.UserLevel() >= WriteLevel();
    const std::string title = IntlText(kTextNetworkFolder);
    html.PageBegin(title, 0);
    if (changed) html.ReloadChoiceFrame("", GetRootPath(), true, "");
    html.FormBeginHeader(title, GetIcon(), THeaderButtons(), 0, this);
    html.FormTableBeginDefault();
    html.WriteTextRow("Platform", GetPlatformName());
    html.WriteNodCheckBoxRow("Monitor", true, ChildById(kPropMonitor));
    const std::vector<const TNodClass*> addable = AddableNetworkClasses();
    if (editable && SoftKind() != 1 && !addable.empty()) {
        html.FieldRowBegin("Add a Network");
        html.Tag("<select id=\"AddNetwork\"").Attr("name", HTMLCtrlName(0, kColumnAdd));
        html.Tag(" onchange=\"if (this.value != '0') this.form.submit();\"><option value=\"0\" selected>---</option>");
        for (const TNodClass* cls : addable) {
            html.Tag("<option").Attr("value", std::to_string(cls->Code())).Tag(">");
            html.Text(TNod::ClassCaption(*cls)).Tag("</option>");
        }
        html.Tag("</select>");
        html.FieldRowEnd();
    }
    // The list is a grid (sorted, filtered by kind and paged as the user chose in this session).
    html.Tag("<tr><td colspan=\"2\"><div id=\"NetworkList\">");
    auto& grid = html.MakeControl<THTMLGridNet>(*this, editable, kColumnDuplicate, kColumnDelete);
    grid.Prepare();
    grid.Render();
    html.Tag("</div></td></tr>");
    html.TableEnd();
    html.PageEnd();
}

// ---- TNodHard_Win ---------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodHard_Win, TNodHard, ClassInfo(4, 7, kIconFolder, kTextNetworkFolder))

void TNodHard_Win::StateChanged(TNodCommand kind)
{
    TNodHard::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // The hub and the LAN are made by the folder's code, once the folder is the context's hardware
        // folder: the LAN registers with the hub as it is made.
        (void)AddPropNamed(2, TNodTCPIP::StaticClass(), kFlagsShown, "TCPIP");
        TNod* lan = AddPropNamed(3, TNodNetTCPEthernet::StaticClass(), kFlagsShown, "LAN");
        SetLocalNetwork(lan);
        if (auto* network = lan != nullptr ? lan->As<TNodNetIP>() : nullptr) {
            network->CreateServices(kLanServicesCreate, kLanServicesEnable);
            (void)network->SetBool(true);
        }
        CreateFieldBus();
        break;
    }
    case TNodCommand::Stop:
        SetLocalNetwork(nullptr);
        break;
    default:
        break;
    }
}

void TNodHard_Win::CreateFieldBus()
{
    std::int32_t code = 0;
    switch (SoftKind()) {
    case 1:
        code = kKelbusSlaveCode;
        break;
    case 3:
    case 6:
    case 7:
    case 10:
    case 13:
        code = kKelbusMasterCode;
        break;
    default:
        return;
    }
    const TNodClassRegistry* registry = Root() != nullptr ? Root()->Registry() : nullptr;
    if (registry == nullptr || !registry->IsRegistered(code)) return;
    const TNodClass& cls = registry->NodClassFromCode(code);
    if (!cls.InheritsFrom(TNodNet::StaticClass())) return;
    TNod* made = AddPropNamed(kFieldBusId, cls, kFlagsShown, kFieldBusName);
    if (made == nullptr) return;
    (void)made->SetPropText(kPropFieldBusFormat, kFieldBusFormat);
    (void)made->SetBool(code == kKelbusSlaveCode);
}

int TNodHard_Win::ReadNetworkParams(TNetworkParams& params, const std::string& resolverFile)
{
    params = {};
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) params.hostName = host;
    std::ifstream file(resolverFile);
    if (!file) return errno != 0 ? errno : ENOENT;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string keyword;
        std::string address;
        if (!(words >> keyword >> address) || keyword != "nameserver") continue;
        in_addr parsed {};
        if (address.size() > 15 || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;
        params.dnsServers.push_back(address);
    }
    return 0;
}

void RegisterHardClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodNetTCPEthernet::StaticClass());
    registry.Register(TNodHard_Win::StaticClass());
}
