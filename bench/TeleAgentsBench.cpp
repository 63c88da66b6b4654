// bench-libs: dorvan_telegestion dorvan_trsii
// The call-out agents' pace, on the real 10 ms scheduler and event loop of the program (the agents' own
// rhythm, one diffusion argument per 100 ms tick, is part of what is measured). Figures:
// - event_to_action_ms per agent kind: from AddEvent to the user's action made (the supervision PC, SMS and
//   DTMF agents: the action then searches a modem, none here), and for the TCP/IP agent
//   to the action handed to its line (CNX1, a TCP connection to a listener on the loopback, opened with the
//   action's number in its record). The TCP/IP agent sends only events more than 60 s old: the event is
//   dated 2 minutes back; made_ms is the part to the action made. Beside it, the agent's own bound: one poll
//   round (the user's argument looked at within 100 ms) plus one tick;
// - actions_per_tick: with 50 targets each holding an action that is always due, the actions the folder steps
//   per scheduler pass, beside its own pace of one action per pass (goal: at least 0.9 of it);
// - pc_step_us: one step of a supervision PC action searching a modem among four networks that cannot dial,
//   beside the goal of 50 us.

#include "MainLoopPass.h"
#include "TeleUsers.h"
#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "line/Net_U.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Agent.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Pager.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Registry.h"
#include "telegestion/Tele_TCPIP.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "trsii/TrsII_Start.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"
#include "web/WebContext.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using TSteady = std::chrono::steady_clock;

constexpr int kTargets = 50;
constexpr double kPollRoundMs = 100.0 + 10.0; // the user's argument within one 100 ms tick, plus one pass

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "TeleAgentsBench: %s\n", why.c_str());
    std::abort();
}

double Ms(TSteady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An action that is always due: each step counts itself and asks for the next pass.
class TDueAction final : public TATAction {
public:
    static inline long s_steps = 0;
    void ActionStep() override
    {
        if (!Pending()) return;
        ++s_steps;
        StepIn(0);
    }
};

// A listener on the loopback that takes connections and keeps them (the TCP/IP agent's peer).
class TListener {
public:
    TListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            Fail("no listener on the loopback");
        m_port = ntohs(address.sin_port);
    }
    ~TListener()
    {
        for (int fd : m_taken) ::close(fd);
        if (m_fd >= 0) ::close(m_fd);
    }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;
    void Accept()
    {
        for (int fd = ::accept(m_fd, nullptr, nullptr); fd >= 0; fd = ::accept(m_fd, nullptr, nullptr))
            m_taken.push_back(fd);
    }
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_taken;
};

