#include "comm/NodSecret.h"

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<const TNodClass*, std::int32_t>>& Declared()
{
    static std::vector<std::pair<const TNodClass*, std::int32_t>> declared;
    return declared;
}

} // namespace

bool NodDeclareSecret(const TNodClass& owner, std::int32_t propertyId)
{
    Declared().emplace_back(&owner, propertyId);
    return true;
}

bool NodIsSecret(const TNod& node)
{
    if (node.IsSecret()) return true;
    const TNod* parent = node.Parent();
    for (const auto& [cls, id] : Declared()) {
        if (id == 0 && node.IsOfClass(*cls)) return true;
        if (id != 0 && id == node.ID() && parent != nullptr && parent->IsOfClass(*cls)) return true;
    }
    return false;
}

bool NodPathIsSecret(TNod& from, std::string_view path)
{
    if (path.empty()) return false;
    if (const TNod* found = from.FindPath(path); found != nullptr && NodIsSecret(*found)) return true;
    if (path.find_first_of(".:") != std::string_view::npos) return false;
    const TNod* own = from.ChildByName(path);
    return own != nullptr && NodIsSecret(*own);
}
