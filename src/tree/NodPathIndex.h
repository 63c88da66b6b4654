#pragma once

// Many paths looked up in a tree that does not change meanwhile (a start reading thousands of journal rows,
// each naming its source by path): each folder's children are indexed by name the first time a path ends
// in it, so that a lookup costs a hash instead of a walk over every sibling. It answers as FindPath from the
// root does, and asks FindPath itself for any path it cannot take apart plainly (a ".." or a ":" inside)
// or whose last name it does not find. The index is dropped whenever the tree's path generation moves.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

class TNod;
class TNodRoot;

class TNodPathIndex {
public:
    explicit TNodPathIndex(TNodRoot& root)
        : m_root(root)
    { }

    // The node the path names from the root (a path as FindPath takes it), nil when none.
    TNod* Find(std::string_view path);

private:
    using TNames = std::unordered_map<std::string, TNod*>;
    const TNames& ChildrenOf(TNod& folder);

    TNodRoot& m_root;
    std::uint64_t m_generation = 0;
    std::unordered_map<std::string, TNod*> m_folders; // the folder paths met, as FindPath answered them
    // Each folder's children by upper-case name, the first of a name.
    std::unordered_map<const TNod*, TNames> m_children;
};
