// bench-libs: dorvan_graphcontrol dorvan_webservice dorvan_trace dorvan_ipnet dorvan_httpclient
// The graph control's data road, in one run.
//
// Synchronisation: DorvanTool's web server and data web service (WEB/WebService over the web server on a
// Multi-Server connection of the socket network, 127.0.0.1) serve one trace block whose file holds 1,000,000
// samples a second apart. The graph control's synchroniser (TTskSyncro, one request at a time on its connection,
// a new connection per request, driven by the 10 ms scheduler) fetches it into an empty cache: its header, then
// data requests of NB_PAS=5000 from the last cached sample until an answer appends nothing (some 200 answers).
// Beside it, curl fetches the very same request paths in one invocation (one keep-alive connection), from the
// same server in the same process. Both rates are answers and bytes per second of wall time.
// The synchroniser's pauses between requests (one second after each answer, by design, and as long in real
// time) are not waited for: the program's test clock skips their seconds (reported as pause_s_skipped), and the
// scheduler's ticks that begin and end a pause (the answer handled, the pause ended and the next request
// started) come at once instead of on the 10 ms beat, since in real time they fall inside that second. So what
// is measured is the exchanges and the scheduler passes they need (sync_ticks_per_answer). Goal: the
// synchroniser at least 0.8 of curl's rate.
//
// The cache the synchroniser fills here is a stand-in of the graph control's trace element (TBenchSyncTrace: the
// header makes a .TRA file, the new samples of each DATA block, the overlap skipped, are encoded by the trace
// codec and written after the last record in one write, the least a cache can do); the control's own trace
// element takes its place where it exists. The time spent there is reported apart (sync_cache_append_s), as is
// the rate of the exchanges alone (sync_exchange_answers_per_s): the rest is the scheduler's passes between
// requests.
//
// Run as root or not: everything is on 127.0.0.1, ports chosen by the system.
//
// Resampling, one trace of 1,000,000 samples:
// - the resampling of the value table: ResampleTrace of the whole trace into 8,785 steps (the cache file named as
//   the control names it, through its path mapper; one date search, then the records read forward once) beside a
//   raw read of the same file's records in the same run (every record read in large blocks and its date and
//   value decoded, nothing else); counters: both times in ms and their ratio (goal: at most 2).
// The file is in the system's temporary folder (on the disk, read from the page cache after its first read).
// The resampling half is in functions of its own (the file, one resampling, one raw read), so that the
// synchronisation half can resample the file it synchronised.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "graphcontrol/WGrphTraceSyncro.h"
#include "httpclient/Mess_HTTPCustomer.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/PathMapper.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tracecache/TraceCache.h"
#include "tracefile/Srv_TraceFile.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "web/K2QIL.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"
#include "webservice/Srv_WebService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// ---------------------------------------------------------------- the synchronisation half

constexpr std::int64_t kSyncSamples = 1000000;
// The first sample: 2025-01-01 00:00:00 (kernel time, seconds since 2000-01-01).
constexpr TKernelTime kSyncFirst = 788918400;

std::string SyncFolder()
{
    static const std::string folder = [] {
        std::string made = (std::filesystem::temp_directory_path() / "dorvan-graphsync-bench-XXXXXX").string();
        if (::mkdtemp(made.data()) == nullptr) std::abort();
        return made + "/";
    }();
    return folder;
}

// The server's trace: 1,000,000 analog samples a second apart, values 0..999 again and again.
std::string SyncTraceBytes()
{
    const TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
    std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kTraceHeaderSize);
    bytes.reserve(kTraceHeaderSize + static_cast<std::size_t>(kSyncSamples) * 13);
    std::uint8_t record[kTraceRecordMax];
    for (std::int64_t i = 0; i < kSyncSamples; ++i) {
        const std::size_t n
            = TraceRecord::Analog(ToTraceTime(kSyncFirst + static_cast<TKernelTime>(i)), static_cast<double>(i % 1000))
                  .Encode(kTraceKindAnalog, record);
        bytes.append(reinterpret_cast<const char*>(record), n);
    }
    return bytes;
}

// The trace element of the control, as far as the synchroniser sees it: the header makes the cache file, the
// DATA lines are appended after its last record (the answers overlap by a sample or two).
class TBenchSyncTrace : public TNodFolder, public plotwing::TSyncroTrace {
public:
    using TNodSelf = TBenchSyncTrace;
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBenchSyncTrace", &TNodFolder::StaticClass(), ClassInfoDefault(0, 0),
            &MakeNod<TBenchSyncTrace> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    std::string serverPath;
    std::string cacheName;
    std::int64_t appended = 0;

