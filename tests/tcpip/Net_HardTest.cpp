// The Ethernet network's addresses and the hardware folder: what it makes, its monitoring switch, its page.

#include "tcpip/Net_Hard.h"

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "kernel/K2Intl.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "tcpip/TCPIP.h"
#include "tcpip/TcpipContext.h"
#include "tree/Nod.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own IP context, fake clock and node tree. hard is a bare pointer into the
// tree that root owns, so it must not be followed once root has been reset.
class NetHard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Captions and page texts are compared in English below, so the language is set before the
        // tree is built; TearDown sets French again for whatever runs next in the process.
        IntlSetLanguage(kLanguageEnglish);
        root = TNodRoot::Create(false);
        hard = static_cast<TNodHard_Win*>(TNod::Create(TNodHard_Win::StaticClass(), "Net", *root));
    }
    void TearDown() override
    {
        // The tree goes here, while tcpipContext and clock still exist, since members are
        // destroyed only after TearDown. Some tests have already reset root by then.
        root.reset();
        IntlSetLanguage(kLanguageFrench);
    }
    TTcpipContext tcpipContext;
    TFakeClock clock;
    TNodRootOwner root;
    TNodHard_Win* hard = nullptr;
};

TEST_F(NetHard, IsTheHardwareFolderOfItsOwnIpContextOnly)
{
    ASSERT_EQ(TNodHard::Global(), hard);
    {
        // While inner is in scope it is the current context, so Global() answers for it and not
        // for the fixture's context, which still holds hard.
        TTcpipContext inner;
        EXPECT_EQ(TNodHard::Global(), nullptr) << "a fresh context starts without a folder";
        TNodRootOwner otherRoot = TNodRoot::Create(false);
        TNod* other = TNod::Create(TNodHard_Win::StaticClass(), "Net", *otherRoot);
        EXPECT_EQ(TNodHard::Global(), other);
        // The tree is freed while inner is still current. The null that follows therefore comes
        // from the folder leaving, not from the context ending.
        otherRoot.reset();
        EXPECT_EQ(TNodHard::Global(), nullptr) << "a freed folder leaves its context";
    }
    EXPECT_EQ(TNodHard::Global(), hard) << "the outer context kept its own";
    root.reset();
    EXPECT_EQ(TNodHard::Global(), nullptr);
}

TEST_F(NetHard, MakesTheHubAndTheLanWithItsServicesAndKeepsTheMonitoringSwitch)
{
    EXPECT_EQ(TNodHard::Global(), hard);
    EXPECT_EQ(hard->GetPlatformName(), "PC Windows");
    EXPECT_EQ(TNod::ClassCode(hard->Class()), 7);
    TNod* hub = hard->ChildById(2);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->GetName(), "TCPIP");
    EXPECT_TRUE(hub->IsOfClass(TNodTCPIP::StaticClass()));
    auto* lan = hard->ChildById(3)->As<TNodNetTCPEthernet>();
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->GetName(), "LAN");
    EXPECT_EQ(hard->LocalNetwork(), lan);
    EXPECT_TRUE(lan->IsOn());
    for (const char* service : { "FTP", "TELNET", "HTTP", "QOP", "SMTP", "DNS" }) {
        TNod* node = lan->ChildByName(service);
        ASSERT_NE(node, nullptr) << service;
        // The comparison gives the expected switch: true for FTP and the others, false for SMTP
        // alone, which starts off. Wrapping the name in std::string compares the text and not two
        // pointers.
        EXPECT_EQ(node->GetBool(), std::string(service) != "SMTP") << service;
    }
    EXPECT_EQ(hard->ChildByName("KelBUS"), nullptr) << "software kind 9 has no field bus";
    EXPECT_FALSE(hard->RingInput());
    EXPECT_FALSE(hard->CarrierInput());

    EXPECT_TRUE(hard->GetPropBool(TNodHard::kPropMonitor));
    EXPECT_TRUE(NetMonitoringOn());
    EXPECT_TRUE(hard->SetPropBool(TNodHard::kPropMonitor, false));
    EXPECT_FALSE(NetMonitoringOn());
    // The property was left at false, so monitoring reading true afterwards shows that it is on
    // whenever no folder answers for it.
    root.reset();
    EXPECT_TRUE(NetMonitoringOn()) << "the folder's reader goes with it";
}

