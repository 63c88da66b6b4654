// libFuzzer driver for the operating control's date texts in every style; the entry is shared with the
// GoogleTest robustness test.
#include "entries/FuzzOpControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpDates({ data, size });
    return 0;
}
