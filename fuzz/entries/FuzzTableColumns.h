#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the SQL table actor's column reading and drawing, on an embedded database of a temporary
// folder. The bytes, cut at a line "--", are two results read one after the other; each line of a result, cut
// at each "|", is a result field: its name (any bytes), its kind ("I" integer, "R" real, "T" text, "N" null)
// and its value in the one row. Checks that a reading of a result with fields gives one column per field in
// the result's order, each bound to its field's name (63 characters at most), that a column whose field the
// second result names again is the same column with its settings, that column names are unique and
// bounded, and that the grid and the export of any result write no markup of a field's name or value and one
// export line per record. A broken invariant aborts through Check.
void FuzzTableColumns(std::span<const std::uint8_t> bytes);
