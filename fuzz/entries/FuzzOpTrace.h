#pragma once

#include <cstdint>
#include <span>

// FuzzOpTrace: the bytes as an answer of the data web service to the operating control's trace item: the HEADER
// block read into a trace header, the INFO fields, and the DATA lines read as records of each kind. Checks that a
// header's kind is one the files know, and that the records kept are whole and dated strictly upwards.
void FuzzOpTrace(std::span<const std::uint8_t> bytes);
