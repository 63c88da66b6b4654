#pragma once

#include <cstdint>
#include <span>

// FuzzOpSplit: the bytes as what the operating control reads back of its synchronised files: a split file
// (piece header and data), an index file (records of 143 bytes), and, split at the first line feed, an item's
// folder template and the page's parameter text. Checks that headers and records read back from their own
// bytes, that an index holds one record per whole 143 bytes, and that an expansion stays a ShortString.
void FuzzOpSplit(std::span<const std::uint8_t> bytes);
