// libFuzzer driver for the answers of a QOR-NET unit to a logged-in TRSII client session (states,
// summaries, records, journal lists and single events); the entry is shared with the GoogleTest
// robustness test.
#include "entries/FuzzTrsIIAnswers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzTrsIIAnswers({ data, size });
    return 0;
}
