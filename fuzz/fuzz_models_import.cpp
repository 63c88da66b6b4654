// libFuzzer driver for the resource models file; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzModels.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzModelsImport({ data, size });
    return 0;
}
