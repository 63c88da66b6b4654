// libFuzzer driver for the operating control's trace answers (header, INFO, DATA); the entry is shared
// with the GoogleTest robustness test.
#include "entries/FuzzOpTrace.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpTrace({ data, size });
    return 0;
}
