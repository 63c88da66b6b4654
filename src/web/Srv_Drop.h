#pragma once

// What the set and zone pages do with a node dropped on them, and the note that says what came of it.
// A drop reaches the server as a POST of the page's own form: the base script library posts the dragged
// node's path in the field "WDDV" (a drop target of class WDDDropSubmit), or a page posts
// "source path^destination path" when one of its rows is dropped on another. Every page that takes a
// drop changes the tree only for a POST of a user who may write what changes; otherwise it writes a note
// saying why nothing changed.

#include "html/HTMLTree.h"

#include <cstdint>
#include <string>
#include <string_view>

class THTMLBuffer;

// What a drop came to.
enum class TDropStatus : std::uint8_t {
    None, // no drop was posted
    Added, // the node joined the set
    Moved, // the node moved under the destination
    AlreadyMember, // the node was a member of the set already
    AlreadyThere, // the node's parent is the destination already
    NotPosted, // asked by a link or a reload, not by the page's form
    NotAllowed, // the user may not change the page's node, the node dropped or the place it leaves
    NotFound, // the path names no node the user may see, or is not a path
    IntoItself, // the node dropped on itself, or on a node inside it
    SetItself, // a set dropped on its own page
    BuiltIn, // a node of the program's own, which stays where it is
    WrongKind, // a node this page does not take (only sets go into the folder of sets, only zones
               // into zones)
};

// The note of a drop: a translated text, green for a change, red for a refusal; nothing for None. A
// WrongKind refusal says what the page takes (a text number of TDropText).
void WriteDropNote(THTMLBuffer& html, TDropStatus status, std::int32_t wrongKindText);

// The status of a checked move (TreeDropMoveChecked).
TDropStatus DropStatusOf(TTreeDropResult result);

// The dragged node's path that the base script library posted with a drop ("WDDV"), empty when none.
std::string PostedDropPath(THTMLBuffer& html);

// Texts of the notes (src/store/texts.txt).
namespace TDropText {
inline constexpr std::int32_t VariableExplorer = 2370000; // "Variable Explorer"
inline constexpr std::int32_t Added = 2370400; // "Added to the set"
inline constexpr std::int32_t AlreadyMember = 2370800; // "Already in the set"
inline constexpr std::int32_t NotPosted = 2371200; // "Refused: only the page's own form changes it"
inline constexpr std::int32_t NotAllowed = 2371600; // "Refused: you may not change this"
inline constexpr std::int32_t NotFound = 2372000; // "Refused: no such object"
inline constexpr std::int32_t SetItself = 2372400; // "Refused: a set cannot be a member of itself"
inline constexpr std::int32_t OnlySets = 2372800; // "Refused: only sets go here"
inline constexpr std::int32_t OnlyZones = 2373200; // "Refused: only zones go into a zone"
inline constexpr std::int32_t AlreadyThere = 2373600; // "Already there"
// The tree page's own texts for moves.
inline constexpr std::int32_t Moved = 95171; // "Object moved"
inline constexpr std::int32_t MoveIntoItself = 95576; // "Move refused: into itself"
inline constexpr std::int32_t MoveBuiltIn = 95764; // "Move refused: built-in object"
} // namespace TDropText
