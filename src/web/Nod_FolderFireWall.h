#pragma once

// The guarded folder: a folder that sets the user kind needed to read and to write everything below it.
// Every node answers its read and write levels by asking its parent, so the whole subtree takes the
// folder's two levels unless a deeper guarded folder sets its own. The pages, the link picker and every
// write from a request compare these levels with the session user's kind.
//
// Only an administrator changes the two levels: the level properties ask for kind 4 to be written,
// whatever the folder lets its subtree do, so a user who may write below the folder cannot unlock it.

#include "web/Srv_User.h"

#include <cstdint>

// The level property of a guarded folder: a user kind whose writing needs an administrator.
class TNodPropAccessLevel : public TNodPropUserKind {
public:
    DORVAN_NOD_CLASS(TNodPropAccessLevel);
    std::uint8_t WriteLevel() const override { return LevelNumber(TUserLevel::Administrator); }
};

class TNodFolderFireWall : public TNodFolder {
public:
    static constexpr std::int32_t kReadAccessId = 1;
    static constexpr std::int32_t kWriteAccessId = 2;

    DORVAN_NOD_CLASS_PROPS(TNodFolderFireWall);

    void StateChanged(TNodCommand kind) override;
    std::uint8_t ReadLevel() const override { return m_readAccess; }
    std::uint8_t WriteLevel() const override { return m_writeAccess; }
    void WriteHTMLPage(THTMLPage& html) override;

    std::uint8_t ReadAccess() const { return m_readAccess; }
    std::uint8_t WriteAccess() const { return m_writeAccess; }

private:
    // The two levels, read and written by property ID (clamped to the user kinds).
    std::uint8_t* LevelField(std::int32_t id);
    [[nodiscard]] bool ReadLevelProp(std::int32_t id, QodValue& value);
    [[nodiscard]] bool WriteLevelProp(std::int32_t id, const QodValue& value);
    std::uint8_t m_readAccess = 4;
    std::uint8_t m_writeAccess = 4;
};

// Store texts of the guarded folder's page.
constexpr int kTextAccessRead = 99300; // "Read"
constexpr int kTextAccessWrite = 99364; // "Write"
