// libFuzzer driver for the history graph control (settings, navigation parameters, tracks and samples); the
// entry is shared with the GoogleTest robustness test.
#include "entries/FuzzGraph.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraph({ data, size });
    return 0;
}
