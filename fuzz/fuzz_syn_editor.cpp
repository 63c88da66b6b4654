// libFuzzer driver for the synoptic editor's posted texts; the entry is shared with the GoogleTest robustness
// test.
#include "entries/FuzzSynEditor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSynEditor({ data, size });
    return 0;
}
