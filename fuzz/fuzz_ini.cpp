// libFuzzer driver for the settings file reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzIni.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzIni({ data, size });
    return 0;
}
