// Writes the QK2 container of a synoptic page "Desk" for the actor kinds' walk: an input "I1" at 40, 40, the
// live text "T1" at 40, 90, the node value "C1" at 40, 140 shown as a check box and the signal "S1" at 40,
// 190 (the walk binds them to set points on the console), as the explorer page exports a subtree.
//
//   dorvan_synoptic_act_tree <file.QK2>

#include "SubtreeTool.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_ActeurNav.h"
#include "synoptic/Syn_ActeurText.h"
#include "synoptic/Syn_Synoptique.h"

namespace {

bool Place(TNod* actor, std::int16_t left, std::int16_t top, const char* legend)
{
    return actor != nullptr && actor->SetPropShort(TActorProp::Left, left) && actor->SetPropShort(TActorProp::Top, top)
        && actor->SetPropText(TActorProp::Identity, legend) && actor->SetPropLong(TActorProp::LibAlign, 1);
}

TNod* MakeNodes(TNodRoot& root)
{
    TNod* page = TNod::Create(TNodSynoptique::StaticClass(), "Desk", root);
    if (page == nullptr) return nullptr;
    TNod* input = TNod::Create(TNodWebActInput::StaticClass(), "I1", *page);
    TNod* text = TNod::Create(TNodWebActStatic::StaticClass(), "T1", *page);
    if (!Place(input, 40, 40, "Set point") || !Place(text, 40, 90, "Reads")
        || !text->SetPropShort(TActorProp::Width, 200))
        return nullptr;
    auto* box = static_cast<TNodWebActNOD*>(TNod::Create(TNodWebActNOD::StaticClass(), "C1", *page));
    if (!Place(box, 40, 140, "Pump on") || !box->SetPropBool(TActNodProp::Modify, true)
        || !box->ParamProp()->SetSmall(0))
        return nullptr;
    if (!Place(TNod::Create(TNodWebActSignal::StaticClass(), "S1", *page), 40, 190, "Pump")) return nullptr;
    return page;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_synoptic_act_tree", MakeNodes); }
