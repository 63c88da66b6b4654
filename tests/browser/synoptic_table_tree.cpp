// Writes the QK2 container of a synoptic page "Sheet" for the table actor's walk: the table actor "G1" at 40,
// 40 (520 x 260) whose text lists the table Pump, five rows a page with headings, foot and export button, and a
// page script that sends a clicked cell's value back to the page's view as its ArgScript, as the explorer page
// exports a subtree.
//
//   dorvan_synoptic_table_tree <file.QK2>

#include "SubtreeTool.h"
#include "script/Nod_Script.h"
#include "synoptic/Syn_ActeurTableau.h"
#include "synoptic/Syn_Synoptique.h"

namespace {

TNod* MakeNodes(TNodRoot& root)
{
    auto* page = static_cast<TNodSynoptique*>(TNod::Create(TNodSynoptique::StaticClass(), "Sheet", root));
    if (page == nullptr) return nullptr;
    auto* grid = static_cast<TNodWebActTableau*>(TNod::Create(TNodWebActTableau::StaticClass(), "G1", *page));
    if (grid == nullptr || !grid->SetPropShort(TActorProp::Left, 40) || !grid->SetPropShort(TActorProp::Top, 40)
        || !grid->SetPropShort(TActorProp::Width, 520) || !grid->SetPropShort(TActorProp::Height, 260)
        || !grid->SetPropText(TActorProp::Identity, "Pumps") || !grid->SetPropShort(TActTableProp::NbLignes, 5)
        || !grid->SetPropBool(TActTableProp::Title, true) || !grid->SetPropBool(TActTableProp::Footer, true)
        || !grid->SetPropBool(TActTableProp::ExpEnable, true))
        return nullptr;
    TNod* text = grid->ChildById(TActTableProp::Script);
    if (text == nullptr || text->GetBLOB() == nullptr) return nullptr;
    text->GetBLOB()->AddStr("SELECT Id AS id, Name AS name, Level AS level FROM Pump ORDER BY Id");
    TNodScriptSyn* script = page->Script();
    if (script == nullptr || !script->SetSource(".SynURL = '/vexo/SYN/Sheet?Clicked=' && .ActorValue\r"))
        return nullptr;
    return page;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_synoptic_table_tree", MakeNodes); }