TEST_F(NetHard, TheEthernetNetworkShowsTheMachinesAddressesReadOnly)
{
    auto* lan = hard->ChildById(3)->As<TNodNetTCPEthernet>();
    EXPECT_EQ(TNod::ClassCode(lan->Class()), 513);
    EXPECT_EQ(TNod::ClassCaption(lan->Class()), "Network Ethernet (LAN)");
    EXPECT_EQ(lan->GetPropName(8), "HoteIP");
    EXPECT_EQ(lan->GetPropName(9), "MaskIP");
    EXPECT_EQ(lan->GetPropName(10), "BridgeIP");
    TIPAddr host = TNodNetTCPEthernet::HostAddress();
    EXPECT_NE(host, 0u) << "every machine has at least its loopback address";
    EXPECT_EQ(lan->GetPropText(8), IPAddrToText(host));
    EXPECT_EQ(lan->Address(), host);
    // Mask and gateway are set through the object's own methods, and the properties then show them
    // as text. The later write through property 10 leaves the gateway as it was.
    lan->SetMask(IPAddrFromText("255.255.255.0"));
    lan->SetBridge(IPAddrFromText("192.168.1.254"));
    EXPECT_EQ(lan->GetPropText(9), "255.255.255.0");
    EXPECT_EQ(lan->GetPropText(10), "192.168.1.254");
    (void)lan->SetPropText(10, "1.2.3.4");
    EXPECT_EQ(lan->GetPropText(10), "192.168.1.254");
}

TEST_F(NetHard, NetworkParamsComeFromTheResolverConfiguration)
{
    TTempFolder folder;
    folder.Write("resolv.conf",
        "# comment\nnameserver 10.0.0.53\nsearch example\nnameserver 8.8.4.4\n"
        "nameserver 2001:db8::1\nnameserver 300.1.1.1\n");
    TNetworkParams params;
    EXPECT_EQ(TNodHard_Win::ReadNetworkParams(params, folder.File("resolv.conf")), 0);
    EXPECT_EQ(params.dnsServers, (std::vector<std::string> { "10.0.0.53", "8.8.4.4" }));
    EXPECT_FALSE(params.hostName.empty());
    // The same params still holds two servers from the first call, so the empty list afterwards
    // proves that a failed read clears old results.
    EXPECT_NE(TNodHard_Win::ReadNetworkParams(params, folder.File("missing")), 0);
    EXPECT_TRUE(params.dnsServers.empty());
}

TEST_F(NetHard, PagesListTheNetworksAndShowTheAddresses)
{
    // The folder makes TCPIP and LAN by itself; COM is added by hand so that the page has a
    // network of another kind to list.
    auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *hard));
    ASSERT_NE(com, nullptr);
    TWebTestRequest request(*root);
    request.Path("/Net").UserLevel(4);
    std::string page = request.Run();
    EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
    // Spaces inside labels are written to the page as non-breaking entities, so the searched texts
    // carry them too. A failure prints the whole page.
    for (const char* text : { "Legend", "Label", "Kind", "Status", "TCPIP", "LAN", "COM", "Network&nbsp;COM",
             "Network&nbsp;Ethernet&nbsp;(LAN)", "PC&nbsp;Windows" })
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;

    TWebTestRequest lanRequest(*root);
    lanRequest.Path("/Net/LAN").UserLevel(4);
    std::string lanPage = lanRequest.Run();
    EXPECT_EQ(lanRequest.Outcome(), TWebOutcome::Page);
    for (const char* text : { "IP&nbsp;Address", "Subnet&nbsp;Mask", "Default&nbsp;Gateway" })
        EXPECT_NE(lanPage.find(text), std::string::npos) << text << "\n" << lanPage;
}

} // namespace
