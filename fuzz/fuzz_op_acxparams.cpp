// libFuzzer driver for what the operating control reads from a page (its option list) and from the server
// (the data web service's answers); the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzOpControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpAcxParams({ data, size });
    return 0;
}
