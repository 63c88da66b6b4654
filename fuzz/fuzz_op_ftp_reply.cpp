// libFuzzer driver for the operating control's ftp reply reader; the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzOpFtp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOpFtpReply({ data, size });
    return 0;
}
