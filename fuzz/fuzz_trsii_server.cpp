// libFuzzer driver for the TRSII server's command reader; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzTrsIIServer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTrsIIServer({ data, size });
    return 0;
}
