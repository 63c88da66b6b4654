#pragma once

#include "tree/Nod.h"

// The graph control's process node "vexo" (ID 4 under the root of the control's tree): the folder of the
// synchroniser "TST" and of the preparation folder "GRPH", which reach each other through it. It is not the
// main program's process class of the same name: the control's tree holds only what the control runs.

namespace plotwing {

inline constexpr std::int32_t kProcessId = 4;
inline constexpr std::string_view kProcessName = "vexo";
inline constexpr std::uint8_t kProcessAttrib = 0x87;

class TNodProcess : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TNodProcess", &TNodFolder::StaticClass(), ClassInfoDefault(0, 12),
            &MakeNod<TNodProcess> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }

    // The process node of the tree the node belongs to (the root's child 4 of this class), or none.
    static TNodProcess* Of(const TNod& node);
};

} // namespace plotwing
