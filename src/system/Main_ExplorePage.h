#pragma once

// The object explorer: the raw page that every node of the tree has beside its own page (the web
// server writes it when the query holds "Explore"). It shows the node (kind, legend, name, value,
// public flag) and a table of its children, from which an administrator renames, moves, duplicates
// and deletes nodes, adds a folder, exports a subtree as a QK2 container, exports a node's value as a text file and
// imports a container as a new or replacing child.
//
// Rules the page keeps whatever the browser sends:
//   - the page is the administrator's (user level 4); below it nothing is written;
//   - nothing changes on a GET: every change (rename, public flag, move, duplicate, delete, import)
//     comes from a POST of the page's own forms, and needs the user's write level on the node acted
//     on and on its parent (the explored node);
//   - an import is checked whole (container, key, version, tree) before anything is touched, and is
//     then applied whole or not at all; a refused import says why and changes nothing;
//   - passwords never reach the page or a value export (they show masked).
//
// The page writer below serves the page through the tree's page-writer hook; every other page it is
// asked for goes to the writer that was installed before it (none: nothing is written, as before).

#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TBuffer;
class THTMLTree;
class TSystemContext;

// Why an import was refused; Ok when the child was made (or replaced).
enum class TNodImportStatus : std::uint8_t {
    Ok = 0,
    NoFile, // nothing was uploaded, or an empty file
    Damaged, // truncated or damaged container (CRC)
    NotQK2, // not a container of this program
    OtherBody, // a container of another kind
    OtherPlatform, // written for another platform
    NewerVersion, // written by a later version of the program
    WrongKey, // whole, but its body does not decipher with this program's key
    NoTree, // the body holds no subtree that can be read
    Refused, // the tree refused the subtree (not persistent, no free name)
    NotAllowed, // the user may not write the node or the child it replaces
};

// The text the page shows for an import's status (empty for Ok).
[[nodiscard]] std::string NodImportStatusText(TNodImportStatus status);

// Imports the first subtree of a QK2 container under the parent. A child of the same name (ignoring
// case) is replaced when `replace` is set (not a built-in one, nor one whose write level is above
// `userLevel`); otherwise the subtree comes as "Nod_<n>", the first free number. Nothing changes unless
// the answer is Ok; `made` then points at the new child. The replaced child is freed at the tree's next
// safe point (it may be in use by the request that imports).
[[nodiscard]] TNodImportStatus NodImportQK2(
    TNod& parent, const TBuffer* file, bool replace, std::uint8_t userLevel = kUserLevelMax, TNod** made = nullptr);

// The node's subtree as the bytes of a QK2 container (body enciphered with the configuration key);
// passwords are exported as stored, since the container is what an import gives back.
[[nodiscard]] bool NodSubtreeQK2(TNod& node, std::string& bytes);

// The download name of a subtree export: the station identity (or "Dorvan-Tool"), "-" and the
// suffix when there is one, cleaned of what a file name or a header cannot carry.
[[nodiscard]] std::string NodExportName(std::string_view suffix);

// Answers the page's request with the node's subtree as a QK2 attachment; false (and the page says
// why) when it could not be made.
[[nodiscard]] bool NodExportQK2(THTMLPage& html, TNod& node, std::string_view suffix);

// Writes the explorer page of the node (or answers one of its actions).
void WriteNodExplorePage(THTMLPage& html, TNod& node);

// Installs the explorer's page writer in the tree context (once; the writer is owned by the shell
// context and forwards every other page to the writer installed before it).
void InstallExplorerPages(TTreeContext& tree, TSystemContext& system);
