// libFuzzer driver for the web server's multipart form reader and upload checks; the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzMultipart.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzMultipart({ data, size });
    return 0;
}
