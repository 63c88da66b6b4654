// Writes the QK2 container of a folder "Formulas" holding one formula property ("Formula", the text
// 2*#Pi), as the explorer page exports a subtree: the browser test of the formula editor imports it
// through that page, since no block of the program holds a formula yet. The formula is not marked as made
// by its parent (a plain folder makes none), so that the import keeps it.
//
//   dorvan_formula_tree <file.QK2>

#include "comm/CommContext.h"
#include "functions/Eval_Formula.h"
#include "html/HTMLContext.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "shell/Main_ExplorePage.h"
#include "tcpip/TcpipContext.h"
#include "tree/Nod.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dorvan_formula_tree <file.QK2>\n");
        return 2;
    }
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TTcpipContext tcpipContext;
    KernelInit(); // the program's identity words, which an import checks
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Formulas", *root);
    TNod* formula = folder != nullptr ? folder->AddPropNamed(1, TNodPropFormula::StaticClass(), kAttrDefault, "Formula")
                                      : nullptr;
    QodValue text;
    QodSetString(text, "2*#Pi");
    if (formula == nullptr || !formula->SetValue(text)) {
        std::fprintf(stderr, "dorvan_formula_tree: the nodes could not be made\n");
        return 1;
    }
    std::string bytes;
    if (!NodSubtreeQK2(*folder, bytes)) {
        std::fprintf(stderr, "dorvan_formula_tree: the container could not be made\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
