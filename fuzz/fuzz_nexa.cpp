// libFuzzer driver for the Nexa slot modules' sub-reply reader; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzNexa.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzNexa({ data, size });
    return 0;
}
