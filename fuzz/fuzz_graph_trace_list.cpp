// libFuzzer driver for the graph control's trace list reader; the entry is shared with the GoogleTest robustness
// test.
#include "entries/FuzzGraphTraceList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraphTraceList({ data, size });
    return 0;
}
