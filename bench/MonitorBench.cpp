// bench-libs: dorvan_comm dorvan_kernel
// The traffic monitor's line of one block, secrets masked, as a link makes it for every block it carries:
// - BM_MonitorRequest: a browser's GET as the web server receives it (one per request, carried bytes from
//   the request before), with and without the server's judgement of form fields (it judges them on a link
//   that served a form with a secret field: the login page).
// - BM_MonitorPage: an answer's head and its page of 8 KB as the server sends them (the end of a whole
//   message: scanned as far as its line shows).
#include "comm/Net_Monitor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t kLine = 255;

void BM_MonitorRequest(benchmark::State& state)
{
    const std::string request
        = "GET /System/Session-1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nConnection: keep-alive\r\n\r\n";
    TNetSecretScan scan;
    if (state.range(0) != 0) scan.secretField = [](std::string_view, std::string_view) { return false; };
    TNetMonitorLine line;
    for (auto _ : state) {
        line.text.assign("(L:78)\t");
        NetMonitorBytes(line, scan, request, TNetControlBytes::Drop, kLine, {}, TBlockEnd::Open);
        benchmark::DoNotOptimize(line.text.data());
    }
    state.SetLabel(state.range(0) != 0 ? "fields judged" : "keywords only");
}
BENCHMARK(BM_MonitorRequest)->Arg(0)->Arg(1);

void BM_MonitorPage(benchmark::State& state)
{
    std::string head = "HTTP/1.1 200 Ok\r\nServer:Dorvan-Tool\r\nContent-Length:8199\r\nContent-Type: text/html\r\n"
                       "Date:Wed, 16 Dec 2026 14:23:03 GMT\r\nConnection: keep-alive\r\n\r\n";
    std::string page = "<!DOCTYPE HTML><html><head><title>LAN</title>";
    while (page.size() < 8192) page += "<tr><td align=left><Font style=\"font-size:12;\">Etat</font></td></tr>\r";
    TNetSecretScan scan;
    scan.wholeMessages = true;
    TNetMonitorLine line;
    for (auto _ : state) {
        line.text.assign("(L:8528)\t");
        NetMonitorBytes(line, scan, head, TNetControlBytes::Underscore, kLine, {}, TBlockEnd::Open);
        NetMonitorBytes(line, scan, page, TNetControlBytes::Underscore, 0, {}, TBlockEnd::Message);
        benchmark::DoNotOptimize(line.text.data());
    }
}
BENCHMARK(BM_MonitorPage);

} // namespace

BENCHMARK_MAIN();
