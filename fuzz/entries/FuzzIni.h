#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the settings file reader: the bytes as the settings file (written to a scratch
// folder), every section and key read, then one value written and the file read again by a fresh reader.
// Checks that every line is read as its parts (names and values inside the line, trimmed), that the value
// written is the one read back, and that every line of the file that the write did not concern is kept
// byte for byte. Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts
// through Check.
void FuzzIni(std::span<const std::uint8_t> bytes);
