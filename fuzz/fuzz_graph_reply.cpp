// libFuzzer driver for what the graph control reads of the data web service's answers (its frame, blocks and
// fields, the DATA64 download); the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzGraphReply.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraphReply({ data, size });
    return 0;
}
