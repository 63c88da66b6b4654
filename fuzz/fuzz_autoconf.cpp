// libFuzzer driver for the auto-configuration dialogue of modem and serial lines; the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzAutoConf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzAutoConf({ data, size });
    return 0;
}
