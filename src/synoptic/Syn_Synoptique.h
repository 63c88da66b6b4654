#pragma once

// The synoptics folder "SYN": the one folder of the synoptic pages, made by the process node. It holds the
// styles folder "Styles" (its built-in child, made with it) and the pages. The folder registers itself as
// the program's synoptics folder from its creation until it stops.

#include "tree/Nod.h"

#include <cstdint>

class TNodFolderWebStyle;

class TNodFolderSynoptique : public TNodMajor {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFolderSynoptique);
    ~TNodFolderSynoptique() override;
    static constexpr std::int32_t kPropStyles = 1;

    void StateChanged(TNodCommand kind) override;
    TNodFolderWebStyle* Styles();
};

// The synoptics folder of the running tree, nil while there is none.
TNodFolderSynoptique* SynopticFolder();

class TNodClassRegistry;
void RegisterSynopticClasses(TNodClassRegistry& registry);
