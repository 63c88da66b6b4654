// bench-libs: dorvan_kelbus dorvan_trsii dorvan_ipnet
// Access control and the TRSII server.
//
// BM_BadgeDecision: a badge reader (the "KeyReader" channel of a KelBUS key reader module's site, door
// management on) decides on badges with 10,000 keys in the key box, codes taken in a shuffled order; beside
// it, in the same run, a std::unordered_map lookup of the same codes. Reported: nanoseconds a decision and a
// lookup (the goal: under 10 us a decision).
//
// BM_TrsIIServerOverTcp: the station's TRSII server on the program's IP network, on its real 10 ms scheduler
// and event loop, asked by a client (a blocking socket in a thread of the benchmark) one command after the
// other ("IDENT?", each waiting for its answer). Reported: commands a second and commands per 10 ms of the
// scheduler's cadence (the goal: at least 0.9, the pace the program's own TRSII client keeps,
// bench_TrsIIBench; the server answers on the socket's event, between the ticks), the ticks that ran meanwhile,
// and the same client's pace against a plain loopback echo of the same lines (no scheduler in between).

#include "access/Srv_EKey.h"
#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLContext.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Ress_KelBUS_KeyReader.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "trsii/Mess_TRSII.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kKeys = 10000;

std::string CodeOf(int n) { return "B" + std::to_string(100000 + n * 7919 % 900000); }

void BM_BadgeDecision(benchmark::State& state)
{
    KernelInit();
    ClockUpdate();
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterAttribClasses(registry);
    RegisterRessClasses(registry);
    RegisterJournalClasses(registry);
    RegisterKelbusClasses(registry);
    RegisterEKeyClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
    auto* keys = static_cast<TNodEKeyFolder*>(TNod::Create(TNodEKeyFolder::StaticClass(), "EKey", *root));
    keys->Command(TNodCommand::Start);
    TNod* owner = TNod::Create(TNod::StaticClass(), "Owner", *root);
    auto* folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
    folder->Command(TNodCommand::Start);
    auto* modules = static_cast<TNodRessKelBusFolder*>(
        folder->CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
    root->Run();
    TNodRessKelBusSite* site = modules->SiteForIdentity(KelbusModuleIdentity(kKelbusRowKeyReader, 0x4400));
    auto* reader = site != nullptr ? dynamic_cast<TNodRessKBKeyReader*>(site->ChildByName("KeyReader")) : nullptr;
    if (reader == nullptr || keys->Box() == nullptr) {
        state.SkipWithError("no badge reader");
        return;
    }
    (void)reader->ChildById(TKeyReaderProp::DoorGroup)->SetValueText("1");
    TEKeyBox& box = *keys->Box();
    std::vector<std::string> codes;
    std::unordered_map<std::string, int> reference;
    for (int n = 0; n < kKeys; ++n) {
        TEKeyRecord* key = box.AddKey(CodeOf(n), owner);
        if (key == nullptr) break;
        key->KeyStatus = TKeyStatus::Enabled;
        key->KeyApplic = TKeyRight::Passing;
        (void)AttribSetPut(key->Group, 1, true);
        codes.push_back(key->Code);
        reference.emplace(key->Code, key->Slot);
    }
    std::shuffle(codes.begin(), codes.end(), std::mt19937(67));
    std::size_t next = 0;
    std::int64_t decisions = 0;
    for (auto _ : state) {
        reader->Present(codes[next]);
        next = (next + 1) % codes.size();
        ++decisions;
    }
    // The reference: the same codes looked up in a hash map, as many times.
    std::int64_t found = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (std::int64_t n = 0; n < decisions; ++n) {
        const auto at = reference.find(codes[static_cast<std::size_t>(n) % codes.size()]);
        found += at != reference.end() ? at->second : 0;
    }
    const double mapNs
        = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count() / decisions;
    benchmark::DoNotOptimize(found);
    state.counters["keys"] = static_cast<double>(box.Count());
    state.counters["accepted"] = reader->CountAck();
    state.counters["map_lookup_ns"] = mapNs;
}
BENCHMARK(BM_BadgeDecision)->Unit(benchmark::kMicrosecond);

// ---- the TRSII server ---------------------------------------------------------------------------------

constexpr int kCommands = 3000;

std::string Framed(std::string_view body)
{
    std::string line = std::string(body) + "\t";
    unsigned sum = 0;
    for (const char c : line) sum += static_cast<unsigned char>(c);
    line += static_cast<char>(sum % 64 == 0 ? 64 : 128 - sum % 64);
    return "\r" + line + "\r";
}

// The client: kCommands requests, each waiting for its answer line; seconds taken, 0 when it failed.
double AskAll(std::uint16_t port, std::atomic<int>& answered)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    timeval timeout { 5, 0 };
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request = Framed("IDENT?");
    char answer[512];
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kCommands; ++n) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) break;
        bool line = false;
        while (!line) {
            const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
            if (got <= 0) break;
            // An answer ends with its CR (the leading CR of a line is not its end).
            const std::string_view text(answer, static_cast<std::size_t>(got));
            line = text.find('\r', text.front() == '\r' ? 1 : 0) != std::string_view::npos;
        }
        if (!line) break;
        answered.fetch_add(1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return seconds;
}

