#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the reader of a row of the SQL table JRNL (TJrnlSQLStore::ReadRow): the bytes, cut at
// each "|", are the texts of the columns DateRec to Action of one row, stored as they come in an embedded
// database in memory (so that SQLite's own conversions of the integer and bit columns apply). Checks that the
// record read keeps its texts within their limits and free of control characters, takes a kind the journal
// knows and an id above 0, and that the record, stored again through the store's own INSERT and UPDATE,
// reads back the same. Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts
// through Check.
void FuzzJrnlRow(std::span<const std::uint8_t> bytes);
