// bench-libs: dorvan_blocks
// The schema editor's post: a D.I.Y. resource holding 50 NOT blocks wired in a chain (each block's input from
// the output of the one before, the first from the resource's Witness), posted back from its edit page with
// every block moved (two layouts in turn, so that each post moves all 50 blocks and writes their links again).
// Measured through the web server's own dispatch (session, levels, form reading), beside the GET of the same
// edit page in the same run: the post's cost less the page's is the cost of applying the schema.
//
// Goal: applying a posted schema of 50 blocks takes under 5 ms.

#include "blocks/Fnct.h"
#include "blocks/Fnct_Logic.h"
#include "blocks/Fnct_Registry.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_DIY.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_View.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "web/WebTestRequest.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kBlocks = 50;

std::string Encoded(std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

std::string BlockName(int n)
{
    char name[8];
    std::snprintf(name, sizeof name, "F%04d", n);
    return name;
}

struct TSchemaTree {
    TSchemaTree()
    {
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterFnctClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        resource = folder->CreateResourceNamed(TNodRessDIY::StaticClass(), nullptr, "R1");
        TNod* blocks = resource->ChildById(TRessProp::FNCT);
        for (int n = 1; n <= kBlocks; ++n)
            (void)blocks->CreateChild(TNodFnctLogicNOT::StaticClass(), BlockName(n), true);
        view = resource->ChildByIdOfClass(TRessProp::View, TNodRView::StaticClass());
        root->Run();
    }
    // The edit page's post: the resource, then the 50 blocks on a grid of 5 columns, shifted by `shift`.
    static std::string Post(int shift)
    {
        std::string scv = "<SCV><OBJ><!OHD .,2," + std::to_string(2 + shift) + ",620><IO></IO></OBJ>";
        for (int n = 1; n <= kBlocks; ++n) {
            const int x = 10 + ((n - 1) % 5) * 12 + shift;
            const int y = 2 + ((n - 1) / 5) * 5;
            const std::string from = n == 1 ? std::string(".") : ".FNCT." + BlockName(n - 1);
            const std::string pin = n == 1 ? std::string(".Witness") : std::string(".Out");
            scv += "<OBJ><!OHD .FNCT." + BlockName(n) + "," + std::to_string(x) + "," + std::to_string(y)
                + ",605><IO>.In,1,136," + from + "," + pin + ",0,In " + std::to_string(n)
                + ",.Out,1,258,,,0,</IO></OBJ>";
        }
        return "Blob=" + Encoded(scv + "</SCV>");
    }
    std::string Url() const { return view->GetPath() + "-513"; }

    TResourcesContext context;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TNodRess* resource = nullptr;
    TNod* view = nullptr;
};

void BM_SchemaEditPage(benchmark::State& state)
{
    TSchemaTree tree;
    const std::string url = tree.Url();
    std::size_t bytes = 0;
    for (auto _ : state) {
        TWebTestRequest request(*tree.root);
        request.Path(url).UserLevel(4);
        bytes = request.Run().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SchemaEditPage)->Unit(benchmark::kMicrosecond);

void BM_SchemaPost50Blocks(benchmark::State& state)
{
    TSchemaTree tree;
    const std::string url = tree.Url();
    const std::string posts[2] = { TSchemaTree::Post(0), TSchemaTree::Post(1) };
    int turn = 0;
    for (auto _ : state) {
        TWebTestRequest request(*tree.root);
        request.Path(url).UserLevel(4).Body(posts[turn]);
        benchmark::DoNotOptimize(request.Run().size());
        turn ^= 1;
    }
    // Every post moved the blocks and wired the chain: check that the last one took.
    TNod* blocks = tree.resource->ChildById(TRessProp::FNCT);
    TNod* last = blocks->ChildByName(BlockName(kBlocks));
    TNod* before = blocks->ChildByName(BlockName(kBlocks - 1));
    TNod* view = last != nullptr ? last->FirstChildOfClass(TNodView::StaticClass()) : nullptr;
    const int shift = turn ^ 1;
    const std::string place
        = std::to_string(10 + ((kBlocks - 1) % 5) * 12 + shift) + "|" + std::to_string(2 + ((kBlocks - 1) / 5) * 5);
    TNodAlias* link = last != nullptr ? NodLinkOf(*last->ChildById(TNodFnctLogicNOT::kPropIn)) : nullptr;
    if (view == nullptr || view->GetValueText() != place)
        state.SkipWithError("the posted schema did not move the blocks");
    else if (link == nullptr || before == nullptr || link->GetTarget() != before->ChildById(TNodFnctLogicNOT::kPropOut))
        state.SkipWithError("the posted schema did not wire the chain");
}
BENCHMARK(BM_SchemaPost50Blocks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
