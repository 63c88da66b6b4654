// A badge reader module on the KelBUS line: the module simulator (tests/peers/kelbus_modules.py) on a socat
// pseudo-terminal pair plays a key reader module that reads two badges; the master network finds it, makes
// its site and its "KeyReader" channel, and the reader decides on each badge by the key box. The simulator
// reports the state and configuration bytes the station sends back. The tree runs on the fake clock, at most a
// few times faster than the real one while the simulator answers.

#include "access/Srv_EKey.h"
#include "comm/CommContext.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Net_KelBUS.h"
#include "kelbus/Ress_KelBUS_KeyReader.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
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

// Joins two times: the simulator answers in real time, while the tree moves only when the fake
// clock is advanced. Waiting for the simulator therefore goes through Pump, which drives both.
class KeyReaderPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the kernel starts, so the program's folder lies inside the temporary one;
        // TearDown sets it back to empty for the tests that follow.
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        IntlSetLanguage(kLanguageEnglish);
        // The network makes the site and its reader while the tree runs, so their classes must be
        // registered before that.
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterKelbusClasses(registry);
        RegisterKelbusNetClasses(registry);
        RegisterEKeyClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
        keys = static_cast<TNodEKeyFolder*>(TNod::Create(TNodEKeyFolder::StaticClass(), "EKey", *root));
        keys->Command(TNodCommand::Start);
        owner = TNod::Create(TNod::StaticClass(), "Owner", *root);
        auto* folder
            = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        root->Run();
        Run(3000);
    }
    // The network is switched off and given a few ticks while its line still exists. Then the
    // simulator goes before the terminal it is connected to, and the tree before the hardware
    // object.
    void TearDown() override
    {
        // Still null when an assertion ended the test before the network was made.
        if (net != nullptr) (void)net->SetBool(false);
        Run(20);
        peer.reset();
        pair.reset();
        root.reset();
        m_hard.reset();
        SetProgramFolder("");
    }
    // Runs the tree during the advance, so timers in it see time pass in steps and not in one
    // jump.
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    // Waits for a condition within a limit of real seconds. Each round moves the tree by fakeMs
    // and sleeps 2 ms, so with the default 10 the fake time runs at most five times faster than
    // the real one. A fakeMs of 0 leaves the tree still.
    bool Pump(const std::function<bool()>& done, int seconds = 30, int fakeMs = 10)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            if (fakeMs > 0) Run(fakeMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A last look, as the condition may have come true during the final round.
        return done();
    }
    // Empty while no simulator runs, so it can be used in any failure message.
    std::string PeerOutput()
    {
        if (peer == nullptr) return {};
        (void)peer->Done();
        return peer->Output();
    }
    bool PeerSaid(std::string_view text) { return PeerOutput().find(text) != std::string::npos; }
    // Gives null as long as the network, its module folder, the site or the channel is missing, so
    // it can be polled while the module is being discovered.
    TNodRessKBKeyReader* Reader(std::uint32_t id)
    {
        TNodRessKelBusSite* site
            = net != nullptr && net->ModuleFolder() != nullptr ? net->ModuleFolder()->SiteById(id) : nullptr;
        return site != nullptr ? dynamic_cast<TNodRessKBKeyReader*>(site->ChildByName("KeyReader")) : nullptr;
    }

    // Declared first and so destroyed last, after the terminal pair created inside it.
    TTempFolder m_folder;
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    std::unique_ptr<THard_Win> m_hard;
    // Declared before the root, which holds a pointer to it, and so outlives the tree.
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodEKeyFolder* keys = nullptr;
    TNod* owner = nullptr;
    TNodNetKeBMaster* net = nullptr;
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
};

} // namespace

TEST_F(KeyReaderPeer, TheModuleReadsBadgesAndTheReaderDecides)
{
    // Set up before the line opens, so the key is ready when the first badge arrives. Its group 1
    // is the one given to the door below.
    TEKeyRecord* key = keys->Box()->AddKey("12345", owner);
    key->KeyStatus = TKeyStatus::Enabled;
    key->KeyApplic = TKeyRight::Passing;
    (void)AttribSetPut(key->Group, 1, true);
    pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
    ASSERT_TRUE(pair->Ready()) << "socat did not start";
    // Points COM4 to the program's end of the pair. It has to be written before the network is
    // given that port and switched on.
    m_hard->WriteString("TELECOM", "COM4", pair->ProgramEnd());
    peer = std::make_unique<TPeerProcess>(std::vector<std::string> { "/usr/bin/python3",
        PeerScriptPath("kelbus_modules.py"), pair->PeerEnd(), "--module", "0x4400:1", "--reader-format", "2",
        "--badge-after", "8", "--badge", "0x4400:3930", "--badge", "0x4400:0100" });
    // There is no network yet, so only real time has to pass here and the fake clock stands still.
    ASSERT_TRUE(Pump([&] { return PeerSaid("READY"); }, 10, 0)) << PeerOutput();
    net = static_cast<TNodNetKeBMaster*>(TNod::Create(TNodNetKeBMaster::StaticClass(), "KELBUS", *root));
    net->Command(TNodCommand::Start);
    ASSERT_TRUE(net->SetPropText(TKelbusNetProp::Format, "COM4|19200"));
    (void)net->SetBool(true);
    ASSERT_TRUE(Pump([&] { return Reader(0x4400) != nullptr; })) << PeerOutput();
    TNodRessKBKeyReader* reader = Reader(0x4400);
    // These can be set only once the reader exists, and must be in place before the first badge.
    // Encoding 1 reads two bytes, low byte first, as a five-digit number: 39 30 is 0x3039, hence
    // "12345".
    ASSERT_TRUE(reader->ChildById(TKeyReaderProp::KeyEncode)->SetValueText("1"));
    ASSERT_TRUE(reader->ChildById(TKeyReaderProp::DoorGroup)->SetValueText("1"));

    // The first badge is the key's: accepted, the echo bit sent back, the door configuration 2.
    ASSERT_TRUE(Pump([&] { return reader->CountRun() >= 2; })) << PeerOutput();
    // The simulator prints the module's identity in decimal: 17408 is 0x4400.
    EXPECT_TRUE(PeerSaid("BADGE 17408 39 30")) << PeerOutput();
    // 84 is the echo bit 80 plus the acceptance bit 04; the second byte is the configuration for
    // door management.
    EXPECT_TRUE(PeerSaid("KEYSTATE 17408 84 02")) << PeerOutput();
    EXPECT_EQ(reader->CountAck(), 1);
    EXPECT_EQ(key->KeyUseCount, 1u);
    EXPECT_EQ(reader->Format(), 2);
    // The second, unknown ("00001"), refused: the station reports no acceptance, echo 0.
    EXPECT_EQ(reader->Code(), "00001");
    EXPECT_EQ(reader->StatusLine(), "### Key refused \"00001\" ###");
    // Searches only after the second badge: the station also sends 00 02 before any badge, and
    // that earlier report would match too soon.
    const auto refusedAfterBadge = [&] {
        const std::string said = PeerOutput();
        const std::size_t badge = said.find("BADGE 17408 01 00");
        return badge != std::string::npos && said.find("KEYSTATE 17408 00 02", badge) != std::string::npos;
    };
    // The reader's count rises before the simulator has received and printed the reply, so this
    // one needs a wait.
    ASSERT_TRUE(Pump(refusedAfterBadge)) << PeerOutput();
    // Checked last, so that it covers the output of the whole exchange.
    EXPECT_EQ(PeerOutput().find("BADCRC"), std::string::npos);
}
