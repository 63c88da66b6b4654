// The Virel server role against a real device: tests/peers/virel_device.py, a python3 device with its own
// codec, polls over a socat pseudo-terminal pair (the COM network's server connection of protocol Virel on
// the near end) and acknowledges every event record. Without a call, the system user's events are served only
// where the connection's "Rights of user SYSTEM" is set.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "telegestion/Mess_Virel.h"
#include "telegestion/TeleFixtures.h"

#include <chrono>
#include <thread>

namespace {

class TeleVirel : public TTeleTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        TTeleTest::SetUp();
        TCom::AttachLoop(&m_loop);
        (void)RegisterVirelProtocol(commContext.protocols);
        system = static_cast<TNodUser*>(users->ChildByName("System"));
        ASSERT_NE(system, nullptr);
        ASSERT_TRUE(system->SetBool(true));
        SetUserGroups(*system, TUserProp::GroupDiff, { 1 });
    }
    void TearDown() override
    {
        peer.reset();
        pair.reset();
        TTeleTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    void Start(bool systemRight, int noEvents)
    {
        pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(pair->Ready());
        m_hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
        auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
        if (com->State() != TNodState::Running) com->Command(TNodCommand::Start);
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|9600|N|8|1"));
        (void)com->SetBool(true);
        Advance(20);
        cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        cnx->SetProtocol(kProtocolVirel);
        cnx->SetKind(TCnxKind::MonoServer);
        ASSERT_TRUE(cnx->SetPropBool(TCnxProp::SYSAcces, systemRight));
        (void)cnx->SetBool(true);
        cnx->SetStatus(TRunState::Start);
        Advance(20);
        peer = std::make_unique<TPeerProcess>(std::vector<std::string> {
            "/usr/bin/python3", PeerScriptPath("virel_device.py"), pair->PeerEnd(), std::to_string(noEvents) });
    }
    std::string Said()
    {
        (void)peer->Done();
        return peer->Output();
    }
    bool Pump(const std::function<bool()>& done, int seconds = 30)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            Advance(10);
            (void)m_loop.RunOnce(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TCommContext commContext;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    std::unique_ptr<TPtyPair> pair;
    std::unique_ptr<TPeerProcess> peer;
    TNodConnexion* cnx = nullptr;
    TNodUser* system = nullptr;
};

TEST_F(TeleVirel, ThePolledStationSendsOneEventPerPollTheNextAfterTheAcknowledgement)
{
    TJrnlEvent* first = AddEvent(p1, "On");
    TJrnlEvent* second = AddEvent(p2, "Off");
    ASSERT_NE(second, nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(true, 1));
    ASSERT_TRUE(Pump([&] { return Said().find("DONE") != std::string::npos; })) << Said();
    const std::string said = Said();
    char one[64];
    char two[64];
    std::snprintf(one, sizeof one, "EVENT %04d|A|On|", first->Id());
    std::snprintf(two, sizeof two, "EVENT %04d|A|Off|", second->Id());
    ASSERT_NE(said.find(one), std::string::npos) << said;
    ASSERT_NE(said.find(two), std::string::npos) << said;
    EXPECT_LT(said.find(one), said.find(two));
    EXPECT_EQ(said.find("BADPARITY"), std::string::npos) << said;
    EXPECT_EQ(said.find("BADCHECK"), std::string::npos) << said;
    EXPECT_EQ(system->LastEventId(), second->Id());
}

TEST_F(TeleVirel, WithoutTheSystemRightNothingOfTheJournalIsServed)
{
    ASSERT_NE(AddEvent(p1, "On"), nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(false, 2));
    ASSERT_TRUE(Pump([&] { return Said().find("DONE") != std::string::npos; })) << Said();
    EXPECT_EQ(Said().find("\nEVENT "), std::string::npos) << Said();
    EXPECT_NE(Said().find("NOEVENT"), std::string::npos) << Said();
    EXPECT_EQ(system->LastEventId(), 0);
}

} // namespace
