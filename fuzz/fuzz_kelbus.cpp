// libFuzzer driver for the KelBUS line's receive automaton; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzKelbus.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzKelbus({ data, size });
    return 0;
}