// The program's tree as far as the agents need it: users, the journal in memory and a source of events, the
// IP hub and the LAN with CNX1 to the listener, four modem networks that cannot dial (no port), the
// telegestion folder with one agent of each kind measured.
class TAgentTree {
public:
    TAgentTree()
    {
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        TNodNetIPWindows::AttachLoop(&m_loop);
        // The TCP/IP agent's route speaks TRSII, as a supervision PC's does.
        if (!RegisterTrsIIProtocols(ProtocolRegistry())) Fail("TRSII was not registered");
        RegisterTreeClasses(m_registry);
        RegisterTeleClasses(m_registry);
        m_root = TNodRoot::Create(false);
        m_root->SetRegistry(&m_registry);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_root);
        m_users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *m_root);
        m_source = TNod::Create(TNodVarBoolean::StaticClass(), "Pump", *plant);
        m_journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *m_root));
        m_root->Run();
        m_root->Run();
        if (!m_journal->JrnlReady()) Fail("the journal is not ready");

        (void)Start(TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root));
        auto* lan
            = static_cast<TNodNetIPWindows*>(Start(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *m_root)));
        lan->SetSystemChosenPorts(true);
        (void)lan->SetBool(true);
        m_cnx1 = static_cast<TNodConnexionTCP*>(Start(TNod::Create(TNodConnexionTCP::StaticClass(), "CNX1", *lan)));
        m_cnx1->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
        m_cnx1->SetDestPort(m_listener.Port());
        m_cnx1->SetDestIP("127.0.0.1");
        (void)m_cnx1->SetBool(true);
        for (int n = 1; n <= 4; ++n) {
            auto* modem = Start(TNod::Create(TNodNetU::StaticClass(), "PSTN" + std::to_string(n), *m_root));
            Start(TNod::Create(TNodConnexion::StaticClass(), "DIAL", *modem));
        }

        m_folder = static_cast<TNodFolderTelegestion*>(
            TNod::Create(TNodFolderTelegestion::StaticClass(), "Telegestion", *m_root));
        m_folder->Command(TNodCommand::Start);
        m_pace = MakeAgent(TNodATARTCPC::StaticClass());
        m_pass.Restart();
    }
    ~TAgentTree()
    {
        m_root.reset();
        TNodNetIPWindows::AttachLoop(nullptr);
        ProtocolRegistry().Clear();
    }
    TAgentTree(const TAgentTree&) = delete;
    TAgentTree& operator=(const TAgentTree&) = delete;

    TNodAgentTelegestion* MakeAgent(const TNodClass& cls)
    {
        auto* agent = m_folder->CreateAgentChild(cls);
        if (agent == nullptr) Fail("no agent");
        (void)agent->SetBool(true);
        return agent;
    }
    TNodUser* MakeUser(TNod& agent, std::string_view param)
    {
        TNodUser* user = m_users->CreateUser("U" + std::to_string(++m_userCount), TUserLevel::User);
        if (user == nullptr) Fail("no user");
        if (!BenchDiffuse(*user, agent, param)) Fail("the user's argument was refused");
        return user;
    }
    TJrnlEvent* AddEvent(std::uint32_t dateOrg)
    {
        JrnlEventRecord record;
        JrnlEventClear(record);
        record.State = "Pump stopped";
        record.Kind = JrnlEventKind::Appearance;
        record.DateOrg = dateOrg;
        (void)AttribSetPut(record.GroupSet, 1, true);
        record.Diff = true;
        TJrnlEvent* event = m_journal->AddEvent(m_source, record);
        if (event == nullptr) Fail("the journal refused the event");
        return event;
    }
    void Pump()
    {
        m_listener.Accept();
        m_pass.Run(m_loop, *m_root, 2);
    }
    // The first action of the agent (the newest: new ones go to the head), nil when none.
    TATAction* ActionOf(const TNodAgentTelegestion& agent) const
    {
        TATAction* found = nullptr;
        m_folder->ForEachAction([&](const TATAction& action) {
            if (found == nullptr && action.Agent() == &agent) found = const_cast<TATAction*>(&action);
        });
        return found;
    }
    TNodFolderTelegestion& Folder() { return *m_folder; }
    TNodAgentTelegestion& PaceAgent() { return *m_pace; }
    TNodConnexionTCP& Cnx1() { return *m_cnx1; }
    TNodFolderUser& Users() { return *m_users; }
    TNodRoot& Root() { return *m_root; }

private:
    static TNod* Start(TNod* node)
    {
        if (node == nullptr) Fail("a node was not made");
        if (node->State() != TNodState::Running) node->Command(TNodCommand::Start);
        return node;
    }

    TWebContext m_webContext;
    TJrnlContext m_jrnlContext;
    TTeleContext m_teleContext;
    TCommContext m_commContext;
    TTcpipContext m_tcpipContext;
    TNodClassRegistry m_registry;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TMainLoopPass m_pass;
    TListener m_listener;
    TNodRootOwner m_root;
    TNodFolderUser* m_users = nullptr;
    TNod* m_source = nullptr;
    TNodJrnl* m_journal = nullptr;
    TNodConnexionTCP* m_cnx1 = nullptr;
    TNodFolderTelegestion* m_folder = nullptr;
    TNodAgentTelegestion* m_pace = nullptr;
    int m_userCount = 0;
};

enum class TKind {
    Pc,
    Sms,
    Dtmf,
    Tcp
};

