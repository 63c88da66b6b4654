// A Brant station (software kind 1, from the settings file) as the slave of a master on the field bus: the
// software kind read into the kernel's record, the hardware folder's field bus network by kind, the slave
// network's peer site (the BRANT site with its serial channels COM1 and COM2), and the station's side of
// the serial blocks: each block's bytes taken once into the channel's port, the port's bytes sent back
// within the line's limits, COM2 chosen by bit 7, and no answer to frames without a block.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLContext.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/Hard_KelBus.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kelbus/Net_KelBUS.h"
#include "kelbus/Ress_IEBrantLWan.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr std::uint32_t kOwnId = 0x00420042;

class KelbusSlave : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        KernelConfig().ID = kOwnId;
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterComClasses(registry);
        RegisterTcpipClasses(registry);
        RegisterHardClasses(registry);
        RegisterIEClasses(registry);
        RegisterQorNetClasses(registry);
        RegisterKelbusClasses(registry);
        RegisterKelbusNetClasses(registry);
        ASSERT_TRUE(RegisterTrsIIProtocols(ProtocolRegistry()));
        QodBlobBufferReset();
    }
    void TearDown() override
    {
        root.reset();
        m_hard.reset();
        SetProgramFolder("");
    }
    // The platform layer reading a settings file that holds these [PLATFORM] and [TELECOM] lines.
    void MakePlatform(std::string_view softKind)
    {
        m_hard.reset();
        KernelInit();
        KernelConfig().ID = kOwnId;
        {
            std::unique_ptr<THard_Win> writer = THard::Create<THard_Win>();
            (void)writer->DeleteKey(THard_Win::kPlatformSection, THard_Win::kSoftKindKey);
            if (!softKind.empty()) writer->WriteString(THard_Win::kPlatformSection, THard_Win::kSoftKindKey, softKind);
            // No device behind the field bus's COM1: nothing of the machine's is opened.
            writer->WriteString("TELECOM", "COM1", m_folder.Path() + "nodevice");
        }
        KernelInit();
        KernelConfig().ID = kOwnId;
        m_hard = THard::Create<THard_Win>();
    }
    // The station's tree in the program's order: the hardware folder, then the resource folder; started.
    void BuildTree(std::string_view softKind)
    {
        MakePlatform(softKind);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        hard = static_cast<TNodHard_Win*>(TNod::Create(TNodHard_Win::StaticClass(), "Net", *root));
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        attrib->Command(TNodCommand::Start);
        hard->Command(TNodCommand::Start);
        folder->Command(TNodCommand::Start);
        root->Run();
    }
    TNodNetKeBSlave* Slave() const
    {
        TNod* found = hard != nullptr ? hard->ChildByName("KelBUS") : nullptr;
        return found != nullptr ? found->As<TNodNetKeBSlave>() : nullptr;
    }
    TNodRessIEBRANTLWan* Brant() const
    {
        TNodNetKeBSlave* slave = Slave();
        return slave != nullptr && slave->PeerSite() != nullptr ? slave->PeerSite()->As<TNodRessIEBRANTLWan>()
                                                                : nullptr;
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    // A master's request to this station: code 2 (accepted) first, so that the station exchanges.
    std::string Request(std::uint8_t code, std::string_view data, std::uint32_t id = kOwnId)
    {
        return Slave()->HandleFrame(KelbusMakeFrame(code, id, data));
    }
    std::string Block(std::uint8_t header, std::string_view bytes)
    {
        return std::string(1, static_cast<char>(header)) + std::string(bytes);
    }
    // The station on a Brant tree, accepted by the master, its COM1 and COM2 networks open on their ports.
    void AcceptedBrantStation()
    {
        BuildTree("1");
        ASSERT_NE(Brant(), nullptr);
        Run(100);
        EXPECT_EQ(Request(0x02, ""), "");
        for (int number = 1; number <= 2; ++number) ASSERT_NE(Brant()->Com(number)->Port(), nullptr) << number;
    }
    static std::string RxOf(TSerial& port)
    {
        std::string bytes;
        for (std::uint8_t b = 0; port.RxCount() > 0 && port.ReadByte(b) == TStatus::Ok;) bytes += static_cast<char>(b);
        return bytes;
    }

    TTempFolder m_folder;
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TTcpipContext tcpipContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    std::unique_ptr<THard_Win> m_hard;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodHard_Win* hard = nullptr;
    TNodFolderRessource* folder = nullptr;
};

