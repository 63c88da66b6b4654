/*
 * Puts the machine's own network into the node tree: a folder node whose creation adds the TCP/IP
 * hub and the LAN network under it, and a page that shows both with their status. The LAN node
 * takes its address from the operating system's interface list each time its address property is
 * read, so its properties are display only. The folder registers itself in the TCP/IP context on
 * creation and withdraws on destruction, and the monitoring switch finds it through that context.
 * A separate reader collects the host name and DNS servers for callers.
 */
#include "tcpip/Net_Hard.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "tcpip/TCPIP.h"
#include "tcpip/TcpipContext.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <unistd.h>

namespace {

constexpr std::uint8_t kFlagsShown = 0xB7;
constexpr std::int32_t kIconNetwork = 98;
// The folder picture of the image library (the one plain folders show).
constexpr std::int32_t kIconFolder = 4949;

} // namespace

// ---- TNodNetTCPEthernet --------------------------------------------------------------------------------

const TNodClass& TNodNetTCPEthernet::StaticClass()
{
    static const TNodClass cls { "TNodNetTCPEthernet", &TNodNetIPWindows::StaticClass(),
        ClassInfo(1, 513, kIconNetwork, kTextNetworkEthernet), &MakeNod<TNodNetTCPEthernet> };
    return cls;
}

TIPAddr TNodNetTCPEthernet::HostAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    TIPAddr found = 0;
    TIPAddr loopback = 0;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the null test has to come before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0) continue;
        // The system gives the address in network byte order; the rest of the code works on host
        // order.
        TIPAddr address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0) {
            if (loopback == 0) loopback = address;
            continue;
        }
        found = address;
        break;
    }
    ::freeifaddrs(list);
    return found != 0 ? found : loopback;
}

// The three properties are virtual: their values come from GetPropValue at each read. Reading the
// first one at Start therefore has the effect of setting the network's address before anyone opens
// a page.
void TNodNetTCPEthernet::StateChanged(TNodCommand kind)
{
    TNodNetIPWindows::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        AddProp(kPropHoteIP, TNodPropVirtualString::StaticClass(), kFlagsShown, 0);
        AddProp(kPropMaskIP, TNodPropVirtualString::StaticClass(), kFlagsShown, 0);
        AddProp(kPropBridgeIP, TNodPropVirtualString::StaticClass(), kFlagsShown, 0);
        break;
    case TNodCommand::Start:
        (void)GetPropText(kPropHoteIP); // fills the address
        break;
    default:
        break;
    }
}

std::string TNodNetTCPEthernet::GetPropName(std::int32_t id) const
{
    switch (id) {
    case kPropHoteIP:
        return "HoteIP";
    case kPropMaskIP:
        return "MaskIP";
    case kPropBridgeIP:
        return "BridgeIP";
    default:
        return TNodNetIPWindows::GetPropName(id);
    }
}

// Not a pure read: asking for the host address looks it up again and stores it in the network, so
// a changed machine address is picked up at the next read. Mask and bridge only report what the
// network already holds.
bool TNodNetTCPEthernet::GetPropValue(std::int32_t id, QodValue& value)
{
    switch (id) {
    case kPropHoteIP:
        SetAddress(IPAddrNone());
        SetAddress(HostAddress());
        QodSetString(value, IPAddrToText(Address()));
        return true;
    case kPropMaskIP:
        QodSetString(value, IPAddrToText(Mask()));
        return true;
    case kPropBridgeIP:
        QodSetString(value, IPAddrToText(Bridge()));
        return true;
    default:
        return TNodNetIPWindows::GetPropValue(id, value);
    }
}

// Answers true for the ignored writes, so the caller sees them as handled. The range test needs
// the mask's id to lie between the other two; a property given an id in that range would become
// read only as well.
bool TNodNetTCPEthernet::SetPropValue(std::int32_t id, const QodValue& value)
{
    // The three addresses are the machine's: shown, never written (a saved tree's values are ignored).
    if (id >= kPropHoteIP && id <= kPropBridgeIP) return true;
    return TNodNetIPWindows::SetPropValue(id, value);
}

// The address row comes first and goes through GetPropText, which also refreshes the stored
// address. Without a current HTML buffer nothing is written.
void TNodNetTCPEthernet::WriteParamSection()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    html->WriteTextRow("IP Address", GetPropText(kPropHoteIP));
    html->WriteTextRow("Subnet Mask", GetPropText(kPropMaskIP));
    html->WriteTextRow("Default Gateway", GetPropText(kPropBridgeIP));
}

// ---- TNodHard -------------------------------------------------------------------------------------------

const TNodClass& TNodHard::StaticClass()
{
    static const TNodClass cls { "TNodHard", &TNodFolder::StaticClass(),
        ClassInfo(4, 7, kIconFolder, kTextNetworkFolder), &MakeNod<TNodHard> };
    return cls;
}

TNodHard* TNodHard::Global() { return TcpipContext().hard; }

