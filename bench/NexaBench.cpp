// bench-libs: dorvan_kelbus dorvan_journal dorvan_bench_peer
// The Nexa master module's polls, on the real 10 ms scheduler and event loop of the program, over a socat
// pseudo-terminal pair. Figures:
// - BM_NexaRound/model: a KelBUS master network at 19,200 baud finds a Nexa master whose ten slots hold the
//   same model (3: ten 505, two requests a round; 4: ten 501, one request a round), searches and places its
//   modules, and polls them through it. The module simulator (tests/peers/kelbus_modules.py --baud) is as slow
//   as a line of that many baud: it takes in a byte, and lets one go, only once its ten bits would have
//   crossed the line. After each answer to a request that closes a round of the slots it tells the time and
//   the bytes it read and wrote so far, framing and stuffing included. Each iteration waits for kRounds more
//   rounds. Reported: round_ms (between the first and the last round of the iteration), line_ms_per_round (the
//   bytes exchanged in those rounds, both ways, × 10 / baud), bytes_per_round, requests_per_round and
//   ratio_line_used = line_ms_per_round / round_ms (goal at least 0.9: the rest is the program's own time
//   between an answer and the next request).
// - BM_NexaRequestFill/model: the master's request for its ten slot modules of one model, built in the program
//   beside the packing examples of the poll (ten 505: 238 bytes in the first request of a round, the seventh
//   module making 276; ten 501: one request of 240 bytes). Reported: first_request_bytes, example_bytes,
//   ratio_to_example (goal 1), cap_bytes (247) and requests_per_round; the time is one whole round of
//   requests built.

#include "KelbusTree.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Ress_KelBUS_Nexa.h"
#include "kernel/K2ToolNumber.h"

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

constexpr int kBaud = 19200;
constexpr int kRounds = 10;
constexpr std::uint32_t kMasterId = 0x5070;

std::string ConfigOf(int typeIndex)
{
    std::string config;
    for (int n = 0; n < TNodRessNEXA507::kSlots; ++n) config += IntToStrZero(typeIndex, 2);
    return config;
}

// The Nexa master of the tree's bus, once found.
TNodRessNEXA507* MasterOf(TKelbusBenchTree& tree)
{
    TNodNetKeBMaster* net = tree.NetOrNull();
    TNodRessKelBusFolder* modules = net != nullptr ? net->ModuleFolder() : nullptr;
    return modules != nullptr ? dynamic_cast<TNodRessNEXA507*>(modules->SiteById(kMasterId)) : nullptr;
}

// The simulator playing a Nexa master whose ten slots hold modules of one model, paced as the line, then
// the master network on this end, as an installer adds it.
void StartLine(TKelbusBenchTree& tree, int typeIndex)
{
    std::string slots;
    for (int n = 0; n < TNodRessNEXA507::kSlots; ++n) slots += (n == 0 ? "" : ",") + std::to_string(typeIndex);
    tree.StartPeer({ "--module", "0x5070:8:0:0:0:0:1", "--nexa", "0x5070=" + slots, "--baud", std::to_string(kBaud) });
    tree.AddMaster(kBaud);
}

// The rounds' ends as the simulator told them, and the poll requests it took, read as its output grows.
struct TRoundMark {
    double seconds = 0;
    long in = 0;
    long out = 0;
    long requests = 0; // command-16 requests taken so far
};

class TRoundLog {
public:
    void Update(const std::string& said)
    {
        for (std::size_t end = said.find('\n', m_at); end != std::string::npos; end = said.find('\n', m_at)) {
            const std::string line = said.substr(m_at, end - m_at);
            m_at = end + 1;
            TRoundMark mark;
            if (line.starts_with("RX 10 ")) {
                ++m_requests;
            } else if (std::sscanf(line.c_str(), "ROUND %lf %ld %ld", &mark.seconds, &mark.in, &mark.out) == 3) {
                mark.requests = m_requests;
                m_marks.push_back(mark);
            }
        }
    }
    const std::vector<TRoundMark>& Marks() const { return m_marks; }

private:
    std::size_t m_at = 0;
    long m_requests = 0;
    std::vector<TRoundMark> m_marks;
};

