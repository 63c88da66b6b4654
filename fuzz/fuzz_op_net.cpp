// libFuzzer driver for what the operating control's network reads (addresses, records, serial settings, proxy
// texts); the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzOpNet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpNet({ data, size });
    return 0;
}
