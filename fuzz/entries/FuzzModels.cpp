/*
 * Imports a models file into a small tree and then tries to make resources from the models in it.
 * TModelTree has to be complete first: classes registered, registry set, both folders started. The
 * import is judged by comparing the folder's child count before and after with the number it
 * reports, and only an accepted file goes on to RessModelInstantiate.
 */
#include "entries/FuzzModels.h"

#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2QK2.h"
#include "platform/os/Check.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Model.h"
#include "tree/Nod.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

namespace {

// Resources made per input: enough to reach every class's loader, few enough to keep a round short.
constexpr int kInstancesMax = 4;

// The order of the members matters: they are destroyed in reverse, so the tree goes before the
// registry it points to and before the two contexts.
struct TModelTree {
    TModelTree()
    {
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        models = static_cast<TNodFolderRessModel*>(TNod::Create(TNodFolderRessModel::StaticClass(), "RModel", *root));
        models->Command(TNodCommand::Start);
    }
    TJrnlContext journalContext;
    TResourcesContext context;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TNodFolderRessModel* models = nullptr;
};

} // namespace

void FuzzModelsImport(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    TModelTree tree;
    Check(ResourceModelFolder() == tree.models, "FuzzModels: the model folder is not the current one");
    const std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);
    TBuffer file(0, 0);
    if ((bytes[0] & 1) == 0) {
        TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, 0);
        container.Body()->AddStr(rest);
        if (!container.Pack()) return;
        file.AddStr(container.View());
    } else {
        file.AddStr(rest);
    }
    const std::size_t before = tree.models->ChildCount();
    // Starts at a value no import may report, so a refusal has to write the 0 itself.
    int made = -1;
    const TModelImportStatus status = tree.models->ImportModels(&file, &made);
    const std::size_t after = tree.models->ChildCount();
    if (status != TModelImportStatus::Ok) {
        Check(after == before && made == 0, "FuzzModels: a refused file made a model");
        return;
    }
    // With 0 models before and 3 reported, the folder must now hold 3; an accepted file without a
    // model fails as well.
    Check(made > 0 && after == before + static_cast<std::size_t>(made), "FuzzModels: the count of new models is wrong");
    int tried = 0;
    for (TNod* child = tree.models->FirstChild(); child != nullptr && tried < kInstancesMax;
         child = child->NextSibling()) {
        auto* model = child->As<TNodRessModel>();
        // Children that are no models are passed over and do not use up the limit.
        if (model == nullptr) continue;
        ++tried;
        const std::size_t resources = tree.folder->ChildCount();
        TNod* resource = RessModelInstantiate(tree.models, model, nullptr);
        if (resource == nullptr) {
            // A refusal may happen, but it must not leave a half-made node in the resource folder.
            Check(tree.folder->ChildCount() == resources, "FuzzModels: a refused model left a node behind");
            continue;
        }
        Check(resource->Parent() == tree.folder, "FuzzModels: a resource made outside the resource folder");
        Check(resource->As<TNodRess>() != nullptr || resource->As<TNodRessFolder>() != nullptr,
            "FuzzModels: a model made something that is no resource");
        // Gives the new resource a scheduler pass before the next one is made, so its running code
        // is exercised too.
        tree.root->Run();
    }
}
