#pragma once

#include "platform/os/NestedContext.h"

class TNodFolderTelegestion;

// The telegestion layer's piece of the program context (see kernel/K2Context.h): the one telegestion folder
// of the running tree, from its creation to its destruction (it registers itself and leaves). Current from
// its building to its freeing (platform/os/NestedContext.h); the program context owns the program's one, a
// test builds its own or uses the base one. Owns nothing it points at.
class TTeleContext : public TNestedContext<TTeleContext> {
public:
    TTeleContext() = default;
    explicit TTeleContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TNodFolderTelegestion* folder = nullptr;
};

// The current telegestion context (an empty base one while none exists).
TTeleContext& TeleContext();
