// libFuzzer driver for the pager protocols' readers (ESPA units, EMI-UCP operations, TAP blocks); the entry
// is shared with the GoogleTest robustness test.
#include "entries/FuzzPager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPager({ data, size });
    return 0;
}
