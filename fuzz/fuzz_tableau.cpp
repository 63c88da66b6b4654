// libFuzzer driver for the table variable's BLOB loader; the entry is shared with the GoogleTest.
#include "entries/FuzzTableau.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTableau({ data, size });
    return 0;
}
