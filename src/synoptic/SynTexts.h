/*
 * Gives names to positions in the text area, so that page code can ask for a text without quoting
 * its number. The values are not free identifiers: each has to equal the number the text carries
 * in the source list, where it marks the length byte. A constant that differs from the list still
 * compiles but reads from another place, which yields an empty text in a gap or a character taken
 * as a length.
 */
#pragma once

// The store texts of the synoptic pages (src/store/texts.txt, the block of the synoptic pages).

#include <cstdint>

namespace TSynText {
// Neighbouring numbers are mostly 200 apart, and an entry needs its length byte as well, so a text
// here may grow to 199 bytes before it meets the next one at 8100201. Beyond that the layout
// reports an overlap.
inline constexpr std::int32_t Styles = 8100001;
inline constexpr std::int32_t StyleCaption = 8100201;
inline constexpr std::int32_t Bold = 8100401;
inline constexpr std::int32_t Italic = 8100601;
inline constexpr std::int32_t BoldItalic = 8100801;
inline constexpr std::int32_t AlignTop = 8101001;
inline constexpr std::int32_t AlignMiddle = 8101201;
inline constexpr std::int32_t AlignBottom = 8101401;
inline constexpr std::int32_t AlignBaseline = 8101601;
inline constexpr std::int32_t AlignSub = 8101801;
inline constexpr std::int32_t AlignSuper = 8102001;
inline constexpr std::int32_t AlignTextTop = 8102201;
inline constexpr std::int32_t AlignTextBottom = 8102401;
inline constexpr std::int32_t AlignLeft = 8102601;
inline constexpr std::int32_t AlignCenter = 8102801;
inline constexpr std::int32_t AlignRight = 8103001;
inline constexpr std::int32_t AlignJustify = 8103201;
// The eight Flash numbers follow in equal steps of 200, from 8103401 to 8103401 + 7 * 200 =
// 8104801.
inline constexpr std::int32_t Flash1 = 8103401;
inline constexpr std::int32_t Flash2 = 8103601;
inline constexpr std::int32_t Flash3 = 8103801;
inline constexpr std::int32_t Flash4 = 8104001;
inline constexpr std::int32_t Flash5 = 8104201;
inline constexpr std::int32_t Flash6 = 8104401;
inline constexpr std::int32_t Flash7 = 8104601;
inline constexpr std::int32_t Flash8 = 8104801;
inline constexpr std::int32_t CapLeft = 8105001;
inline constexpr std::int32_t CapTop = 8105201;
inline constexpr std::int32_t CapRight = 8105401;
inline constexpr std::int32_t CapBottom = 8105601;
inline constexpr std::int32_t CapCenter = 8105801;
inline constexpr std::int32_t FrameSelf = 8106001;
inline constexpr std::int32_t FrameBlank = 8106201;
inline constexpr std::int32_t FrameParent = 8106401;
inline constexpr std::int32_t FrameTop = 8106601;
inline constexpr std::int32_t No = 8106801;
inline constexpr std::int32_t Label = 8107001;
inline constexpr std::int32_t StyleExamples = 8107201;
inline constexpr std::int32_t Example = 8107401;
// TStoreItem also has a Duplicate and an Edit, but those are positions in the binary area; the two
// sets of numbers cannot be exchanged.
inline constexpr std::int32_t Duplicate = 8107601;
inline constexpr std::int32_t Delete = 8107801;
inline constexpr std::int32_t Colour = 8108001;
inline constexpr std::int32_t Text = 8108201;
inline constexpr std::int32_t Background = 8108401;
inline constexpr std::int32_t Board = 8108601;
inline constexpr std::int32_t Shadow = 8108801;
inline constexpr std::int32_t Font = 8109001;
inline constexpr std::int32_t Name = 8109201;
inline constexpr std::int32_t SizePx = 8109401;
inline constexpr std::int32_t Adjust = 8109601;
inline constexpr std::int32_t Vertical = 8109801;
inline constexpr std::int32_t Horizontal = 8110001;
inline constexpr std::int32_t Filter = 8110201;
inline constexpr std::int32_t Transparency = 8110401;
inline constexpr std::int32_t Effects = 8110601;
inline constexpr std::int32_t Alarm = 8110801;
inline constexpr std::int32_t Fault = 8111001;
inline constexpr std::int32_t Syncro = 8111201;
inline constexpr std::int32_t Legend = 8111401;
// The numbers jump here from 8111401 to 8113001; this header names nothing in between.
inline constexpr std::int32_t Component = 8113001;
inline constexpr std::int32_t Edit = 8113201;
inline constexpr std::int32_t Position = 8113401;
inline constexpr std::int32_t Attribute = 8113601;
inline constexpr std::int32_t Visible = 8113801;
inline constexpr std::int32_t Enabled = 8114001;
inline constexpr std::int32_t PopUpLink = 8114201;
inline constexpr std::int32_t Left = 8114401;
inline constexpr std::int32_t Top = 8114601;
inline constexpr std::int32_t Width = 8114801;
inline constexpr std::int32_t Height = 8115001;
inline constexpr std::int32_t Hint = 8115201;
inline constexpr std::int32_t Id = 8115401;
inline constexpr std::int32_t Denied = 8116001;
inline constexpr std::int32_t Synoptic = 8116201;
inline constexpr std::int32_t Synoptics = 8116401;
inline constexpr std::int32_t ObjectAddress = 8117001;
inline constexpr std::int32_t Modifiable = 8117201;
inline constexpr std::int32_t AutoLine = 8117401;
} // namespace TSynText
