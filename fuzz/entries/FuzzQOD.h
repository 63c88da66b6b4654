#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the record reader: reads every record of the bytes, skips and replaces, and checks that
// each successful read advanced, stayed inside the bytes and re-encodes to a record that reads back the same.
// Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzQOD(std::span<const std::uint8_t> bytes);
