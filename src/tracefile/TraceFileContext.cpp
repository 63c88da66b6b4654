/*
 * Hands out the current trace file context, else one static base.
 */
#include "tracefile/TraceFileContext.h"

TTraceFileContext& TraceFileContext()
{
    if (TTraceFileContext* current = TTraceFileContext::Current()) return *current;
    static TTraceFileContext base { TNestedBase {} };
    return base;
}
