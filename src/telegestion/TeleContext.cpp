/*
 * Hands out the current telegestion context, else one static base.
 */
#include "telegestion/TeleContext.h"

TTeleContext& TeleContext()
{
    if (TTeleContext* current = TTeleContext::Current()) return *current;
    static TTeleContext base { TNestedBase {} };
    return base;
}
