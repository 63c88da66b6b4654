// bench-libs: dorvan_opcontrol
// The operating control's HTTP and FTP clients beside curl, in one run (started by bench/CorvaneHttpBench.py,
// which brings up the peers in a network namespace of its own and hands them over in CORVANE_HTTP_BENCH).
//
// - http_direct: a 10 MB web file of DorvanTool's web file store fetched as BIN through its data web service
//   (`/WSID.../WEB/WebService?BIN=WEB/big.bin`, about 13.3 MB of Base64) by THttpClient, one link per fetch,
//   driven as a master drives it (the loop run for at most 10 ms, then the network's cycle), beside curl fetching
//   the same path from the same server. Goal: the client at least 0.8 of curl's rate.
// - http_proxy: the same through tinyproxy (the client's record names the proxy and the final target; curl -x).
//   Goal: at least 0.8.
// - ftp_active: 100 files of 100 KB fetched from vsftpd in active mode by TFtpClient, one session per file as a
//   master opens one per file (login, TYPE I, PORT, RETR, QUIT), beside curl fetching the same 100 files in one
//   invocation in active mode (`--ftp-port -`; curl keeps its control link between files). Goal: at least 0.8.
//   vsftpd's login costs tens of milliseconds per session (its session process and chroot), which curl pays once
//   and a master a hundred times: ftp_active_one_session is the same client fetching the 100 files in one session
//   (TYPE I, then PORT and RETR per file), beside the same curl run; ftp_active_curl_per_session is the master's
//   way beside curl run once per file (one session each, the sum of curl's own %{time_total}, measured in the first
//   round only): the client's own rate on equal terms, both ways.
//
// After one unmeasured fetch by each side, each way runs CORVANE_HTTP_BENCH_ROUNDS times (5) in turns with curl
// (who goes first alternates for HTTP); the best round of each side counts, and every round is written to the
// standard error.
// Counters: the MB/s of both sides and their ratio (ours / curl's), and the machine's load average.

#include "opcontrol/NetFTP.h"
#include "opcontrol/NetHTTP.h"
#include "opcontrol/NetTCP.h"
#include "opcontrol/NetTools.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace corvane {
namespace {

using TClock = std::chrono::steady_clock;

// What the script hands over: "<http port> <session> <path> <proxy port> <ftp port> <files> <folder>".
struct TPeers {
    int httpPort = 0;
    std::uint64_t session = 0;
    std::string path; // with its query, after the session
    int proxyPort = 0;
    int ftpPort = 0;
    int files = 0;
    std::string folder; // for curl's configuration and outputs
    bool ok = false;
};

TPeers Peers()
{
    TPeers peers;
    const char* text = std::getenv("CORVANE_HTTP_BENCH");
    if (text == nullptr) return peers;
    std::istringstream words(text);
    words >> peers.httpPort >> peers.session >> peers.path >> peers.proxyPort >> peers.ftpPort >> peers.files
        >> peers.folder;
    peers.ok = !words.fail() && !peers.folder.empty();
    return peers;
}

int Rounds()
{
    const char* text = std::getenv("CORVANE_HTTP_BENCH_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 5;
    return rounds > 0 ? rounds : 5;
}

std::string SessionPrefix(std::uint64_t session)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "/WSID%010llu", static_cast<unsigned long long>(session));
    return prefix;
}

double Seconds(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

// curl with these arguments; its standard output (what -w writes) goes to a file. The wall time, or a negative
// value when curl failed.
double RunCurl(const std::vector<std::string>& args, const std::string& out)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = TClock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const double seconds = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The sum of the numbers curl wrote (one %{size_download} per transfer).
std::uint64_t CurlBytes(const std::string& out)
{
    std::ifstream in(out);
    std::uint64_t total = 0;
    std::uint64_t n = 0;
    while (in >> n) total += n;
    return total;
}

// The control's network as a master runs it: the loop for at most 10 ms, then the network's cycle.
struct TControl {
    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    TNetTCP net { loop };

    template <class F> bool PumpUntil(F&& done, int seconds = 120)
    {
        const auto end = TClock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (TClock::now() > end) return false;
            loop.RunOnce(10);
            net.Cycle();
        }
        return true;
    }
};

