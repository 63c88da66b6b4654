#pragma once

// The small writers with which the pages of resources and of the PID function block show an enumerated
// value of a node and let the user change it, and the fixed-width text in which an analogue value is
// shown. The writers work on the page they are given.
// In edit mode, for a writable node, a writer shows a drop-down list named by the node's root path, so
// that the posted choice reaches the node through the ordinary handling of posted fields; otherwise it
// shows the caption of the value in italics. Each clamps the node's value to its range first.

#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace THTMLWidgetTextNo {
inline constexpr std::int32_t HtmlFormat = 99500; // "HTML format"
inline constexpr std::int32_t TextFormat = 99562; // "Text format"
inline constexpr std::int32_t CsvFormat = 99598; // "CSV format"
inline constexpr std::int32_t ForcedManual = 99655; // "Forced in Manual Mode"
inline constexpr std::int32_t AutoManual = 99716; // "Automatique/Manual"
inline constexpr std::int32_t Value = 99776; // "Value"
inline constexpr std::int32_t ControlType = 99807; // "Type of Control"
inline constexpr std::int32_t ProportionalBand = 99842; // "Proportional band"
inline constexpr std::int32_t Gain = 99882; // "Gain" (one word in every language)
inline constexpr std::int32_t Automatic = 45001; // "Automatic"
} // namespace THTMLWidgetTextNo

// The text of exactly 10 characters, right-aligned, in which an analogue value is shown: fixed notation
// with `decimals` decimals (0 to 7; a value of eight integer digits or more shows none), cut to 9
// characters (10 for a negative value) without rounding again, or the exponent form beyond 999,999,999.
std::string FormatAnalogText(int decimals, double value);

// The report format of a node (0 "No", 1 HTML, 2 text, 3 CSV); the caller writes the row.
void HTMLReportFormatSelect(THTMLPage& html, TNod* node);

// A form row "Automatique/Manual" over the values 0 "Automatic", 1 and 2 "Forced in Manual Mode: " and
// the caller's text for that value (the names the resource gives its two states). Note the order: the
// second argument belongs to value 2, the third to value 1.
void HTMLAutoManualSelect3(THTMLPage& html, TNod* node, std::string_view textForTwo, std::string_view textForOne);

// A multi-field row "Automatique/Manual" over 0 "Automatic" and 1 "Forced in Manual Mode" (the value 2
// has no option and reads as automatic), with an input for the forced value when `valueNode` is given.
void HTMLAutoManualSelect(THTMLPage& html, TNod* node, TNod* valueNode);

// The same list positioned at (x, y) for the child `childId` of the page node; nothing for a missing child.
void HTMLPosAutoManualSelect(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t childId);

// "P (", "PI (" or "PID (", then "Gain" (modes 0 to 2) or "Proportional band" (3 to 5), then ")";
// empty for a mode above 5.
std::string PIDModeCaption(std::uint8_t mode);

enum class TWidgetRow : std::uint8_t {
    FieldRow, // the widget writes its own labelled form row
    None, // the caller places it
};

// The PID mode of a node (0 to 5) under the label "Type of Control"; the list submits on change so that
// the page comes back with the coefficient fields of the chosen mode. Returns the clamped mode (0 without
// a node).
std::uint8_t HTMLPIDModeSelect(THTMLPage& html, TNod* node, TWidgetRow row = TWidgetRow::FieldRow);
