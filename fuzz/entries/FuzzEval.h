#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the expression evaluator: the bytes are an expression text (any length, any byte),
// compiled and evaluated with a few script variables. Checks that the result is a value, nothing or the
// error item, that the error flag says so, and that a second evaluation gives the same result. Shared by
// the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzEval(std::span<const std::uint8_t> bytes);
