// bench-libs: dorvan_opcontrol dorvan_tree dorvan_kernel
// The operating control's file nodes and page templates, each beside python3 doing the same work:
// - a rescan of a folder of 10,000 files: the first one, which makes the 10,000 nodes, and a later one that finds
//   them all (os.scandir walking the folder with each entry's kind is the counter "python_us"; the goal is at most
//   3 times its time);
// - the fill of a 100 KB page holding 1,000 value tags (re.sub replacing the same tags through a dictionary is the
//   counter "python_us"; the goal is at least its rate).

#include "opcontrol/FileNodes.h"
#include "opcontrol/VarWeb.h"
#include "platform/os/PathMapper.h"
#include "tree/Nod_BDClass.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr int kFiles = 10000;
constexpr int kTags = 1000;

const std::string kRoot = "/tmp/dorvan_bench_corvane_sites/";
const std::string kTemplateFile = kRoot + "page.html";
double g_pythonScanUs = 0;
double g_pythonFillUs = 0;

constexpr const char* kPython = R"(
import os, re, sys, time
folder, page = sys.argv[1], sys.argv[2]
def scan():
    return [(e.name, e.is_dir(follow_symlinks=False)) for e in os.scandir(folder)]
scan()
t = time.perf_counter(); n = 20
for _ in range(n): scan()
print((time.perf_counter() - t) / n * 1e6)
text = open(page).read()
values = {'v%d' % i: 'value %d' % i for i in range(1000)}
pattern = re.compile(r'<qos :Site\.(v\d+)>', re.I)
t = time.perf_counter(); n = 50
for _ in range(n): pattern.sub(lambda m: values.get(m.group(1).lower(), ''), text)
print((time.perf_counter() - t) / n * 1e6)
)";

std::string Page()
{
    std::string page;
    for (int i = 0; i < kTags; ++i) {
        page += "<tr><td class=\"label\">Point " + std::to_string(i) + "</td><td><qos :Site.v" + std::to_string(i)
            + "></td></tr>\n";
        while (page.size() < static_cast<std::size_t>(i + 1) * 100) page += ' ';
    }
    return page;
}

void BM_FileFolderRescan(benchmark::State& state)
{
    const TPathMapper mapper(kRoot + "data", kRoot + "config");
    corvane::FileNodesPlace() = { "C:\\", &mapper };
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    corvane::RegisterFileNodeClasses(registry);
    const bool steady = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        TNodRootOwner root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        root->Run();
        auto* folder = static_cast<corvane::TNodFileFolder*>(
            TNod::Create(corvane::TNodFileFolder::StaticClass(), "Many", *root));
        folder->Command(TNodCommand::Start);
        if (steady) folder->Rescan();
        state.ResumeTiming();
        folder->Rescan();
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.counters["python_us"] = g_pythonScanUs;
    corvane::FileNodesPlace() = {};
}
BENCHMARK(BM_FileFolderRescan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TemplateFill(benchmark::State& state)
{
    const std::string page = Page();
    std::map<std::string, std::string, std::less<>> values;
    for (int i = 0; i < kTags; ++i) values[":site.v" + std::to_string(i)] = "value " + std::to_string(i);
    const corvane::TTemplateLookup lookup = [&](std::string_view path) {
        const auto at = values.find(path);
        return at != values.end() ? corvane::TTemplateNode { true, at->second, false } : corvane::TTemplateNode {};
    };
    for (auto _ : state) benchmark::DoNotOptimize(corvane::TemplateFill(page, lookup));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
    state.counters["python_us"] = g_pythonFillUs;
}
BENCHMARK(BM_TemplateFill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::remove_all(kRoot);
    std::filesystem::create_directories(kRoot + "data/c/Many");
    for (int i = 0; i < kFiles; ++i) std::ofstream(kRoot + "data/c/Many/f" + std::to_string(i) + ".TRA") << "x";
    std::ofstream(kTemplateFile) << Page();
    const std::string script = kRoot + "time.py";
    std::ofstream(script) << kPython;
    std::FILE* python
        = ::popen(("/usr/bin/python3 " + script + " " + kRoot + "data/c/Many " + kTemplateFile).c_str(), "r");
    if (python != nullptr) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, python) != nullptr) g_pythonScanUs = std::atof(line);
        if (std::fgets(line, sizeof line, python) != nullptr) g_pythonFillUs = std::atof(line);
        ::pclose(python);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(kRoot);
    return 0;
}
