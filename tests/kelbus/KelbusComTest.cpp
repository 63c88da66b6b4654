// The serial channels of KelBUS modules without a line: the channels a site makes by catalogue row and the
// network each puts on its port, the port the network opens there, the blocks and settings in the site's
// polls (one serial channel a turn, each answer given to the channel its header names), and the settings
// sent again after the module was lost. Answers are handed to the site as the network hands them.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kelbus/KelbusSiteFixture.h"
#include "kelbus/Mess_Visual.h"
#include "kelbus/Ress_GSM.h"
#include "kelbus/Ress_KelBUS_Nexa.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "line/Net_U.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "tree/NodText.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> values) { return KelbusBytes(values); }

class KelbusCom : public TKelbusSiteTest {
protected:
    TNodRessKelBusSite* MakeRow(int row, std::uint32_t id, int com = -1)
    {
        TKelbusIdentity identity = KelbusModuleIdentity(row, id);
        if (com >= 0) identity.com = static_cast<std::uint8_t>(com);
        return modules->SiteForIdentity(identity);
    }
    static TNodKelBUS_COM* Com(TNod& site, int n)
    {
        return dynamic_cast<TNodKelBUS_COM*>(site.ChildByName("COM" + std::to_string(n)));
    }
    // The site's next prepared request, taken as the network takes it.
    static std::string Take(TNodRessKelBusSite& site) { return site.TakeRequest(); }
    // The module's answer to the request just taken.
    void Answer(TNodRessKelBusSite& site, std::uint8_t control, const std::string& data)
    {
        site.StoreAnswer(KelbusMakeFrame(control, site.ModuleId(), data));
        Run(100);
    }
    // A site made from an identification answer counts as connected at once.
    void Connect(TNodRessKelBusSite& site)
    {
        Run(100);
        ASSERT_TRUE(site.Connected());
    }
};

TEST_F(KelbusCom, ChannelsAndTheirNetworksByRow)
{
    struct TCase {
        int row;
        int com; // COM count given to the identity
        std::int32_t net1; // class code of COM1's network
        std::int32_t net2; // class code of COM2's network, 0 without COM2
    };
    const std::int32_t plain = TNodNetCom::StaticClass().Code();
    for (const TCase c : {
             TCase { 31, 2, plain, plain },
             TCase { 28, 1, TNodNetComVisual::kClassCode, 0 },
             TCase { 32, 2, plain, TNodNetModemGSM::StaticClass().Code() },
             TCase { 36, 1, TNodNetModemLS::StaticClass().Code(), 0 },
             TCase { 37, 2, TNodNetBRANTLWan::StaticClass().Code(), TNodNetBRANTLWan::StaticClass().Code() },
             TCase { 40, 1, TNodNetModemGSM::StaticClass().Code(), 0 },
             TCase { 41, 2, plain, TNodNetU::StaticClass().Code() },
         }) {
        SCOPED_TRACE(c.row);
        TNodRessKelBusSite* site = MakeRow(c.row, static_cast<std::uint32_t>(0x1000 + c.row), c.com);
        ASSERT_NE(site, nullptr);
        for (int n = 1; n <= 2; ++n) {
            TNodKelBUS_COM* com = Com(*site, n);
            const std::int32_t code = n == 1 ? c.net1 : c.net2;
            if (code == 0) {
                EXPECT_EQ(com, nullptr);
                continue;
            }
            ASSERT_NE(com, nullptr) << n;
            EXPECT_EQ(com->ComNumber(), n);
            EXPECT_EQ(com->Row(), c.row);
            EXPECT_EQ(com->CreationTag(), site->ChannelCount() - c.com + n); // after the I/O channels
            ASSERT_NE(com->Network(), nullptr);
            EXPECT_EQ(com->Network()->GetClassCode(), code);
            // RS485 only where a plain COM network runs.
            EXPECT_EQ(com->ChildById(TNodKelBUS_COM::kPropRS485) != nullptr, code == plain);
        }
    }
    // The plain network has no port of the PC: its line is the module's.
    auto* net = dynamic_cast<TNodNetCom*>(Com(*MakeRow(31, 0x1031), 1)->Network());
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->Settings().port, 0);
    EXPECT_EQ(net->Settings().baud, 6);
    // It is named after its channel.
    EXPECT_EQ(net->GetCaption(), NodText::Cut(net->Parent()->GetCaption() + ".Net", kNodCaptionMax));
    // Moved out of the channel, it is a network of its own again; moved back, the channel's.
    TNod* channel = net->Parent();
    ASSERT_TRUE(net->MoveTo(root.get(), false, "Net"));
    EXPECT_EQ(net->GetCaption(), net->GetName());
    ASSERT_TRUE(net->MoveTo(channel, false, "Net"));
    EXPECT_EQ(net->GetCaption(), NodText::Cut(channel->GetCaption() + ".Net", kNodCaptionMax));
    // A module with I/O and a serial channel: the channel comes last, after the analogue groups.
    TNodRessKelBusSite* terminal = MakeRow(28, 0x2800);
    ASSERT_NE(terminal, nullptr);
    EXPECT_NE(terminal->ChildByName("AI1"), nullptr);
    EXPECT_EQ(Com(*terminal, 1)->CreationTag(), 2);
    EXPECT_EQ(terminal->ChannelCount(), 2);
}

