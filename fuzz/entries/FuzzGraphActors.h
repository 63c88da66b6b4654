#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for what the graph and list actors read from their parameter pages: the first byte chooses
// the drop-down list's item parser (the rest is an item list of any length) or a run of writes to the graph
// actor's five mask fields (a field number byte and a value line each). Checked: one item per "|"-separated
// field, captions and values within 255 bytes, values without outer blanks, the drawn select escaped; the mask
// list never beyond 255 bytes, a written field read back when the list was not cut. Shared by the libFuzzer
// target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzGraphActors(std::span<const std::uint8_t> bytes);