    std::string GetServerPath() override { return serverPath; }
    bool CacheExists() override { return m_made; }
    std::int32_t GetFormat() override { return m_made ? 2 : 0; }
    bool ApplyHeader(const TBuffer& block) override
    {
        if (block.View().find("<!FORMAT\tReal>") == std::string_view::npos) return false;
        (void)OsDeleteFile(cacheName);
        m_made = TraceFileWriteHeader(cacheName, TraceHeader::Fresh(kTraceKindAnalog));
        return m_made;
    }
    bool ApplyData(const TBuffer& block) override
    {
        const auto start = std::chrono::steady_clock::now();
        const bool any = Append(block.View());
        applySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return any;
    }
    std::int32_t GetRequestStart() override
    {
        return m_count > 0 ? static_cast<std::int32_t>(FromTraceTime(m_lastDate)) : kSyncFirst - 3600;
    }

    double applySeconds = 0; // in ApplyData: the cache's appends

private:
    // The answer's new samples, encoded and written after the last record in one write: the least a cache can
    // do with them.
    bool Append(std::string_view text)
    {
        std::string bytes;
        std::uint8_t record[kTraceRecordMax];
        std::int64_t added = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find("\r\n", at), text.size());
            const std::string_view line = text.substr(at, end - at);
            at = end + 2;
            const std::size_t tab = line.find('\t');
            if (tab != 14) continue;
            const std::uint32_t date = ToTraceTime(TextToSeconds(line.substr(0, 14), kDateCompactLong));
            if ((m_count > 0 || added > 0) && date <= m_lastDate) continue;
            TraceRecord sample = TraceRecord::Analog(date, 0.0);
            if (!TraceRecordParseValue(kTraceKindAnalog, line.substr(tab + 1), sample)) continue;
            bytes.append(reinterpret_cast<const char*>(record), sample.Encode(kTraceKindAnalog, record));
            m_lastDate = date;
            ++added;
        }
        if (added == 0) return false;
        TraceFileHandle file;
        if (!TraceFileOpenCreate(cacheName, kTraceKindAnalog, file)
            || !OsWriteAt(file.handle, kTraceHeaderSize + static_cast<std::uint64_t>(m_count) * file.recordSize,
                bytes.data(), bytes.size()))
            return false;
        m_count += added;
        appended += added;
        return true;
    }

    bool m_made = false;
    std::int64_t m_count = 0;
    std::uint32_t m_lastDate = 0;
};

// The control's process node as the synchroniser sees it: its parameters, its connection, no preparations.
class TBenchSyncHost : public TNodFolder, public plotwing::TSyncroHost, public plotwing::TSyncroPrepaFolder {
public:
    using TNodSelf = TBenchSyncHost;
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBenchSyncHost", &TNodFolder::StaticClass(), ClassInfoDefault(0, 0),
            &MakeNod<TBenchSyncHost> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    plotwing::TSyncroParams params;
    TNodConnexionTCP* connexion = nullptr;

    plotwing::TSyncroParams SyncroParams() override { return params; }
    plotwing::TSyncroPrepaFolder* SyncroFolder() override { return this; }
    TNodConnexionTCP* SyncroConnexion() override { return connexion; }
    plotwing::TSyncroTrace* SyncroTraceOf(TNod& node) override { return dynamic_cast<TBenchSyncTrace*>(&node); }
    bool TraceListWanted() override { return false; }
    void FillTraceList(const TBuffer&) override { }
    bool LoadRequested() override { return false; }
    std::uint32_t PendingSaveStamp() override { return 0; }
    std::unique_ptr<TBuffer> SaveToQOD() override { return std::make_unique<TBuffer>(0, 0); }
    bool LoadFromQOD(const TBuffer*) override { return true; }
    void SaveDone(std::uint32_t) override { }
};

bool RegisterSyncProtocols(TProtocolRegistry& registry)
{
    return RegisterWebProtocols(registry) && RegisterHttpCustomerProtocol(registry);
}

