// The KelBUS master network against the module simulator (tests/peers/kelbus_modules.py) on a socat
// pseudo-terminal pair: the installer's road. The network is added on a COM port and switched on; it
// identifies the modules, creates their sites and channels under its module folder, polls them and
// broadcasts the clock; a DI channel follows the module's input and counts its pulses, a DO and an AO are
// commanded until the module reports their values. A missing port gives status 10. The tree runs on the
// fake clock, at most a few times faster than the real one while the simulator answers. A badge reader
// module reads badges that the station accepts or refuses by its key box.

#include "access/Srv_EKey.h"
#include "comm/CommContext.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Net_KelBUS.h"
#include "kelbus/Ress_KelBUS_FP.h"
#include "kelbus/Ress_KelBUS_KeyReader.h"
#include "kelbus/Ress_KelBUS_Nexa.h"
#include "kelbus/Ress_KelBUS_PID.h"
#include "kelbus/Ress_NexaIO.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

class KelbusNetPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        KernelConfig().ID = 0x00420042;
        m_hard = THard::Create<THard_Win>();
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterKelbusClasses(registry);
        RegisterKelbusNetClasses(registry);
        RegisterEKeyClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        // The key box the badge readers decide by, and a node that owns keys.
        keys = static_cast<TNodEKeyFolder*>(TNod::Create(TNodEKeyFolder::StaticClass(), "EKey", *root));
        keys->Command(TNodCommand::Start);
        owner = TNod::Create(TNod::StaticClass(), "Owner", *root);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        root->Run();
        Run(3000); // resources cycle once the kernel has run 3 s
    }
    void TearDown() override
    {
        if (net != nullptr) (void)net->SetBool(false);
        Run(20);
        peer.reset();
        pair.reset();
        root.reset();
        m_hard.reset();
        SetProgramFolder("");
    }
    void StartPeer(const std::vector<std::string>& options)
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM4", pair->ProgramEnd());
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("kelbus_modules.py"), pair->PeerEnd() };
        argv.insert(argv.end(), options.begin(), options.end());
        peer = std::make_unique<TPeerProcess>(argv);
        ASSERT_TRUE(Pump([&] { return PeerSaid("READY"); }, 10, 0)) << PeerOutput();
    }
    TNodNetKeBMaster* AddMaster(std::string_view format)
    {
        net = static_cast<TNodNetKeBMaster*>(TNod::Create(TNodNetKeBMaster::StaticClass(), "KELBUS", *root));
        net->Command(TNodCommand::Start);
        EXPECT_TRUE(net->SetPropText(TKelbusNetProp::Format, format));
        (void)net->SetPropBool(6, true); // Monitor
        net->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        (void)net->SetBool(true);
        Run(20);
        return net;
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    // Scheduler passes (fakeMs of the fake clock each) until the condition holds or the real-time bound.
    bool Pump(const std::function<bool()>& done, int seconds = 30, int fakeMs = 10)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            if (fakeMs > 0) Run(fakeMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    std::string PeerOutput()
    {
        if (peer == nullptr) return {};
        (void)peer->Done();
        return peer->Output();
    }
    bool PeerSaid(std::string_view text) { return PeerOutput().find(text) != std::string::npos; }
    TNodRessKelBusFolder* Modules() const { return net != nullptr ? net->ModuleFolder() : nullptr; }
    TNodRessKelBusSite* Site(std::uint32_t id) const
    {
        return Modules() != nullptr ? Modules()->SiteById(id) : nullptr;
    }
    template <class T> T* Channel(std::uint32_t id, std::string_view name) const
    {
        TNodRessKelBusSite* site = Site(id);
        return site != nullptr ? dynamic_cast<T*>(site->ChildByName(name)) : nullptr;
    }

    TTempFolder m_folder;
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    std::unique_ptr<THard_Win> m_hard;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TNodEKeyFolder* keys = nullptr;
    TNod* owner = nullptr;
    TNodNetKeBMaster* net = nullptr;
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
    std::vector<std::string> monitor;
};

TEST_F(KelbusNetPeer, IdentifiesPollsAndCommandsTheModules)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer({ "--module", "0x102:0:8", "--module", "0x2000:0:2:2:3:1", "--toggle", "4" }));
    AddMaster("COM4|19200");
    ASSERT_NE(net->Port(), nullptr) << ::testing::PrintToString(monitor);
    ASSERT_TRUE(Pump([&] { return Site(0x102) != nullptr && Site(0x2000) != nullptr; })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("ACCEPT 258"));
    EXPECT_TRUE(PeerSaid("ACCEPT 8192"));

    // Sites by catalogue row, their channels by group.
    EXPECT_EQ(Site(0x102)->Row(), 1);
    EXPECT_EQ(Site(0x2000)->Row(), 6);
    EXPECT_EQ(Site(0x102)->ChannelCount(), 8);
    for (const char* name : { "DI1", "DI8" }) EXPECT_NE(Channel<TNodRessKelBus_DI>(0x102, name), nullptr) << name;
    for (const char* name : { "DI1", "DI2", "DO1", "DO2", "AI1", "AI3", "AO1" })
        EXPECT_NE(Site(0x2000)->ChildByName(name), nullptr) << name;
    EXPECT_EQ(Site(0x2000)->ChannelCount(), 8);

    // Polled and connected; the clock broadcast follows the new modules.
    ASSERT_TRUE(Pump([&] { return Site(0x102)->Connected() && Site(0x2000)->Connected(); })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return PeerSaid("CLOCK 01 "); })) << PeerOutput();
    EXPECT_TRUE(Pump([&] { return Modules()->Count() == 2 && Modules()->CountOk() == 2; }));
    EXPECT_FALSE(net->Fault());

    // DI1 of the 8-DI module toggles every 4th poll and counts its pulses.
    auto* di = Channel<TNodRessKelBus_DI>(0x102, "DI1");
    ASSERT_NE(di, nullptr);
    ASSERT_TRUE(Pump([&] { return di->CountIndex() >= 3; })) << PeerOutput();
    // The AI reads the simulator's 0x0123.
    auto* ai = dynamic_cast<TNodRessKelBus_AI*>(Site(0x2000)->ChildByName("AI1"));
    ASSERT_NE(ai, nullptr);
    EXPECT_TRUE(Pump([&] { return ai->Raw() == 0x0123; }));

    // A DO commanded on: code 6 goes out until the module reports it.
    auto* dout = dynamic_cast<TNodRessKelBus_DO*>(Site(0x2000)->ChildByName("DO1"));
    ASSERT_NE(dout, nullptr);
    ASSERT_TRUE(dout->ChildById(37)->SetValueText("1"));
    ASSERT_TRUE(Pump([&] { return dout->BackValue(); })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("OUT 8192 06 01 00"));
    // An AO follows its value: 50 % is 127.
    auto* ao = dynamic_cast<TNodRessKelBus_AO*>(Site(0x2000)->ChildByName("AO1"));
    ASSERT_NE(ao, nullptr);
    ASSERT_TRUE(ao->ChildById(48)->SetValueText("50"));
    ASSERT_TRUE(Pump([&] { return ao->ModuleValue() == 127; })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("OUT 8192 08 00 7F"));

    // Polls go on at the pace of the line, the clock running as the real one.
    const std::uint32_t polled = Site(0x102)->Stats().tx;
    EXPECT_TRUE(Pump([&] { return Site(0x102)->Stats().tx >= polled + 10; }, 10, 2)) << Site(0x102)->Stats().tx;
    // The network's information line carries the line statistics.
    EXPECT_NE(net->InfoText().find("Master ON"), std::string::npos) << net->InfoText();
    EXPECT_NE(net->InfoText().find(" TX:"), std::string::npos);
    EXPECT_EQ(PeerOutput().find("BADCRC"), std::string::npos);
}

