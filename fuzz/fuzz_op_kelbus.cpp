// libFuzzer driver for the operating control's field-bus receiver and its frame task; the entry is shared
// with the GoogleTest robustness test.
#include "entries/FuzzOpControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpKelBUS({ data, size });
    return 0;
}
