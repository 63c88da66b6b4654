// libFuzzer driver for the data web service's readers; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzWebService.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzWebService({ data, size });
    return 0;
}
