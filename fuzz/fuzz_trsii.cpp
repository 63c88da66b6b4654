// libFuzzer driver for the TRSII line splitter and a client session's answer readers; the entry is shared
// with the GoogleTest robustness test.
#include "entries/FuzzTrsII.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTrsII({ data, size });
    return 0;
}
