// Writes the QK2 container of a folder "Scripts" holding a script driver ("Driver"), a POP3 resource
// ("POP3") and an SMS resource ("SMS"), as the explorer page exports a subtree: the browser test of the
// script resources imports it through that page, since no page of the program creates resources yet.
//
//   dorvan_script_tree <file.QK2>

#include "SubtreeTool.h"
#include "clients/Ress_ScriptPOP3.h"
#include "line/Ress_ScriptSMS.h"

namespace {

TNod* MakeNodes(TNodRoot& root)
{
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Scripts", root);
    if (folder == nullptr || TNod::Create(TNodRessScriptDriver::StaticClass(), "Driver", *folder) == nullptr
        || TNod::Create(TNodRessScriptPOP3::StaticClass(), "POP3", *folder) == nullptr
        || TNod::Create(TNodRessScriptSMS::StaticClass(), "SMS", *folder) == nullptr)
        return nullptr;
    return folder;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_script_tree", MakeNodes); }
