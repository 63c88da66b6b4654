/*
 * Hands out the current program context, after checking that one exists before dereferencing it.
 */
#include "windows/ProgramContext.h"

#include "platform/os/Check.h"

TProgramContext& ProgramContext()
{
    TProgramContext* current = TProgramContext::Current();
    Check(current != nullptr, "no program context: main builds it first");
    return *current;
}
