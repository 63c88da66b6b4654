#pragma once

#include "platform/os/NestedContext.h"

class TNodJrnl;

// The journal layer's piece of the program context (see kernel/K2Context.h): the one journal of the running
// tree (it registers itself when made and leaves when freed). Current from its building to its freeing
// (platform/os/NestedContext.h); the program context owns the program's one, a test builds its own. Owns
// nothing it points at.
class TJrnlContext : public TNestedContext<TJrnlContext> {
public:
    TJrnlContext() = default;
    explicit TJrnlContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TNodJrnl* journal = nullptr;
};

// The current journal context (an empty base one while none exists).
TJrnlContext& JrnlContext();
