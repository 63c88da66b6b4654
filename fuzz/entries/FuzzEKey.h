#pragma once

#include <cstdint>
#include <span>

// Fuzz entries of the key box's readers. FuzzEKeyImport: the bytes as a key text given to ImportText, with
// and without an owner, into a box of 16 slots (the box's count never passes its capacity, every key in use
// has a clean code of at most 31 characters and is found again by it, codes stay unique, and an export read
// back gives the same keys). FuzzEKeyRecord: the bytes as an owner's saved keys given to LoadOwnerKeys (a
// version other than 0 loads nothing, the same invariants, and a save read back into a fresh box gives the
// same records). Shared by the libFuzzer targets and the randomised GoogleTest; a broken invariant aborts
// through Check.
void FuzzEKeyImport(std::span<const std::uint8_t> bytes);
void FuzzEKeyRecord(std::span<const std::uint8_t> bytes);
