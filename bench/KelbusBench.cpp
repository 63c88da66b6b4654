// bench-libs: dorvan_kelbus dorvan_journal dorvan_resources dorvan_line dorvan_bench_peer
// The KelBUS field bus: the master's poll cycle on a line as fast as the real one, and the line codec.
// Figures:
// - BM_PollCycle: the master network on the program's real 10 ms scheduler and event loop, its line a socat
//   pseudo-terminal pair made as slow as a 19,200-baud line by the module simulator at the far end
//   (tests/peers/kelbus_modules.py --baud: a request counts as arrived once its bytes' time has passed, an
//   answer leaves after its own). Thirty-two 8-DI modules are identified, then kRounds poll rounds are timed.
//   The simulator counts the bytes each way on the wire (STX to ETX, stuffing included). Reported:
//   ms_per_round, line_ms_per_round (those bytes × 10 / 19,200), polls_per_s and ratio_line = line time /
//   measured time (goal at least 0.9: the rest is the station's and the simulator's turnaround);
// - BM_Codec: frames through the line codec of the program: a poll answer of an 8-DI module and a 120-byte
//   COM block answer, each put in line form (CRC and stuffing, KelbusLineForm) and read back by the
//   receive automaton of TComKelBUS (byte by byte from the receive ring, its CRC checked, the frame handed to
//   the handler; the driver's filling of the ring is timed apart and taken off), beside
//   the kernel's CRC-16 alone over the same frame bytes; ratio_encode and ratio_decode = codec frames/s /
//   CRC runs/s (goal at least 0.5 each).

#include "MainLoopPass.h"
#include "comm/CommContext.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "kelbus/Hard_KelBus.h"
#include "kelbus/KelBUS.h"
#include "kelbus/Net_KelBUS.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TSteady = std::chrono::steady_clock;

constexpr int kModules = 32;
constexpr int kRounds = 6;
constexpr int kBaud = 19200;

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "KelbusBench: %s\n", why.c_str());
    std::abort();
}

double Ms(TSteady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The program's tree as far as the bus needs it: the resource folder (the module folder and the sites are
// resources) and the master network on the program's end of a pseudo-terminal pair.
class TBusTree {
public:
    TBusTree()
    {
        char folderTemplate[] = "/tmp/dorvan-kelbus-bench-XXXXXX";
        if (::mkdtemp(folderTemplate) == nullptr) Fail("no temporary folder");
        m_folder = std::string(folderTemplate) + "/";
        SetProgramFolder(m_folder + "app");
        KernelInit();
        KernelConfig().ID = 0x00420042;
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        m_hard = THard::Create<THard_Win>();
        TCom::AttachLoop(&m_loop);
        RegisterTreeClasses(m_registry);
        RegisterAttribClasses(m_registry);
        RegisterRessClasses(m_registry);
        RegisterKelbusClasses(m_registry);
        RegisterKelbusNetClasses(m_registry);
        m_root = TNodRoot::Create(false);
        m_root->SetRegistry(&m_registry);
        Start(TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *m_root));
        Start(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *m_root));
        m_root->Run();
        m_pair = std::make_unique<TPtyPair>(m_folder + "tty");
        if (!m_pair->Ready()) Fail("socat did not start");
        m_hard->WriteString("TELECOM", "COM4", m_pair->ProgramEnd());
        m_pass.Restart();
    }
    ~TBusTree()
    {
        if (m_net != nullptr) (void)m_net->SetBool(false);
        m_peer.reset();
        m_root.reset();
        m_pair.reset();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TBusTree(const TBusTree&) = delete;
    TBusTree& operator=(const TBusTree&) = delete;

    void StartPeer(std::vector<std::string> options)
    {
        std::vector<std::string> argv { "/usr/bin/python3", PeerScriptPath("kelbus_modules.py"), m_pair->PeerEnd() };
        argv.insert(argv.end(), options.begin(), options.end());
        m_peer = std::make_unique<TPeerProcess>(std::move(argv));
        if (!PumpUntil([&] { return PeerOutput().find("READY") != std::string::npos; }, 10))
            Fail("the simulator did not start: " + PeerOutput());
    }
    void AddMaster()
    {
        m_net = static_cast<TNodNetKeBMaster*>(TNod::Create(TNodNetKeBMaster::StaticClass(), "KELBUS", *m_root));
        Start(m_net);
        if (!m_net->SetPropText(TKelbusNetProp::Format, "COM4|19200")) Fail("the line settings were refused");
        (void)m_net->SetBool(true);
        for (int i = 0; i < 5; ++i) Pump();
        if (m_net->Port() == nullptr) Fail("the master did not open its port");
    }
    const std::string& PeerOutput()
    {
        (void)m_peer->Done();
        return m_peer->Output();
    }
    void Pump() { m_pass.Run(m_loop, *m_root, 2); }
    bool PumpUntil(const std::function<bool()>& done, int seconds)
    {
        const TSteady::time_point limit = TSteady::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (TSteady::now() >= limit) return false;
            Pump();
        }
        return true;
    }
    TNodNetKeBMaster& Net() { return *m_net; }

