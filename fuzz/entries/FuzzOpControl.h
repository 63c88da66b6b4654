#pragma once

#include <cstdint>
#include <span>

// Fuzz entries for what the operating control reads from a page and from the server.
//
// FuzzOpAcxParams: the bytes as the page's option list (every key read and rewritten, the back form's tests
// with the state warning) and as an answer of the data web service (blocks and fields copied, moved and cut
// in place). Checks that a rewritten list keeps 255 characters at most and reads its key back, that the state
// warning comes at most once, and that an extracted content is the very bytes of the answer it came from.
void FuzzOpAcxParams(std::span<const std::uint8_t> bytes);

// FuzzOpDates: the bytes as a date text in every style. Checks that the date read is a valid one and that a
// date written in a whole style reads back the same.
void FuzzOpDates(std::span<const std::uint8_t> bytes);

// FuzzOpKelBUS: the first byte as the mode of a field-bus port, the rest as bytes arriving on its line, its
// task stepped now and then. Checks that every frame handed on is whole (its length byte + 4 with the CRC)
// and carries a good CRC. No file is made: the port is never opened.
void FuzzOpKelBUS(std::span<const std::uint8_t> bytes);

// FuzzOpTree: the bytes as a tree file read through the control's class registry (the root check of a tree
// load, then every record with its class). Checks that the walk ends, that every record gets a class, that an
// unknown code gets its value type's variable class, and that the root check agrees with the first record.
void FuzzOpTree(std::span<const std::uint8_t> bytes);