TEST_F(KelbusCom, TheNetworkOpensThePortTheChannelHosts)
{
    TNodRessKelBusSite* site = MakeRow(31, 0x3100);
    TNodKelBUS_COM* com = Com(*site, 1);
    ASSERT_NE(com, nullptr);
    auto* net = dynamic_cast<TNodNetCom*>(com->Network());
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(com->Port(), nullptr);
    // The channel switched on switches its network on, and the network's port is the channel's.
    ASSERT_TRUE(com->SetBool(true));
    Run(50);
    EXPECT_TRUE(net->GetBool());
    ASSERT_NE(net->Port(), nullptr);
    EXPECT_EQ(net->Port(), com->Port());
    EXPECT_EQ(net->Port()->OpenStatus(), TStatus::Ok);
    EXPECT_EQ(net->Port()->RxSize(), TComKelB::kRingSize);
    // The network switched off: the channel follows, the port goes and the channel knows it.
    ASSERT_TRUE(net->SetBool(false));
    Run(50);
    EXPECT_FALSE(com->Enabled());
    EXPECT_EQ(com->Port(), nullptr);
    // Freeing the site with its channel and an open port leaves nothing dangling.
    ASSERT_TRUE(com->SetBool(true));
    Run(50);
    ASSERT_NE(com->Port(), nullptr);
    modules->DeleteSites();
    Run(50);
}

