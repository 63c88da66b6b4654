#pragma once

#include "kernel/K2Time.h"

#include <cstdint>
#include <string>

// The graph engine's kinds of curve and its eight time scales, shared by the graph window, the preparation
// editors and the value table of both controls.
namespace graphengine {

// How a curve is drawn (the `Kind` of a curve definition). Kinds 3 to 6 are trace kinds.
enum sGraphStyle : std::uint8_t {
    eStyleNone = 0, // not drawn, not listed
    eStyleSeuil = 1, // threshold
    eStyleGrille = 2, // grid
    eStyleDigital = 3,
    eStyleLigne = 4,
    eStylePoint = 5,
    eStyleCroix = 6,
};

// The time scales of a graph window, shortest first.
enum sGraphTimeSquale : std::uint8_t {
    eScrTimeMinute = 0,
    eScrTimeQuartHeure = 1,
    eScrTimeHeure = 2,
    eScrTimeHalfJour = 3,
    eScrTimeJour = 4,
    eScrTimeSemaine = 5,
    eScrTimeMois = 6,
    eScrTimeAnnee = 7,
};
constexpr sGraphTimeSquale kDefaultTimeSquale = eScrTimeJour;

[[nodiscard]] constexpr bool IsTraceStyle(std::uint8_t kind) { return kind >= eStyleDigital && kind <= eStyleCroix; }

// The display name of a kind in the current language (the kind masked with 0x7F); "..." for an unknown one.
std::string StyleName(int kind);
// An integer clamped into the kinds 0..6 and the scales 0..7. A stored scale of 9 (an old file) reads as the year.
sGraphStyle ClampStyle(std::int64_t value);
sGraphTimeSquale ClampTimeSquale(std::int64_t value);

// The scale's columns. Every scale value is masked with 0x7F first; a value above 7 has the period of a day, an
// empty name, no small step and no alignment (the caller clamps before it shows a scale).
std::int32_t TimeSqualePeriod(int scale);
std::string TimeSqualeName(int scale); // "Minute", "1/4 Hour", ... in the current language
std::int32_t TimeSqualeSmallStep(int scale);
std::int32_t TimeSqualeEndMargin(int scale); // go-to-end margin
std::int32_t TimeSqualeEndAdded(int scale); // added after going to the end
// The start time aligned as after a navigation, and as when paging with Shift.
TKernelTime AlignStart(int scale, TKernelTime t);
TKernelTime AlignShift(int scale, TKernelTime t);

// The shortest row scale the value table offers for a window scale: the quarter hour for the week and month,
// the hour for the year, the minute otherwise (a finer one would be cut to the table's row limit).
sGraphTimeSquale ValueTableMinInterval(int scale);

// A month's label on the year axis: its name in the current language, a name over 7 characters as its first 6
// and ".".
std::string YearAxisMonthLabel(int month);

} // namespace graphengine
