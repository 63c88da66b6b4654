// libFuzzer driver for the schedules' planning_import reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzPlanning.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPlanningImport({ data, size });
    return 0;
}
