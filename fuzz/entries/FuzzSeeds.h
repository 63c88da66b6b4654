#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The seeds of a fuzz target: the files of fuzz/entries/<target>/, in name order. `./dorvan fuzz` starts
// the target's corpus from them, and its randomised GoogleTest mutates them; a missing or empty folder
// aborts through Check (a test that fed nothing would pass).
std::vector<std::string> FuzzSeeds(std::string_view target);

using TFuzzEntry = void (*)(std::span<const std::uint8_t>);

// Rounds through an entry from a fixed seed (a failure replays): random bytes, truncated seeds, mutated
// seeds (bytes changed, inserted from the protocol's own alphabet, deleted) and seeds chained; the first
// byte (the arrival mode of most entries) is drawn anew in half the rounds.
void FuzzRandomRounds(TFuzzEntry entry, const std::vector<std::string>& seeds, std::uint32_t seed, int rounds);
