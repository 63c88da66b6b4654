// libFuzzer driver for the QOD pastes of scripts; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzQodPaste.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzQodPaste({ data, size });
    return 0;
}
