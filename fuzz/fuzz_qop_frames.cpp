// libFuzzer driver for the QOP frame cutter, fragment parser and reassembly; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzQop.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzQopFrames({ data, size });
    return 0;
}
