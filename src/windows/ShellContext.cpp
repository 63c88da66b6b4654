/*
 * Returns the current shell context, or a single base one built on first need.
 */
#include "windows/ShellContext.h"

TShellContext& ShellContext()
{
    if (TShellContext* current = TShellContext::Current()) return *current;
    static TShellContext base { TNestedBase {} };
    return base;
}
