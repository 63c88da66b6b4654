// libFuzzer driver for the operating control's split files, index files and folder templates; the entry is shared
// with the GoogleTest robustness test.
#include "entries/FuzzOpSplit.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpSplit({ data, size });
    return 0;
}
