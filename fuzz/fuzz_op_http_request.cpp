// libFuzzer driver for the operating control's http request reader; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzOpHttp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpHttpRequest({ data, size });
    return 0;
}
