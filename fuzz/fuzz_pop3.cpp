// libFuzzer driver for the POP3 resource's reply reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzReplies.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPop3({ data, size });
    return 0;
}
