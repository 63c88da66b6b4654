// libFuzzer driver for the schedules' planning_day reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzPlanning.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPlanningDay({ data, size });
    return 0;
}
