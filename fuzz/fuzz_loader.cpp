// libFuzzer driver for the firmware loader's readers; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzLoader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzLoader({ data, size });
    return 0;
}
