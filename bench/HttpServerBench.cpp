// bench-libs: dorvan_web dorvan_ipnet
// The web server on a Multi-Server connection of the socket network, on 127.0.0.1.
//
// Run without arguments it is a benchmark: keep-alive GET requests of a small node page, one client in the
// same thread as the server, requests per second.
// Run as "--serve <port> <seconds>" it is the server that bench/http_wrk.sh measures with wrk: the node page
// "/Net" and the login page "/System/Session-1", served for that many seconds; "ready <port>" is printed once
// it listens (port 0: one the system chooses), then "heap <bytes>" every second.

#include "ServerFixture.h"
#include "html/HTMLBuffer.h"
#include "web/Mess_HTTP.h"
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
    void WriteHTMLPage(THTMLPage& html) override
    {
        html.Clear();
        html.Tag("<html><head><title>");
        html.Text(GetName());
        html.Tag("</title></head><body><table>");
        for (int row = 1; row <= 8; ++row) {
            html.Tag("<tr><td>");
            html.Text("Value " + std::to_string(row));
            html.Tag("</td><td>");
            html.Int(row * 1000 + 7);
            html.Tag("</td></tr>\r");
        }
        html.Tag("</table></body></html>");
    }
};

// The web server over the shared server set-up, with the web server's own context as the program has it
// (spare request contexts live there): the node page "/Net" and the login page "/System/Session-1".
class TWebServer {
public:
    // Port 0: the system chooses one; Port() tells which once the server listens.
    explicit TWebServer(std::uint16_t port)
        : m_server(TBenchServer::TSetup { kProtocolHTTP, "HTTP", port, &RegisterWebProtocols,
            [](TNodRoot& root, TNodFolderUser&) { (void)TNod::Create(TBenchPage::StaticClass(), "Net", root); } })
    { }
    std::uint16_t Port() const { return m_server.Port(); }
    void Pump(int waitMs) { m_server.Pump(waitMs); }

private:
    TWebContext m_web;
    TBenchServer m_server;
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
