// libFuzzer driver for the web server's request reader and page dispatch; the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzHttp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzHttp({ data, size });
    return 0;
}
