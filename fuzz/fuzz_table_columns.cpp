// libFuzzer driver for the SQL table actor's column reading; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzTableColumns.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTableColumns({ data, size });
    return 0;
}
