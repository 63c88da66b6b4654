// Crafts configuration files from the program's own saved one, enciphered with the configuration key as
// the program writes them, for the browser test of the saves, the loader and the import:
//
//   dorvan_config_craft repeat <file.QK2>              every child record of :Net written twice in a row,
//                                                      the copy not persistent (rewritten in place)
//   dorvan_config_craft subtree <file.QK2> <out.QK2>   a container whose body is the :System subtree alone,
//                                                      as a save of a node instead of the root wrote it

#include "entries/FuzzConfig.h"
#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "tree/Nod.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

bool ReadBody(const char* file, std::string& body)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 65536, bytes.size());
    container.AddStr(bytes);
    if (!container.Unpack() || container.Body() == nullptr) return false;
    body.assign(container.Body()->View());
    return true;
}

bool WriteBody(const char* file, std::string_view body)
{
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 65536, 0);
    if (container.Body() == nullptr) return false;
    container.Body()->AddStr(body);
    if (!container.Pack()) return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(container.Data()), static_cast<std::streamsize>(container.Size()));
    return out.good();
}

// The records of the first subtree at depth 1 of that name.
std::string Subtree(const std::string& body, std::string_view name)
{
    for (const TConfigRecordSpan& span : ConfigRecordSpans(body))
        if (span.depth == 1 && span.name == name) return body.substr(span.start, span.subtreeEnd - span.start);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    TKernelContext kernelContext;
    KernelInit();
    const std::string_view mode = argc > 1 ? argv[1] : "";
    std::string body;
    if (!((mode == "repeat" && argc == 3) || (mode == "subtree" && argc == 4))) {
        std::fprintf(stderr, "usage: dorvan_config_craft repeat <file.QK2> | subtree <file.QK2> <out.QK2>\n");
        return 2;
    }
    if (!ReadBody(argv[2], body)) {
        std::fprintf(stderr, "dorvan_config_craft: %s is no configuration of the default key\n", argv[2]);
        return 1;
    }
    const std::string crafted
        = mode == "repeat" ? ConfigRepeatChildren(body, 1, "Net", kAttrPersistent) : Subtree(body, "System");
    if (crafted.empty() || crafted == body || !WriteBody(mode == "repeat" ? argv[2] : argv[3], crafted)) {
        std::fprintf(stderr, "dorvan_config_craft: the file could not be crafted\n");
        return 1;
    }
    return 0;
}
