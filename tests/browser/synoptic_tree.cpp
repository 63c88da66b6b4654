// Writes the QK2 container of a synoptic page "Plant" holding a Boolean "Lamp" and one actor "A1" placed at
// 100, 50 (30 x 30), as the explorer page exports a subtree: the browser test of the synoptic page imports it
// through that page into the synoptics folder, since the page editor that places actors comes later.
//
//   dorvan_synoptic_tree <file.QK2>

#include "SubtreeTool.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_Synoptique.h"

namespace {

TNod* MakeNodes(TNodRoot& root)
{
    TNod* page = TNod::Create(TNodSynoptique::StaticClass(), "Plant", root);
    if (page == nullptr || TNod::Create(TNodVarBoolean::StaticClass(), "Lamp", *page) == nullptr) return nullptr;
    TNod* actor = TNod::Create(TNodWebActeur::StaticClass(), "A1", *page);
    if (actor == nullptr || !actor->SetPropShort(TActorProp::Left, 100) || !actor->SetPropShort(TActorProp::Top, 50)
        || !actor->SetPropText(TActorProp::Identity, "Pump"))
        return nullptr;
    return page;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_synoptic_tree", MakeNodes); }
