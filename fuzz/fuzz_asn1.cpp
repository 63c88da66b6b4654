// libFuzzer driver for the BER and SNMP message reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzAsn1.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzAsn1({ data, size });
    return 0;
}
