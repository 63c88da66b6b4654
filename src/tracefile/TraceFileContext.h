#pragma once

#include "platform/os/NestedContext.h"

#include <memory>

struct TTraceAppendCache;

// The trace file layer's piece of the program context (see kernel/K2Context.h): the trace files kept open for
// appends by name (tracefile/Srv_TraceFile.cpp), made at the first append. Current from its building to its
// freeing (platform/os/NestedContext.h); the program context owns the program's one, a test builds its own or
// uses the base one, and a control that links this layer keeps its own.
class TTraceFileContext : public TNestedContext<TTraceFileContext> {
public:
    TTraceFileContext() = default;
    explicit TTraceFileContext(TNestedBase base)
        : TNestedContext(base)
    { }

    std::shared_ptr<TTraceAppendCache> appends;
};

// The current trace file context (an empty base one while none exists).
TTraceFileContext& TraceFileContext();
