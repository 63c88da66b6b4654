// bench-libs: dorvan_web
// The web server on a Multi-Server connection of the socket network, on 127.0.0.1.
//
// Run without arguments it is a benchmark: keep-alive GET requests of a small node page, one client in the
// same thread as the server, requests per second.
// Run as "--serve <port> <seconds>" it is the server that bench/http_wrk.sh measures with wrk: the node page
// "/Net" and the login page "/System/Session-1", served for that many seconds; "ready <port>" is printed once
// it listens (port 0: one the system chooses), then "heap <bytes>" every second.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "tcpip/Net_TCP.h"
#include "tcpip/Net_TCPWin.h"
#include "tcpip/TCPIP.h"
#include "tree/Nod.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A small page everybody may read: a title and a few rows, about the size of a simple node page.
class TBenchPage : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBenchPage", &TNodFolder::StaticClass(), ClassInfo(0, 9501, 98, 0),
            &MakeNod<TBenchPage> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    std::uint8_t ReadLevel() const override { return 0; }
    std::uint8_t WriteLevel() const override { return 4; }
    void WriteHTMLPage() override
    {
        THTMLBuffer* html = HTMLCurrent();
        if (html == nullptr) return;
        html->Clear();
        html->Tag("<html><head><title>");
        html->Text(GetName());
        html->Tag("</title></head><body><table>");
        for (int row = 1; row <= 8; ++row) {
            html->Tag("<tr><td>");
            html->Text("Value " + std::to_string(row));
            html->Tag("</td><td>");
            html->Int(row * 1000 + 7);
            html->Tag("</td></tr>\r");
        }
        html->Tag("</table></body></html>");
    }
};

// The tree of the program as far as the web server needs it, on a loop of its own; the scheduler runs
// every 10 ms of real time, as in the program.
class TWebServer {
public:
    // Port 0: the system chooses one; Port() tells which once the server listens.
    explicit TWebServer(std::uint16_t port)
    {
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        ProtocolRegistry().Clear();
        (void)RegisterWebProtocols(ProtocolRegistry());
        TNodNetIPWindows::AttachLoop(&m_loop);
        m_root = TNodRoot::Create(false);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_root);
        (void)TNod::Create(TNodFolderUser::StaticClass(), "User", *system);
        (void)TNod::Create(TNodSessionFolder::StaticClass(), "Session", *system);
        (void)TNod::Create(TBenchPage::StaticClass(), "Net", *m_root);
        (void)TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root);
        m_net = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *m_root));
        m_net->SetSystemChosenPorts(true);
        (void)m_net->SetBool(true);
        m_server = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "HTTP", *m_net));
        m_server->Setup(true, 4, ":", "", "", kProtocolHTTP, TCnxKind::MultiServer);
        m_server->SetHotePort(port);
        m_server->SetDestIP("127.0.0.1");
        (void)m_server->SetBool(true);
        m_root->Run();
        m_server->SetStatus(TRunState::Start);
        m_nextTick = std::chrono::steady_clock::now();
    }
    ~TWebServer()
    {
        m_root.reset();
        TNodNetIPWindows::AttachLoop(nullptr);
        ProtocolRegistry().Clear();
    }
    // The port the server listens on (0 while it does not listen yet).
    std::uint16_t Port() const
    {
        for (const auto& channel : m_net->Channels())
            if (!channel->IsClosed() && channel->Kind() == TCnxKind::MultiServer)
                return static_cast<const TCvTCPWin*>(channel.get())->Local().port;
        return 0;
    }
    // One pass of the main loop: socket events (waiting up to waitMs, and never beyond the next tick),
    // then the tick when it is due; the ticks keep a 10 ms cadence, as the program's timer does.
    void Pump(int waitMs)
    {
        // Rounded up: a wait cut short of the tick would spin until it comes.
        const auto untilTick
            = std::chrono::ceil<std::chrono::milliseconds>(m_nextTick - std::chrono::steady_clock::now()).count();
        (void)m_loop.RunOnce(static_cast<int>(std::clamp<long long>(untilTick, 0, waitMs)));
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_nextTick) {
            m_nextTick += std::chrono::milliseconds(10);
            if (m_nextTick < now) m_nextTick = now + std::chrono::milliseconds(10);
            ClockUpdate();
            m_root->Run();
        }
    }

private:
    // The web server's own context, as the program has it (spare request contexts live there).
    TWebContext m_web;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TNodRootOwner m_root;
    TNodNetIPWindows* m_net = nullptr;
    TNodConnexionTCP* m_server = nullptr;
    std::chrono::steady_clock::time_point m_nextTick;
};

int Serve(std::uint16_t port, int seconds)
{
    TWebServer server(port);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto nextHeapLine = std::chrono::steady_clock::now();
    bool ready = false;
    while (std::chrono::steady_clock::now() < end) {
        server.Pump(10);
        if (!ready && server.Port() != 0) {
            std::printf("ready %u\n", static_cast<unsigned>(server.Port()));
            std::fflush(stdout);
            ready = true;
        }
        // The heap in use (what the resident set holds beyond it is free memory the allocator keeps), once
        // a second, for bench/http_links.py.
        if (ready && std::chrono::steady_clock::now() >= nextHeapLine) {
            nextHeapLine += std::chrono::seconds(1);
            const struct mallinfo2 heap = ::mallinfo2();
            std::printf("heap %zu\n", heap.uordblks + heap.hblkhd);
            std::fflush(stdout);
        }
    }
    return 0;
}

// Keep-alive GET round trips from one client in the server's thread.
void BM_HttpKeepAliveGet(benchmark::State& state)
{
    TWebServer server(0);
    for (int i = 0; i < 20 || server.Port() == 0; ++i) {
        if (i == 2000) {
            state.SkipWithError("the server does not listen");
            return;
        }
        server.Pump(1);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.Port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string request = "GET /Net HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
    char chunk[65536];
    std::size_t answers = 0;
    for (auto _ : state) {
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        for (;;) {
            server.Pump(0);
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) answer.append(chunk, static_cast<std::size_t>(n));
            const std::size_t head = answer.find("\r\n\r\n");
            if (head != std::string::npos) {
                const std::size_t at = answer.find("Content-Length:");
                const std::size_t length
                    = at != std::string::npos ? std::strtoul(answer.c_str() + at + 15, nullptr, 10) : 0;
                if (answer.size() >= head + 4 + length) break;
            }
            if (n == 0) {
                state.SkipWithError("connection closed");
                ::close(fd);
                return;
            }
        }
        ++answers;
    }
    ::close(fd);
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(answers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HttpKeepAliveGet)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--serve") == 0)
        return Serve(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
