// bench-libs: dorvan_qop dorvan_ipnet dorvan_bench_peer
// Push publication, in one run:
// - records per second pushed from A to B: one program tree in one process plays both stations over
//   loopback TCP (A's publication pushes over a QOP client connection to the tree's own QOP server, whose
//   subscription directory makes the site and applies the blocks), on the real 10 ms scheduler and event
//   loop; beside the QOP pace of one 1,300-byte block per round trip at one frame decoded per tick (100 round
//   trips a second, the pace QopBench measures), that is 100 x the records a block holds (goal: at least 0.9).
//   Each end decodes a frame as it arrives when its tick's decode is still unused: a block is decoded by B
//   as it lands and its acknowledgement by A at A's next tick, one tick a block. In one process both ends
//   tick together; the same again with B the program itself (build/bench/src/DorvanTool, its default tree
//   taking strangers, prepared by bench_PushStation) on its own scheduler, whose ticks fall anywhere between
//   A's, in a network namespace of the benchmark's own (root only; skipped elsewhere);
// - the event-to-journal latency: journal texts handed to A's publication one at a time, timed until the
//   journal stores them at B (p50 and p99, beside one round trip plus two ticks);
// - the ring over a 1,000,000-record run taken block by block in the process: allocated once (the same
//   10,000 records throughout), and the process's resident memory before and after.

#include "MainLoopPass.h"
#include "QopServer.h"
#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "platform/loop/EventLoop.h"
#include "qop/Mess_QOP.h"
#include "qop/Srv_QOPExport.h"
#include "qop/Srv_QOPImport.h"
#include "resources/Ress_Folder.h"
#include "support/PeerProcess.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kRecords = 5000;
constexpr int kEvents = 200;
constexpr double kPacePerSecond = 100; // one frame decoded per tick: one block per round trip

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Passes the tree on the real scheduler until done() holds, at most `seconds` of real time; done()'s last word.
using TRunUntil = std::function<bool(const std::function<bool()>& done, int seconds)>;

// Station A's side of a tree: a QOP client connection of the LAN to B's port on this machine, and the
// publication of `level` over it, switched on.
TNodRessQOPExport* PublishTo(
    TNodFolderRessource& folder, TNodNetIPWindows& ip, TNod& level, std::uint16_t port, TNodConnexionTCP*& cnx)
{
    cnx = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "TOB", ip));
    cnx->Command(TNodCommand::Start);
    cnx->Setup(false, 4, ":", "", "", kProtocolQOP, TCnxKind::Customer);
    cnx->SetDestPort(port);
    cnx->SetDestIP("127.0.0.1");
    (void)cnx->SetBool(true);
    cnx->SetStatus(TRunState::Start);
    auto* pub = folder.CreateResourceAutoName(TNodRessQOPExport::StaticClass())->As<TNodRessQOPExport>();
    (void)pub->SetPropText(TQOPExportProp::PushIdentity, "STATION-A");
    (void)pub->SetPropLong(TQOPExportProp::PushWatchDog, 0);
    (void)pub->ChildById(TQOPExportProp::PushCnx)->SetValueText(cnx->GetRootPath());
    (void)pub->SetBool(true);
    pub->AddItem(&level);
    return pub;
}

// Records per second: once the first block is acknowledged, a burst of changes of `level`, pushed until
// none waits; the figures go into the state's counters. False, with the error said, when they were not.
bool MeasureBurst(benchmark::State& state, const TRunUntil& runUntil, TNodRessQOPExport& pub, TNod& level)
{
    // The session's first Ping, the START marker and the first full build go out first.
    if (!runUntil([&] { return pub.PushCountValue() >= 1 && pub.Pending() == 0; }, 30)) {
        state.SkipWithError("the publication's first block was not acknowledged");
        return false;
    }
    const std::int32_t blocksBefore = pub.PushCountValue();
    for (int n = 1; n <= kRecords; ++n) (void)level.SetLong(n);
    const auto begin = TClock::now();
    const bool drained = runUntil([&] { return pub.Pending() == 0; }, 120);
    const double seconds = std::chrono::duration<double>(TClock::now() - begin).count();
    const double blocks = pub.PushCountValue() - blocksBefore;
    if (!drained || blocks <= 0) {
        state.SkipWithError("the records were not all pushed");
        return false;
    }
    const double recordsPerBlock = kRecords / blocks;
    const double recordsPerSecond = kRecords / seconds;
    state.counters["records_per_s"] = recordsPerSecond;
    state.counters["records_per_block"] = recordsPerBlock;
    state.counters["blocks_per_s"] = blocks / seconds;
    state.counters["qop_pace_records_per_s"] = kPacePerSecond * recordsPerBlock;
    state.counters["records_to_qop_pace"] = recordsPerSecond / (kPacePerSecond * recordsPerBlock);
    return true;
}

