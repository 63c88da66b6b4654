// libFuzzer driver for the data-access layer's connection-text parser; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzSqlConnectionText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSqlConnectionText({ data, size });
    return 0;
}
