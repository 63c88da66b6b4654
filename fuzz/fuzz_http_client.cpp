// libFuzzer driver for the HTTP client's answer reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzReplies.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzHttpClient({ data, size });
    return 0;
}
