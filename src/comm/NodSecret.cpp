/*
 * Tries the path from the node first, then, without a dot or colon, as one of its own children.
 */
#include "comm/NodSecret.h"

bool NodPathIsSecret(TNod& from, std::string_view path)
{
    if (path.empty()) return false;
    if (const TNod* found = from.FindPath(path); found != nullptr && NodIsSecret(*found)) return true;
    if (path.find_first_of(".:") != std::string_view::npos) return false;
    const TNod* own = from.ChildByName(path);
    return own != nullptr && NodIsSecret(*own);
}
