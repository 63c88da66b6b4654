// libFuzzer driver for the posted schema of the schema editor; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzSchema.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSchema({ data, size });
    return 0;
}