private:
    static void Start(TNod* node)
    {
        if (node == nullptr) Fail("a node was not made");
        if (node->State() != TNodState::Running) node->Command(TNodCommand::Start);
    }

    std::string m_folder;
    TKernelContext m_kernelContext;
    THTMLContext m_htmlContext;
    TCommContext m_commContext;
    TJrnlContext m_jrnlContext;
    TResourcesContext m_resourcesContext;
    std::unique_ptr<THard_Win> m_hard;
    TNodClassRegistry m_registry;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TMainLoopPass m_pass;
    TNodRootOwner m_root;
    std::unique_ptr<TPtyPair> m_pair;
    std::unique_ptr<TPeerProcess> m_peer;
    TNodNetKeBMaster* m_net = nullptr;
};

// The simulator's last "WIRE <polls> <in> <out>" line.
struct TWire {
    long polls = 0;
    long in = 0;
    long out = 0;
};

TWire LastWire(const std::string& said)
{
    TWire last;
    std::istringstream lines(said);
    std::string line;
    while (std::getline(lines, line)) {
        TWire w;
        if (std::sscanf(line.c_str(), "WIRE %ld %ld %ld", &w.polls, &w.in, &w.out) == 3) last = w;
    }
    return last;
}

void BM_PollCycle(benchmark::State& state)
{
    double measuredMs = 0;
    double lineMs = 0;
    long polls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TBusTree tree;
        std::vector<std::string> options { "--baud", std::to_string(kBaud), "--quiet", "--toggle", "0" };
        for (int i = 0; i < kModules; ++i) {
            options.emplace_back("--module");
            options.push_back(std::to_string(0x100 + i) + ":0:8");
        }
        tree.StartPeer(options);
        tree.AddMaster();
        // Every module found, connected and polled once.
        auto all = [&] {
            TNodRessKelBusFolder* folder = tree.Net().ModuleFolder();
            return folder != nullptr && folder->Count() == kModules && folder->CountOk() == kModules
                && LastWire(tree.PeerOutput()).polls > 2 * kModules;
        };
        if (!tree.PumpUntil(all, 120)) Fail("the modules were not all found: " + tree.PeerOutput());
        const TWire start = LastWire(tree.PeerOutput());
        const TSteady::time_point t0 = TSteady::now();
        state.ResumeTiming();
        TWire end;
        if (!tree.PumpUntil(
                [&] {
                    end = LastWire(tree.PeerOutput());
                    return end.polls >= start.polls + kRounds * kModules;
                },
                120))
            Fail("the polls stopped: " + tree.PeerOutput());
        state.PauseTiming();
        measuredMs += Ms(TSteady::now() - t0);
        lineMs += static_cast<double>((end.in - start.in) + (end.out - start.out)) * 10.0 * 1000.0 / kBaud;
        polls += end.polls - start.polls;
        state.ResumeTiming();
    }
    const double rounds = static_cast<double>(polls) / kModules;
    state.counters["ms_per_round"] = measuredMs / rounds;
    state.counters["line_ms_per_round"] = lineMs / rounds;
    state.counters["polls_per_s"] = 1000.0 * static_cast<double>(polls) / measuredMs;
    state.counters["ratio_line"] = lineMs / measuredMs;
}
BENCHMARK(BM_PollCycle)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames the codec is timed on: a poll answer of an 8-DI module (counters and states, some bytes that
// the line form stuffs) and a 120-byte COM block answer.
std::vector<std::string> CodecFrames()
{
    std::string di;
    for (int ch = 0; ch < 8; ++ch) {
        di += static_cast<char>(ch % 2);
        di += static_cast<char>(ch == 3 ? 0x10 : 17 * ch + 2);
    }
    std::string com(1, '\x40');
    for (int i = 0; i < 120; ++i) com += static_cast<char>((i * 37 + 11) & 0xFF);
    return { KelbusMakeFrame(0x44, 0x00000102, di), KelbusMakeFrame(0x44, 0x02031002, com) };
}

void BM_Codec(benchmark::State& state)
{
    const std::vector<std::string> frames = CodecFrames();
    std::vector<std::string> lines;
    std::vector<std::string> withCrc;
    for (const std::string& f : frames) {
        lines.push_back(KelbusLineForm(f));
        if (lines.back().empty()) Fail("a frame has no line form");
        std::string c = f;
        const std::uint16_t crc
            = Crc16Of({ reinterpret_cast<const std::uint8_t*>(f.data()), f.size() }, TCrc16Start::Ones);
        c += static_cast<char>(crc & 0xFF);
        c += static_cast<char>(crc >> 8);
        withCrc.push_back(c);
    }
    long handled = 0;
    TComKelBUS port(
        0, [] { return std::string(); },
        [&](const std::string& frame) {
            handled += static_cast<long>(frame.size() > 0);
            return std::string();
        },
        8, 0);
    port.SetMode(TKelbusMode::Holding);
    constexpr int kBatch = 2000;
    double encodeNs = 0;
    double decodeNs = 0;
    double crcNs = 0;
    long n = 0;
    std::size_t sink = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < frames.size(); ++k) {
            TSteady::time_point t = TSteady::now();
            for (int i = 0; i < kBatch; ++i) {
                std::string line = KelbusLineForm(frames[k]);
                sink += line.size();
                benchmark::DoNotOptimize(line);
            }
            encodeNs += std::chrono::duration<double, std::nano>(TSteady::now() - t).count();
            // The bytes as the driver puts them into the receive ring, timed apart and taken off.
            t = TSteady::now();
            for (int i = 0; i < kBatch; ++i) {
                for (char c : lines[k]) (void)port.PutRx(static_cast<std::uint8_t>(c));
                port.ClearRx();
            }
            const double fillNs = std::chrono::duration<double, std::nano>(TSteady::now() - t).count();
            t = TSteady::now();
            for (int i = 0; i < kBatch; ++i) {
                for (char c : lines[k]) (void)port.PutRx(static_cast<std::uint8_t>(c));
                port.DataReceived();
            }
            decodeNs += std::chrono::duration<double, std::nano>(TSteady::now() - t).count() - fillNs;
            t = TSteady::now();
            for (int i = 0; i < kBatch; ++i) {
                const std::string& c = withCrc[k];
                std::uint16_t crc
                    = Crc16Of({ reinterpret_cast<const std::uint8_t*>(c.data()), c.size() }, TCrc16Start::Ones);
                benchmark::DoNotOptimize(crc);
            }
            crcNs += std::chrono::duration<double, std::nano>(TSteady::now() - t).count();
            n += kBatch;
        }
    }
    if (handled != n) Fail("the automaton did not hand every frame over");
    benchmark::DoNotOptimize(sink);
    state.counters["encode_frames_per_s"] = 1e9 * static_cast<double>(n) / encodeNs;
    state.counters["decode_frames_per_s"] = 1e9 * static_cast<double>(n) / decodeNs;
    state.counters["crc_runs_per_s"] = 1e9 * static_cast<double>(n) / crcNs;
    state.counters["ratio_encode"] = crcNs / encodeNs;
    state.counters["ratio_decode"] = crcNs / decodeNs;
}
BENCHMARK(BM_Codec)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
