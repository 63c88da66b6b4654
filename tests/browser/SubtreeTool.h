#pragma once

// The frame of the small programs that write a subtree's QK2 container, as the explorer page exports one,
// for a browser test to import (no page of the program creates these nodes yet):
//
//   int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_x_tree", MakeNodes); }
//
// MakeNodes(root) builds the nodes under the root and answers the node to export, or nil when they could
// not be made (it may say why first). The program takes the container's file name as its one argument.

#include "comm/CommContext.h"
#include "html/HTMLContext.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "system/Main_ExplorePage.h"
#include "tree/Nod.h"

#include <cstdio>
#include <fstream>
#include <string>

template <class MakeNodes> int WriteSubtreeTool(int argc, char** argv, const char* name, MakeNodes makeNodes)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.QK2>\n", name);
        return 2;
    }
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TTcpipContext tcpipContext;
    KernelInit(); // the program's identity words, which an import checks
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* top = makeNodes(*root);
    if (top == nullptr) {
        std::fprintf(stderr, "%s: the nodes could not be made\n", name);
        return 1;
    }
    std::string bytes;
    if (!NodSubtreeQK2(*top, bytes)) {
        std::fprintf(stderr, "%s: the container could not be made\n", name);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
