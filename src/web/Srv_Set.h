#pragma once

// The pages of the sets and of the folder of sets. A set's page lists its members, takes nodes named by
// "NOD" (a drop) and removes those named by "KILL", and offers the parameters and the two searches that
// fill or empty the set; the folder's page lists the sets and creates, orders, duplicates and frees them.
//
// Safety: editing tabs, searches and member changes need a user whose level reaches the set's write
// level (3 and above for the editing tabs). Creating, moving, duplicating and freeing a set happen only
// from a POST of the folder page's own form by such a user; a link or a reload of those addresses only
// shows the page.

#include "tree/Forward.h"

class TNodSet;
class TNodFolderSet;

// Sub-pages of a set's page.
namespace TSetPage {
inline constexpr int Items = 0;
inline constexpr int Parameters = 1;
inline constexpr int ObjectSearch = 2;
inline constexpr int ResourceSearch = 3;
inline constexpr int Running = 4;
inline constexpr int Empty = 5;
inline constexpr int MoveUp = 6;
inline constexpr int MoveDown = 7;
} // namespace TSetPage

// Posted codes of a set's page.
namespace TSetCode {
inline constexpr int Stop = 1;
inline constexpr int Add = 2;
inline constexpr int Remove = 3;
inline constexpr int Empty = 5;
inline constexpr int NewSet = 13;
inline constexpr int Parent = 19;
} // namespace TSetCode

void WriteSetPage(THTMLPage& html, TNodSet& set);
// The explorer folder of the tree of `from` (beside the folder of sets), nil when there is none.
TNod* ExplorerFolderOf(const TNod& from);
void WriteFolderSetPage(THTMLPage& html, TNodFolderSet& folder);
