// bench-libs: dorvan_clients dorvan_ipnet
// The import/export handshake of one variable as a site protocol runs it: a request, the protocol's look at
// what is pending (with the sequence it sends), the answer handed back (a typed setter, or a received
// record dispatched by its type), and the export side's request, read and acknowledgement. Counted: the
// nanoseconds per handshake and the allocations made in them (every operator new of the process, counted by
// this program). The same loop over a bare counter and compare is the reference.
//
// Goal: no allocation in a handshake.
//
// And one SNMP poll cycle of 1,000 integer variables of one site against net-snmp's snmpd on loopback (the
// program's SNMP manager, one GetRequest of one identifier per variable, driven by the program's 10 ms
// scheduler in real time), beside net-snmp's snmpget fetching the same identifier 1,000 times in requests
// of the same size (one identifier each, one process each, as a script would). Counted: the wall time.
//
// Goal: the poll cycle within 1.5 times snmpget's time.

#include "MainLoopPass.h"
#include "clients/Mess_SNMP.h"
#include "clients/Ress_IESNMP.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IETyped.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Clock.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <new>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::atomic<std::size_t> g_allocations { 0 };

} // namespace

// Kept out of line: inlined into the code that allocates, GCC would take the free() for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A site with one real variable that imports and exports, in a tree of its own.
struct TBenchSite {
    TBenchSite()
    {
        RegisterTreeClasses(registry);
        RegisterIEClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        site = static_cast<TNodRessIESite*>(TNod::Create(TNodRessIESite::StaticClass(), "Site", *root));
        variable = static_cast<TNodRessIEReal*>(TNod::Create(TNodRessIEReal::StaticClass(), "V", *site));
        site->Command(TNodCommand::Start);
    }
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodRessIESite* site = nullptr;
    TNodRessIEReal* variable = nullptr;
};

void BM_ImportHandshakeTypedSetter(benchmark::State& state)
{
    TBenchSite bench;
    TNodRessIEReal& v = *bench.variable;
    double value = 0;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        v.RequestImport();
        std::uint16_t seq = 0;
        if (v.ImportPending(seq)) benchmark::DoNotOptimize(v.SetImportedFromReal(seq, value));
        value += 0.5;
    }
    state.counters["allocs/handshake"]
        = benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportHandshakeTypedSetter);

void BM_ImportHandshakeDispatchedRecord(benchmark::State& state)
{
    TBenchSite bench;
    TNodRessIEReal& v = *bench.variable;
    QodValue record;
    QodSetDouble(record, 0);
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        v.RequestImport();
        std::uint16_t seq = 0;
        if (v.ImportPending(seq)) benchmark::DoNotOptimize(IEDispatchImportedValue(v, record, seq));
        record.doubleValue += 0.5;
    }
    state.counters["allocs/handshake"]
        = benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportHandshakeDispatchedRecord);

void BM_ExportHandshake(benchmark::State& state)
{
    TBenchSite bench;
    TNodRessIEReal& v = *bench.variable;
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        v.RequestExport();
        double value = 0;
        std::uint16_t seq = 0;
        if (v.GetExportAsReal(value, seq)) benchmark::DoNotOptimize(v.ExportAcknowledged(seq));
    }
    state.counters["allocs/handshake"]
        = benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExportHandshake);

// The reference: the bare bookkeeping of a handshake (a sequence that moves, a compare, a store).
void BM_ReferenceCounterAndCompare(benchmark::State& state)
{
    std::uint16_t asked = 0;
    std::uint16_t done = 0;
    for (auto _ : state) {
        asked = IENextSequence(asked);
        if (asked != done) done = asked;
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_ReferenceCounterAndCompare);

} // namespace

namespace {

constexpr int kVariables = 1000;
constexpr const char* kOid = "1.3.6.1.2.1.1.7.0"; // sysServices, an INTEGER

std::uint16_t FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    (void)getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// A process started with its output thrown away; its pid, -1 when it could not start.
pid_t Spawn(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Snmpget(std::uint16_t port)
{
    return { "/usr/bin/env", "MIBS=", "/usr/bin/snmpget", "-v2c", "-c", "public", "-r", "0", "-t", "1",
        "127.0.0.1:" + std::to_string(port), kOid };
}

// snmpd on 127.0.0.1 at a port of its own, with a configuration of its own in a temporary folder.
class TSnmpd {
public:
    TSnmpd()
    {
        char pattern[] = "/tmp/dorvan-bench-snmpd-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        m_folder = pattern;
        std::ofstream(m_folder + "/snmpd.conf") << "rocommunity public 127.0.0.1\nsysServices 72\n";
        m_port = FreeUdpPort();
        m_pid = Spawn(
            { "/usr/bin/env", "SNMP_PERSISTENT_DIR=" + m_folder, "MIBS=", "/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c",
                m_folder + "/snmpd.conf", "-p", m_folder + "/snmpd.pid", "udp:127.0.0.1:" + std::to_string(m_port) });
        // Ready once it answers.
        for (int i = 0; i < 50 && m_pid > 0; ++i)
            if (Wait(Spawn(Snmpget(m_port))) == 0) {
                m_ready = true;
                break;
            }
    }
    ~TSnmpd()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            (void)Wait(m_pid);
        }
        if (!m_folder.empty()) (void)std::system(("rm -rf '" + m_folder + "'").c_str());
    }
    TSnmpd(const TSnmpd&) = delete;
    TSnmpd& operator=(const TSnmpd&) = delete;
    bool Ready() const { return m_ready; }
    std::uint16_t Port() const { return m_port; }

private:
    std::string m_folder;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
    bool m_ready = false;
};

