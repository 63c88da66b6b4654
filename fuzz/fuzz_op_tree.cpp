// libFuzzer driver for the operating control's tree file read through its class registry; the entry is shared
// with the GoogleTest robustness test.
#include "entries/FuzzOpControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpTree({ data, size });
    return 0;
}
