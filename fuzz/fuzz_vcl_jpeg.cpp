// libFuzzer driver for the JPEG reader of the background pictures; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzVclJpeg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzVclJpeg({ data, size });
    return 0;
}