TEST_F(KelbusSlave, TheSoftwareKindIsTheSettingsFilesLowByteOfSkind)
{
    struct Case {
        std::string_view text;
        std::uint8_t kind;
    };
    // No line, or a text that is not a number 0-255, keeps this program's kind 9.
    for (const Case& c : { Case { "", 9 }, Case { "1", 1 }, Case { "13", 13 }, Case { "0", 0 }, Case { "255", 255 },
             Case { "256", 9 }, Case { "-1", 9 }, Case { "x1", 9 }, Case { "1.5", 9 } }) {
        MakePlatform(c.text);
        EXPECT_EQ(KernelSoftKind(), c.kind) << c.text;
        EXPECT_EQ(KernelConfig().SKIND, (kSoftwareKindDorvanTool & 0xFFFFFF00u) | c.kind) << c.text;
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* net = static_cast<TNodHard_Win*>(TNod::Create(TNodHard_Win::StaticClass(), "Net", *root));
        EXPECT_EQ(net->SoftKind(), c.kind) << c.text;
        root.reset();
    }
}

TEST_F(KelbusSlave, TheHardwareFolderHasTheFieldBusOfItsKind)
{
    struct Case {
        std::string_view kind;
        std::int32_t classCode; // 0: no field bus network
        bool on;
    };
    for (const Case& c : { Case { "1", 98, true }, Case { "3", 97, false }, Case { "6", 97, false },
             Case { "7", 97, false }, Case { "10", 97, false }, Case { "13", 97, false }, Case { "", 0, false },
             Case { "2", 0, false }, Case { "4", 0, false } }) {
        BuildTree(c.kind);
        TNod* bus = hard->ChildByName("KelBUS");
        if (c.classCode == 0) {
            EXPECT_EQ(bus, nullptr) << c.kind;
            root.reset();
            continue;
        }
        ASSERT_NE(bus, nullptr) << c.kind;
        EXPECT_EQ(bus->GetClassCode(), c.classCode) << c.kind;
        EXPECT_EQ(bus->ID(), TNodHard_Win::kFieldBusId) << c.kind;
        EXPECT_EQ(bus->GetBool(), c.on) << c.kind;
        EXPECT_EQ(bus->GetPropText(TKelbusNetProp::Format), "COM1|96000 Bauds") << c.kind;
        // Made by the folder's code: no user deletes or duplicates it from the page.
        EXPECT_FALSE(hard->IsUserNetwork(*bus)) << c.kind;
        root.reset();
    }
}

TEST_F(KelbusSlave, TheSlaveOfABrantStationMakesTheBrantSiteAndRestartsItsNetwork)
{
    BuildTree("1");
    TNodNetKeBSlave* slave = Slave();
    ASSERT_NE(slave, nullptr);
    TNodRessIEBRANTLWan* site = Brant();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->GetName(), "BRANT");
    EXPECT_EQ(site->Parent(), folder);
    EXPECT_EQ(site->Identity(), "???");
    EXPECT_EQ(site->GetPropLong(TIETeleProp::Kind), 7);
    EXPECT_TRUE(site->GetPropBool(TIESiteProp::Build));
    // The password of the peer sites the station makes: the settings file's, "." without it.
    EXPECT_EQ(site->Password(), ".");
    for (int number = 1; number <= 2; ++number) {
        ASSERT_NE(site->Com(number), nullptr) << number;
        EXPECT_EQ(site->Com(number)->ComNumber(), number);
        EXPECT_EQ(site->Com(number)->Row(), kKelbusRowSlave);
    }
    EXPECT_TRUE(slave->RestartPending());
    // The station describes itself as row 37: two serial channels.
    EXPECT_EQ(slave->OwnIdentity().com, 2);
    // Another slave network of the station finds the same site; a stopped one forgets it.
    auto* other = static_cast<TNodNetKeBSlave*>(TNod::Create(TNodNetKeBSlave::StaticClass(), "KBS", *root));
    other->Command(TNodCommand::Start);
    EXPECT_EQ(other->PeerSite(), site);
    slave->Command(TNodCommand::Stop);
    EXPECT_EQ(slave->PeerSite(), nullptr);
    EXPECT_EQ(folder->ChildByName("BRANT"), site);
    // Deleted, the site is made again by the next start, with the installer's password.
    m_hard->WriteString("QORNET", "PeerSitePassword", "Brant9");
    folder->FreeChild(*site);
    EXPECT_EQ(other->PeerSite(), nullptr);
    auto* third = static_cast<TNodNetKeBSlave*>(TNod::Create(TNodNetKeBSlave::StaticClass(), "KBS3", *root));
    third->Command(TNodCommand::Start);
    ASSERT_NE(third->PeerSite(), nullptr);
    EXPECT_EQ(third->PeerSite()->Password(), "Brant9");
}

