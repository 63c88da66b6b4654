// libFuzzer driver for the texts of the remote units (appointments, resources); the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzRemoteUnit.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzRemoteUnit({ data, size });
    return 0;
}
