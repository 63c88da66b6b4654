// libFuzzer driver for the reader of the journal's file; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzJrnl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzJrnlFile({ data, size });
    return 0;
}
