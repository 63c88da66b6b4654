/*
 * Resolves the resources context in force, falling back to one static base.
 */
#include "resources/ResourcesContext.h"

TResourcesContext& ResourcesContext()
{
    if (TResourcesContext* current = TResourcesContext::Current()) return *current;
    static TResourcesContext base { TNestedBase {} };
    return base;
}
