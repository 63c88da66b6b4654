#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for what the unit's object forms read from the unit or from the operator: the planning's
// quarter-hour programme (each quarter read and painted), the scaled integers of a counter (a typed text and
// a decimal count), the unit's clock text, an appointment record, an end-of-life date, the modem's
// "LastInfo" history, and the unit's current quarter from a clock and an offset. The first byte chooses the
// decimal count and the painted value; the rest is the text. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzUnitForms(std::span<const std::uint8_t> bytes);
