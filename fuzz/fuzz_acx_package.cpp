// libFuzzer driver for the control package reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzAcxPackage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzAcxPackage({ data, size });
    return 0;
}
