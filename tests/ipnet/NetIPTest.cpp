// IP networks and TCP connection nodes without traffic: address properties, the standard services, the
// connection's parameter record, its page section, channel sharing, the send limit, idle rules and the
// hub's interface table and name cache.

#include "html/HTMLBuffer.h"
#include "ipnet/TcpipFixtures.h"

#include <gtest/gtest.h>

namespace {

using AddressProperty = TTcpipTest;

TEST_F(AddressProperty, DottedTextsAreStoredCanonicallyAndHostNamesWaitForTheCache)
{
    TNodConnexionTCP* cnx = AddConnexion("C", kClientProtocol, TCnxKind::Customer, 0, 1000, "");
    TNodPropAddIPDNS* prop = cnx->DestIPProp();
    ASSERT_NE(prop, nullptr);

    struct TCase {
        const char* written;
        const char* stored;
        TIPAddr address;
        bool known;
    };
    const TCase cases[] = {
        { "010.001.002.003", "10.1.2.3", 0x0A010203, true },
        { "  192.168.1.20 ", "192.168.1.20", 0xC0A80114, true },
        { "0.0.0.0", "0.0.0.0", 0, true },
        { "", "", 0, true },
        { " plc.example.org ", "plc.example.org", 0, false },
    };
    for (const TCase& c : cases) {
        cnx->SetDestIP(c.written);
        EXPECT_EQ(prop->Text(), c.stored) << c.written;
        // Starts at 1 so that an expected 0 proves that the call wrote it, even when it returns
        // false.
        TIPAddr address = 1;
        EXPECT_EQ(prop->GetAddress(address), c.known) << c.written;
        EXPECT_EQ(address, c.address) << c.written;
        // The parameter record has no flag for an unresolved name: it simply carries address 0.
        EXPECT_EQ(cnx->GetParams().RemoteAddress, c.address) << c.written;
    }

    // The hub resolves the name: the property then gives its address.
    hub->DnsAnswer("PLC.example.org", 0x0A000001, TStatus::Ok);
    TIPAddr address = 0;
    // The property still holds the last text of the table, "plc.example.org". The answer came with
    // "PLC" in capitals, so names match whatever their case, and the node did not have to be set
    // again.
    EXPECT_TRUE(prop->GetAddress(address));
    EXPECT_EQ(address, 0x0A000001u);
    EXPECT_EQ(cnx->GetParams().RemoteAddress, 0x0A000001u);
}

TEST_F(AddressProperty, PlainAddressPropertyReadsTheFirstFourFields)
{
    TNod* folder = Add<TNodFolder>(*root, "F");
    TNod* node = folder->AddPropNamed(3, TNodPropAddIP::StaticClass(), 0xB7, "DNS1");
    ASSERT_NE(node, nullptr);
    auto* prop = static_cast<TNodPropAddIP*>(node);
    QodValue value;
    // "001" is read as 1 and 300 is capped at 255, the last byte of 0xC0A801FF. Reading the value
    // back gives the canonical text of that address, not the text written.
    QodSetString(value, "192.168.001.300");
    ASSERT_TRUE(prop->SetValue(value));
    EXPECT_EQ(prop->Address(), 0xC0A801FFu);
    QodValue back;
    ASSERT_TRUE(prop->GetValue(back));
    EXPECT_EQ(QodValueToText(back), "192.168.1.255");
}

using Services = TTcpipTest;

TEST_F(Services, TheLanMakesSixServicesAndTheModemNetworksOneDisabledQopServer)
{
    (void)net->SetBool(false); // nothing listens while the services are looked at
    Run(20);
    // The override must be in place before the services are made; the table below therefore
    // expects 8080 for HTTP.
    TNodNetIP::ServicePortOverrides()["HTTP"] = 8080;
    net->CreateServices(kLanServicesCreate, kLanServicesEnable);

    struct TRow {
        const char* name;
        std::uint8_t protocol;
        TCnxKind kind;
        std::int32_t hotePort;
        std::int32_t destPort;
        bool enabled;
    };
    // Servers have a local port and no destination port. The two customers, SMTP and DNS, use the
    // same number for both, and SMTP is made but left disabled.
    const TRow rows[] = {
        { "FTP", 10, TCnxKind::MultiServer, 21, 0, true },
        { "TELNET", 1, TCnxKind::MultiServer, 23, 0, true },
        { "HTTP", 8, TCnxKind::MultiServer, 8080, 0, true },
        { "QOP", 3, TCnxKind::MultiServer, 81, 0, true },
        { "SMTP", 9, TCnxKind::Customer, 25, 25, false },
        { "DNS", 12, TCnxKind::Customer, 53, 53, true },
    };
    std::vector<std::string> names;
    // Walks the children in their order under the network, so the comparison checks the order of
    // creation as well as the names.
    for (TNod* child = net->FirstChildOfClass(TNodConnexionTCP::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodConnexionTCP::StaticClass()))
        names.push_back(child->GetName());
    EXPECT_EQ(names, (std::vector<std::string> { "FTP", "TELNET", "HTTP", "QOP", "SMTP", "DNS" }));
    for (const TRow& row : rows) {
        auto* cnx = static_cast<TNodConnexionTCP*>(net->ChildByName(row.name));
        ASSERT_NE(cnx, nullptr) << row.name;
        EXPECT_EQ(cnx->Params().ProtocolId, row.protocol) << row.name;
        EXPECT_EQ(cnx->Params().Kind, row.kind) << row.name;
        EXPECT_EQ(cnx->HotePort(), row.hotePort) << row.name;
        EXPECT_EQ(cnx->DestPort(), row.destPort) << row.name;
        EXPECT_EQ(cnx->IsEnabled(), row.enabled) << row.name;
        // Servers start by themselves; customers wait to be started.
        EXPECT_EQ(cnx->AutoStart(), row.kind != TCnxKind::Customer) << row.name;
        EXPECT_EQ(cnx->TentaTempo(), 4) << row.name;
        EXPECT_EQ(cnx->FindNetwork(), net) << row.name;
    }

    // Made again: found, not doubled.
    net->CreateServices(kLanServicesCreate, kLanServicesEnable);
    // CreateServices can be repeated: a service that exists is kept, so the count stays at 6.
    EXPECT_EQ(net->CountChildrenOfClass(TNodConnexionTCP::StaticClass()), 6);

    auto* wan = Add<TNodNetIPWindows>(*root, "WAN");
    wan->CreateServices(kWanServicesCreate, kWanServicesEnable);
    // Fatal on purpose: the checks that follow rely on QOP being the one service made here.
    ASSERT_EQ(wan->CountChildrenOfClass(TNodConnexionTCP::StaticClass()), 1);
    auto* qop = static_cast<TNodConnexionTCP*>(wan->ChildByName("QOP"));
    ASSERT_NE(qop, nullptr);
    EXPECT_FALSE(qop->IsEnabled());
    EXPECT_EQ(qop->HotePort(), 81);
    EXPECT_EQ(qop->Params().Kind, TCnxKind::MultiServer);
}

using ConnexionTCP = TTcpipTest;

TEST_F(ConnexionTCP, ParameterRecordCarriesTheIpFields)
{
    TNodConnexionTCP* cnx = AddConnexion("C", kClientProtocol, TCnxKind::Customer, 4000, 502, "10.1.2.3");
    ConnParams record = cnx->GetParams();
    // Marks the record as carrying IP fields; the channel tests below, which build their record by
    // hand, set it themselves.
    EXPECT_EQ(record.IPMarker, 1);
    EXPECT_EQ(record.LocalPort, 4000);
    EXPECT_EQ(record.RemotePort, 502);
    EXPECT_EQ(record.RemoteAddress, 0x0A010203u);
    EXPECT_EQ(record.UDP, 0);
    EXPECT_EQ(record.ProtocolId, kClientProtocol);

    // Ports outside 16 bits are no port at all rather than another port.
    cnx->SetHotePort(70000);
    // Cut down to 16 bits, 70000 would become port 4464 and -1 port 65535, both valid numbers of
    // other ports. Both must read as 0 instead.
    cnx->SetDestPort(-1);
    // The record is a copy, so it has to be fetched again to show the new ports.
    record = cnx->GetParams();
    EXPECT_EQ(record.LocalPort, 0);
    EXPECT_EQ(record.RemotePort, 0);
}

TEST_F(ConnexionTCP, UdpComesFromTheProtocolFlags)
{
    TNodConnexionTCP* always = AddConnexion("D", kUdpProtocol, TCnxKind::Customer, 53, 53, "10.0.0.1");
    (void)always->SetPropBool(TCnxTCPProp::UDP, false);
    // The property was just set to false, yet the record says UDP: for this protocol the flags
    // outrank the property.
    EXPECT_EQ(always->GetParams().UDP, 1) << "0x80 without 0x100: always UDP";

    TNodConnexionTCP* choice = AddConnexion("E", kUdpChoiceProtocol, TCnxKind::Customer, 0, 161, "10.0.0.1");
    EXPECT_EQ(choice->GetParams().UDP, 0);
    (void)choice->SetPropBool(TCnxTCPProp::UDP, true);
    // Here the protocol leaves the choice open, so the record follows the property both ways.
    EXPECT_EQ(choice->GetParams().UDP, 1);

    TNodConnexionTCP* stream = AddConnexion("F", kClientProtocol, TCnxKind::Customer, 0, 1, "10.0.0.1");
    (void)stream->SetPropBool(TCnxTCPProp::UDP, true);
    // A protocol that offers no UDP ignores the property, even when it is set.
    EXPECT_EQ(stream->GetParams().UDP, 0);
}

TEST_F(ConnexionTCP, SwitchingKindOnThePageClearsTheOtherRolesFields)
{
    TNodConnexionTCP* cnx = AddConnexion("C", kClientProtocol, TCnxKind::Customer, 4000, 502, "10.1.2.3");
    THTMLBuffer html;
    // The section compares the node's kind with the one it showed last, so this first call is
    // needed to give the later ones something to compare with.
    cnx->WriteParamSection(html, 0); // first showing: nothing to compare with, nothing cleared
    EXPECT_EQ(cnx->HotePort(), 4000);

    cnx->SetKind(TCnxKind::MultiServer);
    cnx->WriteParamSection(html, 0);
    // A server has no destination, so the remote port and address go while its own port 4000
    // stays.
    EXPECT_EQ(cnx->DestPort(), 0);
    EXPECT_EQ(cnx->DestIPProp()->Text(), "");
    EXPECT_EQ(cnx->HotePort(), 4000);

    // Set before the kind changes back, to show that the switch to customer clears the server's
    // local port but spares the destination port.
    cnx->SetDestPort(9);
    cnx->SetKind(TCnxKind::Customer);
    cnx->WriteParamSection(html, 0);
    EXPECT_EQ(cnx->HotePort(), 0);
    EXPECT_EQ(cnx->DestPort(), 9);

    // UDP always on (0x80): forced and not saved; no flag: forced off.
    cnx->WriteParamSection(html, 0x80);
    EXPECT_TRUE(cnx->GetPropBool(TCnxTCPProp::UDP));
    cnx->WriteParamSection(html, 0);
    // The call before this one had left UDP on, so this shows that the section really turns it off
    // rather than leaving it alone.
    EXPECT_FALSE(cnx->GetPropBool(TCnxTCPProp::UDP));
}

using ChannelRules = TTcpipTest;

TEST_F(ChannelRules, AClientWithoutLocalPortNeverSharesAChannel)
{
    ConnParams record = ConnParamsInit(0, kClientProtocol, "", TCnxKind::Customer, 0, "", "", "");
    record.IPMarker = 1;
    record.RemoteAddress = 0x7F000001;
    record.RemotePort = 9;
    // Two reasons forbid sharing here: the channel has no handler, and its record has local port
    // 0.
    TCvTCPWin channel(record);
    EXPECT_FALSE(channel.Matches(record)) << "no handler, and local port 0";
    record.LocalPort = 4000;
    // Built from the changed record, with a handler: now nothing stands against sharing for an
    // equal record.
    TCvTCPWin shared(record);
    (void)shared.AdoptHandler(NetProtocolClass(kClientProtocol).CreateHandler(record));
    EXPECT_TRUE(shared.Matches(record));
    ConnParams other = record;
    other.RemotePort = 10;
    EXPECT_FALSE(shared.Matches(other));
    // Starts again from the full record, so that the local port is the one field that differs in
    // this check.
    other = record;
    other.LocalPort = 0;
    EXPECT_FALSE(shared.Matches(other));
}

TEST_F(ChannelRules, SendWaitsBeyond64KBUnsentAndLeavesTheCallersBytes)
{
    ConnParams record = ConnParamsInit(0, kClientProtocol, "", TCnxKind::Customer, 0, "", "", "");
    // The network owns the channel; the test keeps a reference, valid as long as the network holds
    // it.
    auto& channel = static_cast<TCvTCPWin&>(net->AdoptChannel(std::make_unique<TCvTCPWin>(record)));
    TMessagerie& handler = channel.AdoptHandler(NetProtocolClass(kClientProtocol).CreateHandler(record));

    TBuffer empty;
    EXPECT_EQ(channel.Send(empty, handler), TStatus::Ok);

    TBuffer block;
    block.AddStr(std::string(65535, 'a'));
    EXPECT_EQ(channel.Send(block, handler), TStatus::Ok);
    EXPECT_TRUE(block.IsEmpty());
    block.AddStr("b");
    // The limit is checked against what is already unsent, before the new bytes are added. 65535
    // is below it, so the byte is taken and the total reaches 65536.
    EXPECT_EQ(channel.Send(block, handler), TStatus::Ok) << "65535 unsent is under the limit";
    EXPECT_EQ(channel.Unsent(), 65536u);
    block.AddStr("c");
    // At 65536 unsent bytes the call takes nothing: "c" stays in the caller's buffer, to be
    // offered again later, and the total does not change.
    EXPECT_EQ(channel.Send(block, handler), TStatus::Wait);
    EXPECT_EQ(block.ToString(), "c");
    EXPECT_EQ(channel.Unsent(), 65536u);
    EXPECT_FALSE(channel.SendDrained());
    channel.ClearSend();
    EXPECT_TRUE(channel.SendDrained());
}

TEST_F(ChannelRules, AChannelWithoutHandlerIsIdleWhenDrainedOrStalledFor60Seconds)
{
    ConnParams record = ConnParamsInit(0, kClientProtocol, "", TCnxKind::Customer, 0, "", "", "");
    auto& channel = static_cast<TCvTCPWin&>(net->AdoptChannel(std::make_unique<TCvTCPWin>(record)));
    EXPECT_TRUE(channel.IsIdle()) << "no handler and nothing to send";

    // Written straight into the channel's buffer, so there is something to send but no handler and
    // no progress.
    channel.SendBuffer()->AddStr("pending");
    EXPECT_FALSE(channel.IsIdle());
    clock.Advance(59000);
    EXPECT_FALSE(channel.IsIdle());
    // 59 s and 2 s make 61 s without progress, which crosses the limit of 60.
    clock.Advance(2000);
    EXPECT_TRUE(channel.IsIdle()) << "no progress for 60 s";

    TMessagerie& handler = channel.AdoptHandler(NetProtocolClass(kClientProtocol).CreateHandler(record));
    (void)handler;
    // The bytes are still stalled after 61 s, so it is the handler alone that makes the
    // difference.
    EXPECT_FALSE(channel.IsIdle()) << "a handler keeps its channel";
}

TEST_F(ChannelRules, AnEventForASocketTheChannelDoesNotHoldIsIgnored)
{
    ConnParams record = ConnParamsInit(0, kClientProtocol, "", TCnxKind::Customer, 0, "", "", "");
    auto& channel = static_cast<TCvTCPWin&>(net->AdoptChannel(std::make_unique<TCvTCPWin>(record)));
    for (const TSocketEventKind kind : { TSocketEventKind::Read, TSocketEventKind::Close, TSocketEventKind::Connect }) {
        // The number belongs to no socket of this channel. Even a close or a connect result that
        // carries a reset error must leave the channel open.
        channel.HandleSocketEvent(TSocketNotice { 999999, kind, kWsaEConnReset });
        EXPECT_FALSE(channel.IsClosed());
    }
}

using Hub = TTcpipTest;

TEST_F(Hub, RegistersUpTo32InterfacesAndTakesThemDown)
{
    EXPECT_EQ(net->InterfaceIndex(), 1);
    EXPECT_EQ(hub->GetInterface(1), net);
    std::vector<TNodNetIPWindows*> more;
    // The fixture's own network holds index 1, so these are N2 to N33: more[0] has index 2,
    // more[30] index 32, and more[31] finds the table full.
    for (int i = 2; i <= 33; ++i) more.push_back(Add<TNodNetIPWindows>(*root, "N" + std::to_string(i)));
    EXPECT_EQ(more[30]->InterfaceIndex(), 32);
    EXPECT_EQ(more[31]->InterfaceIndex(), 0) << "a 33rd network takes no part";

    net->SetAddress(0xC0A80105);
    net->InterfaceUp();
    EXPECT_TRUE(net->IsUp());
    EXPECT_TRUE(hub->InterfaceIsUp(1)) << hub->GetInterface(1) << " " << net;
    EXPECT_EQ(hub->FindInterface(0xC0A80163), 1) << "class C network of the address";
    EXPECT_EQ(hub->FindInterface(0x0A000001), 0);
    // The mask leaves blocks of four addresses: 5 falls into the block from 4 and 99 into the
    // block from 96, so the same address no longer matches.
    net->SetMask(0xFFFFFFFC);
    EXPECT_EQ(hub->FindInterface(0xC0A80163), 0);

    // Closing the medium takes the interface down.
    (void)net->SetBool(false);
    Run(30);
    EXPECT_FALSE(net->IsUp());
    EXPECT_FALSE(hub->PurgeRequested()) << "the purge was carried out at the hub's tick";

    // N2 is destroyed here, so more[0] must not be used afterwards; its slot in the table has to
    // be empty, not pointing at the old network.
    ASSERT_TRUE(root->DeleteChild(more[0]));
    EXPECT_EQ(hub->GetInterface(2), nullptr) << "a network that goes leaves its entry";
}

TEST_F(Hub, NameCacheKeepsOneEntryPerNameAndRemembersNamesThatDoNotExist)
{
    // Starts at 7 so that the 0 expected below proves that a failed lookup clears the address.
    TIPAddr address = 7;
    EXPECT_FALSE(hub->LookupName("scada.example", address));
    EXPECT_EQ(address, 0u);
    EXPECT_FALSE(hub->LookupName("SCADA.example", address));
    int used = 0;
    // Slots are numbered from 1, and an empty name marks a free one. Two lookups that differ in
    // capitals must fill a single slot.
    for (int slot = 1; slot <= TNodTCPIP::kDnsCacheSize; ++slot) used += hub->DnsEntry(slot).name.empty() ? 0 : 1;
    EXPECT_EQ(used, 1);
    // Still 1 after two lookups: the second found the question pending and did not count as a new
    // attempt.
    EXPECT_EQ(hub->DnsEntry(1).attempt, 1);

    hub->DnsAnswer("scada.example", 0, TStatus::No);
    EXPECT_FALSE(hub->LookupName("scada.example", address));
    EXPECT_EQ(hub->DnsEntry(1).attempt, 0) << "settled as not existing, not asked again";
    // 3601 s of faked time, after which the stored "does not exist" has lapsed and the next lookup
    // starts a new attempt.
    Run(3601 * 1000);
    EXPECT_FALSE(hub->LookupName("scada.example", address));
    EXPECT_EQ(hub->DnsEntry(1).attempt, 1) << "expired: asked again";
    hub->DnsAnswer("scada.example", 0x0A0B0C0D, TStatus::Ok);
    // The same entry turns from not existing to known, and the lookup now gives the address at
    // once.
    EXPECT_TRUE(hub->LookupName("scada.example", address));
    EXPECT_EQ(address, 0x0A0B0C0Du);
}

} // namespace
