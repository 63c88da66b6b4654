#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for what the parametering window sends to a remote unit and how it names the unit's
// properties. The first byte chooses the image kind and the link (frame size); the rest is the source: an
// Intel HEX text or raw bytes, cut into transfer frames. Every frame stays within its frame size, the data
// addresses never go backwards (a structure's advance byte by byte from 0, a firmware's lie inside the
// firmware's space), only the last frame is an end frame, it comes exactly when something was converted,
// and the HEX line reader always consumes what it reads. The same bytes, cut at blanks, are then property
// paths converted both ways for a unit of short names and one of long names. Shared by the libFuzzer target
// and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzUnitTransfer(std::span<const std::uint8_t> bytes);

// One fuzz entry for the link dialogue's handling of the unit's answers: the bytes are read as a run of
// exchange reports (state 0 to 5 and beyond, status byte, a progress of any size, a path from a small list or
// from the bytes, a QOD body cut from the bytes) handed to the dialogue over a small passive mirror, with idle
// calls and time-outs between them. The ring never holds more than 99 requests, the retry counter never
// wraps to 0 without an acknowledgement, the last progress shown stays within 0 to 100, and the mirror
// stays a sound tree.
void FuzzUnitDialogue(std::span<const std::uint8_t> bytes);