void BM_NexaRound(benchmark::State& state)
{
    const auto typeIndex = static_cast<int>(state.range(0));
    TKelbusBenchTree tree;
    StartLine(tree, typeIndex);
    // Found, searched, placed, and every slot module connected by its identity answer.
    const std::string config = ConfigOf(typeIndex);
    if (!tree.PumpUntil(
            [&] {
                TNodRessNEXA507* master = MasterOf(tree);
                if (master == nullptr || master->GetPropText(TNexa507Prop::Config) != config) return false;
                for (int n = 1; n <= TNodRessNEXA507::kSlots; ++n)
                    if (!master->Slot(n)->Connected()) return false;
                return true;
            },
            60))
        KelbusBenchFail("the Nexa master's modules were not all placed and connected: " + tree.PeerOutput());
    // Two rounds of data requests before the measure.
    TRoundLog log;
    auto roundsAfter = [&](std::size_t count) {
        return tree.PumpUntil(
            [&] {
                log.Update(tree.PeerOutput());
                return log.Marks().size() >= count;
            },
            120);
    };
    log.Update(tree.PeerOutput());
    if (!roundsAfter(log.Marks().size() + 2)) KelbusBenchFail("no round: " + tree.PeerOutput());

    double roundMs = 0;
    double lineMs = 0;
    double bytes = 0;
    double requests = 0;
    long rounds = 0;
    for (auto _ : state) {
        const std::size_t seen = log.Marks().size();
        if (!roundsAfter(seen + kRounds)) KelbusBenchFail("the rounds did not come within 120 s: " + tree.PeerOutput());
        const TRoundMark& first = log.Marks()[seen - 1];
        const TRoundMark& last = log.Marks()[seen - 1 + kRounds];
        roundMs += (last.seconds - first.seconds) * 1000.0;
        const auto wire = static_cast<double>((last.in - first.in) + (last.out - first.out));
        bytes += wire;
        lineMs += wire * 10.0 * 1000.0 / kBaud;
        requests += static_cast<double>(last.requests - first.requests);
        rounds += kRounds;
    }
    const std::string said = tree.PeerOutput();
    if (said.find("BADCRC") != std::string::npos) KelbusBenchFail("the simulator refused a frame: " + said);
    const auto n = static_cast<double>(rounds);
    state.counters["round_ms"] = roundMs / n;
    state.counters["line_ms_per_round"] = lineMs / n;
    state.counters["bytes_per_round"] = bytes / n;
    state.counters["requests_per_round"] = requests / n;
    state.counters["ratio_line_used"] = lineMs / roundMs;
}
BENCHMARK(BM_NexaRound)->ArgName("model")->Arg(3)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NexaRequestFill(benchmark::State& state)
{
    const auto typeIndex = static_cast<int>(state.range(0));
    const double example = typeIndex == 3 ? 238.0 : 240.0;
    TKelbusBenchTree tree;
    auto* modules = static_cast<TNodRessKelBusFolder*>(
        tree.Ress().CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
    if (modules == nullptr) KelbusBenchFail("no module folder");
    auto* master
        = dynamic_cast<TNodRessNEXA507*>(modules->SiteForIdentity(KelbusModuleIdentity(kKelbusRowNexa, 0x507)));
    if (master == nullptr) KelbusBenchFail("no Nexa master");
    // The search goes first; then the ten modules, connected.
    std::string search = KelbusMakeFrame(0, master->ModuleId(), "");
    master->BuildRequest(search);
    if (!master->SetPropText(TNexa507Prop::Config, ConfigOf(typeIndex))) KelbusBenchFail("Config was refused");
    for (int n = 1; n <= TNodRessNEXA507::kSlots; ++n) master->Slot(n)->KeepAlive();
    // The search left the poll at slot 10: requests until a round starts at slot 1.
    for (int turn = 0; turn < 10 && master->PollPosition() != 1; ++turn) {
        std::string request = KelbusMakeFrame(0, master->ModuleId(), "");
        master->BuildRequest(request);
    }
    double first = 0;
    double requests = 0;
    long rounds = 0;
    for (auto _ : state) {
        // One round: requests until the poll position is back at slot 1.
        int made = 0;
        do {
            std::string request = KelbusMakeFrame(0, master->ModuleId(), "");
            master->BuildRequest(request);
            if (made == 0) first = static_cast<double>(request.size());
            if (request.size() > TNodRessNEXA507::kRequestMax) KelbusBenchFail("a request over the cap");
            benchmark::DoNotOptimize(request.data());
            ++made;
        } while (master->PollPosition() != 1 && made < 10);
        requests += made;
        ++rounds;
    }
    state.counters["first_request_bytes"] = first;
    state.counters["example_bytes"] = example;
    state.counters["ratio_to_example"] = first / example;
    state.counters["cap_bytes"] = static_cast<double>(TNodRessNEXA507::kRequestMax);
    state.counters["requests_per_round"] = requests / static_cast<double>(rounds);
}
BENCHMARK(BM_NexaRequestFill)->ArgName("model")->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
