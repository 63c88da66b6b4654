#pragma once

// The names of a node's children while it declares its properties (TNod::Command(Create)).
//
// Each property a node declares is made by name, and a creation by name first looks for a child of that name:
// among the properties declared before it, whose names are computed (a store text, the parent's table) and
// were built again for every compare, 43 * 42 / 2 of them for a digital resource. While a node declares, the
// upper-case name of each child is built once, when a lookup first meets it, and kept here in sibling order;
// the lookups of that node compare the kept names. A child that is renamed (a new ID, text number or stored
// name) or leaves drops its kept name and those after it; a child whose slot no longer holds the node the
// name was kept for is named again. Frames nest: a property declaring its own children has its own.

#include "tree/Nod.h"

#include <cstdint>
#include <deque>
#include <vector>

// The kept name of one child, in upper case.
struct TNod::TDeclaringEntry {
    const TNod* node = nullptr;
    // False for a name longer than a kept one may be: the child is then compared where it lies.
    bool kept = true;
    std::uint8_t size = 0;
    char upper[kNodNameMax] = {};
};

struct TNod::TDeclaring {
    const TNod* node = nullptr;
    TDeclaring* outer = nullptr;
    std::vector<TDeclaringEntry>* entries = nullptr;

    // The frame of the innermost node declaring, nil when none is.
    static TDeclaring*& Current();
    // The list of kept names of the frames open at that depth, reused from one node to the next: a
    // declaration allocates nothing once the first few have run.
    static std::vector<TDeclaringEntry>& List(std::size_t depth);
    static std::size_t& Depth();
    // The kept names from the child in that position on are dropped.
    void DropFrom(std::size_t position)
    {
        if (position < entries->size()) entries->resize(position);
    }
};

// Opens a frame for the node for the time of its declaration.
class TNodDeclaringScope {
public:
    explicit TNodDeclaringScope(const TNod& node);
    ~TNodDeclaringScope();
    TNodDeclaringScope(const TNodDeclaringScope&) = delete;
    TNodDeclaringScope& operator=(const TNodDeclaringScope&) = delete;

private:
    TNod::TDeclaring m_frame;
};