struct TBest {
    double ours = 0; // bytes per second
    double theirs = 0;
    bool failed = false;

    void Report(benchmark::State& state, const char* name) const
    {
        state.counters[std::string(name) + "_ours_MBps"] = ours / 1e6;
        state.counters[std::string(name) + "_curl_MBps"] = theirs / 1e6;
        state.counters[std::string(name) + "_ratio"] = theirs > 0 ? ours / theirs : 0;
    }
};

double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// One fetch of the BIN answer by THttpClient: bytes of the body per second, or a negative value on failure.
double HttpFetch(TControl& control, const TPeers& peers, bool proxy, std::size_t& bodySize)
{
    THttpClient client { control.net };
    TParamRecord record = RecordBuild(kNetClassEthernet, kProtocolHTTP, "", kModeClient, 0, "", "");
    record.address = kIpv4Loopback;
    record.remotePort = static_cast<std::uint16_t>(peers.httpPort);
    if (proxy) {
        record.remotePort = static_cast<std::uint16_t>(peers.proxyPort);
        record.targetAddress = kIpv4Loopback;
        record.targetPort = static_cast<std::uint16_t>(peers.httpPort);
    }
    std::optional<THttpClient::TResult> result;
    const auto start = TClock::now();
    if (client.Start(
            record, SessionPrefix(peers.session) + peers.path, "", { peers.session, "127.0.0.1" },
            [&](THttpClient::TResult& r) { result = std::move(r); }, true)
        != kNetWait)
        return -1;
    if (!control.PumpUntil([&] { return result.has_value(); })) return -1;
    const double seconds = Seconds(start);
    if (result->reason != kNetEnd || result->statusCode != 200) {
        std::fprintf(stderr, "http fetch: reason %d, status %d\n", result->reason, result->statusCode);
        return -1;
    }
    bodySize = result->body.size();
    return static_cast<double>(bodySize) / seconds;
}

// curl fetching the same answer (of the expected size unless 0): body bytes per second, or a negative value.
double CurlHttpFetch(const TPeers& peers, bool proxy, std::size_t expected)
{
    const std::string url
        = "http://127.0.0.1:" + std::to_string(peers.httpPort) + SessionPrefix(peers.session) + peers.path;
    std::vector<std::string> args { "curl", "-s", "-S", "--max-time", "120", "-o", "/dev/null", "-w",
        "%{size_download}\\n" };
    if (proxy) {
        args.emplace_back("-x");
        args.emplace_back("http://127.0.0.1:" + std::to_string(peers.proxyPort));
    }
    args.push_back(url);
    const std::string out = peers.folder + "/curl-http.out";
    const double seconds = RunCurl(args, out);
    const std::uint64_t bytes = CurlBytes(out);
    if (seconds <= 0 || bytes == 0 || (expected != 0 && bytes != expected)) {
        std::fprintf(stderr, "curl http: %.3f s, %llu bytes (ours %zu)\n", seconds,
            static_cast<unsigned long long>(bytes), expected);
        return -1;
    }
    return static_cast<double>(bytes) / seconds;
}

std::string FileName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.bin", i);
    return name;
}