// A plain loopback echo of each line, for the client's own pace.
double EchoPace()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener);
        return 0;
    }
    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        char buffer[512];
        for (ssize_t got; fd >= 0 && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            (void)::send(fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
        if (fd >= 0) ::close(fd);
    });
    std::atomic<int> answered { 0 };
    const double seconds = AskAll(ntohs(address.sin_port), answered);
    echo.join();
    ::close(listener);
    return answered > 0 ? seconds / answered : 0;
}

void BM_TrsIIServerOverTcp(benchmark::State& state)
{
    KernelInit();
    double serverSeconds = 0;
    double ticks = 0;
    int answered = 0;
    for (auto _ : state) {
        TKernelContext kernelContext;
        TCommContext commContext;
        TTcpipContext tcpipContext;
        (void)RegisterTrsIIProtocols(ProtocolRegistry());
        TPlatformLoopClock clock;
        TEventLoop loop(clock);
        TNodNetIPWindows::AttachLoop(&loop);
        {
            TNodRootOwner root = TNodRoot::Create(false);
            TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root);
            auto* ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "IP", *root));
            ip->SetSystemChosenPorts(true);
            (void)ip->SetBool(true);
            root->Run();
            auto* server = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "CENTRE", *ip));
            server->Command(TNodCommand::Start);
            server->Setup(true, 4, ":", "", "", kProtocolTrsII, TCnxKind::MultiServer);
            server->SetHotePort(0);
            server->SetDestIP("127.0.0.1");
            (void)server->SetBool(true);
            server->SetStatus(TRunState::Start);
            auto nextTick = std::chrono::steady_clock::now();
            int tickCount = 0;
            const auto pass = [&] {
                (void)loop.RunOnce(1);
                const auto now = std::chrono::steady_clock::now();
                if (now < nextTick) return;
                nextTick += std::chrono::milliseconds(10);
                if (nextTick < now) nextTick = now + std::chrono::milliseconds(10);
                ClockUpdate();
                root->Run();
                ++tickCount;
            };
            std::uint16_t port = 0;
            for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                 port == 0 && std::chrono::steady_clock::now() < until;) {
                pass();
                for (const auto& channel : ip->Channels()) {
                    const auto* link = static_cast<const TCvTCPWin*>(channel.get());
                    if (!channel->IsClosed() && link->Opener() == server && channel->Kind() == TCnxKind::MultiServer)
                        port = link->Local().port;
                }
            }
            if (port == 0) {
                state.SkipWithError("the server did not listen");
                TNodNetIPWindows::AttachLoop(nullptr);
                return;
            }
            std::atomic<int> done { 0 };
            std::atomic<bool> finished { false };
            double seconds = 0;
            tickCount = 0;
            std::thread client([&] {
                seconds = AskAll(port, done);
                finished = true;
            });
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!finished && std::chrono::steady_clock::now() < limit) pass();
            client.join();
            serverSeconds += seconds;
            ticks += tickCount;
            answered += done;
            server->SetStatus(TRunState::Stop);
        }
        TNodNetIPWindows::AttachLoop(nullptr);
    }
    const double echoSeconds = EchoPace();
    state.counters["server_commands_per_s"] = serverSeconds > 0 ? answered / serverSeconds : 0;
    state.counters["commands_per_tick"] = serverSeconds > 0 ? answered / (serverSeconds / 0.010) : 0;
    state.counters["ticks_run"] = ticks;
    state.counters["answered"] = answered;
    state.counters["echo_lines_per_s"] = echoSeconds > 0 ? 1 / echoSeconds : 0;
}
BENCHMARK(BM_TrsIIServerOverTcp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
