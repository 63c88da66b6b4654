// libFuzzer driver for the transfer frames of a structure or firmware image (HEX text or raw bytes) and the
// conversion of property names; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzUnitTransfer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzUnitTransfer({ data, size });
    return 0;
}
