// libFuzzer driver for the reader of a row of the journal's SQL table; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzJrnlRow.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzJrnlRow({ data, size });
    return 0;
}
