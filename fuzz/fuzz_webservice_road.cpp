// libFuzzer driver for the data web service's request road (web server, login, dispatch, the service's queries
// and PUT bodies); the entry is shared with the GoogleTest robustness test.
#include "entries/FuzzWebServiceRoad.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzWebServiceRoad({ data, size });
    return 0;
}
