// libFuzzer driver for the planning's programme, a counter's scaled entries and the unit's current quarter;
// the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzUnitForms.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzUnitForms({ data, size });
    return 0;
}
