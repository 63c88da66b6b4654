// bench-libs: dorvan_ipstack dorvan_ipnet
// The own TCP over a TUN link beside Linux's TCP over the same kind of link, in one run: bulk transfer
// (MB/s) and requests (connect, a request line, a 100-byte answer, close: requests per second), and the
// ratio of the two.
//
// The link: the Linux kernel in a private network namespace A (10.9.0.2 on the device dtun0) talks to
// this process through the TUN device. Datagrams for 10.9.0.1 go to the IP hub and its own TCP (an
// own-stack network with a bulk sink on port 9000 and a request server on 9001, the program's 10 ms
// tick running beside). Datagrams for 10.9.1.0/24 are relayed by this process, one read and one write
// each, to a second TUN device dtun1 in a namespace B where Linux TCP sockets serve the same two ports:
// Linux's TCP crosses the same user-space link, with the same per-datagram cost.
//
// The own TCP is measured twice: on the TUN device as the fast link it is (the hub writes each frame
// to the device when it is queued, and the TCP sends what is ready at the end of the event that made it
// ready), and paced as on a serial line (frames taken at the tick, one segment per tick, three in the
// queue). The ratios printed at the end are the fast link's.
//
// Needs root (namespaces) and /dev/net/tun; without them it says so and ends.
//
// Figures (release build pinned to one core, 8 cores shared with other builds, load average 5.6-6.6,
// 2026-12-16, three runs, the build before the changes below beside it in turn):
//   fast link  bulk      own TCP 280.6-287.5 MB/s    Linux TCP 494.9-505.6 MB/s  ratio 0.555-0.581
//              requests  own TCP 20008-20179 req/s   Linux TCP 14168-14350 req/s ratio 1.398-1.424
//   paced      bulk      own TCP 0.49-0.91 MB/s                                  ratio 0.001-0.002
//              requests  own TCP 20.0 req/s                                      ratio 0.001
//   the build before: bulk 237-240 MB/s (0.460-0.475), requests 2955-2967 req/s beside Linux's 12625-12963
//   (0.228-0.235). Each segment then walked the hub's socket table for its connection, and each tick every
//   socket of it, while the table holds every connection of the run (in TIME_WAIT, then closed and
//   lingering for 120 s): tens of thousands after a few seconds of requests. The hub now finds a segment's
//   socket by its key, the tick passes over the connections that rest, and these give back their buffers
//   (the process's peak resident memory for the own TCP's requests run alone: 73 MB instead of 830 MB).
// Earlier figures (load average 24-30, 2026-12-15): bulk 83.5-86.1 MB/s beside Linux's 250-271, requests
// 3104-3198 req/s beside 5892-6551.
// Before the hub ran on its link's events the own TCP was paced on the TUN link too: 0.64 MB/s and 16.7
// req/s beside Linux's 115 MB/s and 2231 req/s (load 25). The paced TCP is slow by design, not by the
// machine: at most three segments in its queue, one written per 10 ms tick, the handshake and the close
// each a few ticks long. On the fast link the bulk rate is bounded by the fixed receive window of 10000
// bytes (the kernel's sender waits for acknowledgements every seven segments). Linux's figures move
// with the load (70-271 MB/s and 1354-6551 req/s over the runs of that day).

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "ipstack/Net_TCPQor.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2Buffer.h"
#include "platform/loop/EventLoop.h"
#include "platform/net/TunDevice.h"
#include "tree/Nod.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

