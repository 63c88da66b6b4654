// libFuzzer driver for the operating control's http answer reader; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzOpHttp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpHttpAnswer({ data, size });
    return 0;
}
