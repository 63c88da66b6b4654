#pragma once

// The networks that sit on the PC's own hardware besides the COM ports, and the hardware folder.
//
//   TNodNetTCPEthernet  the socket network of the PC's LAN; it shows the PC's own address, and the mask
//                       and gateway of the IP network, as dotted texts;
//   TNodHard            the hardware folder "Net": the networks of the station, the system-wide network
//                       monitoring switch (its "Monitor" property) and the platform queries;
//   TNodHard_Win        the folder of this platform: it makes the IP hub "TCPIP" and the LAN network with
//                       its standard services, and names the platform.
//
// The folder owns its children like every node; it installs itself as the reader of the monitoring
// switch while it exists.

#include "ipnet/Net_TCPWin.h"
#include "platform/net/HostAddress.h"
#include "tree/Nod.h"

class THTMLBuffer;

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TNodNetTCPEthernet : public TNodNetIPWindows {
public:
    DORVAN_NOD_CLASS_PROPS(TNodNetTCPEthernet);

    static constexpr std::int32_t kPropHoteIP = 8;
    static constexpr std::int32_t kPropMaskIP = 9;
    static constexpr std::int32_t kPropBridgeIP = 10;

    // The PC's own address: the first IPv4 address of an interface that is up and not the loopback (the
    // loopback address when there is none); 0 when the machine has no IPv4 address at all. Read from the
    // interfaces again only once the kernel has reported a change.
    TIPAddr HostAddress() { return m_hostAddress.Address(); }

    ~TNodNetTCPEthernet() override;
    void StateChanged(TNodCommand kind) override;
    // While the medium is open the program's loop watches for changes of the address: a page that
    // shows it asks the kernel nothing.
    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    void WriteParamSection(THTMLPage& html) override;
    // The machine's three addresses, read as the section reads them.
    [[nodiscard]] bool AddGeneralTabKey(TKeptKeyText& key) override;
    std::string InfoText() const override { return "Ethernet (LAN)"; }

private:
    // The machine's address is read afresh at each read.
    std::string HostAddressText();
    std::string MaskText() const { return IPAddrToText(Mask()); }
    std::string BridgeText() const { return IPAddrToText(Bridge()); }
    void KeepMachineAddress(const QodValue& /*value*/) { }
    THostAddressWatch m_hostAddress;
};

// What the platform says of its network set-up: the host name and the DNS servers (dotted texts of at
// most 15 characters).
struct TNetworkParams {
    std::string hostName;
    std::vector<std::string> dnsServers;
};

class TNodHard : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodHard);
    ~TNodHard() override;

    static constexpr std::int32_t kPropMonitor = 1;
    static constexpr std::uint8_t kDefaultSoftKind = 9;

    [[nodiscard]] bool MonitoringSwitch() const { return m_monitoring; }
    const std::string& ConfigurationFileName() const { return m_configurationFile; }
    TNod* LocalNetwork() const { return m_localNetwork; }
    // The station's software kind: the low byte of the kernel configuration's SKIND (9 unless the settings
    // file says otherwise), or the kind a test gave this folder.
    std::uint8_t SoftKind() const;
    void SetSoftKind(std::uint8_t kind) { m_softKind = kind; }

    // Platform queries; this platform has no built-in modem lines (a COM port's own modem lines are read
    // from its device).
    [[nodiscard]] virtual bool SetModemLine(bool /*on*/) { return false; }
    [[nodiscard]] virtual bool RingInput() { return false; }
    [[nodiscard]] virtual bool CarrierInput() { return false; }
    virtual std::string GetPlatformName() const { return "?"; }

    void StateChanged(TNodCommand kind) override;
    // The page lists the networks; a user of level 3 or more (and at least the folder's write level)
    // adds a network by class, and duplicates or deletes a network that no program code made, each by a
    // POST of the page's own form (a link or a reload changes nothing).
    void WriteHTMLPage(THTMLPage& html) override;
    // The choice panel of the shell: the tree of the networks and their connections ("ITEM" names the
    // connection to mark; the main frame then stays where it is).
    std::string WriteHTMLMenu(THTMLPage& html) override;

    // The classes of the "Add a Network" list that this program holds.
    std::vector<const TNodClass*> AddableNetworkClasses() const;
    // A network of the class under a new name "Net_<n>"; nil for a code that is not one of the list.
    TNod* AddNetwork(std::int32_t classCode);
    // A copy of a user's network under a new name "Net_<n>"; nil for the hub or a built-in network.
    TNod* DuplicateNetwork(TNod& network);
    // A child network that a user may duplicate or delete: neither the hub nor made by program code.
    [[nodiscard]] bool IsUserNetwork(const TNod& node) const;

protected:
    void SetLocalNetwork(TNod* network) { m_localNetwork = network; }

private:
    std::string NewNetworkName(const TNodClass& cls) const;
    TNod* UserNetwork(std::string_view rootPath) const;
    // The posted add, duplicate and delete commands; true when one changed the folder.
    [[nodiscard]] bool ApplyPostedChanges(THTMLBuffer& html);

    bool m_monitoring = true;
    std::string m_configurationFile;
    TNod* m_localNetwork = nullptr;
    std::optional<std::uint8_t> m_softKind;
};

class TNodHard_Win : public TNodHard {
public:
    DORVAN_NOD_CLASS(TNodHard_Win);

    // The station's field bus: on a Brant station (kind 1) the slave network "KelBUS" (ID 4) switched on, on
    // the stations of kinds 3, 6, 7, 10 and 13 the master network "KelBUS" switched off, both on
    // "COM1|96000"; none on the others. The classes come from the registry (the field bus sits above this
    // folder): a program without them has no field bus network.
    static constexpr std::int32_t kFieldBusId = 4;
    static constexpr std::string_view kFieldBusName = "KelBUS";
    static constexpr std::string_view kFieldBusFormat = "COM1|96000";
    static constexpr std::int32_t kKelbusMasterCode = 97;
    static constexpr std::int32_t kKelbusSlaveCode = 98;

    // The machine it runs on: a PC under Linux.
    std::string GetPlatformName() const override { return "PC Linux"; }
    void StateChanged(TNodCommand kind) override;

    // The host name and the DNS servers of the machine's resolver configuration; 0 on success, else an
    // error number and no servers.
    static int ReadNetworkParams(TNetworkParams& params, const std::string& resolverFile = "/etc/resolv.conf");

private:
    void CreateFieldBus();
};

constexpr int kTextNetworkEthernet = 89025;
constexpr int kTextNetworkFolder = 89281;

void RegisterHardClasses(TNodClassRegistry& registry);
