// libFuzzer driver for the terminal's key messages; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzVisualKeys.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzVisualKeys({ data, size });
    return 0;
}
