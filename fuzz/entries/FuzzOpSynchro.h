#pragma once

#include <cstdint>
#include <span>

// FuzzOpSynchro: the bytes as what a synchronisation master of the operating control is answered: the first
// byte picks the item's kind and the protocol, the rest is cut at every 0x00 into the answers of successive
// exchanges (HTTP bodies, or FTP step results with their size texts). Checks that the master's step stays one
// of its steps, that an exchange never opens more connections than it was answered, and that the run ends.
void FuzzOpSynchro(std::span<const std::uint8_t> bytes);
