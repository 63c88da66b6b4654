#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the SQL tables' row readers and the write-back poll, on an embedded database of a
// temporary folder and a small tree (a writable integer, a writable text, a node that keeps no outside value,
// one no publication publishes). The bytes, cut at each line end, are rows of WValue and Line; each row's
// fields, cut at each "|", are: the table ("V" or "L"), the kind, the path, the data, the status (as a text:
// a status that is no number stays one). Checks that every row reads back with its texts within their
// lengths and its kind within 0..4; that PollWrites ends, answers each request of status 10 once with 1, 102
// or 103 (103 exactly when the path names no node, 1 only for a node it may write), leaves every other row
// alone and counts what it answered. A broken invariant aborts through Check.
void FuzzSqlTables(std::span<const std::uint8_t> bytes);
