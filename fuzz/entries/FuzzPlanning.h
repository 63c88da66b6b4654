#pragma once

#include <cstdint>
#include <span>

// Fuzz entries of the schedules, shared by the libFuzzer targets and the randomised GoogleTests; a broken
// invariant aborts through Check.
//
// The day plan codec: the bytes as a day plan's text. Checks that the plan reads back as 96 upper-case
// hexadecimal digits, that those digits decode to the same plan, and that every quarter-hour holds what its
// digit says.
void FuzzPlanningDay(std::span<const std::uint8_t> bytes);

// The action schedule's import: the bytes as an imported text, merged into a list that already holds two
// actions. Checks that the list stays in strictly increasing order of time with texts of at most 31
// characters, that a text without the export's header changes nothing, and that the list's export imported
// into an empty list gives the same actions.
void FuzzPlanningImport(std::span<const std::uint8_t> bytes);

// The day text of the schedule by time ranges: the bytes (cut in two at the first byte's position) as the texts
// of Monday in two periods. Checks that each value holds exactly `PlgCount` fields "HH:MM;HH:MM", that every
// set range starts before it ends, that no set range of the second period overlaps one of the first, and that
// reading a normalised text again gives the same text.
void FuzzPlanningRanges(std::span<const std::uint8_t> bytes);
