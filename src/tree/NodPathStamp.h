#pragma once

#include <cstdint>

class TNodRoot;

// What the paths of a tree name at one moment (TNod::PathStamp): while the stamp taken from a node stays
// equal, FindPath answers every path from that node with the same node, so a reader may keep the node a path
// named instead of walking the names again. A path's answer depends on the tree's structure and names (the
// root's path generation, moved by every node linked, unlinked or moved among its siblings and every
// rename) and, through the names of properties read from the resource store, on the texts and their
// language. An invalid stamp (a node without root, or a name lent for a notification) keeps nothing.
struct TNodPathStamp {
    const TNodRoot* root = nullptr; // nil: invalid
    std::uint64_t generation = 0;
    const std::uint8_t* texts = nullptr; // the text area of the store the names are read from
    int language = -1;

    bool IsValid() const { return root != nullptr; }
    bool operator==(const TNodPathStamp&) const = default;
};
