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
//   COM block answer, each put in line form (CRC and stuffing, KelbusLineFormInto as the port sends) and
//   read back by the receive automaton of TComKelBUS (from the receive ring, its CRC checked, the frame
//   handed to the handler, which reads it in the port's frame buffer, and the builder asked for the next
//   frame as a holding master does; the ring is filled a line at a time as the driver reads the device, and
//   that filling is timed apart and taken off; two ports take turns, one filled while the other reads the
//   line filled before, which leaves the bytes in the cache as a read() does), beside the kernel's CRC-16
//   alone (Crc16Of) over the same frame bytes, their CRC included; ratio_encode and ratio_decode = codec
//   frames/s / CRC runs/s (goal at least 0.5 each). Each part is timed on the thread's processor time.

#include "KelbusTree.h"
#include "kelbus/Hard_KelBus.h"
#include "kernel/K2Frame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using TSteady = std::chrono::steady_clock;

constexpr int kModules = 32;
constexpr int kRounds = 6;
constexpr int kBaud = 19200;

double Ms(TSteady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The thread's processor time in ns: the codec rows time work that never waits, and on a loaded machine the
// wall clock would also count the time the thread waits for a processor.
double ThreadNs()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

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
        TKelbusBenchTree tree;
        std::vector<std::string> options { "--baud", std::to_string(kBaud), "--quiet", "--toggle", "0" };
        for (int i = 0; i < kModules; ++i) {
            options.emplace_back("--module");
            options.push_back(std::to_string(0x100 + i) + ":0:8");
        }
        tree.StartPeer(options);
        tree.AddMaster(kBaud);
        // Every module found, connected and polled once.
        auto all = [&] {
            TNodRessKelBusFolder* folder = tree.Net().ModuleFolder();
            return folder != nullptr && folder->Count() == kModules && folder->CountOk() == kModules
                && LastWire(tree.PeerOutput()).polls > 2 * kModules;
        };
        if (!tree.PumpUntil(all, 120)) KelbusBenchFail("the modules were not all found: " + tree.PeerOutput());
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
            KelbusBenchFail("the polls stopped: " + tree.PeerOutput());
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
// The port of the codec benchmark: its receive ring filled as the driver fills it, a block of bytes at the
// write index (two pieces where the ring wraps).
class TCodecPort : public TComKelBUS {
public:
    using TComKelBUS::TComKelBUS;
    void Fill(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), RxContiguousRoom());
            if (n == 0) KelbusBenchFail("the receive ring is full");
            std::memcpy(RxWritePointer(), bytes.data(), n);
            CommitRx(n);
            bytes.remove_prefix(n);
        }
    }
};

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
        if (lines.back().empty()) KelbusBenchFail("a frame has no line form");
        std::string c = f;
        const std::uint16_t crc
            = Crc16Of({ reinterpret_cast<const std::uint8_t*>(f.data()), f.size() }, TCrc16Start::Ones);
        c += static_cast<char>(crc & 0xFF);
        c += static_cast<char>(crc >> 8);
        withCrc.push_back(c);
    }
    // The ports stamp their frames with the kernel clock of the program's context, current as in the program.
    TKernelContext kernelContext;
    long handled = 0;
    // Two ports taking turns: one is filled while the other reads the line filled the turn before, as the
    // driver's read() has long returned when the automaton reads its bytes (they no longer wait in the
    // processor's store buffer, where a load straddling them would wait).
    std::array<std::unique_ptr<TCodecPort>, 2> ports;
    for (auto& port : ports) {
        port = std::make_unique<TCodecPort>(
            0, [](std::string&) {},
            [&](std::string_view frame, std::string&) { handled += static_cast<long>(frame.size() > 0); }, 8, 0);
        port->SetMode(TKelbusMode::Holding);
    }
    constexpr int kBatch = 2000;
    double encodeNs = 0;
    double decodeNs = 0;
    double crcNs = 0;
    long n = 0;
    std::size_t sink = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < frames.size(); ++k) {
            // Into the room on the stack that the port sends its pending frame from.
            double t = ThreadNs();
            TKelbusLine line;
            for (int i = 0; i < kBatch; ++i) {
                const std::size_t size = KelbusLineFormInto(frames[k], line);
                if (size == 0) KelbusBenchFail("a frame has no line form");
                sink += size;
                benchmark::DoNotOptimize(line);
            }
            encodeNs += ThreadNs() - t;
            // The bytes as the driver puts them into the receive ring, timed apart and taken off.
            ports[0]->Fill(lines[k]);
            t = ThreadNs();
            for (int i = 0; i < kBatch; ++i) {
                ports[(i + 1) % 2]->Fill(lines[k]);
                ports[i % 2]->ClearRx();
            }
            const double fillNs = ThreadNs() - t;
            ports[kBatch % 2]->ClearRx();
            ports[0]->Fill(lines[k]);
            t = ThreadNs();
            for (int i = 0; i < kBatch; ++i) {
                ports[(i + 1) % 2]->Fill(lines[k]);
                ports[i % 2]->DataReceived();
            }
            decodeNs += ThreadNs() - t - fillNs;
            // The line filled last, read untimed.
            ports[kBatch % 2]->DataReceived();
            --handled;
            t = ThreadNs();
            for (int i = 0; i < kBatch; ++i) {
                const std::string& c = withCrc[k];
                std::uint16_t crc
                    = Crc16Of({ reinterpret_cast<const std::uint8_t*>(c.data()), c.size() }, TCrc16Start::Ones);
                benchmark::DoNotOptimize(crc);
            }
            crcNs += ThreadNs() - t;
            n += kBatch;
        }
    }
    if (handled != n) KelbusBenchFail("the automaton did not hand every frame over");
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
