// bench-libs: dorvan_ipstack dorvan_ipnet
// The IP hub of the own stack. One scheduler tick of a tree whose hub is full: 32 interfaces up, 16 UDP
// sockets on each with data waiting, a send queue at its cap, 10 address-translation rules with their
// 100 live entries and a full name cache. Then UDP echo through the own stack over a TUN device (the
// Linux kernel's stack as the peer, in a network namespace of the run's own; root only) beside the same
// echo between two Linux sockets: datagrams per second, once with the scheduler's 10 ms ticks as in the
// program and once with ticks back to back (the stack's own cost per datagram).

#include "comm/CommContext.h"
#include "html/HTMLContext.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/net/TunDevice.h"
#include "tree/Nod.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The contexts a tree of the stack needs, a loop, and a root with the hub.
struct THubTree {
    THubTree()
    {
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        root = TNodRoot::Create(false);
        hub = static_cast<TNodTCPIP*>(TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root));
        root->Run();
    }
    TNodNetIP* AddInterface(std::string_view name, TIPAddr address)
    {
        auto* network = static_cast<TNodNetIP*>(TNod::Create(TNodNetIP::StaticClass(), name, *root));
        network->Command(TNodCommand::Start);
        (void)network->SetBool(true);
        root->Run();
        network->SetAddress(address);
        network->SetMask(0xFFFFFF00);
        network->InterfaceUp();
        return network;
    }
    TKernelContext kernel;
    THTMLContext html;
    TCommContext comm;
    TTcpipContext tcpip;
    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    TNodRootOwner root;
    TNodTCPIP* hub = nullptr;
};

void BM_HubTickFullTables(benchmark::State& state)
{
    THubTree tree;
    TNodTCPIP& hub = *tree.hub;
    std::vector<TNodNetIP*> networks;
    for (int i = 0; i < TNodTCPIP::kInterfaceMax; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%d", i);
        networks.push_back(tree.AddInterface(name, 0x0A000001 + (static_cast<TIPAddr>(i) << 8)));
    }
    hub.SetNatText("8000|10.0.0.9|80|True|1\r8001|10.0.0.9|81|True|1\r8002|10.0.0.9|82|True|1\r"
                   "8003|10.0.0.9|83|True|1\r8004|10.0.0.9|84|True|1\r8005|10.0.0.9|85|True|1\r"
                   "8006|10.0.0.9|86|True|1\r8007|10.0.0.9|87|True|1\r8008|10.0.0.9|88|True|1\r"
                   "8009|10.0.0.9|89|True|1\r");
    QodValue on;
    QodSetBool(on, true);
    (void)hub.SetPropValue(9, on);
    for (int e = 0; e < 100; ++e) {
        TSockAddr source { 0x0B000000 + static_cast<TIPAddr>(e), 40000 };
        TSockAddr destination { 0x0A000001, static_cast<std::uint16_t>(8000 + e % 10) };
        bool translated = false;
        (void)hub.NatTranslate(source, destination, translated, 1);
    }
    for (int n = 0; n < TNodTCPIP::kDnsCacheSize; ++n) {
        TIPAddr address = 0;
        (void)hub.LookupName("unit" + std::to_string(n) + ".example.org", address);
    }
    for (std::size_t i = 0; i < networks.size(); ++i) {
        const int index = networks[i]->InterfaceIndex();
        for (std::uint16_t s = 0; s < 16; ++s) {
            auto opened = hub.OpenSocket(
                index, { networks[i]->Address(), static_cast<std::uint16_t>(5000 + s) },
                { networks[i]->Address() + 1, 7 }, [](TTCPIPSocket&, TTCPIPSocketEvent) {}, false,
                TSocketProtocol::UDP);
            if (opened.socket != nullptr) (void)opened.socket->TxBuffer()->Append(std::string(200, 'x').data(), 200);
        }
    }
    for (int i = 0; i < 100; ++i) tree.root->Run(); // the sockets fill the send queue
    for (auto _ : state) tree.root->Run();
    state.counters["sockets"] = static_cast<double>(hub.SocketCount());
    state.counters["send_queue"] = static_cast<double>(hub.SendQueueLength());
}
BENCHMARK(BM_HubTickFullTables)->Unit(benchmark::kMicrosecond);

// ---- UDP echo over a TUN device ----------------------------------------------------------------------

