// libFuzzer driver for what the control host reads from outside (a page's OBJECT element, its start address,
// a codebase); the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzAcxPage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzAcxPage({ data, size });
    return 0;
}
