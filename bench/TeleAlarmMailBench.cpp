// bench-libs: dorvan_telegestion dorvan_bench_smtp
// The e-mail tele-alarm's pace: 100 users, each with a diffusion argument naming one e-mail agent, one event
// for all of them at a time; the agent's mails go over loopback to a real mail server (aiosmtpd,
// tests/peers/smtp_peer.py) on the real 10 ms scheduler and event loop, since the agent's own rhythm (one
// argument per 100 ms tick, 600 a minute) is what is measured. Figures:
// - events_per_min: the users' events delivered a minute (the event's mail at the end of DATA), and their
//   ratio to the agent's 600 a minute (goal: at least 0.9);
// - latency from the event to the end of its mail's DATA, p50 and p99, beside one poll round (100 arguments
//   of 100 ms) plus 0.2 s, the goal for both;
// - the reference: Python's smtplib (bench/smtplib_mails.py) sending as many copies of the agent's mail to the
//   same server in the same run, one connection a mail, as fast as it can.
// The end of DATA is when the server's report of the mail is read, within one pass of the loop (<= 10 ms).

#include "MainLoopPass.h"
#include "TeleUsers.h"
#include "comm/CommContext.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "smtp/Mess_SMTP.h"
#include "support/PeerProcess.h"
#include "support/SmtpPeer.h"
#include "telegestion/TeleAlarmMail.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Agent.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Mail.h"
#include "telegestion/Tele_Registry.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"
#include "web/WebContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using TSteady = std::chrono::steady_clock;

constexpr int kUsers = 100;
constexpr double kAgentPacePerMin = 600.0; // one argument per 100 ms tick
constexpr auto kLimit = std::chrono::seconds(300); // for one event's mails
constexpr double kPollRoundS = kUsers * 0.1; // every argument looked at once
constexpr std::string_view kStationAddress = "station@site.test";

std::string Address(int user) { return "u" + std::to_string(user) + "@centre.test"; }

double Seconds(TSteady::duration d) { return std::chrono::duration<double>(d).count(); }

double Quantile(std::vector<double> values, double q)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "TeleAlarmMailBench: %s\n", why.c_str());
    std::abort();
}

// The program's tree as far as the e-mail tele-alarm needs it: the users folder with the users, the journal in
// memory, a source of events, the station's identity and Mail, the IP hub and the LAN with the SMTP connection
// to the server, the telegestion folder and its e-mail agent; the scheduler every 10 ms of real time.
class TMailTree {
public:
    explicit TMailTree(std::uint16_t port)
    {
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        ProtocolRegistry().Clear();
        (void)RegisterSmtpProtocol(ProtocolRegistry());
        TNodNetIPWindows::AttachLoop(&m_loop);
        RegisterTreeClasses(m_registry);
        RegisterTeleClasses(m_registry);
        m_root = TNodRoot::Create(false);
        static_cast<TNodRoot&>(*m_root).SetRegistry(&m_registry);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_root);
        auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        AddText(*system, kStationIdentity, "Identity", "North");
        AddText(*system, kStationMail, "Mail", kStationAddress);
        TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *m_root);
        m_source = TNod::Create(TNodVarBoolean::StaticClass(), "Pump", *plant);
        m_journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *m_root));
        m_root->Run();
        m_root->Run();
        if (!m_journal->JrnlReady()) Fail("the journal is not ready");

        (void)Start(TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root));
        auto* net
            = static_cast<TNodNetIPWindows*>(Start(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *m_root)));
        net->SetSystemChosenPorts(true);
        (void)net->SetBool(true);
        auto* cnx = static_cast<TNodConnexionTCP*>(Start(TNod::Create(TNodConnexionTCP::StaticClass(), "SMTP", *net)));
        cnx->Setup(false, 4, ":", "", "", kProtocolSMTP, TCnxKind::Customer);
        cnx->SetDestPort(port);
        cnx->SetDestIP("127.0.0.1");
        (void)cnx->SetBool(true);

        auto* folder = static_cast<TNodFolderTelegestion*>(
            TNod::Create(TNodFolderTelegestion::StaticClass(), "Telegestion", *m_root));
        folder->Command(TNodCommand::Start);
        auto* agent = static_cast<TNodAgentTeleAlarmMail*>(
            folder->CreateChild(TNodAgentTeleAlarmMail::StaticClass(), "T001", true));
        if (agent == nullptr) Fail("no e-mail agent");
        (void)agent->SetBool(true);
        if (!agent->ChildById(TAgentProp::Cnx)->SetValueText(cnx->GetRootPath())) Fail("the agent has no connection");
        for (int i = 0; i < kUsers; ++i) {
            TNodUser* user = users->CreateUser("U" + std::to_string(i), TUserLevel::User);
            if (user == nullptr) Fail("no user " + std::to_string(i));
            if (!BenchDiffuse(*user, *agent, Address(i))) Fail("the user's argument was refused");
        }
        m_pass.Restart();
    }
    ~TMailTree()
    {
        m_root.reset();
        TNodNetIPWindows::AttachLoop(nullptr);
        ProtocolRegistry().Clear();
    }
    TMailTree(const TMailTree&) = delete;
    TMailTree& operator=(const TMailTree&) = delete;

    // An alarm of group 1, to be diffused: every user's next event.
    void AddEvent()
    {
        JrnlEventRecord record;
        JrnlEventClear(record);
        record.State = "Pump stopped";
        record.Kind = JrnlEventKind::Appearance;
        (void)AttribSetPut(record.GroupSet, 1, true);
        record.Diff = true;
        if (m_journal->AddEvent(m_source, record) == nullptr) Fail("the journal refused the event");
    }
    // One pass of the main loop: the sockets, and the scheduler when its 10 ms have come.
    void Pump() { m_pass.Run(m_loop, *m_root, 10); }