// DorvanTool's side (users, sessions, the web folder with the service, a resource with the trace block, the IP
// hub and the LAN with the web server) and the control's side (its process node with the synchroniser, the trace
// element and the connection "HTTP" of the same LAN) in one tree on one loop, run every 10 ms of real time.
class TSyncRoad {
public:
    TSyncRoad()
    {
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        SetProgramFolder(SyncFolder() + "program");
        ProtocolRegistry().Clear();
        if (!RegisterSyncProtocols(ProtocolRegistry())) std::abort();
        TNodNetIPWindows::AttachLoop(&m_loop);
        RegisterTreeClasses(m_registry);
        RegisterAttribClasses(m_registry);
        RegisterRessClasses(m_registry);
        RegisterFnctTraceClasses(m_registry);
        m_root = TNodRoot::Create(false);
        m_root->SetRegistry(&m_registry);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_root);
        auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        auto* sessions
            = static_cast<TNodSessionFolder*>(TNod::Create(TNodSessionFolder::StaticClass(), "Session", *system));
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *m_root)->Command(TNodCommand::Start);
        TNod* web = TNod::Create(TNodFolderWEB::StaticClass(), "WEB", *m_root);
        (void)TNod::Create(TNodWebService::StaticClass(), "WebService", *web);
        auto* folder
            = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *m_root));
        folder->Command(TNodCommand::Start);
        TNodRess* ress = folder->CreateResourceAutoName(TNodRessDigital::StaticClass());
        TNod* made = ress->ChildById(TRessProp::FNCT)->CreateChild(TNodFnctTraceAnalog::StaticClass(), "T", true);
        m_block = made->As<TNodFnctTraceAnalog>();
        const std::string bytes = SyncTraceBytes();
        if (!OsWriteFile(
                m_block->Trace()->GetPath(), bytes.data(), bytes.size(), TWriteMode::Replace, TMakeFolders::Yes))
            std::abort();
        (void)TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root);
        m_net = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *m_root));
        m_net->SetSystemChosenPorts(true);
        (void)m_net->SetBool(true);
        m_server = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "WWW", *m_net));
        m_server->Setup(true, 4, ":", "", "", kProtocolHTTP, TCnxKind::MultiServer);
        m_server->SetHotePort(0);
        m_server->SetDestIP("127.0.0.1");
        (void)m_server->SetBool(true);
        auto* client = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "HTTP", *m_net));
        m_host = static_cast<TBenchSyncHost*>(TNod::Create(TBenchSyncHost::StaticClass(), "vexo", *m_root));
        m_host->connexion = client;
        m_trace = static_cast<TBenchSyncTrace*>(TNod::Create(TBenchSyncTrace::StaticClass(), "T1", *m_host));
        m_trace->serverPath = m_block->GetPath();
        m_trace->cacheName = SyncFolder() + "cache/RTrace_bench.tra";
        m_sync = static_cast<plotwing::TTskSyncro*>(TNod::Create(plotwing::TTskSyncro::StaticClass(), "TST", *m_host));
        m_root->Run();
        m_server->SetStatus(TRunState::Start);
        TNodUser* user = users->CreateUser("Bench", TUserLevel::User);
        m_host->params.host = "127.0.0.1";
        // The session the page gives the control, bound to the address its requests come from.
        TSessionItem* session = user != nullptr && sessions != nullptr ? sessions->OpenSession(user) : nullptr;
        if (session == nullptr) std::abort();
        session->SetClientAddress("127.0.0.1");
        m_host->params.session = session->Number();
        m_nextTick = std::chrono::steady_clock::now();
        while (Port() == 0) Pass(1);
        m_host->params.port = Port();
    }
    ~TSyncRoad()
    {
        m_root.reset();
        TNodNetIPWindows::AttachLoop(nullptr);
        ProtocolRegistry().Clear();
        TPlatformClock::DisableTestClock();
        SetProgramFolder("");
    }
    TSyncRoad(const TSyncRoad&) = delete;
    TSyncRoad& operator=(const TSyncRoad&) = delete;

    std::uint16_t Port() const
    {
        for (const auto& channel : m_net->Channels())
            if (!channel->IsClosed() && channel->Kind() == TCnxKind::MultiServer)
                return static_cast<const TCvTCPWin*>(channel.get())->Local().port;
        return 0;
    }

    // One pass of the main loop: socket events, then the tick every 10 ms (the test clock's step taken first).
    void Pass(int waitMs)
    {
        const auto untilTick
            = std::chrono::ceil<std::chrono::milliseconds>(m_nextTick - std::chrono::steady_clock::now()).count();
        (void)m_loop.RunOnce(static_cast<int>(std::clamp<long long>(untilTick, 0, waitMs)));
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_nextTick) {
            m_nextTick += std::chrono::milliseconds(10);
            if (m_nextTick < now) m_nextTick = now + std::chrono::milliseconds(10);
            ClockPump();
            m_root->Run();
            ++m_ticks;
        }
    }

    // The synchroniser fetches the trace into the empty cache; the request paths it sent, in order.
    struct TSyncRun {
        std::vector<std::string> paths;
        double seconds = 0;
        double exchangeSeconds = 0; // from each request's start to its answer handled (or its failure)
        double applySeconds = 0; // in the trace element's ApplyData (the cache's appends)
        std::int64_t samples = 0;
        std::uint32_t bytes = 0;
        std::int64_t skippedSeconds = 0;
        std::int64_t ticks = 0; // scheduler passes from the round's start to its end
        bool sameRecords = false;
    };
    TSyncRun Synchronise()
    {
        TSyncRun run;
        TPlatformClock::EnableTestClock();
        m_sync->WatchTrace(m_trace);
        m_sync->StartRound(true);
        plotwing::TSyncroState before = m_sync->State();
        const std::int64_t ticksBefore = m_ticks;
        const auto start = std::chrono::steady_clock::now();
        auto exchangeStart = start;
        const auto limit = start + std::chrono::minutes(5);
        while (m_sync->IsRoundActive() && std::chrono::steady_clock::now() < limit) {
            Pass(10);
            const plotwing::TSyncroState state = m_sync->State();
            const bool requesting = state >= plotwing::TSyncroState::TraceList;
            const bool wasRequesting = before >= plotwing::TSyncroState::TraceList;
            const auto now = std::chrono::steady_clock::now();
            if (state != before && requesting) {
                run.paths.push_back(plotwing::BuildRequestPath(m_host->params, m_sync->Query()));
                exchangeStart = now;
            }
            if (wasRequesting && state != before)
                run.exchangeSeconds += std::chrono::duration<double>(now - exchangeStart).count();
            // The pause after an answer is the control's by design (a second, in real time): its seconds pass at
            // once, and the scheduler's ticks that begin and end it come at once instead of on the 10 ms beat
            // (in real time they fall inside that second).
            if (state == plotwing::TSyncroState::Handled) m_nextTick = now;
            if (state == plotwing::TSyncroState::Pause && TPlatformClock::TestClockPendingMs() == 0) {
                if (TPlatformClock::ShiftTestClock(1)) ++run.skippedSeconds;
                m_nextTick = now;
            }
            before = state;
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.ticks = m_ticks - ticksBefore;
        run.samples = m_trace->appended;
        run.bytes = m_sync->BytesReceived();
        run.applySeconds = m_trace->applySeconds;
        // The cache holds the server's records, byte for byte.
        std::string served;
        std::string cached;
        run.sameRecords = OsReadFile(m_block->Trace()->GetPath(), served, 64u << 20)
            && OsReadFile(m_trace->cacheName, cached, 64u << 20) && served.size() == cached.size()
            && served.compare(kTraceHeaderSize, std::string::npos, cached, kTraceHeaderSize) == 0;
        return run;
    }

    // curl fetching these paths in one invocation (one connection kept alive), the loop pumped meanwhile: the
    // wall time, the answers and bytes it received (false when curl failed).
    struct TCurlRun {
        double seconds = 0;
        std::size_t answers = 0;
        std::uint64_t bytes = 0;
        bool ok = false;
    };
    TCurlRun Curl(const std::vector<std::string>& paths)
    {
        TCurlRun run;
        const std::string config = SyncFolder() + "curl.config";
        const std::string sizes = SyncFolder() + "curl.sizes";
        {
            std::ofstream out(config);
            for (const std::string& path : paths)
                out << "url = \"http://127.0.0.1:" << Port() << path << "\"\noutput = \"/dev/null\"\n";
        }
        const std::vector<std::string> args { "curl", "-s", "--max-time", "120", "-w",
            "%{http_code} %{size_download}\\n", "-K", config };
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, sizes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const auto start = std::chrono::steady_clock::now();
        const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return run;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) Pass(1);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::ifstream in(sizes);
        int code = 0;
        std::uint64_t size = 0;
        bool allOk = true;
        while (in >> code >> size) {
            ++run.answers;
            run.bytes += size;
            allOk = allOk && code == 200;
        }
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && allOk && run.answers == paths.size();
        return run;
    }

