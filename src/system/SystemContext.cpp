/*
 * Yields the current system context, else one lazily built static fallback.
 */
#include "system/SystemContext.h"

TSystemContext& SystemContext()
{
    if (TSystemContext* current = TSystemContext::Current()) return *current;
    static TSystemContext base { TNestedBase {} };
    return base;
}
