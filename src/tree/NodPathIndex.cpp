#include "tree/NodPathIndex.h"

#include "tree/Nod.h"
#include "tree/NodText.h"

TNod* TNodPathIndex::Find(std::string_view path)
{
    if (m_root.PathGeneration() != m_generation) {
        m_folders.clear();
        m_children.clear();
        m_generation = m_root.PathGeneration();
    }
    // FindPath reads the path up to a blank, in upper case.
    if (const std::size_t blank = path.find(' '); blank != std::string_view::npos) path = path.substr(0, blank);
    const std::string upper = NodText::UpperText(path);
    const std::size_t dot = upper.rfind('.');
    // The last name, and the folder path before it: anything else than plain names goes the whole way.
    if (dot == std::string::npos || dot == 0 || dot + 1 == upper.size() || upper.find("..") != std::string::npos
        || upper.find(':', 1) != std::string::npos)
        return m_root.FindPath(path);
    const std::string folderPath = upper.substr(0, dot);
    auto [at, added] = m_folders.try_emplace(folderPath, nullptr);
    if (added) at->second = m_root.FindPath(folderPath);
    TNod* folder = at->second;
    if (folder == nullptr) return m_root.FindPath(path);
    // FindPath walks the tree depth first, the children in order: the first folder that the folder path
    // names is searched first, and there the first child of the name answers. A name that is not there may
    // still be under another folder of the same path: FindPath looks.
    const TNames& names = ChildrenOf(*folder);
    const auto found = names.find(upper.substr(dot + 1));
    return found != names.end() ? found->second : m_root.FindPath(path);
}

const TNodPathIndex::TNames& TNodPathIndex::ChildrenOf(TNod& folder)
{
    auto [at, added] = m_children.try_emplace(&folder);
    if (added) {
        TNames& names = at->second;
        names.reserve(folder.ChildCount());
        // A name as FindPath compares it: its first kNodNameMax characters in upper case.
        for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling()) {
            std::string name = NodText::UpperText(NodText::Cut(child->GetName(), kNodNameMax));
            if (!name.empty()) names.try_emplace(std::move(name), child);
        }
    }
    return at->second;
}
