#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the data-access layer's connection-text parser: the bytes as a connection text, then the same
// bytes cut into the values of a text the program builds. Checks that what is read holds no control character and
// a checked database name, that a text built from what was read reads back as the same settings, and that any
// value put into a built text (as a settings page would) comes back as itself and adds no key. Shared by the
// libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzSqlConnectionText(std::span<const std::uint8_t> bytes);
