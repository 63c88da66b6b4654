// libFuzzer driver for the own stack's DNS reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzIPv4.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzDNS({ data, size });
    return 0;
}