bool RunCommand(std::vector<std::string> argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

sockaddr_in Address(const char* ip, std::uint16_t port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// ---- the own stack's servers -------------------------------------------------------------------------

std::size_t g_ownBulkReceived = 0;

// Counts what a bulk client sends.
class TSinkSocket : public TSocketMono {
public:
    using TSocketMono::TSocketMono;
    TStatus OnReceive(TBuffer& buffer) override
    {
        g_ownBulkReceived += buffer.Size();
        buffer.Clear();
        return TStatus::Ok;
    }
};

// Answers 100 bytes to a line, then ends the conversation (the link closes after the answer).
class TAnswerSocket : public TSocketMono {
public:
    using TSocketMono::TSocketMono;
    TStatus OnReceive(TBuffer& buffer) override
    {
        if (buffer.View().find('\n') == std::string_view::npos) return TStatus::Ok;
        buffer.Clear();
        TBuffer answer;
        answer.AddStr(std::string(99, 'a') + "\n");
        (void)Handler()->Send(answer);
        Close(TStatus::Ok);
        return TStatus::Ok;
    }
};

// Two numbers of the protocol table (a number outside it cannot be registered), lent to the two servers.
constexpr std::uint8_t kSinkProtocol = 20;
constexpr std::uint8_t kAnswerProtocol = 23;

// ---- the whole set-up --------------------------------------------------------------------------------

class TBench {
public:
    static TBench*& Instance()
    {
        static TBench* bench = nullptr;
        return bench;
    }

    // Empty when ready; else why not.
    std::string Start()
    {
        if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
        if (::unshare(CLONE_NEWNET) != 0) return "cannot make a network namespace (run as root)";
        if (!RunCommand({ "ip", "link", "set", "lo", "up" })) return "ip (iproute2) missing";
        if (!m_tunA.Open("dtun0")) return m_tunA.Error();
        (void)RunCommand({ "ip", "addr", "add", "10.9.0.2/24", "dev", "dtun0" });
        (void)RunCommand({ "ip", "link", "set", "dtun0", "up" });
        (void)RunCommand({ "ip", "route", "add", "10.9.1.0/24", "dev", "dtun0" });
        const int nsA = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (::unshare(CLONE_NEWNET) != 0) return "cannot make the second namespace";
        (void)RunCommand({ "ip", "link", "set", "lo", "up" });
        if (!m_tunB.Open("dtun1")) return m_tunB.Error();
        (void)RunCommand({ "ip", "addr", "add", "10.9.1.2/24", "dev", "dtun1" });
        (void)RunCommand({ "ip", "link", "set", "dtun1", "up" });
        (void)RunCommand({ "ip", "route", "add", "10.9.0.0/24", "dev", "dtun1" });
        m_sinkListener = Listen(9000);
        m_answerListener = Listen(9001);
        if (::setns(nsA, CLONE_NEWNET) != 0) return "cannot go back to the first namespace";
        ::close(nsA);
        if (m_sinkListener < 0 || m_answerListener < 0) return "cannot listen in the second namespace";

        ProtocolRegistry().Clear();
        if (!ProtocolRegistry().Register(TProtocolClassOf<kSinkProtocol, TMessagerieMono, TSinkSocket>::Instance())
            || !ProtocolRegistry().Register(
                TProtocolClassOf<kAnswerProtocol, TMessagerieMono, TAnswerSocket>::Instance()))
            return "the servers' protocols cannot be registered";
        m_root = TNodRoot::Create(false);
        m_hub = static_cast<TNodTCPIP*>(TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root));
        m_net = static_cast<TNodNetIPQor*>(TNod::Create(TNodNetIPQor::StaticClass(), "TUN", *m_root));
        (void)m_net->SetBool(true);
        m_root->Run();
        m_root->Run();
        m_net->SetAddress(0x0A090001);
        m_net->SetMask(0xFFFFFF00);
        m_net->InterfaceUp();
        m_index = m_net->InterfaceIndex();
        for (auto [name, protocol, port] :
            { std::tuple { "SINK", kSinkProtocol, 9000 }, { "ANSWER", kAnswerProtocol, 9001 } }) {
            auto* cnx = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), name, *m_net));
            cnx->Setup(true, 4, ":", "", "", protocol, TCnxKind::MultiServer);
            cnx->SetHotePort(port);
            (void)cnx->SetBool(true);
            cnx->SetStatus(TRunState::Start);
        }
        m_tunA.SetReceiveHandler([this](std::span<const std::uint8_t> d) {
            if (d.size() < 20) return;
            if (d[16] == 10 && d[17] == 9 && d[18] == 0 && d[19] == 1)
                (void)m_hub->ReceiveDatagram(d, m_index);
            else if (d[16] == 10 && d[17] == 9 && d[18] == 1)
                (void)m_tunB.Send(d);
        });
        m_tunB.SetReceiveHandler([this](std::span<const std::uint8_t> d) { (void)m_tunA.Send(d); });
        SetFast(true);
        m_nextTick = TClock::now();
        for (int i = 0; i < 20; ++i) Pump();
        return {};
    }
    ~TBench()
    {
        m_root.reset();
        ProtocolRegistry().Clear();
        for (int fd : { m_sinkListener, m_answerListener })
            if (fd >= 0) ::close(fd);
    }

    // The TUN device as the fast link it is, or paced as a serial line (its frames taken at the tick).
    void SetFast(bool fast)
    {
        if (fast)
            m_hub->SetLinkWriter(m_index, [this](std::span<const std::uint8_t> frame) { (void)m_tunA.Send(frame); });
        else
            m_hub->SetLinkWriter(m_index, {});
    }

    // One pass: the devices, the Linux servers, and the program's tick every 10 ms of real time.
    void Pump()
    {
        (void)m_loop.RunOnce(0);
        FlushFrames();
        if (TClock::now() >= m_nextTick) {
            m_nextTick += std::chrono::milliseconds(10);
            if (m_nextTick < TClock::now()) m_nextTick = TClock::now() + std::chrono::milliseconds(10);
            m_root->Run();
            FlushFrames();
        }
        ServeLinux();
    }

    // Bulk: bytes sent by a Linux client of namespace A until the server has them all; MB/s.
    double Bulk(const char* ip, std::size_t total, const std::size_t& serverCount)
    {
        const std::size_t start = serverCount;
        int fd = Connect(ip, 9000);
        if (fd < 0) return 0;
        std::vector<char> chunk(65536, 'b');
        std::size_t sent = 0;
        const auto begin = TClock::now();
        const auto limit = begin + std::chrono::seconds(60);
        while (serverCount - start < total && TClock::now() < limit) {
            if (sent < total) {
                const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), total - sent), MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<std::size_t>(n);
            }
            Pump();
        }
        const double seconds = std::chrono::duration<double>(TClock::now() - begin).count();
        ::close(fd);
        for (int i = 0; i < 30; ++i) Pump();
        return static_cast<double>(serverCount - start) / 1e6 / seconds;
    }

    // Requests for a while, one at a time: requests per second.
    double Requests(const char* ip, std::uint16_t port, double seconds)
    {
        std::size_t done = 0;
        const auto begin = TClock::now();
        const auto end = begin + std::chrono::duration<double>(seconds);
        while (TClock::now() < end) {
            int fd = Connect(ip, port);
            if (fd < 0) break;
            bool asked = false;
            std::string answer;
            const auto limit = TClock::now() + std::chrono::seconds(10);
            while (TClock::now() < limit) {
                if (!asked) asked = ::send(fd, "GET\n", 4, MSG_NOSIGNAL) == 4;
                char buffer[256];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
                if (n == 0) break;
                Pump();
            }
            ::close(fd);
            if (answer.size() == 100) ++done;
        }
        const double elapsed = std::chrono::duration<double>(TClock::now() - begin).count();
        for (int i = 0; i < 30; ++i) Pump();
        return static_cast<double>(done) / elapsed;
    }

    std::size_t linuxBulkReceived = 0;

