// libFuzzer driver for the SMS-DELIVER decoder and the AT command text filters; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzHayes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSmsPdu({ data, size });
    return 0;
}
