// libFuzzer driver for the transfer law's curve text; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzOperator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzLTCurve({ data, size });
    return 0;
}
