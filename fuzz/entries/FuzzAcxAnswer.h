#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the answers the control host reads from a server (its own HTTP GET's reader): the bytes as
// a whole answer. Checks that a taken body is within the bound, is the answer's tail after its headers, and is
// exactly the length the headers name when they name one; that a refused answer says why. Shared by the
// libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzAcxAnswer(std::span<const std::uint8_t> bytes);
