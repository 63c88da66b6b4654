// libFuzzer driver for the GIF decoder and the BMP reader; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzGif.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGif({ data, size });
    return 0;
}
