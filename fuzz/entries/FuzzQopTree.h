#pragma once

#include <cstdint>
#include <span>

// FuzzQopTree: a peer that called in on a QOP server link, over a small live tree (the users folder with
// "Admin" and a level-3 "Inst", pages, the network carrying the session and another network with a live
// link of its own). The bytes are a list of steps, each chosen by its first byte: a Ping with one of a few
// logins (right, wrong, none), a WriteQOD of the records of a node of the tree (some bytes changed, cut
// short, or the input's own) under one of its nodes with the input's flags (the replace flag among them),
// a ReadQOD, an Edite, a WriteValue, a message of the input's bytes, a message whose fragments never end,
// ticks with the tree's safe point. Invariants: no sanitizer report; the network and the connection carrying
// the session and the other live link stay in the tree while they run; a peer that has not logged in never
// holds more than a stranger's message; the total being received stays within its cap; every frame the
// program sends is sound.
void FuzzQopTree(std::span<const std::uint8_t> bytes);
