#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the loader of a summary record's matrix (the "Data" BLOB of TNodBilan, read from a
// saved tree): the first byte chooses the record class (day, week, month, year by day, year by month), the
// rest is the BLOB, given as it comes and, in a second record, repeated to the class's exact size. Checks that
// a BLOB of another size leaves the matrix as it was, that one of the exact size is taken, and that the
// matrix keeps its size (saving it gives exactly the class's size) whatever was read. Shared by the libFuzzer
// target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzBilanData(std::span<const std::uint8_t> bytes);
