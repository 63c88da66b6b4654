/*
 * Binds the access folder's two level properties straight to its signed byte fields, with
 * 0..kUserLevelMax as their range, and sets both levels together for code.
 */
#include "opcontrol/FolderFireWall.h"

#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace corvane {

constinit const TNodPropDecl TNodFolderFireWall::kProps[] = {
    NodProp(kReadAcces, "ReadAcces", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Member<&TNodFolderFireWall::m_readLevel>()
        .Range(0, kUserLevelMax),
    NodProp(kWriteAcces, "WriteAcces", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Member<&TNodFolderFireWall::m_writeLevel>()
        .Range(0, kUserLevelMax),
};
DORVAN_NOD_CLASS_DEF(TNodFolderFireWall, TNodFolder, ClassInfoDefault(0, 13))

void TNodFolderFireWall::SetLevels(std::uint8_t read, std::uint8_t write)
{
    // The cap comes before the narrowing to a signed byte: 200 becomes 4, where a bare cast would
    // give -56.
    m_readLevel = static_cast<std::int8_t>(std::min(read, kUserLevelMax));
    m_writeLevel = static_cast<std::int8_t>(std::min(write, kUserLevelMax));
    ShownChanged();
}

} // namespace corvane
