#pragma once

// The index of a node's children by name, which the root keeps for the nodes of many children (a folder of
// thousands of resources): a lookup by name then costs what a hash costs, not a walk of the folder.
//
// It holds the children whose name is stored (TNodMajor), by their name in upper case, each name giving the
// first child of that name in sibling order; the children whose name is computed (properties, named by a
// store text or their parent) are listed apart and compared at each lookup, as they were. The tree keeps it
// up to date as children are linked, unlinked and renamed; when two children share a name (rare), a change
// among them drops it, and the next lookup makes it again.

#include <string>
#include <unordered_map>
#include <vector>

class TNod;

struct TNodChildNames {
    std::unordered_map<std::string, TNod*> byName;
    std::vector<TNod*> computed;
    // Two children with the same name met: which is first may change with any move or removal.
    bool namesakes = false;
};
