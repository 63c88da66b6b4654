// libFuzzer driver for the Hayes modem driver's answer reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzHayes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzHayes({ data, size });
    return 0;
}
