#pragma once

#include <cstdint>
#include <span>

// FuzzOpNet: the bytes as what the operating control's network reads from its settings, pages and peers: a
// dotted address, a connection's parameter record text, serial port settings, a proxy list, a proxy taken from
// the environment, a reply line and phone numbers. Checks that each reads to values in their ranges and that
// what is written back from them reads back the same.
void FuzzOpNet(std::span<const std::uint8_t> bytes);
