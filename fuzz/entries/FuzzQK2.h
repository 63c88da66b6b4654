#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the container reader: probes, reads the fields and unpacks the bytes as they are, then
// once more with the trailer recomputed so that the checks behind the CRC are reached too. Checks that
// nothing comes back larger than what went in, and feeds an unpacked body to FuzzQOD.
// The kernel must be initialised first (KernelInit).
void FuzzQK2(std::span<const std::uint8_t> bytes);
