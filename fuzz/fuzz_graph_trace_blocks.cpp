// libFuzzer driver for the blocks a trace element of the graph control applies to its cache file (HEADER and DATA);
// the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzGraphTraceBlocks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraphTraceBlocks({ data, size });
    return 0;
}
