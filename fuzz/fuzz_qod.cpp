// libFuzzer driver for the QOD record reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzQOD.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzQOD({ data, size });
    return 0;
}