TEST_F(KelbusSlave, TheSlaveOfAnotherKindOfStationMakesNoSite)
{
    BuildTree("9");
    auto* slave = static_cast<TNodNetKeBSlave*>(TNod::Create(TNodNetKeBSlave::StaticClass(), "KBS", *root));
    slave->Command(TNodCommand::Start);
    EXPECT_EQ(slave->PeerSite(), nullptr);
    EXPECT_EQ(folder->ChildByName("BRANT"), nullptr);
    EXPECT_EQ(slave->OwnIdentity().com, 2);
}

TEST_F(KelbusSlave, ABlockReachesTheChannelOnceAndThePortsBytesComeBack)
{
    ASSERT_NO_FATAL_FAILURE(AcceptedBrantStation());
    TComKelB* com1 = Brant()->Com(1)->Port();
    TComKelB* com2 = Brant()->Com(2)->Port();
    // The network on COM1 took what it had; the test now plays it.
    (void)RxOf(*com1);
    com1->SetDataMethod({});
    com2->SetDataMethod({});
    ASSERT_EQ(com1->WriteStr("OK\r"), TStatus::Ok);

    struct Step {
        std::uint8_t header;
        std::string_view bytes;
        std::string_view answerBlock; // the answer's header and bytes
        std::string_view com1Rx;
    };
    // Header: bit 7 COM number - 1, bit 6 the toggle bit (turned in the answer), bits 5 and 0 a port.
    for (const Step& s : {
             Step { 0x21, "REF?\r", "\x61OK\r", "REF?\r" },
             // The answer was lost: the master repeats; the bytes are not taken twice, the answer is the same.
             Step { 0x21, "REF?\r", "\x61OK\r", "" },
             // The next block acknowledges the answer: nothing more waits in the port.
             Step { 0x61, "ID?\r", "\x21", "ID?\r" },
             Step { 0x21, "", "\x61", "" },
         }) {
        const std::string answer = Request(0x04, Block(s.header, s.bytes));
        EXPECT_EQ(answer, KelbusMakeFrame(0x44, kOwnId, s.answerBlock)) << s.bytes;
        EXPECT_EQ(RxOf(*com1), s.com1Rx) << s.bytes;
    }
    // Bit 7 chooses COM2: its port gets the bytes, its header keeps the bit.
    ASSERT_EQ(com2->WriteStr("B"), TStatus::Ok);
    EXPECT_EQ(Request(0x04, Block(0xA1, "to2")), KelbusMakeFrame(0x44, kOwnId, std::string { '\xE1', 'B' }));
    EXPECT_EQ(RxOf(*com2), "to2");
    EXPECT_EQ(RxOf(*com1), "");
}

TEST_F(KelbusSlave, FramesWithoutABlockOrNotForThisStationGetNoAnswer)
{
    ASSERT_NO_FATAL_FAILURE(AcceptedBrantStation());
    TComKelB* com1 = Brant()->Com(1)->Port();
    com1->SetDataMethod({});
    (void)RxOf(*com1);
    struct Case {
        std::string frame;
        const char* what;
    };
    for (const Case& c : { Case { KelbusMakeFrame(0x04, kOwnId, ""), "no block" },
             Case { KelbusMakeFrame(0x04, kOwnId + 1, Block(0x21, "x")), "another station" },
             Case { KelbusMakeBroadcast(0x04, Block(0x21, "x")), "a broadcast" },
             Case { std::string("\x04", 1), "one byte" }, Case { std::string(), "nothing" },
             Case { KelbusMakeFrame(0x44, kOwnId, Block(0x21, "x")), "an answer" } })
        EXPECT_EQ(Slave()->HandleFrame(c.frame), "") << c.what;
    EXPECT_EQ(RxOf(*com1), "");
    // Without its peer site (deleted), the station answers no block either.
    folder->FreeChild(*Brant());
    EXPECT_EQ(Slave()->PeerSite(), nullptr);
    EXPECT_EQ(Request(0x04, Block(0x21, "x")), "");
}

