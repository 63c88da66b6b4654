// libFuzzer driver for the graph engine's reading of a trace file (the point list and the value table); the entry is
// shared with the GoogleTest robustness test.
#include "entries/FuzzGraphLoadCurve.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraphLoadCurve({ data, size });
    return 0;
}
