#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for what the graph control reads of a data web service answer: the bytes as an answer's body,
// searched for its frame, its blocks (TRACE, HEADER, DATA, DATA64, ERROR) and fields (FORMAT, NAME), a DATA64
// block decoded as the preparations' download is. Checks that a block or field found is a piece of the body
// that leaves the body unchanged, that a block found is followed in the body by its closing tag, and that a
// decoded download is at most three bytes for every four characters. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzGraphReply(std::span<const std::uint8_t> bytes);
