#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the posted schema of the schema editor (the "SCV" block with its "OBJ", "OHD" and "IO"
// parts, resources/Ress_ViewSchema.h): any bytes as the posted text. Checks that a post that reads gives
// objects within the limits (paths, pins, labels) and that one that does not gives no object at all, so
// that nothing of a broken post can be applied; the same text read twice gives the same objects. Shared by
// the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzSchema(std::span<const std::uint8_t> bytes);
