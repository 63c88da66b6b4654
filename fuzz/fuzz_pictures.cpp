// libFuzzer driver for the walk of pictures and the checks built on it; the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzPictures.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPictures({ data, size });
    return 0;
}
