#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the answers a QOR-NET unit gives a logged-in TRSII client session: state summaries
// ("ETAT="), single states, records ("R="), journal lists ("J=") and single events ("EVEN="), in lock-step
// with the requests of the state and journal items (each line, to its LF, answers whatever is pending).
// Checks: the queue stays within 100, states within 16 characters, records within 31 bytes, the summary's
// next number within 0..1000, and the journal never holds one event twice. Shared by the libFuzzer target
// and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzTrsIIAnswers(std::span<const std::uint8_t> bytes);