private:
    static int Listen(std::uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = Address("10.9.1.2", port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            return -1;
        }
        NonBlocking(fd);
        return fd;
    }
    int Connect(const char* ip, std::uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        NonBlocking(fd);
        sockaddr_in a = Address(ip, port);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
    }
    void FlushFrames()
    {
        std::uint8_t frame[2048];
        while (std::size_t n = m_hub->WriteNextFrame(m_index, frame)) (void)m_tunA.Send({ frame, n });
    }
    void ServeLinux()
    {
        for (;;) {
            int fd = ::accept(m_sinkListener, nullptr, nullptr);
            if (fd < 0) break;
            NonBlocking(fd);
            m_sinks.push_back(fd);
        }
        for (;;) {
            int fd = ::accept(m_answerListener, nullptr, nullptr);
            if (fd < 0) break;
            NonBlocking(fd);
            m_answers.push_back(fd);
        }
        static char buffer[65536];
        for (std::size_t i = 0; i < m_sinks.size();) {
            const ssize_t n = ::recv(m_sinks[i], buffer, sizeof buffer, 0);
            if (n > 0) {
                linuxBulkReceived += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(m_sinks[i]);
                m_sinks.erase(m_sinks.begin() + static_cast<long>(i));
                continue;
            }
            ++i;
        }
        for (std::size_t i = 0; i < m_answers.size();) {
            const ssize_t n = ::recv(m_answers[i], buffer, sizeof buffer, 0);
            if (n > 0 && std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr) {
                const std::string answer = std::string(99, 'a') + "\n";
                (void)::send(m_answers[i], answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(m_answers[i]);
                m_answers.erase(m_answers.begin() + static_cast<long>(i));
                continue;
            }
            if (n == 0) {
                ::close(m_answers[i]);
                m_answers.erase(m_answers.begin() + static_cast<long>(i));
                continue;
            }
            ++i;
        }
    }

    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TTunDevice m_tunA { m_loop };
    TTunDevice m_tunB { m_loop };
    TNodRootOwner m_root;
    TNodTCPIP* m_hub = nullptr;
    TNodNetIPQor* m_net = nullptr;
    int m_index = 0;
    int m_sinkListener = -1;
    int m_answerListener = -1;
    std::vector<int> m_sinks;
    std::vector<int> m_answers;
    TClock::time_point m_nextTick;
};

