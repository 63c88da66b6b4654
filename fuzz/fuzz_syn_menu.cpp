// libFuzzer driver for the drop-down menu actor's item records and click statements; the entry is shared
// with the GoogleTest robustness test.
#include "entries/FuzzSynMenu.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSynMenu({ data, size });
    return 0;
}
