#pragma once

// The element writers that append fragments of markup to the page they are given, and the whole pages
// the web server writes in special situations. Texts from the tree or the request are escaped where they
// enter the page.

#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

// ---- Attributes (each begins with a blank)
void HTMLAttr(THTMLPage& html, std::string_view name, std::string_view value);
void HTMLStyleAttr(THTMLPage& html, std::string_view css);
void HTMLIdAttr(THTMLPage& html, std::string_view id);
void HTMLNameAttr(THTMLPage& html, std::string_view name);
void HTMLValueAttr(THTMLPage& html, std::string_view value);
void HTMLIdNameAttr(THTMLPage& html, std::string_view text);
void HTMLCheckedAttr(THTMLPage& html, bool checked);
void HTMLSizeAttr(THTMLPage& html, std::int32_t n);
void HTMLSrcAttr(THTMLPage& html, std::string_view url);
void HTMLSrcAttrNod(THTMLPage& html, const TNod* node, std::int32_t pageMode);
void HTMLTagClose(THTMLPage& html);

// ---- Text and layout
void HTMLTextIntl(THTMLPage& html, std::int32_t textNumber);
void HTMLBr(THTMLPage& html);
void HTMLHr(THTMLPage& html);
void HTMLNbsp(THTMLPage& html);
void HTMLBoldBegin(THTMLPage& html);
void HTMLBoldEnd(THTMLPage& html);
void HTMLItalicBegin(THTMLPage& html);
void HTMLItalicEnd(THTMLPage& html);
void HTMLFontBegin(THTMLPage& html, std::string_view face, std::int32_t size, std::uint8_t paletteIndex);
void HTMLFontEnd(THTMLPage& html);
void HTMLImageIf(THTMLPage& html, std::int32_t image);
void HTMLImageAltIf(THTMLPage& html, std::int32_t image, std::int32_t textNumber);

// ---- Table fragments
void HTMLRowBegin(THTMLPage& html);
void HTMLRowEnd(THTMLPage& html);
void HTMLCellBegin(THTMLPage& html);
void HTMLCellEnd(THTMLPage& html);
void HTMLCellNext(THTMLPage& html);
void HTMLCellEmpty(THTMLPage& html);
void HTMLCellBeginLeft(THTMLPage& html);
void HTMLCellTopSpan(THTMLPage& html, std::string_view n);
void HTMLCellFramed(THTMLPage& html, std::string_view colourDigits, std::int32_t width);
void HTMLLabelRowBeginIntl(THTMLPage& html, std::int32_t textNumber);
void HTMLLabelRowEnd(THTMLPage& html);
void HTMLCellNoBr(THTMLPage& html, std::string_view text);
void HTMLCellNoBrIntl(THTMLPage& html, std::int32_t textNumber);
void HTMLCellImage(THTMLPage& html, std::int32_t image);
void HTMLCellImageAlt(THTMLPage& html, std::int32_t image, std::int32_t textNumber);

// ---- Form controls named by control names
// Input types: 0 text, 1 password, 2 radio, 3 checkbox, 4 button, 5 submit, 6 reset, 7 image, 8 hidden, 9 file.
void HTMLInputBegin(THTMLPage& html, int type);
void HTMLCellTextInput(THTMLPage& html, std::int32_t a, std::int32_t b, std::string_view value, std::int32_t size);
void HTMLCellCheckbox(THTMLPage& html, std::int32_t a, std::int32_t b, bool on);
void HTMLCtrlSubmitIntl(THTMLPage& html, std::int32_t a, std::int32_t b, std::int32_t textNumber, std::int32_t width);
void HTMLCtrlFocus(THTMLPage& html, std::int32_t a, std::int32_t b);

// ---- Frames
void HTMLFrameTag(THTMLPage& html, TNod* node, std::string_view name, std::int32_t pageMode, bool scroll);
void HTMLIFrameTag(THTMLPage& html, std::string_view id, std::string_view name, std::string_view url, bool scroll,
    bool transparent, std::int32_t border, std::int32_t width, std::int32_t height);

// ---- Positioned widgets
std::string HTMLPosStyleText(std::int32_t x, std::int32_t y, std::int32_t width, bool pointer, std::int32_t height);
void HTMLPosStyleAttr(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t width, bool pointer, std::int32_t height);
void HTMLPosImage(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t width, std::string_view alt,
    std::int32_t image, std::int32_t height);
void HTMLPosImageIntl(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t altNumber,
    std::int32_t image, std::int32_t height);
void HTMLPosText(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::string_view text, std::int32_t fontSize, bool italic);
void HTMLPosTextIntl(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t textNumber, std::int32_t fontSize, bool italic);
[[nodiscard]] bool HTMLPosChildInput(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t childId, std::int32_t size);
std::uint8_t HTMLPosChildSelectBegin(
    THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t childId, bool submitOnChange, std::int32_t width);
void HTMLPosFnctAffButton(THTMLPage& html, std::int32_t x, std::int32_t y, std::int32_t childId,
    std::uint8_t verticalAlign, bool flag, std::int32_t firstChildId, std::int32_t secondChildId);

// ---- Drag and drop, folder lists
void HTMLDropTargetRow(THTMLPage& html, std::int32_t a, std::int32_t b, TNod* node, std::int32_t textNumber);
std::string HTMLDropSubmitAttrText(
    const THTMLPage& html, TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key);
void HTMLDropSubmitAttr(
    THTMLPage& html, TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key);
void HTMLDropSubmitSpan(
    THTMLPage& html, TNod* folder, std::int32_t pageMode, std::string_view query, std::string_view key);
void HTMLDropSubmitImage(THTMLPage& html, TNod* folder, std::int32_t pageMode, std::string_view query,
    std::int32_t altNumber, std::int32_t image, std::string_view key);
void HTMLMoveUpDownCell(THTMLPage& html, TNod* child, TNod* parent, std::int32_t upMode, std::int32_t downMode);
void HTMLWriteMoveUpDownScript(THTMLPage& html);
void HTMLItemButtonCell(
    THTMLPage& html, TNod* child, TNod* target, std::int32_t pageMode, std::int32_t textNumber, std::int32_t image);
void HTMLItemButtonCellNoAlt(THTMLPage& html, TNod* child, TNod* target, std::int32_t pageMode, std::int32_t image);
// An image button that posts the page's form to the action URL (the row actions of the list pages are posts,
// never links); named "WItem", so that the click's coordinates name no node and no button; a question, when
// given, is asked first.
void HTMLItemPostButton(THTMLPage& html, std::string_view action, std::int32_t image, std::string_view title,
    std::string_view cssClass, std::string_view question);
void HTMLFolderChildRow(THTMLPage& html, std::int32_t a, std::int32_t b, TNod* child, std::string_view caption,
    TNod* parent, std::int32_t linkMode, std::string_view targetFrame, bool linkToParent, std::int32_t upMode,
    std::int32_t downMode, std::int32_t editMode, std::int32_t duplicateMode);

// ---- Request context queries
[[nodiscard]] bool HTMLUserLevelAtLeast(const THTMLPage& html, std::uint8_t level);
// Destroys the node that "KILL" names, when the user may write it and it is not built in.
void HTMLKillParamNod(THTMLPage& html);

// ---- Whole pages
void HTMLWriteLowMemoryPage(THTMLPage& html);
void HTMLWriteKilledPage(THTMLPage& html);
void HTMLWriteKillConfirmPage(THTMLPage& html, TNod* node);
void HTMLConfirmValueButton(THTMLPage& html, std::string_view value, TNod* node, std::int32_t pageMode,
    std::int32_t altNumber, std::int32_t questionNumber, std::int32_t image);
