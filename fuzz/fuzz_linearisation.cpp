// libFuzzer driver for the linearisation block's point texts; the entry is shared with the GoogleTest.
#include "entries/FuzzLinearisation.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzLinearisation({ data, size });
    return 0;
}
