// libFuzzer driver for the QOP session's message readers; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzQop.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzQopSession({ data, size });
    return 0;
}
