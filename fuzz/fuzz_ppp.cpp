// libFuzzer driver for the PPP frame reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzPpp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPpp({ data, size });
    return 0;
}
