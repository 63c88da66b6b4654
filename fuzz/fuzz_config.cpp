// libFuzzer driver for the saved-configuration loader (body -> tree -> save -> tree); the entry is shared
// with the GoogleTest robustness test.
#include "entries/FuzzConfig.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzConfig({ data, size });
    return 0;
}
