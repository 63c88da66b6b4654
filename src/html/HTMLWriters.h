#pragma once

// The element writers that append fragments of markup to the current response builder (HTMLCurrent), and
// the whole pages the web server writes in special situations. Each writes nothing when there is no
// current builder. Texts from the tree or the request are escaped where they enter the page.

#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

// ---- Attributes (each begins with a blank)
void HTMLAttr(std::string_view name, std::string_view value);
void HTMLStyleAttr(std::string_view css);
void HTMLIdAttr(std::string_view id);
void HTMLNameAttr(std::string_view name);
void HTMLValueAttr(std::string_view value);
void HTMLIdNameAttr(std::string_view text);
void HTMLCheckedAttr(bool checked);
void HTMLSizeAttr(std::int32_t n);
void HTMLSrcAttr(std::string_view url);
void HTMLSrcAttrNod(const TNod* node, std::int32_t pageMode);
void HTMLTagClose();

// ---- Text and layout
void HTMLTextIntl(std::int32_t textNumber);
void HTMLBr();
void HTMLHr();
void HTMLNbsp();
void HTMLBoldBegin();
void HTMLBoldEnd();
void HTMLItalicBegin();
void HTMLItalicEnd();
void HTMLFontBegin(std::string_view face, std::int32_t size, std::uint8_t paletteIndex);
void HTMLFontEnd();
void HTMLImageIf(std::int32_t image);
void HTMLImageAltIf(std::int32_t image, std::int32_t textNumber);

// ---- Table fragments
void HTMLRowBegin();
void HTMLRowEnd();
void HTMLCellBegin();
void HTMLCellEnd();
void HTMLCellNext();
void HTMLCellEmpty();
void HTMLCellBeginLeft();
void HTMLCellTopSpan(std::string_view n);
void HTMLCellFramed(std::string_view colourDigits, std::int32_t width);
void HTMLLabelRowBeginIntl(std::int32_t textNumber);
void HTMLLabelRowEnd();
void HTMLCellNoBr(std::string_view text);
void HTMLCellNoBrIntl(std::int32_t textNumber);
void HTMLCellImage(std::int32_t image);
void HTMLCellImageAlt(std::int32_t image, std::int32_t textNumber);

// ---- Form controls named by control names
// Input types: 0 text, 1 password, 2 radio, 3 checkbox, 4 button, 5 submit, 6 reset, 7 image, 8 hidden, 9 file.
void HTMLInputBegin(int type);
void HTMLCellTextInput(std::int32_t a, std::int32_t b, std::string_view value, std::int32_t size);
void HTMLCellCheckbox(std::int32_t a, std::int32_t b, bool on);
void HTMLCtrlSubmitIntl(std::int32_t a, std::int32_t b, std::int32_t textNumber, std::int32_t width);
void HTMLCtrlFocus(std::int32_t a, std::int32_t b);

// ---- Frames
void HTMLFrameTag(TNod* node, std::string_view name, std::int32_t pageMode, bool scroll);
void HTMLIFrameTag(std::string_view id, std::string_view name, std::string_view url, bool scroll, bool transparent,
    std::int32_t border, std::int32_t width, std::int32_t height);

// ---- Positioned widgets
std::string HTMLPosStyleText(std::int32_t x, std::int32_t y, std::int32_t width, bool pointer, std::int32_t height);
void HTMLPosStyleAttr(std::int32_t x, std::int32_t y, std::int32_t width, bool pointer, std::int32_t height);
void HTMLPosImage(
    std::int32_t x, std::int32_t y, std::int32_t width, std::string_view alt, std::int32_t image, std::int32_t height);
void HTMLPosImageIntl(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t altNumber, std::int32_t image,
    std::int32_t height);
void HTMLPosText(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t fontSize, bool italic);
void HTMLPosTextIntl(std::int32_t x, std::int32_t y, std::int32_t textNumber, std::int32_t fontSize, bool italic);
[[nodiscard]] bool HTMLPosChildInput(std::int32_t x, std::int32_t y, std::int32_t childId, std::int32_t size);
std::uint8_t HTMLPosChildSelectBegin(
    std::int32_t x, std::int32_t y, std::int32_t childId, bool submitOnChange, std::int32_t width);
void HTMLPosFnctAffButton(std::int32_t x, std::int32_t y, std::int32_t childId, std::uint8_t verticalAlign, bool flag,
    std::int32_t firstChildId, std::int32_t secondChildId);

// ---- Drag and drop, folder lists
void HTMLDropTargetRow(std::int32_t a, std::int32_t b, TNod* node, std::int32_t textNumber);
std::string HTMLDropSubmitAttrText(TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key);
void HTMLDropSubmitAttr(TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key);
void HTMLDropSubmitSpan(TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key);
void HTMLDropSubmitImage(TNod* folder, std::int32_t pageMode, std::string_view query, std::int32_t altNumber,
    std::int32_t image, std::string_view key);
void HTMLMoveUpDownCell(TNod* child, TNod* parent, std::int32_t upMode, std::int32_t downMode);
void HTMLWriteMoveUpDownScript();
void HTMLItemButtonCell(TNod* child, TNod* target, std::int32_t pageMode, std::int32_t textNumber, std::int32_t image);
void HTMLItemButtonCellNoAlt(TNod* child, TNod* target, std::int32_t pageMode, std::int32_t image);
void HTMLFolderChildRow(std::int32_t a, std::int32_t b, TNod* child, std::string_view caption, TNod* parent,
    std::int32_t linkMode, std::string_view targetFrame, bool linkToParent, std::int32_t upMode, std::int32_t downMode,
    std::int32_t editMode, std::int32_t duplicateMode);

// ---- Request context queries
[[nodiscard]] bool HTMLUserLevelAtLeast(std::uint8_t level);
// Destroys the node that "KILL" names, when the user may write it and it is not built in.
void HTMLKillParamNod();

// ---- Whole pages
void HTMLWriteLowMemoryPage();
void HTMLWriteKilledPage();
void HTMLWriteKillConfirmPage(TNod* node);
void HTMLConfirmValueButton(std::string_view value, TNod* node, std::int32_t pageMode, std::int32_t altNumber,
    std::int32_t questionNumber, std::int32_t image);