private:
    TWebContext m_web;
    TResourcesContext m_resources;
    TNodClassRegistry m_registry;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TNodRootOwner m_root;
    TNodNetIPWindows* m_net = nullptr;
    TNodConnexionTCP* m_server = nullptr;
    TNodFnctTraceAnalog* m_block = nullptr;
    TBenchSyncHost* m_host = nullptr;
    TBenchSyncTrace* m_trace = nullptr;
    plotwing::TTskSyncro* m_sync = nullptr;
    std::chrono::steady_clock::time_point m_nextTick;
    std::int64_t m_ticks = 0;
};

// One run: the synchroniser into an empty cache, then curl on the same paths. The counters: answers per second of
// each, bytes per second of each, the ratio of the rates (goal: at least 0.8), the samples cached.
void BM_GraphSyncFromServer(benchmark::State& state)
{
    for (auto _ : state) {
        TSyncRoad road;
        const TSyncRoad::TSyncRun sync = road.Synchronise();
        if (sync.samples != kSyncSamples || !sync.sameRecords) {
            state.SkipWithError(("the synchroniser cached " + std::to_string(sync.samples) + " samples"
                + (sync.sameRecords ? "" : ", not the server's records"))
                                    .c_str());
            return;
        }
        const TSyncRoad::TCurlRun curl = road.Curl(sync.paths);
        if (!curl.ok) {
            state.SkipWithError("curl did not fetch every answer");
            return;
        }
        const double syncRate = static_cast<double>(sync.paths.size()) / sync.seconds;
        const double curlRate = static_cast<double>(curl.answers) / curl.seconds;
        state.counters["answers"] = static_cast<double>(sync.paths.size());
        state.counters["sync_answers_per_s"] = syncRate;
        state.counters["curl_answers_per_s"] = curlRate;
        state.counters["sync_MB_per_s"] = sync.bytes / sync.seconds / 1e6;
        state.counters["curl_MB_per_s"] = static_cast<double>(curl.bytes) / curl.seconds / 1e6;
        state.counters["sync_to_curl"] = syncRate / curlRate;
        // The exchanges alone (from a request's start to its answer handled, the cache appends included): what
        // the scheduler's cadence between them costs is the rest of the synchroniser's time.
        state.counters["sync_exchange_answers_per_s"] = static_cast<double>(sync.paths.size()) / sync.exchangeSeconds;
        state.counters["sync_cache_append_s"] = sync.applySeconds;
        state.counters["pause_s_skipped"] = static_cast<double>(sync.skippedSeconds);
        // The scheduler's passes the synchroniser took per answer: the request's own, its answer handled, the
        // pause ended and the next request started.
        state.SetLabel("the synchroniser's pauses (1 s after each answer) skipped by the test clock");
        state.counters["sync_ticks_per_answer"]
            = static_cast<double>(sync.ticks) / static_cast<double>(sync.paths.size());
        state.counters["samples"] = static_cast<double>(sync.samples);
    }
}
void BM_GraphSyncCleanUp(benchmark::State& state)
{
    for (auto _ : state) std::filesystem::remove_all(SyncFolder());
}
BENCHMARK(BM_GraphSyncFromServer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// The two files of a million samples go with the run.
BENCHMARK(BM_GraphSyncCleanUp)->Iterations(1);

} // namespace

