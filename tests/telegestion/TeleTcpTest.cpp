// The tele-alarm over TCP/IP on the telegestion test tree, with its two routes as TCP connections of a socket
// network to listeners on the loopback: an event waits until it is 60 seconds old; a main route in use by
// another exchange is passed for the secondary one; a route that cannot be opened is given up for DelayTenta
// and the next attempt takes the other one; with only CNX1 every attempt takes CNX1 and MaxTenta openings
// end with 9; the handler's delivery and DelayWDExch of quiet confirm the action and close the route.

#include "comm/CommContext.h"
#include "ipnet/Net_TCPWin.h"
#include "ipnet/TcpipFixtures.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2ToolNumber.h"
#include "platform/loop/EventLoop.h"
#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_TCPIP.h"
#include "trsii/Mess_TRSII.h"

#include <cstdio>

namespace {

class TeleTcp : public TTeleTest {
protected:
    void SetUp() override
    {
        TTeleTest::SetUp();
        // The handler's part (marks and watchdog) is played by the test: the connections of protocol 2 get
        // the echo handler of the socket tests, which sends nothing of its own.
        ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<2, TEchoMessagerie, TEchoSocket>::Instance()));
        TNodNetIPWindows::AttachLoop(&loop);
        hub = AddRunning<TNodTCPIP>(*root, "TCPIP");
        net = AddRunning<TNodNetIPWindows>(*root, "LAN");
        net->SetSystemChosenPorts(true);
        (void)net->SetBool(true);
        agent = MakeAgent<TNodATTCPIP>();
        ASSERT_NE(agent, nullptr);
        ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayTenta, 10));
        ASSERT_TRUE(agent->SetPropLong(TAgentProp::MaxTenta, 3));
        ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayWDExch, 3));
        ASSERT_TRUE(main.Listen());
        ASSERT_TRUE(backup.Listen());
    }
    void TearDown() override
    {
        TTeleTest::TearDown();
        TNodNetIPWindows::AttachLoop(nullptr);
    }
    template <class T> T* AddRunning(TNod& parent, std::string_view name)
    {
        TNod* node = TNod::Create(T::StaticClass(), name, parent);
        if (node != nullptr && node->State() != TNodState::Running) node->Command(TNodCommand::Start);
        return static_cast<T*>(node);
    }
    // A TRSII client connection to the port on the loopback, named by the agent's alias.
    TNodConnexionTCP* Route(std::string_view name, std::uint16_t port, std::int32_t alias)
    {
        auto* cnx = AddRunning<TNodConnexionTCP>(*net, name);
        cnx->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
        cnx->SetDestPort(port);
        cnx->SetDestIP("127.0.0.1");
        (void)cnx->SetBool(true);
        EXPECT_TRUE(agent->ChildById(alias)->SetValueText(cnx->GetRootPath()));
        return cnx;
    }
    bool Until(const std::function<bool()>& done, int passes = 3000)
    {
        for (int i = 0; i < passes; ++i) {
            if (done()) return true;
            (void)loop.RunOnce(2);
            Advance(10);
        }
        return done();
    }
    TATActionTCPIP* Action()
    {
        for (TATAction* action : Actions())
            if (auto* tcp = dynamic_cast<TATActionTCPIP*>(action)) return tcp;
        return nullptr;
    }
    // A port nobody listens on.
    static std::uint16_t ClosedPort()
    {
        TRawPeer probe;
        return probe.Listen() ? probe.Port() : 1;
    }

    TCommContext commContext;
    TTcpipContext tcpipContext;
    TPlatformLoopClock loopClock;
    TEventLoop loop { loopClock };
    TNodTCPIP* hub = nullptr;
    TNodNetIPWindows* net = nullptr;
    TNodATTCPIP* agent = nullptr;
    TRawPeer main;
    TRawPeer backup;
};

