#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the QOD pastes of scripts: the bytes are the contents of a BLOB node that
// QODPasteFromBLOB loads into an existing folder and QODAppendFromBLOB imports below it, in a small tree
// with a users folder and the evaluation's context inside. Checks that the context, its ancestors and the
// users folder stay whole, that the source keeps its bytes, and that the tree still saves and saves again
// the same. Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts
// through Check.
void FuzzQodPaste(std::span<const std::uint8_t> bytes);
