#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the graph control's trace list reader (a TRACE block of the service, or the trace list file
// the control keeps): every row's fields stay within the line's 255 characters and hold no CR, the rows counted
// are the rows given, and a list written back from its rows reads back the same rows. Shared by the libFuzzer
// target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzGraphTraceList(std::span<const std::uint8_t> bytes);