TEST_F(TeleTcp, AnEventWaitsAMinuteAndABusyMainRouteIsPassedForTheSecondary)
{
    TNodConnexionTCP* cnx1 = Route("CNX1", main.Port(), TAgentProp::Cnx1);
    TNodConnexionTCP* cnx2 = Route("CNX2", backup.Port(), TAgentProp::Cnx2);
    Advance(100);
    // The main route carries another exchange.
    cnx1->OpenWithParams(0, cnx1->GetParams());
    ASSERT_NE(cnx1->Status(), TRunState::Stop);
    Diffuse(*operatorUser, 1, *agent, "");
    TJrnlEvent* event = AddEvent(p1, "ON", { 1 });
    Advance(30'000, 100);
    EXPECT_EQ(Action(), nullptr) << "30 s old: not yet";
    Advance(31'000, 100);
    TATActionTCPIP* action = Action();
    ASSERT_NE(action, nullptr) << "more than 60 s old: sent";
    ASSERT_TRUE(Until([&] { return action->Phase() == TActionPhase::Init; }));
    EXPECT_TRUE(action->UseCnx2());
    EXPECT_EQ(action->Connexion(), cnx2);
    EXPECT_EQ(cnx2->Params().TeleActionId, action->Number()) << "the handler finds the action by its number";
    EXPECT_EQ(action->Attempts(), 1u);
    EXPECT_EQ(action->Part(0), 1);

    // The handler delivers, the user's marks follow; DelayWDExch of quiet confirms and closes the route.
    action->SetPart(0, 3);
    action->ArmExchangeWatchdog();
    operatorUser->AdvanceLastEventId(event->Id());
    Advance(2000);
    EXPECT_EQ(action->Phase(), TActionPhase::Init);
    ASSERT_TRUE(Until([&] { return action->Phase() == TActionPhase::Confirmed; }));
    ASSERT_TRUE(Until([&] { return cnx2->Status() == TRunState::Stop; }));
    EXPECT_NE(cnx1->Status(), TRunState::Stop) << "the other exchange is left alone";
    EXPECT_EQ(operatorUser->LastEventId(), event->Id());
}

TEST_F(TeleTcp, AFailedRouteIsGivenUpForTheOtherAndOnlyCnx1IsTriedMaxTentaTimes)
{
    const std::uint16_t closed = ClosedPort();
    Route("CNX1", closed, TAgentProp::Cnx1);
    TNodConnexionTCP* cnx2 = Route("CNX2", backup.Port(), TAgentProp::Cnx2);
    auto* action = TATAction::Create<TATActionTCPIP>(*agent, *operatorUser);
    action->Start();
    ASSERT_TRUE(Until([&] { return action->Phase() == TActionPhase::WaitRetry; }));
    EXPECT_FALSE(action->UseCnx2());
    EXPECT_EQ(action->Attempts(), 1u);
    ASSERT_TRUE(Until([&] { return action->Phase() == TActionPhase::Init; }, 3000));
    EXPECT_TRUE(action->UseCnx2()) << "the retry takes the other route";
    EXPECT_EQ(action->Connexion(), cnx2);
    EXPECT_EQ(action->Attempts(), 2u);
    action->SetPart(0, 4);
    ASSERT_TRUE(Until([&] { return action->Phase() == TActionPhase::Failed; }));
    EXPECT_EQ(action->Result(), 12) << "the handler's refusal is final";

    // Only CNX1: every attempt takes it, and the third failed opening ends the action with 9.
    ASSERT_TRUE(agent->ChildById(TAgentProp::Cnx2)->SetValueText(""));
    auto* alone = TATAction::Create<TATActionTCPIP>(*agent, *guest);
    alone->Start();
    std::vector<bool> routes;
    ASSERT_TRUE(Until(
        [&] {
            if (alone->Phase() == TActionPhase::Init && (routes.size() < alone->Attempts()))
                routes.push_back(alone->UseCnx2());
            return alone->Phase() == TActionPhase::Failed;
        },
        6000));
    EXPECT_EQ(alone->Result(), 9);
    EXPECT_EQ(alone->Attempts(), 3u) << "MaxTenta openings";
    for (bool second : routes) EXPECT_FALSE(second);
}

TEST_F(TeleTcp, AnActionWithoutUserFailsWithParameterError)
{
    auto* action = TATAction::Create<TATActionTCPIP>(*agent, *p1);
    action->Start();
    EXPECT_EQ(action->Phase(), TActionPhase::Failed);
    EXPECT_EQ(action->Result(), 8);
    EXPECT_TRUE(agent->GetActionKinds().Contains(2));
    EXPECT_TRUE(agent->GetActionKinds().Contains(29));
}

} // namespace

// ---- the supervision PC's acknowledgements over the station's TRSII server ------------------------------

namespace {

// A line as the PC sends it (CR, the sequence block, the fields, TAB, the check character, CR), summed
// here with the test's own codec.
std::string PcLine(std::string_view body)
{
    std::string text = std::string(body) + "\t";
    unsigned sum = 0;
    for (const char c : text) sum += static_cast<unsigned char>(c);
    const unsigned rest = sum % 64;
    return "\r" + text + static_cast<char>(rest == 0 ? 64 : 128 - rest) + "\r";
}

} // namespace

TEST_F(TeleTcp, ThePcsAcknowledgementsOverTheTrsIIServerMarkTheDeliveryAndConfirmTheAction)
{
    ASSERT_TRUE(ProtocolRegistry().Register(
        TProtocolClassOf<kProtocolTrsIIPlus, TMessagerieTrsIIPlus, TSocketTrsII>::Instance()));
    // The station calls the PC and serves its requests there (the connection's protocol mode: server).
    auto* cnx1 = AddRunning<TNodConnexionTCP>(*net, "CNX1");
    cnx1->Setup(false, 4, ":", "", "", kProtocolTrsIIPlus, TCnxKind::Customer);
    cnx1->SetDestPort(main.Port());
    cnx1->SetDestIP("127.0.0.1");
    ASSERT_TRUE(cnx1->SetPropSmall(TCnxProp::ProtocolMode, 2));
    (void)cnx1->SetBool(true);
    ASSERT_TRUE(agent->ChildById(TAgentProp::Cnx1)->SetValueText(cnx1->GetRootPath()));
    Advance(100);
    Diffuse(*operatorUser, 1, *agent, "");
    const TJrnlEvent* first = AddEvent(p1, "ON", { 1 });
    const TJrnlEvent* second = AddEvent(p2, "OFF", { 1 });
    (void)AddEvent(p3, "OTHER GROUP", { 2 });
    Advance(30'000, 100);
    Advance(31'000, 100);
    TATActionTCPIP* action = Action();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(Until([&] { return action->Phase() == TActionPhase::Init; }));
    int pc = -1;
    ASSERT_TRUE(Until([&] { return (pc = main.AcceptOne()) >= 0; }));
    int number = 0;
    // One request of the PC and the station's answer (without number, check character and CR).
    const auto ask = [&](std::string_view body) {
        char block[16];
        std::snprintf(block, sizeof block, "#%05d\t", number++);
        const std::string line = PcLine(block + std::string(body));
        EXPECT_EQ(::send(pc, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
        std::string got;
        (void)Until([&] {
            char chunk[4096];
            const ssize_t n = ::recv(pc, chunk, sizeof chunk, 0);
            if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
            return got.find('\r') != std::string::npos;
        });
        for (char& c : got) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
        return got.size() >= 10 ? got.substr(7, got.size() - 10) : got;
    };
    const auto four = [](std::int32_t id) { return IntToStrZero(id, 4); };
    const std::string firstAnswer = ask("EVEN?");
    EXPECT_EQ(firstAnswer.rfind("EVEN=\t" + four(first->Id()) + "\t", 0), 0u) << firstAnswer;
    EXPECT_EQ(action->Part(0), 2) << "the delivery is under way";
    EXPECT_EQ(ask("EVEN!"), "STATUT\t000\tOk");
    EXPECT_EQ(operatorUser->LastEventId(), first->Id());
    EXPECT_EQ(ask("EVEN?").rfind("EVEN=\t" + four(second->Id()) + "\t", 0), 0u);
    EXPECT_EQ(ask("EVEN!"), "STATUT\t000\tOk");
    EXPECT_EQ(ask("EVEN?"), "STATUT\t001\tEnd") << "the event of another group is not the user's";
    EXPECT_EQ(action->Part(0), 3) << "delivered";
    EXPECT_EQ(operatorUser->LastEventId(), second->Id());
    ASSERT_TRUE(Until([&] { return action->Phase() == TActionPhase::Confirmed; }));
    ::close(pc);
}
