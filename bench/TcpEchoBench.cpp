// bench-libs: dorvan_ipstack dorvan_ipnet
// An echo protocol handler on a Multi-Server connection of the socket network, on 127.0.0.1: messages and
// bytes per second with 1 and 100 connections, each connection sending one message and waiting for its
// echo per round. Beside it, in the same run: a minimal poll() echo server written in plain C style and
// driven the same way (same thread as the clients, as ours), and socat (a process of its own).

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2Buffer.h"
#include "platform/loop/EventLoop.h"
#include "tree/Nod.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- the echo protocol ------------------------------------------------------------------------------

class TBenchEchoSocket : public TSocketMono {
public:
    using TSocketMono::TSocketMono;
    TStatus OnReceive(TBuffer& buffer) override
    {
        TStatus status = Handler()->Send(buffer); // the channel takes the bytes (and empties the buffer)
        return status == TStatus::Wait ? TStatus::Ok : status; // over 64 KB unsent: kept for the next read
    }
};
class TBenchEchoMessagerie : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// ---- the servers ------------------------------------------------------------------------------------

class TServer {
public:
    virtual ~TServer() = default;
    virtual std::uint16_t Port() const = 0;
    // Lets the server work a little (nothing for a server of its own process).
    virtual void Pump() { }
    virtual bool InProcess() const { return true; }
};

// Ours: the tree with the hub, the socket network and an echo Multi-Server, on a loop of its own; the
// scheduler runs every 10 ms of real time as in the program.
class TDorvanServer final : public TServer {
public:
    TDorvanServer()
    {
        ProtocolRegistry().Clear();
        (void)ProtocolRegistry().Register(TProtocolClassOf<8, TBenchEchoMessagerie, TBenchEchoSocket>::Instance());
        TNodNetIPWindows::AttachLoop(&m_loop);
        m_root = TNodRoot::Create(false);
        (void)TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root);
        auto* net = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *m_root));
        net->SetSystemChosenPorts(true);
        (void)net->SetBool(true);
        m_server = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "ECHO", *net));
        m_server->Setup(true, 4, ":", "", "", 8, TCnxKind::MultiServer);
        m_server->SetHotePort(0); // a port the system chooses, read back from the listening channel
        m_server->SetDestIP("127.0.0.1");
        (void)m_server->SetBool(true);
        m_root->Run(); // starts the tree: the network opens its window
        m_server->SetStatus(TRunState::Start);
        m_nextTick = std::chrono::steady_clock::now();
        for (const auto& channel : net->Channels())
            if (!channel->IsClosed() && channel->Kind() == TCnxKind::MultiServer)
                m_port = static_cast<const TCvTCPWin*>(channel.get())->Local().port;
    }
    ~TDorvanServer() override
    {
        m_root.reset();
        TNodNetIPWindows::AttachLoop(nullptr);
        ProtocolRegistry().Clear();
    }
    std::uint16_t Port() const override { return m_port; }
    // As the program runs: waits in the loop until a socket event or the next 10 ms tick.
    void Serve(int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const auto now = std::chrono::steady_clock::now();
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_nextTick - now).count();
            (void)m_loop.RunOnce(static_cast<int>(std::clamp<long long>(wait, 0, 10)));
            if (std::chrono::steady_clock::now() >= m_nextTick) {
                m_nextTick += std::chrono::milliseconds(10);
                if (m_nextTick < std::chrono::steady_clock::now())
                    m_nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
                m_root->Run();
            }
        }
    }
    void Pump() override
    {
        (void)m_loop.RunOnce(0);
        auto now = std::chrono::steady_clock::now();
        if (now >= m_nextTick) {
            m_nextTick = now + std::chrono::milliseconds(10);
            m_root->Run();
        }
    }

private:
    std::uint16_t m_port = 0;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TNodRootOwner m_root;
    TNodConnexionTCP* m_server = nullptr;
    std::chrono::steady_clock::time_point m_nextTick;
};

// The reference: accept, read, write back what was read, with poll() and non-blocking sockets.
class TPlainServer final : public TServer {
public:
    TPlainServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0; // a port the system chooses
        (void)::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        (void)::listen(m_listener, 128);
        socklen_t length = sizeof a;
        if (::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length) == 0) m_port = ntohs(a.sin_port);
        NonBlocking(m_listener);
    }
    ~TPlainServer() override
    {
        for (auto& [fd, pending] : m_links) ::close(fd);
        ::close(m_listener);
    }
    std::uint16_t Port() const override { return m_port; }
    void Pump() override
    {
        std::vector<pollfd> fds;
        fds.push_back({ m_listener, POLLIN, 0 });
        for (auto& [fd, pending] : m_links)
            fds.push_back({ fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0 });
        if (::poll(fds.data(), fds.size(), 0) <= 0) return;
        if ((fds[0].revents & POLLIN) != 0) {
            for (int fd; (fd = ::accept(m_listener, nullptr, nullptr)) >= 0;) {
                NonBlocking(fd);
                m_links[fd];
            }
        }
        char chunk[65536];
        for (std::size_t i = 1; i < fds.size(); ++i) {
            int fd = fds[i].fd;
            std::string& pending = m_links[fd];
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    ::close(fd);
                    m_links.erase(fd);
                    continue;
                }
                pending.append(chunk, static_cast<std::size_t>(n));
            }
            if (!pending.empty()) {
                ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
                if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
            }
        }
    }

private:
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::map<int, std::string> m_links;
};