TEST_F(KelbusNetPeer, ValvesAndPilotWireZonesOnTheLine)
{
    // A four-valve module (kind 3) and a pilot-wire module (kind 136).
    ASSERT_NO_FATAL_FAILURE(StartPeer({ "--module", "0x1500:3", "--module", "0x3800:136" }));
    AddMaster("COM4|19200");
    ASSERT_TRUE(Pump([&] { return Site(0x1500) != nullptr && Site(0x3800) != nullptr; })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return Site(0x1500)->Connected() && Site(0x3800)->Connected(); })) << PeerOutput();
    // The valves start held closed: a whole stroke each, in one valve exchange.
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(Pump([&] { return PeerSaid("VALVE 5376 " + std::to_string(n) + " -1200"); })) << PeerOutput();
    auto* sv2 = Channel<TNodRessKelBus_PID_SVA>(0x1500, "SV2");
    ASSERT_NE(sv2, nullptr);
    // The module reports the motion running down in its answers' trailing words.
    ASSERT_TRUE(Pump([&] { return sv2->Motion() < 0 && sv2->Motion() > -1200; })) << sv2->Motion();
    EXPECT_TRUE(sv2->CloseOutput());
    // Held open: +1200 for that valve alone.
    ASSERT_TRUE(sv2->SetPropSmall(TRessPIDProp::Manual, 2));
    ASSERT_TRUE(Pump([&] { return PeerSaid("VALVE 5376 2 1200"); })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return sv2->OpenOutput(); })) << sv2->Motion();

    // A pilot-wire zone in comfort by hand: its order is written until the module applies it.
    auto* fp3 = Channel<TNodRessKelBus_FP>(0x3800, "FP3");
    ASSERT_NE(fp3, nullptr);
    ASSERT_TRUE(fp3->SetPropSmall(TRessFPProp::Manual, 0));
    ASSERT_TRUE(Pump([&] { return PeerSaid("OUT 14336 08 00 03 00 03 00 00 00 03"); })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return fp3->ModuleMode() == 0; })) << PeerOutput();
    EXPECT_EQ(PeerOutput().find("BADCRC"), std::string::npos);
}

