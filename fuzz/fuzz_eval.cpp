// libFuzzer driver for the expression evaluator; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzEval.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzEval({ data, size });
    return 0;
}
