/*
 * Wires the two serial channels of a site when it is created and, where the settings allow it,
 * joins the second one to a TCP server on the local network. Creation runs Wire, which finds or
 * makes each channel, sets up the first connection of its network and then switches network and
 * channel on; COM2's connection goes on to WireBridge. A start wires nothing and only runs
 * HoldBridge. No pointer to the bridge is kept: Bridge looks it up again by name and path on each
 * call.
 */
#include "kelbus/Ress_IEBrantLWan.h"

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TcpipContext.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kernel/Hard.h"
#include "kernel/K2Status.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"

#include <string>

namespace {

constexpr std::string_view kLanName = "LAN";

TNodNet* LocalNetwork()
{
    TNodHard* hard = TcpipContext().hard;
    if (hard == nullptr) return nullptr;
    // The network that the hardware node designates is preferred, and a child named "LAN" is the
    // fallback. The result is nil when neither exists or the node found is not a network.
    TNod* lan = hard->LocalNetwork() != nullptr ? hard->LocalNetwork() : hard->ChildByName(kLanName);
    return lan != nullptr ? lan->As<TNodNet>() : nullptr;
}

TNodConnexion* FirstConnexion(TNod& network)
{
    // Children of other types are skipped, so the first connection in tree order is the one that
    // gets wired.
    for (TNod* child = network.FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* connection = child->As<TNodConnexion>()) return connection;
    return nullptr;
}

// A line of the wiring: the network's caption and its state.
std::string NetworkText(TNodNet* network)
{
    if (network == nullptr) return HTMLIntlText(TBrantText::NoLine);
    return network->GetCaption() + " : " + RunStateText(network->Status());
}

// The network on, and its channel with it: while the site is being made no change is announced, so the
// channel does not hear its network's.
void SwitchOn(TNodKelBUS_COM& com)
{
    (void)com.Network()->SetBool(true);
    if (!com.Enabled()) (void)com.SetBool(true);
}

} // namespace

DORVAN_NOD_CLASS_DEF(TNodRessIEBRANTLWan, TNodRessIESiteQN,
    ClassInfoFixed(1, TNodRessIEBRANTLWan::kClassCode, kDefaultIcon, TBrantText::Caption))

TNodRessIEBRANTLWan::TNodRessIEBRANTLWan()
{
    // No telephone section: the unit is reached through the station it sits in.
    SetTeleOptions(TIETeleOption::ClassOutputs | TIETeleOption::NoSwitchedLine);
    SetPeerKindMask(1u << 7); // BRANT alone
    SetSiteProtocols(TProtocolSet { 2 });
}

bool TNodRessIEBRANTLWan::BridgeAllowed()
{
    THard* hard = HardPlatform();
    // Without a platform or without the key the answer is no, so the bridge stays off unless it is
    // asked for explicitly.
    return hard != nullptr && hard->ReadBool(kSettingsSection, kBridgeKey, false);
}

TNodKelBUS_COM* TNodRessIEBRANTLWan::Com(int number) const
{
    TNod* child = ChildByName("COM" + std::to_string(number));
    return child != nullptr ? child->As<TNodKelBUS_COM>() : nullptr;
}

TNodConnexion* TNodRessIEBRANTLWan::ComConnexion(int number) const
{
    TNodKelBUS_COM* com = Com(number);
    TNodNet* network = com != nullptr ? com->Network() : nullptr;
    return network != nullptr ? FirstConnexion(*network) : nullptr;
}

TNodConnexionTCP* TNodRessIEBRANTLWan::Bridge() const
{
    TNodNet* lan = LocalNetwork();
    TNodConnexion* com2 = ComConnexion(2);
    if (lan == nullptr || com2 == nullptr) return nullptr;
    TNod* found = lan->ChildByName(kBridgeName);
    auto* bridge = found != nullptr ? found->As<TNodConnexionTCP>() : nullptr;
    // The name alone is not enough. A connection of that name whose Domain leads elsewhere does
    // not belong to this site, and HoldBridge must not switch it off.
    return bridge != nullptr && bridge->DomainPath() == com2->GetRootPath() ? bridge : nullptr;
}

void TNodRessIEBRANTLWan::StateChanged(TNodCommand kind)
{
    TNodRessIESiteQN::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The unit is reached through its own line, never called.
        (void)RessSetIOEnable(*this, TIETeleProp::Call, false, 0, 0);
        Wire();
        break;
    case TNodCommand::Start:
        // A tree saved while the bridge was allowed brings its server back switched on.
        HoldBridge();
        break;
    default:
        break;
    }
}