TEST_F(KelbusNetPeer, NexaMasterFindsAndPollsItsSlotModules)
{
    // A Nexa master with a 501 in slot 1, a 502 in slot 2, a 503 in slot 4 and a supply in slot 10.
    ASSERT_NO_FATAL_FAILURE(StartPeer({ "--module", "0x5070:8:0:0:0:0:1", "--nexa", "0x5070=4,5,0,6,0,0,0,0,0,2" }));
    AddMaster("COM4|19200");
    ASSERT_TRUE(Pump([&] { return Site(0x5070) != nullptr; })) << PeerOutput();
    auto* master = dynamic_cast<TNodRessNEXA507*>(Site(0x5070));
    ASSERT_NE(master, nullptr);
    // The search places the modules found; their identities connect them.
    ASSERT_TRUE(Pump([&] { return master->GetPropText(TNexa507Prop::Config) == "04050006000000000002"; }))
        << master->GetPropText(TNexa507Prop::Config) << PeerOutput();
    for (int slot : { 1, 2, 4, 10 }) {
        ASSERT_NE(master->Slot(slot), nullptr) << slot;
        EXPECT_TRUE(Pump([&] { return master->Slot(slot)->Connected(); })) << slot << PeerOutput();
    }
    EXPECT_EQ(master->Slot(1)->GetName(), "NEXA01");
    EXPECT_EQ(master->Slot(1)->Identity().Wid(), 0x5A000001u);
    // Polled: the supply's battery, the master's own status, a DI's counter, an AI's value.
    auto* supply = dynamic_cast<TNodRessNEXA508x*>(master->Slot(10));
    ASSERT_NE(supply, nullptr);
    ASSERT_TRUE(Pump([&] { return supply->BatteryVolts() == 12.5; })) << PeerOutput();
    EXPECT_TRUE(supply->Flag(TNexaProp::Power24v));
    EXPECT_TRUE(Pump([&] { return master->Light() && master->MotherKind() == 3; }));
    auto* di = dynamic_cast<TNodRessNexaDI*>(master->Slot(1)->ChildByName("DI2"));
    ASSERT_NE(di, nullptr);
    EXPECT_TRUE(Pump([&] { return di->CountIndex() == 1001; })) << di->CountIndex();
    auto* ai = dynamic_cast<TNodRessNexaAI*>(master->Slot(4)->ChildByName("AI1"));
    ASSERT_NE(ai, nullptr);
    EXPECT_TRUE(Pump([&] { return ai->Measured() == 0x1234 / 10000.0; })) << ai->Measured();
    // A DO switched on is echoed back by the module.
    auto* dout = dynamic_cast<TNodRessNexaDO*>(master->Slot(2)->ChildByName("DO1"));
    ASSERT_NE(dout, nullptr);
    ASSERT_TRUE(dout->SetBool(true));
    ASSERT_TRUE(dout->ChildById(TNexaDOProp::InLink)->SetValueText("1"));
    EXPECT_TRUE(Pump([&] { return dout->BackValue(); })) << PeerOutput();
    EXPECT_EQ(PeerOutput().find("BADCRC"), std::string::npos);
}

TEST_F(KelbusNetPeer, ModuleThatFallsSilentDisconnectsAfterTwentySeconds)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer({ "--module", "0x102:0:8", "--silent-after", "12" }));
    AddMaster("COM4|19200");
    ASSERT_TRUE(Pump([&] { return Site(0x102) != nullptr && Site(0x102)->Connected(); })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return PeerSaid("SILENT"); })) << PeerOutput();
    TNodRessKelBusSite* site = Site(0x102);
    EXPECT_TRUE(site->Connected());
    // Nothing answers: 20 s later the site is unconnected, in fault, and its witness stands.
    ASSERT_TRUE(Pump([&] { return !site->Connected(); }, 30, 50));
    EXPECT_TRUE(site->Fault());
    EXPECT_TRUE(site->WitnessInput());
    EXPECT_TRUE(Pump([&] { return net->Fault(); }, 30, 50));
}

