// libFuzzer driver for a picture posted to a snapshot resource; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzOperator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSnapShotPicture({ data, size });
    return 0;
}
