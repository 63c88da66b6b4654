// libFuzzer driver for the QK2 container unpacker; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzQK2.h"
#include "kernel/K2Kernel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = [] {
        KernelInit();
        return true;
    }();
    (void)initialised;
    FuzzQK2({ data, size });
    return 0;
}
