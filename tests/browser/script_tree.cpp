// Writes the QK2 container of a folder "Scripts" holding a script driver ("Driver"), a POP3 resource
// ("POP3") and an SMS resource ("SMS"), as the explorer page exports a subtree: the browser test of the
// script resources imports it through that page, since no page of the program creates resources yet.
//
//   dorvan_script_tree <file.QK2>

#include "comm/CommContext.h"
#include "comm/Ress_Script.h"
#include "html/HTMLContext.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "shell/Main_ExplorePage.h"
#include "tcpip/Ress_ScriptSMS.h"
#include "tcpip/TcpipContext.h"
#include "tree/Nod.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dorvan_script_tree <file.QK2>\n");
        return 2;
    }
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TTcpipContext tcpipContext;
    KernelInit(); // the program's identity words, which an import checks
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Scripts", *root);
    if (folder == nullptr || TNod::Create(TNodRessScriptDriver::StaticClass(), "Driver", *folder) == nullptr
        || TNod::Create(TNodRessScriptPOP3::StaticClass(), "POP3", *folder) == nullptr
        || TNod::Create(TNodRessScriptSMS::StaticClass(), "SMS", *folder) == nullptr) {
        std::fprintf(stderr, "dorvan_script_tree: the nodes could not be made\n");
        return 1;
    }
    std::string bytes;
    if (!NodSubtreeQK2(*folder, bytes)) {
        std::fprintf(stderr, "dorvan_script_tree: the container could not be made\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
