// Writes the QK2 container of a folder "Grids" holding a resource list ("Watch"), as the explorer page exports
// a subtree: the browser test of the status, journal and list pages imports it through that page, since no
// page of the program creates a resource list.
//
//   dorvan_grids_tree <file.QK2>

#include "SubtreeTool.h"
#include "resources/Ress_ListTool.h"

namespace {

TNod* MakeNodes(TNodRoot& root)
{
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Grids", root);
    if (folder == nullptr || TNod::Create(TNodListRess::StaticClass(), "Watch", *folder) == nullptr) return nullptr;
    return folder;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_grids_tree", MakeNodes); }
