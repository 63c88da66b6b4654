#pragma once

// Numbers of the resource store's texts that the page builder shows (src/store/texts.txt, block 40001
// and up). Each is read with HTMLIntlText in the current language; the comment gives the English field.

#include <cstdint>

namespace THTMLTextNo {
inline constexpr std::int32_t Validate = 40001; // "Enable"
inline constexpr std::int32_t Cancel = 40065; // "Cancel"
inline constexpr std::int32_t Add = 40129; // "Add"
inline constexpr std::int32_t Delete = 40193; // "Cancel"
inline constexpr std::int32_t Refresh = 40257; // "Refresh"
inline constexpr std::int32_t Help = 40321; // "On line help..."
inline constexpr std::int32_t Print = 40449; // "Print"
inline constexpr std::int32_t Back = 40513; // "Back"
inline constexpr std::int32_t Close = 40577; // "Close"
inline constexpr std::int32_t Parameters = 40641; // "Parameters"
inline constexpr std::int32_t AutoRefresh = 40705; // "Automatic actualization"
inline constexpr std::int32_t Today = 40833; // "Today"
inline constexpr std::int32_t Page = 40897; // "Page"
inline constexpr std::int32_t Record = 40961; // "Record"
inline constexpr std::int32_t SecondsHelp = 41025; // "Help with the conversion into seconds"
inline constexpr std::int32_t SecondsTitle = 41217; // "Conversion into seconds"
inline constexpr std::int32_t DayLetter = 41345; // "d"
inline constexpr std::int32_t HourLetter = 41409; // "h"
inline constexpr std::int32_t CoefficientsA = 41473; // "Coefficients A"
inline constexpr std::int32_t CoefficientsHelp = 41601; // "Help with the coefficients calcul in f(x)=Ax+B"
inline constexpr std::int32_t CoefficientsCalc = 41857; // "Calculation of F(x)"
inline constexpr std::int32_t ChooseColor = 41985; // "Choose your color"
inline constexpr std::int32_t DeleteQuestion = 42113; // "Would you like to Delete"
inline constexpr std::int32_t Error = 42241; // "Error"
inline constexpr std::int32_t LowMemory = 42305; // "Insufficient system resources"
inline constexpr std::int32_t Deleted = 42497; // "Deleted object"
inline constexpr std::int32_t DeleteTitle = 42625; // "Deleting confirmation"
inline constexpr std::int32_t Yes = 42753; // "Yes"
inline constexpr std::int32_t No = 42817; // "No"
inline constexpr std::int32_t Edit = 42881; // "Edit"
inline constexpr std::int32_t Duplicate = 42945; // "Duplicate"
} // namespace THTMLTextNo
