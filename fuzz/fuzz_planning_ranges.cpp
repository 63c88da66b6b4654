// libFuzzer driver for the day texts of the schedule by time ranges; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzPlanning.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPlanningRanges({ data, size });
    return 0;
}
