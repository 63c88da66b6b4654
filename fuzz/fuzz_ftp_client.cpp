// libFuzzer driver for the FTP client's reply reader; the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzFtp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzFtpClient({ data, size });
    return 0;
}
