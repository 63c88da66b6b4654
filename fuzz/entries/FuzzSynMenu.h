#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One fuzz entry for the drop-down menu actor: the bytes give a tree of menu items (each line one item: its
// depth, kind, visibility, then its title, link, parameter, frame target and icon, separated by tabs) below a
// menu of a synoptic page. Every shown item's record and every element's click statement are read back by a
// strict reader of script strings: each string ends where it should, no text of the tree stands outside a
// string, no "</" can end the script element; a record's nesting stays within 1 to 10 levels and a statement
// within 255 characters. Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant
// aborts through Check.
void FuzzSynMenu(std::span<const std::uint8_t> bytes);

// A strict reader of a script's strings: the code outside them, each string standing as "$"; "!" and the reason
// when a string does not end or holds a control character. The menu's entry and the actors' script tests read
// what the actors write with it.
std::string FuzzScriptCodeOutsideStrings(std::string_view script);
