// libFuzzer driver for the trace file store; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzTrace.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTraceImport({ data, size });
    return 0;
}
