#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the graph control's preparation file as the server sends it back: the bytes are the QOD
// image that the preparation folder loads. Checks that the folder stays in its place, holds only its property
// and preparations, that a preparation holds at most 20 elements and only its properties besides them, that
// the elements answer their operations (place, lists, cache names through a path mapper that refuses what climbs
// out), and that what loaded saves, loads again and saves the same bytes. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzGraphPrepa(std::span<const std::uint8_t> bytes);