bool RunCommand(std::vector<std::string> argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A namespace of the benchmark's own with the TUN device (kernel side 10.9.0.2/24); empty when ready.
std::string EnterTunNamespace()
{
    static std::string why = [] {
        if (::access("/dev/net/tun", R_OK | W_OK) != 0) return std::string("no /dev/net/tun");
        if (::unshare(CLONE_NEWNET) != 0) return std::string("cannot make a network namespace (root only)");
        if (!RunCommand({ "ip", "link", "set", "lo", "up" })) return std::string("ip (iproute2) missing");
        return std::string();
    }();
    return why;
}

int UdpClient(const char* address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Echo through the own stack: a hub UDP socket answers what the kernel sends it over the device. Arg 0:
// real 10 ms ticks, as in the program; 1: ticks back to back.
void BM_UdpEchoOwnStackOverTun(benchmark::State& state)
{
    if (const std::string why = EnterTunNamespace(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const bool paced = state.range(0) == 0;
    THubTree tree;
    TTunDevice tun { tree.loop };
    if (!tun.Open("dtunb0") || !RunCommand({ "ip", "addr", "add", "10.9.0.2/24", "dev", "dtunb0" })
        || !RunCommand({ "ip", "link", "set", "dtunb0", "up" })) {
        state.SkipWithError("the TUN device could not be set up");
        return;
    }
    TNodNetIP* link = tree.AddInterface("TUN", 0x0A090001);
    const int index = link->InterfaceIndex();
    TNodTCPIP& hub = *tree.hub;
    tun.SetReceiveHandler([&](std::span<const std::uint8_t> datagram) { (void)hub.ReceiveDatagram(datagram, index); });
    auto opened = hub.OpenSocket(
        index, { 0x0A090001, 7777 }, {},
        [](TTCPIPSocket& s, TTCPIPSocketEvent e) {
            if (e != TTCPIPSocketEvent::Data) return;
            (void)s.TxBuffer()->Append(s.RxBuffer()->Bytes());
            s.RxBuffer()->Clear();
        },
        true, TSocketProtocol::UDP);
    const int fd = UdpClient("10.9.0.1", 7777);
    if (opened.status != TStatus::Ok || fd < 0) {
        state.SkipWithError("the echo could not be opened");
        return;
    }
    auto next = std::chrono::steady_clock::now();
    auto pass = [&] {
        int wait = 0;
        if (paced) {
            const auto now = std::chrono::steady_clock::now();
            wait = next > now ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count()) : 0;
        }
        (void)tree.loop.RunOnce(wait);
        if (!paced || std::chrono::steady_clock::now() >= next) {
            next += std::chrono::milliseconds(10);
            ClockUpdate();
            tree.root->Run();
            std::uint8_t frame[2048];
            while (std::size_t n = hub.WriteNextFrame(index, frame)) (void)tun.Send({ frame, n });
        }
    };
    const char payload[64] = "telemetry";
    char answer[2048];
    std::int64_t echoed = 0;
    for (auto _ : state) {
        (void)::send(fd, payload, sizeof payload, 0);
        for (int i = 0; i < 10000; ++i) {
            pass();
            if (::recv(fd, answer, sizeof answer, 0) > 0) {
                ++echoed;
                break;
            }
        }
    }
    ::close(fd);
    state.counters["datagrams_per_s"] = benchmark::Counter(static_cast<double>(echoed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UdpEchoOwnStackOverTun)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

// The same echo between two Linux sockets in the same namespace, served by a poll() loop in the same
// thread (as the hub is).
void BM_UdpEchoLinuxSockets(benchmark::State& state)
{
    if (const std::string why = EnterTunNamespace(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_port = htons(7778);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        state.SkipWithError("bind failed");
        return;
    }
    const int fd = UdpClient("127.0.0.1", 7778);
    const char payload[64] = "telemetry";
    char buffer[2048];
    std::int64_t echoed = 0;
    for (auto _ : state) {
        (void)::send(fd, payload, sizeof payload, 0);
        pollfd p { server, POLLIN, 0 };
        (void)::poll(&p, 1, 1000);
        sockaddr_in from {};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0)
            (void)::sendto(server, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
        pollfd c { fd, POLLIN, 0 };
        (void)::poll(&c, 1, 1000);
        if (::recv(fd, buffer, sizeof buffer, 0) > 0) ++echoed;
    }
    ::close(fd);
    ::close(server);
    state.counters["datagrams_per_s"] = benchmark::Counter(static_cast<double>(echoed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UdpEchoLinuxSockets)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
