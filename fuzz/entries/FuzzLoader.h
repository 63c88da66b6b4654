#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the firmware loader's readers: the bytes as a HEX file fed line by line to the image
// (the image keeps its size, its end stays inside it, a refused line leaves the end where it was), the
// bytes as a unit's answer to the pong check, and XModem blocks cut from the bytes (always 132 bytes with
// a matching sum). Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts
// through Check.
void FuzzLoader(std::span<const std::uint8_t> bytes);
