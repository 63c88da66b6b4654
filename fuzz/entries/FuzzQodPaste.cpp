/*
 * Builds a small tree, stores the bytes as a BLOB in it and evaluates paste formulas that read
 * this BLOB. After each formula the nodes that must survive are looked up again by path and
 * compared by pointer, so a new node of the same name would not pass. At the end the tree must
 * still save.
 */
#include "entries/FuzzQodPaste.h"

#include "eval/Eval.h"
#include "eval/EvalContext.h"
#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"

#include <string>

void FuzzQodPaste(std::span<const std::uint8_t> bytes)
{
    TEvalContext evalContext;
    // Declared before the root, which keeps a pointer to it, so that it is destroyed after the
    // root.
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    root->Command(TNodCommand::Start);
    TNod* users = root->CreateChild(TNodFolder::StaticClass(), "USERS", true);
    TNod* admin = users->CreateChild(TNodVarString::StaticClass(), "Admin", true);
    Check(admin->SetValueText("kept"), "FuzzQodPaste: the fixture's user");
    evalContext.usersFolder = users;
    TNod* site = root->CreateChild(TNodFolder::StaticClass(), "Site", true);
    TNod* script = site->CreateChild(TNodFolder::StaticClass(), "Script", true);
    TNod* data = site->CreateChild(TNodVarBLOB::StaticClass(), "Data", true);
    TNod* dest = site->CreateChild(TNodFolder::StaticClass(), "Dest", true);
    (void)dest->CreateChild(TNodVarDouble::StaticClass(), "X", true);
    TBuffer source;
    source.Append(bytes.data(), bytes.size());
    Check(data->SetBLOB(&source), "FuzzQodPaste: the fixture's BLOB");

    // All five run on the same tree, each starting from what the earlier ones left. The first
    // three aim at the folder meant for pasting; the last two aim at the users and at the parent
    // of both script and source.
    for (const char* text : { "QODPasteFromBLOB('..Data';':Site.Dest')",
             "QODAppendFromBLOB('..Data';':Site.Dest';'New')", "QODAppendFromBLOB('..Data';':Site.Dest')",
             "QODPasteFromBLOB('..Data';':USERS')", "QODPasteFromBLOB('..Data';':Site')" }) {
        TEval eval(text, script, kEvalFormulaCategories);
        const TEvalItem result = eval.Evaluate(nullptr, nullptr);
        // Only the kind is checked: a paste may answer true or false, as the bytes need not hold
        // valid records.
        Check(result.kind == TEvalKind::Digital, "FuzzQodPaste: a paste answers true or false");
        // What must never move: the context and its ancestors, the users and the source's bytes.
        Check(root->FindPath(":Site.Script") == script, "FuzzQodPaste: the context went");
        Check(root->FindPath(":USERS") == users && users->ChildCount() == 1 && users->FirstChild() == admin,
            "FuzzQodPaste: the users folder changed");
        Check(admin->GetValueText() == "kept", "FuzzQodPaste: a user's value changed");
        const TNod* held = root->FindPath(":Site.Data");
        Check(held == data, "FuzzQodPaste: the source node went");
        // Compared with the separate source buffer, which the formulas never see.
        Check(data->GetBLOB() != nullptr && data->GetBLOB()->View() == source.View(),
            "FuzzQodPaste: the source lost its bytes");
    }
    // Reaped once, after the last formula and before the saves.
    root->ReapDoomed();
    TBuffer first(0, 4096);
    TBuffer second(0, 4096);
    Check(root->WriteQOD(first, true) && root->WriteQOD(second, true), "FuzzQodPaste: the tree no longer saves");
    // The second save would differ if the first had changed the tree.
    Check(first.View() == second.View(), "FuzzQodPaste: two saves of the same tree differ");
}
