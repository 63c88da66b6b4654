// bench-libs: dorvan_trsii dorvan_ipnet dorvan_bench_postgres
// TRSII requests over loopback TCP: a TRSII client session of the program's IP network, on its real 10 ms
// scheduler and event loop, asks a remote unit (tests/peers/trsii_unit.py) one request after the other
// ("REF?", each waiting for its answer). Reported beside it, in the same run: the same exchanges asked of the
// same unit by a plain blocking socket (the unit's own turnaround, with no scheduler in between), and the
// exchanges the session made per 10 ms tick (the goal: at least 0.9).

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "support/PeerProcess.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/TrsII_Start.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kExchanges = 300;

std::string Framed(std::string_view body)
{
    std::string line = std::string(body) + "\t";
    unsigned sum = 0;
    for (const char c : line) sum += static_cast<unsigned char>(c);
    line += static_cast<char>(sum % 64 == 0 ? 64 : 128 - sum % 64);
    return "\r" + line + "\r";
}

// The unit's own turnaround: a blocking socket asks and waits, kExchanges times; seconds per exchange.
double RawTurnaround(std::uint16_t port)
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
    const std::string request = Framed("REF?");
    char answer[512];
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kExchanges; ++n) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) break;
        // An answer is one line: read until its CR.
        for (;;) {
            const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
            if (got <= 0
                || std::string_view(answer, static_cast<std::size_t>(got)).find('\r') != std::string_view::npos)
                break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return seconds / kExchanges;
}

std::uint16_t PeerPort(TPeerProcess& peer)
{
    for (int i = 0; i < 500; ++i) {
        (void)peer.Done();
        const std::size_t at = peer.Output().find("PORT ");
        if (at != std::string::npos && peer.Output().find('\n', at) != std::string::npos)
            return static_cast<std::uint16_t>(std::stoi(peer.Output().substr(at + 5)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void BM_TrsIIRequestsOverTcp(benchmark::State& state)
{
    KernelInit();
    double sessionSeconds = 0;
    double rawSeconds = 0;
    double ticks = 0;
    int answered = 0;
    for (auto _ : state) {
        TKernelContext kernelContext;
        TCommContext commContext;
        TTcpipContext tcpipContext;
        (void)RegisterTrsIIProtocols(ProtocolRegistry());
        TPeerProcess peer({ "/usr/bin/python3", PeerScriptPath("trsii_unit.py"), "tcp", "--lifetime=120" });
        const std::uint16_t port = PeerPort(peer);
        if (port == 0) {
            state.SkipWithError("the unit did not start");
            return;
        }
        TPlatformLoopClock clock;
        TEventLoop loop(clock);
        TNodNetIPWindows::AttachLoop(&loop);
        {
            TNodRootOwner root = TNodRoot::Create(false);
            TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root);
            auto* ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "IP", *root));
            (void)ip->SetBool(true);
            auto* cnx = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "UNIT", *ip));
            cnx->Setup(false, 4, ":", "", "", kProtocolTrsII, TCnxKind::Customer);
            cnx->SetDestPort(port);
            cnx->SetDestIP("127.0.0.1");
            (void)cnx->SetBool(true);
            root->Run();
            cnx->SetStatus(TRunState::Start);

            // The program's main loop: socket events between the 10 ms ticks.
            auto nextTick = std::chrono::steady_clock::now();
            int tickCount = 0;
            const auto pass = [&] {
                (void)loop.RunOnce(1);
                const auto now = std::chrono::steady_clock::now();
                if (now < nextTick) return;
                nextTick += std::chrono::milliseconds(10);
                if (nextTick < now) nextTick = now + std::chrono::milliseconds(10);
                ClockUpdate(); // the kernel's time, read once per pass as the program's pump does
                root->Run();
                ++tickCount;
            };
            const auto session = [&] { return dynamic_cast<TSocketTrsII*>(cnx->Socket()); };
            // Logged in as far as it goes without a site: the identification is answered.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < until
                && (session() == nullptr || session()->FindItem<TItemStart>() == nullptr || session()->Pending()
                    || session()->QueueLength() != 0))
                pass();
            TSocketTrsII* trs = session();
            if (trs == nullptr || trs->FindItem<TItemStart>() == nullptr) {
                (void)peer.Done();
                std::fprintf(stderr, "connection status %d error %d, session %p, unit said:\n%s\n",
                    static_cast<int>(cnx->Status()), static_cast<int>(StatusCode(cnx->Error())),
                    static_cast<void*>(trs), peer.Output().c_str());
                state.SkipWithError("the session did not start");
                TNodNetIPWindows::AttachLoop(nullptr);
                return;
            }
            TItemStart& start = *trs->FindItem<TItemStart>();
            for (int n = 0; n < kExchanges; ++n) start.Request(TStartRequest::Ref, false);
            tickCount = 0;
            const auto begin = std::chrono::steady_clock::now();
            const auto limit = begin + std::chrono::seconds(60);
            while (session() == trs && trs->QueueLength() != 0 && std::chrono::steady_clock::now() < limit) pass();
            sessionSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            ticks += tickCount;
            answered += session() == trs ? kExchanges - static_cast<int>(trs->QueueLength()) : 0;
            cnx->SetStatus(TRunState::Stop);
        }
        TNodNetIPWindows::AttachLoop(nullptr);
        rawSeconds += RawTurnaround(port) * kExchanges;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["session_exchanges_per_s"] = answered / sessionSeconds;
    state.counters["unit_exchanges_per_s"] = kExchanges * iterations / rawSeconds;
    state.counters["exchanges_per_tick"] = answered / ticks;
}
BENCHMARK(BM_TrsIIRequestsOverTcp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
