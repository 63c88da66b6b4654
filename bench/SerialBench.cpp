// bench-libs: dorvan_comm
// 1 MB each way through a COM network: a peer process writes 1 MB into one end of a socat pseudo-terminal
// pair while reading it back; at the other end the COM network's echo protocol sends every byte back.
// Reported: the bytes per second of the round (2 MB moved by the network), the CPU our process spent
// per byte it moved, and beside it the CPU socat spent per byte copying the same 2 MB between the two
// pseudo-terminals of the pair.

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "tree/Nod.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBytes = 1 << 20;

class TBenchEchoSocket : public TSocketMono {
public:
    using TSocketMono::TSocketMono;
    TStatus OnReceive(TBuffer& buffer) override
    {
        // What the transmit ring does not take stays in the buffer, offered again when the line has room.
        (void)Handler()->Send(buffer);
        return TStatus::Ok;
    }
};
class TBenchEchoMessagerie : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};

pid_t Spawn(const std::vector<std::string>& argv)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

// User and system CPU of a process so far, in seconds.
double ProcessCpu(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14) utime = std::stod(field);
        if (n == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double SelfCpu()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peer: writes the pattern and reads it back, both at once; exit 0 when every byte came back right.
[[noreturn]] void RunPeer(const std::string& path)
{
    ::alarm(120);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) ::_exit(2);
    termios tio {};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    std::vector<unsigned char> out(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) out[i] = static_cast<unsigned char>(i % 251);
    std::vector<unsigned char> in;
    in.reserve(kBytes);
    std::size_t sent = 0;
    unsigned char chunk[65536];
    while (in.size() < kBytes) {
        pollfd p { fd, static_cast<short>(POLLIN | (sent < kBytes ? POLLOUT : 0)), 0 };
        if (::poll(&p, 1, 10000) <= 0) ::_exit(3);
        if ((p.revents & POLLOUT) != 0 && sent < kBytes) {
            ssize_t n = ::write(fd, out.data() + sent, std::min<std::size_t>(4096, kBytes - sent));
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        if ((p.revents & POLLIN) != 0) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) in.insert(in.end(), chunk, chunk + n);
        }
    }
    ::_exit(in == out ? 0 : 4);
}

void BM_ComEcho1MB(benchmark::State& state)
{
    char folderTemplate[] = "/tmp/dorvan-serial-bench-XXXXXX";
    std::string folder = std::string(::mkdtemp(folderTemplate)) + "/";
    SetProgramFolder(folder + "app");
    KernelInit();
    auto hard = THard::Create<THard_Win>();
    ProtocolRegistry().Clear();
    (void)ProtocolRegistry().Register(TProtocolClassOf<8, TBenchEchoMessagerie, TBenchEchoSocket>::Instance());

    double seconds = 0;
    double oursCpu = 0;
    double socatCpu = 0;
    int failures = 0;
    for (auto _ : state) {
        pid_t socat = Spawn({ "socat", "-b65536", "pty,rawer,link=" + folder + "a", "pty,rawer,link=" + folder + "b" });
        for (int i = 0; i < 500 && !(Exists(folder + "a") && Exists(folder + "b")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hard->WriteString("TELECOM", "COM1", folder + "a");

        TPlatformLoopClock clock;
        TEventLoop loop(clock);
        TCom::AttachLoop(&loop);
        TNodRootOwner root = TNodRoot::Create(false);
        auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
        (void)com->SetPropText(TNodNetCom::kPropFormat, "COM1|115200|N|8|1");
        auto* cnx = static_cast<TNodConnexionCOM*>(com->ChildById(TNodNetCom::kConnexionId));
        cnx->Setup(true, 4, ":", "", "", 8, TCnxKind::Customer);
        (void)cnx->SetBool(true);
        (void)com->SetBool(true);
        root->Run(); // starts the tree: the network opens its port
        cnx->SetStatus(TRunState::Start); // open now rather than at the connection's next retry
        for (int i = 0; i < 100 && cnx->Socket() == nullptr; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            root->Run();
        }

        double socatBefore = ProcessCpu(socat);
        double selfBefore = SelfCpu();
        auto start = std::chrono::steady_clock::now();
        pid_t peer = ::fork();
        if (peer == 0) RunPeer(folder + "b");
        auto nextTick = start;
        int status = 0;
        for (;;) {
            (void)loop.RunOnce(1);
            auto now = std::chrono::steady_clock::now();
            if (now >= nextTick) {
                nextTick = now + std::chrono::milliseconds(10);
                root->Run();
            }
            if (::waitpid(peer, &status, WNOHANG) == peer) break;
        }
        auto end = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(end - start).count();
        oursCpu += SelfCpu() - selfBefore;
        socatCpu += ProcessCpu(socat) - socatBefore;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failures;
            TSerial* port = com->Port();
            std::fprintf(stderr,
                "serial bench: a round failed: peer exit %d, receive buffer %zu, rings rx %zu tx %zu, counters rx %d "
                "tx %d, lost %u, socket %p\n",
                WEXITSTATUS(status), com->RxBuffer() ? com->RxBuffer()->Size() : 0, port ? port->RxCount() : 0,
                port ? port->TxCount() : 0, port ? port->RxCounter() : 0, port ? port->TxCounter() : 0,
                port ? port->RxLost() : 0, static_cast<void*>(cnx->Socket()));
        }

        root.reset();
        TCom::AttachLoop(nullptr);
        ::kill(socat, SIGTERM);
        ::waitpid(socat, nullptr, 0);
    }
    const double rounds = static_cast<double>(state.iterations());
    const double moved = 2.0 * kBytes * rounds; // in and out of the network
    state.counters["MB_per_s"] = moved / seconds / 1e6;
    state.counters["ours_cpu_ns_per_byte"] = oursCpu * 1e9 / moved;
    state.counters["socat_cpu_ns_per_byte"] = socatCpu * 1e9 / moved;
    state.counters["failed_rounds"] = failures;
    ProtocolRegistry().Clear();
    hard.reset();
    SetProgramFolder("");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

BENCHMARK(BM_ComEcho1MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