// The files fetched by TFtpClient: one session per file as a master opens them (login, TYPE I, PORT, RETR,
// QUIT), or all of them in one session (TYPE I, then PORT and RETR per file, QUIT) as curl does. Bytes per
// second, or a negative value on failure.
double FtpFetch(TControl& control, const TPeers& peers, bool oneSession, std::uint64_t& total)
{
    TFtpClient client { control.net };
    TParamRecord record = RecordBuild(kNetClassEthernet, kProtocolFTP, "anonymous", kModeClient, 0, "", "bench@");
    record.address = kIpv4Loopback;
    record.remotePort = static_cast<std::uint16_t>(peers.ftpPort);
    total = 0;
    const int files = peers.files;
    const auto start = TClock::now();
    for (int first = 0; first < files; first += oneSession ? files : 1) {
        const int count = oneSession ? files : 1;
        int closed = -1;
        bool failed = false;
        // Step 0 is TYPE I, then two steps per file; a RETR's data goes to the total before the next PORT.
        const TFtpClient::TEvents events {
            .onOpened = [] {},
            .onStep =
                [&](TFtpStep& step) {
                    if (step.step > 0 && step.result != 0) failed = true;
                    if (step.step > 1 && step.step % 2 == 1) total += client.TmpData().size();
                    if (failed || step.step >= 1 + 2 * count) {
                        step.command = TFtpCommand::QUIT;
                        return;
                    }
                    if (step.step == 0) {
                        step.command = TFtpCommand::TYPE;
                        step.argument = "I";
                    } else if (step.step % 2 == 1) {
                        step.command = TFtpCommand::PORT;
                        step.argument.clear();
                    } else {
                        step.command = TFtpCommand::RETR;
                        step.argument = FileName(first + (step.step - 1) / 2);
                    }
                    ++step.step;
                },
            .onClosed = [&](int reason) { closed = reason; },
        };
        if (client.Start(record, events) != kNetWait) return -1;
        if (!control.PumpUntil([&] { return closed >= 0; }) || closed != kNetEnd || failed) {
            std::fprintf(stderr, "ftp fetch from %s: closed %d, failed %d\n", FileName(first).c_str(), closed, failed);
            for (const std::string& line : client.Trace()) std::fprintf(stderr, "  %s\n", line.c_str());
            return -1;
        }
    }
    return static_cast<double>(total) / Seconds(start);
}

// curl fetching the same files in one invocation, active mode: bytes per second, or a negative value.
double CurlFtpFetch(const TPeers& peers, std::uint64_t expected)
{
    const std::string config = peers.folder + "/curl-ftp.config";
    {
        std::ofstream out(config);
        for (int i = 0; i < peers.files; ++i)
            out << "url = \"ftp://127.0.0.1:" << peers.ftpPort << "/" << FileName(i) << "\"\noutput = \"/dev/null\"\n";
    }
    const std::vector<std::string> args { "curl", "-s", "-S", "--max-time", "120", "--ftp-port", "-", "-w",
        "%{size_download}\\n", "-K", config };
    const std::string out = peers.folder + "/curl-ftp.out";
    const double seconds = RunCurl(args, out);
    const std::uint64_t bytes = CurlBytes(out);
    if (seconds <= 0 || bytes != expected) {
        std::fprintf(stderr, "curl ftp: %.3f s, %llu bytes (ours %llu)\n", seconds,
            static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(expected));
        return -1;
    }
    return static_cast<double>(bytes) / seconds;
}

// curl fetching the same files in one invocation per file, each its own session as the master's: bytes per
// second of the sessions' own time (curl's %{time_total}, its process start left out), or a negative value.
double CurlFtpEach(const TPeers& peers, std::uint64_t expected)
{
    const std::string out = peers.folder + "/curl-ftp-each.out";
    double seconds = 0;
    std::uint64_t bytes = 0;
    for (int i = 0; i < peers.files; ++i) {
        const std::vector<std::string> args { "curl", "-s", "-S", "--max-time", "60", "--ftp-port", "-", "-o",
            "/dev/null", "-w", "%{time_total} %{size_download}\\n",
            "ftp://127.0.0.1:" + std::to_string(peers.ftpPort) + "/" + FileName(i) };
        if (RunCurl(args, out) <= 0) return -1;
        std::ifstream in(out);
        double total = 0;
        std::uint64_t size = 0;
        in >> total >> size;
        seconds += total;
        bytes += size;
    }
    if (seconds <= 0 || bytes != expected) return -1;
    return static_cast<double>(bytes) / seconds;
}

