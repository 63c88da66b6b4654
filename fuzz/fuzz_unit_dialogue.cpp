// libFuzzer driver for the link dialogue's handling of a remote unit's answers; the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzUnitTransfer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzUnitDialogue({ data, size });
    return 0;
}
