// Writes the QK2 container of a folder "Brant" holding a Brant LAN/WAN site ("BRANT"), as the explorer page
// exports a subtree: the browser test of the site's page imports it through that page, since only the KelBUS
// slave network of a Brant station makes such a site and no page creates one.
//
//   dorvan_brant_tree <file.QK2>

#include "SubtreeTool.h"
#include "kelbus/Ress_IEBrantLWan.h"

namespace {

TNod* MakeNodes(TNodRoot& root)
{
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Brant", root);
    if (folder == nullptr || TNod::Create(TNodRessIEBRANTLWan::StaticClass(), "BRANT", *folder) == nullptr)
        return nullptr;
    return folder;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_brant_tree", MakeNodes); }