// The runs: the own TCP on the fast link, Linux's TCP, the own TCP paced as on a serial line.
enum TRun : int {
    kOwnFast = 0,
    kLinux = 1,
    kOwnPaced = 2
};
double g_bulk[3] = {};
double g_requests[3] = {};

const char* RunLabel(int run)
{
    return run == kOwnFast ? "own TCP (fast link)" : run == kLinux ? "Linux TCP" : "own TCP (paced, 10 ms tick)";
}

// Each run once, in real time.
void EachRun(benchmark::internal::Benchmark* runs)
{
    runs->Arg(kOwnFast)->Arg(kLinux)->Arg(kOwnPaced)->ArgName("run")->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);
}

void BM_TunBulk(benchmark::State& state)
{
    TBench* bench = TBench::Instance();
    const int run = static_cast<int>(state.range(0));
    bench->SetFast(run == kOwnFast);
    double rate = 0;
    for (auto _ : state)
        rate = run == kLinux ? bench->Bulk("10.9.1.2", 64 << 20, bench->linuxBulkReceived)
                             : bench->Bulk("10.9.0.1", run == kOwnFast ? 64 << 20 : 1 << 20, g_ownBulkReceived);
    state.counters["MB/s"] = rate;
    g_bulk[run] = rate;
    state.SetLabel(RunLabel(run));
}
BENCHMARK(BM_TunBulk)->Apply(EachRun);

void BM_TunRequests(benchmark::State& state)
{
    TBench* bench = TBench::Instance();
    const int run = static_cast<int>(state.range(0));
    bench->SetFast(run == kOwnFast);
    double rate = 0;
    for (auto _ : state) rate = bench->Requests(run == kLinux ? "10.9.1.2" : "10.9.0.1", 9001, 3.0);
    state.counters["req/s"] = rate;
    g_requests[run] = rate;
    state.SetLabel(RunLabel(run));
}
BENCHMARK(BM_TunRequests)->Apply(EachRun);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TBench bench;
    const std::string why = bench.Start();
    if (!why.empty()) {
        std::printf("TcpTunBench skipped: %s\n", why.c_str());
        return 0;
    }
    TBench::Instance() = &bench;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](double own, double theirs) { return theirs > 0 ? own / theirs : 0.0; };
    for (int run : { kOwnFast, kOwnPaced })
        std::printf("%s / Linux TCP over the TUN link: bulk %.3f (%.3f / %.3f MB/s), requests %.3f (%.1f / %.1f "
                    "req/s)\n",
            RunLabel(run), ratio(g_bulk[run], g_bulk[kLinux]), g_bulk[run], g_bulk[kLinux],
            ratio(g_requests[run], g_requests[kLinux]), g_requests[run], g_requests[kLinux]);
    return 0;
}