void BM_EventToAction(benchmark::State& state)
{
    const auto kind = static_cast<TKind>(state.range(0));
    TAgentTree tree;
    const TNodClass* cls = nullptr;
    std::string param;
    switch (kind) {
    case TKind::Pc:
        cls = &TNodATARTCPC::StaticClass();
        break;
    case TKind::Sms:
        cls = &TNodAgentTeleAlarmSMS::StaticClass();
        param = "0611223344";
        break;
    case TKind::Dtmf:
        cls = &TNodAgentRTCPagerDTMF::StaticClass();
        param = "0123";
        break;
    case TKind::Tcp:
        cls = &TNodATTCPIP::StaticClass();
        break;
    }
    TNodAgentTelegestion* agent = tree.MakeAgent(*cls);
    if (kind == TKind::Pc) (void)agent->SetPropText(TAgentProp::PhoneNumber, "0123");
    if (kind == TKind::Tcp) (void)agent->ChildById(TAgentProp::Cnx1)->SetValueText(tree.Cnx1().GetRootPath());
    TNodUser* user = tree.MakeUser(*agent, param);
    std::vector<double> latencies;
    std::vector<double> madeLatencies; // to the action made (the same as latencies but for the TCP/IP agent)
    std::uint32_t previous = 0; // the number of the previous iteration's action, still listed while confirmed
    for (auto _ : state) {
        const std::uint32_t date = kind == TKind::Tcp ? static_cast<std::uint32_t>(tree.Root().ClockLocal()) - 120 : 0;
        const TSteady::time_point start = TSteady::now();
        TJrnlEvent* event = tree.AddEvent(date);
        const TSteady::time_point limit = start + std::chrono::seconds(5);
        TSteady::time_point made {};
        bool done = false;
        while (!done && TSteady::now() < limit) {
            tree.Pump();
            TATAction* action = tree.ActionOf(*agent); // the newest
            if (action != nullptr && action->Number() == previous) action = nullptr;
            if (action != nullptr && made == TSteady::time_point {}) made = TSteady::now();
            if (kind == TKind::Tcp)
                done = action != nullptr && tree.Cnx1().Params().TeleActionId == action->Number()
                    && tree.Cnx1().Status() != TRunState::Stop;
            else
                done = action != nullptr;
        }
        if (!done) {
            TATAction* action = tree.ActionOf(*agent);
            Fail("no action within 5 s" + (action != nullptr ? ": " + action->GetStatusText() : std::string())
                + " (CNX1 " + std::to_string(int(tree.Cnx1().Status())) + " error "
                + std::to_string(int(tree.Cnx1().Error())) + ")");
        }
        latencies.push_back(Ms(TSteady::now() - start));
        madeLatencies.push_back(Ms(made - start));
        // Ready for the next event: this one counts as delivered, its action ends, the route closes.
        user->AdvanceLastEventId(event->Id());
        if (TATAction* action = tree.ActionOf(*agent)) {
            previous = action->Number();
            action->Succeed();
        }
        tree.Cnx1().SetStatus(TRunState::Stop);
        for (int i = 0; i < 3; ++i) tree.Pump();
    }
    double sum = 0;
    double worst = 0;
    for (double l : latencies) {
        sum += l;
        worst = std::max(worst, l);
    }
    const double mean = latencies.empty() ? 0 : sum / static_cast<double>(latencies.size());
    state.counters["event_to_action_ms"] = mean;
    state.counters["worst_ms"] = worst;
    double madeSum = 0;
    for (double l : madeLatencies) madeSum += l;
    state.counters["made_ms"] = madeLatencies.empty() ? 0 : madeSum / static_cast<double>(madeLatencies.size());
    state.counters["bound_ms"] = kPollRoundMs;
    state.counters["ratio_to_bound"] = kPollRoundMs / std::max(mean, 1e-9);
}
BENCHMARK(BM_EventToAction)
    ->ArgName("kind_pc0_sms1_dtmf2_tcp3")
    ->DenseRange(0, 3)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ActionsPerTick(benchmark::State& state)
{
    TAgentTree tree;
    for (int i = 0; i < kTargets; ++i) {
        TNodUser* user = tree.Users().CreateUser("P" + std::to_string(i), TUserLevel::User);
        if (user == nullptr) Fail("no target");
        if (TATAction::Create<TDueAction>(tree.PaceAgent(), *user) == nullptr) Fail("no action");
    }
    long passes = 0;
    TDueAction::s_steps = 0;
    for (auto _ : state) {
        ClockUpdate();
        tree.Root().Run();
        ++passes;
    }
    state.counters["actions_per_tick"] = static_cast<double>(TDueAction::s_steps) / static_cast<double>(passes);
    state.counters["ratio_to_pace"] = static_cast<double>(TDueAction::s_steps) / static_cast<double>(passes);
}
BENCHMARK(BM_ActionsPerTick)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_PcActionStep(benchmark::State& state)
{
    TAgentTree tree;
    TNodAgentTelegestion* agent = tree.MakeAgent(TNodATARTCPC::StaticClass());
    (void)agent->SetPropText(TAgentProp::PhoneNumber, "0123");
    TNodUser* user = tree.Users().CreateUser("Step", TUserLevel::User);
    auto* action = TATAction::Create<TATActionTeleAlarmRTCPC>(*agent, *user);
    if (action == nullptr) Fail("no PC action");
    for (auto _ : state) action->ActionStep();
    state.counters["goal_us"] = 50;
}
BENCHMARK(BM_PcActionStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
