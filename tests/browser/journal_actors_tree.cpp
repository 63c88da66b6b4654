// Writes the QK2 container of a synoptic page "Board" holding an event list actor "EL" (at 10, 10, 520 x 200)
// and an event count actor "EC" (at 10, 230), as the explorer page exports a subtree: the journal actors'
// walk imports it into the synoptics folder (the page editor that places actors comes later). A journal of
// this tree's own (not exported) declares the actors' parameters, so that they come in with the page.
//
//   dorvan_journal_actors_tree <file.QK2>

#include "SubtreeTool.h"
#include "journal/Nod_Jrnl.h"
#include "synoptic/Syn_ActJrnl.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/Nod_AttribSet.h"

namespace {

TNod* MakeNodes(TNodRoot& root)
{
    if (TNod::Create(TNodJrnl::StaticClass(), "JRNL", root) == nullptr) return nullptr;
    TNod* page = TNod::Create(TNodSynoptique::StaticClass(), "Board", root);
    if (page == nullptr) return nullptr;
    struct Place {
        const TNodClass& cls;
        const char* name;
        std::int16_t top, width, height;
    };
    for (const Place& place : { Place { TNodWebActEventList::StaticClass(), "EL", 10, 520, 200 },
             Place { TNodWebActEventCount::StaticClass(), "EC", 230, 60, 24 } }) {
        TNod* actor = TNod::Create(place.cls, place.name, *page);
        if (actor == nullptr || !actor->SetPropShort(TActorProp::Left, 10)
            || !actor->SetPropShort(TActorProp::Top, place.top) || !actor->SetPropShort(TActorProp::Width, place.width)
            || !actor->SetPropShort(TActorProp::Height, place.height))
            return nullptr;
        // Group 1, the list's headings and footer, and its buttons.
        TNod* params = static_cast<TNodWebActNOD*>(actor)->ParamProp();
        auto* group
            = params != nullptr ? dynamic_cast<TNodPropAttribSet*>(params->ChildById(TJrnlActParam::Group)) : nullptr;
        TAttribSet bits {};
        if (group == nullptr || !AttribSetPut(bits, 1, true) || !group->Assign(bits)) return nullptr;
        if (actor->ChildById(TActNodProp::Modify) != nullptr) {
            if (!actor->ChildById(TActNodProp::Modify)->SetBool(true)
                || !params->ChildById(TJrnlActParam::Title)->SetBool(true)
                || !params->ChildById(TJrnlActParam::Footer)->SetBool(true))
                return nullptr;
        }
    }
    return page;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_journal_actors_tree", MakeNodes); }
