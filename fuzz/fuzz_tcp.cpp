// libFuzzer driver for the own stack's TCP segment reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzTCP.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTCP({ data, size });
    return 0;
}
