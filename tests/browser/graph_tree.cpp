// Writes the QK2 container of a synoptic page "Plant" holding one HTML graph actor "G1" (700 x 420 at 20, 20),
// as the explorer page exports a subtree: the graphs' browser test imports it into the synoptics folder and
// points the actor at the prepared graph it made, since the page editor that places actors comes later.
//
//   dorvan_graph_tree <file.QK2>

#include "SubtreeTool.h"
#include "graph/Graph_Actors.h"
#include "synoptic/Syn_Synoptique.h"

namespace {

TNod* MakeNodes(TNodRoot& root)
{
    TNod* page = TNod::Create(TNodSynoptique::StaticClass(), "Plant", root);
    if (page == nullptr) return nullptr;
    TNod* actor = TNod::Create(TNodWebActGraphHtml::StaticClass(), "G1", *page);
    if (actor == nullptr || !actor->SetPropShort(TActorProp::Left, 20) || !actor->SetPropShort(TActorProp::Top, 20)
        || !actor->SetPropShort(TActorProp::Width, 700) || !actor->SetPropShort(TActorProp::Height, 420)
        || !actor->SetPropText(TActorProp::Identity, "Station"))
        return nullptr;
    return page;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_graph_tree", MakeNodes); }
