// libFuzzer driver for what the operating control's pages read (page templates, planning forms); the entry is
// shared with the GoogleTest robustness test.
#include "entries/FuzzOpPages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpPages({ data, size });
    return 0;
}
