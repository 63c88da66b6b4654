// libFuzzer driver for the key box's record reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzEKey.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzEKeyRecord({ data, size });
    return 0;
}
