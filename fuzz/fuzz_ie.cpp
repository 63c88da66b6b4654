// libFuzzer driver for the descriptions and imported texts the exchange model takes; the entry is shared
// with the GoogleTest robustness test.
#include "entries/FuzzIE.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzIEDescription({ data, size });
    return 0;
}