void BM_PushOverTcp(benchmark::State& state)
{
    KernelInit();
    for (auto _ : state) {
        TKernelContext kernelContext;
        TCommContext commContext;
        TTcpipContext tcpipContext;
        TWebContext webContext;
        TJrnlContext journalContext;
        (void)RegisterQopProtocols(ProtocolRegistry());
        TPlatformLoopClock clock;
        TEventLoop loop(clock);
        TNodNetIPWindows::AttachLoop(&loop);
        {
            TNodRootOwner root = TNodRoot::Create(false);
            TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
            TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
            auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
            users->CreateUser("Admin", TUserLevel::Administrator)->SetPassword("bench");
            auto* folder
                = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
            folder->Command(TNodCommand::Start);
            auto* journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root));
            journal->Command(TNodCommand::Start);
            TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
            TNod* level = TNod::Create(TNodVarLong::StaticClass(), "Level", *plant);
            TNod::Create(TNodQOPExport::StaticClass(), "QOPExport", *root)->Command(TNodCommand::Start);
            TNod* import = TNod::Create(TNodQOPImport::StaticClass(), "QOPImport", *root);
            import->Command(TNodCommand::Start);
            (void)import->SetPropBool(TQOPImportProp::AutoCreate, true);
            TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root)->Command(TNodCommand::Start);
            auto* ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *root));
            ip->Command(TNodCommand::Start);
            TNodConnexionTCP* server = nullptr;
            const std::uint16_t port = ListenQop(loop, *root, *ip, server);
            TMainLoopPass pass;
            if (port == 0) {
                state.SkipWithError("the QOP server did not listen");
                TNodNetIPWindows::AttachLoop(nullptr);
                return;
            }
            TNodConnexionTCP* cnx = nullptr;
            TNodRessQOPExport* pub = PublishTo(*folder, *ip, *level, port, cnx);
            // B's journal stores the events the blocks carry: the arrival of each is timed here (the
            // directory's own routing of stored events back to the publications is left out: A and B share
            // this one tree).
            std::map<std::string, TClock::time_point> arrived;
            JrnlContext().eventRoute
                = [&arrived](TNod&, const JrnlEventRecord& record) { arrived.emplace(record.State, TClock::now()); };
            const TRunUntil runUntil = [&](const std::function<bool()>& done, int seconds) {
                const auto limit = TClock::now() + std::chrono::seconds(seconds);
                while (!done() && TClock::now() < limit) pass.Run(loop, *root, 1);
                return done();
            };
            if (!MeasureBurst(state, runUntil, *pub, *level)) {
                TNodNetIPWindows::AttachLoop(nullptr);
                return;
            }
            const double blockMs = 1000 / state.counters["blocks_per_s"];

            // Event-to-journal latency: one journal text at a time, at a random phase of the tick.
            std::vector<double> latencies;
            for (int n = 0; n < kEvents; ++n) {
                const std::string text = "E" + std::to_string(n);
                const auto sent = TClock::now();
                pub->AddText(
                    ":Plant.Level|Level|" + SecondsToText(NowLocal(), kDateCompactLong) + "|" + text + "|A", false);
                if (!runUntil([&] { return arrived.count(text) != 0; }, 10)) break;
                latencies.push_back(std::chrono::duration<double, std::milli>(arrived[text] - sent).count());
                const auto pause = TClock::now() + std::chrono::milliseconds(3 + n % 7);
                runUntil([&] { return TClock::now() >= pause; }, 1);
            }
            if (latencies.size() != static_cast<std::size_t>(kEvents)) {
                state.SkipWithError("an event did not reach the journal");
                TNodNetIPWindows::AttachLoop(nullptr);
                return;
            }
            state.counters["event_to_journal_p50_ms"] = Percentile(latencies, 0.5);
            state.counters["event_to_journal_p99_ms"] = Percentile(latencies, 0.99);
            state.counters["round_trip_plus_two_ticks_ms"] = blockMs + 20;
            JrnlContext().eventRoute = nullptr;
            cnx->SetStatus(TRunState::Stop);
            server->SetStatus(TRunState::Stop);
        }
        TNodNetIPWindows::AttachLoop(nullptr);
    }
}
BENCHMARK(BM_PushOverTcp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Whether something accepts TCP connections on 127.0.0.1:port.
bool Listening(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Station B is the program itself, on its own scheduler: A's blocks and B's acknowledgements no longer
// meet ticks in step, and the pace must not hang on the phase of the two schedulers. B's default tree serves QOP on
// port 81, so the benchmark first takes a network namespace of its own (B's other service ports with it).
void BM_PushToAnotherProgram(benchmark::State& state)
{
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        state.SkipWithError("no network namespace of its own here (root only)");
        return;
    }
    const std::filesystem::path benchFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path program = benchFolder.parent_path() / "src" / "DorvanTool";
    char pattern[] = "/tmp/dorvan-push-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    std::error_code error;
    std::filesystem::copy_file(program, folder / "DorvanTool", error);
    if (error) {
        state.SkipWithError(("station B's program " + program.string() + ": " + error.message()).c_str());
        return;
    }
    {
        TPeerProcess prepare(
            { (benchFolder / "bench_PushStation").string(), folder.string() + "/" }, TPeerProcess::TErrors::Kept);
        if (!prepare.WaitDone(120) || prepare.Output().find("ready") == std::string::npos) {
            state.SkipWithError(("bench_PushStation: " + prepare.Output()).c_str());
            return;
        }
    }
    KernelInit();
    for (auto _ : state) {
        TPeerProcess stationB({ (folder / "DorvanTool").string(), "--headless" }, TPeerProcess::TErrors::Kept);
        for (int i = 0; i < 300 && !Listening(81); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!Listening(81)) {
            (void)stationB.Done();
            state.SkipWithError(("station B does not serve QOP: " + stationB.Output()).c_str());
            break;
        }
        TKernelContext kernelContext;
        TCommContext commContext;
        TTcpipContext tcpipContext;
        TJrnlContext journalContext;
        (void)RegisterQopProtocols(ProtocolRegistry());
        TPlatformLoopClock clock;
        TEventLoop loop(clock);
        TNodNetIPWindows::AttachLoop(&loop);
        {
            TNodRootOwner root = TNodRoot::Create(false);
            TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
            auto* folderA
                = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
            folderA->Command(TNodCommand::Start);
            TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
            TNod* level = TNod::Create(TNodVarLong::StaticClass(), "Level", *plant);
            TNod::Create(TNodQOPExport::StaticClass(), "QOPExport", *root)->Command(TNodCommand::Start);
            TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root)->Command(TNodCommand::Start);
            auto* ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *root));
            ip->Command(TNodCommand::Start);
            (void)ip->SetBool(true);
            root->Run();
            TMainLoopPass pass;
            const TRunUntil runUntil = [&](const std::function<bool()>& done, int seconds) {
                const auto limit = TClock::now() + std::chrono::seconds(seconds);
                while (!done() && TClock::now() < limit) pass.Run(loop, *root, 1);
                return done();
            };
            // The LAN runs before its connection is asked to open.
            (void)runUntil([&] { return ip->Status() == TRunState::Run; }, 5);
            TNodConnexionTCP* cnx = nullptr;
            TNodRessQOPExport* pub = PublishTo(*folderA, *ip, *level, 81, cnx);
            if (MeasureBurst(state, runUntil, *pub, *level)) {
                cnx->SetStatus(TRunState::Stop);
            } else {
                (void)stationB.Done();
                std::fprintf(stderr, "station B said:\n%s\nA: cnx status %d error %d, pushed %d, pending %d\n",
                    stationB.Output().c_str(), int(cnx->Status()), int(cnx->Error()), int(pub->PushCountValue()),
                    int(pub->Pending()));
            }
        }
        TNodNetIPWindows::AttachLoop(nullptr);
    }
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_PushToAnotherProgram)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The ring over a million records: changes of an item taken block by block and acknowledged, in the process.
void BM_PushRingMillion(benchmark::State& state)
{
    KernelInit();
    for (auto _ : state) {
        TKernelContext kernelContext;
        TCommContext commContext;
        TJrnlContext journalContext;
        TNodRootOwner root = TNodRoot::Create(false);
        auto* folder
            = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        TNod* level = TNod::Create(TNodVarLong::StaticClass(), "Level", *root);
        auto* pub = folder->CreateResourceAutoName(TNodRessQOPExport::StaticClass())->As<TNodRessQOPExport>();
        (void)pub->SetPropLong(TQOPExportProp::PushWatchDog, 0);
        (void)pub->SetBool(true);
        root->Run();
        pub->Restart();
        pub->AddItem(level);
        const TExportIOJrnl* ring = pub->Journal();
        TBuffer block(TNodRessQOPExport::kBlockMax, 256);
        const long before = ResidentKilobytes();
        bool same = ring != nullptr;
        std::int64_t written = 0;
        const auto begin = TClock::now();
        while (written < 1000000) {
            for (int n = 0; n < 500; ++n, ++written) (void)level->SetLong(static_cast<std::int32_t>(written));
            while (pub->BuildBlock(block)) pub->OnPushResult(0);
            same = same && pub->Journal() == ring;
        }
        const double seconds = std::chrono::duration<double>(TClock::now() - begin).count();
        state.counters["ring_bytes"] = static_cast<double>(TExportIOJrnl::Bytes());
        state.counters["ring_allocated_once"] = same ? 1 : 0;
        state.counters["rss_growth_kB"] = static_cast<double>(ResidentKilobytes() - before);
        state.counters["records_per_s_in_process"] = static_cast<double>(written) / seconds;
    }
}
BENCHMARK(BM_PushRingMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
