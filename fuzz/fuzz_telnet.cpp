// libFuzzer driver for the TELNET console's option filter and input; the entry is shared with the GoogleTest robustness
// test.
#include "entries/FuzzTelnet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTelnet({ data, size });
    return 0;
}
