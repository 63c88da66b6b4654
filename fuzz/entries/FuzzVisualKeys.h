#pragma once

#include <cstdint>
#include <span>

// Fuzz entry of the terminal's key messages: the bytes are cut into receptions (each first byte gives the
// length of the next piece, 0-15) and fed to a terminal session on a screen that counts its keys. Every key
// handed to the screen is a digit 0-9; the keys never outnumber the ESC bytes received; the pending input
// never passes 255 bytes. Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant
// aborts through Check.
void FuzzVisualKeys(std::span<const std::uint8_t> bytes);