private:
    static TNod* Start(TNod* node)
    {
        if (node == nullptr) Fail("a node was not made");
        if (node->State() != TNodState::Running) node->Command(TNodCommand::Start);
        return node;
    }
    static void AddText(TNod& parent, std::int32_t id, std::string_view name, std::string_view value)
    {
        TNod* node = TNod::Create(TNodPropString::StaticClass(), name, parent);
        node->SetID(id);
        (void)node->SetValueText(value);
    }

    TWebContext m_webContext;
    TJrnlContext m_jrnlContext;
    TTeleContext m_teleContext;
    TCommContext m_commContext;
    TTcpipContext m_tcpipContext;
    TNodClassRegistry m_registry;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TNodRootOwner m_root;
    TNod* m_source = nullptr;
    TNodJrnl* m_journal = nullptr;
    TMainLoopPass m_pass;
};

// smtplib's figures for count copies of the mail to the server: the mails a minute and the p50/p99 time of one.
struct TReference {
    double perMin = 0.0;
    double p50 = 0.0;
    double p99 = 0.0;
};

TReference SmtplibReference(std::uint16_t port, int count, const TSmtpPeer::TReceived& mail)
{
    const std::string file = "/tmp/dorvan-mail-bench-" + std::to_string(::getpid()) + ".eml";
    std::ofstream(file, std::ios::binary) << mail.data;
    TPeerProcess sender({ "/usr/bin/python3", PeerScriptPath("../../bench/smtplib_mails.py"), std::to_string(port),
        std::to_string(count), mail.from, mail.to.empty() ? Address(0) : mail.to.front(), file });
    const bool done = sender.WaitDone(60);
    std::remove(file.c_str());
    TReference ref;
    double seconds = 0.0;
    int mails = 0;
    if (!done
        || std::sscanf(
               sender.Output().c_str(), "MAILS %d SECONDS %lf P50 %lf P99 %lf", &mails, &seconds, &ref.p50, &ref.p99)
            != 4
        || seconds <= 0.0)
        Fail("the smtplib reference failed: " + sender.Output());
    ref.perMin = mails / seconds * 60.0;
    return ref;
}

void BM_EventsOf100UsersByMail(benchmark::State& state)
{
    if (access("/usr/lib/python3/dist-packages/aiosmtpd", F_OK) != 0)
        return state.SkipWithError("python3-aiosmtpd is not installed");
    // The server stays past the mails' time limit (its own default is a minute).
    (void)::setenv("DORVAN_SMTP_PEER_SECONDS", "400", 1);
    TSmtpPeer server;
    if (server.Port() == 0) return state.SkipWithError("the mail server did not start");
    TMailTree tree(server.Port());
    // Past the kernel's first seconds and the connection's start.
    for (const auto end = TSteady::now() + std::chrono::seconds(2); TSteady::now() < end;) tree.Pump();

    std::vector<double> latencies;
    double seconds = 0.0;
    for (auto _ : state) {
        const std::size_t before = server.Received().size();
        const auto event = TSteady::now();
        tree.AddEvent();
        const auto limit = event + kLimit;
        std::size_t seen = before;
        while (seen < before + kUsers) {
            if (TSteady::now() > limit) return state.SkipWithError("the users' mails did not all arrive in 300 s");
            tree.Pump();
            const std::size_t now = server.Received().size();
            for (; seen < now; ++seen) latencies.push_back(Seconds(TSteady::now() - event));
        }
        seconds += Seconds(TSteady::now() - event);
    }
    const double delivered = static_cast<double>(latencies.size());
    const double perMin = delivered / seconds * 60.0;
    const TReference ref = SmtplibReference(server.Port(), static_cast<int>(delivered), server.Received().front());

    state.counters["events_per_min"] = perMin;
    state.counters["pace_ratio"] = perMin / kAgentPacePerMin;
    state.counters["lat_p50_s"] = Quantile(latencies, 0.50);
    state.counters["lat_p99_s"] = Quantile(latencies, 0.99);
    state.counters["lat_goal_s"] = kPollRoundS + 0.2;
    state.counters["smtplib_per_min"] = ref.perMin;
    state.counters["smtplib_p50_s"] = ref.p50;
    state.counters["smtplib_p99_s"] = ref.p99;
}
// One event for the 100 users: 100 mails, ten seconds at the agent's pace.
BENCHMARK(BM_EventsOf100UsersByMail)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
