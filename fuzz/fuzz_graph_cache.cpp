// libFuzzer driver for the graph control's trace cache (readers, resampler, append); the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzGraphCache.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraphCache({ data, size });
    return 0;
}
