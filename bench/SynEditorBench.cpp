// bench-libs: dorvan_synoptic
// The synoptic editor's layout post: a page of 50 button actors, posted back from its layout view with every
// actor moved (two layouts in turn, so that each post moves all 50), measured through the web server's own
// dispatch (levels, form reading, the list's revision) beside the GET of the same layout view in the same
// run: the post's cost less the view's is the cost of applying the positions.
//
// Goal: a posted move of 50 actors costs under 2 ms of server CPU.

#include "resources/ResourcesContext.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_ActeurNav.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "web/WebTestRequest.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kActors = 50;

struct TEditorTree {
    TEditorTree()
    {
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterSynopticClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderSynoptique*>(TNod::Create(TNodFolderSynoptique::StaticClass(), "SYN", *root));
        folder->Command(TNodCommand::Start);
        page = static_cast<TNodSynoptique*>(folder->CreateChild(TNodSynoptique::StaticClass(), "SYN_1", true));
        for (int n = 1; n <= kActors; ++n)
            (void)page->CreateChild(TNodWebActBouton::StaticClass(), "ACT_" + std::to_string(n), true);
        page->NumberActors();
        root->Run();
    }
    // The layout view's post: each actor's position field, the whole grid shifted by `shift`.
    std::string Post(int shift) const
    {
        std::string body = "WSynRev=" + page->ActorListRevision();
        for (int n = 1; n <= kActors; ++n) {
            char id[16];
            std::snprintf(id, sizeof id, "C_0001%04d", n);
            body += std::string("&") + id + "=" + std::to_string(10 + (n / 10) * 40 + shift) + "."
                + std::to_string(10 + (n % 10) * 40 + shift) + ".30.30";
        }
        return body;
    }
    std::string Url() const { return page->GetPath() + "-4"; }

    TResourcesContext context;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderSynoptique* folder = nullptr;
    TNodSynoptique* page = nullptr;
};

void BM_SynLayoutView(benchmark::State& state)
{
    TEditorTree tree;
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
BENCHMARK(BM_SynLayoutView)->Unit(benchmark::kMicrosecond);

void BM_SynLayoutPost50Actors(benchmark::State& state)
{
    TEditorTree tree;
    const std::string url = tree.Url();
    const std::string posts[2] = { tree.Post(0), tree.Post(1) };
    int turn = 0;
    for (auto _ : state) {
        TWebTestRequest request(*tree.root);
        request.Path(url).UserLevel(4).Body(posts[turn]);
        benchmark::DoNotOptimize(request.Run().size());
        turn ^= 1;
    }
    // Every post moved the actors: check that the last one took.
    auto* last = static_cast<TNodWebActeur*>(tree.page->ChildByName("ACT_" + std::to_string(kActors)));
    const int shift = turn ^ 1;
    if (last == nullptr || last->Left() != 10 + (kActors % 10) * 40 + shift)
        state.SkipWithError("the posted layout did not move the actors");
}
BENCHMARK(BM_SynLayoutPost50Actors)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
