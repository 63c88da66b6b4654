// libFuzzer driver for the answers a synchronisation master of the operating control absorbs; the entry is
// shared with the GoogleTest robustness test.
#include "entries/FuzzOpSynchro.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpSynchro({ data, size });
    return 0;
}
