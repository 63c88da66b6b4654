#pragma once

#include "tree/Nod.h"

#include <cstdint>

// The control's access folder: its read and write levels (user kinds 0..4, both 4 when made) are the levels
// every node of its branch answers. The pages and the user kinds' property class come with the users.
namespace corvane {

class TNodFolderFireWall : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFolderFireWall);
    enum TProp : std::int32_t {
        kReadAcces = 1,
        kWriteAcces = 2
    };

    std::uint8_t ReadLevel() const override { return static_cast<std::uint8_t>(m_readLevel); }
    std::uint8_t WriteLevel() const override { return static_cast<std::uint8_t>(m_writeLevel); }
    // Levels above 4 are taken as 4.
    void SetLevels(std::uint8_t read, std::uint8_t write);

private:
    // User kinds 0..4, as the level properties read and write them.
    std::int8_t m_readLevel = kUserLevelMax;
    std::int8_t m_writeLevel = kUserLevelMax;
};

} // namespace corvane
