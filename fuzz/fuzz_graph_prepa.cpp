// libFuzzer driver for the graph control's preparation file (the QOD image the server sends back); the entry is
// shared with the GoogleTest robustness test.
#include "entries/FuzzGraphPrepa.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzGraphPrepa({ data, size });
    return 0;
}