TEST_F(KelbusSlave, AnswersStayWithinTheLinesLimits)
{
    ASSERT_NO_FATAL_FAILURE(AcceptedBrantStation());
    TComKelB* com1 = Brant()->Com(1)->Port();
    com1->SetDataMethod({});
    (void)RxOf(*com1);
    struct Case {
        char fill;
        std::size_t most; // the bytes one answer carries at most
    };
    // Plain bytes: 128 an answer. Bytes stuffed on the wire (DLE, STX, ETX): as many as keep the line form
    // within 255 bytes.
    bool toggle = false;
    for (const Case& c : { Case { 'A', 128 }, Case { '\x10', 120 }, Case { '\x02', 120 } }) {
        com1->ClearTx();
        ASSERT_EQ(com1->WriteStr(std::string(300, c.fill)), TStatus::Ok);
        std::size_t carried = 0;
        for (int turn = 0; turn < 10 && carried < 300; ++turn) {
            const std::string answer = Request(0x04, Block(toggle ? 0x61 : 0x21, ""));
            toggle = !toggle;
            ASSERT_GT(answer.size(), 7u);
            const std::size_t n = answer.size() - 7;
            EXPECT_LE(n, c.most) << int(c.fill);
            EXPECT_GT(n, 0u);
            EXPECT_FALSE(KelbusLineForm(answer).empty()) << int(c.fill) << " " << n;
            EXPECT_EQ(answer.substr(7), std::string(n, c.fill));
            carried += n;
        }
        EXPECT_EQ(carried, 300u) << int(c.fill);
    }
    // A receive ring without room for another frame says "not ready" (bit 3); the master then holds its data.
    const std::string fill(com1->RxFree() - 200, 'r');
    EXPECT_EQ(Request(0x04, Block(toggle ? 0x61 : 0x21, fill.substr(0, 200)))[6] & 0x08, 0);
    toggle = !toggle;
    for (std::size_t i = 200; i < fill.size(); ++i) (void)com1->PutRx('r');
    EXPECT_EQ(Request(0x04, Block(toggle ? 0x61 : 0x21, "x"))[6] & 0x08, 0x08);
}

TEST_F(KelbusSlave, RandomFramesNeverCrashAndAnswersFitTheLine)
{
    ASSERT_NO_FATAL_FAILURE(AcceptedBrantStation());
    TComKelB* com1 = Brant()->Com(1)->Port();
    com1->SetDataMethod({});
    std::mt19937 random(59);
    for (int i = 0; i < 3000; ++i) {
        if (i % 7 == 0) (void)com1->WriteStr(std::string(random() % 200, static_cast<char>(random())));
        std::string frame(random() % 260, '\0');
        for (char& b : frame) b = static_cast<char>(random());
        if (frame.size() > 6 && i % 2 == 0) {
            // Mostly requests for this station, some of them well formed.
            frame[0] = static_cast<char>(frame[0] & 0x1F);
            const std::string id = KelbusIdToStr(kOwnId);
            frame.replace(2, 4, id);
            if (i % 4 == 0) frame[1] = static_cast<char>(frame.size() - 2);
        }
        const std::string answer = Slave()->HandleFrame(frame);
        if (answer.empty()) continue;
        ASSERT_LE(answer.size(), kKelbusFrameMax);
        ASSERT_FALSE(KelbusLineForm(answer).empty()) << i;
        if (answer.size() > 6) {
            EXPECT_EQ(static_cast<std::uint8_t>(answer[1]), answer.size() - 2) << i;
        }
        (void)RxOf(*com1);
    }
}

} // namespace
