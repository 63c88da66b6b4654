// bench-libs: dorvan_resources dorvan_web
// The operator's pages of a large resource folder, at 1,000, 10,000 and 100,000 digital resources under the
// resource folder, asked for through the web server's own dispatch (session, levels, query) as the
// administrator, one page after another as a browser's refresh does:
// - BM_StatusPage/N: the resource status page (page 33) fitted to a window of 50 rows, the first page;
// - BM_StatusListPage/N: the folder's status list (page 14), the first page of its grid;
// - BM_FolderPage/N: the folder's own page with the grid of its children.
// Reported: microseconds per page (the benchmark's time), the page's bytes, and nodes_tested_per_page, the
// resources the status lists tested for the page (the work that grows with the folder).
//
// Goal: a page of 50 rows costs within 1.5x of its cost at 1,000 resources at 10,000 and 100,000.

#include "resources/ResourcesContext.h"
#include "resources/RessToolStatus.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Page.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "web/WebTestRequest.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <string>

namespace {

// The status grid fits its rows to the window the query names: 50 rows of 26 px under the header, the
// grid's frame and its pager.
const std::string kWindow = "SCD=1280," + std::to_string(50 * 26 + 22 + 25 + 28);

struct TStationTree {
    explicit TStationTree(int count)
    {
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        // Named as the folder names them, made directly: the folder's search for a free name is not measured.
        char name[16];
        for (int i = 1; i <= count; ++i) {
            std::snprintf(name, sizeof name, "R%06d", i);
            (void)TNod::Create(TNodRessDigital::StaticClass(), name, *folder);
        }
        root->Run();
    }

    TResourcesContext context;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
};

// One tree at a time, of the size asked for: the benchmarks run size by size (see main). A tree is left
// to the process's end rather than freed: freeing a folder of 100,000 children is not what is measured here.
TStationTree& Station(int count)
{
    static TStationTree* tree = nullptr;
    static int size = 0;
    if (tree == nullptr || size != count) {
        tree = new TStationTree(count); // NOLINT: kept to the process's end on purpose
        size = count;
    }
    return *tree;
}

void AskPages(benchmark::State& state, std::int32_t mode, const std::string& query)
{
    TStationTree& tree = Station(static_cast<int>(state.range(0)));
    const std::string path = tree.folder->GetPath() + "-" + std::to_string(mode);
    std::size_t bytes = 0;
    // The first request chooses the list (and, while nothing changes, the folder keeps it).
    {
        TWebTestRequest request(*tree.root);
        bytes = request.Path(path).Query(query).UserLevel(4).Run().size();
    }
    const std::uint64_t tested = tree.folder->ListedNodesTested();
    for (auto _ : state) {
        TWebTestRequest request(*tree.root);
        bytes = request.Path(path).Query(query).UserLevel(4).Run().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["resources"] = static_cast<double>(tree.folder->RessCount());
    state.counters["nodes_tested_per_page"]
        = static_cast<double>(tree.folder->ListedNodesTested() - tested) / static_cast<double>(state.iterations());
    if (bytes < 1000) state.SkipWithError("the page came out short");
}

void BM_StatusPage(benchmark::State& state) { AskPages(state, kRessStatusPage, kWindow); }
void BM_StatusListPage(benchmark::State& state) { AskPages(state, TRessPage::StatusList, kWindow); }
void BM_FolderPage(benchmark::State& state) { AskPages(state, 0, kWindow); }

} // namespace

// Size by size, every page at each: one tree in memory at a time.
int main(int argc, char** argv)
{
    // A page's rooms freed at the top of a small heap are given back to the system after every page, and taken
    // again for the next (glibc's trim: a TLB flush each time, most of a page's time at 1,000 resources and none at
    // 10,000, where the heap's top lies elsewhere): kept, so that the sizes compare the pages' own work.
    (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
    for (int count : { 1000, 10000, 100000 }) {
        benchmark::RegisterBenchmark("BM_StatusPage", BM_StatusPage)->Arg(count)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_StatusListPage", BM_StatusListPage)->Arg(count)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_FolderPage", BM_FolderPage)->Arg(count)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
