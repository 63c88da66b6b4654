#pragma once

#include <cstdint>
#include <span>

// Fuzz entries of the trace file store, shared by the libFuzzer targets and the randomised GoogleTest; a
// broken invariant aborts through Check. Both work on files in a folder of their own under the system's
// temporary folder.
//
// FuzzTraceFile: the bytes as a .TRA file. Checks that the record count follows the size and the kind, that
// both searches answer an index inside the file whose date is on the right side of the time (and the first or
// last such one when the dates are in order), that the export, the statistics and a range delete end, and
// that a range delete keeps exactly the records outside the range.
void FuzzTraceFile(std::span<const std::uint8_t> bytes);
// FuzzTraceImport: the bytes as an import text (the first byte picks the kind and the terminator). Checks that
// the trace made holds records in date order, never two equal neighbours of the same date, and no more records
// than the text has lines.
void FuzzTraceImport(std::span<const std::uint8_t> bytes);
