// bench-libs: dorvan_windows
// Prepares the folder of the program that the push benchmark runs as station B (bench_PushBench,
// BM_PushToAnotherProgram): the default tree, its subscription directory taking strangers (the site of
// station A is made by A's first block), saved in the folder. The program must not run on the folder.
//
//   bench_PushStation <program folder>

#include "ToolTree.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "qop/Srv_QOPImport.h"
#include "system/Main_Explore.h"
#include "tree/Nod_BDClass.h"
#include "windows/ProgramContext.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_PushStation <program folder>\n");
        return 2;
    }
    TBenchToolTree tool(argv[1]);
    TNodRootOwner& root = tool.root;
    TNod* import = root != nullptr ? root->FindPath(":vexo.QOPImport") : nullptr;
    if (import == nullptr || !import->SetPropBool(TQOPImportProp::AutoCreate, true)) {
        std::fprintf(stderr, "bench_PushStation: the tree has no subscription directory\n");
        return 1;
    }
    if (!SaveRootConfig(root.get())) {
        std::fprintf(stderr, "bench_PushStation: the tree could not be saved\n");
        return 1;
    }
    ConfigurationSaved();
    std::printf("ready\n");
    return 0;
}