namespace {

constexpr std::int64_t kSamples = 1000000;
constexpr std::int32_t kSampleSeconds = 10;
constexpr std::int32_t kSteps = plotwing::kResampleMaxSteps;
constexpr const char* kCacheName = "c:\\Qor\\Plotwing\\Bench\\TRA\\RTrace_Bench_Flow.tra";

// A cache file: the control's name for it, its mapper, and where it lies on this machine.
struct TBenchCache {
    TPathMapper paths;
    std::string name;
    std::string native;
    std::int32_t first = 0; // kernel time of the first sample
    std::int32_t span = 0; // seconds from the first sample to the last
};

// A mapper whose data and configuration folders are a fresh temporary folder, removed at exit.
TPathMapper BenchPaths()
{
    static const std::string root = [] {
        std::string made = (std::filesystem::temp_directory_path() / "dorvan-graphsync-bench-XXXXXX").string();
        if (::mkdtemp(made.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        return made;
    }();
    return TPathMapper(root + "/data", root + "/config");
}

// One analog trace of kSamples samples kSampleSeconds apart, ending a day before the clock, written whole.
const TBenchCache& ResampleBenchFile()
{
    static const TBenchCache cache = [] {
        // The kernel clock is read by the control's pump; the benchmark reads it once here.
        ClockUpdate();
        TBenchCache made { BenchPaths(), kCacheName, {}, 0, 0 };
        made.native = *made.paths.Map(made.name);
        made.span = static_cast<std::int32_t>((kSamples - 1) * kSampleSeconds);
        made.first = static_cast<std::int32_t>(NowLocal() - 86400 - made.span);
        std::filesystem::create_directories(std::filesystem::path(made.native).parent_path());
        TraceHeader header = TraceHeader::Fresh(kTraceKindAnalog);
        header.SetPeriod(kSampleSeconds);
        std::vector<std::uint8_t> bytes(header.bytes.begin(), header.bytes.end());
        bytes.resize(kTraceHeaderSize + static_cast<std::size_t>(kSamples) * TraceRecordSize(kTraceKindAnalog));
        std::uint8_t* out = bytes.data() + kTraceHeaderSize;
        for (std::int64_t i = 0; i < kSamples; ++i) {
            const TraceRecord record
                = TraceRecord::Analog(ToTraceTime(static_cast<TKernelTime>(made.first + i * kSampleSeconds)),
                    static_cast<double>(i % 1000) / 7);
            out += record.Encode(kTraceKindAnalog, out);
        }
        std::ofstream file(made.native, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) std::abort();
        return made;
    }();
    return cache;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One resampling of the whole trace into kSteps steps; its time in seconds, the records it read out.
double ResampleOnce(const TBenchCache& cache, std::int64_t& recordsRead)
{
    auto slot = std::make_unique<plotwing::ResampleSlot>();
    slot->fileName = cache.name;
    slot->start = cache.first;
    slot->step = cache.span / kSteps + 1;
    slot->count = kSteps;
    plotwing::ResampleReads reads;
    const auto start = std::chrono::steady_clock::now();
    const bool done = plotwing::ResampleTrace(cache.paths, false, *slot, &reads);
    const double seconds = Seconds(start);
    if (!done) std::abort();
    benchmark::DoNotOptimize(slot->steps[kSteps - 1].average);
    recordsRead = reads.records;
    return seconds;
}

// The reference: every record of the file read in blocks of 256 KB, its date and value decoded; seconds.
double RawReadOnce(const TBenchCache& cache, std::int64_t& recordsRead)
{
    const auto start = std::chrono::steady_clock::now();
    TraceFileHandle file;
    if (!TraceFileOpen(cache.native, file)) std::abort();
    const std::int64_t total = TraceFileRecordCount(file);
    const std::int64_t block = 256 * 1024 / static_cast<std::int64_t>(file.recordSize);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block) * file.recordSize);
    std::uint64_t dates = 0;
    double sum = 0.0;
    recordsRead = 0;
    for (std::int64_t at = 0; at < total; at += block) {
        const std::int64_t n = std::min(block, total - at);
        if (!TraceFileReadRecordBytes(file, at, n, bytes.data())) std::abort();
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint8_t* record = bytes.data() + i * file.recordSize;
            std::uint32_t date;
            double value;
            std::memcpy(&date, record + 1, sizeof date);
            std::memcpy(&value, record + 5, sizeof value);
            dates += date;
            sum += value;
        }
        recordsRead += n;
    }
    benchmark::DoNotOptimize(dates);
    benchmark::DoNotOptimize(sum);
    return Seconds(start);
}

void BM_ResampleTrace8785Steps(benchmark::State& state)
{
    const TBenchCache& cache = ResampleBenchFile();
    double resample = 0.0;
    double raw = 0.0;
    std::int64_t resampled = 0;
    std::int64_t read = 0;
    for (auto _ : state) {
        const double seconds = ResampleOnce(cache, resampled);
        state.SetIterationTime(seconds);
        resample += seconds;
        raw += RawReadOnce(cache, read);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(kSamples);
    state.counters["records_resampled"] = static_cast<double>(resampled);
    state.counters["records_raw"] = static_cast<double>(read);
    state.counters["resample_ms"] = resample / n * 1000;
    state.counters["raw_read_ms"] = raw / n * 1000;
    state.counters["ratio"] = raw > 0 ? resample / raw : 0;
}
BENCHMARK(BM_ResampleTrace8785Steps)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