TEST_F(KelbusNetPeer, StationAsTheSlaveOfAnotherMaster)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer({ "--master", "0x999", "--period", "50" }));
    auto* slave = static_cast<TNodNetKeBSlave*>(TNod::Create(TNodNetKeBSlave::StaticClass(), "KBS", *root));
    slave->Command(TNodCommand::Start);
    ASSERT_TRUE(slave->SetPropText(TKelbusNetProp::Format, "COM4|19200"));
    (void)slave->SetBool(true);
    Run(20);
    ASSERT_NE(slave->Port(), nullptr);
    EXPECT_EQ(slave->Port()->Mode(), TKelbusMode::Slave);
    // The master finds the station (row 37: kind 0x87, two serial channels), accepts it and winks it.
    ASSERT_TRUE(Pump([&] { return PeerSaid("FOUND 4325442 00 00 00 00 00 02 87 00"); })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return slave->Connected(); })) << PeerOutput();
    ASSERT_TRUE(Pump([&] { return PeerSaid("ANSWER 4325442 01"); })) << PeerOutput();
    EXPECT_TRUE(Pump([&] { return slave->GetPropBool(TKelbusNetProp::Wink); })) << PeerOutput();
    EXPECT_EQ(PeerOutput().find("BADCRC"), std::string::npos);
    (void)slave->SetBool(false);
    Run(20);
}

// A badge reader module: the simulator reads two badges; the master finds the module, makes its site and its
// "KeyReader" channel, and the reader decides on each badge by the key box; the simulator reports the state and
// configuration bytes the station sends back.
TEST_F(KelbusNetPeer, TheBadgeReaderModuleReadsBadgesAndTheReaderDecides)
{
    TEKeyRecord* key = keys->Box()->AddKey("12345", owner);
    key->KeyStatus = TKeyStatus::Enabled;
    key->KeyApplic = TKeyRight::Passing;
    (void)AttribSetPut(key->Group, 1, true);
    ASSERT_NO_FATAL_FAILURE(StartPeer({ "--module", "0x4400:1", "--reader-format", "2", "--badge-after", "8", "--badge",
        "0x4400:3930", "--badge", "0x4400:0100" }));
    AddMaster("COM4|19200");
    const auto reader = [this] { return Channel<TNodRessKBKeyReader>(0x4400, "KeyReader"); };
    ASSERT_TRUE(Pump([&] { return reader() != nullptr; })) << PeerOutput();
    ASSERT_TRUE(reader()->ChildById(TKeyReaderProp::KeyEncode)->SetValueText("1"));
    ASSERT_TRUE(reader()->ChildById(TKeyReaderProp::DoorGroup)->SetValueText("1"));

    // The first badge is the key's: accepted, the echo bit sent back, the door configuration 2.
    ASSERT_TRUE(Pump([&] { return reader()->CountRun() >= 2; })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("BADGE 17408 39 30")) << PeerOutput();
    EXPECT_TRUE(PeerSaid("KEYSTATE 17408 84 02")) << PeerOutput();
    EXPECT_EQ(reader()->CountAck(), 1);
    EXPECT_EQ(key->KeyUseCount, 1u);
    EXPECT_EQ(reader()->Format(), 2);
    // The second, unknown ("00001"), refused: the station reports no acceptance, echo 0.
    EXPECT_EQ(reader()->Code(), "00001");
    EXPECT_EQ(reader()->StatusLine(), "### Key refused \"00001\" ###");
    const auto refusedAfterBadge = [&] {
        const std::string said = PeerOutput();
        const std::size_t badge = said.find("BADGE 17408 01 00");
        return badge != std::string::npos && said.find("KEYSTATE 17408 00 02", badge) != std::string::npos;
    };
    ASSERT_TRUE(Pump(refusedAfterBadge)) << PeerOutput();
    EXPECT_EQ(PeerOutput().find("BADCRC"), std::string::npos);
}

TEST_F(KelbusNetPeer, MissingPortGivesErrorMedia)
{
    m_hard->WriteString("TELECOM", "COM7", m_folder.Path() + "no-such-tty");
    AddMaster("COM7|19200");
    EXPECT_EQ(net->Port(), nullptr);
    EXPECT_EQ(net->Error(), TStatus::ErrorMedia);
    EXPECT_EQ(net->Phase(), TKelbusPhase::Closed);
}

} // namespace
