// libFuzzer driver for the graph and list actors' parameter texts (the drop-down list's item parser, the graph
// actor's mask-list writes); the entry is shared with the GoogleTest.
#include "entries/FuzzGraphActors.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraphActors({ data, size });
    return 0;
}