TNodKelBUS_COM* TNodRessIEBRANTLWan::FindOrMakeCom(int number)
{
    // An existing channel is reused, so wiring a site that already has its channels adds no second
    // pair.
    if (TNodKelBUS_COM* com = Com(number)) return com;
    TNod* made = CreateChildTagged(TNodKelBUS_COM::StaticClass(), "COM" + std::to_string(number), number);
    return made != nullptr ? made->As<TNodKelBUS_COM>() : nullptr;
}

void TNodRessIEBRANTLWan::Wire()
{
    // COM1: the TRSII line of the site's own sessions.
    if (TNodKelBUS_COM* com1 = FindOrMakeCom(kCom1Tag); com1 != nullptr && com1->Network() != nullptr) {
        if (TNodConnexion* line = FirstConnexion(*com1->Network())) {
            // The connection is set up before it is switched on, and the site's Connexion property
            // is then pointed at its path.
            line->Setup(true, kTentaTempo, "", "", "", kLineProtocol, TCnxKind::Customer);
            (void)line->SetBool(true);
            if (TNod* alias = ChildById(TIESiteProp::Connexion); alias != nullptr && alias != this)
                (void)alias->SetValueText(line->GetRootPath());
        }
        SwitchOn(*com1);
    }
    // COM2: one side of the bridge; the LAN's server is the other.
    if (TNodKelBUS_COM* com2 = FindOrMakeCom(kCom2Tag); com2 != nullptr && com2->Network() != nullptr) {
        if (TNodConnexion* side = FirstConnexion(*com2->Network())) {
            // The empty path leaves this side without a partner. WireBridge fills it in only where
            // the bridge is allowed.
            side->Setup(true, kTentaTempo, "", "", "", kBridgeProtocol, TCnxKind::Customer);
            (void)side->SetBool(true);
            // Runs before SwitchOn, so the two ends already name each other when COM2's network
            // and channel come on.
            WireBridge(*side);
        }
        SwitchOn(*com2);
    }
}

void TNodRessIEBRANTLWan::WireBridge(TNodConnexion& com2)
{
    // Tested before the lookup, so that no server connection is created at all while the setting
    // is off.
    if (!BridgeAllowed()) {
        HoldBridge();
        return;
    }
    TNodNet* lan = LocalNetwork();
    if (lan == nullptr) return;
    TNod* found = lan->ChildByName(kBridgeName);
    // A connection already saved under this name is taken over. If the node found there is not a
    // TCP connection, it is left alone and no bridge is made.
    TNodConnexion* made = found != nullptr ? found->As<TNodConnexion>() : lan->NewConnection(kBridgeName);
    auto* bridge = made != nullptr ? made->As<TNodConnexionTCP>() : nullptr;
    if (bridge == nullptr) return;
    // Each side receives the root path of the other. The path stored in the server is also what
    // Bridge later compares to recognise it.
    com2.Setup(true, kTentaTempo, bridge->GetRootPath(), "", "", kBridgeProtocol, TCnxKind::Customer);
    bridge->Setup(true, kTentaTempo, com2.GetRootPath(), "", "", kBridgeProtocol, TCnxKind::MonoServer);
    // The port is set before the server is switched on, so it does not start on another one.
    bridge->SetHotePort(kBridgePort);
    (void)bridge->SetBool(true);
}

void TNodRessIEBRANTLWan::HoldBridge()
{
    if (BridgeAllowed()) return;
    // Bridge returns only a server tied to this site's COM2, so that connection is the only one
    // switched off here.
    if (TNodConnexionTCP* bridge = Bridge(); bridge != nullptr && bridge->IsEnabled()) (void)bridge->SetBool(false);
}

void TNodRessIEBRANTLWan::WriteSiteRows(THTMLPage& html)
{
    TNodRessIESiteQN::WriteSiteRows(html);
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TBrantText::Wiring);
    for (int number = kCom1Tag; number <= kCom2Tag; ++number) {
        TNodKelBUS_COM* com = Com(number);
        // A missing channel still gets its row, with the "no network" text in place of a state.
        html.WriteTextRow("COM" + std::to_string(number), NetworkText(com != nullptr ? com->Network() : nullptr));
    }
    TNodConnexionTCP* bridge = Bridge();
    std::string state = HTMLIntlText(TBrantText::BridgeOff);
    // The port and state are shown only when the bridge exists, is enabled and is allowed. In all
    // other cases the row keeps the "off" text, which names the setting.
    if (bridge != nullptr && bridge->IsEnabled() && BridgeAllowed())
        state = "TCP " + std::to_string(kBridgePort) + " : " + RunStateText(bridge->Status());
    html.WriteTextRow(HTMLIntlText(TBrantText::Bridge), state);
    html.TableEnd();
}

void RegisterBrantClasses(TNodClassRegistry& registry) { registry.Register(TNodRessIEBRANTLWan::StaticClass()); }
