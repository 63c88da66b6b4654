// libFuzzer driver for the summary record's matrix loader; the entry is shared with the GoogleTest robustness
// test.
#include "entries/FuzzBilanData.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzBilanData({ data, size });
    return 0;
}