void BM_CorvaneHttp(benchmark::State& state)
{
    const TPeers peers = Peers();
    if (!peers.ok) {
        state.SkipWithError("run by bench/CorvaneHttpBench.py (CORVANE_HTTP_BENCH names the peers)");
        return;
    }
    TControl control;
    if (control.net.OpenMedia(true) != kNetOk) {
        state.SkipWithError("the control's network did not open");
        return;
    }
    const int rounds = Rounds();
    TBest direct;
    TBest proxied;
    TBest ftp;
    TBest ftpSession;
    TBest ftpEach;
    // One fetch by each side first, not measured: the server's first big answer of the run (and the first
    // link through the proxy) costs what no later one does.
    for (const bool proxy : { false, true }) {
        std::size_t size = 0;
        if (HttpFetch(control, peers, proxy, size) <= 0 || CurlHttpFetch(peers, proxy, size) <= 0) {
            state.SkipWithError("the first fetch failed (see stderr)");
            return;
        }
    }
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (const bool proxy : { false, true }) {
                TBest& best = proxy ? proxied : direct;
                std::size_t size = 0;
                // Who goes first changes every round: neither side always meets the server fresh.
                double ours = -1;
                double theirs = -1;
                if (round % 2 == 0) {
                    ours = HttpFetch(control, peers, proxy, size);
                    theirs = ours > 0 ? CurlHttpFetch(peers, proxy, size) : -1;
                } else {
                    theirs = CurlHttpFetch(peers, proxy, 0);
                    ours = theirs > 0 ? HttpFetch(control, peers, proxy, size) : -1;
                }
                std::fprintf(stderr, "round %d, http %s: ours %.1f MB/s, curl %.1f MB/s\n", round,
                    proxy ? "through the proxy" : "direct", ours / 1e6, theirs / 1e6);
                if (ours <= 0 || theirs <= 0) best.failed = true;
                best.ours = std::max(best.ours, ours);
                best.theirs = std::max(best.theirs, theirs);
            }
            std::uint64_t total = 0;
            std::uint64_t totalOne = 0;
            const double ours = FtpFetch(control, peers, false, total);
            const double oneSession = ours > 0 ? FtpFetch(control, peers, true, totalOne) : -1;
            const double theirs = oneSession > 0 && totalOne == total ? CurlFtpFetch(peers, total) : -1;
            if (ours <= 0 || oneSession <= 0 || theirs <= 0) ftp.failed = ftpSession.failed = true;
            ftp.ours = std::max(ftp.ours, ours);
            ftp.theirs = std::max(ftp.theirs, theirs);
            std::fprintf(stderr, "round %d, ftp: a session per file %.2f MB/s, one session %.1f MB/s, curl %.1f MB/s\n",
                round, ours / 1e6, oneSession / 1e6, theirs / 1e6);
            ftpSession.ours = std::max(ftpSession.ours, oneSession);
            ftpSession.theirs = ftp.theirs;
            // One round of sessions by curl is enough to know their cost: a hundred processes each.
            if (round == 0) {
                const double each = oneSession > 0 ? CurlFtpEach(peers, total) : -1;
                if (each <= 0) ftpEach.failed = true;
                ftpEach.theirs = each;
            }
            ftpEach.ours = ftp.ours;
        }
    }
    if (direct.failed || proxied.failed || ftp.failed || ftpEach.failed)
        state.SkipWithError("a transfer failed (see stderr)");
    direct.Report(state, "http_direct");
    proxied.Report(state, "http_proxy");
    ftp.Report(state, "ftp_active");
    ftpSession.Report(state, "ftp_active_one_session");
    ftpEach.Report(state, "ftp_active_curl_per_session");
    state.counters["load_1min"] = LoadAverage();
}
BENCHMARK(BM_CorvaneHttp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
