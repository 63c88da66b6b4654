#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Fuzz entry of the saved-configuration loader: the bytes are the unpacked body of a configuration
// container (QOD records of the whole tree), loaded over the program's base tree as a start loads it.
// A body that loads must save, and what it saves must load again over a fresh base tree and save every
// node it saved (a load never makes a tree that the next start cannot read or reads with nodes lost). Shared by the
// GoogleTest robustness test and the libFuzzer target fuzz_config; a broken invariant aborts through Check, the
// sanitizers watch every read and free.
void FuzzConfig(std::span<const std::uint8_t> bytes);

// The body the program saves for its base tree, the first seed of the searches.
std::string FuzzConfigBaseBody();

// The folder of the kept entries of the search (fuzz/entries/fuzz_config/), which the randomised
// GoogleTest replays and `./dorvan fuzz` starts from.
std::string FuzzConfigEntriesFolder();

// One record of a body, for tests that craft bodies: where it starts, where its own record ends, where
// its subtree ends, its name and how deep it stands (0 for the root).
struct TConfigRecordSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t subtreeEnd = 0;
    std::string name;
    int depth = 0;
};
// The records of a body in order, up to the first that cannot be read.
std::vector<TConfigRecordSpan> ConfigRecordSpans(std::string_view body);
// The body with every child subtree of the records at that depth named so written twice in a row: the
// repeated sibling records of a crafted file (":Net" is depth 1 and "Net"). The attribute bits given are
// cleared in each copy's first record.
std::string ConfigRepeatChildren(std::string_view body, int depth, std::string_view name, std::uint8_t clearBits = 0);
