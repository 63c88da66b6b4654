// libFuzzer driver for the answers the control host reads from a server; the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzAcxAnswer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzAcxAnswer({ data, size });
    return 0;
}
