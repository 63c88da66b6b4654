#pragma once

// The list of blocks that a resource's FNCT folder (and a block, on its sub-page 4) shows: each block with
// its page, moved up or down, duplicated or deleted, and a choice of block classes that makes a new block.
//
// Safety: nothing changes from a GET. A move (sub-page 5 up, 6 down), a duplicate (7), a delete (8) or a
// creation (the control "C_" 0 and 1, holding a class code) comes only from a POST of the page's own form by
// a user whose level reaches the write level of the list's node; the item must be a block of that list (a
// path from the root or from the list's node), the class code a block class of the registry. Anything
// else is ignored.

#include "tree/Forward.h"

#include <cstdint>

class TNodFnct;

namespace TFnctSubPage {
inline constexpr std::int32_t List = 4;
inline constexpr std::int32_t MoveUp = 5;
inline constexpr std::int32_t MoveDown = 6;
inline constexpr std::int32_t Duplicate = 7;
inline constexpr std::int32_t Delete = 8;
} // namespace TFnctSubPage

// The picture of a store number where the store has it, else the stand-in: a page never asks for a picture
// that is not there.
std::int32_t FnctShownImage(std::int32_t image, std::int32_t standIn);
// Whether the request's user may change the node (add, remove, move, delete): his level reaches the node's
// write level and its parent's.
[[nodiscard]] bool FnctMayChange(const THTMLPage& html, const TNod& node);
// The FNCT folder of a resource, whose page is the list of its blocks.
[[nodiscard]] bool FnctIsBlockFolder(const TNod& node);
// The page of a FNCT folder: its posted actions, then the list and the creation control.
void FnctWriteFolderPage(THTMLPage& html, TNod& folder);
// The posted actions of a list of blocks below `container`: sub-page 5 to 8 with ITEM, then the list's
// sub-page 4; the creation control where `creation` says the list is shown. The block made, else nil.
TNodFnct* FnctDoListActions(THTMLPage& html, TNod& container, bool creation);
// The list's table and its creation control (for a user who may change the container).
void FnctWriteList(THTMLPage& html, TNod& container);