// The program's tree as far as the SNMP manager needs it: the IP hub, the LAN, a connection of protocol 35
// to the agent and a site of 1,000 integer variables on it; the scheduler every 10 ms of real time.
class TPollTree {
public:
    explicit TPollTree(std::uint16_t port)
    {
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        ProtocolRegistry().Clear();
        (void)RegisterSnmpProtocol(ProtocolRegistry());
        TNodNetIPWindows::AttachLoop(&m_loop);
        m_root = TNodRoot::Create(false);
        (void)TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root);
        auto* net = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *m_root));
        net->SetSystemChosenPorts(true);
        (void)net->SetBool(true);
        QodValue on;
        QodSetBool(on, true);
        (void)net->SetPropValue(6, on);
        auto* cnx = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "SNMP", *net));
        cnx->Setup(true, 4, ":", "", "", kProtocolSNMP, TCnxKind::Customer);
        cnx->SetDestPort(port);
        cnx->SetDestIP("127.0.0.1");
        (void)cnx->SetBool(true);
        TNod* sites = TNod::Create(TNodFolder::StaticClass(), "Sites", *m_root);
        m_site = static_cast<TNodRessIESiteSnmp*>(TNod::Create(TNodRessIESiteSnmp::StaticClass(), "Agent", *sites));
        (void)m_site->SetPropText(TSnmpSiteProp::CommunityR, "public");
        (void)m_site->SetPropLong(TSnmpSiteProp::Pooling, 86400);
        (void)m_site->ChildById(TSnmpSiteProp::Connexion)->SetValueText(cnx->GetRootPath());
        for (int i = 0; i < kVariables; ++i) {
            auto* v = static_cast<TNodRessIEInteger*>(
                TNod::Create(TNodRessIEInteger::StaticClass(), "V" + std::to_string(i), *m_site));
            v->SetKind(1);
            SnmpAddressOf(*v)->SetOID(kOid);
            m_variables.push_back(v);
        }
        m_root->Run();
        cnx->SetStatus(TRunState::Start);
        m_pass.Restart();
        // Past the kernel's first seconds, when the resources begin their cycles, and the first poll.
        (void)PollAll(std::chrono::seconds(30));
    }
    ~TPollTree()
    {
        m_root.reset();
        TNodNetIPWindows::AttachLoop(nullptr);
        ProtocolRegistry().Clear();
    }
    TPollTree(const TPollTree&) = delete;
    TPollTree& operator=(const TPollTree&) = delete;

    // Asks every variable and runs the program until each has one more import; false on time-out.
    bool PollAll(std::chrono::seconds limit)
    {
        std::vector<std::uint32_t> before;
        for (TNodRessIEInteger* v : m_variables) before.push_back(v->ImportCount());
        m_site->RequestImportAll();
        const auto end = std::chrono::steady_clock::now() + limit;
        std::size_t done = 0;
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            while (done < m_variables.size() && m_variables[done]->ImportCount() > before[done]) ++done;
            if (done == m_variables.size()) return true;
        }
        return false;
    }

private:
    void Pump() { m_pass.Run(m_loop, *m_root, 10); }

    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TNodRootOwner m_root;
    TNodRessIESiteSnmp* m_site = nullptr;
    std::vector<TNodRessIEInteger*> m_variables;
    TMainLoopPass m_pass;
};

void BM_PollCycleOf1000Variables(benchmark::State& state)
{
    if (access("/usr/sbin/snmpd", X_OK) != 0) return state.SkipWithError("snmpd is not installed");
    TSnmpd snmpd;
    if (!snmpd.Ready()) return state.SkipWithError("snmpd did not answer");
    TPollTree tree(snmpd.Port());
    for (auto _ : state)
        if (!tree.PollAll(std::chrono::seconds(120))) return state.SkipWithError("the poll cycle did not end");
}
BENCHMARK(BM_PollCycleOf1000Variables)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: snmpget asking the same identifier as often, one request each.
void BM_SnmpgetSameOids(benchmark::State& state)
{
    if (access("/usr/bin/snmpget", X_OK) != 0) return state.SkipWithError("snmpget is not installed");
    TSnmpd snmpd;
    if (!snmpd.Ready()) return state.SkipWithError("snmpd did not answer");
    const std::vector<std::string> arguments = Snmpget(snmpd.Port());
    for (auto _ : state)
        for (int i = 0; i < kVariables; ++i)
            if (Wait(Spawn(arguments)) != 0) return state.SkipWithError("snmpget failed");
}
BENCHMARK(BM_SnmpgetSameOids)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