// socat in a process of its own: one child per connection, echoing through a pipe. It listens on a port the
// system chooses and says which in its log ("N listening on AF=2 127.0.0.1:<port>").
class TSocatServer final : public TServer {
public:
    TSocatServer()
    {
        char log[] = "/tmp/dorvan-socat-XXXXXX";
        const int logFd = ::mkstemp(log);
        if (logFd < 0) return;
        ::close(logFd);
        m_log = log;
        const std::string listen = "TCP4-LISTEN:0,bind=127.0.0.1,reuseaddr,fork,backlog=128";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/usr/bin/socat", "socat", "-d", "-d", "-lf", m_log.c_str(), listen.c_str(), "PIPE",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && m_port == 0; ++i) {
            std::ifstream in(m_log);
            for (std::string line; m_port == 0 && std::getline(in, line);)
                if (line.find("listening on") != std::string::npos && line.rfind(':') != std::string::npos)
                    m_port = static_cast<std::uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1));
            if (m_port == 0) ::usleep(10000);
        }
        // Ready once it accepts a connection.
        for (int i = 0; i < 500 && m_port != 0; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(m_port);
            bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (ok) break;
            ::usleep(10000);
        }
    }
    ~TSocatServer() override
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_log.empty()) std::remove(m_log.c_str());
    }
    std::uint16_t Port() const override { return m_port; }
    bool InProcess() const override { return false; }

private:
    std::uint16_t m_port = 0;
    std::string m_log;
    pid_t m_pid = -1;
};

// ---- the clients ------------------------------------------------------------------------------------

// Connections made one after the other, the server working meanwhile (its listen queue is short).
std::vector<int> ConnectClients(TServer& server, int count)
{
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        NonBlocking(fd);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.Port());
        int result = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        bool connected = result == 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!connected && errno == EINPROGRESS && std::chrono::steady_clock::now() < deadline) {
            server.Pump();
            pollfd p { fd, POLLOUT, 0 };
            if (::poll(&p, 1, server.InProcess() ? 1 : 100) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                connected = error == 0;
                break;
            }
        }
        if (!connected) {
            ::close(fd);
            break;
        }
        fds.push_back(fd);
    }
    return fds;
}

// One round: every connection sends a message and reads its echo back whole. False on a stall.
bool Round(TServer& server, const std::vector<int>& fds, const std::string& message, std::vector<char>& scratch)
{
    std::vector<std::size_t> left(fds.size(), message.size());
    for (int fd : fds)
        if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
            return false;
    std::size_t waiting = fds.size();
    std::vector<pollfd> polls;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waiting > 0) {
        server.Pump();
        polls.clear();
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (left[i] > 0) polls.push_back({ fds[i], POLLIN, static_cast<short>(i) });
        if (::poll(polls.data(), polls.size(), server.InProcess() ? 0 : 100) < 0) return false;
        for (const pollfd& p : polls) {
            if ((p.revents & POLLIN) == 0) continue;
            auto i = static_cast<std::size_t>(
                std::find_if(fds.begin(), fds.end(), [&](int fd) { return fd == p.fd; }) - fds.begin());
            ssize_t n = ::recv(p.fd, scratch.data(), scratch.size(), 0);
            if (n <= 0) return false;
            left[i] -= std::min(left[i], static_cast<std::size_t>(n));
            if (left[i] == 0) --waiting;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
}

enum TServerKind : int {
    kDorvan = 0,
    kPlain = 1,
    kSocat = 2,
};

std::unique_ptr<TServer> MakeServer(int kind)
{
    switch (kind) {
    case kDorvan:
        return std::make_unique<TDorvanServer>();
    case kPlain:
        return std::make_unique<TPlainServer>();
    default:
        return std::make_unique<TSocatServer>();
    }
}

void BM_TcpEcho(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    auto server = MakeServer(static_cast<int>(state.range(0)));
    const int connections = static_cast<int>(state.range(1));
    const std::string message(static_cast<std::size_t>(state.range(2)), 'x');
    std::vector<int> fds = ConnectClients(*server, connections);
    if (static_cast<int>(fds.size()) != connections) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::vector<char> scratch(1 << 16);
    // Every connection once before timing: the accepts are behind us.
    if (!Round(*server, fds, message, scratch)) {
        state.SkipWithError("no echo");
        return;
    }
    std::int64_t messages = 0;
    for (auto _ : state) {
        if (!Round(*server, fds, message, scratch)) {
            state.SkipWithError("echo stalled");
            break;
        }
        messages += connections;
    }
    for (int fd : fds) ::close(fd);
    for (int i = 0; i < 20; ++i) server->Pump();
    state.SetItemsProcessed(messages);
    state.SetBytesProcessed(messages * static_cast<std::int64_t>(message.size()));
    state.counters["msg/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
    static const char* const kNames[] = { "dorvan", "plain-poll", "socat" };
    state.SetLabel(kNames[state.range(0)]);
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int server : { kDorvan, kPlain, kSocat })
        for (int connections : { 1, 100 })
            for (int size : { 64, 4096 }) b->Args({ server, connections, size });
    b->ArgNames({ "server", "conns", "bytes" });
    b->UseRealTime();
    b->MinTime(1.0);
}
BENCHMARK(BM_TcpEcho)->Apply(Args);

} // namespace

// "--serve <seconds>": the echo server alone, as bench/http_wrk.sh holds thousands of idle connections
// on it (the transport's own cost, without the web server); prints "ready <port>" once it listens.
int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--serve") == 0) {
        TDorvanServer server;
        for (int i = 0; i < 20; ++i) server.Pump();
        std::printf("ready %u\n", static_cast<unsigned>(server.Port()));
        std::fflush(stdout);
        server.Serve(std::atoi(argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
