#pragma once

#include <cstdint>

// Names of the resource store's binary items that code quotes, by their numbers (a number never
// changes once given: the web server serves item N as "/WEB/LIB.<ext>-N"). Texts are named beside the
// code that reads them; the script libraries by the table of the page builder that loads them.
namespace TStoreItem {

// Icons of nodes.
inline constexpr std::int32_t IconDefault = 4878; // a node class without an icon of its own
inline constexpr std::int32_t IconUser = 5010; // a user account that may log in
inline constexpr std::int32_t IconUserDisabled = 5200; // a user account switched off
inline constexpr std::int32_t IconSessions = 2471200; // the folder of the web sessions
inline constexpr std::int32_t IconUsers = 5600; // the folder of the user accounts

// Pictures of the page frame.
inline constexpr std::int32_t Spacer = 4949; // 1x1 transparent GIF
inline constexpr std::int32_t TitleLeft = 20354;
inline constexpr std::int32_t TitleBackground = 20245;
inline constexpr std::int32_t TitleRight = 20550;
inline constexpr std::int32_t GridHeaderBackground = 99974;

// Tabs: the left end, the background of the caption and the right end, selected or not.
inline constexpr std::int32_t TabSelectedLeft = 19428;
inline constexpr std::int32_t TabSelectedBackground = 19768;
inline constexpr std::int32_t TabSelectedRight = 19598;
inline constexpr std::int32_t TabLeft = 19923;
inline constexpr std::int32_t TabBackground = 20143;
inline constexpr std::int32_t TabRight = 20033;

// Script buttons: the left end, the background of the caption and the right end.
inline constexpr std::int32_t ButtonLeft = 40922;
inline constexpr std::int32_t ButtonBackground = 41054;
inline constexpr std::int32_t ButtonRight = 41239;

// The standard buttons of a form's header.
inline constexpr std::int32_t ButtonValidate = 26610; // also the picker's OK
inline constexpr std::int32_t ButtonCancel = 26704;
inline constexpr std::int32_t ButtonAdd = 26860;
inline constexpr std::int32_t ButtonDelete = 27062; // also the delete cells and the delete page's icon
inline constexpr std::int32_t ButtonRefresh = 29506;
inline constexpr std::int32_t ButtonHelp = 32006;
inline constexpr std::int32_t ButtonPrint = 32725;
// A tool bar's "Export": a sheet leaving its folder, not the printer beside it.
inline constexpr std::int32_t ButtonExport = 2107986;
inline constexpr std::int32_t ButtonBack = 30304;
inline constexpr std::int32_t ButtonClose = 30478; // also a sliding panel's "remove"
inline constexpr std::int32_t PageFirst = 24891;
inline constexpr std::int32_t PagePrevious = 25034;
inline constexpr std::int32_t PageNext = 25136;
inline constexpr std::int32_t PageLast = 25244;
inline constexpr std::int32_t AutoRefreshOff = 30169;
inline constexpr std::int32_t AutoRefreshOn = 29669;

// Open and closed states (sliding panels, the parameters button); a sliding panel's "remove" is the
// close button, its "iDe" picture SlideDetails.
inline constexpr std::int32_t Expanded = 25686;
inline constexpr std::int32_t Collapsed = 25866;
inline constexpr std::int32_t SlideDetails = 34268;

// Cells and inputs of rows.
inline constexpr std::int32_t MoveUp = 24740;
inline constexpr std::int32_t MoveDown = 24816;
inline constexpr std::int32_t Edit = 28788;
inline constexpr std::int32_t Duplicate = 29343;
inline constexpr std::int32_t ToggleDefault = 26046; // a toggle image without one of its own
inline constexpr std::int32_t ComboArrow = 40848;
inline constexpr std::int32_t FileInput = 37888;
inline constexpr std::int32_t Picker = 31115; // opens the coefficient, seconds and colour pickers
inline constexpr std::int32_t PickerCalculate = 40331;
inline constexpr std::int32_t ColorPickerTable = 41372;
inline constexpr std::int32_t FrameHelp = 35338;
inline constexpr std::int32_t Warning = 27246; // the "not found" and "delete" pages

} // namespace TStoreItem
