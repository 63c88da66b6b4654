// libFuzzer driver for the subscription directory's block reader; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzQopBlock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzQopBlock({ data, size });
    return 0;
}
