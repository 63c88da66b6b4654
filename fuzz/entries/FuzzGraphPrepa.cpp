/*
 * Loads the input as a QOD image into the preparation folder of a small tree, then saves it, loads
 * the result into a second tree and saves again. MakeTree builds both trees alike, and CheckSound
 * walks each of them after its load. The two saves must match byte for byte, while the input
 * itself need not be in the form that a save writes.
 */
#include "entries/FuzzGraphPrepa.h"

#include "graphcontrol/WGrphPrepa.h"
#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"
#include "platform/os/PathMapper.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"

#include <string>

namespace {

using namespace plotwing;

const TNodClassRegistry& Registry()
{
    // Built at the first call and not deleted, so the address handed to each root stays valid
    // until the process ends.
    static const TNodClassRegistry* registry = [] {
        auto* made = new TNodClassRegistry;
        RegisterTreeClasses(*made);
        RegisterPrepaClasses(*made);
        return made;
    }();
    return *registry;
}

// The process and folder pointers lead into the tree that root holds, so they must not be used
// once root is gone.
struct TTree {
    TNodRootOwner root;
    TNod* process = nullptr;
    TNodPrepaFolder* folder = nullptr;
};

TTree MakeTree(const TPathMapper& mapper)
{
    TTree tree;
    tree.root = TNodRoot::Create(false);
    tree.root->SetRegistry(&Registry());
    tree.process = TNod::Create(TNodFolder::StaticClass(), "PROC", *tree.root);
    // Stands beside the preparation folder so that CheckSound can notice a load that reaches
    // outside the folder.
    TNod::Create(TNodFolder::StaticClass(), "TST", *tree.process);
    tree.folder = CreatePrepaFolder(*tree.process, "c:\\Qor\\Plotwing\\Site", &mapper, kDefaultHistoryPeriod);
    tree.root->Command(TNodCommand::Start);
    return tree;
}

void CheckSound(TTree& tree, const TPathMapper& mapper)
{
    Check(tree.folder->Parent() == tree.process && tree.process->ChildByName("GRPH") == tree.folder,
        "FuzzGraphPrepa: the folder left its place");
    Check(tree.process->ChildByName("TST") != nullptr, "FuzzGraphPrepa: a sibling of the folder went");
    TNod* child = nullptr;
    while (tree.folder->NextChild(child)) {
        auto* prep = child->As<TNodPrepaGrph>();
        if (prep == nullptr) {
            Check(child->ID() == TNodPrepaFolder::kPropSyncroDelay, "FuzzGraphPrepa: a stranger in the folder");
            continue;
        }
        Check(prep->ElementCount() <= kPrepaElementMax, "FuzzGraphPrepa: more than 20 elements");
        TPrepaList list;
        (void)prep->FillElementList(list, 0);
        Check(static_cast<int>(list.lines.size()) == prep->ElementCount(), "FuzzGraphPrepa: a list line per element");
        // Places count from 1, not 0: three elements are at 1, 2 and 3.
        for (int i = 1; i <= prep->ElementCount(); ++i) {
            TNodPrepaObj* element = prep->ElementAt(i);
            Check(element != nullptr && element->Parent() == prep, "FuzzGraphPrepa: an element not found by its place");
            if (auto* trace = element->As<TNodGrphTrace>()) {
                Check(trace->GetFormat() >= 0 && trace->GetFormat() <= 3, "FuzzGraphPrepa: a format out of 0..3");
                (void)trace->GetDisplayKind();
                const std::string name = trace->GetCacheName();
                // Searching back from position 0 tests only the start of the path. The added slash
                // matters: with the root /nonexistent/fuzz-data, a file under
                // /nonexistent/fuzz-data2 must not pass.
                if (const auto file = trace->GetCacheFile())
                    Check(
                        file->rfind(mapper.DataRoot() + "/", 0) == 0 || file->rfind(mapper.ConfigRoot() + "/", 0) == 0,
                        "FuzzGraphPrepa: a cache file outside the user's folders");
            }
        }
        Check(prep->ElementAt(0) == nullptr && prep->ElementAt(21) == nullptr, "FuzzGraphPrepa: an element at 0 or 21");
    }
}

} // namespace

void FuzzGraphPrepa(std::span<const std::uint8_t> bytes)
{
    const TPathMapper mapper("/nonexistent/fuzz-data", "/nonexistent/fuzz-config");
    TTree tree = MakeTree(mapper);
    // Gives the folder some content before the load, so a failed load that leaves the old
    // preparation in place is caught by the FirstPrepa check.
    tree.folder->CreatePrepa("Before")->AddTrace("Flow", "/vexo/a");
    TBuffer image(0, 256);
    image.Append(bytes.data(), bytes.size());
    const bool ok = tree.folder->LoadFromQOD(&image);
    Check(!tree.folder->LoadRequested() && tree.folder->LoadedOnce(), "FuzzGraphPrepa: a load left its flags");
    if (!ok) Check(tree.folder->FirstPrepa() == nullptr, "FuzzGraphPrepa: a failed load left preparations");
    CheckSound(tree, mapper);

    // This part runs after a failed load too: the folder, then without preparations, must still
    // save and load.
    auto saved = tree.folder->SaveToQOD();
    Check(saved != nullptr, "FuzzGraphPrepa: what loaded does not save");
    TTree again = MakeTree(mapper);
    Check(again.folder->LoadFromQOD(saved.get()), "FuzzGraphPrepa: a saved folder does not load");
    CheckSound(again, mapper);
    auto resaved = again.folder->SaveToQOD();
    Check(resaved != nullptr && resaved->View() == saved->View(), "FuzzGraphPrepa: a saved folder saves other bytes");
}
