/*
 * Looks up the journal context, with one static fallback built on first use.
 */
#include "journal/JrnlContext.h"

TJrnlContext& JrnlContext()
{
    if (TJrnlContext* current = TJrnlContext::Current()) return *current;
    static TJrnlContext base { TNestedBase {} };
    return base;
}
