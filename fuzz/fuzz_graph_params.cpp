// libFuzzer driver for the graph control's page parameters (HostAdd and AcxParams); the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzGraphParams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraphParams({ data, size });
    return 0;
}
