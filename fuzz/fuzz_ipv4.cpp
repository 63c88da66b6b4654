// libFuzzer driver for the own stack's IPv4 reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzIPv4.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzIPv4({ data, size });
    return 0;
}
