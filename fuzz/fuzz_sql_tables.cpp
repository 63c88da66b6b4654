// libFuzzer driver for the SQL tables' row readers and write-back poll; the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzSqlTables.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSqlTables({ data, size });
    return 0;
}