TNodHard::~TNodHard()
{
    // Another folder may have registered since; only the registered one may clear the pointer and
    // remove the switch, or the newer folder would lose both.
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
        // The path is limited to 127 characters.
        m_configurationFile = NodText::Cut(ProgramDirS() + "Param/Dorvan-Tool.QK2", 127);
        TcpipContext().hard = this;
        m_monitoring = true;
        // The switch looks the folder up at each call instead of capturing this, so it never holds
        // a pointer to a freed node. With no folder registered it answers true: monitoring is on
        // unless a folder turns it off.
        SetNetMonitoringSwitch([] {
            const TNodHard* hard = TcpipContext().hard;
            return hard == nullptr || hard->MonitoringSwitch();
        });
        AddProp(kPropMonitor, TNodPropVirtualBoolean::StaticClass(), kFlagsShown, 0);
        break;
    default:
        break;
    }
}

std::string TNodHard::GetPropName(std::int32_t id) const
{
    if (id == kPropMonitor) return "Monitor";
    return TNodFolder::GetPropName(id);
}

bool TNodHard::GetPropValue(std::int32_t id, QodValue& value)
{
    if (id == kPropMonitor) {
        QodSetBool(value, m_monitoring);
        return true;
    }
    return TNodFolder::GetPropValue(id, value);
}

bool TNodHard::SetPropValue(std::int32_t id, const QodValue& value)
{
    if (id == kPropMonitor) {
        (void)StorePropBool(kPropMonitor, value, m_monitoring);
        return true;
    }
    return TNodFolder::SetPropValue(id, value);
}

// Builds one table with two setting rows on top and a nested table of networks in a cell spanning
// both columns. The nested table has to be closed along with its cell and row before TableEnd
// closes the outer one.
void TNodHard::WriteHTMLPage()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    const std::string title = IntlText(kTextNetworkFolder);
    html->PageBegin(title, 0);
    html->FormBeginHeader(title, GetIcon(), THeaderButtons(), 0, this);
    html->FormTableBeginDefault();
    html->WriteTextRow("Platform", GetPlatformName());
    html->WriteNodCheckBoxRow("Monitor", true, ChildById(kPropMonitor));
    html->Tag("<tr><td colspan=\"2\">");
    html->Tag("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">");
    html->Tag("<tr><th>Legend</th><th>Label</th><th>Kind</th><th>Status</th></tr>");
    auto row = [&](TNod& node) {
        html->Tag("<tr><td>");
        html->WriteNodLink(&node, 0, 0, 0, "", node.GetCaption(), "");
        html->Tag("</td>");
        html->WriteTextCell(node.GetName());
        html->WriteTextCell(TNod::ClassCaption(node.Class()));
        // The hub is a folder and not a network, so its status cell stays empty.
        auto* network = node.As<TNodNet>();
        html->WriteTextCell(network != nullptr ? network->StatusLine() : std::string());
        html->Tag("</tr>");
    };
    // The hub gets its row here because the loop below keeps only network nodes and would pass
    // over it.
    if (TNodTCPIP* hub = TNodTCPIP::Global()) row(*hub);
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->IsOfClass(TNodNet::StaticClass())) row(*child);
    html->Tag("</table></td></tr>");
    html->TableEnd();
    html->PageEnd();
}

// ---- TNodHard_Win ---------------------------------------------------------------------------------------

const TNodClass& TNodHard_Win::StaticClass()
{
    static const TNodClass cls { "TNodHard_Win", &TNodHard::StaticClass(),
        ClassInfo(4, 7, kIconFolder, kTextNetworkFolder), &MakeNod<TNodHard_Win> };
    return cls;
}

// The base class runs first, so at Create the folder is already registered in the context when its
// children are made. The hub is added before the LAN, so the context has its hub by the time the
// network is created and switched on.
void TNodHard_Win::StateChanged(TNodCommand kind)
{
    TNodHard::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        (void)AddPropNamed(2, TNodTCPIP::StaticClass(), kFlagsShown, "TCPIP");
        TNod* lan = AddPropNamed(3, TNodNetTCPEthernet::StaticClass(), kFlagsShown, "LAN");
        SetLocalNetwork(lan);
        // The services are created before the network is switched on. If the LAN node could not be
        // made, the local network is set to null and this step is skipped.
        if (auto* network = lan != nullptr ? lan->As<TNodNetIP>() : nullptr) {
            network->CreateServices(kLanServicesCreate, kLanServicesEnable);
            (void)network->SetBool(true);
        }
        // The field bus networks of the slave and master stations come with the field bus.
        break;
    }
    // Withdraws the pointer set at Create, so that nobody reaches the LAN node through it after
    // the stop.
    case TNodCommand::Stop:
        SetLocalNetwork(nullptr);
        break;
    default:
        break;
    }
}

// Answers 0, or an errno value when the resolver file cannot be opened; the host name is filled in
// even then. The parameters are emptied first, so nothing of an earlier read remains.
int TNodHard_Win::ReadNetworkParams(TNetworkParams& params, const std::string& resolverFile)
{
    params = {};
    char host[256] = {};
    // One byte less than the buffer is offered: gethostname need not terminate a truncated name,
    // and the zero filled last byte does it.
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
    // The tree can make by name only the classes registered here. TNodHard is left out as such:
    // TNodHard_Win is the one registered.
    registry.Register(TNodNetTCPEthernet::StaticClass());
    registry.Register(TNodHard_Win::StaticClass());
}
