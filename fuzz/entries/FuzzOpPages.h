#pragma once

#include <cstdint>
#include <span>

// FuzzOpPages: the bytes as what a browser or a tree file gives the operating control's pages: a page template
// filled from a few nodes (one of them holding markup), and a planning form posted as "n=v&n=v" to a day and a
// week planning. Checks that a fill never adds a tag of its own (every "<" of the answer is one of the
// template's) and that the plannings' states stay 0..15.
void FuzzOpPages(std::span<const std::uint8_t> bytes);
