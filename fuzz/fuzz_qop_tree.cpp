// libFuzzer driver for a QOP server session over a small live tree (logins, WriteQOD bodies, edits, endless
// messages); the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzQopTree.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzQopTree({ data, size });
    return 0;
}
