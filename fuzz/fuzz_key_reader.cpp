// libFuzzer driver for the badge reader's key decoder; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzKeyReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzKeyReader({ data, size });
    return 0;
}