TEST_F(KelbusCom, BlocksInThePollsOneChannelATurn)
{
    TNodRessKelBusSite* site = MakeRow(31, 0x3100); // two serial channels, no I/O
    ASSERT_NO_FATAL_FAILURE(Connect(*site));
    TNodKelBUS_COM* com1 = Com(*site, 1);
    TNodKelBUS_COM* com2 = Com(*site, 2);
    ASSERT_TRUE(com1->SetBool(true));
    Run(50);
    ASSERT_NE(com1->Port(), nullptr);

    // Switched on: COM1's settings go first, as code 9 (9600 bauds, 8 data bits, no parity, 1 stop bit).
    std::string request;
    for (int i = 0; i < 4 && KelbusCodeOf(static_cast<std::uint8_t>(request.empty() ? 0 : request[0])) != 9; ++i) {
        Run(100);
        request = Take(*site);
        Answer(*site, 0x44, Bytes({ 0x00 }));
    }
    ASSERT_EQ(request.substr(6), Bytes({ 0x20, 0xBB, 0x04, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(static_cast<std::uint8_t>(request[0]), 9);

    // Bytes waiting on COM1's port travel in its turns only; COM2's turns carry its header alone.
    ASSERT_EQ(com1->Port()->WriteStr("ATI\r"), TStatus::Ok);
    std::string sent;
    int com2Turns = 0;
    for (int i = 0; i < 4; ++i) {
        Run(100);
        request = Take(*site);
        ASSERT_GE(request.size(), 7u);
        EXPECT_EQ(static_cast<std::uint8_t>(request[0]), 4);
        const auto header = static_cast<std::uint8_t>(request[6]);
        if ((header & 0x80) != 0) {
            ++com2Turns;
            EXPECT_EQ(request.size(), 7u);
            // COM2's answer (bit 7) goes to COM2, which has no port: nothing reaches COM1.
            Answer(*site, 0x44, Bytes({ 0x80 | ((header & 0x40) ^ 0x40), 'x' }));
            continue;
        }
        sent += request.substr(7);
        // Acknowledged (toggle turned), with the module's bytes for the port.
        Answer(*site, 0x44, Bytes({ (header & 0x40) ^ 0x40, 'O', 'K' }));
    }
    EXPECT_EQ(com2Turns, 2);
    EXPECT_EQ(sent, "ATI\r");
    std::uint8_t b = 0;
    std::string received;
    // The network took the bytes into its receive buffer (no connection runs: they were dropped) or they
    // wait in the port: either way COM2's 'x' never reached COM1.
    while (com1->Port()->ReadByte(b) == TStatus::Ok) received += static_cast<char>(b);
    EXPECT_EQ(received.find('x'), std::string::npos);
    EXPECT_EQ(com2->Exchange().Block(), "");
}

TEST_F(KelbusCom, SettingsFollowTheNetworkAndComeAgainWhenAskedOrAfterALoss)
{
    TNodRessKelBusSite* site = MakeRow(31, 0x3100);
    ASSERT_NO_FATAL_FAILURE(Connect(*site));
    TNodKelBUS_COM* com2 = Com(*site, 2);
    ASSERT_TRUE(com2->Network()->SetPropText(TNodNetCom::kPropFormat, "-|19200|E|8|1"));
    ASSERT_TRUE(com2->SetBool(true));
    // The next COM2 turn is a settings request: header 0xA0, 19200 bauds 0xCC, 8 data bits even 0x00.
    // COM2's next turn, answered with that header (COM1's turns with an empty block of COM1).
    auto nextCom2 = [&](int answerHeader = 0x80) {
        for (int i = 0; i < 4; ++i) {
            Run(100);
            const std::string request = Take(*site);
            const bool com2Turn = request.size() > 6 && (static_cast<std::uint8_t>(request[6]) & 0x80) != 0;
            Answer(*site, 0x44, Bytes({ com2Turn ? answerHeader : 0x00 }));
            if (com2Turn) return request;
        }
        return std::string();
    };
    std::string request = nextCom2();
    EXPECT_EQ(static_cast<std::uint8_t>(request[0]), 9);
    EXPECT_EQ(request.substr(6), Bytes({ 0xA0, 0xCC, 0x00, 0, 0, 0, 0, 0 }));
    // RS485 set: the settings again, with 8.
    ASSERT_TRUE(com2->ChildById(TNodKelBUS_COM::kPropRS485)->SetValueText("1"));
    request = nextCom2();
    EXPECT_EQ(request.substr(6), Bytes({ 0xA0, 0xCC, 0x00, 8, 0, 0, 0, 0 }));
    // Then data requests; the module asks for the settings (bit 4): its next turn is code 9.
    request = nextCom2(0x90);
    EXPECT_EQ(static_cast<std::uint8_t>(request[0]), 4);
    request = nextCom2();
    EXPECT_EQ(static_cast<std::uint8_t>(request[0]), 9);
    // The module lost (20 s without answer) and found again: settings once more.
    request = nextCom2();
    EXPECT_EQ(static_cast<std::uint8_t>(request[0]), 4);
    Run(21000);
    EXPECT_FALSE(site->Connected());
    EXPECT_TRUE(com2->Exchange().SettingsWanted());
    // A module kind that takes no settings never gets them (row 28, the terminal).
    TNodRessKelBusSite* terminal = MakeRow(28, 0x2800);
    ASSERT_NO_FATAL_FAILURE(Connect(*terminal));
    ASSERT_TRUE(Com(*terminal, 1)->SetBool(true));
    for (int i = 0; i < 3; ++i) {
        Run(100);
        request = Take(*terminal);
        EXPECT_EQ(static_cast<std::uint8_t>(request[0]), 4) << i;
        Answer(*terminal, 0x44, Bytes({ 0, 0, 0x00 }));
    }
}

TEST_F(KelbusCom, DisablingDropsTheBlockWaitingForItsAcknowledgement)
{
    TNodRessKelBusSite* site = MakeRow(52, 0x5200); // one serial channel
    ASSERT_NO_FATAL_FAILURE(Connect(*site));
    TNodKelBUS_COM* com = Com(*site, 1);
    ASSERT_TRUE(com->SetBool(true));
    // The request prepared before, then the settings.
    std::string taken;
    for (int i = 0; i < 3 && (taken.empty() || taken[0] != 9); ++i) {
        Run(100);
        taken = Take(*site);
        Answer(*site, 0x43, Bytes({ 1 }));
    }
    ASSERT_EQ(taken[0], 9);
    ASSERT_EQ(com->Port()->WriteStr(std::string(200, 'd')), TStatus::Ok);
    Run(100);
    (void)Take(*site); // prepared before the bytes came
    Answer(*site, 0x44, Bytes({ 0x00 }));
    Run(100);
    std::string request = Take(*site);
    ASSERT_EQ(request.size(), 7u + 120u);
    EXPECT_EQ(static_cast<std::uint8_t>(request[6]) & 0x20, 0); // more waits behind
    // No acknowledgement: the same block again.
    Answer(*site, 0x44, Bytes({ 0x00 }));
    Run(100);
    EXPECT_EQ(Take(*site), request);
    // Switched off: the block goes, the header alone.
    ASSERT_TRUE(com->SetBool(false));
    Answer(*site, 0x44, Bytes({ 0x00 }));
    Run(100);
    EXPECT_TRUE(com->Exchange().Block().empty());
    EXPECT_EQ(Take(*site).size(), 7u);
}

TEST_F(KelbusCom, TheNexaMastersPortTakesItsTurnAfterTheSlotsAndFollowsComClass)
{
    registry.Register(TNodNetCom::StaticClass());
    registry.Register(TNodNetModemGSM::StaticClass());
    auto* nexa = dynamic_cast<TNodRessNEXA507*>(MakeRow(51, 0x5070));
    ASSERT_NE(nexa, nullptr);
    TNodKelBUS_COM* com = nexa->ComChannel();
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->GetName(), "COM1");
    EXPECT_EQ(com->CreationTag(), TNodRessNEXA507::kComChannelTag);
    EXPECT_EQ(com->Row(), 51);
    ASSERT_NE(com->Network(), nullptr);
    EXPECT_EQ(com->Network()->GetClassCode(), TNodNetCom::StaticClass().Code());
    EXPECT_EQ(com->ChildById(TNodKelBUS_COM::kPropRS485), nullptr); // not on a Nexa master's port

    // ComClass: a GSM modem network in place of the COM network; a class that is no network's: none.
    ASSERT_TRUE(nexa->SetPropText(TNexa507Prop::ComClass, "523"));
    ASSERT_NE(com->Network(), nullptr);
    EXPECT_EQ(com->Network()->GetClassCode(), TNodNetModemGSM::StaticClass().Code());
    ASSERT_TRUE(nexa->SetPropText(TNexa507Prop::ComClass, "77"));
    EXPECT_EQ(nexa->ComClass(), 0);
    EXPECT_EQ(com->Network(), nullptr);
    ASSERT_TRUE(nexa->SetPropText(TNexa507Prop::ComClass, "96"));
    ASSERT_NE(com->Network(), nullptr);
    EXPECT_EQ(com->Network()->GetClassCode(), TNodNetCom::StaticClass().Code());

    // Switched on, the port gets one request after each round of the slots: its settings first, then its
    // blocks; its answers (code 4) reach it.
    ASSERT_TRUE(com->SetBool(true));
    std::vector<int> codes;
    std::string settings;
    for (int i = 0; i < 8; ++i) {
        Run(100);
        const std::string request = Take(*nexa);
        ASSERT_GE(request.size(), 6u);
        const int code = static_cast<std::uint8_t>(request[0]);
        codes.push_back(code);
        if (code == 9) settings = request.substr(6);
        if (code == 16) {
            Answer(*nexa, 0x50, Bytes({ 0, 6, 0, 1, 0x68, 150, 50 }));
        } else {
            const int header = static_cast<std::uint8_t>(request[6]);
            Answer(*nexa, 0x44, Bytes({ (header & 0x40) ^ 0x40 }));
        }
    }
    EXPECT_EQ(settings, Bytes({ 0x20, 0xBB, 0x04, 0, 0, 0, 0, 0 }));
    // Search, round, port (settings), round, port (data), ...
    ASSERT_GE(codes.size(), 6u);
    EXPECT_EQ(codes[0], 16);
    for (std::size_t i = 1; i + 1 < codes.size(); ++i) {
        // Never two port turns in a row.
        if (codes[i] != 16) {
            EXPECT_EQ(codes[i + 1], 16) << i;
        }
    }
    EXPECT_NE(std::count(codes.begin(), codes.end(), 4), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 9), 1);
    // Each answer of the port turned its toggle bit (the acknowledgement).
    const auto portTurns = codes.size() - static_cast<std::size_t>(std::count(codes.begin(), codes.end(), 16));
    EXPECT_EQ(com->Exchange().Toggle(), portTurns % 2 == 1);
}

TEST_F(KelbusCom, GsmModulesShowTheRadioLevelTheirModemReports)
{
    auto* gsm = dynamic_cast<TNodRessKelBusGSM*>(MakeRow(32, 0x3200));
    ASSERT_NE(gsm, nullptr);
    EXPECT_EQ(gsm->GetClassCode(), TNodRessKelBusGSM::kClassCode);
    auto* pelbox = dynamic_cast<TNodRessKelBusGSMPelbox*>(MakeRow(40, 0x4000));
    ASSERT_NE(pelbox, nullptr);
    EXPECT_EQ(pelbox->GetClassCode(), TNodRessKelBusGSMPelbox::kClassCode);
    EXPECT_EQ(dynamic_cast<TNodRessKelBusGSM*>(MakeRow(31, 0x3100)), nullptr);
    // The modem network on COM2 reports the level (as its Hayes protocol does on "+CSQ"): the site shows it,
    // within 0-100.
    auto* modem = dynamic_cast<TNodNetModemGSM*>(Com(*gsm, 2)->Network());
    ASSERT_NE(modem, nullptr);
    modem->SetRadioLevel(57);
    EXPECT_EQ(gsm->RadioLevel(), 57);
    EXPECT_EQ(gsm->GetPropLong(TKelbusGsmProp::RadioLevel), 57);
    modem->SetRadioLevel(140);
    EXPECT_EQ(gsm->RadioLevel(), 100);
    auto* pelboxModem = dynamic_cast<TNodNetModemGSM*>(Com(*pelbox, 1)->Network());
    ASSERT_NE(pelboxModem, nullptr);
    pelboxModem->SetRadioLevel(12);
    EXPECT_EQ(pelbox->RadioLevel(), 12);
}

} // namespace
