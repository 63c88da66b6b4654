#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the control package reader: the bytes as a package. Checks that a package read has a class,
// a version and a library, that each file it keeps has a plain name and the bytes its manifest's digest names,
// and that the files written again as a package read back the same. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzAcxPackage(std::span<const std::uint8_t> bytes);
